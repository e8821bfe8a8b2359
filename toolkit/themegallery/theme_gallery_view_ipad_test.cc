// The tablet's theme gallery: the carousel's geometry, the stacking of its parts, the
// pictures of the title bar and of the Speed Dial grid, opening and closing, swipes, taps,
// reset and the choice kept across launches. Each test runs on a landscape tablet scene in
// a fresh temporary home over the build's bundle, under a fake root view with a title bar.
#include "toolkit/themegallery/theme_gallery_view_ipad.h"

#include <cmath>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "runtime/device/nvx_localization.h"
#include "sdk/foundation/app_home.h"
#include "sdk/foundation/user_defaults.h"
#include "sdk/uikit/application.h"
#include "sdk/uikit/color.h"
#include "sdk/uikit/layer.h"
#include "sdk/uikit/testing/scene.h"
#include "sdk/uikit/testing/time.h"
#include "sdk/uikit/testing/touches.h"
#include "services/shell/notification.h"
#include "toolkit/root/testing/fake_root_view.h"
#include "toolkit/themegallery/theme_gallery_speed_dial.h"
#include "toolkit/themes/skin.h"
#include "toolkit/themes/theme.h"
#include "toolkit/themes/theme_gallery_model.h"

namespace {

using sdk::CGRectMake;

constexpr sdk::CGRect kScreen = CGRectMake(0, 0, 1024, 768);

sdk::LaunchOptions LandscapeTablet() {
  sdk::LaunchOptions options;
  options.idiom = sdk::UserInterfaceIdiom::Pad;
  options.screenSize = {kScreen.size.width, kScreen.size.height};
  return options;
}

// The browser content behind the gallery.
class PlainPreview : public sdk::View, public ThemeGalleryViewPreview {
 public:
  explicit PlainPreview(const sdk::CGRect& frame) : sdk::View(frame) {}
  sdk::View* themePreviewView() override { return this; }
  void beginThemePreview() override {}
  void endThemePreview() override {}
};

// Removes the gallery when it says it has closed, as the root view does.
class RecordingOwner : public ThemeGalleryViewDelegate {
 public:
  void themeGalleryViewDidClose(ThemeGalleryView* gallery) override {
    ++closed;
    if (gallery) gallery->removeFromSuperview();
  }
  int closed = 0;
};

// The start page's grid as the shell would hand it over; none until a view is set.
class FakeSpeedDial : public ThemeGallerySpeedDial {
 public:
  sdk::View* speedDialView() override { return view.get(); }
  std::shared_ptr<sdk::View> view;
};

class TabletThemeGalleryTest : public ::testing::Test {
 protected:
  TabletThemeGalleryTest() : scene_(LandscapeTablet()), root_(kScreen) {
    sdk::AppHome::setupTemporary(ZARVO_BUNDLE_DIR);
    sdk::UserDefaults::resetStandard();
    NvxLocalization_reset();
    ThemeGalleryModel::resetForTesting();
    titleBar_ = std::make_shared<sdk::View>(CGRectMake(0, 0, kScreen.size.width, 64));
    titleBar_->setBackgroundColor(sdk::Color::colorWithRedGreenBlueAlpha(0.2, 0.4, 0.8, 1));
    root_->setTitleBar(titleBar_);
    Notification::addObserver(
        this, [this](const sdk::Notification&) { ++skinChanges; }, ZARVO_kNotificationSkinDidChange);
  }
  ~TabletThemeGalleryTest() override {
    sdk_test::finishAllAnimations();
    Notification::removeObserver(this);
    if (gallery_) gallery_->removeFromSuperview();
    gallery_.reset();
    preview_.reset();
    ThemeGalleryModel::resetForTesting();
    sdk::UserDefaults::resetStandard();
    NvxLocalization_reset();
  }

