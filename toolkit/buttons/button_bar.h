// ButtonBar: a row of buttons spread over the bar's width in equal slots that touch each
// other, each button centred in its slot and as wide as it, its height kept. Every button
// it takes handles touches exclusively and glows when touched. To assistive technology
// the bar is a container of its buttons, read in the list's order, never an element
// itself.
//
// Main thread only.
#pragma once

#include <cstdint>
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

  // Left to right.
  const std::vector<std::shared_ptr<sdk::Button>>& buttons() const { return buttons_; }
  // The old buttons leave the bar before the new ones come, in order.
  void setButtons(std::vector<std::shared_ptr<sdk::Button>> buttons);
  // Appends the button.
  void addButton(std::shared_ptr<sdk::Button> button);
  // Puts the button at the index, the buttons from there on moving one slot to the
  // right. An index past the count (or a null button) is refused with a logged error.
  void insertButtonAtIndex(std::shared_ptr<sdk::Button> button, size_t index);
  // Takes the button at the index out of the bar. An index outside the list is refused
  // with a logged error.
  void removeButtonAtIndex(int64_t index);
  // What every button of the bar is made to do: touches exclusively, a glow when touched.
  virtual void setupButton(sdk::Button& button);

  void layoutSubviews() override;

  int64_t accessibilityElementCount() const override { return static_cast<int64_t>(buttons_.size()); }
  sdk::View* accessibilityElementAtIndex(int64_t index) const override;
  int64_t indexOfAccessibilityElement(const sdk::View* element) const override;

 private:
  std::vector<std::shared_ptr<sdk::Button>> buttons_;
};

}  // namespace zarvo
