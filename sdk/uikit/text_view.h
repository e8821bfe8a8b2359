// Text views (UITextView): a scroll view of editable text in lines, wrapped to its width
// inside the text container inset (and 5 points of padding at each side of a line).
// The content size follows the text; typing scrolls the caret into view.
//
// Editing: a touch, or becomeFirstResponder, begins editing when the view is editable and
// the delegate's textViewShouldBeginEditing agrees (then textViewDidBeginEditing); a
// touch while editing puts the caret at the nearest position. Resigning asks
// textViewShouldEndEditing (not when forced, View::endEditing(true)), then
// textViewDidEndEditing. Typing (sdk/uikit/text_input.h) asks
// textViewShouldChangeTextInRange, changes the text, then tells textViewDidChange;
// Return is a new line. setText tells nobody. A long press shows the edit menu.
//
// Main thread only.
#pragma once

#include <memory>
#include <string>

#include "sdk/text/font.h"
#include "sdk/uikit/color.h"
#include "sdk/uikit/label.h"
#include "sdk/uikit/scroll_view.h"
#include "sdk/uikit/text_input.h"
#include "sdk/uikit/text_layout.h"

namespace sdk {

class TextView;

class TextViewDelegate : public ScrollViewDelegate {
 public:
  virtual bool textViewShouldBeginEditing(TextView* /*view*/) { return true; }
  virtual void textViewDidBeginEditing(TextView* /*view*/) {}
  virtual bool textViewShouldEndEditing(TextView* /*view*/) { return true; }
  virtual void textViewDidEndEditing(TextView* /*view*/) {}
  virtual bool textViewShouldChangeTextInRange(TextView* /*view*/, TextRange /*range*/,
                                               const std::string& /*replacement*/) {
    return true;
  }
  virtual void textViewDidChange(TextView* /*view*/) {}
  virtual void textViewDidChangeSelection(TextView* /*view*/) {}

 protected:
  ~TextViewDelegate() = default;
};

// The platform's default text container inset, and the padding at each end of a line.
inline constexpr EdgeInsets kTextViewContainerInset{8, 0, 8, 0};
inline constexpr CGFloat kTextViewLinePadding = 5;

class TextView : public ScrollView, public TextInput {
 public:
  explicit TextView(const CGRect& frame = CGRectZero);
  ~TextView() override;

  const char* className() const override { return "UITextView"; }

  std::shared_ptr<TextViewDelegate> delegate() const { return delegate_.lock(); }
  // Also the scroll view's delegate.
  void setDelegate(std::weak_ptr<TextViewDelegate> delegate);

  // --- Text and looks ---

  // Replaces the text without asking or telling anyone; the caret goes to the end.
  void setText(const std::string& text);
  // The system font of 12 points by default.
  const std::shared_ptr<Font>& font() const { return font_; }
  void setFont(std::shared_ptr<Font> font);
  const std::shared_ptr<Color>& textColor() const { return textColor_; }
  void setTextColor(std::shared_ptr<Color> color);
  TextAlignment textAlignment() const { return alignment_; }
  void setTextAlignment(TextAlignment alignment);
  bool isEditable() const { return editable_; }
  // A view that stops being editable ends its editing.
  void setEditable(bool editable);
  const EdgeInsets& textContainerInset() const { return containerInset_; }
  void setTextContainerInset(const EdgeInsets& inset);

  // --- Editing ---

  bool isEditing() const { return editing_; }
  bool canBecomeFirstResponder() const override { return editable_; }
  bool becomeFirstResponder() override;
  bool resignFirstResponder() override;
  std::shared_ptr<View> inputView() const override { return inputView_; }
  void setInputView(std::shared_ptr<View> view) { inputView_ = std::move(view); }
  std::shared_ptr<View> inputAccessoryView() const override { return inputAccessoryView_; }
  void setInputAccessoryView(std::shared_ptr<View> view) { inputAccessoryView_ = std::move(view); }

  // --- Text input geometry (the view's coordinates: content coordinates) ---

  CGRect firstRectForRange(TextRange range) override;
  CGRect caretRectForPosition(TextPosition position) override;
  TextPosition closestPositionToPoint(CGPoint point) override;
  // Up and down move by lines, keeping the caret's x.
  std::optional<TextPosition> positionFromPositionInDirection(TextPosition position, TextLayoutDirection direction,
                                                              int64_t offset) override;

  // --- Edit menu ---

  bool canPerformAction(const std::string& action, const void* sender) override;
  bool performAction(const std::string& action, const void* sender) override;

  void layoutSubviews() override;
  void touchesEnded(const TouchSet& touches, Event* event) override;

 protected:
  bool shouldChangeText(TextRange range, const std::string& replacement) override;
  void textDidChange() override;
  void textStateDidChange() override;

 private:
  // The text's layout, in the coordinates of the label that shows it.
  TextLayout layout() const;
  void update();

  std::weak_ptr<TextViewDelegate> delegate_;
  std::shared_ptr<Font> font_;
  std::shared_ptr<Color> textColor_;
  TextAlignment alignment_ = TextAlignment::Natural;
  bool editable_ = true;
  EdgeInsets containerInset_ = kTextViewContainerInset;
  std::shared_ptr<Label> textLabel_;
  std::shared_ptr<View> caret_;
  std::shared_ptr<View> inputView_;
  std::shared_ptr<View> inputAccessoryView_;
  bool editing_ = false;
};

}  // namespace sdk
