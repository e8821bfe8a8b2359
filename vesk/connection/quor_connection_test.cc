/*
 * Runs connections and program requests end to end against a page server that the test itself
 * hosts, and checks both sides: what the caller heard and what the server decoded. A fixture
 * points the settings at that server, makes the connection on first use and keeps a recording
 * client for each request. Nothing moves until the runtime loop is pumped, so a test starts
 * requests, pumps until a condition holds or the time is up, and then compares. Settings, routing
 * rules, platform services and reachability are process-wide, so what a test installs it takes out
 * again. A second fixture adds request jobs, which resend and follow redirects by themselves, and
 * a third adds font data to the requests.
 */
#include "vesk/connection/quor_connection.h"

#include <algorithm>
#include <atomic>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "runtime/core/nvx_event_queue.h"
#include "runtime/core/nvx_globals.h"
#include "runtime/core/nvx_status.h"
#include "runtime/core/nvx_string.h"
#include "runtime/core/nvx_time.h"
#include "runtime/device/nvx_device.h"
#include "runtime/device/nvx_platform_services.h"
#include "runtime/graphics/text/nvx_core_text.h"
#include "runtime/graphics/text/nvx_fonts_collection.h"
#include "runtime/host/nvx_host_services.h"
#include "runtime/net/nvx_reachability.h"
#include "runtime/routing/testing/traffic_routing_rules_scope.h"
#include "runtime/store/nvx_settings.h"
#include "runtime/store/nvx_settings_format.h"
#include "runtime/store/testing/nvx_test_runtime_home.h"
#include "sdk/network/reachability.h"
#include "sdk/uikit/device.h"
#include "vesk/connection/quor_font_data.h"
#include "vesk/connection/quor_network_probe.h"
#include "vesk/connection/quor_request.h"
#include "vesk/connection/quor_routing.h"
#include "vesk/connection/quor_server_connection.h"
#include "vesk/connection/testing/quor_test_font_data.h"
#include "vesk/connection/testing/quor_test_links.h"
#include "vesk/params/quor_parameter_format.h"
#include "vesk/testing/page_server_crypto.h"
#include "vesk/testing/test_page_server.h"
#include "vesk/wire/quor_fetch_list.h"
#include "vesk/wire/quor_frame_format.h"
#include "vesk/wire/testing/vesk_test_loop.h"
#include "vesk/wire/vesk_socket_transport.h"

namespace ini = nvx_settings_format;

namespace {

using quor_test::IsEncrypted;
using quor_test::IsHttp;
using quor_test::Link;
using quor_test::LinkName;
using test_page_server::Request;
using test_page_server::Session;
using test_page_server::TestPageServer;

std::string Document(const std::string& url) {
  std::string d = "document of " + url + ":";
  for (int i = 0; i < 400; ++i) d += std::to_string(i) + ",";
  return d;
}

// What one request heard.
struct Client {
  // Grows in step with arguments: entry i of one belongs to entry i of the other, and ArgumentOf
  // relies on that.
  std::vector<int32_t> events;
  std::vector<intptr_t> arguments;
  std::string data;
  // Written by QuorConnection_startRequest through its out pointer. Until then it holds
  // QUOR_NO_CHANNEL, and the callback drops events that carry another id.
  uint8_t channel = QUOR_NO_CHANNEL;
  QuorConnection* connection = nullptr;
  QuorSendProgress progress{};  // the last send progress heard

  bool Has(int32_t event) const {
    for (int32_t e : events)
      if (e == event) return true;
    return false;
  }
  // Gives the argument of the first such event, or -1 when the event was not heard. An event that
  // comes repeatedly, such as font progress, has to be walked by index instead.
  intptr_t ArgumentOf(int32_t event) const {
    for (size_t i = 0; i < events.size(); ++i)
      if (events[i] == event) return arguments[i];
    return -1;
  }
  // Holds for the normal end and for the five failures. A redirect or a changed server is not
  // among them: a plain client does not send its request again, so a test that expects one of
  // those waits for that event by name.
  bool Finished() const {
    return Has(QUOR_EVENT_DONE) || Has(QUOR_EVENT_FAILED) || Has(QUOR_EVENT_CONNECT_FAILED) ||
           Has(QUOR_EVENT_LOOKUP_FAILED) || Has(QUOR_EVENT_ABORTED) || Has(QUOR_EVENT_NO_MEMORY);
  }

  // Has the signature of QuorRequestCallback. The user data is the Client, and together with this
  // function's address it is also the key by which DropConnection detaches the request.
  static void Callback(QuorConnection* connection, int32_t event, uint8_t channel, intptr_t argument, void* data) {
    auto* self = static_cast<Client*>(data);
    if (channel != self->channel) return;
    self->events.push_back(event);
    self->arguments.push_back(argument);
    // For this event the argument is a pointer, so the struct is copied while the callback runs.
    // The arguments list keeps only the address, which later checks must not follow.
    if (event == QUOR_EVENT_SEND_PROGRESS) self->progress = *reinterpret_cast<const QuorSendProgress*>(argument);
    if (event != QUOR_EVENT_DATA) return;
    char buffer[700];
    // Reads until the channel has nothing more, as one data event can stand for more bytes than
    // the buffer holds. The bytes are appended before the status is looked at, so those that come
    // together with a status other than NVX_OK are kept too.
    for (;;) {
      int32_t got = 0;
      int status = QuorConnection_readChannel(connection, channel, buffer, sizeof(buffer), &got);
      self->data.append(buffer, size_t(got));
      if (status != NVX_OK || got == 0) break;
    }
  }
};

// Gives a test its own settings, runtime loop, routing rules and page server. The connection is
// not made here but by the first call of Connection(), so a test can still change settings that
// are read when it is created.
class ConnectionTest : public nvx_test::RuntimeHomeTest {
 protected:
  // The order matters: the settings need the home directory that the base class prepares, and they
  // must be in the globals before a connection looks for them. The loop and the rules are
  // optionals so that they start here, after the base, and can end in TearDown before it.
  void SetUp() override {
    RuntimeHomeTest::SetUp();
    loop_.emplace();
    ASSERT_EQ(NvxSettings_create(&settings_, NVX_SETTINGS_BUNDLE_FILE, NVX_SETTINGS_USER_FILE), NVX_OK);
    NvxGlobals_get()->settings = settings_;
    rules_.emplace();
    ASSERT_TRUE(server_.ok());
    // The default answer names the URL the server decoded, so a test that only compares documents
    // also checks that the URL arrived intact. Tests replace this handler to hold, cut or redirect
    // requests.
    server_.setHandler([](Session& session, const Request& request) {
      const test_page_server::DecodedParameter* url = request.find(QUOR_PARAM_URL);
      session.respond(request.channel, Document(url ? url->bytes : ""));
    });
    Set(ini::kVeskServerSection, ini::kSocketKey, server_.socketUrl());
    Set(ini::kVeskServerSection, ini::kHttpKey, server_.httpUrl());
    Set(ini::kGeneralSection, ini::kTrafficRoutingDebugKey, "FALSE");
    NvxPlatformServices services{};
    services.context = this;
    services.urlWithNeededEscapes = [](void*, const char* text) { return NvxString_duplicate(text); };
    // Stands in for the application that shows a URL to the user. It only records the URL and
    // reports success. The context is the fixture, so the services must be taken out before the
    // fixture goes.
    services.openInApplication = [](void* context, const char* url) {
      static_cast<ConnectionTest*>(context)->opened_.push_back(url);
      return true;
    };
    NvxPlatformServices_install(&services);
  }
  // Goes against the order of SetUp. The connection goes first because it still uses the loop and
  // the settings, and the globals lose their settings pointer before the base class clears up the
  // home directory.
  void TearDown() override {
    DropConnection();
    rules_.reset();
    NvxPlatformServices_install(nullptr);
    loop_.reset();
    NvxSettings_destroy(settings_);
    NvxGlobals_get()->settings = nullptr;
    RuntimeHomeTest::TearDown();
  }

  // An ASSERT in a helper leaves only the helper: the test is marked as failed but goes on with
  // the old value. The same holds for UseLink.
  void Set(const char* section, const char* key, const std::string& value) {
    ASSERT_EQ(NvxSettings_setString(settings_, section, key, value.c_str(), -1), NVX_OK);
  }

  void UseLink(Link link) { ASSERT_TRUE(quor_test::UseLink(settings_, server_, link)); }

  // Detaches the requests and releases the connection.
  void DropConnection() {
    // Detaching comes before the release because a connection that is freed tells its open
    // channels about the end, and the clients would record that as if the server had sent it. The
    // Client objects themselves live on in owned_, so tests can still read them afterwards.
    for (Client* c : clients_) QuorConnection_detachCallback(c->connection, Client::Callback, c);
    clients_.clear();
    // Null is allowed here, so this can run when no connection was made, or twice, as when a test
    // drops the connection itself and TearDown does so again.
    QuorConnection_release(connection_);
    connection_ = nullptr;
    vesk_test::RuntimeLoop::PumpFor(0.05);  // what is still posted runs before the next test
  }

  // Reads the server type setting at the moment of the first call. A change made after that
  // reaches the connection only through the reset that the settings change posts, and that needs
  // the loop to be pumped.
  QuorConnection* Connection() {
    if (!connection_) {
      EXPECT_EQ(QuorConnection_create(&connection_, QuorConnection_readDefaultServerType()), NVX_OK);
    }
    return connection_;
  }

  // Starts a request for the URL; the client is kept by the fixture.
  Client* Start(const std::string& url, bool persistentUrl = true) {
    // The client is registered in both lists before the request starts, so even a start that fails
    // leaves it owned and detached later.
    auto* client = new Client;
    owned_.emplace_back(client);
    clients_.push_back(client);
    client->connection = Connection();
    // The parameter only points at the URL's bytes. QuorConnection_setParameter copies them, so
    // the caller's string may go once this function returns. A persistent URL stays in the table
    // until the next Start overwrites it.
    QuorParameter p = QuorParameter_bytes(QUOR_PARAM_URL, QUOR_TYPE_TEXT, url.data(), uint32_t(url.size()));
    EXPECT_EQ(QuorConnection_setParameter(client->connection, persistentUrl, &p), NVX_OK);
    EXPECT_EQ(QuorConnection_startRequest(client->connection, &client->channel, Client::Callback, client), NVX_OK);
    return client;
  }

  // Pumps the loop until the condition holds and answers false when the time runs out. Callers put
  // it in ASSERT_TRUE, so a request that hangs fails its test instead of blocking the run.
  bool Wait(const std::function<bool()>& done, double seconds = 10) {
    return vesk_test::RuntimeLoop::PumpUntil(done, seconds);
  }

