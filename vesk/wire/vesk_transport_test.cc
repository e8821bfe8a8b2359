/*
 * Exercises the socket transport, the HTTP transport and the fetch list against servers on the
 * loopback interface. A common fixture pumps the run loop and records the events a transport
 * reports; a test starts an operation, pumps until an event, a status or a server-side count
 * appears, then compares states, codes and the bytes each side saw. Transports are handed to the
 * fixture when created and stay alive until its teardown, so several may exist in one test and
 * share one event list. Two plain tests at the end of their sections check the path suffix and the
 * address classes from tables, without a server.
 */
#include <arpa/inet.h>

#include <atomic>
#include <functional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "runtime/core/nvx_globals.h"
#include "runtime/core/nvx_memory.h"
#include "runtime/core/nvx_scheduler.h"
#include "runtime/core/nvx_status.h"
#include "sdk/foundation/clock.h"
#include "sdk/foundation/run_loop.h"
#include "sdk/network/testing/test_loopback_server.h"
#include "sdk/uikit/device.h"
#include "vesk/testing/test_page_server.h"
#include "vesk/wire/quor_fetch_list.h"
#include "vesk/wire/quor_frame_format.h"
#include "vesk/wire/quor_frame_reader.h"
#include "vesk/wire/testing/vesk_test_loop.h"
#include "vesk/wire/vesk_http_format.h"
#include "vesk/wire/vesk_http_transport.h"
#include "vesk/wire/vesk_socket_transport.h"

namespace {

using test_page_server::EncodeFrame;
using test_page_server::TestPageServer;

// One call of the listener, reduced to the two values the tests compare.
struct Event {
  int32_t event;
  int32_t code;
};

// The runtime's queue and timers, the main run loop, and a transport's events.
class TransportTest : public ::testing::Test {
 protected:
  // Runs before the members are destroyed, so the transports go while the run loop still exists.
  // Real time is restored here because a failed ASSERT leaves a test early, and virtual time would
  // otherwise carry over into the next test.
  void TearDown() override {
    for (VeskTransport* t : transports_) VeskTransport_destroy(t);
    sdk::Clock::useRealTime();
  }

  // Static, since the listener is a plain function; userData brings back the fixture that Listen
  // passed.
  static void Record(void*, int32_t event, int32_t code, intptr_t, void* userData) {
    static_cast<TransportTest*>(userData)->events_.push_back({event, code});
  }
  // Gives the transport to the fixture for destruction, then subscribes. Recorded events do not
  // say which transport sent them, so a count covers all transports of the test until events_ is
  // cleared.
  void Listen(VeskTransport* t) {
    transports_.push_back(t);
    t->setListener(t, Record, this);
  }
  int Count(int32_t event) const {
    int n = 0;
    for (const Event& e : events_) n += e.event == event;
    return n;
  }
  // Searches from the newest event backwards; null if there is none. The pointer leads into
  // events_ and is invalid after the next recorded event or a clear, so callers use it at once.
  const Event* Last(int32_t event) const {
    for (auto it = events_.rbegin(); it != events_.rend(); ++it)
      if (it->event == event) return &*it;
    return nullptr;
  }

  // Returns false when the condition is still unmet at the time limit. The condition is called
  // repeatedly and may do work itself: several callers read from the transport inside it.
  static bool PumpUntil(const std::function<bool()>& done) { return vesk_test::RuntimeLoop::PumpUntil(done, 5); }
  // The count starts at the beginning of events_, not at this call: an event already recorded
  // satisfies the wait at once, and times is a total.
  bool WaitFor(int32_t event, int times = 1) {
    return PumpUntil([&] { return Count(event) >= times; });
  }

  // Reads what the transport gives until it would block; the last status in *status.
  static std::string ReadSome(VeskTransport* t, int* status) {
    std::string out;
    char buffer[512];
    for (;;) {
      // Reset in each pass, so a read that leaves the count alone adds nothing to the result.
      int32_t got = 0;
      *status = VeskTransport_read(t, buffer, sizeof(buffer), &got);
      // Appended before the status is looked at, so bytes delivered together with a closing or
      // failing status are kept.
      out.append(buffer, size_t(got));
      // NVX_OK with no bytes must end the loop too, or it would spin without letting the run loop
      // bring more.
      if (*status != NVX_OK || got == 0) return out;
    }
  }
  // Reads until n bytes came (5 s at most).
  std::string ReadAtLeast(VeskTransport* t, size_t n) {
    // The statuses are dropped and a timeout is not reported: the caller notices it by a string
    // that is too short. The result can also exceed n, because ReadSome drains whatever is there.
    std::string got;
    PumpUntil([&] {
      int status;
      got += ReadSome(t, &status);
      return got.size() >= n;
    });
    return got;
  }

  // The port argument 0 leaves the port to the URL, which therefore has to name one. The fixture
  // owns the result.
  VeskSocketTransport* NewSocket(const std::string& url) {
    VeskSocketTransport* s = nullptr;
    EXPECT_EQ(VeskSocketTransport_create(&s), NVX_OK);
    Listen(&s->base.table);
    EXPECT_EQ(VeskTransport_setAddress(&s->base, url.c_str(), 0), NVX_OK);
    return s;
  }

