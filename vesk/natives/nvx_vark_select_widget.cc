/*
 * Copies a select element's options out of the page engine, lets the choices be changed on that
 * copy, and writes them back as one form value. Create builds the option list and holds the
 * browser's handle; toggling, labels and focus then work on the copy alone. The page sees no
 * toggle until finish runs. Finish leaves the widget's choices as they are.
 */
#include "vesk/natives/nvx_vark_select_widget.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "runtime/core/nvx_memory.h"
#include "runtime/core/nvx_status.h"
#include "runtime/io/nvx_buffer.h"
#include "runtime/natives/nvx_native_ids.h"
#include "vesk/engine/nvx_document_forms.h"
#include "vesk/natives/nvx_native_vark.h"

namespace {

constexpr uint32_t kValueCapacity = 16;
constexpr uint32_t kValueGrowth = 256;
// What the page engine reads between two chosen options' numbers.
constexpr char kValueSeparator[] = "%00";

// Guards each function that takes an option index from its caller; a negative index is rejected
// before it is compared with the count.
bool InRange(const NvxSelectWidgetRecord* widget, int32_t i) {
  return widget->options && i >= 0 && i < int32_t(widget->options->count);
}

// The form value of the choices, NUL-terminated, in `value`.
int BuildValue(const NvxSelectOptionList* list, NvxBuffer* value) {
  // With options 0 and 2 chosen in a multiple list this builds "0%002" plus the NUL, 6 bytes in
  // all. With none chosen only the NUL is written.
  for (uint16_t i = 0; list && i < list->count; ++i) {
    if (!list->selected[i]) continue;
    int status = NVX_OK;
    // A non-empty buffer means a number was already written, so the separator only ever stands
    // between two numbers.
    if (NvxBuffer_length(value) > 0) status = NvxBuffer_append(value, kValueSeparator, sizeof(kValueSeparator) - 1);
    // The highest index is 65534, five digits and a NUL, which fits.
    char number[8];
    int digits = std::snprintf(number, sizeof(number), "%u", unsigned(i));
    if (status == NVX_OK) status = NvxBuffer_append(value, number, uint32_t(digits));
    if (status != NVX_OK) return status;
    // A single-choice list submits its first chosen option even if the page listed several as
    // chosen.
    if (!list->multiple) break;
  }
  return NvxBuffer_append(value, "", 1);
}

void DestroyWidget(void* widget) { VarkSelectWidget_destroy(static_cast<NvxSelectWidgetRecord*>(widget)); }

// A widget the program keeps may outlive its engine's page.
bool Live(const NvxDocumentLite* document) { return NvxNativeVark_isLive(document); }

// The options of the select element as the widget's own copy: the labels are copied, since
// the widget may outlive the page the options were read from.
int CopyOptions(NvxDocumentLite* document, int32_t element, NvxSelectOptionList** out) {
  *out = nullptr;
  // A disposed engine makes the creation fail, since there would be no options to show.
  if (!Live(document)) return NVX_FAILED;
  NvxSelectOptions* options = nullptr;
  int status = NvxDocumentLite_getSelectOptions(document, element, &options);
  if (status != NVX_OK) return status;
  // The widget counts its options in 16 bits.
  size_t count = options ? size_t(std::clamp(options->count, 0, 0xFFFF)) : 0;
  size_t textBytes = 0;
  // One byte more per label for its NUL: labels of 3 and 0 bytes need 5 in total.
  for (size_t i = 0; i < count; ++i) textBytes += size_t(options->labels[i].length) + 1;
  char* bytes = nullptr;
  NvxSelectOptionList* list = NvxSelectOptionList_create(uint16_t(count), textBytes, &bytes);
  if (!list) {
    // The engine's list belongs to this function, so it is freed on this path as well as after the
    // copy.
    NvxMemory_free(options);
    return NVX_NO_MEMORY;
  }
  if (options) {
    list->focused = options->focused;
    list->multiple = options->multiple;
  }
  // `bytes` moves through the text area by length + 1 per label, exactly the sum reserved above;
  // both loops must count alike or the copy would overrun the block.
  for (size_t i = 0; i < count; ++i) {
    const VarkText& label = options->labels[i];
    if (label.length) std::memcpy(bytes, label.bytes, label.length);
    bytes[label.length] = 0;
    list->texts[i] = bytes;
    list->lengths[i] = label.length;
    list->selected[i] = options->chosen[i] ? 1 : 0;
    bytes += label.length + 1;
  }
  NvxMemory_free(options);
  *out = list;
  return NVX_OK;
}

}  // namespace

