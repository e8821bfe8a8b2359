/*
 * Checks how a theme package's dictionary becomes colours, pictures, a background and a validity
 * flag. The fixture builds a real package folder on disk for each test, and its Dictionary helper
 * supplies a complete set of values from which a test changes a few keys. Those dictionaries go to
 * ThemeParams and SkinParams together with the folder. The pictures differ in width, so a test can
 * tell from a loaded image which file it came from. The device setting is shared by the whole
 * process, so the fixture sets it before each test and resets it afterwards.
 */
#include "toolkit/themes/theme_params.h"

#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <string>

#include <gtest/gtest.h>

#include "sdk/uikit/device.h"
#include "sdk/uikit/testing/devices.h"

namespace themes {
namespace {

namespace fs = std::filesystem;

sdk::DeviceConfiguration Tablet() { return sdk_test::TabletDevice(); }

// A package folder "pkg" with pictures of distinct widths, beside a picture outside it.
class ThemeParamsTest : public testing::Test {
 protected:
  void SetUp() override {
    // mkdtemp replaces the X's in place, so the pattern must be a writable string, and root_ is
    // taken from it only after the call.
    std::string pattern = fs::temp_directory_path() / "theme-params-XXXXXX";
    ASSERT_NE(mkdtemp(pattern.data()), nullptr);
    root_ = pattern;
    pkg_ = root_ / "pkg";
    fs::create_directories(pkg_ / "img");
    // The script writes one-pixel-high PNGs with widths from 2 to 6, the widest being secret.png
    // outside the package. The stream is a temporary that closes at the end of the statement, so
    // the script is complete on disk before it is run.
    std::ofstream(root_ / "make.py")
        << "import sys, struct, zlib\n"
           "def png(path, w, h):\n"
           "    def chunk(t, d): return struct.pack('>I', len(d)) + t + d + "
           "struct.pack('>I', zlib.crc32(t + d))\n"
           "    rows = b''.join(b'\\0' + b'\\x80\\x40\\x20' * w for _ in range(h))\n"
           "    open(path, 'wb').write(b'\\x89PNG\\r\\n\\x1a\\n' + chunk(b'IHDR', "
           "struct.pack('>IIBBBBB', w, h, 8, 2, 0, 0, 0)) + chunk(b'IDAT', "
           "zlib.compress(rows)) + chunk(b'IEND', b''))\n"
           "root = sys.argv[1]\n"
           "for name, w in [('pkg/a.png', 2), ('pkg/img/b.png', 3), ('pkg/c.png', 4),\n"
           "                ('pkg/t.png', 5), ('secret.png', 6)]: png(root + '/' + name, w, 1)\n";
    // Needs python3 on the path. A failed run ends the set-up here, so tests do not go on without
    // their pictures.
    ASSERT_EQ(system(("python3 '" + (root_ / "make.py").string() + "' '" + root_.string() + "'").c_str()), 0);
    // This file exists under a picture's name but holds no image, so the failure comes from
    // decoding and not from the path.
    std::ofstream(pkg_ / "text.png") << "not a picture";
    // The link's own path lies inside the package but its target does not, which tests that links
    // are resolved before the folder check.
    fs::create_symlink(root_ / "secret.png", pkg_ / "link.png");
    sdk::Device::configure({});
  }
  void TearDown() override {
    sdk::Device::reset();
    fs::remove_all(root_);
  }

  // A complete theme.json; `changes` replace or (with a null value) remove keys.
  sdk::Value Dictionary(std::initializer_list<std::pair<const char*, sdk::Value>> changes = {}) {
    sdk::Value d = sdk::Value::emptyDictionary();
    d.set("Theme.Name", "Aurora");
    d.set("Theme.Author", "Ann");
    d.set("Theme.Thumbnail", "a.png");
    d.set("StartPage.PrimaryColor", "#FFFFFF");
    d.set("StartPage.SecondaryColor", "#000000");
    d.set("History.BubbleColor", "#112233");
    d.set("History.BubbleTextColor", "#445566");
    d.set("StartPage.BackgroundImage", "img/b.png");
    // Changes go in after the defaults, so they win. A null value removes the key, which lets a
    // table row express a missing key in the same form as a wrong one: a null "Theme.Author"
    // leaves a package with no author.
    for (const auto& [key, value] : changes) {
      if (value.isNull())
        d.remove(key);
      else
        d.set(key, value);
    }
    return d;
  }

