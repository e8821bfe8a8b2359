/*
 * Runs a history swipe from the first touch to the uncovered page. handleSwipe picks the two
 * pictures and hides the browser, updateSwipeLocation places them for each finger position, and
 * finishSwipe or cancelSwipe hands over to restoreViews for the closing animation. The end of that
 * animation and the end of the page load arrive in either order; each sets its bit in finish_ and
 * calls finishRestore, which uncovers the page once both bits are there. currentlyLoading_ names
 * the entry being waited for, and page load notifications are observed only during such a wait.
 */
#include "app/navigation/visual_history_navigation_view.h"

#include <algorithm>
#include <array>
#include <cmath>

#include "browser/content/content_browser_view.h"
#include "sdk/graphics/cg_path.h"
#include "sdk/graphics/image_filter.h"
#include "sdk/uikit/color.h"
#include "sdk/uikit/pan_gesture_recognizer.h"
#include "services/shell/notification.h"
#include "services/url/url_zarvo.h"
#include "tabs/content_host.h"
#include "titlebar/rows/title_bar_root.h"
#include "titlebar/title_bar.h"

namespace zarvo {

namespace {

// The slow page's picture: every pixel's luminance (Rec. 709 weights) in a grey of 0.75,
// mixed with the picture by the intensity.
constexpr double kGrey = 0.75;
constexpr double kGreyIntensity = 1.0;

// Each output channel gets the same weighted sum of red, green and blue, plus 1 - intensity of its
// own colour. At grey 0.75 and intensity 1 the weights are about 0.159, 0.536 and 0.054; they add
// up to 0.75, so white becomes a 75% grey and no original colour is left. Coefficients not set
// here stay zero. Returns null when the filter yields no image.
std::shared_ptr<sdk::Image> MonochromeImage(const sdk::Image& image, double grey, double intensity) {
  constexpr double kLuma[3] = {0.2126, 0.7152, 0.0722};
  std::array<sdk::ColorCrossPolynomialFilter::Coefficients, 3> channels{};
  for (int c = 0; c < 3; ++c) {
    for (int k = 0; k < 3; ++k) channels[c][k] = intensity * grey * kLuma[k];
    channels[c][c] += 1 - intensity;
  }
  sdk::ColorCrossPolynomialFilter filter(channels[0], channels[1], channels[2]);
  sdk::CGImageRef result = filter.createImage(image.CGImage());
  if (!result) return nullptr;
  std::shared_ptr<sdk::Image> out = sdk::Image::imageWithCGImage(result, image.scale(), sdk::ImageOrientation::Up);
  sdk::CGImageRelease(result);
  return out;
}

}  // namespace

std::shared_ptr<VisualHistoryNavigationView> VisualHistoryNavigationView::initWithFrame(
    const sdk::CGRect& frame, std::weak_ptr<TitleBarRoot> root) {
  return std::make_shared<VisualHistoryNavigationView>(frame, std::move(root));
}

VisualHistoryNavigationView::VisualHistoryNavigationView(const sdk::CGRect& frame, std::weak_ptr<TitleBarRoot> root)
    : sdk::View(frame), cache_(SnapshotCache::initWithCapacity(kCacheCapacity)), root_(std::move(root)) {
  setHidden(true);
  fallback_ = std::make_shared<sdk::View>(frame);
  fallback_->setBackgroundColor(sdk::Color::lightGrayColor());
  fallback_->setHidden(true);
  addSubview(fallback_);
  // These three observers last as long as the view and capture a plain `this`, so the destructor
  // has to remove them. The page load observers come and go in observePageLoads.
  Notification::addObserver(
      this, [this](const sdk::Notification& n) { savePresent(n); }, ZARVO_kNotificationSavedPresent);
  Notification::addObserver(
      this, [this](const sdk::Notification& n) { updateMetadata(n); }, ZARVO_kNotificationBrowserMetadataChanged);
  Notification::addObserver(
      this, [this](const sdk::Notification&) { unloadAllImages(); }, ZARVO_kNotificationDidReceiveHeavyMemoryWarning);
}

VisualHistoryNavigationView::~VisualHistoryNavigationView() {
  stopTimer(pageloadTimer_);
  stopTimer(delayedPageLoad_);
  Notification::removeObserver(this);
  for (const std::shared_ptr<sdk::GestureRecognizer>& recognizer : ownRecognizers_) recognizer->removeTarget(this);
}

// Works only once a shared_ptr owns the view, so the constructor must not call it, directly or
// through addGestureRecognizersToView.
std::shared_ptr<VisualHistoryNavigationView> VisualHistoryNavigationView::self() {
  return std::static_pointer_cast<VisualHistoryNavigationView>(shared_from_this());
}

// ---- The edge recognizers ----

std::vector<std::shared_ptr<sdk::GestureRecognizer>> VisualHistoryNavigationView::addGestureRecognizersToView(
    sdk::View* view, const std::vector<sdk::View*>& extraViews) {
  std::vector<std::shared_ptr<sdk::GestureRecognizer>> recognizers;
  std::weak_ptr<VisualHistoryNavigationView> weak = self();
  for (int i = 0; i < 2; ++i) {
    // No edge is chosen here. The caller passes the returned pair, in this order, to
    // updateGestureRecognizers, which sets the edges by index.
    auto recognizer = std::make_shared<sdk::ScreenEdgePanGestureRecognizer>();
    recognizer->setMaximumNumberOfTouches(1);
    recognizer->setDelegate(std::static_pointer_cast<sdk::GestureRecognizerDelegate>(self()));
    recognizer->addTarget(this, [weak](sdk::GestureRecognizer* r) {
      if (std::shared_ptr<VisualHistoryNavigationView> strong = weak.lock()) strong->handleSwipe(r);
    });
    if (view) view->addGestureRecognizer(recognizer);
    recognizers.push_back(std::move(recognizer));
  }
  // Recognizers already on the extra views wait until both edge recognizers have failed, so a drag
  // from the edge is not taken by them first. Ones added to those views later are not covered.
  for (sdk::View* extra : extraViews) {
    if (!extra) continue;
    for (const std::shared_ptr<sdk::GestureRecognizer>& theirs : extra->gestureRecognizers())
      for (const std::shared_ptr<sdk::GestureRecognizer>& ours : recognizers)
        theirs->requireGestureRecognizerToFail(ours);
  }
  return recognizers;
}

void VisualHistoryNavigationView::removeGestureRecognizers(
    const std::vector<std::shared_ptr<sdk::GestureRecognizer>>& recognizers, sdk::View* view) {
  for (const std::shared_ptr<sdk::GestureRecognizer>& recognizer : recognizers) {
    recognizer->removeTarget(this);
    if (view) view->removeGestureRecognizer(recognizer.get());
  }
}

// Without a browser, or with no entry on that side, the recognizer gets no edge at all and stays
// attached. The index check lets a shorter list through.
void VisualHistoryNavigationView::updateGestureRecognizers(
    const std::vector<std::shared_ptr<sdk::GestureRecognizer>>& recognizers) {
  std::shared_ptr<ContentBrowserView> browser = browser_.lock();
  auto edges = [&recognizers](size_t index, unsigned edge) {
    if (index >= recognizers.size()) return;
    if (auto* pan = dynamic_cast<sdk::ScreenEdgePanGestureRecognizer*>(recognizers[index].get())) pan->setEdges(edge);
  };
  edges(0, browser && browser->canGoBack() ? sdk::RectEdgeLeft : sdk::RectEdgeNone);
  edges(1, browser && browser->canGoForward() ? sdk::RectEdgeRight : sdk::RectEdgeNone);
}

bool VisualHistoryNavigationView::gestureRecognizerShouldReceiveTouch(sdk::GestureRecognizer*, sdk::Touch*) {
  return !browser_.expired();
}

bool VisualHistoryNavigationView::gestureRecognizerShouldRecognizeSimultaneouslyWithGestureRecognizer(
    sdk::GestureRecognizer*, sdk::GestureRecognizer*) {
  return true;
}

// ---- The swipe ----

void VisualHistoryNavigationView::handleSwipe(sdk::GestureRecognizer* recognizer) {
  std::shared_ptr<ContentBrowserView> browser = browser_.lock();
  if (!browser || !recognizer) return;
  const sdk::CGPoint location = recognizer->locationInView(this);
  const double width = bounds().size.width;
  switch (recognizer->state()) {
    case sdk::GestureRecognizerState::Began: {
      std::shared_ptr<sdk::View> kept;
      // One of the view's own recognizers means that an earlier swipe is still waiting for its
      // page and its picture is on screen.
      const bool own = std::any_of(ownRecognizers_.begin(), ownRecognizers_.end(),
                                   [recognizer](const auto& r) { return r.get() == recognizer; });
      if (own) {
        // A new drag over the picture of a swipe still waiting for its page: that picture
        // stands for the present page now.
        stopTimer(pageloadTimer_);
        stopTimer(delayedPageLoad_);
        // The grey copy comes first because turnBlackAndWhite hid the coloured picture under it.
        // Otherwise the picture that slid in is the foreground after a forward swipe, and the
        // uncovered background after a back swipe.
        if (bw_) {
          kept = bw_;
        } else if (direction_ == kDirectionForward) {
          kept = foreground_;
        } else {
          kept = background_;
          background_ = nullptr;
        }
        for (const std::shared_ptr<sdk::View>& picture : {foreground_, background_})
          if (picture && picture != kept && picture != fallback_) removePicture(picture);
        ignorePageLoad_.clear();
      }
      if (std::shared_ptr<VisualHistoryNavigationDelegate> delegate = delegate_.lock())
        delegate->visualNavigationWillBegin();
      // Both bits stay set while the finger is down. A load of the awaited page that ends in
      // mid-drag then makes stopWaiting forget currentlyLoading_ without uncovering anything under
      // the finger.
      finish_ = kFinishSettled | kFinishReady;

      std::shared_ptr<sdk::View> current = kept;
      if (!current) {
        captureSnapshot();
        std::shared_ptr<HistoryPoint> present = browser->present();
        current = present ? present->historySnapshot() : nullptr;
        if (current) addSubview(current);
      }
      // The half of the view where the drag begins decides the direction, not which recognizer
      // fired. Going forward, the next entry slides in over the current page; going back, the
      // current page slides off the previous one.
      if (location.x >= width / 2) {
        direction_ = kDirectionForward;
        background_ = current;
        foreground_ = fallback_;
        std::shared_ptr<HistoryPoint> after = historyAfter();
        if (after && after->historySnapshot()) {
          foreground_ = after->historySnapshot();
          addSubview(foreground_);
        }
      } else {
        direction_ = kDirectionBack;
        foreground_ = current;
        background_ = fallback_;
        std::shared_ptr<HistoryPoint> before = historyBefore();
        if (before && before->historySnapshot()) {
          background_ = before->historySnapshot();
          addSubview(background_);
        }
      }
      if (!foreground_) foreground_ = fallback_;
      if (!background_) background_ = fallback_;
      const sdk::CGRect browserFrame = browser->frame();
      if (foreground_ == fallback_ || background_ == fallback_) fallback_->setFrame(browserFrame);

      const std::shared_ptr<sdk::CALayer>& shadowed = foreground_->layer();
      shadowed->setShadowOffset(sdk::CGSizeMake(1, 1));
      shadowed->setShadowColor(sdk::Color::blackColor());
      shadowed->setShadowPath(std::make_shared<const sdk::CGPath>(sdk::CGPath::pathWithRect(foreground_->bounds())));

      // Only the vertical position is set here; updateSwipeLocation supplies the horizontal one.
      // Unhiding matters because the end of an earlier swipe may have left a picture hidden.
      for (const std::shared_ptr<sdk::View>& picture : {foreground_, background_}) {
        sdk::CGRect frame = picture->frame();
        frame.origin.y = browserFrame.origin.y;
        picture->setFrame(frame);
        picture->setHidden(false);
      }
      foreground_->setAlpha(1);
      browser->setHidden(true);
      bringSubviewToFront(foreground_.get());
      setHidden(false);
      updateSwipeLocation(location);
      break;
    }
    case sdk::GestureRecognizerState::Changed: updateSwipeLocation(location); break;
    case sdk::GestureRecognizerState::Ended: {
      // In a view 320 wide, a forward swipe finishes when released at 159 but not at 160, and a
      // back swipe finishes at 160 but not at 159.
      const bool finishes = direction_ == kDirectionForward ? location.x < width / 2 : location.x >= width / 2;
      if (finishes)
        finishSwipe();
      else
        cancelSwipe();
      break;
    }
    case sdk::GestureRecognizerState::Cancelled: cancelSwipe(); break;
    default: break;
  }
}

// location.x is where the foreground's left edge goes; the background moves at half that speed and
// brightens as it comes into place. The shadow is strongest at the start of a swipe in either
// direction and gone at its end. Width 320, x 80, going back: the background's centre is at 40
// with alpha 0.85, and the shadow has radius 8 and opacity 0.6. Only p is clamped, not the
// positions.
void VisualHistoryNavigationView::updateSwipeLocation(sdk::CGPoint location) {
  const double width = bounds().size.width;
  double p = location.x / width;
  if (!(p > 0)) p = 0;  // negative, or no width at all
  p = std::min(p, 1.0);
  if (background_) {
    background_->setCenter(sdk::CGPointMake(location.x * 0.5, background_->center().y));
    background_->setAlpha(0.8 + 0.2 * p);
  }
  if (foreground_) {
    foreground_->setCenter(
        sdk::CGPointMake(location.x + foreground_->bounds().size.width / 2, foreground_->center().y));
    const double s = direction_ == kDirectionForward ? p : 1 - p;
    foreground_->layer()->setShadowRadius(2 + 8 * s);
    foreground_->layer()->setShadowOpacity(float(0.8 * s));
  }
}

void VisualHistoryNavigationView::finishSwipe() {
  std::shared_ptr<ContentBrowserView> browser = browser_.lock();
  std::shared_ptr<HistoryPoint> present = browser ? browser->present() : nullptr;
  // A late load notification that comes while the browser still stands on the page being left, or
  // on an earlier target now passed over, must not end the new wait; pageLoaded skips both.
  if (present) ignorePageLoad_.push_back(present);
  if (currentlyLoading_ && currentlyLoading_ != present) ignorePageLoad_.push_back(currentlyLoading_);
  finish_ = 0;
  // This has to come before currentlyLoading_ changes: when a wait is already running, its
  // observers are in place.
  if (!currentlyLoading_) observePageLoads(true);
  double target = 0;
  if (direction_ == kDirectionForward) {
    // The target is looked up before goForward, because historyAfter counts from the present entry
    // and from the old currentlyLoading_. The back branch keeps the same order.
    currentlyLoading_ = historyAfter();
    if (browser) browser->goForward();
  } else {
    currentlyLoading_ = historyBefore();
    if (browser) browser->goBack();
    target = bounds().size.width;
  }
  if (currentlyLoading_)
    if (std::shared_ptr<TitleBarRoot> root = root_.lock())
      if (std::shared_ptr<HeaderBar> bar = root->titleBar())
        bar->setLayout(TitleBar::layoutForURL(currentlyLoading_->url()), true);
  restoreViews(target, false);
}

// The pictures return to where the drag began. If an earlier swipe's page is still loading,
// finish_ starts at 0 and the wait goes on; otherwise the ready bit is set and the end of the
// animation uncovers the page.
void VisualHistoryNavigationView::cancelSwipe() {
  const double target = direction_ == kDirectionForward ? bounds().size.width : 0;
  finish_ = currentlyLoading_ ? 0 : kFinishReady;
  restoreViews(target, true);
}

void VisualHistoryNavigationView::restoreViews(double location, bool aborted) {
  // Without its own recognizers the view cannot start a new drag over the moving pictures;
  // finishRestore adds them again if the wait continues.
  dropOwnRecognizers();
  std::weak_ptr<VisualHistoryNavigationView> weak = self();
  sdk::View::animateWithDuration(
      kSettleDuration, [this, location] { updateSwipeLocation(sdk::CGPointMake(location, 0)); },
      [weak, aborted](bool) {
        std::shared_ptr<VisualHistoryNavigationView> view = weak.lock();
        if (!view) return;
        // The bit is added, not assigned, so a load that ended during the animation keeps its
        // ready bit.
        view->finish_ |= kFinishSettled;
        const bool forward = view->direction_ == kDirectionForward;
        // The foreground has left to the right after a cancelled forward or a finished back swipe.
        // In the other two cases it covers the background.
        const std::shared_ptr<sdk::View>& outOfSight =
            (forward && aborted) || (!forward && !aborted) ? view->foreground_ : view->background_;
        if (outOfSight) outOfSight->setHidden(true);
        view->finishRestore();
      });
}

// Has three outcomes. With both bits set, it removes the pictures and shows the browser; while the
// animation runs, it does nothing; once settled but not ready, it starts the grey timer and lets
// the user swipe again over the waiting picture.
void VisualHistoryNavigationView::finishRestore() {
  std::shared_ptr<ContentBrowserView> browser = browser_.lock();
  if ((finish_ & (kFinishSettled | kFinishReady)) == (kFinishSettled | kFinishReady)) {
    stopTimer(pageloadTimer_);
    dropOwnRecognizers();
    if (browser) browser->setHidden(false);
    setHidden(true);
    for (std::shared_ptr<sdk::View>* picture : {&foreground_, &background_}) {
      if (*picture && *picture != fallback_) removePicture(*picture);
      *picture = nullptr;
    }
    fallback_->setHidden(true);
    if (bw_) removePicture(bw_);
    bw_ = nullptr;
    ignorePageLoad_.clear();
    return;
  }
  if (!(finish_ & kFinishSettled)) return;
  // No greying once the load has been seen, since the uncover timer is then already running, and
  // no second timer if one is pending.
  if (!(finish_ & kFinishLoadSeen) && !pageloadTimer_) {
    std::weak_ptr<VisualHistoryNavigationView> weak = self();
    pageloadTimer_ = sdk::Timer::scheduled(kGreyDelay, false, [weak](sdk::Timer&) {
      std::shared_ptr<VisualHistoryNavigationView> view = weak.lock();
      if (!view) return;
      view->pageloadTimer_ = nullptr;
      if ((view->finish_ & (kFinishSettled | kFinishReady)) != (kFinishSettled | kFinishReady))
        view->turnBlackAndWhite();
    });
  }
  if (ownRecognizers_.empty()) {
    ownRecognizers_ = addGestureRecognizersToView(this, {});
    updateGestureRecognizers(ownRecognizers_);
  }
}

void VisualHistoryNavigationView::stopWaiting(bool delay) {
  std::shared_ptr<ContentBrowserView> browser = browser_.lock();
  // The wait is already over or a finger is down. Only the awaited page may clear
  // currentlyLoading_ here, and nothing is uncovered.
  if (finish_ & (kFinishReady | kFinishLoadSeen)) {
    if (!browser || browser->present() != currentlyLoading_) return;
  } else {
    finish_ |= kFinishLoadSeen;
    if (delay) {
      std::weak_ptr<VisualHistoryNavigationView> weak = self();
      stopTimer(delayedPageLoad_);
      delayedPageLoad_ = sdk::Timer::scheduled(kUncoverDelay, false, [weak](sdk::Timer&) {
        std::shared_ptr<VisualHistoryNavigationView> view = weak.lock();
        if (!view) return;
        view->delayedPageLoad_ = nullptr;
        view->finish_ |= kFinishReady;
        view->finishRestore();
      });
    } else {
      // If the closing animation still runs, finishRestore returns without effect and the
      // animation's end uncovers the page.
      finish_ |= kFinishReady | kFinishLoadSeen;
      finishRestore();
    }
  }
  currentlyLoading_ = nullptr;
  observePageLoads(false);
}

void VisualHistoryNavigationView::turnBlackAndWhite() {
  if (bw_) return;
  const std::shared_ptr<sdk::View>& target = direction_ == kDirectionForward ? foreground_ : background_;
  if (!target || target == fallback_) return;
  auto picture = std::dynamic_pointer_cast<sdk::ImageView>(target);
  if (!picture || !picture->image()) return;
  std::shared_ptr<sdk::Image> grey = MonochromeImage(*picture->image(), kGrey, kGreyIntensity);
  if (!grey) return;
  bw_ = std::make_shared<sdk::ImageView>(grey);
  bw_->setFrame(picture->frame());
  addSubview(bw_);
  picture->setHidden(true);
}

void VisualHistoryNavigationView::captureSnapshot() {
  std::shared_ptr<ContentBrowserView> browser = browser_.lock();
  if (!browser) return;
  // The new picture must be on the entry before the cache is told of it.
  browser->updateHistorySnapshot();
  cache_->updatePoint(browser->present());
}

// While a target loads, the browser may still report the old present entry, so the step is counted
// from the target. With entries 0 to 4 and 2 present, past is {0, 1} and future {3, 4}: loading 1
// gives 2, loading 3 gives 4, loading 4 gives null. A target found in neither list gives null too.
std::shared_ptr<HistoryPoint> VisualHistoryNavigationView::historyAfter() const {
  std::shared_ptr<ContentBrowserView> browser = browser_.lock();
  if (!browser) return nullptr;
  std::shared_ptr<HistoryPoint> present = browser->present();
  if (!currentlyLoading_ || currentlyLoading_ == present) return browser->historyAfter();
  const History::Points past = browser->historyPast();
  for (size_t i = 0; i < past.size(); ++i)
    if (past[i] == currentlyLoading_) return i + 1 < past.size() ? past[i + 1] : present;
  const History::Points future = browser->historyFuture();
  for (size_t j = 0; j < future.size(); ++j)
    if (future[j] == currentlyLoading_) return j + 1 < future.size() ? future[j + 1] : nullptr;
  return nullptr;
}

// Mirrors historyAfter. In the same example, loading 3 gives the present entry 2, loading 1 gives
// 0 and loading 0 gives null.
std::shared_ptr<HistoryPoint> VisualHistoryNavigationView::historyBefore() const {
  std::shared_ptr<ContentBrowserView> browser = browser_.lock();
  if (!browser) return nullptr;
  std::shared_ptr<HistoryPoint> present = browser->present();
  if (!currentlyLoading_ || currentlyLoading_ == present) return browser->historyBefore();
  const History::Points past = browser->historyPast();
  for (size_t i = 0; i < past.size(); ++i)
    if (past[i] == currentlyLoading_) return i > 0 ? past[i - 1] : nullptr;
  const History::Points future = browser->historyFuture();
  for (size_t j = 0; j < future.size(); ++j)
    if (future[j] == currentlyLoading_) return j > 0 ? future[j - 1] : present;
  return nullptr;
}

// ---- Notifications ----

bool VisualHistoryNavigationView::isForBrowser(const sdk::Notification& notification) const {
  std::shared_ptr<ContentBrowserView> browser = browser_.lock();
  if (!browser) return false;
  const sdk::Value& object = notification.object();
  if (object.objectIdentity() == browser.get()) return true;
  std::shared_ptr<TabContentHost> host = object.object<TabContentHost>();
  return host && host->view().get() == browser.get();
}

// Compares identity, not URL. finishSwipe stores no null entries, so a null point never matches.
bool VisualHistoryNavigationView::isIgnored(const HistoryPoint* point) const {
  return std::any_of(ignorePageLoad_.begin(), ignorePageLoad_.end(),
                     [point](const std::shared_ptr<HistoryPoint>& ignored) { return ignored.get() == point; });
}

void VisualHistoryNavigationView::savePresent(const sdk::Notification& notification) {
  if (!isForBrowser(notification)) return;
  // Unlike captureSnapshot, this takes no new picture; it only reports the present entry to the
  // cache.
  if (std::shared_ptr<ContentBrowserView> browser = browser_.lock()) cache_->updatePoint(browser->present());
}

void VisualHistoryNavigationView::updateMetadata(const sdk::Notification& notification) {
  if (isForBrowser(notification) && !ownRecognizers_.empty()) updateGestureRecognizers(ownRecognizers_);
}

// Failed loads arrive here as well as finished ones, so an error also ends the wait. A start page
// is uncovered at once, others after kUncoverDelay.
void VisualHistoryNavigationView::pageLoaded(const sdk::Notification& notification) {
  std::shared_ptr<ContentBrowserView> browser = browser_.lock();
  if (!isForBrowser(notification)) return;
  std::shared_ptr<HistoryPoint> present = browser->present();
  if (isIgnored(present.get())) return;
  stopWaiting(!(present && isStartPage(present->url())));
}

void VisualHistoryNavigationView::unloadAllImages() { cache_->cleanUpMemory(); }

void VisualHistoryNavigationView::setBrowser(std::shared_ptr<ContentBrowserView> browser) {
  if (browser == browser_.lock()) return;
  // A running wait must end before browser_ changes, because finishRestore shows whichever browser
  // is set; otherwise the old one would stay hidden.
  if (!isHidden()) stopWaiting(false);
  browser_ = browser;
}

// ---- Helpers ----

void VisualHistoryNavigationView::removePicture(const std::shared_ptr<sdk::View>& picture) {
  // The pictures belong to history entries and may have moved to another parent, where they must
  // stay. The check also makes a second removal harmless when bw_ is the foreground or background
  // too.
  if (picture && picture->superview() == this) picture->removeFromSuperview();
}

// Clearing the pointer matters as much as stopping the timer: finishRestore and waitingForGrey
// read a non-null pageloadTimer_ as pending.
void VisualHistoryNavigationView::stopTimer(std::shared_ptr<sdk::Timer>& timer) {
  if (timer) timer->invalidate();
  timer = nullptr;
}

void VisualHistoryNavigationView::dropOwnRecognizers() {
  if (ownRecognizers_.empty()) return;
  removeGestureRecognizers(ownRecognizers_, this);
  ownRecognizers_.clear();
}

void VisualHistoryNavigationView::observePageLoads(bool observe) {
  // Repeated calls with the same value do nothing, so successive swipes do not register twice.
  // Removal goes by name and leaves the constructor's observers in place.
  if (observe == observingLoads_) return;
  observingLoads_ = observe;
  for (const char* name : {ZARVO_kNotificationPageDidLoad, ZARVO_kNotificationPageLoadDidFail}) {
    if (observe)
      Notification::addObserver(
          this, [this](const sdk::Notification& n) { pageLoaded(n); }, name);
    else
      Notification::removeObserver(this, name);
  }
}

}  // namespace zarvo
