/*
 * Builds the scanning screen and carries a recognised code from the camera to the delegate.
 * viewDidLoad creates the capture session, adds a camera input, then builds the preview, buttons
 * and corner marks, and attaches barcode detection last; startCapture does nothing until that has
 * run. Detected objects arrive on the main queue and leave through the delegate, the same way a
 * cancel does. The interface orientation read at load is shared state: it sets the preview's
 * rotation, the corners of the buttons and the base of their later turns. Torch and focus reach
 * the camera through device() and change it only while holding its configuration lock.
 */
#include "app/qr/qr_reader_view_controller.h"

#include <algorithm>

#include "runtime/device/nvx_localization.h"
#include "sdk/foundation/dispatch.h"
#include "sdk/uikit/application.h"
#include "sdk/uikit/button.h"
#include "sdk/uikit/color.h"
#include "sdk/uikit/device.h"
#include "sdk/uikit/event.h"
#include "sdk/uikit/graphics_context.h"
#include "sdk/uikit/image.h"
#include "sdk/uikit/image_view.h"
#include "sdk/uikit/label.h"
#include "sdk/uikit/view.h"
#include "services/shell/notification.h"
#include "toolkit/themes/skin.h"

namespace {

constexpr double kPi = 3.14159265358979323846;

constexpr char kButtonImage[] = "skin/activity/button";
constexpr char kButtonHighlightedImage[] = "skin/activity/button-highlighted";
constexpr char kFocusImage[] = "skin/activity/focus";
constexpr char kLightImage[] = "skin/activity/light";

// The turn of the interface term for an orientation (1 to 4; any other as 1): the angle
// that brings a picture taken upright by the device upright in that interface.
double InterfaceAngle(int orientation) {
  switch (orientation) {
    case 2: return kPi;
    case 3: return -kPi / 2;
    case 4: return kPi / 2;
    default: return 0;
  }
}

// The quarter turns have the opposite sign to those in InterfaceAngle, so the two angles cancel
// when the device is held the way the interface was opened: for orientation 3, pi/2 + -pi/2 = 0.
// For 2 the sum is a full turn, which looks the same as none.
double DeviceAngle(int orientation) {
  switch (orientation) {
    case 2: return kPi;
    case 3: return kPi / 2;
    case 4: return -kPi / 2;
    default: return 0;
  }
}

// The image turned clockwise by a number of quarter turns; null for a null image.
std::shared_ptr<sdk::Image> Turned(const std::shared_ptr<sdk::Image>& image, int quarterTurns) {
  // A whole number of full turns hands back the same image object, not a copy.
  if (!image || quarterTurns % 4 == 0) return image;
  sdk::CGSize size = image->size();
  // An odd number of quarter turns swaps width and height, so the canvas fits the turned picture.
  sdk::CGSize turned = quarterTurns % 2 ? sdk::CGSize{size.height, size.width} : size;
  sdk::GraphicsBeginImageContextWithOptions(turned, false, image->scale());
  sdk::CGContextRef context = sdk::GraphicsGetCurrentContext();
  if (!context) return image;
  // User space runs y down, so a positive angle turns clockwise on screen.
  sdk::CGContextTranslateCTM(context, turned.width / 2, turned.height / 2);
  // The origin already sits at the canvas centre, so the rotation is about the middle and the
  // image is drawn centred on it. A 30 by 20 image turned once gets a 20 by 30 canvas, its origin
  // moved to (10, 15), and is drawn from (-15, -10) at its own 30 by 20.
  sdk::CGContextConcatCTM(context, sdk::CGAffineTransformMakeRotation(quarterTurns * kPi / 2));
  image->drawInRect(sdk::CGRectMake(-size.width / 2, -size.height / 2, size.width, size.height));
  std::shared_ptr<sdk::Image> result = sdk::GraphicsGetImageFromCurrentImageContext();
  sdk::GraphicsEndImageContext();
  return result;
}

// The image stretching from its middle: caps of half its width on every side.
std::shared_ptr<sdk::Image> Stretchable(const std::shared_ptr<sdk::Image>& image) {
  if (!image) return nullptr;
  double cap = image->size().width / 2;
  return image->resizableImageWithCapInsets({cap, cap, cap, cap});
}

}  // namespace

