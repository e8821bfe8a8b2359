// The view side of the web-view browser: installing and removing its web view, frame and
// insets applied at layout, scroll observation, captures, the security state and the
// saved view state of entries (form inputs, viewport).
#include <cmath>

#include "browser/webview/web_view_with_js.h"
#include "browser/webview/zv_page_state_serializer.h"
#include "net/protocols/standard_url_protocol.h"
#include "sdk/foundation/clock.h"
#include "sdk/foundation/value.h"
#include "sdk/uikit/device.h"
#include "sdk/uikit/gesture_recognizer.h"
#include "services/url/url_zarvo.h"

namespace zarvo {
namespace {

// Notes when a touch on its view last ended; never recognizes, so it takes nothing from
// the page or the other recognizers.
class TouchEndRecorder : public sdk::GestureRecognizer {
 public:
  // With both settings off, the views under the finger still get their touches, and get the end of
  // a touch without waiting for this recognizer.
  TouchEndRecorder() {
    setCancelsTouchesInView(false);
    setDelaysTouchesEnded(false);
  }
  const char* className() const override { return "ZarvoTouchEndRecorder"; }
  // Monotonic seconds, or -1 until a first touch has ended; touchEndedRecently tests for the
  // negative value before it subtracts.
  double lastEnd() const { return lastEnd_; }

 protected:
  void touchesEnded(const sdk::TouchSet&, sdk::Event*) override {
    lastEnd_ = sdk::Clock::monotonic();
    setState(State::Failed);
  }
  // A cancelled touch leaves lastEnd_ as it was, so it never opens the gesture window.
  void touchesCancelled(const sdk::TouchSet&, sdk::Event*) override { setState(State::Failed); }

