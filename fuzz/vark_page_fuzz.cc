// Lays out arbitrary document bytes as a page that arrives in random pieces: the page
// walks after every piece, then its indexes and block conversions are queried.
//
// Input: u8 seed of the pieces, then the document bytes. Element queries must only give
// rectangles that overlap the query; a view position that maps to a page position must
// map back to itself.
#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "runtime/core/nvx_globals.h"
#include "runtime/core/nvx_memory.h"
#include "runtime/core/nvx_status.h"
#include "vesk/page/vark_page.h"
#include "vesk/vark/vark_document.h"
#include "vesk/vark/vark_node_ref.h"

namespace {

void Init() {
  static bool started = false;
  if (started) return;
  started = true;
  if (NvxGlobals_registerModule(&VarkNode_globalsModule) != NVX_OK || NvxGlobals_init() != NVX_OK) abort();
}

struct Offsets {
  std::vector<uint32_t> words;
  int32_t count = 0;
};

void Listen(void* userData, int32_t event, void* data) {
  if (event != VARK_PAGE_BLOCKS_CHANGED) return;
  auto* change = static_cast<VarkBlocksChange*>(data);
  auto* offsets = static_cast<Offsets*>(userData);
  offsets->words.assign(change->offsets, change->offsets + change->count + VARK_BLOCK_OFFSETS_HEADER);
  offsets->count = change->count;
}

void QueryElements(VarkPage* page, int32_t x, int32_t y, int32_t w, int32_t h) {
  VarkAreaIndex* areas = VarkPage_getAreaIndex(page);
  VarkSortedQuery query{};
  if (VarkAreaIndex_findElements(areas, x, y, w, h, &query) != NVX_OK) return;
  int32_t offset, rect, previous = -1;
  for (int i = 0; i < 4096 && VarkAreaIndex_nextElement(areas, &query, &offset, &rect); i++) {
    if (offset < previous) abort();  // element order
    previous = offset;
    VarkNodeRef ref{VarkPage_getDocument(page), offset};
    int32_t rx, ry, rw, rh;
    VarkNodeRef_getArea(&ref, rect, &rx, &ry, &rw, &rh);
    if (!(rx < x + w && x < rx + rw && ry < y + h && y < ry + rh)) abort();
  }
  VarkSortedQuery_free(&query);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  Init();
  if (size < 1 || size > (1 << 20)) return 0;
  uint32_t state = data[0] * 2654435761u + 1;
  data++;
  size--;
  VarkDocument* document = nullptr;
  if (VarkDocument_create(&document, nullptr, 0, uint32_t(size) + 1) != NVX_OK) abort();
  VarkPage* page = nullptr;
  if (VarkPage_create(&page) != NVX_OK) abort();
  Offsets offsets;
  VarkPage_addListener(page, Listen, &offsets);
  VarkPage_setDocument(page, document, -1);
  for (size_t at = 0; at < size;) {
    state = state * 1103515245u + 12345u;
    size_t piece = std::min<size_t>(size - at, 1 + (state >> 16) % 128);
    if (VarkDocument_append(document, data + at, uint32_t(piece)) != NVX_OK) break;
    at += piece;
    if (VarkPage_update(page) != NVX_OK) break;
  }
  VarkPage_markComplete(page);
  VarkPage_update(page);

  int32_t width = VarkPage_getDocumentWidth(page), height = VarkPage_getDocumentHeight(page);
  QueryElements(page, 0, 0, width, height);
  QueryElements(page, width / 3, height / 3, width / 4 + 1, height / 5 + 1);
  VarkSpatialCursor cursor = VARK_SPATIAL_CURSOR_START;
  int32_t position;
  for (int i = 0;
       i < 4096 && VarkAreaIndex_findTextAreas(VarkPage_getAreaIndex(page), 0, 0, width, height, &cursor, &position);
       i++) {
  }

  // View positions are 24-bit: the round trip holds for views that fit them.
  if (offsets.count > 0 && offsets.words[0] <= VARK_BLOCK_VIEW_MASK) {
    const uint32_t* o = offsets.words.data();
    int32_t total = int32_t(o[0]);
    for (int32_t y = 0; y < total; y += 1 + total / 64) {
      int32_t pageY = VarkPage_viewToDocument(page, o, offsets.count, y);
      if (pageY >= 0 && VarkPage_documentToView(page, o, offsets.count, pageY) != y) abort();
    }
    int32_t blocks[] = {0, 1, 2};
    int32_t element;
    VarkPage_findUnfoldFocusLink(page, blocks, 3, -1, &element);
  }
  VarkPageInfo info;
  if (VarkPage_getInfo(page, &info, 0xFF) == NVX_OK) VarkPageInfo_free(&info);
  VarkPage_release(page);
  VarkDocument_release(document);
  return 0;
}
