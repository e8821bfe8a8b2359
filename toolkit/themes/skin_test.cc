// The skins, the menu styles and the start-page backgrounds, read over the build's bundle
// (whose skin pictures are drawn at build time).
#include "toolkit/themes/skin.h"

#include <cmath>
#include <filesystem>
#include <functional>
#include <map>
#include <set>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "sdk/foundation/app_home.h"
#include "sdk/foundation/log.h"
#include "sdk/uikit/color.h"
#include "sdk/uikit/device.h"
#include "sdk/uikit/testing/devices.h"
#include "sdk/uikit/testing/pixels.h"
#include "sdk/uikit/view.h"
#include "toolkit/themes/built_in_skins.h"
#include "toolkit/themes/main_menu_style.h"
#include "toolkit/themes/start_page_background.h"
#include "toolkit/themes/theme_gallery_model.h"

using sdk::CGSize;
using sdk::Color;
using sdk::Image;

namespace {

// Components run from 0 to 1, the range IsColor compares in. Expected colours are written with
// White, Black and Hex, or as bare braces where none of these fits.
struct Rgba {
  double r, g, b, a;
};
constexpr Rgba White(double a) { return {1, 1, 1, a}; }
constexpr Rgba Black(double a) { return {0, 0, 0, a}; }
// Takes the bytes apart and divides each by 255, with alpha fixed at 1. For example 0x4EACC6 gives
// 78, 172 and 198 over 255, about 0.306, 0.675 and 0.776.
constexpr Rgba Hex(uint32_t rgb) {
  return {((rgb >> 16) & 0xFF) / 255.0, ((rgb >> 8) & 0xFF) / 255.0, (rgb & 0xFF) / 255.0, 1};
}

// "none", or the colour's components (two decimals), for messages that show both sides.
std::string Describe(const std::shared_ptr<Color>& c) {
  // A separate word for null keeps a missing colour from reading like a real one, transparent
  // black included, when Values() texts are compared.
  if (!c) return "none";
  char text[64];
  // Three decimals are printed, and Differences() compares these texts, so colours that agree to
  // three decimals count as equal there: alphas 0.7001 and 0.7004 both read 0.700.
  snprintf(text, sizeof text, "(%.3f %.3f %.3f %.3f)", c->red(), c->green(), c->blue(), c->alpha());
  return text;
}

::testing::AssertionResult IsColor(const std::shared_ptr<Color>& c, Rgba want) {
  // The null test comes first so that a missing colour fails the assertion instead of being
  // dereferenced. The tolerance absorbs floating-point rounding yet is far below one 8-bit step,
  // 1/255 or about 0.004, so neighbouring byte values are still told apart.
  if (c && std::fabs(c->red() - want.r) < 1e-6 && std::fabs(c->green() - want.g) < 1e-6 &&
      std::fabs(c->blue() - want.b) < 1e-6 && std::fabs(c->alpha() - want.a) < 1e-6)
    return ::testing::AssertionSuccess();
  return ::testing::AssertionFailure() << "colour " << Describe(c) << ", want (" << want.r << " " << want.g << " "
                                       << want.b << " " << want.a << ")";
}

// A default configuration counts as a phone. The picture sizes expected below rest on its longer
// side being 568 points.
sdk::DeviceConfiguration Phone() { return {}; }

// The expected sizes below rest on this device's longer side being 1024 points.
sdk::DeviceConfiguration Tablet() { return sdk_test::TabletDevice(); }

// A solid picture of width x height pixels at `scale`, standing as `orientation` says.
std::shared_ptr<Image> Picture(double width, double height, double scale = 1,
                               sdk::ImageOrientation orientation = sdk::ImageOrientation::Up) {
  // The view is drawn at scale 1, so width and height come out as pixels; the same pixels are then
  // wrapped again with the requested scale and orientation. Picture(30, 568, 2) thus holds 30 x
  // 568 pixels and measures 15 x 284 points.
  auto view = std::make_shared<sdk::View>(sdk::CGRect{{0, 0}, {width, height}});
  view->setBackgroundColor(Color::colorWithRedGreenBlueAlpha(0.2, 0.4, 0.8, 1));
  std::shared_ptr<Image> image = sdk_test::renderImage(view.get(), 1);
  return Image::imageWithCGImage(image->CGImage(), scale, orientation);
}

// Starts each test as a phone over the build's bundle. The device, the gallery model, the settled
// values and the log sink are shared by the whole process, so TearDown puts each back; otherwise
// one test's tablet or theme would leak into the next.
class SkinTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // Has to come before any skin is made, since make() already loads pictures from the bundle
    // through newBackground().
    sdk::AppHome::setupTemporary(ZARVO_BUNDLE_DIR);
    useDevice(Phone());
  }
  void TearDown() override {
    ThemeGalleryModel::resetForTesting();
    sdk::Device::reset();
    DefaultSkin::forgetSettledValuesForTesting();
    // One test installs a sink that writes to its own local vector, which is gone by now, so no
    // later log line may reach it.
    sdk::Log::setSink(nullptr);
  }
  // A fresh process's view of a device of that kind.
  void useDevice(const sdk::DeviceConfiguration& device) {
    sdk::Device::configure(device);
    // Configuring the device alone would leave the toolbar heights, the button font size and the
    // standard menu style as the previous device settled them. A test that wants exactly that
    // effect calls Device::configure() directly.
    DefaultSkin::forgetSettledValuesForTesting();
  }
};

// Checks both idioms in one process, which works only because useDevice() forgets the settled
// values before each skin is read.
TEST_F(SkinTest, DefaultSkinFontsAndMetricsOnPhoneAndTablet) {
  struct FontRow {
    const char* accessor;
    // Holds a pointer to a Skin member. Calling it on a DefaultSkin still dispatches virtually, so
    // the row reads the override rather than the base class's null.
    std::function<std::shared_ptr<sdk::Font>(const Skin&)> get;
    const char* face;
    double phone, tablet;
  } fonts[] = {
      {"headerFont", &Skin::headerFont, "OpenSans", 14, 14},
      {"defaultFont", &Skin::defaultFont, "OpenSans", 16, 17},
      {"defaultBoldFont", &Skin::defaultBoldFont, "OpenSans-Bold", 16, 17},
      {"menuItemFont", &Skin::menuItemFont, "OpenSans", 16, 17},
      {"toolbarButtonFont", &Skin::toolbarButtonFont, "OpenSans", 16, 22},
      {"toolbarNinjaFont", &Skin::toolbarNinjaFont, "OpenSans", 12, 12},
  };
  struct Idiom {
    const char* name;
    sdk::DeviceConfiguration device;
    bool tablet;
    // There is no column for the portrait height, because it is 44 on both idioms; only the
    // landscape height differs.
    double inset, landscapeHeight;
  } idioms[] = {{"phone", Phone(), false, 7, 32}, {"tablet", Tablet(), true, 10, 44}};
  for (const Idiom& idiom : idioms) {
    SCOPED_TRACE(idiom.name);
    useDevice(idiom.device);
    auto skin = DefaultSkin::make<DefaultSkin>();
    for (const FontRow& row : fonts) {
      SCOPED_TRACE(row.accessor);
      std::shared_ptr<sdk::Font> font = row.get(*skin);
      // Ends the test on a null font, since the next lines dereference it.
      ASSERT_NE(font, nullptr);
      EXPECT_EQ(font->fontName(), row.face);
      EXPECT_EQ(font->pointSize(), idiom.tablet ? row.tablet : row.phone);
    }
    EXPECT_EQ(skin->toolbarContentInsets(), (sdk::EdgeInsets{0, idiom.inset, 0, idiom.inset}));
    EXPECT_EQ(skin->toolbarHeightForLandscape(false), 44);
    EXPECT_EQ(skin->toolbarHeightForLandscape(true), idiom.landscapeHeight);
    EXPECT_EQ(skin->alphaForEnabled(true), 1.0);
    // Exact comparison works here because both sides are the same literal, with no arithmetic in
    // between.
    EXPECT_EQ(skin->alphaForEnabled(false), 0.3);
    std::shared_ptr<MainMenuStyle> style = skin->mainMenuStyle();
    // The style is told by its class, as the skin hands it out only as a MainMenuStyle.
    if (idiom.tablet)
      EXPECT_NE(dynamic_cast<DarkMainMenuStyle*>(style.get()), nullptr);
    else
      EXPECT_NE(dynamic_cast<BrightMainMenuStyle*>(style.get()), nullptr);
  }
}

