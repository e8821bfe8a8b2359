/*
 * Runs a page server on a loopback port for tests, speaking the client's framing over a bare
 * socket, over an encrypted link and inside HTTP POST bodies. One thread accepts connections and
 * starts another for each; that one picks the protocol from the first two bytes, reads frames,
 * gathers parameter messages into requests and calls the test's handler, which answers through a
 * Session. Link hides encryption below the frames, so one frame loop serves every case. One mutex
 * guards the records and settings shared with the test, and a separate lock per connection orders
 * its sending.
 */
#include "vesk/testing/test_page_server.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cstring>
#include <map>

#include "runtime/store/nvx_settings_format.h"
#include "sdk/foundation/ascii_case.h"
#include "vesk/params/quor_parameter_format.h"
#include "vesk/testing/page_server_crypto.h"
#include "vesk/wire/quor_frame_format.h"
#include "vesk/wire/vesk_encryption_format.h"

namespace ini = nvx_settings_format;

namespace test_page_server {

namespace {

// The most input one deflated frame carries: its sync-flushed output then stays within
// the client's 1024-byte compressed-input buffer.
constexpr size_t kDeflatePiece = 1000;
// Has neither a Content-Length nor the closing blank line. serveHttp adds the blank line, and the
// end of the connection marks the end of the body.
constexpr char kDefaultHttpHead[] = "HTTP/1.1 200 OK\r\nContent-Type: application/octet-stream\r\n";

}  // namespace

// The bytes of one connection as the page client's wire sees them. The plain link is the
// socket itself; the encrypted link adds its records and keys over the same calls.
class TestPageServer::Link {
 public:
  explicit Link(int fd) : fd_(fd) {}
  virtual ~Link() = default;
  // Reads more frame bytes onto the end of `pending`. False at the end of the stream or on
  // error.
  virtual bool readMore(std::string* pending) {
    char buffer[4096];
    ssize_t n = ::recv(fd_, buffer, sizeof(buffer), 0);
    if (n <= 0) return false;
    pending->append(buffer, size_t(n));
    return true;
  }
  // The bytes on the wire for frame bytes (a frame may come in several pieces).
  virtual std::string encode(std::string_view frames) { return std::string(frames); }
  // Puts wire bytes on the socket.
  void send(std::string_view bytes) {
    size_t done = 0;
    while (done < bytes.size()) {
      // A send may take just part of the bytes, so the loop goes on from there. MSG_NOSIGNAL turns
      // a write to a closed peer into an error instead of a SIGPIPE that would end the test
      // process; the remaining bytes are then dropped without a report.
      ssize_t n = ::send(fd_, bytes.data() + done, bytes.size() - done, MSG_NOSIGNAL);
      if (n <= 0) return;
      done += size_t(n);
    }
  }
  // Leaves at least n bytes in `pending`, often more, since readMore appends whatever came;
  // callers cut off what they use.
  bool fill(std::string* pending, size_t n) {
    while (pending->size() < n) {
      if (!readMore(pending)) return false;
    }
    return true;
  }
  int fd() const { return fd_; }

 private:
  int fd_;
};

// Filled in completely before it is shared as const, so a handshake can finish with the set it
// took while another is put in place. `generation` ties a cookie to the set it was issued under.
struct TestPageServer::KeySet {
  std::unique_ptr<RsaPrivateKey> master;
  std::unique_ptr<RsaPrivateKey> server;
  std::string serverModulus;
  std::string signature;
  uint64_t expiryMs = 0;
  int generation = 0;
};

// The server's side of the encrypted link: the handshake, then records both ways. Its
// raw input comes from the socket, or for HTTP from the request body alone.
class TestPageServer::EncryptedLink : public Link {
 public:
  // kEstablished means that records follow. kClosing covers both an answer that hands out a key
  // block and a refusal that writes nothing.
  enum class Outcome { kEstablished, kClosing };

  EncryptedLink(TestPageServer* server, int fd, int index, std::string raw, bool fromSocket)
      : Link(fd), server_(server), index_(index), raw_(std::move(raw)), fromSocket_(fromSocket) {}

