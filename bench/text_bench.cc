// Measuring strings with the runtime's fonts: the glyph-cache path (Western text) and the
// line path (other scripts, through BiDi, font fallback and HarfBuzz), each beside raw
// HarfBuzz shaping of the same strings with the same face (one hb_shape per string, no
// BiDi, no fallback), and beside HarfBuzz shaping the pieces of each line with the fonts
// the line found for them: the ratios say what the layers above the shaper cost. Strings
// are measured again and again (the fonts' width caches answer) and as distinct lines
// (every width prepared).
//
// Drawing glyphs: CTFont::drawGlyphs into a coverage bitmap beside cairo_show_glyphs of
// the same glyphs at the same positions, from the same font file with the same hinting,
// onto an A8 surface of the same size (white OVER, as our coverage is composited); the
// counters give our time over Cairo's (the goal: at most 1.5).
#include <cairo.h>
#include <ft2build.h>

#include <cairo-ft.h>
#include FT_FREETYPE_H
#include <hb.h>

#include <cmath>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include <benchmark/benchmark.h>

#include "bench/bench_timing.h"
#include "runtime/graphics/text/nvx_core_text.h"
#include "runtime/graphics/text/nvx_font.h"
#include "sdk/text/ct_line.h"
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

// The strings joined two by two and turned word by word: more distinct lines than the
// fonts' width caches keep, so that measuring them in turn never finds a width kept.
std::vector<std::u16string> DistinctLines(const std::vector<std::u16string>& strings) {
  std::vector<std::u16string> lines;
  for (const std::u16string& a : strings) {
    for (const std::u16string& b : strings) {
      std::u16string pair = a + u" " + b;
      for (size_t turn = 0; turn < pair.size(); turn += 2) {
        std::u16string line = pair.substr(turn) + pair.substr(0, turn);
        if (line.size() <= size_t(kNvxWidthCacheLongest)) lines.push_back(line);
      }
    }
  }
  return lines;
}

// Raw HarfBuzz over the font's own face, one hb_shape per string (characters the face
// lacks shaped as its missing glyph).
struct OneFaceShaping {
  hb_font_t* font;
  hb_buffer_t* buffer = hb_buffer_create();
  ~OneFaceShaping() { hb_buffer_destroy(buffer); }
  void operator()(const std::u16string& s) {
    static const hb_feature_t features[] = {{HB_TAG('k', 'e', 'r', 'n'), 0, 0, ~0u},
                                            {HB_TAG('l', 'i', 'g', 'a'), 0, 0, ~0u}};
    hb_buffer_clear_contents(buffer);
    hb_buffer_add_utf16(buffer, reinterpret_cast<const uint16_t*>(s.data()), int(s.size()), 0, int(s.size()));
    hb_buffer_guess_segment_properties(buffer);
    hb_shape(font, buffer, features, 2);
    unsigned n = 0;
    const hb_glyph_position_t* pos = hb_buffer_get_glyph_positions(buffer, &n);
    int width = 0;
    for (unsigned i = 0; i < n; i++) width += pos[i].x_advance;
    benchmark::DoNotOptimize(width);
  }
};

// HarfBuzz shaping each string in the pieces our line lays it out in, each with the font
// and direction the line found for it: the shaping alone, without finding the pieces.
struct SameFontsShaping {
  struct Piece {
    hb_font_t* font;
    unsigned start, length;
    hb_direction_t direction;
  };
  std::vector<std::vector<Piece>> pieces;
  hb_buffer_t* buffer = hb_buffer_create();
  SameFontsShaping(const std::vector<std::u16string>& strings, const sdk::CTTextAttributes& attributes) {
    for (const std::u16string& s : strings) {
      pieces.emplace_back();
      std::unique_ptr<sdk::CTLine> line = sdk::CTLine::create(s, attributes);
      for (const sdk::CTRun& run : line->glyphRuns())
        pieces.back().push_back({run.font()->face()->hbFont, unsigned(run.stringRange().location),
                                 unsigned(run.stringRange().length),
                                 run.status() & sdk::kCTRunStatusRightToLeft ? HB_DIRECTION_RTL : HB_DIRECTION_LTR});
    }
  }
  ~SameFontsShaping() { hb_buffer_destroy(buffer); }
  void operator()(size_t index, const std::u16string& s) {
    static const hb_feature_t features[] = {{HB_TAG('k', 'e', 'r', 'n'), 0, 0, ~0u},
                                            {HB_TAG('l', 'i', 'g', 'a'), 0, 0, ~0u},
                                            {HB_TAG('c', 'l', 'i', 'g'), 0, 0, ~0u},
                                            {HB_TAG('d', 'l', 'i', 'g'), 0, 0, ~0u}};
    int width = 0;
    for (const Piece& p : pieces[index]) {
      hb_buffer_clear_contents(buffer);
      hb_buffer_add_utf16(buffer, reinterpret_cast<const uint16_t*>(s.data()), int(s.size()), p.start, int(p.length));
      hb_buffer_set_direction(buffer, p.direction);
      hb_buffer_guess_segment_properties(buffer);
      hb_shape(p.font, buffer, features, 4);
      unsigned n = 0;
      const hb_glyph_position_t* pos = hb_buffer_get_glyph_positions(buffer, &n);
      for (unsigned i = 0; i < n; i++) width += pos[i].x_advance;
    }
    benchmark::DoNotOptimize(width);
  }
};

