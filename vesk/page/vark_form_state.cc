/*
 * Keeps form values under integer keys, and names that each lead to a key, in two sorted arrays
 * searched by halving. A value is either one text or a set of options; a table of functions per
 * kind hides the difference from the calls that read, measure and free it. Setting a text or
 * toggling an option goes through that table, and moving or removing a name also drops the value
 * under its key. Calls that read or change the arrays hold one recursive lock, and pointers handed
 * out lead into the state's own memory.
 */
#include "vesk/page/vark_form_state.h"

#include <algorithm>
#include <atomic>
#include <cstring>

#include "runtime/core/nvx_memory.h"
#include "runtime/core/nvx_status.h"
#include "runtime/core/nvx_thread.h"

namespace {

constexpr int32_t kFirstOptionRoom = 5;

// A growable array of plain records through the runtime allocator.
template <typename T>
struct Array {
  T* items = nullptr;
  int32_t count = 0;
  int32_t room = 0;

  // Room doubles when full: 4, 8, 16, or 5, 10, 20 for options. Records are moved as raw bytes, so
  // T must be trivially copyable, and `at` must lie in 0 to count. When memory runs out the array
  // is unchanged and the caller still owns what the item points to.
  bool Insert(int32_t at, const T& item, int32_t firstRoom = 4) {
    if (count == room) {
      int32_t grown = room ? room * 2 : firstRoom;
      auto* more = static_cast<T*>(NvxMemory_realloc(items, size_t(grown) * sizeof(T)));
      if (!more) return false;
      items = more;
      room = grown;
    }
    std::memmove(items + at + 1, items + at, size_t(count - at) * sizeof(T));
    items[at] = item;
    count++;
    return true;
  }
  // Only closes the gap. Memory the record owns must be freed first, as its pointer is overwritten
  // here.
  void Erase(int32_t at) {
    std::memmove(items + at, items + at + 1, size_t(count - at - 1) * sizeof(T));
    count--;
  }
  // Frees the storage, not what the records own, and leaves an empty array that can be filled
  // again.
  void Free() {
    NvxMemory_free(items);
    *this = Array{};
  }
};

// Owns its bytes. The length leaves out the NUL and is what counts, since a text given with a
// length may hold zero bytes.
struct Text {
  char* bytes;  // NUL-terminated copy
  int32_t length;
};

// A negative length means the text is NUL-terminated. *out is written only on success, so a
// caller's null pointer stays null on failure.
bool CopyText(const char* text, int32_t length, Text* out) {
  if (length < 0) length = int32_t(std::strlen(text));
  auto* bytes = static_cast<char*>(NvxMemory_alloc(size_t(length) + 1));
  if (!bytes) return false;
  std::memcpy(bytes, text, size_t(length));
  bytes[length] = 0;
  *out = Text{bytes, length};
  return true;
}

struct Option {
  Text text;
  uint8_t flags;
};

// Options sort by length, then bytes.
int CompareOption(const Text& a, const char* bytes, int32_t length) {
  // A shorter text comes first whatever its bytes: "b" sorts before "aa". Insertion and lookup
  // must share this order, or an option would be added twice.
  if (a.length != length) return a.length < length ? -1 : 1;
  return std::memcmp(a.bytes, bytes, size_t(length));
}

struct EntryKind;

// The kind decides what data points to, so the two must be set together. The entry owns data.
struct ValueEntry {
  const EntryKind* kind;
  int32_t key;
  void* data;  // Text* or Array<Option>*
};

// Length, set, free and get of one kind of entry.
struct EntryKind {
  int32_t (*length)(const void* data);
  // *data may be null for a new entry and is replaced only on success.
  int (*set)(void** data, const char* text, int32_t length);
  void (*free)(void* data);
  const Text* (*get)(const void* data, int32_t index);
};

int32_t TextLength(const void* data) { return data ? static_cast<const Text*>(data)->length : 0; }

// The new copy is complete before the old one is freed, so a failure keeps the old value.
int TextSet(void** data, const char* text, int32_t length) {
  auto* t = static_cast<Text*>(NvxMemory_alloc(sizeof(Text)));
  if (!t) return NVX_NO_MEMORY;
  if (!CopyText(text, length, t)) {
    NvxMemory_free(t);
    return NVX_NO_MEMORY;
  }
  if (*data) {
    NvxMemory_free(static_cast<Text*>(*data)->bytes);
    NvxMemory_free(*data);
  }
  *data = t;
  return NVX_OK;
}

void TextFree(void* data) {
  if (!data) return;
  NvxMemory_free(static_cast<Text*>(data)->bytes);
  NvxMemory_free(data);
}

const Text* TextGet(const void* data, int32_t index) {
  return index == 0 && data ? static_cast<const Text*>(data) : nullptr;
}

int32_t OptionsLength(const void* data) {
  auto* options = static_cast<const Array<Option>*>(data);
  if (!options || options->count == 0) return 0;
  int32_t sum = 0;
  // Three bytes are counted between neighbours: "red" and "blue" give 6 + 7 - 3 = 10. Options that
  // are not chosen count too.
  for (int32_t i = 0; i < options->count; i++) sum += options->items[i].text.length + 3;
  return sum - 3;
}

// An unknown text is added as chosen; a known one has its chosen bit flipped. Toggling twice
// therefore leaves the option in the set, not chosen, until a commit drops it.
int OptionsToggle(void** data, const char* text, int32_t length) {
  if (length < 0) length = int32_t(std::strlen(text));
  auto* options = static_cast<Array<Option>*>(*data);
  bool made = false;
  if (!options) {
    options = static_cast<Array<Option>*>(NvxMemory_calloc(1, sizeof(Array<Option>)));
    if (!options) return NVX_NO_MEMORY;
    made = true;
  }
  int32_t at = 0;
  while (at < options->count && CompareOption(options->items[at].text, text, length) < 0) at++;
  if (at < options->count && CompareOption(options->items[at].text, text, length) == 0) {
    options->items[at].flags ^= VARK_OPTION_CHOSEN;
  } else {
    Option option{{nullptr, 0}, VARK_OPTION_CHOSEN};
    if (!CopyText(text, length, &option.text) || !options->Insert(at, option, kFirstOptionRoom)) {
      NvxMemory_free(option.text.bytes);
      // Only a set made in this call is freed; an existing one still belongs to its entry.
      if (made) NvxMemory_free(options);
      return NVX_NO_MEMORY;
    }
  }
  *data = options;
  return NVX_OK;
}

void OptionsFree(void* data) {
  auto* options = static_cast<Array<Option>*>(data);
  if (!options) return;
  for (int32_t i = 0; i < options->count; i++) NvxMemory_free(options->items[i].text.bytes);
  options->Free();
  NvxMemory_free(options);
}

const Text* OptionsGet(const void* data, int32_t index) {
  auto* options = static_cast<const Array<Option>*>(data);
  if (!options || index < 0) return nullptr;
  for (int32_t i = 0; i < options->count; i++) {
    // The index counts chosen options only, because && lowers it just for those. With the first
    // and third of three chosen, index 1 gives the third.
    if ((options->items[i].flags & VARK_OPTION_CHOSEN) && index-- == 0) return &options->items[i].text;
  }
  return nullptr;
}

// Entries are told apart by the address of these tables, so each kind must have a single one.
constexpr EntryKind kTextKind{TextLength, TextSet, TextFree, TextGet};
constexpr EntryKind kOptionsKind{OptionsLength, OptionsToggle, OptionsFree, OptionsGet};

struct NameEntry {
  int32_t key;
  Text name;
};

}  // namespace

