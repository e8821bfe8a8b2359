/*
 * Serves all connections from one thread, which polls a wake pipe, the listener and the open
 * sockets and moves bytes between transports and sessions. mutex_ guards what the thread shares
 * with callers; the thread gives it up only while it waits in poll. Callers that queue output,
 * drop a connection or move the write bound then write to the pipe, so that poll returns and its
 * list is built anew. Each round ends by waking waitFor. Connections stay in the vector until the
 * server is destroyed, so an index keeps its meaning.
 */
#include "kesto/testing/test_proxy_server.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <pthread.h>
#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>

#include <openssl/err.h>
#include <openssl/ssl.h>

namespace {

// Owns the descriptor and closes it when destroyed. The socket calls already follow the convention
// of the base class, so their results pass through unchanged.
class PlainTransport final : public TestProxyTransport {
 public:
  explicit PlainTransport(int fd) : fd_(fd) {}
  ~PlainTransport() override { ::close(fd_); }
  int fd() const override { return fd_; }
  ssize_t read(void* destination, size_t capacity) override { return ::recv(fd_, destination, capacity, 0); }
  ssize_t write(const void* source, size_t length) override { return ::send(fd_, source, length, MSG_NOSIGNAL); }

 private:
  const int fd_;
};

// Has no separate handshake step: each read or write first pushes the handshake on as far as the
// non-blocking socket allows, and reports EAGAIN until it is over.
class TlsTransport final : public TestProxyTransport {
 public:
  // When SSL_new fails, ssl_ stays null and the object still owns fd. The first read or write then
  // reports ENOMEM.
  TlsTransport(int fd, SSL_CTX* context) : fd_(fd), ssl_(SSL_new(context)) {
    if (ssl_) {
      SSL_set_fd(ssl_, fd_);
      SSL_set_accept_state(ssl_);
    }
  }
  // SSL_set_fd does not hand over the descriptor, so it is closed here, after the SSL object that
  // uses it is gone.
  ~TlsTransport() override {
    if (ssl_) SSL_free(ssl_);
    ::close(fd_);
  }
  int fd() const override { return fd_; }
  bool established() const override { return established_; }

  ssize_t read(void* destination, size_t capacity) override {
    if (!handshake()) return -1;
    int got = SSL_read(ssl_, destination, int(capacity));
    return got > 0 ? got : failure(got);
  }
  ssize_t write(const void* source, size_t length) override {
    if (!handshake()) return -1;
    int wrote = SSL_write(ssl_, source, int(length));
    return wrote > 0 ? wrote : failure(wrote);
  }

 private:
  // True once the handshake is over; otherwise -1 is due, with errno set.
  bool handshake() {
    if (established_) return true;
    if (!ssl_) {
      errno = ENOMEM;
      return false;
    }
    int result = SSL_do_handshake(ssl_);
    if (result == 1) {
      established_ = true;
      return true;
    }
    failure(result);
    if (errno != EAGAIN) return false;
    errno = EAGAIN;
    return false;
  }
  // errno for a failed call: EAGAIN when TLS waits for the socket; 0 returned at the end.
  ssize_t failure(int result) {
    int error = SSL_get_error(ssl_, result);
    // OpenSSL keeps its error queue per thread, and all connections share this one. An entry left
    // behind could make SSL_get_error misjudge a later call on another connection.
    ERR_clear_error();
    if (error == SSL_ERROR_WANT_READ || error == SSL_ERROR_WANT_WRITE) {
      errno = EAGAIN;
      return -1;
    }
    // The peer closed its TLS side in good order, which corresponds to the 0 of recv.
    if (error == SSL_ERROR_ZERO_RETURN) return 0;
    errno = EPROTO;
    return -1;
  }

  const int fd_;
  SSL* const ssl_;
  bool established_ = false;
};

}  // namespace

struct TestProxyServer::TlsContext {
  ~TlsContext() {
    if (context) SSL_CTX_free(context);
  }
  SSL_CTX* context = nullptr;
};

// The session keeps a pointer to the server's config, so it sees later changes of the script.
// established is a copy of the transport's answer, so that it can still be asked for after the
// transport is gone. transport is declared first because established is initialized from it.
struct TestProxyServer::Connection {
  Connection(std::unique_ptr<TestProxyTransport> t, const TestProxyConfig* config)
      : transport(std::move(t)), session(config), established(transport->established()) {}
  std::unique_ptr<TestProxyTransport> transport;
  TestProxySession session;
  bool open = true;
  bool established = false;
  uint64_t bytesReceived = 0;
  uint64_t bytesWritten = 0;
  uint64_t writtenWhenBounded = 0;  // bytesWritten when the write bound was set

