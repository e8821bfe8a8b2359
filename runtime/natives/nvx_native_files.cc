// Cases of the file-system, directory, platform-support and UI-store natives. The file
// system is deliberately thin (one drive, no documents, no MIME types); the UI store is a
// set of whole-file operations on the program's own files below the base folder.
//
// Every path the program names is confined: the file-system natives go through the
// runtime's paths (nvx_file.h), the UI store through NvxPath_map, and neither lets a path
// leave its folder.
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "runtime/core/nvx_status.h"
#include "runtime/device/nvx_device.h"
#include "runtime/io/nvx_file.h"
#include "runtime/io/nvx_file_system.h"
#include "runtime/io/nvx_path.h"
#include "runtime/natives/nvx_native_cases.h"
#include "runtime/natives/nvx_native_ids.h"
#include "runtime/natives/nvx_native_support.h"
#include "runtime/natives/nvx_object_wrapper.h"
#include "runtime/natives/nvx_vm_string.h"

namespace {

constexpr int32_t kPathBufferSize = 256;
constexpr int32_t kUrlBufferSize = 128;
constexpr int32_t kCopyChunk = 32767;

void ThrowNull(NvxNativeCall* call) { NvxNative_throw(call, NVX_VM_NULL_POINTER, "Null pointer exception"); }

// A String argument as text (null for the null reference), with its buffer.
struct TextArg {
  char buffer[kPathBufferSize];
  char* text = nullptr;
  TextArg(NvxNativeCall* call, dovra_ref_t string) {
    if (string) text = NvxVMString_toBuffer(call->vm, string, buffer, sizeof buffer);
  }
  ~TextArg() { NvxVMString_release(text, buffer); }
  TextArg(const TextArg&) = delete;
  TextArg& operator=(const TextArg&) = delete;
};

// ---- Drives and the file system ----

// Drive objects hold the drive's index + 1, so that drive 0 is not an empty wrapper.
NvxFileSystemDrive* DriveOf(NvxNativeCall* call) {
  auto number =
      reinterpret_cast<intptr_t>(NvxNative_getRecord(call->vm, call->refs[0], NVX_CLASS_SLOT_VMNativeFileSystemDrive));
  NvxFileSystemDrive* drive = number > 0 ? NvxFileSystem_getDrive(NvxFileSystem_get(), int32_t(number - 1)) : nullptr;
  if (!drive) ThrowNull(call);
  return drive;
}

// The receiver of a file-system native (its last reference), or the call finished with 28.
NvxFileSystem* FileSystemOf(NvxNativeCall* call, int32_t index) {
  auto* fs =
      static_cast<NvxFileSystem*>(NvxNative_getRecord(call->vm, call->refs[index], NVX_CLASS_SLOT_VMNativeFileSystem));
  if (!fs) ThrowNull(call);
  return fs;
}

NvxDirectory* IteratorOf(NvxNativeCall* call, int32_t index) {
  auto* iterator =
      static_cast<NvxDirectory*>(NvxNative_getRecord(call->vm, call->refs[index], NVX_CLASS_SLOT_VMDirectoryIterator));
  if (!iterator) ThrowNull(call);
  return iterator;
}

int32_t DriveIndex(NvxFileSystem* fs, NvxFileSystemDrive* drive) {
  for (int32_t i = 0; i < NvxFileSystem_getDriveCount(fs); i++)
    if (NvxFileSystem_getDrive(fs, i) == drive) return i;
  return -1;
}

// A new drive object in *out; null or the exception to raise (28 when no wrapper can be
// made, else the VM object's failure).
dovra_exception_t* MakeDrive(NvxNativeCall* call, int32_t index, dovra_ref_t* out) {
  *out = 0;
  NvxObjectWrapper* wrapper = nullptr;
  if (NvxObjectWrapper_createDrive(&wrapper, intptr_t(index) + 1) != NVX_OK)
    return dovra_make_exception(call->vm, NVX_VM_NULL_POINTER, nullptr);
  dovra_exception_t* e = NvxObjectWrapper_toVM(wrapper, call->vm, out);
  NvxObjectWrapper_release(wrapper);
  return e;
}

void ReturnBool(NvxNativeCall* call, bool value) { dovra_native_return_int(call->vm, value ? 1 : 0); }

}  // namespace

