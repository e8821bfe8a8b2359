/*
 * Builds a skin from two kinds of value. Five are handed to the constructor, and the overrides in
 * the header return them as they stand. Four more stay null until a setter stores something; their
 * getters test the stored pointer on each call and ask DefaultSkin when it is null. A setter
 * therefore takes effect at the next read, and the four values fall back independently of one
 * another.
 */
#include "themes/custom_skin.h"

#include <utility>

namespace themes {

// The four colours share one type, so swapping two of them, such as bubble background and bubble
// text, still compiles.
CustomSkin::CustomSkin(Token token, std::shared_ptr<sdk::Color> primaryColor,
                       std::shared_ptr<sdk::Color> secondaryColor, std::shared_ptr<sdk::Color> bubbleBackgroundColor,
                       std::shared_ptr<sdk::Color> bubbleTextColor,
                       std::shared_ptr<StartPageBackground> backgroundImage)
    : DefaultSkin(token),
      primaryColor_(std::move(primaryColor)),
      secondaryColor_(std::move(secondaryColor)),
      bubbleBackgroundColor_(std::move(bubbleBackgroundColor)),
      bubbleTextColor_(std::move(bubbleTextColor)),
      backgroundImage_(std::move(backgroundImage)) {}

void CustomSkin::setStartPageHistoryEntryBackgroundColor(std::shared_ptr<sdk::Color> color) {
  historyEntryBackgroundColor_ = std::move(color);
}

void CustomSkin::setStartPageNuvexEntryTextColor(std::shared_ptr<sdk::Color> color) {
  nuvexEntryTextColor_ = std::move(color);
}

void CustomSkin::setStartPageNuvexEntryBackgroundColor(std::shared_ptr<sdk::Color> color) {
  nuvexEntryBackgroundColor_ = std::move(color);
}

void CustomSkin::setMainMenuStyle(std::shared_ptr<MainMenuStyle> style) { mainMenuStyle_ = std::move(style); }

std::shared_ptr<sdk::Color> CustomSkin::startPageHistoryEntryBackgroundColor() const {
  // The base call is qualified on purpose: without DefaultSkin:: it would be dispatched back to
  // this override and recurse without end.
  return historyEntryBackgroundColor_ ? historyEntryBackgroundColor_
                                      : DefaultSkin::startPageHistoryEntryBackgroundColor();
}

std::shared_ptr<sdk::Color> CustomSkin::startPageNuvexEntryTextColor() const {
  return nuvexEntryTextColor_ ? nuvexEntryTextColor_ : DefaultSkin::startPageNuvexEntryTextColor();
}

std::shared_ptr<sdk::Color> CustomSkin::startPageNuvexEntryBackgroundColor() const {
  return nuvexEntryBackgroundColor_ ? nuvexEntryBackgroundColor_ : DefaultSkin::startPageNuvexEntryBackgroundColor();
}

std::shared_ptr<MainMenuStyle> CustomSkin::mainMenuStyle() const {
  return mainMenuStyle_ ? mainMenuStyle_ : DefaultSkin::mainMenuStyle();
}

}  // namespace themes
