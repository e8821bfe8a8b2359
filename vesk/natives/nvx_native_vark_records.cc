// Cases of the natives around one page's records: the browser makes a context-menu record
// of a long-pressed position and a select widget of a select field; the program then
// reads and acts through them. Also the two font facts and the one leftover saved-page
// setting.
#include "runtime/core/nvx_status.h"
#include "runtime/device/nvx_client.h"
#include "runtime/graphics/text/nvx_font.h"
#include "runtime/host/nvx_vm_instance.h"
#include "runtime/natives/nvx_instance.h"
#include "runtime/natives/nvx_native_ids.h"
#include "runtime/natives/nvx_native_support.h"
#include "runtime/natives/nvx_object_wrapper.h"
#include "vesk/natives/nvx_native_vark.h"
#include "vesk/natives/nvx_page_native_cases.h"
#include "vesk/natives/nvx_vark_context_menu.h"
#include "vesk/natives/nvx_vark_select_widget.h"

namespace {

void ThrowNull(NvxNativeCall* call) { NvxNative_throw(call, NVX_VM_NULL_POINTER, "Null pointer exception"); }

// The record behind the receiver, or null with the call finished with 28 (an object of
// the class the program made itself holds none).
NvxContextMenuRecord* ContextMenu(NvxNativeCall* call) {
  auto* record = static_cast<NvxContextMenuRecord*>(
      NvxNative_getRecord(call->vm, call->refs[0], NVX_CLASS_SLOT_VMVarkBrowserContextMenuInfo));
  if (!record) ThrowNull(call);
  return record;
}

// The widget behind the receiver at refs[index], or null with the call finished with 28.
NvxSelectWidgetRecord* SelectWidget(NvxNativeCall* call, int32_t index = 0) {
  auto* widget = static_cast<NvxSelectWidgetRecord*>(
      NvxNative_getRecord(call->vm, call->refs[index], NVX_CLASS_SLOT_VMNativeVARKSelectWidget));
  if (!widget) ThrowNull(call);
  return widget;
}

void ReturnBool(NvxNativeCall* call, bool value) { dovra_native_return_int(call->vm, value ? 1 : 0); }

// A text with its length; the empty String for none.
void ReturnText(NvxNativeCall* call, const char* text, int32_t length) {
  if (!text || length <= 0) {
    text = "";
    length = 0;
  }
  NvxNative_returnString(call->instance, text, length);
}

using ContextMenuFact = bool (*)(const NvxContextMenuRecord*);

void AnswerFact(NvxNativeCall* call, ContextMenuFact fact) {
  if (NvxContextMenuRecord* record = ContextMenu(call)) ReturnBool(call, fact(record));
}

using ContextMenuURL = const char* (*)(const NvxContextMenuRecord*, int32_t*);

void AnswerURL(NvxNativeCall* call, ContextMenuURL url) {
  NvxContextMenuRecord* record = ContextMenu(call);
  if (!record) return;
  int32_t length = 0;
  const char* text = url(record, &length);
  ReturnText(call, text, length);
}

}  // namespace

// ---- The browser makes the records ----

// -37: a widget of the select element.
void NvxNativeVARKBrowser_getNativeSelectWidget(NvxNativeCall* call) {
  _NvxDocumentLite* document = NvxNativeVark_requireDocument(call, 0);
  if (!document) return;
  NvxSelectWidgetRecord* widget = nullptr;
  int status = VarkSelectWidget_create(&widget, document, call->ints[0]);
  NvxObjectWrapper* wrapper = nullptr;
  if (status == NVX_OK) status = NvxObjectWrapper_createSelectWidget(&wrapper, widget);
  if (status != NVX_OK) {
    VarkSelectWidget_destroy(widget);
    NvxNative_throw(call, NvxVM_exceptionFromError(status), nullptr);
    return;
  }
  NvxNative_returnNewWrapper(call, wrapper);
}

