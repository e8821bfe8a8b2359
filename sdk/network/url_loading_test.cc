// URL connections and sessions over the built-in HTTP loader, against the loopback test
// server (sdk/network/testing/test_http_server.h).
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <fstream>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "sdk/foundation/app_home.h"
#include "sdk/foundation/ascii_case.h"
#include "sdk/foundation/clock.h"
#include "sdk/foundation/http_cookie_storage.h"
#include "sdk/foundation/run_loop.h"
#include "sdk/foundation/testing/test_url_protocol.h"
#include "sdk/foundation/url_cache.h"
#include "sdk/network/host_lookup.h"
#include "sdk/network/http_url_protocol.h"
#include "sdk/network/reachability.h"
#include "sdk/network/testing/test_http_server.h"
#include "sdk/network/testing/test_loopback_server.h"
#include "sdk/network/url_connection.h"
#include "sdk/network/url_session.h"
#include "sdk/security/testing/test_certificates.h"
#include "sdk/security/trust.h"

namespace sdk {
namespace {

using sdk_test::RunMainLoopUntil;

const std::string kText = [] {
  std::string text;
  for (int i = 0; i < 40; i++) text += "The quick brown fox jumps over the lazy dog. ";
  return text;
}();

// Every byte but letters and digits percent-encoded, for a query value.
std::string Escape(const std::string& text) {
  static const char kHex[] = "0123456789ABCDEF";
  std::string out;
  for (unsigned char c : text) {
    if (std::isalnum(c)) {
      out += char(c);
    } else {
      out += '%';
      out += kHex[c >> 4];
      out += kHex[c & 15];
    }
  }
  return out;
}

// A connection delegate that writes down what it is told, on the main thread.
class Recorder : public URLConnectionDelegate {
 public:
  std::function<std::optional<URLRequest>(const URLRequest&, const std::shared_ptr<const URLResponse>&)> onWillSend;
  std::function<void(const std::shared_ptr<const URLAuthenticationChallenge>&)> onChallenge;
  std::function<void(URLConnection&)> onData;
  bool authenticatesServerTrust = false;

  std::vector<std::string> events;
  std::string body;
  std::shared_ptr<const URLResponse> response;
  std::vector<std::shared_ptr<const URLAuthenticationChallenge>> challenges;
  Error error;
  bool ended = false;
  bool offThread = false;

  std::optional<URLRequest> connectionWillSendRequest(URLConnection&, const URLRequest& request,
                                                      const std::shared_ptr<const URLResponse>& redirect) override {
    note(redirect ? "redirect " + std::to_string(redirect->asHTTP()->statusCode()) + " " + Path(request.url())
                  : "send " + Path(request.url()));
    return onWillSend ? onWillSend(request, redirect) : request;
  }
  void connectionDidReceiveResponse(URLConnection&, const std::shared_ptr<const URLResponse>& r) override {
    response = r;
    body.clear();
    note("response " + std::to_string(r->asHTTP() ? r->asHTTP()->statusCode() : 0));
  }
  void connectionDidReceiveData(URLConnection& connection, const std::string& data) override {
    if (events.empty() || events.back() != "data") note("data");
    body += data;
    if (onData) onData(connection);
  }
  void connectionDidFinishLoading(URLConnection&) override {
    note("finish");
    ended = true;
  }
  void connectionDidFailWithError(URLConnection&, const Error& e) override {
    error = e;
    note("fail " + std::to_string(e.code()));
    ended = true;
  }
  bool connectionCanAuthenticateAgainstProtectionSpace(URLConnection& connection,
                                                       const URLProtectionSpace& space) override {
    if (space.authenticationMethod() == kURLAuthenticationMethodServerTrust) return authenticatesServerTrust;
    return URLConnectionDelegate::connectionCanAuthenticateAgainstProtectionSpace(connection, space);
  }
  void connectionDidReceiveAuthenticationChallenge(
      URLConnection& connection, const std::shared_ptr<const URLAuthenticationChallenge>& challenge) override {
    challenges.push_back(challenge);
    note("challenge " + challenge->protectionSpace().authenticationMethod());
    if (onChallenge) {
      onChallenge(challenge);
    } else {
      URLConnectionDelegate::connectionDidReceiveAuthenticationChallenge(connection, challenge);
    }
  }

  static std::string Path(const URL& url) {
    std::string path = url.percentEncodedPath().value_or("");
    if (std::optional<std::string> query = url.query()) path += "?" + *query;
    return path;
  }

 private:
  void note(std::string event) {
    if (!Thread::isMainThread()) offThread = true;
    events.push_back(std::move(event));
  }
};

class URLLoadingTest : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_TRUE(server_.ok()); }
  void TearDown() override {
    SecTrust::setAdditionalSystemAnchorsForTesting({});
    ReachabilityMonitor::useSystemState();
  }

  static void TrustTestRoot() {
    SecTrust::setAdditionalSystemAnchorsForTesting({sdk_test::TestCertificates::get().certificate("root")});
  }

  // Loads the request through a connection on the main loop until it ends.
  std::shared_ptr<Recorder> Load(const URLRequest& request, std::shared_ptr<Recorder> recorder = nullptr) {
    if (!recorder) recorder = std::make_shared<Recorder>();
    std::shared_ptr<URLConnection> connection = URLConnection::create(request, recorder);
    EXPECT_TRUE(RunMainLoopUntil([&] { return recorder->ended; }, 20)) << URLRequest(request).url().absoluteString();
    EXPECT_FALSE(recorder->offThread) << "every delegate call comes on the connection's loop";
    return recorder;
  }
  std::shared_ptr<Recorder> Load(const std::string& url, std::shared_ptr<Recorder> recorder = nullptr) {
    return Load(URLRequest(URL::URLWithString(url)), std::move(recorder));
  }
  // Starts a connection to the test server's path with that time-out interval.
  std::shared_ptr<URLConnection> StartTimed(const std::string& path, double timeout,
                                            const std::shared_ptr<Recorder>& recorder) {
    URLRequest request(URL::URLWithString(server_.http(path)));
    request.setTimeoutInterval(timeout);
    return URLConnection::create(request, recorder);
  }

  struct Result {
    std::string data;
    std::shared_ptr<const URLResponse> response;
    std::optional<Error> error;
    int calls = 0;
  };
  // Runs a data task of the session and waits for its completion.
  static Result Fetch(const std::shared_ptr<URLSession>& session, const URLRequest& request) {
    auto result = std::make_shared<Result>();
    std::mutex mutex;
    auto task = session->dataTaskWithRequest(
        request, [result, &mutex](const std::string& data, std::shared_ptr<const URLResponse> response,
                                  std::optional<Error> error) {
          std::lock_guard<std::mutex> lock(mutex);
          EXPECT_TRUE(session_queue_is_current(result));
          result->data = data;
          result->response = std::move(response);
          result->error = std::move(error);
          result->calls++;
        });
    task->resume();
    EXPECT_TRUE(RunMainLoopUntil(
        [&] {
          std::lock_guard<std::mutex> lock(mutex);
          return result->calls > 0;
        },
        20));
    std::lock_guard<std::mutex> lock(mutex);
    return *result;
  }
  static bool session_queue_is_current(const std::shared_ptr<Result>&) { return !Thread::isMainThread(); }

  static int64_t Status(const std::shared_ptr<const URLResponse>& response) {
    return response && response->asHTTP() ? response->asHTTP()->statusCode() : 0;
  }

  sdk_test::TestHTTPServer server_;
};

// Loads one after the other share the kept connection: each request still goes out as its
// own request says, with nothing of the one before it (method, body, fields, a HEAD's
// missing body).
TEST_F(URLLoadingTest, LoadsOneAfterAnotherSendOnlyWhatTheirOwnRequestSays) {
  struct Row {
    const char* method;
    const char* path;
    std::optional<std::string> body;
    const char* field;  // "X-Test: yes" sent when given
    std::vector<std::string> present;
    std::vector<std::string> absent;
    size_t size;  // of the body received, when no text is looked for
  };
  const std::vector<Row> rows = {
      {"PUT", "/echo?q=1", "payload", "X-Test", {"\"method\": \"PUT\"", "\"body\": \"payload\"", "X-Test"}, {}, 0},
      {"GET",
       "/echo",
       std::nullopt,
       nullptr,
       {"\"method\": \"GET\"", "\"body\": \"\""},
       {"X-Test", "Content-Length"},
       0},
      {"HEAD", "/bytes?n=3000", std::nullopt, nullptr, {}, {}, 0},
      {"GET", "/hello", std::nullopt, nullptr, {"hello"}, {}, 0},
      {"POST", "/echo", "x", nullptr, {"\"method\": \"POST\"", "\"body\": \"x\""}, {"X-Test"}, 0},
      {"GET", "/echo?again", std::nullopt, nullptr, {"\"method\": \"GET\"", "\"body\": \"\""}, {"Content-Type"}, 0},
  };
  for (const char* scheme : {"http", "https"}) {
    if (std::string(scheme) == "https") TrustTestRoot();
    for (const Row& row : rows) {
      std::string url = std::string(scheme) == "https" ? server_.https(row.path) : server_.http(row.path);
      SCOPED_TRACE(std::string(row.method) + " " + url);
      URLRequest request(URL::URLWithString(url));
      request.setHTTPMethod(row.method);
      if (row.body) request.setHTTPBody(*row.body);
      if (row.field) request.setValue("yes", row.field);
      auto recorder = Load(request);
      ASSERT_EQ(Status(recorder->response), 200) << recorder->events.back();
      for (const std::string& text : row.present) EXPECT_NE(recorder->body.find(text), std::string::npos) << text;
      for (const std::string& text : row.absent) EXPECT_EQ(recorder->body.find(text), std::string::npos) << text;
      if (row.present.empty()) {
        EXPECT_EQ(recorder->body.size(), row.size);
      }
    }
  }
}

