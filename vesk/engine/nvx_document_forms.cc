/*
 * Reads and changes the values of a page's form controls and prepares them for submission. Field
 * nodes hold the initial values, while values set since live in d->formState under a key derived
 * from the control's node. Calls about one element open a Control to reach its node, and searches
 * by name or key walk the element list through ForEachInput. SetValue applies a new value
 * according to the control type and repaints. Auto-complete values wait in the document until
 * loading has gone far enough, and d->pendingFileInput links a type query to the photo picked
 * later.
 */
#include "vesk/engine/nvx_document_forms.h"

#include <algorithm>
#include <cstring>

#include "runtime/core/nvx_memory.h"
#include "runtime/core/nvx_status.h"
#include "runtime/core/nvx_string.h"
#include "runtime/core/nvx_vector.h"
#include "runtime/device/nvx_device.h"
#include "vesk/engine/nvx_document_internal.h"
#include "vesk/page/vark_form_state.h"
#include "vesk/page/vark_page.h"
#include "vesk/request/vesk_upload_files.h"
#include "vesk/vark/vark_document.h"
#include "vesk/vark/vark_format.h"
#include "vesk/vark/vark_node_cache.h"
#include "vesk/vark/vark_node_ref.h"
#include "vesk/vark/vark_record.h"

namespace {

// Answered as the type when an element has no readable form control. The type letters used here
// are ASCII, so 255 equals none of them.
constexpr uint8_t kNoInput = 255;
constexpr uint8_t kFlagChecked = 2;
constexpr uint8_t kFlagMultiple = 4;
constexpr uint8_t kFlagHint = 8;
// Stands between the chosen options of a select in a submitted value. SetValue takes the same
// three characters as one separator when it splits such a value.
constexpr char kOptionSeparator[] = "%00";

// The form control of an 'I' element, read through the page's node cache inside a use
// bracket that lasts as long as the object.
class Control {
 public:
  // Goes from the element to its target node and from there to the key under which the form state
  // files the control. A missing target, a tag other than 'I' or a node that is not a field leaves
  // node_ null.
  Control(NvxDocumentLite* d, int32_t element) : cache_(VarkPage_getNodeCache(d->page)) {
    VarkDocument* document = VarkPage_getDocument(d->page);
    if (!cache_ || !document) return;
    VarkNodeCache_use(cache_, true);
    VarkNodeRef ref{document, element};
    if (VarkNodeRef_getTag(&ref) != 'I') return;
    int32_t offset = 0;
    if (VarkNodeRef_getTargetOffset(&ref, &offset) != NVX_OK) return;
    key_ = VarkDocument_nodeToOffset(document, offset);
    if (VarkNodeCache_get(cache_, key_, &node_) != NVX_OK || node_->kind != VARK_NODE_FIELD) node_ = nullptr;
  }
  ~Control() {
    if (cache_) VarkNodeCache_use(cache_, false);
  }
  Control(const Control&) = delete;
  Control& operator=(const Control&) = delete;

  // Must be true before flags(), name() or value() are called, since these pass node_ on
  // unchecked; type() alone copes with a null node.
  bool ok() const { return node_ != nullptr; }
  int32_t key() const { return key_; }
  uint8_t type() const { return node_ ? VarkFNode_getInputType(node_) : kNoInput; }
  uint8_t flags() const { return VarkFNode_getFlags(node_); }
  VarkText name() const { return VarkFNode_getName(node_); }
  VarkText value() const { return VarkFNode_getValue(node_); }
  const VarkNode* node() const { return node_; }

