#include "kesto/testing/test_proxy_session.h"

#include <zlib.h>

#include <algorithm>

#include "kesto/protocol/headers.h"
#include "kesto/protocol/kesto_stream_util.h"
#include "kesto/protocol/spdy_format.h"
#include "kesto/protocol/spdy_frame.h"
#include "kesto/testing/test_proxy_origin.h"
#include "sdk/security/digest.h"

namespace {

constexpr uint32_t kRstProtocolError = 3;

// The payload of a message that is one str16.
std::string VendorString(KestoVendorFrame subtype, const std::string& text) {
  BinaryBuffer b;
  b.writeU8(uint8_t(subtype));
  b.writeString(text, 2);
  return std::string(reinterpret_cast<const char*>(b.data()), b.unread());
}

std::string First(const TestProxyHeaderList& headers, const std::string& name) {
  for (const auto& [n, v] : headers)
    if (n == name) return v;
  return std::string();
}

}  // namespace

std::string TestProxyRequest::header(const std::string& name) const { return First(headers, name); }

std::string TestProxyRequest::url() const { return header("scheme") + "://" + header("host") + header("url"); }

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

TestProxyHeaderList TestProxyHeaderPairs(Headers& headers) {
  TestProxyHeaderList pairs;
  HeadersIterator* it = headers.iterator(true);
  while (it->next()) pairs.emplace_back(it->name(), it->value());
  return pairs;
}

TestProxySession::TestProxySession(const TestProxyConfig* config)
    : config_(config),
      compressor_(GZ::create(kGZCompress, kSpdyDictionary, sizeof(kSpdyDictionary))),
      decompressor_(GZ::create(kGZDecompress, kSpdyDictionary, sizeof(kSpdyDictionary))) {}

TestProxySession::~TestProxySession() = default;

bool TestProxySession::receive(const void* bytes, size_t length) {
  if (closed_) return false;
  if (!input_.writeBytes(bytes, uint32_t(length))) {
    closed_ = true;
    return false;
  }
  while (!closed_ && input_.unread() >= kSpdyFrameHeaderSize) {
    uint32_t start = input_.offset;
    SpdyFrameHeader header = SpdyReadFrameHeader(&input_);
    if (header.control && header.version != kSpdyVersion) {
      closed_ = true;
      break;
    }
    if (input_.unread() < header.length) {
      input_.offset = start;
      break;
    }
    std::optional<BinaryBuffer> payload = input_.readSubBuffer(header.length);
    if (header.control) {
      handleControl(header.type, header.flags, &*payload);
      continue;
    }
    bool fin = header.flags & kSpdyFlagFin;
    log_.dataFrames.push_back({header.streamId, header.length, fin});
    if (TestProxyRequest* r = findRequest(header.streamId)) {
      r->body.append(reinterpret_cast<const char*>(payload->data()), payload->unread());
      if (fin) {
        r->finished = true;
        answer(r);
      }
    }
  }
  return !closed_;
}

TestProxyRequest* TestProxySession::findRequest(int32_t id) {
  for (TestProxyRequest& r : log_.requests)
    if (r.id == id) return &r;
  return nullptr;
}

void TestProxySession::handleControl(uint16_t type, uint8_t flags, BinaryBuffer* payload) {
  switch (type) {
    case kSpdySynStream: {
      TestProxyRequest r;
      r.id = SpdyReadU32Field(payload);
      payload->skip(4);  // associated stream id
      r.priority = int(payload->readInt(2) >> 14);
      Headers headers;
      if (SpdyReadHeaderBlock(payload, decompressor_.get(), &headers) != 0) {
        closed_ = true;
        return;
      }
      r.headers = TestProxyHeaderPairs(headers);
      r.finished = flags & kSpdyFlagFin;
      log_.requests.push_back(std::move(r));
      if (log_.requests.back().finished) answer(&log_.requests.back());
      return;
    }
    case kSpdyRstStream: {
      int32_t id = SpdyReadU32Field(payload);
      log_.resets.emplace_back(id, uint32_t(SpdyReadU32Field(payload)));
      return;
    }
    case kSpdyPing: log_.pings.push_back(uint32_t(SpdyReadU32Field(payload))); return;
    case kSpdyVendor: handleVendor(payload); return;
    default: return;
  }
}