  // Answers a key request or a key exchange; the answer's bytes go to *out.
  Outcome handshake(std::string* out) {
    std::shared_ptr<const KeySet> keys;
    {
      std::lock_guard<std::mutex> lock(server_->mutex_);
      keys = server_->keys_;
    }
    if (!keys || !fillRaw(1)) return Outcome::kClosing;
    uint8_t type = uint8_t(raw_[0]);
    if (type == VESK_KEY_REQUEST) {
      if (!fillRaw(1 + VESK_SALT_SIZE)) return Outcome::kClosing;
      {
        std::lock_guard<std::mutex> lock(server_->mutex_);
        ++server_->keyRequests_;
      }
      *out += newKeyBlock(*keys, raw_.substr(1, VESK_SALT_SIZE));
      return Outcome::kClosing;
    }
    if (type != VESK_KEY_EXCHANGE) return Outcome::kClosing;
    // `at` walks the exchange: type, salt, cookie length, cookie, counter, RSA block, length of
    // the client's part, that part and its MAC. raw_ is not cut until everything has checked out,
    // so the offsets stay valid and the clear part can go into the MAC as it came.
    size_t at = 1 + VESK_SALT_SIZE;
    if (!fillRaw(at + 1)) return Outcome::kClosing;
    size_t cookieLength = uint8_t(raw_[at++]);
    if (!fillRaw(at + cookieLength + 2)) return Outcome::kClosing;
    std::string cookie = raw_.substr(at, cookieLength);
    at += cookieLength;
    uint16_t counter = uint16_t((uint8_t(raw_[at]) << 8) | uint8_t(raw_[at + 1]));
    at += 2;
    std::string random = raw_.substr(1, VESK_SALT_SIZE);
    std::string salt;
    {
      std::lock_guard<std::mutex> lock(server_->mutex_);
      auto it = server_->cookies_.find(cookie);
      // A cookie from an earlier generation counts as unknown, because its key block carried the
      // older server key. The attempt is recorded as not accepted, and the salt stays empty, which
      // is the sign below to answer with a new key block.
      if (server_->refuseKeyExchanges_ || it == server_->cookies_.end() || it->second.generation != keys->generation) {
        server_->exchanges_.push_back({index_, counter, {}, false});
      } else {
        salt = it->second.salt;
      }
    }
    if (salt.empty()) {
      *out += newKeyBlock(*keys, random);
      return Outcome::kClosing;
    }
    size_t keyLength = keys->server->size();
    if (!fillRaw(at + keyLength + 2)) return Outcome::kClosing;
    std::string plain = keys->server->privateOp(raw_.substr(at, keyLength));
    at += keyLength;
    // The size is checked first because privateOp returns an empty string for input not below the
    // modulus. The block must read 00 02, filler without zeros, 00, secret: the first zero from
    // position 2 on has to be the one right before the secret. In a 128-byte block with a secret
    // of S bytes that is position 127 - S.
    if (plain.size() != keyLength || plain[0] != 0 || plain[1] != 2 || plain[keyLength - VESK_SECRET_SIZE - 1] != 0 ||
        plain.find('\0', 2) != keyLength - VESK_SECRET_SIZE - 1)
      return Outcome::kClosing;
    LinkKeys k = DeriveLinkKeys(plain.substr(keyLength - VESK_SECRET_SIZE), counter);
    // The keys are named from the client's side, so its outgoing pair is what the server reads
    // with and its incoming pair what the server writes with.
    KeyRc4(&in_, k.rc4Out);
    KeyRc4(&out_, k.rc4In);
    macIn_ = k.hmacOut;
    macOut_ = k.hmacIn;
    std::string clear = raw_.substr(0, at);
    std::string lengthBytes = raw_.substr(at, 2);
    // The length has to be decrypted first, since it tells how many bytes follow. The rest then
    // continues on the same keystream.
    in_.process(&lengthBytes);
    size_t m = (uint8_t(lengthBytes[0]) << 8) | uint8_t(lengthBytes[1]);
    at += 2;
    if (m > VESK_CLIENT_COOKIE_MAX || !fillRaw(at + m + VESK_EXCHANGE_MAC_SIZE)) return Outcome::kClosing;
    std::string rest = raw_.substr(at, m + VESK_EXCHANGE_MAC_SIZE);
    in_.process(&rest);
    at += rest.size();
    std::string message = clear + lengthBytes + rest.substr(0, m);
    // The MAC covers the salt remembered with the cookie and then the exchange, its clear start as
    // received and its end decrypted. A client that worked with another salt or another secret
    // fails here.
    if (HmacSha256(k.hmacOut, salt + message).substr(0, VESK_EXCHANGE_MAC_SIZE) != rest.substr(m))
      return Outcome::kClosing;
    std::string answer = HmacSha256(k.hmacIn, salt + message).substr(0, VESK_ANSWER_MAC_SIZE);
    // Encrypting the answer moves the outgoing keystream on, so the first record continues after
    // these bytes. The type byte before them is sent in clear.
    out_.process(&answer);
    *out += char(VESK_KEY_ACCEPTED);
    *out += answer;
    // Bytes after the exchange may already belong to the first record, so just the part that was
    // used is removed.
    raw_.erase(0, at);
    std::lock_guard<std::mutex> lock(server_->mutex_);
    // This exchange's random bytes become the salt for the next one under the same cookie, so
    // every accepted exchange changes what the following MAC must cover.
    server_->cookies_[cookie].salt = random;
    server_->exchanges_.push_back({index_, counter, rest.substr(0, m), true});
    return Outcome::kEstablished;
  }