void NvxNativeDrive_getName(NvxNativeCall* call) {
  if (NvxFileSystemDrive* drive = DriveOf(call))
    NvxNative_returnString(call->instance, NvxFileSystemDrive_getName(drive), -1);
}

void NvxNativeDrive_getFileSystemRoot(NvxNativeCall* call) {
  if (NvxFileSystemDrive* drive = DriveOf(call))
    NvxNative_returnString(call->instance, NvxFileSystemDrive_getRoot(drive), -1);
}

void NvxNativeDrive_isAccessible(NvxNativeCall* call) {
  if (NvxFileSystemDrive* drive = DriveOf(call)) ReturnBool(call, NvxFileSystemDrive_isAccessible(drive));
}

void NvxNativeDrive_isRemovable(NvxNativeCall* call) {
  if (NvxFileSystemDrive* drive = DriveOf(call)) ReturnBool(call, NvxFileSystemDrive_isRemovable(drive));
}

void NvxNativeDrive_isWritable(NvxNativeCall* call) {
  if (NvxFileSystemDrive* drive = DriveOf(call)) ReturnBool(call, NvxFileSystemDrive_isWritable(drive));
}

// getPredefinedPath and getPathForMimeType: no such paths on this drive.
void NvxNativeDrive_noPath(NvxNativeCall* call) {
  if (DriveOf(call)) dovra_native_return_ref(call->vm, 0);
}

void NvxNativeFileSystem_getDrives(NvxNativeCall* call) {
  NvxFileSystem* fs = FileSystemOf(call, 0);
  if (!fs) return;
  dovra_ref_t* array = dovra_temp_root(call->vm);
  if (!array) return NvxNative_throw(call, NVX_VM_OUT_OF_MEMORY, nullptr);
  dovra_ref_t made = 0;
  if (dovra_exception_t* e = dovra_new_ref_array(call->vm, NvxFileSystem_getDriveCount(fs), &made, nullptr))
    return (void)dovra_native_throw(call->vm, e);
  *array = made;
  int32_t count = dovra_ref_array_length(call->vm, *array);
  for (int32_t i = 0; i < count && i < NvxFileSystem_getDriveCount(fs); i++) {
    dovra_ref_t drive = 0;
    if (dovra_exception_t* e = MakeDrive(call, i, &drive)) return (void)dovra_native_throw(call->vm, e);
    dovra_ref_array_set(call->vm, *array, i, drive);
  }
  dovra_native_return_ref(call->vm, *array);
}

void NvxNativeFileSystem_openDocument(NvxNativeCall* call) {
  if (NvxFileSystem* fs = FileSystemOf(call, 2)) {
    TextArg path(call, call->refs[0]);
    dovra_native_return_int(call->vm, NvxFileSystem_openDocument(fs, path.text));
  }
}

void NvxNativeFileSystem_getFileChooser(NvxNativeCall* call) {
  if (FileSystemOf(call, 3)) dovra_native_return_ref(call->vm, 0);
}

void NvxNativeFileSystem_getDefaultDrive(NvxNativeCall* call) {
  NvxFileSystem* fs = FileSystemOf(call, 0);
  if (!fs) return;
  int32_t index = DriveIndex(fs, NvxFileSystem_getDefaultDrive(fs));
  if (index < 0) return dovra_native_return_ref(call->vm, 0);
  dovra_ref_t drive = 0;
  if (dovra_exception_t* e = MakeDrive(call, index, &drive)) return (void)dovra_native_throw(call->vm, e);
  dovra_native_return_ref(call->vm, drive);
}