// -48: the context-menu record of (x, y) in the part the path names; null when it cannot
// be made.
void NvxNativeVARKBrowser_getContextMenuInfo(NvxNativeCall* call) {
  _NvxDocumentLite* document = NvxNativeVark_document(call, 1);
  NvxNodePathView path{};
  NvxNative_getNodePath(call->vm, call->refs[0], &path);
  NvxContextMenuRecord* record = nullptr;
  int status = VarkContextMenuInfo_create(&record, document, &path, call->ints[0], call->ints[1]);
  if (!document) {
    ThrowNull(call);
    return;
  }
  NvxObjectWrapper* wrapper = nullptr;
  if (status == NVX_OK) status = NvxObjectWrapper_createContextMenuInfo(&wrapper, record);
  if (status != NVX_OK) {
    VarkContextMenuInfo_destroy(record);
    dovra_native_return_ref(call->vm, 0);
    return;
  }
  NvxNative_returnNewWrapper(call, wrapper);
}

// ---- Context menu ----

// -1, -2
void NvxNativeVarkBrowserContextMenuInfo_getX(NvxNativeCall* call) {
  NvxContextMenuRecord* record = ContextMenu(call);
  if (!record) return;
  int32_t x = 0;
  VarkContextMenuInfo_getPosition(record, &x, nullptr);
  dovra_native_return_int(call->vm, x);
}

void NvxNativeVarkBrowserContextMenuInfo_getY(NvxNativeCall* call) {
  NvxContextMenuRecord* record = ContextMenu(call);
  if (!record) return;
  int32_t y = 0;
  VarkContextMenuInfo_getPosition(record, nullptr, &y);
  dovra_native_return_int(call->vm, y);
}

// -3, -6, -8
void NvxNativeVarkBrowserContextMenuInfo_overLink(NvxNativeCall* call) {
  AnswerFact(call, VarkContextMenuInfo_overLink);
}
void NvxNativeVarkBrowserContextMenuInfo_overImage(NvxNativeCall* call) {
  AnswerFact(call, VarkContextMenuInfo_overImage);
}
void NvxNativeVarkBrowserContextMenuInfo_overTextForm(NvxNativeCall* call) {
  AnswerFact(call, VarkContextMenuInfo_overTextForm);
}

// -4, -7
void NvxNativeVarkBrowserContextMenuInfo_getLinkURL(NvxNativeCall* call) {
  AnswerURL(call, VarkContextMenuInfo_getLinkURL);
}
void NvxNativeVarkBrowserContextMenuInfo_getImageURL(NvxNativeCall* call) {
  AnswerURL(call, VarkContextMenuInfo_getImageURL);
}

// -5: plug-ins are never shown.
void NvxNativeVarkBrowserContextMenuInfo_overPlugin(NvxNativeCall* call) { ReturnBool(call, false); }

// -9 to -13
void NvxNativeVarkBrowserContextMenuInfo_textFormHasText(NvxNativeCall* call) {
  AnswerFact(call, VarkContextMenuInfo_textFormHasText);
}
void NvxNativeVarkBrowserContextMenuInfo_textFormIsReadOnly(NvxNativeCall* call) {
  AnswerFact(call, VarkContextMenuInfo_textFormIsReadOnly);
}
void NvxNativeVarkBrowserContextMenuInfo_textFormInputTypeIsPassword(NvxNativeCall* call) {
  AnswerFact(call, VarkContextMenuInfo_textFormIsPassword);
}
void NvxNativeVarkBrowserContextMenuInfo_textFormInputTypeIsFile(NvxNativeCall* call) {
  AnswerFact(call, VarkContextMenuInfo_textFormIsFile);
}
void NvxNativeVarkBrowserContextMenuInfo_textFormIsMultiline(NvxNativeCall* call) {
  AnswerFact(call, VarkContextMenuInfo_textFormIsMultiline);
}

