/*
 * Turns a touch into cursor steps in a TextField. touchesBegan starts a timer; its end or the
 * first movement calls activate, which clears the state left by the previous touch. touchesMoved
 * gathers movement in delta_, derives sign_ from it and calls moveCursor once per step, and near
 * an edge it leaves repeatTimer_ stepping while the finger rests. moveCursor works on anchor_ and
 * cursor_, which didLongPress may have filled in first. touchesEnded stops both timers and returns
 * the thumb to the middle.
 */
#include "titlebar/addressfield/cursor_control.h"

#include <cmath>
#include <utility>

#include "sdk/uikit/event.h"
#include "titlebar/rows/header.h"
#include "titlebar/rows/title_bar_root.h"
#include "toolkit/categories/timer_zarvo.h"
#include "toolkit/themes/skin.h"

namespace {

constexpr unsigned kFollowedEvents =
    sdk::ControlEventValueChanged | sdk::ControlEventEditingDidBegin | sdk::ControlEventEditingChanged;
// The thumb's centre keeps this far from either end of the track.
constexpr sdk::CGFloat kThumbInset = 15;

// Accepts the ends in either order: 9 and 4 give location 4 and length 5.
sdk::TextRange RangeBetween(sdk::TextPosition a, sdk::TextPosition b) {
  if (b < a) std::swap(a, b);
  return {uint64_t(a.offset), uint64_t(b.offset - a.offset)};
}

}  // namespace

CursorControl::CursorControl(const sdk::CGRect& frame) : sdk::Slider(frame) {
  tapRecognizer_ = std::make_shared<sdk::TapGestureRecognizer>();
  tapRecognizer_->addTarget(this, [this](sdk::GestureRecognizer* recognizer) { didTap(recognizer); });
  addGestureRecognizer(tapRecognizer_);
  longPressRecognizer_ = std::make_shared<sdk::LongPressGestureRecognizer>();
  // The touches must keep coming after the long press is recognised, since the same finger then
  // extends the selection through touchesMoved.
  longPressRecognizer_->setCancelsTouchesInView(false);
  longPressRecognizer_->addTarget(this, [this](sdk::GestureRecognizer* recognizer) { didLongPress(recognizer); });
  addGestureRecognizer(longPressRecognizer_);
  sdk::Slider::setValue(kRestValue);
}

CursorControl::~CursorControl() {
  dropTimer(activationTimer_);
  dropTimer(repeatTimer_);
  // The field's target captures a bare this, so it has to be removed before the control is gone.
  if (auto field = textField_.lock()) field->removeTarget(this, kFollowedEvents);
}

// Clears the caller's own pointer, because a null timer is what tells touchesMoved and
// isActivationPending that nothing is pending.
void CursorControl::dropTimer(std::shared_ptr<sdk::Timer>& timer) {
  if (timer) timer->invalidate();
  timer = nullptr;
}

void CursorControl::setTextField(const std::shared_ptr<TextField>& field) {
  if (auto old = textField_.lock()) old->removeTarget(this, kFollowedEvents);
  textField_ = field;
  if (field)
    field->addTarget(
        this, [this](sdk::Control*) { update(); }, kFollowedEvents);
  // The new field may already hold text or be null, and neither sends an event, so the state is
  // read at once.
  update();
}

void CursorControl::update() {
  auto field = textField_.lock();
  const bool hasText = field && field->hasText();
  setAlpha(Skin::current()->alphaForEnabled(hasText));
  setUserInteractionEnabled(hasText);
}

void CursorControl::setValue(float value, bool animated) {
  if (!animated) {
    sdk::Slider::setValue(value, false);
    return;
  }
  sdk::View::animateWithDuration(kValueAnimationDuration, [this, value] { sdk::Slider::setValue(value, true); });
}

void CursorControl::revealCaret(TextField& field) {
  if (!field.isCaretHidden()) return;
  field.setCaretHidden(false);
  field.setText(field.text());
}

void CursorControl::touchesBegan(const sdk::TouchSet&, sdk::Event*) {
  dropTimer(activationTimer_);
  // A weak pointer keeps the pending timer from prolonging the control's life; if the control is
  // gone, the timer does nothing.
  std::weak_ptr<CursorControl> weak = std::static_pointer_cast<CursorControl>(shared_from_this());
  activationTimer_ = zarvo::scheduledTimerWithTimeInterval(kActivationDelay, [weak] {
    if (auto self = weak.lock()) self->activate();
  });
}

void CursorControl::activate() {
  // The timer and the first movement can both lead here; dropping the timer keeps the second from
  // activating the same touch again.
  dropTimer(activationTimer_);
  auto field = textField_.lock();
  if (field) {
    field->unmarkText();
    revealCaret(*field);
  }
  setHighlighted(true);
  delta_ = 0;
  // Decides what movement does: an existing selection is extended, a bare cursor is moved. The two
  // ends are left empty so that the first step reads them from the field.
  selection_ = field && field->selectedTextRange().length != 0;
  cursor_.reset();
  anchor_.reset();
  if (auto delegate = delegate_.lock()) delegate->didTouchCursorControl();
}

