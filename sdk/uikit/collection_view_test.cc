// Collection views over a custom layout: elements in a rectangle, views only for what is
// in view and reused as the offset moves, decorations, a height-only change that keeps
// the layout, an animated width change through initial and final attributes, batch
// updates (old and new indexes, one completion, wrong counts throwing with nothing
// changed), selection, and the item's edit menu beside the owner's longer press.
#include "sdk/uikit/collection_view.h"

#include <cmath>
#include <functional>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "sdk/uikit/menu_controller.h"
#include "sdk/uikit/tap_gesture_recognizer.h"
#include "sdk/uikit/testing/menus.h"
#include "sdk/uikit/testing/scene.h"
#include "sdk/uikit/testing/time.h"
#include "sdk/uikit/testing/touches.h"
#include "sdk/uikit/window.h"

namespace sdk {
namespace {

using ::testing::ElementsAre;
using ::testing::ElementsAreArray;

// All four comparisons are strict, so rectangles that only touch along an edge do not meet. A row
// that starts at y 300 is outside bounds that end at 300.
bool Meets(const CGRect& a, const CGRect& b) {
  return CGRectGetMaxX(a) > b.origin.x && a.origin.x < CGRectGetMaxX(b) && CGRectGetMaxY(a) > b.origin.y &&
         a.origin.y < CGRectGetMaxY(b);
}

constexpr char kHeader[] = "header";
constexpr char kRule[] = "rule";
constexpr double kHeaderHeight = 36, kRowHeight = 44, kGap = 20;

// Sections stacked in one column: a 36-point header, 44-point rows, a rule decoration
// under the header, 20 points between sections. Everything is computed in prepareLayout;
// a width change invalidates, a height change does not. While the bounds change with
// animation, appearing elements start from the old width, faded out, and leaving ones
// keep their old size and fade out.
class StackLayout : public CollectionViewLayout {
 public:
  StackLayout() { registerClassForDecorationViewOfKind<CollectionReusableView>(kRule); }

  // height_ is the running top of the section being laid out. It grows only after a section's
  // elements are made, because Make places the header and the rule from it. The lists are cleared
  // first, so a second call starts afresh instead of adding to the old elements.
  void prepareLayout() override {
    prepares++;
    width_ = collectionView()->bounds().size.width;
    all_.clear();
    items_.clear();
    height_ = 0;
    for (int64_t s = 0; s < collectionView()->numberOfSections(); s++) {
      if (s > 0) height_ += kGap;
      all_.push_back(Make(CollectionElementCategory::SupplementaryView, kHeader, {s, 0}, width_));
      all_.push_back(Make(CollectionElementCategory::DecorationView, kRule, {s, 0}, width_));
      tops_.resize(size_t(s + 1));
      // Recorded before any cell of the section is made, since Make reads the section's top from
      // here. It also stays available after the loop, when height_ has become the full content
      // height.
      tops_[size_t(s)] = height_;
      int64_t n = collectionView()->numberOfItemsInSection(s);
      items_.emplace_back();
      for (int64_t i = 0; i < n; i++) {
        items_.back().push_back(Make(CollectionElementCategory::Cell, "", {s, i}, width_));
        // The same attributes object is held by both lists, so a change made through one shows in
        // the other. Code that wants to alter an element must copy it first.
        all_.push_back(items_.back().back());
      }
      height_ += kHeaderHeight + kRowHeight * double(n);
    }
  }
  CGSize collectionViewContentSize() const override { return CGSizeMake(width_, height_); }
  // The result keeps the order of all_: per section the header, the rule, then the rows.
  std::vector<LayoutAttributesPtr> layoutAttributesForElementsInRect(const CGRect& rect) const override {
    std::vector<LayoutAttributesPtr> in;
    for (const LayoutAttributesPtr& a : all_)
      if (Meets(a->frame(), rect)) in.push_back(a);
    return in;
  }
  // Gives null for a path outside the last prepared items, so callers must check. The range tests
  // come before the casts to size_t, which would turn a negative index into a huge one.
  LayoutAttributesPtr layoutAttributesForItemAtIndexPath(const IndexPath& p) const override {
    if (p.section < 0 || p.section >= int64_t(items_.size()) || p.row < 0 ||
        p.row >= int64_t(items_[size_t(p.section)].size()))
      return nullptr;
    return items_[size_t(p.section)][size_t(p.row)];
  }
  // The kind is ignored, which holds as long as kHeader is the only supplementary kind that
  // prepareLayout makes. A second kind would need a comparison here.
  LayoutAttributesPtr layoutAttributesForSupplementaryViewOfKind(const std::string&,
                                                                 const IndexPath& p) const override {
    for (const LayoutAttributesPtr& a : all_)
      if (a->representedElementCategory() == CollectionElementCategory::SupplementaryView && a->indexPath() == p)
        return a;
    return nullptr;
  }
  // The comparison is with the width of the last prepareLayout, not with the previous bounds.
  bool shouldInvalidateLayoutForBoundsChange(const CGRect& bounds) override { return bounds.size.width != width_; }
  // A nonzero oldWidth_ marks that an animated bounds change is under way. The initial and final
  // attributes below depend on it, and finalizeAnimatedBoundsChange sets it back to 0 so that
  // later batch updates get the base class's behaviour.
  void prepareForAnimatedBoundsChange(const CGRect& old) override {
    calls.push_back("prepare animated " + std::to_string(int(old.size.width)));
    oldWidth_ = old.size.width;
  }
  void finalizeAnimatedBoundsChange() override {
    calls.push_back("finalize");
    oldWidth_ = 0;
  }
  LayoutAttributesPtr initialLayoutAttributesForAppearingItemAtIndexPath(const IndexPath& p) override {
    if (!oldWidth_) return CollectionViewLayout::initialLayoutAttributesForAppearingItemAtIndexPath(p);
    // Built anew and not taken from items_, so the faded, old-width version never touches the
    // layout's own attributes. The vertical place is right at either width, because tops_ does not
    // depend on the width.
    LayoutAttributesPtr a = Make(CollectionElementCategory::Cell, "", p, oldWidth_);
    a->setAlpha(0);
    return a;
  }
  LayoutAttributesPtr finalLayoutAttributesForDisappearingItemAtIndexPath(const IndexPath& p) override {
    LayoutAttributesPtr a = CollectionViewLayout::finalLayoutAttributesForDisappearingItemAtIndexPath(p);
    if (!oldWidth_ || !a) return a;
    // The copy keeps the new size and alpha out of an object that the layout may still hold in
    // items_ and all_.
    a = a->copy();
    a->setSize(CGSizeMake(oldWidth_, a->size().height));
    a->setAlpha(0);
    return a;
  }

