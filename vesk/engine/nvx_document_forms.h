// The form calls of the document engine: what the user enters into a page's form
// controls lives in the engine's VarkFormState until the program reads the submit
// variables and posts them with the next page request. Element ids are the node offsets
// of 'I' and 'S' elements as the program sees them; values are kept by form key, the
// document position of the form-control node an 'I' element refers to (the key the
// painter reads the values by).
//
// File inputs take no path from the page: the photo uploader's completion keeps the
// picked file under a token (vesk/request/vesk_upload_files.h) and the field's value is
// the token; only that token, posted back for the same field, uploads the file.
//
// Login forms are filled from the values the program gives, guided by the descriptors
// the page server pushes.
//
// Main thread only.
#pragma once

#include <cstdint>

#include "vesk/engine/nvx_document_lite.h"
#include "vesk/vark/vark_node.h"

struct VarkFormFillRecord;

// A select control as the views show it: its options in order with their labels and
// values (into the document), whether each is chosen now, the option to focus (-1 for
// none) and whether several may be chosen. One allocation (NvxMemory_free).
struct NvxSelectOptions {
  int32_t focused;
  int32_t count;
  VarkText* labels;
  VarkText* values;
  int32_t* chosen;
  uint8_t multiple;
};

// Name/value pairs for auto-complete, sorted by name (byte-wise); the texts live in the
// buffer the pairs were made from.
struct VarkAutoCompleteValues {
  const char** pairs;  // name, value, name, value...
  int32_t count;       // pairs
  char* buffer;
};

// The submit-variable iterator: one escaped name and value at a time.
struct VarkFormVariable {
  int32_t x;
  int32_t y;
  char* name;  // escaped, owned; null past the last variable
  int32_t nameLength;
  char* value;  // escaped, owned
  int32_t valueLength;
  int32_t index;  // of the value entry; -1 before the first
};

// What the views need to show a control.
struct NvxFormFlags {
  uint8_t flag0;     // bit 0 of the control's flags
  uint8_t kind;      // 0 text-like, checkbox, radio; 1 select
  uint8_t hint;      // the hint text is shown
  int32_t options;   // selects: option count
  uint8_t multiple;  // selects: several options may be chosen
  VarkRect rect;     // selects: the element's first rectangle, y in view coordinates
};

// Builds the pair list over a buffer of `pairCount` NUL-terminated names and values
// (name, value, name, value...), taking the buffer. 0; 4 for null arguments; 2.
int VarkAutoCompleteValues_create(VarkAutoCompleteValues** out, char* buffer, int32_t pairCount);
// Frees the pairs and the buffer. Null is allowed.
void VarkAutoCompleteValues_destroy(VarkAutoCompleteValues* values);
// The value of the name; null when absent.
const char* VarkAutoCompleteValues_find(const VarkAutoCompleteValues* values, const char* name, int32_t length);

// The type letter of the element's form control; 255 when it is no input or cannot be
// read. A file input ('f') becomes the pending file input.
uint8_t NvxDocumentLite_getInputType(NvxDocumentLite* document, int32_t element);
// True for the types 'x', 'S', 'U', 'a', 'p', 'c', 'r' and 's' with *out filled.
bool NvxDocumentLite_getFormFlags(NvxDocumentLite* document, const uint32_t* offsets, int32_t count, int32_t element,
                                  NvxFormFlags* out);
// The initial value (into the document); 1 when the element is no readable input.
int NvxDocumentLite_getFormValue(NvxDocumentLite* document, int32_t element, const char** text, int32_t* length);
// A checkbox gives "1" when checked now, else "0"; other controls the held value, else
// the initial one.
int NvxDocumentLite_getCurrentFormValue(NvxDocumentLite* document, int32_t element, const char** text, int32_t* length);
int NvxDocumentLite_getFormName(NvxDocumentLite* document, int32_t element, const char** text, int32_t* length);
int32_t NvxDocumentLite_getFormFontId(NvxDocumentLite* document, int32_t element);
// Sets the value as the user entered it (length -1: up to the terminator).
int NvxDocumentLite_setFormValue(NvxDocumentLite* document, int32_t element, const char* value, int32_t length);
// Sets the value of the first input named `name` (a radio also by its value) when its
// type letter is `type`: 0 (also when nothing matches); 1 for another type; 4 for nulls.
int NvxDocumentLite_updateFormValue(NvxDocumentLite* document, const char* name, uint8_t type, const char* value);
// The initial value (into the document) of the first input whose name is exactly the
// name: 0; 1 when there is none; 4 for nulls.
int NvxDocumentLite_findFormValueByName(NvxDocumentLite* document, const char* name, int32_t length, const char** text,
                                        int32_t* textLength);
// Removes the values of every password field.
int NvxDocumentLite_clearPasswordFields(NvxDocumentLite* document);
// The select's options; from then on the form state always describes the select (its
// default choices are taken in when it holds nothing). 0 with *out (null for a select
// without options); 1 for an element without rectangles or no select; 2.
int NvxDocumentLite_getSelectOptions(NvxDocumentLite* document, int32_t element, NvxSelectOptions** out);
int32_t NvxDocumentLite_countFormFields(const VarkFormState* state);
// Clears the record and stores x and y (in page coordinates); for an 'S' element also its
// escaped name and value. 1 without a form state or document.
int NvxDocumentLite_getFormVariable(NvxDocumentLite* document, const uint32_t* offsets, int32_t count, int32_t element,
                                    int32_t x, int32_t y, VarkFormVariable* out);
// The next submit variable: 0 with a name, 0 with no name past the last one, 1 for a
// control without a name.
int NvxDocumentLite_nextFormSubmitVariable(NvxDocumentLite* document, VarkFormVariable* iterator);
void VarkFormVariable_clear(VarkFormVariable* variable);
// The length of the text's part before its first 'i' (the whole length without one).
const char* NvxDocumentLite_getFormTypePrefix(const char* text, int32_t length, int32_t* prefixLength);
// Whether an encoded field name is a file field: a ':' followed later by "iF".
bool NvxDocumentLite_isFileFieldName(const char* name, int32_t length);

// While the page loads (state 5 or below) the values wait; afterwards they are applied.
// Takes the values (null: the pending ones).
int NvxDocumentLite_applyAutoCompleteValues(NvxDocumentLite* document, VarkAutoCompleteValues* values);
// Keeps a copy of a pushed form-fill descriptor. 0; 2.
int NvxDocumentLite_addFormFillDescriptor(NvxDocumentLite* document, const VarkFormFillRecord* record);
// which 1: the password field's name, 0: the user field's name; 1 for any other value or
// when no descriptor fits.
int NvxDocumentLite_getAutoCompleteField(NvxDocumentLite* document, int32_t which, const char** text, int32_t* length);
int NvxDocumentLite_getAutoCompleteValue(NvxDocumentLite* document, int32_t which, const char** text, int32_t* length);

// Asks the photo uploader for a file for the pending file input; its completion is
// NvxDocumentLite_photoPicked.
int NvxDocumentLite_pickPhoto(NvxDocumentLite* document);
// The uploader's answer: when the pending file input's name matches, the picked file is
// kept under a new token that becomes the field's value. The pending input is cleared.
int NvxDocumentLite_photoPicked(void* document, const char* fieldName, const char* path);
