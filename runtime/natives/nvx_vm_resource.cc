/*
 * Opens the resource file and leaves the stream at the first byte of a numbered entry, whose size
 * is returned beside it. The file is read strictly forward: header length, header, entry count,
 * index, then the entries' data in index order. An entry's place is therefore the sum of the sizes
 * before it. On success the caller owns the stream; on failure it is destroyed and both outputs
 * are cleared.
 */
#include "runtime/natives/nvx_vm_resource.h"

#include <cstdint>

#include "runtime/core/nvx_status.h"
#include "runtime/io/nvx_stream.h"
#include "runtime/natives/nvx_vm_resource_format.h"

namespace {

// Skips exactly n bytes (n may exceed 31 bits), NVX_FAILED when the data ends first.
int SkipAll(NvxStream* stream, int64_t n) {
  while (n > 0) {
    // One skip takes at most INT32_MAX bytes, so 5000000000 goes in three steps: 2147483647 twice,
    // then 705032706.
    int32_t step = n > INT32_MAX ? INT32_MAX : int32_t(n);
    int32_t skipped = 0;
    int status = NvxStream_skip(stream, step, &skipped);
    if (status != NVX_OK) return status;
    if (skipped != step) return NVX_FAILED;
    n -= step;
  }
  return NVX_OK;
}

// The short is read signed and widened as unsigned, so 0xFFFF gives 65535, not -1.
int ReadU16(NvxStream* stream, int32_t* out) {
  int16_t v = 0;
  int status = NvxStream_readShort(stream, &v);
  *out = uint16_t(v);
  return status == NVX_END_OF_STREAM ? NVX_FAILED : status;
}

int ReadIndexEntry(NvxStream* stream, int64_t* size) {
  int32_t unused = 0;
  int status = ReadU16(stream, &unused);
  int32_t v = 0;
  if (status == NVX_OK) status = NvxStream_readInt(stream, &v);
  *size = uint32_t(v);
  return status == NVX_END_OF_STREAM ? NVX_FAILED : status;
}

int WalkToEntry(NvxStream* stream, int32_t n, int32_t* outSize) {
  namespace fmt = nvx_resource_format;
  // A file stream answers its whole length before anything is read.
  int64_t fileLength = stream->available(stream);
  int32_t headerLength = 0, count = 0;
  int status = ReadU16(stream, &headerLength);
  if (status == NVX_OK) status = SkipAll(stream, headerLength);
  if (status == NVX_OK) status = ReadU16(stream, &count);
  if (status != NVX_OK) return status;
  int32_t k = n & fmt::kEntryNumberMask;
  if (k >= count) return NVX_FAILED;
  int64_t before = 0;  // the data of entries 0 to k - 1
  for (int32_t i = 0; i < k; i++) {
    int64_t size = 0;
    status = ReadIndexEntry(stream, &size);
    if (status != NVX_OK) return status;
    before += size;
  }
  int64_t size = 0;
  status = ReadIndexEntry(stream, &size);
  if (status != NVX_OK) return status;
  int64_t start = fmt::DataStart(headerLength, count) + before;
  // The size must fit the int32_t result, and the entry must end within the file; a negative
  // fileLength turns the second check off.
  if (size > INT32_MAX || (fileLength >= 0 && start + size > fileLength)) return NVX_FAILED;
  // Entries 0 to k are already read. With count 5, k 2 and sizes 10 and 20 before it, this skips
  // two index entries and 30 data bytes.
  status = SkipAll(stream, int64_t(count - k - 1) * fmt::kIndexEntrySize + before);
  if (status != NVX_OK) return status;
  *outSize = int32_t(size);
  return NVX_OK;
}

}  // namespace

int NvxResource_openFile(NvxStream** out) { return NvxStream_openFileRead(out, nvx_resource_format::kFile); }

int NvxResource_openEntry(NvxStream** out, int32_t n, int32_t* outSize) {
  if (!out || !outSize) return NVX_INVALID_ARGUMENT;
  *out = nullptr;
  *outSize = 0;
  NvxStream* stream = nullptr;
  int status = NvxResource_openFile(&stream);
  if (status != NVX_OK) return status;
  status = WalkToEntry(stream, n, outSize);
  if (status != NVX_OK) {
    stream->destroy(stream, 1);
    *outSize = 0;
    return status;
  }
  *out = stream;
  return NVX_OK;
}
