// VarkDocument: the bytes of one page (vark_format.h) with the positions of its frame
// sections. A document fills while it arrives from the page server (the builder appends
// to it), is built as a placeholder page, or is loaded from a saved copy.
//
// Documents are reference-counted with atomic counts and may be retained and released
// from any thread; their bytes are read from the main thread and the tile renderer
// thread once the page model has made the buffer fixed-size and append-only. Positions
// are byte positions in the buffer (int32, -1 when not known); node offsets count from
// the nodes start.
//
// Every read of the bytes goes through a checked accessor: a position that has not
// arrived yet reads as missing (status 11, false or null), never as a damaged document.
#pragma once

#include <cstdint>

struct NvxBuffer;

// A reader has reached the end of the nodes section.
inline constexpr int VARK_END_OF_NODES = 529;

struct VarkDocument {
  NvxBuffer* buffer;
  int32_t refCount;            // atomic
  uint32_t serialId;           // process-wide, from NvxGlobals_nextObjectId
  uint32_t fileLength;         // buffer length when loaded from a file, else 0
  int32_t lengthNodePosition;  // the document-length node
  int32_t recordsStart;        // first record byte
  int32_t recordsLength;       // cached R, -1 until read
  int32_t nodesStart;          // the header node
  int32_t nodesLength;         // cached N, -1 until read
  int32_t dataBaseOffset;      // from the header node
  uint16_t stamp;              // from the header node
  uint16_t version;            // from the header node, 0 until one was read
  int32_t baseStamp;           // stamp of the document this one was patched from, 0 if none
};

// A document whose buffer has the capacity given; `bytes` (may be null) are appended.
// 0; 4 without out; 2 when memory runs out (nothing left allocated, *out null).
int VarkDocument_create(VarkDocument** out, const void* bytes, uint32_t count, uint32_t capacity);
void VarkDocument_retain(VarkDocument* document);
// The last release frees the buffer and the record. Null is allowed.
void VarkDocument_release(VarkDocument* document);

// The page shown for an address without content: a version-16 header whose page URL is
// `url` (flags 3), or, with a null url, four empty texts (flags 0); an empty records
// section. 5 for a URL longer than a text can hold; 2 when memory runs out.
int VarkDocument_createPlaceholder(VarkDocument** out, const char* url, int32_t urlLength);
// Writes the placeholder's header node into `out`. *outSize is always set to the size it
// needs; 5 and nothing written when capacity is smaller, or the URL does not fit a text.
int VarkDocument_writePlaceholderHeader(uint8_t* out, uint32_t capacity, const char* url, int32_t urlLength,
                                        uint32_t* outSize);

// Loads a saved copy from a runtime path (or "res:" resource). A copy without the saved
// mark stores absolute positions: they are rewritten into differences in memory (the
// file is not touched). 8 for an empty file; the resource's status when it cannot be
// read; 1 or 11 for a damaged or cut copy; 5 when a position does not fit its field as a
// difference; *out null on any failure.
int VarkDocument_createFromFile(VarkDocument** out, const char* path);
// Marks the document as a saved copy and writes its whole buffer to the runtime path
// through a temporary file beside it and a rename, so the path holds the old file or the
// complete copy. Every saved copy carries the mark, so loading it never reads its stored
// differences as absolute positions. The marking's status when the document cannot be
// marked (1 without a flags byte, 11 while it is incomplete); 9 when the write fails.
int VarkDocument_save(VarkDocument* document, const char* path);
// Walks every node (resolving positions when `resolve` is set) and sets the saved-copy
// flag of the header node. 0 at the end of the nodes; the walk's failure otherwise; 1 for
// a header without a flags byte (versions below 4).
int VarkDocument_markSaved(VarkDocument* document, bool resolve);
// Removes the records section (and leading progress nodes): the nodes-length node moves
// to position 6. The document-length value is kept as it was. 0 (nothing done) when the
// records section is empty; 1 while the nodes start is not known or the buffer cannot move.
int VarkDocument_compact(VarkDocument* document);

// Sets the capacity to size plus the growth step (never below the bytes held) and resets
// the buffer's read mark.
int VarkDocument_reserve(VarkDocument* document, uint32_t size);
void VarkDocument_setGrowth(VarkDocument* document, uint32_t step);
// NvxBufferFlags, ORed in: fixed size, append only.
void VarkDocument_setBufferFlags(VarkDocument* document, uint32_t flags);
// 5 when the document would pass 2^31 - 1 bytes; the buffer's status otherwise.
int VarkDocument_append(VarkDocument* document, const void* bytes, uint32_t count);

