// Key commands: keys of the desktop's keyboard that no text input takes (Escape). A key
// command goes up the responder chain as an action, the way the edit menu's items do
// (sdk/uikit/responder.h): the first responder of the chain from the key window's first
// responder (the key window itself when it has none) that can perform the command's action
// performs it.
//
// Main thread only.
#pragma once

#include <string>

namespace sdk {

class Application;

// The input of the Escape key, and the action it is sent as.
inline constexpr char kKeyInputEscape[] = "\x1b";
inline constexpr char kEscapeKeyAction[] = "escapeKey:";

// Sends the key command of `input` up the application's responder chain; the application
// is the sender. False when the input names no command, there is no key window, or no
// responder performed it.
bool HandleKeyCommand(Application* application, const std::string& input);

}  // namespace sdk
