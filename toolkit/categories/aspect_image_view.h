// A view that fills itself with an image at the image's own aspect: the image is as wide
// as the view (or as tall, whichever covers it) and is cut at the bottom or the right.
// With keepWidth the image is always as wide as the view.
//
// Main thread only, but keepWidth may be set from any thread.
#pragma once

#include <atomic>
#include <memory>

#include "sdk/uikit/image.h"
#include "sdk/uikit/image_view.h"
#include "sdk/uikit/view.h"

class AspectImageView : public sdk::View {
 public:
  // A zero frame, clipping to its bounds, the image on white.
  explicit AspectImageView(std::shared_ptr<sdk::Image> image);

  const std::shared_ptr<sdk::Image>& image() const { return image_; }
  // Shows the image and lays the view out again.
  void setImage(std::shared_ptr<sdk::Image> image);
  bool keepWidth() const { return keepWidth_; }
  void setKeepWidth(bool keepWidth) { keepWidth_ = keepWidth; }

  const std::shared_ptr<sdk::ImageView>& imageView() const { return imageView_; }

  void layoutSubviews() override;

 private:
  std::shared_ptr<sdk::ImageView> imageView_;
  std::atomic<bool> keepWidth_{false};
  std::shared_ptr<sdk::Image> image_;
};
