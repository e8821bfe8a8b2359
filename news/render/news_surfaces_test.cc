#include <png.h>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "news/render/news_bitmap_surface.h"
#include "news/render/news_measure_surface.h"
#include "sdk/foundation/locale.h"
#include "sdk/graphics/testing/pixels.h"
#include "sdk/text/ct_font_manager.h"

namespace {

namespace fs = std::filesystem;
using sdk::CGFloat;
using sdk_test::pixelAt;

std::string Base64(const std::string& bytes) {
  static const char* kAlphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  std::string out;
  for (size_t i = 0; i < bytes.size(); i += 3) {
    uint32_t group = uint32_t(uint8_t(bytes[i])) << 16;
    if (i + 1 < bytes.size()) group |= uint32_t(uint8_t(bytes[i + 1])) << 8;
    if (i + 2 < bytes.size()) group |= uint8_t(bytes[i + 2]);
    out += kAlphabet[group >> 18];
    out += kAlphabet[(group >> 12) & 63];
    out += i + 1 < bytes.size() ? kAlphabet[(group >> 6) & 63] : '=';
    out += i + 2 < bytes.size() ? kAlphabet[group & 63] : '=';
  }
  return out;
}

// A PNG of width x height whose rows above `split` are red and the rest blue.
std::string Png(uint32_t width, uint32_t height, uint32_t split) {
  std::vector<uint8_t> rgba(size_t(width) * height * 4);
  for (uint32_t y = 0; y < height; y++)
    for (uint32_t x = 0; x < width; x++) {
      uint8_t* p = &rgba[(size_t(y) * width + x) * 4];
      p[0] = y < split ? 255 : 0;
      p[2] = y < split ? 0 : 255;
      p[3] = 255;
    }
  png_image image{};
  image.version = PNG_IMAGE_VERSION;
  image.width = width;
  image.height = height;
  image.format = PNG_FORMAT_RGBA;
  png_alloc_size_t size = 0;
  png_image_write_to_memory(&image, nullptr, &size, 0, rgba.data(), 0, nullptr);
  std::string out(size, '\0');
  EXPECT_TRUE(png_image_write_to_memory(&image, out.data(), &size, 0, rgba.data(), 0, nullptr));
  out.resize(size);
  return out;
}

// Columns and rows holding any pixel whose alpha is above 0: {minX, minY, maxX, maxY}, or
// all -1 without ink.
std::vector<int> Ink(sdk::CGContextRef context, int width, int height) {
  std::vector<int> box = {-1, -1, -1, -1};
  for (int y = 0; y < height; y++)
    for (int x = 0; x < width; x++) {
      if (!(pixelAt(context, x, y) >> 24)) continue;
      if (box[0] < 0) box = {x, y, x, y};
      box = {std::min(box[0], x), std::min(box[1], y), std::max(box[2], x), std::max(box[3], y)};
    }
  return box;
}

class NewsSurfacesTest : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = fs::temp_directory_path() / ("news-surfaces-" + std::to_string(getpid()) + "-" +
                                        ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::create_directories(dir_ / "cache");
    fs::create_directories(dir_ / "elsewhere");
    measure_.setImageRoots({(dir_ / "cache").string()});
  }
  void TearDown() override { fs::remove_all(dir_); }

  std::shared_ptr<BitmapSurface> Bitmap(CGFloat width, CGFloat height) {
    auto surface = std::static_pointer_cast<BitmapSurface>(measure_.bitmap({width, height}));
    surface->createContext();
    return surface;
  }
  std::string Write(const fs::path& path, const std::string& bytes) {
    std::ofstream(path, std::ios::binary) << bytes;
    return path.string();
  }

  fs::path dir_;
  MeasureSurface measure_{160};
};

