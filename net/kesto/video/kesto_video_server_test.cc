// The local video proxy: proxied URLs, the media-asset hook, and a player's requests over
// real sockets against the loopback HTTP test server.
#include "net/kesto/video/kesto_video_server.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <thread>

#include <gtest/gtest.h>

#include "net/kesto/video/video_proxy_format.h"
#include "sdk/foundation/app_home.h"
#include "sdk/foundation/testing/wait.h"
#include "sdk/foundation/user_defaults.h"
#include "sdk/network/testing/test_http_server.h"
#include "services/shell/settings.h"

namespace zarvo {
namespace {

sdk::URL U(const std::string& text) { return sdk::URL::URLWithString(text); }

// Every byte but letters and digits as %XX.
std::string Encode(std::string_view text) {
  static const char kHex[] = "0123456789ABCDEF";
  std::string out;
  for (unsigned char c : text) {
    if (isalnum(c)) {
      out += char(c);
    } else {
      out += '%';
      // The high four bits come first: "/" is 0x2F and becomes "%2F".
      out += kHex[c >> 4];
      out += kHex[c & 15];
    }
  }
  return out;
}

// The player's side: a socket to the proxy.
class Player {
 public:
  // A refused connection is not a failure here: it leaves connected_ false, which the background
  // test relies on.
  explicit Player(uint16_t port) {
    fd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(port);
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    connected_ = ::connect(fd_, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
  }
  ~Player() { ::close(fd_); }
  bool connected() const { return connected_; }

  void Send(std::string_view bytes) {
    // send may take part of the bytes, so the rest is offered again. MSG_NOSIGNAL turns a
    // connection the proxy has closed into an error return; a SIGPIPE would end the test process.
    while (!bytes.empty()) {
      ssize_t n = ::send(fd_, bytes.data(), bytes.size(), MSG_NOSIGNAL);
      if (n <= 0) return;
      bytes.remove_prefix(size_t(n));
    }
  }
  // A GET of the target with the Host field (and more fields).
  void Get(const std::string& target, const std::string& host, const std::string& more = "") {
    // The caller's extra fields must each bring their own CR LF, because the one added after them
    // is the blank line that ends the head.
    Send("GET " + target + " HTTP/1.1\r\nHost: " + host + "\r\n" + more + "\r\n");
  }

  // One response: its head, then a body of its Content-Length, or up to the close when
  // the head says so (the proxy's own answers have no body).
  std::string Response(double seconds = 15) {
    // Bytes past the head may already be the body or the next response; they stay in buffer_ for
    // later calls. On a timeout or a close before the head is complete, whatever arrived is
    // returned, so the caller's comparison shows it.
    while (buffer_.find("\r\n\r\n") == std::string::npos)
      if (!Read(seconds)) return Take(buffer_.size());
    size_t headEnd = buffer_.find("\r\n\r\n") + 4;
    std::string head = buffer_.substr(0, headEnd);
    // The leading CR LF ties the match to the start of a line. It is part of the 18 characters
    // skipped below: 2 for CR LF, 15 for "Content-Length:" and 1 for the space.
    size_t at = head.find("\r\nContent-Length: ");
    // With neither a length nor a closing connection the answer ends at its blank line; reading on
    // would sit out the timeout.
    if (at == std::string::npos && head.find("\r\nConnection: close\r\n") == std::string::npos) return Take(headEnd);
    if (at == std::string::npos) {
      while (Read(seconds)) {
      }
      return Take(buffer_.size());
    }
    size_t length = std::stoul(head.substr(at + 18));
    // A body cut short by a timeout or a close is returned as far as it came.
    while (buffer_.size() < headEnd + length)
      if (!Read(seconds)) break;
    return Take(std::min(buffer_.size(), headEnd + length));
  }
  // Whether the proxy closed the connection (with nothing more to read).
  bool Closed(double seconds = 15) {
    // Anything still arriving is drained into buffer_ first. The loop also stops on a timeout, and
    // eof_ then stays false, so a connection left open is reported as such.
    while (Read(seconds)) {
    }
    return eof_;
  }

 private:
  bool Read(double seconds) {
    if (eof_) return false;
    // The timeout covers one wait, not the whole response: a peer that keeps sending small pieces
    // can take longer than the given seconds in all.
    pollfd p{fd_, POLLIN, 0};
    if (::poll(&p, 1, int(seconds * 1000)) <= 0) return false;
    char bytes[4096];
    ssize_t n = ::recv(fd_, bytes, sizeof bytes, 0);
    // A reset counts as the end just like an orderly close, so Closed() does not tell the two
    // apart.
    if (n <= 0) {
      eof_ = true;
      return false;
    }
    buffer_.append(bytes, size_t(n));
    return true;
  }
  std::string Take(size_t n) {
    // substr stops at the end of the buffer, so asking for more than is there returns what there
    // is.
    std::string out = buffer_.substr(0, n);
    buffer_.erase(0, n);
    return out;
  }

  int fd_ = -1;
  bool connected_ = false;
  bool eof_ = false;
  std::string buffer_;
};

std::string Body(const std::string& response) {
  size_t at = response.find("\r\n\r\n");
  return at == std::string::npos ? "" : response.substr(at + 4);
}
// The CR LF of the last field is kept, so a search for a whole field with its line end also finds
// the last one.
std::string Head(const std::string& response) { return response.substr(0, response.find("\r\n\r\n") + 2); }

TEST(KestoVideoServerURLTest, ProxiedURLs) {
  // The origin loses even "-" and "." to escapes, while the path keeps them. "%3F%25" in a path is
  // decoded to "?%" and escaped back to the same text, and the brackets of an IPv6 host become
  // "%5B" and "%5D".
  struct Case {
    const char* url;
    const char* proxied;
  } cases[] = {
      {"http://v.test/a/b.m3u8?x=1#f", "http://localhost:9/http%3A%2F%2Fv%2Etest/a/b.m3u8?x=1#f"},
      {"http://v.test:8080/a", "http://localhost:9/http%3A%2F%2Fv%2Etest%3A8080/a"},
      {"http://v.test", "http://localhost:9/http%3A%2F%2Fv%2Etest"},
      {"https://V-1.test/a%20b/%3F%25", "http://localhost:9/https%3A%2F%2FV%2D1%2Etest/a%20b/%3F%25"},
      {"http://v.test/%E2%82%AC;p=1", "http://localhost:9/http%3A%2F%2Fv%2Etest/%E2%82%AC;p=1"},
      {"http://[::1]:81/a", "http://localhost:9/http%3A%2F%2F%5B%3A%3A1%5D%3A81/a"},
  };
  for (const Case& c : cases) EXPECT_EQ(KestoVideoServer::proxyURL(U(c.url), "localhost:9"), c.proxied) << c.url;
}

class KestoVideoServerTest : public testing::Test {
 protected:
  // Settings go to a temporary home and start from their defaults, so that a compression mode set
  // by one test does not reach the next. Registration returns before the socket is open, because
  // the server thread opens it; hence the wait for the published host before the port is taken
  // from it.
  void SetUp() override {
    sdk::AppHome::setupTemporary();
    sdk::UserDefaults::resetStandard();
    ASSERT_TRUE(http_.ok());
    KestoVideoServer::registerInApplication();
    sdk_test::WaitUntil([] { return KestoVideoServer::proxyHost().has_value(); }, 10);
    ASSERT_TRUE(KestoVideoServer::proxyHost());
    host_ = *KestoVideoServer::proxyHost();
    port_ = uint16_t(std::stoi(host_.substr(host_.find(':') + 1)));
    list_ = KestoVideoServer::whiteList();
  }
  // Without the reset the next SetUp would find the old registration, and registerInApplication
  // would do nothing.
  void TearDown() override {
    KestoVideoServer::resetForTesting();
    sdk::UserDefaults::resetStandard();
  }

