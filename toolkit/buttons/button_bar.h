// ButtonBar: a row of buttons spread over the bar's width in equal slots that touch each
// other, each button centred in its slot and as wide as it, its height kept.
//
// Main thread only.
#pragma once

#include <memory>
#include <vector>

#include "sdk/graphics/geometry.h"
#include "sdk/uikit/button.h"
#include "sdk/uikit/view.h"

namespace zarvo {

class ButtonBar : public sdk::View {
 public:
  explicit ButtonBar(const sdk::CGRect& frame = sdk::CGRectZero);

  const char* className() const override { return "ButtonBar"; }

  const std::vector<std::shared_ptr<sdk::Button>>& buttons() const { return buttons_; }
  // The old buttons leave the bar before the new ones come, in order.
  void setButtons(std::vector<std::shared_ptr<sdk::Button>> buttons);

  void layoutSubviews() override;

 private:
  std::vector<std::shared_ptr<sdk::Button>> buttons_;
};

}  // namespace zarvo
