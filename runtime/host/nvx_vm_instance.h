// The VM instance record and the native interface as the runtime host sees them.
//
// _NvxVMInstance is the record through which the natives reach the VM and the services
// around it. The host embeds it first in its own record (NvxVMInstanceExternal), after the
// native interface has filled it with its defaults, and then overrides some slots.
//
// The native interface itself (runtime/natives: the native dispatcher, the instance's
// functions and parts, the calls into the program) sits above the host: it links the host
// (for PellixRuntime and this record) and the host never links it. It installs its
// function table here at start-up with NvxNativeInterface_install; a runtime set up
// without one does not start.
//
// Main thread only.
#pragma once

#include <cstdint>

#include "runtime/vm/dovra.h"

struct _NvxVMInstance;
struct _NvxDataStore;
struct _NvxClipboard;
struct _NvxVector;
struct _NvxObjectManager;
struct _NvxDynamicContent;
struct _QuorConnection;
struct NvxGraphicsContext;
struct NvxFontsCollection;

// The page engine's event callback: (instance, event 0-31, code, record, document).
typedef void (*NvxDocumentEventCallback)(_NvxVMInstance* instance, int32_t event, int32_t code, void* record,
                                         void* document);

// The eight host functions of an instance; each takes the instance first.
struct _NvxVMInstanceVtbl {
  dovra_t* (*getVM)(_NvxVMInstance* instance);
  bool (*isCallable)(_NvxVMInstance* instance);
  NvxDocumentEventCallback (*getDocLiteCallback)(_NvxVMInstance* instance);
  void (*scheduleMainEntry)(_NvxVMInstance* instance);
  void (*scheduleAfterEntry)(_NvxVMInstance* instance);
  void (*afterEntry)(_NvxVMInstance* instance);
  // Runs the queued-call record later on the main thread (NvxNativeInterface::runQueuedCall).
  // A record must run exactly once: its run function frees it.
  void (*delayEntry)(_NvxVMInstance* instance, int32_t exportIndex, void* record);
  _NvxDataStore* (*getDataStore)(_NvxVMInstance* instance);
};

// (instance, setting name, value) -> the handler's answer
typedef int (*NvxGeneralSettingsHandler)(_NvxVMInstance* instance, const char* name, int32_t value);

// The page-mode flags.
struct NvxVarkInfo {
  uint8_t fontProgress;  // 0-100; 255 while no calculation runs
  uint8_t clearCookies;
  uint8_t acceptCookies;
  uint8_t appliedConnectionProtocol;
  uint8_t socketProtocol;
  uint16_t normalZoom;
  _NvxVector* textBlocksBuffer;
};

struct NvxFontSize {
  int32_t size;
  int32_t id;
};

struct _NvxVMInstance {
  _NvxVMInstanceVtbl vtbl;
  NvxGeneralSettingsHandler generalSettingsHandler;
  NvxVarkInfo varkInfo;
  _NvxClipboard* clipboard;
  _NvxDynamicContent* dynamicContent;
  NvxGraphicsContext* gContext;
  NvxFontsCollection* fonts;
  NvxFontSize fontSizes[3];
  _NvxObjectManager* nativeRequests;
  _QuorConnection* nrConnection;
  int32_t lastLinkEvent;
};
typedef struct _NvxVMInstance NvxVMInstance;

// The runtime host's record: the instance, then the VM and the callback table it was
// created with (the table's context is the host).
struct NvxVMInstanceExternal {
  _NvxVMInstance base;
  dovra_t* dovra;
  dovra_callback_t callbacks;
};

// A queued call begins with its run function; the rest is the call's copied arguments.
// The run function enters the program (or drops the call when the program may no longer
// be entered), frees the record and returns the call's status, which nothing reads.
typedef int (*NvxQueuedCallRun)(_NvxVMInstance* instance, void* record);

// What the host asks of the native interface. Every function takes the instance (or the
// VM's callback table, whose context is the host); the program calls answer 0 or the
// status of the VM exception that ended them.
struct NvxNativeInterface {
  // Fills the record with the interface's defaults (its own slots and settings handler,
  // flags, font sizes -1, its parts). 0 or the first failure; parts made before a failure
  // stay for instanceDestroy.
  int (*instanceInit)(_NvxVMInstance* instance);
  // Frees what instanceInit and the program made (the fonts included); the record stays.
  void (*instanceDestroy)(_NvxVMInstance* instance);
  // Applies a named setting of the program; its answer goes back to the program.
  int (*generalSettingsHandler)(_NvxVMInstance* instance, const char* name, int32_t value);
  // Tells the program the network type now and on every change.
  void (*startReachability)(_NvxVMInstance* instance);
  // Runs a queued call on the main thread (the host's delayEntry posts it there).
  void (*runQueuedCall)(_NvxVMInstance* instance, int32_t exportIndex, void* record);
  // The VM's invoke callback: runs a host native; false for an id it does not know.
  bool (*dispatch)(dovra_callback_t* callbacks, dovra_native_id_t id);
  // The collector moved / destroyed a native-class object.
  void (*onObjectMoved)(dovra_callback_t* callbacks, dovra_ref_t oldRef, dovra_ref_t newRef);
  void (*onObjectDestroyed)(dovra_callback_t* callbacks, dovra_ref_t ref);
  // Program exports the host calls: the VM timer (dovra_util_timerExpired), memory
  // pressure 0-3 (mobile_api_oomSignalled), a boolean setting
  // (nativeui_api_setBooleanSetting), password storage on or off
  // (nativeui_api_enablePasswordStorage).
  int (*timerExpired)(_NvxVMInstance* instance);
  int (*oomSignalled)(_NvxVMInstance* instance, int32_t level);
  int (*setBooleanSetting)(_NvxVMInstance* instance, const char* name, bool value);
  int (*enablePasswordStorage)(_NvxVMInstance* instance, bool enable);
};

// Installs a copy of the table (null: none again). Before the runtime starts.
void NvxNativeInterface_install(const NvxNativeInterface* table);
// The table in use; null while none is installed.
const NvxNativeInterface* NvxNativeInterface_get(void);
