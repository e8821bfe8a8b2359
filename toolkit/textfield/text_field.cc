/*
 * Keeps the owner's right view and mode in fields of its own and hands the platform field either
 * that view or the clear button. Text rectangles are measured from the side views the platform
 * field holds at that moment, so this choice also decides how wide the text is. Minimizing the
 * keyboard sets two flags, one for the input view and one for the caret; restoring it clears both,
 * while revealCaret clears the caret's alone. A touch target added in the constructor restores the
 * keyboard, and the time noted then holds back edit-menu actions. The menu's place comes from the
 * selection, the text rectangle and the inner scroll offset.
 */
#include "toolkit/textfield/text_field.h"

#include <algorithm>
#include <cmath>

#include "sdk/base/utf_string_conversions.h"
#include "sdk/foundation/clock.h"
#include "sdk/uikit/device.h"
#include "sdk/uikit/image.h"
#include "sdk/uikit/menu_controller.h"
#include "sdk/uikit/tap_gesture_recognizer.h"
#include "sdk/uikit/text_layout.h"
#include "toolkit/categories/font_zarvo.h"
#include "toolkit/categories/color_zarvo.h"
#include "toolkit/categories/control_zarvo.h"

namespace {

// Edit-menu actions are refused this long after the keyboard came back.
constexpr double kEditMenuQuietSeconds = 1.0;

// In each pair index 0 is the normal look and index 1 the private one.
struct Colors {
  std::shared_ptr<sdk::Color> background[2];
  std::shared_ptr<sdk::Color> placeholder[2];
  std::shared_ptr<sdk::Color> text[2];
};

const Colors& SharedColors() {
  // Built on first use and never deleted, so the colours outlast fields destroyed while the
  // program exits.
  static const Colors* colors = new Colors{
      {zarvo::colorWithARGB(0x20000610), zarvo::colorWithARGB(0x3000050A)},
      {sdk::Color::darkGrayColor(), zarvo::colorWithARGB(0x99FFFFFF)},
      {sdk::Color::blackColor(), sdk::Color::whiteColor()},
  };
  return *colors;
}

// Template rendering draws the picture's shape in the tint colour, which is how
// setClearButtonTintColor can colour it. A picture that is not found gives null.
std::shared_ptr<sdk::Image> Template(const char* name) {
  auto image = sdk::Image::imageNamed(name);
  return image ? image->imageWithRenderingMode(sdk::ImageRenderingMode::AlwaysTemplate) : nullptr;
}

// The smallest rectangle of whole points that holds the rectangle.
sdk::CGRect Integral(const sdk::CGRect& rect) {
  // The size is taken from the rounded edges, not rounded by itself. For x 1.5 and width 2 the
  // edges 1.5 and 3.5 become 1 and 4, so the width is 3; rounding the width alone would end at 3
  // and cut off half a point.
  const sdk::CGFloat x = std::floor(rect.origin.x), y = std::floor(rect.origin.y);
  return sdk::CGRectMake(x, y, std::ceil(rect.origin.x + rect.size.width) - x,
                         std::ceil(rect.origin.y + rect.size.height) - y);
}

bool IsTablet() { return sdk::Device::current().idiom == sdk::UserInterfaceIdiom::Pad; }

}  // namespace

TextField::TextField(const sdk::CGRect& frame) : sdk::TextField(frame), clearButton_(std::make_shared<sdk::Button>()) {
  setBorderStyle(sdk::TextBorderStyle::None);
  setContentVerticalAlignment(sdk::ControlContentVerticalAlignment::Center);
  setTextColor(sdk::Color::blackColor());
  setFont(FontZarvo::openSansWithSize(IsTablet() ? 18 : 16));
  // The field owns its targets: the blocks never outlive it.
  addTarget(
      this, [this](sdk::Control*) { showKeyboard(); }, sdk::ControlEventAllTouchEvents);
  setBackgroundColor(backgroundColorFor(false));
  clearButton_->setImageForState(Template("skin/omnibar/clear"), sdk::ControlStateNormal);
  clearButton_->setImageForState(Template("skin/omnibar/clear-highlighted"), sdk::ControlStateHighlighted);
  // Wired once: updateClearButton shows and withdraws this same button, so its tap target survives
  // each change of the right side.
  zarvo::addTapTarget(*clearButton_, this, [this](sdk::Control*) { clearText(); });
}

