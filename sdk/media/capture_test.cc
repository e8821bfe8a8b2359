/*
 * Feeds camera frames through capture sessions and checks what reaches the metadata output's
 * delegate, the preview layer and the camera's own settings. The code pictures are written to
 * temporary files by outside programs, read back as frames of an installed camera and decoded
 * through zbar. A frame is decoded while it is delivered, but the codes reach the recorder only
 * through the main queue, so a test has to run that queue before it looks at the deliveries. The
 * fixture holds the recorder and the session strongly, because the output and the preview layer
 * refer to them weakly.
 */
#include "sdk/media/capture.h"

#include <memory>
#include <string>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "sdk/foundation/dispatch.h"
#include "sdk/media/metadata_output.h"
#include "sdk/media/testing/code_pictures.h"
#include "sdk/uikit/graphics_context.h"
#include "sdk/uikit/image.h"
#include "sdk/uikit/testing/time.h"

namespace sdk {
namespace {

using ::testing::ElementsAre;
using ::testing::IsEmpty;

// Records each delivery as "type:text" lines, one delivery per entry.
class Recorder : public CaptureMetadataOutputObjectsDelegate {
 public:
  void captureOutputDidOutputMetadataObjects(CaptureOutput*, const MetadataObjects& objects) override {
    std::vector<std::string> delivery;
    for (const auto& object : objects) {
      auto* code = dynamic_cast<MetadataMachineReadableCodeObject*>(object.get());
      // Only machine-readable objects carry a text; any other kind would show up as "?" and fail
      // the comparison instead of crashing.
      delivery.push_back(object->type() + ":" + (code ? code->stringValue() : "?"));
    }
    deliveries.push_back(delivery);
  }
  std::vector<std::vector<std::string>> deliveries;
};

class CaptureTest : public ::testing::Test {
 protected:
  void SetUp() override {
    back = std::make_shared<CaptureDevice>("back", CaptureDevicePosition::Back);
    front = std::make_shared<CaptureDevice>("front", CaptureDevicePosition::Front);
    // The front camera comes first so that a test can tell that the installed order is kept.
    CaptureDevice::setDevices({front, back});
  }
  // The installed list is static and would otherwise carry over into the next test.
  void TearDown() override { CaptureDevice::setDevices({}); }

  // A running session of the back camera with a metadata output of the types.
  void start(std::vector<std::string> types) {
    // The order matters: the output offers no types until it is in a session that has a camera, so
    // choosing the types before addInput and addOutput would be refused and leave the list empty.
    session = std::make_shared<CaptureSession>();
    session->addInput(CaptureDeviceInput::deviceInputWithDevice(back, nullptr));
    output = std::make_shared<CaptureMetadataOutput>();
    session->addOutput(output);
    output->setMetadataObjectsDelegate(recorder, DispatchQueue::main());
    output->setMetadataObjectTypes(std::move(types));
    session->startRunning();
  }

  // Returns once the delivery queued for the recorder has run, so callers can check it at once.
  void feed(const std::string& path) {
    std::string error;
    ASSERT_TRUE(back->deliverFrameFromFile(path, &error)) << error;
    sdk_test::runUntilIdle();
  }

  // Each call writes to a new path, so pictures made earlier in a test stay valid.
  std::string qrPicture(const std::string& text) {
    std::string path = sdk_test::TemporaryPath("qr.png");
    EXPECT_EQ(sdk_test::WriteQRCodePNG(text, path), "");
    return path;
  }

