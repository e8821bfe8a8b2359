// Outside bytes through chains of the byte sinks, written in pieces whose lengths the
// input chooses: percent and Base64 decoders in either order in front of a CRC-32 sink and
// a buffer, and the encoder into the decoder, which must give back every byte.
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "sdk/foundation/byte_sink.h"

namespace {

// Writes the bytes in pieces of 1 to 16 bytes, the lengths taken from `lengths`.
void WriteInPieces(ByteSink* sink, const uint8_t* data, size_t size, const uint8_t* lengths, size_t count) {
  for (size_t at = 0, i = 0; at < size; ++i) {
    size_t piece = count ? 1 + lengths[i % count] % 16 : size;
    if (piece > size - at) piece = size - at;
    ByteSink_write(sink, data + at, piece);
    at += piece;
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 2 || size > 1 << 16) return 0;
  const uint8_t choice = data[0];
  const size_t lengthCount = data[1] % 8;
  if (size < 2 + lengthCount) return 0;
  const uint8_t* lengths = data + 2;
  const uint8_t* input = data + 2 + lengthCount;
  const size_t inputSize = size - 2 - lengthCount;

  ByteSink* buffer = ByteSink_newBuffer(nullptr, 0, 0);
  ByteSink* crc = ByteSink_newCrc32(buffer);
  ByteSink* second;
  ByteSink* first;
  if (choice & 1) {
    second = ByteSink_newBase64Decoder(crc);
    first = ByteSink_newPercentDecoder(second);
  } else {
    second = ByteSink_newPercentDecoder(crc);
    first = ByteSink_newBase64Decoder(second);
  }
  WriteInPieces(first, input, inputSize, lengths, lengthCount);
  ByteSink_free(first);
  ByteSink_free(second);
  ByteSink_free(crc);
  free(ByteSink_getBuffer(buffer, nullptr, nullptr));
  ByteSink_free(buffer);

  // Encoding then decoding is the identity, however the writes are cut.
  ByteSink* decoded = ByteSink_newBuffer(nullptr, 0, 0);
  ByteSink* decoder = ByteSink_newBase64Decoder(decoded);
  ByteSink* encoder = ByteSink_newBase64Encoder(decoder);
  WriteInPieces(encoder, input, inputSize, lengths, lengthCount);
  ByteSink_free(encoder);
  ByteSink_free(decoder);
  size_t length = 0;
  void* bytes = ByteSink_getBuffer(decoded, &length, nullptr);
  if (length != inputSize || (length && memcmp(bytes, input, length) != 0)) __builtin_trap();
  free(bytes);
  ByteSink_free(decoded);
  return 0;
}