struct VarkFormState {
  std::atomic<uint16_t> refCount;
  // The tile worker paints the values while the main thread changes them: every call holds
  // this (recursive), and the painter holds it while it uses a value it read.
  _ThreadMutex* lock;
  Array<ValueEntry> values;  // by key
  Array<NameEntry> names;    // by name, byte-wise
};

namespace {

// Holds the state's lock for a call's length (nothing for a null state).
class Hold {
 public:
  // A null state is accepted so that callers can take the lock first and check the state
  // afterwards.
  explicit Hold(const VarkFormState* state) : lock_(state ? state->lock : nullptr) {
    if (lock_) NvxMutex_lock(lock_);
  }
  ~Hold() {
    if (lock_) NvxMutex_unlock(lock_);
  }
  // A copy would unlock the mutex a second time.
  Hold(const Hold&) = delete;
  Hold& operator=(const Hold&) = delete;

 private:
  _ThreadMutex* lock_;
};

// Index of the key's entry, or of where it would go (with *found false).
int32_t FindKey(const VarkFormState* state, int32_t key, bool* found) {
  const auto& v = state->values;
  // Finds the first key not below the wanted one. In 10, 20, 30 the key 25 moves lo to 2, then hi
  // to 2: index 2, not found, which is where an insert keeps the order.
  int32_t lo = 0, hi = v.count;
  while (lo < hi) {
    int32_t mid = lo + (hi - lo) / 2;
    if (v.items[mid].key < key) {
      lo = mid + 1;
    } else {
      hi = mid;
    }
  }
  *found = lo < v.count && v.items[lo].key == key;
  return lo;
}

// The pointer holds until values changes: an insert may move the array and an erase shifts it.
const ValueEntry* EntryOf(const VarkFormState* state, int32_t key) {
  bool found;
  int32_t at = FindKey(state, key, &found);
  return found ? &state->values.items[at] : nullptr;
}

// Leaves the slot with a dangling pointer, so the caller must overwrite it, erase it or reset the
// count before letting go of the lock.
void FreeEntry(ValueEntry* entry) { entry->kind->free(entry->data); }

// Byte-wise comparison of a stored name with a given one, as whole texts.
int CompareName(const Text& a, const char* name, int32_t length) {
  // When the common part is equal the shorter name comes first: "ab" before "abc". This differs
  // from the order of options.
  int c = std::memcmp(a.bytes, name, size_t(std::min(a.length, length)));
  if (c != 0) return c;
  return a.length < length ? -1 : a.length > length ? 1 : 0;
}

// Needs a real length; callers turn a negative one into a count with Length first.
int32_t FindNameIndex(const VarkFormState* state, const char* name, int32_t length, bool* found) {
  const auto& n = state->names;
  int32_t lo = 0, hi = n.count;
  while (lo < hi) {
    int32_t mid = lo + (hi - lo) / 2;
    if (CompareName(n.items[mid].name, name, length) < 0) {
      lo = mid + 1;
    } else {
      hi = mid;
    }
  }
  *found = lo < n.count && CompareName(n.items[lo].name, name, length) == 0;
  return lo;
}

int32_t Length(const char* name, int32_t length) { return length < 0 ? int32_t(std::strlen(name)) : length; }

}  // namespace

