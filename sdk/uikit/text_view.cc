/*
 * Shows editable text as one label inside a scroll view, with a thin view as its caret. Changes of
 * looks, bounds, text state or editing all lead to update, which measures the text, sizes the
 * label and the scrolled content, then places the caret. Questions about positions go through a
 * TextLayout built from the label's width and alignment, so the label's frame must be current
 * before they are asked. Positions are converted between the stored text and the displayed text on
 * the way in and out.
 */
#include "sdk/uikit/text_view.h"

#include <algorithm>
#include <cmath>

#include "sdk/base/utf_string_conversions.h"
#include "sdk/uikit/event.h"
#include "sdk/uikit/keyboard.h"
#include "sdk/uikit/main_thread.h"
#include "sdk/uikit/menu_controller.h"
#include "sdk/uikit/tap_gesture_recognizer.h"

namespace sdk {

TextView::TextView(const CGRect& frame)
    : ScrollView(frame),
      font_(Font::systemFontOfSize(12)),
      textColor_(Color::blackColor()),
      textLabel_(std::make_shared<Label>()),
      caret_(std::make_shared<View>()) {
  textLabel_->setNumberOfLines(0);
  // The label wraps at words without a line limit, as TextLayout does; if the two broke lines
  // differently, carets would stand beside the wrong letters.
  textLabel_->setLineBreakMode(LineBreakMode::WordWrapping);
  textLabel_->setFont(font_);
  addSubview(textLabel_);
  caret_->setBackgroundColor(Color::colorWithRedGreenBlueAlpha(0.26, 0.42, 0.95, 1));
  // Touches on the caret must reach the text view, which places the caret from them.
  caret_->setUserInteractionEnabled(false);
  addSubview(caret_);
  auto press = std::make_shared<LongPressGestureRecognizer>();
  press->setCancelsTouchesInView(false);
  // Only Began acts, so one press brings the menu up once. Editing has to start first, because
  // canPerformAction and performAction refuse every action while editing_ is false; when it can't
  // start, no menu comes.
  press->addTarget(this, [this](GestureRecognizer* r) {
    if (r->state() != GestureRecognizerState::Began) return;
    if (!isFirstResponder() && !becomeFirstResponder()) return;
    TextRange selection = selectedTextRange();
    MenuController& menu = MenuController::sharedMenuController();
    menu.setTargetRectInView(
        selection.length > 0 ? firstRectForRange(selection) : caretRectForPosition({int64_t(selection.location)}),
        this);
    menu.setMenuVisible(true, true);
  });
  addGestureRecognizer(press);
  update();
}

TextView::~TextView() = default;

void TextView::setDelegate(std::weak_ptr<TextViewDelegate> delegate) {
  delegate_ = delegate;
  // The same object also serves as the scroll view's delegate. Both references are weak, so the
  // caller must keep it alive.
  ScrollView::setDelegate(std::weak_ptr<ScrollViewDelegate>(delegate.lock()));
}

// --- Text and looks ---

void TextView::setText(const std::string& text) {
  CheckMainThread("TextView::setText");
  replaceAllText(base::UTF8ToUTF16(text));
}

void TextView::setFont(std::shared_ptr<Font> font) {
  font_ = font ? std::move(font) : Font::systemFontOfSize(12);
  textLabel_->setFont(font_);
  update();
}

void TextView::setTextColor(std::shared_ptr<Color> color) {
  textColor_ = color ? std::move(color) : Color::blackColor();
  update();
}

void TextView::setTextAlignment(TextAlignment alignment) {
  alignment_ = alignment;
  update();
}

void TextView::setEditable(bool editable) {
  editable_ = editable;
  // Text that stops being editable can't stay in editing, or the caret would remain.
  if (!editable && isFirstResponder()) endEditing(true);
}

void TextView::setTextContainerInset(const EdgeInsets& inset) {
  containerInset_ = inset;
  update();
}

// --- Layout ---

void TextView::layoutSubviews() { update(); }

// Laid out anew on each call, at the width the label has now; a caller needing several answers
// should keep the result, as the vertical move does.
TextLayout TextView::layout() const {
  return TextLayout(displayText(), font_, textLabel_->bounds().size.width, textLabel_->textAlignment());
}

void TextView::update() {
  CGFloat width = bounds().size.width - containerInset_.left - containerInset_.right - 2 * kTextViewLinePadding;
  // Insets wider than the view would give a negative width: bounds of 100 with 60 on either side
  // end at 0. TextLayout then doesn't wrap, and the height counts only the lines made by "\n".
  width = std::max<CGFloat>(width, 0);
  textLabel_->setTextAlignment(alignment_ == TextAlignment::Natural ? TextAlignment::Left : alignment_);
  textLabel_->setTextColor(textColor_);
  textLabel_->setText(base::UTF16ToUTF8(displayText()));
  // Measured with the new width rather than through layout(), since the label still has its old
  // frame here.
  CGFloat height = TextLayout(displayText(), font_, width, textLabel_->textAlignment()).size().height;
  textLabel_->setFrame(
      CGRectMake(containerInset_.left + kTextViewLinePadding, containerInset_.top, width, std::ceil(height)));
  setContentSize(CGSizeMake(bounds().size.width, containerInset_.top + std::ceil(height) + containerInset_.bottom));
  TextRange selection = selectedTextRange();
  // This must follow setFrame: the caret's place comes from the label's bounds and position. A
  // selection, or not editing, leaves an empty rectangle, which hides the caret.
  CGRect caret = editing_ && selection.length == 0 ? caretRectForPosition({int64_t(selection.location)}) : CGRectZero;
  bool shows = caret.size.width > 0 && caret.size.height > 0;
  caret_->setHidden(!shows);
  if (shows) caret_->setFrame(caret);
}

// --- Text input geometry ---

CGRect TextView::caretRectForPosition(TextPosition position) {
  // Negative offsets count as 0. The layout answers in the label's coordinates, hence the
  // conversion to the scrolled content's.
  CGRect r = layout().caretRect(displayIndex(size_t(std::max<int64_t>(0, position.offset))));
  return textLabel_->convertRectToView(r, this);
}

CGRect TextView::firstRectForRange(TextRange range) {
  // A range running over several lines gives only its part on the first.
  CGRect r = layout().firstRect(displayIndex(range.location), displayIndex(range.location + range.length));
  return textLabel_->convertRectToView(r, this);
}

TextPosition TextView::closestPositionToPoint(CGPoint point) {
  size_t index = layout().closestIndex(textLabel_->convertPointFromView(point, this));
  return {int64_t(textIndex(index))};
}

std::optional<TextPosition> TextView::positionFromPositionInDirection(TextPosition position,
                                                                      TextLayoutDirection direction, int64_t offset) {
  if (direction != TextLayoutDirection::Up && direction != TextLayoutDirection::Down)
    return TextInput::positionFromPositionInDirection(position, direction, offset);
  TextLayout l = layout();
  size_t index = displayIndex(size_t(std::max<int64_t>(0, position.offset)));
  CGRect caret = l.caretRect(index);
  // A negative offset reverses the direction: Up by -1 is Down by 1.
  int64_t lines = direction == TextLayoutDirection::Up ? -offset : offset;
  int64_t line = int64_t(l.lineOf(index)) + lines;
  if (line < 0) return beginningOfDocument();
  if (line >= int64_t(l.lines().size())) return endOfDocument();
  size_t to = l.closestIndex(CGPointMake(caret.origin.x, l.lineHeight() * (CGFloat(line) + 0.5)));
  return TextPosition{int64_t(textIndex(to))};
}

// --- Editing ---

bool TextView::becomeFirstResponder() {
  CheckMainThread("TextView::becomeFirstResponder");
  if (isFirstResponder()) return true;
  if (!canBecomeFirstResponder() || !window()) return false;
  // Lives until the return, so the delegate's calls and the change of responder all fall within
  // it.
  Keyboard::Batch batch;
  if (auto d = delegate(); d && !d->textViewShouldBeginEditing(this)) return false;
  if (!ScrollView::becomeFirstResponder()) return false;
  // Set before update, which shows the caret only while editing, and before the delegate hears
  // that editing began.
  editing_ = true;
  update();
  if (auto d = delegate()) d->textViewDidBeginEditing(this);
  return true;
}

bool TextView::resignFirstResponder() {
  CheckMainThread("TextView::resignFirstResponder");
  if (!isFirstResponder()) return true;
  Keyboard::Batch batch;
  // A forced resign asks neither the view nor the delegate, so neither can refuse it.
  if (!View::isForcingResign()) {
    if (!canResignFirstResponder()) return false;
    if (auto d = delegate(); d && !d->textViewShouldEndEditing(this)) return false;
  }
  ScrollView::resignFirstResponder();
  // Cleared before unmarkText, so that a state change reported from there doesn't reach the
  // delegate as a selection change.
  editing_ = false;
  unmarkText();
  update();
  if (auto d = delegate()) d->textViewDidEndEditing(this);
  return true;
}

bool TextView::shouldChangeText(TextRange range, const std::string& replacement) {
  auto d = delegate();
  return !d || d->textViewShouldChangeTextInRange(this, range, replacement);
}

void TextView::textDidChange() {
  TextRange selection = selectedTextRange();
  // Follows the selection's end without animation, before the delegate is told of the change.
  scrollRectToVisible(caretRectForPosition({int64_t(selection.location + selection.length)}), false);
  if (auto d = delegate()) d->textViewDidChange(this);
}

void TextView::textStateDidChange() {
  update();
  if (auto d = delegate(); d && editing_) d->textViewDidChangeSelection(this);
}

void TextView::touchesEnded(const TouchSet& touches, Event* event) {
  if (touches.empty()) return;
  // The touch that starts editing leaves the selection alone; only a later one moves the caret, by
  // its first touch.
  if (!editing_) {
    becomeFirstResponder();
    return;
  }
  TextPosition at = closestPositionToPoint(touches.front()->locationInView(this));
  setSelectedTextRange({uint64_t(at.offset), 0});
  (void)event;
}

// --- Edit menu ---

bool TextView::canPerformAction(const std::string& action, const void*) {
  return editing_ && canPerformEditAction(action);
}

bool TextView::performAction(const std::string& action, const void*) { return editing_ && performEditAction(action); }

}  // namespace sdk