  // "/respond" of the test server with the query's fields.
  std::string Respond(const std::string& path, const std::vector<std::pair<std::string, std::string>>& fields) {
    std::string query;
    // Fields are a list of pairs and not a map, so a name may come twice, as "header" does in the
    // redirect test. Values are escaped because they hold characters such as "&", "#" and line
    // ends that would break up the query.
    for (const auto& [name, value] : fields) query += (query.empty() ? "?" : "&") + name + "=" + Encode(value);
    return http_.http(path + query);
  }
  // The request target of the URL's proxied form.
  std::string Target(const std::string& url) {
    std::string proxied = KestoVideoServer::proxyURL(U(url), host_);
    return proxied.substr(("http://" + host_).size());
  }

  sdk_test::TestHTTPServer http_;
  std::string host_;
  uint16_t port_ = 0;
  std::shared_ptr<WhiteList> list_;
};

TEST_F(KestoVideoServerTest, APlaylistComesBackRewrittenAndEachEntryThroughTheProxy) {
  // Served after a redirect from another folder: its relative entries resolve against the
  // address it finally came from.
  std::string origin = "http://127.0.0.1:" + std::to_string(http_.httpPort());
  // Four line ends meet in this list: CR LF, a bare LF, a bare CR and none after the last entry.
  // Relative and absolute entries are mixed, and the key line holds a relative URI inside a tag.
  std::string playlist =
      "#EXTM3U\r\n#EXT-X-KEY:METHOD=AES-128,URI=\"key?body=k\"\n"
      "seg?body=one\r\n" +
      origin + "/respond?body=two\rseg?body=three";
  std::string final = Respond("/respond/moved/list", {{"type", "application/vnd.apple.mpegurl"}, {"body", playlist}});
  // The Location is a path without an origin, so it too has to be resolved, here against the
  // server that sent the redirect.
  std::string start = http_.http("/redirect-to?location=" + Encode(final.substr(origin.size())));
  list_->addURL(U(start));

  Player player(port_);
  ASSERT_TRUE(player.connected());
  player.Get(Target(start), host_);
  std::string response = player.Response();
  EXPECT_TRUE(response.starts_with("HTTP/1.1 200 OK\r\n")) << response;
  EXPECT_NE(Head(response).find("Connection: close\r\n"), std::string::npos) << response;
  EXPECT_EQ(Head(response).find("Content-Length"), std::string::npos) << "the length changed with the rewrite";
  // "seg" resolves to /respond/moved/seg because the list was finally served from
  // /respond/moved/list; against the address first asked for, the folder would be missing.
  std::string one = KestoVideoServer::proxyURL(U(origin + "/respond/moved/seg?body=one"), host_);
  std::string two = KestoVideoServer::proxyURL(U(origin + "/respond?body=two"), host_);
  std::string three = KestoVideoServer::proxyURL(U(origin + "/respond/moved/seg?body=three"), host_);
  // Entries change and their line ends do not; lines that begin with "#" pass through, the key's
  // URI included.
  EXPECT_EQ(Body(response),
            "#EXTM3U\r\n#EXT-X-KEY:METHOD=AES-128,URI=\"key?body=k\"\n" + one + "\r\n" + two + "\r" + three);
  EXPECT_TRUE(player.Closed());

  // The entries are listed, and each comes back with its bytes over one kept-alive
  // connection.
  Player segments(port_);
  for (const auto& [proxied, bytes] : {std::pair{one, "one"}, {two, "two"}, {three, "three"}}) {
    segments.Get(proxied.substr(("http://" + host_).size()), host_);
    std::string answer = segments.Response();
    EXPECT_TRUE(answer.starts_with("HTTP/1.1 200 OK\r\n")) << answer;
    EXPECT_EQ(Body(answer), bytes);
  }
}

TEST_F(KestoVideoServerTest, APartialAnswerPassesAsItComes) {
  // The type alone would mark this as a playlist; the 206 status is what keeps it from being
  // rewritten, since a fragment may begin or end inside a line.
  std::string url = Respond("/respond", {{"status", "206"},
                                         {"type", "application/x-mpegurl"},
                                         {"header", "Content-Range: bytes 0-3/10"},
                                         {"body", "a.ts"}});
  list_->addURL(U(url));
  Player player(port_);
  player.Get(Target(url), host_);
  std::string response = player.Response();
  // The status number is passed on, while the reason phrase reads "OK" whatever the number.
  EXPECT_TRUE(response.starts_with("HTTP/1.1 206 OK\r\n")) << response;
  EXPECT_NE(Head(response).find("\r\nContent-Range: bytes 0-3/10\r\n"), std::string::npos) << response;
  // The bytes are unchanged, so the length still holds and the connection can stay open.
  EXPECT_NE(Head(response).find("\r\nContent-Length: 4\r\n"), std::string::npos) << response;
  EXPECT_EQ(Head(response).find("Connection"), std::string::npos) << response;
  EXPECT_EQ(Body(response), "a.ts") << "not taken for a playlist";
  // Kept alive: the next requests on the same connection are answered, one after the
  // other even when they come together.
  player.Send("GET " + Target(url) + " HTTP/1.1\r\nHost: " + host_ + "\r\n\r\nGET /none HTTP/1.1\r\nHost: " + host_ +
              "\r\n\r\nGET " + Target(url) + " HTTP/1.1\r\nHost: " + host_ + "\r\n\r\n");
  // Response() takes one answer at a time out of the buffer, so these three checks also prove the
  // order. The refusal in the middle must neither overtake the first answer nor drop the request
  // behind it.
  EXPECT_EQ(Body(player.Response()), "a.ts");
  EXPECT_EQ(player.Response(), video_proxy::kBadRequestReply);
  EXPECT_EQ(Body(player.Response()), "a.ts");
}

TEST_F(KestoVideoServerTest, HTTPErrorsPassWithTheirStatus) {
  std::string url = Respond("/respond", {{"status", "404"}, {"body", "missing"}});
  list_->addURL(U(url));
  Player player(port_);
  player.Get(Target(url), host_);
  std::string response = player.Response();
  // The reason phrase is "OK" here as well; a player has to go by the number.
  EXPECT_TRUE(response.starts_with("HTTP/1.1 404 OK\r\n")) << response;
  EXPECT_EQ(Body(response), "missing");
}

TEST_F(KestoVideoServerTest, ABodyWithoutALengthEndsWithTheConnection) {
  // An empty body in a row stands for the repeated sentence built below, which is the text
  // expected from /chunked and /gzip.
  struct Case {
    const char* name;
    std::string path;
    std::string body;
  } cases[] = {
      {"no length", Respond("/respond", {{"length", "0"}, {"body", "until the end"}}), "until the end"},
      // Chunks and codings are undone by the loading system: the head no longer names them.
      {"chunked", http_.http("/chunked"), std::string()},
      {"gzip", http_.http("/gzip"), std::string()},
  };
  std::string text;
  for (int i = 0; i < 40; i++) text += "The quick brown fox jumps over the lazy dog. ";
  for (Case& c : cases) {
    SCOPED_TRACE(c.name);
    list_->addURL(U(c.path));
    Player player(port_);
    player.Get(Target(c.path), host_);
    std::string response = player.Response();
    // With no length in the head, closing the connection is the one sign of where the body ends,
    // so the head has to announce it.
    EXPECT_NE(Head(response).find("Connection: close\r\n"), std::string::npos) << response;
    EXPECT_EQ(Head(response).find("Transfer-Encoding"), std::string::npos) << response;
    EXPECT_EQ(Head(response).find("Content-Encoding"), std::string::npos) << response;
    EXPECT_EQ(Head(response).find("Content-Length"), std::string::npos) << response;
    // The player gets the decoded text, which is why the coding fields must be gone: a head still
    // naming gzip would make it decode plain bytes.
    EXPECT_EQ(Body(response), c.body.empty() ? text : c.body);
    EXPECT_TRUE(player.Closed());
  }
}

TEST_F(KestoVideoServerTest, RefusedRequestsGetTheBadRequestAnswerAndTheConnectionStays) {
  std::string listed = Respond("/respond", {{"body", "listed"}});
  std::string other = Respond("/respond", {{"body", "other"}});
  list_->addURL(U(listed));
  // Each row breaks one condition of an acceptable request. "No second slash" has an encoded
  // origin but no path after it, and the last row names a Host other than the proxy's without any
  // session to explain it.
  struct Case {
    const char* name;
    std::string request;
  } cases[] = {
      {"not listed", "GET " + Target(other) + " HTTP/1.1\r\nHost: " + host_ + "\r\n\r\n"},
      {"not a GET", "POST " + Target(listed) + " HTTP/1.1\r\nHost: " + host_ + "\r\n\r\n"},
      {"a target that is no path", "GET " + listed + " HTTP/1.1\r\nHost: " + host_ + "\r\n\r\n"},
      {"no second slash", "GET /http%3A%2F%2F127%2E0%2E0%2E1 HTTP/1.1\r\nHost: " + host_ + "\r\n\r\n"},
      {"an origin that does not decode", "GET /%ZZ/a HTTP/1.1\r\nHost: " + host_ + "\r\n\r\n"},
      {"another host without a session", "GET /a HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n"},
  };
  // One connection serves the whole table, so a refusal that closed it would make the next row
  // fail.
  Player player(port_);
  for (const Case& c : cases) {
    player.Send(c.request);
    EXPECT_EQ(player.Response(), video_proxy::kBadRequestReply) << c.name;
  }
  // Blank lines before a request are skipped, and a head split over many writes is read
  // once it is complete.
  std::string split = "\r\n\r\nGET " + Target(listed) + " HTTP/1.1\r\nHost: " + host_ + "\r\n\r\n";
  for (char c : split) {
    player.Send(std::string(1, c));
    // The pause makes it likely that the bytes arrive in separate reads instead of being joined
    // into one.
    std::this_thread::sleep_for(std::chrono::microseconds(200));
  }
  EXPECT_EQ(Body(player.Response()), "listed");
}

TEST_F(KestoVideoServerTest, ASessionReachesOnlyItsOwnOrigin) {
  std::string listed = Respond("/respond", {{"body", "listed"}});
  std::string sameOrigin = Respond("/respond", {{"body", "same origin"}});
  list_->addURL(U(listed));
  std::string session = "X-Playback-Session-Id: S1\r\n";
  Player player(port_);
  // The first request for a listed URL binds the session id to that URL's entry; the later
  // requests rely on this binding.
  player.Get(Target(listed), host_, session);
  EXPECT_EQ(Body(player.Response()), "listed");
  ASSERT_EQ(list_->entryForSession("S1"), list_->entryForURL(U(listed)));

  // An unlisted URL of the session entry's origin is served through the session...
  player.Get(Target(sameOrigin), host_, session);
  EXPECT_EQ(Body(player.Response()), "same origin");
  std::string path = sameOrigin.substr(sameOrigin.find('/', 8));
  std::string realHost = "127.0.0.1:" + std::to_string(http_.httpPort());
  // This is the form without an encoded origin: a bare path with the real server's Host, which is
  // matched through the session id alone.
  player.Get(path, realHost, session);
  EXPECT_EQ(Body(player.Response()), "same origin");

  // ...but neither a proxied path to another origin nor a foreign Host makes it fetch
  // elsewhere, and another session id finds nothing.
  sdk_test::TestHTTPServer elsewhere;
  ASSERT_TRUE(elsewhere.ok());
  std::string foreign = elsewhere.http("/respond?body=foreign");
  player.Get(Target(foreign), host_, session);
  EXPECT_EQ(player.Response(), video_proxy::kBadRequestReply);
  player.Get(path, "127.0.0.1:" + std::to_string(elsewhere.httpPort()), session);
  EXPECT_EQ(player.Response(), video_proxy::kBadRequestReply);
  player.Get(path, "example.test", session);
  EXPECT_EQ(player.Response(), video_proxy::kBadRequestReply);
  // The same target was served under S1 a moment ago, so the refusal comes from the unknown
  // session id and not from the URL.
  player.Get(Target(sameOrigin), host_, "X-Playback-Session-Id: S2\r\n");
  EXPECT_EQ(player.Response(), video_proxy::kBadRequestReply);
  // The replies alone would not show a request that was sent and then discarded; the other
  // server's log does.
  EXPECT_EQ(elsewhere.fetch("/log"), "[]") << "nothing reached the other server";
}

TEST_F(KestoVideoServerTest, ARedirectIsRememberedAndAVideoRedirectKeepsLoadsOffTheProxy) {
  std::string target = Respond("/respond", {{"body", "moved here"}});
  std::string plain = http_.http("/redirect-to?location=" + Encode(target));
  // This redirect is built from a plain answer because it needs a second header field: the marker
  // that sets the entry's bypass flag.
  std::string marked = Respond(
      "/respond", {{"status", "302"}, {"header", "Location: " + target}, {"header", "x-zarvo-video-redirect: 1"}});
  std::shared_ptr<WhiteListEntry> plainEntry = list_->addURL(U(plain));
  std::shared_ptr<WhiteListEntry> markedEntry = list_->addURL(U(marked));
  Player player(port_);
  player.Get(Target(plain), host_);
  EXPECT_EQ(Body(player.Response()), "moved here");
  // The entry was obtained before the load, so finding the target in it shows that the proxy
  // updates the listed entry in place.
  EXPECT_EQ(plainEntry->redirect().absoluteString(), target);
  EXPECT_FALSE(plainEntry->bypassProxy());
  player.Get(Target(marked), host_);
  EXPECT_EQ(Body(player.Response()), "moved here");
  EXPECT_EQ(markedEntry->redirect().absoluteString(), target);
  EXPECT_TRUE(markedEntry->bypassProxy());

  // A later request of a redirected URL goes straight to where it was sent.
  auto redirects = [&] {
    // Counts the log's mentions of "/redirect-to". Moving on by one after a hit keeps find from
    // returning the same position for ever.
    std::string log = http_.fetch("/log");
    size_t n = 0;
    for (size_t at = 0; (at = log.find("/redirect-to", at)) != std::string::npos; at++) n++;
    return n;
  };
  // The count is taken after the first load, so an unchanged number means that the second load
  // skipped the redirect.
  size_t before = redirects();
  player.Get(Target(plain), host_);
  EXPECT_EQ(Body(player.Response()), "moved here");
  EXPECT_EQ(redirects(), before);
}

TEST_F(KestoVideoServerTest, AFailedLoadBeforeItsHeadGetsTheErrorAnswer) {
  std::string url = http_.http("/drop");
  list_->addURL(U(url));
  Player player(port_);
  player.Get(Target(url), host_);
  // The URL was listed and the load began, so the answer is the error reply and not the
  // bad-request one.
  EXPECT_EQ(player.Response(), video_proxy::kErrorReply);
}

TEST_F(KestoVideoServerTest, OverlongLinesAndTooManyFieldsCloseWithoutAnAnswer) {
  {
    Player player(port_);
    // With "GET /" in front the line is 5 bytes over the limit and has no line end, so the proxy
    // has to give up while still waiting for one.
    player.Send("GET /" + std::string(video_proxy::kMaxLineBytes, 'a'));
    EXPECT_TRUE(player.Closed());
  }
  {
    Player player(port_);
    std::string head = "GET /a HTTP/1.1\r\n";
    // Exactly kMaxHeaderFields fields are sent and no blank line: reaching the number closes the
    // connection before the head is complete.
    for (size_t i = 0; i < video_proxy::kMaxHeaderFields; i++) head += "X-" + std::to_string(i) + ": v\r\n";
    player.Send(head);
    EXPECT_TRUE(player.Closed());
  }
}

TEST_F(KestoVideoServerTest, TheSocketClosesInTheBackgroundAndReopensOnItsPort) {
  // The hook waits for the server thread, so the socket is already closed when the next line tries
  // to connect.
  KestoVideoServer::didEnterBackground();
  EXPECT_FALSE(Player(port_).connected());
  EXPECT_EQ(KestoVideoServer::proxyHost(), host_) << "the host keeps its value";
  KestoVideoServer::willEnterForeground();
  // An equal host means an equal port, so proxied URLs handed out before the pause still lead to
  // the proxy.
  EXPECT_EQ(KestoVideoServer::proxyHost(), host_);
  EXPECT_TRUE(Player(port_).connected());
}

TEST_F(KestoVideoServerTest, TheAssetHookRedirectsWhatTheProxyProtocolTakes) {
  sdk::URL http = U("http://v.test/a.m3u8"), https = U("https://v.test/a.m3u8");
  Settings::setInteger(CompressionModeNormal, kSettingsCompressionMode);
  EXPECT_EQ(KestoVideoServer::assetURL(http), http) << "the proxy protocol takes nothing in the Normal mode";
  // A URL left alone must not be listed either, or the proxy would agree to fetch something it was
  // not asked to carry.
  EXPECT_EQ(list_->count(), 0u);

  Settings::setInteger(CompressionModeKesto, kSettingsCompressionMode);
  EXPECT_EQ(KestoVideoServer::assetURL(https), https) << "https is never proxied";
  sdk::URL proxied = KestoVideoServer::assetURL(http);
  EXPECT_EQ(proxied.absoluteString(), "http://" + host_ + "/http%3A%2F%2Fv%2Etest/a.m3u8");
  // The entry is found under the original URL, not under the proxied form.
  EXPECT_NE(list_->entryForURL(http), nullptr);
  EXPECT_EQ(KestoVideoServer::assetURL(proxied), proxied) << "not wrapped a second time";
  // One entry in total: neither the https URL nor the second pass of the proxied one has added
  // another.
  EXPECT_EQ(list_->count(), 1u);
}

// Outside the fixture, so nothing registers here; tests that ran earlier have reset the
// registration in their TearDown.
TEST(KestoVideoServerUnregisteredTest, NothingIsRewrittenBeforeRegistration) {
  EXPECT_EQ(KestoVideoServer::shared(), nullptr);
  EXPECT_EQ(KestoVideoServer::proxyHost(), std::nullopt);
  EXPECT_EQ(KestoVideoServer::assetURL(U("http://v.test/a.m3u8")), U("http://v.test/a.m3u8"));
  // Both hooks must return at once without a server, as there is no thread to wait for.
  KestoVideoServer::didEnterBackground();
  KestoVideoServer::willEnterForeground();
  EXPECT_EQ(KestoVideoServer::shared(), nullptr);
}

}  // namespace
}  // namespace zarvo
