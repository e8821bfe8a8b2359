// Screen, device and application facts, the Open Sans faces, images scaled, saved and
// loaded from the base folder or a URL, the gradient view and the aspect-filling image view.
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "sdk/foundation/app_home.h"
#include "sdk/foundation/testing/test_url_protocol.h"
#include "sdk/foundation/thread.h"
#include "sdk/foundation/url_protocol.h"
#include "sdk/text/ct_font_manager.h"
#include "sdk/uikit/color.h"
#include "sdk/uikit/device.h"
#include "sdk/uikit/graphics_context.h"
#include "sdk/uikit/testing/pixels.h"
#include "sdk/uikit/testing/scene.h"
#include "sdk/uikit/testing/time.h"
#include "sdk/uikit/view_controller.h"
#include "toolkit/categories/aspect_image_view.h"
#include "toolkit/categories/font_zarvo.h"
#include "toolkit/categories/gradient.h"
#include "toolkit/categories/image_zarvo.h"
#include "toolkit/categories/screen_zarvo.h"
#include "services/shell/utility.h"

namespace fs = std::filesystem;
using sdk::CGPoint;
using sdk::CGRect;
using sdk::CGSize;

namespace {

// The form pixelAt gives: alpha in the top byte, then red, green and blue.
constexpr uint32_t kRed = 0xffff0000;
constexpr uint32_t kBlue = 0xff0000ff;

// Sets only the three screen facts; the rest of the configuration keeps its defaults.
sdk::DeviceConfiguration Screen(double width, double height, double scale) {
  sdk::DeviceConfiguration device;
  device.screenWidth = width;
  device.screenHeight = height;
  device.screenScale = scale;
  return device;
}

// A picture of `size` pixels, red on the left half and blue on the right.
std::shared_ptr<sdk::Image> RedBlue(CGSize size) {
  // The red view covers the whole picture and the blue one is laid over its right half. Rendering
  // at scale 1 makes a point a pixel, so in a 6 by 3 picture columns 0 to 2 are red and 3 to 5
  // blue.
  auto view = std::make_shared<sdk::View>(CGRect{{0, 0}, size});
  view->setBackgroundColor(sdk::Color::redColor());
  auto right = std::make_shared<sdk::View>(CGRect{{size.width / 2, 0}, {size.width / 2, size.height}});
  right->setBackgroundColor(sdk::Color::blueColor());
  view->addSubview(right);
  return sdk_test::renderImage(view.get(), 1);
}

// Compares by value, so two separate objects of one colour are equal; a null on either side never
// matches, not even another null.
bool SameColor(const std::shared_ptr<sdk::Color>& a, const std::shared_ptr<sdk::Color>& b) {
  return a && b && a->isEqual(*b);
}

// Gives each test a fresh temporary home and clears the settings that outlive a test object. A
// test that needs fonts calls useBundleWithFonts, which swaps in a second home with a bundle that
// the fixture then owns and deletes.
class CategoriesTest : public ::testing::Test {
 protected:
  void SetUp() override { home_ = sdk::AppHome::setupTemporary(); }
  void TearDown() override {
    // The device configuration and the font registrar are set through static calls and would carry
    // over into the next test. The registrar may also be a lambda that refers to locals of a test
    // that has ended.
    sdk::Device::reset();
    FontZarvo::setRegistrarForTesting(nullptr);
    // Only useBundleWithFonts sets bundle_, so this deletes no folder the fixture did not make.
    if (!bundle_.empty()) fs::remove_all(bundle_);
  }
  // A bundle of its own (with a "fonts" folder) under a new temporary home.
  fs::path useBundleWithFonts() {
    // The process id keeps the folders of test programs running at the same time apart.
    bundle_ = fs::temp_directory_path() / ("zarvo-categories-bundle-" + std::to_string(getpid()));
    fs::create_directories(bundle_ / "fonts");
    home_ = sdk::AppHome::setupTemporary(bundle_.string());
    return bundle_ / "fonts";
  }
  std::string home_;
  fs::path bundle_;
};

// The expected density is 163 for a phone's frame and 132 for a tablet's, times the scale: 163 * 2
// = 326 and 132 * 2 = 264. One pixel is 1 / scale points, and the resolution is the size in points
// times the scale, so 320 by 568 at scale 2 gives 640 by 1136. The centre stays in points, (160,
// 284) for that screen.
TEST_F(CategoriesTest, ScreenFactsFollowTheScreenAndItsScale) {
  struct Case {
    double width, height, scale;
    double ppi, pixel;
    CGSize resolution;
  } cases[] = {
      {320, 568, 2, 326, 0.5, {640, 1136}},    // a phone
      {768, 1024, 1, 132, 1, {768, 1024}},     // a tablet
      {640, 960, 1, 163, 1, {640, 960}},       // the widest frame that is still a phone's
      {768, 1024, 2, 264, 0.5, {1536, 2048}},  // a tablet at scale 2
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.width << "x" << c.height << "@" << c.scale);
    sdk::Device::configure(Screen(c.width, c.height, c.scale));
    EXPECT_DOUBLE_EQ(ScreenZarvo::ppi(), c.ppi);
    EXPECT_DOUBLE_EQ(ScreenZarvo::pixel(), c.pixel);
    EXPECT_EQ(ScreenZarvo::resolution(), c.resolution);
    EXPECT_EQ(ScreenZarvo::center(), (CGPoint{c.width / 2, c.height / 2}));
  }
}

