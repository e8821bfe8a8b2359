// Divider: the hair-line view along an edge of the title bar and the bottom bar, in one
// colour, or in two colours that split its height in half (the first above).
//
// Main thread only.
#pragma once

#include <memory>

#include "sdk/graphics/geometry.h"
#include "sdk/uikit/color.h"
#include "sdk/uikit/view.h"

class Divider : public sdk::View {
 public:
  Divider(const sdk::CGRect& frame, std::shared_ptr<sdk::Color> color);
  Divider(const sdk::CGRect& frame, std::shared_ptr<sdk::Color> color1, std::shared_ptr<sdk::Color> color2);

  const char* className() const override { return "Divider"; }

  // The two lines, each half the height; nothing for the one-colour form.
  void layoutSubviews() override;

  const std::shared_ptr<sdk::View>& line1() const { return line1_; }
  const std::shared_ptr<sdk::View>& line2() const { return line2_; }

 private:
  std::shared_ptr<sdk::View> line1_;
  std::shared_ptr<sdk::View> line2_;
};
