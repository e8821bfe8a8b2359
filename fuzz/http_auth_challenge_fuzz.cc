// A server's WWW-Authenticate text through the challenge reader and the answers made for
// it: no input may crash them, every challenge read has a lower-case scheme, and no
// answer carries a line break or a NUL into the request.
#include <cstdint>
#include <cstdlib>
#include <string>

#include "sdk/network/http_authentication.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string text(reinterpret_cast<const char*>(data), size);
  std::vector<sdk::HTTPAuthChallenge> challenges = sdk::ParseHTTPAuthChallenges(text);
  if (challenges.size() > 16) std::abort();
  for (const auto& c : challenges) {
    if (c.scheme.empty()) std::abort();
    for (char ch : c.scheme)
      if (ch >= 'A' && ch <= 'Z') std::abort();
  }
  sdk::URLCredential credential("user", "secret", sdk::kURLCredentialPersistenceNone);
  for (const auto& c : sdk::AnswerableHTTPAuthChallenges(challenges)) {
    std::string field = sdk::HTTPAuthorization(c, credential, "GET", "/path?q", "0123456789abcdef");
    if (field.empty() || field.find_first_of(std::string("\r\n\0", 3)) != std::string::npos) std::abort();
  }
  return 0;
}
