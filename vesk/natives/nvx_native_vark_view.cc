// Cases of the browser natives that work on what the page shows: find in page, the text
// selection and caret, the visible area and render requests, fold data and content
// blocks. A disposed engine has let its page, view, find index and selection go: it
// answers as a page with nothing on it.
//
// An array or object of the program that a native writes into is checked before anything
// changes: null raises 28, too short for what is written raises 23.
#include <algorithm>
#include <vector>

#include "runtime/core/nvx_globals.h"
#include "runtime/core/nvx_memory.h"
#include "runtime/core/nvx_status.h"
#include "runtime/device/nvx_clipboard.h"
#include "runtime/host/nvx_vm_instance.h"
#include "runtime/natives/nvx_instance.h"
#include "runtime/natives/nvx_native_support.h"
#include "runtime/natives/nvx_object_wrapper.h"
#include "vesk/natives/nvx_native_vark.h"
#include "vesk/natives/nvx_page_native_cases.h"
#include "vesk/tiles/nvx_tiles_container.h"
#include "vesk/view/vark_page_view.h"

namespace {

bool Live(const NvxDocumentLite* document) { return NvxNativeVark_isLive(document); }

void ToInts(const VarkRect& r, int32_t out[4]) {
  out[0] = r.x;
  out[1] = r.y;
  out[2] = r.width;
  out[3] = r.height;
}

// Rectangles the program gives as four ints each.
std::vector<VarkRect> ToRects(const int32_t* ints, int32_t count) {
  std::vector<VarkRect> rects;
  for (int32_t i = 0; ints && i < count; i++)
    rects.push_back({ints[4 * i], ints[4 * i + 1], ints[4 * i + 2], ints[4 * i + 3]});
  return rects;
}

// Steps forwards to the next match: true when one was found after the current one.
bool FindText(NvxDocumentLite* document, const char* text) {
  return Live(document) && NvxDocumentLite_findText(document, text, 1) == 1;
}

void FindTextReset(NvxDocumentLite* document) {
  if (Live(document)) NvxDocumentLite_findTextReset(document);
}

char* SelectionText(NvxDocumentLite* document, int32_t* length) {
  *length = 0;
  return Live(document) ? NvxDocumentLite_selectionGetText(document, length) : nullptr;
}

// The node path at refs[index]: the fold state the native's coordinates are in. It points
// into the VM's heap: valid until the VM allocates.
NvxNodePathView PathOf(NvxNativeCall* call, int32_t index) {
  NvxNodePathView view{};
  NvxNative_getNodePath(call->vm, call->refs[index], &view);
  return view;
}

// Whether refs[index] is an int[] of at least count elements; otherwise the call is
// finished with 28 (null, or not an int[]) or 23 (too short).
bool CheckIntArray(NvxNativeCall* call, int32_t index, int32_t count) {
  if (dovra_exception_t* e = NvxNative_checkIntArray(call->vm, call->refs[index], 0)) {
    dovra_native_throw(call->vm, e);
    return false;
  }
  if (dovra_int_array_length(call->vm, call->refs[index]) < count) {
    NvxNative_throw(call, NVX_VM_INDEX_OUT_OF_RANGE, nullptr);
    return false;
  }
  return true;
}

// An out array that may be null.
bool CheckOptionalIntArray(NvxNativeCall* call, int32_t index) {
  return !call->refs[index] || CheckIntArray(call, index, 0);
}

void WriteInts(NvxNativeCall* call, int32_t index, const int32_t* values, int32_t count) {
  int32_t* data = dovra_int_array_data(call->vm, call->refs[index], 0);
  std::copy(values, values + count, data);
}

// The rectangles of an int[] argument (four ints each), at most `count` of them and never
// more than the array holds; none for null.
const int32_t* RectsOf(NvxNativeCall* call, int32_t index, int32_t* count) {
  dovra_ref_t array = call->refs[index];
  int32_t fits = array ? dovra_int_array_length(call->vm, array) / 4 : 0;
  *count = std::clamp(*count, 0, fits);
  return *count > 0 ? dovra_int_array_data(call->vm, array, 0) : nullptr;
}

// A new int[] of `count` elements holding the values, finished as the call's result.
void ReturnInts(NvxNativeCall* call, const int32_t* values, int32_t count) {
  dovra_ref_t* root = dovra_temp_root(call->vm);
  if (!root) return NvxNative_throw(call, NVX_VM_OUT_OF_MEMORY, nullptr);
  int32_t* data = nullptr;
  if (dovra_exception_t* e = dovra_new_int_array(call->vm, count, root, &data))
    return (void)dovra_native_throw(call->vm, e);
  if (count > 0) std::copy(values, values + count, data);
  dovra_native_return_ref(call->vm, *root);
}

}  // namespace

