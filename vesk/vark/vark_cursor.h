// Bounded big-endian reads inside one structure of a document (a node, a record, an
// element record). A read that passes the structure's own end fails with 1 (the structure
// is malformed, more bytes will not help); one that only passes the bytes received so far
// fails with 11. The first failure sticks: later reads return 0 and change nothing, so a
// reader checks the status once after a series of reads. Internal to the Vark library.
#pragma once

#include <cstdint>

#include "runtime/core/nvx_status.h"
#include "vesk/vark/vark_document.h"
#include "vesk/vark/vark_node.h"

struct VarkCursor {
  const uint8_t* data;
  int64_t position;
  int64_t limit;      // end of the structure
  int64_t available;  // bytes in the buffer
  int status;
};

// A cursor at `position` over a structure ending at `limit`.
VarkCursor VarkCursor_at(const VarkDocument* document, int64_t position, int64_t limit);
// A cursor at `offset` from the node's first byte, bounded by the node.
VarkCursor VarkCursor_inNode(const VarkNode* node, int32_t offset);
// The end of the nodes section, or the largest position when it is not known yet.
int64_t VarkCursor_nodesEnd(VarkDocument* document);

// The next n bytes, or null (status set) when they are not all there.
inline const uint8_t* VarkCursor_take(VarkCursor* c, int64_t n) {
  if (c->status != NVX_OK) return nullptr;
  int64_t end = c->position + n;
  if (n < 0 || end > c->limit) {
    c->status = NVX_FAILED;
    return nullptr;
  }
  if (end > c->available) {
    c->status = NVX_MORE_INPUT;
    return nullptr;
  }
  const uint8_t* p = c->data + c->position;
  c->position = end;
  return p;
}

inline uint32_t VarkCursor_uint(VarkCursor* c, int bytes) {
  const uint8_t* p = VarkCursor_take(c, bytes);
  if (!p) return 0;
  uint32_t v = 0;
  for (int i = 0; i < bytes; i++) v = v << 8 | p[i];
  return v;
}
inline uint8_t VarkCursor_u8(VarkCursor* c) { return uint8_t(VarkCursor_uint(c, 1)); }
inline uint16_t VarkCursor_u16(VarkCursor* c) { return uint16_t(VarkCursor_uint(c, 2)); }
inline uint32_t VarkCursor_u24(VarkCursor* c) { return VarkCursor_uint(c, 3); }
inline uint32_t VarkCursor_u32(VarkCursor* c) { return VarkCursor_uint(c, 4); }
inline int32_t VarkCursor_s32(VarkCursor* c) { return int32_t(VarkCursor_uint(c, 4)); }
inline uint64_t VarkCursor_u64(VarkCursor* c) {
  uint64_t high = VarkCursor_u32(c);
  return high << 32 | VarkCursor_u32(c);
}
inline VarkText VarkCursor_text(VarkCursor* c) {
  uint16_t n = VarkCursor_u16(c);
  const uint8_t* p = VarkCursor_take(c, n);
  return p ? VarkText{p, n} : VarkText{nullptr, 0};
}
inline void VarkCursor_skip(VarkCursor* c, int64_t n) { VarkCursor_take(c, n); }

// Looks up attribute `key` in `count` attributes at the cursor (key byte, u16 length,
// value); the first match wins. 0 with its value; 531 when absent; the cursor's status
// when the attributes cannot be read.
int VarkCursor_findAttribute(VarkCursor* c, uint32_t count, uint8_t key, VarkText* value);
