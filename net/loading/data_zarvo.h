// NSData(Zarvo): Base64 text, the MD5 digest in hexadecimal and random bytes for the byte
// strings that carry data in the loading layer (authorization headers, per-install
// identifiers).
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace zarvo {

// dataFromBase64String: / initWithBase64String:. The bytes of standard Base64 text, read as
// the Base64 decoder sink reads it (sdk::Base64Rule::kSkipOthers): characters outside the
// alphabet are skipped, the first group holding "=" ends the text, and a partial last group
// is dropped, so text that is not Base64 gives what could be read of it, possibly nothing.
std::string dataFromBase64String(std::string_view text);
// base64EncodedString: standard Base64 (RFC 4648) with padding, without line breaks.
std::string base64EncodedString(std::string_view data);
// MD5Hash: the MD5 digest (RFC 1321) as 32 lowercase hexadecimal digits.
std::string MD5Hash(std::string_view data);
// randomDataOfLength: that many bytes from the system's cryptographic random source;
// nothing when the source fails.
std::optional<std::string> randomDataOfLength(size_t length);

}  // namespace zarvo
