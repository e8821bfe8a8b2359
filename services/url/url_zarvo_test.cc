/*
 * Pins the URL helpers and the string helpers they lean on, mostly with tables that pair an input
 * with its exact expected text. The tables build their URLs with the strict parser, so a row tests
 * the function under test and not a repair made on the way. Two tests check results against
 * outside tools instead of fixed text: idn2 for host names and a validator command for repaired
 * addresses, so both tools must be present where the tests run. The attached values are also
 * tested for sharing between copies and for whole reads under several threads.
 */
#include "services/url/url_zarvo.h"

#include <cstdio>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "services/url/string_url_zarvo.h"
#include "services/url/string_zarvo.h"

namespace zarvo {
namespace {

// Parses strictly, without repair, so a mistake in a table's text shows up as the null URL.
sdk::URL U(const std::string& text) { return sdk::URL::URLWithString(text); }
// Gives the null URL a printable form, which lets a table list a refusal beside ordinary results;
// an empty URL prints as empty text and stays distinct from it.
std::string Text(const sdk::URL& url) { return url.isNull() ? "(null)" : url.absoluteString(); }

TEST(LooksLikeSearchTest, SearchesAndAddresses) {
  struct Case {
    const char* text;
    bool search;
  };
  // The rows come in near pairs that mark the borders: "tel:" has nothing after its colon and is a
  // search, "tel:123" is an address; a dot between letters makes an address, a dot at either end
  // does not.
  const Case cases[] = {
      {"", true},
      {"word", true},
      {"a.com b", true},  // a space anywhere
      {" a.com", true},
      {"tel:", true},
      {"tel:123", false},
      {".a.com", true},
      {"a.com.", true},
      {".", true},
      {"a.com", false},
      {"localhost:8080", false},
      {"http://a.com/x", false},
      {"a\tb.c", false},  // only U+0020 counts as a space
      {"mailto:x", false},
      {"\xc3\xa9t\xc3\xa9", true},
  };
  // The quotes in the message make the empty text and leading spaces visible when a row fails.
  for (const Case& c : cases) EXPECT_EQ(looksLikeSearch(c.text), c.search) << '"' << c.text << '"';
}

TEST(StringConversionTest, UTF16RoundTripsAndBadInputIsReplaced) {
  std::string text = "a\xc3\xa9\xe4\xb8\xad\xf0\x9f\x98\x80";  // a, e acute, a CJK letter, an emoji
  base::string16 wide = string16(text);
  // The emoji is U+1F600, above 0xFFFF, so it takes two units: 0xF600 remains after subtracting
  // 0x10000, its upper ten bits 0x3D give 0xD83D and its lower ten 0x200 give 0xDE00.
  EXPECT_EQ(wide, (base::string16{u'a', 0xE9, 0x4E2D, 0xD83D, 0xDE00}));
  EXPECT_EQ(stringWithUTF16String(wide), text);
  // The three bytes expected after "x" are U+FFFD in UTF-8, the same replacement character that
  // the opposite direction gives for a bad byte on the next line.
  EXPECT_EQ(stringWithUTF16String(base::string16{u'x', 0xD800}), "x\xef\xbf\xbd");  // lone surrogate
  EXPECT_EQ(string16("x\xff"), (base::string16{u'x', 0xFFFD}));
}

TEST(EscapeStringWithURLTest, EscapesOnlyWhatMayNotStand) {
  struct Case {
    const char* text;
    const char* escaped;
  };
  // A percent sign stays only when two hexadecimal digits follow it. In "%zz%4" the first has the
  // wrong characters and the second too few, so both become "%25" and the text after them is left
  // alone.
  const Case cases[] = {
      {"a.com/a b", "a.com/a%20b"},
      {"a.com/x%", "a.com/x%25"},
      {"a.com/%20 x", "a.com/%20%20x"},  // an escape stays, the space beside it is escaped
      {"a.com/%zz%4", "a.com/%25zz%254"},
      {"a.com/\"<>{}|\\^`[]", "a.com/%22%3C%3E%7B%7D%7C%5C%5E%60%5B%5D"},
      {"a.com/-_.!~*'();/?:@&=+$,", "a.com/-_.!~*'();/?:@&=+$,"},
      {"a.com/\xc3\xa9", "a.com/%C3%A9"},
      {"a.com/\x01\x7f", "a.com/%01%7F"},
      {"a.com/p#frag#more here", "a.com/p#frag%23more%20here"},  // only the first # divides
      {"#", "#"},
      {"", ""},
  };
  for (const Case& c : cases) EXPECT_EQ(escapeStringWithURL(c.text), c.escaped) << c.text;
}

// Fault fixed: escapes are kept, never decoded and written again, so an escaped delimiter
// keeps the URL's meaning ("%2F" is no path separator, "%26" no query separator).
TEST(EscapeStringWithURLTest, DeviationEscapedDelimitersStayEscaped) {
  struct Case {
    const char* text;
    const char* escaped;
  };
  // Each text also holds a raw space, so the escaping has work to do right beside an escape it
  // must leave alone. "%ff" keeps its lower-case digits, which shows that it is not decoded and
  // written anew.
  const Case cases[] = {
      {"a.com/a%2Fb c", "a.com/a%2Fb%20c"}, {"a.com/p?q=a%26b%3Dc d", "a.com/p?q=a%26b%3Dc%20d"},
      {"a.com/a%3Fb c", "a.com/a%3Fb%20c"}, {"a.com/a%23b c#f", "a.com/a%23b%20c#f"},
      {"a.com/%25 x", "a.com/%25%20x"},  // an escaped percent stays one
      {"a.com/%ff x", "a.com/%ff%20x"},  // escapes of no UTF-8 stay as written
  };
  for (const Case& c : cases) EXPECT_EQ(escapeStringWithURL(c.text), c.escaped) << c.text;
}

TEST(URLWithUTF8StringTest, NonASCIIBytesAreEscapedInLowerCase) {
  // The two bytes of the accented letter, 0xC3 and 0xA9, are escaped one by one. The digits are
  // lower case here, unlike the upper case that escapeStringWithURL writes.
  EXPECT_EQ(Text(URLWithUTF8String("http://a.com/caf\xc3\xa9")), "http://a.com/caf%c3%a9");
  EXPECT_EQ(Text(URLWithUTF8String("http://a.com/\xc3\xa9/x?q=\xe4\xb8\xad")), "http://a.com/%c3%a9/x?q=%e4%b8%ad");
  EXPECT_EQ(Text(URLWithUTF8String("http://a.com/x")), "http://a.com/x");
  EXPECT_EQ(Text(URLWithUTF8String("http://a.com/a b")), "(null)");  // ASCII is parsed as it stands
}

TEST(NormalizedTest, SchemeLessTextBecomesHttp) {
  struct Case {
    const char* text;
    const char* normalized;
  };
  // Each text must pass the strict parser as it stands, since normalized works on a parsed URL; a
  // refused text would show as "(null)".
  const Case cases[] = {
      {"a.com", "http://a.com"},
      {"a.com/x?y#z", "http://a.com/x?y#z"},
      {"a.com:8080/path", "http://a.com:8080/path"},  // "a.com" parses as the scheme
      {"mailto:x@y.com", "mailto:x@y.com"},           // a scheme without a dot: as it is
      {"zarvo:startpage", "zarvo:startpage"},
      {"http://a.com/x", "http://a.com/x"},
      {"file:///tmp/x", "file:///tmp/x"},
      {"a.com/%2F%20", "http://a.com/%2F%20"},  // escapes are kept, not decoded
  };
  for (const Case& c : cases) EXPECT_EQ(Text(normalized(U(c.text))), c.normalized) << c.text;
  sdk::URL empty = U("");
  // Empty text parses to a URL that is empty but not null. The assertion keeps the two cases
  // apart, because normalized has a separate early return for each.
  ASSERT_FALSE(empty.isNull());
  EXPECT_EQ(normalized(empty), empty);
  EXPECT_TRUE(normalized(sdk::URL()).isNull());
}

TEST(URLWithNeededEscapesTest, RepairsWhatTheStrictParserRefuses) {
  struct Case {
    const char* text;
    const char* url;
  };
  const Case cases[] = {
      {"a.com/a b", "http://a.com/a%20b"},
      {"a.com/x%", "http://a.com/x%25"},
      {"a.com/%20 x", "http://a.com/%20%20x"},
      {"http://a.com/a b?q=c d#e f", "http://a.com/a%20b?q=c%20d#e%20f"},
      {"a.com", "http://a.com"},
      {"http://a.com/x", "http://a.com/x"},
      {"a.com:81/p q", "http://a.com:81/p%20q"},
      {"a.com/caf\xc3\xa9", "http://a.com/caf%C3%A9"},
      {"a.com/a{b}", "http://a.com/a%7Bb%7D"},
      {"a.com/a%2Fb c", "http://a.com/a%2Fb%20c"},  // the escaped slash stays one
  };
  for (const Case& c : cases) EXPECT_EQ(Text(URLWithNeededEscapes(c.text)), c.url) << c.text;
}

// The standard output of a shell command, and whether it exited with 0.
bool RunCommand(const std::string& command, std::string* output) {
  // The command goes through a shell, so the caller has to quote whatever the shell would
  // otherwise interpret.
  FILE* pipe = popen(command.c_str(), "r");
  if (!pipe) return false;
  output->clear();
  // A line longer than the buffer arrives in several pieces, which the loop joins again.
  char buffer[512];
  while (fgets(buffer, sizeof buffer, pipe)) *output += buffer;
  // pclose returns the wait status, which is 0 only for a normal exit with 0. A tool the shell
  // cannot find ends with 127 and so counts as a failure.
  return pclose(pipe) == 0;
}

// Hosts in other scripts take their ASCII form, as the idn2 tool writes it.
TEST(URLWithNeededEscapesTest, NonASCIIHostsTakeTheirASCIIForm) {
  struct Case {
    const char* host;
    const char* rest;  // typed after the host
  };
  // The first literals are split after "\xbc" because a hexadecimal escape takes every hexadecimal
  // digit that follows, and the "c" of "cher" is one.
  const Case cases[] = {
      {"b\xc3\xbc"
       "cher.de",
       ""},
      {"b\xc3\xbc"
       "cher.de",
       "/caf\xc3\xa9 x"},
      {"\xd0\xbf\xd1\x80\xd0\xb8\xd0\xbc\xd0\xb5\xd1\x80.\xd1\x80\xd1\x84", "/x"},
      {"\xe4\xbe\x8b\xe5\xad\x90.\xe6\xb5\x8b\xe8\xaf\x95", "/x y"},
      {"\xce\xb5\xce\xbb.gr", ""},
      {"www.\xd9\x85\xd8\xab\xd8\xa7\xd9\x84.com", "?q=1"},
  };
  for (const Case& c : cases) {
    std::string ascii;
    // The single quotes hand the host's bytes to idn2 unchanged. Its output ends in a line break,
    // which has to go before the comparison with the URL's host.
    ASSERT_TRUE(RunCommand(std::string("idn2 '") + c.host + "'", &ascii)) << c.host;
    while (!ascii.empty() && (ascii.back() == '\n' || ascii.back() == '\r')) ascii.pop_back();
    for (const std::string& typed : {std::string(c.host) + c.rest, "http://" + std::string(c.host) + c.rest}) {
      sdk::URL url = URLWithNeededEscapes(typed);
      ASSERT_FALSE(url.isNull()) << typed;
      EXPECT_EQ(url.host(), ascii) << typed;
      EXPECT_EQ(url.scheme(), "http") << typed;
    }
  }
  // This expected text is written out in full, so it pins the host and the escaped path together
  // without relying on the tool's answer.
  EXPECT_EQ(Text(URLWithNeededEscapes("b\xc3\xbc"
                                      "cher.de/caf\xc3\xa9 x")),
            "http://xn--bcher-kva.de/caf%C3%A9%20x");
}

TEST(URLFromQueryTest, TypedTextBecomesAURLOrASearch) {
  struct Case {
    const char* text;
    const char* url;  // "(null)": a search
  };
  // Two reasons lead to "(null)": the text looks like a search, or nothing is left after trimming,
  // as for "   ", and empty text counts as a search. The second row begins with the three bytes of
  // U+3000 and ends with the two of U+00A0, so trimming has to work on code points and not on
  // bytes.
  const Case cases[] = {
      {"  a.com \n", "http://a.com"},
      {"\t\xe3\x80\x80"
       "a.com\xc2\xa0",
       "http://a.com"},  // ideographic and no-break spaces
      {"word", "(null)"},
      {"tel:", "(null)"},
      {"a.com b", "(null)"},
      {"two words.com", "(null)"},
      {"   ", "(null)"},
      {"", "(null)"},
      {".a.com", "(null)"},
      {"a.com/a%20b", "http://a.com/a%20b"},
      {"https://a.com/x", "https://a.com/x"},
      {"localhost:8080", "localhost:8080"},  // a scheme without a dot stays as typed
  };
  for (const Case& c : cases) EXPECT_EQ(Text(URLFromQuery(c.text)), c.url) << '"' << c.text << '"';
}

// Typed and loosely written addresses become valid RFC 3986 URIs with a host, checked by
// the rfc3986 package (its checks agree with RFC 2396 on everything these texts hold).
TEST(URLWithNeededEscapesTest, RepairedAddressesAreValidURIs) {
  // The texts mix spaces, quotes, braces, stray percent signs, repeated "#" and other scripts,
  // each of which the repair has to turn into something the validator accepts.
  const char* const typed[] = {
      "a.com",
      "a.com/a b",
      "a.com/x%",
      "a.com/%20 x",
      "www.a.com/path with spaces/and \"quotes\"?q=a b&r=<x>#frag ment",
      "a.com/{braces}|pipe\\back^caret`tick",
      "a.com/p#a#b#c",
      "a.com:8080/x y",
      "a.com/caf\xc3\xa9?q=\xe4\xb8\xad",
      "b\xc3\xbc"
      "cher.de/x",
      "http://a.com/a b",
      "https://a.com/%zz",
      "a.com/%",
      "a.com/100%",
      "a.com/a%2Fb c",
  };
  std::string path = ::testing::TempDir() + "typed_uris.txt";
  {
    // The inner block closes the stream and so flushes the file before the validator reads it;
    // without the block the command could see a file cut short.
    std::ofstream out(path, std::ios::trunc);
    for (const char* text : typed) {
      sdk::URL url = URLWithNeededEscapes(text);
      ASSERT_FALSE(url.isNull()) << text;
      out << url.absoluteString() << "\n";
    }
  }
  std::string report;
  // The macro supplies the validator's command line. "2>&1" joins its error output to the report,
  // so the reason for a refusal shows in the failure message.
  EXPECT_TRUE(RunCommand(std::string(ZARVO_VALIDATE_URIS) + " < " + path + " 2>&1", &report)) << report;
  // An exit with 0 is not enough: the validator must also have printed nothing.
  EXPECT_EQ(report, "");
}

TEST(IsEquivalentTest, EqualOrEqualOnceSlashesAndDotsFold) {
  struct Case {
    const char* a;
    const char* b;
    bool equivalent;
  };
  // Folding reaches repeated slashes, "." components and a slash at the end, but a different path,
  // scheme or query still tells two URLs apart.
  const Case cases[] = {
      {"http://a.com/x", "http://a.com/x", true},
      {"http://a.com/x//y", "http://a.com/x/y", true},
      {"http://a.com/x/./y", "http://a.com/x/y", true},
      {"http://a.com/x/", "http://a.com/x", true},  // the trailing slash folds away too
      {"http://a.com/x", "http://a.com/y", false},
      {"http://a.com/x", "https://a.com/x", false},
      {"http://a.com/x?q=1", "http://a.com/x?q=2", false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(isEquivalent(U(c.a), U(c.b)), c.equivalent) << c.a << " " << c.b;
    // Each pair is tried in both orders, because the result must not depend on which URL comes
    // first.
    EXPECT_EQ(isEquivalent(U(c.b), U(c.a)), c.equivalent) << c.b << " " << c.a;
  }
  // Two null URLs are not equivalent, so the function cannot be used to ask whether both are
  // missing.
  EXPECT_FALSE(isEquivalent(sdk::URL(), sdk::URL()));
  EXPECT_FALSE(isEquivalent(U("http://a.com/"), sdk::URL()));
}

TEST(ProtectionSpaceTest, ServerTrustSpaceOfTheURLsServer) {
  struct Case {
    const char* url;
    const char* host;
    int64_t port;
    const char* protocol;
  };
  const Case cases[] = {
      {"https://a.com/x", "a.com", 443, "https"},
      {"http://a.com/x", "a.com", 80, "http"},
      {"https://a.com:8443/", "a.com", 8443, "https"},
      {"http://a.com:443/", "a.com", 443, "http"},
      {"ftp://a.com/", "a.com", 80, "ftp"},
      {"HTTPS://a.com/", "a.com", 80, "HTTPS"},  // schemes compare as written
  };
  for (const Case& c : cases) {
    sdk::URLProtectionSpace space = generateProtectionSpace(U(c.url));
    EXPECT_EQ(space.host(), c.host) << c.url;
    EXPECT_EQ(space.port(), c.port) << c.url;
    EXPECT_EQ(space.protocol(), c.protocol) << c.url;
    EXPECT_EQ(space.realm(), std::nullopt) << c.url;
    EXPECT_EQ(space.authenticationMethod(), sdk::kURLAuthenticationMethodServerTrust) << c.url;
  }
}

TEST(AttachedValuesTest, TravelWithCopiesNotWithAReparse) {
  sdk::URL page = U("zarvo-error://failed");
  const sdk::URL before = page;  // a copy made before the values are attached is the same URL
  setOriginalURL(page, U("https://a.com/x"));
  // The length 5 is given because the body holds a zero byte; built from the bare literal the
  // string would end after "k=v".
  setPostData(page, std::string("k=v\0w", 5));

  sdk::URL copy = page;
  EXPECT_EQ(Text(originalURL(copy)), "https://a.com/x");
  // The copy taken before the value was attached sees it too, so copies share one set of values
  // and do not take a snapshot.
  EXPECT_EQ(Text(originalURL(before)), "https://a.com/x");
  EXPECT_EQ(postData(copy), std::string("k=v\0w", 5));
  EXPECT_EQ(Text(originalURLOrSelf(copy)), "https://a.com/x");

  sdk::URL reparsed = U(page.absoluteString());
  // Equality looks past attached values: the two URLs are equal although only one carries an
  // original URL and a body. Replacing a URL with an equal one can therefore lose them.
  EXPECT_EQ(reparsed, page);
  EXPECT_TRUE(originalURL(reparsed).isNull());
  EXPECT_EQ(postData(reparsed), std::nullopt);
  EXPECT_EQ(originalURLOrSelf(reparsed), reparsed);

  // Clearing through the copy is checked on page, which shows that removal is shared just as
  // setting is.
  setOriginalURL(copy, sdk::URL());
  setPostData(copy, std::nullopt);
  EXPECT_TRUE(originalURL(page).isNull());
  EXPECT_EQ(postData(page), std::nullopt);

  sdk::URL none;
  setOriginalURL(none, U("http://a.com/"));  // nothing to attach to
  EXPECT_TRUE(originalURL(none).isNull());
}

TEST(AttachedValuesTest, SetAndReadFromSeveralThreads) {
  sdk::URL url = U("http://a.com/");
  std::vector<std::thread> threads;
  // The capture by value gives each thread its own copy of the URL, yet all the copies share one
  // attached body, so the threads really compete for it.
  for (int t = 0; t < 4; t++)
    threads.emplace_back([url, t] {
      for (int i = 0; i < 200; i++) {
        // Thread t writes t + 1 letters, so a whole body is 1 to 4 letters long and the length
        // tells the writers apart.
        setPostData(url, std::string(size_t(t + 1), 'x'));
        std::optional<std::string> data = postData(url);
        ASSERT_TRUE(data);
        // The body read back may be another thread's, so its length is left open within those
        // bounds; what must not appear is a missing body or one with foreign bytes.
        ASSERT_TRUE(data->size() >= 1 && data->size() <= 4 && *data == std::string(data->size(), 'x'));
      }
    });
  // Joining is required, since destroying a thread that is still joinable ends the program.
  for (std::thread& thread : threads) thread.join();
}

TEST(WrappedURLTest, WrappingRoundTrips) {
  const char* const inner[] = {
      "http://a.com/",
      "https://user:pw@a.com:8443/p/a%20th?q=1&r=%26#frag",
      "http://a.com/?",    // Base64 of this ends in "="
      "http://a.com/ab?",  // and of this in "=="
      "http://xn--bcher-kva.de/caf%C3%A9",
      "file:///tmp/x",
      "zarvo://downloadres?aHR0cDovL2EuY29tLw==",  // a wrapped URL wrapped again
  };
  for (const char* text : inner) {
    sdk::URL url = U(text);
    ASSERT_FALSE(url.isNull()) << text;
    for (const char* host : {kZarvoDownloadHost, kZarvoEmptyHost, "other"}) {
      sdk::URL wrapped = encodeWithZarvoSchemeAndHost(url, host);
      ASSERT_FALSE(wrapped.isNull()) << text;
      EXPECT_EQ(wrapped.scheme(), "zarvo");
      EXPECT_EQ(wrapped.host(), host);
      EXPECT_TRUE(isZarvoSchemeWithHost(wrapped, host));
      EXPECT_EQ(decodeFromZarvoSchemeWithHost(wrapped, host), url) << text << " " << host;
      // Decoding with a host other than the one used for wrapping must give nothing. std::string
      // is needed in the test because comparing two char pointers would compare addresses and not
      // letters.
      EXPECT_TRUE(decodeFromZarvoSchemeWithHost(wrapped, host == std::string("other") ? "empty" : "other").isNull());
    }
    sdk::URL download = createZarvoDownloadURL(url);
    EXPECT_TRUE(isZarvoDownloadURL(download));
    EXPECT_EQ(urlFromZarvoDownloadURL(download), url);
  }
  EXPECT_FALSE(isZarvoDownloadURL(U("http://a.com/")));
  EXPECT_TRUE(urlFromZarvoDownloadURL(U("http://a.com/")).isNull());
  EXPECT_EQ(Text(createZarvoDownloadURL(U("http://a.com/"))), "zarvo://downloadres?aHR0cDovL2EuY29tLw==");
  EXPECT_TRUE(createZarvoDownloadURL(sdk::URL()).isNull());
}

TEST(WrappedURLTest, BadWrappingsGiveNothing) {
  // Two characters before "==" carry 12 bits for one byte, so the last four must be zero. "w"
  // stands for 48, which ends in four zero bits, but "x" stands for 49, and the strict rule
  // refuses it. The row with "%3D%3D" shows that the query is read as written and not unescaped
  // first.
  const char* const bad[] = {
      "zarvo://downloadres",                        // no query
      "zarvo://downloadres?",                       // nothing wrapped
      "zarvo://downloadres?aHR0cDovL2EuY29tLw",     // padding missing
      "zarvo://downloadres?aHR0cDovL2EuY29tLw=",    // padding short
      "zarvo://downloadres?aHR0cDovL2EuY29tLw==x",  // after the padding
      "zarvo://downloadres?aHR0c=DovL2EuY29tLw=",   // padding inside
      "zarvo://downloadres?aHR0cDovL2EuY29tLx==",   // bits left over in the padding
      "zarvo://downloadres?aHR0cDovL2EuY29tLw%3D%3D",
      "zarvo://downloadres?_-8=",              // the URL-safe alphabet is not Base64 here
      "zarvo://downloadres?//79",              // bytes that are no UTF-8
      "zarvo://downloadres?aHR0cDovL2EgYi8=",  // "http://a b/", no URL
      "zarvo://downloadres/path?aHR0cDovL2EuY29tLw==",
      "zarvo:downloadres?aHR0cDovL2EuY29tLw==",
      "http://downloadres?aHR0cDovL2EuY29tLw==",
  };
  for (const char* text : bad) {
    sdk::URL url = U(text);
    // The outer text has to parse, so that the null result on the next line comes from the decoder
    // and not from the parser.
    ASSERT_FALSE(url.isNull()) << text;
    EXPECT_TRUE(urlFromZarvoDownloadURL(url).isNull()) << text;
  }
}

// Fault fixed: the host must end where the query begins, so a longer host that begins
// with the same letters is not taken for it.
TEST(WrappedURLTest, DeviationTheHostMustMatchExactly) {
  struct Case {
    const char* url;
    bool download;
  };
  // Every false row differs from the download host in one way: a letter too many, a longer domain,
  // a port or a letter missing. The bare host in the second row counts as a download URL although
  // there is nothing in it to unwrap.
  const Case cases[] = {
      {"zarvo://downloadres?aHR0cDovL2EuY29tLw==", true},
      {"zarvo://downloadres", true},
      {"zarvo://downloadresX?aHR0cDovL2EuY29tLw==", false},
      {"zarvo://downloadres.evil.com?aHR0cDovL2EuY29tLw==", false},
      {"zarvo://downloadres:80?aHR0cDovL2EuY29tLw==", false},
      {"zarvo://downloadre?aHR0cDovL2EuY29tLw==", false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(isZarvoDownloadURL(U(c.url)), c.download) << c.url;
    // Only refused rows are checked for a null result, as a row that passes the host test may or
    // may not hold a wrapped URL.
    if (!c.download) {
      EXPECT_TRUE(urlFromZarvoDownloadURL(U(c.url)).isNull()) << c.url;
    }
  }
}

TEST(TextShortenedTest, AddressFieldForms) {
  struct Case {
    const char* url;
    const char* full;
    const char* shortened;
  };
  const Case cases[] = {
      {"http://www.a.com:8080/p/q?x=1#f", "www.a.com:8080/p/q?x=1#f", "a.com:8080"},
      {"https://www.a.com/p?x", "https://www.a.com/p?x", "a.com"},
      {"https://a.com/", "https://a.com/", "a.com"},
      {"http://a.com/", "a.com/", "a.com"},
      {"http://a.com", "a.com", "a.com"},
      {"http://a.com/a%20b/", "a.com/a b", "a.com"},  // the path as decoded, its last slash gone
      {"ftp://www.a.com/f", "ftp://www.a.com/f", "ftp://www.a.com"},
      {"zarvo-error://failed/x", "failed/x", "failed"},
      {"nuvex://feed/view/1", "nuvex://feed/view/1", "nuvex://feed"},
      {"HTTP://www.a.com/", "HTTP://www.a.com/", "HTTP://www.a.com"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(textShortened(U(c.url), false), c.full) << c.url;
    EXPECT_EQ(textShortened(U(c.url), true), c.shortened) << c.url;
  }
  EXPECT_EQ(textShortened(sdk::URL(), false), "");
}

TEST(TextShortenedTest, AnAttachedOriginalURLGivesTheScheme) {
  // The error page's own scheme is hidden, while the attached "https" takes its place in the full
  // form and is cut away again in the shortened one.
  sdk::URL page = U("zarvo-error://www.a.com/x");
  setOriginalURL(page, U("https://www.a.com/x"));
  EXPECT_EQ(textShortened(page, false), "https://www.a.com/x");
  EXPECT_EQ(textShortened(page, true), "a.com");
  sdk::URL http = U("http://www.a.com/x");
  setOriginalURL(http, U("https://www.a.com/x"));
  EXPECT_EQ(textShortened(http, false), "www.a.com/x");  // an http URL never shows a scheme
}

TEST(SchemeTest, InternalAndWebSchemes) {
  // One bit for each predicate lets a row state its full set of answers in a single number.
  enum : unsigned {
    kHttp = 1,
    kHttps = 2,
    kJS = 4,
    kZarvo = 8,
    kStart = 16,
    kError = 32,
    kNuvex = 64,
    kView = 128,
  };
  struct Case {
    const char* url;
    unsigned is;
  };
  const Case cases[] = {
      {"http://a.com/", kHttp},
      {"https://a.com/", kHttps},
      {"HTTP://a.com/", 0},
      {"javascript:void(0)", kJS},
      {"zarvo:about", kZarvo},
      {"zarvo:startpage", kZarvo | kStart},
      {"zarvo:startpage?tab=2", kZarvo | kStart},
      {"zarvo:startpages", kZarvo | kStart},  // a plain prefix test
      {"zarvo://startpage", kZarvo},
      {"http://zarvo/startpage", kHttp},
      {"zarvo-error://x", kError},
      {"nuvex://feed/", kNuvex},
      {"nuvex://feed/view/12", kNuvex | kView},
      {"nuvex:/view/12", kNuvex | kView},
      {"nuvex://feed/view", kNuvex},
      {"nuvex://feed/viewer/1", kNuvex},
      {"a.com", 0},
  };
  for (const Case& c : cases) {
    sdk::URL url = U(c.url);
    ASSERT_FALSE(url.isNull()) << c.url;
    // Each predicate is checked on every row, so one that wrongly answers true fails just as one
    // that wrongly answers false.
    EXPECT_EQ(isHttp(url), bool(c.is & kHttp)) << c.url;
    EXPECT_EQ(isHttps(url), bool(c.is & kHttps)) << c.url;
    // isHypertext and isInternal have no bit of their own; they must follow from the bits of the
    // predicates they combine.
    EXPECT_EQ(isHypertext(url), bool(c.is & (kHttp | kHttps))) << c.url;
    EXPECT_EQ(isJavaScript(url), bool(c.is & kJS)) << c.url;
    EXPECT_EQ(isZarvoScheme(url), bool(c.is & kZarvo)) << c.url;
    EXPECT_EQ(isStartPage(url), bool(c.is & kStart)) << c.url;
    EXPECT_EQ(isErrorPage(url), bool(c.is & kError)) << c.url;
    EXPECT_EQ(isNuvex(url), bool(c.is & kNuvex)) << c.url;
    EXPECT_EQ(isNuvexView(url), bool(c.is & kView)) << c.url;
    EXPECT_EQ(isInternal(url), bool(c.is & (kStart | kNuvex))) << c.url;
  }
  EXPECT_FALSE(isHypertext(sdk::URL()));
  EXPECT_FALSE(isInternal(sdk::URL()));
}

TEST(StartPageURLTest, PagesAndTheirQueries) {
  const struct {
    int page;
    const char* url;
  } pages[] = {
      {0, "zarvo:startpage?history"}, {1, "zarvo:startpage?favorites"}, {2, "zarvo:startpage?news"},
      {3, "zarvo:startpage"},         {5, "zarvo:startpage"},           {-1, "zarvo:startpage"},
  };
  // Numbers outside 0 to 2, negative ones included, must fall back to the bare address and not
  // index past the table of queries.
  for (const auto& c : pages) EXPECT_EQ(urlWithStartPage(c.page).absoluteString(), c.url) << c.page;

  // Only the exact query after the 15 characters names a page; anything else is Speed Dial.
  const struct {
    const char* url;
    int page;
  } urls[] = {
      {"zarvo:startpage?history", 0},
      {"zarvo:startpage?favorites", 1},
      {"zarvo:startpage?news", 2},
      {"zarvo:startpage", 1},
      {"zarvo:startpage?newsx", 1},
      {"zarvo:startpage?news#top", 1},
      {"zarvo:startpagex?news", 1},
      {"zarvo:startpage?History", 1},
      {"zarvo:startpages", 1},
      {"https://a.com/zarvo:startpage?news", 1},
      {"nuvex:startpage?news", 1},
  };
  // The fragment counts as part of the compared text: "?news#top" is not "?news" and gives page 1.
  // In "zarvo:startpagex?news" the prefix test passes, but "x?news" is left over and matches no
  // query.
  for (const auto& c : urls) EXPECT_EQ(startPageFromURL(U(c.url)), c.page) << c.url;
  EXPECT_EQ(startPageFromURL(sdk::URL()), 1);
  // The two directions must undo each other for each page that has a query. This matters most for
  // 0 and 2, as 1 would also come back as the default.
  for (int page = 0; page < 3; ++page) EXPECT_EQ(startPageFromURL(urlWithStartPage(page)), page);
}

}  // namespace
}  // namespace zarvo
