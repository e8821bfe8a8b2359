/*
 * Checks a package's skin against both the package's parameters and a plain standard skin made
 * under the same device setup. Params supplies a minimal package to which a test can add keys, and
 * Rgba turns colours into arrays so that they are compared by value and not by pointer. The tests
 * cover the package's own values, the fallback for optional ones and the choice of menu style.
 */
#include "toolkit/themes/custom_skin.h"

#include <array>
#include <initializer_list>
#include <memory>
#include <utility>

#include <gtest/gtest.h>

#include "sdk/foundation/app_home.h"
#include "sdk/text/font.h"
#include "sdk/uikit/color.h"
#include "sdk/uikit/device.h"
#include "toolkit/themes/main_menu_style.h"
#include "toolkit/themes/start_page_background.h"
#include "toolkit/themes/theme_params.h"

namespace themes {
namespace {

// A null colour becomes four -1s, which differs from every colour Rgb makes here, so a missing
// colour shows up as a mismatch instead of a crash. Two null colours do compare equal.
std::array<double, 4> Rgba(const std::shared_ptr<sdk::Color>& color) {
  if (!color) return {-1, -1, -1, -1};
  const auto* c = color->components();
  return {c[0], c[1], c[2], c[3]};
}

std::shared_ptr<sdk::Color> Rgb(double r, double g, double b) {
  return sdk::Color::colorWithRedGreenBlueAlpha(r, g, b, 1);
}

// The package's parameters: its four start-page colours and a tiled background (no
// picture: the skin reads none of its own), with `more` keys added.
SkinParams Params(std::initializer_list<std::pair<const char*, const char*>> more = {}) {
  // The four colours all differ, so a getter that read the wrong key would fail its comparison.
  sdk::Value d = sdk::Value::emptyDictionary();
  d.set("StartPage.PrimaryColor", "#FF0000");
  d.set("StartPage.SecondaryColor", "#00FF00");
  d.set("History.BubbleColor", "#0000FF");
  d.set("History.BubbleTextColor", "#FFFF00");
  d.set("StartPage.BackgroundImage.Alignment", "tiled");
  for (const auto& [key, value] : more) d.set(key, value);
  return SkinParams(d, std::string());
}

class CustomSkinTest : public testing::Test {
 protected:
  void SetUp() override {
    sdk::AppHome::setupTemporary(ZARVO_BUNDLE_DIR);
    sdk::Device::configure({});
    // The settled values are dropped once the home and device are in place and before standard_ is
    // made, so nothing settled by an earlier test reaches the skin that the others are compared
    // with.
    DefaultSkin::forgetSettledValuesForTesting();
    standard_ = DefaultSkin::make<DefaultSkin>();
  }
  void TearDown() override {
    sdk::Device::reset();
    DefaultSkin::forgetSettledValuesForTesting();
  }