const std::vector<std::string>& QRReaderViewController::wantedMetadataObjectTypes() {
  static const std::vector<std::string> types = {
      sdk::kMetadataObjectTypeEAN13Code,   sdk::kMetadataObjectTypeEAN8Code,   sdk::kMetadataObjectTypeUPCECode,
      sdk::kMetadataObjectTypeCode128Code, sdk::kMetadataObjectTypeCode39Code, sdk::kMetadataObjectTypeCode39Mod43Code,
      sdk::kMetadataObjectTypeCode93Code,  sdk::kMetadataObjectTypePDF417Code, sdk::kMetadataObjectTypeQRCode,
  };
  return types;
}

QRReaderViewController::QRReaderViewController() {
  // After a return from the background the torch may have gone off behind our back.
  Notification::addObserver(
      this, [this](const sdk::Notification&) { applyTorchImage(); }, sdk::kApplicationWillEnterForegroundNotification);
}

// The observers capture a bare this, so their registrations must not outlive the object.
QRReaderViewController::~QRReaderViewController() { Notification::removeObserver(this); }

// Null until updateCameraSelection has added an input, and null for good when there is no usable
// camera, so callers check it. The pointer is borrowed from deviceInput_; stopCapture does not
// clear that field.
sdk::CaptureDevice* QRReaderViewController::device() const {
  return deviceInput_ ? deviceInput_->device().get() : nullptr;
}

void QRReaderViewController::startCapture() {
  if (session_) session_->startRunning();
}

void QRReaderViewController::stopCapture() {
  // Detection goes first because removing the output needs session_, which is dropped below.
  teardownBarcodeDetection();
  if (session_) session_->stopRunning();
  if (previewLayer_) previewLayer_->removeFromSuperlayer();
  previewLayer_ = nullptr;
  session_ = nullptr;
}

// Only tells the delegate; capture goes on until stopCapture is called.
void QRReaderViewController::cancel() {
  if (delegate_) delegate_->readerReadString(this, std::nullopt);
}

// --- Loading ---

