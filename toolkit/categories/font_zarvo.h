// UIFont(Zarvo): the application's Open Sans faces, asked for by weight.
//
// The three faces the application draws with ("OpenSans-Regular", "OpenSans-Semibold",
// "OpenSans-Bold") are registered once per process, before the first Open Sans font is
// handed out, however often one is asked for. A registration looks for "<name>.ttf" in the
// bundle's "fonts" folder and registers the file's faces with the text layer for the
// process (sdk::CTFontManagerRegisterFontsForURL), so that every "OpenSans" name draws with
// the faces the application ships.
//
// Main thread only.
#pragma once

#include <functional>
#include <memory>
#include <string>

#include "sdk/graphics/geometry.h"
#include "sdk/text/font.h"

class FontZarvo {
 public:
  FontZarvo() = delete;

  // Takes the path of a font file (empty when the bundle has none of that name) and
  // answers whether the font could be registered.
  using Registrar = std::function<bool(const std::string& path)>;

  // Registers "<name>.ttf" of the bundle's "fonts" folder; false when the bundle has no
  // such file or it holds no font.
  static bool loadFont(const std::string& name);
  // The three Open Sans faces, once per process.
  static void loadCustomFonts();
  // After loadCustomFonts: "OpenSans" (weight 0), "OpenSans-Semibold" (1) or
  // "OpenSans-Bold" (2) at the size; null for any other weight.
  static std::shared_ptr<sdk::Font> openSansWithSize(sdk::CGFloat size, int weight = 0);

  // Tests: replace the registrar (null: the text layer's) and forget that the faces were
  // registered.
  static void setRegistrarForTesting(Registrar registrar);
};
