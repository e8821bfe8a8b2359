// The theme gallery: the form each device gets, the bar, choosing, saving and resetting,
// the phone's strip in both orientations with its animations, and the choice kept across
// launches. Each test runs on a phone scene in a fresh temporary home over the build's
// bundle.
#include "toolkit/themegallery/theme_gallery_view.h"

#include <cmath>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "runtime/device/nvx_localization.h"
#include "sdk/foundation/app_home.h"
#include "sdk/foundation/log.h"
#include "sdk/foundation/user_defaults.h"
#include "sdk/uikit/color.h"
#include "sdk/uikit/device.h"
#include "sdk/uikit/testing/devices.h"
#include "sdk/uikit/testing/pixels.h"
#include "sdk/uikit/testing/scene.h"
#include "sdk/uikit/testing/time.h"
#include "sdk/uikit/testing/touches.h"
#include "services/shell/notification.h"
#include "toolkit/categories/view_motion_effects.h"
#include "toolkit/themegallery/theme_gallery_view_ipad.h"
#include "toolkit/themegallery/theme_gallery_view_iphone.h"
#include "toolkit/themegallery/theme_view_cell.h"
#include "toolkit/themes/built_in_skins.h"
#include "toolkit/themes/skin.h"
#include "toolkit/themes/theme.h"
#include "toolkit/themes/theme_gallery_model.h"

namespace {

using sdk::CGRectMake;

// The browser content behind the gallery: it counts the previews it is asked for.
class RecordingPreview : public sdk::View, public ThemeGalleryViewPreview {
 public:
  explicit RecordingPreview(const sdk::CGRect& frame) : sdk::View(frame) {}
  sdk::View* themePreviewView() override { return this; }
  void beginThemePreview() override { ++begun; }
  void endThemePreview() override { ++ended; }
  int begun = 0;
  int ended = 0;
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

sdk::CGPoint MiddleOnScreen(const sdk::View& view) {
  const sdk::CGRect frame = view.convertRectToView(view.bounds(), nullptr);
  return {sdk::CGRectGetMidX(frame), sdk::CGRectGetMidY(frame)};
}

class ThemeGalleryTest : public ::testing::Test {
 protected:
  ThemeGalleryTest() {
    sdk::AppHome::setupTemporary(ZARVO_BUNDLE_DIR);
    sdk::UserDefaults::resetStandard();
    NvxLocalization_reset();
    ThemeGalleryModel::resetForTesting();
    Notification::addObserver(
        this,
        [this](const sdk::Notification& n) {
          ++skinChanges;
          skinChangeObjects.push_back(n.object().objectIdentity());
        },
        ZARVO_kNotificationSkinDidChange);
  }
  ~ThemeGalleryTest() override {
    sdk_test::finishAllAnimations();
    Notification::removeObserver(this);
    if (gallery_) gallery_->removeFromSuperview();
    gallery_.reset();
    preview_.reset();
    ThemeGalleryModel::resetForTesting();
    sdk::UserDefaults::resetStandard();
    NvxLocalization_reset();
  }

  // A gallery over a preview that fills the window, with its owner; not open yet. A saved
  // name is stored first, as an earlier run would have left it.
  std::shared_ptr<ThemeGalleryView_iPhone> makeGallery(const char* saved = nullptr) {
    if (saved) sdk::UserDefaults::standard()->setString(saved, kCurrentThemeNameKey);
    model_ = ThemeGalleryModel::instance();
    preview_ = std::make_shared<RecordingPreview>(scene_.window()->bounds());
    scene_.window()->addSubview(preview_);
    gallery_ = std::dynamic_pointer_cast<ThemeGalleryView_iPhone>(
        ThemeGalleryView::alloc(scene_.window()->bounds(), model_, preview_, nullptr));
    if (gallery_) gallery_->setDelegate(owner_);
    return gallery_;
  }
  // Shown as the root view shows it, its opening animation run to the end.
  void open() {
    scene_.window()->addSubview(gallery_);
    gallery_->open();
    sdk_test::finishAllAnimations();
  }
  sdk::CollectionView& list() const { return *gallery_->themesList(); }
  // The item's cell, brought into view first.
  ThemeViewCell* cellAt(int64_t item) {
    const sdk::IndexPath path = sdk::IndexPath::indexPathForItemInSection(item, 0);
    list().scrollToItemAtIndexPath(path, sdk::CollectionViewScrollPositionCenteredHorizontally, false);
    list().layoutIfNeeded();
    return dynamic_cast<ThemeViewCell*>(list().cellForItemAtIndexPath(path));
  }
  void tapItem(int64_t item) {
    ThemeViewCell* cell = cellAt(item);
    ASSERT_NE(cell, nullptr) << item;
    sdk_test::tap(MiddleOnScreen(*cell));
    sdk_test::finishAllAnimations();
  }
  // The items whose mark shows.
  std::vector<int64_t> markedItems() {
    std::vector<int64_t> marked;
    for (int64_t item = 0; item < list().numberOfItemsInSection(0); ++item) {
      ThemeViewCell* cell = cellAt(item);
      if (cell && !cell->currentThemeIndicator()->isHidden()) marked.push_back(item);
    }
    return marked;
  }
  int64_t indexOf(const std::string& name) const {
    const auto themes = model_->themes();
    for (size_t i = 0; i < themes.size(); ++i)
      if (themes[i]->name() == name) return int64_t(i);
    return -1;
  }
  void tapDone() { sdk_test::tap(MiddleOnScreen(*gallery_->bottomBar()->rightButton())); }
  void tapReset() { sdk_test::tap(MiddleOnScreen(*gallery_->bottomBar()->leftButton())); }

