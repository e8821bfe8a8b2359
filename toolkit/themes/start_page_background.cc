/*
 * Scales a start page picture to cover the screen and hands it out, doing the work at most once
 * per successful pass. prepareImage() may start the scaling early on another thread; image() then
 * collects that result, or scales on the spot if nothing was started. Both share the cached
 * picture, the pending task and the done flag without a lock, so they rely on being called from
 * one thread.
 */
#include "toolkit/themes/start_page_background.h"

#include <algorithm>
#include <cmath>
#include <future>
#include <system_error>

#include "sdk/foundation/log.h"
#include "sdk/graphics/image_filter.h"
#include "sdk/uikit/picture_source.h"
#include "sdk/uikit/screen.h"

namespace {

// The longer side of the main screen, so that the picture covers it in either orientation.
double CoveredSide() {
  sdk::CGRect screen = sdk::Screen::mainScreen()->bounds();
  return std::max(screen.size.width, screen.size.height);
}

}  // namespace

// Destroying the last owner of an unfinished task waits for it, because the future comes from
// std::async.
struct StartPageBackground::Rescaling {
  std::future<std::shared_ptr<sdk::Image>> result;
};

StartPageBackground::StartPageBackground(const std::shared_ptr<sdk::Image>& image) : image_(image) {}

const std::shared_ptr<sdk::Image>& StartPageBackground::image() const {
  if (!scaled_) {
    // get() blocks until the background task ends, and it can be called only once, hence the reset
    // below.
    image_ = rescaling_ ? rescaling_->result.get() : scaleImage(image_);
    rescaling_.reset();
    scaled_ = true;
  }
  return image_;
}

void StartPageBackground::prepareImage() const {
  if (scaled_ || rescaling_ || !image_) return;
  auto rescaling = std::make_shared<Rescaling>();
  try {
    rescaling->result =
        std::async(std::launch::async, [picture = image_, side = CoveredSide()] { return scaleImage(picture, side); });
  } catch (const std::system_error& e) {
    sdk::Log::write("StartPageBackground: no thread to rescale the picture on (%s); it is rescaled when asked for",
                    e.what());
    return;
  }
  // Stored only after a successful launch; otherwise it stays null and image() scales
  // synchronously.
  rescaling_ = std::move(rescaling);
}

std::shared_ptr<sdk::Image> StartPageBackground::scaleImage(const std::shared_ptr<sdk::Image>& image) {
  return image ? scaleImage(image, CoveredSide()) : nullptr;
}

std::shared_ptr<sdk::Image> StartPageBackground::scaleImage(const std::shared_ptr<sdk::Image>& image, double side) {
  if (!image) return nullptr;
  sdk::CGSize size = image->size();
  // Written as a negation so that NaN sizes are rejected too.
  if (!(size.width > 0 && size.height > 0)) {
    sdk::Log::write("StartPageBackground: a picture of %g x %g points cannot be scaled; kept as it is", size.width,
                    size.height);
    return image;
  }
  // The larger ratio covers both directions: 400 x 200 with side 800 gives max(2, 4) = 4, hence
  // 1600 x 800.
  double scale = std::max(side / size.width, side / size.height);
  if (std::fabs(scale - 1) < 0.01) return image;
  // Rounding up keeps a fractional size from falling short of the side.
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

// Only the background goes through the base class's scaling; layers are stored as given.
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
