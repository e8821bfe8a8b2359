/*
 * Turns one constant table into the colours, menu styles, pictures and start-page backgrounds of
 * the built-in skins. A colour getter looks at its skin's row: an open cell sends it to
 * DefaultSkin, a filled one is made into a colour, and an Own cell goes back through the getters
 * to another slot. The numeric value of a skin id indexes the rows, the makers and the menu styles
 * alike, so the table's order is part of its meaning and is checked while compiling. Menu styles
 * are made once for each id and shared, while every request for a background makes a new one.
 */
#include "toolkit/themes/built_in_skins.h"

#include <array>
#include <mutex>
#include <utility>

#include "sdk/uikit/device.h"
#include "toolkit/themes/skin_colors.h"

namespace {

using Slot = BuiltInSkin::ColorSlot;
// Relies on SelectorBubbleTextSelected being the last slot. One added after it would not be
// counted, and its lookup would run past the end of the row.
constexpr size_t kSlotCount = size_t(Slot::SelectorBubbleTextSelected) + 1;

// One cell of a row: open (the standard value), a colour in one of the skin notations, or
// the same skin's value of another slot.
struct ColorCell {
  // Open is the default, so a row written with too few cells still compiles and leaves its last
  // slots at the standard values.
  enum Kind { Open, Rgb, Argb, White, Black, WhiteColor, BlackColor, Own } kind = Open;
  // Read for Rgb and Argb cells only, just as alpha counts only for White and Black, and own only
  // for Own.
  uint32_t packed = 0;
  double alpha = 0;
  Slot own = Slot::PrimaryText;
};

constexpr ColorCell _{};
constexpr ColorCell kWhite{ColorCell::WhiteColor};
constexpr ColorCell kBlack{ColorCell::BlackColor};
constexpr ColorCell Hex(uint32_t rgb) { return {ColorCell::Rgb, rgb}; }
// The opacity travels inside the packed value, so the cell's separate alpha stays 0 and is not
// read for this kind.
constexpr ColorCell AHex(uint32_t argb) { return {ColorCell::Argb, argb}; }
constexpr ColorCell W(double alpha) { return {ColorCell::White, 0, alpha}; }
constexpr ColorCell B(double alpha) { return {ColorCell::Black, 0, alpha}; }
// The target is looked up when the colour is asked for. Own cells must not point at each other in
// a circle, since the lookup would then recurse without end.
constexpr ColorCell Own(Slot slot) { return {ColorCell::Own, 0, 0, slot}; }

enum class Style { Dark, Bright };

struct SkinRow {
  // Lookups go by position and do not read this; it is here so that RowsInIdOrder can prove the
  // position right.
  BuiltInSkinId id;
  const char* picture;  // Greeny: the picture under its layers
  Style style;
  // In the order of ColorSlot: primary, secondary, favourites, history bubble text,
  // expanded bubble text, bubble background, entry background, separator, history header,
  // selector bubble background, selector text, selected selector text.
  std::array<ColorCell, kSlotCount> colors;
};

// clang-format off
constexpr SkinRow kSkins[] = {
  {BuiltInSkinId::SpaceGrey, "skin/themes/spacegrey", Style::Dark,
   {_, _, _, _, _, _, W(0.3), _, _, _, _, _}},
  {BuiltInSkinId::White, "skin/themes/white", Style::Bright,
   {B(0.7), B(0.45), _, kWhite, W(0.9), B(0.5), W(0.4), B(0.3), B(0.5), _, _, _}},
  {BuiltInSkinId::Gold, "skin/themes/gold", Style::Bright,
   {B(0.8), B(0.65), _, kWhite, W(0.9), Hex(0xBFA056), W(0.4), B(0.3), B(0.5), _, _, _}},
  {BuiltInSkinId::Yellow, "skin/themes/yellow", Style::Bright,
   {B(0.85), B(0.65), _, Hex(0xFFB65E), _, kWhite, W(0.4), B(0.3), B(0.5), _, _, _}},
  {BuiltInSkinId::Green, "skin/themes/green", Style::Bright,
   {B(0.8), B(0.65), _, kWhite, W(0.9), Hex(0x95C364), W(0.4), B(0.3), kWhite, _, _, _}},
  {BuiltInSkinId::Blue, "skin/themes/blue", Style::Bright,
   {B(0.8), B(0.65), _, kWhite, W(0.9), Hex(0x46ABE0), W(0.4), B(0.3), kWhite, _, _, _}},
  {BuiltInSkinId::Pink, "skin/themes/pink", Style::Bright,
   {kWhite, B(0.8), _, kWhite, W(0.9), Hex(0xFE767A), W(0.35), B(0.3), kWhite, _, _, _}},
  {BuiltInSkinId::Greeny, "skin/themes/greeny.jpg", Style::Bright,
   {kWhite, B(0.7), _, Hex(0x8BBECC), AHex(0xC02B3331), _, B(0.08), B(0.2), _, _, kWhite, _}},
  {BuiltInSkinId::Vivid, "skin/themes/vivid.jpg", Style::Bright,
   {kBlack, _, _, Hex(0x8BBECC), B(0.8), _, B(0.1), B(0.2), _, B(0.2), _, W(0.9)}},
  {BuiltInSkinId::Fluffy, "skin/themes/fluffy.jpg", Style::Dark,
   {B(0.9), B(0.75), _, kWhite, W(0.9), Hex(0x555555), W(0.5), B(0.5), B(0.6),
    Own(Slot::HistoryBubbleBackground), _, Own(Slot::HistoryBubbleText)}},
  {BuiltInSkinId::Geometric, "skin/themes/geometric.jpg", Style::Dark,
   {B(0.8), B(0.65), _, kWhite, W(0.9), AHex(0xC0202020), W(0.5), B(0.4), Hex(0x707070), B(0.65), _, W(0.9)}},
  {BuiltInSkinId::Brisa1, "skin/themes/brisa1.jpg", Style::Bright,
   {kWhite, Hex(0xD6B4CC), _, kWhite, W(0.9), Hex(0x2D1929), AHex(0x7028191F), AHex(0xA02D1C23), kWhite,
    AHex(0xC02D1929), _, _}},
  {BuiltInSkinId::Brisa2, "skin/themes/brisa2.jpg", Style::Dark,
   {kWhite, Hex(0xCCA8A6), kBlack, kWhite, W(0.9), B(0.8), B(0.6), B(0.6), Hex(0x2D1C1B), B(0.6), _, kWhite}},
  {BuiltInSkinId::Brisa3, "skin/themes/brisa3.jpg", Style::Dark,
   {Hex(0x7C434F), Hex(0x9E5852), _, Hex(0x75555D), AHex(0xE075555D), AHex(0x557C434F), W(0.4), AHex(0x7F724747),
    Hex(0x603A42), AHex(0x407C434F), _, _}},
  {BuiltInSkinId::Brisa4, "skin/themes/brisa4.jpg", Style::Dark,
   {Hex(0x775267), Hex(0x9E7A90), _, Hex(0x775267), AHex(0xE0775267), AHex(0x5592647C), W(0.4), AHex(0x7F9B6D8B),
    Hex(0x59364C), AHex(0x4092647C), B(0.8), B(0.9)}},
  {BuiltInSkinId::Brisa5, "skin/themes/brisa5.jpg", Style::Bright,
   {Hex(0x634B4B), Hex(0xA07A75), _, Hex(0x634B4B), AHex(0xE0634B4B), AHex(0x55A07A75), W(0.4), AHex(0x7F9B6D8B),
    Hex(0x5B3836), AHex(0x40A07A75), _, _}},
  {BuiltInSkinId::Calyx1, "skin/themes/calyx01.jpg", Style::Bright,
   {Hex(0x2D2511), Hex(0x65583F), _, Hex(0x111A2C), AHex(0xE0111A2C), W(0.8), W(0.25), Hex(0x908878),
    Hex(0x2D2511), _, _, _}},
  {BuiltInSkinId::Calyx2, "skin/themes/calyx02", Style::Bright,
   {kBlack, Hex(0x687E98), _, Hex(0x688299), B(0.8), W(0.8), W(0.25), Hex(0x8D887C), Hex(0x363636), W(0.5), _, _}},
  {BuiltInSkinId::Calyx3, "skin/themes/calyx03", Style::Bright,
   {Hex(0xF6EDE3), Hex(0xE4D1BC), _, Hex(0x4E556E), AHex(0xE04E556E), W(0.8), B(0.15), Hex(0xADA29B),
    Hex(0xF9F1E8), _, _, _}},
  {BuiltInSkinId::Calyx4, "skin/themes/calyx04.jpg", Style::Dark,
   {Hex(0x372111), Hex(0x6B4F44), _, Hex(0xD8A57D), AHex(0xE0372111), W(0.8), AHex(0x46F7F8E7), Hex(0x7D7058),
    Hex(0x664534), _, _, _}},
  {BuiltInSkinId::Calyx5, "skin/themes/calyx05.jpg", Style::Bright,
   {Hex(0x2D2511), Hex(0x65583F), _, Hex(0x111A2C), AHex(0xE0111A2C), W(0.8), W(0.2), Hex(0x7D786D),
    Hex(0x867B68), W(0.5), _, _}},
};
// clang-format on
static_assert(std::size(kSkins) == kBuiltInSkinCount);

// Runs at compile time. White's row is at index 1, so BuiltInSkinId::White has to be 1; swapping
// that row with Gold's stops the build instead of giving each skin the other's colours.
constexpr bool RowsInIdOrder() {
  for (size_t i = 0; i < kBuiltInSkinCount; i++)
    if (kSkins[i].id != BuiltInSkinId(i)) return false;
  return true;
}
static_assert(RowsInIdOrder(), "kSkins is indexed by BuiltInSkinId");

// Greeny's layers over its picture, and how many copies of each span a page.
constexpr const char* kGreenyLayers[] = {"skin/themes/blur-bubble", "skin/themes/big-bubble",
                                         "skin/themes/outline-bubble"};
// Matched to kGreenyLayers by position, as are the tablet counts: the first layer gets 1.5 on a
// phone and 2.5 on a tablet. Reordering one of the three arrays means reordering the others.
constexpr float kGreenyPhoneCounts[] = {1.5f, 1, 1};
constexpr float kGreenyTabletCounts[] = {2.5f, 1.75f, 1.5f};

const SkinRow& Row(BuiltInSkinId id) { return kSkins[size_t(id)]; }

// The menu-style object of each class, made on the class's first request.
struct MenuStyles {
  // One flag for each skin, so making one style does not use up another's first request. A
  // once_flag cannot be reset, which is why forgetting the styles replaces the whole struct.
  std::array<std::once_flag, kBuiltInSkinCount> once;
  std::array<std::shared_ptr<MainMenuStyle>, kBuiltInSkinCount> style;
};

// Hands out the pointer by reference, not the struct, so that forgetMenuStylesForTesting can put a
// fresh struct in its place.
std::unique_ptr<MenuStyles>& Styles() {
  static std::unique_ptr<MenuStyles> styles = std::make_unique<MenuStyles>();
  return styles;
}

template <size_t... I>
constexpr auto Makers(std::index_sequence<I...>) {
  using Maker = std::shared_ptr<BuiltInSkin> (*)();
  // Each skin is a class of its own, and a template argument must be known while compiling, but
  // make gets its id at run time. The pack therefore expands to one captureless lambda per id, and
  // the unary plus turns each into a plain function pointer so that all fit one array. Entry 1,
  // for example, makes BuiltInSkinOf<BuiltInSkinId::White>.
  return std::array<Maker, sizeof...(I)>{
      +[]() -> std::shared_ptr<BuiltInSkin> { return DefaultSkin::make<BuiltInSkinOf<BuiltInSkinId(I)>>(); }...};
}
constexpr auto kMakers = Makers(std::make_index_sequence<kBuiltInSkinCount>());

}  // namespace

