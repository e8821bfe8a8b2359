/*
 * Loads, scales and stores images, reporting failure as a null pointer or false. Loading with a
 * size is the plain load followed by scaling, so a failure in either step gives null. Scaling
 * draws into a temporary image context, which has to be ended again once it was begun.
 */
#include "services/categories/image_zarvo.h"

#include "sdk/foundation/file_util.h"
#include "sdk/foundation/relative_path.h"
#include "sdk/graphics/cg_context.h"
#include "sdk/uikit/graphics_context.h"
#include "sdk/uikit/screen.h"
#include "services/shell/utility.h"

std::shared_ptr<sdk::Image> ImageZarvo::scaleToSize(const sdk::Image& image, sdk::CGSize size, bool opaque) {
  // The negated comparison refuses NaN as well as zero and negative sizes.
  if (!(size.width > 0) || !(size.height > 0)) return nullptr;
  // A size beyond the contexts' limit pushes nothing; drawing must not then go into
  // whatever context the caller has current.
  sdk::CGContextRef before = sdk::GraphicsGetCurrentContext();
  sdk::GraphicsBeginImageContextWithOptions(size, opaque, sdk::Screen::mainScreen()->scale());
  sdk::CGContextRef context = sdk::GraphicsGetCurrentContext();
  if (!context || context == before) return nullptr;
  sdk::CGContextSetInterpolationQuality(context, sdk::kCGInterpolationHigh);
  image.drawInRect(sdk::CGRect{{0, 0}, size});
  // The image must be taken before the context is ended, while the drawing is still current.
  std::shared_ptr<sdk::Image> scaled = sdk::GraphicsGetImageFromCurrentImageContext();
  sdk::GraphicsEndImageContext();
  return scaled;
}

std::shared_ptr<sdk::Image> ImageZarvo::imageFromDovraPath(const std::string& path) {
  if (path.empty() || !sdk::RelativePathStaysInside(path)) return nullptr;
  std::shared_ptr<sdk::Image> image = sdk::Image::imageWithContentsOfFile(Utility::appBasePath() + "/" + path);
  // At scale 2 the same pixels are wrapped as a 2.0 image, so 100 pixels measure 50 points; at
  // other scales the image is returned as loaded.
  if (image && sdk::Screen::mainScreen()->scale() == 2)
    return sdk::Image::imageWithCGImage(image->CGImage(), 2.0, sdk::ImageOrientation::Up);
  return image;
}

std::shared_ptr<sdk::Image> ImageZarvo::imageFromDovraPath(const std::string& path, sdk::CGSize size) {
  std::shared_ptr<sdk::Image> image = imageFromDovraPath(path);
  return image ? scaleToSize(*image, size, false) : nullptr;
}

bool ImageZarvo::saveToFile(const sdk::Image& image, const std::string& path) {
  std::string png = sdk::ImagePNGRepresentation(&image);
  return !png.empty() && sdk::FileData::writeAtomically(path, png.data(), png.size(), 0600);
}
