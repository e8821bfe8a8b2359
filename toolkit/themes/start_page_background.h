// The start page's background: one picture with a way of placing it, or (parallax) a
// picture with three layer pictures that drift at different speeds over it while the user
// pages through the start page.
//
// The picture is rescaled once, so that both its sides reach the longer side of the screen:
// the same picture then fits either orientation, and the start page only places it. The
// rescaling waits for the first request of the picture, since a background is often made
// and never shown (a theme package's skin built only to prove the package complete), or
// for prepareImage(), which rescales it on a thread of its own meanwhile: the start page
// asks for it as it is made and takes it at its first layout, so that the launch goes on
// while the picture is resampled. A background does not change afterwards, apart from its
// type, which the skin that makes it sets at once.
//
// Main thread only (the rescaling that prepareImage() starts touches none of the object).
#pragma once

#include <cstdint>
#include <memory>

#include "sdk/uikit/image.h"

// How the start page places the picture; theme packages name the values "centered",
// "tiled" and "stretched".
enum class StartPageBackgroundType : int32_t {
  // At its own size, centred in portrait and top-aligned in landscape, over clear.
  Centered = 0,
  // Repeated as a pattern.
  Tiled = 1,
  // Scaled to fill the start page exactly, aspect ratio ignored, over clear.
  Stretched = 2,
};

class StartPageBackground {
 public:
  // The picture, rescaled to cover the screen when first asked for (null stays null);
  // type Stretched.
  explicit StartPageBackground(const std::shared_ptr<sdk::Image>& image);
  virtual ~StartPageBackground() = default;
  StartPageBackground(const StartPageBackground&) = delete;
  StartPageBackground& operator=(const StartPageBackground&) = delete;

  // The picture resampled (Lanczos) by s = max(L / w, L / h), L the longer side of the
  // main screen and w x h the picture's size in points, to ceil(w·s) x ceil(h·s) at
  // scale 1, keeping its orientation; the same object when |s - 1| < 0.01. Null for null.
  // A picture that cannot be resampled (no size, a result beyond the image filters'
  // limits) is returned as it is, and the reason logged.
  static std::shared_ptr<sdk::Image> scaleImage(const std::shared_ptr<sdk::Image>& image);
  // The same to cover `side` points, on any thread.
  static std::shared_ptr<sdk::Image> scaleImage(const std::shared_ptr<sdk::Image>& image, double side);

  // The rescaled picture; the first call rescales it, or waits for the rescaling that
  // prepareImage() started and takes its result.
  const std::shared_ptr<sdk::Image>& image() const;
  // Starts rescaling the picture on another thread, for the screen of the moment, unless
  // it has been rescaled or is being rescaled already; nothing for no picture. Where no
  // thread can be started, image() rescales it as before.
  void prepareImage() const;
  StartPageBackgroundType type() const { return type_; }
  void setType(StartPageBackgroundType type) { type_ = type; }

 private:
  // The picture as given until the first image() call, which replaces it with its rescaled
  // form once.
  mutable std::shared_ptr<sdk::Image> image_;
  mutable bool scaled_ = false;
  // The rescaling prepareImage() started; null when none is running.
  struct Rescaling;
  mutable std::shared_ptr<Rescaling> rescaling_;
  StartPageBackgroundType type_ = StartPageBackgroundType::Stretched;
};

// A rescaled picture under three layer pictures kept as they are. countN copies of layer N
// span one page of the start page (fractions allowed); the start page gives the layers the
// parallax speeds 0.25, 1/3 and 0.5. A missing layer picture leaves that layer empty.
class ParallaxStartPageBackground : public StartPageBackground {
 public:
  ParallaxStartPageBackground(const std::shared_ptr<sdk::Image>& background, std::shared_ptr<sdk::Image> layer1,
                              std::shared_ptr<sdk::Image> layer2, std::shared_ptr<sdk::Image> layer3, float count1,
                              float count2, float count3);

  const std::shared_ptr<sdk::Image>& layer1() const { return layer1_; }
  const std::shared_ptr<sdk::Image>& layer2() const { return layer2_; }
  const std::shared_ptr<sdk::Image>& layer3() const { return layer3_; }
  float count1() const { return count1_; }
  float count2() const { return count2_; }
  float count3() const { return count3_; }

 private:
  std::shared_ptr<sdk::Image> layer1_;
  std::shared_ptr<sdk::Image> layer2_;
  std::shared_ptr<sdk::Image> layer3_;
  float count1_;
  float count2_;
  float count3_;
};
