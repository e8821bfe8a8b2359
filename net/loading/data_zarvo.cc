#include "net/loading/data_zarvo.h"

#include <algorithm>
#include <climits>
#include <cstdio>
#include <cstdlib>

#include <openssl/evp.h>
#include <openssl/rand.h>

#include "news/render/codecs/byte_sink.h"
#include "sdk/foundation/url_escape.h"

namespace zarvo {

namespace {

// Writes `bytes` through a codec into a buffer sink that starts with `capacity` and returns
// what the buffer holds.
std::string ThroughCodec(ByteSink* (*makeCodec)(ByteSink*), std::string_view bytes, size_t capacity) {
  ByteSink* buffer = ByteSink_newBuffer(capacity ? malloc(capacity) : nullptr, 0, capacity);
  ByteSink* codec = makeCodec(buffer);
  ByteSink_write(codec, bytes.data(), bytes.size());
  ByteSink_free(codec);
  size_t length = 0;
  char* data = static_cast<char*>(ByteSink_getBuffer(buffer, &length, nullptr));
  ByteSink_free(buffer);
  std::string result(data, length);
  free(data);
  return result;
}

}  // namespace

std::string dataFromBase64String(std::string_view text) {
  return ThroughCodec(ByteSink_newBase64Decoder, text, text.size() * 3 / 4);
}

std::string base64EncodedString(std::string_view data) {
  // Four characters per started group of three bytes: the buffer never grows.
  return ThroughCodec(ByteSink_newBase64Encoder, data, (data.size() + 2) / 3 * 4);
}

std::string MD5Hash(std::string_view data) {
  unsigned char digest[EVP_MAX_MD_SIZE];
  unsigned int digestLength = 0;
  if (!EVP_Digest(data.data(), data.size(), digest, &digestLength, EVP_md5(), nullptr)) return std::string();
  return sdk::LowerHex(digest, digestLength);
}

std::optional<std::string> randomDataOfLength(size_t length) {
  std::string bytes(length, '\0');
  // RAND_bytes takes an int count: fill larger requests in pieces.
  for (size_t done = 0; done < length;) {
    int piece = static_cast<int>(std::min<size_t>(length - done, INT_MAX));
    if (RAND_bytes(reinterpret_cast<unsigned char*>(bytes.data() + done), piece) != 1) return std::nullopt;
    done += static_cast<size_t>(piece);
  }
  return bytes;
}

}  // namespace zarvo