  // A gallery over a preview that fills the window, with its owner; not open yet.
  void makeGallery() {
    model_ = ThemeGalleryModel::instance();
    preview_ = std::make_shared<PlainPreview>(scene_.window()->bounds());
    preview_->setBackgroundColor(sdk::Color::colorWithRedGreenBlueAlpha(0.9, 0.5, 0.1, 1));
    scene_.window()->addSubview(preview_);
    gallery_ = std::dynamic_pointer_cast<ThemeGalleryView_iPad>(
        ThemeGalleryView::alloc(scene_.window()->bounds(), model_, preview_, speedDial_));
    ASSERT_NE(gallery_, nullptr);
    gallery_->setDelegate(owner_);
  }
  // Shown as the root view shows it, its opening animation run to the end.
  void open() {
    scene_.window()->addSubview(gallery_);
    gallery_->open();
    sdk_test::finishAllAnimations();
  }
  sdk::ScrollView& carousel() const { return *gallery_->themesScrollView(); }
  int64_t indexOf(const std::string& name) const {
    const auto themes = model_->themes();
    for (size_t i = 0; i < themes.size(); ++i)
      if (themes[i]->name() == name) return int64_t(i);
    return -1;
  }
  const std::string& current() const { return model_->currentTheme()->name(); }
  std::string themeAt(int64_t index) const { return model_->themes()[size_t(index)]->name(); }
  // The index of the page the carousel shows.
  double page() const { return carousel().contentOffset().x / ThemeGalleryView_iPad::kPageWidth; }
  // A swipe from right to left over most of a page, starting at `x`.
  void swipeLeft(double x = 700) {
    sdk_test::drag({{x, 400}, {x - 450, 400}}, 0.25);
    sdk_test::finishAllAnimations();
  }
  void tapDone() {
    const sdk::View& done = *gallery_->bottomBar()->rightButton();
    const sdk::CGRect frame = done.convertRectToView(done.bounds(), nullptr);
    sdk_test::tap({sdk::CGRectGetMidX(frame), sdk::CGRectGetMidY(frame)});
    sdk_test::finishAllAnimations();
  }
  // The middle of the gallery's thumbnail area on screen, and its edges.
  double middleY() const { return gallery_->center().y; }
  double thumbnailBottom() const { return middleY() + ThemeGalleryView_iPad::kThumbnailSize.height / 2; }

