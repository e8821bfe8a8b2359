/*
 * Runs one page request at a time over the shared server connection. It sets the request's
 * parameters, opens a channel, feeds the received bytes to a document builder and reads the nodes
 * as they arrive, turning records into events for the page's callback. The channel number ties the
 * parts together: connection events for another channel are ignored, apart from the one for lack
 * of memory, and QUOR_NO_CHANNEL means nothing is running. A complete document is kept as the
 * cached copy and becomes the base for the next one. Callbacks may release the request, so the
 * connection and timer handlers hold a reference while they work.
 */
#include "vesk/request/vesk_request.h"

#include <climits>
#include <cstdio>
#include <cstring>

#include "runtime/core/nvx_memory.h"
#include "runtime/core/nvx_memory_events.h"
#include "runtime/core/nvx_scheduler.h"
#include "runtime/core/nvx_status.h"
#include "runtime/core/nvx_string.h"
#include "runtime/core/nvx_time.h"
#include "runtime/device/nvx_client.h"
#include "runtime/store/nvx_settings.h"
#include "runtime/store/nvx_settings_format.h"
#include "vesk/connection/quor_server_connection.h"
#include "vesk/params/quor_parameter_format.h"
#include "vesk/request/vesk_upload_files.h"
#include "vesk/vark/vark_format.h"
#include "vesk/vark/vark_record.h"

namespace ini = nvx_settings_format;

