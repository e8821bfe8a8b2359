// A 40-line tile program, as the engine makes from its tile template, parsed alone and parsed
// then measured on a recording surface. Counters: parse_us, parse_measure_us and ratio (the
// parse with its run over the parse alone). Goals: ratio at most 2, both under 20 µs.
#include <string>

#include <benchmark/benchmark.h>

#include "bench/bench_timing.h"
#include "news/render/news_layout_program.h"
#include "news/render/testing/recording_surface.h"

namespace {

const char kTile[] =
    "# one article tile\n"
    "pad = 12px\n"
    "w = width() - 2 * pad\n"
    "y = pad\n"
    "font('Open Sans, sans-serif', 11pt, 400, 0)\n"
    "lineheight(1.25em)\n"
    "color(#ffffff)\n"
    "fill(0, 0, width(), maxheight())\n"
    "imgh = image('data:image/png;base64,iVBORw0KGgo=', 0, 0, width(), 640, 360)\n"
    "if (imgh > 0)\n"
    "  y = y + imgh + pad\n"
    "fi\n"
    "save()\n"
    "font('Georgia, serif', 16pt, 700, 0)\n"
    "color(#ff202020)\n"
    "th = text('Council approves the new river bridge after a decade of debate', 'left', pad, y, pad + w, y + 3 * "
    "1.3em)\n"
    "y = y + th + 0.5em\n"
    "restore()\n"
    "color(alpha(#ff202020, 0.6))\n"
    "sh = measuretext('The vote came late on Tuesday \\u2013 work starts in spring.', 'left', w)\n"
    "if (sh > 4 * 1.25em)\n"
    "  sh = 4 * 1.25em\n"
    "fi\n"
    "text('The vote came late on Tuesday \\u2013 work starts in spring.', 'left', pad, y, pad + w, y + sh)\n"
    "y = y + sh + pad\n"
    "line(pad, y, width() - pad, y, 0.5)\n"
    "y = y + pad\n"
    "font('Open Sans', 9pt, 400, 1)\n"
    "color(0.4, 0.4, 0.4, 1)\n"
    "src = 'City Herald'\n"
    "age = '3 h'\n"
    "text(src, pad, y, pad + w / 2)\n"
    "text(age, 'right', pad + w / 2, y, pad + w)\n"
    "y = y + 1.25em + pad\n"
    "if (height() > 0 & y < height())\n"
    "  fill(0, height() - 1, width(), height())\n"
    "else\n"
    "  y = ceil(max(y, 80))\n"
    "fi\n"
    "size(width(), clamp(y, 0, maxheight()))\n";

// The length leaves out the terminating NUL. The caller owns the program and frees it with
// NewsLayoutProgram_free.
NewsLayoutProgram* Parse() { return NewsLayoutProgram_parse(kTile, sizeof kTile - 1, nullptr, nullptr); }

void BM_TileProgram(benchmark::State& state) {
  RecordingSurface surface(144);
  // Measuring takes the address of a surface pointer, so the pointer needs a variable of its own.
  Surface* held = &surface;
  unsigned height = 0;
  auto parseOnly = [] {
    NewsLayoutProgram* program = Parse();
    // Keeps the compiler from treating the parse result as unused.
    benchmark::DoNotOptimize(program);
    NewsLayoutProgram_free(program);
  };
  auto parseAndMeasure = [&] {
    NewsLayoutProgram* program = Parse();
    // Clearing is part of the timed run, so its cost counts toward parse_measure_us and the ratio.
    surface.clear();
    height = NewsLayoutProgram_measure(program, 320, 2000, &held);
    NewsLayoutProgram_free(program);
  };
  // Both are measured in one call, so the two sides of the ratio come from the same stretch of the
  // run.
  const auto [parseSeconds, runSeconds] = InterleavedBestCpuSeconds(12, 0.02, parseOnly, parseAndMeasure);
  // These runs feed the benchmark's own time column; the counters come from the measurement above.
  for (auto _ : state) parseAndMeasure();
  if (height == 0) state.SkipWithError("the tile measured 0 high");
  state.counters["parse_us"] = parseSeconds * 1e6;
  state.counters["parse_measure_us"] = runSeconds * 1e6;
  // The run's time includes its parse: 8 µs to parse and 12 µs for both give 1.5, and 2 means
  // measuring costs as much as parsing.
  state.counters["ratio"] = runSeconds / parseSeconds;
}
BENCHMARK(BM_TileProgram);

}  // namespace
