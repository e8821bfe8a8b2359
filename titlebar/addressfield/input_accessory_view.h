// InputAccessoryView: the bar above the keyboard of the interface's text fields. A row of
// skinned buttons is laid out evenly from the left, each at most buttonSize(), with a
// dark dismiss button at the right end. The bar follows the keyboard of the field it
// serves (its target): while the keyboard shows, the buttons sit 3 points lower; with
// autohide the buttons hide while the keyboard is minimized. Owners give it their buttons
// and act on taps in didTapButton().
//
// Main thread only.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "sdk/graphics/geometry.h"
#include "sdk/uikit/button.h"
#include "sdk/uikit/image.h"
#include "sdk/uikit/keyboard.h"
#include "sdk/uikit/view.h"
#include "toolkit/textfield/text_field.h"
#include "toolkit/buttons/stretchable_button.h"

class InputAccessoryView : public sdk::View, public sdk::InputViewAudioFeedback {
 public:
  // The slide of the buttons and the dismiss button when hidden or shown animated.
  static constexpr double kHideDuration = 0.2;
  // How much lower the row sits while the target's keyboard shows.
  static constexpr sdk::CGFloat kKeyboardShownOffset = 3;

  explicit InputAccessoryView(const sdk::CGRect& frame);
  ~InputAccessoryView() override;

  const char* className() const override { return "InputAccessoryView"; }

  // Replaces the row: the old buttons leave the bar, the new ones join it.
  void setButtons(std::vector<std::shared_ptr<sdk::Button>> buttons, bool autohide);
  const std::vector<std::shared_ptr<sdk::Button>>& buttons() const { return buttons_; }
  bool autohideButtons() const { return autohideButtons_; }
  const std::shared_ptr<sdk::Button>& dismissButton() const { return dismissButton_; }
  // Holds the buttons and the dismiss button; spans the bar.
  const std::shared_ptr<sdk::View>& buttonBar() const { return buttonBar_; }
  sdk::CGRect buttonBarFrame() const { return buttonBar_->frame(); }
  void setButtonBarFrame(const sdk::CGRect& frame);

  // The largest size of a button.
  sdk::CGSize buttonSize() const { return buttonSize_; }
  void setButtonSize(sdk::CGSize size);
  sdk::CGFloat buttonOuterPadding() const { return buttonOuterPadding_; }
  sdk::CGFloat buttonMinSpacing() const { return buttonMinSpacing_; }
  sdk::CGFloat buttonMaxSpacing() const { return buttonMaxSpacing_; }

  void layoutSubviews() override;
  // The row: as much space between the buttons as fits within the spacing limits, the
  // buttons shrinking below buttonSize() when even the least spacing leaves too little
  // room. The dismiss button's width is kept free whether it shows or not. Hidden
  // buttons lie left of the bar, a hidden dismiss button right of it.
  void layoutButtons();
  void layoutDismissButton();

  // Buttons that call didTapButton when tapped: a keyboard-key skinned one (or none when
  // skinless) with a black title, and the dark one with a white title.
  std::shared_ptr<zarvo::StretchableButton> buttonWithTitle(const std::string& title, std::shared_ptr<sdk::Image> image,
                                                            bool skinless);
  std::shared_ptr<zarvo::StretchableButton> darkButtonWithTitle(const std::string& title);
  // Every factory button and the dismiss button; nothing here.
  virtual void didTapButton(sdk::Button* /*button*/) {}

  // The field served, held weakly; its keyboard's minimized flag is observed.
  std::shared_ptr<TextField> target() const { return target_.lock(); }
  virtual void setTarget(const std::shared_ptr<TextField>& target);

  bool buttonsHidden() const { return buttonsHidden_; }
  // Nothing for the present value. Animated: shown buttons are visible before they slide
  // in, hidden ones stay visible until they have slid out.
  virtual void setButtonsHidden(bool hidden, bool animated = false);
  bool dismissButtonHidden() const { return dismissButtonHidden_; }
  void setDismissButtonHidden(bool hidden, bool animated = false);

  const std::string& dismissTitle() const { return dismissTitle_; }
  // The dismiss button's title; the button is sized to it.
  void setDismissTitle(const std::string& title);

  // The bar's buttons may play the keyboard's click.
  bool enableInputClicksWhenVisible() const override { return true; }

 private:
  std::shared_ptr<zarvo::StretchableButton> buttonWithSkins(const std::string& title, const std::string& normalSkin,
                                                            const std::string& highlightedSkin);
  // The row's y: centred, lower while the target's keyboard shows.
  sdk::CGFloat rowY() const;
  void targetKeyboardChanged();
  // Hides or shows `views` as `hidden`, laying them out again with `layout`.
  void setHidden(bool& flag, bool hidden, bool animated, std::vector<std::shared_ptr<sdk::Button>> views,
                 void (InputAccessoryView::*layout)());

  sdk::CGFloat buttonOuterPadding_;
  sdk::CGFloat buttonMinSpacing_;
  sdk::CGFloat buttonMaxSpacing_;
  bool buttonsHidden_ = false;
  bool dismissButtonHidden_ = false;
  bool autohideButtons_ = false;
  std::weak_ptr<TextField> target_;
  std::shared_ptr<sdk::View> buttonBar_;
  std::shared_ptr<sdk::Button> dismissButton_;
  std::vector<std::shared_ptr<sdk::Button>> buttons_;
  sdk::CGSize buttonSize_;
  std::string dismissTitle_;
};
