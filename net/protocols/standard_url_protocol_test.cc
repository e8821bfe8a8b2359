// The direct loader end to end: loads through StandardURLProtocol over the built-in HTTP
// loader against loopback servers (the test HTTP server, or a server the test answers by
// hand), with the shared URL cache in place.
#include "net/protocols/standard_url_protocol.h"

#include <sqlite3.h>

#include <filesystem>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "net/cache/zarvo_url_cache.h"
#include "net/loading/url_request_zarvo.h"
#include "net/loading/zv_connections_monitor.h"
#include "net/request/url_request_zarvo.h"
#include "sdk/foundation/app_home.h"
#include "sdk/foundation/clock.h"
#include "sdk/foundation/run_loop.h"
#include "sdk/foundation/testing/test_url_protocol.h"
#include "sdk/foundation/thread.h"
#include "sdk/foundation/user_defaults.h"
#include "sdk/network/reachability.h"
#include "sdk/network/testing/test_http_server.h"
#include "sdk/network/testing/test_loopback_server.h"
#include "sdk/security/testing/test_certificates.h"
#include "sdk/security/trust.h"
#include "services/shell/settings.h"

namespace zarvo {
namespace {

using sdk_test::RunMainLoopUntil;

sdk::URL url(const std::string& text) { return sdk::URL::URLWithString(text); }

// A web view's browser as the requests name it.
class Browser : public WebViewRequestDelegate {
 public:
  // Arrives on the loading thread while the test reads on its own, hence the lock around the lists
  // and the copies that the getters return.
  void didReceiveSecurity(int32_t security) override {
    std::lock_guard<std::mutex> lock(mutex_);
    securities_.push_back(security);
  }
  void didReceiveAuth(const WebViewAuthRequest& request) override {
    std::lock_guard<std::mutex> lock(mutex_);
    // Noted at the moment of the call, since the test can ask only later, when the calling thread
    // is no longer known.
    authOnMainThread_ = sdk::Thread::isMainThread();
    auths_.push_back(request);
  }
  std::vector<int32_t> securities() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return securities_;
  }
  std::vector<WebViewAuthRequest> auths() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return auths_;
  }
  bool authOnMainThread() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return authOnMainThread_;
  }
  void didShowErrorPage(const sdk::URL& url) override {
    std::lock_guard<std::mutex> lock(mutex_);
    errorPages_.push_back(url.absoluteString());
  }
  std::vector<std::string> errorPages() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return errorPages_;
  }

 private:
  mutable std::mutex mutex_;
  std::vector<std::string> errorPages_;
  std::vector<int32_t> securities_;
  std::vector<WebViewAuthRequest> auths_;
  bool authOnMainThread_ = false;
};

// One load and what its owner was told.
struct Load {
  // The recorder outlives the load, so a test can read its events after the loader has ended or
  // been cancelled.
  std::shared_ptr<sdk_test::RecordingURLLoaderDelegate> owner;
  std::shared_ptr<sdk::URLLoader> loader;

  // Joins the pieces in the order of their arrival. The prefix "data " has 5 characters, so the
  // events "data hel" and "data lo" give "hello", however the transport split the body.
  std::string body() const {
    std::string body;
    for (const std::string& event : owner->events())
      if (event.starts_with("data ")) body += event.substr(5);
    return body;
  }
  // The events without the data.
  std::vector<std::string> steps() const {
    // Leaves out the data events because their number depends on how the body was split; what
    // remains can be compared exactly.
    std::vector<std::string> steps;
    for (const std::string& event : owner->events())
      if (!event.starts_with("data ")) steps.push_back(event);
    return steps;
  }
  std::shared_ptr<const sdk::URLResponse> response() const { return owner->lastResponse(); }
  std::optional<std::string> header(const char* name) const {
    // No response yet, or one that is not HTTP, reads as a missing header.
    auto r = response();
    return r && r->asHTTP() ? r->asHTTP()->valueForHTTPHeaderField(name) : std::nullopt;
  }
};

// Reads one request (to its blank line) from the next connection, answers it and closes
// the connection; the request's text, or "" when none came.
std::string Serve(sdk_test::LoopbackServer& server, const std::string& response) {
  // Empty text tells the caller that no request came, and comparisons with the expected request
  // line then fail.
  if (!server.accept()) return "";
  std::string request;
  while (request.find("\r\n\r\n") == std::string::npos) {
    std::string part = server.receive(1);
    // An empty part means that nothing more will come; without the break a request cut off before
    // its blank line would loop forever.
    if (part.empty()) break;
    request += part;
  }
  server.send(response);
  // Closing makes the next request open a new connection, so one call of this function stands for
  // one request and the calls follow the order of the requests.
  server.closeConnection();
  return request;
}

