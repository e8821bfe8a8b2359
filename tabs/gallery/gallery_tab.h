// GalleryTab: the phone's tab, shown by the tab gallery as one card. While the gallery is
// closed and the card is in front it shows its live page at full size; while the gallery
// is open it is a scaled-down thumbnail showing a still picture of its page
// (TabSnapshotWithSmoothedEdges) inside a vertical pager, and the user closes the tab by
// flicking the card up. During the gallery's animations it shows a second, temporary
// picture inside its scaled content view.
//
// The view tree, back to front: the content scale view (its transform scales the card to
// a thumbnail towards its top centre; it holds the temporary picture), the page's view
// (hidden while a picture shows), and, while a picture shows, the pager holding the
// picture (or a clipping view around it) with the shading over it.
//
// The picture of a card that may be written out lives in the home's temporary folder as
// "snapshot_<tab id>.png"; a private card's picture is never written.
//
// Main thread only.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "sdk/foundation/notification_center.h"
#include "sdk/foundation/run_loop.h"
#include "sdk/graphics/geometry.h"
#include "sdk/uikit/image_view.h"
#include "sdk/uikit/motion_effect.h"
#include "sdk/uikit/scroll_view.h"
#include "toolkit/categories/gradient.h"
#include "tabs/gallery/tab_snapshot_with_smoothed_edges.h"
#include "tabs/tab.h"

class GalleryTab;

// What a card tells the gallery that holds it.
class GalleryTabOwner {
 public:
  // The card was dragged past the close threshold, or back below it.
  virtual void beginClosingTab(GalleryTab* tab) = 0;
  virtual void cancelClosingTab(GalleryTab* tab) = 0;
  // The card was flicked away: its tab is to close.
  virtual void endClosing(GalleryTab* tab) = 0;
  // The gallery's title over the cards, hidden while a card is dragged.
  virtual void setTitleLabelHidden(bool hidden) = 0;

 protected:
  ~GalleryTabOwner() = default;
};

class GalleryTab : public Tab, public sdk::ScrollViewDelegate {
 public:
  // The enlargement of a start page captured in landscape, drawn larger than its card and
  // clipped by it.
  static constexpr double kCutOffScale = 1.91;
  // A thumbnail's height as a share of the screen's.
  static constexpr double kThumbnailHeightShare = 0.65;
  // Below this progress a loading page shows the sketch instead of a capture.
  static constexpr float kSketchProgress = 0.3f;
  // The share of the card's height past which a flick closes the tab, and the last share
  // of the travel over which the card fades out.
  static constexpr double kCloseThreshold = 0.3;
  static constexpr double kFadeShare = 0.3;
  // How long after a progress report the picture is retaken, and the second retake after
  // a load finished.
  static constexpr double kProgressRefreshDelay = 0.5;
  static constexpr double kLoadedRefreshDelay = 1.0;

  // The card over the page's host: a thumbnail without a picture yet.
  static std::shared_ptr<GalleryTab> create(const sdk::CGRect& frame, std::shared_ptr<TabContentHost> browser);
  GalleryTab(const sdk::CGRect& frame, std::shared_ptr<TabContentHost> browser);
  ~GalleryTab() override;

  const char* className() const override { return "GalleryTab"; }

  // Removes every snapshot file left in the temporary folder: top-level regular files
  // named "snapshot_*.png"; errors are ignored.
  static void cleanUpTabTempImages();
  std::string tempImageFileName() const;

  // The tab's keys, then whether the picture is cut off and the picture itself.
  void encodeWithCoder(sdk::KeyedArchiver& coder) const override;
  void decodeWithCoder(const sdk::KeyedUnarchiver& coder) override;

  // --- Frames and scaling ---
  void updateFrames();
  bool isBrowserExpanded() const { return browserExpanded_; }
  // Expanded, the page is laid out in the portrait card shape; otherwise over the whole
  // root view.
  void setBrowserExpanded(bool expanded);
  sdk::CGRect roundedDesiredBrowserFrame() const;
  // The part of the page below the title bar.
  sdk::CGRect captureFrame() const;
  double yError() const;
  double scaleFactor() const;
  bool isThumbnail() const;
  void scaleToThumbnailSize();
  void scaleToNormalSize();
  void reset();
  void updateScreenOrientation();
  void layoutSubviews() override;
  double aspectRatio() const { return aspectRatio_; }
  const sdk::CGRect& expandedTabFrame() const { return expandedTabFrame_; }
  const sdk::CGRect& collapsedTabFrame() const { return collapsedTabFrame_; }
  const sdk::CGRect& desiredBrowserFrame() const { return desiredBrowserFrame_; }
  bool imageIsCutOff() const { return imageIsCutOff_; }
  const std::shared_ptr<sdk::View>& contentScaleView() const { return contentScaleView_; }

