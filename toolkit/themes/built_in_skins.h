// The skins of the built-in themes. Each is the standard look (DefaultSkin) with its own
// start-page picture, menu style and a few start-page and history colours; fonts, metrics,
// popup and menu colours, folder tints and images stay the standard ones.
//
// Every built-in skin class reads its values from one row of one table (built_in_skins.cc),
// so the classes differ in data only: BuiltInSkinOf<id> is the class of a row, and the
// names below (SpaceGreySkin ... Calyx5Skin) are those classes. A value the row leaves
// open is DefaultSkin's, derivations included; a value that is "the skin's own X" asks X
// of the same object. Each class has one menu-style object, made on its first request and
// shared by every skin object of that class.
//
// Main thread only.
#pragma once

#include <cstddef>
#include <memory>
#include <span>

#include "toolkit/themes/skin.h"

// One per built-in skin class.
enum class BuiltInSkinId {
  SpaceGrey,
  White,
  Gold,
  Yellow,
  Green,
  Blue,
  Pink,
  Greeny,
  Vivid,
  Fluffy,
  Geometric,
  Brisa1,
  Brisa2,
  Brisa3,
  Brisa4,
  Brisa5,
  Calyx1,
  Calyx2,
  Calyx3,
  Calyx4,
  Calyx5,
};
inline constexpr size_t kBuiltInSkinCount = size_t(BuiltInSkinId::Calyx5) + 1;

class BuiltInSkin : public DefaultSkin {
 public:
  BuiltInSkin(Token token, BuiltInSkinId id) : DefaultSkin(token), id_(id) {}

  // A new skin object of the class of `id`.
  static std::shared_ptr<BuiltInSkin> make(BuiltInSkinId id);

  BuiltInSkinId id() const { return id_; }

  // The bundle name of the class's start-page picture (of the picture under the layers,
  // for Greeny's parallax background), exactly as the class names it.
  static const char* pictureName(BuiltInSkinId id);

  std::shared_ptr<sdk::Color> historyHeaderColor() const override;
  std::shared_ptr<sdk::Color> startPagePrimaryTextColor() const override;
  std::shared_ptr<sdk::Color> startPageSecondaryTextColor() const override;
  std::shared_ptr<sdk::Color> startPageFavoritesTextColor() const override;
  std::shared_ptr<sdk::Color> startPageSelectorBubbleBackgroundColor() const override;
  std::shared_ptr<sdk::Color> startPageSelectorBubbleTextColor() const override;
  std::shared_ptr<sdk::Color> startPageSelectorBubbleTextSelectedColor() const override;
  std::shared_ptr<sdk::Color> startPageHistoryBubbleBackgroundColor() const override;
  std::shared_ptr<sdk::Color> startPageHistoryBubbleTextColor() const override;
  std::shared_ptr<sdk::Color> startPageHistoryBubbleExpandedTextColor() const override;
  std::shared_ptr<sdk::Color> startPageHistoryEntryBackgroundColor() const override;
  std::shared_ptr<sdk::Color> startPageHistorySeparatorColor() const override;
  // The class's own style object, the same for every skin of the class.
  std::shared_ptr<MainMenuStyle> mainMenuStyle() const override;

  // Tests: forget the style objects of every class, as a new process would.
  static void forgetMenuStylesForTesting();

  // The colours a row can set, in the order of the table's columns.
  enum class ColorSlot {
    PrimaryText,
    SecondaryText,
    FavoritesText,
    HistoryBubbleText,
    HistoryBubbleExpandedText,
    HistoryBubbleBackground,
    HistoryEntryBackground,
    HistorySeparator,
    HistoryHeader,
    SelectorBubbleBackground,
    SelectorBubbleText,
    SelectorBubbleTextSelected,
  };

 protected:
  // The picture centred; Greeny's parallax set, its picture stretched.
  std::shared_ptr<StartPageBackground> newBackground() const override;

 private:
  // Whether the row leaves the slot to DefaultSkin.
  bool isOpen(ColorSlot slot) const;
  // The row's colour of the slot (null when open); "own" cells ask the slot's accessor.
  std::shared_ptr<sdk::Color> rowColor(ColorSlot slot) const;
  std::shared_ptr<sdk::Color> colorOfSlot(ColorSlot slot) const;

  BuiltInSkinId id_;
};

template <BuiltInSkinId Id>
class BuiltInSkinOf final : public BuiltInSkin {
 public:
  explicit BuiltInSkinOf(Token token) : BuiltInSkin(token, Id) {}
};

using SpaceGreySkin = BuiltInSkinOf<BuiltInSkinId::SpaceGrey>;
using WhiteSkin = BuiltInSkinOf<BuiltInSkinId::White>;
using GoldSkin = BuiltInSkinOf<BuiltInSkinId::Gold>;
using YellowSkin = BuiltInSkinOf<BuiltInSkinId::Yellow>;
using GreenSkin = BuiltInSkinOf<BuiltInSkinId::Green>;
using BlueSkin = BuiltInSkinOf<BuiltInSkinId::Blue>;
using PinkSkin = BuiltInSkinOf<BuiltInSkinId::Pink>;
using GreenySkin = BuiltInSkinOf<BuiltInSkinId::Greeny>;
using VividSkin = BuiltInSkinOf<BuiltInSkinId::Vivid>;
using FluffySkin = BuiltInSkinOf<BuiltInSkinId::Fluffy>;
using GeometricSkin = BuiltInSkinOf<BuiltInSkinId::Geometric>;
using Brisa1Skin = BuiltInSkinOf<BuiltInSkinId::Brisa1>;
using Brisa2Skin = BuiltInSkinOf<BuiltInSkinId::Brisa2>;
using Brisa3Skin = BuiltInSkinOf<BuiltInSkinId::Brisa3>;
using Brisa4Skin = BuiltInSkinOf<BuiltInSkinId::Brisa4>;
using Brisa5Skin = BuiltInSkinOf<BuiltInSkinId::Brisa5>;
using Calyx1Skin = BuiltInSkinOf<BuiltInSkinId::Calyx1>;
using Calyx2Skin = BuiltInSkinOf<BuiltInSkinId::Calyx2>;
using Calyx3Skin = BuiltInSkinOf<BuiltInSkinId::Calyx3>;
using Calyx4Skin = BuiltInSkinOf<BuiltInSkinId::Calyx4>;
using Calyx5Skin = BuiltInSkinOf<BuiltInSkinId::Calyx5>;

// The bundle names of the three layers Greeny's background puts over its picture (farthest
// first).
std::span<const char* const> GreenyLayerNames();
