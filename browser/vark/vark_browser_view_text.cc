// The Vark browser view's text tools: the selection overlay over the page, the long press
// that starts a selection or opens the context menu, and the native text box the program
// lays over a form field.
#include <algorithm>
#include <utility>

#include "bindings/vm_entry.h"
#include "browser/model/focus_element.h"
#include "browser/vark/vark_browser_view.h"
#include "runtime/graphics/text/nvx_font.h"
#include "sdk/foundation/dispatch.h"
#include "sdk/uikit/keyboard.h"
#include "services/shell/notification.h"
#include "toolkit/categories/view_zarvo.h"
#include "vesk/engine/nvx_document_lite.h"
#include "vesk/page/vark_block_map.h"
#include "vesk/view/vark_page_view.h"

namespace zarvo {

namespace {

// The margin kept around a field the page moves into view, in document units.
constexpr double kTextBoxMargin = 5;

}  // namespace

// ---- Text selection ----

bool VarkBrowserView::withTextSelection(
    const std::function<void(_NvxTextSelection* selection, const uint32_t* offsets, int32_t count)>& block) {
  // The result tells a caller whether block ran. It stays false without a page view, or when the
  // selection component can't be had or is null, and turns true only after block has returned.
  bool ran = false;
  if (!_varkView) return false;
  _varkView->withDocument([&](NvxDocumentLite* document) {
    VarkPageView* pageView = NvxDocumentLite_getPageView(document);
    void* selection = nullptr;
    if (!pageView || VarkPageView_getComponent(pageView, VARK_VIEW_COMPONENT_TEXT_SELECTION, &selection) != 0 ||
        !selection)
      return;
    // The pointer handed on starts VARK_BLOCK_OFFSETS_HEADER entries before the first fold offset,
    // while the count comes from the page view as it is. Without folds block gets null and 0, so
    // it must accept both.
    const uint32_t* folds = VarkPageView_getFoldOffsets(pageView);
    block(static_cast<_NvxTextSelection*>(selection), folds ? folds - VARK_BLOCK_OFFSETS_HEADER : nullptr,
          folds ? VarkPageView_getFoldCount(pageView) : 0);
    ran = true;
  });
  return ran;
}

void VarkBrowserView::startSelectingTextAtPoint(sdk::CGPoint point) {
  // The program is told first, and it is told even when there is no overlay to show.
  if (_varkView)
    _varkView->withDovraBrowser(
        [](dovra_ref_t* browser) { VMEntry::nativeui_api_NativeUIBrowser_selectionEnable(true, 0, 0, *browser); });
  if (!_textSelectionView) return;
  // The start point is set before the overlay goes on screen. The overlay covers the whole view,
  // just above the scroll view, and layoutSubviews renews its frame while it has a superview.
  _textSelectionView->setStartPosition(point);
  _textSelectionView->setFrame(bounds());
  insertSubviewAboveSubview(_textSelectionView, _varkScrollView.get());
}

void VarkBrowserView::cancelTextSelection() {
  // The overlay object is kept for the next selection. Having no superview is what the layout and
  // animation methods take as "not shown".
  if (_textSelectionView) {
    _textSelectionView->clear();
    _textSelectionView->removeFromSuperview();
  }
  if (_varkView)
    _varkView->withDovraBrowser(
        [](dovra_ref_t* browser) { VMEntry::nativeui_api_NativeUIBrowser_selectionEnable(false, 0, 0, *browser); });
}

std::string VarkBrowserView::selectedText() {
  return _textSelectionView ? _textSelectionView->selectedText() : std::string();
}

void VarkBrowserView::longPressedAtPoint(sdk::CGPoint point) {
  std::shared_ptr<FocusElement> element = focusElement();
  std::shared_ptr<WebBrowserDelegate> owner = delegate();
  // The delegate is checked before the kind of element, so selecting plain text also needs one
  // that answers longPressedElement.
  if (!element || !owner || !owner->respondsTo(WebBrowserDelegate::Method::longPressedElement)) return;
  // Plain page content (no link, picture or field) is selected; anything else has a menu.
  if (element->type() & kFocusElementOther)
    startSelectingTextAtPoint(point);
  else
    owner->longPressedElement(element);
}

// ---- Content moves ----

void VarkBrowserView::willAnimateContent() {
  // An overlay outside the view tree is skipped, whereas an open text box is told of the move in
  // any case.
  if (_textSelectionView && _textSelectionView->superview()) {
    _textSelectionView->setNeedsLayout();
    _textSelectionView->willAnimateContent();
  }
  if (_textBox) _textBox->willAnimate();
}

void VarkBrowserView::didAnimateContent() {
  if (_textSelectionView && _textSelectionView->superview()) {
    _textSelectionView->setNeedsLayout();
    _textSelectionView->didAnimateContent();
  }
  if (_textBox) _textBox->didAnimate();
}

void VarkBrowserView::focus() {
  // An open text box takes the focus in place of the page, which is then left alone even if the
  // box has no view.
  if (_textBox) {
    if (sdk::View* view = _textBox->view()) {
      bringSubviewToFront(view);
      view->becomeFirstResponder();
    }
    return;
  }
  if (!isFirstResponder()) becomeFirstResponder();
  setNeedsLayout();
}

// ---- The native text box ----

bool VarkBrowserView::openTextBoxWithString(const std::string& text, uint8_t options, const sdk::CGRect& position,
                                            NvxFont* font) {
  // False means that no box could be made. True means only that one is queued: it appears when the
  // main queue runs the block below.
  std::shared_ptr<IOSNativeTextBox> box = IOSNativeTextBox::initWithOptions(options);
  if (!box) return false;
  if (std::shared_ptr<sdk::Font> platform = NvxFont_getUIFont(font, 1.0)) box->setFont(std::move(platform));
  box->setValue(text);
  box->setDocumentRect(position);
  box->setDelegate(std::static_pointer_cast<VarkBrowserView>(shared_from_this()));
  // Becoming first responder must wait until the program's call has returned.
  std::weak_ptr<VarkBrowserView> weak = std::static_pointer_cast<VarkBrowserView>(shared_from_this());
  // The block owns the box, which nothing else here keeps until setTextBox, but holds the view
  // weakly. If the view is gone by then, the box goes with the block.
  sdk::DispatchQueue::main()->async([weak, box] {
    auto self = weak.lock();
    if (!self) return;
    // The box must be the current one before layoutTextBox, which returns at once without it. The
    // focus comes last, when the box's view is in the tree and has its frame.
    self->setTextBox(box);
    sdk::View* view = box->view();
    if (!view) return;
    self->addSubview(view->shared_from_this());
    self->layoutTextBox(true, true);
    self->bringSubviewToFront(view);
    view->becomeFirstResponder();
  });
  return true;
}

void VarkBrowserView::nativeTextBoxDidClose(IOSNativeTextBox* box) {
  // A report from a box that is no longer the current one is ignored, so it can't drop its
  // successor.
  if (!box || box != _textBox.get()) return;
  _textBox->setDelegate({});
  _textBox.reset();
}

void VarkBrowserView::closeTextBox() {
  if (!_textBox) return;
  // The member is emptied and the delegate cleared before close(), so closing can't come back into
  // nativeTextBoxDidClose for this box. The local pointer keeps it alive until close() returns.
  std::shared_ptr<IOSNativeTextBox> box = std::move(_textBox);
  box->setDelegate({});
  box->close();
}

void VarkBrowserView::layoutTextBox(bool scroll, bool zoom) {
  if (!_varkView) return;
  layoutTextBox(scroll, _varkView->viewport().size, zoom);
}

void VarkBrowserView::layoutTextBox(bool scroll, sdk::CGSize viewportSize, bool zoom) {
  if (!_textBox || !_varkView) return;
  const sdk::CGRect d = _textBox->documentRect();
  // The negative inset widens the field on each side: {10, 20, 30, 40} becomes {5, 15, 40, 50}.
  if (scroll) _varkView->moveRect(sdk::CGRectInset(d, -kTextBoxMargin, -kTextBoxMargin), viewportSize, zoom, true);
  // The rectangle and the viewport are read after the move, so that the frame below fits the
  // page's new place.
  const sdk::CGRect s = _varkView->scaledRectFromDocument(d);
  const sdk::CGRect viewport = _varkView->viewport();
  // Taking off the viewport's origin turns page coordinates into visible ones, and the page view's
  // frame less its bounds carries them into this view. With both of those at 0, a scaled x of 100
  // under a viewport at 40 gives 60.
  sdk::CGRect frame = {{s.origin.x + frameX(*_varkView) - boundsX(*_varkView) - viewport.origin.x,
                        s.origin.y + frameY(*_varkView) - boundsY(*_varkView) - viewport.origin.y},
                       s.size};
  _textBox->setFrame(sdk::CGRectInset(frame, 1, 1));
  const double zoomScale = _varkScrollView ? _varkScrollView->zoomScale() : 1;
  // The scale is relative to the normal zoom: a zoom of 3 over a normal 1.5 gives 2.
  _textBox->setScale(float(zoomScale / _varkView->normalZoomScale()));
}

void VarkBrowserView::keyboardWillShow(const sdk::Notification& notification) {
  if (!_textBox || !_varkView) return;
  const sdk::Value& end = notification.userInfo()[sdk::kKeyboardFrameEndUserInfoKey];
  const sdk::CGRect k = convertScreenRect(*_varkView, sdk::CGRectFromString(end.string()));
  const sdk::CGRect b = _varkView->bounds();
  // Only the height above the keyboard counts as visible: a keyboard top at 300 over bounds
  // starting at 0 leaves 300. The zoom stays as it is.
  layoutTextBox(true, {b.size.width, k.origin.y - b.origin.y}, false);
}

std::optional<sdk::URLRequest> VarkBrowserView::willLoadRequest(const std::optional<sdk::URLRequest>& request) {
  std::optional<sdk::URLRequest> allowed = CommonWebBrowser::willLoadRequest(request);
  // A refused request leaves the page in place, and so its text box too.
  if (allowed) closeTextBox();
  return allowed;
}

}  // namespace zarvo
