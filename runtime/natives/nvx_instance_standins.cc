// Stand-in for the VM instance's part that comes later: the page engine
// (nvx_document_events.h), with the page engine's table.
#include "runtime/core/nvx_status.h"
#include "runtime/natives/nvx_document_events.h"

// ---- Page engine: no document has a VM object, a page, a thumbnail or a Vark document ----

namespace {

NvxObjectWrapper* StandInGetWrapper(_NvxDocumentLite*) { return nullptr; }
VarkPage* StandInGetPage(_NvxDocumentLite*) { return nullptr; }
bool StandInHasThumbnail(_NvxDocumentLite*) { return false; }
// Each out-pointer is tested on its own, so a caller that needs only one coordinate can pass null
// for the other. The position reported is (0, 0).
void StandInMagicPosition(VarkPage*, int32_t* x, int32_t* y) {
  if (x) *x = 0;
  if (y) *y = 0;
}
// Nothing is written to the page info, so a caller must go by the status and not read the struct
// after NVX_FAILED.
int StandInPageInfo(VarkPage*, NvxPageInfo*, int32_t) { return NVX_FAILED; }
// The counterpart of StandInPageInfo, which fills nothing in, so there is nothing to release here.
void StandInFreePageInfo(NvxPageInfo*) {}
int StandInSaveDocument(_NvxDocumentLite*, const char*) { return NVX_FAILED; }
int32_t StandInDocumentVersion(_NvxDocumentLite*) { return 0; }
// Answers NVX_OK and drops its arguments, where the other operations with a status answer
// NVX_FAILED. A caller that checks the status therefore carries on.
int StandInSetRequestParameter(_NvxDocumentLite*, int32_t, const uint8_t*, uint32_t) { return NVX_OK; }

// No engine exists, so nothing below ever receives a document; the setters have nothing
// to keep.
int StandInCreate(_NvxDocumentLite** out, _NvxVMInstance*, NvxFontsCollection*, uint16_t, uint16_t) {
  // The result is cleared before the failure is returned, so a caller that tests the pointer
  // instead of the status also sees that it has no document.
  if (out) *out = nullptr;
  return NVX_FAILED;
}
// One empty function serves every table entry that takes just a document and returns nothing, from
// destroy to selectionClear. Work added here would run for all of them, so an entry that needs its
// own behaviour needs its own function.
void StandInNoDocument(_NvxDocumentLite*) {}
void StandInSetGraphicsContext(_NvxDocumentLite*, NvxGraphicsContext*) {}
VarkDocument* StandInGetDocument(_NvxDocumentLite*) { return nullptr; }
void StandInSetCachedDocument(_NvxDocumentLite*, VarkDocument*) {}
void StandInSetInt(_NvxDocumentLite*, int32_t) {}
int StandInSetRenderSettings(_NvxDocumentLite*, uint8_t, uint8_t, uint8_t, uint16_t, uint8_t, uint8_t) {
  return NVX_FAILED;
}
// Shared by five setters, among them setLoadReason and setCapabilityBit100000. The value is
// dropped, so it can't be read back later.
void StandInSetByte(_NvxDocumentLite*, uint8_t) {}
void StandInSetShort(_NvxDocumentLite*, uint16_t) {}
int StandInSetText(_NvxDocumentLite*, const char*) { return NVX_FAILED; }
int StandInCookieReset(_NvxDocumentLite*) { return NVX_FAILED; }
void StandInSetWrapper(_NvxDocumentLite*, NvxObjectWrapper*) {}
int StandInOpenURL(_NvxDocumentLite*, uint8_t, const char*, const char*, const char*) { return NVX_FAILED; }
// The 5 in the parameter is not enforced by the language: the array arrives as a plain pointer.
// The caller must supply room for five words, all of which are overwritten, and the pointer is not
// tested for null.
void StandInProgress(_NvxDocumentLite*, int32_t words[5]) {
  for (int i = 0; i < 5; i++) words[i] = 0;
}
// Both counters are written without a null test, so a caller must pass two valid pointers even if
// it wants one value.
void StandInTraffic(_NvxDocumentLite*, uint32_t* first, uint32_t* second) { *first = *second = 0; }
uint8_t StandInLoadStatus(_NvxDocumentLite*) { return 0; }
int StandInConnectionRoute(const char*, int32_t, uint32_t*) { return NVX_FAILED; }

// Page facts, links and forms: nothing to read, and every search or change fails.
int StandInNoDocumentStatus(_NvxDocumentLite*) { return NVX_FAILED; }
void StandInClearImageCache(_NvxDocumentLite*, uint8_t) {}
// Null data goes with length 0, so a caller that loops by the length never touches the pointer.
const uint8_t* StandInThumbnailData(_NvxDocumentLite*, int32_t* length) {
  if (length) *length = 0;
  return nullptr;
}
uint16_t StandInHttpStatus(_NvxDocumentLite*) { return 0; }
uint8_t StandInCacheInfo(_NvxDocumentLite*) { return 0; }
int32_t StandInMaxAge(_NvxDocumentLite*) { return 0; }
// Level 0 alone does not show that the query failed; the status does. The write only makes sure
// the caller's variable holds a defined value.
int StandInSecurityLevel(VarkPage*, int32_t* level) {
  if (level) *level = 0;
  return NVX_FAILED;
}
// Answers -1 where the other numeric queries on a document answer 0, so a caller that treats 0 as
// a context is not given one.
int32_t StandInPrivateTabContext(_NvxDocumentLite*) { return -1; }
bool StandInCanBeShared(_NvxDocumentLite*) { return false; }
int StandInMetaViewport(_NvxDocumentLite*, NvxMetaViewport*) { return NVX_FAILED; }
// The same letter that StandInNodeTag returns, so asking by element number or by node gives one
// consistent answer.
uint8_t StandInLinkType(_NvxDocumentLite*, int32_t) { return 'D'; }
// Serves both getLinkText and getLinkOriginalURL. A null text with length 0 means there is nothing
// to copy, and the pointer must not be read as an empty string.
const char* StandInElementText(_NvxDocumentLite*, int32_t, int32_t* length) {
  if (length) *length = 0;
  return nullptr;
}
// No string is handed over: the target becomes null, so a caller has nothing to release after the
// failure.
int StandInLinkTarget(_NvxDocumentLite*, int32_t, char** target) {
  if (target) *target = nullptr;
  return NVX_FAILED;
}
int StandInNamedLinkTarget(_NvxDocumentLite*, int32_t, int32_t* x, int32_t* y) {
  if (x) *x = 0;
  if (y) *y = 0;
  return NVX_FAILED;
}
int StandInFindLinkAreasInit(_NvxDocumentLite*, const NvxNodePathView*, int32_t, int32_t, int32_t, int32_t) {
  return NVX_FAILED;
}
// 255 is the top of the uint8_t range; answering it instead of 0 keeps a missing field apart from
// a field whose type is 0.
uint8_t StandInInputType(_NvxDocumentLite*, int32_t) { return 255; }
// Backs four entries: the form value, the current form value, the form name and the autocomplete
// field. Text and length are cleared separately, so either pointer may be null, and the two never
// disagree when both are given.
int StandInFormText(_NvxDocumentLite*, int32_t, const char** text, int32_t* length) {
  if (text) *text = nullptr;
  if (length) *length = 0;
  return NVX_FAILED;
}
int StandInUpdateFormValue(_NvxDocumentLite*, const char*, uint8_t, const char*) { return NVX_FAILED; }
int StandInRequestUploadFile(_NvxDocumentLite*, const char*) { return NVX_FAILED; }
int32_t StandInFormFontId(_NvxDocumentLite*, int32_t) { return 0; }
NvxFontsCollection* StandInFonts(_NvxDocumentLite*) { return nullptr; }
// Find, selection and the view: nothing is found, selected or visible.
bool StandInFindText(_NvxDocumentLite*, const char*) { return false; }
// The four words all become 0, whatever the node path is. The caller must provide room for four,
// since the size in the parameter is not checked.
void StandInRect(_NvxDocumentLite*, const NvxNodePathView*, int32_t rect[4]) {
  for (int i = 0; i < 4; i++) rect[i] = 0;
}
void StandInSetFlag(_NvxDocumentLite*, bool) {}
// Ignores the point, and serves selecting a word as well as setting either end of the selection.
// StandInGetPoint therefore does not give back what was set here.
void StandInSetPoint(_NvxDocumentLite*, const NvxNodePathView*, int32_t, int32_t) {}
// Used for both ends of the selection, so start and end coincide at (0, 0), which agrees with
// StandInNoText reporting no selected text. Neither pointer may be null.
void StandInGetPoint(_NvxDocumentLite*, const NvxNodePathView*, int32_t* x, int32_t* y) { *x = *y = 0; }
bool StandInNoText(_NvxDocumentLite*) { return false; }
// The length is required here, unlike in StandInThumbnailData, because it is written without a
// test. No buffer is allocated for the caller.
char* StandInGetText(_NvxDocumentLite*, int32_t* length) {
  *length = 0;
  return nullptr;
}
void StandInCaretMove(_NvxDocumentLite*, int32_t, bool) {}
void StandInCaretRect(_NvxDocumentLite*, int32_t rect[4]) {
  for (int i = 0; i < 4; i++) rect[i] = 0;
}
void StandInSetVisibleArea(_NvxDocumentLite*, uint8_t, uint8_t, uint8_t, const int32_t*, int32_t, int32_t) {}
void StandInSetViewport(_NvxDocumentLite*, const NvxNodePathView*, const int32_t*, int32_t, int32_t) {}
// The count is always written and must not be null. With a count of 0 the null array is never
// indexed.
const int32_t* StandInVisibleAreas(_NvxDocumentLite*, int32_t* count) {
  *count = 0;
  return nullptr;
}
// The output words stay as they were, so they mean something only when the answer is true.
bool StandInInvalidatedArea(_NvxDocumentLite*, const NvxNodePathView*, int32_t*) { return false; }
void StandInRenderArea(_NvxDocumentLite*, const NvxNodePathView*, const int32_t*) {}
void StandInClearRenderArea(void) {}
void StandInRenderViewportOnly(bool) {}
// Leaves the caller's array unchanged and has no status to return, so afterwards the array still
// holds whatever the caller put in it.
void StandInCalculateFoldData(_NvxDocumentLite*, int32_t*, int32_t) {}
int StandInSetCacheFoldData(_NvxDocumentLite*, const int32_t*, int32_t, bool) { return NVX_FAILED; }
// A count of 0 keeps a loop over the blocks from ever asking StandInContentBlock, which fails for
// every index.
int32_t StandInBlockCount(_NvxDocumentLite*) { return 0; }
int StandInContentBlock(_NvxDocumentLite*, int32_t, int32_t*) { return NVX_FAILED; }

// Context menus and select widgets: nothing under any position, no field, no options.
int StandInContextMenuFacts(_NvxDocumentLite*, const NvxNodePathView*, int32_t, int32_t, NvxContextMenuFacts* facts) {
  // The facts are cleared before the failure is returned, so a record reused from an earlier query
  // does not keep that query's answers. The pointer is passed on without a null test.
  NvxContextMenuFacts_clear(facts);
  return NVX_FAILED;
}
int StandInSetFieldText(_NvxDocumentLite*, int32_t, const char*, int32_t) { return NVX_FAILED; }
int StandInSelectOptions(_NvxDocumentLite*, int32_t, NvxSelectOptionList** out) {
  if (out) *out = nullptr;
  return NVX_FAILED;
}
// ---- Link areas, folds, form variables and text areas: no element, area or form ----

bool StandInFindNode(_NvxDocumentLite*, int32_t, NvxPageNode* node) {
  // Assigning a value-initialised node replaces all of the caller's fields, so a node kept from an
  // earlier search can't be mistaken for a match.
  if (node) *node = NvxPageNode{};
  return false;
}
uint8_t StandInNodeTag(const NvxPageNode*) { return 'D'; }
int32_t StandInFoldingKeys(const NvxPageNode*, uint8_t*, int32_t) { return 0; }
bool StandInHasAttribute(const NvxPageNode*, uint8_t) { return false; }
int StandInNodeAttribute(const NvxPageNode*, uint8_t, const uint8_t** bytes, int32_t* length) {
  if (bytes) *bytes = nullptr;
  if (length) *length = 0;
  return NVX_FAILED;
}
int32_t StandInAreaCount(const NvxPageNode*) { return 0; }
// The number written is set to 0 even on failure, so a caller that walks the results by that
// number reads none of its own untouched buffer. It agrees with StandInAreaCount.
int StandInElementAreas(_NvxDocumentLite*, const NvxNodePathView*, const NvxPageNode*, int32_t, int32_t*, int32_t,
                        int32_t* written) {
  if (written) *written = 0;
  return NVX_FAILED;
}
// The false on the first call ends a loop that steps through link areas, and leaves both the node
// and the words as they were.
bool StandInLinkAreasNext(_NvxDocumentLite*, const NvxNodePathView*, NvxPageNode*, int32_t*) { return false; }
int StandInUnfoldFocusLink(_NvxDocumentLite*, const int32_t*, int32_t, int32_t, int32_t*) { return NVX_FAILED; }
int StandInTextAreas(_NvxDocumentLite*, const NvxNodePathView*, int32_t, int32_t, int32_t, int32_t, _NvxVector*) {
  return NVX_FAILED;
}
bool StandInFormFlags(_NvxDocumentLite*, const NvxNodePathView*, int32_t, NvxFormControlFlags*) { return false; }
int StandInFormVariable(_NvxDocumentLite*, const NvxNodePathView*, int32_t, int32_t, int32_t, NvxFormVariable*) {
  return NVX_FAILED;
}
int StandInNextFormVariable(_NvxDocumentLite*, NvxFormVariable*) { return NVX_FAILED; }
// Does nothing because StandInFormVariable and StandInNextFormVariable never fill a variable, so
// none holds anything to release.
void StandInClearFormVariable(NvxFormVariable*) {}
int32_t StandInCountFormFields(_NvxDocumentLite*) { return 0; }
int StandInAutoCompleteValue(_NvxDocumentLite*, int32_t, const char**, int32_t*) { return NVX_FAILED; }
// Hands the given length straight back without reading the text: 12 gives 12, and 0 gives 0.
int32_t StandInTypePrefix(const char*, int32_t length) { return length; }
int StandInFormValueByName(_NvxDocumentLite*, const char*, int32_t, const char**, int32_t*) { return NVX_FAILED; }
int StandInCreateAutoComplete(VarkAutoCompleteValues** out, char*, int32_t) {
  if (out) *out = nullptr;
  return NVX_FAILED;
}
int StandInApplyAutoComplete(_NvxDocumentLite*, VarkAutoCompleteValues*) { return NVX_FAILED; }

// Designated initialisers must follow the order in which the struct declares its fields, so a new
// service is added at its declared place. A field left out would be a null function pointer, and
// calling it would crash, so each new service needs an entry here. Entries share a function only
// where their signatures match.
const NvxPageEngineServices kPageEngineStandIn = {
    .getWrapper = StandInGetWrapper,
    .getPage = StandInGetPage,
    .hasThumbnail = StandInHasThumbnail,
    .getMagicPosition = StandInMagicPosition,
    .getPageInfo = StandInPageInfo,
    .freePageInfo = StandInFreePageInfo,
    .saveDocument = StandInSaveDocument,
    .getDocumentVersion = StandInDocumentVersion,
    .setRequestParameter = StandInSetRequestParameter,
    .create = StandInCreate,
    .destroy = StandInNoDocument,
    .setGraphicsContext = StandInSetGraphicsContext,
    .clearFindIndex = StandInNoDocument,
    .getDocument = StandInGetDocument,
    .setCachedDocument = StandInSetCachedDocument,
    .setParam15 = StandInSetInt,
    .setRenderSettings = StandInSetRenderSettings,
    .setOption123 = StandInSetByte,
    .setExtraCapability = StandInSetByte,
    .setParam80 = StandInSetShort,
    .setScalePercent = StandInSetShort,
    .setParam56 = StandInSetByte,
    .setLoadReason = StandInSetByte,
    .setThumbnailSize = StandInSetText,
    .requestCookieReset = StandInCookieReset,
    .setCapabilityBit100000 = StandInSetByte,
    .setWrapper = StandInSetWrapper,
    .openURL = StandInOpenURL,
    .getProgress = StandInProgress,
    .getTrafficCounters = StandInTraffic,
    .getLoadStatus = StandInLoadStatus,
    .getConnectionRoute = StandInConnectionRoute,
    // ---- Page facts, links and forms ----
    .dispose = StandInNoDocument,
    .stop = StandInNoDocumentStatus,
    .markActive = StandInNoDocument,
    .clearImageCache = StandInClearImageCache,
    .getThumbnailData = StandInThumbnailData,
    .getHttpStatus = StandInHttpStatus,
    .getCacheInfo = StandInCacheInfo,
    .getMaxAge = StandInMaxAge,
    .getSecurityLevel = StandInSecurityLevel,
    .getPrivateTabContext = StandInPrivateTabContext,
    .canBeShared = StandInCanBeShared,
    .getMetaViewport = StandInMetaViewport,
    .getLinkType = StandInLinkType,
    .getLinkText = StandInElementText,
    .getLinkOriginalURL = StandInElementText,
    .getLinkTarget = StandInLinkTarget,
    .getNamedLinkTarget = StandInNamedLinkTarget,
    .findLinkAreasInit = StandInFindLinkAreasInit,
    .getInputType = StandInInputType,
    .getFormValue = StandInFormText,
    .getCurrentFormValue = StandInFormText,
    .getFormName = StandInFormText,
    .updateFormValue = StandInUpdateFormValue,
    .clearPasswordFields = StandInNoDocumentStatus,
    .getAutoCompleteField = StandInFormText,
    .requestUploadFile = StandInRequestUploadFile,
    .getFormFontId = StandInFormFontId,
    .getFonts = StandInFonts,

    // ---- Find, selection, caret, visible area, fold data and content blocks ----
    .findText = StandInFindText,
    .findTextReset = StandInNoDocument,
    .getFindMatchRect = StandInRect,
    .selectionEnable = StandInSetFlag,
    .selectionSelectWord = StandInSetPoint,
    .selectionSetStart = StandInSetPoint,
    .selectionSetEnd = StandInSetPoint,
    .selectionGetStart = StandInGetPoint,
    .selectionGetEnd = StandInGetPoint,
    .selectionClear = StandInNoDocument,
    .selectionHasText = StandInNoText,
    .selectionGetText = StandInGetText,
    .caretMove = StandInCaretMove,
    .caretShow = StandInSetFlag,
    .caretGetPositionRect = StandInCaretRect,
    .setVisibleArea = StandInSetVisibleArea,
    .setViewport = StandInSetViewport,
    .getVisibleAreas = StandInVisibleAreas,
    .getInvalidatedArea = StandInInvalidatedArea,
    .renderArea = StandInRenderArea,
    .clearRenderArea = StandInClearRenderArea,
    .setRenderViewportOnly = StandInRenderViewportOnly,
    .calculateFoldData = StandInCalculateFoldData,
    .setCacheFoldData = StandInSetCacheFoldData,
    .getContentBlockCount = StandInBlockCount,
    .getContentBlock = StandInContentBlock,

    // ---- Context menus and select widgets ----
    .getContextMenuFacts = StandInContextMenuFacts,
    .setFieldText = StandInSetFieldText,
    .getSelectOptions = StandInSelectOptions,

    // ---- Link areas, folds, form variables and text areas ----
    .findNode = StandInFindNode,
    .getNodeTag = StandInNodeTag,
    .getFoldingKeys = StandInFoldingKeys,
    .hasNodeAttribute = StandInHasAttribute,
    .getNodeAttribute = StandInNodeAttribute,
    .getNodeAreaCount = StandInAreaCount,
    .getElementAreas = StandInElementAreas,
    .findLinkAreasNext = StandInLinkAreasNext,
    .findUnfoldFocusLink = StandInUnfoldFocusLink,
    .findTextAreas = StandInTextAreas,
    .getFormFlags = StandInFormFlags,
    .getFormVariable = StandInFormVariable,
    .nextFormSubmitVariable = StandInNextFormVariable,
    .clearFormVariable = StandInClearFormVariable,
    .countFormFields = StandInCountFormFields,
    .getAutoCompleteValue = StandInAutoCompleteValue,
    .getFormTypePrefix = StandInTypePrefix,
    .findFormValueByName = StandInFormValueByName,
    .createAutoCompleteValues = StandInCreateAutoComplete,
    .applyAutoCompleteValues = StandInApplyAutoComplete,
};

// Holds a copy of the installed table and is meaningful only while gPageEngineInstalled is true.
NvxPageEngineServices gPageEngine;
bool gPageEngineInstalled = false;

}  // namespace

void NvxPageEngineServices_install(const NvxPageEngineServices* services) {
  gPageEngineInstalled = services != nullptr;
  // The table is copied, so the caller's struct need not outlive the call. Later changes to that
  // struct have no effect until it is installed again.
  if (services) gPageEngine = *services;
}

const NvxPageEngineServices* NvxPageEngineServices_get(void) {
  return gPageEngineInstalled ? &gPageEngine : &kPageEngineStandIn;
}
