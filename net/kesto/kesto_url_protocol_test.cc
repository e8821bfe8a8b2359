// The proxy URL protocol: its class-level rules (admission, the bypass table, challenges
// and their answers, counters), and loads through the URL loading system over the proxy
// protocol and the direct one, against the TLS test proxy on 127.0.0.1.
#include "net/kesto/kesto_url_protocol.h"

#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>
#include <zlib.h>

#include <algorithm>
#include <chrono>
#include <ctime>
#include <mutex>
#include <thread>

#include <gtest/gtest.h>

#include "kesto/testing/test_proxy_messages.h"
#include "kesto/testing/test_proxy_server.h"
#include "net/cache/zarvo_url_cache.h"
#include "net/kesto/kesto_thread.h"
#include "net/kesto/testing/kesto_test_environment.h"
#include "net/loading/data_zarvo.h"
#include "net/loading/url_response_zarvo.h"
#include "net/protocols/standard_url_protocol.h"
#include "net/request/url_request_zarvo.h"
#include "runtime/core/nvx_status.h"
#include "runtime/routing/testing/traffic_routing_blob.h"
#include "runtime/routing/traffic_routing.h"
#include "sdk/foundation/clock.h"
#include "sdk/foundation/http_cookie.h"
#include "sdk/foundation/http_cookie_storage.h"
#include "sdk/foundation/locale.h"
#include "sdk/foundation/run_loop.h"
#include "sdk/foundation/testing/test_url_protocol.h"
#include "sdk/foundation/testing/wait.h"
#include "sdk/foundation/url_loader.h"
#include "sdk/foundation/user_defaults.h"
#include "sdk/network/socket_stream.h"
#include "sdk/network/testing/test_http_server.h"
#include "sdk/security/testing/test_certificates.h"
#include "sdk/uikit/application.h"
#include "services/shell/settings.h"

namespace zarvo {
namespace {

using traffic_routing_testing::Bytes;
using traffic_routing_testing::KestoBlob;
using traffic_routing_testing::Rule;
using traffic_routing_testing::Server;

// The agent the environment gives the browser. The header test expects
// CommonURLProtocol::userAgent() at the proxy even for a page request that set another one.
constexpr char kAgent[] = "Test (Phone) Mobile/1";

sdk::URL url(const std::string& text) { return sdk::URL::URLWithString(text); }

// Turns the main run loop (the loading thread of these loads) until the predicate holds;
// real time bounds the wait while the clock itself may be virtual.
bool RunUntil(const std::function<bool()>& predicate, double seconds = 15) {
  // The callback turns the main run loop between checks. A predicate that never holds makes this a
  // plain "keep turning for so long": TearDown and the reconnect test use it that way and ignore
  // the false result.
  return sdk_test::WaitUntil(predicate, seconds, [] { sdk::RunLoop::main().runUntilIdle(); });
}

// windowBits picks the wrapping as zlib defines it: 31 (15 + 16) writes a gzip member, 15 a zlib
// stream and -15 raw deflate data without header or checksum.
std::string Compress(const std::string& text, int windowBits) {
  z_stream z{};
  EXPECT_EQ(deflateInit2(&z, 6, Z_DEFLATED, windowBits, 8, Z_DEFAULT_STRATEGY), Z_OK);
  // deflate() is called just once with Z_FINISH, which ends with Z_STREAM_END only if the whole
  // output fits. The buffer therefore starts at zlib's own upper bound plus a margin and is cut to
  // total_out afterwards.
  std::string out(deflateBound(&z, uLong(text.size())) + 32, '\0');
  z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(text.data()));
  z.avail_in = uInt(text.size());
  z.next_out = reinterpret_cast<Bytef*>(out.data());
  z.avail_out = uInt(out.size());
  EXPECT_EQ(deflate(&z, Z_FINISH), Z_STREAM_END);
  out.resize(z.total_out);
  deflateEnd(&z);
  return out;
}

// Text that compresses, but not to nothing.
std::string LongText(size_t size) {
  // The number in each line jumps about (0, 7919, 15838, and for i = 13, 102947 % 100003 = 2944),
  // while the words around it repeat. The text is the same on each run, so bodies can be compared
  // byte for byte.
  std::string text;
  for (size_t i = 0; text.size() < size; ++i) text += "line " + std::to_string(i * 7919 % 100003) + " of the page\n";
  // The loop stops at or past the size, mostly in the middle of nothing in particular; the cut
  // makes the length exact, which the tests with odd sizes such as 50001 count on.
  text.resize(size);
  return text;
}

// Fills only the plain reply. Special behaviour (a reset, a push, another answer when repeated or
// authorized) is set by the caller on the returned object before it goes into the config.
TestProxyResource Resource(std::string status, TestProxyHeaderList headers, std::string body = "") {
  TestProxyResource resource;
  resource.status = std::move(status);
  resource.headers = std::move(headers);
  resource.body = std::move(body);
  return resource;
}

// One load and what its owner was told.
struct Load {
  // The owner keeps the events as strings: "send <url>", "redirect <status> <url>", "response
  // <status>", "data <bytes>", "finish" and "fail <code>". The helpers below and the tests rely on
  // this wording.
  std::shared_ptr<sdk_test::RecordingURLLoaderDelegate> owner;
  std::shared_ptr<sdk::URLLoader> loader;

