// The roads by which cards enter the gallery and the closing of cards: batches of
// overlapping swipes, the card that becomes current, the emptied gallery, closing every
// card, and what a closed card leaves behind.
#include <algorithm>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "sdk/foundation/app_home.h"
#include "sdk/uikit/testing/scene.h"
#include "sdk/uikit/testing/time.h"
#include "tabs/gallery/tab_gallery.h"
#include "tabs/testing/recording_hosts.h"

namespace {

using Lines = std::vector<std::string>;
using tabs_testing::HostOf;

// Each test starts with an empty normal gallery and an empty private one in the same scene, with
// host calls and tab notifications recorded as text. Animations are stepped by hand with
// sdk_test::advance, so a test can look at a transition halfway through.
class TabGalleryAddCloseTest : public ::testing::Test {
 protected:
  // The order matters: the temporary app home comes before anything that may keep files, and
  // makeGallery reads both the scene's window and the root bounds of the recording hosts.
  void SetUp() override {
    sdk::AppHome::setupTemporary();
    scene = std::make_unique<sdk_test::TestScene>();
    hosts = tabs_testing::InstallRecordingHosts();
    normal = makeGallery(false);
    incognito = makeGallery(true);
    // The link goes both ways because a count notification covers both galleries, whichever of
    // them changed.
    normal->setOther(incognito);
    incognito->setOther(normal);
  }
  // Animations finish first because the gallery's step closures hold the gallery and its cards;
  // ending them lets the resets below really release the objects. The scene, whose window holds
  // the gallery views, goes last.
  void TearDown() override {
    sdk_test::finishAllAnimations();
    normal.reset();
    incognito.reset();
    scene.reset();
  }

  std::shared_ptr<TabGallery> makeGallery(bool isPrivate) {
    auto gallery = TabGallery::initWithIncognito(isPrivate);
    gallery->setFrame(hosts.rootView->rootBounds);
    scene->window()->addSubview(gallery);
    return gallery;
  }

  // Web cards named "0", "1"... in the background, each with its picture, the first the
  // foreground tab, the gallery open on `current` and laid out.
  void addCards(TabGallery& gallery, size_t n, size_t current = 0) {
    // Animations are turned off here and stay off on return, so a test that wants them must turn
    // them on after addCards, not before.
    gallery.setAnimationsEnabled(false);
    for (size_t i = 0; i < n; ++i) {
      auto host = std::make_shared<tabs_testing::RecordingContentHost>(gallery.isIncognito(), false);
      host->loadURL(sdk::URL::URLWithString("http://example.com/" + std::to_string(i)), 10);
      host->pageTitle = std::to_string(i);
      // Adding at index i keeps position and title equal, so until something closes or moves,
      // card(gallery, 3) is the card titled "3".
      std::shared_ptr<Tab> tab = gallery.addNewTabWithBrowserInBackgroundAtIndex(host, true, i);
      recorder.name(tab, std::to_string(i));
    }
    for (size_t i = 0; i < n; ++i) card(gallery, i)->replaceWithSnapshot();
    // The foreground tab is chosen while the gallery still counts as closed; the gallery is then
    // opened and its current card set separately. So addCards(g, 5, 1) leaves card 0 in the
    // foreground and card 1 current.
    if (n > 0) gallery.setForegroundTab(card(gallery, 0));
    gallery.setGalleryControlsVisible(true);
    gallery.setCurrentTab(card(gallery, current));
    gallery.setNeedsLayout();
    gallery.layoutIfNeeded();
    sdk_test::finishAllAnimations();
    // Drops the lines the setup itself produced, so a test's next take() holds just what its own
    // steps caused.
    recorder.take();
  }
  // Looks the card up by its position at the time of the call: after a removal the same index may
  // name another card. An index past the end throws from at().
  static std::shared_ptr<GalleryTab> card(const TabGallery& gallery, size_t i) {
    return std::dynamic_pointer_cast<GalleryTab>(gallery.tabs().at(i));
  }
  static Lines titles(const TabGallery& gallery) {
    Lines out;
    for (const auto& tab : gallery.tabs()) out.push_back(tab->browser()->title());
    return out;
  }
  // The card dragged up past the close threshold: its swipe has begun.
  static void swipeUp(GalleryTab& card) {
    // With a height of 0 the offset below would be 0 and no swipe would begin. A failed ASSERT
    // returns from swipeUp, not from the test that called it.
    const double h = card.scrollView()->bounds().size.height;
    ASSERT_GT(h, 0);
    card.scrollView()->setContentOffset(sdk::CGPointMake(0, 0.6 * h));
    ASSERT_TRUE(card.isClosing());
  }