  std::optional<vesk_test::RuntimeLoop> loop_;
  NvxSettings* settings_ = nullptr;
  std::optional<traffic_routing_testing::RulesScope> rules_;
  TestPageServer server_;
  QuorConnection* connection_ = nullptr;
  // Keeps each client until the fixture is destroyed, while clients_ lists just those still
  // attached to a connection. The split lets DropConnection forget the attached ones without
  // invalidating the pointers a test holds.
  std::vector<std::unique_ptr<Client>> owned_;
  std::vector<Client*> clients_;
  std::vector<std::string> opened_;
};

// Runs the same test over each combination of socket or HTTP with plain or encrypted. Expectations
// that differ between them are worked out from GetParam() through IsHttp and IsEncrypted.
class LinkTest : public ConnectionTest, public ::testing::WithParamInterface<Link> {};

INSTANTIATE_TEST_SUITE_P(Links, LinkTest,
                         ::testing::Values(Link::kSocketPlain, Link::kHttpPlain, Link::kSocketEncrypted,
                                           Link::kHttpEncrypted),
                         LinkName);

// Sends two requests one after the other on one connection. The first shows what opens a server
// connection, the second what is left out because the server already holds it. The second starts
// only after the first has finished, so it can reuse the same channel room.
TEST_P(LinkTest, RequestsGoOutWithTheirParametersAndTheirDocumentsComeBack) {
  UseLink(GetParam());
  Client* first = Start("http://one.example/");
  ASSERT_TRUE(Wait([&] { return first->Finished(); }));
  EXPECT_TRUE(first->Has(QUOR_EVENT_READY));
  EXPECT_TRUE(first->Has(QUOR_EVENT_WRITTEN));
  EXPECT_TRUE(first->Has(QUOR_EVENT_RESPONSE));
  ASSERT_TRUE(first->Has(QUOR_EVENT_DONE)) << "events: " << first->events.size();
  EXPECT_EQ(first->data, Document("http://one.example/"));

  Client* second = Start("http://two.example/");
  ASSERT_TRUE(Wait([&] { return second->Finished(); }));
  EXPECT_EQ(second->data, Document("http://two.example/"));

  std::vector<Request> requests = server_.requests();
  ASSERT_EQ(requests.size(), 2u);
  for (const Request& r : requests) {
    EXPECT_TRUE(r.decodeError.empty()) << r.decodeError;
    EXPECT_EQ(r.http, IsHttp(GetParam()));
    ASSERT_NE(r.find(QUOR_PARAM_URL), nullptr);
  }
  // The first request of a connection describes the client and identifies it.
  const Request& r0 = requests[0];
  EXPECT_TRUE(r0.opened);
  ASSERT_NE(r0.find(QUOR_PARAM_VERSION), nullptr);
  EXPECT_EQ(r0.find(QUOR_PARAM_VERSION)->integer, 16u);
  ASSERT_NE(r0.find(QUOR_PARAM_PLATFORM), nullptr);
  EXPECT_EQ(r0.find(QUOR_PARAM_PLATFORM)->integer, 105u);
  ASSERT_NE(r0.find(QUOR_PARAM_CAPABILITIES), nullptr);
  // The socket capability bit has to follow the transport the request really used: set over a
  // socket, clear over HTTP. The mask is printed in hex when the check fails.
  uint32_t caps = r0.find(QUOR_PARAM_CAPABILITIES)->integer;
  EXPECT_EQ((caps & QUOR_CAPABILITY_SOCKET) != 0, !IsHttp(GetParam())) << std::hex << caps;
  EXPECT_FALSE(r0.identify.empty());
  // Values the server holds are not sent again on a kept socket connection; HTTP sends
  // them with every request.
  const Request& r1 = requests[1];
  EXPECT_EQ(r1.find(QUOR_PARAM_VERSION) != nullptr, IsHttp(GetParam()));
  EXPECT_EQ(r1.find(QUOR_PARAM_URL)->bytes, "http://two.example/");
  if (!IsHttp(GetParam())) {
    // The first encrypted connection only fetches the server key.
    EXPECT_EQ(server_.connections(), IsEncrypted(GetParam()) ? 2 : 1) << "the socket connection is kept";
  }
  // One key fetch serves both requests: the second finds the key already there. The non-empty
  // exchange list shows that keys were really agreed, and no record failures means that the server
  // could open what the client sealed.
  if (IsEncrypted(GetParam())) {
    EXPECT_EQ(server_.keyRequests(), 1);
    EXPECT_FALSE(server_.keyExchanges().empty());
    EXPECT_EQ(server_.recordFailures(), 0);
  }
}

// A socket connection takes QUOR_PAGE_CHANNELS, that is 2, requests at a time. With a and b held
// open, c finds no room and gets a second server connection to the same slot, which makes 2
// connections for 3 requests.
TEST_F(ConnectionTest, AThirdRequestWhileTwoChannelsAreBusyOpensASecondConnectionToTheSlot) {
  UseLink(Link::kSocketPlain);
  std::atomic<int> held{0};
  // The answer is started but never ended, so the channels stay taken. The counter is atomic so
  // that the handler may run on another thread than the one that pumps the loop.
  server_.setHandler([&](Session& session, const Request& request) {
    session.start(request.channel);
    ++held;  // the transaction stays open
  });
  Client* a = Start("http://a.example/");
  Client* b = Start("http://b.example/");
  Client* c = Start("http://c.example/");
  ASSERT_TRUE(Wait([&] { return held == 3; }));
  EXPECT_EQ(QuorConnection_serverCount(connection_), 2);
  EXPECT_EQ(server_.connections(), 2);
  // Channel ids are unique over the whole connection and not only within one server connection,
  // because a channel is later looked up by its id alone.
  EXPECT_NE(a->channel, b->channel);
  EXPECT_NE(b->channel, c->channel);
}

// The first request has finished before the second starts, so without the setting the kept socket
// would serve both and the server would count 1 connection. The 2 counted here come from the
// setting alone.
TEST_F(ConnectionTest, ConnectionPerRequestGivesEachRequestItsOwnServerConnection) {
  UseLink(Link::kSocketPlain);
  Set(ini::kVeskServerSection, ini::kConnectionPerRequestKey, "TRUE");
  Client* a = Start("http://a.example/");
  ASSERT_TRUE(Wait([&] { return a->Finished(); }));
  Client* b = Start("http://b.example/");
  ASSERT_TRUE(Wait([&] { return b->Finished(); }));
  EXPECT_EQ(b->data, Document("http://b.example/"));
  EXPECT_EQ(server_.connections(), 2);
}

// Forcing the close of the last channel does not wait for the server: the client hears the end and
// the transport is closed. What the server knew of the client is lost with it, so the next request
// must describe and identify the client again.
TEST_F(ConnectionTest, AForcedCloseOfTheOnlyChannelClosesTheTransportAndTheNextRequestOpensAgain) {
  UseLink(Link::kSocketPlain);
  std::atomic<int> started{0};
  server_.setHandler([&](Session& session, const Request& request) {
    const test_page_server::DecodedParameter* url = request.find(QUOR_PARAM_URL);
    if (url && url->bytes == "http://slow.example/") {
      session.start(request.channel);
      ++started;
      return;
    }
    session.respond(request.channel, Document(url ? url->bytes : ""));
  });
  Client* slow = Start("http://slow.example/");
  // Waits for both sides. The server must have begun and the client must have heard the response,
  // otherwise the close could hit a request that is still being sent, which is another case.
  ASSERT_TRUE(Wait([&] { return started == 1 && slow->Has(QUOR_EVENT_RESPONSE); }));
  QuorConnection_closeChannel(connection_, slow->channel, true);
  ASSERT_TRUE(Wait([&] { return slow->Has(QUOR_EVENT_DONE); }));
  EXPECT_EQ(QuorServerConnection_transportState(QuorConnection_serverAt(connection_, 0)), 0);

  Client* next = Start("http://next.example/");
  ASSERT_TRUE(Wait([&] { return next->Finished(); }));
  EXPECT_EQ(next->data, Document("http://next.example/"));
  std::vector<Request> requests = server_.requests();
  ASSERT_EQ(requests.size(), 2u);
  EXPECT_TRUE(requests[1].opened) << "message 16 again on the new transport connection";
  EXPECT_FALSE(requests[1].identify.empty());
  EXPECT_EQ(server_.connections(), 2);
}

// The counterpart of the forced close. Without force the client sends a cancel and keeps the
// channel until the server ends the transaction. That end is what the client hears as done, and
// the transport stays up.
TEST_F(ConnectionTest, ACancelledTransactionEndsWhenTheServerEndsIt) {
  UseLink(Link::kSocketPlain);
  std::atomic<int> cancels{0};
  server_.setHandler([&](Session& session, const Request& request) { session.start(request.channel); });
  server_.setCancelHandler([&](Session& session, uint8_t channel) {
    ++cancels;
    session.end(channel);
  });
  Client* a = Start("http://a.example/");
  ASSERT_TRUE(Wait([&] { return a->Has(QUOR_EVENT_RESPONSE); }));
  QuorConnection_closeChannel(connection_, a->channel, false);
  ASSERT_TRUE(Wait([&] { return a->Has(QUOR_EVENT_DONE); }));
  EXPECT_EQ(cancels, 1);
  EXPECT_NE(QuorServerConnection_transportState(QuorConnection_serverAt(connection_, 0)), 0)
      << "the transport is kept for the next request";
}

// A changed setting posts a reset, and since no channel is busy the reset swaps the transport
// without waiting for a send. The server connection at index 0 stays in the list and only its
// transport type changes from socket to HTTP.
TEST_F(ConnectionTest, TheServerTypeSettingReplacesIdleTransportsAtOnce) {
  UseLink(Link::kSocketPlain);
  Client* a = Start("http://a.example/");
  ASSERT_TRUE(Wait([&] { return a->Finished(); }));
  ASSERT_EQ(QuorConnection_serverCount(connection_), 1);
  EXPECT_EQ(QuorConnection_serverAt(connection_, 0)->transportType, QUOR_TRANSPORT_SOCKET);
  Set(ini::kVeskServerSection, ini::kDefaultServerTypeKey, "Http");
  ASSERT_TRUE(Wait([&] { return QuorConnection_serverAt(connection_, 0)->transportType == QUOR_TRANSPORT_HTTP; }));
  Client* b = Start("http://b.example/");
  ASSERT_TRUE(Wait([&] { return b->Finished(); }));
  EXPECT_EQ(b->data, Document("http://b.example/"));
  EXPECT_TRUE(server_.requests().back().http);
}

// The default type is still socket here. The slot's address has no socket URL, and that decides
// over the default, both in the answer for a URL and in the request that is really sent.
TEST_F(ConnectionTest, ASlotWithoutSocketAddressAlwaysUsesHttp) {
  UseLink(Link::kSocketPlain);
  ASSERT_TRUE(quor_test::RouteEverySlotTo(server_, 0, false));
  EXPECT_EQ(QuorConnection_getConnectionTypeForURL(Connection(), "http://a.example/", -1, nullptr, -1),
            QUOR_TRANSPORT_HTTP);
  Client* a = Start("http://a.example/");
  ASSERT_TRUE(Wait([&] { return a->Finished(); }));
  EXPECT_EQ(a->data, Document("http://a.example/"));
  ASSERT_EQ(server_.requests().size(), 1u);
  EXPECT_TRUE(server_.requests()[0].http);
}

// Pushed rules send each request to the server entry of its slot: a URL the rules route
// to slot 5 reaches slot 5's server, the program's "server:setup" goes to slot 1 (a rule
// of its own, before the pushed ones), and what no rule routes stays with the default
// cluster.
TEST_F(ConnectionTest, PushedRulesSendEachRequestToTheServerOfItsSlot) {
  namespace rt = traffic_routing_testing;
  UseLink(Link::kSocketPlain);
  TestPageServer five, one;
  ASSERT_TRUE(five.ok() && one.ok());
  for (TestPageServer* s : {&five, &one})
    s->setHandler([](Session& session, const Request& request) {
      const test_page_server::DecodedParameter* url = request.find(QUOR_PARAM_URL);
      session.respond(request.channel, Document(url ? url->bytes : ""));
    });
  // Each test server listens on a port of its own, so the count of requests at each one tells
  // which slot was chosen.
  uint16_t fivePort = uint16_t(five.port()), onePort = uint16_t(one.port());
  // The rule takes the scheme http and hosts matching *.five.example to slot 5. So
  // news.five.example goes to the server named five, while elsewhere.example matches no rule and
  // ends at the fixture's server. No pushed rule mentions server:setup.
  std::string rules = rt::VeskBlob({{5, "127.0.0.1/", fivePort, fivePort, ""}, {1, "127.0.0.1/", onePort, onePort, ""}},
                                   {{"http", "*.five.example", 0, "*", 5}});
  ASSERT_EQ(TrafficRouting_installVeskRules(rt::Bytes(rules), int32_t(rules.size())), NVX_OK);

  const struct {
    const char* url;
    TestPageServer* server;
  } rows[] = {
      {"http://news.five.example/today", &five},
      {"server:setup", &one},
      {"http://elsewhere.example/", &server_},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.url);
    // The count is taken before the request, so the check is for exactly one more at the expected
    // server. The totals after the loop then show that no request reached a second server as well.
    size_t before = row.server->requests().size();
    Client* c = Start(row.url);
    ASSERT_TRUE(Wait([&] { return c->Finished(); }));
    EXPECT_EQ(c->data, Document(row.url));
    std::vector<Request> requests = row.server->requests();
    ASSERT_EQ(requests.size(), before + 1);
    ASSERT_NE(requests.back().find(QUOR_PARAM_URL), nullptr);
    EXPECT_EQ(requests.back().find(QUOR_PARAM_URL)->bytes, row.url);
  }
  EXPECT_EQ(server_.requests().size(), 1u);
  EXPECT_EQ(one.requests().size(), 1u);
  EXPECT_EQ(five.requests().size(), 1u);
  // The servers five and one are locals and are gone before TearDown runs. The connection is
  // dropped here while they still exist, as it keeps transports to them.
  DropConnection();
}

