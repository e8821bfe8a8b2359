/*
 * Lays out and runs a row of overlapping tabs. Sizes follow from the number of tabs in the store
 * and the scroll view's width, so the store has to change first; then the tabs are framed, and the
 * content size and the two fades follow from them. Adding and closing do their layout inside an
 * animation block, which is what makes the other tabs slide. A change of the foreground tab takes
 * it from the other strip and reshapes the tabs of this one. Notifications drive the plus button's
 * limit and the popup's return after a rotation.
 */
#include "tabs/strip/tab_strip.h"

#include <algorithm>

#include "runtime/device/nvx_localization.h"
#include "sdk/uikit/event.h"
#include "sdk/uikit/image.h"
#include "services/shell/notification.h"
#include "tabs/strip/strip_toggle_button.h"
#include "tabs/tabs.h"
#include "toolkit/categories/color_zarvo.h"
#include "toolkit/categories/control_zarvo.h"
#include "toolkit/categories/view_zarvo.h"

namespace {

// The slanted side a tab shows beside its neighbour, and how much neighbours overlap.
constexpr double kSlant = 10;
constexpr double kOverlap = 20;
constexpr double kPlusButtonWidth = 50;

struct StripColors {
  std::shared_ptr<sdk::Color> first, second;
};

// Both pairs are built on the first call and live until the program ends, so the reference
// returned stays valid.
const StripColors& BackgroundColors(bool incognito) {
  static const StripColors normal{zarvo::colorWithRGB(0x393939), zarvo::colorWithRGB(0x666666)};
  static const StripColors incognitoColors{zarvo::colorWithRGB(0x111111), zarvo::colorWithRGB(0x333333)};
  return incognito ? incognitoColors : normal;
}

// A mask of the polygon through the points, for a view of the given size.
std::shared_ptr<sdk::CAShapeLayer> PolygonMask(std::initializer_list<sdk::CGPoint> points) {
  auto path = std::make_shared<sdk::CGPath>();
  bool first = true;
  for (sdk::CGPoint point : points) {
    if (first)
      path->moveToPoint(point.x, point.y);
    else
      path->addLineToPoint(point.x, point.y);
    first = false;
  }
  path->closeSubpath();
  auto mask = sdk::CAShapeLayer::layer();
  mask->setPath(path);
  return mask;
}

}  // namespace

// Two steps, because init() needs shared_from_this(), which does not work inside a constructor.
// The kind is set before init(), which reads it for the identifier, the fade colours and the long
// press.
std::shared_ptr<TabStrip> TabStrip::initWithIncognito(bool incognito) {
  auto strip = std::make_shared<TabStrip>();
  strip->setIncognito(incognito);
  strip->init();
  return strip;
}

Tabs::ContainerKind TabStrip::containerKind() {
  return {[](bool incognito) -> std::shared_ptr<TabContainer> { return TabStrip::initWithIncognito(incognito); },
          []() -> std::shared_ptr<sdk::Button> { return std::make_shared<StripToggleButton>(); }};
}

TabStrip::TabStrip() : TabContainer(sdk::CGRectMake(0, 0, 0, kHeight)) {}

// The observers registered in init() hold a bare this, so they have to go before the strip does.
TabStrip::~TabStrip() { Notification::removeObserver(this); }

