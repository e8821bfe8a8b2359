/*
 * Passes typing on to the shared keyboard and hands out its current responder. No state is kept
 * here, so each call acts on whatever responder the keyboard serves at that moment.
 */
#include "sdk/uikit/testing/keyboard.h"

#include "sdk/uikit/keyboard.h"
#include "sdk/uikit/responder.h"
#include "sdk/uikit/text_input.h"

namespace sdk_test {

// The cast also gives null when there is a responder but it takes no keys.
sdk::KeyInput* keyInput() { return dynamic_cast<sdk::KeyInput*>(sdk::Keyboard::shared().responder()); }

sdk::TextInput* textInput() { return dynamic_cast<sdk::TextInput*>(sdk::Keyboard::shared().responder()); }

bool typeText(const std::string& text) { return sdk::Keyboard::shared().typeText(text); }

bool pressReturn() { return typeText("\n"); }

bool deleteBackward() { return sdk::Keyboard::shared().deleteBackward(); }

bool setMarkedText(const std::string& text, int64_t selectedLocation) {
  return sdk::Keyboard::shared().setMarkedText(text, selectedLocation);
}

}  // namespace sdk_test
