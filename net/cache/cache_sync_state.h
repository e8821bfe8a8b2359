// CacheSyncState: what the compressing proxy is to change in its record of the responses
// this client holds, each named by the CRC-32 of its URL (disk_storage_format.h).
#pragma once

#include <cstdint>
#include <vector>

namespace zarvo {

struct CacheSyncState {
  // The proxy forgets every URL of this client before it applies the lists; otherwise it
  // applies them to what it holds.
  bool reset = false;
  std::vector<int32_t> added;
  std::vector<int32_t> removed;
};

// An empty state (no reset, no lists) means nothing to report.

}  // namespace zarvo
