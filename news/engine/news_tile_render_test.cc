// Tiles through the test host's platform slots: a tile program is measured on the host's
// measuring surface and drawn on a bitmap surface, and the picture is written as a PNG for a
// person to look at.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iostream>
#include <string>

#include "news/engine/testing/news_test_host.h"
#include "news/render/news_layout_program.h"
#include "sdk/graphics/cg_context.h"
#include "sdk/uikit/image.h"

namespace {

// A tile as the service's templates make them: a coloured bar, a bold condensed title, a
// fitted serif body of two paragraphs cut with an ellipsis, and a rule under it.
constexpr char kTile[] =
    "pad = 14\n"
    "w = width()\n"
    "color(#fffdf8f0)\n"
    "fill(0, 0, w, height())\n"
    "color(#ffc0392b)\n"
    "fill(0, 0, 6, height())\n"
    "font('Helvetica condensed, sans-serif', 22, 700, 0)\n"
    "color(#ff1a1a1a)\n"
    "t = text('Drawing surfaces lay out the news tiles with real fonts', pad, pad, w - pad)\n"
    "font('DejaVu Serif, serif', 15, 400, 0)\n"
    "lineheight(21)\n"
    "color(#ff3a3a3a)\n"
    "top = pad + t + 8\n"
    "b = text('Every tile is measured on the main thread and drawn on the render queue over one "
    "font cache.\\n\\nA second paragraph starts indented by one font size, and a text that does not fit "
    "its box is cut with an ellipsis at the end of its last line, never after a blank.', "
    "pad, top, w - pad, top + 120)\n"
    "color(#ffc0392b)\n"
    "line(pad, top + b + 8, w - pad, top + b + 8, 2)\n"
    "size(w, top + b + 8 + pad)\n";

struct Rendered {
  sdk::CGImage* image = nullptr;
  int giveUp = -1;
};

TEST(NewsTileRenderTest, TheHostMeasuresAndDrawsATileAPersonCanRead) {
  news_test::NewsTestHost host;
  std::string error;
  NewsLayoutProgram* program = NewsLayoutProgram_parse(
      kTile, sizeof(kTile) - 1, [](const char* message, void* data) { *static_cast<std::string*>(data) = message; },
      &error);
  ASSERT_TRUE(program) << error;
  const NewsFlowPlatform* platform = host.platform();
  const uint32_t width = 340;
  const uint32_t height = platform->prerender(platform->userdata, program, width, 0, "a1", "title");
  // A title line or two and the fitted body: more than the body's box alone, less than the
  // program's bound with a three-line title.
  EXPECT_GT(height, 100u + 2 * 14);
  EXPECT_LT(height, 120u + 3 * 30 + 60);
  EXPECT_EQ(platform->prerender(platform->userdata, program, width, 100, "a1", "title"), 100u);

  Rendered rendered;
  platform->render(
      platform->userdata, program, width, height, 0, "a1", "title",
      [](void* data, void* image, int giveUp) {
        auto* out = static_cast<Rendered*>(data);
        out->image = static_cast<sdk::CGImage*>(image);
        out->giveUp = giveUp;
      },
      &rendered);
  ASSERT_TRUE(host.settle());
  ASSERT_TRUE(rendered.image);
  EXPECT_EQ(rendered.giveUp, 0);
  EXPECT_EQ(host.liveTiles(), 1);
  EXPECT_EQ(sdk::CGImageGetWidth(rendered.image), width);
  EXPECT_EQ(sdk::CGImageGetHeight(rendered.image), height);

  // Probes: the background, the bar, and dark ink in the title's band.
  std::shared_ptr<sdk::Image> picture = sdk::Image::imageWithCGImage(rendered.image);
  sdk::CGColorSpaceRef space = sdk::CGColorSpaceCreateDeviceRGB();
  sdk::CGContextRef probe = sdk::CGBitmapContextCreate(nullptr, width, height, 8, width * 4, space,
                                                       sdk::kCGImageAlphaPremultipliedFirst | sdk::kCGBitmapByteOrder32Little);
  sdk::CGColorSpaceRelease(space);
  sdk::CGContextDrawImage(probe, {{0, 0}, {double(width), double(height)}}, rendered.image);
  const auto* words = static_cast<const uint32_t*>(sdk::CGBitmapContextGetData(probe));
  auto at = [&](uint32_t x, uint32_t y) { return words[size_t(y) * width + x]; };
  EXPECT_EQ(at(width - 2, height - 2), 0xFFFDF8F0u);
  EXPECT_EQ(at(2, height / 2), 0xFFC0392Bu);
  int dark = 0;
  for (uint32_t y = 14; y < 40; y++)
    for (uint32_t x = 14; x < width - 14; x++) dark += (at(x, y) & 0xFF) < 0x60;
  EXPECT_GT(dark, 100);
  sdk::CGContextRelease(probe);

  const std::string png = sdk::ImagePNGRepresentation(picture.get());
  ASSERT_FALSE(png.empty());
  // One file, replaced by every run, where a person looks at it.
  const std::string path = (std::filesystem::temp_directory_path() / "zarvo-news-tile.png").string();
  std::ofstream(path, std::ios::binary) << png;
  std::cout << "news tile: " << path << "\n";

  platform->free(platform->userdata, rendered.image);
  EXPECT_EQ(host.liveTiles(), 0);
  NewsLayoutProgram_free(program);
}

}  // namespace
