// QRReaderViewController: a full-screen camera view that reads QR codes and common
// barcodes and hands the text of the first code it sees to its delegate. It offers a
// cancel button, a torch button where the camera has a torch, four corner marks framing
// the aiming square, and tap to focus; the buttons turn with the device while the
// interface stays in the orientation the reader was opened in.
//
// The camera picture and detection run between startCapture and stopCapture, which the
// presenter calls; every frame with a code reports it again until capture stops.
// stopCapture discards the session: a stopped reader is not started again, a new reader
// is made for the next scan.
//
// Without a back camera (or one whose input cannot be made or added) the reader shows
// black and reports nothing until cancelled. A failed configuration lock leaves torch,
// focus and exposure as they were.
//
// Main thread only.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "sdk/media/capture.h"
#include "sdk/media/metadata_output.h"
#include "services/shell/view_controller.h"

namespace sdk {
class Button;
class ImageView;
}  // namespace sdk

class QRReaderViewController;

class QRReaderDelegate {
 public:
  virtual ~QRReaderDelegate() = default;
  // The code's text; nullopt when the user cancelled.
  virtual void readerReadString(QRReaderViewController* reader, const std::optional<std::string>& text) = 0;
};

class QRReaderViewController : public ViewController,
                               public sdk::CaptureMetadataOutputObjectsDelegate,
                               public std::enable_shared_from_this<QRReaderViewController> {
 public:
  // Points between a button and the two edges of its corner.
  static constexpr double kButtonMargin = 11;
  // Seconds a tap's focus holds before the camera focuses continuously again.
  static constexpr double kFocusHoldSeconds = 5;
  // The symbologies wanted, in order; those the camera does not offer are skipped.
  static const std::vector<std::string>& wantedMetadataObjectTypes();

  QRReaderViewController();
  ~QRReaderViewController() override;

  const char* className() const override { return "QRReaderViewController"; }

  const std::shared_ptr<QRReaderDelegate>& delegate() const { return delegate_; }
  void setDelegate(std::shared_ptr<QRReaderDelegate> delegate) { delegate_ = std::move(delegate); }

  void startCapture();
  void stopCapture();
  // The cancel button's action: the delegate hears nullopt.
  void cancel();
  // The torch button's action: the torch flips between off and on.
  void torch();
  // The torch button's title, picture and spoken value from the torch's state now.
  void applyTorchImage();
  void orientationChanged();
  // Continuous focus (and exposure, where supported) again.
  void cancelFocus();

  bool shouldAutorotate() const override { return false; }
  bool prefersStatusBarHidden() const override { return true; }
  void viewDidLoad() override;
  void viewWillAppear(bool animated) override;
  void viewWillDisappear(bool animated) override;
  void viewDidLayoutSubviews() override;
  // Focuses (and exposes) on the touched point.
  void touchesBegan(const sdk::TouchSet& touches, sdk::Event* event) override;

  void captureOutputDidOutputMetadataObjects(sdk::CaptureOutput* output, const sdk::MetadataObjects& objects) override;

  // --- What tests and the presenter read ---
  int originalOrientation() const { return originalOrientation_; }
  int lastOrientation() const { return lastOrientation_; }
  double buttonHeight() const { return buttonHeight_; }
  const std::shared_ptr<sdk::Button>& cancelButton() const { return cancelButton_; }
  const std::shared_ptr<sdk::Button>& torchButton() const { return torchButton_; }
  const std::vector<std::shared_ptr<sdk::ImageView>>& aim() const { return aim_; }
  const std::shared_ptr<sdk::CaptureSession>& session() const { return session_; }
  const std::shared_ptr<sdk::CaptureVideoPreviewLayer>& previewLayer() const { return previewLayer_; }
  const std::shared_ptr<sdk::CaptureMetadataOutput>& metadataOutput() const { return metadataOutput_; }
  const std::shared_ptr<sdk::CaptureDeviceInput>& deviceInput() const { return deviceInput_; }

 private:
  std::shared_ptr<sdk::CaptureDeviceInput> pickCamera();
  void updateCameraSelection();
  void setupBarcodeDetection();
  void teardownBarcodeDetection();
  std::shared_ptr<sdk::Button> makeButtonWithTitle(const std::string& title);
  void sizeButton(sdk::Button* button);
  sdk::CaptureDevice* device() const;

  double buttonHeight_ = 0;
  int originalOrientation_ = 1;
  int lastOrientation_ = 1;
  std::shared_ptr<QRReaderDelegate> delegate_;
  std::shared_ptr<sdk::Button> cancelButton_;
  std::shared_ptr<sdk::Button> torchButton_;
  std::vector<std::shared_ptr<sdk::ImageView>> aim_;  // top-left, top-right, bottom-right, bottom-left
  std::shared_ptr<sdk::CaptureSession> session_;
  std::shared_ptr<sdk::CaptureVideoPreviewLayer> previewLayer_;
  std::shared_ptr<sdk::CaptureMetadataOutput> metadataOutput_;
  std::shared_ptr<sdk::CaptureDeviceInput> deviceInput_;
};
