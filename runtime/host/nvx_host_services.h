// What the runtime host and its start-up use of the parts that come after the runtime:
// the tile renderer of the graphics layer and the page client's shared connection. Each
// layer installs its table once at start-up, before the runtime starts; a table that is
// not installed is replaced by a stand-in named as such, which does the least that lets
// the runtime boot and idle (described with each table).
//
// Main thread only; the tables are copied.
#pragma once

#include <cstdint>

struct _QuorConnection;
struct _NvxTilesContainer;
struct QuorRequest;

// What a page-server request of the program tells its caller: (caller data, code, integer
// argument, pointer argument, request). Codes: 0 ready, 1 response starts, 2 bytes (count,
// bytes valid during the call), 3 push notification, 4 failed (status), 5 finished.
typedef void (*QuorRequestEventFunction)(void* data, int32_t code, int32_t argument, const void* pointer,
                                         QuorRequest* request);

struct NvxGraphicsServices {
  // The tile renderer's worker stops while the application is away or short of memory.
  void (*pauseTiles)(_NvxTilesContainer* tiles);
  void (*resumeTiles)(_NvxTilesContainer* tiles);
};

struct QuorConnectionServices {
  // The shared page-server connection with one more reference; null when there is none.
  _QuorConnection* (*retainShared)(void);
  void (*release)(_QuorConnection* connection);
  // Sets capability bits in request parameter `which` (1: parameter 43, 2: parameter 109).
  int (*setCapabilityBits)(_QuorConnection* connection, int which, uint32_t bits);
  int (*requestNetworkTest)(_QuorConnection* connection, int requestedByUser);
  // Releases the page-server session kept in the global record.
  void (*releaseSession)(void* session);
  // A new connection of its own for the VM instance (server type 0 socket, 1 HTTP), with
  // one reference for `release`. 0 or the failure; *out may stay null: no connection.
  int (*create)(_QuorConnection** out, int serverType);
  // The server type the settings choose (VeskServer "DefaultServerType").
  int (*readDefaultServerType)(void);
  // Has the connection re-check its servers for the reasons given (bits: 1 server type,
  // 2 HTTP address, 4 socket address), at once or, with deferred set, at its next send.
  void (*scheduleReset)(_QuorConnection* connection, int reasons, int deferred);
  // The connection's server type (0 socket, 1 HTTP).
  int (*getServerType)(_QuorConnection* connection);

  // The program's own requests over a connection. createRequest: 0; 4 without a
  // connection; 2 out of memory.
  int (*createRequest)(QuorRequest** out, _QuorConnection* connection);
  // Null is allowed.
  void (*destroyRequest)(QuorRequest* request);
  // Header lines "name:value" separated by line feeds (length -1: up to the terminator).
  int (*setRequestHeaders)(QuorRequest* request, const char* text, int32_t length);
  // Makes it a posting request.
  int (*setRequestPostData)(QuorRequest* request, const uint8_t* bytes, int32_t length);
  void (*setRequestLoadReason)(QuorRequest* request, uint8_t reason);
  void (*setRequestOption65)(QuorRequest* request, int flag);
  // Sends it for the URL (length -1: up to the terminator), with the push flag when push
  // is set; events go to `event` with `data`. 0 or the failure to start.
  int (*startRequest)(QuorRequest* request, const char* url, int32_t length, int push, QuorRequestEventFunction event,
                      void* data);
  // Data is delivered as it arrives and zero bytes become notifications.
  void (*setRequestStreaming)(QuorRequest* request);
  // Forgets the callback and closes the channel.
  void (*cancelRequest)(QuorRequest* request);
};

// Install a copy (null: the stand-in again).
void NvxGraphicsServices_install(const NvxGraphicsServices* services);
void QuorConnectionServices_install(const QuorConnectionServices* services);

// The tables in use: the installed ones, else the stand-ins:
// - graphics: no tile renderer exists, so pausing and resuming find nothing to do (the
//   first tiles container installs the renderer's own pause and resume);
// - page client: no shared connection, no session, no connection of the VM instance's
//   own (server type 0), and no request can be made without a connection.
const NvxGraphicsServices* NvxGraphicsServices_get(void);
const QuorConnectionServices* QuorConnectionServices_get(void);
