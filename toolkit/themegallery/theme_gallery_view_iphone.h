// ThemeGalleryView_iPhone: the phone's theme gallery, a strip of theme thumbnails laid over
// the live browser: along the bottom, above the bar, in portrait; along the right edge in
// landscape. While it is open the preview (the root view's content container) shows a
// start page scaled down, and a tapped thumbnail makes its theme current and restyles the
// whole browser at once behind a short cross-fade of the preview's picture. A touch
// anywhere outside the strip and the bar saves and closes, once per opening.
//
// The gallery is its list's data source and flow-layout delegate.
//
// Main thread only.
#pragma once

#include <functional>
#include <memory>
#include <optional>

#include "sdk/uikit/collection_view.h"
#include "sdk/uikit/collection_view_flow_layout.h"
#include "sdk/uikit/motion_effect.h"
#include "toolkit/popups/popup_container.h"
#include "toolkit/themegallery/theme_gallery_view.h"

class ThemeGalleryView_iPhone : public ThemeGalleryView,
                                public sdk::CollectionViewDataSource,
                                public sdk::CollectionViewDelegateFlowLayout {
 public:
  static constexpr char kReuseIdentifier[] = "ThemeCell";
  static constexpr double kOpenCloseDuration = 0.4;
  static constexpr double kSkinChangeDuration = 0.3;
  // Grey 37 of 255, opaque.
  static constexpr double kListBackgroundWhite = 37.0 / 255.0;
  static constexpr double kSectionInset = 10;
  static constexpr double kListDensity = 10;
  // The preview drifts against the list.
  static constexpr double kPreviewDensity = -5;
  // The portrait strip's height over the bar, and the landscape strip's width.
  static constexpr double kPortraitStripHeight = 189;
  static constexpr double kLandscapeStripWidth = 110;

  // Values set once per process and shared by every phone gallery.
  struct Metrics {
    sdk::CGSize landscapeCellSize;
    sdk::CGSize portraitCellSize;
    sdk::CGAffineTransform portraitPreviewTransform;
    // Scaled by 0.9, then moved 30 down in the scaled space (27 points on screen).
    sdk::CGAffineTransform landscapePreviewTransform;
    sdk::CGAffineTransform landscapeListHiddenTransform;
    // Below the screen by the portrait toolbar height the skin gave at the first call.
    sdk::CGAffineTransform portraitHiddenTransform;
  };
  static const Metrics& metrics();

  // alloc and initWithFrame:model:preview: in one, on any device.
  static std::shared_ptr<ThemeGalleryView_iPhone> alloc(const sdk::CGRect& frame,
                                                        std::shared_ptr<ThemeGalleryModel> model,
                                                        std::weak_ptr<ThemeGalleryViewPreview> preview);
  explicit ThemeGalleryView_iPhone(const sdk::CGRect& frame) : ThemeGalleryView(frame) {}
  ~ThemeGalleryView_iPhone() override;

  const char* className() const override { return "ThemeGalleryView_iPhone"; }

  // Whether the view was last laid out wider than high.
  bool isLandscape() const { return landscape_; }
  const std::shared_ptr<sdk::CollectionView>& themesList() const { return themesList_; }
  const std::shared_ptr<zarvo::CancelView>& cancelView() const { return cancelView_; }
  const std::shared_ptr<sdk::CollectionViewFlowLayout>& layout() const { return layout_; }
  const std::shared_ptr<sdk::MotionEffect>& parallaxEffectForPreview() const { return parallaxEffectForPreview_; }

  // --- Data source and layout delegate ---
  int64_t numberOfSectionsInCollectionView(sdk::CollectionView* collection) override;
  int64_t collectionViewNumberOfItemsInSection(sdk::CollectionView* collection, int64_t section) override;
  std::shared_ptr<sdk::CollectionViewCell> collectionViewCellForItemAtIndexPath(sdk::CollectionView* collection,
                                                                                const sdk::IndexPath& path) override;
  std::optional<sdk::CGSize> collectionViewLayoutSizeForItemAtIndexPath(sdk::CollectionView* collection,
                                                                        sdk::CollectionViewLayout* layout,
                                                                        const sdk::IndexPath& path) override;
  std::optional<sdk::EdgeInsets> collectionViewLayoutInsetForSectionAtIndex(sdk::CollectionView* collection,
                                                                            sdk::CollectionViewLayout* layout,
                                                                            int64_t section) override;
  // A thumbnail other than the current theme's makes its theme current and restyles.
  void collectionViewDidSelectItemAtIndexPath(sdk::CollectionView* collection, const sdk::IndexPath& path) override;

  void open() override;
  void close() override;
  // The theme current at opening comes back, restyled, and the list scrolls to it; the
  // look changes (and is announced) even when nothing had changed.
  void resetTheme() override;
  void layoutSubviews() override;

  // Covers the preview with its picture, announces the new skin (object: the gallery) so
  // that the views behind the picture restyle, then fades the picture out over 0.3 s,
  // running `additionalAnimation` in the same animation.
  void animateSkinChangeWithAdditionalAnimation(const std::function<void()>& additionalAnimation);
  // A picture of the preview as it is now, at the preview's bounds; null without a preview.
  std::shared_ptr<sdk::View> snapshotPreview();
  void addParallaxForPreview();
  void removeParallaxFromPreview();
  // Horizontal tilt moves "center.x", vertical tilt "center.y", each from -density to
  // density.
  static std::shared_ptr<sdk::MotionEffect> setupParallaxEffectWithDensity(double density);
  // Centres the current theme's thumbnail, without animation; nothing when the current
  // theme is not in the list.
  void scrollToCurrentTheme();

 protected:
  void initWithFrame(const sdk::CGRect& frame, std::shared_ptr<ThemeGalleryModel> model,
                     std::weak_ptr<ThemeGalleryViewPreview> preview) override;

 private:
  sdk::View* previewView() const;
  const sdk::CGAffineTransform& previewTransform() const;
  const sdk::CGAffineTransform& listHiddenTransform() const;

  bool landscape_ = false;
  std::shared_ptr<sdk::CollectionView> themesList_;
  std::shared_ptr<zarvo::CancelView> cancelView_;
  std::shared_ptr<sdk::CollectionViewFlowLayout> layout_;
  std::shared_ptr<sdk::MotionEffect> parallaxEffectForPreview_;
};
