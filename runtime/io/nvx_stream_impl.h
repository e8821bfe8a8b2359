// Pieces shared by the stream implementations of the runtime and the readers beside them
// (not for other stream users).
#pragma once

#include <cstdint>

struct NvxStream;

// Slot fillers for operations an implementation does not offer: NVX_UNSUPPORTED with a
// zero count, and -1 for available.
int NvxStreamImpl_unsupportedSkip(NvxStream* stream, int32_t n);
int NvxStreamImpl_unsupportedRead(NvxStream* stream, void* buffer, int32_t n, int32_t* outCount);
int NvxStreamImpl_unsupportedReadLine(NvxStream* stream, char* buffer, int32_t size, int32_t* outLength);
int32_t NvxStreamImpl_unknownAvailable(NvxStream* stream);
int NvxStreamImpl_unsupportedWrite(NvxStream* stream, const void* bytes, int32_t n, int32_t* outCount);

// Fills the record of a stream that only takes writes (a sink such as a digest, or a value
// stored when the stream is destroyed): every read operation unsupported, the available
// count unknown.
void NvxStreamImpl_initWriteOnly(NvxStream* stream, void (*destroy)(NvxStream* stream, int freeRecord),
                                 int32_t (*kind)(NvxStream* stream),
                                 int (*write)(NvxStream* stream, const void* bytes, int32_t n, int32_t* outCount));

// The line contract over bytes in memory, from *position (advanced past what the line
// consumed): the LF must lie within size - 1 bytes to end the line; a longer line comes
// back in pieces of size - 1 bytes. NVX_END_OF_STREAM with length 0 at the end.
int NvxStreamImpl_readLineFromBytes(const uint8_t* data, int32_t length, int32_t* position, char* buffer, int32_t size,
                                    int32_t* outLength);

// Reads until n bytes came, the stream delivers nothing or a read fails; *outCount gets
// the bytes read. The status of the read that stopped short (0 when the data just ended).
int NvxStreamImpl_readFully(NvxStream* stream, void* buffer, int32_t n, int32_t* outCount);
