/*
 * Tests the cookie jar through its public methods and through the file it leaves behind. The
 * fixture puts the clock on virtual time, the app folders in a temporary place and the log into a
 * vector, so delays and expiry are driven by hand and log lines can be counted. Most tests file
 * cookies with setCookies(), then compare the "name=value" text that Ask() builds, or the names
 * FileNames() reads back from the archive. Order matters in these strings, so they check the
 * sending order as well as the choice of cookies.
 */
#include "net/cookies/cookie_storage.h"

#include <sys/stat.h>

#include <fstream>

#include <gtest/gtest.h>

#include "net/cookies/cookie_storage_format.h"
#include "sdk/foundation/app_home.h"
#include "sdk/foundation/clock.h"
#include "sdk/foundation/file_util.h"
#include "sdk/foundation/keyed_archive.h"
#include "sdk/foundation/log.h"
#include "sdk/foundation/run_loop.h"

namespace zarvo {
namespace {

using CookiePtr = std::shared_ptr<const sdk::HTTPCookie>;

sdk::URL U(const std::string& text) { return sdk::URL::URLWithString(text); }

// A cookie "name=value" with its domain and path; `expires` in seconds from now (0: a
// session cookie); extra properties on top.
CookiePtr Cookie(const std::string& name, const std::string& value, const std::string& domain,
                 const std::string& path = "/", double expires = 3600, sdk::Value extra = sdk::Value()) {
  sdk::Value p = sdk::Value::emptyDictionary();
  p.set(sdk::kHTTPCookieName, name);
  p.set(sdk::kHTTPCookieValue, value);
  p.set(sdk::kHTTPCookieDomain, domain);
  p.set(sdk::kHTTPCookiePath, path);
  // The date counts from the virtual clock, so a test can step exactly past it. With 0 the
  // property is left out, which makes a session cookie.
  if (expires != 0) p.set(sdk::kHTTPCookieExpires, sdk::Value::withDate(sdk::Clock::now() + expires));
  // Extras are set last, so they can also replace a property set above.
  if (extra.isDictionary())
    for (const auto& [key, value] : extra.dictionary()) p.set(key, value);
  CookiePtr cookie = sdk::HTTPCookie::cookieWithProperties(p);
  // A cookie that could not be made is reported here by name; setCookies() would skip the null
  // silently and the test would fail further on.
  EXPECT_NE(cookie, nullptr) << name;
  return cookie;
}

sdk::Value Props(std::initializer_list<std::pair<const char*, sdk::Value>> entries) {
  sdk::Value p = sdk::Value::emptyDictionary();
  for (const auto& [key, value] : entries) p.set(key, value);
  return p;
}

// "name=value" of each cookie, in order.
std::string Names(const std::vector<CookiePtr>& cookies) {
  std::string s;
  for (const CookiePtr& c : cookies) s += (s.empty() ? "" : " ") + c->name() + "=" + c->value();
  return s;
}

class CookieStorageTest : public testing::Test {
 protected:
  // Virtual time comes first, before anything in a test can read the clock or start a timer.
  void SetUp() override {
    sdk::Clock::useVirtualTime();
    sdk::AppHome::setupTemporary();
    sdk::Log::setSink([this](const std::string& line) { log_.push_back(line); });
    path_ = CookieStorage::defaultStorageLocation();
  }
  void TearDown() override {
    // What is still queued runs while the sink and the virtual clock are in place. The sink
    // captures this fixture, so it must be taken out before the fixture is destroyed.
    sdk::RunLoop::main().runUntilIdle();
    sdk::Log::setSink({});
    sdk::Clock::useRealTime();
  }

  std::string Ask(const std::shared_ptr<CookieStorage>& jar, const std::string& url) {
    return Names(jar->cookiesForURL(U(url)));
  }
  // The names of the cookies the file holds, in its order.
  std::string FileNames() {
    std::string bytes;
    // The marker tells a file that was never written from an archive that holds no cookies, which
    // gives an empty string.
    if (!sdk::FileData::read(path_, &bytes)) return "<no file>";
    sdk::Value root = sdk::KeyedUnarchiver::unarchiveObjectWithData(bytes);
    std::string s;
    for (const sdk::Value& p : root.array()) s += (s.empty() ? "" : " ") + p[sdk::kHTTPCookieName].string();
    return s;
  }