  // Joins the data events in order of arrival, so the result does not depend on how the body was
  // sliced. The 5 is the length of "data ".
  std::string body() const {
    std::string body;
    for (const std::string& event : owner->events())
      if (event.starts_with("data ")) body += event.substr(5);
    return body;
  }
  // Leaves the data events out, because their number varies with slicing and timing; what remains
  // can be compared as an exact sequence.
  std::vector<std::string> steps() const {
    std::vector<std::string> steps;
    for (const std::string& event : owner->events())
      if (!event.starts_with("data ")) steps.push_back(event);
    return steps;
  }
  // Reads the last response only. Nothing comes back for three different reasons: no response yet,
  // a response that is not HTTP, or a field that is not there.
  std::optional<std::string> header(const char* name) const {
    auto r = owner->lastResponse();
    return r && r->asHTTP() ? r->asHTTP()->valueForHTTPHeaderField(name) : std::nullopt;
  }
};

// The clock, the cache and the Kesto environment are set up once for the suite, while each test
// starts its own proxy. Connections, bypass table, flags and cookies are process-wide, so TearDown
// has to clear them or they leak into the next test.
class KestoURLProtocolTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    ASSERT_TRUE(sdk_test::TestCertificates::get().ok());
    // Virtual time starts at the present wall time and is moved by the tests with Clock::advance,
    // which lets waits of a minute run at once. It is not set back between tests, so a test may
    // rely on differences only, not on an absolute time.
    sdk::Clock::useVirtualTime(double(std::time(nullptr)));
    KestoTestOptions options;
    options.defaults = {{kKestoPartnerDomainKey, sdk::Value("partner.test")}};
    options.userAgent = kAgent;
    // site.test must lead to this machine because a request sent past the proxy is loaded directly
    // from the local HTTP server; right.test is the name under which the proxy's slots are
    // installed.
    options.loopbackNames = {"right.test", "site.test"};
    ASSERT_TRUE(KestoTestEnvironment::setUp(options));
    // The shared_ptr itself is on the heap, so the suite's hold on the cache ends with the delete
    // in TearDownTestSuite and not at some point of static destruction.
    cache_ = new std::shared_ptr<ZarvoURLCache>(
        ZarvoURLCache::create(1 << 20, 0, "cache", 1 << 20, 0, std::nullopt, nullptr));
    KestoURLProtocol::registerInApplication(nullptr);
  }

  // The environment goes first, while the cache and the virtual clock still exist; real time
  // returns last.
  static void TearDownTestSuite() {
    KestoTestEnvironment::tearDown();
    sdk::URLCache::setSharedURLCache(nullptr);
    delete cache_;
    sdk::Clock::useRealTime();
  }

  // The order matters: the loads are cancelled, the loop is given time to carry the cancellations
  // through, and only then is the state under them reset.
  void TearDown() override {
    for (const Load& load : loads_) load.loader->cancel();
    // Cancelling reaches over to the Kesto thread and back. These 50 milliseconds of turning the
    // loop let that finish before the connections are dropped.
    RunUntil([] { return false; }, 0.05);
    KestoConnectionData::resetForTesting();
    KestoServerInfo::reset();
    KestoURLProtocol::resetBypassTableForTesting();
    KestoURLProtocol::setPrivateBrowsing(false);
    // The admission test leaves another mode behind; without this line the tests after it would
    // depend on the order in which they run.
    Settings::setInteger(CompressionModeKesto, kSettingsCompressionMode);
    // Cookie tests compare the exact Cookie header or the exact set of names, so a cookie left in
    // the shared jar would break them.
    sdk::HTTPCookieStorage::setSharedHTTPCookieStorage(nullptr);
    sdk::RunLoop::main().runUntilIdle();
  }

  // The TLS proxy as the server of slots 1 and 2; site.test (on any port) routes to slot
  // 2, direct.test to the direct route.
  bool StartProxy(TestProxyConfig config) {
    // The config is a copy and is moved into the server, so changing the caller's object after
    // this call has no effect. A running proxy is changed through withConfig. The environment's
    // proof replaces whatever proof the caller set.
    config.proof = KestoTestEnvironment::proof();
    const sdk_test::TestCertificates& certificates = sdk_test::TestCertificates::get();
    proxy_ = std::make_unique<TestProxyServer>(
        std::move(config),
        TestProxyTLS{certificates.folder() + "/right-chain.pem", certificates.folder() + "/right.key"});
    // Tests wrap this call in ASSERT_TRUE, as everything after it needs a listening proxy and its
    // port.
    if (!proxy_->start()) return false;
    std::vector<Rule> rules = {{"http", "site.test", 0, "*", 2}, {"http", "direct.test", 0, "*", 254}};
    // Both slots lead to the same listener. Connections of slot 1 and slot 2 thus appear in one
    // common log, and tests that count connections must allow for the control connection.
    Server control{1, "right.test", 0, uint16_t(proxy_->port()), "", 0};
    Server second{2, "right.test", 0, uint16_t(proxy_->port()), "", 0};
    std::string blob = KestoBlob({second, control}, rules);
    EXPECT_EQ(TrafficRouting_installKestoRules(Bytes(blob), int32_t(blob.size()), false), NVX_OK);
    KestoServerInfo::reset();
    return true;
  }

  // The returned Load and the one kept in loads_ share owner and loader. The kept one makes sure
  // that TearDown can cancel a load even when the test left early through an ASSERT.
  Load Start(const sdk::URLRequest& request) {
    Load load{std::make_shared<sdk_test::RecordingURLLoaderDelegate>(), nullptr};
    sdk::URLLoader::Options options;
    // The classes are asked afresh for a redirected request. The direct protocol is given the
    // proxy protocol's class so that it refuses what that one admits, and picks up the request
    // once the proxy protocol declines it.
    options.protocolClasses = std::vector{KestoURLProtocol::protocolClass(),
                                          StandardURLProtocol::protocolClass(KestoURLProtocol::protocolClass())};
    load.loader = sdk::URLLoader::start(request, load.owner, options);
    loads_.push_back(load);
    return load;
  }
  // Turns the loop until the load finished or failed. On a timeout the expectation names the URL
  // and the test goes on with the events recorded so far, so callers check the size before they
  // index into steps().
  Load Run(const sdk::URLRequest& request) {
    Load load = Start(request);
    EXPECT_TRUE(RunUntil([&] { return load.owner->ended(); })) << request.url().absoluteString();
    return load;
  }
  // A main-frame request of a web view: the proxy sees it as "main-frame", with priority 0 and no
  // page address.
  static sdk::URLRequest Document(const std::string& address) {
    sdk::URLRequest request = documentRequestWithURL(url(address));
    setWebViewIdentifier(request, 7);
    return request;
  }
  // A request that belongs to a page. The page's address decides whether the proxy takes it and is
  // sent along as "x-zarvo-main".
  static sdk::URLRequest Subresource(const std::string& address, const std::string& page = "http://site.test/") {
    sdk::URLRequest request(url(address));
    request.setMainDocumentURL(url(page));
    return request;
  }

  // Every request the proxy received for the URL, on any connection.
  std::vector<TestProxyRequest> Requests(const std::string& address) const {
    std::vector<TestProxyRequest> found;
    for (const TestProxyLog& log : proxy_->logs())
      for (const TestProxyRequest& request : log.requests)
        if (request.url() == address) found.push_back(request);
    return found;
  }
  // An address that works on both ways: the proxy rules match site.test on any port, and the local
  // HTTP server answers at this port when the request bypasses the proxy. A test can tell the two
  // apart by the body.
  std::string Direct(const std::string& path) const {
    return "http://site.test:" + std::to_string(http_.httpPort()) + path;
  }

  static std::shared_ptr<ZarvoURLCache>* cache_;
  // Members are destroyed from the last to the first, so the loads let go of their loaders before
  // the proxy and the HTTP server disappear.
  sdk_test::TestHTTPServer http_;
  std::unique_ptr<TestProxyServer> proxy_;
  std::vector<Load> loads_;
};

std::shared_ptr<ZarvoURLCache>* KestoURLProtocolTest::cache_ = nullptr;

// ---- Class-level rules ----

TEST_F(KestoURLProtocolTest, AdmissionTakesOnlyPlainHTTPOnAProxyRoute) {
  ASSERT_TRUE(StartProxy({}));
  sdk::URLRequest marked(url("http://site.test/a"));
  setBypassProxy(marked, true);
  // The checks below pick rows by position: 0 is plain HTTP, 1 is https and 7 is the direct
  // picture of a proxied page. A new row belongs at the end or the indexes have to move.
  struct Row {
    const char* name;
    sdk::URLRequest request;
    bool admitted;
  } rows[] = {
      {"plain http", sdk::URLRequest(url("http://site.test/a")), true},
      {"https", sdk::URLRequest(url("https://site.test/a")), false},
      {"scheme in capitals", sdk::URLRequest(url("HTTP://site.test/a")), false},
      {"marked to bypass", marked, false},
      {"partner host", sdk::URLRequest(url("http://www.partner.test/a")), false},
      {"partner domain itself", sdk::URLRequest(url("http://partner.test/a")), false},
      {"direct route", sdk::URLRequest(url("http://direct.test/a")), false},
      // A subresource follows its page's route, whatever its own.
      {"direct picture of a proxied page", Subresource("http://direct.test/p.png", "http://site.test/"), true},
      {"proxied picture of a direct page", Subresource("http://site.test/p.png", "http://direct.test/"), false},
      {"no host", sdk::URLRequest(url("http:///a")), false},
  };
  for (const Row& row : rows) EXPECT_EQ(KestoURLProtocol::canInitWithRequest(row.request), row.admitted) << row.name;
  // Its connection comes from its own route: the direct route is slot 0 there.
  EXPECT_EQ(KestoURLProtocol::selectorForRequest(rows[7].request)->slot(), 0);
  // Slot 2 is what the rule for site.test names. Admission and connection are decided separately:
  // the page's route settles the first, the request's own route the second.
  EXPECT_EQ(KestoURLProtocol::selectorForRequest(rows[0].request)->slot(), 2);

  // The mode is process-wide and overrides the route: the very request that row 0 had admitted is
  // refused in normal mode, and its bytes are not collected as data usage either.
  Settings::setInteger(CompressionModeNormal, kSettingsCompressionMode);
  EXPECT_FALSE(KestoURLProtocol::canInitWithRequest(rows[0].request));
  EXPECT_FALSE(StandardURLProtocol::shouldCollectDataUsageForRequest(rows[0].request));
  // This is a compressing mode too, so admission works as before. TearDown puts the usual mode
  // back.
  Settings::setInteger(CompressionModeVesk, kSettingsCompressionMode);
  EXPECT_TRUE(KestoURLProtocol::canInitWithRequest(rows[0].request));
  // The direct protocol leaves what the proxy takes.
  std::shared_ptr<sdk::URLProtocolClass> direct = StandardURLProtocol::protocolClass(KestoURLProtocol::protocolClass());
  // The two protocols split the requests between them: plain HTTP on a proxy route is left to the
  // proxy protocol, https is taken directly. If both refused a request, nobody would load it.
  EXPECT_FALSE(direct->canInitWithRequest(rows[0].request));
  EXPECT_TRUE(direct->canInitWithRequest(rows[1].request));
}

