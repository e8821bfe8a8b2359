/*
 * Serves one player connection: reads HTTP requests, loads those that have a white list entry and
 * sends the replies back, with playlist entries turned into proxy URLs. Socket events fill bufIn_,
 * handleData cuts it into lines, and handleRequest starts a load whose callbacks append to
 * bufOut_, which flush and handleWrite send. While connection_ is set no further request is taken
 * up; dropLoad clears it together with the rest of the load's state. A failed send closes the
 * client, so code that goes on after flush checks closed_ first.
 */
#include "net/kesto/video/video_proxy_client.h"

#include <fcntl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>

#include "net/kesto/video/http_request_line.h"
#include "net/kesto/video/kesto_video_server.h"
#include "net/kesto/video/video_proxy_format.h"
#include "net/request/url_request_zarvo.h"
#include "sdk/foundation/ascii_case.h"
#include "sdk/foundation/utf8.h"
#include "services/url/url_zarvo.h"

namespace zarvo {

namespace {

// Scheme, host and port (the scheme's default when none is given), compared without
// regard to case.
bool SameOrigin(const sdk::URL& a, const sdk::URL& b) {
  // An https URL without a port equals one with 443, while http without a port (80) differs from
  // http with 8080. Other schemes without a port give -1 and so match each other here; the scheme
  // comparison tells them apart.
  auto port = [](const sdk::URL& url) {
    if (std::optional<int> explicitPort = url.port()) return *explicitPort;
    std::string scheme = sdk::AsciiLowercase(url.scheme().value_or(""));
    return scheme == "https" ? 443 : scheme == "http" ? 80 : -1;
  };
  std::optional<std::string> hostA = a.host(), hostB = b.host();
  return hostA && hostB && !hostA->empty() && sdk::AsciiLowercase(*hostA) == sdk::AsciiLowercase(*hostB) &&
         sdk::AsciiLowercase(a.scheme().value_or("")) == sdk::AsciiLowercase(b.scheme().value_or("")) &&
         port(a) == port(b);
}

// A missing field and an empty one look the same to the callers.
std::string Field(const std::map<std::string, std::string>& header, const char* name) {
  auto it = header.find(name);
  return it == header.end() ? std::string() : it->second;
}

}  // namespace

std::shared_ptr<Client> Client::initWithServer(std::weak_ptr<Server> server, int fd) {
  if (fd < 0) return nullptr;
  // Accepted sockets are non-blocking already; another caller's may not be.
  int flags = fcntl(fd, F_GETFL);
  // When null is returned no Client was built, so the descriptor is still open and still the
  // caller's to close.
  if (flags < 0 || ((flags & O_NONBLOCK) == 0 && fcntl(fd, F_SETFL, flags | O_NONBLOCK) != 0)) return nullptr;
  std::shared_ptr<Client> client(new Client(std::move(server), fd));
  // The socket's source holds the client until it is invalidated (close).
  client->src_ = sdk::FdSource::create(fd, sdk::FdSource::kReadable, [client](sdk::FdSource&, unsigned events) {
    if (events & sdk::FdSource::kWritable) client->handleWrite();
    // handleWrite may have closed the client, and the descriptor must not be read after that.
    if ((events & sdk::FdSource::kReadable) && !client->closed_) client->handleRead();
  });
  sdk::RunLoop::current().addSource(client->src_);
  return client;
}

Client::Client(std::weak_ptr<Server> server, int fd) : fd_(fd), server_(std::move(server)) {}

Client::~Client() {
  // Covers a client destroyed without close(). After close() the descriptor number may already
  // belong to another file, so it must not be closed again.
  if (!closed_ && fd_ >= 0) ::close(fd_);
}

// These three errors leave the socket usable: the caller keeps the client and tries again at the
// next event.
bool Client::isFatal(int error) { return error != EINTR && error != EAGAIN && error != EWOULDBLOCK; }

void Client::updateEvents() {
  if (!src_) return;
  // Writability is asked for only while output waits, since an idle socket is nearly always
  // writable and would wake the loop for nothing.
  unsigned events = (readClosed_ ? 0u : unsigned(sdk::FdSource::kReadable)) |
                    (bufOut_.empty() ? 0u : unsigned(sdk::FdSource::kWritable));
  src_->setEvents(events);
}

void Client::handleRead() {
  char bytes[video_proxy::kReadChunkBytes];
  ssize_t n = ::recv(fd_, bytes, sizeof bytes, 0);
  if (n < 0) {
    if (isFatal(errno)) close();
    return;
  }
  if (n == 0) {
    // The player has ended its side, but a running load and unsent output still go out;
    // checkIfDone closes once both are gone.
    readClosed_ = true;
    updateEvents();
    checkIfDone();
    return;
  }
  bufIn_.append(bytes, size_t(n));
  handleData();
}

void Client::handleData() {
  // One load at a time: a request that comes while a load runs waits for its end (a
  // player may send it as soon as it has the body, before the load has told its end).
  while (!closed_ && !connection_) {
    // The CR LF must lie inside the window too, so the longest line accepted is kMaxLineBytes - 2
    // bytes.
    size_t looked = std::min(bufIn_.size(), video_proxy::kMaxLineBytes);
    size_t end = std::string_view(bufIn_).substr(0, looked).find("\r\n");
    if (end == std::string::npos) {
      if (bufIn_.size() >= video_proxy::kMaxLineBytes) close();
      return;
    }
    std::string line = bufIn_.substr(0, end);
    bufIn_.erase(0, end + 2);
    if (!header_) {
      // Anything before a request line, blank lines included, is skipped.
      std::string_view method, target, version;
      if (!ParseHttpRequestLine(line, &method, &target, &version)) continue;
      header_.emplace();
      // For another method or form of target path_ stays unset. The header is still read to its
      // blank line, and handleRequest then answers with the bad request reply.
      if (HttpMethodFromName(method) == kHttpMethodGet && target.starts_with("/")) path_ = std::string(target);
    } else if (!line.empty()) {
      std::string_view name, value;
      if (ParseHttpHeaderLine(line, &name, &value) && sdk::IsUtf8(name) && sdk::IsUtf8(value))
        (*header_)[std::string(name)] = std::string(value);
      // Counts distinct names, since a repeated name replaces its earlier value. Reaching the
      // limit closes the connection, so a request can have at most kMaxHeaderFields - 1.
      if (header_->size() >= video_proxy::kMaxHeaderFields) {
        close();
        return;
      }
    } else {
      // A started load sets connection_ and ends the loop; after a refusal the loop goes on with
      // the next request in bufIn_.
      handleRequest();
    }
  }
}

std::shared_ptr<WhiteListEntry> Client::entryForRequest(const std::string& path, const std::string& host,
                                                        const std::string& session, sdk::URL* url) {
  std::shared_ptr<WhiteList> list = KestoVideoServer::whiteList();
  if (!list) return nullptr;
  std::shared_ptr<WhiteListEntry> entry;
  if (host == KestoVideoServer::proxyHost()) {
    // "/<encoded origin>/<path>": the origin decoded, then the rest as it came.
    size_t slash = path.find('/', 1);
    if (slash == std::string::npos) return nullptr;
    std::optional<std::string> origin = sdk::StringByRemovingPercentEncoding(path.substr(1, slash - 1));
    if (!origin) return nullptr;
    *url = sdk::URL::URLWithString(*origin + path.substr(slash));
    if (url->isNull()) return nullptr;
    entry = list->entryForURL(*url);
    // The URL is listed itself, so neither a session nor the origin check is needed.
    if (entry) return entry;
    if (session.empty()) return nullptr;
    entry = list->entryForSession(session);
  } else {
    // The request names another host, so only its session can lead to an entry, and the URL is
    // built from the Host field.
    if (host.empty() || session.empty()) return nullptr;
    entry = list->entryForSession(session);
    if (!entry) return nullptr;
    *url = sdk::URL::URLWithString("http://" + host + path);
    if (url->isNull()) return nullptr;
  }
  // A session lends its entry only to URLs of that entry's own origin.
  return entry && SameOrigin(entry->url(), *url) ? entry : nullptr;
}

void Client::handleRequest() {
  std::map<std::string, std::string> header = std::move(*header_);
  std::optional<std::string> path = std::move(path_);
  header_.reset();
  path_.reset();

  sdk::URL url;
  std::string session = Field(header, video_proxy::kPlaybackSessionHeader);
  std::shared_ptr<WhiteListEntry> entry =
      path ? entryForRequest(*path, Field(header, video_proxy::kHostHeader), session, &url) : nullptr;
  if (!entry) {
    send(video_proxy::kBadRequestReply);
    flush();
    return;
  }
  if (!session.empty()) {
    std::optional<std::string> filed = entry->session();
    // An entry without a session takes this one. A different session replaces the filed one only
    // when the request is for the entry's own URL, not for another URL that merely uses the entry.
    if (!filed || (isEquivalent(entry->url(), url) && *filed != session))
      KestoVideoServer::whiteList()->setSessionForEntry(entry, session);
  }

  sdk::URL redirect = entry->redirect();
  // The stored redirect stands in for the entry's own URL only; another URL served through the
  // same entry is loaded as asked.
  sdk::URL target = !redirect.isNull() && isEquivalent(entry->url(), url) ? redirect : url;
  sdk::URLRequest request(target);
  if (entry->bypassProxy()) setBypassProxy(request, true);
  // Both fields describe the hop between player and proxy: a forwarded Host would name the wrong
  // server to the origin.
  for (const auto& [name, value] : header)
    if (!sdk::EqualsIgnoringAsciiCase(name, "Host") && !sdk::EqualsIgnoringAsciiCase(name, "Connection"))
      request.setValue(value, name);

  // connectionWillSendRequest refuses a load without entry_, so it is set before the connection is
  // created.
  entry_ = entry;
  connection_ = sdk::URLConnection::create(request, shared_from_this());
}

std::optional<sdk::URLRequest> Client::connectionWillSendRequest(
    sdk::URLConnection& connection, const sdk::URLRequest& request,
    const std::shared_ptr<const sdk::URLResponse>& redirectResponse) {
  if (!isCurrent(connection) || !entry_) return std::nullopt;
  // Kept in the entry, so that handleRequest sets the bypass from the start on later requests.
  if (bypassProxy(request)) entry_->setBypassProxy(true);
  if (!redirectResponse) return request;
  sdk::URLRequest next = mutableInstance(request);
  const sdk::HTTPURLResponse* http = redirectResponse->asHTTP();
  // The compressing proxy marks videos that are to be loaded directly.
  if (http && http->valueForHTTPHeaderField(video_proxy::kVideoRedirectHeader)) {
    setBypassProxy(next, true);
    entry_->setBypassProxy(true);
  }
  // Each redirect overwrites the one before: after A to B to C the entry holds C, and a later
  // request for its URL goes straight there.
  entry_->setRedirect(next.url());
  return next;
}

void Client::connectionDidReceiveResponse(sdk::URLConnection& connection,
                                          const std::shared_ptr<const sdk::URLResponse>& response) {
  if (!isCurrent(connection)) return;
  const sdk::HTTPURLResponse* http = response ? response->asHTTP() : nullptr;
  if (!http) {
    send(video_proxy::kErrorReply);
    // The load is dropped before flush because checkIfDone does not close while connection_ is
    // set. A request that waited in bufIn_ is then taken up by handleData.
    dropLoad();
    flush();
    if (!closed_ && !readClosed_) handleData();
    return;
  }
  const sdk::HTTPHeaderFields& fields = http->allHeaderFields();
  int64_t status = http->statusCode();
  std::string type = fields.valueForField("Content-Type").value_or("");
  // A partial playlist passes unchanged: it may begin or end inside a line, and rewriting would
  // make its Content-Range wrong.
  playlist_ = !(status == 206 && fields.contains("Content-Range")) &&
              (type == video_proxy::kPlaylistType || type == video_proxy::kApplePlaylistType);
  sentResponse_ = true;
  // The loading system hands the body on decoded and de-chunked: a coding or a length
  // that no longer describes it is left out, and the end of the body is told by closing.
  bool decoded = fields.contains("Content-Encoding");
  // A Content-Length of 500 beside a Content-Encoding counts coded bytes; if the body decodes to
  // 2000, a player trusting it would stop at 500.
  bool length = fields.contains("Content-Length") && !decoded;

  char statusLine[64];
  snprintf(statusLine, sizeof statusLine, "HTTP/1.1 %u OK\r\n", unsigned(status));
  send(statusLine);
  // Rewriting changes a playlist's length, so it ends by closing too. With readClosed_ set,
  // checkIfDone closes the socket once the load has ended and bufOut_ is empty, and no further
  // request is read.
  if (playlist_ || !length) {
    send("Connection: close\r\n");
    ::shutdown(fd_, SHUT_RD);
    readClosed_ = true;
    updateEvents();
  }
  for (const auto& [name, value] : fields) {
    if (sdk::EqualsIgnoringAsciiCase(name, "Connection") || sdk::EqualsIgnoringAsciiCase(name, "Transfer-Encoding")) continue;
    if (sdk::EqualsIgnoringAsciiCase(name, "Content-Length") && (playlist_ || !length)) continue;
    if (decoded && sdk::EqualsIgnoringAsciiCase(name, "Content-Encoding")) continue;
    send(name + ": " + value + "\r\n");
  }
  send("\r\n");
  flush();
}

// Nothing returned means the line stays as it is, which covers lines that are not UTF-8 or give no
// absolute URL with a host.
std::optional<std::string> Client::rewritePlaylistLine(std::string_view line) {
  if (!sdk::IsUtf8(line)) return std::nullopt;
  sdk::URL url = sdk::URL::URLWithString(line);
  // A relative entry is resolved against the connection's current request rather than the URL the
  // player asked for, as a redirect may have moved the playlist.
  if (!url.isNull() && !url.scheme() && connection_)
    url = sdk::URL::URLWithString(line, connection_->currentRequest().url());
  if (url.isNull() || url.isFileURL() || !url.scheme() || !url.host() || url.host()->empty()) return std::nullopt;
  std::optional<std::string> proxy = KestoVideoServer::proxyHost();
  std::shared_ptr<WhiteList> list = KestoVideoServer::whiteList();
  if (!proxy || !list) return std::nullopt;
  sdk::URL absolute = url.absoluteURL();
  // The player will ask for this entry through the proxy, where entryForRequest must find it.
  // Passing on the playlist's session lets further requests of that playback find an entry by
  // session too.
  std::shared_ptr<WhiteListEntry> listed = list->addURL(absolute);
  if (entry_)
    if (std::optional<std::string> session = entry_->session()) list->setSessionForEntry(listed, session);
  return KestoVideoServer::proxyURL(absolute, *proxy);
}

void Client::connectionDidReceiveData(sdk::URLConnection& connection, const std::string& data) {
  if (!isCurrent(connection)) return;
  if (playlist_) {
    // The function holds a bare `this`, which is fine because the buffer is a member and dies with
    // the client at the latest. It also reads entry_ and connection_, which dropLoad clears
    // together with it.
    if (!playlistBuffer_) playlistBuffer_.emplace([this](std::string_view line) { return rewritePlaylistLine(line); });
    playlistBuffer_->append(data);
    if (!playlistBuffer_->rewrite(false, &bufOut_)) {
      close();
      return;
    }
  } else {
    bufOut_ += data;
  }
  flush();
}

void Client::connectionDidFinishLoading(sdk::URLConnection& connection) {
  if (!isCurrent(connection)) return;
  // What is left is a last line without a line end, or one whose final CR was waiting for an LF.
  if (playlist_ && playlistBuffer_ && playlistBuffer_->hasPendingBytes()) {
    playlistBuffer_->rewrite(true, &bufOut_);
    flush();
    if (closed_) return;
  }
  // Must come before checkIfDone, which does not close while connection_ is set.
  dropLoad();
  checkIfDone();
  if (!closed_ && !readClosed_) handleData();
}

void Client::connectionDidFailWithError(sdk::URLConnection& connection, const sdk::Error&) {
  if (!isCurrent(connection)) return;
  // The player sees a cut body when the head went out already.
  if (sentResponse_) {
    close();
    return;
  }
  send(video_proxy::kErrorReply);
  dropLoad();
  flush();
  if (!closed_ && !readClosed_) handleData();
}

std::shared_ptr<const sdk::CachedURLResponse> Client::connectionWillCacheResponse(
    sdk::URLConnection&, const std::shared_ptr<const sdk::CachedURLResponse>&) {
  return nullptr;
}

// Everything that belongs to one load goes together. A sentResponse_ left true would make a
// failure of the next load close the connection instead of sending the error reply. Bytes already
// in bufOut_ stay and are still sent.
void Client::dropLoad() {
  if (connection_) connection_->cancel();
  connection_.reset();
  entry_.reset();
  sentResponse_ = false;
  playlist_ = false;
  playlistBuffer_.reset();
}

// Only queues the text; nothing reaches the socket before flush or handleWrite.
void Client::send(std::string_view text) { bufOut_.append(text); }

// True means the client is still open, not that all was sent: if 300 of 1000 bytes are taken, 700
// stay for handleWrite. Callers make sure that bufOut_ is not empty. MSG_NOSIGNAL turns a write to
// a closed peer into an error instead of a SIGPIPE that would end the process.
bool Client::consumeOutputBuffer() {
  ssize_t n = ::send(fd_, bufOut_.data(), bufOut_.size(), MSG_NOSIGNAL);
  if (n > 0) {
    bufOut_.erase(0, size_t(n));
    return true;
  }
  if (n < 0 && !isFatal(errno)) return true;
  close();
  return false;
}

void Client::flush() {
  if (closed_ || bufOut_.empty()) return;
  if (!consumeOutputBuffer()) return;
  // Asks for writability if something is left and stops asking once the buffer is empty.
  updateEvents();
  if (bufOut_.empty()) checkIfDone();
}

void Client::handleWrite() {
  if (closed_) return;
  if (!bufOut_.empty() && !consumeOutputBuffer()) return;
  updateEvents();
  if (bufOut_.empty()) checkIfDone();
}

void Client::checkIfDone() {
  if (readClosed_ && !connection_ && bufOut_.empty()) close();
}

void Client::close() {
  if (closed_) return;
  // The source and the server may hold the last references, and both are let go below; this one
  // keeps the object alive to the end of the function.
  std::shared_ptr<Client> self = shared_from_this();
  // Set first, so that a nested call returns at once.
  closed_ = true;
  dropLoad();
  if (src_) {
    // The source goes before the descriptor is closed, so the run loop does not watch a number
    // that the system may hand out again.
    src_->invalidate();
    src_.reset();
  }
  ::close(fd_);
  if (std::shared_ptr<Server> server = server_.lock()) server->removeClient(this);
}

}  // namespace zarvo