  // Declared first, so it is built before the other members and outlives them.
  vesk_test::RuntimeLoop loop_;
  std::vector<Event> events_;
  std::vector<VeskTransport*> transports_;
};

// ---- Socket transport ----

class SocketTransportTest : public TransportTest {
 protected:
  // Connects a socket transport to the loopback server and takes the connection there.
  VeskSocketTransport* Connected() {
    // Each call makes a further transport and connection on the same server; earlier transports
    // remain until teardown.
    VeskSocketTransport* s = NewSocket("socket://127.0.0.1:" + std::to_string(server_.port()));
    VeskTransport* t = &s->base.table;
    // EXPECT rather than ASSERT throughout, because gtest's fatal assertions are only possible in
    // functions that return void.
    EXPECT_EQ(t->connect(t), NVX_OK);
    // The loop has not run since connect, so this sees the state between the start and the
    // outcome, which comes as an event.
    EXPECT_EQ(t->getState(t), VESK_STATE_CONNECTING);
    EXPECT_EQ(s->base.resolver, nullptr) << "an address literal needs no lookup";
    EXPECT_TRUE(WaitFor(VESK_EVENT_CONNECTED));
    EXPECT_EQ(Last(VESK_EVENT_CONNECTED)->code, 0);
    EXPECT_EQ(t->getState(t), VESK_STATE_CONNECTED);
    // The system completes a TCP handshake from the listen queue, so the client can be connected
    // before the server accepts.
    EXPECT_TRUE(server_.accept());
    return s;
  }
  sdk_test::LoopbackServer server_;
};

// Counterpart of the address literal in Connected: here connect has to leave a resolver behind,
// and the port from the URL must survive the lookup.
TEST_F(SocketTransportTest, AHostNameIsLookedUpAndConnectsOnTheTransportsPort) {
  VeskSocketTransport* s = NewSocket("socket://localhost:" + std::to_string(server_.port()));
  VeskTransport* t = &s->base.table;
  ASSERT_EQ(t->connect(t), NVX_OK);
  EXPECT_NE(s->base.resolver, nullptr);
  ASSERT_TRUE(WaitFor(VESK_EVENT_CONNECTED));
  if (Last(VESK_EVENT_CONNECTED)->code != 0 && s->base.address.type == NVX_SOCKET_ADDRESS_IPV6)
    GTEST_SKIP() << "localhost resolves to IPv6 first here";
  EXPECT_EQ(Last(VESK_EVENT_CONNECTED)->code, 0);
  // The address holds its port in network byte order.
  EXPECT_EQ(ntohs(s->base.address.port), server_.port());
  EXPECT_TRUE(server_.accept());
}

TEST_F(SocketTransportTest, PageServerBytesPassUnchangedTheCheckedOnesFirst) {
  VeskSocketTransport* s = Connected();
  VeskTransport* t = &s->base.table;
  // The counter is global and may already hold traffic of earlier tests, so only the difference
  // counts.
  int64_t trafficBefore = NvxGlobals_get()->dataTraffic[0];
  // The letters HTTP stand inside the second frame's payload, not at the start of the answer, so
  // they must not make it pass for an HTTP answer.
  std::string answer = EncodeFrame(QUOR_SERVER_RESPONSE, 1, "") + EncodeFrame(QUOR_SERVER_DATA, 1, "HTTP is data");
  ASSERT_TRUE(server_.send(answer));
  EXPECT_EQ(ReadAtLeast(t, answer.size()), answer);
  EXPECT_EQ(NvxGlobals_get()->dataTraffic[0] - trafficBefore, int64_t(answer.size()));
  // The rate is read after an update; its value depends on timing, so only that it is above zero
  // can be checked.
  t->updateRate(t);
  EXPECT_GT(t->getRate(t), 0u);

  // The peer's close: event 16, then a read reports 257 and closes the transport.
  server_.closeConnection();
  ASSERT_TRUE(WaitFor(VESK_EVENT_CLOSED));
  int32_t count = -1;
  char byte;
  EXPECT_EQ(VeskTransport_read(t, &byte, 1, &count), NVX_CLOSED);
  EXPECT_EQ(t->getState(t), VESK_STATE_IDLE);
  EXPECT_EQ(s->base.socket, nullptr);
}

// Two frames without payload make an answer of 8 bytes. If the check waited for 12 bytes before
// passing any on, ReadAtLeast would run into its time limit and return an empty string.
TEST_F(SocketTransportTest, AShortAnswerOfThePageServerIsNotHeldBackByTheCheck) {
  VeskSocketTransport* s = Connected();
  VeskTransport* t = &s->base.table;
  std::string answer = EncodeFrame(QUOR_SERVER_RESPONSE, 1, "") + EncodeFrame(QUOR_SERVER_ABORT, 1, "");
  ASSERT_TRUE(server_.send(answer));
  EXPECT_EQ(ReadAtLeast(t, answer.size()), answer) << "8 bytes that cannot begin an HTTP answer need no 12 to pass";
}

// Each row answers on a fresh connection. A redirect shows as an event while reads keep reporting
// NVX_WOULD_BLOCK; a login page or any other HTTP answer shows as the status of the read.
TEST_F(SocketTransportTest, AnHttpAnswerIsALoginPageOrARedirectNeverPageData) {
  struct Row {
    const char* name;
    std::string answer;
    // A URL at the very end of the data could still continue; only the close shows that it is
    // complete.
    bool closeAfter;
    int status;            // of the read
    const char* location;  // kept URL, null for none
    int redirectCode;      // -1: no event 18
  } rows[] = {
      {"redirect",
       "HTTP/1.1 302 Found\r\nContent-Location: http://wrong.example/\r\nLocation: \t "
       "http://portal.example/login?x=1\r\n\r\nbody",
       false, NVX_WOULD_BLOCK, "http://portal.example/login?x=1", 0},
      {"redirect to a script URL", "HTTP/1.0 307 Moved\r\nLocation: javascript:alert(1)\r\n\r\n", false,
       NVX_WOULD_BLOCK, nullptr, NVX_FAILED},
      {"login page naming its URL",
       "HTTP/1.1 403 Forbidden\r\nServer: gate\r\n\r\nhttp://login.example/portal more text", false,
       VESK_STATUS_LOGIN_PAGE, "http://login.example/portal", -1},
      {"login URL ended by the close", "HTTP/1.1 403 Forbidden\r\n\r\nhttps://login.example/p", true,
       VESK_STATUS_LOGIN_PAGE, "https://login.example/p", -1},
      {"login page without URL", "HTTP/1.1 403 Forbidden\r\n\r\n<html>Please log in</html>", false,
       VESK_STATUS_LOGIN_PAGE, nullptr, -1},
      {"login page with another scheme", "HTTP/1.1 403 Forbidden\r\n\r\nhttpx:evil more", false, VESK_STATUS_LOGIN_PAGE,
       nullptr, -1},
      {"any other HTTP answer", "HTTP/1.1 200 OK\r\n\r\n", false, NVX_FAILED, nullptr, -1},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    // Without this, Connected would be satisfied by the previous row's connect event and the
    // redirect counts would add up over the rows.
    events_.clear();
    VeskSocketTransport* s = Connected();
    VeskTransport* t = &s->base.table;
    ASSERT_TRUE(server_.send(row.answer));
    if (row.closeAfter) server_.closeConnection();
    int status = NVX_WOULD_BLOCK;
    // Reading is part of the condition, as the answer is examined on its way through the reads.
    // Two outcomes end the wait, because a redirect leaves the status at NVX_WOULD_BLOCK.
    ASSERT_TRUE(PumpUntil([&] {
      ReadSome(t, &status);
      return status != NVX_WOULD_BLOCK || Count(VESK_EVENT_REDIRECT) > 0;
    }));
    EXPECT_EQ(status, row.status);
    if (row.location) {
      ASSERT_NE(VeskSocketTransport_location(s), nullptr);
      EXPECT_STREQ(VeskSocketTransport_location(s), row.location);
    } else {
      EXPECT_EQ(VeskSocketTransport_location(s), nullptr);
    }
    if (row.redirectCode >= 0) {
      ASSERT_EQ(Count(VESK_EVENT_REDIRECT), 1);
      EXPECT_EQ(Last(VESK_EVENT_REDIRECT)->code, row.redirectCode);
      EXPECT_EQ(t->getState(t), VESK_STATE_IDLE) << "the redirect closed the socket";
    } else {
      EXPECT_EQ(Count(VESK_EVENT_REDIRECT), 0);
    }
    // The verdict stands for the rest of the connection.
    int32_t count = 0;
    char byte;
    // After a redirect this is NVX_WOULD_BLOCK although the transport is idle, unlike a transport
    // that was never connected, whose read gives NVX_INVALID_ARGUMENT.
    EXPECT_EQ(VeskTransport_read(t, &byte, 1, &count), row.status);
    server_.closeConnection();
  }
}

// A failed connect is reported by the same event as a successful one; only the code tells them
// apart.
TEST_F(SocketTransportTest, ARefusedConnectEndsWithTheSocketError) {
  int port = sdk_test::UnusedLoopbackPort();
  // Port 0 means that no unused port was found.
  ASSERT_NE(port, 0);
  VeskSocketTransport* s = NewSocket("socket://127.0.0.1:" + std::to_string(port));
  VeskTransport* t = &s->base.table;
  ASSERT_EQ(t->connect(t), NVX_OK);
  ASSERT_TRUE(WaitFor(VESK_EVENT_CONNECTED));
  EXPECT_EQ(Last(VESK_EVENT_CONNECTED)->code, NVX_SOCKET_ERROR);
  EXPECT_EQ(t->getState(t), VESK_STATE_IDLE);
}

// Checks the timeout from both sides without waiting: virtual time moves to half a second before
// the limit, then to half a second after it.
TEST_F(SocketTransportTest, AConnectThatHangsFailsAfterSixtySeconds) {
  sdk_test::LoopbackServer peer;
  // With the queue of pending connections full, a further request stays unanswered. Where the
  // system answers anyway, the connect cannot be made to hang.
  if (!peer.fillQueue()) GTEST_SKIP() << "this system answers every connection request";
  // Switched before connect, so that the timeout is measured on the clock that advance moves.
  sdk::Clock::useVirtualTime();
  VeskSocketTransport* s = NewSocket("socket://127.0.0.1:" + std::to_string(peer.port()));
  VeskTransport* t = &s->base.table;
  ASSERT_EQ(t->connect(t), NVX_OK);
  sdk::RunLoop::main().advance(VESK_CONNECT_TIMEOUT_MS / 1000.0 - 0.5);
  // Lets the runtime handle whatever the advance made due; otherwise a count of 0 would prove
  // little.
  NvxRuntime_runSlice();
  EXPECT_EQ(Count(VESK_EVENT_CONNECTED), 0);
  sdk::RunLoop::main().advance(1.0);
  NvxRuntime_runSlice();
  ASSERT_EQ(Count(VESK_EVENT_CONNECTED), 1);
  EXPECT_EQ(Last(VESK_EVENT_CONNECTED)->code, NVX_FAILED);
  EXPECT_EQ(t->getState(t), VESK_STATE_IDLE);
  EXPECT_EQ(s->base.socket, nullptr);
}

// The comparison gives -1 while no address is set, 0 for the same host and port, and 1 for a
// different one.
TEST_F(SocketTransportTest, AddressesComeFromUrlsAndCompareByHostAndPort) {
  VeskSocketTransport* s = nullptr;
  ASSERT_EQ(VeskSocketTransport_create(&s), NVX_OK);
  // Registered for destruction only; nothing connects here, so no listener is needed.
  transports_.push_back(&s->base.table);
  EXPECT_EQ(VeskTransport_compareAddress(&s->base, "socket://a.example:1080", 0), -1);
  EXPECT_EQ(VeskTransport_setAddress(&s->base, "socket://a.example", 0), NVX_FAILED) << "no port anywhere";
  EXPECT_EQ(VeskTransport_setAddress(&s->base, "socket://a.example", 1080), NVX_OK);
  EXPECT_EQ(VeskTransport_compareAddress(&s->base, "socket://a.example:1080", 0), 0);
  EXPECT_EQ(VeskTransport_compareAddress(&s->base, "socket://a.example:1081", 0), 1);
  // A port argument other than 0 wins over the URL's port: 1081 in the URL with 1080 as argument
  // equals the stored 1080.
  EXPECT_EQ(VeskTransport_compareAddress(&s->base, "socket://a.example:1081", 1080), 0);
  EXPECT_EQ(VeskTransport_compareAddress(&s->base, "socket://b.example:1080", 0), 1);
  VeskTransport* t = &s->base.table;
  int32_t count;
  char byte;
  EXPECT_EQ(VeskTransport_read(t, &byte, 1, &count), NVX_INVALID_ARGUMENT) << "no socket";
  EXPECT_EQ(VeskTransport_write(t, &byte, 1, &count), NVX_INVALID_ARGUMENT);
  EXPECT_EQ(t->transportKind(t), VESK_TRANSPORT_SOCKET);
}

// ---- HTTP transport ----

class HttpTransportTest : public TransportTest {
 protected:
  // The tests build their URLs from the server's port, so a server that did not start must end the
  // test here.
  void SetUp() override {
    TransportTest::SetUp();
    ASSERT_TRUE(server_.ok());
  }
  // Creates the transport and sets its URL but does not connect, because some tests announce a
  // length or flush before the socket is open.
  VeskHttpTransport* NewHttp(uint32_t mode, const std::string& url) {
    VeskHttpTransport* h = nullptr;
    EXPECT_EQ(VeskHttpTransport_create(&h, mode), NVX_OK);
    Listen(&h->base.table);
    EXPECT_EQ(VeskHttpTransport_setURL(h, url.c_str()), NVX_OK);
    return h;
  }
  // A request of message 5 and empty parameters on channel 1, with its preamble.
  static std::string RequestBody() {
    // The preamble is 2 bytes long. The payloads are NUL bytes, one and then four, so they are
    // built by count; a string literal would end at the first NUL.
    return std::string(reinterpret_cast<const char*>(QUOR_PREAMBLE_PLAIN), 2) +
           EncodeFrame(QUOR_CLIENT_START, 1, std::string(1, '\0')) +
           EncodeFrame(QUOR_CLIENT_PARAMETERS, 1, std::string(4, '\0'));
  }
  // Connects, announces and writes the body, then reads the answer through a frame
  // reader until it ends or fails. The reader's last status in *status.
  std::string Exchange(VeskHttpTransport* h, const std::string& body, int* status) {
    VeskTransport* t = &h->base.table;
    EXPECT_EQ(t->connect(t), NVX_OK);
    EXPECT_TRUE(WaitFor(VESK_EVENT_CONNECTED));
    // The announced length covers the whole body, so the single write below completes the request
    // and no flush is needed.
    EXPECT_EQ(VeskHttpTransport_setContentLength(h, uint32_t(body.size())), NVX_OK);
    int32_t took = 0;
    EXPECT_EQ(VeskTransport_write(t, body.data(), int32_t(body.size()), &took), NVX_OK);
    EXPECT_EQ(took, int32_t(body.size()));
    QuorFrameReader* reader = nullptr;
    // The reader takes its bytes from t, so it is destroyed before this function returns, while
    // the transport lives on in the fixture.
    EXPECT_EQ(QuorFrameReader_create(&reader, t), NVX_OK);
    std::string document;
    *status = NVX_WOULD_BLOCK;
    // A timeout is not reported here; it leaves the status at NVX_WOULD_BLOCK or the document
    // short, which the caller's comparisons catch.
    PumpUntil([&] {
      char buffer[256];
      int32_t got = 0;
      *status = reader->stream.read(&reader->stream, buffer, sizeof(buffer), &got);
      // Added before the status is examined, so the last bytes before an end or an error are not
      // lost.
      document.append(buffer, size_t(got));
      // The peer's close (257) is reported once; the reader then stands at the end.
      return QuorFrameReader_atEnd(reader) ||
             (*status != NVX_OK && *status != NVX_WOULD_BLOCK && *status != NVX_CLOSED);
    });
    QuorFrameReader_destroy(reader);
    return document;
  }
  TestPageServer server_;
};

TEST_F(HttpTransportTest, APostCarriesTheFramesAndItsAnswerBringsTheDocumentBack) {
  // The document is sent deflated while the test expects plain text, so this also covers inflating
  // on the way through the frame reader.
  server_.setHandler([](test_page_server::Session& session, const test_page_server::Request& request) {
    session.respond(request.channel, "the document", test_page_server::DataMode::kDeflated);
  });
  VeskHttpTransport* h = NewHttp(VESK_HTTP_MODE_POST, "http://127.0.0.1:" + std::to_string(server_.port()) + "/vesk");
  char* suffix = nullptr;
  // The length passed below is sizeof minus 1, to leave out the terminating NUL.
  const char kPage[] = "example.com:8080/page";
  ASSERT_EQ(VeskHttpTransport_makePathSuffix(kPage, sizeof(kPage) - 1, nullptr, 0, false, &suffix), NVX_OK);
  VeskHttpTransport_setPathSuffix(h, suffix);
  int status;
  EXPECT_EQ(Exchange(h, RequestBody(), &status), "the document");
  EXPECT_EQ(status, NVX_OK);
  // At least one rather than exactly one, since the body may leave in several pieces.
  EXPECT_GE(Count(VESK_EVENT_SENT), 1);

  std::vector<test_page_server::HttpRequest> requests = server_.httpRequests();
  ASSERT_EQ(requests.size(), 1u);
  const test_page_server::HttpRequest& r = requests[0];
  std::string host = "127.0.0.1:" + std::to_string(server_.port());
  EXPECT_EQ(r.method, "POST");
  EXPECT_EQ(r.target, "http://" + host + "/vesk/http://example.com:8080/page");
  EXPECT_EQ(r.header("Content-Type"), "application/xml");
  EXPECT_EQ(r.header("Host"), host);
  EXPECT_EQ(r.header("Accept"), "*/*");
  EXPECT_EQ(r.header("Accept-Encoding"), "identity; q=1.0, *;q=0");
  EXPECT_EQ(r.header("Connection"), "keep-alive");
  EXPECT_FALSE(r.header("User-Agent").empty());
  EXPECT_EQ(r.header("Content-Length"), std::to_string(RequestBody().size()));
  EXPECT_EQ(r.body, RequestBody());
  // httpRequests lists the HTTP messages, requests the frame requests decoded from them; one POST
  // has to yield one of each.
  ASSERT_EQ(server_.requests().size(), 1u);
  EXPECT_TRUE(server_.requests()[0].http);
}

// Statuses 200, 206, 301, 302, 303 and 307 deliver the document. Unlike on the socket transport, a
// redirect here raises its event and the answer is still read to its end.
TEST_F(HttpTransportTest, EachAcceptedStatusAndARefusedOne) {
  // The 303 row has a lower-case header name and no blank after the colon, and both must be
  // accepted. The 307 row names a file URL: the document arrives, but the event carries NVX_FAILED
  // and no location is kept. Statuses 204 and 500 fail without a document.
  struct Row {
    const char* head;
    bool rawBody;      // the body is "http://login.example/p rest" instead of frames
    int status;        // the reader's last status
    bool document;     // the document arrives
    int redirectCode;  // -1: no event 18
    const char* location;
  } rows[] = {
      {"HTTP/1.1 200 OK\r\n", false, NVX_OK, true, -1, nullptr},
      {"HTTP/1.0 206 Partial Content\r\n", false, NVX_OK, true, -1, nullptr},
      {"HTTP/1.1 301 Moved\r\nLocation: http://other.example/a\r\n", false, NVX_OK, true, 0, "http://other.example/a"},
      {"HTTP/1.1 302 Found\r\nLocation: http://other.example/b\r\n", false, NVX_OK, true, 0, "http://other.example/b"},
      {"HTTP/1.1 303 See Other\r\nlocation:https://other.example/c\r\n", false, NVX_OK, true, 0,
       "https://other.example/c"},
      {"HTTP/1.1 307 Temporary\r\nLocation: file:///etc/passwd\r\n", false, NVX_OK, true, NVX_FAILED, nullptr},
      {"HTTP/1.1 403 Forbidden\r\n", true, VESK_STATUS_LOGIN_PAGE, false, -1, "http://login.example/p"},
      {"HTTP/1.1 204 No Content\r\n", false, NVX_FAILED, false, -1, nullptr},
      {"HTTP/1.1 500 Oops\r\n", false, NVX_FAILED, false, -1, nullptr},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.head);
    // The redirect count below is per row.
    events_.clear();
    // The row is captured by value, as the handler stays installed after this pass of the loop,
    // until the next one replaces it.
    server_.setHandler([row](test_page_server::Session& session, const test_page_server::Request& request) {
      session.setHttpHead(row.head);
      if (row.rawBody) {
        session.raw("http://login.example/p rest");
      } else {
        session.respond(request.channel, "doc");
      }
    });
    VeskHttpTransport* h = NewHttp(VESK_HTTP_MODE_POST, server_.httpUrl());
    int status;
    std::string document = Exchange(h, RequestBody(), &status);
    EXPECT_EQ(status, row.status);
    EXPECT_EQ(document, row.document ? "doc" : "");
    EXPECT_EQ(Count(VESK_EVENT_REDIRECT), row.redirectCode >= 0 ? 1 : 0);
    if (row.redirectCode >= 0) {
      EXPECT_EQ(Last(VESK_EVENT_REDIRECT)->code, row.redirectCode);
    }
    if (row.location) {
      ASSERT_NE(VeskHttpTransport_location(h), nullptr);
      EXPECT_STREQ(VeskHttpTransport_location(h), row.location);
    } else {
      EXPECT_EQ(VeskHttpTransport_location(h), nullptr);
    }
  }
}

