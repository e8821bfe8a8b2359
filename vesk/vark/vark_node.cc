/*
 * Turns a position in a partly received Vark document into a typed node and decodes that node's
 * fields. Identification works front to back: the frame's length nodes and the header node leave
 * section starts, version and data base offset in the document, and later positions are classified
 * and measured from those. VarkNode_create builds or reuses an object from the measured shape; the
 * getters check its kind and read its bytes through a cursor. Box positions stay as stored until
 * VarkNode_resolve or VarkNode_makeRelative visits the nodes in document order with one shared
 * position state.
 */
#include "vesk/vark/vark_node.h"

#include <cstring>

#include "runtime/core/nvx_memory.h"
#include "runtime/core/nvx_status.h"
#include "runtime/io/nvx_buffer.h"
#include "vesk/vark/vark_cursor.h"
#include "vesk/vark/vark_format.h"
#include "vesk/vark/vark_node_ref.h"
#include "vesk/vark/vark_node_shape.h"

namespace vf = vark_format;

namespace {

// ---- Measuring ----

// 1 when [.., end) passes the section, 11 when it passes the bytes received, else 0.
int Need(int64_t end, int64_t sectionEnd, int64_t available) {
  // The section is tested before the received bytes, so a node that can never fit is refused at
  // once instead of making the caller wait for input that would not help.
  if (end > sectionEnd) return NVX_FAILED;
  if (end > available) return NVX_MORE_INPUT;
  return NVX_OK;
}

uint32_t U16At(const uint8_t* data, int64_t at) { return VarkDocument_readU16(data + at); }

// The document's bytes and how many have arrived, read in place: every node read asks.
const uint8_t* BufferData(const VarkDocument* d) { return d->buffer ? d->buffer->data : nullptr; }
int64_t BufferLength(const VarkDocument* d) { return d->buffer ? d->buffer->length : 0; }

// Steps over `count` attributes from *pos.
inline int SkipAttributes(const uint8_t* data, int64_t* pos, uint32_t count, int64_t sectionEnd, int64_t available) {
  // Each round checks only the three header bytes before reading the value length. The value
  // itself is covered by the next round's check or, after the last attribute, by the final one, so
  // *pos may briefly lie past the received bytes but nothing is read there.
  for (uint32_t i = 0; i < count; i++) {
    int status = Need(*pos + vf::kAttributeHeaderSize, sectionEnd, available);
    if (status != NVX_OK) return status;
    *pos += vf::kAttributeHeaderSize + U16At(data, *pos + 1);
  }
  return Need(*pos, sectionEnd, available);
}

// True when the bytes before p are whole progress nodes: only there can the
// document-length node start while its position is not known.
bool AfterProgressNodes(const uint8_t* data, int32_t p) {
  // Position 0 passes with no progress nodes before it, and an odd position cannot follow whole
  // 2-byte nodes. For p = 4 the tags at 0 and 2 are tested; the hint bytes at 1 and 3 may hold any
  // value.
  if (p % vf::kProgressNodeLength != 0) return false;
  for (int32_t q = 0; q < p; q += vf::kProgressNodeLength) {
    if (data[q] != vf::kProgressTag) return false;
  }
  return true;
}

// Measures the header by walking its four texts, since each one's place depends on the lengths
// before it, and keeps their offsets from the node start for VarkHeaderNode. It also stores
// version, stamp and data base offset in the document, which later content nodes are read with.
// With four empty texts, version 16 has texts at 8, 10, 12 and 14, ends them at 16 and adds a
// 6-byte tail: length 22.
int IdentifyHeader(VarkDocument* d, const uint8_t* data, int64_t available, int32_t p, int64_t sectionEnd,
                   VarkNodeShape* s) {
  uint8_t version = data[p];
  if (version > vf::kMaxVersion) return NVX_FAILED;
  int64_t pos = p;
  // Below version 16 the kind byte must be one of the known page kinds. Version 16 has no such
  // byte, and its fixed fields need no check of their own because the first text's check reaches
  // past them.
  if (version < vf::kWideVersion) {
    int status = Need(int64_t(p) + vf::kHeaderKind + 1, sectionEnd, available);
    if (status != NVX_OK) return status;
    uint8_t kind = data[p + vf::kHeaderKind];
    if (!memchr(vf::kPageKinds, kind, sizeof(vf::kPageKinds))) return NVX_FAILED;
    pos += vf::kHeaderTitle;
  } else {
    pos += vf::kHeaderTitleWide;
  }
  int32_t texts[vf::kHeaderTextCount];
  for (int i = 0; i < vf::kHeaderTextCount; i++) {
    texts[i] = int32_t(pos - p);
    int status = Need(pos + vf::kTextLengthSize, sectionEnd, available);
    if (status != NVX_OK) return status;
    pos += vf::kTextLengthSize + U16At(data, pos);
    status = Need(pos, sectionEnd, available);
    if (status != NVX_OK) return status;
  }
  // The bytes after the page URL grow with the version: none below 4, the flags byte from 4 to 11,
  // five bytes from 12 to 15 and six in 16.
  int64_t tail = version < vf::kFlagsFromVersion   ? 0
                 : version < vf::kStampFromVersion ? 1
                 : version < vf::kWideVersion      ? vf::kHeaderTailNarrow
                                                   : vf::kHeaderTailWide;
  // A tail that passes the section is an error, but one that has merely not arrived is not: the
  // header is accepted as soon as its texts are present, and its length already counts the tail.
  // The getters for flags, stamp and base report the lack through their own status.
  if (pos + tail > sectionEnd) return NVX_FAILED;
  s->kind = VARK_NODE_HEADER;
  s->length = int32_t(pos + tail - p);
  s->secondText = texts[1];
  s->urlBase = texts[2];
  s->pageURL = texts[3];

  // The tile renderer reads the header through the node cache too: the document's fields
  // are written only when they change, so a second reading writes nothing.
  if (d->version != version) VarkDocument_setVersion(d, version);
  // Stamp and base are stored only when the whole tail is present. A header identified earlier
  // than that has to be identified again before image data offsets can count on the base. Versions
  // below 12 store 0 for both.
  if (pos + tail <= available) {
    uint16_t stamp = 0;
    int32_t base = 0;
    if (version >= vf::kStampFromVersion) {
      const uint8_t* at = data + pos + 1;  // after the flags byte
      if (version == vf::kWideVersion) {
        stamp = VarkDocument_readU16(at);
        at += 2;
      } else {
        stamp = *at++;
      }
      base = int32_t(VarkDocument_readU24(at));
    }
    if (d->stamp != stamp) VarkDocument_setStamp(d, stamp);
    if (d->dataBaseOffset != base) VarkDocument_setDataBaseOffset(d, base);
  }
  return NVX_OK;
}

// Measures one content node by its tag. The layout follows d->version, which IdentifyHeader
// stores, so the header must have been identified first. Fixed-size kinds only set `end` and share
// the check at the bottom; kinds with inner lengths must check that each length field has arrived
// before reading it.
__attribute__((always_inline)) inline int IdentifyContent(const VarkDocument* d, const uint8_t* data, int64_t available,
                                                          int32_t p, int64_t sectionEnd, VarkNodeShape* s) {
  const uint16_t version = d->version;
  const int64_t start = p;
  int64_t end = 0;
  int status = NVX_OK;
  switch (data[p]) {
    case vf::kTagBox:
      s->kind = VARK_NODE_BOX;
      end = start + vf::kBoxPartSize;
      break;
    case vf::kTagField: {
      s->kind = VARK_NODE_FIELD;
      int64_t pos = start + vf::kFieldName;
      for (int text = 0; text < 2 && status == NVX_OK; text++) {  // name, value
        status = Need(pos + vf::kTextLengthSize, sectionEnd, available);
        if (status == NVX_OK) pos += vf::kTextLengthSize + U16At(data, pos);
      }
      if (status != NVX_OK) return status;
      // Only the part up to the option-list offset has to be present. With empty name and value
      // that is 17 + 2 + 2 + 3 = 24 bytes; version 16 gives the node a length of 26 and accepts it
      // while the last two bytes are still on their way. This is why the field returns here and
      // skips the common check, which would demand them.
      pos += vf::kFieldOptionsSize;
      // The font id of version 16 lies past the part every field reader needs; the
      // reader checks that it has arrived.
      status = Need(pos, sectionEnd, available);
      if (status != NVX_OK) return status;
      end = pos + (version >= vf::kWideVersion ? vf::kFieldFontSize : 0);
      if (end > sectionEnd) return NVX_FAILED;
      s->length = int32_t(end - start);
      return NVX_OK;
    }
    case vf::kTagImage: {
      s->kind = VARK_NODE_IMAGE;
      if (version < vf::kImageAttributesFrom) {
        end = start + vf::kImageLengthOld;
        break;
      }
      // The count byte must be present before it can steer SkipAttributes. In version 16 a single
      // attribute with a 4-byte value gives 18 + 1 for the count, then 3 + 4 for the attribute:
      // length 26.
      int64_t countAt = start + (version >= vf::kWideVersion ? vf::kImageAttributeCountWide : vf::kImageAttributeCount);
      status = Need(countAt + 1, sectionEnd, available);
      if (status != NVX_OK) return status;
      end = countAt + 1;
      status = SkipAttributes(data, &end, data[countAt], sectionEnd, available);
      if (status != NVX_OK) return status;
      break;
    }
    case vf::kTagList:
      s->kind = VARK_NODE_LIST;
      end = start + vf::kListLength;
      break;
    case vf::kTagMeta:
      s->kind = VARK_NODE_META;
      status = Need(start + vf::kMetaData, sectionEnd, available);
      if (status != NVX_OK) return status;
      end = start + vf::kMetaData + VarkDocument_readU24(data + start + vf::kMetaDataLength);
      break;
    case vf::kTagN:
      s->kind = VARK_NODE_N;
      end = start + vf::kNLength;
      break;
    case vf::kTagData:
      s->kind = VARK_NODE_DATA;
      status = Need(start + vf::kDataBytes, sectionEnd, available);
      if (status != NVX_OK) return status;
      end = start + vf::kDataBytes + VarkDocument_readU24(data + start + vf::kDataLength);
      break;
    case vf::kTagText: {
      s->kind = VARK_NODE_TEXT;
      int64_t pos;
      // Below version 16 the string has a fixed place. In version 16 the attributes stand before
      // it, so they must be stepped over, and all of them must have arrived, before the string's
      // length can be found.
      if (version < vf::kWideVersion) {
        pos = start + vf::kTextString;
      } else {
        status = Need(start + vf::kTextAttributes, sectionEnd, available);
        if (status != NVX_OK) return status;
        pos = start + vf::kTextAttributes;
        status = SkipAttributes(data, &pos, data[start + vf::kTextAttributeCount], sectionEnd, available);
        if (status != NVX_OK) return status;
      }
      status = Need(pos + vf::kTextLengthSize, sectionEnd, available);
      if (status != NVX_OK) return status;
      end = pos + vf::kTextLengthSize + U16At(data, pos);
      break;
    }
    case vf::kProgressTag:
      s->kind = VARK_NODE_PROGRESS;
      end = start + vf::kProgressNodeLength;
      break;
    default: return NVX_FAILED;
  }
  status = Need(end, sectionEnd, available);
  if (status != NVX_OK) return status;
  s->length = int32_t(end - start);
  return NVX_OK;
}

// Measures a record, which has to be received whole before it is accepted. Bit 7 of the type byte
// selects the length field: a short record with 10 data bytes measures 13, a long one 15.
int IdentifyRecord(const uint8_t* data, int64_t available, int32_t p, int64_t recordsEnd, VarkNodeShape* s) {
  bool longForm = data[p] & vf::kRecordLongForm;
  int64_t header = longForm ? vf::kRecordLongHeader : vf::kRecordShortHeader;
  int status = Need(p + header, recordsEnd, available);
  if (status != NVX_OK) return status;
  uint32_t n = longForm ? VarkDocument_readU32(data + p + 1) : VarkDocument_readU16(data + p + 1);
  // The sum is kept in 64 bits so that a long-form length near the top of its 32-bit range cannot
  // wrap round and pass the section check.
  int64_t end = p + header + n;
  status = Need(end, recordsEnd, available);
  if (status != NVX_OK) return status;
  s->kind = VARK_NODE_RECORD;
  s->length = int32_t(end - p);
  return NVX_OK;
}

// ---- Class slots ----

void FinalizeNothing(VarkNode*) {}
int32_t LengthOf(const VarkNode* node) { return node->length; }
int PositionFree(const VarkNode*) { return 1; }
int PositionDependent(const VarkNode*) { return 0; }

template <int Id>
int ClassIdOf(const VarkNode*) {
  return Id;
}

// The class of a record is not fixed by its kind, so it is read from the type byte on each call.
// Masking off bit 7 gives short and long forms of a letter the same class.
int RecordClassIdOf(const VarkNode* node) {
  const uint8_t* p = VarkDocument_pointerAt(node->document, node->position);
  return p ? vf::RecordClassId(*p & vf::kRecordLetterMask) : vf::kClassRecordOther;
}

// Stored box-part values straight from the buffer (the node's bytes are present).
inline void StoredBox(const VarkNode* node, int32_t* x, int32_t* y, int32_t* width, int32_t* height) {
  // The pointer is formed from the document's current buffer on each call, not kept in the node.
  // The caller must hold a node that identification accepted, which ensures the 15 bytes are
  // there.
  const uint8_t* p = BufferData(node->document) + node->position;
  *x = VarkDocument_readS16(p + vf::kBoxX);
  *y = VarkDocument_readS24(p + vf::kBoxY);
  *width = VarkDocument_readS16(p + vf::kBoxWidth);
  *height = VarkDocument_readS24(p + vf::kBoxHeight);
}

void BoxGetRect(const VarkNode* node, int32_t* x, int32_t* y, int32_t* width, int32_t* height) {
  auto* box = reinterpret_cast<const VarkBoxNode*>(node);
  *x = box->x;
  *y = box->y;
  *width = box->width;
  *height = box->height;
}

// Turns the stored position into an absolute one and leaves it in the state for the next box node,
// so nodes must be visited in document order. From a state of (10, 100), stored differences (5,
// -20) give (15, 80), which also becomes the new state. With `absolute` the stored values are
// taken as they are but still update the state.
void BoxResolve(VarkNode* node, VarkPositionState* state, int absolute) {
  auto* box = reinterpret_cast<VarkBoxNode*>(node);
  int32_t x, y, width, height;
  StoredBox(node, &x, &y, &width, &height);
  if (!absolute) {
    x = VarkNode_wrapAdd(state->x, x);
    y = VarkNode_wrapAdd(state->y, y);
  }
  box->x = state->x = x;
  box->y = state->y = y;
  box->width = width;
  box->height = height;
  box->resolved = 1;
}

// Rewrites stored absolute positions as differences, in the document's own bytes. The stored
// values are read as absolute, so a node must go through this once only: a second pass would take
// its differences for positions. The state carries absolute values from node to node, and the node
// object keeps the absolute position too.
int BoxMakeRelative(VarkNode* node, VarkPositionState* state) {
  auto* box = reinterpret_cast<VarkBoxNode*>(node);
  int32_t x, y, width, height;
  StoredBox(node, &x, &y, &width, &height);
  // The subtraction is done in 64 bits so that it cannot overflow. Going from x = -30000 to x =
  // 10000 needs 40000, more than a signed 16-bit field holds, and returns NVX_OVERFLOW before the
  // bytes, the node or the state have been touched.
  int64_t dx = int64_t(x) - state->x;
  int64_t dy = int64_t(y) - state->y;
  if (dx < INT16_MIN || dx > INT16_MAX || dy < -0x800000 || dy > 0x7FFFFF) return NVX_OVERFLOW;
  uint8_t* p = VarkDocument_pointerAt(node->document, node->position);
  // Big-endian two's complement, matching what StoredBox reads back: a dx of -2 is written as
  // 0xFF, 0xFE.
  p[vf::kBoxX] = uint8_t(dx >> 8);
  p[vf::kBoxX + 1] = uint8_t(dx);
  p[vf::kBoxY] = uint8_t(dy >> 16);
  p[vf::kBoxY + 1] = uint8_t(dy >> 8);
  p[vf::kBoxY + 2] = uint8_t(dy);
  box->x = state->x = x;
  box->y = state->y = y;
  box->width = width;
  box->height = height;
  box->resolved = 1;
  return NVX_OK;
}

// The table layouts: finalize, length, class id and position-free flag for each kind, then
// rectangle, resolve and make-relative for kinds with a box part. The indexes in InitNodeClasses
// and in the SlotOf calls must keep to this order.
constexpr int kBasicSlots = 4;
constexpr int kBoxSlots = 7;

NvxClassSlot Slot(auto function) { return reinterpret_cast<NvxClassSlot>(function); }

// Gives a kind its class-id function. Most kinds have a constant id and get their own instance of
// the template; records share one function that looks at the letter.
int ClassIdOfKind(int kind, NvxClassSlot* slot) {
  switch (kind) {
    case VARK_NODE_HEADER: *slot = Slot(ClassIdOf<vf::kClassHeader>); break;
    case VARK_NODE_BOX: *slot = Slot(ClassIdOf<vf::kClassBox>); break;
    case VARK_NODE_FIELD: *slot = Slot(ClassIdOf<vf::kClassField>); break;
    case VARK_NODE_IMAGE: *slot = Slot(ClassIdOf<vf::kClassImage>); break;
    case VARK_NODE_LIST: *slot = Slot(ClassIdOf<vf::kClassList>); break;
    case VARK_NODE_META: *slot = Slot(ClassIdOf<vf::kClassMeta>); break;
    case VARK_NODE_N: *slot = Slot(ClassIdOf<vf::kClassN>); break;
    case VARK_NODE_DATA: *slot = Slot(ClassIdOf<vf::kClassData>); break;
    case VARK_NODE_TEXT: *slot = Slot(ClassIdOf<vf::kClassText>); break;
    case VARK_NODE_RECORD: *slot = Slot(RecordClassIdOf); break;
    case VARK_NODE_PROGRESS: *slot = Slot(ClassIdOf<vf::kClassProgress>); break;
    case VARK_NODE_DOCUMENT_LENGTH: *slot = Slot(ClassIdOf<vf::kClassDocumentLength>); break;
    case VARK_NODE_RECORDS_LENGTH: *slot = Slot(ClassIdOf<vf::kClassRecordsLength>); break;
    case VARK_NODE_NODES_LENGTH: *slot = Slot(ClassIdOf<vf::kClassNodesLength>); break;
    default: return NVX_FAILED;
  }
  return NVX_OK;
}

// Builds one table per node kind, sized by whether the kind has a box part, so slots 4 to 6 exist
// only for box kinds and must not be looked up on others.
int InitNodeClasses(NvxGlobals* g) {
  for (int kind = 0; kind < VARK_NODE_KIND_COUNT; kind++) {
    int count = VarkNode_kindHasBox(uint8_t(kind)) ? kBoxSlots : kBasicSlots;
    auto* table = static_cast<NvxClassSlot*>(NvxMemory_alloc(count * sizeof(NvxClassSlot)));
    if (!table) return NVX_NO_MEMORY;  // the shutdown frees the tables made so far
    // The defaults have to go in first, because the assignments that follow replace them.
    NvxClass_fillDefaults(table, size_t(count));
    table[0] = Slot(FinalizeNothing);
    table[1] = Slot(LengthOf);
    ClassIdOfKind(kind, &table[2]);
    table[3] = Slot(count == kBoxSlots ? PositionDependent : PositionFree);
    if (count == kBoxSlots) {
      table[4] = Slot(BoxGetRect);
      table[5] = Slot(BoxResolve);
      table[6] = Slot(BoxMakeRelative);
    }
    g->nodeClasses[kind] = table;
  }
  return NVX_OK;
}

// Clearing each entry matters as well as freeing it: VarkNode_create tests the first entry and
// answers NVX_UNSUPPORTED when it is null.
void ShutdownNodeClasses(NvxGlobals* g) {
  for (NvxClassSlot*& table : g->nodeClasses) {
    NvxMemory_free(table);
    table = nullptr;
  }
}

// Nothing checks Fn against the stored function. The type given must be exactly the one the
// function was defined with, since calling through a different type is undefined behaviour.
template <typename Fn>
Fn SlotOf(const VarkNode* node, int index) {
  return reinterpret_cast<Fn>(node->classTable[index]);
}

// Header and box objects are larger than a plain node and are reached by casting the VarkNode
// pointer, so a node must never be given a kind whose object is bigger than its allocation.
size_t ObjectSize(uint8_t kind) {
  if (kind == VARK_NODE_HEADER) return sizeof(VarkHeaderNode);
  return VarkNode_kindHasBox(kind) ? sizeof(VarkBoxNode) : sizeof(VarkNode);
}

// An allocator with a context is used through allocateIn, but only if its plain `allocate` is set
// too; otherwise the runtime's own memory serves. VarkNode_free makes the same choice, and the two
// must stay in step or memory goes back to the wrong place.
void* Allocate(const NvxAllocator* allocator, size_t size) {
  if (!allocator || !allocator->allocate) return NvxMemory_alloc(size);
  return allocator->context ? allocator->allocateIn(allocator->context, size) : allocator->allocate(size);
}

// Accepts null, which lets the getters built on it take a null node and answer with their empty
// value or NVX_INVALID_ARGUMENT.
bool IsKind(const VarkNode* node, uint8_t kind) { return node && node->kind == kind; }

}  // namespace