  bool readMore(std::string* pending) override {
    if (!fillRaw(VESK_RECORD_HEAD_SIZE)) return false;
    std::string head = raw_.substr(0, VESK_RECORD_HEAD_SIZE);
    // Decrypting the head moves the keystream on while raw_ still holds the encrypted bytes, so a
    // call that returns false after this point cannot be repeated; the connection has to end.
    in_.process(&head);
    size_t length = (uint8_t(head[4]) << 8) | uint8_t(head[5]);
    // The length counts the type and channel bytes as well, so a value below the bias could not
    // hold a frame.
    if (length > VESK_CLIENT_RECORD_MAX || length < QUOR_FRAME_LENGTH_BIAS) return failed();
    if (!fillRaw(VESK_RECORD_HEAD_SIZE + length)) return false;
    std::string frame = head.substr(VESK_RECORD_MAC_SIZE) + raw_.substr(VESK_RECORD_HEAD_SIZE, length);
    raw_.erase(0, VESK_RECORD_HEAD_SIZE + length);
    // The two length bytes were already decrypted with the head. Running them through again would
    // spoil them and put the keystream out of step.
    in_.process(frame.data() + 2, length);
    // The sequence number goes into the MAC but not onto the wire. Both ends count for themselves,
    // so a record that is lost, repeated or out of order does not match.
    if (HmacSha256(macIn_, Sequence(seqIn_++) + frame).substr(0, VESK_RECORD_MAC_SIZE) !=
        head.substr(0, VESK_RECORD_MAC_SIZE))
      return failed();
    pending->append(frame);
    return true;
  }

  // An unfinished frame waits in frames_ for the next call. A whole one is cut into pieces that
  // fit a record, and each piece gets its own frame header with the same type and channel: a
  // payload of 2 * kPiece + 1 bytes leaves as three records.
  std::string encode(std::string_view frames) override {
    frames_.append(frames);
    std::string wire;
    size_t at = 0;
    while (frames_.size() - at >= QUOR_FRAME_HEADER_SIZE) {
      size_t length = QuorFrame_lengthField(reinterpret_cast<const uint8_t*>(frames_.data() + at));
      if (length < QUOR_FRAME_LENGTH_BIAS || frames_.size() - at < 2 + length) break;
      uint8_t type = uint8_t(frames_[at + 2]), channel = uint8_t(frames_[at + 3]);
      std::string_view payload =
          std::string_view(frames_).substr(at + QUOR_FRAME_HEADER_SIZE, length - QUOR_FRAME_LENGTH_BIAS);
      at += 2 + length;
      constexpr size_t kPiece = VESK_SERVER_RECORD_MAX - QUOR_FRAME_LENGTH_BIAS;
      size_t offset = 0;
      // The test comes at the end so that a frame without payload still produces one record.
      do {
        std::string_view piece = payload.substr(offset, kPiece);
        offset += piece.size();
        std::string frame = EncodeFrame(type, channel, piece);
        std::string record = HmacSha256(macOut_, Sequence(seqOut_++) + frame).substr(0, VESK_RECORD_MAC_SIZE) + frame;
        {
          std::lock_guard<std::mutex> lock(server_->mutex_);
          // Flips one bit of the MAC ahead of the encryption. RC4 is an XOR, so exactly that bit
          // is wrong after decryption and the keystream stays in step. The flag is cleared at
          // once, which limits this to a single record.
          if (server_->tamperNextRecord_) record[0] ^= 0x01;
          server_->tamperNextRecord_ = false;
        }
        out_.process(&record);
        wire += record;
      } while (offset < payload.size());
    }
    // The payload views point into frames_, so nothing may be erased until the loop is done.
    frames_.erase(0, at);
    return wire;
  }