void TestProxySession::handleVendor(BinaryBuffer* payload) {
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
    bool ok = sha.finish(expected) && m.strings[0] == std::string(reinterpret_cast<char*>(expected), sizeof expected);
    if (!ok) {
      ++log_.wrongAnswers;
      sendGoAway();
      return;
    }
    ++log_.correctAnswers;
    if (config_->withholdClientId) return;
    sendVendor(VendorString(KestoVendorFrame::kClientId, config_->clientId));
    for (const std::string& message : config_->readyMessages) sendVendor(message);
  } else if (m.subtype == uint8_t(KestoVendorFrame::kDataFileVersions)) {
    for (const KestoDataFileVersion& held : m.versions) {
      auto file = config_->dataFiles.find(held.fileId);
      if (file == config_->dataFiles.end() || file->second.first == held.version) continue;
      sendVendor(TestProxyDataFile(held.fileId, file->second.first, file->second.second));
    }
  }
}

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
    int asked = 0;
    for (const TestProxyRequest& earlier : log_.requests) asked += earlier.url() == url;
    if (asked > 1) chosen = chosen->whenRepeated.get();
  }
  if (chosen->whenAuthorized && !request->header("authorization").empty()) chosen = chosen->whenAuthorized.get();
  const TestProxyResource& resource = *chosen;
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
  nextPushId_ += 2;
  TestProxyHeaderList headers = {{"url", url}, {"status", resource.status}, {"version", "HTTP/1.1"}};
  if (!resource.stampOverride.empty()) {
    headers.emplace_back("x-ov", resource.stampOverride);
  } else if (resource.stampCookies) {
    std::string normalized = KestoNormalizeCookies(requestCookies);
    uint32_t crc = uint32_t(crc32(0, reinterpret_cast<const Bytef*>(normalized.data()), uInt(normalized.size())));
    headers.emplace_back("x-ov", std::to_string(int32_t(crc)));
  }
  headers.insert(headers.end(), resource.headers.begin(), resource.headers.end());
  bool fin = !resource.pushUnfinished;
  writeHeaderFrame(kSpdySynStream, id, associatedId, headers, fin && resource.body.empty());
  if (!resource.body.empty()) sendData(id, resource.body, fin);
  log_.pushes.emplace_back(id, url);
}

void TestProxySession::reply(int32_t id, const TestProxyResource& resource, bool fin) {
  TestProxyHeaderList headers = {{"status", resource.status}, {"version", "HTTP/1.1"}};
  size_t inReply = std::min(resource.headersInReply, resource.headers.size());
  headers.insert(headers.end(), resource.headers.begin(), resource.headers.begin() + ptrdiff_t(inReply));
  TestProxyHeaderList later(resource.headers.begin() + ptrdiff_t(inReply), resource.headers.end());
  std::string body = resource.body.substr(0, resource.resetAfter);
  bool reset = resource.resetAfter < resource.body.size();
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
  Headers table;
  for (const auto& [name, value] : headers) table.append(name, value, '\0');
  BinaryBuffer block;
  bool ok = SpdyCompressHeaderBlock(table, compressor_.get(), &block) == 0;
  SpdyFrameWriter frame = SpdyFrameWriter::control(&output_, type, fin ? kSpdyFlagFin : 0);
  frame.ok(ok).u32(uint32_t(id));
  if (type == kSpdySynStream)
    frame.u32(uint32_t(associatedId)).u16(0);
  else
    frame.u16(0);
  frame.unread(block).finish();
}

void TestProxySession::sendData(int32_t id, const std::string& bytes, bool fin) {
  uint32_t size = config_->dataFrameSize ? config_->dataFrameSize : 1;
  size_t sent = 0;
  do {
    size_t n = std::min<size_t>(size, bytes.size() - sent);
    bool last = sent + n == bytes.size();
    SpdyFrameWriter::data(&output_, id, last && fin ? kSpdyFlagFin : 0)
        .bytes(bytes.data() + sent, uint32_t(n))
        .finish();
    sent += n;
  } while (sent < bytes.size());
}

void TestProxySession::sendVendor(const std::string& payload) {
  SpdyFrameWriter::control(&output_, kSpdyVendor, 0).bytes(payload.data(), uint32_t(payload.size())).finish();
}

void TestProxySession::sendPing(uint32_t id) { SpdyFrameWriter::control(&output_, kSpdyPing, 0).u32(id).finish(); }

void TestProxySession::sendGoAway() {
  SpdyFrameWriter::control(&output_, kSpdyGoAway, 0).u32(0).finish();
  log_.goAwaySent = true;
  closed_ = true;
}

void TestProxySession::sendRstStream(int32_t id, uint32_t status) {
  SpdyFrameWriter::control(&output_, kSpdyRstStream, 0).u32(uint32_t(id)).u32(status).finish();
}
