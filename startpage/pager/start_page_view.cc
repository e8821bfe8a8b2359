/*
 * Shows the start pages side by side in a horizontal pager and keeps the bar, header, shadow strip
 * and parallax in step with it. Pager movement reaches scrollingHandler, which rounds the offset
 * to a page and passes a change to activatePage; that moves the contentOffset observer to the new
 * page, whose vertical travel then drives the title bar. loadPoint and savePoint swap each tab's
 * state in and out of this one view. Setting size_ to zero makes the next layout place the pages
 * again, and scrollLock_ suspends the following during rotation.
 */
#include "startpage/pager/start_page_view.h"

#include <algorithm>
#include <cmath>
#include <typeinfo>

#include "sdk/uikit/color.h"
#include "sdk/uikit/device.h"
#include "sdk/uikit/shape_layer.h"
#include "services/shell/notification.h"
#include "startpage/pager/parallax_view.h"
#include "startpage/pager/start_page_buttons_ipad.h"
#include "startpage/pager/start_page_point.h"
#include "toolkit/categories/screen_zarvo.h"
#include "toolkit/themes/skin.h"

namespace {

// Indexed by page number, in the order in which setPages adds the pages.
constexpr const char* kAccessibilityIdentifiers[] = {"history_view", "favorites_view", "nuvex_view"};
// The page-cut strip keeps 2 points at each end and stretches between them.
constexpr sdk::CGFloat kPageCutCap = 2;

sdk::CGFloat TopInset(zarvo::StartPage* page) {
  sdk::ScrollView* scrollView = page ? page->pageScrollView() : nullptr;
  return scrollView ? scrollView->contentInset().top : 0;
}

// A page that is absent reads as offset zero, and SetOffsetOf ignores it, so points can be loaded
// and saved before the pages are added.
sdk::CGPoint OffsetOf(zarvo::StartPage* page) { return page ? page->entryOffset() : sdk::CGPointZero; }

void SetOffsetOf(zarvo::StartPage* page, sdk::CGPoint offset) {
  if (page) page->setEntryOffset(offset);
}

}  // namespace

// The delegate needs a shared_ptr to the view, which does not exist yet inside the constructor, so
// the wiring is finished here. The observers capture a raw pointer, which also serves as the key
// by which the destructor removes them.
std::shared_ptr<StartPageView> StartPageView::make(const sdk::CGRect& frame) {
  auto view = std::make_shared<StartPageView>(frame);
  view->scrollView_->setDelegate(std::static_pointer_cast<sdk::ScrollViewDelegate>(view));
  StartPageView* raw = view.get();
  Notification::addObserver(
      raw, [raw](const sdk::Notification&) { raw->skinDidChange(); }, ZARVO_kNotificationSkinDidChange);
  Notification::addObserver(
      raw, [raw](const sdk::Notification&) { raw->willRotate(); }, ZARVO_kNotificationWillRotate);
  Notification::addObserver(
      raw, [raw](const sdk::Notification&) { raw->willAnimateRotation(); }, ZARVO_kNotificationWillAnimateRotation);
  Notification::addObserver(
      raw, [raw](const sdk::Notification&) { raw->didRotate(); }, ZARVO_kNotificationDidRotate);
  view->createParallax();
  return view;
}

// Subviews are added from back to front: background, pager, shadow strip, lockout and, on the
// tablet, the bar. The lockout therefore dims the pager, while the tablet's bar stays above it.
StartPageView::StartPageView(const sdk::CGRect& frame) : sdk::View(frame) {
  setClipsToBounds(true);
  const unsigned fill = sdk::ViewAutoresizingFlexibleWidth | sdk::ViewAutoresizingFlexibleHeight;

  background_ = std::make_shared<sdk::ImageView>(bounds());
  prepareBackgroundImage();
  background_->setAutoresizingMask(fill);
  addSubview(background_);

  scrollView_ = std::make_shared<sdk::ScrollView>(bounds());
  // The tablet places its pager below the bar at every layout.
  if (!isPad()) scrollView_->setAutoresizingMask(fill);
  scrollView_->setClipsToBounds(true);
  scrollView_->setPagingEnabled(true);
  scrollView_->setDirectionalLockEnabled(true);
  scrollView_->setShowsHorizontalScrollIndicator(false);
  addSubview(scrollView_);

  // The shadow image may be missing; the strip then keeps the image view's own height.
  std::shared_ptr<sdk::Image> shadow = sdk::Image::imageNamed("skin/startpage/shadow");
  if (shadow) shadow = shadow->resizableImageWithCapInsets(sdk::EdgeInsetsMake(0, kPageCutCap, 0, kPageCutCap));
  pageCutView_ = std::make_shared<sdk::ImageView>(shadow);
  pageCutView_->setFrame(
      sdk::CGRectMake(0, 0, bounds().size.width, shadow ? shadow->size().height : pageCutView_->bounds().size.height));
  pageCutView_->setAutoresizingMask(sdk::ViewAutoresizingFlexibleWidth);
  pageCutView_->setAlpha(0);
  addSubview(pageCutView_);

  lockout_ = std::make_shared<sdk::View>(frame);
  lockout_->setBackgroundColor(sdk::Color::blackColor()->colorWithAlphaComponent(kLockoutAlpha));
  lockout_->setAutoresizingMask(fill);
  lockout_->setHidden(true);
  addSubview(lockout_);

  if (isPad()) {
    tabletButtons_ =
        std::make_shared<StartPageButtons_iPad>(sdk::CGRectMake(0, 0, bounds().size.width, kTabletBarRequestedHeight));
    addSubview(tabletButtons_);
  }
  setAccessibilityIdentifier(kAccessibilityIdentifiers[activePage_]);
}

