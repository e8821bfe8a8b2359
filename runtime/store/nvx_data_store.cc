#include "runtime/store/nvx_data_store.h"

#include <cstdint>
#include <cstdio>
#include <cstring>

#include "runtime/core/nvx_memory.h"
#include "runtime/core/nvx_status.h"
#include "runtime/core/nvx_string.h"
#include "runtime/core/nvx_utf8.h"
#include "runtime/io/nvx_file.h"
#include "runtime/io/nvx_record_file.h"
#include "runtime/io/nvx_stream.h"
#include "runtime/io/nvx_stream_impl.h"
#include "runtime/store/nvx_keychain.h"

namespace {

// The index's lines hold at most NVX_DATA_STORE_MAX_LINE bytes; the reader's buffer
// has room for the terminator too.
constexpr int32_t kIndexLineBuffer = NVX_DATA_STORE_MAX_LINE + 1;
constexpr int kLinesPerEntry = 3;

struct Key {
  uint8_t ns;
  const char* name;
};

int CompareEntry(const void* item, const void* key) {
  auto* e = static_cast<const NvxDataStoreEntry*>(item);
  auto* k = static_cast<const Key*>(key);
  if (e->ns != k->ns) return e->ns < k->ns ? -1 : 1;
  return strcmp(e->name, k->name);
}

int CompareNamespace(const void* item, const void* key) {
  auto* e = static_cast<const NvxDataStoreEntry*>(item);
  uint8_t ns = *static_cast<const uint8_t*>(key);
  return e->ns == ns ? 0 : e->ns < ns ? -1 : 1;
}

int CompareByte(const void* item, const void* key) {
  return int(*static_cast<const uint8_t*>(item)) - int(*static_cast<const uint8_t*>(key));
}

void FreeEntry(void* item) {
  auto* e = static_cast<NvxDataStoreEntry*>(item);
  NvxMemory_free(e->name);
  NvxMemory_free(e->path);
  e->name = e->path = nullptr;
}

NvxDataStoreEntry* EntryAt(NvxDataStore* store, int32_t i) {
  return static_cast<NvxDataStoreEntry*>(NvxVector_at(&store->entries, uint32_t(i)));
}

// The index of the entry, or -1.
int32_t Find(NvxDataStore* store, uint8_t ns, const char* name) {
  Key key = {ns, name};
  return NvxVector_findSorted(&store->entries, &key, CompareEntry);
}

int32_t LowerBound(NvxDataStore* store, uint8_t ns, const char* name) {
  Key key = {ns, name};
  return NvxVector_lowerBound(&store->entries, &key, CompareEntry);
}

// A new name when the store holds as many file values as a load takes back.
bool Full(NvxDataStore* store, uint8_t ns, const char* name) {
  return NvxVector_count(&store->entries) >= NVX_DATA_STORE_MAX_ENTRIES && Find(store, ns, name) < 0;
}

bool InKeychain(NvxDataStore* store, uint8_t ns) {
  return store->keychain && NvxVector_findSorted(&store->keychainNamespaces, &ns, CompareByte) >= 0;
}

// A name the index holds as one line and reads back unchanged.
bool IsStorableName(const char* name) {
  size_t n = strlen(name);
  if (n > size_t(NVX_DATA_STORE_MAX_LINE) || strchr(name, '\n') || strchr(name, '\r')) return false;
  return NvxUtf8_validPrefixLength(name, int32_t(n)) == int32_t(n);
}

// Whether the name is "file" and a number: the only files the store ever makes, and so
// the only ones it may read or delete.
bool IsValueFileName(const char* p) {
  if (strncmp(p, "file", 4) != 0) return false;
  p += 4;
  if (*p == '-') p++;  // numbers start at the tick count, which an int may see negative
  if (!NvxChar_isDigit(*p)) return false;
  while (NvxChar_isDigit(*p)) p++;
  return *p == 0;
}

bool IsValueFile(const NvxDataStore* store, const char* path) {
  size_t n = strlen(store->folder);
  return strncmp(path, store->folder, n) == 0 && IsValueFileName(path + n);
}

// ---- Value files ----

// Writes the file and pushes it to the disk before the index may name it. 9 on any
// failure, with the file removed.
int WriteValueFile(const char* path, const void* bytes, int32_t length) {
  NvxPlatformFile* file = NvxPlatformFile_open(path, NVX_FILE_WRITE);
  if (!file) return NVX_WRITE_FAILED;
  bool ok = length == 0 || NvxPlatformFile_write(bytes, length, file) == length;
  ok = NvxPlatformFile_sync(file) == 0 && ok;
  ok = NvxPlatformFile_close(file) == 0 && ok;
  if (!ok) {
    NvxPlatformFile_remove(path);
    return NVX_WRITE_FAILED;
  }
  return NVX_OK;
}

// ---- Index ----

struct LoadState {
  NvxDataStore* store;
  NvxDataStoreEntry current;
  bool valid;        // the record being read so far
  bool headerKnown;  // the file begins with the header this store writes
  uint32_t lines;    // lines read after the header
  uint32_t refused;  // records dropped as malformed
};

void ReleaseLoading(void* item) { FreeEntry(item); }

// A record is judged on its last line, so that a bad line never shifts the records
// after it.
int ParseIndexLine(NvxRecordFileLine* line) {
  auto* state = static_cast<LoadState*>(line->userData);
  NvxDataStoreEntry& e = state->current;
  switch (line->index) {
    case 0: {
      e = NvxDataStoreEntry{};
      line->item = &e;
      line->releaseItem = ReleaseLoading;
      line->flags |= NVX_RECORD_RELEASE_ITEM_ON_FAILURE;
      const char* end = nullptr;
      uint8_t overflow = 0;
      uint32_t ns = NvxString_parseUInt(line->line, &end, 10, &overflow);
      state->valid = NvxChar_isDigit(line->line[0]) && *end == 0 && !overflow && ns <= 0xFF;
      e.ns = uint8_t(ns);
      break;
    }
    case 1:
      e.name = NvxString_duplicate(line->line);
      if (!e.name) line->status = NVX_NO_MEMORY;
      break;
    default:
      e.path = NvxString_duplicate(line->line);
      if (!e.path) {
        line->status = NVX_NO_MEMORY;
      } else if (!state->valid || !IsValueFile(state->store, e.path) || !IsStorableName(e.name)) {
        line->status = NVX_FAILED;
        line->flags |= NVX_RECORD_SKIP_FAILED;
        state->refused++;
      }
      break;
  }
  state->lines++;
  return kLinesPerEntry;
}

void SetUpIndexReader(NvxRecordFileSetup* setup) {
  auto* state = static_cast<LoadState*>(setup->userData);
  state->headerKnown = setup->header && strcmp(setup->header, NVX_DATA_STORE_INDEX_HEADER) == 0;
  setup->parser = ParseIndexLine;
}

bool PathInUse(NvxDataStore* store, const char* path) {
  int32_t n = NvxVector_count(&store->entries);
  for (int32_t i = 0; i < n; ++i) {
    if (strcmp(EntryAt(store, i)->path, path) == 0) return true;
  }
  return false;
}

// The path of a new value file: one that no file has and no entry names. An entry whose
// file has vanished still names it, and two values must never share a file: replacing or
// removing one would delete the other.
int NewValuePath(NvxDataStore* store, char** outPath) {
  int32_t number = 0;
  int status = NvxFile_makeUniqueNameEx(store->folder, outPath, &number);
  while (status == NVX_OK && PathInUse(store, *outPath)) {
    do {
      NvxMemory_free(*outPath);
      number = int32_t(uint32_t(number) + 1);
      status = NvxFile_composeName(store->folder, outPath, number);
    } while (status == NVX_OK && NvxFile_exists(*outPath));
  }
  return status;
}

// Whether the last byte of the file is a LF: a file this store wrote ends so, and one cut
// short almost never does.
bool EndsWithLineFeed(const char* path) {
  NvxPlatformFile* file = NvxPlatformFile_open(path, NVX_FILE_READ);
  char last = 0;
  bool ends = file && NvxPlatformFile_seek(file, -1, 2) == 0 && NvxPlatformFile_read(&last, 1, file) == 1;
  NvxPlatformFile_close(file);
  return ends && last == '\n';
}

// How far the index that was loaded accounts for the value files in the folder.
enum IndexTrust {
  kIndexWhole,       // read whole and well-formed: a file it does not name is no value
  kIndexIncomplete,  // well-formed, but holds more values than a store takes
  kIndexDamaged,     // read in part or not at all: it is kept aside
};

// Loads the records of the index file that are well-formed, as many as a store takes.
int LoadIndex(NvxDataStore* store, IndexTrust* trust, char* why, size_t whySize) {
  NvxVector loaded;
  int status = NvxVector_init(&loaded, sizeof(NvxDataStoreEntry), FreeEntry, nullptr, 0, 0);
  if (status != NVX_OK) return status;
  LoadState state = {store, {}, false, false, 0, 0};
  // One record more than a store takes tells a file that holds more.
  status = NvxRecordFile_load(store->indexPath, &loaded, true, SetUpIndexReader, &state, kIndexLineBuffer,
                              NVX_DATA_STORE_MAX_ENTRIES + 1);
  int32_t n = NvxVector_count(&loaded);
  *trust = kIndexWhole;
  if (status != NVX_OK) {
    *trust = kIndexDamaged;
    snprintf(why, whySize, "cannot be read (status %d)", status);
    status = status == NVX_NO_MEMORY ? status : NVX_OK;
  } else if (!state.headerKnown) {
    *trust = kIndexDamaged;
    snprintf(why, whySize, "does not begin with \"%s\"", NVX_DATA_STORE_INDEX_HEADER);
  } else if (state.refused > 0) {
    *trust = kIndexDamaged;
    snprintf(why, whySize, "holds %u malformed records", unsigned(state.refused));
  } else if (n > NVX_DATA_STORE_MAX_ENTRIES) {
    *trust = kIndexIncomplete;
    n = NVX_DATA_STORE_MAX_ENTRIES;
  } else if (state.lines % kLinesPerEntry != 0 || !EndsWithLineFeed(store->indexPath)) {
    *trust = kIndexDamaged;
    snprintf(why, whySize, "is cut short");
  }
  // The entries are kept sorted whatever order the file had; a second entry for a name,
  // or for a file another entry owns, is dropped (removing it could delete the value of
  // the other).
  for (int32_t i = 0; status == NVX_OK && i < n; ++i) {
    auto* e = static_cast<NvxDataStoreEntry*>(NvxVector_at(&loaded, uint32_t(i)));
    if (Find(store, e->ns, e->name) >= 0 || PathInUse(store, e->path)) {
      if (*trust == kIndexWhole) {
        *trust = kIndexDamaged;
        snprintf(why, whySize, "names a value or a value file twice");
      }
      continue;
    }
    status = NvxVector_insert(&store->entries, LowerBound(store, e->ns, e->name), e);
    if (status == NVX_OK) *e = NvxDataStoreEntry{};  // now the store's
  }
  NvxVector_deinit(&loaded);
  return status;
}

// The value files in the folder that no entry names. With an index read whole they are
// what a crash left between writing a value and saving the index that would have named
// it: nothing can ever read them, and they are deleted. An index that was damaged or
// held more than a store takes may have named them: they are kept aside, never deleted.
void SweepUnlistedValueFiles(NvxDataStore* store, IndexTrust trust, const char* damage) {
  NvxFileListEntry* list = nullptr;
  int32_t count = 0;
  if (NvxFile_listDirectory(store->folder, NVX_LIST_FILES, &list, &count) != NVX_OK) return;
  size_t folderLength = strlen(store->folder);
  char why[192];
  snprintf(why, sizeof(why), "is not named by the index %s, which %s", store->indexPath, damage);
  for (int32_t i = 0; i < count; ++i) {
    if (!IsValueFileName(list[i].name)) continue;
    size_t n = folderLength + list[i].nameLength + 1;
    auto* path = static_cast<char*>(NvxMemory_alloc(n));
    if (!path) break;
    memcpy(path, store->folder, folderLength);
    memcpy(path + folderLength, list[i].name, list[i].nameLength + 1);
    if (!PathInUse(store, path)) {
      if (trust == kIndexWhole) {
        NvxFile_delete(path);
      } else {
        NvxFile_keepAside(path, why);
      }
    }
    NvxMemory_free(path);
  }
  NvxMemory_free(list);
}

// Opens the index: loads it, or keeps a damaged one aside and starts from what could be
// read of it. A new installation, or a damaged index that went aside, gets a saved index
// at once, so that the next start finds one.
int OpenIndex(NvxDataStore* store) {
  char why[160] = "";
  int status = NvxFile_check(store->indexPath, NVX_DATA_STORE_MAX_INDEX_BYTES, why, sizeof(why));
  if (status == NVX_NOT_FOUND) {
    status = NvxDataStore_saveIndex(store);
    if (status == NVX_OK) SweepUnlistedValueFiles(store, kIndexDamaged, "was missing");
    return status;
  }
  IndexTrust trust = kIndexDamaged;
  if (status == NVX_OK)
    status = LoadIndex(store, &trust, why, sizeof(why));
  else
    status = NVX_OK;  // not a file that can be read: as damaged
  if (status != NVX_OK) return status;
  if (trust == kIndexDamaged) {
    // Nothing may be written where it is: when it cannot be moved, the store keeps its
    // values in memory and every save fails.
    if (NvxFile_keepAside(store->indexPath, why) != NVX_OK) {
      store->indexBlocked = 1;
      return NVX_OK;
    }
    status = NvxDataStore_saveIndex(store);
    if (status != NVX_OK) return status;
  }
  SweepUnlistedValueFiles(store, trust, trust == kIndexIncomplete ? "holds more values than a store takes" : why);
  return NVX_OK;
}

int ProduceIndexLine(NvxRecordFileOutputLine* out) {
  auto* e = static_cast<NvxDataStoreEntry*>(out->item);
  if (out->flags & NVX_RECORD_CLEANUP) return kLinesPerEntry;
  if (out->index == 0) {
    out->text = static_cast<char*>(out->userData);  // a scratch buffer of the saver
    NvxInt_toString(e->ns, out->text, 10);
  } else {
    out->text = out->index == 1 ? e->name : e->path;
  }
  return kLinesPerEntry;
}

// ---- Entries ----

int InsertEntry(NvxDataStore* store, int32_t at, uint8_t ns, const char* name, char* path) {
  NvxDataStoreEntry e = {NvxString_duplicate(name), path, ns};
  if (!e.name) return NVX_NO_MEMORY;
  int status = NvxVector_insert(&store->entries, at, &e);
  if (status != NVX_OK) NvxMemory_free(e.name);  // the path stays the caller's
  return status;
}

// Takes the entry out without freeing it; the caller owns its texts from then on.
NvxDataStoreEntry TakeEntry(NvxDataStore* store, int32_t i) {
  NvxDataStoreEntry e = *EntryAt(store, i);
  *EntryAt(store, i) = NvxDataStoreEntry{};
  NvxVector_removeRange(&store->entries, i, i + 1);
  return e;
}

// Points an existing entry (or a new one) at a complete new value file and saves the
// index; the file that is no longer referenced afterwards is deleted. On failure the
// index and the entries are as before and the new file is gone.
int Commit(NvxDataStore* store, uint8_t ns, const char* name, char* newPath) {
  int32_t at = Find(store, ns, name);
  int status;
  if (at >= 0) {
    NvxDataStoreEntry* e = EntryAt(store, at);
    char* oldPath = e->path;
    e->path = newPath;
    status = NvxDataStore_saveIndex(store);
    if (status == NVX_OK) {
      NvxFile_delete(oldPath);
      NvxMemory_free(oldPath);
      return NVX_OK;
    }
    e->path = oldPath;
  } else if (NvxVector_count(&store->entries) >= NVX_DATA_STORE_MAX_ENTRIES) {
    status = NVX_OVERFLOW;
  } else {
    at = LowerBound(store, ns, name);
    status = InsertEntry(store, at, ns, name, newPath);
    if (status == NVX_OK) {
      status = NvxDataStore_saveIndex(store);
      if (status == NVX_OK) return NVX_OK;
      NvxDataStoreEntry taken = TakeEntry(store, at);
      NvxMemory_free(taken.name);  // its path is newPath, removed below
    }
  }
  NvxFile_delete(newPath);
  NvxMemory_free(newPath);
  return status;
}

// Takes the entries [first, end) out of the index and saves it; once it is saved their
// files are deleted. When the save fails the entries go back (the index on disk still
// names them) and the save's status is returned.
int RemoveEntries(NvxDataStore* store, int32_t first, int32_t end) {
  // Copies first (the vector owns nothing yet), so that a shortage changes nothing.
  NvxVector removed;
  int status = NvxVector_init(&removed, sizeof(NvxDataStoreEntry), nullptr, nullptr, 0, 0);
  for (int32_t i = first; status == NVX_OK && i < end; ++i) status = NvxVector_append(&removed, EntryAt(store, i));
  if (status != NVX_OK) {
    NvxVector_deinit(&removed);
    return status;
  }
  for (int32_t i = first; i < end; ++i) *EntryAt(store, i) = NvxDataStoreEntry{};
  NvxVector_removeRange(&store->entries, first, end);
  status = NvxDataStore_saveIndex(store);
  int32_t n = NvxVector_count(&removed);
  for (int32_t i = 0; i < n; ++i) {
    auto* e = static_cast<NvxDataStoreEntry*>(NvxVector_at(&removed, uint32_t(i)));
    if (status == NVX_OK) {
      NvxFile_delete(e->path);
      FreeEntry(e);
    } else if (NvxVector_insert(&store->entries, first + i, e) != NVX_OK) {
      FreeEntry(e);  // the index on disk still names it; the next load brings it back
    }
  }
  NvxVector_deinit(&removed);
  return status;
}

// The entries of the namespace: [*first, *end); false when there is none.
bool NamespaceRange(NvxDataStore* store, uint8_t ns, int32_t* first, int32_t* end) {
  *first = NvxVector_findSorted(&store->entries, &ns, CompareNamespace);
  if (*first < 0) return false;
  int32_t count = NvxVector_count(&store->entries);
  *end = *first;
  while (*end < count && EntryAt(store, *end)->ns == ns) ++*end;
  return true;
}

// ---- Write stream of a file namespace ----

struct WriteStream {
  NvxStream base;
  NvxPlatformFile* file;
  NvxDataStore* store;  // null once committed or discarded
  char* name;
  char* path;
  uint8_t ns;
  uint8_t failed;  // a write was short: the value is not complete
};

int32_t WsKind(NvxStream*) { return NVX_STREAM_FILE; }

int WsWrite(NvxStream* stream, const void* bytes, int32_t n, int32_t* outCount) {
  auto* ws = reinterpret_cast<WriteStream*>(stream);
  int32_t written = 0;
  if (ws->file && n > 0) written = NvxPlatformFile_write(bytes, n, ws->file);
  if (!ws->file || written != n) ws->failed = 1;
  if (outCount) *outCount = written;
  return NVX_OK;
}

void WsDestroy(NvxStream* stream, int freeRecord) {
  auto* ws = reinterpret_cast<WriteStream*>(stream);
  if (ws->store) {
    bool complete = !ws->failed && NvxPlatformFile_sync(ws->file) == 0;
    complete = NvxPlatformFile_close(ws->file) == 0 && complete;
    ws->file = nullptr;
    if (!freeRecord && complete) {
      Commit(ws->store, ws->ns, ws->name, ws->path);  // takes the path either way
    } else {
      NvxFile_delete(ws->path);
      NvxMemory_free(ws->path);
    }
    ws->path = nullptr;
    ws->store = nullptr;
    NvxMemory_free(ws->name);
    ws->name = nullptr;
  }
  if (freeRecord) NvxMemory_free(ws);
}

int OpenWriteStream(NvxDataStore* store, uint8_t ns, const char* name, NvxStream** out) {
  auto* ws = static_cast<WriteStream*>(NvxMemory_calloc(1, sizeof(WriteStream)));
  if (!ws) return NVX_NO_MEMORY;
  NvxStreamImpl_initWriteOnly(&ws->base, WsDestroy, WsKind, WsWrite);
  ws->ns = ns;
  ws->name = NvxString_duplicate(name);
  int status = ws->name ? NewValuePath(store, &ws->path) : NVX_NO_MEMORY;
  if (status == NVX_OK) {
    ws->file = NvxPlatformFile_open(ws->path, NVX_FILE_READ_WRITE_CREATE);
    if (!ws->file) status = NVX_NOT_FOUND;
  }
  if (status != NVX_OK) {
    NvxMemory_free(ws->path);
    NvxMemory_free(ws->name);
    NvxMemory_free(ws);
    return status;
  }
  ws->store = store;
  *out = &ws->base;
  return NVX_OK;
}

// Moves one file value to a keychain item (an item already there wins).
int MoveToKeychain(NvxDataStore* store, const NvxDataStoreEntry* e) {
  if (NvxKeychain_itemSize(store->keychain, e->ns, e->name) > 0) return NVX_OK;
  uint8_t* data = nullptr;
  int32_t length = 0;
  int status = NvxFile_readAll(e->path, &data, &length);
  if (status == NVX_OK) status = NvxKeychain_writeItem(store->keychain, e->ns, e->name, data, uint32_t(length));
  NvxMemory_free(data);
  return status;
}

}  // namespace

