/*
 * Runs the menu overlay that lies over the browser: a stack of pages, a blurred picture of the
 * screen behind them, and a toolbar fed by the page in front. An open first waits for a visible
 * keyboard to hide, then registers observers and the Escape handler, enters the root view and
 * captures the backdrop; a close takes the observers and handler away. As the stack scrolls, the
 * two pages in view and the fraction between them are recorded, and the bar, toolbar and height
 * calculations read them. setUp must run before the first open, because it makes the views used
 * everywhere else.
 */
#include "toolkit/mainmenu/zarvo_menu.h"

#include <algorithm>
#include <cmath>

#include "sdk/foundation/dispatch.h"
#include "sdk/foundation/log.h"
#include "sdk/foundation/notification_center.h"
#include "sdk/uikit/desktop.h"
#include "sdk/uikit/device.h"
#include "sdk/uikit/graphics_context.h"
#include "sdk/uikit/idle_work.h"
#include "sdk/uikit/key_commands.h"
#include "sdk/uikit/keyboard.h"
#include "sdk/uikit/screen.h"
#include "services/shell/event_window.h"
#include "services/shell/notification.h"
#include "toolkit/categories/color_zarvo.h"
#include "toolkit/categories/timer_zarvo.h"
#include "toolkit/categories/view_zarvo.h"
#include "toolkit/mainmenu/zarvo_menu_phone.h"
#include "toolkit/mainmenu/zarvo_menu_tablet.h"
#include "toolkit/root/root_view.h"
#include "toolkit/themes/skin.h"

namespace zarvo {

namespace {

// The holder is never destroyed, so an overlay still held at process exit does not run its
// destructor during static destruction.
std::shared_ptr<ZarvoMenu>& SharedOverlay() {
  static auto* overlay = new std::shared_ptr<ZarvoMenu>;
  return *overlay;
}

// The glass tints behind the menu: near black for a dark style, white otherwise.
std::shared_ptr<sdk::Color> DarkGlassTint() {
  static const std::shared_ptr<sdk::Color> tint = sdk::Color::colorWithWhiteAlpha(0.08, 1.0);
  return tint;
}

std::shared_ptr<sdk::Color> BrightGlassTint() {
  static const std::shared_ptr<sdk::Color> tint = sdk::Color::colorWithWhiteAlpha(1.0, 1.0);
  return tint;
}

// The notifications an open listens to, removed again by a close.
const char* const kOpenNotifications[] = {
    ZARVO_kNotificationWillRotate,       ZARVO_kNotificationWillAnimateRotation, ZARVO_kNotificationDidRotate,
    ZARVO_kNotificationPageLoadProgress, ZARVO_kNotificationPageDidLoad,         ZARVO_kNotificationPageLoadDidFail,
};

}  // namespace

std::shared_ptr<sdk::Color> ZarvoMenuPrivateBarColor() {
  static const std::shared_ptr<sdk::Color> colour = ColorFromRGB(0x000610);
  return colour;
}

std::shared_ptr<sdk::Color> ZarvoMenuLightBarColor() {
  static const std::shared_ptr<sdk::Color> colour = ColorFromRGB(0xF1F2F5);
  return colour;
}

// The Escape key of the key window reaches the overlay through this while it is open.
class ZarvoMenu::KeyInterceptor : public EventInterceptor {
 public:
  explicit KeyInterceptor(ZarvoMenu* menu) : menu_(menu) {}
  // True claims the key. When the overlay declines to close, false leaves the key to others.
  bool interceptKeyCommand(const std::string& input) override {
    return input == sdk::kKeyInputEscape && menu_->closeOnEscape();
  }