  int prepares = 0;
  std::vector<std::string> calls;

 private:
  // Cells are placed from tops_, so they can be made at any time after their section's top is
  // known. Headers and rules use height_ and are right only while prepareLayout is at their
  // section. The width is a parameter so that an appearing cell can be made at the old one.
  LayoutAttributesPtr Make(CollectionElementCategory category, const std::string& kind, IndexPath p, double width) {
    LayoutAttributesPtr a;
    // A section with no recorded top falls back to the end of the content, which avoids reading
    // past tops_.
    double top = p.section < int64_t(tops_.size()) ? tops_[size_t(p.section)] : height_;
    switch (category) {
      case CollectionElementCategory::Cell:
        a = CollectionViewLayoutAttributes::layoutAttributesForCellWithIndexPath(p);
        // For item {1, 2} under a 30-row section 0, the top is 1356 + 20 = 1376, and the cell
        // starts at 1376 + 36 + 88 = 1500.
        a->setFrame(CGRectMake(0, top + kHeaderHeight + kRowHeight * double(p.row), width, kRowHeight));
        break;
      case CollectionElementCategory::SupplementaryView:
        a = CollectionViewLayoutAttributes::layoutAttributesForSupplementaryViewOfKind(kind, p);
        a->setFrame(CGRectMake(0, height_, width, kHeaderHeight));
        break;
      case CollectionElementCategory::DecorationView:
        a = CollectionViewLayoutAttributes::layoutAttributesForDecorationViewOfKind(kind, p);
        // The rule covers the last point of the header, 35 to 36 in section 0, and does not push
        // the rows down. The z index keeps it in front of its neighbours, which have the default.
        a->setFrame(CGRectMake(0, height_ + kHeaderHeight - 1, width, 1));
        a->setZIndex(1);
        break;
    }
    return a;
  }