  // What the write bound lets the connection write now.
  uint64_t mayWrite(uint64_t limit) const {
    // If the bound was set at 1000 bytes written and is 500, then at 1200 written 300 are left. A
    // bound lowered below what has already gone out gives 0, not a wrapped difference.
    uint64_t since = bytesWritten - writtenWhenBounded;
    return since < limit ? limit - since : 0;
  }
};

TestProxyServer::TestProxyServer(TestProxyConfig config, std::optional<TestProxyTLS> tls)
    : config_(std::move(config)), tls_(std::move(tls)) {}

// The thread uses nearly every member, so it is joined before anything is torn down. After a
// start() that failed there is no thread, and only the descriptors opened so far are closed.
TestProxyServer::~TestProxyServer() {
  if (thread_.joinable()) {
    {
      std::lock_guard<std::mutex> lock(mutex_);
      stopping_ = true;
    }
    wake();
    thread_.join();
  }
  connections_.clear();
  for (int fd : {listener_, wakeRead_, wakeWrite_})
    if (fd >= 0) ::close(fd);
}

// On failure, whatever was already opened stays in the members for the destructor to release. The
// thread starts last, when everything run() needs is in place.
bool TestProxyServer::start() {
  if (tls_) {
    tlsContext_ = std::make_unique<TlsContext>();
    SSL_CTX* context = tlsContext_->context = SSL_CTX_new(TLS_server_method());
    if (!context || !SSL_CTX_set_min_proto_version(context, TLS1_2_VERSION) ||
        SSL_CTX_use_certificate_chain_file(context, tls_->certificateChainFile.c_str()) != 1 ||
        SSL_CTX_use_PrivateKey_file(context, tls_->keyFile.c_str(), SSL_FILETYPE_PEM) != 1)
      return false;
  }
  int pipeFds[2];
  if (::pipe2(pipeFds, O_CLOEXEC | O_NONBLOCK) != 0) return false;
  wakeRead_ = pipeFds[0];
  wakeWrite_ = pipeFds[1];
  listener_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
  if (listener_ < 0) return false;
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t length = sizeof address;
  // The port in the address is 0, so the system picks a free one, and getsockname reads back
  // which.
  if (::bind(listener_, reinterpret_cast<sockaddr*>(&address), length) != 0 || ::listen(listener_, 8) != 0 ||
      ::getsockname(listener_, reinterpret_cast<sockaddr*>(&address), &length) != 0)
    return false;
  port_ = ntohs(address.sin_port);
  thread_ = std::thread([this] { run(); });
  return true;
}

// The result can be ignored: the pipe is non-blocking, and if it is full, poll already has
// something to wake for.
void TestProxyServer::wake() {
  char byte = 0;
  (void)!::write(wakeWrite_, &byte, 1);
}

std::vector<TestProxyLog> TestProxyServer::logs() const {
  std::lock_guard<std::mutex> lock(mutex_);
  std::vector<TestProxyLog> out;
  for (const auto& c : connections_) out.push_back(c->session.log());
  return out;
}

// The predicate runs with the lock held, so it must not call the server's locking methods; it
// works on copies of the logs. Each notification, spurious or not, just leads to another check.
bool TestProxyServer::waitFor(const std::function<bool(const std::vector<TestProxyLog>&)>& predicate, double seconds) {
  auto deadline = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
  std::unique_lock<std::mutex> lock(mutex_);
  for (;;) {
    std::vector<TestProxyLog> snapshot;
    for (const auto& c : connections_) snapshot.push_back(c->session.log());
    if (predicate(snapshot)) return true;
    if (changed_.wait_until(lock, deadline) == std::cv_status::timeout) {
      // A change may have arrived between the last check and the deadline, so the logs are looked
      // at once more.
      snapshot.clear();
      for (const auto& c : connections_) snapshot.push_back(c->session.log());
      return predicate(snapshot);
    }
  }
}

// f runs under the lock and must not call back into the server's locking methods. The wake comes
// after the lock is released, so the thread does not wake only to wait for it.
void TestProxyServer::withSession(size_t index, const std::function<void(TestProxySession&)>& f) {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    if (index < connections_.size()) f(connections_[index]->session);
  }
  wake();
}

// No wake is needed: changing the script queues no output, and sessions read it when they next
// handle something.
void TestProxyServer::withConfig(const std::function<void(TestProxyConfig&)>& f) {
  std::lock_guard<std::mutex> lock(mutex_);
  f(config_);
}

// Resetting the transport closes the socket, but the entry stays, so the log can still be read and
// later indices do not shift.
void TestProxyServer::dropConnection(size_t index) {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    if (index < connections_.size()) {
      connections_[index]->open = false;
      connections_[index]->transport.reset();
    }
  }
  wake();
}

size_t TestProxyServer::connectionCount() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return connections_.size();
}

