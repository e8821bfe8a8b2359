/*
 * Shows a trash can and a label side by side over a highlight that fades in and out. The
 * constructor fixes the sizes of image and label, layoutSubviews only positions them, and
 * mightDropIcon drives the highlight through setHighlighted.
 */
#include "startpage/speeddial/recycle_view.h"

#include "runtime/device/nvx_localization.h"
#include "sdk/uikit/image.h"
#include "toolkit/categories/view_zarvo.h"
#include "toolkit/themes/skin.h"

RecycleView::RecycleView(const sdk::CGRect& frame)
    : sdk::View(frame),
      highlight_(std::make_shared<sdk::View>(bounds())),
      trashcan_(std::make_shared<sdk::ImageView>(nullptr)),
      label_(std::make_shared<sdk::Label>()) {
  std::shared_ptr<Skin> skin = Skin::current();
  // Without a skin, black is used for the highlight, the image and the text alike.
  std::shared_ptr<sdk::Color> color = skin ? skin->startPageFavoritesTextColor() : sdk::Color::blackColor();
  highlight_->setBackgroundColor(color);
  highlight_->setAlpha(0);
  // If the image is missing, the view stays empty. Template rendering lets the tint colour below
  // take effect.
  if (std::shared_ptr<sdk::Image> trash = sdk::Image::imageNamed("skin/favorites/trash"))
    trashcan_->setImage(trash->imageWithRenderingMode(sdk::ImageRenderingMode::AlwaysTemplate));
  trashcan_->setTintColor(color);
  trashcan_->sizeToFit();
  label_->setText(NvxLocalization_getString("IDS_REMOVE_BUTTON", -1));
  label_->setTextColor(color);
  label_->sizeToFit();
  // Added first, so that it lies behind the image and the text.
  addSubview(highlight_);
  addSubview(trashcan_);
  addSubview(label_);
}

void RecycleView::setHighlighted(bool highlighted) {
  highlighted_ = highlighted;
  sdk::View::animateWithDuration(kHighlightDuration, [this] { highlight_->setAlpha(highlighted_ ? kHighlightAlpha : 0); });
}

void RecycleView::layoutSubviews() {
  const sdk::CGRect b = bounds();
  highlight_->setFrame(b);
  const sdk::CGSize trash = trashcan_->frame().size;
  const sdk::CGSize text = label_->frame().size;
  // Centres the pair as one block: a width of 320 with a trash can of 20, a text of 60 and the gap
  // of 10 gives x0 = 115, and the label starts at 145.
  const sdk::CGFloat x0 = zarvo::alignToPixels((b.size.width - (trash.width + text.width + kGap)) * 0.5);
  trashcan_->setFrame(sdk::CGRectMake(x0, zarvo::alignToPixels((b.size.height - trash.height) * 0.5), trash.width,
                                      trash.height));
  label_->setFrame(sdk::CGRectMake(x0 + trash.width + kGap, zarvo::alignToPixels((b.size.height - text.height) * 0.5),
                                   text.width, text.height));
}
