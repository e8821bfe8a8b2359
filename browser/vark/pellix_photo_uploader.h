// The photo uploader of Vark pages' file fields: when the program asks for a file for a
// field (through the runtime's platform services), the user picks a photo from the photo
// library (a popover on the tablet, a modal screen on the phone); the photo's file is
// copied byte for byte, in chunks of kCopyChunk bytes, into the home's temporary folder
// under the photo's file name, and the page's document engine gets the copy's path for
// the field. Nothing is scaled or re-encoded.
//
// One pick is pending at a time: a new request replaces the last one's field, engine and
// callback. The engine is kept by a handle, never by its bare pointer: a page that went
// away before the pick finished gets no call. A cancelled pick, a photo that cannot be
// found or read, or a copy that fails report nothing (a failed copy's file is removed).
//
// Main thread only.
#pragma once

#include <cstddef>
#include <memory>
#include <string>

#include "runtime/device/nvx_platform_services.h"
#include "sdk/uikit/image_picker_controller.h"
#include "sdk/uikit/popover_controller.h"
#include "vesk/engine/nvx_document_handles.h"

namespace zarvo {

class PellixPhotoUploader : public sdk::ImagePickerControllerDelegate,
                            public sdk::PopoverControllerDelegate,
                            public std::enable_shared_from_this<PellixPhotoUploader> {
 public:
  // The copy's chunk: 512 KiB.
  static constexpr size_t kCopyChunk = 524288;

  static const std::shared_ptr<PellixPhotoUploader>& shared();
  // The platform-services slot: hands the request to the shared uploader.
  static void getPhotoForFormService(void* context, void* document, const char* fieldName,
                                     NvxPhotoCompletion completion);

  // The key window's root view controller; null without one.
  static sdk::ViewController* controller();

  // Starts a pick for the field (its name copied) of the document; the callback gets the
  // copy's path later.
  void getPhotoForForm(const char* fieldName, void* document, NvxPhotoCompletion callBack);

  void imagePickerControllerDidFinishPickingMediaWithInfo(sdk::ImagePickerController* picker,
                                                          const sdk::ImagePickerMediaInfo& info) override;

  const std::string& formName() const { return _formName; }
  // The pending pick's engine, while it lives.
  void* document() const;
  NvxPhotoCompletion callBack() const { return _callBack; }
  // The tablet's popover of the pick under way; null on the phone.
  const std::shared_ptr<sdk::PopoverController>& pickerPopup() const { return _pickerPopup; }
  // The picker on screen, null when none is.
  const std::shared_ptr<sdk::ImagePickerController>& picker() const { return _picker; }
  // The chunks the last copy wrote.
  size_t lastCopyChunks() const { return _lastCopyChunks; }

 private:
  // Copies the picked photo's file and reports it for the pick's field.
  void copyAndReport(const std::shared_ptr<sdk::Asset>& asset);

  std::string _formName;
  NvxDocumentHandle _document;
  NvxPhotoCompletion _callBack = nullptr;
  std::shared_ptr<sdk::PopoverController> _pickerPopup;
  std::shared_ptr<sdk::ImagePickerController> _picker;
  size_t _lastCopyChunks = 0;
};

}  // namespace zarvo
