#include "runtime/device/nvx_localization.h"

#include <cstring>
#include <memory>
#include <mutex>
#include <vector>

#include "runtime/device/nvx_platform_services.h"
#include "sdk/foundation/bundle.h"
#include "sdk/foundation/user_defaults.h"

namespace {

// The languages the widest-text check compares, in the order they are tried.
const char* const kLanguages[] = {"ar", "ca", "cs", "da", "de", "el", "en", "es", "fi", "fr",    "he",
                                  "hr", "hu", "id", "it", "ja", "ko", "ms", "nb", "nl", "pl",    "pt_PT",
                                  "pt", "ro", "ru", "sk", "sv", "th", "tr", "uk", "vi", "zh_CN", "zh_TW"};

constexpr double kMeasureFontSize = 10;

struct LongestMode {
  bool read = false;
  bool enabled = false;
  std::shared_ptr<sdk::Bundle> main;  // the bundle the language bundles were opened in
  std::vector<std::shared_ptr<sdk::Bundle>> languages;
};

LongestMode& Mode() {
  static LongestMode* mode = new LongestMode;
  return *mode;
}

// Error pages look texts up on the URL-loading thread while the interface does on the
// main thread; the once-read state above is shared by both.
std::mutex& ModeMutex() {
  static std::mutex* mutex = new std::mutex;
  return *mutex;
}

// The language bundles found in the main bundle, opened once.
const std::vector<std::shared_ptr<sdk::Bundle>>& LanguageBundles(const std::shared_ptr<sdk::Bundle>& main) {
  LongestMode& mode = Mode();
  if (mode.main != main) {
    mode.main = main;
    mode.languages.clear();
    for (const char* language : kLanguages) {
      std::string path = main->pathForResource(language, "lproj");
      if (auto bundle = path.empty() ? nullptr : sdk::Bundle::bundleWithPath(path))
        mode.languages.push_back(std::move(bundle));
    }
  }
  return mode.languages;
}

}  // namespace

std::string NvxLocalization_getString(const char* key, int32_t length) {
  if (!key) return std::string();
  std::string name(key, length < 0 ? std::strlen(key) : size_t(length));
  std::shared_ptr<sdk::Bundle> main = sdk::Bundle::main();

  std::lock_guard<std::mutex> lock(ModeMutex());
  LongestMode& mode = Mode();
  if (!mode.read) {
    mode.read = true;
    mode.enabled = sdk::UserDefaults::standard()->boolForKey("longest-strings");
  }
  NvxPlatformServices services = NvxPlatformServices_get();
  if (!mode.enabled || !services.openSansTextWidth) return main->localizedStringForKey(name);

  const sdk::Bundle* source = main.get();
  double widest = 0;
  for (const auto& bundle : LanguageBundles(main)) {
    std::string text = bundle->localizedStringForKey(name);
    double width = services.openSansTextWidth(services.context, text.c_str(), kMeasureFontSize);
    if (width > widest) {
      widest = width;
      source = bundle.get();
    }
  }
  return source->localizedStringForKey(name);
}

void NvxLocalization_reset(void) {
  std::lock_guard<std::mutex> lock(ModeMutex());
  LongestMode& mode = Mode();
  mode = LongestMode();
}
