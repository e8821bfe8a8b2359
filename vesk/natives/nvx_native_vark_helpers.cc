// Cases of the browser natives that need a record or a conversion of their own: folding
// capabilities, link areas and folds, text areas, form flags, form variables and the
// auto-complete values, with the helpers that build their results.
#include "vesk/natives/nvx_native_vark_helpers.h"

#include <cstring>
#include <initializer_list>

#include "runtime/core/nvx_memory.h"
#include "runtime/core/nvx_status.h"
#include "runtime/core/nvx_vector.h"
#include "runtime/natives/nvx_instance.h"
#include "runtime/natives/nvx_native_ids.h"
#include "runtime/natives/nvx_native_support.h"
#include "runtime/natives/nvx_vm_string.h"
#include "runtime/vm/dovra_image_format.h"
#include "vesk/engine/nvx_document_elements.h"
#include "vesk/engine/nvx_document_forms.h"
#include "vesk/natives/nvx_native_vark.h"
#include "vesk/natives/nvx_page_native_cases.h"

namespace {

bool Gone(const NvxDocumentLite* document) { return !NvxNativeVark_hasPage(document); }

// The element with that id: false when the id names none.
bool FindNode(NvxDocumentLite* document, int32_t id, VarkNodeRef* node) {
  *node = VarkNodeRef{};
  // The engine answers true when the id names no element.
  bool none = Gone(document) || NvxDocumentLite_makeNodeRef(document, id, node) || !node->document;
  return !none;
}

// The value of the attribute, or the element's data for key 0 (into the document): 0, or
// nonzero when it has none.
int NodeAttribute(const VarkNodeRef* node, uint8_t key, const uint8_t** bytes, int32_t* length) {
  VarkText text{};
  int status = key ? VarkNodeRef_getAttribute(node, key, &text) : VarkNodeRef_getData(node, &text);
  *bytes = status == NVX_OK ? text.bytes : nullptr;
  *length = status == NVX_OK ? text.length : 0;
  return status;
}

// The length of an encoded field name's part that names its type.
int32_t TypePrefix(const char* text, int32_t length) {
  int32_t prefix = 0;
  NvxDocumentLite_getFormTypePrefix(text, length, &prefix);
  return prefix;
}

NvxNodePathView PathOf(dovra_t* vm, const dovra_ref_t* path) {
  NvxNodePathView view{};
  NvxNative_getNodePath(vm, path ? *path : 0, &view);
  return view;
}

dovra_exception_t* Raise(dovra_t* vm, int status) {
  return dovra_make_exception(vm, NvxVM_exceptionFromError(status), nullptr);
}

// *array resized to n ints, or a new int[] when it is null.
dovra_exception_t* ReuseIntArray(dovra_t* vm, int32_t n, dovra_ref_t* array, int32_t** data) {
  return *array ? dovra_resize_int_array(vm, n, array, data) : dovra_new_int_array(vm, n, array, data);
}

// The folding key of a child element and the capability it gives.
struct FoldingKey {
  uint8_t key;
  int32_t bit;
};
constexpr FoldingKey kFoldingKeys[] = {{'B', 2}, {'F', 1}, {'l', 4}, {'r', 8}};
constexpr int32_t kFoldableContainer = 16;
constexpr uint8_t kContainerTag = 'C';
// More than the engine reports: its eleven keys and one for any other.
constexpr int32_t kMaxFoldingKeys = 16;
// The attribute of a link that takes the focus when its blocks are unfolded.
constexpr uint8_t kFocusAttribute = 'f';

// ---- Form variables ----

// One auto-complete pair: a login field's name and the value found under it.
struct AutoCompletePair {
  const char* name;
  int32_t nameLength;
  const char* value;
  int32_t valueLength;
};

bool SamePrefix(const char* a, int32_t aLength, const char* b, int32_t bLength) {
  int32_t n = TypePrefix(a, aLength);
  return n == TypePrefix(b, bLength) && (n == 0 || std::memcmp(a, b, size_t(n)) == 0);
}

// The pairs for the login fields whose type prefix is the submit control's: the first
// field of another prefix ends the search.
int32_t FindAutoCompletePairs(_NvxDocumentLite* document, const VarkFormVariable& submit, AutoCompletePair pairs[2]) {
  int32_t matched = 0;
  for (int32_t which = 0; which < 2 && !Gone(document); which++) {
    const char* name = nullptr;
    int32_t length = 0;
    if (NvxDocumentLite_getAutoCompleteValue(document, which, &name, &length) != NVX_OK || !name) continue;
    if (!SamePrefix(name, length, submit.name, submit.nameLength)) break;
    const char* value = nullptr;
    int32_t valueLength = 0;
    if (NvxDocumentLite_findFormValueByName(document, name, length, &value, &valueLength) != NVX_OK) continue;
    pairs[matched++] = {name, length, value ? value : "", value ? valueLength : 0};
  }
  return matched;
}

// Fills a String[] from its first element on; stops at its end.
class StringFiller {
 public:
  StringFiller(dovra_t* vm, dovra_ref_t* array) : vm_(vm), array_(array), size_(dovra_ref_array_length(vm, *array)) {}

