/*
 * Opens a loopback listening socket on a dedicated thread, accepts connections into clients, and
 * turns media URLs into addresses on that socket. One locked registration holds the server, the
 * white list and the published host, so other threads read copies while the socket is used on the
 * server thread. The background and foreground hooks post their work there and wait for it. The
 * host stays published while the socket is closed in the background, since reopening takes its
 * port from it.
 */
#include "net/kesto/video/kesto_video_server.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <mutex>

#include "net/kesto/kesto_url_protocol.h"
#include "net/kesto/video/video_proxy_client.h"
#include "net/kesto/video/video_proxy_format.h"
#include "sdk/foundation/log.h"
#include "sdk/foundation/url_escape.h"
#include "sdk/foundation/url_request.h"

namespace zarvo {

namespace {

struct Registration {
  std::mutex mutex;  // guards what follows
  std::shared_ptr<WhiteList> whiteList;
  std::shared_ptr<KestoVideoServer> server;
  std::optional<std::string> proxyHost;
};

Registration& Shared() {
  static Registration* registration = new Registration;  // never destroyed: any thread may ask
  return *registration;
}

// An empty host withdraws the published one, after which assetURL leaves URLs as they are.
void PublishProxyHost(std::optional<std::string> host) {
  Registration& shared = Shared();
  std::lock_guard<std::mutex> lock(shared.mutex);
  shared.proxyHost = std::move(host);
}

// Plain ASCII ranges, so the locale has no effect and bytes from 0x80 up are escaped.
bool IsAlphanumeric(unsigned char c) {
  return (c >= '0' && c <= '9') || (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z');
}

// Characters a path keeps as they are when escaped again. "?" and "#" are escaped: in a
// decoded path they can only have come from escapes, and left bare they would end the
// path.
bool PathKeeps(unsigned char c) {
  if (IsAlphanumeric(c)) return true;
  switch (c) {
    case '-':
    case '.':
    case '_':
    case '~':
    case '!':
    case '$':
    case '&':
    case '\'':
    case '(':
    case ')':
    case '*':
    case '+':
    case ',':
    case ';':
    case '=':
    case ':':
    case '@':
    case '/': return true;
    default: return false;
  }
}

}  // namespace

// ---- Server ----

std::shared_ptr<Server> Server::create() {
  // A shared_ptr must own the server before setup runs, since setup takes weak_from_this.
  std::shared_ptr<Server> server(new Server);
  if (!server->setup(0)) return nullptr;
  return server;
}

Server::~Server() {
  close();
  // The connections end with their server.
  std::vector<std::shared_ptr<Client>> clients = std::move(clients_);
  // The loop runs over the moved-out vector, so a removeClient during a close cannot disturb it.
  for (const std::shared_ptr<Client>& client : clients) client->close();
}

bool Server::setup(uint16_t port) {
  int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
  if (fd < 0) {
    sdk::Log::write("KestoVideoServer: cannot make a socket: %s", strerror(errno));
    return false;
  }
  // Accepted connections outlive the listener and still occupy its port; without this option,
  // binding that port again in reopen would fail.
  int on = 1;
  ::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(port);
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 || ::listen(fd, SOMAXCONN) != 0) {
    sdk::Log::write("KestoVideoServer: cannot listen on 127.0.0.1:%u: %s", unsigned(port), strerror(errno));
    ::close(fd);
    return false;
  }
  sock_ = fd;
  // The source is owned by the server, so a strong reference in its callback would form a cycle
  // and keep both alive.
  std::weak_ptr<Server> weak = weak_from_this();
  src_ = sdk::FdSource::create(fd, sdk::FdSource::kReadable, [weak](sdk::FdSource&, unsigned) {
    if (std::shared_ptr<Server> server = weak.lock()) server->acceptPending();
  });
  sdk::RunLoop::current().addSource(src_);
  return true;
}

void Server::acceptPending() {
  // Takes the whole backlog in one turn: the socket is non-blocking, so accept4 fails instead of
  // waiting once the queue is empty. sock_ is read again each time in case it was closed
  // meanwhile.
  while (sock_ >= 0) {
    int fd = ::accept4(sock_, nullptr, nullptr, SOCK_NONBLOCK | SOCK_CLOEXEC);
    if (fd < 0) {
      if (errno == EINTR) continue;
      return;  // nothing more waits (or the socket failed: the next turn tells again)
    }
    handleAccept(fd);
  }
}

void Server::close() {
  // The source goes first, so the run loop does not watch a descriptor number that is closed or
  // already reused.
  if (src_) {
    src_->invalidate();
    src_.reset();
  }
  if (sock_ >= 0) {
    ::close(sock_);
    sock_ = -1;
  }
}

void Server::reopen(const std::optional<std::string>& previousHost) {
  if (src_ && sock_ >= 0) return;
  close();
  if (previousHost) {
    size_t colon = previousHost->find(':');
    if (colon != std::string::npos) {
      std::string digits = previousHost->substr(colon + 1);
      char* end = nullptr;
      errno = 0;
      // For "localhost:8080" the digits are "8080". Empty digits leave end null, trailing text
      // leaves *end nonzero and an overflow sets errno. Each of these, like a port outside 1 to
      // 65535 or one that cannot be opened, falls through to a free port.
      unsigned long port = digits.empty() ? 0 : strtoul(digits.c_str(), &end, 10);
      if (errno == 0 && end && *end == 0 && port >= 1 && port <= 65535 && setup(uint16_t(port))) return;
    }
  }
  setup(0);
}

std::optional<std::string> Server::proxyHost() const {
  if (sock_ < 0) return std::nullopt;
  sockaddr_in address{};
  socklen_t length = sizeof address;
  // After setup(0) the system has picked the port, so it is read back from the socket.
  if (::getsockname(sock_, reinterpret_cast<sockaddr*>(&address), &length) != 0) return std::nullopt;
  char host[32];
  snprintf(host, sizeof host, video_proxy::kProxyHostFormat, unsigned(ntohs(address.sin_port)));
  return std::string(host);
}

void Server::handleAccept(int fd) {
  // A connection whose client cannot be set up is not kept.
  if (std::shared_ptr<Client> client = Client::initWithServer(weak_from_this(), fd)) {
    clients_.push_back(std::move(client));
  } else {
    ::close(fd);
  }
}

void Server::removeClient(const Client* client) {
  std::erase_if(clients_, [client](const std::shared_ptr<Client>& c) { return c.get() == client; });
}

// ---- KestoVideoServer ----

void KestoVideoServer::registerInApplication() {
  Registration& shared = Shared();
  std::lock_guard<std::mutex> lock(shared.mutex);
  if (shared.server) return;
  shared.whiteList = std::make_shared<WhiteList>();
  // The new thread needs this same lock to publish its host, so the constructor must not wait for
  // that work to finish.
  shared.server = std::shared_ptr<KestoVideoServer>(new KestoVideoServer);
}

std::shared_ptr<KestoVideoServer> KestoVideoServer::shared() {
  Registration& shared = Shared();
  std::lock_guard<std::mutex> lock(shared.mutex);
  return shared.server;
}

std::shared_ptr<WhiteList> KestoVideoServer::whiteList() {
  Registration& shared = Shared();
  std::lock_guard<std::mutex> lock(shared.mutex);
  return shared.whiteList;
}

std::optional<std::string> KestoVideoServer::proxyHost() {
  Registration& shared = Shared();
  std::lock_guard<std::mutex> lock(shared.mutex);
  return shared.proxyHost;
}

KestoVideoServer::KestoVideoServer() {
  thread_ = sdk::Thread::create("VideoServer");
  // The thread runs its run loop for the life of the process; the socket is set up as
  // its first work.
  thread_->perform([this] { run(); });
  thread_->start();
}

KestoVideoServer::~KestoVideoServer() {
  // The sockets are released on the thread that uses them. The call waits for that, because after
  // cancel and join the thread runs nothing more.
  thread_->perform([this] { server_.reset(); }, true);
  thread_->cancel();
  thread_->join();
}

void KestoVideoServer::run() {
  // Without a socket server_ stays null and no host is published; reopenServer then returns at
  // once.
  server_ = Server::create();
  if (server_) PublishProxyHost(server_->proxyHost());
}

void KestoVideoServer::closeServer() {
  if (server_) server_->close();
}

void KestoVideoServer::reopenServer() {
  if (!server_) return;
  // The old host is read before the new one replaces it. If reopening fails, an empty host is
  // published and the next attempt goes straight to a free port.
  server_->reopen(proxyHost());
  PublishProxyHost(server_->proxyHost());
}

void KestoVideoServer::didEnterBackground() {
  if (std::shared_ptr<KestoVideoServer> server = shared())
    server->thread_->perform([&server] { server->closeServer(); }, true);
}

void KestoVideoServer::willEnterForeground() {
  // shared() has released the lock by now. reopenServer takes it on the server thread, so holding
  // it here while waiting would deadlock.
  if (std::shared_ptr<KestoVideoServer> server = shared())
    server->thread_->perform([&server] { server->reopenServer(); }, true);
}

void KestoVideoServer::resetForTesting() {
  std::shared_ptr<KestoVideoServer> server;
  {
    Registration& shared = Shared();
    std::lock_guard<std::mutex> lock(shared.mutex);
    server = std::move(shared.server);
    shared.whiteList.reset();
    shared.proxyHost.reset();
  }
  // Destroyed outside the lock: the destructor joins the server thread, which may itself be
  // waiting for the lock in PublishProxyHost.
  server.reset();
}

std::string KestoVideoServer::proxyURL(const sdk::URL& url) { return proxyURL(url, proxyHost().value_or("")); }

std::string KestoVideoServer::proxyURL(const sdk::URL& url, const std::string& proxyHost) {
  std::string host = url.host().value_or("");
  // An IPv6 host such as "::1" gets its brackets back, or its colons would run into the port.
  if (host.find(':') != std::string::npos && !host.starts_with("[")) host = "[" + host + "]";
  std::string origin = url.scheme().value_or("") + "://" + host;
  if (std::optional<int> port = url.port()) origin += ":" + std::to_string(*port);
  std::string result = "http://" + proxyHost + "/";
  result += sdk::PercentEscape(origin, IsAlphanumeric);
  result += sdk::PercentEscape(url.path().value_or(""), PathKeeps);
  if (std::optional<std::string> query = url.query()) result += "?" + *query;
  if (std::optional<std::string> fragment = url.fragment()) result += "#" + *fragment;
  return result;
}

sdk::URL KestoVideoServer::assetURL(const sdk::URL& url) {
  std::optional<std::string> proxy = proxyHost();
  if (!proxy || url.isNull()) return url;
  // A URL of the proxy itself is not wrapped a second time.
  if (std::optional<int> port = url.port())
    if (url.host().value_or("") + ":" + std::to_string(*port) == *proxy) return url;
  if (!KestoURLProtocol::canInitWithRequest(sdk::URLRequest(url))) return url;
  sdk::URL absolute = url.absoluteURL();
  // Listed before the proxied form is returned, so a request that follows at once already finds
  // its entry.
  if (std::shared_ptr<WhiteList> list = whiteList()) list->addURL(absolute);
  sdk::URL proxied = sdk::URL::URLWithString(proxyURL(absolute, *proxy));
  return proxied.isNull() ? url : proxied;
}

}  // namespace zarvo