TextField::~TextField() = default;

std::shared_ptr<sdk::Color> TextField::backgroundColorFor(bool incognito) {
  return SharedColors().background[incognito ? 1 : 0];
}

std::shared_ptr<sdk::Color> TextField::placeholderColorForCurrentState() const {
  return SharedColors().placeholder[incognito_ ? 1 : 0];
}

std::shared_ptr<sdk::Color> TextField::textColorForCurrentState() const {
  return SharedColors().text[incognito_ ? 1 : 0];
}

void TextField::setIncognito(bool incognito) {
  // Stored first, because the text and placeholder colours below are looked up through this flag.
  incognito_ = incognito;
  setTextColor(textColorForCurrentState());
  setBackgroundColor(backgroundColorFor(incognito));
  // Set again, so that it takes the new placeholder colour.
  setPlaceholder(placeholder());
  clearButton_->setImageForState(
      sdk::Image::imageNamed(incognito ? "skin/omnibar/clear-private" : "skin/omnibar/clear"), sdk::ControlStateNormal);
}

void TextField::setPlaceholder(const std::string& placeholder) {
  sdk::TextField::setPlaceholder(placeholder);
  // The colour becomes part of the run, so a later change of look does not reach it until the
  // placeholder is set again.
  setAttributedPlaceholder(attributedPlaceholderWithString(placeholder));
  updateAccessibilityValue();
}

void TextField::textStateDidChange() {
  sdk::TextField::textStateDidChange();
  updateAccessibilityValue();
}

std::vector<sdk::TextRun> TextField::attributedPlaceholderWithString(const std::string& placeholder) const {
  // An empty placeholder gives no runs at all, not one run without characters.
  if (placeholder.empty()) return {};
  return {{placeholder, nullptr, placeholderColorForCurrentState(), 0, 0}};
}

// --- The right side ---

void TextField::setClearButtonMode(sdk::TextFieldViewMode mode) {
  clearButtonMode_ = mode;
  updateClearButton();
}

void TextField::setRightViewMode(sdk::TextFieldViewMode mode) {
  rightViewMode_ = mode;
  updateClearButton();
}

void TextField::setRightView(std::shared_ptr<sdk::View> view) {
  // The platform field gets its copy before the pointer is moved away on the next line.
  // updateClearButton, called last, may then put the clear button in its place.
  sdk::TextField::setRightView(view);
  rightView_ = std::move(view);
  setNeedsLayout();
  updateClearButton();
}

bool TextField::showsInMode(sdk::TextFieldViewMode mode) const {
  switch (mode) {
    case sdk::TextFieldViewMode::Always: return true;
    case sdk::TextFieldViewMode::WhileEditing: return isEditing();
    case sdk::TextFieldViewMode::UnlessEditing: return !isEditing();
    default: return false;
  }
}

void TextField::updateClearButton() {
  const bool clearWanted = hasText() && showsInMode(clearButtonMode_);
  // With "abc" typed, the clear button's mode WhileEditing and the right view's UnlessEditing,
  // editing makes the first flag true and this one false, so the clear button shows. Once editing
  // ends both flip and the owner's view takes over.
  const bool rightViewDue = rightView_ && showsInMode(rightViewMode_);
  if (!clearWanted || rightViewDue) {
    // Also runs when the owner's view is not due or is null: the platform field may still hold the
    // clear button in mode Always from an earlier call, and this takes it out.
    sdk::TextField::setRightView(rightView_);
    sdk::TextField::setRightViewMode(rightViewMode_);
    return;
  }
  auto image = clearButton_->imageForState(sdk::ControlStateNormal);
  const sdk::CGSize size = image ? image->size() : sdk::CGSizeZero;
  // The frame is set before the button is handed over because textRectForBounds reads its width.
  // Without a picture the button is 10 wide and has no height.
  clearButton_->setFrame(sdk::CGRectMake(0, 0, size.width + 10, size.height));
  sdk::TextField::setRightView(clearButton_);
  // Always, since the mode was already judged above. The decision is a snapshot and holds only
  // until the text or the editing state changes.
  sdk::TextField::setRightViewMode(sdk::TextFieldViewMode::Always);
  layoutIfNeeded();
}