 private:
  VarkNodeCache* cache_;
  VarkNode* node_ = nullptr;
  // Can be set although node_ is null, when the target resolves but is not a field. Test ok(), not
  // the key, to see whether there is a control.
  int32_t key_ = -1;
};

const char* Bytes(const VarkText& t) { return reinterpret_cast<const char*>(t.bytes); }

bool SameText(const VarkText& t, const char* bytes, int32_t length) {
  // Length 0 is decided before memcmp, so two empty texts are equal even if their pointers are
  // null.
  return int32_t(t.length) == length && (length == 0 || std::memcmp(t.bytes, bytes, size_t(length)) == 0);
}

bool IsTextLike(uint8_t type) { return type == 'x' || type == 'S' || type == 'U' || type == 'p' || type == 'a'; }

// Every 'I' element of the page's element list in order; the walk stops when `visit`
// answers false or a status other than success. The document's end ends it quietly.
template <typename Visit>
int ForEachInput(NvxDocumentLite* d, Visit visit) {
  const VarkNode* list = VarkPage_getElementListNode(d->page);
  VarkDocument* document = VarkPage_getDocument(d->page);
  if (!list || !document) return NVX_OK;
  int32_t last = VarkLNode_getLast(list);
  // The last offset is that of the last element itself, so the comparison includes it.
  for (int32_t offset = VarkLNode_getFirst(list); offset <= last;) {
    VarkNodeRef ref{document, offset};
    int32_t size = 0;
    int status = VarkNodeRef_getSize(&ref, &size);
    if (status == VARK_END_OF_NODES || status == NVX_MORE_INPUT) return NVX_OK;
    if (status != NVX_OK) return status;
    // A size of 0 or less would keep the offset in place or move it back, and the walk would not
    // end.
    if (size <= 0) return NVX_OK;
    if (VarkNodeRef_getTag(&ref) == 'I') {
      status = visit(offset);
      if (status != NVX_OK) return status == VARK_END_OF_NODES || status == NVX_MORE_INPUT ? NVX_OK : status;
    }
    offset += size;
  }
  return NVX_OK;
}

// Ends a walk once the wanted input is found. ForEachInput hands this value back to its caller, so
// walks that use it keep their result in a captured variable and ignore the status.
constexpr int kStopWalk = -1;

void Repaint(NvxDocumentLite* d, int32_t element) {
  VarkDocument* document = VarkPage_getDocument(d->page);
  if (!document) return;
  VarkNodeRef ref{document, element};
  int32_t areas = VarkNodeRef_getAreaCount(&ref);
  for (int32_t i = 0; i < areas; ++i) {
    // Areas of a node ref are in page coordinates, which is what the page is given here, so no
    // fold state is needed. Empty areas are left out.
    VarkRect r{};
    VarkNodeRef_getArea(&ref, i, &r.x, &r.y, &r.width, &r.height);
    if (r.width > 0 && r.height > 0) VarkPage_invalidate(d->page, &r);
  }
}

// The element of the first radio named `name` that is initially checked; 0 for none.
int32_t InitiallyCheckedRadio(NvxDocumentLite* d, const VarkText& name, int32_t exceptKey) {
  int32_t found = 0;
  ForEachInput(d, [&](int32_t element) {
    Control c(d, element);
    // exceptKey leaves out the radio being switched on, which is not the one that loses its mark.
    if (!c.ok() || c.type() != 'r' || c.key() == exceptKey || !(c.flags() & kFlagChecked)) return int(NVX_OK);
    if (!SameText(c.name(), Bytes(name), name.length)) return int(NVX_OK);
    found = element;
    return kStopWalk;
  });
  return found;
}

// The element whose control has the key; 0 for none.
int32_t ElementOfKey(NvxDocumentLite* d, int32_t key) {
  int32_t found = 0;
  // The form state knows controls by key only, while repainting needs the element, so the way back
  // is a walk over the inputs.
  ForEachInput(d, [&](int32_t element) {
    Control c(d, element);
    if (!c.ok() || c.key() != key) return int(NVX_OK);
    found = element;
    return kStopWalk;
  });
  return found;
}

// Needs a Control that is ok(). A negative length means that value is NUL-terminated and is
// measured here. What is stored depends on the type: a select keeps one text or a set of options,
// a radio one entry for its whole group, a checkbox only whether it was toggled, and other
// controls their text.
int SetValue(NvxDocumentLite* d, int32_t element, const Control& c, const char* value, int32_t length) {
  VarkFormState* state = d->formState;
  int32_t key = c.key();
  if (length < 0) length = int32_t(std::strlen(value));
  int status = NVX_OK;
  switch (c.type()) {
    case 's':
      // The held choices go first, so that the toggles below start from none and the new value
      // replaces the old one.
      VarkFormState_removeValue(state, key);
      if (!(c.flags() & kFlagMultiple)) {
        status = VarkFormState_setText(state, key, value, length);
        break;
      }
      // Tokens end at NUL, ' ' or '%'; a '%' takes the two characters after it along.
      for (int32_t i = 0, start = 0;; ++i) {
        // For "a%00b" with length 5, the '%' at index 1 ends the token "a"; i then jumps to 3 and
        // start becomes 4, so the next token is "b", which ends at index 5, the length.
        bool end = i >= length || value[i] == 0 || value[i] == ' ' || value[i] == '%';
        if (!end) continue;
        status = VarkFormState_toggleOption(state, key, value + start, i - start);
        // Leaves before the options are committed and without a repaint.
        if (status != NVX_OK) return status;
        if (i >= length || value[i] == 0) break;
        if (value[i] == '%') i += 2;
        start = i + 1;
      }
      status = VarkFormState_commitOptions(state, key);
      break;
    case 'r': {
      VarkText name = c.name();
      // Radios are tied together by name alone, so one without a name has no group to change.
      if (!name.bytes || name.length == 0) return NVX_FAILED;
      // The group's present holder is looked up before the state changes, because both branches
      // below replace or remove that entry and the radio to repaint could no longer be found.
      int32_t checked = VarkFormState_findName(state, Bytes(name), name.length);
      // A radio that is checked from the start needs no entry: removing the group's entry brings
      // the initial choice back. Another radio takes the group's name over to its own key and then
      // stores its value.
      if (c.flags() & kFlagChecked) {
        VarkFormState_removeName(state, Bytes(name), name.length);
      } else {
        status = VarkFormState_moveName(state, Bytes(name), name.length, key);
        if (status == NVX_OK) status = VarkFormState_setText(state, key, value, length);
      }
      if (status != NVX_OK) return status;
      // The radio that loses its mark is the one the state named or, if the group was untouched,
      // the one checked initially. It needs its own repaint, since the one at the end covers only
      // the given element.
      int32_t loser = checked >= 0 ? ElementOfKey(d, checked) : InitiallyCheckedRadio(d, name, key);
      if (loser) Repaint(d, loser);
      break;
    }
    case 'c':
      // A held value means "toggled away from the initial state", so setting a checkbox twice
      // returns it to where it began. getCurrentFormValue relies on this meaning.
      if (VarkFormState_hasValue(state, key)) {
        VarkFormState_removeValue(state, key);
      } else {
        status = VarkFormState_setText(state, key, value, length);
      }
      break;
    default: {
      VarkText name = c.name();
      // Filing the name with the key is what lets VarkFormState_findName find this control later.
      if (name.bytes && name.length > 0) status = VarkFormState_setName(state, Bytes(name), name.length, key);
      if (status == NVX_OK) status = VarkFormState_setText(state, key, value, length);
      break;
    }
  }
  if (status == NVX_OK) Repaint(d, element);
  return status;
}

// Each qsort item is a name pointer followed by its value pointer. Both arguments point at the
// name, so the values play no part in the order.
int CompareNames(const void* a, const void* b) {
  return std::strcmp(*static_cast<const char* const*>(a), *static_cast<const char* const*>(b));
}

char* CopyText(const VarkText& t) { return NvxString_duplicateN(Bytes(t), t.length); }

bool Excluded(const NvxFormFillDescriptor* descriptor, const VarkText& name) {
  if (!descriptor->excluded) return false;
  for (uint16_t i = 0; i < NvxVector_count(descriptor->excluded); ++i) {
    const char* excluded = *static_cast<char* const*>(NvxVector_at(descriptor->excluded, i));
    if (SameText(name, excluded, int32_t(std::strlen(excluded)))) return true;
  }
  return false;
}

// Compares only as far as the shorter text goes: "user" matches "username" and the other way
// round. An empty text matches nothing.
bool SameOverShorter(const VarkText& t, const char* bytes, int32_t length) {
  int32_t n = std::min<int32_t>(t.length, length);
  return n > 0 && std::memcmp(t.bytes, bytes, size_t(n)) == 0;
}

int ApplyValues(NvxDocumentLite* d, const VarkAutoCompleteValues* values) {
  // Without form fill descriptors the inner loop does not run and no value is applied, even if the
  // set holds a matching name.
  uint16_t descriptors = d->formFill ? NvxVector_count(d->formFill) : 0;
  return ForEachInput(d, [&](int32_t element) {
    for (uint16_t i = 0; i < descriptors; ++i) {
      Control c(d, element);
      if (!c.ok()) return int(NVX_OK);
      const auto* descriptor = static_cast<const NvxFormFillDescriptor*>(NvxVector_at(d->formFill, i));
      VarkText name = c.name();
      // An excluded name rules the input out for this descriptor only; the others are still tried.
      if (Excluded(descriptor, name)) continue;
      const char* lookup = nullptr;
      int32_t lookupLength = 0;
      // The set files the user name under "0" and the password under "1". The password entry is
      // used only for a control of type 'p'; other inputs are looked up by their own name.
      if (SameOverShorter(name, descriptor->userField, descriptor->userFieldLength)) {
        lookup = "0";
        lookupLength = 1;
      } else if (c.type() == 'p' && SameOverShorter(name, descriptor->passwordField, descriptor->passwordFieldLength)) {
        lookup = "1";
        lookupLength = 1;
      } else {
        lookup = Bytes(name);
        lookupLength = name.length;
      }
      const char* value = VarkAutoCompleteValues_find(values, lookup, lookupLength);
      int status = NVX_OK;
      if (value) {
        VarkText initial = c.value();
        // A radio is set only if the saved value begins with its own non-empty initial value, so
        // that of a group sharing one name the matching button is taken.
        if (c.type() != 'r' || (initial.length > 0 && std::strncmp(value, Bytes(initial), initial.length) == 0))
          status = SetValue(d, element, c, value, -1);
      } else if (c.value().length > 0) {
        VarkText initial = c.value();
        status = SetValue(d, element, c, Bytes(initial), initial.length);
      }
      if (status != NVX_OK) return status;
    }
    return int(NVX_OK);
  });
}

// Whether an input of the page is named `name` and has a non-empty initial value.
bool InputHasInitialValue(NvxDocumentLite* d, const char* name, int32_t length) {
  bool found = false;
  ForEachInput(d, [&](int32_t element) {
    Control c(d, element);
    if (!c.ok() || !SameText(c.name(), name, length) || c.value().length == 0) return int(NVX_OK);
    found = true;
    return kStopWalk;
  });
  return found;
}

const NvxFormFillDescriptor* AutoCompleteDescriptor(NvxDocumentLite* d) {
  if (!d->formFill) return nullptr;
  // Goes from the last descriptor to the first, so of several that fit the one added last wins.
  // The count is made signed so that an empty vector starts at -1 and ends the loop at once.
  for (int32_t i = int32_t(NvxVector_count(d->formFill)) - 1; i >= 0; --i) {
    const auto* descriptor = static_cast<const NvxFormFillDescriptor*>(NvxVector_at(d->formFill, uint32_t(i)));
    // A descriptor fits the page when its password field has been filed in the form state or has a
    // non-empty initial value.
    if (VarkFormState_findName(d->formState, descriptor->passwordField, descriptor->passwordFieldLength) >= 0 ||
        InputHasInitialValue(d, descriptor->passwordField, descriptor->passwordFieldLength))
      return descriptor;
  }
  return nullptr;
}

// The vector passes the address of its item, and the item is itself a pointer to the text.
void DestroyText(void* item) { NvxMemory_free(*static_cast<char**>(item)); }

}  // namespace