TEST_F(SkinTest, DefaultSkinColoursAndImages) {
  struct ColorRow {
    const char* accessor;
    // Accessors without a parameter are given as member pointers; those taking the enabled flag
    // need a lambda that fixes it, hence one row for each state.
    std::function<std::shared_ptr<Color>(const Skin&)> get;
    Rgba want;
  } colors[] = {
      {"menuItemLightColorForEnabled:YES", [](const Skin& s) { return s.menuItemLightColorForEnabled(true); },
       White(1)},
      {"menuItemLightColorForEnabled:NO", [](const Skin& s) { return s.menuItemLightColorForEnabled(false); },
       White(0.3)},
      {"menuItemDarkColorForEnabled:YES", [](const Skin& s) { return s.menuItemDarkColorForEnabled(true); }, Black(1)},
      {"menuItemDarkColorForEnabled:NO", [](const Skin& s) { return s.menuItemDarkColorForEnabled(false); },
       Black(0.3)},
      {"lightGraySelectionColor", &Skin::lightGraySelectionColor, Hex(0xE0E3E6)},
      {"bookmarksBottombarTextColor", &Skin::bookmarksBottombarTextColor, Hex(0x4EACC6)},
      {"headerColor", &Skin::headerColor, Hex(0x7F7F7F)},
      {"historyHeaderColor", &Skin::historyHeaderColor, Hex(0xFFFFFF)},
      {"startPagePrimaryTextColor", &Skin::startPagePrimaryTextColor, White(1)},
      {"startPageSecondaryTextColor", &Skin::startPageSecondaryTextColor, Black(0.7)},
      {"startPageFavoritesTextColor", &Skin::startPageFavoritesTextColor, White(1)},
      {"startPageSelectorBubbleBackgroundColor", &Skin::startPageSelectorBubbleBackgroundColor, Black(0.2)},
      {"startPageSelectorBubbleTextColor", &Skin::startPageSelectorBubbleTextColor, White(1)},
      {"startPageSelectorBubbleTextSelectedColor", &Skin::startPageSelectorBubbleTextSelectedColor, White(1)},
      {"startPageHistoryBubbleBackgroundColor", &Skin::startPageHistoryBubbleBackgroundColor, White(1)},
      {"startPageHistoryBubbleTextColor", &Skin::startPageHistoryBubbleTextColor, Black(0.7)},
      {"startPageHistoryBubbleExpandedTextColor", &Skin::startPageHistoryBubbleExpandedTextColor, Black(0.7)},
      {"startPageHistoryEntryBackgroundColor", &Skin::startPageHistoryEntryBackgroundColor, Black(0.15)},
      {"startPageHistorySeparatorColor", &Skin::startPageHistorySeparatorColor, Black(0.3)},
      {"startPageHistoryHeaderTimelineColor", &Skin::startPageHistoryHeaderTimelineColor, White(0.8)},
      {"startPageFavoritesFolderColor", &Skin::startPageFavoritesFolderColor, Black(0.5)},
      {"startPageFavoritesSavedPagesColor", &Skin::startPageFavoritesSavedPagesColor, White(0.7)},
      {"startPageFavoritesBookmarksColor", &Skin::startPageFavoritesBookmarksColor, White(0.7)},
  };
  // One table serves both devices: unlike the fonts and metrics, none of these colours depends on
  // the idiom.
  for (const sdk::DeviceConfiguration& device : {Phone(), Tablet()}) {
    SCOPED_TRACE(device.model);
    useDevice(device);
    auto skin = DefaultSkin::make<DefaultSkin>();
    for (const ColorRow& row : colors) EXPECT_TRUE(IsColor(row.get(*skin), row.want)) << row.accessor;
    // No news entry colours: the news templates keep their own.
    EXPECT_EQ(skin->startPageNuvexEntryTextColor(), nullptr);
    EXPECT_EQ(skin->startPageNuvexEntryBackgroundColor(), nullptr);

    std::shared_ptr<Image> normal = skin->startPageHistoryClearButtonNormalImage();
    std::shared_ptr<Image> pressed = skin->startPageHistoryClearButtonPressedImage();
    // Both must be non-null first, as a name without a picture makes imageNamed answer null and
    // the comparisons below would then pass as null equals null.
    ASSERT_NE(normal, nullptr);
    ASSERT_NE(pressed, nullptr);
    // Named pictures are shared objects, so equal pointers show that the skin asked for exactly
    // this name.
    EXPECT_EQ(normal, Image::imageNamed("skin/history/delete"));
    EXPECT_EQ(pressed, Image::imageNamed("skin/history/delete-press"));
  }
}

// Skins that change one value each, to see which others follow it.
class PrimaryRedSkin : public DefaultSkin {
 public:
  using DefaultSkin::DefaultSkin;
  // Changes the head of the chain from the primary colour through the favourites text to both
  // selector titles.
  std::shared_ptr<Color> startPagePrimaryTextColor() const override { return Color::redColor(); }
};
class FavoritesGreenSkin : public DefaultSkin {
 public:
  using DefaultSkin::DefaultSkin;
  // Changes the middle of that chain, which shows that it runs one way: the titles turn green
  // while the primary colour stays white.
  std::shared_ptr<Color> startPageFavoritesTextColor() const override { return Color::greenColor(); }
};
class SecondaryBlueSkin : public DefaultSkin {
 public:
  using DefaultSkin::DefaultSkin;
  // In the standard look the secondary colour, the bubble text and the expanded bubble text are
  // all black at 0.7, so only an override reveals which of them is derived.
  std::shared_ptr<Color> startPageSecondaryTextColor() const override { return Color::blueColor(); }
};
class LargeFontSkin : public DefaultSkin {
 public:
  using DefaultSkin::DefaultSkin;
  // Both face and size differ from the standard ones, so menuItemFont() can have them only by
  // asking this override.
  std::shared_ptr<sdk::Font> defaultFont() const override { return sdk::Font::fontWithName("OpenSans-Bold", 30); }
};
class HalfAlphaSkin : public DefaultSkin {
 public:
  using DefaultSkin::DefaultSkin;
  // Neither value is one of the standard 1.0 and 0.3, so a menu colour that bypassed the override
  // would show.
  double alphaForEnabled(bool enabled) const override { return enabled ? 0.9 : 0.5; }
};

