// The runtime's files. The runtime names files with its own path strings, mapped onto the
// application's folders (sdk/foundation/app_home.h) by NvxPlatformFile_resolvePath:
//   "~/Zarvo Vesk.app/ui.dat"  the application bundle
//   "~/Library/Caches/x"       the application's home folder
//   "pellix.ini", "ds/file12"  under the home's Documents folder (as "~/Documents/...")
// Every platform file operation below maps its path that way first; a path that cannot be
// mapped fails like a missing file.
//
// Paths reach this layer from the bytecode program and from servers, so the mapping never
// lets one out of its folder: percent escapes are decoded, "." and ".." resolved, and the
// result must lie inside the folder its form names (the bundle, the home, or Documents for
// a relative path; an absolute path must lie inside the home or the bundle). NUL bytes and
// texts that are not UTF-8 are refused too.
//
// Thread-safe as far as the C library's stdio is; a file belongs to one thread at a time.
#pragma once

#include <cstddef>
#include <cstdint>

// The home's private temporary folder (the sdk's AppHome::tmp): files the application
// writes for a moment for the runtime to read, such as the page of a restored tab.
inline constexpr char NVX_TEMPORARY_FOLDER[] = "~/tmp/";

struct NvxPlatformFile;  // an open file (the C library's FILE)
struct NvxPlatformDir;   // a folder listing

enum NvxFileMode : int {
  NVX_FILE_READ = 1,               // "r"
  NVX_FILE_WRITE = 2,              // "w"
  NVX_FILE_READ_WRITE_CREATE = 3,  // "w+"
  NVX_FILE_APPEND = 4,             // "a"
  NVX_FILE_READ_WRITE = 8,         // "r+"
};

// The file-system path a runtime path names, as a new allocation (free it with
// NvxMemory_free). NVX_INVALID_ARGUMENT for a null argument; NVX_FAILED when the path
// cannot be mapped (outside its folder, a NUL byte, not UTF-8, too long, or the folder it
// names is not set up); NVX_NO_MEMORY.
int NvxPlatformFile_resolvePath(const char* path, char** outMapped);

// Where a path from outside (a "file:" URL's percent-encoded path) may lead: the real
// file-system path of the existing file it names inside `folder` (a runtime path, mapped as
// above), as a new allocation (NvxMemory_free). The path is checked before anything is
// opened: it is percent-decoded (a broken escape or a NUL byte refuses it), must be
// absolute, must hold no "." or ".." segment and not end with "/", and its real location
// (every link followed) must lie inside the real location of the folder. 0; NVX_NOT_FOUND
// for a path that breaks a rule or names no existing file; NVX_NO_MEMORY;
// NVX_INVALID_ARGUMENT for a null out-pointer.
int NvxPlatformFile_resolveInside(const char* folder, const char* path, uint32_t length, char** outPath);

// Creates the parent folder of the mapped path (one level, owner-only permissions; a
// failure is ignored), then opens the file in the mode (NvxFileMode). Only regular files
// open: a folder, FIFO, device or socket at the path is refused without waiting on it.
// Files are created for the owner alone (0600). Null on failure.
NvxPlatformFile* NvxPlatformFile_open(const char* path, int mode);
// 0, or -1 when the close (with its final flush) failed. Null is allowed.
int NvxPlatformFile_close(NvxPlatformFile* file);
// Byte counts; 0 for a null file.
int32_t NvxPlatformFile_read(void* buffer, int32_t n, NvxPlatformFile* file);
int32_t NvxPlatformFile_write(const void* bytes, int32_t n, NvxPlatformFile* file);
bool NvxPlatformFile_isEof(NvxPlatformFile* file);
// The current position, -1 on failure.
int64_t NvxPlatformFile_tell(NvxPlatformFile* file);
// whence 0 from the start, 1 from the current position, 2 from the end; 0 on success,
// 1 on failure or for another whence.
int NvxPlatformFile_seek(NvxPlatformFile* file, int64_t offset, int whence);
// Pushes written bytes to the disk: 0, or -1 when they cannot be written.
int NvxPlatformFile_sync(NvxPlatformFile* file);
// Pushes the folder that holds the path to the disk, so that a rename into it lasts: 0,
// or -1.
int NvxPlatformFile_syncFolder(const char* path);
// 0 on success, -1 on failure (errno says why). Removing, renaming and making go through
// the folders that hold the names, opened without following a link below the home: a
// link a person put in the place of one of the program's folders leads nowhere
// (sdk/foundation/own_folder.h). A file opened for writing is never one a link at its
// name leads to.
int NvxPlatformFile_remove(const char* path);
int NvxPlatformFile_rename(const char* from, const char* to);
// The same of file-system paths, mapped already (NvxPlatformFile_resolvePath).
int NvxPlatformFile_removeAt(const char* mappedPath);
int NvxPlatformFile_renameAt(const char* mappedFrom, const char* mappedTo);
// One folder, owner read, write and search permission.
int NvxPlatformFile_makeDirectory(const char* path);
// 0 when the item exists and is readable, -1 otherwise.
int NvxPlatformFile_access(const char* path);

