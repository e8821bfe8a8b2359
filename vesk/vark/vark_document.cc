/*
 * Holds one page as a byte buffer and answers questions about its frame and nodes section. A
 * document starts empty, as a ready-made placeholder or from a file; in the last case a walk over
 * the nodes settles the form of its positions before the caller gets it. Section starts begin at
 * -1 and the two section lengths are cached on their first successful read, so the setters that
 * move a section also drop the cache tied to it. The integer and text readers share one bounds
 * check against the current buffer length, which lets them work on a document that is still
 * filling. Saving marks the header node in memory first and then writes the whole buffer.
 */
#include "vesk/vark/vark_document.h"

#include <cstring>

#include "runtime/core/nvx_globals.h"
#include "runtime/core/nvx_memory.h"
#include "runtime/core/nvx_status.h"
#include "runtime/core/nvx_thread.h"
#include "runtime/io/nvx_buffer.h"
#include "runtime/io/nvx_file.h"
#include "vesk/vark/vark_format.h"
#include "vesk/vark/vark_node.h"
#include "vesk/vark/vark_node_reader.h"

namespace vf = vark_format;

namespace {

// Positions and lengths are handed out as int32, so create and append refuse to go past what that
// type can hold.
constexpr uint32_t kMaxDocumentLength = INT32_MAX;
// The placeholder's frame: three length nodes before its header.
constexpr int32_t kPlaceholderFrame = 3 * vf::kLengthNodeSize;
constexpr uint8_t kPlaceholderFlags = 3;
constexpr uint16_t kPlaceholderMaxAge = 0xFFFF;

// Stores the low 16 bits, high byte first, and drops whatever lies above them, so callers check
// the range beforehand: 0x1234 becomes 12 34.
void PutU16(uint8_t* p, uint32_t v) {
  p[0] = uint8_t(v >> 8);
  p[1] = uint8_t(v);
}

void PutU24(uint8_t* p, uint32_t v) {
  p[0] = uint8_t(v >> 16);
  p[1] = uint8_t(v >> 8);
  p[2] = uint8_t(v);
}

// The u24 of a frame length node, or -1 while it is not in the buffer.
int32_t LengthNodeValue(const VarkDocument* d, int32_t position) {
  // An unknown section start leads to a negative position here and gives the "not there yet"
  // result without a read.
  if (position < 0) return -1;
  int error = NVX_OK;
  uint32_t value = VarkDocument_readUInt(d, position, vf::kLengthNodeSize, &error);
  // A u24 is at most 16777215, so the cast stays positive and -1 cannot be confused with a stored
  // length, not even with a stored 0.
  return error == NVX_OK ? int32_t(value) : -1;
}

// Walks every node of the document with a reader; `visit` sees each node and may end
// the walk with a status (VARK_END_OF_NODES ends it as a success).
template <typename Visit>
int WalkNodes(VarkDocument* d, bool resolve, Visit visit) {
  VarkNodeReader* reader = nullptr;
  int status = VarkNodeReader_create(&reader, d);
  if (status != NVX_OK) return status;
  VarkNodeReader_setRaw(reader, !resolve);
  VarkNode* node = nullptr;
  // The node is freed once, after the loop, so a visitor must not keep the pointer beyond the
  // walk.
  while ((status = VarkNodeReader_next(reader, &node, true, nullptr)) == NVX_OK) {
    status = visit(node);
    if (status != NVX_OK) break;
  }
  VarkNode_free(node);
  VarkNodeReader_release(reader);
  // The reader's own end and a visitor's early stop arrive as the same status and both become
  // success; a cut document or a failing visitor passes its status on to the caller.
  return status == VARK_END_OF_NODES ? NVX_OK : status;
}

// Saved copies without the mark store absolute positions; the rest of the system reads
// differences, so they are rewritten in memory once.
int MakeRelative(VarkDocument* d) {
  // One state serves the whole walk, because a difference depends on what the nodes before it left
  // there.
  VarkPositionState state{0, 0};
  return WalkNodes(d, false, [&state](VarkNode* node) {
    if (node->kind == VARK_NODE_HEADER) {
      uint8_t flags = 0;
      int status = VarkHeaderNode_getFlags(node, &flags);
      if (status != NVX_OK) return status;
      // The header node settles the matter: with the mark, the walk ends here as a success and
      // leaves the nodes behind the header as they are; without it, the walk goes on and rewrites
      // them.
      return (flags & vf::kFlagSavedCopy) ? VARK_END_OF_NODES : NVX_OK;
    }
    if (VarkNode_isPositionFree(node)) return int(NVX_OK);
    return VarkNode_makeRelative(node, &state);
  });
}

}  // namespace

