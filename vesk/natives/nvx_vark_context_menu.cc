/*
 * Takes a snapshot of what the page engine finds at a position and answers the menu's questions
 * from it. Create fills the record and takes a reference on the browser's handle; destroy, called
 * directly or through the wrapper, gives both back. Position, link and image come from the record
 * itself, while the field's type and text are asked of the engine on each call, so those paths
 * first check that the engine is live. Copy, cut and paste are built on the same read and replace
 * functions.
 */
#include "vesk/natives/nvx_vark_context_menu.h"

#include "runtime/core/nvx_memory.h"
#include "runtime/core/nvx_status.h"
#include "runtime/device/nvx_clipboard.h"
#include "runtime/device/nvx_device.h"
#include "runtime/natives/nvx_native_ids.h"
#include "vesk/engine/nvx_document_forms.h"
#include "vesk/natives/nvx_native_vark.h"

namespace {

// A menu the program keeps may outlive its engine's page.
bool Live(const NvxDocumentLite* document) { return NvxNativeVark_isLive(document); }

// The input type letter of the field under the position; 0 over no field.
uint8_t FieldType(const NvxContextMenuRecord* record) {
  // Element 0 means no field and is never passed to the engine. A disposed engine gives 255, which
  // matches none of the letters compared below, so the type questions then answer false.
  if (!record->info.element) return 0;
  return Live(record->document) ? NvxDocumentLite_getInputType(record->document, record->info.element) : uint8_t(255);
}

// A null text forces the length to 0, whatever length was stored beside it.
const char* Text(const char* text, int32_t textLength, int32_t* length) {
  *length = text ? textLength : 0;
  return text;
}

void DestroyRecord(void* record) { VarkContextMenuInfo_destroy(static_cast<NvxContextMenuRecord*>(record)); }

}  // namespace

int VarkContextMenuInfo_create(NvxContextMenuRecord** out, _NvxDocumentLite* document, const NvxNodePathView* path,
                               int32_t x, int32_t y) {
  if (!out) return NVX_INVALID_ARGUMENT;
  *out = nullptr;
  if (!document) return NVX_INVALID_ARGUMENT;
  auto* record = static_cast<NvxContextMenuRecord*>(NvxMemory_calloc(1, sizeof(NvxContextMenuRecord)));
  if (!record) return NVX_NO_MEMORY;
  // For a disposed engine the record stays as calloc left it: no flags, no URLs and element 0, so
  // only the position is meaningful.
  if (Live(document)) {
    int status = NvxDocumentLite_getContextMenuInfo(document, NvxNativeVark_offsetsOf(path),
                                                    NvxNativeVark_countOf(path), x, y, &record->info);
    if (status != NVX_OK) {
      // The page reference is not taken yet, so this undoes just the info and the allocation
      // instead of calling destroy.
      VarkContextMenuInfo_reset(&record->info);
      NvxMemory_free(record);
      return status;
    }
    // Other flags the engine may report are dropped here, so the record holds only the three kinds
    // the menu asks about.
    record->info.flags &= NVX_CONTEXT_LINK | NVX_CONTEXT_IMAGE | NVX_CONTEXT_TEXT_FIELD;
  }
  record->document = document;
  record->x = x;
  record->y = y;
  record->page = static_cast<NvxObjectWrapper*>(NvxDocumentLite_getWrapper(document));
  // The handle is kept only if the retain succeeded; otherwise destroy would give back a reference
  // that was never taken.
  if (NvxObjectWrapper_retain(record->page) != NVX_OK) record->page = nullptr;
  *out = record;
  return NVX_OK;
}

void VarkContextMenuInfo_destroy(NvxContextMenuRecord* record) {
  if (!record) return;
  // The record is freed last because both calls before it still use its fields.
  VarkContextMenuInfo_reset(&record->info);
  NvxObjectWrapper_release(record->page);
  NvxMemory_free(record);
}

void VarkContextMenuInfo_getPosition(const NvxContextMenuRecord* record, int32_t* x, int32_t* y) {
  // Either out-pointer may be null when the caller wants just one coordinate.
  if (x) *x = record->x;
  if (y) *y = record->y;
}

bool VarkContextMenuInfo_overLink(const NvxContextMenuRecord* record) { return record->info.flags & NVX_CONTEXT_LINK; }
bool VarkContextMenuInfo_overImage(const NvxContextMenuRecord* record) {
  return record->info.flags & NVX_CONTEXT_IMAGE;
}
bool VarkContextMenuInfo_overTextForm(const NvxContextMenuRecord* record) {
  return record->info.flags & NVX_CONTEXT_TEXT_FIELD;
}

