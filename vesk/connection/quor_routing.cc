#include "vesk/connection/quor_routing.h"

#include <cstring>

#include "runtime/core/nvx_memory.h"
#include "runtime/core/nvx_status.h"
#include "runtime/core/nvx_string.h"
#include "runtime/store/nvx_settings.h"

namespace {

// The longest master key the stand-in reads from the settings.
constexpr uint32_t kKeyCapacity = 512;

int StandInSlot(uint16_t* outSlot, const char* url, int32_t, const char*, int32_t) {
  if (!outSlot || !url) return NVX_INVALID_ARGUMENT;
  *outSlot = 0;
  return NVX_OK;
}

int StandInAddress(uint16_t slot, TrafficRoutingAddress* out) {
  if (!out) return NVX_INVALID_ARGUMENT;
  *out = TrafficRoutingAddress{};
  NvxSettings* settings = NvxSettings_get();
  if (!settings) return NVX_NO_SUCH_ITEM;
  out->slot = slot;
  const char* text = nullptr;
  if (NvxSettings_getString(settings, "VeskServer", "Http", &text) != NVX_OK) return NVX_NO_SUCH_ITEM;
  out->httpUrl = NvxString_duplicate(text);
  bool socketLost = false;
  if (NvxSettings_getString(settings, "VeskServer", "Socket", &text) == NVX_OK) {
    out->socketUrl = NvxString_duplicate(text);
    socketLost = !out->socketUrl;
  }
  uint8_t key[kKeyCapacity];
  uint32_t length = 0;
  if (NvxSettings_getBinary(settings, "Encryption", "MasterKey", key, sizeof(key), &length) == NVX_OK && length > 0) {
    out->key = static_cast<uint8_t*>(NvxMemory_alloc(length));
    if (out->key) {
      memcpy(out->key, key, length);
      out->keyLength = length;
    }
  }
  if (!out->httpUrl || socketLost || (length > 0 && !out->key)) {
    TrafficRoutingAddress_clear(out);
    return NVX_NO_MEMORY;
  }
  return NVX_OK;
}

int StandInCheck(TrafficRoutingAddress*) { return 1; }

const QuorRoutingServices kStandIn = {StandInSlot, StandInAddress, StandInCheck};
QuorRoutingServices gInstalled = kStandIn;

bool SameText(const char* a, const char* b) { return (!a && !b) || (a && b && strcmp(a, b) == 0); }

}  // namespace

void TrafficRoutingAddress_clear(TrafficRoutingAddress* address) {
  if (!address) return;
  NvxMemory_free(address->socketUrl);
  NvxMemory_free(address->httpUrl);
  NvxMemory_free(address->key);
  *address = TrafficRoutingAddress{};
}

int TrafficRoutingAddress_copy(const TrafficRoutingAddress* source, TrafficRoutingAddress* out) {
  if (!source || !out) return NVX_INVALID_ARGUMENT;
  *out = TrafficRoutingAddress{};
  out->slot = source->slot;
  out->flags = source->flags;
  bool ok = true;
  if (source->socketUrl) ok = (out->socketUrl = NvxString_duplicate(source->socketUrl)) != nullptr;
  if (ok && source->httpUrl) ok = (out->httpUrl = NvxString_duplicate(source->httpUrl)) != nullptr;
  if (ok && source->key && source->keyLength) {
    out->key = static_cast<uint8_t*>(NvxMemory_alloc(source->keyLength));
    ok = out->key != nullptr;
    if (ok) {
      memcpy(out->key, source->key, source->keyLength);
      out->keyLength = source->keyLength;
    }
  }
  if (!ok) {
    TrafficRoutingAddress_clear(out);
    return NVX_NO_MEMORY;
  }
  return NVX_OK;
}

bool TrafficRoutingAddress_equal(const TrafficRoutingAddress* a, const TrafficRoutingAddress* b) {
  if (!a || !b) return a == b;
  return a->slot == b->slot && SameText(a->socketUrl, b->socketUrl) && SameText(a->httpUrl, b->httpUrl) &&
         a->keyLength == b->keyLength && (a->keyLength == 0 || memcmp(a->key, b->key, a->keyLength) == 0);
}

void QuorRoutingServices_install(const QuorRoutingServices* services) { gInstalled = services ? *services : kStandIn; }

const QuorRoutingServices* QuorRoutingServices_get(void) { return &gInstalled; }
