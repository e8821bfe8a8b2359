/*
 * Checks the address parser and formatter on literal text, then drives sockets against an in-test
 * loopback server. The socket tests share a fixture that puts the clock on virtual time, so the
 * 120-second silence limit can be crossed by advancing the run loop. The socket reports through a
 * static callback that appends event codes to a vector, and the tests turn the main run loop and
 * then compare counts in that vector. A derived fixture connects before the test body starts and
 * runs its tests once for IPv4 and once for IPv6.
 */
#include "runtime/net/nvx_socket.h"

#include <arpa/inet.h>

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "runtime/core/nvx_status.h"
#include "runtime/net/nvx_socket_obj.h"
#include "sdk/foundation/clock.h"
#include "sdk/network/testing/test_loopback_server.h"

namespace {

// 64 bytes hold the longest text: eight groups of four digits, seven colons and the terminator
// make 40.
std::string Format(const NvxSocketAddress& a) {
  char text[64];
  EXPECT_EQ(NvxSocketAddress_format(&a, text, sizeof(text)), NVX_OK);
  return text;
}

TEST(NvxSocketAddress, ParsesLiteralsAndRefusesMalformedOnes) {
  struct Row {
    const char* text;
    uint16_t portArgument;
    int type;  // 0: refused
    const char* formatted;
    uint16_t port;
  } rows[] = {
      {"10.0.0.1:80", 0, 1, "10.0.0.1", 80},
      {"10.0.0.1:80", 443, 1, "10.0.0.1", 443},
      {"[::1]:8080", 0, 2, "0:0:0:0:0:0:0:1", 8080},
      {"[::1]:8080", 443, 2, "0:0:0:0:0:0:0:1", 443},
      {"192.168.1.254", 0, 1, "192.168.1.254", 0},
      {"1.2.3.4/24", 0, 1, "1.2.3.4", 0},
      {"0001.2.3.4", 0, 1, "1.2.3.4", 0},
      {"::", 0, 2, "0:0:0:0:0:0:0:0", 0},
      {"::1", 0, 2, "0:0:0:0:0:0:0:1", 0},
      {"2001:db8::", 0, 2, "2001:db8:0:0:0:0:0:0", 0},
      {"2001:0DB8:0000:0000:0000:FF00:0042:8329", 0, 2, "2001:db8:0:0:0:ff00:42:8329", 0},
      {"fe80::1:2", 7, 2, "fe80:0:0:0:0:0:1:2", 7},
      {"::ffff:1.2.3.4", 0, 2, "0:0:0:0:0:ffff:102:304", 0},
      {"[::ffff:10.0.0.1]:81", 0, 2, "0:0:0:0:0:ffff:a00:1", 81},
      {"1:2:3:4:5:6:1.2.3.4", 0, 2, "1:2:3:4:5:6:102:304", 0},
      // Refused forms.
      {"1.2.3", 0, 0, nullptr, 0},
      {"1.2.3.256", 0, 0, nullptr, 0},
      {"1.2.3.4.5", 0, 0, nullptr, 0},
      {"00001.2.3.4", 0, 0, nullptr, 0},
      {"1.2.3.4x", 0, 0, nullptr, 0},
      {"10.0.0.1:99999", 0, 0, nullptr, 0},
      {"10.0.0.1:http", 0, 0, nullptr, 0},
      {"::ffff:1.2.3.4:5", 0, 0, nullptr, 0},
      {"1.2.3.4::1", 0, 0, nullptr, 0},
      {"1::2::3", 0, 0, nullptr, 0},
      {"12345::1", 0, 0, nullptr, 0},
      {":::", 0, 0, nullptr, 0},
      {":1::", 0, 0, nullptr, 0},
      {"1:", 0, 0, nullptr, 0},
      {"1:2:3:4:5:6:7", 0, 0, nullptr, 0},
      {"1:2:3:4:5:6:7:8:9", 0, 0, nullptr, 0},
      {"[::1", 0, 0, nullptr, 0},
      {"::1]", 0, 0, nullptr, 0},
      {"[::1]x", 0, 0, nullptr, 0},
      {"", 0, 0, nullptr, 0},
      {"example.com", 0, 0, nullptr, 0},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.text);
    NvxSocketAddress a;
    // 7 is no address type, so finding NONE after a refusal proves that the parser cleared the
    // field itself.
    a.type = 7;
    int status = NvxSocketAddress_parse(&a, row.text, row.portArgument);
    if (row.type == 0) {
      EXPECT_EQ(status, NVX_FAILED);
      EXPECT_EQ(a.type, NVX_SOCKET_ADDRESS_NONE);
      // A refused row has a null `formatted`, which must not reach the string comparison below.
      continue;
    }
    ASSERT_EQ(status, NVX_OK);
    EXPECT_EQ(a.type, row.type);
    EXPECT_EQ(Format(a), row.formatted);
    EXPECT_EQ(ntohs(a.port), row.port);
    // The scope lives in the IPv6 half of the union and means nothing for an IPv4 address.
    if (a.type == NVX_SOCKET_ADDRESS_IPV6) {
      EXPECT_EQ(a.address.ipv6.scope, 0u);
    }
  }
  NvxSocketAddress a;
  EXPECT_EQ(NvxSocketAddress_parse(nullptr, "1.2.3.4", 0), NVX_INVALID_ARGUMENT);
  EXPECT_EQ(NvxSocketAddress_parse(&a, nullptr, 0), NVX_INVALID_ARGUMENT);
}