 private:
  // Not owning: the overlay owns the interceptor, and its destructor removes the interceptor from
  // the window.
  ZarvoMenu* menu_;
};

// The device picks the phone or tablet form on the first call, and that form stays until
// resetForTesting.
const std::shared_ptr<ZarvoMenu>& ZarvoMenu::instance() {
  std::shared_ptr<ZarvoMenu>& overlay = SharedOverlay();
  if (!overlay) {
    if (sdk::Device::current().idiom == sdk::UserInterfaceIdiom::Phone)
      overlay = ZarvoMenu_iPhone::create();
    else
      overlay = ZarvoMenu_iPad::create();
  }
  return overlay;
}

void ZarvoMenu::resetForTesting() {
  std::shared_ptr<ZarvoMenu>& overlay = SharedOverlay();
  if (overlay) {
    // The qualified call runs this class's close and bypasses an override in the phone or tablet
    // form. The overlay is then detached and emptied by hand, so nothing here waits for an
    // animation.
    overlay->ZarvoMenu::closeAnimated(false);
    overlay->removeFromSuperview();
    overlay->clearViewsAndItemsOnClose();
  }
  overlay.reset();
}

ZarvoMenu::ZarvoMenu(const sdk::CGRect& frame)
    : sdk::View(frame),
      style_(Skin::current()->mainMenuStyle()),
      keyInterceptor_(std::make_shared<KeyInterceptor>(this)) {}

// Repeats the clean-up of a close, as the overlay may be destroyed while open. The observers and
// the interceptor hold a bare pointer to it.
ZarvoMenu::~ZarvoMenu() {
  for (const char* name : kOpenNotifications) Notification::removeObserver(this, name);
  sdk::NotificationCenter::defaultCenter().removeObserver(this);
  if (browserSnapshotUpdateTimer_) browserSnapshotUpdateTimer_->invalidate();
  if (EventWindow* window = EventWindow::instance()) window->removeEventInterceptor(keyInterceptor_.get());
}

// Separate from the constructor because shared_from_this works only once a shared_ptr owns the
// overlay. The order of the addSubview calls is the stacking order: buttons and shade at the
// bottom, the page stack over them, the navigation bar on top.
void ZarvoMenu::setUp() {
  const unsigned flexible = sdk::ViewAutoresizingFlexibleWidth | sdk::ViewAutoresizingFlexibleHeight;
  menuContainer_ = std::make_shared<sdk::View>(bounds());
  menuContainer_->setAutoresizingMask(flexible);
  addSubview(menuContainer_);

  navBar_ = newNavBar();
  // newNavBar may give no bar; the container is then made with an empty frame, and the stack view
  // receives a null bar.
  navBarContainer_ = std::make_shared<sdk::View>(navBar_ ? navBar_->frame() : sdk::CGRectZero);
  navBarContainer_->setAutoresizingMask(sdk::ViewAutoresizingFlexibleWidth);
  navBarContainer_->setAlpha(0);
  if (navBar_) {
    navBar_->setAutoresizingMask(sdk::ViewAutoresizingFlexibleWidth);
    navBar_->setAlpha(0);
    setFrameOrigin(*navBar_, sdk::CGPointZero);
  }

  firstButton_ = std::make_shared<ZarvoMenuButton>();
  secondButton_ = std::make_shared<ZarvoMenuButton>();
  toolbarTopShade_ = std::make_shared<MenuShadeView>();
  menuContainer_->addSubview(firstButton_);
  menuContainer_->addSubview(secondButton_);
  menuContainer_->addSubview(toolbarTopShade_);

  stackView_ = StackView::initWithFrame(bounds(), navBar_);
  stackView_->setAutoresizingMask(flexible);
  stackView_->setDelegate(std::weak_ptr<StackDelegate>(std::static_pointer_cast<ZarvoMenu>(shared_from_this())));
  menuContainer_->addSubview(stackView_);
  menuContainer_->addSubview(navBarContainer_);
  if (navBar_) navBarContainer_->addSubview(navBar_);

  // Made here but not yet in the view tree: openWithView inserts it, and clearViewsAndItemsOnClose
  // takes it out.
  menuBlurView_ = std::make_shared<StaticBlurView>(bounds(), BlurType::Frosted);
  viewContentSnapshot_ = std::make_shared<sdk::ImageView>(bounds());
  viewContentSnapshot_->setAlpha(0);
  // Has to follow the creation of the blur view, the two buttons and the shade, all of which it
  // colours.
  applyMenuStyle(Skin::current()->mainMenuStyle());

  sdk::NotificationCenter::defaultCenter().addObserver(this, sdk::kKeyboardDidHideNotification, nullptr,
                                                       [this](const sdk::Notification&) {
                                                         // The second half of an open that found the keyboard
                                                         // up; hiding the keyboard at other times does
                                                         // nothing here.
                                                         if (!openCallback_) return;
                                                         std::function<void()> callback = std::move(openCallback_);
                                                         // Cleared before the call, since openWithView
                                                         // refuses to run while a callback is set. The
                                                         // explicit null is needed because a moved-from
                                                         // std::function may still hold something.
                                                         openCallback_ = nullptr;
                                                         callback();
                                                       });
}

sdk::View* ZarvoMenu::rootView() {
  RootView* root = RootView::instance();
  return root ? root->view() : nullptr;
}

// The popup container exists even when it holds no popup, so it counts as open only when it is
// both visible and taking touches.
bool ZarvoMenu::popupIsOpen() {
  RootView* root = RootView::instance();
  std::shared_ptr<sdk::View> popups = root ? root->popupContainer() : nullptr;
  return popups && !popups->isHidden() && popups->isUserInteractionEnabled();
}

bool ZarvoMenu::closeOnEscape() {
  // A popup lies above the menu, so Escape must not close the menu beneath it.
  if (!isOpen() || popupIsOpen()) return false;
  close();
  return true;
}

// Null when the page is gone or is a plain view that does not implement StackItem.
StackItem* ZarvoMenu::leftItem() const { return dynamic_cast<StackItem*>(leftPage_.lock().get()); }

bool ZarvoMenu::mainMenuIsLeft() const {
  const std::shared_ptr<sdk::View> main = mainMenuPage_.lock();
  // The test of main is needed: if both weak pointers had expired, two nulls would compare equal.
  return main && leftPage_.lock() == main;
}

StackItem* ZarvoMenu::rightItem() const { return dynamic_cast<StackItem*>(rightPage_.lock().get()); }

// Performs the part of an open that is common to both forms; it does not itself put the view on
// the stack. False means nothing was opened now, which includes an open that has been put off
// until the keyboard is hidden.
bool ZarvoMenu::openWithView(std::shared_ptr<sdk::View> view, std::shared_ptr<MainMenuStyle> style) {
  // An open is already waiting for the keyboard; a second request is dropped and does not replace
  // the first.
  if (openCallback_) return false;
  RootView* root = RootView::instance();
  sdk::View* rootView = ZarvoMenu::rootView();
  if (!rootView) return false;
  if (root->isKeyboardVisible()) {
    std::weak_ptr<sdk::View> weakSelf = weak_from_this();
    // The waiting call holds the page and style strongly but the overlay weakly, since the overlay
    // itself stores the callback and a strong reference would form a cycle.
    openCallback_ = [weakSelf, view, style] {
      if (std::shared_ptr<sdk::View> self = weakSelf.lock()) static_cast<ZarvoMenu&>(*self).openWithView(view, style);
    };
    // Dismissing the keyboard leads to the notification observed in setUp, which runs the stored
    // call.
    rootView->endEditing(true);
    return false;
  }
  registerOpenNotifications();
  ++opens_;
  if (!style) style = Skin::current()->mainMenuStyle();
  style_ = style;
  applyMenuStyle(style);
  if (std::shared_ptr<sdk::View> browser = root->browser()) browser->endEditing(true);
  // Below the popup container, so that popups still show above the menu.
  rootView->insertSubviewBelowSubview(shared_from_this(), root->popupContainer().get());
  setFrame(frameWhenOpen());
  // One capture serves both the snapshot and the blur, so the two show the same moment.
  std::shared_ptr<sdk::Image> picture = captureMainView();
  replaceBrowserContentWithImage(picture);
  menuBlurView_->setFrame(rootView->bounds());
  // Index 0 places the blur behind the menu container and its pages.
  insertSubviewAtIndex(menuBlurView_, 0);
  menuBlurView_->setViewToBlur(rootView->shared_from_this());
  menuBlurView_->setBlurFrame(rootView->bounds());
  menuBlurView_->setBlurLevel(1.0f);
  menuBlurView_->setImage(picture);
  root->stopBrowserScrolling();
  if (EventWindow* window = EventWindow::instance()) {
    // Removed before it is added, so opening over an already open overlay does not register the
    // interceptor twice.
    window->removeEventInterceptor(keyInterceptor_.get());
    window->addEventInterceptor(keyInterceptor_);
  }
  return true;
}

void ZarvoMenu::openMainMenu(std::shared_ptr<sdk::View> page) {
  if (!page) {
    sdk::Log::write("main menu: no main menu page was given: the menu does not open");
    return;
  }
  // Remembered weakly before the open, so that mainMenuIsLeft can tell this page from others on
  // the stack.
  mainMenuPage_ = page;
  openWithView(std::move(page), Skin::current()->mainMenuStyle());
  stackView_->scrollView()->setAccessibilityIdentifier("main_menu");
}

bool ZarvoMenu::openBookmarks(std::shared_ptr<sdk::View> page) {
  if (!page) {
    sdk::Log::write("main menu: no bookmarks page was given: the bookmarks do not open");
    return false;
  }
  if (!openWithView(std::move(page), Skin::current()->mainMenuStyle())) return false;
  // The main menu and the bookmarks share one scroll view, so each names it for itself when it
  // opens.
  stackView_->scrollView()->setAccessibilityIdentifier("bookmarks_view");
  return true;
}

// Each name observed here must also be in kOpenNotifications, because a close removes observers by
// that list. A rotation passes through three steps: the snapshot is hidden, the frame follows the
// new bounds, and afterwards the pictures are taken again, which shows the snapshot once more.
void ZarvoMenu::registerOpenNotifications() {
  Notification::addObserver(
      this, [this](const sdk::Notification&) { viewContentSnapshot_->setAlpha(0); }, ZARVO_kNotificationWillRotate);
  Notification::addObserver(
      this, [this](const sdk::Notification&) { setFrame(frameWhenOpen()); }, ZARVO_kNotificationWillAnimateRotation);
  Notification::addObserver(
      this,
      [this](const sdk::Notification&) {
        if (sdk::View* root = rootView()) root->setNeedsDisplay();
        updateBlurImages();
      },
      ZARVO_kNotificationDidRotate);
  Notification::addObserver(
      this, [this](const sdk::Notification&) { browserDidUpdate(); }, ZARVO_kNotificationPageLoadProgress);
  for (const char* name : {ZARVO_kNotificationPageDidLoad, ZARVO_kNotificationPageLoadDidFail})
    Notification::addObserver(
        this, [this](const sdk::Notification&) { updateBlurImages(); }, name);
}

// Blurs a picture of the screen ahead of the next open. While the overlay is open this is skipped,
// as the open and its refreshes supply their own pictures.
void ZarvoMenu::prepareBackdrop() {
  if (isOpen()) return;
  if (std::shared_ptr<sdk::Image> picture = captureMainView()) menuBlurView_->applyBlurToImage(picture);
}

void ZarvoMenu::prepareBackdropWhenIdle() {
  sdk::PerformWhenIdle([] {
    // The root view is checked first, so idle work that runs without one does not create the
    // overlay through instance().
    if (rootView()) instance()->prepareBackdrop();
  });
}

// Ends the listening that an open began. The pages and the blur view are left in place here;
// clearViewsAndItemsOnClose removes them.
void ZarvoMenu::closeAnimated(bool /*animated*/) {
  for (const char* name : kOpenNotifications) Notification::removeObserver(this, name);
  if (EventWindow* window = EventWindow::instance()) window->removeEventInterceptor(keyInterceptor_.get());
  // The next open most likely finds the screen the menu leaves.
  std::weak_ptr<sdk::View> weakSelf = weak_from_this();
  sdk::PerformWhenIdle([weakSelf] {
    if (std::shared_ptr<sdk::View> self = weakSelf.lock()) static_cast<ZarvoMenu&>(*self).prepareBackdrop();
  });
}

void ZarvoMenu::clearViewsAndItemsOnClose() {
  stackView_->popAllViews();
  menuBlurView_->removeFromSuperview();
  viewContentSnapshot_->removeFromSuperview();
  leftPage_.reset();
  rightPage_.reset();
}

void ZarvoMenu::update() {
  // Refreshes only the left page of the two in view. At rest both are the same page, so this is
  // the one being shown.
  if (StackItem* item = StackItemAnswering(leftPage_.lock().get(), StackItemMember::UpdateCells)) item->updateCells();
}

void ZarvoMenu::updateButtons() { updateButtonsWithIndex(stackView_->page()); }

void ZarvoMenu::applyMenuStyle(const std::shared_ptr<MainMenuStyle>& style) {
  // A null style keeps the colours already set.
  if (!style) return;
  menuBlurView_->setTintColor(style->isDarkGlass() ? DarkGlassTint() : BrightGlassTint());
  for (ZarvoMenuButton* button : {firstButton_.get(), secondButton_.get()})
    button->setTitleColorForState(style->itemsTextColor(), sdk::ControlStateNormal);
  toolbarTopShade_->setStyle(style);
}

sdk::CGRect ZarvoMenu::mainViewCaptureRect() const {
  RootView* root = RootView::instance();
  std::shared_ptr<sdk::View> browser = root ? root->browser() : nullptr;
  // Without a browser the rectangle is empty, and captureMainView's own drawing path then returns
  // no picture.
  return browser ? browser->frame() : sdk::CGRectZero;
}

// Draws the container, cropped to the browser's frame, into an image. Callers must accept null,
// which is the result without a container, for an empty rectangle or when no bitmap could be made.
std::shared_ptr<sdk::Image> ZarvoMenu::captureMainView() const {
  RootView* root = RootView::instance();
  std::shared_ptr<sdk::View> container = root ? root->container() : nullptr;
  if (!container) return nullptr;
  const double shown = sdk::ScreenShownScale();
  if (shown == sdk::Screen::mainScreen()->scale()) return captureImage(*container, mainViewCaptureRect());
  // The backdrop is only ever shown on this screen: drawn at the pixels per point the
  // screen is shown at (a desktop window of zoom 1 shows a quarter of the screen scale's
  // pixels), as the screen itself is drawn, and in a quarter of the time on the tap.
  sdk::CGRect rect = mainViewCaptureRect();
  sdk::View* target = convertToCaptureView(*container, &rect, nullptr);
  if (!target || !(rect.size.width > 0) || !(rect.size.height > 0)) return nullptr;
  const std::shared_ptr<sdk::Color>& background = container->backgroundColor();
  // Kept to find out whether a new context was really begun: if the current one is still this one,
  // drawing would land in somebody else's picture.
  sdk::CGContextRef outer = sdk::GraphicsGetCurrentContext();
  // The bitmap is opaque only if the background covers it fully, with an alpha of exactly 1.
  sdk::GraphicsBeginImageContextWithOptions(rect.size, background && background->alpha() == 1, shown);
  sdk::CGContextRef context = sdk::GraphicsGetCurrentContext();
  if (!context || context == outer) return nullptr;  // too large for a bitmap
  // Moves the rectangle's origin to the corner of the bitmap: with an origin of y = 64, content at
  // 64 is drawn at 0.
  sdk::CGContextTranslateCTM(context, -rect.origin.x, -rect.origin.y);
  if (background) {
    sdk::CGColorRef color = background->createCGColor();
    sdk::CGContextSetFillColorWithColor(context, color);
    sdk::CGColorRelease(color);
    sdk::CGContextFillRect(context, rect);
  }
  const bool hidden = target->isHidden();
  // A hidden view might draw nothing, so it is shown for the capture and its earlier state is
  // restored afterwards.
  target->setHidden(false);
  // If the view hierarchy cannot be drawn, its layer is rendered into the same context.
  if (!target->drawViewHierarchyInRect(target->bounds(), false)) target->layer()->renderInContext(context);
  target->setHidden(hidden);
  return sdk::GraphicsEndImageContextWithImage();
}

// Changes only the picture. Whether it can be seen depends on the alpha, which updateBlurImages
// sets to 1 and a coming rotation sets to 0. A null image clears it.
void ZarvoMenu::replaceBrowserContentWithImage(const std::shared_ptr<sdk::Image>& image) {
  viewContentSnapshot_->setImage(image);
}

void ZarvoMenu::browserDidUpdate() {
  // Progress notifications can come in quick succession. The first starts the timer and the rest
  // are dropped until it fires, so there is at most one capture per interval, and it shows the
  // page as it is at the end of that interval.
  if (browserSnapshotUpdateTimer_ && browserSnapshotUpdateTimer_->isValid()) return;
  std::weak_ptr<sdk::View> weakSelf = weak_from_this();
  browserSnapshotUpdateTimer_ = scheduledTimerWithTimeInterval(kZarvoMenuSnapshotInterval, [weakSelf] {
    std::shared_ptr<sdk::View> self = weakSelf.lock();
    if (!self) return;
    auto& menu = static_cast<ZarvoMenu&>(*self);
    menu.replaceBrowserContentWithImage(menu.captureMainView());
    if (menu.browserSnapshotUpdateTimer_) menu.browserSnapshotUpdateTimer_->invalidate();
    menu.browserSnapshotUpdateTimer_ = nullptr;
  });
}

// Takes new pictures only while the container stands still; captured in mid-animation they would
// not match its final place. True means the pictures were renewed now, false that there is no
// container or that the work is left to a retry.
bool ZarvoMenu::updateBlurImages() {
  RootView* root = RootView::instance();
  std::shared_ptr<sdk::View> container = root ? root->container() : nullptr;
  if (!container) return false;
  const sdk::CALayer* model = container->layer().get();
  const sdk::CALayer* shown = model->presentationLayer();
  // At rest when there is no presentation layer, or when the layer on screen has the model's frame
  // and no transform.
  const bool atRest = !shown || (shown->frame() == model->frame() && sdk::CATransform3DIsIdentity(shown->transform()));
  if (atRest) {
    std::shared_ptr<sdk::Image> picture = captureMainView();
    replaceBrowserContentWithImage(picture);
    menuBlurView_->updateImageAnimated(picture, true);
    viewContentSnapshot_->setAlpha(1.0);
    setNeedsLayout();
    return true;
  }
  container->setNeedsDisplay();
  // One retry waits at a time: a refresh asked meanwhile is the one it makes.
  if (blurRetryPending_) return false;
  blurRetryPending_ = true;
  // The retry holds the overlay: it lives for the process anyway.
  std::shared_ptr<sdk::View> self = shared_from_this();
  sdk::DispatchQueue::main()->after(kZarvoMenuBlurRetryDelay, [self] {
    auto& menu = static_cast<ZarvoMenu&>(*self);
    // Cleared before the new attempt, so that it can schedule a further retry if the container is
    // still moving.
    menu.blurRetryPending_ = false;
    menu.updateBlurImages();
  });
  return false;
}

// ---- Paging ----

void ZarvoMenu::stackViewDidScroll(double offset, double pageWidth) {
  const auto& pages = stackView_->stack();
  if (pages.empty()) return;
  // A stack not laid out yet has no width: it shows its first page.
  const double p = pageWidth > 0 ? std::clamp(offset / pageWidth, 0.0, double(pages.size() - 1)) : 0;
  leftPage_ = pages[size_t(std::floor(p))];
  rightPage_ = pages[size_t(std::ceil(p))];
  updateButtonsWithIndex(size_t(std::round(p)));
  transition_ = std::fmod(p, 1.0);
  setNeedsLayout();
}

// No value means that the page wants no toolbar, which differs from an empty list: HasButtons
// counts an empty list as having one.
std::optional<std::vector<std::shared_ptr<StackButton>>> ZarvoMenu::stackButtonsFromIndex(size_t index) const {
  const auto& pages = stackView_->stack();
  if (index >= pages.size()) return std::nullopt;
  StackItem* item = StackItemAnswering(pages[index].get(), StackItemMember::StackButtons);
  return item ? item->stackButtons() : std::nullopt;
}

// The toolbar has room for two buttons. Further ones are counted but not shown, and the unused
// places are given a null button.
void ZarvoMenu::updateButtonsWithIndex(size_t index) {
  std::optional<std::vector<std::shared_ptr<StackButton>>> buttons = stackButtonsFromIndex(index);
  const size_t count = buttons ? buttons->size() : 0;
  numberOfButtons_ = int(count);
  firstButton_->setStackButton(count > 0 ? (*buttons)[0] : nullptr);
  secondButton_->setStackButton(count > 1 ? (*buttons)[1] : nullptr);
  // Two buttons are pushed to the outer edges, while a single one is centred.
  const bool split = count >= 2;
  firstButton_->setContentHorizontalAlignment(split ? sdk::ControlContentHorizontalAlignment::Left
                                                    : sdk::ControlContentHorizontalAlignment::Center);
  secondButton_->setContentHorizontalAlignment(split ? sdk::ControlContentHorizontalAlignment::Right
                                                     : sdk::ControlContentHorizontalAlignment::Center);
}

namespace {

// A page adopting StackItem answers all three of the overlay's questions.
StackItem* Adopting(StackItem* item) { return item && item->respondsTo(StackItemMember::MaxHeight) ? item : nullptr; }

bool HidesNavBar(StackItem* item) { return Adopting(item) && item->hidesNavBar(); }

bool HasButtons(StackItem* item) { return Adopting(item) && item->stackButtons().has_value(); }

}  // namespace

// How far the navigation bar is shown, from 0 for hidden to 1 for shown. Going from a page that
// hides it to one that shows it, a quarter of the way gives 0.25; in the opposite direction it
// gives 0.75. Two pages that agree give a steady value.
double ZarvoMenu::navBarTransition() const {
  const bool left = HidesNavBar(leftItem());
  const bool right = HidesNavBar(rightItem());
  if (left == right) return left ? 0 : 1;
  return left ? transition_ : 1 - transition_;
}

// Runs in the opposite sense to navBarTransition: 0 is a toolbar in place and 1 a toolbar gone.
// Moving from a page with buttons to one without, the value rises along with the scroll.
double ZarvoMenu::toolbarTransition() const {
  const bool left = HasButtons(leftItem());
  const bool right = HasButtons(rightItem());
  if (left == right) return left ? 0 : 1;
  return left ? transition_ : 1 - transition_;
}

// Places the shade directly above y and the buttons from y downwards. For a width of 320 and an
// inset of 10, two buttons are 150 wide and start at 10 and 160; a single one is 300 wide.
void ZarvoMenu::layoutToolbar(double inset, double y, double height, double shadeHeight, double transition) {
  const double width = bounds().size.width;
  toolbarTopShade_->setFrame(sdk::CGRectMake(0, y - shadeHeight, width, shadeHeight));
  // The button count changes halfway through a scroll, but a button is hidden only when the
  // toolbar is completely gone, so it does not vanish while sliding out.
  firstButton_->setHidden(transition >= 1 && numberOfButtons_ < 1);
  secondButton_->setHidden(transition >= 1 && numberOfButtons_ < 2);
  const double buttonWidth = (width - 2 * inset) / (numberOfButtons_ > 1 ? 2 : 1);
  firstButton_->setFrame(sdk::CGRectMake(inset, y, buttonWidth, height));
  secondButton_->setFrame(sdk::CGRectMake(inset + buttonWidth, y, buttonWidth, height));
}

double ZarvoMenu::menuHeightForItem(StackItem* item) const {
  const double height = bounds().size.height;
  const double limit = Adopting(item) ? item->maxHeight() : 0;
  // A limit of 383 gives 383 in an overlay 480 high, but 320 in one that is only 320 high. Zero or
  // less means the full height.
  return limit > 0 ? std::min(height, limit) : height;
}

// The distance from the top of the overlay to the page's content. In an overlay 480 high, a page
// limited to 383 starts at 97 if it hides the bar, and at 141 under a bar 44 high. A page that is
// no adopting StackItem starts right below the bar.
double ZarvoMenu::topOffsetForItem(sdk::View* view) {
  const double bar = navBar_ ? navBar_->frame().size.height : 0;
  StackItem* item = Adopting(dynamic_cast<StackItem*>(view));
  if (!item) return bar;
  return bounds().size.height - menuHeightForItem(item) + (item->hidesNavBar() ? 0 : bar);
}

}  // namespace zarvo
