/*
 * Runs the held picture through the held filter and keeps the result, which also goes to the
 * target if that view still exists.
 */
#include "sdk/uikit/picture_source.h"

#include <utility>

namespace sdk {

PictureSource::PictureSource(std::shared_ptr<Image> image, std::shared_ptr<const ImageFilter> filter)
    : image_(std::move(image)), filter_(std::move(filter)) {}

bool PictureSource::processImage() {
  // Cleared first, so a failed run leaves no older output behind.
  output_ = nullptr;
  if (!image_ || !filter_) return false;
  CGImageRef result = filter_->createImage(image_->CGImage());
  if (!result) return false;
  output_ = Image::imageWithCGImage(result, 1, image_->imageOrientation());
  CGImageRelease(result);
  if (auto target = target_.lock()) target->setImage(output_);
  return true;
}

}  // namespace sdk