// Each load of a chain starts from the delegate call that ends the one before, while that
// load's transfer is being put away, and the next ones start right after a load was
// cancelled in the middle of its body: each gets its own answer, whole and once.
TEST_F(URLLoadingTest, LoadsStartedAsOthersEndOrAfterACancelGetTheirOwnAnswers) {
  class Chain : public Recorder {
   public:
    std::function<void()> next;
    void connectionDidFinishLoading(URLConnection& connection) override {
      Recorder::connectionDidFinishLoading(connection);
      if (next) next();
    }
  };
  constexpr int kChain = 6;
  std::vector<std::shared_ptr<Chain>> chain;
  std::vector<std::shared_ptr<URLConnection>> connections;
  std::function<void(int)> start = [&](int k) {
    auto recorder = std::make_shared<Chain>();
    if (k + 1 < kChain) recorder->next = [&, k] { start(k + 1); };
    chain.push_back(recorder);
    std::string path = "/bytes?n=" + std::to_string(1000 * (k + 1)) + "&i=" + std::to_string(k);
    connections.push_back(URLConnection::create(URLRequest(URL::URLWithString(server_.http(path))), recorder));
  };
  start(0);
  ASSERT_TRUE(RunMainLoopUntil([&] { return int(chain.size()) == kChain && chain.back()->ended; }, 20));
  for (int k = 0; k < kChain; k++) {
    SCOPED_TRACE(k);
    EXPECT_EQ(chain[k]->events,
              (std::vector<std::string>{"send " + Recorder::Path(connections[k]->originalRequest().url()),
                                        "response 200", "data", "finish"}));
    EXPECT_EQ(chain[k]->body.size(), size_t(1000 * (k + 1)));
  }

  auto cut = std::make_shared<Recorder>();
  cut->onData = [](URLConnection& c) { c.cancel(); };
  auto cutConnection = URLConnection::create(URLRequest(URL::URLWithString(server_.http("/bytes?n=20000000"))), cut);
  ASSERT_TRUE(RunMainLoopUntil([&] { return !cut->body.empty(); }));
  for (const char* path : {"/hello", "/echo?after-cancel"}) {
    SCOPED_TRACE(path);
    auto recorder = Load(server_.http(path));
    ASSERT_EQ(Status(recorder->response), 200) << recorder->events.back();
    EXPECT_EQ(recorder->events.back(), "finish");
    EXPECT_NE(recorder->body.find(std::string(path) == "/hello" ? "hello" : "\"method\": \"GET\""), std::string::npos)
        << recorder->body;
  }
  EXPECT_EQ(cut->events.back(), "data") << "nothing reaches a cancelled connection's delegate";
}

// A keep-alive server that holds each answer until the test lets one more go, and counts
// the connections it accepted and the requests waiting.
class HeldAnswerServer {
 public:
  HeldAnswerServer() : state_(std::make_shared<State>()) {
    fd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    ::bind(fd_, reinterpret_cast<sockaddr*>(&address), sizeof address);
    ::listen(fd_, 32);
    ::getsockname(fd_, reinterpret_cast<sockaddr*>(&address), &length);
    port_ = ntohs(address.sin_port);
    acceptor_ = std::thread([this] {
      for (int client; (client = ::accept(fd_, nullptr, nullptr)) >= 0;) {
        state_->connections++;
        std::thread([state = state_, client] { Serve(state, client); }).detach();
      }
    });
  }
  ~HeldAnswerServer() {
    release(1 << 20);
    ::shutdown(fd_, SHUT_RDWR);
    ::close(fd_);
    acceptor_.join();
  }
  std::string url(int n) const { return "http://127.0.0.1:" + std::to_string(port_) + "/" + std::to_string(n); }
  int connections() const { return state_->connections.load(); }
  int waiting() {
    std::lock_guard<std::mutex> lock(state_->mutex);
    return state_->arrived - state_->released;
  }
  // Lets `count` more answers go.
  void release(int count) {
    std::lock_guard<std::mutex> lock(state_->mutex);
    state_->released += count;
    state_->changed.notify_all();
  }

 private:
  struct State {
    std::atomic<int> connections{0};
    std::mutex mutex;
    std::condition_variable changed;
    int arrived = 0;
    int released = 0;
    int answered = 0;
  };
  static void Serve(std::shared_ptr<State> state, int client) {
    std::string in;
    char buffer[4096];
    for (;;) {
      size_t end;
      while ((end = in.find("\r\n\r\n")) == std::string::npos) {
        ssize_t n = ::recv(client, buffer, sizeof buffer, 0);
        if (n <= 0) {
          ::close(client);
          return;
        }
        in.append(buffer, size_t(n));
      }
      in.erase(0, end + 4);
      {
        std::unique_lock<std::mutex> lock(state->mutex);
        state->arrived++;
        if (!state->changed.wait_for(lock, std::chrono::seconds(10),
                                     [&] { return state->answered < state->released; })) {
          ::close(client);
          return;
        }
        state->answered++;
      }
      static const char kReply[] = "HTTP/1.1 200 OK\r\nContent-Length: 2\r\n\r\nok";
      if (::send(client, kReply, sizeof kReply - 1, MSG_NOSIGNAL) < 0) {
        ::close(client);
        return;
      }
    }
  }

  std::shared_ptr<State> state_;  // shared with the connections' threads
  int fd_;
  int port_;
  std::thread acceptor_;
};

// Loads come in bursts with pauses between (a page's sub-resources, then the next
// page's): the connections a burst needed stay open however its loads end, one after the
// other here, and serve the next burst without a new connection.
TEST_F(URLLoadingTest, ConnectionsOfABurstServeTheNextBurst) {
  constexpr int kBurst = 6;
  HeldAnswerServer server;
  std::vector<std::shared_ptr<Recorder>> recorders;
  std::vector<std::shared_ptr<URLConnection>> connections;
  auto start = [&](int n) {
    recorders.push_back(std::make_shared<Recorder>());
    connections.push_back(URLConnection::create(URLRequest(URL::URLWithString(server.url(n))), recorders.back()));
  };
  auto ended = [&] { return int(std::count_if(recorders.begin(), recorders.end(), [](auto& r) { return r->ended; })); };
  for (int i = 0; i < kBurst; i++) start(i);
  ASSERT_TRUE(RunMainLoopUntil([&] { return server.waiting() == kBurst; }, 20));
  EXPECT_EQ(server.connections(), kBurst);
  for (int i = 1; i <= kBurst; i++) {
    server.release(1);
    ASSERT_TRUE(RunMainLoopUntil([&] { return ended() == i; }, 20));
  }
  server.release(kBurst);
  for (int i = 0; i < kBurst; i++) start(kBurst + i);
  ASSERT_TRUE(RunMainLoopUntil([&] { return ended() == 2 * kBurst; }, 20));
  for (const auto& r : recorders) EXPECT_EQ(r->body, "ok");
  EXPECT_EQ(server.connections(), kBurst) << "an idle connection of the first burst was closed";
}

// A keep-alive server on an IPv4 loopback address that answers every request at once with
// its name, then the request's head and body as received; a path with "slow" waits
// `slowSeconds` first. It counts the connections it accepted and those still open.
class EchoServer {
 public:
  // On `address` (host order) and `port` (0: any free one); ok() is false when it could
  // not listen there.
  EchoServer(std::string name, uint32_t address, int port = 0) : state_(std::make_shared<State>()) {
    state_->name = std::move(name);
    fd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in where{};
    where.sin_family = AF_INET;
    where.sin_addr.s_addr = htonl(address);
    where.sin_port = htons(uint16_t(port));
    socklen_t length = sizeof where;
    if (::bind(fd_, reinterpret_cast<sockaddr*>(&where), sizeof where) != 0 || ::listen(fd_, 32) != 0) {
      ::close(fd_);
      fd_ = -1;
      return;
    }
    ::getsockname(fd_, reinterpret_cast<sockaddr*>(&where), &length);
    port_ = ntohs(where.sin_port);
    acceptor_ = std::thread([fd = fd_, state = state_] {
      for (int client; (client = ::accept(fd, nullptr, nullptr)) >= 0;) {
        state->accepted++;
        state->open++;
        std::thread([state, client] { Serve(state, client); }).detach();
      }
    });
  }
  ~EchoServer() {
    if (fd_ < 0) return;
    ::shutdown(fd_, SHUT_RDWR);
    ::close(fd_);
    acceptor_.join();
  }
  bool ok() const { return fd_ >= 0; }
  int port() const { return port_; }
  int accepted() const { return state_->accepted.load(); }
  int open() const { return state_->open.load(); }
  void setSlowSeconds(double seconds) { state_->slowSeconds = seconds; }

