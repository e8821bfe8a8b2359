#include "runtime/host/nvx_runtime.h"

#include <cstdio>

#include "runtime/core/nvx_event_queue.h"
#include "runtime/core/nvx_globals.h"
#include "runtime/core/nvx_memory.h"
#include "runtime/core/nvx_memory_events.h"
#include "runtime/core/nvx_scheduler.h"
#include "runtime/core/nvx_status.h"
#include "runtime/core/nvx_thread.h"
#include "runtime/device/nvx_boot_stage.h"
#include "runtime/device/nvx_client.h"
#include "runtime/device/nvx_device.h"
#include "runtime/device/nvx_lru_cache.h"
#include "runtime/graphics/codec/nvx_jpeg_decoder.h"
#include "runtime/graphics/nvx_case_fold.h"
#include "runtime/graphics/nvx_char_class.h"
#include "runtime/graphics/platform/nvx_platform_ops_install.h"
#include "runtime/graphics/texture/nvx_texture_layer.h"
#include "runtime/host/nvx_host_services.h"
#include "runtime/io/nvx_file.h"
#include "runtime/io/nvx_file_system.h"
#include "runtime/io/nvx_record_file.h"
#include "runtime/io/nvx_resource.h"
#include "runtime/net/nvx_reachability.h"
#include "runtime/routing/traffic_routing.h"
#include "runtime/store/nvx_data_store.h"
#include "runtime/store/nvx_keychain.h"
#include "runtime/store/nvx_settings.h"
#include "runtime/store/nvx_settings_format.h"
#include "sdk/foundation/log.h"

namespace ini = nvx_settings_format;

namespace {

// The parts of the global record that their modules make at NvxGlobals_init.
const NvxGlobalsModule* const kModules[] = {
    &NvxMemoryEvents_globalsModule, &NvxKeychain_globalsModule,    &NvxResourceTable_globalsModule,
    &NvxFileSystem_globalsModule,   &NvxCaseFold_globalsModule,    &NvxCharClass_globalsModule,
    &NvxJpegTables_globalsModule,   &NvxPlatformOps_globalsModule, &NvxTextureLayer_globalsModule,
};

// Far beyond what routing rules take; a larger file is damaged.
constexpr int32_t kMaxRulesBytes = 1 << 20;

namespace routing_format = traffic_routing_format;

// Reads a rules file (deleting its older form first) and builds the rules from it. A file
// that cannot be read resets the rules' settings; bytes that do not parse give the rules
// built from nothing. Either way the damaged file is kept aside, never read again.
typedef int (*ParseRules)(TrafficRoutingRules** out, const uint8_t* bytes, int32_t length);

int LoadRules(const char* oldFile, const char* file, void (*reset)(void), ParseRules parse, TrafficRoutingRules** out) {
  if (NvxFile_exists(oldFile)) NvxFile_delete(oldFile);
  uint8_t* bytes = nullptr;
  int32_t length = 0;
  char why[160];
  int read = NvxFile_readAllLimited(file, kMaxRulesBytes, &bytes, &length, why, sizeof(why));
  // No writer leaves an empty file: rules are written whole, and only rules that parse.
  if (read == NVX_OK && length == 0) {
    read = NVX_FAILED;
    snprintf(why, sizeof(why), "is empty");
  }
  if (read != NVX_OK) {
    NvxMemory_free(bytes);
    bytes = nullptr;
    length = 0;
    if (read == NVX_FAILED) NvxFile_keepAside(file, why);
    reset();
  }
  int status = parse(out, bytes, length);
  if (status != NVX_OK && bytes) {
    NvxFile_keepAside(file, "holds no routing rules that can be read");
    reset();
    status = parse(out, nullptr, 0);
  }
  NvxMemory_free(bytes);
  return status;
}

int ParseKestoRules(TrafficRoutingRules** out, const uint8_t* bytes, int32_t length) {
  return TrafficRoutingRules_parseKesto(out, bytes, length, false);
}

int Fail(int status) {
  NvxBootStage_record(NVX_BOOT_RUNTIME, status);
  NvxRuntime_shutdown();
  return status;
}

}  // namespace