 private:
  double lastEnd_ = -1;
};

// The same scheme, host and port.
bool SameOrigin(const sdk::URL& a, const sdk::URL& b) {
  // Two null URLs are not the same origin either, so a page without an address matches nothing.
  if (a.isNull() || b.isNull()) return false;
  return a.scheme() == b.scheme() && a.host() == b.host() && a.port() == b.port();
}

// How long after a touch ended a page's request counts as the user's.
constexpr double kUserGestureWindow = 1.0;

}  // namespace

// --- Installing the web view ---

void WebViewWithJS::setWebView(std::shared_ptr<sdk::WebView> webView) {
  if (webView_ && webView_->superview() == this) webView_->removeFromSuperview();
  webView_ = std::move(webView);
  if (!webView_) return;
  // Searching backwards from position 0 can only match at the start, so this is a prefix test:
  // "iPhone7,2" gives 0, "iPad4,1" gives npos.
  bool phone = sdk::Device::current().model.rfind("iPhone", 0) == 0;
  webView_->setDataDetectorTypes(phone ? sdk::DataDetectorTypePhoneNumber : sdk::DataDetectorTypeNone);
  attachWebView();
}

void WebViewWithJS::attachWebView() {
  if (!webView_) return;
  std::shared_ptr<WebViewWithJS> me = self();
  webView_->setDelegate(std::static_pointer_cast<sdk::WebViewDelegate>(me));
  sdk::WebScrollView* scroll = webView_->scrollView().get();
  scroll->setDecelerationRate(sdk::ScrollViewDecelerationRateNormal);
  // The qualified call runs the base class's setter instead of the web scroll view's own, the same
  // route that setWebScrollViewContentInset takes to avoid a reflow.
  scroll->ScrollView::setContentInset(contentInset_);
  scroll->setDelegate(std::static_pointer_cast<sdk::ScrollViewDelegate>(me));
  webView_->setScalesPageToFit(true);
  webView_->setAutoresizingMask(sdk::ViewAutoresizingFlexibleWidth | sdk::ViewAutoresizingFlexibleHeight);
  webView_->setBackgroundColor(sdk::Color::whiteColor());
  webView_->setAccessibilityIdentifier("webview");
  webContentView_ = webView_->contentView();
  webView_->setPageFactScripts(pageFactScripts());
  // Both callbacks hold a bare this, so they must not outlive the browser. disconnectWebView
  // removes them by the same observer and key names; a key added here has to be removed there too.
  scroll->addObserver(this, "contentOffsetPinned", [this] { restoreViewPortIfNeeded(true); });
  scroll->addObserver(this, "contentOffset", [this] {
    if (sdk::ScrollView* observed = scrollView()) viewPortChangedByContentOffset(observed->contentOffset());
  });
  if (sdk::Device::current().idiom != sdk::UserInterfaceIdiom::Pad) scroll->setScrollsToTop(false);
  addSubview(webView_);
  // The recorder sits on the browser, not on the web view, so it is made once and keeps its last
  // time when the web view is replaced.
  if (!touchRecorder_) {
    touchRecorder_ = std::make_shared<TouchEndRecorder>();
    addGestureRecognizer(touchRecorder_);
  }
}

// Leaves webView_ set, because removeWebView still has to stop its loading. The delegate goes
// first, so the later steps are not reported back to this browser.
void WebViewWithJS::disconnectWebView() {
  if (!webView_) return;
  webView_->setDelegate({});
  webContentView_.reset();
  webView_->removeFromSuperview();
  webView_->scrollView()->removeObserver(this, "contentOffsetPinned");
  webView_->scrollView()->removeObserver(this, "contentOffset");
}

// Also works without a web view: disconnectWebView then returns at once and the state below is
// still reset. Invalidating the timer keeps a delayed viewport restore from reaching a web view
// created afterwards.
void WebViewWithJS::removeWebView() {
  disconnectWebView();
  setRestoring(false);
  stopProgress();
  if (viewPortRestore_) viewPortRestore_->invalidate();
  if (webView_) webView_->stopLoading();
  webView_.reset();
  loadState_ = WebViewWithJSStateEmpty;
  failedDocumentURL_ = sdk::URL();
}

// Does nothing while a web view exists; to get a fresh one, call removeWebView first.
void WebViewWithJS::recreateWebView() {
  if (!webView_) setWebView(std::make_shared<sdk::WebView>(bounds()));
}

sdk::ScrollView* WebViewWithJS::scrollView() { return webView_ ? webView_->scrollView().get() : nullptr; }

bool WebViewWithJS::hasPDFSubView() {
  sdk::ScrollView* scroll = scrollView();
  return scroll && subviewOfClassNamed(*scroll, "UIWebPDFView") != nullptr;
}

// The window includes its end: a touch that ended at 10.0 still counts at 10.8 (0.8 s) but not at
// 11.2 (1.2 s).
bool WebViewWithJS::touchEndedRecently() const {
  auto recorder = std::static_pointer_cast<TouchEndRecorder>(touchRecorder_);
  if (!recorder || recorder->lastEnd() < 0) return false;
  double since = sdk::Clock::monotonic() - recorder->lastEnd();
  return since >= 0 && since <= kUserGestureWindow;
}

// --- Layout ---

void WebViewWithJS::setFrame(const sdk::CGRect& frame) {
  // Compared with the requested frame_, not with the one the view has now, since the two differ
  // between this call and the next layout.
  if (sdk::CGRectEqualToRect(frame, frame_)) return;
  frame_ = frame;
  // The size is applied at the next layout, together with the insets.
  setCenter(sdk::CGPointMake(sdk::CGRectGetMidX(frame), sdk::CGRectGetMidY(frame)));
  setNeedsLayout();
}

void WebViewWithJS::didMoveToWindow() {
  CommonWebBrowser::didMoveToWindow();
  recoverTerminatedPage();
}

void WebViewWithJS::layoutSubviews() {
  // Must come before the base class's layout, which would otherwise work with the old size.
  updateInsetsAndFrame();
  CommonWebBrowser::layoutSubviews();
}

void WebViewWithJS::setContentInset(const sdk::EdgeInsets& inset) {
  sdk::ScrollView* scroll = scrollView();
  // A change during a zoom is dropped, not kept for later; the caller has to set the insets again
  // once the zoom is over.
  if (scroll && scroll->isZooming()) return;
  if (inset == contentInset_) return;
  contentInset_ = inset;
  setNeedsLayout();
}

// Brings the real view into line with frame_ and contentInset_. When both already match it returns
// early, so repeated layouts leave the scroll view alone.
void WebViewWithJS::updateInsetsAndFrame() {
  bool sameFrame = sdk::CGRectEqualToRect(sdk::View::frame(), frame_);
  sdk::ScrollView* scroll = scrollView();
  if (!scroll) {
    if (!sameFrame) sdk::View::setFrame(frame_);
    return;
  }
  if (scroll->contentInset() == contentInset_ && sameFrame) return;
  // Setting insets and frame can move the content; the flag keeps scrollViewDidScroll from passing
  // those moves to the owner. It has to be cleared on every way out after this point.
  blockDelegate_ = true;
  sdk::CGPoint offset = scroll->contentOffset();
  scroll->setScrollIndicatorInsets(contentInset_);
  // A new frame lays the page out anyway, so the insets then go in without a reflow of their own.
  // When only the insets change, the web scroll view's setter has to do that layout.
  setWebScrollViewContentInset(contentInset_, !sameFrame);
  sdk::View::setFrame(frame_);
  // An inset change alone keeps the page where it was.
  if (sameFrame && scroll->contentOffset() != offset) scroll->setContentOffset(offset);
  blockDelegate_ = false;
}

void WebViewWithJS::setWebScrollViewContentInset(const sdk::EdgeInsets& inset, bool avoidReflow) {
  if (!webView_) return;
  sdk::WebScrollView* scroll = webView_->scrollView().get();
  if (avoidReflow)
    scroll->ScrollView::setContentInset(inset);
  else
    scroll->setContentInset(inset);
}

void WebViewWithJS::scrollViewDidScroll(sdk::ScrollView* scroll) {
  if (blockDelegate_) return;
  std::shared_ptr<WebBrowserDelegate> owner = delegate();
  if (owner && owner->respondsTo(WebBrowserDelegate::Method::browserScrollViewDidScroll))
    owner->browserScrollViewDidScroll(scroll);
}

// --- Captures ---

sdk::View* WebViewWithJS::captureView() {
  sdk::ScrollView* scroll = scrollView();
  return scroll ? static_cast<sdk::View*>(scroll) : this;
}

std::shared_ptr<sdk::Image> WebViewWithJS::captureImage(const sdk::CGRect& rect, const sdk::CGRect& frame, double scale,
                                                        const std::shared_ptr<sdk::Color>& backgroundColor,
                                                        bool forceRenderInContext) {
  blockDelegate_ = true;
  // The qualifier is needed: inside this method the plain name would find the member itself and
  // not the free function.
  std::shared_ptr<sdk::Image> image =
      zarvo::captureImage(*this, rect, frame, scale, backgroundColor, forceRenderInContext);
  blockDelegate_ = false;
  return image;
}

std::vector<sdk::View*> WebViewWithJS::viewsForVisualNavigation() {
  std::vector<sdk::View*> views;
  if (webContentView_) views.push_back(webContentView_.get());
  if (sdk::ScrollView* scroll = scrollView()) views.push_back(scroll);
  return views;
}

// --- Security state ---

void WebViewWithJS::alignSecurityState(bool force) {
  int32_t state = securityState();
  // Without force only a secure state is checked again. With force every state is, except a
  // certificate problem, which this method never lifts.
  if (!((force && state != kSecurityStateCertificateProblem) || state == kSecurityStateSecure)) return;
  sdk::URL page = jsURL();
  // Checked before the page's own report, so known certificate issues win over a page that calls
  // itself secure, and with force over a failed connection too.
  if (isHttps(page) && StandardURLProtocol::areIssuesWithSertificate(generateProtectionSpace(page))) {
    setSecurityState(kSecurityStateCertificateProblem);
    return;
  }
  if (state == kSecurityStateConnectionFailed) return;
  bool secure = webView_ && sdk::Value(webView_->pageFact(kSecurePageScript)).boolValue();
  setSecurityState(secure ? kSecurityStateSecure : kSecurityStateNotSecure);
}

void WebViewWithJS::didReceiveSecurity(int32_t security) {
  // A loading thread: the state and its delegate belong to the main thread.
  std::weak_ptr<sdk::View> weakSelf = weak_from_this();
  // The browser may be gone by the time the block runs, so it is held weakly and locked again on
  // the main thread.
  sdk::DispatchQueue::main()->async([weakSelf, security] {
    auto browser = std::static_pointer_cast<WebViewWithJS>(weakSelf.lock());
    if (!browser) return;
    switch (security) {
      case 0:  // invalid
      case 3:  // deny
      case 5:  // recoverable failure
      case 6:  // fatal failure
      case 7:  // other error
        browser->setSecurityState(kSecurityStateCertificateProblem);
        break;
      case -1:  // a secure request failed on the network
        browser->setSecurityState(kSecurityStateConnectionFailed);
        break;
      // The remaining codes, such as 1, 2 and 4, change nothing, so a good answer for one request
      // does not hide a problem found in another.
      default: break;
    }
  });
}

void WebViewWithJS::requestedToAcceptCertificate() {
  sdk::URL page = jsURL();
  // Recorded before the reload, so that the new request already finds the certificate accepted.
  StandardURLProtocol::certificateAccepted(generateProtectionSpace(page));
  reload();
}

// --- View state ---

std::string WebViewWithJS::serializeState() { return ZVPageStateSerializer::serialize(webView_.get()); }

void WebViewWithJS::applySerializedState(const std::string& state) {
  ZVPageStateSerializer::restore(webView_.get(), state);
}

void WebViewWithJS::loadPageStateFromPoint(const std::shared_ptr<WebViewHistoryPoint>& point) {
  if (!point) return;
  // Another site's page never gets the inputs saved for this one.
  if (!SameOrigin(jsURL(), point->url())) return;
  applySerializedState(point->inputsState());
}

void WebViewWithJS::restoreViewPortIfNeeded(bool now) {
  // Only the entry being loaded may move the page, and only while the browser's address is still
  // that entry's.
  if (!loadingPoint_ || !isEquivalent(loadingPoint_->url(), url())) return;
  // A newer request replaces a pending one, so at most one delayed restore is waiting.
  if (viewPortRestore_) viewPortRestore_->invalidate();
  viewPortRestore_.reset();
  if (now) {
    restoreViewPort();
    return;
  }
  std::weak_ptr<sdk::View> weakSelf = weak_from_this();
  viewPortRestore_ = sdk::Timer::scheduled(0.1, false, [weakSelf](sdk::Timer&) {
    if (auto browser = std::static_pointer_cast<WebViewWithJS>(weakSelf.lock())) browser->restoreViewPort();
  });
}

void WebViewWithJS::restoreViewPort() {
  sdk::ScrollView* scroll = scrollView();
  if (!loadingPoint_ || !canRestoreViewPort_ || !loadingPoint_->canUseContentPosition() || !scroll) return;
  // The moves below reach viewPortChangedByContentOffset through the offset observer, which may
  // clear the permission if the scroll view is still decelerating. The saved value is put back, so
  // only later moves by the user count.
  bool couldRestore = canRestoreViewPort_;
  setNeedsDisplay();
  // The saved zoom is relative to the page's minimum: 2 with a minimum of 0.5 gives a scale of 1.
  // It is set before the offset because zooming can move the content.
  scroll->setZoomScale(loadingPoint_->contentZoom() * scroll->minimumZoomScale());
  sdk::CGPoint offset = loadingPoint_->contentOffset();
  // Moved away first, so that the page is drawn again at the offset.
  scroll->setContentOffset(sdk::CGPointMake(offset.x, offset.y + 10));
  scroll->setContentOffset(offset);
  canRestoreViewPort_ = couldRestore;
  restoredViewPort_ = true;
}

// The new position is not looked at, only whether a finger or its momentum is behind the move.
// Scrolls made by code keep the permission, and so does any scroll before the first restore.
void WebViewWithJS::viewPortChangedByContentOffset(sdk::CGPoint) {
  sdk::ScrollView* scroll = scrollView();
  if (!restoredViewPort_ || !scroll || !loadingPoint_ || !isEquivalent(loadingPoint_->url(), url())) return;
  if (scroll->isZooming() || scroll->isTracking() || scroll->isDragging() || scroll->isDecelerating())
    canRestoreViewPort_ = false;
}

}  // namespace zarvo