// The family counts as well as the number: "iPhone3,1" is low end while "iPad3,1" is not. The
// limit lies between "iPhone3,3" and "iPhone4,1".
TEST_F(CategoriesTest, LowEndIsTheMachinesOfTheOldestPhones) {
  struct Case {
    const char* machine;
    bool lowEnd;
  } cases[] = {{"iPhone3,1", true},  {"iPhone3,3", true}, {"iPhone4,1", false},
               {"iPhone6,1", false}, {"iPad3,1", false},  {"", false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.machine);
    sdk::DeviceConfiguration device;
    device.machine = c.machine;
    sdk::Device::configure(device);
    EXPECT_EQ(DeviceZarvo::platform(), c.machine);
    EXPECT_EQ(DeviceZarvo::lowEnd(), c.lowEnd);
  }
}

// No scene is made here, so there is no window to ask. Portrait and landscape are both false,
// which means that neither may be written as the opposite of the other.
TEST_F(CategoriesTest, WithoutAnApplicationThereIsNoOrientationRootViewOrStatusBar) {
  EXPECT_FALSE(ScreenZarvo::isPortrait());
  EXPECT_FALSE(ScreenZarvo::isLandscape());
  EXPECT_EQ(ApplicationZarvo::rootView(), nullptr);
  EXPECT_EQ(ApplicationZarvo::statusBarHeight(), 0);
}

TEST_F(CategoriesTest, OrientationRootViewAndStatusBarComeFromTheKeyWindow) {
  sdk_test::TestScene scene;
  // The scene's window exists by now but has no root controller, and the orientation needs one;
  // the same question is answered with true once the controller is set below.
  EXPECT_FALSE(ScreenZarvo::isPortrait()) << "a window without a root controller";
  EXPECT_EQ(ApplicationZarvo::rootView(), nullptr);

  auto root = std::make_shared<sdk::ViewController>();
  scene.window()->setRootViewController(root);
  sdk_test::runUntilIdle();
  EXPECT_TRUE(ScreenZarvo::isPortrait());
  EXPECT_FALSE(ScreenZarvo::isLandscape());
  EXPECT_EQ(ApplicationZarvo::rootView(), root->view());
  EXPECT_EQ(ApplicationZarvo::statusBarHeight(), 20);

  sdk::Device::setOrientation(sdk::DeviceOrientation::LandscapeLeft);
  // Moves the test's clock on by a second before the new orientation is checked.
  sdk_test::advance(1);
  EXPECT_FALSE(ScreenZarvo::isPortrait());
  EXPECT_TRUE(ScreenZarvo::isLandscape());
  EXPECT_EQ(ApplicationZarvo::statusBarHeight(), 20) << "the bar's thickness, not its length";
}

