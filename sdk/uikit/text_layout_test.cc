// A line measured in pieces: where its positions fall beside the line shaped whole, and
// how little an edit shapes again.
#include "sdk/uikit/text_layout.h"

#include <cmath>
#include <string>

#include <gtest/gtest.h>

#include "sdk/text/font.h"

namespace sdk {
namespace {

std::u16string Address(size_t length) {
  std::u16string text = u"https://www.example.com/search?";
  for (int i = 0; text.size() < length; i++)
    text += u"q" + std::u16string(1, char16_t(u'a' + i % 26)) + u"=some+words+" + std::u16string(i % 7 + 1, u'x') + u"&";
  return text.substr(0, length);
}

TEST(MeasuredLineTest, PositionsAreThoseOfTheLineShapedWhole) {
  std::shared_ptr<Font> font = Font::fontWithName("DejaVuSans", 16);
  // Addresses, words, a run without any place to end a piece, and letters with marks.
  const std::u16string texts[] = {Address(700), u"the quick brown fox jumps over the lazy dog, again and again",
                                  std::u16string(300, u'w'), u"cafe\u0301 na\u0131\u0308ve " + std::u16string(80, u'e') +
                                                                 u"\u0301"};
  for (const std::u16string& text : texts) {
    MeasuredLine line;
    line.setText(text, font);
    TextLayout whole(text, font, 0, TextAlignment::Left);
    ASSERT_EQ(whole.lines().size(), 1u);
    const std::vector<CGFloat>& x = whole.lines()[0].x;
    // The kerning of a pair across an end may shift what follows by a fraction of a point.
    for (size_t i = 0; i <= text.size(); i++) ASSERT_NEAR(line.offsetOf(i), x[i], 1.0) << i;
    EXPECT_NEAR(line.width(), x.back(), 1.0);
    for (size_t i = 0; i < text.size(); i++) {
      // Positions within a letter and its marks share one place.
      if (line.offsetOf(i + 1) - line.offsetOf(i) < 1 || (i > 0 && line.offsetOf(i) - line.offsetOf(i - 1) < 1))
        continue;
      EXPECT_EQ(line.closestIndex(line.offsetOf(i) + 0.2), i);
    }
    // The pieces tile the line, none longer than the longest, none ending within a character.
    size_t at = 0;
    for (const MeasuredLine::Piece& piece : line.pieces()) {
      EXPECT_EQ(piece.start, at);
      EXPECT_LE(piece.end - piece.start, MeasuredLine::kMaxPieceLength);
      EXPECT_NE(text[piece.end < text.size() ? piece.end : 0], u'\u0301');
      EXPECT_NEAR(piece.x, line.offsetOf(piece.start), 1e-9);
      at = piece.end;
    }
    EXPECT_EQ(at, text.size());
  }
}

TEST(MeasuredLineTest, AnEditShapesOnlyThePiecesAroundIt) {
  std::shared_ptr<Font> font = Font::fontWithName("DejaVuSans", 16);
  // An address; one token of hex digits (no place to end a piece but within it); one letter
  // over and over.
  std::u16string hex;
  for (uint32_t i = 0; hex.size() < 5000; i++) hex += u"0123456789abcdef"[(i * 2654435761u) >> 28];
  const std::u16string texts[] = {Address(5000), hex, std::u16string(5000, u'a')};
  for (std::u16string text : texts) {
    SCOPED_TRACE(text.substr(0, 20).size() == 20 && text[0] == u'a' ? "one letter" : text[0] == u'h' ? "address" : "hex");
    MeasuredLine line;
    line.setText(text, font);
    struct Edit {
      const char* what;
      size_t at, remove;
      std::u16string insert;
    };
    const Edit edits[] = {{"a key at the end", text.size(), 0, u"k"},
                          {"a key deleted at the end", text.size(), 1, u""},
                          {"a space typed at the end", text.size(), 0, u" "},
                          {"a key in the middle", 2500, 0, u"m"},
                          {"a key at the start", 0, 0, u"s"},
                          {"a deletion in the middle", 3000, 1, u""},
                          {"a pasted word", 1200, 0, u"pasted/words"}};
    for (const Edit& edit : edits) {
      text.replace(std::min(edit.at, text.size()), edit.remove, edit.insert);
      uint64_t before = line.shapedCount();
      line.setText(text, font);
      EXPECT_LE(line.shapedCount() - before, 4u) << edit.what;
      EXPECT_EQ(line.text(), text);
      // The pieces kept and moved are those the edited text is measured in afresh.
      MeasuredLine afresh;
      afresh.setText(text, font);
      ASSERT_EQ(line.pieces().size(), afresh.pieces().size()) << edit.what;
      for (size_t i = 0; i < afresh.pieces().size(); i++) {
        const MeasuredLine::Piece &p = line.pieces()[i], &q = afresh.pieces()[i];
        ASSERT_EQ(p.start, q.start) << edit.what << ", piece " << i;
        ASSERT_EQ(p.end, q.end) << edit.what << ", piece " << i;
        ASSERT_NEAR(p.x, q.x, 1e-6) << edit.what << ", piece " << i;
      }
      EXPECT_NEAR(line.offsetOf(text.size() - 3), afresh.offsetOf(text.size() - 3), 1e-6);
    }
    uint64_t before = line.shapedCount();
    line.setText(text, font);
    EXPECT_EQ(line.shapedCount(), before) << "the same text again";
    line.setText(text, Font::fontWithName("DejaVuSans", 20));
    EXPECT_GT(line.shapedCount(), before) << "another font measures anew";
  }
}

TEST(MeasuredLineTest, PiecesInASpanAreThoseThatMeetIt) {
  MeasuredLine line;
  line.setText(Address(2000), Font::fontWithName("DejaVuSans", 16));
  const CGFloat left = line.width() / 2, right = left + 300;
  auto [first, last] = line.piecesIn(left, right);
  ASSERT_LT(first, last);
  const auto& pieces = line.pieces();
  EXPECT_LT(pieces[first].x, right);
  EXPECT_GT(pieces[first].x + pieces[first].width, left);
  EXPECT_LE(pieces[first - 1].x + pieces[first - 1].width, left) << "the one before ends before the span";
  EXPECT_LT(pieces[last - 1].x, right);
  EXPECT_GE(pieces[last].x, right) << "the one after starts after it";
  auto none = line.piecesIn(line.width() + 10, line.width() + 20);
  EXPECT_EQ(none.first, none.second);
}

}  // namespace
}  // namespace sdk
