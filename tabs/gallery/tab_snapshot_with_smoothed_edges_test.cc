// The snapshot view: its frame with the transparent ring, the picture's views, the close
// swipe's feedback, the loading band, and moving its picture out to a PNG file and back.
#include "tabs/gallery/tab_snapshot_with_smoothed_edges.h"

#include <sys/stat.h>

#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <string>

#include <gtest/gtest.h>

#include "sdk/foundation/app_home.h"
#include "sdk/foundation/file_util.h"
#include "sdk/uikit/animation.h"
#include "sdk/uikit/graphics_context.h"
#include "sdk/uikit/image.h"
#include "sdk/uikit/testing/scene.h"
#include "sdk/uikit/testing/time.h"
#include "sdk/uikit/testing/touches.h"

namespace {

// A picture of w x h points in one colour.
std::shared_ptr<sdk::Image> Picture(double w, double h, std::shared_ptr<sdk::Color> color) {
  // Opaque and at scale 1, so w x h points are also w x h pixels. The tests that count pixels or
  // points after a round trip through PNG depend on this.
  sdk::GraphicsBeginImageContextWithOptions(sdk::CGSizeMake(w, h), true, 1);
  sdk::CGColorRef cg = color->createCGColor();
  sdk::CGContextSetFillColorWithColor(sdk::GraphicsGetCurrentContext(), cg);
  sdk::CGContextFillRect(sdk::GraphicsGetCurrentContext(), sdk::CGRectMake(0, 0, w, h));
  // The color came from a create call, so this function owns the reference and releases it once
  // the fill is done.
  sdk::CGColorRelease(cg);
  // The image has to be taken before the context ends, since ending it removes the current
  // context.
  std::shared_ptr<sdk::Image> image = sdk::GraphicsGetImageFromCurrentImageContext();
  sdk::GraphicsEndImageContext();
  return image;
}

// Compares by value, and a missing color equals nothing, not even another missing one.
bool Same(const std::shared_ptr<sdk::Color>& a, const std::shared_ptr<sdk::Color>& b) {
  return a && b && a->isEqual(*b);
}

// The picture's 40 x 60 points differ from the 100 x 150 frame used below, so a size read from the
// image cannot be confused with one read from the view.
std::shared_ptr<sdk::ImageView> PictureView(std::shared_ptr<sdk::Color> color = sdk::Color::redColor()) {
  return std::make_shared<sdk::ImageView>(Picture(40, 60, std::move(color)));
}

class SnapshotTest : public ::testing::Test {
 protected:
  // Each test gets its own temporary home, which path() and the check for an empty folder at the
  // end of the last test rely on.
  void SetUp() override { sdk::AppHome::setupTemporary(); }

  // In the window, so that its animations show on screen.
  std::shared_ptr<TabSnapshotWithSmoothedEdges> make(std::string path = "") {
    // The height of 150 and the width of 100 come back as expected numbers in the band and trash
    // icon tests; change them together.
    auto view = TabSnapshotWithSmoothedEdges::smoothEdgedThumbnail(PictureView(), sdk::CGRectMake(0, 0, 100, 150),
                                                                   std::move(path));
    scene.window()->addSubview(view);
    sdk_test::advance(sdk_test::kFrameTick);
    return view;
  }
  std::string path(const std::string& name = "snapshot_T.png") { return sdk::AppHome::tmp() + "/" + name; }

