// StackButton: a button a stacked page asks for in the menu overlay's bottom bar. The page
// answers its stackButtons with these descriptions and the overlay shows them in its own
// buttons; a StackButton is a model object, not a view.
//
// A tap runs the tap block when there is one; otherwise the action goes to the target
// when the target still exists and performs the action; otherwise nothing happens.
//
// Main thread only.
#pragma once

#include <functional>
#include <memory>
#include <string>

#include "sdk/text/font.h"
#include "sdk/uikit/responder.h"

namespace zarvo {

class StackButton {
 public:
  // The font serves both orientations.
  StackButton(const std::string& title, std::shared_ptr<sdk::Font> font, bool useStyle = false);

  static std::shared_ptr<StackButton> stackButtonWithTitle(const std::string& title, std::shared_ptr<sdk::Font> font,
                                                           std::function<void()> onTap);
  static std::shared_ptr<StackButton> stackButtonWithTitle(const std::string& title, std::shared_ptr<sdk::Font> font,
                                                           std::weak_ptr<sdk::Responder> target,
                                                           const std::string& action, bool useStyle = false);

  void didTap();

  // Whether the overlay's button takes the styled look.
  bool usesStyle() const { return usesStyle_; }
  const std::string& accessibilityIdentifier() const { return accessibilityIdentifier_; }
  void setAccessibilityIdentifier(std::string identifier) { accessibilityIdentifier_ = std::move(identifier); }
  const std::string& title() const { return title_; }
  void setTitle(std::string title) { title_ = std::move(title); }
  // The title's font in landscape, and otherwise.
  const std::shared_ptr<sdk::Font>& landscapeFont() const { return landscapeFont_; }
  void setLandscapeFont(std::shared_ptr<sdk::Font> font) { landscapeFont_ = std::move(font); }
  const std::shared_ptr<sdk::Font>& portraitFont() const { return portraitFont_; }
  void setPortraitFont(std::shared_ptr<sdk::Font> font) { portraitFont_ = std::move(font); }
  const std::function<void()>& onTapBlock() const { return onTapBlock_; }
  void setOnTapBlock(std::function<void()> block) { onTapBlock_ = std::move(block); }
  std::shared_ptr<sdk::Responder> target() const { return target_.lock(); }
  void setTarget(std::weak_ptr<sdk::Responder> target) { target_ = std::move(target); }
  const std::string& action() const { return action_; }
  void setAction(std::string action) { action_ = std::move(action); }

 private:
  bool usesStyle_ = false;
  std::string accessibilityIdentifier_;
  std::string title_;
  std::shared_ptr<sdk::Font> landscapeFont_;
  std::shared_ptr<sdk::Font> portraitFont_;
  std::function<void()> onTapBlock_;
  std::weak_ptr<sdk::Responder> target_;
  std::string action_;
};

}  // namespace zarvo
