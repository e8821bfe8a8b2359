/*
 * Turns the text of an authentication field into challenges, picks those that can be answered, and
 * builds the field value that answers one. The three public functions are meant to be used in that
 * order: HTTPAuthorization() checks only the algorithm, the user name and the target, and relies
 * on AnswerableHTTPAuthChallenges() for the server's values that it sends back. Scheme and
 * parameter names are put in lower case while parsing, so later lookups must use lower-case names.
 */
#include "sdk/network/http_authentication.h"

#include <algorithm>
#include <cctype>
#include <cstring>

#include <openssl/evp.h>

#include "sdk/foundation/ascii_case.h"
#include "sdk/foundation/base64.h"
#include "sdk/foundation/http_header_fields.h"
#include "sdk/foundation/url_escape.h"

namespace sdk {
namespace {

constexpr size_t kMaxChallenges = 16;

std::string DigestHex(const EVP_MD* md, const std::string& text) {
  unsigned char digest[EVP_MAX_MD_SIZE];
  unsigned int length = 0;
  if (EVP_Digest(text.data(), text.size(), digest, &length, md, nullptr) != 1) return "";
  return LowerHex(digest, length);
}

// A quoted-string.
std::string Quoted(const std::string& text) {
  std::string out = "\"";
  for (char c : text) {
    if (c == '"' || c == '\\') out += '\\';
    out += c;
  }
  return out + "\"";
}

// A missing algorithm means MD5. Any other name, "MD5-sess" among them, gives null, which makes
// the challenge unanswerable.
const EVP_MD* DigestAlgorithm(const HTTPAuthChallenge& challenge) {
  std::string algorithm = sdk::AsciiLowercase(challenge.param("algorithm"));
  if (algorithm.empty() || algorithm == "md5") return EVP_md5();
  if (algorithm == "sha-256") return EVP_sha256();
  return nullptr;
}

// Compares whole list items: in "auth-int, auth" the first piece differs and the second, trimmed,
// matches. A missing qop reads as one empty piece and gives false.
bool OffersQopAuth(const HTTPAuthChallenge& challenge) {
  std::string qop = sdk::AsciiLowercase(challenge.param("qop"));
  size_t start = 0;
  while (start <= qop.size()) {
    size_t end = std::min(qop.find(',', start), qop.size());
    if (TrimHTTPWhitespace(std::string_view(qop.data() + start, end - start)) == "auth") return true;
    start = end + 1;
  }
  return false;
}

// Reads the field value from left to right; every step consumes at least one character
// or ends the reading.
class Reader {
 public:
  explicit Reader(std::string_view text) : text_(text) {}

  bool atEnd() const { return i_ >= text_.size(); }
  char peek() const { return atEnd() ? '\0' : text_[i_]; }
  size_t position() const { return i_; }
  void rewind(size_t position) { i_ = position; }
  void skip() { i_++; }
  void skipSpace() {
    while (!atEnd() && (peek() == ' ' || peek() == '\t')) i_++;
  }
  // Spaces and commas; whether a comma was among them.
  bool skipSeparators() {
    bool comma = false;
    while (!atEnd() && (peek() == ' ' || peek() == '\t' || peek() == ',')) comma |= text_[i_++] == ',';
    return comma;
  }
  // A run of characters up to a space, a comma, "=" or a quote; may be empty.
  std::string token() {
    // A NUL character ends the run too, because strchr also finds the terminator of its list; the
    // parser then steps over it like a stray quote.
    size_t start = i_;
    while (!atEnd() && !std::strchr(" \t,=\"", peek())) i_++;
    return std::string(text_.substr(start, i_ - start));
  }
  // A token, or a quoted string with its escapes undone (an unterminated one runs to the
  // end).
  std::string value() {
    if (peek() != '"') return token();
    std::string out;
    for (i_++; !atEnd() && peek() != '"'; i_++) {
      // A backslash that is the very last character has nothing to escape and is kept as it
      // stands.
      if (peek() == '\\' && i_ + 1 < text_.size()) i_++;
      out += text_[i_];
    }
    if (!atEnd()) i_++;
    return out;
  }
  // Whatever remains of a token68 ("=" padding included).
  void skipToken68() {
    while (!atEnd() && peek() != ',' && peek() != ' ' && peek() != '\t') i_++;
  }

