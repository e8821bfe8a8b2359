// BookmarkTitleTextField: the title field of the bookmark and folder sheets, the
// interface's text field in the menu style. On a phone held in landscape the keyboard
// would cover the sheet, so there the field gives the keyboard up, shows the menu's arrow
// at its right, and a tap opens a separate one-field page (SingleTextFieldMenu) on the
// overlay's stack instead; back in portrait a field whose sheet is visible takes the
// keyboard again. On a tablet the field never does this.
//
// Main thread only.
#pragma once

#include <cstdint>
#include <memory>

#include "toolkit/menus/single_text_field_menu.h"
#include "toolkit/textfield/text_field.h"

class BookmarkTitleTextField : public TextField {
 public:
  // Styled; landscape when the root view is (never on a tablet); follows the rotations.
  explicit BookmarkTitleTextField(const sdk::CGRect& frame = sdk::CGRectZero);
  ~BookmarkTitleTextField() override;

  const char* className() const override { return "BookmarkTitleTextField"; }

  // The menu look: the style's text colour (also the clear button's), no border, a clear
  // background, no autocorrection, the clear button always, a Done key enabled only with
  // text, left aligned, no inset; every edit refreshes the clear button.
  static void applyStyleToTextField(TextField& field);

  bool isLandscapeMode() const { return landscapeMode_; }
  bool isVisible() const { return visible_; }
  // The separate page once it was made.
  const std::shared_ptr<zarvo::SingleTextFieldMenu>& textFieldMenu() const { return textFieldMenu_; }

  // The separate page holds the field: its owner lets the page go when it is done with
  // the field, so that neither keeps the other.
  void releaseTextFieldMenu() { textFieldMenu_.reset(); }

  // The interface turns to the orientation (sdk::InterfaceOrientation's number).
  void willRotate(int64_t orientation);
  // The arrow at the right in landscape, nothing otherwise.
  void updateRightView();
  // The sheet shows: outside landscape the field takes the keyboard on the next turn.
  void willAppear();
  // The sheet goes: the keyboard goes.
  void willDisappear();
  // In landscape: the separate page is pushed instead and the answer is false.
  bool becomeFirstResponder() override;
  // A keyboard asked for before the table put the field on screen is taken now.
  void didMoveToWindow() override;

 private:
  // The plain field's keyboard on the next turn of the loop, or once the field is on
  // screen, as long as the sheet is visible and the phone upright.
  void becomeFirstResponderLater();
  void takeKeyboardIfPending();
  void resignFirstResponderLater();

  bool visible_ = false;
  bool keyboardPending_ = false;
  bool landscapeMode_ = false;
  std::shared_ptr<zarvo::SingleTextFieldMenu> textFieldMenu_;
};
