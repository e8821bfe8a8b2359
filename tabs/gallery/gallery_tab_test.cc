// The gallery card: its shape for either orientation of the root view, the close swipe
// under a finger and its fades, the refreshes while the page loads, its snapshot files
// and its archive keys.
#include "tabs/gallery/gallery_tab.h"

#include <unistd.h>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "sdk/foundation/app_home.h"
#include "sdk/foundation/keyed_archive.h"
#include "sdk/uikit/desktop.h"
#include "sdk/uikit/image.h"
#include "sdk/uikit/screen.h"
#include "sdk/uikit/testing/scene.h"
#include "sdk/uikit/testing/time.h"
#include "sdk/uikit/testing/touches.h"
#include "services/shell/notification.h"
#include "tabs/gallery/gallery_tab_format.h"
#include "tabs/testing/recording_hosts.h"

namespace {

using Lines = std::vector<std::string>;

class RecordingGallery : public GalleryTabOwner {
 public:
  void beginClosingTab(GalleryTab*) override { log.push_back("begin"); }
  void cancelClosingTab(GalleryTab*) override { log.push_back("cancel"); }
  void endClosing(GalleryTab* tab) override { log.push_back("end alpha " + std::to_string(int(tab->alpha()))); }
  void setTitleLabelHidden(bool hidden) override { log.push_back(hidden ? "title hidden" : "title shown"); }
  Lines log;
};

class GalleryTabTest : public ::testing::Test {
 protected:
  void SetUp() override {
    sdk::AppHome::setupTemporary();
    scene = std::make_unique<sdk_test::TestScene>();
    hosts = tabs_testing::InstallRecordingHosts();
  }
  void TearDown() override {
    card.reset();
    scene.reset();
  }

  // A card over a fresh host, in the window, laid out.
  std::shared_ptr<GalleryTab> makeCard(bool incognito = false) {
    host = std::make_shared<tabs_testing::RecordingContentHost>(incognito, false);
    host->pageTitle = "Page";
    auto made = GalleryTab::create(hosts.rootView->rootBounds, host);
    scene->window()->addSubview(made);
    made->layoutIfNeeded();
    return made;
  }
  // The card with its thumbnail picture, owned by the recording gallery.
  void makeThumbnail() {
    card = makeCard();
    card->setGallery(gallery);
    card->replaceWithSnapshot();
    card->layoutIfNeeded();
  }
  double travel() const { return card->scrollView()->bounds().size.height; }
  double offset() const { return card->scrollView()->contentOffset().y; }
  sdk::CGPoint thumbnailCentre() const {
    const sdk::CGRect frame = card->scrollView()->frame();
    return sdk::CGPointMake(sdk::CGRectGetMidX(frame), sdk::CGRectGetMaxY(frame) - 40);
  }
  // Finger 0 down on the thumbnail, then up by `share` of the card's travel (the pan's
  // slop included), a step per frame.
  void dragUpTo(double share) {
    const sdk::CGPoint start = thumbnailCentre();
    sdk_test::touchDown(0, start);
    moveTo(share);
  }
  void moveTo(double share) {
    const sdk::CGPoint start = thumbnailCentre();
    for (int step = 0; step < 200 && std::fabs(offset() - share * travel()) > 0.5; ++step) {
      const double missing = share * travel() - offset();
      finger.y -= std::clamp(missing, -8.0, 8.0);
      sdk_test::touchMove(0, sdk::CGPointMake(start.x, start.y + finger.y));
    }
    // Held still, so that the release carries no speed.
    for (int i = 0; i < 10; ++i) sdk_test::touchMove(0, sdk::CGPointMake(start.x, start.y + finger.y));
  }
  void release() {
    const sdk::CGPoint start = thumbnailCentre();
    sdk_test::touchUp(0, sdk::CGPointMake(start.x, start.y + finger.y));
    sdk_test::advance(6);
  }