int NvxDataStore_create(NvxDataStore** out, const char* folder, const char* indexPath, NvxKeychain* keychain) {
  if (!out) return NVX_INVALID_ARGUMENT;
  *out = nullptr;
  if (!folder || !indexPath) return NVX_INVALID_ARGUMENT;
  auto* store = static_cast<NvxDataStore*>(NvxMemory_calloc(1, sizeof(NvxDataStore)));
  if (!store) return NVX_NO_MEMORY;
  int status = NvxVector_init(&store->entries, sizeof(NvxDataStoreEntry), FreeEntry, store->inlineEntries,
                              sizeof(store->inlineEntries), 0);
  if (status == NVX_OK) {
    status = NvxVector_init(&store->keychainNamespaces, 1, nullptr, store->inlineNamespaces,
                            sizeof(store->inlineNamespaces), 0);
  }
  store->keychain = keychain;
  store->folder = NvxString_duplicate(folder);
  store->indexPath = NvxString_duplicate(indexPath);
  if (status == NVX_OK && (!store->folder || !store->indexPath)) status = NVX_NO_MEMORY;
  if (status == NVX_OK) status = OpenIndex(store);
  if (status != NVX_OK) {
    NvxDataStore_destroy(store);
    return status;
  }
  *out = store;
  return NVX_OK;
}

