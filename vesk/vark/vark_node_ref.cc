/*
 * Decodes a page element straight from the document's bytes at each call; nothing is stored
 * between calls. An element is a tag, an area count, the areas, a data text and then a counted
 * list of keyed attributes; documents before the attribute version have a link text ahead of the
 * data instead of the list. At, AfterAreas and AfterData each build on the one before and leave a
 * cursor behind the part they name, from which the public functions read on. Several reads often
 * share one status check, which relies on the cursor keeping an earlier failure.
 */
#include "vesk/vark/vark_node_ref.h"

#include <cstring>

#include "runtime/core/nvx_status.h"
#include "vesk/vark/vark_cursor.h"
#include "vesk/vark/vark_format.h"
#include "vesk/vark/vark_node_cache.h"

namespace vf = vark_format;

namespace {

// A cursor at the element's tag, bounded by the nodes section.
VarkCursor At(const VarkNodeRef* ref) {
  // A negative nodesStart means the frame has not been read yet, so the caller is told to wait for
  // input rather than that the element is bad. The offset counts from the nodes start, not from
  // the start of the document.
  VarkDocument* d = ref ? ref->document : nullptr;
  if (!d || d->nodesStart < 0) {
    VarkCursor c{};
    c.status = d ? NVX_MORE_INPUT : NVX_INVALID_ARGUMENT;
    return c;
  }
  return VarkCursor_at(d, int64_t(d->nodesStart) + ref->offset, VarkCursor_nodesEnd(d));
}

// Dereferences ref and its document unchecked. Call it only after a cursor from At has succeeded,
// or after a null check as in getLinkText.
bool HasAttributes(const VarkNodeRef* ref) { return ref->document->version >= vf::kElementAttributesFrom; }

// A cursor past the rectangles, with the tag; 1 for a tag without a known layout.
VarkCursor AfterAreas(const VarkNodeRef* ref, uint8_t* tag) {
  VarkCursor c = At(ref);
  uint8_t t = VarkCursor_u8(&c);
  uint8_t areas = VarkCursor_u8(&c);
  VarkCursor_skip(&c, int64_t(areas) * vf::kElementAreaSize);
  // Checked only if the areas could be skipped, so an element cut short reports that status and
  // not a bad tag.
  if (c.status == NVX_OK && !memchr(vf::kElementTags, t, sizeof(vf::kElementTags))) {
    c.status = NVX_FAILED;
  }
  if (tag) *tag = t;
  return c;
}

// A cursor past the data text with the data itself.
VarkCursor AfterData(const VarkNodeRef* ref, uint8_t* tag, VarkText* data) {
  VarkCursor c = AfterAreas(ref, tag);
  if (c.status != NVX_OK) return c;
  if (!HasAttributes(ref)) VarkCursor_text(&c);  // the link text comes first
  VarkText d = VarkCursor_text(&c);
  // Stored even if the read failed, so callers look at the status before using it.
  if (data) *data = d;
  return c;
}

// A cursor over the bytes of the data text.
VarkCursor InData(const VarkNodeRef* ref, const VarkText& data) {
  // The text points into the document's own bytes, so its position is the distance from the
  // cursor's base; it must come from the same ref. The limit becomes the end of the data, so that
  // a short data text fails instead of running on into the attributes.
  VarkCursor c = At(ref);
  c.position = data.bytes - c.data;
  c.limit = c.position + data.length;
  return c;
}

}  // namespace

// An unreadable element gives 'D' with no other sign of the failure. The tag is not compared with
// the known ones here.
uint8_t VarkNodeRef_getTag(const VarkNodeRef* ref) {
  VarkCursor c = At(ref);
  uint8_t tag = VarkCursor_u8(&c);
  return c.status == NVX_OK ? tag : 'D';
}

