/*
 * Serves the VM's file-system calls by passing paths on to the NvxPlatformFile and NvxPlatformDir
 * operations, which map and check them. One record, built on the first NvxFileSystem_get and kept
 * in the globals, holds the single drive; the module's shutdown hook frees it. The path operations
 * use the record pointer just as a null check. A listing is opened, read until readEntry answers 0
 * and then destroyed: its end closes the platform handle, but the iterator stays allocated.
 */
#include "runtime/io/nvx_file_system.h"

#include <cstring>

#include "runtime/core/nvx_memory.h"
#include "runtime/core/nvx_status.h"
#include "runtime/io/nvx_file.h"

namespace {

constexpr char kDownloadFolder[] = "~/Documents/download";

// defaultDrive points at a drive that is also in drives, so it is not freed on its own.
void DestroyFileSystem(NvxFileSystem* fs) {
  if (!fs) return;
  for (int i = 0; i < fs->driveCount; ++i) {
    if (!fs->drives[i]) continue;
    NvxMemory_free(fs->drives[i]->root);
    NvxMemory_free(fs->drives[i]);
  }
  NvxMemory_free(fs);
}

NvxFileSystem* CreateFileSystem() {
  auto* fs = static_cast<NvxFileSystem*>(NvxMemory_calloc(1, sizeof(NvxFileSystem)));
  auto* drive = static_cast<NvxFileSystemDrive*>(NvxMemory_calloc(1, sizeof(NvxFileSystemDrive)));
  char* folder = nullptr;
  if (!fs || !drive || NvxPlatformFile_resolvePath(kDownloadFolder, &folder) != NVX_OK) {
    NvxMemory_free(fs);
    NvxMemory_free(drive);
    return nullptr;
  }
  size_t n = strlen(folder);
  // Two extra bytes hold the slash and the terminator: a 20-byte folder takes 22, with the slash
  // at index 20 and the zero at 21.
  drive->root = static_cast<char*>(NvxMemory_alloc(n + 2));
  if (!drive->root) {
    NvxMemory_free(folder);
    NvxMemory_free(fs);
    NvxMemory_free(drive);
    return nullptr;
  }
  memcpy(drive->root, folder, n);
  drive->root[n] = '/';
  drive->root[n + 1] = 0;
  NvxMemory_free(folder);
  fs->drives[0] = drive;
  fs->driveCount = 1;
  fs->defaultDrive = drive;
  return fs;
}

void ShutdownFileSystem(NvxGlobals* globals) {
  DestroyFileSystem(static_cast<NvxFileSystem*>(globals->fileSystem));
  // Cleared so that a later NvxFileSystem_get builds a new record instead of returning freed
  // memory.
  globals->fileSystem = nullptr;
}

const char* DropFileScheme(const char* path) { return strncmp(path, "file://", 7) == 0 ? path + 7 : path; }

// size must be at least 1, as size - 1 would wrap at 0. A 3,000-byte text copied into 2,048 bytes
// keeps its first 2,047.
void CopyBounded(char* dst, size_t size, const char* src) {
  size_t n = strlen(src);
  if (n > size - 1) n = size - 1;
  memcpy(dst, src, n);
  dst[n] = 0;
}

}  // namespace

const NvxGlobalsModule NvxFileSystem_globalsModule = {"file system", NVX_STAGE_RESOURCES, nullptr, ShutdownFileSystem};

NvxFileSystem* NvxFileSystem_get(void) {
  NvxGlobals* globals = NvxGlobals_get();
  // A failed creation leaves the field null, so the next call tries again.
  if (!globals->fileSystem) globals->fileSystem = CreateFileSystem();
  return static_cast<NvxFileSystem*>(globals->fileSystem);
}

int32_t NvxFileSystem_getDriveCount(NvxFileSystem* fs) { return fs ? fs->driveCount : 0; }

NvxFileSystemDrive* NvxFileSystem_getDrive(NvxFileSystem* fs, int32_t index) {
  if (!fs || index < 0 || index >= fs->driveCount) return nullptr;
  return fs->drives[index];
}

