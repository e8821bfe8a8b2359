// The tables of the layers above the runtime, and the stand-ins the host runs on until
// those layers install their own (nvx_vm_instance.h, nvx_host_services.h).
#include <cstring>

#include "runtime/core/nvx_memory.h"
#include "runtime/core/nvx_status.h"
#include "runtime/core/nvx_time.h"
#include "runtime/host/nvx_host_services.h"
#include "runtime/host/nvx_vm_instance.h"
#include "runtime/host/pellix_runtime.h"
#include "runtime/natives/nvx_native_ids.h"
#include "runtime/natives/vm_exports.h"
#include "runtime/net/nvx_reachability.h"
#include "runtime/store/nvx_settings.h"

namespace {

// ---- Graphics stand-in: one usable font that draws nothing, no tile renderer ----

struct StandInFonts {
  int32_t usableFonts;
};

int StandInCreateFonts(NvxFontsCollection** out, NvxGraphicsContext*) {
  if (!out) return NVX_INVALID_ARGUMENT;
  auto* fonts = static_cast<StandInFonts*>(NvxMemory_alloc(sizeof(StandInFonts)));
  if (!fonts) return NVX_NO_MEMORY;
  fonts->usableFonts = 1;
  *out = reinterpret_cast<NvxFontsCollection*>(fonts);
  return NVX_OK;
}

int32_t StandInUsableFontCount(NvxFontsCollection* fonts) {
  return fonts ? reinterpret_cast<StandInFonts*>(fonts)->usableFonts : 0;
}

void StandInReleaseFonts(NvxFontsCollection* fonts) { NvxMemory_free(fonts); }

void StandInTiles(_NvxTilesContainer*) {}

const NvxGraphicsServices kGraphicsStandIn = {StandInCreateFonts, StandInUsableFontCount, StandInReleaseFonts,
                                              StandInTiles, StandInTiles};

// ---- Routing stand-in: no rules ----

int StandInParseVesk(TrafficRoutingRules** out, const uint8_t*, int32_t) {
  if (out) *out = nullptr;
  return NVX_OK;
}

int StandInParseKesto(TrafficRoutingRules** out, const uint8_t*, int32_t, int) {
  if (out) *out = nullptr;
  return NVX_OK;
}

void StandInReleaseRules(TrafficRoutingRules*) {}

void StandInResetVeskRulesSettings() {
  if (NvxSettings* settings = NvxSettings_get()) {
    NvxSettings_deleteKey(settings, "Traffic Routing", "Verified");
    NvxSettings_setInt(settings, "Traffic Routing", "Version", 0);
  }
}

void StandInResetKestoRulesVersion() {
  if (NvxSettings* settings = NvxSettings_get())
    NvxSettings_setInt(settings, "Traffic Routing", "Kesto2 Rules Version", 0);
}

const TrafficRoutingServices kRoutingStandIn = {StandInParseVesk,
                                                StandInParseKesto,
                                                StandInReleaseRules,
                                                StandInReleaseRules,
                                                StandInResetVeskRulesSettings,
                                                StandInResetKestoRulesVersion};

// ---- Page-client stand-in: no shared connection, no session ----

_QuorConnection* StandInRetainShared() { return nullptr; }
void StandInReleaseConnection(_QuorConnection*) {}
int StandInSetCapabilityBits(_QuorConnection*, int, uint32_t) { return NVX_OK; }
int StandInRequestNetworkTest(_QuorConnection*, int) { return NVX_OK; }
void StandInReleaseSession(void*) {}

const QuorConnectionServices kQuorStandIn = {StandInRetainShared, StandInReleaseConnection, StandInSetCapabilityBits,
                                             StandInRequestNetworkTest, StandInReleaseSession};

// ---- Native-interface stand-in ----

NvxDocumentEventCallback StandInDocumentCallback(_NvxVMInstance*) { return nullptr; }  // no page engine yet
void StandInNothing(_NvxVMInstance*) {}
int StandInSettingsHandler(_NvxVMInstance*, const char*, int32_t) { return 0; }

// The program hears the network type: 6 directly reachable, 1 over the cellular network,
// -1 without a network.
void ReportNetworkType(void* userData, int32_t flags) {
  auto* instance = static_cast<_NvxVMInstance*>(userData);
  if (!instance->vtbl.isCallable || !instance->vtbl.isCallable(instance)) return;
  int32_t type = (flags & NVX_NETWORK_DIRECT) ? 6 : (flags & NVX_NETWORK_CELLULAR) ? 1 : -1;
  NvxVMInstance_callExport(instance, vm_export::dovra_io_api_connectionTypeChanged, &type, 1);
}

int StandInInstanceInit(_NvxVMInstance* instance) {
  if (!instance) return NVX_INVALID_ARGUMENT;
  std::memset(instance, 0, sizeof(*instance));
  instance->vtbl.getDocLiteCallback = StandInDocumentCallback;
  instance->vtbl.scheduleMainEntry = StandInNothing;
  instance->vtbl.scheduleAfterEntry = StandInNothing;
  instance->generalSettingsHandler = StandInSettingsHandler;
  instance->varkInfo.fontProgress = 255;
  instance->varkInfo.acceptCookies = 1;
  for (NvxFontSize& f : instance->fontSizes) f = {-1, -1};
  return NVX_OK;
}

void StandInInstanceDestroy(_NvxVMInstance* instance) {
  NvxReachability_removeListener(NvxReachability_getGlobal(), ReportNetworkType, instance);
  if (instance->fonts) NvxGraphicsServices_get()->releaseFonts(instance->fonts);
  instance->fonts = nullptr;
}

void StandInStartReachability(_NvxVMInstance* instance) {
  NvxReachability* reachability = NvxReachability_getGlobal();
  if (!reachability) return;
  NvxReachability_query(reachability, ReportNetworkType, instance);
  NvxReachability_addListener(reachability, ReportNetworkType, instance);
}

void StandInRunQueuedCall(_NvxVMInstance* instance, int32_t, void* record) {
  if (!record) return;
  NvxQueuedCallRun run;
  std::memcpy(&run, record, sizeof(run));
  run(instance, record);
}

// The clock and VM-timer natives, which boot and idle need.
bool StandInDispatch(dovra_callback_t* callbacks, dovra_native_id_t id) {
  dovra_t* vm = callbacks->instance;
  switch (id) {
    case NVX_NATIVE_VMNativeSystem_getCurrentTick:
      dovra_native_return_int(vm, int32_t(NvxTime_getTickCount()));
      return true;
    case NVX_NATIVE_VMNativeSystem_setTimer: {  // the VM timer fires at the tick count given
      int32_t tick = 0;
      dovra_native_args(vm, &tick, 1, nullptr, 0);
      if (auto* runtime = static_cast<PellixRuntime*>(callbacks->context)) runtime->scheduleDovraTimer(tick);
      dovra_native_return_void(vm);
      return true;
    }
    default: return false;
  }
}

void StandInObjectMoved(dovra_callback_t*, dovra_ref_t, dovra_ref_t) {}
void StandInObjectDestroyed(dovra_callback_t*, dovra_ref_t) {}

int StandInTimerExpired(_NvxVMInstance* instance) {
  return NvxVMInstance_callExport(instance, vm_export::dovra_util_timerExpired, nullptr, 0);
}

int StandInOomSignalled(_NvxVMInstance* instance, int32_t level) {
  return NvxVMInstance_callExport(instance, vm_export::mobile_api_oomSignalled, &level, 1);
}

int StandInEnablePasswordStorage(_NvxVMInstance* instance, bool enable) {
  int32_t flag = enable ? 1 : 0;
  return NvxVMInstance_callExport(instance, vm_export::nativeui_api_enablePasswordStorage, &flag, 1);
}

int StandInSetBooleanSetting(_NvxVMInstance* instance, const char* name, bool value) {
  dovra_t* vm = instance->vtbl.getVM ? instance->vtbl.getVM(instance) : nullptr;
  if (!vm || !name) return NVX_INVALID_ARGUMENT;
  int32_t intCount = 0, refCount = 0;
  int32_t* ints = nullptr;
  dovra_ref_t* refs = nullptr;
  dovra_call_t* call = nullptr;
  if (dovra_exception_t* e =
          dovra_prepare_call(vm, vm_export::nativeui_api_setBooleanSetting, &intCount, &refCount, &ints, &refs, &call))
    return dovra_exception_code(e);
  if (intCount != 1 || refCount != 1) {
    dovra_release_call(vm, call);
    return NVX_OVERFLOW;
  }
  // The prepared call's slots are roots: the String may be made straight into its slot.
  if (dovra_exception_t* e = dovra_new_string(vm, name, &refs[0])) {
    int code = dovra_exception_code(e);
    dovra_release_call(vm, call);
    return code;
  }
  ints[0] = value ? 1 : 0;
  if (dovra_exception_t* e = dovra_invoke(vm, call)) return dovra_exception_code(e);
  if (instance->vtbl.scheduleAfterEntry) instance->vtbl.scheduleAfterEntry(instance);
  return NVX_OK;
}

const NvxNativeInterface kNativeStandIn = {
    StandInInstanceInit,  StandInInstanceDestroy, StandInSettingsHandler,   StandInStartReachability,
    StandInRunQueuedCall, StandInDispatch,        StandInObjectMoved,       StandInObjectDestroyed,
    StandInTimerExpired,  StandInOomSignalled,    StandInSetBooleanSetting, StandInEnablePasswordStorage,
};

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
Installed<TrafficRoutingServices> gRouting;
Installed<QuorConnectionServices> gQuor;

}  // namespace