int32_t VarkNodeRef_getAreaCount(const VarkNodeRef* ref) {
  VarkCursor c = At(ref);
  VarkCursor_skip(&c, vf::kElementAreaCount);
  return VarkCursor_u8(&c);
}

void VarkNodeRef_getArea(const VarkNodeRef* ref, int32_t index, int32_t* x, int32_t* y, int32_t* width,
                         int32_t* height) {
  // What the caller gets for an index out of range or an area cut short: position -1, -1 and an
  // empty size.
  int32_t ax = -1, ay = -1, aw = 0, ah = 0;
  if (index >= 0 && index < VarkNodeRef_getAreaCount(ref)) {
    VarkCursor c = At(ref);
    VarkCursor_skip(&c, vf::kElementAreas + int64_t(index) * vf::kElementAreaSize);
    const uint8_t* p = VarkCursor_take(&c, vf::kElementAreaSize);
    if (p) {
      // An area is 2 bytes of x, 3 of y, 2 of width and 3 of height, hence the offsets 0, 2, 5 and
      // 7.
      ax = VarkDocument_readS16(p);
      ay = VarkDocument_readS24(p + 2);
      aw = VarkDocument_readS16(p + 5);
      ah = VarkDocument_readS24(p + 7);
    }
  }
  if (x) *x = ax;
  if (y) *y = ay;
  if (width) *width = aw;
  if (height) *height = ah;
}

int VarkNodeRef_getData(const VarkNodeRef* ref, VarkText* data) {
  if (!data) return NVX_INVALID_ARGUMENT;
  VarkText d{nullptr, 0};
  VarkCursor c = AfterData(ref, nullptr, &d);
  if (c.status == NVX_OK) *data = d;
  return c.status;
}

int VarkNodeRef_getNamedTarget(const VarkNodeRef* ref, int32_t* x, int32_t* y, VarkText* name) {
  uint8_t tag = 0;
  VarkText data{nullptr, 0};
  VarkCursor c = AfterData(ref, &tag, &data);
  if (c.status != NVX_OK) return c.status;
  // Only an 'N' element's data has this layout: 2 bytes of x, 3 of y, then the name as a text.
  if (tag != 'N') return NVX_FAILED;
  VarkCursor in = InData(ref, data);
  const uint8_t* place = VarkCursor_take(&in, 5);
  VarkText n = VarkCursor_text(&in);
  // Checked before place is read and before any output is written, so a failure leaves all three
  // outputs as they were.
  if (in.status != NVX_OK) return in.status;
  if (x) *x = VarkDocument_readS16(place);
  // y is unsigned here, up to 16,777,215, unlike the signed y of an area.
  if (y) *y = int32_t(VarkDocument_readU24(place + 2));
  if (name) *name = n;
  return NVX_OK;
}

int VarkNodeRef_getTargetOffset(const VarkNodeRef* ref, int32_t* nodeOffset) {
  uint8_t tag = 0;
  VarkText data{nullptr, 0};
  VarkCursor c = AfterData(ref, &tag, &data);
  if (c.status != NVX_OK) return c.status;
  if (tag != 'I' && tag != 'A') return NVX_FAILED;
  // Only the first 3 bytes of the data are read; whatever follows them is ignored.
  VarkCursor in = InData(ref, data);
  uint32_t offset = VarkCursor_u24(&in);
  if (in.status != NVX_OK) return in.status;
  if (nodeOffset) *nodeOffset = int32_t(offset);
  return NVX_OK;
}

int VarkNodeRef_getTargetNode(const VarkNodeRef* ref, VarkNodeCache* cache, VarkNode** node) {
  if (!cache || !node) return NVX_INVALID_ARGUMENT;
  int32_t offset = 0;
  int status = VarkNodeRef_getTargetOffset(ref, &offset);
  if (status != NVX_OK) return status;
  // The node passed in is given back only by this call. After an earlier failure *node is
  // unchanged and the caller still holds it.
  return VarkNodeCache_get(cache, VarkDocument_nodeToOffset(ref->document, offset), node);
}

