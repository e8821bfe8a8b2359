#include "sdk/uikit/testing/keyboard.h"

#include "sdk/base/utf_string_conversions.h"
#include "sdk/uikit/keyboard.h"
#include "sdk/uikit/responder.h"
#include "sdk/uikit/text_input.h"

namespace sdk_test {

sdk::KeyInput* keyInput() { return dynamic_cast<sdk::KeyInput*>(sdk::Keyboard::shared().responder()); }

sdk::TextInput* textInput() { return dynamic_cast<sdk::TextInput*>(sdk::Keyboard::shared().responder()); }

bool typeText(const std::string& text) {
  if (!keyInput()) return false;
  size_t at = 0;
  uint32_t c;
  while (at < text.size()) {
    size_t from = at;
    base::ReadUTF8CodePoint(text, &at, &c);
    // A key may take the keyboard down (Return ending the editing): the rest goes nowhere.
    sdk::KeyInput* input = keyInput();
    if (!input) return false;
    input->insertText(text.substr(from, at - from));
  }
  return true;
}

bool pressReturn() { return typeText("\n"); }

bool deleteBackward() {
  sdk::KeyInput* input = keyInput();
  if (!input) return false;
  input->deleteBackward();
  return true;
}

bool setMarkedText(const std::string& text, int64_t selectedLocation) {
  sdk::TextInput* input = textInput();
  if (!input) return false;
  input->setMarkedText(text, {uint64_t(selectedLocation), 0});
  return true;
}

}  // namespace sdk_test