// ---- Byte access ----
bool VarkDocument_isValidOffset(const VarkDocument* document, int32_t position);
// Pointer at a position; null outside the buffer.
uint8_t* VarkDocument_pointerAt(const VarkDocument* document, int32_t position);
bool VarkDocument_isValidNodeOffset(const VarkDocument* document, int32_t nodeOffset);
uint8_t* VarkDocument_nodePointer(const VarkDocument* document, int32_t nodeOffset);
// The position of a node offset; -1 while the nodes start is not known.
int32_t VarkDocument_nodeToOffset(const VarkDocument* document, int32_t nodeOffset);

// ---- Sections ----
int32_t VarkDocument_getLengthNodePosition(const VarkDocument* document);
void VarkDocument_setLengthNodePosition(VarkDocument* document, int32_t position);
int32_t VarkDocument_getRecordsStart(const VarkDocument* document);
// Also forgets the cached records length.
void VarkDocument_setRecordsStart(VarkDocument* document, int32_t position);
int32_t VarkDocument_getNodesStart(const VarkDocument* document);
// Also forgets the cached nodes length and the stamp.
void VarkDocument_setNodesStart(VarkDocument* document, int32_t position);
// R and N, read once from their length nodes; 0 while the node is not in the buffer.
int32_t VarkDocument_getRecordsLength(VarkDocument* document);
int32_t VarkDocument_getNodesLength(VarkDocument* document);
// The value of the document-length node; 0 while it is not in the buffer.
int32_t VarkDocument_getDeclaredLength(const VarkDocument* document);
int32_t VarkDocument_getLength(const VarkDocument* document);
int32_t VarkDocument_getCapacity(const VarkDocument* document);
// Bytes of the nodes section in the buffer (0 before the nodes start is known) and the
// bytes still to come (never below 0).
int32_t VarkDocument_getNodesReceived(const VarkDocument* document);
int32_t VarkDocument_getNodesMissing(VarkDocument* document);
// True once the last byte of the nodes section is in the buffer (an empty nodes section
// is complete as soon as its length node is read).
bool VarkDocument_isComplete(VarkDocument* document);

uint32_t VarkDocument_getSerialId(const VarkDocument* document);
uint32_t VarkDocument_getFileLength(const VarkDocument* document);
uint16_t VarkDocument_getVersion(const VarkDocument* document);
void VarkDocument_setVersion(VarkDocument* document, uint16_t version);
uint16_t VarkDocument_getStamp(const VarkDocument* document);
void VarkDocument_setStamp(VarkDocument* document, uint16_t stamp);
int32_t VarkDocument_getBaseStamp(const VarkDocument* document);
void VarkDocument_setBaseStamp(VarkDocument* document, int32_t stamp);
int32_t VarkDocument_getDataBaseOffset(const VarkDocument* document);
void VarkDocument_setDataBaseOffset(VarkDocument* document, int32_t offset);

// ---- Checked big-endian readers ----
// Each sets *error (when given) to 11 and returns 0 or null when the bytes are not all in
// the buffer; *error is left alone on success, so several reads can share one.

// A text at a position: its bytes (null for an absent text) and length.
const uint8_t* VarkDocument_readText(const VarkDocument* document, int32_t position, uint16_t* outLength, int* error);
// An unsigned integer of 1 to 4 bytes (other widths read 0 and set 4).
uint32_t VarkDocument_readUInt(const VarkDocument* document, int32_t position, int byteCount, int* error);
// The same at a node offset; 11 while the nodes start is not known.
uint32_t VarkDocument_readNodeUInt(const VarkDocument* document, int32_t nodeOffset, int byteCount, int* error);
uint64_t VarkDocument_readU64(const VarkDocument* document, int32_t position, int* error);

// Unchecked reads of bytes already known to be present.
inline uint8_t VarkDocument_readU8(const uint8_t* p) { return p[0]; }
inline uint16_t VarkDocument_readU16(const uint8_t* p) { return uint16_t(p[0] << 8 | p[1]); }
inline uint32_t VarkDocument_readU24(const uint8_t* p) { return uint32_t(p[0]) << 16 | uint32_t(p[1]) << 8 | p[2]; }
inline uint32_t VarkDocument_readU32(const uint8_t* p) { return uint32_t(p[0]) << 24 | VarkDocument_readU24(p + 1); }
inline int32_t VarkDocument_readS16(const uint8_t* p) { return int16_t(VarkDocument_readU16(p)); }
inline int32_t VarkDocument_readS24(const uint8_t* p) {
  uint32_t v = VarkDocument_readU24(p);
  return (v & 0x800000) ? int32_t(v) - 0x1000000 : int32_t(v);
}
inline int32_t VarkDocument_readS32(const uint8_t* p) { return int32_t(VarkDocument_readU32(p)); }