const char* VarkContextMenuInfo_getLinkURL(const NvxContextMenuRecord* record, int32_t* length) {
  return Text(record->info.linkURL, record->info.linkURLLength, length);
}
const char* VarkContextMenuInfo_getImageURL(const NvxContextMenuRecord* record, int32_t* length) {
  return Text(record->info.imageURL, record->info.imageURLLength, length);
}

bool VarkContextMenuInfo_textFormHasText(const NvxContextMenuRecord* record) {
  const char* text = nullptr;
  int32_t length = 0;
  // Reads the field afresh, so the answer follows edits made since the record was created. A
  // failed read counts as no text.
  return VarkContextMenuInfo_getTextFormContent(record, &text, &length) == NVX_OK && text && length > 0;
}

bool VarkContextMenuInfo_textFormIsReadOnly(const NvxContextMenuRecord*) { return false; }
bool VarkContextMenuInfo_textFormIsPassword(const NvxContextMenuRecord* record) { return FieldType(record) == 'p'; }
bool VarkContextMenuInfo_textFormIsFile(const NvxContextMenuRecord* record) { return FieldType(record) == 'f'; }
bool VarkContextMenuInfo_textFormIsMultiline(const NvxContextMenuRecord* record) { return FieldType(record) == 'a'; }

int VarkContextMenuInfo_getTextFormContent(const NvxContextMenuRecord* record, const char** text, int32_t* length) {
  *text = nullptr;
  *length = 0;
  if (!record->info.element) return NVX_FAILED;
  int status = Live(record->document)
                   ? NvxDocumentLite_getCurrentFormValue(record->document, record->info.element, text, length)
                   : int(NVX_FAILED);
  // Clears the results again, since the failed call may already have written to them; callers
  // never see a text together with a failure.
  if (status != NVX_OK) {
    *text = nullptr;
    *length = 0;
  }
  return status;
}

int VarkContextMenuInfo_setTextFormContent(NvxContextMenuRecord* record, const char* text, int32_t length) {
  if (!record->info.element) return NVX_FAILED;
  if (!Live(record->document)) return NVX_FAILED;
  return NvxDocumentLite_setFormValue(record->document, record->info.element, text, length);
}

void VarkContextMenuInfo_saveImage(const NvxContextMenuRecord* record) {
  // Works from the URL in the record and never asks the engine, so it needs no live check.
  if (record->info.imageURL && record->info.imageURLLength > 0)
    NvxImage_saveFromURL(record->info.imageURL, int32_t(record->info.imageURLLength));
}

void VarkContextMenuInfo_performAction(NvxContextMenuRecord* record, int32_t action, _NvxClipboard* clipboard) {
  switch (action) {
    case NVX_CONTEXT_MENU_SAVE_IMAGE: VarkContextMenuInfo_saveImage(record); return;
    case NVX_CONTEXT_MENU_PASTE:
      // An empty text pastes nothing: the field keeps what it holds.
      if (clipboard && NvxClipboard_hasText(clipboard)) {
        const char* text = NvxClipboard_getText(clipboard);
        // The clipboard text ends in a NUL, so -1 lets the setter find its length. The setter's
        // status is dropped: pasting over no field does nothing.
        if (text && *text) VarkContextMenuInfo_setTextFormContent(record, text, -1);
      }
      return;
    case NVX_CONTEXT_MENU_COPY:
    case NVX_CONTEXT_MENU_CUT: {
      // Without a clipboard a cut would only destroy the text: it keeps the field as it is.
      if (!clipboard) return;
      const char* text = nullptr;
      int32_t length = 0;
      // The text points into the engine and is valid only until the field changes, so it must
      // reach the clipboard before the cut empties the field. Cutting "abc" reads 3 bytes, stores
      // them, then sets the empty text; if the read or the store fails, the field keeps "abc".
      int status = VarkContextMenuInfo_getTextFormContent(record, &text, &length);
      if (status == NVX_OK) status = NvxClipboard_setText(clipboard, text ? text : "", length);
      if (action == NVX_CONTEXT_MENU_CUT && status == NVX_OK) VarkContextMenuInfo_setTextFormContent(record, "", 0);
      return;
    }
    default: return;
  }
}

int NvxObjectWrapper_createContextMenuInfo(NvxObjectWrapper** out, NvxContextMenuRecord* record) {
  return NvxObjectWrapper_create(out, record, DestroyRecord, NVX_CLASS_SLOT_VMVarkBrowserContextMenuInfo,
                                 NVX_OBJECT_WORDS_VMVarkBrowserContextMenuInfo);
}