int NvxRuntime_init(void) {
  // The parts are the process's own: a second start would make its parts over the running
  // ones, and its failure would end them under whoever runs them. Its boot stages are the
  // running one's too, saved when that one writes them: the refusal records none.
  if (NvxGlobals_isRunning()) {
    sdk::Log::write("NvxRuntime: the runtime layer is running already; it is not started again");
    return NVX_FAILED;
  }
  int status = NvxPlatform_init();
  NvxBootStage_record(NVX_BOOT_PLATFORM, status);
  if (status != NVX_OK) return Fail(status);

  for (const NvxGlobalsModule* m : kModules) NvxGlobals_registerModule(m);
  status = NvxGlobals_init();
  NvxBootStage_record(NVX_BOOT_GLOBALS, status);
  if (status != NVX_OK) {
    NvxGlobals_shutdown();
    return status;
  }
  NvxGlobals* g = NvxGlobals_get();

  status = NvxEventQueue_create(&g->eventQueue, NvxRuntime_handleMessage);
  if (status == NVX_OK) status = NvxTimerList_create(&g->timerList);
  if (status != NVX_OK) return Fail(status);

  // A save that a crash cut short left its temporary file.
  NvxRecordFile_removeTemporary();

  NvxKeychain* keychain = NvxKeychain_get();
  status = keychain ? NVX_OK : NVX_NO_MEMORY;
  // A new installation starts without items an earlier one left in the keychain.
  if (status == NVX_OK) status = NvxDataStore_wipeKeychainOfNewInstallation(NVX_DATA_STORE_INDEX, keychain);
  NvxBootStage_record(NVX_BOOT_KEYCHAIN, status);
  if (status != NVX_OK) return Fail(status);

  NvxSettings* settings = nullptr;
  status = NvxSettings_create(&settings, NVX_SETTINGS_BUNDLE_FILE, NVX_SETTINGS_USER_FILE);
  NvxBootStage_record(NVX_BOOT_SETTINGS, status);
  if (status != NVX_OK) return Fail(status);
  g->settings = settings;

  g->mutex = NvxMutex_create();
  if (!g->mutex) return Fail(NVX_INVALID_ARGUMENT);

  status = LoadRules(NVX_RUNTIME_OLD_VESK_RULES_FILE, routing_format::kPageServerRulesFile,
                     TrafficRouting_resetVeskRulesSettings, TrafficRoutingRules_parseVesk, &g->veskRoutingRules);
  if (status != NVX_OK) return Fail(status);
  status = LoadRules(NVX_RUNTIME_OLD_KESTO_RULES_FILE, routing_format::kProxyRulesFile,
                     TrafficRouting_resetKestoRulesVersion, ParseKestoRules, &g->proxyRoutingRules);
  if (status != NVX_OK) return Fail(status);
  TrafficRouting_loadTessupSetting();

  // A first start in China uses the China cluster unless the user chose one.
  bool eula = false;
  int32_t cluster = 0;
  if (NvxSettings_getBool(settings, ini::kGeneralSection, ini::kEulaKey, &eula) != NVX_OK) eula = false;
  if (!eula && NvxSettings_getInt(settings, ini::kVeskServerSection, ini::kClusterKey, &cluster) == NVX_OK &&
      cluster == 1 && NvxClient_isChinaRegion()) {
    NvxSettings_setInt(settings, ini::kVeskServerSection, ini::kClusterKey, 2);
  }

  status = NvxLruCache_createGlobal();
  NvxBootStage_record(NVX_BOOT_OBJECT_CACHE, status);
  if (status != NVX_OK) return Fail(status);

  NvxReachability* reachability = nullptr;
  status = NvxReachability_create(&reachability);
  NvxBootStage_record(NVX_BOOT_REACHABILITY, status);
  if (status != NVX_OK) return Fail(status);
  g->reachability = reachability;

  g->session = nullptr;
  NvxBootStage_record(NVX_BOOT_RUNTIME, NVX_OK);
  return NVX_OK;
}

int NvxRuntime_shutdown(void) {
  int saved = NVX_OK;
  NvxGlobals* g = NvxGlobals_get();
  if (g->session) QuorConnectionServices_get()->releaseSession(g->session);
  g->session = nullptr;
  NvxReachability_release(static_cast<NvxReachability*>(g->reachability));
  g->reachability = nullptr;
  TrafficRoutingRules_release(g->veskRoutingRules);
  g->veskRoutingRules = nullptr;
  TrafficRoutingRules_release(g->proxyRoutingRules);
  g->proxyRoutingRules = nullptr;
  NvxMutex_release(g->mutex);
  g->mutex = nullptr;
  if (NvxSettings* settings = static_cast<NvxSettings*>(g->settings)) {
    NvxSettings_flushDataTraffic(settings);
    saved = NvxSettings_save(settings, NVX_SETTINGS_USER_FILE);
    NvxSettings_destroy(settings);
    g->settings = nullptr;
  }
  NvxLruCache_destroyGlobal();
  NvxTimerList_destroy(g->timerList);
  g->timerList = nullptr;
  NvxEventQueue_destroy(g->eventQueue);
  g->eventQueue = nullptr;
  NvxGlobals_shutdown();
  NvxPlatform_shutdown();
  return saved;
}
