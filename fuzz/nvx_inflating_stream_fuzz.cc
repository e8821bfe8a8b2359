// Outside gzip data (served resources, page data) through the inflating stream, read in
// pieces and lines of sizes taken from the input: no read may run past its buffer, and
// every read reports no more bytes than it was asked for.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "runtime/core/nvx_status.h"
#include "runtime/io/nvx_stream.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 2 || size > 1 << 16) return 0;
  int32_t piece = 1 + data[0] * 37;
  int32_t lineSize = data[1];
  data += 2;
  size -= 2;

  NvxStream* source = nullptr;
  NvxStream* s = nullptr;
  if (NvxStream_createOnBuffer(&source, data, int32_t(size)) != NVX_OK) return 0;
  if (NvxStream_createInflating(&s, source) != NVX_OK) return 0;
  std::vector<char> buffer(static_cast<size_t>(piece));
  std::vector<char> line(size_t(lineSize) + 1);
  size_t total = 0;
  for (int round = 0; round < 100000 && total < (64u << 20); ++round) {
    int32_t got = -1;
    int status = (round & 1) ? s->read(s, buffer.data(), piece, &got) : s->readLine(s, line.data(), lineSize, &got);
    int32_t limit = (round & 1) ? piece : lineSize;
    if (got < 0 || got > limit) __builtin_trap();
    total += size_t(got);
    if (status != NVX_OK && status != NVX_MORE_INPUT) break;
    if (got == 0 && (round & 1)) break;
  }
  s->destroy(s, 1);
  return 0;
}