void NvxDataStore_destroy(NvxDataStore* store) {
  if (!store) return;
  NvxVector_deinit(&store->entries);
  NvxVector_deinit(&store->keychainNamespaces);
  NvxMemory_free(store->folder);
  NvxMemory_free(store->indexPath);
  NvxMemory_free(store);
}

int NvxDataStore_useKeychainForNamespace(NvxDataStore* store, uint8_t ns) {
  if (!store) return NVX_INVALID_ARGUMENT;
  int status = NvxVector_insertOrReplaceSorted(&store->keychainNamespaces, &ns, CompareByte, 1);
  if (status != NVX_OK || !store->keychain) return status;

  int32_t first = 0, end = 0;
  if (!NamespaceRange(store, ns, &first, &end)) return NVX_OK;
  // A failing move stops the walk there; the values walked past leave the files.
  int moveStatus = NVX_OK;
  int32_t moved = first;
  while (moved < end && (moveStatus = MoveToKeychain(store, EntryAt(store, moved))) == NVX_OK) moved++;
  if (moved == first) return moveStatus;
  status = RemoveEntries(store, first, moved);
  return status != NVX_OK ? status : moveStatus;
}

int NvxDataStore_recordExists(NvxDataStore* store, uint8_t ns, const char* name) {
  if (!store || !name) return NVX_INVALID_ARGUMENT;
  if (InKeychain(store, ns)) return NvxKeychain_itemSize(store->keychain, ns, name) > 0 ? 1 : 0;
  return IsStorableName(name) && Find(store, ns, name) >= 0 ? 1 : 0;
}