// ---- Auto-complete values ----

int VarkAutoCompleteValues_create(VarkAutoCompleteValues** out, char* buffer, int32_t pairCount) {
  // The buffer holds pairCount names and values in turn, each NUL-terminated. On success the set
  // takes the buffer over and destroy frees it with NvxMemory_free; on failure it stays with the
  // caller.
  if (!out || !buffer || pairCount < 0) return NVX_INVALID_ARGUMENT;
  *out = nullptr;
  auto* values = static_cast<VarkAutoCompleteValues*>(NvxMemory_calloc(1, sizeof(VarkAutoCompleteValues)));
  // The extra slot keeps the request above zero bytes when there are no pairs.
  auto* pairs = static_cast<const char**>(NvxMemory_calloc(size_t(pairCount) * 2 + 1, sizeof(char*)));
  if (!values || !pairs) {
    NvxMemory_free(values);
    NvxMemory_free(pairs);
    return NVX_NO_MEMORY;
  }
  const char* p = buffer;
  for (int32_t i = 0; i < pairCount * 2; ++i) {
    // The entries point into the buffer instead of copying: "user", NUL, "bob", NUL gives pairs[0]
    // "user" and pairs[1] "bob". The buffer must therefore live as long as the set.
    pairs[i] = p;
    p += std::strlen(p) + 1;
  }
  // An item is two pointers wide, so a name and its value move together. The find function depends
  // on this order.
  std::qsort(pairs, size_t(pairCount), 2 * sizeof(char*), CompareNames);
  values->pairs = pairs;
  values->count = pairCount;
  values->buffer = buffer;
  *out = values;
  return NVX_OK;
}