// Asks for each weight twice and checks that a face is registered on first use only. The files
// hold just the word "font": the registrar set here accepts any path, so no real font data is
// needed.
TEST_F(CategoriesTest, OpenSansFacesByWeightRegisteredOnce) {
  fs::path fonts = useBundleWithFonts();
  for (const char* name : {"OpenSans-Regular", "OpenSans-Semibold", "OpenSans-Bold"})
    std::ofstream(fonts / (std::string(name) + ".ttf")) << "font";
  std::vector<std::string> registered;
  // Records the file names in the order of registration and reports success for each. It refers to
  // `registered`, a local, so it must not be called after the test; TearDown removes it.
  FontZarvo::setRegistrarForTesting([&](const std::string& path) {
    registered.push_back(fs::path(path).filename().string());
    return true;
  });

  struct Case {
    int weight;
    const char* name;  // null: no font
  } cases[] = {{0, "OpenSans"}, {1, "OpenSans-Semibold"}, {2, "OpenSans-Bold"}, {3, nullptr}, {-1, nullptr}};
  // The second round repeats requests already answered, so a face registered again would show up
  // as an extra entry in the list checked at the end.
  for (int round = 0; round < 2; ++round) {
    for (const Case& c : cases) {
      SCOPED_TRACE(c.weight);
      std::shared_ptr<sdk::Font> font = FontZarvo::openSansWithSize(14, c.weight);
      if (!c.name) {
        // Weights outside 0 to 2 give no font instead of the nearest face.
        EXPECT_EQ(font, nullptr);
        continue;
      }
      ASSERT_NE(font, nullptr);
      EXPECT_EQ(font->fontName(), c.name);
      EXPECT_EQ(font->pointSize(), 14);
      EXPECT_EQ(font->familyName(), "Open Sans");
    }
  }
  // Leaving out the weight gives the regular face.
  EXPECT_EQ(FontZarvo::openSansWithSize(9)->fontName(), "OpenSans");
  // Seven requests by now got a font, six in the two rounds and one at size 9, yet three files
  // were registered, in the order the weights were first asked for. The regular file is
  // "OpenSans-Regular.ttf" though its font is named "OpenSans".
  EXPECT_EQ(registered,
            (std::vector<std::string>{"OpenSans-Regular.ttf", "OpenSans-Semibold.ttf", "OpenSans-Bold.ttf"}));
}

// No test registrar is set, so these names go through the real registration. The refusals cover a
// file whose content is no font, a name without a file, a folder named like a font file and a name
// that climbs out of the fonts folder.
TEST_F(CategoriesTest, LoadFontRegistersOnlyAFontFileOfTheBundle) {
  fs::path fonts = useBundleWithFonts();
  fs::create_directories(fonts / "Folder.ttf");
  std::ofstream(fonts / "Text.ttf") << "no font at all";
  EXPECT_FALSE(FontZarvo::loadFont("Text"));
  EXPECT_FALSE(FontZarvo::loadFont("Missing"));
  EXPECT_FALSE(FontZarvo::loadFont("Folder"));
  EXPECT_FALSE(FontZarvo::loadFont("../fonts/Text")) << "names stay inside the bundle";
}

// The application's own bundle: its three faces register, and the Open Sans fonts handed
// out afterwards draw with the bundle's files.
TEST_F(CategoriesTest, TheApplicationsFontsComeFromItsBundle) {
  // bundle_ is left empty on purpose: TearDown deletes the folder it names, and this one is the
  // application's own bundle.
  home_ = sdk::AppHome::setupTemporary(ZARVO_BUNDLE_DIR);
  const std::string fonts = std::string(ZARVO_BUNDLE_DIR) + "/fonts/";
  for (const char* name : {"OpenSans-Regular", "OpenSans-Semibold", "OpenSans-Bold"})
    EXPECT_TRUE(FontZarvo::loadFont(name)) << name;
  const struct {
    int weight;
    const char* file;
  } faces[] = {{0, "OpenSans-Regular.ttf"}, {1, "OpenSans-Semibold.ttf"}, {2, "OpenSans-Bold.ttf"}};
  for (const auto& face : faces) {
    std::shared_ptr<sdk::Font> font = FontZarvo::openSansWithSize(14, face.weight);
    ASSERT_NE(font, nullptr);
    // The file behind the font is compared because a name alone would not tell the bundle's face
    // from an Open Sans installed on the system.
    EXPECT_EQ(sdk::CTFontCopyURL(*font->ctFont()), fonts + face.file);
  }
}