  // False once the array is full or a String could not be made; *exception is set only
  // when memory ran out.
  bool put(const char* bytes, int32_t length) {
    if (done_ || next_ >= size_) return false;
    dovra_exception_t* e = nullptr;
    dovra_ref_t s = NvxVMString_create(vm_, bytes ? bytes : "", bytes ? length : 0, &e);
    if (e) {
      done_ = true;
      if (dovra_exception_code(e) == NVX_VM_OUT_OF_MEMORY) exception_ = e;
      return false;
    }
    // The array is read again: making the String may have moved it.
    dovra_ref_array_set(vm_, *array_, next_++, s);
    return true;
  }
  bool putNumber(int32_t n) {
    char digits[16];
    int length = NvxString_format(digits, sizeof(digits), "%d", n);
    return put(digits, length);
  }
  dovra_exception_t* exception() const { return exception_; }

 private:
  dovra_t* vm_;
  dovra_ref_t* array_;
  int32_t size_;
  int32_t next_ = 0;
  bool done_ = false;
  dovra_exception_t* exception_ = nullptr;
};

// ---- Auto-complete ----

bool IsString(dovra_t* vm, dovra_ref_t ref) {
  return ref && dovra_class_of(vm, ref) == dovra_class_at(vm, dovra_format::kSlotString);
}

// The bytes of the element up to its first NUL, so that one element stays one packed
// text; non-Strings and null give the empty text.
const char* ElementText(dovra_t* vm, dovra_ref_t array, int32_t i, int32_t* length) {
  dovra_ref_t element = dovra_ref_array_get(vm, array, i);
  *length = 0;
  if (!IsString(vm, element)) return "";
  int32_t n = 0;
  const char* bytes = dovra_string_bytes(vm, element, &n);
  const void* nul = std::memchr(bytes, 0, size_t(n));
  *length = nul ? int32_t(static_cast<const char*>(nul) - bytes) : n;
  return bytes;
}

}  // namespace

// ---- The helpers ----

int32_t NvxNativeVarkBrowser_getFoldingCapabilities(_NvxDocumentLite* document, int32_t id) {
  VarkNodeRef node{};
  if (!FindNode(document, id, &node)) return 0;
  int32_t capabilities = VarkNodeRef_getTag(&node) == kContainerTag ? kFoldableContainer : 0;
  uint8_t keys[kMaxFoldingKeys];
  int32_t n = VarkNodeRef_getFoldingCapabilities(&node, keys, kMaxFoldingKeys);
  for (int32_t i = 0; i < n && i < kMaxFoldingKeys; i++)
    for (const FoldingKey& k : kFoldingKeys)
      if (keys[i] == k.key) capabilities |= k.bit;
  return capabilities;
}

dovra_exception_t* NvxNativeVarkBrowser_findTextResult(dovra_t* vm, _NvxDocumentLite* document, dovra_ref_t* path,
                                                       const VarkNodeRef* node, int32_t limit, dovra_ref_t* out) {
  *out = 0;
  int32_t count = VarkNodeRef_getAreaCount(node);
  int32_t n = limit < 0 || limit > count ? count : limit;
  int32_t* data = nullptr;
  if (dovra_exception_t* e = dovra_new_int_array(vm, 4 * n, out, &data)) return e;
  // The path is read after the allocation, which may have moved it.
  NvxNodePathView view = PathOf(vm, path);
  int32_t written = 0;
  if (Gone(document) ||
      NvxDocumentLite_getElementAreas(document, NvxNativeVark_offsetsOf(&view), NvxNativeVark_countOf(&view), node, n,
                                      data, 4 * n, &written) != NVX_OK)
    *out = 0;
  return nullptr;
}

