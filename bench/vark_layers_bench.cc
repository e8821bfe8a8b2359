// The Vark page view's paint pass over a screen of content, 300 text runs and 50 pictures
// in 320 x 480, recorded into layers as the page view's layout does: once with every text
// bitmap in the process's cache and the layers as the last pass left them (the page shown
// again), once with none of the runs cached (every run rendered into its bitmap in the
// pass, as on a page seen for the first time). The reference, measured in the same run, is
// NvxContentLayout_paint of the same content into a bitmap of that area, the software
// paint the tiles are made with. Goals: the cached pass under a quarter of the reference,
// the uncached one within twice it. In ms per pass, with `time_vs_content_paint`.
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include <benchmark/benchmark.h>

#include "app/launch/app_launch.h"
#include "bench/bench_timing.h"
#include "bench/vark_bench_page.h"
#include "bindings/vm_native_ui_browser_listener.h"
#include "browser/vark/vark_paint_context.h"
#include "browser/vark/vark_view.h"
#include "runtime/core/nvx_globals.h"
#include "runtime/core/nvx_status.h"
#include "runtime/device/nvx_lru_cache.h"
#include "runtime/graphics/context/nvx_bitmap_context.h"
#include "runtime/graphics/context/nvx_graphics_context.h"
#include "runtime/graphics/pixels/nvx_image.h"
#include "runtime/graphics/pixels/nvx_pixel_format.h"
#include "runtime/graphics/text/nvx_fonts_collection.h"
#include "runtime/host/pellix_runtime.h"
#include "sdk/uikit/device.h"
#include "vesk/page/vark_block_map.h"
#include "vesk/page/vark_page.h"
#include "vesk/page/vark_render_source.h"
#include "vesk/paint/nvx_content_layout.h"
#include "vesk/paint/testing/nvx_paint_test_support.h"
#include "vesk/vark/testing/vark_test_writer.h"
#include "vesk/vark/vark_document.h"

namespace {

using namespace vark_test;

constexpr int32_t kWidth = 320, kHeight = 480;
constexpr int32_t kLines = 20, kRunsPerLine = 15;  // 300 runs
constexpr int32_t kLineHeight = 18;
constexpr int32_t kRunWidth = 20;
constexpr int32_t kPictures = 50;  // 5 rows of 10, 30 x 18 each, a row every 24
constexpr int32_t kPictureWidth = 30, kPictureHeight = 18;
// The runtime's 16-pixel regular face.
constexpr int32_t kFontId = 26;
constexpr uint32_t kColours[] = {0xFFC03030, 0xFF30A050, 0xFF3050C0, 0xFFD0A020};

struct Run {
  std::string text;
  int32_t x, y;
};
struct Picture {
  int32_t x, y;
  uint32_t colour;
};

// The content: lines of short runs in the top part of the area, the pictures below.
struct Content {
  std::vector<Run> runs;
  std::vector<Picture> pictures;
  Content() {
    for (int32_t line = 0; line < kLines; line++)
      for (int32_t i = 0; i < kRunsPerLine; i++)
        runs.push_back(
            {"w" + std::to_string(line * kRunsPerLine + i), 4 + i * kRunWidth + (i > 0 ? 1 : 0), line * kLineHeight});
    for (int32_t i = 0; i < kPictures; i++)
      pictures.push_back({4 + (i % 10) * (kPictureWidth + 2), kLines * kLineHeight + (i / 10) * 24, kColours[i % 4]});
  }
};

const Content& TheContent() {
  static const Content* content = new Content;
  return *content;
}

// The bytes of which the solid decoder makes a picture of the colour.
std::string SolidImage(uint32_t colour) {
  std::string s = "IMG";
  for (int shift = 24; shift >= 0; shift -= 8) s.push_back(char(colour >> shift));
  return s;
}

// The runtime with the build's program, and a page view of the area over a 320 x 480
// document, painted 320 wide at scale 1.
struct Screen {
  std::shared_ptr<VMNativeUIBrowserListener> listener = std::make_shared<VMNativeUIBrowserListener>();
  std::shared_ptr<VarkView> view;
  NvxFontsCollection* fonts = nullptr;
  NvxFont* font = nullptr;
  std::vector<NvxImage*> images;
  std::string home;
  std::string failure;

  Screen() {
    sdk::DeviceConfiguration device;
    device.screenScale = 1;
    sdk::Device::configure(device);
    char folder[] = "/tmp/zarvo-layers-bench-XXXXXX";
    if (!mkdtemp(folder)) {
      failure = "no temporary home";
      return;
    }
    home = folder;
    // The screen lives for the whole process; its home goes with the process.
    static std::string removeAtExit;
    removeAtExit = home;
    std::atexit([] {
      std::error_code ignored;
      std::filesystem::remove_all(removeAtExit, ignored);
    });
    std::vector<std::string> launch = {"vark-layers-bench", "--home", home, "--bundle", ZARVO_BUNDLE};
    if (!PellixRuntime::setupFolders(&launch, &failure)) return;
    if (AppLaunch::installTables() != NVX_OK || PellixRuntime::setup() != NVX_OK) {
      failure = "the runtime did not start";
      return;
    }
    view = VarkView::initWithFrame({{0, 0}, {kWidth, kHeight}}, std::weak_ptr<VarkViewHost>(), listener);
    if (!view) {
      failure = "no page view";
      return;
    }
    view->setDocumentSize({kWidth, kHeight});
    view->setPaintWidth(kWidth);
    NvxFontsCollection_create(&fonts);
    font = fonts ? NvxFontsCollection_getFont(fonts, kFontId) : nullptr;
    for (uint32_t colour : kColours) {
      NvxImage* image = NvxImage_create(kPictureWidth, kPictureHeight, kPictureWidth * 4, NVX_PIXEL_BGRA);
      if (!image) break;
      auto* pixels = reinterpret_cast<uint32_t*>(reinterpret_cast<NvxBitmap*>(image)->pixels);
      for (int32_t i = 0; i < kPictureWidth * kPictureHeight; i++) pixels[i] = colour;
      images.push_back(image);
    }
    if (!font || images.size() != 4) failure = "no font or pictures";
  }

