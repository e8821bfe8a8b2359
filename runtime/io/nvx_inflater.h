// NvxInflater: the runtime's one wrapper over zlib's inflate, shared by the inflating
// stream, the PNG decoder, the page-server framing and the graphics platform operations.
// It inflates raw deflate data (zlib window bits -15) or gzip data (window bits 31); data
// in the zlib format is inflated raw after NvxInflater_checkZlibHeader. The zlib stream's
// memory comes from the runtime allocator. One thread at a time.
#pragma once

#include <cstdint>

struct NvxInflater;

// NVX_INVALID_ARGUMENT without out; NVX_NO_MEMORY when zlib reports no memory; NVX_FAILED
// for any other initialisation failure.
int NvxInflater_create(NvxInflater** out, bool gzip);
// The next input; the bytes must stay valid until the inflater has used them (the total-in
// count restarts).
void NvxInflater_setInput(NvxInflater* inflater, const void* bytes, int32_t n);
// One inflate call with a sync flush into the buffer, reporting the bytes this call
// produced (also on failure: the bytes before a corrupt spot). 0 on progress and at the end
// of the data (NvxInflater_isFinished tells which); NVX_MORE_INPUT with 0 bytes when
// nothing can be done without more input (or room); NVX_NO_MEMORY; NVX_FAILED for corrupt
// data or any other error.
int NvxInflater_inflate(NvxInflater* inflater, void* buffer, int32_t n, int32_t* outProduced);
// True once the end of the compressed data has been reached.
bool NvxInflater_isFinished(const NvxInflater* inflater);
// Starts over for new data in the same mode. NVX_NO_MEMORY or NVX_FAILED on failure.
int NvxInflater_reset(NvxInflater* inflater);
void NvxInflater_destroy(NvxInflater* inflater);

// For data in the zlib format (a 2-byte header and a 4-byte Adler-32 trailer around raw
// deflate): NVX_FAILED when fewer than 6 bytes are given or the header is not a multiple
// of 31; NVX_UNSUPPORTED when the method is not 8 (deflate), the window exceeds 32 KB or a
// preset dictionary is announced. Otherwise moves the cursor past the header and takes 6
// from the length, so that the rest can be inflated in raw mode.
int NvxInflater_checkZlibHeader(const uint8_t** cursor, int32_t* length);

// The inflate entries of the graphics layer's platform operation table.
// A raw-mode inflater with that input; null on any failure.
NvxInflater* NvxPlatformOps_inflateCreate(const void* input, int32_t n);
void NvxPlatformOps_inflateDestroy(NvxInflater* inflater);
// Inflates into the buffer (capacity in *length, bytes produced out); true for status 0.
bool NvxPlatformOps_inflateStep(NvxInflater* inflater, void* buffer, int32_t* length);
