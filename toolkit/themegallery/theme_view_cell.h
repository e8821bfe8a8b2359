// ThemeViewCell: one thumbnail of the phone's theme gallery: the theme's thumbnail filling
// the cell (cropped to keep its proportions) and, on the current theme only, the
// "skin/themes/select" mark drawn in the theme's own start-page favourites colour.
//
// Main thread only.
#pragma once

#include <memory>

#include "sdk/uikit/collection_view_cell.h"
#include "sdk/uikit/image_view.h"

class Theme;

class ThemeViewCell : public sdk::CollectionViewCell {
 public:
  static constexpr char kIndicatorImageName[] = "skin/themes/select";
  static constexpr double kIndicatorAlpha = 0.65;

  explicit ThemeViewCell(const sdk::CGRect& frame = sdk::CGRectZero);

  const char* className() const override { return "ThemeViewCell"; }

  const std::shared_ptr<sdk::ImageView>& thumbnailImageView() const { return thumbnailImageView_; }
  const std::shared_ptr<sdk::ImageView>& currentThemeIndicator() const { return currentThemeIndicator_; }

  // Shows the theme's thumbnail; the mark shows only on the current theme. A theme whose
  // skin cannot be made (a package gone bad) tints the mark as the default theme would.
  void setTheme(const std::shared_ptr<Theme>& theme, bool current);

  // The thumbnail fills the cell; the mark lies over it.
  void layoutSubviews() override;

 private:
  std::shared_ptr<sdk::ImageView> thumbnailImageView_;
  std::shared_ptr<sdk::ImageView> currentThemeIndicator_;
};
