// The page tools of the Vark browser view: find in page, the focus element, saving, the
// layout of the view's children with the out-of-memory message, and the history pan.
#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <filesystem>

#include "bindings/vm_entry.h"
#include "browser/vark/vark_browser_view.h"
#include "runtime/device/nvx_localization.h"
#include "sdk/uikit/label.h"
#include "sdk/uikit/pan_gesture_recognizer.h"
#include "sdk/uikit/pinch_gesture_recognizer.h"
#include "vesk/engine/nvx_document_lite.h"
#include "vesk/page/vark_block_map.h"
#include "vesk/view/vark_page_view.h"

namespace zarvo {

namespace {

// A save the program wrote no file for: the platform's "file could not be written".
constexpr char kSaveErrorDomain[] = "NSCocoaErrorDomain";
constexpr int64_t kSaveErrorCode = 512;

constexpr char kDocumentClearedKey[] = "IDS_OUT_OF_MEMORY_BROWSER_MESSAGE";

}  // namespace

// ---- Layout ----

void VarkBrowserView::layoutSubviews() {
  CommonWebBrowser::layoutSubviews();
  if (!_varkView || !_varkScrollView) return;
  // The comparison comes before the new frame is set, because layoutForScrollView needs to know
  // whether the size or place changed.
  bool changed = _varkScrollView->frame() != bounds();
  if (changed) _varkScrollView->setFrame(bounds());
  _varkView->layoutForScrollView(changed);
  // The message is for a page that had a document and lost it. The selection and the text box
  // belong to that document, so they go first. In any other state, including a page that never had
  // a document, a message still on screen is taken away.
  if (_varkView->didHaveDocument() && !_varkView->hasDocument()) {
    cancelTextSelection();
    closeTextBox();
    layoutDocumentClearedMessage();
  } else if (_documentClearedMessage && _documentClearedMessage->superview()) {
    _documentClearedMessage->removeFromSuperview();
  }
  if (_textSelectionView && _textSelectionView->superview()) {
    _textSelectionView->setFrame(bounds());
    _textSelectionView->setNeedsLayout();
  }
  // The box follows the page without moving it.
  if (_textBox) layoutTextBox(false, false);
}

void VarkBrowserView::layoutDocumentClearedMessage() {
  if (!_varkScrollView) return;
  const sdk::CGRect area = _varkScrollView->bounds();
  // The label is made once and then reused; its text and size are settled here, and later calls
  // only put it back and centre it.
  if (!_documentClearedMessage) {
    auto label = std::make_shared<sdk::Label>(area);
    label->setTextAlignment(sdk::TextAlignment::Left);
    label->setText(NvxLocalization_getString(kDocumentClearedKey, -1));
    // Zero lines means no limit, so sizeToFit can wrap the text within the width the label was
    // created with.
    label->setNumberOfLines(0);
    label->sizeToFit();
    _documentClearedMessage = std::move(label);
  }
  if (!_documentClearedMessage->superview()) _varkScrollView->addSubview(_documentClearedMessage);
  const sdk::EdgeInsets inset = _varkScrollView->contentInset();
  const sdk::CGSize size = _documentClearedMessage->frame().size;
  sdk::CGRect frame = _documentClearedMessage->frame();
  // The label is centred in what the insets leave free, on whole points. With a height of 480,
  // insets of 40 and 20 and a label 100 high, y is (480 - 20 - 40 - 100) * 0.5 = 160.
  frame.origin = {std::round((area.size.width - size.width) * 0.5),
                  std::round((area.size.height - inset.bottom - inset.top - size.height) * 0.5)};
  _documentClearedMessage->setFrame(frame);
}

void VarkBrowserView::setContentInset(const sdk::EdgeInsets& inset) {
  if (_varkScrollView) _varkScrollView->setScrollIndicatorInsets(inset);
  CommonWebBrowser::setContentInset(inset);
}

sdk::EdgeInsets VarkBrowserView::contentInset() const {
  // The value is read from the scroll view itself, so there is no second copy to keep in step.
  return _varkScrollView ? _varkScrollView->contentInset() : sdk::EdgeInsets{};
}

void VarkBrowserView::animateTo(sdk::CGPoint offset, double duration, std::function<void(bool finished)> completion) {
  if (_varkView) _varkView->animateTo(offset, duration, std::move(completion));
}

// ---- Find in page ----

int32_t VarkBrowserView::findInPage(const std::string& text, int32_t /*minResults*/) {
  if (text.empty() || !_varkView) return 0;
  int32_t count = 0;
  _varkView->withDocument([&](NvxDocumentLite* document) {
    // The reset makes the new text start a search of its own instead of going on from the last
    // match. The count stays 0 if the text isn't found, and then neither zoom nor position
    // changes.
    NvxDocumentLite_findTextReset(document);
    if (NvxDocumentLite_findText(document, text.c_str(), 0)) count = NvxDocumentLite_getFindMatchCount(document);
  });
  if (count == 0) return 0;
  // The page is only ever zoomed in here: at 0.5 with a normal zoom of 1 it goes to 1, while a
  // page already at 2 keeps its zoom.
  if (_varkScrollView && _varkScrollView->zoomScale() < _varkView->normalZoomScale())
    _varkScrollView->setZoomScale(_varkView->normalZoomScale(), true);
  findInPageNext();
  return count;
}

int32_t VarkBrowserView::findInPageCount() {
  int32_t count = 0;
  if (_varkView)
    _varkView->withDocument([&](NvxDocumentLite* document) { count = NvxDocumentLite_getFindMatchCount(document); });
  return count;
}

int32_t VarkBrowserView::findInPageWithDirection(int32_t direction) {
  // The index stays -1 without a page, without a document or when no match is found, so callers
  // can tell this from match 0.
  int32_t index = -1;
  if (!_varkView || !_varkScrollView) return index;
  _varkView->withDocument([&](NvxDocumentLite* document) {
    // Past the last match (or before the first) the walk starts over once.
    if (!NvxDocumentLite_findText(document, nullptr, direction)) {
      // Null text goes on with the text of the running search. After the reset the same call looks
      // from the beginning, and a second failure means there is nothing to show, so the scroll
      // position is left alone.
      NvxDocumentLite_findTextReset(document);
      if (!NvxDocumentLite_findText(document, nullptr, direction)) return;
    }
    index = NvxDocumentLite_getFindMatchIndex(document);
    // The match's rectangle in the page as it is shown, its folded blocks left out.
    VarkPageView* pageView = NvxDocumentLite_getPageView(document);
    // A non-null table implies a non-null page view, which is why the fold count below can be
    // asked without another check.
    const uint32_t* folds = pageView ? VarkPageView_getFoldOffsets(pageView) : nullptr;
    VarkRect r{};
    NvxDocumentLite_getFindMatchRect(document, folds ? folds - VARK_BLOCK_OFFSETS_HEADER : nullptr,
                                     folds ? VarkPageView_getFoldCount(pageView) : 0, &r);
    sdk::CGPoint tl = _varkView->scaledLocationFromDocument({double(r.x), double(r.y)});
    // The far corner is converted as a point of its own, so the match's width and height come out
    // in scaled units. The sums are made in uint32_t, where a large total wraps instead of
    // overflowing a signed integer.
    sdk::CGPoint br = _varkView->scaledLocationFromDocument(
        {double(uint32_t(r.x) + uint32_t(r.width)), double(uint32_t(r.y) + uint32_t(r.height))});
    const sdk::CGRect b = _varkScrollView->bounds();
    const sdk::CGSize content = _varkScrollView->contentSize();
    // Centred in the visible area, then kept within the content (at 0 when the content
    // is smaller than the view).
    float ox = float(tl.x - (b.size.width - (br.x - tl.x)) / 2);
    // A match from y 1000 to 1020 in a view 480 high gives 1000 - (480 - 20) / 2 = 770. One from
    // 100 to 120 gives -130, which the limits below raise to 0.
    float oy = float(tl.y - (b.size.height - (br.y - tl.y)) / 2);
    ox = float(std::max(0.0, std::min(double(ox), content.width - b.size.width)));
    // The upper limit is applied first so that 0 wins. Content 400 high in a view of 480 has a
    // limit of -80, and the result is still 0.
    oy = float(std::max(0.0, std::min(double(oy), content.height - b.size.height)));
    _varkScrollView->setContentOffset({ox, oy}, true);
  });
  return index;
}

void VarkBrowserView::findInPageClear() {
  if (_varkView) _varkView->withDocument([](NvxDocumentLite* document) { NvxDocumentLite_clearFindIndex(document); });
}

// ---- Focus element ----

sdk::CGRect VarkBrowserView::focusElementRectangle() {
  std::shared_ptr<FocusElement> element = focusElement();
  if (!element || !_varkView) return sdk::CGRectZero;
  return _varkView->viewRectFromDocument(element->rect());
}

void VarkBrowserView::fillFocusElementWithValue(const std::string& value) {
  if (!_varkView) return;
  std::shared_ptr<FocusElement> element = focusElement();
  // The program is given a point, not an element. Without a focus element that is the point
  // converted from {0, 0}, and fractions are cut off in the call below.
  sdk::CGPoint p = _varkView->documentLocationFromScaled(element ? element->position() : sdk::CGPoint{0, 0});
  _varkView->withDovraBrowser([&](dovra_ref_t* browser) {
    VMEntry::nativeui_api_NativeUIBrowser_textInputSetText(int32_t(p.x), int32_t(p.y), value, *browser);
  });
}

void VarkBrowserView::resetFocusElement() {
  // The check keeps the program from being told to end a selection that isn't running.
  if (isSelectingText()) cancelTextSelection();
  setFocusElement(nullptr);
  if (_varkView) _varkView->setFocusRect(sdk::CGRectZero);
}

void VarkBrowserView::highlightFocusElement() {
  std::shared_ptr<FocusElement> element = focusElement();
  // An empty rectangle takes the highlight away, so calling this without a focus element clears an
  // old one.
  if (_varkView) _varkView->setFocusRect(element ? element->rect() : sdk::CGRectZero);
}

// ---- Saving ----

void VarkBrowserView::saveDocument(
    const std::string& path, const std::string& /*title*/, const sdk::URL& /*url*/,
    std::function<void(const std::string& path, const std::optional<sdk::Error>& error)> completion) {
  VMString saved;
  bool asked = _varkView && _varkView->withDovraBrowser([&](dovra_ref_t* browser) {
    // The program picks the file's name itself; the caller's title and address aren't passed to
    // it.
    saved = VMEntry::nativeui_api_NativeUIBrowser_requestSavePage(*browser);
  });
  if (!asked || !completion) return;
  // Only the last part of the program's path is kept. A null answer or a path ending in a slash
  // gives an empty name, which counts as a failed save.
  std::filesystem::path name = saved ? std::filesystem::path(*saved).filename() : std::filesystem::path();
  if (name.empty()) {
    completion(std::string(), sdk::Error(kSaveErrorDomain, kSaveErrorCode));
    return;
  }
  // The folder comes from the caller and the name from the program: "/docs/ABC.vark" and
  // "/tmp/file7" give "/docs/file7". The completion runs before this method returns.
  completion((std::filesystem::path(path).parent_path() / name).string(), std::nullopt);
}

// ---- The history pan ----

void VarkBrowserView::setVisualHistoryNavigationGesture(std::shared_ptr<sdk::PanGestureRecognizer> gesture) {
  if (gesture == _visnavGesture) return;
  // The old recognizer loses its delegate as well as its view, so it no longer asks this view
  // anything. Passing null stops after this step.
  if (_visnavGesture) {
    removeGestureRecognizer(_visnavGesture.get());
    _visnavGesture->setDelegate({});
  }
  _visnavGesture = std::move(gesture);
  if (!_visnavGesture) return;
  _visnavGesture->setDelegate(std::static_pointer_cast<VarkBrowserView>(shared_from_this()));
  addGestureRecognizer(_visnavGesture);
}

bool VarkBrowserView::gestureRecognizerShouldBegin(sdk::GestureRecognizer* recognizer) {
  // Only the history pan is judged here; any other recognizer may begin.
  if (!recognizer || recognizer != _visnavGesture.get()) return true;
  sdk::CGPoint v = _visnavGesture->velocityInView(this);
  // In whole points per second: a pan exactly as steep as 45 degrees is not horizontal.
  int32_t vx = int32_t(v.x), vy = int32_t(v.y);
  // Speeds of 100.9 across and 100.2 down both become 100, so that pan is refused. Past this line
  // vx can't be 0, which leaves just the two directions below.
  if (std::abs(vy) >= std::abs(vx)) return false;
  std::shared_ptr<WebBrowserNavigationDelegate> navigation = navDelegate();
  if (!navigation || !_varkScrollView) return false;
  const sdk::CGPoint offset = _varkScrollView->contentOffset();
  // A finger moving right goes back, and only with the page exactly at its left edge. Elsewhere
  // the same movement is left to scrolling.
  if (v.x > 0) return navigation->canGoBack() && offset.x == 0;
  // Going forward needs the exact right end: a view 320 wide at offset 320 over content 640 wide.
  return navigation->canGoForward() && bounds().size.width + offset.x == _varkScrollView->contentSize().width;
}

bool VarkBrowserView::gestureRecognizerShouldRecognizeSimultaneouslyWithGestureRecognizer(
    sdk::GestureRecognizer* recognizer, sdk::GestureRecognizer* other) {
  // The pan gives way to the pinch that zooms the page.
  sdk::GestureRecognizer* pinch = _varkScrollView ? _varkScrollView->pinchGestureRecognizer().get() : nullptr;
  // Without a pinch recognizer there is nothing to give way to, and the answer is true for every
  // pair.
  return !(pinch && recognizer == _visnavGesture.get() && other == pinch);
}

}  // namespace zarvo