namespace {

// The most one data event reads, give or take a chunk: 50 chunks of 1024 bytes. After that the
// connection is asked for another read, so that a long page does not hold up the main thread.
constexpr uint32_t kReadBudget = 51200;
constexpr int32_t kReadChunk = 1024;
// 20479 bytes; used by the cancel mode that decides by the size of the document.
constexpr int32_t kForceCloseAbove = 0x4FFF;
constexpr int32_t kAnswerTimeoutSeconds = 60;

// Kinds and the parameter each sets; the bit kinds set or clear a capability bit.
struct KindRow {
  int32_t kind;
  uint32_t id;
  uint32_t type;
  int capabilityWord;  // -1: a plain parameter; 0 parameter 24, 1 parameter 43
  uint32_t bit;
};
// Rows with a capability word change one bit through the connection, and their id and type are not
// read. Several of them can therefore name the same id and differ only in the bit.
constexpr KindRow kKinds[] = {
    {VESK_KIND_PARAM_56, 56, QUOR_TYPE_BYTE, -1, 0},
    {VESK_KIND_COOKIE_RESET, 50, QUOR_TYPE_BYTE, -1, 0},
    {VESK_KIND_REFERRER, 38, QUOR_TYPE_TEXT, -1, 0},
    {VESK_KIND_POST_DATA, 42, QUOR_TYPE_TEXT, -1, 0},
    {VESK_KIND_IMAGE_MODE, 23, QUOR_TYPE_BYTE, -1, 0},
    {VESK_KIND_WIDTH, 19, QUOR_TYPE_INT, -1, 0},
    {VESK_KIND_HEIGHT, 20, QUOR_TYPE_INT, -1, 0},
    {VESK_KIND_SCREEN_WIDTH, 25, QUOR_TYPE_INT, -1, 0},
    {VESK_KIND_SCREEN_HEIGHT, 26, QUOR_TYPE_INT, -1, 0},
    {VESK_KIND_DENSITY_X, 47, QUOR_TYPE_INT, -1, 0},
    {VESK_KIND_DENSITY_Y, 48, QUOR_TYPE_INT, -1, 0},
    {VESK_KIND_SIZE_CLASS, 76, QUOR_TYPE_INT, -1, 0},
    {VESK_KIND_FILE, 9, QUOR_TYPE_FILE, -1, 0},
    {VESK_KIND_THUMBNAIL_SIZE, 27, QUOR_TYPE_TEXT, -1, 0},
    {VESK_KIND_PARAM_17, 17, QUOR_TYPE_BYTE, -1, 0},
    {VESK_KIND_PARAM_61, 61, QUOR_TYPE_BYTE, -1, 0},
    {VESK_KIND_RENDER_MODE, 21, QUOR_TYPE_BYTE, -1, 0},
    {VESK_KIND_CAPABILITY_10, 24, 0, 0, 0x10},
    {VESK_KIND_CAPABILITY_100000, 24, 0, 0, 0x100000},
    {VESK_KIND_DEFAULT_FONT, 14, QUOR_TYPE_INT, -1, 0},
    {VESK_KIND_PARAM_15, 15, QUOR_TYPE_INT, -1, 0},
    {VESK_KIND_CACHED_STAMP, 62, QUOR_TYPE_INT, -1, 0},
    {VESK_KIND_CHECKSUMS, 77, QUOR_TYPE_TEXT, -1, 0},
    {VESK_KIND_HEADER_73, 73, QUOR_TYPE_TEXT, -1, 0},
    {VESK_KIND_HEADER_79, 79, QUOR_TYPE_TEXT, -1, 0},
    {VESK_KIND_SPEED_DIAL_PUSH, 107, QUOR_TYPE_TEXT, -1, 0},
    {VESK_KIND_CLEARED_SPEED_DIALS, 108, QUOR_TYPE_TEXT, -1, 0},
    {VESK_KIND_SPEED_DIAL_USAGE, 112, QUOR_TYPE_TEXT, -1, 0},
    {VESK_KIND_PARAM_80, 80, QUOR_TYPE_INT, -1, 0},
    {VESK_KIND_CAPABILITY_20, 43, 0, 1, 0x20},
    {VESK_KIND_LOAD_REASON, 93, QUOR_TYPE_BYTE, -1, 0},
    {VESK_KIND_PRE_REDIRECT, 90, QUOR_TYPE_TEXT, -1, 0},
    {VESK_KIND_SCALE, 104, QUOR_TYPE_INT, -1, 0},
    {VESK_KIND_EXTRA_CAPABILITY, 43, 0, 1, 0x80000},
    {VESK_KIND_CAPABILITY_800000, 43, 0, 1, 0x800000},
    {VESK_KIND_PRIVATE_CONTEXT, 106, QUOR_TYPE_BYTE, -1, 0},
    {VESK_KIND_STATISTICS, 111, QUOR_TYPE_BYTES, -1, 0},
};

struct SettingRow {
  const char* section;
  const char* key;
  uint32_t id;
  uint32_t type;
};
// Integer rows are read as numbers and the others as strings; a key that cannot be read sets
// nothing. The image setting is not in the table because it depends on two keys.
constexpr SettingRow kSettings[] = {
    {ini::kGeneralSection, ini::kRenderModeKey, 21, QUOR_TYPE_BYTE},
    {ini::kGeneralSection, ini::kDefaultFontKey, 14, QUOR_TYPE_BYTE},
    {ini::kGeneralSection, ini::kCampaignKey, 78, QUOR_TYPE_BYTES},
    {ini::kVeskServerSection, ini::kBrandServerKey, 34, QUOR_TYPE_TEXT},
    {ini::kUserPrefsSection, ini::kLanguageKey, 49, QUOR_TYPE_TEXT},
    {ini::kUserPrefsSection, ini::kCountryKey, 57, QUOR_TYPE_TEXT},
    {ini::kVeskServerSection, ini::kResKey, 32, QUOR_TYPE_BYTE},
};

void SetInteger(QuorConnection* c, bool persistent, uint32_t id, uint32_t type, uint32_t value) {
  QuorParameter p = QuorParameter_integer(id, type, value);
  QuorConnection_setParameter(c, persistent, &p);
}

void SetBytes(QuorConnection* c, bool persistent, uint32_t id, uint32_t type, const void* bytes, uint32_t length) {
  QuorParameter p = QuorParameter_bytes(id, type, bytes, length);
  QuorConnection_setParameter(c, persistent, &p);
}

bool IsIntegerType(uint32_t type) { return type == QUOR_TYPE_BYTE || type == QUOR_TYPE_INT; }

void SetFromSettings(QuorConnection* c) {
  NvxSettings* settings = NvxSettings_get();
  if (!settings) return;
  uint32_t value = 0;
  uint32_t imagesOn = 0;
  // With the switch off, 1 is sent; with it on, the value of the images key, or 1 if that is
  // missing. A switch set to 1 with an images key of 3 sends 3. Without the switch key nothing is
  // set.
  if (NvxSettings_getUInt(settings, ini::kGeneralSection, ini::kImagesOnKey, &imagesOn) == NVX_OK) {
    uint32_t images = 1;
    if (imagesOn != 0 && NvxSettings_getUInt(settings, ini::kGeneralSection, ini::kImagesKey, &value) == NVX_OK)
      images = value;
    SetInteger(c, true, QUOR_PARAM_IMAGES, QUOR_TYPE_BYTE, images);
  }
  for (const SettingRow& row : kSettings) {
    if (IsIntegerType(row.type)) {
      if (NvxSettings_getUInt(settings, row.section, row.key, &value) == NVX_OK)
        SetInteger(c, true, row.id, row.type, value);
      continue;
    }
    const char* text = nullptr;
    if (NvxSettings_getString(settings, row.section, row.key, &text) == NVX_OK && text)
      SetBytes(c, true, row.id, row.type, text, uint32_t(strlen(text)));
  }
}

// The reference covers the callback alone, which may give up the last one held elsewhere. A caller
// that goes on using r afterwards needs a reference that outlives this call.
void Emit(VeskRequest* r, int32_t event, intptr_t argument, void* pointer) {
  if (!r->callback) return;
  VeskRequest_retain(r);
  r->callback(r->data, event, argument, pointer);
  VeskRequest_release(r);
}

// Has to run while the channel is still set, otherwise the three counters are 0. They live on the
// stack, so the callback must copy what it wants to keep.
void Statistics(VeskRequest* r, intptr_t flag) {
  uint32_t counters[3] = {0, 0, 0};
  if (r->channel != QUOR_NO_CHANNEL) QuorConnection_channelCounters(r->connection, r->channel, counters);
  Emit(r, VESK_REQUEST_STATISTICS, flag, counters);
}

void DropCached(VeskRequest* r) {
  VarkDocument_release(r->cached);
  r->cached = nullptr;
  VarkDocumentBuilder_setBaseDocument(r->builder, nullptr);
}

// Forgets the document being received (the cached copy too when asked).
void ResetReceive(VeskRequest* r, bool dropCached) {
  // The node and the reader work on the builder's document, so they go before the builder is
  // reset.
  VarkNode_free(r->node);
  r->node = nullptr;
  VarkNodeReader_release(r->reader);
  r->reader = nullptr;
  if (dropCached) DropCached(r);
  VarkDocument* base = r->cached;
  // The extra reference keeps the cached document alive across the reset, after which it is made
  // the base again.
  if (base) VarkDocument_retain(base);
  VarkDocumentBuilder_reset(r->builder);
  if (base) {
    VarkDocumentBuilder_setBaseDocument(r->builder, base);
    VarkDocument_release(base);
  }
  r->finished = 0;
  // Fail, End and cancel set this flag and then come through here, so it is 0 again when they
  // return. Code that called Fail or End must stop because of the false it passes on, not because
  // of the flag.
  r->stopReading = 0;
  r->documentStarted = 0;
  r->documentsDone = 0;
  r->expectedLength = 0;
  r->sawNodesLength = 0;
}

int32_t AnswerTimeoutSeconds() {
  int32_t seconds = kAnswerTimeoutSeconds;
  if (NvxSettings* settings = NvxSettings_get())
    NvxSettings_getInt(settings, ini::kVeskServerSection, ini::kAnswerTimeoutKey, &seconds);
  return seconds;
}

// Restarts the answer timer while the channel is open; stops it once the channel is gone.
void WatchAnswer(VeskRequest* r) {
  // Creating the timer may have failed; the request then runs without a timeout.
  if (!r->answerTimer) return;
  const int32_t seconds = AnswerTimeoutSeconds();
  // A negative setting turns the timeout off.
  if (r->channel == QUOR_NO_CHANNEL || r->stopReading || seconds < 0) {
    NvxTimer_stop(r->answerTimer);
    return;
  }
  constexpr int32_t kLongest = INT32_MAX / 1000;  // what the timer's milliseconds can hold
  // A setting of 0 gives the shortest wait, 1 ms, and 60 gives 60000 ms. Settings above 2147483 s
  // are cut to that, since their milliseconds would not fit in 31 bits.
  NvxTimer_start(r->answerTimer, seconds == 0 ? 1 : uint32_t(seconds < kLongest ? seconds : kLongest) * 1000);
}

void CloseChannel(VeskRequest* r, bool force) {
  if (r->answerTimer) NvxTimer_stop(r->answerTimer);
  if (r->channel == QUOR_NO_CHANNEL) return;
  uint8_t channel = r->channel;
  // Cleared before the connection is told, so an event that closing sets off no longer matches
  // this request, and a second call finds nothing to close.
  r->channel = QUOR_NO_CHANNEL;
  QuorConnection_closeChannel(r->connection, channel, force);
}

void Fail(VeskRequest* r, int status) {
  r->stopReading = 1;
  // The page hears of the failure while the channel and the partial document are still there to be
  // looked at; both go right afterwards.
  Emit(r, VESK_REQUEST_FAILED, status, nullptr);
  CloseChannel(r, true);
  ResetReceive(r, true);
}

// The request ends on the server's word: stop, close gently, forget the document.
void End(VeskRequest* r) {
  r->stopReading = 1;
  CloseChannel(r, false);
  ResetReceive(r, true);
}

uint8_t Percent(uint32_t have, uint32_t expected) {
  // Multiplied in 64 bits, because 50,000,000 bytes times 100 no longer fits in 32. The result is
  // capped, so 150 bytes of an expected 120 give 100. The expected length must not be 0; the
  // callers check that.
  uint64_t p = uint64_t(have) * 100 / expected;
  return uint8_t(p > 100 ? 100 : p);
}

void ChannelCallback(QuorConnection* connection, int32_t event, uint8_t channel, intptr_t argument, void* userData);

int StartChannel(VeskRequest* r) {
  QuorConnection* c = r->connection;
  // The cached document stays, since it is the base the answer may build on. The channel must
  // already be closed or cleared at this point.
  ResetReceive(r, false);
  r->earlyProgress = 0;
  r->beforeFirstProgress = 1;
  // The parameters have to be set before the request starts, because a channel takes the waiting
  // values when it opens.
  SetInteger(c, true, QUOR_PARAM_VIEW_WIDTH, QUOR_TYPE_INT, r->width);
  SetInteger(c, true, QUOR_PARAM_VIEW_HEIGHT, QUOR_TYPE_INT, r->height);
  SetInteger(c, true, QUOR_PARAM_REQUEST_TYPE, QUOR_TYPE_BYTE, 0);
  SetInteger(c, true, QUOR_PARAM_PUSH, QUOR_TYPE_BYTE, 0);
  // Set as a one-request value, since the time is different for each request.
  SetInteger(c, false, QUOR_PARAM_UNIX_TIME, QUOR_TYPE_INT, uint32_t(NvxTime_getUnixTime()));
  SetBytes(c, true, QUOR_PARAM_URL, QUOR_TYPE_TEXT, r->url, uint32_t(strlen(r->url)));
  SetInteger(c, true, QUOR_PARAM_REQUEST_CODE, QUOR_TYPE_BYTE, r->requestCode);
  if (r->requestSubCode != 0) SetInteger(c, true, QUOR_PARAM_REQUEST_SUB_CODE, QUOR_TYPE_BYTE, r->requestSubCode);
  if (r->requestTag)
    SetBytes(c, true, QUOR_PARAM_REQUEST_TAG, QUOR_TYPE_TEXT, r->requestTag, uint32_t(strlen(r->requestTag)));
  QuorConnection_setPageRequests(c, true);
  if (r->checkServerAddress) {
    // Asked for once: the flag is used up by this start, and later ones do not repeat it.
    r->checkServerAddress = 0;
    QuorConnection_setCheckServerAddress(c);
  }
  uint8_t channel = QUOR_NO_CHANNEL;
  int status = QuorConnection_startRequest(c, &channel, ChannelCallback, r);
  if (status == NVX_OK) r->channel = channel;
  // Starts the wait for the first answer. If the start failed there is no channel, and this stops
  // the timer instead.
  WatchAnswer(r);
  return status;
}

// Makes room for the whole document once its length is known, asking the caches and
// then the page for memory; 512 when none can be found.
int ReserveDocument(VeskRequest* r) {
  // The first three failures notify memory pressure with 1, 2 and 3, the fourth asks the page, and
  // the fifth gives up. The builder therefore gets one more try after each step.
  static constexpr int kPressure[] = {1, 2, 3};
  for (int attempt = 0;; ++attempt) {
    if (VarkDocumentBuilder_reserveNodes(r->builder) == NVX_OK) return NVX_OK;
    if (attempt < 3) {
      NvxMemoryEvents_notify(kPressure[attempt]);
      continue;
    }
    if (attempt > 3) return VESK_STATUS_DOCUMENT_MEMORY;
    int status = NVX_NO_MEMORY;
    Emit(r, VESK_REQUEST_MEMORY_NEEDED, intptr_t(r->expectedLength), &status);
    if (r->stopReading) return VESK_STATUS_DOCUMENT_MEMORY;
  }
}

// Returns false when the request ended or failed while dispatching.
bool DispatchRecord(VeskRequest* r, VarkNode* node) {
  using namespace vark_format;
  const uint8_t* bytes = nullptr;
  uint32_t length = 0;
  int id = VarkNode_getClassId(node);
  switch (id) {
    case kClassHeader:
      // Only the first header of a document is announced; the flag is cleared again for the next
      // document.
      if (!r->documentStarted) {
        r->documentStarted = 1;
        Emit(r, VESK_REQUEST_DOCUMENT_STARTED, 0, node);
      }
      return true;
    case kClassErrorRecord: Fail(r, VESK_STATUS_SERVER_ERROR); return false;
    case kClassCookie: {
      VarkCookieRecord cookie{};
      // A cookie record that cannot be read is skipped and does not fail the page.
      if (VarkRecord_readCookie(node, &cookie) != NVX_OK) return true;
      static constexpr uint32_t kIds[] = {QUOR_PARAM_SERVER_VALUE_40, QUOR_PARAM_CLIENT_COOKIE,
                                          QUOR_PARAM_SERVER_VALUE_33};
      // The kind indexes kIds, which has three entries, so it has to be checked before it is used
      // below.
      if (cookie.kind > 2) {
        Fail(r, NVX_FAILED);
        return false;
      }
      SetBytes(r->connection, true, kIds[cookie.kind], QUOR_TYPE_BYTES, cookie.text.bytes, cookie.text.length);
      // Kind 1, the client cookie, is also written to the settings, so it is kept beyond this
      // connection; the other two kinds are only set as parameters.
      if (cookie.kind == 1 && NvxSettings_get())
        NvxSettings_setStringN(NvxSettings_get(), ini::kCookiesSection, ini::kClientKey,
                               reinterpret_cast<const char*>(cookie.text.bytes), cookie.text.length);
      return true;
    }
    // The three dialog classes share one event and are told apart by the class id in its argument.
    case kClassDialog0:
    case kClassDialog2:
    case kClassDialog1: Emit(r, VESK_REQUEST_DIALOG, id, node); return true;
    case kClassCacheInfo: Emit(r, VESK_REQUEST_CACHE_INFO, 0, node); return true;
    case kClassOpenURL: {
      // A record whose text runs past its data hands on no URL.
      VarkText url{nullptr, 0};
      VarkRecord_readText(node, &url);
      Emit(r, VESK_REQUEST_OPEN_URL, intptr_t(url.length), const_cast<uint8_t*>(url.bytes));
      return true;
    }
    case kClassRedirect: {
      VarkText url{nullptr, 0};
      VarkRecord_readText(node, &url);
      // The bytes live in the document the end is about to drop: hand out a copy.
      char* copy = url.bytes ? NvxString_duplicateN(reinterpret_cast<const char*>(url.bytes), url.length) : nullptr;
      // The request is closed before the page hears of the redirect, so the callback can start the
      // next one on this same object without it being torn down afterwards.
      End(r);
      Emit(r, VESK_REQUEST_REDIRECT_RECORD, copy ? intptr_t(url.length) : 0, copy);
      // The copy lasts only for the callback. With no text or no memory the page gets a null
      // pointer and length 0.
      NvxMemory_free(copy);
      return false;
    }
    case kClassMetaRefresh: Emit(r, VESK_REQUEST_META_REFRESH, 0, node); return true;
    case kClassFormFill: Emit(r, VESK_REQUEST_FORM_FILL, 0, node); return true;
    case kClassAuthRequest: Emit(r, VESK_REQUEST_AUTH, 0, node); return true;
    case kClassDownload: Emit(r, VESK_REQUEST_DOWNLOAD, 0, node); return true;
    case kClassLoadStatus: Emit(r, VESK_REQUEST_LOAD_STATUS, 0, node); return true;
    case kClassProgramValue: Emit(r, VESK_REQUEST_PROGRAM_VALUE, 0, node); return true;
    case kClassPushedData: Emit(r, VESK_REQUEST_PUSHED_DATA, 0, node); return true;
    case kClassPushedSpeedDials: Emit(r, VESK_REQUEST_PUSHED_SPEED_DIALS, 0, node); return true;
    case kClassPushedEnd: Emit(r, VESK_REQUEST_PUSHED_END, 0, nullptr); return true;
    case kClassPushedConfig: Emit(r, VESK_REQUEST_PUSHED_CONFIG, 0, node); return true;
    case kClassSpeedDialResetE:
    case kClassSpeedDialResetU:
      VarkRecord_getData(node, &bytes, &length);
      Emit(r, id == kClassSpeedDialResetE ? VESK_REQUEST_RESET_E : VESK_REQUEST_RESET_U, intptr_t(length),
           const_cast<uint8_t*>(bytes));
      return true;
    case kClassProgress: {
      // Once the document has started, its own length drives the progress events and this estimate
      // is no longer used.
      if (r->documentStarted) return true;
      const uint8_t* p = VarkDocument_pointerAt(node->document, node->position + 1);
      uint32_t target = p ? *p : 0;
      uint32_t progress = r->earlyProgress;
      if (r->beforeFirstProgress) {
        r->beforeFirstProgress = 0;
        progress = 8;
      } else if (progress < target) {
        // Moves towards the target in steps of at most 8. With a target of 50 the values are 8,
        // 16, 24, 32, 40, 48 and 50; further records then add 4 each, 54 and 58, up to 100.
        progress = target - progress < 8 ? target : progress + 8;
      } else {
        progress += 4;
      }
      r->earlyProgress = uint8_t(progress > 100 ? 100 : progress);
      if (!r->sawNodesLength && r->channel != QUOR_NO_CHANNEL)
        QuorConnection_resetChannelRate(r->connection, r->channel);
      Emit(r, VESK_REQUEST_EARLY_PROGRESS, r->earlyProgress, node);
      return true;
    }
    case kClassNodesLength: {
      r->sawNodesLength = 1;
      // Every record has been walked: the page keeps only its nodes. A document that
      // cannot be compacted still loads, only larger.
      VarkDocumentBuilder_compact(r->builder, r->reader);
      VarkDocument* d = node->document;
      // Worked out after compacting, which may have moved the start of the nodes. Nodes that start
      // at 300 and are 5000 long give an expected length of 5300.
      int32_t end = VarkDocument_getNodesStart(d) + VarkDocument_getNodesLength(d);
      // 0 stands for an unknown length: no percentages are reported and nothing is divided by it.
      r->expectedLength = end > 0 ? uint32_t(end) : 0;
      int status = ReserveDocument(r);
      if (status != NVX_OK) {
        Fail(r, status);
        return false;
      }
      return true;
    }
    // Classes without a case are passed over, so a record that is not handled here does not end
    // the load.
    default: return true;
  }
}

// Moves to the next document of the response once the current one is complete.
void NextDocument(VeskRequest* r) {
  VarkDocument* done = VarkDocumentBuilder_getDocument(r->builder);
  // Takes its reference while the builder still holds the document; the reset below would
  // otherwise let go of it first.
  VeskRequest_setCachedDocument(r, done);
  r->finished = 1;
  VarkNode_free(r->node);
  r->node = nullptr;
  VarkNodeReader_release(r->reader);
  r->reader = nullptr;
  // The builder lets go of the finished document; the cached copy keeps it.
  VarkDocumentBuilder_reset(r->builder);
  VarkDocumentBuilder_setBaseDocument(r->builder, r->cached);
  r->documentStarted = 0;
  r->expectedLength = 0;
  r->sawNodesLength = 0;
  // These fields describe a single document and start over, while documentsDone counts through the
  // whole response, which is how RecordIntake recognizes the second and later ones.
  r->beforeFirstProgress = 1;
  ++r->documentsDone;
}

// Reads the nodes that arrived and dispatches the records. False when the request ended.
bool RecordIntake(VeskRequest* r) {
  if (r->stopReading) return false;
  VarkDocument* document = VarkDocumentBuilder_getDocument(r->builder);
  if (!document) return true;
  // Created on the first bytes of a document, and again for the next one, because NextDocument
  // releases the reader along with the document it read.
  if (!r->reader) {
    if (VarkNodeReader_create(&r->reader, document) != NVX_OK) {
      Fail(r, NVX_NO_MEMORY);
      return false;
    }
    VarkNodeReader_setRaw(r->reader, true);
  }
  bool read = false;
  for (;;) {
    int status = VarkNodeReader_next(r->reader, &r->node, true, nullptr);
    // Running out of nodes is the normal way out. The reader and node are kept, so the next call
    // carries on where this one stopped.
    if (status == NVX_MORE_INPUT || status == VARK_END_OF_NODES) break;
    if (status != NVX_OK) {
      Fail(r, status);
      return false;
    }
    read = true;
    if (!DispatchRecord(r, r->node)) return false;
  }
  // Progress is reported only if this call read something; a call that finds no new node stays
  // silent.
  if (r->documentStarted && read) {
    bool complete = VarkDocument_isComplete(document);
    // Only the second and later documents of a response are announced here.
    if (complete && r->documentsDone > 0) {
      Emit(r, VESK_REQUEST_NEXT_DOCUMENT, VarkDocument_getLength(document), document);
      if (r->stopReading) return false;
      Statistics(r, 0);
    }
    if (r->expectedLength) {
      Emit(r, VESK_REQUEST_RECORD_PROGRESS, Percent(uint32_t(VarkDocument_getLength(document)), r->expectedLength),
           nullptr);
      if (r->stopReading) return false;
    }
  }
  return true;
}

// Gives received bytes to the builder, moving on to the next document of the response
// when one completes. False when the request ended or failed.
bool Receive(VeskRequest* r, const uint8_t* bytes, uint32_t count) {
  int memoryAttempt = 0;
  while (count > 0) {
    uint32_t consumed = 0;
    int status = VarkDocumentBuilder_append(r->builder, bytes, count, &consumed);
    // The builder may take just a part of the bytes. What it took is read before the status is
    // looked at, so records that arrived ahead of an error are still dispatched.
    bytes += consumed;
    count -= consumed;
    if (consumed > 0 && !RecordIntake(r)) return false;
    // The builder stops at the end of a document. Any bytes left over belong to the next one, so
    // the loop goes on with them after the switch.
    if (status == VARK_END_OF_NODES) {
      VarkDocument* document = VarkDocumentBuilder_getDocument(r->builder);
      if (document && VarkDocument_isComplete(document)) {
        // The document may have ended before its records were read; they have to be dispatched
        // before NextDocument frees the reader.
        if (!r->documentStarted || r->reader == nullptr) {
          if (!RecordIntake(r)) return false;
        }
        NextDocument(r);
      }
      continue;
    }
    if (status == NVX_NO_MEMORY) {
      // Nothing was taken: ask the caches, then the page, then the caches once more.
      if (memoryAttempt < 4) {
        // Failures in a row climb a ladder: the first four notify with 0 to 3, the fifth asks the
        // page, the sixth notifies with 5, and the seventh fails the request.
        NvxMemoryEvents_notify(memoryAttempt++);
        continue;
      }
      if (memoryAttempt == 4) {
        ++memoryAttempt;
        int answer = NVX_NO_MEMORY;
        VarkDocument* document = VarkDocumentBuilder_getDocument(r->builder);
        Emit(r, VESK_REQUEST_MEMORY_NEEDED, intptr_t(VarkDocument_getLength(document) + count), &answer);
        if (r->stopReading) return false;
        continue;
      }
      if (memoryAttempt == 5) {
        ++memoryAttempt;
        NvxMemoryEvents_notify(5);
        continue;
      }
      Fail(r, NVX_NO_MEMORY);
      return false;
    }
    // An append that succeeds resets the count, so a later shortage gets the full ladder again.
    memoryAttempt = 0;
    if (status != NVX_OK) {
      Fail(r, status);
      return false;
    }
  }
  return true;
}

void ReadData(VeskRequest* r) {
  uint8_t buffer[kReadChunk];
  uint32_t budget = kReadBudget;
  bool ok = true;
  // The channel is checked on each round because a callback run from Receive may have closed it.
  while (budget > 0 && r->channel != QUOR_NO_CHANNEL && !r->stopReading) {
    int32_t got = 0;
    int status = QuorConnection_readChannel(r->connection, r->channel, buffer, kReadChunk, &got);
    if (got > 0) {
      // The budget is unsigned, so it is set to 0 when a read exceeds what is left: 1024 bytes
      // against a remaining 500 would otherwise wrap to a huge number.
      budget = uint32_t(got) >= budget ? 0 : budget - uint32_t(got);
      // The request has ended or failed by now and its document is gone, so nothing more may be
      // read or reported.
      if (!Receive(r, buffer, uint32_t(got))) return;
    }
    // 0 bytes ends the frame, 256 hands the stream to another channel: either way the
    // connection posts the next read itself.
    if (status != NVX_OK) {
      // Having no data yet is not a failure; the records already here are still read below.
      ok = status == NVX_WOULD_BLOCK;
      break;
    }
    if (got == 0) break;
  }
  if (r->channel == QUOR_NO_CHANNEL || r->stopReading) return;
  // The loop stopped because of the budget and not for lack of data, so another read has to be
  // asked for.
  if (budget == 0) QuorConnection_requestRead(r->connection, r->channel);
  if (r->expectedLength) {
    VarkDocument* document = VarkDocumentBuilder_getDocument(r->builder);
    Emit(r, VESK_REQUEST_DATA_PROGRESS, Percent(uint32_t(VarkDocument_getLength(document)), r->expectedLength),
         nullptr);
    RecordIntake(r);
  } else if (ok) {
    RecordIntake(r);
  }
}

void ChannelCallback(QuorConnection*, int32_t event, uint8_t channel, intptr_t argument, void* userData) {
  auto* r = static_cast<VeskRequest*>(userData);
  // Remembered from the start, because handling the event may clear the channel or open a new one.
  bool own = channel == r->channel;
  switch (event) {
    case QUOR_EVENT_LOOKUP_FAILED:
    case QUOR_EVENT_CONNECT_FAILED:
    case QUOR_EVENT_FAILED:
    case QUOR_EVENT_ABORTED:
      if (!own) return;
      VeskRequest_retain(r);
      // Comes before Fail, which closes the channel the counters are read from.
      Statistics(r, 1);
      Fail(r, event == QUOR_EVENT_FAILED           ? int(argument)
              : event == QUOR_EVENT_ABORTED        ? NVX_FAILED
              : event == QUOR_EVENT_CONNECT_FAILED ? NVX_FAILED
                                                   : VESK_STATUS_LOOKUP_FAILED);
      VeskRequest_release(r);
      return;
    default: break;
  }
  // Lack of memory concerns the whole connection, so it is noted even when it is reported for
  // another channel.
  if (!own && event != QUOR_EVENT_NO_MEMORY) return;
  VeskRequest_retain(r);
  switch (event) {
    case QUOR_EVENT_READY: Emit(r, VESK_REQUEST_READY, 0, nullptr); break;
    case QUOR_EVENT_RESPONSE:
      // A new answer begins: whatever was received before it is dropped, but the cached copy stays
      // as the base.
      ResetReceive(r, false);
      Emit(r, VESK_REQUEST_RESPONSE, 0, nullptr);
      break;
    case QUOR_EVENT_DATA: ReadData(r); break;
    case QUOR_EVENT_DONE: {
      VarkDocument* document = VarkDocumentBuilder_getDocument(r->builder);
      bool complete = document && VarkDocument_isComplete(document);
      // The transport closed before the server ended its answer, or the answer ended short
      // of the length its document declared: either way the page is not whole, and a cut
      // page must never pass for a finished one.
      int status = int(argument);
      if (status == NVX_OK && document && VarkDocument_getLength(document) > 0 && !complete) status = NVX_SHORT_READ;
      if (status != NVX_OK) {
        Statistics(r, 1);
        // The channel has already ended, so its number is cleared to keep Fail from closing it.
        // The counters had to be read before that.
        r->channel = QUOR_NO_CHANNEL;
        Fail(r, status);
        break;
      }
      if (complete) r->finished = 1;
      Statistics(r, r->finished);
      r->channel = QUOR_NO_CHANNEL;
      // Done before the finished event, so the page already finds the new document as the cached
      // one.
      if (complete) VeskRequest_setCachedDocument(r, document);
      Emit(r, VESK_REQUEST_FINISHED, 0, nullptr);
      break;
    }
    case QUOR_EVENT_REDIRECTED: {
      // The location belongs to the channel, so it is copied before End closes it. The copy in
      // turn is freed once the callback returns.
      const char* location = QuorConnection_channelLocation(r->connection, r->channel);
      char* url = location ? NvxString_duplicate(location) : nullptr;
      End(r);
      Emit(r, VESK_REQUEST_REDIRECTED, url ? intptr_t(strlen(url)) : 0, url);
      NvxMemory_free(url);
      break;
    }
    case QUOR_EVENT_SERVER_CHANGED:
      // The number is dropped without closing the channel, and the same URL is then requested
      // again on a new one, with the cached document kept.
      r->channel = QUOR_NO_CHANNEL;
      Emit(r, VESK_REQUEST_SENT_AGAIN, 0, nullptr);
      if (r->url) StartChannel(r);
      break;
    case QUOR_EVENT_SEND_PROGRESS:
      Emit(r, VESK_REQUEST_SEND_PROGRESS, channel, reinterpret_cast<void*>(argument));
      break;
    case QUOR_EVENT_FONT_PROGRESS: Emit(r, VESK_REQUEST_FONT_PROGRESS, argument, nullptr); break;
    case QUOR_EVENT_NO_MEMORY:
      // Nothing here clears this flag again; from now on waitForNetwork refuses to wait.
      r->outOfMemory = 1;
      if (own) Fail(r, NVX_NO_MEMORY);
      break;
    default: break;
  }
  // An event on the request's own channel counts as a sign of life and restarts the wait. If
  // handling it ended the request, the channel is gone and the timer stops; if it started another,
  // the new channel is watched.
  if (own) WatchAnswer(r);
  VeskRequest_release(r);
}

// Nothing came on the channel for the answer timeout: the page fails as on a failure of
// the connection, which keeps it with the server's name for the error a person sees, and
// the forced close gives the stalled transport up.
void AnswerTimedOut(NvxTimer*, void* userData) {
  auto* r = static_cast<VeskRequest*>(userData);
  if (r->channel == QUOR_NO_CHANNEL) return;
  VeskRequest_retain(r);
  char reason[64];
  snprintf(reason, sizeof reason, "no answer within %d s", int(AnswerTimeoutSeconds()));
  // Noted while the channel is still open, because Fail below closes it and clears its number.
  QuorConnection_noteChannelFailure(r->connection, r->channel, VESK_STATUS_ANSWER_TIMEOUT, reason);
  Statistics(r, 1);
  Fail(r, VESK_STATUS_ANSWER_TIMEOUT);
  VeskRequest_release(r);
}

// Under memory pressure an idle request gives back the document it holds.
void MemoryListener(void* userData, int32_t event, void* data) {
  auto* r = static_cast<VeskRequest*>(userData);
  if (event != NVX_MEMORY_EVENT_PRESSURE || !data || *static_cast<int*>(data) == 0) return;
  // While a channel is open the document is still being received, so it is kept. An idle request
  // loses both the received and the cached document.
  if (r->channel != QUOR_NO_CHANNEL) return;
  ResetReceive(r, true);
}

}  // namespace