void NvxNativeFileSystem_openDirectory(NvxNativeCall* call) {
  NvxFileSystem* fs = FileSystemOf(call, 2);
  if (!fs) return;
  TextArg path(call, call->refs[0]), filter(call, call->refs[1]);
  NvxDirectory* iterator = path.text ? NvxDirectory_open(fs, path.text, filter.text ? filter.text : "") : nullptr;
  NvxObjectWrapper* wrapper = nullptr;
  if (!iterator) return dovra_native_return_ref(call->vm, 0);
  if (NvxObjectWrapper_createDirectoryIterator(&wrapper, iterator) != NVX_OK) {
    NvxDirectory_destroy(iterator);
    return dovra_native_return_ref(call->vm, 0);
  }
  NvxNative_returnNewWrapper(call, wrapper);
}

void NvxNativeFileSystem_getAvailableSpace(NvxNativeCall* call) {
  if (!FileSystemOf(call, 1)) return;
  int64_t space = -1;  // unknown
  dovra_native_return_long(call->vm, int32_t(uint64_t(space)), int32_t(uint64_t(space) >> 32));
}

void NvxNativeFileSystem_fileExists(NvxNativeCall* call) {
  if (NvxFileSystem* fs = FileSystemOf(call, 1)) {
    TextArg path(call, call->refs[0]);
    ReturnBool(call, path.text && NvxFileSystem_fileExists(fs, path.text));
  }
}

void NvxNativeFileSystem_deleteFile(NvxNativeCall* call) {
  if (NvxFileSystem* fs = FileSystemOf(call, 1)) {
    TextArg path(call, call->refs[0]);
    ReturnBool(call, path.text && NvxFileSystem_deleteFile(fs, path.text));
  }
}

void NvxNativeFileSystem_createFolder(NvxNativeCall* call) {
  if (NvxFileSystem* fs = FileSystemOf(call, 1)) {
    TextArg path(call, call->refs[0]);
    ReturnBool(call, path.text && NvxFileSystem_createFolder(fs, path.text) == NVX_OK);
  }
}

// ---- Directory iterators ----

void NvxNativeDirectory_readDirectoryEntry(NvxNativeCall* call) {
  NvxDirectory* iterator = IteratorOf(call, 1);
  if (!iterator) return;
  constexpr int32_t kEntryFields = 5;
  if (dovra_exception_t* e = NvxNative_checkFields(call->vm, call->refs[0], kEntryFields))
    return (void)dovra_native_throw(call->vm, e);
  NvxDirectoryEntry entry;
  if (!NvxDirectory_readEntry(iterator, &entry)) return ReturnBool(call, false);
  // Each String is stored before the next is made: making one may move the entry object,
  // whose argument slot the collector rewrites.
  const char* texts[2] = {entry.name, entry.path};
  for (int32_t field = 0; field < 2; field++) {
    dovra_exception_t* e = nullptr;
    dovra_ref_t string = texts[field][0] ? NvxVMString_create(call->vm, texts[field], -1, &e) : 0;
    if (e) return ReturnBool(call, false);
    dovra_set_field(call->vm, call->refs[0], field, int32_t(string));
  }
  dovra_set_field(call->vm, call->refs[0], 2, entry.isFolder ? 1 : 0);
  dovra_set_field(call->vm, call->refs[0], 3, entry.isFolder ? 0 : entry.size);
  dovra_set_field(call->vm, call->refs[0], 4, 0);
  ReturnBool(call, true);
}

void NvxNativeDirectory_close(NvxNativeCall* call) {
  if (NvxDirectory* iterator = IteratorOf(call, 0)) {
    NvxDirectory_close(iterator);
    dovra_native_return_void(call->vm);
  }
}

// ---- Platform support ----

void NvxNativePlatform_getNativeFileSystem(NvxNativeCall* call) {
  NvxFileSystem* fs = NvxFileSystem_get();
  NvxObjectWrapper* wrapper = nullptr;
  if (!fs || NvxObjectWrapper_createFileSystem(&wrapper, fs) != NVX_OK) return dovra_native_return_ref(call->vm, 0);
  NvxNative_returnNewWrapper(call, wrapper);
}

