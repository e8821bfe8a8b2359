// Swipe navigation's pictures: a page of 750x1334 and one of 1536x2048 pixels captured
// from a view (as the content host takes its snapshot, at the screen's scale: the view is
// as many points as the page has pixels over that scale) and encoded as PNG at the cache's
// zlib level, beside python writing the same bitmap as a PNG with its zlib at the same
// level (the reference).
// Each side times only its encoding, in CPU seconds; `ratio` is ours over python's (goal:
// within 1.2). `capture_ms` is the capture itself, the part that runs on the main thread;
// `main_thread_ms` what a new picture costs the main thread in the cache (the encoding
// and the file run on its render queue).
//
// And the choice of the picture to move out of memory with 99 tabs of 100 entries (goal:
// under 1 ms a choice).
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include <benchmark/benchmark.h>

#include "bench/bench_timing.h"
#include "browser/content/content_browser_view.h"
#include "browser/content/testing/fake_content_services.h"
#include "app/navigation/snapshot_cache.h"
#include "app/navigation/snapshot_file_format.h"
#include "app/navigation/testing/navigation_fixture.h"
#include "sdk/foundation/app_home.h"
#include "sdk/graphics/cg_color.h"
#include "sdk/graphics/cg_context.h"
#include "sdk/uikit/color.h"
#include "sdk/uikit/image_view.h"
#include "sdk/uikit/screen.h"
#include "sdk/uikit/testing/time.h"
#include "tabs/tabs.h"
#include "toolkit/categories/view_zarvo.h"

namespace {

// A page-like picture: white, lines of dark "text" strokes, a few coloured blocks and a
// noisy photograph, the same on every run.
std::vector<uint32_t> PagePixels(int width, int height) {
  std::vector<uint32_t> pixels(size_t(width) * height, 0xFFFFFFFF);
  uint32_t seed = 12345;
  auto next = [&seed] { return seed = seed * 1664525u + 1013904223u; };
  for (int y = 40; y + 20 < height; y += 36) {
    for (int x = 24; x < width - 24;) {
      const int word = 12 + int(next() % 60);
      for (int dy = 0; dy < 16; ++dy)
        for (int dx = 0; dx < word && x + dx < width - 24; ++dx)
          if ((next() & 3) != 0) pixels[size_t(y + dy) * width + x + dx] = 0xFF202020 + (next() & 0x0F0F0F);
      x += word + 10;
    }
  }
  const int top = height / 3, bottom = top + height / 4;
  for (int y = top; y < bottom; ++y)
    for (int x = 24; x < width - 24; ++x) {
      const uint32_t r = (x * 255 / width + (next() & 15)) & 0xFF, g = (y * 255 / height) & 0xFF, b = next() & 0x3F;
      pixels[size_t(y) * width + x] = 0xFF000000 | (r << 16) | (g << 8) | (0x80 + b);
    }
  for (int y = bottom + 40; y < bottom + 120 && y < height; ++y)
    for (int x = 24; x < width / 2; ++x) pixels[size_t(y) * width + x] = 0xFF3366CC;
  return pixels;
}

// The pixels as an image at the screen's scale, so that a capture of its view has them all.
std::shared_ptr<sdk::Image> PageImage(const std::vector<uint32_t>& pixels, int width, int height) {
  sdk::CGColorSpaceRef space = sdk::CGColorSpaceCreateDeviceRGB();
  std::vector<uint32_t> copy = pixels;
  sdk::CGContextRef context =
      sdk::CGBitmapContextCreate(copy.data(), width, height, 8, size_t(width) * 4, space,
                                 sdk::kCGImageAlphaPremultipliedFirst | sdk::kCGBitmapByteOrder32Little);
  sdk::CGColorSpaceRelease(space);
  sdk::CGImageRef cg = sdk::CGBitmapContextCreateImage(context);
  sdk::CGContextRelease(context);
  std::shared_ptr<sdk::Image> image = sdk::Image::imageWithCGImage(cg, sdk::Screen::mainScreen()->scale());
  sdk::CGImageRelease(cg);
  return image;
}

// The reference writes the same picture as a PNG of the same layout (8-bit RGB, rows
// unfiltered) with python's zlib at the same level: the deflate work every encoder does.
const char kPython[] = R"(
import struct, sys, time, zlib
path, width, height, level = sys.argv[1], int(sys.argv[2]), int(sys.argv[3]), int(sys.argv[4])
raw = open(path, "rb").read()
stride = width * 3
def chunk(kind, data):
    return struct.pack(">I", len(data)) + kind + data + struct.pack(">I", zlib.crc32(kind + data) & 0xffffffff)
def encode():
    rows = b"".join(b"\x00" + raw[y * stride:(y + 1) * stride] for y in range(height))
    return (b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", struct.pack(">IIBBBBB", width, height, 8, 2, 0, 0, 0)) +
            chunk(b"IDAT", zlib.compress(rows, level)) + chunk(b"IEND", b""))
best = None
for round in range(5):
    t0 = time.process_time()
    runs = 0
    while True:
        out = encode()
        runs += 1
        elapsed = time.process_time() - t0
        if elapsed >= 0.3: break
    if best is None or elapsed / runs < best: best = elapsed / runs
print(best)
)";