TEST_F(ConnectionTest, ALoginPageOfThePlainNetworkFailsTheRequestAndIsOfferedToTheUser) {
  UseLink(Link::kSocketPlain);
  server_.setHandler([](Session& session, const Request&) {
    session.raw("HTTP/1.1 403 Forbidden\r\n\r\nhttp://login.example/portal please log in");
    session.disconnect();
  });
  Client* a = Start("http://a.example/");
  ASSERT_TRUE(Wait([&] { return a->Finished(); }));
  ASSERT_TRUE(a->Has(QUOR_EVENT_FAILED));
  EXPECT_EQ(a->ArgumentOf(QUOR_EVENT_FAILED), VESK_STATUS_LOGIN_PAGE);
  ASSERT_EQ(opened_.size(), 1u);
  EXPECT_EQ(opened_[0], "http://login.example/portal");
}

// A server that takes no connection fails the request, and the connection keeps which
// server failed and why for the error a person sees; a later connection that stands
// clears it.
TEST_F(ConnectionTest, AFailedServerIsKeptWithItsReasonUntilAConnectionStands) {
  UseLink(Link::kSocketPlain);
  char server[QUOR_FAILURE_TEXT], reason[QUOR_FAILURE_TEXT];
  // Before anything has failed the status is 0 and the server text is empty, which is also the
  // state that the last part of this test expects again.
  EXPECT_EQ(QuorConnection_lastFailure(Connection(), server, sizeof server, reason, sizeof reason), NVX_OK);
  EXPECT_STREQ(server, "");

  // A port of this machine that nothing listens on.
  uint16_t closed = 0;
  {
    // Takes a free port and gives it back when the block ends. Afterwards nothing listens there,
    // so a connection to it is refused. The port is copied out because the server object does not
    // outlive the block.
    TestPageServer gone;
    ASSERT_TRUE(gone.ok());
    closed = gone.port();
  }
  const std::string refusing = "127.0.0.1:" + std::to_string(closed);
  // A name no resolver knows: the lookup fails without a connection being tried.
  const std::string unknown = "pages.test-server.invalid:1080";
  // Each failure with its own status and words: a refused connection is no failed lookup,
  // nor a connection that failed after it stood.
  const struct {
    // A reference is enough because the strings refusing and unknown outlive the table.
    const std::string& name;
    const char* type;
    int32_t status;
    const char* reason;
  } rows[] = {
      {refusing, "Socket", NVX_FAILED, "connect failed"},
      {refusing, "Http", NVX_FAILED, "connect failed"},
      {unknown, "Socket", NVX_SOCKET_ERROR, "host-name lookup failed"},
      {unknown, "Http", NVX_SOCKET_ERROR, "host-name lookup failed"},
  };
  for (const auto& row : rows) {
    // Each name is tried over both transports, which must report the same status and words. The
    // rows run on one connection, so each failure also has to replace the one kept before it.
    SCOPED_TRACE(row.name + " " + row.type);
    Set(ini::kVeskServerSection, ini::kSocketKey, "socket://" + row.name);
    Set(ini::kVeskServerSection, ini::kHttpKey, "http://" + row.name + "/path");
    Set(ini::kVeskServerSection, ini::kDefaultServerTypeKey, row.type);
    // The changed settings posted a reset; the request goes out once it has run.
    ASSERT_TRUE(Wait([&] { return !connection_->resetPosted; }));
    Client* failed = Start("http://a.example/");
    ASSERT_TRUE(Wait([&] { return failed->Finished(); }, 60));
    // A normal end counts as finished too, so it is ruled out separately before the kept failure
    // is read.
    ASSERT_FALSE(failed->Has(QUOR_EVENT_DONE));
    int32_t status = QuorConnection_lastFailure(connection_, server, sizeof server, reason, sizeof reason);
    EXPECT_EQ(status, row.status);
    EXPECT_EQ(server, row.name);
    EXPECT_STREQ(reason, row.reason);
  }
  // Cut to the room given, never past it.
  Set(ini::kVeskServerSection, ini::kSocketKey, "socket://" + refusing);
  Set(ini::kVeskServerSection, ini::kDefaultServerTypeKey, "Socket");
  ASSERT_TRUE(Wait([&] { return !connection_->resetPosted; }));
  Client* again = Start("http://a.example/");
  ASSERT_TRUE(Wait([&] { return again->Finished(); }, 60));
  char small[5];
  QuorConnection_lastFailure(connection_, small, sizeof small, nullptr, 0);
  EXPECT_STREQ(small, "127.");

  Set(ini::kVeskServerSection, ini::kSocketKey, server_.socketUrl());
  Set(ini::kVeskServerSection, ini::kDefaultServerTypeKey, "Socket");
  ASSERT_TRUE(Wait([&] { return !connection_->resetPosted; }));
  // The failure is cleared because a transport connected, not because a reset ran: the resets
  // between the rows above left the kept failure to the next request.
  Client* served = Start("http://b.example/");
  ASSERT_TRUE(Wait([&] { return served->Finished(); }));
  ASSERT_TRUE(served->Has(QUOR_EVENT_DONE));
  EXPECT_EQ(QuorConnection_lastFailure(connection_, server, sizeof server, reason, sizeof reason), NVX_OK);
  EXPECT_STREQ(server, "");
}

// The words depend on the event first and then on the status. A failed lookup and a connection
// that broke can both carry NVX_SOCKET_ERROR, and only the event tells them apart: the last row
// must say connection failed and not host-name lookup failed.
TEST(ConnectionFailureWords, EachFailureHasItsOwnWords) {
  const struct {
    int32_t event;
    int32_t status;
    const char* words;
  } kCases[] = {
      {QUOR_EVENT_LOOKUP_FAILED, 0, "host-name lookup failed"},
      {QUOR_EVENT_CONNECT_FAILED, NVX_FAILED, "connect failed"},
      {QUOR_EVENT_FAILED, VESK_STATUS_LOGIN_PAGE, "the network answered with a login page"},
      {QUOR_EVENT_FAILED, NVX_CLOSED, "the server closed the connection"},
      {QUOR_EVENT_FAILED, NVX_SOCKET_ERROR, "connection failed"},
  };
  for (const auto& c : kCases) EXPECT_STREQ(QuorConnection_describeFailure(c.event, c.status), c.words);
}

// Over a plain socket the same kind of answer is followed or offered to the user. Over the
// encrypted transport nothing that arrives before the keys proves who sent it, so the request may
// only fail: no redirect event, no location and no URL opened.
TEST_F(ConnectionTest, AnswersOfTheNetworkAreIgnoredOverTheEncryptedTransport) {
  UseLink(Link::kSocketEncrypted);
  // The network answers the encrypted connection itself, before any key comes.
  TestPageServer portal;
  ASSERT_TRUE(portal.ok());
  portal.setHandler([](Session&, const Request&) {});
  Set(ini::kVeskServerSection, ini::kSocketKey, portal.socketUrl());
  struct Row {
    const char* answer;
  } rows[] = {{"HTTP/1.1 302 Found\r\nLocation: http://portal.example/login\r\n\r\n"},
              {"HTTP/1.1 403 Forbidden\r\n\r\nhttp://login.example/portal please log in"}};
  for (const Row& row : rows) {
    SCOPED_TRACE(row.answer);
    std::string answer = row.answer;
    // The filter replaces the key block that the client waits for with the network's HTTP text. It
    // takes the text by value because it stays installed in the server after this pass of the loop
    // has ended.
    portal.setKeyBlockFilter([answer](std::string* block) { *block = answer; });
    ASSERT_TRUE(quor_test::UseServerKeys(settings_, portal));
    Client* a = Start("http://a.example/");
    ASSERT_TRUE(Wait([&] { return a->Finished(); }));
    EXPECT_FALSE(a->Has(QUOR_EVENT_REDIRECTED));
    EXPECT_FALSE(a->Has(QUOR_EVENT_DONE));
    EXPECT_EQ(QuorConnection_channelLocation(connection_, a->channel), nullptr);
    EXPECT_TRUE(opened_.empty());
  }
}