 private:
  struct State {
    std::string name;
    std::atomic<int> accepted{0};
    std::atomic<int> open{0};
    std::atomic<double> slowSeconds{0};
  };
  static void Serve(std::shared_ptr<State> state, int client) {
    std::string in;
    char buffer[4096];
    for (;;) {
      size_t end;
      while ((end = in.find("\r\n\r\n")) == std::string::npos) {
        ssize_t n = ::recv(client, buffer, sizeof buffer, 0);
        if (n <= 0) {
          state->open--;
          ::close(client);
          return;
        }
        in.append(buffer, size_t(n));
      }
      std::string head = in.substr(0, end + 4);
      size_t length = 0;
      const std::string lower = sdk::AsciiLowercase(head);
      if (size_t at = lower.find("\r\ncontent-length:"); at != std::string::npos)
        length = size_t(std::atoll(head.c_str() + at + 17));
      while (in.size() < end + 4 + length) {
        ssize_t n = ::recv(client, buffer, sizeof buffer, 0);
        if (n <= 0) {
          state->open--;
          ::close(client);
          return;
        }
        in.append(buffer, size_t(n));
      }
      std::string body = in.substr(end + 4, length);
      in.erase(0, end + 4 + length);
      if (head.find("slow") < head.find("\r\n"))
        std::this_thread::sleep_for(std::chrono::duration<double>(state->slowSeconds.load()));
      std::string content = state->name + "\n" + head + body;
      std::string reply = "HTTP/1.1 200 OK\r\nContent-Length: " + std::to_string(content.size()) + "\r\n\r\n";
      if (!lower.starts_with("head ")) reply += content;
      if (::send(client, reply.data(), reply.size(), MSG_NOSIGNAL) < 0) {
        state->open--;
        ::close(client);
        return;
      }
    }
  }

  std::shared_ptr<State> state_;
  int fd_ = -1;
  int port_ = 0;
  std::thread acceptor_;
};

// Loads one after the other over the kept connection, each with its own request, through
// transfers that take over what the ones before them left: nothing of an earlier request
// (its method, body, fields, time-out, or the address its host name had) goes out with a
// later one. Two names on one port lead to two servers, so that an address given for one
// name and kept for the next request would send it to the wrong server.
TEST_F(URLLoadingTest, ATransferCarriesNothingOfTheRequestsBeforeIt) {
  // The second server takes the first one's port on 127.0.0.2, which something else may hold.
  std::unique_ptr<EchoServer> one, two;
  for (int i = 0; i < 5 && !(two && two->ok()); i++) {
    one = std::make_unique<EchoServer>("one", INADDR_LOOPBACK);
    ASSERT_TRUE(one->ok());
    two = std::make_unique<EchoServer>("two", 0x7f000002, one->port());
  }
  ASSERT_TRUE(two->ok()) << "no second server on 127.0.0.2 with the first one's port";
  one->setSlowSeconds(3);
  HostLookup::setResolverForTesting([](const std::string& name) {
    HostLookupResult result;
    sockaddr_storage address{};
    auto& in = reinterpret_cast<sockaddr_in&>(address);
    in.sin_family = AF_INET;
    in.sin_addr.s_addr = htonl(name.starts_with("two.") ? 0x7f000002 : INADDR_LOOPBACK);
    result.addresses.push_back(address);
    return result;
  });

  struct Row {
    const char* host;
    const char* method;
    const char* path;
    std::optional<std::string> body;
    bool field;          // "X-Carried: yes"
    double timeout;      // 0: the default
    const char* server;  // the name that answers
    std::vector<std::string> present;
    std::vector<std::string> absent;
  };
  const std::vector<Row> rows = {
      {"one.test", "PUT", "/a", "payload", true, 2, "one", {"PUT /a ", "X-Carried: yes", "payload"}, {}},
      {"two.test", "GET", "/b", std::nullopt, false, 0, "two", {"GET /b "}, {"X-Carried", "payload", "Content-Length"}},
      // Slower than the first request's time-out: it ends well only with its own.
      {"one.test", "GET", "/slow", std::nullopt, false, 0, "one", {"GET /slow "}, {"X-Carried", "Content-Length"}},
      {"two.test", "HEAD", "/c", std::nullopt, true, 0, "two", {}, {}},
      {"two.test", "POST", "/d", "x=1", false, 0, "two", {"POST /d ", "x=1"}, {"X-Carried"}},
      {"one.test", "DELETE", "/e", std::nullopt, false, 0, "one", {"DELETE /e "}, {"x=1", "X-Carried"}},
      {"two.test", "GET", "/f", std::nullopt, false, 0, "two", {"GET /f "}, {"x=1", "Content-Length", "Content-Type"}},
      {"one.test", "GET", "/g", std::nullopt, false, 0, "one", {"GET /g "}, {"DELETE", "X-Carried"}},
  };
  for (const Row& row : rows) {
    std::string url = "http://" + std::string(row.host) + ":" + std::to_string(one->port()) + row.path;
    SCOPED_TRACE(std::string(row.method) + " " + url);
    URLRequest request(URL::URLWithString(url));
    request.setHTTPMethod(row.method);
    if (row.body) request.setHTTPBody(*row.body);
    if (row.field) request.setValue("yes", "X-Carried");
    if (row.timeout > 0) request.setTimeoutInterval(row.timeout);
    auto recorder = Load(request);
    ASSERT_EQ(Status(recorder->response), 200) << recorder->events.back();
    if (std::string(row.method) == "HEAD") {
      EXPECT_EQ(recorder->body, "");
      continue;
    }
    EXPECT_EQ(recorder->body.substr(0, recorder->body.find('\n')), row.server) << recorder->body;
    for (const std::string& text : row.present) EXPECT_NE(recorder->body.find(text), std::string::npos) << text;
    for (const std::string& text : row.absent) EXPECT_EQ(recorder->body.find(text), std::string::npos) << text;
  }
  EXPECT_EQ(one->accepted(), 1) << "the kept connection to one.test was not used again";
  EXPECT_EQ(two->accepted(), 1) << "the kept connection to two.test was not used again";
}

// Many loads of every method one after the other, then bursts: every load after the first
// takes a kept connection, and none is left behind open beside the ones kept (libcurl
// keeps the connections of the handles a load's transfers go through).
TEST_F(URLLoadingTest, ConnectionsAreUsedAgainAndNoneIsLeftBehind) {
  EchoServer server("echo", INADDR_LOOPBACK);
  ASSERT_TRUE(server.ok());
  const std::string base = "http://127.0.0.1:" + std::to_string(server.port());
  const char* methods[] = {"GET", "HEAD", "POST", "PUT", "DELETE", "OPTIONS"};
  for (int i = 0; i < 36; i++) {
    URLRequest request(URL::URLWithString(base + "/" + std::to_string(i)));
    request.setHTTPMethod(methods[i % 6]);
    if (i % 3 == 2) request.setHTTPBody(std::string(size_t(i * 100), 'b'));
    auto recorder = Load(request);
    ASSERT_EQ(Status(recorder->response), 200) << i << " " << recorder->events.back();
  }
  EXPECT_EQ(server.accepted(), 1);
  EXPECT_EQ(server.open(), 1);

  constexpr int kBurst = 10;
  for (int round = 0; round < 3; round++) {
    std::vector<std::shared_ptr<Recorder>> recorders;
    std::vector<std::shared_ptr<URLConnection>> connections;
    for (int i = 0; i < kBurst; i++) {
      URLRequest request(URL::URLWithString(base + "/burst" + std::to_string(i)));
      request.setHTTPMethod(methods[i % 6]);
      recorders.push_back(std::make_shared<Recorder>());
      connections.push_back(URLConnection::create(request, recorders.back()));
    }
    ASSERT_TRUE(RunMainLoopUntil(
        [&] { return std::all_of(recorders.begin(), recorders.end(), [](auto& r) { return r->ended; }); }, 20));
    for (const auto& r : recorders) EXPECT_EQ(Status(r->response), 200) << r->events.back();
  }
  // A burst needs at most one connection per load; those of the first serve the others.
  EXPECT_LE(server.accepted(), kBurst);
  EXPECT_EQ(server.open(), server.accepted()) << "a connection was closed: the next burst connects again";
}

TEST_F(URLLoadingTest, TheDelegateSeesEveryRedirectOfAChain) {
  auto recorder = std::make_shared<Recorder>();
  std::shared_ptr<URLConnection> connection =
      URLConnection::create(URLRequest(URL::URLWithString(server_.http("/redirect/3"))), recorder);
  ASSERT_TRUE(RunMainLoopUntil([&] { return recorder->ended; }));
  EXPECT_EQ(recorder->events,
            (std::vector<std::string>{"send /redirect/3", "redirect 302 /redirect/2", "redirect 302 /redirect/1",
                                      "redirect 302 /redirect/0", "response 200", "data", "finish"}));
  EXPECT_EQ(recorder->body, "end");
  EXPECT_EQ(Recorder::Path(connection->currentRequest().url()), "/redirect/0");
  EXPECT_EQ(Recorder::Path(connection->originalRequest().url()), "/redirect/3");
  EXPECT_EQ(recorder->response->url().absoluteString(), server_.http("/redirect/0"));
}