// Our widths of the strings beside both references, as reference time over ours
// (`speed_vs_...`: above 1 we are faster). With `distinct`, the strings are the distinct
// lines made of them, so no width is ever found kept.
void MeasureStrings(benchmark::State& state, const char* fontName, const std::vector<std::u16string>& base,
                    bool distinct) {
  NvxFont* font = nullptr;
  NvxFont_createByName(&font, fontName, 16);
  NvxCachedCTFont* ct = font->ctFont;
  const std::vector<std::u16string> strings = distinct ? DistinctLines(base) : base;
  auto ours = [&] {
    for (const std::u16string& s : strings)
      benchmark::DoNotOptimize(ct->stringWidth(s.data(), int32_t(s.size()), -1, nullptr));
  };
  OneFaceShaping oneFace{ct->font()->face()->hbFont};
  SameFontsShaping sameFonts(strings, ct->dict());
  // CPU time of this thread: on a machine other work shares, wall-clock batches of either
  // side are stretched at random by the time the thread waits for a processor.
  auto [ourSeconds, oneFaceSeconds] = InterleavedBestCpuSeconds(20, 0.05, ours, [&] {
    for (const std::u16string& s : strings) oneFace(s);
  });
  double sameFontsSeconds = InterleavedBestCpuSeconds(20, 0.05, ours, [&] {
                              for (size_t i = 0; i < strings.size(); i++) sameFonts(i, strings[i]);
                            }).second;
  for (auto _ : state) ours();
  state.SetItemsProcessed(int64_t(state.iterations()) * int64_t(strings.size()));
  state.counters["ns_per_string"] = ourSeconds / double(strings.size()) * 1e9;
  state.counters["speed_vs_harfbuzz"] = oneFaceSeconds / ourSeconds;
  state.counters["speed_vs_harfbuzz_same_fonts"] = sameFontsSeconds / ourSeconds;
  NvxFontObject_release(font);
}

// Strings measured again and again (as a page's words are), and distinct lines.
void BM_MeasureCachePath(benchmark::State& state) { MeasureStrings(state, "Helvetica", WesternStrings(), false); }
void BM_MeasureLinePath(benchmark::State& state) { MeasureStrings(state, "Verdana", OtherStrings(), false); }
void BM_MeasureCachePathDistinct(benchmark::State& state) {
  MeasureStrings(state, "Helvetica", WesternStrings(), true);
}
void BM_MeasureLinePathDistinct(benchmark::State& state) { MeasureStrings(state, "Verdana", OtherStrings(), true); }
BENCHMARK(BM_MeasureCachePath);
BENCHMARK(BM_MeasureLinePath);
BENCHMARK(BM_MeasureCachePathDistinct);
BENCHMARK(BM_MeasureLinePathDistinct);

}  // namespace