int VarkDocument_create(VarkDocument** out, const void* bytes, uint32_t count, uint32_t capacity) {
  if (!out) return NVX_INVALID_ARGUMENT;
  *out = nullptr;
  // Null bytes are accepted only with a count of 0, which is how an empty document is made.
  if (count > kMaxDocumentLength || (!bytes && count > 0)) return NVX_INVALID_ARGUMENT;
  auto* d = static_cast<VarkDocument*>(NvxMemory_calloc(1, sizeof(VarkDocument)));
  if (!d) return NVX_NO_MEMORY;
  if (NvxBuffer_create(&d->buffer, capacity) != NVX_OK ||
      (bytes && NvxBuffer_append(d->buffer, bytes, count) != NVX_OK)) {
    NvxBuffer_destroy(d->buffer);
    NvxMemory_free(d);
    return NVX_NO_MEMORY;
  }
  d->refCount = 1;
  d->serialId = NvxGlobals_nextObjectId();
  // The zeroed record already has the right start values for stamps, version and file length.
  // These five need -1, because 0 is a real position and a real length.
  d->lengthNodePosition = -1;
  d->recordsStart = -1;
  d->recordsLength = -1;
  d->nodesStart = -1;
  d->nodesLength = -1;
  *out = d;
  return NVX_OK;
}

void VarkDocument_retain(VarkDocument* document) {
  if (document) NvxAtomic_increment(&document->refCount);
}

void VarkDocument_release(VarkDocument* document) {
  // The decrement gives the count before the subtraction, so 1 means that this caller held the
  // last reference.
  if (!document || NvxAtomic_decrement(&document->refCount) != 1) return;
  NvxBuffer_destroy(document->buffer);
  NvxMemory_free(document);
}

int VarkDocument_writePlaceholderHeader(uint8_t* out, uint32_t capacity, const char* url, int32_t urlLength,
                                        uint32_t* outSize) {
  if (url && urlLength < 0) urlLength = int32_t(strlen(url));
  if (!url) urlLength = 0;
  uint32_t size =
      uint32_t(vf::kHeaderTitleWide + vf::kHeaderTextCount * vf::kTextLengthSize + urlLength + vf::kHeaderTailWide);
  // The size is reported before the checks, so a call with a null out works as a size query
  // although it returns NVX_OVERFLOW.
  if (outSize) *outSize = size;
  if (urlLength > 0xFFFF || !out || capacity < size) return NVX_OVERFLOW;
  // Zero bytes make each text empty and each tail field 0, so the steps below fill in only what
  // differs or depends on the URL.
  memset(out, 0, size);
  out[vf::kHeaderVersion] = vf::kWideVersion;
  PutU16(out + vf::kHeaderWidth, 1);
  PutU24(out + vf::kHeaderHeight, 1);
  PutU16(out + vf::kHeaderMaxAgeWide, kPlaceholderMaxAge);
  // Title, second text and URL base stay empty; then the page URL.
  uint8_t* p = out + vf::kHeaderTitleWide + 3 * vf::kTextLengthSize;
  PutU16(p, uint32_t(urlLength));
  if (urlLength > 0) memcpy(p + vf::kTextLengthSize, url, size_t(urlLength));
  // Steps over the URL's length field and its bytes to the first byte behind the texts, where the
  // flags go.
  p += vf::kTextLengthSize + urlLength;
  *p = url ? kPlaceholderFlags : 0;  // stamp and data base offset stay 0
  return NVX_OK;
}