// --- Rectangles ---

sdk::CGRect TextField::clearButtonRectForBounds(const sdk::CGRect&) { return sdk::CGRectZero; }

sdk::CGRect TextField::editingRectForBounds(const sdk::CGRect& bounds) {
  sdk::CGRect rect = sdk::TextField::editingRectForBounds(bounds);
  rect.origin.x += horizontalInset_;
  // Takes from the width what the left edge gained, so the right edge stays put: 0 to 100 becomes
  // 6 to 100 with an inset of 6.
  rect.size.width -= horizontalInset_;
  return rect;
}

sdk::CGFloat TextField::sideInset(sdk::CGFloat viewWidth, const sdk::CGRect& bounds) const {
  // For a field 100 wide, a view of 80 with inset 6 asks for 86 and gets 50. Two sides together
  // therefore take at most the whole width, and the text's width cannot go below zero.
  return std::min(viewWidth + horizontalInset_, bounds.size.width / 2);
}

sdk::CGRect TextField::textRectForBounds(const sdk::CGRect& bounds) {
  auto width = [](const std::shared_ptr<sdk::View>& view) { return view ? view->frame().size.width : 0.0; };
  // The platform's accessors are named explicitly: this class's own rightView() returns the
  // owner's view, even while the clear button is the one on show.
  const sdk::CGFloat leftWidth = width(sdk::TextField::leftView());
  const sdk::CGFloat rightWidth = width(sdk::TextField::rightView());
  if (textAlignment() == sdk::TextAlignment::Center) {
    if (horizontalInset_ == 0) return bounds;
    // Both sides give way by the wider view, which keeps the text centred on the field and not on
    // the space left between the views.
    const sdk::CGFloat inset = sideInset(std::max(leftWidth, rightWidth), bounds);
    return sdk::CGRectMake(bounds.origin.x + inset, bounds.origin.y, bounds.size.width - 2 * inset, bounds.size.height);
  }
  const sdk::CGFloat left = sideInset(leftWidth, bounds);
  const sdk::CGFloat right = sideInset(rightWidth, bounds);
  return sdk::CGRectMake(bounds.origin.x + left, bounds.origin.y, bounds.size.width - left - right, bounds.size.height);
}

// --- Keyboard and caret ---

void TextField::setKeyboardMinimized(bool minimized) {
  // Each touch on the field ends up here through showKeyboard. Without this return, touches with
  // the keyboard already up would renew the noted time and keep refusing the edit menu.
  if (minimized == keyboardMinimized_) return;
  keyboardMinimized_ = minimized;
  caretHidden_ = minimized;
  // Must follow the flag, which inputView() reads to choose between the empty view and the
  // keyboard.
  reloadInputViews();
  if (!minimized) keyboardLastShown_ = sdk::Clock::now();
  setNeedsLayout();
  // Observers are told last, when the flags and the noted time already agree.
  didChangeValueForKey(kKeyboardMinimizedKey);
}

std::shared_ptr<sdk::View> TextField::inputView() const {
  // An empty view, not null: null stands for the ordinary keyboard.
  if (keyboardMinimized_) return std::make_shared<sdk::View>();
  return sdk::TextField::inputView();
}

sdk::CGRect TextField::caretRectForPosition(sdk::TextPosition position) {
  if (caretHidden_) return sdk::CGRectZero;
  return sdk::TextField::caretRectForPosition(position);
}

void TextField::revealCaret() {
  // Read before unmarkText, after which the marked range is gone.
  const auto marked = markedTextRange();
  // No marked text counts as a non-empty block: everything is selected.
  const bool markedEmpty = marked && marked->length == 0;
  unmarkText();
  caretHidden_ = false;
  // The range counts UTF-16 units, so its length comes from text16() and not from the bytes of
  // text().
  if (!markedEmpty) setSelectedTextRange({0, text16().size()});
  setNeedsLayout();
}

