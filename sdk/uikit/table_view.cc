/*
 * Shows a data source's rows in a scroll view, holding cells only for rows in view, a dragged one
 * and those still animating out. measure turns counts, heights and headers into sections_, from
 * which the rect functions add up positions. updateVisibleCells compares these with the bounds,
 * pools the cells that left and makes the ones that came. reloadData replaces everything, while
 * the update calls collect in a Batch that apply checks against a new measure and animates.
 * sections_, visible_ and selected_ share index paths, so a change to the rows has to carry
 * through all three.
 */
#include "sdk/uikit/table_view.h"

#include <algorithm>
#include <cmath>
#include <functional>
#include <set>

#include "sdk/foundation/log.h"
#include "sdk/uikit/event.h"
#include "sdk/uikit/main_thread.h"

namespace sdk {
namespace {

constexpr double kPlainHeaderHeight = 22;
constexpr double kGroupedSpacing = 10;
// A grouped section's header or footer that shows a title: its line of text and the
// spacing between the title and the section's rows (6) and the next section (10).
constexpr double kGroupedTitleHeight = 38;
constexpr double kGroupedTitleGap = 6;

std::string Describe(const IndexPath& path) {
  return "row " + std::to_string(path.row) + " of section " + std::to_string(path.section);
}

// Fails loudly: one line in the log, then the exception.
[[noreturn]] void Inconsistent(const std::string& what) { ThrowInternalInconsistency("UITableView", what); }

// A header or footer made of a section's title. It is made at its style's size, so that
// the label, kept its distance from the rows as the view takes the section's size, stays
// inside it: a plain title fills its bar; a grouped header's title sits just above the
// rows, a grouped footer's just below them.
std::shared_ptr<View> TitleView(const std::string& title, bool plain, bool header) {
  const double height = plain ? kPlainHeaderHeight : kGroupedTitleHeight;
  auto view = std::make_shared<View>(CGRectMake(0, 0, 320, height));
  if (plain) view->setBackgroundColor(Color::colorWithWhiteAlpha(0.97, 1));
  // A grouped header's label starts at 38 - 22 - 6 = 10 and ends at 32, 6 above the rows; a
  // grouped footer's starts 6 below them.
  const double y = plain ? 0 : header ? height - kPlainHeaderHeight - kGroupedTitleGap : kGroupedTitleGap;
  auto label = std::make_shared<Label>(CGRectMake(15, y, 290, kPlainHeaderHeight));
  label->setText(title);
  label->setFont(plain ? Font::boldSystemFontOfSize(14) : Font::systemFontOfSize(14));
  label->setTextColor(plain ? Color::blackColor() : Color::colorWithWhiteAlpha(0.43, 1));
  label->setAutoresizingMask(ViewAutoresizingFlexibleWidth |
                             (header ? ViewAutoresizingFlexibleTopMargin : ViewAutoresizingFlexibleBottomMargin));
  view->addSubview(label);
  return view;
}

bool InView(const CGRect& rect, const CGRect& visible) {
  // A rectangle without height has no overlap to test and counts by its top edge: at the visible
  // top it is in, at the visible bottom it is out. For the others, merely touching an edge does
  // not count.
  if (rect.size.height <= 0) return rect.origin.y >= CGRectGetMinY(visible) && rect.origin.y < CGRectGetMaxY(visible);
  return CGRectGetMaxY(rect) > CGRectGetMinY(visible) && rect.origin.y < CGRectGetMaxY(visible);
}

}  // namespace

// The changes of one update, whether gathered between beginUpdates and endUpdates or made by a
// single call. For each direction the first animation other than None holds for the whole batch:
// deletions with Fade and then with Left all fade.
struct TableView::Batch : BatchUpdate {
  TableViewRowAnimation outAnimation = TableViewRowAnimation::None;  // of deletions and reloads
  TableViewRowAnimation inAnimation = TableViewRowAnimation::None;   // of insertions and reloads
  void out(TableViewRowAnimation a) {
    if (outAnimation == TableViewRowAnimation::None) outAnimation = a;
  }
  void in(TableViewRowAnimation a) {
    if (inAnimation == TableViewRowAnimation::None) inAnimation = a;
  }
};

TableView::TableView(const CGRect& frame, TableViewStyle style)
    : ScrollView(frame),
      style_(style),
      sectionHeaderHeight_(style == TableViewStyle::Plain ? kPlainHeaderHeight : kGroupedSpacing),
      sectionFooterHeight_(style == TableViewStyle::Plain ? kPlainHeaderHeight : kGroupedSpacing),
      separatorColor_(Color::colorWithWhiteAlpha(0.78, 1)) {
  setAlwaysBounceVertical(true);
  setBackgroundColor(style == TableViewStyle::Plain ? Color::whiteColor()
                                                    : Color::colorWithRedGreenBlueAlpha(0.94, 0.94, 0.96, 1));
}

TableView::~TableView() {
  // A caller may still hold a cell after the table is gone, so the pointer back to the table is
  // cleared.
  for (auto& [path, cell] : visible_) cell->table_ = nullptr;
}

void TableView::setDataSource(std::weak_ptr<TableViewDataSource> dataSource) {
  dataSource_ = std::move(dataSource);
  // Asks for layout only. Before the first load that layout reads the new source; in a loaded
  // table the measured rows stay until reloadData or an update.
  setNeedsLayout();
}

void TableView::setDelegate(std::weak_ptr<TableViewDelegate> delegate) {
  delegate_ = delegate;
  // The scroll view keeps its own weak reference under the base type. A delegate that has expired
  // locks to null, which leaves that reference empty.
  ScrollView::setDelegate(std::weak_ptr<ScrollViewDelegate>(delegate.lock()));
}

// --- Sizes and looks ---

void TableView::setRowHeight(double height) {
  // measure reads this height, so a loaded table takes it up at the next reloadData or batch
  // update.
  rowHeight_ = std::max(0.0, height);
  setNeedsLayout();
}

void TableView::setSectionHeaderHeight(double height) {
  sectionHeaderHeight_ = std::max(0.0, height);
  setNeedsLayout();
}

void TableView::setSectionFooterHeight(double height) {
  sectionFooterHeight_ = std::max(0.0, height);
  setNeedsLayout();
}

void TableView::setTableHeaderView(std::shared_ptr<View> view) {
  if (tableHeaderView_) tableHeaderView_->removeFromSuperview();
  tableHeaderView_ = std::move(view);
  if (tableHeaderView_) addSubview(tableHeaderView_);
  // The view's height shifts every section, so a loaded table is laid out at once. An unloaded one
  // waits for its first layout, which places the view after loading.
  if (loaded_) layoutSubviews();
}

void TableView::setTableFooterView(std::shared_ptr<View> view) {
  if (tableFooterView_) tableFooterView_->removeFromSuperview();
  tableFooterView_ = std::move(view);
  if (tableFooterView_) addSubview(tableFooterView_);
  if (loaded_) layoutSubviews();
}

void TableView::setBackgroundView(std::shared_ptr<View> view) {
  if (backgroundView_) backgroundView_->removeFromSuperview();
  backgroundView_ = std::move(view);
  // Index 0 keeps it beneath everything else; makeCell counts on this and inserts cells at index 1
  // when there is a background view.
  if (backgroundView_) insertSubviewAtIndex(backgroundView_, 0);
  setNeedsLayout();
}

// --- Data ---

std::vector<TableView::Section> TableView::measure() {
  // Fills a new list and leaves sections_ alone, which lets apply compare the old rows with the
  // new before anything on screen changes. Without a data source there are no sections.
  std::vector<Section> sections;
  std::shared_ptr<TableViewDataSource> source = dataSource();
  if (!source) return sections;
  std::shared_ptr<TableViewDelegate> d = delegate();
  int64_t count = std::max<int64_t>(0, source->numberOfSectionsInTableView(this));
  bool plain = style_ == TableViewStyle::Plain;
  for (int64_t s = 0; s < count; s++) {
    Section section;
    int64_t rows = std::max<int64_t>(0, source->tableViewNumberOfRowsInSection(this, s));
    for (int64_t r = 0; r < rows; r++) {
      // Each row's height is asked for here, in view or not, because positions and the content
      // height are plain sums over these numbers. The delegate may be slow to answer for long
      // tables, so this runs only on a reload or an update, not on scrolling.
      std::optional<double> h = d ? d->tableViewHeightForRowAtIndexPath(this, {s, r}) : std::nullopt;
      section.rows.push_back(h ? std::max(0.0, *h) : rowHeight_);
    }
    // A view, else a title.
    bool headerTitle = false, footerTitle = false;
    section.headerView = d ? d->tableViewViewForHeaderInSection(this, s) : nullptr;
    if (!section.headerView) {
      std::string title = source->tableViewTitleForHeaderInSection(this, s);
      headerTitle = !title.empty();
      if (headerTitle) section.headerView = TitleView(title, plain, true);
    }
    section.footerView = d ? d->tableViewViewForFooterInSection(this, s) : nullptr;
    if (!section.footerView) {
      std::string title = source->tableViewTitleForFooterInSection(this, s);
      footerTitle = !title.empty();
      if (footerTitle) section.footerView = TitleView(title, plain, false);
    }
    // A height of 0 from the delegate stands for none given.
    std::optional<double> header = d ? d->tableViewHeightForHeaderInSection(this, s) : std::nullopt;
    std::optional<double> footer = d ? d->tableViewHeightForFooterInSection(this, s) : std::nullopt;
    // In a plain table a section without a header view gives up the header's room. A grouped one
    // keeps its spacing, 10 by default, and a title raises that to at least 38, the height
    // TitleView was built for. The footer below follows the same rules.
    section.header = header && *header > 0 ? *header
                     : plain               ? (section.headerView ? sectionHeaderHeight_ : 0)
                     : headerTitle         ? std::max(sectionHeaderHeight_, kGroupedTitleHeight)
                                           : sectionHeaderHeight_;
    section.footer = footer && *footer > 0 ? *footer
                     : plain               ? (section.footerView ? sectionFooterHeight_ : 0)
                     : footerTitle         ? std::max(sectionFooterHeight_, kGroupedTitleHeight)
                                           : sectionFooterHeight_;
    sections.push_back(std::move(section));
  }
  return sections;
}

void TableView::reloadData() {
  CheckMainThread("TableView::reloadData");
  // The cells go to the pool first, so the data source can dequeue them again when
  // updateVisibleCells asks for cells below.
  for (auto& [path, cell] : visible_) giveBack(cell);
  visible_.clear();
  // The old header and footer views are detached while sections_ still holds them; after the
  // assignment below the table could no longer reach them.
  for (Section& s : sections_) {
    if (s.headerView) s.headerView->removeFromSuperview();
    if (s.footerView) s.footerView->removeFromSuperview();
  }
  sections_ = measure();
  loaded_ = true;
  // The selection is kept by position, not by content: row 3 stays selected even if another item
  // now sits there. Only a path that no longer exists is dropped.
  if (selected_ && !isValid(*selected_)) selected_.reset();
  placeSupplementaryViews();
  updateVisibleCells();
}

int64_t TableView::numberOfRowsInSection(int64_t section) const {
  // An unknown section counts as having no rows, which also makes isValid false for each path in
  // it.
  return section >= 0 && section < numberOfSections() ? int64_t(sections_[size_t(section)].rows.size()) : 0;
}

bool TableView::isValid(const IndexPath& path) const {
  return path.row >= 0 && path.row < numberOfRowsInSection(path.section);
}

std::shared_ptr<TableViewCell> TableView::dequeueReusableCellWithIdentifier(const std::string& identifier) {
  auto it = pool_.find(identifier);
  // Null tells the caller to make a cell of its own.
  if (it == pool_.end()) return nullptr;
  std::shared_ptr<TableViewCell> cell = it->second;
  // The cell leaves the pool before it is handed out, so the next call does not find this entry
  // again. Its old content is reset only now, not when it was given back.
  pool_.erase(it);
  cell->prepareForReuse();
  return cell;
}

// --- Geometry ---

double TableView::sectionTop(int64_t section) const {
  // Adds up everything above the section. With a table header of 50 and a first section made of a
  // header of 22, two rows of 44 and no footer, section 1 starts at 50 + 22 + 88 = 160. Passing
  // the number of sections gives the end of the last one, which contentHeight and the table footer
  // use.
  double y = tableHeaderView_ ? tableHeaderView_->frame().size.height : 0;
  for (int64_t s = 0; s < section && s < numberOfSections(); s++) {
    const Section& sec = sections_[size_t(s)];
    y += sec.header + sec.footer;
    for (double h : sec.rows) y += h;
  }
  return y;
}

double TableView::contentHeight() const {
  return sectionTop(numberOfSections()) + (tableFooterView_ ? tableFooterView_->frame().size.height : 0);
}

CGRect TableView::rectForSection(int64_t section) const {
  if (section < 0 || section >= numberOfSections()) return CGRectZero;
  const Section& sec = sections_[size_t(section)];
  double h = sec.header + sec.footer;
  for (double r : sec.rows) h += r;
  return CGRectMake(0, sectionTop(section), bounds().size.width, h);
}

CGRect TableView::rectForHeaderInSection(int64_t section) const {
  if (section < 0 || section >= numberOfSections()) return CGRectZero;
  return CGRectMake(0, sectionTop(section), bounds().size.width, sections_[size_t(section)].header);
}

CGRect TableView::rectForFooterInSection(int64_t section) const {
  if (section < 0 || section >= numberOfSections()) return CGRectZero;
  CGRect s = rectForSection(section);
  double h = sections_[size_t(section)].footer;
  // Taken back from the section's bottom edge, which already includes its header and rows.
  return CGRectMake(0, CGRectGetMaxY(s) - h, s.size.width, h);
}

CGRect TableView::rectForRowAtIndexPath(const IndexPath& path) const {
  if (!isValid(path)) return CGRectZero;
  const Section& sec = sections_[size_t(path.section)];
  double y = sectionTop(path.section) + sec.header;
  for (int64_t r = 0; r < path.row; r++) y += sec.rows[size_t(r)];
  return CGRectMake(0, y, bounds().size.width, sec.rows[size_t(path.row)]);
}

std::optional<IndexPath> TableView::indexPathForRowAtPoint(CGPoint point) const {
  if (point.x < 0 || point.x >= bounds().size.width) return std::nullopt;
  for (int64_t s = 0; s < numberOfSections(); s++) {
    CGRect section = rectForSection(s);
    if (point.y < section.origin.y || point.y >= CGRectGetMaxY(section)) continue;
    double y = section.origin.y + sections_[size_t(s)].header;
    for (size_t r = 0; r < sections_[size_t(s)].rows.size(); r++) {
      double h = sections_[size_t(s)].rows[r];
      // The lower edge is excluded, so a point on the line between two rows belongs to the lower
      // one and a row of height 0 is never hit. Points in a header or footer match no row.
      if (point.y >= y && point.y < y + h) return IndexPath{s, int64_t(r)};
      y += h;
    }
  }
  return std::nullopt;
}

std::vector<IndexPath> TableView::indexPathsForVisibleRows() {
  // Pending layout is done first, so that visible_ fits the present bounds and an unloaded table
  // gets its rows. The map is ordered by path, so the result runs from top to bottom.
  layoutIfNeeded();
  std::vector<IndexPath> paths;
  for (const auto& [path, cell] : visible_) paths.push_back(path);
  return paths;
}

std::vector<TableViewCell*> TableView::visibleCells() {
  layoutIfNeeded();
  std::vector<TableViewCell*> cells;
  // The pointers are borrowed. A later scroll or reload can send these cells to the pool and on to
  // other rows.
  for (const auto& [path, cell] : visible_) cells.push_back(cell.get());
  return cells;
}

TableViewCell* TableView::cellForRowAtIndexPath(const IndexPath& path) {
  layoutIfNeeded();
  auto it = visible_.find(path);
  // A valid row out of view has no cell, so callers have to expect null.
  return it == visible_.end() ? nullptr : it->second.get();
}

std::optional<IndexPath> TableView::indexPathForCell(const TableViewCell* cell) const {
  // Searches by pointer, since the table stores the path as the key and not in the cell.
  for (const auto& [path, c] : visible_)
    if (c.get() == cell) return path;
  return std::nullopt;
}

View* TableView::headerViewForSection(int64_t section) const {
  return section >= 0 && section < numberOfSections() ? sections_[size_t(section)].headerView.get() : nullptr;
}

View* TableView::footerViewForSection(int64_t section) const {
  return section >= 0 && section < numberOfSections() ? sections_[size_t(section)].footerView.get() : nullptr;
}

void TableView::scrollToRowAtIndexPath(const IndexPath& path, TableViewScrollPosition position, bool animated) {
  CheckMainThread("TableView::scrollToRowAtIndexPath");
  layoutIfNeeded();
  if (!isValid(path)) {
    Log::write("UITableView: cannot scroll to %s: there is no such row", Describe(path).c_str());
    return;
  }
  CGRect row = rectForRowAtIndexPath(path);
  const CGFloat height = bounds().size.height;
  const EdgeInsets& inset = contentInset();
  CGFloat y = contentOffset().y;
  switch (position) {
    case TableViewScrollPosition::Top: y = row.origin.y - inset.top; break;
    case TableViewScrollPosition::Middle: y = CGRectGetMidY(row) - height / 2; break;
    case TableViewScrollPosition::Bottom: y = CGRectGetMaxY(row) - height + inset.bottom; break;
    // Moves no further than needed, and not at all if the row already lies within the insets. With
    // offset 0, height 400 and no insets, a row from 420 to 464 gives 464 - 400 = 64. The top edge
    // is tested first, so it wins for a row taller than the view that sticks out at both ends.
    case TableViewScrollPosition::None:
      if (row.origin.y < y + inset.top)
        y = row.origin.y - inset.top;
      else if (CGRectGetMaxY(row) > y + height - inset.bottom)
        y = CGRectGetMaxY(row) - height + inset.bottom;
      break;
  }
  // highest is never below lowest, which std::clamp requires. Content shorter than the view makes
  // both equal, so such a table stays at its top.
  CGFloat lowest = -inset.top, highest = std::max(lowest, contentSize().height + inset.bottom - height);
  setContentOffset(CGPointMake(contentOffset().x, std::clamp(y, lowest, highest)), animated);
}

// --- Layout ---

void TableView::placeSupplementaryViews() {
  // The frames follow from sections_, so this runs after each change to it and before
  // updateVisibleCells. Views already in the table are only moved, while those that measure has
  // just brought in are added.
  CGFloat width = bounds().size.width;
  if (tableHeaderView_) {
    CGRect f = tableHeaderView_->frame();
    tableHeaderView_->setFrame(CGRectMake(0, 0, width, f.size.height));
  }
  for (int64_t s = 0; s < numberOfSections(); s++) {
    Section& sec = sections_[size_t(s)];
    if (sec.headerView) {
      sec.headerView->setFrame(rectForHeaderInSection(s));
      if (sec.headerView->superview() != this) addSubview(sec.headerView);
    }
    if (sec.footerView) {
      sec.footerView->setFrame(rectForFooterInSection(s));
      if (sec.footerView->superview() != this) addSubview(sec.footerView);
    }
  }
  if (tableFooterView_) {
    CGRect f = tableFooterView_->frame();
    tableFooterView_->setFrame(CGRectMake(0, sectionTop(numberOfSections()), width, f.size.height));
  }
  // The bounds move with the scroll offset, so taking them as the frame keeps the background still
  // behind the moving rows. setBounds repeats this at each scroll.
  if (backgroundView_) backgroundView_->setFrame(bounds());
  setContentSize(CGSizeMake(width, contentHeight()));
}

void TableView::layoutSubviews() {
  // The first layout loads the data, so a table shows its rows without a call to reloadData.
  if (!loaded_) {
    reloadData();
    return;
  }
  placeSupplementaryViews();
  updateVisibleCells();
}

void TableView::setBounds(const CGRect& bounds) {
  // Read before the base call, which takes over the new bounds; afterwards there would be no
  // difference to find.
  CGPoint before = contentOffset();
  ScrollView::setBounds(bounds);
  // Scrolling brings rows into view at once.
  if (loaded_ && !(before == bounds.origin)) {
    if (backgroundView_) backgroundView_->setFrame(this->bounds());
    updateVisibleCells();
  }
}

void TableView::prepareCell(TableViewCell* cell, const IndexPath& path) {
  // Overwrites the state that a reused cell may bring from its former row. It needs the cell's
  // final path, so apply runs it again for cells that stay but change rows. Without a delegate, an
  // editable row gets the Delete style.
  cell->table_ = this;
  std::shared_ptr<TableViewDataSource> source = dataSource();
  std::shared_ptr<TableViewDelegate> d = delegate();
  bool editable = source && source->tableViewCanEditRowAtIndexPath(this, path);
  cell->setEditingStyle(!editable ? TableViewCellEditingStyle::None
                        : d       ? d->tableViewEditingStyleForRowAtIndexPath(this, path)
                                  : TableViewCellEditingStyle::Delete);
  cell->setEditing(editing_ && editable);
  cell->setShowsReorderControl(editing_ && source && source->tableViewCanMoveRowAtIndexPath(this, path));
  cell->setSelected(selected_ && *selected_ == path);
}

std::shared_ptr<TableViewCell> TableView::makeCell(const IndexPath& path) {
  std::shared_ptr<TableViewDataSource> source = dataSource();
  std::shared_ptr<TableViewCell> cell = source ? source->tableViewCellForRowAtIndexPath(this, path) : nullptr;
  // Fails here, before anything is inserted, because the code that follows uses the cell without
  // testing it.
  if (!cell) Inconsistent("the data source gave no cell for " + Describe(path));
  prepareCell(cell.get(), path);
  // Under the headers and footers.
  insertSubviewAtIndex(cell, backgroundView_ ? 1 : 0);
  return cell;
}

void TableView::giveBack(const std::shared_ptr<TableViewCell>& cell) {
  // A cell that has been moved into another view is left there; only the table's own subviews are
  // removed.
  if (cell->superview() == this) cell->removeFromSuperview();
  cell->table_ = nullptr;
  // A cell without an identifier could not be found again, so it is not pooled and lives only as
  // long as someone else holds it.
  if (!cell->reuseIdentifier().empty()) pool_.emplace(cell->reuseIdentifier(), cell);
}

void TableView::updateVisibleCells() {
  CGRect view = bounds();
  std::set<IndexPath> wanted;
  for (int64_t s = 0; s < numberOfSections(); s++) {
    // A section out of view is skipped without looking at its rows. One of height 0 is not
    // skipped, so its rows are each tested by InView's rule for rectangles without height.
    if (!InView(rectForSection(s), view) && rectForSection(s).size.height > 0) continue;
    for (int64_t r = 0; r < numberOfRowsInSection(s); r++)
      if (InView(rectForRowAtIndexPath({s, r}), view)) wanted.insert({s, r});
  }
  for (auto it = visible_.begin(); it != visible_.end();) {
    // The dragged cell stays even when its row has scrolled away, or the drag would lose the view
    // it is moving.
    if (wanted.count(it->first) || (moving_ && *moving_ == it->first)) {
      ++it;
      continue;
    }
    // This copy keeps the cell alive once its entry is erased.
    std::shared_ptr<TableViewCell> cell = it->second;
    it = visible_.erase(it);
    giveBack(cell);
  }
  // Runs after the loop that gives cells back, so a row scrolling in can reuse the cell of one
  // that scrolled out in the same pass. An entry is added only once makeCell has returned, so an
  // exception leaves no empty cell in visible_.
  for (const IndexPath& path : wanted)
    if (!visible_.count(path)) visible_[path] = makeCell(path);
  // Rows may have shifted, so the cells that stayed get their frames again too. The dragged one is
  // left where the finger put it.
  for (auto& [path, cell] : visible_)
    if (!(moving_ && *moving_ == path)) cell->setFrame(rectForRowAtIndexPath(path));
}

// --- Batch updates ---

void TableView::beginUpdates() {
  CheckMainThread("TableView::beginUpdates");
  // Calls may nest. Only the outermost beginUpdates opens a batch, and only the endUpdates that
  // brings the depth back to 0 applies it.
  if (updateDepth_++ == 0 && !batch_) batch_ = std::make_unique<Batch>();
}

void TableView::endUpdates() {
  CheckMainThread("TableView::endUpdates");
  if (updateDepth_ == 0) {
    Log::write("UITableView: endUpdates without beginUpdates; ignored");
    return;
  }
  if (--updateDepth_ > 0) return;
  // The batch is taken out of the member before it is applied. Updates made by a delegate or data
  // source meanwhile start a batch of their own, and an exception leaves no old changes behind for
  // the next update.
  std::unique_ptr<Batch> batch = std::move(batch_);
  if (batch) apply(*batch);
}

void TableView::record(std::function<void(Batch&)> change) {
  CheckMainThread("TableView updates");
  // A call outside beginUpdates forms a batch of its own and is applied before it returns, so the
  // data source must already hold the new data. Inside a pair the change is only noted, and the
  // data has to be ready by the last endUpdates.
  if (!batch_) batch_ = std::make_unique<Batch>();
  change(*batch_);
  if (updateDepth_ > 0) return;
  std::unique_ptr<Batch> batch = std::move(batch_);
  apply(*batch);
}

void TableView::insertSections(const std::vector<int64_t>& sections, TableViewRowAnimation animation) {
  record([&](Batch& b) {
    b.insertedSections.insert(sections.begin(), sections.end());
    b.in(animation);
  });
}

void TableView::deleteSections(const std::vector<int64_t>& sections, TableViewRowAnimation animation) {
  record([&](Batch& b) {
    b.deletedSections.insert(sections.begin(), sections.end());
    b.out(animation);
  });
}

void TableView::reloadSections(const std::vector<int64_t>& sections, TableViewRowAnimation animation) {
  record([&](Batch& b) {
    b.reloadedSections.insert(sections.begin(), sections.end());
    // A reload takes old cells out and brings new ones in, so its animation is offered for both
    // directions.
    b.out(animation);
    b.in(animation);
  });
}

void TableView::insertRowsAtIndexPaths(const std::vector<IndexPath>& paths, TableViewRowAnimation animation) {
  record([&](Batch& b) {
    b.insertedRows.insert(paths.begin(), paths.end());
    b.in(animation);
  });
}

void TableView::deleteRowsAtIndexPaths(const std::vector<IndexPath>& paths, TableViewRowAnimation animation) {
  record([&](Batch& b) {
    b.deletedRows.insert(paths.begin(), paths.end());
    b.out(animation);
  });
}

void TableView::reloadRowsAtIndexPaths(const std::vector<IndexPath>& paths, TableViewRowAnimation animation) {
  record([&](Batch& b) {
    b.reloadedRows.insert(paths.begin(), paths.end());
    b.out(animation);
    b.in(animation);
  });
}

void TableView::apply(Batch& b) {
  if (!loaded_) {
    // Nothing was shown yet: there is nothing to move.
    reloadData();
    return;
  }
  // Everything is checked before anything changes.
  std::vector<Section> next = measure();
  std::vector<int64_t> rowsBefore, rowsAfter;
  for (const Section& sec : sections_) rowsBefore.push_back(int64_t(sec.rows.size()));
  for (const Section& sec : next) rowsAfter.push_back(int64_t(sec.rows.size()));
  // Row counts before and after go in together with the recorded changes, and a map from old to
  // new paths comes out. The loop below treats a shown row without an entry in rowAfter as gone.
  BatchUpdate::Moves moves = b.check("UITableView", "row", rowsBefore, rowsAfter);
  std::map<int64_t, int64_t>& sectionAfter = moves.sectionAfter;
  const std::map<IndexPath, IndexPath>& rowAfter = moves.rowAfter;

  // The cells that stay move to their new rows; the others leave.
  std::map<IndexPath, std::shared_ptr<TableViewCell>> staying;
  std::vector<std::shared_ptr<TableViewCell>> leaving;
  std::set<IndexPath> coming;  // rows after the update whose cells come in anew
  for (auto& [path, cell] : visible_) {
    auto to = rowAfter.find(path);
    if (to == rowAfter.end()) {
      leaving.push_back(cell);
      continue;
    }
    // A reloaded row keeps its place but not its cell. The old cell leaves, and updateVisibleCells
    // asks the data source for a new one at the new path.
    if (b.reloadedRows.count(path)) {
      leaving.push_back(cell);
      coming.insert(to->second);
      continue;
    }
    staying[to->second] = cell;
  }
  for (const IndexPath& p : b.insertedRows) coming.insert(p);
  for (int64_t s : b.insertedSections)
    for (int64_t r = 0; r < int64_t(next[size_t(s)].rows.size()); r++) coming.insert({s, r});
  for (int64_t s : b.reloadedSections)
    for (int64_t r = 0; r < int64_t(next[size_t(s)].rows.size()); r++) coming.insert({sectionAfter[s], r});
  // The selection travels with its row: when row 0 is deleted, a selected row 2 becomes row 1. If
  // the selected row itself has gone, the selection is cleared without a call to the delegate.
  if (selected_) {
    auto to = rowAfter.find(*selected_);
    if (to == rowAfter.end()) {
      selected_.reset();
    } else {
      selected_ = to->second;
    }
  }

  // The old frames are noted now because updateVisibleCells overwrites them, and the animation has
  // to start from them.
  std::map<TableViewCell*, CGRect> before;
  for (auto& [path, cell] : staying) before[cell.get()] = cell->frame();
  // A header view that the delegate returned again is detached here as well;
  // placeSupplementaryViews then finds it without its superview and adds it back.
  for (Section& s : sections_) {
    if (s.headerView) s.headerView->removeFromSuperview();
    if (s.footerView) s.footerView->removeFromSuperview();
  }
  sections_ = std::move(next);
  // Leaving cells drop out of visible_ but stay subviews, held by the leaving list. They are not
  // in the pool yet, so the data source cannot dequeue one that still has to animate out.
  visible_ = std::move(staying);
  // Editing style, reorder control and selection depend on the path, so they are worked out again
  // for the new one.
  for (auto& [path, cell] : visible_) prepareCell(cell.get(), path);
  placeSupplementaryViews();
  updateVisibleCells();

  auto animationOf = [](TableViewRowAnimation a) {
    return a == TableViewRowAnimation::Automatic ? TableViewRowAnimation::Fade : a;
  };
  const TableViewRowAnimation out = animationOf(b.outAnimation), in = animationOf(b.inAnimation);
  const bool animated = out != TableViewRowAnimation::None || in != TableViewRowAnimation::None;
  const CGFloat width = bounds().size.width;
  // Gives the sideways distance for an animation: at a width of 320, Right gives 320 and Left
  // -320. The others give 0, which the code below takes as a fade unless the animation is None.
  auto slide = [width](TableViewRowAnimation a) {
    return a == TableViewRowAnimation::Right ? width : a == TableViewRowAnimation::Left ? -width : 0;
  };
  if (!animated) {
    for (auto& cell : leaving) giveBack(cell);
    return;
  }
  // From where they were (or, coming in, from out of sight) to where they are now.
  std::vector<std::pair<std::shared_ptr<TableViewCell>, CGRect>> targets;
  for (auto& [path, cell] : visible_) {
    CGRect now = cell->frame();
    targets.emplace_back(cell, now);
    // A cell that stayed goes back to its old frame, and one coming in starts beside the table or
    // transparent. A row that came into view only because others made room is in neither group and
    // appears in place.
    if (auto was = before.find(cell.get()); was != before.end()) {
      cell->setFrame(was->second);
    } else if (coming.count(path) && in != TableViewRowAnimation::None) {
      cell->setFrame(CGRectOffset(now, slide(in), 0));
      if (!slide(in)) cell->setAlpha(0);
    }
  }
  // The completion may run after the table has gone, so it refers to the table weakly and checks
  // it, while it holds the leaving cells strongly.
  std::weak_ptr<View> self = weak_from_this();
  View::animateWithDuration(
      kTableRowAnimationDuration,
      [&] {
        // This block reads apply's locals by reference, so it has to run before apply returns. The
        // completion outlives the call and therefore captures by value.
        for (auto& [cell, frame] : targets) {
          cell->setFrame(frame);
          cell->setAlpha(1);
        }
        for (auto& cell : leaving) {
          if (out == TableViewRowAnimation::None) continue;
          if (slide(out)) {
            cell->setFrame(CGRectOffset(cell->frame(), slide(out), 0));
          } else {
            cell->setAlpha(0);
          }
        }
      },
      [self, leaving](bool) {
        auto table = std::static_pointer_cast<TableView>(self.lock());
        for (auto& cell : leaving) {
          // The fade left the alpha at 0. Without this a reused cell would be invisible in its
          // next row.
          cell->setAlpha(1);
          if (!table) continue;
          // A cell that is in visible_ again by now stays there; giving it back would take a shown
          // row off the screen.
          bool shown = false;
          for (auto& [path, c] : table->visible_) shown = shown || c == cell;
          if (!shown) table->giveBack(cell);
        }
      });
  if (out == TableViewRowAnimation::None)
    for (auto& cell : leaving) giveBack(cell);
}

// --- Selection ---

void TableView::selectRowAtIndexPath(const IndexPath& path, bool animated, TableViewScrollPosition position) {
  CheckMainThread("TableView::selectRowAtIndexPath");
  layoutIfNeeded();
  if (!isValid(path)) return;
  // Selecting from code tells the delegate nothing, neither about the old row nor the new one;
  // only selectByTouch does.
  if (selected_ && *selected_ != path) deselectRowAtIndexPath(*selected_, false);
  selected_ = path;
  // A row out of view has no cell to mark. prepareCell shows the selection when the row scrolls
  // in, as selected_ is already set.
  if (TableViewCell* cell = cellForRowAtIndexPath(path)) cell->setSelectedAnimated(true, animated);
  if (position != TableViewScrollPosition::None) scrollToRowAtIndexPath(path, position, animated);
}

void TableView::deselectRowAtIndexPath(const IndexPath& path, bool animated) {
  CheckMainThread("TableView::deselectRowAtIndexPath");
  if (selected_ && *selected_ == path) selected_.reset();
  auto it = visible_.find(path);
  // The cell is unmarked even if the path was not the selected one, so its look cannot stay
  // behind.
  if (it != visible_.end()) it->second->setSelectedAnimated(false, animated);
}

void TableView::selectByTouch(const IndexPath& path) {
  std::shared_ptr<View> keep = shared_from_this();  // the delegate may let go of the table
  std::shared_ptr<TableViewDelegate> d = delegate();
  if (selected_ && *selected_ != path) {
    // Copied because deselectRowAtIndexPath resets selected_, and the delegate still has to be
    // told the old path.
    IndexPath old = *selected_;
    deselectRowAtIndexPath(old, false);
    if (d) d->tableViewDidDeselectRowAtIndexPath(this, old);
  }
  // Set before the delegate hears of it, so a delegate that asks for the selection gets the new
  // row. A tap on the row already selected skips the part above but is reported again.
  selected_ = path;
  if (TableViewCell* cell = cellForRowAtIndexPath(path)) cell->setSelected(true);
  if (d) d->tableViewDidSelectRowAtIndexPath(this, path);
}

void TableView::touchesBegan(const TouchSet& touches, Event* event) {
  // A touch anywhere takes a delete button away.
  for (auto& [path, cell] : visible_) {
    if (!cell->showingDeleteConfirmation()) continue;
    cell->showDeleteConfirmation(false);
    // The touch is used up by this: it highlights no row and is not passed to the scroll view.
    return;
  }
  if (!allowsSelection_ || (editing_ && !allowsSelectionDuringEditing_) || touches.empty()) {
    ScrollView::touchesBegan(touches, event);
    return;
  }
  // highlighted_ records that the table has taken the touch for a row. The handlers below pass
  // their touches on to the scroll view whenever it is empty.
  highlighted_ = indexPathForRowAtPoint(touches.front()->locationInView(this));
  if (!highlighted_) return;
  if (TableViewCell* cell = cellForRowAtIndexPath(*highlighted_)) cell->setHighlighted(true);
}

void TableView::touchesMoved(const TouchSet& touches, Event* event) {
  if (!highlighted_ || touches.empty()) {
    ScrollView::touchesMoved(touches, event);
    return;
  }
  // A finger that leaves the row (or scrolls) is not a selection.
  std::optional<IndexPath> at = indexPathForRowAtPoint(touches.front()->locationInView(this));
  if (at && *at == *highlighted_) return;
  if (TableViewCell* cell = cellForRowAtIndexPath(*highlighted_)) cell->setHighlighted(false);
  // With the mark gone, a finger that returns to the row does not select it when it lifts.
  highlighted_.reset();
}

void TableView::touchesEnded(const TouchSet& touches, Event* event) {
  if (!highlighted_) {
    ScrollView::touchesEnded(touches, event);
    return;
  }
  IndexPath path = *highlighted_;
  // Reset before the selection is made, since the delegate called from there may reload the table
  // or start something new.
  highlighted_.reset();
  if (TableViewCell* cell = cellForRowAtIndexPath(path)) cell->setHighlighted(false);
  // The rows may have changed while the finger was down, so the path is checked again.
  if (isValid(path)) selectByTouch(path);
}

void TableView::touchesCancelled(const TouchSet& touches, Event* event) {
  if (!highlighted_) {
    ScrollView::touchesCancelled(touches, event);
    return;
  }
  if (TableViewCell* cell = cellForRowAtIndexPath(*highlighted_)) cell->setHighlighted(false);
  highlighted_.reset();
}

// --- Editing ---

void TableView::setEditingAnimated(bool editing, bool animated) {
  CheckMainThread("TableView::setEditing");
  if (editing == editing_) return;
  editing_ = editing;
  for (auto& [path, cell] : visible_) {
    std::shared_ptr<TableViewDataSource> source = dataSource();
    // prepareCell gave each row that may not be edited the style None, so the style answers here
    // without another call to the data source. Cells that come into view later get their state
    // from editing_.
    bool editable = cell->editingStyle() != TableViewCellEditingStyle::None;
    cell->setEditingAnimated(editing && editable, animated);
    cell->setShowsReorderControl(editing && source && source->tableViewCanMoveRowAtIndexPath(this, path));
  }
}

void TableView::deleteConfirmed(TableViewCell* cell) {
  // The path is looked up now, as rows may have shifted since the button appeared. The table
  // removes nothing itself: the data source is to drop the row from its data and report that
  // through deleteRowsAtIndexPaths.
  std::optional<IndexPath> path = indexPathForCell(cell);
  cell->showDeleteConfirmation(false);
  std::shared_ptr<TableViewDataSource> source = dataSource();
  if (path && source)
    source->tableViewCommitEditingStyleForRowAtIndexPath(this, TableViewCellEditingStyle::Delete, *path);
}

void TableView::reorderMoved(TableViewCell* cell, Touch* touch, bool ended) {
  // The first call of a drag finds the row by its cell and later ones take it from moving_. The
  // path stays that of the starting row until the drop, because sections_ does not change during
  // the drag.
  std::optional<IndexPath> from = moving_ ? moving_ : indexPathForCell(cell);
  if (!from || !touch) return;
  CGPoint point = touch->locationInView(this);
  if (!moving_) {
    moving_ = from;
    // A finger at 130 on a cell whose top is at 100 gives 30; when it reaches 200 the top goes to
    // 170, so the cell keeps its place under the finger.
    movingGrip_ = point.y - cell->frame().origin.y;
    bringSubviewToFront(cell);
  }
  if (!ended) {
    CGRect f = cell->frame();
    // The cell stays within the content. The inner bound of 0 keeps the clamp's range valid when
    // the cell is taller than the content.
    f.origin.y = std::clamp<CGFloat>(point.y - movingGrip_, 0, std::max<CGFloat>(0, contentHeight() - f.size.height));
    cell->setFrame(f);
    return;
  }
  // Cleared before the final layout, so that updateVisibleCells moves this cell into its row like
  // the others.
  moving_.reset();
  // The row whose middle is nearest the moved cell's middle takes it.
  CGFloat middle = CGRectGetMidY(cell->frame());
  IndexPath to = *from;
  // Existing rows are the candidates, the dragged one's own included, so a short drag puts the row
  // back. The comparison is strict, so on a tie the row found first, the upper one, is kept.
  CGFloat best = INFINITY;
  for (int64_t s = 0; s < numberOfSections(); s++)
    for (int64_t r = 0; r < numberOfRowsInSection(s); r++) {
      CGFloat d = std::fabs(CGRectGetMidY(rectForRowAtIndexPath({s, r})) - middle);
      if (d < best) best = d, to = {s, r};
    }
  if (to != *from) {
    // The data source called below may let go of the table, which is still used afterwards.
    std::shared_ptr<View> keep = shared_from_this();
    // The row's height goes with it; the other rows close up and make room.
    double height = sections_[size_t(from->section)].rows[size_t(from->row)];
    std::vector<double>& out = sections_[size_t(from->section)].rows;
    out.erase(out.begin() + long(from->row));
    std::vector<double>& into = sections_[size_t(to.section)].rows;
    // The target row counts after the removal: moving row 0 of three onto row 2 first leaves two
    // heights and then inserts at 2, the end.
    into.insert(into.begin() + long(std::min<int64_t>(to.row, int64_t(into.size()))), height);
    // Shifts a path in the same order as the erase and insert above. Moving row 0 to 2 turns old
    // rows 0, 1, 2 into 2, 0, 1; moving row 2 to 0 turns them into 1, 2, 0. Rows in other sections
    // keep their paths.
    auto after = [&](IndexPath p) {
      if (p == *from) return to;
      if (p.section == from->section && p.row > from->row) p.row--;
      if (p.section == to.section && p.row >= to.row) p.row++;
      return p;
    };
    std::map<IndexPath, std::shared_ptr<TableViewCell>> moved;
    for (auto& [path, c] : visible_) moved[after(path)] = c;
    visible_ = std::move(moved);
    if (selected_) selected_ = after(*selected_);
    // Told last, when sections_, visible_ and selected_ already have the new order. The source has
    // to make the same move in its data, as nothing is measured again here.
    if (std::shared_ptr<TableViewDataSource> source = dataSource())
      source->tableViewMoveRowAtIndexPathToIndexPath(this, *from, to);
  }
  placeSupplementaryViews();
  // Setting the frames inside the block slides the dropped cell and its neighbours into place. It
  // also runs when the row did not change, to take the cell back to where it started.
  View::animateWithDuration(kTableRowAnimationDuration, [this] { updateVisibleCells(); });
}

}  // namespace sdk
