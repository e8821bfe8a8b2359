// VeskRequest: the page request of one document view. It puts the page's parameters on
// the shared connection, starts the request for a URL, reads the server's answer into a
// document builder, walks the records as they arrive and turns them, and the channel
// events, into numbered events for the document (VeskRequestEvent). A response may carry
// several documents one after another; each complete one becomes the cached copy whose
// stamp goes with the next request.
//
// Every callback to the document holds a reference for its duration, so the document
// may release the request from inside one. Main thread only.
#pragma once

#include <cstdint>

#include "vesk/connection/quor_connection.h"
#include "vesk/vark/vark_document_builder.h"

struct NvxTimer;

// callback(data, event, integer argument, pointer argument).
typedef void (*VeskDocumentCallback)(void* data, int32_t event, intptr_t argument, void* pointer);

enum VeskRequestEvent : int32_t {
  VESK_REQUEST_READY = 0,
  VESK_REQUEST_RESPONSE = 1,          // the receive state was reset
  VESK_REQUEST_FONT_PROGRESS = 2,     // percent
  VESK_REQUEST_EARLY_PROGRESS = 3,    // percent, the progress node
  VESK_REQUEST_NEXT_DOCUMENT = 4,     // a second or later document is complete: its length
  VESK_REQUEST_DOCUMENT_STARTED = 5,  // the header node
  VESK_REQUEST_RECORD_PROGRESS = 6,   // percent
  VESK_REQUEST_DATA_PROGRESS = 7,     // percent
  VESK_REQUEST_SENT_AGAIN = 8,
  VESK_REQUEST_SEND_PROGRESS = 9,  // channel, QuorSendProgress*
  VESK_REQUEST_FINISHED = 10,
  VESK_REQUEST_FAILED = 11,           // status
  VESK_REQUEST_MEMORY_NEEDED = 12,    // bytes, int* status the document may set to 0
  VESK_REQUEST_CACHE_INFO = 13,       // record 'C'
  VESK_REQUEST_OPEN_URL = 14,         // length, bytes
  VESK_REQUEST_REDIRECT_RECORD = 15,  // length, bytes; the request has ended
  VESK_REQUEST_META_REFRESH = 16,     // the record node
  VESK_REQUEST_REDIRECTED = 17,       // URL length, URL (offered to the user, never followed here)
  VESK_REQUEST_LOAD_STATUS = 18,      // the record node
  VESK_REQUEST_PROGRAM_VALUE = 19,    // the record node
  VESK_REQUEST_PUSHED_DATA = 20,      // the record node
  VESK_REQUEST_PUSHED_SPEED_DIALS = 21,
  VESK_REQUEST_PUSHED_END = 22,
  VESK_REQUEST_PUSHED_CONFIG = 23,
  VESK_REQUEST_RESET_E = 24,  // length, bytes
  VESK_REQUEST_RESET_U = 25,  // length, bytes
  VESK_REQUEST_FORM_FILL = 26,
  VESK_REQUEST_AUTH = 27,
  VESK_REQUEST_DIALOG = 28,
  VESK_REQUEST_DOWNLOAD = 29,
  VESK_REQUEST_STATISTICS = 30,  // flag, uint32_t[3] counters
};

// Failure statuses of VESK_REQUEST_FAILED besides the connection's own.
constexpr int VESK_STATUS_LOOKUP_FAILED = 259;
constexpr int VESK_STATUS_SERVER_ERROR = 3;
constexpr int VESK_STATUS_DOCUMENT_MEMORY = 512;
// The server let the answer go without a byte for longer than VeskServer/"AnswerTimeout"
// seconds (60 when the setting is missing; a negative value sets no limit).
constexpr int VESK_STATUS_ANSWER_TIMEOUT = 532;

// The parameter kinds VeskRequest_setParameter takes.
enum VeskParameterKindId : int32_t {
  VESK_KIND_PARAM_56 = 0,
  VESK_KIND_COOKIE_RESET = 1,
  VESK_KIND_REFERRER = 2,
  VESK_KIND_POST_DATA = 3,
  VESK_KIND_IMAGE_MODE = 4,
  VESK_KIND_WIDTH = 5,
  VESK_KIND_HEIGHT = 6,
  VESK_KIND_SCREEN_WIDTH = 7,
  VESK_KIND_SCREEN_HEIGHT = 8,
  VESK_KIND_DENSITY_X = 9,
  VESK_KIND_DENSITY_Y = 10,
  VESK_KIND_SIZE_CLASS = 11,
  VESK_KIND_FILE = 12,
  VESK_KIND_THUMBNAIL_SIZE = 13,
  VESK_KIND_PARAM_17 = 14,
  VESK_KIND_PARAM_61 = 15,
  VESK_KIND_RENDER_MODE = 16,
  VESK_KIND_CAPABILITY_10 = 17,
  VESK_KIND_CAPABILITY_100000 = 18,
  VESK_KIND_DEFAULT_FONT = 19,
  VESK_KIND_PARAM_15 = 20,
  VESK_KIND_CACHED_STAMP = 21,  // parameter 62: the stamp of the cached copy
  VESK_KIND_CHECKSUMS = 22,
  VESK_KIND_HEADER_73 = 23,
  VESK_KIND_HEADER_79 = 24,
  VESK_KIND_SPEED_DIAL_PUSH = 25,
  VESK_KIND_CLEARED_SPEED_DIALS = 26,
  VESK_KIND_SPEED_DIAL_USAGE = 27,
  VESK_KIND_PARAM_80 = 28,
  VESK_KIND_CAPABILITY_20 = 29,
  VESK_KIND_LOAD_REASON = 30,
  VESK_KIND_PRE_REDIRECT = 31,
  VESK_KIND_SCALE = 33,
  VESK_KIND_EXTRA_CAPABILITY = 34,
  VESK_KIND_CAPABILITY_800000 = 35,
  VESK_KIND_PRIVATE_CONTEXT = 36,
  VESK_KIND_STATISTICS = 37,
};

