/*
 * Looks an input up in a fixed table of actions, then asks the responder chain for a target and
 * has it perform the action. Each step that yields nothing ends the command with false.
 */
#include "sdk/uikit/key_commands.h"

#include <utility>

#include "sdk/uikit/application.h"
#include "sdk/uikit/main_thread.h"
#include "sdk/uikit/window.h"

namespace sdk {

std::string KeyCommandAction(const std::string& input) {
  static const std::pair<const char*, const char*> kCommands[] = {{kKeyInputEscape, kEscapeKeyAction},
                                                                  {kKeyInputCut, "cut:"},
                                                                  {kKeyInputCopy, "copy:"},
                                                                  {kKeyInputPaste, "paste:"},
                                                                  {kKeyInputSelectAll, "selectAll:"}};
  // The whole input must match: "\x03" gives "copy:", while "c" or "\x03\x03" gives the empty
  // string, on which HandleKeyCommand stops before it looks for a window.
  for (const auto& [key, action] : kCommands)
    if (input == key) return action;
  return "";
}

bool HandleKeyCommand(Application* application, const std::string& input) {
  CheckMainThread("HandleKeyCommand");
  std::string action = KeyCommandAction(input);
  if (!application || action.empty()) return false;
  Window* window = application->keyWindow();
  if (!window) return false;
  Responder* start = window->firstResponder() ? window->firstResponder() : window;
  Responder* target = start->targetForAction(action, application);
  return target && target->performAction(action, application);
}

}  // namespace sdk
