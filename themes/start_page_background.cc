/*
 * Holds the start page's picture and fits it to the screen at the first call of image(); later
 * calls return the stored result. The parallax kind adds three layers with their counts, which it
 * stores unscaled, and its background picture takes the same path as a plain one.
 */
#include "themes/start_page_background.h"

#include <algorithm>
#include <cmath>

#include "sdk/foundation/log.h"
#include "sdk/graphics/image_filter.h"
#include "sdk/uikit/picture_source.h"
#include "sdk/uikit/screen.h"

StartPageBackground::StartPageBackground(const std::shared_ptr<sdk::Image>& image) : image_(image) {}

const std::shared_ptr<sdk::Image>& StartPageBackground::image() const {
  // The flag is set whatever scaleImage returns, so a null or failed picture is not tried again,
  // and the size of the screen at the first call decides the result.
  if (!scaled_) {
    image_ = scaleImage(image_);
    scaled_ = true;
  }
  return image_;
}

std::shared_ptr<sdk::Image> StartPageBackground::scaleImage(const std::shared_ptr<sdk::Image>& image) {
  if (!image) return nullptr;
  sdk::CGRect screen = sdk::Screen::mainScreen()->bounds();
  // The longer side, so that the picture covers the screen in either orientation.
  double side = std::max(screen.size.width, screen.size.height);
  sdk::CGSize size = image->size();
  // Written as a negated test so that NaN ends up here too; a zero side would make the division
  // below infinite.
  if (!(size.width > 0 && size.height > 0)) {
    sdk::Log::write("StartPageBackground: a picture of %g x %g points cannot be scaled; kept as it is", size.width,
                    size.height);
    return image;
  }
  // The larger ratio makes both sides reach the target. For a side of 480 and a picture of 240 x
  // 120 the ratios are 2 and 4, so the result is 960 x 480.
  double scale = std::max(side / size.width, side / size.height);
  // A difference under one percent is not worth a resampling: 478 points against 480 gives about
  // 1.004.
  if (std::fabs(scale - 1) < 0.01) return image;
  // Rounded up so that a fraction of a point does not leave the picture short of the screen's
  // edge.
  double width = std::ceil(size.width * scale);
  double height = std::ceil(size.height * scale);
  sdk::PictureSource source(image, std::make_shared<sdk::LanczosResamplingFilter>(size_t(width), size_t(height)));
  if (!source.processImage()) {
    // Too large a result for the filters (a thin strip covering the screen): the start
    // page still places the picture it was given rather than none.
    sdk::Log::write("StartPageBackground: a picture of %g x %g points cannot be resampled to %g x %g; kept as it is",
                    size.width, size.height, width, height);
    return image;
  }
  return source.outputImage();
}

ParallaxStartPageBackground::ParallaxStartPageBackground(const std::shared_ptr<sdk::Image>& background,
                                                         std::shared_ptr<sdk::Image> layer1,
                                                         std::shared_ptr<sdk::Image> layer2,
                                                         std::shared_ptr<sdk::Image> layer3, float count1, float count2,
                                                         float count3)
    : StartPageBackground(background),
      layer1_(std::move(layer1)),
      layer2_(std::move(layer2)),
      layer3_(std::move(layer3)),
      count1_(count1),
      count2_(count2),
      count3_(count3) {}
