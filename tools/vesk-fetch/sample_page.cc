// vesk-sample-page: writes the Vark document of a small sample page (a heading, text,
// links, an image and a form) for `make run`, which serves it from the test page server
// and loads it with vesk-fetch.
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "runtime/core/nvx_memory.h"
#include "runtime/core/nvx_status.h"
#include "runtime/graphics/image/nvx_bitmap_description.h"
#include "runtime/graphics/platform/nvx_png_encoder.h"
#include "tools/cli/cli.h"
#include "vesk/vark/testing/vark_test_writer.h"

namespace {

const cli::Program kProgram("vesk-sample-page",
                            "usage: vesk-sample-page FILE\n"
                            "Writes the Vark document of the sample page `make run` serves to FILE.\n");

using vark_test::Bytes;
using vark_test::Writer;

constexpr int kWidth = 320;
constexpr uint32_t kBlack = 0xFF202020;
constexpr uint32_t kBlue = 0xFF1A4FD0;
constexpr uint32_t kGrey = 0xFFE8E8EC;
// Font ids: 16 + 2 x size index + bold, sizes 11, 12, ... (Helvetica row).
constexpr uint16_t kBody = 26;     // 16 px
constexpr uint16_t kHeading = 37;  // 22 px bold
constexpr uint16_t kSmall = 20;    // 13 px

// The nodes section, with positions written as differences from the previous box node.
class Nodes {
 public:
  explicit Nodes(const Bytes& header) { w_.raw(header); }
  int32_t offset() const { return int32_t(w_.size()); }

  void Box(int x, int y, int width, int height, uint32_t colour) { Part('B', x, y, width, height, colour); }
  void Text(int x, int y, int width, int height, const std::string& text, uint16_t font, uint32_t colour) {
    Part('T', x, y, width, height, colour);
    w_.u16(font).u8(0).text(text);
  }
  // A form control: type letter, flags, name, value, option list, font.
  int32_t Field(int x, int y, int width, int height, char type, uint8_t flags, const std::string& name,
                const std::string& value) {
    int32_t at = offset();
    Part('F', x, y, width, height, kBlack);
    w_.u8(uint8_t(type)).u8(flags).text(name).text(value).u24(0).u16(kBody);
    return at;
  }
  void Image(int x, int y, int width, int height, int32_t dataOffset) {
    Part('I', x, y, width, height, 0);
    w_.u24(uint32_t(dataOffset)).u8(0);
  }
  // An 'S' node of raw data; the node offset of its first data byte.
  int32_t Data(const Bytes& data) {
    w_.u8('S').u24(uint32_t(data.size()));
    int32_t at = offset();
    w_.raw(data);
    return at;
  }
  void List(int32_t first, int32_t last) { w_.u8('L').u8(0).u8(0).u8(0).u24(uint32_t(first)).u24(uint32_t(last)); }
  const Bytes& bytes() const { return w_.bytes(); }

