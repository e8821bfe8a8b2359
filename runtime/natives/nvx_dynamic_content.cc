/*
 * Holds the blocks of bytes that go out as page-request parameters and applies the records the
 * page server pushes back. The campaign and routing versions live in the settings store, and block
 * 0 carries copies of them. Applying a pushed routing or campaign record writes the store; the
 * settings listener registered at creation then brings the new version into block 0, so later
 * requests report what was applied. Other pushed records go on to the program through the VM entry
 * calls, and Speed Dial pushes that fail the checks are noted by id in block 2.
 */
#include "runtime/natives/nvx_dynamic_content.h"

#include <cstring>

#include "runtime/core/nvx_list.h"
#include "runtime/core/nvx_memory.h"
#include "runtime/core/nvx_status.h"
#include "runtime/core/nvx_vector.h"
#include "runtime/device/nvx_client.h"
#include "runtime/host/nvx_host_services.h"
#include "runtime/host/nvx_vm_instance.h"
#include "runtime/io/nvx_buffer.h"
#include "runtime/io/nvx_file.h"
#include "runtime/natives/nvx_dynamic_content_format.h"
#include "runtime/natives/nvx_vm_entry.h"
#include "runtime/routing/traffic_routing.h"
#include "runtime/store/nvx_settings.h"
#include "runtime/store/nvx_settings_format.h"
#include "sdk/foundation/log.h"

namespace ini = nvx_settings_format;
namespace fmt = nvx_dynamic_content_format;
namespace routing_format = traffic_routing_format;

// The record owns its blocks and frees them in NvxDynamicContent_destroy; the instance is only
// borrowed. A block stays null until something fills it, and a null or empty block sends no
// parameter.
struct _NvxDynamicContent {
  _NvxVMInstance* instance;
  // Two blocks have a layout this code relies on. Block 0 is a count byte, the program's checksums
  // if there are some, then the campaign and routing version records, which stay the last bytes.
  // Block 2 is a count byte followed by the rejected ids.
  NvxBuffer* headers[fmt::kBlockCount];
  NvxSettings* listening;  // the store the settings listener is registered with
};