// The server tells the client to fetch a URL of its choice while it answers a page. The page must
// arrive over both links, but the fetch may only happen when the link is encrypted.
TEST_F(ConnectionTest, ServerNamedUrlsAreFetchedOnlyOverTheEstablishedEncryptedLink) {
  std::atomic<int> gets{0};
  server_.setGetHandler([&](const test_page_server::HttpRequest&) {
    ++gets;
    return std::string("HTTP/1.0 200 OK\r\nContent-Length: 0\r\n\r\n");
  });
  std::string target = server_.httpUrl() + "pixel";
  server_.setHandler([&](Session& session, const Request& request) {
    session.start(request.channel);
    // The order goes out before the data and the end of the page, so by the time the client has
    // finished it has already seen the order and decided about it.
    session.fetch(request.channel, target);
    session.data(request.channel, "page");
    session.end(request.channel);
  });
  for (Link link : {Link::kSocketPlain, Link::kSocketEncrypted}) {
    SCOPED_TRACE(IsEncrypted(link) ? "encrypted" : "plain");
    UseLink(link);
    // A connection made for the link of the pass before must not serve this one. Dropping it makes
    // Start create a new one under the settings just written.
    DropConnection();
    gets = 0;
    // The server connections exist only once a request has started, and no answer is handled
    // before the loop is pumped. So the gap between Start and Wait is the place to lift the
    // address check of their fetch lists.
    Client* a = Start("http://a.example/");
    // Loopback is no public address: let this test's fetches through.
    for (uint16_t i = 0; i < QuorConnection_serverCount(connection_); ++i)
      QuorFetchList_setAddressCheck(QuorConnection_serverAt(connection_, i)->fetches, nullptr);
    ASSERT_TRUE(Wait([&] { return a->Finished(); }));
    EXPECT_EQ(a->data, "page");
    // A fetch that must not come can only be shown by waiting a while, here half a second. The one
    // that must come gets up to 5 seconds. The result of the pump is not used because the count on
    // the next line decides both cases.
    vesk_test::RuntimeLoop::PumpUntil([&] { return gets > 0; }, IsEncrypted(link) ? 5 : 0.5);
    EXPECT_EQ(gets, IsEncrypted(link) ? 1 : 0);
  }
}