TEST_F(CategoriesTest, ScaledImagesKeepTheirPictureAtTheScreensScale) {
  sdk::Device::configure(Screen(320, 568, 2));
  std::shared_ptr<sdk::Image> picture = RedBlue({2, 1});
  ASSERT_NE(picture, nullptr);
  // The size is in points and the screen's scale is 2, so 4 by 2 points become 8 by 4 pixels. The
  // last pixel is therefore (7, 3), in the blue half, while (0, 0) is in the red one.
  std::shared_ptr<sdk::Image> scaled = ImageZarvo::scaleToSize(*picture, {4, 2}, true);
  ASSERT_NE(scaled, nullptr);
  EXPECT_EQ(scaled->size(), (CGSize{4, 2}));
  EXPECT_EQ(scaled->scale(), 2);
  EXPECT_EQ(sdk::CGImageGetWidth(scaled->CGImage()), 8u);
  EXPECT_EQ(sdk_test::pixelAt(scaled.get(), 0, 0), kRed);
  EXPECT_EQ(sdk_test::pixelAt(scaled.get(), 7, 3), kBlue);
  // A side of zero leaves nothing to draw, and the result is null.
  EXPECT_EQ(ImageZarvo::scaleToSize(*picture, {0, 2}, false), nullptr);

  // Too large for a context: nothing, and nothing drawn into the caller's context.
  sdk::GraphicsBeginImageContextWithOptions({2, 2}, false, 1);
  EXPECT_EQ(ImageZarvo::scaleToSize(*picture, {100000, 100000}, false), nullptr);
  // Taken while the caller's context is still open. Had the failed call ended that context in
  // place of its own, there would be no image to take here.
  std::shared_ptr<sdk::Image> callers = sdk::GraphicsGetImageFromCurrentImageContext();
  sdk::GraphicsEndImageContext();
  ASSERT_NE(callers, nullptr);
  // The context was begun as not opaque, so a pixel nobody drew on reads 0; a picture drawn into
  // it by mistake would have left red here.
  EXPECT_EQ(sdk_test::pixelAt(callers.get(), 0, 0), 0u);
}

TEST_F(CategoriesTest, SavedImagesLoadBackTheSamePixels) {
  std::shared_ptr<sdk::Image> picture = RedBlue({6, 3});
  ASSERT_NE(picture, nullptr);
  std::string path = home_ + "/saved.png";
  ASSERT_TRUE(ImageZarvo::saveToFile(*picture, path));
  struct stat info;
  ASSERT_EQ(stat(path.c_str(), &info), 0);
  // The mask keeps the permission bits alone: the owner may read and write the file, and nobody
  // else may do either.
  EXPECT_EQ(info.st_mode & 0777, 0600u);
  std::shared_ptr<sdk::Image> loaded = sdk::Image::imageWithContentsOfFile(path);
  ASSERT_NE(loaded, nullptr);
  EXPECT_EQ(loaded->size(), (CGSize{6, 3}));
  // Reads the middle row across the edge between the colours: columns 0, 1 and 2 are red, 3, 4 and
  // 5 blue.
  for (int x = 0; x < 6; ++x) EXPECT_EQ(sdk_test::pixelAt(loaded.get(), x, 1), x < 3 ? kRed : kBlue) << x;

  EXPECT_FALSE(ImageZarvo::saveToFile(*picture, home_ + "/no/such/folder/saved.png"));
  // A failed save leaves nothing behind, so the missing folders must not have been created on the
  // way.
  EXPECT_FALSE(fs::exists(home_ + "/no/such/folder"));
}