namespace {

// Answers 0 when there is no store or the value cannot be read, so 0 doubles as "nothing applied
// yet". A routing push of version 0 therefore counts as already applied while no version is
// stored.
uint32_t ReadVersion(const char* section, const char* key) {
  uint32_t value = 0;
  NvxSettings* settings = NvxSettings_get();
  if (!settings || NvxSettings_getUInt(settings, section, key, &value) != NVX_OK) return 0;
  return value;
}

// Big-endian whatever the machine's byte order: 258 is written as 0, 0, 1, 2.
void PutU32(uint8_t* p, uint32_t v) {
  p[0] = uint8_t(v >> 24);
  p[1] = uint8_t(v >> 16);
  p[2] = uint8_t(v >> 8);
  p[3] = uint8_t(v);
}

// Each byte is widened before its shift; a first byte of 128 or more shifted by 24 as a plain int
// would not fit one.
uint32_t GetU32(const uint8_t* p) { return uint32_t(p[0]) << 24 | uint32_t(p[1]) << 16 | uint32_t(p[2]) << 8 | p[3]; }

// Appends the type byte and the big-endian version. The block must already hold its count byte,
// and the count rises only once the record is in, so it does not cover a record that failed to
// append.
int AppendVersion(NvxBuffer* block, uint8_t type, uint32_t version) {
  uint8_t record[fmt::kVersionRecordSize] = {type};
  PutU32(record + 1, version);
  int status = NvxBuffer_append(block, record, sizeof record);
  if (status == NVX_OK) block->data[0]++;
  return status;
}

// Block 0 with its count byte and the two version records, made when it does not exist.
int BuildVersionHeader(_NvxDynamicContent* record, uint32_t room) {
  // A reference to the record's slot, so a block created here is stored in the record at once.
  // Callers come here only while the slot is empty; on an existing block the two records would be
  // appended a second time.
  NvxBuffer*& block = record->headers[fmt::kVersionBlock];
  if (!block) {
    int status = NvxBuffer_create(&block, room);
    if (status != NVX_OK) return status;
    const uint8_t count = 0;
    NvxBuffer_append(block, &count, 1);
  }
  // The order is fixed: campaign first, routing last. OnSettingChanged finds each version by its
  // distance from the end of the block, and NvxDynamicContent_setChecksums moves the two records
  // as one piece.
  int status = AppendVersion(block, fmt::kTypeCampaign, ReadVersion(ini::kGeneralSection, ini::kCampaignVersionKey));
  if (status == NVX_OK)
    status = AppendVersion(block, fmt::kTypeRouting, ReadVersion(ini::kTrafficRoutingSection, ini::kRoutingVersionKey));
  return status;
}

// Copies the bytes into the block (made when missing and the bytes are not empty); the
// room follows the content when it is too small or more than twice as large.
int FillBlock(NvxBuffer*& block, const uint8_t* bytes, uint32_t length) {
  // The block is a reference to the record's slot, so one made here stays with the record. Length
  // 0 makes no block, but empties one that exists.
  if (!block) {
    if (length == 0) return NVX_OK;
    int status = NvxBuffer_create(&block, length);
    if (status != NVX_OK) return status;
  }
  // Keeps the room while it is between one and about two times the content. With a capacity of
  // 100, a length of 50 leaves it alone, 40 shrinks it to 40 and 120 grows it. Length 0 keeps the
  // room for the next fill.
  if (length > 0 && (block->capacity < length || block->capacity / 2 > length)) {
    int status = NvxBuffer_resize(block, length);
    if (status != NVX_OK) return status;
  }
  block->length = 0;
  block->mark = 0;
  return NvxBuffer_append(block, bytes, length);
}

// Keeps the version copies in block 0 in step with the store. ApplyRouting and ApplyCampaign write
// only the store, so without this listener requests would go on carrying the versions read when
// the block was built.
void OnSettingChanged(void* userData, int32_t event, void* data) {
  auto* record = static_cast<_NvxDynamicContent*>(userData);
  auto* change = static_cast<const NvxSettingsChange*>(data);
  if (event != 0 || !record || !change || !change->section || !change->key) return;
  uint32_t fromEnd = 0;
  const char* section = nullptr;
  if (!strcmp(change->section, ini::kGeneralSection) && !strcmp(change->key, ini::kCampaignVersionKey)) {
    fromEnd = fmt::kCampaignVersionFromEnd;
    section = ini::kGeneralSection;
  } else if (!strcmp(change->section, ini::kTrafficRoutingSection) && !strcmp(change->key, ini::kRoutingVersionKey)) {
    fromEnd = fmt::kRoutingVersionFromEnd;
    section = ini::kTrafficRoutingSection;
  } else {
    return;
  }
  if (!record->headers[fmt::kVersionBlock] && BuildVersionHeader(record, fmt::kFreshVersionBlockSize) != NVX_OK) return;
  NvxBuffer* block = record->headers[fmt::kVersionBlock];
  // A block whose building stopped half-way is shorter than this, and counting back from its end
  // would hit the wrong bytes or land before its start.
  if (block->length < fmt::kFreshVersionBlockSize) return;
  // Counted from the end because checksums of varying length may stand in front. With records of 5
  // bytes (type and version) the routing version begins 4 bytes before the end and the campaign
  // version 9; in a fresh block of 11 bytes those are offsets 7 and 2.
  PutU32(block->data + block->length - fromEnd, ReadVersion(section, change->key));
}

// The page server's routing rules on disk: written beside the file, flushed, then renamed
// over it, so the file holds the old rules or the new ones, never a part.
int WriteRoutingRules(const uint8_t* bytes, uint32_t length) {
  // The length leaves out the name's NUL while the suffix is copied with its own, so the joined
  // name ends in exactly one. A name of 10 characters and a suffix of 4 need 15 bytes.
  constexpr size_t kFileLength = sizeof routing_format::kPageServerRulesFile - 1;
  char fresh[kFileLength + sizeof routing_format::kNewFileSuffix];
  memcpy(fresh, routing_format::kPageServerRulesFile, kFileLength);
  memcpy(fresh + kFileLength, routing_format::kNewFileSuffix, sizeof routing_format::kNewFileSuffix);
  NvxPlatformFile* file = NvxPlatformFile_open(fresh, NVX_FILE_WRITE);
  if (!file) return NVX_WRITE_FAILED;
  // An empty rule set writes nothing and still replaces the file, with an empty one. The casts
  // hold because ApplyRouting has turned away lengths above INT32_MAX.
  bool written = length == 0 || NvxPlatformFile_write(bytes, int32_t(length), file) == int32_t(length);
  // The call stands before "&& written" here and in the next line, so the file is flushed and
  // closed even after a failed write; the other way round, a failure would leave it open.
  written = NvxPlatformFile_sync(file) == 0 && written;
  written = NvxPlatformFile_close(file) == 0 && written;
  if (!written) {
    NvxFile_delete(fresh);
    return NVX_WRITE_FAILED;
  }
  int status = NvxFile_rename(fresh, routing_format::kPageServerRulesFile, true);
  // Flushes the folder entry as well, so that the rename itself lasts. The result is not looked
  // at, as the new file is already in place.
  if (status == NVX_OK) NvxPlatformFile_syncFolder(routing_format::kPageServerRulesFile);
  return status;
}

// The steps run from parsing to storing the version, and the version comes last on purpose: it
// marks the rules as applied. If the write fails, the new rules are in use but the old version
// stays stored, so the same push is not skipped by the version test when it comes again.
void ApplyRouting(_NvxDynamicContent* record, const NvxPushedRecord& pushed) {
  if (pushed.version == ReadVersion(ini::kTrafficRoutingSection, ini::kRoutingVersionKey)) return;
  if (pushed.dataLength > uint32_t(INT32_MAX)) return;
  if (TrafficRouting_installVeskRules(pushed.data, int32_t(pushed.dataLength)) != NVX_OK) {
    sdk::Log::write("%s: pushed routing rules version %u do not parse; the old rules stay",
                    routing_format::kPageServerRulesFile, pushed.version);
    return;
  }
  // Both connections start over on the new routes.
  const QuorConnectionServices* quor = QuorConnectionServices_get();
  if (_QuorConnection* shared = quor->retainShared()) {
    quor->requestNetworkTest(shared, 0);
    quor->scheduleReset(shared, 1, 1);
    quor->release(shared);
  }
  // The instance's own connection is separate from the shared one and is borrowed from the
  // instance, so it is neither retained nor released here.
  if (record->instance && record->instance->nrConnection) quor->scheduleReset(record->instance->nrConnection, 1, 1);
  int status = WriteRoutingRules(pushed.data, pushed.dataLength);
  if (status != NVX_OK) {
    sdk::Log::write("%s: pushed routing rules version %u cannot be written (status %d)",
                    routing_format::kPageServerRulesFile, pushed.version, status);
    return;
  }
  if (NvxSettings* settings = NvxSettings_get())
    NvxSettings_setUInt(settings, ini::kTrafficRoutingSection, ini::kRoutingVersionKey, pushed.version);
}

// The data is a two-byte big-endian length followed by the text. Unlike routing, the version is
// not compared first, so a repeated push is stored and announced again.
void ApplyCampaign(_NvxDynamicContent* record, const NvxPushedRecord& pushed) {
  NvxSettings* settings = NvxSettings_get();
  // The text's length must lie inside the data.
  if (!settings || pushed.dataLength < fmt::kCampaignLengthSize) return;
  uint32_t length = uint32_t(pushed.data[0]) << 8 | pushed.data[1];
  // Cannot wrap, as the data was just found to hold the length field. Data of 7 bytes may announce
  // a text of up to 5; a length of 6 drops the record. Bytes after the text are ignored.
  if (length > pushed.dataLength - fmt::kCampaignLengthSize) return;
  const char* text = reinterpret_cast<const char*>(pushed.data + fmt::kCampaignLengthSize);
  // The pushed text has no NUL, and the store is given -1 for the length, hence the terminated
  // copy. An empty text leaves the stored campaign as it is, while the version still moves on and
  // the program is told of length 0.
  if (length > 0) {
    char* copy = static_cast<char*>(NvxMemory_alloc(length + 1));
    if (!copy) return;
    memcpy(copy, text, length);
    copy[length] = 0;
    int status = NvxSettings_setString(settings, ini::kGeneralSection, ini::kCampaignKey, copy, -1);
    NvxMemory_free(copy);
    if (status != NVX_OK) return;
  }
  // Stored only after the text, so a failure above keeps the old version. The program hears of the
  // campaign only when both are kept.
  if (NvxSettings_setUInt(settings, ini::kGeneralSection, ini::kCampaignVersionKey, pushed.version) == NVX_OK)
    NvxVMEntry_dynamicContentNewCampaign(record->instance, text, int32_t(length));
}

// Hands the payload to the program as it came, except for the extra-config type: there the
// client's own extra config is joined on behind the pushed bytes. When the client has none, the
// pushed bytes go alone.
void ApplyPayload(_NvxDynamicContent* record, const NvxPushedRecord& pushed, uint8_t type) {
  const uint8_t* extra = nullptr;
  int32_t extraLength = 0;
  if (type == fmt::kTypeExtraConfig && (NvxClient_getExtraConfig(&extra, &extraLength) != NVX_OK || !extra))
    extraLength = 0;
  if (extraLength <= 0) {
    NvxVMEntry_dynamicContentNewPayload(record->instance, type, int32_t(pushed.version), pushed.data,
                                        int32_t(pushed.dataLength));
    return;
  }
  // Added in 64 bits, since a 32-bit sum could wrap: 4294967290 + 10 would come out as 4, and the
  // copies below would run far past the allocation.
  uint64_t total = uint64_t(pushed.dataLength) + uint64_t(extraLength);
  if (total > uint64_t(INT32_MAX)) return;
  auto* joined = static_cast<uint8_t*>(NvxMemory_alloc(size_t(total)));
  if (!joined) return;
  if (pushed.dataLength > 0) memcpy(joined, pushed.data, pushed.dataLength);
  memcpy(joined + pushed.dataLength, extra, size_t(extraLength));
  NvxVMEntry_dynamicContentNewPayload(record->instance, type, int32_t(pushed.version), joined, int32_t(total));
  NvxMemory_free(joined);
}

// A null text is fine as long as it claims no length.
bool TextOk(const NvxEventText& text) { return text.bytes || text.length == 0; }

// Adds the id to block 2 once; the count byte holds at most 255 ids.
void Reject(_NvxDynamicContent* record, uint32_t id) {
  NvxBuffer*& block = record->headers[fmt::kRejectedSpeedDialBlock];
  if (!block && NvxBuffer_create(&block, 1 + fmt::kRejectedIdSize) != NVX_OK) return;
  // True for a block just created, and for one whose count byte could not be appended on an
  // earlier call.
  if (block->length == 0) {
    const uint8_t count = 0;
    if (NvxBuffer_append(block, &count, 1) != NVX_OK) return;
  }
  uint32_t count = block->data[0];
  // Looking first keeps a push that is rejected repeatedly from filling the list. With ids of 4
  // bytes, entry 2 is read at 1 + 2 * 4 = 9.
  for (uint32_t i = 0; i < count; i++)
    if (GetU32(block->data + 1 + i * fmt::kRejectedIdSize) == id) return;
  // The count is a single byte: a 256th id would turn it to 0 and hide the whole list. Nothing
  // takes ids out again, so a full list stays full until the record is destroyed.
  if (count >= fmt::kMaxRejectedIds) return;
  uint8_t bytes[fmt::kRejectedIdSize];
  PutU32(bytes, id);
  if (NvxBuffer_append(block, bytes, sizeof bytes) == NVX_OK) block->data[0]++;
}

// The items of a vector of records of type T; none when the vector holds another type.
template <typename T>
uint16_t ItemsOf(const NvxVector* vector) {
  return vector && vector->itemSize == sizeof(T) ? NvxVector_count(vector) : 0;
}

// The index must be below what ItemsOf answered for the same type; the item is used without a
// further test.
template <typename T>
const T& ItemAt(const NvxVector* vector, uint16_t i) {
  return *static_cast<const T*>(NvxVector_at(vector, i));
}

}  // namespace

