// Find in page and text selection as the program reaches them through the engine.
#include "runtime/core/nvx_status.h"
#include "vesk/engine/nvx_document_lite.h"
#include "vesk/page/nvx_text_selection.h"
#include "vesk/page/vark_find_in_page.h"
#include "vesk/page/vark_page.h"
#include "vesk/view/vark_page_view.h"

namespace {

// Highlighting is on while a search has a result: the page view then paints the find
// index as an overlay.
void SetHighlighting(NvxDocumentLite* d, bool on) {
  // Only a change reaches the view, so repeated searches with the same outcome do not set its
  // components again.
  if (d->highlighting == on) return;
  d->highlighting = on;
  if (!d->pageView) return;
  // The same find index fills both components while highlighting is on, and null takes both away
  // again.
  VarkPageView_setComponent(d->pageView, VARK_VIEW_COMPONENT_OVERLAY_COUNT, on ? d->find : nullptr);
  VarkPageView_setComponent(d->pageView, VARK_VIEW_COMPONENT_FIND_INDEX, on ? d->find : nullptr);
}

}  // namespace

int32_t NvxDocumentLite_findText(NvxDocumentLite* d, const char* query, int32_t direction) {
  // The caller has no status to look at: a failed search answers 0, whatever the call had written
  // before it failed.
  int32_t result = 0;
  if (VarkFindInPage_findText(d->find, d->page, query, direction, &result) != NVX_OK) result = 0;
  // Runs after a failed search too. The find index's own flag decides, not the result, so the view
  // follows the state the search left behind.
  SetHighlighting(d, d->find->highlighting);
  return result;
}

void NvxDocumentLite_findTextReset(NvxDocumentLite* d) {
  // The find state goes first; highlighting is then turned off without asking the index for its
  // flag, unlike after a search.
  VarkFindInPage_reset(d->find);
  SetHighlighting(d, false);
}

// Leaves the highlighting flag and the view's components as they are; only a search or a reset
// here changes those.
void NvxDocumentLite_clearFindIndex(NvxDocumentLite* d) { VarkFindInPage_clear(d->find); }
int32_t NvxDocumentLite_getFindMatchCount(const NvxDocumentLite* d) { return VarkFindInPage_getMatchCount(d->find); }
int32_t NvxDocumentLite_getFindMatchIndex(const NvxDocumentLite* d) { return VarkFindInPage_getMatchIndex(d->find); }

// The offsets are handed on as given with their count, and the status of the find index comes back
// unchanged.
int NvxDocumentLite_getFindMatchRect(const NvxDocumentLite* d, const uint32_t* offsets, int32_t count, VarkRect* out) {
  return VarkFindInPage_getMatchRect(d->find, offsets, count, out);
}

// Find highlighting writes the same overlay component, so the later of the two calls decides what
// the view holds there.
void NvxDocumentLite_selectionEnable(NvxDocumentLite* d, bool on) {
  // The overlay count follows every call, changed or not.
  if (d->pageView)
    VarkPageView_setComponent(d->pageView, VARK_VIEW_COMPONENT_OVERLAY_COUNT, on ? d->selection : nullptr);
  // The mode is set even without a page view, so the selection's own state does not depend on one
  // being attached.
  NvxTextSelection_setMode(d->selection, on);
}

// The point and the offsets reach the selection unconverted, so callers must pass them in the
// terms the selection itself uses.
int NvxDocumentLite_selectionSetStart(NvxDocumentLite* d, const uint32_t* offsets, int32_t count, int32_t x,
                                      int32_t y) {
  return NvxTextSelection_setStart(d->selection, offsets, count, x, y);
}

int NvxDocumentLite_selectionSetEnd(NvxDocumentLite* d, const uint32_t* offsets, int32_t count, int32_t x, int32_t y) {
  return NvxTextSelection_setEnd(d->selection, offsets, count, x, y);
}

int NvxDocumentLite_selectionGetStart(const NvxDocumentLite* d, const uint32_t* offsets, int32_t count, int32_t* x,
                                      int32_t* y, int32_t* height) {
  return NvxTextSelection_getStart(d->selection, offsets, count, x, y, height);
}

int NvxDocumentLite_selectionGetEnd(const NvxDocumentLite* d, const uint32_t* offsets, int32_t count, int32_t* x,
                                    int32_t* y, int32_t* height) {
  return NvxTextSelection_getEnd(d->selection, offsets, count, x, y, height);
}

int NvxDocumentLite_selectionSelectWord(NvxDocumentLite* d, const uint32_t* offsets, int32_t count, int32_t x,
                                        int32_t y) {
  return NvxTextSelection_selectWord(d->selection, offsets, count, x, y);
}

int NvxDocumentLite_caretMove(NvxDocumentLite* d, int32_t kind, bool extend) {
  return NvxTextSelection_moveCaret(d->selection, kind, extend);
}

void NvxDocumentLite_caretShow(NvxDocumentLite* d, bool on) { NvxTextSelection_showCaret(d->selection, on); }

int NvxDocumentLite_caretGetPositionRect(const NvxDocumentLite* d, VarkRect* out) {
  return NvxTextSelection_getCaretRect(d->selection, out);
}

void NvxDocumentLite_selectionClear(NvxDocumentLite* d) { NvxTextSelection_clear(d->selection); }
bool NvxDocumentLite_selectionHasText(const NvxDocumentLite* d) { return NvxTextSelection_hasText(d->selection); }

char* NvxDocumentLite_selectionGetText(const NvxDocumentLite* d, int32_t* length) {
  return NvxTextSelection_getText(d->selection, length);
}
