#include "sdk/uikit/webkit/proxy_bridge.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <functional>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <openssl/ssl.h>
#include <openssl/x509.h>
#include <openssl/x509v3.h>

#include "sdk/foundation/base64.h"
#include "sdk/foundation/testing/test_url_protocol.h"
#include "sdk/foundation/url_loader.h"
#include "sdk/foundation/url_protocol.h"
#include "sdk/uikit/web_archive.h"
#include "sdk/uikit/webkit/bridge_request_head.h"

namespace sdk {
namespace {

using sdk_test::TestURLPage;
using sdk_test::TestURLProtocolTable;
using sdk_test::TestURLStep;

// A blocking client of the bridge, as the page engine (or another local program) is.
class Client {
 public:
  explicit Client(uint16_t port) {
    fd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(port);
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    // Generous: a receive that times out is a fault of the bridge (neither an answer nor a
    // close), not a close.
    timeval timeout{60, 0};
    ::setsockopt(fd_, SOL_SOCKET, SO_RCVTIMEO, &timeout, sizeof timeout);
    connected_ = ::connect(fd_, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
  }
  ~Client() { ::close(fd_); }
  bool connected() const { return connected_; }
  void send(const std::string& bytes) {
    ASSERT_EQ(::send(fd_, bytes.data(), bytes.size(), MSG_NOSIGNAL), ssize_t(bytes.size()));
  }
  // Reads until the text holds `end` (kept in the buffer after it) or the bridge closes.
  std::string readUntil(const std::string& end) {
    while (received_.find(end) == std::string::npos) {
      char buffer[4096];
      ssize_t n = ::recv(fd_, buffer, sizeof buffer, 0);
      if (n <= 0) {
        if (ended(n)) continue;
        break;
      }
      received_.append(buffer, size_t(n));
    }
    size_t at = received_.find(end);
    std::string answer = at == std::string::npos ? received_ : received_.substr(0, at + end.size());
    received_.erase(0, answer.size());
    return answer;
  }
  // Everything the bridge sends until it closes the connection.
  std::string readToClose() { return readUntil("\x01never"); }
  // Whether the bridge closed (or reset) the connection: what it sent before is read and
  // dropped, so a check of what was answered reads first.
  bool closed() {
    if (!closed_) readToClose();
    return closed_;
  }
  // Reads until the bytes end with `end` or the bridge closes; how many came.
  size_t drainUntilEnding(const std::string& end) {
    size_t total = received_.size();
    std::string tail = received_;
    received_.clear();
    std::string buffer(1 << 20, '\0');
    while (tail.size() < end.size() || tail.compare(tail.size() - end.size(), end.size(), end) != 0) {
      ssize_t n = ::recv(fd_, buffer.data(), buffer.size(), 0);
      if (n <= 0) {
        if (ended(n)) continue;
        break;
      }
      total += size_t(n);
      tail = (tail + buffer.substr(0, size_t(n))).substr(std::max<size_t>(tail.size() + size_t(n), 64) - 64);
    }
    return total;
  }

 private:
  // After a receive of `n` <= 0: true when it was interrupted and is to be made again;
  // else notes whether the bridge closed or reset the connection (a receive that timed
  // out is neither).
  bool ended(ssize_t n) {
    if (n < 0 && errno == EINTR) return true;
    closed_ = n == 0 || (errno != EAGAIN && errno != EWOULDBLOCK);
    return false;
  }

  int fd_;
  bool connected_ = false;
  bool closed_ = false;
  std::string received_;
};

// A client of an https page through the bridge, as the page engine is: a CONNECT to the
// authority, then TLS inside the tunnel (the bridge's leaf taken as it is).
class TunnelClient {
 public:
  TunnelClient(uint16_t port, const std::string& authority, const std::string& authorization) {
    fd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(port);
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    timeval timeout{60, 0};
    ::setsockopt(fd_, SOL_SOCKET, SO_RCVTIMEO, &timeout, sizeof timeout);
    if (::connect(fd_, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) return;
    const std::string connect =
        "CONNECT " + authority + " HTTP/1.1\r\nHost: " + authority + "\r\n" + authorization + "\r\n";
    if (::send(fd_, connect.data(), connect.size(), MSG_NOSIGNAL) != ssize_t(connect.size())) return;
    std::string answer;
    char c;
    while (answer.find("\r\n\r\n") == std::string::npos && ::recv(fd_, &c, 1, 0) == 1) answer += c;
    if (answer.rfind("HTTP/1.1 200", 0) != 0) return;
    context_ = SSL_CTX_new(TLS_client_method());
    ssl_ = SSL_new(context_);
    SSL_set_fd(ssl_, fd_);
    SSL_set_tlsext_host_name(ssl_, authority.substr(0, authority.rfind(':')).c_str());
    ready_ = SSL_connect(ssl_) == 1;
  }
  ~TunnelClient() {
    if (ssl_) SSL_free(ssl_);
    if (context_) SSL_CTX_free(context_);
    ::close(fd_);
  }
  TunnelClient(const TunnelClient&) = delete;
  TunnelClient& operator=(const TunnelClient&) = delete;

  // Whether the tunnel is up and TLS runs inside it.
  bool ready() const { return ready_; }
  bool send(const std::string& bytes) {
    return ready_ && SSL_write(ssl_, bytes.data(), int(bytes.size())) == int(bytes.size());
  }
  // Reads until the text holds `end` or the bridge closes; all that came.
  std::string readUntil(const std::string& end) {
    std::string received;
    char buffer[4096];
    while (ready_ && !closed_ && received.find(end) == std::string::npos) {
      int n = SSL_read(ssl_, buffer, sizeof buffer);
      if (n > 0) {
        received.append(buffer, size_t(n));
        continue;
      }
      int error = SSL_get_error(ssl_, n);
      if (error == SSL_ERROR_SYSCALL && errno == EINTR) continue;
      // A receive that timed out is no close.
      closed_ = !(error == SSL_ERROR_WANT_READ ||
                  (error == SSL_ERROR_SYSCALL && (errno == EAGAIN || errno == EWOULDBLOCK)));
      break;
    }
    return received;
  }
  std::string readToClose() { return readUntil("\x01never"); }
  bool closed() const { return closed_; }

 private:
  int fd_ = -1;
  SSL_CTX* context_ = nullptr;
  SSL* ssl_ = nullptr;
  bool ready_ = false;
  bool closed_ = false;
};

class ProxyBridgeTest : public ::testing::Test {
 protected:
  void SetUp() override {
    table_ = TestURLProtocolTable::create();
    URLProtocol::registerClass(table_->protocolClass());
    ledger_ = std::make_shared<WebLedger>();
    std::string error;
    bridge_ = ProxyBridge::start(ledger_, &error);
    ASSERT_NE(bridge_, nullptr) << error;
    authorization_ = "Proxy-Authorization: Basic " + Base64Encode(bridge_->user() + ":" + bridge_->password()) + "\r\n";
  }
  void TearDown() override {
    bridge_->stop();
    URLProtocol::unregisterClass(table_->protocolClass());
  }

