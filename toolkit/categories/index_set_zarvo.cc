/*
 * Builds index paths from a sorted set, so {4, 1} in section 2 gives item 1, then item 4.
 */
#include "toolkit/categories/index_set_zarvo.h"

namespace zarvo {

std::vector<sdk::IndexPath> indexPathsForItemsInSection(const std::set<uint64_t>& indexes, int64_t section) {
  std::vector<sdk::IndexPath> paths;
  paths.reserve(indexes.size());
  for (uint64_t index : indexes)
    paths.push_back(sdk::IndexPath::indexPathForItemInSection(static_cast<int64_t>(index), section));
  return paths;
}

}  // namespace zarvo
