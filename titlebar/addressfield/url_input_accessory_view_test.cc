// The address field's keyboard accessory: its two heights, the engine row (selection,
// taps, swipes, moves, rotations), the keys and the cursor slider, over the tests' program
// playing the search source.
#include "titlebar/addressfield/url_input_accessory_view.h"

#include <memory>
#include <string>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "sdk/uikit/keyboard.h"
#include "sdk/uikit/testing/scene.h"
#include "sdk/uikit/testing/time.h"
#include "sdk/uikit/testing/touches.h"
#include "services/shell/notification.h"
#include "titlebar/addressfield/omni_field.h"
#include "titlebar/addressfield/testing/search_program.h"
#include "titlebar/rows/testing/fake_title_bar_root.h"
#include "toolkit/buttons/stretchable_button.h"

namespace {

using search_test::gEchoes;
using testing::ElementsAre;
using testing::IsEmpty;

sdk::LaunchOptions Device(bool tablet) {
  sdk::LaunchOptions options;
  if (tablet) {
    options.idiom = sdk::UserInterfaceIdiom::Pad;
    options.screenSize = sdk::CGSizeMake(768, 1024);
  }
  return options;
}

// An address field being edited in a window, engines One, Two (read-only), Three (the
// default) and Four, and a hidden Five.
class URLInputAccessoryViewTest : public search_test::SearchProgramTest {
 protected:
  void SetUp() override { SetUpScene(false); }
  void SetUpScene(bool tablet) {
    SearchProgramTest::SetUp();
    if (HasFatalFailure()) return;
    SearchEngineProvider::resetForTesting();
    URLInputAccessoryView::resetForTesting();
    scene_ = std::make_unique<sdk_test::TestScene>(Device(tablet));
    root_ = std::make_shared<titlebar_test::FakeTitleBarRoot>();
    search_test::gEngines = {{1, {"One", "https://one.test/?q=%s", "", true, false}},
                             {2, {"Two", "https://two.test/?q=%s", "", false, false}},
                             {3, {"Three", "https://three.test/?q=%s", "", true, false}},
                             {4, {"Four", "https://four.test/?q=%s", "", true, false}},
                             {5, {"Five", "https://five.test/?q=%s", "", true, true}}};
    search_test::gDefault = 3;
    SearchEngineProvider::instance();
    Run(search_test::kLoaded, {5});
    for (int32_t id = 1; id <= 5; id++) Run(search_test::kAdded, {id, id - 1});
    Run(search_test::kChangedDefault, {-1, 3});
    field_ = std::make_shared<OmniField>(sdk::CGRectMake(0, 20, 300, 28));
    field_->addTarget(
        this, [this](sdk::Control*) { endRequests_++; }, OmniField::kEventEndEditingRequested);
    // The field lies in a row of a bar made with the fake root, as the address field does.
    rowInBar_ = titlebar_test::MakeRowInBar(root_, scene_->window()->bounds());
    rowInBar_.row->addSubview(field_);
    scene_->window()->addSubview(rowInBar_.bar);
    ASSERT_TRUE(field_->becomeFirstResponder());
    sdk_test::finishAllAnimations();
    gEchoes.clear();
  }
  void TearDown() override {
    sdk_test::finishAllAnimations();
    if (field_) field_->resignFirstResponder();
    field_.reset();
    rowInBar_ = {};
    URLInputAccessoryView::resetForTesting();
    root_.reset();
    scene_.reset();
    SearchEngineProvider::resetForTesting();
    SearchProgramTest::TearDown();
  }

