// Outside bytes (a tab's saved history) through the History decoder: no input may crash
// it; a History it rebuilds keeps its invariant (the present point is the timeline's
// point at the position), and archives and reads back with the same points.
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <string>
#include <string_view>

#include "browser/model/history.h"
#include "sdk/foundation/keyed_archive.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > 1 << 16) return 0;
  std::string_view bytes(reinterpret_cast<const char*>(data), size);
  std::shared_ptr<zarvo::History> history = sdk::KeyedUnarchiver::unarchiveObjectOfClassWithData<zarvo::History>(bytes);
  if (!history) return 0;
  if (history->isEmpty() || history->position() >= history->length() ||
      history->timeline()[history->position()] != history->present())
    std::abort();
  std::string again;
  if (!sdk::KeyedArchiver::archivedDataWithRootObject(*history, &again)) return 0;  // a text holding a NUL
  std::shared_ptr<zarvo::History> back = sdk::KeyedUnarchiver::unarchiveObjectOfClassWithData<zarvo::History>(again);
  if (!back || back->length() != history->length() || back->position() != history->position()) std::abort();
  for (uint32_t i = 0; i < history->length(); ++i) {
    const zarvo::HistoryPoint& a = *history->timeline()[i];
    const zarvo::HistoryPoint& b = *back->timeline()[i];
    if (a.title() != b.title() || a.url() != b.url() || a.internalIdx() != b.internalIdx()) std::abort();
  }
  return 0;
}