TEST_F(NewsSurfacesTest, FamilyListsPickTheFirstPartThatGivesAFont) {
  struct Case {
    const char* family;
    unsigned weight, options;
    const char* postScriptName;  // empty: only the family is checked
    const char* familyName;
  } cases[] = {
      // The condensed face of the named family first, then a modern serif.
      {"DejaVu Sans condensed, serif", 400, 0, "DejaVuSansCondensed", "DejaVu Sans"},
      {"No Such Family Condensed, serif", 400, 0, "Didot", "Didot"},
      {"sans-serif", 400, 0, "Helvetica", "Helvetica"},
      {"Unknown Family", 400, 0, "", "Open Sans"},
      {"DejaVu Sans", 700, 0, "DejaVuSans-Bold", "DejaVu Sans"},
      {"DejaVu Sans", 400, 1, "DejaVuSans-Oblique", "DejaVu Sans"},
      {"  monospace ", 400, 0, "Courier", "Courier"},
      // A bold sans-serif keeps no candidate: the next part decides.
      {"sans-serif, DejaVu Serif", 700, 0, "DejaVuSerif-Bold", "DejaVu Serif"},
      // "condensed" alone, or with no family before it, is a plain name and is not cut.
      {"condensed", 400, 0, "", "Open Sans"},
      {"xcondensed,,", 400, 0, "", "Open Sans"},
      {"", 400, 0, "", "Open Sans"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.family);
    MeasureSurface surface(160);
    surface.setFont(c.family, 14, c.weight, c.options);
    ASSERT_TRUE(surface.textAttributes().font);
    EXPECT_EQ(surface.fontsize(), 14);
    if (*c.postScriptName) {
      EXPECT_EQ(surface.textAttributes().font->postScriptName(), c.postScriptName);
    }
    EXPECT_EQ(surface.textAttributes().font->familyName(), c.familyName);
  }
  // The face "Helvetica" stands for.
  MeasureSurface surface(160);
  surface.setFont("sans-serif", 14, 400, 0);
  EXPECT_NE(sdk::CTFontCopyURL(*surface.textAttributes().font).find("LiberationSans"), std::string::npos);
}

TEST_F(NewsSurfacesTest, TheSameKeyAgainIsACacheHitAtTheNewSize) {
  auto cache = std::make_shared<FontCache>();
  MeasureSurface surface(160, cache);
  surface.setFont("DejaVu Serif", 12, 400, 0);
  EXPECT_EQ(cache->size(), 1u);
  // What the cache holds for a key is used without matching again.
  cache->insert({"Marked", 400, 0, sdk::CTFont::createWithName("DejaVuSansMono", 9)});
  surface.setFont("Marked", 20, 400, 0);
  EXPECT_EQ(surface.textAttributes().font->postScriptName(), "DejaVuSansMono");
  EXPECT_EQ(surface.fontsize(), 20);
  surface.setFont("DejaVu Serif", 30, 400, 0);
  EXPECT_EQ(surface.textAttributes().font->postScriptName(), "DejaVuSerif");
  EXPECT_EQ(surface.fontsize(), 30);
  EXPECT_EQ(cache->size(), 2u);
  // A bitmap surface made from it shares the cache.
  auto bitmap = std::static_pointer_cast<BitmapSurface>(surface.bitmap({10, 10}));
  EXPECT_EQ(bitmap->fontCache(), cache);
  bitmap->setFont("Marked", 11, 400, 0);
  EXPECT_EQ(bitmap->textAttributes().font->postScriptName(), "DejaVuSansMono");
  // Sizes that are not numbers, or that no tile can show, change nothing.
  for (float size : {NAN, INFINITY, 0.0f, -4.0f, 5000.0f}) {
    surface.setFont("DejaVu Serif", size, 400, 0);
    EXPECT_EQ(surface.fontsize(), 30) << size;
  }
}

TEST_F(NewsSurfacesTest, CacheEntriesAreEqualByFamilyWeightAndOptions) {
  const FontCacheEntry a{"Serif, sans", 400, 1, sdk::CTFont::createWithName("DejaVuSans", 10)};
  const FontCacheEntry sameKey{"Serif, sans", 400, 1, nullptr};
  EXPECT_TRUE(a == sameKey);
  EXPECT_EQ(a.hash(), sameKey.hash());
  EXPECT_EQ(a.hash(), 401 + std::hash<std::string>()("Serif, sans"));
  for (const FontCacheEntry& other : {FontCacheEntry{"Serif, Sans", 400, 1, nullptr},
                                      FontCacheEntry{"Serif, sans", 700, 1, nullptr},
                                      FontCacheEntry{"Serif, sans", 400, 0, nullptr}})
    EXPECT_FALSE(a == other) << other.family << " " << other.weight << " " << other.options;
}

TEST_F(NewsSurfacesTest, PushPopAndLineHeightChangeTheAttributes) {
  measure_.setLineheight(30);  // before any font: nothing
  EXPECT_FALSE(measure_.textAttributes().paragraphStyle);
  EXPECT_EQ(measure_.fontsize(), 0);
  measure_.pop();  // nothing saved: nothing happens
  measure_.setFont("DejaVu Sans", 10, 400, 0);
  const CGFloat one = measure_.measureText("Line", 0, 300);
  measure_.push();
  measure_.setFont("DejaVu Sans", 20, 400, 0);
  measure_.setLineheight(60);
  EXPECT_NEAR(measure_.measureText("Line", 0, 300), 60, 1e-6);
  measure_.pop();
  EXPECT_EQ(measure_.fontsize(), 10);
  EXPECT_NEAR(measure_.measureText("Line", 0, 300), one, 1e-9);
  measure_.setLineheight(NAN);
  EXPECT_NEAR(measure_.measureText("Line", 0, 300), one, 1e-9);
}