TEST_F(KestoURLProtocolTest, BypassedHostsWaitTheirTimeAndExpiredEntriesGo) {
  ASSERT_TRUE(StartProxy({}));
  sdk::URLRequest request(url("http://site.test/a"));
  EXPECT_TRUE(KestoURLProtocol::canInitWithRequest(request));
  EXPECT_EQ(KestoURLProtocol::bypassTableSizeForTesting(), 1u);  // seen once: an entry of time 0
  // The table counts whole seconds of the clock, which the suite's earlier tests left at
  // any fraction: 15 seconds end on the 15th whole second from now, never before.
  KestoURLProtocol::bypassHost("site.test", 15);
  EXPECT_FALSE(KestoURLProtocol::canInitWithRequest(request));
  // After 14 seconds the host must still be refused, and one more second must admit it. Testing
  // both sides pins the limit to the 15 seconds asked for.
  sdk::Clock::advance(14);
  EXPECT_FALSE(KestoURLProtocol::canInitWithRequest(request));
  sdk::Clock::advance(1);
  EXPECT_TRUE(KestoURLProtocol::canInitWithRequest(request));

  // Every host seen leaves an entry; past the bound, the ones whose time passed go, and a
  // host still kept away stays.
  KestoURLProtocol::bypassHost("kept.test", 600);
  // 522 new hosts, each with an entry whose time has passed, come on top of site.test and
  // kept.test. Without any dropping the table would hold 524 entries, more than the bound of 512.
  for (size_t i = 0; i < KestoURLProtocol::kBypassTableBound + 10; ++i) {
    std::string host = "http://h" + std::to_string(i) + ".site.test/";
    KestoURLProtocol::canInitWithRequest(sdk::URLRequest(url(host)));
  }
  EXPECT_LE(KestoURLProtocol::bypassTableSizeForTesting(), KestoURLProtocol::kBypassTableBound);
  EXPECT_FALSE(KestoURLProtocol::canInitWithRequest(sdk::URLRequest(url("http://kept.test/"))));
}

TEST(KestoChallengeTest, ParserReadsBasicAndDigestChallenges) {
  const sdk::URL page = url("http://site.test:8080/dir/index.html?x=1");
  // The refused rows each miss one condition: Basic without a realm, Digest offering only
  // auth-int, the algorithm MD5-sess, Digest without a realm, another scheme, no space after the
  // scheme name, and a quoted value that never ends.
  struct Row {
    const char* header;
    std::optional<std::string> realm;  // nothing: no usable challenge
    const char* method;
  } rows[] = {
      {"Basic realm=\"Zone\"", "Zone", sdk::kURLAuthenticationMethodHTTPBasic},
      {"basic   realm=Zone, charset=\"UTF-8\"", "Zone", sdk::kURLAuthenticationMethodHTTPBasic},
      {"Basic charset=\"UTF-8\"", std::nullopt, ""},
      {"Digest realm=\"a\", qop=\"auth,auth-int\", nonce=\"n\", algorithm=MD5", "a",
       sdk::kURLAuthenticationMethodHTTPDigest},
      {"Digest realm=\"a\",qop=\"auth\",nonce=\"n\"", "a", sdk::kURLAuthenticationMethodHTTPDigest},
      {"Digest REALM=\"quoted \\\"name\\\", too\" , NONCE=n", "quoted \"name\", too",
       sdk::kURLAuthenticationMethodHTTPDigest},
      {"Digest realm=\"a\", qop=\"auth-int\"", std::nullopt, ""},
      {"Digest realm=\"a\", algorithm=MD5-sess", std::nullopt, ""},
      {"Digest nonce=\"n\"", std::nullopt, ""},
      {"Negotiate realm=\"a\"", std::nullopt, ""},
      {"Basicrealm=\"a\"", std::nullopt, ""},
      {"Digest realm=\"unterminated", std::nullopt, ""},
  };
  for (const Row& row : rows) {
    std::optional<sdk::URLProtectionSpace> space = KestoURLProtocol::parseAuthenticateHeader(row.header, page, nullptr);
    // An ASSERT and not an EXPECT: after a mismatch the values below would be read from an empty
    // optional or compared with an empty realm.
    ASSERT_EQ(space.has_value(), row.realm.has_value()) << row.header;
    if (!space) continue;
    EXPECT_EQ(space->realm(), row.realm) << row.header;
    EXPECT_EQ(space->authenticationMethod(), row.method) << row.header;
    // Host, port and protocol come from the request URL, since the header has none of them; 8080
    // shows that an explicit port is kept.
    EXPECT_EQ(space->host(), "site.test");
    EXPECT_EQ(space->port(), 8080);
    EXPECT_EQ(space->protocol(), std::optional<std::string>("http"));
  }
  // Every Digest parameter is kept, names lower-cased, with both separators.
  for (const char* header : {"Digest realm=\"r\", nonce=\"abc\", opaque=\"o\", qop=\"auth\"",
                             "Digest realm=\"r\",nonce=\"abc\",opaque=\"o\",qop=\"auth\"",
                             "Digest Realm=\"r\" ,\tNonce = \"abc\",  opaque=o,qop=auth"}) {
    // A new object for each header, so that a parameter found for one spelling cannot stand in for
    // one missed in the next. The third spelling has a tab, blanks around the equals sign and a
    // value without quotes.
    sdk::HTTPHeaderFields options;
    ASSERT_TRUE(KestoURLProtocol::parseAuthenticateHeader(header, page, &options)) << header;
    EXPECT_EQ(options.valueForField("nonce"), std::optional<std::string>("abc")) << header;
    EXPECT_EQ(options.valueForField("opaque"), std::optional<std::string>("o")) << header;
    EXPECT_EQ(options.valueForField("qop"), std::optional<std::string>("auth")) << header;
  }
}

// The answer to a Digest challenge needs nonce, opaque and qop, which the protection space does
// not hold. They are read from the "WWW-Authenticate" header of the challenge's failure response,
// so the tests have to build one.
std::shared_ptr<sdk::HTTPURLResponse> Challenge401(const sdk::URL& at, const std::string& header) {
  return std::make_shared<sdk::HTTPURLResponse>(at, 401, "HTTP/1.1",
                                                sdk::HTTPHeaderFields{{"WWW-Authenticate", header}});
}

TEST(KestoChallengeTest, AnswersBasicAndTheDigestExampleOfRFC2617) {
  const sdk::URL page = url("http://www.nowhere.org/dir/index.html");
  sdk::URLRequest request(page);
  // The space in the password matters: it goes unescaped into both the base64 text of Basic and
  // the hash of Digest.
  sdk::URLCredential mufasa("Mufasa", "Circle Of Life", sdk::kURLCredentialPersistenceForSession);

  sdk::URLAuthenticationChallenge basic(
      sdk::URLProtectionSpace("www.nowhere.org", 0, "http", "Zone", sdk::kURLAuthenticationMethodHTTPBasic),
      std::nullopt, 0, Challenge401(page, "Basic realm=\"Zone\""), std::nullopt, nullptr);
  EXPECT_EQ(KestoURLProtocol::generateAuthorizationHeader(basic, mufasa, request),
            std::optional<std::string>("Basic " + base64EncodedString("Mufasa:Circle Of Life")));

  // Servers separate the parameters with or without a blank after the comma. Both forms must give
  // the very same answer.
  for (const char* separator : {", ", ","}) {
    std::string header = std::string("Digest realm=\"testrealm@host.com\"") + separator + "qop=\"auth,auth-int\"" +
                         separator + "nonce=\"dcd98b7102dd2f0e8b11d0f600bfb0c093\"" + separator +
                         "opaque=\"5ccc069c403ebaf9f0171e9517f40e41\"";
    sdk::URLAuthenticationChallenge digest(sdk::URLProtectionSpace("www.nowhere.org", 0, "http", "testrealm@host.com",
                                                                   sdk::kURLAuthenticationMethodHTTPDigest),
                                           std::nullopt, 0, Challenge401(page, header), std::nullopt, nullptr);
    // The nonce is injected to make the hash repeatable. It is
    // MD5(MD5(user:realm:password):nonce:00000001:0a4f113b:auth:MD5(GET:/dir/index.html)). The
    // server offers "auth,auth-int" and the answer settles on auth; the uri is the path without
    // the host.
    EXPECT_EQ(KestoURLProtocol::generateAuthorizationHeader(digest, mufasa, request, std::string("0a4f113b")),
              std::optional<std::string>("Digest username=\"Mufasa\",realm=\"testrealm@host.com\","
                                         "uri=\"/dir/index.html\",nonce=\"dcd98b7102dd2f0e8b11d0f600bfb0c093\","
                                         "opaque=\"5ccc069c403ebaf9f0171e9517f40e41\",qop=auth,cnonce=\"0a4f113b\","
                                         "nc=00000001,response=\"6629fae49393a05397450978507c4ef1\""))
        << separator;
    // Without an injected one, the client nonce is fresh each time.
    EXPECT_NE(KestoURLProtocol::generateAuthorizationHeader(digest, mufasa, request),
              KestoURLProtocol::generateAuthorizationHeader(digest, mufasa, request));
  }

  // The method is neither Basic nor Digest, so no header results even though a credential is at
  // hand.
  sdk::URLAuthenticationChallenge other(
      sdk::URLProtectionSpace("www.nowhere.org", 0, "http", "Zone", sdk::kURLAuthenticationMethodClientCertificate),
      std::nullopt, 0, nullptr, std::nullopt, nullptr);
  EXPECT_FALSE(KestoURLProtocol::generateAuthorizationHeader(other, mufasa, request));
}