int VarkDocument_createPlaceholder(VarkDocument** out, const char* url, int32_t urlLength) {
  if (!out) return NVX_INVALID_ARGUMENT;
  *out = nullptr;
  uint32_t headerSize = 0;
  VarkDocument_writePlaceholderHeader(nullptr, 0, url, urlLength, &headerSize);
  // The size query above returns NVX_OVERFLOW in any case, so its status says nothing about the
  // URL; the limit is tested here, before anything is allocated.
  if (url && (urlLength < 0 ? strlen(url) : size_t(urlLength)) > 0xFFFF) return NVX_OVERFLOW;
  uint32_t total = kPlaceholderFrame + headerSize;
  VarkDocument* d = nullptr;
  int status = VarkDocument_create(&d, nullptr, 0, total);
  if (status != NVX_OK) return status;
  // The buffer was created empty with just this capacity; raising the length turns the space into
  // content before it is filled in.
  NvxBuffer_setLength(d->buffer, total);
  uint8_t* p = VarkDocument_pointerAt(d, 0);
  // The document length does not count its own node. With a header of 40 bytes the total is 49,
  // and the three nodes hold 46, 0 and 40.
  PutU24(p, total - vf::kLengthNodeSize);
  PutU24(p + vf::kLengthNodeSize, 0);
  PutU24(p + 2 * vf::kLengthNodeSize, headerSize);
  VarkDocument_writePlaceholderHeader(p + kPlaceholderFrame, headerSize, url, urlLength, nullptr);
  *out = d;
  return NVX_OK;
}

int VarkDocument_createFromFile(VarkDocument** out, const char* path) {
  if (!out) return NVX_INVALID_ARGUMENT;
  *out = nullptr;
  if (!path) return NVX_INVALID_ARGUMENT;
  NvxBuffer* buffer = nullptr;
  int status = NvxBuffer_createFromResource(&buffer, path);
  if (status != NVX_OK) return status;
  if (NvxBuffer_length(buffer) == 0) {
    NvxBuffer_destroy(buffer);
    return NVX_SHORT_READ;
  }
  VarkDocument* d = nullptr;
  status = VarkDocument_create(&d, nullptr, 0, 0);
  if (status != NVX_OK) {
    // Until the swap below, the loaded buffer belongs to this function and has to be destroyed by
    // hand; afterwards releasing the document frees it.
    NvxBuffer_destroy(buffer);
    return status;
  }
  // The document was created only for its initialised record, so its own buffer gives way to the
  // loaded one.
  NvxBuffer_destroy(d->buffer);
  d->buffer = buffer;
  d->fileLength = NvxBuffer_length(buffer);
  // A walk that fails midway may have rewritten some positions already, so the document is
  // released instead of being handed out half converted.
  status = MakeRelative(d);
  if (status != NVX_OK) {
    VarkDocument_release(d);
    return status;
  }
  *out = d;
  return NVX_OK;
}

int VarkDocument_markSaved(VarkDocument* document, bool resolve) {
  if (!document) return NVX_INVALID_ARGUMENT;
  // The walk continues behind the header to the end of the nodes. A document that is cut later on
  // therefore fails, although its header may already carry the mark.
  return WalkNodes(document, resolve, [](VarkNode* node) {
    return node->kind == VARK_NODE_HEADER ? VarkHeaderNode_markSaved(node) : int(NVX_OK);
  });
}

int VarkDocument_save(VarkDocument* document, const char* path) {
  if (!document || !path) return NVX_INVALID_ARGUMENT;
  // The mark has to be in the buffer before the bytes go out. It stays set in memory even when the
  // write then fails.
  int status = VarkDocument_markSaved(document, false);
  if (status != NVX_OK) return status;
  return NvxFile_writeAtomically(path, NvxBuffer_data(document->buffer), VarkDocument_getLength(document));
}

