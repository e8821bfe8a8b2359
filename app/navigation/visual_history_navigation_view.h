// VisualHistoryNavigationView: going back or forward in the foreground tab's history by
// dragging from the left or right screen edge. While the finger moves, the view covers the
// tab's content host with two pictures, the present page and the neighbouring entry,
// moving with the finger; released past the middle, it tells the host to go back or
// forward and shows the target's picture until that page has loaded (greyed when the load
// takes more than a second), then uncovers the page.
//
// The pictures are the entries' historySnapshot views, kept within a memory budget by a
// SnapshotCache of five. An entry without a picture is stood in for by a plain light grey
// view. The root view controller makes the one view and hands it to every content host,
// which passes it to its browser view: that view carries the two edge recognizers
// (VisualHistoryNavigationGestures). While a swipe waits for its page, the view carries
// two recognizers of its own, so that the user can swipe again over the waiting picture.
//
// State in `finish`: kFinishSettled (the settle animation ended), kFinishReady (the target
// page is ready), kFinishLoadSeen (the wait for the page load ended). Idle is settled and
// ready.
//
// Main thread only.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "browser/model/web_browser.h"
#include "app/navigation/snapshot_cache.h"
#include "sdk/foundation/notification_center.h"
#include "sdk/foundation/run_loop.h"
#include "sdk/uikit/gesture_recognizer.h"
#include "sdk/uikit/image_view.h"
#include "sdk/uikit/view.h"

class TitleBarRoot;