int NvxVMInstance_callExport(_NvxVMInstance* instance, int32_t exportIndex, const int32_t* ints, int32_t intCount) {
  dovra_t* vm = instance && instance->vtbl.getVM ? instance->vtbl.getVM(instance) : nullptr;
  if (!vm || intCount < 0 || (intCount > 0 && !ints)) return NVX_INVALID_ARGUMENT;
  int32_t wantInts = 0, wantRefs = 0;
  int32_t* slots = nullptr;
  dovra_call_t* call = nullptr;
  if (dovra_exception_t* e = dovra_prepare_call(vm, exportIndex, &wantInts, &wantRefs, &slots, nullptr, &call))
    return dovra_exception_code(e);
  if (wantInts != intCount || wantRefs != 0) {
    dovra_release_call(vm, call);
    return NVX_OVERFLOW;
  }
  for (int32_t i = 0; i < intCount; i++) slots[i] = ints[i];
  if (dovra_exception_t* e = dovra_invoke(vm, call)) return dovra_exception_code(e);
  if (instance->vtbl.scheduleAfterEntry) instance->vtbl.scheduleAfterEntry(instance);
  return NVX_OK;
}

void NvxNativeInterface_install(const NvxNativeInterface* table) { gNative.install(table); }
const NvxNativeInterface* NvxNativeInterface_get(void) { return gNative.get(&kNativeStandIn); }
const NvxNativeInterface* NvxNativeInterface_standIn(void) { return &kNativeStandIn; }

void NvxGraphicsServices_install(const NvxGraphicsServices* services) { gGraphics.install(services); }
const NvxGraphicsServices* NvxGraphicsServices_get(void) { return gGraphics.get(&kGraphicsStandIn); }

void TrafficRoutingServices_install(const TrafficRoutingServices* services) { gRouting.install(services); }
const TrafficRoutingServices* TrafficRoutingServices_get(void) { return gRouting.get(&kRoutingStandIn); }

void QuorConnectionServices_install(const QuorConnectionServices* services) { gQuor.install(services); }
const QuorConnectionServices* QuorConnectionServices_get(void) { return gQuor.get(&kQuorStandIn); }
