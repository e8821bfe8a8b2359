// _NvxDynamicContent: the configuration the page server pushes inside page responses and
// the header blocks every page request carries back, one record per VM instance
// (dynamicContent of _NvxVMInstance). Layout of the blocks and the records:
// nvx_dynamic_content_format.h.
//
// Block 0 (the version header) exists from creation on: a count byte, the program's
// checksums, then the versions of the campaign and of the page server's routing rules,
// which follow the settings as they change (a settings listener, registered for the
// record's life). Blocks 3-5 hold what the program gives; block 2 the ids of the Speed
// Dial pushes the client refused, sent with every later request. Pushed records go to the
// settings, to "~/Documents/trmkii.dat" and to the program's exports.
//
// Statuses: 0; 4 for a null record or (in the header setters) null bytes; 2 when memory
// runs out, the block then keeping what it had.
//
// Main thread only.
#pragma once

#include <cstdint>

struct _NvxVMInstance;
struct _NvxDynamicContent;
struct _NvxVector;

// ---- What the page server pushes, as a page's document engine reads it ----
//
// Texts are UTF-8 bytes with a 16-bit length and need not be NUL-terminated; a record lives
// only for the call that hands it over.

struct NvxEventText {
  const char* bytes;  // null: no text
  uint16_t length;
};

// One pushed configuration record. The first key byte is the record's type.
struct NvxPushedRecord {
  uint32_t version;
  const uint8_t* key;
  uint32_t keyLength;
  const uint8_t* data;
  uint32_t dataLength;
};

// One pushed Speed Dial.
struct NvxSpeedDialPushRecord {
  uint8_t type;  // 1-9 are the program's
  const uint8_t* payload;
  uint16_t payloadLength;
  NvxEventText first;
  NvxEventText second;
  uint32_t id;
};

// The pushed Speed Dial groups and their entries.
struct NvxPushedSpeedDialGroup {
  uint8_t flag;
  NvxEventText text;
  const uint8_t* bytes;
  uint32_t length;
};

struct NvxPushedSpeedDialEntry {
  uint8_t flag;
  const uint8_t* bytes;
  uint32_t length;
  NvxEventText first;
  NvxEventText second;
  int32_t a;
  int32_t b;
};

struct NvxPushedSpeedDials {
  const uint8_t* start;
  uint32_t startLength;
  const _NvxVector* groups;   // of NvxPushedSpeedDialGroup; may be null
  const _NvxVector* entries;  // of NvxPushedSpeedDialEntry; may be null
};

// Where the header blocks go: the page's next request takes the bytes as its parameter
// of that number. 0 or the failure.
typedef int (*NvxRequestParameterSetter)(void* target, int32_t parameter, const uint8_t* bytes, uint32_t length);

// A new record of the instance in *out, with block 0 built and the settings listener
// registered: 0, 4 for a null out-parameter, 2 when memory runs out (nothing is then kept).
int NvxDynamicContent_create(_NvxDynamicContent** out, _NvxVMInstance* instance);
// Null does nothing.
void NvxDynamicContent_destroy(_NvxDynamicContent* record);

// Block 0..5 as it stands (null and 0 when it does not exist); valid until it changes.
int NvxDynamicContent_getHeader(const _NvxDynamicContent* record, int32_t block, const uint8_t** outBytes,
                                uint32_t* outLength);

// The program's checksums (null: none), placed before the two version records; the count
// byte becomes the program's count + 2, or 2 without checksums.
int NvxDynamicContent_setChecksums(_NvxDynamicContent* record, const uint8_t* bytes, uint32_t length);
// Blocks 3-5, the program's: the bytes replace the block; no bytes leave it empty, so it
// is not sent. 4 for another block.
int NvxDynamicContent_setHeader(_NvxDynamicContent* record, int32_t block, const uint8_t* bytes, uint32_t length);
int NvxDynamicContent_setSpeedDialPushHeader(_NvxDynamicContent* record, const uint8_t* bytes, uint32_t length);
int NvxDynamicContent_setClearedSpeedDialsHeader(_NvxDynamicContent* record, const uint8_t* bytes, uint32_t length);
int NvxDynamicContent_setSpeedDialUsageHeader(_NvxDynamicContent* record, const uint8_t* bytes, uint32_t length);

// Before a page request: hands each non-empty block to the setter for the request; 0 or
// the first failing setter's status (later blocks are then not given).
int NvxDynamicContent_writeRequestHeaders(_NvxDynamicContent* record, NvxRequestParameterSetter set, void* target);
// A vector of NvxPushedRecord. Routing rules (type 17) of a new version
// are installed, the connections reset, the rules written to "~/Documents/trmkii.dat" and
// the version stored; a campaign (type 4) is stored and handed to the program; any other
// type goes to the program as a payload. A record whose lengths do not fit its data, or
// whose handling fails, is skipped.
void NvxDynamicContent_applyRecords(_NvxDynamicContent* record, _NvxVector* records);
// A vector of NvxSpeedDialPushRecord; the program's own kinds go to it,
// the others are refused in block 2.
void NvxDynamicContent_applySpeedDialPush(_NvxDynamicContent* record, _NvxVector* records);
// The end of a Speed Dial push.
void NvxDynamicContent_flushSpeedDialPush(_NvxDynamicContent* record);
// An NvxPushedSpeedDials, queued to the program's exports in order.
void NvxDynamicContent_applyPushedSpeedDials(_NvxDynamicContent* record, const void* groups);
