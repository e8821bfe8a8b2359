// One refresh of a custom glass (the capture of the content container behind it and the
// frosted blur it shows) beside ImageMagick's convert doing the same work on the same
// picture: reduce to 25 %, a Gaussian blur of the same kernel (radius 2, sigma 2/3 of the
// reduced picture) and back to full size. Its time is its own `-bench` measure on one
// thread, so that the tool's start is not counted against it (its reading of the raw
// picture is, as our capture is counted against us).
//
//   toast   a 300 x 60 glass (a toast refreshes ten times a second: the goal is under
//           4 ms)
//   screen  a 320 x 568 glass over the whole phone screen
//
// Counters: `ms` (ours), `capture_ms` (the capture alone), `convert_ms`, `ratio` (ours
// over convert's; the goal: at most 2) and `pixels`, the picture's size. All are
// wall-clock times, the best of their rounds.
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <memory>
#include <string>

#include <benchmark/benchmark.h>

#include "bench/bench_timing.h"
#include "sdk/text/font.h"
#include "sdk/uikit/color.h"
#include "sdk/uikit/filter_output_view.h"
#include "sdk/uikit/label.h"
#include "sdk/uikit/testing/pixels.h"
#include "sdk/uikit/testing/scene.h"
#include "sdk/uikit/testing/time.h"
#include "sdk/uikit/view.h"
#include "toolkit/categories/view_zarvo.h"
#include "toolkit/glass/glass_view.h"
#include "toolkit/root/testing/fake_root_view.h"

namespace {

using sdk::CGRectMake;

constexpr char kConvert[] = "/usr/bin/convert";

// A page-like content container: bands of colour with rows of text.
void FillContainer(sdk::View& container) {
  container.setBackgroundColor(sdk::Color::whiteColor());
  for (int row = 0; row < 24; row++) {
    auto band = std::make_shared<sdk::View>(CGRectMake(0, row * 24, 320, 24));
    band->setBackgroundColor(sdk::Color::colorWithHueSaturationBrightnessAlpha(row / 24.0, 0.5, 0.9, 1));
    auto label = std::make_shared<sdk::Label>(CGRectMake(8, 2, 304, 20));
    label->setText("Row " + std::to_string(row) + ": the quick brown fox jumps over the lazy dog");
    label->setFont(sdk::Font::systemFontOfSize(13));
    band->addSubview(label);
    container.addSubview(band);
  }
}

// The blurred picture the glass shows.
std::shared_ptr<sdk::Image> Shown(const zarvo::GlassView& glass) {
  auto output = std::static_pointer_cast<sdk::FilterOutputView>(zarvo::subviewOfClassNamed(glass, "FilterOutputView"));
  return output ? output->image() : nullptr;
}

// The picture as raw straight RGBA bytes.
std::string RawRGBA(const sdk::Image& image, int width, int height) {
  std::string bytes;
  bytes.reserve(size_t(width) * height * 4);
  for (int y = 0; y < height; y++)
    for (int x = 0; x < width; x++) {
      uint32_t argb = sdk_test::pixelAt(&image, x, y);
      bytes += char(argb >> 16);
      bytes += char(argb >> 8);
      bytes += char(argb);
      bytes += char(argb >> 24);
    }
  return bytes;
}

// Seconds per run of the convert command on one thread, from its own measure; 0 when it
// cannot be run.
double ConvertSeconds(const std::string& arguments, int iterations) {
  std::string command = std::string(kConvert) + " -bench " + std::to_string(iterations) + " " + arguments + " 2>&1";
  FILE* out = popen(command.c_str(), "r");
  if (!out) return 0;
  char line[512];
  double ips = 0;
  while (fgets(line, sizeof line, out)) {
    int count;
    double rate;
    if (sscanf(line, " Performance[1]: %di %lfips", &count, &rate) == 2) ips = rate;
  }
  pclose(out);
  return ips > 0 ? 1 / ips : 0;
}

void Refresh(benchmark::State& state, double width, double height) {
  if (access(kConvert, X_OK) != 0) {
    state.SkipWithError("ImageMagick's convert is not installed (tools/install-deps.sh)");
    return;
  }
  sdk_test::TestScene scene;
  zarvo_test::ScopedFakeRoot root(CGRectMake(0, 0, 320, 568));
  scene.window()->addSubview(root.view());
  FillContainer(*root->container());
  sdk_test::advance(1.0 / 60);
  const sdk::CGRect frame = CGRectMake((320 - width) / 2, 568 - height, width, height);
  auto glass = std::make_shared<zarvo::CustomGlassView>(frame);
  root->popupContainer()->addSubview(glass);

  // The same picture for convert, as the glass captures it.
  std::shared_ptr<sdk::Image> picture = zarvo::captureImage(*root->container(), frame);
  const int w = int(sdk::CGImageGetWidth(picture->CGImage()));
  const int h = int(sdk::CGImageGetHeight(picture->CGImage()));
  char path[] = "/tmp/glass_bench_XXXXXX";
  int fd = mkstemp(path);
  if (fd < 0) {
    state.SkipWithError("no temporary file");
    return;
  }
  close(fd);
  std::ofstream(path, std::ios::binary) << RawRGBA(*picture, w, h);
  const std::string arguments = "-size " + std::to_string(w) + "x" + std::to_string(h) + " -depth 8 rgba:" + path +
                                " -resize 25% -blur 2x0.667 -resize 400% null:";
  double theirs = 0;
  for (int round = 0; round < 3; round++) {
    double seconds = ConvertSeconds(arguments, 50);
    if (seconds > 0 && (theirs == 0 || seconds < theirs)) theirs = seconds;
  }
  unlink(path);
  if (theirs == 0) {
    state.SkipWithError("convert gave no measure");
    return;
  }

  // Each update must capture and show a new picture, or there is nothing to time.
  std::shared_ptr<sdk::Image> shown = Shown(*glass);
  glass->update();
  if (!Shown(*glass) || Shown(*glass) == shown) {
    state.SkipWithError("the glass did not refresh");
    return;
  }

  auto best = [](auto fn) {
    double least = 0;
    for (int round = 0; round < 3; round++) {
      double seconds = SecondsPerRun(0.3, fn);
      if (round == 0 || seconds < least) least = seconds;
    }
    return least;
  };
  const double ours = best([&] { glass->update(); });
  const double capture = best([&] { zarvo::captureImage(*root->container(), frame); });
  for (auto _ : state) glass->update();
  state.counters["ms"] = ours * 1e3;
  state.counters["capture_ms"] = capture * 1e3;
  state.counters["convert_ms"] = theirs * 1e3;
  state.counters["ratio"] = ours / theirs;
  state.counters["pixels"] = double(w) * h;
}

void BM_glass_refresh_toast(benchmark::State& state) { Refresh(state, 300, 60); }
void BM_glass_refresh_screen(benchmark::State& state) { Refresh(state, 320, 568); }

BENCHMARK(BM_glass_refresh_toast)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_glass_refresh_screen)->Unit(benchmark::kMillisecond);

}  // namespace