// One file of 40 by 20 pixels is read under two scales. Its pixels stay the same and the size in
// points is pixels / scale: 20 by 10 at scale 2, 40 by 20 at scale 1.
TEST_F(CategoriesTest, ImagesUnderTheBaseFolderTakeTheScreensScale) {
  fs::create_directories(Utility::appBasePath() + "/images");
  ASSERT_TRUE(ImageZarvo::saveToFile(*RedBlue({40, 20}), Utility::appBasePath() + "/images/logo.png"));

  struct Case {
    double scale;
    CGSize size;
    double imageScale;
  } cases[] = {{2, {20, 10}, 2}, {1, {40, 20}, 1}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.scale);
    sdk::Device::configure(Screen(320, 568, c.scale));
    std::shared_ptr<sdk::Image> image = ImageZarvo::imageFromDovraPath("images/logo.png");
    ASSERT_NE(image, nullptr);
    EXPECT_EQ(image->size(), c.size);
    EXPECT_EQ(image->scale(), c.imageScale);
    EXPECT_EQ(image->imageOrientation(), sdk::ImageOrientation::Up);
    EXPECT_EQ(sdk_test::pixelAt(image.get(), 0, 0), kRed);
  }

  sdk::Device::configure(Screen(320, 568, 2));
  std::shared_ptr<sdk::Image> sized = ImageZarvo::imageFromDovraPath("images/logo.png", {10, 10});
  ASSERT_NE(sized, nullptr);
  // With a size given, that size in points wins over the file's own, 20 by 10 at this scale, and
  // its aspect is not kept.
  EXPECT_EQ(sized->size(), (CGSize{10, 10}));

  // Files outside the base folder, reachable by climbing out or by an absolute path.
  std::string outside = home_ + "/Library/logo.png";
  // A real picture is put outside the base folder, so that a null for its absolute path comes from
  // the path being refused and not from a file that cannot be read. Both climbing paths below end
  // two folders above the base folder, the second after first entering "images".
  fs::copy_file(Utility::appBasePath() + "/images/logo.png", outside);
  for (const std::string& path :
       {std::string("images/missing.png"), std::string("../../logo.png"), std::string("images/../../../logo.png"),
        outside, std::string(), std::string("images")}) {
    SCOPED_TRACE(path);
    EXPECT_EQ(ImageZarvo::imageFromDovraPath(path), nullptr);
  }
}

TEST_F(CategoriesTest, GradientStartsClearAndVerticalAndFollowsItsSetters) {
  Gradient gradient(CGRect{{0, 0}, {10, 10}});
  // A reference to the view's own layer, so each check below sees what the setters have just done
  // to it.
  sdk::CAGradientLayer& layer = gradient.gradientLayer();
  EXPECT_FALSE(gradient.clipsToBounds());
  EXPECT_FALSE(gradient.isUserInteractionEnabled());
  EXPECT_TRUE(gradient.isVertical());
  ASSERT_EQ(layer.colors().size(), 2u);
  // The clear colours are compared by value. The lists further down compare shared pointers, so
  // there the layer must hold the very objects that were passed in.
  EXPECT_TRUE(SameColor(layer.colors()[0], sdk::Color::clearColor()));
  EXPECT_TRUE(SameColor(layer.colors()[1], sdk::Color::clearColor()));
  EXPECT_EQ(layer.locations(), (std::vector<sdk::CGFloat>{0, 1}));
  EXPECT_EQ(layer.startPoint(), (CGPoint{0, 0}));
  EXPECT_EQ(layer.endPoint(), (CGPoint{0, 1}));

  auto red = sdk::Color::redColor();
  auto blue = sdk::Color::blueColor();
  gradient.setColor1(red);
  gradient.setColor2(blue);
  gradient.setLocation1(0.25);
  gradient.setLocation2(0.75);
  EXPECT_EQ(layer.colors(), (std::vector<std::shared_ptr<sdk::Color>>{red, blue}));
  EXPECT_EQ(layer.locations(), (std::vector<sdk::CGFloat>{0.25, 0.75}));
  gradient.setColor(blue);
  // setColor gives both ends of the gradient the same colour.
  EXPECT_EQ(layer.colors(), (std::vector<std::shared_ptr<sdk::Color>>{blue, blue}));

  // The same direction leaves the layer alone: what was put on it stays.
  layer.setEndPoint({0.5, 0.5});
  gradient.setVertical(true);
  // The point (0.5, 0.5) belongs to neither direction, so finding it unchanged shows that a
  // repeated setVertical(true) wrote nothing. The change to horizontal then does write: the end
  // point moves to (1, 0) and the start stays at (0, 0).
  EXPECT_EQ(layer.endPoint(), (CGPoint{0.5, 0.5}));
  gradient.setVertical(false);
  EXPECT_EQ(layer.endPoint(), (CGPoint{1, 0}));
  EXPECT_EQ(layer.startPoint(), (CGPoint{0, 0}));

  Gradient given(CGRect{{0, 0}, {10, 10}}, red, blue);
  EXPECT_EQ(given.gradientLayer().colors(), (std::vector<std::shared_ptr<sdk::Color>>{red, blue}));
}

