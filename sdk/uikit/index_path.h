// Index paths (NSIndexPath as tables and collections use it): a row, or an item, of a
// section. Ordered by section, then row. Plain values; any thread.
#pragma once

#include <compare>
#include <cstdint>

namespace sdk {

struct IndexPath {
  int64_t section = 0;
  int64_t row = 0;
  static IndexPath indexPathForRowInSection(int64_t row, int64_t section) { return {section, row}; }
  // The same path as the item of a collection's section.
  static IndexPath indexPathForItemInSection(int64_t item, int64_t section) { return {section, item}; }
  int64_t item() const { return row; }
  auto operator<=>(const IndexPath&) const = default;
};

}  // namespace sdk
