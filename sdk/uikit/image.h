// Images of the interface (UIImage): a Core Graphics image and its scale (pixels per
// point), decoded from PNG or JPEG bytes through libpng and libjpeg-turbo straight into
// the image's own pixels, with the stretchable caps and the rendering mode the views draw
// them with.
//
// Names: imageNamed looks in the application's bundle folder; on a screen of scale 2 or
// more "name@2x.png" is taken before "name.png" (a name without an extension gets
// ".png"), and the "@2x" in a file name gives the image scale 2.
//
// Limits: files above 64 MiB and pictures above 32767 pixels a side or 64 million pixels
// are refused. Images are immutable and may be read from any thread; imageNamed and its
// cache are main-thread only.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include "sdk/graphics/cg_image.h"
#include "sdk/graphics/geometry.h"

namespace sdk {

class Color;

enum class ImageRenderingMode {
  Automatic = 0,
  AlwaysOriginal = 1,
  // Drawn as its alpha in the tint colour of the view that shows it.
  AlwaysTemplate = 2,
};

enum class ImageResizingMode {
  Tile = 0,
  Stretch = 1,
};

// How the picture stands relative to its pixels. Kept with the image and handed on by
// what makes one image from another (image filters); drawing and size read the pixels as
// they stand, since every picture made here is upright.
enum class ImageOrientation {
  Up = 0,
  Down = 1,
  Left = 2,
  Right = 3,
  UpMirrored = 4,
  DownMirrored = 5,
  LeftMirrored = 6,
  RightMirrored = 7,
};

class Image {
 public:
  // No image file above this size is read.
  static constexpr size_t kMaxFileBytes = 64u << 20;

  // Null when no file of that name can be read and decoded. Images found are kept for
  // the process, so a second call answers the same object.
  static std::shared_ptr<Image> imageNamed(const std::string& name);
  // The picture imageNamed would find for the name, read and decoded now and kept by no
  // cache: for a picture its caller turns into another at once and never asks for again.
  static std::shared_ptr<Image> imageNamedUncached(const std::string& name);
  // Null when the file cannot be read (not a regular file, too large) or decoded; the
  // reason is logged with the path.
  static std::shared_ptr<Image> imageWithContentsOfFile(const std::string& path);
  // PNG or JPEG bytes, recognised by their signature. Null for anything else or damaged
  // data.
  static std::shared_ptr<Image> imageWithData(std::string_view data, CGFloat scale = 1);
  // Retains the image; null for a null image.
  static std::shared_ptr<Image> imageWithCGImage(CGImageRef image, CGFloat scale = 1,
                                                 ImageOrientation orientation = ImageOrientation::Up);

  Image(CGImageRef image, CGFloat scale, ImageOrientation orientation = ImageOrientation::Up);  // retains
  ~Image();
  Image(const Image&) = delete;
  Image& operator=(const Image&) = delete;

  CGImageRef CGImage() const { return image_; }
  CGFloat scale() const { return scale_; }
  ImageOrientation imageOrientation() const { return orientation_; }
  // In points: the pixels divided by the scale.
  CGSize size() const;

  // A copy that stretches between the caps (in points) when drawn larger or smaller:
  // the caps keep their size, the middle stretches (or repeats, for Tile; drawn
  // stretched here).
  std::shared_ptr<Image> resizableImageWithCapInsets(const EdgeInsets& insets,
                                                     ImageResizingMode mode = ImageResizingMode::Stretch) const;
  // The old form: the left cap, one stretching column, and the rest as the right cap
  // (the same for rows); 0 leaves the axis unstretched by caps.
  std::shared_ptr<Image> stretchableImageWithLeftCapWidthTopCapHeight(int64_t leftCapWidth, int64_t topCapHeight) const;
  const EdgeInsets& capInsets() const { return capInsets_; }
  bool isResizable() const { return resizable_; }
  // The stretching part as a layer's contentsCenter (unit coordinates); the whole image
  // when the image is not resizable.
  CGRect contentsCenter() const;

  ImageRenderingMode renderingMode() const { return renderingMode_; }
  std::shared_ptr<Image> imageWithRenderingMode(ImageRenderingMode mode) const;

  // Draws into the current context (sdk/uikit/graphics_context.h), stretched into the
  // rectangle by the caps; nothing without a current context.
  void drawInRect(const CGRect& rect) const;
  void drawAtPoint(CGPoint point) const;

 private:
  std::shared_ptr<Image> copy() const;

  CGImageRef image_;
  CGFloat scale_;
  ImageOrientation orientation_;
  EdgeInsets capInsets_;
  bool resizable_ = false;
  ImageRenderingMode renderingMode_ = ImageRenderingMode::Automatic;
};

// How each row of a PNG is filtered before it is deflated.
enum class PNGRowFilter {
  None,  // as it is: the fastest to write
  Up,    // against the row above: what pictures of pages and interfaces compress best with for its cost
};

struct PNGOptions {
  // zlib's level, 0 (stored) to 9 (smallest, slowest); -1 zlib's default.
  int compressionLevel = -1;
  PNGRowFilter rowFilter = PNGRowFilter::Up;
};

// The image as PNG bytes (what archived images hold): 8-bit RGB when every pixel is
// opaque, else RGBA with straight alpha; a mask of one channel as Cairo writes it. Empty
// for null or on failure. Any thread: it only reads the image.
std::string ImagePNGRepresentation(const Image* image, const PNGOptions& options = PNGOptions());
// The same bytes, made later by the function returned, on any thread: what Cairo still
// holds of the pixels is settled now (call it on the thread that draws), and the function
// then reads the pixels alone, keeping the picture alive until it has run.
std::function<std::string()> ImagePNGRepresentationLater(std::shared_ptr<const Image> image,
                                                         const PNGOptions& options = PNGOptions());

}  // namespace sdk
