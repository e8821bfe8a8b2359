/*
 * Plays the proxy's side of one connection without touching its socket: bytes come in through
 * receive(), and frames to send gather in output_. Whole frames are cut from input_ and recorded
 * in log_, which also serves as the table of open requests. A finished request goes to answer(),
 * which picks a scripted resource or asks the origin, then queues pushes and the reply. closed_
 * stops all further reading, while queued output stays for the owner to send. One codec holds the
 * header context, so blocks must be queued in the order they were encoded.
 */
#include "kesto/testing/test_proxy_session.h"

#include <zlib.h>

#include <algorithm>

#include "kesto/testing/test_proxy_origin.h"
#include "sdk/security/digest.h"

namespace {

constexpr uint32_t kRstProtocolError = 3;

// The payload of a message that is one str16.
std::string VendorString(KestoVendorFrame subtype, const std::string& text) {
  return TestProxyWriter().u8(uint8_t(subtype)).str16(text).take();
}

// The first match wins. A header that is not there gives an empty string, the same as one with an
// empty value.
std::string First(const TestProxyHeaderList& headers, const std::string& name) {
  for (const auto& [n, v] : headers)
    if (n == name) return v;
  return std::string();
}

}  // namespace

std::string TestProxyRequest::header(const std::string& name) const { return First(headers, name); }

std::string TestProxyRequest::url() const { return header("scheme") + "://" + header("host") + header("url"); }

// The pointer leads into requests and goes stale when that vector grows.
const TestProxyRequest* TestProxyLog::request(int32_t id) const {
  for (const TestProxyRequest& r : requests)
    if (r.id == id) return &r;
  return nullptr;
}

std::vector<TestProxyMessage> TestProxyLog::messagesOf(KestoVendorFrame subtype) const {
  std::vector<TestProxyMessage> out;
  for (const TestProxyMessage& m : messages)
    if (m.subtype == uint8_t(subtype)) out.push_back(m);
  return out;
}

// More than is unread counts as all of it. With 1000 bytes in the buffer, 500 taken move nothing;
// at 501 the remaining 499 go to the front, so a move copies fewer bytes than it frees.
void TestProxyOutput::skip(size_t n) {
  taken_ += std::min(n, unread());
  // The taken bytes go once they are most of the buffer, so a long body is not moved for
  // every piece the client takes.
  if (taken_ == bytes_.size()) {
    bytes_.clear();
    taken_ = 0;
  } else if (taken_ > bytes_.size() / 2) {
    bytes_.erase(0, taken_);
    taken_ = 0;
  }
}

// The config is not owned and must outlive the session.
TestProxySession::TestProxySession(const TestProxyConfig* config) : config_(config) {
  // A proxy without its header streams cannot speak: it ends the connection at once.
  if (!headerCodec_.ok()) closed_ = true;
}

TestProxySession::~TestProxySession() = default;

// Input may be split anywhere: an incomplete frame stays in input_ until a later call brings the
// rest. used adds up the frames handled, so the buffer is shifted once per call and not once per
// frame.
bool TestProxySession::receive(const void* bytes, size_t length) {
  if (closed_) return false;
  input_.append(static_cast<const char*>(bytes), length);
  size_t used = 0;
  TestProxyFrame frame;
  while (!closed_) {
    size_t size = TestProxyReadFrame(std::string_view(input_).substr(used), &frame);
    if (size == 0) break;
    used += size;
    // Only control frames carry a version, so data frames are not checked for it.
    if (frame.control && frame.version != kSpdyVersion) {
      closed_ = true;
      break;
    }
    if (frame.control) {
      handleControl(frame.type, frame.flags, frame.payload);
      continue;
    }
    bool fin = frame.flags & kSpdyFlagFin;
    int32_t id = int32_t(frame.streamId);
    // Logged before the lookup, so data for an id without a request still shows in the log, though
    // its payload is dropped.
    log_.dataFrames.push_back({id, uint32_t(frame.payload.size()), fin});
    if (TestProxyRequest* r = findRequest(id)) {
      r->body.append(frame.payload);
      if (fin) {
        r->finished = true;
        answer(r);
      }
    }
  }
  input_.erase(0, used);
  return !closed_;
}