int VarkFormState_create(VarkFormState** out) {
  if (!out) return NVX_INVALID_ARGUMENT;
  // Zeroed memory is what makes both arrays valid and empty.
  auto* state = static_cast<VarkFormState*>(NvxMemory_calloc(1, sizeof(VarkFormState)));
  if (!state) return NVX_NO_MEMORY;
  state->lock = NvxMutex_createRecursive();
  if (!state->lock) {
    NvxMemory_free(state);
    return NVX_NO_MEMORY;
  }
  state->refCount = 1;
  *out = state;
  return NVX_OK;
}

void VarkFormState_retain(VarkFormState* state) { state->refCount++; }

void VarkFormState_release(VarkFormState* state) {
  if (!state || --state->refCount > 0) return;
  // Clearing takes the lock, so the mutex must be released after it.
  VarkFormState_clear(state);
  state->values.Free();
  state->names.Free();
  NvxMutex_release(state->lock);
  NvxMemory_free(state);
}

// Replaces an entry of either kind, whereas toggleOption refuses a key that holds a text.
int VarkFormState_setText(VarkFormState* state, int32_t key, const char* text, int32_t length) {
  Hold hold(state);
  if (!state || !text) return NVX_INVALID_ARGUMENT;
  void* data = nullptr;
  // Copied before the old entry is freed, so the text may be the very value stored under this key.
  int status = kTextKind.set(&data, text, length);
  if (status != NVX_OK) return status;
  bool found;
  int32_t at = FindKey(state, key, &found);
  if (found) {
    FreeEntry(&state->values.items[at]);
    state->values.items[at] = ValueEntry{&kTextKind, key, data};
    return NVX_OK;
  }
  if (!state->values.Insert(at, ValueEntry{&kTextKind, key, data})) {
    kTextKind.free(data);
    return NVX_NO_MEMORY;
  }
  return NVX_OK;
}

