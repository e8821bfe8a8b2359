// The tables of the native interface and of the layers above the runtime
// (nvx_vm_instance.h, nvx_host_services.h), and the stand-ins the host runs on until those
// layers install their own. The native interface has no stand-in.
#include "runtime/core/nvx_status.h"
#include "runtime/host/nvx_host_services.h"
#include "runtime/host/nvx_vm_instance.h"

namespace {

// ---- Graphics stand-in: no tile renderer until a tiles container installs itself ----

void StandInTiles(_NvxTilesContainer*) {}

const NvxGraphicsServices kGraphicsStandIn = {StandInTiles, StandInTiles};

// ---- Page-client stand-in: no shared connection, no session ----

_QuorConnection* StandInRetainShared() { return nullptr; }
void StandInReleaseConnection(_QuorConnection*) {}
int StandInSetCapabilityBits(_QuorConnection*, int, uint32_t) { return NVX_OK; }
int StandInRequestNetworkTest(_QuorConnection*, int) { return NVX_OK; }
void StandInReleaseSession(void*) {}
int StandInCreateConnection(_QuorConnection** out, int) {
  if (!out) return NVX_INVALID_ARGUMENT;
  *out = nullptr;
  return NVX_OK;
}
int StandInDefaultServerType() { return 0; }
void StandInScheduleReset(_QuorConnection*, int, int) {}
int StandInServerType(_QuorConnection*) { return 0; }
int StandInCreateRequest(QuorRequest** out, _QuorConnection*) {
  if (out) *out = nullptr;
  return NVX_INVALID_ARGUMENT;
}
void StandInDestroyRequest(QuorRequest*) {}
int StandInSetRequestBytes(QuorRequest*, const char*, int32_t) { return NVX_INVALID_ARGUMENT; }
int StandInSetRequestPostData(QuorRequest*, const uint8_t*, int32_t) { return NVX_INVALID_ARGUMENT; }
void StandInSetRequestByte(QuorRequest*, uint8_t) {}
void StandInSetRequestFlag(QuorRequest*, int) {}
int StandInStartRequest(QuorRequest*, const char*, int32_t, int, QuorRequestEventFunction, void*) {
  return NVX_INVALID_ARGUMENT;
}
void StandInRequest(QuorRequest*) {}

const QuorConnectionServices kQuorStandIn = {
    StandInRetainShared,       StandInReleaseConnection, StandInSetCapabilityBits,
    StandInRequestNetworkTest, StandInReleaseSession,    StandInCreateConnection,
    StandInDefaultServerType,  StandInScheduleReset,     StandInServerType,
    StandInCreateRequest,      StandInDestroyRequest,    StandInSetRequestBytes,
    StandInSetRequestPostData, StandInSetRequestByte,    StandInSetRequestFlag,
    StandInStartRequest,       StandInRequest,           StandInRequest};

// The installed tables (copies); null pointers fall back to the stand-ins.
template <typename T>
struct Installed {
  T table{};
  bool present = false;
  const T* get(const T* standIn) const { return present ? &table : standIn; }
  void install(const T* t) {
    present = t != nullptr;
    if (t) table = *t;
  }
};

Installed<NvxNativeInterface> gNative;
Installed<NvxGraphicsServices> gGraphics;
Installed<QuorConnectionServices> gQuor;

}  // namespace

void NvxNativeInterface_install(const NvxNativeInterface* table) { gNative.install(table); }
const NvxNativeInterface* NvxNativeInterface_get(void) { return gNative.get(nullptr); }

void NvxGraphicsServices_install(const NvxGraphicsServices* services) { gGraphics.install(services); }
const NvxGraphicsServices* NvxGraphicsServices_get(void) { return gGraphics.get(&kGraphicsStandIn); }

void QuorConnectionServices_install(const QuorConnectionServices* services) { gQuor.install(services); }
const QuorConnectionServices* QuorConnectionServices_get(void) { return gQuor.get(&kQuorStandIn); }
