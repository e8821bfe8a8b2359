#include "vesk/paint/nvx_content_painter.h"

#include <cstdlib>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "runtime/core/nvx_memory.h"
#include "vesk/page/nvx_text_selection.h"
#include "vesk/page/vark_find_in_page.h"
#include "vesk/page/vark_form_state.h"
#include "vesk/paint/testing/nvx_content_test_page.h"

namespace {

using namespace paint_test;

constexpr uint32_t kGreen = 0xFF00FF00;
constexpr uint32_t kBlue = 0xFF0000FF;
constexpr uint32_t kGrey = 0xFF999999;

class ContentPainterTest : public PaintTest {
 protected:
  // A selection over the page, given to the view before the source is attached again.
  _NvxTextSelection* Select(int32_t x0, int32_t y0, int32_t x1, int32_t y1) {
    _NvxTextSelection* selection = nullptr;
    EXPECT_EQ(NvxTextSelection_create(&selection, page_), NVX_OK);
    NvxTextSelection_setMode(selection, true);
    EXPECT_EQ(NvxTextSelection_setStart(selection, nullptr, 0, x0, y0), NVX_OK);
    EXPECT_EQ(NvxTextSelection_setEnd(selection, nullptr, 0, x1, y1), NVX_OK);
    view_->components[VARK_COMPONENT_TEXT_SELECTION] = selection;
    EXPECT_EQ(VarkRenderSource_attach(source_, view_), NVX_OK);
    selections_.push_back(selection);
    return selection;
  }
  void TearDown() override {
    VarkRenderSource_detach(source_);
    for (_NvxTextSelection* s : selections_) NvxTextSelection_release(s);
    VarkFormState_release(form_);
    PaintTest::TearDown();
  }

  VarkFormState* Form() {
    if (!form_) {
      EXPECT_EQ(VarkFormState_create(&form_), NVX_OK);
      view_->components[VARK_COMPONENT_FORM_STATE] = form_;
    }
    return form_;
  }