void TabStrip::init() {
  setAccessibilityIdentifier(isIncognito() ? "tab_strip_private" : "tab_strip");

  scrollView_ = std::make_shared<sdk::ScrollView>();
  // Tabs scrolled past the scroll view's edges are still drawn; the fades and the plus button,
  // kept in front by updateTab(), cover them there.
  scrollView_->setClipsToBounds(false);
  scrollView_->setShowsHorizontalScrollIndicator(false);
  scrollView_->setShowsVerticalScrollIndicator(false);
  scrollView_->setDecelerationRate(sdk::ScrollViewDecelerationRateFast);
  scrollView_->setDelegate(std::static_pointer_cast<TabStrip>(shared_from_this()));
  addSubview(scrollView_);

  const StripColors& colors = BackgroundColors(isIncognito());
  gradient1_ = std::make_shared<Gradient>(sdk::CGRectZero, colors.first, colors.second);
  gradient2_ = std::make_shared<Gradient>(sdk::CGRectZero, colors.first, colors.second);
  addSubview(gradient1_);
  addSubview(gradient2_);

  plusButton_ = sdk::Button::buttonWithType(sdk::ButtonType::Custom);
  plusButton_->setImageForState(sdk::Image::imageNamed("skin/tabs/add"), sdk::ControlStateNormal);
  // The handlers hold the strip weakly: one that fires after the strip is gone does nothing, and
  // the button and recognizers the strip owns do not keep it alive in return.
  std::weak_ptr<sdk::View> weak = weak_from_this();
  zarvo::addTapTarget(*plusButton_, this, [weak](sdk::Control*) {
    if (auto self = weak.lock()) static_cast<TabStrip&>(*self).plusButtonTapped();
  });
  // The width set here is the one layoutSubviews() and updateGradients() read back from the
  // button's frame.
  plusButton_->setFrame(sdk::CGRectMake(0, 0, kPlusButtonWidth, bounds().size.height));
  plusButton_->setAccessibilityLabel(NvxLocalization_getString("IDS_NEW_TAB_BUTTON", -1));
  addSubview(plusButton_);

  if (!isIncognito()) {
    longPressRecognizer_ = std::make_shared<sdk::LongPressGestureRecognizer>();
    longPressRecognizer_->addTarget(this, [weak](sdk::GestureRecognizer* recognizer) {
      if (auto self = weak.lock()) static_cast<TabStrip&>(*self).onPlusButtonLongPress(recognizer);
    });
    // Once the press is recognized the button loses its touch, so lifting the finger does not add
    // a tab as well.
    longPressRecognizer_->setCancelsTouchesInView(true);
    plusButton_->addGestureRecognizer(longPressRecognizer_);
  }

  tapRecognizer_ = std::make_shared<sdk::TapGestureRecognizer>();
  tapRecognizer_->addTarget(this, [weak](sdk::GestureRecognizer* recognizer) {
    if (auto self = weak.lock()) static_cast<TabStrip&>(*self).tap(recognizer);
  });
  tapRecognizer_->setDelegate(std::static_pointer_cast<TabStrip>(shared_from_this()));
  addGestureRecognizer(tapRecognizer_);

  Notification::addObserver(
      this, [this](const sdk::Notification& n) { tabCountChanged(n); }, ZARVO_kNotificationNumberOfTabsChanged);
  Notification::addObserver(
      this, [this](const sdk::Notification&) { willRotate(); }, ZARVO_kNotificationWillRotate);
  Notification::addObserver(
      this, [this](const sdk::Notification&) { willAnimateRotation(); }, ZARVO_kNotificationWillAnimateRotation);
  Notification::addObserver(
      this, [this](const sdk::Notification&) { didRotate(); }, ZARVO_kNotificationDidRotate);
}

std::shared_ptr<StripTab> TabStrip::tabAt(size_t index) const {
  const TabList& list = *tabStore();
  return index < list.size() ? std::dynamic_pointer_cast<StripTab>(list[index]) : nullptr;
}

void TabStrip::setContentInset(const sdk::EdgeInsets& insets) {
  if (insets == insets_) return;
  insets_ = insets;
  updateGradients();
  zarvo::layoutNow(*this);
}

// --- Layout ---

double TabStrip::tabWidth() const {
  const size_t count = tabStore()->size();
  if (count == 0) return kMaxTabWidth;
  const double room = scrollView_->bounds().size.width;
  const double width = (room - kSlant - kOverlap) / double(count) + kOverlap;
  return zarvo::alignToPixels(std::clamp(width, kMinTabWidth, kMaxTabWidth));
}

void TabStrip::layoutSubviews() {
  TabContainer::layoutSubviews();
  const sdk::CGSize size = bounds().size;
  const double plus = plusButton_->frame().size.width;
  // Comes before updateTabs(), since tabWidth() reads the scroll view's bounds.
  scrollView_->setFrame(sdk::CGRectMake(0, 0, size.width - plus - insets_.right, size.height));
  // updateTab() returns early for an empty strip, so this call is the one that sizes the fades
  // when there are no tabs.
  updateGradients();
  updateTabs();
  plusButton_->setFrame(sdk::CGRectMake(size.width - insets_.right - plus, 0, plus, size.height));
}