  double width_ = 0, height_ = 0, oldWidth_ = 0;
  std::vector<double> tops_;
  std::vector<LayoutAttributesPtr> all_;
  std::vector<std::vector<LayoutAttributesPtr>> items_;
};

// A cell that shows its item's name.
class NameCell : public CollectionViewCell {
 public:
  using CollectionViewCell::CollectionViewCell;
  void prepareForReuse() override {
    CollectionViewCell::prepareForReuse();
    reused++;
  }
  // Records the name the cell shows at that moment, which ties the action to the item that was
  // pressed. Other actions go on to the base class.
  bool performAction(const std::string& action, const void* sender) override {
    if (action != "rename:") return CollectionViewCell::performAction(action, sender);
    performed.push_back(action + " " + name);
    return true;
  }
  bool canPerformAction(const std::string& action, const void* sender) override {
    return action == "rename:" || CollectionViewCell::canPerformAction(action, sender);
  }
  std::string name;
  int reused = 0;
  // One list for all cells, so a test can read it without knowing which cell acted. It outlives
  // each test, which is why SetUp clears it.
  static inline std::vector<std::string> performed;
};

// Items named by strings, in sections.
class Model : public CollectionViewDataSource, public CollectionViewDelegate {
 public:
  int64_t numberOfSectionsInCollectionView(CollectionView*) override { return int64_t(sections.size()); }
  int64_t collectionViewNumberOfItemsInSection(CollectionView*, int64_t s) override {
    return int64_t(sections[size_t(s)].size());
  }
  std::shared_ptr<CollectionViewCell> collectionViewCellForItemAtIndexPath(CollectionView* c,
                                                                           const IndexPath& p) override {
    // The cast is sound only because Show registers a factory for "cell" that makes NameCell
    // objects.
    auto cell = std::static_pointer_cast<NameCell>(c->dequeueReusableCellWithReuseIdentifier("cell", p));
    // Set on each request, because a reused cell still carries the name of its former item.
    cell->name = sections[size_t(p.section)][size_t(p.row)];
    asked.push_back(cell->name);
    return cell;
  }
  std::shared_ptr<CollectionReusableView> collectionViewViewForSupplementaryElementOfKindAtIndexPath(
      CollectionView* c, const std::string& kind, const IndexPath& p) override {
    return c->dequeueReusableSupplementaryViewOfKind(kind, "head", p);
  }
  void collectionViewDidSelectItemAtIndexPath(CollectionView*, const IndexPath& p) override {
    log.push_back("select " + sections[size_t(p.section)][size_t(p.row)]);
  }
  // Logs the path and not the name, so it needs no lookup in sections.
  void collectionViewDidDeselectItemAtIndexPath(CollectionView*, const IndexPath& p) override {
    log.push_back("deselect " + std::to_string(p.section) + "." + std::to_string(p.row));
  }
  // The question is logged whatever the answer, so log also gains "menu? a2" lines around the
  // actions themselves.
  bool collectionViewShouldShowMenuForItemAtIndexPath(CollectionView*, const IndexPath& p) override {
    log.push_back("menu? " + sections[size_t(p.section)][size_t(p.row)]);
    return menus.count(sections[size_t(p.section)][size_t(p.row)]) > 0;
  }
  // Only "copy:" is allowed here, for any item. "rename:" is answered by NameCell, so a menu with
  // both shows that the cell and the delegate were each asked.
  bool collectionViewCanPerformActionForItemAtIndexPathWithSender(CollectionView*, const std::string& action,
                                                                  const IndexPath&, const void*) override {
    return action == "copy:";
  }
  void collectionViewPerformActionForItemAtIndexPathWithSender(CollectionView*, const std::string& action,
                                                               const IndexPath& p, const void*) override {
    log.push_back(action + " " + sections[size_t(p.section)][size_t(p.row)]);
  }

  // Read live by the data source methods, so a test that edits it must announce the same change to
  // the collection view.
  std::vector<std::vector<std::string>> sections;
  std::set<std::string> menus;
  std::vector<std::string> asked, log;
};

std::vector<std::string> Items(int count, const std::string& prefix) {
  std::vector<std::string> items;
  for (int i = 0; i < count; i++) items.push_back(prefix + std::to_string(i));
  return items;
}

class CollectionViewTest : public ::testing::Test {
 protected:
  void SetUp() override { NameCell::performed.clear(); }
  // May be called more than once in a test: the collection view is new each time, but layout_,
  // model_ and made_ carry on. Both classes are registered before layoutIfNeeded, during which the
  // model dequeues them.
  void Show(std::vector<std::vector<std::string>> sections, CGRect frame = CGRectMake(0, 0, 320, 480)) {
    model_->sections = std::move(sections);
    collection_ = std::make_shared<CollectionView>(frame, layout_);
    collection_->registerClass(
        [this](const CGRect& f) {
          // Counts the cells really constructed; a dequeue served from the pool does not pass
          // through here.
          made_++;
          return std::make_shared<NameCell>(f);
        },
        "cell");
    collection_->registerClass<CollectionReusableView>(kHeader, "head");
    collection_->setDataSource(model_);
    collection_->setDelegate(model_);
    scene_.window()->addSubview(collection_);
    collection_->layoutIfNeeded();
  }
  // The names of the visible cells, in item order.
  std::vector<std::string> Shown() {
    std::vector<std::string> names;
    for (CollectionViewCell* cell : collection_->visibleCells()) names.push_back(static_cast<NameCell*>(cell)->name);
    return names;
  }
  // What the layout puts in view, by the same rule.
  std::vector<std::string> Expected() {
    std::vector<std::string> names;
    // The bounds origin is the content offset, so this asks the layout for the part of the content
    // now in view.
    for (const LayoutAttributesPtr& a : layout_->layoutAttributesForElementsInRect(collection_->bounds()))
      if (a->representedElementCategory() == CollectionElementCategory::Cell)
        names.push_back(model_->sections[size_t(a->indexPath().section)][size_t(a->indexPath().row)]);
    std::sort(names.begin(), names.end(),
              [this](const std::string& a, const std::string& b) { return Position(a) < Position(b); });
    return names;
  }
  // Finds the first match, so names must be unique across sections for the sort in Expected to be
  // right. An unknown name gives {-1, -1}.
  IndexPath Position(const std::string& name) {
    for (size_t s = 0; s < model_->sections.size(); s++)
      for (size_t r = 0; r < model_->sections[s].size(); r++)
        if (model_->sections[s][r] == name) return {int64_t(s), int64_t(r)};
    return {-1, -1};
  }
  // Compares the exact class name, so NameCell views are left out while headers and rules, both
  // plain reusable views, are counted together.
  size_t Count(const char* className) {
    size_t n = 0;
    for (const auto& view : collection_->subviews()) n += std::string(view->className()) == className;
    return n;
  }

