// HTTP authentication as the built-in loader answers it: reading the challenges of a
// WWW-Authenticate or Proxy-Authenticate field, and the Authorization field for a
// credential: Basic, and Digest (RFC 7616) with MD5 or SHA-256 and qop "auth" (or none).
//
// Plain functions over values; any thread may call them.
#pragma once

#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "sdk/foundation/url_authentication.h"

namespace sdk {

// One challenge: the scheme and its parameters, both names in lower case.
struct HTTPAuthChallenge {
  std::string scheme;
  std::map<std::string, std::string> params;
  // The parameter's value; empty when absent.
  std::string param(const std::string& name) const;
  bool has(const std::string& name) const { return params.count(name) != 0; }
};

// The challenges of a field value (several fields of one name arrive joined by commas):
// each a scheme, then name=value parameters (a token or a quoted string) separated by
// commas; a scheme followed by a token68 keeps no parameters. At most 16 challenges;
// anything unreadable is skipped.
std::vector<HTTPAuthChallenge> ParseHTTPAuthChallenges(std::string_view text);

// The challenges of the list that can be answered, the strongest first: Digest with a
// known algorithm, a nonce and qop "auth" (or no qop), and no control character in what
// an answer repeats, then Basic.
std::vector<HTTPAuthChallenge> AnswerableHTTPAuthChallenges(const std::vector<HTTPAuthChallenge>& challenges);

// The value of the Authorization (or Proxy-Authorization) field answering an answerable
// challenge with the credential, for a request of the method to the request target (path
// and query). `cnonce` is the client nonce a Digest answer with qop uses. Empty when no
// field can be made: a Digest answer for a user name holding a control character.
std::string HTTPAuthorization(const HTTPAuthChallenge& challenge, const URLCredential& credential,
                              const std::string& method, const std::string& target, const std::string& cnonce);

}  // namespace sdk
