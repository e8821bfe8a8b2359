// The local video proxy: a plain-HTTP server on the loopback interface, on a thread of its
// own ("VideoServer"), to which media URLs are redirected so that their loads go through
// the system's own URL loading (where the proxy URL protocol can carry them). Each
// connection to it is a Client (video_proxy_client.h); playlists come back rewritten so
// that their entries come through the proxy as well.
//
// KestoVideoServer is the process-wide owner: its thread, the listening Server, the white
// list of URLs the proxy agrees to fetch (white_list.h), the published proxy host and the
// form of proxied URLs (video_proxy_format.h). Nothing exists until registerInApplication;
// the launch does not call it, so in the shipped configuration no media URL is rewritten
// and the background and foreground hooks do nothing.
//
// On this platform the web view's engine plays media itself: nothing creates media assets,
// and assetURL (the media-asset hook) is called only by tests.
//
// Thread rules: the class methods may be called from any thread; the Server and its
// connections live on the server thread.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "net/kesto/video/white_list.h"
#include "sdk/foundation/run_loop.h"
#include "sdk/foundation/thread.h"
#include "sdk/foundation/url.h"

namespace zarvo {

class Client;

// The listening socket on 127.0.0.1 and the connections accepted on it. Server thread
// only.
class Server : public std::enable_shared_from_this<Server> {
 public:
  // A server listening on a port the system chooses; null when the socket cannot be set
  // up.
  static std::shared_ptr<Server> create();
  Server(const Server&) = delete;
  Server& operator=(const Server&) = delete;
  ~Server();

  // Opens the listening socket on the port (0: any free one) in the calling thread's run
  // loop; false when it cannot be made, bound or listened on.
  bool setup(uint16_t port);
  // Stops listening; connections already accepted stay open.
  void close();
  // Listens again when closed: on the port of the previous proxy host when that works,
  // else on any free port.
  void reopen(const std::optional<std::string>& previousHost);
  // "localhost:<port>" of the listening socket; nothing while closed.
  std::optional<std::string> proxyHost() const;

  void handleAccept(int fd);
  void removeClient(const Client* client);

 private:
  Server() = default;
  void acceptPending();

  int sock_ = -1;
  std::shared_ptr<sdk::FdSource> src_;
  std::vector<std::shared_ptr<Client>> clients_;
};

class KestoVideoServer {
 public:
  // Once per process: makes the white list and the server, whose thread opens the socket
  // and publishes the proxy host. Later calls do nothing.
  static void registerInApplication();
  // Null until registered.
  static std::shared_ptr<KestoVideoServer> shared();
  static std::shared_ptr<WhiteList> whiteList();

  // The application enters the background: the listening socket closes (the proxy host
  // keeps its value; open connections go on). Waits until done.
  static void didEnterBackground();
  // Before the application returns to the foreground: the socket opens again, on the
  // previous port when possible, and the proxy host is published afresh. Waits until done.
  static void willEnterForeground();

  // The published proxy host ("localhost:<port>"); nothing until the server listens.
  static std::optional<std::string> proxyHost();
  // The proxied form of the URL for the published proxy host (video_proxy_format.h).
  static std::string proxyURL(const sdk::URL& url);
  static std::string proxyURL(const sdk::URL& url, const std::string& proxyHost);

  // The media-asset hook: the URL a media asset is made with. A URL the proxy URL
  // protocol would take is listed and replaced by its proxied form; every other URL, and
  // every URL while no proxy host is published, stays as it is.
  static sdk::URL assetURL(const sdk::URL& url);

  // Stops the server thread, closes every socket and forgets the registration (tests).
  static void resetForTesting();

  KestoVideoServer(const KestoVideoServer&) = delete;
  KestoVideoServer& operator=(const KestoVideoServer&) = delete;
  ~KestoVideoServer();

  const std::shared_ptr<sdk::Thread>& thread() const { return thread_; }

 private:
  KestoVideoServer();
  // Server thread.
  void run();
  void closeServer();
  void reopenServer();

  std::shared_ptr<sdk::Thread> thread_;
  std::shared_ptr<Server> server_;  // server thread only
};

}  // namespace zarvo
