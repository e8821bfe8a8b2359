// The program's own requests and push channels end to end: a program on the real VM and
// runtime host calls the request natives, which go through the page client's table to a
// real connection and on to the test page server; what the server answers comes back to
// the program's DataHandler and PushHandler exports, which echo what they receive.
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "runtime/host/nvx_host_services.h"
#include "runtime/natives/testing/nvx_request_test_host.h"
#include "sdk/foundation/clock.h"
#include "vesk/connection/quor_connection.h"
#include "vesk/params/quor_parameter_format.h"
#include "vesk/testing/test_page_server.h"
#include "vesk/wire/quor_frame_format.h"
#include "vesk/wire/testing/vesk_test_loop.h"

namespace {

using nvx_test::Echoes;
using nvx_test::gEchoes;
using test_page_server::Request;
using test_page_server::Session;
using test_page_server::TestPageServer;

constexpr char kPushUrl[] = "http://push.example/register";
constexpr char kFlaggedUrl[] = "http://api.example/flagged";
constexpr char kEndedPushUrl[] = "http://push.example/once";

std::string Answer(const std::string& url) { return "answer to " + url; }

// How the echo program shows a byte[] argument.
std::string Bytes(const std::string& bytes) {
  std::string s;
  for (char c : bytes) s += (s.empty() ? "" : ",") + std::to_string(int(static_cast<signed char>(c)));
  return "b[" + s + "]";
}

class ProgramRequestsTest : public nvx_test::RequestHostTest {
 protected:
  void SetUp() override {
    RequestHostTest::SetUp();
    // The server answers over real sockets: time has to run.
    sdk::Clock::useRealTime();
    ASSERT_TRUE(server_.ok());
    QuorConnection_installHostServices();
    // The push registration and the flagged request stay open, as push channels do;
    // others get their answer at once.
    server_.setHandler([](Session& session, const Request& request) {
      const test_page_server::DecodedParameter* url = request.find(QUOR_PARAM_URL);
      std::string target = url ? url->bytes : std::string();
      if (target == kPushUrl || target == kFlaggedUrl) return session.start(request.channel);
      session.respond(request.channel, target == kEndedPushUrl ? std::string("\0", 1) : Answer(target));
    });
    // A cancelled channel stays open on the server, which may still send on it.
    server_.setCancelHandler([](Session&, uint8_t) {});
  }
  void TearDown() override {
    RequestHostTest::TearDown();
    QuorConnectionServices_install(nullptr);
  }

  // Boots the program with the test server as the page server, reached over the socket,
  // or over HTTP alone (a server without a socket address).
  void BootOver(const std::string& serverType) {
    WriteFile(bundle() + "/prepellix.ini", server_.plainClientSettings(serverType));
    BootRequests();
  }

  static bool Wait(const std::function<bool()>& done) { return vesk_test::RuntimeLoop::PumpUntil(done, 10); }
  static bool Echoed(const std::string& echo) {
    for (const std::string& e : gEchoes)
      if (e == echo) return true;
    return false;
  }

  // The request the server received for the URL.
  std::optional<Request> Received(const std::string& url) const {
    for (const Request& r : server_.requests()) {
      const test_page_server::DecodedParameter* p = r.find(QUOR_PARAM_URL);
      if (p && p->bytes == url) return r;
    }
    return std::nullopt;
  }
  // The value of a parameter of the request: its bytes, or its integer as text; "absent".
  static std::string Parameter(const Request& r, uint32_t id) {
    const test_page_server::DecodedParameter* p = r.find(id);
    if (!p) return "absent";
    return p->kind == QUOR_RECORD_BYTE || p->kind == QUOR_RECORD_INT ? std::to_string(p->integer) : p->bytes;
  }
  bool CancelReached(const Request& r) const {
    for (const test_page_server::ClientFrame& f : server_.frames())
      if (f.connection == r.connection && f.channel == r.channel && f.type == QUOR_CLIENT_CANCEL) return true;
    return false;
  }

