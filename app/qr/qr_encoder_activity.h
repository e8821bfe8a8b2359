// QREncoderActivity: the share sheet's activity that shows the shared page's address as
// a QR code on the screen (QREncoderViewController), for another device to scan. The
// sharing controller adds a new one each time the sheet opens.
//
// It acts on a web address: an item that is a URL (an sdk::URL object) other than a
// file URL, or a browser (carried as its zarvo::WebBrowserBase, where its URL is) whose
// URL is not empty and not a
// file URL; the first such item, in item order, is the one shown. A local file's
// address means nothing on another device.
//
// Main thread only.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "app/qr/qr_encoder_view_controller.h"
#include "sdk/foundation/url.h"
#include "sdk/uikit/activity.h"

class QREncoderActivity : public sdk::Activity,
                          public QREncoderViewDelegate,
                          public std::enable_shared_from_this<QREncoderActivity> {
 public:
  static constexpr char kActivityType[] = "com.zarvo.browser.QREncoderActivity";
  static constexpr char kImageName[] = "skin/activity/qrcode";

  std::string activityType() const override { return kActivityType; }
  // The localized "IDS_ACTIVITY_TITLE_QRCODE".
  std::string activityTitle() override;
  // Loaded on first use and kept.
  std::shared_ptr<sdk::Image> activityImage() override;
  bool canPerformWithActivityItems(const std::vector<sdk::Value>& items) override;
  void prepareWithActivityItems(const std::vector<sdk::Value>& items) override;
  // A new code view of the prepared URL, with this activity as its delegate.
  std::shared_ptr<sdk::ViewController> activityViewController() override;

  // The code view was touched: the activity is done.
  void encodingFinished(QREncoderViewController* controller) override;

  const sdk::URL& url() const { return url_; }

 private:
  std::shared_ptr<sdk::Image> image_;
  sdk::URL url_;
};