dovra_exception_t* NvxNativeVarkBrowser_storeLinkResult(dovra_t* vm, _NvxDocumentLite* document, dovra_ref_t* path,
                                                        const VarkNodeRef* node, int32_t limit, dovra_ref_t* result,
                                                        bool* stored) {
  *stored = false;
  if (dovra_exception_t* e = NvxNative_checkFields(vm, *result, NVX_OBJECT_WORDS_VMLinkInfo)) return e;
  dovra_ref_t* areas = dovra_temp_root(vm);
  if (!areas) return dovra_make_exception(vm, NVX_VM_OUT_OF_MEMORY, nullptr);
  if (dovra_exception_t* e = NvxNativeVarkBrowser_findTextResult(vm, document, path, node, limit, areas)) return e;
  if (!*areas) return nullptr;
  dovra_set_field(vm, *result, 0, int32_t(*areas));
  dovra_set_field(vm, *result, 1, node->offset);
  *areas = 0;
  *stored = true;
  return nullptr;
}

dovra_exception_t* NvxNativeVarkBrowser_findLinkAreasNext(dovra_t* vm, _NvxDocumentLite* document, dovra_ref_t* path,
                                                          dovra_ref_t* result, bool* stored) {
  *stored = false;
  NvxNodePathView view = PathOf(vm, path);
  VarkNodeRef node{};
  int32_t limit = 0;
  if (Gone(document) || !NvxDocumentLite_findLinkAreasNext(document, NvxNativeVark_offsetsOf(&view),
                                                           NvxNativeVark_countOf(&view), &node, &limit))
    return nullptr;
  return NvxNativeVarkBrowser_storeLinkResult(vm, document, path, &node, limit, result, stored);
}

dovra_exception_t* NvxNativeVarkBrowser_findUnfoldFocusLink(dovra_t* vm, _NvxDocumentLite* document, dovra_ref_t* path,
                                                            dovra_ref_t* result, bool* stored) {
  *stored = false;
  NvxNodePathView view = PathOf(vm, path);
  if (!view.elements || view.count == 0) return nullptr;
  VarkNodeRef node{};
  bool found = false;
  // Each link comes after the one before it in the element list, so the walk ends.
  for (int32_t link = -1, next = 0;
       !found && !Gone(document) &&
       NvxDocumentLite_findUnfoldFocusLink(document, view.elements, view.count, link, &next) == NVX_OK && next > link;
       link = next)
    found = FindNode(document, next, &node) && VarkNodeRef_hasAttribute(&node, kFocusAttribute);
  if (!found) return nullptr;
  if (!*result) {
    if (dovra_exception_t* e = dovra_new_object(vm, NVX_OBJECT_WORDS_VMLinkInfo, NVX_CLASS_SLOT_VMLinkInfo, result))
      return e;
  }
  // This path lists blocks, not a fold state: read as one, its block indexes would fold
  // away every area. The link's areas are its own, in page units.
  return NvxNativeVarkBrowser_storeLinkResult(vm, document, nullptr, &node, -1, result, stored);
}

dovra_exception_t* NvxNativeVarkBrowser_getLinkContentFold(dovra_t* vm, _NvxDocumentLite* document, int32_t id,
                                                           int32_t key, dovra_ref_t* array, bool* found) {
  *found = false;
  VarkNodeRef node{};
  if (key < 0 || key > 0xFF || !FindNode(document, id, &node)) return nullptr;
  const uint8_t* bytes = nullptr;
  int32_t length = 0;
  if (NodeAttribute(&node, uint8_t(key), &bytes, &length) != NVX_OK || (!bytes && length > 0)) return nullptr;
  // The bytes live in the page's document, not in the VM: the allocation leaves them.
  int32_t n = length / 3;
  int32_t* data = nullptr;
  if (dovra_exception_t* e = ReuseIntArray(vm, n, array, &data)) return e;
  for (int32_t i = 0; i < n; i++, bytes += 3) data[i] = bytes[0] << 16 | bytes[1] << 8 | bytes[2];
  *found = true;
  return nullptr;
}

