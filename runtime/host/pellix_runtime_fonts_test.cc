// The VM instance's fonts on the booted runtime host: the program's font requests reach
// the real fonts collection, text measures as the text library measures it on its own,
// through the font and through the platform table the runtime installed at its start,
// scaled copies come from the instance's collection, and shutting down lets every font go.
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "runtime/core/nvx_globals.h"
#include "runtime/core/nvx_status.h"
#include "runtime/graphics/pixels/nvx_platform_ops.h"
#include "runtime/graphics/text/nvx_font.h"
#include "runtime/graphics/text/nvx_font_data_format.h"
#include "runtime/graphics/text/nvx_fonts_collection.h"
#include "runtime/io/nvx_stream.h"
#include "runtime/natives/testing/nvx_native_test_host.h"

namespace {

// Native ids below every table: the application layer as these tests play it.
constexpr dovra_native_id_t kTextWidth = -1000;  // (font id, text) -> width, -1 without a font
// (font id, numerator, denominator, text) -> width in the font's scaled copy, -1 without one
constexpr dovra_native_id_t kScaledTextWidth = -1001;

// The width of the text in the font, as the font itself measures it.
int32_t Width(void* font, const std::string& text) {
  int32_t width = -1;
  EXPECT_EQ(NvxFontObject_measure(font, text.data(), int32_t(text.size()), -1, nullptr, &width), NVX_OK);
  return width;
}

bool FontNatives(PellixRuntime* runtime, dovra_native_id_t id) {
  if (id != kTextWidth && id != kScaledTextWidth) return false;
  dovra_t* vm = runtime->dovra();
  int32_t ints[3] = {};
  dovra_ref_t* refs = nullptr;
  dovra_native_args(vm, ints, id == kTextWidth ? 1 : 3, &refs, 1);
  int32_t length = 0;
  const char* bytes = dovra_string_bytes(vm, refs[0], &length);
  std::string text(bytes, size_t(length));
  NvxFontsCollection* fonts = runtime->vm()->base.fonts;
  NvxFont* font = NvxFontsCollection_getFont(fonts, ints[0]);
  int32_t width = -1;
  if (font && id == kTextWidth) {
    width = Width(font, text);
  } else if (font) {
    // The collection's scaled copy, owned here.
    void* scaled = NvxFontsCollection_createScaled(fonts, font, ints[1], ints[2]);
    if (scaled) width = Width(scaled, text);
    NvxFontObject_release(scaled);
  }
  dovra_native_return_int(vm, width);
  return true;
}

constexpr char kProgram[] = R"(
.func width ints=1 refs=1 export=100
    load_int_local 0 load_ref_local 0 call_native16 999 return_int
.func scaledWidth ints=3 refs=1 export=101
    load_int_local 0 load_int_local 1 load_int_local 2 load_ref_local 0 call_native16 1000 return_int
)";

class PellixRuntimeFontsTest : public nvx_test::NativeHostTest {
 protected:
  void SetUp() override {
    NativeHostTest::SetUp();
    NvxRuntime_setApplicationDispatcher(FontNatives);
    Boot(kProgram);
  }
  // The program's answer for the text in font `id`.
  int32_t ProgramWidth(int32_t id, const std::string& text) { return CallWithText(100, {id}, text); }
  // The same at numerator / denominator.
  int32_t ScaledWidth(int32_t id, int32_t numerator, int32_t denominator, const std::string& text) {
    return CallWithText(101, {id, numerator, denominator}, text);
  }
  int32_t CallWithText(int32_t exportIndex, const std::vector<int32_t>& ints, const std::string& text) {
    nvx_test::CallResult r = CallFilled(exportIndex, ints, 1, [&](dovra_ref_t* slots) {
      EXPECT_EQ(dovra_new_string_utf8(vm(), text.data(), int32_t(text.size()), &slots[0]), nullptr);
    });
    EXPECT_EQ(r.exception, 0) << r.message;
    EXPECT_EQ(r.kind, 1);
    return r.value;
  }
  NvxFontsCollection* fonts() const { return instance()->fonts; }
};

struct OwnFont {
  explicit OwnFont(int32_t id) { EXPECT_EQ(NvxFont_createById(&font, id), NVX_OK) << id; }
  OwnFont(const char* name, double size) { EXPECT_EQ(NvxFont_createByName(&font, name, size), NVX_OK) << name; }
  ~OwnFont() { NvxFontObject_release(font); }
  NvxFont* font = nullptr;
};

const std::vector<std::string>& Samples() {
  static const std::vector<std::string> samples = {
      "Hello, world",         // Latin
      "Привет, мир",          // Cyrillic
      "Καλημέρα κόσμε",       // Greek
      "שלום עולם",            // Hebrew
      "مرحبا بالعالم",        // Arabic
      "नमस्ते दुनिया",           // Devanagari
      "สวัสดีชาวโลก",           // Thai
      "你好世界 こんにちは",  // CJK
      "abc \u202Edef",        // Latin with a right-to-left override
  };
  return samples;
}