bool TestProxyServer::handshakeCompleted(size_t index) const {
  std::lock_guard<std::mutex> lock(mutex_);
  return index < connections_.size() && connections_[index]->established;
}

// The starting point is taken only when a bound follows none. With 1000 bytes written, a bound of
// 500 and later one of 800 allow totals of 1500 and then 1800. The wake lets a connection that was
// held back ask for POLLOUT again.
void TestProxyServer::limitWrittenBytes(uint64_t bytes) {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    if (writeLimit_ == UINT64_MAX)
      for (const auto& c : connections_) c->writtenWhenBounded = c->bytesWritten;
    writeLimit_ = bytes;
  }
  wake();
}

uint64_t TestProxyServer::bytesReceived(size_t index) const {
  std::lock_guard<std::mutex> lock(mutex_);
  return index < connections_.size() ? connections_[index]->bytesReceived : 0;
}

void TestProxyServer::run() {
  // TLS writes to a client that has gone raise SIGPIPE in the writing thread: keep it
  // pending here, so that the write fails with EPIPE instead.
  sigset_t pipe;
  sigemptyset(&pipe);
  sigaddset(&pipe, SIGPIPE);
  pthread_sigmask(SIG_BLOCK, &pipe, nullptr);
  std::unique_lock<std::mutex> lock(mutex_);
  while (!stopping_) {
    std::vector<pollfd> fds = {{wakeRead_, POLLIN, 0}, {listener_, POLLIN, 0}};
    for (const auto& c : connections_) {
      short events = 0;
      // POLLOUT is asked for only when something may be written; an idle socket is nearly always
      // writable, and poll would return at once in every round.
      bool writes = c->session.output().unread() && c->mayWrite(writeLimit_) > 0;
      if (c->open) events = short(POLLIN | (writes ? POLLOUT : 0));
      // poll ignores a descriptor of -1 and reports no events for it, so a closed connection keeps
      // its slot and connection i stays at fds[i + 2].
      fds.push_back({c->open ? c->transport->fd() : -1, events, 0});
    }
    lock.unlock();
    ::poll(fds.data(), fds.size(), -1);
    lock.lock();
    if (fds[0].revents) {
      // Several wakes may have piled up; reading until the pipe is empty keeps poll from returning
      // for them again.
      char drain[64];
      while (::read(wakeRead_, drain, sizeof drain) > 0) {
      }
    }
    // One connection is accepted per round. Others still waiting make the next poll return at
    // once.
    if (fds[1].revents & POLLIN) {
      int fd = ::accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC | SOCK_NONBLOCK);
      if (fd >= 0) {
        std::unique_ptr<TestProxyTransport> transport;
        if (tlsContext_)
          transport = std::make_unique<TlsTransport>(fd, tlsContext_->context);
        else
          transport = std::make_unique<PlainTransport>(fd);
        connections_.push_back(std::make_unique<Connection>(std::move(transport), &config_));
      }
    }
    // The loop runs over the polled entries: a connection accepted just above has none yet and is
    // served from the next round on.
    for (size_t i = 2; i < fds.size(); ++i) {
      Connection& c = *connections_[i - 2];
      // Output queued by withSession goes out even without an event of the socket.
      if (c.open && !serve(c, fds[i].revents)) {
        c.open = false;
        c.transport.reset();  // the client sees the end of the stream
      }
    }
    changed_.notify_all();
  }
}

bool TestProxyServer::serve(Connection& c, short events) {
  // Hang-ups and errors go through read as well, which delivers what is still buffered and then
  // reports the end or the error.
  if (events & (POLLIN | POLLHUP | POLLERR)) {
    // Read until the socket is dry: TLS may hold more than one record from one event.
    for (;;) {
      char buffer[16384];
      ssize_t got = c.transport->read(buffer, sizeof buffer);
      // Taken after every read, since it is the read that may have completed the handshake.
      c.established = c.transport->established();
      if (got == 0 || (got < 0 && errno != EAGAIN && errno != EINTR)) return false;
      if (got < 0) break;
      c.bytesReceived += uint64_t(got);
      c.session.receive(buffer, size_t(got));
    }
  }
  // Output stays queued until the handshake is over.
  if (!c.transport->established()) return true;
  TestProxyOutput& out = c.session.output();
  while (out.unread() && c.mayWrite(writeLimit_) > 0) {
    size_t length = size_t(std::min<uint64_t>(out.unread(), c.mayWrite(writeLimit_)));
    ssize_t wrote = c.transport->write(out.data(), length);
    if (wrote < 0) {
      if (errno == EAGAIN || errno == EINTR) break;
      return false;
    }
    out.skip(size_t(wrote));
    c.bytesWritten += uint64_t(wrote);
  }
  // A session that ended (GOAWAY) closes once its last frame is out.
  return !(c.session.closed() && out.unread() == 0);
}
