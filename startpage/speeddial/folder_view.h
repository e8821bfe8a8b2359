// FolderView: the panel under an open Speed Dial folder. It draws a dark translucent
// rectangle with an arrow on its top edge pointing up at the folder's icon, shows the
// folder's name in a field that renames the folder (unless the folder is one of the two
// special ones), holds the folder icon's own paged grid and a page control under it.
//
// The panel keeps the folder's id, not the item: the name typed is written, when editing
// ends, to the folder looked up again by that id; a folder the store deleted meanwhile
// gets nothing.
//
// Main thread only.
#pragma once

#include <cstdint>
#include <memory>

#include "sdk/uikit/page_control.h"
#include "sdk/uikit/scroll_view.h"
#include "sdk/uikit/shape_layer.h"
#include "sdk/uikit/text_field.h"
#include "sdk/uikit/view.h"

class FolderIcon;
class IconGrid;

class FolderView : public sdk::View, public sdk::TextFieldDelegate, public sdk::ScrollViewDelegate {
 public:
  // The field's left edge when the grid holds no icon, its offset below the drawn top edge,
  // the grid's offset below it, and the page control's distance from the bottom.
  static constexpr sdk::CGFloat kEmptyNameInset = 12;
  static constexpr sdk::CGFloat kNameTop = 15;
  static constexpr sdk::CGFloat kGridTop = 30;
  static constexpr sdk::CGFloat kPageControlBottom = 5;

  // The panel must be shared (it is its grid's scroll delegate and its field's delegate):
  // made only here.
  static std::shared_ptr<FolderView> make(const sdk::CGRect& frame, FolderIcon* folderIcon);
  FolderView(const sdk::CGRect& frame, FolderIcon* folderIcon);
  ~FolderView() override;

  const char* className() const override { return "FolderView"; }

  sdk::CAShapeLayer* shapeLayer() const { return static_cast<sdk::CAShapeLayer*>(layer().get()); }
  const std::shared_ptr<sdk::TextField>& textField() const { return textField_; }
  const std::shared_ptr<sdk::PageControl>& pageControl() const { return pageControl_; }
  // How far the drawn rectangle lies inside the bounds, and the arrow's height.
  const sdk::EdgeInsets& layerInsets() const { return layerInsets_; }
  sdk::CGFloat arrowHeight() const;
  // How many times the outline was built (a panel that did not change keeps its path).
  int outlineBuilds() const { return outlineBuilds_; }

  void setFrame(const sdk::CGRect& frame) override;
  // Rebuilds the outline when the drawn rectangle or the arrow's position changed.
  void updateLayer();
  void layoutSubviews() override;
  void layoutTextField();
  // The page control's action: the grid goes to the chosen page.
  void pageChanged();
  // A keyboard showed: the Speed Dial scrolls the name field into view.
  void keyboardDidShow();

  // --- The grid's scroll view ---
  void scrollViewDidScroll(sdk::ScrollView* scrollView) override;

  // --- The name field ---
  bool textFieldShouldBeginEditing(sdk::TextField* field) override;
  bool textFieldShouldEndEditing(sdk::TextField* field) override;
  void textFieldDidEndEditing(sdk::TextField* field) override;
  bool textFieldShouldReturn(sdk::TextField* field) override;

 private:
  bool canRename() const;
  // The name without the editing border and background, where it rests.
  void showNameAtRest(sdk::TextField* field);
  void attachPageControl();

  std::weak_ptr<FolderIcon> folderIcon_;
  const int64_t folderId_;
  const bool renamable_;
  std::shared_ptr<IconGrid> grid_;
  std::shared_ptr<sdk::PageControl> pageControl_;
  sdk::EdgeInsets layerInsets_;
  sdk::EdgeInsets textFieldInsets_;
  sdk::CGRect layerRect_ = sdk::CGRectZero;
  sdk::CGFloat arrowOffset_ = 0;
  sdk::CGFloat textFieldHeight_ = 0;
  std::shared_ptr<sdk::TextField> textField_;
  int outlineBuilds_ = 0;
};
