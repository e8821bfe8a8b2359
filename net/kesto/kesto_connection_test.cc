// The proxy connections against the test proxy: TLS on 127.0.0.1 with certificates made at
// run time, reached by the proxy rules' host names through the test resolver.
#include <pthread.h>
#include <sys/stat.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <thread>

#include <gtest/gtest.h>

#include "kesto/protocol/spdy_format.h"
#include "kesto/testing/test_proxy_server.h"
#include "net/kesto/http_pong.h"
#include "net/kesto/kesto_connection_data.h"
#include "net/kesto/kesto_thread.h"
#include "net/kesto/testing/kesto_test_environment.h"
#include "net/loading/data_zarvo.h"
#include "runtime/core/nvx_status.h"
#include "runtime/routing/testing/traffic_routing_blob.h"
#include "runtime/routing/traffic_routing.h"
#include "runtime/store/nvx_settings.h"
#include "runtime/store/nvx_settings_format.h"
#include "sdk/foundation/app_home.h"
#include "sdk/foundation/clock.h"
#include "sdk/foundation/log.h"
#include "sdk/foundation/notification_center.h"
#include "sdk/foundation/run_loop.h"
#include "sdk/foundation/testing/wait.h"
#include "sdk/foundation/thread.h"
#include "sdk/foundation/user_defaults.h"
#include "sdk/network/reachability.h"
#include "sdk/network/testing/test_http_server.h"
#include "sdk/security/keychain.h"
#include "sdk/security/testing/test_certificates.h"
#include "sdk/uikit/application.h"
#include "sdk/uikit/device.h"
#include "services/shell/notification.h"
#include "services/shell/settings.h"

namespace ini = nvx_settings_format;

namespace {

using traffic_routing_testing::Bytes;
using traffic_routing_testing::KestoBlob;
using traffic_routing_testing::Server;
using zarvo::KestoTestEnvironment;
using zarvo::KestoTestOptions;

// Waits in real time for the predicate (socket work runs on the Kesto thread).
bool WaitFor(const std::function<bool()>& predicate, double seconds = 10) {
  return sdk_test::WaitUntil(predicate, seconds);
}

// Returns only after the block has run on the Kesto thread, so blocks may capture the caller's
// locals by reference and the results can be read right after the call. The tests also pass an
// empty block as a barrier: work queued on that thread earlier is done when it returns.
void OnKesto(const std::function<void()>& block) { KestoConnectionData::thread()->perform(block, true); }

// Log lines of any thread.
class LogLines {
 public:
  // The sink captures this object and is called on whatever thread logs, hence the lock around the
  // lines. An instance has to outlive the logging it watches for, which is why tests declare it
  // before the proxy and connection whose lines they check.
  LogLines() {
    sdk::Log::setSink([this](const std::string& line) {
      std::lock_guard<std::mutex> hold(lock_);
      lines_.push_back(line);
    });
  }
  // Takes the sink out before the members go, since a line logged later would otherwise be written
  // into a destroyed vector.
  ~LogLines() { sdk::Log::setSink(nullptr); }
  bool has(const std::string& text) { return count(text) > 0; }
  // Counts lines that contain the text, not occurrences: a line holding it twice counts once.
  size_t count(const std::string& text) {
    std::lock_guard<std::mutex> hold(lock_);
    return size_t(std::count_if(lines_.begin(), lines_.end(),
                                [&](const std::string& line) { return line.find(text) != std::string::npos; }));
  }

 private:
  std::mutex lock_;
  std::vector<std::string> lines_;
};

// A proxied request as the connection sees it: what it was told, in order.
class RecordingProtocol : public KestoConnectionClient {
 public:
  explicit RecordingProtocol(std::shared_ptr<KestoConnectionSelector> selector) : selector_(std::move(selector)) {}
  std::shared_ptr<KestoConnectionSelector> kestoSelector() override { return selector_; }
  // The engine connection is not used, only checked: a null one is recorded as "connect
  // (malformed)", so comparing the calls with "connect" checks the argument too.
  void connectWithKesto(_connection* connection) override { note("connect", connection != nullptr); }
  void resend() override { note("resend"); }
  void abortRequestWithDefaultError() override { note("abort"); }
  // The error expected here is the empty one, with no domain and code 0. Any other is recorded as
  // "fail (malformed)" and breaks a comparison with "fail".
  void didFailWithError(const sdk::Error& error) override { note("fail", error.domain().empty() && error.code() == 0); }
  void streamEvent(uint32_t) override { note("stream"); }

  // Hands out a copy made under the lock, because the connection adds calls on the Kesto thread
  // while the test thread polls this list.
  std::vector<std::string> calls() {
    std::lock_guard<std::mutex> hold(lock_);
    return calls_;
  }

 private:
  void note(const std::string& call, bool wellFormed = true) {
    std::lock_guard<std::mutex> hold(lock_);
    calls_.push_back(wellFormed ? call : call + " (malformed)");
  }
  const std::shared_ptr<KestoConnectionSelector> selector_;
  std::mutex lock_;
  std::vector<std::string> calls_;
};

int CountOf(const TestProxyLog& log, KestoVendorFrame subtype) { return int(log.messagesOf(subtype).size()); }

// The environment, the stopped clock and the registration are made once for the suite, while
// connections, server info and reachability are put back after each test. A test calls StartProxy
// before Connect, because StartProxy installs the rules from which a slot gets its server. The
// connection works on the Kesto thread and the proxy keeps its own log, so tests wait for the
// proxy's log instead of assuming that what the client did has already arrived.
class KestoConnectionTest : public ::testing::Test {
 protected:
  // One home, runtime record and settings store for the whole program: the proxy client's
  // state is process-wide, as its listener on the settings is.
  static void SetUpTestSuite() {
    // The certificates are found (or made, maybe by another test program at this moment)
    // before the clock stops, so the stopped "now" never lies before their start of validity.
    ASSERT_TRUE(sdk_test::TestCertificates::get().ok());
    // From here on the client's time stands still until Advance moves it. Two failures in a row
    // are therefore 0 s apart however slow the machine is, and the ready timeout or the reconnect
    // interval passes only when a test asks for it.
    sdk::Clock::useVirtualTime(double(std::time(nullptr)));
    KestoTestOptions options;
    // The clusters are made once per process: the same names as the server-choice tests.
    options.defaults = {{kKestoClusterDomainKey, sdk::Value("proxy.test")},
                        {kKestoGlobalClusterKey, sdk::Value("world")},
                        {kKestoRegionalClusterKey, sdk::Value("asia")}};
    ASSERT_TRUE(KestoTestEnvironment::setUp(options));
    settings_ = KestoTestEnvironment::settings();
    // The cookie and the campaign are stored before the registration below, which reads both from
    // the runtime settings. The first handshake is expected to carry exactly these two values.
    ASSERT_EQ(NvxSettings_setString(settings_, ini::kCookiesSection, ini::kClientKey, "session=1", -1), NVX_OK);
    ASSERT_EQ(NvxSettings_setString(settings_, ini::kGeneralSection, ini::kCampaignKey, "spring", -1), NVX_OK);
    KestoConnectionData::registerInApplication();
  }

