/*
 * Answers questions about the elements of a page by turning an element id into a VarkNodeRef and
 * asking the page, its area index or its node cache. Area searches map view rows to page rows
 * first, and the rectangles handed out are mapped back, so callers work in view coordinates. A
 * link search keeps its cursor in d->linkSearch: Init starts it, Next continues it and
 * resetLinkSearch ends it, so a document runs one search at a time. The context menu query is such
 * a search over a 1 by 1 area and replaces a search in progress.
 */
#include "vesk/engine/nvx_document_elements.h"

#include <cstring>

#include "runtime/core/nvx_memory.h"
#include "runtime/core/nvx_status.h"
#include "runtime/core/nvx_string.h"
#include "runtime/core/nvx_vector.h"
#include "vesk/engine/nvx_document_internal.h"
#include "vesk/page/vark_area_index.h"
#include "vesk/page/vark_page.h"
#include "vesk/vark/vark_document.h"
#include "vesk/vark/vark_node_cache.h"

namespace {

// The ref's document is null when the page has none, so callers test ref.document before they read
// through it.
VarkNodeRef RefOf(const NvxDocumentLite* d, int32_t element) {
  return VarkNodeRef{VarkPage_getDocument(d->page), element};
}

bool IsURLTag(uint8_t tag) { return tag == 'L' || tag == 'P' || tag == 'W' || tag == 'i' || tag == 'w'; }

// A new text: the base URL then the rest for a relative URL (first byte 0), else the URL.
char* Resolve(const char* base, const uint8_t* url, uint32_t length) {
  // The leading 0 byte is dropped and its room goes to the terminating NUL, so baseLength + length
  // bytes are enough. With base "ab/" and the bytes 0, 'x', 'y' the block has 3 + 3 = 6 bytes and
  // holds "ab/xy" with its NUL at index 5. A URL of just the 0 byte gives the base alone.
  if (length > 0 && url[0] == 0) {
    size_t baseLength = base ? std::strlen(base) : 0;
    auto* out = static_cast<char*>(NvxMemory_alloc(baseLength + length));
    if (!out) return nullptr;
    if (baseLength) std::memcpy(out, base, baseLength);
    std::memcpy(out + baseLength, url + 1, length - 1);
    out[baseLength + length - 1] = 0;
    return out;
  }
  return NvxString_duplicateN(reinterpret_cast<const char*>(url), length);
}

// Returns a text the caller must free, or null with the reason in *status. *status is overwritten
// on success too, so callers can use it as their running status.
char* ResolvedURL(const NvxDocumentLite* d, const VarkNodeRef& ref, int* status) {
  VarkText data{};
  *status = VarkNodeRef_getData(&ref, &data);
  if (*status != NVX_OK) return nullptr;
  char* url = Resolve(d->baseURL, data.bytes, data.length);
  if (!url) *status = NVX_NO_MEMORY;
  return url;
}

// Whether the area's top lies in a shown block, or in none.
bool Shown(const NvxDocumentLite* d, const uint32_t* offsets, int32_t count, int32_t top) {
  // Without offsets the view has no fold state and the page is not asked at all.
  return !offsets || VarkPage_isFolded(d->page, offsets, count, top) == 0;
}

// Counts the areas by their top edge alone: an area that starts in a folded block does not count,
// even if it reaches into a shown one.
int32_t ShownAreas(const NvxDocumentLite* d, const uint32_t* offsets, int32_t count, const VarkNodeRef& ref) {
  int32_t shown = 0;
  int32_t areas = VarkNodeRef_getAreaCount(&ref);
  for (int32_t i = 0; i < areas; ++i) {
    int32_t x, y, w, h;
    VarkNodeRef_getArea(&ref, i, &x, &y, &w, &h);
    if (Shown(d, offsets, count, y)) ++shown;
  }
  return shown;
}

// The page URL without its fragment, then '#' and the anchor's name.
char* AnchorURL(const NvxDocumentLite* d, const VarkText& name) {
  VarkPageInfo info{};
  if (VarkPage_getInfo(d->page, &info, VARK_INFO_PAGE_URL) != NVX_OK) return nullptr;
  const char* page = info.pageURL ? info.pageURL : "";
  const char* hash = std::strchr(page, '#');
  // With the page "page#a" and the name "b", pageLength is 4 and the block takes 4 + 1 + 1 + 1 = 7
  // bytes for "page#b" and its NUL. The old fragment must go, or the result would hold two '#'.
  size_t pageLength = hash ? size_t(hash - page) : std::strlen(page);
  auto* out = static_cast<char*>(NvxMemory_alloc(pageLength + 1 + name.length + 1));
  if (out) {
    std::memcpy(out, page, pageLength);
    out[pageLength] = '#';
    if (name.length) std::memcpy(out + pageLength + 1, name.bytes, name.length);
    out[pageLength + 1 + name.length] = 0;
  }
  // The info is freed only after the copy, because page and hash point into its text.
  VarkPageInfo_free(&info);
  return out;
}

// Takes over text and frees what the slot held before, so the caller must not free text
// afterwards. A null text clears the slot and sets the length to 0.
void SetText(char** slot, int32_t* length, char* text) {
  NvxMemory_free(*slot);
  *slot = text;
  *length = text ? int32_t(std::strlen(text)) : 0;
}

// The type letter of an 'I' element's form control; 0 when it cannot be read.
uint8_t InputType(NvxDocumentLite* d, const VarkNodeRef& ref) {
  VarkNodeCache* cache = VarkPage_getNodeCache(d->page);
  if (!cache) return 0;
  // The node belongs to the cache, so its type is copied out while the use bracket is open and the
  // pointer is dropped before the bracket closes.
  VarkNodeCache_use(cache, true);
  VarkNode* node = nullptr;
  uint8_t type = 0;
  if (VarkNodeRef_getTargetNode(&ref, cache, &node) == NVX_OK && node->kind == VARK_NODE_FIELD)
    type = VarkFNode_getInputType(node);
  VarkNodeCache_use(cache, false);
  return type;
}

}  // namespace