namespace {

// A page of text: lines of the Western strings laid out with whole-pixel advances, as the
// runtime's fonts place glyphs on tiles.
struct GlyphPage {
  std::vector<sdk::CGGlyph> glyphs;
  std::vector<sdk::CGPoint> positions;
};

GlyphPage LayOutPage(const sdk::CTFont& font, int width, int height) {
  GlyphPage page;
  double lineHeight = std::ceil(font.ascent() + font.descent() + font.leading());
  double y = std::ceil(font.ascent());
  size_t next = 0;
  while (y + font.descent() < height) {
    const std::u16string& s = WesternStrings()[next++ % WesternStrings().size()];
    double x = 2;
    for (char16_t c : s) {
      sdk::CGGlyph g = font.glyphForCharacter(c);
      double advance = std::round(font.getAdvancesForGlyphs(&g, nullptr, 1));
      if (x + advance > width) break;
      page.glyphs.push_back(g);
      page.positions.push_back({x, y});
      x += advance;
    }
    y += lineHeight;
  }
  return page;
}

// cairo_show_glyphs of a page onto an image surface, over Cairo's own FreeType face of the
// font's file with the same hinting.
class CairoPage {
 public:
  CairoPage(const sdk::CTFont& font, const GlyphPage& page, cairo_format_t format, int width, int height) {
    FT_Init_FreeType(&library_);
    FT_New_Face(library_, font.face()->file.c_str(), font.face()->index, &ftFace_);
    face_ = cairo_ft_font_face_create_for_ft_face(ftFace_,
                                                  FT_LOAD_TARGET_LIGHT | FT_LOAD_FORCE_AUTOHINT | FT_LOAD_NO_BITMAP);
    surface_ = cairo_image_surface_create(format, width, height);
    cr_ = cairo_create(surface_);
    cairo_font_options_t* options = cairo_font_options_create();
    cairo_font_options_set_antialias(options, CAIRO_ANTIALIAS_GRAY);
    cairo_font_options_set_hint_style(options, CAIRO_HINT_STYLE_SLIGHT);
    cairo_font_options_set_hint_metrics(options, CAIRO_HINT_METRICS_OFF);
    cairo_set_font_options(cr_, options);
    cairo_font_options_destroy(options);
    cairo_set_font_face(cr_, face_);
    cairo_set_font_size(cr_, font.size());
    cairo_set_source_rgba(cr_, 1, 1, 1, 1);
    cairo_set_operator(cr_, CAIRO_OPERATOR_OVER);
    for (size_t i = 0; i < page.glyphs.size(); i++)
      glyphs_.push_back({page.glyphs[i], page.positions[i].x, page.positions[i].y});
  }
  ~CairoPage() {
    cairo_destroy(cr_);
    cairo_surface_destroy(surface_);
    cairo_font_face_destroy(face_);
    FT_Done_Face(ftFace_);
    FT_Done_FreeType(library_);
  }
  void draw() {
    cairo_show_glyphs(cr_, glyphs_.data(), int(glyphs_.size()));
    cairo_surface_flush(surface_);
  }
  // The coverage of a pixel of an A8 surface.
  uint8_t coverage(int x, int y) {
    return cairo_image_surface_get_data(
        surface_)[size_t(y) * size_t(cairo_image_surface_get_stride(surface_)) + size_t(x)];
  }

 private:
  FT_Library library_ = nullptr;
  FT_Face ftFace_ = nullptr;
  cairo_font_face_t* face_ = nullptr;
  cairo_surface_t* surface_ = nullptr;
  cairo_t* cr_ = nullptr;
  std::vector<cairo_glyph_t> glyphs_;
};

// Ours against Cairo onto A8, the same coverage we make, and, for scale, Cairo onto
// ARGB32, its most used surface.
void BM_DrawGlyphs(benchmark::State& state) {
  constexpr int kWidth = 480, kHeight = 320;
  auto font = sdk::CTFont::createWithName("Helvetica", double(state.range(0)));
  GlyphPage page = LayOutPage(*font, kWidth, kHeight);
  std::vector<uint8_t> pixels(size_t(kWidth) * kHeight);
  sdk::GrayBitmap bitmap{pixels.data(), kWidth, kHeight, size_t(kWidth)};
  auto ours = [&] { font->drawGlyphs(page.glyphs.data(), page.positions.data(), page.glyphs.size(), bitmap); };
  CairoPage coverage(*font, page, CAIRO_FORMAT_A8, kWidth, kHeight);
  CairoPage colour(*font, page, CAIRO_FORMAT_ARGB32, kWidth, kHeight);

  // One draw of each on clear pixels: how many pixels the two disagree on by more than a
  // few levels (the same glyphs, hinted by the same auto-hinter, should barely differ).
  ours();
  coverage.draw();
  colour.draw();
  int differing = 0;
  for (int y = 0; y < kHeight; y++)
    for (int x = 0; x < kWidth; x++)
      differing += std::abs(int(pixels[size_t(y) * kWidth + x]) - int(coverage.coverage(x, y))) > 8;

  auto [ourSeconds, cairoSeconds] = InterleavedBestSeconds(20, 0.05, ours, [&] { coverage.draw(); });
  double cairoColourSeconds = InterleavedBestSeconds(20, 0.05, ours, [&] { colour.draw(); }).second;
  for (auto _ : state) ours();
  double count = double(page.glyphs.size());
  state.SetItemsProcessed(int64_t(state.iterations()) * int64_t(page.glyphs.size()));
  state.counters["ns_per_glyph"] = ourSeconds / count * 1e9;
  state.counters["cairo_ns_per_glyph"] = cairoSeconds / count * 1e9;
  state.counters["ratio_vs_cairo"] = ourSeconds / cairoSeconds;
  state.counters["cairo_argb_ns_per_glyph"] = cairoColourSeconds / count * 1e9;
  state.counters["ratio_vs_cairo_argb"] = ourSeconds / cairoColourSeconds;
  state.counters["differing_pixels"] = differing;
}
// Body text and a heading.
BENCHMARK(BM_DrawGlyphs)->Arg(13)->Arg(24);

}  // namespace
