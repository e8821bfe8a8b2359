/*
 * Keeps one process-wide controller whose stored completion doubles as the open-presentation flag:
 * presenting sets it, and finishing clears it before calling it.
 */
#include "sdk/uikit/print_interaction_controller.h"

namespace sdk {
namespace {

bool available = false;

}  // namespace

std::shared_ptr<PrintInteractionController> PrintInteractionController::sharedPrintController() {
  static std::shared_ptr<PrintInteractionController> shared = std::make_shared<PrintInteractionController>();
  return available ? shared : nullptr;
}

bool PrintInteractionController::isPrintingAvailable() { return available; }

void PrintInteractionController::setPrintingAvailable(bool isAvailable) { available = isAvailable; }

bool PrintInteractionController::presentAnimated(bool animated, Completion completion) {
  if (completion_) return false;
  animated_ = animated;
  // An empty completion becomes a do-nothing one, because isPresented() and the guard above test
  // completion_ itself.
  completion_ =
      completion ? std::move(completion) : [](PrintInteractionController*, bool, const std::optional<Error>&) {};
  return true;
}

void PrintInteractionController::finish(bool completed, const std::optional<Error>& error) {
  Completion completion = std::move(completion_);
  // Cleared explicitly, as a moved-from std::function is unspecified; the completion can then
  // present again.
  completion_ = nullptr;
  if (completion) completion(this, completed, error);
}

}  // namespace sdk