int VarkDocument_compact(VarkDocument* d) {
  if (!d) return NVX_INVALID_ARGUMENT;
  // The length also reads as 0 while its node has not arrived, so such a document is left alone
  // and reported as a success.
  if (VarkDocument_getRecordsLength(d) == 0) return NVX_OK;
  if (d->nodesStart < 0) return NVX_FAILED;
  // Read before the move: behind leading progress nodes the document-length node can lie at
  // position 6 or later, where the move would overwrite it.
  int32_t declared = VarkDocument_getDeclaredLength(d);
  // The nodes-length node travels along with its section. With the nodes start at 40, the bytes
  // from 37 on move to 6 and the nodes start becomes 9.
  int32_t from = d->nodesStart - vf::kLengthNodeSize;
  int32_t to = 2 * vf::kLengthNodeSize;
  if (NvxBuffer_move(d->buffer, uint32_t(from), uint32_t(to), NvxBuffer_length(d->buffer) - uint32_t(from)) != NVX_OK) {
    return NVX_FAILED;
  }
  uint8_t* p = VarkDocument_pointerAt(d, 0);
  PutU24(p, uint32_t(declared));
  PutU24(p + vf::kLengthNodeSize, 0);
  // Kept aside because setNodesStart below clears the stamp.
  uint16_t stamp = d->stamp;  // the header node has not changed
  d->lengthNodePosition = 0;
  VarkDocument_setRecordsStart(d, to);
  VarkDocument_setNodesStart(d, to + vf::kLengthNodeSize);
  d->stamp = stamp;
  // The setters above dropped both cached lengths. Reading them now fills the caches from the new
  // places, the records length with the 0 just written.
  VarkDocument_getRecordsLength(d);
  VarkDocument_getNodesLength(d);
  NvxBuffer_setMark(d->buffer, 0);
  return NVX_OK;
}

int VarkDocument_reserve(VarkDocument* document, uint32_t size) {
  if (!document) return NVX_INVALID_ARGUMENT;
  NvxBuffer* b = document->buffer;
  uint32_t capacity;
  // The growth step is added on top, so a caller that wants an exact size sets the step to 0
  // first; size 500 with a step of 1024 asks for 1524.
  if (__builtin_add_overflow(size, b->growth, &capacity)) return NVX_OVERFLOW;
  if (capacity < NvxBuffer_length(b)) capacity = NvxBuffer_length(b);
  int status = NvxBuffer_resize(b, capacity);
  NvxBuffer_setMark(b, 0);
  return status;
}

void VarkDocument_setGrowth(VarkDocument* document, uint32_t step) {
  if (document) NvxBuffer_setGrowth(document->buffer, step);
}

void VarkDocument_setBufferFlags(VarkDocument* document, uint32_t flags) {
  if (document) NvxBuffer_setFlags(document->buffer, flags);
}

int VarkDocument_append(VarkDocument* document, const void* bytes, uint32_t count) {
  if (!document) return NVX_INVALID_ARGUMENT;
  // Compares with the room left instead of adding, so a huge count cannot wrap around and pass the
  // test.
  if (count > kMaxDocumentLength - NvxBuffer_length(document->buffer)) return NVX_OVERFLOW;
  return NvxBuffer_append(document->buffer, bytes, count);
}

bool VarkDocument_isValidOffset(const VarkDocument* d, int32_t position) {
  return d && position >= 0 && NvxBuffer_isValidOffset(d->buffer, uint32_t(position));
}

uint8_t* VarkDocument_pointerAt(const VarkDocument* d, int32_t position) {
  if (!VarkDocument_isValidOffset(d, position)) return nullptr;
  return NvxBuffer_pointerAt(d->buffer, uint32_t(position));
}

bool VarkDocument_isValidNodeOffset(const VarkDocument* d, int32_t nodeOffset) {
  return d && d->nodesStart >= 0 && nodeOffset >= 0 &&
         VarkDocument_isValidOffset(d, VarkDocument_nodeToOffset(d, nodeOffset));
}

