// The photo library (the platform's assets library) as far as the system saves pictures
// into it: the saved-photos album is the user's pictures folder of the application's
// home (AppHome::pictures()), the folder the image picker reads.
//
// A picture is written whole under a name of its own ("IMG_<n>.<ext>", the first n free,
// the extension from the picture's bytes): into a temporary file of the folder, flushed,
// then linked to its name, which never replaces a file that exists. Files 0600, a folder
// made 0700.
//
// Threads: make and call on the main thread; the file is written on the library's own
// queue and the completion runs on the main thread.
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "sdk/foundation/dispatch.h"
#include "sdk/foundation/error.h"
#include "sdk/foundation/url.h"

namespace sdk {

// The domain of the library's own failures.
inline constexpr char kAssetsLibraryErrorDomain[] = "ALAssetsLibraryErrorDomain";
// Codes of that domain, the platform's numbers.
inline constexpr int64_t kAssetsLibraryUnknownError = -1;
inline constexpr int64_t kAssetsLibraryWriteFailedError = -3304;
inline constexpr int64_t kAssetsLibraryDataUnavailableError = -3310;

class AssetsLibrary {
 public:
  // The file URL of the saved picture and no error, or no URL and the error.
  using WriteCompletion = std::function<void(const std::optional<URL>& assetURL, const std::optional<Error>& error)>;

  // Null when no queue can be made for the writes.
  static std::shared_ptr<AssetsLibrary> create();

  // The saved-photos album's folder for the present home.
  static std::string savedPhotosFolder();

  // Writes the picture's bytes into the saved-photos album. Bytes that are not a whole
  // PNG or JPEG picture (one that decodes) fail with kAssetsLibraryDataUnavailableError; a file that cannot be written
  // with kAssetsLibraryWriteFailedError (its reason logged with the path).
  void writeImageDataToSavedPhotosAlbum(const std::string& data, WriteCompletion completion);

 private:
  explicit AssetsLibrary(std::shared_ptr<DispatchQueue> queue) : queue_(std::move(queue)) {}
  std::shared_ptr<DispatchQueue> queue_;
};

}  // namespace sdk