// Works without a settings store too: the versions are then 0 and no listener is registered, not
// even if a store appears later. On failure *out is null and nothing is left behind.
int NvxDynamicContent_create(_NvxDynamicContent** out, _NvxVMInstance* instance) {
  if (!out) return NVX_INVALID_ARGUMENT;
  *out = static_cast<_NvxDynamicContent*>(NvxMemory_calloc(1, sizeof(_NvxDynamicContent)));
  if (!*out) return NVX_NO_MEMORY;
  _NvxDynamicContent* record = *out;
  record->instance = instance;
  int status = BuildVersionHeader(record, fmt::kFreshVersionBlockSize);
  NvxSettings* settings = NvxSettings_get();
  if (status == NVX_OK && settings) {
    status = NvxSettings_addListener(settings, OnSettingChanged, record);
    // Set only once the listener is registered, so that NvxDynamicContent_destroy, which also
    // cleans up a failed creation, does not remove one that was never added.
    if (status == NVX_OK) record->listening = settings;
  }
  if (status != NVX_OK) {
    NvxDynamicContent_destroy(record);
    *out = nullptr;
  }
  return status;
}

void NvxDynamicContent_destroy(_NvxDynamicContent* record) {
  if (!record) return;
  // The store may already be gone at shutdown: only the one still in place holds us.
  if (record->listening && record->listening == NvxSettings_get())
    NvxSettings_removeListener(record->listening, OnSettingChanged, record);
  for (NvxBuffer* block : record->headers) NvxBuffer_destroy(block);
  NvxMemory_free(record);
}