// Gives each test fresh settings, a fresh cache and no certificate exceptions, and offers two
// servers: one with ready-made paths, and one whose answers the test writes by hand. Tests build a
// request as a document or subresource, start it with start() or run(), and read the outcome from
// the Load. Much of the state is shared by the process, so what SetUp() and the tests change is
// put back in TearDown(), after the loads have been cancelled.
class DirectLoadTest : public testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(http_.ok());
    ASSERT_TRUE(server_.ok());
    // The process number keeps test programs that run at the same time out of each other's
    // folders; a leftover folder with the same number is removed next.
    bundle_ = std::filesystem::temp_directory_path() / ("zarvo-direct-test-" + std::to_string(getpid()));
    std::filesystem::remove_all(bundle_);
    std::filesystem::create_directories(bundle_);
    // The error pages are copied into the temporary bundle because the tests below expect their
    // text in place of failed documents.
    for (const char* page : {"Error.html", "SSLError.html"})
      std::filesystem::copy_file(std::filesystem::path(ZARVO_BUNDLE_DIR) / page, bundle_ / page);
    sdk::AppHome::setupTemporary(bundle_.string());
    // The defaults are reset before the mode is written; the other way round the reset would wipe
    // the mode. This also puts the byte counter back.
    sdk::UserDefaults::resetStandard();
    Settings::setInteger(CompressionModeNormal, kSettingsCompressionMode);
    cache_ = ZarvoURLCache::create(1 << 20, 0, "cache", 1 << 20, 0, std::nullopt, nullptr);
    // The exception table lives as long as the process, so an acceptance made in one test would
    // otherwise let a later one pass.
    StandardURLProtocol::clearCertificateExceptions();
    // Makes the application's agent non-empty, so that the loader sets it on requests; the byte
    // counter test looks for it on the wire.
    CommonURLProtocol::createUserAgent("Test (Phone) Mobile/1");
  }
  void TearDown() override {
    // Some tests leave a load waiting, for a login for instance. The loads are cancelled and the
    // main queue drained while the cache and the bundle still exist, so no late call meets them
    // gone.
    for (const Load& load : loads_) load.loader->cancel();
    sdk::RunLoop::main().runUntilIdle();
    sdk::URLCache::setSharedURLCache(nullptr);
    // The test anchors, the pretended network state and the virtual clock are global too; left in
    // place they would change the tests that run afterwards.
    sdk::SecTrust::setAdditionalSystemAnchorsForTesting({});
    sdk::ReachabilityMonitor::useSystemState();
    sdk::Clock::useRealTime();
    std::filesystem::remove_all(bundle_);
  }

  static std::shared_ptr<sdk::UserDefaults> defaults() { return sdk::UserDefaults::standard(); }
  std::string loopback(const std::string& path) const {
    return "http://127.0.0.1:" + std::to_string(server_.port()) + path;
  }

  // A request the web view's browser issued for a document.
  sdk::URLRequest document(const std::string& address) {
    // The tab number and the delegate make this a browser's load. The delegate is how error pages,
    // security results and login questions reach browser_.
    sdk::URLRequest request = documentRequestWithURL(url(address));
    setWebViewIdentifier(request, 1);
    setWebReqDelegate(request, browser_);
    return request;
  }
  // A picture or script of that document.
  sdk::URLRequest subresource(const std::string& address) {
    sdk::URLRequest request(url(address));
    // The main document differs from the request's own address, which makes the request a part of
    // a page and not the page itself.
    request.setMainDocumentURL(url("http://page.test/"));
    setWebViewIdentifier(request, 1);
    setWebReqDelegate(request, browser_);
    return request;
  }

  Load start(const sdk::URLRequest& request) {
    Load load{std::make_shared<sdk_test::RecordingURLLoaderDelegate>(), nullptr};
    sdk::URLLoader::Options options;
    // Only the plain class is offered, without a proxy in front, so the loads go through the
    // direct loader in the compressing modes as well.
    options.protocolClasses = std::vector{StandardURLProtocol::protocolClass()};
    load.loader = sdk::URLLoader::start(request, load.owner, options);
    // Kept so that TearDown() can cancel the load even when the test returns early on a failed
    // assertion.
    loads_.push_back(load);
    return load;
  }
  Load run(const sdk::URLRequest& request) {
    Load load = start(request);
    // A load that does not end within 20 seconds is reported with its address, and the test goes
    // on with what was recorded up to then.
    EXPECT_TRUE(RunMainLoopUntil([&] { return load.owner->ended(); }, 20)) << request.url().absoluteString();
    return load;
  }

  // A copy in the shared cache for the address.
  void cache(const std::string& address, int64_t status, sdk::HTTPHeaderFields fields, std::string body) {
    auto response = std::make_shared<sdk::HTTPURLResponse>(url(address), status, "HTTP/1.1", std::move(fields));
    cache_->storeCachedResponse(std::make_shared<sdk::CachedURLResponse>(response, std::move(body)),
                                sdk::URLRequest(url(address)));
    // Stores are queued, so this waits until the copy can be found. A load started sooner could
    // miss it and ask the server.
    EXPECT_TRUE(cached(address));
  }
  // Whether the shared cache holds a copy for the address (stores are queued: waits a
  // little for one).
  bool cached(const std::string& address, double seconds = 5) {
    // Returns as soon as a copy appears, but can say no only after the full wait; tests that
    // expect no copy therefore pass a shorter time.
    return RunMainLoopUntil([&] { return cache_->cachedResponseForRequest(sdk::URLRequest(url(address))) != nullptr; },
                            seconds);
  }
  bool requested(const std::string& path) const {
    // The quotes around the path make the match exact: a logged "/hello?fresh2" does not count as
    // "/hello?fresh".
    return http_.fetch("/log").find("\"" + path + "\"") != std::string::npos;
  }

  sdk_test::TestHTTPServer http_;
  sdk_test::LoopbackServer server_;
  std::filesystem::path bundle_;
  std::shared_ptr<ZarvoURLCache> cache_;
  std::shared_ptr<Browser> browser_ = std::make_shared<Browser>();
  std::vector<Load> loads_;
};

