#include "app/qr/qr_encoder_activity.h"

#include "browser/model/web_browser.h"
#include "runtime/device/nvx_localization.h"
#include "sdk/uikit/image.h"

namespace {

// The web address an item stands for: the item itself when it is a URL, a browser's URL
// when it is a browser; the null URL when it is neither, or a file's address.
sdk::URL SharableURL(const sdk::Value& item) {
  sdk::URL url;
  if (auto itemURL = item.object<sdk::URL>()) {
    url = *itemURL;
  } else if (auto browser = item.object<zarvo::WebBrowserBase>()) {
    url = browser->url();
    if (url.isNull() || url.absoluteString().empty()) return sdk::URL();
  }
  if (url.isNull() || url.isFileURL()) return sdk::URL();
  return url;
}

}  // namespace

std::string QREncoderActivity::activityTitle() { return NvxLocalization_getString("IDS_ACTIVITY_TITLE_QRCODE", -1); }

std::shared_ptr<sdk::Image> QREncoderActivity::activityImage() {
  if (!image_) image_ = sdk::Image::imageNamed(kImageName);
  return image_;
}

bool QREncoderActivity::canPerformWithActivityItems(const std::vector<sdk::Value>& items) {
  for (const sdk::Value& item : items) {
    if (!SharableURL(item).isNull()) return true;
  }
  return false;
}

void QREncoderActivity::prepareWithActivityItems(const std::vector<sdk::Value>& items) {
  for (const sdk::Value& item : items) {
    sdk::URL url = SharableURL(item);
    if (!url.isNull()) {
      url_ = url;
      return;
    }
  }
}

std::shared_ptr<sdk::ViewController> QREncoderActivity::activityViewController() {
  auto controller = std::make_shared<QREncoderViewController>(url_.absoluteString());
  controller->setDelegate(shared_from_this());
  return controller;
}

void QREncoderActivity::encodingFinished(QREncoderViewController* /*controller*/) { activityDidFinish(true); }
