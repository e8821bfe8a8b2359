// ZarvoWebView: the web-view browser of a tab (the Normal and Kesto modes). Beyond what
// WebViewWithJS does for any web page it adds what belongs to a tab:
// - the last fix-up of every request: an address without a scheme, or whose host was
//   read as its scheme ("example.com:8080/a"), gets "http://"; text no application opens
//   (or a bare scheme such as "http:") becomes a search with the default search engine;
// - its own special-link dispatcher (store, text-message and mail links);
// - the HTTP login dialog for challenges the URL protocols pass up (tag 17), and the
//   offer to save a submitted login (tag 16), with saved logins filled into the page;
// - its recognizers on the page's scroll view: a long press that reports the element
//   under the finger, a pinch announced to the whole application, and on the phone a
//   one-finger zoom (tap, then press and drag up to zoom in, down to zoom out).
//
// Made by the browser registry's factory (WebViewWithJS::browserFactory) with
// CommonWebBrowser::create<ZarvoWebView>(frame, incognito, logins, search), where the logins
// of web forms are Clavo's and the search is the default engine's. Main thread only.
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "browser/webview/web_view_with_js.h"
#include "sdk/uikit/gesture_recognizer.h"

namespace sdk {
class LongPressGestureRecognizer;
class PinchGestureRecognizer;
}  // namespace sdk

namespace zarvo {

// The alert tags of the two dialogs.
inline constexpr int64_t kSavePasswordAlertTag = 16;
inline constexpr int64_t kAuthenticationAlertTag = 17;

// Where the tab's browser keeps the logins of web forms, given to it when it is made.
// `pageURL` is always the page the browser committed, never what the page says of itself.
class LoginFormStore {
 public:
  virtual ~LoginFormStore() = default;
  // Whether the login the page submitted last is worth offering to save.
  virtual bool checkCredentials(sdk::WebView* webView, const sdk::URL& pageURL) = 0;
  // The JSON record of that login.
  virtual std::string loginForm(sdk::WebView* webView) = 0;
  // Saves it (savePassword) or marks its form as one never to save.
  virtual void storeFormData(const std::string& json, bool savePassword, const sdk::URL& pageURL) = 0;
  // Fills the page's login forms that have a saved login.
  virtual void fillForms(sdk::WebView* webView, const sdk::URL& pageURL) = 0;
};

// The logins of Clavo over the program's password store: what the application's tabs keep
// their logins in.
class ClavoLoginFormStore : public LoginFormStore {
 public:
  bool checkCredentials(sdk::WebView* webView, const sdk::URL& pageURL) override;
  std::string loginForm(sdk::WebView* webView) override;
  void storeFormData(const std::string& json, bool savePassword, const sdk::URL& pageURL) override;
  void fillForms(sdk::WebView* webView, const sdk::URL& pageURL) override;
};

// The one-finger zoom's arithmetic, apart from the recognizer that drives it.
struct OneFingerZoom {
  // Moves the zoom position `zoom` (-1 fully out .. 1 fully in) by a finger travel `d`
  // (points, positive upwards). `yChange` is the travel since the start. Travel above the
  // start is measured against `up` (the distance to the top of the visible content), below
  // it against `down`; a travel that crosses the start is split there.
  static void travel(double* zoom, double* yChange, double d, double up, double down);
  // The scale factor of a zoom position: the minimum scale at -1, 1 at 0, the maximum at 1.
  static double scale(double zoom, double minimumScale, double maximumScale);
  // The rectangle to zoom to, from the visible rectangle at the start, the tapped point
  // and the scale factor: the tapped point keeps its place on the screen, drawn a little
  // further from the middle the further the zoom goes.
  static sdk::CGRect targetRect(const sdk::CGRect& start, sdk::CGPoint tap, double scale, double zoom);
};

class ZarvoWebView : public WebViewWithJS, public WebViewWithJSHandler, public sdk::GestureRecognizerDelegate {
 public:
  // `logins`: where the browser keeps the logins of web forms; without one it neither
  // offers to save a login nor fills one. `search`: what text no application opens is
  // searched with; without one such text stays as it was.
  ZarvoWebView(const sdk::CGRect& frame, bool incognito, std::shared_ptr<LoginFormStore> logins,
               SearchURLForQuery search);
  ~ZarvoWebView() override;
  const char* className() const override { return "ZarvoWebView"; }

  const std::shared_ptr<LoginFormStore>& loginFormStore() const { return logins_; }

  // One dispatcher for every tab browser: store, text-message and mail links.
  static std::shared_ptr<SpecialLinkDispatcher> sharedSpecialLinkDispatcher();
  std::shared_ptr<SpecialLinkDispatcher> specialLinkDispatcher() override { return sharedSpecialLinkDispatcher(); }