 private:
  // Big-endian: 258 becomes 00 00 01 02.
  static std::string Sequence(uint32_t n) { return {char(n >> 24), char(n >> 16), char(n >> 8), char(n)}; }
  bool failed() {
    std::lock_guard<std::mutex> lock(server_->mutex_);
    ++server_->recordFailures_;
    return false;
  }
  bool fillRaw(size_t n) {
    while (raw_.size() < n) {
      // When the input is an HTTP body, raw_ already holds all of it, and reading the socket would
      // wait for bytes that are not part of it. Link::readMore is named in full because the
      // override here would call back into fillRaw.
      if (!fromSocket_ || !Link::readMore(&raw_)) return false;
    }
    return true;
  }
  // A key block under a fresh cookie, which remembers the salt of the next exchange.
  std::string newKeyBlock(const KeySet& keys, std::string salt) {
    std::string cookie = RandomBytes(12);
    std::function<void(std::string*)> filter;
    {
      std::lock_guard<std::mutex> lock(server_->mutex_);
      server_->cookies_[cookie] = {std::move(salt), keys.generation};
      // Copied under the lock and called after it is released, so a filter may use the server's
      // own methods without a deadlock.
      filter = server_->keyBlockFilter_;
    }
    std::string block = EncodeKeyBlock(cookie, keys.signature, keys.serverModulus, keys.expiryMs);
    if (filter) filter(&block);
    return block;
  }

  TestPageServer* server_;
  int index_;
  std::string raw_;
  bool fromSocket_;
  Rc4 in_, out_;
  std::string macIn_, macOut_;
  uint32_t seqIn_ = 0, seqOut_ = 0;
  std::string frames_;
};

// The first header with the name wins. A missing header and one with an empty value both give an
// empty string.
std::string HttpRequest::header(std::string_view name) const {
  for (const auto& [key, value] : headers) {
    if (sdk::EqualsIgnoringAsciiCase(key, name)) return value;
  }
  return {};
}

// The pointer leads into `parameters` and holds as long as that list is neither changed nor
// destroyed.
const DecodedParameter* Request::find(uint32_t id) const {
  for (const DecodedParameter& p : parameters) {
    if (p.id == id) return &p;
  }
  return nullptr;
}

// ---- Session ----

void Session::message(uint8_t type, uint8_t channel, std::string_view payload, size_t chunk) {
  raw(EncodeMessage(type, channel, payload, chunk));
}
void Session::start(uint8_t channel) { frame(QUOR_SERVER_RESPONSE, channel, {}); }
void Session::end(uint8_t channel) { frame(QUOR_SERVER_END, channel, {}); }
void Session::endAck(uint8_t channel) { frame(QUOR_SERVER_END_ACK, channel, {}); }
void Session::abort(uint8_t channel) { frame(QUOR_SERVER_ABORT, channel, {}); }
void Session::error(uint8_t channel) { frame(QUOR_SERVER_ERROR, channel, {}); }
void Session::inflateReset(uint8_t channel) {
  // The compressor starts over together with the frame that tells the client to. One without the
  // other would leave the client inflating against the wrong history.
  deflater_.reset();
  frame(QUOR_SERVER_INFLATE_RESET, channel, {});
}
void Session::fetch(uint8_t channel, std::string_view url) { frame(QUOR_SERVER_FETCH, channel, url); }

// `chunk` counts bytes before compression, and every deflated piece becomes one frame. An empty
// document sends nothing when deflated but one empty frame in the other modes.
void Session::data(uint8_t channel, std::string_view document, DataMode mode, size_t chunk) {
  if (mode == DataMode::kDeflated) {
    chunk = std::min(chunk, kDeflatePiece);
    for (size_t at = 0; at < document.size(); at += chunk)
      frame(QUOR_SERVER_DATA_DEFLATED, channel, deflater_.compress(document.substr(at, chunk)));
    return;
  }
  message(mode == DataMode::kPlain ? QUOR_SERVER_DATA : QUOR_SERVER_DATA_OTHER, channel, document, chunk);
}

void Session::respond(uint8_t channel, std::string_view document, DataMode mode, size_t chunk) {
  start(channel);
  data(channel, document, mode, chunk);
  end(channel);
}

struct TestPageServer::Connection : Session {
  // Held while frames are encoded and sent: a push from the test's thread and the
  // connection's own answers never interleave their bytes or records.
  std::mutex sending;
  std::unique_ptr<Link> link;
  int index = 0;
  bool http = false;
  bool oneByte = false;
  bool cut = false;
  std::string httpOut;
  std::string httpHead = kDefaultHttpHead;

