// The cookie file of a cookie storage, shared by its reader, its writer and the tests.
//
// "<home>/Library/Cookies/cookies.archive" for the shared storage: a keyed archive
// (sdk/foundation/keyed_archive_format.h) whose root object is an array with one
// dictionary per persistent cookie that had not expired when the file was written: the
// cookie's properties (sdk/foundation/http_cookie.h) and its creation date under
// kCookieCreatedKey. The folder is the owner's alone (0700), the file too (0600).
#pragma once

#include <cstddef>

namespace sdk {

inline constexpr char kCookieFolderName[] = "Cookies";
inline constexpr char kCookieFileName[] = "cookies.archive";
inline constexpr char kCookieCreatedKey[] = "Created";

// A larger file is damaged: the storage keeps at most kCookieStorageMaxCookies cookies of
// at most kHTTPCookieMaxBytes each.
inline constexpr size_t kCookieFileMaxBytes = 32 << 20;
inline constexpr size_t kCookieStorageMaxCookies = 3000;
// Cookies of one domain beyond this push out that domain's oldest.
inline constexpr size_t kCookieStorageMaxCookiesPerDomain = 50;

}  // namespace sdk
