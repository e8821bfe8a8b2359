// The gallery's snapshot queues (which cards join, one reload and one write per pass,
// nearest and farthest first, the pass that finds nothing to do) and its answers to
// memory warnings.
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "sdk/foundation/app_home.h"
#include "sdk/uikit/application.h"
#include "sdk/uikit/testing/scene.h"
#include "sdk/uikit/testing/time.h"
#include "services/shell/notification.h"
#include "tabs/gallery/tab_gallery.h"
#include "tabs/testing/recording_hosts.h"

namespace {

using Indexes = std::vector<size_t>;

// Drives one gallery inside a test scene. Tests set up cards with addCards, queue work with
// placeAll, then either step the queues by hand with onePass or let the armed timer run through
// sdk_test::advance. The index helpers turn cards into plain positions, so an expectation reads as
// a list of places in the gallery.
class TabGalleryQueuesTest : public ::testing::Test {
 protected:
  void SetUp() override { start(sdk::InterfaceOrientation::Portrait); }
  void TearDown() override {
    gallery.reset();
    scene.reset();
  }

  // Can run again within a test to change orientation or privacy, so it first drops the old
  // gallery and then the old scene. The hosts are installed and told their orientation before the
  // gallery is created.
  void start(sdk::InterfaceOrientation orientation, bool incognito = false) {
    gallery.reset();
    scene.reset();
    sdk::AppHome::setupTemporary();
    sdk::LaunchOptions options;
    options.orientation = orientation;
    scene = std::make_unique<sdk_test::TestScene>(options);
    hosts = tabs_testing::InstallRecordingHosts();
    hosts.rootView->landscape = sdk::InterfaceOrientationIsLandscape(orientation);
    gallery = TabGallery::initWithIncognito(incognito);
    gallery->setFrame(hosts.rootView->rootBounds);
    scene->window()->addSubview(gallery);
  }

  // n cards, each showing its picture in memory, the first one current, the gallery open.
  void addCards(size_t n) {
    // Each card is inserted at index i, so card(i) is the i-th one added and the tests can name
    // cards by number.
    for (size_t i = 0; i < n; ++i)
      gallery->addNewTabWithBrowserInBackgroundAtIndex(
          std::make_shared<tabs_testing::RecordingContentHost>(gallery->isIncognito(), false), true, i);
    for (size_t i = 0; i < n; ++i) card(i)->replaceWithSnapshot();
    gallery->setGalleryControlsVisible(true);
    gallery->setCurrentTab(card(0));
    gallery->setNeedsLayout();
    gallery->layoutIfNeeded();
    sdk_test::advance(0.1);  // what the layout queued is done
  }
  // Looks the card up anew on each call, so the index means its present place in the list. An
  // index past the end throws from at().
  std::shared_ptr<GalleryTab> card(size_t i) const {
    return std::dynamic_pointer_cast<GalleryTab>(gallery->tabs().at(i));
  }
  // Keeps the order of the given list, so a queue's own order is compared too. A card that has
  // left the gallery shows as 999, an index no test here reaches.
  Indexes indexesOf(const std::vector<std::shared_ptr<GalleryTab>>& cards) const {
    Indexes out;
    for (const auto& c : cards) out.push_back(gallery->indexOfTab(c.get()).value_or(999));
    return out;
  }
  // Results run in ascending index order whatever order the pictures were unloaded in. A card with
  // no snapshot is not counted.
  Indexes unloaded() const {
    Indexes out;
    for (size_t i = 0; i < gallery->tabs().size(); ++i)
      if (card(i)->snapshot() && card(i)->snapshot()->isUnloaded()) out.push_back(i);
    return out;
  }
  Indexes suspended() const {
    Indexes out;
    for (size_t i = 0; i < gallery->tabs().size(); ++i)
      if (card(i)->isSuspended()) out.push_back(i);
    return out;
  }
  // Places every card for the position, as a scroll there does.
  void placeAll(double position) {
    // The position given here decides which cards join a queue, while a later pass measures
    // distance from the current card. The two can therefore differ, as when the current card
    // changes between queueing and processing.
    for (size_t i = 0; i < gallery->tabs().size(); ++i)
      gallery->setTransformToTabByIndex(i, TabGallery::kOpenSpread, *card(i), position, true);
  }
  // The cards take new pictures, kept in memory only (the layout's passes wrote the old).
  void retake(const Indexes& cards) {
    // A fresh picture has no file behind it, which is what lets a far card join the save queue
    // again.
    for (size_t i : cards) card(i)->replaceWithSnapshot();
  }
  // One pass over the queues, as the armed timer runs it.
  void onePass() { gallery->processTabQueues(); }

