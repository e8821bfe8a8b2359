// The context-menu record of a long-pressed page position: what lies there (a link, an
// image, a text form field) as the page engine reported it when the record was made, and
// the text-field operations the menu offers (read, replace, and with the instance's
// clipboard cut, copy and paste). The program sees it as an object of the context-menu
// class, made by the browser's getContextMenuInfo.
//
// The record keeps the page's document engine alive (it holds a reference on the
// browser's handle) so that a menu object the program keeps past its page never reaches
// a freed engine.
//
// Main thread only.
#pragma once

#include <cstdint>

#include "runtime/natives/nvx_object_wrapper.h"
#include "vesk/engine/nvx_document_elements.h"
#include "vesk/engine/nvx_document_lite_events.h"

struct _NvxClipboard;

struct NvxContextMenuRecord {
  _NvxDocumentLite* document;
  NvxObjectWrapper* page;  // the reference that keeps the document; null when it has no handle
  int32_t x;
  int32_t y;
  // What lies there, its flags only the link, image and text-field ones; owned.
  VarkContextMenuInfo info;
};

// The actions of the menu the program performs.
enum NvxContextMenuAction : int32_t {
  NVX_CONTEXT_MENU_SAVE_IMAGE = 2,
  NVX_CONTEXT_MENU_COPY = 4,
  NVX_CONTEXT_MENU_CUT = 5,
  NVX_CONTEXT_MENU_PASTE = 6,
};

// A new record of what lies at (x, y) of the part the path names (nothing for a disposed
// engine): 0; 4 for a null out-pointer or document; else the page engine's failure
// (nothing is then kept).
int VarkContextMenuInfo_create(NvxContextMenuRecord** out, _NvxDocumentLite* document, const NvxNodePathView* path,
                               int32_t x, int32_t y);
// Frees the record and drops its hold on the page. Null is allowed.
void VarkContextMenuInfo_destroy(NvxContextMenuRecord* record);

void VarkContextMenuInfo_getPosition(const NvxContextMenuRecord* record, int32_t* x, int32_t* y);
bool VarkContextMenuInfo_overLink(const NvxContextMenuRecord* record);
bool VarkContextMenuInfo_overImage(const NvxContextMenuRecord* record);
bool VarkContextMenuInfo_overTextForm(const NvxContextMenuRecord* record);
// The URL (owned by the record) and its length; null with length 0 when there is none.
const char* VarkContextMenuInfo_getLinkURL(const NvxContextMenuRecord* record, int32_t* length);
const char* VarkContextMenuInfo_getImageURL(const NvxContextMenuRecord* record, int32_t* length);

// The text-field facts: false unless the position lies over a form field.
bool VarkContextMenuInfo_textFormHasText(const NvxContextMenuRecord* record);
// Fields are never read-only here.
bool VarkContextMenuInfo_textFormIsReadOnly(const NvxContextMenuRecord* record);
bool VarkContextMenuInfo_textFormIsPassword(const NvxContextMenuRecord* record);
bool VarkContextMenuInfo_textFormIsFile(const NvxContextMenuRecord* record);
bool VarkContextMenuInfo_textFormIsMultiline(const NvxContextMenuRecord* record);
// The field's text now (into the page engine, valid until the field changes): 0; 1 when
// the position lies over no field or the engine cannot read it.
int VarkContextMenuInfo_getTextFormContent(const NvxContextMenuRecord* record, const char** text, int32_t* length);
// Replaces the field's text (length -1: up to the NUL): 0; 1 over no field; else the
// engine's failure.
int VarkContextMenuInfo_setTextFormContent(NvxContextMenuRecord* record, const char* text, int32_t length);

// Has the application's image saver save the image under the position to the photo
// library; nothing happens when the position is over no image.
void VarkContextMenuInfo_saveImage(const NvxContextMenuRecord* record);

// Runs a menu action with the clipboard (null: the instance has none): save image (above);
// copy puts the field's text on the clipboard, cut does so and then empties the field
// when that succeeded (without a clipboard the field is left alone), paste replaces the
// field's text by the clipboard's when it holds a text that is not empty. Other actions
// do nothing.
void VarkContextMenuInfo_performAction(NvxContextMenuRecord* record, int32_t action, _NvxClipboard* clipboard);

// A wrapper of the context-menu class (slot 0) that destroys the record when it goes:
// 0, 4 for a null out-pointer, 2 when memory runs out (the record is then not taken).
int NvxObjectWrapper_createContextMenuInfo(NvxObjectWrapper** out, NvxContextMenuRecord* record);