const NvxGlobalsModule VarkNode_globalsModule = {"Vark node classes", NVX_STAGE_NODE_CLASSES, InitNodeClasses,
                                                 ShutdownNodeClasses};

namespace {

// True when only a content node can start at p: past the header node of a frame whose
// positions and lengths are all known. Nearly every node read is one, so they are looked
// for first.
inline bool InContent(const VarkDocument* d, int32_t p) {
  // Negative fields mean "not known yet" and send the caller to the full Identify. The comparison
  // with nodesStart is strict because the header node sits exactly there and needs IdentifyHeader.
  return d->nodesStart >= 0 && p > d->nodesStart && d->nodesLength >= 0 && d->lengthNodePosition >= 0 &&
         d->lengthNodePosition < p && d->recordsStart >= 0 && d->recordsLength >= 0 &&
         p > int64_t(d->recordsStart) + d->recordsLength;
}

// Identify for a position where InContent holds.
__attribute__((always_inline)) inline int IdentifyInContent(const VarkDocument* d, int32_t p, VarkNodeShape* s) {
  const int64_t available = BufferLength(d);
  // This test comes before the section test, so a position at the end of the nodes gives
  // NVX_MORE_INPUT when no byte has been received there, and NVX_FAILED only when one has. The
  // shape is left untouched in the first case.
  if (p >= available) return NVX_MORE_INPUT;
  *s = VarkNodeShape{};
  const int64_t nodesEnd = int64_t(d->nodesStart) + d->nodesLength;
  if (p >= nodesEnd) return NVX_FAILED;
  return IdentifyContent(d, BufferData(d), available, p, nodesEnd, s);
}

// Works out which part of the frame a position belongs to, and records the frame's layout in the
// document as it goes. Without progress nodes the document length is at 0, the records length at 3
// and the records start at 6; with R = 10 the nodes length is at 16 and the header node at 19.
// Until these starts are known, positions have to be offered in that order.
int Identify(VarkDocument* d, int32_t p, VarkNodeShape* s) {
  if (p >= 0 && InContent(d, p)) return IdentifyInContent(d, p, s);
  const int64_t available = BufferLength(d);
  if (p < 0 || p >= available) return NVX_MORE_INPUT;
  const uint8_t* data = BufferData(d);
  *s = VarkNodeShape{};

  const int32_t lengthNode = d->lengthNodePosition;

  if (lengthNode < 0 || lengthNode >= p) {
    // A position already known as the document-length node is exempt, because a length of 0xFF0000
    // or more starts with the same byte as a progress node.
    if (lengthNode != p && data[p] == vf::kProgressTag) {
      int status = Need(int64_t(p) + vf::kProgressNodeLength, INT64_MAX, available);
      if (status != NVX_OK) return status;
      s->kind = VARK_NODE_PROGRESS;
      s->length = vf::kProgressNodeLength;
      return NVX_OK;
    }
    // Only progress nodes stand before the document-length node.
    if (lengthNode >= 0 && lengthNode != p) return NVX_FAILED;
    // While the length node has not been found, a position is accepted for it only if whole
    // progress nodes lead up to it. Otherwise any stray position could be fixed as the start of
    // the frame.
    if (lengthNode < 0 && !AfterProgressNodes(data, p)) return NVX_FAILED;
    int status = Need(int64_t(p) + vf::kLengthNodeSize, INT64_MAX, available);
    if (status != NVX_OK) return status;
    s->kind = VARK_NODE_DOCUMENT_LENGTH;
    s->length = vf::kLengthNodeSize;
    if (lengthNode != p) VarkDocument_setLengthNodePosition(d, p);
    return NVX_OK;
  }

  const int32_t recordsStart = d->recordsStart;
  // The records-length node is the three bytes directly after the document-length node. Finding it
  // fixes recordsStart, which the tests further down rely on.
  if (recordsStart < 0 || recordsStart == p + vf::kLengthNodeSize) {
    if (recordsStart < 0 && p != lengthNode + vf::kLengthNodeSize) return NVX_FAILED;
    int status = Need(int64_t(p) + vf::kLengthNodeSize, INT64_MAX, available);
    if (status != NVX_OK) return status;
    s->kind = VARK_NODE_RECORDS_LENGTH;
    s->length = vf::kLengthNodeSize;
    if (recordsStart < 0) VarkDocument_setRecordsStart(d, p + vf::kLengthNodeSize);
    return NVX_OK;
  }

  // Since p itself has been received, the records-length node before it has been too, so its value
  // can be used here. With no records this end equals recordsStart, and the nodes-length node
  // follows at once.
  const int64_t recordsEnd = int64_t(recordsStart) + VarkDocument_getRecordsLength(d);
  if (p == recordsEnd) {
    int status = Need(int64_t(p) + vf::kLengthNodeSize, INT64_MAX, available);
    if (status != NVX_OK) return status;
    s->kind = VARK_NODE_NODES_LENGTH;
    s->length = vf::kLengthNodeSize;
    if (d->nodesStart != p + vf::kLengthNodeSize) VarkDocument_setNodesStart(d, p + vf::kLengthNodeSize);
    return NVX_OK;
  }
  if (p >= recordsStart && p < recordsEnd) return IdentifyRecord(data, available, p, recordsEnd, s);

  const int32_t nodesStart = d->nodesStart;
  // Also catches positions inside one of the length nodes, which match none of the tests above.
  if (nodesStart < 0 || p < nodesStart) return NVX_FAILED;
  const int64_t nodesEnd = VarkCursor_nodesEnd(d);
  if (p >= nodesEnd) return NVX_FAILED;
  if (p == nodesStart) return IdentifyHeader(d, data, available, p, nodesEnd, s);
  return IdentifyContent(d, data, available, p, nodesEnd, s);
}

}  // namespace

