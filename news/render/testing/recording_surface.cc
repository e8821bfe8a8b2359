/*
 * Stands in for a drawing surface: it draws no text or shapes but appends an entry to calls_ for
 * each operation and answers text queries with simple computed heights. Font size and line height
 * are kept in state_, which push and pop save and restore, and every text result depends on their
 * current values. Drawing and measuring share the same arithmetic, so they agree for equal input.
 * log turns the entries into lines of text, in the order the calls were made.
 */
#include "news/render/testing/recording_surface.h"

#include <math.h>
#include <stdarg.h>
#include <stdio.h>

namespace {

// Counts the bytes that are not UTF-8 continuation bytes, so c3 a9 counts as one character.
size_t CodePoints(std::string_view text) {
  size_t count = 0;
  for (char c : text) count += (static_cast<unsigned char>(c) & 0xC0) != 0x80;
  return count;
}

// The attribute lets the compiler check the arguments against the format string.
std::string Format(const char* format, ...) __attribute__((format(printf, 1, 2)));
// The result is limited to 511 bytes; a longer text is cut, and what follows it in the format is
// lost.
std::string Format(const char* format, ...) {
  char out[512];
  va_list args;
  va_start(args, format);
  vsnprintf(out, sizeof out, format, args);
  va_end(args);
  return out;
}

}  // namespace

RecordingSurface::RecordingSurface(float dpi) : Surface(dpi) {}

// Callers fill the returned entry before recording another. Which fields hold what depends on the
// operation, and log must read them from the same places.
RecordingSurface::Call& RecordingSurface::record(Op op) {
  calls_.emplace_back();
  calls_.back().op = op;
  return calls_.back();
}

sdk::CGFloat RecordingSurface::lineHeight() const {
  return state_.lineheight > 0 ? state_.lineheight : state_.fontsize;
}

// Takes every character to be half the font size wide and breaks lines at any character, not at
// words. At size 10 and width 52, floor(52 / 5) gives 10 characters to a line, so 25 characters
// take 3 lines. Empty text has no lines, but a trailing newline adds one.
double RecordingSurface::lineCount(std::string_view text, sdk::CGFloat width) const {
  if (text.empty()) return 0;
  double advance = state_.fontsize / 2.0;
  // Without a positive, finite width or font size nothing wraps, and only newlines start a line.
  double perLine = advance > 0 && width > 0 && isfinite(width) ? floor(width / advance) : INFINITY;
  // A width narrower than one character still takes one per line, which also keeps the division
  // below from dividing by zero.
  if (perLine < 1) perLine = 1;
  double lines = 0;
  size_t start = 0;
  for (;;) {
    size_t end = text.find('\n', start);
    double characters = double(CodePoints(text.substr(start, end == std::string_view::npos ? end : end - start)));
    // An empty line still takes up height. The infinite case is separate because dividing by
    // infinity would give zero lines.
    lines += characters == 0 ? 1 : isinf(perLine) ? 1 : ceil(characters / perLine);
    if (end == std::string_view::npos) break;
    start = end + 1;
  }
  return lines;
}

// The new surface has a call list of its own, so what is drawn on it does not appear in this log.
// The size is only recorded.
std::shared_ptr<Surface> RecordingSurface::bitmap(sdk::CGSize size) {
  Call& call = record(Op::kBitmap);
  call.numbers[0] = size.width;
  call.numbers[1] = size.height;
  return std::make_shared<RecordingSurface>(dpi());
}

void RecordingSurface::createContext() { record(Op::kCreateContext); }

// There are no pixels to make an image from, so callers always get null.
sdk::CGImage* RecordingSurface::newImage() {
  record(Op::kNewImage);
  return nullptr;
}

void RecordingSurface::push() {
  record(Op::kPush);
  saved_.push_back(state_);
}

// A pop without a matching push is still logged but leaves the state as it is.
void RecordingSurface::pop() {
  record(Op::kPop);
  if (saved_.empty()) return;
  state_ = saved_.back();
  saved_.pop_back();
}

void RecordingSurface::setColor(uint32_t argb) { record(Op::kSetColor).color = argb; }

// The weight is stored in the alignment field and the options in the second number, where log
// looks for them. Only the size affects later measurements.
void RecordingSurface::setFont(std::string_view family, float size, unsigned weight, unsigned options) {
  Call& call = record(Op::kSetFont);
  call.text = family;
  call.alignment = int(weight);
  call.numbers[0] = size;
  call.numbers[1] = options;
  state_.fontsize = size;
}

void RecordingSurface::setLineheight(float height) {
  record(Op::kSetLineheight).numbers[0] = height;
  // Zero or less makes lineHeight fall back to the font size.
  state_.lineheight = height;
}

void RecordingSurface::fillRect(sdk::CGRect rect) {
  Call& call = record(Op::kFillRect);
  call.numbers[0] = rect.origin.x;
  call.numbers[1] = rect.origin.y;
  call.numbers[2] = rect.size.width;
  call.numbers[3] = rect.size.height;
}

void RecordingSurface::drawRect(sdk::CGRect rect, sdk::CGFloat thickness) {
  Call& call = record(Op::kDrawRect);
  call.numbers[0] = rect.origin.x;
  call.numbers[1] = rect.origin.y;
  call.numbers[2] = rect.size.width;
  call.numbers[3] = rect.size.height;
  call.numbers[4] = thickness;
}

void RecordingSurface::drawLineFrom(sdk::CGPoint from, sdk::CGPoint to, sdk::CGFloat thickness) {
  Call& call = record(Op::kDrawLine);
  call.numbers[0] = from.x;
  call.numbers[1] = from.y;
  call.numbers[2] = to.x;
  call.numbers[3] = to.y;
  call.numbers[4] = thickness;
}

