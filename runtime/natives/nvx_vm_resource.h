// The program's resource file (nvx_vm_resource_format.h): streams over the whole file and
// over one entry. Main thread only.
#pragma once

#include <cstdint>

struct NvxStream;

// A read stream over the resource file; the stream's status when it cannot be opened.
int NvxResource_openFile(NvxStream** out);
// A read stream left at the first byte of entry n (its low 15 bits), and the entry's size.
// The stream is not limited to the entry: reads may go on into the data that follows.
// NVX_FAILED for an entry number not below the index's count, an index that ends early,
// or an entry whose size reaches past the end of the file or beyond 2^31 - 1 bytes; the
// stream's status for a file that cannot be read. On failure nothing stays open.
int NvxResource_openEntry(NvxStream** out, int32_t n, int32_t* outSize);