  void frame(uint8_t type, uint8_t channel, std::string_view payload) override {
    raw(EncodeFrame(type, channel, payload));
  }
  void raw(std::string_view bytes) override {
    std::lock_guard<std::mutex> lock(sending);
    std::string wire = link->encode(bytes);
    // Over HTTP the answer is gathered and goes out after the body's frames have been served, so a
    // handler can still change the head after it has written data.
    if (http) {
      httpOut.append(wire);
    } else {
      send(wire);
    }
  }
  void setOneBytePerSend(bool on) override { oneByte = on; }
  // Sets a flag that the frame loop reads once the handler has returned, so the handler itself
  // runs to its end and what it has sent on a socket still goes out.
  void disconnect() override { cut = true; }
  void setHttpHead(std::string head) override { httpHead = std::move(head); }

  void send(std::string_view bytes) {
    if (!oneByte) {
      link->send(bytes);
      return;
    }
    // The pause between single bytes lets the client see frames broken off at every position,
    // headers included.
    for (char c : bytes) {
      link->send(std::string_view(&c, 1));
      usleep(300);
    }
  }
};

// ---- Server ----

TestPageServer::TestPageServer() {
  int pipeFds[2];
  if (::pipe2(pipeFds, O_CLOEXEC) != 0) return;
  wakeRead_ = pipeFds[0];
  wakeWrite_ = pipeFds[1];
  listener_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (listener_ < 0) return;
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t length = sizeof(address);
  // The port was left at zero, so the system picks a free one, and getsockname reads it back for
  // the URLs.
  if (::bind(listener_, reinterpret_cast<sockaddr*>(&address), length) != 0 || ::listen(listener_, 16) != 0 ||
      ::getsockname(listener_, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
    ::close(listener_);
    listener_ = -1;
    return;
  }
  port_ = ntohs(address.sin_port);
  acceptThread_ = std::thread([this] { acceptLoop(); });
}

// stopping_ is set under the lock, so no connection is added afterwards. Shutting the sockets down
// wakes threads blocked in recv, and the pipe wakes the accept loop. That loop is joined first
// because it adds to threads_. The destructor waits for handlers still running, so a handler that
// does not return would hang it.
TestPageServer::~TestPageServer() {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    stopping_ = true;
    for (int fd : fds_) ::shutdown(fd, SHUT_RDWR);
  }
  if (wakeWrite_ >= 0) {
    char byte = 1;
    (void)!::write(wakeWrite_, &byte, 1);
  }
  if (acceptThread_.joinable()) acceptThread_.join();
  for (std::thread& t : threads_) t.join();
  // Connection descriptors are closed here, after the joins, and not by their threads; closed
  // earlier, a number could be reused while a thread or a push still held it.
  for (int fd : fds_) ::close(fd);
  if (listener_ >= 0) ::close(listener_);
  if (wakeRead_ >= 0) ::close(wakeRead_);
  if (wakeWrite_ >= 0) ::close(wakeWrite_);
}

std::string TestPageServer::socketUrl() const { return "socket://127.0.0.1:" + std::to_string(port_); }
std::string TestPageServer::httpUrl() const { return "http://127.0.0.1:" + std::to_string(port_) + "/"; }

std::string TestPageServer::plainClientSettings(const std::string& serverType) const {
  auto section = [](const char* name) { return std::string("[") + name + "]\n"; };
  auto key = [](const char* name, const std::string& value) { return std::string(name) + "=" + value + "\n"; };
  // The socket address is written just for the socket server type, while the HTTP address is there
  // for every type.
  std::string socket = serverType == ini::kServerTypeSocket ? key(ini::kSocketKey, socketUrl()) : "";
  return section(ini::kVeskServerSection) + socket + key(ini::kHttpKey, httpUrl()) +
         key(ini::kDefaultServerTypeKey, serverType) + key(ini::kUseEncryptionKey, "FALSE") +
         key(ini::kClusterKey, "0") + section(ini::kGeneralSection) + key(ini::kTrafficRoutingDebugKey, "FALSE") +
         section(ini::kEncryptionSection) + key(ini::kMasterKeyKey, "AAAA");
}

void TestPageServer::setHandler(Handler handler) {
  std::lock_guard<std::mutex> lock(mutex_);
  handler_ = std::move(handler);
}

void TestPageServer::setCancelHandler(CancelHandler handler) {
  std::lock_guard<std::mutex> lock(mutex_);
  cancelHandler_ = std::move(handler);
}
void TestPageServer::setGetHandler(GetHandler handler) {
  std::lock_guard<std::mutex> lock(mutex_);
  getHandler_ = std::move(handler);
}

// This and the getters below return copies taken under the lock, so a test can look at them while
// connections are still being served.
std::vector<ClientFrame> TestPageServer::frames() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return frames_;
}
std::vector<Request> TestPageServer::requests() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return requests_;
}
std::vector<HttpRequest> TestPageServer::httpRequests() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return httpRequests_;
}
int TestPageServer::connections() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return connectionCount_;
}
std::vector<KeyExchange> TestPageServer::keyExchanges() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return exchanges_;
}
int TestPageServer::keyRequests() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return keyRequests_;
}
int TestPageServer::recordFailures() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return recordFailures_;
}