TEST_F(KestoURLProtocolTest, CountersAddUpAndIncludeTheDirectBytes) {
  // The totals sit in the user defaults and survive from test to test, hence the clearing before
  // anything is counted.
  KestoURLProtocol::clearCounters();
  // Starting at -1 shows that the zeros below were really written by the call.
  int64_t compressed = -1, uncompressed = -1;
  KestoURLProtocol::getKestoCompressedBytes(&compressed, &uncompressed);
  EXPECT_EQ(compressed, 0);
  EXPECT_EQ(uncompressed, 0);
  // The report takes effect later on the main loop, so the test waits for the direct total before
  // reading. Bytes loaded directly were not compressed and count the same on both sides: 1000 and
  // 1000.
  StandardURLProtocol::reportDataUsage(1000);
  RunUntil([] { return StandardURLProtocol::getTotalUncompressedBytes() == 1000; });
  KestoURLProtocol::getTotalCompressedBytes(&compressed, &uncompressed);
  EXPECT_EQ(compressed, 1000);
  EXPECT_EQ(uncompressed, 1000);
  // The sums are 1000 + 10 + 5 = 1015 and 1000 + 40 + 2 = 1042. The second call reports fewer
  // uncompressed than compressed bytes, as happens with tiny bodies, and is added as it stands.
  KestoURLProtocol::addCompressed(10, 40);
  KestoURLProtocol::addCompressed(5, 2);
  KestoURLProtocol::getTotalCompressedBytes(&compressed, &uncompressed);
  EXPECT_EQ(compressed, 1015);
  EXPECT_EQ(uncompressed, 1042);
  // A value of another size counts as nothing.
  sdk::UserDefaults::standard()->setObject(sdk::Value::withData("short", 5), kKestoCountersKey);
  // The stored value has 5 bytes where two 64-bit numbers need 16. It reads as zero instead of
  // being taken apart.
  KestoURLProtocol::getKestoCompressedBytes(&compressed, &uncompressed);
  EXPECT_EQ(compressed, 0);
  // Clearing covers the direct total as well, not just the proxy's own counters.
  KestoURLProtocol::clearCounters();
  EXPECT_EQ(StandardURLProtocol::getTotalUncompressedBytes(), 0);
}

// ---- Loads through the proxy ----

TEST_F(KestoURLProtocolTest, ARequestCarriesItsHeadersAndTheReplyIsMarked) {
  TestProxyConfig config;
  // The header "x-two" comes twice on purpose: the web view's response has to show both values
  // joined as "a, b".
  config.resources["http://site.test/page.html"] =
      Resource("200 OK", {{"content-type", "text/html; charset=utf-8"}, {"x-two", "a"}, {"x-two", "b"}}, "<p>hi</p>");
  config.resources["http://site.test/pic.png"] = Resource("200 OK", {{"content-type", "image/png"}}, "png bytes");
  ASSERT_TRUE(StartProxy(config));
  auto jar = sdk::HTTPCookieStorage::sharedHTTPCookieStorage();
  // Stored before the load because the request's Cookie header is built from the shared jar; the
  // test sets no such header itself.
  jar->setCookies(
      sdk::HTTPCookie::cookiesWithResponseHeaderFields({{"Set-Cookie", "a=1; Path=/"}}, url("http://site.test/")),
      url("http://site.test/"), sdk::URL());

  sdk::URLRequest page = Document("http://site.test/page.html");
  // This value must not reach the proxy: the browser's own agent replaces it. The one exception in
  // these tests is the media player's agent.
  page.setValue("Other/1", "User-Agent");
  page.setValue("text/html", "Accept");
  Load load = Run(page);
  EXPECT_EQ(load.steps(), (std::vector<std::string>{"send http://site.test/page.html", "response 200", "finish"}));
  EXPECT_EQ(load.body(), "<p>hi</p>");
  // The marker header carries its own name as its value. A response without it did not come
  // through the proxy, which other tests use to recognise a direct load.
  EXPECT_EQ(load.header(kKestoMarkerHeader), std::optional<std::string>(kKestoMarkerHeader));
  EXPECT_EQ(load.header("x-two"), std::optional<std::string>("a, b"));
  EXPECT_TRUE(isResponseFromKesto(load.owner->lastResponse().get()));

  Load picture = Run(Subresource("http://site.test/pic.png", "http://site.test/page.html"));
  EXPECT_EQ(picture.body(), "png bytes");

  std::vector<TestProxyRequest> pages = Requests("http://site.test/page.html");
  ASSERT_EQ(pages.size(), 1u);
  const TestProxyRequest& sent = pages[0];
  EXPECT_EQ(sent.header("method"), "GET");
  EXPECT_EQ(sent.header("x-zarvo-requesttype"), "main-frame");
  EXPECT_EQ(sent.header("x-zarvo-main"), "");
  EXPECT_EQ(sent.header("user-agent"), CommonURLProtocol::userAgent());
  EXPECT_EQ(sent.header("accept-encoding"), "gzip, deflate");
  EXPECT_EQ(sent.header("accept"), "image/webp,text/html");
  EXPECT_EQ(sent.header("cookie"), "a=1");
  EXPECT_EQ(sent.priority, 0);
  std::vector<TestProxyRequest> pictures = Requests("http://site.test/pic.png");
  ASSERT_EQ(pictures.size(), 1u);
  EXPECT_EQ(pictures[0].header("x-zarvo-main"), "http://site.test/page.html");
  EXPECT_EQ(pictures[0].header("x-zarvo-requesttype"), "");
  EXPECT_EQ(pictures[0].header("accept"), "image/webp,*/*");
  // The least urgent level: the picture belongs to a page and shows neither the style sheet's
  // Accept value nor a script's name.
  EXPECT_EQ(pictures[0].priority, 2);
}

// The page engine's language follows the machine's locale ("C" where there is none); the
// proxy gets one language, the one its connection's handshake announced.
TEST_F(KestoURLProtocolTest, RequestsCarryTheLanguageOfTheirConnectionsHandshake) {
  TestProxyConfig config;
  config.resources["http://site.test/words"] = Resource("200 OK", {}, "words");
  ASSERT_TRUE(StartProxy(config));
  // The engine's own header never decides. "C" is no language at all and "en-US,en;q=0.9" is a
  // whole list, yet the proxy gets the first preferred language, completed with a region if it has
  // none: en becomes en-US, pt becomes pt-BR, de-AT stays.
  struct Row {
    std::vector<std::string> languages;
    std::optional<std::string> engines;  // the request's own Accept-Language
    std::string expected;
  } rows[] = {
      {{"en"}, "C", "en-US"},
      {{"pt", "en"}, "en-US,en;q=0.9", "pt-BR"},
      {{"de-AT"}, std::nullopt, "de-AT"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.expected);
    sdk::Locale::setPreferredLanguages(row.languages);
    KestoConnectionData::resetForTesting();  // a new connection, a new handshake
    sdk::URLRequest request = Document("http://site.test/words");
    if (row.engines) request.setValue(*row.engines, "Accept-Language");
    EXPECT_EQ(Run(request).body(), "words");
    // The proxy keeps its logs across the rows, so the search runs to the end and settles on the
    // last connection that had both a handshake and a request: the one made for this row.
    const TestProxyLog* carrier = nullptr;
    // A copy that has to outlive the loop, since carrier points into it. A pointer into a
    // temporary result of logs() would dangle.
    std::vector<TestProxyLog> logs = proxy_->logs();
    for (const TestProxyLog& log : logs)
      if (!log.requests.empty() && !log.handshakes.empty()) carrier = &log;
    ASSERT_NE(carrier, nullptr);
    // All values are collected instead of the first one found, so a second accept-language header
    // would show up as a difference.
    std::vector<std::string> sent;
    for (const auto& [name, value] : carrier->requests.back().headers)
      if (name == "accept-language") sent.push_back(value);
    EXPECT_EQ(sent, std::vector<std::string>{row.expected});
    std::string announced;
    for (const auto& [name, value] : carrier->handshakes.front().pairs)
      if (name == "language") announced = value;
    EXPECT_EQ(announced, row.expected);
  }
  sdk::Locale::reset();
}

