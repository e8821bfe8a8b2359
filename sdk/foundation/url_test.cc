#include "sdk/foundation/url.h"

#include <unistd.h>

#include <optional>
#include <string>

#include <gtest/gtest.h>

#include "sdk/foundation/keyed_archive.h"

namespace sdk {
namespace {

// "-" stands for a component the URL does not have.
std::string Show(const std::optional<std::string>& s) { return s ? *s : "-"; }
std::string Show(const std::optional<int>& i) { return i ? std::to_string(*i) : "-"; }

struct ComponentCase {
  const char* text;
  const char* scheme;
  const char* host;
  const char* port;
  const char* path;
  const char* query;
  const char* fragment;
  const char* resourceSpecifier;
};

TEST(URLTest, ComponentsAsThePlatformSplitsThem) {
  const ComponentCase cases[] = {
      // The system's own pages: opaque, the text kept as given.
      {"zarvo:about", "zarvo", "-", "-", "-", "-", "-", "about"},
      {"zarvo:startpage?news", "zarvo", "-", "-", "-", "-", "-", "startpage?news"},
      {"zarvo-error://h/p?q", "zarvo-error", "h", "-", "/p", "q", "-", "//h/p?q"},
      // A dotted name before ":" is a scheme; a bare host name is a path.
      {"a.b:8080/x", "a.b", "-", "-", "-", "-", "-", "8080/x"},
      {"localhost:8080", "localhost", "-", "-", "-", "-", "-", "8080"},
      {"host.com", "-", "-", "-", "host.com", "-", "-", "host.com"},
      {"1.2.3.4:80/x", "-", "-", "-", "1.2.3.4:80/x", "-", "-", "1.2.3.4:80/x"},
      {"//host/p", "-", "host", "-", "/p", "-", "-", "//host/p"},
      {"", "-", "-", "-", "", "-", "-", ""},
      // Hierarchical URLs: host, user, path decoded; query and fragment as written; the
      // scheme keeps its case; a trailing "/" leaves the path.
      {"http://www.example.com:8080/a/b.html?x=1&y=%20#frag", "http", "www.example.com", "8080", "/a/b.html",
       "x=1&y=%20", "frag", "//www.example.com:8080/a/b.html?x=1&y=%20#frag"},
      {"HTTP://Example.COM/A%20B/", "HTTP", "Example.COM", "-", "/A B", "-", "-", "//Example.COM/A%20B/"},
      {"http://host", "http", "host", "-", "", "-", "-", "//host"},
      {"http://host/", "http", "host", "-", "/", "-", "-", "//host/"},
      {"http://h?", "http", "h", "-", "", "", "-", "//h?"},
      {"http://h:/p", "http", "h", "-", "/p", "-", "-", "//h:/p"},
      {"http://[::1]:8080/", "http", "::1", "8080", "/", "-", "-", "//[::1]:8080/"},
      {"http://h/a#b#c", "http", "h", "-", "/a", "-", "b#c", "//h/a#b#c"},
      {"file:///tmp/x", "file", "-", "-", "/tmp/x", "-", "-", "///tmp/x"},
      {"mailto:a@b.c", "mailto", "-", "-", "-", "-", "-", "a@b.c"},
      {"http://h/%FF", "http", "h", "-", "-", "-", "-", "//h/%FF"},  // no UTF-8 path
  };
  for (const ComponentCase& c : cases) {
    SCOPED_TRACE(c.text);
    URL url = URL::URLWithString(c.text);
    ASSERT_FALSE(url.isNull());
    EXPECT_EQ(url.absoluteString(), c.text);
    EXPECT_EQ(Show(url.scheme()), c.scheme);
    EXPECT_EQ(Show(url.host()), c.host);
    EXPECT_EQ(Show(url.port()), c.port);
    EXPECT_EQ(Show(url.path()), c.path);
    EXPECT_EQ(Show(url.query()), c.query);
    EXPECT_EQ(Show(url.fragment()), c.fragment);
    EXPECT_EQ(url.resourceSpecifier(), c.resourceSpecifier);
  }
}

TEST(URLTest, ThePathAsWritten) {
  EXPECT_EQ(Show(URL::URLWithString("HTTP://Example.COM/A%20B/").percentEncodedPath()), "/A%20B/");
  EXPECT_EQ(Show(URL::URLWithString("http://host").percentEncodedPath()), "");
  EXPECT_EQ(Show(URL::URLWithString("http://h/%FF?q").percentEncodedPath()), "/%FF");
  EXPECT_EQ(Show(URL::URLWithString("zarvo:about").percentEncodedPath()), "-");
}

TEST(URLTest, UserInformationIsDecoded) {
  URL url = URL::URLWithString("ftp://us%40er:p%20w@host:21/");
  EXPECT_EQ(Show(url.user()), "us@er");
  EXPECT_EQ(Show(url.password()), "p w");
  EXPECT_EQ(Show(url.host()), "host");
  EXPECT_EQ(Show(URL::URLWithString("http://u@h/").password()), "-");
}

TEST(URLTest, TextsThatAreNoURL) {
  const char* refused[] = {
      "a b",  // a space
      "%zz",
      "http://a/%",
      "http://a/%4",  // malformed escapes
      "http://a/b|c",
      "http://a/{x}",
      "http://a/\"q\"",
      "http://a/<b>",
      "http://a/b\\c",
      "http://a/^",
      "http://a/`",
      "http://a/\t",
      "http://a/\x7F",
      "http://a/caf\xC3\xA9",  // non-ASCII bytes
      "http://[::1/",
      "http://a/[1]",
      "http://a?x[]=1",
      "http://[1.2]/",
      "http://h/#[",  // brackets
      "http://a:8x/",
      "http://a:65536/",
      "http://a:b:80/",  // ports
      "http://u@v@w/",
      "http://[u]@h/",  // user information
  };
  for (const char* text : refused) {
    SCOPED_TRACE(text);
    EXPECT_TRUE(URL::URLWithString(text).isNull());
    EXPECT_TRUE(URL::URLWithString(text, URL::URLWithString("http://base/")).isNull());
  }
  EXPECT_FALSE(URL::URLWithString("http://a:65535/").isNull());
}

TEST(URLTest, TheNullURLAnswersNothing) {
  URL url;
  EXPECT_TRUE(url.isNull());
  EXPECT_FALSE(url);
  EXPECT_EQ(url.absoluteString(), "");
  EXPECT_FALSE(url.scheme());
  EXPECT_FALSE(url.path());
  EXPECT_EQ(url.lastPathComponent(), "");
  EXPECT_TRUE(url.URLByDeletingLastPathComponent().isNull());
  EXPECT_EQ(url, URL());
  EXPECT_NE(url, URL::URLWithString(""));
}

// RFC 3986 section 5.4: every normal and abnormal example. "http:g" stays itself: this
// parser is a strict one.
TEST(URLTest, ResolvesTheReferenceExamplesOfRFC3986) {
  const URL base = URL::URLWithString("http://a/b/c/d;p?q");
  const std::pair<const char*, const char*> cases[] = {
      {"g:h", "g:h"},
      {"g", "http://a/b/c/g"},
      {"./g", "http://a/b/c/g"},
      {"g/", "http://a/b/c/g/"},
      {"/g", "http://a/g"},
      {"//g", "http://g"},
      {"?y", "http://a/b/c/d;p?y"},
      {"g?y", "http://a/b/c/g?y"},
      {"#s", "http://a/b/c/d;p?q#s"},
      {"g#s", "http://a/b/c/g#s"},
      {"g?y#s", "http://a/b/c/g?y#s"},
      {";x", "http://a/b/c/;x"},
      {"g;x", "http://a/b/c/g;x"},
      {"g;x?y#s", "http://a/b/c/g;x?y#s"},
      {"", "http://a/b/c/d;p?q"},
      {".", "http://a/b/c/"},
      {"./", "http://a/b/c/"},
      {"..", "http://a/b/"},
      {"../", "http://a/b/"},
      {"../g", "http://a/b/g"},
      {"../..", "http://a/"},
      {"../../", "http://a/"},
      {"../../g", "http://a/g"},
      {"../../../g", "http://a/g"},
      {"../../../../g", "http://a/g"},
      {"/./g", "http://a/g"},
      {"/../g", "http://a/g"},
      {"g.", "http://a/b/c/g."},
      {".g", "http://a/b/c/.g"},
      {"g..", "http://a/b/c/g.."},
      {"..g", "http://a/b/c/..g"},
      {"./../g", "http://a/b/g"},
      {"./g/.", "http://a/b/c/g/"},
      {"g/./h", "http://a/b/c/g/h"},
      {"g/../h", "http://a/b/c/h"},
      {"g;x=1/./y", "http://a/b/c/g;x=1/y"},
      {"g;x=1/../y", "http://a/b/c/y"},
      {"g?y/./x", "http://a/b/c/g?y/./x"},
      {"g?y/../x", "http://a/b/c/g?y/../x"},
      {"g#s/./x", "http://a/b/c/g#s/./x"},
      {"g#s/../x", "http://a/b/c/g#s/../x"},
      {"http:g", "http:g"},
  };
  for (const auto& [ref, expected] : cases) {
    SCOPED_TRACE(ref);
    URL url = URL::URLWithString(ref, base);
    ASSERT_FALSE(url.isNull());
    EXPECT_EQ(url.absoluteString(), expected);
    EXPECT_EQ(url.relativeString(), ref);
  }
}

TEST(URLTest, RelativeURLsKeepTheirBaseAndAnswerForTheAbsoluteURL) {
  URL base = URL::URLWithString("http://h:81/dir/page.html?q");
  URL url = URL::URLWithString("img/a%20b.png#top", base);
  EXPECT_EQ(url.relativeString(), "img/a%20b.png#top");
  EXPECT_EQ(url.baseURL(), base);
  EXPECT_EQ(Show(url.host()), "h");
  EXPECT_EQ(Show(url.port()), "81");
  EXPECT_EQ(Show(url.path()), "/dir/img/a b.png");
  EXPECT_EQ(Show(url.percentEncodedPath()), "/dir/img/a%20b.png");
  EXPECT_EQ(url.pathExtension(), "png");
  EXPECT_TRUE(url.absoluteURL().baseURL().isNull());
  EXPECT_EQ(url.absoluteURL().absoluteString(), "http://h:81/dir/img/a%20b.png#top");
  // Equality looks at the text and the base, as the platform's does.
  EXPECT_NE(url, url.absoluteURL());
  EXPECT_EQ(url, URL::URLWithString("img/a%20b.png#top", base));
  // A text with a scheme does not take the base.
  EXPECT_TRUE(URL::URLWithString("https://x/", base).baseURL().isNull());
}

TEST(URLTest, PathComponents) {
  const struct {
    const char* text;
    const char* last;
    const char* extension;
    const char* deleted;
  } cases[] = {
      {"http://a/b/c.tar.gz", "c.tar.gz", "gz", "http://a/b/"},
      {"http://a/b/", "b", "", "http://a/"},
      {"http://a/.profile", ".profile", "", "http://a/"},
      {"http://a/", "/", "", "http://a/../"},
      {"http://a", "", "", "http://a/../"},
      {"http://a/b/c?q#f", "c", "", "http://a/b/"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    URL url = URL::URLWithString(c.text);
    EXPECT_EQ(url.lastPathComponent(), c.last);
    EXPECT_EQ(url.pathExtension(), c.extension);
    EXPECT_EQ(url.URLByDeletingLastPathComponent().absoluteString(), c.deleted);
  }
}

TEST(URLTest, FileURLs) {
  URL url = URL::fileURLWithPath("/tmp/a b/caf\xC3\xA9#1.txt");
  EXPECT_EQ(url.absoluteString(), "file:///tmp/a%20b/caf%C3%A9%231.txt");
  EXPECT_TRUE(url.isFileURL());
  EXPECT_EQ(Show(url.path()), "/tmp/a b/caf\xC3\xA9#1.txt");
  EXPECT_EQ(URL::fileURLWithPath("/tmp", true).absoluteString(), "file:///tmp/");
  char cwd[4096];
  ASSERT_NE(getcwd(cwd, sizeof(cwd)), nullptr);
  EXPECT_EQ(Show(URL::fileURLWithPath("x.txt").path()), std::string(cwd) + "/x.txt");
  EXPECT_FALSE(URL::URLWithString("http://a/").isFileURL());
  EXPECT_TRUE(URL::URLWithString("FILE:///x").isFileURL());
}

TEST(URLTest, PercentDecoding) {
  EXPECT_EQ(Show(StringByRemovingPercentEncoding("a%20b%2fc")), "a b/c");
  EXPECT_EQ(Show(StringByRemovingPercentEncoding("caf%C3%A9")), "caf\xC3\xA9");
  EXPECT_EQ(Show(StringByRemovingPercentEncoding("100%")), "-");
  EXPECT_EQ(Show(StringByRemovingPercentEncoding("%zz")), "-");
  EXPECT_EQ(Show(StringByRemovingPercentEncoding("%FF")), "-");  // not UTF-8
}

TEST(URLTest, StandardizingPaths) {
  const std::pair<const char*, const char*> cases[] = {
      {"http://a//b/./c", "http:/a/b/c"},
      {"http://a/b/c/", "http:/a/b/c"},
      {"/a/b/../c", "/a/c"},
      {"/../a", "/a"},
      {"a/../b", "a/../b"},  // ".." is resolved in absolute paths only
      {"/", "/"},
      {"", ""},
  };
  for (const auto& [in, out] : cases) EXPECT_EQ(StringByStandardizingPath(in), out) << in;
  EXPECT_EQ(StringByStandardizingPath("http://a//b"), StringByStandardizingPath("http://a/b"));
}

TEST(URLTest, ArchivesWithItsBase) {
  URL url = URL::URLWithString("../x?y", URL::URLWithString("g", URL::URLWithString("http://h/a/b/")));
  std::string bytes;
  ASSERT_TRUE(KeyedArchiver::archivedDataWithRootObject(url, &bytes));
  URL back = KeyedUnarchiver::unarchiveObjectOfClassWithData<URL>(bytes);
  EXPECT_EQ(back, url);
  EXPECT_EQ(back.absoluteString(), "http://h/a/x?y");
  // An archived text that is no URL reads back as the null URL.
  Value forged = Value::emptyDictionary();
  forged.set("$class", "NSURL");
  forged.set("relative", "a b");
  ASSERT_TRUE(KeyedArchiver::archivedDataWithRootObject(forged, &bytes));
  EXPECT_TRUE(KeyedUnarchiver::unarchiveObjectOfClassWithData<URL>(bytes).isNull());
}

TEST(URLTest, AssociatedValuesBelongToTheObjectNotToItsText) {
  URL url = URL::URLWithString("http://a.com/x");
  const URL earlier = url;
  url.setAssociatedValue("k", Value("v"));
  URL later = url;
  EXPECT_EQ(earlier.associatedValue("k"), Value("v"));
  EXPECT_EQ(later.associatedValue("k"), Value("v"));
  EXPECT_TRUE(URL::URLWithString("http://a.com/x").associatedValue("k").isNull());
  EXPECT_TRUE(url.URLByDeletingLastPathComponent().associatedValue("k").isNull());
  EXPECT_EQ(url, URL::URLWithString("http://a.com/x"));  // equality ignores them

  later.setAssociatedValue("k", Value());
  EXPECT_TRUE(url.associatedValue("k").isNull());

  URL none;
  none.setAssociatedValue("k", Value("v"));
  EXPECT_TRUE(none.associatedValue("k").isNull());
}

}  // namespace
}  // namespace sdk
