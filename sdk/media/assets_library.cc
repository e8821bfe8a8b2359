/*
 * Saves encoded pictures into the pictures folder without blocking the caller. Each request goes
 * to a serial queue, where the bytes are identified, test-decoded and written, and the outcome
 * then hops to the main queue for the completion. Within the write, a hidden temporary file takes
 * the data first and receives its public name only once it is complete.
 */
#include "sdk/media/assets_library.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "sdk/foundation/app_home.h"
#include "sdk/foundation/file_util.h"
#include "sdk/foundation/log.h"
#include "sdk/foundation/own_folder.h"
#include "sdk/uikit/image.h"

namespace sdk {

namespace {

// The extension of the picture's format, from its first bytes; "" for none we know.
std::string ExtensionOf(const std::string& data) {
  auto starts = [&data](const char* magic, size_t length) {
    return data.size() >= length && memcmp(data.data(), magic, length) == 0;
  };
  if (starts("\x89PNG\r\n\x1a\n", 8)) return "png";
  if (starts("\xff\xd8\xff", 3)) return "jpg";
  return "";
}

// Writes the picture under the first free "IMG_<n>.<ext>" of the folder; its path, or ""
// with the reason logged.
std::string WritePicture(const std::string& folder, const std::string& data, const std::string& extension) {
  // Makes only the last path component; a folder that already exists is fine.
  if (::mkdir(folder.c_str(), 0700) != 0 && errno != EEXIST) {
    Log::write("photo library: the folder %s could not be made (%s)", folder.c_str(), strerror(errno));
    return "";
  }
  // Kept in the destination folder because a hard link cannot cross file systems. mkstemp fills in
  // the X's in place, so the string then holds the real name.
  std::string temporary = folder + "/.IMG-XXXXXX";
  int fd = ::mkstemp(temporary.data());
  if (fd < 0) {
    Log::write("photo library: no file could be made in %s (%s)", folder.c_str(), strerror(errno));
    return "";
  }
  bool ok = ::fchmod(fd, 0600) == 0 && WriteAll(fd, data.data(), data.size()) && ::fsync(fd) == 0;
  // Saved at once, since close may overwrite errno; a close error counts only if nothing failed
  // earlier.
  int error = errno;
  if (::close(fd) != 0 && ok) {
    ok = false;
    error = errno;
  }
  std::string saved;
  if (!ok) {
    Log::write("photo library: %s could not be written (%s)", temporary.c_str(), strerror(error));
  } else {
    for (int n = 1; n < 100000 && saved.empty(); ++n) {
      char name[32];
      snprintf(name, sizeof(name), "/IMG_%04d.", n);
      const std::string path = folder + name + extension;
      // link fails with EEXIST on a taken name, so testing and claiming are one step. With
      // IMG_0001.png present, a PNG gets IMG_0002.png, while a JPEG can still take IMG_0001.jpg.
      if (::link(temporary.c_str(), path.c_str()) == 0) {
        saved = path;
      } else if (errno != EEXIST) {
        Log::write("photo library: %s could not be made (%s)", path.c_str(), strerror(errno));
        break;
      }
    }
    if (!saved.empty()) {
      // Flushes the folder entry so the new name survives a crash. The result is ignored because
      // the picture is already in place.
      int dir = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
      if (dir >= 0) {
        ::fsync(dir);
        ::close(dir);
      }
    }
  }
  // After a successful link this drops only the extra name; after a failure it discards the
  // unsaved data.
  OwnFolder::removeFileAt(temporary);
  return saved;
}

}  // namespace

std::shared_ptr<AssetsLibrary> AssetsLibrary::create() {
  std::shared_ptr<DispatchQueue> queue = DispatchQueue::createSerial("AssetsLibrary-Write");
  if (!queue) return nullptr;
  // The constructor is private, so make_shared cannot be used.
  return std::shared_ptr<AssetsLibrary>(new AssetsLibrary(std::move(queue)));
}

std::string AssetsLibrary::savedPhotosFolder() { return AppHome::pictures(); }

void AssetsLibrary::writeImageDataToSavedPhotosAlbum(const std::string& data, WriteCompletion completion) {
  // Read before queueing, so the folder is the one current at the time of the call.
  const std::string folder = savedPhotosFolder();
  queue_->async([folder, data, completion] {
    // Only a whole picture is kept: its bytes must decode.
    const std::string extension = ExtensionOf(data);
    // The decoded image is only a check; the original bytes are what gets written.
    const bool picture = !extension.empty() && Image::imageWithData(data) != nullptr;
    const std::string path = picture ? WritePicture(folder, data, extension) : std::string();
    DispatchQueue::main()->async([picture, path, completion] {
      if (!completion) return;
      if (!picture)
        completion(std::nullopt, Error(kAssetsLibraryErrorDomain, kAssetsLibraryDataUnavailableError));
      else if (path.empty())
        completion(std::nullopt, Error(kAssetsLibraryErrorDomain, kAssetsLibraryWriteFailedError));
      else
        completion(URL::fileURLWithPath(path), std::nullopt);
    });
  });
}

}  // namespace sdk