// The bytes still belong to the record and hold only until the block next changes. A block that
// was never filled is a success with null and 0, not an error.
int NvxDynamicContent_getHeader(const _NvxDynamicContent* record, int32_t block, const uint8_t** outBytes,
                                uint32_t* outLength) {
  if (!record || !outBytes || !outLength || block < 0 || block >= fmt::kBlockCount) return NVX_INVALID_ARGUMENT;
  const NvxBuffer* b = record->headers[block];
  *outBytes = b ? b->data : nullptr;
  *outLength = b ? b->length : 0;
  return NVX_OK;
}

// Replaces everything in front of the two version records with the program's checksums, whose
// first byte is their count. Null or empty bytes bring the block back to its fresh form.
int NvxDynamicContent_setChecksums(_NvxDynamicContent* record, const uint8_t* bytes, uint32_t length) {
  if (!record) return NVX_INVALID_ARGUMENT;
  if (!bytes) length = 0;
  // The count byte needs its place even without checksums, so m is at least 1. With 21 bytes whose
  // count is 4 and version records of 5 bytes, the versions move to offset 21, the size is 31 and
  // the count becomes 6.
  uint32_t m = length >= 2 ? length : 1;
  uint32_t size = m + fmt::kVersionRecordsSize;
  NvxBuffer*& block = record->headers[fmt::kVersionBlock];
  if (!block) {
    int status = BuildVersionHeader(record, size);
    if (status != NVX_OK) return status;
  }
  if (block->length < fmt::kFreshVersionBlockSize) return NVX_FAILED;
  uint8_t versions[fmt::kVersionRecordsSize];
  // Taken out before the resize and the copies below: a shrinking block could lose its tail, and
  // longer checksums would overwrite it.
  memcpy(versions, block->data + block->length - fmt::kVersionRecordsSize, sizeof versions);
  if (block->capacity < size || block->capacity / 2 > size) {
    int status = NvxBuffer_resize(block, size);
    if (status != NVX_OK) return status;
  }
  // Bytes between the old and the new length are written below before anyone reads them.
  memcpy(block->data + m, versions, sizeof versions);
  block->length = size;
  block->mark = 0;
  if (length > 0) {
    memcpy(block->data, bytes, length);
    block->data[0] = uint8_t(block->data[0] + fmt::kVersionRecordCount);
  } else {
    // No checksums of the program's: the block counts its two version records alone.
    block->data[0] = fmt::kVersionRecordCount;
  }
  return NVX_OK;
}

