/*
 * Decodes the data of record nodes into plain structures. Each read function rejects null
 * arguments and nodes of another kind, opens a cursor just past the record's header and takes the
 * fields in their stored order; the cursor carries the status, so one check can follow several
 * reads. Lists go through one shared helper that builds a vector and destroys it on failure. Texts
 * point into the document and hold only as long as its bytes do, except in a download record read
 * with copying. Apart from the dialog reader, the readers do not look at the letter, so the caller
 * must pick the one that fits.
 */
#include "vesk/vark/vark_record.h"

#include <cstring>
#include <initializer_list>

#include "runtime/core/nvx_memory.h"
#include "runtime/core/nvx_status.h"
#include "runtime/core/nvx_vector.h"
#include "vesk/vark/vark_cursor.h"
#include "vesk/vark/vark_format.h"

namespace vf = vark_format;

namespace {

// Tests for null before the kind, so callers can reject both cases with one check.
bool IsRecord(const VarkNode* node) { return node && node->kind == VARK_NODE_RECORD; }

// The form bit sits in the type byte itself, so that byte has to be read before the data can be
// located. When the byte cannot be reached, the short size is returned and the caller's own reads
// have to report the problem.
int32_t HeaderSize(const VarkNode* record) {
  const uint8_t* p = VarkDocument_pointerAt(record->document, record->position);
  return (p && (*p & vf::kRecordLongForm)) ? vf::kRecordLongHeader : vf::kRecordShortHeader;
}

// A cursor over the record's data.
VarkCursor Data(const VarkNode* record) { return VarkCursor_inNode(record, HeaderSize(record)); }

// Reads a u8 count, then that many items into a new vector through read(cursor, item).
template <typename Item, typename Read>
int ReadList(VarkCursor* c, _NvxVector** out, Read read) {
  *out = nullptr;
  uint8_t count = VarkCursor_u8(c);
  if (c->status != NVX_OK) return c->status;
  _NvxVector* list = nullptr;
  if (NvxVector_create(&list, sizeof(Item), nullptr, count) != NVX_OK) return NVX_NO_MEMORY;
  // The count is a u8, so a list has at most 255 items and the index reaches the count without
  // wrapping.
  for (uint8_t i = 0; i < count; i++) {
    Item item{};
    read(c, &item);
    if (c->status != NVX_OK) {
      // Items already appended go with the list; they hold pointers into the document, so there is
      // nothing more to free.
      NvxVector_destroy(list);
      return c->status;
    }
    if (NvxVector_append(list, &item) != NVX_OK) {
      NvxVector_destroy(list);
      return NVX_NO_MEMORY;
    }
  }
  *out = list;
  return NVX_OK;
}

// Nulling the caller's pointer keeps a second free of the same record from touching the old
// vector.
void DestroyList(_NvxVector** list) {
  NvxVector_destroy(*list);
  *list = nullptr;
}

// Copies a text into its own allocation; false when memory runs out.
bool CopyText(VarkText* text) {
  // An empty text still gets one byte, so a null result can only mean that memory ran out, and
  // each copied text has an allocation of its own to free.
  uint8_t* copy = static_cast<uint8_t*>(NvxMemory_alloc(text->length ? text->length : 1));
  if (!copy) return false;
  if (text->length) memcpy(copy, text->bytes, text->length);
  text->bytes = copy;
  return true;
}

}  // namespace

// The length excludes the header: a long-form record of 7 bytes with a 5-byte header gives 2. The
// outputs are written only when the whole range could be taken.
int VarkRecord_getData(const VarkNode* record, const uint8_t** data, uint32_t* length) {
  if (!IsRecord(record) || !data || !length) return NVX_INVALID_ARGUMENT;
  int32_t header = HeaderSize(record);
  VarkCursor c = VarkCursor_inNode(record, header);
  const uint8_t* p = VarkCursor_take(&c, record->length - header);
  if (!p) return c.status;
  *data = p;
  *length = uint32_t(record->length - header);
  return NVX_OK;
}

uint8_t VarkRecord_getLetter(const VarkNode* record) {
  if (!IsRecord(record)) return 0;
  const uint8_t* p = VarkDocument_pointerAt(record->document, record->position);
  // The mask drops the form bit, so 0xCB gives 0x4B, 'K', just as the short form does.
  return p ? uint8_t(*p & vf::kRecordLetterMask) : 0;
}

// A result of 0 does not tell empty data from a first byte that is zero; VarkRecord_getData gives
// the length where that matters.
uint8_t VarkRecord_getFirstByte(const VarkNode* record) {
  if (!IsRecord(record)) return 0;
  VarkCursor c = Data(record);
  return VarkCursor_u8(&c);
}

