#include "runtime/device/nvx_clipboard.h"

#include <string>

#include <gtest/gtest.h>

#include "runtime/core/nvx_status.h"
#include "sdk/uikit/pasteboard.h"

namespace {

class ClipboardTest : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_EQ(NvxClipboard_create(&c_), NVX_OK); }
  void TearDown() override { NvxClipboard_destroy(c_); }
  bool Inline() const { return c_->text == c_->inlineText; }
  NvxClipboard* c_ = nullptr;
};

TEST_F(ClipboardTest, ShortTextsStayInlineLongerOnesGoToTheHeap) {
  struct Step {
    size_t length;
    bool inlineAfter;
  } steps[] = {{255, true}, {256, false}, {10, false}, {4000, false}, {0, false}};
  for (const Step& s : steps) {
    std::string text(s.length, char('a' + s.length % 26));
    ASSERT_EQ(NvxClipboard_setText(c_, text.c_str(), -1), NVX_OK);
    EXPECT_EQ(Inline(), s.inlineAfter) << s.length;  // once on the heap, short texts stay there
    EXPECT_EQ(std::string(c_->text), text) << s.length;
    EXPECT_EQ(sdk::Pasteboard::general().string(), text) << s.length;
  }
}

// The record's own text handed back to it: a long text is copied out of the heap buffer
// before that buffer is replaced, a short one moves within the buffer it is in.
TEST_F(ClipboardTest, ItsOwnTextCanBeSetAgain) {
  std::string text;
  for (int i = 0; i < 40; ++i) text += "piece " + std::to_string(i) + ";";
  ASSERT_GE(text.size(), 256u);
  ASSERT_EQ(NvxClipboard_setText(c_, text.c_str(), -1), NVX_OK);
  ASSERT_FALSE(Inline());
  ASSERT_EQ(NvxClipboard_setText(c_, c_->text, -1), NVX_OK);
  EXPECT_EQ(std::string(c_->text), text);
  EXPECT_EQ(sdk::Pasteboard::general().string(), text);
  ASSERT_EQ(NvxClipboard_setText(c_, NvxClipboard_getText(c_), -1), NVX_OK);
  EXPECT_EQ(std::string(c_->text), text);
  ASSERT_EQ(NvxClipboard_setText(c_, c_->text + 6, 10), NVX_OK);  // a part of it
  EXPECT_EQ(std::string(c_->text), text.substr(6, 10));
}

TEST_F(ClipboardTest, TextGoesToAndComesFromThePasteboard) {
  ASSERT_EQ(NvxClipboard_setText(c_, "copied text and more", 11), NVX_OK);
  EXPECT_EQ(sdk::Pasteboard::general().string(), "copied text");
  EXPECT_TRUE(NvxClipboard_hasText(c_));
  sdk::Pasteboard::general().setString(std::string(300, 'p'));  // another part of the application copied
  EXPECT_STREQ(NvxClipboard_getText(c_), std::string(300, 'p').c_str());
  EXPECT_FALSE(Inline());
  sdk::Pasteboard::general().setData({1, 2}, "public.png");
  EXPECT_FALSE(NvxClipboard_hasText(c_));
  EXPECT_STREQ(NvxClipboard_getText(c_), "");
  EXPECT_EQ(NvxClipboard_setText(c_, nullptr, 3), NVX_INVALID_ARGUMENT);
}

}  // namespace
