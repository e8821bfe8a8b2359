// Status codes of the runtime layer. Every runtime function that can fail returns one
// of these as a signed 32-bit int; 0 is success. A module may add codes of its own for
// its own callers (258, 337, 338, 512, 529, 530); none of them reuses a number listed
// here. No code 10 exists.
//
// Conventions every runtime module follows:
// - a create function takes the address of its out-pointer first, returns a status and
//   leaves the out-pointer null on failure;
// - argument checks (NVX_INVALID_ARGUMENT) come before any allocation;
// - a function that returns a count or pointer instead of a status says so.
#pragma once

enum NvxStatus : int {
  NVX_OK = 0,
  // The operation failed: index or range outside the data, a malformed name or URL,
  // a caller buffer too small (needed size reported beside it), a short write, an item
  // not in a list, a re-entered dispatch.
  NVX_FAILED = 1,
  NVX_NO_MEMORY = 2,
  // The object does not offer the operation.
  NVX_UNSUPPORTED = 3,
  // A required pointer is null or an argument is out of its range.
  NVX_INVALID_ARGUMENT = 4,
  // A value does not fit its encoding (number out of range, 16-bit length exceeded,
  // negative length prefix).
  NVX_OVERFLOW = 5,
  // A file cannot be opened for reading, a folder cannot be listed.
  NVX_NOT_FOUND = 6,
  NVX_END_OF_STREAM = 7,
  // Fewer bytes than announced; also a record file without a line parser.
  NVX_SHORT_READ = 8,
  NVX_WRITE_FAILED = 9,
  // A decoder or inflater used up its input in the middle of the data.
  NVX_MORE_INPUT = 11,
  // A non-blocking operation has nothing to give or take yet.
  NVX_WOULD_BLOCK = 256,
  // The peer closed the connection.
  NVX_CLOSED = 257,
  NVX_SOCKET_ERROR = 259,
  // The key, record, section or value asked for is absent.
  NVX_NO_SUCH_ITEM = 531,
};

// The status in words for a person ("connection failed" for NVX_SOCKET_ERROR); a module's
// own codes and unknown numbers are "unknown status". Log it beside the number.
const char* NvxStatus_describe(int status);