  // One pass; `suffix` makes every run's text one the cache has not seen.
  void Pass(const std::string& suffix) {
    VarkPaintContext paint;
    view->beginLayerPass(&paint);
    NvxGraphicsContext* c = &paint.base;
    for (const Run& r : TheContent().runs) {
      std::string text = r.text + suffix;
      c->drawText(c, text.c_str(), int32_t(text.size()), 0, r.x, r.y, font, 0xFF202020);
    }
    int i = 0;
    for (const Picture& p : TheContent().pictures)
      c->drawImageScaled(c, images[size_t(i++ % 4)], 0, 0, kPictureWidth, kPictureHeight, p.x, p.y, kPictureWidth,
                         kPictureHeight, 0, 2);
    view->endLayerPass();
  }

  size_t ShownLayers() const { return view->layer()->sublayers().size(); }
};

Screen& TheScreen() {
  static Screen* screen = new Screen;
  return *screen;
}

NvxFont* g_font = nullptr;
void* GetFont(void*, int32_t) { return g_font; }
void ReleaseProvider(void*) {}

// The same content as a laid-out Vark page, painted whole into a bitmap of the area.
struct ContentPaint : VarkBenchPage {
  NvxImage* target = nullptr;
  NvxGraphicsContext* context = nullptr;

  ContentPaint() {
    g_font = TheScreen().font;
    // The runtime's operations, with the pictures' bytes decoded as solid colours.
    static NvxPlatformOps* ops = [] {
      auto* o = new NvxPlatformOps(*NvxGlobals_get()->platformOps);
      o->decodeImage = paint_test::DecodeSolid;
      return o;
    }();
    static const VarkFontProviderClass fonts{GetFont, nullptr, nullptr, ReleaseProvider};
    load(Document({}, Nodes()), this, &fonts);
    target = NvxImage_create(kWidth, kHeight, kWidth * 4, NVX_PIXEL_BGRA);
    context = NvxBitmapContext_createForImage(ops, target);
  }

  // Header, the pictures' data (one 'S' node per colour), the runs, the pictures.
  static Bytes Nodes() {
    Writer nodes;
    nodes.raw(HeaderNode(Header{16, uint32_t(kWidth), uint32_t(kHeight)}));
    uint32_t data[4];
    for (int i = 0; i < 4; i++) {
      data[i] = uint32_t(nodes.bytes().size()) + 4;
      nodes.raw(S(Writer().text(SolidImage(kColours[i])).bytes()));
    }
    int32_t px = 0, py = 0;
    for (const Run& r : TheContent().runs) {
      BoxPart(nodes, 'T', r.x - px, r.y - py, kRunWidth, kLineHeight, 0xFF202020);
      nodes.u16(uint16_t(kFontId)).u8(0).text(r.text);
      px = r.x;
      py = r.y;
    }
    int i = 0;
    for (const Picture& p : TheContent().pictures) {
      BoxPart(nodes, 'I', p.x - px, p.y - py, kPictureWidth, kPictureHeight, 0xFF808080);
      std::string key{char(0), char(0), char(i >> 8), char(i)};
      nodes.u24(data[i % 4]);
      std::string size{char(kPictureWidth >> 8), char(kPictureWidth), char(kPictureHeight >> 8), char(kPictureHeight)};
      Attrs(nodes, {{'c', key}, {'z', size}});
      px = p.x;
      py = p.y;
      i++;
    }
    return nodes.bytes();
  }

  bool Paint() {
    context->setClip(context, 0, 0, kWidth, kHeight);
    return NvxContentLayout_paint(context, source, &parameters, 0, 0, kWidth);
  }
};

ContentPaint& TheContentPaint() {
  static ContentPaint* paint = new ContentPaint;
  return *paint;
}

void Compare(benchmark::State& state, const std::function<void()>& pass) {
  Screen& screen = TheScreen();
  if (!screen.failure.empty()) {
    state.SkipWithError(screen.failure.c_str());
    return;
  }
  ContentPaint& reference = TheContentPaint();
  if (!reference.Paint()) {
    state.SkipWithError("the content paint painted nothing");
    return;
  }
  pass();
  // Every run, picture and nothing else became a layer.
  if (screen.ShownLayers() != TheContent().runs.size() + TheContent().pictures.size()) {
    std::string why = "the pass made " + std::to_string(screen.ShownLayers()) + " layers, not one per run and picture";
    state.SkipWithError(why.c_str());
    return;
  }
  for (auto _ : state) pass();
  auto [ours, theirs] = InterleavedBestSeconds(8, 0.05, pass, [&] { reference.Paint(); });
  state.counters["content_paint_ms"] = theirs * 1e3;
  state.counters["time_vs_content_paint"] = ours / theirs;
}

void BM_VarkLayerPassCached(benchmark::State& state) {
  Compare(state, [] { TheScreen().Pass(""); });
}
BENCHMARK(BM_VarkLayerPassCached)->Unit(benchmark::kMillisecond);

void BM_VarkLayerPassUncached(benchmark::State& state) {
  int n = 0;
  Compare(state, [&n] { TheScreen().Pass("." + std::to_string(n++)); });
}
BENCHMARK(BM_VarkLayerPassUncached)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
