// Raw requests driven by an assembled program through the real VM: the program calls the
// natives, and its DataHandler exports echo what they are given. The answers come from
// the loopback HTTP test server.
#include "net/raw/raw_requests.h"


#include <gtest/gtest.h>

#include "bindings/vm_invoke.h"
#include "kesto/testing/test_proxy_server.h"
#include "net/kesto/kesto_connection_data.h"
#include "net/kesto/kesto_server_info.h"
#include "net/kesto/kesto_url_protocol.h"
#include "net/protocols/common_url_protocol.h"
#include "runtime/natives/testing/nvx_echo_test_host.h"
#include "runtime/routing/testing/traffic_routing_blob.h"
#include "runtime/routing/traffic_routing.h"
#include "sdk/foundation/testing/wait.h"
#include "sdk/foundation/url_response.h"
#include "sdk/foundation/user_defaults.h"
#include "sdk/network/reachability.h"
#include "sdk/network/testing/test_http_server.h"
#include "sdk/security/testing/test_certificates.h"
#include "services/shell/settings.h"

namespace zarvo {
namespace {

using nvx_test::Echoes;
using nvx_test::FindNative;
using nvx_test::gEchoes;

// An export's number is 500 plus the number of the native it forwards to, so native 281 is reached
// as export 781 and native 282 as export 782. SetUp builds the program with these same numbers.
constexpr int32_t kCreateExport = 500 + 281;
constexpr int32_t kCancelExport = 500 + 282;

// Percent-encodes every byte that isalnum refuses, so that a value cannot break the query it is
// put into. The bytes are read as unsigned: 0xE9 gives the digits 14 and 9, "%E9", where a
// negative char would index outside kHex.
std::string Encode(std::string_view text) {
  static const char kHex[] = "0123456789ABCDEF";
  std::string out;
  for (unsigned char c : text) {
    if (isalnum(c)) {
      out += char(c);
    } else {
      out += '%';
      out += kHex[c >> 4];
      out += kHex[c & 15];
    }
  }
  return out;
}

// Writes a body the way the echo prints one, as decimal byte values: "gone" becomes
// b[103,111,110,101], and an empty text b[].
std::string Bytes(std::string_view text) {
  std::string s;
  for (unsigned char c : text) s += (s.empty() ? "" : ",") + std::to_string(int(c));
  return "b[" + s + "]";
}

class RawRequestsTest : public nvx_test::EchoHostTest {
 protected:
  void SetUp() override {
    EchoHostTest::SetUp();
    NvxRuntime_setApplicationDispatcher(VMInvoke::dispatch);
    // Copied before RawRequest::load() runs, so that TearDown can put back the class methods that
    // stood before it.
    saved_ = VMNativeRequest::classMethods();
    RawRequest::load();
    // Loads go directly unless a test chooses the compressing mode.
    Settings::setInteger(CompressionModeNormal, kSettingsCompressionMode);
    ASSERT_TRUE(http_.ok());
    // The program gets one forwarding export for each of the two natives, so a test reaches create
    // and cancel by a call into the VM and not by calling the C++ directly.
    BootEcho({}, nvx_test::ForwardSource(*FindNative(-281), kCreateExport) +
                     nvx_test::ForwardSource(*FindNative(-282), kCancelExport) + nvx_test::kKeepExports);
    RawRequests::resetForTesting();
  }
  void TearDown() override {
    // TearDown runs even when SetUp stopped at its ASSERT, before BootEcho; the check keeps the
    // call from being made without a runtime.
    if (runtime_) Call(102);
    // Whatever is still queued gets its turn here, before the class methods are put back.
    Drain(0.05);
    VMNativeRequest::classMethods() = saved_;
    // The local pointer shares ownership, so the object lives until its cache has finished
    // writing; the reset comes after that.
    if (std::shared_ptr<RawRequests> requests = RawRequests::instance()) requests->cache()->waitUntilWritten();
    RawRequests::resetForTesting();
    RawRequests::setUserAgentSource(nullptr);
    EchoHostTest::TearDown();
  }

  // A test-server address answering with the fields.
  std::string Respond(const std::vector<std::pair<std::string, std::string>>& fields) {
    // Joins the pairs as they come: status 404 and body "gone" give /respond?status=404&body=gone.
    // Only the values are encoded, so a field name must need no encoding.
    std::string query;
    for (const auto& [name, value] : fields) query += (query.empty() ? "?" : "&") + name + "=" + Encode(value);
    return http_.http("/respond" + query);
  }

