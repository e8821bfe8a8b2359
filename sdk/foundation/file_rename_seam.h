// A test seam of the atomic writes of file_util.h, for a failure the file system gives only
// by chance: a rename that fails once the file has been written, as on a disk that fails
// or a folder whose rights change between two steps of a save.
//
// Any thread.
#pragma once

#include <string>

namespace sdk {

// While set, every commit of an AtomicFileWriter to `path` (writeAtomically's too) fails at
// its rename with the errno `error`, as a real failure would: the temporary removed, the
// path left as it was. An empty path ends it.
void FailRenamesForTesting(const std::string& path, int error);

}  // namespace sdk
