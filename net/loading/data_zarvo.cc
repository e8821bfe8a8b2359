#include "net/loading/data_zarvo.h"

#include <algorithm>
#include <climits>
#include <cstdio>

#include <openssl/evp.h>
#include <openssl/rand.h>

#include "net/loading/base64_sinks_stand_in.h"
#include "sdk/foundation/url_escape.h"

namespace zarvo {

std::optional<std::string> dataFromBase64String(std::string_view text) {
  MemoryByteSink buffer(text.size() / 4 * 3);
  Base64DecoderSink decoder(buffer);
  if (!decoder.write(text.data(), text.size()) || !decoder.finish()) return std::nullopt;
  return buffer.take();
}

std::string base64EncodedString(std::string_view data) {
  MemoryByteSink buffer(data.size() * 4 / 3);
  Base64EncoderSink encoder(buffer);
  encoder.write(data.data(), data.size());
  encoder.finish();
  return buffer.take();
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