  std::shared_ptr<CaptureDevice> back, front;
  std::shared_ptr<CaptureSession> session;
  std::shared_ptr<CaptureMetadataOutput> output;
  std::shared_ptr<Recorder> recorder = std::make_shared<Recorder>();
};

// In the order the output lists them, since one test compares the two lists element by element.
const std::vector<std::string> kAllTypes = {kMetadataObjectTypeEAN13Code,  kMetadataObjectTypeEAN8Code,
                                            kMetadataObjectTypeUPCECode,   kMetadataObjectTypeCode128Code,
                                            kMetadataObjectTypeCode39Code, kMetadataObjectTypeCode93Code,
                                            kMetadataObjectTypeQRCode};

TEST_F(CaptureTest, CamerasAreTheInstalledOnesForVideoOnly) {
  EXPECT_THAT(CaptureDevice::devicesWithMediaType(kMediaTypeVideo), ElementsAre(front, back));
  EXPECT_THAT(CaptureDevice::devicesWithMediaType("audio"), IsEmpty());
  back->features().inputSucceeds = false;
  Error error;
  EXPECT_EQ(CaptureDeviceInput::deviceInputWithDevice(back, &error), nullptr);
  EXPECT_NE(error.code(), 0);
}

TEST_F(CaptureTest, TypesAreOfferedOnceTheOutputHasACameraAndUnofferedOnesAreRefused) {
  auto bare = std::make_shared<CaptureSession>();
  auto out = std::make_shared<CaptureMetadataOutput>();
  EXPECT_THAT(out->availableMetadataObjectTypes(), IsEmpty());
  ASSERT_TRUE(bare->canAddOutput(out));
  bare->addOutput(out);
  EXPECT_THAT(out->availableMetadataObjectTypes(), IsEmpty());
  auto input = CaptureDeviceInput::deviceInputWithDevice(back, nullptr);
  ASSERT_TRUE(bare->canAddInput(input));
  bare->addInput(input);
  // Both the same input object and a new input of the same camera are refused.
  EXPECT_FALSE(bare->canAddInput(input));
  EXPECT_FALSE(bare->canAddInput(CaptureDeviceInput::deviceInputWithDevice(back, nullptr)));
  EXPECT_FALSE(bare->canAddOutput(out));
  // An output that belongs to one session is refused by another too, even by an empty one.
  EXPECT_FALSE(std::make_shared<CaptureSession>()->canAddOutput(out));
  EXPECT_EQ(out->availableMetadataObjectTypes(), kAllTypes);

  out->setMetadataObjectTypes({kMetadataObjectTypeQRCode});
  EXPECT_THAT(out->metadataObjectTypes(), ElementsAre(kMetadataObjectTypeQRCode));
  // Each list pairs an offered type with one that is not: the whole list must be refused, leaving
  // the earlier QR choice rather than keeping EAN-13 alone.
  for (const char* unread : {kMetadataObjectTypePDF417Code, kMetadataObjectTypeCode39Mod43Code}) {
    out->setMetadataObjectTypes({kMetadataObjectTypeEAN13Code, unread});
    EXPECT_THAT(out->metadataObjectTypes(), ElementsAre(kMetadataObjectTypeQRCode)) << unread;
  }
}

// In the last case 0xE9 would open a three-byte UTF-8 sequence but nothing follows it, so it is
// read as Latin-1: 0xC0 | (0xE9 >> 6) gives 0xC3 and 0x80 | (0xE9 & 0x3F) gives 0xA9.
TEST_F(CaptureTest, QRCodesAreReadAsUTF8AndOtherBytesAsLatin1) {
  struct Case {
    std::string encoded, read;
  };
  const Case cases[] = {
      {"https://example.com/a?b=c", "https://example.com/a?b=c"},
      {"https://example.com/caf\xC3\xA9/\xE6\x97\xA5", "https://example.com/caf\xC3\xA9/\xE6\x97\xA5"},
      {"caf\xE9", "caf\xC3\xA9"},  // not UTF-8: the code's default character set
  };
  start(kAllTypes);
  for (const Case& c : cases) {
    recorder->deliveries.clear();
    feed(qrPicture(c.encoded));
    EXPECT_THAT(recorder->deliveries, ElementsAre(ElementsAre("qr:" + c.read)));
  }
}

// The expected text includes the added check digit. For 590123412345 the weighted sum is 17 + 3 *
// 22 = 83, so 7 brings it to 90 and the code reads 5901234123457.
TEST_F(CaptureTest, BarcodesOfEveryOfferedTypeAreRead) {
  struct Case {
    int zint;
    const char* data;
    const char* expected;
  };
  // zint adds the check digits of EAN and UPC codes.
  const Case cases[] = {
      {13, "590123412345", "ean-13:5901234123457"},
      {10, "1234567", "ean-8:12345670"},
      {37, "0123456", "upc-e:01234565"},
      {20, "Hello 128", "code-128:Hello 128"},
      {8, "HELLO39", "code-39:HELLO39"},
      {25, "HELLO93", "code-93:HELLO93"},
  };
  start(kAllTypes);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.expected);
    // The recorder accumulates, so each case must start from an empty list to match exactly one
    // delivery.
    recorder->deliveries.clear();
    std::string path = sdk_test::TemporaryPath("bar.png");
    ASSERT_EQ(sdk_test::WriteBarcodePNG(c.zint, c.data, path), "");
    feed(path);
    EXPECT_THAT(recorder->deliveries, ElementsAre(ElementsAre(c.expected)));
  }
}

TEST_F(CaptureTest, OnlyChosenTypesOfRunningSessionsOfTheCameraAreReported) {
  std::string ean = sdk_test::TemporaryPath("ean.png");
  ASSERT_EQ(sdk_test::WriteBarcodePNG(13, "590123412345", ean), "");
  // With only QR enabled, the scan of the EAN picture finds nothing and no call is queued, hence
  // no delivery at all rather than an empty one.
  start({kMetadataObjectTypeQRCode});
  feed(ean);
  EXPECT_THAT(recorder->deliveries, IsEmpty());

  std::string qr = qrPicture("x");
  std::string error;
  // Delivered by hand because feed always uses the back camera; the session has no input of the
  // front one.
  ASSERT_TRUE(front->deliverFrameFromFile(qr, &error));
  sdk_test::runUntilIdle();
  EXPECT_THAT(recorder->deliveries, IsEmpty()) << "a frame of another camera";

  feed(qr);
  EXPECT_EQ(recorder->deliveries.size(), 1u);
  feed(qr);
  EXPECT_EQ(recorder->deliveries.size(), 2u) << "every frame reports again";

  session->stopRunning();
  feed(qr);
  EXPECT_EQ(recorder->deliveries.size(), 2u);

  // The session runs again before the output is removed, so the unchanged count below is due to
  // the removal and not to the stop.
  session->startRunning();
  session->removeOutput(output);
  feed(qr);
  EXPECT_EQ(recorder->deliveries.size(), 2u);

  EXPECT_FALSE(back->deliverFrameFromFile(qr + ".missing", &error));
  EXPECT_NE(error.find(qr + ".missing"), std::string::npos);
}

