/*
 * Turns one table row per built-in theme into theme objects. A theme object keeps its skin id and
 * uses it to find its row, which supplies its name and picture; the row's two place numbers decide
 * where makeList puts the theme. Pictures are loaded per theme object, while skins sit in one
 * process-wide holder indexed by skin id, so two theme objects with the same id return the same
 * skin. Compile-time checks guard the table, and the row lookup and list building rely on them.
 */
#include "toolkit/themes/built_in_themes.h"

#include <array>
#include <mutex>

#include "runtime/device/nvx_localization.h"

namespace {

constexpr char kAuthorKey[] = "IDS_DEFAULT_THEME_AUTHOR";

struct ThemeRow {
  BuiltInSkinId skin;
  const char* name;
  const char* thumbnail;
  int phonePlace;   // 1-based place in the phone list, 0: not offered
  int tabletPlace;  // the same in the tablet list
};

// clang-format off
constexpr ThemeRow kThemes[] = {
  {BuiltInSkinId::Geometric, "Geometric", "skin/themes/geometric-thumb.jpg", 1, 1},
  {BuiltInSkinId::Greeny, "Greeny", "skin/themes/greeny-thumb.jpg", 2, 2},
  {BuiltInSkinId::Fluffy, "Fluffy", "skin/themes/fluffy-thumb.jpg", 3, 3},
  {BuiltInSkinId::Vivid, "Vivid", "skin/themes/vivid-thumb.jpg", 4, 4},
  {BuiltInSkinId::Calyx3, "Calyx3", "skin/themes/calyx03-thumb.jpg", 5, 5},
  {BuiltInSkinId::Calyx1, "Calyx1", "skin/themes/calyx01-thumb.jpg", 6, 0},
  {BuiltInSkinId::Calyx5, "Calyx5", "skin/themes/calyx05-thumb.jpg", 7, 6},
  {BuiltInSkinId::Calyx2, "Calyx2", "skin/themes/calyx02-thumb", 8, 7},
  {BuiltInSkinId::Brisa1, "Brisa1", "skin/themes/brisa1-thumb.jpg", 9, 8},
  {BuiltInSkinId::Brisa3, "Brisa3", "skin/themes/brisa3-thumb.jpg", 10, 9},
  {BuiltInSkinId::Brisa4, "Brisa4", "skin/themes/brisa4-thumb.jpg", 11, 10},
  {BuiltInSkinId::Brisa5, "Brisa5", "skin/themes/brisa5-thumb.jpg", 0, 11},
  {BuiltInSkinId::SpaceGrey, "SpaceGrey", "skin/themes/spacegrey-thumb", 12, 12},
  {BuiltInSkinId::White, "White", "skin/themes/white-thumb", 13, 13},
  {BuiltInSkinId::Gold, "Gold", "skin/themes/gold-thumb", 14, 0},
  {BuiltInSkinId::Yellow, "Yellow", "skin/themes/yellow-thumb", 15, 0},
  {BuiltInSkinId::Green, "Green", "skin/themes/green-thumb", 16, 0},
  {BuiltInSkinId::Blue, "Blue", "skin/themes/blue-thumb", 17, 0},
  {BuiltInSkinId::Pink, "Pink", "skin/themes/pink-thumb", 18, 0},
  {BuiltInSkinId::Brisa2, "Brisa2", "skin/themes/brisa2-thumb.jpg", 0, 0},
  {BuiltInSkinId::Calyx4, "Calyx4", "skin/themes/calyx04-thumb.jpg", 0, 0},
};
// clang-format on
constexpr BuiltInSkinId kDefaultSkin = BuiltInSkinId::Geometric;

// A row with place 0 stays out of a list because makeList counts from 1 and so never asks for 0.
int Place(const ThemeRow& row, BuiltInThemeList list) {
  return list == BuiltInThemeList::Phone ? row.phonePlace : row.tabletPlace;
}

// Each skin class has one theme row, each list's places run 1..n without gaps, and the
// default heads both lists.
constexpr bool TableIsWellFormed() {
  std::array<int, kBuiltInSkinCount> rowsOfSkin{};
  int phone = 0, tablet = 0;
  for (const ThemeRow& row : kThemes) {
    rowsOfSkin[size_t(row.skin)]++;
    phone += row.phonePlace != 0;
    tablet += row.tabletPlace != 0;
  }
  for (int n : rowsOfSkin)
    if (n != 1) return false;
  // Each place up to a list's count must be held by exactly one row. Places 1, 2, 4 count as three
  // rows, so place 3 finds none and the check fails; two rows sharing a place fail too. At place
  // 14 the phone needs one row and the tablet, with 13 themes, none.
  for (int place = 1; place <= phone || place <= tablet; place++) {
    int phoneRows = 0, tabletRows = 0;
    for (const ThemeRow& row : kThemes) {
      phoneRows += row.phonePlace == place;
      tabletRows += row.tabletPlace == place;
    }
    if (phoneRows != (place <= phone) || tabletRows != (place <= tablet)) return false;
  }
  // makeList puts its `first` argument at place 1 whatever the row there says, so another skin at
  // the head of a list would silently never be offered.
  for (const ThemeRow& row : kThemes)
    if (row.phonePlace == 1 || row.tabletPlace == 1)
      if (row.skin != kDefaultSkin) return false;
  // The list sizes are pinned as well: adding a theme to a list or dropping one means changing
  // these numbers along with the table.
  return phone == 18 && tablet == 13;
}
static_assert(std::size(kThemes) == kBuiltInSkinCount);
static_assert(TableIsWellFormed());

// Searches instead of indexing, because rows are not in enum order: Geometric is the first row but
// has enum value 10.
const ThemeRow& RowOf(BuiltInSkinId skin) {
  for (const ThemeRow& row : kThemes)
    if (row.skin == skin) return row;
  return kThemes[0];  // unreachable: the table has a row for every skin class
}

// The skin object of each theme class, made on the first request.
struct Skins {
  // A once_flag can be neither reset nor moved, so starting afresh means replacing the whole
  // struct, as forgetSkinsForTesting does.
  std::array<std::once_flag, kBuiltInSkinCount> once;
  std::array<std::shared_ptr<Skin>, kBuiltInSkinCount> skin;
};

std::unique_ptr<Skins>& SharedSkins() {
  static std::unique_ptr<Skins> skins = std::make_unique<Skins>();
  return skins;
}

constexpr auto ThumbnailNames() {
  std::array<const char*, std::size(kThemes)> names{};
  for (size_t i = 0; i < names.size(); i++) names[i] = kThemes[i].thumbnail;
  return names;
}
// Has static storage, so the span that BuiltInThemeThumbnailNames returns stays valid for the
// whole process.
constexpr auto kThumbnailNames = ThumbnailNames();

}  // namespace