int NvxDataStore_setRecord(NvxDataStore* store, uint8_t ns, const char* name, const void* bytes, int32_t length) {
  if (!store || !name || (!bytes && length) || length < 0 || !IsStorableName(name)) return NVX_INVALID_ARGUMENT;
  if (InKeychain(store, ns)) return NvxKeychain_writeItem(store->keychain, ns, name, bytes, uint32_t(length));
  if (Full(store, ns, name)) return NVX_OVERFLOW;
  char* path = nullptr;
  int status = NewValuePath(store, &path);
  if (status != NVX_OK) return status;
  status = WriteValueFile(path, bytes, length);
  if (status != NVX_OK) {
    NvxMemory_free(path);
    return status;
  }
  return Commit(store, ns, name, path);
}

int NvxDataStore_removeRecord(NvxDataStore* store, uint8_t ns, const char* name) {
  if (!store || !name) return NVX_INVALID_ARGUMENT;
  if (InKeychain(store, ns)) {
    NvxKeychain_deleteItem(store->keychain, ns, name);
    return NVX_OK;
  }
  int32_t at = IsStorableName(name) ? Find(store, ns, name) : -1;
  if (at < 0) return -1;
  return RemoveEntries(store, at, at + 1);
}

int NvxDataStore_removeAll(NvxDataStore* store, uint8_t ns) {
  if (!store) return NVX_INVALID_ARGUMENT;
  if (InKeychain(store, ns)) return NvxKeychain_deleteNamespace(store->keychain, ns);
  int32_t first = 0, end = 0;
  if (!NamespaceRange(store, ns, &first, &end)) return -1;
  return RemoveEntries(store, first, end);
}

