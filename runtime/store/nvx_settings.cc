/*
 * Keeps settings as sections of named text values, found through two hash tables and saved in the
 * order of their creation. A new store is filled in layers: keychain items and built-in defaults,
 * then the user's file or, failing that, the bundle's. The load state tells the setter which layer
 * a value comes from, and so whether it is saved, makes the store dirty or reaches listeners.
 * Keychain-backed values go to the keychain as they are set; the others wait for a save. The typed
 * getters and setters convert to and from text around one lookup and one setter.
 */
#include "runtime/store/nvx_settings.h"

#include <cinttypes>
#include <cstdio>
#include <cstring>

#include "runtime/core/nvx_bytes.h"
#include "runtime/core/nvx_globals.h"
#include "runtime/core/nvx_memory.h"
#include "runtime/core/nvx_status.h"
#include "runtime/core/nvx_string.h"
#include "runtime/core/nvx_utf8.h"
#include "runtime/device/nvx_client.h"
#include "runtime/io/nvx_file.h"
#include "runtime/io/nvx_record_file.h"
#include "runtime/store/nvx_ini.h"
#include "runtime/store/nvx_keychain.h"
#include "runtime/store/nvx_settings_format.h"
#include "sdk/foundation/log.h"

namespace ini = nvx_settings_format;

