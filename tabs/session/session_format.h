// The session files under the application's base folder (Utility::appBasePath): keyed
// archives (sdk/foundation/keyed_archive_format.h) whose root object is named below.
// Shared by the session's reader and writer, the cookie manager's backup, their tests,
// fuzz targets and benchmarks.
//
//   "tabs/<tab id>"  a TabState (tabs/tab_file_format.h), one per saved tab; the id as the
//                    session makes it, 36 characters: upper-case hexadecimal digits in
//                    groups of 8-4-4-4-12 joined by "-" (IsTabFileName). Any other name in
//                    the folder is not the session's, except the temporaries of its writes
//   "session"        a SessionState, the header:
//                      "version"  integer, kSessionVersion (a later one is not read)
//                      "active"   integer: the foreground tab's position among the open
//                                 normal tabs (0 when the foreground tab is private)
//                      "tabIDs"   array of strings: the open normal tabs in order, then
//                                 the recently closed tabs, oldest first
//   "sessionWD"      a SessionWatchdog: "crash", integer, how many starts in a row did not
//                    start cleanly (run on past their first screen, or end in a save)
//   "version"        an AppVersion: "version", the bundle's CFBundleVersion (never read)
//   "cookieBackup"   a CookieStorageManager: "CookieStorageInactiveCookies", an array of
//                    NSHTTPCookie objects, each holding the cookie's properties
//                    (sdk/foundation/http_cookie.h) as its first keyless value; the inactive
//                    normal cookies that are not session-only, present only when the
//                    private set was active when the file was written
//
// Every file is written whole to a temporary file in its folder, flushed and renamed (0600).
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

namespace session_format {

inline constexpr char kTabsFolder[] = "tabs";
inline constexpr size_t kTabIDLength = 36;
inline constexpr char kSessionFile[] = "session";
inline constexpr char kWatchdogFile[] = "sessionWD";
inline constexpr char kVersionFile[] = "version";
inline constexpr char kCookieBackupFile[] = "cookieBackup";

inline constexpr char kSessionStateClassName[] = "SessionState";
inline constexpr char kSessionVersionKey[] = "version";
inline constexpr char kSessionActiveKey[] = "active";
inline constexpr char kSessionTabIDsKey[] = "tabIDs";
inline constexpr int64_t kSessionVersion = 1;

inline constexpr char kWatchdogClassName[] = "SessionWatchdog";
inline constexpr char kWatchdogCrashKey[] = "crash";

inline constexpr char kAppVersionClassName[] = "AppVersion";
inline constexpr char kAppVersionKey[] = "version";

inline constexpr char kCookieManagerClassName[] = "CookieStorageManager";
inline constexpr char kInactiveCookiesKey[] = "CookieStorageInactiveCookies";
inline constexpr char kCookieClassName[] = "NSHTTPCookie";

// Larger files are damaged: a tab file holds one tab's history, the header a list of ids.
inline constexpr size_t kTabFileMaxBytes = 64 << 20;
inline constexpr size_t kSessionFileMaxBytes = 4 << 20;
inline constexpr size_t kSmallFileMaxBytes = 64 << 10;
inline constexpr size_t kCookieBackupMaxBytes = 32 << 20;

// Whether the name has the form of the tab ids the session makes, so that a file of that
// name in the tabs folder is one the session wrote.
constexpr bool IsTabFileName(std::string_view name) {
  if (name.size() != kTabIDLength) return false;
  for (size_t i = 0; i < name.size(); ++i) {
    const char c = name[i];
    const bool dash = i == 8 || i == 13 || i == 18 || i == 23;
    if (dash ? c != '-' : !((c >= '0' && c <= '9') || (c >= 'A' && c <= 'F'))) return false;
  }
  return true;
}

}  // namespace session_format