  // The accessory the keyboard shows now.
  URLInputAccessoryView* Shown() const {
    return dynamic_cast<URLInputAccessoryView*>(sdk::Keyboard::shared().shownAccessoryView());
  }
  // A tap on the middle of a view of the accessory, as a finger makes it.
  void Tap(sdk::View& view) {
    sdk_test::tap(view.convertPointToView(zarvo_test_centre(view), nullptr));
    sdk_test::runUntilIdle();
  }
  static sdk::CGPoint zarvo_test_centre(const sdk::View& view) {
    return sdk::CGPointMake(view.bounds().size.width / 2, view.bounds().size.height / 2);
  }
  std::vector<std::string> IconNames(URLInputAccessoryView& accessory) {
    std::vector<std::string> names;
    for (const auto& icon : accessory.searchGrid()->icons()) {
      auto* search = static_cast<SearchIcon*>(icon.get());
      names.push_back(search->engine()->name() + (search->isSelected() ? "*" : "") +
                      (search->isReadOnly() ? " ro" : ""));
    }
    return names;
  }
  SearchIcon& EngineIcon(URLInputAccessoryView& accessory, size_t index) {
    return static_cast<SearchIcon&>(*accessory.searchGrid()->icons().at(index));
  }
  // Opens the row with the engines key.
  URLInputAccessoryView& Opened() {
    Tap(*Shown()->searchButton());
    sdk_test::finishAllAnimations();
    return *Shown();
  }