namespace {

constexpr uint16_t kInitialListeners = 2;
// Room for the section's name, a dot, the key's name and the closing NUL: item names of up to 31
// characters stay in the buffer, longer ones are allocated.
constexpr size_t kItemNameBuffer = 32;
constexpr size_t kBinaryBuffer = 128;

// The page servers' host names and master keys come from whoever runs the servers; the
// operator supplies them through the bundle's settings file. Built in are only the
// schemes and ports, on host names that can never resolve.
#define NVX_GLOBAL_HOST "global.vesk.invalid"
#define NVX_CHINA_HOST "cn.vesk.invalid"
#define NVX_THUMBNAILS_HOST "thumbnails.vesk.invalid"

// One built-in key. With the keychain flag the keychain is asked first, and the row's value is
// used only when no item is found. A row without a value still creates its key, so that a keychain
// key carries its mark before a file is read.
struct Default {
  const char* section;
  const char* key;
  const char* value;  // null: no default
  bool keychain;
};

// The order of the rows is the order in which keys are created, and with it the order of the lines
// in a saved file. A later row of a section that already exists joins that section.
const Default kDefaults[] = {
    {ini::kGeneralSection, ini::kImagesKey, "2", false},
    {ini::kGeneralSection, ini::kImagesOnKey, "1", false},
    {ini::kGeneralSection, ini::kCampaignKey, nullptr, true},
    {ini::kGeneralSection, ini::kBuildVersionKey, NVX_CLIENT_BUILD, false},
    {ini::kGeneralSection, ini::kRenderModeKey, "100", false},
    {ini::kGeneralSection, ini::kDefaultFontKey, "0", false},
    {ini::kVeskServerSection, ini::kSocketKey, "socket://" NVX_GLOBAL_HOST ":1080", false},
    {ini::kVeskServerSection, ini::kHttpKey, "http://" NVX_GLOBAL_HOST ":80", false},
    {ini::kVeskServerSection, ini::kClusterKey, "1", false},
    {ini::kVeskServerSection, ini::kBrandServerKey, "zarvo", true},
    {ini::kVeskServerSection, ini::kDefaultServerTypeKey, ini::kServerTypeSocket, false},
    {ini::kVeskServerSection, ini::kEnableSocketsKey, "TRUE", false},
    {ini::kVeskServerSection, ini::kSocketLingerKey, "-1", false},
    {ini::kVeskServerSection, ini::kUseThumbnailsServerKey, "((signed char)1)", false},
    {ini::kVeskServerSection, ini::kUseEncryptionKey, "TRUE", false},
    {ini::kEncryptionSection, ini::kMasterKeyKey, nullptr, false},  // the global server's key: none built in
    {ini::kCookiesSection, ini::kHostKey, nullptr, true},
    {ini::kCookiesSection, ini::kAuthKey, nullptr, true},
    {ini::kEncryptionSection, ini::kSignatureKey, nullptr, true},
    {ini::kEncryptionSection, ini::kPublicKeyKey, nullptr, true},
    {ini::kEncryptionSection, ini::kEncryptionCookieKey, nullptr, true},
    {ini::kEncryptionSection, ini::kExpireHighKey, nullptr, true},
    {ini::kEncryptionSection, ini::kExpireLowKey, nullptr, true},
    {ini::kEncryptionSection, ini::kSaltKey, nullptr, true},
    {ini::kTrafficRoutingSection, ini::kRoutingVersionKey, nullptr, true},
    {ini::kGeneralSection, ini::kCampaignVersionKey, nullptr, true},
    {ini::kGeneralSection, ini::kSplashVersionKey, nullptr, true},
};
static_assert(sizeof(kDefaults) / sizeof(kDefaults[0]) == 27);

// Sorted by id for the binary search.
const VeskServerDescriptor kServers[NVX_SERVER_DESCRIPTOR_COUNT] = {
    {NVX_SERVER_GLOBAL, "socket://" NVX_GLOBAL_HOST ":1080", "http://" NVX_GLOBAL_HOST ":80", nullptr},
    {NVX_SERVER_CHINA, "socket://" NVX_CHINA_HOST ":1080", "http://" NVX_CHINA_HOST ":80", nullptr},
    {NVX_SERVER_THUMBNAILS, "socket://" NVX_THUMBNAILS_HOST ":1080", "http://" NVX_THUMBNAILS_HOST ":80", nullptr},
};

// ---- Records ----

constexpr uint32_t kInitialBuckets = 64;

// FNV-1a over the text, continued from `hash`.
uint32_t HashText(uint32_t hash, const char* text) {
  // The bytes are taken as unsigned, so that a name with bytes above 127 gets the same hash
  // whether or not the platform's char is signed.
  for (const unsigned char* p = reinterpret_cast<const unsigned char*>(text); *p; ++p) hash = (hash ^ *p) * 16777619u;
  return hash;
}

constexpr uint32_t kHashSeed = 2166136261u;

uint32_t SectionHash(const char* section) { return HashText(kHashSeed, section); }

// A key's hash covers its section's name, a separator no name holds, and its own name.
uint32_t KeyHash(const char* section, const char* key) {
  // Without the separator, section "ab" with key "c" and section "a" with key "bc" would feed the
  // same bytes to the hash and land in one chain.
  return HashText((HashText(kHashSeed, section) ^ 0xFFu) * 16777619u, key);
}

// Adds the record (a section or a key) to its table, which doubles whenever it holds as
// many records as buckets. When the table cannot grow its chains grow longer instead;
// only a table without any bucket fails.
template <typename Record>
int TableAdd(NvxSettingsTable* table, Record* record) {
  // Bucket counts are powers of two, so that the count minus one works as a mask for the hash. The
  // first table has 64 buckets; when the 65th record comes, the count equals the buckets and 128
  // are made before it is linked.
  if (table->count >= table->bucketCount) {
    uint32_t grown = table->bucketCount ? table->bucketCount * 2 : kInitialBuckets;
    auto** buckets = static_cast<void**>(NvxMemory_calloc(grown, sizeof(void*)));
    if (buckets) {
      for (uint32_t b = 0; b < table->bucketCount; ++b) {
        Record* r = static_cast<Record*>(table->buckets[b]);
        while (r) {
          // The next record is read before the link is overwritten. The stored hash is enough to
          // find the new bucket, so no name is hashed again.
          Record* next = r->nextInBucket;
          uint32_t to = r->hash & (grown - 1);
          r->nextInBucket = static_cast<Record*>(buckets[to]);
          buckets[to] = r;
          r = next;
        }
      }
      NvxMemory_free(table->buckets);
      table->buckets = buckets;
      table->bucketCount = grown;
    } else if (!table->bucketCount) {
      return NVX_NO_MEMORY;
    }
  }
  uint32_t b = record->hash & (table->bucketCount - 1);
  record->nextInBucket = static_cast<Record*>(table->buckets[b]);
  table->buckets[b] = record;
  table->count++;
  return NVX_OK;
}

void FreeKey(NvxSettingsKey* key) {
  NvxMemory_free(key->name);
  NvxMemory_free(key->value);
  NvxMemory_free(key);
}

// Frees the section and its keys without unlinking them from the hash tables. It therefore fits
// only a section that never got into a table, or a store that is being torn down.
void FreeSection(NvxSettingsSection* section) {
  for (NvxSettingsKey* key = section->firstKey; key;) {
    NvxSettingsKey* next = key->next;
    FreeKey(key);
    key = next;
  }
  NvxMemory_free(section->name);
  NvxMemory_free(section);
}

// The item is the address of the vector's slot, not the text itself, hence the extra step through
// the pointer.
void FreeText(void* item) { NvxMemory_free(*static_cast<char**>(item)); }

NvxSettingsSection* FindSection(const NvxSettings* store, const char* name) {
  // Before the first section is added there is no bucket array, and the mask below would be made
  // from a count of zero.
  if (!store->sectionTable.bucketCount) return nullptr;
  uint32_t hash = SectionHash(name);
  auto* section =
      static_cast<NvxSettingsSection*>(store->sectionTable.buckets[hash & (store->sectionTable.bucketCount - 1)]);
  while (section && (section->hash != hash || strcmp(section->name, name) != 0)) section = section->nextInBucket;
  return section;
}

// Keys of all sections share one table, so a match needs the section object as well as the name.
// The hash is compared first and spares most string comparisons.
NvxSettingsKey* FindKey(const NvxSettings* store, const NvxSettingsSection* section, const char* name) {
  if (!store->keyTable.bucketCount) return nullptr;
  uint32_t hash = KeyHash(section->name, name);
  auto* key = static_cast<NvxSettingsKey*>(store->keyTable.buckets[hash & (store->keyTable.bucketCount - 1)]);
  while (key && (key->hash != hash || key->section != section || strcmp(key->name, name) != 0)) {
    key = key->nextInBucket;
  }
  return key;
}

// Finds the key, making it and its section where they are missing. A new key has no value, so a
// lookup still reports it as missing, and it counts as default-only until something other than a
// built-in default sets it. New records go to the end of their lists, which fixes the order of a
// save. When memory runs out for the key, a section just made for it stays in the store, empty,
// and adds no line to a save.
int FindOrCreate(NvxSettings* store, const char* sectionName, const char* keyName, NvxSettingsSection** outSection,
                 NvxSettingsKey** outKey) {
  NvxSettingsSection* section = FindSection(store, sectionName);
  if (!section) {
    section = static_cast<NvxSettingsSection*>(NvxMemory_calloc(1, sizeof(NvxSettingsSection)));
    if (!section) return NVX_NO_MEMORY;
    section->name = NvxString_duplicate(sectionName);
    section->hash = SectionHash(sectionName);
    // The table comes before the list: when it fails, nothing points to the section yet and it can
    // simply be freed. The key below follows the same order.
    int status = section->name ? TableAdd(&store->sectionTable, section) : NVX_NO_MEMORY;
    if (status != NVX_OK) {
      FreeSection(section);
      return status;
    }
    (store->lastSection ? store->lastSection->next : store->firstSection) = section;
    store->lastSection = section;
  }
  NvxSettingsKey* key = FindKey(store, section, keyName);
  if (!key) {
    key = static_cast<NvxSettingsKey*>(NvxMemory_calloc(1, sizeof(NvxSettingsKey)));
    if (!key) return NVX_NO_MEMORY;
    key->name = NvxString_duplicate(keyName);
    key->defaultOnly = 1;
    key->section = section;
    key->hash = KeyHash(sectionName, keyName);
    int status = key->name ? TableAdd(&store->keyTable, key) : NVX_NO_MEMORY;
    if (status != NVX_OK) {
      FreeKey(key);
      return status;
    }
    (section->lastKey ? section->lastKey->next : section->firstKey) = key;
    section->lastKey = key;
  }
  *outSection = section;
  *outKey = key;
  return NVX_OK;
}

// Hands out the store's own text, not a copy: it lasts until the key is next set or deleted, or,
// when that happens inside a listener, until the outermost dispatch ends. A key without a value is
// reported like one that does not exist.
int Lookup(NvxSettings* store, const char* sectionName, const char* keyName, const char** out) {
  if (!store || !sectionName || !keyName || !out) return NVX_INVALID_ARGUMENT;
  NvxSettingsSection* section = FindSection(store, sectionName);
  NvxSettingsKey* key = section ? FindKey(store, section, keyName) : nullptr;
  if (!key || !key->value) return NVX_NO_SUCH_ITEM;
  *out = key->value;
  return NVX_OK;
}

// While listeners run, a replaced value may still be in a change record they hold: it is
// kept until the outermost dispatch has ended. Room for it is made before the value is
// replaced, so that nothing can fail afterwards.
int ReserveRetired(NvxSettings* store) {
  if (store->dispatchDepth == 0) return NVX_OK;
  uint16_t count = NvxVector_count(store->retired);
  if (NvxVector_capacity(store->retired) > count) return NVX_OK;
  return NvxVector_setCapacity(store->retired, int32_t(count) + 1);
}

// Takes over a replaced value. Outside a dispatch it is freed at once; inside one it joins the
// retired values, for which ReserveRetired has already made room.
void Retire(NvxSettings* store, char* value) {
  if (!value) return;
  if (store->dispatchDepth == 0 || NvxVector_append(store->retired, &value) != NVX_OK) NvxMemory_free(value);
}

bool Changed(const char* oldValue, const char* newValue) { return !oldValue || strcmp(oldValue, newValue) != 0; }

// ---- Keychain items ----

int ReadWholeItem(NvxKeychain* keychain, const char* name, char** outValue, bool* outFound) {
  *outValue = nullptr;
  *outFound = false;
  // A missing handle counts as a missing item, so that loading goes on with the defaults. Writing
  // treats it as an error instead.
  if (!keychain) return NVX_OK;
  uint32_t size = NvxKeychain_itemSize(keychain, NVX_SETTINGS_KEYCHAIN_NAMESPACE, name);
  // Size 0 means both an absent and an empty item, so an empty value stored in the keychain comes
  // back as not found.
  if (size == 0) return NVX_OK;
  auto* value = static_cast<char*>(NvxMemory_alloc(size + 1));
  if (!value) return NVX_NO_MEMORY;
  uint32_t length = 0;
  // The size came from an earlier call, so the data must still have exactly that length. Any
  // failure here becomes NVX_SHORT_READ, which the callers handle in their own ways: an ordinary
  // key drops the item, the legacy client fails the load.
  if (NvxKeychain_readItem(keychain, NVX_SETTINGS_KEYCHAIN_NAMESPACE, name, value, size, &length) != NVX_OK ||
      length != size) {
    NvxMemory_free(value);
    return NVX_SHORT_READ;
  }
  value[size] = 0;
  *outValue = value;
  *outFound = true;
  return NVX_OK;
}

// Holds an item's name for one scope, in its own buffer or in allocated memory. Look at status()
// before get(), which gives null when the name could not be made. Copying is ruled out because the
// copy's pointer would lead into the other object's buffer, or to memory that both would free.
class ItemName {
 public:
  ItemName(const char* section, const char* key) {
    status_ = NvxSettings_keychainItemName(section, key, buffer_, sizeof(buffer_), &name_);
  }
  ~ItemName() {
    if (name_ != buffer_) NvxMemory_free(name_);
  }
  ItemName(const ItemName&) = delete;
  ItemName& operator=(const ItemName&) = delete;
  int status() const { return status_; }
  const char* get() const { return name_; }

