// Test helper: Vark pages of boxes, texts, form controls and images written at absolute
// positions, painted into a real bitmap context with the cell text functions of
// nvx_paint_test_support.h (the fonts of vark_text_test_page.h: font 1 line height 16,
// font 2 line height 20). Header-only, for tests.
#pragma once

#include <cstring>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "runtime/core/nvx_globals.h"
#include "runtime/core/nvx_object.h"
#include "runtime/core/nvx_thread.h"
#include "runtime/graphics/context/nvx_bitmap_context.h"
#include "runtime/graphics/context/nvx_graphics_context.h"
#include "runtime/graphics/pixels/nvx_image.h"
#include "runtime/graphics/pixels/nvx_pixel_format.h"
#include "runtime/graphics/pixels/nvx_platform_ops.h"
#include "vesk/page/vark_render_source.h"
#include "vesk/page/testing/vark_text_test_page.h"
#include "vesk/paint/nvx_content_layout.h"
#include "vesk/paint/testing/nvx_paint_test_support.h"

namespace paint_test {

using namespace vark_test;

// The bytes of which DecodeSolid makes a picture of the colour.
inline std::string SolidImage(uint32_t colour) {
  std::string s = "IMG";
  for (int shift = 24; shift >= 0; shift -= 8) s.push_back(char(colour >> shift));
  return s;
}

// ---- Pages ----

// One node of a page: positioned nodes take absolute x and y (written as differences
// from the previous positioned node); others are written as they are.
struct Node {
  Bytes bytes;   // a positioned node's bytes after its box part, or a whole other node
  char tag = 0;  // 'B', 'T', 'F', 'I' for positioned nodes
  int x = 0, y = 0, width = 0, height = 0;
  uint32_t colour = 0;
};

inline Node Box(int x, int y, int width, int height, uint32_t colour) {
  return Node{{}, 'B', x, y, width, height, colour};
}

inline Node Text(int x, int y, int width, int height, const std::string& text, uint32_t colour = 0xFF000000,
                 uint16_t font = 1, const std::vector<Attr>& attrs = {}) {
  Writer w;
  w.u16(font);
  Attrs(w, attrs);
  w.text(text);
  return Node{w.bytes(), 'T', x, y, width, height, colour};
}

inline Node Field(int x, int y, int width, int height, char type, uint8_t flags, const std::string& name,
                  const std::string& value, uint32_t options = 0, uint16_t font = 1, uint32_t colour = 0xFF000000) {
  Writer w;
  w.u8(uint8_t(type)).u8(flags).text(name).text(value).u24(options).u16(font);
  return Node{w.bytes(), 'F', x, y, width, height, colour};
}

inline Node Image(int x, int y, int width, int height, uint32_t dataOffset, const std::vector<Attr>& attrs,
                  uint32_t colour = 0xFF808080) {
  Writer w;
  w.u24(dataOffset);
  Attrs(w, attrs);
  return Node{w.bytes(), 'I', x, y, width, height, colour};
}

inline Node Raw(const Bytes& bytes) { return Node{bytes}; }

// The value of an image's laid-out size attribute ('z').
inline std::string Size(int width, int height) {
  return std::string{char(width >> 8), char(width), char(height >> 8), char(height)};
}

// The data offset of the first text inside an 'S' node placed first after the header.
inline uint32_t FirstDataOffset() { return uint32_t(HeaderNode(Header{}).size()) + 4; }

// The 'C' node of content blocks of the given heights (all shown), anchors enough.
inline Node Blocks(const std::vector<int>& heights, int anchorsPerBlock = 2) {
  Writer w;
  w.u16(uint32_t(heights.size() * anchorsPerBlock)).u8(255).u16(0).u24(0);
  for (int h : heights) w.u24(uint32_t(h)).u8(1).u16(uint32_t(anchorsPerBlock));
  return Raw(M('C', w.bytes()));
}

// The bytes of the nodes (header first); *offsets gets the node offset of each node.
inline Bytes WriteNodes(const std::vector<Node>& nodes, std::vector<int32_t>* offsets) {
  Bytes all = HeaderNode(Header{});
  int x = 0, y = 0;
  for (const Node& n : nodes) {
    offsets->push_back(int32_t(all.size()));
    Writer w;
    if (n.tag) {
      BoxPart(w, n.tag, n.x - x, n.y - y, n.width, n.height, n.colour);
      x = n.x;
      y = n.y;
    }
    w.raw(n.bytes);
    all.insert(all.end(), w.bytes().begin(), w.bytes().end());
  }
  return all;
}

// The fonts of the text test page, with the default control font (id 0) the small one.
inline void* ControlFonts(void* provider, int32_t id) { return TestFonts::GetFont(provider, id == 0 ? 1 : id); }
inline const VarkFontProviderClass* ControlFontsClass() {
  static const VarkFontProviderClass c{ControlFonts, nullptr, nullptr, TestFonts::Release};
  return &c;
}

// Pages painted into a bitmap of kWidth x kHeight pixels (0xAARRGGBB words).
class PaintTest : public TextPageTest {
 protected:
  static constexpr int32_t kWidth = 320;
  static constexpr int32_t kHeight = 400;
  static constexpr uint32_t kWhite = 0xFFFFFFFF;
  static constexpr uint32_t kBlack = 0xFF000000;
  static constexpr uint32_t kPrefill = 0xFFFF0000;

