#include "sdk/network/http_url_protocol.h"

#include <arpa/inet.h>
#include <errno.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstring>
#include <map>
#include <mutex>
#include <set>
#include <string_view>
#include <vector>

#include <openssl/async.h>
#include <openssl/rand.h>
#include <openssl/ssl.h>
#include <openssl/x509.h>

#include "sdk/foundation/ascii_case.h"
#include "sdk/foundation/clock.h"
#include "sdk/foundation/http_cookie.h"
#include "sdk/foundation/http_cookie_storage.h"
#include "sdk/foundation/log.h"
#include "sdk/foundation/run_loop.h"
#include "sdk/foundation/url.h"
#include "sdk/foundation/url_escape.h"
#include "sdk/foundation/url_loader.h"
#include "sdk/network/content_decoder.h"
#include "sdk/network/curl_on_demand.h"
#include "sdk/network/host_lookup.h"
#include "sdk/network/http_authentication.h"
#include "sdk/network/reachability.h"
#include "sdk/security/trust.h"

namespace sdk {
namespace {

// How long a name's addresses are used again without asking the resolver.
constexpr double kAddressLifetime = 60;

// Bytes libcurl hands over at most per call: below the size from which the C library
// maps every allocation afresh, as each piece is copied into a string of its own.
constexpr long kReceiveBufferSize = 64 * 1024;

// Idle connections kept for reuse. libcurl's own limit follows the transfers under way
// (four for each), so a burst that ends leaves few open and the next burst to the same
// server connects again.
constexpr long kIdleConnections = 32;

// Easy handles of transfers that ran to a good end, kept for the next ones: a load of a
// few kilobytes costs libcurl little more than making a handle and setting its options.
constexpr size_t kSpareEasyHandles = 8;

// The modes the loading thread's sources and timers run in, made once: a list made for
// each call costs two allocations on every load.
const RunLoopModes& DefaultModes() {
  static const auto* modes = new RunLoopModes{kDefaultRunLoopMode};
  return *modes;
}

// Whether `text` holds `word` (lower case), whatever the case of its letters.
bool ContainsIgnoringCase(std::string_view text, std::string_view word) {
  for (size_t i = 0; i + word.size() <= text.size(); i++)
    if (sdk::EqualsIgnoringAsciiCase(text.substr(i, word.size()), word)) return true;
  return false;
}

// Inlined: every header line of every answer goes through it several times, and the call
// would cost more than the few bytes it looks at.
[[gnu::always_inline]] inline std::string_view Trim(std::string_view text) {
  while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) text.remove_prefix(1);
  while (!text.empty() && (text.back() == ' ' || text.back() == '\t' || text.back() == '\r' || text.back() == '\n'))
    text.remove_suffix(1);
  return text;
}

// An HTTP token (RFC 9110 tchar): methods, field names, authentication schemes.
bool IsToken(std::string_view text) {
  if (text.empty()) return false;
  for (unsigned char c : text) {
    if (std::isalnum(c)) continue;
    if (c == 0 || !std::strchr("!#$%&'*+-.^_`|~", c)) return false;
  }
  return true;
}

bool IsIPv6(const std::string& host) { return host.find(':') != std::string::npos; }

// A host name or address as it may stand in a URL given to libcurl.
bool IsPlainHost(const std::string& host) {
  if (host.empty()) return false;
  if (IsIPv6(host)) return IsIPAddressLiteral(host);
  for (unsigned char c : host)
    if (!std::isalnum(c) && c != '.' && c != '-' && c != '_') return false;
  return true;
}

// Percent-encodes what a URL may not hold, so that a Location a server wrote loosely
// still makes a URL: excluded characters, a "%" that starts no escape, and "[" "]"
// after the authority (where only an IPv6 address may hold them).
std::string EscapeLoosely(std::string_view text) {
  size_t colon = text.find(':');
  size_t start = colon < text.find_first_of("/?#") ? colon + 1 : 0;  // after a scheme
  size_t authorityEnd = 0;
  if (text.substr(start, 2) == "//") authorityEnd = std::min(text.find_first_of("/?#", start + 2), text.size());
  std::string out;
  for (size_t i = 0; i < text.size(); i++) {
    unsigned char c = static_cast<unsigned char>(text[i]);
    bool badEscape = c == '%' && PercentEscapedByteAt(text, i) < 0;
    bool bracket = (c == '[' || c == ']') && i >= authorityEnd;
    if (c <= 0x20 || c >= 0x7f || std::strchr("\"<>\\^`{|}", c) || badEscape || bracket) {
      AppendPercentEscape(&out, c);
    } else {
      out += char(c);
    }
  }
  return out;
}

int64_t URLErrorForTrustStatus(int32_t status) {
  switch (status) {
    case errSecCertificateExpired: return kURLErrorServerCertificateHasBadDate;
    case errSecCertificateNotValidYet: return kURLErrorServerCertificateNotYetValid;
    case errSecCreateChainFailed: return kURLErrorServerCertificateHasUnknownRoot;
    default: return kURLErrorServerCertificateUntrusted;
  }
}

bool NetworkAvailable() { return ReachabilityMonitor::isNetworkAvailable(ReachabilityMonitor::accessType()); }

int64_t URLErrorForTransfer(CURLcode result, long osErrno) {
  int64_t code;
  switch (result) {
    case CURLE_COULDNT_RESOLVE_HOST: code = kURLErrorCannotFindHost; break;
    case CURLE_COULDNT_CONNECT:
      code = osErrno == ENETUNREACH ? kURLErrorNotConnectedToInternet : kURLErrorCannotConnectToHost;
      break;
    case CURLE_OPERATION_TIMEDOUT: code = kURLErrorTimedOut; break;
    case CURLE_SSL_CONNECT_ERROR:
    case CURLE_PEER_FAILED_VERIFICATION:
    case CURLE_SSL_CIPHER:
    case CURLE_SSL_CERTPROBLEM:
    case CURLE_SSL_ISSUER_ERROR:
    case CURLE_SSL_PINNEDPUBKEYNOTMATCH: code = kURLErrorSecureConnectionFailed; break;
    case CURLE_GOT_NOTHING:
    case CURLE_RECV_ERROR:
    case CURLE_SEND_ERROR:
    case CURLE_PARTIAL_FILE: code = kURLErrorNetworkConnectionLost; break;
    case CURLE_BAD_CONTENT_ENCODING: code = kURLErrorCannotDecodeContentData; break;
    case CURLE_WEIRD_SERVER_REPLY:
    case CURLE_UNSUPPORTED_PROTOCOL: code = kURLErrorBadServerResponse; break;
    case CURLE_URL_MALFORMAT: code = kURLErrorBadURL; break;
    default: code = kURLErrorUnknown; break;
  }
  if ((code == kURLErrorCannotFindHost || code == kURLErrorCannotConnectToHost) && !NetworkAvailable())
    code = kURLErrorNotConnectedToInternet;
  return code;
}

// The SSL index under which a connection accepted only through its owner's answer is
// marked with the id of the load that accepted it, so that no other load takes it.
int ExceptionIndex() {
  static int index = SSL_get_ex_new_index(0, nullptr, nullptr, nullptr, nullptr);
  return index;
}

class HTTPProtocol;

// An easy handle of the engine's. The options every transfer shares are set once, when it
// is made, with the handle itself as the data of libcurl's calls, which it passes on to
// the load whose transfer it carries; after a transfer that ran to a good end it serves
// the next one. It is never reset: what a transfer set beyond the shared options is
// noted here and set back before the next transfer.
struct EasyHandle {
  CURL* easy = nullptr;
  HTTPProtocol* protocol = nullptr;  // the load whose transfer it carries
  CURLSH* sessions = nullptr;        // the TLS session share set on it
  bool otherMethod = false;          // the last request was no plain GET
  bool freshConnection = false;
  bool resolveList = false;  // a list of addresses was given, applied at each transfer's start
};

uintptr_t NextLoadId() {
  static std::atomic<uintptr_t> last{0};
  return ++last;
}

// libcurl's multi handle on the loading thread: its sockets as descriptor sources, its
// timer as a run-loop timer, and the loads whose transfers it runs.
class Engine {
 public:
  // The loading thread's engine, made on first use there.
  static Engine& get() {
    static Engine* engine = new Engine;  // lives for the process: loads may run at exit
    return *engine;
  }