TEST_F(SkinTest, DerivedValuesFollowTheOverridesOfTheSameSkin) {
  auto primary = DefaultSkin::make<PrimaryRedSkin>();
  EXPECT_TRUE(IsColor(primary->startPageFavoritesTextColor(), {1, 0, 0, 1}));
  EXPECT_TRUE(IsColor(primary->startPageSelectorBubbleTextColor(), {1, 0, 0, 1}));
  EXPECT_TRUE(IsColor(primary->startPageSelectorBubbleTextSelectedColor(), {1, 0, 0, 1}));
  // The expanded text follows the secondary colour, not the primary, and so is unaffected here.
  EXPECT_TRUE(IsColor(primary->startPageHistoryBubbleExpandedTextColor(), Black(0.7)));

  auto favorites = DefaultSkin::make<FavoritesGreenSkin>();
  EXPECT_TRUE(IsColor(favorites->startPagePrimaryTextColor(), White(1)));
  EXPECT_TRUE(IsColor(favorites->startPageSelectorBubbleTextColor(), {0, 1, 0, 1}));
  EXPECT_TRUE(IsColor(favorites->startPageSelectorBubbleTextSelectedColor(), {0, 1, 0, 1}));

  auto secondary = DefaultSkin::make<SecondaryBlueSkin>();
  EXPECT_TRUE(IsColor(secondary->startPageHistoryBubbleExpandedTextColor(), {0, 0, 1, 1}));
  // Equal to the secondary colour by default but not derived from it, so it stays black when the
  // secondary turns blue.
  EXPECT_TRUE(IsColor(secondary->startPageHistoryBubbleTextColor(), Black(0.7)));

  // The skin is a temporary that dies with this statement; the font lives on through its own
  // shared pointer.
  auto font = DefaultSkin::make<LargeFontSkin>()->menuItemFont();
  ASSERT_NE(font, nullptr);
  EXPECT_EQ(font->fontName(), "OpenSans-Bold");
  EXPECT_EQ(font->pointSize(), 30);

  auto alpha = DefaultSkin::make<HalfAlphaSkin>();
  EXPECT_TRUE(IsColor(alpha->menuItemLightColorForEnabled(true), White(0.9)));
  EXPECT_TRUE(IsColor(alpha->menuItemLightColorForEnabled(false), White(0.5)));
  EXPECT_TRUE(IsColor(alpha->menuItemDarkColorForEnabled(false), Black(0.5)));
}

// Switches the device with Device::configure() alone. Going through useDevice() would forget the
// settled values and so remove the very thing checked here.
TEST_F(SkinTest, OncePerProcessValuesKeepTheIdiomOfTheirFirstUse) {
  auto skin = DefaultSkin::make<DefaultSkin>();
  // These first reads settle the phone's values: landscape height 32, button font size 16 and the
  // menu style.
  EXPECT_EQ(skin->toolbarHeightForLandscape(true), 32);
  EXPECT_EQ(skin->toolbarButtonFont()->pointSize(), 16);
  std::shared_ptr<MainMenuStyle> style = skin->mainMenuStyle();

  // The same process on a tablet's screen: the settled values stay, the others follow.
  sdk::Device::configure(Tablet());
  // A tablet settling for the first time would give 44 here and a button font size of 22 below; 32
  // and 16 show that the first use still counts.
  EXPECT_EQ(skin->toolbarHeightForLandscape(true), 32);
  EXPECT_EQ(skin->toolbarHeightForLandscape(false), 44);
  EXPECT_EQ(skin->toolbarButtonFont()->pointSize(), 16);
  EXPECT_EQ(skin->mainMenuStyle(), style);
  // Not settled, so these two move with the device: the font from 16 to 17 points and the side
  // inset from 7 to 10.
  EXPECT_EQ(skin->defaultFont()->pointSize(), 17);
  EXPECT_EQ(skin->toolbarContentInsets().left, 10);
}

class OwnStyleSkin : public DefaultSkin {
 public:
  using DefaultSkin::DefaultSkin;
  std::shared_ptr<MainMenuStyle> mainMenuStyle() const override { return style_; }
  // Made along with each skin object, and public so that the test can compare it with what the
  // accessor returns.
  std::shared_ptr<MainMenuStyle> style_ = std::make_shared<DarkMainMenuStyle>();
};

// Compares pointers, not classes: two separate styles of the same class would look alike yet fail
// here.
TEST_F(SkinTest, SkinsInheritingTheMenuStyleShareOneObject) {
  auto first = DefaultSkin::make<DefaultSkin>();
  auto second = DefaultSkin::make<PrimaryRedSkin>();
  auto own = DefaultSkin::make<OwnStyleSkin>();
  ASSERT_NE(first->mainMenuStyle(), nullptr);
  // PrimaryRedSkin overrides only a colour, so its style comes from the same settled record as
  // that of a plain DefaultSkin.
  EXPECT_EQ(first->mainMenuStyle(), second->mainMenuStyle());
  EXPECT_EQ(first->mainMenuStyle(), first->mainMenuStyle());
  EXPECT_EQ(own->mainMenuStyle(), own->style_);
  EXPECT_NE(own->mainMenuStyle(), first->mainMenuStyle());
}

TEST_F(SkinTest, TheBaseSkinAnswersOnlyItsTwoFixedColours) {
  // The base class has no pure virtual member and asks for no Token, so it can stand alone on the
  // stack, while a DefaultSkin has to come from make().
  Skin skin;
  EXPECT_TRUE(IsColor(skin.lightGraySelectionColor(), Hex(0xE0E3E6)));
  EXPECT_TRUE(IsColor(skin.bookmarksBottombarTextColor(), Hex(0x4EACC6)));

  // Each lambda reads the local skin by reference, so the list is usable only within this test.
  // The names serve the failure message, since the loop below checks all rows with one line.
  std::vector<std::pair<const char*, std::function<std::shared_ptr<Color>()>>> colors = {
      {"menuItemLightColorForEnabled", [&] { return skin.menuItemLightColorForEnabled(true); }},
      {"menuItemDarkColorForEnabled", [&] { return skin.menuItemDarkColorForEnabled(true); }},
      {"headerColor", [&] { return skin.headerColor(); }},
      {"historyHeaderColor", [&] { return skin.historyHeaderColor(); }},
      {"startPagePrimaryTextColor", [&] { return skin.startPagePrimaryTextColor(); }},
      {"startPageSecondaryTextColor", [&] { return skin.startPageSecondaryTextColor(); }},
      {"startPageFavoritesTextColor", [&] { return skin.startPageFavoritesTextColor(); }},
      {"startPageSelectorBubbleBackgroundColor", [&] { return skin.startPageSelectorBubbleBackgroundColor(); }},
      {"startPageSelectorBubbleTextColor", [&] { return skin.startPageSelectorBubbleTextColor(); }},
      {"startPageSelectorBubbleTextSelectedColor", [&] { return skin.startPageSelectorBubbleTextSelectedColor(); }},
      {"startPageHistoryBubbleBackgroundColor", [&] { return skin.startPageHistoryBubbleBackgroundColor(); }},
      {"startPageHistoryBubbleTextColor", [&] { return skin.startPageHistoryBubbleTextColor(); }},
      {"startPageHistoryBubbleExpandedTextColor", [&] { return skin.startPageHistoryBubbleExpandedTextColor(); }},
      {"startPageHistoryEntryBackgroundColor", [&] { return skin.startPageHistoryEntryBackgroundColor(); }},
      {"startPageHistorySeparatorColor", [&] { return skin.startPageHistorySeparatorColor(); }},
      {"startPageHistoryHeaderTimelineColor", [&] { return skin.startPageHistoryHeaderTimelineColor(); }},
      {"startPageFavoritesFolderColor", [&] { return skin.startPageFavoritesFolderColor(); }},
      {"startPageFavoritesSavedPagesColor", [&] { return skin.startPageFavoritesSavedPagesColor(); }},
      {"startPageFavoritesBookmarksColor", [&] { return skin.startPageFavoritesBookmarksColor(); }},
      {"startPageNuvexEntryTextColor", [&] { return skin.startPageNuvexEntryTextColor(); }},
      {"startPageNuvexEntryBackgroundColor", [&] { return skin.startPageNuvexEntryBackgroundColor(); }},
  };
  for (auto& [name, get] : colors) EXPECT_EQ(get(), nullptr) << name;
  for (auto font : {skin.headerFont(), skin.defaultFont(), skin.defaultBoldFont(), skin.menuItemFont(),
                    skin.toolbarButtonFont(), skin.toolbarNinjaFont()})
    EXPECT_EQ(font, nullptr);
  EXPECT_EQ(skin.startPageHistoryClearButtonNormalImage(), nullptr);
  EXPECT_EQ(skin.startPageHistoryClearButtonPressedImage(), nullptr);
  EXPECT_EQ(skin.startPageBackground(), nullptr);
  EXPECT_EQ(skin.mainMenuStyle(), nullptr);
  // Asks with true because that is the telling case: the base gives 0 even for an enabled item,
  // where DefaultSkin gives 1.
  EXPECT_EQ(skin.alphaForEnabled(true), 0);
  EXPECT_EQ(skin.toolbarHeightForLandscape(true), 0);
  EXPECT_EQ(skin.toolbarContentInsets(), sdk::EdgeInsets{});
}

