#include "sdk/uikit/key_commands.h"

#include "sdk/uikit/application.h"
#include "sdk/uikit/main_thread.h"
#include "sdk/uikit/window.h"

namespace sdk {

bool HandleKeyCommand(Application* application, const std::string& input) {
  CheckMainThread("HandleKeyCommand");
  if (!application || input != kKeyInputEscape) return false;
  Window* window = application->keyWindow();
  if (!window) return false;
  Responder* start = window->firstResponder() ? window->firstResponder() : window;
  Responder* target = start->targetForAction(kEscapeKeyAction, application);
  return target && target->performAction(kEscapeKeyAction, application);
}

}  // namespace sdk