  // The program makes a request; its request object is kept by the program (export 100).
  void Create(const std::string& url, const std::vector<std::string>& headers = {}, bool nullHeaders = true) {
    nvx_test::CallResult r = CallFilled(kCreateExport, {0, 1}, 3, [&](dovra_ref_t* slots) {
      ASSERT_EQ(dovra_new_string(vm(), url.c_str(), &slots[0]), nullptr);
      // The flag matters just for an empty list: by default slot 1 is then left unset, and with
      // nullHeaders false the program passes an array of length 0. A list with elements is passed
      // either way.
      if (!nullHeaders || !headers.empty()) {
        ASSERT_EQ(dovra_new_ref_array(vm(), int32_t(headers.size()), &slots[1], nullptr), nullptr);
        for (size_t i = 0; i < headers.size(); i++) {
          dovra_ref_t s = 0;
          ASSERT_EQ(dovra_new_string(vm(), headers[i].c_str(), &s), nullptr);
          dovra_ref_array_set(vm(), slots[1], int32_t(i), s);
        }
      }
      slots[2] = handler_.ptr;
    });
    ASSERT_EQ(r.exception, 0) << r.message;
    // The value is used as a reference below, so its kind is checked first, and zero would mean
    // that the native made no request object.
    ASSERT_EQ(r.kind, 2);
    ASSERT_NE(r.value, 0);
    ASSERT_EQ(Call(100, {}, {dovra_ref_t(r.value)}).exception, 0);
  }
  // The program cancels the request it keeps.
  void Cancel() {
    // Export 101 gives back the object that Create handed to export 100, so a second Cancel names
    // the same request again.
    nvx_test::CallResult kept = Call(101);
    ASSERT_EQ(kept.kind, 2);
    ASSERT_EQ(Call(kCancelExport, {}, {dovra_ref_t(kept.value)}).exception, 0);
  }

  // Turns the main queue until a final report (closed or error) came, or for `seconds`.
  bool WaitForAnswer(double seconds = 15) {
    // The scan covers everything in gEchoes, so a test that makes a further request must clear the
    // list first; otherwise the final report of the earlier request ends the wait at once.
    return sdk_test::WaitUntil(
        [] {
          for (const std::string& echo : gEchoes)
            if (echo.starts_with("28:") || echo.starts_with("29:")) return true;
          return false;
        },
        seconds, TurnMainQueue);
  }
  // Turns the main queue for `seconds` (for what must not come).
  void Drain(double seconds) { sdk_test::WaitUntil([] { return false; }, seconds, TurnMainQueue); }
  static void TurnMainQueue() { sdk::RunLoop::main().runUntilIdle(); }
  // The DataHandler's reports, the connected one's header list left out.
  Echoes Reports() {
    // The reports in the order they came, ready to be compared whole. Tests that care about the
    // header list read gEchoes themselves.
    Echoes out;
    for (const std::string& echo : gEchoes) {
      if (!echo.starts_with("2")) continue;  // the runtime's own calls (network type, 30)
      if (!echo.starts_with("26:")) {
        out.push_back(echo);
        continue;
      }
      // Everything from the list on is replaced by fixed text, so 26: 200 "no error"
      // ["X-Test","one"] handler becomes 26: 200 "no error" [...] handler. A report without a list
      // stays as it is and so fails the comparison.
      size_t list = echo.find(" [");
      out.push_back(list == std::string::npos ? echo : echo.substr(0, list) + " [...] handler");
    }
    return out;
  }