// The verdict follows what the probes reached and not what was configured: with sockets enabled
// the setting ends as Socket even when it began as Http, and with sockets disabled it ends as Http
// even when it began as Socket.
TEST_F(ConnectionTest, TheNetworkTestReachesBothServersAndWritesItsVerdict) {
  struct Row {
    const char* configured;
    const char* enableSockets;
    const char* verdict;
  } rows[] = {
      {"Http", "TRUE", "Socket"},
      {"Socket", "TRUE", "Socket"},
      {"Socket", "FALSE", "Http"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(std::string(row.configured) + " sockets " + row.enableSockets);
    UseLink(Link::kSocketPlain);
    // Comes after UseLink so that the row's own type overrides the one that belongs to the link.
    Set(ini::kVeskServerSection, ini::kDefaultServerTypeKey, row.configured);
    Set(ini::kVeskServerSection, ini::kEnableSocketsKey, row.enableSockets);
    // Starts as false, so reading true afterwards shows that this run wrote it.
    Set(ini::kTrafficRoutingSection, ini::kRoutingVerifiedKey, "FALSE");
    QuorConnection* c = Connection();
    ASSERT_EQ(QuorConnection_startNetworkTest(c), NVX_OK);
    ASSERT_NE(c->networkTest, nullptr);
    ASSERT_TRUE(Wait([&] { return !c->networkTest->running; }, 25));
    const char* verdict = nullptr;
    ASSERT_EQ(NvxSettings_getString(settings_, ini::kVeskServerSection, ini::kDefaultServerTypeKey, &verdict), NVX_OK);
    EXPECT_STREQ(verdict, row.verdict);
    bool verified = false;
    ASSERT_EQ(NvxSettings_getBool(settings_, ini::kTrafficRoutingSection, ini::kRoutingVerifiedKey, &verified), NVX_OK);
    EXPECT_TRUE(verified);
    // A socket probe that reaches the server ends the run at once.
    char summary[4];
    QuorNetworkTest_summary(c->networkTest, summary);
    // The first character reports the socket probe and the third the HTTP probe. The third is
    // checked only with sockets off, because a socket success ends the run and the HTTP result may
    // then still be open.
    bool sockets = std::string(row.enableSockets) == "TRUE";
    EXPECT_EQ(summary[0], sockets ? '1' : '0') << summary;
    if (!sockets) {
      EXPECT_EQ(summary[2], '1') << summary;
    }
    // The network test belongs to the connection, so each row needs a new one to start without
    // results from the row before.
    DropConnection();
  }
}

// Expects that nothing listens on port 1 of this machine, so both addresses refuse the connection.
// The test waits for the HTTP result itself, which leaves the pending state once the probe has
// given up.
TEST_F(ConnectionTest, AProbeThatFindsNoServerFails) {
  UseLink(Link::kSocketPlain);
  Set(ini::kVeskServerSection, ini::kSocketKey, "socket://127.0.0.1:1");
  Set(ini::kVeskServerSection, ini::kHttpKey, "http://127.0.0.1:1/");
  Set(ini::kTrafficRoutingSection, ini::kRoutingVerifiedKey, "TRUE");
  QuorConnection* c = Connection();
  ASSERT_EQ(QuorConnection_startNetworkTest(c), NVX_OK);
  QuorNetworkTest* t = c->networkTest;
  ASSERT_TRUE(Wait([&] { return t->results[QUOR_PROBE_HTTP] != QUOR_PROBE_PENDING; }, 25));
  EXPECT_EQ(t->results[QUOR_PROBE_HTTP], QUOR_PROBE_FAILED);
  char summary[4];
  QuorNetworkTest_summary(t, summary);
  EXPECT_EQ(summary[0], '0');
}

// --- Requests of the program ---

struct Job {
  // What one request job told its listener. It plays the part that Client plays for plain
  // requests, but the codes are those of QuorRequest, which hides resends and reads the data
  // itself.
  std::vector<int32_t> codes;
  std::vector<int32_t> arguments;
  std::string bytes;
  int notifications = 0;
  bool Ended() const {
    for (int32_t c : codes)
      if (c == QUOR_REQUEST_FAILED || c == QUOR_REQUEST_FINISHED) return true;
    return false;
  }
  // Gives the status of the first failure, or -1 when there was none, so tests also use -1 to say
  // that the job did not fail.
  int32_t FailureStatus() const {
    for (size_t i = 0; i < codes.size(); ++i)
      if (codes[i] == QUOR_REQUEST_FAILED) return arguments[i];
    return -1;
  }
  // For a bytes code the pointer leads to the data and the argument is its length. The bytes are
  // copied here. For the other codes the pointer is left alone.
  static void Listener(void* data, int32_t code, int32_t argument, const void* pointer, QuorRequest*) {
    auto* job = static_cast<Job*>(data);
    job->codes.push_back(code);
    job->arguments.push_back(argument);
    if (code == QUOR_REQUEST_BYTES) job->bytes.append(static_cast<const char*>(pointer), size_t(argument));
    if (code == QUOR_REQUEST_NOTIFY) ++job->notifications;
  }
};

class RequestJobTest : public ConnectionTest {
 protected:
  // Jobs use the connection, so they are destroyed before the base class releases it.
  void TearDown() override {
    for (QuorRequest* r : requests_) QuorRequest_destroy(r);
    requests_.clear();
    ConnectionTest::TearDown();
  }
  // The fixture destroys the job at the end of the test. A test that destroys its job itself must
  // create it directly, or it would be destroyed twice.
  QuorRequest* NewRequest() {
    QuorRequest* r = nullptr;
    EXPECT_EQ(QuorRequest_create(&r, Connection()), NVX_OK);
    requests_.push_back(r);
    return r;
  }
  std::vector<QuorRequest*> requests_;
};

// Two jobs share one kept connection, whose server remembers parameters between requests. The body
// of the first would therefore still count for the second, so the second must send something in
// its place.
TEST_F(RequestJobTest, ABodyIsSentOnceAndTakenBackByTheNextRequest) {
  UseLink(Link::kSocketPlain);
  server_.setHandler([](Session& session, const Request& request) {
    const test_page_server::DecodedParameter* url = request.find(QUOR_PARAM_URL);
    session.respond(request.channel, "answer to " + (url ? url->bytes : std::string()));
  });
  QuorRequest* r = NewRequest();
  const char body[] = "a=1&b=2";
  // The length -1 means that the text ends at its NUL: the server gets the 7 bytes of a=1&b=2
  // without the terminator.
  ASSERT_EQ(QuorRequest_setPostData(r, reinterpret_cast<const uint8_t*>(body), -1), NVX_OK);
  ASSERT_EQ(QuorRequest_setHeaders(r, "X-One:1\nX-Two:2", -1), NVX_OK);
  QuorRequest_setLoadReason(r, 'p');
  QuorRequest_setOption65(r, true);
  Job first;
  ASSERT_EQ(QuorRequest_start(r, "http://api.example/x", -1, Job::Listener, &first), NVX_OK);
  ASSERT_TRUE(Wait([&] { return first.Ended(); }));
  EXPECT_EQ(first.FailureStatus(), -1);
  EXPECT_EQ(first.bytes, "answer to http://api.example/x");
  EXPECT_EQ(first.codes.front(), QUOR_REQUEST_READY);

  QuorRequest* plain = NewRequest();
  Job second;
  ASSERT_EQ(QuorRequest_start(plain, "http://api.example/y", -1, Job::Listener, &second), NVX_OK);
  ASSERT_TRUE(Wait([&] { return second.Ended(); }));
  EXPECT_EQ(second.bytes, "answer to http://api.example/y");

  std::vector<Request> requests = server_.requests();
  ASSERT_EQ(requests.size(), 2u);
  ASSERT_NE(requests[0].find(QUOR_PARAM_REQUEST_TYPE), nullptr);
  // The job with a body goes out as request type 3, the one without as type 1.
  EXPECT_EQ(requests[0].find(QUOR_PARAM_REQUEST_TYPE)->integer, 3u);
  ASSERT_NE(requests[0].find(QUOR_PARAM_POST_BODY), nullptr);
  EXPECT_EQ(requests[0].find(QUOR_PARAM_POST_BODY)->bytes, body);
  ASSERT_NE(requests[0].find(QUOR_PARAM_HEADERS), nullptr);
  EXPECT_EQ(requests[0].find(QUOR_PARAM_HEADERS)->bytes, "X-One:1\nX-Two:2");
  EXPECT_EQ(requests[0].find(QUOR_PARAM_LOAD_REASON)->integer, uint32_t('p'));
  EXPECT_EQ(requests[0].find(QUOR_PARAM_OPTION_65)->integer, 1u);
  ASSERT_NE(requests[1].find(QUOR_PARAM_REQUEST_TYPE), nullptr);
  EXPECT_EQ(requests[1].find(QUOR_PARAM_REQUEST_TYPE)->integer, 1u);
  // The body is withdrawn by sending the same parameter as a byte record of value 0 instead of
  // text. Its absence would not do, since a server on a kept connection takes a missing parameter
  // as unchanged.
  const test_page_server::DecodedParameter* takenBack = requests[1].find(QUOR_PARAM_POST_BODY);
  ASSERT_NE(takenBack, nullptr) << "the body of the last request is taken back";
  EXPECT_EQ(takenBack->kind, QUOR_RECORD_BYTE);
  EXPECT_EQ(takenBack->integer, 0u);
}

// An answer the connection loses (closed before the server ended it) or cannot read (a
// compressed frame over its limit) fails the request, once: part of an answer never
// passes for the whole.
TEST_F(RequestJobTest, AnAnswerCutOrUnreadableFailsTheRequestOnce) {
  UseLink(Link::kSocketPlain);
  struct Row {
    const char* name;
    bool cut;
  };
  for (const Row& row : {Row{"closed", true}, Row{"unreadable", false}}) {
    SCOPED_TRACE(row.name);
    // The row is captured by value because the handler stays in the server after this pass of the
    // loop.
    server_.setHandler([row](Session& session, const Request& request) {
      session.start(request.channel);
      // Some bytes go out before the break, so the job may already have passed data on. It still
      // has to report a failure and not a finish.
      session.data(request.channel, "the first half");
      if (row.cut)
        session.disconnect();
      else
        session.frame(QUOR_SERVER_DATA_DEFLATED, request.channel, std::string(QUOR_COMPRESSED_PAYLOAD_MAX + 1, 'x'));
    });
    QuorRequest* r = NewRequest();
    Job job;
    ASSERT_EQ(QuorRequest_start(r, "http://api.example/cut", -1, Job::Listener, &job), NVX_OK);
    ASSERT_TRUE(Wait([&] { return job.Ended(); }));
    // Pumps on after the end, so that a second end code, if one were sent, would be counted below.
    vesk_test::RuntimeLoop::PumpFor(0.1);
    EXPECT_NE(job.FailureStatus(), -1);
    EXPECT_EQ(std::count(job.codes.begin(), job.codes.end(), QUOR_REQUEST_FAILED) +
                  std::count(job.codes.begin(), job.codes.end(), QUOR_REQUEST_FINISHED),
              1);
  }
}

// The two chunks hold two zero bytes and one, which makes 3 notifications. The letters between
// them are dropped: a streaming job reports no bytes. The strings are built with explicit lengths
// because a plain literal would end at its first NUL.
TEST_F(RequestJobTest, AStreamingRequestTurnsEveryZeroByteIntoANotification) {
  UseLink(Link::kSocketPlain);
  server_.setHandler([](Session& session, const Request& request) {
    session.start(request.channel);
    session.data(request.channel, std::string("\0A\0", 3));
    session.data(request.channel, std::string("xy\0", 3));
    session.end(request.channel);
  });
  QuorRequest* r = NewRequest();
  QuorRequest_setStreaming(r);
  Job job;
  ASSERT_EQ(QuorRequest_startPush(r, "push:register", -1, Job::Listener, &job), NVX_OK);
  ASSERT_TRUE(Wait([&] { return job.Ended(); }));
  EXPECT_EQ(job.notifications, 3);
  EXPECT_TRUE(job.bytes.empty());
  std::vector<Request> requests = server_.requests();
  ASSERT_EQ(requests.size(), 1u);
  ASSERT_NE(requests[0].find(QUOR_PARAM_PUSH), nullptr);
  EXPECT_EQ(requests[0].find(QUOR_PARAM_PUSH)->integer, 1u);
}

// The program's requests reach the page server through the runtime host's table: what the
// runtime sets arrives as request parameters, and the push flag and streaming as well.
TEST_F(RequestJobTest, TheRuntimeHostMakesProgramRequestsThroughItsTable) {
  UseLink(Link::kSocketPlain);
  // Fills the process-wide table that the runtime calls through. Each step below uses the table's
  // entry instead of the function behind it, so a wrongly wired entry shows up. The table is taken
  // out again at the end for the tests that follow.
  QuorConnection_installHostServices();
  const QuorConnectionServices* services = QuorConnectionServices_get();
  EXPECT_EQ(services->getServerType(Connection()), int(QUOR_TRANSPORT_SOCKET));
  server_.setHandler([](Session& session, const Request& request) {
    const test_page_server::DecodedParameter* push = request.find(QUOR_PARAM_PUSH);
    // The push job is told apart by its parameter and not by its URL, so this branch runs only if
    // the push flag given to startRequest arrived. Its two zero bytes become the 2 notifications
    // checked below.
    if (push && push->integer == 1) {
      session.start(request.channel);
      session.data(request.channel, std::string("\0\0", 2));
      session.end(request.channel);
      return;
    }
    const test_page_server::DecodedParameter* url = request.find(QUOR_PARAM_URL);
    session.respond(request.channel, "answer to " + (url ? url->bytes : std::string()));
  });
  QuorRequest* r = nullptr;
  ASSERT_EQ(services->createRequest(&r, Connection()), NVX_OK);
  requests_.push_back(r);
  const char body[] = "k=v";
  ASSERT_EQ(services->setRequestHeaders(r, "A:1\nB:2", -1), NVX_OK);
  // The body is passed with its exact length of 3, without the NUL that ends the array.
  ASSERT_EQ(services->setRequestPostData(r, reinterpret_cast<const uint8_t*>(body), 3), NVX_OK);
  services->setRequestOption65(r, 1);
  services->setRequestLoadReason(r, 9);
  Job job;
  ASSERT_EQ(services->startRequest(r, "http://api.example/q", -1, 0, Job::Listener, &job), NVX_OK);
  ASSERT_TRUE(Wait([&] { return job.Ended(); }));
  EXPECT_EQ(job.FailureStatus(), -1);
  EXPECT_EQ(job.bytes, "answer to http://api.example/q");

  QuorRequest* push = nullptr;
  ASSERT_EQ(services->createRequest(&push, Connection()), NVX_OK);
  requests_.push_back(push);
  services->setRequestStreaming(push);
  Job pushed;
  ASSERT_EQ(services->startRequest(push, "push:register", -1, 1, Job::Listener, &pushed), NVX_OK);
  ASSERT_TRUE(Wait([&] { return pushed.Ended(); }));
  EXPECT_EQ(pushed.notifications, 2);

  std::vector<Request> requests = server_.requests();
  ASSERT_EQ(requests.size(), 2u);
  ASSERT_NE(requests[0].find(QUOR_PARAM_HEADERS), nullptr);
  EXPECT_EQ(requests[0].find(QUOR_PARAM_HEADERS)->bytes, "A:1\nB:2");
  ASSERT_NE(requests[0].find(QUOR_PARAM_POST_BODY), nullptr);
  EXPECT_EQ(requests[0].find(QUOR_PARAM_POST_BODY)->bytes, body);
  ASSERT_NE(requests[0].find(QUOR_PARAM_LOAD_REASON), nullptr);
  EXPECT_EQ(requests[0].find(QUOR_PARAM_LOAD_REASON)->integer, 9u);
  ASSERT_NE(requests[0].find(QUOR_PARAM_OPTION_65), nullptr);
  EXPECT_EQ(requests[0].find(QUOR_PARAM_OPTION_65)->integer, 1u);
  // A request that is no push may leave the parameter out or send it as 0, and both are accepted.
  const test_page_server::DecodedParameter* noPush = requests[0].find(QUOR_PARAM_PUSH);
  EXPECT_TRUE(!noPush || noPush->integer == 0);
  ASSERT_NE(requests[1].find(QUOR_PARAM_PUSH), nullptr);
  EXPECT_EQ(requests[1].find(QUOR_PARAM_PUSH)->integer, 1u);

  // A cancelled request tells its caller nothing more.
  QuorRequest* quiet = nullptr;
  ASSERT_EQ(services->createRequest(&quiet, Connection()), NVX_OK);
  requests_.push_back(quiet);
  Job silenced;
  ASSERT_EQ(services->startRequest(quiet, "http://api.example/c", -1, 0, Job::Listener, &silenced), NVX_OK);
  // The cancel comes before the loop is pumped, so everything the start had posted runs after it.
  // Neither a finish nor a failure may reach the listener then.
  services->cancelRequest(quiet);
  vesk_test::RuntimeLoop::PumpFor(0.2);
  EXPECT_FALSE(silenced.Ended());
  QuorConnectionServices_install(nullptr);
}

// When the connection changes its server under a request (a reset, a new server type
// from the network test), the request is sent again and its answer still arrives; a
// push registration registers again. An answer already under way cannot be taken back:
// that request fails instead of finishing with half an answer.
TEST_F(RequestJobTest, ARequestIsSentAgainWhenTheServerChanges) {
  UseLink(Link::kSocketPlain);
  struct Row {
    // The rows differ in how far the first answer got and whether the job is streaming. Two ready
    // codes in a row mean that the job got a second channel, which is how a resend looks to the
    // listener.
    const char* name;
    bool streaming;
    bool responding;  // the first server starts its answer before the change
    std::vector<int32_t> codes;
    std::string bytes;
    int notifications;
  } rows[] = {
      {"waiting",
       false,
       false,
       {QUOR_REQUEST_READY, QUOR_REQUEST_READY, QUOR_REQUEST_RESPONSE, QUOR_REQUEST_BYTES, QUOR_REQUEST_FINISHED},
       "answer 2",
       0},
      {"answering", false, true, {QUOR_REQUEST_READY, QUOR_REQUEST_RESPONSE, QUOR_REQUEST_FAILED}, "", 0},
      {"push",
       true,
       true,
       {QUOR_REQUEST_READY, QUOR_REQUEST_RESPONSE, QUOR_REQUEST_READY, QUOR_REQUEST_RESPONSE, QUOR_REQUEST_NOTIFY,
        QUOR_REQUEST_FINISHED},
       "",
       1},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    std::atomic<int> asked{0};
    bool responding = row.responding;
    server_.setHandler([&asked, responding](Session& session, const Request& request) {
      // The first time it is asked the server leaves the request open, with or without a started
      // answer. Only a resend gets a complete one.
      if (++asked == 1) {
        if (responding) session.start(request.channel);
        return;
      }
      // The explicit length lets the literal hold a zero byte: rows that had started an answer get
      // 1 byte, which the push job turns into one notification, and the waiting row gets the 8
      // bytes of answer 2.
      session.respond(request.channel, std::string(responding ? "\0" : "answer 2", responding ? 1 : 8));
    });
    QuorRequest* r = NewRequest();
    if (row.streaming) QuorRequest_setStreaming(r);
    Job job;
    ASSERT_EQ(QuorRequest_start(r, "http://api.example/held", -1, Job::Listener, &job), NVX_OK);
    // The server's count alone is not enough for the rows that answer. The listener must have
    // heard the response too, or the reset could still catch the job as one that is only waiting.
    ASSERT_TRUE(Wait([&] { return asked == 1 && (!row.responding || job.codes.back() == QUOR_REQUEST_RESPONSE); }));
    QuorConnection_scheduleReset(Connection(), QUOR_RESET_EVERYTHING, false);
    ASSERT_TRUE(Wait([&] { return job.Ended(); }));
    vesk_test::RuntimeLoop::PumpFor(0.1);
    EXPECT_EQ(job.codes, row.codes);
    EXPECT_EQ(job.bytes, row.bytes);
    EXPECT_EQ(job.notifications, row.notifications);
    // The job that failed in the middle of its answer must not have been sent again, so the server
    // was asked once. The other two were asked twice.
    EXPECT_EQ(asked, row.codes.back() == QUOR_REQUEST_FAILED ? 1 : 2);
    DropConnection();
  }
}

// A change put off until the next send reaches the request that sends: it goes out again
// on the new transport and gets its answer.
TEST_F(RequestJobTest, ARequestThatMeetsADeferredServerChangeIsSentAgain) {
  UseLink(Link::kSocketPlain);
  server_.setHandler([](Session& session, const Request& request) { session.respond(request.channel, "answer"); });
  Job first;
  ASSERT_EQ(QuorRequest_start(NewRequest(), "http://api.example/1", -1, Job::Listener, &first), NVX_OK);
  ASSERT_TRUE(Wait([&] { return first.Ended(); }));
  // A deferred reset does not touch the idle transport but only marks the server connection, and
  // the test waits for that mark. The second job then gets a channel on the old transport, hits
  // the change as it sends, and gets another, which explains its two ready codes.
  QuorConnection_scheduleReset(Connection(), QUOR_RESET_EVERYTHING, true);
  ASSERT_TRUE(Wait([&] { return (QuorConnection_serverAt(Connection(), 0)->flags & QUOR_FLAG_TYPE_CHANGE) != 0; }));
  Job second;
  ASSERT_EQ(QuorRequest_start(NewRequest(), "http://api.example/2", -1, Job::Listener, &second), NVX_OK);
  ASSERT_TRUE(Wait([&] { return second.Ended(); }));
  EXPECT_EQ(second.codes, (std::vector<int32_t>{QUOR_REQUEST_READY, QUOR_REQUEST_READY, QUOR_REQUEST_RESPONSE,
                                                QUOR_REQUEST_BYTES, QUOR_REQUEST_FINISHED}));
  EXPECT_EQ(second.bytes, "answer");
}

// Each answer is a redirect, so the server sees the first URL and then next.example/1, /2 and /3,
// 4 requests in all. The redirect answering the fourth is one too many and fails the job. The URL
// the job began with travels along as the first URL.
TEST_F(RequestJobTest, RedirectsAreFollowedThreeTimesAndTheFourthFails) {
  UseLink(Link::kSocketPlain);
  quor_test::RedirectEveryRequest(server_);
  QuorRequest* r = NewRequest();
  Job job;
  ASSERT_EQ(QuorRequest_start(r, "http://first.example/", -1, Job::Listener, &job), NVX_OK);
  ASSERT_TRUE(Wait([&] { return job.Ended(); }));
  EXPECT_EQ(job.FailureStatus(), NVX_FAILED);
  std::vector<Request> requests = server_.requests();
  ASSERT_EQ(requests.size(), 4u);
  EXPECT_EQ(requests[1].find(QUOR_PARAM_URL)->bytes, "http://next.example/1");
  ASSERT_NE(requests[3].find(QUOR_PARAM_FIRST_URL), nullptr);
  EXPECT_EQ(requests[3].find(QUOR_PARAM_FIRST_URL)->bytes, "http://first.example/");
  EXPECT_EQ(requests[3].find(QUOR_PARAM_URL)->bytes, "http://next.example/3");
}

// What the socket transport tells its owner when the server closes the connection.
void PeerCloses(QuorServerConnection* s) {
  // Calls the transport's event callback directly, so the close falls at an exact point between
  // two steps. The cast holds only for a socket transport, so callers must be on a socket link and
  // have a transport. The test server does not close anything itself.
  auto* socket = reinterpret_cast<VeskSocketTransport*>(s->transport);
  socket->upper(socket, VESK_EVENT_CLOSED, 0, 0, socket->upperData);
}

// Globals, because the runtime's message handler is a plain function pointer and its lambda cannot
// capture anything. The test sets both before it posts kCloseMessage.
QuorServerConnection* gClosing = nullptr;
int gClosesLeft = 0;
constexpr uint32_t kCloseMessage = NVX_MESSAGE_HOST_FIRST + 40;

// The server closes a kept connection just as the next request gets its channel, before
// anything of that request was written: the request had no transaction there to end, so
// it goes out on a new connection and gets its answer instead of finishing without one.
// A server that closes again before the request is written ends it: the client does not
// dial it for ever.
TEST_F(RequestJobTest, ARequestNotYetWrittenWhenTheConnectionClosesGoesOutOnTheNext) {
  UseLink(Link::kSocketPlain);
  server_.setHandler([](Session& session, const Request& request) {
    session.respond(request.channel, request.find(QUOR_PARAM_URL)->bytes);
  });
  struct Row {
    const char* name;
    bool queued;  // the close comes once the request is queued (else as its channel is ready)
    int closes;   // each next one comes once the request is queued again
    bool answered;
  } rows[] = {{"queued", true, 1, true}, {"ready", false, 1, true}, {"closed again", true, 2, false}};
  // Each close posts the next while some are left. As messages run in order, the next one comes
  // after the job has been queued again, which is the moment the row called closed again needs.
  NvxRuntime_setMessageHandler([](uint32_t id, int32_t, void*) {
    if (id != kCloseMessage) return;
    PeerCloses(gClosing);
    if (--gClosesLeft > 0) NvxEventQueue_post(NvxEventQueue_get(), kCloseMessage, 0, nullptr);
  });
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    // The rows share one server, so requests and connections are compared with their counts before
    // the row.
    size_t requestsBefore = server_.requests().size();
    int connectionsBefore = server_.connections();
    // Leaves a connected, idle transport for the second job to pick up. Without it there would be
    // no kept connection to close.
    Job first;
    ASSERT_EQ(QuorRequest_start(NewRequest(), "http://api.example/1", -1, Job::Listener, &first), NVX_OK);
    ASSERT_TRUE(Wait([&] { return first.Ended(); }));
    gClosing = QuorConnection_serverAt(Connection(), 0);
    gClosesLeft = row.closes;
    ASSERT_EQ(QuorServerConnection_transportState(gClosing), VESK_STATE_CONNECTED);
    struct Closing {
      Job job;
      bool queued;
      // Only the first ready code triggers the close, so a job that became ready again would not
      // start another round.
      bool closed = false;
      static void Listener(void* data, int32_t code, int32_t argument, const void* pointer, QuorRequest* r) {
        auto* self = static_cast<Closing*>(data);
        Job::Listener(&self->job, code, argument, pointer, r);
        if (code != QUOR_REQUEST_READY || self->closed) return;
        self->closed = true;
        // A message posted now runs after the send that queues the request and before
        // the write that hands it to the transport.
        if (self->queued) {
          NvxEventQueue_post(NvxEventQueue_get(), kCloseMessage, 0, nullptr);
        } else {
          // Closes from inside the ready callback, when the channel exists but nothing has been
          // sent on it. The count goes down here because the message handler takes no part in this
          // row.
          --gClosesLeft;
          PeerCloses(gClosing);
        }
      }
    } second{{}, row.queued};
    ASSERT_EQ(QuorRequest_start(NewRequest(), "http://api.example/2", -1, Closing::Listener, &second), NVX_OK);
    ASSERT_TRUE(Wait([&] { return second.job.Ended(); }));
    vesk_test::RuntimeLoop::PumpFor(0.1);
    // Confirms that the planned closes all took place, so a row cannot pass because its close
    // never came.
    EXPECT_EQ(gClosesLeft, 0);
    std::vector<Request> requests = server_.requests();
    if (row.answered) {
      // There is only one ready code: unlike after a changed server, the move to the new
      // connection happens below the job and its listener does not see it.
      EXPECT_EQ(second.job.codes, (std::vector<int32_t>{QUOR_REQUEST_READY, QUOR_REQUEST_RESPONSE, QUOR_REQUEST_BYTES,
                                                        QUOR_REQUEST_FINISHED}));
      EXPECT_EQ(second.job.bytes, "http://api.example/2");
      ASSERT_EQ(requests.size(), requestsBefore + 2);
      EXPECT_TRUE(requests.back().decodeError.empty()) << requests.back().decodeError;
      EXPECT_NE(requests.back().find(QUOR_PARAM_VERSION), nullptr) << "the new connection repeats what the server held";
      // One connection served the first job and a new one the second. The count of two requests
      // above also shows that the second was not sent twice.
      EXPECT_EQ(server_.connections(), connectionsBefore + 2);
    } else {
      EXPECT_EQ(second.job.bytes, "");
      EXPECT_EQ(requests.size(), requestsBefore + 1);
      EXPECT_EQ(server_.connections(), connectionsBefore + 1) << "no connection is opened for it any more";
      Job third;
      ASSERT_EQ(QuorRequest_start(NewRequest(), "http://api.example/3", -1, Job::Listener, &third), NVX_OK);
      ASSERT_TRUE(Wait([&] { return third.Ended(); }));
      EXPECT_EQ(third.bytes, "http://api.example/3") << "the connection goes on with the next request";
    }
    DropConnection();
  }
  // The handler is process-wide and uses this test's globals, so it is removed before another test
  // runs.
  NvxRuntime_setMessageHandler(nullptr);
}