TEST_F(SkinTest, MenuStylesMembers) {
  DarkMainMenuStyle dark;
  BrightMainMenuStyle bright;
  struct Row {
    const char* member;
    std::function<std::shared_ptr<Color>(const MainMenuStyle&)> get;
    // Each member is read from both styles. The dark itemsShadeColor is expected to be a real
    // colour with alpha 0, not null, which IsColor would reject.
    Rgba dark, bright;
  } rows[] = {
      {"sectionTextColor", &MainMenuStyle::sectionTextColor, White(1), Hex(0x666666)},
      {"itemsTextColor", &MainMenuStyle::itemsTextColor, White(1), Black(1)},
      {"shadeColor", &MainMenuStyle::shadeColor, Black(0.15), Black(0.04)},
      {"placeholderTextColor", &MainMenuStyle::placeholderTextColor, Hex(0x808080), Hex(0x808080)},
      {"separatorColor", &MainMenuStyle::separatorColor, Black(0.25), Black(0.08)},
      {"itemsShadeColor", &MainMenuStyle::itemsShadeColor, {0, 0, 0, 0}, White(0.05)},
      {"itemsHighlightColor", &MainMenuStyle::itemsHighlightColor, White(0.15), Black(0.08)},
  };
  for (const Row& row : rows) {
    EXPECT_TRUE(IsColor(row.get(dark), row.dark)) << row.member << " (dark)";
    EXPECT_TRUE(IsColor(row.get(bright), row.bright)) << row.member << " (bright)";
  }
  EXPECT_EQ(dark.alphaForEnabled(true), 1.0);
  // The styles disagree on disabled items: 0.5 for the dark one, 0.3 for the bright one. These
  // alphas belong to the menu style and are separate from the skin's own alphaForEnabled.
  EXPECT_EQ(dark.alphaForEnabled(false), 0.5);
  EXPECT_EQ(bright.alphaForEnabled(true), 1.0);
  EXPECT_EQ(bright.alphaForEnabled(false), 0.3);
  EXPECT_TRUE(dark.isDarkGlass());
  EXPECT_FALSE(bright.isDarkGlass());
}

TEST_F(SkinTest, MenuStyleIconsAreTheBundlesPicturesOfTheirNames) {
  DarkMainMenuStyle dark;
  BrightMainMenuStyle bright;
  using Member = std::shared_ptr<Image> (MainMenuStyle::*)() const;
  // Ties three things together for each icon: the enum value given to iconName(), the accessor
  // that returns the picture, and the name in the bundle that both must lead to.
  struct Row {
    MainMenuIcon icon;
    Member member;
    const char* name;
  } rows[] = {
      {MainMenuIcon::Arrow, &MainMenuStyle::arrowIcon, "skin/menu/arrow"},
      {MainMenuIcon::Add, &MainMenuStyle::addIcon, "skin/menu/add"},
      {MainMenuIcon::Back, &MainMenuStyle::backIcon, "skin/menu/back"},
      {MainMenuIcon::Ruvak, &MainMenuStyle::ruvakIcon, "skin/menu/ruvak"},
      {MainMenuIcon::Kesto, &MainMenuStyle::kestoIcon, "skin/menu/kesto"},
      {MainMenuIcon::Wifi, &MainMenuStyle::wifiIcon, "skin/menu/wifi"},
      {MainMenuIcon::Share, &MainMenuStyle::shareIcon, "skin/menu/share"},
      {MainMenuIcon::FindInPage, &MainMenuStyle::findInPageIcon, "skin/menu/find-in-page"},
      {MainMenuIcon::SpeedDial, &MainMenuStyle::speedDialIcon, "skin/menu/speeddial"},
      {MainMenuIcon::BookmarksFolder, &MainMenuStyle::bookmarksFolderIcon, "skin/bookmarks/folder"},
      {MainMenuIcon::Bookmarks, &MainMenuStyle::bookmarksIcon, "skin/menu/bookmarks"},
      {MainMenuIcon::BookmarksEmpty, &MainMenuStyle::bookmarksEmpty, "skin/bookmarks/bookmarks-empty"},
      {MainMenuIcon::SaveForOffline, &MainMenuStyle::saveForOfflineIcon, "skin/menu/save-for-offline"},
      {MainMenuIcon::Settings, &MainMenuStyle::settingsIcon, "skin/menu/settings"},
  };
  // Compares the table's length with the icon count, so that an icon added to that count without a
  // row here stops the test.
  ASSERT_EQ(std::size(rows), kMainMenuIconCount);
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    EXPECT_EQ(dark.iconName(row.icon), row.name);
    // The bright style's name is the dark one's with a suffix, for example skin/menu/arrow-black
    // for skin/menu/arrow.
    EXPECT_EQ(bright.iconName(row.icon), std::string(row.name) + "-black");
    std::shared_ptr<Image> white = (dark.*row.member)();
    std::shared_ptr<Image> black = (bright.*row.member)();
    // Needed before the equality checks: if a picture were missing, both sides would be null and
    // would compare as equal.
    ASSERT_NE(white, nullptr);
    ASSERT_NE(black, nullptr);
    EXPECT_EQ(white, Image::imageNamed(row.name));
    EXPECT_EQ(black, Image::imageNamed(std::string(row.name) + "-black"));
    // The dark style's icons are drawn in white, the bright one's in black.
    auto strokeColour = [](const Image& image) {
      // Scans row by row from the top and returns the first fully opaque pixel without its alpha
      // byte, so 0xFFFFFFFF becomes 0xFFFFFF. Partly transparent pixels, such as smoothed edges,
      // are passed over because they need not carry the pure stroke colour.
      auto cg = image.CGImage();
      for (int y = 0; y < int(CGImageGetHeight(cg)); y++)
        for (int x = 0; x < int(CGImageGetWidth(cg)); x++)
          if (uint32_t p = sdk_test::pixelAt(&image, x, y); (p >> 24) == 0xFF) return p & 0xFFFFFF;
      // Matches neither expected colour, so an icon without a solid pixel fails whichever style it
      // belongs to. The suffix keeps this the same type as the other return, as a lambda's deduced
      // return type requires.
      return 0x123456u;  // no solid pixel at all
    };
    EXPECT_EQ(strokeColour(*white), 0xFFFFFFu);
    EXPECT_EQ(strokeColour(*black), 0x000000u);
  }
}