  // A handle for a transfer of the protocol: one an earlier transfer gave back, or a new one;
  // null when libcurl cannot make one.
  EasyHandle* takeHandle(HTTPProtocol* protocol);
  // Takes back the handle of a removed transfer: kept for another transfer when its own ran
  // to a good end (so that nothing of it is left in libcurl: a pause, a handshake that
  // waits), freed otherwise. Either way its connection stays in the multi handle's pool.
  void giveBackHandle(EasyHandle* handle, bool reusable);

  // Whether libcurl's name cache (the multi handle's, which keeps what it is given for
  // good) holds `entry` ("host:port:addresses") for the host and port it names, so that a
  // transfer need not give it again.
  bool nameCacheHolds(const std::string& entry) const {
    auto it = resolveEntries_.find(ResolveKey(entry));
    return it != resolveEntries_.end() && it->second == entry;
  }
  // Notes an entry a transfer gave as held: once the transfer got as far as its connection,
  // libcurl has taken it (it does so as the transfer starts).
  void nameCached(const std::string& entry) {
    if (resolveEntries_.size() > 256) resolveEntries_.clear();
    resolveEntries_[ResolveKey(entry)] = entry;
  }

  void add(const std::shared_ptr<HTTPProtocol>& protocol, CURL* easy) {
    transfers_[easy] = protocol;
    curl_multi_add_handle(multi_, easy);
    // The transfer starts now, its request on its way in this turn, instead of at the
    // timer libcurl has just set for it, which costs the loading thread a turn of its own
    // per load. Not from inside libcurl's work, which must not be entered again: the
    // timer starts a transfer added there.
    if (!acting_) act(CURL_SOCKET_TIMEOUT, 0);
  }

  // Ends a transfer. One whose handshake waits for its owner is first driven on (its
  // load has refused the chain), so that no handshake stays paused inside OpenSSL.
  void remove(CURL* easy, bool waiting) {
    transfers_.erase(easy);
    if (waiting) {
      hold(easy, false);
      poke(easy);
    }
    curl_multi_remove_handle(multi_, easy);
    held_.erase(easy);
  }
  // Holds (or lets go) a transfer whose handshake waits for its owner. Its sockets are not
  // watched: they would otherwise wake the loop again and again. It is paused in libcurl
  // too, because libcurl stops watching the socket of a handshake that waits and would
  // run the transfer again only when one of its own timers happens to expire: letting it
  // go is what has libcurl run it again, however late the answer comes.
  void hold(CURL* easy, bool held) {
    if (held) {
      held_.insert(easy);
      curl_easy_pause(easy, CURLPAUSE_ALL);
    } else if (held_.erase(easy)) {
      curl_easy_pause(easy, CURLPAUSE_CONT);
    }
    for (auto& [fd, socket] : sockets_)
      if (socket.easy == easy) updateSource(fd, socket);
  }
  // Makes libcurl look at a transfer now: its sockets, and the transfers whose time has
  // come (one let go a moment ago among them).
  void poke(CURL* easy) {
    std::vector<curl_socket_t> fds;
    for (auto& [fd, socket] : sockets_)
      if (socket.easy == easy) fds.push_back(fd);
    for (curl_socket_t fd : fds) act(fd, CURL_CSELECT_IN | CURL_CSELECT_OUT);
    act(CURL_SOCKET_TIMEOUT, 0);
  }
  // The monotonic time of libcurl's work under way: its calls into the loads (a header line,
  // a piece of body, a progress report each) come many within one act, microseconds apart,
  // and the first that asks reads the clock for all. Outside an act, the clock.
  double workTime() {
    if (!acting_) return Clock::monotonic();
    if (!actTimeRead_) {
      actTime_ = Clock::monotonic();
      actTimeRead_ = true;
    }
    return actTime_;
  }
  // A load whose handshake asks its owner about the peer's chain (from inside libcurl).
  void askAboutTrust(HTTPProtocol* protocol) { trustQuestions_.push_back(protocol); }

  // The loads' time-outs are checked by one timer of the engine's rather than one of each
  // load's: a load that starts joins the list (the timer moves only when its first check
  // comes before the one set), and one that ends leaves it, without a timer being made,
  // scheduled and invalidated on every load. `date` (wall clock) is the load's first check.
  void watchTimeout(HTTPProtocol* protocol, double date);
  void unwatchTimeout(HTTPProtocol* protocol) { std::erase(timed_, protocol); }