int VeskRequest_create(VeskRequest** out, VeskDocumentCallback callback, void* data) {
  if (!out) return NVX_INVALID_ARGUMENT;
  *out = nullptr;
  QuorConnection* connection = QuorConnection_retainShared();
  if (!connection) return NVX_FAILED;
  auto* r = static_cast<VeskRequest*>(NvxMemory_calloc(1, sizeof(VeskRequest)));
  if (!r || VarkDocumentBuilder_create(&r->builder) != NVX_OK) {
    NvxMemory_free(r);
    QuorConnection_release(connection);
    return NVX_NO_MEMORY;
  }
  if (NvxTimer_create(&r->answerTimer) == NVX_OK) NvxTimer_setCallback(r->answerTimer, AnswerTimedOut, r);
  // The connection and the count are set before the tag is copied, so that a failure there can go
  // through the normal release.
  r->connection = connection;
  r->refCount = 1;
  r->channel = QUOR_NO_CHANNEL;
  r->callback = callback;
  r->data = data;
  r->beforeFirstProgress = 1;
  r->requestCode = uint32_t(NvxClient_getRequestCode());
  r->requestSubCode = uint32_t(NvxClient_getRequestSubCode());
  const char* tag = NvxClient_getRequestTag();
  if (tag && !(r->requestTag = NvxString_duplicate(tag))) {
    VeskRequest_release(r);
    return NVX_NO_MEMORY;
  }
  SetFromSettings(connection);
  // There is no cached document yet, so the stamp starts at 0.
  SetInteger(connection, false, QUOR_PARAM_CACHED_STAMP, QUOR_TYPE_INT, 0);
  NvxMemoryEvents_addListener(MemoryListener, r);
  *out = r;
  return NVX_OK;
}

