/*
 * Follows the QR activity from choosing an address to a picture that another reader can decode.
 * The activity tests ask canPerformWithActivityItems first, then prepare, then make the
 * controller, because the controller takes the URL that the prepare step stored. The view tests
 * present the controller in a test scene, since the picture is made at the first layout, and then
 * check its frame, its pixels and the text zbarimg reads back.
 */
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "app/qr/qr_encoder_activity.h"
#include "app/qr/qr_encoder_view_controller.h"
#include "browser/model/testing/test_browser.h"
#include "sdk/foundation/app_home.h"
#include "sdk/media/testing/code_pictures.h"
#include "sdk/uikit/application.h"
#include "sdk/uikit/device.h"
#include "sdk/uikit/image.h"
#include "sdk/uikit/image_view.h"
#include "sdk/uikit/testing/pixels.h"
#include "sdk/uikit/testing/scene.h"
#include "sdk/uikit/testing/time.h"
#include "sdk/uikit/testing/touches.h"
#include "sdk/uikit/view.h"
#include "sdk/uikit/window.h"

namespace {

// Holds a URL object, which is what the activity looks for; the same address as a plain string
// value is not accepted, as the "text only" row shows.
sdk::Value URLItem(const std::string& text) {
  return sdk::Value::withObject(std::make_shared<sdk::URL>(sdk::URL::URLWithString(text)));
}

// A browser item showing the address ("" for none).
sdk::Value BrowserItem(const std::string& text) {
  auto browser = std::make_shared<zarvo_test::TestBrowser>();
  // With no text currentURL keeps its initial value, which gives the case of a browser that has no
  // address yet.
  if (!text.empty()) browser->currentURL = sdk::URL::URLWithString(text);
  // Stored under the base type, the one SharableURL asks the value for.
  return sdk::Value::withObject(std::shared_ptr<zarvo::WebBrowserBase>(browser));
}

TEST(QREncoderActivityTest, OffersItselfForTheFirstWebAddressAmongTheItems) {
  struct Case {
    const char* name;
    std::vector<sdk::Value> items;
    std::string shown;  // empty: not offered
  };
  // The rows cover both the refusals and the order: an item that yields no address is passed over,
  // and the first one that does wins even when a later one would do too.
  const Case cases[] = {
      {"no items", {}, ""},
      {"a file URL", {URLItem("file:///tmp/page.html")}, ""},
      {"a browser showing a local file", {BrowserItem("file:///tmp/page.html")}, ""},
      {"text only", {sdk::Value("https://example.com/")}, ""},
      {"a plain URL", {sdk::Value("title"), URLItem("https://example.com/a")}, "https://example.com/a"},
      {"a browser's URL", {BrowserItem("http://example.org/b?c=d")}, "http://example.org/b?c=d"},
      {"a browser without a URL is skipped for a later URL",
       {BrowserItem(""), URLItem("https://later.example/")},
       "https://later.example/"},
      {"the first of two",
       {URLItem("https://first.example/"), BrowserItem("https://second.example/")},
       "https://first.example/"},
      {"a file before a browser",
       {URLItem("file:///x"), BrowserItem("https://second.example/")},
       "https://second.example/"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Owned by a shared_ptr because activityViewController calls shared_from_this, which throws
    // std::bad_weak_ptr on an object that no shared_ptr owns.
    auto activity = std::make_shared<QREncoderActivity>();
    EXPECT_EQ(activity->canPerformWithActivityItems(c.items), !c.shown.empty());
    // Nothing was offered, so there is no URL to prepare or to show.
    if (c.shown.empty()) continue;
    activity->prepareWithActivityItems(c.items);
    EXPECT_EQ(activity->url().absoluteString(), c.shown);
    auto controller = std::dynamic_pointer_cast<QREncoderViewController>(activity->activityViewController());
    ASSERT_NE(controller, nullptr);
    EXPECT_EQ(controller->stringToEncode(), c.shown);
    EXPECT_EQ(controller->delegate(), activity);
  }
}

TEST(QREncoderActivityTest, NamesTitleAndPicture) {
  // The title and the picture are looked up in the bundle, so it has to be set up before either is
  // asked for.
  sdk::AppHome::setupTemporary(ZARVO_BUNDLE_DIR);
  // A plain local is enough here, as none of the calls below reaches shared_from_this.
  QREncoderActivity activity;
  const std::string type = activity.activityType();
  const std::string suffix = ".QREncoderActivity";
  // Strictly longer, so the unsigned subtraction below cannot wrap around and some prefix must
  // stand before the suffix.
  ASSERT_GT(type.size(), suffix.size());
  EXPECT_EQ(type.substr(type.size() - suffix.size()), suffix);
  EXPECT_FALSE(activity.activityTitle().empty());
  std::shared_ptr<sdk::Image> image = activity.activityImage();
  ASSERT_NE(image, nullptr) << "the bundle's skin/activity/qrcode";
  EXPECT_EQ(activity.activityImage(), image) << "loaded once";
}

class QREncoderViewTest : public ::testing::Test {
 protected:
  // Presents the activity's code view over the window's root controller.
  std::shared_ptr<QREncoderViewController> present(const std::shared_ptr<QREncoderActivity>& activity) {
    root = std::make_shared<sdk::ViewController>();
    scene.window()->setRootViewController(root);
    auto controller = std::dynamic_pointer_cast<QREncoderViewController>(activity->activityViewController());
    root->presentViewController(controller, true, nullptr);
    // The presentation is animated; settling it and then the queue gives the view its layout,
    // without which imageView() is still null.
    sdk_test::finishAllAnimations();
    sdk_test::runUntilIdle();
    return controller;
  }

  // The code's picture decoded by zbarimg.
  std::optional<std::string> decoded(const QREncoderViewController& controller) {
    std::string path = sdk_test::TemporaryPath("code.png");
    // writePNG answers with an error text, so an empty string means the file was written.
    EXPECT_EQ(sdk_test::writePNG(controller.imageView()->image().get(), path), "");
    return sdk_test::DecodeWithZbarimg(path);
  }

  sdk_test::TestScene scene;
  std::shared_ptr<sdk::ViewController> root;
};

TEST_F(QREncoderViewTest, ACodeOf280PointsCentredOnWhiteThatOtherReadersRead) {
  auto activity = std::make_shared<QREncoderActivity>();
  std::vector<sdk::Value> items = {URLItem("https://example.com/path?q=1")};
  activity->prepareWithActivityItems(items);
  auto controller = present(activity);
  ASSERT_NE(controller->imageView(), nullptr);
  EXPECT_EQ(controller->imageView()->superview(), controller->view().get());
  sdk::CGRect frame = controller->imageView()->frame();
  EXPECT_EQ(frame.size.width, 280);
  EXPECT_EQ(frame.size.height, 280);
  // On a screen 320 points wide the side is 320 - 40 = 280, which leaves (320 - 280) / 2 = 20 on
  // the left; the top is (568 - 280) / 2 = 144.
  EXPECT_EQ(frame.origin.x, 20);
  EXPECT_EQ(frame.origin.y, (568 - 280) / 2);
  EXPECT_EQ(controller->imageView()->image()->scale(), 2) << "drawn at the screen's scale";
  EXPECT_EQ(sdk_test::pixelAt(controller->imageView()->image().get(), 0, 0), 0xFFFFFFFFu) << "the quiet zone";
  EXPECT_EQ(decoded(*controller), "https://example.com/path?q=1");
}

TEST_F(QREncoderViewTest, TextOutsideASCIIIsEncodedAsItsUTF8Bytes) {
  // The escapes hold UTF-8 sequences of two, three and four bytes. The text goes straight to the
  // controller, so no URL parsing can change it on the way.
  const std::string text = "https://\xE4\xBE\x8B\xE3\x81\x88.jp/caf\xC3\xA9?q=\xF0\x9F\x98\x80";
  root = std::make_shared<sdk::ViewController>();
  scene.window()->setRootViewController(root);
  auto controller = std::make_shared<QREncoderViewController>(text);
  root->presentViewController(controller, false, nullptr);
  sdk_test::runUntilIdle();
  ASSERT_NE(controller->imageView(), nullptr);
  EXPECT_EQ(decoded(*controller), text);
}

TEST_F(QREncoderViewTest, ModulesKeepHardEdges) {
  auto controller = std::make_shared<QREncoderViewController>("x");
  root = std::make_shared<sdk::ViewController>();
  scene.window()->setRootViewController(root);
  root->presentViewController(controller, false, nullptr);
  sdk_test::runUntilIdle();
  ASSERT_NE(controller->imageView(), nullptr);
  const sdk::Image* image = controller->imageView()->image().get();
  // Every pixel is black or white: no module edge is blended.
  for (int y = 0; y < 560; y += 3) {
    // 560 is the picture's side in pixels, 280 points at scale 2; steps of three sample 187
    // columns and as many rows.
    for (int x = 0; x < 560; x += 3) {
      uint32_t pixel = sdk_test::pixelAt(image, x, y);
      // ASSERT leaves the test at the first blended pixel, where EXPECT would report thousands.
      ASSERT_TRUE(pixel == 0xFF000000u || pixel == 0xFFFFFFFFu) << x << "," << y << " " << std::hex << pixel;
    }
  }
}

TEST_F(QREncoderViewTest, TheFirstTouchFinishesTheActivityAndARotationKeepsThePicture) {
  auto activity = std::make_shared<QREncoderActivity>();
  std::vector<bool> finished;
  activity->setFinishHandler([&](bool completed) { finished.push_back(completed); });
  std::vector<sdk::Value> items = {URLItem("https://example.com/")};
  activity->prepareWithActivityItems(items);
  auto controller = present(activity);
  std::shared_ptr<sdk::ImageView> imageView = controller->imageView();
  ASSERT_NE(imageView, nullptr);

  // Swaps the sides as a rotation does. In a portrait interface a picture made afresh would now be
  // 568 - 40 = 528 wide, so the 280 below shows that the first one was kept.
  controller->view()->setFrame(sdk::CGRectMake(0, 0, 568, 320));
  controller->view()->layoutIfNeeded();
  EXPECT_EQ(controller->imageView(), imageView) << "made once";
  EXPECT_EQ(imageView->frame().size.width, 280);
  EXPECT_EQ(imageView->center().x, 284);
  EXPECT_EQ(imageView->center().y, 160);

  // Layout alone must not end the activity.
  EXPECT_TRUE(finished.empty());
  // This point lies outside the picture, which now starts at x = 284 - 140 = 144: a touch on the
  // white around it counts as well.
  sdk_test::tap({30, 30});
  EXPECT_EQ(finished, std::vector<bool>{true});
}

}  // namespace
