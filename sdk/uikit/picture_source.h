// A picture fed once through one image filter (sdk/graphics/image_filter.h): the pipeline
// the glass and blur views build for each picture they blur. The result is a new image of
// scale 1 (a filter's output is in pixels, with no scale of its own) and the picture's
// orientation; a target view, when one is added, shows it.
//
// Filtering may run on any thread; a source with a target is main-thread only.
#pragma once

#include <memory>

#include "sdk/graphics/image_filter.h"
#include "sdk/uikit/filter_output_view.h"
#include "sdk/uikit/image.h"

namespace sdk {

class PictureSource {
 public:
  PictureSource(std::shared_ptr<Image> image, std::shared_ptr<const ImageFilter> filter);

  // The view that shows the result; held weakly.
  void addTarget(const std::shared_ptr<FilterOutputView>& view) { target_ = view; }

  // Runs the picture through the filter. False when there is no picture or filter, or
  // the filter gives nothing (an alpha-only picture, a result beyond the limits, memory
  // running out): there is no output then, and the target keeps what it showed.
  bool processImage();
  // The result of the last processImage; null before it or after it failed.
  const std::shared_ptr<Image>& outputImage() const { return output_; }

 private:
  std::shared_ptr<Image> image_;
  std::shared_ptr<const ImageFilter> filter_;
  std::weak_ptr<FilterOutputView> target_;
  std::shared_ptr<Image> output_;
};

}  // namespace sdk
