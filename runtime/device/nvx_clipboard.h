// _NvxClipboard: the VM's clipboard, one per VM instance, over the platform's general
// pasteboard (sdk/uikit/pasteboard.h). The record keeps its own copy of the last text,
// in an inline buffer when it is short. Main thread only.
#pragma once

#include <cstdint>

constexpr int32_t NVX_CLIPBOARD_INLINE_SIZE = 256;

struct _NvxClipboard {
  char inlineText[NVX_CLIPBOARD_INLINE_SIZE];
  char* text;  // inlineText, or a heap buffer for a longer text
};
typedef struct _NvxClipboard NvxClipboard;

// 4 without out; 2 when memory runs out.
int NvxClipboard_create(NvxClipboard** out);
void NvxClipboard_destroy(NvxClipboard* clipboard);

// Copies the text (length -1: up to the terminator; up to 255 bytes into the current
// buffer, a longer one into a new heap buffer) and makes it the pasteboard's string. 4
// for a null clipboard or text; 2 when memory runs out.
int NvxClipboard_setText(NvxClipboard* clipboard, const char* text, int32_t length);
// The pasteboard's string (UTF-8), copied into the record: valid until the next set or
// get. Empty when the pasteboard has none; null when memory runs out.
const char* NvxClipboard_getText(NvxClipboard* clipboard);
bool NvxClipboard_hasText(NvxClipboard* clipboard);
