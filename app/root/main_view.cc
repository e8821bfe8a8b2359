/*
 * Builds the window's root view and keeps its layers, keyboard height and overlays in step.
 * Notifications about rotation and the keyboard update the stored state, which the inset methods
 * then combine with the title bar's height; the root controller is told through its weak
 * TitleBarRoot when insets need updating. The browser is swapped in a container below the title
 * bar, and overlays go between the two. The last part lets the toolkit reach this view through a
 * weak source that is looked up on each call, so it may be asked before a root controller exists.
 */
#include "app/root/main_view.h"

#include <algorithm>

#include "app/root/main_view_controller.h"
#include "app/root/main_view_ipad.h"
#include "app/root/main_view_iphone.h"
#include "sdk/foundation/log.h"
#include "sdk/uikit/color.h"
#include "sdk/uikit/device.h"
#include "sdk/uikit/keyboard.h"
#include "services/shell/notification.h"
#include "services/shell/page_load_reason.h"
#include "services/url/url_zarvo.h"
#include "tabs/tabs.h"
#include "titlebar/title_bar_layout.h"
#include "toolkit/categories/screen_zarvo.h"
#include "toolkit/themes/theme_gallery_model.h"

namespace {

constexpr unsigned kFlexibleSize = sdk::ViewAutoresizingFlexibleWidth | sdk::ViewAutoresizingFlexibleHeight;

sdk::CGRect InsetRect(const sdk::CGRect& rect, const sdk::EdgeInsets& insets) {
  return sdk::CGRectMake(rect.origin.x + insets.left, rect.origin.y + insets.top,
                         rect.size.width - insets.left - insets.right, rect.size.height - insets.top - insets.bottom);
}

}  // namespace

// ---- The content container ----

void MainViewContentContainer::beginThemePreview() {
  const std::shared_ptr<Tabs>& tabs = Tabs::instance();
  std::shared_ptr<Tab> foreground = tabs->foregroundTab();
  // With a start page already in front no tab is added; themePreviewTab_ stays null and
  // endThemePreview then does nothing.
  if (!foreground || !foreground->browser() || foreground->browser()->isStartPage()) return;
  tabs->setAnimationsEnabled(false);
  oldForegroundTab_ = foreground;
  // The preview tab has the same privacy as the tab it covers.
  themePreviewTab_ = foreground->browser()->isIncognito() ? tabs->addNewIncognitoTab() : tabs->addNewTab();
  tabs->setAnimationsEnabled(true);
}

void MainViewContentContainer::endThemePreview() {
  if (!themePreviewTab_) return;
  const std::shared_ptr<Tabs>& tabs = Tabs::instance();
  tabs->setAnimationsEnabled(false);
  tabs->closeTab(themePreviewTab_);
  themePreviewTab_ = nullptr;
  // The earlier tab is brought back by name, so the result does not rest on which tab the model
  // picks after the close. Animations stay off until both steps are done.
  if (oldForegroundTab_) tabs->setForegroundTab(oldForegroundTab_);
  oldForegroundTab_ = nullptr;
  tabs->setAnimationsEnabled(true);
}

// ---- The root view ----

std::shared_ptr<MainView> MainView::create(const sdk::CGRect& frame, std::weak_ptr<TitleBarRoot> root,
                                           std::shared_ptr<ThemeGallerySpeedDial> speedDial) {
  std::shared_ptr<MainView> view;
  if (sdk::Device::current().idiom == sdk::UserInterfaceIdiom::Phone)
    view = std::make_shared<MainView_iPhone>(frame, std::move(root), std::move(speedDial));
  else
    view = std::make_shared<MainView_iPad>(frame, std::move(root), std::move(speedDial));
  // The gallery holds its owner weakly: only a view owned by a shared pointer can be named.
  if (view->themeGalleryView_) view->themeGalleryView_->setDelegate(view);
  return view;
}

