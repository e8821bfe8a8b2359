// Paths of the VM's native calls: program paths mapped under one process-wide base folder
// (the application-support folder of the bundle identifier), into a per-thread buffer so
// that the common case allocates nothing.
//
// The paths come from the bytecode program: a path that would leave the base folder (by
// ".." segments, also in percent-escaped form) cannot be mapped.
//
// Thread-safe: the base folder is set once, before other threads map paths; every thread
// has its own buffer. A mapped path is released on the thread that mapped it.
#pragma once

// Sets the base folder once (later calls keep the first): trailing "/" characters are
// dropped and one "/" appended.
void NvxPath_setBaseDirectory(const char* folder);
// Tests only: forgets the base folder, so that the next NvxPath_setBaseDirectory takes
// effect (a test's own home is not the home of the test before it). No other thread may
// be mapping a path.
void NvxPath_resetBaseDirectoryForTesting();

// The base folder followed by the path (one leading "/" dropped, "." and ".." resolved), in
// the calling thread's 1,025-byte buffer when it is free and the result fits, else in a new
// allocation. Null for a null path, before the base folder is set, when the path would
// leave the base folder, or when memory runs out.
char* NvxPath_map(const char* path);
// Frees an allocation, or marks the thread's buffer free again. Null is allowed.
void NvxPath_release(char* mapped);
