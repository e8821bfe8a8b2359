// Key commands: keys of the desktop's keyboard that no text input takes (Escape), and the
// desktop's editing keys (Ctrl+X, Ctrl+C, Ctrl+V, Ctrl+A, given as the control characters
// they type). A key command goes up the responder chain as an action, the way the edit
// menu's items do (sdk/uikit/responder.h): the first responder of the chain from the key
// window's first responder (the key window itself when it has none) that can perform the
// command's action performs it, so the editing keys act on the field being edited.
//
// Main thread only.
#pragma once

#include <string>

namespace sdk {

class Application;

// The input of the Escape key, and the action it is sent as.
inline constexpr char kKeyInputEscape[] = "\x1b";
inline constexpr char kEscapeKeyAction[] = "escapeKey:";
// The editing keys' inputs; they are sent as the edit menu's "cut:", "copy:", "paste:" and
// "selectAll:".
inline constexpr char kKeyInputCut[] = "\x18";
inline constexpr char kKeyInputCopy[] = "\x03";
inline constexpr char kKeyInputPaste[] = "\x16";
inline constexpr char kKeyInputSelectAll[] = "\x01";

// The action a key command is sent as; empty when the input names no command.
std::string KeyCommandAction(const std::string& input);

// Sends the key command of `input` up the application's responder chain; the application
// is the sender. False when the input names no command, there is no key window, or no
// responder performed it.
bool HandleKeyCommand(Application* application, const std::string& input);

}  // namespace sdk