  std::shared_ptr<TestURLProtocolTable> table_;
  std::shared_ptr<WebLedger> ledger_;
  std::shared_ptr<ProxyBridge> bridge_;
  std::string authorization_;
};

TEST_F(ProxyBridgeTest, OtherProgramsAreRefused) {
  table_->add("http://a.test/", TestURLPage("secret"));
  for (std::string credential : {std::string(), std::string("Proxy-Authorization: Basic dXNlcjpwYXNz\r\n"),
                                 "Proxy-Authorization: Basic " + Base64Encode(bridge_->user() + ":x") + "\r\n",
                                 "X-Zarvo-Bridge-Key: " + bridge_->user() + "\r\n"}) {
    Client client(bridge_->port());
    ASSERT_TRUE(client.connected());
    client.send("GET http://a.test/ HTTP/1.1\r\nHost: a.test\r\n" + credential + "\r\n");
    std::string answer = client.readUntil("\r\n\r\n");
    EXPECT_EQ(answer.rfind("HTTP/1.1 407 ", 0), 0u) << answer;
    EXPECT_NE(answer.find("Proxy-Authenticate: Basic"), std::string::npos);
    EXPECT_TRUE(client.closed());
  }
  EXPECT_EQ(bridge_->refusedConnections(), 4u);
  EXPECT_TRUE(table_->loads().empty());
}

TEST_F(ProxyBridgeTest, RequestsGoThroughTheLoadingSystem) {
  table_->add("http://a.test/", TestURLPage("<p>page</p>", 200,
                                            {{"Content-Type", "text/html"},
                                             {"Set-Cookie", "s=1"},
                                             {"Content-Encoding", "gzip"},
                                             {"Content-Length", "11"}}));
  table_->add("http://a.test/i.png", TestURLPage("PNG", 200, {{"Content-Type", "image/png"}}));
  URLRequest allowed(URL::URLWithString("http://a.test/"));
  allowed.setMainDocumentURL(allowed.url());
  URLProtocol::setProperty(Value(int64_t(42)), "Mark", allowed);
  ledger_->recordNavigation(7, allowed);

  Client client(bridge_->port());
  client.send("GET http://a.test/ HTTP/1.1\r\nHost: a.test\r\n" + authorization_ +
              "Cookie: engine=1\r\nX-Zarvo-Page: 7\r\nX-Custom: yes\r\nConnection: keep-alive, X-Hop\r\n"
              "X-Hop: 1\r\nAccept-Encoding: gzip\r\n\r\n");
  std::string answer = client.readUntil("\r\n0\r\n\r\n");
  EXPECT_EQ(answer.rfind("HTTP/1.1 200 ", 0), 0u) << answer;
  EXPECT_NE(answer.find("Transfer-Encoding: chunked\r\n"), std::string::npos);
  EXPECT_NE(answer.find("Set-Cookie: s=1\r\n"), std::string::npos);
  EXPECT_EQ(answer.find("Content-Encoding"), std::string::npos);
  EXPECT_EQ(answer.find("Content-Length"), std::string::npos);
  EXPECT_NE(answer.find("\r\n\r\nb\r\n<p>page</p>\r\n0\r\n\r\n"), std::string::npos) << answer;

  // The same connection again, for a resource of that page.
  // The engine's pages prove themselves with the key instead.
  client.send("GET http://a.test/i.png HTTP/1.1\r\nHost: a.test\r\nX-Zarvo-Bridge-Key: " + bridge_->password() +
              "\r\nX-Zarvo-Page: 7\r\nX-Zarvo-Main-Document: http://a.test/\r\n\r\n");
  answer = client.readUntil("\r\n0\r\n\r\n");
  EXPECT_NE(answer.find("\r\n\r\n3\r\nPNG\r\n0\r\n\r\n"), std::string::npos) << answer;

  ASSERT_EQ(table_->loadsOf("http://a.test/").size(), 1u);
  const URLRequest document = table_->loadsOf("http://a.test/")[0].request;
  EXPECT_EQ(URLProtocol::propertyForKey("Mark", document).integerValue(), 42);
  EXPECT_EQ(document.valueForHTTPHeaderField("X-Custom"), "yes");
  for (const char* gone : {"Cookie", "X-Zarvo-Page", "Proxy-Authorization", "Connection", "X-Hop", "Accept-Encoding"})
    EXPECT_FALSE(document.valueForHTTPHeaderField(gone)) << gone;
  ASSERT_EQ(table_->loadsOf("http://a.test/i.png").size(), 1u);
  const URLRequest image = table_->loadsOf("http://a.test/i.png")[0].request;
  EXPECT_EQ(image.mainDocumentURL().absoluteString(), "http://a.test/");
  EXPECT_TRUE(URLProtocol::propertyForKey("Mark", image).isNull());
  EXPECT_FALSE(image.valueForHTTPHeaderField("X-Zarvo-Main-Document"));
  EXPECT_FALSE(image.valueForHTTPHeaderField("X-Zarvo-Bridge-Key"));
}

// The engine records an allowed navigation before it knows the frame: the document takes
// the main document the web process names (its own URL for a top-level document, the
// page's for a frame's), unless the delegate set one.
TEST_F(ProxyBridgeTest, AllowedNavigationsTakeTheMainDocumentTheWebProcessNames) {
  const struct {
    const char* url;
    const char* recorded;  // the main document on the recorded navigation; null: none
    const char* named;     // the main document the web process names
    const char* expected;
  } rows[] = {
      {"http://a.test/top", nullptr, "http://a.test/top", "http://a.test/top"},
      {"http://b.test/frame", nullptr, "http://a.test/top", "http://a.test/top"},
      {"http://a.test/set", "http://a.test/chosen", "http://a.test/set", "http://a.test/chosen"},
  };
  for (const auto& row : rows) {
    table_->add(row.url, TestURLPage("x", 200, {{"Content-Type", "text/html"}}));
    URLRequest allowed(URL::URLWithString(row.url));
    if (row.recorded) allowed.setMainDocumentURL(URL::URLWithString(row.recorded));
    ledger_->recordNavigation(7, allowed);
    Client client(bridge_->port());
    std::string host = URL::URLWithString(row.url).host().value_or("");
    client.send(std::string("GET ") + row.url + " HTTP/1.1\r\nHost: " + host + "\r\nX-Zarvo-Bridge-Key: " +
                bridge_->password() + "\r\nX-Zarvo-Page: 7\r\nX-Zarvo-Main-Document: " + row.named + "\r\n\r\n");
    std::string answer = client.readUntil("\r\n0\r\n\r\n");
    EXPECT_EQ(answer.rfind("HTTP/1.1 200 ", 0), 0u) << answer;
    ASSERT_EQ(table_->loadsOf(row.url).size(), 1u) << row.url;
    EXPECT_EQ(table_->loadsOf(row.url)[0].request.mainDocumentURL().absoluteString(), row.expected) << row.url;
  }
}

TEST_F(ProxyBridgeTest, RedirectsAndFailuresReachTheEngineAndTheLedger) {
  table_->add("http://a.test/old", {TestURLStep::Redirect("/new", 301)});
  table_->add("http://a.test/gone", {TestURLStep::Fail(kURLErrorCannotFindHost)});
  URLRequest allowed(URL::URLWithString("http://a.test/old"));
  URLProtocol::setProperty(Value(int64_t(5)), "Mark", allowed);
  ledger_->recordNavigation(3, allowed);

  Client client(bridge_->port());
  client.send("GET http://a.test/old HTTP/1.1\r\n" + authorization_ + "X-Zarvo-Page: 3\r\n\r\n");
  std::string answer = client.readUntil("\r\n\r\n");
  EXPECT_EQ(answer.rfind("HTTP/1.1 301 ", 0), 0u) << answer;
  EXPECT_NE(answer.find("Location: http://a.test/new\r\n"), std::string::npos);
  std::optional<URLRequest> redirected = ledger_->takeRedirect(3, URL::URLWithString("http://a.test/new"));
  ASSERT_TRUE(redirected);
  EXPECT_EQ(URLProtocol::propertyForKey("Mark", *redirected).integerValue(), 5);
  // The redirect's target was not loaded by the bridge: the engine asks for it, on a
  // connection of its own.
  EXPECT_TRUE(table_->loadsOf("http://a.test/new").empty());
  EXPECT_NE(answer.find("Connection: close\r\n"), std::string::npos) << answer;
  EXPECT_TRUE(client.closed());

  Client second(bridge_->port());
  second.send("GET http://a.test/gone HTTP/1.1\r\n" + authorization_ + "X-Zarvo-Page: 3\r\n\r\n");
  EXPECT_TRUE(second.closed());
  std::optional<Error> error = ledger_->takeFailure(3, URL::URLWithString("http://a.test/gone"));
  ASSERT_TRUE(error);
  EXPECT_EQ(error->code(), kURLErrorCannotFindHost);
}

// A load a web process sends for a view already gone (a busy process can send it after the
// view was made anew) ends unanswered and never reaches the loading system; the pages that
// stay load as before.
TEST_F(ProxyBridgeTest, ALoadOfAPageThatIsGoneIsNotMade) {
  table_->add("http://a.test/", TestURLPage("page"));
  ledger_->recordNavigation(4, URLRequest(URL::URLWithString("http://a.test/")));
  ledger_->forgetPage(4);

  Client gone(bridge_->port());
  gone.send("GET http://a.test/ HTTP/1.1\r\n" + authorization_ + "X-Zarvo-Page: 4\r\n\r\n");
  EXPECT_EQ(gone.readUntil("\r\n\r\n"), "");
  EXPECT_TRUE(gone.closed());
  EXPECT_TRUE(table_->loadsOf("http://a.test/").empty());

  Client kept(bridge_->port());
  kept.send("GET http://a.test/ HTTP/1.1\r\n" + authorization_ + "X-Zarvo-Page: 5\r\n\r\n");
  std::string answer = kept.readUntil("page");
  EXPECT_EQ(answer.rfind("HTTP/1.1 200 ", 0), 0u) << answer;
  EXPECT_EQ(table_->loadsOf("http://a.test/").size(), 1u);
}

// A page's document that is redirected stays the page's document at its target: the
// request the ledger keeps for the engine's next ask, and the load that follows, name the
// target as their main document. A picture's redirect keeps its page's.
TEST_F(ProxyBridgeTest, ARedirectedDocumentIsItsPagesDocumentAtItsTarget) {
  const struct {
    const char* from;
    const char* to;
    const char* page;      // the main document the engine names for the first request
    const char* expected;  // the main document of the redirected request and its load
  } rows[] = {
      {"http://a.test/old", "http://b.test/new", "http://a.test/old", "http://b.test/new"},
      {"http://a.test/pic", "http://c.test/pic.png", "http://a.test/page", "http://a.test/page"},
  };
  for (const auto& row : rows) {
    table_->add(row.from, {TestURLStep::Redirect(row.to, 302)});
    table_->add(row.to, TestURLPage("x", 200, {{"Content-Type", "text/html"}}));
    Client client(bridge_->port());
    client.send(std::string("GET ") + row.from + " HTTP/1.1\r\n" + authorization_ +
                "X-Zarvo-Page: 4\r\nX-Zarvo-Main-Document: " + row.page + "\r\n\r\n");
    std::string answer = client.readUntil("\r\n\r\n");
    EXPECT_EQ(answer.rfind("HTTP/1.1 302 ", 0), 0u) << answer;

    // The engine follows the redirect naming the page it was on.
    Client next(bridge_->port());
    next.send(std::string("GET ") + row.to + " HTTP/1.1\r\n" + authorization_ +
              "X-Zarvo-Page: 4\r\nX-Zarvo-Main-Document: " + row.page + "\r\n\r\n");
    answer = next.readUntil("\r\n0\r\n\r\n");
    EXPECT_EQ(answer.rfind("HTTP/1.1 200 ", 0), 0u) << answer;
    ASSERT_EQ(table_->loadsOf(row.to).size(), 1u) << row.to;
    EXPECT_EQ(table_->loadsOf(row.to)[0].request.mainDocumentURL().absoluteString(), row.expected) << row.from;
  }
}

// The engine follows each redirect with a request of its own, which the bridge loads
// afresh: the chain's count rides on the requests the ledger hands on, so that a loop ends
// with kURLErrorHTTPTooManyRedirects after as many redirects as inside one load.
TEST_F(ProxyBridgeTest, ARedirectLoopAcrossTheEnginesRequestsEndsAsTooManyRedirects) {
  const std::string loop = "http://a.test/loop";
  table_->add(loop, {TestURLStep::Redirect(loop, 302)});
  ledger_->recordNavigation(6, URLRequest(URL::URLWithString(loop)));
  int redirects = 0;
  for (;;) {
    Client client(bridge_->port());
    client.send("GET " + loop + " HTTP/1.1\r\n" + authorization_ + "X-Zarvo-Page: 6\r\n\r\n");
    std::string answer = client.readUntil("\r\n\r\n");
    if (answer.rfind("HTTP/1.1 302 ", 0) != 0) {
      EXPECT_EQ(answer, "");
      EXPECT_TRUE(client.closed());
      break;
    }
    ASSERT_LE(++redirects, URLLoader::kMaxRedirects) << "the loop was never ended";
    // As the engine's navigation decision does: the redirect's request is allowed as it is.
    std::optional<URLRequest> next = ledger_->takeRedirect(6, URL::URLWithString(loop));
    ASSERT_TRUE(next);
    ledger_->recordNavigation(6, *next);
  }
  EXPECT_EQ(redirects, URLLoader::kMaxRedirects);
  std::optional<Error> error = ledger_->takeFailure(6, URL::URLWithString(loop));
  ASSERT_TRUE(error);
  EXPECT_EQ(error->code(), kURLErrorHTTPTooManyRedirects);

  // A new navigation to the same address starts a chain of its own.
  ledger_->recordNavigation(6, URLRequest(URL::URLWithString(loop)));
  Client again(bridge_->port());
  again.send("GET " + loop + " HTTP/1.1\r\n" + authorization_ + "X-Zarvo-Page: 6\r\n\r\n");
  EXPECT_EQ(again.readUntil("\r\n\r\n").rfind("HTTP/1.1 302 ", 0), 0u);
}

// A load that fails once its head is out, or whose protocol answers a second time or
// redirects after its answer's head, resets the engine's connection after the bytes it
// had, with no last chunk and no second head, and the ledger names the failure for the
// page's did-fail.
TEST_F(ProxyBridgeTest, AFailureAfterTheHeadCutsTheBodyShort) {
  table_->add("http://a.test/cut", {TestURLStep::Response(200, {{"Content-Type", "text/html"}}),
                                    TestURLStep::Data("<p>start"), TestURLStep::Fail(kURLErrorNetworkConnectionLost)});
  table_->add("http://a.test/twice",
              {TestURLStep::Response(200, {{"Content-Type", "text/html"}}), TestURLStep::Data("<p>start"),
               TestURLStep::Response(200, {{"Content-Type", "text/html"}}), TestURLStep::Data("error page"),
               TestURLStep::Finish()});
  table_->add("http://a.test/moved", {TestURLStep::Response(200, {{"Content-Type", "text/html"}}),
                                      TestURLStep::Data("<p>start"), TestURLStep::Redirect("/moved", 301)});
  const struct {
    const char* url;
    int64_t code;
  } rows[] = {{"http://a.test/cut", kURLErrorNetworkConnectionLost},
              {"http://a.test/twice", kURLErrorBadServerResponse},
              {"http://a.test/moved", kURLErrorBadServerResponse}};
  for (const auto& row : rows) {
    Client client(bridge_->port());
    client.send(std::string("GET ") + row.url + " HTTP/1.1\r\n" + authorization_ + "X-Zarvo-Page: 4\r\n\r\n");
    std::string answer = client.readUntil("\x01never");
    EXPECT_TRUE(client.closed()) << row.url;
    EXPECT_EQ(answer.rfind("HTTP/1.1 200 ", 0), 0u) << answer;
    EXPECT_EQ(answer.find("HTTP/1.1", 1), std::string::npos) << answer;
    EXPECT_NE(answer.find("\r\n\r\n8\r\n<p>start\r\n"), std::string::npos) << answer;
    EXPECT_EQ(answer.find("\r\n0\r\n\r\n"), std::string::npos) << answer;
    EXPECT_EQ(answer.find("error page"), std::string::npos) << answer;
    std::optional<Error> error = ledger_->takeFailure(4, URL::URLWithString(row.url));
    ASSERT_TRUE(error) << row.url;
    EXPECT_EQ(error->code(), row.code) << row.url;
  }
}

// While the engine leaves more than the bound unread, the load is held back; once it has
// read, the load goes on, and the whole body arrives. The protocol plays nothing while
// paused, as a connection nobody reads from, so the loader's own short pauses (its bytes
// not yet taken by the bridge) cannot pass for the bridge's, and the body can only end if
// the bridge lets the load go on again.
TEST_F(ProxyBridgeTest, AnEngineThatDoesNotReadHoldsItsLoadBack) {
  table_->setHoldWhilePaused(true);
  std::vector<TestURLStep> steps = {TestURLStep::Response(200, {{"Content-Type", "text/plain"}})};
  const size_t pieces = 4 * ProxyBridge::kMaxPendingBytes / (1 << 20);
  for (size_t i = 0; i < pieces; i++) steps.push_back(TestURLStep::Data(std::string(1 << 20, 'x')));
  steps.push_back(TestURLStep::Finish());
  table_->add("http://a.test/big", steps);

  Client client(bridge_->port());
  client.send("GET http://a.test/big HTTP/1.1\r\n" + authorization_ + "\r\n");
  auto load = [&] {
    std::vector<TestURLProtocolTable::Load> loads = table_->loadsOf("http://a.test/big");
    return loads.empty() ? TestURLProtocolTable::Load() : loads[0];
  };
  ASSERT_TRUE(sdk_test::RunMainLoopUntil([&] { return !load().pauses.empty(); }));
  // Time for the loader's own pauses to end: unless the bridge holds the load, the script
  // plays to its end meanwhile.
  sdk_test::RunMainLoopUntil([] { return false; }, 0.5);
  EXPECT_LT(load().stepsPlayed, steps.size());
  EXPECT_TRUE(load().pauses.back());

  size_t received = client.drainUntilEnding("\r\n0\r\n\r\n");
  EXPECT_GT(received, pieces << 20);
  EXPECT_LT(received, (pieces << 20) + 4096);
  EXPECT_EQ(load().stepsPlayed, steps.size());
  ASSERT_GE(load().pauses.size(), 2u);
  EXPECT_FALSE(load().pauses.back());
}

TEST_F(ProxyBridgeTest, MalformedRequestsAreRefused) {
  struct {
    std::string request;
    const char* status;
  } cases[] = {
      {"GET http://a.test/ HTTP/1.1\r\nBad Field\r\n\r\n", "400"},
      {"GET /relative HTTP/1.1\r\n{auth}\r\n", "400"},
      {"GET ftp://a.test/ HTTP/1.1\r\n{auth}\r\n", "400"},
      {"POST http://a.test/ HTTP/1.1\r\n{auth}Transfer-Encoding: chunked\r\n\r\n", "411"},
  };
  for (auto& c : cases) {
    std::string request = c.request;
    if (size_t at = request.find("{auth}"); at != std::string::npos) request.replace(at, 6, authorization_);
    Client client(bridge_->port());
    client.send(request);
    std::string answer = client.readUntil("\r\n\r\n");
    EXPECT_EQ(answer.substr(0, 12), std::string("HTTP/1.1 ") + c.status) << c.request;
    EXPECT_TRUE(client.closed());
  }
  EXPECT_TRUE(table_->loads().empty());
}

// An address longer than the bridge loads gets no answer the engine would show as an empty
// page that finished: the connection closes with nothing sent and the ledger names the
// failure, and the address's length, for the page's did-fail. A request line too long to
// read at all is cut off the same way.
TEST_F(ProxyBridgeTest, AnAddressTooLongFailsItsLoadByName) {
  std::string address = "http://a.test/?q=" + std::string(70 * 1024, 'a');
  table_->add(address, TestURLPage("never", 200, {{"Content-Type", "text/html"}}));
  {
    Client client(bridge_->port());
    client.send("GET " + address + " HTTP/1.1\r\n" + authorization_ + "X-Zarvo-Page: 9\r\n\r\n");
    EXPECT_EQ(client.readToClose(), "") << "nothing was answered";
    EXPECT_TRUE(client.closed());
  }
  std::optional<Error> error = ledger_->takeFailure(9, URL::URLWithString(address));
  ASSERT_TRUE(error);
  EXPECT_EQ(error->code(), kURLErrorBadURL);
  EXPECT_NE(error->localizedDescription().find(std::to_string(address.size()) + " bytes long"), std::string::npos)
      << error->localizedDescription();

  // Without the credential nothing reaches the ledger.
  {
    Client client(bridge_->port());
    client.send("GET " + address + " HTTP/1.1\r\nX-Zarvo-Page: 9\r\n\r\n");
    EXPECT_EQ(client.readUntil("\r\n\r\n").substr(0, 12), "HTTP/1.1 407");
  }
  EXPECT_FALSE(ledger_->takeFailure(9, URL::URLWithString(address)));

  {
    Client client(bridge_->port());
    client.send("GET http://a.test/?q=" + std::string(BridgeRequestHead::kMaxRequestLineBytes, 'a'));
    EXPECT_EQ(client.readToClose(), "") << "nothing was answered";
    EXPECT_TRUE(client.closed());
  }
  EXPECT_TRUE(table_->loads().empty());
}

// The bound to the byte, in both forms a page's address reaches the bridge: an address of
// 64 KiB loads, one a byte longer fails by name. In a plain request the target is the
// address; inside an https tunnel the request names only its path, and the address is the
// tunnel's "https://host" and the path.
TEST_F(ProxyBridgeTest, AnAddressOf64KiBLoadsAndOneByteLongerFailsByName) {
  constexpr size_t kLongest = 65536;
  for (bool tunnel : {false, true}) {
    for (size_t length : {kLongest, kLongest + 1}) {
      SCOPED_TRACE(std::string(tunnel ? "https tunnel" : "plain http") + ", an address of " + std::to_string(length) +
                   " bytes");
      const std::string origin = tunnel ? "https://secure.test" : "http://a.test";
      const std::string start = origin + "/?q=";
      const std::string address = start + std::string(length - start.size(), char('a' + length % 26));
      ASSERT_EQ(address.size(), length);
      table_->add(address, TestURLPage("long", 200, {{"Content-Type", "text/html"}}));
      const std::string ending = length > kLongest ? "\x01never" : "\r\n0\r\n\r\n";
      std::string answer;
      bool closed = false;
      if (tunnel) {
        TunnelClient client(bridge_->port(), "secure.test:443", authorization_);
        ASSERT_TRUE(client.ready());
        ASSERT_TRUE(client.send("GET " + address.substr(origin.size()) +
                                " HTTP/1.1\r\nHost: secure.test\r\nX-Zarvo-Page: 9\r\n\r\n"));
        answer = client.readUntil(ending);
        closed = client.closed();
      } else {
        Client client(bridge_->port());
        client.send("GET " + address + " HTTP/1.1\r\nHost: a.test\r\n" + authorization_ + "X-Zarvo-Page: 9\r\n\r\n");
        answer = client.readUntil(ending);
        // (A connection that loaded stays open for the next request.)
        closed = length > kLongest && client.closed();
      }
      std::optional<Error> error = ledger_->takeFailure(9, URL::URLWithString(address));
      if (length <= kLongest) {
        EXPECT_EQ(answer.rfind("HTTP/1.1 200 ", 0), 0u) << answer.substr(0, 200);
        EXPECT_NE(answer.find("\r\n\r\n4\r\nlong\r\n0\r\n\r\n"), std::string::npos) << answer.substr(0, 200);
        EXPECT_EQ(table_->loadsOf(address).size(), 1u);
        EXPECT_FALSE(error) << error->localizedDescription();
      } else {
        EXPECT_EQ(answer, "") << "nothing was answered";
        EXPECT_TRUE(closed);
        EXPECT_TRUE(table_->loadsOf(address).empty());
        ASSERT_TRUE(error);
        EXPECT_EQ(error->code(), kURLErrorBadURL);
        EXPECT_NE(error->localizedDescription().find("The address is 65537 bytes long"), std::string::npos)
            << error->localizedDescription();
      }
    }
  }
}

TEST_F(ProxyBridgeTest, TunnelsEndInTheBridgeAndGoOnAsHTTPS) {
  table_->add("https://secure.test/page", TestURLPage("secret page", 200, {{"Content-Type", "text/html"}}));
  table_->add("https://secure.test:8443/other", TestURLPage("other", 200, {{"Content-Type", "text/plain"}}));
  for (const char* authority : {"secure.test:443", "secure.test:8443"}) {
    SCOPED_TRACE(authority);
    int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(bridge_->port());
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    timeval timeout{5, 0};
    ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &timeout, sizeof timeout);
    ASSERT_EQ(::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    std::string connect =
        std::string("CONNECT ") + authority + " HTTP/1.1\r\nHost: " + authority + "\r\n" + authorization_ + "\r\n";
    ASSERT_EQ(::send(fd, connect.data(), connect.size(), MSG_NOSIGNAL), ssize_t(connect.size()));
    std::string answer;
    char c;
    while (answer.find("\r\n\r\n") == std::string::npos && ::recv(fd, &c, 1, 0) == 1) answer += c;
    ASSERT_EQ(answer.rfind("HTTP/1.1 200", 0), 0u) << answer;

    SSL_CTX* context = SSL_CTX_new(TLS_client_method());
    SSL* ssl = SSL_new(context);
    SSL_set_fd(ssl, fd);
    SSL_set_tlsext_host_name(ssl, "secure.test");
    ASSERT_EQ(SSL_connect(ssl), 1);
    // The leaf names the host, issued by the bridge's own authority.
    X509* leaf = SSL_get1_peer_certificate(ssl);
    ASSERT_NE(leaf, nullptr);
    EXPECT_EQ(X509_check_host(leaf, "secure.test", 0, 0, nullptr), 1);
    X509_free(leaf);
    std::string path = std::string(authority) == "secure.test:443" ? "/page" : "/other";
    std::string request = "GET " + path + " HTTP/1.1\r\nHost: secure.test\r\nCookie: engine=1\r\n\r\n";
    ASSERT_EQ(SSL_write(ssl, request.data(), int(request.size())), int(request.size()));
    std::string reply;
    char buffer[4096];
    int n;
    while (reply.find("\r\n0\r\n\r\n") == std::string::npos && (n = SSL_read(ssl, buffer, sizeof buffer)) > 0)
      reply.append(buffer, size_t(n));
    EXPECT_EQ(reply.rfind("HTTP/1.1 200", 0), 0u) << reply;
    SSL_free(ssl);
    SSL_CTX_free(context);
    ::close(fd);
  }
  ASSERT_EQ(table_->loadsOf("https://secure.test/page").size(), 1u);
  EXPECT_FALSE(table_->loadsOf("https://secure.test/page")[0].request.valueForHTTPHeaderField("Cookie"));
  EXPECT_EQ(table_->loadsOf("https://secure.test:8443/other").size(), 1u);
}

// A page showing a saved page gets everything from the archive and nothing from the
// network; a navigation its delegate allowed, and every other page, load as usual.
TEST_F(ProxyBridgeTest, APageShowingAWebArchiveIsAnsweredFromIt) {
  auto resource = [](const std::string& url, const std::string& type, const std::string& data) {
    Value entry = Value::emptyDictionary();
    entry.set("WebResourceURL", Value(url));
    entry.set("WebResourceMIMEType", Value(type));
    entry.set("WebResourceData", Value::withData(data.data(), data.size()));
    return entry;
  };
  Value list = Value::emptyDictionary();
  Value main = resource("http://a.test/page", "text/html", "<p>saved</p>");
  main.set("WebResourceTextEncodingName", Value("UTF-8"));
  list.set("WebMainResource", main);
  Value subresources = Value::emptyArray();
  subresources.append(resource("http://a.test/i.png", "image/png", std::string("PNG\0\r\n", 6)));
  list.set("WebSubresources", subresources);
  std::string why;
  std::shared_ptr<const WebArchive> archive = WebArchive::fromPropertyList(list, &why);
  ASSERT_NE(archive, nullptr) << why;
  ledger_->setArchive(7, archive);
  for (const char* url : {"http://a.test/page", "http://a.test/i.png", "http://a.test/gone.css", "http://a.test/next",
                          "http://a.test/other"})
    table_->add(url, TestURLPage("live"));
  URLRequest link(URL::URLWithString("http://a.test/next"));
  ledger_->recordNavigation(7, link);

  const std::string key = "X-Zarvo-Bridge-Key: " + bridge_->password() + "\r\n";
  const std::string fromPage = key + "X-Zarvo-Page: 7\r\nX-Zarvo-Main-Document: http://a.test/page#top\r\n";
  const struct {
    const char* target;
    std::string fields;
    const char* expected;  // the answer's start; null: the live page's answer
  } cases[] = {
      {"http://a.test/page", key + "X-Zarvo-Page: 7\r\n",
       "HTTP/1.1 200 OK\r\nContent-Type: text/html; charset=UTF-8\r\nContent-Length: 12\r\n"},
      {"http://a.test/i.png", fromPage, "HTTP/1.1 200 OK\r\nContent-Type: image/png\r\nContent-Length: 6\r\n"},
      {"http://a.test/gone.css", fromPage, "HTTP/1.1 404 Not Found\r\nContent-Length: 0\r\n"},
      // A link followed out of the saved page, a request of another page, one of another
      // document of the same page.
      {"http://a.test/next", fromPage, nullptr},
      {"http://a.test/i.png", key + "X-Zarvo-Page: 8\r\nX-Zarvo-Main-Document: http://a.test/page\r\n", nullptr},
      {"http://a.test/other", key + "X-Zarvo-Page: 7\r\nX-Zarvo-Main-Document: http://a.test/next\r\n", nullptr},
  };
  for (const auto& c : cases) {
    Client client(bridge_->port());
    client.send(std::string("GET ") + c.target + " HTTP/1.1\r\nHost: a.test\r\n" + c.fields + "\r\n");
    if (c.expected) {
      std::string head = client.readUntil("\r\n\r\n");
      EXPECT_EQ(head.rfind(c.expected, 0), 0u) << c.target << ": " << head;
    } else {
      std::string answer = client.readUntil("\r\n0\r\n\r\n");
      EXPECT_NE(answer.find("\r\n\r\n4\r\nlive\r\n"), std::string::npos) << c.target << ": " << answer;
    }
  }
  {
    // The archive's bytes as they are, and a second request on the same connection.
    Client client(bridge_->port());
    client.send("GET http://a.test/i.png HTTP/1.1\r\nHost: a.test\r\n" + fromPage + "\r\n");
    client.send("HEAD http://a.test/page HTTP/1.1\r\nHost: a.test\r\n" + fromPage + "\r\n");
    std::string answer = client.readUntil(std::string("PNG\0\r\n", 6));
    EXPECT_NE(answer.find(std::string("\r\n\r\nPNG\0\r\n", 10)), std::string::npos) << answer;
    answer = client.readUntil("\r\n\r\n");
    EXPECT_EQ(answer.rfind("HTTP/1.1 200 OK\r\nContent-Type: text/html; charset=UTF-8\r\nContent-Length: 12\r\n", 0),
              0u)
        << answer;
  }
  EXPECT_TRUE(table_->loadsOf("http://a.test/page").empty());
  EXPECT_TRUE(table_->loadsOf("http://a.test/gone.css").empty());
  EXPECT_EQ(table_->loadsOf("http://a.test/i.png").size(), 1u);  // page 8's
  EXPECT_EQ(table_->loadsOf("http://a.test/next").size(), 1u);

  // Once the page shows another document, its requests load as usual.
  ledger_->setArchive(7, nullptr);
  Client client(bridge_->port());
  client.send("GET http://a.test/page HTTP/1.1\r\nHost: a.test\r\n" + fromPage + "\r\n");
  EXPECT_NE(client.readUntil("\r\n0\r\n\r\n").find("\r\n\r\n4\r\nlive\r\n"), std::string::npos);
  EXPECT_EQ(table_->loadsOf("http://a.test/page").size(), 1u);
}

}  // namespace
}  // namespace sdk
