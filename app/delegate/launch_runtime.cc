/*
 * Forwards each launch step to the layer that does the work and keeps no state of its own. The
 * runtime's setup answers with a status code, while calls into the program go through VMEntry and
 * let its exceptions pass to the caller. The INI calls fetch the settings store anew each time, so
 * a missing store is handled call by call: a write is logged as not stored, a read gives nothing.
 */
#include "app/delegate/launch_runtime.h"

#include "app/launch/app_launch.h"
#include "bindings/vm_entry.h"
#include "runtime/core/nvx_status.h"
#include "runtime/device/nvx_boot_stage.h"
#include "runtime/host/pellix_runtime.h"
#include "runtime/store/nvx_settings.h"
#include "sdk/foundation/log.h"
#include "services/threads/chromium_thread.h"
#include "stores/history_db/history_db.h"

void ProgramRuntime::setupUIThread() { ChromiumThread::setupUIThread(); }

int ProgramRuntime::setupRuntime() {
  // The tables go in first because the runtime runs with them; if that fails, its status is
  // returned and the setup is not tried.
  int status = AppLaunch::installTables();
  return status == NVX_OK ? PellixRuntime::setup() : status;
}

std::string ProgramRuntime::bootStage() {
  int last = 0, failed = 0;
  NvxBootStage_get(&last, &failed, nullptr);
  return "last " + std::to_string(last) + ", failed " + std::to_string(failed);
}

bool ProgramRuntime::shutdownRuntime(std::string* whyNot) { return PellixRuntime::shutdown(whyNot); }

void ProgramRuntime::setupHistory() { HistoryDB::setup(); }

void ProgramRuntime::flushHistory() { HistoryDB::flushShared(); }

void ProgramRuntime::setBooleanSetting(const std::string& name, bool value) {
  VMEntry::nativeui_api_setBooleanSetting(name, value);
}

bool ProgramRuntime::getBooleanSetting(const std::string& name) {
  return VMEntry::nativeui_api_getBooleanSetting(name);
}

void ProgramRuntime::checkForActiveTessup() { VMEntry::nativeui_api_checkForActiveTessup(); }

void ProgramRuntime::resetDataUsage() { VMEntry::nativeui_api_resetDataUsage(); }

void ProgramRuntime::setIniBool(const char* section, const char* key, bool value) {
  NvxSettings* store = NvxSettings_get();
  // A missing store counts as NVX_FAILED, so both kinds of failure end in the one log line; the
  // caller is not told.
  int status = store ? NvxSettings_setBool(store, section, key, value) : NVX_FAILED;
  if (status != NVX_OK)
    sdk::Log::write("launch: the runtime setting %s/%s was not stored (status %d)", section, key, status);
}

void ProgramRuntime::setIniString(const char* section, const char* key, const std::string& value) {
  NvxSettings* store = NvxSettings_get();
  // The length goes along with the bytes, so the call need not rely on a terminating zero.
  int status = store ? NvxSettings_setStringN(store, section, key, value.data(), value.size()) : NVX_FAILED;
  if (status != NVX_OK)
    sdk::Log::write("launch: the runtime setting %s/%s was not stored (status %d)", section, key, status);
}

std::optional<int32_t> ProgramRuntime::getIniInt(const char* section, const char* key) {
  NvxSettings* store = NvxSettings_get();
  int32_t value = 0;
  if (!store || NvxSettings_getInt(store, section, key, &value) != NVX_OK) return std::nullopt;
  return value;
}

std::optional<bool> ProgramRuntime::getIniBool(const char* section, const char* key) {
  NvxSettings* store = NvxSettings_get();
  bool value = false;
  // A stored false stays distinct from a missing key; callers must test for presence first, since
  // an optional holding false is itself true in a condition.
  if (!store || NvxSettings_getBool(store, section, key, &value) != NVX_OK) return std::nullopt;
  return value;
}
