// The URL loader and the web view's proxy bridge on scripted answers of a web site. The
// input scripts one HTTP answer (status, header fields, content coding, transfer coding
// with its chunks, and where the connection is cut), which a loopback origin writes for
// every request it gets. The answer is loaded twice over the built-in HTTP loader: once
// by a delegate of the URL loader, once by the page engine's side of the proxy bridge.
//
// Checked: each load ends; the delegate hears at most one response, data only after it
// and one end after everything; an answer that is whole and well formed, with a status
// that carries a body, arrives finished with its body decoded. The bridge writes one
// HTTP/1.1 response (or nothing, when the load failed before one): a status line, fields
// without a length or coding of the origin's, and a chunked body whose chunks are well
// formed and carry the bytes the delegate got, ended by the last chunk exactly when the
// load finished; a connection cut before that ends the engine's read. A load that fails
// after its head has gone resets the engine's connection, and only such a load does.
#include <arpa/inet.h>
#include <errno.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>
#include <zlib.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "sdk/foundation/ascii_case.h"
#include "sdk/foundation/testing/test_url_protocol.h"
#include "sdk/foundation/url_cache.h"
#include "sdk/foundation/url_loader.h"
#include "sdk/network/http_url_protocol.h"
#include "sdk/uikit/web_ledger.h"
#include "sdk/uikit/webkit/proxy_bridge.h"

namespace {

// How long one load may take: two of them fit in the run's bound on one input.
constexpr double kLoadSeconds = 8;

[[noreturn]] void Fail(const char* what, const std::string& detail = "") {
  std::fprintf(stderr, "loader_bridge_stream_fuzz: %s\n%s\n", what, detail.c_str());
  std::abort();
}

// libFuzzer watches an input's time with an alarm signal whose handler does not restart
// what it interrupts: any thread's blocking call may end early with EINTR, which is no
// answer of the peer's. These make the call again.
ssize_t Receive(int fd, char* buffer, size_t size) {
  for (;;) {
    ssize_t n = ::recv(fd, buffer, size, 0);
    if (n >= 0 || errno != EINTR) return n;
  }
}

bool SendAll(int fd, const char* bytes, size_t size) {
  size_t at = 0;
  while (at < size) {
    ssize_t n = ::send(fd, bytes + at, size - at, MSG_NOSIGNAL);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    at += size_t(n);
  }
  return true;
}

// Waits until the descriptor is readable (or writable) or the deadline passed.
bool WaitFor(int fd, short events, std::chrono::steady_clock::time_point deadline) {
  for (;;) {
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    if (left.count() <= 0) return false;
    pollfd p{fd, events, 0};
    int n = ::poll(&p, 1, int(left.count()));
    if (n > 0) return true;
    if (n == 0 || errno != EINTR) return false;
  }
}

// --- The script ---

struct Script {
  std::string bytes;  // what the origin writes, up to the cut
  std::string body;   // the body as the origin meant it, decoded
  int status = 200;
  bool intact = false;    // whole, well formed, its body to be delivered as `body`
  bool redirect = false;  // a redirect status with a Location
};

std::string Compress(const std::string& text, int windowBits) {
  z_stream z{};
  if (deflateInit2(&z, 6, Z_DEFLATED, windowBits, 8, Z_DEFAULT_STRATEGY) != Z_OK) Fail("deflateInit2");
  std::string out(deflateBound(&z, uLong(text.size())) + 32, '\0');
  z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(text.data()));
  z.avail_in = uInt(text.size());
  z.next_out = reinterpret_cast<Bytef*>(out.data());
  z.avail_out = uInt(out.size());
  if (deflate(&z, Z_FINISH) != Z_STREAM_END) Fail("deflate");
  out.resize(z.total_out);
  deflateEnd(&z);
  return out;
}

