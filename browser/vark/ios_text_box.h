// IOSTextField and IOSTextView: the single-line and multi-line platform text boxes that
// the native text box (ios_native_text_box.h) lays over a page's form field while the
// user edits it. Both fix their input settings at creation, take the keyboard accessory
// view their owner gives them, and are reached by the owner through IOSTextBox. The text
// field tells a delegate that wants it (IOSTextFieldContentDelegate) of every change of
// its text; the text view keeps its scrolling still.
//
// Main thread only.
#pragma once

#include <memory>
#include <string>

#include "sdk/text/font.h"
#include "sdk/uikit/text_field.h"
#include "sdk/uikit/text_view.h"

namespace zarvo {

class IOSTextField;

// What the native text box asks of its editor, whichever kind it is.
class IOSTextBox {
 public:
  virtual ~IOSTextBox() = default;
  virtual sdk::View& view() = 0;
  virtual sdk::TextInput& input() = 0;
  virtual std::shared_ptr<sdk::Font> boxFont() const = 0;
  virtual void setBoxFont(std::shared_ptr<sdk::Font> font) = 0;
  virtual std::string boxText() const = 0;
  virtual void setBoxText(const std::string& text) = 0;
};

// A delegate of an IOSTextField that hears every change of the text.
class IOSTextFieldContentDelegate {
 public:
  virtual void textFieldContentChanged(IOSTextField* field) = 0;

 protected:
  ~IOSTextFieldContentDelegate() = default;
};

class IOSTextField : public sdk::TextField, public IOSTextBox {
 public:
  // A zero frame; no capitals, Done as the return key, no clear button, text centred
  // vertically, white, redrawn when resized, the accessory view above the keyboard.
  static std::shared_ptr<IOSTextField> initWithAccessoryView(std::shared_ptr<sdk::View> accessory);

  // The platform's setter; a delegate that is an IOSTextFieldContentDelegate also becomes
  // the target of the editing-changed event (and stays one when another delegate comes).
  void setDelegate(const std::shared_ptr<sdk::TextFieldDelegate>& delegate);
  // The vertical offset that centres one line of the font: at least 0.
  double yOffset() const;

  sdk::View& view() override { return *this; }
  sdk::TextInput& input() override { return *this; }
  std::shared_ptr<sdk::Font> boxFont() const override { return font(); }
  void setBoxFont(std::shared_ptr<sdk::Font> f) override { setFont(std::move(f)); }
  std::string boxText() const override { return text(); }
  void setBoxText(const std::string& t) override { setText(t); }

 private:
  IOSTextField() : sdk::TextField(sdk::CGRectZero) {}
};

class IOSTextView : public sdk::TextView, public IOSTextBox {
 public:
  // A zero frame; sentence capitals, the default return key (a new line) always enabled,
  // bouncing vertically, white, redrawn when resized, the accessory view above the
  // keyboard.
  static std::shared_ptr<IOSTextView> initWithAccessoryView(std::shared_ptr<sdk::View> accessory);

  // The bottom inset is 0 while autocorrection is off.
  void setContentInset(const sdk::EdgeInsets& inset) override;
  void setAutocorrectionType(sdk::TextAutocorrectionType type) override;
  // Always without animation.
  using sdk::TextView::setContentOffset;
  void setContentOffset(sdk::CGPoint offset, bool animated) override;
  // The first real frame (the width was 0) scrolls to the end of the text.
  void setFrame(const sdk::CGRect& frame) override;

  sdk::View& view() override { return *this; }
  sdk::TextInput& input() override { return *this; }
  std::shared_ptr<sdk::Font> boxFont() const override { return font(); }
  void setBoxFont(std::shared_ptr<sdk::Font> f) override { setFont(std::move(f)); }
  std::string boxText() const override { return text(); }
  void setBoxText(const std::string& t) override { setText(t); }

 private:
  IOSTextView() : sdk::TextView(sdk::CGRectZero) {}
};

}  // namespace zarvo