// A null argument means all tabs. A single tab is still looked up by walking the list, because its
// place follows from its index.
void TabStrip::updateTab(StripTab* only) {
  const TabList list = tabs();
  if (list.empty()) return;
  if (only) only->update();
  const double width = tabWidth();
  const double height = bounds().size.height;
  for (size_t i = 0; i < list.size(); ++i) {
    if (only && list[i].get() != only) continue;
    // Tabs start width - 20 apart and are a point wider than the shared width, so frames overlap
    // by 21. At a width of 262.5 they start at 10, 252.5, 495 and 737.5.
    list[i]->setFrame(sdk::CGRectMake(kSlant + double(i) * (width - kOverlap), 0, width + 1, height));
  }
  if (std::shared_ptr<Tab> foreground = foregroundTab()) foreground->layoutIfNeeded();
  // The last one brought forward ends on top, so the order is tabs, fades, plus button.
  bringSubviewToFront(scrollView_.get());
  bringSubviewToFront(gradient1_.get());
  bringSubviewToFront(gradient2_.get());
  bringSubviewToFront(plusButton_.get());
  updateGradients();
}

void TabStrip::updateTabs() {
  updateTab(nullptr);
  const double width = tabWidth();
  const double count = double(tabStore()->size());
  // The height of 1 is below the strip's own, so there is nothing to scroll vertically.
  scrollView_->setContentSize(sdk::CGSizeMake(zarvo::alignToPixels((width - kOverlap) * count + kSlant + kOverlap), 1));
}

void TabStrip::updateGradients() {
  const sdk::CGRect box = bounds();
  const double w = box.size.width;
  const double h = box.size.height;
  // Each mask is rebuilt only when the strip's width differs from the fade's present one, so both
  // checks have to run before the frames are set below.
  if (gradient1_->frame().size.width != w)
    gradient1_->layer()->setMask(PolygonMask({{0, 0}, {w, 0}, {w - kSlant, h}, {0, h}}));
  if (gradient2_->frame().size.width != w)
    gradient2_->layer()->setMask(PolygonMask({{0, 0}, {w, 0}, {w, h}, {kSlant, h}}));

  std::shared_ptr<Tab> first, last;
  for (const std::shared_ptr<Tab>& tab : *tabStore()) {
    // A tab can be in the store without being in the view tree, before addTab() places it or while
    // closeTab() takes it out; its position would then mean nothing here.
    if (!tab->superview()) continue;
    if (!first) first = tab;
    last = tab;
  }
  if (!first) {
    gradient1_->setFrame(box);
    gradient2_->setFrame(box);
    return;
  }
  // Converting to the strip's coordinates includes the scroll offset. The left fade's slanted side
  // runs from t + 10 at the top to t at the bottom, the right one's from m - 10 to m, just as the
  // outer tabs' sides do.
  const double t = first->convertPointToView(sdk::CGPointZero, this).x;
  const double m = sdk::CGRectGetMaxX(last->convertRectToView(last->bounds(), this));
  // The right fade goes no further right than the scroll view's end, however far the last tab
  // reaches beyond it.
  const double limit = w - plusButton_->frame().size.width - insets_.right;
  gradient1_->setFrame(sdk::CGRectMake(t - w + kSlant, 0, w, h));
  gradient2_->setFrame(sdk::CGRectMake(std::min(m, limit) - kSlant, 0, w, h));
}

// --- Adding and closing ---

std::shared_ptr<Tab> TabStrip::newTabWithBrowser(std::shared_ptr<TabContentHost> browser) {
  return StripTab::initWithFrame(sdk::CGRectZero, std::move(browser));
}

std::shared_ptr<Tab> TabStrip::addNewTabWithBrowserInBackgroundAtIndexRestoring(std::shared_ptr<TabContentHost> browser,
                                                                                bool inBackground, size_t index,
                                                                                bool restoring) {
  const double width = tabWidth();
  std::shared_ptr<Tab> tab = TabContainer::addNewTabWithBrowserInBackgroundAtIndexRestoring(
      std::move(browser), inBackground, index, restoring);
  return tab ? addTab(tab, width) : nullptr;
}

