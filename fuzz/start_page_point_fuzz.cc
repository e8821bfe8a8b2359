// Outside bytes (a start-page entry in a tab's saved history) through the point decoder: no
// input may crash it; a start-page point it rebuilds has finite vertical offsets, no
// horizontal ones, a page of the start page, no lock or highlight, and archives and reads
// back with the same URL, title and offsets.
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <string>
#include <string_view>

#include "sdk/foundation/keyed_archive.h"
#include "startpage/pager/start_page_point.h"

namespace {

bool Finite(sdk::CGPoint point) { return point.x == 0 && std::isfinite(point.y); }

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > 1 << 16) return 0;
  StartPagePoint::registerArchiveClass();
  std::string_view bytes(reinterpret_cast<const char*>(data), size);
  auto point = std::dynamic_pointer_cast<StartPagePoint>(
      sdk::KeyedUnarchiver::unarchiveObjectOfClassWithData<zarvo::HistoryPoint>(bytes));
  if (!point) return 0;
  if (!Finite(point->historyOffset()) || !Finite(point->favoritesOffset()) || point->newsOffset() != sdk::CGPointZero ||
      point->page() < 0 || point->page() > 2 || point->isLocked() || point->highlightView())
    std::abort();
  std::string again;
  if (!sdk::KeyedArchiver::archivedDataWithRootObject(*point, &again)) return 0;  // a text holding a NUL
  auto back = std::dynamic_pointer_cast<StartPagePoint>(
      sdk::KeyedUnarchiver::unarchiveObjectOfClassWithData<zarvo::HistoryPoint>(again));
  if (!back || back->className() != "StartPagePoint" || back->title() != point->title() ||
      back->url() != point->url() || back->historyOffset() != point->historyOffset() ||
      back->favoritesOffset() != point->favoritesOffset())
    std::abort();
  return 0;
}