  TestPageServer server_;
};

class ServerTypeTest : public ProgramRequestsTest, public ::testing::WithParamInterface<const char*> {};

INSTANTIATE_TEST_SUITE_P(ServerTypes, ServerTypeTest, ::testing::Values("Socket", "Http"),
                         [](const ::testing::TestParamInfo<const char*>& info) { return std::string(info.param); });

// The program's headers and body reach the server as sent, and the server's answer reaches
// the program's DataHandler as its events, in order.
TEST_P(ServerTypeTest, HeadersAndBodyGoOutAndTheAnswerComesBackInOrder) {
  BootOver(GetParam());
  ASSERT_FALSE(HasFatalFailure());
  const std::string url = "http://api.example/q";
  const std::vector<std::string> headers = {"X-One", "1", "X-Two", "two words"};
  nvx_test::CallResult r = Create({url.c_str(), &headers, "k=v&x=1", 0, true, 9});
  ASSERT_EQ(r.exception, 0) << r.message;
  Keep(r.value);
  ASSERT_TRUE(Wait([] { return !gEchoes.empty() && gEchoes.back() == "28: handler"; })) << "echoes: " << gEchoes.size();
  EXPECT_EQ(gEchoes, (Echoes{"26: -1 null null handler",
                             "27: 0 " + std::to_string(Answer(url).size()) + " " + Bytes(Answer(url)) + " handler",
                             "28: handler"}));

  std::optional<Request> received = Received(url);
  ASSERT_TRUE(received);
  EXPECT_TRUE(received->decodeError.empty()) << received->decodeError;
  EXPECT_EQ(received->http, std::string(GetParam()) == "Http");
  EXPECT_EQ(Parameter(*received, QUOR_PARAM_HEADERS), "X-One:1\nX-Two:two words");
  EXPECT_EQ(Parameter(*received, QUOR_PARAM_POST_BODY), "k=v&x=1");
  EXPECT_EQ(Parameter(*received, QUOR_PARAM_REQUEST_TYPE), "3") << "a posting request";
  EXPECT_EQ(Parameter(*received, QUOR_PARAM_OPTION_65), "1");
  EXPECT_EQ(Parameter(*received, QUOR_PARAM_LOAD_REASON), "9");
  std::string push = Parameter(*received, QUOR_PARAM_PUSH);
  EXPECT_TRUE(push == "absent" || push == "0") << push;
}

// A registration the server ends after one push: over a socket, where it is meant to stay
// open, its end reaches the program as an error; over HTTP, where every answer ends its
// exchange, it is no news.
TEST_P(ServerTypeTest, TheEndOfARegistrationIsAnErrorOnlyOverTheSocket) {
  bool socket = std::string(GetParam()) == "Socket";
  BootOver(GetParam());
  ASSERT_FALSE(HasFatalFailure());
  const dovra_handle_t* pusher = NamedHandler("pusher");
  nvx_test::CallResult setup = Setup(nullptr, kEndedPushUrl, pusher);
  ASSERT_EQ(setup.exception, 0) << setup.message;
  ASSERT_EQ(OnObject(kSubscribe, Keep(setup.value)).exception, 0);
  ASSERT_TRUE(Wait([&] { return Echoed(socket ? "29: -1 \"Error\" pusher" : "31: pusher"); }));
  vesk_test::RuntimeLoop::PumpFor(0.2);
  Echoes expected = {"26: -1 null null pusher", "31: pusher"};
  if (socket) expected.push_back("29: -1 \"Error\" pusher");
  EXPECT_EQ(gEchoes, expected);
  std::optional<Request> received = Received(kEndedPushUrl);
  ASSERT_TRUE(received);
  EXPECT_EQ(received->http, !socket);
}

// What the server pushes on an open registration reaches the program's PushHandler; on a
// plain request started with the push flag the same byte is only data, and once the
// registration is cancelled nothing of it reaches the program any more.
TEST_F(ProgramRequestsTest, PushesReachOnlyTheRegistrationAndStopAtItsCancel) {
  BootOver("Socket");
  ASSERT_FALSE(HasFatalFailure());
  const dovra_handle_t* pusher = NamedHandler("pusher");
  const dovra_handle_t* flagged = NamedHandler("flagged");
  const std::vector<std::string> headers = {"X-Push", "1"};
  nvx_test::CallResult setup = Setup(&headers, kPushUrl, pusher);
  ASSERT_EQ(setup.exception, 0) << setup.message;
  size_t registration = Keep(setup.value);
  ASSERT_EQ(OnObject(kSubscribe, registration).exception, 0);
  RequestArgs plain;
  plain.url = kFlaggedUrl;
  plain.mode = 1;
  plain.handler = flagged;
  nvx_test::CallResult created = Create(plain);
  ASSERT_EQ(created.exception, 0) << created.message;
  Keep(created.value);

  ASSERT_TRUE(Wait([] { return Echoed("26: -1 null null pusher") && Echoed("26: -1 null null flagged"); }));
  std::optional<Request> registered = Received(kPushUrl), started = Received(kFlaggedUrl);
  ASSERT_TRUE(registered && started);
  // A registration says so with its option flag; the push flag is a plain request's.
  EXPECT_EQ(Parameter(*registered, QUOR_PARAM_OPTION_65), "1");
  EXPECT_NE(Parameter(*registered, QUOR_PARAM_PUSH), "1");
  EXPECT_EQ(Parameter(*registered, QUOR_PARAM_HEADERS), "X-Push:1");
  EXPECT_EQ(Parameter(*started, QUOR_PARAM_PUSH), "1");
  EXPECT_EQ(Parameter(*started, QUOR_PARAM_OPTION_65), "0");

  gEchoes.clear();
  ASSERT_TRUE(server_.push(registered->connection, registered->channel, std::string("\0", 1)));
  ASSERT_TRUE(server_.push(started->connection, started->channel, std::string("\0", 1)));
  ASSERT_TRUE(Wait([] { return Echoed("31: pusher") && Echoed("27: 0 1 b[0] flagged"); }));
  // Two zero bytes are two notifications; other bytes of the registration are dropped.
  ASSERT_TRUE(server_.push(registered->connection, registered->channel, std::string("\0x\0", 3)));
  ASSERT_TRUE(Wait([] { return gEchoes.size() >= 4; }));
  vesk_test::RuntimeLoop::PumpFor(0.1);
  std::vector<std::string> pushes(gEchoes.begin(), gEchoes.end());
  std::erase(pushes, "27: 0 1 b[0] flagged");
  EXPECT_EQ(pushes, (Echoes{"31: pusher", "31: pusher", "31: pusher"}));

  // The cancel reaches the server, which pushes on regardless: the program hears no more
  // of the registration, while the other request on the same connection still gets its
  // bytes (after the pushes, which would have come first).
  ASSERT_EQ(OnObject(kCancelPush, registration).exception, 0);
  ASSERT_TRUE(Wait([&] { return CancelReached(*registered); }));
  gEchoes.clear();
  ASSERT_EQ(registered->connection, started->connection);
  ASSERT_TRUE(server_.push(registered->connection, registered->channel, std::string("\0\0", 2)));
  ASSERT_TRUE(server_.push(started->connection, started->channel, "z"));
  ASSERT_TRUE(Wait([] { return Echoed("27: 0 1 b[122] flagged"); }));
  vesk_test::RuntimeLoop::PumpFor(0.1);
  EXPECT_EQ(gEchoes, (Echoes{"27: 0 1 b[122] flagged"}));
  EXPECT_EQ(OpenRequests(), 2) << "a cancelled registration lives until its object goes";
}

}  // namespace
