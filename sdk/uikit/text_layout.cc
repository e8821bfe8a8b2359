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

}  // namespace sdk