uint8_t* VarkDocument_nodePointer(const VarkDocument* d, int32_t nodeOffset) {
  return VarkDocument_isValidNodeOffset(d, nodeOffset)
             ? VarkDocument_pointerAt(d, VarkDocument_nodeToOffset(d, nodeOffset))
             : nullptr;
}

int32_t VarkDocument_nodeToOffset(const VarkDocument* d, int32_t nodeOffset) {
  if (!d || d->nodesStart < 0) return -1;
  // Summed in 64 bits, so a large node offset gives -1 instead of wrapping to a position that
  // looks valid.
  int64_t position = int64_t(d->nodesStart) + nodeOffset;
  return position < 0 || position > INT32_MAX ? -1 : int32_t(position);
}

int32_t VarkDocument_getLengthNodePosition(const VarkDocument* d) { return d->lengthNodePosition; }
void VarkDocument_setLengthNodePosition(VarkDocument* d, int32_t position) { d->lengthNodePosition = position; }

int32_t VarkDocument_getRecordsStart(const VarkDocument* d) { return d->recordsStart; }
void VarkDocument_setRecordsStart(VarkDocument* d, int32_t position) {
  d->recordsStart = position;
  // The length comes from the node just in front of the start, so the cached value is void once
  // the start moves.
  d->recordsLength = -1;
}

int32_t VarkDocument_getNodesStart(const VarkDocument* d) { return d->nodesStart; }
void VarkDocument_setNodesStart(VarkDocument* d, int32_t position) {
  d->nodesStart = position;
  d->nodesLength = -1;
  d->stamp = 0;
}

int32_t VarkDocument_getRecordsLength(VarkDocument* d) {
  // Only a successful read ends up in the cache. While the length node is missing the field stays
  // at -1, and the next call tries again.
  if (d->recordsLength < 0) {
    d->recordsLength = d->recordsStart < 0 ? -1 : LengthNodeValue(d, d->recordsStart - vf::kLengthNodeSize);
  }
  return d->recordsLength < 0 ? 0 : d->recordsLength;
}

int32_t VarkDocument_getNodesLength(VarkDocument* d) {
  if (d->nodesLength < 0) {
    d->nodesLength = d->nodesStart < 0 ? -1 : LengthNodeValue(d, d->nodesStart - vf::kLengthNodeSize);
  }
  return d->nodesLength < 0 ? 0 : d->nodesLength;
}

int32_t VarkDocument_getDeclaredLength(const VarkDocument* d) {
  // Not cached: each call reads the node at its current position.
  int32_t value = LengthNodeValue(d, d->lengthNodePosition);
  return value < 0 ? 0 : value;
}

int32_t VarkDocument_getLength(const VarkDocument* d) { return int32_t(NvxBuffer_length(d->buffer)); }
int32_t VarkDocument_getCapacity(const VarkDocument* d) { return int32_t(NvxBuffer_capacity(d->buffer)); }

int32_t VarkDocument_getNodesReceived(const VarkDocument* d) {
  if (d->nodesStart < 0) return 0;
  int32_t received = VarkDocument_getLength(d) - d->nodesStart;
  return received < 0 ? 0 : received;
}

int32_t VarkDocument_getNodesMissing(VarkDocument* d) {
  if (d->nodesStart < 0) return 0;
  // With the nodes start at 9, a nodes length of 100 and 50 bytes held, 59 are missing. An unread
  // nodes length counts as 0 here, so ask isComplete whether the section is finished.
  int64_t missing = int64_t(d->nodesStart) + VarkDocument_getNodesLength(d) - VarkDocument_getLength(d);
  return missing < 0 ? 0 : int32_t(missing);
}

bool VarkDocument_isComplete(VarkDocument* d) {
  if (!d || d->nodesStart < 0) return false;
  int32_t n = VarkDocument_getNodesLength(d);
  // The getter returns 0 both for an empty section and for an unread length. The cache field,
  // which the call above has just tried to fill, tells them apart: 0 is empty, -1 is unread.
  if (n == 0) return d->nodesLength == 0;
  return int64_t(d->nodesStart) + n <= VarkDocument_getLength(d);
}

