// A news tile's text: 300 characters measured on a MeasureSurface and drawn on a
// BitmapSurface at 300 pixels wide, beside pango-view (Debian's pango1.0-tools) laying out
// the same text in the same face and size at the same width.
//
// pango-view (no display, no output file) runs its layout engine `-n` times. Its
// time per layout is its own: the difference between a run that lays the text
// out 401 times and one that lays it out once, divided by 400, so that starting the tool and
// loading its fonts are not counted against it.
//
// Counters: `measure_us` and `draw_us` (ours: laying the text out, and laying it out and
// drawing it into a tile), `pango_us`, and `ratio`, measuring over pango's layout (the goal:
// at most 2). Wall-clock times, the best of their rounds.
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <memory>
#include <string>

#include <benchmark/benchmark.h>

#include "bench/bench_timing.h"
#include "news/render/news_bitmap_surface.h"
#include "news/render/news_measure_surface.h"

namespace {

constexpr char kPangoView[] = "/usr/bin/pango-view";
constexpr double kWidth = 300;
constexpr float kSize = 15;

// 300 characters of a news tile's teaser.
const std::string& TileText() {
  static const std::string text = [] {
    std::string t =
        "City council approves a new plan for the riverside park after months of debate; residents "
        "welcome the extra green space, cycling paths and playgrounds, while shop owners nearby worry "
        "about parking during the two years of construction that start next spring, officials said on "
        "Tuesday evening after the vote.";
    return t.substr(0, 300);
  }();
  return text;
}

// Wall-clock seconds of one pango-view run laying the text out `runs` times; 0 on failure.
double PangoSeconds(int runs) {
  const std::string command = std::string(kPangoView) + " -q --pixels --font='DejaVu Sans " +
                              std::to_string(int(kSize)) + "px' --width=" + std::to_string(int(kWidth)) +
                              " --wrap=word -n " + std::to_string(runs) + " -t '" + TileText() + "' >/dev/null 2>&1";
  const auto start = std::chrono::steady_clock::now();
  const int status = std::system(command.c_str());
  const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  return status == 0 ? seconds : 0;
}

void BM_news_surface_tile_text(benchmark::State& state) {
  if (access(kPangoView, X_OK) != 0) {
    state.SkipWithError("pango-view is not installed (tools/install-deps.sh)");
    return;
  }
  double pango = 0;
  for (int round = 0; round < 3; round++) {
    const double once = PangoSeconds(1), many = PangoSeconds(401);
    if (once <= 0 || many <= once) continue;
    const double perLayout = (many - once) / 400;
    if (pango == 0 || perLayout < pango) pango = perLayout;
  }
  if (pango == 0) {
    state.SkipWithError("pango-view gave no measure");
    return;
  }
  MeasureSurface measure(160);
  measure.setFont("DejaVu Sans", kSize, 400, 0);
  auto tile = std::static_pointer_cast<BitmapSurface>(measure.bitmap({kWidth, 200}));
  tile->createContext();
  tile->setFont("DejaVu Sans", kSize, 400, 0);
  tile->setColor(0xFF202020);
  if (!(measure.measureText(TileText(), 0, kWidth) > 0)) {
    state.SkipWithError("the text measured nothing");
    return;
  }
  auto best = [](auto fn) {
    double least = 0;
    for (int round = 0; round < 3; round++) {
      const double seconds = SecondsPerRun(0.3, fn);
      if (round == 0 || seconds < least) least = seconds;
    }
    return least;
  };
  const double measured = best([&] { benchmark::DoNotOptimize(measure.measureText(TileText(), 0, kWidth)); });
  const double drawn = best([&] { benchmark::DoNotOptimize(tile->drawText(TileText(), 0, {0, 0}, kWidth)); });
  for (auto _ : state) benchmark::DoNotOptimize(measure.measureText(TileText(), 0, kWidth));
  state.counters["measure_us"] = measured * 1e6;
  state.counters["draw_us"] = drawn * 1e6;
  state.counters["pango_us"] = pango * 1e6;
  state.counters["ratio"] = measured / pango;
}
BENCHMARK(BM_news_surface_tile_text)->Unit(benchmark::kMicrosecond);

}  // namespace