void VeskRequest_retain(VeskRequest* request) { ++request->refCount; }

void VeskRequest_release(VeskRequest* request) {
  if (!request || --request->refCount > 0) return;
  // The connection, the memory events and the timer all hold this pointer. Each is detached before
  // the memory is freed, or a late callback would use a dead request.
  QuorConnection_detachCallback(request->connection, ChannelCallback, request);
  if (request->waiting) QuorConnection_cancelWait(request->connection, request->waitData);
  NvxMemoryEvents_removeListener(MemoryListener, request);
  NvxTimer_destroy(request->answerTimer);
  QuorConnection_release(request->connection);
  VarkNode_free(request->node);
  VarkNodeReader_release(request->reader);
  VarkDocumentBuilder_release(request->builder);
  VarkDocument_release(request->cached);
  NvxMemory_free(request->url);
  NvxMemory_free(request->requestTag);
  NvxMemory_free(request);
}

int VeskRequest_start(VeskRequest* request, const char* url, uint16_t width, uint16_t height) {
  if (!request || !url) return NVX_INVALID_ARGUMENT;
  // Copied before anything else: the caller may pass the request's own URL, which is freed below,
  // and when memory runs out the running request is left alone.
  char* copy = NvxString_duplicate(url);
  if (!copy) return NVX_NO_MEMORY;
  VeskRequest_cancel(request, 2);
  NvxMemory_free(request->url);
  request->url = copy;
  request->width = width;
  request->height = height;
  return StartChannel(request);
}

