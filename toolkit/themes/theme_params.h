// The parameters of a theme package, read from its theme.json dictionary. Each typed
// look-up clears `valid` when a required value is missing or unusable; all look-ups run
// even after one has failed. Image paths are package content: they are read only when
// relative, without "..", and when the file (links resolved) lies inside the folder that
// holds theme.json.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "sdk/foundation/value.h"
#include "sdk/uikit/color.h"
#include "sdk/uikit/image.h"
#include "toolkit/themes/start_page_background.h"

namespace themes {

// "#RRGGBB" (opaque) or "#AARRGGBB", digits in either case, after white space and line
// breaks around it are removed; null for any other text.
std::shared_ptr<sdk::Color> ThemeColorFromText(std::string_view text);

class ValidatableParams {
 public:
  ValidatableParams(sdk::Value dictionary, std::string currentDirectory);
  virtual ~ValidatableParams() = default;

  bool valid() const { return valid_; }
  const std::string& currentDirectory() const { return currentDirectory_; }
  const sdk::Value& dictionary() const { return dictionary_; }

  // The value when it is a string; a required key with no string or an empty one clears
  // `valid` and gives nothing (an optional key's empty string is given back).
  std::optional<std::string> nonEmptyStringWithKey(std::string_view key, bool required);
  // The picture the text names inside the current folder.
  std::shared_ptr<sdk::Image> imageFromPathWithKey(std::string_view key, bool required);
  std::shared_ptr<sdk::Color> colorWithKey(std::string_view key, bool required);

 private:
  bool valid_ = true;
  sdk::Value dictionary_;
  std::string currentDirectory_;
};

class ThemeParams : public ValidatableParams {
 public:
  ThemeParams(sdk::Value dictionary, std::string currentDirectory);

  const std::string& name() const { return name_; }
  const std::string& author() const { return author_; }
  // The tablet thumbnail on a tablet when the package has one, else the thumbnail.
  std::shared_ptr<sdk::Image> previewImage() const;

 private:
  std::string name_;
  std::string author_;
  std::shared_ptr<sdk::Image> thumbnail_;
  std::shared_ptr<sdk::Image> tabletThumbnail_;
};

class SkinParams : public ValidatableParams {
 public:
  SkinParams(sdk::Value dictionary, std::string currentDirectory);

  const std::shared_ptr<sdk::Color>& primaryColor() const { return primaryColor_; }
  const std::shared_ptr<sdk::Color>& secondaryColor() const { return secondaryColor_; }
  const std::shared_ptr<sdk::Color>& bubbleBackgroundColor() const { return bubbleBackgroundColor_; }
  const std::shared_ptr<sdk::Color>& bubbleTextColor() const { return bubbleTextColor_; }
  // The three optional colours: null when the package gives none.
  const std::shared_ptr<sdk::Color>& historyEntryBackgroundColor() const { return historyEntryBackgroundColor_; }
  const std::shared_ptr<sdk::Color>& nuvexEntryTextColor() const { return nuvexEntryTextColor_; }
  const std::shared_ptr<sdk::Color>& nuvexEntryBackgroundColor() const { return nuvexEntryBackgroundColor_; }
  const std::shared_ptr<StartPageBackground>& background() const { return background_; }
  bool isDarkMenu() const { return darkMenu_; }

 private:
  std::shared_ptr<StartPageBackground> readBackground();

  std::shared_ptr<sdk::Color> primaryColor_;
  std::shared_ptr<sdk::Color> secondaryColor_;
  std::shared_ptr<sdk::Color> bubbleBackgroundColor_;
  std::shared_ptr<sdk::Color> bubbleTextColor_;
  std::shared_ptr<sdk::Color> historyEntryBackgroundColor_;
  std::shared_ptr<sdk::Color> nuvexEntryTextColor_;
  std::shared_ptr<sdk::Color> nuvexEntryBackgroundColor_;
  std::shared_ptr<StartPageBackground> background_;
  bool darkMenu_ = true;
};

}  // namespace themes