// Back pressure: a write is taken whole or not at all, and the writable event says when to repeat
// a refused one.
TEST_F(HttpTransportTest, WritesWaitWhileTooMuchOfTheBodyIsUnsent) {
  VeskHttpTransport* h = NewHttp(VESK_HTTP_MODE_POST, server_.httpUrl());
  VeskTransport* t = &h->base.table;
  // 2 + 69998 = 70000 bytes, written below as 20000 + 20000 + 30000.
  std::string body = std::string(reinterpret_cast<const char*>(QUOR_PREAMBLE_PLAIN), 2) + std::string(69998, '\0');
  ASSERT_EQ(t->connect(t), NVX_OK);
  // Announced before the socket is open: nothing can be sent yet.
  ASSERT_EQ(VeskHttpTransport_setContentLength(h, uint32_t(body.size())), NVX_OK);
  EXPECT_EQ(VeskHttpTransport_setContentLength(h, 1), NVX_FAILED) << "once per request";
  int32_t took = 0;
  ASSERT_EQ(VeskTransport_write(t, body.data(), 20000, &took), NVX_OK);
  ASSERT_EQ(VeskTransport_write(t, body.data() + 20000, 20000, &took), NVX_OK);
  // 40000 bytes are already waiting and nothing has been sent. The refusal takes no bytes, so the
  // same 30000 must be offered again from the same offset.
  EXPECT_EQ(VeskTransport_write(t, body.data() + 40000, 30000, &took), NVX_WOULD_BLOCK);
  EXPECT_EQ(took, 0);
  ASSERT_TRUE(WaitFor(VESK_EVENT_WRITABLE));
  ASSERT_EQ(VeskTransport_write(t, body.data() + 40000, 30000, &took), NVX_OK);
  ASSERT_TRUE(PumpUntil([&] { return server_.httpRequests().size() == 1; }));
  // Equality with the whole body shows that the refused write left neither a gap nor a duplicate.
  EXPECT_EQ(server_.httpRequests()[0].body, body);
}