// A write posted before the transport closed finds nothing to write: it opens no new
// connection (a cancel queued afterwards for the old connection's transaction would reach
// a server that never saw it, without a preamble, and that server would drop the next
// request's connection).
TEST_F(ConnectionTest, AWriteWithNothingToWriteOpensNoConnection) {
  UseLink(Link::kSocketPlain);
  Client* a = Start("http://a.example/");
  ASSERT_TRUE(Wait([&] { return a->Finished(); }));
  QuorServerConnection* s = QuorConnection_serverAt(connection_, 0);
  PeerCloses(s);
  ASSERT_EQ(QuorServerConnection_transportState(s), VESK_STATE_IDLE);
  // Hands over the write message directly, as if it had been posted before the close and came out
  // of the queue only now. The state must stay idle and the server must still count 1 connection.
  // The second connection may only come with the next real request.
  QuorServerConnection_handleMessage(s, QUOR_MESSAGE_WRITE, 0);
  vesk_test::RuntimeLoop::PumpFor(0.2);
  EXPECT_EQ(QuorServerConnection_transportState(s), VESK_STATE_IDLE);
  EXPECT_EQ(server_.connections(), 1);
  Client* b = Start("http://b.example/");
  ASSERT_TRUE(Wait([&] { return b->Finished(); }));
  EXPECT_EQ(b->data, Document("http://b.example/"));
  EXPECT_EQ(server_.connections(), 2);
}

TEST_F(RequestJobTest, ARequestDestroyedFromItsOwnCallbackIsFreedSafely) {
  UseLink(Link::kSocketPlain);
  QuorRequest* r = nullptr;
  // Not made with NewRequest: the callback destroys the job, and the fixture must not destroy it
  // again.
  ASSERT_EQ(QuorRequest_create(&r, Connection()), NVX_OK);
  struct Self {
    QuorRequest* request;
    int calls = 0;
  } self{r};
  ASSERT_EQ(QuorRequest_start(
                r, "http://a.example/", -1,
                [](void* data, int32_t, int32_t, const void*, QuorRequest*) {
                  // Destroys the job while the job itself is calling this function. The code that
                  // made the call must get by without the job's memory once the callback returns.
                  auto* s = static_cast<Self*>(data);
                  ++s->calls;
                  QuorRequest_destroy(s->request);
                },
                &self),
            NVX_OK);
  ASSERT_TRUE(Wait([&] { return self.calls > 0; }));
  vesk_test::RuntimeLoop::PumpFor(0.2);
  EXPECT_EQ(self.calls, 1) << "nothing reaches a destroyed request";
}

// --- Font data with the requests ---

