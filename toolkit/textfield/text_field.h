// TextField: the interface's skinned one-line text field, the base of the address field
// and of the find-in-page field. Beyond the platform's field it has
// - its own clear button (skin pictures), which it arbitrates against the owner's right
//   view (updateClearButton; owners call it after every text or editing change);
// - the private look (text, background and placeholder colours);
// - a horizontal text inset, and side insets never above half the field's width;
// - a minimized keyboard: the field stays first responder while an empty input view
//   replaces the keyboard and the caret hides; for a second after the keyboard comes
//   back no edit-menu action is offered (the touch that brought it back would open it);
// - a hidden caret that shows the text as one marked block until the user touches it;
// - an edit menu placed over the visible part of the selection (showEditMenu).
//
// Main thread only.
#pragma once

#include <memory>
#include <optional>
#include <string>

#include "sdk/graphics/geometry.h"
#include "sdk/uikit/button.h"
#include "sdk/uikit/color.h"
#include "sdk/uikit/scroll_view.h"
#include "sdk/uikit/text_field.h"
#include "toolkit/categories/incognito.h"

class TextField : public sdk::TextField, public zarvo::Incognito {
 public:
  explicit TextField(const sdk::CGRect& frame = sdk::CGRectZero);
  ~TextField() override;

  const char* className() const override { return "TextField"; }

  // Colours of the normal and private looks.
  static std::shared_ptr<sdk::Color> backgroundColorFor(bool incognito);
  std::shared_ptr<sdk::Color> placeholderColorForCurrentState() const;
  std::shared_ptr<sdk::Color> textColorForCurrentState() const;

  bool isIncognito() const override { return incognito_; }
  void setIncognito(bool incognito) override;

  // Drawn in the placeholder colour of the moment it is set.
  void setPlaceholder(const std::string& placeholder);
  std::vector<sdk::TextRun> attributedPlaceholderWithString(const std::string& placeholder) const;

  sdk::CGFloat horizontalInset() const { return horizontalInset_; }
  // No new layout.
  void setHorizontalInset(sdk::CGFloat inset) { horizontalInset_ = inset; }
  void setClearButtonTintColor(std::shared_ptr<sdk::Color> color) { clearButton_->setTintColor(std::move(color)); }

  // The field's own clear button and the owner's right view, with their modes; these
  // hide the platform field's members of the same names, whose clear button never shows.
  sdk::TextFieldViewMode clearButtonMode() const { return clearButtonMode_; }
  void setClearButtonMode(sdk::TextFieldViewMode mode);
  sdk::TextFieldViewMode rightViewMode() const { return rightViewMode_; }
  void setRightViewMode(sdk::TextFieldViewMode mode);
  const std::shared_ptr<sdk::View>& rightView() const { return rightView_; }
  void setRightView(std::shared_ptr<sdk::View> view);
  // What the right side shows: the owner's right view when its mode says so, else the
  // clear button when there is text and its mode says so (its picture's width plus 10),
  // else the right view by its mode.
  void updateClearButton();
  const std::shared_ptr<sdk::Button>& ownClearButton() const { return clearButton_; }

  sdk::CGRect clearButtonRectForBounds(const sdk::CGRect& bounds) override;
  sdk::CGRect editingRectForBounds(const sdk::CGRect& bounds) override;
  sdk::CGRect textRectForBounds(const sdk::CGRect& bounds) override;

  // Observers of this key (sdk::View::addObserver) hear every change of the flag.
  static constexpr char kKeyboardMinimizedKey[] = "keyboardMinimized";
  bool isKeyboardMinimized() const { return keyboardMinimized_; }
  // Nothing for the present value. Minimized: the empty input view and a hidden caret;
  // restored: the keyboard and the caret again, and the time noted.
  void setKeyboardMinimized(bool minimized);
  // Every touch on the field restores the keyboard.
  void showKeyboard() { setKeyboardMinimized(false); }
  std::shared_ptr<sdk::View> inputView() const override;
  // When the keyboard last came back from being minimized; none until then.
  std::optional<double> keyboardLastShown() const { return keyboardLastShown_; }

  bool isCaretHidden() const { return caretHidden_; }
  void setCaretHidden(bool hidden) { caretHidden_ = hidden; }
  sdk::CGRect caretRectForPosition(sdk::TextPosition position) override;

  // While the caret is hidden the first touch unmarks the text, shows the caret and
  // selects everything (unless the marked text was empty), and no tap goes on.
  bool gestureRecognizerShouldBegin(sdk::GestureRecognizer* recognizer) override;
  // Nothing within a second after the keyboard came back.
  bool canPerformAction(const std::string& action, const void* sender) override;
  void endTrackingWithTouch(sdk::Touch* touch, sdk::Event* event) override;

  // The clear button's action: unless the delegate refuses, the text goes and the field
  // tells its targets of the change as if the user had deleted it.
  void clearText();
  // The edit menu over the visible part of the selection's first line; nothing for an
  // empty selection.
  void showEditMenu();
  // The field's inner scrolling text view (null when it has none) and its offset.
  sdk::ScrollView* selectedTextView() const;
  sdk::CGPoint selectedTextOffset() const;
  // Where showEditMenu puts the menu, in the field's coordinates; null for an empty
  // selection.
  std::optional<sdk::CGRect> editMenuTargetRect();

 protected:
  // Keeps the accessibility value the text while there is some, else the placeholder,
  // through typing as well as the owner's changes.
  void textStateDidChange() override;

 private:
  void updateAccessibilityValue() { setAccessibilityValue(hasText() ? text() : placeholder()); }
  // A side inset for a view of that width: never above half the field's width.
  sdk::CGFloat sideInset(sdk::CGFloat viewWidth, const sdk::CGRect& bounds) const;
  bool showsInMode(sdk::TextFieldViewMode mode) const;
  // Unmarks the text, shows the caret and selects everything unless the marked text was
  // empty.
  void revealCaret();

  sdk::TextFieldViewMode clearButtonMode_ = sdk::TextFieldViewMode::Never;
  sdk::TextFieldViewMode rightViewMode_ = sdk::TextFieldViewMode::Never;
  std::shared_ptr<sdk::Button> clearButton_;
  std::shared_ptr<sdk::View> rightView_;
  std::optional<double> keyboardLastShown_;
  sdk::CGFloat horizontalInset_ = 6.0;
  bool incognito_ = false;
  bool keyboardMinimized_ = false;
  bool caretHidden_ = false;
};
