#include "app/qr/qr_encoder_view_controller.h"

#include "sdk/graphics/qr_code_generator.h"
#include "sdk/uikit/color.h"
#include "sdk/uikit/graphics_context.h"
#include "sdk/uikit/image.h"
#include "sdk/uikit/image_view.h"
#include "sdk/uikit/interface_orientation.h"
#include "sdk/uikit/view.h"

void QREncoderViewController::viewDidLayoutSubviews() {
  if (!imageMade_) {
    imageMade_ = true;
    makeImageView();
  }
  const std::shared_ptr<sdk::View>& root = view();
  if (imageView_) {
    sdk::CGRect bounds = root->bounds();
    imageView_->setCenter({sdk::CGRectGetMidX(bounds), sdk::CGRectGetMidY(bounds)});
    // Added once and left in: adding a view asks for another layout.
    if (imageView_->superview() != root.get()) root->addSubview(imageView_);
  }
  root->setBackgroundColor(sdk::Color::whiteColor());
}

void QREncoderViewController::makeImageView() {
  sdk::QRCodeGenerator generator;
  generator.setMessage(stringToEncode_);
  sdk::CGImageRef code = generator.createOutputImage();
  if (!code) return;

  sdk::InterfaceOrientation orientation = interfaceOrientation();
  sdk::CGRect frame = view()->frame();
  bool portrait = orientation == sdk::InterfaceOrientation::Portrait ||
                  orientation == sdk::InterfaceOrientation::PortraitUpsideDown;
  double side = (portrait ? frame.size.width : frame.size.height) - kMargin;
  if (side <= 0) {
    sdk::CGImageRelease(code);
    return;
  }

  sdk::GraphicsBeginImageContextWithOptions({side, side}, false, 0);
  sdk::CGContextRef context = sdk::GraphicsGetCurrentContext();
  if (!context) {
    sdk::CGImageRelease(code);
    return;
  }
  // Each module stays a sharp square, however many pixels it covers.
  sdk::CGContextSetInterpolationQuality(context, sdk::kCGInterpolationNone);
  // The image context runs y down; an image is drawn with its first row at the top of
  // y-up space, so the code is drawn through a flip to stand upright (a mirrored code
  // does not scan).
  sdk::CGContextTranslateCTM(context, 0, side);
  sdk::CGContextScaleCTM(context, 1, -1);
  sdk::CGContextDrawImage(context, sdk::CGRectMake(0, 0, side, side), code);
  sdk::CGImageRelease(code);
  std::shared_ptr<sdk::Image> image = sdk::GraphicsGetImageFromCurrentImageContext();
  sdk::GraphicsEndImageContext();
  imageView_ = std::make_shared<sdk::ImageView>(image);
}

void QREncoderViewController::touchesBegan(const sdk::TouchSet& /*touches*/, sdk::Event* /*event*/) {
  if (delegate_) delegate_->encodingFinished(this);
}
