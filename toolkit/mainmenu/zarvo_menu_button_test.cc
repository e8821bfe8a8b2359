// The overlay's toolbar buttons: what a description changes, the highlight, the fonts.
#include "toolkit/mainmenu/zarvo_menu_button.h"

#include <gtest/gtest.h>

#include "sdk/text/font.h"
#include "sdk/uikit/testing/time.h"
#include "sdk/uikit/testing/touches.h"
#include "toolkit/mainmenu/testing/overlay_test_scene.h"
#include "toolkit/themes/main_menu_style.h"
#include "toolkit/themes/skin.h"

namespace zarvo {
namespace {

using namespace overlay_test;

constexpr double kTick = sdk_test::kFrameTick;

// Compares the four channels instead of the pointers, since equal colours may be separate objects.
// A null on either side counts as different, so two missing colours do not match.
bool SameColour(const std::shared_ptr<sdk::Color>& a, const std::shared_ptr<sdk::Color>& b) {
  return a && b && a->red() == b->red() && a->green() == b->green() && a->blue() == b->blue() &&
         a->alpha() == b->alpha();
}

// The title doubles as the accessibility identifier, so one string tells a test whether both were
// taken over. The last constructor argument, true, makes the description the styled kind.
std::shared_ptr<StackButton> Styled(const std::string& title) {
  auto button = std::make_shared<StackButton>(title, nullptr, true);
  button->setAccessibilityIdentifier(title);
  return button;
}

TEST_F(OverlayTest, TheSameDescriptionAgainResetsNothing) {
  ZarvoMenuButton button;
  EXPECT_EQ(button.titleEdgeInsets(), (sdk::EdgeInsets{0, 8, 0, 8})) << "the phone's insets";
  std::shared_ptr<StackButton> description = Styled("done");
  button.setStackButton(description);
  EXPECT_EQ(button.titleForState(sdk::ControlStateNormal), "done");
  EXPECT_EQ(button.accessibilityIdentifier(), "done");
  EXPECT_TRUE(button.showsTouchWhenHighlighted());
  EXPECT_TRUE(SameColour(button.backgroundColor(), ZarvoMenuLightBarColor()));
  // Changes the button directly, past its description. If the second setStackButton applied the
  // same object again, these would go back to "done" and the light bar colour.
  button.setTitleForState("changed", sdk::ControlStateNormal);
  button.setBackgroundColor(sdk::Color::redColor());
  button.setStackButton(description);
  EXPECT_EQ(button.titleForState(sdk::ControlStateNormal), "changed");
  EXPECT_TRUE(SameColour(button.backgroundColor(), sdk::Color::redColor()));
}

TEST_F(OverlayTest, AButtonWithoutADescriptionIgnoresHighlightAndTaps) {
  int taps = 0;
  ZarvoMenuButton button;
  button.setHighlighted(true);
  EXPECT_FALSE(button.isHighlighted());
  button.didTap();
  button.setStackButton(Button("a", &taps));
  button.setStackButton(nullptr);
  EXPECT_EQ(button.titleForState(sdk::ControlStateNormal), "");
  EXPECT_EQ(button.accessibilityIdentifier(), "");
  button.setHighlighted(true);
  EXPECT_FALSE(button.isHighlighted());
  button.sendActionsForControlEvents(sdk::ControlEventTouchUpInside);
  EXPECT_EQ(taps, 0);
  // One touch has to count exactly once: 0 would mean that the button stopped answering after the
  // null description, 2 that "a" still answered beside "b", as both share the counter.
  button.setStackButton(Button("b", &taps));
  button.sendActionsForControlEvents(sdk::ControlEventTouchUpInside);
  EXPECT_EQ(taps, 1);
}

// A styled description takes the skin's bottom-bar text colour; a plain one shown after it
// keeps that colour (it touches only the background and the touch glow).
TEST_F(OverlayTest, APlainDescriptionKeepsTheStyledTitleColour) {
  ZarvoMenuButton button;
  // Sets a colour by hand first, so that a plain description writing a title colour of its own
  // would show.
  button.setTitleColorForState(sdk::Color::greenColor(), sdk::ControlStateNormal);
  button.setStackButton(Button("plain"));
  EXPECT_TRUE(SameColour(button.titleColorForState(sdk::ControlStateNormal), sdk::Color::greenColor()));
  button.setStackButton(Styled("styled"));
  const std::shared_ptr<sdk::Color> styled = Skin::current()->bookmarksBottombarTextColor();
  EXPECT_TRUE(SameColour(button.titleColorForState(sdk::ControlStateNormal), styled));
  button.setStackButton(Button("plain again"));
  EXPECT_TRUE(SameColour(button.titleColorForState(sdk::ControlStateNormal), styled));
  EXPECT_FALSE(button.showsTouchWhenHighlighted());
  EXPECT_TRUE(SameColour(button.backgroundColor(), sdk::Color::clearColor()));
}

// A pressed plain button shows the skin's menu style's highlight colour, also while the
// overlay shows another style (as the tabs menu's dark one under a bright skin), and clear
// when released; a styled button keeps its background.
TEST_F(OverlayTest, TheHighlightIsTheSkinsWhateverStyleTheOverlayShows) {
  const std::shared_ptr<MainMenuStyle> skinStyle = Skin::current()->mainMenuStyle();
  const std::shared_ptr<sdk::Color> skinHighlight = skinStyle->itemsHighlightColor();
  // Picks the style opposite to the skin's, so that the overlay and the skin differ whichever skin
  // is current.
  std::shared_ptr<MainMenuStyle> other = skinStyle->isDarkGlass()
                                             ? std::shared_ptr<MainMenuStyle>(std::make_shared<BrightMainMenuStyle>())
                                             : std::make_shared<DarkMainMenuStyle>();
  // With equal highlight colours the checks below could not tell which style the button had read,
  // so the test stops here.
  ASSERT_FALSE(SameColour(other->itemsHighlightColor(), skinHighlight));
  ASSERT_TRUE(Menu().openWithView(
      std::make_shared<SizedPage>(150, true, std::vector<std::shared_ptr<StackButton>>{Button("cancel")}), other));
  sdk_test::finishAllAnimations();
  ZarvoMenuButton& button = *Menu().firstButton();
  // The view layer animates no colours: what is checked is the colour each state asks for.
  button.setHighlighted(true);
  EXPECT_TRUE(button.isHighlighted());
  EXPECT_TRUE(SameColour(button.backgroundColor(), skinHighlight));
  button.setHighlighted(false);
  sdk_test::advance(13 * kTick);
  EXPECT_TRUE(SameColour(button.backgroundColor(), sdk::Color::clearColor()));

  // Reuses the open menu's button. Its description is now styled, so highlighting has to leave the
  // light bar colour, the phone's background for styled buttons.
  button.setStackButton(Styled("styled"));
  button.setHighlighted(true);
  sdk_test::finishAllAnimations();
  EXPECT_TRUE(SameColour(button.backgroundColor(), ZarvoMenuLightBarColor()));
}

TEST_F(OverlayTest, TheTitleTakesTheDescriptionsFontForTheOrientation) {
  auto description = Button("a");
  description->setPortraitFont(sdk::Font::systemFontOfSize(17));
  description->setLandscapeFont(sdk::Font::systemFontOfSize(13));
  ZarvoMenuButton button;
  button.setStackButton(description);
  // Landscape comes twice so that both changes of direction are seen on one button: the size goes
  // 13, 17, 13.
  for (bool landscape : {true, false, true}) {
    (*root_)->setLandscape(landscape);
    // The button is in no view tree, so turning the root view does not lay it out; the layout pass
    // has to be asked for here.
    button.setNeedsLayout();
    button.layoutIfNeeded();
    EXPECT_EQ(button.titleLabel()->font()->pointSize(), landscape ? 13 : 17) << landscape;
  }
}

// The tablet differs in two values: side insets of 12 where the phone has 8, and a clear
// background where the phone's styled button takes the light bar colour.
TEST_F(TabletOverlayTest, TheTabletsButtonsAreWiderInsetAndClearWhenStyled) {
  ZarvoMenuButton button;
  EXPECT_EQ(button.titleEdgeInsets(), (sdk::EdgeInsets{0, 12, 0, 12}));
  button.setStackButton(Styled("done"));
  EXPECT_TRUE(SameColour(button.backgroundColor(), sdk::Color::clearColor()));
}

}  // namespace
}  // namespace zarvo
