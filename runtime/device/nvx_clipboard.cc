#include "runtime/device/nvx_clipboard.h"

#include <cstring>
#include <string>

#include "runtime/core/nvx_memory.h"
#include "runtime/core/nvx_status.h"
#include "sdk/uikit/pasteboard.h"

namespace {

bool OnHeap(const NvxClipboard* c) { return c->text != c->inlineText; }

// Copies the bytes into the record's current buffer, or a new heap buffer when they do
// not fit the inline one. The bytes may lie in the record's own buffer (its text handed
// back to it): they are copied before an older heap buffer is freed.
int Keep(NvxClipboard* c, const char* text, size_t length) {
  if (length >= size_t(NVX_CLIPBOARD_INLINE_SIZE)) {
    auto* heap = static_cast<char*>(NvxMemory_alloc(length + 1));
    if (!heap) return NVX_NO_MEMORY;
    memcpy(heap, text, length);
    heap[length] = 0;
    if (OnHeap(c)) NvxMemory_free(c->text);
    c->text = heap;
    return NVX_OK;
  }
  memmove(c->text, text, length);
  c->text[length] = 0;
  return NVX_OK;
}

}  // namespace

int NvxClipboard_create(NvxClipboard** out) {
  if (!out) return NVX_INVALID_ARGUMENT;
  auto* c = static_cast<NvxClipboard*>(NvxMemory_calloc(1, sizeof(NvxClipboard)));
  *out = c;
  if (!c) return NVX_NO_MEMORY;
  c->text = c->inlineText;
  return NVX_OK;
}

void NvxClipboard_destroy(NvxClipboard* clipboard) {
  if (!clipboard) return;
  if (OnHeap(clipboard)) NvxMemory_free(clipboard->text);
  NvxMemory_free(clipboard);
}

int NvxClipboard_setText(NvxClipboard* clipboard, const char* text, int32_t length) {
  if (!clipboard || !text) return NVX_INVALID_ARGUMENT;
  size_t n = length < 0 ? strlen(text) : size_t(length);
  int status = Keep(clipboard, text, n);
  if (status != NVX_OK) return status;
  sdk::Pasteboard::general().setString(std::string(clipboard->text, n));
  return NVX_OK;
}

const char* NvxClipboard_getText(NvxClipboard* clipboard) {
  if (!clipboard) return nullptr;
  std::string text = sdk::Pasteboard::general().string();
  return Keep(clipboard, text.data(), text.size()) == NVX_OK ? clipboard->text : nullptr;
}

bool NvxClipboard_hasText(NvxClipboard* clipboard) { return clipboard && sdk::Pasteboard::general().hasStrings(); }