// The span points at a static array, so it stays valid for the whole run.
std::span<const char* const> GreenyLayerNames() { return kGreenyLayers; }

// The id must be one of the table's; nothing here checks the range before indexing.
std::shared_ptr<BuiltInSkin> BuiltInSkin::make(BuiltInSkinId id) { return kMakers[size_t(id)](); }

// For Greeny this is only the bottom picture; the layers above it come from GreenyLayerNames.
const char* BuiltInSkin::pictureName(BuiltInSkinId id) { return Row(id).picture; }

// Goes through the getters and not straight to rowColor, so a target slot that is itself open
// still yields the standard colour instead of null.
std::shared_ptr<sdk::Color> BuiltInSkin::colorOfSlot(Slot slot) const {
  switch (slot) {
    case Slot::PrimaryText: return startPagePrimaryTextColor();
    case Slot::SecondaryText: return startPageSecondaryTextColor();
    case Slot::FavoritesText: return startPageFavoritesTextColor();
    case Slot::HistoryBubbleText: return startPageHistoryBubbleTextColor();
    case Slot::HistoryBubbleExpandedText: return startPageHistoryBubbleExpandedTextColor();
    case Slot::HistoryBubbleBackground: return startPageHistoryBubbleBackgroundColor();
    case Slot::HistoryEntryBackground: return startPageHistoryEntryBackgroundColor();
    case Slot::HistorySeparator: return startPageHistorySeparatorColor();
    case Slot::HistoryHeader: return historyHeaderColor();
    case Slot::SelectorBubbleBackground: return startPageSelectorBubbleBackgroundColor();
    case Slot::SelectorBubbleText: return startPageSelectorBubbleTextColor();
    case Slot::SelectorBubbleTextSelected: return startPageSelectorBubbleTextSelectedColor();
  }
  // Reached only with a value that is no enumerator. The switch has no default label, which lets
  // compilers warn when a new slot is not handled.
  return nullptr;
}