// The head has to state Content-Length, so without an announcement the transport keeps the body
// until the flush marks its end and its size is known.
TEST_F(HttpTransportTest, WithoutAnAnnouncedLengthTheFlushSendsWhatIsBuffered) {
  VeskHttpTransport* h = NewHttp(VESK_HTTP_MODE_POST, server_.httpUrl());
  VeskTransport* t = &h->base.table;
  ASSERT_EQ(t->connect(t), NVX_OK);
  ASSERT_TRUE(WaitFor(VESK_EVENT_CONNECTED));
  std::string body = RequestBody();
  int32_t took = 0;
  // Split at byte 10 to show that several writes become one request with one length.
  ASSERT_EQ(VeskTransport_write(t, body.data(), 10, &took), NVX_OK);
  ASSERT_EQ(VeskTransport_write(t, body.data() + 10, int32_t(body.size() - 10), &took), NVX_OK);
  EXPECT_EQ(Count(VESK_EVENT_SENT), 0) << "nothing goes out before the flush";
  ASSERT_EQ(t->flush(t), NVX_OK);
  ASSERT_TRUE(PumpUntil([&] { return server_.httpRequests().size() == 1; }));
  EXPECT_EQ(server_.httpRequests()[0].header("Content-Length"), std::to_string(body.size()));
  EXPECT_EQ(server_.httpRequests()[0].body, body);
  EXPECT_EQ(VeskHttpTransport_compareURL(h, server_.httpUrl().c_str()), 0);
  EXPECT_EQ(VeskHttpTransport_compareURL(h, "http://elsewhere/"), 1);
}

