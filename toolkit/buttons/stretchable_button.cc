/*
 * Builds buttons from skins and keeps their look in step with their state. The factories end in
 * one path that turns the unit stretch rectangle into caps, makes each picture resizable with them
 * and puts an image view at the bottom of the button. From then on the state setters drive the
 * drawing: the platform's button takes the new state first, and the update methods read it back to
 * choose the picture and the title's shadow. Layout fits the image view to the button again.
 */
#include "toolkit/buttons/stretchable_button.h"

#include <cmath>

namespace zarvo {
namespace {

std::shared_ptr<sdk::Image> Stretchable(const std::shared_ptr<sdk::Image>& image, const sdk::CGRect& stretch) {
  // A null picture passes through as null; its size could not be asked for the caps below.
  if (!image) return nullptr;
  return image->resizableImageWithCapInsets(StretchableButton::capInsetsFor(image->size(), stretch));
}

std::shared_ptr<sdk::Image> Named(const std::string& name) {
  return name.empty() ? nullptr : sdk::Image::imageNamed(name);
}

}  // namespace

sdk::EdgeInsets StretchableButton::capInsetsFor(sdk::CGSize size, const sdk::CGRect& stretch) {
  return {std::round(stretch.origin.y * size.height), std::round(stretch.origin.x * size.width),
          std::round((1 - stretch.origin.y - stretch.size.height) * size.height),
          std::round((1 - stretch.origin.x - stretch.size.width) * size.width)};
}

std::shared_ptr<StretchableButton> StretchableButton::buttonWithSkins(const std::string& normalSkin,
                                                                      const std::string& selectedSkin,
                                                                      const std::string& highlightedSkin,
                                                                      const sdk::CGRect& contentStretch) {
  return buttonWithSkinImages(Named(normalSkin), Named(selectedSkin), Named(highlightedSkin), contentStretch);
}

std::shared_ptr<StretchableButton> StretchableButton::buttonWithSkinImages(std::shared_ptr<sdk::Image> normal,
                                                                           std::shared_ptr<sdk::Image> selected,
                                                                           std::shared_ptr<sdk::Image> highlighted,
                                                                           const sdk::CGRect& contentStretch) {
  auto button = std::make_shared<StretchableButton>();
  button->normalBackground_ = Stretchable(normal, contentStretch);
  button->selectedBackground_ = Stretchable(selected, contentStretch);
  auto background = std::make_shared<sdk::ImageView>(button->normalBackground_);
  background->setAutoresizingMask(sdk::ViewAutoresizingFlexibleWidth | sdk::ViewAutoresizingFlexibleHeight);
  // The button keeps no member for the highlighted picture: it is handed over here, and later
  // updates only switch the view's highlighted flag.
  background->setHighlightedImage(Stretchable(highlighted, contentStretch));
  background->setContentMode(sdk::ViewContentMode::ScaleToFill);
  button->customBackgroundView_ = background;
  button->insertSubviewAtIndex(background, 0);
  return button;
}

void StretchableButton::setSelected(bool selected) {
  // The base call comes first because the update reads isSelected(); the other way round it would
  // show the picture of the old state.
  sdk::Button::setSelected(selected);
  updateCustomBackgroundImage();
}

void StretchableButton::setHighlighted(bool highlighted) {
  // Both updates below read isHighlighted(), so the state has to be stored before them.
  sdk::Button::setHighlighted(highlighted);
  updateCustomBackgroundImage();
  updateShadowOffset();
}

void StretchableButton::updateCustomBackgroundImage() {
  // The view can be null: a button made by the plain constructor has none until one is set.
  if (customBackgroundView_) {
    customBackgroundView_->setImage(isSelected() ? selectedBackground_ : normalBackground_);
    customBackgroundView_->setHighlighted(isHighlighted());
  }
  setNeedsLayout();
}

void StretchableButton::setAutoEmbossShadowOffset(sdk::CGSize offset) {
  autoEmbossShadowOffset_ = offset;
  updateShadowOffset();
}

void StretchableButton::updateShadowOffset() {
  const sdk::CGSize offset = autoEmbossShadowOffset_;
  if (offset.width == 0 && offset.height == 0) return;
  // Only the height changes sign: an offset of (0, -1) becomes (0, 1) while pressed, and the width
  // stays.
  titleLabel()->setShadowOffset(isHighlighted() ? sdk::CGSizeMake(offset.width, -offset.height) : offset);
}

void StretchableButton::layoutSubviews() {
  sdk::Button::layoutSubviews();
  if (!customBackgroundView_) return;
  sendSubviewToBack(customBackgroundView_.get());
  customBackgroundView_->setFrame(bounds());
}

}  // namespace zarvo