void QRReaderViewController::viewDidLoad() {
  session_ = std::make_shared<sdk::CaptureSession>();
  // Needs the session made just above, and must come before the torch check and the detection
  // setup, which both depend on the chosen camera.
  updateCameraSelection();

  previewLayer_ = sdk::CaptureVideoPreviewLayer::layerWithSession(session_);
  sdk::Application* app = sdk::Application::shared();
  // Read once and kept for the reader's life, since the interface does not rotate; 1 stands in
  // when there is no application object.
  originalOrientation_ = app ? int(app->statusBarOrientation()) : 1;
  previewLayer_->setAffineTransform(sdk::CGAffineTransformMakeRotation(InterfaceAngle(originalOrientation_)));
  lastOrientation_ = originalOrientation_;
  previewLayer_->setBackgroundColor(sdk::Color::blackColor());
  previewLayer_->setVideoGravity(sdk::kLayerVideoGravityResizeAspectFill);
  const std::shared_ptr<sdk::View>& root = view();
  root->layer()->addSublayer(previewLayer_);

  // The buttons belong to this controller, so a handler holding it strongly would form a cycle and
  // neither would be freed. weak_from_this also requires that the controller is already owned by a
  // shared_ptr.
  std::weak_ptr<QRReaderViewController> weak = weak_from_this();
  cancelButton_ = makeButtonWithTitle(Localized("IDS_CANCEL_BUTTON"));
  cancelButton_->addTarget(
      this,
      [weak](sdk::Control*) {
        if (auto self = weak.lock()) self->cancel();
      },
      sdk::ControlEventTouchUpInside);
  sdk::EdgeInsets insets = cancelButton_->contentEdgeInsets();
  insets.left = insets.right = 10;
  cancelButton_->setContentEdgeInsets(insets);
  // Sized after the insets are set, so the fitted width includes them. As the first button sized,
  // it also fixes the height the torch button will take.
  sizeButton(cancelButton_.get());
  root->addSubview(cancelButton_);

  // Without a torch, torchButton_ stays null; layout, turning and the torch methods each test for
  // that.
  if (device() && device()->hasTorch()) {
    torchButton_ = makeButtonWithTitle(Localized("IDS_QRCODE_FLASHLIGHT_OFF"));
    torchButton_->setAccessibilityLabel(Localized("IDS_TOOLTIP_QRCODE_FLASHLIGHT"));
    torchButton_->setTitleEdgeInsets({1, 8, 0, 3});
    torchButton_->setContentHorizontalAlignment(sdk::ControlContentHorizontalAlignment::Left);
    sdk::EdgeInsets imageInsets = torchButton_->imageEdgeInsets();
    imageInsets.left = 5;
    torchButton_->setImageEdgeInsets(imageInsets);
    // Sets the title and image before sizeButton measures them.
    applyTorchImage();
    torchButton_->addTarget(
        this,
        [weak](sdk::Control*) {
          if (auto self = weak.lock()) self->torch();
        },
        sdk::ControlEventTouchUpInside);
    sizeButton(torchButton_.get());
    root->addSubview(torchButton_);
  }

  std::shared_ptr<sdk::Image> mark = sdk::Image::imageNamed(kFocusImage);
  // Upright, turned right, upside down, turned left: the corners clockwise from top-left.
  for (int turns = 0; turns < 4; turns++) {
    auto corner = std::make_shared<sdk::ImageView>(Turned(mark, turns));
    // The position in aim_ decides the corner: viewDidLayoutSubviews pairs index 0 to 3 with its
    // origins in this same clockwise order.
    aim_.push_back(corner);
    root->addSubview(corner);
    root->bringSubviewToFront(corner.get());
  }

  // Called directly once the buttons and marks exist, so they have their places without waiting
  // for a layout pass.
  viewDidLayoutSubviews();
  setupBarcodeDetection();
}

std::shared_ptr<sdk::CaptureDeviceInput> QRReaderViewController::pickCamera() {
  for (const auto& camera : sdk::CaptureDevice::devicesWithMediaType(sdk::kMediaTypeVideo)) {
    if (camera->position() != sdk::CaptureDevicePosition::Back) continue;
    sdk::Error error;
    auto input = sdk::CaptureDeviceInput::deviceInputWithDevice(camera, &error);
    if (input && session_->canAddInput(input)) return input;
    // Only the first back camera is tried; if its input cannot be made or added, later ones are
    // not considered.
    return nullptr;
  }
  return nullptr;
}

void QRReaderViewController::updateCameraSelection() {
  // The swap is grouped into one configuration change. Old inputs come out before pickCamera runs,
  // because canAddInput judges against what the session holds at that moment; if no camera is
  // found they are put back and deviceInput_ keeps its value.
  session_->beginConfiguration();
  std::vector<std::shared_ptr<sdk::CaptureInput>> removed = session_->inputs();
  for (const auto& input : removed) session_->removeInput(input);
  if (auto input = pickCamera()) {
    session_->addInput(input);
    deviceInput_ = input;
  } else {
    for (const auto& input : removed) session_->addInput(input);
  }
  session_->commitConfiguration();
}

void QRReaderViewController::setupBarcodeDetection() {
  metadataOutput_ = std::make_shared<sdk::CaptureMetadataOutput>();
  if (!session_ || !session_->canAddOutput(metadataOutput_)) {
    // Resets metadataOutput_ to null, so a non-null value means the output was accepted by the
    // session.
    teardownBarcodeDetection();
    return;
  }
  // Delivery on the main queue keeps the delegate call on the thread the rest of the reader uses.
  metadataOutput_->setMetadataObjectsDelegate(weak_from_this(), sdk::DispatchQueue::main());
  session_->addOutput(metadataOutput_);
  // Asked only after the output has joined the session, since the types on offer depend on the
  // session's camera input.
  std::vector<std::string> available = metadataOutput_->availableMetadataObjectTypes();
  std::vector<std::string> types;
  // Keeps the types found in both lists, in the wanted order: if the camera offers QR, Aztec and
  // EAN-13, the result is EAN-13, then QR.
  for (const std::string& type : wantedMetadataObjectTypes()) {
    if (std::find(available.begin(), available.end(), type) != available.end()) types.push_back(type);
  }
  metadataOutput_->setMetadataObjectTypes(types);
}