 private:
  char buffer_[kItemNameBuffer];
  char* name_ = nullptr;
  int status_;
};

// An older release kept the client identity under another name: move it to the key's
// own item.
int MigrateLegacyClient(NvxSettingsSection* section, NvxSettingsKey* key) {
  NvxKeychain* keychain = NvxKeychain_get();
  char* value = nullptr;
  bool found = false;
  int status = ReadWholeItem(keychain, ini::kLegacyClientItem, &value, &found);
  if (status == NVX_SHORT_READ) return NVX_FAILED;
  if (status != NVX_OK || !found) return status;
  key->value = value;
  key->defaultOnly = 0;
  // The key already has the value, so a failed write still leaves the client known for this run.
  // The old item then stays where it is, and the next start finds no item of the new name and
  // tries the move again.
  status = NvxSettings_writeKeychainItem(section, key);
  // The old item goes only once the new one holds the value.
  if (status == NVX_OK) NvxKeychain_deleteItem(keychain, NVX_SETTINGS_KEYCHAIN_NAMESPACE, ini::kLegacyClientItem);
  return NVX_OK;
}

// ---- Loading ----

int LoadKey(void* userData, const char* section, const char* key, const char* value, size_t valueLength) {
  auto* store = static_cast<NvxSettings*>(userData);
  int status = NvxSettings_setStringN(store, section, key, value, valueLength);
  // A line the store refuses (a name it could never write back) is skipped like any
  // malformed line; only a memory shortage stops the load.
  return status == NVX_NO_MEMORY ? status : NVX_OK;
}

// What the writer never puts in a file: text holding one of these was not left whole by
// it. An empty file is what it writes when nothing is to be saved.
const char* DamageOf(const char* text, int32_t length) {
  if (length == 0) return nullptr;
  if (memchr(text, 0, size_t(length))) return "holds a NUL byte";
  if (NvxUtf8_validPrefixLength(text, length) != length) return "holds bytes that are not UTF-8 text";
  // Only a cut inside a line shows here. Text that ends exactly after a line break looks whole and
  // is loaded as it is.
  if (text[length - 1] != '\n') return "is cut short (its last line has no end)";
  return nullptr;
}

// Loads the INI file into the store. NVX_NOT_FOUND when nothing is at the path; NVX_FAILED
// when the file cannot be used: the user's file is then kept aside (and when it cannot
// be moved, the store may no longer save), the bundle's only logged.
int LoadFile(NvxSettings* store, const char* path, bool userFile) {
  uint8_t* data = nullptr;
  int32_t length = 0;
  char why[160];
  int status = NvxFile_readAllLimited(path, NVX_SETTINGS_MAX_FILE_BYTES, &data, &length, why, sizeof(why));
  if (status == NVX_NOT_FOUND || status == NVX_NO_MEMORY) return status;
  const char* text = reinterpret_cast<const char*>(data);
  // Only the user's file is measured against what the writer produces. The bundle's file comes
  // from elsewhere, and a last line without an end is no sign of damage there.
  if (status == NVX_OK && userFile) {
    if (const char* damage = DamageOf(text, length)) {
      snprintf(why, sizeof(why), "%s", damage);
      status = NVX_FAILED;
    }
  }
  if (status != NVX_OK) {
    NvxMemory_free(data);
    if (!userFile) {
      sdk::Log::write("%s %s: the built-in settings stand", path, why);
    } else if (NvxFile_keepAside(path, why) != NVX_OK) {
      // The damaged file is still in place, so from now on a save reports NVX_WRITE_FAILED instead
      // of overwriting it.
      store->userFileBlocked = 1;
    }
    return NVX_FAILED;
  }
  status = NvxIni_parse(text, size_t(length), LoadKey, store);
  NvxMemory_free(data);
  return status;
}

// Fills a new store, and the order matters. Keychain keys must be marked before a file is read,
// because the setter ignores file lines only for keys that carry the mark. Defaults come before
// the file, so that its lines replace them. When neither file can be used the store still works,
// on its defaults and keychain items.
int Load(NvxSettings* store, const char* bundleFile, const char* userFile) {
  store->loadState = NVX_SETTINGS_LOADING_DEFAULTS;
  NvxSettingsSection* section = nullptr;
  NvxSettingsKey* key = nullptr;
  // The client identity is handled apart from the table, as it has a second place to look: when
  // its own item is missing, the legacy item is moved over.
  int status = FindOrCreate(store, ini::kCookiesSection, ini::kClientKey, &section, &key);
  if (status != NVX_OK) return status;
  int found = 0;
  status = NvxSettings_readKeychainItem(section, key, &found);
  if (status != NVX_OK) return status;
  if (!found) {
    status = MigrateLegacyClient(section, key);
    if (status != NVX_OK) return status;
  }

  for (const Default& row : kDefaults) {
    status = FindOrCreate(store, row.section, row.key, &section, &key);
    if (status != NVX_OK) return status;
    found = 0;
    if (row.keychain) {
      status = NvxSettings_readKeychainItem(section, key, &found);
      if (status != NVX_OK) return status;
    }
    // An item found in the keychain wins over the row's value. The default is set while the state
    // is still loading defaults, which keeps it out of the keychain and, as the key stays
    // default-only, out of the saved file.
    if (!found && row.value) {
      status = NvxSettings_setString(store, row.section, row.key, row.value, -1);
      if (status != NVX_OK) return status;
    }
  }

  // The bundle's file stands in for a user file that is not there, or was damaged.
  store->loadState = NVX_SETTINGS_LOADING_USER_FILE;
  status = LoadFile(store, userFile, true);
  if (status == NVX_NOT_FOUND || status == NVX_FAILED) {
    // In this state a value that differs from the one already there makes the store dirty, so the
    // next save writes the bundle's values into a user file, and later starts read that one.
    // Values from the user's file leave the store clean.
    store->loadState = NVX_SETTINGS_LOADING_BUNDLE_FILE;
    status = LoadFile(store, bundleFile, false);
    if (status == NVX_NOT_FOUND || status == NVX_FAILED) status = NVX_OK;
  }
  store->loadState = NVX_SETTINGS_READY;
  return status;
}

// ---- Saving ----

// Under the file's own path, so that the line names the file the user can look for.
void LogNotSaved(const char* path, const char* why) {
  char* mapped = nullptr;
  NvxPlatformFile_resolvePath(path, &mapped);
  sdk::Log::write("%s could not be saved: %s", mapped ? mapped : path, why);
  NvxMemory_free(mapped);
}

// One written line: a section line (key null), a key line, or the empty line after a
// section (section null).
struct SaveLine {
  // Both pointers are borrowed from the store, so the lines hold only while its sections and keys
  // stay as they are.
  NvxSettingsSection* section;
  NvxSettingsKey* key;
};

// The lines of a save, in an array of any length.
struct SaveLines {
  SaveLine* lines;
  uint32_t count;
  uint32_t capacity;
};

int AddLine(SaveLines* out, NvxSettingsSection* section, NvxSettingsKey* key) {
  if (out->count == out->capacity) {
    uint32_t grown = out->capacity ? out->capacity * 2 : 64;
    // The capacity has 32 bits: 2147483648 doubled wraps to 0, which would ask for an array
    // smaller than the one in use.
    if (grown <= out->capacity) return NVX_OVERFLOW;
    auto* lines = static_cast<SaveLine*>(NvxMemory_realloc(out->lines, size_t(grown) * sizeof(SaveLine)));
    if (!lines) return NVX_NO_MEMORY;
    out->lines = lines;
    out->capacity = grown;
  }
  out->lines[out->count++] = SaveLine{section, key};
  return NVX_OK;
}

// The items pointer given to the record file writer is the SaveLines itself, not its array, so the
// element is looked up here.
void* SaveLineAt(void* items, uint32_t index) { return &static_cast<SaveLines*>(items)->lines[index]; }

// Keys still at their built-in default are left out, so that a new default in a later build
// reaches the user. Keychain-backed values must not appear in the file, and a key without a value
// has nothing to write.
bool IsSaved(const NvxSettingsKey* key) { return key->value && !key->keychainBacked && !key->defaultOnly; }

int CollectLines(NvxSettings* store, SaveLines* lines) {
  for (NvxSettingsSection* section = store->firstSection; section; section = section->next) {
    bool opened = false;
    for (NvxSettingsKey* key = section->firstKey; key; key = key->next) {
      if (!IsSaved(key)) continue;
      // The section line waits for the first key that is saved, so a section without one leaves no
      // trace. A section with two saved keys gives four lines: its own, the two keys and the empty
      // one.
      int status = opened ? NVX_OK : AddLine(lines, section, nullptr);
      opened = true;
      if (status == NVX_OK) status = AddLine(lines, section, key);
      if (status != NVX_OK) return status;
    }
    if (opened) {
      int status = AddLine(lines, nullptr, nullptr);
      if (status != NVX_OK) return status;
    }
  }
  return NVX_OK;
}

int ProduceLine(NvxRecordFileOutputLine* out) {
  // The cleanup call finds nothing to do, since a text made here is handed over with the flag that
  // has it freed.
  if (out->flags & NVX_RECORD_CLEANUP) return 1;
  auto* line = static_cast<SaveLine*>(out->item);
  if (!line->section) return 1;  // the empty line
  out->text = line->key ? NvxIni_formatKeyLine(line->key->name, line->key->value)
                        : NvxIni_formatSectionLine(line->section->name);
  if (!out->text) {
    out->status = NVX_NO_MEMORY;
    return 1;
  }
  out->flags |= NVX_RECORD_FREE_TEXT;
  return 1;
}

}  // namespace