// ---- Find in page ----

// -71: steps to the next match, starting over from the top once when the step runs past
// the end: 1 found, 2 found after starting over, 0 none. The match's rectangle goes into
// fields 0 to 3 of the rect object.
void NvxNativeVARKBrowser_findText(NvxNativeCall* call) {
  enum { kPath, kText, kRect, kReceiver };
  _NvxDocumentLite* document = NvxNativeVark_document(call, kReceiver);
  if (!call->refs[kText] || !document) return dovra_native_return_int(call->vm, 0);
  if (dovra_exception_t* e = NvxNative_checkFields(call->vm, call->refs[kRect], 4))
    return (void)dovra_native_throw(call->vm, e);
  int status = NVX_OK;
  char* text = NvxNativeVark_copyText(call->vm, call->refs[kText], false, &status);
  if (!text) return NvxNative_throw(call, NvxVM_exceptionFromError(status), nullptr);
  int32_t found = 0;
  if (FindText(document, text)) {
    found = 1;
  } else {
    // Nothing after the current match: clear the matches and search from the top.
    FindTextReset(document);
    if (FindText(document, text)) found = 2;
  }
  NvxMemory_free(text);
  if (found) {
    int32_t rect[4] = {};
    NvxNodePathView path = PathOf(call, kPath);
    VarkRect match{};
    if (Live(document)) {
      NvxNativeVarkFolds folds(document, &path);
      NvxDocumentLite_getFindMatchRect(document, folds.words(), folds.count(), &match);
    }
    ToInts(match, rect);
    for (int32_t i = 0; i < 4; i++) dovra_set_field(call->vm, call->refs[kRect], i, rect[i]);
  }
  dovra_native_return_int(call->vm, found);
}

// -70
void NvxNativeVARKBrowser_findTextReset(NvxNativeCall* call) {
  if (_NvxDocumentLite* document = NvxNativeVark_document(call, 0)) FindTextReset(document);
  dovra_native_return_void(call->vm);
}

// ---- Selection and caret ----

// -73: selection mode on or off; turning it on places the start at the point.
void NvxNativeVARKBrowser_selectionEnable(NvxNativeCall* call) {
  enum { kOn, kX, kY };
  if (_NvxDocumentLite* document = NvxNativeVark_document(call, 1)) {
    bool on = call->ints[kOn] != 0;
    if (Live(document)) NvxDocumentLite_selectionEnable(document, on);
    NvxNodePathView path = PathOf(call, 0);
    if (on && Live(document)) {
      NvxNativeVarkFolds folds(document, &path);
      NvxDocumentLite_selectionSetStart(document, folds.words(), folds.count(), call->ints[kX], call->ints[kY]);
    }
  }
  dovra_native_return_void(call->vm);
}

