// Where a "file:" URL may lead: only to a saved page inside the saved-pages folder
// ("~/Documents/savedpages/"). Pages come from servers, so a file URL is checked before
// anything is opened: its path is percent-decoded, must be absolute, must hold no "."
// or ".." segment and no NUL byte, and its real location (every link followed) must lie
// inside the real location of the folder. Main thread only.
#pragma once

#include <cstdint>

// The real file-system path of the saved page the URL path names, as a new allocation
// (NvxMemory_free). 0; 6 for a path that is empty, ends with '/', breaks a rule above,
// or names no existing file; 2 when memory runs out.
int NvxSavedPagePath_resolve(const char* path, uint32_t length, char** outPath);
