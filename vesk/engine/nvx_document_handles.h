// Handles that name one document engine for as long as it lives. Work that outlives the
// call that started it (a photo the user picks for a page's file field) keeps a handle,
// never the bare pointer: a document freed meanwhile, or another one made later at the
// same address, never answers to it.
//
// The engine registers every document it makes and unregisters it when it is freed.
// Thread rules: any thread (the table has its own lock); a document found is used on the
// main thread, where documents are freed.
#pragma once

#include <cstdint>

struct _NvxDocumentLite;

struct NvxDocumentHandle {
  _NvxDocumentLite* document = nullptr;
  uint64_t generation = 0;  // 0: no document
};

// The handle of a registered document; the empty handle for null or an unknown one.
NvxDocumentHandle NvxDocumentHandle_of(_NvxDocumentLite* document);
// The document, while it is registered under this handle and not disposed; null otherwise.
_NvxDocumentLite* NvxDocumentHandle_get(NvxDocumentHandle handle);

// The engine's side.
void NvxDocumentHandle_register(_NvxDocumentLite* document);
void NvxDocumentHandle_unregister(_NvxDocumentLite* document);