bool BuiltInSkin::isOpen(Slot slot) const { return Row(id_).colors[size_t(slot)].kind == ColorCell::Open; }

std::shared_ptr<sdk::Color> BuiltInSkin::rowColor(Slot slot) const {
  const ColorCell& cell = Row(id_).colors[size_t(slot)];
  switch (cell.kind) {
    // Null means that the row has no colour of its own. The getters below ask isOpen first and so
    // do not get here.
    case ColorCell::Open: return nullptr;
    case ColorCell::Rgb: return skin_colors::rgb(cell.packed);
    case ColorCell::Argb: return skin_colors::argb(cell.packed);
    case ColorCell::White: return skin_colors::white(cell.alpha);
    case ColorCell::Black: return skin_colors::black(cell.alpha);
    case ColorCell::WhiteColor: return sdk::Color::whiteColor();
    case ColorCell::BlackColor: return sdk::Color::blackColor();
    // Fluffy's selector bubble background takes this path: its cell names HistoryBubbleBackground,
    // whose getter finds Hex(0x555555) in the same row.
    case ColorCell::Own: return colorOfSlot(cell.own);
  }
  return nullptr;
}

// The pattern of all the getters below. The DefaultSkin:: qualifier is essential, as the bare name
// would call this same method again without end. SpaceGrey's header cell is open and takes the
// standard colour; White's is B(0.5), black at half opacity.
std::shared_ptr<sdk::Color> BuiltInSkin::historyHeaderColor() const {
  return isOpen(Slot::HistoryHeader) ? DefaultSkin::historyHeaderColor() : rowColor(Slot::HistoryHeader);
}
std::shared_ptr<sdk::Color> BuiltInSkin::startPagePrimaryTextColor() const {
  return isOpen(Slot::PrimaryText) ? DefaultSkin::startPagePrimaryTextColor() : rowColor(Slot::PrimaryText);
}
std::shared_ptr<sdk::Color> BuiltInSkin::startPageSecondaryTextColor() const {
  return isOpen(Slot::SecondaryText) ? DefaultSkin::startPageSecondaryTextColor() : rowColor(Slot::SecondaryText);
}
// Only Brisa2 fills this slot, with black; the other skins take the standard colour. The gallery's
// mark on the current theme is tinted with the result.
std::shared_ptr<sdk::Color> BuiltInSkin::startPageFavoritesTextColor() const {
  return isOpen(Slot::FavoritesText) ? DefaultSkin::startPageFavoritesTextColor() : rowColor(Slot::FavoritesText);
}
std::shared_ptr<sdk::Color> BuiltInSkin::startPageSelectorBubbleBackgroundColor() const {
  return isOpen(Slot::SelectorBubbleBackground) ? DefaultSkin::startPageSelectorBubbleBackgroundColor()
                                                : rowColor(Slot::SelectorBubbleBackground);
}
std::shared_ptr<sdk::Color> BuiltInSkin::startPageSelectorBubbleTextColor() const {
  return isOpen(Slot::SelectorBubbleText) ? DefaultSkin::startPageSelectorBubbleTextColor()
                                          : rowColor(Slot::SelectorBubbleText);
}
std::shared_ptr<sdk::Color> BuiltInSkin::startPageSelectorBubbleTextSelectedColor() const {
  return isOpen(Slot::SelectorBubbleTextSelected) ? DefaultSkin::startPageSelectorBubbleTextSelectedColor()
                                                  : rowColor(Slot::SelectorBubbleTextSelected);
}
std::shared_ptr<sdk::Color> BuiltInSkin::startPageHistoryBubbleBackgroundColor() const {
  return isOpen(Slot::HistoryBubbleBackground) ? DefaultSkin::startPageHistoryBubbleBackgroundColor()
                                               : rowColor(Slot::HistoryBubbleBackground);
}
std::shared_ptr<sdk::Color> BuiltInSkin::startPageHistoryBubbleTextColor() const {
  return isOpen(Slot::HistoryBubbleText) ? DefaultSkin::startPageHistoryBubbleTextColor()
                                         : rowColor(Slot::HistoryBubbleText);
}
std::shared_ptr<sdk::Color> BuiltInSkin::startPageHistoryBubbleExpandedTextColor() const {
  return isOpen(Slot::HistoryBubbleExpandedText) ? DefaultSkin::startPageHistoryBubbleExpandedTextColor()
                                                 : rowColor(Slot::HistoryBubbleExpandedText);
}
// Every row fills this slot, and for SpaceGrey W(0.3) is the only colour of its own, so the
// standard value is used only if a row is changed to leave it open.
std::shared_ptr<sdk::Color> BuiltInSkin::startPageHistoryEntryBackgroundColor() const {
  return isOpen(Slot::HistoryEntryBackground) ? DefaultSkin::startPageHistoryEntryBackgroundColor()
                                              : rowColor(Slot::HistoryEntryBackground);
}
std::shared_ptr<sdk::Color> BuiltInSkin::startPageHistorySeparatorColor() const {
  return isOpen(Slot::HistorySeparator) ? DefaultSkin::startPageHistorySeparatorColor()
                                        : rowColor(Slot::HistorySeparator);
}

