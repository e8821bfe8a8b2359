/*
 * Plays a video by writing a small page to a file in the temporary downloads folder, loading it in
 * a web view browser and presenting the controller once the load has succeeded. Between
 * setYouTubeURL and didFinishLoading the controller is held by its own _selfReference; success
 * hands that reference to the presentation, and a failure with an error drops it. Controllers have
 * to come from create, which attaches the delegates and the button that loadView needs. When the
 * view disappears the browser is shut down and the file removed; the destructor covers a
 * controller that was never shown.
 */
#include "browser/vark/vark_video_player.h"

#include <filesystem>

#include "browser/model/browser_manager.h"
#include "browser/model/common_web_browser.h"
#include "browser/vark/vark_root_presentation.h"
#include "browser/webview/web_view_with_js.h"
#include "net/request/html_template.h"
#include "runtime/device/nvx_localization.h"
#include "sdk/foundation/dispatch.h"
#include "sdk/foundation/file_util.h"
#include "sdk/foundation/notification_center.h"
#include "sdk/foundation/own_folder.h"
#include "sdk/uikit/button.h"
#include "sdk/uikit/color.h"
#include "sdk/uikit/image.h"
#include "sdk/uikit/label.h"
#include "sdk/uikit/screen.h"
#include "sdk/uikit/scroll_view.h"
#include "sdk/uikit/web_view.h"
#include "services/shell/page_load_reason.h"
#include "services/shell/utility.h"
#include "toolkit/themes/skin.h"