TEST_F(KestoURLProtocolTest, TheMediaPlayerKeepsItsAgentAndPrioritiesFollowTheRequest) {
  TestProxyConfig config;
  for (const char* path : {"/media", "/app.js", "/style", "/data"})
    config.resources[std::string("http://site.test") + path] = Resource("200 OK", {}, "x");
  ASSERT_TRUE(StartProxy(config));
  // A request without a main document, as is the one for /data below; both therefore name no page
  // to the proxy.
  sdk::URLRequest media(url("http://site.test/media"));
  media.setValue("AppleCoreMedia/1.0", "User-Agent");
  Run(media);
  // The path has no extension, so the Accept value alone must mark this as a style sheet and give
  // it priority 0. For /app.js it is the other way round: no Accept value, only the name.
  sdk::URLRequest style = Subresource("http://site.test/style");
  style.setValue("text/css,*/*;q=0.1", "Accept");
  Run(style);
  Run(Subresource("http://site.test/app.js"));
  Run(sdk::URLRequest(url("http://site.test/data")));
  // at(0) throws when the proxy never saw the request, which fails the test cleanly where
  // operator[] would read past the end.
  EXPECT_EQ(Requests("http://site.test/media").at(0).header("user-agent"), "AppleCoreMedia/1.0");
  EXPECT_EQ(Requests("http://site.test/style").at(0).priority, 0);
  EXPECT_EQ(Requests("http://site.test/app.js").at(0).priority, 0);
  // The middle level: a request with no page that is neither main frame, style sheet nor script.
  EXPECT_EQ(Requests("http://site.test/data").at(0).priority, 1);
  EXPECT_EQ(Requests("http://site.test/data").at(0).header("x-zarvo-main"), "");
}

TEST_F(KestoURLProtocolTest, CompressedBodiesArriveDecoded) {
  const std::string text = LongText(200 * 1024);  // over the proxy's 64 KiB window
  // The encoding name is matched exactly, so "GZIP" counts as unknown and its body goes through
  // untouched. "deflate" has to accept both a zlib stream and raw data, because servers send
  // either under that name.
  struct Row {
    const char* path;
    const char* encoding;
    std::string body;
    bool decoded;
  } rows[] = {
      {"/gzip", "gzip", Compress(text, 31), true},
      {"/deflate", "deflate", Compress(text, 15), true},
      {"/raw", "deflate", Compress(text, -15), true},
      // Trailing bytes after the gzip member are dropped.
      {"/trailing", "gzip", Compress(text, 31) + "trailing junk", true},
      {"/capitals", "GZIP", Compress(text, 31), false},
  };
  TestProxyConfig config;
  // Small frames cut the compressed data at arbitrary places, so decoding has to carry its state
  // from one frame to the next.
  config.dataFrameSize = 3000;
  for (const Row& row : rows)
    config.resources[std::string("http://site.test") + row.path] =
        Resource("200 OK",
                 {{"content-type", "text/plain"},
                  {"content-encoding", row.encoding},
                  {"content-length", std::to_string(row.body.size())}},
                 row.body);
  // The first 40 bytes are a proper gzip beginning, and the 200 that follow are not. The error
  // thus arises in the middle of decoding and not at the header.
  config.resources["http://site.test/broken"] =
      Resource("200 OK", {{"content-encoding", "gzip"}}, Compress(text, 31).substr(0, 40) + std::string(200, 'x'));
  ASSERT_TRUE(StartProxy(config));
  for (const Row& row : rows) {
    Load load = Run(Subresource(std::string("http://site.test") + row.path));
    EXPECT_EQ(load.steps().back(), "finish") << row.path;
    if (row.decoded) {
      // Compared inside EXPECT_TRUE so that a failure prints the size and not 200 KiB of text.
      EXPECT_TRUE(load.body() == text) << row.path << " " << load.body().size();
      // Both fields describe the coded body. Left in place, they would make the web view decode
      // again or expect the wrong length.
      EXPECT_FALSE(load.header("Content-Encoding")) << row.path;
      EXPECT_FALSE(load.header("Content-Length")) << row.path;
    } else {
      EXPECT_TRUE(load.body() == row.body) << row.path;
      EXPECT_EQ(load.header("Content-Encoding"), std::optional<std::string>(row.encoding)) << row.path;
    }
  }
  // Data that cannot be decoded must end the load with an error; a finish would pass a cut body
  // off as complete.
  Load broken = Run(Subresource("http://site.test/broken"));
  EXPECT_EQ(broken.steps().back(), "fail " + std::to_string(sdk::kURLErrorCannotDecodeContentData));
}

TEST_F(KestoURLProtocolTest, SplitRepliesResetBodiesAndCookies) {
  TestProxyConfig config;
  TestProxyResource split = Resource("200 OK", {{"content-type", "text/plain"}, {"x-later", "1"}}, "whole body");
  // Only one header comes with the reply itself and the rest in a later frame. The owner must
  // still be told of a single response.
  split.headersInReply = 1;
  config.resources["http://site.test/split"] = split;
  TestProxyResource cut = Resource("200 OK", {{"content-type", "text/plain"}}, LongText(10000));
  // The stream is reset after 4000 of the 10000 bytes, when the response and part of the body may
  // already be with the owner.
  cut.resetAfter = 4000;
  config.resources["http://site.test/cut"] = cut;
  config.resources["http://site.test/cookies"] =
      Resource("200 OK", {{"set-cookie", "one=1; Path=/"}, {"set-cookie", "two=2; Path=/"}}, "ok");
  ASSERT_TRUE(StartProxy(config));

  Load whole = Run(Subresource("http://site.test/split"));
  EXPECT_EQ(whole.steps(), (std::vector<std::string>{"send http://site.test/split", "response 200", "finish"}));
  EXPECT_EQ(whole.body(), "whole body");

  // A reset before the end is a failure, never a finished body.
  Load reset = Run(Subresource("http://site.test/cut"));
  EXPECT_EQ(reset.steps().back(), "fail " + std::to_string(sdk::kURLErrorNetworkConnectionLost));

  Load cookies = Run(Document("http://site.test/cookies"));
  // Repeated Set-Cookie fields are not joined like other headers: the response shows the last one,
  // while the jar below must have received both.
  EXPECT_EQ(cookies.header("Set-Cookie"), std::optional<std::string>("two=2; Path=/"));
  std::vector<std::string> names;
  for (const auto& cookie : sdk::HTTPCookieStorage::sharedHTTPCookieStorage()->cookiesForURL(url("http://site.test/")))
    names.push_back(cookie->name());
  // The jar's order is not part of what is tested.
  std::sort(names.begin(), names.end());
  EXPECT_EQ(names, (std::vector<std::string>{"one", "two"}));
}

