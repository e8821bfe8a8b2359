// The runtime's global record: the process-wide parts of the runtime layer, one
// statically allocated record reached with NvxGlobals_get.
//
// The record is filled by NvxGlobals_init and emptied by NvxGlobals_shutdown on the main
// thread, before any other runtime thread exists and after the last has ended. The parts
// it holds belong to the modules that use them, and each module makes and frees its own:
// a module registers a NvxGlobalsModule (before NvxGlobals_init) whose init fills its
// fields and whose shutdown empties them. The record's own parts (the recursive mutex,
// the object ids and the two-word record) are made here. Modules run in the order of
// their stage; shutdown runs in the reverse order.
#pragma once

#include <cstdint>

#include "runtime/core/nvx_object.h"
#include "runtime/core/nvx_thread.h"

struct NvxEventQueue;
struct NvxTimerList;
struct NvxMemoryEvents;
struct NvxLruCache;
struct NvxResourceTable;
struct NvxPlatformOps;
struct NvxCaseFoldEntry;
struct NvxCharClassTable;
struct NvxPrivateContexts;
struct TrafficRoutingRules;
struct VarkElementAtlas;
struct _NvxTilesContainer;

// Asks the host to run a scheduler slice after the delay in milliseconds.
typedef void (*NvxWakeupCallback)(uint32_t delayMs, void* userData);
// The host's handler of runtime messages with ids 134 and up.
typedef void (*NvxHostMessageHandler)(uint32_t id, int32_t intArgument, void* pointerArgument);

constexpr int NVX_VARK_NODE_CLASS_COUNT = 14;

struct NvxGlobals {
  // Vark node kinds: header node, 'B', 'F', 'I', 'L', 'M', 'N', 'S', 'T' text node,
  // records section, the 0xFF progress node, document length, records-section length,
  // nodes-section length.
  NvxClassSlot* nodeClasses[NVX_VARK_NODE_CLASS_COUNT];
  uint8_t inSlice;
  NvxWakeupCallback wakeup;
  void* wakeupUserData;
  NvxEventQueue* eventQueue;
  NvxTimerList* timerList;
  NvxMemoryEvents* memoryEvents;
  void* settings;
  NvxHostMessageHandler hostMessageHandler;
  void* jpegTables;
  VarkElementAtlas* elementAtlas;
  void* keychain;  // used by the data store and the settings store
  int64_t dataTraffic[2];
  NvxLruCache* objectCache;
  NvxResourceTable* resources;
  void* connectionState;  // shared by the page-server connections
  void* reachability;
  void* session;  // the page-server session
  TrafficRoutingRules* veskRoutingRules;
  TrafficRoutingRules* proxyRoutingRules;
  // "Traffic Routing"/"Active Tessup" as the routing module keeps it for every thread
  // (atomic); the settings store is the main thread's.
  int32_t activeTessup;
  _ThreadMutex* mutex;  // the global mutex, made by the runtime's start-up
  void* fileSystem;
  NvxPlatformOps* platformOps;
  void* textureBridge;  // the global graphics context (NvxGraphicsContext_getGlobal)
  _ThreadMutex* recursiveMutex;
  _NvxTilesContainer* tiles;
  uint32_t nextObjectId;  // take ids with NvxGlobals_nextObjectId
  NvxCaseFoldEntry* caseFoldTable;
  uint32_t caseFoldCount;
  NvxCharClassTable* charClasses;
  uintptr_t* pair;  // a two-word record, both words 0
  NvxPrivateContexts* privateContexts;
};

// Stages of the runtime's start-up, in order; modules take the stage of what they make.
enum NvxGlobalsStage : int {
  NVX_STAGE_MEMORY_EVENTS = 100,
  NVX_STAGE_NODE_CLASSES = 200,
  NVX_STAGE_JPEG_TABLES = 300,
  NVX_STAGE_RESOURCES = 400,
  NVX_STAGE_KEYCHAIN = 450,         // made on first use; freed at shutdown
  NVX_STAGE_RECURSIVE_MUTEX = 500,  // the record's own
  NVX_STAGE_PLATFORM_OPS = 600,
  NVX_STAGE_TEXTURE_BRIDGE = 700,
  NVX_STAGE_OBJECT_IDS = 800,  // the record's own
  NVX_STAGE_CASE_FOLDING = 900,
  NVX_STAGE_CHAR_CLASSES = 1000,
  NVX_STAGE_PAIR = 1100,  // the record's own
  NVX_STAGE_PRIVATE_CONTEXTS = 1200,
};

// A module's part of the global record. init returns a status (0 on success); either
// function may be null. Shutdown runs only for modules whose init succeeded (or that
// have no init), so it never sees a half-made record of its own module.
struct NvxGlobalsModule {
  const char* name;
  int stage;
  int (*init)(NvxGlobals* globals);
  void (*shutdown)(NvxGlobals* globals);
};

// Adds a module for the next NvxGlobals_init. The record is kept by pointer and must
// outlive the runtime. Registering a module again does nothing. Modules of one stage
// run in registration order. Returns 0; 4 for a null module; 1 when 64 modules are
// registered already or the runtime is running.
int NvxGlobals_registerModule(const NvxGlobalsModule* module);
// Removes a registered module (tests); 1 when it is not registered or the runtime runs.
int NvxGlobals_unregisterModule(const NvxGlobalsModule* module);

NvxGlobals* NvxGlobals_get(void);
// Zeroes the record, then runs the stages in order. The first failure is returned after
// the stages already run have been shut down again; 1 when the record is already
// initialised.
int NvxGlobals_init(void);
// Shuts the stages down in reverse order and zeroes the record; nothing when the record
// is not initialised.
void NvxGlobals_shutdown(void);
// Whether the record is initialised (NvxGlobals_init ran and no shutdown since).
bool NvxGlobals_isRunning(void);
// The next object id: 1, 2, ... 0x7FFFFFFE, then 1 again. Thread-safe.
uint32_t NvxGlobals_nextObjectId(void);
