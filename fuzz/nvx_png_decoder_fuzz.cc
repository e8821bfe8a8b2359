// Outside PNG data (page images) through the streaming decoder: the whole input in one
// call, then again in pieces whose sizes the input's first byte picks. Both feedings must
// end with the same status and, unless the image failed, hand out the same rows; every
// record the decoder fills must stay inside the image it reported.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

#include "runtime/graphics/codec/nvx_png_decoder.h"

namespace {

constexpr int64_t kGatheredPixels = int64_t(1) << 20;

struct Result {
  int status = 1;
  int32_t width = 0, height = 0, alphaKind = 0;
  std::vector<uint32_t> pixels;
};

Result Decode(const uint8_t* data, size_t size, size_t piece) {
  Result out;
  NvxPngInput input = {};
  NvxPngOutput output;
  NvxPngOutput_init(&output);
  for (size_t at = 0; at < size || at == 0;) {
    size_t n = size - at < piece ? size - at : piece;
    input.bytes = data + at;
    input.length = int32_t(n);
    at += n;
    out.status = NvxPngDecoder_decode(&input, &output);
    if (output.pixels) {
      if (output.width <= 0 || output.height <= 0 || output.firstRow < 0 || output.rowCount <= 0 ||
          int64_t(output.firstRow) + output.rowCount > output.height) {
        __builtin_trap();
      }
      out.width = output.width;
      out.height = output.height;
      out.alphaKind = output.alphaKind;
      // Rows of large images are checked for their place only: gathering them would spend
      // the run's time on the harness.
      if (int64_t(out.width) * out.height <= kGatheredPixels) {
        out.pixels.resize(size_t(out.width) * size_t(out.height));
        memcpy(&out.pixels[size_t(output.firstRow) * size_t(out.width)], output.pixels,
               size_t(output.rowCount) * size_t(out.width) * 4);
      }
    }
    NvxPngOutput_reset(&output);
    if (out.status != 1 || n == 0) break;
  }
  NvxPngDecoder_free(&input.state);
  return out;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1 || size > 1 << 16) return 0;
  const size_t piece = 1 + size_t(data[0]) * 13;
  ++data;
  --size;
  const Result whole = Decode(data, size, size);
  const Result pieces = Decode(data, size, piece);
  if (whole.status != pieces.status) __builtin_trap();
  // A failure ends the image where it is found: rows handed out by earlier calls are not
  // taken back, so only images that did not fail must agree row for row.
  if (whole.status <= 1 && (whole.width != pieces.width || whole.height != pieces.height ||
                            whole.alphaKind != pieces.alphaKind || whole.pixels != pieces.pixels)) {
    __builtin_trap();
  }
  return 0;
}