// Traces the frame rule. A 200 by 100 image has aspect 2; the view of 100 by 300 has 0.33, so the
// height decides and the width is 2 * 300 = 600. With keepWidth the width decides and the height
// is 100 / 2 = 50. At equal aspects both ways give the same frame. For a height of 0 the view's
// aspect is infinite, so the width decides: 200 / 2 = 100.
TEST_F(CategoriesTest, AspectImageViewFillsAndCutsAtTheBottomOrRight) {
  struct Case {
    const char* name;
    CGSize image, bounds;
    bool keepWidth;
    CGSize shown;
  } cases[] = {
      {"wide image, tall view", {200, 100}, {100, 300}, false, {600, 300}},
      {"wide image, tall view, keep width", {200, 100}, {100, 300}, true, {100, 50}},
      {"tall image, wide view", {100, 200}, {300, 100}, false, {300, 600}},
      {"same aspect", {100, 50}, {200, 100}, false, {200, 100}},
      {"view of no height", {100, 50}, {200, 0}, false, {200, 100}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    AspectImageView view(RedBlue(c.image));
    EXPECT_EQ(view.frame(), sdk::CGRectZero);
    EXPECT_TRUE(view.clipsToBounds());
    EXPECT_TRUE(SameColor(view.imageView()->backgroundColor(), sdk::Color::whiteColor()));
    ASSERT_EQ(view.subviews().size(), 1u);
    // Set before the layout runs, since the setter does not ask for a new one.
    view.setKeepWidth(c.keepWidth);
    view.setFrame(CGRect{{0, 0}, c.bounds});
    // Runs the pending layout at once, without waiting for the main loop.
    view.layoutIfNeeded();
    EXPECT_EQ(view.imageView()->frame(), (CGRect{{0, 0}, c.shown}));
  }

  // Without an image the image view stays where it was; a new image lays out again.
  AspectImageView view(nullptr);
  view.setFrame(CGRect{{0, 0}, {100, 100}});
  view.layoutIfNeeded();
  // With no image, layoutSubviews returns before it touches the frame.
  EXPECT_EQ(view.imageView()->frame(), sdk::CGRectZero);
  view.setImage(RedBlue({50, 100}));
  view.layoutIfNeeded();
  // The aspect of 0.5 is below the view's 1, so the width decides: 100 wide and 100 / 0.5 = 200
  // high.
  EXPECT_EQ(view.imageView()->frame(), (CGRect{{0, 0}, {100, 200}}));
  EXPECT_EQ(view.imageView()->image(), view.image());
}

// Loads of asyncLoadFromURL come from a table of answers registered as a URL protocol.
class AsyncImageLoadTest : public CategoriesTest {
 protected:
  void SetUp() override {
    // The base set-up runs first, and TearDown undoes the steps in reverse, taking the table out
    // before the base clears its state.
    CategoriesTest::SetUp();
    sdk::URLProtocol::registerClass(table_->protocolClass());
  }
  void TearDown() override {
    sdk::URLProtocol::unregisterClass(table_->protocolClass());
    CategoriesTest::TearDown();
  }
  // Loads the URL; the image the block was given, once it was called.
  std::shared_ptr<sdk::Image> load(const std::string& url) {
    // The block writes to these locals by reference, so this call has to stay here until the block
    // has run; the loop below waits for it.
    bool called = false, onMain = false;
    std::shared_ptr<sdk::Image> image;
    ImageZarvo::asyncLoadFromURL(sdk::URL::URLWithString(url), [&](std::shared_ptr<sdk::Image> loaded) {
      called = true;
      onMain = sdk::Thread::isMainThread();
      image = std::move(loaded);
    });
    // The block is due on the main queue, which cannot run it while this thread is still busy
    // here.
    EXPECT_FALSE(called) << "never before the call returns";
    // Generous: the huge answer is 64 MiB handed over in memory, slow on a busy machine.
    EXPECT_TRUE(sdk_test::RunMainLoopUntil([&] { return called; }, 60)) << url;
    EXPECT_TRUE(onMain) << url;
    return image;
  }
  std::shared_ptr<sdk_test::TestURLProtocolTable> table_ = sdk_test::TestURLProtocolTable::create();
};

TEST_F(AsyncImageLoadTest, TheBlockGetsTheImageOnTheMainQueueOrNothing) {
  std::string png = sdk::ImagePNGRepresentation(RedBlue({6, 4}).get());
  table_->add("http://images.test/a.png", sdk_test::TestURLPage(png));
  table_->add("http://images.test/page.html", sdk_test::TestURLPage("<html></html>"));
  table_->add("http://images.test/offline.png", {sdk_test::TestURLStep::Fail(-1009)});
  // Half of a valid picture arrives and then the load fails: the part received must not be handed
  // out as an image.
  table_->add("http://images.test/cut.png",
              {sdk_test::TestURLStep::Response(200), sdk_test::TestURLStep::Data(png.substr(0, png.size() / 2)),
               sdk_test::TestURLStep::Fail(-1005)});

  std::shared_ptr<sdk::Image> image = load("http://images.test/a.png");
  ASSERT_NE(image, nullptr);
  EXPECT_EQ(image->size(), CGSize({6, 4}));
  EXPECT_EQ(sdk_test::pixelAt(image.get(), 1, 1), kRed);
  EXPECT_EQ(sdk_test::pixelAt(image.get(), 5, 1), kBlue);
  // One request makes exactly one load, which also makes the index 0 below valid.
  ASSERT_EQ(table_->loadsOf("http://images.test/a.png").size(), 1u);
  EXPECT_TRUE(table_->loadsOf("http://images.test/a.png")[0].startedOnLoadingThread) << "off the main thread";

  // Larger than any image file the system reads: the load stops there.
  std::string half(sdk::Image::kMaxFileBytes / 2 + 1, 'x');
  table_->add("http://images.test/huge.png", {sdk_test::TestURLStep::Response(200), sdk_test::TestURLStep::Data(half),
                                              sdk_test::TestURLStep::Data(half), sdk_test::TestURLStep::Finish()});

  // The failures differ in kind: a complete answer that is no picture, a load that fails at once,
  // one cut off midway, one over the size limit and a scheme that the table has no answer for. The
  // block is still called for each, with null.
  for (const char* url : {"http://images.test/page.html", "http://images.test/offline.png",
                          "http://images.test/cut.png", "http://images.test/huge.png", "nohandler://images.test/a.png"})
    EXPECT_EQ(load(url), nullptr) << url;
  ASSERT_EQ(table_->loadsOf("http://images.test/huge.png").size(), 1u);
  // The oversized load was started once and stopped once, so it was neither tried again nor left
  // running.
  EXPECT_EQ(table_->loadsOf("http://images.test/huge.png")[0].stops, 1);
}

}  // namespace