  sdk_test::TestScene scene_;
  zarvo_test::ScopedFakeRoot root_;
  std::shared_ptr<sdk::View> titleBar_;
  std::shared_ptr<FakeSpeedDial> speedDial_ = std::make_shared<FakeSpeedDial>();
  std::shared_ptr<ThemeGalleryModel> model_;
  std::shared_ptr<PlainPreview> preview_;
  std::shared_ptr<RecordingOwner> owner_ = std::make_shared<RecordingOwner>();
  std::shared_ptr<ThemeGalleryView_iPad> gallery_;
  int skinChanges = 0;
};

// From the bottom: blur view, carousel, Speed Dial picture, title bar picture, bar; the
// blur view starts hidden at level 0 over the preview, the carousel pages without clipping
// and the gallery hears its scrolls.
TEST_F(TabletThemeGalleryTest, ThePartsAreStackedAndSetUpAtCreation) {
  makeGallery();
  const auto& views = gallery_->subviews();
  ASSERT_EQ(views.size(), 5u);
  EXPECT_EQ(views[0], gallery_->backgroundBlurView());
  EXPECT_EQ(views[1], gallery_->themesScrollView());
  EXPECT_EQ(views[2], gallery_->speedDialSnapshot());
  EXPECT_EQ(views[3], gallery_->titleBarSnapshot());
  EXPECT_EQ(views[4], gallery_->bottomBar());

  const zarvo::StaticBlurView& blur = *gallery_->backgroundBlurView();
  EXPECT_TRUE(blur.isHidden());
  EXPECT_EQ(blur.blurLevel(), 0);
  EXPECT_EQ(blur.type(), zarvo::BlurType::Frosted);
  EXPECT_EQ(blur.viewToBlur(), preview_);
  EXPECT_EQ(blur.blurFrame(), preview_->bounds());
  EXPECT_EQ(blur.frame(), gallery_->bounds());

  EXPECT_TRUE(carousel().isPagingEnabled());
  EXPECT_FALSE(carousel().clipsToBounds());
  EXPECT_EQ(carousel().delegate().get(), static_cast<sdk::ScrollViewDelegate*>(gallery_.get()));

  const sdk::CGFloat* rgba = gallery_->titleBarSnapshot()->backgroundColor()->components();
  EXPECT_DOUBLE_EQ(rgba[0], 0.9);
  EXPECT_DOUBLE_EQ(rgba[3], 0.8);
  EXPECT_EQ(gallery_->titleBarSnapshot()->layer()->anchorPoint(), sdk::CGPointMake(0.5, 1.0));
  EXPECT_EQ(gallery_->speedDialSnapshot()->layer()->anchorPoint(), sdk::CGPointMake(0.5, 0.0));
}

// With the tablet's 13 themes: 13 pages of 690 points, one thumbnail of 650 x 487.5 per
// theme centred on its page and on the carousel's middle height, the carousel 690 wide in
// the middle of the screen and the bar a 60-point strip at the bottom.
TEST_F(TabletThemeGalleryTest, TheCarouselHasOnePageOf690PointsPerTheme) {
  makeGallery();
  open();
  ASSERT_EQ(model_->themes().size(), 13u);
  EXPECT_EQ(carousel().contentSize(), sdk::CGSizeMake(8970, 768));
  EXPECT_EQ(carousel().frame(), CGRectMake(167, 0, 690, 768));
  EXPECT_EQ(gallery_->bottomBar()->frame(), CGRectMake(0, 708, 1024, 60));

  const std::vector<ThemePreview*> previews = gallery_->themePreviews();
  ASSERT_EQ(previews.size(), 13u);
  for (size_t i = 0; i < previews.size(); ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(previews[i]->center(), sdk::CGPointMake(690.0 * double(i) + 345, carousel().center().y));
    EXPECT_EQ(previews[i]->bounds().size, sdk::CGSizeMake(650, 487.5));
    EXPECT_EQ(previews[i]->theme(), model_->themes()[i]);
    EXPECT_EQ(previews[i]->themeThumbnailView()->image(), model_->themes()[i]->thumbnail());
    EXPECT_EQ(previews[i]->parent(), gallery_);
  }
  EXPECT_EQ(previews[1]->center().x, 1035);

  // Opening again rebuilds the thumbnails rather than adding more.
  gallery_->reloadDataFromModel();
  EXPECT_EQ(gallery_->themePreviews().size(), 13u);
}

// A fresh home opens on Geometric in the middle, over the blurred browser at level 1, the
// bar and the pictures shown; the title bar picture lies along the thumbnail's top edge.
TEST_F(TabletThemeGalleryTest, OpeningShowsTheCurrentThemeOverTheBlurredBrowser) {
  makeGallery();
  scene_.window()->addSubview(gallery_);
  gallery_->open();
  EXPECT_EQ(gallery_->bottomBar()->transform(), sdk::CGAffineTransformIdentity);  // the model value at once
  sdk_test::finishAllAnimations();

  EXPECT_EQ(current(), "Geometric");
  EXPECT_EQ(page(), double(indexOf("Geometric")));
  const zarvo::StaticBlurView& blur = *gallery_->backgroundBlurView();
  EXPECT_FALSE(blur.isHidden());
  EXPECT_EQ(blur.blurLevel(), 1);
  ASSERT_NE(blur.blurImage(), nullptr);
  EXPECT_EQ(carousel().alpha(), 1);
  EXPECT_EQ(gallery_->titleBarSnapshot()->alpha(), 1);
  EXPECT_EQ(gallery_->speedDialSnapshot()->alpha(), 1);

  const sdk::CGRect titleBar = gallery_->titleBarSnapshot()->frame();
  ASSERT_NE(gallery_->titleBarSnapshot()->image(), nullptr);
  EXPECT_EQ(titleBar.origin.x, 512 - 325);
  EXPECT_EQ(titleBar.size.width, 650);
  EXPECT_EQ(titleBar.origin.y, std::floor(middleY() - 243.75));
  EXPECT_NEAR(titleBar.size.height, 650.0 * 64 / 1024, 0.5);
}

// The Speed Dial picture: a grid taller than the room below the title bar picture starts
// at that picture's bottom edge and is masked to the thumbnail's bottom edge; a shorter one
// sits on the bottom edge unmasked; no grid gives an empty picture.
TEST_F(TabletThemeGalleryTest, TheSpeedDialPictureFitsBetweenTheTitleBarAndTheThumbnailsBottom) {
  struct Case {
    const char* name;
    double gridHeight;  // 0: no grid
  };
  for (const Case& c : {Case{"tall", 768}, Case{"short", 300}, Case{"none", 0}}) {
    SCOPED_TRACE(c.name);
    speedDial_->view = nullptr;
    if (c.gridHeight > 0) {
      speedDial_->view = std::make_shared<sdk::View>(CGRectMake(0, 0, 1024, c.gridHeight));
      speedDial_->view->setBackgroundColor(sdk::Color::whiteColor());
    }
    makeGallery();
    open();
    const sdk::ImageView& picture = *gallery_->speedDialSnapshot();
    const sdk::CGRect titleBar = gallery_->titleBarSnapshot()->frame();
    const std::shared_ptr<sdk::CALayer>& mask = picture.layer()->mask();
    if (c.gridHeight == 0) {
      EXPECT_EQ(picture.image(), nullptr);
      EXPECT_EQ(picture.frame().size, sdk::CGSizeZero);
    } else if (c.gridHeight > 700) {
      EXPECT_EQ(picture.frame().origin.y, sdk::CGRectGetMaxY(titleBar));
      EXPECT_EQ(picture.frame().size.height, 650.0 * c.gridHeight / 1024);
      ASSERT_NE(mask, nullptr);
      EXPECT_EQ(mask->frame().origin, sdk::CGPointZero);
      EXPECT_EQ(mask->frame().size.width, 650);
      EXPECT_EQ(mask->frame().size.height, std::ceil(487.5 - titleBar.size.height));
      EXPECT_NEAR(picture.frame().origin.y + mask->frame().size.height, thumbnailBottom(), 1);
    } else {
      EXPECT_EQ(mask, nullptr);
      EXPECT_GT(picture.frame().origin.y, sdk::CGRectGetMaxY(titleBar));
      EXPECT_EQ(picture.frame().origin.y, std::ceil(thumbnailBottom() - 650.0 * c.gridHeight / 1024));
    }
    gallery_->removeFromSuperview();
    preview_->removeFromSuperview();
  }
}

// A tap on the middle thumbnail (the current theme) saves and closes; a tap on the edge of
// its right neighbour scrolls that one to the middle and makes it current, still open.
TEST_F(TabletThemeGalleryTest, TapsSaveTheMiddleThemeOrBringANeighbourToTheMiddle) {
  makeGallery();
  open();
  const int64_t start = indexOf(current());
  ASSERT_LT(start + 1, int64_t(model_->themes().size()));

  sdk_test::tap({980, 400});  // the neighbour's edge, right of the carousel's own bounds
  sdk_test::finishAllAnimations();
  EXPECT_EQ(current(), themeAt(start + 1));
  EXPECT_EQ(page(), double(start + 1));
  EXPECT_EQ(owner_->closed, 0);
  EXPECT_TRUE(sdk::UserDefaults::standard()->objectForKey(kCurrentThemeNameKey).isNull());

  sdk_test::tap({512, 384});
  sdk_test::finishAllAnimations();
  EXPECT_EQ(owner_->closed, 1);
  EXPECT_EQ(sdk::UserDefaults::standard()->stringForKey(kCurrentThemeNameKey), themeAt(start + 1));
  EXPECT_EQ(skinChanges, 1);
}

// Swiping makes each theme current as it reaches the middle; Reset after three swipes goes
// back to the theme of the opening, which Done then stores.
TEST_F(TabletThemeGalleryTest, ResetAfterThreeSwipesGoesBackToTheOpeningTheme) {
  const std::string opening = ThemeGalleryModel::builtIniPadThemes()[2]->name();
  sdk::UserDefaults::standard()->setString(opening, kCurrentThemeNameKey);
  makeGallery();
  open();
  const int64_t start = indexOf(opening);
  ASSERT_EQ(start, 2);
  ASSERT_LT(start + 3, int64_t(model_->themes().size()));
  for (int swipe = 1; swipe <= 3; ++swipe) {
    swipeLeft();
    EXPECT_EQ(page(), double(start + swipe)) << swipe;
    EXPECT_EQ(current(), themeAt(start + swipe)) << swipe;
  }
  sdk::UserDefaults::standard()->removeObjectForKey(kCurrentThemeNameKey);
  gallery_->resetTheme();
  sdk_test::finishAllAnimations();
  EXPECT_EQ(current(), opening);
  EXPECT_EQ(page(), double(start));
  EXPECT_EQ(owner_->closed, 0);
  tapDone();
  EXPECT_EQ(owner_->closed, 1);
  EXPECT_EQ(sdk::UserDefaults::standard()->stringForKey(kCurrentThemeNameKey), opening);
}

// A drag that begins on the empty area left of the carousel pages it.
TEST_F(TabletThemeGalleryTest, ADragOnTheEmptyAreaLeftOfTheCarouselPagesIt) {
  makeGallery();
  open();
  const int64_t start = indexOf(current());
  ASSERT_EQ(start, 0);  // nothing lies left of the first thumbnail
  EXPECT_EQ(gallery_->hitTest({60, 400}, nullptr), gallery_->themesScrollView().get());
  swipeLeft(150);
  EXPECT_EQ(page(), 1);
  EXPECT_EQ(current(), themeAt(1));
}

// Closing announces the skin exactly once, even without a change, tells the owner after
// 0.3 s and leaves the blur view shown at level 0 and the carousel opaque again.
TEST_F(TabletThemeGalleryTest, ClosingAnnouncesTheSkinOnceAndLeavesTheBlurAtLevelZero) {
  makeGallery();
  open();
  EXPECT_EQ(skinChanges, 0);
  gallery_->close();
  EXPECT_EQ(skinChanges, 1);
  EXPECT_EQ(owner_->closed, 0);
  sdk_test::advance(ThemeGalleryView_iPad::kAnimationDuration + 0.05);
  EXPECT_EQ(owner_->closed, 1);
  EXPECT_EQ(skinChanges, 1);
  EXPECT_EQ(gallery_->superview(), nullptr);
  EXPECT_FALSE(gallery_->backgroundBlurView()->isHidden());
  EXPECT_EQ(gallery_->backgroundBlurView()->blurLevel(), 0);
  EXPECT_EQ(carousel().alpha(), 1);
  EXPECT_EQ(gallery_->bottomBar()->transform(), sdk::CGAffineTransformMakeTranslation(0, 100));
}

// A current theme that is not in the model's list leaves the carousel where it is.
TEST_F(TabletThemeGalleryTest, AThemeMissingFromTheListScrollsNowhere) {
  makeGallery();
  open();
  carousel().setContentOffset({1380, 0});
  auto ghost = std::make_shared<Theme>("Ghost", "Nobody", nullptr);
  gallery_->scrollToTheme(ghost, false);
  EXPECT_EQ(carousel().contentOffset(), sdk::CGPointMake(1380, 0));
  model_->setCurrentTheme(ghost);
  gallery_->scrollToCurrentThemeAnimated(false);
  EXPECT_EQ(carousel().contentOffset(), sdk::CGPointMake(1380, 0));
}

// A thumbnail shows its theme's picture, filled and clipped; the same theme again keeps
// whatever picture it shows, another replaces it.
TEST_F(TabletThemeGalleryTest, AThumbnailReplacesItsPictureOnlyForAnotherTheme) {
  makeGallery();
  ThemePreview preview(CGRectMake(0, 0, 650, 487.5));
  const sdk::ImageView& picture = *preview.themeThumbnailView();
  EXPECT_EQ(picture.frame(), preview.bounds());
  EXPECT_EQ(picture.contentMode(), sdk::ViewContentMode::ScaleAspectFill);
  EXPECT_TRUE(picture.clipsToBounds());
  std::shared_ptr<Theme> white = model_->findThemeNamed("White");
  std::shared_ptr<Theme> other = model_->themes()[1];
  ASSERT_NE(white, nullptr);
  ASSERT_NE(other, white);
  preview.setTheme(white);
  EXPECT_EQ(picture.image(), white->thumbnail());
  preview.themeThumbnailView()->setImage(nullptr);
  preview.setTheme(white);
  EXPECT_EQ(picture.image(), nullptr);
  preview.setTheme(other);
  EXPECT_EQ(picture.image(), other->thumbnail());
}

// Chosen and Done: a new model over the same home's defaults file answers that theme.
TEST_F(TabletThemeGalleryTest, TheChoiceIsKeptAcrossLaunches) {
  makeGallery();
  open();
  const int64_t white = indexOf("White");
  ASSERT_GE(white, 0);
  gallery_->scrollToTheme(model_->themes()[size_t(white)], true);
  sdk_test::finishAllAnimations();
  EXPECT_EQ(current(), "White");
  tapDone();
  gallery_.reset();
  ThemeGalleryModel::resetForTesting();
  sdk::UserDefaults::resetStandard();
  EXPECT_EQ(ThemeGalleryModel::instance()->currentTheme()->name(), "White");
  EXPECT_EQ(Skin::current(), ThemeGalleryModel::instance()->currentTheme()->skin());
}

}  // namespace