bool TextField::gestureRecognizerShouldBegin(sdk::GestureRecognizer* recognizer) {
  if (caretHidden_) {
    // Other recognizers reveal the caret too, but then go on to the platform's answer; only a tap
    // stops here, as it would replace the new selection.
    revealCaret();
    if (dynamic_cast<sdk::TapGestureRecognizer*>(recognizer)) return false;
  }
  return sdk::TextField::gestureRecognizerShouldBegin(recognizer);
}

void TextField::endTrackingWithTouch(sdk::Touch* touch, sdk::Event* event) {
  // The field's own tap, which would place the caret, is refused the same way while the
  // caret is hidden.
  if (isEditing() && caretHidden_) {
    // Goes past the platform text field straight to the control, so that tracking still ends
    // properly.
    sdk::Control::endTrackingWithTouch(touch, event);
    revealCaret();
    return;
  }
  sdk::TextField::endTrackingWithTouch(touch, event);
}

bool TextField::canPerformAction(const std::string& action, const void* sender) {
  // If the keyboard came back at 10.0, actions are refused at 10.9 and passed to the platform from
  // 11.0 on.
  if (keyboardLastShown_ && sdk::Clock::now() - *keyboardLastShown_ < kEditMenuQuietSeconds) return false;
  return sdk::TextField::canPerformAction(action, sender);
}

// --- Clearing and the edit menu ---

void TextField::clearText() {
  if (auto d = delegate(); d && !d->textFieldShouldClear(this)) return;
  setText("");
  // Sent by hand, because setText does not tell the targets, and sent afterwards, so that they
  // read the empty text.
  sendActionsForControlEvents(sdk::ControlEventEditingChanged);
}

sdk::ScrollView* TextField::selectedTextView() const {
  sdk::ScrollView* found = nullptr;
  // Looks at direct subviews only; the last scroll view wins. The subviews own the result.
  for (const auto& view : subviews())
    if (auto* scroll = dynamic_cast<sdk::ScrollView*>(view.get())) found = scroll;
  return found;
}

sdk::CGPoint TextField::selectedTextOffset() const {
  sdk::ScrollView* view = selectedTextView();
  return view ? view->contentOffset() : sdk::CGPointZero;
}

std::optional<sdk::CGRect> TextField::editMenuTargetRect() {
  const sdk::TextRange selection = selectedTextRange();
  if (selection.length == 0) return std::nullopt;
  const sdk::CGRect textRect = textRectForBounds(bounds());
  const sdk::CGPoint offset = selectedTextOffset();
  // The first visible character, and how many characters lie between it and the selection.
  sdk::ScrollView* view = selectedTextView();
  const sdk::CGPoint firstVisible = view ? view->convertPointToView(offset, this) : offset;
  const sdk::TextPosition first = closestPositionToPoint(firstVisible);
  // With the first visible character at 5, a selection from 8 gives 3; one from 2 lies partly
  // scrolled off and gives 0.
  const int64_t hidden = std::max<int64_t>(0, int64_t(selection.location) - first.offset);
  sdk::CGRect target = Integral(firstRectForRange(selection));
  // The selection covers the visible text from its left edge on, so the menu is aimed at the whole
  // text area.
  if (target.size.width >= textRect.size.width && hidden == 0) {
    target.origin.x = textRect.origin.x;
    target.size.width = textRect.size.width;
    return target;
  }
  // With the text area at 16 and the text scrolled by 40, an x of 100 becomes 76.
  target.origin.x += sdk::CGRectGetMinX(textRect) - offset.x;
  if (target.size.width > textRect.size.width) {
    const std::u16string before = text16().substr(size_t(first.offset), size_t(hidden));
    const sdk::CGFloat beforeWidth = sdk::TextLayout(before, font(), 0, sdk::TextAlignment::Left).size().width;
    // Only the part right of the preceding characters can be seen: if they measure 24 in an area
    // of 188, 164 remain.
    target.size.width = textRect.size.width - beforeWidth;
  }
  return target;
}

void TextField::showEditMenu() {
  const auto target = editMenuTargetRect();
  if (!target) return;
  sdk::MenuController& menu = sdk::MenuController::sharedMenuController();
  menu.setTargetRectInView(*target, this);
  menu.setMenuVisible(true, true);
}