// The input read from its start: numbers and choices a byte or two each, text up to a
// length the input picks. Past its end every read gives zero or nothing, so any input
// makes a whole script. (Written here rather than taken from the fuzzing library, so that
// the target builds with the normal compiler for the suite's run over its seeds.)
class ScriptInput {
 public:
  ScriptInput(const uint8_t* data, size_t size) : data_(data), size_(size) {}
  uint8_t byte() { return at_ < size_ ? data_[at_++] : 0; }
  bool boolean() { return byte() & 1; }
  uint16_t twoBytes() { return uint16_t(byte() << 8 | byte()); }
  // A number from `low` to `high`, both included (high - low below 65536).
  size_t inRange(size_t low, size_t high) {
    const size_t span = high - low + 1;
    return low + (span <= 256 ? byte() : twoBytes()) % span;
  }
  template <typename T, size_t N>
  const T& pick(const T (&values)[N]) {
    return values[inRange(0, N - 1)];
  }
  // Text of up to `most` bytes: its length first, then its bytes.
  std::string text(size_t most) {
    const size_t length = std::min(inRange(0, most), size_ - std::min(at_, size_));
    std::string taken(reinterpret_cast<const char*>(data_ + std::min(at_, size_)), length);
    at_ += length;
    return taken;
  }

 private:
  const uint8_t* data_;
  size_t size_;
  size_t at_ = 0;
};

bool IsControl(char c) { return (static_cast<unsigned char>(c) < 0x20 && c != '\t') || c == 0x7f; }

// A field's value from the input: text without control characters, or (rarely) any
// bytes, which leaves the answer malformed.
std::string Value(ScriptInput& in, bool* malformed) {
  std::string value = in.text(40);
  if (in.inRange(0, 15) == 0) {
    *malformed = true;
    return value;
  }
  for (char& c : value)
    if (IsControl(c)) c = ' ';
  return value;
}

Script MakeScript(ScriptInput& in) {
  Script script;
  static const int kStatuses[] = {200, 200, 200, 201, 203, 204, 206, 301, 302, 303, 304, 307, 308,
                                  400, 401, 404, 407, 410, 500, 503, 100, 101, 199, 299, 999};
  script.status = in.boolean() ? in.pick(kStatuses) : in.inRange(0, 1200);
  const int contentCoding = in.inRange(0, 4);  // none, gzip, zlib, raw deflate, named but plain
  // length, chunked, until the close, a length past the body's end, half the body with its length
  const int framing = in.inRange(0, 4);
  const bool corrupt = in.inRange(0, 7) == 0;   // a byte of the coded body flipped
  const bool badChunk = in.inRange(0, 7) == 0;  // a chunk size line that is no number
  const bool cut = in.inRange(0, 3) == 0;
  const uint16_t cutAt = in.twoBytes();
  const bool withLocation = in.boolean();

  // The reason phrase: any text without control characters.
  std::string reason = in.text(12);
  for (char& c : reason)
    if (IsControl(c)) c = ' ';
  std::string head = "HTTP/1.1 " + std::to_string(script.status) + " " + reason + "\r\n";
  static const char* const kNames[] = {"Content-Type",     "Set-Cookie",     "Cache-Control", "X-Field",
                                       "WWW-Authenticate", "Content-Length", "Connection",    "Transfer-Encoding",
                                       "Content-Encoding", "Keep-Alive",     "Vary",          ""};
  const int fields = in.inRange(0, 6);
  bool malformed = false;
  for (int i = 0; i < fields; i++) {
    std::string name = in.pick(kNames);
    if (name.empty()) {
      name = in.text(12);
      static const char kToken[] = "!#$%&'*+-.^_`|~0123456789ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz";
      if (name.empty() || name.find_first_not_of(kToken) != std::string::npos) malformed = true;
    }
    // A second length or coding of the origin's own makes the answer ambiguous.
    if (name == "Content-Length" || name == "Transfer-Encoding" || name == "Content-Encoding") malformed = true;
    head += name + ": " + Value(in, &malformed) + "\r\n";
  }
  if (withLocation) head += "Location: /elsewhere\r\n";

  script.body = in.text(1 << 15);
  std::string coded = script.body;
  switch (contentCoding) {
    case 1: coded = Compress(script.body, 15 + 16), head += "Content-Encoding: gzip\r\n"; break;
    case 2: coded = Compress(script.body, 15), head += "Content-Encoding: deflate\r\n"; break;
    case 3: coded = Compress(script.body, -15), head += "Content-Encoding: deflate\r\n"; break;
    case 4: head += "Content-Encoding: identity\r\n"; break;
    default: break;
  }
  if (corrupt && !coded.empty()) coded[cutAt % coded.size()] ^= 0x5a;

  std::string body;
  switch (framing) {
    case 0: head += "Content-Length: " + std::to_string(coded.size()) + "\r\n", body = coded; break;
    case 1: {
      head += "Transfer-Encoding: chunked\r\n";
      size_t at = 0;
      while (at < coded.size()) {
        size_t n = std::min<size_t>(coded.size() - at, 1 + in.inRange(0, 4096));
        char size[32];
        std::snprintf(size, sizeof size, "%zx", n);
        body += (badChunk && at == 0 ? std::string("zz") : std::string(size)) + "\r\n" + coded.substr(at, n) + "\r\n";
        at += n;
      }
      body += "0\r\n\r\n";
      break;
    }
    case 2: head += "Connection: close\r\n", body = coded; break;
    case 3: head += "Content-Length: " + std::to_string(coded.size() + 1 + cutAt % 64) + "\r\n", body = coded; break;
    default:
      head += "Content-Length: " + std::to_string(coded.size() / 2) + "\r\n", body = coded.substr(0, coded.size() / 2);
      break;
  }
  script.bytes = head + "\r\n" + body;
  if (cut) script.bytes.resize(std::min<size_t>(script.bytes.size(), cutAt % (script.bytes.size() + 1)));

  const bool bodyStatus =
      (script.status >= 200 && script.status < 300 && script.status != 204 && script.status != 206) ||
      script.status == 400 || script.status == 404 || script.status == 410 || script.status == 500 ||
      script.status == 503;
  script.redirect = withLocation && (script.status == 301 || script.status == 302 || script.status == 303 ||
                                     script.status == 307 || script.status == 308);
  // A raw deflate stream is not the "deflate" coding (a zlib stream): libcurl takes it
  // only when its first piece holds enough to tell. A length shorter than the body
  // (framing 4) delivers that much, not the body.
  script.intact = !cut && !corrupt && !malformed && bodyStatus && !(framing == 1 && badChunk) && framing != 3 &&
                  framing != 4 && contentCoding != 3;
  return script;
}