void VeskRequest_cancel(VeskRequest* request, int mode) {
  bool force = mode == 1;
  if (mode == 2) {
    VarkDocument* document = VarkDocumentBuilder_getDocument(request->builder);
    // Mode 1 closes by force and mode 2 only for a document above the limit: 20479 bytes still
    // close gently, 20480 do not. Other modes close gently.
    force = document && VarkDocument_getLength(document) > kForceCloseAbove;
  }
  request->stopReading = 1;
  CloseChannel(request, force);
  // A forced cancel drops the cached document too; a gentle one keeps it as the base for the next
  // request.
  ResetReceive(request, force);
}

int VeskRequest_waitForNetwork(VeskRequest* request, QuorWaitCheck check, QuorWaitResult result, void* data) {
  // The result is a yes or no and not a status: 1 when the wait was taken on, 0 when it was not.
  if (request->outOfMemory) return 0;
  if (QuorConnection_waitForNetwork(request->connection, check, result, data) != NVX_OK) return 0;
  request->waiting = 1;
  request->waitData = data;
  return 1;
}

int VeskRequest_resume(VeskRequest* request) {
  if (!request->waiting) return 1;
  // Cleared before the callback runs, so that a wait begun from there is not lost.
  request->waiting = 0;
  Emit(request, VESK_REQUEST_SENT_AGAIN, 0, nullptr);
  if (!request->url) return NVX_FAILED;
  return StartChannel(request);
}

