/*
 * Lends another field's text to a page of its own: willAppear copies it in and willDisappear
 * copies it back. The request for the keyboard waits in wantsKeyboard_ until page and row are both
 * in a window, so willAppear and didMoveToWindow each try it. Return merely pops the page, and the
 * text is written back when the stack sends willDisappear.
 */
#include "toolkit/menus/single_text_field_menu.h"

namespace zarvo {

// The field keeps its delegate weakly; the page owns this one, which answers for it.
class SingleTextFieldMenu::FieldDelegate : public sdk::TextFieldDelegate {
 public:
  explicit FieldDelegate(SingleTextFieldMenu* menu) : menu_(menu) {}
  bool textFieldShouldReturn(sdk::TextField* field) override { return menu_->textFieldShouldReturn(field); }

 private:
  // Not owning: the page outlives its use because its destructor takes the delegate off the field.
  SingleTextFieldMenu* menu_;
};

SingleTextFieldMenu::SingleTextFieldMenu(const std::string& title, std::shared_ptr<sdk::TextField> parent,
                                         std::weak_ptr<StackView> stackView)
    : MenuView(title, sdk::TableViewStyle::Grouped),
      parent_(std::move(parent)),
      stackView_(std::move(stackView)),
      textFieldCell_(std::make_shared<TextFieldMenuCell>()),
      fieldDelegate_(std::make_shared<FieldDelegate>(this)) {
  textFieldCell_->textField()->setDelegate(fieldDelegate_);
  setSections({{MenuObject(std::shared_ptr<sdk::View>(textFieldCell_))}});
}

SingleTextFieldMenu::~SingleTextFieldMenu() { textFieldCell_->textField()->setDelegate({}); }

bool SingleTextFieldMenu::respondsTo(StackItemMember member) const {
  return member == StackItemMember::WillAppear || member == StackItemMember::WillDisappear ||
         MenuView::respondsTo(member);
}

void SingleTextFieldMenu::willAppear() {
  TextField* field = textFieldCell_->textField().get();
  field->setText(parent_ ? parent_->text() : std::string());
  field->updateClearButton();
  wantsKeyboard_ = true;
  focusWhenShown();
}

void SingleTextFieldMenu::didMoveToWindow() {
  MenuView::didMoveToWindow();
  focusWhenShown();
}

void SingleTextFieldMenu::focusWhenShown() {
  if (!wantsKeyboard_ || !window()) return;
  // The table puts the row into the window at its layout.
  layoutNow(*this);
  if (!textField()->window()) return;
  // Cleared before the focus, so that later window moves do not bring the keyboard up again.
  wantsKeyboard_ = false;
  textField()->becomeFirstResponder();
}

void SingleTextFieldMenu::willDisappear() {
  sdk::TextField* field = textField();
  // Drops a focus still pending, which a later didMoveToWindow would otherwise carry out.
  wantsKeyboard_ = false;
  if (parent_) parent_->setText(field->text());
  field->resignFirstResponder();
}

bool SingleTextFieldMenu::textFieldShouldReturn(sdk::TextField* /*field*/) {
  // With the stack gone, Return leaves the page and the parent's text as they are.
  if (std::shared_ptr<StackView> stack = stackView_.lock()) stack->popView(this, true);
  return true;
}

}  // namespace zarvo