uint32_t VarkDocument_getSerialId(const VarkDocument* d) { return d->serialId; }
uint32_t VarkDocument_getFileLength(const VarkDocument* d) { return d->fileLength; }
uint16_t VarkDocument_getVersion(const VarkDocument* d) { return d->version; }
void VarkDocument_setVersion(VarkDocument* d, uint16_t version) { d->version = version; }
uint16_t VarkDocument_getStamp(const VarkDocument* d) { return d->stamp; }
void VarkDocument_setStamp(VarkDocument* d, uint16_t stamp) { d->stamp = stamp; }
int32_t VarkDocument_getBaseStamp(const VarkDocument* d) { return d->baseStamp; }
void VarkDocument_setBaseStamp(VarkDocument* d, int32_t stamp) { d->baseStamp = stamp; }
int32_t VarkDocument_getDataBaseOffset(const VarkDocument* d) { return d->dataBaseOffset; }
void VarkDocument_setDataBaseOffset(VarkDocument* d, int32_t offset) { d->dataBaseOffset = offset; }

// ---- Checked readers ----

namespace {

// The bytes [position, position + n) when they are all in the buffer.
const uint8_t* Bytes(const VarkDocument* d, int64_t position, int64_t n, int* error) {
  // The sum is made in 64 bits and may equal the length, so a range that ends on the last byte
  // held still passes.
  if (d && position >= 0 && position + n <= VarkDocument_getLength(d)) {
    return NvxBuffer_data(d->buffer) + position;
  }
  if (error) *error = NVX_MORE_INPUT;
  return nullptr;
}

}  // namespace

const uint8_t* VarkDocument_readText(const VarkDocument* d, int32_t position, uint16_t* outLength, int* error) {
  if (outLength) *outLength = 0;
  const uint8_t* p = Bytes(d, position, vf::kTextLengthSize, error);
  if (!p) return nullptr;
  uint16_t n = VarkDocument_readU16(p);
  // The length field may have arrived without all of the text. In that case the result is null and
  // the length stays 0, so no caller sees a partial text.
  if (!Bytes(d, int64_t(position) + vf::kTextLengthSize, n, error)) return nullptr;
  if (outLength) *outLength = n;
  // Points into the buffer itself, without a terminator or a copy. For the bytes 00 03 61 62 63 it
  // is the address of 61, with length 3; an empty text still gives a non-null pointer.
  return p + vf::kTextLengthSize;
}

uint32_t VarkDocument_readUInt(const VarkDocument* d, int32_t position, int byteCount, int* error) {
  if (byteCount < 1 || byteCount > 4) {
    if (error) *error = NVX_INVALID_ARGUMENT;
    return 0;
  }
  const uint8_t* p = Bytes(d, position, byteCount, error);
  if (!p) return 0;
  uint32_t v = 0;
  // The first byte ends up highest: 01 02 03 gives 0x010203, which is 66051.
  for (int i = 0; i < byteCount; i++) v = v << 8 | p[i];
  return v;
}

uint32_t VarkDocument_readNodeUInt(const VarkDocument* d, int32_t nodeOffset, int byteCount, int* error) {
  int32_t position = VarkDocument_nodeToOffset(d, nodeOffset);
  if (position < 0) {
    if (error) *error = NVX_MORE_INPUT;
    return 0;
  }
  return VarkDocument_readUInt(d, position, byteCount, error);
}

uint64_t VarkDocument_readU64(const VarkDocument* d, int32_t position, int* error) {
  // One check covers all eight bytes, so the two unchecked reads below can follow, high half
  // first.
  const uint8_t* p = Bytes(d, position, 8, error);
  if (!p) return 0;
  return uint64_t(VarkDocument_readU32(p)) << 32 | VarkDocument_readU32(p + 4);
}