// Measures without making a node object, but is not a pure query: it may fill in the document's
// frame positions, version, stamp and base offset.
int VarkNode_identify(VarkDocument* d, int32_t p, VarkNodeShape* s) { return Identify(d, p, s); }

// `*node` is both input and output and must hold null or a live node. With `reuse`, a failed call
// leaves the old node as it was, so a caller can try again after more input; without it, the old
// node is freed and `*node` becomes null on failure. On success without `reuse` the old node is
// replaced by a new allocation.
int VarkNode_create(VarkDocument* document, int32_t position, VarkNode** node, bool reuse,
                    const NvxAllocator* allocator) {
  if (!document || !node) return NVX_INVALID_ARGUMENT;
  NvxClassSlot* const* classes = NvxGlobals_get()->nodeClasses;
  VarkNodeShape shape;
  // Content positions take the short path first; the `position >= 0` test guards it. The class
  // tables are checked before either path, since a node cannot work without one.
  int status = !classes[0]                                      ? NVX_UNSUPPORTED
               : position >= 0 && InContent(document, position) ? IdentifyInContent(document, position, &shape)
                                                                : Identify(document, position, &shape);
  if (status != NVX_OK) {
    if (!reuse) {
      VarkNode_free(*node);
      *node = nullptr;
    }
    return status;
  }

  const size_t size = ObjectSize(shape.kind);
  VarkNode* n = *node;
  // The test uses the size first allocated, not the size of the present kind. An object made for a
  // header can serve as a plain node and later as a header again. A reused node also keeps its
  // original allocator; the one passed in is ignored.
  if (n && reuse && n->allocatedSize >= size) {
    if (n->classTable[0] != Slot(FinalizeNothing)) VarkNode_finalize(n);
  } else {
    // The old node goes first and `*node` is cleared before allocating, so that running out of
    // memory leaves the caller with null and not with a freed pointer.
    VarkNode_free(n);
    *node = nullptr;
    n = static_cast<VarkNode*>(Allocate(allocator, size));
    if (!n) return NVX_NO_MEMORY;
    n->allocator = allocator;
    n->allocatedSize = uint32_t(size);
  }
  // Table, kind and size must agree from here on. Position and document are set before the box
  // part is filled, because StoredBox finds the bytes through them.
  n->classTable = classes[shape.kind];
  n->position = position;
  n->document = document;
  n->length = shape.length;
  n->kind = shape.kind;
  if (VarkNode_kindHasBox(shape.kind)) {
    auto* box = reinterpret_cast<VarkBoxNode*>(n);
    // These are the raw stored values, possibly differences from the previous box node. `resolved`
    // stays 0 until VarkNode_resolve or VarkNode_makeRelative has put the absolute position in
    // their place.
    StoredBox(n, &box->x, &box->y, &box->width, &box->height);
    box->blockIndex = -1;
    box->resolved = 0;
  } else if (shape.kind == VARK_NODE_HEADER) {
    auto* header = reinterpret_cast<VarkHeaderNode*>(n);
    // The fixed fields can be read directly because IdentifyHeader has already checked that the
    // texts behind them are present.
    const uint8_t* p = VarkDocument_pointerAt(document, position);
    header->secondText = shape.secondText;
    header->urlBase = shape.urlBase;
    header->pageURL = shape.pageURL;
    header->width = int32_t(VarkDocument_readU16(p + vf::kHeaderWidth));
    header->height = int32_t(VarkDocument_readU24(p + vf::kHeaderHeight));
    header->version = p[vf::kHeaderVersion];
  }
  *node = n;
  return NVX_OK;
}

