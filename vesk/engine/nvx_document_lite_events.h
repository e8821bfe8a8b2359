// What a page's document engine reports through its callback (NvxDocumentLiteCallback):
// the event numbers, and the records some of them carry, listed once for the engine that
// fills them and the page client's natives that turn them into calls of the program. Texts
// in records are UTF-8 bytes with a 16-bit length and need not be NUL-terminated; a record
// lives only for the call. The pushed configuration's records are those of the dynamic
// content that takes them (runtime/natives/nvx_dynamic_content.h).
//
// Main thread only.
#pragma once

#include <cstdint>

#include "runtime/natives/nvx_dynamic_content.h"

// Event numbers (the callback's second argument).
enum NvxDocumentEvent : int32_t {
  NVX_DOCUMENT_EVENT_LAST_LOAD_STATE = 8,  // 0-8: load states, code the error (0 or 512: none)
  NVX_DOCUMENT_EVENT_REQUEST_HEADERS = 9,  // a page request is about to be sent
  NVX_DOCUMENT_EVENT_FONT_PROGRESS = 10,   // code: progress 0-100 as a signed byte
  NVX_DOCUMENT_EVENT_AUTHENTICATION = 11,  // NvxAuthenticationRecord
  NVX_DOCUMENT_EVENT_DOWNLOAD = 12,        // NvxDownloadRecord
  NVX_DOCUMENT_EVENT_SCRIPT_DIALOG = 14,   // NvxScriptDialogRecord
  NVX_DOCUMENT_EVENT_INVALIDATED = 15,
  NVX_DOCUMENT_EVENT_CONTENT_MAGIC = 16,        // the page's initial scroll point is known
  NVX_DOCUMENT_EVENT_HEADER_READ = 17,          // the page's header can be read
  NVX_DOCUMENT_EVENT_CONTENT_BLOCKS = 18,       // record: int32_t offsets, code: their count
  NVX_DOCUMENT_EVENT_PUSH_SEQUENCE = 19,        // code: the push sequence number
  NVX_DOCUMENT_EVENT_PUSHED_RECORDS = 20,       // record: an _NvxVector of NvxPushedRecord
  NVX_DOCUMENT_EVENT_SPEED_DIAL_PUSH = 21,      // record: an _NvxVector of NvxSpeedDialPushRecord
  NVX_DOCUMENT_EVENT_SPEED_DIAL_FLUSH = 22,     // the end of a Speed Dial push
  NVX_DOCUMENT_EVENT_PUSHED_GROUPS = 23,        // record: NvxPushedSpeedDials
  NVX_DOCUMENT_EVENT_CLEARED_SPEED_DIALS = 24,  // record: bytes, code: their count
  NVX_DOCUMENT_EVENT_SPEED_DIAL_USAGE = 25,     // record: bytes, code: their count
  NVX_DOCUMENT_EVENT_THUMBNAIL = 26,
  NVX_DOCUMENT_EVENT_META_VIEWPORT = 27,
  NVX_DOCUMENT_EVENT_META_REFRESH = 28,   // NvxMetaRefreshRecord
  NVX_DOCUMENT_EVENT_DATA_USAGE = 30,     // NvxDataUsageRecord
  NVX_DOCUMENT_EVENT_FIND_POSITION = 31,  // NvxNodePathView, filled by the receiver
};

// Event 11: the first three texts and the server name last.
struct NvxAuthenticationRecord {
  NvxEventText texts[4];
};

// Event 12: an attribute of a download, named by its type letter.
struct NvxDownloadAttribute {
  char type;
  NvxEventText value;
};

struct NvxDownloadRecord {
  NvxEventText texts[3];
  int64_t number;
  const NvxDownloadAttribute* attributes;
  int32_t attributeCount;
};

// Event 14: the dialog's kind and its texts; the ones a kind does not use are null.
struct NvxScriptDialogRecord {
  int32_t kind;
  NvxEventText texts[6];
};

// Event 28.
struct NvxMetaRefreshRecord {
  NvxEventText url;
  int32_t number;
  uint8_t flag;
};

// Event 30: two 32-bit counters.
struct NvxDataUsageRecord {
  int32_t first;
  int32_t second;
};

// A node path as the engine reads it: the elements of a program int[] from index 2 on.
// Points into the VM's heap: valid until the next VM allocation.
struct NvxNodePathView {
  const int32_t* elements;
  int32_t count;
};
