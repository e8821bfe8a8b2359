#include "sdk/url/gurl.h"

#include <random>
#include <string>
#include <string_view>
#include <vector>

#include <gtest/gtest.h>

#include "sdk/base/utf_string_conversions.h"
#include "sdk/url/url_idna.h"

namespace {

using namespace std::string_view_literals;

struct Case {
  std::string_view input;
  const char* expected;  // null: not a valid URL
};

// Inputs whose canonical form Node.js's WHATWG URL parser agrees with.
const Case kWhatwgCases[] = {
#include "sdk/url/gurl_whatwg_cases.inc"
};

TEST(GURLTest, AgreesWithTheWhatwgParser) {
  for (const Case& c : kWhatwgCases) {
    GURL url{std::string(c.input)};
    if (!c.expected) {
      EXPECT_FALSE(url.is_valid()) << c.input << " gave " << url.spec();
      EXPECT_EQ(url.spec(), "") << c.input;
      EXPECT_EQ(url.possibly_invalid_spec(), c.input);
    } else {
      EXPECT_TRUE(url.is_valid()) << c.input;
      EXPECT_EQ(url.spec(), c.expected) << c.input;
      // Canonical specs are fixed points, and UTF-16 input reads the same.
      EXPECT_EQ(GURL(url.spec()).spec(), url.spec()) << c.input;
      EXPECT_EQ(GURL(base::UTF8ToUTF16(c.input)).spec(), url.spec()) << c.input;
    }
  }
}

// Whether the two URLs have the same components at the same places.
bool SameComponents(const GURL& first, const GURL& second) {
  const url::Parsed& a = first.parsed_for_possibly_invalid_spec();
  const url::Parsed& b = second.parsed_for_possibly_invalid_spec();
  const url::Component url::Parsed::*const parts[] = {
      &url::Parsed::scheme, &url::Parsed::username, &url::Parsed::password, &url::Parsed::host,
      &url::Parsed::port,   &url::Parsed::path,     &url::Parsed::query,    &url::Parsed::ref};
  for (auto part : parts)
    if (!(a.*part == b.*part)) return false;
  return true;
}

// UTF-8 text that is already a canonical http or https URL is taken as it stands; what it
// is taken for must be what the full way (which UTF-16 text always takes) makes of it:
// the same validity, spec and components, over the cases above and over random texts near
// canonical ones (dot segments, escapes, numeric and odd hosts, ports, queries, fragments).
TEST(GURLTest, CanonicalTextTakenAsItStandsReadsAsTheFullWayReadsIt) {
  auto expectSame = [](const std::string& text) {
    GURL utf8(text), utf16(base::UTF8ToUTF16(text));
    ASSERT_EQ(utf8.is_valid(), utf16.is_valid()) << text;
    if (!utf8.is_valid()) return;
    ASSERT_EQ(utf8.spec(), utf16.spec()) << text;
    ASSERT_TRUE(SameComponents(utf8, utf16)) << text;
  };
  for (const Case& c : kWhatwgCases) {
    expectSame(std::string(c.input));
    if (c.expected) expectSame(c.expected);
  }
  const char* const schemes[] = {"http://", "https://", "HTTP://", "http:/", "http:///", "ftp://", "https:"};
  const char* const hosts[] = {"a.example",
                               "www.site12.example",
                               "1.2.3.4",
                               "0x7f.1",
                               "a.0x1",
                               "a.b.9",
                               "a..b",
                               ".",
                               "-",
                               "a_b",
                               "A.example",
                               "a%41",
                               "xn--nxasmq6b",
                               "a.example:80",
                               "u@a",
                               "example.com.",
                               "[::1]",
                               ""};
  const char* const pieces[] = {"/", "a",  ".",   "..",  "%2e", "%2E.", "x%20y", " ",   "\\", "\"", "`",        "{",
                                "}", "'",  "<",   "?",   "#",   "?q=1", "#f",    "\t",  "~",  "%",  "\xC3\xA9", "@",
                                ":", ";=", "!$&", "()*", "+,",  "|^",   "[]",    "..a", ".b", "//"};
  std::mt19937 rng(51);
  for (int round = 0; round < 20000; ++round) {
    std::string text = std::string(schemes[rng() % 4 == 0 ? rng() % std::size(schemes) : rng() % 2]) +
                       hosts[rng() % 3 == 0 ? rng() % std::size(hosts) : rng() % 3];
    for (int n = int(rng() % 8); n > 0; --n) text += pieces[rng() % 3 == 0 ? rng() % std::size(pieces) : rng() % 2];
    expectSame(text);
  }
}

// Text handed over (moved) reads as the same text copied: validity, spec and components,
// whether it is canonical already, takes the full way, or fails and is kept as it was.
TEST(GURLTest, MovedTextReadsAsCopiedText) {
  std::vector<std::string> texts = {
      "http://a.example/x", "HTTP://A.example/./y", "http://a.example/%7e?q#f", "https://1.2.3.4/", "not a url", "",
      "http://[::1]:80/",   "zarvo:start"};
  for (const Case& c : kWhatwgCases) texts.push_back(std::string(c.input));
  for (const std::string& text : texts) {
    const GURL copied(text);
    const GURL moved{std::string(text)};
    ASSERT_EQ(moved.is_valid(), copied.is_valid()) << text;
    EXPECT_EQ(moved.spec(), copied.spec()) << text;
    EXPECT_EQ(moved.possibly_invalid_spec(), copied.possibly_invalid_spec()) << text;
    EXPECT_TRUE(SameComponents(moved, copied)) << text;
  }
}

TEST(GURLTest, DiffersFromTheWhatwgParserOnPurpose) {
  // IDNA2008 through libidn2 refuses names that UTS #46's looser processing accepts, and a
  // file URL's drive letter is an ordinary path segment.
  const Case cases[] = {
      {"http://\u2603.net/"sv, nullptr},    // a symbol, not a letter (WHATWG: xn--n3h.net)
      {"http://ab--c.\u00e9/"sv, nullptr},  // "--" in third and fourth place
      {"http://-x.\u00e9/"sv, nullptr},     // leading hyphen
      {"file:///C:/../x"sv, "file:///x"},   // WHATWG keeps the drive: file:///C:/x
  };
  for (const Case& c : cases) {
    GURL url{std::string(c.input)};
    if (!c.expected) {
      EXPECT_FALSE(url.is_valid()) << c.input;
    } else {
      EXPECT_EQ(url.spec(), c.expected) << c.input;
    }
  }
}

TEST(GURLTest, ComponentsOfAFullURL) {
  GURL url("HTTP://User:Pw@WWW.Example.COM:8080/a/b?q=1#frag");
  ASSERT_TRUE(url.is_valid());
  EXPECT_EQ(url.spec(), "http://User:Pw@www.example.com:8080/a/b?q=1#frag");
  EXPECT_EQ(url.scheme(), "http");
  EXPECT_EQ(url.username(), "User");
  EXPECT_EQ(url.password(), "Pw");
  EXPECT_EQ(url.host(), "www.example.com");
  EXPECT_EQ(url.port(), "8080");
  EXPECT_EQ(url.IntPort(), 8080);
  EXPECT_EQ(url.path(), "/a/b");
  EXPECT_EQ(url.query(), "q=1");
  EXPECT_EQ(url.ref(), "frag");
  EXPECT_TRUE(url.SchemeIs("http"));
  EXPECT_TRUE(url.SchemeIsHTTPOrHTTPS());
  EXPECT_TRUE(url.IsStandard());
  EXPECT_EQ(url.GetContent(), "User:Pw@www.example.com:8080/a/b?q=1#frag");
  const url::Parsed& parsed = url.parsed_for_possibly_invalid_spec();
  EXPECT_EQ(url.spec().substr(parsed.host.begin, parsed.host.len), "www.example.com");

  url::Replacements strip;
  strip.ClearUsername();
  strip.ClearPassword();
  GURL bare = url.ReplaceComponents(strip);
  EXPECT_EQ(bare.spec(), "http://www.example.com:8080/a/b?q=1#frag");
  EXPECT_FALSE(bare.has_username());
  EXPECT_FALSE(bare.has_password());
  EXPECT_EQ(bare.GetContent(), "www.example.com:8080/a/b?q=1#frag");

  url::Replacements only_password;
  only_password.ClearPassword();
  EXPECT_EQ(url.ReplaceComponents(only_password).spec(), "http://User@www.example.com:8080/a/b?q=1#frag");
}

TEST(GURLTest, PortsQueriesAndContentOfOtherShapes) {
  GURL https("https://h/");
  EXPECT_FALSE(https.has_port());
  EXPECT_EQ(https.IntPort(), -1);
  EXPECT_EQ(GURL("foo://h:99/").IntPort(), 99);

  GURL empty_query("http://h/p?");
  EXPECT_TRUE(empty_query.has_query());
  EXPECT_EQ(empty_query.query(), "");
  EXPECT_FALSE(GURL("http://h/p").has_query());

  GURL start("zarvo:startpage?history");
  EXPECT_FALSE(start.has_host());
  EXPECT_EQ(start.path(), "startpage");
  EXPECT_EQ(start.GetContent(), "startpage?history");
  EXPECT_FALSE(start.IsStandard());
  EXPECT_EQ(GURL("file:///x/y").GetContent(), "/x/y");

  GURL invalid("not a url");
  EXPECT_FALSE(invalid.is_valid());
  EXPECT_EQ(invalid.host(), "");
  EXPECT_EQ(invalid.GetContent(), "");
  EXPECT_TRUE(GURL().is_empty());
  EXPECT_EQ(GURL("http://a/"), GURL("HTTP://A"));
}

TEST(IDNToASCIITest, ConvertsOrLeavesTheOutputAlone) {
  base::string16 out = u"prefix:";
  const base::string16 host = u"B\u00fccher.de";
  EXPECT_TRUE(url::IDNToASCII(host.data(), static_cast<int>(host.size()), &out));
  EXPECT_EQ(out, u"prefix:xn--bcher-kva.de");

  const base::string16 lone = u"a\xD800.de";
  EXPECT_FALSE(url::IDNToASCII(lone.data(), static_cast<int>(lone.size()), &out));
  const base::string16 symbol = u"\u2603.net";
  EXPECT_FALSE(url::IDNToASCII(symbol.data(), static_cast<int>(symbol.size()), &out));
  EXPECT_EQ(out, u"prefix:xn--bcher-kva.de");
}

// Hosts typed with encoded labels: the label must decode and convert back to itself.
TEST(HostACELabelsValidTest, RefusesLabelsThatDoNotDecodeToAName) {
  struct Case {
    const char* host;
    bool valid;
  } cases[] = {
      {"example.com", true},
      {"xn--bcher-kva.de", true},
      {"www.XN--BCHER-KVA.de", true},  // any case
      {"xn--nxasmq6b.com", true},
      {"xn--a.com", false},                // decodes to a control character
      {"xn--.com", false},                 // nothing to decode
      {"a.xn--zz-zzzzzzzzzz.com", false},  // not Punycode at all
      {"xn--bcher-kva9.de", false},        // a digit too many: another name, or none
      {"xn--abc-.com", false},             // ASCII alone written as if encoded
      {"", true},
  };
  for (const Case& c : cases) EXPECT_EQ(url::HostACELabelsValid(c.host), c.valid) << c.host;
}

}  // namespace