  std::shared_ptr<DefaultSkin> standard_;
};

TEST_F(CustomSkinTest, ThePackagesValuesOverTheStandardLook) {
  SkinParams params = Params();
  auto skin = DefaultSkin::make<CustomSkin>(params);
  // Compares pointers: the skin works on its own copy of the parameters, yet must hand out the
  // very background object that `params` holds.
  EXPECT_EQ(skin->startPageBackground(), params.background());
  // Two null backgrounds would pass the line above, and the next line dereferences the pointer, so
  // the test has to stop here on null.
  ASSERT_NE(skin->startPageBackground(), nullptr);
  EXPECT_EQ(skin->startPageBackground()->type(), StartPageBackgroundType::Tiled);
  EXPECT_EQ(Rgba(skin->startPagePrimaryTextColor()), Rgba(Rgb(1, 0, 0)));
  EXPECT_EQ(Rgba(skin->startPageSecondaryTextColor()), Rgba(Rgb(0, 1, 0)));
  EXPECT_EQ(Rgba(skin->startPageHistoryBubbleBackgroundColor()), Rgba(Rgb(0, 0, 1)));
  EXPECT_EQ(Rgba(skin->startPageHistoryBubbleTextColor()), Rgba(Rgb(1, 1, 0)));
  // Everything else is the standard skin's.
  EXPECT_EQ(skin->headerFont()->fontName(), standard_->headerFont()->fontName());
  EXPECT_EQ(skin->headerFont()->pointSize(), standard_->headerFont()->pointSize());
  for (bool landscape : {false, true})
    EXPECT_EQ(skin->toolbarHeightForLandscape(landscape), standard_->toolbarHeightForLandscape(landscape));
  // The standard skin's rule: Speed Dial titles in the skin's own primary colour.
  EXPECT_EQ(Rgba(skin->startPageFavoritesTextColor()), Rgba(Rgb(1, 0, 0)));
  // The package sets no separator colour, so this value must match the standard skin's even though
  // other history colours are replaced.
  EXPECT_EQ(Rgba(skin->startPageHistorySeparatorColor()), Rgba(standard_->startPageHistorySeparatorColor()));
}

TEST_F(CustomSkinTest, OptionalValuesFallBackToTheStandardSkin) {
  // Without the three optional keys, each getter has to take its fallback path.
  auto bare = DefaultSkin::make<CustomSkin>(Params());
  EXPECT_EQ(Rgba(bare->startPageHistoryEntryBackgroundColor()),
            Rgba(standard_->startPageHistoryEntryBackgroundColor()));
  EXPECT_EQ(Rgba(bare->startPageNuvexEntryTextColor()), Rgba(standard_->startPageNuvexEntryTextColor()));
  EXPECT_EQ(Rgba(bare->startPageNuvexEntryBackgroundColor()), Rgba(standard_->startPageNuvexEntryBackgroundColor()));

  // With all three keys set, no fallback may show through; cyan, magenta and grey also tell the
  // keys apart.
  auto full = DefaultSkin::make<CustomSkin>(Params({{"History.EntryBackgroundColor", "#00FFFF"},
                                                    {"Nuvex.EntryTextColor", "#FF00FF"},
                                                    {"Nuvex.EntryBackgroundColor", "#808080"}}));
  EXPECT_EQ(Rgba(full->startPageHistoryEntryBackgroundColor()), Rgba(Rgb(0, 1, 1)));
  EXPECT_EQ(Rgba(full->startPageNuvexEntryTextColor()), Rgba(Rgb(1, 0, 1)));
  // Hex 80 is 128, so each component is 128 / 255, about 0.502. The arrays are compared exactly,
  // so the expected value is written as that division and not as a rounded decimal.
  EXPECT_EQ(Rgba(full->startPageNuvexEntryBackgroundColor()), Rgba(Rgb(128 / 255.0, 128 / 255.0, 128 / 255.0)));
}

// A package's menus are dark unless it asks for the bright style, whatever the standard
// skin would choose on the device.
TEST_F(CustomSkinTest, TheMenuStyleIsThePackages) {
  struct Row {
    const char* style;
    // The expected isDarkGlass() result; a null style stands for a package that does not mention
    // the menu at all.
    bool dark;
  } rows[] = {{nullptr, true}, {"bright", false}};
  for (const Row& row : rows) {
    SCOPED_TRACE(row.style ? row.style : "(none)");
    // For the null row the key is left out altogether, which exercises the default and not an
    // empty setting.
    auto skin = DefaultSkin::make<CustomSkin>(row.style ? Params({{"MainMenu.Style", row.style}}) : Params());
    ASSERT_NE(skin->mainMenuStyle(), nullptr);
    EXPECT_EQ(skin->mainMenuStyle()->isDarkGlass(), row.dark);
    // Even when both styles look the same, the skin must return its own object and not the one the
    // standard skin uses.
    EXPECT_NE(skin->mainMenuStyle(), standard_->mainMenuStyle());
    EXPECT_EQ(skin->mainMenuStyle(), skin->mainMenuStyle());  // one style for the skin's life
  }
}

}  // namespace
}  // namespace themes