enum NvxPlatformDirFlags : int {
  NVX_DIR_FILES = 1,    // regular files and symbolic links
  NVX_DIR_FOLDERS = 2,  // folders; items of other types are always listed
};

enum NvxPlatformDirEntryFlags : uint32_t {
  NVX_DIR_ENTRY_FOLDER = 2,
  NVX_DIR_ENTRY_READ_ONLY = 4,  // no write bit for owner, group or others
};

struct NvxPlatformDirEntry {
  uint32_t flags;         // NvxPlatformDirEntryFlags
  uint32_t creationTime;  // whole seconds since 1970
  uint32_t size;          // bytes
  char name[256];         // at most 255 bytes, terminated
  char path[2049];        // the full (mapped) path, at most 2,048 bytes, terminated
};

// Lists the folder (names in byte order, without "." and ".."); flags NvxPlatformDirFlags.
// Null when the folder cannot be listed.
NvxPlatformDir* NvxPlatformDir_open(const char* path, int flags);
// Fills the entry for the next item and answers 0; 1 at the end, for a null argument or
// when the item's attributes cannot be read.
int NvxPlatformDir_read(NvxPlatformDir* dir, NvxPlatformDirEntry* entry);
void NvxPlatformDir_close(NvxPlatformDir* dir);

// ---- Whole-file and line helpers ----

// Reads one line from the current position: up to size - 1 bytes, the bytes up to the
// first LF (the LF consumed, not stored, a CR just before it dropped), NUL-terminated; the
// file is left at the start of the next line, or after the size - 1 bytes when no LF came
// in them (the rest of the line comes with the next call). NVX_END_OF_STREAM with length 0
// at the end of the file; size 0 gives length 0 and 0; NVX_FAILED without a file.
int NvxFile_readLineEx(NvxPlatformFile* file, char* buffer, int32_t size, int32_t* outLength, bool* outEndedByLF);
int NvxFile_readLine(NvxPlatformFile* file, char* buffer, int32_t size, int32_t* outLength);
int NvxFile_readLine2(NvxPlatformFile* file, char* buffer, int32_t size, int32_t* outLength);
// Writes the text (nothing for null; length -1: up to the terminator) and a LF.
// NVX_WRITE_FAILED when either write is short; NVX_FAILED without a file.
int NvxFile_writeLine(NvxPlatformFile* file, const char* text, int32_t length);

// The whole file in a new allocation (free with NvxMemory_free). An empty file gives no
// allocation, length 0 and 0. NVX_NOT_FOUND when it cannot be opened; NVX_SHORT_READ when
// fewer bytes arrive than its length.
int NvxFile_readAll(const char* path, uint8_t** outData, int32_t* outLength);
// Replaces the file's contents. NVX_WRITE_FAILED when it cannot be opened or a write (or
// the final flush) is short; the file is then deleted when deleteOnFailure is set.
int NvxFile_writeAll(const char* path, const void* data, int32_t length, bool deleteOnFailure);
bool NvxFile_exists(const char* path);