namespace zarvo {

class ContentBrowserView;

class VisualHistoryNavigationDelegate {
 public:
  virtual ~VisualHistoryNavigationDelegate() = default;
  virtual void visualNavigationWillBegin() = 0;
};

class VisualHistoryNavigationView : public sdk::View,
                                    public sdk::GestureRecognizerDelegate,
                                    public VisualHistoryNavigationGestures {
 public:
  static constexpr unsigned kFinishSettled = 1;
  static constexpr unsigned kFinishReady = 2;
  static constexpr unsigned kFinishLoadSeen = 4;
  static constexpr int64_t kDirectionBack = 0;
  static constexpr int64_t kDirectionForward = 1;
  static constexpr unsigned kCacheCapacity = 5;
  static constexpr double kSettleDuration = 0.3;
  static constexpr double kGreyDelay = 1.0;
  static constexpr double kUncoverDelay = 0.3;

  // initWithFrame: hidden, idle, with its cache and the light grey stand-in. A swipe that
  // lands on a page still loading gives the root's title bar that page's layout; the root
  // is held weakly (the root view controller, which owns the view); without one no bar
  // changes.
  static std::shared_ptr<VisualHistoryNavigationView> initWithFrame(const sdk::CGRect& frame,
                                                                    std::weak_ptr<TitleBarRoot> root);
  VisualHistoryNavigationView(const sdk::CGRect& frame, std::weak_ptr<TitleBarRoot> root);
  ~VisualHistoryNavigationView() override;

  const char* className() const override { return "VisualHistoryNavigationView"; }

  // --- The edge recognizers (index 0 back, from the left edge; 1 forward, from the right) ---
  std::vector<std::shared_ptr<sdk::GestureRecognizer>> addGestureRecognizersToView(
      sdk::View* view, const std::vector<sdk::View*>& extraViews) override;
  void removeGestureRecognizers(const std::vector<std::shared_ptr<sdk::GestureRecognizer>>& recognizers,
                                sdk::View* view) override;
  // Each reacts to its edge only while the browser can move that way.
  void updateGestureRecognizers(const std::vector<std::shared_ptr<sdk::GestureRecognizer>>& recognizers) override;

  bool gestureRecognizerShouldReceiveTouch(sdk::GestureRecognizer* recognizer, sdk::Touch* touch) override;
  bool gestureRecognizerShouldRecognizeSimultaneouslyWithGestureRecognizer(sdk::GestureRecognizer* recognizer,
                                                                           sdk::GestureRecognizer* other) override;

  // --- The swipe ---
  void handleSwipe(sdk::GestureRecognizer* recognizer);
  void updateSwipeLocation(sdk::CGPoint location);
  void finishSwipe();
  void cancelSwipe();
  void restoreViews(double location, bool aborted);
  void finishRestore();
  void stopWaiting(bool delay);
  void turnBlackAndWhite();
  // The present page's picture, taken now and given to the cache.
  void captureSnapshot();
  // The entry after and before the one the swipes stand on (see currentlyLoading).
  std::shared_ptr<HistoryPoint> historyAfter() const;
  std::shared_ptr<HistoryPoint> historyBefore() const;

  // --- Notifications ---
  void savePresent(const sdk::Notification& notification);
  void updateMetadata(const sdk::Notification& notification);
  void pageLoaded(const sdk::Notification& notification);
  void unloadAllImages();

  // --- Accessors ---
  // The foreground tab's host, held weakly: the host keeps this view (and its browser
  // view keeps it too), and the tab model, not this view, decides how long a host lives.
  std::shared_ptr<ContentBrowserView> browser() const { return browser_.lock(); }
  // Another host while a swipe shows ends its wait at once.
  void setBrowser(std::shared_ptr<ContentBrowserView> browser);
  std::shared_ptr<VisualHistoryNavigationDelegate> delegate() const { return delegate_.lock(); }
  void setDelegate(std::weak_ptr<VisualHistoryNavigationDelegate> delegate) { delegate_ = std::move(delegate); }
  const std::shared_ptr<SnapshotCache>& cache() const { return cache_; }
  unsigned finish() const { return finish_; }
  int64_t direction() const { return direction_; }
  const std::shared_ptr<sdk::View>& foreground() const { return foreground_; }
  const std::shared_ptr<sdk::View>& background() const { return background_; }
  const std::shared_ptr<sdk::View>& fallback() const { return fallback_; }
  const std::shared_ptr<sdk::ImageView>& bw() const { return bw_; }
  const std::shared_ptr<HistoryPoint>& currentlyLoading() const { return currentlyLoading_; }
  const std::vector<std::shared_ptr<sdk::GestureRecognizer>>& ownGestureRecognizers() const { return ownRecognizers_; }
  bool waitingForGrey() const { return pageloadTimer_ != nullptr; }

 private:
  std::shared_ptr<VisualHistoryNavigationView> self();
  // Whether the notification's object is this view's browser (the host itself, or the
  // tab's host that stands for it).
  bool isForBrowser(const sdk::Notification& notification) const;
  bool isIgnored(const HistoryPoint* point) const;
  void removePicture(const std::shared_ptr<sdk::View>& picture);
  void stopTimer(std::shared_ptr<sdk::Timer>& timer);
  void dropOwnRecognizers();
  void observePageLoads(bool observe);

  std::shared_ptr<sdk::View> foreground_;
  std::shared_ptr<sdk::View> background_;
  std::shared_ptr<sdk::View> fallback_;
  std::shared_ptr<sdk::ImageView> bw_;
  int64_t direction_ = kDirectionBack;
  unsigned finish_ = kFinishSettled | kFinishReady;
  std::shared_ptr<sdk::Timer> pageloadTimer_;
  std::shared_ptr<SnapshotCache> cache_;
  std::vector<std::shared_ptr<sdk::GestureRecognizer>> ownRecognizers_;
  std::vector<std::shared_ptr<HistoryPoint>> ignorePageLoad_;
  std::shared_ptr<HistoryPoint> currentlyLoading_;
  std::shared_ptr<sdk::Timer> delayedPageLoad_;
  std::weak_ptr<VisualHistoryNavigationDelegate> delegate_;
  std::weak_ptr<ContentBrowserView> browser_;
  std::weak_ptr<TitleBarRoot> root_;
  bool observingLoads_ = false;
};

}  // namespace zarvo