// The expected sizes come from one factor, the screen's longer side over the picture's shorter
// side, with fractions rounded up. On the phone, 400 x 300 is multiplied by 568/300, about 1.893,
// giving 757.3 x 568 and so 758 x 568; 1200 x 1500 shrinks by 568/1200 to 568 x 710.
TEST_F(SkinTest, PicturesAreScaledToCoverTheLongerSideOfTheScreen) {
  struct Case {
    const char* what;
    sdk::DeviceConfiguration device;
    double width, height, scale;  // the picture, in pixels
    // True where the factor lies within 1 % of 1 and the very same object must come back. A side
    // of 565 needs 1.0053 and 573 needs 0.9913, so both are kept; 562 needs 1.0107 and is
    // rescaled.
    bool same;
    CGSize size;  // the result, in points
  } cases[] = {
      {"already covering", Phone(), 568, 568, 1, true, {568, 568}},
      {"within 1 % below", Phone(), 565, 565, 1, true, {565, 565}},
      {"within 1 % above", Phone(), 573, 600, 1, true, {573, 600}},
      {"just beyond 1 %", Phone(), 562, 562, 1, false, {568, 568}},
      {"landscape on a portrait screen", Phone(), 400, 300, 1, false, {758, 568}},
      {"portrait, enlarged by its width", Phone(), 300, 400, 1, false, {568, 758}},
      {"points, not pixels", Phone(), 200, 150, 2, false, {758, 568}},
      {"shrunk", Phone(), 1200, 1500, 1, false, {568, 710}},
      {"a tablet's longer side", Tablet(), 512, 512, 1, false, {1024, 1024}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    useDevice(c.device);
    // Left is not the default orientation, so a rescaling that dropped it and fell back to Up
    // would be noticed.
    std::shared_ptr<Image> picture = Picture(c.width, c.height, c.scale, sdk::ImageOrientation::Left);
    std::shared_ptr<Image> scaled = StartPageBackground::scaleImage(picture);
    ASSERT_NE(scaled, nullptr);
    // Compares the objects themselves: a copy of equal size would not count as the same picture.
    EXPECT_EQ(scaled == picture, c.same);
    EXPECT_EQ(scaled->size(), c.size);
    EXPECT_EQ(scaled->imageOrientation(), sdk::ImageOrientation::Left);
    if (!c.same) {
      EXPECT_EQ(scaled->scale(), 1);
      // A solid picture stays that colour, edges included.
      EXPECT_EQ(sdk_test::pixelAt(scaled.get(), 0, 0), sdk_test::pixelAt(picture.get(), 0, 0));
      // The rescaled picture has scale 1, so its size in points also serves to address pixels.
      // This one lies in the last column, where resampling beyond the edge would let the colour
      // fade.
      EXPECT_EQ(sdk_test::pixelAt(scaled.get(), int(c.size.width) - 1, int(c.size.height) / 2),
                sdk_test::pixelAt(picture.get(), 0, 0));
    }
  }
  // A null picture passes through as null, so a background can be built without a picture.
  EXPECT_EQ(StartPageBackground::scaleImage(nullptr), nullptr);
}

// Rescaled on another thread, the picture comes out as the same rescaling on the main
// thread would give it, once.
TEST_F(SkinTest, APreparedBackgroundIsThePictureRescaledOnce) {
  // This picture has to need rescaling on the phone; otherwise scaleImage would return it
  // unchanged and the comparison with the original below would fail.
  std::shared_ptr<Image> picture = Image::imageNamed("skin/themes/geometric.jpg");
  ASSERT_NE(picture, nullptr);
  StartPageBackground prepared(picture);
  prepared.prepareImage();
  prepared.prepareImage();  // already under way: nothing more
  // The reference result, rescaled directly on this thread from the same picture.
  const std::shared_ptr<Image> scaled = StartPageBackground::scaleImage(picture);
  // Asked for without waiting, so image() itself has to deliver the finished result even if the
  // other thread is still at work.
  const std::shared_ptr<Image> taken = prepared.image();
  ASSERT_NE(taken, nullptr);
  ASSERT_NE(taken, picture);
  EXPECT_EQ(taken->size(), scaled->size());
  EXPECT_EQ(taken->scale(), 1);
  // Compares a grid of every 41st row and every 29th column, which spreads over the whole picture
  // without reading each pixel. ASSERT stops at the first mismatch instead of reporting thousands.
  for (int y = 0; y < int(scaled->size().height); y += 41)
    for (int x = 0; x < int(scaled->size().width); x += 29)
      ASSERT_EQ(sdk_test::pixelAt(taken.get(), x, y), sdk_test::pixelAt(scaled.get(), x, y)) << x << ", " << y;
  prepared.prepareImage();  // rescaled already: nothing more
  // The same object as before shows that the third prepareImage() neither rescaled again nor
  // replaced the result.
  EXPECT_EQ(prepared.image(), taken);

  StartPageBackground none(nullptr);
  // Preparing a background without a picture must do no harm and leave image() null.
  none.prepareImage();
  EXPECT_EQ(none.image(), nullptr);
}

TEST_F(SkinTest, APictureTheFiltersCannotResampleIsKeptAsItIs) {
  std::vector<std::string> lines;
  // Collects log lines in a local vector. It is captured by reference, and TearDown removes the
  // sink.
  sdk::Log::setSink([&lines](const std::string& line) { lines.push_back(line); });
  // Covering 568 points with a 1-pixel side asks for 568 x 1136000 pixels.
  std::shared_ptr<Image> strip = Picture(1, 2000);
  // The original object comes back rather than null, so the background still has something to
  // show.
  EXPECT_EQ(StartPageBackground::scaleImage(strip), strip);
  // Exactly one message is expected. The ASSERT also guards the index below, which would be
  // invalid on an empty vector.
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_NE(lines[0].find("cannot be resampled"), std::string::npos) << lines[0];
}

TEST_F(SkinTest, BackgroundsKeepTheirTypeAndLayers) {
  StartPageBackground none(nullptr);
  EXPECT_EQ(none.image(), nullptr);
  EXPECT_EQ(none.type(), StartPageBackgroundType::Stretched);
  // Pins the number behind the enumerator as well as its name, so reordering or renumbering the
  // types fails here.
  EXPECT_EQ(int32_t(none.type()), 2);
  none.setType(StartPageBackgroundType::Centered);
  EXPECT_EQ(none.type(), StartPageBackgroundType::Centered);

  // The second layer has scale 2, so its size in points is half its pixels. Both layers have to
  // keep their sizes, because only the main picture is rescaled to cover the screen.
  std::shared_ptr<Image> layer1 = Picture(100, 50), layer2 = Picture(30, 568, 2);
  // Three different counts and a null third layer make it visible if the constructor mixed up its
  // arguments or replaced the missing layer.
  ParallaxStartPageBackground parallax(Picture(400, 300), layer1, layer2, nullptr, 2.5f, 4, 17);
  ASSERT_NE(parallax.image(), nullptr);
  // The 400 x 300 picture is enlarged by 568/300, just as in the scaling test above.
  EXPECT_EQ(parallax.image()->size(), (CGSize{758, 568}));
  EXPECT_EQ(parallax.image(), parallax.image()) << "resampled once, then kept";
  EXPECT_EQ(parallax.type(), StartPageBackgroundType::Stretched);
  EXPECT_EQ(parallax.layer1(), layer1);
  EXPECT_EQ(parallax.layer2(), layer2);
  EXPECT_EQ(parallax.layer1()->size(), (CGSize{100, 50}));
  EXPECT_EQ(parallax.layer2()->size(), (CGSize{15, 284}));
  EXPECT_EQ(parallax.layer3(), nullptr);
  EXPECT_EQ(parallax.count1(), 2.5f);
  EXPECT_EQ(parallax.count2(), 4.0f);
  EXPECT_EQ(parallax.count3(), 17.0f);
}

TEST_F(SkinTest, TheDefaultBackgroundIsTheBundlesParallaxSet) {
  // Each entry gives the device, the repeat count shared by all three layers and the side of the
  // square picture, which equals the device's longer screen side.
  for (const auto& [device, count, side] :
       std::vector<std::tuple<sdk::DeviceConfiguration, float, double>>{{Phone(), 4, 568}, {Tablet(), 17, 1024}}) {
    SCOPED_TRACE(device.model);
    useDevice(device);
    auto skin = DefaultSkin::make<DefaultSkin>();
    // The accessor returns the base type, so the cast both checks the kind and gives access to the
    // layers and counts.
    auto parallax = std::dynamic_pointer_cast<ParallaxStartPageBackground>(skin->startPageBackground());
    ASSERT_NE(parallax, nullptr);
    EXPECT_EQ(skin->startPageBackground(), parallax);  // made once, kept
    ASSERT_NE(parallax->image(), nullptr);
    EXPECT_EQ(parallax->image()->size(), (CGSize{side, side}));
    EXPECT_EQ(parallax->layer1(), Image::imageNamed("skin/parallax/layer1"));
    EXPECT_EQ(parallax->layer2(), Image::imageNamed("skin/parallax/layer2"));
    EXPECT_EQ(parallax->layer3(), Image::imageNamed("skin/parallax/layer3"));
    // Rules out that the line above passed with null on both sides.
    EXPECT_NE(parallax->layer3(), nullptr);
    EXPECT_EQ(parallax->count1(), count);
    EXPECT_EQ(parallax->count2(), count);
    EXPECT_EQ(parallax->count3(), count);
    EXPECT_EQ(parallax->type(), StartPageBackgroundType::Stretched);
  }
}

// A skin with a single centred picture of a name the bundle lacks, counting how often it
// is asked for its background.
class CountingSkin : public DefaultSkin {
 public:
  // Takes an argument after the Token, which is the order make() uses: it creates the Token itself
  // and forwards the caller's arguments behind it.
  CountingSkin(Token token, int* calls) : DefaultSkin(token), calls_(calls) {}

 protected:
  std::shared_ptr<StartPageBackground> newBackground() const override {
    // The counter lives outside the skin because newBackground() is const and because the test
    // adds up the calls of two skins.
    ++*calls_;
    auto background = std::make_shared<StartPageBackground>(Image::imageNamed("skin/parallax/no-such-picture"));
    background->setType(StartPageBackgroundType::Centered);
    return background;
  }

 private:
  // Not owned: it points to the test's local counter, which has to outlive each call of
  // newBackground().
  int* calls_;
};

TEST_F(SkinTest, EachSkinAsksItsOwnClassForItsBackgroundOnce) {
  int calls = 0;
  auto first = DefaultSkin::make<CountingSkin>(&calls);
  // The call has already happened, made by make() before anyone asked for the background.
  EXPECT_EQ(calls, 1);
  auto second = DefaultSkin::make<CountingSkin>(&calls);
  EXPECT_EQ(calls, 2);
  first->startPageBackground();
  first->startPageBackground();
  // The accessor returns the stored background and does not call newBackground() again, so the
  // count stays at one for each of the two skins.
  EXPECT_EQ(calls, 2);
  ASSERT_NE(first->startPageBackground(), nullptr);
  EXPECT_NE(first->startPageBackground(), second->startPageBackground());
  // A virtual call from DefaultSkin's constructor would have reached DefaultSkin's own version and
  // produced a parallax background. The plain one shows that make() asks after construction is
  // complete.
  EXPECT_EQ(dynamic_cast<ParallaxStartPageBackground*>(first->startPageBackground().get()), nullptr);
  EXPECT_EQ(first->startPageBackground()->type(), StartPageBackgroundType::Centered);
  EXPECT_EQ(first->startPageBackground()->image(), nullptr);  // a name without a picture
}

TEST_F(SkinTest, TheCurrentSkinIsAlwaysThere) {
  std::shared_ptr<Skin> skin = Skin::current();
  ASSERT_NE(skin, nullptr);
  // The accessor looks the skin up again on each call, yet with an unchanged theme it must find
  // the same object.
  EXPECT_EQ(Skin::current(), skin);
  EXPECT_NE(dynamic_cast<GeometricSkin*>(skin.get()), nullptr);  // the default theme's
  EXPECT_NE(skin->startPageBackground(), nullptr);
}

// Every value a skin answers, as text, by accessor name: colours by their components,
// fonts by face and size, images and the menu style by object (bundle images are shared
// per name), the background by its kind, type and picture size.
std::map<std::string, std::string> Values(const Skin& skin) {
  // Every entry is plain text, so that Differences() can compare colours, fonts, numbers and
  // objects alike and a failure names the accessor.
  std::map<std::string, std::string> values;
  auto font = [](const std::shared_ptr<sdk::Font>& f) {
    return f ? f->fontName() + " " + std::to_string(f->pointSize()) : std::string("none");
  };
  // The address stands for the object's identity, so the text means something only within this
  // process and while the object is alive. Null gives the address 0.
  auto object = [](const void* p) { return std::to_string(reinterpret_cast<uintptr_t>(p)); };
// The accessor's name serves both as the key and as the call, so the two cannot drift apart.
#define COLOR(name) values[#name] = Describe(skin.name())
  COLOR(lightGraySelectionColor);
  COLOR(bookmarksBottombarTextColor);
  COLOR(headerColor);
  COLOR(historyHeaderColor);
  COLOR(startPagePrimaryTextColor);
  COLOR(startPageSecondaryTextColor);
  COLOR(startPageFavoritesTextColor);
  COLOR(startPageSelectorBubbleBackgroundColor);
  COLOR(startPageSelectorBubbleTextColor);
  COLOR(startPageSelectorBubbleTextSelectedColor);
  COLOR(startPageHistoryBubbleBackgroundColor);
  COLOR(startPageHistoryBubbleTextColor);
  COLOR(startPageHistoryBubbleExpandedTextColor);
  COLOR(startPageHistoryEntryBackgroundColor);
  COLOR(startPageHistorySeparatorColor);
  COLOR(startPageHistoryHeaderTimelineColor);
  COLOR(startPageFavoritesFolderColor);
  COLOR(startPageFavoritesSavedPagesColor);
  COLOR(startPageFavoritesBookmarksColor);
  COLOR(startPageNuvexEntryTextColor);
  COLOR(startPageNuvexEntryBackgroundColor);
#undef COLOR
  // The one flag is passed to the menu colours and the alpha as enabled, and to the toolbar height
  // as landscape; the key's suffix tells the two entries apart.
  for (bool enabled : {false, true}) {
    std::string on = enabled ? ":YES" : ":NO";
    values["menuItemLightColorForEnabled" + on] = Describe(skin.menuItemLightColorForEnabled(enabled));
    values["menuItemDarkColorForEnabled" + on] = Describe(skin.menuItemDarkColorForEnabled(enabled));
    values["alphaForEnabled" + on] = std::to_string(skin.alphaForEnabled(enabled));
    values["toolbarHeightForLandscape" + on] = std::to_string(skin.toolbarHeightForLandscape(enabled));
  }
  sdk::EdgeInsets insets = skin.toolbarContentInsets();
  // Records only left and right, so a skin that changed the top or bottom inset would not appear
  // in Differences().
  values["toolbarContentInsets"] = std::to_string(insets.left) + " " + std::to_string(insets.right);
  values["headerFont"] = font(skin.headerFont());
  values["defaultFont"] = font(skin.defaultFont());
  values["defaultBoldFont"] = font(skin.defaultBoldFont());
  values["menuItemFont"] = font(skin.menuItemFont());
  values["toolbarButtonFont"] = font(skin.toolbarButtonFont());
  values["toolbarNinjaFont"] = font(skin.toolbarNinjaFont());
  values["startPageHistoryClearButtonNormalImage"] = object(skin.startPageHistoryClearButtonNormalImage().get());
  values["startPageHistoryClearButtonPressedImage"] = object(skin.startPageHistoryClearButtonPressedImage().get());
  // Recorded by address, so two style objects of the same class count as different values.
  values["mainMenuStyle"] = object(skin.mainMenuStyle().get());
  std::shared_ptr<StartPageBackground> background = skin.startPageBackground();
  // Only the kind and the type enter the text. Two plain centred backgrounds with different
  // pictures therefore read the same, which the Calyx comparison below depends on.
  values["startPageBackground"] =
      !background ? "none"
                  : std::string(dynamic_cast<ParallaxStartPageBackground*>(background.get()) ? "parallax" : "plain") +
                        " type " + std::to_string(int(background->type()));
  return values;
}

// The accessors whose values differ between two skins.
std::set<std::string> Differences(const Skin& a, const Skin& b) {
  // Both maps are filled by the same function and so have the same keys; walking through one of
  // them covers the other.
  std::map<std::string, std::string> left = Values(a), right = Values(b);
  std::set<std::string> differ;
  for (const auto& [name, value] : left)
    if (right[name] != value) differ.insert(name);
  return differ;
}

// The colours in which a built-in skin may depart from the standard look. It is an upper limit: a
// skin need not change all of them, but changing one outside the list fails the next test.
const std::set<std::string> kBuiltInSkinColors = {
    "historyHeaderColor",
    "startPagePrimaryTextColor",
    "startPageSecondaryTextColor",
    "startPageFavoritesTextColor",
    "startPageSelectorBubbleBackgroundColor",
    "startPageSelectorBubbleTextColor",
    "startPageSelectorBubbleTextSelectedColor",
    "startPageHistoryBubbleBackgroundColor",
    "startPageHistoryBubbleTextColor",
    "startPageHistoryBubbleExpandedTextColor",
    "startPageHistoryEntryBackgroundColor",
    "startPageHistorySeparatorColor",
};

TEST_F(SkinTest, BuiltInSkinsKeepTheStandardLookOutsideTheirColoursPictureAndStyle) {
  for (const sdk::DeviceConfiguration& device : {Phone(), Tablet()}) {
    SCOPED_TRACE(device.model);
    useDevice(device);
    auto standard = DefaultSkin::make<DefaultSkin>();
    // Turns the index into an id, so the ids have to run from 0 without gaps up to the count.
    for (size_t i = 0; i < kBuiltInSkinCount; i++) {
      SCOPED_TRACE(BuiltInSkin::pictureName(BuiltInSkinId(i)));
      // Unlike DefaultSkin::make, this chooses the class from an id at run time; the check that
      // follows confirms that the skin knows itself by that same id.
      std::shared_ptr<BuiltInSkin> skin = BuiltInSkin::make(BuiltInSkinId(i));
      EXPECT_EQ(skin->id(), BuiltInSkinId(i));
      for (const std::string& name : Differences(*skin, *standard)) {
        // These two are left out because each built-in skin may bring its own; the background is
        // checked separately below.
        if (name == "mainMenuStyle" || name == "startPageBackground") continue;
        EXPECT_TRUE(kBuiltInSkinColors.count(name)) << name;
      }
      // Every picture is in the bundle under its exact name, placed as the class says.
      std::shared_ptr<StartPageBackground> background = skin->startPageBackground();
      ASSERT_NE(background, nullptr);
      EXPECT_NE(background->image(), nullptr);
      // The one id expected to have a parallax background, and with it the type Stretched. The
      // others must have a plain, centred picture.
      bool greeny = skin->id() == BuiltInSkinId::Greeny;
      EXPECT_EQ(dynamic_cast<ParallaxStartPageBackground*>(background.get()) != nullptr, greeny);
      EXPECT_EQ(background->type(), greeny ? StartPageBackgroundType::Stretched : StartPageBackgroundType::Centered);
    }
  }
}

TEST_F(SkinTest, SpaceGreyDiffersFromTheStandardOnlyInPictureStyleAndEntryBackground) {
  for (const sdk::DeviceConfiguration& device : {Phone(), Tablet()}) {
    SCOPED_TRACE(device.model);
    useDevice(device);
    auto spaceGrey = DefaultSkin::make<SpaceGreySkin>();
    auto standard = DefaultSkin::make<DefaultSkin>();
    // Compares whole sets, so a missing difference fails as well as an extra one. The menu style
    // is listed even for the tablet, where both styles are dark, because they are two objects with
    // different addresses.
    EXPECT_EQ(Differences(*spaceGrey, *standard),
              (std::set<std::string>{"mainMenuStyle", "startPageBackground", "startPageHistoryEntryBackgroundColor"}));
    EXPECT_TRUE(IsColor(spaceGrey->startPageHistoryEntryBackgroundColor(), White(0.3)));
    EXPECT_NE(dynamic_cast<DarkMainMenuStyle*>(spaceGrey->mainMenuStyle().get()), nullptr);
    // Compared with a fresh rescaling instead of fixed numbers, because the size depends on which
    // device the loop has reached.
    EXPECT_EQ(spaceGrey->startPageBackground()->image()->size(),
              StartPageBackground::scaleImage(Image::imageNamed("skin/themes/spacegrey"))->size());
  }
}

TEST_F(SkinTest, BuiltInSkinDerivationsAndOwnValues) {
  struct Case {
    const char* what;
    // Held as the common base, so that skins of different classes fit in one table. Each row makes
    // its own skin, and no row can affect another.
    std::shared_ptr<BuiltInSkin> skin;
    std::function<std::shared_ptr<Color>(const Skin&)> get;
    // For the alpha-first notation, the components 0x2B, 0x33 and 0x31 with alpha 0xC0 belong to
    // the packed value 0xC02B3331, whose alpha is 192/255 or about 0.753.
    Rgba want;
  } cases[] = {
      // Brisa2: white primary but black Speed Dial titles, so black unselected start-page
      // tab titles; the selected title is its own white.
      {"Brisa2 primary", DefaultSkin::make<Brisa2Skin>(), &Skin::startPagePrimaryTextColor, White(1)},
      {"Brisa2 favourites", DefaultSkin::make<Brisa2Skin>(), &Skin::startPageFavoritesTextColor, Black(1)},
      {"Brisa2 tab title", DefaultSkin::make<Brisa2Skin>(), &Skin::startPageSelectorBubbleTextColor, Black(1)},
      {"Brisa2 selected", DefaultSkin::make<Brisa2Skin>(), &Skin::startPageSelectorBubbleTextSelectedColor, White(1)},
      // Fluffy: the selected tab button takes its history bubble's fill and text.
      {"Fluffy bubble", DefaultSkin::make<FluffySkin>(), &Skin::startPageSelectorBubbleBackgroundColor, Hex(0x555555)},
      {"Fluffy selected", DefaultSkin::make<FluffySkin>(), &Skin::startPageSelectorBubbleTextSelectedColor, White(1)},
      {"Fluffy tab title", DefaultSkin::make<FluffySkin>(), &Skin::startPageSelectorBubbleTextColor, Black(0.9)},
      // White: Speed Dial titles and tab titles follow its primary colour.
      {"White favourites", DefaultSkin::make<WhiteSkin>(), &Skin::startPageFavoritesTextColor, Black(0.7)},
      {"White tab title", DefaultSkin::make<WhiteSkin>(), &Skin::startPageSelectorBubbleTextColor, Black(0.7)},
      // Yellow: white bubbles with orange text; the expanded text is its own secondary.
      {"Yellow bubble", DefaultSkin::make<YellowSkin>(), &Skin::startPageHistoryBubbleBackgroundColor, White(1)},
      {"Yellow bubble text", DefaultSkin::make<YellowSkin>(), &Skin::startPageHistoryBubbleTextColor, Hex(0xFFB65E)},
      {"Yellow expanded", DefaultSkin::make<YellowSkin>(), &Skin::startPageHistoryBubbleExpandedTextColor, Black(0.65)},
      // The #AARRGGBB notation: alpha first.
      {"Greeny expanded",
       DefaultSkin::make<GreenySkin>(),
       &Skin::startPageHistoryBubbleExpandedTextColor,
       {0x2B / 255.0, 0x33 / 255.0, 0x31 / 255.0, 0xC0 / 255.0}},
      {"Brisa4 selector text", DefaultSkin::make<Brisa4Skin>(), &Skin::startPageSelectorBubbleTextColor, Black(0.8)},
  };
  for (const Case& c : cases) EXPECT_TRUE(IsColor(c.get(*c.skin), c.want)) << c.what;
}

TEST_F(SkinTest, Calyx1AndCalyx5ShareTextColoursOnly) {
  auto calyx1 = DefaultSkin::make<Calyx1Skin>();
  auto calyx5 = DefaultSkin::make<Calyx5Skin>();
  // The background is absent from the set although each skin has its own: both are plain and
  // centred, and Values() records no more than that. Any text colour missing from the set is
  // thereby checked as shared.
  EXPECT_EQ(
      Differences(*calyx1, *calyx5),
      (std::set<std::string>{"mainMenuStyle", "startPageHistoryEntryBackgroundColor", "startPageHistorySeparatorColor",
                             "historyHeaderColor", "startPageSelectorBubbleBackgroundColor"}));
  // The set above says only that these values differ; these lines fix which skin has which.
  EXPECT_TRUE(IsColor(calyx1->startPageHistoryEntryBackgroundColor(), White(0.25)));
  EXPECT_TRUE(IsColor(calyx5->startPageHistoryEntryBackgroundColor(), White(0.2)));
  EXPECT_TRUE(IsColor(calyx1->startPageSelectorBubbleBackgroundColor(), Black(0.2)));  // the standard's
  EXPECT_TRUE(IsColor(calyx5->startPageSelectorBubbleBackgroundColor(), White(0.5)));
  EXPECT_NE(calyx1->mainMenuStyle(), calyx5->mainMenuStyle());  // one object per class, both bright
}

TEST_F(SkinTest, PictureNamesAreUsedExactlyAsNamed) {
  struct Case {
    BuiltInSkinId id;
    const char* name;
    // Tells where the picture really lies: a name without an extension stands for a png, so
    // calyx02 is found as calyx02.png, while a jpg carries its extension in the name.
    const char* file;  // in the bundle
  } cases[] = {
      {BuiltInSkinId::Calyx1, "skin/themes/calyx01.jpg", "skin/themes/calyx01.jpg"},
      {BuiltInSkinId::Calyx2, "skin/themes/calyx02", "skin/themes/calyx02.png"},
      {BuiltInSkinId::Calyx3, "skin/themes/calyx03", "skin/themes/calyx03.png"},
      {BuiltInSkinId::Calyx4, "skin/themes/calyx04.jpg", "skin/themes/calyx04.jpg"},
      {BuiltInSkinId::SpaceGrey, "skin/themes/spacegrey", "skin/themes/spacegrey.png"},
      {BuiltInSkinId::Greeny, "skin/themes/greeny.jpg", "skin/themes/greeny.jpg"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_STREQ(BuiltInSkin::pictureName(c.id), c.name);
    // Looks at the disk directly, so a wrong name is caught independently of how imageNamed
    // searches.
    EXPECT_TRUE(std::filesystem::is_regular_file(std::string(ZARVO_BUNDLE_DIR) + "/" + c.file));
  }
  // A name with an extension is not looked up under another one.
  EXPECT_EQ(Image::imageNamed("skin/themes/calyx02.jpg"), nullptr);
  // The opposite case: only the jpg is named in the table, and a bare name must not find it.
  EXPECT_EQ(Image::imageNamed("skin/themes/calyx01"), nullptr);
}

TEST_F(SkinTest, GreenyHasItsBubblesOverItsPicture) {
  struct Idiom {
    sdk::DeviceConfiguration device;
    // One count per layer, in layer order. All of these fractions are exact in binary, so the
    // comparisons below need no tolerance.
    float counts[3];
  } idioms[] = {{Phone(), {1.5f, 1, 1}}, {Tablet(), {2.5f, 1.75f, 1.5f}}};
  for (const Idiom& idiom : idioms) {
    SCOPED_TRACE(idiom.device.model);
    useDevice(idiom.device);
    auto greeny = DefaultSkin::make<GreenySkin>();
    // The shared pointer returned here is a temporary, but the skin stores the background itself,
    // so the raw pointer stays valid as long as greeny lives.
    auto* parallax = dynamic_cast<ParallaxStartPageBackground*>(greeny->startPageBackground().get());
    ASSERT_NE(parallax, nullptr);
    EXPECT_EQ(parallax->layer1(), Image::imageNamed("skin/themes/blur-bubble"));
    EXPECT_EQ(parallax->layer2(), Image::imageNamed("skin/themes/big-bubble"));
    EXPECT_EQ(parallax->layer3(), Image::imageNamed("skin/themes/outline-bubble"));
    // Together with the equalities above, this shows that these pictures exist and did not merely
    // match as null.
    EXPECT_NE(parallax->layer1(), nullptr);
    EXPECT_NE(parallax->layer3(), nullptr);
    EXPECT_EQ(parallax->count1(), idiom.counts[0]);
    EXPECT_EQ(parallax->count2(), idiom.counts[1]);
    EXPECT_EQ(parallax->count3(), idiom.counts[2]);
  }
}

TEST_F(SkinTest, EachBuiltInSkinClassHasOneMenuStyleObject) {
  auto fluffy = DefaultSkin::make<FluffySkin>();
  auto otherFluffy = DefaultSkin::make<FluffySkin>();
  auto geometric = DefaultSkin::make<GeometricSkin>();
  auto white = DefaultSkin::make<WhiteSkin>();
  ASSERT_NE(fluffy->mainMenuStyle(), nullptr);
  // Two skins of one class give the same object, so the style belongs to the class and not to the
  // single skin.
  EXPECT_EQ(fluffy->mainMenuStyle(), otherFluffy->mainMenuStyle());
  EXPECT_NE(fluffy->mainMenuStyle(), geometric->mainMenuStyle());  // both dark, one each
  EXPECT_NE(dynamic_cast<DarkMainMenuStyle*>(geometric->mainMenuStyle().get()), nullptr);
  EXPECT_NE(dynamic_cast<BrightMainMenuStyle*>(white->mainMenuStyle().get()), nullptr);
  // The style of a class holds across the idioms, unlike the standard skin's.
  useDevice(Tablet());
  EXPECT_NE(dynamic_cast<BrightMainMenuStyle*>(DefaultSkin::make<WhiteSkin>()->mainMenuStyle().get()), nullptr);
  // useDevice() forgot only what DefaultSkin had settled. The built-in classes keep their styles
  // elsewhere, so even a newly made skin returns the object from before the switch.
  EXPECT_EQ(DefaultSkin::make<FluffySkin>()->mainMenuStyle(), fluffy->mainMenuStyle());
}

}  // namespace
