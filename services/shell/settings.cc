/*
 * Reads and writes settings in the standard user defaults. The getters look the defaults up on
 * every call and cache nothing, while the setters share one helper that makes the change and saves
 * it.
 */
#include "services/shell/settings.h"

#include <memory>

#include "sdk/foundation/user_defaults.h"

namespace {

// Stores through the change, then writes the file at once.
template <typename Store>
void WriteThrough(Store store) {
  // Held for both steps, so the object that was changed is also the one saved.
  std::shared_ptr<sdk::UserDefaults> defaults = sdk::UserDefaults::standard();
  store(*defaults);
  defaults->synchronize();
}

}  // namespace

bool Settings::getBool(const std::string& key) { return sdk::UserDefaults::standard()->boolForKey(key); }

std::string Settings::getString(const std::string& key) { return sdk::UserDefaults::standard()->stringForKey(key); }

int64_t Settings::getInteger(const std::string& key) { return sdk::UserDefaults::standard()->integerForKey(key); }

// A missing mode reads as 0, and 0 != 1 counts as compressing, just as 2 and 3 do.
bool IsCompressingModeChosen() { return Settings::getInteger(kSettingsCompressionMode) != CompressionModeNormal; }

void Settings::setBool(bool value, const std::string& name) {
  // Capturing by reference is enough, as the helper runs the lambda before it returns.
  WriteThrough([&](sdk::UserDefaults& d) { d.setBool(value, name); });
}

void Settings::setString(const std::string& value, const std::string& name) {
  WriteThrough([&](sdk::UserDefaults& d) { d.setString(value, name); });
}

void Settings::setInteger(int64_t value, const std::string& name) {
  WriteThrough([&](sdk::UserDefaults& d) { d.setInteger(value, name); });
}
