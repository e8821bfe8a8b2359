// Code detection in camera frames (AVCaptureMetadataOutput and its objects): the output
// looks for the codes of the chosen types in each frame of its session's camera, through
// zbar, and hands the codes it found to its delegate on the delegate's queue.
//
// The types it offers are those zbar reads: EAN-13, EAN-8, UPC-E, Code 39, Code 93,
// Code 128 and QR. Code 39 with its mod 43 check and PDF417 are not offered (zbar does not
// tell the first from plain Code 39 and finds no PDF417 symbol). They are offered only
// once the output is in a session with a camera, as on the platform.
//
// A QR code's text: its bytes when they are UTF-8, else its bytes read as ISO-8859-1 (the
// code's default character set); barcodes' digits and characters as they stand. With
// UPC-E enabled, a UPC-E code is reported as such (not expanded to EAN-13); a UPC-A code
// is reported as EAN-13 with a leading 0.
//
// Main thread only; frames are decoded on the thread that delivers them.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "sdk/media/capture.h"

namespace sdk {

class DispatchQueue;

inline constexpr char kMetadataObjectTypeEAN13Code[] = "ean-13";
inline constexpr char kMetadataObjectTypeEAN8Code[] = "ean-8";
inline constexpr char kMetadataObjectTypeUPCECode[] = "upc-e";
inline constexpr char kMetadataObjectTypeCode128Code[] = "code-128";
inline constexpr char kMetadataObjectTypeCode39Code[] = "code-39";
inline constexpr char kMetadataObjectTypeCode39Mod43Code[] = "code-39-mod-43";
inline constexpr char kMetadataObjectTypeCode93Code[] = "code-93";
inline constexpr char kMetadataObjectTypePDF417Code[] = "pdf417";
inline constexpr char kMetadataObjectTypeQRCode[] = "qr";

class MetadataObject {
 public:
  explicit MetadataObject(std::string type) : type_(std::move(type)) {}
  virtual ~MetadataObject() = default;
  const std::string& type() const { return type_; }

 private:
  std::string type_;
};

class MetadataMachineReadableCodeObject : public MetadataObject {
 public:
  MetadataMachineReadableCodeObject(std::string type, std::string stringValue)
      : MetadataObject(std::move(type)), stringValue_(std::move(stringValue)) {}
  const std::string& stringValue() const { return stringValue_; }

 private:
  std::string stringValue_;
};

using MetadataObjects = std::vector<std::shared_ptr<MetadataObject>>;

class CaptureMetadataOutput;

class CaptureMetadataOutputObjectsDelegate {
 public:
  virtual ~CaptureMetadataOutputObjectsDelegate() = default;
  // The codes found in one frame, in the order zbar reports them; never empty.
  virtual void captureOutputDidOutputMetadataObjects(CaptureOutput* output, const MetadataObjects& objects) = 0;
};

class CaptureMetadataOutput : public CaptureOutput {
 public:
  // Empty until the output is in a session with a camera.
  std::vector<std::string> availableMetadataObjectTypes() const;
  const std::vector<std::string>& metadataObjectTypes() const { return types_; }
  // Types it does not offer now make it refuse the whole list (logged), as the platform
  // refuses it; the types stay as they were.
  void setMetadataObjectTypes(std::vector<std::string> types);
  // The delegate (held weakly) and the queue its calls run on.
  void setMetadataObjectsDelegate(std::weak_ptr<CaptureMetadataOutputObjectsDelegate> delegate,
                                  std::shared_ptr<DispatchQueue> queue);

  // The codes of the chosen types in the picture, as a frame would report them.
  MetadataObjects detect(CGImageRef frame) const;

 protected:
  void captureFrame(CGImageRef frame) override;

 private:
  std::vector<std::string> types_;
  std::weak_ptr<CaptureMetadataOutputObjectsDelegate> delegate_;
  std::shared_ptr<DispatchQueue> queue_;
};

}  // namespace sdk