// root is copied into root_ here and moved into the title bar below, so it must not be read after
// that. Until the constructor ends, virtual calls reach MainView's own versions, not those of the
// iPhone or iPad class.
MainView::MainView(const sdk::CGRect& frame, std::weak_ptr<TitleBarRoot> root,
                   std::shared_ptr<ThemeGallerySpeedDial> speedDial)
    : sdk::View(frame), root_(root) {
  setAutoresizingMask(kFlexibleSize);
  container_ = std::make_shared<MainViewContentContainer>(bounds());
  container_->setAutoresizingMask(kFlexibleSize);
  browserContainer_ = std::make_shared<sdk::View>(bounds());
  browserContainer_->setBackgroundColor(sdk::Color::whiteColor());
  titleBar_ = TitleBar::create(sdk::CGRectMake(0, 0, bounds().size.width, 0), std::move(root));
  titleBar_->setAutoresizingMask(sdk::ViewAutoresizingFlexibleWidth);
  popupContainer_ = std::make_shared<zarvo::PopupContainer>(bounds());
  popupContainer_->setAutoresizingMask(kFlexibleSize);
  // Later subviews lie over earlier ones: the title bar over the browser, and the popup container
  // over both. openOverlay relies on this order.
  container_->addSubview(browserContainer_);
  container_->addSubview(titleBar_);
  addSubview(container_);
  addSubview(popupContainer_);

  // The gallery is made here but not added to the view tree; showThemeGallery does that.
  themeGalleryView_ =
      ThemeGalleryView::alloc(bounds(), ThemeGalleryModel::instance(), container_, std::move(speedDial));

  layoutIfNeeded();
  // The observers capture a bare this and are registered under it, so the destructor can remove
  // them all with one call. Without that removal a later notification would run on a destroyed
  // view.
  Notification::addObserver(
      this, [this](const sdk::Notification& n) { willRotate(n); }, ZARVO_kNotificationWillRotate);
  Notification::addObserver(
      this, [this](const sdk::Notification& n) { keyboardWillShow(n); }, sdk::kKeyboardWillShowNotification);
  Notification::addObserver(
      this, [this](const sdk::Notification& n) { keyboardDidShow(n); }, sdk::kKeyboardDidShowNotification);
  Notification::addObserver(
      this, [this](const sdk::Notification& n) { keyboardWillHide(n); }, sdk::kKeyboardWillHideNotification);
  Notification::addObserver(
      this, [this](const sdk::Notification& n) { keyboardDidHide(n); }, sdk::kKeyboardDidHideNotification);
  setAccessibilityIdentifier("main_view");
}

MainView::~MainView() { Notification::removeObserver(this); }

void MainView::setBrowser(std::shared_ptr<zarvo::ContentBrowserView> browser) { browser_ = std::move(browser); }

void MainView::placeBrowserInContainer(std::shared_ptr<zarvo::ContentBrowserView> browser) {
  if (browser == browser_) return;
  if (browser) {
    browser->setAutoresizingMask(kFlexibleSize);
    browser->setFrame(browserContainer_->bounds());
  }
  // The old browser is removed only while it is still in this container; one that has since moved
  // to another parent is left there.
  if (browser_ && browser_->superview() == browserContainer_.get()) browser_->removeFromSuperview();
  // The qualified call runs this class's setBrowser even if a device class has its own. A null
  // browser leaves the container empty.
  MainView::setBrowser(std::move(browser));
  if (browser_) browserContainer_->addSubview(browser_);
  setNeedsLayout();
}

void MainView::setLandscape(bool landscape) {
  if (landscape == landscape_) return;
  landscape_ = landscape;
  titleBar_->setLandscape(landscape);
}

void MainView::willRotate(const sdk::Notification& notification) {
  // The orientation is read from the notification, so the title bar is told without waiting for
  // this view's bounds to change.
  const auto orientation = static_cast<sdk::InterfaceOrientation>(notification.object().integerValue());
  setLandscape(orientation == sdk::InterfaceOrientation::LandscapeLeft ||
               orientation == sdk::InterfaceOrientation::LandscapeRight);
}

// ---- The keyboard ----

