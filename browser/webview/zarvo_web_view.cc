/*
 * Gives a scripted web view what a browser tab needs: requests nothing can open become searches,
 * web-form logins are saved and refilled, HTTP logins are asked for, and touches become element
 * menus and a one-finger zoom. setupInternals must run before the recognizers are attached,
 * because it creates them and registers the view as a handler of its own events. A submitted form
 * waits in credentials_ until the alert is answered; an HTTP challenge waits in authDialogs_, and
 * its answer loads the document again. The zoom's arithmetic is kept apart from the views, while
 * tapToZoom holds the running totals between finger moves.
 */
#include "browser/webview/zarvo_web_view.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <utility>

#include "browser/clavo/clavo.h"
#include "browser/links/special_link_handlers.h"
#include "browser/model/focus_element.h"
#include "net/protocols/standard_url_protocol.h"
#include "sdk/foundation/ascii_case.h"
#include "sdk/foundation/log.h"
#include "sdk/uikit/alert_view.h"
#include "sdk/uikit/application.h"
#include "sdk/uikit/device.h"
#include "sdk/uikit/pinch_gesture_recognizer.h"
#include "sdk/uikit/scroll_view.h"
#include "sdk/uikit/tap_gesture_recognizer.h"
#include "sdk/uikit/text_field.h"
#include "services/shell/notification.h"
#include "services/shell/settings.h"
#include "services/shell/utility.h"
#include "services/url/typed_address.h"
#include "services/url/url_zarvo.h"
#include "toolkit/categories/scroll_view_zarvo.h"