void VarkAutoCompleteValues_destroy(VarkAutoCompleteValues* values) {
  if (!values) return;
  NvxMemory_free(values->pairs);
  NvxMemory_free(values->buffer);
  NvxMemory_free(values);
}

// A binary search over the sorted names. The name needs no NUL at its end, since `length` bounds
// the comparison.
const char* VarkAutoCompleteValues_find(const VarkAutoCompleteValues* values, const char* name, int32_t length) {
  if (!values || !name) return nullptr;
  int32_t low = 0, high = values->count;
  while (low < high) {
    int32_t middle = (low + high) / 2;
    const char* key = values->pairs[2 * middle];
    int c = std::strncmp(key, name, size_t(length));
    // strncmp also answers 0 when the key goes on after the name, and such a key sorts after it.
    // With the keys "user" and "username", a search for "user" meets "username" first, sees 'n' at
    // index 4, turns left and finds "user".
    if (c == 0 && key[length] != 0) c = 1;
    if (c == 0) return values->pairs[2 * middle + 1];
    if (c < 0) {
      low = middle + 1;
    } else {
      high = middle;
    }
  }
  return nullptr;
}

// ---- Form calls ----

uint8_t NvxDocumentLite_getInputType(NvxDocumentLite* d, int32_t element) {
  Control c(d, element);
  if (!c.ok()) return kNoInput;
  uint8_t type = c.type();
  // Asking for the type of a file input also remembers it as the one a following pickPhoto call is
  // for.
  if (type == 'f') d->pendingFileInput = element;
  return type;
}

bool NvxDocumentLite_getFormFlags(NvxDocumentLite* d, const uint32_t* offsets, int32_t count, int32_t element,
                                  NvxFormFlags* out) {
  if (!out) return false;
  *out = NvxFormFlags{};
  Control c(d, element);
  if (!c.ok()) return false;
  uint8_t type = c.type();
  bool select = type == 's';
  if (!IsTextLike(type) && type != 'c' && type != 'r' && !select) return false;
  uint8_t flags = c.flags();
  out->flag0 = flags & 1;
  out->kind = select ? 1 : 0;
  // The initial value counts as a hint only until the state holds a value for the control.
  if (IsTextLike(type) || select) out->hint = (flags & kFlagHint) && !VarkFormState_hasValue(d->formState, c.key());
  if (select) {
    int32_t options = 0;
    VarkFNode_getOptionCount(c.node(), &options);
    out->options = options;
    out->multiple = (flags & kFlagMultiple) ? 1 : 0;
    VarkNodeRef ref{VarkPage_getDocument(d->page), element};
    // A select reports its first area only, with the top moved to view coordinates.
    VarkNodeRef_getArea(&ref, 0, &out->rect.x, &out->rect.y, &out->rect.width, &out->rect.height);
    out->rect.y = NvxDocumentLite_toView(d, offsets, count, out->rect.y);
  }
  return true;
}

