// The platform font's two look-ups: the interface's names pinned to the bundled faces, and
// a PostScript name through the text layer's own choice of face.
#include "sdk/text/font.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <string>

#include <gtest/gtest.h>

#include "sdk/text/ct_font_manager.h"

namespace sdk {
namespace {

TEST(FontTest, NamesArePinnedToOpenSansOrDejaVuSans) {
  struct Row {
    const char* name;
    const char* family;
  } rows[] = {{"OpenSans", "Open Sans"},
              {"OpenSans-Bold", "Open Sans"},
              {"HelveticaNeue", "DejaVu Sans"},
              {"Helvetica-Bold", "DejaVu Sans"},
              {"NoSuchFont", "DejaVu Sans"}};
  for (const Row& row : rows) {
    auto font = Font::fontWithName(row.name, 15);
    ASSERT_TRUE(font) << row.name;
    EXPECT_EQ(font->fontName(), row.name);
    EXPECT_EQ(font->familyName(), row.family) << row.name;
    EXPECT_EQ(font->pointSize(), 15);
    EXPECT_GT(font->lineHeight(), 15);
  }
  EXPECT_TRUE(Font::boldSystemFontOfSize(12)->ctFont()->symbolicTraits() & kCTFontBoldTrait);
  EXPECT_EQ(Font::systemFontOfSize(0)->pointSize(), 12);
}

// The same names through both look-ups: the interface pins a system name to DejaVu Sans,
// while a page's font of that name keeps the text layer's metric-compatible face, so a
// native text box over the page measures as the page's text does.
TEST(FontTest, PostScriptNamesTakeTheTextLayersFace) {
  struct Row {
    const char* name;
    const char* pinnedFamily;
    const char* textFamily;
    uint32_t textTraits;
  } rows[] = {
      {"Helvetica", "DejaVu Sans", "Helvetica", 0},
      {"Helvetica-Bold", "DejaVu Sans", "Helvetica", kCTFontBoldTrait},
      {"CourierNewPS-BoldMT", "DejaVu Sans", "Courier New", kCTFontBoldTrait | kCTFontMonoSpaceTrait},
      {"DejaVuSans", "DejaVu Sans", "DejaVu Sans", 0},
      {"OpenSans", "Open Sans", "Open Sans", 0},
      {"NoSuchFont", "DejaVu Sans", "NoSuchFont", 0},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    auto pinned = Font::fontWithName(row.name, 16);
    auto text = Font::fontWithPostScriptName(row.name, 16);
    ASSERT_TRUE(pinned && text);
    EXPECT_EQ(pinned->familyName(), row.pinnedFamily);
    EXPECT_EQ(text->familyName(), row.textFamily);
    EXPECT_EQ(text->fontName(), row.name);
    EXPECT_EQ(text->ctFont()->postScriptName(), row.name);
    EXPECT_EQ(text->ctFont()->symbolicTraits() & row.textTraits, row.textTraits);
    EXPECT_EQ(text->pointSize(), 16);
    // The line metrics are the text layer's font's at the size.
    auto layer = CTFont::createWithName(row.name, 16);
    EXPECT_EQ(text->ascender(), layer->ascent());
    EXPECT_EQ(text->descender(), -layer->descent());
    EXPECT_EQ(text->lineHeight(), layer->ascent() + layer->descent() + layer->leading());
  }
  EXPECT_EQ(Font::fontWithPostScriptName("Helvetica", 0)->pointSize(), 12);
}

TEST(FontTest, AnotherSizeKeepsTheNameAndTheFace) {
  for (auto font : {Font::fontWithName("Helvetica-Bold", 10), Font::fontWithPostScriptName("Helvetica-Bold", 10)}) {
    auto larger = font->fontWithSize(20);
    EXPECT_EQ(larger->fontName(), "Helvetica-Bold");
    EXPECT_EQ(larger->familyName(), font->familyName());
    EXPECT_TRUE(larger->ctFont()->isEqual(*font->ctFont()->copyWithSize(20)));
    EXPECT_EQ(larger->pointSize(), 20);
    EXPECT_NEAR(larger->lineHeight(), 2 * font->lineHeight(), 1e-9);
    EXPECT_EQ(font->fontWithSize(0)->pointSize(), 12);
  }
}

TEST(FontTest, ARegisteredFontFileDrawsItsNamesFromThenOn) {
  namespace fs = std::filesystem;
  const fs::path folder = fs::temp_directory_path() / ("zarvo-font-register-" + std::to_string(getpid()));
  fs::remove_all(folder);
  fs::create_directories(folder / "folder.ttf");
  std::ofstream(folder / "text.ttf") << "no font";
  ASSERT_EQ(mkfifo((folder / "fifo.ttf").c_str(), 0600), 0);
  for (const char* name : {"text.ttf", "folder.ttf", "fifo.ttf", "missing.ttf"})
    EXPECT_FALSE(CTFontManagerRegisterFontsForURL((folder / name).string())) << name;

  // A copy of an installed face's file takes its name over for the fonts made afterwards;
  // a font made before keeps drawing with its face.
  std::shared_ptr<CTFont> before = CTFont::createWithName("DejaVuSans", 12);
  const std::string installed = CTFontCopyURL(*before);
  ASSERT_FALSE(installed.empty());
  const fs::path copy = folder / "copy.ttf";
  fs::copy_file(installed, copy);
  EXPECT_TRUE(CTFontManagerRegisterFontsForURL(copy.string()));
  EXPECT_TRUE(CTFontManagerRegisterFontsForURL(copy.string())) << "twice is no failure";
  std::shared_ptr<CTFont> after = CTFont::createWithName("DejaVuSans", 12);
  EXPECT_EQ(CTFontCopyURL(*after), copy.string());
  EXPECT_EQ(CTFontCopyURL(*before), installed);
  EXPECT_EQ(after->familyName(), before->familyName());
  // The installed file back for the rest of the process.
  EXPECT_TRUE(CTFontManagerRegisterFontsForURL(installed));
  EXPECT_EQ(CTFontCopyURL(*CTFont::createWithName("DejaVuSans", 12)), installed);
  fs::remove_all(folder);
}

}  // namespace
}  // namespace sdk
