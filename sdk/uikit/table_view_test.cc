// Table views: rows and sections from the data source with the delegate's heights (0.0001
// kept), cells only in view and reused, batch updates of rows and sections (a wrong
// count failing loudly, rows animated over their time), selection by touch and animated
// deselection, deleting and moving while editing, and the cell layout.
#include "sdk/uikit/table_view.h"

#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "sdk/uikit/graphics_context.h"
#include "sdk/uikit/image.h"
#include "sdk/uikit/metrics.h"
#include "sdk/uikit/testing/scene.h"
#include "sdk/uikit/testing/time.h"
#include "sdk/uikit/testing/touches.h"
#include "sdk/uikit/window.h"

namespace sdk {
namespace {

using ::testing::ElementsAre;
using ::testing::ElementsAreArray;

// Rows named by strings, in sections; cells made or reused under one identifier.
class Model : public TableViewDataSource, public TableViewDelegate {
 public:
  int64_t numberOfSectionsInTableView(TableView*) override { return int64_t(sections.size()); }
  int64_t tableViewNumberOfRowsInSection(TableView*, int64_t s) override { return int64_t(sections[size_t(s)].size()); }
  std::shared_ptr<TableViewCell> tableViewCellForRowAtIndexPath(TableView* table, const IndexPath& p) override {
    // Logged on each request, so a test can clear the list and then see which rows an update asked
    // for.
    asked.push_back(sections[size_t(p.section)][size_t(p.row)]);
    std::shared_ptr<TableViewCell> cell = table->dequeueReusableCellWithIdentifier("row");
    if (!cell) {
      cell = std::make_shared<TableViewCell>(TableViewCellStyle::Default, "row");
      // Counts cells created, not cells handed out: a reused cell leaves it unchanged.
      made++;
    }
    cell->textLabel()->setText(sections[size_t(p.section)][size_t(p.row)]);
    return cell;
  }
  std::string tableViewTitleForHeaderInSection(TableView*, int64_t s) override {
    // Sections past the end of the list count as untitled, so a test names only the ones it cares
    // about.
    return s < int64_t(titles.size()) ? titles[size_t(s)] : "";
  }
  std::string tableViewTitleForFooterInSection(TableView*, int64_t s) override {
    return s < int64_t(footerTitles.size()) ? footerTitles[size_t(s)] : "";
  }
  std::optional<double> tableViewHeightForRowAtIndexPath(TableView*, const IndexPath& p) override {
    auto it = rowHeights.find(sections[size_t(p.section)][size_t(p.row)]);
    // A row without an entry gives no height, leaving the table its standard 44; an entry of 0 is
    // a real height of zero.
    return it == rowHeights.end() ? std::nullopt : std::optional<double>(it->second);
  }
  std::optional<double> tableViewHeightForFooterInSection(TableView*, int64_t) override { return footer; }
  bool tableViewCanMoveRowAtIndexPath(TableView*, const IndexPath&) override { return movable; }
  void tableViewMoveRowAtIndexPathToIndexPath(TableView*, const IndexPath& from, const IndexPath& to) override {
    log.push_back("move " + std::to_string(from.row) + " to " + std::to_string(to.row));
    // The name is copied before the erase destroys it. The row is taken out first, so the target
    // index counts in the list without it: moving 0 to 2 in a, c, d leaves c, d and then puts a at
    // index 2, giving c, d, a.
    std::string row = sections[size_t(from.section)][size_t(from.row)];
    sections[size_t(from.section)].erase(sections[size_t(from.section)].begin() + long(from.row));
    sections[size_t(to.section)].insert(sections[size_t(to.section)].begin() + long(to.row), row);
  }
  void tableViewCommitEditingStyleForRowAtIndexPath(TableView* table, TableViewCellEditingStyle style,
                                                    const IndexPath& p) override {
    // Logged before the erase, while the index still finds the row's name. The data changes before
    // the table is told, because the table compares its own count with the data source's when it
    // updates.
    log.push_back("commit " + std::to_string(int(style)) + " " + sections[size_t(p.section)][size_t(p.row)]);
    sections[size_t(p.section)].erase(sections[size_t(p.section)].begin() + long(p.row));
    table->deleteRowsAtIndexPaths({p}, TableViewRowAnimation::Left);
  }
  void tableViewDidSelectRowAtIndexPath(TableView*, const IndexPath& p) override {
    log.push_back("select " + sections[size_t(p.section)][size_t(p.row)]);
  }
  void tableViewDidDeselectRowAtIndexPath(TableView*, const IndexPath& p) override {
    log.push_back("deselect " + std::to_string(p.row));
  }