void NvxNativePlatform_handleAsPlatformRequest(NvxNativeCall* call) {
  char buffer[kUrlBufferSize];
  char* url = call->refs[0] ? NvxVMString_toBuffer(call->vm, call->refs[0], buffer, sizeof buffer) : nullptr;
  bool external = url && NvxPlatform_isExternalURL(url);
  NvxVMString_release(url, buffer);
  ReturnBool(call, external);
}

void NvxNativePlatform_platformRequest(NvxNativeCall* call) {
  char buffer[kUrlBufferSize];
  char* url = call->refs[0] ? NvxVMString_toBuffer(call->vm, call->refs[0], buffer, sizeof buffer) : nullptr;
  bool opened = url && NvxPlatform_platformRequest(url);
  NvxVMString_release(url, buffer);
  dovra_native_return_int(call->vm, opened ? 0 : 2);
}

void NvxNativeAnswer_one(NvxNativeCall* call) { dovra_native_return_int(call->vm, 1); }

// ---- UI store ----

namespace {

// A program path mapped below the base folder; null with the call finished when the
// path is null (28) or cannot be mapped (29: it would leave the folder, or no memory).
struct MappedPath {
  char* path = nullptr;
  MappedPath() = default;
  MappedPath(NvxNativeCall* call, dovra_ref_t string) { map(call, string); }
  ~MappedPath() { NvxPath_release(path); }
  MappedPath(const MappedPath&) = delete;
  MappedPath& operator=(const MappedPath&) = delete;

  bool map(NvxNativeCall* call, dovra_ref_t string) {
    if (!string) {
      ThrowNull(call);
      return false;
    }
    TextArg text(call, string);
    if (text.text) path = NvxPath_map(text.text);
    if (!path) NvxNative_throw(call, NVX_VM_OUT_OF_MEMORY, "Path cannot be mapped");
    return path != nullptr;
  }
};

// The two paths of copy and rename (the first two arguments); ok is false with the call
// finished when either is null (28, before anything is mapped) or cannot be mapped (29).
struct MappedPair {
  MappedPath from, to;
  bool ok = false;
  explicit MappedPair(NvxNativeCall* call) {
    if (!call->refs[0] || !call->refs[1])
      ThrowNull(call);
    else
      ok = from.map(call, call->refs[0]) && to.map(call, call->refs[1]);
  }
};

void ThrowSystemError(NvxNativeCall* call, int error) { NvxNative_throw(call, NVX_VM_IO_EXCEPTION, strerror(error)); }

// Closes a file that save or copy wrote and finishes the call: after an error (also one
// of the close, which flushes) the partial file is removed and the error's text raised.
void FinishWritten(NvxNativeCall* call, FILE* file, const char* path, int error) {
  if (fclose(file) != 0 && !error) error = errno ? errno : EIO;
  if (error) {
    NvxPlatformFile_removeAt(path);
    return ThrowSystemError(call, error);
  }
  dovra_native_return_void(call->vm);
}

// The size of a regular file: 0, or the error number (EFBIG for sizes beyond 31 bits,
// which a byte[] or an int cannot hold).
int RegularFileSize(const char* path, int32_t* size) {
  struct stat st;
  if (stat(path, &st) != 0) return errno;
  if (S_ISDIR(st.st_mode)) return EISDIR;
  if (st.st_size > INT32_MAX) return EFBIG;
  *size = int32_t(st.st_size);
  return 0;
}

}  // namespace