// ---- Store ----

int NvxSettings_create(NvxSettings** out, const char* bundleFile, const char* userFile) {
  if (!out) return NVX_INVALID_ARGUMENT;
  *out = nullptr;
  if (!bundleFile || !userFile) return NVX_INVALID_ARGUMENT;
  auto* store = static_cast<NvxSettings*>(NvxMemory_calloc(1, sizeof(NvxSettings)));
  if (!store) return NVX_NO_MEMORY;
  int status = NvxListenerList_create(&store->listeners, kInitialListeners);
  if (status == NVX_OK) status = NvxVector_create(&store->retired, sizeof(char*), FreeText, 0);
  if (status == NVX_OK) status = Load(store, bundleFile, userFile);
  if (status != NVX_OK) {
    // Serves a half-built store as well: the record was zeroed, so whatever was not made yet is a
    // null pointer or an empty list.
    NvxSettings_destroy(store);
    return status;
  }
  *out = store;
  return NVX_OK;
}

// Unsaved changes are dropped, not written. A listener must not call this, because the setter that
// is telling it still uses the store afterwards. Keys are freed through their sections; the tables
// own just their bucket arrays.
void NvxSettings_destroy(NvxSettings* store) {
  if (!store) return;
  for (NvxSettingsSection* section = store->firstSection; section;) {
    NvxSettingsSection* next = section->next;
    FreeSection(section);
    section = next;
  }
  NvxMemory_free(store->sectionTable.buckets);
  NvxMemory_free(store->keyTable.buckets);
  NvxListenerList_destroy(store->listeners);
  NvxVector_destroy(store->retired);
  NvxMemory_free(store);
}