TEST_F(NewsSurfacesTest, TextMeasuresByItsParagraphsAndRepeats) {
  measure_.setFont("DejaVu Sans", 16, 400, 0);
  const CGFloat oneLine = measure_.measureText("First words then more", 0, 1000);
  const CGFloat blank = measure_.measureText("First words\n\nthen more", 0, 1000);
  EXPECT_GT(blank, oneLine);
  EXPECT_EQ(blank, measure_.measureText("First words\n\nthen more", 0, 1000));
  // The blank line is one break, and the second paragraph starts one font size in.
  sdk::AttributedText text = measure_.newAttributedText("First words\n\nthen more\nlast", 0);
  EXPECT_EQ(text.text, u"First words\nthen more\nlast");
  sdk::LayoutManager layout(text, {{1000, 1e9}});
  ASSERT_EQ(layout.lineFragments().size(), 3u);
  EXPECT_EQ(layout.lineFragments()[0].usedRect.origin.x, 0);
  EXPECT_EQ(layout.lineFragments()[1].usedRect.origin.x, 16);
  EXPECT_EQ(layout.lineFragments()[2].usedRect.origin.x, 16);
  // The text's own style hyphenates; the alignment codes map to the layout's.
  EXPECT_FLOAT_EQ(text.runs[0].paragraphStyle->hyphenationFactor, 0.7f);
  EXPECT_EQ(measure_.newAttributedText("x", 2).runs[0].paragraphStyle->alignment, sdk::NSTextAlignmentCenter);
  EXPECT_EQ(measure_.newAttributedText("x", 1).runs[0].paragraphStyle->alignment, sdk::NSTextAlignmentRight);
  // The opposite side of a right-to-left language is the left.
  const std::vector<std::string> languages = sdk::Locale::preferredLanguages();
  sdk::Locale::setPreferredLanguages({"he-IL"});
  EXPECT_EQ(measure_.newAttributedText("x", 1).runs[0].paragraphStyle->alignment, sdk::NSTextAlignmentLeft);
  sdk::Locale::setPreferredLanguages(languages);
  // Narrower is taller; a fitted size keeps only the lines that fit.
  const CGFloat wrapped = measure_.measureText("First words then more", 0, 60);
  EXPECT_GT(wrapped, oneLine);
  EXPECT_LE(measure_.measureTextFit("First words then more", 0, {60, oneLine * 1.5}), oneLine * 1.5);
  // Invalid UTF-8 is measured as U+FFFD; sizes that are not numbers measure nothing.
  EXPECT_EQ(measure_.measureText("a\xFF\xFE", 0, 60), measure_.measureText("a\xEF\xBF\xBD\xEF\xBF\xBD", 0, 60));
  EXPECT_EQ(measure_.measureText("", 0, 100), 0);
  EXPECT_EQ(measure_.measureText("text", 0, NAN), 0);
  EXPECT_EQ(measure_.measureText("text", 0, INFINITY), 0);
  EXPECT_EQ(measure_.measureTextFit("text", 0, {NAN, 10}), 0);
}

TEST_F(NewsSurfacesTest, FittedTextThatOverflowsEndsWithAnEllipsis) {
  measure_.setFont("DejaVu Sans", 16, 400, 0);
  const std::string long_text =
      "Several words that certainly will not fit into two short lines of this narrow box at all";
  const CGFloat line = measure_.measureText("x", 0, 1000);
  for (const CGFloat width : {120.0, 150.0, 200.0}) {
    SCOPED_TRACE(width);
    NewsFittedText fitted = NewsFitText(measure_.newAttributedText(long_text, 0), {width, line * 2.2});
    ASSERT_TRUE(fitted.cut);
    const std::u16string& drawn = fitted.layout->text();
    ASSERT_GE(drawn.size(), 2u);
    EXPECT_EQ(drawn.back(), u'\u2026');
    EXPECT_NE(drawn[drawn.size() - 2], u' ');
    EXPECT_EQ(fitted.layout->laidOutCharacters(), int64_t(drawn.size()));  // the ellipsis is laid out
    EXPECT_NEAR(fitted.height, 2 * line, 1e-9);  // the two containers: the line above and the last
    for (const sdk::LineFragment& fragment : fitted.layout->lineFragments()) EXPECT_FALSE(fragment.hyphenated);
    auto bitmap = Bitmap(width, 100);
    bitmap->setFont("DejaVu Sans", 16, 400, 0);
    EXPECT_EQ(bitmap->drawTextFit(long_text, 0, {{0, 0}, {width, line * 2.2}}), fitted.height);
  }
  // Text that fits is drawn whole and answers its height.
  NewsFittedText whole = NewsFitText(measure_.newAttributedText("Short", 0), {200, line * 2});
  EXPECT_FALSE(whole.cut);
  EXPECT_EQ(whole.layout->text(), u"Short");
  EXPECT_NEAR(whole.height, line, 1e-9);
}

