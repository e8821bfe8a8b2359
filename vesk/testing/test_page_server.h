// TestPageServer: a page server for tests and manual runs, on 127.0.0.1 with a port the
// system chooses. It speaks the page client's plain wire: a socket connection (preamble
// 0x02 0x00, then frames both ways, several requests per connection) and HTTP (each POST
// body holds a preamble and the frames of one request; the answer's body holds the
// server's frames). Plain HTTP GETs, as the client's URL fetches make them, are answered
// from a table the test fills.
//
// With keys set (setEncryptionKeys) it also speaks the encrypted link (preamble 0x01
// 0x01, vesk/wire/vesk_encryption_format.h) on both: key requests get a signed key block,
// key exchanges are checked and answered, and frames travel as records; server records
// carry frames of at most 1012 payload bytes, longer ones are cut into several.
//
// Every frame the client sends is recorded. A request (message 5 and its parameters,
// message 22) goes to the handler, which answers through the Session: frames of any kind,
// documents plain, as type 15 or deflated (type 11 frames of one raw deflate stream), an
// abort, an error, a URL to fetch, raw bytes, and faults (one byte per send, a cut
// connection). A cancel (message 6) goes to the cancel handler, which by default ends the
// transaction (message 7).
//
// Each connection is served on a thread of its own; handlers run there. The recorded
// frames and requests can be read from any thread. The destructor closes every connection
// and joins the threads.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "vesk/testing/page_server_wire.h"

namespace test_page_server {

struct ClientFrame {
  int connection;
  uint8_t type;
  uint8_t channel;
  std::string payload;
};

struct HttpRequest {
  int connection;
  std::string method;  // "GET", "POST"
  std::string target;  // as on the request line
  std::vector<std::pair<std::string, std::string>> headers;
  std::string body;
  // The first header of the name (any case); empty when absent.
  std::string header(std::string_view name) const;
};

struct Request {
  int connection;
  uint8_t channel;
  bool http;             // came as a POST
  bool opened;           // message 16 came before it, since the connection's last request
  std::string identify;  // payload of message 128 before it; empty when none came
  std::vector<DecodedParameter> parameters;
  std::string decodeError;  // why message 22 did not decode; empty when it did
  // The parameter of the id; null when the request did not carry it.
  const DecodedParameter* find(uint32_t id) const;
};

struct KeyExchange {
  int connection;
  uint16_t counter;
  std::string clientCookie;
  bool accepted;  // false: answered with a new key block
};

enum class DataMode { kPlain, kOther, kDeflated };

// The server side of one connection, for handlers (on the connection's thread).
class Session {
 public:
  virtual ~Session() = default;
  virtual void frame(uint8_t type, uint8_t channel, std::string_view payload) = 0;
  virtual void raw(std::string_view bytes) = 0;
  // From now on every byte goes out in a send of its own, a little apart.
  virtual void setOneBytePerSend(bool on) = 0;
  // Closes the connection once the handler returns. On HTTP the part of the answer framed
  // so far goes out first (the close ends its body); with nothing framed, no answer at all.
  virtual void disconnect() = 0;
  // HTTP: the status line and headers of the answer (default 200 OK).
  virtual void setHttpHead(std::string head) = 0;

  void message(uint8_t type, uint8_t channel, std::string_view payload, size_t chunk = 4092);
  void start(uint8_t channel);
  void end(uint8_t channel);
  void endAck(uint8_t channel);
  void abort(uint8_t channel);
  void error(uint8_t channel);
  void inflateReset(uint8_t channel);
  void fetch(uint8_t channel, std::string_view url);
  // A document as data frames of at most `chunk` bytes (of input, for deflated data:
  // each type 11 frame carries the sync-flushed output of one piece).
  void data(uint8_t channel, std::string_view document, DataMode mode = DataMode::kPlain, size_t chunk = 4092);
  // start, data, end: a whole response.
  void respond(uint8_t channel, std::string_view document, DataMode mode = DataMode::kPlain, size_t chunk = 4092);