bool TestPageServer::setEncryptionKeys(std::string_view masterPem, std::string_view serverPem, uint64_t expiryMs) {
  auto keys = std::make_shared<KeySet>();
  keys->master = RsaPrivateKey::FromPem(masterPem);
  keys->server = RsaPrivateKey::FromPem(serverPem);
  // A key that does not load leaves the earlier set in use.
  if (!keys->master || !keys->server) return false;
  keys->serverModulus = keys->server->modulus();
  keys->expiryMs = expiryMs;
  std::string expiry;
  // The signature covers the expiry as eight big-endian bytes, the same form EncodeKeyBlock
  // writes; another order here would make the signature fail on the client.
  for (int shift = 56; shift >= 0; shift -= 8) expiry += char(expiryMs >> shift);
  keys->signature = SignServerKey(*keys->master, expiry, keys->serverModulus);
  std::lock_guard<std::mutex> lock(mutex_);
  // Starts at 1 and goes up with each new set, which makes cookies issued under the set before
  // stop matching.
  keys->generation = keys_ ? keys_->generation + 1 : 1;
  keys_ = std::move(keys);
  return true;
}

std::string TestPageServer::masterKeyModulus() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return keys_ ? keys_->master->modulus() : std::string();
}

void TestPageServer::setRefuseKeyExchanges(bool on) {
  std::lock_guard<std::mutex> lock(mutex_);
  refuseKeyExchanges_ = on;
}

void TestPageServer::tamperNextRecord() {
  std::lock_guard<std::mutex> lock(mutex_);
  tamperNextRecord_ = true;
}

void TestPageServer::setKeyBlockFilter(std::function<void(std::string*)> filter) {
  std::lock_guard<std::mutex> lock(mutex_);
  keyBlockFilter_ = std::move(filter);
}

// Reaches socket connections alone, since HTTP ones are not entered in open_. The shared pointer
// keeps the connection alive if its thread finishes meanwhile. True means that it was open, not
// that the bytes arrived.
bool TestPageServer::push(int connection, uint8_t channel, std::string_view bytes) {
  std::shared_ptr<Connection> c;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    auto it = open_.find(connection);
    if (it == open_.end()) return false;
    c = it->second;
  }
  // Outside the server's lock: encoding a record takes it.
  c->message(QUOR_SERVER_DATA, channel, bytes);
  return true;
}

void TestPageServer::acceptLoop() {
  for (;;) {
    pollfd p[2] = {{listener_, POLLIN, 0}, {wakeRead_, POLLIN, 0}};
    if (::poll(p, 2, -1) < 0) continue;
    // The wake pipe is looked at before the listener, so a waiting client does not delay the stop.
    if (p[1].revents) return;
    if (!(p[0].revents & POLLIN)) continue;
    int fd = ::accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
    if (fd < 0) continue;
    // Without this option the system may join small sends, which would undo the one-byte sends.
    int one = 1;
    ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof(one));
    std::lock_guard<std::mutex> lock(mutex_);
    // The destructor may have gone through fds_ between the accept and this lock. A connection
    // added now would not be shut down, and joining its thread could wait forever.
    if (stopping_) {
      ::close(fd);
      return;
    }
    int index = connectionCount_++;
    fds_.push_back(fd);
    threads_.emplace_back([this, fd, index] { serve(fd, index); });
  }
}

