/*
 * Turns client vendor payloads into plain fields and builds two of the payloads the proxy sends.
 * Decoding picks a layout by the subtype byte and reads the fields in order through one reader.
 * Most reads are not checked one by one: the reader remembers a failure, and the final done()
 * gives the verdict.
 */
#include "kesto/testing/test_proxy_messages.h"

#include "kesto/testing/test_proxy_frames.h"

namespace {

// A u32 count, then that many u32 values; a count the bytes cannot hold fails the reader
// before anything is made for it.
std::vector<uint32_t> U32List(TestProxyReader& r) {
  uint32_t count = r.u32();
  std::vector<uint32_t> values;
  // Dividing avoids the overflow of count * 4, which for 0x40000000 would wrap to 0 and pass. With
  // 10 bytes left, 10 / 4 = 2, so a count of 3 fails.
  if (r.left() / 4 < count) {
    r.fail();
    return values;
  }
  for (uint32_t i = 0; i < count; ++i) values.push_back(r.u32());
  return values;
}

}  // namespace

// The message is reset first, so a reused one carries nothing over. After false it may still hold
// the fields read before the failure.
bool TestProxyDecodeClientMessage(std::string_view payload, TestProxyMessage* m) {
  *m = TestProxyMessage();
  TestProxyReader f(payload);
  m->subtype = uint8_t(f.u8());
  if (f.failed()) return false;
  switch (KestoVendorFrame(m->subtype)) {
    case KestoVendorFrame::kCacheSyncFull:
    case KestoVendorFrame::kExpiredPushes:
    case KestoVendorFrame::kRejectedPushes: m->lists.push_back(U32List(f)); break;
    case KestoVendorFrame::kCacheSyncDelta:
      m->lists.push_back(U32List(f));
      m->lists.push_back(U32List(f));
      break;
    case KestoVendorFrame::kSubtype2:
      m->strings.push_back(f.str16());
      m->strings.push_back(f.str16());
      break;
    case KestoVendorFrame::kHandshake: {
      TestProxyHandshake& h = m->handshake;
      h.clientId = f.str16();
      h.userId = f.str16();
      for (std::string& s : h.clientStrings) s = f.str16();
      h.mcc = f.str16();
      h.mnc = f.str16();
      h.dataKey = f.str16();
      // A handshake may end after dataKey. hasPairs tells that case from a pair count of 0, which
      // leaves pairs empty too.
      if (!f.failed() && f.left() > 0) {
        h.hasPairs = true;
        uint32_t count = f.u16();
        // Stopping at the first failure keeps a count of 65535 with no bytes behind it from
        // running more than one round.
        for (uint32_t i = 0; !f.failed() && i < count; ++i) {
          std::string name = f.str16();
          std::string value = f.str16();
          if (!f.failed()) h.pairs.emplace_back(std::move(name), std::move(value));
        }
      }
      break;
    }
    case KestoVendorFrame::kChallengeAnswer: m->strings.push_back(f.str16()); break;
    case KestoVendorFrame::kImageQuality:
    case KestoVendorFrame::kCookieMode: m->numbers.push_back(f.u8()); break;
    case KestoVendorFrame::kSubtype11: {
      m->strings.push_back(f.str16());
      uint32_t count = f.u8();
      for (uint32_t i = 0; !f.failed() && i < count; ++i) m->strings.push_back(f.str16());
      break;
    }
    case KestoVendorFrame::kClearCookies: break;
    case KestoVendorFrame::kSubtype13:
      m->numbers.push_back(f.u8());
      m->strings.push_back(f.str16());
      m->numbers.push_back(f.u32());
      // The last u32 is optional, so numbers ends up with two or three entries.
      if (!f.failed() && f.left() > 0) m->numbers.push_back(f.u32());
      break;
    case KestoVendorFrame::kFeatures:
      m->numbers.push_back(f.u16());
      m->numbers.push_back(f.u16());
      m->numbers.push_back(f.u32());
      break;
    case KestoVendorFrame::kDataFileVersions: {
      uint32_t count = f.u16();
      // An entry takes 5 bytes, a u8 id and a u32 version: 12 bytes left hold two entries, and a
      // count of 3 is refused before the loop.
      if (f.left() / 5 < count) return false;
      for (uint32_t i = 0; i < count; ++i) {
        int32_t id = int32_t(f.u8());
        m->versions.push_back({id, int32_t(f.u32())});
      }
      break;
    }
    default: break;  // bare subtype
  }
  return f.done();
}

std::string TestProxyDataFile(int32_t fileId, int32_t version, const std::string& bytes) {
  std::string out;
  out.push_back(char(KestoVendorFrame::kDataFile));
  out.push_back(char(uint8_t(fileId)));
  // Big-endian, highest byte first: version 258 becomes 00 00 01 02. Negative values go out as
  // their two's complement, so -1 becomes ff ff ff ff.
  for (uint32_t value : {uint32_t(version), uint32_t(bytes.size())})
    for (int shift = 24; shift >= 0; shift -= 8) out.push_back(char(uint8_t(value >> shift)));
  return out + bytes;
}

std::string TestProxyCounters(int32_t compressed, int32_t uncompressed) {
  std::string out;
  out.push_back(char(KestoVendorFrame::kCounters));
  for (uint32_t value : {uint32_t(compressed), uint32_t(uncompressed)})
    for (int shift = 24; shift >= 0; shift -= 8) out.push_back(char(uint8_t(value >> shift)));
  return out;
}