// The calls share one text pointer. The first call fails at ']' and must leave the pointer where
// it was, because the second call reads the same "12" again in IPv6 mode.
TEST(NvxSocketAddress, OctetReaderStopsAtItsDelimiters) {
  const char* text = "12]";
  uint32_t value;
  char delimiter;
  EXPECT_EQ(NvxSocketAddress_parseOctet(&text, 0, &value, &delimiter), NVX_FAILED) << "']' only in IPv6 mode";
  EXPECT_EQ(NvxSocketAddress_parseOctet(&text, 1, &value, &delimiter), NVX_OK);
  EXPECT_EQ(value, 12u);
  EXPECT_EQ(delimiter, ']');
  EXPECT_STREQ(text, "");
  text = "255";
  EXPECT_EQ(NvxSocketAddress_parseOctet(&text, 0, &value, &delimiter), NVX_OK);
  EXPECT_EQ(delimiter, 0);
  // In turn: no digit at the end, no digit before a delimiter, a value above 255, a character that
  // is neither digit nor delimiter, and five digits.
  for (const char* bad : {"", ".", "256", "2a5", "12345"}) {
    text = bad;
    EXPECT_EQ(NvxSocketAddress_parseOctet(&text, 0, &value, &delimiter), NVX_FAILED) << bad;
  }
}

// A group is printed as one 16-bit value, not as two separate bytes: 01 02 must give "102" and not
// "12", while 00 0f shrinks to "f" and ab 00 keeps its final zeros.
TEST(NvxSocketAddress, GroupsKeepTheLeadingZeroOfTheirLowByte) {
  NvxSocketAddress a = {};
  a.type = NVX_SOCKET_ADDRESS_IPV6;
  const uint8_t bytes[16] = {0x20, 0x01, 0x0d, 0xb8, 0x01, 0x02, 0, 0, 0, 0, 0, 0, 0x00, 0x0f, 0xab, 0x00};
  memcpy(a.address.ipv6.bytes, bytes, 16);
  EXPECT_EQ(Format(a), "2001:db8:102:0:0:0:f:ab00");
  // The text needs 26 bytes with its terminator, so eight are too few.
  char small[8];
  EXPECT_EQ(NvxSocketAddress_format(&a, small, sizeof(small)), NVX_FAILED);
  // The buffer is still too small here, so the expected status also shows that an unknown type is
  // reported ahead of a lack of room.
  a.type = 5;
  EXPECT_EQ(NvxSocketAddress_format(&a, small, sizeof(small)), NVX_UNSUPPORTED);
}

