// IOSNativeTextBox: the native text box the program opens over a form field of a Vark page,
// whose painted field cannot take typing. Its editor, a single-line IOSTextField or (for
// a text area) a multi-line IOSTextView, lies over the field with a Done bar above the
// keyboard. The box tells the program of every change of the text (export 41: a
// single-line box also when editing begins) and of the end of editing (export 39, with
// whether Return ended it), then closes. The program reads and writes the text, asks for
// the caret and closes the box through the natives of VMNativeTextBox.
//
// While the page zooms or scrolls the editor gives the keyboard to a helper field kept
// off screen and takes it back afterwards, so the keyboard stays up and nothing is
// reported.
//
// Made and owned by the Vark browser view (its delegate). Main thread only.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "bindings/vm_native_text_box.h"
#include "browser/vark/ios_text_box.h"

namespace sdk {
class Toolbar;
}

namespace zarvo {

class IOSNativeTextBox;

class IOSNativeTextBoxDelegate {
 public:
  virtual void nativeTextBoxDidClose(IOSNativeTextBox* box) = 0;

 protected:
  ~IOSNativeTextBoxDelegate() = default;
};

// The options byte: one bit each, from bit 0.
inline constexpr uint8_t kTextBoxMultiline = 1 << 0;
inline constexpr uint8_t kTextBoxReadonly = 1 << 1;
inline constexpr uint8_t kTextBoxPassword = 1 << 2;
inline constexpr uint8_t kTextBoxAutosubmit = 1 << 3;

class IOSNativeTextBox : public VMNativeTextBox,
                         public sdk::TextFieldDelegate,
                         public sdk::TextViewDelegate,
                         public IOSTextFieldContentDelegate {
 public:
  // The program's mask character for a password box: "*".
  static constexpr int32_t kPasswordMaskCharacter = 42;

  // Puts the class methods below in place of VMNativeTextBox's, once at start-up.
  static void load();

  // A text view for a multi-line box, else a text field; a password box's editor and
  // helper are secure entries without autocorrection. Null when the editor cannot be made.
  static std::shared_ptr<IOSNativeTextBox> initWithOptions(uint8_t options);
  ~IOSNativeTextBox() override;

  IOSTextBox* textBox() const { return _textBox.get(); }
  sdk::View* view() const { return _textBox ? &_textBox->view() : nullptr; }
  const std::shared_ptr<IOSTextField>& helperInput() const { return _helperInput; }
  const std::shared_ptr<sdk::Toolbar>& keyboardAccessoryView() const { return _keyboardAccessoryView; }
  uint8_t options() const { return _options; }
  bool animating() const { return _animating; }

  std::shared_ptr<IOSNativeTextBoxDelegate> delegate() const { return _delegate.lock(); }
  void setDelegate(std::weak_ptr<IOSNativeTextBoxDelegate> delegate) { _delegate = std::move(delegate); }
  // The field's rectangle in document units, by which the browser view places the box.
  sdk::CGRect documentRect() const { return _documentRect; }
  void setDocumentRect(const sdk::CGRect& rect) { _documentRect = rect; }
  // The font at zoom 1.
  const std::shared_ptr<sdk::Font>& font() const { return _font; }
  void setFont(std::shared_ptr<sdk::Font> font);
  // The editor shows the font at its size times the scale; the stored font stays.
  void setScale(float scale);
  void setFrame(const sdk::CGRect& frame);

  // The natives of the program's text box.
  VMString getValue() override;
  void setValue(const VMString& value) override;
  // Ends editing (reported as not by Return), takes both inputs off the screen and tells
  // the delegate.
  void close() override;
  // The caret's offset (UTF-16 units from the start); -1 for a selection or no caret.
  int32_t getCursorPos() override;
  static bool supportsNotifyOnChange(int32_t) { return true; }
  static int32_t supportsFullscreenOnly() { return 0; }
  static int32_t passwordMaskCharacter() { return kPasswordMaskCharacter; }

  // The Done button: the editor resigns (the report says not by Return).
  void userFinishedEditing();
  // The page starts or stops moving.
  void willAnimate();
  void didAnimate();
  void notifyOnChange(const std::string& text);
  void didEndEditing(sdk::View* sender);

  // Editor callbacks.
  void textFieldDidBeginEditing(sdk::TextField* field) override;
  void textFieldContentChanged(IOSTextField* field) override;
  bool textFieldShouldReturn(sdk::TextField* field) override;
  void textFieldDidEndEditing(sdk::TextField* field) override;
  void textViewDidChange(sdk::TextView* view) override;
  void textViewDidEndEditing(sdk::TextView* view) override;

 private:
  IOSNativeTextBox() = default;
  void initKeyboardAccessoryView();
  bool isEditor(const sdk::View* sender) const { return _textBox && sender == &_textBox->view(); }

  std::shared_ptr<IOSTextBox> _textBox;
  std::shared_ptr<IOSTextField> _helperInput;
  std::shared_ptr<sdk::Toolbar> _keyboardAccessoryView;
  uint8_t _options = 0;
  bool _animating = false;
  bool _pressedReady = false;
  bool _resuming = false;  // the editor takes the keyboard back from the helper
  std::shared_ptr<sdk::Font> _font;
  std::weak_ptr<IOSNativeTextBoxDelegate> _delegate;
  sdk::CGRect _documentRect = sdk::CGRectZero;
};

}  // namespace zarvo
