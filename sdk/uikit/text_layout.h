// Plain text in one font laid out in lines, with where every UTF-16 position falls: what
// the text boxes (sdk/uikit/text_field.h, text_view.h) place their carets and measure
// their ranges with. The lines are the ones a label of the same font, width and
// alignment draws (sdk/uikit/label.h): wrapped at the line-break opportunities, a new
// line at every "\n".
//
// Immutable once made; main thread only, like the views that use it.
#pragma once

#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

#include "sdk/graphics/geometry.h"
#include "sdk/text/font.h"
#include "sdk/uikit/label.h"

namespace sdk {

class TextLayout {
 public:
  struct Line {
    size_t start = 0, end = 0;  // the units of the line, "\n" excluded
    CGFloat left = 0;           // where the line starts, after alignment
    CGFloat top = 0;
    // The offset from `left` of each position of the line (end - start + 1 of them).
    std::vector<CGFloat> x;
    CGFloat width() const { return x.empty() ? 0 : x.back(); }
  };

  // `width` 0 or less: no wrapping (and the alignment places lines in no width).
  TextLayout(const std::u16string& text, std::shared_ptr<Font> font, CGFloat width, TextAlignment alignment);

  const std::vector<Line>& lines() const { return lines_; }
  CGFloat lineHeight() const { return lineHeight_; }
  // The lines' extent; the height is at least one line's.
  CGSize size() const;

  // The line of the position: the first that holds it (a position at a wrap stands at
  // the start of the next line).
  size_t lineOf(size_t index) const;
  // A caret 2 points wide before the unit, as high as a line.
  CGRect caretRect(size_t index) const;
  // The part of [start, end) on the line of `start`.
  CGRect firstRect(size_t start, size_t end) const;
  // The position nearest the point: on the nearest line, the nearest caret place.
  size_t closestIndex(CGPoint point) const;

 private:
  std::vector<Line> lines_;
  CGFloat lineHeight_ = 0;
};

// One line of text in one font, measured in pieces that are shaped apart: where each
// UTF-16 position falls, and which pieces lie in a span of x. A text box of one line keeps
// one for its text and hands it every new text: the pieces before and after the part that
// changed keep their measures (moved), so an edit shapes only the pieces around it, and the
// box draws a long line by drawing only the pieces in its window, each as its own label.
// The work of an edit is thus the shaping of a piece or two, whatever the line's length;
// what grows with it is only the comparison and copying of the text and the moving of the
// later pieces' places.
//
// Where the pieces end depends on the text around each end alone, so that after an edit
// the ends fall where they fell before: a piece ends after about one in four spaces and
// ASCII punctuation marks (where shaping joins no letters), picked by the units before
// each; within a long token (letters and digits past a few dozen units with neither) after
// about one place in 16, picked the same way; and past kMaxPieceLength units it is cut
// (never before a unit that continues a character: the second half of a surrogate pair, a
// combining mark, a joiner). Shaped apart, the pieces' widths make the line's width but
// for the kerning of the pairs that straddle an end. Secure entry and line breaks are the
// box's: the line is measured as it is given.
//
// A change of more than kEagerLength units at once (a long paste) is not shaped whole: its
// pieces stand at widths estimated from the pieces measured so far until measurePieces is
// asked for them (the box asks for the pieces it shows and those around its caret), and the
// pieces after one measured then move by what its estimate was off. A position in a piece
// not measured yet lies in proportion to its units.
//
// Main thread only, like the views that use it.
class MeasuredLine {
 public:
  static constexpr size_t kMaxPieceLength = 64;
  static constexpr size_t kEagerLength = 16384;

  struct Piece {
    size_t start = 0, end = 0;  // the units of the piece
    CGFloat x = 0;              // where it starts, from the line's start
    CGFloat width = 0;
  };

  // Measures the text in the font (the system font of 17 points for none); nothing is done
  // when neither changed.
  void setText(std::u16string_view text, std::shared_ptr<Font> font);
  const std::u16string& text() const { return text_; }
  const std::vector<Piece>& pieces() const { return pieces_; }
  CGFloat width() const { return pieces_.empty() ? 0 : pieces_.back().x + pieces_.back().width; }

  // The x of the position (the line's end past it), from the line's start.
  CGFloat offsetOf(size_t index) const;
  // The position whose x is nearest.
  size_t closestIndex(CGFloat x) const;
  // The pieces [first, last) that meet the span [left, right) of x.
  std::pair<size_t, size_t> piecesIn(CGFloat left, CGFloat right) const;
  // The piece holding the position (its end belongs to the next piece).
  size_t pieceOf(size_t index) const;

  // Whether the piece is shaped, or stands at an estimated width.
  bool isMeasured(size_t piece) const { return offsets_[piece] != nullptr; }
  // Shapes the pieces of [first, last) that stand at estimated widths; the pieces after
  // each move by what its width was off. Answers whether any was.
  bool measurePieces(size_t first, size_t last);

  // Pieces shaped since the line was made (for tests and benchmarks of the reuse).
  uint64_t shapedCount() const { return shaped_; }

 private:
  using Measures = std::shared_ptr<const std::vector<CGFloat>>;
  // The measures of the piece's text, from the ones kept or shaped now.
  Measures measure(size_t from, size_t to);

  std::u16string text_;
  std::shared_ptr<Font> font_;
  std::vector<Piece> pieces_;
  // Per piece: the x of each of its positions, end included; null while it stands at an
  // estimated width.
  std::vector<Measures> offsets_;
  std::vector<size_t> runs_;  // per piece: the units since a space or mark at its end
  // The measures of pieces' texts, those of the line and some of earlier ones.
  std::unordered_map<std::u16string, Measures> measured_;
  // Of all the pieces shaped in this font: their units and widths, the estimates' base.
  double shapedUnits_ = 0, shapedWidth_ = 0;
  uint64_t shaped_ = 0;
};

}  // namespace sdk
