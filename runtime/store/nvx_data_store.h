// _NvxDataStore: the key/value store in which the bytecode program and the host keep
// small values that outlive the process. A value is addressed by a namespace byte and a
// name. Namespaces made keychain-backed keep their values as keychain items
// (nvx_keychain.h); all others keep each value in its own file in the store's folder,
// listed in an index file.
//
// Index file (a record file, nvx_record_file.h):
//   #v1                      header
//   <namespace, decimal>     three lines per value, in (namespace, name) order
//   <name>
//   <value file>             "<folder>file<number>"
// Lines are read up to 255 bytes; at most 1,024 values are loaded, and so a store takes
// no more file values than that (a value beyond would vanish at the next start). A value
// file is replaced by writing a new file and saving the index that names it, so that the
// index always names complete files; a crash leaves either the old or the new value.
//
// Main thread only. A write stream must be destroyed before its store.
#pragma once

#include <cstdint>

#include "runtime/core/nvx_vector.h"

struct NvxKeychain;
struct NvxStream;

constexpr const char NVX_DATA_STORE_FOLDER[] = "~/Documents/ds/";
constexpr const char NVX_DATA_STORE_INDEX[] = "~/Documents/datastore.ini";
constexpr const char NVX_DATA_STORE_INDEX_HEADER[] = "#v1";
constexpr int32_t NVX_DATA_STORE_MAX_LINE = 255;
constexpr int32_t NVX_DATA_STORE_MAX_ENTRIES = 1024;
// Far beyond what 1,024 records of 255-byte lines take: a larger index is damaged.
constexpr int64_t NVX_DATA_STORE_MAX_INDEX_BYTES = 4 << 20;
// The namespaces the runtime host keeps in the keychain.
constexpr uint8_t NVX_DATA_STORE_SECURE_NAMESPACE_A = 12;
constexpr uint8_t NVX_DATA_STORE_SECURE_NAMESPACE_B = 13;

struct NvxDataStoreEntry {
  char* name;
  char* path;  // the value file
  uint8_t ns;
};

struct _NvxDataStore {
  NvxVector entries;  // of NvxDataStoreEntry, sorted by namespace, then name (bytes)
  char* folder;
  char* indexPath;
  NvxVector keychainNamespaces;  // of uint8_t, sorted
  NvxKeychain* keychain;         // null: every namespace in files
  NvxDataStoreEntry inlineEntries[2];
  uint8_t inlineNamespaces[4];
  uint8_t indexBlocked;  // a damaged index could not be moved aside: saves must fail
};
typedef struct _NvxDataStore NvxDataStore;

// Makes a store over the folder and index (runtime paths; the folder ends with "/") and
// loads the index. Only index records whose value file lies in the folder and is named
// "file" and a number are taken: a crafted index cannot make the store read or delete
// any other file. When nothing is where the index goes an empty one is written, so that
// its presence tells an installation that has started before.
//
// An index that cannot be read, or is not wholly well-formed (another header, malformed
// or repeated records, cut short, empty), is damaged: it is kept aside (logged), the store
// starts from its well-formed records, and a new index of those is written at once (when
// the damaged one cannot be moved, nothing is written and every save fails).
//
// Value files in the folder that no entry names are deleted when the index was read
// whole and well-formed: a crash left them before their index was saved (one store per
// folder). When the index was damaged, missing, or held more than 1,024 values, they may
// hold values it named: they are kept aside, never deleted. 4 without out or paths; the
// load's or the first save's failure (nothing is left).
int NvxDataStore_create(NvxDataStore** out, const char* folder, const char* indexPath, NvxKeychain* keychain);
// Frees the store; the files stay.
void NvxDataStore_destroy(NvxDataStore* store);

// Keeps the namespace's values in the keychain from now on, moving its files' values to
// keychain items (an item that exists already wins) and deleting the files. A failing
// move stops there: the values not yet moved stay in files. Without a keychain only the
// namespace is noted. 2 when memory runs out, the failing move's status, the index
// save's status.
int NvxDataStore_useKeychainForNamespace(NvxDataStore* store, uint8_t ns);

// Names are UTF-8 texts of at most 255 bytes without CR or LF (a name the index could
// not hold is refused with 4 by the setters and found nowhere).

// 1 when the value exists (a keychain item with data, or an index entry), else 0; 4 for
// a null store or name.
int NvxDataStore_recordExists(NvxDataStore* store, uint8_t ns, const char* name);
// Stores the bytes. Files: a new file, then the index; the old file is deleted only once
// the index names the new one. 4 for a null store, name or bytes (with a length), or a
// name the index cannot hold; 5 for a new name when the store holds 1,024 file values;
// 9 when the file cannot be written; the index save's status (the old value then stays);
// keychain: the keychain's status.
int NvxDataStore_setRecord(NvxDataStore* store, uint8_t ns, const char* name, const void* bytes, int32_t length);
// Removes the value. Keychain: 0. Files: the index save's status (on failure the value
// stays); -1 when there is no such value. 4 for a null store or name.
int NvxDataStore_removeRecord(NvxDataStore* store, uint8_t ns, const char* name);
// Removes every value of the namespace; files: -1 when there is none.
int NvxDataStore_removeAll(NvxDataStore* store, uint8_t ns);
// The value's size in bytes; 0 when absent or for a null name.
int32_t NvxDataStore_getRecordSize(NvxDataStore* store, uint8_t ns, const char* name);
// Copies the whole value into the buffer when it fits the capacity given in *length, and
// reports its size there. 1 when it does not fit or is absent, with the size needed (0
// when absent) in *length; nothing is ever cut. 4 for null arguments.
int NvxDataStore_getRecord(NvxDataStore* store, uint8_t ns, const char* name, void* buffer, int32_t* length);
// A stream reading the value. 531 (null stream) when absent; a file that has vanished is
// dropped from the index and answers 531; one that cannot be opened stays named and
// answers the open's failure. 4 for null arguments.
int NvxDataStore_getRecordInputStream(NvxDataStore* store, uint8_t ns, const char* name, NvxStream** out);
// A stream (kind 1) that writes a new value. Destroying it without freeing (closing)
// stores what was written; destroying it with freeing before that discards it and
// leaves no file behind. Keychain namespaces give the keychain's write stream. 4 for null
// arguments or a name the index cannot hold; 5 for a new name when the store is full (a
// stream whose new name no longer fits when it is closed is discarded).
int NvxDataStore_getRecordOutputStream(NvxDataStore* store, uint8_t ns, const char* name, NvxStream** out);
// Writes the index.
int NvxDataStore_saveIndex(NvxDataStore* store);

// A new installation has no index yet: every keychain item of the application is then
// deleted, so that items an earlier installation left behind are not taken for this
// one's. Anything in the index's place, even a file that cannot be read, or a damaged
// index kept aside beside it, tells an earlier start: nothing is wiped then. Run at
// start, before the settings are loaded. 0 also when nothing was wiped.
int NvxDataStore_wipeKeychainOfNewInstallation(const char* indexPath, NvxKeychain* keychain);
