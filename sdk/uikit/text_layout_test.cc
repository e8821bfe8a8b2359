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
    text +=
        u"q" + std::u16string(1, char16_t(u'a' + i % 26)) + u"=some+words+" + std::u16string(i % 7 + 1, u'x') + u"&";
  return text.substr(0, length);
}

TEST(MeasuredLineTest, PositionsAreThoseOfTheLineShapedWhole) {
  std::shared_ptr<Font> font = Font::fontWithName("DejaVuSans", 16);
  // Addresses, words, a run without any place to end a piece, and letters with marks.
  const std::u16string texts[] = {Address(700), u"the quick brown fox jumps over the lazy dog, again and again",
                                  std::u16string(300, u'w'),
                                  u"cafe\u0301 na\u0131\u0308ve " + std::u16string(80, u'e') + u"\u0301"};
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
    SCOPED_TRACE(text.substr(0, 20).size() == 20 && text[0] == u'a' ? "one letter"
                 : text[0] == u'h'                                  ? "address"
                                                                    : "hex");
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

// A change longer than kEagerLength (a long paste) is shaped only where it is asked for:
// its other pieces stand at estimated widths, and one measured moves those after it.
TEST(MeasuredLineTest, ALongChangeIsMeasuredWhereItIsAskedFor) {
  std::shared_ptr<Font> font = Font::fontWithName("DejaVuSans", 16);
  std::u16string text = Address(100000);
  ASSERT_GT(text.size(), MeasuredLine::kEagerLength);
  MeasuredLine line;
  line.setText(text, font);
  EXPECT_LE(line.shapedCount(), 2u) << "the change is not shaped whole";
  const auto& pieces = line.pieces();
  const size_t n = pieces.size();
  ASSERT_GT(n, 1000u);
  // The pieces tile the line, each where the ones before it end.
  auto tiled = [&] {
    for (size_t i = 0; i + 1 < n; i++) {
      if (pieces[i].end != pieces[i + 1].start) return false;
      if (std::fabs(pieces[i].x + pieces[i].width - pieces[i + 1].x) > 1e-6) return false;
    }
    return pieces.back().end == text.size();
  };
  EXPECT_TRUE(tiled());
  // Positions in a piece not measured lie in proportion to its units, and a point finds
  // them again.
  const size_t far = n / 3;
  ASSERT_FALSE(line.isMeasured(far));
  const MeasuredLine::Piece piece = pieces[far];
  for (size_t i = piece.start; i <= piece.end; i++) {
    const CGFloat share = CGFloat(i - piece.start) / CGFloat(piece.end - piece.start);
    EXPECT_NEAR(line.offsetOf(i), piece.x + share * piece.width, 1e-6) << i;
    EXPECT_EQ(line.closestIndex(line.offsetOf(i) + 0.01), i);
  }
  // Measured, pieces take the widths they have alone; the one before them stays put.
  const size_t mid = n / 2;
  const CGFloat midX = pieces[mid].x;
  EXPECT_TRUE(line.measurePieces(mid, mid + 10));
  EXPECT_FALSE(line.measurePieces(mid, mid + 10)) << "measured once";
  EXPECT_EQ(pieces[mid].x, midX);
  for (size_t i = mid; i < mid + 10; i++) {
    ASSERT_TRUE(line.isMeasured(i));
    MeasuredLine alone;
    alone.setText(std::u16string_view(text).substr(pieces[i].start, pieces[i].end - pieces[i].start), font);
    EXPECT_NEAR(pieces[i].width, alone.width(), 1e-9) << i;
    EXPECT_NEAR(line.offsetOf(pieces[i].start + 1) - pieces[i].x, alone.offsetOf(1), 1e-9) << i;
  }
  EXPECT_TRUE(tiled()) << "the pieces after them moved";
  // Measured everywhere, the line is the one an edit by edit measure would give.
  line.measurePieces(0, n);
  EXPECT_TRUE(tiled());
  MeasuredLine typed;
  for (size_t at = 0; at < text.size(); at += MeasuredLine::kEagerLength / 2)
    typed.setText(std::u16string_view(text).substr(0, std::min(text.size(), at + MeasuredLine::kEagerLength / 2)),
                  font);
  ASSERT_EQ(typed.pieces().size(), n);
  for (size_t i = 0; i < n; i++) ASSERT_NEAR(pieces[i].x, typed.pieces()[i].x, 1e-6) << i;
  // A key typed in it shapes the pieces around it alone.
  text.insert(50000, u"k");
  const uint64_t before = line.shapedCount();
  line.setText(text, font);
  EXPECT_LE(line.shapedCount() - before, 4u);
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