 private:
  std::string_view text_;
  size_t i_ = 0;
};

// Whether the text may stand inside a field sent to a server.
bool IsFieldText(const std::string& text) {
  // The cast keeps bytes from 0x80 up, negative where char is signed, from counting as control
  // characters. CR and LF must be refused, as they would end the field and begin another.
  return std::none_of(text.begin(), text.end(),
                      [](char c) { return (static_cast<unsigned char>(c) < 0x20 && c != '\t') || c == 0x7f; });
}

}  // namespace

std::string HTTPAuthChallenge::param(const std::string& name) const {
  auto it = params.find(name);
  return it == params.end() ? "" : it->second;
}

std::vector<HTTPAuthChallenge> ParseHTTPAuthChallenges(std::string_view text) {
  std::vector<HTTPAuthChallenge> out;
  Reader reader(text);
  while (out.size() < kMaxChallenges) {
    reader.skipSeparators();
    if (reader.atEnd()) break;
    std::string scheme = reader.token();
    if (scheme.empty()) {
      reader.skip();  // "=" or a quote where a scheme should be
      continue;
    }
    HTTPAuthChallenge challenge;
    challenge.scheme = sdk::AsciiLowercase(scheme);
    bool first = true;
    while (!reader.atEnd()) {
      size_t mark = reader.position();
      bool comma = reader.skipSeparators();
      std::string name = reader.token();
      reader.skipSpace();
      if (!name.empty() && reader.peek() == '=') {
        reader.skip();
        reader.skipSpace();
        // In "Negotiate abc==" the name is "abc" and a second "=" follows the first, so this is no
        // parameter. A first parameter with nothing after its "=" looks the same and is not stored
        // either.
        if (first && !comma && (reader.peek() == '=' || reader.peek() == ',' || reader.atEnd())) {
          reader.skipToken68();  // "scheme abc==": a token68, not a parameter
        } else {
          // A repeated parameter keeps its last value.
          challenge.params[sdk::AsciiLowercase(name)] = reader.value();
        }
      } else if (!name.empty() && first && !comma) {
        reader.skipToken68();  // "scheme abc"
      } else if (!name.empty()) {
        // In 'Basic realm="a", Digest nonce="n"' the word "Digest" is followed by "n" and not by
        // "=", so it is given back and the outer loop reads it as a scheme.
        reader.rewind(mark);  // the next challenge's scheme
        break;
      } else if (!reader.atEnd()) {
        reader.skip();  // a stray "=" or quote
      }
      first = false;
    }
    out.push_back(std::move(challenge));
  }
  return out;
}

std::vector<HTTPAuthChallenge> AnswerableHTTPAuthChallenges(const std::vector<HTTPAuthChallenge>& challenges) {
  std::vector<HTTPAuthChallenge> out;
  for (const auto& c : challenges) {
    // Without qop the older form of the response applies; a qop that lacks "auth" cannot be
    // answered. The text checks are needed because a quoted value may hold control characters.
    if (c.scheme == "digest" && DigestAlgorithm(c) && !c.param("nonce").empty() &&
        (!c.has("qop") || OffersQopAuth(c)) && IsFieldText(c.param("realm")) && IsFieldText(c.param("nonce")) &&
        IsFieldText(c.param("opaque")) && IsFieldText(c.param("algorithm")))
      out.push_back(c);
  }
  // A second pass puts Basic behind every Digest whatever the server's order: basic, digest
  // becomes digest, basic. Other schemes are dropped.
  for (const auto& c : challenges)
    if (c.scheme == "basic") out.push_back(c);
  return out;
}

std::string HTTPAuthorization(const HTTPAuthChallenge& challenge, const URLCredential& credential,
                              const std::string& method, const std::string& target, const std::string& cnonce) {
  if (challenge.scheme == "basic") return "Basic " + Base64Encode(credential.user() + ":" + credential.password());
  const EVP_MD* md = DigestAlgorithm(challenge);
  // An empty result means that no answer can be made. Every scheme but Basic is treated as Digest
  // from here on.
  if (!md || !IsFieldText(credential.user()) || !IsFieldText(target)) return "";
  std::string realm = challenge.param("realm");
  std::string nonce = challenge.param("nonce");
  // The hashes take the bare values, while the field carries them quoted and escaped; hashing the
  // escaped form would not match the server's own calculation.
  std::string ha1 = DigestHex(md, credential.user() + ":" + realm + ":" + credential.password());
  std::string ha2 = DigestHex(md, method + ":" + target);
  std::string field = "Digest username=" + Quoted(credential.user()) + ", realm=" + Quoted(realm) +
                      ", nonce=" + Quoted(nonce) + ", uri=" + Quoted(target);
  // Needs no quoting or escaping: DigestAlgorithm() has let through only an empty value, "md5" or
  // "sha-256", in any case of letters.
  if (challenge.has("algorithm")) field += ", algorithm=" + challenge.param("algorithm");
  if (OffersQopAuth(challenge)) {
    const std::string nc = "00000001";  // each nonce of the server is answered once
    // The nc and cnonce hashed here must be the very ones sent beside the response, since the
    // server repeats the calculation from them.
    field += ", response=" + Quoted(DigestHex(md, ha1 + ":" + nonce + ":" + nc + ":" + cnonce + ":auth:" + ha2)) +
             ", qop=auth, nc=" + nc + ", cnonce=" + Quoted(cnonce);
  } else {
    field += ", response=" + Quoted(DigestHex(md, ha1 + ":" + nonce + ":" + ha2));
  }
  if (challenge.has("opaque")) field += ", opaque=" + Quoted(challenge.param("opaque"));
  return field;
}

}  // namespace sdk