int32_t NvxDataStore_getRecordSize(NvxDataStore* store, uint8_t ns, const char* name) {
  if (!store || !name) return 0;
  if (InKeychain(store, ns)) return int32_t(NvxKeychain_itemSize(store->keychain, ns, name));
  int32_t at = IsStorableName(name) ? Find(store, ns, name) : -1;
  if (at < 0) return 0;
  int64_t size = NvxFile_size(EntryAt(store, at)->path);
  return size > INT32_MAX ? INT32_MAX : int32_t(size);
}

int NvxDataStore_getRecord(NvxDataStore* store, uint8_t ns, const char* name, void* buffer, int32_t* length) {
  if (!store || !name || !length || (!buffer && *length > 0)) return NVX_INVALID_ARGUMENT;
  int32_t capacity = *length < 0 ? 0 : *length;
  if (InKeychain(store, ns)) {
    uint32_t got = 0;
    int status = NvxKeychain_readItem(store->keychain, ns, name, buffer, uint32_t(capacity), &got);
    *length = int32_t(got);
    return status == NVX_OK ? NVX_OK : NVX_FAILED;
  }
  int32_t at = IsStorableName(name) ? Find(store, ns, name) : -1;
  *length = 0;
  if (at < 0) return NVX_FAILED;
  NvxPlatformFile* file = NvxPlatformFile_open(EntryAt(store, at)->path, NVX_FILE_READ);
  if (!file) return NVX_FAILED;
  int status = NVX_OK;
  int32_t size = 0;
  if (NvxPlatformFile_seek(file, 0, 2) != 0 || (size = int32_t(NvxPlatformFile_tell(file))) < 0 ||
      NvxPlatformFile_seek(file, 0, 0) != 0) {
    status = NVX_FAILED;
    size = 0;
  } else if (size > capacity) {
    status = NVX_FAILED;
  } else if (size > 0 && NvxPlatformFile_read(buffer, size, file) != size) {
    status = NVX_SHORT_READ;
  }
  NvxPlatformFile_close(file);
  *length = size;
  return status;
}

