// A whole session with the test proxy over a loopback socket: several streams at once, a
// pushed stream claimed and one dropped, a reset stream and the end by GOAWAY.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <functional>
#include <string>

#include <gtest/gtest.h>

#include "kesto/protocol/kesto.h"
#include "kesto/protocol/testing/kesto_test_support.h"
#include "kesto/testing/test_proxy_server.h"
#include "sdk/foundation/clock.h"

namespace {

using kesto_test::EngineHarness;
using kesto_test::StreamReader;

// Runs one engine connection over a real loopback socket against the test proxy server.
// SocketClient owns the descriptor and the connection and lends the engine recv and send through
// static callbacks. Its runUntil loop writes, polls and reads until a condition holds. The test
// takes that connection through handshake, parallel streams, pushes, a reset and GOAWAY, and each
// stage relies on what the stages before it left behind. What reached the proxy is read from the
// server's logs, after waitFor where the server may lag behind the client.
const std::string kSite = "http://shop.example.test";

// The engine on the client end of a socket, driven as the connection layer drives it.
class SocketClient {
 public:
  // A failed connect returns before the engine connection is made, so connection() stays null; the
  // test asserts on that before it goes on.
  explicit SocketClient(int port) {
    fd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(uint16_t(port));
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (::connect(fd_, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) return;
    static const char* const kStrings[] = {"zarvo", "i", "m", "Zarvo/8.0.1.79435/hifi/zarvo/en", "Phone"};
    kesto_set_client_info(kStrings);
    connection_ = kesto_connection_create(EngineHarness::kUserId, 32, nullptr, nullptr, "a2V5",
                                          EngineHarness::kDefaultPairs, Read, Write, nullptr, StreamReader::Callback);
    // From() gets back to this object through owner, so it is set before the first
    // kesto_connection_read or kesto_connection_write.
    if (connection_) connection_->owner = this;
  }
  ~SocketClient() {
    // The connection goes while fd_ is still open, so a callback made during the deletion would
    // still have a valid descriptor.
    kesto_connection_delete(connection_);
    if (fd_ >= 0) ::close(fd_);
  }

  _connection* connection() { return connection_; }
  bool failed() const { return failed_; }

  // Moves bytes as the socket allows until done() holds, the connection fails or 5
  // seconds pass; true when done() held.
  bool runUntil(const std::function<bool()>& done) {
    // The standard steady clock keeps this limit running while the test holds sdk::Clock on
    // virtual time.
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    // done() is tested ahead of failure and deadline, so a condition met in the same round as a
    // failure still counts as met.
    while (!done()) {
      if (failed_ || std::chrono::steady_clock::now() > deadline) return false;
      ssize_t queued = kesto_connection_write(connection_);
      if (queued < 0) {
        failed_ = true;
        continue;
      }
      // POLLOUT is asked for only while bytes are queued: an idle socket is nearly always
      // writable, and poll would return at once and make the loop spin. The 50 ms timeout brings a
      // silent socket back to done() and the deadline.
      pollfd p{fd_, short(POLLIN | (queued > 0 ? POLLOUT : 0)), 0};
      ::poll(&p, 1, 50);
      // A hang-up or an error also leads to a read, so that the engine itself meets the end of the
      // connection and reports it.
      if (p.revents & (POLLIN | POLLHUP | POLLERR)) {
        ssize_t got;
        while ((got = kesto_connection_read(connection_)) > 0) {
        }
        if (got < 0) failed_ = true;
      }
    }
    return true;
  }

 private:
  static SocketClient* From(_connection* c) { return static_cast<SocketClient*>(c->owner); }
  // MSG_DONTWAIT makes recv return -1 at once when no bytes wait, where it would otherwise block
  // the whole loop.
  static ssize_t Read(_connection* c, void* destination, size_t capacity) {
    return ::recv(From(c)->fd_, destination, capacity, MSG_DONTWAIT);
  }
  // MSG_NOSIGNAL turns a send to a closed peer into an error result; without it SIGPIPE would end
  // the test process.
  static ssize_t Write(_connection* c, const void* source, size_t length) {
    return ::send(From(c)->fd_, source, length, MSG_DONTWAIT | MSG_NOSIGNAL);
  }

  int fd_ = -1;
  _connection* connection_ = nullptr;
  // Set by a negative read or write and never cleared, so a later runUntil succeeds only if its
  // condition already holds.
  bool failed_ = false;
};

class KestoProxyTest : public ::testing::Test {
 protected:
  // A failed ASSERT leaves the test body early; restoring the clock here still gives the next test
  // real time.
  void TearDown() override { sdk::Clock::useRealTime(); }
};

TEST_F(KestoProxyTest, ASessionWithTheTestProxy) {
  TestProxyConfig config;
  config.proof = std::string(kKestoProofLength, 'k');
  config.dataFrameSize = 1400;
  TestProxyResource index;
  index.body = "<html>" + std::string(20000, 'i') + "</html>";
  index.pushes = {kSite + "/style.css", kSite + "/unused.js"};
  config.resources[kSite + "/"] = index;
  config.resources[kSite + "/style.css"].body = "p { margin: 0 }";
  config.resources[kSite + "/unused.js"].body = "void 0";
  config.resources[kSite + "/photo.jpg"].body = std::string(300000, 'j');
  config.resources[kSite + "/search"].body = "results";
  config.resources[kSite + "/gone"].reset = true;
  config.resources[kSite + "/bye"].goAway = true;
  TestProxyServer server(config);
  ASSERT_TRUE(server.start());
  // The engine clock on virtual time, so that pushes can grow old at once.
  sdk::Clock::useVirtualTime();

  // The proxy was configured with the same proof; correctAnswers below is 1 only because the two
  // agree.
  kesto_set_challenge_proof(reinterpret_cast<const uint8_t*>(config.proof.data()));
  SocketClient client(server.port());
  ASSERT_NE(client.connection(), nullptr);
  ASSERT_TRUE(client.runUntil([&] { return kesto_connection_is_ready(client.connection()); }));
  std::vector<TestProxyLog> logs = server.logs();
  ASSERT_EQ(logs.size(), 1u);
  EXPECT_EQ(logs[0].correctAnswers, 1);
  EXPECT_EQ(logs[0].handshakes.at(0).dataKey, "a2V5");

  // Three streams at once: a page, a large image and a form post.
  StreamReader page, photo, search;
  for (StreamReader* r : {&page, &photo}) {
    const char* path = r == &page ? "/" : "/photo.jpg";
    _stream* s = kesto_stream_create(client.connection(), 1, "GET", (kSite + path).c_str());
    s->owner = r;
    r->stream = s;
    kesto_stream_send_headers(s, false);
  }
  _stream* post = kesto_stream_create(client.connection(), 0, "POST", (kSite + "/search").c_str());
  post->owner = &search;
  search.stream = post;
  kesto_stream_send_headers(post, true);
  std::string form(9000, 'f');
  // The last argument ends the request. The engine cuts the 9000 bytes into frames of 4096, 4096
  // and 808, and the proxy must put them together again.
  kesto_stream_send_data(post, form.data(), uint32_t(form.size()), true);
  ASSERT_TRUE(client.runUntil([&] { return page.ended && photo.ended && search.ended; }));
  EXPECT_EQ(page.body, index.body);
  EXPECT_EQ(photo.body.size(), 300000u);
  EXPECT_EQ(search.body, "results");
  ASSERT_TRUE(server.waitFor([](const std::vector<TestProxyLog>& l) { return l[0].requests.size() == 3; }));
  EXPECT_EQ(server.logs()[0].requests.at(2).body, form);

  // The page's pushes arrived with it: one is claimed, the other expires.
  ASSERT_EQ(server.logs()[0].pushes.size(), 2u);
  StreamReader style;
  _stream* claimed = kesto_stream_create(client.connection(), 1, "GET", (kSite + "/style.css").c_str());
  // The reader is attached before the headers are sent, because the claimed push is delivered from
  // inside kesto_stream_send_headers.
  claimed->owner = &style;
  style.stream = claimed;
  kesto_stream_send_headers(claimed, false);
  EXPECT_TRUE(style.ended);  // answered at once, from the push
  EXPECT_EQ(style.body, "p { margin: 0 }");
  // 61 seconds are 61000 ms, past the 60000 ms maximum age. The claimed push no longer counts, so
  // one expires.
  sdk::Clock::advance(61);
  EXPECT_EQ(kesto_connection_expire_pushed_streams(client.connection(), 60000), 1);
  int32_t unusedId = server.logs()[0].pushes.at(1).first;
  ASSERT_TRUE(client.runUntil([&] { return kesto_connection_write(client.connection()) == 0; }));
  ASSERT_TRUE(server.waitFor([&](const std::vector<TestProxyLog>& l) {
    std::vector<TestProxyMessage> expired = l[0].messagesOf(KestoVendorFrame::kExpiredPushes);
    return expired.size() == 1 && expired[0].lists.at(0) == std::vector<uint32_t>{uint32_t(unusedId)};
  }));

  // The reset and the end.
  StreamReader gone, bye;
  _stream* reset = kesto_stream_create(client.connection(), 1, "GET", (kSite + "/gone").c_str());
  reset->owner = &gone;
  gone.stream = reset;
  kesto_stream_send_headers(reset, false);
  ASSERT_TRUE(client.runUntil([&] { return gone.ended; }));
  EXPECT_EQ(gone.calls.size(), 1u);

  _stream* last = kesto_stream_create(client.connection(), 1, "GET", (kSite + "/bye").c_str());
  last->owner = &bye;
  bye.stream = last;
  kesto_stream_send_headers(last, false);
  // This condition never holds, so runUntil ends by failure or by timeout; failed() on the next
  // line tells which.
  EXPECT_FALSE(client.runUntil([] { return false; }));
  EXPECT_TRUE(client.failed());
  EXPECT_TRUE(kesto_connection_is_ready(client.connection()));
  EXPECT_EQ(kesto_connection_read(client.connection()), -1);

  ASSERT_TRUE(server.waitFor([](const std::vector<TestProxyLog>& l) { return l[0].goAwaySent; }));
  TestProxyLog log = server.logs()[0];
  std::vector<std::string> urls;
  for (const TestProxyRequest& r : log.requests) urls.push_back(r.url());
  // The pushed URLs are absent: /style.css was answered by its push and /unused.js was never asked
  // for.
  EXPECT_EQ(urls, (std::vector<std::string>{kSite + "/", kSite + "/photo.jpg", kSite + "/search", kSite + "/gone",
                                            kSite + "/bye"}));
  // The streams go here, while client and its connection still exist; client is destroyed only at
  // the end of the scope.
  for (_stream* s : {page.stream, photo.stream, post, claimed, reset, last}) kesto_stream_delete(s);
}

}  // namespace
