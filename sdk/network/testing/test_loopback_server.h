// Test helper: a TCP server on 127.0.0.1 or [::1] that a test drives by hand, one
// accepted connection at a time. Every call blocks for at most a few seconds (then
// fails), so a broken client makes a test fail instead of hanging. Header-only.
#pragma once

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

namespace sdk_test {

class LoopbackServer {
 public:
  // Listens on an ephemeral port of the loopback address of the family (AF_INET or
  // AF_INET6); ok() is false when the system has no such loopback.
  explicit LoopbackServer(int family = AF_INET) : family_(family) {
    listener_ = ::socket(family, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (listener_ < 0) return;
    sockaddr_storage address{};
    socklen_t length;
    if (family == AF_INET6) {
      auto& a = reinterpret_cast<sockaddr_in6&>(address);
      a.sin6_family = AF_INET6;
      a.sin6_addr = in6addr_loopback;
      length = sizeof(a);
    } else {
      auto& a = reinterpret_cast<sockaddr_in&>(address);
      a.sin_family = AF_INET;
      a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
      length = sizeof(a);
    }
    if (::bind(listener_, reinterpret_cast<sockaddr*>(&address), length) != 0 || ::listen(listener_, 8) != 0 ||
        ::getsockname(listener_, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
      ::close(listener_);
      listener_ = -1;
      return;
    }
    port_ = ntohs(family == AF_INET6 ? reinterpret_cast<sockaddr_in6&>(address).sin6_port
                                     : reinterpret_cast<sockaddr_in&>(address).sin_port);
  }
  ~LoopbackServer() {
    closeConnection();
    for (int fd : fillers_) ::close(fd);
    if (listener_ >= 0) ::close(listener_);
  }
  LoopbackServer(const LoopbackServer&) = delete;
  LoopbackServer& operator=(const LoopbackServer&) = delete;

  bool ok() const { return listener_ >= 0; }
  int port() const { return port_; }
  const char* host() const { return family_ == AF_INET6 ? "::1" : "127.0.0.1"; }

  // Takes the next connection (waiting up to 5 s); false when none came.
  bool accept() {
    if (!Wait(listener_, POLLIN)) return false;
    closeConnection();
    connection_ = ::accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
    return connection_ >= 0;
  }
  bool send(const std::string& bytes) {
    size_t done = 0;
    while (done < bytes.size()) {
      ssize_t n = ::send(connection_, bytes.data() + done, bytes.size() - done, MSG_NOSIGNAL);
      if (n <= 0) return false;
      done += size_t(n);
    }
    return true;
  }
  // Reads until `count` bytes came (waiting up to 5 s for each part).
  std::string receive(size_t count) {
    std::string out;
    char buffer[4096];
    while (out.size() < count && Wait(connection_, POLLIN)) {
      ssize_t n = ::recv(connection_, buffer, std::min(sizeof(buffer), count - out.size()), 0);
      if (n <= 0) break;
      out.append(buffer, size_t(n));
    }
    return out;
  }
  // Reads until the bytes end with a blank line (a request's head), waiting up to 5 s for
  // each part; what came when they did not.
  std::string receiveHead() {
    std::string out;
    char byte;
    while (!out.ends_with("\r\n\r\n") && Wait(connection_, POLLIN) && ::recv(connection_, &byte, 1, 0) == 1)
      out += byte;
    return out;
  }
  // Whether a connection waits to be taken; does not wait.
  bool connectionWaiting() const {
    pollfd p{listener_, POLLIN, 0};
    return listener_ >= 0 && ::poll(&p, 1, 0) == 1;
  }
  // Whether bytes (or the end) wait on the connection now; does not wait.
  bool readable() const {
    pollfd p{connection_, POLLIN, 0};
    return connection_ >= 0 && ::poll(&p, 1, 0) == 1;
  }
  // Whether the client closed its side (a read gives the end within 5 s).
  bool receivesEnd() {
    char byte;
    return Wait(connection_, POLLIN) && ::recv(connection_, &byte, 1, 0) == 0;
  }
  void closeConnection() {
    if (connection_ >= 0) ::close(connection_);
    connection_ = -1;
  }
  // Ends the connection with a reset instead of the orderly end.
  void resetConnection() {
    if (connection_ < 0) return;
    linger hard{1, 0};
    ::setsockopt(connection_, SOL_SOCKET, SO_LINGER, &hard, sizeof hard);
    closeConnection();
  }
  // Fills the queue of connections nobody accepts, so that the system drops further
  // connection requests: a connect then neither completes nor fails, as with a peer
  // that never answers. False when every request was still answered.
  bool fillQueue() {
    sockaddr_storage address{};
    socklen_t length = sizeof(address);
    if (listener_ < 0 || ::listen(listener_, 0) != 0 ||
        ::getsockname(listener_, reinterpret_cast<sockaddr*>(&address), &length) != 0)
      return false;
    for (int i = 0; i < 8; ++i) {
      int fd = ::socket(family_, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
      if (fd < 0) return false;
      fillers_.push_back(fd);
      ::connect(fd, reinterpret_cast<sockaddr*>(&address), length);
      pollfd p{fd, POLLOUT, 0};
      if (::poll(&p, 1, 200) == 0) return true;  // still connecting: this request was dropped
    }
    return false;
  }
  // Stops listening: new connections are refused from now on.
  void stopListening() {
    if (listener_ >= 0) ::close(listener_);
    listener_ = -1;
  }

 private:
  static bool Wait(int fd, short events) {
    if (fd < 0) return false;
    pollfd p{fd, events, 0};
    return ::poll(&p, 1, 5000) == 1;
  }

  int family_;
  int listener_ = -1;
  int connection_ = -1;
  int port_ = 0;
  std::vector<int> fillers_;  // fillQueue's connections
};

// A loopback port on which nobody listens (it was free a moment ago): connects to it are
// refused. 0 when no port can be had.
inline int UnusedLoopbackPort() {
  LoopbackServer server;
  return server.ok() ? server.port() : 0;
}

}  // namespace sdk_test
