// Client: one connection of the media player to the local video proxy. It reads plain
// HTTP/1.x GET requests one after the other, maps each requested path back to the real
// URL, checks it against the white list, loads that URL through the URL loading system on
// the server thread and streams the status line, header fields and body back. Playlist
// bodies are rewritten on the way (playlist_rewriter.h), their entries listed.
//
// The proxy fetches only what is listed: a listed URL, or, for a listed playback session,
// a URL of that session entry's own origin. Neither the Host field nor a session id can
// make it fetch from another host; without that any local program could use it as a relay.
//
// After a response with a length it stays open for the next request (keep-alive); after a
// playlist or a response without a length it reads no more and closes once the body is
// sent. Requests are served one at a time: one that comes while a load runs is read once
// that load has ended. It closes on a read or send failure, a request line or header
// longer than kMaxLineBytes, too many header fields, a load that fails after its head was
// sent, or when the player closes its side with nothing left to send.
//
// Server thread only.
#pragma once

#include <map>
#include <memory>
#include <optional>
#include <string>

#include "net/kesto/video/playlist_rewriter.h"
#include "net/kesto/video/white_list.h"
#include "sdk/foundation/run_loop.h"
#include "sdk/network/url_connection.h"

namespace zarvo {

class Server;

class Client : public sdk::URLConnectionDelegate, public std::enable_shared_from_this<Client> {
 public:
  // A client for the accepted socket, which it owns from then on; null (the socket still
  // the caller's) when it cannot be set up.
  static std::shared_ptr<Client> initWithServer(std::weak_ptr<Server> server, int fd);
  ~Client() override;

  // Cancels a running load and closes the socket; the server lets the client go.
  void close();

  // Whether errno stands for a failure rather than for "nothing can move now".
  static bool isFatal(int error);

  // sdk::URLConnectionDelegate.
  std::optional<sdk::URLRequest> connectionWillSendRequest(
      sdk::URLConnection& connection, const sdk::URLRequest& request,
      const std::shared_ptr<const sdk::URLResponse>& redirectResponse) override;
  void connectionDidReceiveResponse(sdk::URLConnection& connection,
                                    const std::shared_ptr<const sdk::URLResponse>& response) override;
  void connectionDidReceiveData(sdk::URLConnection& connection, const std::string& data) override;
  void connectionDidFinishLoading(sdk::URLConnection& connection) override;
  void connectionDidFailWithError(sdk::URLConnection& connection, const sdk::Error& error) override;
  std::shared_ptr<const sdk::CachedURLResponse> connectionWillCacheResponse(
      sdk::URLConnection& connection, const std::shared_ptr<const sdk::CachedURLResponse>& cachedResponse) override;

 private:
  Client(std::weak_ptr<Server> server, int fd);

  void handleRead();
  void handleWrite();
  void handleData();
  void handleRequest();
  // The listed entry that lets the proxy fetch for the request, and the URL to fetch.
  std::shared_ptr<WhiteListEntry> entryForRequest(const std::string& path, const std::string& host,
                                                  const std::string& session, sdk::URL* url);
  std::optional<std::string> rewritePlaylistLine(std::string_view line);
  void send(std::string_view text);
  void flush();
  // False when the connection was closed.
  bool consumeOutputBuffer();
  void checkIfDone();
  void dropLoad();
  void updateEvents();
  bool isCurrent(const sdk::URLConnection& connection) const { return connection_.get() == &connection; }

  int fd_;
  std::shared_ptr<sdk::FdSource> src_;
  std::string bufIn_;
  std::string bufOut_;
  std::optional<std::string> path_;
  std::optional<std::map<std::string, std::string>> header_;
  std::shared_ptr<sdk::URLConnection> connection_;
  std::shared_ptr<WhiteListEntry> entry_;
  bool sentResponse_ = false;
  bool readClosed_ = false;
  bool closed_ = false;
  bool playlist_ = false;
  std::optional<PlaylistRewriter> playlistBuffer_;
  std::weak_ptr<Server> server_;
};

}  // namespace zarvo