void NvxNativeUIStore_load(NvxNativeCall* call) {
  MappedPath path(call, call->refs[0]);
  if (!path.path) return;
  int32_t size = 0;
  if (int error = RegularFileSize(path.path, &size)) return ThrowSystemError(call, error);
  FILE* file = fopen(path.path, "rb");
  if (!file) return ThrowSystemError(call, errno);
  // An empty file is a valid, empty store file: the program sees the null array.
  if (size == 0) {
    fclose(file);
    return dovra_native_return_ref(call->vm, 0);
  }
  dovra_ref_t array = 0;
  uint8_t* data = nullptr;
  if (dovra_exception_t* e = dovra_new_byte_array(call->vm, size, &array, &data)) {
    fclose(file);
    return (void)dovra_native_throw(call->vm, e);
  }
  errno = 0;
  size_t got = fread(data, 1, size_t(size), file);
  int error = errno ? errno : EIO;
  fclose(file);
  if (got != size_t(size)) return ThrowSystemError(call, error);
  dovra_native_return_ref(call->vm, array);
}

void NvxNativeUIStore_exist(NvxNativeCall* call) {
  MappedPath path(call, call->refs[0]);
  if (path.path) ReturnBool(call, access(path.path, F_OK) == 0);
}

void NvxNativeUIStore_size(NvxNativeCall* call) {
  MappedPath path(call, call->refs[0]);
  if (!path.path) return;
  int32_t size = 0;
  if (int error = RegularFileSize(path.path, &size)) return ThrowSystemError(call, error);
  dovra_native_return_int(call->vm, size);
}

void NvxNativeUIStore_save(NvxNativeCall* call) {
  if (!call->refs[1]) return ThrowNull(call);
  if (dovra_exception_t* e = NvxNative_checkByteArray(call->vm, call->refs[1], false))
    return (void)dovra_native_throw(call->vm, e);
  MappedPath path(call, call->refs[0]);
  if (!path.path) return;
  FILE* file = fopen(path.path, "wb");
  if (!file) return ThrowSystemError(call, errno);
  int32_t length = dovra_byte_array_length(call->vm, call->refs[1]);
  errno = 0;
  bool ok = length == 0 ||
            fwrite(dovra_byte_array_data(call->vm, call->refs[1], 0), 1, size_t(length), file) == size_t(length);
  FinishWritten(call, file, path.path, ok ? 0 : errno ? errno : EIO);
}

void NvxNativeUIStore_copy(NvxNativeCall* call) {
  MappedPair paths(call);
  if (!paths.ok) return;
  const MappedPath &from = paths.from, &to = paths.to;
  int32_t size = 0;
  if (int error = RegularFileSize(from.path, &size)) return ThrowSystemError(call, error);
  // A file copied onto itself is already its copy; opening the target would empty it.
  struct stat a, b;
  if (stat(from.path, &a) == 0 && stat(to.path, &b) == 0 && a.st_dev == b.st_dev && a.st_ino == b.st_ino)
    return dovra_native_return_void(call->vm);
  FILE* source = fopen(from.path, "rb");
  if (!source) return ThrowSystemError(call, errno);
  FILE* target = fopen(to.path, "wb");
  if (!target) {
    int error = errno;
    fclose(source);
    return ThrowSystemError(call, error);
  }
  uint8_t chunk[kCopyChunk];
  int64_t total = 0;
  int error = 0;
  while (total < size) {
    errno = 0;
    size_t got = fread(chunk, 1, sizeof chunk, source);
    if (got == 0) {
      error = errno ? errno : EIO;  // the file ended before its size
      break;
    }
    if (fwrite(chunk, 1, got, target) != got) {
      error = errno ? errno : EIO;
      break;
    }
    total += int64_t(got);
  }
  fclose(source);
  FinishWritten(call, target, to.path, error);
}

void NvxNativeUIStore_rename(NvxNativeCall* call) {
  MappedPair paths(call);
  if (!paths.ok) return;
  if (NvxPlatformFile_renameAt(paths.from.path, paths.to.path) != 0) return ThrowSystemError(call, errno);
  dovra_native_return_void(call->vm);
}

void NvxNativeUIStore_remove(NvxNativeCall* call) {
  MappedPath path(call, call->refs[0]);
  if (!path.path) return;
  ReturnBool(call, NvxPlatformFile_removeAt(path.path) == 0 || errno == ENOENT);
}