int NvxDocumentLite_getFormValue(NvxDocumentLite* d, int32_t element, const char** text, int32_t* length) {
  Control c(d, element);
  if (!c.ok() || !text || !length) return NVX_FAILED;
  VarkText value = c.value();
  *text = Bytes(value);
  *length = value.length;
  return NVX_OK;
}

int NvxDocumentLite_getCurrentFormValue(NvxDocumentLite* d, int32_t element, const char** text, int32_t* length) {
  Control c(d, element);
  if (!c.ok() || !text || !length) return NVX_FAILED;
  bool held = VarkFormState_hasValue(d->formState, c.key());
  if (c.type() == 'c') {
    // A held value inverts the initial state: an initially checked box with a held value reads
    // "0", and one without reads "1".
    bool checked = ((c.flags() & kFlagChecked) != 0) != held;
    *text = checked ? "1" : "0";
    *length = 1;
    return NVX_OK;
  }
  if (held) {
    *text = VarkFormState_getValue(d->formState, c.key(), 0, length);
    if (*text) return NVX_OK;
  }
  VarkText value = c.value();
  *text = Bytes(value);
  *length = value.length;
  return NVX_OK;
}

int NvxDocumentLite_getFormName(NvxDocumentLite* d, int32_t element, const char** text, int32_t* length) {
  Control c(d, element);
  if (!c.ok() || !text || !length) return NVX_FAILED;
  VarkText name = c.name();
  *text = Bytes(name);
  *length = name.length;
  return NVX_OK;
}

int32_t NvxDocumentLite_getFormFontId(NvxDocumentLite* d, int32_t element) {
  Control c(d, element);
  uint16_t id = 0;
  // The field's font is used only if the page really has it; in other cases the document's default
  // stands in.
  if (c.ok() && VarkFNode_getFontId(c.node(), &id) == NVX_OK && VarkPage_getFont(d->page, id)) return id;
  return d->defaultFontId;
}

int NvxDocumentLite_setFormValue(NvxDocumentLite* d, int32_t element, const char* value, int32_t length) {
  if (!d || !value) return NVX_INVALID_ARGUMENT;
  Control c(d, element);
  if (!c.ok()) return NVX_FAILED;
  return SetValue(d, element, c, value, length);
}

int NvxDocumentLite_updateFormValue(NvxDocumentLite* d, const char* name, uint8_t type, const char* value) {
  if (!d || !name || !value) return NVX_INVALID_ARGUMENT;
  int32_t nameLength = int32_t(std::strlen(name));
  int32_t valueLength = int32_t(std::strlen(value));
  int result = NVX_OK;
  ForEachInput(d, [&](int32_t element) {
    Control c(d, element);
    if (!c.ok() || !SameText(c.name(), name, nameLength)) return int(NVX_OK);
    // Radios of a group share their name, so the value must match as well to pick the right
    // button; other radios are passed over.
    if (c.type() == 'r' && !SameText(c.value(), value, valueLength)) return int(NVX_OK);
    // The first input that fits ends the walk, even if its type differs from the one asked for,
    // which gives NVX_FAILED. A page without such an input leaves the result at NVX_OK.
    result = c.type() == type ? SetValue(d, element, c, value, valueLength) : int(NVX_FAILED);
    return kStopWalk;
  });
  return result;
}

int NvxDocumentLite_findFormValueByName(NvxDocumentLite* d, const char* name, int32_t length, const char** text,
                                        int32_t* textLength) {
  if (!d || !name || !text || !textLength) return NVX_INVALID_ARGUMENT;
  int result = NVX_FAILED;
  ForEachInput(d, [&](int32_t element) {
    Control c(d, element);
    if (!c.ok() || !SameText(c.name(), name, length)) return int(NVX_OK);
    VarkText value = c.value();
    *text = Bytes(value);
    *textLength = value.length;
    result = NVX_OK;
    return kStopWalk;
  });
  return result;
}

int NvxDocumentLite_clearPasswordFields(NvxDocumentLite* d) {
  return ForEachInput(d, [&](int32_t element) {
    Control c(d, element);
    if (!c.ok() || c.type() != 'p') return int(NVX_OK);
    VarkText name = c.name();
    // Name and value are filed separately, so both must go; otherwise a search by name would still
    // find the emptied field.
    if (name.bytes && name.length) VarkFormState_removeName(d->formState, Bytes(name), name.length);
    VarkFormState_removeValue(d->formState, c.key());
    Repaint(d, element);
    return int(NVX_OK);
  });
}

