/*
 * Models cameras whose frames are pushed in from outside, and the sessions that pass them on. A
 * frame given to a device is offered to each live session; a session with an input for that device
 * shows it in its preview layers and then hands it to its outputs. Two process-wide lists, the
 * installed devices and the running sessions, tie this together without a mutex, so their users
 * must share one thread. Sessions, outputs and layers point at each other with non-owning links,
 * which the destructors and remove methods clear.
 */
#include "sdk/media/capture.h"

#include <algorithm>

#include "sdk/foundation/log.h"
#include "sdk/uikit/image.h"

namespace sdk {

namespace {

constexpr char kCaptureErrorDomain[] = "CaptureErrorDomain";
// The camera refused: its lock or an input for it.
constexpr int64_t kCaptureErrorDeviceNotAvailable = 1;

std::vector<std::shared_ptr<CaptureDevice>>& InstalledDevices() {
  static auto* devices = new std::vector<std::shared_ptr<CaptureDevice>>();
  return *devices;
}

// Every live session, to which a camera hands its frames.
std::vector<CaptureSession*>& LiveSessions() {
  // Allocated once and not freed, so a session destroyed during process exit can still take itself
  // off the list.
  static auto* sessions = new std::vector<CaptureSession*>();
  return *sessions;
}

void Refuse(Error* error) {
  if (error) *error = Error(kCaptureErrorDomain, kCaptureErrorDeviceNotAvailable);
}

// Returns a borrowed pointer used for identity, or null when the input is not a device input.
const CaptureDevice* DeviceOf(const CaptureInput* input) {
  auto* deviceInput = dynamic_cast<const CaptureDeviceInput*>(input);
  return deviceInput ? deviceInput->device().get() : nullptr;
}

}  // namespace

// --- CaptureDevice ---

CaptureDevice::CaptureDevice(std::string uniqueID, CaptureDevicePosition position, CaptureDeviceFeatures features)
    : uniqueID_(std::move(uniqueID)), position_(position), features_(features) {}

std::vector<std::shared_ptr<CaptureDevice>> CaptureDevice::devicesWithMediaType(const std::string& mediaType) {
  if (mediaType != kMediaTypeVideo) return {};
  return InstalledDevices();
}

void CaptureDevice::setDevices(std::vector<std::shared_ptr<CaptureDevice>> devices) {
  InstalledDevices() = std::move(devices);
}

// The lock is a flag, not a count: locking again while locked just succeeds. A refusal leaves the
// flag as it was.
bool CaptureDevice::lockForConfiguration(Error* error) {
  if (!features_.lockSucceeds) {
    Refuse(error);
    return false;
  }
  locked_ = true;
  return true;
}

// Gate for the setters below: without the lock the attempt is logged and the old value stays.
bool CaptureDevice::mayConfigure(const char* what) const {
  if (locked_) return true;
  Log::write("CaptureDevice %s: %s set without the configuration lock; left as it was", uniqueID_.c_str(), what);
  return false;
}

void CaptureDevice::setTorchMode(CaptureTorchMode mode) {
  if (!mayConfigure("torch mode")) return;
  if (!isTorchAvailable()) {
    Log::write("CaptureDevice %s: no torch available; torch mode left as it was", uniqueID_.c_str());
    return;
  }
  torchMode_ = mode;
}

void CaptureDevice::setFocusPointOfInterest(CGPoint point) {
  // The lock is tested first, so a missing lock is logged even on a device without focus points;
  // an unsupported point is dropped silently.
  if (!mayConfigure("focus point") || !features_.focusPointOfInterestSupported) return;
  focusPoint_ = point;
}

void CaptureDevice::setFocusMode(CaptureFocusMode mode) {
  if (!mayConfigure("focus mode")) return;
  focusMode_ = mode;
}

void CaptureDevice::setExposurePointOfInterest(CGPoint point) {
  if (!mayConfigure("exposure point") || !features_.exposurePointOfInterestSupported) return;
  exposurePoint_ = point;
}

bool CaptureDevice::isExposureModeSupported(CaptureExposureMode mode) const {
  switch (mode) {
    case CaptureExposureMode::Locked: return true;
    case CaptureExposureMode::AutoExpose: return features_.autoExposeSupported;
    case CaptureExposureMode::ContinuousAutoExposure: return features_.continuousAutoExposureSupported;
  }
  // Reached only by a value outside the enumerators, which counts as unsupported.
  return false;
}

void CaptureDevice::setExposureMode(CaptureExposureMode mode) {
  if (!mayConfigure("exposure mode")) return;
  if (!isExposureModeSupported(mode)) {
    Log::write("CaptureDevice %s: exposure mode %d not supported; left as it was", uniqueID_.c_str(), int(mode));
    return;
  }
  exposureMode_ = mode;
}

void CaptureDevice::deliverFrame(CGImageRef frame) {
  if (!frame) return;
  // Keeps the frame alive through the loop, even if code run by an output releases the caller's
  // reference.
  CGImageRetain(frame);
  // A copy: a session's output may start or end sessions.
  std::vector<CaptureSession*> sessions = LiveSessions();
  for (CaptureSession* session : sessions) {
    auto& live = LiveSessions();
    // Compares the pointer without following it, as the session may be gone. If sessions A and B
    // are copied and A's output destroys B, B's destructor has removed it from the live list and
    // it is skipped. A session started during the loop waits for the next frame.
    if (std::find(live.begin(), live.end(), session) == live.end()) continue;
    session->deliverFrame(this, frame);
  }
  CGImageRelease(frame);
}

bool CaptureDevice::deliverFrameFromFile(const std::string& path, std::string* error) {
  std::shared_ptr<Image> image = Image::imageWithContentsOfFile(path);
  if (!image) {
    if (error) *error = path + ": cannot be read as a PNG or JPEG picture";
    return false;
  }
  // The local image pointer keeps the picture alive during delivery. The true that follows means
  // the file was read, not that a session took the frame.
  deliverFrame(image->CGImage());
  return true;
}

// --- CaptureDeviceInput ---

std::shared_ptr<CaptureDeviceInput> CaptureDeviceInput::deviceInputWithDevice(std::shared_ptr<CaptureDevice> device,
                                                                              Error* error) {
  if (!device || !device->features().inputSucceeds) {
    Refuse(error);
    return nullptr;
  }
  return std::make_shared<CaptureDeviceInput>(std::move(device));
}

// --- CaptureSession ---

CaptureSession::~CaptureSession() {
  auto& live = LiveSessions();
  live.erase(std::remove(live.begin(), live.end(), this), live.end());
  for (auto& output : outputs_) output->setSession(nullptr);
  for (CaptureVideoPreviewLayer* layer : previewLayers_) layer->session_.reset();
}

void CaptureSession::commitConfiguration() {
  // Stops at zero, so an unmatched commit does nothing.
  if (configuring_ > 0) configuring_--;
}

bool CaptureSession::canAddInput(const std::shared_ptr<CaptureInput>& input) const {
  if (!input) return false;
  const CaptureDevice* device = DeviceOf(input.get());
  for (const auto& held : inputs_) {
    // Refuses the same input twice and a second input for the same camera. The null test on device
    // matters: two different non-device inputs both yield null and would otherwise count as the
    // same camera.
    if (held == input || (device && DeviceOf(held.get()) == device)) return false;
  }
  return true;
}

void CaptureSession::addInput(std::shared_ptr<CaptureInput> input) {
  if (!canAddInput(input)) {
    Log::write("CaptureSession: an input it cannot add was refused");
    return;
  }
  inputs_.push_back(std::move(input));
}

void CaptureSession::removeInput(const std::shared_ptr<CaptureInput>& input) {
  inputs_.erase(std::remove(inputs_.begin(), inputs_.end(), input), inputs_.end());
}

// An output belongs to one session at a time, so it must be removed from its present one first.
bool CaptureSession::canAddOutput(const std::shared_ptr<CaptureOutput>& output) const {
  return output && !output->session();
}

void CaptureSession::addOutput(std::shared_ptr<CaptureOutput> output) {
  if (!canAddOutput(output)) {
    Log::write("CaptureSession: an output it cannot add was refused");
    return;
  }
  // Must precede the move, which leaves output null.
  output->setSession(this);
  outputs_.push_back(std::move(output));
}

void CaptureSession::removeOutput(const std::shared_ptr<CaptureOutput>& output) {
  auto found = std::find(outputs_.begin(), outputs_.end(), output);
  if (found == outputs_.end()) return;
  // Done before the erase, which may drop the last reference to the output. A null or unknown
  // output has already returned above.
  output->setSession(nullptr);
  outputs_.erase(found);
}

void CaptureSession::startRunning() {
  // Keeps a session from entering the live list twice, which would deliver each frame to it twice.
  if (running_) return;
  running_ = true;
  LiveSessions().push_back(this);
}

void CaptureSession::stopRunning() {
  if (!running_) return;
  running_ = false;
  auto& live = LiveSessions();
  live.erase(std::remove(live.begin(), live.end(), this), live.end());
}

bool CaptureSession::hasVideoInput() const {
  return std::any_of(inputs_.begin(), inputs_.end(), [](const auto& input) { return DeviceOf(input.get()); });
}

// Takes a frame only while running and only from a device among its inputs, so a session on one
// camera ignores frames from another. Preview layers are updated before outputs run their code.
void CaptureSession::deliverFrame(const CaptureDevice* device, CGImageRef frame) {
  if (!running_) return;
  bool fromInput = std::any_of(inputs_.begin(), inputs_.end(),
                               [device](const auto& input) { return DeviceOf(input.get()) == device; });
  if (!fromInput) return;
  for (CaptureVideoPreviewLayer* layer : previewLayers_) layer->setContents(frame);
  // A copy: an output's delegate may remove outputs.
  std::vector<std::shared_ptr<CaptureOutput>> outputs = outputs_;
  // The copied shared pointers keep each output alive for this loop, so one removed by an earlier
  // output is still called for this frame.
  for (const auto& output : outputs) output->captureFrame(frame);
}

// --- CaptureVideoPreviewLayer ---

std::shared_ptr<CaptureVideoPreviewLayer> CaptureVideoPreviewLayer::layerWithSession(
    const std::shared_ptr<CaptureSession>& session) {
  return std::make_shared<CaptureVideoPreviewLayer>(session);
}

CaptureVideoPreviewLayer::CaptureVideoPreviewLayer(std::weak_ptr<CaptureSession> session)
    : session_(std::move(session)) {
  // The session stores a bare pointer to the layer, which is why the destructor must take it out
  // again. With a null or expired session the layer is simply left unconnected.
  if (auto held = session_.lock()) held->previewLayers_.push_back(this);
}

CaptureVideoPreviewLayer::~CaptureVideoPreviewLayer() {
  // Locking fails once the session is gone, and then there is no list left to clean up.
  if (auto held = session_.lock()) {
    auto& layers = held->previewLayers_;
    layers.erase(std::remove(layers.begin(), layers.end(), this), layers.end());
  }
}

}  // namespace sdk