namespace {

using PlacePoint = int (*)(NvxDocumentLite*, const uint32_t*, int32_t, int32_t, int32_t);
using ReadPoint = int (*)(const NvxDocumentLite*, const uint32_t*, int32_t, int32_t*, int32_t*, int32_t*);

// Selects the word at a view point, or places the start or end anchor there.
void SetPoint(NvxNativeCall* call, PlacePoint place) {
  NvxNodePathView path = PathOf(call, 0);
  _NvxDocumentLite* document = NvxNativeVark_document(call, 1);
  if (Live(document)) {
    NvxNativeVarkFolds folds(document, &path);
    place(document, folds.words(), folds.count(), call->ints[0], call->ints[1]);
  }
  dovra_native_return_void(call->vm);
}

// x and y of an anchor into out[0] and out[1]; (0, 0) when it is not set.
void GetPoint(NvxNativeCall* call, ReadPoint read) {
  enum { kPath, kOut, kReceiver };
  if (!CheckIntArray(call, kOut, 2)) return;
  if (_NvxDocumentLite* document = NvxNativeVark_document(call, kReceiver)) {
    int32_t point[2] = {};
    NvxNodePathView path = PathOf(call, kPath);
    if (Live(document)) {
      NvxNativeVarkFolds folds(document, &path);
      int32_t height = 0;
      if (read(document, folds.words(), folds.count(), &point[0], &point[1], &height) != NVX_OK)
        point[0] = point[1] = 0;
    }
    WriteInts(call, kOut, point, 2);
  }
  dovra_native_return_void(call->vm);
}

}  // namespace

// -74, -77, -78
void NvxNativeVARKBrowser_selectionSelectWord(NvxNativeCall* call) {
  SetPoint(call, NvxDocumentLite_selectionSelectWord);
}
void NvxNativeVARKBrowser_selectionSetStart(NvxNativeCall* call) { SetPoint(call, NvxDocumentLite_selectionSetStart); }
void NvxNativeVARKBrowser_selectionSetEnd(NvxNativeCall* call) { SetPoint(call, NvxDocumentLite_selectionSetEnd); }

// -75, -76
void NvxNativeVARKBrowser_selectionGetStart(NvxNativeCall* call) { GetPoint(call, NvxDocumentLite_selectionGetStart); }
void NvxNativeVARKBrowser_selectionGetEnd(NvxNativeCall* call) { GetPoint(call, NvxDocumentLite_selectionGetEnd); }

// -79
void NvxNativeVARKBrowser_selectionClear(NvxNativeCall* call) {
  _NvxDocumentLite* document = NvxNativeVark_document(call, 0);
  if (Live(document)) NvxDocumentLite_selectionClear(document);
  dovra_native_return_void(call->vm);
}

// -82
void NvxNativeVARKBrowser_selectionHasText(NvxNativeCall* call) {
  _NvxDocumentLite* document = NvxNativeVark_document(call, 0);
  dovra_native_return_int(call->vm, Live(document) && NvxDocumentLite_selectionHasText(document) ? 1 : 0);
}

// -81: the selected text; the empty String when nothing is selected.
void NvxNativeVARKBrowser_selectionGetText(NvxNativeCall* call) {
  _NvxDocumentLite* document = NvxNativeVark_document(call, 0);
  int32_t length = 0;
  char* text = document ? SelectionText(document, &length) : nullptr;
  NvxNative_returnString(call->instance, text ? text : "", text ? length : 0);
  NvxMemory_free(text);
}

// -80: the selected text onto the instance's clipboard.
void NvxNativeVARKBrowser_selectionCopy(NvxNativeCall* call) {
  _NvxDocumentLite* document = NvxNativeVark_document(call, 0);
  _NvxClipboard* clipboard = call->instance->clipboard;
  if (document && clipboard) {
    int32_t length = 0;
    if (char* text = SelectionText(document, &length)) {
      NvxClipboard_setText(clipboard, text, length);
      NvxMemory_free(text);
    }
  }
  dovra_native_return_void(call->vm);
}

// -83: the program's directions 5 and 6 are the engine's 2 and 1; anything unknown moves
// as 2.
void NvxNativeVARKBrowser_caretMove(NvxNativeCall* call) {
  enum { kDirection, kExtend };
  int32_t direction = call->ints[kDirection];
  int32_t kind = direction >= 1 && direction <= 4 ? direction : direction == 6 ? 1 : 2;
  _NvxDocumentLite* document = NvxNativeVark_document(call, 0);
  if (Live(document)) NvxDocumentLite_caretMove(document, kind, call->ints[kExtend] != 0);
  dovra_native_return_void(call->vm);
}

