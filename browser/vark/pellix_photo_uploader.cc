/*
 * Carries one photo request from the platform-services slot to the page's engine, across several
 * turns of the run loop. getPhotoForForm stores the engine's handle, the field and the callback,
 * and shows the picker. The picker's delegate call closes it and looks the asset up, and
 * copyAndReport writes the file and calls back. The stored request is read again only at that last
 * step, so a request made in between determines who hears of the copy.
 */
#include "browser/vark/pellix_photo_uploader.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <new>
#include <vector>

#include "sdk/foundation/app_home.h"
#include "sdk/foundation/file_util.h"
#include "sdk/foundation/log.h"
#include "sdk/foundation/own_folder.h"
#include "sdk/uikit/application.h"
#include "sdk/uikit/device.h"
#include "sdk/uikit/view.h"
#include "sdk/uikit/window.h"
#include "vesk/engine/nvx_document_lite.h"

namespace zarvo {

namespace {

// The name the copy takes: the last path component of the photo's file name, never a
// path of its own.
std::string CopyName(const std::string& filename) {
  // Directories are cut off first, so "a/cat.png" becomes "cat.png", and "a/" leaves an empty
  // name. An empty result makes copyAndReport stop before it opens a file.
  std::string name = std::filesystem::path(filename).filename().string();
  return sdk::OwnFolder::isPlainName(name) ? name : "";
}

}  // namespace

const std::shared_ptr<PellixPhotoUploader>& PellixPhotoUploader::shared() {
  // The pointer is never deleted, so no destructor runs at exit. The object must be owned by a
  // shared_ptr, since shared_from_this and weak_from_this are used on it.
  static const std::shared_ptr<PellixPhotoUploader>* uploader =
      new std::shared_ptr<PellixPhotoUploader>(std::make_shared<PellixPhotoUploader>());
  return *uploader;
}

void PellixPhotoUploader::getPhotoForFormService(void*, void* document, const char* fieldName,
                                                 NvxPhotoCompletion completion) {
  shared()->getPhotoForForm(fieldName, document, completion);
}

// The pointer is borrowed from the window, so it is fetched anew for each use and not stored.
sdk::ViewController* PellixPhotoUploader::controller() {
  sdk::Application* app = sdk::Application::shared();
  sdk::Window* window = app ? app->keyWindow() : nullptr;
  return window ? window->rootViewController().get() : nullptr;
}

void* PellixPhotoUploader::document() const { return NvxDocumentHandle_get(_document); }

void PellixPhotoUploader::getPhotoForForm(const char* fieldName, void* document, NvxPhotoCompletion callBack) {
  auto picker = std::make_shared<sdk::ImagePickerController>();
  picker->setDelegate(shared_from_this());
  picker->setSourceType(sdk::ImagePickerControllerSourceType::PhotoLibrary);
  // The document must be a _NvxDocumentLite, as the cast from void* checks nothing.
  _document = NvxDocumentHandle_of(static_cast<_NvxDocumentLite*>(document));
  // A null name becomes an empty one, because a std::string cannot be built from null.
  _formName = fieldName ? fieldName : "";
  _callBack = callBack;
  _picker = picker;
  // Each request presents its own picker: a popover of an earlier one is not kept.
  _pickerPopup.reset();
  sdk::ViewController* root = controller();
  if (!root) {
    sdk::Log::write("photo uploader: there is no window to pick a photo in");
    return;
  }
  if (sdk::Device::current().idiom == sdk::UserInterfaceIdiom::Pad) {
    _pickerPopup = std::make_shared<sdk::PopoverController>(picker);
    _pickerPopup->setDelegate(shared_from_this());
    _pickerPopup->presentPopoverFromRect(root->view()->bounds(), root->view().get(), 0, true);
  } else {
    root->presentViewController(picker, true, nullptr);
  }
}

void PellixPhotoUploader::imagePickerControllerDidFinishPickingMediaWithInfo(sdk::ImagePickerController*,
                                                                             const sdk::ImagePickerMediaInfo& info) {
  if (sdk::Device::current().idiom == sdk::UserInterfaceIdiom::Pad) {
    if (_pickerPopup) _pickerPopup->dismissPopoverAnimated(true);
  } else if (sdk::ViewController* root = controller()) {
    root->dismissViewControllerAnimated(true, nullptr);
  }
  _picker.reset();
  // The lookup answers through a callback, which must not keep the uploader alive; if the uploader
  // is gone, the answer is dropped.
  std::weak_ptr<PellixPhotoUploader> weak = weak_from_this();
  sdk::PhotoLibrary::assetForURL(
      info.referenceURL,
      [weak](std::shared_ptr<sdk::Asset> asset) {
        if (auto self = weak.lock()) self->copyAndReport(asset);
      },
      [](const sdk::Error&) {});
}

void PellixPhotoUploader::copyAndReport(const std::shared_ptr<sdk::Asset>& asset) {
  // Reset before the early returns, so a pick that copies nothing leaves 0 and not the previous
  // count.
  _lastCopyChunks = 0;
  std::shared_ptr<sdk::AssetRepresentation> representation = asset ? asset->defaultRepresentation() : nullptr;
  // An empty photo ends here, before the open, so it leaves no file and no report.
  if (!representation || representation->size() == 0) return;
  std::string name = CopyName(representation->filename());
  if (name.empty()) return;
  std::string path = sdk::AppHome::tmp() + "/" + name;
  // A file of that name is replaced; the copy is the user's: the owner's alone.
  int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC, 0600);
  // O_NOFOLLOW makes the open fail when the name is already a symbolic link, so nothing is written
  // through it.
  if (fd < 0) {
    sdk::Log::write("photo uploader: %s cannot be written: %s", path.c_str(), std::strerror(errno));
    return;
  }
  std::vector<uint8_t> buffer;
  try {
    buffer.resize(kCopyChunk);
  } catch (const std::bad_alloc&) {
    ::close(fd);
    return;
  }
  bool copied = true;
  // Each turn reads at most kCopyChunk bytes and advances by what it got, so a short read just
  // continues from there. With full reads, 3 MiB + 123 bytes take six whole chunks and one of 123,
  // seven in all.
  for (int64_t offset = 0;;) {
    sdk::Error error;
    int64_t n = representation->getBytes(buffer.data(), offset, buffer.size(), &error);
    if (n == 0) break;
    // A photo that cannot be read whole is not handed on in part.
    if (n < 0 || !sdk::WriteAll(fd, buffer.data(), size_t(n))) {
      copied = false;
      break;
    }
    _lastCopyChunks++;
    offset += n;
  }
  // Closing can report a write error that the writes did not, so it counts as a failed copy.
  if (::close(fd) != 0) copied = false;
  if (!copied) {
    sdk::Log::write("photo uploader: the photo %s could not be copied to %s", name.c_str(), path.c_str());
    sdk::OwnFolder::removeFileAt(path);
    return;
  }
  // Only the engine the pick was made for, while it lives.
  void* document = NvxDocumentHandle_get(_document);
  // The path's characters belong to a local string, so the callback must copy them if it needs
  // them after returning.
  if (document && _callBack) _callBack(document, _formName.c_str(), path.c_str());
}

}  // namespace zarvo