 private:
  void Part(char tag, int x, int y, int width, int height, uint32_t colour) {
    w_.u8(uint8_t(tag)).u16(uint32_t(x - x_)).u24(uint32_t(y - y_)).u16(uint32_t(width)).u24(uint32_t(height));
    w_.u32(colour);
    x_ = x;
    y_ = y;
  }
  Writer w_;
  int x_ = 0, y_ = 0;
};

struct Rect {
  int x, y, width, height;
};

Bytes Element(char tag, const std::vector<Rect>& rects, const std::string& data) {
  Writer w;
  w.u8(uint8_t(tag)).u8(uint32_t(rects.size()));
  for (const Rect& r : rects) w.u16(uint32_t(r.x)).u24(uint32_t(r.y)).u16(uint32_t(r.width)).u24(uint32_t(r.height));
  w.text(data).u8(0);
  return w.bytes();
}

// A small picture: a sky over a green hill, as PNG bytes.
Bytes Picture(int width, int height) {
  std::vector<uint32_t> pixels(size_t(width) * size_t(height));
  for (int y = 0; y < height; ++y) {
    for (int x = 0; x < width; ++x) {
      int hill = height * 2 / 3 + ((x - width / 2) * (x - width / 2)) / (width * 2);
      uint32_t sky = 0xFF000000u | uint32_t(120 + y) << 16 | uint32_t(170 + y / 2) << 8 | 0xF0u;
      pixels[size_t(y) * size_t(width) + size_t(x)] = y > hill ? 0xFF2E8B3Au : sky;
    }
  }
  NvxBitmapDescription bitmap{};
  bitmap.pixels = reinterpret_cast<uint8_t*>(pixels.data());
  bitmap.type = NVX_PIXEL_TYPE_ARGB;
  bitmap.bitsPerPixel = 32;
  bitmap.stride = width * 4;
  bitmap.width = uint16_t(width);
  bitmap.height = uint16_t(height);
  NvxPngEncoder* encoder = nullptr;
  Bytes png;
  if (NvxPngEncoder_create(&encoder) != NVX_OK) return png;
  int32_t length = 0;
  uint8_t* data = encoder->encode(encoder, &bitmap) == NVX_OK ? encoder->take(encoder, &length) : nullptr;
  if (data) png.assign(data, data + length);
  NvxMemory_free(data);
  encoder->destroy(encoder);
  return png;
}

Bytes SamplePage() {
  vark_test::Header h;
  h.width = kWidth;
  h.height = 560;
  h.title = "Zarvo sample page";
  h.urlBase = "http://sample.zarvo/";
  h.pageURL = "http://sample.zarvo/index.html";
  Nodes n(vark_test::HeaderNode(h));

  n.Box(0, 0, kWidth, 560, 0xFFFFFFFF);
  n.Text(12, 12, 296, 28, "A page from the server", kHeading, kBlack);
  n.Text(12, 50, 296, 40, "This page was laid out by the page server\nand painted by the client.", kBody, kBlack);
  n.Text(12, 100, 120, 20, "Read the news", kBody, kBlue);
  n.Box(12, 119, 110, 1, kBlue);
  n.Text(170, 100, 120, 20, "Open the help", kBody, kBlue);
  n.Box(170, 119, 108, 1, kBlue);

  Bytes picture = Picture(200, 120);
  // The image's data follows in an 'S' node; its offset is known once the nodes before
  // it are written, so the image node is written with the offset the data will have.
  n.Text(12, 134, 296, 18, "A picture:", kSmall, kBlack);
  int32_t imageAt = n.offset();
  int32_t dataOffset = imageAt + 19 + 4;  // the image node (19 bytes), then the 'S' header
  n.Image(60, 156, 200, 120, dataOffset);
  Writer text;
  text.text(std::string(picture.begin(), picture.end()));
  if (n.Data(text.bytes()) != dataOffset) return {};

  n.Text(12, 292, 296, 20, "Search the sample:", kBody, kBlack);
  n.Box(12, 316, 220, 28, kGrey);
  int32_t query = n.Field(16, 320, 212, 20, 'x', 0, "q", "zarvo");
  n.Box(240, 316, 68, 28, kBlue);
  n.Text(254, 320, 50, 20, "Find", kBody, 0xFFFFFFFF);
  int32_t box = n.Field(12, 356, 16, 16, 'c', 2, "news", "1");
  n.Text(36, 354, 200, 20, "Show the news", kBody, kBlack);
  n.Text(12, 390, 296, 18, "The end of the sample page.", kSmall, 0xFF707070);

  Bytes input = Writer().u24(uint32_t(query)).bytes();
  Bytes check = Writer().u24(uint32_t(box)).bytes();
  std::vector<Bytes> elements = {Element('L', {{12, 100, 120, 20}}, std::string(1, '\0') + "news.html"),
                                 Element('L', {{170, 100, 120, 20}}, "http://help.example/"),
                                 Element('i', {{60, 156, 200, 120}}, "http://sample.zarvo/hill.png"),
                                 Element('I', {{16, 320, 212, 20}}, std::string(input.begin(), input.end())),
                                 Element('S', {{240, 316, 68, 28}}, "Find"),
                                 Element('I', {{12, 356, 16, 16}}, std::string(check.begin(), check.end()))};
  Bytes all;
  std::vector<int32_t> offsets;
  int32_t first = n.offset() + 4;
  for (const Bytes& e : elements) {
    offsets.push_back(first + int32_t(all.size()));
    all.insert(all.end(), e.begin(), e.end());
  }
  n.Data(all);
  n.List(offsets.front(), offsets.back());
  return vark_test::Document({}, n.bytes());
}

}  // namespace

int main(int argc, char** argv) {
  if (kProgram.helpAsked(argc, argv)) return cli::kExitSuccess;
  std::vector<std::string> files;
  std::string error = cli::ReadOperands(argc, argv, {"FILE"}, &files);
  if (!error.empty()) return kProgram.usageError(error);
  Bytes page = SamplePage();
  if (page.empty()) return kProgram.fail("the sample page could not be made");
  FILE* file = std::fopen(files[0].c_str(), "wb");
  bool ok = file && std::fwrite(page.data(), 1, page.size(), file) == page.size();
  int why = errno;
  if (file && std::fclose(file) != 0 && ok) ok = false, why = errno;
  if (!ok) return kProgram.fail(files[0] + ": cannot be written (" + std::strerror(why) + ")");
  return cli::kExitSuccess;
}