namespace zarvo {

namespace {

constexpr char kCloseKey[] = "IDS_CLOSE_BUTTON";
constexpr char kButtonImage[] = "skin/activity/button";
constexpr char kButtonHighlightedImage[] = "skin/activity/button-highlighted";
constexpr char kPageSuffix[] = "html";

// Stretches from its middle: every cap is half the picture's width.
std::shared_ptr<sdk::Image> Stretchable(const std::shared_ptr<sdk::Image>& image) {
  if (!image) return nullptr;
  double cap = image->size().width / 2;
  return image->resizableImageWithCapInsets({cap, cap, cap, cap});
}

}  // namespace

// The temporary reference ends with this statement: a refused address therefore destroys the
// controller here, and otherwise _selfReference keeps it.
void VARKVideoPlayer::showYouTubeURL(const sdk::URL& url) { VARKVideoController::create()->setYouTubeURL(url); }

VARKVideoController::VARKVideoController() = default;

VARKVideoController::~VARKVideoController() { deleteFile(); }

std::shared_ptr<VARKVideoController> VARKVideoController::create() {
  auto controller = std::make_shared<VARKVideoController>();
  controller->_webView = BrowserManager::shared()->newWebViewBrowser();
  if (const std::shared_ptr<CommonWebBrowser>& web = controller->_webView) {
    if (auto* js = dynamic_cast<WebViewWithJS*>(web.get())) {
      js->setDisableJavaScriptInjection(true);
      if (js->webView()) js->webView()->setBackgroundColor(sdk::Color::blackColor());
    }
    web->setDelegate(std::static_pointer_cast<WebBrowserDelegate>(controller));
    web->setNavDelegate(std::static_pointer_cast<WebBrowserNavigationDelegate>(controller));
    web->setBackgroundColor(sdk::Color::blackColor());
    if (sdk::ScrollView* scroll = web->scrollView()) scroll->setBackgroundColor(sdk::Color::blackColor());
    web->setAutoresizingMask(sdk::ViewAutoresizingFlexibleWidth | sdk::ViewAutoresizingFlexibleHeight);
  }

  auto button = sdk::Button::buttonWithType(sdk::ButtonType::Custom);
  button->setTitleForState(NvxLocalization_getString(kCloseKey, -1), sdk::ControlStateNormal);
  std::shared_ptr<Skin> skin = Skin::current();
  button->titleLabel()->setFont(skin->defaultBoldFont());
  for (auto [state, image] : {std::pair{unsigned(sdk::ControlStateNormal), kButtonImage},
                              std::pair{unsigned(sdk::ControlStateHighlighted), kButtonHighlightedImage}}) {
    button->setTitleColorForState(skin->menuItemLightColorForEnabled(true), state);
    button->setBackgroundImageForState(Stretchable(sdk::Image::imageNamed(image)), state);
  }
  sdk::EdgeInsets insets = button->contentEdgeInsets();
  insets.left = insets.right = kCloseSidePadding;
  button->setContentEdgeInsets(insets);
  // Measures the title, its font and the side insets, so it has to come after all three are set.
  button->sizeToFit();
  // The button is the controller's: it never outlives it.
  VARKVideoController* self = controller.get();
  // The action holds a bare pointer because the controller owns the button: a shared one would
  // make a cycle that keeps both alive.
  button->addTarget(
      self, [self](sdk::Control*) { self->close(); }, sdk::ControlEventTouchUpInside);
  controller->_closeButton = button;
  return controller;
}

std::string VARKVideoController::pageForVideo(const sdk::URL& url) {
  std::optional<std::string> scheme = url.scheme();
  if (!scheme || (*scheme != "http" && *scheme != "https")) return std::string();
  return "<html><body style=\"margin:0\"><embed id=\"yt\" width=\"100%\" height=\"100%\" "
         "type=\"application/x-shockwave-flash\" allowfullscreen=\"true\" allowscriptaccess=\"always\" src=\"" +
         escapeHTML(url.absoluteString()) + "\"></embed></body></html>";
}

void VARKVideoController::setYouTubeURL(const sdk::URL& url) {
  // Has to run before _filename is overwritten, or nothing would remember the earlier file. That
  // file goes even when the new address is refused.
  deleteFile();
  std::string page = pageForVideo(url);
  // An address that may not be embedded gives no page: nothing is loaded or shown.
  if (page.empty()) return;
  _filename = Utility::uniqueFileName(Utility::tmpDownloadsDir(), kPageSuffix);
  // A page that cannot be written is still asked for: its load fails and nothing shows.
  if (!_filename.empty()) sdk::FileData::writeAtomically(_filename, page.data(), page.size());
  // Set before the load starts, so that a load that finishes within loadURL already finds the
  // reference it presents.
  _selfReference = shared_from_this();
  // Web views show files of the folders registered for them alone.
  sdk::WebView::addFileFolder(Utility::tmpDownloadsDir());
  if (_webView) _webView->loadURL(sdk::URL::fileURLWithPath(_filename), kPageLoadReasonLink);
}

// A further navigation callback has to be named here as well as overridden.
bool VARKVideoController::respondsTo(WebBrowserNavigationDelegate::Method method) const {
  return method == WebBrowserNavigationDelegate::Method::didFinishLoading;
}

void VARKVideoController::didFinishLoading(bool success, const std::optional<sdk::Error>& error) {
  if (success) {
    // Moving the reference out ends the controller's hold on itself; left in place, it would keep
    // the controller from ever being destroyed.
    std::shared_ptr<VARKVideoController> self = std::move(_selfReference);
    VarkPresent(self);
  } else if (error) {
    // The web view that calls is the controller's: the controller, when this was its last
    // reference, goes at the next turn, not inside the call.
    std::shared_ptr<VARKVideoController> self = std::move(_selfReference);
    // After a successful load the reference is already gone, so a later error does nothing to a
    // player on show.
    if (self) sdk::DispatchQueue::main()->async([self] {});
  }
}

void VARKVideoController::loadView() {
  auto root = std::make_shared<sdk::View>(sdk::Screen::mainScreen()->bounds());
  root->setBackgroundColor(sdk::Color::blackColor());
  if (_webView) {
    _webView->setFrame(root->bounds());
    root->addSubview(_webView);
  }
  root->addSubview(_closeButton);
  setView(root);
}

void VARKVideoController::viewDidLayoutSubviews() {
  const sdk::CGRect b = view()->bounds();
  sdk::CGRect frame = _closeButton->frame();
  // With a view 320 wide and a button 60 wide the left edge is 320 - 11 - 60 = 249 and the top 11.
  frame.origin = {b.size.width - kCloseMargin - frame.size.width, kCloseMargin};
  _closeButton->setFrame(frame);
  view()->bringSubviewToFront(_closeButton.get());
}

void VARKVideoController::viewDidAppear(bool) {
  if (!_webView) dismissViewControllerAnimated(true, nullptr);
}

void VARKVideoController::viewDidDisappear(bool) {
  sdk::NotificationCenter::defaultCenter().removeObserver(this);
  if (_webView) {
    // The browser is shut down while still held, then leaves the view tree, then is released.
    // Should the view appear again, viewDidAppear finds no browser and dismisses it.
    _webView->shutdown();
    _webView->removeFromSuperview();
    _webView.reset();
  }
  deleteFile();
}

// Only starts the dismissal; the browser and the file go in viewDidDisappear.
void VARKVideoController::close() { dismissViewControllerAnimated(true, nullptr); }

void VARKVideoController::deleteFile() {
  if (_filename.empty()) return;
  sdk::OwnFolder::removeFileAt(_filename);
  // Clearing the name makes a second call do nothing, as when the destructor follows
  // viewDidDisappear.
  _filename.clear();
}

}  // namespace zarvo