TEST_F(CaptureTest, TwoCodesInOneFrameAreBothReported) {
  auto left = Image::imageWithContentsOfFile(qrPicture("left"));
  auto right = Image::imageWithContentsOfFile(qrPicture("right"));
  ASSERT_TRUE(left && right);
  // The left picture's size serves for both halves, with a gap of 40 between them at scale 1. An
  // untouched pixel has alpha 0 and colour 0, so its luma becomes 0 + 255 - 0 = 255, which is
  // white.
  CGSize size = left->size();
  // Transparent between the two, which reads as white paper.
  GraphicsBeginImageContextWithOptions({size.width * 2 + 40, size.height}, false, 1);
  left->drawInRect(CGRectMake(0, 0, size.width, size.height));
  right->drawInRect(CGRectMake(size.width + 40, 0, size.width, size.height));
  std::shared_ptr<Image> both = GraphicsGetImageFromCurrentImageContext();
  GraphicsEndImageContext();
  ASSERT_NE(both, nullptr);

  start({kMetadataObjectTypeQRCode});
  back->deliverFrame(both->CGImage());
  sdk_test::runUntilIdle();
  ASSERT_EQ(recorder->deliveries.size(), 1u);
  // One frame gives one delivery holding both codes; their order is zbar's, so the test does not
  // depend on it.
  EXPECT_THAT(recorder->deliveries[0], ::testing::UnorderedElementsAre("qr:left", "qr:right"));
}

// The back camera covers the lock and the front one the missing features. Refused setters report
// nothing to the caller, so each check reads the state back.
TEST_F(CaptureTest, SettingsChangeOnlyUnderTheLockAndWhereSupported) {
  EXPECT_EQ(back->focusMode(), CaptureFocusMode::ContinuousAutoFocus);
  back->setTorchMode(CaptureTorchMode::On);
  EXPECT_EQ(back->torchMode(), CaptureTorchMode::Off) << "not locked";
  ASSERT_TRUE(back->lockForConfiguration(nullptr));
  back->setTorchMode(CaptureTorchMode::On);
  back->setFocusPointOfInterest({0.25, 0.75});
  back->setFocusMode(CaptureFocusMode::AutoFocus);
  back->unlockForConfiguration();
  EXPECT_EQ(back->torchMode(), CaptureTorchMode::On);
  EXPECT_EQ(back->focusPointOfInterest().x, 0.25);
  EXPECT_EQ(back->focusMode(), CaptureFocusMode::AutoFocus);
  // Works although the device was unlocked above, unlike setTorchMode.
  back->torchWentOff();
  EXPECT_EQ(back->torchMode(), CaptureTorchMode::Off);

  // The torch is still present but unavailable, so even under the lock it must stay off.
  front->features().torchAvailable = false;
  front->features().autoExposeSupported = false;
  ASSERT_TRUE(front->lockForConfiguration(nullptr));
  front->setTorchMode(CaptureTorchMode::On);
  front->setExposureMode(CaptureExposureMode::AutoExpose);
  EXPECT_EQ(front->torchMode(), CaptureTorchMode::Off);
  EXPECT_EQ(front->exposureMode(), CaptureExposureMode::ContinuousAutoExposure);
  front->unlockForConfiguration();

  // Set only after the unlock above, so that the device is known to be unlocked when the refused
  // attempt is checked.
  front->features().lockSucceeds = false;
  Error error;
  EXPECT_FALSE(front->lockForConfiguration(&error));
  EXPECT_NE(error.code(), 0);
  EXPECT_FALSE(front->isLockedForConfiguration());
}

TEST_F(CaptureTest, APreviewLayerShowsTheLatestFrameOfItsSession) {
  start({kMetadataObjectTypeQRCode});
  auto layer = CaptureVideoPreviewLayer::layerWithSession(session);
  layer->setVideoGravity(kLayerVideoGravityResizeAspectFill);
  EXPECT_EQ(layer->contents(), nullptr);
  auto picture = Image::imageWithContentsOfFile(qrPicture("shown"));
  back->deliverFrame(picture->CGImage());
  // The layer has the frame as soon as deliverFrame returns, so the queue need not run. The same
  // image is expected, not a copy.
  EXPECT_EQ(layer->contents(), picture->CGImage());
  EXPECT_EQ(layer->contentsGravity(), "resizeAspectFill");
  // This drops the last strong reference; the layer must not keep the session alive.
  session.reset();
  EXPECT_EQ(layer->session(), nullptr);
}

}  // namespace
}  // namespace sdk