// A socket on virtual time, with the events it reported.
class NvxSocketTest : public ::testing::Test {
 protected:
  void SetUp() override { sdk::Clock::useVirtualTime(); }
  // The order matters: the socket goes first, then work still queued on the loop runs under
  // virtual time, and only then does the real clock return. The socket may be null here, after a
  // skipped test or a destroy from the callback.
  void TearDown() override {
    NvxSocket_destroy(socket_);
    sdk::RunLoop::main().runUntilIdle();
    sdk::Clock::useRealTime();
  }
  static void Callback(NvxSocketObj* socket, int32_t event, int32_t code, int32_t argument, void* userData) {
    auto* self = static_cast<NvxSocketTest*>(userData);
    EXPECT_EQ(socket, self->socket_);
    EXPECT_EQ(code, 0);
    EXPECT_EQ(argument, 0);
    self->events_.push_back(event);
    // Destroys the socket while it is still calling its owner. Clearing the pointer keeps TearDown
    // from dropping the same reference twice, and an event arriving later would fail the socket
    // comparison above.
    if (self->destroyOn_ == event) {
      NvxSocket_destroy(self->socket_);
      self->socket_ = nullptr;
    }
  }
  int Count(int event) const {
    int n = 0;
    for (int e : events_) n += e == event;
    return n;
  }
  // Runs the main loop until the event has come `times` times.
  bool WaitFor(int event, int times = 1) {
    // Counts from the start of the test, so an event already recorded satisfies the wait at once.
    // The bound of 100 turns makes a missing event a failed assertion instead of a hang.
    for (int i = 0; i < 100 && Count(event) < times; i++)
      sdk::RunLoop::main().runMode(sdk::kDefaultRunLoopMode, sdk::Clock::now() + 5);
    return Count(event) >= times;
  }
  // Connects to the server and accepts the connection there.
  void Connect(sdk_test::LoopbackServer& server) {
    ASSERT_EQ(NvxSocket_create(&socket_, Callback, this), NVX_OK);
    NvxSocketAddress address;
    // The parser takes the port in host order and stores it in network order, which is the order
    // the connect call below expects.
    ASSERT_EQ(NvxSocketAddress_parse(&address, server.host(), uint16_t(server.port())), NVX_OK);
    ASSERT_EQ(NvxSocket_connect(socket_, &address, address.port), NVX_OK);
    ExpectRecvWouldBlock();  // not connected yet
    ASSERT_TRUE(WaitFor(NVX_SOCKET_EVENT_CONNECTED));
    EXPECT_EQ(Count(NVX_SOCKET_EVENT_CONNECTED), 1);
    EXPECT_EQ(socket_->onConn(), 2);
    // TCP can complete the client's connection while it still sits in the server's listen queue,
    // so accepting after the connected event works on a single thread.
    ASSERT_TRUE(server.accept());
    sdk::RunLoop::main().runUntilIdle();  // the output's first room is announced
    EXPECT_EQ(Count(NVX_SOCKET_EVENT_CAN_WRITE), 1);
  }
  void ExpectRecvWouldBlock() {
    // Starts at -1 so that a 0 afterwards must have been written by the call.
    int32_t count = -1;
    uint8_t byte;
    EXPECT_EQ(NvxSocket_recv(socket_, &byte, 1, &count), NVX_WOULD_BLOCK);
    EXPECT_EQ(count, 0);
  }
  std::string Receive(int32_t max) {
    std::string out(size_t(max), '\0');
    int32_t count = 0;
    int status = NvxSocket_recv(socket_, reinterpret_cast<uint8_t*>(out.data()), max, &count);
    EXPECT_EQ(status, NVX_OK);
    // Cuts the buffer to the bytes delivered, so "abc" read with a maximum of 16 compares equal.
    out.resize(size_t(count));
    return out;
  }
  int Send(const std::string& text, int32_t* count) {
    return NvxSocket_send(socket_, reinterpret_cast<const uint8_t*>(text.data()), int32_t(text.size()), count);
  }

  NvxSocketObj* socket_ = nullptr;
  std::vector<int> events_;
  // -1 matches no event code, so by default the callback destroys nothing.
  int destroyOn_ = -1;
};

// A socket connected to an in-test server on the loopback of the family, before any
// receive or send: its first receive would block.
class NvxConnectedSocketTest : public NvxSocketTest, public ::testing::WithParamInterface<int> {
 protected:
  void SetUp() override {
    // Virtual time has to be on before the connection starts its timer. When the family is
    // missing, the skip leaves the socket null and the test body does not run.
    NvxSocketTest::SetUp();
    if (!server_.ok()) GTEST_SKIP() << "no loopback of this family";
    Connect(server_);
  }
  sdk_test::LoopbackServer server_{GetParam()};
};