  void SetUp() override {
    TextPageTest::SetUp();
    NvxGlobals_get()->mutex = NvxMutex_create();
    CellOps(&ops_)->decodeImage = DecodeSolid;
    view_ = FakeView_create(page_);
    ASSERT_NE(view_, nullptr);
    ASSERT_EQ(VarkRenderSource_create(&source_), NVX_OK);
    image_ = NvxImage_create(kWidth, kHeight, kWidth * 4, NVX_PIXEL_BGRA);
    ASSERT_NE(image_, nullptr);
    context_ = NvxBitmapContext_createForImage(&ops_, image_);
    ASSERT_NE(context_, nullptr);
    Fill(kPrefill);
  }
  void TearDown() override {
    VarkRenderSource_destroy(source_);
    NvxObject_destroy(view_);
    if (context_) context_->release(context_);
    NvxImage_release(image_);
    NvxMutex_release(NvxGlobals_get()->mutex);
    NvxGlobals_get()->mutex = nullptr;
    TextPageTest::TearDown();
  }

  // Lays the page out and attaches the source; the area list is every block shown.
  void LoadNodes(const std::vector<Node>& nodes) {
    offsets_.clear();
    Bytes all = WriteNodes(nodes, &offsets_);
    VarkDocument* d = Doc(Document({}, all));
    ASSERT_EQ(VarkPage_setDocument(page_, d, -1), NVX_OK);
    ASSERT_EQ(VarkPage_update(page_), NVX_OK);
    for (int32_t& offset : offsets_) offset += VarkDocument_getNodesStart(d);
    VarkPage_setFontProvider(page_, &fonts_, ControlFontsClass());
    ASSERT_EQ(VarkRenderSource_attach(source_, view_), NVX_OK);
    ShowBlocks({});
  }

  // Recalculates the area list with the given blocks folded.
  void ShowBlocks(const std::vector<int>& folded) {
    int32_t count = VarkPage_getBlockCount(page_);
    areas_.assign(size_t(count) + VARK_BLOCK_OFFSETS_HEADER, 0);
    for (int32_t i = 0; i < count; i++) areas_[size_t(i) + VARK_BLOCK_OFFSETS_HEADER] = VARK_BLOCK_SHOWN;
    for (int b : folded) areas_[size_t(b) + VARK_BLOCK_OFFSETS_HEADER] = 0;
    VarkPage_calculateOffsets(page_, areas_.data(), count);
    parameters_.areaWords = areas_.data() + VARK_BLOCK_OFFSETS_HEADER;
    parameters_.areaCount = count;
    parameters_.contentHeight = int32_t(areas_[0]);
    parameters_.unscaledTop = int32_t(areas_[1]);
  }

  bool Paint(int32_t x = 0, int32_t y = 0, int32_t width = -1) {
    return NvxContentLayout_paint(context_, source_, &parameters_, x, y, width < 0 ? source_->pageWidth : width);
  }

  void Fill(uint32_t colour) {
    for (int32_t i = 0; i < kWidth * kHeight; i++) Pixels()[i] = colour;
  }
  uint32_t* Pixels() { return reinterpret_cast<uint32_t*>(reinterpret_cast<NvxBitmap*>(image_)->pixels); }
  uint32_t At(int32_t x, int32_t y) { return Pixels()[y * kWidth + x]; }
  // How many pixels of the rectangle have the colour.
  int Count(int32_t x, int32_t y, int32_t width, int32_t height, uint32_t colour) {
    int n = 0;
    for (int32_t j = y; j < y + height; j++)
      for (int32_t i = x; i < x + width; i++) n += At(i, j) == colour;
    return n;
  }
  bool All(int32_t x, int32_t y, int32_t width, int32_t height, uint32_t colour) {
    return Count(x, y, width, height, colour) == width * height;
  }
  std::vector<uint32_t> Snapshot() { return std::vector<uint32_t>(Pixels(), Pixels() + kWidth * kHeight); }

  NvxPlatformOps ops_;
  FakeView* view_ = nullptr;
  VarkRenderSource* source_ = nullptr;
  NvxImage* image_ = nullptr;
  NvxGraphicsContext* context_ = nullptr;
  std::vector<uint32_t> areas_;
  NvxPaintParameters parameters_{0, 0, 1, 0xFF3399FF, 0, nullptr, 0, 0, 0};
};

}  // namespace paint_test
