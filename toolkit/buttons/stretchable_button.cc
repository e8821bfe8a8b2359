#include "toolkit/buttons/stretchable_button.h"

#include "sdk/uikit/image.h"

namespace zarvo {

sdk::EdgeInsets StretchableButton::capInsetsFor(sdk::CGSize size, const sdk::CGRect& stretch) {
  return {stretch.origin.y * size.height, stretch.origin.x * size.width,
          (1 - stretch.origin.y - stretch.size.height) * size.height,
          (1 - stretch.origin.x - stretch.size.width) * size.width};
}

std::shared_ptr<StretchableButton> StretchableButton::buttonWithSkins(const std::string& normalSkin,
                                                                      const std::string& selectedSkin,
                                                                      const std::string& highlightedSkin,
                                                                      const sdk::CGRect& contentStretch) {
  auto button = std::make_shared<StretchableButton>();
  const std::pair<const std::string&, unsigned> skins[] = {{normalSkin, sdk::ControlStateNormal},
                                                           {selectedSkin, sdk::ControlStateSelected},
                                                           {highlightedSkin, sdk::ControlStateHighlighted}};
  for (const auto& [name, state] : skins) {
    if (name.empty()) continue;
    auto image = sdk::Image::imageNamed(name);
    if (!image) continue;
    button->setBackgroundImageForState(image->resizableImageWithCapInsets(capInsetsFor(image->size(), contentStretch)),
                                       state);
  }
  return button;
}

}  // namespace zarvo