  std::unique_ptr<sdk_test::TestScene> scene;
  tabs_testing::RecordingHosts hosts;
  std::shared_ptr<tabs_testing::RecordingContentHost> host;
  std::shared_ptr<GalleryTab> card;
  std::shared_ptr<RecordingGallery> gallery = std::make_shared<RecordingGallery>();
  sdk::CGPoint finger = sdk::CGPointZero;
};

TEST_F(GalleryTabTest, TheAspectRatioIsTheRootViewsLongerSideOverItsShorterOne) {
  for (sdk::CGSize size : {sdk::CGSizeMake(320, 568), sdk::CGSizeMake(568, 320)}) {
    hosts.rootView->rootBounds = sdk::CGRectMake(0, 0, size.width, size.height);
    auto made = makeCard();
    EXPECT_NEAR(made->aspectRatio(), 1.775, 0.001) << size.width << "x" << size.height;
    EXPECT_GE(made->aspectRatio(), 1);
    EXPECT_NEAR(made->collapsedTabFrame().size.height, made->aspectRatio() * size.width, 1e-9);
    made->removeFromSuperview();
  }
}

TEST_F(GalleryTabTest, ANewCardIsAThumbnailOfTheScreensHeightWithoutPicture) {
  card = makeCard();
  EXPECT_TRUE(card->isThumbnail());
  EXPECT_TRUE(card->isBrowserExpanded());
  EXPECT_EQ(card->snapshot(), nullptr);
  EXPECT_FALSE(card->view()->isHidden());
  EXPECT_EQ(card->scrollView()->superview(), nullptr);
  EXPECT_EQ(host->callsStartingWith("setScrollsToTop"), Lines({"setScrollsToTop 0"}));
  // The captured part (the whole card shape, 567.999 rounded down, without inset) scaled
  // to 0.65 of the screen's 568.
  EXPECT_NEAR(card->contentScaleView()->transform().d, 0.65 * 568 / 567, 1e-9);
  EXPECT_NEAR(card->scaleFactor(), 0.65 * 568 / 567, 1e-9);

  card->replaceWithSnapshot();
  ASSERT_NE(card->snapshot(), nullptr);
  EXPECT_TRUE(card->view()->isHidden());
  EXPECT_TRUE(card->isParallaxEnabled());
  EXPECT_EQ(card->scrollView()->superview(), card.get());
  EXPECT_EQ(host->callsStartingWith("captureImage"), Lines({"captureImage 0,0 320x567 in 0,0 320x567 scale 0.651146"}));
  EXPECT_NEAR(card->snapshot()->frame().size.height, 0.65 * 568, 0.5);
  EXPECT_EQ(card->snapshot()->tempFilePath(), card->tempImageFileName());

  card->restoreBrowser();
  EXPECT_EQ(card->snapshot(), nullptr);
  EXPECT_FALSE(card->view()->isHidden());
  EXPECT_FALSE(card->isBrowserExpanded());
  EXPECT_FALSE(card->isParallaxEnabled());
}

TEST_F(GalleryTabTest, ALandscapeStartPageIsCutOffAndScaledBy191) {
  card = makeCard();
  const double scale = card->contentScaleView()->transform().d;
  card->setLandscape(true);
  EXPECT_NEAR(card->scaleFactor(), scale, 1e-12) << "a web page";
  host->startPage = true;
  EXPECT_NEAR(card->scaleFactor(), 1.91 * scale, 1e-12);
  card->setLandscape(false);
  EXPECT_NEAR(card->scaleFactor(), scale, 1e-12);
}

TEST_F(GalleryTabTest, AnEarlyLoadShowsTheSketchAndAnInsetLeavesTheTitleBarOut) {
  card = makeCard();
  host->pageInset = sdk::EdgeInsetsMake(64, 0, 0, 0);
  host->loading = true;
  host->loadProgress = 0.2f;
  card->snapshotViewWithScaleFactor(1);
  EXPECT_TRUE(host->callsStartingWith("captureImage").empty()) << "below 0.3 the sketch shows";
  host->loadProgress = 0.3f;
  card->snapshotViewWithScaleFactor(0.5);
  EXPECT_EQ(host->callsStartingWith("captureImage"), Lines({"captureImage 0,64 320x503 in 0,0 320x567 scale 0.5"}));
  EXPECT_EQ(card->yError(), 64 * card->contentScaleView()->transform().d);
}

// Flicks on virtual time under a finger: the threshold at 30 % of the travel, the fall
// back below it, the paging on to the upper page or back to rest.
TEST_F(GalleryTabTest, TheCloseSwipe) {
  struct Case {
    const char* name;
    std::vector<double> shares;  // where the finger takes the card, in turn, before it lifts
    Lines log;
    double restingShare;
    double alpha;
  } cases[] = {
      {"29 % falls back silently", {0.29}, {"title hidden", "title shown"}, 0, 1},
      {"past 30 % and back below", {0.35, 0.2}, {"title hidden", "begin", "cancel", "title shown"}, 0, 1},
      {"released at 40 % pages back", {0.4}, {"title hidden", "begin", "cancel", "title shown"}, 0, 1},
      {"released at 80 % pages on", {0.8}, {"title hidden", "begin", "end alpha 0"}, 1, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    gallery->log.clear();
    finger = sdk::CGPointZero;
    makeThumbnail();
    dragUpTo(c.shares[0]);
    for (size_t i = 1; i < c.shares.size(); ++i) moveTo(c.shares[i]);
    EXPECT_NEAR(offset(), c.shares.back() * travel(), 0.5);
    release();
    EXPECT_EQ(gallery->log, c.log);
    EXPECT_NEAR(offset(), c.restingShare * travel(), 0.5);
    EXPECT_FLOAT_EQ(card->alpha(), c.alpha);
    EXPECT_FALSE(card->isClosing());
    card->removeFromSuperview();
  }
}

TEST_F(GalleryTabTest, TheSwipeFadesTheCardOverTheLastThirtyPercentAndDarkensTheFirst) {
  makeThumbnail();
  struct Step {
    double share, alpha, dark;
  } steps[] = {{0, 1, 0}, {0.15, 1, 0.5}, {0.3, 1, 1}, {0.5, 1, 1}, {0.7, 1, 1}, {0.85, 0.5, 1}, {1.0, 0, 1}};
  for (const Step& s : steps) {
    card->scrollView()->setContentOffset(sdk::CGPointMake(0, s.share * travel()));
    EXPECT_NEAR(card->alpha(), s.alpha, 1e-6) << s.share;
    EXPECT_NEAR(card->snapshot()->trashView()->alpha(), s.dark, 1e-6) << s.share;
    EXPECT_NEAR(card->snapshot()->darkeningView()->alpha(), 0.8 * s.dark, 1e-6) << s.share;
  }
}

TEST_F(GalleryTabTest, TouchesOnThePictureGoToThePagerAndBesideItToNothing) {
  makeThumbnail();
  const sdk::CGRect frame = card->scrollView()->frame();
  EXPECT_EQ(card->hitTest(sdk::CGPointMake(sdk::CGRectGetMidX(frame), sdk::CGRectGetMidY(frame)), nullptr),
            card->scrollView().get());
  EXPECT_EQ(card->hitTest(sdk::CGPointMake(frame.origin.x - 10, sdk::CGRectGetMidY(frame)), nullptr), nullptr);
}

// Progress reports retake the picture at most every half second; a finished load stops
// the band and retakes it at once and a second later.
TEST_F(GalleryTabTest, RefreshesWhileThePageLoads) {
  makeThumbnail();
  auto captures = [&] { return host->callsStartingWith("captureImage").size(); };
  auto post = [&](const char* name, std::shared_ptr<TabContentHost> object) {
    Notification::postNotification(name, sdk::Value::withObject<TabContentHost>(std::move(object)));
  };
  const size_t before = captures();
  post(ZARVO_kNotificationPageLoadProgress, host);
  sdk_test::advance(0.2);
  post(ZARVO_kNotificationPageLoadProgress, host);
  post(ZARVO_kNotificationPageLoadProgress, std::make_shared<tabs_testing::RecordingContentHost>(false, false));
  sdk_test::advance(0.2);
  EXPECT_EQ(captures(), before);
  sdk_test::advance(0.2);
  EXPECT_EQ(captures(), before + 1) << "one timer for both reports";
  EXPECT_TRUE(card->snapshot()->isLoadingIndicatorActive());
  sdk_test::advance(1);
  EXPECT_EQ(captures(), before + 1);

  post(ZARVO_kNotificationPageLoadProgress, host);
  post(ZARVO_kNotificationPageDidLoad, host);
  EXPECT_EQ(captures(), before + 2) << "at once";
  EXPECT_FALSE(card->snapshot()->isLoadingIndicatorActive());
  sdk_test::advance(0.9);
  EXPECT_EQ(captures(), before + 2) << "the progress timer was stopped";
  sdk_test::advance(0.2);
  EXPECT_EQ(captures(), before + 3) << "a second later";
  EXPECT_EQ(card->accessibilityHint(), "Page");

  // A suspended or restoring page, or a card faded out, takes no picture.
  host->restoring = true;
  post(ZARVO_kNotificationPageDidLoad, host);
  host->restoring = false;
  card->setAlpha(0);
  card->update();
  sdk_test::advance(1.1);
  EXPECT_EQ(captures(), before + 3);
}

TEST_F(GalleryTabTest, CleanUpRemovesOnlyTopLevelSnapshotFiles) {
  namespace fs = std::filesystem;
  const fs::path tmp = sdk::AppHome::tmp();
  struct Entry {
    const char* path;
    bool folder;
    bool removed;
  } entries[] = {
      {"snapshot_A.png", false, true},      {"snapshot_.png", false, true},     {"snapshot_A.jpg", false, false},
      {"xsnapshot_A.png", false, false},    {"snapshot_A.png.x", false, false}, {"snapshot_D.png", true, false},
      {"sub/snapshot_B.png", false, false}, {"other.png", false, false},
      // What a write cut short by a kill left beside a snapshot file goes too; beside
      // another file it stays.
      {"snapshot_C.png.saving-Ab12Cd", false, true}, {"other.png.saving-Ab12Cd", false, false},
      {"snapshot_C.png.saving-Ab12", false, false},
  };
  for (const Entry& e : entries) {
    fs::create_directories((tmp / e.path).parent_path());
    if (e.folder)
      fs::create_directory(tmp / e.path);
    else
      std::ofstream(tmp / e.path) << "x";
  }
  // A link of that name, to a file outside, stays and so does its target.
  const fs::path outside = fs::path(sdk::AppHome::home()) / "kept.png";
  std::ofstream(outside) << "x";
  fs::create_symlink(outside, tmp / "snapshot_L.png");

  GalleryTab::cleanUpTabTempImages();
  for (const Entry& e : entries) EXPECT_EQ(fs::exists(tmp / e.path), !e.removed) << e.path;
  EXPECT_TRUE(fs::is_symlink(tmp / "snapshot_L.png"));
  EXPECT_TRUE(fs::exists(outside));
}

TEST_F(GalleryTabTest, APrivateCardsPictureNeverReachesTheDisk) {
  card = makeCard(true);
  card->replaceWithSnapshot();
  ASSERT_NE(card->snapshot(), nullptr);
  EXPECT_TRUE(card->snapshot()->tempFilePath().empty());
  card->snapshot()->saveToFile();
  card->snapshot()->unloadImage();  // what memory pressure does
  EXPECT_TRUE(card->snapshot()->isUnloaded());
  EXPECT_FALSE(std::filesystem::exists(card->tempImageFileName()));
  EXPECT_TRUE(std::filesystem::is_empty(sdk::AppHome::tmp()));
}

// The card's record is made without encoding its picture: the picture's PNG bytes are made
// when the record is finished, by the thread that finishes it (the session's writer), once;
// the view keeps them for the next record and its file.
TEST_F(GalleryTabTest, ThePictureIsEncodedWhereTheRecordIsFinishedAndOnce) {
  card = makeCard();
  host->captureColor = sdk::Color::blueColor();
  card->replaceWithSnapshot();
  const std::string expected = sdk::ImagePNGRepresentation(card->snapshot()->child()->image().get());
  ASSERT_FALSE(expected.empty());
  auto coder = std::make_unique<sdk::KeyedArchiver>();
  coder->encodeObject(*card, "card");
  EXPECT_EQ(card->snapshot()->pixelEncodeCount(), 0u) << "nothing encoded while the record is made";
  std::string record;
  std::thread writer([&coder, &record] { EXPECT_TRUE(coder->finishEncoding(&record)); });
  writer.join();
  EXPECT_EQ(card->snapshot()->pixelEncodeCount(), 1u);
  std::optional<sdk::KeyedUnarchiver> read = sdk::KeyedUnarchiver::forReadingWithData(record);
  ASSERT_TRUE(read);
  const sdk::Value thumbnail = read->decodeObjectForKey("card")[gallery_tab_format::kThumbnailKey];
  ASSERT_EQ(thumbnail[gallery_tab_format::kImagePNGKey].type(), sdk::Value::Type::kData);
  const sdk::Value::Data& png = thumbnail[gallery_tab_format::kImagePNGKey].data();
  EXPECT_EQ(std::string(png.begin(), png.end()), expected);
  // The writer's encoding serves the view's own file and the next record.
  EXPECT_TRUE(card->snapshot()->writeImageToFile());
  EXPECT_EQ(card->snapshot()->storedPicture().png, expected);
  EXPECT_EQ(card->snapshot()->pixelEncodeCount(), 1u);
}

TEST_F(GalleryTabTest, TheArchiveKeepsThePictureAndWhetherItIsCutOff) {
  auto archive = [](const GalleryTab& tab) {
    sdk::KeyedArchiver coder;
    tab.encodeWithCoder(coder);
    std::string data;
    EXPECT_TRUE(coder.finishEncoding(&data));
    return data;
  };
  card = makeCard();
  std::optional<sdk::KeyedUnarchiver> bare = sdk::KeyedUnarchiver::forReadingWithData(archive(*card));
  ASSERT_TRUE(bare);
  EXPECT_TRUE(bare->containsValueForKey(gallery_tab_format::kImageIsCutOffKey));
  EXPECT_FALSE(bare->containsValueForKey(gallery_tab_format::kThumbnailKey));

  host->captureColor = sdk::Color::blueColor();
  card->replaceWithSnapshot();
  const sdk::CGSize size = card->snapshot()->child()->image()->size();
  // Every save archives the card: an unchanged picture is encoded for the first only, and
  // a new snapshot is archived with its own bytes.
  const std::string blueRecord = archive(*card);
  EXPECT_EQ(archive(*card), blueRecord);
  EXPECT_EQ(card->snapshot()->pixelEncodeCount(), 1u);
  host->captureColor = sdk::Color::greenColor();
  card->replaceWithSnapshot();
  EXPECT_NE(archive(*card), blueRecord);
  EXPECT_EQ(card->snapshot()->pixelEncodeCount(), 2u);
  host->captureColor = sdk::Color::blueColor();
  card->replaceWithSnapshot();
  EXPECT_EQ(archive(*card), blueRecord);
  EXPECT_EQ(archive(*card), blueRecord);
  EXPECT_EQ(card->snapshot()->pixelEncodeCount(), 3u);
  // Unloaded into its file, the picture is read back for the archive.
  card->snapshot()->unloadImage();
  std::optional<sdk::KeyedUnarchiver> full = sdk::KeyedUnarchiver::forReadingWithData(archive(*card));
  ASSERT_TRUE(full);
  ASSERT_TRUE(full->containsValueForKey(gallery_tab_format::kThumbnailKey));

  auto decoded = makeCard();
  decoded->decodeWithCoder(*full);
  ASSERT_NE(decoded->snapshot(), nullptr);
  EXPECT_EQ(decoded->id(), card->id());
  EXPECT_TRUE(decoded->view()->isHidden());
  // Restored, the picture stays PNG bytes until it is shown; archived again, the card
  // writes those same bytes.
  const std::string png = decoded->snapshot()->encodedPicture();
  EXPECT_FALSE(png.empty());
  EXPECT_TRUE(decoded->snapshot()->isUnloaded());
  EXPECT_TRUE(decoded->snapshot()->isBacked());
  std::optional<sdk::KeyedUnarchiver> again = sdk::KeyedUnarchiver::forReadingWithData(archive(*decoded));
  ASSERT_TRUE(again);
  struct PNGBytes {
    static sdk::Value initWithCoder(const sdk::KeyedUnarchiver& coder) {
      return coder.decodeObjectForKey(gallery_tab_format::kImagePNGKey);
    }
  };
  const sdk::Value stored = again->decodeObjectOfClass<PNGBytes>(gallery_tab_format::kThumbnailKey);
  ASSERT_EQ(stored.type(), sdk::Value::Type::kData);
  EXPECT_EQ(std::string(stored.data().begin(), stored.data().end()), png);
  decoded->snapshot()->reloadImage();
  std::shared_ptr<sdk::Image> image = decoded->snapshot()->child()->image();
  ASSERT_NE(image, nullptr);
  EXPECT_EQ(image->size().width, size.width);
  EXPECT_EQ(image->size().height, size.height);

  // A thumbnail whose bytes are no picture gives an empty picture on white.
  sdk::KeyedArchiver coder;
  card->Tab::encodeWithCoder(coder);
  coder.encodeBool(true, gallery_tab_format::kImageIsCutOffKey);
  coder.encodeObject(sdk::Value("not a picture"), gallery_tab_format::kThumbnailKey);
  std::string data;
  ASSERT_TRUE(coder.finishEncoding(&data));
  auto broken = makeCard();
  broken->decodeWithCoder(*sdk::KeyedUnarchiver::forReadingWithData(data));
  ASSERT_NE(broken->snapshot(), nullptr);
  broken->snapshot()->reloadImage();
  EXPECT_EQ(broken->snapshot()->child()->image(), nullptr);
  EXPECT_TRUE(broken->imageIsCutOff());
}

TEST_F(GalleryTabTest, ParallaxAttachesOnlyWhileEnabled) {
  card = makeCard();
  auto effect = std::make_shared<sdk::MotionEffectGroup>();
  card->setParallaxEffect(effect);
  EXPECT_TRUE(card->motionEffects().empty());
  card->setParallaxEnabled(true);
  ASSERT_EQ(card->motionEffects().size(), 1u);
  EXPECT_FALSE(card->isHidden());
  auto other = std::make_shared<sdk::MotionEffectGroup>();
  card->setParallaxEffect(other);
  ASSERT_EQ(card->motionEffects().size(), 1u);
  EXPECT_EQ(card->motionEffects().front(), other);
  card->prepareTemporarySnapshotForAnimation();
  EXPECT_TRUE(card->motionEffects().empty());
  ASSERT_NE(card->temporarySnapshotForAnimation(), nullptr);
  EXPECT_TRUE(card->view()->isHidden());
  card->clearTemporarySnapshot();
  EXPECT_EQ(card->temporarySnapshotForAnimation(), nullptr);
}

// The picture a card shows while the gallery animates is taken at the pixels per point the
// screen is shown at: a desktop window of zoom 1 over a screen of scale 2 shows half of the
// screen scale's pixels along each side, and no window (or a larger zoom) the screen scale's
// own.
TEST_F(GalleryTabTest, TheAnimationsPictureIsTakenAtThePixelsTheScreenIsShownAt) {
  const double screenScale = sdk::Screen::mainScreen()->scale();
  ASSERT_EQ(screenScale, 2);
  struct Case {
    double zoom;  // 0: no desktop window
    const char* capture;
  };
  const Case cases[] = {
      {0, "captureImage 0,0 320x567 in 0,0 320x567 scale 1"},
      {1, "captureImage 0,0 320x567 in 0,0 320x567 scale 0.5"},
      {2, "captureImage 0,0 320x567 in 0,0 320x567 scale 1"},
      {3, "captureImage 0,0 320x567 in 0,0 320x567 scale 1"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.zoom);
    card = makeCard();
    sdk::SetDesktopWindowZoom(c.zoom);
    card->prepareTemporarySnapshotForAnimation();
    sdk::SetDesktopWindowZoom(0);
    EXPECT_EQ(host->callsStartingWith("captureImage"), Lines({c.capture}));
    card->clearTemporarySnapshot();
    card->removeFromSuperview();
  }
}

}  // namespace
