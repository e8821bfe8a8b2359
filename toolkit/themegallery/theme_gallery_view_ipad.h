// ThemeGalleryView_iPad: the tablet's theme gallery, a paged carousel of large theme
// thumbnails (one page per theme) over a blurred picture of the browser. Pictures of the
// real title bar and of the Speed Dial grid lie on the thumbnail in the middle, so each
// theme's background is seen under the browser's own controls. A thumbnail that comes
// within 10 points of the middle makes its theme current at once; the browser restyles
// only when the gallery closes. A swipe anywhere on the gallery pages the carousel.
//
// ThemePreview: one thumbnail of the carousel, a button whose tap reports to the gallery.
//
// Main thread only.
#pragma once

#include <memory>
#include <vector>

#include "sdk/uikit/button.h"
#include "sdk/uikit/image_view.h"
#include "sdk/uikit/scroll_view.h"
#include "toolkit/glass/static_blur_view.h"
#include "toolkit/themegallery/theme_gallery_view.h"

class Theme;
class ThemeGalleryView_iPad;

class ThemePreview : public sdk::Button {
 public:
  // The thumbnail fills the button, keeping the picture's proportions and clipping the rest.
  explicit ThemePreview(const sdk::CGRect& frame);

  const char* className() const override { return "ThemePreview"; }

  const std::shared_ptr<Theme>& theme() const { return theme_; }
  // Another theme than the one held replaces the picture; the same one changes nothing.
  void setTheme(std::shared_ptr<Theme> theme);
  std::shared_ptr<ThemeGalleryView_iPad> parent() const { return parent_.lock(); }
  void setParent(std::weak_ptr<ThemeGalleryView_iPad> parent) { parent_ = std::move(parent); }
  const std::shared_ptr<sdk::ImageView>& themeThumbnailView() const { return themeThumbnailView_; }

  // Sent by a tap: tells the parent.
  void didTapPreview();

 private:
  std::shared_ptr<Theme> theme_;
  std::weak_ptr<ThemeGalleryView_iPad> parent_;
  std::shared_ptr<sdk::ImageView> themeThumbnailView_;
};

class ThemeGalleryView_iPad : public ThemeGalleryView, public sdk::ScrollViewDelegate {
 public:
  static constexpr sdk::CGSize kThumbnailSize{650, 487.5};
  // A thumbnail and 40 points of gap.
  static constexpr double kPageWidth = 690;
  static constexpr double kBottomBarHeight = 60;
  static constexpr double kBottomBarHiddenOffset = 100;
  static constexpr double kAnimationDuration = 0.3;
  // A thumbnail nearer than this to the middle makes its theme current.
  static constexpr double kCurrentDistance = 10;
  static constexpr double kTitleBarPictureWhite = 0.9;
  static constexpr double kTitleBarPictureAlpha = 0.8;

  // alloc and initWithFrame:model:preview: in one, on any device; each opening pictures
  // `speedDial`'s grid (none: no picture).
  static std::shared_ptr<ThemeGalleryView_iPad> alloc(const sdk::CGRect& frame,
                                                      std::shared_ptr<ThemeGalleryModel> model,
                                                      std::weak_ptr<ThemeGalleryViewPreview> preview,
                                                      std::shared_ptr<ThemeGallerySpeedDial> speedDial);
  explicit ThemeGalleryView_iPad(const sdk::CGRect& frame) : ThemeGalleryView(frame) {}
  ~ThemeGalleryView_iPad() override;

  const char* className() const override { return "ThemeGalleryView_iPad"; }

  // The centre x of theme i's thumbnail in the carousel's content.
  static double thumbnailCenterX(size_t index) { return kPageWidth * double(index) + kPageWidth / 2; }

  const std::shared_ptr<zarvo::StaticBlurView>& backgroundBlurView() const { return backgroundBlurView_; }
  const std::shared_ptr<sdk::ImageView>& titleBarSnapshot() const { return titleBarSnapshot_; }
  const std::shared_ptr<sdk::ImageView>& speedDialSnapshot() const { return speedDialSnapshot_; }
  const std::shared_ptr<sdk::ScrollView>& themesScrollView() const { return themesScrollView_; }

  void open() override;
  void close() override;
  // The theme current at opening comes back and the carousel scrolls to it.
  void resetTheme() override;
  void layoutSubviews() override;
  // What the platform finds, except that the gallery itself gives a thumbnail under the
  // point or else the carousel, so that a swipe anywhere pages it.
  sdk::View* hitTest(sdk::CGPoint point, sdk::Event* event) override;

  // Replaces the thumbnails with one per theme of the model, then scrolls to the current one.
  void reloadDataFromModel();
  void scrollToCurrentTheme() { scrollToCurrentThemeAnimated(true); }
  void scrollToCurrentThemeAnimated(bool animated);
  // The theme's page; nothing when the theme is not in the model's list.
  void scrollToTheme(const std::shared_ptr<Theme>& theme, bool animated);
  // The carousel's thumbnails in subview order.
  std::vector<ThemePreview*> themePreviews() const;
  // How far the thumbnail's centre lies right of the carousel's middle.
  double distanceFromCenter(const ThemePreview& preview) const;
  // The current theme's thumbnail saves and closes; every tapped thumbnail scrolls to the
  // middle.
  void didTapPreview(ThemePreview* preview);

  // --- Scroll view delegate ---
  // The first thumbnail near the middle makes its theme current.
  void scrollViewDidScroll(sdk::ScrollView* scrollView) override;

 protected:
  void initWithFrame(const sdk::CGRect& frame, std::shared_ptr<ThemeGalleryModel> model,
                     std::weak_ptr<ThemeGalleryViewPreview> preview) override;

 private:
  sdk::View* previewView() const;
  void layoutSnapshots();

  std::shared_ptr<ThemeGallerySpeedDial> speedDial_;
  std::shared_ptr<zarvo::StaticBlurView> backgroundBlurView_;
  std::shared_ptr<sdk::ImageView> titleBarSnapshot_;
  std::shared_ptr<sdk::ImageView> speedDialSnapshot_;
  std::shared_ptr<sdk::ScrollView> themesScrollView_;
};
