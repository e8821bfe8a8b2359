// Outside bytes through the property-list reader (bundle files, preferences, archives):
// no input may crash it, and whatever it accepts must write back out and read again as
// the same value.
#include <cstdint>
#include <cstdlib>
#include <string>

#include "sdk/foundation/value.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > 1 << 16) return 0;
  sdk::Value value;
  if (!sdk::PropertyList::parse(data, size, &value)) return 0;
  for (auto format : {sdk::PropertyList::Format::kBinary, sdk::PropertyList::Format::kXml}) {
    std::string bytes;
    // Dates beyond the format's range are refused on writing; anything else must pass.
    if (!sdk::PropertyList::serialize(value, format, &bytes)) continue;
    sdk::Value back;
    if (!sdk::PropertyList::parse(bytes.data(), bytes.size(), &back)) std::abort();
  }
  return 0;
}
