/*
 * Stores named items in the platform keychain, with a number as the namespace. An item is found by
 * its class, its type, which carries the namespace, and its account, which carries the name;
 * leaving out the last or the last two widens a deletion to a namespace or to everything. The
 * calls go straight to the platform and keep no copy. Streams work on whole items: the input
 * stream is filled when opened, and the output stream collects its bytes and stores them when
 * first destroyed.
 */
#include "runtime/store/nvx_keychain.h"

#include <cstring>
#include <memory>
#include <vector>

#include "runtime/core/nvx_memory.h"
#include "runtime/core/nvx_status.h"
#include "runtime/core/nvx_string.h"
#include "runtime/io/nvx_stream.h"
#include "runtime/io/nvx_stream_impl.h"
#include "sdk/security/keychain.h"

// The handle stands for the application's keychain; the items themselves live in the
// platform keychain, reached afresh on every call.
struct NvxKeychain {
  // There is no state to keep; callers only need a non-null handle, which the functions check for.
  uint8_t unused;
};

namespace {

// Starting size and growth step given to the memory stream that collects written bytes.
constexpr int32_t kWriteStreamCapacity = 64;
constexpr int32_t kWriteStreamGrowth = 32;

// Names exactly one item. Reading, updating and deleting a single item all use it, so they agree
// on what identifies the item.
sdk::KeychainQuery Query(uint32_t ns, const char* name) {
  sdk::KeychainQuery q;
  q.itemClass = sdk::KeychainClass::kInternetPassword;
  q.service = std::string();
  q.account = std::string(name);
  q.type = ns;
  return q;
}

// The item's data; false when there is none.
bool Copy(uint32_t ns, const char* name, std::vector<uint8_t>* data) {
  std::vector<sdk::KeychainItem> found;
  if (sdk::Keychain::shared()->copyMatching(Query(ns, name), &found) != sdk::kKeychainSuccess) return false;
  *data = std::move(found.front().data);
  return true;
}

// Meant for deletions: an item that was not there counts as success, so deleting twice is fine.
int StatusOf(int keychainStatus) {
  switch (keychainStatus) {
    case sdk::kKeychainSuccess:
    case sdk::kKeychainItemNotFound: return NVX_OK;
    case sdk::kKeychainParamError: return NVX_INVALID_ARGUMENT;
    default: return NVX_FAILED;
  }
}

int Remove(const sdk::KeychainQuery& query) { return StatusOf(sdk::Keychain::shared()->remove(query)); }

// Frees the handle only; the items stay in the platform keychain. The pointer is cleared so that a
// later NvxKeychain_get does not return freed memory.
void ShutdownKeychain(NvxGlobals* globals) {
  NvxKeychain_destroyHandle(static_cast<NvxKeychain*>(globals->keychain));
  globals->keychain = nullptr;
}

// ---- The write stream (kind 128) ----

struct WriteStream {
  // Must stay the first member: the stream functions cast the NvxStream pointer back to
  // WriteStream.
  NvxStream base;
  NvxStream* bytes;  // collects what is written
  // Borrowed, and used at the first destroy, so the handle must live at least until then.
  NvxKeychain* handle;
  // Own copy, as the caller's text need not last until the stream is destroyed.
  char* name;
  uint32_t ns;
  uint8_t stored;  // the item was written at the first destroy
};

int32_t WsKind(NvxStream*) { return NVX_STREAM_KEYCHAIN_WRITE; }

int WsWrite(NvxStream* stream, const void* bytes, int32_t n, int32_t* outCount) {
  auto* ws = reinterpret_cast<WriteStream*>(stream);
  // After the item is stored, more bytes could not reach it, so a late write fails and reports 0
  // bytes.
  if (ws->stored) {
    if (outCount) *outCount = 0;
    return NVX_FAILED;
  }
  return ws->bytes->write(ws->bytes, bytes, n, outCount);
}

// The first destroy stores the item, whatever freeRecord says; a non-zero freeRecord also releases
// the record. Closing with 0 and then freeing with 1 therefore writes once.
void WsDestroy(NvxStream* stream, int freeRecord) {
  auto* ws = reinterpret_cast<WriteStream*>(stream);
  if (!ws->stored) {
    // Set before the write, so a failed write is not tried again by the second destroy.
    ws->stored = 1;
    int32_t count = 0;
    uint8_t* data = NvxMemoryStream_data(ws->bytes, &count);
    // The old item is replaced only now, in one step: a failing write leaves it as it was.
    if (count > 0) {
      NvxKeychain_writeItem(ws->handle, ws->ns, ws->name, data, uint32_t(count));
    } else {
      // Nothing written means no item. This matches NvxKeychain_openInputStream, which treats an
      // empty item as absent.
      NvxKeychain_deleteItem(ws->handle, ws->ns, ws->name);
    }
  }
  // After a mere close the record stays valid and must still be destroyed with a non-zero
  // freeRecord.
  if (!freeRecord) return;
  ws->bytes->destroy(ws->bytes, 1);
  NvxMemory_free(ws->name);
  NvxMemory_free(ws);
}

}  // namespace