TestProxyRequest* TestProxySession::findRequest(int32_t id) {
  for (TestProxyRequest& r : log_.requests)
    if (r.id == id) return &r;
  return nullptr;
}

void TestProxySession::handleControl(uint16_t type, uint8_t flags, std::string_view payload) {
  TestProxyReader r(payload);
  switch (type) {
    case kSpdySynStream: {
      TestProxyRequest request;
      request.id = int32_t(r.u32());
      r.u32();  // associated stream id
      // The priority is in the top two bits: 0xc000 gives 3, 0x4000 gives 1.
      request.priority = int(r.u16() >> 14);
      std::optional<TestProxyHeaderList> headers = headerCodec_.decode(r.rest());
      // The whole connection ends, not just this stream, because later blocks depend on the zlib
      // context that this one should have advanced.
      if (r.failed() || !headers) {
        closed_ = true;
        return;
      }
      request.headers = std::move(*headers);
      request.finished = flags & kSpdyFlagFin;
      // The request goes into the log before it is answered, since answer() counts the logged
      // requests to tell a repeated URL.
      log_.requests.push_back(std::move(request));
      if (log_.requests.back().finished) answer(&log_.requests.back());
      return;
    }
    case kSpdyRstStream: {
      // The id is read in a statement of its own because the order in which function arguments are
      // evaluated is not fixed.
      int32_t id = int32_t(r.u32());
      log_.resets.emplace_back(id, r.u32());
      return;
    }
    case kSpdyPing: log_.pings.push_back(r.u32()); return;
    case kSpdyVendor: handleVendor(payload); return;
    default: return;
  }
}

// A malformed message is only counted and the connection goes on. The exchange runs from handshake
// to challenge, then from a correct answer to the client id and the ready messages; a wrong answer
// brings GOAWAY.
void TestProxySession::handleVendor(std::string_view payload) {
  TestProxyMessage m;
  if (!TestProxyDecodeClientMessage(payload, &m)) {
    ++log_.malformedMessages;
    return;
  }
  log_.messages.push_back(m);
  if (m.subtype == uint8_t(KestoVendorFrame::kHandshake)) {
    log_.handshakes.push_back(m.handshake);
    sendVendor(VendorString(KestoVendorFrame::kChallenge, config_->challenge));
  } else if (m.subtype == uint8_t(KestoVendorFrame::kChallengeAnswer)) {
    uint8_t expected[sdk::kSha256DigestLength];
    sdk::Sha256 sha;
    sha.update(config_->challenge.data(), config_->challenge.size());
    sha.update(config_->proof.data(), config_->proof.size());
    // strings[0] exists because this subtype decodes only with exactly one string. The answer is
    // compared as the raw bytes of SHA-256 over challenge followed by proof, not as hex.
    bool ok = sha.finish(expected) && m.strings[0] == std::string(reinterpret_cast<char*>(expected), sizeof expected);
    if (!ok) {
      ++log_.wrongAnswers;
      sendGoAway();
      return;
    }
    ++log_.correctAnswers;
    // The answer still counts as correct, but the ready messages are held back along with the
    // client id.
    if (config_->withholdClientId) return;
    sendVendor(VendorString(KestoVendorFrame::kClientId, config_->clientId));
    for (const std::string& message : config_->readyMessages) sendVendor(message);
  } else if (m.subtype == uint8_t(KestoVendorFrame::kDataFileVersions)) {
    for (const KestoDataFileVersion& held : m.versions) {
      auto file = config_->dataFiles.find(held.fileId);
      // Any difference in version sends the file, so a client holding 7 gets the script's 5 as
      // well. Ids the script does not have are passed over.
      if (file == config_->dataFiles.end() || file->second.first == held.version) continue;
      sendVendor(TestProxyDataFile(held.fileId, file->second.first, file->second.second));
    }
  }
}

