/*
 * Maps a status number to fixed English words with one switch. The result is a string literal, so
 * a caller keeps it as long as it likes and does not free it.
 */
#include "runtime/core/nvx_status.h"

const char* NvxStatus_describe(int status) {
  switch (status) {
    case NVX_OK: return "no error";
    case NVX_FAILED: return "failed";
    case NVX_NO_MEMORY: return "out of memory";
    case NVX_UNSUPPORTED: return "not supported";
    case NVX_INVALID_ARGUMENT: return "invalid argument";
    case NVX_OVERFLOW: return "value out of range";
    case NVX_NOT_FOUND: return "not found";
    case NVX_END_OF_STREAM: return "end of data";
    case NVX_SHORT_READ: return "shorter than announced";
    case NVX_WRITE_FAILED: return "write failed";
    case NVX_MORE_INPUT: return "data cut short";
    case NVX_WOULD_BLOCK: return "not ready";
    case NVX_CLOSED: return "connection closed by the peer";
    case NVX_SOCKET_ERROR: return "connection failed";
    case NVX_NO_SUCH_ITEM: return "no such item";
    // Reached by any number without a case, so the result is never null.
    default: return "unknown status";
  }
}
