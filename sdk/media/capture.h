// Camera capture (AVCaptureSession and its devices, inputs and outputs) as a stand-in:
// there is no camera here. A camera is a CaptureDevice that a test or the launch
// installs, whose frames are pictures handed to it (deliverFrame, deliverFrameFromFile),
// and whose torch, focus and exposure are states that it keeps; what it supports and
// whether its configuration lock succeeds are features its installer chooses.
//
// A session joins inputs (cameras) to outputs. While it runs, each frame of one of its
// cameras goes to its outputs and its preview layers: a metadata output
// (sdk/media/metadata_output.h) looks for codes in it, a preview layer shows it.
//
// Main thread only.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "sdk/foundation/error.h"
#include "sdk/graphics/cg_image.h"
#include "sdk/graphics/geometry.h"
#include "sdk/uikit/layer.h"

namespace sdk {

inline constexpr char kMediaTypeVideo[] = "video";

enum class CaptureDevicePosition { Unspecified = 0, Back = 1, Front = 2 };
enum class CaptureTorchMode { Off = 0, On = 1, Auto = 2 };
enum class CaptureFocusMode { Locked = 0, AutoFocus = 1, ContinuousAutoFocus = 2 };
enum class CaptureExposureMode { Locked = 0, AutoExpose = 1, ContinuousAutoExposure = 2 };

// What a stand-in camera can do.
struct CaptureDeviceFeatures {
  bool hasTorch = true;
  bool torchAvailable = true;  // a torch that overheated is present but unavailable
  bool focusPointOfInterestSupported = true;
  bool exposurePointOfInterestSupported = true;
  bool autoExposeSupported = true;
  bool continuousAutoExposureSupported = true;
  bool lockSucceeds = true;   // lockForConfiguration's answer
  bool inputSucceeds = true;  // whether an input can be made for the camera
};

class CaptureSession;

class CaptureDevice {
 public:
  CaptureDevice(std::string uniqueID, CaptureDevicePosition position, CaptureDeviceFeatures features = {});
  CaptureDevice(const CaptureDevice&) = delete;
  CaptureDevice& operator=(const CaptureDevice&) = delete;

  // The installed cameras, for the video type; none for other types.
  static std::vector<std::shared_ptr<CaptureDevice>> devicesWithMediaType(const std::string& mediaType);
  // Installs the cameras (none until then).
  static void setDevices(std::vector<std::shared_ptr<CaptureDevice>> devices);

  const std::string& uniqueID() const { return uniqueID_; }
  CaptureDevicePosition position() const { return position_; }
  CaptureDeviceFeatures& features() { return features_; }

  // False (with *error set, when given) when the lock is refused; nothing changes then.
  bool lockForConfiguration(Error* error);
  void unlockForConfiguration() { locked_ = false; }
  bool isLockedForConfiguration() const { return locked_; }

  // The setters change a state only while the device is locked for configuration and
  // the feature is supported; otherwise they log an error and leave it.
  bool hasTorch() const { return features_.hasTorch; }
  bool isTorchAvailable() const { return features_.hasTorch && features_.torchAvailable; }
  CaptureTorchMode torchMode() const { return torchMode_; }
  void setTorchMode(CaptureTorchMode mode);
  bool isFocusPointOfInterestSupported() const { return features_.focusPointOfInterestSupported; }
  CGPoint focusPointOfInterest() const { return focusPoint_; }
  void setFocusPointOfInterest(CGPoint point);
  CaptureFocusMode focusMode() const { return focusMode_; }
  void setFocusMode(CaptureFocusMode mode);
  bool isExposurePointOfInterestSupported() const { return features_.exposurePointOfInterestSupported; }
  CGPoint exposurePointOfInterest() const { return exposurePoint_; }
  void setExposurePointOfInterest(CGPoint point);
  bool isExposureModeSupported(CaptureExposureMode mode) const;
  CaptureExposureMode exposureMode() const { return exposureMode_; }
  void setExposureMode(CaptureExposureMode mode);

  // The system turns the torch off behind the application's back (as when it leaves the
  // foreground): no lock needed.
  void torchWentOff() { torchMode_ = CaptureTorchMode::Off; }

  // A frame of the camera: every running session with an input of this camera passes it
  // to its outputs and preview layers. The image is retained while it is used.
  void deliverFrame(CGImageRef frame);
  // A frame read from a picture file (PNG or JPEG). False, with *error naming the file
  // and the reason, when it cannot be read.
  bool deliverFrameFromFile(const std::string& path, std::string* error);

 private:
  bool mayConfigure(const char* what) const;