// Both kinds of observer call back through a raw pointer to this view, so they have to go before
// it does.
StartPageView::~StartPageView() {
  Notification::removeObserver(this);
  if (pageScrollView_) pageScrollView_->removeObserver(this, "contentOffset");
}

bool StartPageView::isPad() const { return sdk::Device::current().idiom == sdk::UserInterfaceIdiom::Pad; }

void StartPageView::expandTitleBar() {
  if (std::shared_ptr<zarvo::StartPageRoot> owner = root()) owner->expandTitleBar(true);
}

// --- Pages and the bar ---

void StartPageView::addPage(std::shared_ptr<sdk::View> page) {
  // Only views that are also start pages are taken. page() relies on it for its cast, and
  // layoutSubviews lays out the same set of views.
  if (!page || !dynamic_cast<zarvo::StartPage*>(page.get())) return;
  page->setFrame(scrollView_->bounds());
  page->setAutoresizingMask(sdk::ViewAutoresizingFlexibleWidth | sdk::ViewAutoresizingFlexibleHeight);
  scrollView_->addSubview(page);
  pages_.push_back(std::move(page));
  // The next layout places the new page.
  size_ = sdk::CGSizeZero;
  setNeedsLayout();
}

// The order of the calls fixes the page numbers: history 0, Speed Dial 1, news 2. The buttons come
// last because setButtons makes one for each page already added.
void StartPageView::setPages(std::shared_ptr<sdk::View> history, std::shared_ptr<sdk::View> favorites,
                             std::shared_ptr<sdk::View> news) {
  addPage(std::move(history));
  addPage(std::move(favorites));
  addPage(std::move(news));
  if (isPad())
    setButtons(tabletButtons_);
  else
    setButtons(StartPageButtons_iPhone::instance());
}

zarvo::StartPage* StartPageView::page(int index) const {
  if (index < 0 || index >= static_cast<int>(pages_.size())) return nullptr;
  return dynamic_cast<zarvo::StartPage*>(pages_[index].get());
}

// Stays at 0 when there are no pages, so the clamps that use it always have a valid range.
int StartPageView::lastPage() const { return std::max(0, static_cast<int>(pages_.size()) - 1); }

void StartPageView::setButtons(std::shared_ptr<StartPageButtons> buttons) {
  if (buttons == buttons_) return;
  buttons_ = std::move(buttons);
  if (!buttons_) return;
  // The phone's row is one for the process: a row that already names the pages keeps them.
  auto* phoneRow = dynamic_cast<StartPageButtons_iPhone*>(buttons_.get());
  if (!phoneRow || phoneRow->buttons().empty()) {
    // The phone's row belongs to the process and can outlive this view, so its handlers hold the
    // view weakly and do nothing once it has gone.
    std::weak_ptr<sdk::View> weak = weak_from_this();
    for (int i = 0; i < static_cast<int>(pages_.size()); ++i) {
      zarvo::StartPage* p = page(i);
      std::shared_ptr<sdk::Control> button = buttons_->addButtonWithTitle(p->title(), p->image(), p->selectedImage());
      if (!button) continue;
      // The tag carries the page number back to buttonTapped.
      button->setTag(i);
      button->addTarget(
          this,
          [weak](sdk::Control* sender) {
            if (std::shared_ptr<sdk::View> self = weak.lock())
              static_cast<StartPageView*>(self.get())->buttonTapped(sender);
          },
          sdk::ControlEventTouchUpInside);
    }
  }
  buttons_->setPosition(static_cast<float>(activePage_));
}

// --- The page on screen ---