  std::unique_ptr<sdk_test::TestScene> scene;
  tabs_testing::RecordingHosts hosts;
  // Cards appear under the name given to them, as in "closed 3", and take() hands over the lines
  // so far and empties the list.
  tabs_testing::TabNotificationRecorder recorder;
  std::shared_ptr<TabGallery> normal;
  std::shared_ptr<TabGallery> incognito;
};

// --- Closing ---

TEST_F(TabGalleryAddCloseTest, OverlappingSwipesCloseInOneBatchWithOneCount) {
  addCards(*normal, 5, 1);
  normal->setAnimationsEnabled(true);
  std::shared_ptr<GalleryTab> a = card(*normal, 3), b = card(*normal, 4);
  swipeUp(*a);
  swipeUp(*b);
  a->tryEndClosing();  // a comes to rest while b still moves
  // Half a second outlasts the 0.2 s fade, so a card that did not wait for the rest of its batch
  // would be gone by now.
  sdk_test::advance(0.5);
  EXPECT_EQ(normal->tabs().size(), 5u);
  EXPECT_TRUE(recorder.take().empty());
  b->tryEndClosing();
  sdk_test::advance(1.0 / 60);  // both are out of sight: no fade
  EXPECT_EQ(titles(*normal), (Lines{"0", "1", "2"}));
  // Two cards leave but one count follows, sent after both: 5 - 2 = 3, with the private gallery
  // adding 0.
  EXPECT_EQ(recorder.take(), (Lines{"closed 3", "closed 4", "count 3"}));
  EXPECT_EQ(a->superview(), nullptr) << "the card left the gallery's view tree";
  EXPECT_EQ(normal->currentTab(), card(*normal, 1));
}

TEST_F(TabGalleryAddCloseTest, AnAbandonedSwipeLeavesTheBatch) {
  addCards(*normal, 3);
  std::shared_ptr<GalleryTab> a = card(*normal, 1);
  swipeUp(*a);
  EXPECT_EQ(normal->tabsToClose().size(), 1u);
  a->scrollView()->setContentOffset(sdk::CGPointZero);
  EXPECT_TRUE(normal->tabsToClose().empty());
  // Card 2 never began to close, so ending its swipe must remove neither it nor card 1, which has
  // left the batch.
  card(*normal, 2)->tryEndClosing();
  EXPECT_EQ(normal->tabs().size(), 3u);
}

TEST_F(TabGalleryAddCloseTest, TheNearestSurvivorAtOrBeforeTheClosedCurrentCardBecomesCurrent) {
  // Indices refer to the five cards before closing; the expected value is a title, which still
  // identifies the card after the positions shift.
  struct Case {
    std::vector<size_t> closed;
    size_t current;
    const char* expected;
  };
  // For {2, 3} with current 3, both 3 and 2 are gone, so the search downwards stops at 1. For {0,
  // 1} with current 0 nothing survives at or before 0, so the nearest card after it, 2, is taken.
  // For {4} the current card 2 survives and stays.
  const Case cases[] = {
      {{3}, 3, "2"}, {{0}, 0, "1"}, {{2, 3}, 3, "1"}, {{0, 1}, 0, "2"}, {{4}, 2, "2"}, {{1, 2, 3}, 2, "0"},
  };
  for (const Case& c : cases) {
    // This overload, given a list, leaves the gallery empty without a replacement tab, so each
    // round starts from no cards.
    normal->closeMultipleTabs(normal->tabs());
    addCards(*normal, 5, c.current);
    // The batch is filled directly, without swipes, and closeMultipleTabs() then carries it out;
    // with animations off it has left by the next line.
    for (size_t i : c.closed) normal->beginClosingTab(card(*normal, i).get());
    normal->closeMultipleTabs();
    ASSERT_TRUE(normal->currentTab()) << c.expected;
    EXPECT_EQ(normal->currentTab()->browser()->title(), c.expected) << "current " << c.current;
    // The offset follows the card's position after the removal, not its old one: in the {0, 1}
    // case card "2" now sits at index 0, so the offset is 0, not 80.
    EXPECT_EQ(normal->scrollView()->contentOffset().x, 40 * double(*normal->indexOfTab(normal->currentTab().get())));
    EXPECT_FALSE(normal->currentTab()->isHidden());
  }
}

TEST_F(TabGalleryAddCloseTest, AVisibleCardFadesForAFifthOfASecondAnInvisibleOneLeavesAtOnce) {
  addCards(*normal, 3);
  normal->setAnimationsEnabled(true);
  normal->closeTab(card(*normal, 2));
  // 0.1 s falls inside the 0.2 s fade; the next advance brings the total to 0.3 s, past its end.
  sdk_test::advance(0.1);
  EXPECT_EQ(normal->tabs().size(), 3u) << "still fading";
  sdk_test::advance(0.2);
  EXPECT_EQ(normal->tabs().size(), 2u);

  // Alpha 0 puts the card out of sight, so one frame is enough for it to leave although animations
  // are still on.
  card(*normal, 1)->setAlpha(0);
  normal->closeTab(card(*normal, 1));
  sdk_test::advance(1.0 / 60);
  EXPECT_EQ(normal->tabs().size(), 1u);
}

TEST_F(TabGalleryAddCloseTest, TheLastNormalCardLeavesOneNewTabTheLastPrivateNone) {
  addCards(*normal, 1);
  addCards(*incognito, 1);
  normal->closeTab(card(*normal, 0));
  ASSERT_EQ(normal->tabs().size(), 1u);
  // A size of 1 alone would also fit a gallery that never closed its card; the first call on the
  // host shows that this is a new tab.
  EXPECT_EQ(HostOf(*normal->tabs()[0]).calls.front(), "openStartPage 1") << "a new Speed Dial tab";
  EXPECT_EQ(normal->foregroundTab(), normal->tabs()[0]);
  incognito->closeTab(card(*incognito, 0));
  EXPECT_TRUE(incognito->tabs().empty());
  EXPECT_EQ(incognito->foregroundTab(), nullptr);
}

TEST_F(TabGalleryAddCloseTest, ClosingAllFliesTheCardsOffThenLeavesOneNewNormalTabAndNoPrivateOne) {
  for (bool animated : {false, true}) {
    normal->closeMultipleTabs(normal->tabs());
    incognito->closeMultipleTabs(incognito->tabs());
    addCards(*normal, 4, 2);
    addCards(*incognito, 3);
    normal->setAnimationsEnabled(animated);
    incognito->setAnimationsEnabled(animated);
    // Held here because the card's layer is examined in mid-flight, and taken before closing,
    // while index 0 still names it.
    std::shared_ptr<GalleryTab> first = card(*normal, 0);
    normal->closeAllTabs();
    incognito->closeAllTabs();
    if (animated) {
      // Halfway through the 0.5 s flight the cards must still be in the list; the later 0.35 s
      // brings the total to 0.6 s, past the end.
      sdk_test::advance(0.25);
      EXPECT_EQ(normal->tabs().size(), 4u) << "flying";
      ASSERT_TRUE(first->layer()->presentationLayer());
      const float opacity = first->layer()->presentationLayer()->opacity();
      EXPECT_GT(opacity, 0) << "on its way out";
      EXPECT_LT(opacity, 1);
      EXPECT_NE(first->layer()->presentationLayer()->transform(), first->layer()->transform()) << "moving";
      sdk_test::advance(0.35);
    }
    ASSERT_EQ(normal->tabs().size(), 1u) << animated;
    EXPECT_EQ(HostOf(*normal->tabs()[0]).calls.front(), "openStartPage 1");
    EXPECT_TRUE(incognito->tabs().empty()) << animated;
    EXPECT_EQ(incognito->foregroundTab(), nullptr) << "no closed tab stays in front";
    const Lines lines = recorder.take();
    // One recorder hears both galleries and each has a card named "0", hence 2. The lines of the
    // clean-up at the top of the loop were already dropped by addCards.
    EXPECT_EQ(std::count(lines.begin(), lines.end(), "closed 0"), 2) << "each gallery's first card";
  }
}

TEST_F(TabGalleryAddCloseTest, AClosedCardLeavesBothQueuesAndItsFileIsNeverWritten) {
  // With card 0 current, card 14 is 14 cards away, beyond the limit of 10 that makes a card far
  // enough to have its picture saved.
  addCards(*normal, 15);
  std::shared_ptr<GalleryTab> far = card(*normal, 14);
  far->replaceWithSnapshot();  // a new picture, not on disk
  // With the old file gone, a file found at the end could only have been written after this point.
  // The call does not throw if there is no file.
  std::filesystem::remove(far->tempImageFileName());
  normal->setTransformToTabByIndex(14, TabGallery::kOpenSpread, *far, 0, true);
  ASSERT_EQ(normal->tabImageSaveToDiskQueue().size(), 1u);
  normal->closeTab(far);
  EXPECT_TRUE(normal->tabImageSaveToDiskQueue().empty());
  EXPECT_TRUE(normal->tabImageReloadQueue().empty());
  // The queue works on a 0-second timer, so this leaves ample time for a pass that still held the
  // card to write its picture.
  sdk_test::advance(0.5);
  EXPECT_FALSE(std::filesystem::exists(far->tempImageFileName()));
  EXPECT_FALSE(far->snapshot()->isBackedByFile());
}

TEST_F(TabGalleryAddCloseTest, DoneDoesNothingWhileACardIsBeingClosed) {
  addCards(*normal, 3, 1);
  // Card 2 is in the batch though nothing has moved on screen, and that alone is enough for
  // cancelGallery to leave the gallery open. Once the card is taken out, the same call closes the
  // gallery onto card 1.
  normal->beginClosingTab(card(*normal, 2).get());
  normal->cancelGallery();
  EXPECT_TRUE(normal->isOpen());
  normal->cancelClosingTab(card(*normal, 2).get());
  normal->cancelGallery();
  EXPECT_EQ(normal->foregroundTab(), card(*normal, 1));
}

// --- Adding ---

TEST_F(TabGalleryAddCloseTest, AnEmptyGalleryTakesItsFirstCardAtZeroAndEveryAddPostsBothContainersCount) {
  addCards(*normal, 2);
  normal->setGalleryControlsVisible(false);
  std::shared_ptr<Tab> tab = incognito->addNewTab();
  ASSERT_TRUE(tab);
  EXPECT_EQ(incognito->indexOfTab(tab.get()), 0u);
  const Lines lines = recorder.take();
  // The two normal cards plus the first private one make 3; a count of the private gallery alone
  // would be 1.
  EXPECT_NE(std::find(lines.begin(), lines.end(), "count 3"), lines.end()) << "both galleries together";
}

// A new tab asks the root view to close the main menu (which it closes when open), first;
// a card that arrives otherwise does not.
TEST_F(TabGalleryAddCloseTest, ANewTabClosesTheMainMenuThroughTheRootView) {
  addCards(*normal, 1);
  // Clears the calls left by the setup, so that the checks below see just the add under test.
  hosts.rootView->calls.clear();
  normal->addNewTabWithBrowser(std::make_shared<tabs_testing::RecordingContentHost>(false, false), true);
  EXPECT_TRUE(hosts.rootView->callsStartingWith("closeMainMenu").empty());
  hosts.rootView->calls.clear();
  normal->addNewTab();
  ASSERT_FALSE(hosts.rootView->calls.empty());
  EXPECT_EQ(hosts.rootView->calls.front(), "closeMainMenu");
  EXPECT_EQ(hosts.rootView->callsStartingWith("closeMainMenu").size(), 1u);
}

TEST_F(TabGalleryAddCloseTest, EveryRoadEndsInItsStateWithAnimationsOnAndOff) {
  for (bool animated : {false, true}) {
    SCOPED_TRACE(animated ? "animated" : "at once");
    // With animations off no time is granted: the end state has to be reached without waiting.
    const double settle = animated ? 1.0 : 0;

    // Closed gallery, background: the card slides by and waits hidden after the current.
    normal->closeMultipleTabs(normal->tabs());
    addCards(*normal, 3, 0);
    normal->setGalleryControlsVisible(false);
    normal->setAnimationsEnabled(animated);
    auto host = std::make_shared<tabs_testing::RecordingContentHost>(false, false);
    auto background =
        std::dynamic_pointer_cast<GalleryTab>(normal->addNewTabWithBrowserInBackgroundAtIndex(host, true, 1));
    sdk_test::advance(settle);
    ASSERT_TRUE(background);
    EXPECT_EQ(normal->indexOfTab(background.get()), 1u);
    EXPECT_TRUE(background->isHidden());
    EXPECT_TRUE(background->isThumbnail());
    EXPECT_TRUE(background->snapshot());
    EXPECT_EQ(normal->foregroundTab(), card(*normal, 0)) << "the foreground tab stays";

    // Open gallery: the new card closes the gallery onto itself, in front.
    normal->setGalleryControlsVisible(true);
    std::shared_ptr<Tab> added = normal->addNewTab();
    sdk_test::advance(settle);
    ASSERT_TRUE(added);
    // Card 0 is still current, so the new card goes in at 0 + 1 and pushes the earlier background
    // card to index 2.
    EXPECT_EQ(normal->indexOfTab(added.get()), 1u) << "right after the current card";
    EXPECT_EQ(normal->currentTab(), added);
    EXPECT_EQ(normal->foregroundTab(), added);
    EXPECT_TRUE(added->isActive());
    EXPECT_FALSE(normal->isOpen());

    // From the session: neither active nor current, hidden, with its picture.
    auto restoredHost = std::make_shared<tabs_testing::RecordingContentHost>(false, false);
    auto restored = std::dynamic_pointer_cast<GalleryTab>(
        normal->addNewTabWithBrowserInBackgroundAtIndexRestoring(restoredHost, true, 0, true));
    ASSERT_TRUE(restored);
    EXPECT_FALSE(restored->isActive());
    EXPECT_TRUE(restoredHost->callsStartingWith("setActive").empty());
    EXPECT_TRUE(restored->isHidden());
    // The tab added just before was current; a restoring add clears that, since the current card
    // is settled once a foreground tab is chosen.
    EXPECT_EQ(normal->currentTab(), nullptr);
    EXPECT_TRUE(restored->layer()->animationKeys().empty()) << "not animated";
  }
}

TEST_F(TabGalleryAddCloseTest, AReopenedTabIsTheLastCardAndTheCurrentOne) {
  for (bool animated : {false, true}) {
    normal->closeMultipleTabs(normal->tabs());
    addCards(*normal, 4, 1);
    // Off for this close so that card 2 is gone and its state is in the recently closed list
    // before the next line reads it.
    normal->setAnimationsEnabled(false);
    normal->closeTab(card(*normal, 2));
    ASSERT_FALSE(normal->recentlyClosed()->tabStates().empty());
    normal->setAnimationsEnabled(animated);
    // The newest state is at the back, so this is card "2".
    auto state = normal->recentlyClosed()->tabStates().back();
    auto reopened = std::dynamic_pointer_cast<GalleryTab>(normal->restoreRecentlyClosedTab(state, true));
    ASSERT_TRUE(reopened);
    // Restoring puts the card into the list of tabs; reopenTab then presents it, making it current
    // and scrolling to it.
    normal->reopenTab(reopened);
    if (animated) {
      sdk_test::advance(0.2);
      ASSERT_TRUE(reopened->layer()->presentationLayer());
      EXPECT_LT(reopened->layer()->presentationLayer()->opacity(), 1) << "fading in";
      sdk_test::advance(0.8);
    }
    EXPECT_EQ(titles(*normal), (Lines{"0", "1", "3", "2"})) << animated;
    EXPECT_EQ(normal->currentTab(), reopened);
    EXPECT_EQ(reopened->alpha(), 1);
    EXPECT_EQ(reopened->superview(), normal->scrollView().get());
    EXPECT_EQ(normal->scrollView()->contentOffset().x, 40 * 3) << "scrolled to the last card";
    const auto& left = normal->recentlyClosed()->tabStates();
    EXPECT_EQ(std::find(left.begin(), left.end(), state), left.end());
  }
}

}  // namespace

