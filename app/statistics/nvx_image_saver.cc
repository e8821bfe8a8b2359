/*
 * Downloads an image over HTTP or HTTPS into memory, writes it to the saved photos album and tells
 * a notifier how it ended. Control runs from start through loadImageFromUrl and the connection
 * callbacks to save after a delay, and finish closes the failing paths as well as the successful
 * one. While work is under way the saver holds itself through self_, and delayed callbacks lock a
 * weak pointer before using it. With no live notifier at creation, the saver is its own and shows
 * alerts.
 */
#include "app/statistics/nvx_image_saver.h"

#include "runtime/device/nvx_localization.h"
#include "sdk/foundation/dispatch.h"
#include "sdk/foundation/error.h"
#include "sdk/foundation/notification_center.h"
#include "sdk/media/assets_library.h"
#include "sdk/uikit/alert_view.h"
#include "sdk/uikit/application.h"
#include "sdk/uikit/image.h"

namespace {

void ShowAlert(const char* messageKey) {
  auto alert = std::make_shared<sdk::AlertView>("", Localized(messageKey), std::weak_ptr<sdk::AlertViewDelegate>(),
                                                Localized("IDS_OK_BUTTON"), std::vector<std::string>());
  alert->show();
}

}  // namespace

std::shared_ptr<NvxImageSaver> NvxImageSaver::initWithNotifier(std::weak_ptr<NvxImageSaverNotifier> notifier) {
  std::shared_ptr<NvxImageSaver> saver(new NvxImageSaver());
  // Read before the move below, which empties notifier. The choice is made once: a saver given a
  // live notifier that later goes away falls silent rather than showing its own alerts.
  saver->ownNotifier_ = notifier.expired();
  saver->notifier_ = std::move(notifier);
  return saver;
}

std::shared_ptr<NvxImageSaver> NvxImageSaver::start(const sdk::URL& url,
                                                    std::weak_ptr<NvxImageSaverNotifier> notifier) {
  std::shared_ptr<NvxImageSaver> saver = initWithNotifier(std::move(notifier));
  saver->loadImageFromUrl(url);
  return saver;
}

void NvxImageSaver::saveImageFromURL(void*, const char* url) {
  // The returned pointer is dropped; self_ keeps the saver alive until finish.
  start(sdk::URL::URLWithString(url ? url : ""), std::weak_ptr<NvxImageSaverNotifier>());
}

NvxImageSaver::~NvxImageSaver() { stopObserving(); }

std::shared_ptr<NvxImageSaverNotifier> NvxImageSaver::notifier() {
  if (ownNotifier_) return std::static_pointer_cast<NvxImageSaverNotifier>(shared_from_this());
  return notifier_.lock();
}

void NvxImageSaver::loadImageFromUrl(const sdk::URL& url) {
  url_ = url;
  // A reference to itself, so the work outlives the caller's pointer; finish breaks it. The object
  // must already be owned by a shared_ptr.
  self_ = shared_from_this();
  const std::string scheme = url.scheme().value_or("");
  // Any other scheme leaves connection_ null and ends in the failure below.
  if (scheme == "http" || scheme == "https") {
    data_.clear();
    data_.reserve(4096);
    connection_ = sdk::URLConnection::create(sdk::URLRequest(url), shared_from_this());
  }
  if (!connection_) {
    finish(sdk::Error(sdk::kURLErrorDomain, -1));
    return;
  }
  observing_ = true;
  std::weak_ptr<NvxImageSaver> weak = shared_from_this();
  sdk::NotificationCenter::defaultCenter().addObserver(this, sdk::kApplicationDidReceiveMemoryWarningNotification,
                                                       nullptr, [weak](const sdk::Notification&) {
                                                         if (std::shared_ptr<NvxImageSaver> saver = weak.lock())
                                                           saver->didReceiveMemoryWarning();
                                                       });
}

