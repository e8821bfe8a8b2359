// Painting laid-out Vark content into 256 x 256 tiles, as the tile worker does: a
// text-heavy page (lines of words in the runtime's own Helvetica over FreeType) painted
// tile by tile at its layout width and zoomed to 1.6 times it, and an image-heavy page
// (rows of 150 x 100 pictures, held in the page's image cache) at its layout width, in
// ms per tile. The reference, measured in the same run, is the least any painter must do
// for the same tile: clear it and draw the same strings at the same places straight
// through the graphics context's text drawing, or the same pictures at their laid-out
// size straight through its image drawing. The ratio is what reading the page costs over
// that; for zoomed tiles it also holds the cost of scaled text (beside an unzoomed direct
// tile).
#include <string>
#include <vector>

#include <benchmark/benchmark.h>

#include "bench/bench_timing.h"
#include "bench/vark_bench_page.h"
#include "runtime/core/nvx_globals.h"
#include "runtime/core/nvx_object.h"
#include "runtime/core/nvx_status.h"
#include "runtime/core/nvx_thread.h"
#include "runtime/device/nvx_lru_cache.h"
#include "runtime/graphics/context/nvx_bitmap_context.h"
#include "runtime/graphics/context/nvx_graphics_context.h"
#include "runtime/graphics/pixels/nvx_blit.h"
#include "runtime/graphics/pixels/nvx_image.h"
#include "runtime/graphics/pixels/nvx_pixel_format.h"
#include "runtime/graphics/pixels/nvx_platform_ops.h"
#include "runtime/graphics/text/nvx_core_text.h"
#include "runtime/graphics/text/nvx_font.h"
#include "runtime/graphics/text/nvx_text_bitmap.h"
#include "vesk/page/vark_block_map.h"
#include "vesk/page/vark_page.h"
#include "vesk/page/vark_render_source.h"
#include "vesk/paint/nvx_content_layout.h"
#include "vesk/paint/testing/nvx_paint_test_support.h"
#include "vesk/vark/testing/vark_test_writer.h"
#include "vesk/vark/vark_document.h"

namespace {

using namespace vark_test;

constexpr int32_t kTile = 256;
constexpr int32_t kPageWidth = 320;
constexpr int32_t kLines = 220;
constexpr int32_t kLineHeight = 18;

struct Word {
  std::string text;
  int32_t x, y;
};

NvxFont* g_font = nullptr;
void* GetFont(void*, int32_t) { return g_font; }
void ReleaseProvider(void*) {}

// The runtime's globals and fonts, set up once for every page.
NvxPlatformOps* Ops() {
  static NvxPlatformOps* ops = [] {
    auto* o = new NvxPlatformOps;
    NvxGlobals_registerModule(&VarkNode_globalsModule);
    NvxGlobals_init();
    NvxGlobals_get()->mutex = NvxMutex_create();
    NvxGraphicsPlatform_setDefaults(o);
    NvxCoreText_installOps(o);
    // The image page's pictures: solid colours, decoded once into the page's cache.
    o->decodeImage = paint_test::DecodeSolid;
    NvxFont_createById(&g_font, 18);
    return o;
  }();
  return ops;
}

// A page of the given nodes (header first), its source with an image cache, and a
// tile-sized target.
struct Page : VarkBenchPage {
  NvxImage* tile = nullptr;
  NvxGraphicsContext* context = nullptr;
  int32_t contentHeight = 0;

  explicit Page(const Bytes& nodes) {
    NvxPlatformOps* ops = Ops();
    static const VarkFontProviderClass fonts{GetFont, nullptr, nullptr, ReleaseProvider};
    load(Document({}, nodes), this, &fonts);
    contentHeight = parameters.contentHeight;

    tile = NvxImage_create(kTile, kTile, kTile * 4, NVX_PIXEL_BGRA);
    context = NvxBitmapContext_createForImage(ops, tile);
  }

  // Paints tile n of the page at zoom width `width`, as the worker does.
  bool Paint(int32_t n, int32_t width) {
    int32_t columns = (width + kTile - 1) / kTile;
    int32_t rows = int32_t(int64_t(contentHeight) * width / kPageWidth / kTile);
    int32_t column = n % columns, row = (n / columns) % rows;
    context->setClip(context, 0, 0, kTile, kTile);
    return NvxContentLayout_paint(context, source, &parameters, -column * kTile, -row * kTile, width);
  }