// -84
void NvxNativeVARKBrowser_caretShow(NvxNativeCall* call) {
  _NvxDocumentLite* document = NvxNativeVark_requireDocument(call, 0);
  if (!document) return;
  if (Live(document)) NvxDocumentLite_caretShow(document, call->ints[0] != 0);
  dovra_native_return_void(call->vm);
}

// -46: a new int[4] with the caret's rectangle.
void NvxNativeVARKBrowser_caretGetPositionRect(NvxNativeCall* call) {
  _NvxDocumentLite* document = NvxNativeVark_requireDocument(call, 0);
  if (!document) return;
  int32_t rect[4] = {};
  VarkRect caret{};
  if (!Live(document) || NvxDocumentLite_caretGetPositionRect(document, &caret) != NVX_OK) caret = VarkRect{};
  ToInts(caret, rect);
  ReturnInts(call, rect, 4);
}

// ---- Visible area and rendering ----

namespace {

// setVisibleArea's arguments: the ints, then the references before the receiver.
enum VisibleInt { kCount, kZoomWidth, kFirst, kVisibleFirst, kTracking, kZooming, kTargetCount, kTargetZoomWidth };
enum VisibleRef { kShown, kFolds, kTargets };

void SetVisibleArea(NvxNativeCall* call, _NvxDocumentLite* document) {
  const int32_t* ints = call->ints;
  VarkPageView* view = Live(document) ? NvxDocumentLite_getPageView(document) : nullptr;
  if (!view) return;
  // The motion of the view: its three motion bytes and the rectangles of a running zoom or
  // scroll with the zoom width they lead to.
  int32_t targets = ints[kTargetCount];
  const int32_t* targetInts = RectsOf(call, kTargets, &targets);  // cuts the count to the array
  std::vector<VarkRect> targetRects = ToRects(targetInts, targets);
  VarkMotion motion{uint8_t(ints[kVisibleFirst]), ints[kFirst] != 0 || ints[kTracking] != 0,
                    uint8_t(ints[kZooming]),      targetRects.data(),
                    int32_t(targetRects.size()),  ints[kTargetZoomWidth]};
  VarkPageView_setMotion(view, &motion);
  // The rectangles the user is shown, at the zoom width over the fold state, become the
  // page's visible areas.
  int32_t shown = ints[kCount];
  const int32_t* shownInts = RectsOf(call, kShown, &shown);
  std::vector<VarkRect> shownRects = ToRects(shownInts, shown);
  NvxNodePathView path = PathOf(call, kFolds);
  NvxNativeVarkFolds folds(document, &path);
  VarkPageView_setTargetRects(view, folds.words(), shownRects.data(), int32_t(shownRects.size()), ints[kZoomWidth]);
}

// The visible areas, four ints each, in the out array at refs[out] resized to fit, or in a
// new array when out is null; null when the engine has none.
void ReturnVisibleAreas(NvxNativeCall* call, _NvxDocumentLite* document, int32_t out) {
  static_assert(sizeof(VarkRect) == 4 * sizeof(int32_t), "areas are handed out as four ints each");
  int32_t count = 0;
  const VarkRect* visible = Live(document) ? NvxDocumentLite_getVisibleAreas(document, &count) : nullptr;
  const int32_t* areas = visible && count > 0 ? &visible->x : nullptr;
  if (!areas) return dovra_native_return_ref(call->vm, 0);
  dovra_ref_t* root = dovra_temp_root(call->vm);
  if (!root) return NvxNative_throw(call, NVX_VM_OUT_OF_MEMORY, nullptr);
  *root = call->refs[out];
  int32_t* data = nullptr;
  dovra_exception_t* e = *root ? dovra_resize_int_array(call->vm, 4 * count, root, &data)
                               : dovra_new_int_array(call->vm, 4 * count, root, &data);
  if (e) return (void)dovra_native_throw(call->vm, e);
  // The engine's list is not the VM's: making the array moved nothing in it.
  std::copy(areas, areas + 4 * count, data);
  dovra_native_return_ref(call->vm, *root);
}

}  // namespace

