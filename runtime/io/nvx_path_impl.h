// Lexical path helpers shared by the runtime's two path mappings (nvx_file.cc,
// nvx_path.cc). Not for other users.
#pragma once

#include <cstddef>

// Decodes "%" followed by two hex digits into that byte; anything else is copied. `out`
// holds strlen(in) + 1 bytes. Returns the decoded length; the output may contain NUL bytes,
// which callers refuse.
size_t NvxPathImpl_percentDecode(const char* in, char* out);

// Resolves "." and ".." and collapses repeated "/" in place. An absolute path stays
// absolute (".." at the root stays at the root); for a relative path, false when ".."
// would climb above its start. A trailing "/" is dropped.
bool NvxPathImpl_normalize(char* path);

// Whether the normalised absolute path is the folder or lies below it.
bool NvxPathImpl_isInside(const char* path, const char* folder, size_t folderLength);