NvxSettings* NvxSettings_get(void) { return static_cast<NvxSettings*>(NvxGlobals_get()->settings); }

// ---- Getters ----

int NvxSettings_getString(NvxSettings* store, const char* section, const char* key, const char** out) {
  return Lookup(store, section, key, out);
}

// The first character decides: '0', 'F' and 'N' mean false and anything else is true, the empty
// text included. The default "((signed char)1)" starts with a parenthesis and so reads as true.
int NvxSettings_getBool(NvxSettings* store, const char* section, const char* key, bool* out) {
  const char* value = nullptr;
  int status = Lookup(store, section, key, &value);
  if (status != NVX_OK) return status;
  *out = !(value[0] == '0' || value[0] == 'F' || value[0] == 'N');
  return NVX_OK;
}

int NvxSettings_getUInt(NvxSettings* store, const char* section, const char* key, uint32_t* out) {
  const char* value = nullptr;
  int status = Lookup(store, section, key, &value);
  if (status != NVX_OK) return status;
  uint8_t overflow = 0;
  uint32_t v = NvxString_parseUInt(value, nullptr, 10, &overflow);
  if (overflow) return NVX_OVERFLOW;
  *out = v;
  return NVX_OK;
}

int NvxSettings_getInt(NvxSettings* store, const char* section, const char* key, int32_t* out) {
  const char* value = nullptr;
  int status = Lookup(store, section, key, &value);
  if (status != NVX_OK) return status;
  *out = NvxString_toInt(value);
  return NVX_OK;
}