  // The TLS sessions new connections resume, kept by libcurl per host name and port. A
  // change of the trusted anchors starts an empty set, so that no session judged against
  // the old ones is resumed; the old set goes once no transfer uses it any more.
  CURLSH* sessions() {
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

  // The entry for libcurl's name cache ("host:port:addresses") of the port and the
  // addresses the name resolved to within the last minute; false when it resolved to none
  // in that time. The entry of the port last asked for is kept with the addresses, so that
  // a burst of loads to one server makes it once.
  bool knownEntry(const std::string& name, int port, std::string* entry) {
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
  void rememberAddresses(const std::string& name, const std::vector<sockaddr_storage>& addresses) {
    if (addresses_.size() > 256) addresses_.clear();
    Known& known = addresses_[sdk::AsciiLowercase(name)];
    known = Known();
    known.time = Clock::monotonic();
    known.addresses = addresses;
  }
  // The entry that has libcurl connect to the addresses, in the resolver's order.
  static std::string ResolveEntry(const std::string& name, int port, const std::vector<sockaddr_storage>& addresses) {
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

 private:
  struct Socket {
    CURL* easy = nullptr;
    int what = 0;
    std::shared_ptr<FdSource> source;
    bool idle = false;  // libcurl no longer watches the descriptor; its source waits for it
  };

  Engine() {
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

  static int SocketCallback(CURL* easy, curl_socket_t fd, int what, void* engine, void*) {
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

  // libcurl closes a descriptor, a kept connection's among them: its source goes with it.
  static int CloseSocket(void* engine, curl_socket_t fd) {
    auto* self = static_cast<Engine*>(engine);
    auto it = self->sockets_.find(fd);
    if (it != self->sockets_.end()) {
      if (it->second.idle) self->idleSockets_--;
      if (it->second.source) it->second.source->invalidate();
      self->sockets_.erase(it);
    }
    return close(fd);
  }

  static int TimerCallback(CURLM*, long milliseconds, void* engine) {
    static_cast<Engine*>(engine)->setTimer(milliseconds);
    return 0;
  }
  // Sets the timer `milliseconds` from now, or parks it (negative). libcurl has mostly no
  // time to ask for between transfers: parking a parked timer costs no hold of the loops'
  // lock.
  void setTimer(long milliseconds) {
    bool park = milliseconds < 0;
    if (park && timerParked_) return;
    timerParked_ = park;
    timer_->setFireDate(park ? kDistantFuture : Clock::now() + double(milliseconds) / 1000);
  }

  // "host:port" of an entry, in lower case (a host name holds no colon).
  static std::string ResolveKey(const std::string& entry) {
    return sdk::AsciiLowercase(std::string_view(entry).substr(0, entry.find(':', entry.find(':') + 1)));
  }

  void updateSource(curl_socket_t, Socket& socket) {
    unsigned events = 0;
    if (!held_.count(socket.easy)) {
      if (socket.what & CURL_POLL_IN) events |= FdSource::kReadable;
      if (socket.what & CURL_POLL_OUT) events |= FdSource::kWritable;
    }
    if (socket.source) socket.source->setEvents(events);
  }

  void act(curl_socket_t fd, int flags);
  void actOnce(curl_socket_t fd, int flags);
  // Sets the timer to the time libcurl wants to act next, as it stands now.
  void syncTimer() {
    long milliseconds = -1;
    if (curl_multi_timeout(multi_, &milliseconds) != CURLM_OK) return;
    setTimer(milliseconds);
  }

  CURLM* multi_ = nullptr;
  bool acting_ = false;  // inside act()
  // The time read for libcurl's work under way, once it was asked for (see workTime()).
  double actTime_ = 0;
  bool actTimeRead_ = false;
  std::shared_ptr<Timer> timer_;
  bool timerParked_ = true;  // what timer_ was last set to
  std::map<curl_socket_t, Socket> sockets_;
  long idleSockets_ = 0;  // of sockets_
  std::set<CURL*> held_;
  std::map<CURL*, std::shared_ptr<HTTPProtocol>> transfers_;
  std::vector<HTTPProtocol*> trustQuestions_;
  struct Known {
    double time = 0;  // monotonic
    std::vector<sockaddr_storage> addresses;
    int port = -1;  // of `entry`; -1 while none is made
    std::string entry;
  };
  std::map<std::string, Known> addresses_;
  CURLSH* sessions_ = nullptr;
  uint64_t sessionsGeneration_ = 0;
  std::vector<CURLSH*> retiredSessions_;
  std::vector<EasyHandle*> spareHandles_;
  // "host:port" (lower case) to the entry libcurl's name cache holds for it.
  std::map<std::string, std::string> resolveEntries_;
  // The loads whose time-out runs, and the timer that checks them (parked while none
  // does) with the date it is set to.
  std::vector<HTTPProtocol*> timed_;
  std::shared_ptr<Timer> timeoutTimer_;
  double timeoutDate_ = kDistantFuture;
  void checkTimeouts();
};

class HTTPProtocol : public URLProtocol {
 public:
  using URLProtocol::URLProtocol;
  ~HTTPProtocol() override {
    stopTimeout();
    endTransfer();
    curl_slist_free_all(requestFields_);
  }

  static bool canInitWithRequest(const URLRequest& request) {
    std::optional<std::string> scheme = request.url().scheme();
    return scheme &&
           (sdk::EqualsIgnoringAsciiCase(*scheme, "http") || sdk::EqualsIgnoringAsciiCase(*scheme, "https")) &&
           request.url().host();
  }

  void startLoading() override;
  void stopLoading() override;
  void setReceivingPaused(bool paused) override;

  // libcurl's calls, on the loading thread.
  size_t onHeader(std::string_view line);
  size_t onData(const char* data, size_t length);
  int onVerify(X509_STORE_CTX* store);
  int onPrerequest();
  // Only bytes that move count as progress: libcurl also calls while a transfer stalls.
  void onProgress(curl_off_t received, curl_off_t sent) {
    if (received == progressReceived_ && sent == progressSent_) return;
    progressReceived_ = received;
    progressSent_ = sent;
    lastProgress_ = Engine::get().workTime();
  }
  void onTransferDone(CURLcode result);
  void askAboutTrust();

 private:
  class Sender;
  enum class Answer { kCredential, kContinue, kCancel, kDefault, kReject };
  enum class Trust { kNone, kAsking, kAccepted, kRefused };

  std::shared_ptr<HTTPProtocol> self() { return std::static_pointer_cast<HTTPProtocol>(shared_from_this()); }
  bool https() const { return https_; }
  int port() const { return loadRequest_.url().port().value_or(https() ? 443 : 80); }
  std::shared_ptr<HTTPCookieStorage> cookieStorage() const;
  void resolved(const HostLookupResult& result);
  void beginTransfer(bool freshConnection);
  // Ends the transfer under way. `completed`: it ran to a good end, so that its handle
  // may carry another.
  void endTransfer(bool completed = false);
  // The request's own header fields, made into libcurl's list on the load's first transfer.
  curl_slist* requestFields();
  void fail(int64_t code);
  void finish();

 public:
  // Fails the load when no byte moved for its timeout interval; otherwise the date (wall
  // clock) of its next check. The engine's timer calls it.
  double checkTimeout();

 private:
  // The load no longer times out.
  void stopTimeout() {
    if (!timed_) return;
    timed_ = false;
    Engine::get().unwatchTimeout(this);
  }
  bool headersDone();
  void deliverResponse();
  // Hands on decoded bytes, at most one slice in this turn; finishes the load once the
  // whole body is decoded, and lets libcurl read on once nothing waits.
  void decodeSome();
  void scheduleDecode();
  // Whether the body is held: the owner paused it, or decoded bytes still wait.
  bool holdsBody() const { return receivingPaused_ || (decoder_ && decoder_->pending()); }
  void resumeTransfer();
  void redirect(const URL& target);
  std::shared_ptr<const URLAuthenticationChallenge> makeChallenge(URLProtectionSpace space,
                                                                  std::optional<URLCredential> proposed,
                                                                  int64_t failures,
                                                                  std::shared_ptr<const URLResponse> failureResponse);
  URLProtectionSpace authSpace(const HTTPAuthChallenge& challenge) const;
  void askAboutLogin();
  std::string authorizationFor(const HTTPAuthChallenge& challenge, const URLCredential& credential) const;
  void answer(uint64_t serial, Answer answer, const std::optional<URLCredential>& credential);
  void answerTrust(Answer answer, const std::optional<URLCredential>& credential);
  void answerLogin(Answer answer, const std::optional<URLCredential>& credential);
  void continueWithoutCredential();
  std::string requestTarget() const;

  const uintptr_t loadId_ = NextLoadId();
  const URLRequest& loadRequest_ = initialRequest();
  // Its host, decoded once: the URL decodes it afresh each time it is asked.
  const std::string host_ = loadRequest_.url().host().value_or("");
  bool ended_ = false;  // the client heard the end (or the load was stopped)
  std::shared_ptr<HostLookup> lookup_;
  std::string resolveEntry_;
  bool timed_ = false;  // in the engine's list of loads whose time-out runs
  double lastProgress_ = 0;
  curl_off_t progressReceived_ = 0;
  curl_off_t progressSent_ = 0;
  bool waitingForOwner_ = false;  // a challenge is out: the time-out waits too

  const bool https_ = sdk::EqualsIgnoringAsciiCase(loadRequest_.url().scheme().value_or(""), "https");
  EasyHandle* handle_ = nullptr;
  CURL* easy_ = nullptr;  // handle_'s
  bool requestFieldsMade_ = false;
  curl_slist* requestFields_ = nullptr;  // what every transfer of the load sends
  curl_slist* headerList_ = nullptr;     // a transfer's own, when it sends more
  curl_slist* resolveList_ = nullptr;    // given to libcurl by the transfer under way
  std::string body_;

  // The response being read.
  int64_t status_ = 0;
  std::string version_;
  HTTPHeaderFields fields_;
  static constexpr size_t kNoField = size_t(-1);
  size_t lastField_ = kNoField;  // the place of the field the last line set, for a folded line
  bool interim_ = false;
  bool responseDelivered_ = false;
  bool bodyWithoutAnswer_ = false;  // body bytes came before any final response
  std::shared_ptr<const HTTPURLResponse> response_;
  bool redirected_ = false;  // the transfer is to be dropped

  // The body: undone codings, and flow control.
  std::unique_ptr<ContentDecoder> decoder_;
  bool unsupportedCoding_ = false;
  bool receivingPaused_ = false;  // the owner holds the body back
  bool curlPaused_ = false;       // libcurl keeps a piece until the transfer goes on
  bool decodeQueued_ = false;
  bool bodyEnded_ = false;  // the transfer is complete; decoded bytes still wait

  // Server trust.
  Trust trust_ = Trust::kNone;
  std::vector<std::shared_ptr<SecCertificate>> peerChain_;  // the peer's certificate first
  int64_t trustError_ = 0;
  bool exception_ = false;        // accepted through the owner's answer alone
  bool freshConnection_ = false;  // the next transfer must not reuse a connection

  // Logins.
  bool waitingForLogin_ = false;
  bool transferComplete_ = false;  // the refused transfer ended while the owner decides
  CURLcode completeResult_ = CURLE_OK;
  struct Login {
    std::vector<HTTPAuthChallenge> challenges;
    size_t index = 0;
    bool proxy = false;
    std::optional<URLCredential> credential;  // the one last sent
    std::optional<URLProtectionSpace> credentialSpace;
    int64_t failures = 0;
    std::string authorization;  // the field sent with the next transfer
  };
  // Made at the load's first login challenge, which most loads never meet: kept apart, it
  // leaves the load's object small enough for the allocator's fast path (see below).
  std::unique_ptr<Login> login_;

  uint64_t serial_ = 0;  // of the challenge the owner may answer now
};

// A load's object is made and freed on every load, with its shared count in front of it: the
// C library's per-thread cache serves blocks of up to 1032 bytes in a few instructions,
// while a larger one takes the allocator's slow path, hundreds of instructions each way.
static_assert(sizeof(HTTPProtocol) + 2 * sizeof(void*) <= 1032, "a load's object outgrew the allocator's fast path");

// The sender of the load's challenges: takes each answer to the loading thread, always in
// a turn of its own (an owner may answer inside the call that raised the challenge).
class HTTPProtocol::Sender : public URLAuthenticationChallengeSender {
 public:
  Sender(std::weak_ptr<HTTPProtocol> protocol, uint64_t serial) : protocol_(std::move(protocol)), serial_(serial) {}

  void useCredential(const URLCredential& credential,
                     const std::shared_ptr<const URLAuthenticationChallenge>&) override {
    post(Answer::kCredential, credential);
  }
  void continueWithoutCredentialForAuthenticationChallenge(
      const std::shared_ptr<const URLAuthenticationChallenge>&) override {
    post(Answer::kContinue, std::nullopt);
  }
  void cancelAuthenticationChallenge(const std::shared_ptr<const URLAuthenticationChallenge>&) override {
    post(Answer::kCancel, std::nullopt);
  }
  void performDefaultHandlingForAuthenticationChallenge(
      const std::shared_ptr<const URLAuthenticationChallenge>&) override {
    post(Answer::kDefault, std::nullopt);
  }
  void rejectProtectionSpaceAndContinueWithChallenge(
      const std::shared_ptr<const URLAuthenticationChallenge>&) override {
    post(Answer::kReject, std::nullopt);
  }

 private:
  void post(Answer answer, std::optional<URLCredential> credential) {
    URLLoader::loadingThread()->perform(
        [protocol = protocol_, serial = serial_, answer, credential = std::move(credential)] {
          if (auto p = protocol.lock()) p->answer(serial, answer, credential);
        });
  }

  const std::weak_ptr<HTTPProtocol> protocol_;
  const uint64_t serial_;
};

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

// --- The load ---

std::shared_ptr<HTTPCookieStorage> HTTPProtocol::cookieStorage() const {
  std::shared_ptr<HTTPCookieStorage> storage =
      URLProtocol::weakPropertyForKey<HTTPCookieStorage>(kHTTPCookieStorageProperty, loadRequest_);
  return storage ? storage : HTTPCookieStorage::sharedHTTPCookieStorage();
}

void HTTPProtocol::startLoading() {
  lastProgress_ = Clock::monotonic();
  double timeout = loadRequest_.timeoutInterval();
  if (timeout > 0 && std::isfinite(timeout)) {
    timed_ = true;
    Engine::get().watchTimeout(this, Clock::now() + timeout);
  }
  if (loadRequest_.HTTPBodyStream()) {
    fail(kURLErrorUnsupportedURL);
    return;
  }
  if (!IsToken(loadRequest_.HTTPMethod())) {
    fail(kURLErrorUnknown);
    return;
  }
  const std::string& host = host_;
  if (!IsPlainHost(host)) {
    fail(kURLErrorBadURL);
    return;
  }
  if (IsIPAddressLiteral(host)) {
    beginTransfer(false);
    return;
  }
  // A name resolved a moment ago is not asked again: loads come in bursts.
  if (Engine::get().knownEntry(host, port(), &resolveEntry_)) {
    beginTransfer(false);
    return;
  }
  lookup_ = HostLookup::create(host);
  std::weak_ptr<HTTPProtocol> weak = self();
  bool started = lookup_->start(DefaultModes(), [weak](HostLookup&, const HostLookupResult& result) {
    if (auto p = weak.lock()) p->resolved(result);
  });
  if (!started) fail(kURLErrorDNSLookupFailed);
}

void HTTPProtocol::resolved(const HostLookupResult& result) {
  if (ended_) return;
  lastProgress_ = Clock::monotonic();
  if (result.failed() || result.addresses.empty()) {
    lookup_.reset();
    fail(NetworkAvailable() ? kURLErrorCannotFindHost : kURLErrorNotConnectedToInternet);
    return;
  }
  if (lookup_) Engine::get().rememberAddresses(lookup_->name(), result.addresses);
  lookup_.reset();
  resolveEntry_ = Engine::ResolveEntry(host_, port(), result.addresses);
  beginTransfer(false);
}

std::string HTTPProtocol::requestTarget() const {
  std::string target = loadRequest_.url().percentEncodedPath().value_or("");
  if (target.empty()) target = "/";
  if (std::optional<std::string> query = loadRequest_.url().query()) target += "?" + *query;
  return target;
}

void HTTPProtocol::beginTransfer(bool freshConnection) {
  endTransfer();
  status_ = 0;
  fields_ = HTTPHeaderFields();
  interim_ = false;
  responseDelivered_ = false;
  response_.reset();
  transferComplete_ = false;
  decoder_.reset();
  unsupportedCoding_ = false;
  curlPaused_ = false;
  bodyEnded_ = false;
  progressReceived_ = progressSent_ = 0;

  const URL& url = loadRequest_.url();
  const std::string& host = host_;
  std::string text = (https_ ? "https://" : "http://") + (IsIPv6(host) ? "[" + host + "]" : host) + ":" +
                     std::to_string(port()) + requestTarget();

  handle_ = Engine::get().takeHandle(this);
  if (!handle_) {
    fail(kURLErrorUnknown);
    return;
  }
  easy_ = handle_->easy;
  curl_easy_setopt(easy_, CURLOPT_URL, text.c_str());
  if (freshConnection || handle_->freshConnection) {
    curl_easy_setopt(easy_, CURLOPT_FRESH_CONNECT, long(freshConnection));
    handle_->freshConnection = freshConnection;
  }
  // libcurl's name cache keeps the addresses given for a host and port: they are given
  // again only when they changed. A list a handle was given is taken back, as libcurl
  // would apply it at each transfer's start.
  if (!resolveEntry_.empty() && !Engine::get().nameCacheHolds(resolveEntry_)) {
    resolveList_ = curl_slist_append(nullptr, resolveEntry_.c_str());
    curl_easy_setopt(easy_, CURLOPT_RESOLVE, resolveList_);
    handle_->resolveList = true;
  } else if (handle_->resolveList) {
    curl_easy_setopt(easy_, CURLOPT_RESOLVE, nullptr);
    handle_->resolveList = false;
  }

  // Method and body. A handle whose last request was no plain GET goes back to one first.
  const std::string& method = loadRequest_.HTTPMethod();
  const std::optional<std::string>& body = loadRequest_.HTTPBody();
  body_ = body.value_or("");
  bool plainGet = method == "GET" && !body;
  if (handle_->otherMethod) {
    curl_easy_setopt(easy_, CURLOPT_CUSTOMREQUEST, nullptr);
    curl_easy_setopt(easy_, CURLOPT_POSTFIELDS, nullptr);
    curl_easy_setopt(easy_, CURLOPT_POSTFIELDSIZE_LARGE, curl_off_t(-1));
    curl_easy_setopt(easy_, CURLOPT_NOBODY, 0L);
    curl_easy_setopt(easy_, CURLOPT_HTTPGET, 1L);
  }
  handle_->otherMethod = !plainGet;
  if (method == "HEAD") {
    curl_easy_setopt(easy_, CURLOPT_NOBODY, 1L);
  } else if (body || method == "POST") {
    curl_easy_setopt(easy_, CURLOPT_POSTFIELDSIZE_LARGE, curl_off_t(body_.size()));
    curl_easy_setopt(easy_, CURLOPT_POSTFIELDS, body_.c_str());
    if (method != "POST") curl_easy_setopt(easy_, CURLOPT_CUSTOMREQUEST, method.c_str());
  } else if (method != "GET") {
    curl_easy_setopt(easy_, CURLOPT_CUSTOMREQUEST, method.c_str());
  }

  // Header fields: the request's, then the cookies and the login this loader adds.
  std::string cookie;
  if (loadRequest_.HTTPShouldHandleCookies() && !loadRequest_.valueForHTTPHeaderField("Cookie")) {
    HTTPHeaderFields cookies = HTTPCookie::requestHeaderFieldsWithCookies(cookieStorage()->cookiesForURL(url));
    cookie = cookies.valueForField("Cookie").value_or("");
  }
  curl_slist* fields = requestFields();
  const std::string* authorization = login_ && !login_->authorization.empty() ? &login_->authorization : nullptr;
  if (!cookie.empty() || authorization) {
    for (curl_slist* item = fields; item; item = item->next) headerList_ = curl_slist_append(headerList_, item->data);
    if (!cookie.empty()) headerList_ = curl_slist_append(headerList_, ("Cookie: " + cookie).c_str());
    if (authorization)
      headerList_ = curl_slist_append(
          headerList_, ((login_->proxy ? "Proxy-Authorization: " : "Authorization: ") + *authorization).c_str());
    fields = headerList_;
  }
  curl_easy_setopt(easy_, CURLOPT_HTTPHEADER, fields);

  Engine::get().add(self(), easy_);
}

curl_slist* HTTPProtocol::requestFields() {
  if (requestFieldsMade_) return requestFields_;
  requestFieldsMade_ = true;
  for (const auto& [name, value] : loadRequest_.allHTTPHeaderFields()) {
    if (!IsToken(name) || value.find_first_of(std::string_view("\r\n\0", 3)) != std::string::npos) {
      Log::write("HTTP loader: a request to %s has a field that is not valid (\"%s\"): it is not sent", host_.c_str(),
                 name.c_str());
      continue;
    }
    // "Name;" sends an empty field; "Name:" would remove it.
    std::string line = value.empty() ? name + ";" : name + ": " + value;
    requestFields_ = curl_slist_append(requestFields_, line.c_str());
  }
  // Compressed bodies are asked for here rather than through libcurl's option, which costs
  // it work on every transfer though it leaves the decoding to the load.
  if (!loadRequest_.valueForHTTPHeaderField("Accept-Encoding"))
    requestFields_ = curl_slist_append(requestFields_, "Accept-Encoding: gzip, deflate");
  // No "100-continue" round trip before a body. Every field costs libcurl work on every
  // transfer, so a request without a body goes without.
  if (loadRequest_.HTTPBody() || loadRequest_.HTTPMethod() == "POST")
    requestFields_ = curl_slist_append(requestFields_, "Expect:");
  return requestFields_;
}

void HTTPProtocol::endTransfer(bool completed) {
  if (easy_) {
    EasyHandle* handle = handle_;
    easy_ = nullptr;
    handle_ = nullptr;
    bool waiting = trust_ == Trust::kAsking;
    if (waiting) trust_ = Trust::kRefused;  // what the paused handshake sees when it goes on
    Engine::get().remove(handle->easy, waiting);
    Engine::get().giveBackHandle(handle, completed && !waiting && !curlPaused_);
  }
  curl_slist_free_all(headerList_);
  headerList_ = nullptr;
  curl_slist_free_all(resolveList_);
  resolveList_ = nullptr;
  trust_ = Trust::kNone;
  peerChain_.clear();
}

void HTTPProtocol::stopLoading() {
  ended_ = true;
  if (lookup_) lookup_->cancel();
  lookup_.reset();
  stopTimeout();
  endTransfer();
}

void HTTPProtocol::fail(int64_t code) {
  if (ended_) return;
  ended_ = true;
  stopTimeout();
  if (lookup_) lookup_->cancel();
  client()->URLProtocolDidFailWithError(shared_from_this(), Error::URLError(code, loadRequest_.url()));
}

void HTTPProtocol::finish() {
  if (ended_) return;
  ended_ = true;
  stopTimeout();
  client()->URLProtocolDidFinishLoading(shared_from_this());
}

double HTTPProtocol::checkTimeout() {
  if (ended_ || !timed_) return kDistantFuture;
  double timeout = loadRequest_.timeoutInterval();
  double idle = Clock::monotonic() - lastProgress_;
  bool waiting = waitingForOwner_ || receivingPaused_;
  if (waiting || idle < timeout) return Clock::now() + (waiting ? timeout : timeout - idle);
  endTransfer();
  fail(kURLErrorTimedOut);
  return kDistantFuture;
}

size_t HTTPProtocol::onHeader(std::string_view line) {
  lastProgress_ = Engine::get().workTime();
  if (ended_ || redirected_) return 0;
  std::string_view text = Trim(line);
  if (line.size() >= 5 && line.substr(0, 5) == "HTTP/") {
    size_t space = text.find(' ');
    version_ = std::string(text.substr(0, space));
    status_ = space == std::string_view::npos ? 0 : std::atoll(std::string(text.substr(space + 1, 3)).c_str());
    fields_ = HTTPHeaderFields();
    // Room for a usual answer's fields in one allocation.
    fields_.reserve(12);
    lastField_ = kNoField;
    interim_ = status_ >= 100 && status_ < 200;
    return line.size();
  }
  if (text.empty()) {
    if (interim_ || status_ == 0) return line.size();
    return headersDone() ? line.size() : 0;
  }
  if ((line[0] == ' ' || line[0] == '\t') && lastField_ != kNoField) {
    // A folded line continues the field before it.
    const HTTPHeaderFields::Field& field = fields_.fields()[lastField_];
    fields_.setValue(field.second + " " + std::string(text), field.first);
    return line.size();
  }
  size_t colon = text.find(':');
  if (colon == std::string_view::npos || colon == 0) return line.size();  // not a field: ignored
  lastField_ = fields_.addValue(Trim(text.substr(colon + 1)), Trim(text.substr(0, colon)));
  return line.size();
}

bool HTTPProtocol::headersDone() {
  const URL& url = loadRequest_.url();
  // The fields go to the response, which the load reads them from from now on.
  response_ = std::make_shared<HTTPURLResponse>(url, status_, std::move(version_), std::move(fields_));
  fields_ = HTTPHeaderFields();
  const HTTPHeaderFields& fields = response_->allHeaderFields();
  // The fields the load reads itself, in one look (each name is there once).
  std::string_view contentEncoding;
  const std::string* location = nullptr;
  bool setsCookies = false;
  for (const auto& [name, value] : fields) {
    if (HeaderNamesEqual(name, "Content-Encoding")) {
      contentEncoding = value;
    } else if (HeaderNamesEqual(name, "Location")) {
      location = &value;
    } else if (HeaderNamesEqual(name, "Set-Cookie")) {
      setsCookies = true;
    }
  }
  decoder_ = ContentDecoder::create(contentEncoding, &unsupportedCoding_);
  if (loadRequest_.HTTPShouldHandleCookies() && setsCookies) {
    std::vector<std::shared_ptr<const HTTPCookie>> cookies = HTTPCookie::cookiesWithResponseHeaderFields(fields, url);
    if (!cookies.empty()) cookieStorage()->setCookies(cookies, url, loadRequest_.mainDocumentURL());
  }
  if (location && (status_ == 301 || status_ == 302 || status_ == 303 || status_ == 307 || status_ == 308)) {
    URL target = URL::URLWithString(EscapeLoosely(Trim(*location)), url).absoluteURL();
    if (!target.isNull()) {
      redirect(target);
      return false;  // the redirect's body is not wanted
    }
  }
  if (status_ == 401 || status_ == 407) {
    if (!login_) login_ = std::make_unique<Login>();
    login_->proxy = status_ == 407;
    std::vector<HTTPAuthChallenge> challenges = AnswerableHTTPAuthChallenges(ParseHTTPAuthChallenges(
        fields.valueForField(login_->proxy ? "Proxy-Authenticate" : "WWW-Authenticate").value_or("")));
    if (!challenges.empty()) {
      login_->challenges = std::move(challenges);
      login_->index = 0;
      waitingForLogin_ = true;
      askAboutLogin();
      return true;  // the body waits for the answer
    }
  }
  deliverResponse();
  return true;
}

void HTTPProtocol::deliverResponse() {
  if (responseDelivered_ || !response_) return;
  responseDelivered_ = true;
  auto noStore = [](const std::optional<std::string>& cacheControl) {
    return cacheControl && ContainsIgnoringCase(*cacheControl, "no-store");
  };
  URLCacheStoragePolicy policy = noStore(response_->valueForHTTPHeaderField("Cache-Control")) ||
                                         noStore(loadRequest_.valueForHTTPHeaderField("Cache-Control"))
                                     ? kURLCacheStorageNotAllowed
                                     : kURLCacheStorageAllowed;
  client()->URLProtocolDidReceiveResponse(shared_from_this(), response_, policy);
}

void HTTPProtocol::redirect(const URL& target) {
  redirected_ = true;
  ended_ = true;
  stopTimeout();
  URLRequest next = loadRequest_;
  next.setURL(target);
  const std::string& method = loadRequest_.HTTPMethod();
  if ((status_ == 303 && method != "HEAD") || ((status_ == 301 || status_ == 302) && method == "POST")) {
    next.setHTTPMethod("GET");
    next.setHTTPBody(std::nullopt);
    HTTPHeaderFields fields = next.allHTTPHeaderFields();
    fields.remove("Content-Type");
    fields.remove("Content-Length");
    next.setAllHTTPHeaderFields(std::move(fields));
  }
  client()->URLProtocolWasRedirectedToRequest(shared_from_this(), next, response_);
}

size_t HTTPProtocol::onData(const char* data, size_t length) {
  lastProgress_ = Engine::get().workTime();
  if (ended_ || redirected_) return 0;
  if (waitingForLogin_) return CURL_WRITEFUNC_PAUSE;  // kept by libcurl until the answer
  if (holdsBody()) {
    // Kept by libcurl, which reads no more until the transfer goes on.
    curlPaused_ = true;
    return CURL_WRITEFUNC_PAUSE;
  }
  deliverResponse();
  if (!response_) {
    // Bytes after an interim answer alone (a 101 nobody asked for): no HTTP answer to
    // give them with. libcurl stops the transfer.
    bodyWithoutAnswer_ = true;
    return 0;
  }
  if (unsupportedCoding_) {
    fail(kURLErrorCannotDecodeContentData);
    return 0;
  }
  if (!decoder_) {
    std::string piece = URLLoader::takeBodyBuffer();
    piece.assign(data, length);
    client()->URLProtocolDidLoadOwnedData(shared_from_this(), std::move(piece));
    return length;
  }
  decoder_->write(std::string_view(data, length));
  decodeSome();
  return ended_ ? 0 : length;
}

void HTTPProtocol::decodeSome() {
  size_t budget = kDecodeSliceBytes;
  while (!ended_ && !receivingPaused_ && decoder_ && budget > 0) {
    std::string piece;
    ContentDecoder::Result result = decoder_->read(piece, std::min<size_t>(budget, kReceiveBufferSize));
    if (result == ContentDecoder::Result::kError) {
      fail(kURLErrorCannotDecodeContentData);
      return;
    }
    if (piece.empty()) break;
    budget -= piece.size();
    lastProgress_ = Clock::monotonic();
    if (decoder_->decodedBeyondBound()) {
      Log::write("HTTP loader: the body from %s decodes to more than %llu times its size: refused", host_.c_str(),
                 static_cast<unsigned long long>(kMaxDecodedRatio));
      fail(kURLErrorDataLengthExceedsMaximum);
      return;
    }
    client()->URLProtocolDidLoadOwnedData(shared_from_this(), std::move(piece));
  }
  if (ended_ || receivingPaused_) return;
  if (decoder_ && decoder_->pending()) {
    scheduleDecode();
  } else if (bodyEnded_) {
    finish();
  } else {
    resumeTransfer();
  }
}

void HTTPProtocol::scheduleDecode() {
  if (decodeQueued_) return;
  decodeQueued_ = true;
  std::weak_ptr<HTTPProtocol> weak = self();
  RunLoop::current().perform([weak] {
    auto p = weak.lock();
    if (!p) return;
    p->decodeQueued_ = false;
    if (!p->ended_) p->decodeSome();
  });
}

void HTTPProtocol::resumeTransfer() {
  if (!curlPaused_ || !easy_ || holdsBody() || waitingForLogin_ || ended_) return;
  curlPaused_ = false;
  // libcurl may hand over the piece it kept from inside this call.
  curl_easy_pause(easy_, CURLPAUSE_CONT);
}

void HTTPProtocol::setReceivingPaused(bool paused) {
  if (receivingPaused_ == paused) return;
  receivingPaused_ = paused;
  if (paused) return;
  lastProgress_ = Clock::monotonic();
  // Never from inside libcurl's own call that led here.
  std::weak_ptr<HTTPProtocol> weak = self();
  RunLoop::current().perform([weak] {
    auto p = weak.lock();
    if (p && !p->ended_ && !p->receivingPaused_) p->decodeSome();
  });
}

void HTTPProtocol::onTransferDone(CURLcode result) {
  if (ended_) {
    endTransfer();
    return;
  }
  if (freshConnection_) {
    // The transfer stopped before its request, on a connection another load's owner
    // accepted: again, on a connection of its own.
    freshConnection_ = false;
    beginTransfer(true);
    return;
  }
  if (waitingForLogin_) {
    transferComplete_ = true;
    completeResult_ = result;
    return;
  }
  long osErrno = 0;
  if (easy_) curl_easy_getinfo(easy_, CURLINFO_OS_ERRNO, &osErrno);
  int64_t trustError = trust_ == Trust::kRefused ? trustError_ : 0;
  endTransfer(result == CURLE_OK && !trustError);
  if (trustError) {
    fail(trustError);
  } else if (bodyWithoutAnswer_) {
    fail(kURLErrorBadServerResponse);
  } else if (result != CURLE_OK) {
    fail(URLErrorForTransfer(result, osErrno));
  } else if (!response_) {
    fail(kURLErrorBadServerResponse);
  } else {
    deliverResponse();
    if (decoder_ && decoder_->pending()) {
      bodyEnded_ = true;  // finished once the rest is decoded
      decodeSome();
      return;
    }
    finish();
  }
}

// Inside OpenSSL's handshake: the first time the chain is kept and the owner asked, and
// the handshake waits (an asynchronous pause) until the answer came.
int HTTPProtocol::onVerify(X509_STORE_CTX* store) {
  SSL* ssl = static_cast<SSL*>(X509_STORE_CTX_get_ex_data(store, SSL_get_ex_data_X509_STORE_CTX_idx()));
  if (trust_ == Trust::kNone) {
    peerChain_ = SecCertificate::peerChainOf(store);
    trust_ = Trust::kAsking;
    Engine::get().askAboutTrust(this);
  }
  while (trust_ == Trust::kAsking) {
    if (!ASYNC_get_current_job()) {
      trust_ = Trust::kRefused;
      trustError_ = kURLErrorSecureConnectionFailed;
      break;
    }
    ASYNC_pause_job();  // back here when libcurl next drives the handshake
  }
  if (trust_ != Trust::kAccepted) return 0;
  if (exception_ && ssl) {
    SSL_set_ex_data(ssl, ExceptionIndex(), reinterpret_cast<void*>(loadId_));
    // Nor does its session serve another load: it is not kept for resumption (the
    // connection's context is its own).
    SSL_CTX_set_session_cache_mode(SSL_get_SSL_CTX(ssl), SSL_SESS_CACHE_OFF);
  }
  return 1;
}

// The connection is made (or taken from libcurl's pool), the request not sent yet.
int HTTPProtocol::onPrerequest() {
  if (resolveList_) Engine::get().nameCached(resolveEntry_);
  if (!https_) return CURL_PREREQFUNC_OK;
  struct curl_tlssessioninfo* info = nullptr;
  if (curl_easy_getinfo(easy_, CURLINFO_TLS_SSL_PTR, &info) != CURLE_OK || !info || !info->internals)
    return CURL_PREREQFUNC_OK;
  SSL* ssl = static_cast<SSL*>(info->internals);
  SSL_clear_mode(ssl, SSL_MODE_ASYNC);  // the handshake is over: reads and writes need no pauses
  void* acceptedBy = SSL_get_ex_data(ssl, ExceptionIndex());
  if (acceptedBy && acceptedBy != reinterpret_cast<void*>(loadId_)) {
    freshConnection_ = true;
    return CURL_PREREQFUNC_ABORT;
  }
  return CURL_PREREQFUNC_OK;
}

std::shared_ptr<const URLAuthenticationChallenge> HTTPProtocol::makeChallenge(
    URLProtectionSpace space, std::optional<URLCredential> proposed, int64_t failures,
    std::shared_ptr<const URLResponse> failureResponse) {
  waitingForOwner_ = true;
  auto sender = std::make_shared<Sender>(self(), ++serial_);
  return std::make_shared<URLAuthenticationChallenge>(std::move(space), std::move(proposed), failures,
                                                      std::move(failureResponse), std::nullopt, std::move(sender));
}

void HTTPProtocol::askAboutTrust() {
  if (trust_ != Trust::kAsking || ended_) return;
  Engine::get().hold(easy_, true);
  const std::string& host = host_;
  std::shared_ptr<SecTrust> trust = SecTrust::createWithCertificates(peerChain_, host);
  if (!trust) {
    answerTrust(Answer::kCancel, std::nullopt);
    return;
  }
  URLProtectionSpace space(host, port(), "https", std::nullopt, kURLAuthenticationMethodServerTrust);
  space.setServerTrust(trust);
  client()->URLProtocolDidReceiveAuthenticationChallenge(shared_from_this(),
                                                         makeChallenge(std::move(space), std::nullopt, 0, nullptr));
}

void HTTPProtocol::answer(uint64_t serial, Answer answer, const std::optional<URLCredential>& credential) {
  if (ended_ || serial != serial_) return;  // an answer to a challenge that is over
  serial_++;
  waitingForOwner_ = false;
  lastProgress_ = Clock::monotonic();
  if (trust_ == Trust::kAsking) {
    answerTrust(answer, credential);
  } else if (waitingForLogin_) {
    answerLogin(answer, credential);
  }
}

void HTTPProtocol::answerTrust(Answer answer, const std::optional<URLCredential>& credential) {
  // The default evaluation: the system's roots, the host; never what the owner did to
  // the challenge's own trust.
  std::shared_ptr<SecTrust> fresh = SecTrust::createWithCertificates(peerChain_, host_);
  int32_t status = errSecNotTrusted;
  bool trusted = fresh && fresh->evaluateWithError(&status);
  if (answer == Answer::kCredential && credential && credential->serverTrust()) {
    trust_ = Trust::kAccepted;
    exception_ = !trusted;
  } else if (answer == Answer::kCancel) {
    trust_ = Trust::kRefused;
    trustError_ = kURLErrorUserCancelledAuthentication;
  } else if (trusted) {
    trust_ = Trust::kAccepted;
    exception_ = false;
  } else {
    trust_ = Trust::kRefused;
    trustError_ = URLErrorForTrustStatus(status);
  }
  Engine::get().hold(easy_, false);
  Engine::get().poke(easy_);
}

URLProtectionSpace HTTPProtocol::authSpace(const HTTPAuthChallenge& challenge) const {
  std::string method =
      challenge.scheme == "digest" ? kURLAuthenticationMethodHTTPDigest : kURLAuthenticationMethodHTTPBasic;
  const std::string& host = host_;
  std::string scheme = https() ? "https" : "http";
  std::optional<std::string> realm;
  if (challenge.has("realm")) realm = challenge.param("realm");
  if (login_ && login_->proxy) return URLProtectionSpace::proxy(host, port(), scheme, realm, method);
  return URLProtectionSpace(host, port(), scheme, realm, method);
}

void HTTPProtocol::askAboutLogin() {
  Login& login = *login_;
  URLProtectionSpace space = authSpace(login.challenges[login.index]);
  // The credential sent for this space was refused: count it, and propose it again.
  std::optional<URLCredential> proposed;
  if (login.credential && login.credentialSpace && *login.credentialSpace == space) {
    login.failures++;
    proposed = login.credential;
  } else {
    login.failures = 0;
  }
  client()->URLProtocolDidReceiveAuthenticationChallenge(
      shared_from_this(), makeChallenge(std::move(space), std::move(proposed), login.failures, response_));
}

std::string HTTPProtocol::authorizationFor(const HTTPAuthChallenge& challenge, const URLCredential& credential) const {
  unsigned char random[16];
  RAND_bytes(random, sizeof(random));
  return HTTPAuthorization(challenge, credential, loadRequest_.HTTPMethod(), requestTarget(),
                           LowerHex(random, sizeof(random)));
}

void HTTPProtocol::answerLogin(Answer answer, const std::optional<URLCredential>& credential) {
  switch (answer) {
    case Answer::kCredential:
      if (credential && !credential->serverTrust()) {
        const HTTPAuthChallenge& challenge = login_->challenges[login_->index];
        std::string authorization = authorizationFor(challenge, *credential);
        if (!authorization.empty()) {
          login_->credential = credential;
          login_->credentialSpace = authSpace(challenge);
          login_->authorization = std::move(authorization);
          waitingForLogin_ = false;
          beginTransfer(false);
          return;
        }
      }
      continueWithoutCredential();  // nothing that can be sent
      return;
    case Answer::kReject:
      if (login_->index + 1 < login_->challenges.size()) {
        login_->index++;
        askAboutLogin();
        return;
      }
      continueWithoutCredential();
      return;
    case Answer::kCancel:
      endTransfer();
      fail(kURLErrorUserCancelledAuthentication);
      return;
    case Answer::kContinue:
    case Answer::kDefault: continueWithoutCredential(); return;
  }
}

void HTTPProtocol::continueWithoutCredential() {
  waitingForLogin_ = false;
  deliverResponse();
  if (transferComplete_) {
    onTransferDone(completeResult_);
  } else if (easy_) {
    curl_easy_pause(easy_, CURLPAUSE_CONT);  // the body held back comes now
  }
}

}  // namespace

std::shared_ptr<URLProtocolClass> HTTPURLProtocolClass() { return URLProtocolClassOf<HTTPProtocol>(); }

void RegisterHTTPURLProtocol() {
  static std::once_flag once;
  std::call_once(once, [] { URLProtocol::registerSystemClass(HTTPURLProtocolClass()); });
}

void WarmHTTPLoading(std::function<void()> done) {
  URLLoader::loadingThread()->perform([done = std::move(done)] {
    Engine::get();
    if (done) done();
  });
}

}  // namespace sdk