void StartPageView::setActivePage(int page, bool animated) {
  if (bounds().size.width <= 0) {
    // Not laid out yet (a tab's entry loaded at launch): every page sits at 0, so the offset
    // cannot tell them apart. The page is taken as it is; the first layout scrolls to it.
    const int r = std::clamp(page, 0, lastPage());
    if (r != activePage_ && buttons_) buttons_->setPosition(static_cast<float>(r));
    activatePage(r);
    return;
  }
  // Page 2 in a view 320 wide lies at x = 640.
  const sdk::CGPoint target = sdk::CGPointMake(page * bounds().size.width, 0);
  // No scroll will start, so no animation end would ever be reported. Calling the handler directly
  // still settles the page, tells observers that panning has stopped and releases the scroll lock.
  if (scrollView_->contentOffset() == target) {
    scrollViewDidEndScrollingAnimation(scrollView_.get());
    return;
  }
  scrollView_->setContentOffset(target, animated);
  if (animated) return;  // the handler runs when the animation ends
  // The pages and the pager's offset are set anew at the next layout, even if the size is the
  // same.
  size_ = sdk::CGSizeZero;
  scrollingHandler();
}

void StartPageView::buttonTapped(sdk::Control* button) {
  if (!button) return;
  const int page = static_cast<int>(button->tag());
  // On the phone, a tap on the button of the current page brings the title bar back instead of
  // scrolling.
  if (!isPad() && page == activePage_) {
    expandTitleBar();
    return;
  }
  setActivePage(page, true);
}

bool StartPageView::isPanning() const { return scrollView_->isDragging() || scrollView_->isDecelerating(); }

// Turns the pager's offset into a fractional page. At width 320, an offset of 200 gives 0.625,
// which rounds to page 1 and activates it; 100 gives 0.3125, so page 0 stays active and page 1 is
// at most announced as a candidate.
void StartPageView::scrollingHandler() {
  const sdk::CGFloat width = frame().size.width;
  // With no width the offset says nothing of the page on screen.
  if (width <= 0) return;
  double c = scrollView_->contentOffset().x / width;
  // A bounce past either end counts as the end page: -30 becomes 0.
  c = std::clamp(c, 0.0, static_cast<double>(lastPage()));
  if (buttons_) buttons_->setPosition(static_cast<float>(c));
  const int r = static_cast<int>(std::lround(c));
  if (r != activePage_) {
    activatePage(r);
  } else if (std::fabs(activePage_ - c) > kMayChangeFraction) {
    // The candidate is the neighbour on the side the pager has moved to. It is posted on each call
    // while the pager stays beyond the fraction, so observers must accept repeats.
    const int candidate = std::clamp(c > activePage_ ? activePage_ + 1 : activePage_ - 1, 0, kPageCount - 1);
    if (candidate != activePage_)
      Notification::postNotification(ZARVO_kNotificationStartPageMayChange, sdk::Value(candidate));
  }
  updatePageCutShadows(false);
}

// Makes page r the current one. activePage_ changes first because updatePageScrollView reads it,
// and the notification goes out last so that observers find the new page, header and scroll view
// in place.
void StartPageView::activatePage(int r) {
  if (r == activePage_) return;
  activePage_ = r;
  setAccessibilityIdentifier(r < kPageCount ? kAccessibilityIdentifiers[r] : "");
  zarvo::StartPage* active = page(r);
  updatePageScrollView();
  std::shared_ptr<sdk::View> header = active ? active->headerView() : nullptr;
  // Has to run while headerView_ is still the old header, since setHeaderHidden works on that
  // field. Only then is the new header stored and shown.
  setHeaderHidden(true, true);
  headerView_ = header;
  if (headerView_) setHeaderHidden(false, true);
  // A page without a scroll view, or one resting near its top, shows the full title bar.
  if (!pageScrollView_ || pageScrollView_->contentOffset().y <= kTopSlack) expandTitleBar();
  Notification::postNotification(ZARVO_kNotificationStartPageChanged, sdk::Value(r));
}

// --- Following the page on screen ---

void StartPageView::updatePageScrollView() {
  // The old page is released before the pointer is replaced; otherwise its scrolling would go on
  // driving the title bar.
  if (pageScrollView_) pageScrollView_->removeObserver(this, "contentOffset");
  zarvo::StartPage* active = page(activePage_);
  pageScrollView_ = active ? active->pageScrollView() : nullptr;
  if (!pageScrollView_) return;
  pageScrollView_->addObserver(this, "contentOffset", [this] { pageOffsetChanged(); });
  // Takes the new page's offset as the starting point, so its first change is not measured against
  // the old page's offset.
  pageContentOffset_ = pageScrollView_->contentOffset();
}

