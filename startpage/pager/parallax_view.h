// ParallaxView: one layer of the start page's parallax background. It scatters copies of one
// picture over a field the size of the root view and shifts them, wrapping round, by the
// start page's horizontal offset times its speed, so that nearer layers (faster) drift more
// than farther ones while the user pages. Each copy keeps one base place for the life of the
// layer: the places come from a generator seeded by the layer's creation number, so a layer
// scatters its copies the same way on every run, and two layers differently.
//
// Main thread only.
#pragma once

#include <cstdint>
#include <memory>

#include "sdk/graphics/geometry.h"
#include "sdk/uikit/image.h"
#include "sdk/uikit/view.h"

class ParallaxView : public sdk::View {
 public:
  // The area of the phone screen the copy counts are given for, 320 x 568 points.
  static constexpr float kReferenceArea = 181760;

  // `count` copies on the tablet; on a phone the count grows or shrinks with the screen's
  // area against the reference screen. Rounded, halves away from zero; none below 1.
  ParallaxView(const sdk::CGRect& frame, const std::shared_ptr<sdk::Image>& image, float count);

  const char* className() const override { return "ParallaxView"; }

  float speed() const { return speed_; }
  // Takes effect at the next change of the offset.
  void setSpeed(float speed) { speed_ = speed; }
  sdk::CGPoint offset() const { return offset_; }
  // A different offset is stored and laid out at once; the same offset does nothing.
  void setOffset(sdk::CGPoint offset);

  void layoutSubviews() override;
  // Layout passes so far. For tests.
  int layoutCount() const { return layoutCount_; }
  // The generator's seed. For tests.
  unsigned seed() const { return seed_; }
  // The field the copies are scattered over: the root view's bounds, or without one, the
  // main screen's.
  static sdk::CGSize fieldSize();

 private:
  float speed_ = 0;
  float offsetX_ = 0;
  float offsetY_ = 0;
  sdk::CGPoint offset_;
  unsigned seed_;
  int layoutCount_ = 0;
};
