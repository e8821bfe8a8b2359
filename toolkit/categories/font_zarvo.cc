/*
 * Registers the bundled font files on first use and looks faces up by weight. The registrar and
 * the loaded flag are process-wide statics that the loading calls share.
 */
#include "toolkit/categories/font_zarvo.h"

#include "sdk/foundation/bundle.h"
#include "sdk/text/ct_font_manager.h"

namespace {

FontZarvo::Registrar& CurrentRegistrar() {
  static FontZarvo::Registrar registrar;
  return registrar;
}

bool& CustomFontsLoaded() {
  static bool loaded = false;
  return loaded;
}

}  // namespace

bool FontZarvo::loadFont(const std::string& name) {
  std::shared_ptr<sdk::Bundle> bundle = sdk::Bundle::main();
  std::string path = bundle ? bundle->pathForResource(name, "ttf", "fonts") : std::string();
  const Registrar& registrar = CurrentRegistrar();
  // A replacement registrar is called even with an empty path; only the text layer's call is
  // skipped for one.
  if (registrar) return registrar(path);
  return !path.empty() && sdk::CTFontManagerRegisterFontsForURL(path);
}

void FontZarvo::loadCustomFonts() {
  if (CustomFontsLoaded()) return;
  // Set before the loop, so a face that fails to register is not retried by later calls.
  CustomFontsLoaded() = true;
  for (const char* name : {"OpenSans-Regular", "OpenSans-Semibold", "OpenSans-Bold"}) loadFont(name);
}

std::shared_ptr<sdk::Font> FontZarvo::openSansWithSize(sdk::CGFloat size, int weight) {
  static const char* const kFaces[] = {"OpenSans", "OpenSans-Semibold", "OpenSans-Bold"};
  loadCustomFonts();
  // Checked after loading, so weight 3 returns null but still registers the faces.
  if (weight < 0 || weight > 2) return nullptr;
  return sdk::Font::fontWithName(kFaces[weight], size);
}

void FontZarvo::setRegistrarForTesting(Registrar registrar) {
  CurrentRegistrar() = std::move(registrar);
  CustomFontsLoaded() = false;
}
