/*
 * Shows the elements a layout describes for the visible rectangle, using pooled or newly made
 * views, and keeps them in visible_ by category, kind and index path. Item counts come from the
 * data source and are cached in counts_; ensureLayout prepares the layout from them, and
 * updateVisibleViews compares its answer with visible_. Inserts, deletes and reloads gather in
 * batch_, are checked in apply and then animated by animateTransition, which animated size changes
 * use too. Touches and the long press find their item through the layout, then lead to selection
 * or the edit menu.
 */
#include "sdk/uikit/collection_view.h"

#include <algorithm>

#include "sdk/foundation/log.h"
#include "sdk/uikit/event.h"
#include "sdk/uikit/main_thread.h"
#include "sdk/uikit/menu_controller.h"
#include "sdk/uikit/tap_gesture_recognizer.h"

namespace sdk {
namespace {

constexpr char kWho[] = "UICollectionView";

std::string Describe(const IndexPath& path) {
  return "item " + std::to_string(path.row) + " of section " + std::to_string(path.section);
}

// The prefixes keep the three sorts of view apart in the one pools_ map: a cell "row" goes to
// "c/row", a supplementary view "row" of kind "header" to "s/header/row", so neither can be handed
// out as the other.
std::string CellPool(const std::string& identifier) { return "c/" + identifier; }
std::string SupplementaryPool(const std::string& kind, const std::string& identifier) {
  return "s/" + kind + "/" + identifier;
}
std::string DecorationPool(const std::string& kind) { return "d/" + kind; }

// The smallest rectangle holding both.
CGRect Union(const CGRect& a, const CGRect& b) {
  // For x 0, y 0, 10 by 10 and x 5, y 20, 10 by 10, the far edges are 15 and 30, so the result
  // starts at 0, 0 and measures 15 by 30.
  CGFloat x = std::min(a.origin.x, b.origin.x), y = std::min(a.origin.y, b.origin.y);
  return CGRectMake(x, y, std::max(CGRectGetMaxX(a), CGRectGetMaxX(b)) - x,
                    std::max(CGRectGetMaxY(a), CGRectGetMaxY(b)) - y);
}

// Runs at the end of a scope (a batch that throws leaves no batch open).
struct Finally {
  std::function<void()> run;
  // A destructor is noexcept by default, so run must not throw: an exception leaving it would end
  // the program.
  ~Finally() { run(); }
};

}  // namespace

CollectionView::CollectionView(const CGRect& frame, std::shared_ptr<CollectionViewLayout> layout) : ScrollView(frame) {
  setCollectionViewLayout(std::move(layout));
  menuPress_ = std::make_shared<LongPressGestureRecognizer>();
  menuPress_->setMinimumPressDuration(kCollectionMenuPressDuration);
  // The recognizer lives and dies with this view.
  menuPress_->addTarget(this, [this](GestureRecognizer* recognizer) {
    // Only the start of the press raises the menu; later states of the same press are ignored, so
    // it is not shown again when the finger moves or lifts.
    if (recognizer->state() == GestureRecognizerState::Began) menuPressed();
  });
  addGestureRecognizer(menuPress_);
}

CollectionView::~CollectionView() {
  // Cells and the layout are shared and can outlive this view, so their raw pointers back to it
  // are cleared. Only shown cells need this: giveBack and animateTransition clear the pointer of a
  // cell when it leaves.
  for (auto& [key, shown] : visible_)
    if (auto* cell = dynamic_cast<CollectionViewCell*>(shown.view.get())) cell->collection_ = nullptr;
  // A layout that has since been given to another collection view points there, and that link must
  // stay.
  if (layout_ && layout_->collectionView_ == this) layout_->collectionView_ = nullptr;
}

void CollectionView::setDataSource(std::weak_ptr<CollectionViewDataSource> dataSource) {
  dataSource_ = std::move(dataSource);
  // The counts are not asked for here. With loaded_ false, the next layout pass or the next call
  // of numberOfSections asks the new source.
  loaded_ = false;
  setNeedsLayout();
}

void CollectionView::setDelegate(std::weak_ptr<CollectionViewDelegate> delegate) {
  delegate_ = delegate;
  ScrollView::setDelegate(std::weak_ptr<ScrollViewDelegate>(delegate.lock()));
}

void CollectionView::setCollectionViewLayout(std::shared_ptr<CollectionViewLayout> layout) {
  CheckMainThread("CollectionView::setCollectionViewLayout");
  // The old layout is released before the new one is linked. Doing it the other way round would
  // clear the fresh link when the same layout is set again.
  if (layout_ && layout_->collectionView_ == this) layout_->collectionView_ = nullptr;
  layout_ = std::move(layout);
  if (layout_) layout_->collectionView_ = this;
  // The shown views were placed by the old layout and may stand for elements the new one lacks, so
  // they all go back to their pools and are fetched again in the next layout pass. With a null
  // layout nothing is fetched.
  giveBackAll();
  invalidate();
  setNeedsLayout();
}

void CollectionView::setBackgroundView(std::shared_ptr<View> view) {
  if (backgroundView_) backgroundView_->removeFromSuperview();
  backgroundView_ = std::move(view);
  if (!backgroundView_) return;
  // The frame follows bounds(), so it has to be set again whenever the bounds change;
  // boundsChanged and layoutSubviews do that. Index 0 puts the view beneath the cells.
  backgroundView_->setFrame(bounds());
  insertSubviewAtIndex(backgroundView_, 0);
}

// --- Classes and reuse ---

void CollectionView::registerClass(ReusableViewFactory factory, const std::string& reuseIdentifier) {
  // Registering again replaces the factory but leaves the pool alone: views made by the earlier
  // factory are still handed out first. An empty factory makes dequeuing throw once the pool has
  // run dry.
  cellClasses_[reuseIdentifier] = std::move(factory);
}

void CollectionView::registerClass(ReusableViewFactory factory, const std::string& kind,
                                   const std::string& reuseIdentifier) {
  supplementaryClasses_[kind + "/" + reuseIdentifier] = std::move(factory);
}

// Hands out the view that was given back last, or null when the pool is unknown or empty, in which
// case the caller makes one. The view is out of the pool before prepareForReuse runs, so that call
// cannot be given the same view again.
std::shared_ptr<CollectionReusableView> CollectionView::takeFromPool(const std::string& pool) {
  auto it = pools_.find(pool);
  if (it == pools_.end() || it->second.empty()) return nullptr;
  std::shared_ptr<CollectionReusableView> view = std::move(it->second.back());
  it->second.pop_back();
  view->prepareForReuse();
  return view;
}

std::shared_ptr<CollectionViewCell> CollectionView::dequeueReusableCellWithReuseIdentifier(
    const std::string& reuseIdentifier, const IndexPath& path) {
  CheckMainThread("CollectionView::dequeueReusableCell");
  const std::string pool = CellPool(reuseIdentifier);
  std::shared_ptr<CollectionReusableView> view = takeFromPool(pool);
  if (!view) {
    auto it = cellClasses_.find(reuseIdentifier);
    if (it == cellClasses_.end() || !it->second)
      ThrowInternalInconsistency(kWho, "no class is registered for cells of \"" + reuseIdentifier + "\"");
    // The frame is only a starting size for a new view, zero if the layout has no answer. The code
    // that shows the view applies the full attributes afterwards.
    LayoutAttributesPtr attributes = layout_ ? layout_->layoutAttributesForItemAtIndexPath(path) : nullptr;
    view = it->second(attributes ? attributes->frame() : CGRectZero);
  }
  // Catches both a factory that returned null and one that made a view of another type, since the
  // cast gives null in either case.
  auto cell = std::dynamic_pointer_cast<CollectionViewCell>(view);
  if (!cell) ThrowInternalInconsistency(kWho, "the class registered for \"" + reuseIdentifier + "\" makes no cell");
  cell->reuseIdentifier_ = reuseIdentifier;
  // The pool name travels with the view, and giveBack reads it to find the way back. It is set on
  // each dequeue, for new and reused views alike.
  cell->pool_ = pool;
  return cell;
}

std::shared_ptr<CollectionReusableView> CollectionView::dequeueReusableSupplementaryViewOfKind(
    const std::string& kind, const std::string& reuseIdentifier, const IndexPath& path) {
  CheckMainThread("CollectionView::dequeueReusableSupplementaryView");
  const std::string pool = SupplementaryPool(kind, reuseIdentifier);
  std::shared_ptr<CollectionReusableView> view = takeFromPool(pool);
  if (!view) {
    auto it = supplementaryClasses_.find(kind + "/" + reuseIdentifier);
    if (it == supplementaryClasses_.end() || !it->second)
      ThrowInternalInconsistency(
          kWho, "no class is registered for views of kind \"" + kind + "\" and \"" + reuseIdentifier + "\"");
    LayoutAttributesPtr attributes =
        layout_ ? layout_->layoutAttributesForSupplementaryViewOfKind(kind, path) : nullptr;
    view = it->second(attributes ? attributes->frame() : CGRectZero);
    if (!view) ThrowInternalInconsistency(kWho, "the class registered for \"" + reuseIdentifier + "\" made nothing");
  }
  view->reuseIdentifier_ = reuseIdentifier;
  view->pool_ = pool;
  return view;
}

// Takes a view off the screen and makes it available for reuse. The caller must already have
// removed it from visible_, or the same view could be shown for one element and dequeued for
// another.
void CollectionView::giveBack(const std::shared_ptr<CollectionReusableView>& view) {
  if (view->superview() == this) view->removeFromSuperview();
  if (auto* cell = dynamic_cast<CollectionViewCell*>(view.get())) {
    // menuCell_ is a raw pointer, so it is dropped as soon as its cell stops standing for an item.
    if (menuCell_ == cell) menuCell_ = nullptr;
    cell->collection_ = nullptr;
  }
  // A view with no pool name was not dequeued from here, for example a cell the data source built
  // itself. It is not kept, and is freed once nobody else holds it.
  if (!view->pool_.empty()) pools_[view->pool_].push_back(view);
}

void CollectionView::giveBackAll() {
  // The map is emptied before the first view is removed, so code that runs during the removal
  // finds no view in visible_ that is on its way to a pool. The clear() is needed because a
  // moved-from map has no specified content.
  std::map<Key, Shown> shown = std::move(visible_);
  visible_.clear();
  for (auto& [key, s] : shown) giveBack(s.view);
}

size_t CollectionView::pooledViewCount() const {
  size_t count = 0;
  for (const auto& [pool, views] : pools_) count += views.size();
  return count;
}

// --- Data ---

std::vector<int64_t> CollectionView::askCounts() {
  // Returns one count per section and leaves counts_ untouched, which lets apply hold the old and
  // new counts side by side. Without a data source there are no sections, and negative answers
  // count as 0.
  std::vector<int64_t> counts;
  std::shared_ptr<CollectionViewDataSource> source = dataSource();
  if (!source) return counts;
  int64_t sections = std::max<int64_t>(0, source->numberOfSectionsInCollectionView(this));
  for (int64_t s = 0; s < sections; s++)
    counts.push_back(std::max<int64_t>(0, source->collectionViewNumberOfItemsInSection(this, s)));
  return counts;
}

void CollectionView::reloadData() {
  CheckMainThread("CollectionView::reloadData");
  // Giving back every view first means that each cell is asked for anew from the data source, even
  // at an index path that was shown before.
  giveBackAll();
  counts_ = askCounts();
  loaded_ = true;
  // The selection is kept by index path, not by item: if row 4 was selected and the section now
  // has 3 rows it is dropped, but with 5 rows it stays on whatever is in row 4 now.
  if (selected_ && !isValid(*selected_)) selected_.reset();
  invalidate();
  updateVisibleViews();
}

int64_t CollectionView::numberOfSections() {
  if (!loaded_) {
    counts_ = askCounts();
    loaded_ = true;
  }
  return int64_t(counts_.size());
}

int64_t CollectionView::numberOfItemsInSection(int64_t section) {
  // The order of the conditions matters: numberOfSections loads the counts if need be, before
  // counts_ is indexed. A section out of range has 0 items.
  return section >= 0 && section < numberOfSections() ? counts_[size_t(section)] : 0;
}

// Checks against the cached counts and does not load them, so before the first load no path is
// valid.
bool CollectionView::isValid(const IndexPath& path) const {
  return path.section >= 0 && path.section < int64_t(counts_.size()) && path.row >= 0 &&
         path.row < counts_[size_t(path.section)];
}

// --- Layout and views ---

CollectionView::Key CollectionView::KeyOf(const CollectionViewLayoutAttributes& attributes) {
  // This triple is an element's identity between two layout passes. Lookups by item path build the
  // key with an empty kind, so cell attributes must carry an empty kind to be found.
  return {attributes.representedElementCategory(), attributes.representedElementKind(), attributes.indexPath()};
}

void CollectionView::ensureLayout() {
  if (!loaded_) numberOfSections();
  if (prepared_ || !layout_) return;
  // Set before the call, so that a layout whose prepareLayout asks this view for attributes does
  // not start preparing a second time. The content size is read afterwards because it depends on
  // the preparation.
  prepared_ = true;
  layout_->prepareLayout();
  CGSize size = layout_->collectionViewContentSize();
  if (!(size == contentSize())) setContentSize(size);
}

std::shared_ptr<CollectionReusableView> CollectionView::makeView(const CollectionViewLayoutAttributes& attributes) {
  // Gets a view for one element and adds it as a subview, but does not place it; the callers apply
  // the attributes. A missing cell is an error and throws, while a missing supplementary or
  // decoration view is at most logged and returned as null, and the element is then left out.
  std::shared_ptr<CollectionReusableView> view;
  const IndexPath& path = attributes.indexPath();
  switch (attributes.representedElementCategory()) {
    case CollectionElementCategory::Cell: {
      std::shared_ptr<CollectionViewDataSource> source = dataSource();
      std::shared_ptr<CollectionViewCell> cell =
          source ? source->collectionViewCellForItemAtIndexPath(this, path) : nullptr;
      if (!cell) ThrowInternalInconsistency(kWho, "the data source gave no cell for " + Describe(path));
      cell->collection_ = this;
      bool selected = selected_ && *selected_ == path;
      // A cell from the pool may still carry the state of its earlier item, and a cell that
      // scrolls back into view has to show its selection again. Both are settled by comparing with
      // selected_.
      if (cell->isSelected() != selected) cell->setSelected(selected);
      view = std::move(cell);
      break;
    }
    case CollectionElementCategory::SupplementaryView: {
      std::shared_ptr<CollectionViewDataSource> source = dataSource();
      view = source ? source->collectionViewViewForSupplementaryElementOfKindAtIndexPath(
                          this, attributes.representedElementKind(), path)
                    : nullptr;
      if (!view)
        Log::write("UICollectionView: the data source gave no view of kind \"%s\" for %s",
                   attributes.representedElementKind().c_str(), Describe(path).c_str());
      break;
    }
    case CollectionElementCategory::DecorationView: {
      const std::string pool = DecorationPool(attributes.representedElementKind());
      view = takeFromPool(pool);
      if (view) break;
      // Decoration factories are registered with the layout, not with this view, and the data
      // source is never asked for decorations.
      const ReusableViewFactory* factory = layout_->decorationFactory(attributes.representedElementKind());
      if (!factory) {
        Log::write("UICollectionView: no class is registered for decorations of kind \"%s\"",
                   attributes.representedElementKind().c_str());
        break;
      }
      view = (*factory)(attributes.frame());
      // Decorations do not pass through a dequeue method, so their pool name is set here; without
      // it giveBack would drop the view instead of pooling it.
      if (view) view->pool_ = pool;
      break;
    }
  }
  if (view && view->superview() != this) addSubview(view);
  return view;
}

void CollectionView::orderViews() {
  std::vector<std::pair<const Key*, Shown*>> order;
  order.reserve(visible_.size());
  for (auto& [key, shown] : visible_) order.emplace_back(&key, &shown);
  // Views are brought to the front in rising zIndex, so the highest ends on top. The sort is
  // stable: for zIndex 0, 1, 0 the two zeros keep their key order and the 1 comes last. The
  // background view and any views still animating away end up beneath them all.
  std::stable_sort(order.begin(), order.end(), [](const auto& a, const auto& b) {
    return a.second->attributes->zIndex() < b.second->attributes->zIndex();
  });
  for (auto& [key, shown] : order) bringSubviewToFront(shown->view.get());
}

void CollectionView::updateVisibleViews() {
  // Splits the layout's answer three ways: elements already shown move from visible_ to next and
  // keep their view, unknown ones wait in coming, and what remains in visible_ has left the
  // visible rectangle.
  if (!layout_) return;
  ensureLayout();
  std::vector<LayoutAttributesPtr> all = layout_->layoutAttributesForElementsInRect(visibleRect());
  std::map<Key, Shown> next;
  std::vector<LayoutAttributesPtr> coming;
  for (LayoutAttributesPtr& a : all) {
    const CollectionViewLayoutAttributes* attributes = a.get();
    if (!attributes) continue;
    Key key{attributes->representedElementCategory(), attributes->representedElementKind(), attributes->indexPath()};
    auto it = visible_.find(key);
    if (it == visible_.end()) {
      // A shown element that the layout lists twice has already moved to next the first time, so
      // its second entry must not count as new.
      if (!next.count(key)) coming.push_back(a);
      continue;
    }
    Shown shown = std::move(it->second);
    visible_.erase(it);
    // Comparing the pointers first saves the full comparison when the layout hands out the same
    // object again. Unchanged views are not touched, which keeps scrolling cheap.
    if (shown.attributes != a && !(*shown.attributes == *a)) shown.view->applyLayoutAttributes(*a);
    shown.attributes = std::move(a);
    next.emplace(std::move(key), std::move(shown));
  }
  // The views that left go first, so that the coming elements may reuse them.
  for (auto& [key, shown] : visible_) giveBack(shown.view);
  // Must happen before realise runs, because realise adds the new views to visible_ directly.
  visible_ = std::move(next);
  auto realise = [this, &coming] {
    for (LayoutAttributesPtr& a : coming) {
      std::shared_ptr<CollectionReusableView> view = makeView(*a);
      if (!view) continue;
      view->applyLayoutAttributes(*a);
      // The key is built before the next line moves the attributes away.
      Key key = KeyOf(*a);
      visible_[std::move(key)] = {std::move(view), std::move(a)};
    }
  };
  // Inside an animation block the views that stay move with it; new ones appear in place.
  if (!coming.empty() && View::inheritedAnimationDuration() > 0) {
    View::performWithoutAnimation(realise);
  } else {
    realise();
  }
  // New views were added on top of the others whatever their zIndex, so the stacking is put right
  // again.
  if (!coming.empty()) orderViews();
}

void CollectionView::layoutSubviews() {
  ScrollView::layoutSubviews();
  if (backgroundView_) backgroundView_->setFrame(bounds());
  // On the first pass, or after a new data source was set, the full reload does the work. It ends
  // in updateVisibleViews itself, hence the return.
  if (!loaded_) {
    reloadData();
    return;
  }
  updateVisibleViews();
}

void CollectionView::setFrame(const CGRect& frame) {
  // The old bounds are read before the base class changes them; boundsChanged needs both values to
  // tell whether anything changed and whether it was the size.
  CGRect old = bounds();
  ScrollView::setFrame(frame);
  boundsChanged(old);
}

void CollectionView::setBounds(const CGRect& bounds) {
  CGRect old = this->bounds();
  ScrollView::setBounds(bounds);
  boundsChanged(old);
}

void CollectionView::boundsChanged(const CGRect& old) {
  const CGRect now = bounds();
  if (now == old) return;
  if (backgroundView_) backgroundView_->setFrame(now);
  // While transition_ is set, animateTransition is still sorting the views and visible_ is
  // incomplete. A bounds change that arrives then, say through a new content size, must not start
  // a second update.
  if (!loaded_ || !layout_ || transition_) return;
  if (layout_->shouldInvalidateLayoutForBoundsChange(now)) {
    // Only a change of size inside an animation block is animated element by element, and only if
    // there is a prepared layout to start from. A mere scroll invalidates the layout if it asks
    // for that, then updates in place.
    if (!(now.size == old.size) && View::inheritedAnimationDuration() > 0 && prepared_) {
      animateBoundsChange(old);
      return;
    }
    invalidate();
  }
  updateVisibleViews();
}

std::map<CollectionView::Key, LayoutAttributesPtr> CollectionView::snapshot(const CGRect& rect) const {
  // Records where elements are now, so it has to run before the layout is invalidated. emplace
  // does not overwrite: the layout's answer for the rectangle wins, and shown elements outside it
  // are added from visible_. layout_ must not be null.
  std::map<Key, LayoutAttributesPtr> attributes;
  for (const LayoutAttributesPtr& a : layout_->layoutAttributesForElementsInRect(rect))
    if (a) attributes.emplace(KeyOf(*a), a);
  for (const auto& [key, shown] : visible_) attributes.emplace(key, shown.attributes);
  return attributes;
}

void CollectionView::animateBoundsChange(const CGRect& old) {
  transition_ = std::make_unique<Transition>();
  // The union covers both the old and the new visible area, so elements that only the new bounds
  // reveal have an earlier place on record too.
  transition_->before = snapshot(Union(old, bounds()));
  // A bounds change leaves the index paths alone, so each key maps to itself in both directions.
  transition_->forward = transition_->backward = [](const Key& key) { return std::optional<Key>(key); };
  std::map<Key, Shown> shown = std::move(visible_);
  visible_.clear();
  layout_->prepareForAnimatedBoundsChange(old);
  invalidate();
  ensureLayout();
  // Every element gets a new view that comes in while the old one goes.
  animateTransition(
      std::move(shown), [](const Key&) { return std::optional<Key>(); }, nullptr);
  layout_->finalizeAnimatedBoundsChange();
}

void CollectionView::animateTransition(std::map<Key, Shown> old,
                                       const std::function<std::optional<Key>(const Key&)>& carried,
                                       std::function<void(bool)> completion) {
  // Callers must have moved visible_ into old, set transition_ and prepared the layout for the new
  // state. Old views are split into kept and leaving, the new layout's elements take over kept
  // views or get new ones, and a single animation then moves them all. carried gives an old key's
  // key after the change, or nothing if its view must leave.
  struct Move {
    std::shared_ptr<CollectionReusableView> view;
    LayoutAttributesPtr to;
  };
  std::vector<Move> moves, leaving;
  std::map<Key, Shown> kept;  // by the key after the change
  for (auto& [key, shown] : old) {
    if (std::optional<Key> to = carried(key)) {
      kept[*to] = std::move(shown);
      continue;
    }
    LayoutAttributesPtr final;
    switch (key.category) {
      case CollectionElementCategory::Cell:
        final = layout_->finalLayoutAttributesForDisappearingItemAtIndexPath(key.path);
        break;
      case CollectionElementCategory::SupplementaryView:
        final = layout_->finalLayoutAttributesForDisappearingSupplementaryElementOfKind(key.kind, key.path);
        break;
      case CollectionElementCategory::DecorationView:
        final = layout_->finalLayoutAttributesForDisappearingDecorationElementOfKind(key.kind, key.path);
        break;
    }
    // Without final attributes from the layout, the view keeps its old ones and simply stays in
    // place until the animation ends.
    leaving.push_back({std::move(shown.view), final ? final : shown.attributes});
  }
  std::map<Key, Shown> next;
  std::vector<std::pair<std::shared_ptr<CollectionReusableView>, LayoutAttributesPtr>> coming;
  for (LayoutAttributesPtr& a : layout_->layoutAttributesForElementsInRect(visibleRect())) {
    if (!a) continue;
    Key key = KeyOf(*a);
    if (next.count(key)) continue;
    if (auto it = kept.find(key); it != kept.end()) {
      // The view is copied into moves first, because the next line moves it out of kept.
      moves.push_back({it->second.view, a});
      next[key] = {std::move(it->second.view), a};
      kept.erase(it);
      continue;
    }
    LayoutAttributesPtr initial;
    switch (key.category) {
      case CollectionElementCategory::Cell:
        initial = layout_->initialLayoutAttributesForAppearingItemAtIndexPath(key.path);
        break;
      case CollectionElementCategory::SupplementaryView:
        initial = layout_->initialLayoutAttributesForAppearingSupplementaryElementOfKind(key.kind, key.path);
        break;
      case CollectionElementCategory::DecorationView:
        initial = layout_->initialLayoutAttributesForAppearingDecorationElementOfKind(key.kind, key.path);
        break;
    }
    // Each entry here matches, in order, one entry of moves whose view is null. Without initial
    // attributes the new view starts at its final place.
    coming.emplace_back(nullptr, initial ? initial : a);
    moves.push_back({nullptr, a});
    next[key] = {nullptr, a};
  }
  // Carried views whose elements went out of view go to their places, then leave.
  for (auto& [key, shown] : kept) {
    // The key is already the one after the change, so the new layout is asked where the item went.
    // For example, a cell pushed below the visible area by inserts above it slides there and then
    // leaves. Other categories keep their old attributes.
    LayoutAttributesPtr now = key.category == CollectionElementCategory::Cell
                                  ? layout_->layoutAttributesForItemAtIndexPath(key.path)
                                  : nullptr;
    leaving.push_back({std::move(shown.view), now ? now : shown.attributes});
  }
  // Leaving cells no longer stand for an item.
  for (Move& move : leaving)
    if (auto* cell = dynamic_cast<CollectionViewCell*>(move.view.get())) {
      if (menuCell_ == cell) menuCell_ = nullptr;
      cell->collection_ = nullptr;
    }
  // New views start from their initial attributes, placed without animation.
  size_t c = 0;
  for (Move& move : moves) {
    if (move.view) continue;
    // The counter advances before it is known whether a view can be made. If it moved only on
    // success, each later view would start from its neighbour's attributes.
    LayoutAttributesPtr initial = coming[c++].second;
    // Made and placed at once: only the way from there animates.
    std::shared_ptr<CollectionReusableView> view;
    View::performWithoutAnimation([&] {
      view = makeView(*move.to);
      if (view) view->applyLayoutAttributes(*initial);
    });
    if (!view) continue;
    move.view = view;
    // Fills the null placeholder that was put into next when the element was found.
    next[KeyOf(*move.to)].view = view;
  }
  // Placeholders that got no view, such as a header the data source did not supply, are removed,
  // since code that reads visible_ relies on each entry having a view.
  for (auto it = next.begin(); it != next.end();) it = it->second.view ? std::next(it) : next.erase(it);
  visible_ = std::move(next);
  orderViews();
  // The views are settled from here on, so later bounds changes update them again.
  transition_.reset();

  // The animation may outlast this view, so its end holds only a weak reference. The leaving views
  // are held strongly in gone until then, and go to the pools only at the end, so none can be
  // reused while it is still moving out.
  std::weak_ptr<View> self = weak_from_this();
  std::vector<std::shared_ptr<CollectionReusableView>> gone;
  for (Move& move : leaving) gone.push_back(move.view);
  View::animateWithDuration(
      kCollectionUpdateAnimationDuration,
      [&] {
        for (Move& move : moves)
          if (move.view) move.view->applyLayoutAttributes(*move.to);
        for (Move& move : leaving) move.view->applyLayoutAttributes(*move.to);
      },
      [self, gone, completion](bool finished) {
        if (auto collection = std::static_pointer_cast<CollectionView>(self.lock()))
          for (const auto& view : gone) collection->giveBack(view);
        if (completion) completion(finished);
      });
}

// --- Batch updates ---

void CollectionView::performBatchUpdates(const std::function<void()>& updates,
                                         std::function<void(bool finished)> completion) {
  CheckMainThread("CollectionView::performBatchUpdates");
  if (batch_) {
    // Nested in another batch: its changes join the outer one.
    if (updates) updates();
    // The completion is handed to an empty animation of zero length, so it gets its finished flag
    // from the same place as that of an animated batch. It is not tied to the outer batch's
    // animation.
    if (completion)
      View::animateWithDuration(
          0, [] {}, std::move(completion));
    return;
  }
  // The counts before the batch.
  numberOfSections();
  batch_ = std::make_unique<BatchUpdate>();
  std::unique_ptr<BatchUpdate> batch;
  {
    // The inner scope moves batch_ out before apply starts. Changes made while apply asks the data
    // source therefore open a batch of their own instead of joining one that is already being
    // applied.
    Finally close{[this, &batch] { batch = std::move(batch_); }};
    if (updates) updates();
  }
  apply(*batch, std::move(completion));
}

void CollectionView::record(const std::function<void(BatchUpdate&)>& change) {
  // An edit outside a batch becomes a batch of one: performBatchUpdates opens batch_ and then runs
  // the lambda, so the dereference there is valid.
  if (batch_) {
    change(*batch_);
    return;
  }
  performBatchUpdates([&] { change(*batch_); }, nullptr);
}

void CollectionView::insertSections(const std::vector<int64_t>& sections) {
  // The six edit methods only note indices; views and counts_ stay as they are until apply runs.
  // The data source must give the counts after the change by the time the batch ends, because
  // apply asks for them then and checks them against the edits.
  record([&](BatchUpdate& b) { b.insertedSections.insert(sections.begin(), sections.end()); });
}

void CollectionView::deleteSections(const std::vector<int64_t>& sections) {
  record([&](BatchUpdate& b) { b.deletedSections.insert(sections.begin(), sections.end()); });
}

void CollectionView::reloadSections(const std::vector<int64_t>& sections) {
  record([&](BatchUpdate& b) { b.reloadedSections.insert(sections.begin(), sections.end()); });
}

void CollectionView::insertItemsAtIndexPaths(const std::vector<IndexPath>& paths) {
  record([&](BatchUpdate& b) { b.insertedRows.insert(paths.begin(), paths.end()); });
}

void CollectionView::deleteItemsAtIndexPaths(const std::vector<IndexPath>& paths) {
  record([&](BatchUpdate& b) { b.deletedRows.insert(paths.begin(), paths.end()); });
}

void CollectionView::reloadItemsAtIndexPaths(const std::vector<IndexPath>& paths) {
  record([&](BatchUpdate& b) { b.reloadedRows.insert(paths.begin(), paths.end()); });
}

void CollectionView::apply(const BatchUpdate& batch, std::function<void(bool)> completion) {
  // counts_ still holds the numbers from before the batch, so the check can compare both states.
  std::vector<int64_t> after = askCounts();
  // Everything is checked before anything changes.
  BatchUpdate::Moves moves = batch.check(kWho, "item", counts_, after);
  if (!layout_ || !prepared_) {
    // Nothing was laid out yet: there is nothing to move.
    reloadData();
    if (completion)
      View::animateWithDuration(
          0, [] {}, std::move(completion));
    return;
  }
  // The way back from new paths to old ones: if rowAfter sends row 2 to row 1, rowBefore sends row
  // 1 to row 2. Inserted items have no entry here, as deleted ones have none in rowAfter.
  std::map<IndexPath, IndexPath> rowBefore;
  for (const auto& [from, to] : moves.rowAfter) rowBefore[to] = from;
  std::map<int64_t, int64_t> sectionBefore;
  for (const auto& [from, to] : moves.sectionAfter) sectionBefore[to] = from;
  // Where an element's attributes go (reloaded ones too); a reloaded element's view does
  // not go with them: it leaves, and a new one comes.
  auto map = [](const std::map<IndexPath, IndexPath>& rows, const std::map<int64_t, int64_t>& sections,
                const Key& key) -> std::optional<Key> {
    if (key.category == CollectionElementCategory::Cell) {
      auto it = rows.find(key.path);
      if (it == rows.end()) return std::nullopt;
      return Key{key.category, key.kind, it->second};
    }
    // Supplementary and decoration views follow their section and keep their row: if section 2
    // becomes section 1, the header at section 2, row 0 goes to section 1, row 0.
    auto it = sections.find(key.path.section);
    if (it == sections.end()) return std::nullopt;
    return Key{key.category, key.kind, {it->second, key.path.row}};
  };
  // Takes keys from before the change, as carried does, so the reloaded indices are compared in
  // the old numbering.
  auto reloaded = [&batch](const Key& key) {
    return batch.reloadedSections.count(key.path.section) ||
           (key.category == CollectionElementCategory::Cell && batch.reloadedRows.count(key.path));
  };
  transition_ = std::make_unique<Transition>();
  CGRect view = visibleRect();
  // The negative inset adds one view height above and below: a visible part 500 high at y 1000
  // gives a rectangle from 500 to 2000. Elements just out of sight then have a recorded place from
  // which to slide in.
  transition_->before = snapshot(CGRectInset(view, 0, -view.size.height));
  transition_->forward = [map, rows = moves.rowAfter, sections = moves.sectionAfter](const Key& key) {
    return map(rows, sections, key);
  };
  transition_->backward = [map, rowBefore, sectionBefore](const Key& key) {
    return map(rowBefore, sectionBefore, key);
  };
  std::function<std::optional<Key>(const Key&)> carried = [forward = transition_->forward,
                                                           reloaded](const Key& key) -> std::optional<Key> {
    if (reloaded(key)) return std::nullopt;
    return forward(key);
  };
  // The keys in visible_ use the old index paths, so the map is emptied before counts_ and the
  // layout switch to the new ones.
  std::map<Key, Shown> shown = std::move(visible_);
  visible_.clear();
  counts_ = std::move(after);
  if (selected_) {
    // The selection follows its item to the new path: with row 3 selected and a row inserted above
    // it, row 4 is selected afterwards. If the item was deleted, nothing is selected.
    auto it = moves.rowAfter.find(*selected_);
    selected_ = it == moves.rowAfter.end() ? std::nullopt : std::optional<IndexPath>(it->second);
  }
  invalidate();
  ensureLayout();
  animateTransition(std::move(shown), carried, std::move(completion));
}

// --- Views and places ---

CollectionViewCell* CollectionView::cellForItemAtIndexPath(const IndexPath& path) {
  // Runs a pending layout pass first, so the answer matches the current data. An item without a
  // view on screen gives null. The cast below holds because makeView puts only cells under the
  // Cell category.
  layoutIfNeeded();
  auto it = visible_.find(Key{CollectionElementCategory::Cell, "", path});
  return it == visible_.end() ? nullptr : static_cast<CollectionViewCell*>(it->second.view.get());
}

std::vector<CollectionViewCell*> CollectionView::visibleCells() {
  layoutIfNeeded();
  std::vector<CollectionViewCell*> cells;
  for (auto& [key, shown] : visible_)
    if (key.category == CollectionElementCategory::Cell)
      cells.push_back(static_cast<CollectionViewCell*>(shown.view.get()));
  return cells;
}

std::vector<IndexPath> CollectionView::indexPathsForVisibleItems() {
  layoutIfNeeded();
  std::vector<IndexPath> paths;
  for (auto& [key, shown] : visible_)
    if (key.category == CollectionElementCategory::Cell) paths.push_back(key.path);
  return paths;
}

std::optional<IndexPath> CollectionView::indexPathForCell(const CollectionViewCell* cell) const {
  // Searches the shown views without running a layout pass. A cell that is pooled or animating
  // away is no longer in visible_ and gives no path.
  for (const auto& [key, shown] : visible_)
    if (shown.view.get() == cell && key.category == CollectionElementCategory::Cell) return key.path;
  return std::nullopt;
}

std::optional<IndexPath> CollectionView::indexPathForItemAtPoint(CGPoint point) {
  if (!layout_) return std::nullopt;
  ensureLayout();
  std::optional<IndexPath> found;
  int64_t z = 0;
  // The one-point square only narrows the question to the layout, which may also return elements
  // nearby; the exact test against each frame follows. Asking the layout rather than the views
  // finds an item even if it has no view.
  for (const LayoutAttributesPtr& a : layout_->layoutAttributesForElementsInRect(CGRectMake(point.x, point.y, 1, 1))) {
    if (!a || a->representedElementCategory() != CollectionElementCategory::Cell || a->isHidden()) continue;
    if (!CGRectContainsPoint(a->frame(), point)) continue;
    // The highest zIndex wins and, among equals, the later one: for overlapping items with zIndex
    // 1, 0, 1 the third is returned.
    if (found && a->zIndex() < z) continue;
    found = a->indexPath();
    z = a->zIndex();
  }
  return found;
}

LayoutAttributesPtr CollectionView::layoutAttributesForItemAtIndexPath(const IndexPath& path) {
  if (!layout_) return nullptr;
  ensureLayout();
  return layout_->layoutAttributesForItemAtIndexPath(path);
}

LayoutAttributesPtr CollectionView::layoutAttributesForSupplementaryElementOfKind(const std::string& kind,
                                                                                  const IndexPath& path) {
  if (!layout_) return nullptr;
  ensureLayout();
  return layout_->layoutAttributesForSupplementaryViewOfKind(kind, path);
}

void CollectionView::scrollToItemAtIndexPath(const IndexPath& path, unsigned position, bool animated) {
  CheckMainThread("CollectionView::scrollToItemAtIndexPath");
  layoutIfNeeded();
  LayoutAttributesPtr attributes = layoutAttributesForItemAtIndexPath(path);
  if (!attributes) {
    Log::write("UICollectionView: cannot scroll to %s: there is no such item", Describe(path).c_str());
    return;
  }
  const CGRect item = attributes->frame();
  const CGSize size = bounds().size;
  const EdgeInsets& inset = contentInset();
  // One axis: where the item's span [min, max) goes in a view of `length` between the
  // insets `before` and `after`.
  auto place = [](CGFloat offset, CGFloat min, CGFloat max, CGFloat length, CGFloat before, CGFloat after, bool start,
                  bool centre, bool end) {
    // Start wins over centre and centre over end if several flags are set. For an item from 150 to
    // 170 in a view 100 long without insets, start gives 150, centre 110 and end 70.
    if (start) return min - before;
    if (centre) return (min + max) / 2 - length / 2;
    if (end) return max - length + after;
    // With no flag for this axis the offset moves as little as possible: from offset 0 the same
    // item gives 70, and an item already in full view leaves the offset alone.
    if (min < offset + before) return min - before;
    if (max > offset + length - after) return max - length + after;
    return offset;
  };
  CGPoint o = contentOffset();
  o.x = place(o.x, CGRectGetMinX(item), CGRectGetMaxX(item), size.width, inset.left, inset.right,
              position & CollectionViewScrollPositionLeft, position & CollectionViewScrollPositionCenteredHorizontally,
              position & CollectionViewScrollPositionRight);
  o.y = place(o.y, CGRectGetMinY(item), CGRectGetMaxY(item), size.height, inset.top, inset.bottom,
              position & CollectionViewScrollPositionTop, position & CollectionViewScrollPositionCenteredVertically,
              position & CollectionViewScrollPositionBottom);
  const CGSize content = contentSize();
  // Keeps the target within the scrollable range. The inner max covers content shorter than the
  // view: 50 of content in 100 of width would put the upper limit at -50, below the lower limit of
  // 0, and std::clamp requires the limits in order.
  o.x = std::clamp(o.x, -inset.left, std::max(-inset.left, content.width + inset.right - size.width));
  o.y = std::clamp(o.y, -inset.top, std::max(-inset.top, content.height + inset.bottom - size.height));
  setContentOffset(o, animated);
}

// --- Selection ---

std::vector<IndexPath> CollectionView::indexPathsForSelectedItems() const {
  // At most one item is selected at a time, so the list has one entry or none.
  return selected_ ? std::vector<IndexPath>{*selected_} : std::vector<IndexPath>{};
}

void CollectionView::selectItemAtIndexPath(const IndexPath& path, bool animated, unsigned scrollPosition) {
  CheckMainThread("CollectionView::selectItemAtIndexPath");
  // Selection from code: the delegate is neither asked nor told, unlike in selectByTouch. Paths
  // that are not valid are ignored.
  layoutIfNeeded();
  if (!isValid(path)) return;
  if (selected_ && *selected_ != path) deselectItemAtIndexPath(*selected_, false);
  selected_ = path;
  if (CollectionViewCell* cell = cellForItemAtIndexPath(path)) cell->setSelected(true);
  if (scrollPosition != CollectionViewScrollPositionNone) scrollToItemAtIndexPath(path, scrollPosition, animated);
}

void CollectionView::deselectItemAtIndexPath(const IndexPath& path, bool animated) {
  CheckMainThread("CollectionView::deselectItemAtIndexPath");
  if (selected_ && *selected_ == path) selected_.reset();
  // Looks only at what is on screen now. An item without a cell needs nothing more, since makeView
  // sets the state from selected_ when its cell comes.
  auto it = visible_.find(Key{CollectionElementCategory::Cell, "", path});
  if (it == visible_.end()) return;
  auto* cell = static_cast<CollectionViewCell*>(it->second.view.get());
  if (animated) {
    cell->fadeSelectionOut();
  } else {
    cell->setSelected(false);
  }
}

void CollectionView::selectByTouch(const IndexPath& path) {
  std::shared_ptr<View> keep = shared_from_this();  // the delegate may let go of the view
  std::shared_ptr<CollectionViewDelegate> d = delegate();
  if (d && !d->collectionViewShouldSelectItemAtIndexPath(this, path)) return;
  if (selected_ && *selected_ != path) {
    // A copy is needed because deselecting resets selected_, and the delegate is told the old path
    // after that. Touching the item that is already selected skips this part but still reports a
    // selection.
    IndexPath old = *selected_;
    deselectItemAtIndexPath(old, false);
    if (d) d->collectionViewDidDeselectItemAtIndexPath(this, old);
  }
  selected_ = path;
  if (CollectionViewCell* cell = cellForItemAtIndexPath(path)) cell->setSelected(true);
  if (d) d->collectionViewDidSelectItemAtIndexPath(this, path);
}

void CollectionView::touchesBegan(const TouchSet& touches, Event* event) {
  if (!allowsSelection_ || touches.empty()) {
    ScrollView::touchesBegan(touches, event);
    return;
  }
  std::optional<IndexPath> path = indexPathForItemAtPoint(touches.front()->locationInView(this));
  std::shared_ptr<CollectionViewDelegate> d = delegate();
  // If there is no item here or the delegate refuses, highlighted_ stays unset, and the later
  // events of this touch go to the scroll view.
  if (!path || (d && !d->collectionViewShouldHighlightItemAtIndexPath(this, *path))) return;
  // highlighted_ marks that this touch is on an item, and the other touch handlers test it to
  // decide whether the event is theirs.
  highlighted_ = path;
  if (CollectionViewCell* cell = cellForItemAtIndexPath(*path)) cell->setHighlighted(true);
}

void CollectionView::touchesMoved(const TouchSet& touches, Event* event) {
  if (!highlighted_ || touches.empty()) {
    ScrollView::touchesMoved(touches, event);
    return;
  }
  // A finger that leaves the item is not a selection.
  std::optional<IndexPath> at = indexPathForItemAtPoint(touches.front()->locationInView(this));
  if (at && *at == *highlighted_) return;
  if (CollectionViewCell* cell = cellForItemAtIndexPath(*highlighted_)) cell->setHighlighted(false);
  // Once the finger has left, the touch is over for the item: coming back does not highlight it
  // again, and lifting the finger selects nothing.
  highlighted_.reset();
}

void CollectionView::touchesEnded(const TouchSet& touches, Event* event) {
  if (!highlighted_) {
    ScrollView::touchesEnded(touches, event);
    return;
  }
  IndexPath path = *highlighted_;
  // Cleared before any calls, because looking up the cell may run a layout pass and the selection
  // calls the delegate.
  highlighted_.reset();
  if (CollectionViewCell* cell = cellForItemAtIndexPath(path)) cell->setHighlighted(false);
  // The data may have been reloaded between touch and release, so the path is checked against the
  // current counts before it is selected.
  if (isValid(path)) selectByTouch(path);
}

void CollectionView::touchesCancelled(const TouchSet& touches, Event* event) {
  if (!highlighted_) {
    ScrollView::touchesCancelled(touches, event);
    return;
  }
  // A cancelled touch only removes the highlight; the selection stays as it was.
  if (CollectionViewCell* cell = cellForItemAtIndexPath(*highlighted_)) cell->setHighlighted(false);
  highlighted_.reset();
}

// --- The edit menu ---

bool CollectionView::gestureRecognizerShouldBegin(GestureRecognizer* recognizer) {
  if (recognizer != menuPress_.get()) return ScrollView::gestureRecognizerShouldBegin(recognizer);
  // Forgets the item of an earlier press first, so a refusal below leaves menuPressed with nothing
  // to act on.
  menuPath_.reset();
  std::shared_ptr<CollectionViewDelegate> d = delegate();
  if (!d) return false;
  std::optional<IndexPath> path = indexPathForItemAtPoint(recognizer->locationInView(this));
  // The menu points at a cell, so an item without one on screen cannot have a menu.
  if (!path || !cellForItemAtIndexPath(*path)) return false;
  // Holds the view alive during the delegate call, since menuPath_ is written right after it.
  std::shared_ptr<View> keep = shared_from_this();
  if (!d->collectionViewShouldShowMenuForItemAtIndexPath(this, *path)) return false;
  menuPath_ = path;
  return true;
}

void CollectionView::menuPressed() {
  if (!menuPath_) return;
  // The cell is looked up again instead of being remembered, because a layout pass since the press
  // was allowed may have given the item another cell or taken it off screen.
  CollectionViewCell* cell = cellForItemAtIndexPath(*menuPath_);
  if (!cell) return;
  // Set before the cell is asked to become first responder and taken back if it refuses, so it
  // does not name a cell for which no menu was shown.
  menuCell_ = cell;
  if (!cell->becomeFirstResponder()) {
    menuCell_ = nullptr;
    return;
  }
  MenuController& menu = MenuController::sharedMenuController();
  // The rectangle is in the cell's own coordinates, which is why the cell is passed along as the
  // view it refers to.
  menu.setTargetRectInView(cell->bounds(), cell);
  menu.setMenuVisible(true, true);
}

}  // namespace sdk