int VarkRecord_readCookie(const VarkNode* record, VarkCookieRecord* out) {
  if (!IsRecord(record) || !out) return NVX_INVALID_ARGUMENT;
  VarkCursor c = Data(record);
  // The record is built in a local and copied out only on success, so a failed read leaves the
  // caller's structure as it was. The order of the reads is the stored layout, since each one
  // moves the cursor.
  VarkCookieRecord r;
  r.kind = VarkCursor_u8(&c);
  r.text = VarkCursor_text(&c);
  if (c.status == NVX_OK) *out = r;
  return c.status;
}

int VarkRecord_readText(const VarkNode* record, VarkText* out) {
  if (!IsRecord(record) || !out) return NVX_INVALID_ARGUMENT;
  VarkCursor c = Data(record);
  VarkText text = VarkCursor_text(&c);
  if (c.status == NVX_OK) *out = text;
  return c.status;
}

int VarkRecord_readMetaRefresh(const VarkNode* record, VarkMetaRefreshRecord* out) {
  if (!IsRecord(record) || !out) return NVX_INVALID_ARGUMENT;
  VarkCursor c = Data(record);
  VarkMetaRefreshRecord r;
  r.delay = VarkCursor_s32(&c);
  r.flag = VarkCursor_u8(&c);
  r.url = VarkCursor_text(&c);
  if (c.status == NVX_OK) *out = r;
  return c.status;
}

int VarkRecord_readLoadStatus(const VarkNode* record, VarkLoadStatusRecord* out) {
  if (!IsRecord(record) || !out) return NVX_INVALID_ARGUMENT;
  VarkCursor c = Data(record);
  VarkLoadStatusRecord r;
  // The stored letter becomes a small number here, so callers compare `code` with numbers and not
  // with characters.
  r.code = vf::LoadStatusCode(VarkCursor_u8(&c));
  r.value = VarkCursor_u16(&c);
  if (c.status == NVX_OK) *out = r;
  return c.status;
}

int VarkRecord_readInt(const VarkNode* record, int32_t* out) {
  if (!IsRecord(record) || !out) return NVX_INVALID_ARGUMENT;
  VarkCursor c = Data(record);
  int32_t value = VarkCursor_s32(&c);
  if (c.status == NVX_OK) *out = value;
  return c.status;
}

int VarkRecord_readPushedData(const VarkNode* record, VarkPushedDataRecord* out) {
  if (!IsRecord(record) || !out) return NVX_INVALID_ARGUMENT;
  VarkCursor c = Data(record);
  // Reads straight into the caller's record, unlike the readers that fill a local first: a failure
  // while reading the list leaves `items` null, so a vector still held there must be freed before
  // the call.
  return ReadList<VarkPushedItem>(&c, &out->items, [](VarkCursor* c, VarkPushedItem* item) {
    item->first = VarkCursor_text(c);
    item->value = VarkCursor_s32(c);
    item->second = VarkCursor_text(c);
  });
}

void VarkRecord_freePushedData(VarkPushedDataRecord* record) {
  if (record) DestroyList(&record->items);
}

int VarkRecord_readPushedSpeedDials(const VarkNode* record, VarkPushedSpeedDialsRecord* out) {
  if (!IsRecord(record) || !out) return NVX_INVALID_ARGUMENT;
  VarkCursor c = Data(record);
  return ReadList<VarkPushedSpeedDial>(&c, &out->items, [](VarkCursor* c, VarkPushedSpeedDial* item) {
    item->kind = VarkCursor_u8(c);
    // The reference matters: the loop stores each text in the item itself.
    for (VarkText& text : item->texts) text = VarkCursor_text(c);
    item->value = VarkCursor_s32(c);
  });
}

void VarkRecord_freePushedSpeedDials(VarkPushedSpeedDialsRecord* record) {
  if (record) DestroyList(&record->items);
}

int VarkRecord_readPushedConfig(const VarkNode* record, VarkPushedConfigRecord* out) {
  if (!IsRecord(record) || !out) return NVX_INVALID_ARGUMENT;
  VarkCursor c = Data(record);
  VarkPushedConfigRecord r{};
  r.headLength = VarkCursor_u8(&c);
  r.head = VarkCursor_take(&c, r.headLength);
  // Stops before any list exists, so this path has nothing to free.
  if (c.status != NVX_OK) return c.status;
  int status = ReadList<VarkPushedConfigEntry>(&c, &r.entries, [](VarkCursor* c, VarkPushedConfigEntry* e) {
    e->key = VarkCursor_u8(c);
    e->text = VarkCursor_text(c);
    e->count = VarkCursor_u8(c);
    // The byte run has its own u8 length just before it, so `count` must be read first; `bytes`
    // points into the document.
    e->bytes = VarkCursor_take(c, e->count);
  });
  if (status == NVX_OK) {
    status = ReadList<VarkPushedConfigItem>(&c, &r.items, [](VarkCursor* c, VarkPushedConfigItem* item) {
      item->kind = VarkCursor_u8(c);
      // The length precedes the data in the record, although the structure declares them the other
      // way round.
      item->length = VarkCursor_u24(c);
      item->data = VarkCursor_take(c, item->length);
      item->first = VarkCursor_text(c);
      item->second = VarkCursor_text(c);
      item->value = VarkCursor_s32(c);
      item->extra = VarkCursor_u16(c);
    });
  }
  // Either list may have failed. If the first did, both pointers are null; if the second did, the
  // finished entries must be freed here, because the caller never receives `r`.
  if (status != NVX_OK) {
    VarkRecord_freePushedConfig(&r);
    return status;
  }
  *out = r;
  return NVX_OK;
}

