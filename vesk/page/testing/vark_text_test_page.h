// Test helper: a page laid out from text nodes at absolute positions, with fonts from the
// graphics library's test font (every character 10 pixels wide). Font 1 has line height
// 16, font 2 line height 20; other ids are no fonts. Header-only, for tests.
#pragma once

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "runtime/core/nvx_status.h"
#include "runtime/graphics/nvx_case_fold.h"
#include "runtime/graphics/text/testing/nvx_test_font.h"
#include "vesk/page/vark_page.h"
#include "vesk/vark/testing/vark_test_fixture.h"

namespace vark_test {

struct TextSpec {
  int x, y, width, height;
  std::string text;
  uint16_t font = 1;
  std::vector<Attr> attrs = {};
};

// A text node with its position stored as the difference from the previous box node.
inline Bytes TextNode(const TextSpec& t, int dx, int dy) {
  Writer w;
  BoxPart(w, 'T', dx, dy, t.width, t.height, 0xFF000000);
  w.u16(t.font);
  Attrs(w, t.attrs);
  w.text(t.text);
  return w.bytes();
}

// Fonts by id for a page.
struct TestFonts {
  std::vector<NvxTestDrawCall> calls;
  NvxTestFont* small = nullptr;
  NvxTestFont* large = nullptr;
  int released = 0;

  static void* GetFont(void* provider, int32_t id) {
    auto* fonts = static_cast<TestFonts*>(provider);
    return id == 1 ? static_cast<void*>(fonts->small) : id == 2 ? static_cast<void*>(fonts->large) : nullptr;
  }
  static void Release(void* provider) { static_cast<TestFonts*>(provider)->released++; }
  static const VarkFontProviderClass* Class() {
    static const VarkFontProviderClass c{GetFont, nullptr, nullptr, Release};
    return &c;
  }
};

class TextPageTest : public RuntimeTest<> {
 protected:
  void SetUp() override {
    // Find folds letter case through the runtime's table.
    ASSERT_EQ(NvxGlobals_registerModule(&NvxCaseFold_globalsModule), NVX_OK);
    RuntimeTest<>::SetUp();
    fonts_.small = NvxTestFont_create(16, &fonts_.calls);
    fonts_.large = NvxTestFont_create(20, &fonts_.calls);
    ASSERT_EQ(VarkPage_create(&page_), NVX_OK);
  }
  void TearDown() override {
    VarkPage_release(page_);
    NvxFontObject_release(fonts_.small);
    NvxFontObject_release(fonts_.large);
    RuntimeTest<>::TearDown();
    NvxGlobals_unregisterModule(&NvxCaseFold_globalsModule);
  }

  // Lays the page out from the text nodes, after the header and `before`; offsets_[i] is
  // the node offset of text i.
  void Load(const std::vector<TextSpec>& texts, bool withFonts = true, const Bytes& before = {}) {
    Bytes all = Join({HeaderNode(Header{}), before});
    offsets_.clear();
    int x = 0, y = 0;
    for (const TextSpec& t : texts) {
      offsets_.push_back(int32_t(all.size()));
      Bytes node = TextNode(t, t.x - x, t.y - y);
      all.insert(all.end(), node.begin(), node.end());
      x = t.x;
      y = t.y;
    }
    VarkDocument* d = Doc(Document({}, all));
    ASSERT_EQ(VarkPage_setDocument(page_, d, -1), NVX_OK);
    ASSERT_EQ(VarkPage_update(page_), NVX_OK);
    for (int32_t& offset : offsets_) offset += VarkDocument_getNodesStart(d);
    VarkPage_setFontProvider(page_, withFonts ? &fonts_ : nullptr, TestFonts::Class());
  }

  VarkPage* page_ = nullptr;
  TestFonts fonts_;
  std::vector<int32_t> offsets_;
};

}  // namespace vark_test
