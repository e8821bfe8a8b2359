// Named resources: a path that begins with "res:" and is registered in the runtime's
// resource table opens over the registered bytes; every other path opens as a file
// (runtime paths, nvx_file.h). The system registers no entries, so in practice every
// "res:" path is opened as a file. Main thread only.
#pragma once

#include <cstdint>

#include "runtime/core/nvx_globals.h"

struct NvxStream;
struct NvxResourceTable;

enum NvxResourceFlags : int {
  NVX_RESOURCE_GZIP = 1,  // the contents are gzip data: the stream inflates them
};

// The resource table, kept in the global record (NvxGlobals::resources) from the runtime's
// start to its end; the start-up registers this module (stage NVX_STAGE_RESOURCES).
extern const NvxGlobalsModule NvxResourceTable_globalsModule;

// A table with room for 10 entries, kept sorted by name (byte order of the whole name,
// "res:" included).
int NvxResourceTable_create(NvxResourceTable** out);
void NvxResourceTable_destroy(NvxResourceTable* table);
// Registers the bytes under the name. The table keeps the name and data pointers: both
// must outlive it (static data). NVX_FAILED when the name is registered already.
int NvxResourceTable_add(NvxResourceTable* table, const char* name, const void* data, int32_t length);

// A caller-buffer stream over registered bytes, else a file stream in mode "r"; wrapped in
// an inflating stream with NVX_RESOURCE_GZIP (when that fails, the inner stream is
// destroyed and the status returned).
int NvxResource_open(NvxStream** out, const char* path, int flags);
// The whole contents in a new allocation (free with NvxMemory_free), read in one read of
// the length the stream reports. NVX_FAILED when the length is unknown (as for gzip
// contents) or fewer bytes arrive; NVX_NO_MEMORY.
int NvxResource_readAll(const char* path, int flags, uint8_t** outData, int32_t* outLength);
// Up to *length bytes of the contents into the buffer; *length becomes the count read.
int NvxResource_readInto(const char* path, void* buffer, int32_t* length);