  std::unique_ptr<sdk_test::TestScene> scene;
  tabs_testing::RecordingHosts hosts;
  std::shared_ptr<TabGallery> gallery;
};

TEST_F(TabGalleryQueuesTest, OnScreenAndFarAwayWindows) {
  struct Case {
    float index, position;
    bool onPortrait, onLandscape, far;
  };
  // Both limits sit on their edges: distance 2 is on screen in portrait and 3 in landscape, while
  // 10 is not yet far and 10.5 is. The pairs with index 0 check that distance counts the same on
  // either side.
  const Case cases[] = {
      {2, 0, true, true, false},   {3, 0, false, true, false},    {4, 0, false, false, false},
      {0, 2, true, true, false},   {0, 3.5, false, false, false}, {10, 0, false, false, false},
      {11, 0, false, false, true}, {0, 10.5, false, false, true},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(gallery->isTabOnScreenByIndex(c.index, c.position), c.onPortrait) << c.index << " at " << c.position;
    EXPECT_EQ(TabGallery::isTabIsFarFarAwayFromScreen(c.index, c.position), c.far) << c.index << " at " << c.position;
  }
  // Only the on-screen window widens in landscape; the far-away limit takes no account of
  // orientation, so it is not checked again.
  start(sdk::InterfaceOrientation::LandscapeLeft);
  for (const Case& c : cases)
    EXPECT_EQ(gallery->isTabOnScreenByIndex(c.index, c.position), c.onLandscape) << c.index << " at " << c.position;
}

TEST_F(TabGalleryQueuesTest, NearPicturesComeBackNearestFirstFarOnesGoOutFarthestFirstOneOfEachPerPass) {
  addCards(15);
  // The cards beside the current one lost their pictures; the far ones have no file yet.
  retake({10, 11, 12, 13, 14});
  for (size_t i : {1, 2, 3}) card(i)->snapshot()->unloadImage();
  // A picture whose file cannot be written stays in memory, so the setup is confirmed before the
  // queues are judged.
  for (size_t i : {1, 2, 3}) ASSERT_TRUE(card(i)->snapshot()->isUnloaded());
  placeAll(0);
  EXPECT_EQ(indexesOf(gallery->tabImageReloadQueue()), (Indexes{1, 2})) << "3 is off screen";
  EXPECT_EQ(indexesOf(gallery->tabImageSaveToDiskQueue()), (Indexes{11, 12, 13, 14})) << "10 is not far enough";
  EXPECT_TRUE(gallery->isQueueProcessingPending());
  placeAll(0);
  EXPECT_EQ(gallery->tabImageSaveToDiskQueue().size(), 4u) << "a card joins a queue once";

  // From current card 0 this pass reloads card 1, at distance 1, and writes card 14, at distance
  // 14. The next one takes 2 and 13.
  onePass();
  EXPECT_EQ(unloaded(), (Indexes{2, 3}));
  EXPECT_EQ(indexesOf(gallery->tabImageSaveToDiskQueue()), (Indexes{11, 12, 13}));
  EXPECT_TRUE(card(14)->snapshot()->isBackedByFile());
  EXPECT_FALSE(card(11)->snapshot()->isBackedByFile());
  onePass();
  EXPECT_EQ(unloaded(), (Indexes{3}));
  EXPECT_TRUE(card(13)->snapshot()->isBackedByFile());
  EXPECT_TRUE(gallery->isQueueProcessingPending());
  sdk_test::advance(1.0 / 60);  // the armed passes drain the rest
  EXPECT_TRUE(gallery->tabImageReloadQueue().empty());
  EXPECT_TRUE(gallery->tabImageSaveToDiskQueue().empty());
  EXPECT_FALSE(gallery->isQueueProcessingPending()) << "nothing left: no pass is armed";
  for (size_t i : {11, 12, 13, 14}) EXPECT_TRUE(card(i)->snapshot()->isBackedByFile()) << i;

  // Backed by their files now, the far cards do not join again.
  placeAll(0);
  EXPECT_TRUE(gallery->tabImageSaveToDiskQueue().empty());
}

TEST_F(TabGalleryQueuesTest, RestoredPicturesAreDecodedWhenNearAndNeverWrittenOutWhenFar) {
  addCards(15);
  // As a restore leaves them: every picture PNG bytes, none decoded, no file.
  for (size_t i = 0; i < 15; ++i) {
    // The bytes are copied out before setEncodedPicture replaces the picture they came from.
    std::string png = card(i)->snapshot()->storedPicture().png;
    ASSERT_FALSE(png.empty());
    card(i)->snapshot()->setEncodedPicture(std::move(png), 1);
    // Earlier passes may have left files behind; with them gone, a file found at the end could
    // only come from a new write.
    std::filesystem::remove(card(i)->tempImageFileName());
  }
  EXPECT_EQ(unloaded().size(), 15u);
  placeAll(0);
  EXPECT_EQ(indexesOf(gallery->tabImageReloadQueue()), (Indexes{0, 1, 2}));
  EXPECT_TRUE(gallery->tabImageSaveToDiskQueue().empty()) << "the kept bytes bring them back";
  sdk_test::advance(1.0 / 60);
  EXPECT_EQ(unloaded().size(), 12u) << "only the cards on screen were decoded";
  for (size_t i : {0, 1, 2}) EXPECT_FALSE(card(i)->snapshot()->isUnloaded()) << i;
  for (size_t i = 0; i < 15; ++i) EXPECT_FALSE(std::filesystem::exists(card(i)->tempImageFileName())) << i;
}

TEST_F(TabGalleryQueuesTest, ACardWaitingAloneAtTheCurrentPositionLeavesTheQueueAndThePassesStop) {
  addCards(15);
  retake({11, 12, 13, 14});
  placeAll(0);
  ASSERT_EQ(indexesOf(gallery->tabImageSaveToDiskQueue()), (Indexes{11, 12, 13, 14}));
  // The user scrolled onto card 12 before the passes ran: 11, 13 and 14 are written, 12
  // waits at distance 0.
  gallery->setCurrentTab(card(12));
  // Distances from card 12 are 1, 0, 1 and 2 for cards 11 to 14. The passes write 14, then 11,
  // which wins its tie with 13 by standing earlier in the queue, then 13.
  for (int i = 0; i < 3; ++i) onePass();
  EXPECT_EQ(indexesOf(gallery->tabImageSaveToDiskQueue()), (Indexes{12}));
  // Distance 0 never beats the search's starting value, so no card is found and the pass drops the
  // current card from the queue unwritten.
  onePass();
  EXPECT_TRUE(gallery->tabImageSaveToDiskQueue().empty());
  EXPECT_FALSE(gallery->isQueueProcessingPending()) << "the 0-second timer does not spin";
  EXPECT_FALSE(card(12)->snapshot()->isBackedByFile());
  // Far away again, it joins again and is written.
  gallery->setCurrentTab(card(0));
  placeAll(0);
  EXPECT_EQ(indexesOf(gallery->tabImageSaveToDiskQueue()), (Indexes{12}));
  onePass();
  EXPECT_TRUE(card(12)->snapshot()->isBackedByFile());
}

TEST_F(TabGalleryQueuesTest, PrivateCardsNeverJoinTheSaveQueue) {
  start(sdk::InterfaceOrientation::Portrait, true);
  addCards(15);
  placeAll(0);
  EXPECT_TRUE(gallery->tabImageSaveToDiskQueue().empty());
}

TEST_F(TabGalleryQueuesTest, TheFarthestSearchTieBreaksOnListOrderAndNeverAnswersTheCurrentCard) {
  addCards(7);
  gallery->setCurrentTab(card(3));
  // From card 3 the distances are 2, 2, 0, 3 and 3, so 6 and 0 tie for farthest and 6 comes first.
  const std::vector<std::shared_ptr<GalleryTab>> list = {card(5), card(1), card(3), card(6), card(0)};
  EXPECT_EQ(gallery->getFarthestFromCurrentTabFrom(true, list, false), card(6));
  EXPECT_EQ(gallery->getFarthestFromCurrentTabFrom(false, list, false), card(3));
  EXPECT_EQ(gallery->getFarthestFromCurrentTabFrom(true, {card(5), card(1)}, false), card(5)) << "the earlier of a tie";
  EXPECT_EQ(gallery->getFarthestFromCurrentTabFrom(false, {card(1), card(5)}, false), card(1));
  EXPECT_EQ(gallery->getFarthestFromCurrentTabFrom(true, {card(3)}, false), nullptr);
  card(6)->snapshot()->unloadImage();
  EXPECT_EQ(gallery->getFarthestFromCurrentTabFrom(true, list, true), card(0)) << "loaded pictures only";
}

// A closed gallery offers all its cards to the warning, not just those off screen, so the limit of
// twenty is what spares cards 0 to 4.
TEST_F(TabGalleryQueuesTest, AMemoryWarningUnloadsAtMostTwentyFarthestFirstAndSuspendsAllButTheForegroundTab) {
  addCards(25);
  gallery->setGalleryControlsVisible(false);
  gallery->setForegroundTab(card(24));
  card(24)->replaceWithSnapshot();  // its picture, as the open gallery left it
  gallery->setCurrentTab(card(0));
  Notification::postNotification(sdk::kApplicationDidReceiveMemoryWarningNotification, sdk::Value());
  Indexes far;
  for (size_t i = 5; i < 25; ++i) far.push_back(i);
  EXPECT_EQ(unloaded(), far);
  // Drops card 24, the foreground tab: its picture is unloaded like the others, but it is not
  // suspended.
  Indexes asleep(far.begin(), far.end() - 1);
  EXPECT_EQ(suspended(), asleep) << "the foreground tab keeps running";
}

TEST_F(TabGalleryQueuesTest, AMemoryWarningWhileOpenUnloadsOnlyOffScreenCards) {
  addCards(10);
  gallery->setCurrentTab(card(5));
  Notification::postNotification(sdk::kApplicationDidReceiveMemoryWarningNotification, sdk::Value());
  // Portrait keeps two cards on each side of card 5, so 3 to 7 stay. The five left are fewer than
  // the limit.
  EXPECT_EQ(unloaded(), (Indexes{0, 1, 2, 8, 9}));
}

TEST_F(TabGalleryQueuesTest, AHeavyWarningKeepsOnlyTheCurrentCardsPicture) {
  addCards(6);
  gallery->setCurrentTab(card(2));
  Notification::postNotification(ZARVO_kNotificationDidReceiveHeavyMemoryWarning, sdk::Value());
  // The limit equals the card count, yet card 2 stays loaded: at distance 0 the farthest search
  // never returns it, and the loop ends early.
  EXPECT_EQ(unloaded(), (Indexes{0, 1, 3, 4, 5}));
}

TEST_F(TabGalleryQueuesTest, APendingPassDoesNotKeepTheGalleryAlive) {
  addCards(15);
  retake({14});
  placeAll(0);
  ASSERT_TRUE(gallery->isQueueProcessingPending());
  std::weak_ptr<TabGallery> weak = gallery;
  // The window's view tree holds the gallery as well, so it must let go before the last reference
  // can.
  gallery->removeFromSuperview();
  gallery.reset();
  EXPECT_TRUE(weak.expired());
  // Time moves past the moment the pass was due; its callback holds only a weak reference and does
  // nothing once the gallery is gone.
  sdk_test::advance(1.0 / 60);
}

}  // namespace
