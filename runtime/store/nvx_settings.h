// NvxSettings: the runtime's configuration, text values addressed by section and key.
// A store is loaded from the built-in defaults, from keychain items for the keys that
// live in the keychain, and from one INI file (nvx_ini.h): the user's file when it exists,
// else the bundle's. Values changed while the runtime runs are announced to listeners and
// written back to the user file by NvxSettings_save.
//
// Values given to the setters carry the INI escapes ("\\", "\n", "\r"), which are undone
// before the value is stored; getters give stored values. Keychain-backed keys ("Cookies"
// / "Client", the identity and encryption keys of the defaults) are kept in keychain
// items of namespace 0 named "<section>.<key>", never in a file: a file line cannot change
// them.
//
// One store per runtime, kept in the global record (NvxSettings_get). Main thread only;
// listeners run synchronously inside the setter.
#pragma once

#include <cstddef>
#include <cstdint>

#include "runtime/core/nvx_list.h"
#include "runtime/core/nvx_vector.h"

// The files the runtime loads its store from.
constexpr const char NVX_SETTINGS_BUNDLE_FILE[] = "~/Zarvo Vesk.app/prepellix.ini";
constexpr const char NVX_SETTINGS_USER_FILE[] = "~/Documents/pellix.ini";
// Far beyond what settings take; a larger file is damaged.
constexpr int32_t NVX_SETTINGS_MAX_FILE_BYTES = 16 << 20;
// The keychain namespace of keychain-backed keys.
constexpr uint32_t NVX_SETTINGS_KEYCHAIN_NAMESPACE = 0;

enum NvxSettingsLoadState : uint8_t {
  NVX_SETTINGS_READY = 0,
  NVX_SETTINGS_LOADING_DEFAULTS = 1,
  NVX_SETTINGS_LOADING_BUNDLE_FILE = 2,
  NVX_SETTINGS_LOADING_USER_FILE = 3,
};

struct NvxSettingsSection;

struct NvxSettingsKey {
  char* name;
  char* value;  // null when the key has no value
  uint8_t keychainBacked;
  uint8_t defaultOnly;  // the value came only from the defaults: not saved
  // Private to the store.
  NvxSettingsKey* next;  // the section's next key, in order of creation
  NvxSettingsSection* section;
  NvxSettingsKey* nextInBucket;  // look-up chain
  uint32_t hash;
};

struct NvxSettingsSection {
  char* name;
  NvxSettingsKey* firstKey;  // in order of creation
  // Private to the store.
  NvxSettingsKey* lastKey;
  NvxSettingsSection* next;  // the next section, in order of creation
  NvxSettingsSection* nextInBucket;
  uint32_t hash;
};

// Sections and keys are found through hash tables of chains (a file may hold tens of
// thousands of keys); they are kept in lists in order of creation, which is the order
// the file is written in. No count is capped.
struct NvxSettingsTable {
  void** buckets;        // NvxSettingsSection* or NvxSettingsKey*, chained through nextInBucket
  uint32_t bucketCount;  // a power of two, or 0 before the first entry
  uint32_t count;
};

struct NvxSettings {
  uint8_t dirty;
  uint8_t loadState;                 // NvxSettingsLoadState
  NvxSettingsSection* firstSection;  // in order of creation
  NvxListenerList* listeners;
  // Values replaced while listeners run; freed when the outermost dispatch has ended, so
  // that no listener is handed a freed text.
  NvxVector* retired;  // of char*
  int32_t dispatchDepth;
  // Private to the store.
  NvxSettingsSection* lastSection;
  NvxSettingsTable sectionTable;
  NvxSettingsTable keyTable;  // by section and key name
  // A damaged user file that could not be moved aside: nothing may be saved over it.
  uint8_t userFileBlocked;
  // The refusal to save over it was logged: every later save would only repeat it.
  uint8_t blockedSaveLogged;
};

// What a listener receives as data (event 0). Texts are valid during the call.
struct NvxSettingsChange {
  const char* section;
  const char* key;
  const char* oldValue;  // null when there was none
  const char* newValue;
};

// A page server. Id 0 stands for the server configured in the settings.
struct VeskServerDescriptor {
  uint8_t id;
  const char* socketUrl;  // "socket://host:port"
  const char* httpUrl;    // "http://host:port"
  const char* masterKey;  // Base64 RSA public key; null when none is built in
};

constexpr int NVX_SERVER_DESCRIPTOR_COUNT = 3;
constexpr uint8_t NVX_SERVER_GLOBAL = 1;
constexpr uint8_t NVX_SERVER_CHINA = 2;
constexpr uint8_t NVX_SERVER_THUMBNAILS = 128;
// NvxSettings_getServerDescriptor's answer for an id list that cannot hold the table.
constexpr int NVX_SETTINGS_ID_LIST_TOO_SHORT = 11;