  static void TearDownTestSuite() {
    KestoTestEnvironment::tearDown();
    sdk::Clock::useRealTime();
  }

  void SetUp() override {
    // Undoes the tablet that the handshake test configures, so that test order does not change the
    // form factor a handshake announces.
    sdk::Device::reset();
    InstallResolver();
  }

  // The proxy's names are the loopback.
  static void InstallResolver() { KestoTestEnvironment::installLoopbackResolver({"right.test", "foreign.test"}); }

  void TearDown() override {
    // The connections go first. Setting the network back below counts as a network change, which
    // reopens registered connections; with none registered there is nothing to reopen. The main
    // loop then runs until idle so that this notification is delivered here and not in the middle
    // of the next test.
    KestoConnectionData::resetForTesting();
    KestoServerInfo::reset();
    sdk::ReachabilityMonitor::setAccessType(sdk::kReachabilityReachable);
    sdk::RunLoop::main().runUntilIdle();
  }

  // A proxy for `host` with the right leaf (or the foreign-rooted one), which the proxy
  // rules make the server of slots 1 and 2.
  std::unique_ptr<TestProxyServer> StartProxy(TestProxyConfig config, bool foreign = false,
                                              const std::string& extraRuleHost = "") {
    // The client's secret, unless the test gives the proxy one of its own.
    if (config.proof == TestProxyConfig().proof) config.proof = KestoTestEnvironment::proof();
    const sdk_test::TestCertificates& certificates = sdk_test::TestCertificates::get();
    // Both leaves belong to complete chains, but only the "right" one ends in the root the client
    // pins. The foreign one lets TLS itself succeed and fails the client's own check of the chain.
    std::string leaf = foreign ? "foreign" : "right";
    auto proxy = std::make_unique<TestProxyServer>(
        std::move(config),
        TestProxyTLS{certificates.folder() + "/" + leaf + "-chain.pem", certificates.folder() + "/" + leaf + ".key"});
    // A proxy that cannot start gives null before any rules are installed; callers assert on the
    // result.
    if (!proxy->start()) return nullptr;
    // Set before the rules are built, because RulesFor reads the host from this member.
    host_ = foreign ? "foreign.test" : "right.test";
    rulesBlob_ = RulesFor(proxy->port(), extraRuleHost);
    EXPECT_EQ(TrafficRouting_installKestoRules(Bytes(rulesBlob_), int32_t(rulesBlob_.size()), false), NVX_OK);
    // Drops the server info made from earlier rules, so slots are looked up in the ones just
    // installed. When a test starts two proxies, the later one is therefore in force.
    KestoServerInfo::reset();
    return proxy;
  }

  // Slots 1 and 2 get the same host and port, so the control connection and a slot 2 connection
  // both show up in one proxy's log. An extra rule host changes the bytes of the rules but no
  // server, which gives a test new rules that are no reason to reopen anything.
  std::string RulesFor(int port, const std::string& extraRuleHost) {
    std::vector<traffic_routing_testing::Rule> rules;
    if (!extraRuleHost.empty()) rules.push_back({"http", extraRuleHost, 80, "/", 2});
    Server control{1, host_, 0, uint16_t(port), "", 0};
    Server second{2, host_, 0, uint16_t(port), "", 0};
    return KestoBlob({second, control}, rules);  // servers in descending slot order
  }

  // Registers the selector's connection and connects it on the Kesto thread.
  std::shared_ptr<KestoConnectionData> Connect(std::shared_ptr<KestoConnectionSelector> selector) {
    // The connection comes back as soon as connecting has begun, normally long before it is ready.
    // Callers wait for Ready or for the proxy's log. The pointer they hold also keeps the object
    // alive after the registry has forgotten it.
    std::shared_ptr<KestoConnectionData> connection;
    OnKesto([&] {
      connection = KestoConnectionData::kestoConnectionForSelector(selector, true);
      connection->connect();
    });
    return connection;
  }

  // ready() belongs to the Kesto thread, so the question is asked there and the answer carried
  // back. It is a snapshot: a connection can fail straight after.
  static bool Ready(const std::shared_ptr<KestoConnectionData>& connection) {
    bool ready = false;
    OnKesto([&] { ready = connection->ready(); });
    return ready;
  }

  // Moves virtual time on (the Kesto thread's timers fire at it), then lets the thread
  // finish what the timers started.
  static void Advance(double seconds) {
    // The barrier below covers the timers' own work but no network traffic. A reconnect that a
    // timer starts reaches the proxy later in real time, so tests still wait for the proxy's count
    // afterwards.
    sdk::Clock::advance(seconds);
    OnKesto([] {});
  }

  // Returns once the client has answered a ping the proxy sent on the session after
  // everything before: what the client wrote earlier, in reaction to what it was told or
  // asked before, is then in the proxy's log.
  static bool RoundTrip(TestProxyServer& proxy, size_t session) {
    // The counter is shared by the whole program and moves by two, giving 1000, 1002, 1004 and so
    // on. No id comes twice, so finding it once in the log can only mean the answer to this very
    // call.
    static std::atomic<uint32_t> next{1000};
    const uint32_t id = next.fetch_add(2);  // the proxy's pings have even ids
    // Lets the Kesto thread finish what was queued before the ping leaves. Without it the answer
    // could overtake work still waiting there, and a check that something was not sent would prove
    // nothing.
    OnKesto([] {});
    proxy.withSession(session, [id](TestProxySession& s) { s.sendPing(id); });
    // The size is tested before the index, because the session's log may not exist yet when the
    // waiting starts.
    return proxy.waitFor([&](const std::vector<TestProxyLog>& logs) {
      return logs.size() > session && std::count(logs[session].pings.begin(), logs[session].pings.end(), id) == 1;
    });
  }

  // Whether the connection has a socket open or opening, as the Kesto thread sees it.
  static bool HasSocket(const std::shared_ptr<KestoConnectionData>& connection) {
    // Only compares the engine pointer with null. It is non-null from the start of connecting, so
    // this is true well before Ready is, and false once the connection has been torn down or was
    // left idle.
    bool open = false;
    OnKesto([&] { open = connection->kestoConnection() != nullptr; });
    return open;
  }