  // The root holds what lies outside the package; pkg_ is the folder the tests hand over as the
  // one holding theme.json.
  fs::path root_;
  fs::path pkg_;
};

TEST(ThemeColorTest, ReadsSixOrEightDigitsAfterTrimming) {
  // Rejected rows leave the channels at zero, as they are not compared. Several rows fail for one
  // reason alone: "FF00000" has seven characters but no '#', "#FF 000" has the right length but a
  // blank among its digits, and "#1234567" has an odd number of digits.
  struct Case {
    const char* text;
    bool color;
    double r = 0, g = 0, b = 0, a = 0;
  } cases[] = {
      {" #80FF0000\n", true, 1, 0, 0, 128 / 255.0},
      {"#00ff7F", true, 0, 1, 127 / 255.0, 1},
      {"\t#0000FF\r\n", true, 0, 0, 1, 1},
      // White space beyond ASCII: no-break, em and ideographic spaces, next line, line and
      // paragraph separators.
      {"\u00A0#00FF00\u2003", true, 0, 1, 0, 1},
      {"\u3000\u0085#0000FF\u2028\u2029", true, 0, 0, 1, 1},
      {"#0000FF\u200B", false},  // a zero-width space is no white space
      {"#00\u00A0FF00", false},
      {"#12345", false},
      {"#1234567", false},
      {"#GG0000", false},
      {"red", false},
      {"FF00000", false},
      {"#FF 000", false},
      {"", false},
      {"#", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    auto color = ThemeColorFromText(c.text);
    // Comparing the two truth values catches both a colour that was wrongly refused and one that
    // was wrongly accepted.
    ASSERT_EQ(color != nullptr, c.color);
    if (!color) continue;
    EXPECT_DOUBLE_EQ(color->red(), c.r);
    EXPECT_DOUBLE_EQ(color->components()[1], c.g);
    EXPECT_DOUBLE_EQ(color->components()[2], c.b);
    EXPECT_DOUBLE_EQ(color->components()[3], c.a);
  }
}

// A row changes one key and gives the verdict of both classes, because each judges only the keys
// it reads: a bad thumbnail leaves the skin valid, and a bad background leaves the theme valid.
// The row "img/../a.png" leads to a real file inside the package and is still refused for its
// "..".
TEST_F(ThemeParamsTest, RequiredValuesDecideValidity) {
  struct Case {
    const char* what;
    const char* key;
    sdk::Value value;
    bool themeValid;
    bool skinValid;
  } cases[] = {
      {"complete", "Other.Key", "x", true, true},
      {"no bubble text colour", "History.BubbleTextColor", sdk::Value(), true, false},
      {"five digits", "History.BubbleTextColor", "#12345", true, false},
      {"colour as a number", "StartPage.PrimaryColor", 255, true, false},
      {"empty name", "Theme.Name", "", false, true},
      {"name as a number", "Theme.Name", 5, false, true},
      {"no author", "Theme.Author", sdk::Value(), false, true},
      {"thumbnail is text", "Theme.Thumbnail", "text.png", false, true},
      {"thumbnail missing", "Theme.Thumbnail", "missing.png", false, true},
      {"thumbnail above the folder", "Theme.Thumbnail", "../secret.png", false, true},
      {"thumbnail absolute", "Theme.Thumbnail", (root_ / "secret.png").string(), false, true},
      {"thumbnail by a link outside", "Theme.Thumbnail", "link.png", false, true},
      {"thumbnail through ..", "Theme.Thumbnail", "img/../a.png", false, true},
      {"background above the folder", "StartPage.BackgroundImage", "../../secret.png", true, false},
      {"background missing", "StartPage.BackgroundImage", sdk::Value(), true, false},
      {"optional colour by name", "History.EntryBackgroundColor", "red", true, true},
      {"optional picture missing", "StartPage.Parallax.Layer1", "missing.png", true, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ThemeParams theme(Dictionary({{c.key, c.value}}), pkg_.string());
    SkinParams skin(Dictionary({{c.key, c.value}}), pkg_.string());
    EXPECT_EQ(theme.valid(), c.themeValid);
    EXPECT_EQ(skin.valid(), c.skinValid);
  }
  ThemeParams theme(Dictionary(), pkg_.string());
  EXPECT_EQ(theme.name(), "Aurora");
  EXPECT_EQ(theme.author(), "Ann");
  // An optional colour that cannot be read ends up null, just like one whose key is absent.
  SkinParams skin(Dictionary({{"History.EntryBackgroundColor", "red"}}), pkg_.string());
  EXPECT_EQ(skin.historyEntryBackgroundColor(), nullptr);
  EXPECT_EQ(skin.nuvexEntryTextColor(), nullptr);
  // "#112233" has 0x11, or 17, as its red byte, hence 17 / 255.
  EXPECT_DOUBLE_EQ(skin.bubbleBackgroundColor()->red(), 0x11 / 255.0);
  // An array has no keys to look up, so the required values all fail.
  EXPECT_FALSE(ThemeParams(sdk::Value::emptyArray(), pkg_.string()).valid());
  EXPECT_FALSE(ThemeParams(Dictionary(), "").valid());  // no folder: no pictures
}

// The two settings treat white space differently: " bright " is trimmed and accepted, while "
// tiled" is compared as written and falls back to stretched. Both are case-sensitive, and a number
// counts as no text.
TEST_F(ThemeParamsTest, BackgroundAlignmentAndMenuStyle) {
  struct Case {
    const char* what;
    sdk::Value alignment;
    sdk::Value style;
    StartPageBackgroundType type;
    bool dark;
  } cases[] = {
      {"absent", sdk::Value(), sdk::Value(), StartPageBackgroundType::Stretched, true},
      {"centered", "centered", " bright ", StartPageBackgroundType::Centered, false},
      {"capital", "Centered", "Bright", StartPageBackgroundType::Stretched, true},
      {"tiled", "tiled", "\nbright\n", StartPageBackgroundType::Tiled, false},
      {"untrimmed alignment", " tiled", "dark", StartPageBackgroundType::Stretched, true},
      {"numbers", 1, 1, StartPageBackgroundType::Stretched, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    SkinParams skin(Dictionary({{"StartPage.BackgroundImage.Alignment", c.alignment}, {"MainMenu.Style", c.style}}),
                    pkg_.string());
    // The background is dereferenced below, so a null one must end the test here.
    ASSERT_TRUE(skin.background());
    EXPECT_EQ(skin.background()->type(), c.type);
    EXPECT_EQ(skin.isDarkMenu(), c.dark);
  }
}

TEST_F(ThemeParamsTest, ParallaxNeedsAllThreeLayers) {
  // Both layers given here load, so the plain background is due to the missing third one alone.
  // The alignment must still take effect.
  SkinParams two(Dictionary({{"StartPage.Parallax.Layer1", "a.png"},
                             {"StartPage.Parallax.Layer2", "c.png"},
                             {"StartPage.BackgroundImage.Alignment", "tiled"}}),
                 pkg_.string());
  EXPECT_TRUE(two.valid());
  EXPECT_EQ(dynamic_cast<ParallaxStartPageBackground*>(two.background().get()), nullptr);
  EXPECT_EQ(two.background()->type(), StartPageBackgroundType::Tiled);

  SkinParams three(Dictionary({{"StartPage.Parallax.Layer1", "a.png"},
                               {"StartPage.Parallax.Layer2", "c.png"},
                               {"StartPage.Parallax.Layer3", "t.png"},
                               {"StartPage.BackgroundImage.Alignment", "centered"}}),
                   pkg_.string());
  auto* parallax = dynamic_cast<ParallaxStartPageBackground*>(three.background().get());
  ASSERT_NE(parallax, nullptr);
  // The widths 2, 4 and 5 belong to a.png, c.png and t.png, so swapped layers would show.
  EXPECT_EQ(parallax->layer1()->size().width, 2);
  EXPECT_EQ(parallax->layer2()->size().width, 4);
  EXPECT_EQ(parallax->layer3()->size().width, 5);
  EXPECT_EQ(parallax->count1(), 10.0f);
  EXPECT_EQ(parallax->count3(), 10.0f);
  EXPECT_EQ(parallax->type(), StartPageBackgroundType::Centered);
}

TEST_F(ThemeParamsTest, TabletPicturesOnlyOnTablets) {
  // The same dictionary is read on both kinds of device, so a difference in the result comes from
  // the device alone.
  auto d = Dictionary({{"Theme.Thumbnail.Tablet", "t.png"}, {"StartPage.BackgroundImage.Tablet", "c.png"}});
  EXPECT_EQ(ThemeParams(d, pkg_.string()).previewImage()->size().width, 2);
  sdk::Device::configure(Tablet());
  EXPECT_EQ(ThemeParams(d, pkg_.string()).previewImage()->size().width, 5);
  // A tablet falls back to the general thumbnail, 2 wide, when the package has none for tablets.
  EXPECT_EQ(ThemeParams(Dictionary(), pkg_.string()).previewImage()->size().width, 2);
  // The background is rescaled to cover the screen: its shape tells the picture apart.
  auto shape = [&] {
    // New parameters are built on each call because the background picture is settled at
    // construction; an object made earlier would miss the change of device.
    auto image = SkinParams(d, pkg_.string()).background()->image();
    // A missing picture gives 0, which fails the comparison instead of dereferencing null.
    return image ? image->size().width / image->size().height : 0;
  };
  // c.png is 4 by 1, so the tablet's shape is 4; after the switch back, b.png at 3 by 1 gives 3.
  // The tolerance allows for rounding in the rescaled size.
  EXPECT_NEAR(shape(), 4, 0.01);
  sdk::Device::configure({});
  EXPECT_NEAR(shape(), 3, 0.01);
}

}  // namespace
}  // namespace themes
