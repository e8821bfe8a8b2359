// The zlib inflater wrapper and the inflating stream over it.
#include "runtime/io/nvx_inflater.h"

#include <zlib.h>

#include <cstring>

#include "runtime/core/nvx_memory.h"
#include "runtime/core/nvx_status.h"
#include "runtime/io/nvx_stream.h"
#include "runtime/io/nvx_stream_impl.h"

struct NvxInflater {
  z_stream z;
  bool initialised;
  bool finished;
};

namespace {

voidpf ZAlloc(voidpf, uInt items, uInt size) { return NvxMemory_calloc(items, size); }
void ZFree(voidpf, voidpf block) { NvxMemory_free(block); }

// The zlib version the runtime was written against, as its initialisation call checks it.
constexpr const char kZlibVersion[] = "1.2.5";

}  // namespace

int NvxInflater_create(NvxInflater** out, bool gzip) {
  if (!out) return NVX_INVALID_ARGUMENT;
  *out = nullptr;
  auto* inf = static_cast<NvxInflater*>(NvxMemory_calloc(1, sizeof(NvxInflater)));
  if (!inf) return NVX_NO_MEMORY;
  inf->z.zalloc = ZAlloc;
  inf->z.zfree = ZFree;
  int rc = inflateInit2_(&inf->z, gzip ? 31 : -15, kZlibVersion, int(sizeof(z_stream)));
  if (rc != Z_OK) {
    NvxMemory_free(inf);
    return rc == Z_MEM_ERROR ? NVX_NO_MEMORY : NVX_FAILED;
  }
  inf->initialised = true;
  *out = inf;
  return NVX_OK;
}

void NvxInflater_setInput(NvxInflater* inf, const void* bytes, int32_t n) {
  if (!inf) return;
  inf->z.next_in = static_cast<Bytef*>(const_cast<void*>(bytes));
  inf->z.avail_in = n > 0 ? uInt(n) : 0;
  inf->z.total_in = 0;
}

int NvxInflater_inflate(NvxInflater* inf, void* buffer, int32_t n, int32_t* outProduced) {
  if (outProduced) *outProduced = 0;
  if (!inf || !inf->initialised || (!buffer && n > 0) || n < 0) return NVX_FAILED;
  inf->z.next_out = static_cast<Bytef*>(buffer);
  inf->z.avail_out = uInt(n);
  int rc = inflate(&inf->z, Z_SYNC_FLUSH);
  // What came out before a failure is good data: a caller that already has all it needs
  // may keep it.
  if (outProduced) *outProduced = n - int32_t(inf->z.avail_out);
  switch (rc) {
    case Z_STREAM_END: inf->finished = true; [[fallthrough]];
    case Z_OK: return NVX_OK;
    case Z_BUF_ERROR: return NVX_MORE_INPUT;
    case Z_MEM_ERROR: return NVX_NO_MEMORY;
    default: return NVX_FAILED;
  }
}

bool NvxInflater_isFinished(const NvxInflater* inf) { return inf && inf->finished; }

int NvxInflater_reset(NvxInflater* inf) {
  if (!inf || !inf->initialised) return NVX_FAILED;
  int rc = inflateReset(&inf->z);
  inf->finished = false;
  if (rc == Z_OK) return NVX_OK;
  return rc == Z_MEM_ERROR ? NVX_NO_MEMORY : NVX_FAILED;
}

void NvxInflater_destroy(NvxInflater* inf) {
  if (!inf) return;
  if (inf->initialised) inflateEnd(&inf->z);
  NvxMemory_free(inf);
}

int NvxInflater_checkZlibHeader(const uint8_t** cursor, int32_t* length) {
  if (!cursor || !*cursor || !length || *length < 6) return NVX_FAILED;
  const uint8_t* p = *cursor;
  if (((uint32_t(p[0]) << 8) | p[1]) % 31 != 0) return NVX_FAILED;
  // CMF: method in the low nibble, window size (log2 - 8) in the high one; FLG bit 5
  // announces a preset dictionary, which the runtime never has.
  if ((p[0] & 0x0F) != 8 || (p[0] & 0x80) || (p[1] & 0x20)) return NVX_UNSUPPORTED;
  *cursor = p + 2;
  *length -= 6;
  return NVX_OK;
}

NvxInflater* NvxPlatformOps_inflateCreate(const void* input, int32_t n) {
  NvxInflater* inf = nullptr;
  if (NvxInflater_create(&inf, false) != NVX_OK) return nullptr;
  NvxInflater_setInput(inf, input, n);
  return inf;
}

void NvxPlatformOps_inflateDestroy(NvxInflater* inflater) { NvxInflater_destroy(inflater); }

bool NvxPlatformOps_inflateStep(NvxInflater* inflater, void* buffer, int32_t* length) {
  if (!length) return false;
  int32_t produced = 0;
  int status = NvxInflater_inflate(inflater, buffer, *length, &produced);
  *length = produced;
  return status == NVX_OK;
}

// ---- The inflating stream ----

