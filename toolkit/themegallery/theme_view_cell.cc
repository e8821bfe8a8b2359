/*
 * Stacks two image views once in the constructor, then refills them each time a theme is assigned.
 * The picture comes from the theme itself, the mark's tint from the theme's skin, and the caller
 * alone decides whether the mark shows.
 */
#include "toolkit/themegallery/theme_view_cell.h"

#include "sdk/uikit/image.h"
#include "toolkit/themes/skin.h"
#include "toolkit/themes/theme.h"
#include "toolkit/themes/theme_gallery_model.h"

namespace {

constexpr unsigned kFlexibleSize = sdk::ViewAutoresizingFlexibleWidth | sdk::ViewAutoresizingFlexibleHeight;

}  // namespace

ThemeViewCell::ThemeViewCell(const sdk::CGRect& frame) : sdk::CollectionViewCell(frame) {
  thumbnailImageView_ = std::make_shared<sdk::ImageView>(bounds());
  thumbnailImageView_->setAutoresizingMask(kFlexibleSize);
  thumbnailImageView_->setContentMode(sdk::ViewContentMode::ScaleAspectFill);
  // Aspect fill can draw past the view's edges; clipping keeps the overflow off the neighbouring
  // cells.
  thumbnailImageView_->setClipsToBounds(true);

  std::shared_ptr<sdk::Image> mark = sdk::Image::imageNamed(kIndicatorImageName);
  // As a template the image is painted in the view's tint colour; without that, the tint chosen in
  // setTheme would not reach the mark.
  currentThemeIndicator_ = std::make_shared<sdk::ImageView>(
      mark ? mark->imageWithRenderingMode(sdk::ImageRenderingMode::AlwaysTemplate) : nullptr);
  currentThemeIndicator_->setFrame(bounds());
  currentThemeIndicator_->setContentMode(sdk::ViewContentMode::Center);
  currentThemeIndicator_->setAutoresizingMask(kFlexibleSize);
  currentThemeIndicator_->setHidden(true);

  contentView()->addSubview(thumbnailImageView_);
  // Added last so that it draws over the thumbnail.
  contentView()->addSubview(currentThemeIndicator_);
}

void ThemeViewCell::setTheme(const std::shared_ptr<Theme>& theme, bool current) {
  thumbnailImageView_->setImage(theme ? theme->thumbnail() : nullptr);
  // Building an installed theme's skin may extract its package; one that cannot give a
  // skin still gets a visible mark.
  std::shared_ptr<Skin> skin = theme ? theme->skin() : nullptr;
  if (!skin) skin = ThemeGalleryModel::defaultTheme()->skin();
  currentThemeIndicator_->setTintColor(skin ? skin->startPageFavoritesTextColor() : nullptr);
  currentThemeIndicator_->setAlpha(kIndicatorAlpha);
  // Set on each call, both ways, so a cell that showed the current theme loses its mark when given
  // another.
  currentThemeIndicator_->setHidden(!current);
}

void ThemeViewCell::layoutSubviews() {
  sdk::CollectionViewCell::layoutSubviews();
  thumbnailImageView_->setFrame(bounds());
  currentThemeIndicator_->setFrame(thumbnailImageView_->frame());
}
