/*
 * Keeps one configuration for the whole process, filled from the build's macros on first use.
 * Replacing it assigns into the same object, so a reference taken from current() sees the new
 * values.
 */
#include "app/settings/settings_config.h"

namespace zarvo {

namespace {

SettingsConfig BuildConfig() {
  return SettingsConfig{ZARVO_SETTINGS_SYNC_URL, ZARVO_SETTINGS_FAQ_URL, ZARVO_SETTINGS_HELP_URL, ZARVO_VERSION,
                        ZARVO_BUILD_NUMBER};
}

SettingsConfig& Config() {
  // Never deleted, so it stays usable while other statics are destroyed at exit.
  static auto* config = new SettingsConfig(BuildConfig());
  return *config;
}

}  // namespace

const SettingsConfig& SettingsConfig::current() { return Config(); }

void SettingsConfig::set(SettingsConfig config) { Config() = std::move(config); }

void SettingsConfig::reset() { Config() = BuildConfig(); }

}  // namespace zarvo