dovra_exception_t* NvxNativeVarkBrowser_findTextAreas(_NvxVMInstance* instance, dovra_t* vm, _NvxDocumentLite* document,
                                                      dovra_ref_t* path, const int32_t range[4], dovra_ref_t* array) {
  _NvxVector* blocks = NvxVMInstance_getTextBlocksBuffer(instance);
  if (!blocks) return dovra_make_exception(vm, NVX_VM_NULL_POINTER, "Null pointer exception");
  NvxNodePathView view = PathOf(vm, path);
  static_assert(sizeof(NvxTextArea) == 4 * sizeof(int32_t), "text areas are four ints");
  int status = Gone(document) ? int(NVX_OK)
                              : NvxDocumentLite_findTextAreas(document, NvxNativeVark_offsetsOf(&view),
                                                              NvxNativeVark_countOf(&view), range[0], range[1],
                                                              range[2], range[3], blocks);
  dovra_exception_t* e = status == NVX_OK ? nullptr : Raise(vm, status);
  int32_t n = NvxVector_count(blocks);
  int32_t* data = nullptr;
  if (!e) e = ReuseIntArray(vm, 4 * n, array, &data);
  if (!e)
    for (int32_t i = 0; i < n; i++) std::memcpy(data + 4 * i, NvxVector_at(blocks, uint32_t(i)), 4 * sizeof(int32_t));
  NvxVector_clear(blocks);
  return e;
}

dovra_exception_t* NvxNativeVarkBrowser_getFormFlags(dovra_t* vm, _NvxDocumentLite* document, dovra_ref_t* path,
                                                     int32_t element, dovra_ref_t* out) {
  *out = 0;
  NvxNodePathView view = PathOf(vm, path);
  NvxFormFlags flags{};
  if (Gone(document) || !NvxDocumentLite_getFormFlags(document, NvxNativeVark_offsetsOf(&view),
                                                      NvxNativeVark_countOf(&view), element, &flags))
    return nullptr;
  // Only a select has its rectangle: option count, multiple-choice flag, then x, y (view),
  // width and height of its first rectangle.
  bool rectangle = flags.kind == 1;
  int32_t* data = nullptr;
  if (dovra_exception_t* e = dovra_new_int_array(vm, rectangle ? 8 : 3, out, &data)) return e;
  // The bits keep their places in the control's flags: bit 0 its own, bit 3 the hint.
  data[0] = flags.flag0 | (flags.hint ? 8 : 0);
  data[1] = flags.kind;
  if (rectangle) {
    const int32_t values[6] = {flags.options, flags.multiple,   flags.rect.x,
                               flags.rect.y,  flags.rect.width, flags.rect.height};
    std::memcpy(data + 2, values, sizeof(values));
  } else {
    data[2] = -1;
  }
  return nullptr;
}

dovra_exception_t* NvxNativeVarkBrowser_getFormVariables(dovra_t* vm, _NvxDocumentLite* document, dovra_ref_t* path,
                                                         int32_t submit, int32_t x, int32_t y, dovra_ref_t* out) {
  *out = 0;
  VarkFormVariable variable{};
  variable.index = -1;
  NvxNodePathView view = PathOf(vm, path);
  int status = Gone(document) ? int(NVX_FAILED)
                              : NvxDocumentLite_getFormVariable(document, NvxNativeVark_offsetsOf(&view),
                                                                NvxNativeVark_countOf(&view), submit > 0 ? submit : 0,
                                                                x, y, &variable);
  if (status != NVX_OK) {
    VarkFormVariable_clear(&variable);
    return Raise(vm, status);
  }
  bool named = submit > 0 && variable.name && variable.nameLength > 0;
  AutoCompletePair pairs[2];
  int32_t matched = named ? FindAutoCompletePairs(document, variable, pairs) : 0;
  int32_t size = 6 + 2 * NvxDocumentLite_countFormFields(document->formState) + 2 * matched - (named ? 0 : 2);
  dovra_exception_t* e = dovra_new_ref_array(vm, size, out, nullptr);
  if (e) {
    VarkFormVariable_clear(&variable);
    return e;
  }
  StringFiller fill(vm, out);
  bool more = fill.put("x", 1) && fill.putNumber(variable.x) && fill.put("y", 1) && fill.putNumber(variable.y);
  if (more && named)
    more = fill.put(variable.name, variable.nameLength) && fill.put(variable.value, variable.valueLength);
  while (more) {
    status = Gone(document) ? int(NVX_FAILED) : NvxDocumentLite_nextFormSubmitVariable(document, &variable);
    if (status == NVX_FAILED) continue;  // a control without a name sends nothing
    if (status != NVX_OK) {
      if (status == NVX_NO_MEMORY) e = Raise(vm, status);
      break;
    }
    if (!variable.name) break;
    more = fill.put(variable.name, variable.nameLength) && fill.put(variable.value, variable.valueLength);
  }
  for (int32_t i = 0; more && i < matched; i++)
    more = fill.put(pairs[i].name, pairs[i].nameLength) && fill.put(pairs[i].value, pairs[i].valueLength);
  VarkFormVariable_clear(&variable);
  if (!e) e = fill.exception();
  if (e) *out = 0;
  return e;
}

