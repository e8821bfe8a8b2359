/*
 * Builds button descriptions and carries out their taps. The two factories fill in either a block
 * or a target with an action name, and didTap tries them in that order, so a block set later takes
 * over from the target.
 */
#include "toolkit/menus/stack_button.h"

namespace zarvo {

// The font is copied for landscape before it is moved into portrait. Members are initialised in
// the order of their declaration, so declaring portraitFont_ first would leave landscapeFont_
// null.
StackButton::StackButton(const std::string& title, std::shared_ptr<sdk::Font> font, bool useStyle)
    : usesStyle_(useStyle), title_(title), landscapeFont_(font), portraitFont_(std::move(font)) {}

std::shared_ptr<StackButton> StackButton::stackButtonWithTitle(const std::string& title,
                                                               std::shared_ptr<sdk::Font> font,
                                                               std::function<void()> onTap) {
  auto button = std::make_shared<StackButton>(title, std::move(font));
  button->setOnTapBlock(std::move(onTap));
  return button;
}

std::shared_ptr<StackButton> StackButton::stackButtonWithTitle(const std::string& title,
                                                               std::shared_ptr<sdk::Font> font,
                                                               std::weak_ptr<sdk::Responder> target,
                                                               const std::string& action, bool useStyle) {
  auto button = std::make_shared<StackButton>(title, std::move(font), useStyle);
  button->setTarget(std::move(target));
  button->setAction(action);
  return button;
}

void StackButton::didTap() {
  if (onTapBlock_) {
    // A copy: the block may replace itself.
    std::function<void()> block = onTapBlock_;
    block();
    return;
  }
  // The locked pointer keeps the target alive until the action returns.
  std::shared_ptr<sdk::Responder> target = target_.lock();
  if (target && !action_.empty() && target->canPerformAction(action_, nullptr)) target->performAction(action_, nullptr);
}

}  // namespace zarvo