// Registers only the shutdown; the handle itself is made on the first NvxKeychain_get.
const NvxGlobalsModule NvxKeychain_globalsModule = {"keychain", NVX_STAGE_KEYCHAIN, nullptr, ShutdownKeychain};

// Creates the shared handle on first use. If that fails it returns null and stores nothing, so the
// next call tries again.
NvxKeychain* NvxKeychain_get(void) {
  NvxGlobals* globals = NvxGlobals_get();
  if (!globals->keychain) {
    NvxKeychain* handle = nullptr;
    if (NvxKeychain_createHandle(&handle) == NVX_OK) globals->keychain = handle;
  }
  return static_cast<NvxKeychain*>(globals->keychain);
}

int NvxKeychain_createHandle(NvxKeychain** out) {
  if (!out) return NVX_INVALID_ARGUMENT;
  *out = static_cast<NvxKeychain*>(NvxMemory_calloc(1, sizeof(NvxKeychain)));
  return *out ? NVX_OK : NVX_NO_MEMORY;
}

void NvxKeychain_destroyHandle(NvxKeychain* handle) { NvxMemory_free(handle); }

// Updates first and adds only when there is no such item, so one call serves both new and existing
// names. Null bytes are accepted with length 0.
int NvxKeychain_writeItem(NvxKeychain* handle, uint32_t ns, const char* name, const void* bytes, uint32_t length) {
  if (!handle || !name || (!bytes && length)) return NVX_INVALID_ARGUMENT;
  const auto* p = static_cast<const uint8_t*>(bytes);
  std::vector<uint8_t> data(p, p + length);
  std::shared_ptr<sdk::Keychain> keychain = sdk::Keychain::shared();
  // Replaced in place when it exists, so that the old data stays when the write fails.
  int status = keychain->update(Query(ns, name), data);
  // Only a missing item leads to an add; after any other failure of the update the status is
  // passed on.
  if (status == sdk::kKeychainItemNotFound) {
    sdk::KeychainItem item;
    item.itemClass = sdk::KeychainClass::kInternetPassword;
    item.account = name;
    item.type = ns;
    item.data = std::move(data);
    status = keychain->add(item);
  }
  if (status == sdk::kKeychainSuccess) return NVX_OK;
  // StatusOf is not used here because it takes "not found" for success, which would be wrong for a
  // write.
  return status == sdk::kKeychainParamError ? NVX_INVALID_ARGUMENT : NVX_FAILED;
}

// Copies the whole item or nothing. For a 10-byte item and a capacity of 4 it fails with outLength
// 10, so the caller can retry with more room; a missing item fails with 0.
int NvxKeychain_readItem(NvxKeychain* handle, uint32_t ns, const char* name, void* buffer, uint32_t capacity,
                         uint32_t* outLength) {
  if (!handle || !name || !outLength || (!buffer && capacity)) return NVX_INVALID_ARGUMENT;
  std::vector<uint8_t> data;
  if (!Copy(ns, name, &data)) {
    *outLength = 0;
    return NVX_FAILED;
  }
  *outLength = uint32_t(data.size());
  if (data.size() > capacity) return NVX_FAILED;
  // An empty item may be read with a null buffer, which memcpy must not be given.
  if (!data.empty()) memcpy(buffer, data.data(), data.size());
  return NVX_OK;
}