TEST_F(URLLoadingTest, ARefusedRedirectEndsWithTheRedirectResponse) {
  auto recorder = std::make_shared<Recorder>();
  recorder->onWillSend = [](const URLRequest& request, const std::shared_ptr<const URLResponse>& redirect) {
    return redirect ? std::nullopt : std::optional<URLRequest>(request);
  };
  Load(URLRequest(URL::URLWithString(server_.http("/redirect/2?status=301"))), recorder);
  EXPECT_EQ(recorder->events,
            (std::vector<std::string>{"send /redirect/2?status=301", "redirect 301 /redirect/1?status=301",
                                      "response 301", "finish"}));
  EXPECT_EQ(recorder->response->asHTTP()->valueForHTTPHeaderField("Location"), "/redirect/1?status=301");
}

TEST_F(URLLoadingTest, TheSeventeenthRedirectFails) {
  auto recorder = Load(server_.http("/redirect/17"));
  EXPECT_EQ(recorder->error.code(), kURLErrorHTTPTooManyRedirects);
  EXPECT_EQ(std::count_if(recorder->events.begin(), recorder->events.end(),
                          [](const std::string& e) { return e.rfind("redirect", 0) == 0; }),
            16);
  // Sixteen are followed.
  EXPECT_EQ(Load(server_.http("/redirect/16"))->body, "end");
}

TEST_F(URLLoadingTest, LooselyWrittenLocationsAreEscaped) {
  struct Case {
    const char* location;
    const char* expected;  // the redirect's URL as the owner sees it
  };
  const Case cases[] = {
      {"/a?x[]=1|2 3", "/a?x%5B%5D=1%7C2%203"},     {"/a%zz%4", "/a%25zz%254"},
      {"/caf\xc3\xa9#f{1}", "/caf%C3%A9#f%7B1%7D"}, {"http://[::1]:8/p[1]", "http://[::1]:8/p%5B1%5D"},
      {"//[::1]/q?[", "http://[::1]/q?%5B"},        {"/ok%20already", "/ok%20already"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.location);
    std::string seen;
    auto recorder = std::make_shared<Recorder>();
    recorder->onWillSend = [&](const URLRequest& request, const std::shared_ptr<const URLResponse>& redirect) {
      if (!redirect) return std::optional<URLRequest>(request);
      seen = request.url().absoluteString();
      return std::optional<URLRequest>();  // refused: only the URL counts here
    };
    std::string query = "location=" + Escape(c.location);
    Load(URLRequest(URL::URLWithString(server_.http("/redirect-to?" + query))), recorder);
    std::string expected = c.expected;
    if (expected[0] == '/' && expected[1] != '/') expected = server_.http(expected);
    EXPECT_EQ(seen, expected);
  }
}

TEST_F(URLLoadingTest, ASeeOtherRedirectOfAPostBecomesAGet) {
  URLRequest request(URL::URLWithString(server_.http("/redirect/1?status=303")));
  request.setHTTPMethod("POST");
  request.setHTTPBody("form=1");
  request.setValue("application/x-www-form-urlencoded", "Content-Type");
  std::vector<URLRequest> sent;
  auto recorder = std::make_shared<Recorder>();
  recorder->onWillSend = [&](const URLRequest& r, const std::shared_ptr<const URLResponse>&) {
    sent.push_back(r);
    return r;
  };
  Load(request, recorder);
  ASSERT_EQ(sent.size(), 2u);
  EXPECT_EQ(sent[1].HTTPMethod(), "GET");
  EXPECT_FALSE(sent[1].HTTPBody());
  EXPECT_FALSE(sent[1].valueForHTTPHeaderField("Content-Type"));
  EXPECT_EQ(recorder->body, "end");
}

TEST_F(URLLoadingTest, BodiesArriveDecoded) {
  for (const char* path : {"/gzip", "/deflate", "/chunked"}) {
    SCOPED_TRACE(path);
    auto recorder = Load(server_.http(path));
    EXPECT_EQ(recorder->events.back(), "finish");
    EXPECT_EQ(recorder->body, kText);
  }
  EXPECT_EQ(Load(server_.http("/gzip"))->response->asHTTP()->valueForHTTPHeaderField("Content-Encoding"), "gzip");
}

TEST_F(URLLoadingTest, AConditionalRequestGetsItsNotModified) {
  auto fresh = Load(server_.http("/etag"));
  EXPECT_EQ(Status(fresh->response), 200);
  EXPECT_EQ(fresh->body, "tagged");
  URLRequest again(URL::URLWithString(server_.http("/etag")));
  again.setValue(fresh->response->asHTTP()->valueForHTTPHeaderField("ETag"), "If-None-Match");
  auto notModified = Load(again);
  EXPECT_EQ(notModified->events, (std::vector<std::string>{"send /etag", "response 304", "finish"}));
  EXPECT_EQ(notModified->body, "");
}

TEST_F(URLLoadingTest, BasicAndDigestLoginsAreAnswered) {
  struct Case {
    const char* path;
    const char* method;
    const char* realm;
    bool proxy;
  };
  const Case cases[] = {
      {"/basic", kURLAuthenticationMethodHTTPBasic, "basic realm", false},
      {"/digest", kURLAuthenticationMethodHTTPDigest, "digest realm", false},
      {"/proxy-basic", kURLAuthenticationMethodHTTPBasic, "basic realm", true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path);
    // A wrong password first, then the right one.
    auto recorder = std::make_shared<Recorder>();
    recorder->onChallenge = [&recorder](const std::shared_ptr<const URLAuthenticationChallenge>& challenge) {
      bool first = recorder->challenges.size() == 1;
      challenge->sender()->useCredential(
          URLCredential("user", first ? "wrong" : "secret", kURLCredentialPersistenceNone), challenge);
    };
    Load(server_.http(c.path), recorder);
    EXPECT_EQ(recorder->body, "welcome user");
    ASSERT_EQ(recorder->challenges.size(), 2u);
    for (int i = 0; i < 2; i++) {
      const auto& challenge = *recorder->challenges[size_t(i)];
      EXPECT_EQ(challenge.protectionSpace().authenticationMethod(), c.method);
      EXPECT_EQ(challenge.protectionSpace().realm(), c.realm);
      EXPECT_EQ(challenge.protectionSpace().host(), "127.0.0.1");
      EXPECT_EQ(challenge.protectionSpace().port(), server_.httpPort());
      EXPECT_EQ(challenge.protectionSpace().isProxy(), c.proxy);
      EXPECT_EQ(Status(challenge.failureResponse()), c.proxy ? 407 : 401);
      EXPECT_EQ(challenge.previousFailureCount(), i);
      EXPECT_EQ(challenge.proposedCredential().has_value(), i == 1);
    }
    EXPECT_EQ(recorder->challenges[1]->proposedCredential()->password(), "wrong");
  }
}

TEST_F(URLLoadingTest, ALoginAnsweredWithoutCredentialOrCancelled) {
  auto without = std::make_shared<Recorder>();
  without->onChallenge = [](const std::shared_ptr<const URLAuthenticationChallenge>& challenge) {
    challenge->sender()->continueWithoutCredentialForAuthenticationChallenge(challenge);
  };
  Load(server_.http("/basic"), without);
  EXPECT_EQ(without->events,
            (std::vector<std::string>{"send /basic", "challenge " + std::string(kURLAuthenticationMethodHTTPBasic),
                                      "response 401", "data", "finish"}));
  EXPECT_EQ(without->body, "denied");

  auto cancelled = std::make_shared<Recorder>();
  cancelled->onChallenge = [](const std::shared_ptr<const URLAuthenticationChallenge>& challenge) {
    challenge->sender()->cancelAuthenticationChallenge(challenge);
  };
  Load(server_.http("/digest"), cancelled);
  EXPECT_EQ(cancelled->error.code(), kURLErrorUserCancelledAuthentication);
  EXPECT_FALSE(cancelled->response);
}

TEST_F(URLLoadingTest, CookiesAreKeptAndSent) {
  std::shared_ptr<HTTPCookieStorage> shared = HTTPCookieStorage::storageWithFile("");
  HTTPCookieStorage::setSharedHTTPCookieStorage(shared);
  Load(server_.http("/set-cookie"));
  EXPECT_EQ(shared->cookiesForURL(URL::URLWithString(server_.http("/"))).size(), 2u);
  EXPECT_EQ(Load(server_.http("/cookies"))->body, "a=1; b=2");
  URLRequest without(URL::URLWithString(server_.http("/cookies")));
  without.setHTTPShouldHandleCookies(false);
  EXPECT_EQ(Load(without)->body, "");

  // An ephemeral session keeps its cookies to itself; a default one shares them.
  HTTPCookieStorage::setSharedHTTPCookieStorage(HTTPCookieStorage::storageWithFile(""));
  auto ephemeral = URLSession::sessionWithConfiguration(URLSessionConfiguration::ephemeralSessionConfiguration());
  EXPECT_EQ(Fetch(ephemeral, URLRequest(URL::URLWithString(server_.http("/set-cookie")))).data, "ok");
  EXPECT_EQ(Fetch(ephemeral, URLRequest(URL::URLWithString(server_.http("/cookies")))).data, "a=1; b=2");
  EXPECT_TRUE(HTTPCookieStorage::sharedHTTPCookieStorage()->cookies().empty());
  auto standard = URLSession::sessionWithConfiguration(URLSessionConfiguration::defaultSessionConfiguration());
  EXPECT_EQ(Fetch(standard, URLRequest(URL::URLWithString(server_.http("/cookies")))).data, "");
  Fetch(standard, URLRequest(URL::URLWithString(server_.http("/set-cookie"))));
  EXPECT_EQ(HTTPCookieStorage::sharedHTTPCookieStorage()->cookies().size(), 2u);
  HTTPCookieStorage::setSharedHTTPCookieStorage(nullptr);
}