  // --- Pictures ---
  std::shared_ptr<sdk::ImageView> snapshotViewWithScaleFactor(double scale);
  std::shared_ptr<sdk::ImageView> snapshotView() { return snapshotViewWithScaleFactor(scaleFactor()); }
  void setSnapshot(std::shared_ptr<sdk::ImageView> picture);
  void setSnapshot(std::shared_ptr<sdk::ImageView> picture, double scale);
  void replaceWithSnapshot();
  void restoreBrowser();
  void prepareTemporarySnapshotForAnimation();
  void clearTemporarySnapshot();
  const std::shared_ptr<TabSnapshotWithSmoothedEdges>& snapshot() const { return snapshot_; }
  const std::shared_ptr<TabSnapshotWithSmoothedEdges>& temporarySnapshotForAnimation() const {
    return temporarySnapshot_;
  }
  // The hint becomes the page's title; a thumbnail takes a new picture when it can.
  void update() override;
  void pageLoadProgress(const sdk::Notification& notification);
  void pageDidLoad(const sdk::Notification& notification);

  // --- The gallery, the swipe and the looks ---
  std::shared_ptr<GalleryTabOwner> gallery() const { return gallery_.lock(); }
  void setGallery(std::weak_ptr<GalleryTabOwner> gallery) { gallery_ = std::move(gallery); }
  bool isClosing() const { return closing_; }
  void setDarkGradientAlpha(double alpha) { darkView_->setAlpha(alpha); }
  const std::shared_ptr<Gradient>& darkView() const { return darkView_; }
  bool isLandscape() const { return landscape_; }
  void setLandscape(bool landscape) { landscape_ = landscape; }
  const std::shared_ptr<sdk::MotionEffect>& parallaxEffect() const { return parallaxEffect_; }
  void setParallaxEffect(std::shared_ptr<sdk::MotionEffect> effect);
  bool isParallaxEnabled() const { return parallaxEnabled_; }
  void setParallaxEnabled(bool enabled);
  void addParallax();
  void removeParallax();
  // The motion effects attached to the card, each once, in the order attached. The
  // platform has no motion sensor: an attached effect moves nothing.
  void addMotionEffect(std::shared_ptr<sdk::MotionEffect> effect);
  void removeMotionEffect(const sdk::MotionEffect* effect);
  const std::vector<std::shared_ptr<sdk::MotionEffect>>& motionEffects() const { return motionEffects_; }
  const std::string& accessibilityHint() const { return accessibilityHint_; }
  const std::shared_ptr<sdk::ScrollView>& scrollView() const { return scrollView_; }

  sdk::View* hitTest(sdk::CGPoint point, sdk::Event* event) override;
  bool pointInside(sdk::CGPoint point, sdk::Event* event) override;

  void tryEndClosing();
  void scrollViewWillBeginDragging(sdk::ScrollView* scrollView) override;
  void scrollViewDidScroll(sdk::ScrollView* scrollView) override;
  void scrollViewWillEndDragging(sdk::ScrollView* scrollView, sdk::CGPoint velocity,
                                 sdk::CGPoint* targetContentOffset) override;
  void scrollViewDidEndDragging(sdk::ScrollView* scrollView, bool willDecelerate) override;
  void scrollViewDidEndDecelerating(sdk::ScrollView* scrollView) override;

 private:
  void init();
  // The scale that makes the captured part of the page a thumbnail's height.
  double thumbnailScale() const;
  // The frame of what the pager holds, the picture's own frame when it holds the picture.
  sdk::CGRect containerFrame() const;
  void setContainerFrame(const sdk::CGRect& frame);
  void alignSnapshotToPixels();
  // The temporary picture's size for a cut-off start page.
  void enlargeCutOffTemporarySnapshot();

  std::shared_ptr<sdk::ScrollView> scrollView_;
  std::shared_ptr<Gradient> darkView_;
  std::string accessibilityHint_;
  sdk::CGRect expandedTabFrame_ = sdk::CGRectZero;
  sdk::CGRect collapsedTabFrame_ = sdk::CGRectZero;
  std::shared_ptr<sdk::View> contentScaleView_;
  std::shared_ptr<TabSnapshotWithSmoothedEdges> temporarySnapshot_;
  double targetTabHeight_ = 0;
  sdk::CGRect desiredBrowserFrame_ = sdk::CGRectZero;
  std::shared_ptr<sdk::View> snapshotContainer_;
  bool imageIsCutOff_ = false;
  std::shared_ptr<sdk::Timer> snapshotUpdateTimer_;
  bool closing_ = false;
  bool landscape_ = false;
  bool browserExpanded_ = false;
  bool parallaxEnabled_ = false;
  std::shared_ptr<TabSnapshotWithSmoothedEdges> snapshot_;
  std::weak_ptr<GalleryTabOwner> gallery_;
  double aspectRatio_ = 1;
  std::shared_ptr<sdk::MotionEffect> parallaxEffect_;
  std::vector<std::shared_ptr<sdk::MotionEffect>> motionEffects_;
};
