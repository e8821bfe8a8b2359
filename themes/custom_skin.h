// The skin of an installed theme package: the standard skin with the package's start-page
// colours, background and menu style. Its values are set once by the package loader and
// never change after.
#pragma once

#include <memory>

#include "themes/skin.h"

namespace themes {

class CustomSkin : public DefaultSkin {
 public:
  // Made with DefaultSkin::make<CustomSkin>(primary, secondary, bubbleBackground,
  // bubbleText, background).
  CustomSkin(Token token, std::shared_ptr<sdk::Color> primaryColor, std::shared_ptr<sdk::Color> secondaryColor,
             std::shared_ptr<sdk::Color> bubbleBackgroundColor, std::shared_ptr<sdk::Color> bubbleTextColor,
             std::shared_ptr<StartPageBackground> backgroundImage);

  // The optional values; null clears them, and the standard skin's value shows again.
  void setStartPageHistoryEntryBackgroundColor(std::shared_ptr<sdk::Color> color);
  void setStartPageNuvexEntryTextColor(std::shared_ptr<sdk::Color> color);
  void setStartPageNuvexEntryBackgroundColor(std::shared_ptr<sdk::Color> color);
  void setMainMenuStyle(std::shared_ptr<MainMenuStyle> style);

  std::shared_ptr<sdk::Color> startPagePrimaryTextColor() const override { return primaryColor_; }
  std::shared_ptr<sdk::Color> startPageSecondaryTextColor() const override { return secondaryColor_; }
  std::shared_ptr<sdk::Color> startPageHistoryBubbleTextColor() const override { return bubbleTextColor_; }
  std::shared_ptr<sdk::Color> startPageHistoryBubbleBackgroundColor() const override { return bubbleBackgroundColor_; }
  std::shared_ptr<sdk::Color> startPageHistoryEntryBackgroundColor() const override;
  std::shared_ptr<sdk::Color> startPageNuvexEntryTextColor() const override;
  std::shared_ptr<sdk::Color> startPageNuvexEntryBackgroundColor() const override;
  std::shared_ptr<MainMenuStyle> mainMenuStyle() const override;

 protected:
  // The package's background, given at creation (the standard pictures are never loaded).
  std::shared_ptr<StartPageBackground> newBackground() const override { return backgroundImage_; }

 private:
  std::shared_ptr<sdk::Color> primaryColor_;
  std::shared_ptr<sdk::Color> secondaryColor_;
  std::shared_ptr<sdk::Color> bubbleBackgroundColor_;
  std::shared_ptr<sdk::Color> bubbleTextColor_;
  std::shared_ptr<sdk::Color> historyEntryBackgroundColor_;
  std::shared_ptr<sdk::Color> nuvexEntryTextColor_;
  std::shared_ptr<sdk::Color> nuvexEntryBackgroundColor_;
  std::shared_ptr<MainMenuStyle> mainMenuStyle_;
  std::shared_ptr<StartPageBackground> backgroundImage_;
};

}  // namespace themes