void TestPageServer::serve(int fd, int index) {
  auto shared = std::make_shared<Connection>();
  Connection& c = *shared;
  c.link = std::make_unique<Link>(fd);
  c.index = index;
  // A socket connection can be pushed on while its frames are served.
  auto serveSocket = [&](std::string frames) {
    {
      // Entered after the handshake, when c.link has its final value, so a push does not meet a
      // link that is being replaced.
      std::lock_guard<std::mutex> lock(mutex_);
      open_[index] = shared;
    }
    serveFrames(c, std::move(frames), false);
  };
  std::string pending;
  if (c.link->fill(&pending, 2)) {
    // "PO" and "GE" begin POST and GET. The bytes already read go along, as the HTTP head starts
    // with them, while the preambles are dropped.
    if (pending.compare(0, 2, "PO") == 0 || pending.compare(0, 2, "GE") == 0) {
      serveHttp(c, std::move(pending));
    } else if (uint8_t(pending[0]) == QUOR_PREAMBLE_PLAIN[0] && uint8_t(pending[1]) == QUOR_PREAMBLE_PLAIN[1]) {
      serveSocket(pending.substr(2));
    } else if (uint8_t(pending[0]) == QUOR_PREAMBLE_ENCRYPTED[0] && uint8_t(pending[1]) == QUOR_PREAMBLE_ENCRYPTED[1]) {
      auto link = std::make_unique<EncryptedLink>(this, fd, index, pending.substr(2), true);
      std::string answer;
      EncryptedLink::Outcome outcome = link->handshake(&answer);
      link->send(answer);
      if (outcome == EncryptedLink::Outcome::kEstablished) {
        c.link = std::move(link);
        serveSocket({});
      } else {
        // The client reads the answer and closes; a silent one is let go after a while.
        pollfd p{fd, POLLIN, 0};
        char buffer[256];
        while (::poll(&p, 1, 5000) > 0 && ::recv(fd, buffer, sizeof(buffer), 0) > 0) {
        }
      }
    }
  }
  {
    std::lock_guard<std::mutex> lock(mutex_);
    // Taken out before the socket is shut down, so later pushes are told that the connection is
    // gone. An index that was not entered is no problem.
    open_.erase(index);
  }
  ::shutdown(fd, SHUT_RDWR);
}

void TestPageServer::serveFrames(Connection& c, std::string pending, bool http) {
  // `opened` and `identify` gather what came before a parameter message. The next request takes
  // both, and they are cleared for the one after.
  bool opened = false;
  std::string identify;
  std::map<uint8_t, std::string> parameters;  // message 22 by channel, as its frames come
  // An HTTP body holds all its frames: nothing more comes from the socket.
  auto fill = [&](size_t n) { return http ? pending.size() >= n : c.link->fill(&pending, n); };
  for (;;) {
    if (http && pending.empty()) return;
    if (!fill(QUOR_FRAME_HEADER_SIZE)) return;
    uint8_t header[QUOR_FRAME_HEADER_SIZE];
    memcpy(header, pending.data(), sizeof(header));
    uint32_t field = QuorFrame_lengthField(header);
    if (field < QUOR_FRAME_LENGTH_BIAS) return;
    // The length field counts the type and channel, which are already part of the header, so the
    // bias is taken off again to get the payload.
    size_t size = QUOR_FRAME_HEADER_SIZE + field - QUOR_FRAME_LENGTH_BIAS;
    if (!fill(size)) return;
    ClientFrame f{c.index, header[2], header[3], pending.substr(QUOR_FRAME_HEADER_SIZE, size - QUOR_FRAME_HEADER_SIZE)};
    pending.erase(0, size);
    {
      std::lock_guard<std::mutex> lock(mutex_);
      frames_.push_back(f);
    }
    switch (f.type) {
      case QUOR_CLIENT_IDENTIFY: identify = f.payload; break;
      case QUOR_CLIENT_OPEN: opened = true; break;
      case QUOR_CLIENT_PARAMETERS: {
        // The message runs over as many frames as its total asks for.
        std::string& message = parameters[f.channel];
        message += f.payload;
        // The total itself may be split over frames, so it is not read until all its bytes are
        // there.
        if (message.size() < QUOR_PARAMETERS_TOTAL_SIZE) break;
        uint32_t total = (uint32_t(uint8_t(message[0])) << 24) | (uint32_t(uint8_t(message[1])) << 16) |
                         (uint32_t(uint8_t(message[2])) << 8) | uint8_t(message[3]);
        // Added up in 64 bits, so a total near the 32-bit limit cannot wrap and make the message
        // look complete.
        if (message.size() < QUOR_PARAMETERS_TOTAL_SIZE + uint64_t(total)) break;
        Request r{c.index, f.channel, http, opened, identify, {}, {}};
        std::string error;
        // A broken message is still recorded and handed to the handler, with the reason in
        // decodeError, so that a test can see it.
        if (!DecodeParameters(message, &r.parameters, &error)) r.decodeError = error.empty() ? "undecodable" : error;
        // `message` refers to the entry erased here and must not be used after this.
        parameters.erase(f.channel);
        Handler handler;
        {
          std::lock_guard<std::mutex> lock(mutex_);
          requests_.push_back(r);
          // Copied so that the handler runs without the lock and may call the server's methods,
          // which take it.
          handler = handler_;
        }
        opened = false;
        identify.clear();
        if (handler) {
          handler(c, r);
        } else {
          c.respond(f.channel, "");
        }
        break;
      }
      case QUOR_CLIENT_CANCEL: {
        CancelHandler handler;
        {
          std::lock_guard<std::mutex> lock(mutex_);
          handler = cancelHandler_;
        }
        if (handler) {
          handler(c, f.channel);
        } else {
          // Without a cancel handler, the channel is simply ended.
          c.end(f.channel);
        }
        break;
      }
      default: break;
    }
    if (c.cut) return;
  }
}

