// LinkedButton: a button that mirrors its selected, highlighted and enabled states onto a
// second button, its slave, which takes no touches itself; the two look and act as one.
// Without a slave it is a plain button.
//
// Main thread only.
#pragma once

#include <memory>

#include "sdk/uikit/button.h"

class LinkedButton : public sdk::Button {
 public:
  using sdk::Button::Button;

  const std::shared_ptr<sdk::Button>& slave() const { return slave_; }
  // Takes the button's touches away and gives it this button's present states.
  void setSlave(std::shared_ptr<sdk::Button> slave);

  void setSelected(bool selected) override;
  void setHighlighted(bool highlighted) override;
  void setEnabled(bool enabled) override;

 private:
  std::shared_ptr<sdk::Button> slave_;
};
