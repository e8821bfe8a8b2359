// QREncoderViewController: a full-screen white view showing a text (a page's address) as
// a large QR code, for another device to scan. Any touch ends it: the delegate hears
// encodingFinished.
//
// The code is drawn once, at the first layout, into a square whose side is the view's
// width in a portrait interface and its height otherwise, less 40 points; modules keep
// hard edges (no interpolation). Later layouts, after a rotation too, only centre the
// same picture again.
//
// Main thread only.
#pragma once

#include <memory>
#include <string>

#include "services/shell/view_controller.h"

namespace sdk {
class ImageView;
}

class QREncoderViewController;

class QREncoderViewDelegate {
 public:
  virtual ~QREncoderViewDelegate() = default;
  virtual void encodingFinished(QREncoderViewController* controller) = 0;
};

class QREncoderViewController : public ViewController {
 public:
  // Points left free around the code, together, across the shorter way of a portrait
  // interface.
  static constexpr double kMargin = 40;

  explicit QREncoderViewController(std::string stringToEncode) : stringToEncode_(std::move(stringToEncode)) {}

  const char* className() const override { return "QREncoderViewController"; }

  // Held strongly: the activity that presents the code lives as long as its view.
  const std::shared_ptr<QREncoderViewDelegate>& delegate() const { return delegate_; }
  void setDelegate(std::shared_ptr<QREncoderViewDelegate> delegate) { delegate_ = std::move(delegate); }
  const std::string& stringToEncode() const { return stringToEncode_; }
  // Null until the first layout (or when the text is too long for a QR code).
  const std::shared_ptr<sdk::ImageView>& imageView() const { return imageView_; }

  void viewDidLayoutSubviews() override;
  void touchesBegan(const sdk::TouchSet& touches, sdk::Event* event) override;

 private:
  void makeImageView();

  std::shared_ptr<QREncoderViewDelegate> delegate_;
  std::string stringToEncode_;
  std::shared_ptr<sdk::ImageView> imageView_;
  bool imageMade_ = false;
};
