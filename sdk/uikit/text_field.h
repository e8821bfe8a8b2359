// Text fields (UITextField): one line of editable text in a control, with a placeholder
// shown while the text is empty, a border style, a clear button and views on the left
// and right that show by their modes, and a delegate that decides on editing.
//
// Editing: a touch that ends in the field, or becomeFirstResponder, begins editing when
// the field is enabled and the delegate's textFieldShouldBeginEditing agrees: the field
// becomes first responder (the keyboard comes up, sdk/uikit/keyboard.h), clears its
// text when it clears on begin, puts the caret at the end, and tells
// textFieldDidBeginEditing and the editing-did-begin event. A touch in a field that
// edits puts the caret at the nearest position. Resigning asks textFieldShouldEndEditing
// (not when forced: View::endEditing(true), the field leaving its window), then the field
// leaves first responder, keeps its marked text as plain text, and tells
// textFieldDidEndEditing and the editing-did-end event.
//
// Typing (sdk/uikit/text_input.h): textFieldShouldChangeCharactersInRange with the range
// and the replacement, the change, then the editing-changed event. Return ("\n") is not
// text: it asks textFieldShouldReturn and, on yes, sends the editing-did-end-on-exit
// event. The clear button asks textFieldShouldClear; on yes the text goes and the field
// sends editing-changed, as if the user had deleted it.
//
// Geometry: the rectangles below are the ones the field lays itself out by, and may be
// overridden. The text is shown by an inner scrolling view (class "UIFieldEditor"), a
// direct subview framed by the text (or, while editing, the editing) rectangle, whose
// content offset scrolls the caret into view while editing. The line is measured in pieces
// (sdk/uikit/text_layout.h, MeasuredLine) and only the pieces within the inner view's
// width are drawn, so that a key costs the same in a line of any length. While editing,
// the marked text, else a selection, shows on a light band of the caret's blue behind
// its characters. A long press shows the edit menu (sdk/uikit/menu_controller.h) at
// the selection, or at the caret.
//
// Main thread only.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "sdk/text/font.h"
#include "sdk/uikit/color.h"
#include "sdk/uikit/control.h"
#include "sdk/uikit/label.h"
#include "sdk/uikit/text_input.h"
#include "sdk/uikit/text_layout.h"

namespace sdk {

class Button;
class ScrollView;
class TextField;

// The platform's numbers.
enum class TextBorderStyle { None = 0, Line = 1, Bezel = 2, RoundedRect = 3 };
enum class TextFieldViewMode { Never = 0, WhileEditing = 1, UnlessEditing = 2, Always = 3 };
enum class ControlContentVerticalAlignment { Center = 0, Top = 1, Bottom = 2, Fill = 3 };

class TextFieldDelegate {
 public:
  virtual bool textFieldShouldBeginEditing(TextField* /*field*/) { return true; }
  virtual void textFieldDidBeginEditing(TextField* /*field*/) {}
  virtual bool textFieldShouldEndEditing(TextField* /*field*/) { return true; }
  virtual void textFieldDidEndEditing(TextField* /*field*/) {}
  virtual bool textFieldShouldChangeCharactersInRange(TextField* /*field*/, TextRange /*range*/,
                                                      const std::string& /*replacement*/) {
    return true;
  }
  virtual bool textFieldShouldClear(TextField* /*field*/) { return true; }
  virtual bool textFieldShouldReturn(TextField* /*field*/) { return true; }

 protected:
  ~TextFieldDelegate() = default;
};

class TextField : public Control, public TextInput {
 public:
  explicit TextField(const CGRect& frame = CGRectZero);
  ~TextField() override;

  const char* className() const override { return "UITextField"; }

  std::shared_ptr<TextFieldDelegate> delegate() const { return delegate_.lock(); }
  void setDelegate(std::weak_ptr<TextFieldDelegate> delegate) { delegate_ = std::move(delegate); }

  // --- Text and looks ---

  // Replaces the text without asking or telling anyone; the caret goes to the end.
  void setText(const std::string& text);
  const std::string& placeholder() const { return placeholder_; }
  // Drawn in a light grey.
  void setPlaceholder(const std::string& placeholder);
  // The placeholder with looks of its own (a run's null colour: the light grey).
  const std::vector<TextRun>& attributedPlaceholder() const { return attributedPlaceholder_; }
  void setAttributedPlaceholder(std::vector<TextRun> runs);
  // The system font of 17 points by default.
  const std::shared_ptr<Font>& font() const { return font_; }
  void setFont(std::shared_ptr<Font> font);
  // Black by default.
  const std::shared_ptr<Color>& textColor() const { return textColor_; }
  void setTextColor(std::shared_ptr<Color> color);
  TextAlignment textAlignment() const { return alignment_; }
  void setTextAlignment(TextAlignment alignment);
  TextBorderStyle borderStyle() const { return borderStyle_; }
  void setBorderStyle(TextBorderStyle style);
  ControlContentVerticalAlignment contentVerticalAlignment() const { return verticalAlignment_; }
  void setContentVerticalAlignment(ControlContentVerticalAlignment alignment);
  bool clearsOnBeginEditing() const { return clearsOnBeginEditing_; }
  void setClearsOnBeginEditing(bool clears) { clearsOnBeginEditing_ = clears; }
  void setSecureTextEntry(bool secure) override;

  // --- Side views ---

