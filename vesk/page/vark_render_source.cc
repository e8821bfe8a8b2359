/*
 * Connects a painter to one page: the source holds function pointers through which the painter
 * reads document bytes, blocks, anchors, fonts, images, the selection, find highlights and form
 * values. VarkRenderSource_attach fills them under the global mutex and takes references to the
 * page, its published block map, its font set, the form state and the selection. The document
 * pointer is borrowed and is valid only while the page is held. Refresh reads again how far the
 * document has arrived without taking a new block map. Detaching, or an attach that fails, gives
 * the references back through DropLocked.
 */
#include "vesk/page/vark_render_source.h"

#include <algorithm>

#include "runtime/core/nvx_globals.h"
#include "runtime/core/nvx_memory.h"
#include "runtime/core/nvx_memory_events.h"
#include "runtime/core/nvx_object.h"
#include "runtime/core/nvx_status.h"
#include "runtime/core/nvx_thread.h"
#include "runtime/device/nvx_lru_cache.h"
#include "runtime/graphics/context/nvx_graphics_context.h"
#include "runtime/graphics/image/nvx_image_info.h"
#include "runtime/graphics/pixels/nvx_blit.h"
#include "runtime/graphics/pixels/nvx_image.h"
#include "vesk/page/nvx_text_selection.h"
#include "vesk/page/vark_find_in_page.h"
#include "vesk/page/vark_form_state.h"
#include "vesk/page/vark_page.h"
#include "vesk/vark/vark_document.h"
#include "vesk/vark/vark_node_cache.h"

