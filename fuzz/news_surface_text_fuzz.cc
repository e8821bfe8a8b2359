// Family lists, texts, sizes and rectangles from any bytes through a measuring surface and a
// bitmap surface made from it: font matching, paragraphs, hyphenation, fitted text with its
// ellipsis, shapes, and numbers that are not finite.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <string>

#include "news/render/news_bitmap_surface.h"
#include "news/render/news_measure_surface.h"

namespace {

// Turns the fuzz input into a short program of surface calls. The reader hands out bytes front to
// back and gives zeros once they run out, so a step cut off by the end of the input still gets all
// its arguments. Each step takes one byte that picks both the surface and the operation, then
// reads that operation's arguments.
class Reader {
 public:
  Reader(const uint8_t* data, size_t size) : data_(data), size_(size) {}
  bool empty() const { return pos_ >= size_; }
  uint8_t byte() { return pos_ < size_ ? data_[pos_++] : 0; }
  // Any float, NaN and infinities included.
  float number() {
    // The first byte read is the most significant: 7F 80 00 00 gives positive infinity.
    uint32_t bits = 0;
    for (int i = 0; i < 4; i++) bits = bits << 8 | byte();
    float value;
    std::memcpy(&value, &bits, 4);
    return value;
  }
  // A small number most of the time, so that text is laid out at sizes that wrap.
  float length() {
    const uint8_t kind = byte();
    // Kinds 0 to 199 give even lengths from 0 to 398; 200 and above consume four more bytes as a
    // raw float.
    return kind < 200 ? float(kind) * 2 : number();
  }
  // Up to the next 0 byte (at most 600 bytes).
  std::string text() {
    std::string out;
    while (pos_ < size_ && data_[pos_] != 0 && out.size() < 600) out += char(data_[pos_++]);
    // Skips the terminator; after a text cut at 600 bytes, it drops the next byte whatever it is.
    if (pos_ < size_) pos_++;
    return out;
  }

 private:
  const uint8_t* data_;
  size_t size_;
  size_t pos_ = 0;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  // Shared by all inputs of the process; nothing here resets what an earlier input set on it.
  static MeasureSurface* measure = new MeasureSurface(160);
  Reader in(data, size);
  // Each side is 1 to 256, never zero.
  std::shared_ptr<Surface> made = measure->bitmap({1.0 + in.byte(), 1.0 + in.byte()});
  if (!made) return 0;
  auto* bitmap = static_cast<BitmapSurface*>(made.get());
  bitmap->createContext();
  Surface* both[] = {measure, bitmap};
  for (int step = 0; step < 24 && !in.empty(); step++) {
    const uint8_t op = in.byte();
    // The top bit picks the surface, the whole byte modulo 9 the operation: 200 is measureText on
    // the bitmap.
    Surface* surface = both[op >> 7];
    switch (op % 9) {
      case 0: {
        // Read into locals because the evaluation order of call arguments is unspecified.
        const std::string family = in.text();
        const float points = in.length();
        const unsigned weight = unsigned(in.byte()) * 4;
        const unsigned options = in.byte();
        surface->setFont(family, points, weight, options);
        break;
      }
      case 1: surface->setLineheight(in.length()); break;
      case 2: {
        const std::string text = in.text();
        surface->measureText(text, in.byte() % 4, in.length());
        break;
      }
      case 3: {
        const std::string text = in.text();
        const int alignment = in.byte() % 4;
        surface->measureTextFit(text, alignment, {in.length(), in.length()});
        break;
      }
      case 4: {
        const std::string text = in.text();
        const int alignment = in.byte() % 4;
        const sdk::CGPoint at = {in.length(), in.length()};
        surface->drawText(text, alignment, at, in.length());
        break;
      }
      case 5: {
        const std::string text = in.text();
        const int alignment = in.byte() % 4;
        const sdk::CGRect rect = {{in.length(), in.length()}, {in.length(), in.length()}};
        surface->drawTextFit(text, alignment, rect);
        break;
      }
      case 6: {
        surface->setColor(uint32_t(in.byte()) << 24 | uint32_t(in.byte()) << 8 | in.byte());
        const sdk::CGRect rect = {{in.length(), in.length()}, {in.length(), in.length()}};
        if (op & 64) {
          surface->fillRect(rect);
        } else {
          surface->drawRect(rect, in.length());
        }
        break;
      }
      case 7: {
        const sdk::CGPoint from = {in.length(), in.length()}, to = {in.length(), in.length()};
        surface->drawLineFrom(from, to, in.length());
        break;
      }
      default:
        // Remainder 8 lands here: 71 has bit 64 set and pushes, 8 pops, even with no push before
        // it.
        if (op & 64) {
          surface->push();
        } else {
          surface->pop();
        }
        break;
    }
  }
  // Makes an image of whatever was drawn, possibly with pushes still unmatched, and releases it at
  // once.
  sdk::CGImageRelease(bitmap->newImage());
  return 0;
}
