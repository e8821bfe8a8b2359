// The engine under the built-in HTTP loader (http_url_protocol.h): libcurl's multi handle
// on the loading thread, its sockets as descriptor sources and its timer as a run-loop
// timer, the easy handles its transfers run on (kept for the next transfers), the TLS
// sessions new connections resume, the addresses names resolved to, and the one timer that
// checks the loads' time-outs. A load (HTTPProtocol, http_load.h) hands its transfer to
// the engine and hears libcurl's calls through the easy handle it was given.
//
// Private to the HTTP loader. Loading thread only.
#pragma once

#include <sys/socket.h>

#include <cstddef>
#include <cstdint>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "sdk/foundation/clock.h"
#include "sdk/foundation/run_loop.h"
#include "sdk/network/curl_on_demand.h"

namespace sdk::http_internal {

class HTTPProtocol;

// Bytes libcurl hands over at most per call: below the size from which the C library
// maps every allocation afresh, as each piece is copied into a string of its own.
constexpr long kReceiveBufferSize = 64 * 1024;

// The modes the loading thread's sources and timers run in, made once: a list made for
// each call costs two allocations on every load.
const RunLoopModes& DefaultModes();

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
  void nameCached(const std::string& entry);

  // Runs the protocol's transfer, whose request goes out in this turn.
  void add(const std::shared_ptr<HTTPProtocol>& protocol, CURL* easy);
  // Ends a transfer. One whose handshake waits for its owner is first driven on (its
  // load has refused the chain), so that no handshake stays paused inside OpenSSL.
  void remove(CURL* easy, bool waiting);
  // Holds (or lets go) a transfer whose handshake waits for its owner. Its sockets are not
  // watched: they would otherwise wake the loop again and again. It is paused in libcurl
  // too, because libcurl stops watching the socket of a handshake that waits and would
  // run the transfer again only when one of its own timers happens to expire: letting it
  // go is what has libcurl run it again, however late the answer comes.
  void hold(CURL* easy, bool held);
  // Makes libcurl look at a transfer now: its sockets, and the transfers whose time has
  // come (one let go a moment ago among them).
  void poke(CURL* easy);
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
  CURLSH* sessions();

  // The entry for libcurl's name cache ("host:port:addresses") of the port and the
  // addresses the name resolved to within the last minute; false when it resolved to none
  // in that time. The entry of the port last asked for is kept with the addresses, so that
  // a burst of loads to one server makes it once.
  bool knownEntry(const std::string& name, int port, std::string* entry);
  void rememberAddresses(const std::string& name, const std::vector<sockaddr_storage>& addresses);
  // The entry that has libcurl connect to the addresses, in the resolver's order.
  static std::string ResolveEntry(const std::string& name, int port, const std::vector<sockaddr_storage>& addresses);

 private:
  struct Socket {
    CURL* easy = nullptr;
    int what = 0;
    std::shared_ptr<FdSource> source;
    bool idle = false;  // libcurl no longer watches the descriptor; its source waits for it
  };
  struct Known {
    double time = 0;  // monotonic
    std::vector<sockaddr_storage> addresses;
    int port = -1;  // of `entry`; -1 while none is made
    std::string entry;
  };

  Engine();

  static int SocketCallback(CURL* easy, curl_socket_t fd, int what, void* engine, void*);
  // libcurl closes a descriptor, a kept connection's among them: its source goes with it.
  static int CloseSocket(void* engine, curl_socket_t fd);
  static int TimerCallback(CURLM*, long milliseconds, void* engine);
  // Sets the timer `milliseconds` from now, or parks it (negative). libcurl has mostly no
  // time to ask for between transfers: parking a parked timer costs no hold of the loops'
  // lock.
  void setTimer(long milliseconds);
  // "host:port" of an entry, in lower case (a host name holds no colon).
  static std::string ResolveKey(const std::string& entry);
  void updateSource(curl_socket_t, Socket& socket);

  void act(curl_socket_t fd, int flags);
  void actOnce(curl_socket_t fd, int flags);
  // Sets the timer to the time libcurl wants to act next, as it stands now.
  void syncTimer();
  void checkTimeouts();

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
};

}  // namespace sdk::http_internal