int NvxDocumentLite_getSelectOptions(NvxDocumentLite* d, int32_t element, NvxSelectOptions** out) {
  if (!out) return NVX_INVALID_ARGUMENT;
  *out = nullptr;
  Control c(d, element);
  VarkNodeRef ref{VarkPage_getDocument(d->page), element};
  // A select without areas answers NVX_FAILED, while one without options answers NVX_OK with *out
  // null, so callers must test both.
  if (!c.ok() || c.type() != 's' || VarkNodeRef_getAreaCount(&ref) == 0) return NVX_FAILED;
  int32_t count = 0;
  if (VarkFNode_getOptionCount(c.node(), &count) != NVX_OK || count <= 0) return NVX_OK;
  int32_t key = c.key();
  VarkFormState* state = d->formState;
  // An untouched select first gets its initial choices copied into the state, so that later reads
  // and toggles start from what the page shows. This happens before the allocation, so a failure
  // here has nothing to free.
  if (!VarkFormState_hasValue(state, key)) {
    VarkText value{};
    for (int32_t cursor = 0; VarkFNode_nextValue(c.node(), &cursor, &value) == NVX_OK;) {
      int status = VarkFormState_toggleOption(state, key, Bytes(value), value.length);
      if (status != NVX_OK) return status;
    }
    VarkFormState_commitOptions(state, key);
  }
  // One block holds the record and its three arrays, so they are released together. With 3 options
  // the labels follow the record, the values start 3 texts later, and the 3 chosen marks come
  // after 6 texts. Calloc leaves all marks at 0.
  size_t size = sizeof(NvxSelectOptions) + size_t(count) * (2 * sizeof(VarkText) + sizeof(int32_t));
  auto* options = static_cast<NvxSelectOptions*>(NvxMemory_calloc(1, size));
  if (!options) return NVX_NO_MEMORY;
  options->labels = reinterpret_cast<VarkText*>(options + 1);
  options->values = options->labels + count;
  options->chosen = reinterpret_cast<int32_t*>(options->values + count);
  options->multiple = (c.flags() & kFlagMultiple) ? 1 : 0;
  options->focused = -1;
  // The value to focus: the first chosen one, else the initial value without its
  // trailing NUL bytes, else "0".
  int32_t focusLength = 0;
  const char* focus = VarkFormState_getValue(state, key, 0, &focusLength);
  if (!focus) {
    VarkText initial = c.value();
    focus = Bytes(initial);
    focusLength = initial.length;
    while (focusLength > 0 && focus[focusLength - 1] == 0) --focusLength;
    if (focusLength == 0) {
      focus = "0";
      focusLength = 1;
    }
  }
  int32_t cursor = 0;
  for (int32_t i = 0; i < count; ++i) {
    VarkText value{}, label{};
    if (VarkFNode_nextOption(c.node(), &cursor, &value, &label) != NVX_OK) {
      // If the node yields fewer options than it announced, the list is cut to those read.
      options->count = i;
      break;
    }
    options->values[i] = value;
    options->labels[i] = label;
    options->count = i + 1;
    // The state keeps its choices sorted by length, not in option order: an option is
    // chosen when any chosen value equals it.
    int32_t chosenLength = 0;
    for (int32_t j = 0; const char* chosen = VarkFormState_getValue(state, key, j, &chosenLength); ++j) {
      if (SameText(value, chosen, chosenLength)) {
        options->chosen[i] = 1;
        break;
      }
    }
    // There is no break here, so among options with equal values the last one gets the focus; with
    // no match it stays -1.
    if (SameText(value, focus, focusLength)) options->focused = i;
  }
  *out = options;
  return NVX_OK;
}

int32_t NvxDocumentLite_countFormFields(const VarkFormState* state) {
  return state ? VarkFormState_getValueCount(state) : 0;
}

// Leaves position and index alone, which lets nextFormSubmitVariable clear the texts and still
// know where it is.
void VarkFormVariable_clear(VarkFormVariable* variable) {
  if (!variable) return;
  NvxMemory_free(variable->name);
  NvxMemory_free(variable->value);
  variable->name = variable->value = nullptr;
  variable->nameLength = variable->valueLength = 0;
}

int NvxDocumentLite_getFormVariable(NvxDocumentLite* d, const uint32_t* offsets, int32_t count, int32_t element,
                                    int32_t x, int32_t y, VarkFormVariable* out) {
  if (!out) return NVX_INVALID_ARGUMENT;
  // Old texts are freed first, so the record must be zeroed or hold texts of an earlier call. It
  // is then filled anew with the page position and index -1, which makes the next
  // nextFormSubmitVariable call begin at entry 0.
  VarkFormVariable_clear(out);
  *out = VarkFormVariable{x, NvxDocumentLite_toPage(d, offsets, count, y), nullptr, 0, nullptr, 0, -1};
  VarkDocument* document = VarkPage_getDocument(d->page);
  if (!d->formState || !document) return NVX_FAILED;
  VarkNodeRef ref{document, element};
  // Only an 'S' element brings a name and value of its own; for others the record carries just the
  // position.
  if (VarkNodeRef_getTag(&ref) != 'S') return NVX_OK;
  VarkText name{}, value{};
  if (VarkNodeRef_getLinkText(&ref, &name) != NVX_OK) name = VarkText{};
  if (VarkNodeRef_getData(&ref, &value) != NVX_OK) value = VarkText{};
  size_t nameLength = 0, valueLength = 0;
  out->name = NvxString_escapeDup(Bytes(name), name.length, &nameLength, NVX_ESCAPE_QUERY);
  out->value = NvxString_escapeDup(Bytes(value), value.length, &valueLength, NVX_ESCAPE_QUERY);
  if (!out->name || !out->value) {
    VarkFormVariable_clear(out);
    return NVX_NO_MEMORY;
  }
  out->nameLength = int32_t(nameLength);
  out->valueLength = int32_t(valueLength);
  return NVX_OK;
}

