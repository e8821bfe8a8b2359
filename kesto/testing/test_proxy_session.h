// The test proxy's end of one proxy connection: it speaks the compressing proxy's side of
// the protocol (frames in kesto/protocol/spdy_format.h, vendor messages in
// kesto_vendor_format.h) from a script of resources, and writes down everything the client
// sent. Its frames and header blocks go through its own frame layer (test_proxy_frames.h),
// not the engine's. No sockets: bytes go in through receive() and come out of output(), so
// a test can join it straight to an engine connection, and TestProxyServer can put it
// behind a socket.
//
// The exchange it plays: on the client's handshake it sends its challenge; on a correct
// answer (SHA-256 of the challenge and the shared proof) it assigns the client id, then
// sends the frames scripted for a ready connection; a wrong answer gets GOAWAY. A request
// is answered once its last frame arrived: first the pushes its resource names (each a
// SYN_STREAM with the pushed URL, then its body), then the resource itself as SYN_REPLY
// and data frames, or RST_STREAM, or GOAWAY, as the resource says. Unknown URLs get 404.
//
// One thread at a time.
#pragma once

#include <cstddef>
#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "kesto/protocol/kesto_vendor_format.h"
#include "kesto/testing/test_proxy_frames.h"
#include "kesto/testing/test_proxy_messages.h"

struct TestProxyResource {
  std::string status = "200 OK";
  // Sent after "status" and "version"; a name may come more than once.
  TestProxyHeaderList headers;
  std::string body;
  // Absolute URLs pushed ahead of this resource's reply.
  std::vector<std::string> pushes;
  // When pushed: stamp the push with "x-ov", the CRC-32 of the requesting client's
  // normalized cookies (or with stampOverride when it is set).
  bool stampCookies = false;
  std::string stampOverride;
  // When pushed: leave the push open (no FIN on its last frame).
  bool pushUnfinished = false;
  // Answer the request with RST_STREAM (status 3) instead of a reply.
  bool reset = false;
  // Answer the request by ending the connection with GOAWAY.
  bool goAway = false;
  // Of the resource's headers, only this many go in SYN_REPLY; the rest follow in a
  // HEADERS frame before the body.
  size_t headersInReply = SIZE_MAX;
  // Reset the stream (RST_STREAM) after this many body bytes instead of finishing it.
  size_t resetAfter = SIZE_MAX;
  // The answer instead of this one to a request that carries an "authorization" header.
  std::shared_ptr<const TestProxyResource> whenAuthorized;
  // The answer instead of this one to a request of a URL this connection was asked for
  // before.
  std::shared_ptr<const TestProxyResource> whenRepeated;
};

struct TestProxyConfig {
  std::string challenge = "test proxy challenge";
  std::string proof = std::string(kKestoProofLength, '\0');
  std::string clientId = "proxy-client-1";
  // Body bytes per data frame.
  uint32_t dataFrameSize = 1000;
  // Sent once the client is ready, in this order: raw vendor payloads (subtype first).
  std::vector<std::string> readyMessages;
  // The client id is never sent: the client stays unready.
  bool withholdClientId = false;
  // The data files the proxy holds, by id: (version, bytes). A data-file versions message
  // is answered with every file whose version differs from the client's.
  std::map<int32_t, std::pair<int32_t, std::string>> dataFiles;
  // By absolute URL ("http://host/path").
  std::map<std::string, TestProxyResource> resources;
  // When not 0: requests of URLs without a resource are fetched from the HTTP server on
  // this loopback port (test_proxy_origin.h); a failed fetch is answered with 502.
  int originPort = 0;
};

struct TestProxyRequest {
  int32_t id = 0;
  int priority = 0;
  // Every pair, the values of a repeated name one by one.
  TestProxyHeaderList headers;
  std::string body;
  bool finished = false;  // the client's last frame arrived

  // The first value of a header, or "".
  std::string header(const std::string& name) const;
  std::string url() const;
};

struct TestProxyLog {
  std::vector<TestProxyHandshake> handshakes;
  int correctAnswers = 0;
  int wrongAnswers = 0;
  // Every vendor message from the client, in order.
  std::vector<TestProxyMessage> messages;
  // Vendor payloads that did not match their layout.
  int malformedMessages = 0;
  std::vector<TestProxyRequest> requests;
  // Every data frame from the client.
  struct DataFrame {
    int32_t id;
    uint32_t length;
    bool fin;
  };
  std::vector<DataFrame> dataFrames;
  // RST_STREAM from the client: (stream id, status).
  std::vector<std::pair<int32_t, uint32_t>> resets;
  // (push id, URL) of every push sent.
  std::vector<std::pair<int32_t, std::string>> pushes;
  std::vector<uint32_t> pings;
  bool goAwaySent = false;

  const TestProxyRequest* request(int32_t id) const;
  // The messages of one subtype.
  std::vector<TestProxyMessage> messagesOf(KestoVendorFrame subtype) const;
};

// Bytes the proxy queued for the client, taken from the front.
class TestProxyOutput {
 public:
  const char* data() const { return bytes_.data() + taken_; }
  size_t unread() const { return bytes_.size() - taken_; }
  // Drops the first n unread bytes (those the client took).
  void skip(size_t n);
  void append(std::string_view bytes) { bytes_.append(bytes); }

 private:
  std::string bytes_;
  size_t taken_ = 0;
};

class TestProxySession {
 public:
  // The config must outlive the session.
  explicit TestProxySession(const TestProxyConfig* config);
  ~TestProxySession();
  TestProxySession(const TestProxySession&) = delete;
  TestProxySession& operator=(const TestProxySession&) = delete;

  // Takes bytes from the client and handles every whole frame. False once the connection
  // is over: the client broke the framing or the header stream, or GOAWAY went out.
  bool receive(const void* bytes, size_t length);
  // Bytes for the client; the caller consumes what it sent.
  TestProxyOutput& output() { return output_; }
  const TestProxyLog& log() const { return log_; }
  bool closed() const { return closed_; }

  // Frames a test sends on its own.
  void sendVendor(const std::string& payload);
  // A version other than the protocol's makes a frame the client must refuse.
  void sendPing(uint32_t id, uint16_t version = kSpdyVersion);
  void sendGoAway();
  void sendRstStream(int32_t id, uint32_t status);
  // A push of the resource of url, associated with a request id.
  void push(const std::string& url, int32_t associatedId, const std::string& requestCookies);
  // A reply: SYN_REPLY with the resource's headers (and FIN when fin and it has no body),
  // then its body, the last frame with FIN when fin is set.
  void reply(int32_t id, const TestProxyResource& resource, bool fin = true);
  // HEADERS carrying more headers for a stream.
  void sendHeaders(int32_t id, const TestProxyHeaderList& headers, bool fin);
  void sendData(int32_t id, const std::string& bytes, bool fin);

 private:
  void handleControl(uint16_t type, uint8_t flags, std::string_view payload);
  void handleVendor(std::string_view payload);
  void answer(TestProxyRequest* request);
  void writeHeaderFrame(uint16_t type, int32_t id, int32_t associatedId, const TestProxyHeaderList& headers, bool fin);
  TestProxyRequest* findRequest(int32_t id);
  // Queues a frame; one that cannot be framed ends the connection.
  void queue(const std::optional<std::string>& frame);

  const TestProxyConfig* config_;
  std::string input_;
  TestProxyOutput output_;
  TestProxyHeaderCodec headerCodec_;
  TestProxyLog log_;
  int32_t nextPushId_ = 2;
  bool closed_ = false;
};