TEST_F(KestoURLProtocolTest, RedirectsFollowTheMethodRules) {
  TestProxyConfig config;
  // The relative "next" is resolved against the request's own directory and becomes /dir/next; the
  // 307 below reaches the same place with an absolute path.
  config.resources["http://site.test/dir/post302"] = Resource("302 Found", {{"location", "next"}});
  config.resources["http://site.test/dir/post307"] = Resource("307 Temporary", {{"location", "/dir/next"}});
  config.resources["http://site.test/dir/head302"] = Resource("302 Found", {{"location", "next"}});
  config.resources["http://site.test/dir/next"] = Resource("200 OK", {}, "arrived");
  ASSERT_TRUE(StartProxy(config));
  // A POST turns into a GET without its body on 302 but is repeated unchanged on 307, and a HEAD
  // stays a HEAD, as a GET would fetch a body nobody asked for.
  struct Row {
    const char* path;
    const char* method;
    int status;
    const char* nextMethod;
    const char* nextBody;
  } rows[] = {
      {"/dir/post302", "POST", 302, "GET", ""},
      {"/dir/post307", "POST", 307, "POST", "form=1"},
      {"/dir/head302", "HEAD", 302, "HEAD", ""},
  };
  for (const Row& row : rows) {
    sdk::URLRequest request = Document(std::string("http://site.test") + row.path);
    request.setHTTPMethod(row.method);
    if (std::string(row.method) == "POST") request.setHTTPBody("form=1");
    // All rows end at the same URL, so each looks for exactly one more request than before and
    // then examines the last.
    size_t before = Requests("http://site.test/dir/next").size();
    Load load = Run(request);
    std::vector<std::string> steps = load.steps();
    ASSERT_GE(steps.size(), 2u) << row.path;
    // Step 0 is the first request going out, so the redirect is step 1.
    EXPECT_EQ(steps[1], "redirect " + std::to_string(row.status) + " http://site.test/dir/next") << row.path;
    std::vector<TestProxyRequest> next = Requests("http://site.test/dir/next");
    ASSERT_EQ(next.size(), before + 1) << row.path;
    EXPECT_EQ(next.back().header("method"), row.nextMethod) << row.path;
    EXPECT_EQ(next.back().body, row.nextBody) << row.path;
    // The POST went with its body.
    if (std::string(row.method) == "POST") {
      EXPECT_EQ(Requests(std::string("http://site.test") + row.path).back().body, "form=1");
    }
  }
}