TEST(StandardURLProtocolClassTest, TakesOnlyPlainWebRequests) {
  struct Row {
    const char* address;
    bool marked;
    bool taken;
  } rows[] = {
      {"http://a.test/", false, true},         {"https://a.test/", false, true}, {"http://a.test/", true, false},
      {"zarvo:about", false, false},           {"ftp://a.test/f", false, false}, {"HTTP://a.test/", false, false},
      {"zarvo-error://a.test/", false, false},
  };
  // The addresses go in as they stand, without being made canonical first, which is why the scheme
  // in capitals is refused.
  for (const Row& row : rows) {
    sdk::URLRequest request(url(row.address));
    if (row.marked) sdk::URLProtocol::setProperty(sdk::Value(""), kZarvoRecursiveRequestKey, request);
    EXPECT_EQ(StandardURLProtocol::canInitWithRequest(request), row.taken) << row.address;
  }
}

TEST_F(DirectLoadTest, AFreshCopyIsServedWithoutAsking) {
  std::string address = http_.http("/hello?fresh");
  // The copy is 30 seconds old with a limit of 60, so it has 30 left. Its Cache-Control says
  // no-store, and it is served all the same: freshness follows the limit kept under
  // kZarvoCacheControlHeader.
  cache(address, 200,
        {{"Cache-Control", "no-store"},
         {kZarvoCacheControlHeader, "max-age=60"},
         {"Date", CommonURLProtocol::formatHTTPDate(sdk::Clock::now() - 30)}},
        "from the cache");
  Load load = run(document(address));
  EXPECT_EQ(load.steps(), (std::vector<std::string>{"send " + address, "response 200", "finish"}));
  EXPECT_EQ(load.body(), "from the cache");
  EXPECT_FALSE(requested("/hello?fresh"));
  // A load answered from the cache has to end its activity too; otherwise the counter would stay
  // above zero.
  EXPECT_TRUE(RunMainLoopUntil([] { return ZVConnectionsMonitor::shared().activeConnectionsCounter() == 0; }));
}

// A copy kept on disk is read from its row when the load uses it; one whose stored
// response no longer reads is no copy: the load asks the server, as for a URL never kept.
TEST_F(DirectLoadTest, ADiskCopyWhoseResponseDoesNotReadIsLoadedAfresh) {
  // Replaces the fixture's cache by one without room in memory, so the copies have to be read back
  // from the disk.
  cache_ = ZarvoURLCache::create(0, 1 << 20, "disk-cache", 1 << 20, 0, std::nullopt, nullptr);
  ASSERT_TRUE(cache_->normalCache()->disk());
  const sdk::HTTPHeaderFields fresh{{"Cache-Control", "no-store"},
                                    {kZarvoCacheControlHeader, "max-age=60"},
                                    {"Date", CommonURLProtocol::formatHTTPDate(sdk::Clock::now() - 30)}};
  const std::string sound = http_.http("/hello?sound"), broken = http_.http("/hello?broken");
  cache(sound, 200, fresh, "from the disk");
  cache(broken, 200, fresh, "from the disk");
  // The rows must be in the database before it is opened by hand, or the update below would find
  // nothing to change.
  cache_->normalCache()->waitUntilWritten();
  sqlite3* db = nullptr;
  ASSERT_EQ(sqlite3_open(cache_->normalCache()->disk()->path().c_str(), &db), SQLITE_OK);
  // The cache has the same database open, so the statement waits up to 5 seconds for a lock and
  // does not fail at once.
  sqlite3_busy_timeout(db, 5000);
  const std::string corrupt = "UPDATE cache SET response=x'62706c6973743030' WHERE url='" + broken + "'";
  EXPECT_EQ(sqlite3_exec(db, corrupt.c_str(), nullptr, nullptr, nullptr), SQLITE_OK);
  // Exactly one row changed: the damage hit the intended copy and left the sound one alone, which
  // makes the two loads below a fair comparison.
  EXPECT_EQ(sqlite3_changes(db), 1);
  sqlite3_close(db);

  Load kept = run(document(sound));
  EXPECT_EQ(kept.steps(), (std::vector<std::string>{"send " + sound, "response 200", "finish"}));
  EXPECT_EQ(kept.body(), "from the disk");
  EXPECT_FALSE(requested("/hello?sound"));

  // The address and the freshness are as good as those of the sound copy; the unreadable response
  // alone sends this load to the server, whose body is "hello".
  Load load = run(document(broken));
  EXPECT_EQ(load.steps(), (std::vector<std::string>{"send " + broken, "response 200", "finish"}));
  EXPECT_EQ(load.body(), "hello");
  EXPECT_TRUE(requested("/hello?broken"));
}

TEST_F(DirectLoadTest, AStaleCopyIsRevalidatedAndA304AnsweredFromIt) {
  std::string address = http_.http("/etag");
  cache(
      address, 200,
      {{"ETag", "\"v1\""}, {"X-Old", "kept"}, {"Cache-Control", "no-cache"}, {"Date", "Mon, 01 Jan 2024 00:00:00 GMT"}},
      "cached body");
  // The 304 stays inside the loader: the owner sees a plain 200 with the stored body and does not
  // learn that the server was asked.
  Load load = run(document(address));
  EXPECT_EQ(load.steps(), (std::vector<std::string>{"send " + address, "response 200", "finish"}));
  EXPECT_EQ(load.body(), "cached body");
  // X-Old is set in the stored copy, while the Date checked next has changed: the delivered
  // headers join those of the copy with those of the 304.
  EXPECT_EQ(load.header("X-Old"), "kept");
  EXPECT_NE(load.header("Date"), "Mon, 01 Jan 2024 00:00:00 GMT");  // the 304's own Date
  // The web view is told no-store, and the policy itself moves to kZarvoCacheControlHeader, the
  // same arrangement that the stored copy of the fresh test has.
  EXPECT_EQ(load.header("Cache-Control"), "no-store");
  EXPECT_EQ(load.header(kZarvoCacheControlHeader), "no-cache");
  EXPECT_TRUE(requested("/etag"));
}

