/*
 * Tests the code reader with cameras that are fed pictures, then the choice of what a read text
 * opens as, and last the launcher that joins the two. The fixture installs a front and a back
 * camera in a list shared by the process; a frame delivered to a camera passes through the capture
 * session to the reader, which reports to a recording delegate once the queue has run. Presenting
 * a reader does not start capture, so tests that expect reports from frames call startCapture
 * first or leave that to the launcher. Camera features that shape the screen have to be set before
 * the reader is presented.
 */
#include <cmath>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "app/qr/qr_reader_launcher.h"
#include "app/qr/qr_reader_view_controller.h"
#include "runtime/device/nvx_localization.h"
#include "sdk/foundation/app_home.h"
#include "sdk/media/capture.h"
#include "sdk/media/metadata_output.h"
#include "sdk/media/testing/code_pictures.h"
#include "sdk/uikit/application.h"
#include "sdk/uikit/button.h"
#include "sdk/uikit/device.h"
#include "sdk/uikit/graphics_context.h"
#include "sdk/uikit/image.h"
#include "sdk/uikit/image_view.h"
#include "sdk/uikit/testing/scene.h"
#include "sdk/uikit/testing/time.h"
#include "sdk/uikit/testing/touches.h"
#include "sdk/uikit/view.h"
#include "sdk/uikit/window.h"
#include "services/shell/notification.h"

namespace {

using ::testing::ElementsAre;
using ::testing::IsEmpty;

constexpr double kPi = 3.14159265358979323846;

// Records what the reader reports: the text, or "nil".
class RecordingReaderDelegate : public QRReaderDelegate {
 public:
  // An absent text is recorded as "nil", so a cancel leaves a trace in the list; a code that
  // really read "nil" would look the same.
  void readerReadString(QRReaderViewController*, const std::optional<std::string>& text) override {
    reports.push_back(text ? *text : "nil");
  }
  std::vector<std::string> reports;
};

class QRReaderTest : public ::testing::Test {
 protected:
  // The default argument gives the plain tests their default constructor, while the parameterized
  // fixture below passes another orientation.
  explicit QRReaderTest(sdk::InterfaceOrientation orientation = sdk::InterfaceOrientation::Portrait)
      : scene(Options(orientation)) {
    sdk::AppHome::setupTemporary(ZARVO_BUNDLE_DIR);
    back = std::make_shared<sdk::CaptureDevice>("back", sdk::CaptureDevicePosition::Back);
    front = std::make_shared<sdk::CaptureDevice>("front", sdk::CaptureDevicePosition::Front);
    // The front camera is listed first, so a reader that simply took the first device would fail
    // the back camera check.
    sdk::CaptureDevice::setDevices({front, back});
  }
  // The device list is static and would outlive the test, so it is emptied for the next one.
  ~QRReaderTest() override { sdk::CaptureDevice::setDevices({}); }

  // Static because it runs in the constructor's initializer list, while the fixture is still being
  // built.
  static sdk::LaunchOptions Options(sdk::InterfaceOrientation orientation) {
    sdk::LaunchOptions options;
    options.orientation = orientation;
    return options;
  }

  // A reader presented full screen over the window's root controller.
  std::shared_ptr<QRReaderViewController> present() {
    // A new root on each call lets a test present a second reader without dismissing the first.
    root = std::make_shared<sdk::ViewController>();
    scene.window()->setRootViewController(root);
    auto reader = std::make_shared<QRReaderViewController>();
    reader->setDelegate(delegate);
    root->presentViewController(reader, false, nullptr);
    sdk_test::runUntilIdle();
    return reader;
  }

  // Feeds the back camera, then runs the queue so that reports are in before the caller looks. A
  // failed ASSERT in here returns from feed alone; the test that called it goes on.
  void feed(const std::string& path) {
    std::string error;
    ASSERT_TRUE(back->deliverFrameFromFile(path, &error)) << error;
    sdk_test::runUntilIdle();
  }

