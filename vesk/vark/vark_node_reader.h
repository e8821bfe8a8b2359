// VarkNodeReader: walks a document node by node, in order or from a seek position, and
// gives every box-part node ('B', 'F', 'I', 'T') its absolute page position. Stored
// positions are differences from the previous box-part node, so the reader carries the
// last absolute position (the position state) along: reading in order costs one step per
// node; reading a box-part node after a seek elsewhere replays the page from the nodes
// start. A raw reader returns nodes as stored, without resolving them.
//
// Reference-counted; one thread at a time.
#pragma once

#include <cstdint>

#include "runtime/core/nvx_object.h"
#include "vesk/vark/vark_node.h"

struct VarkNodeReader {
  int16_t refCount;
  VarkDocument* document;  // retained
  uint8_t raw;
  int32_t position;       // where the next node starts
  int32_t statePosition;  // the state holds for the nodes before this position
  VarkPositionState state;
  uint8_t stateValid;
};

// At position 0, resolving, the state valid at 0 with x = y = 0. 4 for a null argument;
// 2 without memory.
int VarkNodeReader_create(VarkNodeReader** out, VarkDocument* document);
// Retains the new document, releases the old one, and starts over as at creation.
void VarkNodeReader_setDocument(VarkNodeReader* reader, VarkDocument* document);
void VarkNodeReader_retain(VarkNodeReader* reader);
// Null is allowed.
void VarkNodeReader_release(VarkNodeReader* reader);
void VarkNodeReader_setRaw(VarkNodeReader* reader, bool raw);

// Reads the node at the current position into *node (reusing the node passed in when
// reuse is set and it is large enough; else allocating through `allocator`, null for the
// runtime allocator) and moves past it. 0; 529 at the end of the nodes section; 11 when
// the node or its end is not yet in the buffer; 1 for an invalid node; 2 without memory.
// Without reuse a failure frees the node and clears *node. On failure the position does
// not move.
int VarkNodeReader_next(VarkNodeReader* reader, VarkNode** node, bool reuse, const NvxAllocator* allocator);
int32_t VarkNodeReader_getPosition(const VarkNodeReader* reader);
// Accepts a position in the buffer, the end of the nodes section or the buffer length;
// false (nothing changed) for any other. Seeking away from the state position drops the
// state.
bool VarkNodeReader_seek(VarkNodeReader* reader, int32_t position);