// Fetches the data to measure it, so it costs as much as a read. 0 stands for a missing item, an
// empty one and bad arguments alike.
uint32_t NvxKeychain_itemSize(NvxKeychain* handle, uint32_t ns, const char* name) {
  std::vector<uint8_t> data;
  if (!handle || !name || !Copy(ns, name, &data)) return 0;
  return uint32_t(data.size());
}

int NvxKeychain_deleteItem(NvxKeychain* handle, uint32_t ns, const char* name) {
  if (!handle || !name) return NVX_INVALID_ARGUMENT;
  return Remove(Query(ns, name));
}

int NvxKeychain_deleteNamespace(NvxKeychain* handle, uint32_t ns) {
  if (!handle) return NVX_INVALID_ARGUMENT;
  // With no account set, the query matches every name of this namespace.
  sdk::KeychainQuery q;
  q.itemClass = sdk::KeychainClass::kInternetPassword;
  q.type = ns;
  return Remove(q);
}

int NvxKeychain_deleteAll(NvxKeychain* handle) {
  if (!handle) return NVX_INVALID_ARGUMENT;
  // With neither type nor account set, it matches the items of this class in all namespaces.
  sdk::KeychainQuery q;
  q.itemClass = sdk::KeychainClass::kInternetPassword;
  return Remove(q);
}

// Loads the item into a memory stream at once, so later changes to the item do not show in an open
// stream. An empty item answers as a missing one.
int NvxKeychain_openInputStream(NvxKeychain* handle, uint32_t ns, const char* name, NvxStream** out) {
  if (!out) return NVX_INVALID_ARGUMENT;
  *out = nullptr;
  if (!handle || !name) return NVX_INVALID_ARGUMENT;
  std::vector<uint8_t> data;
  if (!Copy(ns, name, &data) || data.empty()) return NVX_NO_SUCH_ITEM;
  // Stream sizes are int32_t, so a larger item is refused before the casts below.
  if (data.size() > size_t(INT32_MAX)) return NVX_OVERFLOW;
  NvxStream* stream = nullptr;
  int status = NvxStream_createMemory(&stream, int32_t(data.size()), 1);
  if (status == NVX_OK) status = NvxStream_writeAll(stream, data.data(), int32_t(data.size()));
  if (status != NVX_OK) {
    // The stream is null when creating it failed and set when only the write did.
    if (stream) stream->destroy(stream, 1);
    return status;
  }
  *out = stream;
  return NVX_OK;
}

// Nothing touches the keychain here; the old item stays readable until the stream is destroyed.
int NvxKeychain_openOutputStream(NvxKeychain* handle, uint32_t ns, const char* name, NvxStream** out) {
  if (!out) return NVX_INVALID_ARGUMENT;
  *out = nullptr;
  if (!handle || !name) return NVX_INVALID_ARGUMENT;
  // Zeroed memory leaves stored at 0, on which WsWrite and the first WsDestroy depend.
  auto* ws = static_cast<WriteStream*>(NvxMemory_calloc(1, sizeof(WriteStream)));
  if (!ws) return NVX_NO_MEMORY;
  NvxStreamImpl_initWriteOnly(&ws->base, WsDestroy, WsKind, WsWrite);
  ws->handle = handle;
  ws->ns = ns;
  ws->name = NvxString_duplicate(name);
  // Last step that can fail, so the cleanup below has only the name and the record to free.
  int status = ws->name ? NvxStream_createMemory(&ws->bytes, kWriteStreamCapacity, kWriteStreamGrowth) : NVX_NO_MEMORY;
  if (status != NVX_OK) {
    NvxMemory_free(ws->name);
    NvxMemory_free(ws);
    return status;
  }
  *out = &ws->base;
  return NVX_OK;
}