NvxFileSystemDrive* NvxFileSystem_getDefaultDrive(NvxFileSystem* fs) { return fs ? fs->defaultDrive : nullptr; }

int NvxFileSystem_openDocument(NvxFileSystem*, const char*) { return 0; }
int NvxFileSystem_isMimeTypeSupported(NvxFileSystem*, const char*) { return 0; }

const char* NvxFileSystemDrive_getName(NvxFileSystemDrive*) { return "iPhone"; }
const char* NvxFileSystemDrive_getRoot(NvxFileSystemDrive* drive) { return drive ? drive->root : nullptr; }
int NvxFileSystemDrive_isAccessible(NvxFileSystemDrive*) { return 1; }
int NvxFileSystemDrive_isWritable(NvxFileSystemDrive*) { return 1; }
int NvxFileSystemDrive_isRemovable(NvxFileSystemDrive*) { return 0; }
int64_t NvxFileSystemDrive_getAvailableSpace(NvxFileSystemDrive*) { return -1; }
const char* NvxFileSystemDrive_getPredefinedPath(NvxFileSystemDrive*, int32_t) { return nullptr; }
const char* NvxFileSystemDrive_getPathForMimeType(NvxFileSystemDrive*, const char*) { return nullptr; }

NvxDirectory* NvxDirectory_open(NvxFileSystem* fs, const char* path, const char* filter) {
  if (!fs || !path) return nullptr;
  auto* it = static_cast<NvxDirectory*>(NvxMemory_calloc(1, sizeof(NvxDirectory)));
  if (!it) return nullptr;
  CopyBounded(it->path, sizeof(it->path), path);
  CopyBounded(it->filter, sizeof(it->filter), filter ? filter : "");
  // The listing gets the caller's own path, since the copy above may have been cut.
  it->dir = NvxPlatformDir_open(path, NVX_DIR_FILES | NVX_DIR_FOLDERS);
  if (!it->dir) {
    NvxMemory_free(it);
    return nullptr;
  }
  return it;
}

int NvxDirectory_readEntry(NvxDirectory* it, NvxDirectoryEntry* entry) {
  if (!it || !entry || !it->dir) return 0;
  NvxPlatformDirEntry item;
  if (NvxPlatformDir_read(it->dir, &item) != 0) {
    // The platform answers 1 both at the end and for an item it cannot describe, so either one
    // ends the listing here.
    NvxDirectory_close(it);
    return 0;
  }
  entry->isFolder = (item.flags & NVX_DIR_ENTRY_FOLDER) ? 1 : 0;
  CopyBounded(entry->name, sizeof(entry->name), item.name);
  CopyBounded(entry->path, sizeof(entry->path), item.path);
  // The platform size is unsigned: 3,000,000,000 is capped at 2,147,483,647, where a plain
  // conversion would turn negative.
  entry->size = entry->isFolder ? 0 : int32_t(item.size > INT32_MAX ? INT32_MAX : item.size);
  return 1;
}

void NvxDirectory_close(NvxDirectory* it) {
  if (!it) return;
  NvxPlatformDir_close(it->dir);
  // Null marks the iterator as finished: readEntry then answers 0, and a second close has no stale
  // handle to pass on.
  it->dir = nullptr;
}

void NvxDirectory_destroy(NvxDirectory* it) {
  NvxDirectory_close(it);
  NvxMemory_free(it);
}

bool NvxFileSystem_fileExists(NvxFileSystem* fs, const char* path) {
  if (!fs || !path) return false;
  return NvxPlatformFile_access(DropFileScheme(path)) == 0;
}

bool NvxFileSystem_deleteFile(NvxFileSystem* fs, const char* path) {
  if (!fs || !path) return false;
  return NvxPlatformFile_remove(DropFileScheme(path)) == 0;
}

int NvxFileSystem_createFolder(NvxFileSystem* fs, const char* path) {
  if (!fs || !path) return NVX_INVALID_ARGUMENT;
  return NvxPlatformFile_makeDirectory(path) == 0 ? NVX_OK : NVX_FAILED;
}
