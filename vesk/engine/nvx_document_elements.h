// The element queries of the document engine: which links lie in an area, what an
// element links to, where its rectangles are, what text runs cover an area, and what
// lies under a long press. Element ids are the node offsets of element records as the
// program sees them. Views are given by their fold state as in nvx_document_lite.h.
//
// An element URL whose first byte is 0 is relative: the page's base URL followed by the
// rest of the text, nothing inserted between them. Main thread only.
#pragma once

#include <cstdint>

#include "vesk/engine/nvx_document_lite.h"
#include "vesk/vark/vark_node_ref.h"

struct _NvxVector;

enum NvxContextMenuFlags : int32_t {
  NVX_CONTEXT_LINK = 1,
  NVX_CONTEXT_IMAGE = 2,
  NVX_CONTEXT_TEXT_FIELD = 4,  // exactly this value
  NVX_CONTEXT_SUBMIT = 8,      // exactly this value
};

// What lies under a long press. Texts are owned, NUL-terminated, null when absent.
struct VarkContextMenuInfo {
  char* linkURL;
  int32_t linkURLLength;
  char* imageURL;
  int32_t imageURLLength;
  char* text;
  int32_t textLength;
  int32_t element;
  int32_t flags;  // NvxContextMenuFlags
};

// A text run of an area, in view coordinates.
struct NvxTextArea {
  int32_t x, y, width, height;
};

// The element's tag; 'D' when it is not in the buffer.
uint8_t NvxDocumentLite_getLinkType(NvxDocumentLite* document, int32_t element);
// Into the document; null without one.
const char* NvxDocumentLite_getLinkText(NvxDocumentLite* document, int32_t element, int32_t* length);
const char* NvxDocumentLite_getLinkOriginalURL(NvxDocumentLite* document, int32_t element, int32_t* length);
// For 'L', 'P', 'W', 'i' and 'w' the resolved URL, for 'N' its name, as a new text
// (NvxMemory_free); *text null for other tags. 0; 2 when memory runs out.
int NvxDocumentLite_getLinkTarget(NvxDocumentLite* document, int32_t element, char** text);
// The target position of an 'N' element; 1 for other tags.
int NvxDocumentLite_getNamedLinkTarget(NvxDocumentLite* document, int32_t element, int32_t* x, int32_t* y);
// Fills the node ref; true when the id is 0 (no element).
bool NvxDocumentLite_makeNodeRef(NvxDocumentLite* document, int32_t element, VarkNodeRef* ref);
// The element's areas whose top lies in a shown block (or in none) as x, y (view), width,
// height; `maximum` between 0 and the area count limits them. *written gets the areas
// written. 0; 2 when the buffer holds fewer than 4 words for each area to take.
int NvxDocumentLite_getElementAreas(NvxDocumentLite* document, const uint32_t* offsets, int32_t count,
                                    const VarkNodeRef* ref, int32_t maximum, int32_t* buffer, int32_t words,
                                    int32_t* written);
// Appends an NvxTextArea for every text run that meets the area (view coordinates) to the
// vector (items of NvxTextArea). 0, or the first failing append's status.
int NvxDocumentLite_findTextAreas(NvxDocumentLite* document, const uint32_t* offsets, int32_t count, int32_t x,
                                  int32_t y, int32_t width, int32_t height, _NvxVector* areas);
// Starts a search for the elements that meet the area (view coordinates). 0; 531 without
// an element index; 2.
int NvxDocumentLite_findLinkAreasInit(NvxDocumentLite* document, const uint32_t* offsets, int32_t count, int32_t x,
                                      int32_t y, int32_t width, int32_t height);
// The next element, each once; with `areas` only elements with an area in a shown block,
// and their number of such areas. False at the end.
bool NvxDocumentLite_findLinkAreasNext(NvxDocumentLite* document, const uint32_t* offsets, int32_t count,
                                       VarkNodeRef* ref, int32_t* areas);
// What lies under the point (view coordinates). 0; 4 for a null record; 2.
int NvxDocumentLite_getContextMenuInfo(NvxDocumentLite* document, const uint32_t* offsets, int32_t count, int32_t x,
                                       int32_t y, VarkContextMenuInfo* info);
// Frees the texts and clears the record.
void VarkContextMenuInfo_reset(VarkContextMenuInfo* info);
