// ToolbarButton: the image button of the browser's toolbars. Its picture is chosen by a
// base name and two variant flags: "skin/toolbar/" + ("private/" in private mode) + the
// base name + ("-small" in the small, landscape form). Changing a flag or the name reloads
// the picture at once; without a base name the button shows no picture.
//
// Its alpha is the one its owner asks for; what shows is that times the skin's alpha for
// the enabled state (alphaForEnabled), and a change of the enabled state fades to the new
// value over kEnableFadeDuration. Pressed, its picture and title dim to
// kHighlightedContentAlpha at once and come back over kUnhighlightDuration; it glows while
// pressed and its picture is never dimmed for being disabled (the alpha says it).
//
// Main thread only.
#pragma once

#include <memory>
#include <string>

#include "sdk/graphics/geometry.h"
#include "sdk/uikit/button.h"
#include "toolkit/categories/incognito.h"

namespace zarvo {

class ToolbarButton : public sdk::Button, public Incognito {
 public:
  static constexpr double kEnableFadeDuration = 0.2;
  static constexpr double kUnhighlightDuration = 0.4;
  static constexpr sdk::CGFloat kHighlightedContentAlpha = 0.4;

  // A new custom-type button.
  static std::shared_ptr<ToolbarButton> button();
  explicit ToolbarButton(const sdk::CGRect& frame = sdk::CGRectZero);

  const char* className() const override { return "ToolbarButton"; }

  // The picture's name for the base name and flags ("" without a base name).
  static std::string imageNameFor(const std::string& baseName, bool incognito, bool small);

  // The alpha asked for, not the one shown.
  sdk::CGFloat alpha() const override { return alpha_; }
  // Shows the alpha times the skin's alpha for the present enabled state.
  void setAlpha(sdk::CGFloat alpha) override;
  // When it changes: the shown alpha fades to the new state's, from where it is; in no
  // window it takes it at once.
  void setEnabled(bool enabled) override;
  // When it changes: the content dims at once, or comes back over kUnhighlightDuration.
  void setHighlighted(bool highlighted) override;
  // The title's and the picture's alpha: kHighlightedContentAlpha or 1.
  virtual void setContentHighlighted(bool highlighted);

  bool isIncognito() const override { return incognito_; }
  // When it changes: the picture, and a white title in private mode, black otherwise.
  // The enabled state stays as it was.
  void setIncognito(bool incognito) override;
  bool isSmall() const { return small_; }
  void setSmall(bool small);
  const std::string& imageName() const { return imageName_; }
  void setImageName(const std::string& name);
  // The normal state's picture for the present name and flags.
  virtual void updateImage();

 private:
  // The alpha to show for the enabled state.
  sdk::CGFloat shownAlpha(bool enabled) const;

  float alpha_ = 1;
  bool incognito_ = false;
  bool small_ = false;
  std::string imageName_;
};

}  // namespace zarvo