  sdk_test::TestScene scene;
};

TEST_F(SnapshotTest, TheFrameKeepsATwoPointRingThatTheGetterHides) {
  auto view = make();
  // The views were laid out for a height of 150, so the rectangles expected below also prove that
  // they resize with the bounds.
  view->setFrame(sdk::CGRectMake(10, 20, 100, 200));
  // The qualified call reaches the base getter, which shows the enlarged frame: 10 - 2 = 8 and 100
  // + 2 * 2 = 104.
  EXPECT_TRUE(sdk::CGRectEqualToRect(view->sdk::View::frame(), sdk::CGRectMake(8, 18, 104, 204)));
  EXPECT_TRUE(sdk::CGRectEqualToRect(view->frame(), sdk::CGRectMake(10, 20, 100, 200)));
  // The picture and the views over it fill the inside of the ring.
  EXPECT_TRUE(sdk::CGRectEqualToRect(view->child()->frame(), sdk::CGRectMake(2, 2, 100, 200)));
  EXPECT_TRUE(sdk::CGRectEqualToRect(view->dimView()->frame(), sdk::CGRectMake(2, 2, 100, 200)));
  EXPECT_TRUE(sdk::CGRectEqualToRect(view->subviews().front()->frame(), sdk::CGRectMake(2, 2, 100, 200)))
      << "the placeholder";
  EXPECT_EQ(view->layer()->borderWidth(), 2.0);
  EXPECT_TRUE(view->layer()->shouldRasterize());
  EXPECT_EQ(view->layer()->rasterizationScale(), 2.0) << "the test screen's scale";
  EXPECT_EQ(TabSnapshotWithSmoothedEdges::smoothEdgedThumbnail(nullptr, sdk::CGRectMake(0, 0, 1, 1), ""), nullptr);
}

TEST_F(SnapshotTest, TheSamePictureRebuildsNothingAndANewOneResetsTheSwipeViews) {
  auto view = make();
  std::shared_ptr<sdk::ImageView> first = view->child();
  // A value other than 0 makes a rebuild visible, because setChild resets the icon's alpha to 0.
  view->setDarkAlpha(0.6, true);
  auto dim = view->dimView();
  auto darkening = view->darkeningView();
  auto trash = view->trashView();
  const size_t count = view->subviews().size();

  view->setChild(first);
  EXPECT_EQ(view->dimView(), dim);
  EXPECT_EQ(view->darkeningView(), darkening);
  EXPECT_EQ(view->trashView(), trash);
  EXPECT_FLOAT_EQ(view->trashView()->alpha(), 0.6f);

  // Replacing the picture must remove the old child, shading, darkening and icon as well as add
  // new ones; comparing the number of subviews finds any that stayed behind.
  view->setChild(PictureView(sdk::Color::blueColor()));
  EXPECT_NE(view->dimView(), dim);
  EXPECT_NE(view->darkeningView(), darkening);
  EXPECT_NE(view->trashView(), trash);
  EXPECT_EQ(first->superview(), nullptr);
  EXPECT_EQ(view->subviews().size(), count) << "the old views left";
  EXPECT_EQ(view->trashView()->alpha(), 0);
  EXPECT_EQ(view->darkeningView()->alpha(), 0);
  // Back to front: placeholder, picture, band, shading, darkening, trash icon.
  auto subviews = view->subviews();
  // Fatal on a mismatch, since the lines after it index the list.
  ASSERT_EQ(subviews.size(), 6u);
  EXPECT_EQ(subviews[1], view->child());
  EXPECT_EQ(subviews[2], view->stripesView());
  EXPECT_EQ(subviews[3], view->dimView());
  EXPECT_EQ(subviews[4], view->darkeningView());
  EXPECT_EQ(subviews[5], view->trashView());
  // The ring's 2 points plus half of the picture's 100 give 52.
  EXPECT_DOUBLE_EQ(view->trashView()->center().x, 52) << "centred on the picture";
}

TEST_F(SnapshotTest, DarkAlphaFollowsWhenForcedOnlyGrowsOtherwiseAndFadesOutBelowATenth) {
  auto view = make();
  // Both helpers fetch the view anew and read its set alpha, which takes an animation's end value
  // at once; what is on screen has to be read from the presentation layer.
  auto trash = [&] { return view->trashView()->alpha(); };
  auto darkening = [&] { return view->darkeningView()->alpha(); };

  view->setDarkAlpha(0.7, true);
  EXPECT_FLOAT_EQ(trash(), 0.7f);
  // The darkening gets 0.8 of the given value: 0.8 * 0.7 = 0.56.
  EXPECT_FLOAT_EQ(darkening(), 0.56f);
  view->setDarkAlpha(0.5, false);
  EXPECT_FLOAT_EQ(trash(), 0.7f) << "unforced, it does not shrink";
  view->setDarkAlpha(0.9, false);
  EXPECT_FLOAT_EQ(trash(), 0.9f) << "unforced, it grows";
  view->setDarkAlpha(0.3, true);
  EXPECT_FLOAT_EQ(trash(), 0.3f) << "forced, it follows down";

  // Below 0.1 and below the icon's present 0.3, so this starts the half-second fade.
  view->setDarkAlpha(0.05, false);
  EXPECT_EQ(trash(), 0) << "the fade's end value";
  // Half of the fade's 0.5 seconds, so the presentation layer must still be above 0.
  sdk_test::advance(0.25);
  EXPECT_GT(view->trashView()->layer()->presentationLayer()->opacity(), 0.0f) << "still fading";
  view->setDarkAlpha(0.8, false);
  EXPECT_EQ(trash(), 0) << "growing waits for the fade";
  // Together with the first 0.25 seconds this makes 0.55, past the fade's end, so the completion
  // has run and growth is allowed again.
  sdk_test::advance(0.3);
  view->setDarkAlpha(0.8, false);
  EXPECT_FLOAT_EQ(trash(), 0.8f) << "after the fade it grows again";
  view->setDarkAlpha(0.5, true);
  // 0.2 is less than the present 0.5 but not less than 0.1, so neither branch applies.
  view->setDarkAlpha(0.2, false);
  EXPECT_FLOAT_EQ(trash(), 0.5f) << "neither growing nor below a tenth: nothing";
}

TEST_F(SnapshotTest, TheLoadingPulseRunsOnceAndOffHidesTheBand) {
  auto view = make();
  view->setLoadingIndicatorActive(true);
  // Holding the mask here lets the test compare it after a second turn-on and look at its
  // animations after the band is turned off.
  std::shared_ptr<sdk::CALayer> mask = view->stripesView()->layer()->mask();
  ASSERT_NE(mask, nullptr);
  view->setLoadingIndicatorActive(true);
  EXPECT_EQ(view->stripesView()->layer()->mask(), mask) << "a second turn-on makes no second band";
  EXPECT_EQ(mask->animationKeys(), std::vector<std::string>{TabSnapshotWithSmoothedEdges::kPulseKey});
  auto pulse = std::dynamic_pointer_cast<sdk::CABasicAnimation>(mask->animationForKey("pulse"));
  ASSERT_NE(pulse, nullptr);
  EXPECT_EQ(pulse->keyPath(), "position.y");
  // The travel is four times the band's height, which is the picture's 150 without the ring.
  EXPECT_EQ(std::get<double>(pulse->byValue()), 4 * 150.0);
  EXPECT_TRUE(std::isinf(pulse->repeatCount()));
  EXPECT_FLOAT_EQ(view->stripesView()->alpha(), 0.25f);
  // The band starts one height above the picture and sweeps down over it.
  EXPECT_DOUBLE_EQ(mask->position().y, 75 - 150);
  // Five seconds are two and a half sweeps of 2 seconds, so an animation that ran once would be
  // over.
  sdk_test::advance(5.0);
  EXPECT_NE(mask->animationForKey("pulse"), nullptr) << "it repeats for ever";

  view->setLoadingIndicatorActive(false);
  EXPECT_EQ(view->stripesView()->alpha(), 0);
  EXPECT_TRUE(mask->animationKeys().empty());
}

TEST_F(SnapshotTest, UnloadAndReloadGoThroughAPngFile) {
  auto view = make(path());
  view->reloadImage();
  EXPECT_FALSE(view->isUnloaded()) << "reloading a loaded picture changes nothing";

  // The picture has not been written yet, so unloading has to create the file before it drops the
  // image.
  view->unloadImage();
  ASSERT_TRUE(view->isUnloaded());
  ASSERT_TRUE(view->isBackedByFile());
  EXPECT_TRUE(Same(view->child()->backgroundColor(), sdk::Color::whiteColor()));
  struct stat info {};
  ASSERT_EQ(stat(path().c_str(), &info), 0);
  // The mask leaves the permission bits: read and write for the owner, nothing for others.
  EXPECT_EQ(info.st_mode & 0777, 0600u);
  // Needs the pngcheck tool on the machine; if it is missing, the shell's exit status is not 0 and
  // the check fails.
  EXPECT_EQ(std::system(("pngcheck -q '" + path() + "' >/dev/null").c_str()), 0);
  view->unloadImage();  // nothing on an unloaded picture

  view->reloadImage();
  ASSERT_FALSE(view->isUnloaded());
  EXPECT_EQ(view->child()->image()->size().width, 40);
  EXPECT_EQ(view->child()->image()->size().height, 60);
  EXPECT_TRUE(Same(view->child()->backgroundColor(), sdk::Color::clearColor()));

  // Backed, a second unload writes nothing; a new picture is written anew.
  std::filesystem::remove(path());
  view->unloadImage();
  EXPECT_FALSE(std::filesystem::exists(path()));
  view->reloadImage();
  EXPECT_EQ(view->child()->image(), nullptr) << "the file is gone";
  view->setChild(PictureView(sdk::Color::greenColor()));
  EXPECT_FALSE(view->isBackedByFile());
  // The new picture cleared the backed state, so this save writes again although the view was
  // backed before.
  view->saveToFile();
  EXPECT_TRUE(view->isBackedByFile());
  EXPECT_TRUE(std::filesystem::exists(path()));
  EXPECT_FALSE(view->isUnloaded()) << "saving keeps the picture shown";
}

// A restored picture comes as PNG bytes: decoded only when shown, written to its file and
// unloaded from those bytes without encoding its pixels again.
TEST_F(SnapshotTest, KeptPngBytesAreDecodedWhenShownAndWrittenAsTheyAre) {
  auto view = make(path());
  const std::string png = sdk::ImagePNGRepresentation(Picture(30, 20, sdk::Color::blueColor()).get());
  // The picture is 30 x 20 pixels; at 2 pixels per point it must come back 15 points wide.
  view->setEncodedPicture(png, 2);
  EXPECT_TRUE(view->isUnloaded()) << "not decoded before it is shown";
  EXPECT_TRUE(view->isBacked());
  EXPECT_FALSE(view->isBackedByFile());
  // The bytes must be the very ones handed in, not a new encoding that merely looks the same.
  EXPECT_EQ(view->storedPicture().png, png);
  EXPECT_EQ(view->storedPicture().scale, 2);

  view->saveToFile();
  std::string written;
  ASSERT_TRUE(sdk::FileData::read(path(), &written));
  EXPECT_EQ(written, png) << "the file holds the kept bytes";
  EXPECT_TRUE(view->isUnloaded()) << "writing decodes nothing";

  view->reloadImage();
  ASSERT_FALSE(view->isUnloaded());
  EXPECT_EQ(view->child()->image()->size().width, 15);
  EXPECT_EQ(view->child()->image()->scale(), 2);
  EXPECT_TRUE(Same(view->child()->backgroundColor(), sdk::Color::clearColor()));
  // The view still counts as backed by the deleted file, so the reload below succeeds only if the
  // kept bytes are tried first.
  std::filesystem::remove(path());
  view->unloadImage();
  EXPECT_TRUE(view->isUnloaded());
  view->reloadImage();
  EXPECT_FALSE(view->isUnloaded()) << "back from the bytes, without the file";

  // A new picture drops the bytes; bytes that are no PNG are no picture.
  view->setChild(PictureView());
  EXPECT_TRUE(view->encodedPicture().empty());
  EXPECT_FALSE(view->isBacked());
  struct Case {
    const char* name;
    std::string bytes;
  };
  // The two cases fail at different points: the first lacks the signature and is refused by
  // setEncodedPicture, while the cut PNG still has it and is dropped when reloadImage cannot
  // decode it.
  for (const Case& c : {Case{"not a picture", "not a picture"}, Case{"a cut PNG", png.substr(0, png.size() / 2)}}) {
    SCOPED_TRACE(c.name);
    view->setEncodedPicture(c.bytes, 1);
    view->reloadImage();
    EXPECT_TRUE(view->isUnloaded());
    EXPECT_TRUE(Same(view->child()->backgroundColor(), sdk::Color::whiteColor()));
    EXPECT_FALSE(view->isBacked()) << "not tried again";
  }
}

// A session saves every card at each save: an unchanged picture is encoded once, and the
// bytes every save and the file get are that picture's PNG, as it was always written.
TEST_F(SnapshotTest, AnUnchangedPictureIsEncodedOnceForAllSavesAndANewOneAnew) {
  auto view = make(path());
  // Encoded directly by the library, so this reference copy does not add to the view's count.
  const std::string red = sdk::ImagePNGRepresentation(view->child()->image().get());
  EXPECT_EQ(view->pixelEncodeCount(), 0u) << "nothing is encoded before a save";
  EXPECT_EQ(view->storedPicture().png, red);
  EXPECT_EQ(view->storedPicture().png, red);
  EXPECT_EQ(view->pixelEncodeCount(), 1u);

  // Written to its file and shown read back: still the same bytes, no encoding.
  view->saveToFile();
  std::string written;
  ASSERT_TRUE(sdk::FileData::read(path(), &written));
  EXPECT_EQ(written, red);
  // The shown image is now the one read from the file. The count stays at 1 only because
  // saveToFile ties the existing encoding to it.
  EXPECT_EQ(view->storedPicture().png, red);
  EXPECT_EQ(view->pixelEncodeCount(), 1u);

  // A new picture, given as a new view or put straight into the picture's view, has new
  // bytes, encoded once each.
  view->setChild(PictureView(sdk::Color::greenColor()));
  const std::string green = sdk::ImagePNGRepresentation(view->child()->image().get());
  ASSERT_NE(green, red);
  EXPECT_EQ(view->storedPicture().png, green);
  EXPECT_EQ(view->storedPicture().png, green);
  EXPECT_EQ(view->pixelEncodeCount(), 2u);
  // This bypasses setChild, so no state is reset; the change is noticed when the shown image is
  // compared with the one last encoded.
  view->child()->setImage(Picture(40, 60, sdk::Color::blueColor()));
  const std::string blue = sdk::ImagePNGRepresentation(view->child()->image().get());
  ASSERT_NE(blue, green);
  EXPECT_EQ(view->storedPicture().png, blue);
  ASSERT_TRUE(view->writeImageToFile());
  ASSERT_TRUE(sdk::FileData::read(path(), &written));
  EXPECT_EQ(written, blue);
  // One encoding each for red, green and blue; the write just above reused the bytes made for the
  // archive read before it.
  EXPECT_EQ(view->pixelEncodeCount(), 3u);

  // Unloaded, the saves read the file; nothing is encoded.
  view->unloadImage();
  ASSERT_TRUE(view->isUnloaded());
  EXPECT_EQ(view->storedPicture().png, blue);
  EXPECT_EQ(view->pixelEncodeCount(), 3u);
  std::filesystem::remove(path());
}

TEST_F(SnapshotTest, AFailedWriteKeepsThePictureAndAViewWithoutPathNeverWrites) {
  // The parent folder does not exist, which makes the write fail.
  auto unwritable = make(sdk::AppHome::tmp() + "/missing-folder/snapshot_T.png");
  std::shared_ptr<sdk::Image> picture = unwritable->child()->image();
  unwritable->unloadImage();
  EXPECT_FALSE(unwritable->isUnloaded());
  EXPECT_FALSE(unwritable->isBackedByFile());
  EXPECT_EQ(unwritable->child()->image(), picture);
  // saveToFile takes the same failing write and must not replace the shown image either.
  unwritable->saveToFile();
  EXPECT_FALSE(unwritable->isBackedByFile());
  EXPECT_EQ(unwritable->child()->image(), picture);

  auto pathless = make();
  pathless->saveToFile();
  EXPECT_FALSE(pathless->isBackedByFile());
  // Without a path there is nothing to write and no kept bytes, so the image is dropped and the
  // reload below finds no source.
  pathless->unloadImage();
  EXPECT_TRUE(pathless->isUnloaded()) << "dropped: the sketch shows";
  pathless->reloadImage();
  EXPECT_TRUE(pathless->isUnloaded());
  EXPECT_TRUE(Same(pathless->child()->backgroundColor(), sdk::Color::whiteColor()));
  // Covers both views: the failed write left nothing behind, and the view without a path created
  // no file.
  EXPECT_TRUE(std::filesystem::is_empty(sdk::AppHome::tmp()));
}

}  // namespace