// The length is taken from the answer's head. A missing header is accepted and gives 0, while a
// header line without a colon or a start other than HTTP makes the read fail. "hello world!" has
// the 12 bytes its header announces.
TEST_F(HttpTransportTest, AGetReadsTheAnnouncedLengthAndRefusesAHeadItCannotRead) {
  struct Row {
    std::string answer;
    int status;
    uint32_t contentLength;
  } rows[] = {
      {"HTTP/1.0 200 OK\r\ncontent-length: 12\r\n\r\nhello world!", NVX_OK, 12},
      {"HTTP/1.0 200 OK\r\nServer: x\r\n\r\nhello", NVX_OK, 0},
      {"HTTP/1.0 200 OK\r\nContent-Length 12\r\n\r\nhello", NVX_FAILED, 0},
      {"SPDY/3 200 OK\r\n\r\n", NVX_FAILED, 0},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.answer);
    server_.setGetHandler([row](const test_page_server::HttpRequest&) { return row.answer; });
    VeskHttpTransport* h = NewHttp(VESK_HTTP_MODE_GET, server_.httpUrl() + "x");
    VeskTransport* t = &h->base.table;
    ASSERT_EQ(t->connect(t), NVX_OK);
    // Called before the socket is open; a GET has no body to wait for.
    ASSERT_EQ(t->flush(t), NVX_OK);
    ASSERT_TRUE(WaitFor(VESK_EVENT_CONNECTED));
    VeskHttpTransport_push(h);
    int status = NVX_WOULD_BLOCK;
    std::string body;
    ASSERT_TRUE(PumpUntil([&] {
      body += ReadSome(t, &status);
      return status != NVX_WOULD_BLOCK;
    }));
    // The read may end with no more bytes or with the peer's close, depending on timing; both
    // count as success.
    EXPECT_EQ(status == NVX_CLOSED ? NVX_OK : status, row.status);
    EXPECT_EQ(h->contentLength, row.contentLength);
    EXPECT_EQ(server_.httpRequests().back().method, "GET");
    EXPECT_EQ(t->transportKind(t), VESK_TRANSPORT_HTTP);
    int32_t took = 0;
    EXPECT_EQ(VeskTransport_write(t, "x", 1, &took), NVX_UNSUPPORTED) << "a GET has no body";
  }
}