// The end frame is in screen coordinates, which do not turn with the interface: in
// landscape the keyboard's height in the interface is the frame's width.
double MainView::KeyboardHeightFrom(const sdk::Notification& notification) {
  const sdk::Value& end = notification.userInfo()[sdk::kKeyboardFrameEndUserInfoKey];
  // A notification without an end frame counts as no keyboard.
  if (!end.isString()) return 0;
  const sdk::CGRect frame = sdk::CGRectFromString(end.string());
  // An upright frame of 320 by 216 gives 216; in landscape the same screen coordinates hold a
  // frame such as 162 by 480, which gives 162.
  return ScreenZarvo::isPortrait() ? frame.size.height : frame.size.width;
}

void MainView::keyboardWillShow(const sdk::Notification& notification) {
  // Only a keyboard that became shorter while up is taken before it has shown.
  const double height = KeyboardHeightFrom(notification);
  // With no keyboard up, a coming height of 216 is not below 0, so it waits for keyboardDidShow.
  // With 252 stored, 216 is taken at once.
  if (height >= keyboardHeight_) return;
  keyboardHeight_ = height;
  setNeedsLayout();
  layoutIfNeeded();
}

void MainView::keyboardDidShow(const sdk::Notification& notification) {
  keyboardHeight_ = KeyboardHeightFrom(notification);
  setNeedsLayout();
  layoutIfNeeded();
  // While the address field is edited over a web page, its suggestions cover the page:
  // the page keeps its insets.
  const bool internal = browser_ && zarvo::isInternal(browser_->url());
  if (!internal && titleBar_->isOmniFieldActive()) return;
  updateRootInsets();
}

void MainView::keyboardWillHide(const sdk::Notification&) {
  // The height drops to 0 before the keyboard leaves, but the root's insets are updated only in
  // keyboardDidHide, which by then works with the 0 stored here.
  keyboardHeight_ = 0;
  setNeedsLayout();
  layoutIfNeeded();
}

void MainView::keyboardDidHide(const sdk::Notification&) { updateRootInsets(); }

void MainView::updateRootInsets() {
  if (std::shared_ptr<TitleBarRoot> root = root_.lock()) root->updateInsets();
}

// ---- The title bar and the insets ----

void MainView::setTitleBarHidden(bool hidden, bool animated) {
  titleBarHidden_ = hidden;
  if (!animated) {
    titleBar_->setHidden(hidden);
    return;
  }
  std::shared_ptr<TitleBar> bar = titleBar_;
  sdk::View::animateWithDuration(
      kTitleBarHideDuration, 0, sdk::ViewAnimationOptionCurveEaseIn,
      [bar, hidden] {
        sdk::CGRect frame = bar->frame();
        // A bar 64 high moves to y = -64, just past the top edge; otherwise it goes to 0.
        frame.origin.y = hidden ? -frame.size.height : 0;
        bar->setFrame(frame);
      },
      nullptr);
}

// Uses the insets the browser really has now, in the coordinates of the browser container's
// parent. browserVisibleRect instead works out the insets from the title bar and keyboard, in the
// browser's own coordinates.
sdk::CGRect MainView::contentFrame() const {
  const sdk::EdgeInsets insets = browser_ ? browser_->contentInset() : sdk::EdgeInsetsZero;
  return InsetRect(browserContainer_->frame(), insets);
}

sdk::EdgeInsets MainView::insetsForLayout(TitleBarLayout* layout, bool minimized) const {
  sdk::EdgeInsets insets = sdk::EdgeInsetsZero;
  // The height is asked of the layout for the given state, not read from the bar's frame, so a
  // caller can ask about a state the bar is not in. Without a layout the top inset is 0.
  if (layout) insets.top = layout->heightWhenMinimized(minimized, landscape_, false);
  insets.bottom = keyboardHeight_;
  return insets;
}

sdk::EdgeInsets MainView::insetsForSuggestions() const {
  sdk::EdgeInsets insets = sdk::EdgeInsetsZero;
  // Suggestions start below the bar as it stands now, hence the frame's height and not the
  // layout's.
  insets.top = titleBar_->frame().size.height;
  insets.bottom = keyboardHeight_;
  return insets;
}