std::shared_ptr<Tab> TabStrip::addTab(const std::shared_ptr<Tab>& tab, double) {
  auto stripTab = std::dynamic_pointer_cast<StripTab>(tab);
  if (!stripTab) return tab;
  // Transparency and frame are set outside the animation block, so the tab fades from 0 at its
  // final place instead of growing out of an empty frame.
  stripTab->setAlpha(0);
  updateTab(stripTab.get());
  scrollView_->addSubview(stripTab);
  // The tab fades in behind its neighbours; the completion below brings it to the front.
  scrollView_->sendSubviewToBack(stripTab.get());
  const sdk::CGRect frame = stripTab->frame();
  std::weak_ptr<TabStrip> weak = std::static_pointer_cast<TabStrip>(shared_from_this());
  sdk::View::animateWithDuration(
      kAnimationDuration,
      [this, stripTab, frame] {
        stripTab->setAlpha(1);
        zarvo::layoutNow(*stripTab);
        // Reframes all tabs and renews the content size, so it has to come before the offset below
        // is worked out from that size. Being in the block, it also lets the older tabs slide to
        // their new widths.
        zarvo::layoutNow(*this);
        const sdk::CGRect visible = scrollView_->bounds();
        if (frame.origin.x + frame.size.width > visible.size.width + visible.origin.x)
          scrollView_->setContentOffset(sdk::CGPointMake(scrollView_->contentSize().width - visible.size.width, 0),
                                        false);
      },
      [weak, stripTab](bool) {
        if (auto self = weak.lock()) self->scrollView_->bringSubviewToFront(stripTab.get());
      });
  return tab;
}

std::shared_ptr<Tab> TabStrip::addNewTab() {
  return isIncognito() ? TabContainer::addNewIncognitoTab() : TabContainer::addNewTab();
}

void TabStrip::closeTab(const std::shared_ptr<Tab>& tab) {
  // A null tab or one from elsewhere goes straight to the base, with no view change and no
  // animation.
  if (!tab || !indexOfTab(tab.get())) {
    closeTabOpenNewIfEmpty(tab, !isIncognito());  // logs what it ignores
    return;
  }
  scrollView_->sendSubviewToBack(tab.get());
  tab->removeFromSuperview();
  sdk::View::animateWithDuration(kAnimationDuration, [this, tab] {
    // The tab leaves the store before updateTabs(), which counts the store; the other way round
    // the rest would keep their old width.
    closeTabOpenNewIfEmpty(tab, !isIncognito());
    updateTabs();
    layoutIfNeeded();
  });
}

void TabStrip::setForegroundTab(std::shared_ptr<Tab> tab) {
  // Only a real tab takes the foreground from the other strip. The null passed to the peer stops
  // there, so the two strips do not call each other endlessly.
  if (tab)
    if (std::shared_ptr<TabContainer> peer = other()) peer->setForegroundTab(nullptr);
  TabContainer::setForegroundTab(tab);
  scrollView_->scrollRectToVisible(tab ? tab->frame() : sdk::CGRectZero, false);
  // Which bottom corner is pulled in depends on the side the foreground tab is on, so the outlines
  // are renewed after the base has recorded the new one.
  for (const std::shared_ptr<Tab>& each : *tabStore())
    if (auto stripTab = std::dynamic_pointer_cast<StripTab>(each)) stripTab->updateLayerAnimated(false);
}

// --- Touches ---

void TabStrip::plusButtonTapped() {
  addNewTab();
  if (TabRootView* root = TabHosts::rootView()) root->forceEndTitleBarEditing();
}

void TabStrip::onPlusButtonLongPress(sdk::GestureRecognizer* recognizer) {
  // The recognizer also reports later states of the same press; acting on the first alone opens
  // one popup for each press.
  if (!recognizer || recognizer->state() != sdk::GestureRecognizerState::Began) return;
  if (TabRootView* root = TabHosts::rootView()) root->forceEndTitleBarEditing();
  showRecentlyClosedTabsPopup();
}