namespace {

// Compressed bytes asked of the source per refill. 512 bytes would do, but each refill
// costs an inflate call that leaves zlib's fast loop near the input's end: 16 KB keeps the
// stream within a few percent of plain zlib over a file (bench/inflate_bench.cc).
constexpr int32_t kInputSize = 16384;
constexpr int32_t kLineSize = 1024;
constexpr int32_t kSkipPiece = 64;

struct InflatingStream {
  NvxStream base;
  NvxStream* source;  // owned
  NvxInflater* inflater;
  uint8_t input[kInputSize];
  // Inflated bytes buffered by the line reader; reads take them first.
  uint8_t line[kLineSize];
  int32_t lineCount;
  int32_t linePosition;
};

InflatingStream* AsInflating(NvxStream* s) { return reinterpret_cast<InflatingStream*>(s); }

void InflatingDestroy(NvxStream* s, int freeRecord) {
  InflatingStream* is = AsInflating(s);
  NvxInflater_destroy(is->inflater);
  is->inflater = nullptr;
  if (is->source) is->source->destroy(is->source, 1);
  is->source = nullptr;
  is->lineCount = is->linePosition = 0;
  if (freeRecord) NvxMemory_free(is);
}

// Inflates into the buffer until it is full, the data ends, the source runs dry or the
// inflater fails.
int InflateInto(InflatingStream* is, uint8_t* buffer, int32_t n, int32_t* outCount) {
  int32_t total = 0;
  int status = NVX_OK;
  if (!is->inflater || !is->source) {
    *outCount = 0;
    return NVX_FAILED;
  }
  while (total < n) {
    int32_t produced = 0;
    status = NvxInflater_inflate(is->inflater, buffer + total, n - total, &produced);
    if (status == NVX_OK) {
      total += produced;
      // Nothing produced before the end is no end: the inflater may have used up its input
      // on headers or block boundaries. Its next call asks for more input.
      if (produced == 0 && NvxInflater_isFinished(is->inflater)) break;
      continue;
    }
    if (status != NVX_MORE_INPUT) break;
    int32_t got = 0;
    is->source->read(is->source, is->input, kInputSize, &got);  // its status tells nothing more
    if (got <= 0) {
      status = total == 0 ? NVX_END_OF_STREAM : NVX_MORE_INPUT;
      break;
    }
    NvxInflater_setInput(is->inflater, is->input, got);
    status = NVX_OK;
  }
  *outCount = total;
  return status;
}

int InflatingRead(NvxStream* s, void* buffer, int32_t n, int32_t* outCount) {
  InflatingStream* is = AsInflating(s);
  int32_t total = 0;
  if (outCount) *outCount = 0;
  if (n <= 0) return NVX_OK;
  auto* out = static_cast<uint8_t*>(buffer);
  int32_t buffered = is->lineCount - is->linePosition;
  if (buffered > 0) {
    total = buffered < n ? buffered : n;
    memcpy(out, is->line + is->linePosition, size_t(total));
    is->linePosition += total;
    if (total == n) {
      if (outCount) *outCount = total;
      return NVX_OK;
    }
  }
  int32_t more = 0;
  int status = InflateInto(is, out + total, n - total, &more);
  total += more;
  // Bytes from the line buffer count as produced by this call.
  if (status == NVX_END_OF_STREAM && total > 0) status = NVX_MORE_INPUT;
  if (outCount) *outCount = total;
  return status;
}

int InflatingSkip(NvxStream* s, int32_t n) {
  uint8_t scratch[kSkipPiece];
  while (n > 0) {
    int32_t got = 0;
    int status = InflatingRead(s, scratch, n < kSkipPiece ? n : kSkipPiece, &got);
    if (got <= 0) return status == NVX_OK || status == NVX_MORE_INPUT ? NVX_END_OF_STREAM : status;
    n -= got;
  }
  return NVX_OK;
}

// Bytes up to a LF (consumed, not stored), every CR dropped, at most size bytes stored;
// terminated when there is room after the text. When the data runs out, the line ends
// there: NVX_END_OF_STREAM when no byte was stored.
int InflatingReadLine(NvxStream* s, char* buffer, int32_t size, int32_t* outLength) {
  InflatingStream* is = AsInflating(s);
  int32_t stored = 0;
  int status = NVX_OK;
  if (outLength) *outLength = 0;
  if (size <= 0 || !buffer) return NVX_OK;
  while (stored < size) {
    if (is->linePosition >= is->lineCount) {
      int32_t got = 0;
      is->lineCount = is->linePosition = 0;
      InflateInto(is, is->line, kLineSize, &got);
      if (got <= 0) {
        if (stored == 0) status = NVX_END_OF_STREAM;
        break;
      }
      is->lineCount = got;
    }
    uint8_t c = is->line[is->linePosition++];
    if (c == '\n') break;
    if (c == '\r') continue;
    buffer[stored++] = char(c);
  }
  if (stored < size) buffer[stored] = 0;
  if (outLength) *outLength = stored;
  return status;
}

int32_t InflatingKind(NvxStream*) { return NVX_STREAM_INFLATING; }

}  // namespace

int NvxStream_createInflating(NvxStream** out, NvxStream* source) {
  if (!out) {
    if (source) source->destroy(source, 1);
    return NVX_INVALID_ARGUMENT;
  }
  *out = nullptr;
  if (!source) return NVX_INVALID_ARGUMENT;
  auto* is = static_cast<InflatingStream*>(NvxMemory_calloc(1, sizeof(InflatingStream)));
  if (!is) {
    source->destroy(source, 1);
    return NVX_NO_MEMORY;
  }
  int status = NvxInflater_create(&is->inflater, true);
  if (status != NVX_OK) {
    NvxMemory_free(is);
    source->destroy(source, 1);
    return status;
  }
  is->source = source;
  is->base = NvxStream{InflatingDestroy,  InflatingSkip,
                       InflatingRead,     InflatingReadLine,
                       InflatingReadLine, NvxStreamImpl_unknownAvailable,
                       InflatingKind,     NvxStreamImpl_unsupportedWrite};
  *out = &is->base;
  return NVX_OK;
}
