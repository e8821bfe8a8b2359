// The news feed's cookie file, shared by the jar's reader and writer and by the tests.
//
// "<Caches>/<bundle identifier>/news-cookies": a keyed archive
// (sdk/foundation/keyed_archive_format.h) whose root object is an array of dictionaries,
// one per persistent cookie that had not expired when the file was written: the cookie's
// properties (sdk/foundation/http_cookie.h). Host cookies come first, then domain
// cookies. The folder is the owner's alone (0700), the file too (0600).
#pragma once

#include <cstddef>

namespace zarvo {

inline constexpr char kNewsCookiesFileName[] = "news-cookies";

// A larger file is damaged: no jar holds that many cookies of at most 4 KiB.
inline constexpr size_t kNewsCookiesFileMaxBytes = 8 << 20;

// Seconds between the last change of a persistent cookie and the save.
inline constexpr double kNewsCookiesSaveDelay = 3.0;

}  // namespace zarvo