// A filter that marks a web view's document once per load, as the page script is put in,
// with a stamp that stands for the run's bridge token. Only documents whose query is
// "stamped" are marked, so that the other tests of this program see their bodies as sent.
class StampFilter : public ConnectionDataFilter {
 public:
  static StampFilter& shared() {
    // Registers the filter once for the whole program, however many tests ask for it. A second
    // registration would be a second filter on the same documents.
    static StampFilter* const filter = [] {
      auto made = std::make_shared<StampFilter>();
      ZVConnectionsMonitor::shared().addConnectionDataFilter(made);
      return made.get();  // the monitor keeps it
    }();
    return *filter;
  }
  void setStamp(std::string stamp) {
    std::lock_guard<std::mutex> lock(mutex_);
    stamp_ = std::move(stamp);
  }
  std::string filterConnection(const std::shared_ptr<sdk::URLProtocol>& protocol, std::string data) override {
    auto* load = dynamic_cast<CommonURLProtocol*>(protocol.get());
    // The null check comes first because the cast fails for other protocols. A load that is
    // already marked passes unchanged, so of a body in several pieces only the first gets the
    // stamp.
    if (!load || load->isScriptInjected() || load->request().url().query() != "stamped" || !load->response())
      return data;
    // The stamp is set by the test's thread and read where the data arrives.
    std::lock_guard<std::mutex> lock(mutex_);
    data.insert(0, "<!--" + stamp_ + "-->");
    load->setScriptInjected(true);
    return data;
  }

 private:
  std::mutex mutex_;
  std::string stamp_;
};

// What a filter puts into a document is for the load that shows it: the cache keeps the
// document as the server sent it, and a copy delivered later, fresh or after a 304, passes
// the filters again.
TEST_F(DirectLoadTest, TheCacheKeepsADocumentAsSentAndEachDeliveryIsFilteredAfresh) {
  StampFilter& filter = StampFilter::shared();
  const std::string kept = http_.http("/sample/kept?stamped");
  filter.setStamp("first run");
  Load first = run(document(kept));
  // Searching backwards from position 0 can match only at the start, so this checks that the body
  // begins with the stamp.
  EXPECT_EQ(first.body().rfind("<!--first run--><!DOCTYPE html>", 0), 0u) << first.body();
  // An assertion, not an expectation, because the copy is dereferenced below.
  ASSERT_TRUE(cached(kept));
  std::shared_ptr<const sdk::CachedURLResponse> copy = cache_->cachedResponseForRequest(sdk::URLRequest(url(kept)));
  // The delivered body without its stamp must equal the stored one byte for byte: the copy was
  // taken before the filter changed the data.
  EXPECT_EQ(copy->data(), first.body().substr(std::string("<!--first run-->").size()));

  filter.setStamp("second run");
  Load second = run(document(kept));
  EXPECT_EQ(second.body().rfind("<!--second run--><!DOCTYPE html>", 0), 0u) << second.body();
  // Finding the first run's stamp here would mean that a filtered body had been stored.
  EXPECT_EQ(second.body().find("first run"), std::string::npos);
  std::string log = http_.fetch("/log");
  // The first and the last occurrence are the same, so the path was logged no more than once: the
  // second load came from the cache.
  EXPECT_EQ(log.find("/sample/kept"), log.rfind("/sample/kept")) << "asked twice: " << log;

  // A stale copy confirmed by a 304.
  const std::string confirmed = http_.http("/etag?stamped");
  // The copy demands revalidation, so this delivery takes the 304 path, and the filter has to see
  // the stored body there as well.
  cache(confirmed, 200, {{"ETag", "\"v1\""}, {"Cache-Control", "no-cache"}, {"Content-Type", "text/html"}},
        "<p>kept</p>");
  Load revalidated = run(document(confirmed));
  EXPECT_EQ(revalidated.steps(), (std::vector<std::string>{"send " + confirmed, "response 200", "finish"}));
  EXPECT_EQ(revalidated.body(), "<!--second run--><p>kept</p>");
}

TEST_F(DirectLoadTest, ConditionalHeadersComeFromTheCopy) {
  struct Row {
    const char* name;
    sdk::HTTPHeaderFields fields;
    int64_t status;
    const char* expected;  // null: no conditional header
  } rows[] = {
      {"Last-Modified and Etag",
       {{"Last-Modified", "LM"}, {"Etag", "\"e\""}},
       200,
       "If-Modified-Since: LM\r\nIf-None-Match: \"e\""},
      {"Date alone",
       {{"Date", "Mon, 01 Jan 2024 00:00:00 GMT"}},
       200,
       "If-Modified-Since: Mon, 01 Jan 2024 00:00:00 GMT"},
      {"not a 200", {{"Etag", "\"e\""}}, 203, nullptr},
  };
  for (const Row& row : rows) {
    // The row's index makes the address, /cond-0 to /cond-2, so no row finds the copy of another.
    std::string address = loopback(std::string("/cond-") + std::to_string(&row - rows));
    cache(address, row.status, row.fields, "old");
    Load load = start(document(address));
    std::string request = Serve(server_, "HTTP/1.1 200 OK\r\nContent-Length: 3\r\nConnection: close\r\n\r\nnew");
    ASSERT_TRUE(RunMainLoopUntil([&] { return load.owner->ended(); }));
    EXPECT_EQ(load.body(), "new") << row.name;
    if (row.expected) {
      std::string expected = row.expected;
      // The expected text may hold two header lines. They are looked for one by one, so their
      // order in the request does not matter: the first row becomes "If-Modified-Since: LM" and
      // the If-None-Match line.
      size_t split = expected.find("\r\n");
      EXPECT_NE(request.find(expected.substr(0, split)), std::string::npos) << row.name << "\n" << request;
      if (split != std::string::npos) {
        EXPECT_NE(request.find(expected.substr(split + 2)), std::string::npos) << row.name << "\n" << request;
      }
    } else {
      // Searching for the mere start of the names rules out both conditional headers at once.
      EXPECT_EQ(request.find("If-"), std::string::npos) << row.name << "\n" << request;
    }
  }
}