std::shared_ptr<MainMenuStyle> BuiltInSkin::mainMenuStyle() const {
  MenuStyles& styles = *Styles();
  size_t i = size_t(id_);
  // Threads asking for the same style at once wait here until one has made it, so they all get the
  // same object. If making it throws, the flag stays unset and the next call tries again.
  std::call_once(styles.once[i], [&styles, i] {
    if (kSkins[i].style == Style::Dark)
      styles.style[i] = std::make_shared<DarkMainMenuStyle>();
    else
      styles.style[i] = std::make_shared<BrightMainMenuStyle>();
  });
  return styles.style[i];
}

// Styles already handed out live on through their shared pointers, but no other thread may be
// inside mainMenuStyle, which holds a reference to the struct destroyed here.
void BuiltInSkin::forgetMenuStylesForTesting() { Styles() = std::make_unique<MenuStyles>(); }

std::shared_ptr<StartPageBackground> BuiltInSkin::newBackground() const {
  // Rescaled once by the background and never asked for again: no cache keeps the
  // picture as read beside its rescaled form.
  std::shared_ptr<sdk::Image> picture = sdk::Image::imageNamedUncached(pictureName(id_));
  if (id_ == BuiltInSkinId::Greeny) {
    // The idiom is read on each call, so the counts follow the device configured at that moment.
    const float* counts =
        sdk::Device::current().idiom == sdk::UserInterfaceIdiom::Pad ? kGreenyTabletCounts : kGreenyPhoneCounts;
    // Layers and counts are passed in the same order, so each count lands on its own layer.
    return std::make_shared<ParallaxStartPageBackground>(
        picture, sdk::Image::imageNamed(kGreenyLayers[0]), sdk::Image::imageNamed(kGreenyLayers[1]),
        sdk::Image::imageNamed(kGreenyLayers[2]), counts[0], counts[1], counts[2]);
  }
  auto background = std::make_shared<StartPageBackground>(picture);
  // Only the single-picture skins get here, Greeny having returned above with its layered
  // background.
  background->setType(StartPageBackgroundType::Centered);
  return background;
}
