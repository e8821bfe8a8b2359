// Measuring strings with the runtime's fonts: the glyph-cache path (Western text) and the
// line path (other scripts, through BiDi, font fallback and HarfBuzz), each beside raw
// HarfBuzz shaping of the same strings with the same face (one hb_shape per string, no
// BiDi, no fallback): the ratio says what the layers above the shaper cost.
#include <hb.h>

#include <string>
#include <vector>

#include <benchmark/benchmark.h>

#include "bench/bench_timing.h"
#include "runtime/graphics/text/nvx_core_text.h"
#include "runtime/graphics/text/nvx_font.h"
#include "sdk/text/font_face.h"

namespace {

const std::vector<std::u16string>& WesternStrings() {
  static const std::vector<std::u16string> strings = {u"Home",
                                                      u"The quick brown fox jumps over the lazy dog",
                                                      u"Sign in to your account",
                                                      u"Prices from \u20ac 12,99 \u2013 \u201cbest offer\u201d",
                                                      u"Caf\u00e9 cr\u00e8me br\u00fbl\u00e9e",
                                                      u"Terms of use and privacy policy",
                                                      u"Read more...",
                                                      u"Copyright \u00a9 2026 Zarvo"};
  return strings;
}

const std::vector<std::u16string>& OtherStrings() {
  static const std::vector<std::u16string> strings = {
      u"\u041f\u0440\u0438\u0432\u0435\u0442, \u043c\u0438\u0440",
      u"\u0393\u03b5\u03b9\u03ac \u03c3\u03bf\u03c5",
      u"\u05e9\u05dc\u05d5\u05dd \u05e2\u05d5\u05dc\u05dd",
      u"\u0645\u0631\u062d\u0628\u0627 \u0628\u0627\u0644\u0639\u0627\u0644\u0645",
      u"\u0928\u092e\u0938\u094d\u0924\u0947 \u0926\u0941\u0928\u093f\u092f\u093e",
      u"\u0e2a\u0e27\u0e31\u0e2a\u0e14\u0e35",
      u"\u4f60\u597d\u4e16\u754c",
      u"Mixed \u05e2\u05d1\u05e8\u05d9\u05ea and \u4e2d\u6587"};
  return strings;
}

// Raw HarfBuzz over the font's own face: strings per second.
double RawHarfBuzzSecondsPerString(NvxCachedCTFont* font, const std::vector<std::u16string>& strings) {
  hb_font_t* hbFont = font->font()->face()->hbFont;
  hb_buffer_t* buffer = hb_buffer_create();
  hb_feature_t features[] = {{HB_TAG('k', 'e', 'r', 'n'), 0, 0, ~0u}, {HB_TAG('l', 'i', 'g', 'a'), 0, 0, ~0u}};
  double seconds = SecondsPerRun(0.5, [&] {
    for (const std::u16string& s : strings) {
      hb_buffer_clear_contents(buffer);
      hb_buffer_add_utf16(buffer, reinterpret_cast<const uint16_t*>(s.data()), int(s.size()), 0, int(s.size()));
      hb_buffer_guess_segment_properties(buffer);
      hb_shape(hbFont, buffer, features, 2);
      unsigned n = 0;
      const hb_glyph_position_t* pos = hb_buffer_get_glyph_positions(buffer, &n);
      int width = 0;
      for (unsigned i = 0; i < n; i++) width += pos[i].x_advance;
      benchmark::DoNotOptimize(width);
    }
  });
  hb_buffer_destroy(buffer);
  return seconds / double(strings.size());
}

void MeasureStrings(benchmark::State& state, const char* fontName, const std::vector<std::u16string>& strings) {
  NvxFont* font = nullptr;
  NvxFont_createByName(&font, fontName, 16);
  NvxCachedCTFont* ct = font->ctFont;
  double reference = RawHarfBuzzSecondsPerString(ct, strings);
  for (auto _ : state) {
    for (const std::u16string& s : strings)
      benchmark::DoNotOptimize(ct->stringWidth(s.data(), int32_t(s.size()), -1, nullptr));
  }
  state.SetItemsProcessed(int64_t(state.iterations()) * int64_t(strings.size()));
  state.counters["harfbuzz_strings_per_s"] = 1.0 / reference;
  double ours = 0;
  {
    ours = SecondsPerRun(0.5,
                         [&] {
                           for (const std::u16string& s : strings)
                             benchmark::DoNotOptimize(ct->stringWidth(s.data(), int32_t(s.size()), -1, nullptr));
                         }) /
           double(strings.size());
  }
  state.counters["speed_vs_harfbuzz"] = reference / ours;
  NvxFontObject_release(font);
}

void BM_MeasureCachePath(benchmark::State& state) { MeasureStrings(state, "Helvetica", WesternStrings()); }
BENCHMARK(BM_MeasureCachePath);

void BM_MeasureLinePath(benchmark::State& state) { MeasureStrings(state, "Verdana", OtherStrings()); }
BENCHMARK(BM_MeasureLinePath);

}  // namespace
