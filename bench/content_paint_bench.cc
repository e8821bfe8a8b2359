// Painting laid-out Vark content into 256 x 256 tiles, as the tile worker does: a
// text-heavy page (lines of words in the runtime's own Helvetica over FreeType) painted
// tile by tile at its layout width and zoomed to 1.6 times it, in ms per tile. The
// reference, measured in the same run, is the least any painter must do for the same
// tile: clear it and draw the same strings at the same places straight through the
// graphics context's text drawing. The ratio is what reading the page costs over that;
// for zoomed tiles it also holds the cost of scaled text (beside an unzoomed direct tile).
#include <string>
#include <vector>

#include <benchmark/benchmark.h>

#include "bench/bench_timing.h"
#include "runtime/core/nvx_globals.h"
#include "runtime/core/nvx_object.h"
#include "runtime/core/nvx_status.h"
#include "runtime/core/nvx_thread.h"
#include "runtime/graphics/context/nvx_bitmap_context.h"
#include "runtime/graphics/context/nvx_graphics_context.h"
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
#include "vesk/paint/nvx_paint_test_support.h"
#include "vesk/vark/vark_document.h"
#include "vesk/vark/vark_test_writer.h"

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

// The page, its source and a tile-sized target, made once.
struct Fixture {
  NvxPlatformOps ops;
  std::vector<Word> words;
  VarkPage* page = nullptr;
  paint_test::FakeView* view = nullptr;
  VarkRenderSource* source = nullptr;
  std::vector<uint32_t> areas;
  NvxPaintParameters parameters{};
  NvxImage* tile = nullptr;
  NvxGraphicsContext* context = nullptr;
  int32_t contentHeight = 0;

  Fixture() {
    NvxGlobals_registerModule(&VarkNode_globalsModule);
    NvxGlobals_init();
    NvxGlobals_get()->mutex = NvxMutex_create();
    NvxGraphicsPlatform_setDefaults(&ops);
    NvxCoreText_installOps(&ops);
    NvxFont_createById(&g_font, 18);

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
        words.push_back({w, x, y});
        px = x;
        py = y;
        x += width + 4;
      }
    }
    Bytes all = Document({}, nodes.bytes());
    VarkDocument* d = nullptr;
    VarkDocument_create(&d, all.data(), uint32_t(all.size()), uint32_t(all.size()));
    VarkPage_create(&page);
    VarkPage_setDocument(page, d, -1);
    VarkDocument_release(d);
    VarkPage_update(page);
    static const VarkFontProviderClass fonts{GetFont, nullptr, nullptr, ReleaseProvider};
    VarkPage_setFontProvider(page, this, &fonts);
    view = paint_test::FakeView_create(page);
    VarkRenderSource_create(&source);
    VarkRenderSource_attach(source, view);

    int32_t count = VarkPage_getBlockCount(page);
    areas.assign(size_t(count) + VARK_BLOCK_OFFSETS_HEADER, VARK_BLOCK_SHOWN);
    VarkPage_calculateOffsets(page, areas.data(), count);
    contentHeight = int32_t(areas[0]);
    parameters.noInteraction = 1;
    parameters.areaWords = areas.data() + VARK_BLOCK_OFFSETS_HEADER;
    parameters.areaCount = count;
    parameters.contentHeight = contentHeight;

    tile = NvxImage_create(kTile, kTile, kTile * 4, NVX_PIXEL_BGRA);
    context = NvxBitmapContext_createForImage(&ops, tile);
  }

  // Paints tile n of the page at zoom width `width`, as the worker does.
  bool Paint(int32_t n, int32_t width) {
    int32_t columns = (width + kTile - 1) / kTile;
    int32_t rows = int32_t(int64_t(contentHeight) * width / kPageWidth / kTile);
    int32_t column = n % columns, row = (n / columns) % rows;
    context->setClip(context, 0, 0, kTile, kTile);
    return NvxContentLayout_paint(context, source, &parameters, -column * kTile, -row * kTile, width);
  }

  bool HasInk() {
    const auto* pixels = reinterpret_cast<const uint32_t*>(reinterpret_cast<NvxBitmap*>(tile)->pixels);
    int dark = 0;
    for (int32_t i = 0; i < kTile * kTile; i++) dark += (pixels[i] & 0xFF) < 0x80;
    return dark > kTile * kTile / 50;
  }

  // The reference: the same tile cleared and its strings drawn directly.
  void Direct(int32_t n) {
    int32_t columns = (kPageWidth + kTile - 1) / kTile;
    int32_t rows = contentHeight / kTile;
    int32_t column = n % columns, row = (n / columns) % rows;
    int32_t ox = column * kTile, oy = row * kTile;
    context->setClip(context, 0, 0, kTile, kTile);
    context->fillRect(context, 0, 0, kTile, kTile, 0xFFFFFFFF);
    for (const Word& w : words) {
      if (w.y + kLineHeight <= oy || w.y >= oy + kTile || w.x >= ox + kTile) continue;
      context->drawText(context, w.text.c_str(), int32_t(w.text.size()), 0, w.x - ox, w.y - oy, g_font, 0xFF000000);
    }
  }
};

Fixture& Get() {
  static Fixture* f = new Fixture();
  return *f;
}

void PaintTiles(benchmark::State& state, int32_t width) {
  Fixture& f = Get();
  if (!f.Paint(0, width) || !f.HasInk()) {
    state.SkipWithError("the first tile has no text");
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

void BM_PaintTextTileAtLayoutWidth(benchmark::State& state) { PaintTiles(state, kPageWidth); }
BENCHMARK(BM_PaintTextTileAtLayoutWidth)->Unit(benchmark::kMillisecond);

void BM_PaintTextTileZoomed(benchmark::State& state) { PaintTiles(state, kPageWidth * 8 / 5); }
BENCHMARK(BM_PaintTextTileZoomed)->Unit(benchmark::kMillisecond);

}  // namespace