TEST_F(URLLoadingTest, AConnectionCallsItsDelegateInTheModesItWasScheduledIn) {
  const std::string mode = "URLLoadingTestMode";
  auto recorder = std::make_shared<Recorder>();
  std::shared_ptr<URLConnection> connection =
      URLConnection::create(URLRequest(URL::URLWithString(server_.http("/hello"))), recorder, false);
  RunMainLoopUntil([] { return false; }, 0.2);
  EXPECT_TRUE(recorder->events.empty()) << "not started";
  connection->scheduleInRunLoop(RunLoop::main(), mode);
  connection->start();
  RunMainLoopUntil([] { return false; }, 0.3);  // the default mode only
  EXPECT_TRUE(recorder->events.empty());
  for (int i = 0; i < 100 && !recorder->ended; i++) RunLoop::main().runMode(mode, Clock::now() + 0.1);
  EXPECT_EQ(recorder->events, (std::vector<std::string>{"send /hello", "response 200", "data", "finish"}));
}

TEST_F(URLLoadingTest, OnlyADefaultSessionFillsTheSharedCache) {
  // A shared cache that notes what it is given.
  class Cache : public URLCache {
   public:
    Cache() : URLCache(1 << 20, 0, "") {}
    void storeCachedResponse(const std::shared_ptr<const CachedURLResponse>&, const URLRequest& request) override {
      std::lock_guard<std::mutex> lock(mutex);
      stored.push_back(Recorder::Path(request.url()));
    }
    std::mutex mutex;
    std::vector<std::string> stored;
  };
  auto cache = std::make_shared<Cache>();
  URLCache::setSharedURLCache(cache);
  Fetch(URLSession::sessionWithConfiguration(URLSessionConfiguration::ephemeralSessionConfiguration()),
        URLRequest(URL::URLWithString(server_.http("/hello?ephemeral"))));
  Fetch(URLSession::sessionWithConfiguration(URLSessionConfiguration::defaultSessionConfiguration()),
        URLRequest(URL::URLWithString(server_.http("/hello?default"))));
  URLCache::setSharedURLCache(nullptr);
  std::lock_guard<std::mutex> lock(cache->mutex);
  EXPECT_EQ(cache->stored, std::vector<std::string>{"/hello?default"});
}

TEST_F(URLLoadingTest, CancelEndsEverything) {
  // A connection: nothing after cancel, though the body goes on coming.
  auto recorder = std::make_shared<Recorder>();
  std::shared_ptr<URLConnection> connection;
  recorder->onData = [](URLConnection& c) { c.cancel(); };
  connection = URLConnection::create(URLRequest(URL::URLWithString(server_.http("/bytes?n=20000000"))), recorder);
  ASSERT_TRUE(RunMainLoopUntil([&] { return !recorder->body.empty(); }));
  size_t events = recorder->events.size();
  RunMainLoopUntil([] { return false; }, 0.5);
  EXPECT_EQ(recorder->events.size(), events);
  EXPECT_EQ(recorder->events.back(), "data");

  // A session's task: its handler once, with -999.
  auto session = URLSession::sessionWithConfiguration(URLSessionConfiguration::defaultSessionConfiguration());
  std::atomic<int> calls{0};
  std::atomic<int64_t> code{0};
  auto task = session->dataTaskWithRequest(
      URLRequest(URL::URLWithString(server_.http("/slow?delay=3"))),
      [&](const std::string&, std::shared_ptr<const URLResponse>, std::optional<Error> error) {
        calls++;
        code = error ? error->code() : 0;
      });
  task->resume();
  RunMainLoopUntil([] { return false; }, 0.2);
  task->cancel();
  task->cancel();
  RunMainLoopUntil([] { return false; }, 0.5);
  EXPECT_EQ(calls.load(), 1);
  EXPECT_EQ(code.load(), kURLErrorCancelled);
  EXPECT_EQ(task->state(), URLSessionDataTask::kCompleted);
}

TEST_F(URLLoadingTest, FailuresGetTheirCodes) {
  // A machine on a network, whatever this one's routes say: without one, every failure to
  // reach a host is "not connected", as the cases at the end show.
  ReachabilityMonitor::setAccessType(kReachabilityReachable);
  URLRequest slow(URL::URLWithString(server_.http("/slow?delay=5")));
  slow.setTimeoutInterval(0.5);
  double started = Clock::monotonic();
  EXPECT_EQ(Load(slow)->error.code(), kURLErrorTimedOut);
  EXPECT_LT(Clock::monotonic() - started, 4);

  EXPECT_EQ(Load("http://nowhere.invalid/")->error.code(), kURLErrorCannotFindHost);
  int unused = sdk_test::UnusedLoopbackPort();
  EXPECT_EQ(Load("http://127.0.0.1:" + std::to_string(unused) + "/")->error.code(), kURLErrorCannotConnectToHost);
  EXPECT_EQ(Load(server_.http("/drop"))->error.code(), kURLErrorNetworkConnectionLost);
  // A switch of protocols nobody asked for, and bytes after it: no answer, and no data
  // without one.
  std::shared_ptr<Recorder> switched = Load(server_.http("/respond?status=101&body=raw%20bytes&length=0"));
  EXPECT_EQ(switched->error.code(), kURLErrorBadServerResponse);
  EXPECT_EQ(std::count(switched->events.begin(), switched->events.end(), "data"), 0);
  ReachabilityMonitor::setAccessType(0);
  EXPECT_EQ(Load("http://nowhere.invalid/")->error.code(), kURLErrorNotConnectedToInternet);
  EXPECT_EQ(Load("http://127.0.0.1:" + std::to_string(unused) + "/")->error.code(), kURLErrorNotConnectedToInternet);
  ReachabilityMonitor::useSystemState();

  URLRequest badMethod(URL::URLWithString(server_.http("/echo")));
  badMethod.setHTTPMethod("GET /x HTTP/1.1\r\n");
  EXPECT_NE(Load(badMethod)->error.code(), 0);
  EXPECT_EQ(server_.fetch("/log").find("/x"), std::string::npos);
}

// A body that goes wrong once its response has come ends the load as failed, after the
// response and the bytes that came: never as a finished load. A stall counts as idle
// although libcurl keeps calling while it waits.
TEST_F(URLLoadingTest, ABodyCutShortFailsAfterItsResponse) {
  struct Case {
    const char* path;
    double timeout;
    int64_t code;
  } cases[] = {
      {"/hostile/reset", 60, kURLErrorNetworkConnectionLost},
      {"/hostile/short", 60, kURLErrorNetworkConnectionLost},
      {"/hostile/bad-chunk", 60, kURLErrorNetworkConnectionLost},
      {"/hostile/stall", 1, kURLErrorTimedOut},
  };
  for (const Case& c : cases) {
    URLRequest request(URL::URLWithString(server_.http(c.path)));
    request.setTimeoutInterval(c.timeout);
    auto recorder = Load(request);
    EXPECT_EQ(recorder->events, (std::vector<std::string>{std::string("send ") + c.path, "response 200", "data",
                                                          "fail " + std::to_string(c.code)}))
        << c.path;
    EXPECT_EQ(recorder->body.substr(0, 15), "<!DOCTYPE html>") << c.path;
  }
}

// Loads that run together each time out by their own interval: one with a short interval
// that starts after one with a long interval fails when its own time is up, and loads whose
// bytes keep coming are not failed by the checks the others' time-outs make.
TEST_F(URLLoadingTest, LoadsRunningTogetherTimeOutEachByItsOwnInterval) {
  auto longDrip = std::make_shared<Recorder>();
  auto shortDrip = std::make_shared<Recorder>();
  auto stall = std::make_shared<Recorder>();
  std::shared_ptr<URLConnection> longConnection = StartTimed("/hostile/drip?every=0.05", 60, longDrip);
  ASSERT_TRUE(RunMainLoopUntil([&] { return longDrip->response != nullptr; }, 20));
  std::shared_ptr<URLConnection> shortConnection = StartTimed("/hostile/drip?every=0.05", 1, shortDrip);
  std::shared_ptr<URLConnection> stallConnection = StartTimed("/hostile/stall", 0.5, stall);
  // Far less than the long load's minute.
  ASSERT_TRUE(RunMainLoopUntil([&] { return stall->ended; }, 20));
  EXPECT_EQ(stall->error.code(), kURLErrorTimedOut);
  // Three seconds of drops, through several checks of the short interval.
  ASSERT_TRUE(RunMainLoopUntil([&] { return shortDrip->body.size() >= 60 || shortDrip->ended; }, 20));
  EXPECT_FALSE(shortDrip->ended) << shortDrip->error.code();
  EXPECT_FALSE(longDrip->ended) << longDrip->error.code();
  longConnection->cancel();
  shortConnection->cancel();
}