void TestPageServer::serveHttp(Connection& c, std::string pending) {
  size_t headEnd;
  while ((headEnd = pending.find("\r\n\r\n")) == std::string::npos) {
    // Gives up on a head that has grown past 65536 bytes without its blank line.
    if (pending.size() > 65536 || !c.link->readMore(&pending)) return;
  }
  HttpRequest request;
  request.connection = c.index;
  std::string head = pending.substr(0, headEnd);
  pending.erase(0, headEnd + 4);
  size_t lineEnd = head.find("\r\n");
  std::string line = head.substr(0, lineEnd);
  size_t space = line.find(' ');
  size_t last = line.rfind(' ');
  // A request line needs two separate spaces. In "GET /a HTTP/1.1" the target is what lies between
  // the first and the last.
  if (space == std::string::npos || last == space) return;
  request.method = line.substr(0, space);
  request.target = line.substr(space + 1, last - space - 1);
  // `at` stands on the line break before a field, so the field begins two bytes later. Without any
  // headers lineEnd is npos and the loop does not run.
  for (size_t at = lineEnd; at != std::string::npos && at < head.size();) {
    size_t next = head.find("\r\n", at + 2);
    std::string field = head.substr(at + 2, next == std::string::npos ? std::string::npos : next - at - 2);
    size_t colon = field.find(':');
    if (colon != std::string::npos) {
      size_t value = field.find_first_not_of(' ', colon + 1);
      request.headers.emplace_back(field.substr(0, colon), value == std::string::npos ? "" : field.substr(value));
    }
    at = next;
  }
  // A missing Content-Length gives an empty string, which strtoul reads as 0, so the body is then
  // taken as empty.
  size_t length = size_t(std::strtoul(request.header("Content-Length").c_str(), nullptr, 10));
  if (!c.link->fill(&pending, length)) return;
  request.body = pending.substr(0, length);
  GetHandler getHandler;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    httpRequests_.push_back(request);
    getHandler = getHandler_;
  }
  if (request.method != "POST") {
    c.send(getHandler ? getHandler(request) : "HTTP/1.1 200 OK\r\nContent-Length: 0\r\n\r\n");
    return;
  }
  const std::string& body = request.body;
  if (body.size() >= 2 && uint8_t(body[0]) == QUOR_PREAMBLE_ENCRYPTED[0] &&
      uint8_t(body[1]) == QUOR_PREAMBLE_ENCRYPTED[1]) {
    auto link = std::make_unique<EncryptedLink>(this, c.link->fd(), c.index, body.substr(2), false);
    c.http = true;
    EncryptedLink::Outcome outcome = link->handshake(&c.httpOut);
    EncryptedLink* records = link.get();
    // From here the session's answers are encrypted by the new link. `records` stays valid because
    // moving the unique_ptr does not move the object.
    c.link = std::move(link);
    // The size of the handshake's answer is kept so that it can be told apart from answers to
    // frames further down.
    size_t handshake = c.httpOut.size();
    if (outcome == EncryptedLink::Outcome::kEstablished) {
      std::string frames;
      // The body holds all the records, so they are decrypted before any frame is served; the loop
      // ends when the body is used up or a record fails.
      while (records->readMore(&frames)) {
      }
      serveFrames(c, frames, true);
      // A handler that disconnected without answering gets no HTTP reply at all, not even the
      // handshake's part. If something was answered, it is still sent.
      if (c.cut && c.httpOut.size() == handshake) return;
    }
    c.send(c.httpHead + "\r\n" + c.httpOut);
    return;
  }
  if (body.size() < 2 || uint8_t(body[0]) != QUOR_PREAMBLE_PLAIN[0] || uint8_t(body[1]) != QUOR_PREAMBLE_PLAIN[1]) {
    c.send("HTTP/1.1 400 Bad Request\r\n\r\n");
    return;
  }
  c.http = true;
  serveFrames(c, body.substr(2), true);
  // The same rule for the plain link: a cut with nothing written closes the connection without a
  // reply.
  if (c.cut && c.httpOut.empty()) return;
  c.send(c.httpHead + "\r\n" + c.httpOut);
}

}  // namespace test_page_server