void NvxDocumentLite_resetLinkSearch(NvxDocumentLite* d) {
  VarkSortedQuery_free(&d->linkSearch.query);
  d->linkSearch.query = VarkSortedQuery{};
  d->linkSearch.active = false;
  // Id 0 stands for no element, so it can serve as "nothing handed out yet".
  d->linkSearch.last = 0;
}

uint8_t NvxDocumentLite_getLinkType(NvxDocumentLite* d, int32_t element) {
  VarkNodeRef ref = RefOf(d, element);
  return ref.document ? VarkNodeRef_getTag(&ref) : 'D';
}

const char* NvxDocumentLite_getLinkText(NvxDocumentLite* d, int32_t element, int32_t* length) {
  VarkNodeRef ref = RefOf(d, element);
  VarkText text{};
  // The length is cleared before the first check, so a null result comes with length 0.
  if (length) *length = 0;
  if (!ref.document || VarkNodeRef_getLinkText(&ref, &text) != NVX_OK) return nullptr;
  if (length) *length = text.length;
  return reinterpret_cast<const char*>(text.bytes);
}

const char* NvxDocumentLite_getLinkOriginalURL(NvxDocumentLite* d, int32_t element, int32_t* length) {
  VarkNodeRef ref = RefOf(d, element);
  VarkText text{};
  if (length) *length = 0;
  if (!ref.document || VarkNodeRef_getOriginalURL(&ref, &text) != NVX_OK) return nullptr;
  if (length) *length = text.length;
  return reinterpret_cast<const char*>(text.bytes);
}

int NvxDocumentLite_getLinkTarget(NvxDocumentLite* d, int32_t element, char** text) {
  if (!text) return NVX_INVALID_ARGUMENT;
  *text = nullptr;
  VarkNodeRef ref = RefOf(d, element);
  if (!ref.document) return NVX_OK;
  uint8_t tag = VarkNodeRef_getTag(&ref);
  int status = NVX_OK;
  if (IsURLTag(tag)) {
    *text = ResolvedURL(d, ref, &status);
    // Only a lack of memory is an error here. An element whose URL cannot be read answers NVX_OK
    // with *text left null, so callers must test the text as well as the status.
    return status == NVX_NO_MEMORY ? status : NVX_OK;
  }
  if (tag == 'N') {
    int32_t x, y;
    VarkText name{};
    if (VarkNodeRef_getNamedTarget(&ref, &x, &y, &name) != NVX_OK) return NVX_OK;
    *text = NvxString_duplicateN(reinterpret_cast<const char*>(name.bytes), name.length);
    return *text ? NVX_OK : NVX_NO_MEMORY;
  }
  return NVX_OK;
}

int NvxDocumentLite_getNamedLinkTarget(NvxDocumentLite* d, int32_t element, int32_t* x, int32_t* y) {
  VarkNodeRef ref = RefOf(d, element);
  if (!ref.document || VarkNodeRef_getTag(&ref) != 'N') return NVX_FAILED;
  VarkText name{};
  return VarkNodeRef_getNamedTarget(&ref, x, y, &name);
}

bool NvxDocumentLite_makeNodeRef(NvxDocumentLite* d, int32_t element, VarkNodeRef* ref) {
  // The ref is filled for id 0 too; the answer alone tells the caller that it names no element.
  if (ref) *ref = RefOf(d, element);
  return element == 0;
}