// Covers what may be told about the visited page: unsafe characters are dropped rather than
// escaped, and of an https URL only the origin remains.
TEST(VeskHttpTransport, ThePathSuffixNamesThePageWithoutFormDataOrUnsafeCharacters) {
  // URLs whose cut at 512 bytes lands on the '%' of "%42" and on the '4' after it.
  std::string cutAtPercent = "http://e.com/" + std::string(498, 'a') + "%41%42";
  std::string cutInEscape = "http://e.com/" + std::string(497, 'a') + "%41%42";
  // An https URL inside another is cut after its host as well, whatever the case of its scheme,
  // while the text before it stays. A script URL is replaced by the referrer; without a referrer,
  // or on an encrypted connection, there is no suffix.
  struct Row {
    const char* name;
    std::string url;
    std::string referrer;
    bool encrypted;
    std::string suffix;  // empty: none
  } rows[] = {
      {"host and port", "example.com:8080/page", "", false, "http://example.com:8080/page"},
      {"no scheme", "example.com/x", "", false, "http://example.com/x"},
      {"with scheme", "http://example.com/p?x=1&y=2", "", false, "http://example.com/p?x=1&y=2"},
      {"unsafe characters", "http://example.com/a b<c>\"#;[]^`{|}~\\\x01\x7f!", "", false, "http://example.com/abc!"},
      {"https: origin only", "https://bank.example/account?id=5", "", false, "https://bank.example"},
      {"https inside", "http://a.example/go?to=HTTPS://b.example/secret", "", false,
       "http://a.example/go?to=HTTPS://b.example"},
      {"script URL: the referrer", "javascript:void(0)", "http://ref.example/x", false, "http://ref.example/x"},
      {"b: URL without referrer", "b:42", "", false, ""},
      {"empty", "", "", false, ""},
      {"encrypted connection", "http://example.com/p", "", true, ""},
      {"cut on a percent sign", cutAtPercent, "", false, cutAtPercent.substr(0, 511)},
      {"cut inside an escape", cutInEscape, "", false, cutInEscape.substr(0, 510)},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    // Starts as a non-null value, so the null check below proves that the function sets the result
    // even when there is no suffix.
    char* suffix = reinterpret_cast<char*>(1);
    ASSERT_EQ(VeskHttpTransport_makePathSuffix(row.url.data(), uint32_t(row.url.size()), row.referrer.data(),
                                               uint32_t(row.referrer.size()), row.encrypted, &suffix),
              NVX_OK);
    if (row.suffix.empty()) {
      EXPECT_EQ(suffix, nullptr);
    } else {
      ASSERT_NE(suffix, nullptr);
      EXPECT_EQ(std::string(suffix), row.suffix);
    }
    // The caller owns the suffix and releases it through the runtime's allocator.
    NvxMemory_free(suffix);
  }
}