// The loads' time-outs share one timer, moved to the earliest check due: a load started
// with a long interval while the others' checks run does not put off the check of one
// with a short interval, which times out when its own time is up.
TEST_F(URLLoadingTest, ALoadStartedWithALongerTimeOutPutsOffNoEarlierCheck) {
  // A drip that never goes idle keeps the checks coming every half second.
  auto drip = std::make_shared<Recorder>();
  std::shared_ptr<URLConnection> dripConnection = StartTimed("/hostile/drip?every=0.05", 0.5, drip);
  auto stall = std::make_shared<Recorder>();
  std::shared_ptr<URLConnection> stallConnection = StartTimed("/hostile/stall", 2, stall);
  // A second of drops: the checks have run past their first.
  ASSERT_TRUE(RunMainLoopUntil([&] { return drip->body.size() >= 20 || drip->ended; }, 20));
  ASSERT_FALSE(drip->ended) << drip->error.code();
  auto slow = std::make_shared<Recorder>();
  std::shared_ptr<URLConnection> slowConnection = StartTimed("/slow?delay=30", 60, slow);
  // Far less than the slow load's minute.
  ASSERT_TRUE(RunMainLoopUntil([&] { return stall->ended; }, 20));
  EXPECT_EQ(stall->error.code(), kURLErrorTimedOut);
  EXPECT_FALSE(drip->ended) << drip->error.code();
  EXPECT_FALSE(slow->ended) << slow->error.code();
  dripConnection->cancel();
  slowConnection->cancel();
}

// 10 MB of gzip may stand for 10 GiB: past 64 MiB at more than 200 decoded bytes per
// coded byte the load fails, and what came before arrived in pieces.
TEST_F(URLLoadingTest, ABodyThatDecodesFarBeyondItsSizeFails) {
  auto recorder = Load(server_.http("/hostile/bomb?gib=1"));
  EXPECT_EQ(recorder->error.code(), kURLErrorDataLengthExceedsMaximum);
  EXPECT_GT(recorder->body.size(), 63u << 20);
  EXPECT_LE(recorder->body.size(), 64u << 20);
  EXPECT_EQ(recorder->body.substr(0, 15), "<!DOCTYPE html>");
}

// A held connection's transfer reads nothing more from the server, and does not time out
// while held; let go, the whole body comes.
TEST_F(URLLoadingTest, AHeldConnectionReadsNothingUntilLetGo) {
  URLRequest request(URL::URLWithString(server_.http("/hostile/big?mib=32")));
  request.setTimeoutInterval(0.5);
  auto recorder = std::make_shared<Recorder>();
  std::shared_ptr<URLConnection> connection = URLConnection::create(request, recorder, false);
  connection->setPaused(true);
  connection->start();
  ASSERT_TRUE(RunMainLoopUntil([&] { return recorder->response != nullptr; }, 20));
  RunMainLoopUntil([] { return false; }, 1.5);
  EXPECT_EQ(recorder->body.size(), 0u);
  EXPECT_FALSE(recorder->ended);
  connection->setPaused(false);
  ASSERT_TRUE(RunMainLoopUntil([&] { return recorder->ended; }, 20));
  EXPECT_EQ(recorder->events.back(), "finish");
  EXPECT_EQ(recorder->body.size(), 32u << 20);
}

// A kept connection may be gone by the time the next load takes it: the server closed it
// after its answer, or closes it (or resets it) when the next request arrives. The next
// load goes on over a fresh connection and ends at once, never waiting for a socket that
// will not speak again.
TEST_F(URLLoadingTest, AKeptConnectionTheServerClosedGivesWayToAFreshOne) {
  enum class Close { kAfterAnswer, kOnNextRequest, kResetOnNextRequest };
  for (Close how : {Close::kAfterAnswer, Close::kOnNextRequest, Close::kResetOnNextRequest}) {
    SCOPED_TRACE(int(how));
    sdk_test::LoopbackServer server;
    ASSERT_TRUE(server.ok());
    const std::string base = "http://127.0.0.1:" + std::to_string(server.port());
    static const std::string kReply = "HTTP/1.1 200 OK\r\nContent-Length: 2\r\n\r\nok";
    auto first = std::make_shared<Recorder>();
    std::shared_ptr<URLConnection> one = URLConnection::create(URLRequest(URL::URLWithString(base + "/1")), first);
    ASSERT_TRUE(RunMainLoopUntil([&] { return server.connectionWaiting(); }, 5));
    ASSERT_TRUE(server.accept());
    EXPECT_NE(server.receiveHead().find("GET /1 "), std::string::npos);
    ASSERT_TRUE(server.send(kReply));
    ASSERT_TRUE(RunMainLoopUntil([&] { return first->ended; }, 10));
    EXPECT_EQ(first->events.back(), "finish");
    if (how == Close::kAfterAnswer) server.closeConnection();

    auto second = std::make_shared<Recorder>();
    std::shared_ptr<URLConnection> two = URLConnection::create(URLRequest(URL::URLWithString(base + "/2")), second);
    if (how != Close::kAfterAnswer) {
      // The kept connection carries the next request; the server goes away instead of answering.
      ASSERT_TRUE(RunMainLoopUntil([&] { return server.readable(); }, 5)) << "the kept connection was not taken";
      EXPECT_NE(server.receiveHead().find("GET /2 "), std::string::npos);
      if (how == Close::kResetOnNextRequest) {
        server.resetConnection();
      } else {
        server.closeConnection();
      }
    }
    ASSERT_TRUE(RunMainLoopUntil([&] { return server.connectionWaiting(); }, 5)) << "no fresh connection";
    ASSERT_TRUE(server.accept());
    EXPECT_NE(server.receiveHead().find("GET /2 "), std::string::npos);
    ASSERT_TRUE(server.send(kReply));
    ASSERT_TRUE(RunMainLoopUntil([&] { return second->ended; }, 5)) << "the load waits on the closed connection";
    EXPECT_EQ(second->events, (std::vector<std::string>{"send /2", "response 200", "data", "finish"}));
    EXPECT_EQ(second->body, "ok");
  }
}

// The response keeps the server's fields in their order: a name that comes again (in any
// case) adds its value to the first after a comma, and a folded line continues the field
// the line before it set, also when that line added to an earlier field.
TEST_F(URLLoadingTest, RepeatedAndFoldedHeaderLinesJoinTheirFields) {
  sdk_test::LoopbackServer server;
  ASSERT_TRUE(server.ok());
  auto recorder = std::make_shared<Recorder>();
  std::shared_ptr<URLConnection> connection = URLConnection::create(
      URLRequest(URL::URLWithString("http://127.0.0.1:" + std::to_string(server.port()) + "/fields")), recorder);
  ASSERT_TRUE(RunMainLoopUntil([&] { return server.connectionWaiting(); }, 5));
  ASSERT_TRUE(server.accept());
  EXPECT_NE(server.receiveHead().find("GET /fields "), std::string::npos);
  ASSERT_TRUE(
      server.send("HTTP/1.1 200 OK\r\n"
                  "X-A: one\r\n"
                  "X-B: two\r\n"
                  "x-a: three\r\n"
                  "  more\r\n"
                  "X-C: c\r\n"
                  "\tfolded\r\n"
                  "Content-Length: 2\r\n"
                  "\r\n"
                  "ok"));
  ASSERT_TRUE(RunMainLoopUntil([&] { return recorder->ended; }, 10));
  ASSERT_EQ(recorder->events, (std::vector<std::string>{"send /fields", "response 200", "data", "finish"}));
  ASSERT_TRUE(recorder->response && recorder->response->asHTTP());
  EXPECT_EQ(
      recorder->response->asHTTP()->allHeaderFields(),
      (HTTPHeaderFields{{"X-A", "one,three more"}, {"X-B", "two"}, {"X-C", "c folded"}, {"Content-Length", "2"}}));
  EXPECT_EQ(recorder->body, "ok");
}

TEST_F(URLLoadingTest, WhatTheRequestSaysIsSent) {
  URLRequest request(URL::URLWithString(server_.http("/echo?q=1")));
  request.setHTTPMethod("PUT");
  request.setHTTPBody("payload");
  request.setValue("yes", "X-Test");
  request.setValue("", "X-Empty");
  request.setValue("a\r\nX-Injected: 1", "X-Bad");
  auto recorder = Load(request);
  const std::string& echo = recorder->body;
  EXPECT_NE(echo.find("\"method\": \"PUT\""), std::string::npos) << echo;
  EXPECT_NE(echo.find("\"path\": \"/echo?q=1\""), std::string::npos) << echo;
  EXPECT_NE(echo.find("\"body\": \"payload\""), std::string::npos) << echo;
  EXPECT_NE(echo.find("[\"X-Test\", \"yes\"]"), std::string::npos) << echo;
  EXPECT_NE(echo.find("[\"X-Empty\", \"\"]"), std::string::npos) << echo;
  EXPECT_EQ(echo.find("X-Injected"), std::string::npos) << echo;
  EXPECT_EQ(echo.find("X-Bad"), std::string::npos) << echo;
  EXPECT_EQ(echo.find("Expect"), std::string::npos) << echo;
  EXPECT_NE(echo.find("gzip"), std::string::npos) << "bodies are asked for compressed: " << echo;
}

