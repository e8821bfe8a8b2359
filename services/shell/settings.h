// Settings: the user's settings, kept in the standard user defaults under the keys below,
// with their defaults registered at launch from the bundle's "DefaultSettings" property
// list. A key with no value, not even a registered one, reads as false, 0 or "".
//
// Every setter writes through to the defaults file at once. Nothing is posted here: parts
// that follow the settings observe the user defaults' change notification
// (sdk::kUserDefaultsDidChangeNotification).
//
// Thread-safe, as the user defaults are; most callers are on the main thread, the URL
// protocols read the mode and the proxy's image settings on the loading thread.
#pragma once

#include <cstdint>
#include <string>

// The keys, as they stand in the defaults of every installation (the image quality of
// the Vesk mode keeps its misspelt "Settigns").
inline constexpr char kSettingsKestoLoadImages[] = "Settings_KestoLoadImages";
inline constexpr char kSettingsKestoImageQuality[] = "Settings_KestoImageQuality";
inline constexpr char kSettingsVeskLoadImages[] = "Settings_VeskLoadImages";
inline constexpr char kSettingsVeskImageQuality[] = "Settigns_VeskImageQuality";
inline constexpr char kSettingsVeskSingleColumnMode[] = "Settings_VeskSingleColumnMode";
inline constexpr char kSettingsCompressionMode[] = "Settings_CompressionMode";
inline constexpr char kSettingsSavePasswords[] = "Settings_SavePasswords";
inline constexpr char kSettingsAcceptCookies[] = "Settings_AcceptCookies";
inline constexpr char kSettingsUserAgent[] = "Settings_UserAgent";
inline constexpr char kSettingsBlockPopups[] = "Settings_BlockPopups";
inline constexpr char kSettingsNewTabsMode[] = "Settings_NewTabsMode";
inline constexpr char kSettingsPushContentSucceeded[] = "Settings_PushContentSucceeded";
inline constexpr char kSettingsDovraFavoritesMigrated[] = "Settings_DovraFavoritesMigrated";
inline constexpr char kSettingsDovraHistoryMigrated[] = "Settings_DovraHistoryMigrated";
inline constexpr char kSettingsDovraSettingsMigrated[] = "Settings_DovraSettingsMigrated";
inline constexpr char kSettingsDisableNuvexSwipeHint[] = "Settings_DisableNuvexSwipeHint";
inline constexpr char kSettingsFirstStartup[] = "Settings_FirstStartup";

// The browsing mode, the integer under kSettingsCompressionMode. Another value (also
// none) is a compressing mode for the proxy protocol (not Normal) and a web-view mode
// for the tabs (not Vesk).
enum CompressionMode : int64_t {
  CompressionModeNormal = 1,  // the web view loads pages directly
  CompressionModeKesto = 2,   // web-view requests go through the compressing proxy
  CompressionModeVesk = 3,    // tabs show server-rendered pages
};

class Settings {
 public:
  Settings() = delete;

  static bool getBool(const std::string& key);
  // "" when the key holds no text.
  static std::string getString(const std::string& key);
  static int64_t getInteger(const std::string& key);

  static void setBool(bool value, const std::string& name);
  static void setString(const std::string& value, const std::string& name);
  static void setInteger(int64_t value, const std::string& name);
};

// Whether the browsing mode compresses: any value under kSettingsCompressionMode but
// Normal (none too). The proxy's protocol is then asked about requests, its connection kept
// up, and the news feed fetches less ahead.
bool IsCompressingModeChosen();
