// Image pickers (UIImagePickerController) over the photo library, and the assets that read
// a picked photo's file as the library stores it.
//
// The photo library is the user's pictures folder of the home (AppHome::pictures(),
// where the assets library saves photos): its photos are the regular files directly in
// it whose names end in a picture suffix (.jpg, .jpeg, .png, .gif, .heic, .webp, any
// case). A photo's reference URL is
// "assets-library://asset/?name=<file name, escaped>"; a name holding a separator, or
// "." or "..", names no photo.
//
// The picker is a navigation controller whose one screen lists the library's photos by
// name; a tap on a row tells the delegate the photo was picked (with its reference URL),
// Cancel that the pick was cancelled. The picker does not go away by itself: its owner
// dismisses it. pickPhotoNamed does what a tap on the photo's row does (tests).
//
// Main thread only.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "sdk/foundation/error.h"
#include "sdk/foundation/url.h"
#include "sdk/uikit/navigation_controller.h"

namespace sdk {

enum class ImagePickerControllerSourceType { PhotoLibrary = 0, Camera = 1, SavedPhotosAlbum = 2 };

// What a pick gives (UIImagePickerControllerMediaType, UIImagePickerControllerReferenceURL).
struct ImagePickerMediaInfo {
  std::string mediaType;  // "public.image"
  URL referenceURL;
};

class ImagePickerController;

class ImagePickerControllerDelegate {
 public:
  virtual ~ImagePickerControllerDelegate() = default;
  virtual void imagePickerControllerDidFinishPickingMediaWithInfo(ImagePickerController* picker,
                                                                  const ImagePickerMediaInfo& info) = 0;
  virtual void imagePickerControllerDidCancel(ImagePickerController* /*picker*/) {}
};

class ImagePickerController : public NavigationController {
 public:
  ImagePickerController();
  ~ImagePickerController() override;

  const char* className() const override { return "UIImagePickerController"; }

  ImagePickerControllerSourceType sourceType() const { return sourceType_; }
  void setSourceType(ImagePickerControllerSourceType type) { sourceType_ = type; }
  std::shared_ptr<ImagePickerControllerDelegate> delegate() const { return delegate_.lock(); }
  void setDelegate(std::weak_ptr<ImagePickerControllerDelegate> delegate) { delegate_ = std::move(delegate); }

  // As a tap on the photo's row: false (and nobody told) when the library has no such
  // photo.
  bool pickPhotoNamed(const std::string& name);
  // As a tap on Cancel.
  void cancel();

 private:
  class Screen;
  ImagePickerControllerSourceType sourceType_ = ImagePickerControllerSourceType::PhotoLibrary;
  std::weak_ptr<ImagePickerControllerDelegate> delegate_;
  std::shared_ptr<Screen> screen_;
};

class Asset;

// The library's folder and photos.
class PhotoLibrary {
 public:
  PhotoLibrary() = delete;
  static std::string folder();
  // The photos' file names, sorted.
  static std::vector<std::string> photoNames();
  static URL referenceURLForName(const std::string& name);
  // The photo's file name; "" when the URL names none (another scheme, a bad name).
  static std::string nameForReferenceURL(const URL& url);
  // Answers on the main thread at a later turn: the photo's asset (null when the library
  // has no photo of that URL), or the failure when the library cannot be read.
  static void assetForURL(const URL& url, std::function<void(std::shared_ptr<Asset> asset)> result,
                          std::function<void(const Error& error)> failure);
};

// One photo's file as the library stores it.
class AssetRepresentation {
 public:
  explicit AssetRepresentation(std::string path);
  // The file's name.
  std::string filename() const;
  // Its size in bytes; 0 when it cannot be read.
  int64_t size() const;
  // Up to `length` bytes from `offset` into `buffer`: the count read, 0 at the end, -1 on
  // failure (with *error set when given).
  int64_t getBytes(uint8_t* buffer, int64_t offset, size_t length, Error* error) const;

 private:
  std::string path_;
};

class Asset {
 public:
  explicit Asset(std::string path) : representation_(std::make_shared<AssetRepresentation>(std::move(path))) {}
  std::shared_ptr<AssetRepresentation> defaultRepresentation() const { return representation_; }

 private:
  std::shared_ptr<AssetRepresentation> representation_;
};

}  // namespace sdk