void StartPageView::pageOffsetChanged() {
  sdk::ScrollView* scrollView = pageScrollView_;
  // Offset changes made by a rotation are not the user's scrolling and must not move the title
  // bar.
  if (scrollLock_ || !scrollView) return;
  const sdk::CGFloat y = scrollView->contentOffset().y;
  // Travel adds up in one direction. Offsets 0, 10, 25, 20, 12 give travel 10, 25, 0, -8: the step
  // to 20 only ends the downward run, and the step to 12 starts the upward one.
  const sdk::CGFloat d = y - pageContentOffset_.y;
  if (d != 0) {
    // The change that reverses the direction only ends the travel; the next one starts anew.
    if (travel_ == 0 || d * travel_ >= 0)
      travel_ += d;
    else
      travel_ = 0;
    const sdk::EdgeInsets inset = scrollView->contentInset();
    // How far the page is pulled below its top: with a top inset of 20, an offset of -50 is a pull
    // of 30.
    const sdk::CGFloat pull = std::max<sdk::CGFloat>(0, -y - inset.top);
    // How far the page is past its bottom. With content 1000 high, a view of 400 and no insets, an
    // offset of 620 is 20 over, and c stays at 600 through the bounce.
    const sdk::CGFloat over = std::max<sdk::CGFloat>(
        0, y + scrollView->bounds().size.height - scrollView->contentSize().height - inset.bottom);
    // The distance from the top, a bounce at the bottom not counted.
    const sdk::CGFloat c = y + inset.top - over;
    zarvo::StartPage* active = page(activePage_);
    // While the Speed Dial page is expanding, the title bar changes at once instead of animating.
    const bool animated = !(activePage_ == kSpeedDialPage && active && active->isExpanding());
    if (std::shared_ptr<zarvo::StartPageRoot> owner = root()) {
      // Expanding asks for upward travel near the top; collapsing asks for enough downward travel
      // and enough distance. Testing direction as well as position keeps the bar from flickering
      // around a single threshold.
      if (owner->isTitleBarCollapsed()) {
        if (travel_ < 0 && c <= kExpandDistance) owner->expandTitleBar(animated);
      } else if (travel_ > kCollapseTravel && c > kCollapseDistance) {
        owner->collapseTitleBar(animated);
      }
      // The phone has a collapse distance of its own. The bar's state is asked again because the
      // branch above may just have collapsed it.
      if (!isPad() && travel_ > kCollapseTravel && c > kPhoneCollapseDistance && !owner->isTitleBarCollapsed())
        owner->collapseTitleBar(animated);
      // Only a finger's drag counts, so a bounce or a scroll made by code does not start a search.
      // Between the two pull thresholds nothing changes, which keeps a trembling finger from
      // toggling the editing.
      if (pullToSearchEnabled_ && scrollView->isDragging() && activePage_ != kNewsPage && !isPad()) {
        if (pull > kPullToSearchBegin)
          owner->beginAddressEditing();
        else if (pull < kPullToSearchEnd && scrollView->isTracking())
          owner->endAddressEditing();
      }
    }
  }
  // Read again rather than taken from y, so that any scrolling done by the calls above is not
  // counted as travel next time.
  pageContentOffset_ = scrollView->contentOffset();
  updatePageCutShadows(true);
}

void StartPageView::updatePageCutShadows(bool animated) {
  if (!isPad() || pages_.empty()) return;
  const sdk::CGFloat frameWidth = frame().size.width;
  double x = frameWidth > 0 ? scrollView_->contentOffset().x / frameWidth : 0;
  x = std::clamp(x, 0.0, static_cast<double>(lastPage()));
  const double f = x - std::floor(x);
  const sdk::CGFloat width = bounds().size.width;
  // The place on screen where the left page ends and the right one begins: at width 1000 and x =
  // 0.25 it is 750.
  const sdk::CGFloat edge = (1 - f) * width;
  auto scrolledUnder = [this](int index) {
    zarvo::StartPage* p = page(index);
    sdk::ScrollView* scrollView = p ? p->pageScrollView() : nullptr;
    return scrollView && scrollView->contentOffset().y > p->topDistanceToContent();
  };
  // The strip spans just the pages that are scrolled under the bar. With the edge at 750, the left
  // page alone gives 0 to 750, the right alone 750 to 1000, both the full width, and neither an
  // empty span, which hides the strip. At rest both ends ask the same page.
  const sdk::CGFloat start = scrolledUnder(static_cast<int>(std::floor(x))) ? 0 : edge;
  const sdk::CGFloat end = scrolledUnder(static_cast<int>(std::ceil(x))) ? width : edge;
  if (start != end) {
    pageCutView_->setFrame(
        sdk::CGRectMake(start, scrollView_->frame().origin.y, end - start, pageCutView_->frame().size.height));
    if (animated)
      zarvo::fadeIn(*pageCutView_);
    else
      pageCutView_->setAlpha(1);
  } else if (animated) {
    zarvo::fadeOut(*pageCutView_);
  } else {
    pageCutView_->setAlpha(0);
  }
}

void StartPageView::scrollToTop() {
  sdk::ScrollView* scrollView = pageScrollView_;
  // pageScrollView_ is set only when a page is activated, so until the first change of page the
  // scroll view is taken from the page itself.
  if (!scrollView)
    if (zarvo::StartPage* active = page(activePage_)) scrollView = active->pageScrollView();
  if (!scrollView) return;
  // The top lies above the content by the inset: an inset of 20 means y = -20. The horizontal
  // offset is kept.
  scrollView->setContentOffset(sdk::CGPointMake(scrollView->contentOffset().x, -scrollView->contentInset().top), true);
}

// --- State ---

