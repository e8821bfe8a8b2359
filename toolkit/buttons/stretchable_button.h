// StretchableButton: a button drawn over skin pictures that stretch to its size. The
// stretchable part of each picture is given as a rectangle in unit coordinates (x, y,
// width, height between 0 and 1); what lies outside it keeps its size, as the caps of a
// resizable picture. The background is an image view kept backmost and as large as the
// button: the normal picture, or the selected one while selected (none when none was
// given), and the highlighted one while pressed.
//
// A non-zero emboss offset gives the title's shadow that offset, its height turned over
// while the button is pressed, so that the text looks pushed in.
//
// Main thread only.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "sdk/graphics/geometry.h"
#include "sdk/uikit/button.h"
#include "sdk/uikit/image.h"
#include "sdk/uikit/image_view.h"

namespace zarvo {

class StretchableButton : public sdk::Button {
 public:
  // The named pictures (an empty name, or a missing picture, gives none) made stretchable
  // as below.
  static std::shared_ptr<StretchableButton> buttonWithSkins(const std::string& normalSkin,
                                                            const std::string& selectedSkin,
                                                            const std::string& highlightedSkin,
                                                            const sdk::CGRect& contentStretch);
  // A custom-type button whose background shows the pictures (each may be null), each
  // made resizable with the caps of the stretch rectangle.
  static std::shared_ptr<StretchableButton> buttonWithSkinImages(std::shared_ptr<sdk::Image> normal,
                                                                 std::shared_ptr<sdk::Image> selected,
                                                                 std::shared_ptr<sdk::Image> highlighted,
                                                                 const sdk::CGRect& contentStretch);
  StretchableButton() : sdk::Button(sdk::CGRectZero, sdk::ButtonType::Custom) {}

  const char* className() const override { return "StretchableButton"; }

  // The picture's caps for a stretch rectangle in unit coordinates, each rounded to the
  // nearest whole point (halves away from zero).
  static sdk::EdgeInsets capInsetsFor(sdk::CGSize imageSize, const sdk::CGRect& contentStretch);

  const std::shared_ptr<sdk::ImageView>& customBackgroundView() const { return customBackgroundView_; }
  void setCustomBackgroundView(std::shared_ptr<sdk::ImageView> view) { customBackgroundView_ = std::move(view); }
  const std::shared_ptr<sdk::Image>& normalBackground() const { return normalBackground_; }
  void setNormalBackground(std::shared_ptr<sdk::Image> image) { normalBackground_ = std::move(image); }
  const std::shared_ptr<sdk::Image>& selectedBackground() const { return selectedBackground_; }
  void setSelectedBackground(std::shared_ptr<sdk::Image> image) { selectedBackground_ = std::move(image); }
  // A debugging aid; nothing fills or reads it.
  std::vector<std::shared_ptr<sdk::View>>& debugCorners() { return debugCorners_; }
  sdk::CGSize autoEmbossShadowOffset() const { return autoEmbossShadowOffset_; }
  // Stores the offset and applies it to the title's shadow.
  void setAutoEmbossShadowOffset(sdk::CGSize offset);

  void setSelected(bool selected) override;
  void setHighlighted(bool highlighted) override;
  // The background shows the state's picture; the button is marked for layout.
  void updateCustomBackgroundImage();
  // The title's shadow: the offset, turned over while pressed; a zero offset leaves the
  // shadow alone.
  void updateShadowOffset();
  // The background goes back behind every other subview and fills the bounds.
  void layoutSubviews() override;

 private:
  std::shared_ptr<sdk::ImageView> customBackgroundView_;
  std::shared_ptr<sdk::Image> normalBackground_;
  std::shared_ptr<sdk::Image> selectedBackground_;
  std::vector<std::shared_ptr<sdk::View>> debugCorners_;
  sdk::CGSize autoEmbossShadowOffset_{0, 0};
};

}  // namespace zarvo