// To learn the size, pass a null buffer with capacity 0: the length is reported before the
// capacity is checked, and NVX_FAILED follows unless the data is empty.
int NvxSettings_getBinary(NvxSettings* store, const char* section, const char* key, uint8_t* buffer, uint32_t capacity,
                          uint32_t* outLength) {
  if (!outLength || (!buffer && capacity)) return NVX_INVALID_ARGUMENT;
  const char* value = nullptr;
  int status = Lookup(store, section, key, &value);
  if (status != NVX_OK) return status;
  size_t length = strlen(value);
  // The first pass only measures. A negative result means text that cannot be decoded; it gives
  // NVX_FAILED too, but leaves the caller's length as it was.
  int64_t needed = NvxBase64_decode(value, length, nullptr, 0);
  if (needed < 0) return NVX_FAILED;
  *outLength = uint32_t(needed);
  if (uint64_t(needed) > capacity) return NVX_FAILED;
  if (needed > 0) NvxBase64_decode(value, length, buffer, capacity);
  return NVX_OK;
}

// ---- Setters ----

int NvxSettings_setStringN(NvxSettings* store, const char* sectionName, const char* keyName, const char* text,
                           size_t length) {
  if (!store || !sectionName || !keyName || !text) return NVX_INVALID_ARGUMENT;
  // A name that would not read back as itself could add or replace other keys in the
  // file (a key "MasterKey=x", a section "VeskServer]"): it is refused.
  if (!NvxIni_isWritableSection(sectionName) || !NvxIni_isWritableKey(keyName)) return NVX_INVALID_ARGUMENT;
  // The file's reader takes text that is not UTF-8 for damage: such a value would cost
  // every setting at the next start.
  if (length > size_t(INT32_MAX) || NvxUtf8_validPrefixLength(text, int32_t(length)) != int32_t(length))
    return NVX_INVALID_ARGUMENT;
  NvxSettingsSection* section = nullptr;
  NvxSettingsKey* key = nullptr;
  int status = FindOrCreate(store, sectionName, keyName, &section, &key);
  if (status != NVX_OK) return status;
  uint8_t state = store->loadState;
  bool loadingFile = state == NVX_SETTINGS_LOADING_BUNDLE_FILE || state == NVX_SETTINGS_LOADING_USER_FILE;
  // Whatever a file says about a keychain-backed key is ignored, so that a line in it cannot
  // replace the value from the keychain.
  if (loadingFile && key->keychainBacked) return NVX_OK;
  status = ReserveRetired(store);
  if (status != NVX_OK) return status;

  // The text arrives in the escaped form of the file and is kept unescaped: a backslash followed
  // by n becomes one line break.
  char* value = NvxIni_unescape(text, length, nullptr);
  if (!value) return NVX_NO_MEMORY;
  char* old = key->value;
  key->value = value;
  // The keychain is written before the store is marked dirty and before listeners are told. When
  // it refuses, the old pointer goes back and nobody has seen the new value.
  if (key->keychainBacked && state != NVX_SETTINGS_LOADING_DEFAULTS) {
    status = NvxSettings_writeKeychainItem(section, key);
    if (status != NVX_OK) {
      key->value = old;
      NvxMemory_free(value);
      return status;
    }
  }
  if (state != NVX_SETTINGS_LOADING_DEFAULTS) {
    // From here on the key is saved, even when its text equals the default. Such a set alone does
    // not make the store dirty, so the line appears with the next real change.
    key->defaultOnly = 0;
    if (state == NVX_SETTINGS_READY || state == NVX_SETTINGS_LOADING_BUNDLE_FILE) {
      if (Changed(old, value)) store->dirty = 1;
    }
    // A set made by a listener is stored like any other, but tells no listeners: they
    // are being told about the change that caused it.
    if (state == NVX_SETTINGS_READY && store->dispatchDepth == 0) {
      // Listeners are told of a repeated value too, and the old text is null for a first one. Both
      // texts are the store's own, not copies.
      NvxSettingsChange change = {section->name, key->name, old, value};
      store->dispatchDepth++;
      NvxListenerList_dispatch(store->listeners, 0, &change);
      // A listener may have set this same key again. The value made above is then among the
      // retired ones and is freed here, so nothing after this line may use it; key->value holds
      // the current text.
      if (--store->dispatchDepth == 0) NvxVector_clear(store->retired);
    }
  }
  // The old text had to outlast the dispatch, as the change record pointed to it. For a set made
  // by a listener the depth is still above zero, and the text is kept instead of freed.
  Retire(store, old);
  return NVX_OK;
}

// A negative length means that the text ends at its NUL.
int NvxSettings_setString(NvxSettings* store, const char* section, const char* key, const char* text, int32_t length) {
  if (!text) return NVX_INVALID_ARGUMENT;
  return NvxSettings_setStringN(store, section, key, text, length < 0 ? strlen(text) : size_t(length));
}

