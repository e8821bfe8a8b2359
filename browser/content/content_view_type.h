// ContentViewType: what a tab's content host shows.
#pragma once

#include <cstdint>

namespace zarvo {

// What a tab's content host shows: 1 and 2 are the kinds of browser views a tab owns, 3
// and 4 the internal pages shown by views all tabs share.
using ContentViewType = int32_t;
inline constexpr ContentViewType kContentViewNone = 0;
inline constexpr ContentViewType kContentViewWeb = 1;
inline constexpr ContentViewType kContentViewVark = 2;
inline constexpr ContentViewType kContentViewStartPage = 3;
inline constexpr ContentViewType kContentViewNews = 4;

}  // namespace zarvo
