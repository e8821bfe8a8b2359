#include "sdk/uikit/text_layout.h"

#include <algorithm>
#include <cmath>

#include "sdk/base/utf_string_conversions.h"
#include "sdk/text/ct_line.h"

namespace sdk {
namespace {

constexpr CGFloat kCaretWidth = 2;

// The offsets of the positions of the text on one line: each cluster's advance counts
// from its first unit.
std::vector<CGFloat> Offsets(std::u16string_view text, const std::shared_ptr<Font>& font) {
  std::vector<CGFloat> advances(text.size(), 0);
  CTTextAttributes attributes;
  attributes.font = font->ctFont();
  if (auto line = CTLine::create(text, attributes)) {
    for (const CTRun& run : line->glyphRuns())
      for (size_t g = 0; g < run.glyphCount(); g++) {
        int64_t index = run.stringIndices()[g];
        if (index >= 0 && size_t(index) < advances.size()) advances[size_t(index)] += run.advances()[g].width;
      }
  }
  std::vector<CGFloat> x(text.size() + 1, 0);
  for (size_t i = 0; i < text.size(); i++) x[i + 1] = x[i] + advances[i];
  return x;
}

}  // namespace

TextLayout::TextLayout(const std::u16string& text, std::shared_ptr<Font> font, CGFloat width, TextAlignment alignment) {
  if (!font) font = Font::systemFontOfSize(17);
  lineHeight_ = font->lineHeight();
  // The label's line breaking decides the lines; each line is then found in the text.
  std::vector<std::u16string> texts;
  if (width > 0 && !text.empty()) {
    Label label;
    label.setFont(font);
    label.setNumberOfLines(0);
    label.setLineBreakMode(LineBreakMode::WordWrapping);
    label.setText(base::UTF16ToUTF8(text));
    for (const LabelLine& l : label.layoutInRect(CGRectMake(0, 0, width, 0)).lines)
      texts.push_back(base::UTF8ToUTF16(l.text));
  }
  size_t at = 0;
  auto addLine = [&](size_t start, size_t end) {
    Line line;
    line.start = start;
    line.end = end;
    line.top = lineHeight_ * CGFloat(lines_.size());
    line.x = Offsets(std::u16string_view(text).substr(start, end - start), font);
    CGFloat room = width > 0 ? width - line.width() : -line.width();
    if (alignment == TextAlignment::Center) line.left = room / 2;
    if (alignment == TextAlignment::Right) line.left = room;
    lines_.push_back(std::move(line));
  };
  bool matched = !texts.empty();
  for (const std::u16string& t : texts) {
    if (text.compare(at, t.size(), t) != 0) {
      matched = false;
      break;
    }
    addLine(at, at + t.size());
    at += t.size();
    if (at < text.size() && text[at] == u'\n') at++;
  }
  if (matched && at == text.size()) return;
  // No wrapping (or lines the text does not hold): one line per paragraph.
  lines_.clear();
  for (at = 0;;) {
    size_t end = text.find(u'\n', at);
    if (end == std::u16string::npos) end = text.size();
    addLine(at, end);
    if (end == text.size()) break;
    at = end + 1;
  }
}

CGSize TextLayout::size() const {
  CGFloat widest = 0;
  for (const Line& line : lines_) widest = std::max(widest, line.width());
  return {widest, lineHeight_ * CGFloat(std::max<size_t>(1, lines_.size()))};
}

size_t TextLayout::lineOf(size_t index) const {
  for (size_t i = 0; i < lines_.size(); i++)
    if (index <= lines_[i].end && (i + 1 == lines_.size() || index < lines_[i + 1].start)) return i;
  return lines_.empty() ? 0 : lines_.size() - 1;
}

CGRect TextLayout::caretRect(size_t index) const {
  if (lines_.empty()) return CGRectMake(0, 0, kCaretWidth, lineHeight_);
  const Line& line = lines_[lineOf(index)];
  size_t i = std::clamp(index, line.start, line.end) - line.start;
  return CGRectMake(line.left + line.x[i], line.top, kCaretWidth, lineHeight_);
}

CGRect TextLayout::firstRect(size_t start, size_t end) const {
  if (lines_.empty()) return CGRectMake(0, 0, 0, lineHeight_);
  const Line& line = lines_[lineOf(start)];
  size_t a = std::clamp(start, line.start, line.end) - line.start;
  size_t b = std::clamp(std::max(start, end), line.start, line.end) - line.start;
  return CGRectMake(line.left + line.x[a], line.top, line.x[b] - line.x[a], lineHeight_);
}

size_t TextLayout::closestIndex(CGPoint point) const {
  if (lines_.empty()) return 0;
  long row = long(std::floor(point.y / lineHeight_));
  const Line& line = lines_[size_t(std::clamp<long>(row, 0, long(lines_.size()) - 1))];
  CGFloat x = point.x - line.left;
  size_t best = 0;
  for (size_t i = 1; i < line.x.size(); i++)
    if (std::fabs(line.x[i] - x) < std::fabs(line.x[best] - x)) best = i;
  return line.start + best;
}

// --- MeasuredLine ---

namespace {

// After these a piece may end: shaping joins no letters across them.
bool EndsPiece(char16_t c) {
  return c == u' ' || c == u'\t' || c == u'\u00A0' || c == u'\u3000' ||
         (c < 0x80 && ((c >= u'!' && c <= u'/') || (c >= u':' && c <= u'@') || (c >= u'[' && c <= u'`') ||
                       (c >= u'{' && c <= u'~')));
}

// A unit that belongs to the character before it: the second half of a surrogate pair, a
// combining mark of the common blocks, a joiner or a variation selector.
bool ContinuesCharacter(char16_t c) {
  return (c >= 0xDC00 && c <= 0xDFFF) || (c >= 0x0300 && c <= 0x036F) || (c >= 0x0483 && c <= 0x0489) ||
         (c >= 0x0591 && c <= 0x05C7) || (c >= 0x0610 && c <= 0x061A) || (c >= 0x064B && c <= 0x065F) || c == 0x0670 ||
         (c >= 0x06D6 && c <= 0x06ED) || (c >= 0x0900 && c <= 0x0903) || (c >= 0x093A && c <= 0x094F) ||
         (c >= 0x1AB0 && c <= 0x1AFF) || (c >= 0x1DC0 && c <= 0x1DFF) || c == 0x200C || c == 0x200D ||
         (c >= 0x20D0 && c <= 0x20FF) || (c >= 0xFE00 && c <= 0xFE0F) || (c >= 0xFE20 && c <= 0xFE2F);
}

// Picks about one place in 2^bits by the four units before it: which places these are
// depends on the text around them alone, not on where the pieces before them fell.
bool Picked(const std::u16string& text, size_t end, int bits) {
  if (end < 4) return false;
  uint32_t h = 0;
  for (size_t i = end - 4; i < end; i++) h = h * 31 + text[i];
  return (h * 0x9E3779B1u) >> (32 - bits) == 0;
}

// Units of a token (letters and digits without a space or mark, such as a key in hex)
// after which a piece may end within it.
constexpr size_t kTokenRun = 24;

}  // namespace

void MeasuredLine::setText(std::u16string_view text, std::shared_ptr<Font> font) {
  if (!font) font = Font::systemFontOfSize(17);
  bool sameFont =
      font_ && (font_ == font || (font_->ctFont() && font->ctFont() && font_->ctFont()->isEqual(*font->ctFont())));
  if (sameFont && text == text_ && (!pieces_.empty() || text.empty())) return;
  if (!sameFont) {
    measured_.clear();
    pieces_.clear();
    offsets_.clear();
    runs_.clear();
    text_.clear();
    shapedUnits_ = shapedWidth_ = 0;
  }
  font_ = std::move(font);
  // What the edit left alike at both ends.
  const size_t oldSize = text_.size(), newSize = text.size(), shorter = std::min(oldSize, newSize);
  size_t prefix = 0, suffix = 0;
  while (prefix < shorter && text_[prefix] == text[prefix]) prefix++;
  while (suffix < shorter - prefix && text_[oldSize - 1 - suffix] == text[newSize - 1 - suffix]) suffix++;
  const int64_t delta = int64_t(newSize) - int64_t(oldSize);
  text_.assign(text);
  // A change this long is measured where it is asked for; its first piece at least is
  // shaped, should no piece in this font have been yet, for the estimates of the others.
  const bool lazy = newSize - prefix - suffix > kEagerLength;
  // The pieces that end before the first changed unit stay; the ones from there are found
  // again until one ends where an old one ended, after the same units: from there on the
  // old pieces stay too, moved.
  const size_t first = size_t(
      std::lower_bound(pieces_.begin(), pieces_.end(), prefix, [](const Piece& p, size_t at) { return p.end < at; }) -
      pieces_.begin());
  size_t start = first > 0 ? pieces_[first - 1].end : 0;
  // `run`: units since the last space or mark, a property of the text and not of where the
  // pieces fell, so that the ends within a long token come back to the same places after
  // an edit before them.
  size_t run = first > 0 ? runs_[first - 1] : 0;
  CGFloat x = first > 0 ? pieces_[first - 1].x + pieces_[first - 1].width : 0;
  std::vector<Piece> fresh;
  std::vector<Measures> freshOffsets;
  std::vector<size_t> freshRuns;
  size_t resume = pieces_.size();
  auto add = [&](size_t from, size_t to, size_t runAtEnd) {
    Measures offsets;
    CGFloat width;
    if (lazy && shapedUnits_ > 0) {
      width = CGFloat(shapedWidth_ / shapedUnits_ * double(to - from));
    } else {
      offsets = measure(from, to);
      width = offsets->back();
    }
    fresh.push_back({from, to, x, width});
    freshOffsets.push_back(std::move(offsets));
    freshRuns.push_back(runAtEnd);
    x += fresh.back().width;
    if (to == newSize || to < newSize - suffix + 4) return false;
    auto old = std::lower_bound(pieces_.begin() + long(first), pieces_.end(), size_t(int64_t(to) - delta),
                                [](const Piece& p, size_t at) { return p.end < at; });
    if (old == pieces_.end() || int64_t(old->end) + delta != int64_t(to) ||
        runs_[size_t(old - pieces_.begin())] != runAtEnd)
      return false;
    resume = size_t(old - pieces_.begin()) + 1;
    return true;
  };
  for (size_t end = start + 1; end <= newSize; end++) {
    run = EndsPiece(text_[end - 1]) ? 0 : run + 1;
    size_t length = end - start;
    bool last = end == newSize;
    if (last || (run == 0 && Picked(text_, end, 2)) ||
        (run >= kTokenRun && Picked(text_, end, 4) && !ContinuesCharacter(text_[end]))) {
      if (add(start, end, run)) break;
      start = end;
    } else if (length >= kMaxPieceLength) {
      size_t cut = end;
      while (cut > start + 1 && ContinuesCharacter(text_[cut])) cut--;
      // The units after the cut continue a character: none of them is a space or mark.
      if (add(start, cut, run - (end - cut))) break;
      start = cut;
    }
  }
  // The old pieces after the change, moved by what it added or took away.
  const CGFloat dx = resume < pieces_.size() ? x - pieces_[resume].x : 0;
  for (size_t i = resume; i < pieces_.size(); i++) {
    pieces_[i].start = size_t(int64_t(pieces_[i].start) + delta);
    pieces_[i].end = size_t(int64_t(pieces_[i].end) + delta);
    pieces_[i].x += dx;
  }
  pieces_.erase(pieces_.begin() + long(first), pieces_.begin() + long(resume));
  pieces_.insert(pieces_.begin() + long(first), fresh.begin(), fresh.end());
  offsets_.erase(offsets_.begin() + long(first), offsets_.begin() + long(resume));
  offsets_.insert(offsets_.begin() + long(first), freshOffsets.begin(), freshOffsets.end());
  runs_.erase(runs_.begin() + long(first), runs_.begin() + long(resume));
  runs_.insert(runs_.begin() + long(first), freshRuns.begin(), freshRuns.end());
  // The measures of pieces no longer in the line go once they outnumber the line's.
  if (measured_.size() > 2 * pieces_.size() + 64) {
    std::unordered_map<std::u16string, Measures> kept;
    for (size_t i = 0; i < pieces_.size(); i++)
      if (offsets_[i]) kept.emplace(text_.substr(pieces_[i].start, pieces_[i].end - pieces_[i].start), offsets_[i]);
    measured_ = std::move(kept);
  }
}

MeasuredLine::Measures MeasuredLine::measure(size_t from, size_t to) {
  std::u16string piece = text_.substr(from, to - from);
  if (auto it = measured_.find(piece); it != measured_.end()) return it->second;
  Measures offsets = std::make_shared<const std::vector<CGFloat>>(Offsets(piece, font_));
  shaped_++;
  shapedUnits_ += double(to - from);
  shapedWidth_ += offsets->back();
  measured_.emplace(std::move(piece), offsets);
  return offsets;
}

bool MeasuredLine::measurePieces(size_t first, size_t last) {
  last = std::min(last, pieces_.size());
  size_t moved = pieces_.size();
  for (size_t i = first; i < last; i++) {
    if (offsets_[i]) continue;
    offsets_[i] = measure(pieces_[i].start, pieces_[i].end);
    pieces_[i].width = offsets_[i]->back();
    moved = std::min(moved, i);
  }
  if (moved == pieces_.size()) return false;
  for (size_t i = moved + 1; i < pieces_.size(); i++) pieces_[i].x = pieces_[i - 1].x + pieces_[i - 1].width;
  return true;
}

size_t MeasuredLine::pieceOf(size_t index) const {
  auto it =
      std::upper_bound(pieces_.begin(), pieces_.end(), index, [](size_t i, const Piece& p) { return i < p.start; });
  return it == pieces_.begin() ? 0 : size_t(it - pieces_.begin()) - 1;
}

CGFloat MeasuredLine::offsetOf(size_t index) const {
  if (pieces_.empty()) return 0;
  if (index >= text_.size()) return width();
  size_t p = pieceOf(index);
  const Piece& piece = pieces_[p];
  if (!offsets_[p]) return piece.x + piece.width * CGFloat(index - piece.start) / CGFloat(piece.end - piece.start);
  return piece.x + (*offsets_[p])[index - piece.start];
}

size_t MeasuredLine::closestIndex(CGFloat x) const {
  if (pieces_.empty()) return 0;
  // The piece the x falls in, then its nearest position (a piece's end is the next one's start).
  auto it = std::upper_bound(pieces_.begin(), pieces_.end(), x, [](CGFloat v, const Piece& p) { return v < p.x; });
  size_t p = it == pieces_.begin() ? 0 : size_t(it - pieces_.begin()) - 1;
  const Piece& piece = pieces_[p];
  if (!offsets_[p]) {
    const CGFloat units = CGFloat(piece.end - piece.start);
    const CGFloat share = piece.width > 0 ? (x - piece.x) / piece.width : 0;
    return piece.start + size_t(std::clamp<CGFloat>(std::round(share * units), 0, units));
  }
  const std::vector<CGFloat>& offsets = *offsets_[p];
  size_t best = 0;
  for (size_t i = 1; i < offsets.size(); i++)
    if (std::fabs(piece.x + offsets[i] - x) < std::fabs(piece.x + offsets[best] - x)) best = i;
  return piece.start + best;
}

std::pair<size_t, size_t> MeasuredLine::piecesIn(CGFloat left, CGFloat right) const {
  auto first = std::upper_bound(pieces_.begin(), pieces_.end(), left,
                                [](CGFloat v, const Piece& p) { return v < p.x + p.width; });
  auto last = std::lower_bound(first, pieces_.end(), right, [](const Piece& p, CGFloat v) { return p.x < v; });
  return {size_t(first - pieces_.begin()), size_t(last - pieces_.begin())};
}

}  // namespace sdk