int VarkFormState_toggleOption(VarkFormState* state, int32_t key, const char* text, int32_t length) {
  Hold hold(state);
  if (!state || !text) return NVX_INVALID_ARGUMENT;
  bool found;
  int32_t at = FindKey(state, key, &found);
  if (found) {
    ValueEntry& entry = state->values.items[at];
    // A text is not turned into options; the entry stays as it was.
    if (entry.kind != &kOptionsKind) return NVX_FAILED;
    return kOptionsKind.set(&entry.data, text, length);
  }
  void* data = nullptr;
  int status = kOptionsKind.set(&data, text, length);
  if (status != NVX_OK) return status;
  if (!state->values.Insert(at, ValueEntry{&kOptionsKind, key, data})) {
    kOptionsKind.free(data);
    return NVX_NO_MEMORY;
  }
  return NVX_OK;
}

int VarkFormState_commitOptions(VarkFormState* state, int32_t key) {
  Hold hold(state);
  if (!state) return NVX_INVALID_ARGUMENT;
  bool found;
  int32_t at = FindKey(state, key, &found);
  if (!found || state->values.items[at].kind != &kOptionsKind) return NVX_NOT_FOUND;
  auto* options = static_cast<Array<Option>*>(state->values.items[at].data);
  // Chosen options move to the front in their old order. kept never passes i, so no option is
  // overwritten before it is read. The entry stays even when nothing is kept.
  int32_t kept = 0;
  for (int32_t i = 0; i < options->count; i++) {
    Option o = options->items[i];
    if (o.flags & VARK_OPTION_CHOSEN) {
      o.flags = VARK_OPTION_CHOSEN | VARK_OPTION_DEFAULT;
      options->items[kept++] = o;
    } else {
      NvxMemory_free(o.text.bytes);
    }
  }
  options->count = kept;
  return NVX_OK;
}

// The lock is given up on return while the bytes still belong to the state. A caller on another
// thread than the writer must hold VarkFormState_lock from before this call until it is done with
// them. A text answers only index 0; options answer by chosen position.
const char* VarkFormState_getValue(const VarkFormState* state, int32_t key, int32_t index, int32_t* length) {
  Hold hold(state);
  const ValueEntry* entry = state ? EntryOf(state, key) : nullptr;
  const Text* text = entry ? entry->kind->get(entry->data, index) : nullptr;
  if (length) *length = text ? text->length : 0;
  return text ? text->bytes : nullptr;
}

int32_t VarkFormState_getValueCount(const VarkFormState* state) {
  Hold hold(state);
  return state ? state->values.count : 0;
}

// The index is a position in key order, so adding or removing a value can shift it. Outside the
// range both the key and the length are -1.
int32_t VarkFormState_getEntry(const VarkFormState* state, int32_t index, int32_t* length) {
  Hold hold(state);
  if (!state || index < 0 || index >= state->values.count) {
    if (length) *length = -1;
    return -1;
  }
  const ValueEntry& entry = state->values.items[index];
  if (length) *length = entry.kind->length(entry.data);
  return entry.key;
}

// Takes a position like getEntry, not a key.
bool VarkFormState_isOptionSet(const VarkFormState* state, int32_t index) {
  Hold hold(state);
  return state && index >= 0 && index < state->values.count && state->values.items[index].kind == &kOptionsKind;
}

// An empty text or a set with no chosen option still counts as a value.
bool VarkFormState_hasValue(const VarkFormState* state, int32_t key) {
  Hold hold(state);
  return state && EntryOf(state, key);
}