void VarkNode_free(VarkNode* node) {
  if (!node) return;
  // Finalizing needs the class table and the allocator is read from the node itself, so both steps
  // come before the memory is given back. When the allocator lacks the matching free function,
  // nothing is released here.
  VarkNode_finalize(node);
  const NvxAllocator* a = node->allocator;
  if (!a || !a->allocate) {
    NvxMemory_free(node);
  } else if (a->context) {
    if (a->freeIn) a->freeIn(a->context, node);
  } else if (a->free) {
    a->free(node);
  }
}

void VarkNode_finalize(VarkNode* node) { SlotOf<void (*)(VarkNode*)>(node, 0)(node); }

int32_t VarkNode_getLength(const VarkNode* node) { return SlotOf<int32_t (*)(const VarkNode*)>(node, 1)(node); }

int VarkNode_getClassId(const VarkNode* node) { return SlotOf<int (*)(const VarkNode*)>(node, 2)(node); }

// The box slots are the same functions for every kind with a box part, so the readers
// below call them directly, by kind, rather than through the class table.
bool VarkNode_isPositionFree(const VarkNode* node) { return !VarkNode_kindHasBox(node->kind); }

// A node without a box part leaves the state alone, so the next difference still counts from the
// last box node, however many other nodes stand between them.
void VarkNode_resolve(VarkNode* node, VarkPositionState* state, bool absolute) {
  if (VarkNode_isPositionFree(node)) return;
  BoxResolve(node, state, absolute ? 1 : 0);
}