  sdk_test::TestScene scene_;
  std::shared_ptr<ThemeGalleryModel> model_;
  std::shared_ptr<RecordingPreview> preview_;
  std::shared_ptr<RecordingOwner> owner_ = std::make_shared<RecordingOwner>();
  std::shared_ptr<ThemeGalleryView_iPhone> gallery_;
  int skinChanges = 0;
  std::vector<const void*> skinChangeObjects;
};

// A phone gets the phone's form and a tablet the tablet's; asking a form by name gives it
// on any device.
TEST_F(ThemeGalleryTest, EachDeviceGetsItsForm) {
  enum class Ask { ByIdiom, Phone, Tablet };
  struct Case {
    bool tablet;
    Ask ask;
    const char* form;
  };
  for (const Case& c :
       {Case{false, Ask::ByIdiom, "ThemeGalleryView_iPhone"}, Case{true, Ask::ByIdiom, "ThemeGalleryView_iPad"},
        Case{true, Ask::Phone, "ThemeGalleryView_iPhone"}, Case{false, Ask::Tablet, "ThemeGalleryView_iPad"}}) {
    if (c.tablet) sdk::Device::configure(sdk_test::TabletDevice());
    const sdk::CGRect frame = CGRectMake(0, 0, 320, 568);
    std::shared_ptr<ThemeGalleryView> gallery;
    switch (c.ask) {
      case Ask::ByIdiom: gallery = ThemeGalleryView::alloc(frame, ThemeGalleryModel::instance(), {}, nullptr); break;
      case Ask::Phone: gallery = ThemeGalleryView_iPhone::alloc(frame, ThemeGalleryModel::instance(), {}); break;
      case Ask::Tablet:
        gallery = ThemeGalleryView_iPad::alloc(frame, ThemeGalleryModel::instance(), {}, nullptr);
        break;
    }
    sdk::Device::reset();
    ASSERT_NE(gallery, nullptr);
    EXPECT_STREQ(gallery->className(), c.form) << c.tablet << int(c.ask);
    const bool isTabletForm = dynamic_cast<ThemeGalleryView_iPad*>(gallery.get()) != nullptr;
    EXPECT_EQ(isTabletForm, std::string(c.form) == "ThemeGalleryView_iPad");
  }
}

// The bar: Reset left, Done right, a black veil of 0.8 right below its glass; the list
// below the bar and the cancel view below the list.
TEST_F(ThemeGalleryTest, TheBarHoldsResetAndDoneOverABlackVeil) {
  makeGallery();
  const std::shared_ptr<ThemeGalleryBottomBar>& bar = gallery_->bottomBar();
  EXPECT_EQ(bar->parent(), gallery_);
  EXPECT_EQ(bar->leftButton()->titleForState(sdk::ControlStateNormal),
            NvxLocalization_getString("IDS_RESET_BUTTON", -1));
  EXPECT_EQ(bar->leftButton()->titleForState(sdk::ControlStateNormal), "Reset");
  EXPECT_EQ(bar->rightButton()->titleForState(sdk::ControlStateNormal),
            NvxLocalization_getString("IDS_DONE_BUTTON", -1));
  const auto& parts = bar->subviews();
  auto at = [&parts](const sdk::View* view) {
    return std::find_if(parts.begin(), parts.end(), [view](const auto& v) { return v.get() == view; }) - parts.begin();
  };
  EXPECT_EQ(at(bar->veil().get()) + 1, at(bar->glassView().get()));
  const sdk::CGFloat* rgba = bar->veil()->backgroundColor()->components();
  EXPECT_EQ(rgba[0], 0);
  EXPECT_DOUBLE_EQ(rgba[3], 0.8);
  const auto& views = gallery_->subviews();
  ASSERT_EQ(views.size(), 3u);
  EXPECT_EQ(views[0], gallery_->cancelView());
  EXPECT_EQ(views[1], gallery_->themesList());
  EXPECT_EQ(views[2], bar);
}

// Done without a change stores the current name again and closes; Reset without a change
// keeps the theme (and still restyles once).
TEST_F(ThemeGalleryTest, DoneAndResetWithoutAChange) {
  makeGallery("Vivid");
  open();
  EXPECT_EQ(preview_->begun, 1);
  sdk::UserDefaults::standard()->removeObjectForKey(kCurrentThemeNameKey);
  tapReset();
  sdk_test::finishAllAnimations();
  EXPECT_EQ(model_->currentTheme()->name(), "Vivid");
  EXPECT_EQ(skinChanges, 1);
  EXPECT_EQ(gallery_->superview(), scene_.window());  // Reset stays open

  tapDone();
  sdk_test::finishAllAnimations();
  EXPECT_EQ(sdk::UserDefaults::standard()->stringForKey(kCurrentThemeNameKey), "Vivid");
  EXPECT_EQ(owner_->closed, 1);
  EXPECT_EQ(preview_->ended, 1);
  EXPECT_EQ(gallery_->superview(), nullptr);
}

// The current thumbnail changes nothing; another one posts the change once (the gallery
// as object), moves the mark, and Done stores it.
TEST_F(ThemeGalleryTest, ChoosingAnotherThemeRestylesOnceAndDoneStoresIt) {
  makeGallery();
  open();
  EXPECT_EQ(markedItems(), std::vector<int64_t>{0});
  tapItem(0);
  EXPECT_EQ(skinChanges, 0);
  EXPECT_FALSE(model_->hasChanges());

  const int64_t white = indexOf("White");
  tapItem(white);
  EXPECT_EQ(skinChanges, 1);
  ASSERT_EQ(skinChangeObjects.size(), 1u);
  EXPECT_EQ(skinChangeObjects[0], static_cast<const void*>(static_cast<ThemeGalleryView*>(gallery_.get())));
  EXPECT_EQ(model_->currentTheme()->name(), "White");
  EXPECT_EQ(markedItems(), std::vector<int64_t>{white});
  EXPECT_EQ(ThemeGalleryModel::currentThemeName(), "");  // nothing stored before Done
  // The preview's picture covering the restyle is gone once it has faded.
  EXPECT_TRUE(preview_->subviews().empty());

  tapDone();
  sdk_test::finishAllAnimations();
  EXPECT_EQ(ThemeGalleryModel::currentThemeName(), "White");
  EXPECT_EQ(owner_->closed, 1);
}

// A touch outside the strip saves and closes like Done, once: a second touch while the
// gallery closes does nothing. The next opening listens again.
TEST_F(ThemeGalleryTest, ATouchOutsideTheStripSavesAndClosesOncePerOpening) {
  makeGallery();
  open();
  tapItem(indexOf("Gold"));
  sdk_test::tap({160, 100});
  sdk_test::advance(0.1);
  EXPECT_EQ(ThemeGalleryModel::currentThemeName(), "Gold");
  model_->setCurrentTheme(model_->findThemeNamed("Pink"));  // what a second save would store
  sdk_test::tap({160, 120});
  sdk_test::finishAllAnimations();
  EXPECT_EQ(ThemeGalleryModel::currentThemeName(), "Gold");
  EXPECT_EQ(owner_->closed, 1);
  EXPECT_EQ(preview_->ended, 1);

  open();
  sdk_test::tap({160, 100});
  sdk_test::finishAllAnimations();
  EXPECT_EQ(owner_->closed, 2);
  EXPECT_EQ(ThemeGalleryModel::currentThemeName(), "Pink");
}

// Reset after two changes brings back the theme current at opening and scrolls the strip
// back to it.
TEST_F(ThemeGalleryTest, ResetAfterTwoChangesBringsBackTheFirstThemeAndScrollsToIt) {
  makeGallery("Blue");
  open();
  const int64_t blue = indexOf("Blue");
  ASSERT_GT(blue, 10);
  auto centredOn = [this](int64_t item) {
    sdk::LayoutAttributesPtr attributes =
        list().layoutAttributesForItemAtIndexPath(sdk::IndexPath::indexPathForItemInSection(item, 0));
    const sdk::CGRect visible = list().bounds();
    return attributes && std::fabs(sdk::CGRectGetMidX(attributes->frame()) - sdk::CGRectGetMidX(visible)) < 1;
  };
  EXPECT_TRUE(centredOn(blue));  // opening scrolls to the current theme
  tapItem(0);
  tapItem(1);
  EXPECT_EQ(model_->currentTheme()->name(), model_->themes()[1]->name());
  list().setContentOffset({0, 0});
  skinChanges = 0;
  tapReset();
  sdk_test::finishAllAnimations();
  EXPECT_EQ(model_->currentTheme()->name(), "Blue");
  EXPECT_EQ(skinChanges, 1);
  EXPECT_TRUE(centredOn(blue));
  EXPECT_EQ(markedItems(), std::vector<int64_t>{blue});
}

// Cells by orientation, and a rotation while open: the strip goes to the right edge and
// the preview from 0.8 to 0.9 moved 27 points down.
TEST_F(ThemeGalleryTest, TheStripAndThePreviewFollowTheOrientation) {
  makeGallery();
  open();
  const double bar = Skin::current()->toolbarHeightForLandscape(false);
  EXPECT_FALSE(gallery_->isLandscape());
  EXPECT_EQ(list().frame(), CGRectMake(-10, 568 - 189 - bar, 340, 199));
  EXPECT_EQ(gallery_->bottomBar()->frame(), CGRectMake(0, 568 - bar, 320, bar));
  EXPECT_EQ(preview_->transform(), sdk::CGAffineTransformMakeScale(0.8, 0.8));
  EXPECT_EQ(gallery_->layout()->scrollDirection(), sdk::CollectionViewScrollDirection::Horizontal);
  ASSERT_NE(cellAt(0), nullptr);
  EXPECT_EQ(cellAt(0)->frame().size, sdk::CGSizeMake(105, 141));

  gallery_->setFrame(CGRectMake(0, 0, 568, 320));
  gallery_->layoutIfNeeded();
  const double landscapeBar = Skin::current()->toolbarHeightForLandscape(true);
  EXPECT_TRUE(gallery_->isLandscape());
  EXPECT_EQ(list().frame(), CGRectMake(568 - 110, -10, 120, 320 - landscapeBar + 20));
  EXPECT_EQ(gallery_->layout()->scrollDirection(), sdk::CollectionViewScrollDirection::Vertical);
  const sdk::CGAffineTransform landscape = preview_->transform();
  EXPECT_DOUBLE_EQ(landscape.a, 0.9);
  EXPECT_DOUBLE_EQ(landscape.d, 0.9);
  EXPECT_DOUBLE_EQ(landscape.tx, 0);
  EXPECT_DOUBLE_EQ(landscape.ty, 27);
  ASSERT_NE(cellAt(0), nullptr);
  EXPECT_EQ(cellAt(0)->frame().size, sdk::CGSizeMake(84, 113));
}

// Opening scales the preview behind a fading picture of it and lets it drift against the
// strip; closing undoes both and hides the strip and the bar below the screen.
TEST_F(ThemeGalleryTest, OpeningAndClosingMoveTheStripTheBarAndThePreview) {
  makeGallery();
  scene_.window()->addSubview(gallery_);
  gallery_->open();
  ASSERT_EQ(preview_->subviews().size(), 1u);  // the picture over the preview
  const std::shared_ptr<sdk::View> picture = preview_->subviews()[0];
  // Half-way through, what is on screen lies between where each moves from and to: the
  // preview between full size and 0.8, the strip and the bar between hidden below the
  // screen (bar + 189 points down) and in place, the picture between opaque and gone.
  sdk_test::advance(0.2);
  const double hiddenBy = Skin::current()->toolbarHeightForLandscape(false) + 189;
  const double scale = preview_->layer()->presentationLayer()->affineTransform().a;
  EXPECT_GT(scale, 0.81);
  EXPECT_LT(scale, 0.99);
  for (const sdk::View* moving :
       {static_cast<const sdk::View*>(&list()), static_cast<const sdk::View*>(gallery_->bottomBar().get())}) {
    const double down = moving->layer()->presentationLayer()->affineTransform().ty;
    EXPECT_GT(down, 1);
    EXPECT_LT(down, hiddenBy - 1);
  }
  const sdk::CALayer* fading = picture->layer()->presentationLayer();
  ASSERT_NE(fading, nullptr) << "the picture over the preview was never on screen";
  EXPECT_GT(fading->opacity(), 0.01f);
  EXPECT_LT(fading->opacity(), 0.99f);
  sdk_test::finishAllAnimations();
  EXPECT_TRUE(preview_->subviews().empty());
  EXPECT_TRUE(sdk::CGAffineTransformIsIdentity(list().transform()));
  EXPECT_TRUE(sdk::CGAffineTransformIsIdentity(gallery_->bottomBar()->transform()));
  EXPECT_EQ(zarvo::motionEffects(*preview_),
            std::vector<std::shared_ptr<sdk::MotionEffect>>{gallery_->parallaxEffectForPreview()});
  auto group = std::dynamic_pointer_cast<sdk::MotionEffectGroup>(gallery_->parallaxEffectForPreview());
  ASSERT_NE(group, nullptr);
  ASSERT_EQ(group->motionEffects().size(), 2u);
  auto x = std::dynamic_pointer_cast<sdk::InterpolatingMotionEffect>(group->motionEffects()[0]);
  auto y = std::dynamic_pointer_cast<sdk::InterpolatingMotionEffect>(group->motionEffects()[1]);
  ASSERT_TRUE(x && y);
  EXPECT_EQ(x->keyPath(), "center.x");
  EXPECT_EQ(y->keyPath(), "center.y");
  EXPECT_EQ(x->minimumRelativeValue(), 5);
  EXPECT_EQ(x->maximumRelativeValue(), -5);
  auto listEffects = zarvo::motionEffects(list());
  ASSERT_EQ(listEffects.size(), 1u);
  auto listGroup = std::dynamic_pointer_cast<sdk::MotionEffectGroup>(listEffects[0]);
  ASSERT_NE(listGroup, nullptr);
  auto listX = std::dynamic_pointer_cast<sdk::InterpolatingMotionEffect>(listGroup->motionEffects()[0]);
  EXPECT_EQ(listX->maximumRelativeValue(), 10);

  gallery_->close();
  EXPECT_TRUE(zarvo::motionEffects(*preview_).empty());
  sdk_test::finishAllAnimations();
  const double bar = Skin::current()->toolbarHeightForLandscape(false);
  EXPECT_EQ(list().transform(), sdk::CGAffineTransformMakeTranslation(0, bar + 189));
  EXPECT_EQ(gallery_->bottomBar()->transform(), sdk::CGAffineTransformMakeTranslation(0, bar + 189));
  EXPECT_TRUE(sdk::CGAffineTransformIsIdentity(preview_->transform()));
  EXPECT_TRUE(preview_->subviews().empty());
  EXPECT_EQ(owner_->closed, 1);
}

// What the screen shows: the preview drawn smaller behind the strip, the strip's dark grey
// around its thumbnails, and the mark drawn over the current theme's thumbnail.
TEST_F(ThemeGalleryTest, TheScreenShowsTheStripOverTheScaledPreviewAndTheMark) {
  makeGallery();
  preview_->setBackgroundColor(sdk::Color::redColor());
  open();
  std::shared_ptr<sdk::Image> screen = sdk_test::renderImage(scene_.window());
  ASSERT_NE(screen, nullptr);
  EXPECT_EQ(sdk_test::pixelAt(screen.get(), 160, 100), 0xFFFF0000u);
  EXPECT_NE(sdk_test::pixelAt(screen.get(), 3, 3), 0xFFFF0000u);  // outside the scaled preview
  const sdk::CGRect strip = list().convertRectToView(list().bounds(), nullptr);
  EXPECT_EQ(sdk_test::pixelAt(screen.get(), 160, int(strip.origin.y + 4)), 0xFF252525u);

  ThemeViewCell* cell = cellAt(0);
  ASSERT_NE(cell, nullptr);
  ASSERT_FALSE(cell->currentThemeIndicator()->isHidden());
  // A point on the mark's ring, right of the cell's centre.
  const int x = int(cell->bounds().size.width / 2 + 16.5), y = int(cell->bounds().size.height / 2);
  std::shared_ptr<sdk::Image> marked = sdk_test::renderImage(cell);
  cell->currentThemeIndicator()->setHidden(true);
  std::shared_ptr<sdk::Image> plain = sdk_test::renderImage(cell);
  EXPECT_GT(sdk_test::channelDifference(sdk_test::pixelAt(marked.get(), x, y), sdk_test::pixelAt(plain.get(), x, y)),
            40);
}

// A current theme that is not in the list leaves the strip where it is.
TEST_F(ThemeGalleryTest, ACurrentThemeMissingFromTheListScrollsNowhere) {
  makeGallery();
  open();
  list().setContentOffset({200, 0});
  auto ghost = std::make_shared<Theme>("Ghost", "Nobody", nullptr);
  model_->setCurrentTheme(ghost);
  std::vector<std::string> lines;
  sdk::Log::setSink([&lines](const std::string& line) { lines.push_back(line); });
  gallery_->scrollToCurrentTheme();
  sdk::Log::setSink(nullptr);
  EXPECT_EQ(list().contentOffset(), sdk::CGPointMake(200, 0));
  EXPECT_TRUE(lines.empty()) << lines.front();  // no scroll to an item past the list was asked
  EXPECT_TRUE(markedItems().empty());
}

// The mark takes the theme's favourites colour; a theme with no skin takes the default
// skin's.
TEST_F(ThemeGalleryTest, TheMarkIsTintedByTheThemesSkinOrTheDefaultOne) {
  makeGallery();
  ThemeViewCell cell(CGRectMake(0, 0, 105, 141));
  EXPECT_TRUE(cell.currentThemeIndicator()->isHidden());
  EXPECT_NE(cell.currentThemeIndicator()->image(), nullptr);
  std::shared_ptr<Theme> white = model_->findThemeNamed("White");
  cell.setTheme(white, true);
  EXPECT_FALSE(cell.currentThemeIndicator()->isHidden());
  EXPECT_NEAR(cell.currentThemeIndicator()->alpha(), 0.65, 1e-6);
  EXPECT_EQ(cell.thumbnailImageView()->image(), white->thumbnail());
  EXPECT_TRUE(cell.currentThemeIndicator()->tintColor()->isEqual(*white->skin()->startPageFavoritesTextColor()));

  auto broken = std::make_shared<Theme>("Broken", "Nobody", nullptr);
  cell.setTheme(broken, false);
  EXPECT_TRUE(cell.currentThemeIndicator()->isHidden());
  ASSERT_NE(cell.currentThemeIndicator()->tintColor(), nullptr);
  EXPECT_TRUE(cell.currentThemeIndicator()->tintColor()->isEqual(
      *ThemeGalleryModel::defaultTheme()->skin()->startPageFavoritesTextColor()));
}

// Chosen and Done: a new model over the same home's defaults file answers that theme, and
// the current skin is its skin. Chosen without Done and the process ended: the theme from
// before.
TEST_F(ThemeGalleryTest, TheChoiceIsKeptAcrossLaunchesOnlyAfterDone) {
  makeGallery();
  open();
  tapItem(indexOf("White"));
  tapDone();
  sdk_test::finishAllAnimations();
  // A new process: what is in memory is gone, only the files stay.
  gallery_.reset();
  ThemeGalleryModel::resetForTesting();
  sdk::UserDefaults::resetStandard();
  model_ = ThemeGalleryModel::instance();
  EXPECT_EQ(model_->currentTheme()->name(), "White");
  EXPECT_EQ(Skin::current(), model_->currentTheme()->skin());
  EXPECT_FALSE(Skin::current()->mainMenuStyle()->isDarkGlass());  // the menu opens bright

  makeGallery();
  open();
  tapItem(indexOf("Gold"));
  EXPECT_EQ(model_->currentTheme()->name(), "Gold");
  gallery_->removeFromSuperview();
  gallery_.reset();
  ThemeGalleryModel::resetForTesting();
  sdk::UserDefaults::resetStandard();
  EXPECT_EQ(ThemeGalleryModel::instance()->currentTheme()->name(), "White");
}

}  // namespace