// ---- Fetch list ----

int AnyAddress(const NvxSocketAddress*) { return 1; }
int LoopbackOrPublic(const NvxSocketAddress* a) {
  return QuorFetchList_isPublicAddress(a) ||
         (a->type == NVX_SOCKET_ADDRESS_IPV4 && a->address.ipv4 == htonl(INADDR_LOOPBACK));
}

// The list creates its own transports, so the tests watch the server's requests and the list's
// entries instead of recorded events.
class FetchListTest : public TransportTest {
 protected:
  void SetUp() override {
    TransportTest::SetUp();
    ASSERT_TRUE(server_.ok());
    ASSERT_EQ(QuorFetchList_create(&list_), NVX_OK);
  }
  // The list goes first, before the base class switches the clock back and while the run loop and
  // the server still exist.
  void TearDown() override {
    QuorFetchList_destroy(list_);
    TransportTest::TearDown();
  }
  // A finished fetch removes its entry, so an empty list means that nothing is under way.
  bool Empty() const { return list_->entries.head == nullptr; }
  // The path is appended as it is; callers pass it without a leading slash.
  std::string Url(const std::string& path) const { return server_.httpUrl() + path; }

  TestPageServer server_;
  QuorFetchList* list_ = nullptr;
};

TEST_F(FetchListTest, AFetchGetsTheUrlAndIsForgottenOnceItsStatusCame) {
  // Needed because the default check refuses loopback, where the test server listens.
  QuorFetchList_setAddressCheck(list_, AnyAddress);
  ASSERT_EQ(QuorFetchList_fetch(list_, Url("track?id=1").c_str()), NVX_OK);
  ASSERT_TRUE(PumpUntil([&] { return Empty(); }));
  std::vector<test_page_server::HttpRequest> requests = server_.httpRequests();
  ASSERT_EQ(requests.size(), 1u);
  EXPECT_EQ(requests[0].method, "GET");
  EXPECT_EQ(requests[0].target, Url("track?id=1"));
}

TEST_F(FetchListTest, RedirectsAreFollowedFourTimesInARow) {
  QuorFetchList_setAddressCheck(list_, AnyAddress);
  // Atomic because the server calls the handler, not necessarily on the test's thread.
  std::atomic<int> hop{0};
  std::string base = server_.httpUrl();
  // Every answer redirects to the next number, so the chain has no end of its own: start, hop1,
  // hop2, hop3, hop4 are requested, and the redirect to hop5 must be dropped.
  server_.setGetHandler([&hop, base](const test_page_server::HttpRequest&) {
    return "HTTP/1.1 302 Found\r\nLocation: " + base + "hop" + std::to_string(++hop) + "\r\n\r\n";
  });
  ASSERT_EQ(QuorFetchList_fetch(list_, Url("start").c_str()), NVX_OK);
  ASSERT_TRUE(PumpUntil([&] { return server_.httpRequests().size() >= 5 && Empty(); }));
  // Gives a wrongly followed fifth redirect time to reach the server before the requests are
  // counted.
  vesk_test::RuntimeLoop::PumpFor(0.2);
  std::vector<test_page_server::HttpRequest> requests = server_.httpRequests();
  ASSERT_EQ(requests.size(), 5u) << "the fifth redirect is not followed";
  EXPECT_EQ(requests[4].target, Url("hop4"));
}

