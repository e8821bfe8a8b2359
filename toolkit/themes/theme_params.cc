/*
 * Turns the dictionary of a theme.json into strings, colours, pictures and a start page
 * background. The colour and picture look-ups both fetch their text through the string look-up and
 * then convert it, and a required value that fails at either stage clears one shared flag, which
 * nothing here sets again. ThemeParams and SkinParams do their reading in their constructors, so
 * valid() has its final answer once the object is built. The skin's background is picked for the
 * device at construction, while the thumbnail is picked at each request.
 */
#include "toolkit/themes/theme_params.h"

#include <array>
#include <optional>
#include <utility>

#include "sdk/base/string_util.h"
#include "sdk/base/utf_string_conversions.h"
#include "sdk/foundation/relative_path.h"
#include "sdk/foundation/url_escape.h"
#include "sdk/uikit/device.h"

namespace themes {
namespace {

// Copies of each parallax layer across one page, the same for every package.
constexpr float kParallaxLayerCount = 10.0f;

// Without the white space and line breaks at either end, Unicode's whole set: a theme.json
// written in any editor may pad a value with no-break or ideographic spaces.
std::string Trimmed(std::string_view text) {
  base::string16 trimmed;
  // Trimming works on UTF-16 because a no-break space is two bytes in UTF-8 but a single unit
  // here.
  base::TrimWhitespace(base::UTF8ToUTF16(text), base::TRIM_ALL, &trimmed);
  return base::UTF16ToUTF8(trimmed);
}

bool IsTablet() { return sdk::Device::current().idiom == sdk::UserInterfaceIdiom::Pad; }

// The real path of `relative` inside `folder`, or empty when it names no file there. A
// package names its files below its folder: an absolute path or a ".." part is refused
// even where it would resolve to a file inside.
std::string PathInside(const std::string& folder, const std::string& relative) {
  // An empty name must stop here, since joining it would name the folder itself.
  if (relative.empty() || !sdk::RelativePathStaysInside(relative)) return std::string();
  std::optional<sdk::PathInside> inside =
      sdk::ResolvePathInside(folder, folder + "/" + relative, sdk::PathExistence::kMustExist);
  // The resolved path is returned, not the joined one, so the picture is opened by the path that
  // was checked.
  return inside ? inside->real : std::string();
}

}  // namespace

std::shared_ptr<sdk::Color> ThemeColorFromText(std::string_view padded) {
  const std::string text = Trimmed(padded);
  // The length test comes first, so front() has a character to read. Lengths 7 and 9 also leave an
  // even number of digits, which keeps the pairs below in range.
  if ((text.size() != 7 && text.size() != 9) || text.front() != '#') return nullptr;
  std::array<int, 4> bytes{255, 0, 0, 0};  // alpha, red, green, blue
  const size_t count = (text.size() - 1) / 2;
  for (size_t i = 0; i < count; ++i) {
    int high = sdk::HexDigitValue(text[1 + 2 * i]);
    int low = sdk::HexDigitValue(text[2 + 2 * i]);
    if (high < 0 || low < 0) return nullptr;
    // Pairs fill the array from its end: "#80FF0000" has four and starts at index 0 with alpha
    // 128, while "#00ff7F" has three and starts at index 1, leaving alpha at 255.
    bytes[4 - count + i] = high * 16 + low;
  }
  return sdk::Color::colorWithRedGreenBlueAlpha(bytes[1] / 255.0, bytes[2] / 255.0, bytes[3] / 255.0, bytes[0] / 255.0);
}

ValidatableParams::ValidatableParams(sdk::Value dictionary, std::string currentDirectory)
    : dictionary_(std::move(dictionary)), currentDirectory_(std::move(currentDirectory)) {}

std::optional<std::string> ValidatableParams::nonEmptyStringWithKey(std::string_view key, bool required) {
  // Anything but a dictionary acts as if it had no keys, so required look-ups fail and optional
  // ones give nothing.
  const sdk::Value* value = dictionary_.isDictionary() ? &dictionary_[key] : nullptr;
  if (!value || !value->isString() || (required && value->string().empty())) {
    if (required) valid_ = false;
    return std::nullopt;
  }
  // The text is returned untrimmed, so a required value of blanks alone passes. Callers that want
  // it trimmed do so themselves.
  return value->string();
}

std::shared_ptr<sdk::Image> ValidatableParams::imageFromPathWithKey(std::string_view key, bool required) {
  std::optional<std::string> text = nonEmptyStringWithKey(key, required);
  std::shared_ptr<sdk::Image> image;
  // With no folder the joined path would begin at the file system's root, so no picture is looked
  // for.
  if (text && !currentDirectory_.empty()) {
    std::string path = PathInside(currentDirectory_, *text);
    if (!path.empty()) image = sdk::Image::imageWithContentsOfFile(path);
  }
  // This also covers text that was present but was refused as a path or gave no picture.
  if (!image && required) valid_ = false;
  return image;
}

std::shared_ptr<sdk::Color> ValidatableParams::colorWithKey(std::string_view key, bool required) {
  std::optional<std::string> text = nonEmptyStringWithKey(key, required);
  std::shared_ptr<sdk::Color> color = text ? ThemeColorFromText(*text) : nullptr;
  if (!color && required) valid_ = false;
  return color;
}

ThemeParams::ThemeParams(sdk::Value dictionary, std::string currentDirectory)
    : ValidatableParams(std::move(dictionary), std::move(currentDirectory)) {
  name_ = nonEmptyStringWithKey("Theme.Name", true).value_or("");
  author_ = nonEmptyStringWithKey("Theme.Author", true).value_or("");
  thumbnail_ = imageFromPathWithKey("Theme.Thumbnail", true);
  tabletThumbnail_ = imageFromPathWithKey("Theme.Thumbnail.Tablet", false);
}

std::shared_ptr<sdk::Image> ThemeParams::previewImage() const {
  // Both thumbnails are kept and the device is asked on each call, so the answer follows a change
  // of device.
  return tabletThumbnail_ && IsTablet() ? tabletThumbnail_ : thumbnail_;
}

SkinParams::SkinParams(sdk::Value dictionary, std::string currentDirectory)
    : ValidatableParams(std::move(dictionary), std::move(currentDirectory)) {
  primaryColor_ = colorWithKey("StartPage.PrimaryColor", true);
  secondaryColor_ = colorWithKey("StartPage.SecondaryColor", true);
  bubbleBackgroundColor_ = colorWithKey("History.BubbleColor", true);
  bubbleTextColor_ = colorWithKey("History.BubbleTextColor", true);
  historyEntryBackgroundColor_ = colorWithKey("History.EntryBackgroundColor", false);
  nuvexEntryTextColor_ = colorWithKey("Nuvex.EntryTextColor", false);
  nuvexEntryBackgroundColor_ = colorWithKey("Nuvex.EntryBackgroundColor", false);
  background_ = readBackground();
  std::optional<std::string> style = nonEmptyStringWithKey("MainMenu.Style", false);
  // Dark is the default: " bright " gives the bright menu, while "Bright", other words or a
  // missing key stay dark.
  darkMenu_ = !(style && Trimmed(*style) == "bright");
}

std::shared_ptr<StartPageBackground> SkinParams::readBackground() {
  // The general picture is required even on a tablet whose own picture loads. When it fails, a
  // background is still built, possibly around a null picture, and valid() tells the caller.
  std::shared_ptr<sdk::Image> image = imageFromPathWithKey("StartPage.BackgroundImage", true);
  std::shared_ptr<sdk::Image> tabletImage = imageFromPathWithKey("StartPage.BackgroundImage.Tablet", false);
  if (tabletImage && IsTablet()) image = tabletImage;
  std::shared_ptr<sdk::Image> layer1 = imageFromPathWithKey("StartPage.Parallax.Layer1", false);
  std::shared_ptr<sdk::Image> layer2 = imageFromPathWithKey("StartPage.Parallax.Layer2", false);
  std::shared_ptr<sdk::Image> layer3 = imageFromPathWithKey("StartPage.Parallax.Layer3", false);
  std::shared_ptr<StartPageBackground> background;
  // One or two usable layers count as none, and the package stays valid with a plain background.
  if (layer1 && layer2 && layer3)
    background = std::make_shared<ParallaxStartPageBackground>(image, layer1, layer2, layer3, kParallaxLayerCount,
                                                               kParallaxLayerCount, kParallaxLayerCount);
  else
    background = std::make_shared<StartPageBackground>(image);

  // The alignment is matched exactly as written: "Centered" is no alignment.
  static const std::pair<std::string_view, StartPageBackgroundType> kAlignments[] = {
      {"tiled", StartPageBackgroundType::Tiled},
      {"centered", StartPageBackgroundType::Centered},
      {"stretched", StartPageBackgroundType::Stretched},
  };
  StartPageBackgroundType type = StartPageBackgroundType::Stretched;
  std::optional<std::string> alignment = nonEmptyStringWithKey("StartPage.BackgroundImage.Alignment", false);
  for (const auto& [text, value] : kAlignments)
    if (alignment && *alignment == text) type = value;
  // Set after the choice above, so the alignment applies to plain and parallax backgrounds alike.
  background->setType(type);
  return background;
}

}  // namespace themes