  // Declared first and so destroyed last: the fixture's references to the cameras, the root and
  // the delegate go before the scene does.
  sdk_test::TestScene scene;
  std::shared_ptr<sdk::CaptureDevice> back, front;
  std::shared_ptr<sdk::ViewController> root;
  // Held by the fixture for the whole test, however the reader keeps its delegate.
  std::shared_ptr<RecordingReaderDelegate> delegate = std::make_shared<RecordingReaderDelegate>();
};

TEST_F(QRReaderTest, ReadsCodesAndBarcodesFromTheBackCameraUntilCaptureStops) {
  auto reader = present();
  ASSERT_NE(reader->deviceInput(), nullptr);
  EXPECT_EQ(reader->deviceInput()->device(), back);
  // ElementsAre compares the order too, so adding or moving a type in the reader means changing
  // this list.
  EXPECT_THAT(
      reader->metadataOutput()->metadataObjectTypes(),
      ElementsAre(sdk::kMetadataObjectTypeEAN13Code, sdk::kMetadataObjectTypeEAN8Code, sdk::kMetadataObjectTypeUPCECode,
                  sdk::kMetadataObjectTypeCode128Code, sdk::kMetadataObjectTypeCode39Code,
                  sdk::kMetadataObjectTypeCode93Code, sdk::kMetadataObjectTypeQRCode));

  std::string qr = sdk_test::TemporaryPath("qr.png");
  ASSERT_EQ(sdk_test::WriteQRCodePNG("https://example.com/\xC3\xA9", qr), "");
  feed(qr);
  EXPECT_THAT(delegate->reports, IsEmpty()) << "capture has not started";

  reader->startCapture();
  struct Barcode {
    // The number that selects the kind of barcode for the writer; data is what is encoded and read
    // is what the reader must report.
    int zint;
    const char* data;
    const char* read;
  };
  // The first row encodes 12 digits and reads back 13, as the writer adds a check digit: weighted
  // 1 and 3 in turn the digits sum to 17 + 3 x 22 = 83, and 7 brings that to 90.
  const Barcode barcodes[] = {
      {13, "590123412345", "5901234123457"}, {20, "Code 128/x", "Code 128/x"}, {8, "ZARVO-39", "ZARVO-39"}};
  for (const Barcode& b : barcodes) {
    std::string path = sdk_test::TemporaryPath("bar.png");
    ASSERT_EQ(sdk_test::WriteBarcodePNG(b.zint, b.data, path), "");
    feed(path);
  }
  // The same code twice gives two reports: the reader does not drop repeats while it captures,
  // which is why the launcher has to stop it after the first.
  feed(qr);
  feed(qr);
  EXPECT_THAT(delegate->reports, ElementsAre("5901234123457", "Code 128/x", "ZARVO-39", "https://example.com/\xC3\xA9",
                                             "https://example.com/\xC3\xA9"));

  // Stopping discards the session, the preview and the output rather than pausing them, and the
  // launcher relies on the null session to ignore late reports.
  reader->stopCapture();
  EXPECT_EQ(reader->session(), nullptr);
  EXPECT_EQ(reader->previewLayer(), nullptr);
  EXPECT_EQ(reader->metadataOutput(), nullptr);
  feed(qr);
  // Still the three barcodes and the two readings of the QR code; the frame fed after the stop
  // added nothing.
  EXPECT_EQ(delegate->reports.size(), 5u);
}

TEST_F(QRReaderTest, OnlyTheFirstObjectOfAFrameCounts) {
  auto reader = present();
  reader->startCapture();
  sdk::MetadataObjects two = {
      std::make_shared<sdk::MetadataMachineReadableCodeObject>(sdk::kMetadataObjectTypeQRCode, "first"),
      std::make_shared<sdk::MetadataMachineReadableCodeObject>(sdk::kMetadataObjectTypeQRCode, "second")};
  // Calls the output's callback directly, which fixes the number and order of the objects in a way
  // a camera frame could not.
  reader->captureOutputDidOutputMetadataObjects(reader->metadataOutput().get(), two);
  // The first object is not a code and hides the code behind it: the reader looks at the first
  // object, not for the first code.
  sdk::MetadataObjects notACode = {std::make_shared<sdk::MetadataObject>("face"), two[1]};
  reader->captureOutputDidOutputMetadataObjects(reader->metadataOutput().get(), notACode);
  // An empty list must be handled before its first element is looked at.
  reader->captureOutputDidOutputMetadataObjects(reader->metadataOutput().get(), {});
  EXPECT_THAT(delegate->reports, ElementsAre("first"));

  // Two codes side by side in one camera frame: one report.
  auto left = sdk::Image::imageWithContentsOfFile([] {
    std::string path = sdk_test::TemporaryPath("l.png");
    sdk_test::WriteQRCodePNG("left", path);
    return path;
  }());
  auto right = sdk::Image::imageWithContentsOfFile([] {
    std::string path = sdk_test::TemporaryPath("r.png");
    sdk_test::WriteQRCodePNG("right", path);
    return path;
  }());
  // Both pictures are used through their pointers below, so a failed load has to end the test
  // here.
  ASSERT_TRUE(left && right);
  sdk::CGSize size = left->size();
  // Scale 1 makes one point one pixel. The canvas is twice the left picture's width, and the right
  // picture is drawn at the left one's size, starting where the left one ends.
  sdk::GraphicsBeginImageContextWithOptions({size.width * 2, size.height}, false, 1);
  left->drawInRect(sdk::CGRectMake(0, 0, size.width, size.height));
  right->drawInRect(sdk::CGRectMake(size.width, 0, size.width, size.height));
  std::shared_ptr<sdk::Image> both = sdk::GraphicsGetImageFromCurrentImageContext();
  sdk::GraphicsEndImageContext();
  // Cleared so that the count below belongs to this one frame.
  delegate->reports.clear();
  back->deliverFrame(both->CGImage());
  sdk_test::runUntilIdle();
  ASSERT_EQ(delegate->reports.size(), 1u);
  // Which of the two codes is found first is left to the detector; the test fixes only that there
  // is a single report.
  EXPECT_THAT(delegate->reports[0], ::testing::AnyOf("left", "right"));
}

TEST_F(QRReaderTest, CancelGivesNothing) {
  auto reader = present();
  // Capture was not started here, so cancelling has to report without a running session.
  reader->cancelButton()->sendActionsForControlEvents(sdk::ControlEventTouchUpInside);
  EXPECT_THAT(delegate->reports, ElementsAre("nil"));
}

TEST_F(QRReaderTest, WithoutABackCameraTheReaderShowsBlackAndReportsNothing) {
  sdk::CaptureDevice::setDevices({front});
  auto reader = present();
  EXPECT_EQ(reader->deviceInput(), nullptr);
  EXPECT_EQ(reader->torchButton(), nullptr);
  // The output is there even without an input, but it has no types to look for.
  EXPECT_THAT(reader->metadataOutput()->metadataObjectTypes(), IsEmpty());
  reader->startCapture();
  std::string qr = sdk_test::TemporaryPath("qr.png");
  ASSERT_EQ(sdk_test::WriteQRCodePNG("x", qr), "");
  std::string error;
  // The frame is delivered by a camera the reader has not taken as input, so delivery succeeds and
  // still no report may come.
  ASSERT_TRUE(front->deliverFrameFromFile(qr, &error));
  sdk_test::runUntilIdle();
  EXPECT_THAT(delegate->reports, IsEmpty());

  // The second way to end up without an input: the back camera is listed, but making an input from
  // it fails. A new reader is presented because the first one has already looked for its camera.
  back->features().inputSucceeds = false;
  sdk::CaptureDevice::setDevices({back});
  EXPECT_EQ(present()->deviceInput(), nullptr) << "a camera whose input cannot be made";
}

TEST_F(QRReaderTest, ACameraWithoutTorchShowsOnlyTheCancelButtonAtItsCorner) {
  // Set before present(), because the reader decides on the torch button while it builds its view.
  back->features().hasTorch = false;
  auto reader = present();
  EXPECT_EQ(reader->torchButton(), nullptr);
  std::vector<sdk::Button*> buttons;
  // Searches the view itself, so a torch button that was added but not returned by torchButton()
  // would be caught as well.
  for (const auto& view : reader->view()->subviews())
    if (auto* button = dynamic_cast<sdk::Button*>(view.get())) buttons.push_back(button);
  ASSERT_THAT(buttons, ElementsAre(reader->cancelButton().get()));
  EXPECT_EQ(reader->cancelButton()->frame().origin.x, 11);
  EXPECT_EQ(reader->cancelButton()->frame().origin.y, 11);
  EXPECT_GT(reader->buttonHeight(), 0);
  EXPECT_EQ(reader->cancelButton()->frame().size.height, reader->buttonHeight());
}

TEST_F(QRReaderTest, TheAimingSquareAndTheButtonsLookTheSame) {
  auto reader = present();
  ASSERT_NE(reader->torchButton(), nullptr);
  EXPECT_EQ(reader->torchButton()->frame().size.height, reader->buttonHeight()) << "one height for all";
  // The bare fitting width is the lower bound; the button must be wider than that to leave room
  // beside its title.
  EXPECT_GT(reader->torchButton()->frame().size.width, reader->torchButton()->sizeThatFits({0, 0}).width)
      << "widened by its picture";
  ASSERT_EQ(reader->aim().size(), 4u);
  // Two thirds of 320 points, centred in 320 x 568.
  const double side = 320.0 * 2 / 3, left = (320 - side) / 2, top = (568 - side) / 2;
  // In numbers the side is 213.33, left is 53.33 and top is 177.33. The marks lie inside the
  // square, so those on the right and at the bottom are pulled in by their own size.
  sdk::CGSize mark = reader->aim()[0]->frame().size;
  ASSERT_GT(mark.width, 0) << "the bundle's skin/activity/focus";
  // Clockwise from the top left, which is the order aim() has to keep.
  const sdk::CGPoint corners[] = {{left, top},
                                  {left + side - mark.width, top},
                                  {left + side - mark.width, top + side - mark.height},
                                  {left, top + side - mark.height}};
  for (int i = 0; i < 4; i++) {
    // Compared with a tolerance because thirds have no exact double value.
    EXPECT_NEAR(reader->aim()[i]->frame().origin.x, corners[i].x, 1e-9) << i;
    EXPECT_NEAR(reader->aim()[i]->frame().origin.y, corners[i].y, 1e-9) << i;
  }
  EXPECT_EQ(reader->previewLayer()->frame().size.height, 568);
  // The last subview is drawn in front and gets touches first, so the buttons must be added after
  // the marks.
  EXPECT_EQ(reader->view()->subviews().back(), reader->torchButton()) << "the buttons in front";
  EXPECT_TRUE(reader->prefersStatusBarHidden());
  EXPECT_FALSE(reader->shouldAutorotate());
}

// The torch button's title, spoken value and the torch, in that order.
std::string TorchState(const QRReaderViewController& reader, const sdk::CaptureDevice& camera) {
  // Joins what the button shows with what the camera does, so one comparison tells a wrong label
  // from a torch in the wrong state. The reader must have a torch button.
  return reader.torchButton()->titleForState(sdk::ControlStateNormal) + " " +
         reader.torchButton()->accessibilityValue() + " " +
         (camera.torchMode() == sdk::CaptureTorchMode::On ? "on" : "off");
}

TEST_F(QRReaderTest, TheTorchFlipsAndTheButtonShowsItsRealStateAfterAReturnToTheForeground) {
  auto reader = present();
  auto text = [](const char* key) { return NvxLocalization_getString(key, -1); };
  // Leaves out the torch itself, so it can be joined with "on" or with "off" when the label and
  // the camera disagree.
  const std::string lit = text("IDS_QRCODE_FLASHLIGHT_ON") + " " + text("IDS_TOOLTIP_HINT_QRCODE_FLASHLIGHT_ENABLED");
  const std::string off =
      text("IDS_QRCODE_FLASHLIGHT_OFF") + " " + text("IDS_TOOLTIP_HINT_QRCODE_FLASHLIGHT_DISABLED") + " off";
  const std::string on = lit + " on";
  EXPECT_EQ(TorchState(*reader, *back), off);
  EXPECT_EQ(reader->torchButton()->accessibilityLabel(), text("IDS_TOOLTIP_QRCODE_FLASHLIGHT"));
  EXPECT_NE(reader->torchButton()->imageForState(sdk::ControlStateNormal), nullptr);

  reader->torchButton()->sendActionsForControlEvents(sdk::ControlEventTouchUpInside);
  EXPECT_EQ(TorchState(*reader, *back), on);
  // The camera is locked to change the torch and must be released afterwards.
  EXPECT_FALSE(back->isLockedForConfiguration());

  // The torch goes out without the reader's doing, and the button goes on showing it lit until the
  // notification below makes the reader look at the camera again.
  back->torchWentOff();
  EXPECT_EQ(TorchState(*reader, *back), lit + " off");
  Notification::postNotification(sdk::kApplicationWillEnterForegroundNotification, sdk::Value());
  EXPECT_EQ(TorchState(*reader, *back), off);

  back->features().lockSucceeds = false;
  reader->torch();
  EXPECT_EQ(TorchState(*reader, *back), off) << "a refused lock changes nothing";
  // The lock works again, so the missing torch alone is what stops the next attempt.
  back->features().lockSucceeds = true;
  back->features().torchAvailable = false;
  reader->torch();
  EXPECT_EQ(TorchState(*reader, *back), off) << "an unavailable torch";
}

TEST_F(QRReaderTest, ATapFocusesThereForFiveSecondsEachTapEndingAtItsOwnTime) {
  auto reader = present();
  // In a view of 320 x 568 this is 80 / 320 = 0.25 across and 142 / 568 = 0.25 down; the second
  // tap gives 0.75 in the same way.
  sdk_test::tap({80, 142});
  EXPECT_EQ(back->focusPointOfInterest().x, 0.25);
  EXPECT_EQ(back->focusPointOfInterest().y, 0.25);
  EXPECT_EQ(back->exposurePointOfInterest().x, 0.25);
  EXPECT_EQ(back->focusMode(), sdk::CaptureFocusMode::AutoFocus);
  EXPECT_EQ(back->exposureMode(), sdk::CaptureExposureMode::AutoExpose);
  // The second tap falls 3 seconds after the first. With the 2.1 seconds below the clock stands at
  // 5.1, past the first tap's limit of 5 but well before the second's own at 8.
  sdk_test::advance(3);
  sdk_test::tap({240, 426});
  EXPECT_EQ(back->focusPointOfInterest().x, 0.75);
  EXPECT_EQ(back->focusMode(), sdk::CaptureFocusMode::AutoFocus);
  // The first tap's return to continuous focus ends the second tap's focus early.
  sdk_test::advance(2.1);
  EXPECT_EQ(back->focusMode(), sdk::CaptureFocusMode::ContinuousAutoFocus);
  EXPECT_EQ(back->exposureMode(), sdk::CaptureExposureMode::ContinuousAutoExposure);

  // Without focus-point support nothing changes.
  back->features().focusPointOfInterestSupported = false;
  sdk_test::tap({80, 142});
  EXPECT_EQ(back->focusMode(), sdk::CaptureFocusMode::ContinuousAutoFocus);
  // The point of the last accepted tap stays; 0.25 here would mean the refused tap had moved it.
  EXPECT_EQ(back->focusPointOfInterest().x, 0.75);
}

// The buttons' turn once animations settle, in quarter turns (-1 to 2), and their alpha.
std::string Turn(const sdk::Button& button) {
  sdk::CGAffineTransform t = button.transform();
  // For a pure rotation atan2(b, a) is its angle, and dividing by a quarter turn and rounding
  // absorbs small errors, so 1.5708 gives 1.
  int quarters = int(std::lround(std::atan2(t.b, t.a) / (kPi / 2)));
  // A half turn can come out as plus or minus pi, depending on the sign of a tiny b, so both are
  // given as 2.
  if (quarters == -2) quarters = 2;
  // The suffix makes a comparison with a bare number fail while the button is not fully opaque.
  return std::to_string(quarters) + (button.alpha() == 1 ? "" : " faded");
}

TEST_F(QRReaderTest, ButtonsTurnWithTheDeviceButNotForFaceUpOrTheSameOrientation) {
  // Begun before the reader is presented and matched by the end call at the bottom of the test.
  sdk::Device::beginGeneratingDeviceOrientationNotifications();
  auto reader = present();
  struct Step {
    sdk::DeviceOrientation device;
    std::string turn;
  };
  // The steps build on each other: FaceUp expects "1" because the turn from LandscapeLeft has to
  // stay.
  const Step steps[] = {
      {sdk::DeviceOrientation::LandscapeLeft, "1"},      {sdk::DeviceOrientation::FaceUp, "1"},
      {sdk::DeviceOrientation::PortraitUpsideDown, "2"}, {sdk::DeviceOrientation::LandscapeRight, "-1"},
      {sdk::DeviceOrientation::Portrait, "0"},
  };
  for (const Step& step : steps) {
    sdk::Device::setOrientation(step.device);
    sdk_test::finishAllAnimations();
    // A second pass also settles animations that start when the first ones end.
    sdk_test::finishAllAnimations();
    EXPECT_EQ(Turn(*reader->cancelButton()), step.turn) << int(step.device);
    EXPECT_EQ(Turn(*reader->torchButton()), step.turn) << int(step.device);
  }
  // Back to the last orientation: nothing moves, nothing fades.
  sdk::Device::setOrientation(sdk::DeviceOrientation::FaceDown);
  // Coming from FaceDown, this is a real change for the device but not for the reader, whose last
  // orientation is still Portrait. Animations are not settled here, so a fade that had begun would
  // show in the alpha.
  sdk::Device::setOrientation(sdk::DeviceOrientation::Portrait);
  EXPECT_EQ(reader->cancelButton()->alpha(), 1);
  EXPECT_EQ(reader->lastOrientation(), 1);
  sdk::Device::endGeneratingDeviceOrientationNotifications();
}

class QRReaderOrientationTest : public QRReaderTest, public ::testing::WithParamInterface<sdk::InterfaceOrientation> {
 protected:
  // GetParam is static, so it can be read here although the WithParamInterface base is constructed
  // after QRReaderTest.
  QRReaderOrientationTest() : QRReaderTest(GetParam()) {}
};

TEST_P(QRReaderOrientationTest, ButtonsKeepTheirPhysicalCorners) {
  auto reader = present();
  // Shows that the launch orientation took effect; otherwise the corners below would be judged
  // against the wrong row.
  ASSERT_EQ(reader->originalOrientation(), int(GetParam()));
  EXPECT_EQ(reader->lastOrientation(), int(GetParam()));
  sdk::CGRect bounds = reader->view()->bounds();
  // Which corner each button takes: 'L'/'R' and 'T'/'B'.
  auto corner = [&](const sdk::Button& button) {
    sdk::CGRect f = button.frame();
    std::string at;
    // A button counts as being in a corner when it is exactly 11 points from both edges; a "?" in
    // the result shows which direction is off.
    at += f.origin.x == 11 ? "L" : sdk::CGRectGetMaxX(f) == bounds.size.width - 11 ? "R" : "?";
    at += f.origin.y == 11 ? "T" : sdk::CGRectGetMaxY(f) == bounds.size.height - 11 ? "B" : "?";
    return at;
  };
  struct Row {
    sdk::InterfaceOrientation orientation;
    const char* cancel;
    const char* torch;
    double previewTurn;
  };
  // The corners are named in the turned interface. Upside down, the device's top left corner is
  // the interface's bottom right, so the cancel button goes from "LT" to "RB" and the torch button
  // from "RT" to "LB".
  const Row rows[] = {{sdk::InterfaceOrientation::Portrait, "LT", "RT", 0},
                      {sdk::InterfaceOrientation::PortraitUpsideDown, "RB", "LB", kPi},
                      {sdk::InterfaceOrientation::LandscapeRight, "LB", "LT", -kPi / 2},
                      {sdk::InterfaceOrientation::LandscapeLeft, "RT", "RB", kPi / 2}};
  for (const Row& row : rows) {
    // Picks the row for this run. An orientation without a row would pass with nothing checked, so
    // the table has to cover the values given to the suite below.
    if (row.orientation != GetParam()) continue;
    EXPECT_EQ(corner(*reader->cancelButton()), row.cancel);
    EXPECT_EQ(corner(*reader->torchButton()), row.torch);
    sdk::CGAffineTransform t = reader->previewLayer()->affineTransform();
    // The angles are compared as plain numbers, so a half turn that came out as -pi would fail
    // although it looks the same.
    EXPECT_NEAR(std::atan2(t.b, t.a), row.previewTurn, 1e-9);
  }
}

INSTANTIATE_TEST_SUITE_P(EveryOrientation, QRReaderOrientationTest,
                         ::testing::Values(sdk::InterfaceOrientation::Portrait,
                                           sdk::InterfaceOrientation::PortraitUpsideDown,
                                           sdk::InterfaceOrientation::LandscapeRight,
                                           sdk::InterfaceOrientation::LandscapeLeft));

// --- Opening what was read ---

TEST(QRReadTargetTest, OnlyWebAddressesLoadEverythingElseIsSearched) {
  struct Row {
    std::optional<std::string> text;
    std::string opened;  // "load <url>", "search <text>" or "nothing"
  };
  // The address rows show that spaces around an address are dropped, that a missing scheme becomes
  // http, and that an upper-case scheme is accepted but left as written. The two empty cases
  // differ: no text at all opens nothing, while "" is a search for "". There, find_last_not_of
  // gives npos, npos + 1 wraps to 0, and the erase is valid on the empty string.
  const Row rows[] = {
      {std::nullopt, "nothing"},
      {"https://example.com/a?b=c", "load https://example.com/a?b=c"},
      {"HTTP://Example.com/", "load HTTP://Example.com/"},
      {"example.com/path", "load http://example.com/path"},
      {"  example.com  ", "load http://example.com"},
      {"example.com:8080/x", "load http://example.com:8080/x"},
      {"javascript:alert(1)", "search javascript:alert(1)"},
      {"JavaScript:alert(document.cookie)", "search JavaScript:alert(document.cookie)"},
      {"data:text/html,<script>alert(1)</script>", "search data:text/html,<script>alert(1)</script>"},
      {"file:///etc/passwd", "search file:///etc/passwd"},
      {"mailto:someone@example.com", "search mailto:someone@example.com"},
      {"zarvo://settings", "search zarvo://settings"},
      {"5901234123457", "search 5901234123457"},
      {"two words", "search two words"},
      {"", "search "},
  };
  for (const Row& row : rows) {
    QRReadTarget target = QRReadTargetForText(row.text);
    // Folds the kind and the field that belongs to it into one string, so a failure shows both at
    // once.
    std::string opened = target.kind == QRReadTarget::Kind::Load     ? "load " + target.url.absoluteString()
                         : target.kind == QRReadTarget::Kind::Search ? "search " + target.query
                                                                     : "nothing";
    EXPECT_EQ(opened, row.opened) << (row.text ? *row.text : "nil");
  }
}

// A host whose root controller presents the reader; records what it is asked to open.
class RecordingHost : public QRReaderHost {
 public:
  sdk::ViewController* presentingViewController() override { return root.get(); }
  void openURL(const sdk::URL& url, zarvo::PageLoadReason reason) override {
    // The reason is part of the record, so the comparison in the launcher test fixes its value of
    // 10 along with the URL.
    opened.push_back("load " + url.absoluteString() + " " + std::to_string(reason));
  }
  void searchWithDefaultEngine(const std::string& query, zarvo::PageLoadReason reason) override {
    opened.push_back("search " + query + " " + std::to_string(reason));
  }
  std::shared_ptr<sdk::ViewController> root = std::make_shared<sdk::ViewController>();
  std::vector<std::string> opened;
};

TEST_F(QRReaderTest, TheLauncherStartsCaptureOnScreenAndOpensTheFirstReadAfterTheReaderLeaves) {
  auto host = std::make_shared<RecordingHost>();
  scene.window()->setRootViewController(host->root);
  auto launcher = std::make_shared<QRReaderLauncher>(host);
  // Kept weakly, since a strong pointer in the test would keep the reader alive and defeat the
  // expired() check further down.
  std::weak_ptr<QRReaderViewController> reader = launcher->openReader();
  launcher.reset();  // the reader holds it
  ASSERT_FALSE(reader.expired());
  EXPECT_FALSE(reader.lock()->session()->isRunning()) << "not before it is on screen";
  // Ending the animation runs the presentation's completion, and that is what starts capture.
  sdk_test::finishAllAnimations();
  sdk_test::runUntilIdle();
  ASSERT_TRUE(reader.lock()->session()->isRunning());

  std::string qr = sdk_test::TemporaryPath("qr.png");
  ASSERT_EQ(sdk_test::WriteQRCodePNG("example.com/from-a-code", qr), "");
  feed(qr);
  EXPECT_THAT(host->opened, IsEmpty()) << "opened once the reader has left";
  // This frame arrives while the reader is on its way out. Its session is already gone, so it must
  // not cause a second load.
  feed(qr);
  sdk_test::finishAllAnimations();
  sdk_test::runUntilIdle();
  EXPECT_THAT(host->opened, ElementsAre("load http://example.com/from-a-code 10"));
  EXPECT_EQ(host->root->presentedViewController(), nullptr);
  // Nothing may hold the reader after its dismissal. It owns the launcher, so a strong pointer
  // back from the launcher would keep both alive.
  EXPECT_TRUE(reader.expired());

  // The launcher is a temporary here; the reader's delegate pointer is what keeps it alive until
  // the cancel is reported.
  std::weak_ptr<QRReaderViewController> cancelled = std::make_shared<QRReaderLauncher>(host)->openReader();
  sdk_test::finishAllAnimations();
  // Capture has to be running by now, because the launcher ignores a report from a reader without
  // a session, a cancel included, and would not dismiss it.
  sdk_test::runUntilIdle();
  cancelled.lock()->cancel();
  sdk_test::finishAllAnimations();
  sdk_test::runUntilIdle();
  EXPECT_EQ(host->opened.size(), 1u) << "a cancel opens nothing";
  EXPECT_EQ(host->root->presentedViewController(), nullptr);
}

}  // namespace
