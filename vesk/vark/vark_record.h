// Readers of the records of a Vark document (vark_format.h): one per record layout, each
// taking a record node (VarkNode of kind VARK_NODE_RECORD) and an output structure. Texts
// come back as pointers into the document with their lengths; lists as vectors that the
// caller frees with the matching free function (which also takes a record that was never
// filled, zeroed).
//
// Every reader checks what it reads: 4 for a null output or a node of another kind, 1 for
// a field that would lie past the record's data (a malformed record), 11 for bytes not yet
// in the buffer, 2 when a list cannot be allocated. A failed reader leaves no allocation
// behind.
#pragma once

#include <cstdint>

#include "vesk/vark/vark_node.h"

struct _NvxVector;

// The data of any record, short or long form.
int VarkRecord_getData(const VarkNode* record, const uint8_t** data, uint32_t* length);
// The letter (low 7 bits of the type byte) and the first data byte (0 for empty data).
uint8_t VarkRecord_getLetter(const VarkNode* record);
uint8_t VarkRecord_getFirstByte(const VarkNode* record);

// 'K', 'k': cookie data for the page-server connection.
struct VarkCookieRecord {
  uint8_t kind;
  VarkText text;
};
int VarkRecord_readCookie(const VarkNode* record, VarkCookieRecord* out);

// 'p' (a URL for the platform to open), 'r' (server redirect): one text.
int VarkRecord_readText(const VarkNode* record, VarkText* out);

// 'e' meta refresh.
struct VarkMetaRefreshRecord {
  int32_t delay;
  uint8_t flag;
  VarkText url;
};
int VarkRecord_readMetaRefresh(const VarkNode* record, VarkMetaRefreshRecord* out);

// 'L' load status: the letter as the engine numbers it ('O' 0, 'D' 1, 'c' 2, 'i' 3,
// 't' 4, any other 5) and the response status code.
struct VarkLoadStatusRecord {
  int code;
  uint16_t value;
};
int VarkRecord_readLoadStatus(const VarkNode* record, VarkLoadStatusRecord* out);

// 'l': a value for the bytecode program.
int VarkRecord_readInt(const VarkNode* record, int32_t* out);

// 'c' pushed data: items of (text, s32, text).
struct VarkPushedItem {
  VarkText first;
  int32_t value;
  VarkText second;
};
struct VarkPushedDataRecord {
  _NvxVector* items;  // VarkPushedItem
};
int VarkRecord_readPushedData(const VarkNode* record, VarkPushedDataRecord* out);
void VarkRecord_freePushedData(VarkPushedDataRecord* record);

// '#' pushed Speed Dial data: items of (u8, text, text, text, s32).
struct VarkPushedSpeedDial {
  uint8_t kind;
  VarkText texts[3];
  int32_t value;
};
struct VarkPushedSpeedDialsRecord {
  _NvxVector* items;  // VarkPushedSpeedDial
};
int VarkRecord_readPushedSpeedDials(const VarkNode* record, VarkPushedSpeedDialsRecord* out);
void VarkRecord_freePushedSpeedDials(VarkPushedSpeedDialsRecord* record);

// 'V' pushed data: a head of bytes, keyed entries and items.
struct VarkPushedConfigEntry {
  uint8_t key;
  VarkText text;
  const uint8_t* bytes;
  uint8_t count;
};
struct VarkPushedConfigItem {
  uint8_t kind;
  const uint8_t* data;
  uint32_t length;  // u24
  VarkText first;
  VarkText second;
  int32_t value;
  uint16_t extra;
};
struct VarkPushedConfigRecord {
  const uint8_t* head;
  uint8_t headLength;
  _NvxVector* entries;  // VarkPushedConfigEntry
  _NvxVector* items;    // VarkPushedConfigItem
};
int VarkRecord_readPushedConfig(const VarkNode* record, VarkPushedConfigRecord* out);
void VarkRecord_freePushedConfig(VarkPushedConfigRecord* record);

// 'W' form-fill descriptor: four texts and a list of texts.
struct VarkFormFillRecord {
  VarkText texts[4];
  _NvxVector* list;  // VarkText
};
int VarkRecord_readFormFill(const VarkNode* record, VarkFormFillRecord* out);
void VarkRecord_freeFormFill(VarkFormFillRecord* record);

// 'H' authentication request: four texts.
struct VarkAuthRecord {
  VarkText texts[4];
};
int VarkRecord_readAuthRequest(const VarkNode* record, VarkAuthRecord* out);

// 'D', 'N', 'P' script dialogs of kind 0, 1 and 2: three, five and six texts: two texts,
// two more (kinds 1 and 2), one more (kind 2), then one last text.
struct VarkDialogRecord {
  int kind;
  int count;
  VarkText texts[6];
};
int VarkRecord_readDialog(const VarkNode* record, VarkDialogRecord* out);

// 'F' download offer: text, u64, text, text, then entries of (u8, text). With `copy` the
// three texts are copied into one allocation and every entry text into its own, so the
// record outlives the document.
struct VarkDownloadEntry {
  uint8_t kind;
  VarkText text;
};
struct VarkDownloadRecord {
  VarkText first;
  uint64_t size;
  VarkText second;
  VarkText third;
  _NvxVector* entries;  // VarkDownloadEntry
  uint8_t* copy;        // the copied texts, or null
};
int VarkRecord_readDownload(const VarkNode* record, bool copy, VarkDownloadRecord* out);
void VarkRecord_freeDownload(VarkDownloadRecord* record);

// 'O' patch list: the stamp of the older page it patches (its first n mod 9 data bytes,
// kept as 16 bits) and (n - 1) / 9 entries.
struct VarkPatchEntry {
  int32_t source;       // node offset in the older document
  int32_t destination;  // node offset in the new document
  int32_t length;
};
int32_t VarkRecord_getPatchCount(const VarkNode* record);
uint16_t VarkRecord_getPatchStamp(const VarkNode* record);
int VarkRecord_getPatchEntry(const VarkNode* record, int32_t index, VarkPatchEntry* entry);
// All entries in a new array (free with NvxMemory_free; null for none).
int VarkRecord_getPatchEntries(const VarkNode* record, VarkPatchEntry** entries, int32_t* count);
