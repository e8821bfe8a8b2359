// The sections and keys of the runtime's settings (nvx_settings.h), as the settings file
// holds them: every reader and writer of a setting, the store's own defaults and the
// tests name a section or key through this table, never as bare text.
//
// The file is an INI text (nvx_ini.h): a "[section]" line, then its "key=value" lines.
// Keys marked (keychain) live in keychain items named "<section>.<key>", never in the
// file. Values are text; booleans read false when they begin with "0", "F" or "N".
#pragma once

namespace nvx_settings_format {

// ---- [General] ----
inline constexpr char kGeneralSection[] = "General";
inline constexpr char kImagesKey[] = "Images";  // the image quality pages are asked in
inline constexpr char kImagesOnKey[] = "ImagesOn";
inline constexpr char kRenderModeKey[] = "RenderMode";
inline constexpr char kDefaultFontKey[] = "DefaultFont";  // the page text size's index
inline constexpr char kBuildVersionKey[] = "BuildVersion";
inline constexpr char kCampaignKey[] = "Campaign";                 // (keychain) the pushed campaign
inline constexpr char kCampaignVersionKey[] = "Campaign Version";  // (keychain)
inline constexpr char kSplashVersionKey[] = "Splash Version";      // (keychain)
inline constexpr char kEulaKey[] = "Eula";                         // the user agreed to the licence
inline constexpr char kFullscreenModeKey[] = "FullscreenMode";
// The last private context id issued (vesk/engine/nvx_private_contexts.h).
inline constexpr char kPrivateContextKey[] = "PrivateContext";
inline constexpr char kTrafficRoutingDebugKey[] = "TrafficRoutingDebug";
inline constexpr char kDirectDownloadKey[] = "DirectDownload";
inline constexpr char kUseProxyKey[] = "UseProxy";

// ---- [VeskServer]: the page server and how it is reached ----
inline constexpr char kVeskServerSection[] = "VeskServer";
inline constexpr char kSocketKey[] = "Socket";            // "socket://host:port"
inline constexpr char kHttpKey[] = "Http";                // "http://host:port"
inline constexpr char kClusterKey[] = "Cluster";          // the server descriptor's id; 0: Socket and Http
inline constexpr char kBrandServerKey[] = "BrandServer";  // (keychain)
// kServerTypeSocket or kServerTypeHttp: the transport to try first.
inline constexpr char kDefaultServerTypeKey[] = "DefaultServerType";
inline constexpr char kServerTypeSocket[] = "Socket";
inline constexpr char kServerTypeHttp[] = "Http";
inline constexpr char kEnableSocketsKey[] = "EnableSockets";
inline constexpr char kSocketLingerKey[] = "SocketLinger";  // seconds
inline constexpr char kUseThumbnailsServerKey[] = "UseThumbnailsServer";
inline constexpr char kUseEncryptionKey[] = "UseEncryption";
inline constexpr char kCookieResetKey[] = "CookieReset";      // the client cookie is to be reset
inline constexpr char kAnswerTimeoutKey[] = "AnswerTimeout";  // seconds; negative: no timeout
inline constexpr char kConnectionPerRequestKey[] = "ConnectionPerRequest";
inline constexpr char kResKey[] = "Res";

// ---- [Encryption]: the page server's key between runs (vesk/wire/vesk_encryption_format.h) ----
inline constexpr char kEncryptionSection[] = "Encryption";
inline constexpr char kMasterKeyKey[] = "MasterKey";      // Base64 RSA public key of the configured server
inline constexpr char kPublicKeyKey[] = "PublicKey";      // (keychain) Base64, as are the next three
inline constexpr char kSignatureKey[] = "Signature";      // (keychain)
inline constexpr char kEncryptionCookieKey[] = "Cookie";  // (keychain)
inline constexpr char kSaltKey[] = "Salt";                // (keychain)
// (keychain) The key's expiry in two 32-bit halves, high then low.
inline constexpr char kExpireHighKey[] = "ExpirePublicKey1";
inline constexpr char kExpireLowKey[] = "ExpirePublicKey2";

// ---- [Cookies] ----
inline constexpr char kCookiesSection[] = "Cookies";
inline constexpr char kClientKey[] = "Client";  // (keychain) the client identity the page server gave
inline constexpr char kHostKey[] = "Host";      // (keychain)
inline constexpr char kAuthKey[] = "Auth";      // (keychain)
// The keychain item older releases kept the client identity in.
inline constexpr char kLegacyClientItem[] = "CookiesClient";

// ---- [User Prefs] ----
inline constexpr char kUserPrefsSection[] = "User Prefs";
inline constexpr char kLanguageKey[] = "Language";
inline constexpr char kCountryKey[] = "Country";
inline constexpr char kBitmapFontsKey[] = "BitmapFonts";

// ---- [Proxy] ----
inline constexpr char kProxySection[] = "Proxy";
inline constexpr char kProxyServerKey[] = "Server";

// ---- [Traffic Routing]: the routing rules (runtime/routing/traffic_routing_format.h) ----
inline constexpr char kTrafficRoutingSection[] = "Traffic Routing";
inline constexpr char kRoutingVersionKey[] = "Version";  // (keychain) the page-server rules held
inline constexpr char kRoutingVerifiedKey[] = "Verified";
inline constexpr char kProxyRulesVersionKey[] = "Kesto2 Rules Version";
inline constexpr char kActiveTessupKey[] = "Active Tessup";

// ---- [Data traffic] ----
inline constexpr char kDataTrafficSection[] = "Data traffic";
inline constexpr char kDataTrafficTotalKey[] = "total";  // bytes moved, decimal

}  // namespace nvx_settings_format