  // The base's shutdown, then no more application-wide notifications.
  void shutdown() override;
  // An address the application opens as a file is remembered, so that the fix-up keeps
  // that file and no other.
  void loadURL(const sdk::URL& url, PageLoadReason reason) override;
  // The base's filter, then the fix-up; an unchanged URL keeps the request as it came.
  std::optional<sdk::URLRequest> willLoadRequest(const std::optional<sdk::URLRequest>& request) override;
  // The base's restore, then the recognizers go onto the (maybe new) scroll view.
  void restoreStateWithHistory(const std::shared_ptr<History>& history) override;

  // The save-password and login dialogs' answers.
  void alertViewClickedButtonAtIndex(sdk::AlertView* alertView, int64_t index) override;
  // A login is needed for a request of this browser: the login dialog for the page's own
  // origin; a challenge of another origin's resource is refused without asking.
  void didReceiveAuth(const WebViewAuthRequest& request) override;

  // --- Its own handler ---
  void browserStateChanged(WebViewWithJS* browser, int32_t state, const sdk::URL& url) override;
  void browserDidStartLoading(WebViewWithJS* browser, const sdk::URL& url) override;
  // The document is complete: saved logins are filled (not in a private tab, nor with the
  // setting off).
  void didReceiveDOM(const sdk::URL& pageURL);
  // The fake progress stops while the session is written.
  void onPrepareToSaveSession();

  // --- Recognizers ---
  void createGestureRecognizers();
  void attachGestureRecognizers();
  void handlePinchGesture(sdk::GestureRecognizer* recognizer);
  void handleLongPress(sdk::GestureRecognizer* recognizer);
  void handleTapToZoomGestureRecognizer(sdk::GestureRecognizer* recognizer);
  // One step of the one-finger zoom: the recognizer's state and the finger in the web view's
  // and in the scroll view's coordinates.
  void tapToZoom(sdk::GestureRecognizerState state, sdk::CGPoint inWebView, sdk::CGPoint inScrollView);
  bool gestureRecognizerShouldBegin(sdk::GestureRecognizer* recognizer) override;
  bool gestureRecognizerShouldReceiveTouch(sdk::GestureRecognizer* recognizer, sdk::Touch* touch) override;
  bool gestureRecognizerShouldRecognizeSimultaneouslyWithGestureRecognizer(sdk::GestureRecognizer* recognizer,
                                                                           sdk::GestureRecognizer* other) override;
  const std::shared_ptr<sdk::LongPressGestureRecognizer>& longPressRecognizer() const { return longPressRecognizer_; }
  // Null on the tablet.
  const std::shared_ptr<sdk::LongPressGestureRecognizer>& tapToZoomGestureRecognizer() const {
    return tapToZoomGestureRecognizer_;
  }
  const std::shared_ptr<sdk::PinchGestureRecognizer>& pinchGestureRecognizer() const { return pinchGestureRecognizer_; }
  std::shared_ptr<FocusElement> longClickedElement() const { return longClickedElement_.lock(); }

  bool canBecomeFirstResponder() const override { return true; }
  // The scroll view's offset, without animation.
  void setContentOffset(sdk::CGPoint offset);

  // The login waiting for the save-password answer; empty when none is.
  const std::string& pendingCredentials() const { return credentials_; }

 protected:
  void setupInternals() override;
  std::vector<std::string> pageFactScripts() const override;

 private:
  std::shared_ptr<ZarvoWebView> zarvoSelf();

  const std::shared_ptr<LoginFormStore> logins_;
  const SearchURLForQuery search_;
  // The captured login form and the page it was submitted on, while the question is open.
  std::string credentials_;
  sdk::URL credentialsPage_;
  // The application's last load of a file address; null when its last load was no file.
  sdk::URL applicationFileURL_;
  // An open login dialog: the challenge it answers and the document loaded again after.
  struct AuthDialog {
    std::weak_ptr<sdk::View> alert;
    WebViewAuthRequest request;
    sdk::URL document;
  };
  std::vector<AuthDialog> authDialogs_;

  bool tapToZoomActive_ = false;
  sdk::CGPoint tapToZoomPreviousLocation_;
  sdk::CGPoint tapToZoomTapLocation_;
  sdk::CGRect tapToZoomStartingVisibleRect_ = sdk::CGRectZero;
  double tapToZoomCurrentZoom_ = 0;
  double tapToZoomYChange_ = 0;
  double tapToZoomUpDistance_ = 0;
  double tapToZoomDownDistance_ = 0;
  std::weak_ptr<FocusElement> longClickedElement_;
  // The element under the finger of the long press being watched: asked of the page when
  // the finger goes down, so that the answer is in by the time the press would begin
  // (nothing waits for the page then); null until it is.
  std::shared_ptr<FocusElement> pressedElement_;
  uint64_t pressQuery_ = 0;
  std::shared_ptr<sdk::LongPressGestureRecognizer> longPressRecognizer_;
  std::shared_ptr<sdk::LongPressGestureRecognizer> tapToZoomGestureRecognizer_;
  std::shared_ptr<sdk::PinchGestureRecognizer> pinchGestureRecognizer_;
};

}  // namespace zarvo