namespace zarvo {
namespace {

using State = sdk::GestureRecognizerState;

// Scheme, host and port (the scheme's default when none is written) of a URL.
std::string Origin(const sdk::URL& url) {
  std::string scheme = sdk::AsciiLowercase(url.scheme().value_or(""));
  int port = url.port().value_or(scheme == "https" ? 443 : scheme == "http" ? 80 : -1);
  return scheme + "://" + sdk::AsciiLowercase(url.host().value_or("")) + ":" + std::to_string(port);
}

bool SavePasswords() { return Settings::getBool(kSettingsSavePasswords); }

}  // namespace

// --- The logins of Clavo ---

bool ClavoLoginFormStore::checkCredentials(sdk::WebView* webView, const sdk::URL& pageURL) {
  // These four methods hand over to Clavo unchanged. The web view calls them through the
  // LoginFormStore interface, so it can be built with another store, or with none, which its
  // methods check for.
  return Clavo::checkCredentials(webView, pageURL);
}

std::string ClavoLoginFormStore::loginForm(sdk::WebView* webView) { return Clavo::getLoginFormFromWebView(webView); }

void ClavoLoginFormStore::storeFormData(const std::string& json, bool savePassword, const sdk::URL& pageURL) {
  // A false savePassword still reaches the store: the alert's "never" answer arrives this way, to
  // mark the form.
  Clavo::storeFormData(json, savePassword, pageURL);
}

void ClavoLoginFormStore::fillForms(sdk::WebView* webView, const sdk::URL& pageURL) {
  Clavo::getFormEntriesFromStorageAndFill(webView, pageURL);
}

// --- The one-finger zoom's arithmetic ---

void OneFingerZoom::travel(double* zoom, double* yChange, double d, double up, double down) {
  // A travel that crosses the starting height is measured in two pieces, each against the
  // distance of its own side.
  double pieces[2] = {d, 0};
  int count = 1;
  // With up 100, down 300, *yChange 30 and d -90, the sum -60 lies on the other side, so the
  // pieces are -30 and -60. They add -30/100 and -60/300, taking a zoom of 0.3 through 0 to -0.2.
  // A travel that starts or ends exactly at the starting height crosses nothing and stays whole.
  if (*yChange != 0 && (*yChange > 0) != (*yChange + d > 0) && *yChange + d != 0) {
    pieces[0] = -*yChange;
    pieces[1] = d + *yChange;
    count = 2;
  }
  for (int i = 0; i < count; i++) {
    double e = pieces[i];
    if (e == 0) continue;
    *yChange += e;
    // The side is judged after the piece is added. A piece that ends exactly at the starting
    // height has to be told by its sign: a negative one came back from above, a positive one from
    // below.
    bool above = *yChange > 0 || (*yChange == 0 && e < 0);
    // A distance of zero or less must not divide: it would give an infinite zoom or turn its
    // direction round. The 2 used instead spans the whole range from -1 to 1, and the clamp cuts
    // off what is too much.
    double divisor = above ? up : down;
    // No room on that side (the finger started at its edge): any travel there goes all
    // the way.
    *zoom += divisor > 0 ? e / divisor : (e > 0 ? 2 : -2);
  }
  *zoom = std::clamp(*zoom, -1.0, 1.0);
}

double OneFingerZoom::scale(double zoom, double minimumScale, double maximumScale) {
  // Two straight lines that meet at scale 1 when zoom is 0. With limits 0.5 and 3, a zoom of 0.5
  // gives 2, -0.5 gives 0.75, and the ends 1 and -1 give exactly 3 and 0.5.
  return zoom > 0 ? (maximumScale - 1) * zoom + 1 : (1 - minimumScale) * zoom + 1;
}

sdk::CGRect OneFingerZoom::targetRect(const sdk::CGRect& start, sdk::CGPoint tap, double scale, double zoom) {
  double width = start.size.width / scale;
  double height = start.size.height / scale;
  // The tapped point keeps its relative place in the smaller rect. For a start 300 wide at x 0, a
  // tap at 200 and scale 2, the width is 150 and the left edge 100, so the tap lies two thirds
  // across, as before.
  double anchoredX = tap.x - (tap.x - sdk::CGRectGetMinX(start)) / scale;
  double anchoredY = tap.y - (tap.y - sdk::CGRectGetMinY(start)) / scale;
  double centredX = sdk::CGRectGetMidX(start) - width * 0.5;
  double centredY = sdk::CGRectGetMidY(start) - height * 0.5;
  // Pushes the rect on past the anchored place, away from the centred one, by at most a quarter of
  // the gap between them. In the example above the centred edge is 75, so at zoom 1 the edge goes
  // from 100 to 106.25. At zoom 0 nothing is added.
  double pull = 0.5 * std::fabs(zoom) * 0.5;
  return sdk::CGRectMake(anchoredX + (anchoredX - centredX) * pull, anchoredY + (anchoredY - centredY) * pull, width,
                         height);
}

// --- Creation and teardown ---

ZarvoWebView::ZarvoWebView(const sdk::CGRect& frame, bool incognito, std::shared_ptr<LoginFormStore> logins,
                           SearchURLForQuery search)
    : WebViewWithJS(frame, incognito), logins_(std::move(logins)), search_(std::move(search)) {}

// The observer's callback holds a bare this, so it must not outlive the view. shutdown removes it
// as well; this covers a view destroyed without one.
ZarvoWebView::~ZarvoWebView() { Notification::removeObserver(this); }

std::shared_ptr<ZarvoWebView> ZarvoWebView::zarvoSelf() {
  // shared_from_this needs a shared_ptr that already owns the object, so this cannot be called
  // from the constructor. That is why the recognizers and the handler are set up in
  // setupInternals.
  return std::static_pointer_cast<ZarvoWebView>(shared_from_this());
}

std::vector<std::string> ZarvoWebView::pageFactScripts() const {
  // The login a page submitted is read when the next load starts.
  std::vector<std::string> scripts = WebViewWithJS::pageFactScripts();
  scripts.push_back(Clavo::kSubmittedFormScript);
  return scripts;
}

void ZarvoWebView::setupInternals() {
  // Comes first because the steps below ask for the content view and the scroll view. Without
  // those, the recognizers would be created but not attached, nor ordered against the page's own.
  WebViewWithJS::setupInternals();
  createGestureRecognizers();
  Notification::addObserver(
      this, [this](const sdk::Notification&) { onPrepareToSaveSession(); }, ZARVO_kNotificationPrepareToSaveSession);
  setDownloadResourceDirectory(sdk::URL::fileURLWithPath(Utility::tmpDownloadsDir(), true));
  addHandler(std::static_pointer_cast<WebViewWithJSHandler>(zarvoSelf()), false);
}

void ZarvoWebView::shutdown() {
  WebViewWithJS::shutdown();
  Notification::removeObserver(this);
}

std::shared_ptr<SpecialLinkDispatcher> ZarvoWebView::sharedSpecialLinkDispatcher() {
  return WebViewSpecialLinkDispatcher();
}

// --- Requests ---

void ZarvoWebView::loadURL(const sdk::URL& url, PageLoadReason reason) {
  // Noted before the load is handed on, so that willLoadRequest can compare against it. Opening a
  // web address clears it, and a file opened earlier no longer passes; a reload leaves it as it
  // was.
  if (reason != WebBrowserLoadReasonReload) applicationFileURL_ = url.isFileURL() ? url : sdk::URL();
  WebViewWithJS::loadURL(url, reason);
}

std::optional<sdk::URLRequest> ZarvoWebView::willLoadRequest(const std::optional<sdk::URLRequest>& request) {
  std::optional<sdk::URLRequest> passed = WebViewWithJS::willLoadRequest(request);
  // An empty answer from the base class stands: nothing below replaces it with a search.
  if (!passed) return passed;
  const sdk::URL original = passed->url();
  sdk::URL url = original;
  std::optional<std::string> scheme = url.scheme();
  if (!scheme || scheme->find('.') != std::string::npos) {
    // No scheme, or a dotted host read as one ("example.com:8080/a").
    sdk::URL web = sdk::URL::URLWithString("http://" + url.absoluteString());
    // If the text is no URL even with the prefix, it keeps its first form and goes on to the
    // checks below, where it may become a search.
    if (!web.isNull()) url = web;
  }
  sdk::Application* application = sdk::Application::shared();
  bool openable = isHypertext(url) || (application && application->canOpenURL(url.absoluteString()));
  // Only the file the application itself opened is loaded from the disk.
  bool applicationFile = url.isFileURL() && isEquivalent(url, applicationFileURL_);
  // The browser's own pages and addresses are loaded as they are.
  const AddressKind kind = AddressOfURL(url, AddressContext()).kind;
  bool own = kind == AddressKind::kInternal || kind == AddressKind::kOwn;
  // An address with nothing after its scheme is searched for, even when the scheme itself could be
  // opened.
  bool keep = (openable || applicationFile || own) && !url.resourceSpecifier().empty();
  if (!keep) {
    sdk::URL search = search_ ? search_(url.absoluteString(), incognito()) : sdk::URL();
    if (search.isNull()) {
      // Without a search engine the text stays what it was; the engine fails it as an
      // address it cannot load.
      sdk::Log::write("tab browser: no search for an address no application opens");
      return passed;
    }
    url = search;
  }
  if (isEquivalent(original, url)) return passed;
  return rewriteURL(*passed, url);
}

void ZarvoWebView::restoreStateWithHistory(const std::shared_ptr<History>& history) {
  WebViewWithJS::restoreStateWithHistory(history);
  // Puts the same recognizers on the scroll view in use after the restore, so setupInternals must
  // have created them by now.
  attachGestureRecognizers();
}

// --- Logins of web forms ---

void ZarvoWebView::browserStateChanged(WebViewWithJS*, int32_t state, const sdk::URL& url) {
  // Filling waits for the DOM, as there are no form fields to fill before it.
  if (state == WebViewWithJSStateHasDOM) didReceiveDOM(url);
}

void ZarvoWebView::didReceiveDOM(const sdk::URL& pageURL) {
  if (incognito() || !SavePasswords() || !webView() || !logins_) return;
  logins_->fillForms(webView().get(), pageURL);
}

void ZarvoWebView::browserDidStartLoading(WebViewWithJS*, const sdk::URL&) {
  // A form still in credentials_ means its question is open. Later loads then ask nothing, so the
  // answer cannot be applied to another page's login.
  if (incognito() || !SavePasswords() || !credentials_.empty() || !webView() || !logins_) return;
  // The form was submitted from the page still shown.
  sdk::URL page = jsURL();
  if (!logins_->checkCredentials(webView().get(), page)) return;
  std::string form = logins_->loginForm(webView().get());
  if (form.empty()) return;
  credentials_ = std::move(form);
  credentialsPage_ = page;
  showSavePasswordDialog([](sdk::AlertView* alert) { alert->setTag(kSavePasswordAlertTag); });
}

void ZarvoWebView::onPrepareToSaveSession() { stopProgress(); }

// --- HTTP logins ---

void ZarvoWebView::didReceiveAuth(const WebViewAuthRequest& request) {
  // The tab's document: the one loading, else the one shown.
  sdk::URL document = loadingURL().isNull() ? url() : loadingURL();
  // With no document loading or shown, the challenge's own address stands in, so the origin check
  // below passes and the dialog can appear.
  if (document.isNull()) document = request.URL;
  if (Origin(request.URL) != Origin(document)) {
    // Another site's resource in the page gets no dialog in the page's name; its challenge
    // stays refused.
    sdk::Log::write("tab browser: a login asked by another site's resource is refused");
    return;
  }
  stop();
  // The lambda fills in the alert through a reference to this local, so it has to run before the
  // call returns; only then is the entry moved into authDialogs_.
  AuthDialog dialog{{}, request, document};
  showAuthenticationDialogWithUsername("", request.URL.host().value_or(""), [&dialog](sdk::AlertView* alert) {
    alert->setAlertViewStyle(sdk::AlertViewStyle::LoginAndPasswordInput);
    alert->setTag(kAuthenticationAlertTag);
    dialog.alert = alert->weak_from_this();
  });
  authDialogs_.push_back(std::move(dialog));
}

void ZarvoWebView::alertViewClickedButtonAtIndex(sdk::AlertView* alertView, int64_t index) {
  if (!alertView) return;
  if (alertView->tag() == kSavePasswordAlertTag) {
    std::string form = std::move(credentials_);
    // A moved-from string has no promised content. Clearing it makes credentials_ empty for
    // certain, which browserDidStartLoading requires before it asks again.
    credentials_.clear();
    // Never (0) marks the form, save (1) keeps the login, no (2) keeps nothing. The question
    // is only asked by a browser that has a store.
    if (logins_ && !form.empty() && (index == 0 || index == 1))
      logins_->storeFormData(form, index == 1, credentialsPage_);
    credentialsPage_ = sdk::URL();
    // The page shown now is filled, whatever the answer was; it may no longer be the one the form
    // came from.
    if (webView() && logins_) logins_->fillForms(webView().get(), jsURL());
    return;
  }
  if (alertView->tag() != kAuthenticationAlertTag) return;
  // Several login dialogs can be waiting, so the entry is found by its alert. An alert that is
  // gone locks to null and cannot match, since alertView is not null here.
  auto it = std::find_if(authDialogs_.begin(), authDialogs_.end(),
                         [alertView](const AuthDialog& dialog) { return dialog.alert.lock().get() == alertView; });
  if (it == authDialogs_.end()) return;
  // The entry is taken out before the new load below, which may bring another challenge and so add
  // to authDialogs_.
  AuthDialog dialog = std::move(*it);
  authDialogs_.erase(it);
  // A refusal is kept for the space too: the next challenge goes on without a login.
  StoredCredential answer;
  if (index == 1) {
    sdk::TextField* user = alertView->textFieldAtIndex(0);
    sdk::TextField* password = alertView->textFieldAtIndex(1);
    if (user && password)
      answer.credential = sdk::URLCredential(user->text(), password->text(), sdk::kURLCredentialPersistenceNone);
  }
  // The answer is stored under the realm before the document is loaded again, so that the
  // challenge of that load can find it. Any button but 1 leaves the credential empty, which is the
  // refusal.
  StandardURLProtocol::applyCredential(std::move(answer), dialog.request.realm);
  loadURL(dialog.document, WebBrowserLoadReasonLoadRequest);
}

// --- Recognizers ---

void ZarvoWebView::createGestureRecognizers() {
  // The view owns the recognizers, so a strong pointer in their callbacks would form a cycle and
  // keep the view alive.
  auto weak = std::weak_ptr<ZarvoWebView>(zarvoSelf());
  auto delegate = std::static_pointer_cast<sdk::GestureRecognizerDelegate>(zarvoSelf());
  longPressRecognizer_ = std::make_shared<sdk::LongPressGestureRecognizer>();
  longPressRecognizer_->addTarget(this, [weak](sdk::GestureRecognizer* recognizer) {
    if (auto me = weak.lock()) me->handleLongPress(recognizer);
  });
  longPressRecognizer_->setDelegate(delegate);
  pinchGestureRecognizer_ = std::make_shared<sdk::PinchGestureRecognizer>();
  pinchGestureRecognizer_->addTarget(this, [weak](sdk::GestureRecognizer* recognizer) {
    if (auto me = weak.lock()) me->handlePinchGesture(recognizer);
  });
  pinchGestureRecognizer_->setDelegate(delegate);
  std::vector<std::shared_ptr<sdk::GestureRecognizer>> contentRecognizers;
  // The list is read once, so the waiting rules below cover only the recognizers the content view
  // has at this moment.
  if (webContentView()) contentRecognizers = webContentView()->gestureRecognizers();
  // The page's own long presses (its selection) give way to the element's menu.
  for (const auto& recognizer : contentRecognizers)
    if (dynamic_cast<sdk::LongPressGestureRecognizer*>(recognizer.get()))
      recognizer->requireGestureRecognizerToFail(longPressRecognizer_);
  // Off the phone there is no one-finger zoom: its recognizer stays null, which
  // attachGestureRecognizers checks before adding it.
  if (sdk::Device::current().idiom != sdk::UserInterfaceIdiom::Phone) {
    attachGestureRecognizers();
    return;
  }
  tapToZoomGestureRecognizer_ = std::make_shared<sdk::LongPressGestureRecognizer>();
  tapToZoomGestureRecognizer_->addTarget(this, [weak](sdk::GestureRecognizer* recognizer) {
    if (auto me = weak.lock()) me->handleTapToZoomGestureRecognizer(recognizer);
  });
  // A long press of zero duration that needs one tap first: tap, touch again, and it begins at
  // once, ready to follow the finger up or down.
  tapToZoomGestureRecognizer_->setMinimumPressDuration(0);
  tapToZoomGestureRecognizer_->setNumberOfTapsRequired(1);
  tapToZoomGestureRecognizer_->setNumberOfTouchesRequired(1);
  tapToZoomGestureRecognizer_->setDelaysTouchesBegan(false);
  tapToZoomGestureRecognizer_->setDelaysTouchesEnded(false);
  tapToZoomGestureRecognizer_->setCancelsTouchesInView(false);
  tapToZoomGestureRecognizer_->setDelegate(delegate);
  tapToZoomGestureRecognizer_->requireGestureRecognizerToFail(longPressRecognizer_);
  // The page's long presses and single taps wait to see that no zoom follows the tap.
  for (const auto& recognizer : contentRecognizers) {
    auto* tap = dynamic_cast<sdk::TapGestureRecognizer*>(recognizer.get());
    // Recognizers of two or more taps are not made to wait; only single taps and long presses are.
    if (dynamic_cast<sdk::LongPressGestureRecognizer*>(recognizer.get()) || (tap && tap->numberOfTapsRequired() < 2))
      recognizer->requireGestureRecognizerToFail(tapToZoomGestureRecognizer_);
  }
  attachGestureRecognizers();
}

void ZarvoWebView::attachGestureRecognizers() {
  sdk::ScrollView* scroll = scrollView();
  if (!scroll) return;
  scroll->addGestureRecognizer(longPressRecognizer_);
  scroll->addGestureRecognizer(pinchGestureRecognizer_);
  if (tapToZoomGestureRecognizer_) scroll->addGestureRecognizer(tapToZoomGestureRecognizer_);
}

bool ZarvoWebView::gestureRecognizerShouldBegin(sdk::GestureRecognizer* recognizer) {
  if (recognizer == longPressRecognizer_.get()) {
    delegateHideContextMenu();
    // The page's answer for the finger's place when it went down (a press moves less than
    // its allowance); a page that has not answered yet has no element there.
    std::shared_ptr<FocusElement> element = std::exchange(pressedElement_, nullptr);
    longClickedElement_ = element;
    // Answering false makes the long press fail, which releases those told to wait for it: the
    // page's own long presses and the one-finger zoom.
    return element != nullptr;
  }
  if (recognizer == tapToZoomGestureRecognizer_.get()) {
    sdk::ScrollView* scroll = scrollView();
    // Equal limits leave no range to zoom in, so the gesture does not start.
    return scroll && scroll->maximumZoomScale() != scroll->minimumZoomScale();
  }
  return true;
}

bool ZarvoWebView::gestureRecognizerShouldReceiveTouch(sdk::GestureRecognizer* recognizer, sdk::Touch* touch) {
  if (recognizer == tapToZoomGestureRecognizer_.get()) return !(scrollView() && scrollView()->isDragging());
  if (recognizer == longPressRecognizer_.get() && touch) {
    pressedElement_ = nullptr;
    // The number ties an answer to its touch. If touch 1 is answered after touch 2 went down,
    // pressQuery_ is already 2 and the late element is dropped, so the menu cannot open for the
    // wrong place.
    const uint64_t query = ++pressQuery_;
    std::weak_ptr<ZarvoWebView> weak = zarvoSelf();
    focusElementForPoint(touch->locationInView(this), [weak, query](const std::shared_ptr<FocusElement>& element) {
      auto me = weak.lock();
      if (me && me->pressQuery_ == query) me->pressedElement_ = element;
    });
  }
  return true;
}

bool ZarvoWebView::gestureRecognizerShouldRecognizeSimultaneouslyWithGestureRecognizer(
    sdk::GestureRecognizer* recognizer, sdk::GestureRecognizer* other) {
  // The visnav gestures are refused first, so none of this view's recognizers runs together with
  // them.
  for (const auto& swipe : visnavGestures())
    if (swipe.get() == other) return false;
  sdk::ScrollView* scroll = scrollView();
  // Once the one-finger zoom is following the finger, other recognizers may not join it; before
  // its first move they still may.
  if (recognizer == tapToZoomGestureRecognizer_.get() && scroll && scroll->pinchGestureRecognizer() &&
      recognizer->state() == State::Changed)
    return false;
  return true;
}

void ZarvoWebView::handleLongPress(sdk::GestureRecognizer* recognizer) {
  if (recognizer->state() != State::Began) return;
  // The element is held weakly since the press was allowed to begin. If it has gone by now, the
  // press does nothing.
  std::shared_ptr<FocusElement> element = longClickedElement_.lock();
  std::shared_ptr<WebBrowserDelegate> owner = delegate();
  if (element && owner && owner->respondsTo(WebBrowserDelegate::Method::longPressedElement))
    owner->longPressedElement(element);
}

void ZarvoWebView::handlePinchGesture(sdk::GestureRecognizer* recognizer) {
  if (recognizer->state() == State::Began)
    Notification::postNotification(ZARVO_kNotificationPinchGestureDidStart, sdk::Value());
  else if (recognizer->state() == State::Ended)
    Notification::postNotification(kNotificationPinchGestureDidFinish, sdk::Value());
}

void ZarvoWebView::handleTapToZoomGestureRecognizer(sdk::GestureRecognizer* recognizer) {
  sdk::ScrollView* scroll = scrollView();
  if (!scroll || !webView()) return;
  // The finger is given in two coordinate systems. Its travel is measured in the web view, which
  // stays still while the content scales; the tap is taken in the scroll view, whose bounds give
  // the starting rect.
  tapToZoom(recognizer->state(), recognizer->locationInView(webView().get()), recognizer->locationInView(scroll));
}

void ZarvoWebView::tapToZoom(sdk::GestureRecognizerState state, sdk::CGPoint inWebView, sdk::CGPoint inScrollView) {
  sdk::ScrollView* scroll = scrollView();
  const sdk::View* web = webView().get();
  if (!scroll || !web) return;
  // A page that cannot be zoomed.
  const auto& pinch = scroll->pinchGestureRecognizer();
  if (!pinch || !pinch->isEnabled()) return;
  if (state == State::Began) {
    tapToZoomActive_ = false;
    tapToZoomPreviousLocation_ = inWebView;
    tapToZoomTapLocation_ = inScrollView;
    // A scroll view's bounds begin at its content offset, so this is the part of the content
    // visible when the gesture began.
    tapToZoomStartingVisibleRect_ = scroll->bounds();
    tapToZoomCurrentZoom_ = 0;
    tapToZoomYChange_ = 0;
    sdk::EdgeInsets inset = scroll->contentInset();
    // The room on each side of the finger, within the insets. With a web view 800 high, a top
    // inset of 50 and the finger at 250, up is 200 and down is 550.
    tapToZoomUpDistance_ = tapToZoomPreviousLocation_.y - inset.top;
    tapToZoomDownDistance_ = sdk::CGRectGetMaxY(web->bounds()) - tapToZoomUpDistance_ - inset.top - inset.bottom;
    ScrollViewZarvo::setForcedZooming(scroll, true);
  }
  if (state == State::Changed) {
    tapToZoomActive_ = true;
    sdk::CGPoint location = inWebView;
    // y grows downward, so moving up gives a positive d and zooms in. From 250 to 230 is 20, a
    // tenth of the 200 above: zoom 0.1, or scale 1.2 when the maximum is 3.
    double d = tapToZoomPreviousLocation_.y - location.y;
    OneFingerZoom::travel(&tapToZoomCurrentZoom_, &tapToZoomYChange_, d, tapToZoomUpDistance_, tapToZoomDownDistance_);
    tapToZoomPreviousLocation_ = location;
    double m = OneFingerZoom::scale(tapToZoomCurrentZoom_, scroll->minimumZoomScale(), scroll->maximumZoomScale());
    // Each target is worked out from the rect and tap kept at the beginning, not from the last
    // target, so rounding does not pile up over many moves.
    scroll->zoomToRect(
        OneFingerZoom::targetRect(tapToZoomStartingVisibleRect_, tapToZoomTapLocation_, m, tapToZoomCurrentZoom_),
        false);
  }
  if (state == State::Ended || state == State::Cancelled) {
    if (tapToZoomActive_) {
      // A nudge there and back, so that the page lays itself out at the scale reached.
      scroll->setZoomScale(scroll->zoomScale() + 0.001, false);
      scroll->setZoomScale(scroll->zoomScale() - 0.001, true);
      tapToZoomActive_ = false;
    }
    // Stands outside the check above, because a press that never moved has also turned forced
    // zooming on.
    ScrollViewZarvo::setForcedZooming(scroll, false);
  }
}

void ZarvoWebView::setContentOffset(sdk::CGPoint offset) {
  if (sdk::ScrollView* scroll = scrollView()) scroll->setContentOffset(offset, false);
}

}  // namespace zarvo