  std::unique_ptr<sdk_test::TestScene> scene_;
  std::shared_ptr<titlebar_test::FakeTitleBarRoot> root_;
  std::shared_ptr<OmniField> field_;
  titlebar_test::RowInBar rowInBar_;
  int endRequests_ = 0;
};

TEST_F(URLInputAccessoryViewTest, TheEnginesKeyOpensTheRowAtTheDefaultAndClosesIt) {
  URLInputAccessoryView* first = Shown();
  ASSERT_NE(first, nullptr);
  EXPECT_EQ(first->frame().size.height, 45);
  EXPECT_FALSE(first->isGridShown());
  EXPECT_EQ(first->target(), field_);
  // The keys are drawn on the keyboard's key pictures, the dismiss key on its dark one.
  auto background = [](const std::shared_ptr<sdk::Button>& key) {
    auto* stretchable = dynamic_cast<zarvo::StretchableButton*>(key.get());
    return stretchable ? stretchable->customBackgroundView()->image() : nullptr;
  };
  for (const auto& key : {first->searchButton(), first->qrButton(), first->slashButton()})
    EXPECT_NE(background(key), nullptr);
  EXPECT_NE(background(first->dismissButton()), nullptr);
  EXPECT_NE(first->qrButton()->imageForState(sdk::ControlStateNormal), nullptr);

  URLInputAccessoryView& open = Opened();
  EXPECT_NE(&open, first) << "a new accessory of the other height";
  EXPECT_EQ(open.frame().size.height, 137);
  EXPECT_EQ(open.buttonBarFrame(), sdk::CGRectMake(0, 92, 320, 45));
  EXPECT_TRUE(open.isGridShown());
  EXPECT_THAT(IconNames(open), ElementsAre("One", "Two ro", "Three* ro", "Four"));
  EXPECT_EQ(open.searchGrid()->accessibilityIdentifier(), "search_engines_menu");
  // The selection mark in the default's bottom-right corner, 2 points in.
  SearchIcon& three = EngineIcon(open, 2);
  // Each engine is read out as a button named by it.
  EXPECT_TRUE(three.isAccessibilityElement());
  EXPECT_EQ(three.accessibilityLabel(), "Three");
  EXPECT_EQ(three.accessibilityTraits(), uint64_t(sdk::AccessibilityTraitButton));
  ASSERT_NE(three.selectedImageView(), nullptr);
  const sdk::CGRect mark = three.selectedImageView()->frame();
  EXPECT_EQ(mark.origin.x + mark.size.width, three.bounds().size.width - 2);
  EXPECT_EQ(mark.origin.y + mark.size.height, three.bounds().size.height - 2);
  // The row is scrolled so that the default shows.
  const sdk::CGRect visible = open.searchGrid()->scrollView()->bounds();
  EXPECT_GE(three.frame().origin.x, visible.origin.x);
  EXPECT_LE(sdk::CGRectGetMaxX(three.frame()), sdk::CGRectGetMaxX(visible));
  // The hairline under the row.
  EXPECT_FALSE(open.separatorLine()->isHidden());
  EXPECT_EQ(open.separatorLine()->frame(), sdk::CGRectMake(0, 91.5, 320, 0.5));

  Tap(*open.searchButton());
  sdk_test::finishAllAnimations();
  ASSERT_NE(Shown(), nullptr);
  EXPECT_EQ(Shown()->frame().size.height, 45);
  EXPECT_FALSE(Shown()->isGridShown());
  EXPECT_EQ(Shown()->buttonBarFrame().origin.y, 0);
}

// The address keyboard of the first edit after a launch comes before anything else asked
// for the engines: its engines key makes the provider, and shows the default engine's
// picture once the program names it.
TEST_F(URLInputAccessoryViewTest, TheFirstKeyboardAsksForTheEnginesAndShowsTheDefault) {
  field_->resignFirstResponder();
  sdk_test::finishAllAnimations();
  URLInputAccessoryView::resetForTesting();
  SearchEngineProvider::resetForTesting();
  ASSERT_TRUE(field_->becomeFirstResponder());
  sdk_test::finishAllAnimations();
  ASSERT_NE(Shown(), nullptr);
  std::shared_ptr<SearchEngineProvider> provider = SearchEngineProvider::current();
  ASSERT_NE(provider, nullptr) << "the keyboard's engines key asked for the engines";
  Run(search_test::kLoaded, {5});
  for (int32_t id = 1; id <= 5; id++) Run(search_test::kAdded, {id, id - 1});
  Run(search_test::kChangedDefault, {-1, 3});
  ASSERT_NE(provider->defaultEngine(), nullptr);
  std::shared_ptr<sdk::Image> picture = Shown()->searchButton()->imageForState(sdk::ControlStateNormal);
  EXPECT_NE(picture, nullptr);
  EXPECT_EQ(picture, provider->defaultEngine()->listImage());
}

class URLInputAccessoryViewTabletTest : public URLInputAccessoryViewTest {
 protected:
  void SetUp() override { SetUpScene(true); }
};

TEST_F(URLInputAccessoryViewTabletTest, TheTabletsHeights) {
  EXPECT_EQ(Shown()->frame().size.height, 60);
  URLInputAccessoryView& open = Opened();
  EXPECT_EQ(open.frame().size.height, 173);
  EXPECT_EQ(open.buttonBarFrame(), sdk::CGRectMake(0, 113, 768, 60));
  EXPECT_EQ(open.gridContainer()->frame(), sdk::CGRectMake(0, 0, 768, 113));
  EXPECT_EQ(open.searchGrid()->iconSize(), 72);
  // A short row is centred: four cells of 72 with 13 between them and 11 at the ends.
  EXPECT_EQ(open.searchGrid()->frame().size.width, 4 * 72 + 3 * 13 + 22);
  EXPECT_EQ(open.searchGrid()->frame().origin.x, (768 - 349) / 2.0);
}

TEST_F(URLInputAccessoryViewTest, TappingAnEngineMakesItTheDefaultAndClosesTheRowALittleLater) {
  int defaults = 0;
  Notification::addObserver(
      &defaults, [&defaults](const sdk::Notification&) { defaults++; }, ZARVO_kNotificationDefaultSearchEngineChanged);
  URLInputAccessoryView& open = Opened();
  Tap(EngineIcon(open, 0));
  Notification::removeObserver(&defaults);
  EXPECT_EQ(defaults, 1);
  EXPECT_EQ(SearchEngineProvider::instance()->defaultEngine()->name(), "One");
  EXPECT_EQ(open.searchButton()->imageForState(sdk::ControlStateNormal),
            SearchEngineProvider::instance()->defaultEngine()->listImage());
  // The mark moved; the read-only flags stay as they were made.
  EXPECT_THAT(IconNames(open), ElementsAre("One*", "Two ro", "Three ro", "Four"));
  EXPECT_EQ(EngineIcon(open, 2).selectedImageView(), nullptr);
  sdk_test::advance(0.05);
  EXPECT_EQ(Shown(), &open) << "still open before 0.1 s";
  sdk_test::advance(0.1);
  sdk_test::finishAllAnimations();
  ASSERT_NE(Shown(), nullptr);
  EXPECT_FALSE(Shown()->isGridShown());
  EXPECT_EQ(Shown()->frame().size.height, 45);
}

TEST_F(URLInputAccessoryViewTest, OnlyEnginesThatAreNeitherDefaultNorReadOnlySwipeAway) {
  URLInputAccessoryView& open = Opened();
  IconGrid& grid = *open.searchGrid();
  EXPECT_EQ(grid.mode(), 1);
  EXPECT_TRUE(grid.swipeToRemove());
  // A finger swiping an engine upwards by most of its height; the scroller settles.
  auto swipe = [&grid](size_t index) {
    const sdk::CGRect icon = grid.icons()[index]->convertRectToView(grid.icons()[index]->bounds(), nullptr);
    const sdk::CGPoint start = sdk::CGPointMake(sdk::CGRectGetMidX(icon), sdk::CGRectGetMidY(icon));
    sdk_test::drag({start, sdk::CGPointMake(start.x, start.y - 20), sdk::CGPointMake(start.x, start.y - 45)}, 0.2);
    sdk_test::advance(2);
  };
  // Two is read-only, Three the default.
  for (size_t index : {1u, 2u}) {
    SCOPED_TRACE(index);
    swipe(index);
    EXPECT_EQ(grid.icons()[index]->alpha(), 1.0);
  }
  EXPECT_THAT(gEchoes, IsEmpty());
  EXPECT_EQ(grid.icons().size(), 4u);

  swipe(3);
  EXPECT_THAT(gEchoes, ElementsAre("98: 4")) << "the program is asked to remove it";
  ASSERT_EQ(grid.icons().size(), 3u);
  const sdk::CGRect before = grid.frame();
  // The program's report re-centres the shorter row in 0.2 s: one cell (55 + 13) less.
  Run(search_test::kRemoved, {4, 0, 0});
  sdk_test::advance(0.1);
  EXPECT_EQ(grid.frame(), sdk::CGRectMake(before.origin.x + 68.0 / 2, 0, grid.widthForColumns(3), 92));
  EXPECT_EQ(grid.frame().size.width, 3 * 68 + 22 - 13);
  const double midway = grid.layer()->presentationLayer()->position().x;
  EXPECT_GT(midway, sdk::CGRectGetMidX(before) - 1);
  sdk_test::advance(0.15);
  EXPECT_EQ(grid.layer()->presentationLayer()->position().x, sdk::CGRectGetMidX(grid.frame()));
}

TEST_F(URLInputAccessoryViewTest, TheRowRefusesDragsAndAMoveGoesAfterItsNewLeftNeighbour) {
  URLInputAccessoryView& open = Opened();
  IconGrid& grid = *open.searchGrid();
  // A long press and a move carry nothing.
  const sdk::CGPoint one = grid.icons()[0]->superview()->convertPointToView(grid.icons()[0]->center(), nullptr);
  sdk_test::touchDown(0, one);
  sdk_test::advance(IconGrid::kLongPressDuration + 0.1);
  for (int step = 1; step <= 10; step++) sdk_test::touchMove(0, sdk::CGPointMake(one.x + 15 * step, one.y));
  sdk_test::advance(0.5);
  sdk_test::touchUp(0, sdk::CGPointMake(one.x + 150, one.y));
  sdk_test::advance(0.5);
  EXPECT_EQ(grid.dragIcon(), nullptr);
  EXPECT_THAT(IconNames(open), ElementsAre("One", "Two ro", "Three* ro", "Four"));
  EXPECT_THAT(gEchoes, IsEmpty());
  // Moves as the grid reports them, after the icon took its place: the engine goes after
  // the engine of the icon now left of it (here Two, at 1), or first at 0.
  open.didMoveIcon(grid.icons()[0].get(), 3, 2);
  open.didMoveIcon(grid.icons()[3].get(), 3, 0);
  EXPECT_THAT(gEchoes, ElementsAre("99: 1 2", "99: 4 -1"));
}

TEST_F(URLInputAccessoryViewTest, AnEngineTakesNoDrop) {
  URLInputAccessoryView& open = Opened();
  EXPECT_FALSE(EngineIcon(open, 0).canDropInto(&EngineIcon(open, 1)));
}

TEST_F(URLInputAccessoryViewTest, ACloseDuringARotationWaitsForTheNextOne) {
  URLInputAccessoryView& open = Opened();
  Notification::postNotification(ZARVO_kNotificationWillRotate, sdk::Value());
  open.closeGrid();
  sdk_test::finishAllAnimations();
  EXPECT_EQ(Shown(), &open);
  EXPECT_TRUE(open.isGridShown());
  EXPECT_FALSE(open.showSearchEngines()) << "the wish is cleared all the same";
  open.openGrid();
  EXPECT_TRUE(open.isGridShown());
  Notification::postNotification(ZARVO_kNotificationDidRotate, sdk::Value());
  open.closeGrid();
  sdk_test::finishAllAnimations();
  ASSERT_NE(Shown(), nullptr);
  EXPECT_FALSE(Shown()->isGridShown());
}

TEST_F(URLInputAccessoryViewTest, TheDismissKeyClearsTheWishAndAsksToEndEditing) {
  URLInputAccessoryView& open = Opened();
  Tap(*open.dismissButton());
  EXPECT_FALSE(open.showSearchEngines());
  EXPECT_EQ(endRequests_, 1);
  // The next accessory the field asks for has no row.
  EXPECT_FALSE(URLInputAccessoryView::instance()->searchEnginesVisible());
}

TEST_F(URLInputAccessoryViewTest, TheSlashKeyTypesASlashWithTheKeyboardsClick) {
  field_->setText("example.com");
  const uint64_t clicks = sdk::Keyboard::shared().inputClicksPlayed();
  Tap(*Shown()->slashButton());
  EXPECT_EQ(field_->text(), "example.com/");
  EXPECT_EQ(sdk::Keyboard::shared().inputClicksPlayed(), clicks + 1);
}

TEST_F(URLInputAccessoryViewTest, TheQRKeyAsksTheRootForTheReader) {
  Tap(*Shown()->qrButton());
  EXPECT_EQ(root_->qrReaders, 1);
}

TEST_F(URLInputAccessoryViewTest, TheTouchedSliderWidensOverTheHiddenKeys) {
  field_->setText("example.com");
  field_->sendActionsForControlEvents(sdk::ControlEventEditingChanged);
  URLInputAccessoryView& accessory = *Shown();
  CursorControl& slider = *accessory.cursorControl();
  EXPECT_EQ(slider.textField(), field_);
  EXPECT_EQ(slider.frame().size.width, 60);
  EXPECT_EQ(sdk::CGRectGetMidX(slider.frame()), 160);
  const sdk::CGPoint centre = slider.convertPointToView(zarvo_test_centre(slider), nullptr);
  sdk_test::touchDown(0, centre);
  sdk_test::advance(CursorControl::kActivationDelay + 0.05);
  sdk_test::advance(0.25);
  EXPECT_TRUE(accessory.buttonsHidden());
  EXPECT_TRUE(accessory.dismissButtonHidden());
  EXPECT_EQ(slider.frame().size.width, 320 - 10);
  EXPECT_EQ(slider.frame().origin.x, 5);
  sdk_test::touchUp(0, centre);
  sdk_test::advance(0.25);
  EXPECT_FALSE(accessory.buttonsHidden());
  EXPECT_FALSE(accessory.dismissButtonHidden());
  EXPECT_EQ(slider.frame().size.width, 60);
}

TEST_F(URLInputAccessoryViewTest, AMinimizedKeyboardHidesKeysAndSliderAtOnce) {
  URLInputAccessoryView& accessory = *Shown();
  field_->setKeyboardMinimized(true);
  for (const auto& key : accessory.buttons()) EXPECT_TRUE(key->isHidden());
  EXPECT_TRUE(accessory.cursorControl()->isHidden());
  field_->setKeyboardMinimized(false);
  for (const auto& key : accessory.buttons()) EXPECT_FALSE(key->isHidden());
  EXPECT_FALSE(accessory.cursorControl()->isHidden());
}

}  // namespace
