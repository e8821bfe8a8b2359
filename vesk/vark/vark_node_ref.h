// VarkNodeRef: an element record (link, anchor, image, form input, submit control...)
// reached by its node offset; the element list of an 'L' node covers them one after
// another. A light value, neither reference-counted nor retaining its document.
//
// Every reader checks its bytes: 11 for bytes not yet in the buffer, 1 for a record that
// passes the end of the nodes section or whose tag has no known layout.
#pragma once

#include <cstdint>

#include "vesk/vark/vark_node.h"

struct VarkNodeCache;

struct VarkNodeRef {
  VarkDocument* document;
  int32_t offset;  // node offset of the tag byte
};

// The tag; 'D' when it is not in the buffer.
uint8_t VarkNodeRef_getTag(const VarkNodeRef* ref);
// 0 when the count is not in the buffer.
int32_t VarkNodeRef_getAreaCount(const VarkNodeRef* ref);
// Rectangle `index` in absolute page pixels; x = y = -1 and width = height = 0 when it is
// not in the buffer or past the count.
void VarkNodeRef_getArea(const VarkNodeRef* ref, int32_t index, int32_t* x, int32_t* y, int32_t* width,
                         int32_t* height);
// The element's data text (the URL of links and images).
int VarkNodeRef_getData(const VarkNodeRef* ref, VarkText* data);
// A named anchor's place and name, read from its data. 1 for another tag or short data.
int VarkNodeRef_getNamedTarget(const VarkNodeRef* ref, int32_t* x, int32_t* y, VarkText* name);
// The node offset of the target node of an 'I' or 'A' element (1 for another tag).
int VarkNodeRef_getTargetOffset(const VarkNodeRef* ref, int32_t* nodeOffset);
// The target node through the cache (VarkNodeCache_get: *node is given back and
// replaced). 1 unless the tag is 'I' or 'A'; the cache's status otherwise.
int VarkNodeRef_getTargetNode(const VarkNodeRef* ref, VarkNodeCache* cache, VarkNode** node);
// The link text: the first text (versions 12 and lower) or attribute 't'.
int VarkNodeRef_getLinkText(const VarkNodeRef* ref, VarkText* text);
// Attribute 'o' (versions 13 and higher); 531 when absent.
int VarkNodeRef_getOriginalURL(const VarkNodeRef* ref, VarkText* url);
// Bytes from the tag to the end of the data text (12 and lower) or of the last attribute
// (13 and higher); 1 for a tag without a known layout, which ends a walk of the list.
int VarkNodeRef_getSize(const VarkNodeRef* ref, int32_t* size);
bool VarkNodeRef_hasAttribute(const VarkNodeRef* ref, uint8_t key);
// 0 with the value; 531 when absent (always below version 13).
int VarkNodeRef_getAttribute(const VarkNodeRef* ref, uint8_t key, VarkText* value);
// The folding keys of the element's attributes, in order, into keys (at most capacity);
// returns how many were reported. 0 below version 13.
int32_t VarkNodeRef_getFoldingCapabilities(const VarkNodeRef* ref, uint8_t* keys, int32_t capacity);