TEST_P(NvxConnectedSocketTest, SendsGiveWayToInputUntilItIsDrained) {
  ExpectRecvWouldBlock();

  ASSERT_TRUE(server_.send("abc"));
  ASSERT_TRUE(WaitFor(NVX_SOCKET_EVENT_READABLE));
  int32_t count = -1;
  // The readable event has come but the bytes are still unread, which is what makes the socket
  // refuse this send.
  EXPECT_EQ(Send("refused", &count), NVX_WOULD_BLOCK);
  EXPECT_EQ(count, 0);
  EXPECT_TRUE(socket_->notFinishedSending());

  EXPECT_EQ(Receive(16), "abc");
  int canWrite = Count(NVX_SOCKET_EVENT_CAN_WRITE);
  // Reading "abc" alone does not release the refused send; this receive, which finds nothing,
  // does.
  ExpectRecvWouldBlock();
  EXPECT_EQ(Count(NVX_SOCKET_EVENT_CAN_WRITE), canWrite) << "event 1 comes after the call";
  EXPECT_FALSE(socket_->notFinishedSending());
  sdk::RunLoop::main().runUntilIdle();
  EXPECT_EQ(Count(NVX_SOCKET_EVENT_CAN_WRITE), canWrite + 1);

  EXPECT_EQ(Send("ok", &count), NVX_OK);
  EXPECT_EQ(count, 2);
  EXPECT_EQ(server_.receive(2), "ok") << "the refused send wrote nothing";
}

// Bytes sent before the close are still delivered, and the end is reported after them. From then
// on a receive answers closed instead of would-block.
TEST_P(NvxConnectedSocketTest, PeerCloseEndsTheInput) {
  ASSERT_TRUE(server_.send("last"));
  server_.closeConnection();
  ASSERT_TRUE(WaitFor(NVX_SOCKET_EVENT_READABLE));
  EXPECT_EQ(Receive(16), "last");
  ASSERT_TRUE(WaitFor(NVX_SOCKET_EVENT_END));
  EXPECT_EQ(socket_->ins(), nullptr);
  int32_t count = -1;
  uint8_t byte;
  EXPECT_EQ(NvxSocket_recv(socket_, &byte, 1, &count), NVX_CLOSED);
  EXPECT_EQ(count, 0);
}

TEST_P(NvxConnectedSocketTest, APeerSilentFor120SecondsGetsEvent4AndAClosedSocket) {
  // The blocked receive starts the silence timer. The two advances below reach 119.5 and then
  // 120.5 seconds, one on each side of the limit.
  ExpectRecvWouldBlock();
  sdk::RunLoop::main().advance(NVX_SOCKET_TIMEOUT_SECONDS - 0.5);
  EXPECT_EQ(Count(NVX_SOCKET_EVENT_ERROR), 0);
  sdk::RunLoop::main().advance(1.0);
  EXPECT_EQ(Count(NVX_SOCKET_EVENT_ERROR), 1);
  EXPECT_EQ(socket_->ins(), nullptr);
  EXPECT_EQ(socket_->outs(), nullptr);
  EXPECT_EQ(socket_->callback(), nullptr);
  EXPECT_TRUE(server_.receivesEnd());
  int32_t count = -1;
  EXPECT_EQ(Send("late", &count), NVX_CLOSED);
  size_t before = events_.size();
  sdk::RunLoop::main().advance(NVX_SOCKET_TIMEOUT_SECONDS * 2);
  EXPECT_EQ(events_.size(), before) << "a closed socket reports nothing";
}

TEST_P(NvxConnectedSocketTest, ReceivedBytesStopTheSilenceTimer) {
  ExpectRecvWouldBlock();
  // 100 seconds of the 120 pass before the byte arrives. A timer left running would fire during
  // the long advance that follows.
  sdk::RunLoop::main().advance(100);
  ASSERT_TRUE(server_.send("x"));
  ASSERT_TRUE(WaitFor(NVX_SOCKET_EVENT_READABLE));
  sdk::RunLoop::main().advance(NVX_SOCKET_TIMEOUT_SECONDS * 2);
  EXPECT_EQ(Count(NVX_SOCKET_EVENT_ERROR), 0) << "nothing waits for the peer: the timer is parked";
  EXPECT_EQ(Receive(1), "x");
}