int NvxNativeVarkBrowser_setAutoCompleteValues(dovra_t* vm, _NvxDocumentLite* document, dovra_ref_t array) {
  if (!document) return NVX_INVALID_ARGUMENT;
  if (!array || dovra_class_of(vm, array) != dovra_class_at(vm, dovra_format::kSlotRefArray)) return NVX_OK;
  int32_t pairCount = dovra_ref_array_length(vm, array) / 2;
  if (pairCount == 0) return NVX_OK;
  size_t total = 0;
  for (int32_t i = 0; i < 2 * pairCount; i++) {
    int32_t length = 0;
    ElementText(vm, array, i, &length);
    total += size_t(length) + 1;
  }
  char* buffer = static_cast<char*>(NvxMemory_alloc(total));
  if (!buffer) return NVX_NO_MEMORY;
  char* p = buffer;
  for (int32_t i = 0; i < 2 * pairCount; i++) {
    int32_t length = 0;
    const char* bytes = ElementText(vm, array, i, &length);
    std::memcpy(p, bytes, size_t(length));
    p[length] = 0;
    // A text that would decode to a NUL byte stays as it came.
    NvxString_percentDecode(p);
    p += std::strlen(p) + 1;
  }
  VarkAutoCompleteValues* values = nullptr;
  int status = VarkAutoCompleteValues_create(&values, buffer, pairCount);
  if (status != NVX_OK) {
    NvxMemory_free(buffer);
    return status;
  }
  if (!Gone(document)) return NvxDocumentLite_applyAutoCompleteValues(document, values);
  VarkAutoCompleteValues_destroy(values);
  return NVX_FAILED;
}

// ---- The cases ----

// -32: the folding capabilities of an element.
void NvxNativeVARKBrowser_getFoldingCapabilities(NvxNativeCall* call) {
  _NvxDocumentLite* document = NvxNativeVark_requireDocument(call, 0);
  if (!document) return;
  dovra_native_return_int(call->vm, NvxNativeVarkBrowser_getFoldingCapabilities(document, call->ints[0]));
}

namespace {

// The int[] or String[] a helper left in a temporary root (read after the helper ran),
// or its exception.
void ReturnArray(NvxNativeCall* call, dovra_exception_t* e, dovra_ref_t array) {
  if (e)
    dovra_native_throw(call->vm, e);
  else
    dovra_native_return_ref(call->vm, array);
}

dovra_ref_t* TempRoot(NvxNativeCall* call) {
  dovra_ref_t* root = dovra_temp_root(call->vm);
  if (!root) NvxNative_throw(call, NVX_VM_OUT_OF_MEMORY, nullptr);
  return root;
}

// Whether the object is one of the VM's own arrays or texts, whose words are no fields.
bool IsArrayOrText(dovra_t* vm, dovra_ref_t object) {
  int32_t cls = dovra_class_of(vm, object);
  for (int slot : {dovra_format::kSlotString, dovra_format::kSlotRefArray, dovra_format::kSlotIntArray,
                   dovra_format::kSlotByteArray, dovra_format::kSlotInteger, dovra_format::kSlotLong})
    if (cls == dovra_class_at(vm, slot)) return true;
  return false;
}

// A result object the program passes must be able to take the link: null (where it
// may) or an object of two fields; an array would have its length overwritten.
bool CheckLinkInfo(NvxNativeCall* call, dovra_ref_t result, bool allowNull) {
  if (allowNull && !result) return true;
  if (result && IsArrayOrText(call->vm, result)) {
    NvxNative_throw(call, NVX_VM_NULL_POINTER, nullptr);
    return false;
  }
  if (dovra_exception_t* e = NvxNative_checkFields(call->vm, result, NVX_OBJECT_WORDS_VMLinkInfo)) {
    dovra_native_throw(call->vm, e);
    return false;
  }
  return true;
}

// A reused int[] must be an int[] when it is given.
bool CheckReuse(NvxNativeCall* call, dovra_ref_t array) {
  if (!array) return true;
  if (dovra_exception_t* e = NvxNative_checkIntArray(call->vm, array, 0)) {
    dovra_native_throw(call->vm, e);
    return false;
  }
  return true;
}

void GetFormVariables(NvxNativeCall* call, int32_t submit, int32_t pathIndex, int32_t x, int32_t y) {
  _NvxDocumentLite* document = NvxNativeVark_requireDocument(call, 1);
  if (!document) return;
  dovra_ref_t* out = TempRoot(call);
  if (!out) return;
  dovra_exception_t* e =
      NvxNativeVarkBrowser_getFormVariables(call->vm, document, &call->refs[pathIndex], submit, x, y, out);
  ReturnArray(call, e, *out);
}

}  // namespace

