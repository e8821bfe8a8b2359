// Collection views (UICollectionView): a scroll view whose elements (cells, supplementary
// and decoration views) a layout places (sdk/uikit/collection_view_layout.h), a data
// source fills and a delegate answers for.
//
// Views: only the elements whose attributes meet the visible bounds have views, made as
// the offset brings them in and given back to a pool as it takes them out (cells and
// supplementary views by reuse identifier, decorations by kind); the data source
// dequeues from the pool (after prepareForReuse) or gets a new view of the class
// registered for the identifier. Views stand in front of each other by z index; the
// background view stays fixed behind them, as large as the bounds.
//
// Data: sections (the data source's, 1 unless it says otherwise) and items; reloadData
// asks again and lays everything out anew. Batch updates (performBatchUpdates) follow
// the rules of sdk/uikit/batch_update.h: a wrong count or an index out of range throws
// InternalInconsistencyException and changes nothing. A batch, and a change of the
// bounds' size that the layout invalidates for inside an animation block (rotation),
// move each element from its initial to its final attributes with the enclosing block's
// timing, or over kCollectionUpdateAnimationDuration along the ease-in-out curve; views
// that leave go when that ends, and the batch's completion runs once, then.
//
// Touches: a tap on an item highlights it while the finger is down (when the delegate
// lets it) and selects it when the finger lifts (when the delegate lets it; the item
// selected before is deselected first). A press of kCollectionMenuPressDuration over an
// item whose delegate shows a menu for it makes the item's cell the first responder and
// shows the shared menu (sdk/uikit/menu_controller.h) at the cell with what the
// responder chain from the cell can perform; the delegate may perform actions for the
// item (the cell forwards them). Anywhere else the press fails, so that a longer press
// the owner adds recognizes.
//
// Main thread only.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "sdk/uikit/batch_update.h"
#include "sdk/uikit/collection_view_cell.h"
#include "sdk/uikit/collection_view_layout.h"
#include "sdk/uikit/index_path.h"
#include "sdk/uikit/scroll_view.h"

namespace sdk {

class LongPressGestureRecognizer;

inline constexpr double kCollectionUpdateAnimationDuration = 0.3;
inline constexpr double kCollectionMenuPressDuration = 0.5;

// The platform's numbers; one vertical and one horizontal position may be combined.
enum CollectionViewScrollPosition : unsigned {
  CollectionViewScrollPositionNone = 0,
  CollectionViewScrollPositionTop = 1 << 0,
  CollectionViewScrollPositionCenteredVertically = 1 << 1,
  CollectionViewScrollPositionBottom = 1 << 2,
  CollectionViewScrollPositionLeft = 1 << 3,
  CollectionViewScrollPositionCenteredHorizontally = 1 << 4,
  CollectionViewScrollPositionRight = 1 << 5,
};

class CollectionViewDataSource {
 public:
  virtual int64_t numberOfSectionsInCollectionView(CollectionView* /*collection*/) { return 1; }
  virtual int64_t collectionViewNumberOfItemsInSection(CollectionView* collection, int64_t section) = 0;
  // A dequeued cell; never null.
  virtual std::shared_ptr<CollectionViewCell> collectionViewCellForItemAtIndexPath(CollectionView* collection,
                                                                                   const IndexPath& path) = 0;
  // A dequeued view of the kind, for a kind the layout places; null: the element shows
  // no view (logged).
  virtual std::shared_ptr<CollectionReusableView> collectionViewViewForSupplementaryElementOfKindAtIndexPath(
      CollectionView* /*collection*/, const std::string& /*kind*/, const IndexPath& /*path*/) {
    return nullptr;
  }

 protected:
  ~CollectionViewDataSource() = default;
};

class CollectionViewDelegate : public ScrollViewDelegate {
 public:
  virtual bool collectionViewShouldHighlightItemAtIndexPath(CollectionView* /*collection*/, const IndexPath& /*path*/) {
    return true;
  }
  virtual bool collectionViewShouldSelectItemAtIndexPath(CollectionView* /*collection*/, const IndexPath& /*path*/) {
    return true;
  }
  virtual void collectionViewDidSelectItemAtIndexPath(CollectionView* /*collection*/, const IndexPath& /*path*/) {}
  virtual void collectionViewDidDeselectItemAtIndexPath(CollectionView* /*collection*/, const IndexPath& /*path*/) {}
  // The edit menu.
  virtual bool collectionViewShouldShowMenuForItemAtIndexPath(CollectionView* /*collection*/,
                                                              const IndexPath& /*path*/) {
    return false;
  }
  virtual bool collectionViewCanPerformActionForItemAtIndexPathWithSender(CollectionView* /*collection*/,
                                                                          const std::string& /*action*/,
                                                                          const IndexPath& /*path*/,
                                                                          const void* /*sender*/) {
    return false;
  }
  virtual void collectionViewPerformActionForItemAtIndexPathWithSender(CollectionView* /*collection*/,
                                                                       const std::string& /*action*/,
                                                                       const IndexPath& /*path*/,
                                                                       const void* /*sender*/) {}

