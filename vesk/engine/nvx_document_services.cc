// The engine's answers to the native interface (runtime/natives/nvx_document_events.h).
#include <algorithm>
#include <cstring>
#include <vector>

#include "runtime/core/nvx_globals.h"
#include "runtime/core/nvx_memory.h"
#include "runtime/core/nvx_status.h"
#include "runtime/device/nvx_device.h"
#include "runtime/host/nvx_vm_instance.h"
#include "runtime/natives/nvx_document_events.h"
#include "vesk/connection/quor_connection.h"
#include "vesk/engine/nvx_document_elements.h"
#include "vesk/engine/nvx_document_forms.h"
#include "vesk/engine/nvx_document_lite.h"
#include "vesk/page/vark_page.h"
#include "vesk/tiles/nvx_tiles_container.h"
#include "vesk/vark/vark_document.h"
#include "vesk/view/vark_page_view.h"

namespace {

// The cast is unchecked, so the stored pointer must be one that SetWrapper put there as an
// NvxObjectWrapper.
NvxObjectWrapper* GetWrapper(_NvxDocumentLite* document) {
  return static_cast<NvxObjectWrapper*>(NvxDocumentLite_getWrapper(document));
}

VarkPage* GetPage(_NvxDocumentLite* document) { return NvxDocumentLite_getPage(document); }

bool HasThumbnail(_NvxDocumentLite* document) { return NvxDocumentLite_hasThumbnail(document); }

void GetMagicPosition(VarkPage* page, int32_t* x, int32_t* y) {
  *x = *y = 0;
  // Both coordinates are zeroed before the call, so a page that writes no position still gives 0,0
  // instead of what the caller's variables held.
  VarkPage_getMagicPosition(page, x, y);
}

// The texts are handed over as pointers, not copied, so a filled record has to go back through
// FreePageInfo. The last parameter is ignored: the engine is asked with the same 0xFF mask
// whatever the caller passes.
int GetPageInfo(VarkPage* page, NvxPageInfo* info, int32_t) {
  // Cleared before the read, so after a failure the record holds null texts and zero numbers and
  // passing it to FreePageInfo gives the engine nothing but nulls.
  std::memset(info, 0, sizeof(*info));
  VarkPageInfo read{};
  int status = VarkPage_getInfo(page, &read, 0xFF);
  if (status != NVX_OK) return status;
  info->flags = read.flags;
  info->width = read.width;
  info->height = read.height;
  info->title = read.title;
  info->urlBase = read.urlBase;
  info->fullUrl = read.pageURL;
  info->secondText = read.secondText;
  info->secondTextLength = read.secondTextLength;
  info->stamp = read.stamp;
  info->maxAge = read.maxAge;
  return NVX_OK;
}

// The engine's free function takes its own record type, so one is rebuilt around the three texts
// that GetPageInfo handed over. The other fields stay zero from the initializer, so the free
// function sees no other pointer.
void FreePageInfo(NvxPageInfo* info) {
  VarkPageInfo read{};
  read.title = info->title;
  read.urlBase = info->urlBase;
  read.pageURL = info->fullUrl;
  VarkPageInfo_free(&read);
  // Nulled because the caller keeps the record: a second call then hands over nulls and not
  // pointers that were already released.
  info->title = info->urlBase = info->fullUrl = nullptr;
}

int SaveDocument(_NvxDocumentLite* document, const char* path) { return NvxDocumentLite_saveDocument(document, path); }

// Version 0 stands for an engine that has no document yet, so callers need no separate test.
int32_t GetDocumentVersion(_NvxDocumentLite* document) {
  VarkDocument* d = NvxDocumentLite_getDocument(document);
  return d ? VarkDocument_getVersion(d) : 0;
}

// The program's dynamic-content parameters, by their request parameter number.
int SetRequestParameter(_NvxDocumentLite* document, int32_t parameter, const uint8_t* bytes, uint32_t length) {
  NvxDocumentLite* d = document;
  // A number without a case changes nothing in the engine and reports NVX_FAILED. A new parameter
  // needs its own setter and a case here, as the number alone is not passed on.
  switch (parameter) {
    case 77: return NvxDocumentLite_setDynamicContentChecksums(d, bytes, length);
    case 73: return NvxDocumentLite_setDynamicHeader73(d, bytes, length);
    case 79: return NvxDocumentLite_setDynamicHeader79(d, bytes, length);
    case 107: return NvxDocumentLite_setSpeedDialPushV2Header(d, bytes, length);
    case 108: return NvxDocumentLite_setClearedSpeedDialsV2(d, bytes, length);
    case 112: return NvxDocumentLite_setSpeedDialV2UsageHeader(d, bytes, length);
    default: return NVX_FAILED;
  }
}

// The engine reports to the VM instance through the callback the instance names, with
// the instance as the engine's user data.
void ForwardToInstance(void* userData, int32_t event, int32_t value, void* record, _NvxDocumentLite* document) {
  // The user data must be the very pointer that Create passed beside this function, since the cast
  // cannot check it.
  auto* instance = static_cast<_NvxVMInstance*>(userData);
  // The callback is looked up anew for each event, so an instance may change it or withdraw it at
  // any time. A null callback drops the event.
  NvxDocumentEventCallback callback = instance->vtbl.getDocLiteCallback(instance);
  if (callback) callback(instance, event, value, record, document);
}

int Create(_NvxDocumentLite** out, _NvxVMInstance* instance, NvxFontsCollection* fonts, uint16_t width,
           uint16_t height) {
  // Refused here because ForwardToInstance dereferences the instance on each event without a test.
  // On this path *out is not written, so the caller must go by the status.
  if (!instance) return NVX_INVALID_ARGUMENT;
  return NvxDocumentLite_create(out, ForwardToInstance, instance, fonts, width, height);
}

VarkDocument* GetDocument(_NvxDocumentLite* document) { return NvxDocumentLite_getDocument(document); }
void SetWrapper(_NvxDocumentLite* document, NvxObjectWrapper* wrapper) {
  NvxDocumentLite_setWrapper(document, wrapper);
}
// The order of the five words is the contract with the caller: state, percent, declared length,
// received, expected. Reordering them here changes what the caller reads without any compile
// error.
void GetProgress(_NvxDocumentLite* document, int32_t words[5]) {
  NvxProgressInfo p = NvxDocumentLite_getProgressInfo(document);
  words[0] = p.state;
  words[1] = p.percent;
  words[2] = p.declaredLength;
  words[3] = p.received;
  words[4] = p.expected;
}
void GetTrafficCounters(_NvxDocumentLite* document, uint32_t* first, uint32_t* second) {
  NvxDocumentLite_getTrafficCounters(document, first, second);
}
uint8_t GetLoadStatus(_NvxDocumentLite* document) { return NvxDocumentLite_getLoadStatus(document); }

int GetConnectionRoute(const char* url, int32_t length, uint32_t* route) {
  // The shared connection is held by a reference of our own during the query, and each successful
  // retain is matched by the release below. When there is none, *route stays unwritten and the
  // status tells the caller so.
  QuorConnection* connection = QuorConnection_retainShared();
  if (!connection) return NVX_FAILED;
  *route = QuorConnection_getConnectionTypeForURL(connection, url, length, nullptr, -1);
  QuorConnection_release(connection);
  return NVX_OK;
}

// ---- Page facts, links and forms ----
//
// A disposed engine has let go of its page, forms and request, yet the program may still
// hold its browser object: it answers as an engine with nothing loaded.

bool Live(const NvxDocumentLite* d) { return d && !d->disposed; }

// A node path's fold state as the engine reads it: the offsets array from its header
// words on, or none for an empty path.
const uint32_t* OffsetsOf(const NvxNodePathView* path) {
  // The view's elements start just after the header words, so the engine's array begins
  // VARK_BLOCK_OFFSETS_HEADER words earlier in the same memory. With H header words, word 0 of the
  // result is elements[-H] as 32-bit words. The view must therefore point into an array that
  // really has its header in front; a bare list of elements would be read before its start.
  return path && path->elements && path->count > 0
             ? reinterpret_cast<const uint32_t*>(path->elements) - VARK_BLOCK_OFFSETS_HEADER
             : nullptr;
}
// The count is 0 whenever OffsetsOf gives null, so the engine never gets a null array with a
// length, nor a negative length.
int32_t CountOf(const NvxNodePathView* path) { return OffsetsOf(path) ? path->count : 0; }

void Dispose(_NvxDocumentLite* d) { NvxDocumentLite_dispose(d); }
// Stopping an engine that is null or disposed counts as success: there is no load left to stop.
int Stop(_NvxDocumentLite* d) { return Live(d) ? NvxDocumentLite_stop(d) : int(NVX_OK); }
void MarkActive(_NvxDocumentLite* d) {
  if (Live(d)) NvxDocumentLite_markActive(d);
}
void ClearImageCache(_NvxDocumentLite* d, uint8_t all) {
  if (Live(d)) NvxDocumentLite_clearImageCache(d, all);
}
const uint8_t* GetThumbnailData(_NvxDocumentLite* d, int32_t* length) {
  *length = 0;
  // The length was zeroed first, so a disposed engine answers null with length 0. GetLinkText and
  // GetLinkOriginalURL below keep the same pairing.
  return Live(d) ? NvxDocumentLite_getThumbnailData(d, length) : nullptr;
}
// This getter and GetCacheInfo leave out the Live test, so a disposed engine is still asked.
// GetMaxAge below does test, and answers 0 once the engine is disposed.
uint16_t GetHttpStatus(_NvxDocumentLite* d) { return NvxDocumentLite_getHttpStatus(d); }
uint8_t GetCacheInfo(_NvxDocumentLite* d) { return NvxDocumentLite_getCacheInfo(d); }
int32_t GetMaxAge(_NvxDocumentLite* d) { return Live(d) ? NvxDocumentLite_getMaxAge(d) : 0; }
int GetSecurityLevel(VarkPage* page, int32_t* level) {
  *level = 0;
  VarkPageInfo info{};
  // Just the flags are requested, as the level is worked out from the record and no text is
  // needed. A null page and a failed read both return NVX_FAILED with the level left at 0.
  if (!page || VarkPage_getInfo(page, &info, VARK_INFO_FLAGS) != NVX_OK) return NVX_FAILED;
  *level = VarkPageInfo_getSecurityLevel(&info);
  // Released after the level has been derived from it, because the derivation reads the record.
  VarkPageInfo_free(&info);
  return NVX_OK;
}
int32_t GetPrivateTabContext(_NvxDocumentLite* d) { return NvxDocumentLite_getPrivateTabContext(d); }
bool CanBeShared(_NvxDocumentLite* d) { return Live(d) && NvxDocumentLite_canBeShared(d); }
int GetMetaViewport(_NvxDocumentLite* d, NvxMetaViewport* out) {
  VarkViewport viewport{};
  // On failure out is left as the caller had it, so the status must be checked before its values
  // are used.
  if (!Live(d) || NvxDocumentLite_getMetaViewportInfo(d, &viewport) != NVX_OK) return NVX_FAILED;
  for (int i = 0; i < 3; i++) out->values[i] = viewport.values[i];
  out->last = viewport.last;
  return NVX_OK;
}

uint8_t GetLinkType(_NvxDocumentLite* d, int32_t element) {
  // The letter 'D' is the answer for a null or disposed engine, so callers get a link type in
  // either case and no error.
  return Live(d) ? NvxDocumentLite_getLinkType(d, element) : uint8_t('D');
}
const char* GetLinkText(_NvxDocumentLite* d, int32_t element, int32_t* length) {
  *length = 0;
  return Live(d) ? NvxDocumentLite_getLinkText(d, element, length) : nullptr;
}
const char* GetLinkOriginalURL(_NvxDocumentLite* d, int32_t element, int32_t* length) {
  *length = 0;
  return Live(d) ? NvxDocumentLite_getLinkOriginalURL(d, element, length) : nullptr;
}
int GetLinkTarget(_NvxDocumentLite* d, int32_t element, char** target) {
  *target = nullptr;
  // The target was set to null first, so a caller that looks at it after a failure on a disposed
  // engine finds null and not an old pointer.
  return Live(d) ? NvxDocumentLite_getLinkTarget(d, element, target) : int(NVX_FAILED);
}
int GetNamedLinkTarget(_NvxDocumentLite* d, int32_t element, int32_t* x, int32_t* y) {
  *x = *y = 0;
  return Live(d) ? NvxDocumentLite_getNamedLinkTarget(d, element, x, y) : int(NVX_FAILED);
}
// Begins the walk that FindLinkAreasNext continues. The rectangle is given here and not again
// later, so this call has to come first. The fold path is passed to both, and should describe the
// same folds throughout one walk.
int FindLinkAreasInit(_NvxDocumentLite* d, const NvxNodePathView* path, int32_t x, int32_t y, int32_t width,
                      int32_t height) {
  if (!Live(d)) return NVX_FAILED;
  return NvxDocumentLite_findLinkAreasInit(d, OffsetsOf(path), CountOf(path), x, y, width, height);
}

uint8_t GetInputType(_NvxDocumentLite* d, int32_t element) {
  // 255 is the answer for a null or disposed engine.
  return Live(d) ? NvxDocumentLite_getInputType(d, element) : uint8_t(255);
}
// The form texts: a failure leaves no text behind.
template <int (*Read)(NvxDocumentLite*, int32_t, const char**, int32_t*)>
int FormText(_NvxDocumentLite* d, int32_t element, const char** text, int32_t* length) {
  *text = nullptr;
  *length = 0;
  // Read is a template argument and not a parameter, so each instantiation is a plain function
  // that fits a slot of kServices. Four readers share this body: form value, current form value,
  // form name and auto-complete field.
  int status = Live(d) ? Read(d, element, text, length) : int(NVX_FAILED);
  // Cleared again because the reader may have written one or both outputs before it failed.
  if (status != NVX_OK) {
    *text = nullptr;
    *length = 0;
  }
  return status;
}
int UpdateFormValue(_NvxDocumentLite* d, const char* name, uint8_t type, const char* value) {
  return Live(d) ? NvxDocumentLite_updateFormValue(d, name, type, value) : int(NVX_FAILED);
}
int ClearPasswordFields(_NvxDocumentLite* d) {
  return Live(d) ? NvxDocumentLite_clearPasswordFields(d) : int(NVX_FAILED);
}
int RequestUploadFile(_NvxDocumentLite* d, const char* field) {
  // A null field name is refused before the uploader is involved, as the picture has to be matched
  // to a form field.
  if (!Live(d) || !field) return NVX_FAILED;
  // The status returned tells how the request went; the choice itself is reported through the
  // NvxDocumentLite_photoPicked callback.
  return NvxPhotoUploader_getPhotoForForm(d, field, NvxDocumentLite_photoPicked);
}
int32_t GetFormFontId(_NvxDocumentLite* d, int32_t element) {
  return Live(d) ? NvxDocumentLite_getFormFontId(d, element) : 0;
}
NvxFontsCollection* GetFonts(_NvxDocumentLite* d) { return Live(d) ? NvxDocumentLite_getFonts(d) : nullptr; }
// ---- Find, selection, caret, visible area, fold data and content blocks ----

// A disposed engine has let its page, view, find index and selection go: it answers as a
// page with nothing on it (Live above).

// A program's fold state as the page reads it: the whole offsets array, header words
// first. Some readers take a word for every block of the page whatever the array's
// length; blocks past the program's array are read as folded (word 0) from a padded copy,
// so that nothing is read past the array.
class Folds {
 public:
  // The count stays the program's own length even when the words are padded, so words() may reach
  // further than count() says. Without a path or elements, words() is null and count() is 0, and
  // the engine is not asked. Otherwise the block count is read from d, which is why the methods
  // below test the engine before they build a Folds.
  Folds(_NvxDocumentLite* d, const NvxNodePathView* path) : count_(path && path->elements ? path->count : 0) {
    if (!path || !path->elements) return;
    const uint32_t* whole = reinterpret_cast<const uint32_t*>(path->elements) - VARK_BLOCK_OFFSETS_HEADER;
    int32_t blocks = NvxDocumentLite_getContentBlockCount(d);
    // The program's array already covers the page, so it is used in place and must stay valid as
    // long as this object is used. An array with elements but count 0 also ends here when the page
    // has no blocks.
    if (count_ >= blocks) {
      words_ = whole;
      return;
    }
    // Header and program words are copied, then zeros fill the rest. With 10 blocks and a path of
    // 4, the copy holds the header, 4 given words and 6 zero words, while count() still says 4.
    copy_.assign(whole, whole + VARK_BLOCK_OFFSETS_HEADER + count_);
    copy_.resize(size_t(VARK_BLOCK_OFFSETS_HEADER + blocks), 0);
    words_ = copy_.data();
  }
  // Points into the program's array or into copy_, so it is valid no longer than this object.
  // Callers keep the Folds in a local variable across the engine call for that reason.
  const uint32_t* words() const { return words_; }
  int32_t count() const { return count_; }