void CaptureAndEncode(benchmark::State& state) {
  const int width = int(state.range(0)), height = int(state.range(1));
  navigation_testing::NavigationFixture fixture;
  const std::vector<uint32_t> pixels = PagePixels(width, height);
  // The page as a view of that many pixels at the screen's scale, captured as the content
  // host captures itself.
  auto page = std::make_shared<sdk::ImageView>(PageImage(pixels, width, height));
  fixture.scene.window()->addSubview(page);
  std::shared_ptr<sdk::Image> picture;
  const double capture =
      CpuSecondsPerRun(3, 0.2, [&] { picture = zarvo::captureImage(*page, page->bounds(), sdk::Color::whiteColor()); });
  if (!picture) {
    state.SkipWithError("no capture");
    return;
  }
  // python gets the captured bitmap's own pixels as RGB.
  sdk::CGImageRef captured = picture->CGImage();
  const size_t pictureWidth = sdk::CGImageGetWidth(captured), pictureHeight = sdk::CGImageGetHeight(captured);
  if (pictureWidth != size_t(width) || pictureHeight != size_t(height)) {
    state.SkipWithError("the capture is not of the page's pixels");
    return;
  }
  const std::vector<uint32_t> capturedPixels = navigation_testing::PixelsOf(*picture);
  std::string raw;
  raw.reserve(capturedPixels.size() * 3);
  for (uint32_t pixel : capturedPixels) {
    raw.push_back(char((pixel >> 16) & 0xFF));
    raw.push_back(char((pixel >> 8) & 0xFF));
    raw.push_back(char(pixel & 0xFF));
  }
  char path[] = "/tmp/zarvo_snapshot_bench_XXXXXX";
  int fd = mkstemp(path);
  if (fd < 0 || write(fd, raw.data(), raw.size()) != ssize_t(raw.size())) {
    state.SkipWithError("no temporary file");
    return;
  }
  close(fd);
  const double python =
      PythonScriptSeconds(kPython, sizeof kPython - 1,
                          std::string(path) + " " + std::to_string(width) + " " + std::to_string(height) + " " +
                              std::to_string(zarvo::kSnapshotZlibLevel));
  std::remove(path);
  if (python <= 0) {
    state.SkipWithError("python3 is not installed");
    return;
  }
  size_t bytes = 0;
  const double ours =
      CpuSecondsPerRun(5, 0.3, [&] { bytes = sdk::ImagePNGRepresentation(picture.get(), zarvo::kSnapshotPNG).size(); });
  // What the main thread spends on a new picture: the cache only queues the move.
  auto cache = zarvo::SnapshotCache::initWithCapacity(0);
  auto point = std::make_shared<zarvo::HistoryPoint>();
  const double mainThread = CpuSecondsPerRun(3, 0.01, [&] {
    point->setHistorySnapshot(std::make_shared<sdk::ImageView>(picture));
    cache->updatePoint(point);
    cache->renderQueue()->sync([] {});
    sdk_test::runUntilIdle();
  });
  for (auto _ : state) benchmark::DoNotOptimize(sdk::ImagePNGRepresentation(picture.get(), zarvo::kSnapshotPNG));
  state.counters["capture_ms"] = capture * 1e3;
  state.counters["ours_ms"] = ours * 1e3;
  state.counters["python_ms"] = python * 1e3;
  state.counters["ratio"] = ours / python;
  state.counters["main_thread_ms"] = mainThread * 1e3;
  state.counters["png_kib"] = double(bytes) / 1024;
  page->removeFromSuperview();
}
BENCHMARK(CaptureAndEncode)->Args({750, 1334})->Args({1536, 2048})->Unit(benchmark::kMillisecond)->Iterations(3);

// The worst of six pictures chosen among 99 tabs of 100 entries.
void CheckCapacity_99Tabs(benchmark::State& state) {
  navigation_testing::NavigationFixture fixture;
  std::vector<navigation_testing::HostTab> tabs;
  for (int t = 0; t < 99; ++t) tabs.push_back(fixture.AddTab("t" + std::to_string(t), 100, 50, t == 98));
  auto cache = zarvo::SnapshotCache::initWithCapacity(5);
  zarvo::SnapshotCache::Table table;
  std::vector<std::shared_ptr<zarvo::HistoryPoint>> points;
  // Entries of the foreground tab, which the walk reaches last.
  for (int i = 0; i < 6; ++i) points.push_back(tabs[98].points[size_t(40 + i * 3)]);
  for (auto _ : state) {
    table.assign(points.begin(), points.end());
    benchmark::DoNotOptimize(cache->removeWorst(table, 5));
  }
}
BENCHMARK(CheckCapacity_99Tabs)->Unit(benchmark::kMicrosecond);

}  // namespace