// The bytes must not be null even when the length is 0. Length 0 is how the program withdraws a
// block: it becomes empty and its parameter is left out of later requests.
int NvxDynamicContent_setHeader(_NvxDynamicContent* record, int32_t block, const uint8_t* bytes, uint32_t length) {
  // Only the program's own blocks: block 0 and block 2 are the client's, block 1 is never
  // filled.
  if (!record || !bytes || block < fmt::kSpeedDialPushBlock || block >= fmt::kBlockCount) return NVX_INVALID_ARGUMENT;
  return FillBlock(record->headers[block], bytes, length);
}

int NvxDynamicContent_setSpeedDialPushHeader(_NvxDynamicContent* record, const uint8_t* bytes, uint32_t length) {
  return NvxDynamicContent_setHeader(record, fmt::kSpeedDialPushBlock, bytes, length);
}

int NvxDynamicContent_setClearedSpeedDialsHeader(_NvxDynamicContent* record, const uint8_t* bytes, uint32_t length) {
  return NvxDynamicContent_setHeader(record, fmt::kClearedSpeedDialsBlock, bytes, length);
}

int NvxDynamicContent_setSpeedDialUsageHeader(_NvxDynamicContent* record, const uint8_t* bytes, uint32_t length) {
  return NvxDynamicContent_setHeader(record, fmt::kSpeedDialUsageBlock, bytes, length);
}

