/*
 * Stores request parameters as tagged values that own their memory, in a table kept sorted by id.
 * The builder functions only borrow the caller's pointers; QuorParameterTable_set validates such a
 * value, copies it deeply and inserts the copy, so the caller keeps what it passed in. An id has
 * one entry, except that single files pile up under QUOR_PARAM_FILES in the order they were set. A
 * file list is a separate vector, sorted by field name and without duplicate names.
 */
#include "vesk/params/quor_parameter.h"

#include <cstring>

#include "runtime/core/nvx_memory.h"
#include "runtime/core/nvx_status.h"
#include "runtime/core/nvx_string.h"

namespace {

bool IsBytes(uint32_t type) { return type == QUOR_TYPE_BYTES || type == QUOR_TYPE_TEXT; }
bool IsInteger(uint32_t type) { return type == QUOR_TYPE_BYTE || type == QUOR_TYPE_INT; }

// Frees the two strings but not the entry itself, which may be a vector slot, a local or a block
// that the caller frees.
void FreeFile(QuorFileEntry* file) {
  if (!file) return;
  NvxMemory_free(file->fieldName);
  NvxMemory_free(file->path);
  file->fieldName = file->path = nullptr;
}

void FreeFileItem(void* item) { FreeFile(static_cast<QuorFileEntry*>(item)); }

// A null string is copied as an empty one, so entries in a list can go to strcmp unchecked. On
// failure both strings of out are already freed and cleared.
int CopyFile(const QuorFileEntry* source, QuorFileEntry* out) {
  out->fieldName = NvxString_duplicate(source->fieldName ? source->fieldName : "");
  out->path = NvxString_duplicate(source->path ? source->path : "");
  if (!out->fieldName || !out->path) {
    FreeFile(out);
    return NVX_NO_MEMORY;
  }
  return NVX_OK;
}

// The key is a bare id, not a parameter. Ids are compared rather than subtracted, as an unsigned
// difference may not fit an int.
int CompareId(const void* item, const void* key) {
  uint32_t a = static_cast<const QuorParameter*>(item)->id;
  uint32_t b = *static_cast<const uint32_t*>(key);
  return a < b ? -1 : a > b ? 1 : 0;
}

void FreeParameterItem(void* item) { QuorParameter_free(static_cast<QuorParameter*>(item)); }

// Where the parameter goes: after every entry of a smaller id, and for files after the
// files already kept.
int32_t InsertionIndex(const NvxVector* v, uint32_t id) {
  // The first place for id + 1 is the end of the run of id: with ids 3, 5, 5, 9 and id 5, the key
  // 6 gives index 3.
  uint32_t next = id + 1;
  return NvxVector_lowerBound(v, &next, CompareId);
}

}  // namespace

QuorParameter QuorParameter_integer(uint32_t id, uint32_t type, uint32_t value) {
  QuorParameter p{};
  p.id = id;
  p.type = type;
  p.value.integer = value;
  return p;
}

QuorParameter QuorParameter_bytes(uint32_t id, uint32_t type, const void* bytes, uint32_t length) {
  QuorParameter p{};
  p.id = id;
  p.type = type;
  // Borrowed, not copied; the cast only fits the field's type. The result must not go to
  // QuorParameter_free unless the caller means to give up the bytes.
  p.value.bytes = static_cast<uint8_t*>(const_cast<void*>(bytes));
  p.length = bytes ? length : 0;
  return p;
}

QuorParameter QuorParameter_file(uint32_t id, QuorFileEntry* file) {
  QuorParameter p{};
  p.id = id;
  p.type = QUOR_TYPE_FILE;
  p.value.file = file;
  return p;
}

bool QuorParameter_isValid(const QuorParameter* p) {
  if (!p || p->id > QUOR_PARAMETER_MAX_ID) return false;
  bool files = p->type == QUOR_TYPE_FILE || p->type == QUOR_TYPE_FILES;
  // Files are accepted under this id alone, and this id accepts nothing else but an absent value.
  if (p->id == QUOR_PARAM_FILES) return (files && p->value.file) || p->type == QUOR_TYPE_ABSENT;
  return IsBytes(p->type) || IsInteger(p->type) || p->type == QUOR_TYPE_ABSENT;
}

