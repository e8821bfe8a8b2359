// The views a collection view shows (UICollectionReusableView, UICollectionViewCell).
//
// A reusable view is made by its registered class with the frame of its element, takes
// each element's attributes (applyLayoutAttributes) and goes back to its collection
// view's pool when its element leaves the view; dequeuing hands it out again after
// prepareForReuse. A cell adds a content view (the cell's subviews go there), a
// background view behind it and a selected background view between the two, shown while
// the cell is selected or highlighted.
//
// Main thread only.
#pragma once

#include <memory>
#include <string>

#include "sdk/uikit/collection_view_layout.h"
#include "sdk/uikit/view.h"

namespace sdk {

class CollectionReusableView : public View {
 public:
  explicit CollectionReusableView(const CGRect& frame = CGRectZero);
  ~CollectionReusableView() override;

  const char* className() const override { return "UICollectionReusableView"; }

  const std::string& reuseIdentifier() const { return reuseIdentifier_; }
  // Before a view of the pool is handed out again.
  virtual void prepareForReuse() {}
  // Places the view (centre, bounds size, transform), and sets its alpha and hidden flag;
  // inside an animation block the changes animate.
  virtual void applyLayoutAttributes(const CollectionViewLayoutAttributes& attributes);

 private:
  friend class CollectionView;
  std::string reuseIdentifier_;
  std::string pool_;  // the collection view's pool it goes back to; empty: none
};

class CollectionViewCell : public CollectionReusableView {
 public:
  explicit CollectionViewCell(const CGRect& frame = CGRectZero);
  ~CollectionViewCell() override;

  const char* className() const override { return "UICollectionViewCell"; }

  View* contentView() const { return contentView_.get(); }
  const std::shared_ptr<View>& backgroundView() const { return backgroundView_; }
  void setBackgroundView(std::shared_ptr<View> view);
  const std::shared_ptr<View>& selectedBackgroundView() const { return selectedBackgroundView_; }
  void setSelectedBackgroundView(std::shared_ptr<View> view);

  bool isSelected() const { return selected_; }
  virtual void setSelected(bool selected);
  bool isHighlighted() const { return highlighted_; }
  virtual void setHighlighted(bool highlighted);

  // Forgets the selection and the highlight.
  void prepareForReuse() override;
  void layoutSubviews() override;

  // The cell takes the first-responder place only while its collection view shows the
  // cell's edit menu.
  bool canBecomeFirstResponder() const override;
  // The collection view's delegate may perform edit actions for the cell's item.
  bool canPerformAction(const std::string& action, const void* sender) override;
  bool performAction(const std::string& action, const void* sender) override;

 private:
  friend class CollectionView;
  void updateLit();
  // Fades the selected background out, then hides it.
  void fadeSelectionOut();

  std::shared_ptr<View> contentView_;
  std::shared_ptr<View> backgroundView_;
  std::shared_ptr<View> selectedBackgroundView_;
  bool selected_ = false;
  bool highlighted_ = false;
  CollectionView* collection_ = nullptr;  // while the cell shows an item
};

}  // namespace sdk
