// A response body's coded bytes (gzip, deflate, raw deflate, several codings at once) as a
// server sends them, written in pieces and read with limits taken from the input: no read
// gives more than its limit, the counts add up, and a body that stops giving output while
// input waits is no loop.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "sdk/network/content_decoder.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 3 || size > 1 << 16) return 0;
  static const char* const kFields[] = {"gzip",          "deflate",    "x-gzip",
                                        "deflate, gzip", "gzip, gzip", "identity, deflate"};
  const char* field = kFields[data[0] % (sizeof kFields / sizeof kFields[0])];
  size_t piece = 1 + size_t(data[1]) * 13;
  size_t limit = 1 + size_t(data[2]) * 257;
  std::string_view coded(reinterpret_cast<const char*>(data + 3), size - 3);

  std::unique_ptr<sdk::ContentDecoder> decoder = sdk::ContentDecoder::create(field, nullptr);
  if (!decoder) __builtin_trap();
  uint64_t total = 0;
  for (size_t at = 0; at < coded.size(); at += piece) {
    decoder->write(coded.substr(at, piece));
    for (int round = 0; round < 100000 && total < (64u << 20); ++round) {
      std::string out;
      sdk::ContentDecoder::Result result = decoder->read(out, limit);
      if (out.size() > limit) __builtin_trap();
      total += out.size();
      if (result == sdk::ContentDecoder::Result::kError) return 0;
      if (result == sdk::ContentDecoder::Result::kNeedInput) break;
      if (out.empty()) __builtin_trap();  // output was promised
    }
  }
  if (decoder->decodedBytes() != total || decoder->codedBytes() != coded.size()) __builtin_trap();
  return 0;
}