// Loads a new store: the defaults, the keychain items, then the user file when it exists,
// else the bundle file (a missing file is no error). The store is not dirty afterwards
// unless the bundle file set values. 4 without out or paths; 2 when memory runs out; 1
// when an older release's client identity cannot be read whole. Nothing is left on failure.
//
// A user file that cannot be read whole, or holds what the writer never writes (a NUL
// byte, bytes that are not UTF-8, a last line without its LF), is damaged: it is kept
// aside (logged) and the store loads as if there were none. When it cannot be moved,
// every save fails rather than write over it. A bundle file that cannot be read is
// logged and passed over.
int NvxSettings_create(NvxSettings** out, const char* bundleFile, const char* userFile);
void NvxSettings_destroy(NvxSettings* store);
// The runtime's store (the global record's); null before the runtime has made one.
NvxSettings* NvxSettings_get(void);

// The stored text (owned by the store, valid until the key changes). 4 for a null
// argument; 531 when the section, the key or its value is missing.
int NvxSettings_getString(NvxSettings* store, const char* section, const char* key, const char** out);
// False when the value begins with "0", "F" or "N" (upper case only), else true. The
// lookup's failure is returned with *out untouched.
int NvxSettings_getBool(NvxSettings* store, const char* section, const char* key, bool* out);
// Decimal; 5 on overflow.
int NvxSettings_getUInt(NvxSettings* store, const char* section, const char* key, uint32_t* out);
int NvxSettings_getInt(NvxSettings* store, const char* section, const char* key, int32_t* out);
// Base64-decodes the value into the buffer; *outLength gets the decoded length. 1 (nothing
// written) when it does not fit or the value is not Base64.
int NvxSettings_getBinary(NvxSettings* store, const char* section, const char* key, uint8_t* buffer, uint32_t capacity,
                          uint32_t* outLength);

// Stores the unescaped text under section and key, creating them when needed. 4 for a
// null argument, a name that cannot be written to the file (line breaks, "=" in a key,
// see NvxIni_isWritable*) or a text that is not UTF-8 (the file could not be read back);
// 2 when memory runs out; a keychain write's failure (the old
// value then stays). Calls the listeners (not when called from inside one) and makes
// the store dirty when the value changed.
int NvxSettings_setStringN(NvxSettings* store, const char* section, const char* key, const char* text, size_t length);
// A negative length means up to the terminator.
int NvxSettings_setString(NvxSettings* store, const char* section, const char* key, const char* text, int32_t length);
// Signed decimal text; setUInt writes values of 2^31 and more negative, which getUInt
// reads back as the same 32 bits.
int NvxSettings_setInt(NvxSettings* store, const char* section, const char* key, int32_t value);
int NvxSettings_setUInt(NvxSettings* store, const char* section, const char* key, uint32_t value);
// "TRUE" or "FALSE".
int NvxSettings_setBool(NvxSettings* store, const char* section, const char* key, bool value);
// The Base64 text of the bytes.
int NvxSettings_setBinary(NvxSettings* store, const char* section, const char* key, const uint8_t* bytes,
                          uint32_t length);
// Drops the key's value (and deletes its keychain item when it is keychain-backed). 531
// when it has no value. Listeners are not called.
int NvxSettings_deleteKey(NvxSettings* store, const char* section, const char* key);

// A callback receives (user data, 0, NvxSettingsChange*) after every set, even when the
// value did not change. 4 for a null store or callback; removal: 1 when not registered.
int NvxSettings_addListener(NvxSettings* store, NvxListenerCallback callback, void* userData);
int NvxSettings_removeListener(NvxSettings* store, NvxListenerCallback callback, void* userData);

// When dirty, writes every section that has a value that is neither keychain-backed nor
// default-only, as a section line, its key lines and an empty line, through the record
// file writer (the file holds the old or the new contents, never a mixture), and clears
// the dirty flag. 0 when not dirty; a failing save leaves the store dirty and is logged
// with the file's path and the reason (a save refused over a damaged file, once).
int NvxSettings_save(NvxSettings* store, const char* path);

// Adds the growth of the runtime's byte counter since the last flush to "Data traffic" /
// "total".
int NvxSettings_flushDataTraffic(NvxSettings* store);

// With `out`: id 0 gives the configured server ("VeskServer"/"Socket" and "Http",
// "Encryption"/"MasterKey"; the first failing lookup's status), other ids the built-in
// table (1 for an unknown id). With `outIds`: 11 when capacity is below 3, else the
// built-in ids and their count.
int NvxSettings_getServerDescriptor(NvxSettings* store, uint8_t id, VeskServerDescriptor* out, uint8_t* outIds,
                                    int32_t capacity, int32_t* outCount);
int NvxSettings_getServerDescriptorById(NvxSettings* store, uint8_t id, VeskServerDescriptor* out);

// The keychain side of a key. readKeychainItem marks the key keychain-backed and reads its
// item: *outFound 1 when an item was read whole (it becomes the value; the key is then not
// default-only); an item that cannot be read whole is deleted and counts as not found. 2
// when memory runs out.
int NvxSettings_readKeychainItem(NvxSettingsSection* section, NvxSettingsKey* key, int* outFound);
// Writes the value's bytes as the key's item (deletes the item when the key has no value).
int NvxSettings_writeKeychainItem(NvxSettingsSection* section, NvxSettingsKey* key);
// "<section>.<key>" in the caller's buffer when it fits with its terminator, else in a
// new allocation (free it when *outName != buffer). 2 when memory runs out.
int NvxSettings_keychainItemName(const char* section, const char* key, char* buffer, size_t bufferSize, char** outName);