  static NvxSettings* settings_;
  std::string host_;
  std::string rulesBlob_;
};

NvxSettings* KestoConnectionTest::settings_ = nullptr;

TEST_F(KestoConnectionTest, HandshakeCarriesTheClientsValuesOnEveryRun) {
  auto proxy = StartProxy({});
  ASSERT_TRUE(proxy);
  auto selector = KestoConnectionSelector::selectorWithSlot(2, false);
  auto connection = Connect(selector);
  ASSERT_TRUE(WaitFor([&] { return Ready(connection); }));
  // Waits for the proxy to accept the challenge answer. Ready alone tells the client's side of it;
  // the log read below is the proxy's.
  ASSERT_TRUE(proxy->waitFor([](const auto& logs) { return logs.size() == 1 && logs[0].correctAnswers == 1; }));

  TestProxyHandshake first = proxy->logs()[0].handshakes.at(0);
  sdk::Value::Data id = sdk::UserDefaults::standard()->dataForKey(kKestoIDKey);
  EXPECT_EQ(first.userId, std::string(id.begin(), id.end()));
  EXPECT_EQ(first.userId.size(), 32u);
  EXPECT_EQ(first.clientStrings[0], "zarvo");
  EXPECT_EQ(first.clientStrings[1], "i");
  EXPECT_EQ(first.clientStrings[2], "m");
  // A search that may match only at position 0, which makes it a test of the beginning: what
  // follows the prefix is left open.
  EXPECT_EQ(first.clientStrings[3].rfind("Zarvo/8.0.1.79435/hifi/zarvo/", 0), 0u);
  EXPECT_EQ(first.clientStrings[4], "iPhone");
  // The data key is kept in the keychain, not in the defaults file.
  std::vector<sdk::KeychainItem> items;
  sdk::KeychainQuery query;
  query.account = kKestoDataKeyKey;
  ASSERT_EQ(sdk::Keychain::shared()->copyMatching(query, &items), sdk::kKeychainSuccess);
  const std::vector<uint8_t>& key = items.at(0).data;
  EXPECT_EQ(first.dataKey, zarvo::base64EncodedString(std::string(key.begin(), key.end())));
  EXPECT_TRUE(sdk::UserDefaults::standard()->objectForKey(kKestoDataKeyKey).isNull());
  std::vector<std::pair<std::string, std::string>> names;
  // The user agent's value is blanked, so that only its presence and its place in the list are
  // compared.
  for (const auto& [name, value] : first.pairs) names.emplace_back(name, name == "phone_ua" ? "" : value);
  // The order of the pairs is part of what is checked. The language is taken from the handshake
  // itself, so that row fixes its name and position but not its value.
  std::vector<std::pair<std::string, std::string>> expected = {{"phone_ua", ""},
                                                               {"form_factor", "m"},
                                                               {"language", first.pairs.at(2).second},
                                                               {"campaign", "spring"},
                                                               {"cookie", "session=1"}};
  EXPECT_EQ(names, expected);

  // The next run, on a tablet, after the cookie changed: same identity, new values.
  sdk::DeviceConfiguration tablet;
  tablet.idiom = sdk::UserInterfaceIdiom::Pad;
  tablet.model = "iPad";
  sdk::Device::configure(tablet);
  ASSERT_EQ(NvxSettings_setString(settings_, ini::kCookiesSection, ini::kClientKey, "session=2", -1), NVX_OK);
  // Handshake values are gathered for each connect, so reopening the same object is enough to
  // announce the tablet and the new cookie. Nothing waits between storing the cookie and this
  // line: the settings listener must have taken it by the time the store returns.
  OnKesto([&] { connection->reopen(); });
  ASSERT_TRUE(proxy->waitFor([](const auto& logs) { return logs.size() == 2 && logs[1].correctAnswers == 1; }));
  TestProxyHandshake second = proxy->logs()[1].handshakes.at(0);
  EXPECT_EQ(second.userId, first.userId);
  EXPECT_EQ(second.dataKey, first.dataKey);
  EXPECT_EQ(second.pairs.at(1), (std::pair<std::string, std::string>("form_factor", "t")));
  EXPECT_EQ(second.pairs.at(4), (std::pair<std::string, std::string>("cookie", "session=2")));
}

TEST_F(KestoConnectionTest, WithoutSSLTheHandshakeHasNoDataKeyAndNoCookie) {
  // Built directly instead of through the registry and never connected. Making the handshake's
  // values needs neither a proxy nor a socket.
  auto connection = std::make_shared<KestoConnectionData>(KestoConnectionSelector::selectorWithSlot(3, false));
  KestoHandshakeValues plain = connection->handshakeValues(false);
  KestoHandshakeValues secure = connection->handshakeValues(true);
  EXPECT_FALSE(plain.dataKey);
  ASSERT_TRUE(secure.dataKey);
  EXPECT_EQ(plain.userId, secure.userId);
  // The four are phone_ua, form_factor, language and campaign. The cookie is the fifth and comes
  // last, so leaving it out does not shift the others.
  ASSERT_EQ(plain.pairs.size(), 4u);
  EXPECT_EQ(secure.pairs.size(), 5u);
  EXPECT_EQ(secure.pairs.back().first, "cookie");
}

TEST_F(KestoConnectionTest, PrivateIdentitiesAreSharedUntilThePrivateDataIsCleared) {
  // Different slots on purpose: the private identity belongs to private browsing as a whole, not
  // to a slot or a connection object.
  auto a = std::make_shared<KestoConnectionData>(KestoConnectionSelector::selectorWithSlot(2, true));
  auto b = std::make_shared<KestoConnectionData>(KestoConnectionSelector::selectorWithSlot(3, true));
  auto normal = std::make_shared<KestoConnectionData>(KestoConnectionSelector::selectorWithSlot(2, false));
  EXPECT_EQ(a->kestoUserID(), b->kestoUserID());
  EXPECT_EQ(a->privateDataKey(), b->privateDataKey());
  EXPECT_NE(a->kestoUserID(), normal->kestoUserID());
  EXPECT_NE(a->privateDataKey(), normal->privateDataKey());
  std::string before = a->kestoUserID();
  // The existing objects give the new id at once, since they ask the shared identity each time and
  // keep no copy. Both must move together, or two private connections would announce different
  // users.
  KestoConnectionData::clearPrivateUserID();
  EXPECT_NE(a->kestoUserID(), before);
  EXPECT_EQ(a->kestoUserID(), b->kestoUserID());
}

TEST_F(KestoConnectionTest, RequestsWaitForTheClientIdAndTheReadyTimeoutReconnects) {
  TestProxyConfig config;
  config.withholdClientId = true;
  auto proxy = StartProxy(config);
  ASSERT_TRUE(proxy);
  auto selector = KestoConnectionSelector::selectorWithSlot(2, false);
  auto waiting = std::make_shared<RecordingProtocol>(selector);
  KestoConnectionData::kestoQueueProtocol(waiting);
  auto connection = Connect(selector);
  ASSERT_TRUE(proxy->waitFor([](const auto& logs) { return logs.size() == 1 && logs[0].correctAnswers == 1; }));
  // After this round trip an empty log means something: had the client sent vendor messages early,
  // they would have reached the proxy before the answer to the ping.
  ASSERT_TRUE(RoundTrip(*proxy, 0));
  EXPECT_TRUE(waiting->calls().empty());
  EXPECT_FALSE(Ready(connection));
  // Nothing that goes before requests was sent either.
  EXPECT_EQ(CountOf(proxy->logs()[0], KestoVendorFrame::kFeatures), 0);

  // 19.5 s is just short of the 20 s limit, and the next step brings the total to 20.5 s. The two
  // checks together pin the timeout between those values.
  Advance(19.5);
  EXPECT_EQ(proxy->connectionCount(), 1u);
  Advance(1);  // 20 s without a client id: a failure, and a new connection at once
  ASSERT_TRUE(WaitFor([&] { return proxy->connectionCount() == 2; }));
  unsigned failures = 0;
  OnKesto([&] { failures = connection->failCount(); });
  EXPECT_EQ(failures, 1u);
  // A first failure leaves the queue alone. The protocol keeps waiting for the second connection
  // and is told neither to connect nor to resend.
  EXPECT_TRUE(waiting->calls().empty());
}

TEST_F(KestoConnectionTest, ReadyConnectionHandsOverItsWaitingProtocolsAfterTheVendorMessages) {
  auto proxy = StartProxy({});
  ASSERT_TRUE(proxy);
  auto selector = KestoConnectionSelector::selectorWithSlot(2, false);
  auto waiting = std::make_shared<RecordingProtocol>(selector);
  // Queued before the connection exists, so it is becoming ready, and not the queueing, that has
  // to hand the protocol over.
  KestoConnectionData::kestoQueueProtocol(waiting);
  auto connection = Connect(selector);
  ASSERT_TRUE(WaitFor([&] { return !waiting->calls().empty(); }));
  EXPECT_EQ(waiting->calls(), std::vector<std::string>{"connect"});
  // The protocol is told to connect on the client's side, possibly before the proxy has read the
  // messages sent ahead of it. The cookie mode is the last of those, so once it is logged the
  // order below can be read in full.
  ASSERT_TRUE(proxy->waitFor([](const auto& logs) {
    return logs.size() == 1 && logs[0].messagesOf(KestoVendorFrame::kCookieMode).size() == 1;
  }));
  TestProxyLog log = proxy->logs()[0];
  std::vector<uint8_t> order;
  for (const TestProxyMessage& m : log.messages) order.push_back(m.subtype);
  // Handshake, answer, then once per socket pair: features (6), image quality, cookie mode.
  ASSERT_GE(order.size(), 5u);
  EXPECT_EQ(order[0], uint8_t(KestoVendorFrame::kHandshake));
  EXPECT_EQ(order[1], uint8_t(KestoVendorFrame::kChallengeAnswer));
  EXPECT_EQ(order[2], uint8_t(KestoVendorFrame::kFeatures));
  EXPECT_EQ(order[3], uint8_t(KestoVendorFrame::kImageQuality));
  EXPECT_EQ(order[4], uint8_t(KestoVendorFrame::kCookieMode));
  EXPECT_EQ(log.messagesOf(KestoVendorFrame::kFeatures)[0].numbers.back(), 6u);
  EXPECT_EQ(log.messagesOf(KestoVendorFrame::kCookieMode)[0].numbers.at(0), 0u);  // cookies accepted

  // Another request on the busy connection adds no vendor traffic.
  OnKesto([&] { connection->willSendRequest(); });
  OnKesto([&] { connection->writePendingData(); });
  ASSERT_TRUE(RoundTrip(*proxy, 0));
  EXPECT_EQ(proxy->logs()[0].messages.size(), log.messages.size());
}

TEST_F(KestoConnectionTest, ForeignRootIsRefusedBeforeAnyByteAndSecondFailureEntersBypass) {
  LogLines lines;
  auto proxy = StartProxy({}, /*foreign=*/true);
  ASSERT_TRUE(proxy);
  auto selector = KestoConnectionSelector::selectorWithSlot(2, false);
  auto waiting = std::make_shared<RecordingProtocol>(selector);
  KestoConnectionData::kestoQueueProtocol(waiting);
  auto connection = Connect(selector);
  // The first failure reconnects at once; the second, within 60 s, is bypass mode.
  ASSERT_TRUE(WaitFor([&] { return connection->bypass(); }));
  EXPECT_TRUE(lines.has("Validation failed: status="));
  EXPECT_EQ(waiting->calls(), std::vector<std::string>{"resend"});
  // The client can be in bypass mode before the proxy has noted the end of the second TLS
  // handshake, so the proxy's side is waited for separately.
  ASSERT_TRUE(WaitFor([&] { return proxy->connectionCount() == 2 && proxy->handshakeCompleted(1); }));
  for (size_t i = 0; i < 2; ++i) {
    EXPECT_TRUE(proxy->handshakeCompleted(i));
    // TLS completes and yet nothing is received over it: the chain is checked before the client's
    // handshake is written, so a foreign proxy never sees the user id, the data key or the cookie.
    EXPECT_EQ(proxy->bytesReceived(i), 0u) << i;
  }
  // The application is not active: no reconnect is scheduled.
  ASSERT_FALSE(HasSocket(connection));
  // Five times the reconnect interval, so a reconnect scheduled by mistake would have fired.
  Advance(300);
  EXPECT_FALSE(HasSocket(connection)) << "a reconnect began";
  EXPECT_EQ(proxy->connectionCount(), 2u);
  EXPECT_TRUE(connection->bypass());
}

TEST_F(KestoConnectionTest, AProxyThatRefusesTheSecretIsLoggedOnceAndItsRequestsLoadDirectly) {
  LogLines lines;
  TestProxyConfig config;
  // The right length with different contents, so it is the answer that is wrong and not its form.
  // StartProxy replaces only the default proof and leaves this one in place.
  config.proof = std::string(kKestoProofLength, 'w');  // not the client's
  auto proxy = StartProxy(config);
  ASSERT_TRUE(proxy);
  auto selector = KestoConnectionSelector::selectorWithSlot(2, false);
  auto waiting = std::make_shared<RecordingProtocol>(selector);
  KestoConnectionData::kestoQueueProtocol(waiting);
  auto connection = Connect(selector);
  // Refused twice within 60 s: bypass mode, and the waiting request goes again, directly.
  ASSERT_TRUE(WaitFor([&] { return connection->bypass(); }));
  ASSERT_TRUE(proxy->waitFor(
      [](const auto& logs) { return logs.size() == 2 && logs[0].wrongAnswers == 1 && logs[1].wrongAnswers == 1; }));
  EXPECT_EQ(waiting->calls(), std::vector<std::string>{"resend"});
  const std::string line = "Kesto: the proxy right.test:" + std::to_string(proxy->port()) +
                           " ended the connection before accepting this client";
  // Two connections were refused but one line is logged: a proxy that goes on refusing does not
  // add a line for each attempt.
  EXPECT_EQ(lines.count(line), 1u) << "one line for the run of failures";
  EXPECT_FALSE(lines.has("Validation failed")) << "the chain was the proxy's";
}

TEST_F(KestoConnectionTest, BypassWhileActiveReconnectsAfterTheInterval) {
  // The active application is what differs from the foreign root test before: bypass mode
  // schedules its reconnect only while there is one. It has to be active before the second
  // failure, when that decision is made.
  sdk::Application application(nullptr);
  application.launch();
  ASSERT_EQ(application.applicationState(), sdk::ApplicationState::Active);
  auto proxy = StartProxy({}, /*foreign=*/true);
  ASSERT_TRUE(proxy);
  auto connection = Connect(KestoConnectionSelector::selectorWithSlot(2, false));
  ASSERT_TRUE(WaitFor([&] { return connection->bypass() && proxy->connectionCount() == 2; }));
  ASSERT_FALSE(HasSocket(connection));
  // 59 s is short of the 60 s interval and the 2 s below bring it to 61 s, so the reconnect must
  // fall between the two checks.
  Advance(59);
  EXPECT_FALSE(HasSocket(connection)) << "a reconnect began before the interval";
  EXPECT_EQ(proxy->connectionCount(), 2u);
  Advance(2);
  // Two sockets from the first burst and one from the timer. The foreign root fails this one too,
  // so left alone the connection would schedule another attempt.
  ASSERT_TRUE(WaitFor([&] { return proxy->connectionCount() == 3; }));
  OnKesto([] {});
  OnKesto([&] { connection->reopen(); });  // stop the cycle before the application goes
  OnKesto([&] { connection->close(); });
}

TEST_F(KestoConnectionTest, NormalModeOrNoNetworkLeavesTheConnectionIdle) {
  auto proxy = StartProxy({});
  ASSERT_TRUE(proxy);
  auto connection = Connect(KestoConnectionSelector::selectorWithSlot(2, false));
  ASSERT_TRUE(WaitFor([&] { return Ready(connection); }));
  // Each row takes away one condition and keeps the other: the network without the Kesto mode,
  // then the Kesto mode without the network.
  struct Row {
    int64_t mode;
    uint32_t flags;
  } rows[] = {{CompressionModeNormal, sdk::kReachabilityReachable}, {CompressionModeKesto, 0}};
  for (const Row& row : rows) {
    Settings::setInteger(row.mode, kSettingsCompressionMode);
    sdk::ReachabilityMonitor::setAccessType(row.flags);
    // Starts as true so that the check can pass only if the block really ran and found no engine
    // connection. Retrying and looking happen in one block, with no other work of the thread in
    // between.
    bool connected = true;
    OnKesto([&] {
      connection->retry();
      connected = connection->kestoConnection() != nullptr;
    });
    EXPECT_FALSE(connected) << row.mode;
  }
  // The mode is a stored setting that TearDown does not put back, unlike the reachability. Left at
  // another mode, later tests would find their connections idle.
  Settings::setInteger(CompressionModeKesto, kSettingsCompressionMode);
}

TEST_F(KestoConnectionTest, DataFileZeroInstallsTheRulesAndTheControlConnectionSendsItsVersionsAgain) {
  int32_t stored = 0;
  NvxSettings_getInt(settings_, ini::kTrafficRoutingSection, ini::kProxyRulesVersionKey, &stored);
  // Relative to the stored version, because other tests in the same program may already have
  // stored one. With 0 stored the proxy offers 7.
  const int32_t fresh = stored + 7;
  auto proxy = StartProxy({});
  ASSERT_TRUE(proxy);
  // The new rules keep the servers and add a rule, so no connection has to reopen.
  std::string newRules = RulesFor(proxy->port(), "moved.example");
  // Given to the proxy before the control connection opens, since the proxy compares versions when
  // the client announces its own.
  proxy->withConfig([&](TestProxyConfig& config) { config.dataFiles[0] = {fresh, newRules}; });
  std::string path = sdk::AppHome::documents() + "/kestorules2.dat";

  auto control = Connect(KestoConnectionSelector::controlSelector());
  // The versions go out first with the stored version, then, once the new rules are
  // stored, with the new one; the proxy then has nothing more to send. The stored version
  // is written on the main thread.
  ASSERT_TRUE(WaitFor([&] {
    // The predicate itself runs the main loop, because the new version is stored there. Without
    // that the second announcement, which carries the stored version, would not come.
    sdk::RunLoop::main().runUntilIdle();
    std::vector<TestProxyLog> logs = proxy->logs();
    return logs.size() == 1 && logs[0].messagesOf(KestoVendorFrame::kDataFileVersions).size() == 2;
  }));
  std::vector<TestProxyMessage> versions = proxy->logs()[0].messagesOf(KestoVendorFrame::kDataFileVersions);
  ASSERT_EQ(versions[0].versions.size(), 2u);
  // File 0 is the proxy rules and is announced with its stored version; file 1 is announced as 0.
  // Both go in one message.
  EXPECT_EQ(versions[0].versions[0].fileId, 0);
  EXPECT_EQ(versions[0].versions[0].version, stored);
  EXPECT_EQ(versions[0].versions[1].fileId, 1);
  EXPECT_EQ(versions[0].versions[1].version, 0);
  EXPECT_EQ(versions[1].versions[0].version, fresh);

  int32_t now = 0;
  ASSERT_EQ(NvxSettings_getInt(settings_, ini::kTrafficRoutingSection, ini::kProxyRulesVersionKey, &now), NVX_OK);
  EXPECT_EQ(now, fresh);
  std::ifstream file(path, std::ios::binary);
  std::string written((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
  EXPECT_EQ(written, newRules);
  // The rules are written under a temporary name first. Neither that file nor one with a longer
  // suffix, which the loop below looks for, may stay behind in the home.
  EXPECT_FALSE(std::filesystem::exists(path + ".new"));
  for (const auto& entry : std::filesystem::directory_iterator(sdk::AppHome::documents()))
    EXPECT_NE(entry.path().filename().string().rfind("kestorules2.dat.", 0), 0u) << "left behind: " << entry.path();
  EXPECT_EQ(proxy->connectionCount(), 1u);  // the servers did not change: nothing reopened
}

TEST_F(KestoConnectionTest, NewRulesThatMoveASlotReopenItsConnectionOnTheNewServer) {
  int32_t stored = 0;
  NvxSettings_getInt(settings_, ini::kTrafficRoutingSection, ini::kProxyRulesVersionKey, &stored);
  // Started first so that its port is known while its rules are soon replaced: the second
  // StartProxy puts the other proxy in force for both slots.
  auto moved = StartProxy({});
  ASSERT_TRUE(moved);
  auto proxy = StartProxy({});  // the rules in force name this one
  ASSERT_TRUE(proxy);
  auto second = Connect(KestoConnectionSelector::selectorWithSlot(2, false));
  ASSERT_TRUE(WaitFor([&] { return Ready(second); }));
  // Only slot 2 gets the new port. Slot 1 keeps the server it has, so the update has one
  // connection to move and one to leave alone.
  Server slot2{2, host_, 0, uint16_t(moved->port()), "", 0};
  Server slot1{1, host_, 0, uint16_t(proxy->port()), "", 0};
  std::string rules = KestoBlob({slot2, slot1}, {});
  proxy->withConfig([&](TestProxyConfig& config) { config.dataFiles[0] = {stored + 1, rules}; });
  Connect(KestoConnectionSelector::controlSelector());
  ASSERT_TRUE(moved->waitFor([](const auto& logs) { return logs.size() == 1 && logs[0].correctAnswers == 1; }));
  ASSERT_TRUE(WaitFor([&] { return Ready(second); }));
  // The control connection's server did not change: it stayed where it was.
  EXPECT_EQ(proxy->connectionCount(), 2u);
}

TEST_F(KestoConnectionTest, RulesThatDoNotParseLeaveTheStoredVersion) {
  int32_t stored = 0;
  NvxSettings_getInt(settings_, ini::kTrafficRoutingSection, ini::kProxyRulesVersionKey, &stored);
  auto proxy = StartProxy({});
  ASSERT_TRUE(proxy);
  LogLines lines;
  // The version is newer than the stored one, so the file is sent and only its contents can stop
  // it from being installed.
  proxy->withConfig([&](TestProxyConfig& config) { config.dataFiles[0] = {stored + 1, "not rules"}; });
  Connect(KestoConnectionSelector::controlSelector());
  ASSERT_TRUE(WaitFor([&] { return lines.has("do not parse"); }));
  int32_t now = 0;
  NvxSettings_getInt(settings_, ini::kTrafficRoutingSection, ini::kProxyRulesVersionKey, &now);
  EXPECT_EQ(now, stored);
}

TEST_F(KestoConnectionTest, ClearingPrivateDataSendsClearCookiesAndAnEmptyFullSyncThenCloses) {
  auto proxy = StartProxy({});
  ASSERT_TRUE(proxy);
  auto selector = KestoConnectionSelector::selectorWithSlot(2, true);
  auto connection = Connect(selector);
  ASSERT_TRUE(WaitFor([&] { return Ready(connection); }));
  auto waiting = std::make_shared<RecordingProtocol>(selector);
  // Queued and cleared in one turn of the Kesto thread: a frame the proxy sends meanwhile
  // would otherwise hand the waiting request to the ready connection first.
  OnKesto([&] {
    KestoConnectionData::kestoQueueProtocol(waiting);
    KestoConnectionData::clearPrivateModeData();
  });
  // Read without waiting: the clearing ran to its end inside the block above, and it fails the
  // private queue before it returns.
  EXPECT_EQ(waiting->calls(), std::vector<std::string>{"fail"});
  ASSERT_TRUE(proxy->waitFor([](const auto& logs) {
    return logs.size() == 1 && !logs[0].messagesOf(KestoVendorFrame::kCacheSyncFull).empty();
  }));
  TestProxyLog log = proxy->logs()[0];
  std::vector<uint8_t> tail;
  for (const TestProxyMessage& m : log.messages) tail.push_back(m.subtype);
  ASSERT_GE(tail.size(), 2u);
  // Only the last two messages are compared, as the usual messages of a ready connection come
  // before them. That both arrive shows they are written out before the socket closes.
  EXPECT_EQ(tail[tail.size() - 2], uint8_t(KestoVendorFrame::kClearCookies));
  EXPECT_EQ(tail.back(), uint8_t(KestoVendorFrame::kCacheSyncFull));
  // One list with nothing in it: as a full sync it tells the proxy that the client's cache is
  // empty.
  EXPECT_EQ(log.messages.back().lists, (std::vector<std::vector<uint32_t>>{{}}));
  // With create false this only looks the connection up, so the check cannot make a new one. The
  // test's own pointer is what still keeps the old object alive for the line below.
  EXPECT_EQ(KestoConnectionData::kestoConnectionForSelector(selector, false), nullptr);
  EXPECT_EQ(connection->kestoConnection(), nullptr);
}

TEST_F(KestoConnectionTest, ClearCookiesWaitsForAConnectionThatIsNotReady) {
  TestProxyConfig config;
  config.withholdClientId = true;
  auto proxy = StartProxy(config);
  ASSERT_TRUE(proxy);
  auto connection = Connect(KestoConnectionSelector::selectorWithSlot(2, false));
  ASSERT_TRUE(proxy->waitFor([](const auto& logs) { return logs.size() == 1 && logs[0].correctAnswers == 1; }));
  // Called from the test thread, and returns once each registered connection has taken the request
  // in. This one has no client id yet, so it only notes that the message is due.
  KestoConnectionData::clearCookies();
  ASSERT_TRUE(RoundTrip(*proxy, 0));
  EXPECT_EQ(CountOf(proxy->logs()[0], KestoVendorFrame::kClearCookies), 0);
  // Once ready, the scheduled message goes before the requests.
  proxy->withConfig([](TestProxyConfig& c) { c.withholdClientId = false; });
  // The note survives the change of sockets. The second connection gets its client id and sends
  // the message without being asked again.
  OnKesto([&] { connection->reopen(); });
  ASSERT_TRUE(proxy->waitFor(
      [](const auto& logs) { return logs.size() == 2 && !logs[1].messagesOf(KestoVendorFrame::kCookieMode).empty(); }));
  TestProxyLog log = proxy->logs()[1];
  ASSERT_EQ(CountOf(log, KestoVendorFrame::kClearCookies), 1);
  std::vector<uint8_t> order;
  for (const TestProxyMessage& m : log.messages) order.push_back(m.subtype);
  // Compares positions in the message order: clear-cookies has to come before the image quality,
  // and so before any request.
  EXPECT_LT(std::find(order.begin(), order.end(), uint8_t(KestoVendorFrame::kClearCookies)),
            std::find(order.begin(), order.end(), uint8_t(KestoVendorFrame::kImageQuality)));
}

TEST_F(KestoConnectionTest, DataFileOneProbesItsURLDirectlyFollowingAtMostFourRedirects) {
  sdk_test::TestHTTPServer origin;
  ASSERT_TRUE(origin.ok());
  InstallResolver();
  auto proxy = StartProxy({});
  ASSERT_TRUE(proxy);
  // Each answer redirects to the next lower number. The probe asks for 6, follows four redirects
  // to 5, 4, 3 and 2, and stops when the answer to 2 is a fifth one. That makes five requests in
  // the origin's log.
  std::string url = origin.http("/redirect/6");
  // The file starts with the URL's length in two bytes, high byte first: a length of 300 would be
  // 1 and 44. The text after the URL lies beyond that count, and the probe has to leave it out.
  std::string payload = {char(url.size() >> 8), char(url.size() & 0xFF)};
  payload += url + "trailing bytes beyond the count";
  proxy->withConfig([&](TestProxyConfig& config) { config.dataFiles[1] = {3, payload}; });
  Connect(KestoConnectionSelector::controlSelector());
  ASSERT_TRUE(WaitFor([&] { return origin.fetch("/log").find("/redirect/2") != std::string::npos; }));
  // The probe has ended once it answered the fifth redirect: what it asked for is all in the
  // log by then.
  ASSERT_TRUE(WaitFor([] { return HTTPPong::probesInFlight() == 0; }));
  EXPECT_EQ(origin.fetch("/log"), R"(["/redirect/6", "/redirect/5", "/redirect/4", "/redirect/3", "/redirect/2"])");
}

TEST_F(KestoConnectionTest, TheCustodianConnectsTheControlConnectionOnlyWhenTheProxyIsInUse) {
  auto proxy = StartProxy({});
  ASSERT_TRUE(proxy);
  // No connection is registered yet, so the proxy is not in use and the custodian must not open
  // one of its own accord.
  KestoControlConnectionCustodian::ensureConnection();
  OnKesto([] {});
  EXPECT_EQ(KestoConnectionData::kestoConnectionForSelector(KestoConnectionSelector::controlSelector(), false),
            nullptr);
  // Registered but not connected, which is enough to count as use. What still holds the custodian
  // back in the next step is the missing network.
  OnKesto([] {
    KestoConnectionData::kestoConnectionForSelector(KestoConnectionSelector::selectorWithSlot(2, false), true);
  });
  sdk::ReachabilityMonitor::setAccessType(0);
  KestoControlConnectionCustodian::ensureConnection();
  OnKesto([] {});
  EXPECT_EQ(KestoConnectionData::kestoConnectionForSelector(KestoConnectionSelector::controlSelector(), false),
            nullptr);
  sdk::ReachabilityMonitor::setAccessType(sdk::kReachabilityReachable);
  KestoControlConnectionCustodian::ensureConnection();
  OnKesto([] {});
  // Looks up without creating, so the lookup itself cannot be what made the connection.
  auto control = KestoConnectionData::kestoConnectionForSelector(KestoConnectionSelector::controlSelector(), false);
  ASSERT_NE(control, nullptr);
  ASSERT_TRUE(WaitFor([&] { return Ready(control); }));
  // On a connected control connection it sends nothing new. Once ready, a connection's
  // vendor messages end with the cookie mode: a log is whole when it is there. Every log,
  // not only the newest: the slot's connection, opened first, can become ready last.
  ASSERT_TRUE(proxy->waitFor([](const auto& logs) {
    return !logs.empty() && std::all_of(logs.begin(), logs.end(), [](const TestProxyLog& log) {
      return !log.messagesOf(KestoVendorFrame::kCookieMode).empty();
    });
  }));
  const size_t session = proxy->connectionCount() - 1;
  ASSERT_TRUE(RoundTrip(*proxy, session));
  size_t connections = proxy->connectionCount();
  // Taken after a round trip, so that the earlier traffic is in it. The second round trip below
  // gives a needless message time to arrive before the sizes are compared.
  std::vector<TestProxyLog> before = proxy->logs();
  KestoControlConnectionCustodian::ensureConnection();
  OnKesto([] {});
  EXPECT_TRUE(HasSocket(control));
  ASSERT_TRUE(RoundTrip(*proxy, session));
  EXPECT_EQ(proxy->connectionCount(), connections);
  std::vector<TestProxyLog> after = proxy->logs();
  for (size_t i = 0; i < before.size(); ++i) EXPECT_EQ(after[i].messages.size(), before[i].messages.size()) << i;
}

TEST_F(KestoConnectionTest, ANetworkChangeReopensTheConnections) {
  auto proxy = StartProxy({});
  ASSERT_TRUE(proxy);
  auto connection = Connect(KestoConnectionSelector::selectorWithSlot(2, false));
  ASSERT_TRUE(WaitFor([&] { return Ready(connection); }));
  // Lost: nothing happens. Back: every connection reopens.
  sdk::ReachabilityMonitor::setAccessType(0);
  // The change is delivered through the main loop, which runs only when the test lets it. The
  // empty block then waits for whatever it passed on to the Kesto thread.
  sdk::RunLoop::main().runUntilIdle();
  OnKesto([] {});
  EXPECT_EQ(proxy->connectionCount(), 1u);
  sdk::ReachabilityMonitor::setAccessType(sdk::kReachabilityReachable | sdk::kReachabilityIsWWAN);
  sdk::RunLoop::main().runUntilIdle();
  // At least two and not exactly two: the change also makes sure of the control connection, which
  // opens a socket of its own.
  ASSERT_TRUE(WaitFor([&] { return proxy->connectionCount() >= 2; }));
  ASSERT_TRUE(proxy->waitFor([](const auto& logs) { return logs.size() >= 2 && logs[1].correctAnswers == 1; }));
}

TEST_F(KestoConnectionTest, TheProxysPingIsAnswered) {
  auto proxy = StartProxy({});
  ASSERT_TRUE(proxy);
  auto connection = Connect(KestoConnectionSelector::selectorWithSlot(2, false));
  ASSERT_TRUE(WaitFor([&] { return Ready(connection); }));
  // An even id, as the proxy's pings have. The answer must carry the same id, and carry it once.
  proxy->withSession(0, [](TestProxySession& session) { session.sendPing(42); });
  EXPECT_TRUE(proxy->waitFor([](const auto& logs) {
    return logs.size() == 1 && std::count(logs[0].pings.begin(), logs[0].pings.end(), 42u) == 1;
  }));
}

TEST_F(KestoConnectionTest, AProxyThatEndsTheConnectionIsAFailureThatReconnectsAtOnce) {
  // Three ways for a proxy to end things: the socket goes without a word, the session is closed in
  // order, or a frame arrives in a version the client does not speak. All must lead to the same
  // result, one failure and a new connection at once.
  struct Row {
    const char* what;
    std::function<void(TestProxyServer&)> end;
  } rows[] = {
      {"dropped socket", [](TestProxyServer& proxy) { proxy.dropConnection(0); }},
      {"GOAWAY", [](TestProxyServer& proxy) { proxy.withSession(0, [](TestProxySession& s) { s.sendGoAway(); }); }},
      {"frame of version 3",
       [](TestProxyServer& proxy) { proxy.withSession(0, [](TestProxySession& s) { s.sendPing(2, 3); }); }},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.what);
    LogLines lines;
    auto proxy = StartProxy({});
    ASSERT_TRUE(proxy);
    auto connection = Connect(KestoConnectionSelector::selectorWithSlot(2, false));
    ASSERT_TRUE(WaitFor([&] { return Ready(connection); }));
    row.end(*proxy);
    ASSERT_TRUE(proxy->waitFor([](const auto& logs) { return logs.size() == 2 && logs[1].correctAnswers == 1; }));
    ASSERT_TRUE(WaitFor([&] { return Ready(connection); }));
    unsigned failures = 0;
    OnKesto([&] { failures = connection->failCount(); });
    // Becoming ready again does not clear the count; only an answered request does. Otherwise a
    // proxy that takes handshakes but fails every request would be tried in an endless burst.
    EXPECT_EQ(failures, 1u);  // no request was answered since: the count stays
    EXPECT_FALSE(lines.has("before accepting this client")) << "the proxy had accepted the client";
    // Drops the connection with its failure count. The clock does not move between rows, so a
    // second failure on the same object would fall within the 60 s and mean bypass mode.
    KestoConnectionData::resetForTesting();
  }
}

TEST_F(KestoConnectionTest, AnIdleKestoThreadUsesNoProcessorTime) {
  clockid_t cpu{};
  // The clock belongs to the thread that asks for it, so the id has to be fetched on the Kesto
  // thread. Reading it works from here afterwards.
  OnKesto([&] { pthread_getcpuclockid(pthread_self(), &cpu); });
  auto used = [&] {
    timespec t{};
    clock_gettime(cpu, &t);
    return double(t.tv_sec) + double(t.tv_nsec) / 1e9;
  };
  double before = used();
  // A real sleep, as processor time has nothing to do with the virtual clock. A loop that spins
  // would use nearly the whole 2 s; the limit of 0.05 s is 2.5 percent of one processor.
  std::this_thread::sleep_for(std::chrono::seconds(2));
  EXPECT_LT(used() - before, 0.05);
}

// The line that says the proxy will refuse a client without the challenge secret, by the
// browsing mode at launch and the mode chosen after it: said once, and only in the Kesto
// mode, where the proxy is asked.
class KestoSecretLineTest : public ::testing::Test {
 protected:
  // Does not register the client, unlike the other fixture: what is logged at registration is the
  // subject here, so each row registers for itself.
  static void SetUpTestSuite() { ASSERT_TRUE(KestoTestEnvironment::setUp(KestoTestOptions())); }
  static void TearDownTestSuite() { KestoTestEnvironment::tearDown(); }
};

TEST_F(KestoSecretLineTest, TheMissingSecretIsToldOnceWhenTheKestoModeIsChosen) {
  struct Row {
    const char* name;
    bool secret;
    CompressionMode atLaunch;
    std::vector<CompressionMode> chosen;
    // The total for the row, counted from the registration through all the chosen modes, and not
    // the number per change.
    int told;
  } rows[] = {
      {"a fresh home in the Normal mode", false, CompressionModeNormal, {}, 0},
      {"the Vesk mode chosen", false, CompressionModeNormal, {CompressionModeVesk}, 0},
      {"the Kesto mode chosen later", false, CompressionModeNormal, {CompressionModeVesk, CompressionModeKesto}, 1},
      {"the Kesto mode at launch, chosen again", false, CompressionModeKesto,
       {CompressionModeNormal, CompressionModeKesto}, 1},
      {"a secret there", true, CompressionModeKesto, {CompressionModeNormal, CompressionModeKesto}, 0},
  };
  // Atomic because the sink may be called on any thread that logs.
  std::atomic<int> told{0};
  sdk::Log::setSink([&told](const std::string& line) {
    if (line.find("challenge secret") != std::string::npos) ++told;
  });
  const std::string proof = KestoTestEnvironment::proof();
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    // Comes first in each row because registering happens once per process: without it only the
    // first registration would read the mode and the secret, and the later rows would check
    // nothing.
    KestoConnectionData::unregisterForTesting();
    if (row.secret)
      sdk::UserDefaults::standard()->setObject(sdk::Value::withData(proof.data(), proof.size()),
                                               kKestoChallengeProofKey);
    else
      sdk::UserDefaults::standard()->setObject(sdk::Value::withData("", 0), kKestoChallengeProofKey);
    // Stored before the registration, which takes it as the mode at launch.
    Settings::setInteger(row.atLaunch, kSettingsCompressionMode);
    told = 0;
    KestoConnectionData::registerInApplication();
    // A row that launches in the Kesto mode must have its line already here. One that gets there
    // later must still be at 0, which shows that the line waits for the mode. Choosing the Kesto
    // mode again in the fourth row leaves the count at 1.
    EXPECT_EQ(told, row.atLaunch == CompressionModeKesto ? row.told : 0) << "at launch";
    for (CompressionMode mode : row.chosen) {
      // As the mode chooser does: the mode stored, then its change told.
      Settings::setInteger(mode, kSettingsCompressionMode);
      Notification::postNotification(ZARVO_kNotificationBrowserModeDidChange, sdk::Value(uint32_t(mode)));
    }
    EXPECT_EQ(told, row.told);
  }
  // The sink refers to the local counter, so it is taken out before the function returns.
  sdk::Log::setSink({});
  KestoConnectionData::unregisterForTesting();
  sdk::UserDefaults::standard()->removeObjectForKey(kKestoChallengeProofKey);
  Settings::setInteger(CompressionModeKesto, kSettingsCompressionMode);
}

}  // namespace