TEST_F(DirectLoadTest, ARemembered301IsFollowedWithoutAsking) {
  std::string from = loopback("/moved"), to = loopback("/there");
  Load first = start(document(from));
  std::string request = Serve(server_,
                              "HTTP/1.1 301 Moved\r\nLocation: /there\r\nContent-Length: 0\r\n"
                              "Connection: close\r\n\r\n");
  EXPECT_TRUE(request.starts_with("GET /moved ")) << request;
  request = Serve(server_, "HTTP/1.1 200 OK\r\nContent-Length: 5\r\nConnection: close\r\n\r\nthere");
  EXPECT_TRUE(request.starts_with("GET /there ")) << request;
  ASSERT_TRUE(RunMainLoopUntil([&] { return first.owner->ended(); }));
  EXPECT_EQ(first.body(), "there");
  // The redirect is stored through a queue; the second load may start only when the copy is there,
  // or it would ask for /moved again.
  ASSERT_TRUE(cached(from));

  Load second = start(document(from));
  // One answer is enough this time, because the first request to reach the server is already the
  // one for /there.
  request = Serve(server_, "HTTP/1.1 200 OK\r\nContent-Length: 5\r\nConnection: close\r\n\r\nagain");
  EXPECT_TRUE(request.starts_with("GET /there ")) << "the 301 came from the cache: " << request;
  ASSERT_TRUE(RunMainLoopUntil([&] { return second.owner->ended(); }));
  EXPECT_EQ(second.body(), "again");
  // The owner is told of the remembered redirect just as if the server had sent it, so the address
  // it shows can change.
  EXPECT_EQ(second.steps().at(1), "redirect 301 " + to);
}

TEST_F(DirectLoadTest, A302OrANoStore301IsNotRemembered) {
  for (const char* redirect : {"HTTP/1.1 302 Found\r\n", "HTTP/1.1 301 Moved\r\nCache-Control: no-store\r\n"}) {
    std::string from = loopback("/temporary");
    // The second attempt is the proof: it must ask for the old address again, which a remembered
    // redirect would have skipped.
    for (int attempt = 0; attempt < 2; attempt++) {
      Load load = start(document(from));
      std::string request =
          Serve(server_, std::string(redirect) + "Location: /x\r\nContent-Length: 0\r\nConnection: close\r\n\r\n");
      EXPECT_TRUE(request.starts_with("GET /temporary ")) << redirect << attempt;
      // Answers the request for the redirect's target, so that the load can end.
      Serve(server_, "HTTP/1.1 200 OK\r\nContent-Length: 1\r\nConnection: close\r\n\r\nx");
      ASSERT_TRUE(RunMainLoopUntil([&] { return load.owner->ended(); }));
      // Waits half a second for a copy that should not appear, long enough for a queued store to
      // show up.
      EXPECT_FALSE(cached(from, 0.5)) << redirect;
    }
  }
}

TEST_F(DirectLoadTest, ARedirectCarriesTheTabAndTheRedirectURL) {
  sdk::URLRequest request = document(loopback("/r"));
  Load load = start(request);
  Serve(server_, "HTTP/1.1 302 Found\r\nLocation: /target\r\nContent-Length: 0\r\nConnection: close\r\n\r\n");
  Serve(server_, "HTTP/1.1 200 OK\r\nContent-Length: 1\r\nConnection: close\r\n\r\nx");
  ASSERT_TRUE(RunMainLoopUntil([&] { return load.owner->ended(); }));
  // The loader's current request is the one made from the redirect, after it went back through the
  // loading system.
  sdk::URLRequest current = load.loader->currentRequest();
  EXPECT_EQ(current.url().absoluteString(), loopback("/target"));
  EXPECT_EQ(webViewIdentifier(current), 1);
  EXPECT_EQ(redirectURL(current).absoluteString(), loopback("/r"));
  // The inner request carried the marker. Had it stayed on the redirect, the direct loader would
  // have refused the new request.
  EXPECT_TRUE(sdk::URLProtocol::propertyForKey(kZarvoRecursiveRequestKey, current).isNull());
}

TEST_F(DirectLoadTest, ABodylessErrorBecomesAnErrorPageForADocumentOnly) {
  const std::string notFound = "HTTP/1.1 404 Not Found\r\nContent-Length: 0\r\nConnection: close\r\n\r\n";
  Load page = start(document(loopback("/missing")));
  Serve(server_, notFound);
  ASSERT_TRUE(RunMainLoopUntil([&] { return page.owner->ended(); }));
  // The owner sees status 0 and a normal finish: the error page replaces the 404 and does not
  // follow it.
  EXPECT_EQ(page.steps(), (std::vector<std::string>{"send " + loopback("/missing"), "response 0", "finish"}));
  EXPECT_EQ(page.response()->MIMEType(), "text/html");
  EXPECT_EQ(page.response()->textEncodingName(), "UTF-8");
  EXPECT_NE(page.body().find("IDS_PAGE_NOT_FOUND_ERROR"), std::string::npos);
  // The browser learns that its page at the address is the error page.
  EXPECT_EQ(browser_->errorPages(), std::vector<std::string>{loopback("/missing")});

  // Neither a part of a page nor a request without a browser can show an error page, so both get
  // the 404 and its empty body unchanged.
  for (const sdk::URLRequest& request : {subresource(loopback("/missing")), sdk::URLRequest(url(loopback("/x")))}) {
    Load other = start(request);
    Serve(server_, notFound);
    ASSERT_TRUE(RunMainLoopUntil([&] { return other.owner->ended(); }));
    EXPECT_EQ(other.steps().at(1), "response 404");
    EXPECT_EQ(other.body(), "");
  }
  // The browser still knows the one page from the first load, although the same address failed
  // again as a subresource.
  EXPECT_EQ(browser_->errorPages().size(), 1u) << "only the document got an error page";
}