void VarkRecord_freePushedConfig(VarkPushedConfigRecord* record) {
  if (!record) return;
  DestroyList(&record->entries);
  DestroyList(&record->items);
}

int VarkRecord_readFormFill(const VarkNode* record, VarkFormFillRecord* out) {
  if (!IsRecord(record) || !out) return NVX_INVALID_ARGUMENT;
  VarkCursor c = Data(record);
  VarkFormFillRecord r{};
  for (VarkText& text : r.texts) text = VarkCursor_text(&c);
  // The four texts are not checked separately: the cursor still carries their failure when
  // ReadList looks at it. The list is the only allocation and ReadList cleans up after itself, so
  // no free is needed here.
  int status = ReadList<VarkText>(&c, &r.list, [](VarkCursor* c, VarkText* text) { *text = VarkCursor_text(c); });
  if (status == NVX_OK) *out = r;
  return status;
}

void VarkRecord_freeFormFill(VarkFormFillRecord* record) {
  if (record) DestroyList(&record->list);
}

int VarkRecord_readAuthRequest(const VarkNode* record, VarkAuthRecord* out) {
  if (!IsRecord(record) || !out) return NVX_INVALID_ARGUMENT;
  VarkCursor c = Data(record);
  VarkAuthRecord r;
  for (VarkText& text : r.texts) text = VarkCursor_text(&c);
  if (c.status == NVX_OK) *out = r;
  return c.status;
}

int VarkRecord_readDialog(const VarkNode* record, VarkDialogRecord* out) {
  if (!IsRecord(record) || !out) return NVX_INVALID_ARGUMENT;
  // Zeroed so that the texts past `count` stay empty; a 'D' record fills three of the six.
  VarkDialogRecord r{};
  switch (VarkRecord_getLetter(record)) {
    case 'D':
      r.kind = 0;
      r.count = 3;
      break;
    case 'N':
      r.kind = 1;
      r.count = 5;
      break;
    case 'P':
      r.kind = 2;
      r.count = 6;
      break;
    default: return NVX_INVALID_ARGUMENT;
  }
  VarkCursor c = Data(record);
  for (int i = 0; i < r.count; i++) r.texts[i] = VarkCursor_text(&c);
  if (c.status == NVX_OK) *out = r;
  return c.status;
}

// With `copy`, ownership is split: `r.copy` holds the three fixed texts in one block, and each
// entry text has its own. `*out` is written only after all copies succeed, so each failure path
// must free what was made so far.
int VarkRecord_readDownload(const VarkNode* record, bool copy, VarkDownloadRecord* out) {
  if (!IsRecord(record) || !out) return NVX_INVALID_ARGUMENT;
  VarkCursor c = Data(record);
  VarkDownloadRecord r{};
  r.first = VarkCursor_text(&c);
  r.size = VarkCursor_u64(&c);
  r.second = VarkCursor_text(&c);
  r.third = VarkCursor_text(&c);
  int status = ReadList<VarkDownloadEntry>(&c, &r.entries, [](VarkCursor* c, VarkDownloadEntry* e) {
    e->kind = VarkCursor_u8(c);
    e->text = VarkCursor_text(c);
  });
  if (status != NVX_OK) return status;
  if (copy) {
    size_t total = size_t(r.first.length) + r.second.length + r.third.length;
    // At least one byte is requested, because VarkRecord_freeDownload takes a non-null `copy` as
    // the sign that the entry texts are owned.
    r.copy = static_cast<uint8_t*>(NvxMemory_alloc(total ? total : 1));
    if (!r.copy) {
      DestroyList(&r.entries);
      return NVX_NO_MEMORY;
    }
    uint8_t* p = r.copy;
    // Packs the texts end to end without terminators, so the stored lengths are the only bounds.
    // Texts of 8, 4 and 3 bytes take 15 bytes and start at offsets 0, 8 and 12.
    for (VarkText* text : {&r.first, &r.second, &r.third}) {
      if (text->length) memcpy(p, text->bytes, text->length);
      text->bytes = p;
      p += text->length;
    }
    uint16_t n = NvxVector_count(r.entries);
    for (uint16_t i = 0; i < n; i++) {
      auto* e = static_cast<VarkDownloadEntry*>(NvxVector_at(r.entries, i));
      if (!CopyText(&e->text)) {
        // The entries before this one hold copies; the rest still point into the document.
        for (uint16_t j = 0; j < i; j++) {
          NvxMemory_free(const_cast<uint8_t*>(static_cast<VarkDownloadEntry*>(NvxVector_at(r.entries, j))->text.bytes));
        }
        DestroyList(&r.entries);
        NvxMemory_free(r.copy);
        return NVX_NO_MEMORY;
      }
    }
  }
  *out = r;
  return NVX_OK;
}

