/*
 * Shows and edits a single line of text inside a control, with a placeholder, side views and a
 * clear button around it. Setters, layoutSubviews() and textStateDidChange() lead to update(),
 * which derives the layout from the bounds, the text state and editing_. It settles line_ and
 * lineOrigin_, the pair from which caret, band and touch positions are computed.
 * becomeFirstResponder() and resignFirstResponder() switch editing_, which chooses between the
 * editing and resting rectangles.
 */
#include "sdk/uikit/text_field.h"

#include <algorithm>
#include <cmath>

#include "sdk/base/utf_string_conversions.h"
#include "sdk/uikit/button.h"
#include "sdk/uikit/event.h"
#include "sdk/uikit/keyboard.h"
#include "sdk/uikit/main_thread.h"
#include "sdk/uikit/menu_controller.h"
#include "sdk/uikit/metrics.h"
#include "sdk/uikit/scroll_view.h"
#include "sdk/uikit/tap_gesture_recognizer.h"

namespace sdk {
namespace {

constexpr CGFloat kClearButtonSize = 19;
constexpr CGFloat kClearButtonMargin = 5;
constexpr CGFloat kCaretWidth = 2;

std::shared_ptr<Color> PlaceholderColor() { return Color::colorWithWhiteAlpha(0.7, 1); }
// The caret's blue; the band behind marked or selected text is the same blue, light.
std::shared_ptr<Color> CaretColor() { return Color::colorWithRedGreenBlueAlpha(0.26, 0.42, 0.95, 1); }
std::shared_ptr<Color> BandColor() { return Color::colorWithRedGreenBlueAlpha(0.26, 0.42, 0.95, 0.25); }

// The inner view that shows the text and scrolls it sideways.
class FieldEditor : public ScrollView {
 public:
  // Touches are meant for the field, which handles taps and presses itself, so the editor takes
  // none. Its offset is set by update(), not by a finger.
  FieldEditor() {
    setUserInteractionEnabled(false);
    setScrollEnabled(false);
    setClipsToBounds(true);
    setShowsHorizontalScrollIndicator(false);
    setShowsVerticalScrollIndicator(false);
  }
  const char* className() const override { return "UIFieldEditor"; }
};

// Where a line of `height` stands in `area` by the alignment.
CGFloat LineTop(const CGRect& area, CGFloat height, ControlContentVerticalAlignment alignment) {
  switch (alignment) {
    case ControlContentVerticalAlignment::Top: return area.origin.y;
    case ControlContentVerticalAlignment::Bottom: return CGRectGetMaxY(area) - height;
    default: return area.origin.y + std::round((area.size.height - height) / 2);
  }
}

}  // namespace

TextField::TextField(const CGRect& frame)
    : Control(frame),
      font_(Font::systemFontOfSize(17)),
      textColor_(Color::blackColor()),
      clearButton_(std::make_shared<Button>()),
      editor_(std::make_shared<FieldEditor>()),
      placeholderLabel_(std::make_shared<Label>()),
      band_(std::make_shared<View>()),
      caret_(std::make_shared<View>()) {
  placeholderLabel_->setLineBreakMode(LineBreakMode::Clipping);
  placeholderLabel_->setFont(font_);
  placeholderLabel_->setTextColor(PlaceholderColor());
  addSubview(placeholderLabel_);
  addSubview(editor_);
  band_->setBackgroundColor(BandColor());
  band_->setUserInteractionEnabled(false);
  band_->setHidden(true);
  // The band goes in before the caret, and showVisiblePieces() inserts its labels just below the
  // caret, so the order from the back is band, text, caret.
  editor_->addSubview(band_);
  caret_->setBackgroundColor(CaretColor());
  caret_->setUserInteractionEnabled(false);
  editor_->addSubview(caret_);
  clearButton_->setTitleForState("\u2715", ControlStateNormal);
  clearButton_->setTitleColorForState(Color::grayColor(), ControlStateNormal);
  clearButton_->titleLabel()->setFont(Font::systemFontOfSize(13));
  // The field owns its button: the block never outlives it.
  clearButton_->addTarget(
      this, [this](Control*) { clearButtonTapped(); }, ControlEventTouchUpInside);
  addSubview(clearButton_);
  auto press = std::make_shared<LongPressGestureRecognizer>();
  press->setCancelsTouchesInView(false);
  press->addTarget(this, [this](GestureRecognizer* r) {
    if (r->state() != GestureRecognizerState::Began) return;
    // Editing has to begin before the menu shows, because canPerformAction() refuses every action
    // while editing_ is false. A field that cannot become first responder shows no menu.
    if (!isFirstResponder() && !becomeFirstResponder()) return;
    showMenu();
  });
  addGestureRecognizer(press);
  update();
}

TextField::~TextField() = default;

// --- Text and looks ---

void TextField::setText(const std::string& text) {
  CheckMainThread("TextField::setText");
  replaceAllText(base::UTF8ToUTF16(text));
}

void TextField::setPlaceholder(const std::string& placeholder) {
  placeholder_ = placeholder;
  attributedPlaceholder_.clear();
  // An empty placeholder leaves no runs, and update() hides the label when there are none.
  if (!placeholder.empty()) attributedPlaceholder_.push_back({placeholder, nullptr, nullptr, 0, 0});
  update();
}

void TextField::setAttributedPlaceholder(std::vector<TextRun> runs) {
  attributedPlaceholder_ = std::move(runs);
  placeholder_.clear();
  for (const TextRun& run : attributedPlaceholder_) placeholder_ += run.text;
  update();
}

void TextField::setFont(std::shared_ptr<Font> font) {
  font_ = font ? std::move(font) : Font::systemFontOfSize(17);
  placeholderLabel_->setFont(font_);
  update();
}

void TextField::setTextColor(std::shared_ptr<Color> color) {
  textColor_ = color ? std::move(color) : Color::blackColor();
  update();
}

void TextField::setTextAlignment(TextAlignment alignment) {
  alignment_ = alignment;
  update();
}

void TextField::setBorderStyle(TextBorderStyle style) {
  borderStyle_ = style;
  CALayer* l = layer().get();
  switch (style) {
    case TextBorderStyle::None:
      l->setBorderWidth(0);
      l->setCornerRadius(0);
      break;
    case TextBorderStyle::Line:
      l->setBorderWidth(1);
      l->setBorderColor(Color::blackColor());
      l->setCornerRadius(0);
      break;
    case TextBorderStyle::Bezel:
      l->setBorderWidth(1);
      l->setBorderColor(Color::grayColor());
      l->setCornerRadius(0);
      break;
    case TextBorderStyle::RoundedRect:
      l->setBorderWidth(0.5);
      l->setBorderColor(Color::lightGrayColor());
      l->setCornerRadius(5);
      if (!backgroundColor()) setBackgroundColor(Color::whiteColor());
      break;
  }
  update();
}

void TextField::setContentVerticalAlignment(ControlContentVerticalAlignment alignment) {
  verticalAlignment_ = alignment;
  update();
}

void TextField::setSecureTextEntry(bool secure) {
  TextInput::setSecureTextEntry(secure);
  update();
}

// --- Side views ---

void TextField::setClearButtonMode(TextFieldViewMode mode) {
  clearButtonMode_ = mode;
  update();
}

void TextField::setLeftView(std::shared_ptr<View> view) {
  if (leftView_ == view) return;
  // The old view may have been moved to another superview since, and is then left there.
  if (leftView_ && leftView_->superview() == this) leftView_->removeFromSuperview();
  leftView_ = std::move(view);
  if (leftView_) addSubview(leftView_);
  update();
}

void TextField::setLeftViewMode(TextFieldViewMode mode) {
  leftViewMode_ = mode;
  update();
}

void TextField::setRightView(std::shared_ptr<View> view) {
  if (rightView_ == view) return;
  if (rightView_ && rightView_->superview() == this) rightView_->removeFromSuperview();
  rightView_ = std::move(view);
  if (rightView_) addSubview(rightView_);
  update();
}

void TextField::setRightViewMode(TextFieldViewMode mode) {
  rightViewMode_ = mode;
  update();
}

bool TextField::showsByMode(TextFieldViewMode mode, bool editing) {
  switch (mode) {
    case TextFieldViewMode::Never: return false;
    case TextFieldViewMode::WhileEditing: return editing;
    case TextFieldViewMode::UnlessEditing: return !editing;
    case TextFieldViewMode::Always: return true;
  }
  return false;
}

// An empty field has nothing to clear, so even Always shows no button there.
bool TextField::showsClearButton(bool editing) const { return hasText() && showsByMode(clearButtonMode_, editing); }

// --- Rectangles ---

CGRect TextField::borderRectForBounds(const CGRect& bounds) { return bounds; }

// The text gets what the inset and the shown neighbours leave. A neighbour only moves an edge
// inwards, so one narrower than the inset changes nothing. Without border or side views, a clear
// button in bounds 200 wide puts the right edge at 200 - 5 - 19 = 176. Neighbours wider than the
// field give width 0, not a negative one.
CGRect TextField::textArea(const CGRect& bounds, bool editing) {
  CGFloat inset = borderStyle_ == TextBorderStyle::None ? 0 : metrics::kTextInset;
  CGFloat left = bounds.origin.x + inset, right = CGRectGetMaxX(bounds) - inset;
  if (leftView_ && showsByMode(leftViewMode_, editing))
    left = std::max(left, CGRectGetMaxX(leftViewRectForBounds(bounds)));
  if (rightView_ && showsByMode(rightViewMode_, editing))
    right = std::min(right, CGRectGetMinX(rightViewRectForBounds(bounds)));
  if (showsClearButton(editing)) {
    CGRect clear = clearButtonRectForBounds(bounds);
    if (clear.size.width > 0) right = std::min(right, CGRectGetMinX(clear));
  }
  return CGRectMake(left, bounds.origin.y, std::max<CGFloat>(0, right - left), bounds.size.height);
}

CGRect TextField::textRectForBounds(const CGRect& bounds) { return textArea(bounds, false); }

CGRect TextField::placeholderRectForBounds(const CGRect& bounds) {
  return editing_ ? editingRectForBounds(bounds) : textRectForBounds(bounds);
}

CGRect TextField::editingRectForBounds(const CGRect& bounds) { return textArea(bounds, true); }

// Beside a shown right view the button touches that view's left edge; otherwise it keeps its
// margin from the field's edge. In bounds 200 by 31 without a right view it stands at x = 176 and
// y = round((31 - 19) / 2) = 6.
CGRect TextField::clearButtonRectForBounds(const CGRect& bounds) {
  CGFloat right = CGRectGetMaxX(bounds) - kClearButtonMargin;
  if (rightView_ && showsByMode(rightViewMode_, editing_)) right = CGRectGetMinX(rightViewRectForBounds(bounds));
  return CGRectMake(right - kClearButtonSize, bounds.origin.y + std::round((bounds.size.height - kClearButtonSize) / 2),
                    kClearButtonSize, kClearButtonSize);
}

CGRect TextField::leftViewRectForBounds(const CGRect& bounds) {
  CGSize size = leftView_ ? leftView_->frame().size : CGSizeZero;
  return CGRectMake(bounds.origin.x, bounds.origin.y + std::round((bounds.size.height - size.height) / 2), size.width,
                    size.height);
}

CGRect TextField::rightViewRectForBounds(const CGRect& bounds) {
  CGSize size = rightView_ ? rightView_->frame().size : CGSizeZero;
  return CGRectMake(CGRectGetMaxX(bounds) - size.width,
                    bounds.origin.y + std::round((bounds.size.height - size.height) / 2), size.width, size.height);
}

// --- Layout ---

CGSize TextField::sizeThatFits(CGSize) const {
  // A field sized to fit must still take touches where its line goes: an empty field is as
  // high as its font's line, never zero.
  CGFloat width = 0;
  if (hasText()) {
    MeasuredLine line;
    line.setText(displayText(), font_);
    width = line.width();
  } else {
    for (const TextRun& run : attributedPlaceholder_) {
      MeasuredLine piece;
      piece.setText(base::UTF8ToUTF16(run.text), run.font ? run.font : font_);
      width += piece.width();
    }
  }
  CGFloat inset = borderStyle_ == TextBorderStyle::None ? 0 : metrics::kTextInset;
  width += 2 * inset;
  // The resting state decides which side views count, even during editing. Text 40.2 wide without
  // a border, beside a shown left view 20 wide, gives ceil(60.2) = 61.
  if (leftView_ && showsByMode(leftViewMode_, false)) width += leftView_->frame().size.width;
  if (rightView_ && showsByMode(rightViewMode_, false)) width += rightView_->frame().size.width;
  // The text area spans the field's height (textArea): the line alone sets it.
  return CGSizeMake(std::ceil(width), std::ceil(font_->lineHeight()));
}

void TextField::layoutSubviews() { update(); }

// Gives line_ the current display text and font on each call, so a geometry query does not answer
// from older text. lineOrigin_ is not touched and stays as the last update() left it.
const MeasuredLine& TextField::measuredLine() {
  line_.setText(displayText(), font_);
  return line_;
}

// The order matters: side views and clear button bound the text area, the area decides the line's
// origin and scroll offset, and labels, band and caret are placed from those two.
void TextField::update() {
  CGRect b = bounds();
  if (leftView_) {
    bool shows = showsByMode(leftViewMode_, editing_);
    leftView_->setHidden(!shows);
    if (shows) leftView_->setFrame(leftViewRectForBounds(b));
  }
  if (rightView_) {
    bool shows = showsByMode(rightViewMode_, editing_);
    rightView_->setHidden(!shows);
    if (shows) rightView_->setFrame(rightViewRectForBounds(b));
  }
  CGRect clear = showsClearButton(editing_) ? clearButtonRectForBounds(b) : CGRectZero;
  clearButton_->setHidden(clear.size.width <= 0 || clear.size.height <= 0);
  if (!clearButton_->isHidden()) clearButton_->setFrame(clear);

  CGRect area = editing_ ? editingRectForBounds(b) : textRectForBounds(b);
  editor_->setFrame(area);
  measuredLine();
  const CGFloat lineHeight = font_->lineHeight();
  const TextAlignment alignment = alignment_ == TextAlignment::Natural ? TextAlignment::Left : alignment_;
  const CGFloat top = LineTop(CGRectMake(0, 0, area.size.width, area.size.height), lineHeight, verticalAlignment_);
  // The content is the line and room for the caret after it, or the area when wider, in
  // which the alignment places the line.
  CGFloat width = 0;
  auto place = [&] {
    const CGFloat natural = line_.width();
    width = std::max(area.size.width, std::ceil(natural + kCaretWidth));
    const CGFloat room = width - natural;
    lineOrigin_ = {alignment == TextAlignment::Center ? room / 2 : alignment == TextAlignment::Right ? room : 0, top};
  };
  place();

  placeholderLabel_->setHidden(hasText() || attributedPlaceholder_.empty());
  if (!placeholderLabel_->isHidden()) {
    CGRect p = placeholderRectForBounds(b);
    std::vector<TextRun> runs = attributedPlaceholder_;
    placeholderLabel_->setAttributedText(std::move(runs));
    placeholderLabel_->setTextAlignment(alignment);
    placeholderLabel_->setFrame(
        CGRectMake(p.origin.x, LineTop(p, lineHeight, verticalAlignment_), p.size.width, lineHeight));
  }

  // While editing, the inner view scrolls the caret into view. A line measured only where
  // it is asked for (a long paste) is measured around the caret and then where it shows
  // before anything is placed; pieces measured left of the view move what follows them,
  // and the view follows the text at its left edge, so that what it shows stays put.
  CGPoint offset = CGPointZero;
  // Outside editing the text is shown from its start, whatever offset the editor had.
  CGPoint now = editing_ ? editor_->contentOffset() : CGPointZero;
  // The anchor is the text position at the view's left edge. If measuring moves it from x 400 to
  // 420, the loop adds the same 20 to now.x, before the caret has its say.
  const size_t anchor = line_.closestIndex(now.x - lineOrigin_.x);
  CGFloat anchorX = lineOrigin_.x + line_.offsetOf(anchor);
  const TextRange selection = selectedTextRange();
  const size_t caretIndex = displayIndex(selection.location + selection.length);
  if (editing_) {
    // The caret's piece and its neighbours are measured first, so that scrolling to the caret
    // starts from measured widths.
    const size_t piece = line_.pieceOf(caretIndex);
    line_.measurePieces(piece > 0 ? piece - 1 : 0, piece + 2);
  }
  const CGFloat reach = font_->pointSize();
  // Measuring can move the text and bring other pieces into view, so positions are worked out
  // again until measurePieces() returns false. The fifth pass (round 4) stops before measuring,
  // which bounds the loop and keeps the offset in step with the measurements it was computed from.
  for (int round = 0;; round++) {
    place();
    const CGFloat at = lineOrigin_.x + line_.offsetOf(anchor);
    now.x += at - anchorX;
    anchorX = at;
    if (editing_) {
      CGFloat caretX = lineOrigin_.x + line_.offsetOf(caretIndex);
      // Scrolls only as far as the caret needs. With an area 100 wide and the caret at 150, the
      // limits are 52 and 150, so an offset of 0 becomes 52 and one of 90 stays. The min keeps the
      // lower limit from passing the upper in an area narrower than the caret, which std::clamp
      // does not allow.
      offset.x = std::clamp(now.x, std::min(caretX, caretX + kCaretWidth - area.size.width), caretX);
      // Holding the offset within the content pulls a scrolled line back when text is deleted,
      // instead of leaving a gap at its end.
      offset.x = std::clamp<CGFloat>(offset.x, 0, std::max<CGFloat>(0, width - area.size.width));
    }
    // The pieces showVisiblePieces shows.
    const CGFloat left = offset.x - lineOrigin_.x;
    auto [first, last] = line_.piecesIn(left - reach, left + area.size.width + reach);
    if (round == 4 || !line_.measurePieces(first, last)) break;
  }
  editor_->setContentSize(CGSizeMake(width, area.size.height));
  editor_->setContentOffset(offset);
  showVisiblePieces();
  showBand(line_, offset.x, area.size.width);
  CGRect caret = CGRectZero;
  if (editing_ && selectedTextRange().length == 0)
    caret = caretRectForPosition({int64_t(selectedTextRange().location)});
  bool showsCaret = caret.size.width > 0 && caret.size.height > 0;
  caret_->setHidden(!showsCaret);
  // caretRectForPosition() answers in the field's coordinates, but the caret is a subview of the
  // editor.
  if (showsCaret) caret_->setFrame(editor_->convertRectFromView(caret, this));
}

void TextField::showVisiblePieces() {
  // Glyphs may reach past their pieces' advances: the pieces just outside are drawn too.
  CGFloat reach = font_->pointSize();
  CGFloat left = editor_->contentOffset().x - lineOrigin_.x;
  auto [first, last] = line_.piecesIn(left - reach, left + editor_->bounds().size.width + reach);
  // The labels form a pool that grows to the most pieces shown at once and is reused from its
  // first label on; those beyond the current count are hidden, not removed.
  while (pieceLabels_.size() < last - first) {
    auto label = std::make_shared<Label>();
    label->setLineBreakMode(LineBreakMode::Clipping);
    label->setTextAlignment(TextAlignment::Left);
    editor_->insertSubviewBelowSubview(label, caret_.get());
    pieceLabels_.push_back(std::move(label));
  }
  CGFloat lineHeight = font_->lineHeight();
  for (size_t i = 0; i < pieceLabels_.size(); i++) {
    Label& label = *pieceLabels_[i];
    if (first + i >= last) {
      label.setHidden(true);
      continue;
    }
    const MeasuredLine::Piece& piece = line_.pieces()[first + i];
    std::string text =
        base::UTF16ToUTF8(std::u16string_view(line_.text()).substr(piece.start, piece.end - piece.start));
    if (label.text() != text) label.setText(text);
    if (label.font() != font_) label.setFont(font_);
    if (label.textColor() != textColor_) label.setTextColor(textColor_);
    label.setFrame(CGRectMake(lineOrigin_.x + piece.x, lineOrigin_.y, piece.width, lineHeight));
    label.setHidden(false);
  }
}

// Marked text takes precedence over a selection. left and width give the visible part in the
// editor's content coordinates: a range from x 0 to 5000 seen through left 1000 and width 100 is
// cut to 998 and 1102. A range wholly out of view ends up with to below from, which hides the
// band.
void TextField::showBand(const MeasuredLine& line, CGFloat left, CGFloat width) {
  std::optional<TextRange> range;
  if (editing_) {
    std::optional<TextRange> marked = markedTextRange();
    TextRange selection = selectedTextRange();
    if (marked && marked->length > 0)
      range = marked;
    else if (selection.length > 0)
      range = selection;
  }
  // Only the part in view is laid: the band of a long text would be far wider than the
  // field.
  CGFloat from = 0, to = 0;
  if (range) {
    from = std::max(lineOrigin_.x + line.offsetOf(displayIndex(range->location)), left - kCaretWidth);
    to = std::min(lineOrigin_.x + line.offsetOf(displayIndex(range->location + range->length)),
                  left + width + kCaretWidth);
  }
  band_->setHidden(!(to > from));
  if (to > from) band_->setFrame(CGRectMake(from, lineOrigin_.y, to - from, font_->lineHeight()));
}

// --- Text input geometry ---

CGRect TextField::caretRectForPosition(TextPosition position) {
  const MeasuredLine& line = measuredLine();
  // displayIndex() turns an index of the text into one of the displayed text, which is what the
  // line measures; a negative offset counts as 0.
  CGFloat x = line.offsetOf(displayIndex(size_t(std::max<int64_t>(0, position.offset))));
  CGRect r = CGRectMake(lineOrigin_.x + x, lineOrigin_.y, kCaretWidth, font_->lineHeight());
  return editor_->convertRectToView(r, this);
}

CGRect TextField::firstRectForRange(TextRange range) {
  const MeasuredLine& line = measuredLine();
  CGFloat a = line.offsetOf(displayIndex(range.location));
  CGFloat b = line.offsetOf(displayIndex(range.location + range.length));
  CGRect r = CGRectMake(lineOrigin_.x + a, lineOrigin_.y, std::max<CGFloat>(0, b - a), font_->lineHeight());
  return editor_->convertRectToView(r, this);
}

// The way back from a point to a text index. Converting into the editor includes its scroll: x 30
// in the field, with the editor at x 10 and scrolled by 50, is 70 in the content. textIndex() then
// turns the nearest displayed index into one of the text.
TextPosition TextField::closestPositionToPoint(CGPoint point) {
  const MeasuredLine& line = measuredLine();
  CGPoint p = editor_->convertPointFromView(point, this);
  return {int64_t(textIndex(line.closestIndex(p.x - lineOrigin_.x)))};
}

// --- Editing ---

bool TextField::canBecomeFirstResponder() const { return isEnabled(); }

// Refusals by the field, its delegate or the superclass come before editing_ changes. The delegate
// and then the action targets are told only after update(), so they find the caret and text area
// already laid out for editing.
bool TextField::becomeFirstResponder() {
  CheckMainThread("TextField::becomeFirstResponder");
  if (isFirstResponder()) return true;
  if (!canBecomeFirstResponder() || !window()) return false;
  // The keyboard comes up after the field's calls, as on the platform.
  Keyboard::Batch batch;
  if (auto d = delegate(); d && !d->textFieldShouldBeginEditing(this)) return false;
  if (!Control::becomeFirstResponder()) return false;
  editing_ = true;
  if (clearsOnBeginEditing_) {
    replaceAllText(u"");
  } else {
    setSelectedTextRange({text16().size(), 0});
  }
  update();
  if (auto d = delegate()) d->textFieldDidBeginEditing(this);
  sendActionsForControlEvents(ControlEventEditingDidBegin);
  return true;
}

bool TextField::resignFirstResponder() {
  CheckMainThread("TextField::resignFirstResponder");
  if (!isFirstResponder()) return true;
  Keyboard::Batch batch;
  // A forced resign cannot be refused, so neither canResignFirstResponder() nor the delegate is
  // asked.
  if (!View::isForcingResign()) {
    if (!canResignFirstResponder()) return false;
    if (auto d = delegate(); d && !d->textFieldShouldEndEditing(this)) return false;
  }
  Control::resignFirstResponder();
  // Cleared before update(), which then uses the resting rectangle, shows the text from its start
  // and hides caret and band.
  editing_ = false;
  unmarkText();
  update();
  if (auto d = delegate()) d->textFieldDidEndEditing(this);
  sendActionsForControlEvents(ControlEventEditingDidEnd);
  return true;
}

// A lone newline stands for the return key: nothing is inserted, and unless the delegate refuses,
// the event below is sent with editing_ left as it is. Newlines within longer text become spaces
// to keep one line, so "a\nb" goes in as "a b".
void TextField::insertText(const std::string& text) {
  if (text != "\n") {
    std::string line = text;
    std::replace(line.begin(), line.end(), '\n', ' ');
    TextInput::insertText(line);
    return;
  }
  if (auto d = delegate(); d && !d->textFieldShouldReturn(this)) return;
  sendActionsForControlEvents(ControlEventEditingDidEndOnExit);
}

bool TextField::shouldChangeText(TextRange range, const std::string& replacement) {
  auto d = delegate();
  return !d || d->textFieldShouldChangeCharactersInRange(this, range, replacement);
}

void TextField::textDidChange() { sendActionsForControlEvents(ControlEventEditingChanged); }

// Caret, band and visible pieces depend on the text, marked range and selection, so a change in
// that state needs a new layout.
void TextField::textStateDidChange() { update(); }

// The delegate can refuse before the text goes. The changed event is sent from here, whereas
// setText() calls the same replaceAllText() and sends none itself.
void TextField::clearButtonTapped() {
  if (auto d = delegate(); d && !d->textFieldShouldClear(this)) return;
  replaceAllText(u"");
  sendActionsForControlEvents(ControlEventEditingChanged);
}

void TextField::endTrackingWithTouch(Touch* touch, Event* event) {
  Control::endTrackingWithTouch(touch, event);
  if (!touch || !CGRectContainsPoint(bounds(), touch->locationInView(this))) return;
  // The first tap only begins editing and leaves the caret where becomeFirstResponder() put it;
  // later taps move it to the point touched.
  if (!editing_) {
    becomeFirstResponder();
    return;
  }
  TextPosition at = closestPositionToPoint(touch->locationInView(this));
  setSelectedTextRange({uint64_t(at.offset), 0});
}

// --- Edit menu ---

bool TextField::canPerformAction(const std::string& action, const void*) {
  return editing_ && canPerformEditAction(action);
}

bool TextField::performAction(const std::string& action, const void*) { return editing_ && performEditAction(action); }

// Points the menu at the selection, or at the caret when nothing is selected. Both rectangles are
// in the field's coordinates, which is why the field is passed as the view.
void TextField::showMenu() {
  TextRange selection = selectedTextRange();
  CGRect target =
      selection.length > 0 ? firstRectForRange(selection) : caretRectForPosition({int64_t(selection.location)});
  MenuController& menu = MenuController::sharedMenuController();
  menu.setTargetRectInView(target, this);
  menu.setMenuVisible(true, true);
}

}  // namespace sdk