 protected:
  Deflater deflater_;
};

class TestPageServer {
 public:
  using Handler = std::function<void(Session&, const Request&)>;
  using CancelHandler = std::function<void(Session&, uint8_t channel)>;
  // The raw answer to a GET (status line, headers, blank line, body).
  using GetHandler = std::function<std::string(const HttpRequest&)>;

  TestPageServer();
  ~TestPageServer();
  TestPageServer(const TestPageServer&) = delete;
  TestPageServer& operator=(const TestPageServer&) = delete;

  bool ok() const { return listener_ >= 0; }
  int port() const { return port_; }
  std::string socketUrl() const;  // "socket://127.0.0.1:<port>"
  std::string httpUrl() const;    // "http://127.0.0.1:<port>/"
  // The client's settings file ("prepellix.ini") naming this server as the page-server
  // cluster over a plain (unencrypted) link: reached over its socket for "Socket", over HTTP
  // alone (no socket address) for "Http". The configured cluster still needs a master key,
  // which no plain link reads.
  std::string plainClientSettings(const std::string& serverType = "Socket") const;

  // Set before the client connects (the handlers are read by the connection threads).
  void setHandler(Handler handler);
  void setCancelHandler(CancelHandler handler);
  void setGetHandler(GetHandler handler);

  // The encrypted side. The master key signs the server key's block; a later call with
  // another server key rotates it: exchanges made for an older key are answered with the
  // new block. False when a text is no RSA private key.
  bool setEncryptionKeys(std::string_view masterPem, std::string_view serverPem, uint64_t expiryMs);
  std::string masterKeyModulus() const;
  // Changes each key block just before it is sent (a forgery, a cut block).
  void setKeyBlockFilter(std::function<void(std::string*)> filter);
  // Answers every key exchange with a new key block, as a server that never lets a link
  // stand would (or someone in the middle replaying signed blocks).
  void setRefuseKeyExchanges(bool on);

  // The next server record goes out with a wrong MAC.
  void tamperNextRecord();

  // Sends the bytes as data frames on a channel of an open socket connection (by its
  // index, Request::connection), from any thread: what the server does on a channel left
  // open. False when that connection has ended or carries HTTP.
  bool push(int connection, uint8_t channel, std::string_view bytes);

  // Thread-safe snapshots.
  std::vector<ClientFrame> frames() const;
  std::vector<Request> requests() const;
  std::vector<HttpRequest> httpRequests() const;
  int connections() const;
  std::vector<KeyExchange> keyExchanges() const;
  int keyRequests() const;
  int recordFailures() const;  // client records with a wrong MAC or length

 private:
  class Link;
  class EncryptedLink;
  struct Connection;
  struct KeySet;
  struct CookieEntry {
    std::string salt;
    int generation;
  };
  void acceptLoop();
  void serve(int fd, int index);
  void serveFrames(Connection& c, std::string pending, bool http);
  void serveHttp(Connection& c, std::string pending);

  int listener_ = -1;
  int port_ = 0;
  int wakeRead_ = -1;
  int wakeWrite_ = -1;
  std::thread acceptThread_;
  mutable std::mutex mutex_;
  std::vector<std::thread> threads_;
  std::vector<int> fds_;
  std::map<int, std::shared_ptr<Connection>> open_;  // socket connections being served
  std::vector<ClientFrame> frames_;
  std::vector<Request> requests_;
  std::vector<HttpRequest> httpRequests_;
  int connectionCount_ = 0;
  bool stopping_ = false;
  Handler handler_;
  CancelHandler cancelHandler_;
  GetHandler getHandler_;
  std::shared_ptr<const KeySet> keys_;
  std::map<std::string, CookieEntry> cookies_;
  std::function<void(std::string*)> keyBlockFilter_;
  std::vector<KeyExchange> exchanges_;
  int keyRequests_ = 0;
  int recordFailures_ = 0;
  bool tamperNextRecord_ = false;
  bool refuseKeyExchanges_ = false;
};

}  // namespace test_page_server
