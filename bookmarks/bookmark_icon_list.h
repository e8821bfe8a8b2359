// The choice of a page's icon for the add sheet from the page's icon list: the JSON array
// of icon URL strings the page itself gives. The list is the page's own text, so it is
// read as outside input: past kMaxBookmarkIconListBytes it is not parsed at all, elements
// other than strings do not count, and only an http or https address is ever loaded.
//
// Any thread.
#pragma once

#include <cstddef>
#include <string_view>

#include "sdk/foundation/url.h"

// Lists longer than this are not parsed: the sheet shows the page's capture instead.
inline constexpr size_t kMaxBookmarkIconListBytes = 64 * 1024;

// The icon to load: the first string containing "apple-touch", else the last string of
// the array. The null URL when the text is too long, not a JSON array, holds no string,
// or the chosen string is not an absolute http or https URL (file:, data:, internal
// addresses, relative text): the caller then shows the capture.
sdk::URL ChooseBookmarkIconURL(std::string_view list);