void NvxImageSaver::connectionDidReceiveData(sdk::URLConnection& connection, const std::string& data) {
  // Checked before appending, so data_ never passes the limit; exactly the limit is still
  // accepted.
  if (data_.size() + data.size() > sdk::Image::kMaxFileBytes) {
    connection.cancel();
    connection_ = nullptr;
    stopObserving();
    data_.clear();
    finish(sdk::Error::URLError(sdk::kURLErrorDataLengthExceedsMaximum, url_));
    return;
  }
  data_ += data;
}

void NvxImageSaver::connectionDidFinishLoading(sdk::URLConnection&) {
  connection_ = nullptr;
  stopObserving();
  std::weak_ptr<NvxImageSaver> weak = shared_from_this();
  sdk::DispatchQueue::main()->after(kSaveDelay, [weak] {
    if (std::shared_ptr<NvxImageSaver> saver = weak.lock()) saver->save();
  });
}

void NvxImageSaver::connectionDidFailWithError(sdk::URLConnection&, const sdk::Error& error) {
  connection_ = nullptr;
  stopObserving();
  finish(error);
}

void NvxImageSaver::didReceiveMemoryWarning() {
  if (!connection_) return;
  connection_->cancel();
  connection_ = nullptr;
  stopObserving();
  data_.clear();
  // clear() may keep the capacity; this asks for the memory to be given back, which matters under
  // a memory warning.
  data_.shrink_to_fit();
  sdk::Value info = sdk::Value::emptyDictionary();
  info.mutableDictionary()[sdk::kLocalizedDescriptionKey] = sdk::Value(Localized("IDS_IMAGE_SAVE_CANCELED_OOM"));
  finish(sdk::Error("", -1, info));
}

void NvxImageSaver::save() {
  std::shared_ptr<sdk::AssetsLibrary> library = sdk::AssetsLibrary::create();
  if (!library) {
    finish(sdk::Error(sdk::kAssetsLibraryErrorDomain, sdk::kAssetsLibraryUnknownError));
    return;
  }
  std::weak_ptr<NvxImageSaver> weak = shared_from_this();
  std::string data = std::move(data_);
  // A moved-from string has an unspecified value, so it is cleared explicitly.
  data_.clear();
  // The callback holds the library so it lasts until the write is done, but the saver only weakly.
  // Success needs a URL and no error; having neither counts as an unknown error.
  library->writeImageDataToSavedPhotosAlbum(
      data, [weak, library](const std::optional<sdk::URL>& assetURL, const std::optional<sdk::Error>& error) {
        std::shared_ptr<NvxImageSaver> saver = weak.lock();
        if (!saver) return;
        if (assetURL && !error)
          saver->finish(std::nullopt);
        else
          saver->finish(error ? *error : sdk::Error(sdk::kAssetsLibraryErrorDomain, sdk::kAssetsLibraryUnknownError));
      });
}

void NvxImageSaver::finish(const std::optional<sdk::Error>& error) {
  // Taking self_ out ends the cycle, while keep holds the object until the notifier has been
  // called; notifier() may need shared_from_this.
  std::shared_ptr<NvxImageSaver> keep = std::move(self_);
  if (std::shared_ptr<NvxImageSaverNotifier> told = notifier()) {
    if (error)
      told->imageSaverDidFailLoadWithError(this, *error);
    else
      told->imageSaverDidFinishSaving(this);
  }
}

void NvxImageSaver::stopObserving() {
  // The flag lets repeated calls pass without effect, as both the ending paths and the destructor
  // come here.
  if (!observing_) return;
  observing_ = false;
  sdk::NotificationCenter::defaultCenter().removeObserver(this);
}

void NvxImageSaver::imageSaverDidFinishSaving(NvxImageSaver*) { ShowAlert("IDS_DOWNLOAD_FINISHED"); }

void NvxImageSaver::imageSaverDidFailLoadWithError(NvxImageSaver*, const sdk::Error&) {
  ShowAlert("IDS_DOWNLOAD_FAILED_DIALOG_MESSAGE");
}