// A loopback listener that writes its bytes to the first connection and closes it: the
// connecting end is a body stream of the system's own kind (an sdk/network InputStream).
class BodySource {
 public:
  // Any failure on the way leaves port_ at 0, which the test checks before it connects. The thread
  // is started only once the socket listens, so a connection made right after construction waits
  // in the queue even if accept has not been reached.
  explicit BodySource(std::string bytes) {
    listener_ = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    // No port is set, so the system picks a free one, and getsockname reads it back.
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    if (listener_ < 0 || bind(listener_, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
        listen(listener_, 1) != 0 || getsockname(listener_, reinterpret_cast<sockaddr*>(&address), &length) != 0)
      return;
    port_ = ntohs(address.sin_port);
    // The thread uses this object's members, so the object must not be copied or moved while it
    // runs; the destructor joins it.
    thread_ = std::thread([this, bytes = std::move(bytes)] {
      int peer = accept(listener_, nullptr, nullptr);
      if (peer < 0) return;
      for (size_t sent = 0; sent < bytes.size();) {
        // send may take fewer bytes than offered, hence the loop. MSG_NOSIGNAL turns a reader that
        // went away into an error return; otherwise SIGPIPE would end the whole test program.
        ssize_t n = send(peer, bytes.data() + sent, bytes.size() - sent, MSG_NOSIGNAL);
        if (n <= 0) break;
        sent += size_t(n);
      }
      // Closing is what tells the reader that the body is complete, as the stream carries no
      // length.
      close(peer);
    });
  }
  // The shutdown wakes a thread still blocked in accept when nobody ever connected; without it the
  // join would hang. The descriptor is closed only after the join, so that its number cannot be
  // reused while the thread still works with it.
  ~BodySource() {
    if (listener_ >= 0) shutdown(listener_, SHUT_RDWR);
    if (thread_.joinable()) thread_.join();
    if (listener_ >= 0) close(listener_);
  }
  int port() const { return port_; }

 private:
  int listener_ = -1;
  int port_ = 0;
  std::thread thread_;
};

TEST_F(KestoURLProtocolTest, ABodyStreamGoesWholeAndOneThatFailsFailsTheLoad) {
  TestProxyConfig config;
  config.resources["http://site.test/upload"] = Resource("200 OK", {}, "stored");
  ASSERT_TRUE(StartProxy(config));

  // Many reads of the pump, the last one short.
  std::string body = LongText(50001);
  BodySource source(body);
  ASSERT_NE(source.port(), 0);
  std::shared_ptr<sdk::InputStream> stream;
  // Only the reading side is asked for. The body's length is unknown to the loader, which must
  // read until the source closes.
  ASSERT_TRUE(sdk::GetStreamsToHost("127.0.0.1", source.port(), &stream, nullptr));
  sdk::URLRequest request = Document("http://site.test/upload");
  request.setHTTPMethod("POST");
  request.setHTTPBodyStream(stream);
  Load load = Run(request);
  EXPECT_EQ(load.steps().back(), "finish");
  EXPECT_EQ(load.body(), "stored");
  std::vector<TestProxyRequest> sent = Requests("http://site.test/upload");
  ASSERT_EQ(sent.size(), 1u);
  // The proxy saw the end of the request and not merely its bytes; an upload that stops midway
  // would leave this false.
  EXPECT_TRUE(sent[0].finished);
  // The size is compared on its own first, since a lost or doubled piece is easier to recognise
  // from a number.
  EXPECT_EQ(sent[0].body.size(), body.size());
  EXPECT_TRUE(sent[0].body == body);

  // Nothing listens behind this stream: the load fails (a subresource, so no error page
  // stands in for the failure), and the request never reaches its end at the proxy.
  int unused = socket(AF_INET, SOCK_STREAM, 0);
  // Binding and closing a socket yields a port that was free a moment ago, so a connection to it
  // is refused.
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t length = sizeof address;
  ASSERT_EQ(bind(unused, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
  ASSERT_EQ(getsockname(unused, reinterpret_cast<sockaddr*>(&address), &length), 0);
  close(unused);  // the port is free and refuses connections
  std::shared_ptr<sdk::InputStream> refused;
  ASSERT_TRUE(sdk::GetStreamsToHost("127.0.0.1", ntohs(address.sin_port), &refused, nullptr));
  sdk::URLRequest failing = Subresource("http://site.test/upload");
  failing.setHTTPMethod("POST");
  failing.setHTTPBodyStream(refused);
  Load failed = Run(failing);
  ASSERT_FALSE(failed.steps().empty());
  EXPECT_TRUE(failed.steps().back().starts_with("fail ")) << failed.steps().back();
  std::vector<TestProxyRequest> after = Requests("http://site.test/upload");
  // The one finished request is the first upload. The failing one may or may not appear in the
  // log, but must not look complete there, or the server would accept a cut body.
  EXPECT_EQ(std::count_if(after.begin(), after.end(), [](const TestProxyRequest& r) { return r.finished; }), 1);
}

TEST_F(KestoURLProtocolTest, ABypassedHostLoadsDirectlyForTheProxysTime) {
  TestProxyConfig config;
  config.resources[Direct("/hello")] =
      Resource("503 Service Unavailable", {{"x-zarvo-info", "code=2"}, {"retry-after", "30"}});
  ASSERT_TRUE(StartProxy(config));
  ASSERT_TRUE(http_.ok());
  // The owner sees a 301 to the very same URL and then the direct reply, but no error. The proxy's
  // 503 itself is not shown.
  Load load = Run(Document(Direct("/hello")));
  EXPECT_EQ(load.steps(), (std::vector<std::string>{"send " + Direct("/hello"), "redirect 301 " + Direct("/hello"),
                                                    "response 200", "finish"}));
  EXPECT_EQ(load.body(), "hello");
  EXPECT_FALSE(load.header(kKestoMarkerHeader));
  EXPECT_EQ(Requests(Direct("/hello")).size(), 1u);

  // The host stays off the proxy for 30 seconds, whatever the request.
  sdk::URLRequest again(url(Direct("/other")));
  // The entry is kept by host, so another path is refused as well.
  EXPECT_FALSE(KestoURLProtocol::canInitWithRequest(again));
  // After 29 of the 30 seconds the host is still refused; another 1.5 make 30.5, past the limit.
  sdk::Clock::advance(29);
  EXPECT_FALSE(KestoURLProtocol::canInitWithRequest(again));
  sdk::Clock::advance(1.5);
  EXPECT_TRUE(KestoURLProtocol::canInitWithRequest(again));
}

// A proxy that ends the connection on every request: the first failure reconnects at once,
// the second leaves the page to the direct loader, and from then on the proxy is tried
// once a minute (plus the time the last connection lived), never in a burst. A reply
// clears the failures again.
TEST_F(KestoURLProtocolTest, AProxyThatFailsEveryRequestIsRetriedOnceAMinute) {
  sdk::Application application(nullptr);
  application.launch();  // reconnects are scheduled only while the application is active
  ASSERT_TRUE(http_.ok());
  TestProxyResource failing;
  failing.goAway = true;
  TestProxyConfig config;
  config.resources[Direct("/hello")] = failing;
  ASSERT_TRUE(StartProxy(config));
  auto selector = KestoConnectionSelector::selectorWithSlot(2, false);
  // The connection's state belongs to the Kesto thread. The call waits for the block to end, which
  // is why a block may write to local variables by reference and why an empty one flushes what was
  // queued before it.
  auto onKesto = [](const std::function<void()>& block) { KestoConnectionData::thread()->perform(block, true); };
  // The control connection first, so that every later connection is the page route's.
  onKesto([] { KestoConnectionData::kestoConnectionForSelector(KestoConnectionSelector::controlSelector(), true)->connect(); });
  // The control connection must be complete before anything is counted, or it could turn up later
  // and be taken for a connection of the page.
  ASSERT_TRUE(proxy_->waitFor([](const auto& logs) { return logs.size() == 1 && logs[0].correctAnswers == 1; }));
  auto dialled = [&] { return proxy_->connectionCount() - 1; };
  // Moving the clock only makes timers due. The empty block and the short turning of the loop give
  // both threads the chance to act, so that "no connection was made" means something.
  auto advance = [&](double seconds) {
    sdk::Clock::advance(seconds);
    onKesto([] {});
    RunUntil([] { return false; }, 0.2);
  };

  Load first = Run(Document(Direct("/hello")));
  EXPECT_EQ(first.body(), "hello");
  EXPECT_FALSE(first.header(kKestoMarkerHeader));
  // Two requests on two connections: the first attempt, and the one sent again after the immediate
  // reconnect. The second failure sends the page to the direct loader.
  EXPECT_EQ(Requests(Direct("/hello")).size(), 2u);
  EXPECT_EQ(dialled(), 2u);
  auto connection = KestoConnectionData::kestoConnectionForSelector(selector, false);
  ASSERT_TRUE(connection);
  EXPECT_TRUE(connection->bypass());

  // 60 seconds after the last connect, not before, the proxy is dialled once more.
  advance(59);
  EXPECT_EQ(dialled(), 2u);
  // 59 + 2 = 61 seconds since the last connect, just past the minute.
  advance(2);
  ASSERT_TRUE(RunUntil([&] { return dialled() == 3 && !connection->bypass(); }));
  // The handshake has to be finished before the clock moves on, since the 10 seconds the
  // connection lives are added to the next waiting time.
  ASSERT_TRUE(proxy_->waitFor([](const auto& logs) { return logs.back().correctAnswers == 1; }));

  // It fails again 10 seconds later: no reconnect at once this time, the page loads
  // directly, and the next try comes 60 + 10 seconds on.
  advance(10);
  Load second = Run(Document(Direct("/hello")));
  EXPECT_EQ(second.body(), "hello");
  // Just one more than before: the failure count was not cleared by connecting again, so there is
  // no second attempt at once.
  EXPECT_EQ(Requests(Direct("/hello")).size(), 3u);
  EXPECT_TRUE(connection->bypass());
  // 60 seconds plus the 10 the connection lived make 70: nothing may happen at 69, and the dial
  // must have come at 71.
  advance(69);
  EXPECT_EQ(dialled(), 3u);
  advance(2);
  ASSERT_TRUE(RunUntil([&] { return dialled() == 4 && !connection->bypass(); }));

  // A reply clears the count: one failure after it reconnects at once again.
  proxy_->withConfig([&](TestProxyConfig& c) { c.resources[Direct("/hello")] = Resource("200 OK", {}, "proxied"); });
  Load answered = Run(Document(Direct("/hello")));
  EXPECT_EQ(answered.body(), "proxied");
  // A value the count cannot plausibly have, so a zero below must have been written by the block.
  unsigned failures = 99;
  onKesto([&] { failures = connection->failCount(); });
  EXPECT_EQ(failures, 0u);
  // The running proxy is switched back to failing, with the failure count now at zero.
  proxy_->withConfig([&](TestProxyConfig& c) { c.resources[Direct("/hello")] = failing; });
  Load third = Run(Document(Direct("/hello")));
  EXPECT_EQ(third.body(), "hello");
  // The fourth connection fails, and because the reply had cleared the count, a fifth is dialled
  // at once; its failure then brings the bypass.
  EXPECT_EQ(dialled(), 5u);
  EXPECT_TRUE(connection->bypass());
  onKesto([&] { connection->reopen(); });  // no scheduled reconnect outlives the application
}

TEST_F(KestoURLProtocolTest, TheProxysVerdictsReissueTheRequest) {
  TestProxyConfig config;
  config.resources[Direct("/hello")] = Resource("502 Bad Gateway", {});
  config.resources["http://site.test/once"] = Resource("503 Service Unavailable", {});
  TestProxyResource retry = Resource("503 Service Unavailable", {{"x-zarvo-info", "code=3"}});
  // The first request gets the 503 and a repeated one gets this reply, so the load succeeds only
  // if the same URL is really sent to the proxy twice.
  retry.whenRepeated = std::make_shared<TestProxyResource>(Resource("200 OK", {}, "second try"));
  config.resources["http://site.test/retry"] = retry;
  ASSERT_TRUE(StartProxy(config));

  // 502: the host goes past the proxy for the default 15 seconds.
  Load gateway = Run(Subresource(Direct("/hello")));
  EXPECT_EQ(gateway.body(), "hello");
  // The 502 came for the address with the HTTP server's port, yet this one without a port is
  // refused too: the port is not part of the bypass entry.
  EXPECT_FALSE(KestoURLProtocol::canInitWithRequest(sdk::URLRequest(url("http://site.test/x"))));
  sdk::Clock::advance(15);
  EXPECT_TRUE(KestoURLProtocol::canInitWithRequest(sdk::URLRequest(url("http://site.test/x"))));

  // 503 without a code: only this request goes past the proxy (no server answers it).
  Load once = Run(Subresource("http://site.test/once"));
  EXPECT_EQ(once.steps().at(1), "redirect 301 http://site.test/once");
  // The verdict marked only the one request, so the host itself stays admitted.
  EXPECT_TRUE(KestoURLProtocol::canInitWithRequest(sdk::URLRequest(url("http://site.test/x"))));

  // 503 with code 3: the same request goes to the proxy again.
  Load retried = Run(Subresource("http://site.test/retry"));
  // This redirect looks to the owner like the one that leads past the proxy, but the request is
  // not marked, so the proxy protocol admits it again.
  EXPECT_EQ(retried.steps(),
            (std::vector<std::string>{"send http://site.test/retry", "redirect 301 http://site.test/retry",
                                      "response 200", "finish"}));
  EXPECT_EQ(retried.body(), "second try");
  EXPECT_EQ(Requests("http://site.test/retry").size(), 2u);
}

TEST_F(KestoURLProtocolTest, LoginsAreAnsweredFromStoredCredentials) {
  TestProxyConfig config;
  for (const char* separator : {", ", ","}) {
    std::string digest = std::string("Digest realm=\"vault\"") + separator + "nonce=\"n0nce\"" + separator +
                         "qop=\"auth\"" + separator + "opaque=\"op\"";
    // For ", " the second character is a blank and the path gets the suffix; for "," it is the
    // terminating zero. Each form of the header thereby has its own URL.
    std::string path = std::string("http://site.test/digest") + (separator[1] ? "-space" : "");
    TestProxyResource resource = Resource("401 Unauthorized", {{"www-authenticate", digest}}, "denied");
    // The proxy serves this once the request carries an authorization; its value is not judged
    // here, so the test verifies it further down.
    resource.whenAuthorized = std::make_shared<TestProxyResource>(Resource("200 OK", {}, "secret"));
    config.resources[path] = resource;
  }
  TestProxyResource basic = Resource("401 Unauthorized", {{"www-authenticate", "Basic realm=\"zone\""}}, "denied");
  basic.whenAuthorized = std::make_shared<TestProxyResource>(Resource("200 OK", {}, "basic secret"));
  config.resources["http://site.test/basic"] = basic;
  config.resources["http://site.test/unknown"] =
      Resource("401 Unauthorized", {{"www-authenticate", "Negotiate abc"}}, "refused body");
  ASSERT_TRUE(StartProxy(config));
  // The credential is stored below for port 0, because the test URLs name no port, and under the
  // realm and method that the challenges carry. A difference in one of them would leave the 401
  // unanswered.
  sdk::URLCredential user("user", "pass word", sdk::kURLCredentialPersistenceForSession);
  (*cache_)->applyCredential(StoredCredential{user}, sdk::URLProtectionSpace("site.test", 0, "http", "zone",
                                                                             sdk::kURLAuthenticationMethodHTTPBasic));
  (*cache_)->applyCredential(StoredCredential{user}, sdk::URLProtectionSpace("site.test", 0, "http", "vault",
                                                                             sdk::kURLAuthenticationMethodHTTPDigest));

  Load basicLoad = Run(Subresource("http://site.test/basic"));
  EXPECT_EQ(basicLoad.body(), "basic secret");
  EXPECT_EQ(Requests("http://site.test/basic").back().header("authorization"),
            "Basic " + base64EncodedString("user:pass word"));

  for (const char* path : {"http://site.test/digest", "http://site.test/digest-space"}) {
    Load load = Run(Subresource(path));
    // The login is settled within the protocol: the owner sees neither the 401 nor its body, only
    // the final reply.
    EXPECT_EQ(load.steps(), (std::vector<std::string>{std::string("send ") + path, "response 200", "finish"}));
    EXPECT_EQ(load.body(), "secret");
    std::vector<TestProxyRequest> sent = Requests(path);
    ASSERT_EQ(sent.size(), 2u);
    // The first request goes without an answer, even for the second path whose realm was already
    // answered once.
    EXPECT_EQ(sent[0].header("authorization"), "");
    // The answer checks out against the client nonce it names.
    std::string answer = sent[1].header("authorization");
    // The client nonce is random here, so it is cut out of the answer (8 is the length of
    // cnonce=") and the expected hash is computed from it.
    size_t at = answer.find("cnonce=\"");
    ASSERT_NE(at, std::string::npos) << answer;
    std::string cnonce = answer.substr(at + 8, answer.find('"', at + 8) - at - 8);
    std::string target = std::string(path).substr(std::string("http://site.test").size());
    std::string response =
        MD5Hash(MD5Hash("user:vault:pass word") + ":n0nce:00000001:" + cnonce + ":auth:" + MD5Hash("GET:" + target));
    // The whole header is compared, so the order of the fields and which of them are quoted count
    // too: qop and nc stand without quotes.
    EXPECT_EQ(answer, "Digest username=\"user\",realm=\"vault\",uri=\"" + target +
                          "\",nonce=\"n0nce\",opaque=\"op\",qop=auth,cnonce=\"" + cnonce +
                          "\",nc=00000001,response=\"" + response + "\"");
  }

  // A challenge nobody can answer is an ordinary 401 with its body.
  Load refused = Run(Subresource("http://site.test/unknown"));
  // Step 1 is the response itself: without a usable challenge the owner receives the 401 and the
  // body as they came.
  EXPECT_EQ(refused.steps().at(1), "response 401");
  EXPECT_EQ(refused.body(), "refused body");
}

TEST_F(KestoURLProtocolTest, WebPRepliesGoToTheReencoderOnlyWhenSuccessful) {
  TestProxyConfig config;
  // The status decides before the type does: the body of an error reply is passed on as it is,
  // although it is declared as WebP.
  config.resources["http://site.test/missing.webp"] =
      Resource("404 Not Found", {{"content-type", "image/webp"}}, "not here");
  // The parameter after the type must not keep the reply from being recognised as WebP.
  config.resources["http://site.test/fake.webp"] =
      Resource("200 OK", {{"content-type", "image/webp;q=1"}}, "this is no picture at all");
  ASSERT_TRUE(StartProxy(config));
  Load missing = Run(Subresource("http://site.test/missing.webp"));
  EXPECT_EQ(missing.steps().at(1), "response 404");
  EXPECT_EQ(missing.body(), "not here");
  EXPECT_EQ(missing.header("Content-Type"), std::optional<std::string>("image/webp"));
  // A declared WebP reply is decoded: bytes that are none fail the load.
  Load fake = Run(Subresource("http://site.test/fake.webp"));
  // There is no response step: the owner hears of the reply only once the picture could be
  // decoded, so here the failure is all it gets.
  EXPECT_EQ(fake.steps(), (std::vector<std::string>{"send http://site.test/fake.webp", "fail 0"}));
}

TEST_F(KestoURLProtocolTest, CountersFromTheProxyReachTheDefaults) {
  TestProxyConfig config;
  // Sent by the proxy on each connection as it becomes ready, so the totals depend on the number
  // of connections: two of them make 600 and 2400.
  config.readyMessages = {TestProxyCounters(300, 1200)};
  config.resources["http://site.test/"] = Resource("200 OK", {}, "x");
  ASSERT_TRUE(StartProxy(config));
  KestoURLProtocol::clearCounters();
  Run(Document("http://site.test/"));
  // Every connection that became ready (the control connection too) got the counts once.
  int64_t ready = 0;
  for (const TestProxyLog& log : proxy_->logs()) ready += log.correctAnswers;
  // Without a ready connection the comparison below would hold trivially with zero on both sides.
  ASSERT_GE(ready, 1);
  int64_t compressed = 0, uncompressed = 0;
  EXPECT_TRUE(RunUntil([&] {
    KestoURLProtocol::getKestoCompressedBytes(&compressed, &uncompressed);
    // Counted anew at each turn, because another connection may become ready while the test waits,
    // and its counts then have to be included.
    ready = 0;
    for (const TestProxyLog& log : proxy_->logs()) ready += log.correctAnswers;
    return compressed == 300 * ready && uncompressed == 1200 * ready;
  })) << compressed
      << " " << uncompressed << " over " << ready << " connections";
}

TEST_F(KestoURLProtocolTest, PrivateAndNormalLoadsTakeOnlyTheirOwnPushes) {
  TestProxyConfig config;
  TestProxyResource page = Resource("200 OK", {}, "page");
  // The style sheet is sent along with the page without being asked for. The proxy logs it among
  // the pushes, not the requests, so the request counts below stay meaningful.
  page.pushes = {"http://site.test/style.css"};
  config.resources["http://site.test/"] = page;
  config.resources["http://site.test/style.css"] = Resource("200 OK", {{"content-type", "text/css"}}, "pushed css");
  ASSERT_TRUE(StartProxy(config));
  Run(Document("http://site.test/"));
  // The page may finish before its push is under way; the later steps need a push that exists.
  ASSERT_TRUE(RunUntil([&] {
    for (const TestProxyLog& log : proxy_->logs())
      if (!log.pushes.empty()) return true;
    return false;
  }));

  // A private load of the pushed URL asks the proxy on its own connection.
  KestoURLProtocol::setPrivateBrowsing(true);
  // The pushed copy belongs to the normal connection. Were it used here, a private load would
  // reveal or consume what normal browsing fetched.
  Load privateLoad = Run(Subresource("http://site.test/style.css"));
  EXPECT_EQ(privateLoad.body(), "pushed css");
  EXPECT_EQ(Requests("http://site.test/style.css").size(), 1u);

  // The normal load takes the push its connection holds: no request reaches the proxy.
  KestoURLProtocol::setPrivateBrowsing(false);
  Load normalLoad = Run(Subresource("http://site.test/style.css"));
  EXPECT_EQ(normalLoad.body(), "pushed css");
  EXPECT_EQ(normalLoad.steps().at(1), "response 200");
  // Still the single request of the private load: the normal one was served from the push and
  // asked the proxy for nothing.
  EXPECT_EQ(Requests("http://site.test/style.css").size(), 1u);
}

}  // namespace
}  // namespace zarvo
