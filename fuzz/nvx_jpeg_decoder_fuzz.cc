// Outside JPEG data (page images) through the streaming decoder: the whole input in one
// call, then again in pieces whose sizes the input's first byte picks, each call given the
// bytes the previous one left unconsumed followed by the next piece. Both feedings must
// agree, and no call may claim more unconsumed bytes than it was given. Where the
// processor has AVX2, the whole input goes through the AVX2 code and the pieces through
// the baseline code, so the two must agree too.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

#include "runtime/core/nvx_memory.h"
#include "runtime/graphics/codec/nvx_jpeg_decoder.h"

namespace {

constexpr int64_t kGatheredPixels = int64_t(1) << 20;

struct Result {
  int32_t status = 0;
  int32_t width = 0, height = 0;
  std::vector<uint32_t> pixels;
};

Result Decode(const uint8_t* data, size_t size, size_t piece, bool wide) {
  Result out;
  NvxJpegDecoder* d = nullptr;
  NvxJpeg_setWideCodeEnabled(wide);
  if (NvxJpegDecoder_create(&d) != 0) __builtin_trap();
  std::vector<uint8_t> window;
  for (size_t at = 0; at < size;) {
    size_t n = size - at < piece ? size - at : piece;
    window.insert(window.end(), data + at, data + at + n);
    at += n;
    out.status = NvxJpegDecoder_decode(d, window.data(), 0, window.size(), false);
    if (out.status < 0) break;
    if (size_t(out.status) > window.size()) __builtin_trap();
    window.erase(window.begin(), window.end() - out.status);
  }
  out.width = NvxJpegDecoder_width(d);
  out.height = NvxJpegDecoder_height(d);
  // Frames of many megapixels are not gathered: copying and comparing them would spend
  // the run's time on the harness.
  uint32_t* p = NvxJpegDecoder_takePixels(d, false);
  if (p && int64_t(out.width) * out.height <= kGatheredPixels) out.pixels.assign(p, p + size_t(out.width) * out.height);
  NvxJpegDecoder_destroy(d);
  return out;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1 || size > 1 << 16) return 0;
  const size_t piece = 1 + size_t(data[0]) * 13;
  ++data;
  --size;

  // Header-only mode stops at the frame header and leaves the decoder at its start.
  NvxJpegDecoder* d = nullptr;
  if (NvxJpegDecoder_create(&d) != 0) __builtin_trap();
  const int32_t header = NvxJpegDecoder_decode(d, data, 0, size, true);
  NvxJpegDecoder_destroy(d);

  const Result whole = Decode(data, size, size ? size : 1, true);
  // Frames of many megapixels are decoded once.
  if (header > 0 && int64_t(header >> 16) * (header & 0xFFFF) > kGatheredPixels) return 0;
  const Result pieces = Decode(data, size, piece, false);
  // A failure is found at the same place however the bytes arrive, and what was decoded
  // before it is the same.
  if ((whole.status < 0) != (pieces.status < 0)) __builtin_trap();
  if (whole.status < 0 && whole.status != pieces.status) __builtin_trap();
  if (whole.width != pieces.width || whole.height != pieces.height || whole.pixels != pieces.pixels) __builtin_trap();
  return 0;
}
