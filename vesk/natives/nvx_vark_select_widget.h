// The native select widget of a page's select field: the field's options as the page
// engine listed them when the widget was made, the user's choices made in the widget, and
// the submission of those choices back to the field. The program sees it as an object of
// the select-widget class, made by the browser's getNativeSelectWidget.
//
// Like the context-menu record, the widget keeps the page's document engine alive while
// it lives.
//
// Main thread only.
#pragma once

#include <cstddef>
#include <cstdint>

#include "runtime/natives/nvx_object_wrapper.h"
#include "vesk/engine/nvx_document_lite.h"

// The options of a page's select field as the select widget shows them, in page order:
// their labels (NUL-terminated copies, so that they outlive a change of the page),
// whether each is chosen, the option to focus (-1: none) and whether several may be
// chosen. One allocation, freed with NvxMemory_free.
struct NvxSelectOptionList {
  int32_t focused;
  uint16_t count;
  const char** texts;
  uint16_t* lengths;
  int32_t* selected;  // 0 or 1 per option
  uint8_t multiple;
};

// A zeroed list of `count` options (focused -1) with room for `textBytes` bytes of labels
// after the arrays, which *bytes points at; null when memory runs out.
NvxSelectOptionList* NvxSelectOptionList_create(uint16_t count, size_t textBytes, char** bytes);

struct NvxSelectWidgetRecord {
  _NvxDocumentLite* document;
  NvxObjectWrapper* page;        // the reference that keeps the document; null when it has no handle
  NvxSelectOptionList* options;  // owned
  int32_t element;
};

// A new widget of the select element (its options copied; a select without options gives
// a widget without options): 0; 4 for a null out-pointer or document; 1 for an element
// that is no select shown on the page, or an engine that has been disposed; else the page
// engine's failure (nothing is then kept).
int VarkSelectWidget_create(NvxSelectWidgetRecord** out, _NvxDocumentLite* document, int32_t element);
// Frees the widget and drops its hold on the page. Null is allowed.
void VarkSelectWidget_destroy(NvxSelectWidgetRecord* widget);

// Gives the element the chosen options as its value: their numbers in option order
// joined by "%00" (only the first for a single-choice widget; the empty text when none is
// chosen). 0; 2 when memory runs out (the value is then left alone); else the engine's
// failure.
int VarkSelectWidget_finish(NvxSelectWidgetRecord* widget);
// Inverts the choice of option i; a single-choice widget first clears every choice, so
// toggling its chosen option leaves none. An index out of range is ignored.
void VarkSelectWidget_toggleSelection(NvxSelectWidgetRecord* widget, int32_t i);
// The label of option i (owned by the widget) and its length; null with length 0 out of
// range.
const char* VarkSelectWidget_getText(const NvxSelectWidgetRecord* widget, int32_t i, int32_t* length);
// False out of range.
bool VarkSelectWidget_isSelected(const NvxSelectWidgetRecord* widget, int32_t i);
// -1 when no option is focused.
int32_t VarkSelectWidget_getFocusedIndex(const NvxSelectWidgetRecord* widget);

// A wrapper of the select-widget class (slot 4) that destroys the widget when it goes:
// 0, 4 for a null out-pointer, 2 when memory runs out (the widget is then not taken).
int NvxObjectWrapper_createSelectWidget(NvxObjectWrapper** out, NvxSelectWidgetRecord* widget);