// --- The origin: answers every connection with the script until told to stop ---

class Origin {
 public:
  Origin() {
    fd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    if (::bind(fd_, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 || ::listen(fd_, 16) != 0 ||
        ::getsockname(fd_, reinterpret_cast<sockaddr*>(&address), &length) != 0)
      Fail("the origin cannot listen");
    port_ = ntohs(address.sin_port);
  }
  uint16_t port() const { return port_; }

  // Serves `bytes` on a thread of its own until stop().
  void serve(const std::string& bytes) {
    stop_ = false;
    thread_ = std::thread([this, bytes] {
      while (!stop_) {
        pollfd p{fd_, POLLIN, 0};
        if (::poll(&p, 1, 20) != 1) continue;
        int connection = ::accept4(fd_, nullptr, nullptr, SOCK_CLOEXEC);
        if (connection < 0) continue;
        timeval timeout{2, 0};
        ::setsockopt(connection, SOL_SOCKET, SO_RCVTIMEO, &timeout, sizeof timeout);
        std::string request;
        char buffer[4096];
        while (request.find("\r\n\r\n") == std::string::npos) {
          ssize_t n = Receive(connection, buffer, sizeof buffer);
          if (n <= 0) break;
          request.append(buffer, size_t(n));
        }
        SendAll(connection, bytes.data(), bytes.size());
        ::shutdown(connection, SHUT_RDWR);
        ::close(connection);
      }
    });
  }
  void stop() {
    stop_ = true;
    if (thread_.joinable()) thread_.join();
  }

 private:
  int fd_ = -1;
  uint16_t port_ = 0;
  std::atomic<bool> stop_{false};
  std::thread thread_;
};

// --- The loader's delegate ---

struct Delegated {
  std::vector<std::string> events;  // as RecordingURLLoaderDelegate writes them, data apart
  std::string body;
  bool finished = false;
  int status = -1;
};

Delegated LoadWithTheLoader(const std::string& url) {
  auto owner = std::make_shared<sdk_test::RecordingURLLoaderDelegate>();
  // A redirect is the answer: the origin has one script only.
  owner->onWillSend = [](const sdk::URLRequest& request,
                         const std::shared_ptr<const sdk::URLResponse>& redirect) -> std::optional<sdk::URLRequest> {
    if (redirect) return std::nullopt;
    return request;
  };
  sdk::URLRequest request(sdk::URL::URLWithString(url));
  std::shared_ptr<sdk::URLLoader> loader = sdk::URLLoader::start(request, owner);
  auto deadline = std::chrono::steady_clock::now() + std::chrono::duration<double>(kLoadSeconds);
  while (!owner->ended()) {
    if (std::chrono::steady_clock::now() > deadline) Fail("the loader's load never ended", url);
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  // Anything late would come on the loading thread: let it run before reading.
  sdk::URLLoader::loadingThread()->perform([] {}, true);
  Delegated out;
  bool responded = false, ended = false;
  for (const std::string& event : owner->events()) {
    if (ended) Fail("the delegate heard something after the end", event);
    if (event.starts_with("data ")) {
      if (!responded) Fail("data before a response");
      out.body += event.substr(5);
      continue;
    }
    out.events.push_back(event);
    if (event.starts_with("response ")) {
      if (responded) Fail("a second response", event);
      responded = true;
      out.status = std::atoi(event.c_str() + 9);
    } else if (event == "finish" || event.starts_with("fail ")) {
      ended = true;
      out.finished = event == "finish";
      if (out.finished && !responded) Fail("a finish without a response");
    }
  }
  return out;
}

// --- The page engine's side of the bridge ---

struct Engine {
  bool answered = false;  // a status line came
  int status = -1;
  bool chunked = false;
  bool complete = false;  // the last chunk came (or a bodyless answer ended its head)
  bool reset = false;     // the bridge ended the connection with a reset
  std::string body;
};

Engine LoadThroughTheBridge(sdk::ProxyBridge& bridge, const std::string& url) {
  int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(bridge.port());
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  const auto started = std::chrono::steady_clock::now();
  const auto deadline = started + std::chrono::duration_cast<std::chrono::steady_clock::duration>(
                                      std::chrono::duration<double>(kLoadSeconds));
  if (::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
    // Interrupted, the connection goes on being made.
    int error = 0;
    socklen_t length = sizeof error;
    if (errno != EINTR || !WaitFor(fd, POLLOUT, deadline) ||
        ::getsockopt(fd, SOL_SOCKET, SO_ERROR, &error, &length) != 0 || error != 0)
      Fail("the bridge refuses");
  }
  std::string ask = "GET " + url + " HTTP/1.1\r\nHost: 127.0.0.1\r\n" + sdk::ProxyBridge::kKeyField + ": " +
                    bridge.password() + "\r\nConnection: close\r\n\r\n";
  if (!SendAll(fd, ask.data(), ask.size())) Fail("the bridge takes no request");
  std::string in;
  char buffer[16384];
  bool reset = false;
  for (;;) {
    ssize_t n = -1;
    if (WaitFor(fd, POLLIN, deadline)) {
      n = Receive(fd, buffer, sizeof buffer);
    } else {
      errno = ETIMEDOUT;
    }
    if (n == 0) break;
    if (n < 0 && errno == ECONNRESET) {
      // What came before the reset may be gone with it.
      reset = true;
      break;
    }
    if (n < 0) {
      double waited = std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
      Fail("the bridge's answer never ended",
           url + " after " + std::to_string(waited) + " s (" + std::strerror(errno) + ")\n" + in.substr(0, 400));
    }
    in.append(buffer, size_t(n));
  }
  ::close(fd);

  Engine out;
  out.reset = reset;
  size_t headEnd = in.find("\r\n\r\n");
  if (in.empty() || (reset && headEnd == std::string::npos)) return out;
  if (!in.starts_with("HTTP/1.1 ") || headEnd == std::string::npos) Fail("not an HTTP/1.1 answer", in.substr(0, 200));
  out.answered = true;
  out.status = std::atoi(in.c_str() + 9);
  std::string head = in.substr(0, headEnd + 2);
  const std::string lowered = sdk::AsciiLowercase(head);
  if (lowered.find("\r\ncontent-encoding:") != std::string::npos) Fail("the origin's coding reached the engine", head);
  out.chunked = lowered.find("\r\ntransfer-encoding: chunked\r\n") != std::string::npos;
  size_t length = lowered.find("\r\ncontent-length:");
  if (out.chunked && length != std::string::npos) Fail("a length next to chunks", head);
  std::string rest = in.substr(headEnd + 4);
  if (!out.chunked) {
    // The bridge's own redirects and bodyless answers: nothing may follow their head.
    if (!rest.empty()) Fail("bytes after an answer without a body", rest.substr(0, 200));
    out.complete = true;
    return out;
  }
  size_t at = 0;
  while (at < rest.size()) {
    size_t lineEnd = rest.find("\r\n", at);
    if (lineEnd == std::string::npos) return out;  // cut inside a size line
    std::string size = rest.substr(at, lineEnd - at);
    if (size.empty() || size.size() > 16 || size.find_first_not_of("0123456789abcdef") != std::string::npos)
      Fail("a chunk size that is no number", rest.substr(at, 200));
    size_t n = std::stoul(size, nullptr, 16);
    at = lineEnd + 2;
    if (n == 0) {
      if (rest.compare(at, std::string::npos, "\r\n") != 0) Fail("bytes after the last chunk", rest.substr(at, 200));
      out.complete = true;
      return out;
    }
    if (rest.size() < at + n) {
      out.body += rest.substr(at);
      return out;  // cut inside a chunk
    }
    out.body += rest.substr(at, n);
    at += n;
    if (rest.size() < at + 2) return out;
    if (rest.compare(at, 2, "\r\n") != 0) Fail("a chunk not ended by a line break", rest.substr(at, 200));
    at += 2;
  }
  return out;
}

struct World {
  Origin origin;
  std::shared_ptr<sdk::ProxyBridge> bridge;
  uint64_t loads = 0;
};

World& TheWorld() {
  static World* world = [] {
    sdk::RegisterHTTPURLProtocol();
    sdk::URLCache::setSharedURLCache(nullptr);  // every load asks the origin
    auto* made = new World();
    std::string error;
    made->bridge = sdk::ProxyBridge::start(std::make_shared<sdk::WebLedger>(), &error);
    if (!made->bridge) Fail("the bridge cannot start", error);
    return made;
  }();
  return *world;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  ScriptInput in(data, size);
  Script script = MakeScript(in);
  World& world = TheWorld();
  const std::string base = "http://127.0.0.1:" + std::to_string(world.origin.port()) + "/";

  world.origin.serve(script.bytes);
  Delegated delegated = LoadWithTheLoader(base + std::to_string(++world.loads));
  Engine engine = LoadThroughTheBridge(*world.bridge, base + std::to_string(++world.loads));
  world.origin.stop();

  if (script.intact) {
    if (!delegated.finished || delegated.status != script.status) {
      std::string events;
      for (const std::string& e : delegated.events) events += e + "; ";
      Fail("a whole answer did not arrive", std::to_string(script.status) + ": " + events);
    }
    if (delegated.body != script.body) Fail("a whole answer's body arrived changed");
  }
  if (engine.answered && engine.status != delegated.status && !(script.redirect && engine.status >= 300))
    Fail("the bridge answered another status", std::to_string(engine.status) + " " + std::to_string(delegated.status));
  if (delegated.finished && engine.chunked) {
    if (!engine.complete) Fail("a finished load reached the engine cut short");
    if (engine.body != delegated.body) Fail("the engine got other bytes than the delegate");
  }
  if (!delegated.finished && engine.complete && engine.chunked) Fail("a failed load reached the engine as whole");
  if (delegated.finished && engine.reset) Fail("a finished load reset the engine's connection");
  if (!delegated.finished && delegated.status < 0 && engine.answered)
    Fail("a load that failed before its response was answered");
  return 0;
}
