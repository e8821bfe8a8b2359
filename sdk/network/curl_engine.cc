#include "sdk/network/curl_engine.h"

#include <arpa/inet.h>
#include <unistd.h>

#include <algorithm>
#include <mutex>

#include <openssl/ssl.h>

#include "sdk/foundation/ascii_case.h"
#include "sdk/foundation/url_loader.h"
#include "sdk/network/http_load.h"
#include "sdk/security/trust.h"

namespace sdk::http_internal {
namespace {

// How long a name's addresses are used again without asking the resolver.
constexpr double kAddressLifetime = 60;

// Idle connections kept for reuse. libcurl's own limit follows the transfers under way
// (four for each), so a burst that ends leaves few open and the next burst to the same
// server connects again.
constexpr long kIdleConnections = 32;

// Easy handles of transfers that ran to a good end, kept for the next ones: a load of a
// few kilobytes costs libcurl little more than making a handle and setting its options.
constexpr size_t kSpareEasyHandles = 8;

// --- libcurl's calls into the loads ---

// Each gets the transfer's EasyHandle, whose load is set while the transfer runs.
HTTPProtocol* LoadOf(void* handle) { return static_cast<EasyHandle*>(handle)->protocol; }

size_t HeaderCallback(char* data, size_t size, size_t count, void* handle) {
  HTTPProtocol* protocol = LoadOf(handle);
  return protocol ? protocol->onHeader(std::string_view(data, size * count)) : 0;
}

size_t WriteCallback(char* data, size_t size, size_t count, void* handle) {
  HTTPProtocol* protocol = LoadOf(handle);
  return protocol ? protocol->onData(data, size * count) : 0;
}

int ProgressCallback(void* handle, curl_off_t, curl_off_t received, curl_off_t, curl_off_t sent) {
  if (HTTPProtocol* protocol = LoadOf(handle)) protocol->onProgress(received, sent);
  return 0;
}

// Set on the connection's own context, for the load that made the connection: a kept
// connection does not verify again.
int VerifyCallback(X509_STORE_CTX* store, void* protocol) {
  return static_cast<HTTPProtocol*>(protocol)->onVerify(store);
}

CURLcode SSLContextCallback(CURL*, void* context, void* handle) {
  HTTPProtocol* protocol = LoadOf(handle);
  if (!protocol) return CURLE_ABORTED_BY_CALLBACK;
  auto* ssl = static_cast<SSL_CTX*>(context);
  // The chain is judged by the load's owner or the default evaluation, not by libcurl;
  // asynchronous mode lets the handshake wait for that judgement without blocking.
  SSL_CTX_set_verify(ssl, SSL_VERIFY_PEER, nullptr);
  SSL_CTX_set_cert_verify_callback(ssl, VerifyCallback, protocol);
  SSL_CTX_set_mode(ssl, SSL_MODE_ASYNC);
  return CURLE_OK;
}

int PrerequestCallback(void* handle, char*, char*, int, int) {
  HTTPProtocol* protocol = LoadOf(handle);
  return protocol ? protocol->onPrerequest() : CURL_PREREQFUNC_ABORT;
}

}  // namespace

const RunLoopModes& DefaultModes() {
  static const auto* modes = new RunLoopModes{kDefaultRunLoopMode};
  return *modes;
}

// --- The multi handle, its sockets and its timer ---

Engine::Engine() {
  static std::once_flag once;
  std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
  multi_ = curl_multi_init();
  curl_multi_setopt(multi_, CURLMOPT_SOCKETFUNCTION, SocketCallback);
  curl_multi_setopt(multi_, CURLMOPT_SOCKETDATA, this);
  curl_multi_setopt(multi_, CURLMOPT_TIMERFUNCTION, TimerCallback);
  curl_multi_setopt(multi_, CURLMOPT_TIMERDATA, this);
  curl_multi_setopt(multi_, CURLMOPT_MAXCONNECTS, kIdleConnections);
  // Parked until libcurl asks for it; a repeating timer so that it can be moved again.
  timer_ = Timer::create(1e9, true, [this](Timer&) {
    URLLoader::DeliveryBatch batch;
    act(CURL_SOCKET_TIMEOUT, 0);
  });
  timer_->setFireDate(kDistantFuture);
  RunLoop::current().addTimer(timer_, DefaultModes());
}

int Engine::SocketCallback(CURL* easy, curl_socket_t fd, int what, void* engine, void*) {
  auto* self = static_cast<Engine*>(engine);
  if (what == CURL_POLL_REMOVE) {
    auto it = self->sockets_.find(fd);
    if (it == self->sockets_.end() || it->second.idle) return 0;
    Socket& socket = it->second;
    // A kept connection's descriptor is watched again by the next transfer on it: its
    // source stays in the loop, watching nothing, rather than being made, added and
    // invalidated for every load, until libcurl closes the descriptor (CloseSocket).
    if (socket.source && self->idleSockets_ < kIdleConnections) {
      socket.idle = true;
      socket.easy = nullptr;
      socket.what = 0;
      socket.source->setEvents(0);
      self->idleSockets_++;
      return 0;
    }
    if (socket.source) socket.source->invalidate();
    self->sockets_.erase(it);
    return 0;
  }
  Socket& socket = self->sockets_[fd];
  if (socket.idle) {
    socket.idle = false;
    self->idleSockets_--;
  }
  socket.easy = easy;
  socket.what = what;
  if (!socket.source) {
    socket.source = FdSource::create(fd, 0, [self, fd](FdSource&, unsigned events) {
      int flags = 0;
      if (events & FdSource::kReadable) flags |= CURL_CSELECT_IN;
      if (events & FdSource::kWritable) flags |= CURL_CSELECT_OUT;
      URLLoader::DeliveryBatch batch;
      self->act(fd, flags);
    });
    RunLoop::current().addSource(socket.source, DefaultModes());
  }
  self->updateSource(fd, socket);
  return 0;
}

int Engine::CloseSocket(void* engine, curl_socket_t fd) {
  auto* self = static_cast<Engine*>(engine);
  auto it = self->sockets_.find(fd);
  if (it != self->sockets_.end()) {
    if (it->second.idle) self->idleSockets_--;
    if (it->second.source) it->second.source->invalidate();
    self->sockets_.erase(it);
  }
  return close(fd);
}

int Engine::TimerCallback(CURLM*, long milliseconds, void* engine) {
  static_cast<Engine*>(engine)->setTimer(milliseconds);
  return 0;
}

void Engine::setTimer(long milliseconds) {
  bool park = milliseconds < 0;
  if (park && timerParked_) return;
  timerParked_ = park;
  timer_->setFireDate(park ? kDistantFuture : Clock::now() + double(milliseconds) / 1000);
}

void Engine::syncTimer() {
  long milliseconds = -1;
  if (curl_multi_timeout(multi_, &milliseconds) != CURLM_OK) return;
  setTimer(milliseconds);
}

void Engine::updateSource(curl_socket_t, Socket& socket) {
  unsigned events = 0;
  if (!held_.count(socket.easy)) {
    if (socket.what & CURL_POLL_IN) events |= FdSource::kReadable;
    if (socket.what & CURL_POLL_OUT) events |= FdSource::kWritable;
  }
  if (socket.source) socket.source->setEvents(events);
}

void Engine::act(curl_socket_t fd, int flags) {
  bool outer = acting_;
  acting_ = true;
  actOnce(fd, flags);
  acting_ = outer;
  if (outer) return;
  actTimeRead_ = false;
  syncTimer();
}

void Engine::actOnce(curl_socket_t fd, int flags) {
  int running = 0;
  curl_multi_socket_action(multi_, fd, flags, &running);
  // Questions asked from inside the handshake go to the owners now, outside libcurl.
  std::vector<HTTPProtocol*> questions;
  questions.swap(trustQuestions_);
  for (HTTPProtocol* protocol : questions) {
    for (auto& [easy, p] : transfers_) {
      if (p.get() != protocol) continue;
      std::shared_ptr<HTTPProtocol> keep = p;
      keep->askAboutTrust();
      break;
    }
  }
  int queued = 0;
  while (CURLMsg* message = curl_multi_info_read(multi_, &queued)) {
    if (message->msg != CURLMSG_DONE) continue;
    auto it = transfers_.find(message->easy_handle);
    if (it == transfers_.end()) continue;
    std::shared_ptr<HTTPProtocol> protocol = it->second;
    protocol->onTransferDone(message->data.result);
  }
}

// --- libcurl's callbacks ---

// --- Transfers ---

void Engine::add(const std::shared_ptr<HTTPProtocol>& protocol, CURL* easy) {
  transfers_[easy] = protocol;
  curl_multi_add_handle(multi_, easy);
  // The transfer starts now, its request on its way in this turn, instead of at the
  // timer libcurl has just set for it, which costs the loading thread a turn of its own
  // per load. Not from inside libcurl's work, which must not be entered again: the
  // timer starts a transfer added there.
  if (!acting_) act(CURL_SOCKET_TIMEOUT, 0);
}

void Engine::remove(CURL* easy, bool waiting) {
  transfers_.erase(easy);
  if (waiting) {
    hold(easy, false);
    poke(easy);
  }
  curl_multi_remove_handle(multi_, easy);
  held_.erase(easy);
}

void Engine::hold(CURL* easy, bool held) {
  if (held) {
    held_.insert(easy);
    curl_easy_pause(easy, CURLPAUSE_ALL);
  } else if (held_.erase(easy)) {
    curl_easy_pause(easy, CURLPAUSE_CONT);
  }
  for (auto& [fd, socket] : sockets_)
    if (socket.easy == easy) updateSource(fd, socket);
}

void Engine::poke(CURL* easy) {
  std::vector<curl_socket_t> fds;
  for (auto& [fd, socket] : sockets_)
    if (socket.easy == easy) fds.push_back(fd);
  for (curl_socket_t fd : fds) act(fd, CURL_CSELECT_IN | CURL_CSELECT_OUT);
  act(CURL_SOCKET_TIMEOUT, 0);
}

EasyHandle* Engine::takeHandle(HTTPProtocol* protocol) {
  EasyHandle* handle = nullptr;
  if (!spareHandles_.empty()) {
    handle = spareHandles_.back();
    spareHandles_.pop_back();
  } else {
    CURL* easy = curl_easy_init();
    if (!easy) return nullptr;
    handle = new EasyHandle;
    handle->easy = easy;
    curl_easy_setopt(easy, CURLOPT_PROTOCOLS_STR, "http,https");
    curl_easy_setopt(easy, CURLOPT_HTTP_VERSION, long(CURL_HTTP_VERSION_1_1));
    curl_easy_setopt(easy, CURLOPT_PROXY, "");  // never the environment's proxy
    curl_easy_setopt(easy, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(easy, CURLOPT_FOLLOWLOCATION, 0L);
    // Codings are undone by the load itself: libcurl would decode a whole piece at once,
    // and a piece of a few kilobytes may stand for gigabytes.
    curl_easy_setopt(easy, CURLOPT_HTTP_CONTENT_DECODING, 0L);
    curl_easy_setopt(easy, CURLOPT_BUFFERSIZE, kReceiveBufferSize);
    curl_easy_setopt(easy, CURLOPT_HEADERFUNCTION, HeaderCallback);
    curl_easy_setopt(easy, CURLOPT_HEADERDATA, handle);
    curl_easy_setopt(easy, CURLOPT_WRITEFUNCTION, WriteCallback);
    curl_easy_setopt(easy, CURLOPT_WRITEDATA, handle);
    curl_easy_setopt(easy, CURLOPT_NOPROGRESS, 0L);
    curl_easy_setopt(easy, CURLOPT_XFERINFOFUNCTION, ProgressCallback);
    curl_easy_setopt(easy, CURLOPT_XFERINFODATA, handle);
    curl_easy_setopt(easy, CURLOPT_PREREQFUNCTION, PrerequestCallback);
    curl_easy_setopt(easy, CURLOPT_PREREQDATA, handle);
    curl_easy_setopt(easy, CURLOPT_CLOSESOCKETFUNCTION, CloseSocket);
    curl_easy_setopt(easy, CURLOPT_CLOSESOCKETDATA, this);
    // What https needs, which http ignores.
    curl_easy_setopt(easy, CURLOPT_SSLVERSION, long(CURL_SSLVERSION_TLSv1_2));
    curl_easy_setopt(easy, CURLOPT_SSL_VERIFYPEER, 0L);
    curl_easy_setopt(easy, CURLOPT_SSL_VERIFYHOST, 0L);
    curl_easy_setopt(easy, CURLOPT_SSL_CTX_FUNCTION, SSLContextCallback);
    curl_easy_setopt(easy, CURLOPT_SSL_CTX_DATA, handle);
  }
  handle->protocol = protocol;
  // A new connection to a host and port whose chain was judged trusted resumes that
  // session: the peer shows no chain again, and the judgement stands for it as it does for
  // a kept connection.
  CURLSH* share = sessions();
  if (handle->sessions != share) {
    curl_easy_setopt(handle->easy, CURLOPT_SHARE, share);
    handle->sessions = share;
  }
  return handle;
}

void Engine::giveBackHandle(EasyHandle* handle, bool reusable) {
  handle->protocol = nullptr;
  if (reusable && spareHandles_.size() < kSpareEasyHandles) {
    if (handle->sessions != sessions_) {  // a set of sessions retired meanwhile, which may go now
      curl_easy_setopt(handle->easy, CURLOPT_SHARE, nullptr);
      handle->sessions = nullptr;
    }
    spareHandles_.push_back(handle);
    return;
  }
  curl_easy_cleanup(handle->easy);
  delete handle;
}

// --- Names, addresses and TLS sessions ---

std::string Engine::ResolveKey(const std::string& entry) {
  return sdk::AsciiLowercase(std::string_view(entry).substr(0, entry.find(':', entry.find(':') + 1)));
}

void Engine::nameCached(const std::string& entry) {
  if (resolveEntries_.size() > 256) resolveEntries_.clear();
  resolveEntries_[ResolveKey(entry)] = entry;
}

bool Engine::knownEntry(const std::string& name, int port, std::string* entry) {
  auto it = addresses_.find(sdk::AsciiLowercase(name));
  if (it == addresses_.end()) return false;
  Known& known = it->second;
  if (Clock::monotonic() - known.time > kAddressLifetime) {
    addresses_.erase(it);
    return false;
  }
  // Made again for another port, or for the name written otherwise.
  if (known.port != port || known.entry.compare(0, name.size(), name) != 0) {
    known.port = port;
    known.entry = ResolveEntry(name, port, known.addresses);
  }
  *entry = known.entry;
  return true;
}

void Engine::rememberAddresses(const std::string& name, const std::vector<sockaddr_storage>& addresses) {
  if (addresses_.size() > 256) addresses_.clear();
  Known& known = addresses_[sdk::AsciiLowercase(name)];
  known = Known();
  known.time = Clock::monotonic();
  known.addresses = addresses;
}

std::string Engine::ResolveEntry(const std::string& name, int port, const std::vector<sockaddr_storage>& addresses) {
  std::string entry = name + ":" + std::to_string(port) + ":";
  for (size_t i = 0; i < addresses.size(); i++) {
    const sockaddr_storage& a = addresses[i];
    char text[INET6_ADDRSTRLEN] = "";
    if (a.ss_family == AF_INET6) {
      inet_ntop(AF_INET6, &reinterpret_cast<const sockaddr_in6&>(a).sin6_addr, text, sizeof(text));
    } else {
      inet_ntop(AF_INET, &reinterpret_cast<const sockaddr_in&>(a).sin_addr, text, sizeof(text));
    }
    if (i) entry += ",";
    entry += a.ss_family == AF_INET6 ? "[" + std::string(text) + "]" : std::string(text);
  }
  return entry;
}

CURLSH* Engine::sessions() {
  std::erase_if(retiredSessions_, [](CURLSH* share) { return curl_share_cleanup(share) == CURLSHE_OK; });
  uint64_t generation = SecTrust::systemAnchorsGeneration();
  if (sessions_ && generation == sessionsGeneration_) return sessions_;
  // Spare handles leave the old set at once, so that it can go.
  for (EasyHandle* handle : spareHandles_) {
    curl_easy_setopt(handle->easy, CURLOPT_SHARE, nullptr);
    handle->sessions = nullptr;
  }
  if (sessions_ && curl_share_cleanup(sessions_) != CURLSHE_OK) retiredSessions_.push_back(sessions_);
  sessions_ = curl_share_init();
  if (sessions_) curl_share_setopt(sessions_, CURLSHOPT_SHARE, CURL_LOCK_DATA_SSL_SESSION);
  sessionsGeneration_ = generation;
  return sessions_;
}

// --- Time-outs ---

void Engine::watchTimeout(HTTPProtocol* protocol, double date) {
  timed_.push_back(protocol);
  if (date >= timeoutDate_) return;
  if (!timeoutTimer_) {
    // A repeating timer, parked between checks, so that it can be moved again.
    timeoutTimer_ = Timer::create(1e9, true, [this](Timer&) { checkTimeouts(); });
    RunLoop::current().addTimer(timeoutTimer_, DefaultModes());
  }
  timeoutDate_ = date;
  timeoutTimer_->setFireDate(date);
}

void Engine::checkTimeouts() {
  URLLoader::DeliveryBatch batch;
  // A load that times out tells its owner, who may end others: each is held while it is
  // checked, and one that left the list meanwhile answers that it has no check to come.
  std::vector<std::shared_ptr<HTTPProtocol>> loads;
  loads.reserve(timed_.size());
  for (HTTPProtocol* protocol : timed_)
    loads.push_back(std::static_pointer_cast<HTTPProtocol>(protocol->shared_from_this()));
  // A load that starts meanwhile (from an owner's call) sets an earlier date of its own.
  timeoutDate_ = kDistantFuture;
  double next = kDistantFuture;
  for (const std::shared_ptr<HTTPProtocol>& load : loads) next = std::min(next, load->checkTimeout());
  timeoutDate_ = std::min(next, timeoutDate_);
  timeoutTimer_->setFireDate(timeoutDate_);
}

}  // namespace sdk::http_internal