  const std::string uniqueID_;
  const CaptureDevicePosition position_;
  CaptureDeviceFeatures features_;
  bool locked_ = false;
  CaptureTorchMode torchMode_ = CaptureTorchMode::Off;
  CGPoint focusPoint_{0.5, 0.5};
  CaptureFocusMode focusMode_ = CaptureFocusMode::ContinuousAutoFocus;
  CGPoint exposurePoint_{0.5, 0.5};
  CaptureExposureMode exposureMode_ = CaptureExposureMode::ContinuousAutoExposure;
};

class CaptureInput {
 public:
  virtual ~CaptureInput() = default;
};

class CaptureDeviceInput : public CaptureInput {
 public:
  // Null, with *error set (when given), when the camera refuses.
  static std::shared_ptr<CaptureDeviceInput> deviceInputWithDevice(std::shared_ptr<CaptureDevice> device, Error* error);
  explicit CaptureDeviceInput(std::shared_ptr<CaptureDevice> device) : device_(std::move(device)) {}
  const std::shared_ptr<CaptureDevice>& device() const { return device_; }

 private:
  std::shared_ptr<CaptureDevice> device_;
};

class CaptureOutput {
 public:
  virtual ~CaptureOutput() = default;

 protected:
  friend class CaptureSession;
  // A frame of one of the session's cameras while the session runs.
  virtual void captureFrame(CGImageRef frame) = 0;
  // The session the output was added to, or null.
  void setSession(CaptureSession* session) { session_ = session; }
  CaptureSession* session() const { return session_; }

 private:
  CaptureSession* session_ = nullptr;
};

class CaptureVideoPreviewLayer;

class CaptureSession : public std::enable_shared_from_this<CaptureSession> {
 public:
  CaptureSession() = default;
  CaptureSession(const CaptureSession&) = delete;
  CaptureSession& operator=(const CaptureSession&) = delete;
  ~CaptureSession();

  // Changes between them take effect together; here they take effect at once, and the
  // calls only nest.
  void beginConfiguration() { configuring_++; }
  void commitConfiguration();

  const std::vector<std::shared_ptr<CaptureInput>>& inputs() const { return inputs_; }
  // False for an input the session holds already, or a second input of the same camera.
  bool canAddInput(const std::shared_ptr<CaptureInput>& input) const;
  // A refused input is not added (and logged).
  void addInput(std::shared_ptr<CaptureInput> input);
  void removeInput(const std::shared_ptr<CaptureInput>& input);

  const std::vector<std::shared_ptr<CaptureOutput>>& outputs() const { return outputs_; }
  // False for an output of this or another session.
  bool canAddOutput(const std::shared_ptr<CaptureOutput>& output) const;
  void addOutput(std::shared_ptr<CaptureOutput> output);
  void removeOutput(const std::shared_ptr<CaptureOutput>& output);

  void startRunning();
  void stopRunning();
  bool isRunning() const { return running_; }

  // Whether one of the inputs is a camera.
  bool hasVideoInput() const;

 private:
  friend class CaptureDevice;
  friend class CaptureVideoPreviewLayer;
  void deliverFrame(const CaptureDevice* device, CGImageRef frame);

  int configuring_ = 0;
  bool running_ = false;
  std::vector<std::shared_ptr<CaptureInput>> inputs_;
  std::vector<std::shared_ptr<CaptureOutput>> outputs_;
  std::vector<CaptureVideoPreviewLayer*> previewLayers_;  // each removes itself
};

// The picture fills the layer, keeping its proportions, cut where it overflows.
inline constexpr const char* kLayerVideoGravityResizeAspectFill = kCAGravityResizeAspectFill;

// Shows the frames of a session: the latest frame is the layer's contents, drawn with
// the layer's video gravity.
class CaptureVideoPreviewLayer : public CALayer {
 public:
  static std::shared_ptr<CaptureVideoPreviewLayer> layerWithSession(const std::shared_ptr<CaptureSession>& session);
  explicit CaptureVideoPreviewLayer(std::weak_ptr<CaptureSession> session);
  ~CaptureVideoPreviewLayer() override;

  std::shared_ptr<CaptureSession> session() const { return session_.lock(); }
  // The contents gravity of the same name (kCAGravityResizeAspect...).
  const std::string& videoGravity() const { return contentsGravity(); }
  void setVideoGravity(std::string gravity) { setContentsGravity(std::move(gravity)); }

 private:
  friend class CaptureSession;
  std::weak_ptr<CaptureSession> session_;
};

}  // namespace sdk