  // Tests change these directly. A table on screen doesn't notice by itself; it has to be told by
  // an update call or be made anew.
  std::vector<std::vector<std::string>> sections;
  std::vector<std::string> titles, footerTitles;
  std::map<std::string, double> rowHeights;
  std::optional<double> footer;
  bool movable = false;
  std::vector<std::string> asked, log;
  int made = 0;
};

std::vector<std::string> Rows(int count, const std::string& prefix = "r") {
  std::vector<std::string> rows;
  for (int i = 0; i < count; i++) rows.push_back(prefix + std::to_string(i));
  return rows;
}

class TableViewTest : public ::testing::Test {
 protected:
  void Show(TableViewStyle style = TableViewStyle::Plain) {
    // Makes a new table on each call, so a test that shows several takes the old one out of the
    // window first. The layout is forced so that cells exist as soon as this returns.
    table_ = std::make_shared<TableView>(CGRectMake(0, 0, 320, 440), style);
    table_->setDataSource(model_);
    table_->setDelegate(model_);
    scene_.window()->addSubview(table_);
    table_->layoutIfNeeded();
  }
  // The texts of the visible cells, in row order.
  std::vector<std::string> Shown() {
    std::vector<std::string> texts;
    for (TableViewCell* cell : table_->visibleCells()) texts.push_back(cell->textLabel()->text());
    return texts;
  }