// Passes the filled blocks to the setter in block order, each under its own parameter number;
// target is handed through untouched. The first failure ends the walk, and the blocks before it
// have been passed on by then.
int NvxDynamicContent_writeRequestHeaders(_NvxDynamicContent* record, NvxRequestParameterSetter set, void* target) {
  if (!record || !set) return NVX_INVALID_ARGUMENT;
  for (int32_t i = 0; i < fmt::kBlockCount; i++) {
    const NvxBuffer* block = record->headers[i];
    if (!block || block->length == 0) continue;
    int status = set(target, fmt::kBlockParameters[i], block->data, block->length);
    if (status != NVX_OK) return status;
  }
  return NVX_OK;
}

// Applies the records in their order, so a second routing record is compared with the version the
// first one stored. Types other than routing and campaign are not judged here but left to the
// program.
void NvxDynamicContent_applyRecords(_NvxDynamicContent* record, _NvxVector* records) {
  if (!record) return;
  uint16_t count = ItemsOf<NvxPushedRecord>(records);
  for (uint16_t i = 0; i < count; i++) {
    const NvxPushedRecord& pushed = ItemAt<NvxPushedRecord>(records, i);
    // A record without a type, or with data it does not hold, is passed over.
    if (!pushed.key || pushed.keyLength == 0 || (!pushed.data && pushed.dataLength > 0)) continue;
    uint8_t type = pushed.key[0];
    if (type == fmt::kTypeRouting)
      ApplyRouting(record, pushed);
    else if (type == fmt::kTypeCampaign)
      ApplyCampaign(record, pushed);
    else
      ApplyPayload(record, pushed, type);
  }
}