int QuorParameter_copy(const QuorParameter* source, QuorParameter* out) {
  if (!source || !out) return NVX_INVALID_ARGUMENT;
  if (!QuorParameter_isValid(source)) return NVX_FAILED;
  // Starts as a shallow copy whose pointers are replaced below. out is written only on success,
  // and what it held before is overwritten without being freed.
  QuorParameter copy = *source;
  if (IsBytes(source->type)) {
    // Dropped first, so that an empty value does not keep pointing at the source's memory.
    copy.value.bytes = nullptr;
    copy.length = 0;
    if (source->length > 0 && source->value.bytes) {
      copy.value.bytes = static_cast<uint8_t*>(NvxMemory_alloc(source->length));
      if (!copy.value.bytes) return NVX_NO_MEMORY;
      memcpy(copy.value.bytes, source->value.bytes, source->length);
      copy.length = source->length;
    }
  } else if (source->type == QUOR_TYPE_FILE) {
    copy.value.file = static_cast<QuorFileEntry*>(NvxMemory_calloc(1, sizeof(QuorFileEntry)));
    if (!copy.value.file) return NVX_NO_MEMORY;
    if (CopyFile(source->value.file, copy.value.file) != NVX_OK) {
      NvxMemory_free(copy.value.file);
      return NVX_NO_MEMORY;
    }
  } else if (source->type == QUOR_TYPE_FILES) {
    NvxVector* list = nullptr;
    int status = QuorFileList_create(&list);
    const NvxVector* from = source->value.files;
    for (uint16_t i = 0; status == NVX_OK && i < NvxVector_count(from); i++)
      status = QuorFileList_add(list, static_cast<const QuorFileEntry*>(NvxVector_at(from, i)));
    if (status != NVX_OK) {
      NvxVector_destroy(list);
      return NVX_NO_MEMORY;
    }
    copy.value.files = list;
  }
  *out = copy;
  return NVX_OK;
}

// Frees the value, not the parameter. It is left absent with its id unchanged, so a second call
// finds nothing to free.
void QuorParameter_free(QuorParameter* p) {
  if (!p) return;
  if (IsBytes(p->type)) {
    NvxMemory_free(p->value.bytes);
  } else if (p->type == QUOR_TYPE_FILE) {
    FreeFile(p->value.file);
    NvxMemory_free(p->value.file);
  } else if (p->type == QUOR_TYPE_FILES) {
    NvxVector_destroy(p->value.files);
  }
  p->type = QUOR_TYPE_ABSENT;
  p->value.integer = 0;
  p->length = 0;
}

// Compares values, not ids. The two integer types match each other, as do bytes and text; files
// never count as the same, not even a parameter compared with itself.
bool QuorParameter_sameValue(const QuorParameter* a, const QuorParameter* b) {
  if (IsInteger(a->type) && IsInteger(b->type)) return a->value.integer == b->value.integer;
  if (IsBytes(a->type) && IsBytes(b->type)) {
    // The length test comes first because an empty value may have a null pointer, which memcmp
    // must not be given.
    return a->length == b->length && (a->length == 0 || memcmp(a->value.bytes, b->value.bytes, a->length) == 0);
  }
  return a->type == QUOR_TYPE_ABSENT && b->type == QUOR_TYPE_ABSENT;
}

// Zero and empty bytes count as no value, while a file type counts without a look at its contents.
bool QuorParameter_hasValue(const QuorParameter* p) {
  if (IsInteger(p->type)) return p->value.integer != 0;
  if (IsBytes(p->type)) return p->length > 0;
  return p->type == QUOR_TYPE_FILE || p->type == QUOR_TYPE_FILES;
}

int QuorFileList_create(NvxVector** out) {
  return NvxVector_create(out, sizeof(QuorFileEntry), FreeFileItem, 2) == NVX_OK ? NVX_OK : NVX_NO_MEMORY;
}

int QuorFileList_add(NvxVector* list, const QuorFileEntry* file) {
  if (!list || !file) return NVX_INVALID_ARGUMENT;
  const char* name = file->fieldName ? file->fieldName : "";
  // Searches backward for the last name not greater than the new one. Adding "b" to "a", "c" steps
  // over "c", stops at "a" and inserts at 1; adding "c" stops at once with order 0 and keeps the
  // old entry.
  int32_t index = int32_t(NvxVector_count(list));
  int order = 1;
  while (index > 0 &&
         (order = strcmp(static_cast<const QuorFileEntry*>(NvxVector_at(list, uint32_t(index - 1)))->fieldName, name)) >
             0)
    index--;
  // A field uploads the first file given for it.
  if (index > 0 && order == 0) return NVX_OK;
  QuorFileEntry copy;
  if (CopyFile(file, &copy) != NVX_OK) return NVX_NO_MEMORY;
  if (NvxVector_insert(list, index, &copy) != NVX_OK) {
    FreeFile(&copy);
    return NVX_NO_MEMORY;
  }
  return NVX_OK;
}

// ---- QuorParameterTable ----