  std::vector<_NvxTextSelection*> selections_;
  VarkFormState* form_ = nullptr;
};

TEST_F(ContentPainterTest, TheSelectionIsPaintedBehindSelectedTextAndAcrossTheGapToTheNext) {
  uint32_t sel = parameters_.selectionColour;
  LoadNodes({Text(0, 0, 50, 16, "hello"), Text(60, 0, 50, 16, "world")});
  Select(11, 5, 91, 5);  // from after "h" to after "wor"
  parameters_.noInteraction = 0;
  ASSERT_TRUE(Paint());
  EXPECT_EQ(At(5, 0), kWhite);           // "h" is not selected
  EXPECT_EQ(At(10, 0), sel);             // "ello"
  EXPECT_EQ(At(19, 8), sel);             // between the cells of "e" and "l"
  EXPECT_EQ(At(21, 8), kBlack);          // the text is drawn over the selection
  EXPECT_TRUE(All(50, 0, 10, 16, sel));  // the gap between the two texts
  EXPECT_EQ(At(89, 0), sel);             // "wor"
  EXPECT_EQ(At(90, 0), kWhite);
  EXPECT_EQ(At(10, 16), kWhite);  // one line high

  // Tiles are painted without interaction: no selection at all.
  parameters_.noInteraction = 1;
  ASSERT_TRUE(Paint());
  EXPECT_EQ(Count(0, 0, 200, 40, sel), 0);
  EXPECT_EQ(At(21, 8), kBlack);
}

TEST_F(ContentPainterTest, ASelectionEndingInsideATextFillsNoGapAfterIt) {
  uint32_t sel = parameters_.selectionColour;
  LoadNodes({Text(0, 0, 50, 16, "hello"), Text(60, 0, 50, 16, "world")});
  Select(11, 5, 31, 5);  // "el" inside the first text
  parameters_.noInteraction = 0;
  ASSERT_TRUE(Paint());
  EXPECT_EQ(At(10, 0), sel);
  EXPECT_EQ(At(29, 0), sel);
  EXPECT_EQ(At(30, 0), kWhite);
  EXPECT_EQ(Count(50, 0, 70, 16, sel), 0);
}

TEST_F(ContentPainterTest, AShownCaretIsDrawnAsAnIBeamInTheTextColour) {
  LoadNodes({Text(0, 0, 50, 16, "hello", kBlue)});
  _NvxTextSelection* selection = Select(21, 5, 21, 5);  // after "he", nothing selected
  NvxTextSelection_showCaret(selection, true);
  parameters_.noInteraction = 0;
  ASSERT_TRUE(Paint());
  EXPECT_EQ(At(19, 0), kBlue);  // top bar, 3 wide
  EXPECT_EQ(At(21, 0), kBlue);
  EXPECT_EQ(At(20, 7), kBlue);   // the stem
  EXPECT_EQ(At(19, 7), kWhite);  // between the cells of "e" and "l"
  EXPECT_EQ(At(19, 15), kBlue);  // bottom bar
  EXPECT_EQ(Count(0, 0, 60, 16, parameters_.selectionColour), 0);
}

TEST_F(ContentPainterTest, FoldedBlocksAreNotPaintedAndWhatFollowsMovesUp) {
  LoadNodes(
      {Blocks({100, 50, 200}), Box(0, 10, 20, 20, kGreen), Box(0, 110, 20, 20, kBlue), Box(0, 160, 20, 20, kBlack)});
  ASSERT_EQ(parameters_.contentHeight, 350);
  ASSERT_TRUE(Paint());
  EXPECT_TRUE(All(0, 10, 20, 20, kGreen));
  EXPECT_TRUE(All(0, 110, 20, 20, kBlue));
  EXPECT_TRUE(All(0, 160, 20, 20, kBlack));

  ShowBlocks({1});
  ASSERT_EQ(parameters_.contentHeight, 300);
  Fill(kPrefill);
  ASSERT_TRUE(Paint());
  EXPECT_TRUE(All(0, 10, 20, 20, kGreen));
  EXPECT_EQ(Count(0, 0, kWidth, kHeight, kBlue), 0);
  EXPECT_TRUE(All(0, 110, 20, 20, kBlack));  // page y 160 is view y 110
  EXPECT_EQ(Count(0, 0, kWidth, kHeight, kBlack), 400);
}

TEST_F(ContentPainterTest, AnAreaListWithoutABreakAtTheFirstRowPaintsNothing) {
  LoadNodes({Box(0, 0, 20, 20, kGreen)});
  uint32_t words[1] = {VARK_BLOCK_SHOWN | 10};
  parameters_.areaWords = words;
  ASSERT_TRUE(Paint());
  EXPECT_EQ(Count(0, 0, kWidth, kHeight, kGreen), 0);
  EXPECT_TRUE(All(0, 0, kWidth, kHeight, kWhite));
}

// The unscaled picture resampled to the scaled size: each scaled pixel from the source
// pixel its centre falls in.
std::vector<uint32_t> Resample(const std::vector<uint32_t>& from, int32_t width, int32_t n, int32_t d, int32_t w,
                               int32_t h) {
  std::vector<uint32_t> out(size_t(w) * h);
  for (int32_t y = 0; y < h; y++)
    for (int32_t x = 0; x < w; x++)
      out[size_t(y) * w + x] = from[size_t((2 * y + 1) * d / (2 * n)) * width + (2 * x + 1) * d / (2 * n)];
  return out;
}

int ChannelDistance(uint32_t a, uint32_t b) {
  int worst = 0;
  for (int shift = 0; shift < 32; shift += 8)
    worst = std::max(worst, std::abs(int(a >> shift & 0xFF) - int(b >> shift & 0xFF)));
  return worst;
}

TEST_F(ContentPainterTest, ScaledPaintingMatchesTheUnscaledPictureResampled) {
  LoadNodes({Raw(S(Writer().text(SolidImage(kBlue)).bytes())), Box(10, 10, 60, 30, kGreen),
             Text(20, 50, 80, 16, "scaled text"), Box(100, 80, 3, 40, kBlack),
             Image(120, 20, 40, 30, FirstDataOffset(), {{'z', Size(40, 30)}}),
             Text(10, 120, 150, 32, "two\nlines", kBlue, 2)});
  ASSERT_TRUE(Paint());
  std::vector<uint32_t> unscaled = Snapshot();
  struct Case {
    int32_t n, d;
    int tolerated;  // pixels per thousand that may differ by more than a quarter
  };
  for (const Case& k : {Case{2, 1, 5}, Case{1, 2, 60}, Case{3, 2, 40}}) {
    Fill(kPrefill);
    ASSERT_TRUE(Paint(0, 0, 320 * k.n / k.d));
    int32_t w = std::min(kWidth, 170 * k.n / k.d), h = std::min(kHeight, 160 * k.n / k.d);
    std::vector<uint32_t> expected = Resample(unscaled, kWidth, k.n, k.d, w, h);
    int off = 0;
    for (int32_t y = 0; y < h; y++)
      for (int32_t x = 0; x < w; x++) off += ChannelDistance(At(x, y), expected[size_t(y) * w + x]) > 64;
    EXPECT_LE(off * 1000, k.tolerated * w * h) << k.n << "/" << k.d << ": " << off << " of " << w * h;
  }
}

TEST_F(ContentPainterTest, TheUnscaledTopStaysAtItsSizeAboveTheScaledRest) {
  LoadNodes({Box(0, 0, 40, 20, kGreen), Box(0, 20, 40, 20, kBlue)});
  parameters_.unscaledTop = 20;
  ASSERT_TRUE(Paint(0, 0, 640));
  EXPECT_TRUE(All(0, 0, 40, 20, kGreen));
  EXPECT_EQ(At(40, 5), kWhite);
  EXPECT_TRUE(All(0, 20, 80, 40, kBlue));
  EXPECT_EQ(At(80, 30), kWhite);
  EXPECT_EQ(At(0, 60), kWhite);
}

TEST_F(ContentPainterTest, ImagesAreDrawnFromTheSurfaceOrAsTheirColour) {
  LoadNodes({Raw(S(Writer().text(SolidImage(kBlue)).bytes())),
             Image(0, 0, 100, 50, FirstDataOffset(), {{'z', Size(100, 50)}}),
             Image(0, 100, 30, 30, 9999, {}, 0xFF123456),
             // The visible part of a picture laid out at 40 x 20, from (10, 5) on.
             Image(200, 200, 30, 15, FirstDataOffset(), {{'z', Size(40, 20)}, {'o', Size(10, 5)}})});
  ASSERT_TRUE(Paint());
  EXPECT_TRUE(All(0, 0, 100, 50, kBlue));
  EXPECT_EQ(At(100, 0), kWhite);
  EXPECT_TRUE(All(0, 100, 30, 30, 0xFF123456));  // no data: the record's colour
  EXPECT_TRUE(All(200, 200, 30, 15, kBlue));
  EXPECT_EQ(At(199, 200), kWhite);
  EXPECT_EQ(At(200, 199), kWhite);
  // Painted at twice the size the picture is asked for at its device size.
  Fill(kPrefill);
  ASSERT_TRUE(Paint(0, 0, 640));
  EXPECT_TRUE(All(0, 0, 200, 100, kBlue));
  EXPECT_EQ(At(200, 50), kWhite);
}

// ---- Form controls ----

struct ControlCall {
  int kind;
  int32_t x, y, width, height;
  bool checked;
};
std::vector<ControlCall>* g_controls = nullptr;
void DrawFirst(NvxGraphicsContext*, int32_t x, int32_t y, int32_t w, int32_t h, bool checked) {
  g_controls->push_back({1, x, y, w, h, checked});
}
void DrawSecond(NvxGraphicsContext*, int32_t x, int32_t y, int32_t w, int32_t h, bool checked) {
  g_controls->push_back({2, x, y, w, h, checked});
}

TEST_F(ContentPainterTest, TextControlsDrawTheirValueMaskedCentredOrWrapped) {
  LoadNodes({Field(0, 0, 100, 20, 'p', 0, "pw", "abc"), Field(0, 40, 100, 20, 'x', 0, "q", "default"),
             Field(0, 80, 45, 40, 'a', 0, "ta", "aaa bbb"),
             Field(0, 140, 100, 20, 'f', 0, "file", std::string("f\0\0", 3)),
             Field(0, 180, 100, 20, 'Z', 0, "n", "hidden")});
  auto cells = [&](int32_t x, int32_t y, int32_t count) {
    int n = 0;
    for (int i = 0; i < count + 2; i++) n += At(x + 10 * i + 1, y + 1) == kBlack;
    return n;
  };
  ASSERT_TRUE(Paint());
  EXPECT_EQ(cells(0, 2, 3), 3);  // three asterisks, centred: (20 - 16) / 2
  EXPECT_EQ(At(1, 1), kWhite);
  EXPECT_EQ(cells(0, 42, 7), 7);   // the default value
  EXPECT_EQ(cells(0, 80, 3), 3);   // "aaa" wrapped at the space...
  EXPECT_EQ(cells(0, 100, 3), 3);  // ...and "bbb" on the second line of two
  EXPECT_EQ(cells(0, 140, 1), 1);  // the file name without its trailing zero bytes
  EXPECT_EQ(Count(0, 180, 100, 20, kBlack), 0);

  // A mask of 0 still masks with asterisks; a state value replaces the default.
  ASSERT_EQ(VarkFormState_setText(Form(), offsets_[1], "st", -1), NVX_OK);
  ASSERT_EQ(VarkRenderSource_attach(source_, view_), NVX_OK);
  source_->maskCharacter = 0;
  Fill(kPrefill);
  ASSERT_TRUE(Paint());
  EXPECT_EQ(cells(0, 2, 3), 3);
  EXPECT_EQ(cells(0, 42, 7), 2);
}

TEST_F(ContentPainterTest, CheckboxesAndRadioButtonsAreDrawnByTheSurfaceWithTheirState) {
  LoadNodes({Field(0, 0, 16, 16, 'c', 0, "c1", "on"), Field(0, 20, 16, 16, 'c', 2, "c2", "on"),
             Field(0, 40, 16, 16, 'r', 2, "g", "on"), Field(0, 60, 16, 16, 'r', 0, "h", "yes")});
  std::vector<ControlCall> calls;
  g_controls = &calls;
  VarkFormState* form = Form();
  ASSERT_EQ(VarkFormState_setText(form, offsets_[0], "1", -1), NVX_OK);  // toggled: checked
  ASSERT_EQ(VarkFormState_setText(form, 700, "onn", -1), NVX_OK);        // group g: another length
  ASSERT_EQ(VarkFormState_setName(form, "g", 1, 700), NVX_OK);
  ASSERT_EQ(VarkFormState_setText(form, 701, "yes", -1), NVX_OK);  // group h: this one's value
  ASSERT_EQ(VarkFormState_setName(form, "h", 1, 701), NVX_OK);
  ASSERT_EQ(VarkRenderSource_attach(source_, view_), NVX_OK);
  source_->drawFirstKind = DrawFirst;
  source_->drawSecondKind = DrawSecond;
  ASSERT_TRUE(Paint());
  ASSERT_EQ(calls.size(), 4u);
  EXPECT_EQ(calls[0].kind, 1);
  EXPECT_TRUE(calls[0].checked);
  EXPECT_EQ(calls[1].kind, 1);
  EXPECT_TRUE(calls[1].checked);  // checked by default, no state
  EXPECT_EQ(calls[2].kind, 2);
  EXPECT_FALSE(calls[2].checked);
  EXPECT_EQ(calls[3].kind, 2);
  EXPECT_TRUE(calls[3].checked);
  EXPECT_EQ(calls[3].y, 60);
  EXPECT_EQ(calls[3].width, 16);
  g_controls = nullptr;
}

TEST_F(ContentPainterTest, SelectListsShowTheChosenLabels) {
  Writer options;
  options.u24(3).text("1").text("One").text("2").text("Two").text("3").text("Three");
  uint32_t list = uint32_t(HeaderNode(Header{}).size()) + 4;
  LoadNodes({Raw(S(options.bytes())), Field(0, 0, 100, 20, 's', 0, "s1", std::string("2\0", 2), list),
             Field(0, 40, 100, 60, 's', 4, "s2",
                   std::string("1\0"
                               "3\0",
                               4),
                   list),
             Field(0, 120, 100, 20, 's', 0, "s3", "9", list)});
  ASSERT_TRUE(Paint());
  EXPECT_EQ(At(21, 1), kBlack);  // "Two": three cells
  EXPECT_EQ(At(31, 1), kWhite);
  // Multiple: every label one per line, the chosen ones in the record colour.
  EXPECT_EQ(At(1, 41), kBlack);                  // One
  EXPECT_EQ(At(1, 57), kGrey);                   // Two
  EXPECT_EQ(At(41, 73), kBlack);                 // Three
  EXPECT_EQ(Count(0, 120, 100, 20, kBlack), 0);  // no option has the value "9"
}

// ---- Links and find hits ----

struct FakeHits {
  std::vector<VarkRenderSpan> spans;
  size_t next = 0;
  int begun = 0, released = 0;
};
FakeHits* g_hits = nullptr;
VarkRenderNodeBox* BeginHits(VarkRenderSource*, int32_t) {
  g_hits->begun++;
  g_hits->next = 0;
  return static_cast<VarkRenderNodeBox*>(NvxMemory_alloc(sizeof(VarkRenderNodeBox)));
}
bool NextHit(VarkRenderSource*, VarkRenderSpan* span) {
  if (g_hits->next >= g_hits->spans.size()) return false;
  *span = g_hits->spans[g_hits->next++];
  return true;
}
void ReleaseHits(void* p) {
  g_hits->released++;
  NvxMemory_free(p);
}

TEST_F(ContentPainterTest, LinkBoxesTakeTheirColourFromTheTextColour) {
  struct Case {
    uint32_t text;
    uint16_t kind;
    uint32_t background;
  };
  const Case cases[] = {
      {0xFF000000, 0, 0xFFFFEE66}, {0xFFC0C0C0, 0, 0xFFFFEE66}, {0xFFC0C0C1, 0, 0xFF001199},
      {0xFF202020, 1, 0xFF00EE66}, {0xFFEEEEEE, 1, 0xFF007F7F},
  };
  for (const Case& k : cases) {
    LoadNodes({Text(0, 0, 50, 16, "hello", k.text)});
    FakeHits hits;
    hits.spans = {{k.kind, 1, 2, 1, VarkRect{10, 0, 20, 16}}};
    g_hits = &hits;
    source_->findHighlightBegin = BeginHits;
    source_->findHighlightNext = NextHit;
    source_->release = ReleaseHits;
    parameters_.noInteraction = 0;
    parameters_.overlay = 1;
    Fill(kPrefill);
    ASSERT_TRUE(Paint());
    EXPECT_EQ(At(10, 0), k.background) << std::hex << k.text;
    EXPECT_EQ(At(29, 15), k.background);
    EXPECT_EQ(At(11, 1), k.text);          // the link text redrawn in an overlay paint
    EXPECT_EQ(At(1, 1), kPrefill);         // nothing else of the text
    EXPECT_EQ(hits.released, hits.begun);  // every walk ended through the surface
    g_hits = nullptr;
  }
}

TEST_F(ContentPainterTest, FindHitsAreDrawnOverTheTextInTheirOwnColours) {
  LoadNodes({Text(0, 0, 50, 16, "hello"), Text(60, 0, 50, 16, "world")});
  FakeHits hits;
  // One hit running from the first text into the second, then the current one.
  hits.spans = {{0, 3, 2, 0, VarkRect{30, 0, 20, 16}}};
  g_hits = &hits;
  source_->findHighlightBegin = BeginHits;
  source_->findHighlightNext = NextHit;
  source_->release = ReleaseHits;
  source_->findHighlighting = 1;
  parameters_.noInteraction = 0;
  ASSERT_TRUE(Paint());
  EXPECT_EQ(At(30, 0), 0xFFFFEE66u);
  EXPECT_EQ(At(31, 1), kBlack);
  EXPECT_EQ(At(1, 1), kBlack);  // the rest of the text is drawn normally
  // The second text's hit is joined to the first across the gap.
  EXPECT_EQ(At(55, 8), 0xFFFFEE66u);
  g_hits = nullptr;
}

TEST_F(ContentPainterTest, MatchesOfTheFindIndexAreHighlightedInTheOverlay) {
  LoadNodes({Text(0, 0, 50, 16, "hello"), Text(0, 20, 50, 16, "yellow")});
  VarkFindInPage* find = nullptr;
  ASSERT_EQ(VarkFindInPage_create(&find), NVX_OK);
  int32_t result = 0;
  ASSERT_EQ(VarkFindInPage_findText(find, page_, "ell", VARK_FIND_NEXT, &result), NVX_OK);
  ASSERT_EQ(result, 1);
  view_->components[VARK_COMPONENT_FIND_INDEX] = find;
  ASSERT_EQ(VarkRenderSource_attach(source_, view_), NVX_OK);
  parameters_.noInteraction = 0;
  parameters_.overlay = 1;
  ASSERT_TRUE(Paint());
  // The current match in the first text, the other in the second; the text over them,
  // white over the current match.
  EXPECT_EQ(At(10, 0), 0xFF00EE66u);
  EXPECT_EQ(At(39, 15), 0xFF00EE66u);
  EXPECT_EQ(At(11, 1), 0xFFFFFFFFu);
  EXPECT_EQ(At(40, 0), kPrefill);
  EXPECT_EQ(At(0, 0), kPrefill);
  EXPECT_EQ(At(10, 20), 0xFFFFEE66u);
  EXPECT_EQ(Count(0, 0, kWidth, kHeight, 0xFFFFEE66u), 30 * 16 - 3 * 8 * 14);
  VarkRenderSource_detach(source_);
  VarkFindInPage_release(find);
}

TEST_F(ContentPainterTest, FindHitsInLightTextKeepTheFindColours) {
  // Light text takes the dark link colours for links; the find index's hits keep theirs.
  constexpr uint32_t kLight = 0xFFEEEEEEu;
  LoadNodes({Text(0, 0, 50, 16, "hello", kLight), Text(0, 20, 50, 16, "yellow", kLight)});
  VarkFindInPage* find = nullptr;
  ASSERT_EQ(VarkFindInPage_create(&find), NVX_OK);
  int32_t result = 0;
  ASSERT_EQ(VarkFindInPage_findText(find, page_, "ell", VARK_FIND_NEXT, &result), NVX_OK);
  view_->components[VARK_COMPONENT_FIND_INDEX] = find;
  ASSERT_EQ(VarkRenderSource_attach(source_, view_), NVX_OK);
  EXPECT_NE(source_->findHighlighting, 0);
  parameters_.noInteraction = 0;
  ASSERT_TRUE(Paint());
  EXPECT_EQ(At(10, 0), 0xFF00EE66u) << std::hex << At(10, 0);  // the current hit
  EXPECT_EQ(At(10, 20), 0xFFFFEE66u) << std::hex << At(10, 20);
  VarkRenderSource_detach(source_);
  VarkFindInPage_release(find);

  // Without the find index the same walk is no find.
  view_->components[VARK_COMPONENT_FIND_INDEX] = nullptr;
  ASSERT_EQ(VarkRenderSource_attach(source_, view_), NVX_OK);
  EXPECT_EQ(source_->findHighlighting, 0);
  VarkRenderSource_detach(source_);
}

// ---- Node lengths ----

TEST(RecordEndTest, LengthsByKindAndVersion) {
  struct Case {
    Bytes bytes;
    int32_t version;
    int32_t end;
  };
  Writer t16;
  BoxPart(t16, 'T', 0, 0, 1, 1, 0);
  t16.u16(1).u8(1).u8('t').u16(1).u8('s').text("abc");
  Writer t15;
  BoxPart(t15, 'T', 0, 0, 1, 1, 0);
  t15.u8(1).text("abcd");
  Writer f16;
  BoxPart(f16, 'F', 0, 0, 1, 1, 0);
  f16.u8('x').u8(0).text("nm").text("v").u24(0).u16(1);
  Writer i16;
  BoxPart(i16, 'I', 0, 0, 1, 1, 0);
  i16.u24(9).u8(2).u8('c').text("abcd").u8('t').text("");
  const Case cases[] = {
      {B(0, 0, 1, 1), 16, 15},
      {L(1, 2), 16, 10},
      {N(), 16, 7},
      {Progress(3), 16, 2},
      {M('T', Bytes(12, 0)), 16, 17},
      {S(Bytes(5, 0)), 16, 9},
      {t16.bytes(), 16, 20 + 4 + 3},
      {t15.bytes(), 15, 18 + 4},
      {f16.bytes(), 16, 26 + 2 + 1},
      {f16.bytes(), 15, 24 + 2 + 1},
      {i16.bytes(), 16, 19 + 7 + 3},
      {I(13, 0, 0, 0), 13, 21},
      {I(14, 0, 0, 0), 14, 22},
      {Bytes{'X', 0, 0}, 16, -1},
  };
  for (const Case& k : cases) {
    Bytes padded = k.bytes;
    padded.resize(padded.size() + 8, 0xEE);
    EXPECT_EQ(VarkRecord_findEnd(padded.data(), padded.data() + padded.size(), k.version), k.end)
        << char(k.bytes[0]) << " v" << k.version;
    // Cut by one byte, the node cannot be stepped over.
    if (k.end > 0) {
      EXPECT_EQ(VarkRecord_findEnd(k.bytes.data(), k.bytes.data() + k.end - 1, k.version), -1) << char(k.bytes[0]);
    }
  }
}

}  // namespace