 protected:
  ~CollectionViewDelegate() = default;
};

class CollectionView : public ScrollView {
 public:
  CollectionView(const CGRect& frame, std::shared_ptr<CollectionViewLayout> layout);
  ~CollectionView() override;

  const char* className() const override { return "UICollectionView"; }

  std::shared_ptr<CollectionViewDataSource> dataSource() const { return dataSource_.lock(); }
  void setDataSource(std::weak_ptr<CollectionViewDataSource> dataSource);
  std::shared_ptr<CollectionViewDelegate> delegate() const { return delegate_.lock(); }
  // Also the scroll view's delegate.
  void setDelegate(std::weak_ptr<CollectionViewDelegate> delegate);

  const std::shared_ptr<CollectionViewLayout>& collectionViewLayout() const { return layout_; }
  // Lays everything out anew with the new layout (no animation).
  void setCollectionViewLayout(std::shared_ptr<CollectionViewLayout> layout);

  // Fixed behind the elements, as large as the bounds.
  const std::shared_ptr<View>& backgroundView() const { return backgroundView_; }
  void setBackgroundView(std::shared_ptr<View> view);

  // --- Classes and reuse ---

  void registerClass(ReusableViewFactory factory, const std::string& reuseIdentifier);
  void registerClass(ReusableViewFactory factory, const std::string& kind, const std::string& reuseIdentifier);
  template <class T>
  void registerClass(const std::string& reuseIdentifier) {
    registerClass([](const CGRect& frame) { return std::make_shared<T>(frame); }, reuseIdentifier);
  }
  template <class T>
  void registerClass(const std::string& kind, const std::string& reuseIdentifier) {
    registerClass([](const CGRect& frame) { return std::make_shared<T>(frame); }, kind, reuseIdentifier);
  }
  // A view of the pool, or a new one of the registered class; an identifier with no class
  // (or a class that makes no cell) throws InternalInconsistencyException.
  std::shared_ptr<CollectionViewCell> dequeueReusableCellWithReuseIdentifier(const std::string& reuseIdentifier,
                                                                             const IndexPath& path);
  std::shared_ptr<CollectionReusableView> dequeueReusableSupplementaryViewOfKind(const std::string& kind,
                                                                                 const std::string& reuseIdentifier,
                                                                                 const IndexPath& path);

  // --- Data ---

  void reloadData();
  int64_t numberOfSections();
  // 0 for a section out of range.
  int64_t numberOfItemsInSection(int64_t section);

  // --- Batch updates ---

  // Runs `updates` (which changes the data source and names the changes), checks the
  // batch and animates it; `completion` runs once when everything has arrived.
  void performBatchUpdates(const std::function<void()>& updates, std::function<void(bool finished)> completion);
  void insertSections(const std::vector<int64_t>& sections);
  void deleteSections(const std::vector<int64_t>& sections);
  void reloadSections(const std::vector<int64_t>& sections);
  void insertItemsAtIndexPaths(const std::vector<IndexPath>& paths);
  void deleteItemsAtIndexPaths(const std::vector<IndexPath>& paths);
  void reloadItemsAtIndexPaths(const std::vector<IndexPath>& paths);

  // --- Views and places ---

  // The item's cell while it has one (in view); null otherwise.
  CollectionViewCell* cellForItemAtIndexPath(const IndexPath& path);
  // In item order.
  std::vector<CollectionViewCell*> visibleCells();
  std::vector<IndexPath> indexPathsForVisibleItems();
  std::optional<IndexPath> indexPathForCell(const CollectionViewCell* cell) const;
  // The item whose frame holds the point (content coordinates); the front one wins.
  std::optional<IndexPath> indexPathForItemAtPoint(CGPoint point);
  LayoutAttributesPtr layoutAttributesForItemAtIndexPath(const IndexPath& path);
  LayoutAttributesPtr layoutAttributesForSupplementaryElementOfKind(const std::string& kind, const IndexPath& path);
  // The item in view at the positions asked for (or as little moved as it takes on an
  // axis with none), within the reachable offsets.
  void scrollToItemAtIndexPath(const IndexPath& path, unsigned scrollPosition, bool animated);
  // How many views of each pool wait for reuse (tests and benchmarks).
  size_t pooledViewCount() const;

  // --- Selection ---

