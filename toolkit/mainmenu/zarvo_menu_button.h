// ZarvoMenuButton: a button of the menu overlay's toolbar. It shows a StackButton
// description that the page on screen supplies: its title, identifier, fonts, look and tap
// action, so that pages describe their toolbar without owning a view. Without a
// description it shows nothing and ignores highlighting and taps.
//
// Main thread only.
#pragma once

#include <memory>

#include "sdk/uikit/button.h"
#include "toolkit/menus/stack_button.h"

namespace zarvo {

// How long an unstyled button's highlight colour takes to fade when released.
inline constexpr double kZarvoMenuButtonHighlightFade = 0.2;

class ZarvoMenuButton : public sdk::Button {
 public:
  ZarvoMenuButton();

  const char* className() const override { return "ZarvoMenuButton"; }

  const std::shared_ptr<StackButton>& stackButton() const { return stackButton_; }
  // Shows the description (null: none); the same one again changes nothing. A styled one
  // takes the light bar colour on the phone (clear on the tablet) and the skin's bottom-bar
  // text colour; any other keeps the title colour it has.
  void setStackButton(std::shared_ptr<StackButton> button);
  // Runs the description's tap.
  void didTap();

  // An unstyled description shows the menu style's highlight colour at once and fades it
  // out when released.
  void setHighlighted(bool highlighted) override;
  // The description's landscape or portrait font, then the button's layout.
  void layoutSubviews() override;

 private:
  std::shared_ptr<StackButton> stackButton_;
};

}  // namespace zarvo
