/*
 * Wraps the SDK's Base64 and hex helpers and OpenSSL's digest and random calls as independent
 * functions on byte strings. Failures come back as values: an empty string from the hash, no value
 * from the random source.
 */
#include "net/loading/data_zarvo.h"

#include <algorithm>
#include <climits>
#include <cstdio>

#include <openssl/evp.h>
#include <openssl/rand.h>

#include "sdk/foundation/base64.h"
#include "sdk/foundation/url_escape.h"

namespace zarvo {

std::string dataFromBase64String(std::string_view text) {
  // This rule never refuses a text.
  return sdk::Base64Decode(sdk::Base64Rule::kSkipOthers, text).value_or(std::string());
}

std::string base64EncodedString(std::string_view data) { return sdk::Base64Encode(data); }

std::string MD5Hash(std::string_view data) {
  unsigned char digest[EVP_MAX_MD_SIZE];
  unsigned int digestLength = 0;
  // A digest of 16 bytes becomes 32 digits, so an empty result means failure, even for empty
  // input.
  if (!EVP_Digest(data.data(), data.size(), digest, &digestLength, EVP_md5(), nullptr)) return std::string();
  return sdk::LowerHex(digest, digestLength);
}

std::optional<std::string> randomDataOfLength(size_t length) {
  // A length of zero skips the loop and gives an empty string, not nullopt.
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