namespace {

// Refused cached images are dropped and looked up again at most this often before the
// image is decoded afresh: with an eviction mark set a removed entry stays findable.
constexpr int kLookupAttempts = 4;

// Scaled copies of images stay within this many pixels (16 MiB at 32 bits a pixel): a
// document's sizes, or a deep zoom, must not make the painter allocate without bound.
constexpr int64_t kMaxScaledPixels = int64_t(2048) * 2048;

// Null when the runtime's globals do not exist: attaching then fails, while detaching goes on
// without the lock.
_ThreadMutex* GlobalMutex() {
  NvxGlobals* g = NvxGlobals_get();
  return g ? g->mutex : nullptr;
}

// Reads big-endian, so the bytes 01 02 give 258. With more than four bytes the first ones would be
// shifted out.
uint32_t ReadUnsigned(const uint8_t* p, int bytes) {
  uint32_t v = 0;
  for (int i = 0; i < bytes; i++) v = v << 8 | p[i];
  return v;
}

// ---- Document bytes ----

const uint8_t* GetBytes(VarkRenderSource* s, int32_t position) {
  return s->document ? VarkDocument_pointerAt(s->document, position) : nullptr;
}

bool HasDocument(VarkRenderSource* s) { return s->document != nullptr; }

const uint8_t* GetNodeBytes(VarkRenderSource* s, int32_t nodeOffset) {
  return s->document ? VarkDocument_nodePointer(s->document, nodeOffset) : nullptr;
}

// A text (u16 length, bytes) at a node offset, when all of it has arrived.
const uint8_t* TextAt(VarkDocument* d, int64_t nodeOffset, int32_t* length) {
  *length = 0;
  int64_t received = VarkDocument_getNodesReceived(d);
  // The offset can come from the document itself, so it is checked for being negative, and both
  // length bytes must have arrived before they are read.
  if (nodeOffset < 0 || nodeOffset + 2 > received) return nullptr;
  const uint8_t* p = VarkDocument_nodePointer(d, int32_t(nodeOffset));
  if (!p) return nullptr;
  int32_t n = int32_t(ReadUnsigned(p, 2));
  // A text is handed out whole or not at all. With 100 bytes received, a text at 95 may hold 3
  // bytes (95 + 2 + 3 = 100); with 4 it is refused and the length stays 0.
  if (nodeOffset + 2 + n > received) return nullptr;
  *length = n;
  return p + 2;
}

const uint8_t* GetData(VarkRenderSource* s, int32_t dataOffset, int32_t* length) {
  int32_t ignored = 0;
  int32_t* out = length ? length : &ignored;
  *out = 0;
  if (!s->document) return nullptr;
  // Data offsets count from the document's data base. The sum is made in 64 bits so that a large
  // offset cannot wrap round to a valid one.
  return TextAt(s->document, int64_t(dataOffset) + s->document->dataBaseOffset, out);
}

// ---- Blocks and anchors ----

bool GetBlock(VarkRenderSource* s, int32_t index, int32_t* start, int32_t* height, int32_t* anchorStart,
              int32_t* blockWord) {
  // On false the outputs are left untouched. Each output may be null when the caller does not need
  // it.
  if (!s->blocks || index < 0 || index >= VarkBlockList_getCount(s->blocks->list)) return false;
  const VarkBlockInfo& b = s->blocks->list->blocks[index];
  if (start) *start = b.start;
  if (height) *height = b.height;
  if (anchorStart) *anchorStart = VarkBlockList_getAnchorStart(s->blocks->list, index);
  // A block beyond the words array reads as 0, and SetBlockWord ignores writes there.
  if (blockWord) *blockWord = index < s->blockWordCount ? s->blockWords[index] : 0;
  return true;
}

void SetBlockWord(VarkRenderSource* s, int32_t index, int32_t value) {
  if (index >= 0 && index < s->blockWordCount) s->blockWords[index] = value;
}

bool GetAnchor(VarkRenderSource* s, int32_t wordIndex, uint32_t* words) {
  const VarkBlockMap* m = s->blocks;
  if (!m || !m->anchors || wordIndex < 0 || wordIndex + VARK_ANCHOR_WORDS > m->anchorWords) return false;
  // A first word of 0 means there is no anchor at this place, so nothing is copied. Refresh uses
  // the same test to see whether painting can begin.
  if (m->anchors[wordIndex] == 0) return false;
  std::copy(m->anchors + wordIndex, m->anchors + wordIndex + VARK_ANCHOR_WORDS, words);
  return true;
}

// ---- Fonts ----

void* GetFont(VarkRenderSource* s, int32_t number) { return s->page ? VarkPage_getFont(s->page, number) : nullptr; }

// Lent from the reference taken while attaching; the painter must not give it back, as DropLocked
// does that.
void* GetFontSet(VarkRenderSource* s) { return s->fontSet; }

// ---- Images ----

// The node's image data, decoded by the painter's context; a decode that runs out of
// memory is tried again after asking the runtime to give memory back. A picture that does
// not fit the page's budget of decoded bytes is not decoded, or not kept: null, so that it
// is drawn as its placeholder. Its header's size is checked before decoding (four bytes a
// pixel), what the decode made after.
NvxImage* Decode(NvxGraphicsContext* context, VarkRenderSource* s, int32_t position, int32_t flags) {
  if (!context || !context->decodeImage || !s->page) return nullptr;
  VarkNodeCache* cache = VarkPage_getNodeCache(s->page);
  if (!cache) return nullptr;
  // The node is looked up and read between the two use calls, and the node pointer is not touched
  // after the second. Only the data's address and length are carried on.
  VarkNodeCache_use(cache, true);
  VarkNode* node = nullptr;
  VarkText data{nullptr, 0};
  bool have = VarkNodeCache_get(cache, position, &node) == NVX_OK && VarkINode_getData(node, &data) == NVX_OK;
  VarkNodeCache_use(cache, false);
  if (!have || !data.bytes) return nullptr;
  int32_t width = 0, height = 0;
  bool sized = NvxImage_readHeaderSize(data.bytes, int32_t(data.length), &width, &height) && width > 0 && height > 0;
  // A header that cannot be read asks for 0 bytes here, which leaves the real check to the one
  // after decoding. A 4096 by 4096 picture asks for 67,108,864 bytes, more than the 50,331,648 of
  // the budget, and is refused before any decoding.
  if (!VarkPage_admitImage(s->page, position, sized ? uint64_t(width) * uint64_t(height) * 4 : 0)) return nullptr;
  // This counts repeats, not decodes: the picture is decoded at most twice, or three times with
  // the flag.
  int32_t retries = (flags & VARK_IMAGE_RETRY_TWICE) ? 2 : 1;
  for (int32_t attempt = 0;; attempt++) {
    int32_t status = NVX_OK;
    NvxImage* image = context->decodeImage(context, data.bytes, data.length, 0, &status);
    if (image) {
      // The real size replaces the estimate made from the header. A negative answer becomes 0,
      // because as an unsigned number it would be huge and get the picture refused.
      uint64_t used = image->usedBytes ? uint64_t(std::max(image->usedBytes(image), 0)) : 0;
      if (VarkPage_admitImage(s->page, position, used)) return image;
      NvxImage_release(image);
      return nullptr;
    }
    // Only a lack of memory is worth another try; data that cannot be decoded would fail again.
    if (status != NVX_NO_MEMORY || attempt == retries) {
      VarkPage_admitImage(s->page, position, 0);  // nothing decoded holds nothing
      return nullptr;
    }
    NvxMemoryEvents_notify(attempt);
  }
}

// A copy at another size, or null (also for a size past the pixel budget).
NvxImage* Scaled(NvxImage* image, int32_t width, int32_t height) {
  // The product is made in 64 bits, since 65536 by 65536 would overflow 32. The limit itself is
  // allowed: 4096 by 1024 is exactly 4,194,304 pixels and passes.
  if (!image->subImage || width <= 0 || height <= 0 || int64_t(width) * height > kMaxScaledPixels) return nullptr;
  return image->subImage(image, 0, 0, image->width, image->height, width, height, 0, 0, 0, 0, NVX_SCALE_BILINEAR, true);
}

// Puts an image into the cache and hands it out with a reference of its own.
NvxImage* Keep(NvxLruCache* cache, uint32_t key, bool anySize, NvxImage* image) {
  if (cache) {
    // The cache gets a reference of its own, taken before the put and given back if the put fails.
    // The caller's reference is not used up either way, so the image can be painted even when it
    // could not be cached.
    NvxImage_retain(image);
    if (NvxLruCache_put(cache, key, anySize ? 1 : 0, reinterpret_cast<NvxLruObject*>(image)) != NVX_OK) {
      NvxImage_release(image);
    }
  }
  return image;
}

// Looks in the cache first and decodes only when nothing usable is there. The result carries a
// reference for the caller. The last output is 1 only for an image found through the wanted size,
// and 0 for one just decoded.
NvxImage* GetImage(NvxGraphicsContext* context, VarkRenderSource* s, int32_t position, uint32_t key, int32_t boundWidth,
                   int32_t boundHeight, int32_t wantedWidth, int32_t wantedHeight, int32_t flags,
                   int32_t* viaWantedSize) {
  int32_t ignored = 0;
  int32_t* via = viaWantedSize ? viaWantedSize : &ignored;
  NvxLruCache* cache = s->imageCache;
  bool wanted = wantedWidth > 0 && wantedHeight > 0;
  for (int32_t attempt = 0; cache && attempt < kLookupAttempts; attempt++) {
    int32_t width = 0, height = 0;
    bool resized = false;
    if (wanted) {
      int32_t w1 = 0, h1 = 0, w2 = 0, h2 = 0;
      int nearest = NvxLruCache_findNearestSize(cache, key, wantedWidth, wantedHeight, &w1, &h1, &w2, &h2);
      // Nothing is cached under this key at any size, so looking again would not help.
      if (nearest == 0) break;
      if (nearest == NVX_LRU_NEAREST_EXACT) {
        width = wantedWidth;
        height = wantedHeight;
      } else {
        resized = true;
        // A larger image is preferred, so that scaling goes down where it can: for a wanted 100 by
        // 50, a cached 200 by 100 is taken before one of 80 by 40.
        bool larger = nearest & NVX_LRU_NEAREST_LARGER;
        width = larger ? w2 : w1;
        height = larger ? h2 : h1;
      }
    }
    NvxLruObject* found = nullptr;
    if (!NvxLruCache_get(cache, key, width, height, &found)) break;
    auto* image = reinterpret_cast<NvxImage*>(found);
    // The lookup gave a reference, which is returned before the entry is removed. Only this case
    // goes round the loop again; every other miss leaves it to decode.
    if (context && context->acceptsImage && !context->acceptsImage(context, image)) {
      NvxImage_release(image);
      NvxLruCache_remove(cache, key, width, height);
      continue;
    }
    *via = wanted ? 1 : 0;
    bool unbounded = boundWidth <= 0 || boundHeight <= 0 || !wanted;
    bool asWanted = image->width == wantedWidth && image->height == wantedHeight;
    bool fits = image->width <= boundWidth && image->height <= boundHeight;
    // With a wanted 100 by 50 and a bound of 120 by 60, a cached 80 by 40 fits and is returned as
    // it is, while 200 by 100 is scaled to 100 by 50. Without a wanted size the first condition
    // holds, so the scaling below always has a positive size.
    if ((!resized && unbounded) || asWanted || fits) return image;
    NvxImage* copy = Scaled(image, wantedWidth, wantedHeight);
    if (!copy) return image;  // drawn as it is: the painter scales what it draws
    NvxImage_release(image);
    return Keep(cache, key, false, copy);
  }

  *via = 0;
  // Reached after a miss, without a cache, or when the context refused the image on every attempt.
  NvxImage* image = Decode(context, s, position, flags);
  if (!image) return nullptr;
  bool bounded = boundWidth != -1 && boundHeight != -1;
  bool differs = boundWidth != image->width || boundHeight != image->height;
  // The box a document gives an image is enlarged into only as far as the page is wide.
  bool onPage = s->pageWidth <= 0 || boundWidth <= s->pageWidth;
  // Only enlarges, and only when neither side would shrink. On a page 320 wide, a 50 by 40 image
  // in a box of 100 by 80 is scaled up; in a box 400 wide, or one of 40 by 80, it keeps its size.
  // An unknown page width sets no limit.
  if (bounded && differs && onPage && boundWidth >= image->width && boundHeight >= image->height) {
    NvxImage* copy = Scaled(image, boundWidth, boundHeight);
    if (copy) {
      NvxImage_release(image);
      image = copy;
    }
  }
  // Stored as fitting any size when the caller named none, otherwise under its own size only.
  return Keep(cache, key, !wanted, image);
}

// Frees what came from NvxMemory, such as the box that FindBegin allocates for the painter.
void Release(void* pointer) { NvxMemory_free(pointer); }

// ---- Selection ----

bool SelectionQuery(VarkRenderSource* s, int32_t position, int32_t textLength, int32_t* start, int32_t* end,
                    int32_t* caret) {
  _NvxTextSelection* sel = s->selection;
  *start = *end = 0;
  *caret = -1;
  if (!sel || !sel->selectionMode) return false;
  // The caret sits at the selection's end, so only the node holding that end gets one; -1 means no
  // caret here.
  if (NvxTextSelection_isCaretShown(sel) && sel->end.node == position)
    *caret = std::min<int32_t>(sel->end.offset, textLength);
  if (NvxTextSelection_hasText(sel)) {
    bool first = NvxTextSelection_isFirstNode(sel, position);
    bool last = NvxTextSelection_isLastNode(sel, position);
    // A node of length 10 that is first with offset 4 gives 4 to 10, an inner node gives 0 to 10,
    // and a node that is both first and last with offsets 4 and 7 gives 4 to 7. The clamping to
    // the text length keeps stale offsets inside the text.
    if (first || last || NvxTextSelection_isInnerNode(sel, position)) {
      *start = first ? std::min(NvxTextSelection_getFirstOffset(sel), textLength) : 0;
      *end = last ? std::min(NvxTextSelection_getLastOffset(sel), textLength) : textLength;
      if (*start > *end) *start = *end;
    }
  }
  // A caret alone is enough for true, so callers must expect an empty range.
  return *start < *end || *caret >= 0;
}

// ---- Find highlights ----

VarkRenderNodeBox* FindBegin(VarkRenderSource* s, int32_t position) {
  if (!s->highlighter || !s->document) return nullptr;
  const uint8_t* p = VarkDocument_pointerAt(s->document, position);
  int64_t received = int64_t(VarkDocument_getLength(s->document));
  // The kind byte and fields of 2, 3, 2 and 3 bytes make 11, all of which must have arrived before
  // the box is read.
  if (!p || p[0] != 'T' || position + 11 > received) return nullptr;
  auto* box = static_cast<VarkRenderNodeBox*>(NvxMemory_alloc(sizeof(VarkRenderNodeBox)));
  if (!box) return nullptr;
  *box =
      VarkRenderNodeBox{ReadUnsigned(p + 1, 2), ReadUnsigned(p + 3, 3), ReadUnsigned(p + 6, 2), ReadUnsigned(p + 8, 3)};
  // Aims the highlighter at this node for the FindNext calls that follow. It comes after the
  // allocation, so a failed one does not move the highlighter.
  VarkFindHighlighter_reset(s->highlighter, position, true);
  return box;
}

// Yields one highlighted piece a call until it returns false, and relies on FindBegin having
// chosen the node.
bool FindNext(VarkRenderSource* s, VarkRenderSpan* span) {
  VarkFindSpan piece;
  if (!s->highlighter || !VarkFindHighlighter_next(s->highlighter, &piece)) return false;
  *span = VarkRenderSpan{uint16_t(piece.current ? 1 : 0), piece.start, piece.length, uint8_t(piece.last ? 1 : 0),
                         piece.rect};
  return true;
}

// Stand in while no highlighter exists, so the painter can call both find functions without
// testing them for null.
VarkRenderNodeBox* NoFindBegin(VarkRenderSource*, int32_t) { return nullptr; }
bool NoFindNext(VarkRenderSource*, VarkRenderSpan*) { return false; }

// ---- Forms ----

// The form key of a control: by its name when the state knows it, else its node offset.
int32_t FormKey(const VarkRenderSource* s, int32_t position, const char* name, int32_t nameLength) {
  int32_t key = name && nameLength > 0 ? VarkFormState_findName(s->formState, name, nameLength) : -1;
  return key >= 0 ? key : position;
}

const char* FormValue(VarkRenderSource* s, int32_t position, const char* name, int32_t nameLength, int32_t which,
                      int32_t* length) {
  if (length) *length = 0;
  if (!s->formState) return nullptr;
  // A value found stays the painter's until formNothing: the state stays locked until then,
  // so that the main thread cannot free the text while it is painted.
  VarkFormState_lock(s->formState);
  const char* value = VarkFormState_getValue(s->formState, FormKey(s, position, name, nameLength), which, length);
  // One lock is kept however many values are read: the first value found keeps it, and a later one
  // found before formNothing gives its own lock back below, still covered by the first. A missing
  // value keeps no lock.
  if (value && !s->formHeld) {
    s->formHeld = true;
    return value;
  }
  VarkFormState_unlock(s->formState);
  return value;
}

// Ends the hold begun by FormValue. It does nothing when no value is held, so it may be called at
// any time.
void FormNothing(VarkRenderSource* s) {
  if (!s->formHeld) return;
  s->formHeld = false;
  VarkFormState_unlock(s->formState);
}

bool FormToggle(VarkRenderSource* s, int32_t position, const char* name, int32_t nameLength) {
  return s->formState && VarkFormState_hasValue(s->formState, FormKey(s, position, name, nameLength));
}

// ---- Paint brackets ----

int32_t ContentStart(VarkRenderSource* s) {
  // Gives the position just behind the header node: with nodes starting at 40 and a header 60
  // long, 100. The result is 0 when there is no document or cache, or when the first node cannot
  // be read or is no header.
  VarkNodeCache* cache = s->page ? VarkPage_getNodeCache(s->page) : nullptr;
  if (!cache || !s->document) return 0;
  int32_t start = VarkDocument_getNodesStart(s->document);
  VarkNodeCache_use(cache, true);
  VarkNode* node = nullptr;
  int32_t after = 0;
  if (start > 0 && VarkNodeCache_get(cache, start, &node) == NVX_OK && node->kind == VARK_NODE_HEADER) {
    after = start + VarkNode_getLength(node);
  }
  VarkNodeCache_use(cache, false);
  return after;
}

// Takes a snapshot of how far the page has arrived. The document, page and blocks must already be
// set, as all three values derive from them.
void ReadProgress(VarkRenderSource* s) {
  s->nodesReceived = s->document ? VarkDocument_getNodesReceived(s->document) : 0;
  s->contentStart = ContentStart(s);
  s->anchorGap = s->blocks ? s->blocks->anchorGap : 0;
}

bool Refresh(VarkRenderSource* s) {
  const VarkBlockMap* m = s->blocks;
  if (!m || !m->anchors || m->anchorWords <= 0) return false;
  // While the page is still arriving, the first block's first anchor has to be filled in; a
  // complete page is painted without that test. Blocks are held only together with a page, so the
  // page is not tested for null.
  if (!VarkPage_isComplete(s->page)) {
    int32_t first = VarkBlockList_getAnchorStart(m->list, 0);
    if (first < 0 || first >= m->anchorWords || m->anchors[first] == 0) return false;
  }
  ReadProgress(s);
  return true;
}

// Refresh acquires nothing, so there is nothing to give back.
void Finish(VarkRenderSource*) {}

// The per-block words follow the block count: grown when it grows, cut when it falls
// below half of them.
bool SizeBlockWords(VarkRenderSource* s) {
  int32_t count = s->blocks ? VarkBlockList_getCount(s->blocks->list) : 0;
  // With 10 words, counts from 5 to 10 keep the array; 4 or 11 make a new one. A kept array also
  // keeps its old count.
  if (s->blockWords && count <= s->blockWordCount && count >= s->blockWordCount / 2) return true;
  // At least one word is allocated, so that an empty page does not look like a failed allocation.
  // Words of added blocks start at 0.
  auto* words = static_cast<int32_t*>(NvxMemory_calloc(size_t(std::max(count, 1)), sizeof(int32_t)));
  if (!words) return false;
  std::copy(s->blockWords, s->blockWords + std::min(count, s->blockWordCount), words);
  NvxMemory_free(s->blockWords);
  s->blockWords = words;
  s->blockWordCount = count;
  return true;
}

template <typename Slot>
Slot ViewSlot(void* view, int32_t slot) {
  // The view's class is a table of slots. The cast is unchecked, so the type given must match the
  // signature of the function in that slot.
  return reinterpret_cast<Slot>(NvxObject_class(view)[slot]);
}

// The component is lent by the view: whoever keeps it beyond the attach has to retain it. Null
// when the view has none of this type.
void* Component(void* view, int32_t type) {
  void* out = nullptr;
  auto get = ViewSlot<int (*)(void*, int32_t, void**)>(view, VARK_PAGE_VIEW_SLOT_GET_COMPONENT);
  return get(view, type, &out) == NVX_OK ? out : nullptr;
}

// Drops what the source holds of its page; called with the global mutex held.
void DropLocked(VarkRenderSource* s) {
  // A value still held has its lock on the form state, so it must be let go before the state is
  // released.
  FormNothing(s);
  VarkFormState_release(s->formState);
  s->formState = nullptr;
  s->formValue = nullptr;
  s->formNothing = nullptr;
  s->formToggle = nullptr;
  VarkFindHighlighter_release(s->highlighter);
  s->highlighter = nullptr;
  s->findHighlightBegin = NoFindBegin;
  s->findHighlightNext = NoFindNext;
  NvxTextSelection_release(s->selection);
  s->selection = nullptr;
  s->selectionQuery = nullptr;
  VarkBlockMap_release(s->blocks);
  s->blocks = nullptr;
  // The font set goes back through the page, so this has to happen before the page itself is
  // released.
  if (s->page) VarkPage_releaseFontSet(s->page, s->fontSet);
  s->fontSet = nullptr;
  VarkPage_release(s->page);
  s->page = nullptr;
  s->document = nullptr;
}

}  // namespace