TEST_F(DirectLoadTest, AChunked500PassesOn) {
  Load load = start(document(loopback("/broken")));
  // A chunked answer announces no length, so its 5 bytes, "oops!", are not known when the headers
  // arrive. The response is passed on and the server's own text is shown.
  Serve(server_, "HTTP/1.1 500 Oops\r\nTransfer-Encoding: chunked\r\nConnection: close\r\n\r\n5\r\noops!\r\n0\r\n\r\n");
  ASSERT_TRUE(RunMainLoopUntil([&] { return load.owner->ended(); }));
  EXPECT_EQ(load.steps().at(1), "response 500");
  EXPECT_EQ(load.body(), "oops!");
}

// Once a document's response has gone to the web view, a failure of its body cannot
// become an error page: that would be a second response inside the first one's body. The
// load ends with the failure instead, after the bytes that came.
TEST_F(DirectLoadTest, ADocumentThatFailsAfterItsResponseEndsWithTheFailure) {
  struct Case {
    const char* path;
    double timeout;
    int64_t code;
  } cases[] = {
      {"/hostile/reset", 60, sdk::kURLErrorNetworkConnectionLost},
      {"/hostile/short", 60, sdk::kURLErrorNetworkConnectionLost},
      {"/hostile/bad-chunk", 60, sdk::kURLErrorNetworkConnectionLost},
      {"/hostile/stall", 1, sdk::kURLErrorTimedOut},
  };
  for (const Case& c : cases) {
    sdk::URLRequest request = document(http_.http(c.path));
    request.setTimeoutInterval(c.timeout);
    Load load = run(request);
    // The comparison is exact, so a second response after the 200 would show up as an extra step.
    EXPECT_EQ(load.steps(), (std::vector<std::string>{"send " + http_.http(c.path), "response 200",
                                                      "fail " + std::to_string(c.code)}))
        << c.path;
    // The 15 characters are the length of the doctype: the part of the body that came before the
    // failure has been delivered.
    EXPECT_EQ(load.body().substr(0, 15), "<!DOCTYPE html>") << c.path;
    EXPECT_EQ(load.body().find("IDS_"), std::string::npos) << c.path;
  }
}

TEST_F(DirectLoadTest, OfflineTheCopyIsShownUnlessItMustBeRevalidated) {
  sdk::ReachabilityMonitor::setAccessType(0);
  // Nobody listens there: the connection fails, and without a network that is -1009.
  const std::string offline = "http://127.0.0.1:" + std::to_string(sdk_test::UnusedLoopbackPort());
  std::string plain = offline + "/plain", strict = offline + "/strict";
  // Both copies are unfit to be served without asking while online. They differ in
  // must-revalidate, which by the HTTP standard forbids serving a stale copy when the server
  // cannot be reached.
  cache(plain, 200, {{"Expires", "-1"}}, "stale copy");
  cache(strict, 200, {{"Cache-Control", "must-revalidate"}}, "strict copy");

  Load shown = run(document(plain));
  EXPECT_EQ(shown.body(), "stale copy");
  EXPECT_EQ(shown.steps().back(), "finish");

  Load refused = run(document(strict));
  EXPECT_NE(refused.body().find("IDS_NO_CONNECTION_ERROR"), std::string::npos);
  EXPECT_EQ(refused.body().find("strict copy"), std::string::npos);

  // Without a browser there is no page to show, so the owner gets the plain error code.
  Load failed = run(sdk::URLRequest(url(offline + "/none")));
  EXPECT_EQ(failed.steps().back(), "fail -1009");
}