TEST_F(URLLoadingTest, DefaultEvaluationFailsEachBadChainWithItsCode) {
  struct Case {
    const char* host;
    bool testRootTrusted;
    int64_t code;  // 0: loads
  };
  const Case cases[] = {
      {"right.test", true, 0},
      // (Another name for the same server: the connection to right.test, accepted while
      // the test root was trusted, would be taken again.)
      {"localhost", false, kURLErrorServerCertificateHasUnknownRoot},
      {"foreign.test", true, kURLErrorServerCertificateHasUnknownRoot},
      {"wrong.test", true, kURLErrorServerCertificateUntrusted},
      {"expired.test", true, kURLErrorServerCertificateHasBadDate},
      {"notyet.test", true, kURLErrorServerCertificateNotYetValid},
      {"selfsigned.test", true, kURLErrorServerCertificateUntrusted},
  };
  auto session = URLSession::sessionWithConfiguration(URLSessionConfiguration::ephemeralSessionConfiguration());
  for (const Case& c : cases) {
    SCOPED_TRACE(c.host);
    if (c.testRootTrusted) {
      TrustTestRoot();
    } else {
      SecTrust::setAdditionalSystemAnchorsForTesting({});
    }
    std::string path = std::string("/hello?") + c.host + (c.testRootTrusted ? "" : "-untrusted");
    Result result = Fetch(session, URLRequest(URL::URLWithString(server_.https(path, c.host))));
    if (c.code == 0) {
      EXPECT_FALSE(result.error);
      EXPECT_EQ(result.data, "hello");
    } else {
      ASSERT_TRUE(result.error);
      EXPECT_EQ(result.error->code(), c.code);
      EXPECT_EQ(server_.fetch("/log").find(path), std::string::npos) << "no request reached the server";
    }
  }
}

TEST_F(URLLoadingTest, AnOwnerThatJudgesServerTrustDecides) {
  // Accepting a self-signed chain: the challenge carries the peer's trust.
  auto accepting = std::make_shared<Recorder>();
  accepting->authenticatesServerTrust = true;
  accepting->onChallenge = [](const std::shared_ptr<const URLAuthenticationChallenge>& challenge) {
    const URLProtectionSpace& space = challenge->protectionSpace();
    ASSERT_TRUE(space.serverTrust());
    EXPECT_FALSE(space.serverTrust()->evaluateWithError(nullptr));
    challenge->sender()->useCredential(URLCredential::credentialForTrust(space.serverTrust()), challenge);
  };
  Load(server_.https("/hello", "selfsigned.test"), accepting);
  EXPECT_EQ(accepting->events,
            (std::vector<std::string>{"send /hello", "challenge " + std::string(kURLAuthenticationMethodServerTrust),
                                      "response 200", "data", "finish"}));
  ASSERT_EQ(accepting->challenges.size(), 1u);
  const URLProtectionSpace& space = accepting->challenges[0]->protectionSpace();
  EXPECT_EQ(space.host(), "selfsigned.test");
  EXPECT_EQ(space.port(), server_.httpsPort());
  EXPECT_EQ(space.protocol(), "https");
  EXPECT_EQ(space.serverTrust()->hostName(), "selfsigned.test");

  // Another load to the same server does not ride on that accepted connection: the
  // default evaluation refuses the chain again.
  EXPECT_EQ(Load(server_.https("/hello?second", "selfsigned.test"))->error.code(), kURLErrorServerCertificateUntrusted);
  EXPECT_EQ(server_.fetch("/log").find("/hello?second"), std::string::npos);

  // Refusing a chain the system would take: nothing reaches the server.
  TrustTestRoot();
  auto refusing = std::make_shared<Recorder>();
  refusing->authenticatesServerTrust = true;
  refusing->onChallenge = [](const std::shared_ptr<const URLAuthenticationChallenge>& challenge) {
    challenge->sender()->cancelAuthenticationChallenge(challenge);
  };
  Load(server_.https("/hello?refused", "right.test"), refusing);
  EXPECT_EQ(refusing->error.code(), kURLErrorUserCancelledAuthentication);
  EXPECT_EQ(server_.fetch("/log").find("/hello?refused"), std::string::npos);
}

// A new connection resumes the TLS session of the host and port it goes to, without a
// chain to judge again; another name for the same server shows its chain and is judged
// for that name, and a change of the trusted anchors drops every session kept.
TEST_F(URLLoadingTest, TLSSessionsAreResumedForTheirHostAlone) {
  TrustTestRoot();
  auto load = [this](const std::string& host, const std::string& tag) {
    auto recorder = std::make_shared<Recorder>();
    recorder->authenticatesServerTrust = true;  // the default handling: counted, then judged as always
    return Load(server_.https("/tls?" + tag, host), recorder);
  };
  std::shared_ptr<Recorder> first = load("right.test", "1");
  EXPECT_EQ(first->body, "new");
  EXPECT_EQ(first->challenges.size(), 1u);
  std::shared_ptr<Recorder> again = load("right.test", "2");
  EXPECT_EQ(again->body, "resumed");
  EXPECT_TRUE(again->challenges.empty()) << "no chain was shown";

  // The same server under another name that its certificate also names.
  std::shared_ptr<Recorder> other = load("127.0.0.1", "3");
  EXPECT_EQ(other->body, "new");
  EXPECT_EQ(other->challenges.size(), 1u);
  // A name the certificate does not name is refused, whatever another name resumed.
  EXPECT_EQ(load("wrong.test", "4")->error.code(), kURLErrorServerCertificateUntrusted);

  // Without the test root the kept session of right.test is not resumed: its chain is
  // judged again, and refused.
  SecTrust::setAdditionalSystemAnchorsForTesting({});
  std::shared_ptr<Recorder> untrusted = load("right.test", "5");
  EXPECT_EQ(untrusted->error.code(), kURLErrorServerCertificateHasUnknownRoot);
  EXPECT_EQ(server_.fetch("/log").find("/tls?5"), std::string::npos);
  TrustTestRoot();
  std::shared_ptr<Recorder> fresh = load("right.test", "6");
  EXPECT_EQ(fresh->body, "new");
  EXPECT_EQ(fresh->challenges.size(), 1u);
}

TEST_F(URLLoadingTest, AnAnswerGivenLaterStillGetsTheHandshakeGoing) {
  // The owner answers well after the challenge, when nothing else is left to wake the
  // handshake that waits for it: the answer alone must take the load on.
  struct Case {
    const char* host;
    bool useCredential;  // else the default handling
  };
  const Case cases[] = {{"selfsigned.test", true}, {"right.test", false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.host);
    TrustTestRoot();
    auto recorder = std::make_shared<Recorder>();
    recorder->authenticatesServerTrust = true;
    std::shared_ptr<Timer> later;
    recorder->onChallenge = [&later, c](const std::shared_ptr<const URLAuthenticationChallenge>& challenge) {
      later = Timer::create(1.5, false, [challenge, c](Timer&) {
        if (c.useCredential) {
          challenge->sender()->useCredential(
              URLCredential::credentialForTrust(challenge->protectionSpace().serverTrust()), challenge);
        } else {
          challenge->sender()->performDefaultHandlingForAuthenticationChallenge(challenge);
        }
      });
      RunLoop::current().addTimer(later, {kDefaultRunLoopMode});
    };
    Load(server_.https(std::string("/hello?late-") + c.host, c.host), recorder);
    EXPECT_EQ(recorder->events,
              (std::vector<std::string>{"send /hello?late-" + std::string(c.host),
                                        "challenge " + std::string(kURLAuthenticationMethodServerTrust), "response 200",
                                        "data", "finish"}));
    EXPECT_EQ(recorder->body, "hello");
  }
}

TEST_F(URLLoadingTest, OldTLSVersionsAreRefused) {
  Result result =
      Fetch(URLSession::sessionWithConfiguration(URLSessionConfiguration::ephemeralSessionConfiguration()),
            URLRequest(URL::URLWithString("https://127.0.0.1:" + std::to_string(server_.tls10Port()) + "/hello")));
  ASSERT_TRUE(result.error);
  EXPECT_EQ(result.error->code(), kURLErrorSecureConnectionFailed);
}

TEST_F(URLLoadingTest, ASessionAsksItsOwnClassesFirst) {
  auto table = sdk_test::TestURLProtocolTable::create();
  table->add(server_.http("/hello"), sdk_test::TestURLPage("from the table"));
  URLSessionConfiguration configuration = URLSessionConfiguration::ephemeralSessionConfiguration();
  configuration.setProtocolClasses({table->protocolClass()});
  auto session = URLSession::sessionWithConfiguration(configuration);
  EXPECT_EQ(Fetch(session, URLRequest(URL::URLWithString(server_.http("/hello")))).data, "from the table");
  Result gzip = Fetch(session, URLRequest(URL::URLWithString(server_.http("/gzip"))));
  EXPECT_EQ(gzip.data, kText) << "what the table does not take, the built-in loader loads";
  EXPECT_EQ(Status(gzip.response), 200);
  EXPECT_EQ(table->loads().size(), 1u);
  EXPECT_EQ(server_.fetch("/log").find("/hello"), std::string::npos);
}