int NvxDataStore_getRecordInputStream(NvxDataStore* store, uint8_t ns, const char* name, NvxStream** out) {
  if (!out) return NVX_INVALID_ARGUMENT;
  *out = nullptr;
  if (!store || !name) return NVX_INVALID_ARGUMENT;
  if (InKeychain(store, ns)) return NvxKeychain_openInputStream(store->keychain, ns, name, out);
  int32_t at = IsStorableName(name) ? Find(store, ns, name) : -1;
  if (at < 0) return NVX_NO_SUCH_ITEM;
  int status = NvxStream_openFileRead(out, EntryAt(store, at)->path);
  // Only a file that is gone lets its entry go: one that cannot be opened (a folder or
  // FIFO in its place, no permission) is still named, and so kept, by the index.
  if (status == NVX_NOT_FOUND && NvxFile_check(EntryAt(store, at)->path, INT64_MAX, nullptr, 0) == NVX_NOT_FOUND) {
    NvxDataStoreEntry e = TakeEntry(store, at);
    FreeEntry(&e);
    NvxDataStore_saveIndex(store);
    return NVX_NO_SUCH_ITEM;
  }
  return status;
}

int NvxDataStore_getRecordOutputStream(NvxDataStore* store, uint8_t ns, const char* name, NvxStream** out) {
  if (!out) return NVX_INVALID_ARGUMENT;
  *out = nullptr;
  if (!store || !name || !IsStorableName(name)) return NVX_INVALID_ARGUMENT;
  if (InKeychain(store, ns)) return NvxKeychain_openOutputStream(store->keychain, ns, name, out);
  if (Full(store, ns, name)) return NVX_OVERFLOW;
  return OpenWriteStream(store, ns, name, out);
}

int NvxDataStore_saveIndex(NvxDataStore* store) {
  if (!store) return NVX_INVALID_ARGUMENT;
  if (store->indexBlocked) return NVX_WRITE_FAILED;
  char number[16];
  return NvxRecordFile_save(store->indexPath, &store->entries, NVX_DATA_STORE_INDEX_HEADER, ProduceIndexLine, number,
                            false);
}

int NvxDataStore_wipeKeychainOfNewInstallation(const char* indexPath, NvxKeychain* keychain) {
  if (!indexPath) return NVX_INVALID_ARGUMENT;
  // Only when nothing at all is where the index goes, and no damaged index was kept
  // aside: an index that cannot be read is damage, not a new installation.
  if (!keychain || NvxFile_check(indexPath, INT64_MAX, nullptr, 0) != NVX_NOT_FOUND ||
      NvxFile_hasKeptAside(indexPath)) {
    return NVX_OK;
  }
  return NvxKeychain_deleteAll(keychain);
}