int VarkNode_makeRelative(VarkNode* node, VarkPositionState* state) {
  // Here a node without a box part is reported, whereas VarkNode_resolve passes over it silently;
  // a caller walking all nodes has to expect NVX_UNSUPPORTED or ask VarkNode_isPositionFree first.
  if (VarkNode_isPositionFree(node)) return NVX_UNSUPPORTED;
  return BoxMakeRelative(node, state);
}

// ---- Header node ----

namespace {

const VarkHeaderNode* AsHeader(const VarkNode* node) {
  return IsKind(node, VARK_NODE_HEADER) ? reinterpret_cast<const VarkHeaderNode*>(node) : nullptr;
}

// The title directly follows the fixed fields, so its offset depends on the version alone; the
// other three use the offsets measured by IdentifyHeader. `index` must be 0 to 3, in the order the
// texts are stored.
VarkText HeaderText(const VarkNode* node, int index) {
  const VarkHeaderNode* h = AsHeader(node);
  if (!h) return VarkText{nullptr, 0};
  int32_t offsets[vf::kHeaderTextCount] = {h->version < vf::kWideVersion ? vf::kHeaderTitle : vf::kHeaderTitleWide,
                                           h->secondText, h->urlBase, h->pageURL};
  VarkCursor c = VarkCursor_inNode(node, offsets[index]);
  return VarkCursor_text(&c);
}

// A cursor just past the page URL: the flags byte.
VarkCursor HeaderTail(const VarkHeaderNode* h) {
  // The tail has no stored offset. It is found by stepping over the page URL, the last of the
  // texts, and the callers then skip the tail fields they do not want.
  VarkCursor c = VarkCursor_inNode(&h->node, h->pageURL);
  VarkCursor_text(&c);
  return c;
}

}  // namespace

int32_t VarkHeaderNode_getWidth(const VarkNode* node) {
  const VarkHeaderNode* h = AsHeader(node);
  return h ? h->width : 0;
}

int32_t VarkHeaderNode_getHeight(const VarkNode* node) {
  const VarkHeaderNode* h = AsHeader(node);
  return h ? h->height : 0;
}

uint16_t VarkHeaderNode_getMaxAge(const VarkNode* node) {
  const VarkHeaderNode* h = AsHeader(node);
  if (!h) return 0;
  VarkCursor c = VarkCursor_inNode(node, h->version < vf::kWideVersion ? vf::kHeaderMaxAge : vf::kHeaderMaxAgeWide);
  return VarkCursor_u16(&c);
}

VarkText VarkHeaderNode_getTitle(const VarkNode* node) { return HeaderText(node, 0); }
VarkText VarkHeaderNode_getSecondText(const VarkNode* node) { return HeaderText(node, 1); }
VarkText VarkHeaderNode_getURLBase(const VarkNode* node) { return HeaderText(node, 2); }
VarkText VarkHeaderNode_getPageURL(const VarkNode* node) { return HeaderText(node, 3); }