TEST_F(URLLoadingTest, TheBuiltInLoaderIsAskedAfterTheApplicationsClasses) {
  auto table = sdk_test::TestURLProtocolTable::create();
  table->add(server_.http("/hello"), sdk_test::TestURLPage("registered"));
  RegisterHTTPURLProtocol();
  URLProtocol::registerClass(table->protocolClass());
  RegisterHTTPURLProtocol();  // again: still asked last
  EXPECT_EQ(Load(server_.http("/hello"))->body, "registered");
  URLProtocol::unregisterClass(table->protocolClass());
  EXPECT_EQ(Load(server_.http("/hello"))->body, "hello");
  EXPECT_EQ(URLProtocol::registeredClasses().back(), HTTPURLProtocolClass());
}

// A session delegate that writes down what it is told (on the session's queue) and
// answers each response as `disposition` says, at once or from another thread later.
class SessionRecorder : public URLSessionDelegate {
 public:
  URLSessionResponseDisposition disposition = URLSessionResponseBecomeDownload;
  double answerAfter = 0;  // seconds; 0 answers inside the call

  void didReceiveResponse(URLSession& session, URLSessionDataTask&, const std::shared_ptr<const URLResponse>&,
                          std::function<void(URLSessionResponseDisposition)> completionHandler) override {
    note("response", session);
    if (answerAfter <= 0) return completionHandler(disposition);
    std::thread([completionHandler, d = disposition, after = answerAfter] {
      std::this_thread::sleep_for(std::chrono::duration<double>(after));
      completionHandler(d);
      completionHandler(URLSessionResponseCancel);  // a second answer is ignored
    }).detach();
  }
  void didBecomeDownloadTask(URLSession& session, URLSessionDataTask&,
                             const std::shared_ptr<URLSessionDownloadTask>& task) override {
    note("download", session);
    std::lock_guard<std::mutex> lock(mutex);
    download = task;
  }
  void didReceiveData(URLSession& session, URLSessionDataTask&, const std::string& data) override {
    note("data", session);
    std::lock_guard<std::mutex> lock(mutex);
    body += data;
  }
  void didWriteData(URLSession& session, URLSessionDownloadTask&, int64_t written, int64_t total,
                    int64_t expected) override {
    note("write", session);
    std::lock_guard<std::mutex> lock(mutex);
    EXPECT_EQ(total, lastTotal + written);
    lastTotal = total;
    lastExpected = expected;
  }
  void didFinishDownloadingToURL(URLSession& session, URLSessionDownloadTask&, const URL& location) override {
    note("file", session);
    std::lock_guard<std::mutex> lock(mutex);
    path = location.path().value_or("");
    std::ifstream in(path, std::ios::binary);
    file.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  }
  void didCompleteWithError(URLSession& session, URLSessionTask&, const std::optional<Error>& error) override {
    note(error ? "end " + std::to_string(error->code()) : std::string("end"), session);
  }

  // The events with repeats folded ("write" once however many pieces came).
  std::vector<std::string> folded() {
    std::lock_guard<std::mutex> lock(mutex);
    std::vector<std::string> out;
    for (const std::string& e : events)
      if (out.empty() || out.back() != e) out.push_back(e);
    return out;
  }
  bool ended() {
    std::lock_guard<std::mutex> lock(mutex);
    return !events.empty() && events.back().rfind("end", 0) == 0;
  }

  std::mutex mutex;
  std::vector<std::string> events;
  std::string body, file, path;
  int64_t lastTotal = 0, lastExpected = 0;
  std::shared_ptr<URLSessionDownloadTask> download;
  bool offQueue = false;

 private:
  void note(const std::string& event, URLSession& session) {
    std::lock_guard<std::mutex> lock(mutex);
    if (!session.delegateQueue()->isCurrent()) offQueue = true;
    events.push_back(event);
  }
};

TEST_F(URLLoadingTest, ADelegatesDataTaskBecomesADownloadIntoATemporaryFile) {
  std::string tmp = AppHome::setupTemporary();
  struct Case {
    const char* name;
    std::string path;
    URLSessionResponseDisposition disposition;
    double answerAfter;
    std::vector<std::string> events;
    size_t size;       // of the body or the file
    int64_t expected;  // as the writes tell it
  };
  const Case cases[] = {
      {"download",
       "/bytes?n=300000",
       URLSessionResponseBecomeDownload,
       0,
       {"response", "download", "write", "file", "end"},
       300000,
       300000},
      // The body waits while the answer is pending: nothing is lost.
      {"late answer",
       "/bytes?n=300000",
       URLSessionResponseBecomeDownload,
       0.3,
       {"response", "download", "write", "file", "end"},
       300000,
       300000},
      {"no length",
       "/respond?type=application/zip&body=abcdef&length=0",
       URLSessionResponseBecomeDownload,
       0,
       {"response", "download", "write", "file", "end"},
       6,
       kURLSessionTransferSizeUnknown},
      {"allowed", "/bytes?n=5000", URLSessionResponseAllow, 0.1, {"response", "data", "end"}, 5000, 0},
      {"refused", "/bytes?n=5000", URLSessionResponseCancel, 0, {"response", "end -999"}, 0, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto recorder = std::make_shared<SessionRecorder>();
    recorder->disposition = c.disposition;
    recorder->answerAfter = c.answerAfter;
    auto session =
        URLSession::sessionWithConfiguration(URLSessionConfiguration::defaultSessionConfiguration(), recorder);
    auto task = session->dataTaskWithRequest(URLRequest(URL::URLWithString(server_.http(c.path))));
    task->resume();
    ASSERT_TRUE(RunMainLoopUntil([&] { return recorder->ended(); }, 20));
    RunMainLoopUntil([] { return false; }, 0.1);
    EXPECT_EQ(recorder->folded(), c.events);
    EXPECT_FALSE(recorder->offQueue);
    std::lock_guard<std::mutex> lock(recorder->mutex);
    if (c.disposition == URLSessionResponseBecomeDownload) {
      EXPECT_EQ(recorder->file.size(), c.size);
      EXPECT_EQ(recorder->lastExpected, c.expected);
      EXPECT_EQ(recorder->path.rfind(AppHome::tmp(), 0), 0u) << recorder->path;
      EXPECT_FALSE(std::filesystem::exists(recorder->path)) << "the file goes once the delegate had it";
      ASSERT_TRUE(recorder->download);
      EXPECT_EQ(recorder->download->state(), URLSessionTask::kCompleted);
      EXPECT_EQ(recorder->download->countOfBytesReceived(), static_cast<int64_t>(c.size));
      EXPECT_EQ(recorder->download->countOfBytesExpectedToReceive(), c.expected);
      EXPECT_NE(recorder->download->taskIdentifier(), task->taskIdentifier());
    } else {
      EXPECT_EQ(recorder->body.size(), c.size);
    }
    EXPECT_EQ(task->state(), URLSessionTask::kCompleted);
  }
  std::filesystem::remove_all(tmp);
}

TEST_F(URLLoadingTest, CancellingADownloadOrTheSessionRemovesTheFileAndEndsTheTaskOnce) {
  AppHome::setupTemporary();
  for (bool wholeSession : {false, true}) {
    SCOPED_TRACE(wholeSession ? "session" : "task");
    auto recorder = std::make_shared<SessionRecorder>();
    auto session =
        URLSession::sessionWithConfiguration(URLSessionConfiguration::defaultSessionConfiguration(), recorder);
    session->dataTaskWithRequest(URLRequest(URL::URLWithString(server_.http("/bytes?n=200000000"))))->resume();
    ASSERT_TRUE(RunMainLoopUntil(
        [&] {
          std::lock_guard<std::mutex> lock(recorder->mutex);
          return recorder->lastTotal > 0;
        },
        20));
    std::shared_ptr<URLSessionDownloadTask> download;
    {
      std::lock_guard<std::mutex> lock(recorder->mutex);
      download = recorder->download;
    }
    ASSERT_TRUE(download);
    if (wholeSession) {
      session->invalidateAndCancel();
    } else {
      download->cancel();
      download->cancel();
      ASSERT_TRUE(RunMainLoopUntil([&] { return recorder->ended(); }, 20));
    }
    RunMainLoopUntil([] { return false; }, 0.3);
    std::vector<std::string> events = recorder->folded();
    EXPECT_EQ(events.back(), wholeSession ? "write" : "end -999") << "an invalidated session tells nothing more";
    EXPECT_EQ(std::count(events.begin(), events.end(), "file"), 0);
    EXPECT_EQ(download->state(), URLSessionTask::kCompleted);
    EXPECT_TRUE(std::filesystem::is_empty(AppHome::tmp())) << "the partial file is removed";
  }
}

}  // namespace
}  // namespace sdk