void QRReaderViewController::teardownBarcodeDetection() {
  if (session_ && metadataOutput_) session_->removeOutput(metadataOutput_);
  metadataOutput_ = nullptr;
}

void QRReaderViewController::captureOutputDidOutputMetadataObjects(sdk::CaptureOutput* /*output*/,
                                                                   const sdk::MetadataObjects& objects) {
  // A callback already queued when stopCapture ran finds session_ null and is dropped. If the
  // first object is not a machine-readable code, nothing is reported, even when a later one is.
  if (!session_ || objects.empty() || !delegate_) return;
  // Only the first object counts, whatever else the frame held.
  if (auto* code = dynamic_cast<sdk::MetadataMachineReadableCodeObject*>(objects.front().get()))
    delegate_->readerReadString(this, code->stringValue());
}

// --- Buttons ---

std::shared_ptr<sdk::Button> QRReaderViewController::makeButtonWithTitle(const std::string& title) {
  auto button = sdk::Button::buttonWithType(sdk::ButtonType::Custom);
  button->setBackgroundImageForState(Stretchable(sdk::Image::imageNamed(kButtonImage)), sdk::ControlStateNormal);
  button->setBackgroundImageForState(Stretchable(sdk::Image::imageNamed(kButtonHighlightedImage)),
                                     sdk::ControlStateHighlighted);
  if (!title.empty()) button->setTitleForState(title, sdk::ControlStateNormal);
  std::shared_ptr<Skin> skin = Skin::current();
  button->setTitleColorForState(skin->menuItemLightColorForEnabled(true), sdk::ControlStateNormal);
  // The same colour as the normal state, so a press shows only in the background image.
  button->setTitleColorForState(skin->menuItemLightColorForEnabled(true), sdk::ControlStateHighlighted);
  button->titleLabel()->setFont(skin->defaultBoldFont());
  return button;
}

void QRReaderViewController::sizeButton(sdk::Button* button) {
  button->sizeToFit();
  sdk::CGRect frame = button->frame();
  std::shared_ptr<sdk::Image> image = button->imageForState(button->state());
  // Adds the image's width on top of the fitted width, leaving room for the picture beside the
  // title. The cancel button has no image and keeps its fitted width.
  if (image) frame.size.width += image->size().width;
  // Zero means no button has been sized yet. The first one sets the height for all that follow: if
  // it fits at 36 and the next at 40, both end up 36 high.
  if (buttonHeight_ == 0) buttonHeight_ = frame.size.height;
  frame.size.height = buttonHeight_;
  button->setFrame(frame);
}

// --- Layout ---