INSTANTIATE_TEST_SUITE_P(Families, NvxConnectedSocketTest, ::testing::Values(AF_INET, AF_INET6),
                         [](const ::testing::TestParamInfo<int>& info) {
                           return std::string(info.param == AF_INET6 ? "IPv6" : "IPv4");
                         });

TEST_F(NvxSocketTest, RefusedConnectReportsAnErrorAndTheOwnerMayDestroyTheSocketThen) {
  // With no listener on the port, the loopback refuses the connection, so the error comes from a
  // failed stream and not from the timer.
  int port = sdk_test::UnusedLoopbackPort();
  ASSERT_NE(port, 0);
  destroyOn_ = NVX_SOCKET_EVENT_ERROR;
  ASSERT_EQ(NvxSocket_create(&socket_, Callback, this), NVX_OK);
  NvxSocketAddress address;
  ASSERT_EQ(NvxSocketAddress_parse(&address, "127.0.0.1", uint16_t(port)), NVX_OK);
  ASSERT_EQ(NvxSocket_connect(socket_, &address, address.port), NVX_OK);
  ASSERT_TRUE(WaitFor(NVX_SOCKET_EVENT_ERROR));
  EXPECT_EQ(socket_, nullptr);
  sdk::RunLoop::main().runUntilIdle();
  EXPECT_EQ(events_, std::vector<int>{NVX_SOCKET_EVENT_ERROR}) << "nothing after the destroy";
}

TEST_F(NvxSocketTest, AConnectThatNeverCompletesEndsWithAnErrorAfter120Seconds) {
  sdk_test::LoopbackServer peer;
  // The peer's connection queue is filled first so that the next request gets no answer; where the
  // system answers anyway, the timeout cannot be provoked.
  if (!peer.ok() || !peer.fillQueue()) GTEST_SKIP() << "this system answers every connection request";
  ASSERT_EQ(NvxSocket_create(&socket_, Callback, this), NVX_OK);
  NvxSocketAddress address;
  ASSERT_EQ(NvxSocketAddress_parse(&address, peer.host(), uint16_t(peer.port())), NVX_OK);
  ASSERT_EQ(NvxSocket_connect(socket_, &address, address.port), NVX_OK);
  sdk::RunLoop::main().advance(NVX_SOCKET_TIMEOUT_SECONDS - 0.5);
  EXPECT_TRUE(events_.empty()) << "neither connected nor failed yet";
  sdk::RunLoop::main().advance(1.0);
  EXPECT_EQ(events_, std::vector<int>{NVX_SOCKET_EVENT_ERROR});
  EXPECT_EQ(socket_->ins(), nullptr);
  EXPECT_EQ(socket_->outs(), nullptr);
  EXPECT_EQ(socket_->callback(), nullptr);
}

TEST(NvxSocket, ArgumentChecks) {
  NvxSocketObj* socket = nullptr;
  auto callback = [](NvxSocketObj*, int32_t, int32_t, int32_t, void*) {};
  EXPECT_EQ(NvxSocket_create(nullptr, callback, nullptr), NVX_INVALID_ARGUMENT);
  EXPECT_EQ(NvxSocket_create(&socket, nullptr, nullptr), NVX_INVALID_ARGUMENT);
  ASSERT_EQ(NvxSocket_create(&socket, callback, nullptr), NVX_OK);
  // Zeroed, so its type is NONE. The refused connect leaves the socket merely unconnected, and the
  // send below therefore answers would-block, not closed.
  NvxSocketAddress unset = {};
  EXPECT_EQ(NvxSocket_connect(socket, &unset, 0), NVX_UNSUPPORTED);
  int32_t count = 0;
  uint8_t byte = 0;
  EXPECT_EQ(NvxSocket_send(socket, &byte, 1, &count), NVX_WOULD_BLOCK) << "not connected";
  EXPECT_EQ(NvxSocket_send(socket, &byte, 1, nullptr), NVX_INVALID_ARGUMENT);
  NvxSocket_destroy(socket);
  NvxSocket_destroy(nullptr);
}

}  // namespace