void VeskRequest_cancelWait(VeskRequest* request, void* data) {
  if (!request->waiting) return;
  request->waiting = 0;
  QuorConnection_cancelWait(request->connection, data);
  CloseChannel(request, true);
  ResetReceive(request, true);
}

int VeskRequest_setParameter(VeskRequest* request, const VeskParameterKind* kind) {
  const KindRow* row = nullptr;
  for (const KindRow& k : kKinds)
    if (k.kind == kind->kind) row = &k;
  if (!row) return NVX_FAILED;
  QuorConnection* c = request->connection;
  bool persistent = kind->persistent != 0;
  // Changes the one bit and leaves the rest of the word alone; a value other than 0 sets it.
  if (row->capabilityWord >= 0)
    return QuorConnection_setCapabilityBits(c, row->capabilityWord, row->bit, kind->value != 0);
  if (row->type == QUOR_TYPE_FILE) {
    const auto* field = static_cast<const VeskUploadField*>(kind->bytes);
    if (!field || !field->name || !field->value) return NVX_FAILED;
    // The field's name and value have to lead to a known upload file; otherwise nothing is set and
    // the call fails.
    const char* path = VeskUploadFiles_find(field->name, field->nameLength, field->value, field->valueLength);
    if (!path) return NVX_FAILED;
    // The field's name comes with a length, while the file entry takes a plain string. Only this
    // copy is freed below; the path is borrowed from the lookup.
    char* name = NvxString_duplicateN(field->name, field->nameLength);
    if (!name) return NVX_NO_MEMORY;
    QuorFileEntry file{name, const_cast<char*>(path)};
    QuorParameter p = QuorParameter_file(row->id, &file);
    int status = QuorConnection_setParameter(c, persistent, &p);
    NvxMemory_free(name);
    return status;
  }
  if (IsIntegerType(row->type)) {
    uint32_t value = kind->value;
    // For this kind the value is a switch: 0 sends 1, and anything else sends the images setting,
    // or 4 without one. The setting is read into its own variable so that a failed read leaves the
    // 4 in place.
    if (kind->kind == 4) {
      if (value == 0) {
        value = 1;
      } else {
        value = 4;
        uint32_t images = 0;
        if (NvxSettings_get() &&
            NvxSettings_getUInt(NvxSettings_get(), ini::kGeneralSection, ini::kImagesKey, &images) == NVX_OK)
          value = images;
      }
    }
    QuorParameter p = QuorParameter_integer(row->id, row->type, value);
    return QuorConnection_setParameter(c, persistent, &p);
  }
  QuorParameter p = QuorParameter_bytes(row->id, row->type, kind->bytes, kind->length);
  return QuorConnection_setParameter(c, persistent, &p);
}

