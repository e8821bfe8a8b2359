// Drives the pushed configuration with what the program and the page server could send:
// checksum lists, header blocks, pushed records with any lengths and Speed Dial pushes,
// mixed with changes of the versions in the settings. After every step the version
// header must end with the two version records of the settings, its count byte must
// follow the checksums, and block 2 must hold distinct ids that its count byte counts.
//
// Input: a series of steps, each a kind byte and its bytes:
//   0 checksums   u8 n, n bytes
//   1 header      u8 block, u8 n, n bytes
//   2 records     u8 count; per record u32 version, u8 key length, key, u16 data length, data
//   3 speed dials u8 count; per push u8 type, u8 payload, u8 first, u8 second lengths,
//                 u32 id, then those bytes
//   4 settings    u8 which, u32 value
// Lengths that run past the input are cut to what is left, as the page engine never hands
// over more bytes than it has.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <set>
#include <vector>

#include "runtime/core/nvx_globals.h"
#include "runtime/core/nvx_vector.h"
#include "runtime/host/nvx_vm_instance.h"
#include "runtime/natives/nvx_dynamic_content.h"
#include "runtime/natives/nvx_dynamic_content_format.h"
#include "runtime/store/nvx_settings.h"
#include "runtime/store/nvx_settings_format.h"

namespace ini = nvx_settings_format;
namespace fmt = nvx_dynamic_content_format;

namespace {

struct Input {
  const uint8_t* p;
  size_t left;
  uint8_t u8() {
    if (!left) return 0;
    left--;
    return *p++;
  }
  uint32_t u16() { return uint32_t(u8()) << 8 | u8(); }
  uint32_t u32() { return u16() << 16 | u16(); }
  const uint8_t* take(uint32_t* n) {
    if (*n > left) *n = uint32_t(left);
    const uint8_t* at = p;
    p += *n;
    left -= *n;
    return at;
  }
};

uint32_t GetU32(const uint8_t* p) { return uint32_t(p[0]) << 24 | uint32_t(p[1]) << 16 | uint32_t(p[2]) << 8 | p[3]; }

uint32_t Version(const char* section, const char* key) {
  uint32_t v = 0;
  NvxSettings* s = NvxSettings_get();
  return s && NvxSettings_getUInt(s, section, key, &v) == 0 ? v : 0;
}

void Check(_NvxDynamicContent* content, int expectedCount) {
  const uint8_t* b = nullptr;
  uint32_t n = 0;
  if (NvxDynamicContent_getHeader(content, fmt::kVersionBlock, &b, &n) != 0 || !b) abort();
  if (n < fmt::kFreshVersionBlockSize) abort();
  const uint8_t* records = b + n - fmt::kVersionRecordsSize;
  if (records[0] != fmt::kTypeCampaign || records[fmt::kVersionRecordSize] != fmt::kTypeRouting) abort();
  if (GetU32(records + 1) != Version(ini::kGeneralSection, ini::kCampaignVersionKey)) abort();
  if (GetU32(records + 1 + fmt::kVersionRecordSize) != Version(ini::kTrafficRoutingSection, ini::kRoutingVersionKey))
    abort();
  if (expectedCount >= 0 && b[0] != expectedCount) abort();
  if (NvxDynamicContent_getHeader(content, fmt::kRejectedSpeedDialBlock, &b, &n) != 0) abort();
  if (n > 0) {
    if (n != 1 + fmt::kRejectedIdSize * b[0]) abort();
    std::set<uint32_t> ids;
    for (uint32_t i = 0; i < b[0]; i++) ids.insert(GetU32(b + 1 + i * fmt::kRejectedIdSize));
    if (ids.size() != b[0]) abort();
  }
}

NvxSettings* MakeSettings() {
  // No home is set up: the files are missing and nothing is ever written.
  NvxSettings* settings = nullptr;
  if (NvxSettings_create(&settings, "fuzz-bundle.ini", "fuzz-user.ini") != 0) return nullptr;
  NvxGlobals_get()->settings = settings;
  return settings;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static NvxSettings* settings = MakeSettings();
  if (settings) {
    NvxSettings_setUInt(settings, ini::kGeneralSection, ini::kCampaignVersionKey, 0);
    NvxSettings_setUInt(settings, ini::kTrafficRoutingSection, ini::kRoutingVersionKey, 0);
  }
  _NvxVMInstance instance;
  memset(&instance, 0, sizeof instance);
  _NvxDynamicContent* content = nullptr;
  if (NvxDynamicContent_create(&content, &instance) != 0) return 0;
  // The instance has no VM: every call into the program fails at once.
  instance.dynamicContent = content;
  Input in{data, size};
  int count = fmt::kVersionRecordCount;
  std::vector<NvxPushedRecord> records;
  std::vector<NvxSpeedDialPushRecord> pushes;
  while (in.left) {
    switch (in.u8() % 5) {
      case 0: {
        uint32_t n = in.u8();
        const uint8_t* bytes = in.take(&n);
        if (NvxDynamicContent_setChecksums(content, n ? bytes : nullptr, n) == 0)
          count = n ? uint8_t(bytes[0] + fmt::kVersionRecordCount) : fmt::kVersionRecordCount;
        else
          count = -1;
        break;
      }
      case 1: {
        int32_t block = in.u8() % fmt::kBlockCount;
        uint32_t n = in.u8();
        const uint8_t* bytes = in.take(&n);
        NvxDynamicContent_setHeader(content, block, bytes, n);
        break;
      }
      case 2: {
        records.clear();
        for (uint32_t k = in.u8() % 8; k > 0 && in.left; k--) {
          NvxPushedRecord r{};
          r.version = in.u32();
          r.keyLength = in.u8();
          r.key = in.take(&r.keyLength);
          r.dataLength = in.u16();
          r.data = in.take(&r.dataLength);
          records.push_back(r);
        }
        NvxVector* v = nullptr;
        if (NvxVector_create(&v, sizeof(NvxPushedRecord), nullptr, 8) != 0) break;
        for (const NvxPushedRecord& r : records) NvxVector_append(v, &r);
        NvxDynamicContent_applyRecords(content, v);
        NvxVector_destroy(v);
        break;
      }
      case 3: {
        pushes.clear();
        for (uint32_t k = in.u8() % 64; k > 0 && in.left; k--) {
          NvxSpeedDialPushRecord push{};
          push.type = in.u8();
          uint32_t payload = in.u8(), first = in.u8(), second = in.u8();
          push.id = in.u32();
          push.payload = in.take(&payload);
          push.payloadLength = uint16_t(payload);
          push.first.bytes = reinterpret_cast<const char*>(in.take(&first));
          push.first.length = uint16_t(first);
          push.second.bytes = reinterpret_cast<const char*>(in.take(&second));
          push.second.length = uint16_t(second);
          pushes.push_back(push);
        }
        NvxVector* v = nullptr;
        if (NvxVector_create(&v, sizeof(NvxSpeedDialPushRecord), nullptr, 8) != 0) break;
        for (const NvxSpeedDialPushRecord& p : pushes) NvxVector_append(v, &p);
        NvxDynamicContent_applySpeedDialPush(content, v);
        NvxVector_destroy(v);
        break;
      }
      case 4: {
        bool campaign = in.u8() & 1;
        uint32_t value = in.u32();
        if (settings)
          NvxSettings_setUInt(settings, campaign ? ini::kGeneralSection : ini::kTrafficRoutingSection,
                              campaign ? ini::kCampaignVersionKey : ini::kRoutingVersionKey, value);
        break;
      }
    }
    Check(content, count);
  }
  NvxDynamicContent_destroy(content);
  return 0;
}