namespace {

TEST_F(TabGalleryAddCloseTest, ANewForegroundTabOfAClosedGalleryComesToTheFrontOnce) {
  for (bool animated : {false, true}) {
    normal->closeMultipleTabs(normal->tabs());
    addCards(*normal, 2, 0);
    normal->setGalleryControlsVisible(false);
    normal->setAnimationsEnabled(animated);
    // Drops what closing the gallery above may have recorded, so the count of foreground changes
    // starts at zero.
    recorder.take();
    std::shared_ptr<Tab> added =
        normal->addNewForegroundTabWithURL(sdk::URL::URLWithString("http://example.com/new"), 10);
    sdk_test::advance(animated ? 1.0 : 0);
    ASSERT_TRUE(added);
    EXPECT_EQ(normal->foregroundTab(), added);
    EXPECT_EQ(normal->currentTab(), added);
    EXPECT_FALSE(std::dynamic_pointer_cast<GalleryTab>(added)->isThumbnail()) << "at full size";
    // Waits well past the transition so that a second, late foreground change would be caught too.
    sdk_test::advance(2);
    const Lines lines = recorder.take();
    EXPECT_EQ(std::count_if(lines.begin(), lines.end(), [](const std::string& l) { return l.rfind("did ", 0) == 0; }),
              1)
        << "one foreground change";
  }
}

}  // namespace

namespace {

TEST_F(TabGalleryAddCloseTest, ClosingACardOfARestoredGalleryWithoutACurrentCardAddsNoTab) {
  normal->setAnimationsEnabled(false);
  for (int i = 0; i < 3; ++i)
    normal->addNewTabWithBrowserInBackgroundAtIndexRestoring(
        std::make_shared<tabs_testing::RecordingContentHost>(false, false), true, size_t(i), true);
  ASSERT_EQ(normal->currentTab(), nullptr);
  // No current card must not be taken for an empty gallery: 3 - 1 = 2 cards remain, and a
  // replacement tab would make it 3.
  normal->closeTab(card(*normal, 1));
  EXPECT_EQ(normal->tabs().size(), 2u) << "the survivors stay; no new tab joins them";
}

}  // namespace
