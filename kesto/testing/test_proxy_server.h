// TestProxyServer: the test proxy behind a TCP socket on 127.0.0.1, on a port the system
// chooses. Each accepted connection gets a TestProxySession over the shared script; a
// thread of its own moves the bytes, so a client under test can run its own loop.
//
// The bytes of a connection pass through a TestProxyTransport: the plain socket, or TLS
// (1.2 or later) with a certificate chain and key of the test's own, as the proxy speaks
// it to real clients.
//
// Thread-safe: the sessions are touched only under the server's lock.
#pragma once

#include <sys/types.h>

#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "kesto/testing/test_proxy_session.h"

// The byte stream of one accepted connection.
class TestProxyTransport {
 public:
  virtual ~TestProxyTransport() = default;
  // The descriptor to wait on.
  virtual int fd() const = 0;
  // The system-call convention: a count, 0 at the end, or -1 with errno (EAGAIN: not now).
  virtual ssize_t read(void* destination, size_t capacity) = 0;
  virtual ssize_t write(const void* source, size_t length) = 0;
  // Whether the transport carries application bytes yet (a TLS handshake is over).
  virtual bool established() const { return true; }
};

// The proxy's side of TLS: PEM files of its certificate chain (the leaf first) and key.
struct TestProxyTLS {
  std::string certificateChainFile;
  std::string keyFile;
};

class TestProxyServer {
 public:
  explicit TestProxyServer(TestProxyConfig config, std::optional<TestProxyTLS> tls = std::nullopt);
  ~TestProxyServer();
  TestProxyServer(const TestProxyServer&) = delete;
  TestProxyServer& operator=(const TestProxyServer&) = delete;

  // Listens and starts serving: false when no socket (or no TLS context) could be set up.
  bool start();
  int port() const { return port_; }

  // The logs of every connection so far, in the order they were accepted.
  std::vector<TestProxyLog> logs() const;
  // Waits up to `seconds` for the predicate over the logs to hold.
  bool waitFor(const std::function<bool(const std::vector<TestProxyLog>&)>& predicate, double seconds = 5);
  // Runs f with the session of the connection accepted index-th (when there is one), then
  // sends what it queued.
  void withSession(size_t index, const std::function<void(TestProxySession&)>& f);
  // Changes the script; connections accepted before see the change too.
  void withConfig(const std::function<void(TestProxyConfig&)>& f);
  // Ends the index-th connection's socket at once, as a proxy that goes away does.
  void dropConnection(size_t index);
  // Connections accepted so far.
  size_t connectionCount() const;
  // Of the index-th connection: whether its TLS handshake completed (always true without
  // TLS), and the bytes received after it.
  bool handshakeCompleted(size_t index) const;
  uint64_t bytesReceived(size_t index) const;
  // Bounds what each connection writes (TLS records' plaintext) from the call that set a
  // bound after none: no more than `bytes` beyond what it had written then (a connection
  // accepted later: from its start), until a later call moves the bound; UINT64_MAX, as
  // before any call, bounds nothing. A client's reader that reports what it has taken can
  // so keep the bytes on their way to it below any bound of its own, however slowly it runs.
  void limitWrittenBytes(uint64_t bytes);

 private:
  struct Connection;

  void run();
  void wake();
  // Moves bytes of one connection both ways; false when it is finished.
  bool serve(Connection& connection, short events);

  TestProxyConfig config_;  // changed only under the lock
  const std::optional<TestProxyTLS> tls_;
  struct TlsContext;
  std::unique_ptr<TlsContext> tlsContext_;
  int listener_ = -1;
  int wakeRead_ = -1;
  int wakeWrite_ = -1;
  int port_ = 0;
  bool stopping_ = false;
  uint64_t writeLimit_ = UINT64_MAX;
  std::thread thread_;
  mutable std::mutex mutex_;
  std::condition_variable changed_;
  std::vector<std::unique_ptr<Connection>> connections_;
};