void StartPageView::setLocked(bool locked) {
  if (locked == locked_) return;
  locked_ = locked;
  // The dimming, the lit item and the block on touches change together. The lit item shows only
  // while the view is locked.
  lockout_->setHidden(!locked);
  if (highlightCapture_) highlightCapture_->setHidden(!locked);
  setUserInteractionEnabled(!locked);
}

void StartPageView::setHighlightView(std::shared_ptr<sdk::View> view) {
  highlightView_ = std::move(view);
  // The old snapshot goes first, so that a null view, or one that cannot be captured, leaves none
  // behind.
  if (highlightCapture_) highlightCapture_->removeFromSuperview();
  highlightCapture_ = nullptr;
  if (!highlightView_) return;
  std::shared_ptr<sdk::View> snapshot = zarvo::capture(*highlightView_);
  if (!snapshot) return;
  if (isPad()) {
    // A container, so that the part of the item under the bar can be cut off.
    auto container = std::make_shared<sdk::View>(snapshot->frame());
    snapshot->setFrame(sdk::CGRectMake(0, 0, snapshot->frame().size.width, snapshot->frame().size.height));
    container->addSubview(snapshot);
    highlightCapture_ = container;
  } else {
    highlightCapture_ = snapshot;
  }
  highlightCapture_->setBackgroundColor(sdk::Color::clearColor());
  updateHighlightCaptureFrame();
  // Follows the current lock, so a highlight may be set before the lock, as loadPoint does;
  // setLocked then reveals it.
  highlightCapture_->setHidden(!locked_);
  addSubview(highlightCapture_);
}

void StartPageView::updateHighlightCaptureFrame() {
  if (!highlightView_ || !highlightCapture_) return;
  const sdk::CGRect r = convertRectFromView(highlightView_->bounds(), highlightView_.get());
  sdk::CGRect bounds = highlightCapture_->bounds();
  // The part of the item hidden above the pager's top, plus one point. With the pager at 100 and
  // the item at 80 the cut is 21: the frame starts at 101, and bounds starting at 21 show the
  // snapshot from that height down.
  const sdk::CGFloat cut = scrollView_->frame().origin.y - r.origin.y + 1;
  if (isPad() && cut > 0) {
    highlightCapture_->setFrame(sdk::CGRectMake(r.origin.x, r.origin.y + cut, r.size.width, r.size.height - cut));
    bounds = highlightCapture_->bounds();
    bounds.origin.y = cut;
    highlightCapture_->setBounds(bounds);
    highlightCapture_->setClipsToBounds(true);
    return;
  }
  highlightCapture_->setFrame(r);
  bounds = highlightCapture_->bounds();
  // Undoes the shift left by an earlier cut, which would otherwise keep the snapshot displaced.
  bounds.origin.y = 0;
  highlightCapture_->setBounds(bounds);
}

void StartPageView::setEnabled(bool enabled) {
  if (enabled == enabled_) return;
  enabled_ = enabled;
  // Stops swiping between pages only; setActivePage can still move the pager.
  scrollView_->setScrollEnabled(enabled);
}

void StartPageView::setHeaderHidden(bool hidden, bool animated) {
  if (!isPad() || hidden == headerHidden_) return;
  // Recorded even when there is no header, so that activatePage can hide the old one and show the
  // next whether or not either exists.
  headerHidden_ = hidden;
  std::shared_ptr<sdk::View> header = headerView_;
  if (!header) return;
  if (!animated) {
    if (hidden) {
      header->removeFromSuperview();
    } else {
      addSubview(header);
      header->setAlpha(1);
    }
    return;
  }
  if (!hidden) {
    // Made transparent before it is added, so that it does not flash at full strength before the
    // fade.
    header->setAlpha(0);
    addSubview(header);
    layoutHeader();
  }
  sdk::View::animateWithDuration(
      kHeaderFadeDuration, 0, sdk::ViewAnimationOptionBeginFromCurrentState,
      [header, hidden] { header->setAlpha(hidden ? 0 : 1); },
      [header](bool) {
        // The alpha is checked, not the captured flag: if the header was shown again during the
        // fade-out, its alpha is 1 by now and it must stay.
        if (header->alpha() == 0) header->removeFromSuperview();
      });
}

void StartPageView::layoutHeader() {
  if (!headerView_ || !buttons_) return;
  // In landscape, a width of 1024 leaves the header 988, with 18 free on each side. Its height is
  // that of the bar.
  const sdk::CGFloat margin = ScreenZarvo::isLandscape() ? 18 : 0;
  headerView_->setFrame(
      sdk::CGRectMake(margin, contentInset_.top, bounds().size.width - 2 * margin, buttons_->bounds().size.height));
}

// --- History points ---