int VarkFormState_removeValue(VarkFormState* state, int32_t key) {
  Hold hold(state);
  if (!state) return NVX_INVALID_ARGUMENT;
  bool found;
  int32_t at = FindKey(state, key, &found);
  if (!found) return NVX_NOT_FOUND;
  FreeEntry(&state->values.items[at]);
  state->values.Erase(at);
  return NVX_OK;
}

int32_t VarkFormState_findName(const VarkFormState* state, const char* name, int32_t length) {
  Hold hold(state);
  if (!state || !name) return -1;
  // A negative length asks for the exact name. A given length matches the first name that begins
  // with those bytes: "ab" finds "abc" if no "ab" is stored. An exact name sorts before its longer
  // ones and so wins; length 0 gives the first name of all.
  if (length < 0) {
    bool found;
    int32_t at = FindNameIndex(state, name, Length(name, -1), &found);
    return found ? state->names.items[at].key : -1;
  }
  for (int32_t i = 0; i < state->names.count; i++) {
    const Text& n = state->names.items[i].name;
    if (n.length >= length && std::memcmp(n.bytes, name, size_t(length)) == 0) return state->names.items[i].key;
  }
  return -1;
}

int VarkFormState_setName(VarkFormState* state, const char* name, int32_t length, int32_t key) {
  Hold hold(state);
  if (!state || !name) return NVX_INVALID_ARGUMENT;
  length = Length(name, length);
  bool found;
  int32_t at = FindNameIndex(state, name, length, &found);
  if (found) {
    // The value under the former key stays; moveName is the call that drops it.
    state->names.items[at].key = key;
    return NVX_OK;
  }
  NameEntry entry{key, {nullptr, 0}};
  if (!CopyText(name, length, &entry.name)) return NVX_NO_MEMORY;
  if (!state->names.Insert(at, entry)) {
    NvxMemory_free(entry.name.bytes);
    return NVX_NO_MEMORY;
  }
  return NVX_OK;
}

int VarkFormState_moveName(VarkFormState* state, const char* name, int32_t length, int32_t key) {
  Hold hold(state);
  if (!state || !name) return NVX_INVALID_ARGUMENT;
  length = Length(name, length);
  bool found;
  int32_t at = FindNameIndex(state, name, length, &found);
  // Takes the lock again on the same thread, which works because the mutex is recursive.
  if (!found) return VarkFormState_setName(state, name, length, key);
  int32_t old = state->names.items[at].key;
  // With an unchanged key, removing would delete the value the name still leads to.
  if (old != key) {
    // The result is ignored since the old key may have no value. Only values changes, so `at`
    // still points to the name.
    VarkFormState_removeValue(state, old);
    state->names.items[at].key = key;
  }
  return NVX_OK;
}

int VarkFormState_removeName(VarkFormState* state, const char* name, int32_t length) {
  Hold hold(state);
  if (!state || !name) return NVX_INVALID_ARGUMENT;
  bool found;
  int32_t at = FindNameIndex(state, name, Length(name, length), &found);
  if (!found) return NVX_NOT_FOUND;
  // Read before the erase, which moves the next name into this slot.
  int32_t key = state->names.items[at].key;
  NvxMemory_free(state->names.items[at].name.bytes);
  state->names.Erase(at);
  VarkFormState_removeValue(state, key);
  return NVX_OK;
}

void VarkFormState_clear(VarkFormState* state) {
  Hold hold(state);
  if (!state) return;
  for (int32_t i = 0; i < state->values.count; i++) FreeEntry(&state->values.items[i]);
  for (int32_t i = 0; i < state->names.count; i++) NvxMemory_free(state->names.items[i].name.bytes);
  // The arrays keep their room for reuse; zero counts keep the freed pointers out of reach.
  state->values.count = 0;
  state->names.count = 0;
}

// Other calls on the state may be made between lock and unlock on the same thread. Each lock needs
// its own unlock there.
void VarkFormState_lock(const VarkFormState* state) {
  if (state && state->lock) NvxMutex_lock(state->lock);
}

void VarkFormState_unlock(const VarkFormState* state) {
  if (state && state->lock) NvxMutex_unlock(state->lock);
}