// Returns the height that measureText gives for the same text, width and state.
sdk::CGFloat RecordingSurface::drawText(std::string_view text, int alignment, sdk::CGPoint atPoint,
                                        sdk::CGFloat width) {
  Call& call = record(Op::kDrawText);
  call.text = text;
  call.alignment = alignment;
  call.numbers[0] = atPoint.x;
  call.numbers[1] = atPoint.y;
  call.numbers[2] = width;
  return lineCount(text, width) * lineHeight();
}

sdk::CGFloat RecordingSurface::drawTextFit(std::string_view text, int alignment, sdk::CGRect inRect) {
  Call& call = record(Op::kDrawTextFit);
  call.text = text;
  call.alignment = alignment;
  call.numbers[0] = inRect.origin.x;
  call.numbers[1] = inRect.origin.y;
  call.numbers[2] = inRect.size.width;
  call.numbers[3] = inRect.size.height;
  return fitHeight(text, inRect.size);
}

// Measuring is recorded like drawing, so extra or missing measurements change the log.
sdk::CGFloat RecordingSurface::measureText(std::string_view text, int alignment, sdk::CGFloat width) {
  Call& call = record(Op::kMeasureText);
  call.text = text;
  call.alignment = alignment;
  call.numbers[0] = width;
  return lineCount(text, width) * lineHeight();
}

sdk::CGFloat RecordingSurface::measureTextFit(std::string_view text, int alignment, sdk::CGSize size) {
  Call& call = record(Op::kMeasureTextFit);
  call.text = text;
  call.alignment = alignment;
  call.numbers[0] = size.width;
  call.numbers[1] = size.height;
  return fitHeight(text, size);
}

// Counts whole lines only: at line height 10 a box 35 high has room for 3, so five lines of text
// give 30 and two give 20.
sdk::CGFloat RecordingSurface::fitHeight(std::string_view text, sdk::CGSize size) const {
  double lines = lineCount(text, size.width);
  sdk::CGFloat height = lineHeight();
  // Avoids dividing by zero; written as a negation, it also catches a NaN height.
  if (!(height > 0)) return 0;
  double fitting = size.height >= 0 ? floor(size.height / height) : 0;
  return (lines < fitting ? lines : fitting) * height;
}

sdk::CGFloat RecordingSurface::drawImage(std::string_view source, sdk::CGPoint atPoint, sdk::CGFloat width,
                                         sdk::CGSize imageSize) {
  Call& call = record(Op::kDrawImage);
  call.text = source;
  call.numbers[0] = atPoint.x;
  call.numbers[1] = atPoint.y;
  call.numbers[2] = width;
  call.numbers[3] = imageSize.width;
  call.numbers[4] = imageSize.height;
  // The result comes from the base class and not from the text metrics used elsewhere here.
  return Surface::drawImage(source, atPoint, width, imageSize);
}

// Numbers are printed with %g, which keeps six significant digits: 0.5 stays "0.5", while 1234567
// becomes "1.23457e+06". Coordinates that differ only beyond that look the same.
std::vector<std::string> RecordingSurface::log() const {
  std::vector<std::string> lines;
  for (const Call& c : calls_) {
    const double* n = c.numbers;
    const char* t = c.text.c_str();
    switch (c.op) {
      case Op::kBitmap: lines.push_back(Format("bitmap {%g, %g}", n[0], n[1])); break;
      case Op::kCreateContext: lines.push_back("createContext"); break;
      case Op::kNewImage: lines.push_back("newImage"); break;
      case Op::kPush: lines.push_back("push"); break;
      case Op::kPop: lines.push_back("pop"); break;
      // Always at least eight hex digits, so an alpha of zero remains visible as leading zeros.
      case Op::kSetColor: lines.push_back(Format("setColor %08x", c.color)); break;
      case Op::kSetFont: lines.push_back(Format("setFont '%s' %g %d %g", t, n[0], c.alignment, n[1])); break;
      case Op::kSetLineheight: lines.push_back(Format("setLineheight %g", n[0])); break;
      case Op::kFillRect: lines.push_back(Format("fillRect {{%g, %g}, {%g, %g}}", n[0], n[1], n[2], n[3])); break;
      case Op::kDrawRect:
        lines.push_back(Format("drawRect {{%g, %g}, {%g, %g}} %g", n[0], n[1], n[2], n[3], n[4]));
        break;
      case Op::kDrawLine: lines.push_back(Format("drawLine {%g, %g} {%g, %g} %g", n[0], n[1], n[2], n[3], n[4])); break;
      case Op::kDrawText:
        lines.push_back(Format("drawText '%s' %d {%g, %g} %g", t, c.alignment, n[0], n[1], n[2]));
        break;
      case Op::kDrawTextFit:
        lines.push_back(Format("drawTextFit '%s' %d {{%g, %g}, {%g, %g}}", t, c.alignment, n[0], n[1], n[2], n[3]));
        break;
      case Op::kMeasureText: lines.push_back(Format("measureText '%s' %d %g", t, c.alignment, n[0])); break;
      case Op::kMeasureTextFit:
        lines.push_back(Format("measureTextFit '%s' %d {%g, %g}", t, c.alignment, n[0], n[1]));
        break;
      case Op::kDrawImage:
        lines.push_back(Format("drawImage '%s' {%g, %g} %g {%g, %g}", t, n[0], n[1], n[2], n[3], n[4]));
        break;
    }
  }
  return lines;
}