struct VeskParameterKind {
  int32_t kind;
  uint8_t persistent;
  uint32_t value;     // integer kinds
  const void* bytes;  // text kinds (borrowed), or the VeskUploadField of kind 12
  uint32_t length;
};

// Kind 12, a file to upload: the posted field's name and value. The value must be the
// token of a file the user picked for that field (vesk_upload_files.h); the request
// uploads that file, never a path the page gave.
struct VeskUploadField {
  const char* name;
  uint32_t nameLength;
  const char* value;
  uint32_t valueLength;
};

struct VeskRequest {
  QuorConnection* connection;  // retained
  uint8_t channel;             // QUOR_NO_CHANNEL when none
  uint8_t waiting;
  void* waitData;  // the user data of the wait
  uint8_t outOfMemory;
  uint8_t checkServerAddress;
  uint16_t nesting;
  VarkDocumentBuilder* builder;
  VarkNodeReader* reader;  // over the builder's document
  VarkNode* node;
  uint8_t finished;
  uint8_t stopReading;
  VarkDocument* cached;  // the last complete document, retained
  uint8_t documentStarted;
  uint8_t documentsDone;  // complete documents of this response
  uint32_t expectedLength;
  uint8_t beforeFirstProgress;
  uint8_t earlyProgress;
  uint8_t sawNodesLength;
  VeskDocumentCallback callback;
  void* data;
  char* url;
  uint16_t width;
  uint16_t height;
  uint16_t refCount;
  uint32_t requestSubCode;
  char* requestTag;  // owned, null when the client has none
  uint32_t requestCode;
  // Runs while the channel is open, restarted by every event of the channel: a server
  // that stalls fails the page instead of keeping it loading for ever.
  NvxTimer* answerTimer;
};

// Reference count 1, no channel; retains the shared connection and sets the parameters
// the settings carry. 2 without memory; 4 without out; 1 without a shared connection.
int VeskRequest_create(VeskRequest** out, VeskDocumentCallback callback, void* data);
void VeskRequest_retain(VeskRequest* request);
// The last reference detaches the request from its channel and frees everything.
void VeskRequest_release(VeskRequest* request);

// Sends the request for the URL with the view's size. 0; the connection's failure.
int VeskRequest_start(VeskRequest* request, const char* url, uint16_t width, uint16_t height);
// Stops reading and closes the channel: mode 1 with force, 0 without; 2 forces only when
// the document already holds more than 0x4FFF bytes. A forced close drops the cached copy.
void VeskRequest_cancel(VeskRequest* request, int mode);
// Unless memory ran out, holds the request until the network is back
// (QuorConnection_waitForNetwork); 1 when it waits, else 0.
int VeskRequest_waitForNetwork(VeskRequest* request, QuorWaitCheck check, QuorWaitResult result, void* data);
// A waiting request is sent again with its URL and size (after event 8); 1 when it was
// not waiting, else the start's status.
int VeskRequest_resume(VeskRequest* request);
// Stops waiting, closes the channel with force and drops the documents.
void VeskRequest_cancelWait(VeskRequest* request, void* data);
// One parameter by kind (see the kind table in the source). 1 for an unknown kind, and
// for a kind 12 whose value is no token of a file picked for that field (nothing is set).
int VeskRequest_setParameter(VeskRequest* request, const VeskParameterKind* kind);
// A complete document becomes the cached copy and its stamp goes with the next request;
// anything else (null included) clears it.
void VeskRequest_setCachedDocument(VeskRequest* request, VarkDocument* document);
// The document being received, else the cached copy; null when neither.
VarkDocument* VeskRequest_currentDocument(const VeskRequest* request);
VarkDocument* VeskRequest_cachedDocument(const VeskRequest* request);
void VeskRequest_detachCallback(VeskRequest* request);
void VeskRequest_setCheckServerAddress(VeskRequest* request);
void VeskRequest_setOwner(VeskRequest* request, void* owner);

// The density class of a screen by its smaller side in pixels.
uint32_t VeskRequest_densityClass(uint32_t smallerSide);