  sdk_test::TestScene scene_;
  std::shared_ptr<StackLayout> layout_ = std::make_shared<StackLayout>();
  std::shared_ptr<Model> model_ = std::make_shared<Model>();
  std::shared_ptr<CollectionView> collection_;
  int made_ = 0;
};

TEST_F(CollectionViewTest, ElementsInARectangleAndViewsOnlyForWhatIsInView) {
  std::vector<std::vector<std::string>> sections;
  for (int s = 0; s < 10; s++) sections.push_back(Items(30, "s" + std::to_string(s) + "."));
  Show(sections);
  // 10 sections of 30 rows: 10 * (36 + 30 * 44) + 9 * 20.
  EXPECT_EQ(collection_->contentSize().height, 10 * (36 + 30 * 44) + 9 * 20);
  // A single prepareLayout serves the whole of Show, including the first layout pass.
  EXPECT_EQ(layout_->prepares, 1);

  // A rectangle across the end of section 0 and the start of section 1.
  std::vector<std::string> kinds;
  // Row 29 of section 0 spans 1312 to 1356, and section 1 begins at 1376 with its header, its rule
  // at 1411 and its first row at 1412. The rectangle ends at 1420, so it takes in just these four.
  // Cells have an empty kind, hence "@0.29".
  for (const LayoutAttributesPtr& a : layout_->layoutAttributesForElementsInRect(CGRectMake(0, 1330, 320, 90)))
    kinds.push_back(a->representedElementKind() + "@" + std::to_string(a->indexPath().section) + "." +
                    std::to_string(a->indexPath().row));
  EXPECT_THAT(kinds, ElementsAre("@0.29", "header@1.0", "rule@1.0", "@1.0"));

  // Row 10 starts at 36 + 440 = 476, just inside 480, and row 11 at 520 is outside.
  EXPECT_THAT(Shown(), ElementsAreArray(Items(11, "s0."))) << "480 points: the header and 11 rows of 44 meet it";
  EXPECT_EQ(Count("UICollectionReusableView"), 2u) << "section 0's header and its rule";
  EXPECT_EQ(collection_->cellForItemAtIndexPath({0, 20}), nullptr) << "off screen";

  // Through the whole content: the views follow the offset, and the views that leave
  // serve those that come.
  size_t most = 0;
  // A step of 97 is not a multiple of the 44-point rows, so the edges of the view cut rows at many
  // different places.
  for (double y = 0; y < collection_->contentSize().height - 480; y += 97) {
    collection_->setContentOffset({0, y});
    ASSERT_EQ(Shown(), Expected()) << "at offset " << y;
    most = std::max(most, collection_->subviews().size());
    for (CollectionViewCell* cell : collection_->visibleCells())
      EXPECT_TRUE(Meets(cell->frame(), collection_->bounds()));
  }
  // At most 12 rows can meet 480 points, as when the offset is near the end of a row: (43 + 480) /
  // 44 is just under 12. The bound leaves a little room, while no reuse at all would make
  // hundreds.
  EXPECT_LE(made_, 14) << "cells were made only for what was in view at once";
  EXPECT_LE(most, 20u);
  EXPECT_LE(collection_->pooledViewCount(), 6u);
  // The rule (z index 1) stands in front of the cells around it.
  collection_->setContentOffset({0, 1300});
  // Subviews are ordered back to front, so a larger index means nearer the viewer.
  const auto& views = collection_->subviews();
  size_t rule = 0, cell = 0;
  for (size_t i = 0; i < views.size(); i++) {
    if (views[i].get() == collection_->cellForItemAtIndexPath({1, 0})) cell = i;
    // The header has the same class name, so the height of 1 tells the rule apart. At offset 1300
    // only section 1's rule is in view.
    if (std::string(views[i]->className()) == "UICollectionReusableView" && views[i]->frame().size.height == 1)
      rule = i;
  }
  EXPECT_GT(rule, cell);
  // Points are in content coordinates. Section 0 ends at 1356 and section 1 starts at 1376, so
  // 1360 falls in the gap.
  EXPECT_EQ(collection_->indexPathForItemAtPoint({10, 1360}), std::nullopt) << "between sections";
  EXPECT_EQ(collection_->indexPathForItemAtPoint({10, 36 + 44 * 29 + 1}), (IndexPath{0, 29}));
  EXPECT_EQ(collection_->layoutAttributesForItemAtIndexPath({1, 2})->frame(),
            CGRectMake(0, 1356 + 20 + 36 + 88, 320, 44));
}

TEST_F(CollectionViewTest, AHeightChangeKeepsTheLayoutAndAWidthChangeMakesItAgain) {
  Show({Items(40, "a")});
  ASSERT_EQ(layout_->prepares, 1);
  collection_->setFrame(CGRectMake(0, 0, 320, 300));
  EXPECT_EQ(layout_->prepares, 1) << "a height change does not invalidate";
  EXPECT_EQ(Shown(), Expected());
  // Row 6 starts at 36 + 6 * 44 = 300, exactly on the lower edge, and the strict test in Meets
  // leaves it out.
  EXPECT_EQ(Shown().size(), 6u);
  collection_->setFrame(CGRectMake(0, 0, 400, 300));
  EXPECT_EQ(layout_->prepares, 2);
  EXPECT_EQ(collection_->cellForItemAtIndexPath({0, 0})->frame().size.width, 400);
  EXPECT_TRUE(layout_->calls.empty()) << "outside an animation block nothing animates";

  // Taller inside an animation block: still no new layout, and the rows that come into
  // view appear in their places at once.
  View::animateWithDuration(0.4, [&] { collection_->setFrame(CGRectMake(0, 0, 400, 500)); });
  EXPECT_EQ(layout_->prepares, 2);
  EXPECT_TRUE(layout_->calls.empty());
  sdk_test::advance(0.1);
  // Row 9 spans 432 to 476, so it was out of view at height 300 and comes in at 500.
  CollectionViewCell* added = collection_->cellForItemAtIndexPath({0, 9});
  ASSERT_TRUE(added);
  // Part way into the 0.4 seconds the presentation layer already equals the model, which shows
  // that no animation was attached to the new row.
  EXPECT_EQ(added->layer()->presentationLayer()->position(), added->center());
  EXPECT_EQ(added->layer()->presentationLayer()->bounds().size, CGSizeMake(400, 44));
}

TEST_F(CollectionViewTest, AnAnimatedWidthChangePassesThroughInitialAndFinalAttributes) {
  Show({Items(40, "a")});
  NameCell* before = static_cast<NameCell*>(collection_->cellForItemAtIndexPath({0, 1}));
  ASSERT_TRUE(before);
  // Holds a reference to the old cell, so the raw pointer stays valid for the checks made after
  // the collection view has let it go.
  std::shared_ptr<View> kept = before->shared_from_this();
  int completions = 0;
  View::animateWithDuration(
      0.4, 0, ViewAnimationOptionCurveLinear, [&] { collection_->setFrame(CGRectMake(0, 0, 480, 320)); },
      [&](bool finished) {
        completions++;
        EXPECT_TRUE(finished);
      });
  // Both calls are made before animateWithDuration returns. The old width matters only while the
  // attributes are collected, not while the animation runs.
  EXPECT_THAT(layout_->calls, ElementsAre("prepare animated 320", "finalize"));
  EXPECT_EQ(layout_->prepares, 2);
  NameCell* after = static_cast<NameCell*>(collection_->cellForItemAtIndexPath({0, 1}));
  ASSERT_TRUE(after);
  EXPECT_NE(after, before) << "the new layout's view comes in while the old one goes";
  EXPECT_EQ(after->frame(), CGRectMake(0, 80, 480, 44)) << "the model is the new layout at once";

  struct Probe {
    double at;
    double newWidth, newAlpha, oldAlpha;
  };
  // The curve is linear, so half of 0.4 seconds gives half of each change: 320 + 160 / 2 = 400 for
  // the width and 0.5 for both opacities.
  const Probe probes[] = {{0, 320, 0, 1}, {0.2, 400, 0.5, 0.5}, {0.4, 480, 1, 0}};
  double t = 0;
  for (const Probe& p : probes) {
    sdk_test::advance(p.at - t);
    t = p.at;
    // The last probe only brings the clock to the end of the animation; the final state is checked
    // after the loop, once the clock has moved a little further.
    if (p.at >= 0.4) break;
    const CALayer* now = after->layer()->presentationLayer();
    const CALayer* was = before->layer()->presentationLayer();
    ASSERT_TRUE(now && was) << "at " << p.at;
    EXPECT_NEAR(now->bounds().size.width, p.newWidth, 1) << "at " << p.at;
    EXPECT_NEAR(now->opacity(), p.newAlpha, 0.02) << "at " << p.at;
    EXPECT_NEAR(was->opacity(), p.oldAlpha, 0.02) << "at " << p.at;
    // This is the size set by finalLayoutAttributesForDisappearingItemAtIndexPath from oldWidth_.
    EXPECT_NEAR(was->bounds().size.width, 320, 1) << "the leaving view keeps the old size";
  }
  sdk_test::advance(0.1);
  EXPECT_EQ(completions, 1);
  EXPECT_EQ(before->superview(), nullptr) << "the leaving view went after the animation";
  EXPECT_EQ(after->layer()->presentationLayer()->bounds().size.width, 480);
  EXPECT_EQ(Shown(), Expected());
}

TEST_F(CollectionViewTest, TheBackgroundViewStaysFixedBehindTheElements) {
  Show({Items(40, "a")});
  auto background = std::make_shared<View>();
  collection_->setBackgroundView(background);
  for (double y : {0.0, 300.0, 900.0}) {
    collection_->setContentOffset({0, y});
    collection_->layoutIfNeeded();
    // The bounds origin moves with the offset, so the background's frame must be set again on each
    // scroll for it to look still.
    EXPECT_EQ(background->frame(), collection_->bounds()) << "at offset " << y;
    // The first subview is the rearmost, so the elements are drawn over the background.
    EXPECT_EQ(collection_->subviews().front().get(), background.get());
  }
}

TEST_F(CollectionViewTest, ABatchInsertsDeletesAndReloadsByOldAndNewIndexesWithOneCompletion) {
  Show({Items(5, "a"), Items(3, "b"), Items(4, "c")});
  auto* a0 = collection_->cellForItemAtIndexPath({0, 0});
  auto* a1 = collection_->cellForItemAtIndexPath({0, 1});
  ASSERT_TRUE(a0 && a1);
  // Keeps a1's cell alive so its fade and its removal can be checked after the deletion.
  std::shared_ptr<View> gone = a1->shared_from_this();
  collection_->setContentOffset({0, 0});
  int completions = 0;
  collection_->performBatchUpdates(
      [&] {
        // Deletions and reloads by the old indexes, insertions by the new ones.
        model_->sections = {{"new", "a0", "a2", "a3", "a4"}, {"c0x", "c1", "c2", "c3"}, {"d0", "d1"}};
        // Old section 1 (b) goes, so old section 2 (c) becomes new section 1, and the section
        // inserted at new index 2 is d. The count stays 3 - 1 + 1 = 3.
        collection_->deleteSections({1});
        collection_->insertSections({2});
        // In section 0, a1 leaves and "new" enters at the front: 5 - 1 + 1 = 5 items, which must
        // match the model's new count.
        collection_->deleteItemsAtIndexPaths({{0, 1}});
        collection_->insertItemsAtIndexPaths({{0, 0}});
        // {2, 0} is c0 by the old indexes. After the section deletion it is found at {1, 0}, where
        // the model now says "c0x".
        collection_->reloadItemsAtIndexPaths({{2, 0}});
      },
      [&](bool finished) {
        completions++;
        EXPECT_TRUE(finished);
      });
  EXPECT_EQ(collection_->numberOfSections(), 3);
  EXPECT_EQ(collection_->cellForItemAtIndexPath({0, 1}), a0) << "a0 keeps its cell at its new index";
  EXPECT_EQ(collection_->layoutAttributesForItemAtIndexPath({0, 1})->frame().origin.y, 80);
  // The staying cell moves from its old place to its new one on the clock.
  sdk_test::advance(kCollectionUpdateAnimationDuration / 2);
  const CALayer* moving = a0->layer()->presentationLayer();
  ASSERT_TRUE(moving);
  // a0 moves from the row at 36 to the row at 80, so its centre goes from 58 to 102. Ease-in-out
  // is symmetric, so half the time gives half the way, 80.
  EXPECT_NEAR(moving->position().y, (58 + 102) / 2.0, 1) << "half way on the ease-in-out curve";
  EXPECT_LT(gone->layer()->presentationLayer()->opacity(), 1) << "the deleted item fades out";
  EXPECT_EQ(gone->superview(), collection_.get()) << "leaving views stay until the end";
  EXPECT_EQ(completions, 0);
  sdk_test::advance(kCollectionUpdateAnimationDuration);
  EXPECT_EQ(completions, 1);
  EXPECT_EQ(gone->superview(), nullptr);
  EXPECT_EQ(Shown(), Expected());
  EXPECT_EQ(static_cast<NameCell*>(collection_->cellForItemAtIndexPath({1, 0}))->name, "c0x");
  // The new content is 256 + 20 + 212 + 20 + 124 = 632 points high, so this scrolls to 152, the
  // end, where d1 is the last row.
  collection_->setContentOffset({0, collection_->contentSize().height - 480});
  EXPECT_EQ(Shown(), Expected());
  EXPECT_EQ(Shown().back(), "d1");
}

TEST_F(CollectionViewTest, AWrongCountOrIndexThrowsAndChangesNothing) {
  // Each case pairs the sections the model holds after the change with the changes announced to
  // the collection view, and the two disagree or an index does not exist.
  struct Case {
    const char* name;
    std::vector<std::vector<std::string>> after;
    std::function<void(CollectionView*)> change;
  };
  const Case cases[] = {
      {"an item deleted but still counted",
       {Items(5, "a"), Items(3, "b")},
       [](CollectionView* c) {
         // Announces 5 - 1 = 4 items while the model still has 5.
         c->deleteItemsAtIndexPaths({{0, 1}});
       }},
      {"an item inserted but not counted",
       {Items(5, "a"), Items(3, "b")},
       [](CollectionView* c) {
         c->insertItemsAtIndexPaths({{1, 0}});
       }},
      {"a deleted item out of range",
       {Items(4, "a"), Items(3, "b")},
       [](CollectionView* c) {
         // The model's 4 items agree with one deletion, so only the index 9, in a section of 5,
         // can be what makes this throw.
         c->deleteItemsAtIndexPaths({{0, 9}});
       }},
      {"a section too many", {Items(5, "a"), Items(3, "b"), Items(1, "c")}, [](CollectionView*) {}},
      {"a section inserted out of range",
       {Items(5, "a"), Items(3, "b"), Items(1, "c")},
       [](CollectionView* c) { c->insertSections({5}); }},
      {"a section deleted out of range", {Items(5, "a")}, [](CollectionView* c) { c->deleteSections({2}); }},
  };
  for (const Case& row : cases) {
    SCOPED_TRACE(row.name);
    Show({Items(5, "a"), Items(3, "b")});
    // Raw pointers are kept so that the later comparison proves the very same cells are in place,
    // not equal ones made again.
    std::vector<CollectionViewCell*> cells = collection_->visibleCells();
    CGSize size = collection_->contentSize();
    int completions = 0;
    EXPECT_THROW(collection_->performBatchUpdates(
                     [&] {
                       model_->sections = row.after;
                       row.change(collection_.get());
                     },
                     [&](bool) { completions++; }),
                 InternalInconsistencyException);
    // The collection view does not own the model, so the test itself puts back the sections that
    // match the counts it kept.
    model_->sections = {Items(5, "a"), Items(3, "b")};
    EXPECT_EQ(collection_->visibleCells(), cells);
    EXPECT_EQ(collection_->numberOfItemsInSection(0), 5);
    EXPECT_EQ(collection_->contentSize(), size);
    sdk_test::advance(0.5);
    // Time is advanced first, so a completion that was merely delayed would be caught too.
    EXPECT_EQ(completions, 0);
    // The next batch works.
    model_->sections[0].push_back("late");
    // Index 5 is one past the last of 5 items, the highest valid place to insert. It shows that
    // the failed batch left no pending changes behind.
    collection_->insertItemsAtIndexPaths({{0, 5}});
    EXPECT_EQ(collection_->numberOfItemsInSection(0), 6);
    // The window holds its own reference, so without this the views of earlier cases would stay in
    // the window.
    collection_->removeFromSuperview();
  }
}

TEST_F(CollectionViewTest, ATapSelectsAndAnAnimatedDeselectionFades) {
  Show({Items(5, "a")});
  for (CollectionViewCell* cell : collection_->visibleCells())
    cell->setSelectedBackgroundView(std::make_shared<View>());
  // y is 134, inside row 2, which spans 124 to 168. The next tap, at 178, is in row 3.
  sdk_test::tap({100, 36 + 44 * 2 + 10});
  sdk_test::tap({100, 36 + 44 * 3 + 10});
  // The second tap replaces the first selection, and the delegate hears of the deselection before
  // the new selection.
  EXPECT_THAT(model_->log, ElementsAre("select a2", "deselect 0.2", "select a3"));
  EXPECT_THAT(collection_->indexPathsForSelectedItems(), ElementsAre(IndexPath{0, 3}));
  auto* cell = collection_->cellForItemAtIndexPath({0, 3});
  EXPECT_TRUE(cell->isSelected());
  EXPECT_FALSE(cell->selectedBackgroundView()->isHidden());
  // A deselection made by code is not reported to the delegate: the log still has 3 entries at the
  // end of the test.
  collection_->deselectItemAtIndexPath({0, 3}, true);
  EXPECT_TRUE(collection_->indexPathsForSelectedItems().empty());
  sdk_test::advance(0.1);
  // The selection state is cleared at once, but the background must stay unhidden until the fade
  // ends, or there would be nothing to see fading.
  EXPECT_FALSE(cell->selectedBackgroundView()->isHidden()) << "still fading";
  EXPECT_LT(cell->selectedBackgroundView()->layer()->presentationLayer()->opacity(), 1);
  sdk_test::advance(0.3);
  EXPECT_TRUE(cell->selectedBackgroundView()->isHidden());
  // y is 476, within the view but below the last row, which ends at 256.
  sdk_test::tap({100, 36 + 44 * 10});
  EXPECT_EQ(model_->log.size(), 3u) << "below the items nothing is selected";
}

TEST_F(CollectionViewTest, APressOverAnItemWithAMenuShowsTheChainsItemsAndTheOwnersLongerPressLosesThere) {
  Show({Items(8, "a")});
  int ownerPresses = 0;
  auto owner = std::make_shared<LongPressGestureRecognizer>();
  // Shorter than the 0.7-second presses below, so the owner's recognizer has time to begin on each
  // of them unless the item's menu press prevents it.
  owner->setMinimumPressDuration(0.55);
  // Only the Began state is counted, so one press adds 1 however many later states it reports.
  owner->addTarget(this, [&](GestureRecognizer* r) { ownerPresses += r->state() == GestureRecognizerState::Began; });
  collection_->addGestureRecognizer(owner);
  model_->menus = {"a2"};
  // "nowhere:" is an action that neither the cell nor the delegate accepts, so it must be left out
  // of the menu.
  MenuController::sharedMenuController().setMenuItems({{"Rename", "rename:"}, {"Nowhere", "nowhere:"}});

  sdk_test::longPress({100, 36 + 44 * 2 + 10}, 0.7);
  sdk_test::runUntilIdle();
  ASSERT_TRUE(sdk_test::menu());
  EXPECT_THAT(sdk_test::menu().titles(), ElementsAre("Copy", "Rename")) << "what the chain from the cell can do";
  CollectionViewCell* pressed = collection_->cellForItemAtIndexPath({0, 2});
  EXPECT_TRUE(pressed->isFirstResponder());
  CGRect menu = MenuController::sharedMenuController().menuFrame();
  CGRect cell = pressed->convertRectToView(pressed->bounds(), nullptr);
  // The menu may stand above or below the cell, so either gap may be the small one.
  EXPECT_TRUE(std::fabs(CGRectGetMaxY(menu) - cell.origin.y) < 20 ||
              std::fabs(menu.origin.y - CGRectGetMaxY(cell)) < 20)
      << "the menu points at the cell";
  EXPECT_EQ(ownerPresses, 0);
  EXPECT_TRUE(sdk_test::menu().tapItem("Rename"));
  EXPECT_THAT(NameCell::performed, ElementsAre("rename: a2"));
  sdk_test::longPress({100, 36 + 44 * 2 + 10}, 0.7);
  sdk_test::runUntilIdle();
  EXPECT_TRUE(sdk_test::menu().tapItem("Copy"));
  // Only the last entry is compared, since the log also holds the "menu?" questions.
  EXPECT_EQ(model_->log.back(), "copy: a2") << "the delegate performs its actions for the item";
  sdk_test::advance(0.5);

  struct Elsewhere {
    const char* name;
    CGPoint point;
  };
  // The item at y 222 is a4, which is not in menus, so the model answers no. The header at y 10
  // belongs to no item at all.
  const Elsewhere places[] = {{"an item without a menu", {100, 36 + 44 * 4 + 10}}, {"the header", {100, 10}}};
  for (const Elsewhere& place : places) {
    SCOPED_TRACE(place.name);
    // The count runs on over both places, so each press is measured against the value before it.
    int before = ownerPresses;
    sdk_test::longPress(place.point, 0.7);
    sdk_test::runUntilIdle();
    EXPECT_FALSE(sdk_test::menu());
    EXPECT_EQ(ownerPresses, before + 1) << "the owner's press recognizes";
  }
  // The menu controller is shared, so items left in it would show up in the menus of later tests.
  MenuController::sharedMenuController().setMenuItems({});
}

}  // namespace
}  // namespace sdk
