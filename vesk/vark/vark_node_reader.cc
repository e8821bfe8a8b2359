/*
 * Reads nodes one after another and turns the stored offsets of box parts into absolute positions
 * by keeping a running sum. Two positions are tracked: where the next node starts, and how far the
 * sum has been carried. Reading in order moves both together. A seek elsewhere only marks the sum
 * invalid, and the next box part then rebuilds it from the nodes start through Replay, so seeking
 * to and reading other kinds of node costs no replay.
 */
#include "vesk/vark/vark_node_reader.h"

#include "runtime/core/nvx_memory.h"
#include "runtime/core/nvx_status.h"
#include "runtime/io/nvx_buffer.h"
#include "vesk/vark/vark_cursor.h"
#include "vesk/vark/vark_format.h"
#include "vesk/vark/vark_node_shape.h"

namespace vf = vark_format;

namespace {

// The raw flag is not touched, so a reader given a new document keeps its mode.
void Restart(VarkNodeReader* r) {
  r->position = 0;
  r->statePosition = 0;
  r->state = VarkPositionState{0, 0};
  r->stateValid = 1;
}

// The nodes' end is accepted separately because it can lie past the bytes that have arrived. With
// 96 bytes of a 100-byte document, 0 to 96 and 100 are accepted, 97 to 99 are not.
bool Acceptable(const VarkNodeReader* r, int64_t position) {
  VarkDocument* d = r->document;
  int64_t length = VarkDocument_getLength(d);
  return (position >= 0 && position <= length) || position == VarkCursor_nodesEnd(d);
}

// Steps the state from the state position to `target` without making node objects.
int Replay(VarkNodeReader* r, int32_t target) {
  VarkDocument* d = r->document;
  VarkNodeShape shape;
  while (r->statePosition < target) {
    int status = VarkNode_identify(d, r->statePosition, &shape);
    if (status != NVX_OK) {
      // The sum is left partway, so it is dropped; the next box-part read starts again from the
      // nodes start.
      r->stateValid = 0;
      return status;
    }
    // Other kinds only move the position on. Stored offsets (10, 20), (5, 100) and (-15, 60) add
    // up to (10, 20), (15, 120) and (0, 180).
    if (VarkNode_kindHasBox(shape.kind)) {
      const uint8_t* p = VarkDocument_pointerAt(d, r->statePosition);
      r->state.x = VarkNode_wrapAdd(r->state.x, VarkDocument_readS16(p + vf::kBoxX));
      r->state.y = VarkNode_wrapAdd(r->state.y, VarkDocument_readS24(p + vf::kBoxY));
    }
    r->statePosition += shape.length;
  }
  if (r->statePosition != target) {  // the position was not the start of a node
    r->stateValid = 0;
    return NVX_FAILED;
  }
  return NVX_OK;
}

}  // namespace

int VarkNodeReader_create(VarkNodeReader** out, VarkDocument* document) {
  if (!out) return NVX_INVALID_ARGUMENT;
  *out = nullptr;
  if (!document) return NVX_INVALID_ARGUMENT;
  auto* r = static_cast<VarkNodeReader*>(NvxMemory_calloc(1, sizeof(VarkNodeReader)));
  if (!r) return NVX_NO_MEMORY;
  // The zeroed memory leaves raw at 0, so a new reader resolves.
  r->refCount = 1;
  VarkDocument_retain(document);
  r->document = document;
  Restart(r);
  *out = r;
  return NVX_OK;
}

void VarkNodeReader_setDocument(VarkNodeReader* reader, VarkDocument* document) {
  if (!reader || !document) return;
  // Retained before the release, so that setting the document already held cannot drop its last
  // reference in between.
  VarkDocument_retain(document);
  VarkDocument_release(reader->document);
  reader->document = document;
  Restart(reader);
}

void VarkNodeReader_retain(VarkNodeReader* reader) {
  if (reader) reader->refCount++;
}

void VarkNodeReader_release(VarkNodeReader* reader) {
  if (!reader || --reader->refCount > 0) return;
  VarkDocument_release(reader->document);
  NvxMemory_free(reader);
}

void VarkNodeReader_setRaw(VarkNodeReader* reader, bool raw) {
  if (reader) reader->raw = raw ? 1 : 0;
}

int VarkNodeReader_next(VarkNodeReader* r, VarkNode** node, bool reuse, const NvxAllocator* allocator) {
  if (!r || !node) return NVX_INVALID_ARGUMENT;
  VarkDocument* d = r->document;
  // With reuse the node stays with the caller, who may pass it in again or must free it.
  auto fail = [&](int status) {
    if (!reuse) {
      VarkNode_free(*node);
      *node = nullptr;
    }
    return status;
  };
  const int32_t start = r->position;
  // The nodes' end, read in place once the frame has given it (as VarkCursor_nodesEnd).
  if (d->nodesStart > 0 &&
      (d->nodesLength >= 0 ? start >= int64_t(d->nodesStart) + d->nodesLength : start >= VarkCursor_nodesEnd(d))) {
    return fail(VARK_END_OF_NODES);
  }
  int status = VarkNode_create(d, start, node, reuse, allocator);
  if (status != NVX_OK) return status;
  VarkNode* n = *node;
  const int32_t end = start + n->length;
  // A node counts only once all of its bytes are here, also when it is the last one of a
  // section that has not fully arrived.
  if (end > int64_t(d->buffer ? d->buffer->length : 0)) return fail(NVX_MORE_INPUT);

  if (!r->raw && VarkNode_kindHasBox(n->kind)) {
    if (!r->stateValid) {
      r->statePosition = d->nodesStart;
      r->state = VarkPositionState{0, 0};
      r->stateValid = 1;
    }
    // The sum can only be carried forward. When it is behind, the nodes in between are replayed;
    // when it is past the start, as for a box part before the nodes start, the node has no
    // position and the read fails.
    if (r->statePosition < start) {
      status = Replay(r, start);
      if (status != NVX_OK) return fail(status);
    } else if (r->statePosition != start) {
      r->stateValid = 0;
      return fail(NVX_FAILED);
    }
    VarkNode_resolveFresh(n, &r->state);
  }
  // Keeps the sum level with the reader over nodes of any kind. After a seek the sum stays invalid
  // until a box part needs it.
  if (r->stateValid && r->statePosition == start) r->statePosition = end;
  // Reached only on success, so a read that ran out of bytes can be repeated from the same place
  // once more have been appended.
  r->position = end;
  return NVX_OK;
}

int32_t VarkNodeReader_getPosition(const VarkNodeReader* reader) { return reader ? reader->position : 0; }

bool VarkNodeReader_seek(VarkNodeReader* reader, int32_t position) {
  if (!reader || !Acceptable(reader, position)) return false;
  // A seek to where the sum already stands keeps it, and the next box part needs no replay.
  if (position != reader->statePosition) reader->stateValid = 0;
  reader->position = position;
  return true;
}