  // Clears the target for a direct reference of tile n at the layout width; *x and *y get
  // the tile's page origin.
  void ClearDirect(int32_t n, int32_t* x, int32_t* y) {
    int32_t columns = (kPageWidth + kTile - 1) / kTile;
    int32_t rows = contentHeight / kTile;
    *x = n % columns * kTile;
    *y = (n / columns) % rows * kTile;
    context->setClip(context, 0, 0, kTile, kTile);
    context->fillRect(context, 0, 0, kTile, kTile, 0xFFFFFFFF);
  }

  // The share of the tile's pixels for which `ink` holds is over 1 in `fraction`.
  template <typename Ink>
  bool Inked(Ink ink, int fraction) {
    const auto* pixels = reinterpret_cast<const uint32_t*>(reinterpret_cast<NvxBitmap*>(tile)->pixels);
    int inked = 0;
    for (int32_t i = 0; i < kTile * kTile; i++) inked += ink(pixels[i]);
    return inked > kTile * kTile / fraction;
  }
};

// The words of the text page, a base of its own so that they exist before the page is
// made from them.
struct TextWords {
  std::vector<Word> words;
};

// Lines of words in the runtime's Helvetica.
struct TextPage : TextWords, Page {
  TextPage() : TextWords{}, Page(Nodes(&words)) {}

  static Bytes Nodes(std::vector<Word>* words) {
    Ops();
    const char* vocabulary[] = {"the",       "content", "painter", "draws", "laid-out", "text",
                                "of",        "a",       "page",    "into",  "tiles",    "while",
                                "scrolling", "Vark",    "nodes",   "with",  "positions"};
    Writer nodes;
    nodes.raw(HeaderNode(Header{16, uint32_t(kPageWidth), uint32_t(kLines * kLineHeight)}));
    int32_t px = 0, py = 0;
    unsigned pick = 7;
    for (int32_t line = 0; line < kLines; line++) {
      int32_t x = 4;
      for (;;) {
        pick = pick * 1103515245u + 12345u;
        std::string w = vocabulary[(pick >> 16) % (sizeof vocabulary / sizeof *vocabulary)];
        int32_t width = NvxCoreText_stringWidth(nullptr, g_font, w.c_str(), int32_t(w.size()), 0);
        if (x + width > kPageWidth - 4) break;
        int32_t y = line * kLineHeight;
        BoxPart(nodes, 'T', x - px, y - py, width, kLineHeight, 0xFF000000);
        nodes.u16(18).u8(0).text(w);
        words->push_back({w, x, y});
        px = x;
        py = y;
        x += width + 4;
      }
    }
    return nodes.bytes();
  }

  bool HasInk() {
    return Inked([](uint32_t p) { return (p & 0xFF) < 0x80; }, 50);
  }

  // The reference: the same tile cleared and its strings drawn directly.
  void Direct(int32_t n) {
    int32_t ox = 0, oy = 0;
    ClearDirect(n, &ox, &oy);
    for (const Word& w : words) {
      if (w.y + kLineHeight <= oy || w.y >= oy + kTile || w.x >= ox + kTile) continue;
      context->drawText(context, w.text.c_str(), int32_t(w.text.size()), 0, w.x - ox, w.y - oy, g_font, 0xFF000000);
    }
  }
};

// Rows of two pictures, each laid out at kPictureWidth x kPictureHeight from a smaller
// decoded one, as a gallery or a news page's thumbnails are.
constexpr int32_t kPictureWidth = 150;
constexpr int32_t kPictureHeight = 100;
constexpr int32_t kPictureRows = 40;
constexpr int32_t kPictureGap = 6;
constexpr uint32_t kPictureColours[] = {0xFFC03030, 0xFF30A050, 0xFF3050C0, 0xFFD0A020};

// The bytes of which the solid decoder makes a picture of the colour.
std::string SolidImage(uint32_t colour) {
  std::string s = "IMG";
  for (int shift = 24; shift >= 0; shift -= 8) s.push_back(char(colour >> shift));
  return s;
}

// The value of an image's laid-out size attribute.
std::string Size(int width, int height) {
  return std::string{char(width >> 8), char(width), char(height >> 8), char(height)};
}

struct ImagePage : Page {
  struct Placed {
    int32_t x, y;
    NvxImage* image;  // at its laid-out size, as the cache holds it
  };
  std::vector<Placed> placed;

  ImagePage() : Page(Nodes()) {
    NvxImage* scaled[4];
    for (int i = 0; i < 4; i++) {
      int32_t status = 0;
      std::string bytes = SolidImage(kPictureColours[i]);
      NvxImage* small = paint_test::DecodeSolid(context, reinterpret_cast<const uint8_t*>(bytes.data()),
                                                int32_t(bytes.size()), 0, &status);
      scaled[i] = small->subImage(small, 0, 0, small->width, small->height, kPictureWidth, kPictureHeight, 0, 0, 0, 0,
                                  NVX_SCALE_BILINEAR, true);
      NvxImage_release(small);
    }
    for (int32_t row = 0; row < kPictureRows; row++) {
      for (int32_t column = 0; column < 2; column++) {
        int32_t i = row * 2 + column;
        placed.push_back({X(column), Y(row), scaled[i % 4]});
      }
    }
  }

