#include "kesto/testing/test_proxy_messages.h"

namespace {

// Field readers that report a missing field instead of inventing a value.
class Fields {
 public:
  explicit Fields(BinaryBuffer* payload) : p_(payload) {}

  bool ok() const { return ok_; }
  bool done() const { return ok_ && p_->unread() == 0; }

  uint32_t number(int width) {
    if (p_->unread() < uint32_t(width)) ok_ = false;
    return ok_ ? p_->readInt(width) : 0;
  }
  std::string str16() {
    uint32_t length = number(2);
    if (p_->unread() < length) ok_ = false;
    if (!ok_) return std::string();
    std::string s(reinterpret_cast<const char*>(p_->data()), length);
    p_->skip(length);
    return s;
  }
  std::vector<uint32_t> list() {
    uint32_t count = number(4);
    std::vector<uint32_t> values;
    if (p_->unread() / 4 < count) ok_ = false;
    for (uint32_t i = 0; ok_ && i < count; ++i) values.push_back(number(4));
    return values;
  }

 private:
  BinaryBuffer* p_;
  bool ok_ = true;
};

}  // namespace

bool TestProxyDecodeClientMessage(BinaryBuffer* payload, TestProxyMessage* m) {
  *m = TestProxyMessage();
  Fields f(payload);
  m->subtype = uint8_t(f.number(1));
  if (!f.ok()) return false;
  switch (KestoVendorFrame(m->subtype)) {
    case KestoVendorFrame::kCacheSyncFull:
    case KestoVendorFrame::kExpiredPushes:
    case KestoVendorFrame::kRejectedPushes: m->lists.push_back(f.list()); break;
    case KestoVendorFrame::kCacheSyncDelta:
      m->lists.push_back(f.list());
      m->lists.push_back(f.list());
      break;
    case KestoVendorFrame::kSubtype2:
      m->strings.push_back(f.str16());
      m->strings.push_back(f.str16());
      break;
    case KestoVendorFrame::kHandshake: {
      KestoHandshake& h = m->handshake;
      h.clientId = f.str16();
      h.userId = f.str16();
      for (std::string& s : h.clientStrings) s = f.str16();
      h.mcc = f.str16();
      h.mnc = f.str16();
      h.dataKey = f.str16();
      if (f.ok() && payload->unread() > 0) {
        h.hasPairs = true;
        uint32_t count = f.number(2);
        for (uint32_t i = 0; f.ok() && i < count; ++i) {
          std::string name = f.str16();
          std::string value = f.str16();
          if (f.ok()) h.pairs.emplace_back(std::move(name), std::move(value));
        }
      }
      break;
    }
    case KestoVendorFrame::kChallengeAnswer: m->strings.push_back(f.str16()); break;
    case KestoVendorFrame::kImageQuality:
    case KestoVendorFrame::kCookieMode: m->numbers.push_back(f.number(1)); break;
    case KestoVendorFrame::kSubtype11: {
      m->strings.push_back(f.str16());
      uint32_t count = f.number(1);
      for (uint32_t i = 0; f.ok() && i < count; ++i) m->strings.push_back(f.str16());
      break;
    }
    case KestoVendorFrame::kClearCookies: break;
    case KestoVendorFrame::kSubtype13:
      m->numbers.push_back(f.number(1));
      m->strings.push_back(f.str16());
      m->numbers.push_back(f.number(4));
      if (f.ok() && payload->unread() > 0) m->numbers.push_back(f.number(4));
      break;
    case KestoVendorFrame::kFeatures:
      m->numbers.push_back(f.number(2));
      m->numbers.push_back(f.number(2));
      m->numbers.push_back(f.number(4));
      break;
    case KestoVendorFrame::kDataFileVersions: {
      uint32_t count = f.number(2);
      if (payload->unread() / 5 < count) return false;
      for (uint32_t i = 0; i < count; ++i) {
        int32_t id = int32_t(f.number(1));
        m->versions.push_back({id, int32_t(f.number(4))});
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