int VarkNodeRef_getLinkText(const VarkNodeRef* ref, VarkText* text) {
  if (!text) return NVX_INVALID_ARGUMENT;
  if (!ref || !ref->document) return NVX_INVALID_ARGUMENT;
  if (HasAttributes(ref)) {
    return VarkNodeRef_getAttribute(ref, vf::kElementLinkText, text);
  }
  // In the older layout the link text follows the areas directly, so the cursor stops before the
  // data.
  VarkCursor c = AfterAreas(ref, nullptr);
  VarkText t = VarkCursor_text(&c);
  if (c.status == NVX_OK) *text = t;
  return c.status;
}

int VarkNodeRef_getOriginalURL(const VarkNodeRef* ref, VarkText* url) {
  return VarkNodeRef_getAttribute(ref, vf::kElementOriginalURL, url);
}

int VarkNodeRef_getSize(const VarkNodeRef* ref, int32_t* size) {
  if (!size) return NVX_INVALID_ARGUMENT;
  VarkCursor c = AfterData(ref, nullptr, nullptr);
  // Without attributes the element ends with its data, and the cursor is already at its end.
  if (c.status == NVX_OK && HasAttributes(ref)) {
    uint8_t count = VarkCursor_u8(&c);
    // The count is at most 255 and the loop ends when i reaches it, so i cannot wrap. The status
    // is checked once, after the loop.
    for (uint8_t i = 0; i < count; i++) {
      VarkCursor_skip(&c, 1);
      VarkCursor_text(&c);
    }
  }
  if (c.status != NVX_OK) return c.status;
  *size = int32_t(c.position - (int64_t(ref->document->nodesStart) + ref->offset));
  return NVX_OK;
}

int VarkNodeRef_getAttribute(const VarkNodeRef* ref, uint8_t key, VarkText* value) {
  if (!value) return NVX_INVALID_ARGUMENT;
  VarkCursor c = AfterData(ref, nullptr, nullptr);
  if (c.status != NVX_OK) return c.status;
  // Also what getOriginalURL returns for documents of the older layout.
  if (!HasAttributes(ref)) return NVX_NO_SUCH_ITEM;
  uint8_t count = VarkCursor_u8(&c);
  return VarkCursor_findAttribute(&c, count, key, value);
}

// An element that cannot be read also counts as not having the attribute.
bool VarkNodeRef_hasAttribute(const VarkNodeRef* ref, uint8_t key) {
  VarkText value;
  return VarkNodeRef_getAttribute(ref, key, &value) == NVX_OK;
}

int32_t VarkNodeRef_getFoldingCapabilities(const VarkNodeRef* ref, uint8_t* keys, int32_t capacity) {
  VarkCursor c = AfterData(ref, nullptr, nullptr);
  if (c.status != NVX_OK || !HasAttributes(ref)) return 0;
  uint8_t count = VarkCursor_u8(&c);
  int32_t reported = 0;
  bool otherSeen = false;
  for (uint8_t i = 0; i < count && c.status == NVX_OK; i++) {
    uint8_t key = VarkCursor_u8(&c);
    VarkCursor_text(&c);
    if (c.status != NVX_OK) break;
    // Known keys are reported each time they occur; all others together give one entry, at the
    // place of the first. Known, other, other, known becomes three entries.
    if (!memchr(vf::kFoldingKeys, key, sizeof(vf::kFoldingKeys))) {
      if (otherSeen) continue;
      otherSeen = true;
      key = vf::kFoldingOtherKey;
    }
    // Counting goes on past the capacity, but nothing is written there.
    if (keys && reported < capacity) keys[reported] = key;
    reported++;
  }
  // Capped even when keys is null, so the result cannot tell a caller how large an array it needs.
  // If the list is cut short, the entries read up to there are still returned.
  return reported < capacity ? reported : capacity;
}