void VarkRecord_freeDownload(VarkDownloadRecord* record) {
  if (!record) return;
  // Without `copy` the entry texts point into the document and must not be freed. The texts go
  // before the list, since the list holds their pointers.
  if (record->copy && record->entries) {
    uint16_t n = NvxVector_count(record->entries);
    for (uint16_t i = 0; i < n; i++) {
      auto* e = static_cast<VarkDownloadEntry*>(NvxVector_at(record->entries, i));
      NvxMemory_free(const_cast<uint8_t*>(e->text.bytes));
    }
  }
  DestroyList(&record->entries);
  NvxMemory_free(record->copy);
  record->copy = nullptr;
}

// ---- 'O' ----

namespace {

// A node of another kind counts as having no data, which gives it a patch count of 0.
int32_t PatchDataLength(const VarkNode* record) { return IsRecord(record) ? record->length - HeaderSize(record) : 0; }

}  // namespace

int32_t VarkRecord_getPatchCount(const VarkNode* record) {
  int32_t n = PatchDataLength(record);
  // The data is a stamp followed by whole entries of 9 bytes. Lengths 19 and 20 both give 2, while
  // 9 gives 8 / 9 = 0: the last entry is counted only if at least one more byte comes with it.
  return n > 0 ? (n - 1) / vf::kPatchEntrySize : 0;
}

uint16_t VarkRecord_getPatchStamp(const VarkNode* record) {
  int32_t k = PatchDataLength(record) % vf::kPatchEntrySize;
  VarkCursor c = Data(record);
  uint32_t stamp = 0;
  // Up to 8 bytes may precede the entries, and the mask keeps the last two: 0x10, 0x11, 0x12 gives
  // 0x1112. With no such byte the loop does not run and the stamp is 0.
  for (int32_t i = 0; i < k; i++) stamp = (stamp << 8 | VarkCursor_u8(&c)) & 0xFFFF;
  return c.status == NVX_OK ? uint16_t(stamp) : 0;
}

int VarkRecord_getPatchEntry(const VarkNode* record, int32_t index, VarkPatchEntry* entry) {
  if (!IsRecord(record) || !entry || index < 0 || index >= VarkRecord_getPatchCount(record)) {
    return NVX_INVALID_ARGUMENT;
  }
  VarkCursor c = Data(record);
  // Skips the stamp, then the earlier entries: with 20 data bytes, entry 1 starts at 2 + 9 = 11
  // and ends at 20. The product is taken in 64 bits so that a large index cannot overflow.
  VarkCursor_skip(&c, PatchDataLength(record) % vf::kPatchEntrySize + int64_t(index) * vf::kPatchEntrySize);
  VarkPatchEntry e;
  e.source = int32_t(VarkCursor_u24(&c));
  e.destination = int32_t(VarkCursor_u24(&c));
  e.length = int32_t(VarkCursor_u24(&c));
  if (c.status == NVX_OK) *entry = e;
  return c.status;
}

int VarkRecord_getPatchEntries(const VarkNode* record, VarkPatchEntry** entries, int32_t* count) {
  if (!IsRecord(record) || !entries || !count) return NVX_INVALID_ARGUMENT;
  *entries = nullptr;
  *count = 0;
  int32_t n = VarkRecord_getPatchCount(record);
  // No entries is a success with a null array, not an error.
  if (n == 0) return NVX_OK;
  auto* all = static_cast<VarkPatchEntry*>(NvxMemory_calloc(size_t(n), sizeof(VarkPatchEntry)));
  if (!all) return NVX_NO_MEMORY;
  for (int32_t i = 0; i < n; i++) {
    int status = VarkRecord_getPatchEntry(record, i, &all[i]);
    // One unreadable entry fails the whole call; the outputs keep the null and 0 set above.
    if (status != NVX_OK) {
      NvxMemory_free(all);
      return status;
    }
  }
  *entries = all;
  *count = n;
  return NVX_OK;
}
