// SingleTextFieldMenu: a page holding one text row that edits the text of another field.
// Pushed onto a menu stack, it takes the field's text and brings the keyboard up; leaving
// it by a pop (return, the bar's back item, a completed swipe) writes the text back.
// Emptying the whole stack (popAllViews) tells no page, and leaves the field unchanged.
//
// Main thread only.
#pragma once

#include <memory>
#include <string>

#include "sdk/uikit/text_field.h"
#include "toolkit/menus/menu_cell.h"
#include "toolkit/menus/menu_view.h"
#include "toolkit/menus/stack_view.h"

namespace zarvo {

class SingleTextFieldMenu : public MenuView {
 public:
  // A grouped page with the one row under a gap.
  SingleTextFieldMenu(const std::string& title, std::shared_ptr<sdk::TextField> parent,
                      std::weak_ptr<StackView> stackView);
  ~SingleTextFieldMenu() override;

  const char* className() const override { return "SingleTextFieldMenu"; }

  sdk::TextField* textField() const { return textFieldCell_->textField().get(); }
  const std::shared_ptr<TextFieldMenuCell>& textFieldCell() const { return textFieldCell_; }

  bool respondsTo(StackItemMember member) const override;
  // The field takes the parent's text and, once the page is on screen (the stack tells
  // the page before it adds it), the keyboard.
  void willAppear() override;
  void willDisappear() override;

  // Return pops the page, animated, which commits the edit.
  bool textFieldShouldReturn(sdk::TextField* field);

  void didMoveToWindow() override;

 private:
  class FieldDelegate;

  // Makes the field first responder when a focus is pending and the row is on screen.
  void focusWhenShown();

  std::shared_ptr<sdk::TextField> parent_;
  std::weak_ptr<StackView> stackView_;
  std::shared_ptr<TextFieldMenuCell> textFieldCell_;
  std::shared_ptr<FieldDelegate> fieldDelegate_;
  bool wantsKeyboard_ = false;
};

}  // namespace zarvo