// First the refusals under the default address check, then the limit on fetches per response.
TEST_F(FetchListTest, OnlyHttpUrlsOfPublicHostsAFewPerResponse) {
  std::string loopback = Url("x");
  // Refused by the call itself: schemes other than http, a line break that would add a header line
  // to the request, and literal loopback or private addresses in IPv4 and IPv6.
  for (const std::string& url : {std::string("https://example.com/"), std::string("ftp://example.com/"),
                                 std::string("javascript:alert(1)"), std::string("http://a.example/\r\nX: y"), loopback,
                                 std::string("http://10.1.2.3/"), std::string("http://[::1]:80/")}) {
    SCOPED_TRACE(url);
    EXPECT_EQ(QuorFetchList_fetch(list_, url.c_str()), NVX_FAILED);
  }
  // A refused URL leaves no entry behind.
  EXPECT_TRUE(Empty());

  QuorFetchList_setAddressCheck(list_, AnyAddress);
  for (int i = 0; i < QUOR_FETCH_PER_RESPONSE; i++) EXPECT_EQ(QuorFetchList_fetch(list_, loopback.c_str()), NVX_OK);
  EXPECT_EQ(QuorFetchList_fetch(list_, loopback.c_str()), NVX_FAILED) << "this response's fetches are used up";
  // Only the allowance starts anew; the earlier fetches need not have finished, as the loop has
  // not been pumped in between.
  QuorFetchList_newResponse(list_);
  EXPECT_EQ(QuorFetchList_fetch(list_, loopback.c_str()), NVX_OK);
  // Four requests are the 3 allowed for the first response plus 1 for the second; the refused one
  // must not show up.
  ASSERT_TRUE(PumpUntil([&] { return Empty() && server_.httpRequests().size() == 4; }));
}

TEST_F(FetchListTest, ARedirectIntoAPrivateNetworkIsNotFollowed) {
  // Lets the first request reach the loopback server, so that only the check of the redirect's
  // target can stop the second one. AnyAddress would let both pass.
  QuorFetchList_setAddressCheck(list_, LoopbackOrPublic);
  server_.setGetHandler([](const test_page_server::HttpRequest&) {
    return std::string("HTTP/1.1 302 Found\r\nLocation: http://192.168.1.1:8/admin\r\n\r\n");
  });
  ASSERT_EQ(QuorFetchList_fetch(list_, Url("start").c_str()), NVX_OK);
  // Followed, the redirect would leave a fetch waiting for its connection.
  ASSERT_TRUE(PumpUntil([&] { return server_.httpRequests().size() == 1 && Empty(); }));
}

TEST_F(FetchListTest, ThroughTheSystemProxyTheRequestNamesTheWholeUrl) {
  // No address check is installed here: the default one must not reject the proxy for being on
  // loopback.
  sdk::DeviceConfiguration device;
  device.proxy = sdk::HttpProxySettings{true, "127.0.0.1", server_.port()};
  sdk::Device::configure(device);
  // The proxy is the user's own choice, on loopback here; the host it fetches is a name.
  ASSERT_EQ(QuorFetchList_fetch(list_, "http://a.example/pixel"), NVX_OK);
  // Going through a proxy does not lift the check on an address written in the URL.
  EXPECT_EQ(QuorFetchList_fetch(list_, "http://10.0.0.1/x"), NVX_FAILED) << "a private address literal";
  // The result is kept and asserted after the reset, because the device configuration is shared
  // beyond this test and a failing ASSERT would return before restoring it.
  bool done = PumpUntil([&] { return server_.httpRequests().size() == 1 && Empty(); });
  sdk::Device::reset();
  ASSERT_TRUE(done);
  // The request line names the target in full, and the Host header carries the target's name
  // instead of the proxy's address.
  EXPECT_EQ(server_.httpRequests()[0].target, "http://a.example/pixel");
  EXPECT_EQ(server_.httpRequests()[0].header("Host"), "a.example");
}

TEST(QuorFetchList, PublicAddresses) {
  struct Row {
    const char* text;
    int isPublic;
  } rows[] = {
      {"8.8.8.8", 1},
      {"93.184.216.34", 1},
      {"127.0.0.1", 0},
      {"10.0.0.1", 0},
      {"172.16.0.1", 0},
      {"172.31.255.255", 0},
      {"172.32.0.1", 1},
      {"192.168.0.1", 0},
      {"169.254.1.1", 0},
      {"100.64.0.1", 0},
      {"0.0.0.0", 0},
      {"224.0.0.1", 0},
      {"255.255.255.255", 0},
      {"2001:4860::8888", 1},
      {"::1", 0},
      {"::", 0},
      {"fe80::1", 0},
      {"fc00::1", 0},
      {"fd12::1", 0},
      {"ff02::1", 0},
      {"::ffff:127.0.0.1", 0},
      {"::ffff:8.8.8.8", 1},
      {"64:ff9b::10.0.0.1", 0},
      {"64:ff9b::8.8.8.8", 1},
  };
  for (const Row& row : rows) {
    NvxSocketAddress a;
    // The port is required by the parser but has no part in the verdict checked here.
    ASSERT_EQ(NvxSocketAddress_parse(&a, row.text, 80), NVX_OK) << row.text;
    EXPECT_EQ(QuorFetchList_isPublicAddress(&a), row.isPublic) << row.text;
  }
}

}  // namespace
