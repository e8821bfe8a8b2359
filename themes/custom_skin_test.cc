/*
 * Compares a CustomSkin with a plain DefaultSkin made in the same set-up, so the expected standard
 * values are read from a live object instead of being written out. Colours are compared by their
 * components through Rgba, while the background and the menu style are compared as pointers. One
 * test covers the constructor's values and what is inherited; the other takes the optional values
 * from unset to set and back to null.
 */
#include "themes/custom_skin.h"

#include <array>
#include <memory>

#include <gtest/gtest.h>

#include "sdk/foundation/app_home.h"
#include "sdk/text/font.h"
#include "sdk/uikit/color.h"
#include "sdk/uikit/device.h"
#include "themes/main_menu_style.h"
#include "themes/start_page_background.h"

namespace themes {
namespace {

std::array<double, 4> Rgba(const std::shared_ptr<sdk::Color>& color) {
  // Null becomes four times -1, outside the 0 to 1 range of the colours made here, so null matches
  // null but not one of those colours.
  if (!color) return {-1, -1, -1, -1};
  const auto* c = color->components();
  return {c[0], c[1], c[2], c[3]};
}

std::shared_ptr<sdk::Color> Rgb(double r, double g, double b) {
  return sdk::Color::colorWithRedGreenBlueAlpha(r, g, b, 1);
}

class CustomSkinTest : public testing::Test {
 protected:
  void SetUp() override {
    sdk::AppHome::setupTemporary(ZARVO_BUNDLE_DIR);
    sdk::Device::configure({});
    // Cleared before the skins are made and again in TearDown, so that values settled in one test
    // do not reach the next.
    DefaultSkin::forgetSettledValuesForTesting();
    standard_ = DefaultSkin::make<DefaultSkin>();
    // With a null picture, image() has nothing to scale and gives null.
    background_ = std::make_shared<StartPageBackground>(nullptr);
    background_->setType(StartPageBackgroundType::Tiled);
    // Red, green, blue and yellow: four different colours, so a getter that returned its
    // neighbour's value would fail.
    skin_ = DefaultSkin::make<CustomSkin>(Rgb(1, 0, 0), Rgb(0, 1, 0), Rgb(0, 0, 1), Rgb(1, 1, 0), background_);
  }
  void TearDown() override {
    sdk::Device::reset();
    DefaultSkin::forgetSettledValuesForTesting();
  }

  std::shared_ptr<DefaultSkin> standard_;
  std::shared_ptr<StartPageBackground> background_;
  std::shared_ptr<CustomSkin> skin_;
};

TEST_F(CustomSkinTest, ThePackagesValuesOverTheStandardLook) {
  EXPECT_EQ(skin_->startPageBackground(), background_);
  EXPECT_EQ(Rgba(skin_->startPagePrimaryTextColor()), Rgba(Rgb(1, 0, 0)));
  EXPECT_EQ(Rgba(skin_->startPageSecondaryTextColor()), Rgba(Rgb(0, 1, 0)));
  EXPECT_EQ(Rgba(skin_->startPageHistoryBubbleBackgroundColor()), Rgba(Rgb(0, 0, 1)));
  EXPECT_EQ(Rgba(skin_->startPageHistoryBubbleTextColor()), Rgba(Rgb(1, 1, 0)));
  // Everything else is the standard skin's.
  EXPECT_EQ(skin_->headerFont()->fontName(), standard_->headerFont()->fontName());
  EXPECT_EQ(skin_->headerFont()->pointSize(), standard_->headerFont()->pointSize());
  for (bool landscape : {false, true})
    EXPECT_EQ(skin_->toolbarHeightForLandscape(landscape), standard_->toolbarHeightForLandscape(landscape));
  // The standard skin's rule: Speed Dial titles in the skin's own primary colour.
  EXPECT_EQ(Rgba(skin_->startPageFavoritesTextColor()), Rgba(Rgb(1, 0, 0)));
  EXPECT_EQ(Rgba(skin_->startPageHistorySeparatorColor()), Rgba(standard_->startPageHistorySeparatorColor()));
}

TEST_F(CustomSkinTest, OptionalValuesFallBackToTheStandardSkin) {
  // Run twice, before any setter and after all four are cleared, so both ways of having no value
  // are checked.
  auto standardValues = [&] {
    EXPECT_EQ(Rgba(skin_->startPageHistoryEntryBackgroundColor()),
              Rgba(standard_->startPageHistoryEntryBackgroundColor()));
    EXPECT_EQ(Rgba(skin_->startPageNuvexEntryTextColor()), Rgba(standard_->startPageNuvexEntryTextColor()));
    EXPECT_EQ(Rgba(skin_->startPageNuvexEntryBackgroundColor()), Rgba(standard_->startPageNuvexEntryBackgroundColor()));
    // A pointer comparison: both skins must get the same style object from DefaultSkin, not merely
    // equal ones.
    EXPECT_EQ(skin_->mainMenuStyle(), standard_->mainMenuStyle());
  };
  standardValues();

  auto style = std::make_shared<DarkMainMenuStyle>();
  // The three colours differ from one another, so a setter that wrote to the wrong field would
  // show up below.
  skin_->setStartPageHistoryEntryBackgroundColor(Rgb(0, 1, 1));
  skin_->setStartPageNuvexEntryTextColor(Rgb(1, 0, 1));
  skin_->setStartPageNuvexEntryBackgroundColor(Rgb(0.5, 0.5, 0.5));
  skin_->setMainMenuStyle(style);
  EXPECT_EQ(Rgba(skin_->startPageHistoryEntryBackgroundColor()), Rgba(Rgb(0, 1, 1)));
  EXPECT_EQ(Rgba(skin_->startPageNuvexEntryTextColor()), Rgba(Rgb(1, 0, 1)));
  EXPECT_EQ(Rgba(skin_->startPageNuvexEntryBackgroundColor()), Rgba(Rgb(0.5, 0.5, 0.5)));
  EXPECT_EQ(skin_->mainMenuStyle(), style);

  skin_->setStartPageHistoryEntryBackgroundColor(nullptr);
  skin_->setStartPageNuvexEntryTextColor(nullptr);
  skin_->setStartPageNuvexEntryBackgroundColor(nullptr);
  skin_->setMainMenuStyle(nullptr);
  standardValues();
}

}  // namespace
}  // namespace themes