// A version below 4 has no flags byte and reports 0 with NVX_OK. In later versions the byte may
// still be missing, in which case the output is 0 and the status says why, so the status must be
// checked before trusting a 0.
int VarkHeaderNode_getFlags(const VarkNode* node, uint8_t* flags) {
  const VarkHeaderNode* h = AsHeader(node);
  if (!h || !flags) return NVX_INVALID_ARGUMENT;
  *flags = 0;
  if (h->version < vf::kFlagsFromVersion) return NVX_OK;
  VarkCursor c = HeaderTail(h);
  uint8_t value = VarkCursor_u8(&c);
  if (c.status == NVX_OK) *flags = value;
  return c.status;
}

int VarkHeaderNode_getStamp(const VarkNode* node, uint16_t* stamp) {
  const VarkHeaderNode* h = AsHeader(node);
  if (!h || !stamp) return NVX_INVALID_ARGUMENT;
  *stamp = 0;
  if (h->version < vf::kStampFromVersion) return NVX_OK;
  VarkCursor c = HeaderTail(h);
  // The stamp follows the flags byte and is two bytes wide in version 16, one byte in versions 12
  // to 15.
  VarkCursor_skip(&c, 1);
  uint16_t value = h->version == vf::kWideVersion ? VarkCursor_u16(&c) : VarkCursor_u8(&c);
  if (c.status == NVX_OK) *stamp = value;
  return c.status;
}

int VarkHeaderNode_getDataBaseOffset(const VarkNode* node, int32_t* offset) {
  const VarkHeaderNode* h = AsHeader(node);
  if (!h || !offset) return NVX_INVALID_ARGUMENT;
  *offset = 0;
  if (h->version < vf::kStampFromVersion) return NVX_OK;
  VarkCursor c = HeaderTail(h);
  VarkCursor_skip(&c, h->version == vf::kWideVersion ? 3 : 2);  // flags and stamp
  uint32_t value = VarkCursor_u24(&c);
  if (c.status == NVX_OK) *offset = int32_t(value);
  return c.status;
}

// Sets the saved-copy bit in the document's own bytes. Since that bit declares box positions to be
// differences, it belongs together with VarkNode_makeRelative on the box nodes; either change
// alone would make the positions be misread. Versions below 4 have no byte to carry it and are
// refused. Setting it twice does no harm.
int VarkHeaderNode_markSaved(VarkNode* node) {
  const VarkHeaderNode* h = AsHeader(node);
  if (!h) return NVX_INVALID_ARGUMENT;
  if (h->version < vf::kFlagsFromVersion) return NVX_FAILED;
  VarkCursor c = HeaderTail(h);
  const uint8_t* flags = VarkCursor_take(&c, 1);
  if (!flags) return c.status;
  *const_cast<uint8_t*>(flags) |= vf::kFlagSavedCopy;
  return NVX_OK;
}

// ---- 'F' ----

namespace {

// A cursor after the field's value text; *value gets the value when asked.
VarkCursor FieldAfterValue(const VarkNode* node, VarkText* value) {
  // Name and value have variable lengths, so whatever follows them has to be reached by reading
  // both. The cursor ends on the option-list offset, which the option and font readers start from.
  VarkCursor c = VarkCursor_inNode(node, vf::kFieldName);
  VarkCursor_text(&c);
  VarkText v = VarkCursor_text(&c);
  if (value) *value = v;
  return c;
}

}  // namespace

uint8_t VarkFNode_getInputType(const VarkNode* node) {
  if (!IsKind(node, VARK_NODE_FIELD)) return 0;
  VarkCursor c = VarkCursor_inNode(node, vf::kFieldType);
  return VarkCursor_u8(&c);
}

uint8_t VarkFNode_getFlags(const VarkNode* node) {
  if (!IsKind(node, VARK_NODE_FIELD)) return 0;
  VarkCursor c = VarkCursor_inNode(node, vf::kFieldFlags);
  return VarkCursor_u8(&c);
}

VarkText VarkFNode_getName(const VarkNode* node) {
  if (!IsKind(node, VARK_NODE_FIELD)) return VarkText{nullptr, 0};
  VarkCursor c = VarkCursor_inNode(node, vf::kFieldName);
  return VarkCursor_text(&c);
}

VarkText VarkFNode_getValue(const VarkNode* node) {
  VarkText value{nullptr, 0};
  if (IsKind(node, VARK_NODE_FIELD)) FieldAfterValue(node, &value);
  return value;
}

// Walks the parts of the value text, with `*cursor` as a byte offset that starts at 0. For the
// four bytes "a", 0, "bc" the calls give "a" and cursor 2, then "bc" and cursor 5, then
// NVX_NO_SUCH_ITEM.
int VarkFNode_nextValue(const VarkNode* node, int32_t* cursor, VarkText* value) {
  if (!IsKind(node, VARK_NODE_FIELD) || !cursor || !value) return NVX_INVALID_ARGUMENT;
  VarkText all{nullptr, 0};
  VarkCursor c = FieldAfterValue(node, &all);
  if (c.status != NVX_OK) return c.status;
  int32_t at = *cursor;
  if (at < 0 || at >= all.length) return NVX_NO_SUCH_ITEM;
  const uint8_t* start = all.bytes + at;
  const void* zero = memchr(start, 0, size_t(all.length - at));
  int32_t length = zero ? int32_t(static_cast<const uint8_t*>(zero) - start) : all.length - at;
  // An empty part ends the walk, even if more bytes follow it. The cursor stays where it is, so
  // asking again gives the same answer.
  if (length == 0) return NVX_NO_SUCH_ITEM;
  *value = VarkText{start, uint16_t(length)};
  *cursor = at + length + 1;
  return NVX_OK;
}

int VarkFNode_getOptionList(const VarkNode* node, int32_t* nodeOffset) {
  if (!IsKind(node, VARK_NODE_FIELD) || !nodeOffset) return NVX_INVALID_ARGUMENT;
  VarkCursor c = FieldAfterValue(node, nullptr);
  uint32_t offset = VarkCursor_u24(&c);
  if (c.status == NVX_OK) *nodeOffset = int32_t(offset);
  return c.status;
}

int VarkFNode_getOptionCount(const VarkNode* node, int32_t* count) {
  int32_t list = 0;
  int status = VarkFNode_getOptionList(node, &list);
  if (status != NVX_OK) return status;
  if (!count) return NVX_INVALID_ARGUMENT;
  // The list offset counts from the start of the nodes section, not from this field, so the cursor
  // is bounded by the section and not by the node.
  int64_t at = int64_t(node->document->nodesStart) + list;
  VarkCursor c = VarkCursor_at(node->document, at, VarkCursor_nodesEnd(node->document));
  uint32_t n = VarkCursor_u24(&c);
  if (c.status == NVX_OK) *count = int32_t(n);
  return c.status;
}