  sdk_test::TestHTTPServer http_;
  // The class methods as they were before SetUp, restored by TearDown.
  VMNativeRequest::ClassMethods saved_;
};

// A good answer is three reports: 26 with the status, 27 with the body, 28 for the end. The body's
// length counts UTF-8 bytes: "caf\xE9" is 4 bytes in Latin-1 and is reported as 5, because 0xE9
// becomes C3 A9. When the text cannot be decoded, a single 29 stands in place of all three,
// although the server did answer.
TEST_F(RawRequestsTest, AnswersAreReportedInTheirOrderWithTheBodyAsUTF8) {
  struct Case {
    const char* name;
    std::vector<std::pair<std::string, std::string>> fields;
    Echoes reports;
  } cases[] = {
      {"Latin-1 re-encoded",
       {{"type", "text/plain; charset=ISO-8859-1"}, {"body", "caf\xE9"}},
       {"26: 200 \"no error\" [...] handler", "27: 0 5 " + Bytes("caf\xC3\xA9") + " handler", "28: handler"}},
      {"UTF-8 as it came",
       {{"type", "text/html; charset=utf-8"}, {"body", "\xE2\x82\xAC!"}},
       {"26: 200 \"no error\" [...] handler", "27: 0 4 " + Bytes("\xE2\x82\xAC!") + " handler", "28: handler"}},
      {"an HTTP error is an answer",
       {{"status", "404"}, {"type", "text/plain; charset=us-ascii"}, {"body", "gone"}},
       {"26: 404 \"not found\" [...] handler", "27: 0 4 " + Bytes("gone") + " handler", "28: handler"}},
      {"no character set", {{"type", "text/plain"}, {"body", "x"}}, {"29: -1 \"Unknown encoding\" handler"}},
      {"an unknown character set",
       {{"type", "text/plain; charset=x-nothing"}, {"body", "x"}},
       {"29: -1 \"Unknown encoding\" handler"}},
      {"bytes that are no text of the set",
       {{"type", "text/plain; charset=Shift_JIS"}, {"body", "\x82"}},
       {"29: -1 \"Data doesn't match encoding\" handler"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    gEchoes.clear();
    Create(Respond(c.fields));
    EXPECT_TRUE(gEchoes.empty()) << "nothing is reported inside the native call";
    ASSERT_TRUE(WaitForAnswer());
    EXPECT_EQ(Reports(), c.reports);
  }
}

TEST_F(RawRequestsTest, TheHeaderListIsNameThenValue) {
  Create(Respond({{"type", "text/plain; charset=utf-8"}, {"header", "X-Test: one"}, {"body", "b"}}));
  ASSERT_TRUE(WaitForAnswer());
  ASSERT_FALSE(gEchoes.empty());
  // Read from gEchoes because Reports() cuts the list out. Searching for a name and its value side
  // by side proves their order and leaves room for other headers around them.
  EXPECT_NE(gEchoes[0].find("\"X-Test\",\"one\""), std::string::npos) << gEchoes[0];
  EXPECT_NE(gEchoes[0].find("\"Content-Type\",\"text/plain; charset=utf-8\""), std::string::npos) << gEchoes[0];
}

TEST_F(RawRequestsTest, NetworkFailuresAreErrorsWithTheirDescription) {
  Create(http_.http("/drop"));
  ASSERT_TRUE(WaitForAnswer());
  ASSERT_EQ(gEchoes.size(), 1u);
  EXPECT_TRUE(gEchoes[0].starts_with("29: -1 \"")) << gEchoes[0];
  // The wording of the failure is left open; the report must only be longer than the same report
  // with an empty description.
  EXPECT_GT(gEchoes[0].size(), std::string("29: -1 \"\" handler").size());
}

TEST_F(RawRequestsTest, AFreshCachedCopyIsAnsweredInALaterTurnWithoutALoad) {
  std::string url =
      Respond({{"type", "text/plain; charset=utf-8"}, {"header", "Cache-Control: max-age=600"}, {"body", "cached"}});
  Create(url);
  ASSERT_TRUE(WaitForAnswer());
  // Without this wait the second request could come before the copy is stored, and would then load
  // again.
  RawRequests::instance()->cache()->waitUntilWritten();
  // The log before the second request is the measure: if it reads the same afterwards, that
  // request never reached the server.
  std::string log = http_.fetch("/log");

  gEchoes.clear();
  Create(url);
  EXPECT_TRUE(gEchoes.empty());
  // One turn of the main queue has to be enough, since the answer from the cache is already posted
  // and no network is waited for.
  sdk::RunLoop::main().runUntilIdle();
  EXPECT_EQ(Reports(),
            (Echoes{"26: 200 \"no error\" [...] handler", "27: 0 6 " + Bytes("cached") + " handler", "28: handler"}));
  EXPECT_EQ(http_.fetch("/log"), log) << "no second load";

  // Cancelled before the posted answer runs, the copy reports nothing; a second cancel
  // changes nothing.
  gEchoes.clear();
  Create(url);
  Cancel();
  Cancel();
  Drain(0.05);
  EXPECT_TRUE(gEchoes.empty());
}

// The Expires date lies in the past, so the stored copy is stale at once and the second request
// has to go to the server.
TEST_F(RawRequestsTest, ACopyThatIsNotFreshIsLoadedAgain) {
  std::string url = Respond(
      {{"type", "text/plain; charset=utf-8"}, {"header", "Expires: Thu, 01 Jan 1970 00:00:00 GMT"}, {"body", "stale"}});
  Create(url);
  ASSERT_TRUE(WaitForAnswer());
  RawRequests::instance()->cache()->waitUntilWritten();
  gEchoes.clear();
  Create(url);
  sdk::RunLoop::main().runUntilIdle();
  ASSERT_TRUE(WaitForAnswer());
  std::string log = http_.fetch("/log");
  size_t loads = 0;
  // Counts the requests in the log by their path. A slash inside a field's value is encoded as
  // %2F, so it cannot add a match; at++ steps past the start of the last match so that the search
  // moves on.
  for (size_t at = 0; (at = log.find("/respond", at)) != std::string::npos; at++) loads++;
  EXPECT_EQ(loads, 2u) << log;
}

TEST_F(RawRequestsTest, ACancelledLoadReportsNothingAndCancelAfterTheAnswerChangesNothing) {
  Create(http_.http("/slow?delay=1"));
  Cancel();
  // Longer than the delay of 1 asked of the server, so that a report which survived the cancel
  // would have arrived by now.
  Drain(1.5);
  EXPECT_TRUE(gEchoes.empty()) << gEchoes.size();

  Create(Respond({{"type", "text/plain; charset=utf-8"}, {"body", "done"}}));
  ASSERT_TRUE(WaitForAnswer());
  // A copy of the finished answer's reports; the two cancels below must add nothing to it.
  Echoes reports = gEchoes;
  Cancel();
  Cancel();
  Drain(0.05);
  EXPECT_EQ(gEchoes, reports);
}

// The agent comes from the installed source at each request and replaces the program's
// own; without one, or while it has none yet, the request carries no agent at all.
TEST_F(RawRequestsTest, TheNewsViewsAgentReplacesTheProgramsAndOddElementsAreLeftOut) {
  // Common URL protocol agents exist all along: the raw requests must not fall back on them.
  CommonURLProtocol::createUserAgent("Browser/1 Mobile");
  // Were this agent empty, the rows that expect no agent could not tell a fallback on it from
  // sending none.
  ASSERT_FALSE(CommonURLProtocol::userAgent().empty());
  struct Case {
    const char* name;
    bool installed;
    std::string agent;
    std::vector<std::string> headers;  // value, name pairs; an odd last element
    // The agent the server should have seen; empty when the request carries none.
    std::string sent;
  };
  // In the first row the pairs read as User-Agent: Program/2 and X-Raw: 1, while "orphan" has no
  // name after it and must not upset the request.
  const Case cases[] = {
      {"the source's agent replaces the program's",
       true,
       "NewsAgent/3 Mobile",
       {"Program/2", "User-Agent", "1", "X-Raw", "orphan"},
       "NewsAgent/3 Mobile"},
      {"the source's agent with no agent from the program", true, "NewsAgent/4", {"1", "X-Raw"}, "NewsAgent/4"},
      {"a source without an agent yet sends none", true, "", {"1", "X-Raw"}, ""},
      {"no source sends none", false, "", {"1", "X-Raw"}, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::string agent = c.agent;
    // The lambda holds its own copy of the agent, because the source stays installed until the
    // next case replaces it.
    RawRequests::setUserAgentSource(c.installed ? RawRequests::UserAgentSource([agent] { return agent; }) : nullptr);
    gEchoes.clear();
    // The case's name as the body gives each case an address of its own, so no case can be
    // answered with another's cached copy.
    Create(Respond({{"type", "text/plain; charset=utf-8"}, {"body", c.name}}), c.headers, false);
    ASSERT_TRUE(WaitForAnswer());
    std::string agents = http_.fetch("/agents");
    // The newest agent stands at the end of the server's list, so the text must end in
    // "NewsAgent/4"] for the second row, and in ""] where none was sent.
    std::string last = "\"" + c.sent + "\"]";
    EXPECT_TRUE(agents.ends_with(last)) << agents;
  }
  RawRequests::setUserAgentSource(nullptr);
}

TEST_F(RawRequestsTest, ClearCacheForgetsTheCopies) {
  std::string url =
      Respond({{"type", "text/plain; charset=utf-8"}, {"header", "Cache-Control: max-age=600"}, {"body", "x"}});
  Create(url);
  ASSERT_TRUE(WaitForAnswer());
  RawRequests::instance()->cache()->waitUntilWritten();
  sdk::URLRequest request(sdk::URL::URLWithString(url));
  // Shows that the copy was there, without which the null after clearCache would prove nothing.
  EXPECT_NE(RawRequests::instance()->cache()->cachedResponseForRequest(request), nullptr);
  RawRequests::instance()->clearCache();
  RawRequests::instance()->cache()->waitUntilWritten();
  EXPECT_EQ(RawRequests::instance()->cache()->cachedResponseForRequest(request), nullptr);
}

// The compressing mode: a raw request travels through the TLS test proxy.
class RawRequestsKestoTest : public RawRequestsTest {
 protected:
  void SetUp() override {
    RawRequestsTest::SetUp();
    // A failed ASSERT in the base SetUp leaves only that function, so the failure has to be asked
    // for here.
    if (HasFatalFailure()) return;
    const sdk_test::TestCertificates& certificates = sdk_test::TestCertificates::get();
    ASSERT_TRUE(certificates.ok());
    // The proxy's certificates are checked against the clock: it must read the present.
    sdk::Clock::setWallTime(double(std::time(nullptr)));
    std::string root = certificates.certificate("root")->data();
    sdk::UserDefaults::standard()->registerDefaults(
        {{kKestoRootCertificateKey, sdk::Value::withData(root.data(), root.size())},
         {kKestoChallengeProofKey, sdk::Value::withData(kProof, kKestoProofLength)}});
    // Set after the base SetUp, which chooses the normal mode.
    Settings::setInteger(CompressionModeKesto, kSettingsCompressionMode);
    // A fixed word keeps the test independent of the machine's own network; TearDown returns to
    // the system's state.
    sdk::ReachabilityMonitor::setAccessType(sdk::kReachabilityReachable);
    // right.test (the proxy) and site.test resolve to the loopback while the test HTTP
    // server lives.
    KestoConnectionData::resetForTesting();
    KestoURLProtocol::resetBypassTableForTesting();
    KestoURLProtocol::registerInApplication(nullptr);
  }
  void TearDown() override {
    // The client's connection state goes first and the main queue is turned while the proxy still
    // exists; only then is the proxy destroyed.
    KestoConnectionData::resetForTesting();
    KestoServerInfo::reset();
    Drain(0.05);
    sdk::ReachabilityMonitor::useSystemState();
    proxy_.reset();
    RawRequestsTest::TearDown();
  }

  // The TLS proxy as the server of slots 1 and 2, which site.test routes to.
  void StartProxy(TestProxyConfig config) {
    config.proof = std::string(kProof, kKestoProofLength);
    const sdk_test::TestCertificates& certificates = sdk_test::TestCertificates::get();
    proxy_ = std::make_unique<TestProxyServer>(
        std::move(config),
        TestProxyTLS{certificates.folder() + "/right-chain.pem", certificates.folder() + "/right.key"});
    // The proxy must be running before the rules are built, because they carry its port.
    ASSERT_TRUE(proxy_->start());
    using traffic_routing_testing::Server;
    Server control{1, "right.test", 0, uint16_t(proxy_->port()), "", 0};
    Server second{2, "right.test", 0, uint16_t(proxy_->port()), "", 0};
    std::string blob = traffic_routing_testing::KestoBlob({second, control}, {{"http", "site.test", 0, "*", 2}});
    ASSERT_EQ(TrafficRouting_installKestoRules(traffic_routing_testing::Bytes(blob), int32_t(blob.size()), false),
              NVX_OK);
    // Done after the rules are installed, so that no server information from before them is used.
    KestoServerInfo::reset();
  }

  // Both the defaults and the proxy's configuration take kKestoProofLength bytes from here, so the
  // two ends agree. The text must never be shorter than that.
  static constexpr char kProof[] = "the deployment's challenge secret, sixty-four bytes, for tests..";
  // Null until a test calls StartProxy.
  std::unique_ptr<TestProxyServer> proxy_;
};

TEST_F(RawRequestsKestoTest, TheProxyCarriesARawRequest) {
  TestProxyConfig config;
  TestProxyResource resource;
  resource.status = "200 OK";
  resource.headers = {{"content-type", "text/plain; charset=ISO-8859-1"}};
  resource.body = "via the proxy \xE9";
  config.resources["http://site.test/raw"] = resource;
  StartProxy(std::move(config));

  Create("http://site.test/raw");
  ASSERT_TRUE(WaitForAnswer());
  // The body is 15 bytes in Latin-1 and 16 in UTF-8, as its last byte becomes two.
  EXPECT_EQ(Reports(), (Echoes{"26: 200 \"no error\" [...] handler",
                               "27: 0 16 " + Bytes("via the proxy \xC3\xA9") + " handler", "28: handler"}));
  // Summed over all the proxy's logs, since any of them may hold the request. Exactly one match
  // shows that it went through the proxy, and once.
  size_t carried = 0;
  for (const TestProxyLog& log : proxy_->logs())
    for (const TestProxyRequest& request : log.requests) carried += request.url() == "http://site.test/raw";
  EXPECT_EQ(carried, 1u);
}

}  // namespace
}  // namespace zarvo
