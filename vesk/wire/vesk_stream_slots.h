// The NvxStream slots of the page client's streams: the operations a stream offers, and
// the runtime's fillers for the others (unsupported, or -1 for available and kind), so
// that no slot is ever null.
#pragma once

#include "runtime/io/nvx_stream.h"
#include "runtime/io/nvx_stream_impl.h"

inline NvxStream VeskStream_slots(void (*destroy)(NvxStream*, int), int (*read)(NvxStream*, void*, int32_t, int32_t*),
                                  int (*write)(NvxStream*, const void*, int32_t, int32_t*)) {
  return NvxStream{destroy,
                   NvxStreamImpl_unsupportedSkip,
                   read ? read : NvxStreamImpl_unsupportedRead,
                   NvxStreamImpl_unsupportedReadLine,
                   NvxStreamImpl_unsupportedReadLine,
                   NvxStreamImpl_unknownAvailable,
                   NvxStreamImpl_unknownAvailable,
                   write ? write : NvxStreamImpl_unsupportedWrite};
}
