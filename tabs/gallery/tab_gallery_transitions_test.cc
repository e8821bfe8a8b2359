// The gallery's open and closed states and its transitions, on virtual time.
#include <string>
#include <vector>

#include "runtime/device/nvx_localization.h"
#include "sdk/uikit/testing/pixels.h"
#include "sdk/uikit/testing/time.h"
#include "sdk/uikit/testing/touches.h"
#include "tabs/gallery/gallery_toggle_button.h"
#include "tabs/gallery/testing/tab_gallery_test_fixture.h"
#include "tabs/tabs.h"

namespace {

// Drives the gallery between open and closed on virtual time and looks at it shortly before and
// after the moments its transitions promise. closedOn() and openedOn() bring it to a settled start
// and then clear the root view's recorded calls, so a test sees just the calls it caused.
// settled() tells whether the completion has run, shownOffset() what is on screen in the meantime,
// and expectClosedOn() holds the state that the closing roads share.
class TabGalleryTransitionTest : public TabGalleryTest {
 protected:
  // n cards, the gallery closed onto card `front` at full size, animations on.
  void closedOn(int n, size_t front) {
    // The cards are added in the background and brought forward with animations off, so the
    // starting state is reached without moving the clock. Animations go back on for the part under
    // test.
    addCardsInBackground(n);
    gallery->setAnimationsEnabled(false);
    gallery->setForegroundTab(card(front));
    gallery->setAnimationsEnabled(true);
    hosts.rootView->calls.clear();
  }
  // The gallery opened around card `front` of n, the opening over.
  void openedOn(int n, size_t front) {
    closedOn(n, front);
    gallery->open();
    sdk_test::advance(0.5);
    hosts.rootView->calls.clear();
  }
  // The scroll position on screen, in points.
  double shownOffset() const {
    // During an animation the scroll view's own offset already holds the end value; the
    // presentation layer holds the one being drawn. Without a presentation layer the two are taken
    // as the same.
    const sdk::CALayer* shown = gallery->scrollView()->layer()->presentationLayer();
    return shown ? shown->bounds().origin.x : gallery->scrollView()->contentOffset().x;
  }
  // Whether a transition's completion has run: touches come back to the gallery then.
  bool settled() const { return gallery->isUserInteractionEnabled(); }
  // A point of a card's picture in the window, at fractions of its width and height.
  sdk::CGPoint pointOf(const GalleryTab& tab, double fx, double fy) const {
    // The conversion goes through the card's transform, so the result lies on the tilted picture
    // as it is seen. The card needs a snapshot for this.
    const sdk::CGRect box = tab.snapshot()->bounds();
    return tab.snapshot()->convertPointToView(
        sdk::CGPointMake(box.origin.x + fx * box.size.width, box.origin.y + fy * box.size.height), nullptr);
  }
  size_t statusBarUpdates() const {
    return hosts.rootView->callsStartingWith("setNeedsStatusBarAppearanceUpdate").size();
  }
  void expectClosedOn(size_t front, const std::string& what) {
    EXPECT_FALSE(gallery->isOpen()) << what;
    EXPECT_TRUE(settled()) << what;
    // The foreground tab and the current card are set by different calls, so both are checked.
    EXPECT_EQ(gallery->foregroundTab(), card(front)) << what;
    EXPECT_EQ(gallery->currentTab(), card(front)) << what;
    EXPECT_FALSE(card(front)->isThumbnail()) << what;
    EXPECT_EQ(card(front)->snapshot(), nullptr) << what << ": the live page shows";
    EXPECT_TRUE(gallery->bottomBar()->isHidden()) << what;
    EXPECT_FALSE(gallery->tapRecognizer()->isEnabled()) << what;
    EXPECT_FALSE(hosts.rootView->barsHidden) << what;
  }
};

TEST_F(TabGalleryTransitionTest, OpeningTakesAThirdOfASecond) {
  closedOn(3, 1);
  gallery->open();
  EXPECT_TRUE(gallery->isOpen());
  EXPECT_TRUE(hosts.rootView->barsHidden);
  EXPECT_EQ(gallery->scrollView()->contentOffset().x, 40);
  // The block of a delayed animation runs at once and only its visible effect waits, so the call
  // is recorded before any time has passed.
  EXPECT_GE(statusBarUpdates(), 1u) << "the status bar's own animation";
  // 0.28 seconds is just short of the 0.3 the opening takes; the 0.04 added further down carry it
  // just past the end.
  sdk_test::advance(0.28);
  EXPECT_FALSE(settled());
  EXPECT_TRUE(gallery->isTitleLabelHidden());
  const size_t updates = statusBarUpdates();
  sdk_test::advance(0.04);
  ASSERT_TRUE(settled());
  EXPECT_EQ(gallery->currentTab(), card(1));
  EXPECT_TRUE(card(1)->isThumbnail());
  EXPECT_NE(card(1)->snapshot(), nullptr);
  EXPECT_EQ(gallery->titleLabel()->text(), "1");
  EXPECT_FALSE(gallery->isTitleLabelHidden());
  EXPECT_TRUE(gallery->tapRecognizer()->isEnabled());
  EXPECT_FALSE(gallery->bottomBar()->isHidden());
  EXPECT_EQ(gallery->bottomBar()->alpha(), 1);
  for (size_t i = 0; i < 3; ++i) EXPECT_FALSE(card(i)->isHidden()) << i;
  EXPECT_GT(statusBarUpdates(), updates) << "the completion reads the status bar again";
}

TEST_F(TabGalleryTransitionTest, TappingTheCurrentCardClosesInAThirdOfASecondWithoutScrolling) {
  openedOn(3, 1);
  // Left of the middle: the next card lies over the current one's right half.
  sdk_test::tap(pointOf(*card(1), 0.25, 0.5));
  ASSERT_FALSE(settled()) << "the tap started the closing";
  EXPECT_FALSE(gallery->isOpen());
  // The three steps add up to 0.28 seconds, the last look before the end at 0.3. A scroll step
  // wrongly added for the current card would move the offset in one of them.
  for (double t : {0.1, 0.1, 0.08}) {
    sdk_test::advance(t);
    EXPECT_EQ(shownOffset(), 40);
  }
  EXPECT_FALSE(settled());
  sdk_test::advance(0.04);
  expectClosedOn(1, "closed on the current card");
  EXPECT_TRUE(card(0)->isHidden());
  EXPECT_TRUE(card(2)->isHidden());
  EXPECT_EQ(hosts.rootView->callsStartingWith("closeMainMenu").size(), 1u);
  EXPECT_EQ(host(1).callsStartingWith("setScrollsToTop").back(), "setScrollsToTop 1");
}

TEST_F(TabGalleryTransitionTest, AnotherCardTakesFourTenthsAndScrollsFromFortyPercentOn) {
  openedOn(3, 1);
  gallery->switchToTab(card(2));
  // The scroll step ran when the keyframes were set up, so the offset is 80 at once, while the
  // screen still shows 40 until the step's time comes.
  EXPECT_EQ(gallery->scrollView()->contentOffset().x, 80);
  EXPECT_EQ(gallery->foregroundTab(), card(2));
  sdk_test::advance(0.15);  // 37.5 %
  EXPECT_EQ(shownOffset(), 40);
  sdk_test::advance(0.1);  // 62.5 %
  EXPECT_GT(shownOffset(), 40);
  EXPECT_LT(shownOffset(), 80);
  sdk_test::advance(0.12);  // 92.5 %: the scroll is over
  EXPECT_EQ(shownOffset(), 80);
  EXPECT_FALSE(settled());
  sdk_test::advance(0.04);
  expectClosedOn(2, "closed on another card");
}

TEST_F(TabGalleryTransitionTest, ACardBroughtToTheFrontOfTheClosedGalleryFollowsItsTable) {
  closedOn(3, 0);
  tabs_testing::TabNotificationRecorder recorder;
  for (size_t i = 0; i < 3; ++i) recorder.name(card(i), std::to_string(i));
  gallery->switchToTab(card(2));
  // Posted as the transition starts, before any time has passed.
  EXPECT_EQ(recorder.take(), std::vector<std::string>{"will new=2 old=0"});
  EXPECT_EQ(hosts.rootView->activeBrowser, card(2)->browser());
  // Reads the darkness as drawn at this moment, and the view's own alpha if nothing has been drawn
  // yet. The card must have its temporary picture.
  const auto dimOf = [](const GalleryTab& tab) {
    const sdk::View& dim = *tab.temporarySnapshotForAnimation()->dimView();
    return dim.layer()->presentationLayer() ? dim.layer()->presentationLayer()->opacity() : dim.alpha();
  };
  ASSERT_NE(card(0)->temporarySnapshotForAnimation(), nullptr);
  sdk_test::advance(0.2);  // the shadow falls on the card left over the first third
  EXPECT_GT(dimOf(*card(0)), 0);
  EXPECT_LT(dimOf(*card(0)), 1);
  // 0.3 of 0.8 seconds is 37.5 percent, past the 33 percent where the darkening ends.
  sdk_test::advance(0.1);
  EXPECT_EQ(dimOf(*card(0)), 1);
  sdk_test::advance(0.4);  // 87.5 %: the scroll to the card waits for the last tenth
  EXPECT_EQ(shownOffset(), 0);
  EXPECT_FALSE(card(0)->isHidden()) << "the card left is hidden once the cards settle";
  sdk_test::advance(0.12);
  EXPECT_EQ(shownOffset(), 80);
  EXPECT_TRUE(card(0)->isHidden());
  EXPECT_NE(card(0)->snapshot(), nullptr);
  expectClosedOn(2, "brought to the front");
  // The completion sets the foreground tab, which announces the change a second time and then
  // reports it as done.
  EXPECT_EQ(recorder.take(), (std::vector<std::string>{"will new=2 old=0", "did 2"}));
}

// Without animations the completion has run when the call returns, so the end states are checked
// with no time advanced in between.
TEST_F(TabGalleryTransitionTest, WithAnimationsOffEveryRoadEndsAtOnce) {
  closedOn(3, 0);
  gallery->setAnimationsEnabled(false);
  gallery->open();
  EXPECT_TRUE(gallery->isOpen());
  EXPECT_TRUE(settled());
  EXPECT_TRUE(card(0)->isThumbnail());
  EXPECT_NE(card(0)->snapshot(), nullptr);
  EXPECT_EQ(gallery->bottomBar()->alpha(), 1) << "the bar shows without the fade too";
  EXPECT_FALSE(gallery->isTitleLabelHidden());

  gallery->switchToTab(card(0));
  expectClosedOn(0, "onto the current card");
  gallery->open();
  gallery->switchToTab(card(1));
  expectClosedOn(1, "onto another card");
  EXPECT_EQ(gallery->bottomBar()->alpha(), 0);

  gallery->openInForegroundTab(card(2), false);
  expectClosedOn(2, "a new card in front");
  // The new card started 1000 points lower; the closing step must have replaced that transform.
  EXPECT_TRUE(sdk::CATransform3DIsIdentity(card(2)->layer()->transform()));
  EXPECT_TRUE(card(1)->isHidden());
}

TEST_F(TabGalleryTransitionTest, TheGalleryStaysOpenWhileACardIsClosing) {
  // A card noted as closing blocks cancelGallery, and the empty call list shows that not even the
  // root view was touched. Once the note is taken back, the same call closes the gallery.
  openedOn(3, 1);
  gallery->beginClosingTab(card(0).get());
  gallery->cancelGallery();
  EXPECT_TRUE(gallery->isOpen());
  EXPECT_TRUE(settled());
  EXPECT_TRUE(hosts.rootView->calls.empty());
  // The current card already in front while open changes nothing either.
  gallery->setForegroundTab(card(1));
  EXPECT_TRUE(gallery->isOpen());
  EXPECT_TRUE(hosts.rootView->calls.empty());

  gallery->cancelClosingTab(card(0).get());
  gallery->cancelGallery();
  sdk_test::advance(0.5);
  expectClosedOn(1, "cancelled");
}

TEST_F(TabGalleryTransitionTest, ClosingThePageInFrontOfTheClosedGalleryBringsTheNextCardToTheFront) {
  for (bool animated : {false, true}) {
    SCOPED_TRACE(animated);
    gallery->closeMultipleTabs(gallery->tabs());
    closedOn(3, 2);
    gallery->setAnimationsEnabled(animated);
    // Kept in a variable, because card(2) no longer exists once the tab is closed.
    const std::shared_ptr<GalleryTab> closed = card(2);
    gallery->closeTab(closed);
    // Long enough for the 0.8 seconds of bringing the next card to the front.
    sdk_test::advance(1.5);
    ASSERT_EQ(gallery->tabs().size(), 2u);
    expectClosedOn(1, "the nearest card before the closed one");
    EXPECT_FALSE(card(1)->isHidden());
  }
}

TEST_F(TabGalleryTransitionTest, OpeningOverAStartPageMakesThatTabInactive) {
  for (bool startPage : {false, true}) {
    gallery->closeMultipleTabs(gallery->tabs());
    closedOn(2, 1);
    host(1).startPage = startPage;
    ASSERT_TRUE(card(1)->isActive());
    gallery->open();
    // Checked before time moves on, as open() makes the tab inactive straight away and not in its
    // completion.
    EXPECT_EQ(card(1)->isActive(), !startPage) << startPage;
    // Lets the opening end before the next round closes its cards.
    sdk_test::advance(0.5);
  }
}

TEST_F(TabGalleryTransitionTest, ATapWhereTwoCardsOverlapPicksTheLaterOne) {
  openedOn(3, 1);
  // Near the left edge of the next card's tilted picture, where it covers the current one.
  const sdk::CGPoint point = pointOf(*card(2), 0.05, 0.5);
  // The point is turned into the picture's own coordinates first, so the test follows the tilted
  // shape and not the box around it.
  auto covers = [point](const GalleryTab& tab) {
    sdk::View& picture = *tab.snapshot();
    return picture.pointInside(picture.convertPointFromView(point, nullptr), nullptr);
  };
  // These three make sure the point really lies where two pictures overlap. Otherwise the tap
  // could pick card 2 without any choice having been made.
  ASSERT_TRUE(covers(*card(1)));
  ASSERT_TRUE(covers(*card(2)));
  ASSERT_FALSE(covers(*card(0)));
  sdk_test::tap(point);
  sdk_test::advance(0.5);
  expectClosedOn(2, "the later card");
}

TEST_F(TabGalleryTransitionTest, ATapOutsideEveryPictureDoesNothing) {
  openedOn(3, 1);
  sdk_test::tap(sdk::CGPointMake(5, 5));
  sdk_test::advance(0.5);
  EXPECT_TRUE(gallery->isOpen());
  EXPECT_TRUE(hosts.rootView->calls.empty());
  EXPECT_EQ(gallery->foregroundTab(), card(1));
}

// The look of an open gallery of three cards: the current card in the middle, the one
// before it under it on the left, the one after it over it on the right, each a picture of
// its own colour, darker with its distance.
TEST_F(TabGalleryTransitionTest, AnOpenGalleryOfThreeCards) {
  addCardsInBackground(3);
  const uint32_t colours[] = {0xD9534F, 0x5CB85C, 0x428BCA};
  for (size_t i = 0; i < 3; ++i) {
    // Splits a colour into its three bytes: 0xD9534F gives 217, 83 and 79, or about 0.85, 0.33 and
    // 0.31 of full strength.
    host(i).captureColor = sdk::Color::colorWithRedGreenBlueAlpha(
        ((colours[i] >> 16) & 0xFF) / 255.0, ((colours[i] >> 8) & 0xFF) / 255.0, (colours[i] & 0xFF) / 255.0, 1);
    // Taken after the host's colour is set, so that the snapshot shows it.
    card(i)->replaceWithSnapshot();
  }
  gallery->setForegroundTab(card(1));
  gallery->open();
  ASSERT_TRUE(gallery->isOpen());
  auto picture = sdk_test::renderImage(gallery.get(), 1);
  ASSERT_TRUE(picture);
  EXPECT_MATCHES_GOLDEN(picture.get(), "tab_gallery_open_three_cards", 8);
}

TEST_F(TabGalleryTransitionTest, TabsShowsItsToggleWithTheGalleryControls) {
  auto tabs = std::make_shared<Tabs>([](bool incognito) { return TabGallery::initWithIncognito(incognito); },
                                     &GalleryToggleButton::create);
  EXPECT_STREQ(tabs->toggleButton()->className(), "GalleryToggleButton");
  auto normal = std::dynamic_pointer_cast<TabGallery>(tabs->normalTabs());
  ASSERT_NE(normal, nullptr);
  normal->addNewTabWithBrowserInBackgroundAtIndex(std::make_shared<tabs_testing::RecordingContentHost>(false, false),
                                                  false, 0);
  ASSERT_FALSE(normal->isOpen());
  // The private tab is added in the second round, so the first one sees an open gallery without
  // private tabs, where the toggle must stay hidden.
  for (bool privateTabs : {false, true}) {
    if (privateTabs)
      tabs->privateTabs()->addNewTabWithBrowserInBackgroundAtIndex(
          std::make_shared<tabs_testing::RecordingContentHost>(true, false), true, 0);
    normal->open();
    EXPECT_EQ(tabs->toggleButtonHidden(), !privateTabs) << "shown over the open gallery with private tabs only";
    // No card is being closed, so this closes the gallery, and the toggle is hidden again in both
    // rounds.
    normal->cancelGallery();
    EXPECT_TRUE(tabs->toggleButtonHidden());
  }
}

TEST(GalleryToggleButtonTest, IsTwentyPointsWiderThanItsTitleWithABorderInItsColour) {
  GalleryToggleButton button;
  sdk::Button plain;
  // The plain button gets the same font and title, so that the two sizes can differ only by what
  // the toggle adds: 20 points of width and no height.
  plain.titleLabel()->setFont(button.titleLabel()->font());
  plain.setTitleForState(button.titleForState(sdk::ControlStateNormal), sdk::ControlStateNormal);
  EXPECT_EQ(button.titleForState(sdk::ControlStateNormal),
            NvxLocalization_getString("IDS_PRIVATE_TABS_SWITCHER_TITLE", -1));
  const sdk::CGSize fits = button.sizeThatFits(sdk::CGSizeZero);
  EXPECT_EQ(fits.width, plain.sizeThatFits(sdk::CGSizeZero).width + 20);
  EXPECT_EQ(fits.height, plain.sizeThatFits(sdk::CGSizeZero).height);
  for (bool selected : {false, true}) {
    button.setSelected(selected);
    const std::shared_ptr<sdk::Color> colour =
        button.titleColorForState(sdk::ControlStateNormal | (selected ? sdk::ControlStateSelected : 0u));
    EXPECT_EQ(button.layer()->borderWidth(), 1);
    EXPECT_TRUE(button.layer()->masksToBounds());
    EXPECT_TRUE(button.layer()->borderColor()->isEqual(*colour)) << selected;
    EXPECT_TRUE(button.titleColorForState(sdk::ControlStateHighlighted)->isEqual(*colour)) << selected;
  }
  // If the two colours were equal, the checks in the loop could not tell whether the border
  // follows the selection.
  EXPECT_FALSE(button.titleColorForState(sdk::ControlStateNormal)
                   ->isEqual(*button.titleColorForState(sdk::ControlStateSelected)));
}

}  // namespace
