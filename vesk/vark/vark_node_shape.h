// The node factory's first step, shared with the reader's replay: which kind of node
// starts at a position and how long it is, without making a node object. Internal to the
// Vark library.
#pragma once

#include <cstdint>

#include "vesk/vark/vark_document.h"
#include "vesk/vark/vark_node.h"

struct VarkNodeShape {
  uint8_t kind;  // VarkNodeKind
  int32_t length;
  // Header node: positions of its last three texts relative to the node.
  int32_t secondText;
  int32_t urlBase;
  int32_t pageURL;
};

// The statuses of VarkNode_create except 2 and 3. Records in the document what the node
// reveals: frame positions, and the header's version, stamp and data base offset.
int VarkNode_identify(VarkDocument* document, int32_t position, VarkNodeShape* shape);

// Hostile documents can sum differences past the int range: positions wrap instead of
// overflowing.
inline int32_t VarkNode_wrapAdd(int32_t a, int32_t b) { return int32_t(uint32_t(a) + uint32_t(b)); }

// VarkNode_resolve for a node with a box part just made by VarkNode_create, whose box
// still holds the stored values it read: adds them to the state without reading the
// bytes again.
inline void VarkNode_resolveFresh(VarkNode* node, VarkPositionState* state) {
  auto* box = reinterpret_cast<VarkBoxNode*>(node);
  box->x = state->x = VarkNode_wrapAdd(state->x, box->x);
  box->y = state->y = VarkNode_wrapAdd(state->y, box->y);
  box->resolved = 1;
}
