// The runtime's view of the network: one reachability record per runtime (in the global
// record) that turns the platform's reachability word (sdk/network/reachability.h) into the
// runtime's network flags, tells its listeners of every change, and can probe the page
// server's host over HTTP so that the platform looks at the network again.
//
// Network flags:
//   1      no network
//   2      a connection must be made first
//   4      reachable directly (Wi-Fi, wired)
//   8      reachable over the cellular network
//   0x10   user intervention required (added to 2, 4 or 8)
//
// Main thread only; the record's reference count is a plain int.
#pragma once

#include <cstdint>

#include "runtime/core/nvx_vector.h"

// (user data, network flags)
typedef void (*NvxReachabilityCallback)(void* userData, int32_t flags);

struct NvxReachabilityListenerEntry {
  NvxReachabilityCallback callback;
  void* userData;
};

class NvxConnectionRequestor;
class NvxReachabilityListener;
class NvxProbeConnection;

struct _NvxReachability {
  int32_t networkFlags;
  NvxProbeConnection* probeConnection;  // the running probe; null when none
  NvxReachabilityListener* listener;    // feeds the record from the change notification
  NvxVector listeners;                  // of NvxReachabilityListenerEntry
  NvxReachabilityListenerEntry inlineListeners[1];
  int32_t refCount;
};
typedef struct _NvxReachability NvxReachability;

enum NvxNetworkFlags : int32_t {
  NVX_NETWORK_NONE = 1,
  NVX_NETWORK_CONNECTION_REQUIRED = 2,
  NVX_NETWORK_DIRECT = 4,
  NVX_NETWORK_CELLULAR = 8,
  NVX_NETWORK_INTERVENTION_REQUIRED = 0x10,
};

// How long a probe waits for the page server's host to answer.
constexpr double NVX_REACHABILITY_PROBE_TIMEOUT_SECONDS = 60.0;

// The network flags of a platform reachability word.
int32_t NvxReachability_flagsFromAccessType(uint32_t accessType);

// A record with one reference, listening to the network-access notification. 4 without
// out; 2 when memory runs out.
int NvxReachability_create(NvxReachability** out);
void NvxReachability_retain(NvxReachability* record);
// The last reference stops listening and frees the record. A running probe holds a
// reference of its own, so the record outlives its owner's release until the probe has
// told the listeners its outcome. Null is allowed.
void NvxReachability_release(NvxReachability* record);
// The runtime's record (null before the runtime made it).
NvxReachability* NvxReachability_getGlobal(void);

// Reads the current flags, stores them and calls the callback with them at once. 0; 4 for
// null arguments.
int NvxReachability_query(NvxReachability* record, NvxReachabilityCallback callback, void* userData);
// Appends a listener, called with the new flags on every change (in the order added).
// 0; 4 for null arguments; 2 when memory runs out.
int NvxReachability_addListener(NvxReachability* record, NvxReachabilityCallback callback, void* userData);
// Removes the first listener equal to both; nothing when there is none.
void NvxReachability_removeListener(NvxReachability* record, NvxReachabilityCallback callback, void* userData);
// Starts an HTTP request to the page server's host (the configured server's HTTP URL);
// when it is answered or fails, the flags are read again and the listeners told. 0 when
// started or when a probe runs already; 1 when the URL or the request cannot be made;
// 4 for null.
int NvxReachability_probe(NvxReachability* record);
// Computes the flags of the platform's reachability word, stores them and tells every
// listener present when it was called.
void NvxReachability_update(NvxReachability* record, uint32_t accessType);
