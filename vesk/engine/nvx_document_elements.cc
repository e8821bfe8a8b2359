// The element queries of the engine: links in an area, what an element links to, its
// rectangles, the text runs of an area, and what lies under a long press.
#include "vesk/engine/nvx_document_internal.h"

void NvxDocumentLite_resetLinkSearch(NvxDocumentLite* d) {
  VarkSortedQuery_free(&d->linkSearch.query);
  d->linkSearch.active = false;
  d->linkSearch.last = 0;
}