// ---- Files of the home that may be damaged ----
//
// A file that cannot be read or parsed is never taken for an empty one: its reader keeps
// it aside with NvxFile_keepAside and goes on with the defaults for that file alone.

// The whole regular file of at most maxLength bytes, as NvxFile_readAll gives it.
// NVX_NOT_FOUND only when nothing at all is at the path; NVX_FAILED when something is
// there that cannot be read whole (a folder, FIFO, device or socket, a link to nothing, a
// file that cannot be opened or read, one larger than maxLength), with the reason in
// `why` (a phrase following the file's name, cut to whySize; may be null).
int NvxFile_readAllLimited(const char* path, int32_t maxLength, uint8_t** outData, int32_t* outLength, char* why,
                           size_t whySize);
// NvxFile_readAllLimited's answer without reading the file.
int NvxFile_check(const char* path, int64_t maxLength, char* why, size_t whySize);
// Renames the damaged file to its name with ".damaged" appended (a number after it when
// an earlier copy holds that name) and logs a line naming it, `why` and where it went; a
// file that cannot be opened for reading now is no damaged one and is left where it is
// (logged). NVX_FAILED when it is still at the path: it must not be written over.
int NvxFile_keepAside(const char* path, const char* why);
// Whether a damaged copy of the file was kept aside.
bool NvxFile_hasKeptAside(const char* path);
// The size in bytes; 0 when the file cannot be opened.
int64_t NvxFile_size(const char* path);
// NVX_INVALID_ARGUMENT for null; NVX_FAILED when the removal fails.
int NvxFile_delete(const char* path);
// NVX_FAILED when the rename fails; the source is then removed when deleteOnFailure is set.
int NvxFile_rename(const char* from, const char* to, bool deleteOnFailure);
// Writes the whole file at once through the platform layer's atomic write (a temporary file
// beside it, flushed, then renamed over it), made for the owner alone, its folder made when
// missing: the file holds the old bytes or the new ones, never a part. NVX_WRITE_FAILED on
// any failure, with the old file untouched; NVX_INVALID_ARGUMENT for a null path or data
// with a length, or a negative length.
int NvxFile_writeAtomically(const char* path, const void* bytes, int32_t length);

// prefix + "file" + a decimal number other than 0, allocated, naming nothing yet (not even
// an item that cannot be read). The number starts at the tick count and counts up past
// names that are taken. NVX_FAILED when the prefix names no place in the home or the
// folder cannot be looked into.
int NvxFile_makeUniqueNameEx(const char* prefix, char** outPath, int32_t* outNumber);
int NvxFile_makeUniqueName(const char* prefix, char** outPath);
// prefix + "file" + the decimal number, allocated.
int NvxFile_composeName(const char* prefix, char** outPath, int32_t number);
// The number of a name made above: NVX_INVALID_ARGUMENT for null; NVX_FAILED unless the
// name is longer than "file" and starts with it; else the decimal value of what follows
// "file" (length -1: up to the terminator).
int NvxFile_parseNameNumber(const char* name, int32_t length, int32_t* outNumber);

struct NvxFileListEntry {
  uint32_t flags;  // NvxPlatformDirEntryFlags
  uint32_t size;
  char* name;  // into the same allocation, terminated
  uint32_t nameLength;
};

enum NvxFileListFlags : int {
  NVX_LIST_FOLDERS = 1,
  NVX_LIST_FILES = 2,
};

// The items of a folder as one allocation (entries, then their names; free with
// NvxMemory_free), in listing order. flags NvxFileListFlags; no bits give an empty list
// and 0. NVX_NOT_FOUND when the folder cannot be listed; NVX_NO_MEMORY; NVX_FAILED when
// the second pass cannot open the folder.
int NvxFile_listDirectory(const char* path, int flags, NvxFileListEntry** outList, int32_t* outCount);