TEST_F(PellixRuntimeFontsTest, TheProgramMeasuresWithTheFontsOfEveryScript) {
  // Helvetica 12 and bold 14, Times bold 11, and the Hebrew, Devanagari, Arabic, Chinese
  // and Thai families at 12 points.
  const int32_t ids[] = {
      0, 5, 49, 16 + 32 * 17 + 2, 16 + 32 * 19 + 2, 16 + 32 * 20 + 2, 16 + 32 * 25 + 2, 16 + 32 * 34 + 2};
  NvxPlatformOps* ops = NvxGlobals_get()->platformOps;
  ASSERT_NE(ops, nullptr) << "the runtime's start installs the platform table";
  for (int32_t id : ids) {
    OwnFont own(id);
    NvxFont* font = NvxFontsCollection_getFont(fonts(), id);
    ASSERT_NE(font, nullptr) << id;
    EXPECT_EQ(font->info, own.font->info) << id;
    for (const std::string& text : Samples()) {
      SCOPED_TRACE(std::to_string(id) + " " + text);
      int32_t expected = Width(own.font, text);
      EXPECT_GT(expected, 0);
      EXPECT_EQ(ProgramWidth(id, text), expected);
      // The platform table's measuring slot, as the graphics contexts measure.
      EXPECT_EQ(ops->stringWidth(nullptr, font, text.data(), int32_t(text.size()), 0), expected);
    }
    int32_t ascent = 0, descent = 0, height = 0, lineHeight = 0;
    ops->fontMetrics(nullptr, font, &ascent, &descent, &height, &lineHeight);
    EXPECT_GT(ascent, 0) << id;
    EXPECT_GT(descent, 0) << id;
    EXPECT_EQ(int32_t(font->info & NVX_FONT_INFO_LINE_HEIGHT), lineHeight) << id;
  }
  // Ids that name no font answer none, and the runtime goes on.
  EXPECT_EQ(ProgramWidth(6, "abc"), -1);
  EXPECT_EQ(ProgramWidth(16 + 32 * 39 + 1, "abc"), -1);
  EXPECT_EQ(ProgramWidth(NVX_FONT_ID_COUNT, "abc"), -1);
  EXPECT_EQ(ProgramWidth(0, ""), 0);
}

TEST_F(PellixRuntimeFontsTest, ScaledTextMeasuresWithTheFontAtTheScaledSize) {
  struct Row {
    int32_t id;
    int32_t numerator, denominator;
    const char* name;
    double size;
  } rows[] = {
      {18, 3, 2, "Helvetica", 18},                     // 12 points at 1.5
      {49, 2, 1, "TimesNewRomanPS-BoldMT", 22},        // 11 points at 2
      {16 + 32 * 25 + 6, 1, 2, "STHeitiSC-Light", 7},  // 14 points at 0.5
  };
  for (const Row& row : rows) {
    OwnFont own(row.name, row.size);
    for (const std::string& text : Samples()) {
      SCOPED_TRACE(row.name + std::string(" ") + text);
      EXPECT_EQ(ScaledWidth(row.id, row.numerator, row.denominator, text), Width(own.font, text));
    }
  }
  EXPECT_EQ(ScaledWidth(18, 3, 3, "Hello"), ProgramWidth(18, "Hello"));
  EXPECT_EQ(ScaledWidth(18, 1, 0, "Hello"), -1) << "no copy for a zero denominator";
}

TEST_F(PellixRuntimeFontsTest, TheFontDataIsThatOfTheTextLibrary) {
  auto data = [](NvxFontsCollection* fonts) {
    NvxStream* stream = nullptr;
    EXPECT_EQ(NvxStream_createMemory(&stream, 1 << 16, 1 << 16), NVX_OK);
    EXPECT_EQ(NvxFontsCollection_writeFontData(fonts, stream), NVX_OK);
    int32_t length = 0;
    const uint8_t* bytes = NvxMemoryStream_data(stream, &length);
    std::string copy(reinterpret_cast<const char*>(bytes), size_t(length));
    stream->destroy(stream, 1);
    return copy;
  };
  NvxFontsCollection* own = nullptr;
  ASSERT_EQ(NvxFontsCollection_create(&own), NVX_OK);
  std::string expected = data(own);
  NvxFontsCollection_release(own);
  // Every font the tables define: ids 0-5, and 32 per row but one of each of two rows.
  EXPECT_EQ(expected.size(), size_t(6 + 43 * 32 - 32) * NVX_FONT_DATA_RECORD_SIZE);
  EXPECT_EQ(data(fonts()), expected);
}

TEST_F(PellixRuntimeFontsTest, ShutdownReleasesEveryFontOfTheInstance) {
  ASSERT_GT(ScaledWidth(18, 3, 2, "text"), 0);
  NvxFont* current = NvxFontsCollection_setCurrent(fonts(), 49);
  ASSERT_NE(current, nullptr);
  std::vector<NvxFont*> kept = {NvxFontsCollection_getFont(fonts(), 0), NvxFontsCollection_getFont(fonts(), 18),
                                current};
  for (NvxFont* font : kept) {
    ASSERT_NE(font, nullptr);
    NvxFontObject_retain(font);
  }
  PellixRuntime::shutdown();
  runtime_.reset();
  sdk::RunLoop::main().runUntilIdle();
  // Only the test's own references remain.
  for (NvxFont* font : kept) {
    EXPECT_EQ(font->refCount, 1) << font->fontId;
    NvxFontObject_release(font);
  }
}

}  // namespace