TEST_F(DirectLoadTest, NoResponseIn42SecondsFailsTheLoad) {
  sdk::Clock::useVirtualTime();
  // Virtual time moves second by second, with a short real pause after each, so that the loading
  // thread can run the timers that fall due. One jump would give it no chance to act in between.
  auto advanceBy = [&](int seconds) {
    for (int i = 0; i < seconds; i++) {
      sdk::Clock::advance(1);
      std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    sdk::RunLoop::main().runUntilIdle();
  };
  // The server takes the connection and never answers (over https: never shakes hands).
  for (const char* scheme : {"http", "https"}) {
    std::string address = std::string(scheme) + "://127.0.0.1:" + std::to_string(server_.port()) + "/silent";
    sdk::URLRequest request = document(address);
    request.setTimeoutInterval(600);  // the transport's own limit stays out of the way
    // The browser is shared by both rounds of the loop, so only the notes added from this position
    // on belong to the current one.
    size_t notes = browser_->securities().size();
    Load load = start(request);
    ASSERT_TRUE(server_.accept()) << scheme;
    // 41 seconds are just under the limit of 42 and 43 just over it: the two checks enclose the
    // limit without depending on the exact moment.
    advanceBy(41);
    EXPECT_FALSE(load.owner->ended()) << scheme;
    advanceBy(2);
    ASSERT_TRUE(RunMainLoopUntil([&] { return load.owner->ended(); })) << scheme;
    EXPECT_EQ(load.steps().back(), "finish");
    EXPECT_NE(load.body().find("IDS_UNKNOWN_CONNECTION_ERROR"), std::string::npos) << scheme;
    // A secure page that failed on the network tells its browser so.
    std::vector<int32_t> securities = browser_->securities();
    EXPECT_EQ(std::vector<int32_t>(securities.begin() + notes, securities.end()),
              std::string(scheme) == "https" ? std::vector<int32_t>{-1} : std::vector<int32_t>{})
        << scheme;
    // Ends the silent connection, so that the next round's accept() takes a new one.
    server_.closeConnection();
  }
}

TEST_F(DirectLoadTest, ALoginComesFromAStoredCredentialElseTheBrowserIsAsked) {
  std::string address = http_.http("/basic");
  // Host, port, protocol, realm and method must all be those of the server's challenge; the test
  // compares the whole space with the one the browser is asked about.
  sdk::URLProtectionSpace space("127.0.0.1", http_.httpPort(), "http", "basic realm",
                                sdk::kURLAuthenticationMethodHTTPBasic);

  Load asked = start(document(address));
  // The question comes on the main thread, so the loop has to run for it to arrive; the load
  // itself stays open meanwhile.
  ASSERT_TRUE(RunMainLoopUntil([&] { return !browser_->auths().empty(); }));
  EXPECT_TRUE(browser_->authOnMainThread());
  EXPECT_EQ(browser_->auths()[0].URL.absoluteString(), address);
  EXPECT_EQ(browser_->auths()[0].realm, space);
  EXPECT_FALSE(asked.owner->ended()) << "the web view stops the page itself";
  // No answer is given to this challenge, so the load has to be cancelled by hand.
  asked.loader->cancel();

  // From here on the stored answer is used, and the load gets its 200 without a question to the
  // browser.
  StandardURLProtocol::applyCredential(
      StoredCredential{sdk::URLCredential("user", "secret", sdk::kURLCredentialPersistenceNone)}, space);
  Load stored = run(document(address));
  EXPECT_EQ(stored.steps().at(1), "response 200");

  // A declined login lets one load go on without credentials, then asks again.
  cache_->clear();
  // An answer without a credential stands for a declined login. It serves one load, which ends
  // with the server's 401, and is gone afterwards, as the last check shows.
  StandardURLProtocol::applyCredential(StoredCredential{}, space);
  Load declined = run(subresource(address));
  EXPECT_EQ(declined.steps().at(1), "response 401");
  EXPECT_FALSE(cache_->findCredentialsForProtectionSpace(space));
}

TEST_F(DirectLoadTest, AWrongCredentialIsForgottenAndTheBrowserAsked) {
  std::string address = http_.http("/basic");
  sdk::URLProtectionSpace space("127.0.0.1", http_.httpPort(), "http", "basic realm",
                                sdk::kURLAuthenticationMethodHTTPBasic);
  StandardURLProtocol::applyCredential(
      StoredCredential{sdk::URLCredential("user", "wrong", sdk::kURLCredentialPersistenceNone)}, space);
  Load load = start(document(address));
  // The browser being asked shows that the load did not keep sending the refused credential; the
  // store must have lost it too, or the next load would try it again.
  ASSERT_TRUE(RunMainLoopUntil([&] { return !browser_->auths().empty(); }));
  EXPECT_FALSE(cache_->findCredentialsForProtectionSpace(space));
}

TEST_F(DirectLoadTest, AnUnacceptedCertificateFailsUntilTheUserAcceptsIt) {
  // The test root becomes a system anchor, so right.test can pass as trusted while the self-signed
  // certificate still has no anchor.
  sdk::SecTrust::setAdditionalSystemAnchorsForTesting({sdk_test::TestCertificates::get().certificate("root")});
  std::string address = http_.https("/hello", "selfsigned.test");
  // This space has no trust, like a page known by its address alone. Questions about it therefore
  // cover the certificates met on its host and port.
  sdk::URLProtectionSpace page("selfsigned.test", http_.httpsPort(), "https", std::nullopt,
                               sdk::kURLAuthenticationMethodServerTrust);
  EXPECT_FALSE(StandardURLProtocol::areIssuesWithSertificate(page));

  Load refused = run(document(address));
  EXPECT_NE(refused.body().find("accept-certificate"), std::string::npos) << "the certificate page";
  ASSERT_EQ(browser_->securities().size(), 1u);
  EXPECT_NE(browser_->securities()[0], sdk::kSecTrustResultProceed);
  EXPECT_NE(browser_->securities()[0], sdk::kSecTrustResultUnspecified);
  EXPECT_TRUE(StandardURLProtocol::areIssuesWithSertificate(page));

  Load failed = run(sdk::URLRequest(url(address)));
  // Without a browser there is no certificate page, and the system's error comes through; only its
  // beginning is compared because the exact code depends on what is wrong with the certificate.
  EXPECT_TRUE(failed.steps().back().starts_with("fail -12")) << failed.steps().back();

  // Works without a certificate because the refused loads above have left an entry for this
  // server, which is now flipped to accepted.
  StandardURLProtocol::certificateAccepted(page);
  Load accepted = run(document(address));
  EXPECT_EQ(accepted.steps().at(1), "response 200");
  EXPECT_EQ(accepted.body(), "hello");
  // Accepting does not delete the entry, so the address still counts as one where a problem was
  // met.
  EXPECT_TRUE(StandardURLProtocol::areIssuesWithSertificate(page));

  // A trusted server passes without an exception.
  Load trusted = run(document(http_.https("/hello", "right.test")));
  EXPECT_EQ(trusted.body(), "hello");
  EXPECT_EQ(browser_->securities().back(), sdk::kSecTrustResultUnspecified);
}

TEST_F(DirectLoadTest, AnExceptionHoldsForTheCertificateAcceptedOnly) {
  auto& certificates = sdk_test::TestCertificates::get();
  auto spaceWith = [&](const char* leaf) {
    // Both spaces name the same host and port, so the certificate is the one thing that can tell
    // them apart.
    sdk::URLProtectionSpace space("a.test", 443, "https", std::nullopt, sdk::kURLAuthenticationMethodServerTrust);
    space.setServerTrust(sdk::SecTrust::createWithCertificates({certificates.certificate(leaf)}, "a.test"));
    return space;
  };
  sdk::URLProtectionSpace first = spaceWith("selfsigned"), second = spaceWith("expired");
  StandardURLProtocol::certificateAccepted(first);
  EXPECT_TRUE(StandardURLProtocol::isCertificateAccepted(first));
  EXPECT_FALSE(StandardURLProtocol::isCertificateAccepted(second));
  // The second certificate was neither refused nor accepted, and the entry of the first does not
  // speak for it.
  EXPECT_FALSE(StandardURLProtocol::areIssuesWithSertificate(second));
  sdk::URLProtectionSpace otherPort("a.test", 8443, "https", std::nullopt, sdk::kURLAuthenticationMethodServerTrust);
  // The same certificate on another port: the exception holds for the port as well as the digest,
  // so it does not carry over.
  otherPort.setServerTrust(first.serverTrust());
  EXPECT_FALSE(StandardURLProtocol::isCertificateAccepted(otherPort));
}

class ByteCounterTest : public DirectLoadTest {
 protected:
  int64_t counter() {
    // Additions are queued on the main queue, so it is drained before the counter is read.
    sdk::RunLoop::main().runUntilIdle();
    return StandardURLProtocol::getTotalUncompressedBytes();
  }
};

TEST_F(ByteCounterTest, CountsHeadersAndTheBodyReceivedWithinTheAnnouncedLength) {
  Settings::setInteger(CompressionModeKesto, kSettingsCompressionMode);
  const std::string fields = "Content-Length: 1000\r\nX-A: b\r\n";
  // Content-Length with 1000 gives 14 + 4 + 3 = 21 and X-A with b gives 3 + 1 + 3 = 7, together
  // 28.
  const int64_t headerBytes = (14 + 4 + 3) + (3 + 1 + 3);
  Load load = start(sdk::URLRequest(url(loopback("/partial"))));
  // The server announces 1000 bytes and closes after 600, so the load fails. The bytes received
  // are still counted, and 28 + 600 = 628 is expected.
  std::string request = Serve(server_, "HTTP/1.1 200 OK\r\n" + fields + "\r\n" + std::string(600, 'x'));
  ASSERT_TRUE(RunMainLoopUntil([&] { return load.owner->ended(); }));
  EXPECT_NE(request.find("User-Agent: " + CommonURLProtocol::userAgent() + "\r\n"), std::string::npos) << request;
  EXPECT_TRUE(RunMainLoopUntil([&] { return StandardURLProtocol::getTotalUncompressedBytes() == headerBytes + 600; }))
      << StandardURLProtocol::getTotalUncompressedBytes();

  StandardURLProtocol::clearCounter();
  EXPECT_EQ(counter(), 0);
  cache(loopback("/same"), 200, {{"Etag", "\"e\""}, {"Cache-Control", "no-cache"}}, "body");
  Load revalidated = start(sdk::URLRequest(url(loopback("/same"))));
  Serve(server_, "HTTP/1.1 304 Not Modified\r\nEtag: \"e\"\r\nConnection: close\r\n\r\n");
  ASSERT_TRUE(RunMainLoopUntil([&] { return revalidated.owner->ended(); }));
  EXPECT_EQ(revalidated.body(), "body");
  // Only the headers of the 304 count: Etag gives 4 + 3 + 3 = 10 and Connection 10 + 5 + 3 = 18,
  // together 28. The 4 bytes of "body" came from the cache and not from the network.
  EXPECT_TRUE(RunMainLoopUntil([&] { return counter() == (4 + 3 + 3) + (10 + 5 + 3); })) << counter();
}

TEST_F(ByteCounterTest, NothingCountsInTheNormalModeOrForTheMediaPlayer) {
  struct Row {
    int64_t mode;
    const char* agent;
  } rows[] = {{1, nullptr}, {2, "AppleCoreMedia/1.0.0 (iPhone)"}};
  for (const Row& row : rows) {
    Settings::setInteger(row.mode, kSettingsCompressionMode);
    sdk::URLRequest request(url(loopback("/media")));
    if (row.agent) request.setValue(row.agent, "User-Agent");
    Load load = start(request);
    std::string sent = Serve(server_, "HTTP/1.1 200 OK\r\nContent-Length: 3\r\nConnection: close\r\n\r\nabc");
    ASSERT_TRUE(RunMainLoopUntil([&] { return load.owner->ended(); }));
    if (row.agent) {
      // The player's agent reaches the server unchanged; had the loader put its own in place, the
      // accounting could no longer recognize the request.
      EXPECT_NE(sent.find(std::string("User-Agent: ") + row.agent), std::string::npos) << sent;
    }
    EXPECT_EQ(counter(), 0) << row.mode;
  }
}

}  // namespace
}  // namespace zarvo
