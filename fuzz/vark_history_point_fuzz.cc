// Outside bytes (a Vark page's entry in a tab's saved history) through the point decoder:
// no input may crash it; a point it rebuilds archives and reads back with the same fields.
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <string>
#include <string_view>

#include "browser/vark/vark_history_point.h"
#include "sdk/foundation/keyed_archive.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > 1 << 16) return 0;
  zarvo::VarkHistoryPoint::registerClass();
  std::string_view bytes(reinterpret_cast<const char*>(data), size);
  auto point = std::dynamic_pointer_cast<zarvo::VarkHistoryPoint>(
      sdk::KeyedUnarchiver::unarchiveObjectOfClassWithData<zarvo::HistoryPoint>(bytes));
  if (!point) return 0;
  if (!point->external() || !point->localVark().isNull()) std::abort();
  std::string again;
  if (!sdk::KeyedArchiver::archivedDataWithRootObject(*point, &again)) return 0;  // a text holding a NUL
  auto back = std::dynamic_pointer_cast<zarvo::VarkHistoryPoint>(
      sdk::KeyedUnarchiver::unarchiveObjectOfClassWithData<zarvo::HistoryPoint>(again));
  if (!back || back->title() != point->title() || back->url() != point->url() ||
      back->internalIdx() != point->internalIdx() || back->zoom() != point->zoom() ||
      back->scrollPosition().x != point->scrollPosition().x || back->scrollPosition().y != point->scrollPosition().y ||
      (back->varkData() == nullptr) != (point->varkData() == nullptr) ||
      (back->varkData() && *back->varkData() != *point->varkData()))
    std::abort();
  return 0;
}