// Each option is a pair of texts. A cursor of 0 starts after the list's 3-byte count; later values
// are offsets from the start of the nodes. With the list at 100, the first pair is read at 103,
// and texts of 1 and 2 bytes leave the cursor at 110. The count is not consulted here, so the
// caller must stop after VarkFNode_getOptionCount options.
int VarkFNode_nextOption(const VarkNode* node, int32_t* cursor, VarkText* first, VarkText* second) {
  if (!cursor || !first || !second) return NVX_INVALID_ARGUMENT;
  int32_t list = 0;
  int status = VarkFNode_getOptionList(node, &list);
  if (status != NVX_OK) return status;
  VarkDocument* d = node->document;
  int64_t at = int64_t(d->nodesStart) + (*cursor > 0 ? *cursor : int64_t(list) + 3);
  VarkCursor c = VarkCursor_at(d, at, VarkCursor_nodesEnd(d));
  VarkText a = VarkCursor_text(&c);
  VarkText b = VarkCursor_text(&c);
  if (c.status != NVX_OK) return c.status;
  *first = a;
  *second = b;
  *cursor = int32_t(c.position - d->nodesStart);
  return NVX_OK;
}

int VarkFNode_getFontId(const VarkNode* node, uint16_t* fontId) {
  if (!IsKind(node, VARK_NODE_FIELD) || !fontId) return NVX_INVALID_ARGUMENT;
  if (node->document->version < vf::kWideVersion) return NVX_FAILED;
  // The status matters even for a node that was created successfully, because a version 16 field
  // is accepted before these two bytes have arrived.
  VarkCursor c = FieldAfterValue(node, nullptr);
  VarkCursor_skip(&c, vf::kFieldOptionsSize);
  uint16_t id = VarkCursor_u16(&c);
  if (c.status == NVX_OK) *fontId = id;
  return c.status;
}

// ---- 'I' ----

namespace {

// A cursor on the attribute count; false below the version with attributes.
bool ImageAttributes(const VarkNode* node, VarkCursor* c) {
  uint16_t version = node->document->version;
  if (version < vf::kImageAttributesFrom) return false;
  *c = VarkCursor_inNode(node, version >= vf::kWideVersion ? vf::kImageAttributeCountWide : vf::kImageAttributeCount);
  return true;
}

}  // namespace

int VarkINode_getAttribute(const VarkNode* node, uint8_t key, VarkText* value) {
  if (!IsKind(node, VARK_NODE_IMAGE) || !value) return NVX_INVALID_ARGUMENT;
  VarkCursor c;
  if (!ImageAttributes(node, &c)) return NVX_NO_SUCH_ITEM;
  uint8_t count = VarkCursor_u8(&c);
  return VarkCursor_findAttribute(&c, count, key, value);
}

// Returns the first four bytes of the attribute as a number. A missing attribute, a shorter value
// and a stored zero all give 0, so 0 has to be treated as "no key".
uint32_t VarkINode_getCacheKey(const VarkNode* node) {
  VarkText value{nullptr, 0};
  if (VarkINode_getAttribute(node, vf::kImageCacheKey, &value) != NVX_OK || value.length < 4) return 0;
  return VarkDocument_readU32(value.bytes);
}

int32_t VarkINode_getDataOffset(const VarkNode* node) {
  if (!IsKind(node, VARK_NODE_IMAGE)) return 0;
  VarkDocument* d = node->document;
  VarkCursor c =
      VarkCursor_inNode(node, d->version >= vf::kWideVersion ? vf::kImageDataOffsetWide : vf::kImageDataOffset);
  // The stored offset is relative to the document's data base: 50 with a base of 1000 gives 1050.
  // The sum counts from the start of the nodes section, as VarkINode_getData uses it.
  return int32_t(VarkCursor_u24(&c)) + d->dataBaseOffset;
}

int VarkINode_getData(const VarkNode* node, VarkText* data) {
  if (!IsKind(node, VARK_NODE_IMAGE) || !data) return NVX_INVALID_ARGUMENT;
  VarkDocument* d = node->document;
  // The image data lies outside this node, so the cursor may run to the end of the nodes section.
  // It can still be missing when the node itself is complete, which is what VarkINode_hasData
  // tests for.
  VarkCursor c = VarkCursor_at(d, int64_t(d->nodesStart) + VarkINode_getDataOffset(node), VarkCursor_nodesEnd(d));
  VarkText text = VarkCursor_text(&c);
  if (c.status == NVX_OK) *data = text;
  return c.status;
}

bool VarkINode_hasData(const VarkNode* node) {
  VarkText data;
  return VarkINode_getData(node, &data) == NVX_OK;
}

// ---- 'L' ----

int32_t VarkLNode_getFirst(const VarkNode* node) {
  if (!IsKind(node, VARK_NODE_LIST)) return 0;
  VarkCursor c = VarkCursor_inNode(node, vf::kListFirst);
  return int32_t(VarkCursor_u24(&c));
}

int32_t VarkLNode_getLast(const VarkNode* node) {
  if (!IsKind(node, VARK_NODE_LIST)) return 0;
  VarkCursor c = VarkCursor_inNode(node, vf::kListLast);
  return int32_t(VarkCursor_u24(&c));
}

// Only the last element record is measured. Bytes arrive front to back, so once that one is
// complete, records at lower offsets are as well.
bool VarkLNode_isReady(const VarkNode* node) {
  if (!IsKind(node, VARK_NODE_LIST)) return false;
  VarkNodeRef last{node->document, VarkLNode_getLast(node)};
  int32_t size = 0;
  return VarkNodeRef_getSize(&last, &size) == NVX_OK;
}

// ---- 'M' ----

namespace {

bool IsMeta(const VarkNode* node, uint8_t subtype) {
  return IsKind(node, VARK_NODE_META) && VarkMNode_getSubtype(node) == subtype;
}

}  // namespace

uint8_t VarkMNode_getSubtype(const VarkNode* node) {
  if (!IsKind(node, VARK_NODE_META)) return 0;
  VarkCursor c = VarkCursor_inNode(node, vf::kMetaSubtype);
  uint8_t subtype = VarkCursor_u8(&c);
  // An unlisted subtype reads as 0, so IsMeta rejects the node for each of the subtype readers
  // below.
  return memchr(vf::kMetaSubtypes, subtype, sizeof(vf::kMetaSubtypes)) ? subtype : 0;
}

int32_t VarkMNode_getDataLength(const VarkNode* node) {
  if (!IsKind(node, VARK_NODE_META)) return 0;
  // Derived from the length measured at identification, which already includes the tag, the
  // subtype and the 3-byte length field.
  return node->length - vf::kMetaData;
}

const uint8_t* VarkMNode_getData(const VarkNode* node, int32_t* length) {
  if (length) *length = 0;
  if (!IsKind(node, VARK_NODE_META)) return nullptr;
  VarkCursor c = VarkCursor_inNode(node, vf::kMetaData);
  int32_t n = VarkMNode_getDataLength(node);
  const uint8_t* p = VarkCursor_take(&c, n);
  if (p && length) *length = n;
  return p;
}

int VarkMNode_getBlocksHeader(const VarkNode* node, VarkBlocksHeader* header) {
  if (!IsMeta(node, 'C') || !header) return NVX_INVALID_ARGUMENT;
  VarkCursor c = VarkCursor_inNode(node, vf::kBlocksAnchorCount);
  // The values are collected in a local and copied out only when all were read, so the caller's
  // struct is never half filled. The other readers of meta structs do the same.
  VarkBlocksHeader h;
  h.anchorCount = VarkCursor_u16(&c);
  h.anchorGap = VarkCursor_u8(&c);
  h.scrollX = int32_t(VarkCursor_u16(&c));
  h.scrollY = int32_t(VarkCursor_u24(&c));
  if (c.status == NVX_OK) *header = h;
  return c.status;
}

