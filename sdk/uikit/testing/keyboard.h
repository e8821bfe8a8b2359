// Test helpers that type: keys go to the responder the keyboard serves
// (sdk/uikit/keyboard.h), as the desktop window's keys would, one key per character, so
// that a text box sees every should-change and change a person's typing gives it.
//
// Each answers false, typing nothing, when the keyboard is down or its responder takes
// no keys. Main thread only.
#pragma once

#include <cstdint>
#include <string>

namespace sdk {
class KeyInput;
class TextInput;
}  // namespace sdk

namespace sdk_test {

// The keyboard's responder as a key input or text input; null when none.
sdk::KeyInput* keyInput();
sdk::TextInput* textInput();

// One insertText per character (code point); "\n" is the Return key.
bool typeText(const std::string& text);
bool pressReturn();
bool deleteBackward();
// An input method's provisional text, the selection `selectedLocation` units into it.
bool setMarkedText(const std::string& text, int64_t selectedLocation);

}  // namespace sdk_test
