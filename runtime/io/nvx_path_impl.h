// Lexical path helpers shared by the runtime's path mappings (nvx_file.cc, nvx_path.cc).
// Not for other users.
#pragma once

#include <cstddef>

// Decodes "%" followed by two hex digits into that byte; anything else is copied. `out`
// holds strlen(in) + 1 bytes. Returns the decoded length; the output may contain NUL bytes,
// which callers refuse.
size_t NvxPathImpl_percentDecode(const char* in, char* out);

// Decodes the `length` bytes at `in` (no NUL needed) strictly: a "%" that two hex digits do
// not follow refuses the text, and so does a NUL byte, written or decoded. `out` holds
// length + 1 bytes. The decoded length, or -1 when refused.
long NvxPathImpl_percentDecodeStrict(const char* in, size_t length, char* out);

// Whether a segment of the path (between "/") is "." or "..".
bool NvxPathImpl_hasDotSegment(const char* path);

// Resolves "." and ".." and collapses repeated "/" in place. An absolute path stays
// absolute (".." at the root stays at the root); for a relative path, false when ".."
// would climb above its start. A trailing "/" is dropped.
bool NvxPathImpl_normalize(char* path);

// Whether the normalised absolute path is the folder or lies below it.
bool NvxPathImpl_isInside(const char* path, const char* folder, size_t folderLength);