  static int32_t X(int32_t column) { return kPictureGap + column * (kPictureWidth + kPictureGap); }
  static int32_t Y(int32_t row) { return kPictureGap + row * (kPictureHeight + kPictureGap); }

  // The pictures' data first, one 'S' node per colour, then one image node per place,
  // each with a cache key of its own.
  static Bytes Nodes() {
    Writer nodes;
    nodes.raw(HeaderNode(Header{16, uint32_t(kPageWidth), uint32_t(Y(kPictureRows))}));
    uint32_t data[4];
    for (int i = 0; i < 4; i++) {
      data[i] = uint32_t(nodes.bytes().size()) + 4;
      nodes.raw(S(Writer().text(SolidImage(kPictureColours[i])).bytes()));
    }
    int32_t px = 0, py = 0;
    for (int32_t row = 0; row < kPictureRows; row++) {
      for (int32_t column = 0; column < 2; column++) {
        int32_t i = row * 2 + column, x = X(column), y = Y(row);
        BoxPart(nodes, 'I', x - px, y - py, kPictureWidth, kPictureHeight, 0xFF808080);
        std::string key{char(0), char(0), char(i >> 8), char(i)};
        nodes.u24(data[i % 4]);
        Attrs(nodes, {{'c', key}, {'z', Size(kPictureWidth, kPictureHeight)}});
        px = x;
        py = y;
      }
    }
    return nodes.bytes();
  }

  bool HasPictures() {
    return Inked([](uint32_t p) { return p == kPictureColours[0] || p == kPictureColours[1]; }, 4);
  }

  // The reference: the same tile cleared and its pictures, already at their laid-out size,
  // drawn directly.
  void Direct(int32_t n) {
    int32_t ox = 0, oy = 0;
    ClearDirect(n, &ox, &oy);
    for (const Placed& p : placed) {
      if (p.y + kPictureHeight <= oy || p.y >= oy + kTile || p.x >= ox + kTile || p.x + kPictureWidth <= ox) continue;
      context->drawImageStretched(context, p.image, p.x - ox, p.y - oy, kPictureWidth, kPictureHeight, 0,
                                  NVX_SCALE_BILINEAR);
    }
  }
};

TextPage& Text() {
  static TextPage* page = new TextPage();
  return *page;
}

ImagePage& Images() {
  static ImagePage* page = new ImagePage();
  return *page;
}

template <typename P>
void PaintTiles(benchmark::State& state, P& f, bool painted, int32_t width) {
  if (!painted) {
    state.SkipWithError("the first tile shows nothing of the page");
    return;
  }
  int32_t n = 0;
  for (auto _ : state) benchmark::DoNotOptimize(f.Paint(n++, width));
  int32_t m = 0, r = 0;
  auto [ours, reference] = InterleavedBestSeconds(
      12, 0.05, [&] { f.Paint(m++, width); }, [&] { f.Direct(r++); });
  state.counters["direct_ms_per_tile"] = reference * 1e3;
  state.counters["time_vs_direct"] = ours / reference;
}

void PaintTextTiles(benchmark::State& state, int32_t width) {
  TextPage& f = Text();
  bool painted = f.Paint(0, width) && f.HasInk();
  PaintTiles(state, f, painted, width);
}

void BM_PaintTextTileAtLayoutWidth(benchmark::State& state) { PaintTextTiles(state, kPageWidth); }
BENCHMARK(BM_PaintTextTileAtLayoutWidth)->Unit(benchmark::kMillisecond);

void BM_PaintTextTileZoomed(benchmark::State& state) { PaintTextTiles(state, kPageWidth * 8 / 5); }
BENCHMARK(BM_PaintTextTileZoomed)->Unit(benchmark::kMillisecond);

// Every picture is in the page's cache at its laid-out size after the first paint, as on
// a page being scrolled.
void BM_PaintImageTileAtLayoutWidth(benchmark::State& state) {
  ImagePage& f = Images();
  bool painted = f.Paint(0, kPageWidth) && f.HasPictures();
  PaintTiles(state, f, painted, kPageWidth);
}
BENCHMARK(BM_PaintImageTileAtLayoutWidth)->Unit(benchmark::kMillisecond);

}  // namespace
