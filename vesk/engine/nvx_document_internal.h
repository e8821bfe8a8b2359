// What the document engine's source files share and nobody else calls.
#pragma once

#include <cstdint>

#include "vesk/engine/nvx_document_lite.h"

// Moves the load state machine to `state` with `error` (reported to the program unless a
// retry is arranged for a failure before content).
void NvxDocumentLite_setState(NvxDocumentLite* document, int32_t state, int32_t error);
// A failure: state 8 before content arrived, else 7.
void NvxDocumentLite_fail(NvxDocumentLite* document, int32_t error);
// y between page and view coordinates; a view without fold state (null offsets) shows
// the page as it is.
int32_t NvxDocumentLite_toView(const NvxDocumentLite* document, const uint32_t* offsets, int32_t count, int32_t y);
int32_t NvxDocumentLite_toPage(const NvxDocumentLite* document, const uint32_t* offsets, int32_t count, int32_t y);
// Ends the link search and forgets the element returned last.
void NvxDocumentLite_resetLinkSearch(NvxDocumentLite* document);
