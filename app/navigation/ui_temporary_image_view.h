// UITemporaryImageView: an image view that shows a picture read from a file it owns, and
// removes that file when it goes. Swipe navigation keeps the pictures of history entries
// that left memory this way: the entry's picture view is replaced by one of these over the
// file, and the file lives exactly as long as the view. The picture is read only while the
// view is in a window (and dropped when it leaves), so a picture in a file costs no memory
// until it is shown.
//
// Main thread only.
#pragma once

#include <memory>
#include <string>

#include "sdk/uikit/image_view.h"

namespace zarvo {

class UITemporaryImageView : public sdk::ImageView {
 public:
  // initWithFile: the picture of the file (read afresh, never from a shared cache) at the
  // given scale (pixels per point), in a view of the given size; a file that cannot be read
  // leaves the view without an image, and is still removed with the view.
  UITemporaryImageView(const std::string& path, double scale, sdk::CGSize size);
  ~UITemporaryImageView() override;

  const char* className() const override { return "UITemporaryImageView"; }
  const std::string& path() const { return path_; }
  // Reads the picture now when the view has none.
  void loadImage();
  void willMoveToWindow(sdk::Window* window) override;

 private:
  std::string path_;
  double scale_;
};

}  // namespace zarvo