void QRReaderViewController::viewDidLayoutSubviews() {
  const std::shared_ptr<sdk::View>& root = view();
  if (previewLayer_) previewLayer_->setFrame(root->layer()->bounds());
  sdk::CGRect bounds = root->bounds();

  enum Corner { TopLeft, TopRight, BottomRight, BottomLeft };
  // The physical corners the buttons have in portrait, in this interface.
  Corner cancelCorner = TopLeft, torchCorner = TopRight;
  // Each case moves the portrait corners by InterfaceAngle. For 3, a quarter turn anticlockwise
  // takes top-left to bottom-left and top-right to top-left, so the buttons stay at the same
  // physical corners of the device.
  switch (originalOrientation_) {
    case 2: cancelCorner = BottomRight, torchCorner = BottomLeft; break;
    case 3: cancelCorner = BottomLeft, torchCorner = TopLeft; break;
    case 4: cancelCorner = TopRight, torchCorner = BottomRight; break;
    default: break;
  }
  // Placed by their untransformed size, so that a turned button keeps its centre.
  auto place = [&](sdk::Button* button, Corner corner) {
    if (!button) return;
    // In bounds 320 wide starting at zero, an 80 by 36 button at top-right gets x = 320 - 11 - 80
    // = 229 and y = 11, so its centre is (269, 29).
    sdk::CGSize size = button->bounds().size;
    double x = corner == TopLeft || corner == BottomLeft ? bounds.origin.x + kButtonMargin
                                                         : sdk::CGRectGetMaxX(bounds) - kButtonMargin - size.width;
    double y = corner == TopLeft || corner == TopRight ? bounds.origin.y + kButtonMargin
                                                       : sdk::CGRectGetMaxY(bounds) - kButtonMargin - size.height;
    // The centre is set rather than the frame, because the frame of a rotated view is its
    // enclosing box, not its own size.
    button->setCenter({x + size.width / 2, y + size.height / 2});
    root->bringSubviewToFront(button);
  };
  place(cancelButton_.get(), cancelCorner);
  place(torchButton_.get(), torchCorner);

  // Layout may run before the marks are made, and aim_[0] is read below.
  if (aim_.empty()) return;
  // The aiming square is two thirds of the shorter side, centred. In 300 by 600 the side is 200
  // and the square starts at (50, 200); a 20-point mark at top-right then starts at x = 50 + 200 -
  // 20 = 230.
  double side = std::min(bounds.size.width, bounds.size.height) * 2 / 3;
  sdk::CGRect square =
      sdk::CGRectMake(sdk::CGRectGetMidX(bounds) - side / 2, sdk::CGRectGetMidY(bounds) - side / 2, side, side);
  sdk::CGSize mark = aim_[0]->frame().size;
  const sdk::CGPoint origins[] = {
      {square.origin.x, square.origin.y},
      {sdk::CGRectGetMaxX(square) - mark.width, square.origin.y},
      {sdk::CGRectGetMaxX(square) - mark.width, sdk::CGRectGetMaxY(square) - mark.height},
      {square.origin.x, sdk::CGRectGetMaxY(square) - mark.height},
  };
  for (size_t i = 0; i < aim_.size() && i < 4; i++)
    aim_[i]->setFrame(sdk::CGRectMake(origins[i].x, origins[i].y, mark.width, mark.height));
}

// --- Appearance and turning ---

void QRReaderViewController::viewWillAppear(bool /*animated*/) {
  Notification::addObserver(
      this, [this](const sdk::Notification&) { orientationChanged(); }, sdk::kDeviceOrientationDidChangeNotification);
  view()->setBackgroundColor(sdk::Color::blackColor());
}

void QRReaderViewController::viewWillDisappear(bool /*animated*/) {
  // Names the one notification, so the foreground observer added in the constructor stays
  // registered while the view is hidden.
  Notification::removeObserver(this, sdk::kDeviceOrientationDidChangeNotification);
}

void QRReaderViewController::orientationChanged() {
  int orientation = int(sdk::Device::orientation());
  // Face up, face down and unknown say nothing about which way the buttons should read.
  if (orientation < 1 || orientation > 4 || orientation == lastOrientation_) return;
  lastOrientation_ = orientation;
  // An absolute angle, not added to the current transform, so repeated turns do not accumulate.
  // Opened in 3 and then held upright, the buttons get 0 + -pi/2; held in 3 again, they return to
  // 0.
  double angle = DeviceAngle(orientation) + InterfaceAngle(originalOrientation_);
  for (const auto& button : {cancelButton_, torchButton_}) {
    if (!button) continue;
    // The button fades out, is turned while invisible, then fades in, so the rotation itself is
    // not seen. The completion holds it weakly and does nothing if the button has gone by then.
    std::weak_ptr<sdk::Button> weak = button;
    sdk::View::animateWithDuration(
        0.2, 0, sdk::ViewAnimationOptionCurveEaseOut, [button] { button->setAlpha(0); },
        [weak, angle](bool) {
          auto held = weak.lock();
          if (!held) return;
          held->setTransform(sdk::CGAffineTransformMakeRotation(angle));
          sdk::View::animateWithDuration(
              0.3, 0, sdk::ViewAnimationOptionCurveEaseIn, [held] { held->setAlpha(1); }, nullptr);
        });
  }
}