NvxSelectOptionList* NvxSelectOptionList_create(uint16_t count, size_t textBytes, char** bytes) {
  size_t n = count;
  // With 8-byte pointers, two options need 16 + 8 + 4 = 28 bytes of arrays between the header and
  // the labels. Because everything shares one block, a single free releases it.
  auto* list = static_cast<NvxSelectOptionList*>(NvxMemory_calloc(
      1, sizeof(NvxSelectOptionList) + n * (sizeof(const char*) + sizeof(int32_t) + sizeof(uint16_t)) + textBytes));
  if (!list) return nullptr;
  // Pointers first, then the 4-byte flags, the 2-byte lengths and the bytes: each part
  // stays aligned.
  list->texts = reinterpret_cast<const char**>(list + 1);
  list->selected = reinterpret_cast<int32_t*>(list->texts + n);
  list->lengths = reinterpret_cast<uint16_t*>(list->selected + n);
  list->count = count;
  list->focused = -1;
  *bytes = reinterpret_cast<char*>(list->lengths + n);
  return list;
}

int VarkSelectWidget_create(NvxSelectWidgetRecord** out, _NvxDocumentLite* document, int32_t element) {
  if (!out) return NVX_INVALID_ARGUMENT;
  *out = nullptr;
  if (!document) return NVX_INVALID_ARGUMENT;
  NvxSelectOptionList* options = nullptr;
  // The options are copied before the widget is allocated, so a failure here leaves nothing to
  // undo.
  int status = CopyOptions(document, element, &options);
  if (status != NVX_OK) return status;
  auto* widget = static_cast<NvxSelectWidgetRecord*>(NvxMemory_calloc(1, sizeof(NvxSelectWidgetRecord)));
  if (!widget) {
    NvxMemory_free(options);
    return NVX_NO_MEMORY;
  }
  widget->document = document;
  widget->options = options;
  widget->element = element;
  widget->page = static_cast<NvxObjectWrapper*>(NvxDocumentLite_getWrapper(document));
  // A handle that could not be retained is not kept, so destroy releases only a reference this
  // widget took.
  if (NvxObjectWrapper_retain(widget->page) != NVX_OK) widget->page = nullptr;
  *out = widget;
  return NVX_OK;
}

void VarkSelectWidget_destroy(NvxSelectWidgetRecord* widget) {
  if (!widget) return;
  NvxMemory_free(widget->options);
  NvxObjectWrapper_release(widget->page);
  NvxMemory_free(widget);
}

int VarkSelectWidget_finish(NvxSelectWidgetRecord* widget) {
  NvxBuffer* value = nullptr;
  int status = NvxBuffer_create(&value, kValueCapacity);
  if (status != NVX_OK) return status;
  NvxBuffer_setGrowth(value, kValueGrowth);
  status = BuildValue(widget->options, value);
  if (status == NVX_OK) {
    const char* text = reinterpret_cast<const char*>(NvxBuffer_data(value));
    // The length leaves out the NUL that BuildValue appended, so no choice gives length 0. The
    // text lies in the buffer, which must therefore outlive this call.
    status = Live(widget->document) ? NvxDocumentLite_setFormValue(widget->document, widget->element, text,
                                                                   int32_t(NvxBuffer_length(value)) - 1)
                                    : int(NVX_FAILED);
  }
  NvxBuffer_destroy(value);
  return status;
}

void VarkSelectWidget_toggleSelection(NvxSelectWidgetRecord* widget, int32_t i) {
  if (!InRange(widget, i)) return;
  NvxSelectOptionList* list = widget->options;
  // The old state is read before the clearing loop wipes it. In a single-choice list with option 1
  // chosen, toggling 1 leaves none, while toggling 2 clears 1 and chooses 2.
  int32_t was = list->selected[i];
  if (!list->multiple)
    for (uint16_t j = 0; j < list->count; ++j) list->selected[j] = 0;
  list->selected[i] = !was;
}

const char* VarkSelectWidget_getText(const NvxSelectWidgetRecord* widget, int32_t i, int32_t* length) {
  *length = 0;
  if (!InRange(widget, i)) return nullptr;
  *length = widget->options->lengths[i];
  return widget->options->texts[i];
}

bool VarkSelectWidget_isSelected(const NvxSelectWidgetRecord* widget, int32_t i) {
  // The range test comes first, so a bad index never reaches the array.
  return InRange(widget, i) && widget->options->selected[i];
}

int32_t VarkSelectWidget_getFocusedIndex(const NvxSelectWidgetRecord* widget) {
  return widget->options ? widget->options->focused : -1;
}

int NvxObjectWrapper_createSelectWidget(NvxObjectWrapper** out, NvxSelectWidgetRecord* widget) {
  // On success the wrapper owns the widget and frees it through DestroyWidget; the caller must
  // then not destroy it too.
  return NvxObjectWrapper_create(out, widget, DestroyWidget, NVX_CLASS_SLOT_VMNativeVARKSelectWidget,
                                 NVX_OBJECT_WORDS_VMNativeVARKSelectWidget);
}
