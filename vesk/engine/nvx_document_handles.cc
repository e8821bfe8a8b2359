/*
 * Keeps one mutex-guarded table of live documents, each with the number it got when registered. A
 * handle carries that number, and a lookup compares it again before the document is given out.
 */
#include "vesk/engine/nvx_document_handles.h"

#include <mutex>
#include <unordered_map>

#include "vesk/engine/nvx_document_lite.h"

namespace {

struct Table {
  std::mutex lock;
  std::unordered_map<_NvxDocumentLite*, uint64_t> live;
  // Raised before use, so the first document gets 1 and 0 stays free for the empty handle.
  uint64_t last = 0;
};

Table& Documents() {
  // Made on first use and not deleted, so it still works while static objects are being destroyed.
  static Table* table = new Table();
  return *table;
}

}  // namespace

void NvxDocumentHandle_register(_NvxDocumentLite* document) {
  if (!document) return;
  Table& t = Documents();
  std::lock_guard<std::mutex> hold(t.lock);
  t.live[document] = ++t.last;
}

void NvxDocumentHandle_unregister(_NvxDocumentLite* document) {
  Table& t = Documents();
  std::lock_guard<std::mutex> hold(t.lock);
  t.live.erase(document);
}

NvxDocumentHandle NvxDocumentHandle_of(_NvxDocumentLite* document) {
  Table& t = Documents();
  std::lock_guard<std::mutex> hold(t.lock);
  auto it = t.live.find(document);
  return it == t.live.end() ? NvxDocumentHandle{} : NvxDocumentHandle{document, it->second};
}

_NvxDocumentLite* NvxDocumentHandle_get(NvxDocumentHandle handle) {
  if (!handle.document || handle.generation == 0) return nullptr;
  Table& t = Documents();
  std::lock_guard<std::mutex> hold(t.lock);
  auto it = t.live.find(handle.document);
  if (it == t.live.end() || it->second != handle.generation) return nullptr;
  return handle.document->disposed ? nullptr : handle.document;
}