uint16_t OneFont(NvxFontsCollection*) { return 1; }
// Describes the only font of the artificial source. The values 1 and 2 are chosen to be found
// again in the bytes that the server receives.
int DescribeFont(NvxFontsCollection*, uint16_t, NvxFontRef*, const char** name, uint8_t* a, uint8_t* b) {
  *name = "Face";
  *a = 1;
  *b = 2;
  return NVX_OK;
}
// Fails without filling any of its outputs, as a source that ran out of memory would.
int FailToDescribe(NvxFontsCollection*, uint16_t, NvxFontRef*, const char**, uint8_t*, uint8_t*) {
  return NVX_NO_MEMORY;
}
// Moves to the next covered character after the given one and answers false when there is none.
// Starting from 0 it gives '0', then '1' and so on up to '9', ten characters in all.
bool CoversDigits(NvxFontRef*, int32_t* ch) {
  if (*ch < '0') {
    *ch = '0';
    return true;
  }
  if (*ch < '9') {
    ++*ch;
    return true;
  }
  return false;
}
// Glyph 0 stands for a character the font does not have. The digits get glyphs 3 to 12, so none of
// them can be mistaken for a missing one.
int32_t DigitGlyphs(NvxFontRef*, int32_t ch) { return ch >= '0' && ch <= '9' ? ch - '0' + 3 : 0; }

class FontRequestTest : public ConnectionTest {
 protected:
  void SetUp() override {
    ConnectionTest::SetUp();
    ASSERT_EQ(NvxFontsCollection_create(&fonts_), NVX_OK);
    UseLink(Link::kSocketPlain);
    // The collection must be set before the first request because it is handed to server
    // connections as they are made. The font flags count from the next request on.
    QuorConnection_setOwner(Connection(), fonts_);
    QuorConnection_setFontRequest(Connection(), QUOR_FONT_FULL | QUOR_FONT_TABLE);
  }
  // The base class drops the connection first, since its server connections refer to the
  // collection and may still be coding fonts from the glyph source.
  void TearDown() override {
    ConnectionTest::TearDown();
    QuorFontGlyphSource_install(nullptr);
    NvxFontsCollection_release(fonts_);
  }
  NvxFontsCollection* fonts_ = nullptr;
};

// The request is held back until the fonts are coded. The progress may not go backwards, must be
// reported more than once and must end at 100 before the request goes out with the data.
TEST_F(FontRequestTest, TheRequestWaitsForTheCodedFontsReportingProgressAndCarriesThem) {
  QuorFontGlyphSource source{OneFont, DescribeFont, CoversDigits, DigitGlyphs};
  QuorFontGlyphSource_install(&source);
  Client* a = Start("http://a.example/");
  ASSERT_TRUE(Wait([&] { return a->Finished(); }));
  ASSERT_TRUE(a->Has(QUOR_EVENT_DONE));
  int progress = 0;
  intptr_t last = 0;
  for (size_t i = 0; i < a->events.size(); ++i) {
    if (a->events[i] != QUOR_EVENT_FONT_PROGRESS) continue;
    ++progress;
    EXPECT_GE(a->arguments[i], last);
    last = a->arguments[i];
  }
  EXPECT_GT(progress, 1);
  EXPECT_EQ(last, 100);
  std::vector<Request> requests = server_.requests();
  ASSERT_EQ(requests.size(), 1u);
  const test_page_server::DecodedParameter* fontData = requests[0].find(QUOR_PARAM_FONT_DIGEST);
  ASSERT_NE(fontData, nullptr);
  // The digest takes the first 32 bytes. More than 35 in all means that the four bytes compared on
  // the next line are there. They end with the 1 and 2 from DescribeFont, and the string needs its
  // explicit length because it begins with zero bytes.
  EXPECT_GT(fontData->bytes.size(), 32u + 3u);
  EXPECT_EQ(fontData->bytes.substr(32, 4), std::string("\x00\x00\x01\x02", 4));
}

TEST_F(FontRequestTest, TheFullDescriptionOfTheCollectionsOwnFontsFollowsTheDigest) {
  // The default fonts and the first Helvetica sizes; ids 6-15 hold no font.
  std::vector<uint16_t> chosen;
  for (uint16_t id = 0; id < 24; ++id) chosen.push_back(id);
  quor_test::ChosenFonts::Install(chosen);
  Client* a = Start("http://a.example/");
  ASSERT_TRUE(Wait([&] { return a->Finished(); }, 30));
  ASSERT_TRUE(a->Has(QUOR_EVENT_DONE));
  intptr_t last = 0;
  for (size_t i = 0; i < a->events.size(); ++i) {
    if (a->events[i] != QUOR_EVENT_FONT_PROGRESS) continue;
    EXPECT_GE(a->arguments[i], last);
    last = a->arguments[i];
  }
  EXPECT_EQ(last, 100);
  std::vector<Request> requests = server_.requests();
  ASSERT_EQ(requests.size(), 1u);
  const test_page_server::DecodedParameter* fontData = requests[0].find(QUOR_PARAM_FONT_DIGEST);
  ASSERT_NE(fontData, nullptr);
  const char* version = nullptr;
  int owned = 0;
  ASSERT_EQ(NvxDevice_getClientVersion(&version, &owned), NVX_OK);
  // The digest is the SHA-256 of the two bytes 1 and 2 followed by the client version, worked out
  // here independently of the client.
  EXPECT_EQ(fontData->bytes.substr(0, 32), test_page_server::Sha256(std::string("\x01\x02", 2) + version));
  std::vector<quor_test::DecodedFont> decoded;
  ASSERT_EQ(quor_test::DecodeFontData(fontData->bytes, 2, &decoded), "");
  // One block for every id that holds a font, in id order.
  std::vector<uint16_t> expected, got;
  for (uint16_t id : chosen)
    if (NvxFontsCollection_getFont(fonts_, id)) expected.push_back(id);
  for (const quor_test::DecodedFont& font : decoded) got.push_back(font.index);
  EXPECT_EQ(got, expected);
  // Of the 24 ids chosen, 0 to 23, the ten from 6 to 15 hold no font, which leaves 14 blocks.
  EXPECT_EQ(got.size(), 14u);
  for (const quor_test::DecodedFont& font : decoded) {
    const sdk::CTFont& platform = *NvxFontsCollection_getFont(fonts_, font.index)->ctFont->font();
    // The decoded glyph list begins with character 1, so a character is found at its code less
    // one: A, code 65, at index 64. The three samples cover a capital, a small letter and one
    // outside ASCII.
    for (char32_t c : {U'A', U'm', U'\u00e5'})
      EXPECT_EQ(font.glyphs[c - 1], platform.glyphForCharacter(c))
          << "font " << font.index << " character " << uint32_t(c);
  }
  EXPECT_NE(requests[0].find(QUOR_PARAM_FONT_COVERAGE), nullptr) << "the font table goes with it";
}

TEST_F(FontRequestTest, WithoutAPlatformVersionARequestFailsRatherThanGoOutWithoutItsDigest) {
  // Asks for no font data, so the digest of the platform is the only thing that can stop the
  // request.
  QuorConnection_setFontRequest(Connection(), 0);
  sdk::DeviceConfiguration device;
  device.model = std::string(200, 'x');  // a client version too long to be made
  sdk::Device::configure(device);
  // The device facts are cached, so the cache has to be emptied for the new model to count, and
  // again after the reset below so that later tests do not see the long one.
  NvxDevice_forgetFacts();
  Client* a = Start("http://a.example/");
  // The result is kept instead of asserted at once: an assertion that leaves the test here would
  // skip the reset and leave the artificial device to the tests that follow.
  bool finished = Wait([&] { return a->Finished(); }, 5);
  sdk::Device::reset();
  NvxDevice_forgetFacts();
  ASSERT_TRUE(finished);
  EXPECT_TRUE(a->Has(QUOR_EVENT_FAILED));
  EXPECT_TRUE(server_.requests().empty());
}

TEST_F(FontRequestTest, CodingThatFailsFailsTheRequestWithItsStatus) {
  QuorFontGlyphSource source{OneFont, FailToDescribe, CoversDigits, DigitGlyphs};
  QuorFontGlyphSource_install(&source);
  Client* a = Start("http://a.example/");
  ASSERT_TRUE(Wait([&] { return a->Finished(); }, 5)) << "the request does not wait for ever";
  ASSERT_TRUE(a->Has(QUOR_EVENT_NO_MEMORY) || a->Has(QUOR_EVENT_FAILED));
  EXPECT_TRUE(server_.requests().empty());
}

TEST_F(ConnectionTest, TheDigestOfThePlatformGoesWithEveryRequestExceptQuickLoads) {
  UseLink(Link::kSocketPlain);
  Client* a = Start("http://a.example/");
  ASSERT_TRUE(Wait([&] { return a->Finished(); }));
  // The load reason 'g' marks a quick load. It goes into the one-shot table and so affects only
  // the next request, b, which then carries 32 zero bytes in place of the digest and has the quick
  // load capability set.
  QuorParameter quick = QuorParameter_integer(QUOR_PARAM_LOAD_REASON, QUOR_TYPE_BYTE, 'g');
  ASSERT_EQ(QuorConnection_setParameter(connection_, false, &quick), NVX_OK);
  Client* b = Start("http://b.example/");
  ASSERT_TRUE(Wait([&] { return b->Finished(); }));
  std::vector<Request> requests = server_.requests();
  ASSERT_EQ(requests.size(), 2u);
  const char* version = nullptr;
  int owned = 0;
  ASSERT_EQ(NvxDevice_getClientVersion(&version, &owned), NVX_OK);
  ASSERT_NE(requests[0].find(QUOR_PARAM_FONT_DIGEST), nullptr);
  EXPECT_EQ(requests[0].find(QUOR_PARAM_FONT_DIGEST)->bytes,
            test_page_server::Sha256(std::string("\x01\x02", 2) + version));
  ASSERT_NE(requests[1].find(QUOR_PARAM_FONT_DIGEST), nullptr);
  EXPECT_EQ(requests[1].find(QUOR_PARAM_FONT_DIGEST)->bytes, std::string(32, '\0'));
  ASSERT_NE(requests[1].find(QUOR_PARAM_CAPABILITIES), nullptr);
  EXPECT_TRUE(requests[1].find(QUOR_PARAM_CAPABILITIES)->integer & QUOR_CAPABILITY_QUICK_LOAD);
}