  bool allowsSelection() const { return allowsSelection_; }
  void setAllowsSelection(bool allows) { allowsSelection_ = allows; }
  std::vector<IndexPath> indexPathsForSelectedItems() const;
  // Tells no delegate.
  void selectItemAtIndexPath(const IndexPath& path, bool animated, unsigned scrollPosition);
  // Animated: the selected background fades out.
  void deselectItemAtIndexPath(const IndexPath& path, bool animated);

  // The press that shows an item's edit menu.
  const std::shared_ptr<LongPressGestureRecognizer>& menuGestureRecognizer() const { return menuPress_; }

  void layoutSubviews() override;
  void setFrame(const CGRect& frame) override;
  void setBounds(const CGRect& bounds) override;
  bool gestureRecognizerShouldBegin(GestureRecognizer* recognizer) override;
  void touchesBegan(const TouchSet& touches, Event* event) override;
  void touchesMoved(const TouchSet& touches, Event* event) override;
  void touchesEnded(const TouchSet& touches, Event* event) override;
  void touchesCancelled(const TouchSet& touches, Event* event) override;

 private:
  friend class CollectionViewCell;
  friend class CollectionViewLayout;

  // One element: its category, kind (empty for cells) and path.
  struct Key {
    CollectionElementCategory category = CollectionElementCategory::Cell;
    std::string kind;
    IndexPath path;
    auto operator<=>(const Key&) const = default;
  };
  struct Shown {
    std::shared_ptr<CollectionReusableView> view;
    LayoutAttributesPtr attributes;
  };
  // An animated change under way: the elements' attributes before it (by their keys
  // before it), and where keys go.
  struct Transition {
    std::map<Key, LayoutAttributesPtr> before;
    std::function<std::optional<Key>(const Key&)> forward, backward;
  };

  static Key KeyOf(const CollectionViewLayoutAttributes& attributes);
  // Prepares the layout when it was invalidated, and takes its content size.
  void ensureLayout();
  void invalidate() { prepared_ = false; }
  std::vector<int64_t> askCounts();
  // The visible rectangle (content coordinates).
  CGRect visibleRect() const { return bounds(); }
  // Brings the views in view up to date: makes the ones that came in, gives back the
  // ones that left, applies changed attributes.
  void updateVisibleViews();
  std::shared_ptr<CollectionReusableView> makeView(const CollectionViewLayoutAttributes& attributes);
  std::shared_ptr<CollectionReusableView> takeFromPool(const std::string& pool);
  void giveBack(const std::shared_ptr<CollectionReusableView>& view);
  void giveBackAll();
  // Puts the shown views in z-index order in front of the background view.
  void orderViews();
  void boundsChanged(const CGRect& old);
  void animateBoundsChange(const CGRect& old);
  // Moves from the views shown now to the views of the new layout, the change held in
  // transition_; `carried` maps an element shown now to the key it keeps after.
  void animateTransition(std::map<Key, Shown> old, const std::function<std::optional<Key>(const Key&)>& carried,
                         std::function<void(bool)> completion);
  // Attributes of the layout before an update, for the elements near the view.
  std::map<Key, LayoutAttributesPtr> snapshot(const CGRect& rect) const;
  void record(const std::function<void(BatchUpdate&)>& change);
  void apply(const BatchUpdate& batch, std::function<void(bool)> completion);
  bool isValid(const IndexPath& path) const;
  void selectByTouch(const IndexPath& path);
  void menuPressed();
  CollectionViewCell* menuCell() const { return menuCell_; }

  std::shared_ptr<CollectionViewLayout> layout_;
  std::weak_ptr<CollectionViewDataSource> dataSource_;
  std::weak_ptr<CollectionViewDelegate> delegate_;
  std::shared_ptr<View> backgroundView_;
  std::map<std::string, ReusableViewFactory> cellClasses_;
  std::map<std::string, ReusableViewFactory> supplementaryClasses_;  // by kind + "/" + identifier
  std::map<std::string, std::vector<std::shared_ptr<CollectionReusableView>>> pools_;
  std::map<Key, Shown> visible_;
  std::vector<int64_t> counts_;  // items per section
  bool loaded_ = false;
  bool prepared_ = false;
  bool placing_ = false;  // bounds set by the collection view itself
  std::unique_ptr<Transition> transition_;
  std::unique_ptr<BatchUpdate> batch_;
  std::optional<IndexPath> selected_;
  std::optional<IndexPath> highlighted_;
  bool allowsSelection_ = true;
  std::shared_ptr<LongPressGestureRecognizer> menuPress_;
  std::optional<IndexPath> menuPath_;
  CollectionViewCell* menuCell_ = nullptr;
};

}  // namespace sdk