BuiltInTheme::BuiltInTheme(BuiltInSkinId skin)
    : Theme(RowOf(skin).name, NvxLocalization_getString(kAuthorKey, -1), nullptr), skin_(skin) {}

const std::shared_ptr<sdk::Image>& BuiltInTheme::thumbnail() const {
  // A separate flag, rather than a null test on the image, means a load that gave no image is not
  // tried again on every call.
  if (!thumbnailRead_) {
    thumbnail_ = sdk::Image::imageNamed(RowOf(skin_).thumbnail);
    thumbnailRead_ = true;
  }
  return thumbnail_;
}

std::shared_ptr<BuiltInTheme> BuiltInTheme::makeDefault() { return std::make_shared<BuiltInTheme>(kDefaultSkin); }

std::vector<std::shared_ptr<Theme>> BuiltInTheme::makeList(BuiltInThemeList list, std::shared_ptr<Theme> first) {
  std::vector<std::shared_ptr<Theme>> themes;
  for (int place = 1;; place++) {
    const ThemeRow* found = nullptr;
    for (const ThemeRow& row : kThemes)
      if (Place(row, list) == place) found = &row;
    // The first place without a row ends the list, which is why the places must have no gaps: a
    // missing place 6 would cut off everything after the fifth theme.
    if (!found) return themes;
    themes.push_back(place == 1 ? first : std::make_shared<BuiltInTheme>(found->skin));
  }
}

std::shared_ptr<Skin> BuiltInTheme::skin() const {
  Skins& skins = *SharedSkins();
  size_t i = size_t(skin_);
  // The index is the enum value itself, so casting it back gives the skin class to make.
  std::call_once(skins.once[i], [&skins, i] { skins.skin[i] = BuiltInSkin::make(BuiltInSkinId(i)); });
  return skins.skin[i];
}

// Skins already handed out live on through their own shared_ptr; the next skin() call of each
// theme makes a new one.
void BuiltInTheme::forgetSkinsForTesting() { SharedSkins() = std::make_unique<Skins>(); }

std::span<const char* const> BuiltInThemeThumbnailNames() { return kThumbnailNames; }
