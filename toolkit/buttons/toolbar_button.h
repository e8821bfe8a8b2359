// ToolbarButton: the image button of the browser's toolbars. Its picture is chosen by a
// base name and two variant flags: "skin/toolbar/" + ("private/" in private mode) + the
// base name + ("-small" in the small, landscape form). Changing a flag or the name reloads
// the picture at once; without a base name the button shows no picture.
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
  // A new custom-type button.
  static std::shared_ptr<ToolbarButton> button();
  explicit ToolbarButton(const sdk::CGRect& frame = sdk::CGRectZero);

  const char* className() const override { return "ToolbarButton"; }

  // The picture's name for the base name and flags ("" without a base name).
  static std::string imageNameFor(const std::string& baseName, bool incognito, bool small);

  bool isIncognito() const override { return incognito_; }
  // When it changes: the picture, and a white title in private mode, black otherwise.
  void setIncognito(bool incognito) override;
  bool isSmall() const { return small_; }
  void setSmall(bool small);
  const std::string& imageName() const { return imageName_; }
  void setImageName(const std::string& name);
  // The normal state's picture for the present name and flags.
  virtual void updateImage();

 private:
  bool incognito_ = false;
  bool small_ = false;
  std::string imageName_;
};

}  // namespace zarvo