int NvxSettings_setInt(NvxSettings* store, const char* section, const char* key, int32_t value) {
  // The longest text, "-2147483648", takes 12 bytes with its NUL.
  char text[16];
  snprintf(text, sizeof(text), "%" PRId32, value);
  return NvxSettings_setString(store, section, key, text, -1);
}

// The number goes through the signed setter, so values above 2147483647 are stored as negative
// text: 4294967295 becomes "-1".
int NvxSettings_setUInt(NvxSettings* store, const char* section, const char* key, uint32_t value) {
  return NvxSettings_setInt(store, section, key, static_cast<int32_t>(value));
}

int NvxSettings_setBool(NvxSettings* store, const char* section, const char* key, bool value) {
  return NvxSettings_setString(store, section, key, value ? "TRUE" : "FALSE", -1);
}

int NvxSettings_setBinary(NvxSettings* store, const char* section, const char* key, const uint8_t* bytes,
                          uint32_t length) {
  if (!bytes && length) return NVX_INVALID_ARGUMENT;
  char local[kBinaryBuffer];
  size_t needed = NvxBase64_encode(bytes, length, nullptr, 0);
  // The closing NUL needs a byte of its own, so up to 127 characters use the local buffer and 128
  // are already allocated.
  char* text = needed < sizeof(local) ? local : static_cast<char*>(NvxMemory_alloc(needed + 1));
  if (!text) return NVX_NO_MEMORY;
  NvxBase64_encode(bytes, length, text, needed);
  text[needed] = 0;
  // Base64 text holds no backslash, so the setter's unescaping leaves it unchanged.
  int status = NvxSettings_setStringN(store, section, key, text, needed);
  if (text != local) NvxMemory_free(text);
  return status;
}

// Takes the value away but keeps the key's record, with its place in the order and its keychain
// mark, so that a later set finds it again. Unlike a set, it tells no listeners.
int NvxSettings_deleteKey(NvxSettings* store, const char* sectionName, const char* keyName) {
  if (!store || !sectionName || !keyName) return NVX_INVALID_ARGUMENT;
  NvxSettingsSection* section = FindSection(store, sectionName);
  NvxSettingsKey* key = section ? FindKey(store, section, keyName) : nullptr;
  if (!key || !key->value) return NVX_NO_SUCH_ITEM;
  uint8_t state = store->loadState;
  int status = ReserveRetired(store);
  if (status != NVX_OK) return status;
  char* old = key->value;
  key->value = nullptr;
  if (key->keychainBacked && state != NVX_SETTINGS_LOADING_DEFAULTS) {
    // The item goes with the value, or an identity the user deleted would come back at
    // the next start.
    status = NvxSettings_writeKeychainItem(section, key);
    if (status != NVX_OK) {
      key->value = old;
      return status;
    }
  }
  // A deleted key has no line in the saved file, so nothing records the deletion there: a key with
  // a built-in default has that default again after the next start.
  key->defaultOnly = state == NVX_SETTINGS_LOADING_DEFAULTS ? 1 : 0;
  if (state == NVX_SETTINGS_READY || state == NVX_SETTINGS_LOADING_BUNDLE_FILE) store->dirty = 1;
  Retire(store, old);
  return NVX_OK;
}

// ---- Listeners ----

int NvxSettings_addListener(NvxSettings* store, NvxListenerCallback callback, void* userData) {
  if (!store || !callback) return NVX_INVALID_ARGUMENT;
  return NvxListenerList_add(store->listeners, callback, userData);
}

int NvxSettings_removeListener(NvxSettings* store, NvxListenerCallback callback, void* userData) {
  if (!store || !callback) return NVX_INVALID_ARGUMENT;
  return NvxListenerList_remove(store->listeners, callback, userData);
}

// ---- Saving ----

int NvxSettings_save(NvxSettings* store, const char* path) {
  if (!store || !path) return NVX_INVALID_ARGUMENT;
  // A clean store counts as saved whatever the path, so saving it under another name writes no
  // file.
  if (!store->dirty) return NVX_OK;
  if (store->userFileBlocked) {
    // Logged once for each store, while every blocked save still returns the failure.
    if (!store->blockedSaveLogged) LogNotSaved(path, "a damaged file that could not be kept aside is in its place");
    store->blockedSaveLogged = 1;
    return NVX_WRITE_FAILED;
  }
  SaveLines lines = {nullptr, 0, 0};
  int status = CollectLines(store, &lines);
  // The record file writer logs its own failures.
  if (status == NVX_OK)
    status = NvxRecordFile_saveItems(path, &lines, lines.count, SaveLineAt, nullptr, ProduceLine, nullptr, false);
  else
    LogNotSaved(path, NvxStatus_describe(status));
  NvxMemory_free(lines.lines);
  // The flag falls only after a successful save, so a failed one is tried again by the next call.
  if (status == NVX_OK) store->dirty = 0;
  return status;
}

// Adds the traffic counted since the last flush to the stored total. The first counter keeps
// running and is read atomically; the second is the part already added. With 5000 running, 3000
// added and a stored total of 10000, the new total is 12000.
int NvxSettings_flushDataTraffic(NvxSettings* store) {
  if (!store) return NVX_INVALID_ARGUMENT;
  int64_t* counters = NvxGlobals_get()->dataTraffic;
  int64_t running = __atomic_load_n(&counters[0], __ATOMIC_RELAXED);
  if (running == counters[1]) return NVX_OK;
  uint32_t total = 0;
  if (NvxSettings_getUInt(store, ini::kDataTrafficSection, ini::kDataTrafficTotalKey, &total) != NVX_OK) total = 0;
  total += uint32_t(running - counters[1]);
  int status = NvxSettings_setUInt(store, ini::kDataTrafficSection, ini::kDataTrafficTotalKey, total);
  // The mark moves only when the new total was stored. After a failed set the same difference is
  // still open and the next flush adds it.
  if (status == NVX_OK) counters[1] = running;
  return status;
}

