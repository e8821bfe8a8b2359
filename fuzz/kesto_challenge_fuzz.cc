// "WWW-Authenticate" values through the proxy protocol's challenge parser, and the
// answer made for what it accepts: whatever the text, the parser returns (no runaway on
// unterminated quotes or separators), a space it gives has a realm and a Basic or Digest
// method, and the answer of a Digest space begins with "Digest ".
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <string>

#include "net/kesto/kesto_url_protocol.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string header(reinterpret_cast<const char*>(data), size);
  const sdk::URL page = sdk::URL::URLWithString("http://fuzz.example:8080/dir/page?q=1");
  sdk::HTTPHeaderFields options;
  std::optional<sdk::URLProtectionSpace> space =
      zarvo::KestoURLProtocol::parseAuthenticateHeader(header, page, &options);
  if (!space) return 0;
  if (!space->realm()) abort();
  const std::string& method = space->authenticationMethod();
  bool digest = method == sdk::kURLAuthenticationMethodHTTPDigest;
  if (!digest && method != sdk::kURLAuthenticationMethodHTTPBasic) abort();
  auto failure = std::make_shared<sdk::HTTPURLResponse>(page, 401, "HTTP/1.1",
                                                        sdk::HTTPHeaderFields{{"WWW-Authenticate", header}});
  sdk::URLAuthenticationChallenge challenge(*space, std::nullopt, 0, failure, std::nullopt, nullptr);
  sdk::URLCredential credential("user", "password", sdk::kURLCredentialPersistenceNone);
  std::optional<std::string> answer =
      zarvo::KestoURLProtocol::generateAuthorizationHeader(challenge, credential, sdk::URLRequest(page), "cnonce");
  if (!answer) abort();
  if (answer->rfind(digest ? "Digest " : "Basic ", 0) != 0) abort();
  return 0;
}
