/*
 * Lays a theme package's parameters over the standard skin. The constructor settles the menu style
 * once, while the optional colours are looked up on each call and fall back to DefaultSkin when
 * the package gives none.
 */
#include "toolkit/themes/custom_skin.h"

#include <utility>

#include "toolkit/themes/main_menu_style.h"

namespace themes {

CustomSkin::CustomSkin(Token token, SkinParams params)
    : DefaultSkin(token),
      params_(std::move(params)),
      mainMenuStyle_(params_.isDarkMenu() ? std::shared_ptr<MainMenuStyle>(std::make_shared<DarkMainMenuStyle>())
                                          : std::make_shared<BrightMainMenuStyle>()) {}

std::shared_ptr<sdk::Color> CustomSkin::startPageHistoryEntryBackgroundColor() const {
  const std::shared_ptr<sdk::Color>& color = params_.historyEntryBackgroundColor();
  // The qualified call runs the base version; an unqualified one would call this override again
  // without end.
  return color ? color : DefaultSkin::startPageHistoryEntryBackgroundColor();
}

std::shared_ptr<sdk::Color> CustomSkin::startPageNuvexEntryTextColor() const {
  const std::shared_ptr<sdk::Color>& color = params_.nuvexEntryTextColor();
  return color ? color : DefaultSkin::startPageNuvexEntryTextColor();
}

std::shared_ptr<sdk::Color> CustomSkin::startPageNuvexEntryBackgroundColor() const {
  const std::shared_ptr<sdk::Color>& color = params_.nuvexEntryBackgroundColor();
  return color ? color : DefaultSkin::startPageNuvexEntryBackgroundColor();
}

}  // namespace themes