// ---- Server descriptors ----

int NvxSettings_getServerDescriptor(NvxSettings* store, uint8_t id, VeskServerDescriptor* out, uint8_t* outIds,
                                    int32_t capacity, int32_t* outCount) {
  if (out) {
    if (id == 0) {
      // Id 0 stands for the server named in the settings. The descriptor is filled aside, so that
      // a missing value leaves the caller's untouched; as no master key is built in, the call
      // gives NVX_NO_SUCH_ITEM until one is set. Its texts belong to the store and last only as
      // long as those settings do, while the fixed descriptors point to constants.
      VeskServerDescriptor configured = {0, nullptr, nullptr, nullptr};
      int status = Lookup(store, ini::kVeskServerSection, ini::kSocketKey, &configured.socketUrl);
      if (status == NVX_OK) status = Lookup(store, ini::kVeskServerSection, ini::kHttpKey, &configured.httpUrl);
      if (status == NVX_OK) status = Lookup(store, ini::kEncryptionSection, ini::kMasterKeyKey, &configured.masterKey);
      if (status != NVX_OK) return status;
      *out = configured;
    } else {
      int lo = 0, hi = NVX_SERVER_DESCRIPTOR_COUNT - 1;
      const VeskServerDescriptor* found = nullptr;
      while (lo <= hi && !found) {
        int mid = (lo + hi) / 2;
        if (kServers[mid].id == id)
          found = &kServers[mid];
        else if (kServers[mid].id < id)
          lo = mid + 1;
        else
          hi = mid - 1;
      }
      if (!found) return NVX_FAILED;
      *out = *found;
    }
  }
  if (outIds) {
    // A list that is too short gets no ids at all. The descriptor, when asked for in the same
    // call, has already been filled by then.
    if (capacity < NVX_SERVER_DESCRIPTOR_COUNT) return NVX_SETTINGS_ID_LIST_TOO_SHORT;
    for (int i = 0; i < NVX_SERVER_DESCRIPTOR_COUNT; ++i) outIds[i] = kServers[i].id;
    if (outCount) *outCount = NVX_SERVER_DESCRIPTOR_COUNT;
  }
  return NVX_OK;
}

int NvxSettings_getServerDescriptorById(NvxSettings* store, uint8_t id, VeskServerDescriptor* out) {
  if (!out) return NVX_INVALID_ARGUMENT;
  return NvxSettings_getServerDescriptor(store, id, out, nullptr, 0, nullptr);
}

// ---- Keychain side ----

int NvxSettings_keychainItemName(const char* section, const char* key, char* buffer, size_t bufferSize,
                                 char** outName) {
  if (!section || !key || !outName) return NVX_INVALID_ARGUMENT;
  size_t s = strlen(section), k = strlen(key);
  size_t needed = s + 1 + k + 1;
  // Sections and keys are joined as in "Cookies.Client", which needs 15 bytes with its NUL. The
  // result is the caller's buffer when it fits and new memory otherwise, so the caller must
  // compare the two and free the name when they differ.
  char* name = buffer && needed <= bufferSize ? buffer : static_cast<char*>(NvxMemory_alloc(needed));
  if (!name) return NVX_NO_MEMORY;
  memcpy(name, section, s);
  name[s] = '.';
  memcpy(name + s + 1, key, k + 1);
  *outName = name;
  return NVX_OK;
}

int NvxSettings_readKeychainItem(NvxSettingsSection* section, NvxSettingsKey* key, int* outFound) {
  if (!section || !key || !outFound) return NVX_INVALID_ARGUMENT;
  *outFound = 0;
  // The mark comes before anything that can fail or be missing. A key without an item is thus
  // still kept out of the files, and its later values go to the keychain.
  key->keychainBacked = 1;
  ItemName name(section->name, key->name);
  if (name.status() != NVX_OK) return name.status();
  NvxKeychain* keychain = NvxKeychain_get();
  char* value = nullptr;
  bool found = false;
  int status = ReadWholeItem(keychain, name.get(), &value, &found);
  if (status == NVX_SHORT_READ) {
    // An item that cannot be read whole is removed and reported as not found, so that a default
    // can stand in for it and the start does not fail.
    NvxKeychain_deleteItem(keychain, NVX_SETTINGS_KEYCHAIN_NAMESPACE, name.get());
    return NVX_OK;
  }
  if (status != NVX_OK || !found) return status;
  // The former text is freed at once and no listener is told, which fits loading, when nobody can
  // hold that text yet.
  NvxMemory_free(key->value);
  key->value = value;
  key->defaultOnly = 0;
  *outFound = 1;
  return NVX_OK;
}

// Makes the keychain agree with the key: a value is stored, and no value deletes the item. The
// text goes in without its NUL, which ReadWholeItem puts back.
int NvxSettings_writeKeychainItem(NvxSettingsSection* section, NvxSettingsKey* key) {
  if (!section || !key) return NVX_INVALID_ARGUMENT;
  ItemName name(section->name, key->name);
  if (name.status() != NVX_OK) return name.status();
  NvxKeychain* keychain = NvxKeychain_get();
  if (!keychain) return NVX_NO_MEMORY;
  if (!key->value) return NvxKeychain_deleteItem(keychain, NVX_SETTINGS_KEYCHAIN_NAMESPACE, name.get());
  return NvxKeychain_writeItem(keychain, NVX_SETTINGS_KEYCHAIN_NAMESPACE, name.get(), key->value,
                               uint32_t(strlen(key->value)));
}