// -33: the form variables of a form submitted without a submit control.
void NvxNativeVARKBrowser_getFormVariables(NvxNativeCall* call) {
  GetFormVariables(call, 0, 0, call->ints[0], call->ints[1]);
}

// -34: the form variables with those of the submit control.
void NvxNativeVARKBrowser_getFormSubmitVariables(NvxNativeCall* call) {
  GetFormVariables(call, call->ints[0], 0, call->ints[1], call->ints[2]);
}

// -38: the form control's flags; null for an element that is none.
void NvxNativeVARKBrowser_getFormFlags(NvxNativeCall* call) {
  _NvxDocumentLite* document = NvxNativeVark_requireDocument(call, 1);
  if (!document) return;
  dovra_ref_t* out = TempRoot(call);
  if (!out) return;
  dovra_exception_t* e = NvxNativeVarkBrowser_getFormFlags(call->vm, document, &call->refs[0], call->ints[0], out);
  ReturnArray(call, e, *out);
}

// -44: the program's name/value pairs for the page's login forms.
void NvxNativeVARKBrowser_setAutoCompleteValues(NvxNativeCall* call) {
  _NvxDocumentLite* document = NvxNativeVark_requireDocument(call, 1);
  if (!document) return;
  int status = NvxNativeVarkBrowser_setAutoCompleteValues(call->vm, document, call->refs[0]);
  if (status != NVX_OK) {
    NvxNative_throw(call, NvxVM_exceptionFromError(status), nullptr);
    return;
  }
  dovra_native_return_void(call->vm);
}

// -65: the next element of the link search into the result object.
void NvxNativeVARKBrowser_findLinkAreasNext(NvxNativeCall* call) {
  _NvxDocumentLite* document = NvxNativeVark_requireDocument(call, 2);
  if (!document || !CheckLinkInfo(call, call->refs[1], false)) return;
  bool stored = false;
  if (dovra_exception_t* e =
          NvxNativeVarkBrowser_findLinkAreasNext(call->vm, document, &call->refs[0], &call->refs[1], &stored)) {
    dovra_native_throw(call->vm, e);
    return;
  }
  dovra_native_return_int(call->vm, stored ? 1 : 0);
}

// -66: the text runs of an area.
void NvxNativeVARKBrowser_findTextAreas(NvxNativeCall* call) {
  _NvxDocumentLite* document = NvxNativeVark_requireDocument(call, 2);
  if (!document || !CheckReuse(call, call->refs[1])) return;
  dovra_ref_t* array = TempRoot(call);
  if (!array) return;
  *array = call->refs[1];
  dovra_exception_t* e =
      NvxNativeVarkBrowser_findTextAreas(call->instance, call->vm, document, &call->refs[0], call->ints, array);
  ReturnArray(call, e, *array);
}

// -95: an element's fold attribute as 24-bit numbers; null when it has none.
void NvxNativeVARKBrowser_getLinkContentFold(NvxNativeCall* call) {
  _NvxDocumentLite* document = NvxNativeVark_requireDocument(call, 1);
  if (!document || !CheckReuse(call, call->refs[0])) return;
  dovra_ref_t* array = TempRoot(call);
  if (!array) return;
  *array = call->refs[0];
  bool found = false;
  dovra_exception_t* e =
      NvxNativeVarkBrowser_getLinkContentFold(call->vm, document, call->ints[0], call->ints[1], array, &found);
  ReturnArray(call, e, found ? *array : 0);
}

// -96: the link to focus after unfolding, in the result object (a new one when the
// program passes none); null when there is none.
void NvxNativeVARKBrowser_findUnfoldFocusLink(NvxNativeCall* call) {
  _NvxDocumentLite* document = NvxNativeVark_requireDocument(call, 2);
  if (!document || !CheckLinkInfo(call, call->refs[1], true)) return;
  dovra_ref_t* result = TempRoot(call);
  if (!result) return;
  *result = call->refs[1];
  bool stored = false;
  dovra_exception_t* e = NvxNativeVarkBrowser_findUnfoldFocusLink(call->vm, document, &call->refs[0], result, &stored);
  ReturnArray(call, e, stored ? *result : 0);
}