  std::string path_;
  std::vector<std::string> log_;
};

TEST_F(CookieStorageTest, ASameCookieIsReplacedInPlaceAndOnesOfOtherPathsStayBeside) {
  auto jar = CookieStorage::initWithStorageLocation(path_);
  // The two cookies named "a" differ in path, so they are held side by side.
  jar->setCookies({Cookie("a", "1", "news.example.com"), Cookie("b", "1", "news.example.com"),
                   Cookie("a", "2", "news.example.com", "/feed")},
                  U("http://news.example.com/"));
  // The upper-case domain must land on the same key: "a" with path "/" changes from 1 to 3 and
  // keeps its place before "b", while the "/feed" one keeps its value 2.
  jar->setCookies({Cookie("a", "3", "NEWS.example.com")}, U("http://news.example.com/"));
  EXPECT_EQ(Ask(jar, "http://news.example.com/feed/x"), "a=3 b=1 a=2");
  EXPECT_EQ(Ask(jar, "http://news.example.com/"), "a=3 b=1");
}

TEST_F(CookieStorageTest, SecureCookiesComeOnlyFromAndGoOnlyToHttps) {
  sdk::Value secure = Props({{sdk::kHTTPCookieSecure, "TRUE"}});
  auto jar = CookieStorage::initWithStorageLocation(path_);
  // This secure cookie comes over http and must be dropped on arrival, so not even the https
  // request below shows it.
  jar->setCookies({Cookie("fromHttp", "1", "example.com", "/", 3600, secure)}, U("http://example.com/"));
  jar->setCookies({Cookie("fromHttps", "1", "example.com", "/", 3600, secure), Cookie("plain", "1", "example.com")},
                  U("https://example.com/"));
  EXPECT_EQ(Ask(jar, "https://example.com/"), "fromHttps=1 plain=1");
  // The secure cookie is held but stays back from the http request.
  EXPECT_EQ(Ask(jar, "http://example.com/"), "plain=1");
}

// Where a response may set cookies: its own host, or a domain its host belongs to that is
// no public suffix.
TEST_F(CookieStorageTest, AResponseSetsCookiesOnlyForItsOwnSite) {
  struct Case {
    const char* domain;
    bool filed;
  } cases[] = {
      {"www.example.com", true},
      {".example.com", true},
      {".www.example.com", true},
      {"example.com", true},
      {"other.com", false},
      {".other.com", false},
      {".com", false},
      {".co.uk", false},
      {".badexample.com", false},
      {".ww.example.com", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.domain);
    // Each case has a jar on a file of its own, so a cookie filed by one case cannot show up in
    // the next.
    auto jar = CookieStorage::initWithStorageLocation(path_ + "-" + c.domain);
    jar->setCookies({Cookie("c", "1", c.domain)}, U("http://www.example.com/"));
    std::string host = c.domain[0] == '.' ? "www" + std::string(c.domain) : c.domain;
    EXPECT_EQ(Ask(jar, "http://" + host + "/"), c.filed ? "c=1" : "");
  }
}

TEST_F(CookieStorageTest, HostsGetTheirOwnAndTheirDomainsCookies) {
  auto jar = CookieStorage::initWithStorageLocation(path_);
  // The domain cookie is filed first, yet the answers below list it last, because the host table
  // is read before the domain table.
  jar->setCookies({Cookie("dom", "1", ".example.com")}, U("http://example.com/"));
  jar->setCookies({Cookie("bare", "1", "example.com")}, U("http://example.com/"));
  jar->setCookies({Cookie("sub", "1", "a.example.com")}, U("http://a.example.com/"));
  // b.a.example.com gets the domain cookie but not "sub", which belongs to the host a.example.com
  // alone.
  struct Case {
    const char* url;
    const char* sent;
  } cases[] = {
      {"http://a.example.com/", "sub=1 dom=1"},  // host cookies first
      {"http://A.EXAMPLE.COM/", "sub=1 dom=1"}, {"http://b.a.example.com/", "dom=1"},
      {"http://example.com/", "bare=1 dom=1"},  // the bare domain gets its domain's cookies
      {"http://badexample.com/", ""},           {"http://com/", ""},
  };
  for (const Case& c : cases) EXPECT_EQ(Ask(jar, c.url), c.sent) << c.url;
}

TEST_F(CookieStorageTest, PathsMatchOnSlashBoundaries) {
  auto jar = CookieStorage::initWithStorageLocation(path_);
  jar->setCookies({Cookie("root", "1", "example.com", "/"), Cookie("a", "1", "example.com", "/a"),
                   Cookie("aslash", "1", "example.com", "/a/")},
                  U("http://example.com/"));
  // A cookie path of "/a" covers "/a" and "/a/b" but not "/ab"; "/a/" does not cover "/a" itself.
  // Case counts, and the query string is no part of the path.
  struct Case {
    const char* url;
    const char* sent;
  } cases[] = {
      {"http://example.com/a", "root=1 a=1"},
      {"http://example.com/a/b", "root=1 a=1 aslash=1"},
      {"http://example.com/ab", "root=1"},
      {"http://example.com/", "root=1"},
      {"http://example.com", "root=1"},
      {"http://example.com/A", "root=1"},
      {"http://example.com/a?x=/a/b", "root=1 a=1"},
  };
  for (const Case& c : cases) EXPECT_EQ(Ask(jar, c.url), c.sent) << c.url;
}

TEST_F(CookieStorageTest, PortListsAgainstTheRequestPort) {
  auto jar = CookieStorage::initWithStorageLocation(path_);
  // Both cookies are accepted from port 80, since setCookies() does not look at the port list; it
  // is applied when a request asks.
  jar->setCookies({Cookie("p8080", "1", "example.com", "/", 3600, Props({{sdk::kHTTPCookiePort, "8080"}})),
                   Cookie("p80", "1", "example.com", "/", 3600, Props({{sdk::kHTTPCookiePort, "80,443"}}))},
                  U("http://example.com/"));
  // URLs without a port count as 80 for http and 443 for https, so "80,443" fits both.
  EXPECT_EQ(Ask(jar, "http://example.com/"), "p80=1");
  EXPECT_EQ(Ask(jar, "http://example.com:8080/"), "p8080=1");
  EXPECT_EQ(Ask(jar, "https://example.com/"), "p80=1");
}

TEST_F(CookieStorageTest, ExpiredCookiesAreNotSentAndTheNextSaveDropsThem) {
  auto jar = CookieStorage::initWithStorageLocation(path_);
  jar->setCookies({Cookie("short", "1", "example.com", "/", 10), Cookie("long", "1", "example.com")},
                  U("http://example.com/"));
  // Neither cookie has expired yet, so the file holds both and the later save has something to
  // remove.
  ASSERT_TRUE(jar->flush());
  EXPECT_EQ(FileNames(), "short long");
  // One second past the 10 of "short"; "long" has 3600.
  sdk::Clock::advance(11);
  EXPECT_EQ(Ask(jar, "http://example.com/"), "long=1");
  ASSERT_TRUE(jar->save());
  EXPECT_EQ(FileNames(), "long");

  // A response that sets a cookie with a past date deletes it.
  jar->setCookies({Cookie("long", "gone", "example.com", "/", -1)}, U("http://example.com/"));
  // The past-dated cookie took the place of the one held and is itself expired, so nothing is
  // sent.
  EXPECT_EQ(Ask(jar, "http://example.com/"), "");
  ASSERT_TRUE(jar->flush());
  // The file is still there and holds an empty array, which is not the same as "<no file>".
  EXPECT_EQ(FileNames(), "");
}

TEST_F(CookieStorageTest, ChangesSaveOnceThreeSecondsAfterTheLast) {
  auto jar = CookieStorage::initWithStorageLocation(path_);
  // Session cookies alone never save.
  jar->setCookies({Cookie("session", "1", "example.com", "/", 0)}, U("http://example.com/"));
  // Nothing the file would hold has changed, so no timer is started.
  EXPECT_FALSE(jar->isSavePending());

  jar->setCookies({Cookie("first", "1", "example.com")}, U("http://example.com/"));
  EXPECT_TRUE(jar->isSavePending());
  // At 2 seconds the first change is still waiting for its 3.
  sdk::RunLoop::main().advance(2.0);
  EXPECT_EQ(FileNames(), "<no file>");
  jar->setCookies({Cookie("second", "1", "example.com")}, U("http://example.com/"));
  // Now at 4.5 seconds: the save due at 3 was cancelled, and the one for the second change is due
  // at 5.
  sdk::RunLoop::main().advance(2.5);
  EXPECT_EQ(FileNames(), "<no file>") << "the second change put the save off";
  // At 5.5 seconds the single save has run, with both cookies in it.
  sdk::RunLoop::main().advance(1.0);
  EXPECT_EQ(FileNames(), "first second") << "the session cookie is never written";
  EXPECT_FALSE(jar->isSavePending());

  struct stat st {};
  ASSERT_EQ(::stat(path_.c_str(), &st), 0);
  // The mask leaves the permission bits and drops the file type, which st_mode holds too.
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  ASSERT_EQ(::stat(path_.substr(0, path_.rfind('/')).c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0700u);
}

TEST_F(CookieStorageTest, FlushSavesAtOnceAndCancelsTheDelayedSave) {
  auto jar = CookieStorage::initWithStorageLocation(path_);
  jar->setCookies({Cookie("a", "1", "example.com")}, U("http://example.com/"));
  ASSERT_TRUE(jar->flush());
  EXPECT_FALSE(jar->isSavePending());
  EXPECT_EQ(FileNames(), "a");
}

TEST_F(CookieStorageTest, TheFileBringsBackPersistentCookiesOnly) {
  {
    auto jar = CookieStorage::initWithStorageLocation(path_);
    jar->setCookies({Cookie("dom", "1", ".example.com"), Cookie("host", "1", "www.example.com", "/x"),
                     Cookie("session", "1", "www.example.com", "/", 0)},
                    U("http://www.example.com/"));
    // Leaving the block drops the first jar, and flush() has to come before that because the
    // destructor does not save.
    ASSERT_TRUE(jar->flush());
  }
  auto jar = CookieStorage::initWithStorageLocation(path_);
  // The domain cookie was set first but host cookies lead the answer, and the session cookie is
  // not in the file.
  EXPECT_EQ(Ask(jar, "http://www.example.com/x"), "host=1 dom=1");
  EXPECT_FALSE(jar->isSavePending()) << "reading the file changes nothing";
}

TEST_F(CookieStorageTest, ADamagedFileIsKeptAsideAndTheJarStartsEmpty) {
  struct Case {
    const char* name;
    std::string bytes;
  } cases[] = {
      {"not an archive", "garbage"},
      {"an archive of no array", ""},
  };
  // The second case is a sound archive whose root is a text, so it passes the unarchiver and is
  // turned down by the check for an array.
  ASSERT_TRUE(sdk::KeyedArchiver::archivedDataWithRootObject(sdk::Value("text"), &cases[1].bytes));
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The case's index in the table makes the file name, so each case damages a file of its own.
    // The folder is made by hand because the stream below does not create folders.
    std::string path = path_ + "-" + std::to_string(&c - cases);
    ::mkdir(path.substr(0, path.rfind('/')).c_str(), 0700);
    std::ofstream(path) << c.bytes;
    // Emptied for each case, so that exactly one line can be expected.
    log_.clear();
    auto jar = CookieStorage::initWithStorageLocation(path);
    EXPECT_TRUE(sdk::FileData::hasKeptAside(path));
    ASSERT_EQ(log_.size(), 1u);
    EXPECT_NE(log_[0].find(path), std::string::npos) << log_[0];
    EXPECT_EQ(Ask(jar, "http://example.com/"), "");
    // Once the damaged file is out of the way the jar may write again, and the save must leave the
    // kept copy byte for byte as it was.
    jar->setCookies({Cookie("new", "1", "example.com")}, U("http://example.com/"));
    EXPECT_TRUE(jar->flush());
    std::string kept;
    ASSERT_TRUE(sdk::FileData::read(path + ".damaged", &kept));
    EXPECT_EQ(kept, c.bytes);
  }
}

}  // namespace
}  // namespace zarvo