int32_t VarkMNode_getBlockCount(const VarkNode* node) {
  if (!IsMeta(node, 'C')) return 0;
  int32_t n = VarkMNode_getDataLength(node);
  // Blocks follow 8 header bytes and take 6 bytes each: 26 data bytes hold (26 - 8) / 6 = 3
  // blocks, and 25 hold 2, the incomplete rest being ignored. Fewer than 8 bytes count as none.
  return n < vf::kBlocksHeaderSize ? 0 : (n - vf::kBlocksHeaderSize) / vf::kBlockSize;
}

int VarkMNode_getBlock(const VarkNode* node, int32_t index, VarkBlock* block) {
  // The count is 0 for a node of another kind or subtype, so this one range test also rejects
  // wrong and null nodes.
  if (!block || index < 0 || index >= VarkMNode_getBlockCount(node)) return NVX_INVALID_ARGUMENT;
  VarkCursor c = VarkCursor_inNode(node, vf::kBlocksFirst + index * vf::kBlockSize);
  VarkBlock b;
  b.height = int32_t(VarkCursor_u24(&c));
  b.flags = VarkCursor_u8(&c);
  b.anchorCount = VarkCursor_u16(&c);
  if (c.status == NVX_OK) *block = b;
  return c.status;
}

int32_t VarkMNode_getAreaCount(const VarkNode* node) {
  if (!IsMeta(node, 'T')) return 0;
  return VarkMNode_getDataLength(node) / vf::kAreaSize;
}

int VarkMNode_getArea(const VarkNode* node, int32_t index, VarkArea* area) {
  if (!area || index < 0 || index >= VarkMNode_getAreaCount(node)) return NVX_INVALID_ARGUMENT;
  // Areas start right at the data, without a header: index 1 begins at 5 + 12 = 17.
  VarkCursor c = VarkCursor_inNode(node, vf::kMetaData + index * vf::kAreaSize);
  VarkArea a;
  a.left = int32_t(VarkCursor_u24(&c));
  a.top = int32_t(VarkCursor_u24(&c));
  a.right = int32_t(VarkCursor_u24(&c));
  a.bottom = int32_t(VarkCursor_u24(&c));
  if (c.status == NVX_OK) *area = a;
  return c.status;
}

int VarkMNode_getViewport(const VarkNode* node, VarkViewport* viewport) {
  if (!IsMeta(node, 'V') || !viewport) return NVX_INVALID_ARGUMENT;
  VarkCursor c = VarkCursor_inNode(node, vf::kMetaData);
  VarkViewport v;
  for (uint16_t& value : v.values) value = VarkCursor_u16(&c);
  v.last = VarkCursor_u8(&c);
  if (c.status == NVX_OK) *viewport = v;
  return c.status;
}

int VarkMNode_getSText(const VarkNode* node, int index, VarkText* text) {
  if (!IsMeta(node, 'S') || !text || index < 0 || index >= vf::kMetaSTextCount) {
    return NVX_INVALID_ARGUMENT;
  }
  VarkCursor c = VarkCursor_inNode(node, vf::kMetaData);
  VarkText t{nullptr, 0};
  // The texts vary in length, so the one wanted is reached by reading those before it. Index 2
  // reads three texts and keeps the third.
  for (int i = 0; i <= index; i++) t = VarkCursor_text(&c);
  if (c.status == NVX_OK) *text = t;
  return c.status;
}

int VarkMNode_getMarkValue(const VarkNode* node, int32_t* value) {
  if (!IsMeta(node, 'u') || !value) return NVX_INVALID_ARGUMENT;
  VarkCursor c = VarkCursor_inNode(node, vf::kMetaData);
  int32_t v = VarkCursor_s32(&c);
  if (c.status == NVX_OK) *value = v;
  return c.status;
}

int VarkMNode_getPrivateTabIndex(const VarkNode* node, uint8_t* index) {
  if (!IsMeta(node, 'P') || !index) return NVX_INVALID_ARGUMENT;
  VarkCursor c = VarkCursor_inNode(node, vf::kMetaData);
  uint8_t v = VarkCursor_u8(&c);
  if (c.status == NVX_OK) *index = v;
  return c.status;
}

// ---- 'T' ----

int VarkTNode_getFontId(const VarkNode* node, uint16_t* fontId) {
  if (!IsKind(node, VARK_NODE_TEXT) || !fontId) return NVX_INVALID_ARGUMENT;
  VarkCursor c = VarkCursor_inNode(node, vf::kTextFont);
  // The one-byte id of older versions is widened, so callers handle a single type for all
  // versions.
  uint16_t id = node->document->version >= vf::kWideVersion ? VarkCursor_u16(&c) : VarkCursor_u8(&c);
  if (c.status == NVX_OK) *fontId = id;
  return c.status;
}

uint8_t VarkTNode_getAttributeCount(const VarkNode* node) {
  if (!IsKind(node, VARK_NODE_TEXT) || node->document->version < vf::kWideVersion) return 0;
  VarkCursor c = VarkCursor_inNode(node, vf::kTextAttributeCount);
  return VarkCursor_u8(&c);
}

// An offset of 0 means that there are no attributes to read: it is the tag's own place and cannot
// be a real answer.
int32_t VarkTNode_getAttributesOffset(const VarkNode* node) {
  if (!IsKind(node, VARK_NODE_TEXT) || node->document->version < vf::kWideVersion) return 0;
  return vf::kTextAttributes;
}

// Finds the string again with each call, because in version 16 the attributes before it vary in
// length.
int VarkTNode_getString(const VarkNode* node, VarkText* text) {
  if (!IsKind(node, VARK_NODE_TEXT) || !text) return NVX_INVALID_ARGUMENT;
  VarkCursor c;
  if (node->document->version < vf::kWideVersion) {
    c = VarkCursor_inNode(node, vf::kTextString);
  } else {
    c = VarkCursor_inNode(node, vf::kTextAttributeCount);
    uint8_t count = VarkCursor_u8(&c);
    for (uint8_t i = 0; i < count; i++) {
      // After the key byte an attribute has the form of a text, a 2-byte length and that many
      // bytes, so reading a text steps over its value.
      VarkCursor_skip(&c, 1);
      VarkCursor_text(&c);
    }
  }
  VarkText t = VarkCursor_text(&c);
  if (c.status == NVX_OK) *text = t;
  return c.status;
}

// Returns the first byte of an attribute's value. The result is 0 for other node kinds, versions
// below 16, a missing key and an empty value, so a stored 0 cannot be told from an absent
// attribute.
uint8_t VarkTNode_getAttributeByte(const VarkNode* node, uint8_t key) {
  uint8_t count = VarkTNode_getAttributeCount(node);
  if (count == 0) return 0;
  VarkCursor c = VarkCursor_inNode(node, vf::kTextAttributes);
  VarkText value{nullptr, 0};
  if (VarkCursor_findAttribute(&c, count, key, &value) != NVX_OK || value.length == 0) return 0;
  return value.bytes[0];
}