// --- Torch ---

void QRReaderViewController::torch() {
  if (!torchButton_) return;
  sdk::CaptureDevice* camera = device();
  // The lock is tried last, so it is taken only when the torch can be used, and the unlock below
  // runs only when it was obtained.
  if (camera && camera->isTorchAvailable() && camera->lockForConfiguration(nullptr)) {
    camera->setTorchMode(camera->torchMode() == sdk::CaptureTorchMode::On ? sdk::CaptureTorchMode::Off
                                                                          : sdk::CaptureTorchMode::On);
    camera->unlockForConfiguration();
  }
  // Reads the state back from the camera instead of assuming the flip worked, so the button is
  // also right after a failed lock.
  applyTorchImage();
}

void QRReaderViewController::applyTorchImage() {
  if (!torchButton_) return;
  sdk::CaptureDevice* camera = device();
  // With no camera the torch counts as off.
  bool on = camera && camera->torchMode() == sdk::CaptureTorchMode::On;
  torchButton_->setTitleForState(Localized(on ? "IDS_QRCODE_FLASHLIGHT_ON" : "IDS_QRCODE_FLASHLIGHT_OFF"),
                                 sdk::ControlStateNormal);
  torchButton_->setImageForState(sdk::Image::imageNamed(kLightImage), sdk::ControlStateNormal);
  torchButton_->setAccessibilityValue(
      Localized(on ? "IDS_TOOLTIP_HINT_QRCODE_FLASHLIGHT_ENABLED" : "IDS_TOOLTIP_HINT_QRCODE_FLASHLIGHT_DISABLED"));
}

// --- Focus ---

void QRReaderViewController::touchesBegan(const sdk::TouchSet& touches, sdk::Event* /*event*/) {
  sdk::CGSize size = view()->bounds().size;
  sdk::CaptureDevice* camera = device();
  for (const auto& touch : touches) {
    // Guards the divisions below against an empty view.
    if (!camera || size.width <= 0 || size.height <= 0) return;
    sdk::CGPoint at = touch->locationInView(view().get());
    // The point across the visible view, 0 to 1 each way; not turned into the sensor's
    // own orientation.
    sdk::CGPoint point{at.x / size.width, at.y / size.height};
    // A touch that cannot get the lock is skipped; the lock is taken and released separately for
    // each touch.
    if (!camera->isFocusPointOfInterestSupported() || !camera->lockForConfiguration(nullptr)) continue;
    camera->setFocusPointOfInterest(point);
    if (camera->isExposurePointOfInterestSupported()) camera->setExposurePointOfInterest(point);
    // Set after the point, because setting a point of interest does not by itself start focusing;
    // choosing the mode does.
    camera->setFocusMode(sdk::CaptureFocusMode::AutoFocus);
    if (camera->isExposureModeSupported(sdk::CaptureExposureMode::AutoExpose))
      camera->setExposureMode(sdk::CaptureExposureMode::AutoExpose);
    camera->unlockForConfiguration();
    std::weak_ptr<QRReaderViewController> weak = weak_from_this();
    // The weak reference keeps a pending timer from holding a closed reader alive.
    sdk::DispatchQueue::main()->after(kFocusHoldSeconds, [weak] {
      if (auto self = weak.lock()) self->cancelFocus();
    });
  }
}

void QRReaderViewController::cancelFocus() {
  sdk::CaptureDevice* camera = device();
  if (!camera || !camera->isFocusPointOfInterestSupported() || !camera->lockForConfiguration(nullptr)) return;
  // Only the modes change here; the points of interest stay where the last tap put them.
  camera->setFocusMode(sdk::CaptureFocusMode::ContinuousAutoFocus);
  if (camera->isExposureModeSupported(sdk::CaptureExposureMode::ContinuousAutoExposure))
    camera->setExposureMode(sdk::CaptureExposureMode::ContinuousAutoExposure);
  camera->unlockForConfiguration();
}