TEST_F(ConnectionTest, WaitsEndWithTheNetworkAndANetworkChangeReplacesTransportsAtTheNextSend) {
  UseLink(Link::kSocketPlain);
  NvxReachability* reachability = nullptr;
  ASSERT_EQ(NvxReachability_create(&reachability), NVX_OK);
  // The record has to be in the globals before the connection is made, so that the connection can
  // register with it and take over its state.
  NvxGlobals_get()->reachability = reachability;
  NvxReachability_update(reachability, 0);  // no network
  QuorConnection* c = Connection();
  ASSERT_EQ(QuorConnection_getNetworkFlags(c), NVX_NETWORK_NONE);

  // The local type hides the fixture's Wait function, which is why this test calls it through
  // this->.
  struct Wait {
    int checks = 0;
    std::vector<int> results;
  } offline, online;
  auto check = [](void* data) {
    ++static_cast<Wait*>(data)->checks;
    // Any answer other than zero lets the request go on. An unusual value shows that the result
    // callback gets this very answer and not just 1, the value of an expired wait.
    return 7;
  };
  auto result = [](void* data, int r) { static_cast<Wait*>(data)->results.push_back(r); };
  ASSERT_EQ(QuorConnection_waitForNetwork(c, check, result, &offline), NVX_OK);
  ASSERT_TRUE(this->Wait([&] { return !offline.results.empty(); }, 2)) << "without network a wait expires at once";
  EXPECT_EQ(offline.results, std::vector<int>{1});
  EXPECT_EQ(offline.checks, 0);

  NvxReachability_update(reachability, sdk::kReachabilityReachable);
  Client* a = Start("http://a.example/");
  ASSERT_TRUE(this->Wait([&] { return a->Finished(); }));
  // With a network present the checks would run only after 7000 ms. The result must come within 2
  // seconds, so only the network change that follows can have brought it.
  ASSERT_EQ(QuorConnection_waitForNetwork(c, check, result, &online), NVX_OK);
  // Another network: the waiting request is checked at once, and the transports are
  // replaced when each connection next sends.
  NvxReachability_update(reachability, sdk::kReachabilityReachable | sdk::kReachabilityIsWWAN);
  ASSERT_TRUE(this->Wait([&] { return !online.results.empty(); }, 2));
  EXPECT_EQ(online.results, std::vector<int>{7});
  ASSERT_TRUE(this->Wait([&] { return (QuorConnection_serverAt(c, 0)->flags & QUOR_FLAG_TYPE_CHANGE) != 0; }, 2));
  // A plain client is told that the server changed but does not send again, so the test waits for
  // that event and not for an answer. The mark is gone by then because the send has carried out
  // the change.
  Client* b = Start("http://b.example/");
  ASSERT_TRUE(this->Wait([&] { return b->Has(QUOR_EVENT_SERVER_CHANGED); }));
  EXPECT_EQ(QuorConnection_serverAt(c, 0)->flags & QUOR_FLAG_TYPE_CHANGE, 0);

  // The connection listens to the reachability record, so it goes before the record is released.
  DropConnection();
  NvxGlobals_get()->reachability = nullptr;
  NvxReachability_release(reachability);
}

TEST_F(ConnectionTest, TheRuntimeHostReachesTheSharedConnectionThroughItsTable) {
  UseLink(Link::kSocketPlain);
  QuorConnection_installHostServices();
  const QuorConnectionServices* services = QuorConnectionServices_get();
  _QuorConnection* shared = services->retainShared();
  ASSERT_NE(shared, nullptr);
  EXPECT_EQ(shared, QuorConnection_getShared());
  EXPECT_EQ(NvxGlobals_get()->session, shared);
  EXPECT_EQ(services->setCapabilityBits(shared, 2, 876), NVX_OK);
  // The bits are added to the parameter's base value: 2 and 876 share no bit, so the table holds
  // 878.
  const QuorParameter* p109 = QuorParameterTable_find(&shared->persistent, QUOR_PARAM_CAPABILITIES_3);
  ASSERT_NE(p109, nullptr);
  EXPECT_EQ(p109->value.integer, QUOR_CAPABILITIES_3_BASE | 876u);
  EXPECT_EQ(services->readDefaultServerType(), int(QUOR_TRANSPORT_SOCKET));
  // Pushed routing rules reset the shared connection through the same table.
  services->scheduleReset(shared, QUOR_RESET_SERVER_TYPE, 1);
  EXPECT_NE(shared->resetReasons & QUOR_RESET_SERVER_TYPE, 0u);
  ASSERT_TRUE(this->Wait([&] { return !shared->resetPosted; }));
  // Two references are given back: the one that retainShared added and the one the runtime's
  // globals hold. The second clears the session pointer.
  services->release(shared);
  services->releaseSession(NvxGlobals_get()->session);
  EXPECT_EQ(NvxGlobals_get()->session, nullptr);
  QuorConnectionServices_install(nullptr);
}

// The runtime's end releases the shared connection once and then drops its queue without
// running what is left in it: a reset still posted then must not keep the connection (and
// its server connections) alive. Its busy channel hears the end as the connection goes.
TEST_F(ConnectionTest, TheRuntimesEndFreesTheSharedConnectionWithAResetStillPosted) {
  UseLink(Link::kSocketPlain);
  server_.setHandler([](Session& session, const Request& request) { session.start(request.channel); });
  QuorConnection_installHostServices();
  const QuorConnectionServices* services = QuorConnectionServices_get();
  _QuorConnection* shared = services->retainShared();
  ASSERT_NE(shared, nullptr);
  // Set up by hand because Start works on the fixture's own connection and not on the shared one.
  // The client may live on the stack since the shared connection is freed before the test ends.
  Client client;
  client.connection = shared;
  const std::string url = "http://a.example/";
  QuorParameter p = QuorParameter_bytes(QUOR_PARAM_URL, QUOR_TYPE_TEXT, url.data(), uint32_t(url.size()));
  ASSERT_EQ(QuorConnection_setParameter(shared, false, &p), NVX_OK);
  ASSERT_EQ(QuorConnection_startRequest(shared, &client.channel, Client::Callback, &client), NVX_OK);
  ASSERT_TRUE(this->Wait([&] { return client.Has(QUOR_EVENT_RESPONSE); }));
  // From here to the release the loop is not pumped, so the reset is still in the queue when the
  // last reference goes. If the posted message held a reference of its own, the session would
  // survive and the check below would fail.
  services->scheduleReset(shared, QUOR_RESET_SERVER_TYPE, 1);
  ASSERT_TRUE(shared->resetPosted);
  services->release(shared);

  services->releaseSession(NvxGlobals_get()->session);
  EXPECT_EQ(NvxGlobals_get()->session, nullptr) << "the connection outlived the runtime's end";
  EXPECT_TRUE(client.Has(QUOR_EVENT_DONE)) << "its channel was not told of the end";
  vesk_test::RuntimeLoop::PumpFor(0.05);  // nothing of the connection is left to run
  QuorConnectionServices_install(nullptr);
}

TEST_F(ConnectionTest, TheServerTypeSettingReadsAsTheTransportType) {
  struct Row {
    const char* text;  // null: deleted
    uint32_t type;
    const char* stored;
  } rows[] = {{"Http", QUOR_TRANSPORT_HTTP, "Http"},
              {"Socket", QUOR_TRANSPORT_SOCKET, "Socket"},
              {"Carrier pigeon", QUOR_TRANSPORT_SOCKET, "Socket"},
              {nullptr, QUOR_TRANSPORT_NONE, nullptr}};
  // The unknown text shows that reading also repairs: it counts as socket and the setting is
  // rewritten to Socket. A missing setting stays missing and gives the type for none.
  for (const Row& row : rows) {
    SCOPED_TRACE(row.text ? row.text : "missing");
    if (row.text)
      Set(ini::kVeskServerSection, ini::kDefaultServerTypeKey, row.text);
    else
      NvxSettings_deleteKey(settings_, ini::kVeskServerSection, ini::kDefaultServerTypeKey);
    EXPECT_EQ(QuorConnection_readDefaultServerType(), row.type);
    const char* stored = nullptr;
    if (row.stored) {
      ASSERT_EQ(NvxSettings_getString(settings_, ini::kVeskServerSection, ini::kDefaultServerTypeKey, &stored), NVX_OK);
      EXPECT_STREQ(stored, row.stored);
    }
  }
}

TEST_F(ConnectionTest, ALargeRequestReportsItsSendingProgress) {
  UseLink(Link::kSocketPlain);
  // Large enough that sending it passes the threshold for progress reports. The total to send is
  // greater than these 20000 bytes because the other parameters and the framing count as well.
  std::string body(20000, 'b');
  QuorParameter p = QuorParameter_bytes(QUOR_PARAM_POST_BODY, QUOR_TYPE_TEXT, body.data(), uint32_t(body.size()));
  ASSERT_EQ(QuorConnection_setParameter(Connection(), false, &p), NVX_OK);
  Client* a = Start("http://form.example/");
  ASSERT_TRUE(Wait([&] { return a->Finished(); }));
  ASSERT_TRUE(a->Has(QUOR_EVENT_SEND_PROGRESS));
  EXPECT_GT(a->progress.toSend, body.size());
  EXPECT_GT(a->progress.sent, QUOR_SEND_PROGRESS_AFTER);
  std::vector<Request> requests = server_.requests();
  ASSERT_EQ(requests.size(), 1u);
  ASSERT_NE(requests[0].find(QUOR_PARAM_POST_BODY), nullptr);
  EXPECT_EQ(requests[0].find(QUOR_PARAM_POST_BODY)->bytes, body);
}

TEST_F(ConnectionTest, AnIdleTransportClosesAfterTheLingerTimeAndTheNextRequestReconnects) {
  UseLink(Link::kSocketPlain);
  // A linger time of 1 makes the idle transport close well within the 10 seconds that the wait
  // below allows.
  Set(ini::kVeskServerSection, ini::kSocketLingerKey, "1");
  Client* a = Start("http://a.example/");
  ASSERT_TRUE(Wait([&] { return a->Finished(); }));
  ASSERT_TRUE(Wait([&] { return QuorServerConnection_transportState(QuorConnection_serverAt(connection_, 0)) == 0; }));
  Client* b = Start("http://b.example/");
  ASSERT_TRUE(Wait([&] { return b->Finished(); }));
  EXPECT_EQ(b->data, Document("http://b.example/"));
  EXPECT_EQ(server_.connections(), 2);
  std::vector<Request> requests = server_.requests();
  ASSERT_EQ(requests.size(), 2u);
  ASSERT_NE(requests[1].find(QUOR_PARAM_VERSION), nullptr) << "a new transport connection repeats what the server held";
}

TEST_F(ConnectionTest, PageRequestsOverPlainHttpCarryThePageUrlInTheRequestPath) {
  UseLink(Link::kHttpPlain);
  // The path suffix needs the flag on the slot's address and the connection's mark for page
  // requests. Both requests have the flag but only the first has the mark, so only its target ends
  // with the page URL.
  ASSERT_TRUE(quor_test::RouteEverySlotTo(server_, TRAFFIC_ADDRESS_PATH_SUFFIX));
  QuorConnection_setPageRequests(Connection(), true);
  Client* a = Start("http://a.example/page");
  ASSERT_TRUE(Wait([&] { return a->Finished(); }));
  QuorConnection_setPageRequests(Connection(), false);
  Client* b = Start("http://b.example/other");
  ASSERT_TRUE(Wait([&] { return b->Finished(); }));
  std::vector<test_page_server::HttpRequest> posts = server_.httpRequests();
  ASSERT_EQ(posts.size(), 2u);
  EXPECT_EQ(posts[0].target, server_.httpUrl() + "http://a.example/page");
  EXPECT_EQ(posts[1].target, server_.httpUrl()) << "only page requests carry it";
}

TEST(MobileCodes, TheTextOfParameter92) {
  struct Row {
    // The country is padded to three digits and the network to two: 5 and 123 give 005-123. A
    // country of 0 or 1000 gives no text. Of a network code over three digits only the last three
    // count, so 1015 becomes 015 and is written as 15.
    int country, network;
    const char* text;  // null: none
  } rows[] = {{310, 4, "310-04"}, {460, 11, "460-11"}, {5, 123, "005-123"},
              {0, 4, nullptr},    {1000, 4, nullptr},  {234, 1015, "234-15"}};
  for (const Row& row : rows) {
    char text[16];
    bool made = QuorMobileCodes_format(row.country, row.network, text, sizeof(text));
    EXPECT_EQ(made, row.text != nullptr) << row.country;
    if (made && row.text) {
      EXPECT_STREQ(text, row.text);
    }
  }
}

}  // namespace