bool StartPageView::loadPoint(const std::shared_ptr<zarvo::HistoryPoint>& point) {
  auto startPoint = std::dynamic_pointer_cast<StartPagePoint>(point);
  if (!startPoint) return false;
  // The offsets go in before the page is activated, because activatePage reads the new page's
  // offset to decide whether to expand the title bar. A point of another class is refused above
  // before anything is touched.
  SetOffsetOf(page(kHistoryPage), startPoint->historyOffset());
  SetOffsetOf(page(kSpeedDialPage), startPoint->favoritesOffset());
  SetOffsetOf(page(kNewsPage), startPoint->newsOffset());
  setHighlightView(startPoint->highlightView());
  setLocked(startPoint->isLocked());
  setActivePage(startPoint->page());
  // Uses activePage_ rather than the point's own number, since setActivePage may have clamped it.
  // The page is told even when it was already the current one.
  if (zarvo::StartPage* active = page(activePage_)) active->didBecomeActive();
  return true;
}

void StartPageView::savePoint(const std::shared_ptr<zarvo::HistoryPoint>& point, zarvo::HistorySaveReason reason) {
  auto startPoint = std::dynamic_pointer_cast<StartPagePoint>(point);
  if (!startPoint) return;
  startPoint->setHistoryOffset(OffsetOf(page(kHistoryPage)));
  startPoint->setFavoritesOffset(OffsetOf(page(kSpeedDialPage)));
  startPoint->setNewsOffset(OffsetOf(page(kNewsPage)));
  // Also rewrites the point's URL and title to match the page.
  startPoint->setPage(activePage_);
  // A lock or highlight set while the start page is being left never comes back with it.
  startPoint->setLocked(false);
  startPoint->setHighlightView(nullptr);
  // The view lets go of its own highlight only when the start page is being left; a save for
  // another reason leaves the screen as it is.
  if (reason == zarvo::kHistorySaveLeave) setHighlightView(nullptr);
}

std::shared_ptr<zarvo::HistoryPoint> StartPageView::allocHistoryPoint() {
  return std::make_shared<StartPagePoint>(TopInset(page(kHistoryPage)), TopInset(page(kSpeedDialPage)));
}

bool StartPageView::nativeHistoryPoint(const std::shared_ptr<zarvo::HistoryPoint>& point) {
  // Asks for the exact class, so a point of a derived class does not count as native; null does
  // not either.
  return point && typeid(*point) == typeid(StartPagePoint);
}

std::shared_ptr<zarvo::HistoryPoint> StartPageView::convertHistoryPoint(
    const std::shared_ptr<zarvo::HistoryPoint>& point) {
  if (!point) return nullptr;
  // The new point starts with its history and Speed Dial pages at their tops, then takes over what
  // initWithPoint carries from the old one.
  std::shared_ptr<zarvo::HistoryPoint> converted = allocHistoryPoint();
  converted->initWithPoint(*point);
  return converted;
}

// --- Background ---

void StartPageView::prepareBackgroundImage() {
  std::shared_ptr<StartPageBackground> background = Skin::current()->startPageBackground();
  if (!background) return;
  background->prepareImage();
  // The image is fetched at the next layout, not here, which gives the preparation just started a
  // chance to get ahead.
  backgroundPending_ = true;
  setNeedsLayout();
}

void StartPageView::setBackgroundImage() {
  backgroundPending_ = false;
  std::shared_ptr<StartPageBackground> background = Skin::current()->startPageBackground();
  if (!background) return;
  // Each case sets both the image and the colour, so nothing of the previous skin's background
  // shows through: a tiled one clears the image, the others clear the pattern.
  switch (background->type()) {
    case StartPageBackgroundType::Centered:
      background_->setImage(background->image());
      background_->setContentMode(ScreenZarvo::isLandscape() ? sdk::ViewContentMode::Top
                                                             : sdk::ViewContentMode::Center);
      background_->setBackgroundColor(sdk::Color::clearColor());
      break;
    case StartPageBackgroundType::Tiled:
      background_->setImage(nullptr);
      background_->setBackgroundColor(sdk::Color::colorWithPatternImage(background->image()));
      break;
    case StartPageBackgroundType::Stretched:
      background_->setImage(background->image());
      background_->setContentMode(sdk::ViewContentMode::ScaleToFill);
      background_->setBackgroundColor(sdk::Color::clearColor());
      break;
  }
}

void StartPageView::createParallax() {
  // A skin whose background is not a parallax one ends here with no layers.
  auto background = std::dynamic_pointer_cast<ParallaxStartPageBackground>(Skin::current()->startPageBackground());
  if (!background) return;
  const std::shared_ptr<sdk::Image> images[] = {background->layer1(), background->layer2(), background->layer3()};
  const float counts[] = {background->count1(), background->count2(), background->count3()};
  for (int i = 0; i < 3; ++i) {
    auto layer = std::make_shared<ParallaxView>(bounds(), images[i], counts[i] * kPageCount);
    layer->setSpeed(kParallaxSpeeds[i]);
    // Each layer goes directly below the pager and so above the one before: the first is the
    // farthest back.
    insertSubviewBelowSubview(layer, scrollView_.get());
    parallax_.push_back(std::move(layer));
  }
  // Layers made after a change of skin start where the pager already is, not at its first page.
  for (const auto& layer : parallax_) layer->setOffset(parallaxOffset_);
}

