// Helpers shared by the cases of the Vark page natives (the browser, its context menu and
// select widget, the page's events): finding the page's document engine behind a receiver,
// copying the program's texts, and reading a program's fold state as the engine takes it.
// Internal to vesk/natives.
#pragma once

#include <cstdint>
#include <vector>

#include "runtime/natives/nvx_native_call.h"
#include "vesk/engine/nvx_document_lite.h"
#include "vesk/engine/nvx_document_lite_events.h"

// The document engine behind the browser object at refs[index]; null for the null
// reference, an object of another class or a browser whose engine is gone.
NvxDocumentLite* NvxNativeVark_document(NvxNativeCall* call, int32_t index);
// The document of an instance native whose receiver is at refs[receiver] (the receiver
// travels after the native's other reference arguments), or null with the call finished
// with 28.
NvxDocumentLite* NvxNativeVark_requireDocument(NvxNativeCall* call, int32_t receiver);
// A String argument as a NUL-terminated heap copy (NvxMemory_free); null for the null
// reference and, when emptyIsAbsent, for the empty String. *status becomes 2 when the copy
// cannot be made and is left alone otherwise.
char* NvxNativeVark_copyText(dovra_t* vm, dovra_ref_t text, bool emptyIsAbsent, int* status);

// A disposed engine has let go of its page, view, forms and request, yet the program may
// still hold its browser object: it then answers as an engine with nothing loaded.
inline bool NvxNativeVark_isLive(const NvxDocumentLite* document) { return document && !document->disposed; }
// Whether the engine has a page whose elements, areas and forms can be read.
inline bool NvxNativeVark_hasPage(const NvxDocumentLite* document) { return document && document->page; }

// The node path in an int[]: its elements from index 2 on; empty for null, for an array
// of fewer than 3 elements and for a reference that is no int[].
void NvxNative_getNodePath(dovra_t* vm, dovra_ref_t array, NvxNodePathView* view);

// A node path's fold state as the engine reads it: the offsets array from its two header
// words on (they lie just before the path's elements), and its block count; none and 0 for
// an empty path.
const uint32_t* NvxNativeVark_offsetsOf(const NvxNodePathView* path);
int32_t NvxNativeVark_countOf(const NvxNodePathView* path);

// A program's fold state as the page reads it when some readers take a word for every
// block of the page whatever the array's length: blocks past the program's array are read
// as folded (word 0) from a padded copy, so that nothing is read past the array. The path
// must outlive the folds.
class NvxNativeVarkFolds {
 public:
  NvxNativeVarkFolds(const NvxDocumentLite* document, const NvxNodePathView* path);
  const uint32_t* words() const { return words_; }
  int32_t count() const { return count_; }

 private:
  const uint32_t* words_ = nullptr;
  int32_t count_;
  std::vector<uint32_t> copy_;
};

// Hands bytes to the document's next page request as the dynamic-content parameter of that
// number (77, 73, 79, 107, 108 or 112): 0, 1 for another number, or the engine's failure.
// The document is an NvxDocumentLite; the form of a request-parameter setter.
int NvxNativeVark_setRequestParameter(void* document, int32_t parameter, const uint8_t* bytes, uint32_t length);
