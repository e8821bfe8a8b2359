/*
 * Builds cursors over a document's buffer, finds where its nodes section ends and searches
 * attribute lists through a cursor.
 */
#include "vesk/vark/vark_cursor.h"

#include "runtime/io/nvx_buffer.h"

VarkCursor VarkCursor_at(const VarkDocument* document, int64_t position, int64_t limit) {
  VarkCursor c;
  c.data = NvxBuffer_data(document->buffer);
  c.position = position;
  c.limit = limit;
  c.available = VarkDocument_getLength(document);
  // A position before the buffer is as malformed as one past its structure.
  c.status = position < 0 ? NVX_FAILED : NVX_OK;
  return c;
}

VarkCursor VarkCursor_inNode(const VarkNode* node, int32_t offset) {
  return VarkCursor_at(node->document, int64_t(node->position) + offset, int64_t(node->position) + node->length);
}

int64_t VarkCursor_nodesEnd(VarkDocument* document) {
  // With this limit only the received bytes bound a read, so running out asks for more input
  // instead of reporting a malformed structure.
  if (document->nodesStart < 0) return INT64_MAX;
  int32_t n = VarkDocument_getNodesLength(document);
  if (document->nodesLength < 0) return INT64_MAX;  // its length node has not arrived
  return int64_t(document->nodesStart) + n;
}

int VarkCursor_findAttribute(VarkCursor* c, uint32_t count, uint8_t key, VarkText* value) {
  for (uint32_t i = 0; i < count; i++) {
    uint8_t k = VarkCursor_u8(c);
    VarkText v = VarkCursor_text(c);
    // Checked before the key is compared, because a failed read returns 0 and would pass for key
    // 0.
    if (c->status != NVX_OK) return c->status;
    if (k == key) {
      *value = v;
      return NVX_OK;
    }
  }
  return c->status != NVX_OK ? c->status : NVX_NO_SUCH_ITEM;
}
