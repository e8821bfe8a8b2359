// The tab limit: the tab model takes any number of tabs, but the interface offers no new
// tab (the tabs menu, the gallery's bottom bar, the strip's plus button, the open-in-new-
// tab actions) once the normal and private tabs together number this many.
#pragma once

#include <cstddef>

inline constexpr size_t kTabLimit = 99;