 private:
  // May point into copy_, so a Folds should not be copied: the new object would take over a
  // pointer into the first one's vector.
  const uint32_t* words_ = nullptr;
  int32_t count_;
  std::vector<uint32_t> copy_;
};

// The order x, y, width, height is what ToRects reads back, so the two must change together.
void ToInts(const VarkRect& r, int32_t out[4]) {
  out[0] = r.x;
  out[1] = r.y;
  out[2] = r.width;
  out[3] = r.height;
}

// Rectangles the program gives as four ints each.
std::vector<VarkRect> ToRects(const int32_t* ints, int32_t count) {
  std::vector<VarkRect> rects;
  // A null array or a count of 0 or less gives an empty list. With count 2, eight ints are read
  // and the second rectangle is ints[4] to ints[7].
  for (int32_t i = 0; ints && i < count; i++)
    rects.push_back({ints[4 * i], ints[4 * i + 1], ints[4 * i + 2], ints[4 * i + 3]});
  return rects;
}

// Exactly 1 counts as a match; any other result, error codes included, reads as not found.
bool FindText(_NvxDocumentLite* d, const char* text) { return Live(d) && NvxDocumentLite_findText(d, text, 1) == 1; }

void FindTextReset(_NvxDocumentLite* d) {
  if (Live(d)) NvxDocumentLite_findTextReset(d);
}

void GetFindMatchRect(_NvxDocumentLite* d, const NvxNodePathView* path, int32_t rect[4]) {
  // Starts as zeros, so a disposed engine yields an empty rectangle at 0,0. The engine's status is
  // not looked at: what r holds after the call is what the caller gets.
  VarkRect r{};
  if (Live(d)) {
    Folds folds(d, path);
    NvxDocumentLite_getFindMatchRect(d, folds.words(), folds.count(), &r);
  }
  ToInts(r, rect);
}

void SelectionEnable(_NvxDocumentLite* d, bool on) {
  if (Live(d)) NvxDocumentLite_selectionEnable(d, on);
}

// One body for selecting a word, setting the start and setting the end. The engine function is
// chosen at compile time, so each instantiation fits its slot in kServices. The folds go along
// because the position is looked up on the page as the program has it folded.
template <int (*Place)(NvxDocumentLite*, const uint32_t*, int32_t, int32_t, int32_t)>
void SelectionPlace(_NvxDocumentLite* d, const NvxNodePathView* path, int32_t x, int32_t y) {
  if (!Live(d)) return;
  Folds folds(d, path);
  Place(d, folds.words(), folds.count(), x, y);
}

template <int (*Read)(const NvxDocumentLite*, const uint32_t*, int32_t, int32_t*, int32_t*, int32_t*)>
void SelectionRead(_NvxDocumentLite* d, const NvxNodePathView* path, int32_t* x, int32_t* y) {
  *x = *y = 0;
  if (!Live(d)) return;
  Folds folds(d, path);
  // The engine's readers require a place for the height, but the interface hands out a point, so
  // the value is dropped here.
  int32_t height = 0;
  // A failed read may have written one coordinate already, so both go back to 0 and the caller
  // never sees half a position.
  if (Read(d, folds.words(), folds.count(), x, y, &height) != NVX_OK) *x = *y = 0;
}

void SelectionClear(_NvxDocumentLite* d) {
  if (Live(d)) NvxDocumentLite_selectionClear(d);
}

bool SelectionHasText(_NvxDocumentLite* d) { return Live(d) && NvxDocumentLite_selectionHasText(d); }

char* SelectionGetText(_NvxDocumentLite* d, int32_t* length) {
  *length = 0;
  return Live(d) ? NvxDocumentLite_selectionGetText(d, length) : nullptr;
}

void CaretMove(_NvxDocumentLite* d, int32_t kind, bool extend) {
  if (Live(d)) NvxDocumentLite_caretMove(d, kind, extend);
}

void CaretShow(_NvxDocumentLite* d, bool on) {
  if (Live(d)) NvxDocumentLite_caretShow(d, on);
}

void CaretGetPositionRect(_NvxDocumentLite* d, int32_t rect[4]) {
  VarkRect r{};
  // The rectangle is reset on failure, so a partly written one does not reach the caller; no caret
  // reads as four zeros.
  if (!Live(d) || NvxDocumentLite_caretGetPositionRect(d, &r) != NVX_OK) r = VarkRect{};
  ToInts(r, rect);
}

void SetVisibleArea(_NvxDocumentLite* d, uint8_t visibleFirst, uint8_t tracking, uint8_t zooming, const int32_t* rects,
                    int32_t count, int32_t zoomWidth) {
  // One null test covers both cases: an engine that is gone and a live one that has no view yet.
  // The call is then dropped without a report.
  VarkPageView* view = Live(d) ? NvxDocumentLite_getPageView(d) : nullptr;
  if (!view) return;
  std::vector<VarkRect> targets = ToRects(rects, count);
  // The motion record points into targets and does not own it, so the vector has to live until
  // setMotion has returned. The size comes from the vector and not from count: with null rects and
  // a count of 3 the list is empty, and 0 is the right length.
  VarkMotion motion{visibleFirst, tracking, zooming, targets.data(), int32_t(targets.size()), zoomWidth};
  VarkPageView_setMotion(view, &motion);
}

void SetViewport(_NvxDocumentLite* d, const NvxNodePathView* path, const int32_t* rects, int32_t count,
                 int32_t zoomWidth) {
  VarkPageView* view = Live(d) ? NvxDocumentLite_getPageView(d) : nullptr;
  if (!view) return;
  // The view receives the fold words without their count, so it cannot know where the program's
  // array ends. The padding in Folds is what keeps its reads for later blocks inside the array.
  Folds folds(d, path);
  std::vector<VarkRect> shown = ToRects(rects, count);
  VarkPageView_setTargetRects(view, folds.words(), shown.data(), int32_t(shown.size()), zoomWidth);
}

static_assert(sizeof(VarkRect) == 4 * sizeof(int32_t), "areas are handed out as four ints each");

const int32_t* GetVisibleAreas(_NvxDocumentLite* d, int32_t* count) {
  *count = 0;
  const VarkRect* areas = Live(d) ? NvxDocumentLite_getVisibleAreas(d, count) : nullptr;
  // The engine's rectangles are handed out in place as flat ints, which the size check above makes
  // possible. The count stays in rectangles: 3 areas mean 12 ints to read. The memory remains the
  // engine's, so the caller must not free it.
  return areas && *count > 0 ? &areas->x : nullptr;
}

bool GetInvalidatedArea(_NvxDocumentLite* d, const NvxNodePathView* path, int32_t rect[4]) {
  // The rectangle is left unwritten here, so callers may read it only after a true answer.
  if (!Live(d)) return false;
  Folds folds(d, path);
  return NvxDocumentLite_getInvalidatedArea(d, folds.words(), folds.count(), &rect[0], &rect[1], &rect[2], &rect[3]) !=
         0;
}

void RenderArea(_NvxDocumentLite* d, const NvxNodePathView* path, const int32_t values[5]) {
  if (!Live(d)) return;
  // Padded for the same reason as in SetViewport: renderArea takes the words alone, with no length
  // beside them.
  Folds folds(d, path);
  VarkPageView_renderArea(NvxDocumentLite_getPageView(d), folds.words(), values[0], values[1], values[2], values[3],
                          values[4]);
}

void ClearRenderArea(void) {
  // The tiles container is global and not tied to a document, so this clears the active layer
  // whichever page set it. Without a container there is no layer, and the call does nothing.
  if (_NvxTilesContainer* tiles = NvxGlobals_get()->tiles)
    NvxTilesContainer_setActiveLayer(tiles, nullptr, nullptr, 0, 0, 0, 0, nullptr);
}

void SetRenderViewportOnly(bool on) {
  // The setting goes to the shared container and so is not limited to one document. It is lost if
  // no container exists at the time of the call.
  if (_NvxTilesContainer* tiles = NvxGlobals_get()->tiles) NvxTilesContainer_setRenderViewportOnly(tiles, on);
}

void CalculateFoldData(_NvxDocumentLite* d, int32_t* words, int32_t count) {
  // The engine writes straight into the program's ints. Viewing them as unsigned is allowed, as
  // the signed and unsigned forms of one type may share storage.
  if (Live(d)) NvxDocumentLite_calculateFoldData(d, reinterpret_cast<uint32_t*>(words), count);
}

int SetCacheFoldData(_NvxDocumentLite* d, const int32_t* words, int32_t count, bool force) {
  if (!Live(d)) return NVX_OK;  // no view left to keep it
  VarkPageView* view = NvxDocumentLite_getPageView(d);
  // A live engine without a view is reported as an error, while a disposed one above answers
  // NVX_OK.
  if (!view) return NVX_INVALID_ARGUMENT;
  // Here the program passes the whole array, header first, and the view wants the offsets after
  // the header. This is the opposite step to OffsetsOf, which goes back from the elements to the
  // header, so the two pointers must not be mixed up.
  return VarkPageView_setFoldOffsets(view, reinterpret_cast<const uint32_t*>(words) + VARK_BLOCK_OFFSETS_HEADER, count,
                                     force);
}

int32_t GetContentBlockCount(_NvxDocumentLite* d) { return Live(d) ? NvxDocumentLite_getContentBlockCount(d) : 0; }

int GetContentBlock(_NvxDocumentLite* d, int32_t index, int32_t block[5]) {
  VarkBlockInfo info{};
  int status = Live(d) ? NvxDocumentLite_getContentBlock(d, index, &info) : NVX_INVALID_ARGUMENT;
  // The block is left unwritten on failure, for a bad index as for a disposed engine, so the
  // status has to be checked first.
  if (status != NVX_OK) return status;
  block[0] = info.start;
  block[1] = info.height;
  block[2] = info.anchorEnd;
  block[3] = info.flags;
  block[4] = info.rendererWord;
  return NVX_OK;
}

// ---- Context menus and select widgets ----
//
// A menu or widget the program keeps may outlive its engine's page (Live above).

// The engine's record handed over as the runtime's: the texts change owner, no copy.
int GetContextMenuFacts(_NvxDocumentLite* document, const NvxNodePathView* path, int32_t x, int32_t y,
                        NvxContextMenuFacts* facts) {
  if (!facts) return NVX_INVALID_ARGUMENT;
  // Cleared before the Live test, so a menu asked of a disposed engine comes back empty with
  // NVX_OK and does not show facts from an earlier call.
  NvxContextMenuFacts_clear(facts);
  if (!Live(document)) return NVX_OK;
  VarkContextMenuInfo info{};
  int status = NvxDocumentLite_getContextMenuInfo(document, OffsetsOf(path), CountOf(path), x, y, &info);
  if (status != NVX_OK) return status;
  // From here on the facts own the texts. The local record must not be released as well, or each
  // text would be freed twice.
  facts->linkURL = info.linkURL;
  facts->linkURLLength = info.linkURLLength;
  facts->imageURL = info.imageURL;
  facts->imageURLLength = info.imageURLLength;
  facts->linkText = info.text;
  facts->linkTextLength = info.textLength;
  facts->element = info.element;
  // The flags are masked and not translated, so the engine's bits and the NVX_CONTEXT_MENU values
  // must keep the same positions. Any other engine bit is dropped.
  facts->kinds = info.flags & (NVX_CONTEXT_MENU_LINK | NVX_CONTEXT_MENU_IMAGE | NVX_CONTEXT_MENU_TEXT_FIELD);
  return NVX_OK;
}

int SetFieldText(_NvxDocumentLite* document, int32_t element, const char* text, int32_t length) {
  return !Live(document) ? int(NVX_FAILED) : NvxDocumentLite_setFormValue(document, element, text, length);
}

// The labels are copied: the widget may outlive the page the options were read from.
int GetSelectOptions(_NvxDocumentLite* document, int32_t element, NvxSelectOptionList** out) {
  if (!out) return NVX_INVALID_ARGUMENT;
  *out = nullptr;
  // *out is already null here, so each failure below also leaves the caller without a list.
  if (!Live(document)) return NVX_FAILED;
  NvxSelectOptions* options = nullptr;
  int status = NvxDocumentLite_getSelectOptions(document, element, &options);
  if (status != NVX_OK) return status;
  // The widget counts its options in 16 bits.
  size_t count = options ? size_t(std::clamp(options->count, 0, 0xFFFF)) : 0;
  // Each label needs its length plus one byte for a closing zero: labels of 3 and 5 bytes need 4 +
  // 6 = 10. The sum runs over the clamped count, so a page with 70000 options is measured and
  // copied for the first 65535.
  size_t textBytes = 0;
  for (size_t i = 0; i < count; ++i) textBytes += size_t(options->labels[i].length) + 1;
  char* bytes = nullptr;
  // The create call also sets bytes to the room for the texts, sized by the sum above. The copy
  // loop must add up the same way, or it would write past that room.
  NvxSelectOptionList* list = NvxSelectOptionList_create(uint16_t(count), textBytes, &bytes);
  if (!list) {
    // The options belong to this function once the read has succeeded, so they are released on
    // this path too.
    NvxMemory_free(options);
    return NVX_NO_MEMORY;
  }
  // A successful read may still give no options; the result is then an empty list and not an
  // error.
  if (options) {
    list->focused = options->focused;
    list->multiple = options->multiple;
  }
  for (size_t i = 0; i < count; ++i) {
    const VarkText& label = options->labels[i];
    // An empty label may have a null pointer, and memcpy must not be given one even for zero
    // bytes. The label still gets its closing zero, so its text is an empty string and not null.
    if (label.length) std::memcpy(bytes, label.bytes, label.length);
    bytes[label.length] = 0;
    list->texts[i] = bytes;
    list->lengths[i] = label.length;
    list->selected[i] = options->chosen[i] ? 1 : 0;
    // Moves past the text and its zero. With labels of 3 and 5 bytes, the second starts at offset
    // 4 and the end is reached at 10, the size that was asked for.
    bytes += label.length + 1;
  }
  // Freed only now, because the loop reads labels and chosen marks from it until its last pass.
  NvxMemory_free(options);
  *out = list;
  return NVX_OK;
}

// ---- Link areas, folds, form variables and text areas ----

VarkNodeRef RefOf(const NvxPageNode* node) { return VarkNodeRef{node->document, node->id}; }

// A disposed engine has let its page go: it has no elements, areas or forms left to read.
bool Gone(const _NvxDocumentLite* document) { return !document || !document->page; }

// Gone tests the page pointer where Live tests the disposed flag, so an engine that is not
// disposed but has no page also finds nothing here. The node is written in either case: when
// nothing is found on a missing page it holds a null document and 0.
bool FindNode(_NvxDocumentLite* document, int32_t id, NvxPageNode* node) {
  VarkNodeRef ref{};
  // The engine answers true when the id names no element.
  bool none = Gone(document) || NvxDocumentLite_makeNodeRef(document, id, &ref) || !ref.document;
  *node = NvxPageNode{ref.document, ref.offset};
  return !none;
}
// A node is a plain pair of document and position, turned back into an engine reference for each
// call. It has to come from a find that answered true, and its document must still exist, as
// nothing is checked here.
uint8_t GetNodeTag(const NvxPageNode* node) {
  VarkNodeRef ref = RefOf(node);
  return VarkNodeRef_getTag(&ref);
}
int32_t GetFoldingKeys(const NvxPageNode* node, uint8_t* keys, int32_t capacity) {
  VarkNodeRef ref = RefOf(node);
  return VarkNodeRef_getFoldingCapabilities(&ref, keys, capacity);
}
bool HasNodeAttribute(const NvxPageNode* node, uint8_t key) {
  VarkNodeRef ref = RefOf(node);
  return VarkNodeRef_hasAttribute(&ref, key);
}
int GetNodeAttribute(const NvxPageNode* node, uint8_t key, const uint8_t** bytes, int32_t* length) {
  VarkNodeRef ref = RefOf(node);
  VarkText text{};
  // Key 0 is not looked up as an attribute: it asks for the node's own data instead. The bytes are
  // the engine's, passed on without a copy.
  int status = key ? VarkNodeRef_getAttribute(&ref, key, &text) : VarkNodeRef_getData(&ref, &text);
  *bytes = status == NVX_OK ? text.bytes : nullptr;
  *length = status == NVX_OK ? text.length : 0;
  return status;
}
int32_t GetNodeAreaCount(const NvxPageNode* node) {
  VarkNodeRef ref = RefOf(node);
  return VarkNodeRef_getAreaCount(&ref);
}
int GetElementAreas(_NvxDocumentLite* document, const NvxNodePathView* path, const NvxPageNode* node, int32_t limit,
                    int32_t* buffer, int32_t words, int32_t* written) {
  // Zeroed before the first return, so a page that is gone reports no words written along with its
  // error.
  if (written) *written = 0;
  if (Gone(document)) return NVX_INVALID_ARGUMENT;
  VarkNodeRef ref = RefOf(node);
  return NvxDocumentLite_getElementAreas(document, OffsetsOf(path), CountOf(path), &ref, limit, buffer, words, written);
}
// Gives the next element of the walk that FindLinkAreasInit began; callers repeat it until it
// answers false. Without a page the node is set to a null document and 0, so it does not keep the
// previous element.
bool FindLinkAreasNext(_NvxDocumentLite* document, const NvxNodePathView* path, NvxPageNode* node, int32_t* areas) {
  VarkNodeRef ref{};
  bool found =
      !Gone(document) && NvxDocumentLite_findLinkAreasNext(document, OffsetsOf(path), CountOf(path), &ref, areas);
  *node = NvxPageNode{ref.document, ref.offset};
  return found;
}
int FindTextAreas(_NvxDocumentLite* document, const NvxNodePathView* path, int32_t x, int32_t y, int32_t width,
                  int32_t height, _NvxVector* areas) {
  // The engine fills the caller's vector with areas of four ints. If NvxTextArea changed size, the
  // vector's elements would no longer match what is written, so the build stops here instead.
  static_assert(sizeof(NvxTextArea) == 4 * sizeof(int32_t), "text areas are four ints");
  // A missing page is a search that finds nothing, so the vector stays as it was. GetElementAreas
  // treats the same state as an error.
  if (Gone(document)) return NVX_OK;
  return NvxDocumentLite_findTextAreas(document, OffsetsOf(path), CountOf(path), x, y, width, height, areas);
}
bool GetFormFlags(_NvxDocumentLite* document, const NvxNodePathView* path, int32_t element,
                  NvxFormControlFlags* flags) {
  // The two flags are joined into one value below: with flag0 at 1 and the hint set, the control's
  // flags are 1 | 8 = 9.
  NvxFormFlags read{};
  *flags = NvxFormControlFlags{};
  if (Gone(document) || !NvxDocumentLite_getFormFlags(document, OffsetsOf(path), CountOf(path), element, &read))
    return false;
  // The bits keep their places in the control's flags: bit 0 its own, bit 3 the hint.
  flags->flags = read.flag0 | (read.hint ? 8 : 0);
  flags->kind = read.kind;
  // Kind 1 alone carries a rectangle. For other kinds the control's rectangle keeps its cleared
  // value, and hasRectangle tells the caller not to use it.
  flags->hasRectangle = read.kind == 1;
  if (flags->hasRectangle) {
    // Despite the name, the rectangle begins with two option words; x, y, width and height follow
    // from index 2. The array in the control must have room for all six.
    const int32_t rectangle[6] = {read.options, read.multiple,   read.rect.x,
                                  read.rect.y,  read.rect.width, read.rect.height};
    std::memcpy(flags->rectangle, rectangle, sizeof(rectangle));
  }
  return true;
}

// The engine's iterator and the runtime's record hold the same fields: the texts move
// between them without a copy.
VarkFormVariable ToEngine(const NvxFormVariable* v) {
  // The fields are matched by position, so a change of order in either record has to be followed
  // here and in FromEngine.
  return VarkFormVariable{v->x, v->y, v->name, v->nameLength, v->value, v->valueLength, v->index};
}
void FromEngine(const VarkFormVariable& e, NvxFormVariable* v) {
  *v = NvxFormVariable{e.x, e.y, e.name, e.nameLength, e.value, e.valueLength, e.index};
}
void ClearFormVariable(NvxFormVariable* variable) {
  // The texts are released through the engine's record, and the emptied fields are written back so
  // that the caller's record holds no released pointer.
  VarkFormVariable e = ToEngine(variable);
  VarkFormVariable_clear(&e);
  FromEngine(e, variable);
}
int GetFormVariable(_NvxDocumentLite* document, const NvxNodePathView* path, int32_t submit, int32_t x, int32_t y,
                    NvxFormVariable* variable) {
  if (Gone(document)) {
    // The caller's record may still own texts from an earlier step, so it is emptied before the
    // failure is returned.
    ClearFormVariable(variable);
    return NVX_FAILED;
  }
  // The record goes in with its current contents, so it must have been initialized before the
  // first call: stray pointers in it would be taken for texts.
  VarkFormVariable e = ToEngine(variable);
  int status = NvxDocumentLite_getFormVariable(document, OffsetsOf(path), CountOf(path), submit, x, y, &e);
  // Written back whatever the status is, because the engine may have replaced or released the
  // texts even when it failed. Leaving this out on failure would keep old pointers in the caller's
  // record.
  FromEngine(e, variable);
  return status;
}
// Goes on from the record that GetFormVariable filled, whose index is carried in and out with the
// texts. The same record must be passed each time, unchanged; no fold path or position is needed
// again.
int NextFormSubmitVariable(_NvxDocumentLite* document, NvxFormVariable* variable) {
  if (Gone(document)) {
    ClearFormVariable(variable);
    return NVX_FAILED;
  }
  VarkFormVariable e = ToEngine(variable);
  int status = NvxDocumentLite_nextFormSubmitVariable(document, &e);
  FromEngine(e, variable);
  return status;
}
int UnfoldFocusLink(_NvxDocumentLite* document, const int32_t* blocks, int32_t count, int32_t after, int32_t* link) {
  return Gone(document) ? NVX_FAILED : NvxDocumentLite_findUnfoldFocusLink(document, blocks, count, after, link);
}
int GetAutoCompleteValue(_NvxDocumentLite* document, int32_t which, const char** text, int32_t* length) {
  // Without a page the text and length are left unwritten, unlike in FormText, so the status must
  // be checked before they are read. FindFormValueByName works the same way.
  return Gone(document) ? NVX_FAILED : NvxDocumentLite_getAutoCompleteValue(document, which, text, length);
}
int FindFormValueByName(_NvxDocumentLite* document, const char* name, int32_t length, const char** value,
                        int32_t* valueLength) {
  return Gone(document) ? NVX_FAILED : NvxDocumentLite_findFormValueByName(document, name, length, value, valueLength);
}
int ApplyAutoCompleteValues(_NvxDocumentLite* document, VarkAutoCompleteValues* values) {
  if (!Gone(document)) return NvxDocumentLite_applyAutoCompleteValues(document, values);
  // The caller gives the values up with this call, so they are destroyed here when no engine can
  // take them. The caller must not use or destroy them afterwards.
  VarkAutoCompleteValues_destroy(values);
  return NVX_FAILED;
}
// The count is taken from the form state and not from the engine, so the document is dereferenced
// here and must not be null.
int32_t CountFormFields(_NvxDocumentLite* document) { return NvxDocumentLite_countFormFields(document->formState); }
int32_t GetFormTypePrefix(const char* text, int32_t length) {
  int32_t prefix = 0;
  // The status is not used: a text without a known prefix leaves the 0 set above, which callers
  // read as no prefix.
  NvxDocumentLite_getFormTypePrefix(text, length, &prefix);
  return prefix;
}

// Engine functions whose signature already fits a slot are entered directly; the others go through
// the wrappers above for a guard, a conversion or a change of ownership. Designated initializers
// must follow the order in which the struct declares its members, so a new entry belongs at its
// declared place and not at the end. A member left out here becomes a null pointer without any
// warning at the place of the call.
const NvxPageEngineServices kServices = {
    .getWrapper = GetWrapper,
    .getPage = GetPage,
    .hasThumbnail = HasThumbnail,
    .getMagicPosition = GetMagicPosition,
    .getPageInfo = GetPageInfo,
    .freePageInfo = FreePageInfo,
    .saveDocument = SaveDocument,
    .getDocumentVersion = GetDocumentVersion,
    .setRequestParameter = SetRequestParameter,
    .create = Create,
    .destroy = NvxDocumentLite_destroy,
    .setGraphicsContext = NvxDocumentLite_setGraphicsContext,
    .clearFindIndex = NvxDocumentLite_clearFindIndex,
    .getDocument = GetDocument,
    .setCachedDocument = NvxDocumentLite_setCachedDocument,
    .setParam15 = NvxDocumentLite_setParam15,
    .setRenderSettings = NvxDocumentLite_setRenderSettings,
    .setOption123 = NvxDocumentLite_setOption123,
    .setExtraCapability = NvxDocumentLite_setExtraCapability,
    .setParam80 = NvxDocumentLite_setParam80,
    .setScalePercent = NvxDocumentLite_setScalePercent,
    .setParam56 = NvxDocumentLite_setParam56,
    .setLoadReason = NvxDocumentLite_setLoadReason,
    .setThumbnailSize = NvxDocumentLite_setThumbnailSize,
    .requestCookieReset = NvxDocumentLite_requestCookieReset,
    .setCapabilityBit100000 = NvxDocumentLite_setCapabilityBit100000,
    .setWrapper = SetWrapper,
    .openURL = NvxDocumentLite_openURL,
    .getProgress = GetProgress,
    .getTrafficCounters = GetTrafficCounters,
    .getLoadStatus = GetLoadStatus,
    .getConnectionRoute = GetConnectionRoute,
    // ---- Page facts, links and forms ----
    .dispose = Dispose,
    .stop = Stop,
    .markActive = MarkActive,
    .clearImageCache = ClearImageCache,
    .getThumbnailData = GetThumbnailData,
    .getHttpStatus = GetHttpStatus,
    .getCacheInfo = GetCacheInfo,
    .getMaxAge = GetMaxAge,
    .getSecurityLevel = GetSecurityLevel,
    .getPrivateTabContext = GetPrivateTabContext,
    .canBeShared = CanBeShared,
    .getMetaViewport = GetMetaViewport,
    .getLinkType = GetLinkType,
    .getLinkText = GetLinkText,
    .getLinkOriginalURL = GetLinkOriginalURL,
    .getLinkTarget = GetLinkTarget,
    .getNamedLinkTarget = GetNamedLinkTarget,
    .findLinkAreasInit = FindLinkAreasInit,
    .getInputType = GetInputType,
    .getFormValue = FormText<NvxDocumentLite_getFormValue>,
    .getCurrentFormValue = FormText<NvxDocumentLite_getCurrentFormValue>,
    .getFormName = FormText<NvxDocumentLite_getFormName>,
    .updateFormValue = UpdateFormValue,
    .clearPasswordFields = ClearPasswordFields,
    .getAutoCompleteField = FormText<NvxDocumentLite_getAutoCompleteField>,
    .requestUploadFile = RequestUploadFile,
    .getFormFontId = GetFormFontId,
    .getFonts = GetFonts,

    // ---- Find, selection, caret, visible area, fold data and content blocks ----
    .findText = FindText,
    .findTextReset = FindTextReset,
    .getFindMatchRect = GetFindMatchRect,
    .selectionEnable = SelectionEnable,
    .selectionSelectWord = SelectionPlace<NvxDocumentLite_selectionSelectWord>,
    .selectionSetStart = SelectionPlace<NvxDocumentLite_selectionSetStart>,
    .selectionSetEnd = SelectionPlace<NvxDocumentLite_selectionSetEnd>,
    .selectionGetStart = SelectionRead<NvxDocumentLite_selectionGetStart>,
    .selectionGetEnd = SelectionRead<NvxDocumentLite_selectionGetEnd>,
    .selectionClear = SelectionClear,
    .selectionHasText = SelectionHasText,
    .selectionGetText = SelectionGetText,
    .caretMove = CaretMove,
    .caretShow = CaretShow,
    .caretGetPositionRect = CaretGetPositionRect,
    .setVisibleArea = SetVisibleArea,
    .setViewport = SetViewport,
    .getVisibleAreas = GetVisibleAreas,
    .getInvalidatedArea = GetInvalidatedArea,
    .renderArea = RenderArea,
    .clearRenderArea = ClearRenderArea,
    .setRenderViewportOnly = SetRenderViewportOnly,
    .calculateFoldData = CalculateFoldData,
    .setCacheFoldData = SetCacheFoldData,
    .getContentBlockCount = GetContentBlockCount,
    .getContentBlock = GetContentBlock,

    // ---- Context menus and select widgets ----
    .getContextMenuFacts = GetContextMenuFacts,
    .setFieldText = SetFieldText,
    .getSelectOptions = GetSelectOptions,

    // ---- Link areas, folds, form variables and text areas ----
    .findNode = FindNode,
    .getNodeTag = GetNodeTag,
    .getFoldingKeys = GetFoldingKeys,
    .hasNodeAttribute = HasNodeAttribute,
    .getNodeAttribute = GetNodeAttribute,
    .getNodeAreaCount = GetNodeAreaCount,
    .getElementAreas = GetElementAreas,
    .findLinkAreasNext = FindLinkAreasNext,
    .findUnfoldFocusLink = UnfoldFocusLink,
    .findTextAreas = FindTextAreas,
    .getFormFlags = GetFormFlags,
    .getFormVariable = GetFormVariable,
    .nextFormSubmitVariable = NextFormSubmitVariable,
    .clearFormVariable = ClearFormVariable,
    .countFormFields = CountFormFields,
    .getAutoCompleteValue = GetAutoCompleteValue,
    .getFormTypePrefix = GetFormTypePrefix,
    .findFormValueByName = FindFormValueByName,
    .createAutoCompleteValues = VarkAutoCompleteValues_create,
    .applyAutoCompleteValues = ApplyAutoCompleteValues,
};

}  // namespace

// The table is installed by address, which works because kServices is a constant that lives as
// long as the program. This has to run before the runtime makes its first call through the
// interface.
void NvxDocumentLite_installServices(void) { NvxPageEngineServices_install(&kServices); }