TEST_F(NewsSurfacesTest, FillsAndTextDrawWhereTheyAreAsked) {
  auto bitmap = Bitmap(300, 120);
  bitmap->setColor(0xFF336699);
  bitmap->fillRect({{10, 20}, {30, 40}});
  EXPECT_EQ(pixelAt(bitmap->context(), 10, 20), 0xFF336699u);  // top left, y down
  EXPECT_EQ(pixelAt(bitmap->context(), 39, 59), 0xFF336699u);
  EXPECT_EQ(pixelAt(bitmap->context(), 40, 60), 0u);
  EXPECT_EQ(pixelAt(bitmap->context(), 9, 20), 0u);
  // Nothing is drawn for coordinates that are not numbers.
  bitmap->fillRect({{NAN, 0}, {300, 120}});
  bitmap->fillRect({{0, 0}, {INFINITY, 120}});
  bitmap->drawLineFrom({0, 100}, {NAN, 100}, 2);
  bitmap->drawRect({{0, 0}, {300, 120}}, NAN);
  EXPECT_EQ(Ink(bitmap->context(), 300, 120), (std::vector<int>{10, 20, 39, 59}));
  bitmap->drawLineFrom({100, 100}, {200, 100}, 2);
  EXPECT_EQ(pixelAt(bitmap->context(), 150, 99), 0xFF336699u);
  EXPECT_EQ(pixelAt(bitmap->context(), 150, 102), 0u);

  auto text = Bitmap(300, 120);
  text->setFont("DejaVu Sans", 18, 400, 0);
  text->setColor(0xFFCC0000);
  const CGFloat height = text->drawText("Ink goes here", 0, {40, 30}, 200);
  ASSERT_GT(height, 0);
  std::vector<int> ink = Ink(text->context(), 300, 120);
  ASSERT_GE(ink[0], 0);
  EXPECT_GE(ink[0], 40);
  EXPECT_LE(ink[2], 240);
  EXPECT_GE(ink[1], 30);
  EXPECT_LE(ink[3], 30 + height);
  // Ink takes the text colour.
  bool red = false;
  for (int y = ink[1]; y <= ink[3]; y++)
    for (int x = ink[0]; x <= ink[2]; x++) red = red || pixelAt(text->context(), x, y) == 0xFFCC0000u;
  EXPECT_TRUE(red);
  EXPECT_EQ(text->drawText("more", 0, {NAN, 0}, 100), 0);
  EXPECT_EQ(Ink(text->context(), 300, 120), ink);
}

TEST_F(NewsSurfacesTest, AlignmentMovesTheInk) {
  std::vector<int> left;
  for (int alignment : {0, 2, 1}) {
    auto bitmap = Bitmap(300, 40);
    bitmap->setFont("DejaVu Sans", 16, 400, 0);
    bitmap->drawText("Moved", alignment, {0, 0}, 300);
    std::vector<int> ink = Ink(bitmap->context(), 300, 40);
    ASSERT_GE(ink[0], 0);
    left.push_back(ink[0]);
  }
  EXPECT_LT(left[0], left[1]);  // natural, then centred
  EXPECT_LT(left[1], left[2]);  // then the opposite side
  EXPECT_GT(left[2], 200);
}

