// Outside bytes as the watchdog file: no input may crash the decoder, and a count it reads
// is the number the file holds under its key.
#include <cstdint>
#include <cstdlib>
#include <optional>
#include <string_view>

#include "sdk/foundation/keyed_archive.h"
#include "tabs/session/session_format.h"
#include "tabs/session/session_restore.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > 1 << 16) return 0;
  std::string_view bytes(reinterpret_cast<const char*>(data), size);
  std::optional<int64_t> count = SessionWatchdog::countInArchive(bytes);
  if (!count) return 0;
  sdk::Value root = sdk::KeyedUnarchiver::unarchiveObjectWithData(bytes);
  const sdk::Value& crash = root[session_format::kWatchdogCrashKey];
  if (!crash.isNumber() || crash.integerValue() != *count) std::abort();
  return 0;
}
