/*
 * Turns a path into a readable stream, from bytes held in a sorted table or else from a file. The
 * init and shutdown functions create and destroy the table that NvxGlobals holds, and lookups
 * fetch it from there rather than take it as an argument. NvxResource_open picks the source, and
 * both content readers are built on it: they open, read and destroy the stream within one call.
 * Without a table a lookup finds nothing and the path goes to the file system.
 */
#include "runtime/io/nvx_resource.h"

#include <cstring>

#include "runtime/core/nvx_memory.h"
#include "runtime/core/nvx_status.h"
#include "runtime/core/nvx_vector.h"
#include "runtime/io/nvx_file.h"
#include "runtime/io/nvx_stream.h"
#include "runtime/io/nvx_stream_impl.h"

struct NvxResourceTable {
  NvxVector* entries;  // ResourceEntry, sorted by name
};

namespace {

struct ResourceEntry {
  const char* name;
  const void* data;
  int32_t length;
};

// Compares an entry with a bare name. Insertion and lookup must share this order, or the binary
// search misses entries.
int CompareEntry(const void* item, const void* key) {
  return strcmp(static_cast<const ResourceEntry*>(item)->name, static_cast<const char*>(key));
}

int InitResources(NvxGlobals* globals) { return NvxResourceTable_create(&globals->resources); }

void ShutdownResources(NvxGlobals* globals) {
  NvxResourceTable_destroy(globals->resources);
  // Cleared so that a later Find sees no table instead of a freed one.
  globals->resources = nullptr;
}

}  // namespace

const NvxGlobalsModule NvxResourceTable_globalsModule = {"resource table", NVX_STAGE_RESOURCES, InitResources,
                                                         ShutdownResources};

int NvxResourceTable_create(NvxResourceTable** out) {
  if (!out) return NVX_INVALID_ARGUMENT;
  *out = nullptr;
  auto* table = static_cast<NvxResourceTable*>(NvxMemory_calloc(1, sizeof(NvxResourceTable)));
  if (!table) return NVX_NO_MEMORY;
  int status = NvxVector_create(&table->entries, sizeof(ResourceEntry), nullptr, 10);
  if (status != NVX_OK) {
    NvxMemory_free(table);
    return status;
  }
  *out = table;
  return NVX_OK;
}

void NvxResourceTable_destroy(NvxResourceTable* table) {
  if (!table) return;
  NvxVector_destroy(table->entries);
  NvxMemory_free(table);
}

int NvxResourceTable_add(NvxResourceTable* table, const char* name, const void* data, int32_t length) {
  if (!table || !name || (!data && length > 0) || length < 0) return NVX_INVALID_ARGUMENT;
  // One search serves both needs: the index is where an equal name would sit and also where a new
  // one belongs. With "res:b" and "res:hello" present, "res:c" gets index 1.
  int32_t at = NvxVector_lowerBound(table->entries, name, CompareEntry);
  if (at < NvxVector_count(table->entries) && CompareEntry(NvxVector_at(table->entries, uint32_t(at)), name) == 0)
    return NVX_FAILED;
  ResourceEntry entry{name, data, length};
  return NvxVector_insert(table->entries, at, &entry);
}

namespace {

const ResourceEntry* Find(const char* path) {
  NvxResourceTable* table = NvxGlobals_get()->resources;
  if (!table || strncmp(path, "res:", 4) != 0) return nullptr;
  int32_t i = NvxVector_findSorted(table->entries, path, CompareEntry);
  return i >= 0 ? static_cast<const ResourceEntry*>(NvxVector_at(table->entries, uint32_t(i))) : nullptr;
}

}  // namespace

int NvxResource_open(NvxStream** out, const char* path, int flags) {
  if (!out) return NVX_INVALID_ARGUMENT;
  *out = nullptr;
  if (!path) return NVX_INVALID_ARGUMENT;
  NvxStream* stream = nullptr;
  const ResourceEntry* entry = Find(path);
  // A registered entry wins over a file of the same name.
  int status = entry ? NvxStream_createOnBuffer(&stream, entry->data, entry->length)
                     : NvxStream_openFile(&stream, path, NVX_FILE_READ);
  if (status != NVX_OK) return status;
  if (flags & NVX_RESOURCE_GZIP) {
    NvxStream* inflating = nullptr;
    // On success the inflating stream takes over the inner one, so callers destroy just the outer
    // stream.
    status = NvxStream_createInflating(&inflating, stream);  // destroys stream on failure
    if (status != NVX_OK) return status;
    stream = inflating;
  }
  *out = stream;
  return NVX_OK;
}

int NvxResource_readAll(const char* path, int flags, uint8_t** outData, int32_t* outLength) {
  if (!outData || !outLength) return NVX_INVALID_ARGUMENT;
  *outData = nullptr;
  *outLength = 0;
  NvxStream* stream = nullptr;
  int status = NvxResource_open(&stream, path, flags);
  if (status != NVX_OK) return status;
  // Asked before any read, while the stream still stands at its start.
  int32_t length = stream->available(stream);
  uint8_t* data = nullptr;
  if (length < 0) {
    status = NVX_FAILED;
  } else if (!(data = static_cast<uint8_t*>(NvxMemory_alloc(size_t(length))))) {
    status = NVX_NO_MEMORY;
  } else {
    int32_t got = 0;
    status = length > 0 ? stream->read(stream, data, length, &got) : NVX_OK;
    // A short read counts as failure, so callers never get a partly filled block.
    if (status == NVX_OK && got < length) status = NVX_FAILED;
  }
  stream->destroy(stream, 1);
  if (status != NVX_OK) {
    NvxMemory_free(data);
    return status;
  }
  *outData = data;
  *outLength = length;
  return NVX_OK;
}

int NvxResource_readInto(const char* path, void* buffer, int32_t* length) {
  if (!length || (!buffer && *length > 0) || *length < 0) return NVX_INVALID_ARGUMENT;
  // The capacity is saved before *length is zeroed, so a failed open reports 0 bytes.
  int32_t capacity = *length;
  *length = 0;
  NvxStream* stream = nullptr;
  int status = NvxResource_open(&stream, path, 0);
  if (status != NVX_OK) return status;
  // Contents longer than the buffer are cut without an error.
  status = NvxStreamImpl_readFully(stream, buffer, capacity, length);
  stream->destroy(stream, 1);
  return status;
}