// -19
void NvxNativeVARKBrowser_setVisibleArea(NvxNativeCall* call) {
  _NvxDocumentLite* document = NvxNativeVark_requireDocument(call, 3);
  if (!document) return;
  SetVisibleArea(call, document);
  dovra_native_return_void(call->vm);
}

// -21: -19, then the visible areas into the out array.
void NvxNativeVARKBrowser_updateVisibleArea(NvxNativeCall* call) {
  enum { kOut = 3, kReceiver = 4 };
  _NvxDocumentLite* document = NvxNativeVark_requireDocument(call, kReceiver);
  if (!document || !CheckOptionalIntArray(call, kOut)) return;
  SetVisibleArea(call, document);
  ReturnVisibleAreas(call, document, kOut);
}

// -20
void NvxNativeVARKBrowser_getDocumentVisibleAreas(NvxNativeCall* call) {
  _NvxDocumentLite* document = NvxNativeVark_requireDocument(call, 1);
  if (!document || !CheckOptionalIntArray(call, 0)) return;
  ReturnVisibleAreas(call, document, 0);
}

// -24: the pending invalidated rectangle into out, x and y as unsigned 16-bit values.
void NvxNativeVARKBrowser_getInvalidatedArea(NvxNativeCall* call) {
  enum { kPath, kOut, kReceiver };
  _NvxDocumentLite* document = NvxNativeVark_requireDocument(call, kReceiver);
  if (!document || !CheckIntArray(call, kOut, 4)) return;
  int32_t rect[4] = {};
  NvxNodePathView path = PathOf(call, kPath);
  bool pending = false;
  if (Live(document)) {
    NvxNativeVarkFolds folds(document, &path);
    pending = NvxDocumentLite_getInvalidatedArea(document, folds.words(), folds.count(), &rect[0], &rect[1], &rect[2],
                                                 &rect[3]) != 0;
  }
  if (!pending) return dovra_native_return_int(call->vm, 0);
  rect[0] &= 0xFFFF;
  rect[1] &= 0xFFFF;
  WriteInts(call, kOut, rect, 4);
  dovra_native_return_int(call->vm, 1);
}

// -100: renders an area of the page now; without a page, drops the renderer's one-off job.
void NvxNativeVARKBrowser_forceRender(NvxNativeCall* call) {
  enum { kDocument, kPath };
  NvxNodePathView path = PathOf(call, kPath);
  if (_NvxDocumentLite* document = NvxNativeVark_document(call, kDocument)) {
    if (Live(document)) {
      const int32_t* v = call->ints;
      NvxNativeVarkFolds folds(document, &path);
      VarkPageView_renderArea(NvxDocumentLite_getPageView(document), folds.words(), v[0], v[1], v[2], v[3], v[4]);
    }
  } else if (_NvxTilesContainer* tiles = NvxGlobals_get()->tiles) {
    NvxTilesContainer_setActiveLayer(tiles, nullptr, nullptr, 0, 0, 0, 0, nullptr);
  }
  dovra_native_return_void(call->vm);
}

// -101
void NvxNativeVARKBrowser_setRenderViewportOnly(NvxNativeCall* call) {
  if (_NvxTilesContainer* tiles = NvxGlobals_get()->tiles)
    NvxTilesContainer_setRenderViewportOnly(tiles, call->ints[0] != 0);
  dovra_native_return_void(call->vm);
}

// ---- Fold data and content blocks ----

namespace {

// The fold data array at refs[0]: elements 0 and 1 are the program's header, the blocks
// follow. Null with the call finished when there is no document (28), no array (28) or
// no room for the header (23).
int32_t* FoldData(NvxNativeCall* call, _NvxDocumentLite** document, int32_t* blocks) {
  *document = NvxNativeVark_requireDocument(call, 1);
  if (!*document || !CheckIntArray(call, 0, 2)) return nullptr;
  *blocks = dovra_int_array_length(call->vm, call->refs[0]) - 2;
  return dovra_int_array_data(call->vm, call->refs[0], 0);
}

}  // namespace