// -14: the field's text; the empty String when it has none or cannot be read.
void NvxNativeVarkBrowserContextMenuInfo_getTextFormContent(NvxNativeCall* call) {
  NvxContextMenuRecord* record = ContextMenu(call);
  if (!record) return;
  const char* text = nullptr;
  int32_t length = 0;
  VarkContextMenuInfo_getTextFormContent(record, &text, &length);
  ReturnText(call, text, length);
}

// -15: save image through the image saver; copy, cut and paste over the instance's clipboard.
void NvxNativeVarkBrowserContextMenuInfo_performAction(NvxNativeCall* call) {
  NvxContextMenuRecord* record = ContextMenu(call);
  if (!record) return;
  VarkContextMenuInfo_performAction(record, call->ints[0], call->instance->clipboard);
  dovra_native_return_void(call->vm);
}

// ---- Font facts ----

// -107: 100 while no font calculation runs.
void NvxNativeVARKUtils_getFontCalculationProgress(NvxNativeCall* call) {
  dovra_native_return_int(call->vm, NvxVMInstance_getFontProgress(call->instance));
}

// -108
void NvxNativeVARKUtils_getFontScalingFactor(NvxNativeCall* call) {
  dovra_native_return_int(call->vm, NvxClient_getFontScalingFactor());
}

// -122: the saved-page folder needs no setting here.
void NvxNativeSavedPage_verifySavePageDirectorySetting(NvxNativeCall* call) { dovra_native_return_ref(call->vm, 0); }

// ---- Select widget ----

// -116: the choices become the select field's value.
void NvxNativeVARKSelectWidget_finish(NvxNativeCall* call) {
  NvxSelectWidgetRecord* widget = SelectWidget(call);
  if (!widget) return;
  VarkSelectWidget_finish(widget);
  dovra_native_return_void(call->vm);
}

// -117
void NvxNativeVARKSelectWidget_getFocusedIndex(NvxNativeCall* call) {
  NvxSelectWidgetRecord* widget = SelectWidget(call);
  if (!widget) return;
  dovra_native_return_int(call->vm, VarkSelectWidget_getFocusedIndex(widget));
}

// -118: the empty String out of range.
void NvxNativeVARKSelectWidget_getText(NvxNativeCall* call) {
  NvxSelectWidgetRecord* widget = SelectWidget(call);
  if (!widget) return;
  int32_t length = 0;
  const char* text = VarkSelectWidget_getText(widget, call->ints[0], &length);
  ReturnText(call, text, length);
}

// -119
void NvxNativeVARKSelectWidget_toggleSelection(NvxNativeCall* call) {
  NvxSelectWidgetRecord* widget = SelectWidget(call);
  if (!widget) return;
  VarkSelectWidget_toggleSelection(widget, call->ints[0]);
  dovra_native_return_void(call->vm);
}

// -120: the width of option i's label in the font; 0 without a label.
void NvxNativeVARKSelectWidget_getTextWidth(NvxNativeCall* call) {
  NvxSelectWidgetRecord* widget = SelectWidget(call, 1);
  if (!widget) return;
  void* font = NvxNative_getRecord(call->vm, call->refs[0], NVX_CLASS_SLOT_VMNativeFont);
  if (!font) {
    ThrowNull(call);
    return;
  }
  int32_t length = 0;
  const char* text = VarkSelectWidget_getText(widget, call->ints[0], &length);
  int32_t width = 0;
  if (text && length > 0 && NvxFontObject_measure(font, text, length, -1, nullptr, &width) != NVX_OK) width = 0;
  dovra_native_return_int(call->vm, width);
}

// -121: false out of range.
void NvxNativeVARKSelectWidget_isSelected(NvxNativeCall* call) {
  NvxSelectWidgetRecord* widget = SelectWidget(call);
  if (!widget) return;
  ReturnBool(call, VarkSelectWidget_isSelected(widget, call->ints[0]));
}