void VeskRequest_setCachedDocument(VeskRequest* request, VarkDocument* document) {
  if (document && VarkDocument_isComplete(document)) {
    // Retained before the old one is released, since both may be the same document and the release
    // could otherwise free it.
    VarkDocument_retain(document);
    VarkDocument_release(request->cached);
    request->cached = document;
    VarkDocumentBuilder_setBaseDocument(request->builder, document);
    // The stamp goes out with the next request as a one-request value, so it has to change
    // together with the cached document; dropping the copy sets it to 0.
    SetInteger(request->connection, false, QUOR_PARAM_CACHED_STAMP, QUOR_TYPE_INT, VarkDocument_getStamp(document));
    return;
  }
  DropCached(request);
  SetInteger(request->connection, false, QUOR_PARAM_CACHED_STAMP, QUOR_TYPE_INT, 0);
}

// Falls back to the cached copy until something of a new document has arrived. The result is
// borrowed and can go with the next reset, so a caller that keeps it has to retain it.
VarkDocument* VeskRequest_currentDocument(const VeskRequest* request) {
  VarkDocument* document = VarkDocumentBuilder_getDocument(request->builder);
  if (document && VarkDocument_getLength(document) > 0) return document;
  return request->cached;
}

VarkDocument* VeskRequest_cachedDocument(const VeskRequest* request) { return request->cached; }

// The request itself goes on; Emit finds no callback and drops its events.
void VeskRequest_detachCallback(VeskRequest* request) {
  request->callback = nullptr;
  request->data = nullptr;
}

void VeskRequest_setCheckServerAddress(VeskRequest* request) { request->checkServerAddress = 1; }

void VeskRequest_setOwner(VeskRequest* request, void* owner) { QuorConnection_setOwner(request->connection, owner); }

uint32_t VeskRequest_densityClass(uint32_t smallerSide) {
  // Each limit belongs to the class above it: 209 gives 4, 210 gives 1, 300 gives 2, 440 gives 3
  // and 600 gives 6. The results are codes and do not grow with the size, so they must not be
  // compared as ranks.
  if (smallerSide < 210) return 4;
  if (smallerSide < 300) return 1;
  if (smallerSide < 440) return 2;
  if (smallerSide < 600) return 3;
  return 6;
}