void StartPageView::removeParallax() {
  for (const auto& layer : parallax_) layer->removeFromSuperview();
  parallax_.clear();
}

void StartPageView::skinDidChange() {
  setBackgroundImage();
  if (buttons_) buttons_->updateStyle();
  // The old layers go first, or each change of skin would stack another three.
  removeParallax();
  createParallax();
}

// --- Rotation ---

void StartPageView::willRotate() {
  // From here setFrame holds the pager's offset and the page's scrolling is ignored. didRotate
  // ends this, and so does a new drag or a finished scroll animation.
  scrollLock_ = true;
  if (highlightCapture_) highlightCapture_->setAlpha(0);
}

void StartPageView::willAnimateRotation() {
  // The same page starts at another x once the width has changed: page 1 moves from 320 to 480.
  scrollView_->setContentOffset(sdk::CGPointMake(activePage_ * frame().size.width, 0));
  setBackgroundImage();
  // The active page's offset, brought into its new scrollable range.
  zarvo::StartPage* active = page(activePage_);
  sdk::ScrollView* scrollView = active ? active->pageScrollView() : nullptr;
  if (!scrollView) return;
  const sdk::CGPoint offset = scrollView->contentOffset();
  const sdk::EdgeInsets inset = scrollView->contentInset();
  // With content 500 high, a view of 300, a top inset of 20 and no bottom inset, the range is -20
  // to 200, so 350 becomes 200. Content shorter than the view would give an upper end below the
  // lower one; the outer max then picks the top.
  const sdk::CGFloat y = std::max(-inset.top, std::min(offset.y, scrollView->contentSize().height -
                                                                     scrollView->bounds().size.height + inset.bottom));
  scrollView->setContentOffset(sdk::CGPointMake(offset.x, y));
  if (superview() && y == -inset.top) expandTitleBar();
}

void StartPageView::didRotate() {
  scrollLock_ = false;
  if (!highlightView_) return;
  // An item that went away with the rotation is no longer lit.
  if (highlightView_->isHidden()) {
    setHighlightView(nullptr);
    return;
  }
  if (!highlightCapture_) return;
  // Placed again before it fades in, as the rotation may have moved the item.
  updateHighlightCaptureFrame();
  zarvo::fadeIn(*highlightCapture_);
}

void StartPageView::setFrame(const sdk::CGRect& frame) {
  if (!scrollLock_) {
    sdk::View::setFrame(frame);
  } else {
    // Resizing the pager may shift its offset; while a rotation is under way it is put back, and
    // willAnimateRotation alone chooses the new one.
    const sdk::CGPoint offset = scrollView_->contentOffset();
    sdk::View::setFrame(frame);
    scrollView_->setContentOffset(offset);
  }
  // A capture at another height gives the start page its frame back: so is the background.
  if (capturing_ && frame == captureKeptFrame_) {
    capturing_ = false;
    background_->setFrame(captureBackgroundFrame_);
  }
}

// --- Captures and the mask ---

sdk::CGRect StartPageView::captureRect() {
  // Leaves out the insets: a height of 1000 with insets of 64 and 50 gives a capture 886 high,
  // starting at 64.
  const sdk::CGRect b = bounds();
  return sdk::CGRectMake(b.origin.x, b.origin.y + contentInset_.top, b.size.width,
                         b.size.height - contentInset_.top - contentInset_.bottom);
}

sdk::View* StartPageView::convertToCaptureView(sdk::CGRect* rect, sdk::CGRect* captureFrame) {
  sdk::View* target = zarvo::ViewHooks::convertToCaptureView(rect, captureFrame);
  // Only a centred picture moves when the height changes, and only a capture at another frame
  // changes it.
  if (target != this || !captureFrame || *captureFrame == frame() ||
      background_->contentMode() != sdk::ViewContentMode::Center)
    return target;
  // The capture lays the start page out at the other frame, which grows the background by
  // the difference; raised by it and grown once more, the centred picture stays as far
  // from the top as on screen. The restored frame puts the background back (setFrame).
  const sdk::CGFloat v = zarvo::alignToPixels(captureFrame->size.height - frame().size.height);
  capturing_ = true;
  // setFrame recognises the end of the capture by this frame coming back, so it is recorded before
  // the capture changes anything.
  captureKeptFrame_ = frame();
  captureBackgroundFrame_ = background_->frame();
  sdk::CGRect raised = captureBackgroundFrame_;
  raised.origin.y -= v;
  raised.size.height += v;
  background_->setFrame(raised);
  return target;
}