// The script comes first; the origin is asked only for URLs it lacks, and without an origin port
// those get a 404. The fetch blocks the caller of receive() until it is over.
void TestProxySession::answer(TestProxyRequest* request) {
  int32_t id = request->id;
  std::string url = request->url();
  std::string cookies = request->header("cookie");
  auto found = config_->resources.find(url);
  if (found == config_->resources.end() && config_->originPort) {
    std::optional<TestProxyResource> fetched = TestProxyFetchFromOrigin(config_->originPort, *request);
    if (!fetched) {
      fetched.emplace();
      fetched->status = "502 Bad Gateway";
    }
    reply(id, *fetched);
    return;
  }
  if (found == config_->resources.end()) {
    TestProxyResource missing;
    missing.status = "404 Not Found";
    reply(id, missing);
    return;
  }
  const TestProxyResource* chosen = &found->second;
  if (chosen->whenRepeated) {
    // The current request is already in the log, so the first one for a URL counts 1 and the
    // second 2.
    int asked = 0;
    for (const TestProxyRequest& earlier : log_.requests) asked += earlier.url() == url;
    if (asked > 1) chosen = chosen->whenRepeated.get();
  }
  // Looked up on the resource chosen so far, so a repeated request needs whenAuthorized on its
  // whenRepeated variant.
  if (chosen->whenAuthorized && !request->header("authorization").empty()) chosen = chosen->whenAuthorized.get();
  const TestProxyResource& resource = *chosen;
  // Pushes are queued ahead of the reply, so the client knows of the pushed streams before the
  // page that may refer to them. They also go out before a GOAWAY or a reset.
  for (const std::string& pushed : resource.pushes) push(pushed, id, cookies);
  if (resource.goAway)
    sendGoAway();
  else if (resource.reset)
    sendRstStream(id, kRstProtocolError);
  else
    reply(id, resource);
}

void TestProxySession::push(const std::string& url, int32_t associatedId, const std::string& requestCookies) {
  auto found = config_->resources.find(url);
  if (found == config_->resources.end()) return;
  const TestProxyResource& resource = found->second;
  int32_t id = nextPushId_;
  // Steps of two keep ids all odd or all even, which is how SPDY keeps the streams opened by the
  // two ends apart.
  nextPushId_ += 2;
  TestProxyHeaderList headers = {{"url", url}, {"status", resource.status}, {"version", "HTTP/1.1"}};
  if (!resource.stampOverride.empty()) {
    headers.emplace_back("x-ov", resource.stampOverride);
  } else if (resource.stampCookies) {
    // Normalizing first makes "b=2; a=1" and "a=1;b=2" give the same stamp. The CRC is written as
    // a signed number, so 0xffffffff becomes -1.
    std::string normalized = TestProxyNormalizeCookies(requestCookies);
    uint32_t crc = uint32_t(crc32(0, reinterpret_cast<const Bytef*>(normalized.data()), uInt(normalized.size())));
    headers.emplace_back("x-ov", std::to_string(int32_t(crc)));
  }
  headers.insert(headers.end(), resource.headers.begin(), resource.headers.end());
  bool fin = !resource.pushUnfinished;
  // FIN goes on the header frame only when no body follows; otherwise sendData puts it on the last
  // data frame.
  writeHeaderFrame(kSpdySynStream, id, associatedId, headers, fin && resource.body.empty());
  if (!resource.body.empty()) sendData(id, resource.body, fin);
  log_.pushes.emplace_back(id, url);
}