int NvxDocumentLite_nextFormSubmitVariable(NvxDocumentLite* d, VarkFormVariable* it) {
  if (!d || !it) return NVX_INVALID_ARGUMENT;
  VarkFormVariable_clear(it);
  // The index moves on before anything can fail, so a call after an error continues with the
  // following entry.
  it->index = it->index < 0 ? 0 : it->index + 1;
  int32_t length = 0;
  int32_t key = VarkFormState_getEntry(d->formState, it->index, &length);
  // The end of the entries is NVX_OK with a null name, because the texts were cleared above.
  if (key < 0) return NVX_OK;
  VarkDocument* document = VarkPage_getDocument(d->page);
  VarkNodeCache* cache = VarkPage_getNodeCache(d->page);
  if (!document || !cache) return NVX_FAILED;
  VarkNodeCache_use(cache, true);
  VarkNode* node = nullptr;
  int status = VarkNodeCache_get(cache, key, &node);
  VarkText name = status == NVX_OK && node->kind == VARK_NODE_FIELD ? VarkFNode_getName(node) : VarkText{};
  if (status == NVX_OK && name.length > 0) {
    size_t n = 0;
    it->name = NvxString_escapeDup(Bytes(name), name.length, &n, NVX_ESCAPE_QUERY);
    it->nameLength = int32_t(n);
    if (!it->name) status = NVX_NO_MEMORY;
  } else if (status == NVX_OK) {
    // An entry whose node is not a field, or whose field has no name, cannot be submitted.
    status = NVX_FAILED;
  }
  VarkNodeCache_use(cache, false);
  if (status != NVX_OK) {
    VarkFormVariable_clear(it);
    return status;
  }
  // The chosen options of a select are joined by "%00".
  size_t total = 0;
  // The first pass only measures and the second writes, so the form state must not change in
  // between. Escaped parts of 2 and 1 bytes need 2 + 1 + 3 for the separator = 6 bytes, and 7 with
  // the NUL.
  int32_t parts = 0;
  for (int32_t i = 0;; ++i) {
    int32_t partLength = 0;
    const char* part = VarkFormState_getValue(d->formState, key, i, &partLength);
    if (!part) break;
    total += NvxString_escapedLength(part, partLength, NVX_ESCAPE_QUERY);
    parts++;
  }
  if (parts > 1) total += size_t(parts - 1) * (sizeof(kOptionSeparator) - 1);
  it->value = static_cast<char*>(NvxMemory_alloc(total + 1));
  if (!it->value) {
    VarkFormVariable_clear(it);
    return NVX_NO_MEMORY;
  }
  // Writing the NUL now makes the value an empty string when there are no parts and the loop below
  // does not run.
  char* out = it->value;
  *out = 0;
  for (int32_t i = 0; i < parts; ++i) {
    int32_t partLength = 0;
    const char* part = VarkFormState_getValue(d->formState, key, i, &partLength);
    if (i > 0) {
      std::memcpy(out, kOptionSeparator, sizeof(kOptionSeparator) - 1);
      out += sizeof(kOptionSeparator) - 1;
    }
    out = NvxString_escape(part, partLength, out, NVX_ESCAPE_QUERY);
  }
  it->valueLength = int32_t(total);
  return NVX_OK;
}

const char* NvxDocumentLite_getFormTypePrefix(const char* text, int32_t length, int32_t* prefixLength) {
  // The prefix ends before the first 'i': "12i3" gives 2. Without an 'i' it is the whole text. The
  // text itself is returned unchanged and is not cut by a NUL.
  int32_t n = 0;
  while (n < length && text[n] != 'i') ++n;
  if (prefixLength) *prefixLength = n;
  return text;
}

bool NvxDocumentLite_isFileFieldName(const char* name, int32_t length) {
  const char* colon = static_cast<const char*>(std::memchr(name, ':', size_t(length)));
  if (!colon) return false;
  // "iF" counts only after the first colon: "a:iF" is a file field name, "iF:a" is not. The bound
  // keeps p[1] inside the given length, as the name need not end in NUL.
  for (const char* p = colon + 1; p + 1 < name + length; ++p)
    if (*p == 'i' && p[1] == 'F') return true;
  return false;
}

// ---- Auto-complete ----

int NvxDocumentLite_applyAutoCompleteValues(NvxDocumentLite* d, VarkAutoCompleteValues* values) {
  if (!d) {
    // The values belong to this call from the start, so they are freed even when there is no
    // document to take them.
    VarkAutoCompleteValues_destroy(values);
    return NVX_INVALID_ARGUMENT;
  }
  // Too early in the load the set is only kept, replacing one kept before. A null set changes
  // nothing here; later it means "apply the kept one".
  if (d->progress.state <= NVX_LOAD_CHANGED) {
    if (values) {
      VarkAutoCompleteValues_destroy(d->pendingAutoComplete);
      d->pendingAutoComplete = values;
    }
    return NVX_OK;
  }
  if (!values) values = d->pendingAutoComplete;
  // New values win over kept ones, which are freed unused. The field is cleared before applying,
  // so the document no longer points at the set that is freed below.
  if (values != d->pendingAutoComplete) VarkAutoCompleteValues_destroy(d->pendingAutoComplete);
  d->pendingAutoComplete = nullptr;
  if (!values) return NVX_OK;
  int status = ApplyValues(d, values);
  VarkAutoCompleteValues_destroy(values);
  return status;
}

