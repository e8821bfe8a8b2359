/*
 * Ties a picture file's life to a view: the image is loaded on entering a window, released on
 * leaving it, and the file is deleted by the destructor.
 */
#include "app/navigation/ui_temporary_image_view.h"

#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "sdk/foundation/log.h"
#include "sdk/foundation/own_folder.h"

namespace zarvo {

namespace {

// A file's image may come back at another scale; the same pixels are then wrapped again at the
// wanted one. 200 pixels at scale 2 measure 100 points.
std::shared_ptr<sdk::Image> ImageOfFile(const std::string& path, double scale) {
  std::shared_ptr<sdk::Image> image = sdk::Image::imageWithContentsOfFile(path);
  if (!image || image->scale() == scale) return image;
  return sdk::Image::imageWithCGImage(image->CGImage(), scale);
}

}  // namespace

UITemporaryImageView::UITemporaryImageView(const std::string& path, double scale, sdk::CGSize size)
    : sdk::ImageView(sdk::CGRect{{0, 0}, size}), path_(path), scale_(scale) {}

void UITemporaryImageView::loadImage() {
  if (!image()) setImage(ImageOfFile(path_, scale_));
}

void UITemporaryImageView::willMoveToWindow(sdk::Window* window) {
  sdk::ImageView::willMoveToWindow(window);
  if (window)
    loadImage();
  else
    setImage(nullptr);
}

UITemporaryImageView::~UITemporaryImageView() {
  if (!sdk::OwnFolder::removeFileAt(path_))
    sdk::Log::write("snapshot: %s could not be removed (%s)", path_.c_str(), strerror(errno));
}

}  // namespace zarvo