  // Declared first and so destroyed last: the window is still there when the fixture lets go of
  // the table and the model.
  sdk_test::TestScene scene_;
  std::shared_ptr<Model> model_ = std::make_shared<Model>();
  std::shared_ptr<TableView> table_;
};

TEST_F(TableViewTest, OnlyRowsInViewHaveCellsAndCellsAreReused) {
  model_->sections = {Rows(30)};
  Show();
  EXPECT_EQ(table_->contentSize().height, 30 * 44);
  EXPECT_EQ(Shown().size(), 10u) << "440 points show ten rows of 44";
  EXPECT_EQ(model_->made, 10);
  for (TableViewCell* cell : table_->visibleCells()) {
    CGRect f = cell->frame();
    // A cell counts as in view when it overlaps the visible span, even in part; touching an edge
    // isn't enough.
    EXPECT_TRUE(CGRectGetMaxY(f) > table_->contentOffset().y && f.origin.y < table_->contentOffset().y + 440);
  }
  // The view now spans 230 to 670. Row 5 (220 to 264) and row 15 (660 to 704) are both cut, so
  // eleven rows show where ten did, and one more cell is needed.
  table_->setContentOffset({0, 44 * 5 + 10});
  std::vector<std::string> rows = Rows(16);
  EXPECT_THAT(Shown(), ElementsAreArray(std::vector<std::string>(rows.begin() + 5, rows.end())));
  EXPECT_EQ(model_->made, 11) << "the rows that scrolled off gave their cells to the new ones";
  EXPECT_EQ(table_->cellForRowAtIndexPath({0, 0}), nullptr);
  EXPECT_EQ(table_->indexPathForCell(table_->cellForRowAtIndexPath({0, 7})), (IndexPath{0, 7}));
  // y = 309 is one point into row 7, which starts at 308.
  EXPECT_EQ(table_->indexPathForRowAtPoint({10, 44 * 7 + 1}), (IndexPath{0, 7}));

  // The last row's bottom is at 1320, so the offset is 1320 - 440 = 880. Row 20 starts at 880 too,
  // so the next scroll ends at the same place.
  table_->scrollToRowAtIndexPath({0, 29}, TableViewScrollPosition::Bottom, false);
  EXPECT_EQ(table_->contentOffset().y, 30 * 44 - 440);
  table_->scrollToRowAtIndexPath({0, 20}, TableViewScrollPosition::Top, false);
  EXPECT_EQ(table_->contentOffset().y, 20 * 44);
  // None scrolls no further than needed. Row 1 lies above the view, so it comes in at the top
  // edge, at 44.
  table_->scrollToRowAtIndexPath({0, 1}, TableViewScrollPosition::None, false);
  EXPECT_EQ(table_->contentOffset().y, 44);
}

TEST_F(TableViewTest, HeightsComeFromTheDelegateAndATinyFooterIsKept) {
  model_->sections = {{"a", "tall"}, {"b"}};
  model_->titles = {"First"};
  // The row named a is left out and takes the standard height. The zero for b checks that a height
  // of 0 is kept for a row, unlike a grouped footer's.
  model_->rowHeights = {{"tall", 105}, {"b", 0}};
  struct Row {
    TableViewStyle style;
    std::optional<double> footer;
    double footerHeight;
    double header1;  // of the untitled second section
  } rows[] = {
      {TableViewStyle::Plain, std::nullopt, 0, 0},     {TableViewStyle::Plain, 0.0001, 0.0001, 0},
      {TableViewStyle::Grouped, std::nullopt, 10, 10}, {TableViewStyle::Grouped, 0, 10, 10},  // 0 stands for none given
      {TableViewStyle::Grouped, 0.0001, 0.0001, 10},   {TableViewStyle::Grouped, 30, 30, 10},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(std::to_string(int(row.style)) + " footer " + (row.footer ? std::to_string(*row.footer) : "none"));
    // The same footer is given for both sections, so the second section's footer counts in the
    // content height as well.
    model_->footer = row.footer;
    if (table_) table_->removeFromSuperview();
    Show(row.style);
    // The first section is the titled one: its header is 22 high in the plain style and 38 in the
    // grouped. The untitled second one gets the 0 or 10 of header1.
    EXPECT_EQ(table_->rectForHeaderInSection(0).size.height, row.style == TableViewStyle::Plain ? 22 : 38)
        << "a grouped header that shows a title holds it";
    EXPECT_EQ(table_->rectForFooterInSection(0).size.height, row.footerHeight);
    EXPECT_EQ(table_->rectForHeaderInSection(1).size.height, row.header1);
    EXPECT_EQ(table_->rectForRowAtIndexPath({0, 1}).size.height, 105);
    EXPECT_EQ(table_->rectForRowAtIndexPath({1, 0}).size.height, 0);
    EXPECT_EQ(table_->rectForRowAtIndexPath({1, 0}).origin.y, CGRectGetMaxY(table_->rectForHeaderInSection(1)));
    // Nothing follows the last section. In the plain style without footers that makes 22 + 44 +
    // 105 = 171, as the second section adds nothing.
    EXPECT_EQ(table_->contentSize().height, CGRectGetMaxY(table_->rectForSection(1)));
    ASSERT_NE(table_->headerViewForSection(0), nullptr);
    EXPECT_EQ(table_->headerViewForSection(0)->frame(), table_->rectForHeaderInSection(0));
  }
}

// A section's title lies inside its header or footer, clear of the rows it names, in
// both styles: a header's above the section's first row, a footer's below its last.
TEST_F(TableViewTest, ASectionsTitleLiesInsideItsHeaderOrFooterClearOfTheRows) {
  model_->sections = {{"a", "b"}, {"c"}};
  model_->titles = {"First", "Second"};
  // The empty first title checks the opposite case as well: a section whose footer has no text.
  model_->footerTitles = {"", "Last"};
  // The frame of the title's label in the table, and whether it lies within box.
  auto titleIn = [this](View* view) {
    EXPECT_NE(view, nullptr);
    // Expects the title's label to be the view's one subview. If it isn't, the empty rectangle
    // returned makes the width check on headers fail instead of reading past the subviews.
    if (!view || view->subviews().size() != 1) return CGRectZero;
    // A subview's frame is in its parent's coordinates, so the conversion starts from view and not
    // from the label.
    return view->convertRectToView(view->subviews()[0]->frame(), table_.get());
  };
  auto inside = [](const CGRect& inner, const CGRect& box) {
    // Shared edges count as inside.
    return inner.origin.x >= box.origin.x && inner.origin.y >= box.origin.y &&
           CGRectGetMaxX(inner) <= CGRectGetMaxX(box) && CGRectGetMaxY(inner) <= CGRectGetMaxY(box);
  };
  for (TableViewStyle style : {TableViewStyle::Plain, TableViewStyle::Grouped}) {
    SCOPED_TRACE(int(style));
    if (table_) table_->removeFromSuperview();
    Show(style);
    for (int64_t s : {0, 1}) {
      SCOPED_TRACE(s);
      const CGRect title = titleIn(table_->headerViewForSection(s));
      EXPECT_TRUE(inside(title, table_->rectForHeaderInSection(s))) << StringFromCGRect(title);
      // Needed beside the check above: an empty rectangle at the origin would pass as inside the
      // first header, which starts there.
      EXPECT_GT(title.size.width, 0);
      EXPECT_LE(CGRectGetMaxY(title), table_->rectForRowAtIndexPath({s, 0}).origin.y);
    }
    const CGRect last = titleIn(table_->footerViewForSection(1));
    EXPECT_TRUE(inside(last, table_->rectForFooterInSection(1))) << StringFromCGRect(last);
    EXPECT_GE(last.origin.y, CGRectGetMaxY(table_->rectForRowAtIndexPath({1, 0})));
    // No text, no view, yet the grouped style still keeps 10 points of space for that footer.
    EXPECT_EQ(table_->footerViewForSection(0), nullptr);
    EXPECT_EQ(table_->rectForFooterInSection(0).size.height, style == TableViewStyle::Plain ? 0 : 10);
  }
}

TEST_F(TableViewTest, RowBatchesDeleteAndReloadByOldRowsAndInsertByNewOnes) {
  model_->sections = {{"a", "b", "c", "d"}};
  Show();
  // The pointers are kept to tell cells apart later: d should keep its cell, while the reloaded c
  // should get another.
  TableViewCell* c = table_->cellForRowAtIndexPath({0, 2});
  TableViewCell* d = table_->cellForRowAtIndexPath({0, 3});
  // A removal of rows 0-1 and, in the same batch, an update of row 0 of the list as it
  // is after the removal (row 2 before) and an insertion at the new row 0.
  model_->sections = {{"new", "C", "d"}};
  model_->asked.clear();
  table_->beginUpdates();
  table_->deleteRowsAtIndexPaths({{0, 0}, {0, 1}}, TableViewRowAnimation::Fade);
  // Index 2 is c in the list before the batch, although rows 0 and 1 are deleted in the same
  // batch. The insertion's index 0 counts in the new list instead.
  table_->reloadRowsAtIndexPaths({{0, 2}}, TableViewRowAnimation::Fade);
  table_->insertRowsAtIndexPaths({{0, 0}}, TableViewRowAnimation::Fade);
  EXPECT_EQ(Shown(), (std::vector<std::string>{"a", "b", "c", "d"})) << "nothing happens before endUpdates";
  table_->endUpdates();
  EXPECT_THAT(model_->asked, ElementsAre("new", "C")) << "only the inserted and reloaded rows are asked";
  EXPECT_THAT(Shown(), ElementsAre("new", "C", "d"));
  EXPECT_EQ(table_->cellForRowAtIndexPath({0, 2}), d) << "d kept its cell and moved up";
  EXPECT_NE(table_->cellForRowAtIndexPath({0, 1}), c);
  // The rows move over the animation's time: d goes from row 3 to row 2.
  sdk_test::advance(kTableRowAnimationDuration / 2 - 1.0 / 120);
  const CALayer* shown = d->layer()->presentationLayer();
  ASSERT_NE(shown, nullptr);
  EXPECT_NEAR(shown->position().y, 44 * 3, 3) << "half way from 3.5 rows to 2.5 rows";
  EXPECT_EQ(c->superview(), table_.get()) << "the old c fades out in place";
  EXPECT_NEAR(c->layer()->presentationLayer()->opacity(), 0.5, 0.1);
  // Frames jump to their final values while the presentation layer shows the way there, so code
  // reading frames sees the end state during the animation.
  EXPECT_EQ(d->frame().origin.y, 88) << "the model is at the end at once";
  sdk_test::advance(kTableRowAnimationDuration);
  EXPECT_EQ(c->superview(), nullptr) << "gone once its animation ended";
  // Empties the pool by dequeuing until it gives null. Only addresses are stored, and they are
  // compared, not followed.
  std::vector<TableViewCell*> pool;
  while (auto cell = table_->dequeueReusableCellWithIdentifier("row")) pool.push_back(cell.get());
  EXPECT_THAT(pool, ::testing::Contains(c)) << "and back in the pool";
  EXPECT_EQ(pool.size(), 3u) << "the cells of a, b and the old c";
}

TEST_F(TableViewTest, SectionBatchesKeepTheSectionsThatStay) {
  model_->sections = {{"a"}, {"b", "b2"}, {"c"}};
  Show();
  TableViewCell* a = table_->cellForRowAtIndexPath({0, 0});
  // Three sections to two: the first unchanged, section 1 reloaded, section 2 deleted.
  model_->sections = {{"a"}, {"B"}};
  model_->asked.clear();
  table_->beginUpdates();
  // Both indexes refer to the three old sections. A reloaded section may change its row count,
  // here from two to one, without each row being reported.
  table_->reloadSections({1}, TableViewRowAnimation::Automatic);
  table_->deleteSections({2}, TableViewRowAnimation::Automatic);
  table_->endUpdates();
  // The first section isn't asked for again, which is how its cell can stay the same below.
  EXPECT_THAT(model_->asked, ElementsAre("B"));
  EXPECT_EQ(table_->cellForRowAtIndexPath({0, 0}), a);
  EXPECT_EQ(table_->numberOfSections(), 2);
  // A section inserted at the front pushes the others down.
  model_->sections = {{"z"}, {"a"}, {"B"}};
  // Outside beginUpdates and endUpdates a single call is a complete update of its own, checked and
  // applied at once.
  table_->insertSections({0}, TableViewRowAnimation::None);
  EXPECT_EQ(table_->cellForRowAtIndexPath({1, 0}), a);
  EXPECT_THAT(Shown(), ElementsAre("z", "a", "B"));
}

TEST_F(TableViewTest, AWrongCountFailsLoudlyAndChangesNothing) {
  model_->sections = {{"a", "b"}, {"c"}};
  Show();
  struct Row {
    const char* name;
    // What the data source holds when the update runs. Each case starts from the same table of two
    // rows and one row, since a failed update leaves that in place.
    std::vector<std::vector<std::string>> after;
    std::function<void(TableView*)> update;
  } rows[] = {
      {"a deleted row still counted",
       {{"a", "b"}, {"c"}},
       [](TableView* t) {
         // Two rows less one should leave one, but the data still has two.
         t->deleteRowsAtIndexPaths({{0, 1}}, TableViewRowAnimation::None);
       }},
      {"an inserted row not counted",
       {{"a", "b"}, {"c"}},
       [](TableView* t) {
         // Section 1 should grow from one row to two, but the data still has one.
         t->insertRowsAtIndexPaths({{1, 1}}, TableViewRowAnimation::Fade);
       }},
      {"a section gone without being deleted",
       {{"a", "b"}},
       [](TableView* t) { t->reloadSections({0}, TableViewRowAnimation::Fade); }},
      {"a row that was not there",
       {{"a"}, {"c"}},
       [](TableView* t) {
         // The data has one row in section 0, just what deleting one of two would leave. The
         // counts agree, so it is the index 5 that has to be caught.
         t->deleteRowsAtIndexPaths({{0, 5}}, TableViewRowAnimation::Fade);
       }},
      {"an insertion past the new rows",
       {{"a", "b", "x"}, {"c"}},
       [](TableView* t) {
         // Here too the counts agree, 2 + 1 = 3, and the fault is the index: the new rows end at
         // 2.
         t->insertRowsAtIndexPaths({{0, 4}}, TableViewRowAnimation::Fade);
       }},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    model_->sections = row.after;
    EXPECT_THROW(row.update(table_.get()), InternalInconsistencyException);
    // The table answers with its counts from before the failed update, not with what the data
    // source now says. That is what lets the next case use the same table.
    EXPECT_EQ(table_->numberOfSections(), 2);
    EXPECT_EQ(table_->numberOfRowsInSection(0), 2);
  }
  // Puts back data that matches the table. The deletion uses an old index and the insertion a new
  // one, and 2 - 1 + 1 = 2 is what the data holds.
  model_->sections = {{"a", "b"}, {"c"}};
  table_->beginUpdates();
  table_->deleteRowsAtIndexPaths({{0, 0}}, TableViewRowAnimation::Fade);
  table_->insertRowsAtIndexPaths({{0, 1}}, TableViewRowAnimation::Fade);
  EXPECT_NO_THROW(table_->endUpdates()) << "a deletion and an insertion balance";
}

TEST_F(TableViewTest, ATapSelectsAndAnAnimatedDeselectionFades) {
  model_->sections = {Rows(5)};
  Show();
  // y = 64 lies in row 1, which spans 44 to 88. Touching down only highlights; the row is selected
  // when the finger lifts.
  sdk_test::touchDown(0, {100, 44 + 20});
  TableViewCell* cell = table_->cellForRowAtIndexPath({0, 1});
  EXPECT_TRUE(cell->isHighlighted());
  EXPECT_FALSE(cell->selectedBackgroundView()->isHidden());
  sdk_test::touchUp(0, {100, 44 + 20});
  EXPECT_FALSE(cell->isHighlighted());
  EXPECT_TRUE(cell->isSelected());
  EXPECT_EQ(table_->indexPathForSelectedRow(), (IndexPath{0, 1}));
  // y = 152 lies in row 3. The log shows the order of the calls: the old row is deselected before
  // the new one is reported as selected.
  sdk_test::tap({100, 3 * 44 + 20});
  EXPECT_THAT(model_->log, ElementsAre("select r1", "deselect 1", "select r3"));
  EXPECT_FALSE(cell->isSelected());

  TableViewCell* third = table_->cellForRowAtIndexPath({0, 3});
  // The flag and the table's selection change at once; only the background lags behind, hidden
  // when the fade's completion block runs.
  table_->deselectRowAtIndexPath({0, 3}, true);
  EXPECT_FALSE(third->isSelected());
  EXPECT_FALSE(table_->indexPathForSelectedRow().has_value());
  EXPECT_FALSE(third->selectedBackgroundView()->isHidden()) << "still fading";
  // The fade takes 0.25 seconds: at 0.1 it is still under way, and at 0.4 it has ended and hidden
  // the view.
  sdk_test::advance(0.1);
  EXPECT_LT(third->selectedBackgroundView()->layer()->presentationLayer()->opacity(), 1);
  sdk_test::advance(0.3);
  EXPECT_TRUE(third->selectedBackgroundView()->isHidden());
  EXPECT_EQ(model_->log.size(), 3u) << "deselecting by program tells no delegate";

  // A finger that leaves its row selects nothing.
  sdk_test::drag({{100, 20}, {100, 150}}, 0.2);
  EXPECT_EQ(model_->log.size(), 3u);
}

TEST_F(TableViewTest, EditingDeletesThroughTheDataSourceAndMovesRows) {
  model_->sections = {{"a", "b", "c", "d"}};
  // Without this the data source refuses moves, and the test needs the grips.
  model_->movable = true;
  Show();
  table_->setEditing(true);
  TableViewCell* b = table_->cellForRowAtIndexPath({0, 1});
  ASSERT_NE(b->deleteControl(), nullptr);
  ASSERT_NE(b->reorderControl(), nullptr);
  EXPECT_GE(b->contentView()->frame().origin.x, 38) << "the content makes room for the delete control";
  // The middle of the 22-point control; a null view converts to window coordinates, which the
  // touch helpers take. This first tap deletes nothing, it only brings up the button that
  // confirms.
  sdk_test::tap(b->deleteControl()->convertPointToView({11, 11}, nullptr));
  ASSERT_TRUE(b->showingDeleteConfirmation());
  sdk_test::tap(b->deleteConfirmationButton()->convertPointToView({40, 22}, nullptr));
  // The 1 is the number of the Delete style. The table leaves the deletion to the data source,
  // which removes the row and then tells the table.
  EXPECT_THAT(model_->log, ElementsAre("commit 1 b"));
  sdk_test::advance(kTableRowAnimationDuration + 0.1);
  EXPECT_THAT(Shown(), ElementsAre("a", "c", "d"));
  EXPECT_EQ(b->superview(), nullptr);

  // Dragging a's grip down past c and onto d moves it to the last row.
  TableViewCell* a = table_->cellForRowAtIndexPath({0, 0});
  // The middle of the grip, 38 wide and 44 high. The finger goes from y = 22 to 22 + 93 = 115,
  // inside the third row (88 to 132), so the target is index 2.
  CGPoint grip = a->reorderControl()->convertPointToView({19, 22}, nullptr);
  sdk_test::drag({grip, {grip.x, grip.y + 2 * 44 + 5}}, 0.3);
  EXPECT_THAT(model_->log, ElementsAre("commit 1 b", "move 0 to 2"));
  sdk_test::finishAllAnimations();
  EXPECT_THAT(Shown(), ElementsAre("c", "d", "a"));
  // A moved row keeps its cell; it isn't asked for again.
  EXPECT_EQ(table_->cellForRowAtIndexPath({0, 2}), a);
  EXPECT_EQ(a->frame().origin.y, 88);

  table_->setEditing(false);
  EXPECT_EQ(a->deleteControl(), nullptr);
  EXPECT_EQ(a->reorderControl(), nullptr);
}

TEST(TableViewCellTest, LaysItsLabelsImageAndAccessoryOutByTheFixedSizes) {
  struct Row {
    const char* name;
    TableViewCellStyle style;
    bool image;
    TableViewCellAccessoryType accessory;
    CGRect text, detail, content;
  } rows[] = {
      {"default", TableViewCellStyle::Default, false, TableViewCellAccessoryType::None, CGRectMake(15, 0, 290, 44),
       CGRectZero, CGRectMake(0, 0, 320, 44)},
      {"with an image", TableViewCellStyle::Default, true, TableViewCellAccessoryType::None,
       CGRectMake(15 + 20 + 15, 0, 320 - 50 - 15, 44), CGRectZero, CGRectMake(0, 0, 320, 44)},
      {"with a disclosure indicator", TableViewCellStyle::Default, false,
       TableViewCellAccessoryType::DisclosureIndicator, CGRectMake(15, 0, 297 - 15 - 8, 44), CGRectZero,
       CGRectMake(0, 0, 297, 44)},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    // The cell stands alone on the stack, in no table: its layout depends on its own bounds and
    // content only.
    TableViewCell cell(row.style, "");
    cell.setFrame(CGRectMake(0, 0, 320, metrics::kTableRowHeight));
    cell.textLabel()->setText("Title");
    if (row.image) {
      // At scale 1 the picture measures 20 points, which gives the text x = 15 + 20 + 15 = 50 and
      // a width of 320 - 50 - 15 = 255.
      GraphicsBeginImageContextWithOptions({20, 20}, false, 1);
      cell.imageView()->setImage(GraphicsGetImageFromCurrentImageContext());
      GraphicsEndImageContext();
    }
    // With the indicator the content ends at 320 - 15 - 8 = 297 and the text stops 8 before that,
    // so it is 297 - 15 - 8 = 274 wide; without it the text is 320 - 30 = 290 wide.
    cell.setAccessoryType(row.accessory);
    cell.layoutIfNeeded();
    EXPECT_EQ(cell.textLabel()->frame(), row.text) << StringFromCGRect(cell.textLabel()->frame());
    EXPECT_EQ(cell.contentView()->frame(), row.content) << StringFromCGRect(cell.contentView()->frame());
  }
  // Value 1: the detail at the right of the content, the title stopping before it.
  TableViewCell value(TableViewCellStyle::Value1, "");
  value.setFrame(CGRectMake(0, 0, 320, 44));
  value.textLabel()->setText("Mode");
  value.detailTextLabel()->setText("Fast");
  value.setAccessoryType(TableViewCellAccessoryType::DisclosureIndicator);
  value.layoutIfNeeded();
  CGRect detail = value.detailTextLabel()->frame();
  CGRect chevron = CGRectZero;
  // The indicator's class is local to the cell's source file, so it is picked out by its width of
  // 8; the content and the selected background are far wider.
  for (const auto& sub : value.subviews())
    if (sub->frame().size.width == 8) chevron = sub->frame();
  EXPECT_EQ(chevron, CGRectMake(320 - 15 - 8, 16, 8, 13)) << StringFromCGRect(chevron);
  // The detail's frame is in the content view's coordinates and the chevron's in the cell's. They
  // can be compared directly because the content starts at x = 0 when the cell isn't editing.
  EXPECT_EQ(CGRectGetMaxX(detail), chevron.origin.x - 8);
  EXPECT_GT(detail.size.width, 0);
  EXPECT_EQ(CGRectGetMaxX(value.textLabel()->frame()), detail.origin.x - 8);

  // Too long for both: the title stays whole and the value is cut.
  value.textLabel()->setText("Open new tabs");
  value.detailTextLabel()->setText("In the foreground, always and for ever");
  value.layoutIfNeeded();
  // The natural width, measured the way the layout measures it, to show that the title got at
  // least that much.
  const CGFloat title = value.textLabel()->sizeThatFits(CGSizeZero).width;
  detail = value.detailTextLabel()->frame();
  EXPECT_GE(value.textLabel()->frame().size.width, title);
  EXPECT_EQ(CGRectGetMaxX(value.textLabel()->frame()), detail.origin.x - 8);
  EXPECT_EQ(CGRectGetMaxX(detail), chevron.origin.x - 8);
  // Cut but not gone: the value is narrower than its text needs, yet some of it still shows beside
  // the whole title.
  EXPECT_LT(detail.size.width, value.detailTextLabel()->sizeThatFits(CGSizeZero).width);
  EXPECT_GT(detail.size.width, 0);
}

}  // namespace
}  // namespace sdk