void TestProxySession::reply(int32_t id, const TestProxyResource& resource, bool fin) {
  TestProxyHeaderList headers = {{"status", resource.status}, {"version", "HTTP/1.1"}};
  // Headers beyond headersInReply follow in a HEADERS frame: with three headers and a limit of 1,
  // the reply carries status, version and the first, and the other two come later.
  size_t inReply = std::min(resource.headersInReply, resource.headers.size());
  headers.insert(headers.end(), resource.headers.begin(), resource.headers.begin() + ptrdiff_t(inReply));
  TestProxyHeaderList later(resource.headers.begin() + ptrdiff_t(inReply), resource.headers.end());
  // A body of 10 bytes with resetAfter 4 sends 4 bytes and then the reset. With resetAfter at or
  // above the size, the whole body goes out and there is no reset.
  std::string body = resource.body.substr(0, resource.resetAfter);
  bool reset = resource.resetAfter < resource.body.size();
  // FIN belongs on the last frame alone, and a stream that is to be reset gets none.
  bool finWithHeaders = fin && !reset && body.empty();
  writeHeaderFrame(kSpdySynReply, id, 0, headers, finWithHeaders && later.empty());
  if (!later.empty()) sendHeaders(id, later, finWithHeaders);
  if (!body.empty()) sendData(id, body, fin && !reset);
  if (reset) sendRstStream(id, kRstProtocolError);
}

void TestProxySession::sendHeaders(int32_t id, const TestProxyHeaderList& headers, bool fin) {
  writeHeaderFrame(kSpdyHeaders, id, 0, headers, fin);
}

void TestProxySession::writeHeaderFrame(uint16_t type, int32_t id, int32_t associatedId,
                                        const TestProxyHeaderList& headers, bool fin) {
  // Encoding advances the context the client's decoder must follow, so a block once made has to be
  // sent, and before any later one.
  std::optional<std::string> block = headerCodec_.encode(headers);
  if (!block) {
    closed_ = true;
    return;
  }
  TestProxyWriter payload;
  payload.u32(uint32_t(id));
  if (type == kSpdySynStream) payload.u32(uint32_t(associatedId));
  payload.u16(0).bytes(*block);  // priority 0 on a push, the reserved field on a reply
  queue(TestProxyControlFrame(type, fin ? kSpdyFlagFin : 0, payload.take()));
}

void TestProxySession::sendData(int32_t id, const std::string& bytes, bool fin) {
  // A frame size of 0 is taken as 1, since the loop would otherwise never advance.
  size_t size = config_->dataFrameSize ? config_->dataFrameSize : 1;
  size_t sent = 0;
  // The body runs at least once, so empty bytes still give one empty frame that can carry FIN. Ten
  // bytes at size 4 go as 4, 4 and 2, with FIN on the third.
  do {
    size_t n = std::min(size, bytes.size() - sent);
    bool last = sent + n == bytes.size();
    queue(TestProxyDataFrame(uint32_t(id), last && fin ? kSpdyFlagFin : 0, std::string_view(bytes).substr(sent, n)));
    sent += n;
  } while (sent < bytes.size());
}

void TestProxySession::sendVendor(const std::string& payload) { queue(TestProxyControlFrame(kSpdyVendor, 0, payload)); }

void TestProxySession::sendPing(uint32_t id, uint16_t version) {
  queue(TestProxyControlFrame(kSpdyPing, 0, TestProxyWriter().u32(id).take(), version));
}

// The frame is queued before closed_ is set; the server closes the socket once the output is
// empty.
void TestProxySession::sendGoAway() {
  queue(TestProxyControlFrame(kSpdyGoAway, 0, TestProxyWriter().u32(0).take()));
  log_.goAwaySent = true;
  closed_ = true;
}

void TestProxySession::sendRstStream(int32_t id, uint32_t status) {
  queue(TestProxyControlFrame(kSpdyRstStream, 0, TestProxyWriter().u32(uint32_t(id)).u32(status).take()));
}

// No frame means the writer refused it, for example for a payload that is too long. The session
// ends then, because going on without it would leave the client with a gap in the stream.
void TestProxySession::queue(const std::optional<std::string>& frame) {
  if (frame)
    output_.append(*frame);
  else
    closed_ = true;
}