  TextFieldViewMode clearButtonMode() const { return clearButtonMode_; }
  void setClearButtonMode(TextFieldViewMode mode);
  const std::shared_ptr<View>& leftView() const { return leftView_; }
  void setLeftView(std::shared_ptr<View> view);
  TextFieldViewMode leftViewMode() const { return leftViewMode_; }
  void setLeftViewMode(TextFieldViewMode mode);
  const std::shared_ptr<View>& rightView() const { return rightView_; }
  void setRightView(std::shared_ptr<View> view);
  TextFieldViewMode rightViewMode() const { return rightViewMode_; }
  void setRightViewMode(TextFieldViewMode mode);
  // The field's own clear button (a view of class "UIButton"), shown by the mode while
  // the text is not empty, in clearButtonRectForBounds.
  Button* clearButton() const { return clearButton_.get(); }

  // --- Rectangles, in the field's coordinates ---

  virtual CGRect borderRectForBounds(const CGRect& bounds);
  // Inside the border (7 points each side for a border other than none), less the left
  // view, and the right view or clear button, that show while not editing.
  virtual CGRect textRectForBounds(const CGRect& bounds);
  virtual CGRect placeholderRectForBounds(const CGRect& bounds);
  // The same while editing (with the views that show then).
  virtual CGRect editingRectForBounds(const CGRect& bounds);
  // A 19-point square before the right edge (and the right view when it shows).
  virtual CGRect clearButtonRectForBounds(const CGRect& bounds);
  virtual CGRect leftViewRectForBounds(const CGRect& bounds);
  virtual CGRect rightViewRectForBounds(const CGRect& bounds);

  // --- Editing ---

  bool isEditing() const { return editing_; }
  bool canBecomeFirstResponder() const override;
  bool becomeFirstResponder() override;
  bool resignFirstResponder() override;
  std::shared_ptr<View> inputView() const override { return inputView_; }
  void setInputView(std::shared_ptr<View> view) { inputView_ = std::move(view); }
  std::shared_ptr<View> inputAccessoryView() const override { return inputAccessoryView_; }
  void setInputAccessoryView(std::shared_ptr<View> view) { inputAccessoryView_ = std::move(view); }
  // Return is the end of the field's editing, not text.
  void insertText(const std::string& text) override;

  // --- Text input geometry ---

  CGRect firstRectForRange(TextRange range) override;
  CGRect caretRectForPosition(TextPosition position) override;
  TextPosition closestPositionToPoint(CGPoint point) override;

  // --- Edit menu ---

  bool canPerformAction(const std::string& action, const void* sender) override;
  bool performAction(const std::string& action, const void* sender) override;

  // One line of the font high and as wide as the text (the placeholder while there is
  // none), with the border's side margins and the side views that show when not editing.
  CGSize sizeThatFits(CGSize size) const override;
  void layoutSubviews() override;
  void endTrackingWithTouch(Touch* touch, Event* event) override;

 protected:
  bool shouldChangeText(TextRange range, const std::string& replacement) override;
  void textDidChange() override;
  void textStateDidChange() override;

 private:
  // Whether a view of that mode shows, editing or not.
  static bool showsByMode(TextFieldViewMode mode, bool editing);
  bool showsClearButton(bool editing) const;
  // The text's rectangle inside the border and the views that show, editing or not.
  CGRect textArea(const CGRect& bounds, bool editing);
  // The shown text measured, and where its line starts in the inner view's content.
  const MeasuredLine& measuredLine();
  CGPoint lineOrigin() const { return lineOrigin_; }
  // Shows the pieces of the line that meet the inner view's visible width, one label each.
  void showVisiblePieces();
  // Lays the band behind the marked text, else the selection, within the inner view's
  // visible span [left, left + width); hides it when neither shows.
  void showBand(const MeasuredLine& line, CGFloat left, CGFloat width);
  void clearButtonTapped();
  void showMenu();
  void update();

  std::weak_ptr<TextFieldDelegate> delegate_;
  std::string placeholder_;
  std::vector<TextRun> attributedPlaceholder_;
  std::shared_ptr<Font> font_;
  std::shared_ptr<Color> textColor_;
  TextAlignment alignment_ = TextAlignment::Natural;
  TextBorderStyle borderStyle_ = TextBorderStyle::None;
  ControlContentVerticalAlignment verticalAlignment_ = ControlContentVerticalAlignment::Center;
  bool clearsOnBeginEditing_ = false;
  TextFieldViewMode clearButtonMode_ = TextFieldViewMode::Never;
  std::shared_ptr<View> leftView_;
  TextFieldViewMode leftViewMode_ = TextFieldViewMode::Never;
  std::shared_ptr<View> rightView_;
  TextFieldViewMode rightViewMode_ = TextFieldViewMode::Never;
  std::shared_ptr<Button> clearButton_;
  std::shared_ptr<ScrollView> editor_;  // the inner scrolling view
  // The line is drawn piece by piece, only where it shows: a label per shown piece, kept
  // for the next pieces.
  MeasuredLine line_;
  CGPoint lineOrigin_;
  std::vector<std::shared_ptr<Label>> pieceLabels_;
  std::shared_ptr<Label> placeholderLabel_;
  std::shared_ptr<View> band_;  // behind the marked or selected text
  std::shared_ptr<View> caret_;
  std::shared_ptr<View> inputView_;
  std::shared_ptr<View> inputAccessoryView_;
  bool editing_ = false;
};

}  // namespace sdk