int NvxDocumentLite_addFormFillDescriptor(NvxDocumentLite* d, const VarkFormFillRecord* record) {
  NvxFormFillDescriptor descriptor{};
  // texts[0] names the user field and texts[1] the password field. They are copied, so the record
  // may go after the call.
  descriptor.userField = CopyText(record->texts[0]);
  descriptor.userFieldLength = record->texts[0].length;
  descriptor.passwordField = CopyText(record->texts[1]);
  descriptor.passwordFieldLength = record->texts[1].length;
  bool failed = !descriptor.userField || !descriptor.passwordField;
  uint16_t listed = record->list ? NvxVector_count(record->list) : 0;
  if (!failed && listed > 0) {
    failed = NvxVector_create(&descriptor.excluded, sizeof(char*), DestroyText, listed) != NVX_OK;
    for (uint16_t i = 0; !failed && i < listed; ++i) {
      char* name = CopyText(*static_cast<const VarkText*>(NvxVector_at(record->list, i)));
      failed = !name || NvxVector_append(descriptor.excluded, &name) != NVX_OK;
      // A name that was not appended is not yet the vector's, so it is freed here; those already
      // in the list go with it through DestroyText.
      if (failed) NvxMemory_free(name);
    }
  }
  // Once appended, the copies belong to d->formFill; before that, a failure must free them all
  // here.
  if (!failed) failed = NvxVector_append(d->formFill, &descriptor) != NVX_OK;
  if (failed) {
    NvxMemory_free(descriptor.userField);
    NvxMemory_free(descriptor.passwordField);
    NvxVector_destroy(descriptor.excluded);
    return NVX_NO_MEMORY;
  }
  return NVX_OK;
}

int NvxDocumentLite_getAutoCompleteField(NvxDocumentLite* d, int32_t which, const char** text, int32_t* length) {
  if (which != 0 && which != 1) return NVX_FAILED;
  const NvxFormFillDescriptor* descriptor = AutoCompleteDescriptor(d);
  if (!descriptor) return NVX_FAILED;
  *text = which ? descriptor->passwordField : descriptor->userField;
  *length = which ? descriptor->passwordFieldLength : descriptor->userFieldLength;
  return NVX_OK;
}

int NvxDocumentLite_getAutoCompleteValue(NvxDocumentLite* d, int32_t which, const char** text, int32_t* length) {
  int status = NvxDocumentLite_getAutoCompleteField(d, which, text, length);
  if (status != NVX_OK) return status;
  if (VarkFormState_findName(d->formState, *text, *length) >= 0) {
    *text = nullptr;
    *length = 0;
  }
  return NVX_OK;
}

// ---- File inputs ----

int NvxDocumentLite_pickPhoto(NvxDocumentLite* d) {
  const char* name = nullptr;
  int32_t length = 0;
  if (!d->pendingFileInput || NvxDocumentLite_getFormName(d, d->pendingFileInput, &name, &length) != NVX_OK)
    return NVX_FAILED;
  // The name is not known to end in NUL, so the uploader gets a terminated copy, which lives only
  // for the duration of this call.
  char* field = NvxString_duplicateN(name, size_t(length));
  if (!field) return NVX_NO_MEMORY;
  int status = NvxPhotoUploader_getPhotoForForm(d, field, NvxDocumentLite_photoPicked);
  NvxMemory_free(field);
  return status;
}

int NvxDocumentLite_photoPicked(void* document, const char* fieldName, const char* path) {
  auto* d = static_cast<NvxDocumentLite*>(document);
  if (!d || d->disposed) return NVX_INVALID_ARGUMENT;
  int32_t element = d->pendingFileInput;
  // Cleared before the other checks, so an answer uses the request up even when it brings no path,
  // and a second answer finds nothing to do.
  d->pendingFileInput = 0;
  if (!element || !fieldName || !path) return NVX_OK;
  const char* name = nullptr;
  int32_t length = 0;
  // The name is read again because the page may have changed since the pick was started; if the
  // field no longer fits, the photo is dropped without an error.
  if (NvxDocumentLite_getFormName(d, element, &name, &length) != NVX_OK ||
      std::strncmp(fieldName, name, size_t(length)) != 0)
    return NVX_OK;
  char field[256];
  // The name and its NUL must fit, so the longest name accepted has 255 bytes.
  if (size_t(length) >= sizeof(field)) return NVX_FAILED;
  std::memcpy(field, name, size_t(length));
  field[length] = 0;
  char token[VESK_UPLOAD_TOKEN_LENGTH + 1];
  int status = VeskUploadFiles_add(field, path, token);
  if (status != NVX_OK) return status;
  // The form gets the token, not the path, as its value; -1 has SetValue measure it.
  return NvxDocumentLite_setFormValue(d, element, token, -1);
}