void CursorControl::touchesMoved(const sdk::TouchSet& touches, sdk::Event*) {
  if (touches.empty()) return;
  if (activationTimer_) activate();
  // Once the finger moves, the touch is neither a tap nor a long press; touchesEnded turns both
  // recognizers on again.
  tapRecognizer_->setEnabled(false);
  longPressRecognizer_->setEnabled(false);
  // Dropped at each movement and started again below if still due, so repeating ends when the
  // finger leaves the edge zone or turns back.
  dropTimer(repeatTimer_);

  const sdk::Touch& touch = *touches.front();
  const sdk::CGFloat x = touch.locationInView(nullptr).x;
  delta_ += x - touch.previousLocationInView(nullptr).x;
  // The direction is that of the gathered movement, not of the latest one: 6 points right and then
  // 2 left leave 4, still to the right.
  sign_ = delta_ > 0 ? 1 : delta_ < 0 ? -1 : 0;
  // The remainder is kept for the next movement: 19 points make two steps and leave 3.
  while (std::fabs(delta_) >= kPointsPerStep) {
    delta_ -= sign_ * kPointsPerStep;
    moveCursor();
  }

  // The root of the bar whose field the control moves in.
  std::shared_ptr<TextField> field = textField();
  std::shared_ptr<TitleBarRoot> root = field ? RootOfRowHolding(*field) : nullptr;
  const sdk::CGFloat rootWidth = root ? root->rootBounds().size.width : 0;
  // With a root 320 wide, a finger at 305 repeats if the direction is right, but not if it is
  // left.
  if ((x <= kEdgeZone && sign_ == -1) || (x > rootWidth - kEdgeZone && sign_ == 1)) {
    std::weak_ptr<CursorControl> weak = std::static_pointer_cast<CursorControl>(shared_from_this());
    repeatTimer_ = sdk::Timer::scheduled(kRepeatInterval, true, [weak](sdk::Timer&) {
      if (auto self = weak.lock()) self->moveCursor();
    });
  }

  // Maps the finger to the track between the insets: on a control 130 wide, x = 40 gives (40 - 15)
  // / 100 = 0.25.
  sdk::Slider::setValue(float((touch.locationInView(this).x - kThumbInset) / (bounds().size.width - 2 * kThumbInset)));
}

void CursorControl::touchesEnded(const sdk::TouchSet&, sdk::Event*) {
  dropTimer(activationTimer_);
  tapRecognizer_->setEnabled(true);
  longPressRecognizer_->setEnabled(true);
  setHighlighted(false);
  dropTimer(repeatTimer_);
  setValue(kRestValue, true);
  if (auto delegate = delegate_.lock()) delegate->didReleaseCursorControl();
  if (auto field = textField_.lock()) field->showEditMenu();
}

void CursorControl::touchesCancelled(const sdk::TouchSet& touches, sdk::Event* event) { touchesEnded(touches, event); }

void CursorControl::moveCursor() {
  auto field = textField_.lock();
  if (!field || sign_ == 0) return;
  // The first step of a touch, unless a long press has already set the ends. Later steps keep
  // them, so turning back moves the same end.
  if (!cursor_) {
    const sdk::TextRange range = field->selectedTextRange();
    anchor_ = sdk::TextPosition{int64_t(range.location)};
    cursor_ = sdk::TextPosition{int64_t(range.location + range.length)};
    // The end that moves is the one facing the direction: with 3 to 7 selected, a step left moves
    // 3 and holds 7.
    if (sign_ < 0) std::swap(anchor_, cursor_);
  }
  if (sign_ < 0 && *cursor_ <= field->beginningOfDocument()) return;
  if (sign_ > 0 && *cursor_ >= field->endOfDocument()) return;
  auto next = field->positionFromPosition(*cursor_, int64_t(sign_));
  if (!next) return;
  cursor_ = next;
  // Without a selection both ends move together and the range stays empty.
  if (!selection_) anchor_ = cursor_;
  // The empty range first brings the moving end into view.
  field->setSelectedTextRange(RangeBetween(*cursor_, *cursor_));
  field->setSelectedTextRange(RangeBetween(*anchor_, *cursor_));
}

void CursorControl::didTap(sdk::GestureRecognizer* recognizer) {
  if (recognizer->state() != sdk::GestureRecognizerState::Ended) return;
  auto field = textField_.lock();
  if (!field) return;
  field->unmarkText();
  revealCaret(*field);
  const sdk::TextRange range = field->selectedTextRange();
  // Leaves a bare cursor at the end: location 3 with length 4 becomes location 7 with length 0.
  field->setSelectedTextRange({range.location + range.length, 0});
}

void CursorControl::didLongPress(sdk::GestureRecognizer* recognizer) {
  if (recognizer->state() != sdk::GestureRecognizerState::Began) return;
  // Set ahead of the early returns, so that movement extends a selection that was already there.
  selection_ = true;
  auto field = textField_.lock();
  if (!field) return;
  const sdk::TextRange range = field->selectedTextRange();
  if (range.length != 0) return;
  const sdk::TextPosition caret{int64_t(range.location)};
  std::optional<sdk::TextPosition> other;
  // Takes the character after the caret, or at the end of the text the one before it; an empty
  // text has neither, and nothing is selected.
  if (caret != field->endOfDocument())
    other = field->positionFromPosition(caret, 1);
  else if (caret != field->beginningOfDocument())
    other = field->positionFromPosition(caret, -1);
  if (!other) return;
  // Keeping both ends lets moveCursor go on from here. With the caret at 1 and the end at 2, a
  // first step left empties the selection and a second selects 0 to 1.
  anchor_ = caret;
  cursor_ = other;
  field->setSelectedTextRange(RangeBetween(*anchor_, *cursor_));
}
