// The runtime layer's start and end: the global record with its modules, the event queue
// and timer list, the keychain, the settings store, the global mutex, the traffic-routing
// rules, the object cache and the reachability record. Each step records its boot stage
// (runtime/device/nvx_boot_stage.h).
//
// Main thread only; one runtime per process at a time.
#pragma once

// Older forms of the rules files (traffic_routing_format.h), deleted at the start.
constexpr const char NVX_RUNTIME_OLD_VESK_RULES_FILE[] = "~/Documents/zero.dat";
constexpr const char NVX_RUNTIME_OLD_KESTO_RULES_FILE[] = "~/Documents/kestorules.dat";

// Boot stages of the start.
enum NvxRuntimeBootStage : int {
  NVX_BOOT_PLATFORM = 1,
  NVX_BOOT_GLOBALS = 2,
  NVX_BOOT_FONTS = 3,
  NVX_BOOT_KEYCHAIN = 4,
  NVX_BOOT_SETTINGS = 5,
  NVX_BOOT_OBJECT_CACHE = 6,
  NVX_BOOT_REACHABILITY = 10,
  NVX_BOOT_RUNTIME = 256,  // the runtime's start as a whole
  NVX_BOOT_DATA_STORE = 267,
  NVX_BOOT_SECURE_NAMESPACE_A = 268,
  NVX_BOOT_SECURE_NAMESPACE_B = 269,
  NVX_BOOT_VM_INSTANCE = 279,
  NVX_BOOT_VM = 281,
  NVX_BOOT_IMAGE_LOADED = 284,
  NVX_BOOT_IMAGE_READ = 285,
  NVX_BOOT_STATIC_INITIALISER = 286,  // recorded only when it fails, with its code
  NVX_BOOT_MAIN_EXPORT_RUN = 287,     // recorded only when it fails, with its code
  NVX_BOOT_MAIN_EXPORT = 288,
};

// Starts the runtime layer. 0, or the failing step's status after everything started so
// far has been shut down again (stage 256 records it). While the layer runs already it is
// left as it is: 1, logged, with stage 2 recorded as failed.
int NvxRuntime_init(void);
// Ends what NvxRuntime_init started, in reverse, saving the settings to
// "~/Documents/pellix.ini" first. Safe after a failed or partial start. 0, or the status
// of a settings save that failed (its log line names the file and the reason): what the
// user changed is then lost, which the caller may have to tell.
int NvxRuntime_shutdown(void);
