// Vendor message payloads in both directions: the engine's reading of the proxy's messages,
// and the test proxy's reading of the client's. A client message that reads back whole
// must be written again by the engine's writer byte for byte.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <iterator>
#include <string>

#include "kesto/protocol/binary_buffer.h"
#include "kesto/protocol/headers.h"
#include "kesto/protocol/spdy_parser.h"
#include "kesto/testing/test_proxy_messages.h"

namespace {

// The same bytes go to two readers. The engine's dispatcher reads them as a proxy message and
// reports to Session, which adds up the sizes of the texts and data it is handed. The test proxy's
// decoder then reads them as a client message, and if that succeeds, Write encodes the result with
// the engine's parser for comparison with the input. Session also serves as the handler that
// parser needs, though nothing is read through it there.
class Session : public SpdySession {
 public:
  void onRstStream(int32_t) override {}
  void onCounters(int32_t, int32_t) override {}
  void onClientId(const std::string& text) override { bytes += text.size(); }
  void onDataFile(int32_t, int32_t, const BinaryBuffer* data) override {
    // A data file callback may come without data, so the pointer is tested first.
    if (data) bytes += data->unread();
  }
  void onPing(int32_t) override {}
  void onSynStream(int32_t, bool, Headers&) override {}
  void onSynReply(int32_t, bool, Headers&) override {}
  void onData(int32_t, bool, const uint8_t*, uint32_t) override {}
  void onChallenge(const std::string& challenge) override { bytes += challenge.size(); }
  size_t bytes = 0;
};

// Sink for the parser's output: it appends to the string behind user and reports the full length
// as taken, so no partial write has to be resumed.
ssize_t Collect(void* user, const void* source, size_t length) {
  static_cast<std::string*>(user)->append(static_cast<const char*>(source), length);
  return ssize_t(length);
}

// The engine's writing of a message that was read whole.
std::string Write(const TestProxyMessage& m) {
  Session session;
  std::unique_ptr<SpdyParser> parser = SpdyParser::create(2, &session);
  // Returns a copy, so a pointer taken from it lives only until the end of the calling statement,
  // and the writer must be done with it by then. A missing list makes at() throw instead of being
  // read out of bounds.
  auto list = [&](size_t i) { return m.lists.at(i); };
  std::vector<int32_t> ids;
  switch (KestoVendorFrame(m.subtype)) {
    case KestoVendorFrame::kCacheSyncFull:
      parser->writeCacheSync(true, list(0).data(), uint32_t(list(0).size()), nullptr, 0);
      break;
    case KestoVendorFrame::kCacheSyncDelta:
      parser->writeCacheSync(false, list(0).data(), uint32_t(list(0).size()), list(1).data(), uint32_t(list(1).size()));
      break;
    case KestoVendorFrame::kExpiredPushes:
    case KestoVendorFrame::kRejectedPushes:
      // The decoder holds these ids unsigned and the writer takes them signed; the cast keeps the
      // bits, so 4294967295 becomes -1 and is written as the same four bytes.
      for (uint32_t v : list(0)) ids.push_back(int32_t(v));
      if (m.subtype == uint8_t(KestoVendorFrame::kExpiredPushes))
        parser->writeExpiredPushes(ids.data(), uint32_t(ids.size()));
      else
        parser->writeRejectedPushes(ids.data(), uint32_t(ids.size()));
      break;
    case KestoVendorFrame::kSubtype2: parser->writeSubtype2(m.strings.at(0), m.strings.at(1)); break;
    case KestoVendorFrame::kHandshake: {
      // The decoded handshake and the engine's are separate types, so each field is carried over
      // by hand. One left out here would show up as a difference in the final comparison.
      const TestProxyHandshake& read = m.handshake;
      KestoHandshake h;
      h.clientId = read.clientId;
      h.userId = read.userId;
      std::copy(std::begin(read.clientStrings), std::end(read.clientStrings), std::begin(h.clientStrings));
      h.mcc = read.mcc;
      h.mnc = read.mnc;
      h.dataKey = read.dataKey;
      h.hasPairs = read.hasPairs;
      h.pairs = read.pairs;
      parser->writeHandshake(h);
      break;
    }
    case KestoVendorFrame::kChallengeAnswer:
      parser->writeChallengeAnswer(m.strings.at(0).data(), uint32_t(m.strings.at(0).size()));
      break;
    case KestoVendorFrame::kImageQuality: parser->writeImageQuality(int(m.numbers.at(0))); break;
    case KestoVendorFrame::kCookieMode: parser->writeCookieMode(int(m.numbers.at(0))); break;
    case KestoVendorFrame::kSubtype11:
      // The first string is passed alone and the others as an array: three strings give a count of
      // 2. With no strings at(0) throws, so the wrapped count is never used.
      parser->writeSubtype11(m.strings.at(0), m.strings.data() + 1, uint32_t(m.strings.size() - 1));
      break;
    case KestoVendorFrame::kClearCookies: parser->writeClearCookies(); break;
    case KestoVendorFrame::kSubtype13:
      // The third number is optional in the decoded message, and 0 is passed in its place when it
      // is absent.
      parser->writeSubtype13(uint8_t(m.numbers.at(0)), m.strings.at(0), m.numbers.at(1),
                             m.numbers.size() > 2 ? m.numbers[2] : 0);
      break;
    case KestoVendorFrame::kFeatures:
      parser->writeFeatures(uint16_t(m.numbers.at(0)), uint16_t(m.numbers.at(1)), m.numbers.at(2));
      break;
    case KestoVendorFrame::kDataFileVersions:
      parser->writeDataFileVersions(m.versions.data(), uint32_t(m.versions.size()));
      break;
    // Any other subtype is written without content, so such a message matches only if its input
    // held nothing more.
    default: parser->writeSubtypeOnly(m.subtype); break;
  }
  std::string frame;
  parser->write(Collect, &frame);
  // Drops the 8-byte frame header, because the fuzz input is the payload alone. A shorter frame
  // gives an empty string, which cannot match a non-empty input.
  return frame.size() >= 8 ? frame.substr(8) : std::string();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > (1 << 16)) return 0;
  BinaryBuffer fromProxy;
  fromProxy.writeBytes(data, uint32_t(size));
  Session session;
  KestoDispatchVendorFrame(&fromProxy, &session);
  // What the callbacks receive is cut from the payload, so together it can never be longer than
  // the input.
  if (session.bytes > size) __builtin_trap();

  TestProxyMessage message;
  if (!TestProxyDecodeClientMessage(std::string_view(reinterpret_cast<const char*>(data), size), &message)) return 0;
  // A second number of 0 in subtype 13 is never written; nothing else may differ.
  bool rewritable = !(message.subtype == uint8_t(KestoVendorFrame::kSubtype13) && message.numbers.size() > 2 &&
                      message.numbers[2] == 0);
  // The input itself is the expected output, so a field the decoder accepts but the writer encodes
  // differently traps here.
  if (rewritable && Write(message) != std::string(reinterpret_cast<const char*>(data), size)) __builtin_trap();
  return 0;
}