int NvxDocumentLite_getElementAreas(NvxDocumentLite* d, const uint32_t* offsets, int32_t count, const VarkNodeRef* ref,
                                    int32_t maximum, int32_t* buffer, int32_t words, int32_t* written) {
  if (written) *written = 0;
  if (!ref || !ref->document) return NVX_INVALID_ARGUMENT;
  int32_t areas = VarkNodeRef_getAreaCount(ref);
  // The limit applies before the fold test, so fewer than `maximum` areas may be written even when
  // the element has more shown ones further on.
  if (maximum >= 0 && maximum < areas) areas = maximum;
  // The buffer is measured against the areas to look at, not those that turn out to be shown: 3
  // areas need 12 words even if one of them is folded.
  if (!buffer || words < 4 * areas) return NVX_NO_MEMORY;
  int32_t n = 0;
  for (int32_t i = 0; i < areas; ++i) {
    int32_t x, y, w, h;
    VarkNodeRef_getArea(ref, i, &x, &y, &w, &h);
    if (!Shown(d, offsets, count, y)) continue;
    // n moves on only for shown areas, so the quadruples lie without gaps from the start of the
    // buffer.
    buffer[4 * n] = x;
    buffer[4 * n + 1] = NvxDocumentLite_toView(d, offsets, count, y);
    buffer[4 * n + 2] = w;
    buffer[4 * n + 3] = h;
    ++n;
  }
  if (written) *written = n;
  return NVX_OK;
}

int NvxDocumentLite_findTextAreas(NvxDocumentLite* d, const uint32_t* offsets, int32_t count, int32_t x, int32_t y,
                                  int32_t width, int32_t height, _NvxVector* areas) {
  if (!areas) return NVX_INVALID_ARGUMENT;
  VarkDocument* document = VarkPage_getDocument(d->page);
  VarkAreaIndex* index = VarkPage_getAreaIndex(d->page);
  if (!document || !index) return NVX_OK;
  int32_t top = NvxDocumentLite_toPage(d, offsets, count, y);
  VarkSpatialCursor cursor = VARK_SPATIAL_CURSOR_START;
  int32_t position = 0;
  while (VarkAreaIndex_findTextAreas(index, x, top, width, height, &cursor, &position)) {
    int error = NVX_OK;
    // An area record starts with four 3-byte numbers: left, top, right and bottom at offsets 0, 3,
    // 6 and 9. Width and height are derived as differences, and only the top needs mapping to the
    // view.
    int32_t left = int32_t(VarkDocument_readUInt(document, position, 3, &error));
    int32_t areaTop = int32_t(VarkDocument_readUInt(document, position + 3, 3, &error));
    int32_t right = int32_t(VarkDocument_readUInt(document, position + 6, 3, &error));
    int32_t bottom = int32_t(VarkDocument_readUInt(document, position + 9, 3, &error));
    // error starts fresh for each record, so one that cannot be read is passed over without ending
    // the search.
    if (error != NVX_OK) continue;
    NvxTextArea area{left, NvxDocumentLite_toView(d, offsets, count, areaTop), right - left, bottom - areaTop};
    int status = NvxVector_append(areas, &area);
    // Areas appended before the failure stay in the vector.
    if (status != NVX_OK) return status;
  }
  return NVX_OK;
}

int NvxDocumentLite_findLinkAreasInit(NvxDocumentLite* d, const uint32_t* offsets, int32_t count, int32_t x, int32_t y,
                                      int32_t width, int32_t height) {
  NvxDocumentLite_resetLinkSearch(d);
  VarkAreaIndex* index = VarkPage_getAreaIndex(d->page);
  if (!index) return NVX_NO_SUCH_ITEM;
  int32_t top = NvxDocumentLite_toPage(d, offsets, count, y);
  // The first and the last row are mapped separately because folded blocks between them make the
  // page range taller than the view range. If view rows 100 to 149 map to page rows 100 to 349,
  // the search height is 349 - 100 + 1 = 250. The height given must be at least 1.
  int32_t bottom = NvxDocumentLite_toPage(d, offsets, count, y + height - 1);
  int status = VarkAreaIndex_findElements(index, x, top, width, bottom - top + 1, &d->linkSearch.query);
  // A failed start leaves the search inactive, so a following Next answers false instead of
  // reading an unset query.
  d->linkSearch.active = status == NVX_OK;
  return status;
}

