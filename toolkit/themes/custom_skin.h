// The skin of an installed theme package: the standard skin with the package's start-page
// colours, background and menu style, as its parameters read them (SkinParams). Its values
// never change after it is made.
#pragma once

#include <memory>

#include "toolkit/themes/skin.h"
#include "toolkit/themes/theme_params.h"

namespace themes {

class CustomSkin : public DefaultSkin {
 public:
  // Made with DefaultSkin::make<CustomSkin>(params).
  CustomSkin(Token token, SkinParams params);

  std::shared_ptr<sdk::Color> startPagePrimaryTextColor() const override { return params_.primaryColor(); }
  std::shared_ptr<sdk::Color> startPageSecondaryTextColor() const override { return params_.secondaryColor(); }
  std::shared_ptr<sdk::Color> startPageHistoryBubbleTextColor() const override { return params_.bubbleTextColor(); }
  std::shared_ptr<sdk::Color> startPageHistoryBubbleBackgroundColor() const override {
    return params_.bubbleBackgroundColor();
  }
  // The package's optional colours, or the standard skin's where it gives none.
  std::shared_ptr<sdk::Color> startPageHistoryEntryBackgroundColor() const override;
  std::shared_ptr<sdk::Color> startPageNuvexEntryTextColor() const override;
  std::shared_ptr<sdk::Color> startPageNuvexEntryBackgroundColor() const override;
  // Dark unless the package asks for the bright style.
  std::shared_ptr<MainMenuStyle> mainMenuStyle() const override { return mainMenuStyle_; }

 protected:
  // The package's background (the standard pictures are never loaded).
  std::shared_ptr<StartPageBackground> newBackground() const override { return params_.background(); }

 private:
  SkinParams params_;
  std::shared_ptr<MainMenuStyle> mainMenuStyle_;
};

}  // namespace themes