TEST_F(NewsSurfacesTest, ImagesReserveTheirHeightAndDrawOnlyFromAllowedSources) {
  auto bitmap = Bitmap(200, 200);
  // The height comes from the declared size, whatever the source gives.
  EXPECT_EQ(bitmap->drawImage("", {0, 0}, 200, {100, 50}), 100);
  EXPECT_EQ(bitmap->drawImage((dir_ / "elsewhere" / "none.png").string(), {0, 0}, 200, {100, 50}), 100);
  EXPECT_EQ(bitmap->drawImage("x", {0, 0}, 200, {0, 50}), 0);
  EXPECT_EQ(bitmap->drawImage("x", {0, 0}, NAN, {100, 50}), 0);

  // 100 x 80 pixels declared as 100 x 50: only the top 50 rows (red) are drawn.
  const std::string png = Png(100, 80, 50);
  const std::string inside = Write(dir_ / "cache" / "tile.png", png);
  EXPECT_EQ(bitmap->drawImage(inside, {0, 0}, 100, {100, 50}), 50);
  EXPECT_EQ(pixelAt(bitmap->context(), 50, 2), 0xFFFF0000u);
  EXPECT_EQ(pixelAt(bitmap->context(), 50, 47), 0xFFFF0000u);
  EXPECT_EQ(Ink(bitmap->context(), 200, 200), (std::vector<int>{0, 0, 99, 49}));

  // Paths outside the image folders draw nothing: a file elsewhere, a way out of the folder,
  // a link from inside to outside.
  const std::string outside = Write(dir_ / "elsewhere" / "tile.png", png);
  fs::create_symlink(outside, dir_ / "cache" / "link.png");
  for (const std::string& path : {outside, (dir_ / "cache" / ".." / "elsewhere" / "tile.png").string(),
                                  (dir_ / "cache" / "link.png").string(), (dir_ / "cache").string()}) {
    SCOPED_TRACE(path);
    auto other = Bitmap(200, 200);
    EXPECT_EQ(other->drawImage(path, {0, 0}, 100, {100, 80}), 80);
    EXPECT_EQ(Ink(other->context(), 200, 200)[0], -1);
  }

  // A data URL is decoded from the URL itself; the whole image fitted below the top.
  auto data = Bitmap(200, 200);
  const std::string url = "data:image/png;base64," + Base64(png);
  sdk::CGImageRef image = data->newImage(url);
  ASSERT_TRUE(image);
  EXPECT_EQ(sdk::CGImageGetWidth(image), 100u);
  EXPECT_EQ(sdk::CGImageGetHeight(image), 80u);
  sdk::CGImageRelease(image);
  EXPECT_EQ(data->drawImage(url, {0, 0}, 100, {100, 100}), 100);
  EXPECT_EQ(pixelAt(data->context(), 50, 11), 0xFFFF0000u);  // moved down by (100 - 80) / 2
  EXPECT_EQ(pixelAt(data->context(), 50, 88), 0xFF0000FFu);
  EXPECT_EQ(pixelAt(data->context(), 50, 5), 0u);
  EXPECT_FALSE(data->newImage("data:image/png;base64,AAAA"));
  // A picture larger than the limit is not decoded, whatever its bytes hold.
  std::string huge = png;
  huge[16] = 0, huge[17] = 0, huge[18] = 0x20, huge[19] = 0;  // 8192 wide
  EXPECT_FALSE(data->newImage("data:image/png;base64," + Base64(huge)));
}

TEST_F(NewsSurfacesTest, PushAndPopSaveTheColourOfABitmap) {
  auto bitmap = Bitmap(20, 20);
  bitmap->setColor(0xFF00FF00);
  bitmap->push();
  bitmap->setColor(0xFFFF0000);
  bitmap->pop();
  bitmap->pop();  // nothing saved: only the attributes' pop, which does nothing
  bitmap->fillRect({{0, 0}, {20, 20}});
  EXPECT_EQ(pixelAt(bitmap->context(), 5, 5), 0xFF00FF00u);
  EXPECT_FALSE(measure_.bitmap({NAN, 10}));
  EXPECT_FALSE(measure_.bitmap({0, 10}));
}

// The measuring surface on this thread while two bitmap surfaces draw on another, all over
// one font cache.
TEST_F(NewsSurfacesTest, MeasuringWhileTilesDrawElsewhereSharesTheCacheSafely) {
  auto first = Bitmap(200, 100);
  auto second = Bitmap(200, 100);
  const char* families[] = {"DejaVu Sans", "serif", "sans-serif", "Nothing, monospace", "DejaVu Serif condensed"};
  std::thread render([&] {
    for (int round = 0; round < 20; round++) {
      for (BitmapSurface* surface : {first.get(), second.get()}) {
        surface->setFont(families[round % 5], 12 + round % 3, 400 + 300 * (round % 2), 0);
        surface->setColor(0xFF000000);
        surface->drawTextFit("A tile title that wraps and is cut at the end", 0, {{0, 0}, {200, 40}});
      }
    }
  });
  CGFloat total = 0;
  for (int round = 0; round < 20; round++) {
    measure_.setFont(families[(round + 2) % 5], 14, 400, round % 2);
    total += measure_.measureText("A tile title that wraps", 0, 120);
  }
  render.join();
  EXPECT_GT(total, 0);
  EXPECT_GE(measure_.fontCache()->size(), 5u);
  EXPECT_GE(Ink(first->context(), 200, 100)[0], 0);
}

}  // namespace
