// NSIndexSet(Zarvo) and NSArray(Zarvo): the small helpers of index sets and arrays.
#pragma once

#include <cstdint>
#include <iterator>
#include <set>
#include <vector>

#include "sdk/uikit/table_view.h"

namespace zarvo {

// One path per index of the set, ascending, all in `section`.
std::vector<sdk::IndexPath> indexPathsForItemsInSection(const std::set<uint64_t>& indexes, int64_t section);

// Whether the array holds nothing.
template <typename Array>
bool isEmpty(const Array& array) {
  return std::empty(array);
}

}  // namespace zarvo
