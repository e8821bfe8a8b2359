// The VM's view of a file system: the operations behind the program's file-system natives.
// Deliberately thin: one drive, the download drive "~/Documents/download/", which is also
// the default; no document opening and no MIME types. Paths are runtime paths (nvx_file.h)
// and cannot leave the application's folders. Main thread only.
#pragma once

#include <cstdint>

#include "runtime/core/nvx_globals.h"

struct NvxPlatformDir;

constexpr int NVX_FILE_SYSTEM_MAX_DRIVES = 10;

struct NvxFileSystemDrive {
  char* root;  // the mapped folder followed by "/"
};

struct NvxFileSystem {
  NvxFileSystemDrive* drives[NVX_FILE_SYSTEM_MAX_DRIVES];
  int32_t driveCount;
  NvxFileSystemDrive* defaultDrive;
};

struct NvxDirectory {
  NvxPlatformDir* dir;  // null once exhausted or closed
  char path[2048];      // up to 2,047 bytes
  char filter[2048];    // kept; every item is returned whatever it says
};

struct NvxDirectoryEntry {
  uint8_t isFolder;
  char name[2048];
  char path[2049];
  int32_t size;  // 0 for folders
};

// The file system lives in the global record (NvxGlobals::fileSystem) from its first use to
// the runtime's end; the start-up registers this module, whose shutdown frees it.
extern const NvxGlobalsModule NvxFileSystem_globalsModule;

// The runtime's record, made on first use; null when that fails.
NvxFileSystem* NvxFileSystem_get(void);
int32_t NvxFileSystem_getDriveCount(NvxFileSystem* fs);
// Null outside 0 to count - 1.
NvxFileSystemDrive* NvxFileSystem_getDrive(NvxFileSystem* fs, int32_t index);
NvxFileSystemDrive* NvxFileSystem_getDefaultDrive(NvxFileSystem* fs);
int NvxFileSystem_openDocument(NvxFileSystem* fs, const char* path);             // 0
int NvxFileSystem_isMimeTypeSupported(NvxFileSystem* fs, const char* mimeType);  // 0

const char* NvxFileSystemDrive_getName(NvxFileSystemDrive* drive);  // "iPhone"
const char* NvxFileSystemDrive_getRoot(NvxFileSystemDrive* drive);
int NvxFileSystemDrive_isAccessible(NvxFileSystemDrive* drive);                                      // 1
int NvxFileSystemDrive_isWritable(NvxFileSystemDrive* drive);                                        // 1
int NvxFileSystemDrive_isRemovable(NvxFileSystemDrive* drive);                                       // 0
int64_t NvxFileSystemDrive_getAvailableSpace(NvxFileSystemDrive* drive);                             // -1: unknown
const char* NvxFileSystemDrive_getPredefinedPath(NvxFileSystemDrive* drive, int32_t kind);           // null
const char* NvxFileSystemDrive_getPathForMimeType(NvxFileSystemDrive* drive, const char* mimeType);  // null

// An iterator over the files and folders of the path; null for a null file system or path,
// or when the folder cannot be listed. Destroy it with NvxDirectory_destroy.
NvxDirectory* NvxDirectory_open(NvxFileSystem* fs, const char* path, const char* filter);
// Fills the next entry and answers 1; at the end closes the listing and answers 0 (also
// for a closed iterator or null arguments).
int NvxDirectory_readEntry(NvxDirectory* iterator, NvxDirectoryEntry* entry);
void NvxDirectory_close(NvxDirectory* iterator);
void NvxDirectory_destroy(NvxDirectory* iterator);

// An optional "file://" prefix is dropped. False for null arguments.
bool NvxFileSystem_fileExists(NvxFileSystem* fs, const char* path);
bool NvxFileSystem_deleteFile(NvxFileSystem* fs, const char* path);
// NVX_INVALID_ARGUMENT for null arguments; 0 when the folder was made, NVX_FAILED otherwise.
int NvxFileSystem_createFolder(NvxFileSystem* fs, const char* path);