void TabStrip::showRecentlyClosedTabsPopup() {
  std::weak_ptr<TabStrip> weak = std::static_pointer_cast<TabStrip>(shared_from_this());
  std::shared_ptr<RecentlyClosedTabsPopup> popup = RecentlyClosedTabsPopup::initWithRecentlyClosedTabs(
      *recentlyClosed(),
      [weak](const std::shared_ptr<TabState>& state) {
        std::shared_ptr<TabStrip> self = weak.lock();
        if (!self) return;
        const double width = self->tabWidth();
        std::shared_ptr<Tab> tab = self->restoreRecentlyClosedTab(state, false);
        if (!tab) return;
        // addTab() gives the tab its frame, which setForegroundTab() then scrolls into view.
        self->addTab(tab, width);
        self->setForegroundTab(tab);
      },
      RecentlyClosedTabsPopupStyle_iPad());
  popup->openPointingAtView(plusButton_.get(), zarvo::kPopupArrowUp, zarvo::kPopupAlignRight);
  // Held weakly, so the popup's lifetime is not the strip's concern, and an expired pointer tells
  // willRotate() that there is nothing to reopen.
  recentlyClosedTabsPopup_ = popup;
}

// Follows the stacking: the foreground tab is on top, and on either side the tab nearer to it
// covers the farther one, so the first hit is the visible tab. Without a foreground tab in this
// strip nothing is picked.
void TabStrip::tap(sdk::GestureRecognizer* recognizer) {
  std::shared_ptr<Tab> foreground = foregroundTab();
  std::optional<size_t> f = foreground ? indexOfTab(foreground.get()) : std::nullopt;
  if (!f) return;
  const size_t count = tabStore()->size();
  for (size_t i = *f; i < count; ++i)
    if (std::shared_ptr<StripTab> tab = tabAt(i); tab && tryTap(*tab, recognizer)) return;
  // Counts down without going below 0: from 2 it visits 1 and 0, from 0 it visits nothing.
  for (size_t i = *f; i-- > 0;)
    if (std::shared_ptr<StripTab> tab = tabAt(i); tab && tryTap(*tab, recognizer)) return;
}

bool TabStrip::tryTap(StripTab& tab, sdk::GestureRecognizer* recognizer) {
  if (!recognizer || !tab.pointInside(recognizer->locationInView(&tab), nullptr)) return false;
  setForegroundTab(tab.sharedTab());
  return true;
}

bool TabStrip::gestureRecognizerShouldReceiveTouch(sdk::GestureRecognizer*, sdk::Touch* touch) {
  // Touches on buttons are refused, so closing a tab does not pick one too. A missing touch is
  // accepted.
  return !(touch && dynamic_cast<sdk::Button*>(touch->view()));
}

sdk::View* TabStrip::hitTest(sdk::CGPoint point, sdk::Event* event) {
  if (isHidden()) return nullptr;
  if (sdk::CGRectContainsPoint(scrollView_->frame(), point)) {
    // Asked before the base's search, because the next tab can lie over a close button's right end
    // and would take the touch. The point is converted to each button's own coordinates.
    for (const std::shared_ptr<Tab>& tab : *tabStore()) {
      auto stripTab = std::dynamic_pointer_cast<StripTab>(tab);
      if (!stripTab) continue;
      sdk::Button* close = stripTab->closeButton().get();
      if (close->pointInside(convertPointToView(point, close), event)) return close;
    }
  }
  return TabContainer::hitTest(point, event);
}

void TabStrip::tabCountChanged(const sdk::Notification& notification) {
  const sdk::Value& count = notification.object();
  // A notification without a number leaves the button as it is. At 98 tabs it stays enabled, at 99
  // it is disabled.
  if (!count.isNumber()) return;
  plusButton_->setEnabled(count.integerValue() < int64_t(kTabLimit));
}

// Noted before the turn, as didRotate() can no longer tell whether the popup was open then.
void TabStrip::willRotate() { restorePopup_ = recentlyClosedTabsPopup_.lock() != nullptr; }

void TabStrip::didRotate() {
  if (restorePopup_) showRecentlyClosedTabsPopup();
}

void TabStrip::willAnimateRotation() {
  if (std::shared_ptr<Tab> foreground = foregroundTab()) scrollView_->scrollRectToVisible(foreground->frame(), false);
}

// The fades lie outside the scroll view and do not move with its content, so they are placed again
// on every scroll.
void TabStrip::scrollViewDidScroll(sdk::ScrollView*) { updateGradients(); }
