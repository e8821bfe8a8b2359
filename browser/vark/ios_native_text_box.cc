/*
 * Runs a text box in which two inputs share one keyboard: the editor the user types in and a
 * helper field that holds the focus while the page moves. Platform callbacks from both arrive at
 * the same methods, so each report first checks the sender against isEditor, _animating and
 * _resuming. These flags have to be set before the focus moves, because the callbacks come during
 * the move. An end of editing that counts is reported to the program and then leads to close().
 */
#include "browser/vark/ios_native_text_box.h"

#include "bindings/vm_entry.h"
#include "bindings/vm_utilities.h"
#include "sdk/uikit/bar_button_item.h"
#include "sdk/uikit/color.h"
#include "sdk/uikit/toolbar.h"
#include "toolkit/categories/color_zarvo.h"

namespace zarvo {

namespace {
constexpr uint32_t kAccessoryBarTint = 0xEFF0F1;
}  // namespace

void IOSNativeTextBox::load() { VMUtilities::replaceClassMethodsOfSuperClass<IOSNativeTextBox>(); }

// Only the multi-line and password bits shape the inputs; the whole byte is kept in _options.
// Options of 5 (1 + 4) give a text view with secure entry and no autocorrection.
std::shared_ptr<IOSNativeTextBox> IOSNativeTextBox::initWithOptions(uint8_t options) {
  std::shared_ptr<IOSNativeTextBox> box(new IOSNativeTextBox());
  box->_options = options;
  // Needs the shared pointer above to exist already, since the bar takes a weak pointer to the
  // box, and has to come before the inputs, which are handed the bar when they are made.
  box->initKeyboardAccessoryView();
  const bool password = options & kTextBoxPassword;
  if (options & kTextBoxMultiline) {
    auto view = IOSTextView::initWithAccessoryView(box->_keyboardAccessoryView);
    if (view) view->setDelegate(box);
    box->_textBox = view;
  } else {
    auto field = IOSTextField::initWithAccessoryView(box->_keyboardAccessoryView);
    if (field) field->setDelegate(box);
    box->_textBox = field;
  }
  // The box dropped here has no inputs yet, and its destructor runs close(), which is why close()
  // tests both pointers.
  if (!box->_textBox) return nullptr;
  box->_textBox->input().setSecureTextEntry(password);
  // A single-line field even for a multi-line box, as it only holds the keyboard. It shares the
  // editor's bar, so the same bar stays up when the focus changes hands.
  box->_helperInput = IOSTextField::initWithAccessoryView(box->_keyboardAccessoryView);
  box->_helperInput->setDelegate(box);
  box->_helperInput->setSecureTextEntry(password);
  if (password) {
    box->_textBox->input().setAutocorrectionType(sdk::TextAutocorrectionType::No);
    box->_helperInput->setAutocorrectionType(sdk::TextAutocorrectionType::No);
  }
  return box;
}

IOSNativeTextBox::~IOSNativeTextBox() {
  // A box that goes away tells nobody.
  _delegate.reset();
  close();
}

void IOSNativeTextBox::initKeyboardAccessoryView() {
  auto bar = std::make_shared<sdk::Toolbar>();
  bar->setTranslucent(false);
  bar->setBarTintColor(colorWithRGB(kAccessoryBarTint));
  bar->sizeToFit();
  auto space = std::make_shared<sdk::BarButtonItem>(sdk::BarButtonSystemItem::FlexibleSpace, nullptr);
  // The box owns the bar, and the bar's button owns this handler; a shared pointer here would
  // close the circle and keep the box alive for good.
  std::weak_ptr<VMWrapper> weak = weak_from_this();
  auto done = std::make_shared<sdk::BarButtonItem>(sdk::BarButtonSystemItem::Done, [weak](sdk::BarButtonItem*) {
    if (auto box = std::static_pointer_cast<IOSNativeTextBox>(weak.lock())) box->userFinishedEditing();
  });
  done->setTintColor(sdk::Color::blackColor());
  // The flexible space comes first and takes up the free width, which pushes Done to the far end
  // of the bar.
  bar->setItems({space, done});
  _keyboardAccessoryView = std::move(bar);
}

// ---- The program's natives ----

VMString IOSNativeTextBox::getValue() { return _textBox ? VMString(_textBox->boxText()) : std::nullopt; }

void IOSNativeTextBox::setValue(const VMString& value) {
  if (_textBox) _textBox->setBoxText(value.value_or(""));
}

int32_t IOSNativeTextBox::getCursorPos() {
  if (!_textBox) return -1;
  // A selection at 5 of length 0 gives 5; at 5 of length 3 it gives -1, because a stretch of text
  // has no single caret.
  const sdk::TextRange selection = _textBox->input().selectedTextRange();
  if (selection.location == sdk::TextRange::kNotFound || selection.length != 0) return -1;
  return int32_t(selection.location);
}

void IOSNativeTextBox::close() {
  if (_helperInput) {
    _helperInput->resignFirstResponder();
    _helperInput->removeFromSuperview();
  }
  if (_textBox) {
    _textBox->view().resignFirstResponder();
    _textBox->view().removeFromSuperview();
  }
  if (auto delegate = _delegate.lock()) delegate->nativeTextBoxDidClose(this);
}

// ---- Looks and place ----

void IOSNativeTextBox::setFont(std::shared_ptr<sdk::Font> font) {
  // A null font clears the stored one but leaves the editor's as it is, and setScale then does
  // nothing.
  _font = std::move(font);
  if (_textBox && _font) _textBox->setBoxFont(_font);
}

void IOSNativeTextBox::setScale(float scale) {
  // Starts from the stored font each time, so scales don't pile up: a 16 point font at scale 2
  // shows at 32, and a later scale of 1.5 gives 24, not 48.
  if (_textBox && _font) _textBox->setBoxFont(_font->fontWithSize(_font->pointSize() * scale));
}

void IOSNativeTextBox::setFrame(const sdk::CGRect& frame) {
  if (_textBox) _textBox->view().setFrame(frame);
}

// ---- Editing ----

void IOSNativeTextBox::userFinishedEditing() {
  if (_textBox) _textBox->view().resignFirstResponder();
}

void IOSNativeTextBox::willAnimate() {
  if (!_textBox || !_textBox->view().isFirstResponder()) return;
  // Set before the helper takes the focus: that makes the editor resign, and didEndEditing would
  // otherwise report the end and close the box.
  _animating = true;
  // An input can become first responder only inside a view tree, so the helper joins the editor's
  // parent first.
  if (sdk::View* parent = _textBox->view().superview()) parent->addSubview(_helperInput);
  _helperInput->becomeFirstResponder();
}

void IOSNativeTextBox::didAnimate() {
  // Cleared before the editor takes the focus back, so that didEndEditing now ignores the helper's
  // resignation instead of the editor's.
  _animating = false;
  if (!_textBox) return;
  if (sdk::View* parent = _textBox->view().superview()) parent->bringSubviewToFront(&_textBox->view());
  // Taking the keyboard back begins no new editing: the program hears nothing of it.
  _resuming = true;
  _textBox->view().becomeFirstResponder();
  _resuming = false;
  _helperInput->removeFromSuperview();
}

void IOSNativeTextBox::notifyOnChange(const std::string& text) {
  VMEntry::dovra_widget_textBoxChanged(shared_from_this(), text, true, true);
}

void IOSNativeTextBox::didEndEditing(sdk::View* sender) {
  // The input the keyboard swap takes out of focus ends nothing.
  if (_animating ? isEditor(sender) : sender == static_cast<sdk::View*>(_helperInput.get())) return;
  // Holds the box until close() is done, in case the program or the delegate lets go of the last
  // other reference during the calls.
  std::shared_ptr<VMWrapper> self = shared_from_this();
  VMEntry::dovra_widget_textBoxFinished(self, _pressedReady, false);
  close();
}

void IOSNativeTextBox::textFieldDidBeginEditing(sdk::TextField* field) {
  if (isEditor(field) && !_resuming) notifyOnChange(field->text());
}

void IOSNativeTextBox::textFieldContentChanged(IOSTextField* field) {
  if (isEditor(field)) notifyOnChange(field->text());
}

void IOSNativeTextBox::textViewDidChange(sdk::TextView* view) {
  if (isEditor(view)) notifyOnChange(view->text());
}

bool IOSNativeTextBox::textFieldShouldReturn(sdk::TextField* field) {
  // Resigning calls didEndEditing before it returns, so the flag is up just while the report is
  // made. A text view has no such callback, and its report carries false.
  _pressedReady = true;
  field->resignFirstResponder();
  _pressedReady = false;
  return true;
}

void IOSNativeTextBox::textFieldDidEndEditing(sdk::TextField* field) { didEndEditing(field); }

void IOSNativeTextBox::textViewDidEndEditing(sdk::TextView* view) { didEndEditing(view); }

}  // namespace zarvo