sdk::CGRect MainView::browserVisibleRect() const {
  if (!browser_) return sdk::CGRectZero;
  // For a browser of 320 by 480, a bar 64 high and no keyboard, the result starts at y = 64 and is
  // 416 high.
  return InsetRect(browser_->bounds(), insetsForLayout(titleBar_->layout(), titleBar_->isMinimized()));
}

// ---- Overlays ----

void MainView::openOverlay(std::shared_ptr<sdk::View> view, bool animated) {
  // There is one overlay at a time: an earlier one is closed first, with the same choice of
  // animation.
  closeOverlay(animated);
  overlayContainer_ = std::make_shared<sdk::View>(bounds());
  overlayContainer_->setAutoresizingMask(kFlexibleSize);
  if (view) overlayContainer_->addSubview(std::move(view));
  // Placed directly above the browser container, so the title bar stays on top of the overlay and
  // usable.
  container_->insertSubviewAboveSubview(overlayContainer_, browserContainer_.get());
  if (!animated) return;
  overlayContainer_->setAlpha(0);
  std::shared_ptr<sdk::View> overlay = overlayContainer_;
  sdk::View::animateWithDuration(kOverlayFadeDuration, [overlay] { overlay->setAlpha(1); });
}

void MainView::closeOverlay(bool animated) {
  // The member is emptied before the fade starts, so a second close finds nothing and a new
  // overlay can open meanwhile. The blocks hold the old container until it has been removed.
  std::shared_ptr<sdk::View> overlay = std::move(overlayContainer_);
  overlayContainer_ = nullptr;
  if (!overlay) return;
  if (!animated) {
    overlay->removeFromSuperview();
    return;
  }
  sdk::View::animateWithDuration(
      kOverlayFadeDuration, [overlay] { overlay->setAlpha(0); }, [overlay](bool) { overlay->removeFromSuperview(); });
}

// ---- The clipboard-URL popup ----

void MainView::showPopupForURL(const sdk::URL& url) {
  // An address is offered once in a row. It is remembered only after the checks pass, so one held
  // back by a visible keyboard or by being the current page can still be offered later.
  if (url.isNull() || url == previouslyDetectedUrl_ || isKeyboardVisible()) return;
  if (browser_ && url == browser_->url()) return;
  previouslyDetectedUrl_ = url;
  if (!urlPopup_) {
    urlPopup_ = std::make_shared<zarvo::URLPopup>();
    // shared_from_this needs a view already owned by a shared pointer, which MainView::create
    // provides. The popup is made on first use, and layoutSubviews places it only once it exists,
    // hence the layout request.
    urlPopup_->setDelegate(std::static_pointer_cast<MainView>(shared_from_this()));
    setNeedsLayout();
  }
  urlPopup_->setUrl(url);
  urlPopup_->addCancelArea();
  openOverlay(urlPopup_, true);
}

void MainView::urlPopupOpenURL(zarvo::URLPopup* popup, const sdk::URL& url) {
  // A start page gives way to the address in the same browser; over another page, or with no
  // browser, the tab model opens it.
  if (browser_ && browser_->isStartPage())
    browser_->loadURL(url, std::string(), kPageLoadReasonTyped);
  else
    Tabs::instance()->openLinkWithUrl(url, false, kPageLoadReasonTyped, std::nullopt);
  urlPopupClose(popup);
}

void MainView::urlPopupClose(zarvo::URLPopup* popup) {
  closeOverlay(true);
  if (popup) popup->removeCancelArea();
}

// ---- The rest ----

void MainView::addVisualHistory(std::shared_ptr<sdk::View> view) {
  if (view) browserContainer_->addSubview(std::move(view));
}