bool NvxDocumentLite_findLinkAreasNext(NvxDocumentLite* d, const uint32_t* offsets, int32_t count, VarkNodeRef* ref,
                                       int32_t* areas) {
  VarkAreaIndex* index = VarkPage_getAreaIndex(d->page);
  if (!d->linkSearch.active || !index) return false;
  int32_t element = 0, rectangle = 0;
  while (VarkAreaIndex_nextElement(index, &d->linkSearch.query, &element, &rectangle)) {
    // The index may report one element through several rectangles. Only the id before is
    // remembered, so this drops repeats that follow each other directly.
    if (element == d->linkSearch.last) continue;
    VarkNodeRef found = RefOf(d, element);
    // The fold state matters only when the caller asks for the area count; with a null `areas`,
    // elements in folded blocks are handed out as well.
    if (areas) {
      int32_t shown = ShownAreas(d, offsets, count, found);
      if (shown == 0) {
        // Remembering the hidden element spares counting its areas again for its next rectangle.
        d->linkSearch.last = element;
        continue;
      }
      *areas = shown;
    }
    d->linkSearch.last = element;
    if (ref) *ref = found;
    return true;
  }
  return false;
}

// The record must be zeroed or filled by an earlier call before its first use here, since its
// three text pointers are freed as they stand.
void VarkContextMenuInfo_reset(VarkContextMenuInfo* info) {
  if (!info) return;
  NvxMemory_free(info->linkURL);
  NvxMemory_free(info->imageURL);
  NvxMemory_free(info->text);
  *info = VarkContextMenuInfo{};
}

int NvxDocumentLite_getContextMenuInfo(NvxDocumentLite* d, const uint32_t* offsets, int32_t count, int32_t x, int32_t y,
                                       VarkContextMenuInfo* info) {
  if (!info) return NVX_INVALID_ARGUMENT;
  VarkContextMenuInfo_reset(info);
  int status = NvxDocumentLite_findLinkAreasInit(d, offsets, count, x, y, 1, 1);
  // A page without an element index is no error: the answer is the cleared record.
  if (status != NVX_OK) return status == NVX_NO_SUCH_ITEM ? NVX_OK : status;
  VarkNodeRef ref{};
  while (status == NVX_OK && NvxDocumentLite_findLinkAreasNext(d, offsets, count, &ref, nullptr)) {
    uint8_t tag = VarkNodeRef_getTag(&ref);
    // The flag is set before the URL is read, so only the first image found counts. An image and a
    // link at the same point are both reported, with their flags combined.
    if (tag == 'i' && !(info->flags & NVX_CONTEXT_IMAGE)) {
      info->flags |= NVX_CONTEXT_IMAGE;
      char* url = ResolvedURL(d, ref, &status);
      if (status != NVX_OK) break;
      SetText(&info->imageURL, &info->imageURLLength, url);
      VarkText text{};
      // A missing link text leaves info->text null without failing the call; a failed copy sets
      // the status, which ends the loop.
      if (!info->text && VarkNodeRef_getLinkText(&ref, &text) == NVX_OK) {
        char* copy = NvxString_duplicateN(reinterpret_cast<const char*>(text.bytes), text.length);
        if (!copy) status = NVX_NO_MEMORY;
        SetText(&info->text, &info->textLength, copy);
      }
    } else if ((tag == 'L' || tag == 'N') && !(info->flags & NVX_CONTEXT_LINK)) {
      info->flags |= NVX_CONTEXT_LINK;
      char* url = nullptr;
      if (tag == 'L') {
        url = ResolvedURL(d, ref, &status);
      } else {
        int32_t ax, ay;
        VarkText name{};
        // An unreadable target leaves url null and the status unchanged, so the link flag can be
        // set while linkURL stays null.
        if (VarkNodeRef_getNamedTarget(&ref, &ax, &ay, &name) == NVX_OK && !(url = AnchorURL(d, name)))
          status = NVX_NO_MEMORY;
      }
      if (status != NVX_OK) break;
      SetText(&info->linkURL, &info->linkURLLength, url);
    } else if (tag == 'I' || tag == 'S') {
      uint8_t type = tag == 'I' ? InputType(d, ref) : 0;
      bool field = type == 'S' || type == 'U' || type == 'a' || type == 'p' || type == 'x';
      // Controls of other types, such as a checkbox 'c' or a radio 'r', are passed over, and the
      // search goes on to what else lies there.
      if (tag == 'I' && !field) continue;
      // A text field or a submit control answers alone.
      VarkContextMenuInfo_reset(info);
      info->flags = tag == 'S' ? NVX_CONTEXT_SUBMIT : NVX_CONTEXT_TEXT_FIELD;
      info->element = ref.offset;
      break;
    }
  }
  // The query is released on each way out of the loop, including the early breaks, so that no
  // half-finished search stays in the document.
  NvxDocumentLite_resetLinkSearch(d);
  // Callers get a complete record or an empty one, never texts gathered before a failure.
  if (status != NVX_OK) VarkContextMenuInfo_reset(info);
  return status;
}