void NvxDynamicContent_applySpeedDialPush(_NvxDynamicContent* record, _NvxVector* records) {
  if (!record) return;
  uint16_t count = ItemsOf<NvxSpeedDialPushRecord>(records);
  for (uint16_t i = 0; i < count; i++) {
    const NvxSpeedDialPushRecord& push = ItemAt<NvxSpeedDialPushRecord>(records, i);
    bool wellFormed = TextOk(push.first) && TextOk(push.second) && (push.payload || push.payloadLength == 0);
    bool typeOk = push.type >= fmt::kFirstSpeedDialType && push.type <= fmt::kLastSpeedDialType;
    // A push must bring both its second text and a payload, or nothing at all; the first text may
    // be missing from a full one. A second text without a payload is neither, and its id is
    // rejected.
    bool complete = push.second.length > 0 && push.payloadLength > 0;
    bool empty = push.first.length == 0 && push.second.length == 0 && push.payloadLength == 0;
    if (wellFormed && typeOk && (complete || empty)) {
      // The program counts the types from 0, so the types 1 to 9 reach it as 0 to 8.
      NvxVMEntry_speedDialPushNewPayload(record->instance, int32_t(push.id), push.type - 1, push.first.bytes,
                                         push.first.length, push.second.bytes, push.second.length, push.payload,
                                         push.payloadLength);
    } else {
      Reject(record, push.id);
    }
  }
}

void NvxDynamicContent_flushSpeedDialPush(_NvxDynamicContent* record) {
  if (record) NvxVMEntry_speedDialPushClearDeleted(record->instance);
}

// The program gets one bracketed sequence: start, the groups, the entries, end. If the start
// cannot be queued nothing follows it, so no end arrives without its start.
void NvxDynamicContent_applyPushedSpeedDials(_NvxDynamicContent* record, const void* groupsRecord) {
  auto* pushed = static_cast<const NvxPushedSpeedDials*>(groupsRecord);
  if (!record || !pushed || (!pushed->start && pushed->startLength > 0) || pushed->startLength > uint32_t(INT32_MAX))
    return;
  _NvxVMInstance* instance = record->instance;
  if (NvxVMEntry_queueStartProcessPushedSpeedDials(instance, pushed->start, int32_t(pushed->startLength)) != NVX_OK)
    return;
  uint16_t groups = ItemsOf<NvxPushedSpeedDialGroup>(pushed->groups);
  for (uint16_t i = 0; i < groups; i++) {
    const NvxPushedSpeedDialGroup& g = ItemAt<NvxPushedSpeedDialGroup>(pushed->groups, i);
    // A malformed group is passed over alone, as is a malformed entry below; the rest still goes
    // out and the end is still queued. The length test keeps the cast to int32_t from turning
    // negative.
    if (!TextOk(g.text) || (!g.bytes && g.length > 0) || g.length > uint32_t(INT32_MAX)) continue;
    NvxVMEntry_queueProcessPushedSpeedDialGroup(instance, g.flag, g.text.bytes, g.text.length, g.bytes,
                                                int32_t(g.length));
  }
  uint16_t entries = ItemsOf<NvxPushedSpeedDialEntry>(pushed->entries);
  for (uint16_t i = 0; i < entries; i++) {
    const NvxPushedSpeedDialEntry& e = ItemAt<NvxPushedSpeedDialEntry>(pushed->entries, i);
    if (!TextOk(e.first) || !TextOk(e.second) || (!e.bytes && e.length > 0) || e.length > uint32_t(INT32_MAX)) continue;
    NvxVMEntry_queueProcessPushedSpeedDial(instance, e.flag, e.bytes, int32_t(e.length), e.first.bytes, e.first.length,
                                           e.second.bytes, e.second.length, e.a, e.b);
  }
  NvxVMEntry_queueEndProcessPushedSpeedDials(instance);
}