int VarkRenderSource_create(VarkRenderSource** out) {
  if (!out) return NVX_INVALID_ARGUMENT;
  *out = static_cast<VarkRenderSource*>(NvxMemory_calloc(1, sizeof(VarkRenderSource)));
  // Zeroed memory means nothing is held yet, so a source that was never attached can be detached
  // or destroyed.
  return *out ? NVX_OK : NVX_NO_MEMORY;
}

void VarkRenderSource_destroy(VarkRenderSource* source) {
  if (!source) return;
  VarkRenderSource_detach(source);
  // The block words survive detaching, so a later attach can reuse the array; they end only with
  // the source.
  NvxMemory_free(source->blockWords);
  NvxMemory_free(source);
}

int VarkRenderSource_attach(VarkRenderSource* source, void* pageView) {
  if (!source || !pageView) return NVX_INVALID_ARGUMENT;
  _ThreadMutex* mutex = GlobalMutex();
  // Without the lock nothing has been changed yet, and an earlier attachment stays in place.
  if (!mutex || !NvxMutex_lock(mutex)) return NVX_FAILED;
  VarkRenderSource* s = source;
  auto* page = ViewSlot<VarkPage* (*)(void*)>(pageView, VARK_PAGE_VIEW_SLOT_GET_PAGE)(pageView);
  // The view may return the page this source already holds. Retaining it before dropping the old
  // state keeps it from being freed in between.
  if (page) VarkPage_retain(page);
  DropLocked(s);
  s->page = page;
  if (page) {
    s->blocks = VarkPage_getBlockMap(page);
    s->fontSet = VarkPage_getFontSet(page);
    s->document = VarkPage_getDocument(page);
  }
  s->version = s->document ? VarkDocument_getVersion(s->document) : 0;
  s->pageWidth = VarkPage_getDocumentWidth(page);
  // Has to follow the lines that set the document and the blocks, which it reads.
  ReadProgress(s);
  s->getBytes = GetBytes;
  s->hasDocument = HasDocument;
  s->getData = GetData;
  s->getNodeBytes = GetNodeBytes;
  s->getBlock = GetBlock;
  s->setBlockWord = SetBlockWord;
  s->getAnchor = GetAnchor;
  s->getFont = GetFont;
  s->getFontSet = GetFontSet;
  s->refresh = Refresh;
  s->finish = Finish;
  s->getImage = GetImage;
  s->release = Release;
  s->findHighlighting = 0;
  s->maskCharacter = VARK_MASK_CHARACTER;
  s->textQuery = nullptr;
  s->textDraw = nullptr;

  // A failure here does not return at once: the status is carried to the end, where everything is
  // dropped and the mutex is unlocked on a single path.
  int status = SizeBlockWords(s) ? NVX_OK : NVX_NO_MEMORY;
  // Borrowed without a reference, unlike the form state and the selection below.
  s->imageCache = static_cast<NvxLruCache*>(Component(pageView, VARK_COMPONENT_IMAGE_CACHE));
  if (auto* form = static_cast<VarkFormState*>(Component(pageView, VARK_COMPONENT_FORM_STATE))) {
    VarkFormState_retain(form);
    s->formState = form;
    s->formValue = FormValue;
    s->formNothing = FormNothing;
    s->formToggle = FormToggle;
  }
  if (auto* selection = static_cast<_NvxTextSelection*>(Component(pageView, VARK_COMPONENT_TEXT_SELECTION))) {
    NvxTextSelection_retain(selection);
    s->selection = selection;
    s->selectionQuery = SelectionQuery;
  }
  if (auto* find = static_cast<VarkFindInPage*>(Component(pageView, VARK_COMPONENT_FIND_INDEX))) {
    // Skipped after an earlier failure, since the highlighter would be dropped again straight
    // away.
    if (status == NVX_OK) status = VarkFindHighlighter_create(&s->highlighter, find);
    // Without a highlighter the empty find functions set by DropLocked stay in place.
    if (s->highlighter) {
      s->findHighlightBegin = FindBegin;
      s->findHighlightNext = FindNext;
      s->findHighlighting = 1;
    }
  }
  // A failed attach leaves the source without a page. The byte and block functions stay set and
  // answer null or false in that state.
  if (status != NVX_OK) DropLocked(s);
  NvxMutex_unlock(mutex);
  return status;
}

void VarkRenderSource_detach(VarkRenderSource* source) {
  if (!source) return;
  _ThreadMutex* mutex = GlobalMutex();
  // The references are given back even when the mutex cannot be taken, since they would otherwise
  // be lost; only a lock really obtained is released.
  bool locked = mutex && NvxMutex_lock(mutex);
  DropLocked(source);
  if (locked) NvxMutex_unlock(mutex);
}

// Borrowed from the source and null while nothing is attached; retain it to keep it beyond the
// next attach or detach.
VarkPage* VarkRenderSource_getPage(const VarkRenderSource* source) { return source ? source->page : nullptr; }