void MainView::setThemeGalleryView(std::shared_ptr<ThemeGalleryView> gallery) {
  themeGalleryView_ = std::move(gallery);
  // weak_from_this yields null when no shared pointer owns the view yet, where shared_from_this
  // would throw; the delegate is then left unset here.
  if (std::shared_ptr<sdk::View> self = weak_from_this().lock(); self && themeGalleryView_)
    themeGalleryView_->setDelegate(std::static_pointer_cast<MainView>(self));
}

void MainView::showThemeGallery() {
  if (!themeGalleryView_) return;
  themeGalleryView_->setFrame(bounds());
  // Added last, so the gallery covers the popup container as well. themeGalleryViewDidClose takes
  // it out of the tree, but the member keeps it for the next opening.
  addSubview(themeGalleryView_);
  themeGalleryView_->open();
}

void MainView::themeGalleryViewDidClose(ThemeGalleryView* gallery) {
  if (gallery) gallery->removeFromSuperview();
}

void MainView::layoutSubviews() {
  sdk::View::layoutSubviews();
  if (themeGalleryView_) themeGalleryView_->setFrame(bounds());
  if (urlPopup_) {
    const sdk::CGSize size = bounds().size;
    // The popup sits on top of the bottom bar: in a view 480 high, a popup of 60 over a bar of 44
    // would start at y = 376.
    urlPopup_->setFrame(
        sdk::CGRectMake(0, size.height - kURLPopupHeight - bottomBarHeight(), size.width, kURLPopupHeight));
  }
}

// ---- The root view as the toolkit reaches it ----

MainViewController* RootControllerOf(const std::weak_ptr<const RootControllerSource>& source) {
  // Null means either that the source is gone or that it has no controller yet. The source is held
  // only during the call, so the result is for immediate use.
  std::shared_ptr<const RootControllerSource> held = source.lock();
  return held ? held->rootController() : nullptr;
}

MainView* MainViewOf(const std::weak_ptr<const RootControllerSource>& source) {
  MainViewController* controller = RootControllerOf(source);
  return controller ? controller->mainView() : nullptr;
}

MainViewController* MainRootView::controller() const { return RootControllerOf(source_); }

MainView* MainRootView::mainView() const { return MainViewOf(source_); }

std::shared_ptr<sdk::View> MainRootView::container() const {
  MainView* view = mainView();
  return view ? view->container() : nullptr;
}

std::shared_ptr<sdk::View> MainRootView::popupContainer() const {
  MainView* view = mainView();
  return view ? view->popupContainer() : nullptr;
}

std::shared_ptr<sdk::View> MainRootView::browser() const {
  MainView* view = mainView();
  return view ? view->browser() : nullptr;
}

bool MainRootView::isLandscape() const {
  MainView* view = mainView();
  return view && view->isLandscape();
}

sdk::CGRect MainRootView::contentFrame() const {
  MainView* view = mainView();
  return view ? view->contentFrame() : sdk::CGRectZero;
}

sdk::View* MainRootView::titleBar() const {
  MainView* view = mainView();
  return view ? view->titleBar().get() : nullptr;
}

sdk::View* MainRootView::toolbar() const {
  MainView* view = mainView();
  // The cast gives null for a missing toolbar and also for one that is not an sdk::View.
  return view ? dynamic_cast<sdk::View*>(view->toolbar()) : nullptr;
}

void MainRootView::setToolbarDisabled(bool disabled) {
  if (MainViewController* controller = this->controller()) controller->setToolbarDisabled(disabled);
}

sdk::View* MainRootView::view() const { return mainView(); }

bool MainRootView::isKeyboardVisible() const {
  MainView* view = mainView();
  return view && view->isKeyboardVisible();
}

void MainRootView::stopBrowserScrolling() {
  MainView* view = mainView();
  if (view && view->browser()) view->browser()->stopScrolling();
}

// Asks the tab model and not the root view, so it can answer without a root controller; with no
// foreground tab the answer is false.
bool MainRootView::isForegroundTabPrivate() const {
  const std::shared_ptr<Tabs>& tabs = Tabs::instance();
  std::shared_ptr<Tab> tab = tabs ? tabs->foregroundTab() : nullptr;
  return tab && tab->isIncognito();
}
