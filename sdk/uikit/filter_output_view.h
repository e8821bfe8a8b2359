// The view an image-filter pipeline shows its result in (sdk/uikit/picture_source.h):
// the last picture, stretched to fill the view's bounds without keeping its aspect ratio
// (the scale-to-fill content mode every view starts with).
//
// Main thread only.
#pragma once

#include <memory>

#include "sdk/uikit/image.h"
#include "sdk/uikit/view.h"

namespace sdk {

class FilterOutputView : public View {
 public:
  explicit FilterOutputView(const CGRect& frame = CGRectZero);

  const char* className() const override { return "FilterOutputView"; }

  // The picture shown; null (at first) shows nothing.
  const std::shared_ptr<Image>& image() const { return image_; }
  void setImage(std::shared_ptr<Image> image);

 private:
  std::shared_ptr<Image> image_;
};

}  // namespace sdk