// -93: the view offsets of the fold data's blocks and its header.
void NvxNativeVARKBrowser_calculateFoldData(NvxNativeCall* call) {
  _NvxDocumentLite* document = nullptr;
  int32_t blocks = 0;
  int32_t* words = FoldData(call, &document, &blocks);
  if (!words) return;
  if (Live(document)) NvxDocumentLite_calculateFoldData(document, reinterpret_cast<uint32_t*>(words), blocks);
  dovra_native_return_void(call->vm);
}

// -94: the fold data becomes the page view's fold state.
void NvxNativeVARKBrowser_setCacheFoldData(NvxNativeCall* call) {
  _NvxDocumentLite* document = nullptr;
  int32_t blocks = 0;
  int32_t* words = FoldData(call, &document, &blocks);
  if (!words) return;
  // A disposed engine has no view left to keep it.
  int status = NVX_OK;
  if (Live(document)) {
    VarkPageView* view = NvxDocumentLite_getPageView(document);
    status =
        view ? VarkPageView_setFoldOffsets(view, reinterpret_cast<const uint32_t*>(words) + VARK_BLOCK_OFFSETS_HEADER,
                                           blocks, call->ints[0] != 0)
             : int(NVX_INVALID_ARGUMENT);
  }
  if (status != NVX_OK) return NvxNative_throw(call, NvxVM_exceptionFromError(status), nullptr);
  dovra_native_return_void(call->vm);
}

namespace {

constexpr int32_t kBlockInts = 5;

int32_t BlockCount(const NvxDocumentLite* document) {
  return Live(document) ? NvxDocumentLite_getContentBlockCount(document) : 0;
}

// Block index as five ints: top, height, anchor end, flags, the renderer's word. 0, or
// nonzero for an index past the blocks.
int GetBlock(const NvxDocumentLite* document, int32_t index, int32_t block[kBlockInts]) {
  VarkBlockInfo info{};
  int status = Live(document) ? NvxDocumentLite_getContentBlock(document, index, &info) : int(NVX_INVALID_ARGUMENT);
  if (status != NVX_OK) return status;
  block[0] = info.start;
  block[1] = info.height;
  block[2] = info.anchorEnd;
  block[3] = info.flags;
  block[4] = info.rendererWord;
  return NVX_OK;
}

}  // namespace

// -91: all content blocks, five ints each, in a new array; null for a page without blocks
// (the program never gets an empty array).
void NvxNativeVARKBrowser_getContentBlocks(NvxNativeCall* call) {
  _NvxDocumentLite* document = NvxNativeVark_requireDocument(call, 0);
  if (!document) return;
  int32_t count = BlockCount(document);
  if (count <= 0) return dovra_native_return_ref(call->vm, 0);
  std::vector<int32_t> blocks(size_t(kBlockInts) * size_t(count));
  for (int32_t i = 0; i < count; i++)
    if (GetBlock(document, i, &blocks[size_t(kBlockInts * i)]) != NVX_OK) break;
  ReturnInts(call, blocks.data(), int32_t(blocks.size()));
}

// -92: block i into out from element 0.
void NvxNativeVARKBrowser_getContentBlock(NvxNativeCall* call) {
  enum { kOut, kReceiver };
  _NvxDocumentLite* document = NvxNativeVark_requireDocument(call, kReceiver);
  if (!document) return;
  int32_t index = call->ints[0];
  if (index < 0 || index >= BlockCount(document)) return NvxNative_throw(call, NVX_VM_INDEX_OUT_OF_RANGE, nullptr);
  if (!CheckIntArray(call, kOut, kBlockInts)) return;
  int32_t block[kBlockInts] = {};
  if (GetBlock(document, index, block) != NVX_OK) return NvxNative_throw(call, NVX_VM_INDEX_OUT_OF_RANGE, nullptr);
  WriteInts(call, kOut, block, kBlockInts);
  dovra_native_return_void(call->vm);
}
