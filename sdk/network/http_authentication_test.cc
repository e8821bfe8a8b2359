/*
 * Checks the HTTP authentication functions on literal field values, with no network and no state
 * shared between the tests. Parsed challenges are flattened to one string by a helper, so that a
 * whole list is compared at once and a mismatch prints readably. The tests follow the order of
 * real use: a field is parsed, the answerable challenges are picked and sorted, and one of them is
 * answered with a credential.
 */
#include "sdk/network/http_authentication.h"

#include <gtest/gtest.h>

namespace sdk {
namespace {

// "scheme{name=value,...}" for each challenge, in order.
std::string Summary(const std::vector<HTTPAuthChallenge>& challenges) {
  std::string out;
  for (const auto& c : challenges) {
    out += c.scheme + "{";
    bool first = true;
    // The parameters sit in a std::map, so they come out sorted by name, not in field order:
    // type=1 before title in the field is expected as title, then type.
    for (const auto& [name, value] : c.params) {
      out += (first ? "" : ",") + name + "=" + value;
      first = false;
    }
    out += "}";
  }
  return out;
}

TEST(HTTPAuthentication, ChallengesAreRead) {
  struct Case {
    const char* field;
    const char* challenges;
  };
  const Case cases[] = {
      {"Basic realm=\"basic realm\"", "basic{realm=basic realm}"},
      {"BASIC Realm=simple", "basic{realm=simple}"},
      // Several in one field, quoted commas and escapes.
      {"Newauth realm=\"apps\", type=1, title=\"Login to \\\"apps\\\"\", Basic realm=\"simple\"",
       "newauth{realm=apps,title=Login to \"apps\",type=1}basic{realm=simple}"},
      {"Digest realm=\"d\", qop=\"auth,auth-int\", nonce=\"n\",Basic realm=b",
       "digest{nonce=n,qop=auth,auth-int,realm=d}basic{realm=b}"},
      // A token68 keeps no parameters; the next challenge still comes.
      {"Negotiate abc+/==, Basic realm=x", "negotiate{}basic{realm=x}"},
      {"Negotiate", "negotiate{}"},
      // Spaces around "=", empty values, an unterminated quote.
      {"Basic realm = \"x\" , charset=", "basic{charset=,realm=x}"},
      {"Basic realm=\"open", "basic{realm=open}"},
      // Nothing readable.
      {"", ""},
      {" , ,", ""},
      {"=\"", ""},
  };
  for (const Case& c : cases) {
    // A failed EXPECT does not stop the loop; the trace tells which field it came from.
    SCOPED_TRACE(c.field);
    EXPECT_EQ(Summary(ParseHTTPAuthChallenges(c.field)), c.challenges);
  }
  std::string many;
  // 100 challenges against the limit of 16: the surplus is dropped, and the list read so far is
  // kept.
  for (int i = 0; i < 100; i++) many += "Basic realm=r, ";
  EXPECT_EQ(ParseHTTPAuthChallenges(many).size(), 16u);
}

TEST(HTTPAuthentication, OnlyWhatCanBeAnsweredIsOfferedTheStrongestFirst) {
  auto kept = [](const char* field) { return Summary(AnswerableHTTPAuthChallenges(ParseHTTPAuthChallenges(field))); };
  // Basic stands first in the field, yet Digest must lead the result. The nonce after the second
  // comma belongs to Digest, the scheme last opened.
  EXPECT_EQ(kept("Basic realm=b, Digest realm=d, nonce=n"), "digest{nonce=n,realm=d}basic{realm=b}");
  EXPECT_EQ(kept("Digest realm=d, nonce=n, algorithm=SHA-256, qop=auth"),
            "digest{algorithm=SHA-256,nonce=n,qop=auth,realm=d}");
  EXPECT_EQ(kept("Digest realm=d, nonce=n, algorithm=SHA-512-256"), "");
  // auth-int is the only protection offered here, and an answer can only use auth.
  EXPECT_EQ(kept("Digest realm=d, nonce=n, qop=auth-int"), "");
  EXPECT_EQ(kept("Digest realm=d"), "") << "no nonce";
  EXPECT_EQ(kept("Negotiate abc, NTLM"), "");
}

TEST(HTTPAuthentication, AuthorizationFields) {
  URLCredential credential("Mufasa", "Circle of Life", kURLCredentialPersistenceNone);
  std::vector<HTTPAuthChallenge> basic = ParseHTTPAuthChallenges("Basic realm=x");
  // Basic encodes just "Aladdin:open sesame" in Base64, so the method, target and empty cnonce
  // have no effect.
  EXPECT_EQ(HTTPAuthorization(basic[0], URLCredential("Aladdin", "open sesame", kURLCredentialPersistenceNone), "GET",
                              "/", ""),
            "Basic QWxhZGRpbjpvcGVuIHNlc2FtZQ==");

  // The example of RFC 7616 section 3.9.1, MD5 and SHA-256.
  const char* challenge =
      "Digest realm=\"http-auth@example.org\", qop=\"auth, auth-int\", algorithm=%s, "
      "nonce=\"7ypf/xlj9XXwfDPEoM4URrv/xwf94BcCAzFZH4GiTo0v\", "
      "opaque=\"FQhe/qaU925kfnzjCev0ciny7QMkPqMAFRtzCUYo5tdS\"";
  // Fixed, because the response hash covers it; the loader draws a random one for each answer.
  const char* cnonce = "f2/wE4q74E6zIJEtWaHKaf5wv/H5QzzpXusqGemxURZJ";
  struct Case {
    const char* algorithm;
    const char* response;
  };
  for (const Case& c : {Case{"MD5", "8ca523f5e9506fed4657c9700eebdbec"},
                        Case{"SHA-256", "753927fa0e85d155564e2e272a28d1802ca10daf4496794697cf8db5856cb6c1"}}) {
    SCOPED_TRACE(c.algorithm);
    // The filled-in challenge takes under 200 characters, so snprintf cuts nothing off.
    char field[400];
    std::snprintf(field, sizeof(field), challenge, c.algorithm);
    std::string authorization =
        HTTPAuthorization(ParseHTTPAuthChallenges(field)[0], credential, "GET", "/dir/index.html", cnonce);
    // The whole field is compared, so parameter order and quoting count too: algorithm, qop and nc
    // stand without quotes.
    EXPECT_EQ(authorization, std::string("Digest username=\"Mufasa\", realm=\"http-auth@example.org\", ") +
                                 "nonce=\"7ypf/xlj9XXwfDPEoM4URrv/xwf94BcCAzFZH4GiTo0v\", uri=\"/dir/index.html\", " +
                                 "algorithm=" + c.algorithm + ", response=\"" + c.response +
                                 "\", qop=auth, nc=00000001, cnonce=\"" + cnonce + "\", " +
                                 "opaque=\"FQhe/qaU925kfnzjCev0ciny7QMkPqMAFRtzCUYo5tdS\"");
  }
  // Without qop (RFC 2069 style), and with quotes in the user name.
  std::string old = HTTPAuthorization(ParseHTTPAuthChallenges("Digest realm=r, nonce=n")[0],
                                      URLCredential("a\"b", "p", kURLCredentialPersistenceNone), "GET", "/", "c");
  EXPECT_EQ(old.find("qop"), std::string::npos);
  // The quote inside the name must be escaped, or it would end the quoted string after the a.
  EXPECT_NE(old.find("username=\"a\\\"b\""), std::string::npos) << old;
}

}  // namespace
}  // namespace sdk