int QuorParameterTable_init(QuorParameterTable* table) {
  if (!table) return NVX_INVALID_ARGUMENT;
  return NvxVector_init(&table->entries, sizeof(QuorParameter), FreeParameterItem, nullptr, 0, 8);
}

void QuorParameterTable_deinit(QuorParameterTable* table) {
  if (table) NvxVector_deinit(&table->entries);
}

int QuorParameterTable_set(QuorParameterTable* table, const QuorParameter* parameter) {
  if (!table || !parameter) return NVX_INVALID_ARGUMENT;
  // A whole list is refused: files enter the table one at a time.
  if (!QuorParameter_isValid(parameter) || parameter->type == QUOR_TYPE_FILES) return NVX_FAILED;
  QuorParameter copy;
  // The parameter is not read after this copy, so it may itself be an entry of this table.
  int status = QuorParameter_copy(parameter, &copy);
  if (status != NVX_OK) return status;
  NvxVector* v = &table->entries;
  int32_t first = NvxVector_lowerBound(v, &copy.id, CompareId);
  int32_t end = InsertionIndex(v, copy.id);
  // A file joins the files kept before it; any other value replaces what the id had. The
  // new entry goes in first, so that a failure leaves the table as it was.
  if (NvxVector_insert(v, end, &copy) != NVX_OK) {
    QuorParameter_free(&copy);
    return NVX_NO_MEMORY;
  }
  bool addFile = copy.type == QUOR_TYPE_FILE;
  // With ids 3, 5, 9 and a new 5, first is 1 and end is 2: the new entry lands at 2 and the old
  // one at 1 is removed. Going downward keeps the indexes still to be visited valid.
  for (int32_t i = end - 1; i >= first; i--) {
    auto* old = static_cast<QuorParameter*>(NvxVector_at(v, uint32_t(i)));
    if (!addFile || old->type != QUOR_TYPE_FILE) NvxVector_removeRange(v, i, i + 1);
  }
  return NVX_OK;
}

// Several files may share an id, and this gives just one of them; count and at reach them all. The
// pointer leads into the table, so do not hold it across a change.
const QuorParameter* QuorParameterTable_find(const QuorParameterTable* table, uint32_t id) {
  if (!table) return nullptr;
  int32_t index = NvxVector_findSorted(&table->entries, &id, CompareId);
  return index >= 0 ? static_cast<const QuorParameter*>(NvxVector_at(&table->entries, uint32_t(index))) : nullptr;
}

void QuorParameterTable_remove(QuorParameterTable* table, uint32_t id) {
  if (!table) return;
  int32_t first = NvxVector_lowerBound(&table->entries, &id, CompareId);
  // The range covers the whole run of the id, so all files go together.
  int32_t end = InsertionIndex(&table->entries, id);
  if (first >= 0 && end > first) NvxVector_removeRange(&table->entries, first, end);
}

void QuorParameterTable_clear(QuorParameterTable* table) {
  if (table) NvxVector_clear(&table->entries);
}

uint16_t QuorParameterTable_count(const QuorParameterTable* table) {
  return table ? NvxVector_count(&table->entries) : 0;
}

const QuorParameter* QuorParameterTable_at(const QuorParameterTable* table, uint16_t i) {
  return static_cast<const QuorParameter*>(NvxVector_at(&table->entries, i));
}

// Switches bits in one of three capability words, chosen by which from 0 to 2. With old 5 and bits
// 4, on leaves 5 and writes nothing, off stores 1. A missing entry counts as 0 and is created even
// if the result is 0.
int QuorParameterTable_setCapabilityBits(QuorParameterTable* table, int which, uint32_t bits, bool on) {
  static const uint32_t kIds[] = {QUOR_PARAM_CAPABILITIES, QUOR_PARAM_CAPABILITIES_2, QUOR_PARAM_CAPABILITIES_3};
  if (!table) return NVX_INVALID_ARGUMENT;
  if (which < 0 || which > 2) return NVX_FAILED;
  uint32_t id = kIds[which];
  const QuorParameter* current = QuorParameterTable_find(table, id);
  uint32_t old =
      current && (current->type == QUOR_TYPE_BYTE || current->type == QUOR_TYPE_INT) ? current->value.integer : 0;
  // Taken out of the mask, so the sticky bit of the first word can be switched on but not off
  // here.
  if (!on && id == QUOR_PARAM_CAPABILITIES) bits &= ~QUOR_CAPABILITY_STICKY;
  uint32_t value = on ? old | bits : old & ~bits;
  if (current && value == old) return NVX_OK;
  // Stored as an int, even where the entry was a byte before.
  QuorParameter p = QuorParameter_integer(id, QUOR_TYPE_INT, value);
  return QuorParameterTable_set(table, &p);
}
