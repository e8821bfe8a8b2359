// A view that shows an image (UIImageView): the image becomes its layer's contents,
// placed by the view's content mode, stretched by the image's caps, tinted when the
// image is a template. Its size that fits is the image's size.
//
// Main thread only.
#pragma once

#include <memory>

#include "sdk/uikit/image.h"
#include "sdk/uikit/view.h"

namespace sdk {

class ImageView : public View {
 public:
  explicit ImageView(const CGRect& frame = CGRectZero);
  // Framed at the origin with the image's size.
  explicit ImageView(std::shared_ptr<Image> image);

  const char* className() const override { return "UIImageView"; }

  const std::shared_ptr<Image>& image() const { return image_; }
  void setImage(std::shared_ptr<Image> image);
  // Shown instead of the image while highlighted (when it is not null).
  const std::shared_ptr<Image>& highlightedImage() const { return highlightedImage_; }
  void setHighlightedImage(std::shared_ptr<Image> image);
  bool isHighlighted() const { return highlighted_; }
  void setHighlighted(bool highlighted);

  CGSize sizeThatFits(CGSize size) const override;
  void tintColorDidChange() override;

 private:
  void updateContents();

  std::shared_ptr<Image> image_;
  std::shared_ptr<Image> highlightedImage_;
  bool highlighted_ = false;
};

}  // namespace sdk