void StartPageView::maskHeight(sdk::CGFloat height) {
  const sdk::CGRect b = bounds();
  // The mask belongs to the pager's layer, so the rectangle is converted to the pager's
  // coordinates, which move with its offset. With bounds 500 high and a height of 60, the part
  // from 60 to 500 stays visible.
  const sdk::CGRect visible = convertRectToView(
      sdk::CGRectMake(b.origin.x, b.origin.y + height, b.size.width, b.size.height - height), scrollView_.get());
  std::shared_ptr<sdk::CAShapeLayer> mask = sdk::CAShapeLayer::layer();
  mask->setPath(std::make_shared<const sdk::CGPath>(sdk::CGPath::pathWithRect(visible)));
  scrollView_->layer()->setMask(mask);
  if (isPad()) return;
  // On the phone the strip marks the masked edge. The tablet's strip is left alone, as
  // updatePageCutShadows controls it there.
  pageCutView_->setFrame(sdk::CGRectMake(0, height, b.size.width, pageCutView_->frame().size.height));
  zarvo::fadeIn(*pageCutView_);
}

void StartPageView::unmask() {
  scrollView_->layer()->setMask(nullptr);
  if (!isPad()) pageCutView_->setAlpha(0);
}

// --- The pager's delegate ---

void StartPageView::scrollViewDidScroll(sdk::ScrollView* scrollView) {
  if (scrollView != scrollView_.get()) return;
  // The layers follow every movement of the pager, including those made by code or during a
  // rotation; the choice of page below does not.
  parallaxOffset_.x = scrollView->contentOffset().x;
  for (const auto& layer : parallax_) layer->setOffset(parallaxOffset_);
  // The platform's pager counts as dragged until it comes to rest; here a lifted finger
  // ends the drag, so the glide to the page it settles on is followed too.
  if (!scrollLock_ && isPanning()) scrollingHandler();
}

// A new drag means the user has taken over, so a lock still held from a rotation ends.
void StartPageView::scrollViewWillBeginDragging(sdk::ScrollView*) { scrollLock_ = false; }

void StartPageView::scrollViewDidEndDragging(sdk::ScrollView*, bool willDecelerate) {
  // If the pager glides on, the end of the glide posts this instead, so a gesture reports its stop
  // once.
  if (!willDecelerate) Notification::postNotification(ZARVO_kNotificationStartPageDidStopPanning, sdk::Value());
}

void StartPageView::scrollViewDidEndDecelerating(sdk::ScrollView*) {
  Notification::postNotification(ZARVO_kNotificationStartPageDidStopPanning, sdk::Value());
}

void StartPageView::scrollViewDidEndScrollingAnimation(sdk::ScrollView*) {
  // The page is settled before the stop is announced, so observers already find the new one
  // active.
  scrollingHandler();
  Notification::postNotification(ZARVO_kNotificationStartPageDidStopPanning, sdk::Value());
  scrollLock_ = false;
}

// --- Layout ---

void StartPageView::layoutSubviews() {
  if (backgroundPending_) setBackgroundImage();
  const sdk::CGSize size = bounds().size;
  if (isPad()) {
    // The root's insets are asked for at each layout until they are no longer zero, and are then
    // kept.
    if (contentInset_ == sdk::EdgeInsetsZero)
      if (std::shared_ptr<zarvo::StartPageRoot> owner = root()) contentInset_ = owner->startPageInsets();
    sdk::CGFloat barBottom = contentInset_.top;
    if (buttons_) {
      const sdk::CGFloat height = buttons_->sizeThatFits(buttons_->bounds().size).height;
      buttons_->setFrame(sdk::CGRectMake(0, contentInset_.top, size.width, height));
      barBottom += height;
    }
    // Changing the pager's frame may shift its offset, and this part runs at every layout, even in
    // the middle of a swipe.
    const sdk::CGPoint offset = scrollView_->contentOffset();
    scrollView_->setFrame(sdk::CGRectMake(0, barBottom, size.width, size.height - barBottom));
    scrollView_->setContentOffset(offset);
    layoutHeader();
  }
  // Without a change of size the pages stay put. Going on would snap the pager back to activePage_
  // whenever a layout came during a swipe.
  if (size == size_) return;
  size_ = size;
  int placed = 0;
  for (const std::shared_ptr<sdk::View>& view : scrollView_->subviews()) {
    // The pager may hold other subviews, so only start pages are counted. Three pages at width 320
    // go to 0, 320 and 640, in a content 960 wide.
    if (!dynamic_cast<zarvo::StartPage*>(view.get())) continue;
    const sdk::CGRect frame = view->frame();
    view->setFrame(sdk::CGRectMake(placed * size.width, frame.origin.y, size.width, frame.size.height));
    ++placed;
  }
  scrollView_->setContentSize(sdk::CGSizeMake(size.width * placed, scrollView_->bounds().size.height));
  // Brings the current page into view at the new width. This is also the scroll that a page chosen
  // before the first layout has been waiting for.
  scrollView_->setContentOffset(sdk::CGPointMake(activePage_ * frame().size.width, 0));
}
