/*
 * Shows the suggestion table over a cancel area and keeps both in step with the program and the
 * foreground page. A query leaves through updateWith() together with listener_, and the answers
 * come back through that listener as row changes. They collect in rows_ and reach the table when
 * the batch ends; the cells then read their contents from the program by row index, so the table
 * and the program's list have to agree on row numbers. Page notifications drive the glass
 * separately: lastProgress_ is the load progress last reported, glassProgress_ the progress at the
 * last snapshot.
 */
#include "titlebar/suggestions/suggestion_view.h"

#include "bindings/vm_entry.h"
#include "sdk/uikit/device.h"
#include "sdk/uikit/event.h"
#include "services/shell/notification.h"
#include "services/url/url_zarvo.h"
#include "titlebar/addressfield/search_engine.h"
#include "titlebar/rows/header_bar.h"
#include "titlebar/rows/title_bar_root.h"
#include "toolkit/categories/color_zarvo.h"
#include "toolkit/categories/timer_zarvo.h"

namespace {

bool IsPhone() { return sdk::Device::current().idiom == sdk::UserInterfaceIdiom::Phone; }

const std::shared_ptr<sdk::Color>& VeilColor() {
  static const std::shared_ptr<sdk::Color> color = zarvo::colorWithARGB(SuggestionView::kVeilColor);
  return color;
}

}  // namespace

// --- SuggestionListener ---

void SuggestionListener::beginUpdates() {
  // The locked pointer keeps the view alive until the call returns, even if its last other owner
  // lets go meanwhile. The same holds for the methods below.
  if (auto view = owner()) view->dovraStartedUpdate();
}
void SuggestionListener::endUpdates() {
  if (auto view = owner()) view->dovraEndedUpdate();
}
void SuggestionListener::inserted(int32_t first, int32_t last) {
  if (auto view = owner()) view->dovraChangedRowsFrom(first, last, SuggestionRowModel::kInserted);
}
void SuggestionListener::removed(int32_t first, int32_t last) {
  if (auto view = owner()) view->dovraChangedRowsFrom(first, last, SuggestionRowModel::kRemoved);
}
void SuggestionListener::updated(int32_t first, int32_t last) {
  if (auto view = owner()) view->dovraChangedRowsFrom(first, last, SuggestionRowModel::kUpdated);
}
void SuggestionListener::actionGET(const VMString& url, bool) {
  // A missing string becomes an empty one here, so the view's methods have no null case to handle.
  if (auto view = owner()) view->dovraRequestsGET(url.value_or(""));
}
void SuggestionListener::actionPOST(const VMString& url, const VMString& query, const VMString& encoding, bool) {
  if (auto view = owner()) view->dovraRequestsPOST(url.value_or(""), query.value_or(""), encoding.value_or(""));
}

// --- SuggestionView ---

double SuggestionView::rowHeight() { return IsPhone() ? 45 : 65; }

// Construction takes two steps because setup() calls shared_from_this(), which works once a
// shared_ptr owns the object and so cannot be used in the constructor.
std::shared_ptr<SuggestionView> SuggestionView::create(std::weak_ptr<TitleBarRoot> root) {
  std::shared_ptr<SuggestionView> view(new SuggestionView());
  view->root_ = std::move(root);
  view->setup();
  return view;
}

SuggestionView::SuggestionView() : sdk::View(sdk::CGRectZero) {}

void SuggestionView::setup() {
  const unsigned flexible = sdk::ViewAutoresizingFlexibleWidth | sdk::ViewAutoresizingFlexibleHeight;
  setBackgroundColor(sdk::Color::clearColor());
  setAutoresizingMask(flexible);

  cancelArea_ = std::make_shared<sdk::View>(bounds());
  cancelArea_->setAutoresizingMask(flexible);
  cancelArea_->setUserInteractionEnabled(true);
  auto tap = std::make_shared<sdk::TapGestureRecognizer>();
  // Makes gestureRecognizerShouldReceiveTouch() decide which touches may count towards this tap.
  tap->setDelegate(std::static_pointer_cast<SuggestionView>(shared_from_this()));
  tap->addTarget(this, [this](sdk::GestureRecognizer*) { onCancelAreaTapped(); });
  cancelArea_->addGestureRecognizer(tap);
  cancelArea_->setBackgroundColor(VeilColor());
  insertSubviewAtIndex(cancelArea_, 0);

  std::shared_ptr<SuggestionView> self = std::static_pointer_cast<SuggestionView>(shared_from_this());
  listener_ = std::make_shared<SuggestionListener>(self);

  tableView_ = std::make_shared<sdk::TableView>(bounds());
  tableView_->setBackgroundColor(nullptr);
  tableView_->setSeparatorColor(sdk::Color::blackColor());
  tableView_->setDataSource(std::weak_ptr<sdk::TableViewDataSource>(self));
  tableView_->setDelegate(std::weak_ptr<sdk::TableViewDelegate>(self));
  tableView_->setAutoresizingMask(flexible);
  tableView_->setRowHeight(rowHeight());
  addSubview(tableView_);
  // The same object as the table. The fades and the hit test go through this name. It starts at
  // alpha 0, so the first showTableView(true) has something to fade in.
  resultsView_ = tableView_;
  resultsView_->setAlpha(0);

  Notification::addObserver(
      this, [this](const sdk::Notification& n) { pageDidLoad(n); }, ZARVO_kNotificationPageDidLoad);
  // A failed load is handled like a finished one: the glass gets the same closing refreshes.
  Notification::addObserver(
      this, [this](const sdk::Notification& n) { pageDidLoad(n); }, ZARVO_kNotificationPageLoadDidFail);
  Notification::addObserver(
      this, [this](const sdk::Notification& n) { pageLoadProgress(n); }, ZARVO_kNotificationPageLoadProgress);
}

SuggestionView::~SuggestionView() {
  // The observer blocks hold a bare this, so they have to go before the view does. The timer's
  // block holds a weak pointer and would merely find nothing.
  Notification::removeObserver(this);
  if (glassRefresh_) glassRefresh_->invalidate();
  if (listener_) listener_->setOwner({});
}

// The engine's ID and name are kept because the cells of search rows show the name later, when the
// answers arrive. With no default engine they are -1 and empty. The private state is read from the
// title bar at each request, not from incognito_. Rows already shown stay until the program
// reports changes.
void SuggestionView::updateWith(const std::string& query) {
  std::shared_ptr<SearchEngine> engine = SearchEngineProvider::instance()->defaultEngine();
  usedEngineID_ = engine ? engine->engineID() : -1;
  usedEngineName_ = engine ? engine->name() : "";
  std::shared_ptr<TitleBarRoot> root = root_.lock();
  std::shared_ptr<HeaderBar> bar = root ? root->titleBar() : nullptr;
  VMEntry::nativeui_suggestions_api_requestSuggestions(query, usedEngineID_, bar && bar->isIncognito(), listener_);
}

void SuggestionView::clearSuggestions() {
  if (suggestionCount_ != 0) {
    // The null query empties the program's list as well, so later row reports count from the same
    // empty list as rows_.
    VMEntry::nativeui_suggestions_api_requestSuggestions(std::nullopt, -1, false, listener_);
    rows_.clear();
    suggestionCount_ = 0;
    // Comes after the count is set to 0, since the table asks for the number of rows again when it
    // reloads.
    tableView_->reloadData();
  }
  showTableView(false);
}

// Also creates the glass, once, and keeps it for later openings. Before the first open() there is
// none and showGlass() returns without effect, so open() has to come first.
void SuggestionView::open() {
  std::shared_ptr<TitleBarRoot> root = root_.lock();
  if (superview()) {
    // Already in a view hierarchy: only the opacity is brought back, and no second overlay is
    // opened.
    sdk::View::animateWithDuration(kFadeInDuration, [this] { setAlpha(1); });
    setNeedsLayout();
  } else if (root) {
    setFrame(root->rootBounds());
    root->openOverlay(shared_from_this(), true);
  }
  if (!glassView_) {
    glassView_ = std::make_shared<zarvo::CustomGlassView>(cancelArea_->bounds());
    glassView_->setAutoresizingMask(sdk::ViewAutoresizingFlexibleWidth | sdk::ViewAutoresizingFlexibleHeight);
    glassView_->setDark(true);
  }
  // Rows that arrived before the list was opened show at once.
  showTableView(suggestionCount_ != 0);
}

void SuggestionView::close() {
  if (std::shared_ptr<TitleBarRoot> root = root_.lock()) root->closeOverlayAnimated(true);
  clearSuggestions();
  showGlass(false, false);
}

void SuggestionView::showGlass(bool show, bool animated) {
  // Asking for the state already shown does nothing, so repeated calls start no second transition.
  if (!glassView_ || show == isGlassShown()) return;
  std::shared_ptr<TitleBarRoot> root = root_.lock();
  std::shared_ptr<TabContentHost> host = root ? root->foregroundHost() : nullptr;
  glassView_->setBackgroundView(host ? host->view() : nullptr);
  sdk::View::transitionWithView(
      cancelArea_.get(), animated ? kGlassTransitionDuration : 0,
      sdk::ViewAnimationOptionTransitionCrossDissolve | sdk::ViewAnimationOptionAllowAnimatedContent,
      [this, show] {
        if (show) {
          // Updates are held off while the glass is being added, so that the snapshot is the one
          // taken below with the page on white.
          glassView_->setUpdateSuppressed(true);
          cancelArea_->addSubview(glassView_);
          glassView_->setUpdateSuppressed(false);
          // Has to follow addSubview(): without a superview the glass counts as not shown and this
          // call would return at once.
          updateSuggestionGlass();
          cancelArea_->setBackgroundColor(sdk::Color::clearColor());
        } else {
          glassView_->removeFromSuperview();
          cancelArea_->setBackgroundColor(VeilColor());
        }
      },
      nullptr);
}

void SuggestionView::showTableView(bool show) {
  const double target = show ? 1 : 0;
  // alpha() already holds the target while a fade is still running, so a second call with the same
  // target does not restart it.
  if (resultsView_->alpha() == target) return;
  // Starts from the opacity on screen, so a fade reversed halfway does not jump.
  sdk::View::animateWithDuration(
      show ? kFadeInDuration : kFadeOutDuration, 0,
      sdk::ViewAnimationOptionBeginFromCurrentState | sdk::ViewAnimationOptionCurveLinear,
      [this, target] { resultsView_->setAlpha(target); }, nullptr);
}

void SuggestionView::updateSuggestionGlass() {
  if (!isGlassShown()) return;
  // Notes which progress this snapshot stands for; the next refresh is measured from here.
  glassProgress_ = lastProgress_;
  // The snapshot is taken on white: a page without a background of its own would show
  // the dark veil through.
  std::shared_ptr<sdk::View> page = glassView_->backgroundView();
  std::shared_ptr<sdk::Color> former = page ? page->backgroundColor() : nullptr;
  if (page) page->setBackgroundColor(sdk::Color::whiteColor());
  glassView_->update();
  // Puts back the page's own colour, which may be null, so the live page is unchanged after the
  // snapshot.
  if (page) page->setBackgroundColor(former);
}

void SuggestionView::pageLoadProgress(const sdk::Notification& notification) {
  std::shared_ptr<TitleBarRoot> root = root_.lock();
  std::shared_ptr<TabContentHost> host = notification.object().object<TabContentHost>();
  if (!host || !root || host != root->foregroundHost()) return;
  // Recorded even while the glass is hidden, so that a glass shown in mid-load starts from the
  // right progress.
  lastProgress_ = host->progress();
  // After a refresh at 0.5, a report of 0.2 resets the mark to 0; the next report of 0.31 then
  // counts as a gain of 0.31 and refreshes.
  if (lastProgress_ < glassProgress_) glassProgress_ = 0;  // a new load
  // After a refresh at 0.3, a report of 0.35 gains too little and is passed over, while 0.5 takes
  // a new snapshot.
  if (lastProgress_ >= kGlassFirstProgress && lastProgress_ - glassProgress_ >= kGlassProgressStep)
    updateSuggestionGlass();
}

void SuggestionView::pageDidLoad(const sdk::Notification& notification) {
  std::shared_ptr<TitleBarRoot> root = root_.lock();
  std::shared_ptr<TabContentHost> host = notification.object().object<TabContentHost>();
  if (!host || !root || host != root->foregroundHost() || !isGlassShown()) return;
  // A last snapshot at 0.5 is refreshed now; one at 0.95 is close enough to wait for the timer.
  if (1.0f - glassProgress_ >= kGlassProgressStep) updateSuggestionGlass();
  // Drops the timer of an earlier load, so at most one delayed refresh is pending.
  if (glassRefresh_) glassRefresh_->invalidate();
  // Held weakly so that a pending timer does not keep the view alive.
  std::weak_ptr<SuggestionView> self = std::static_pointer_cast<SuggestionView>(shared_from_this());
  glassRefresh_ = zarvo::scheduledTimerWithTimeInterval(kGlassRefreshDelay, [self] {
    if (auto view = self.lock()) view->updateSuggestionGlass();
  });
}

// --- The program's reports ---

void SuggestionView::dovraStartedUpdate() { rows_.beginBatch(); }

void SuggestionView::dovraChangedRowsFrom(int from, int to, int event) {
  // Read before change(), which itself opens a batch when none is open. A lone change is then
  // ended here, while one inside a batch waits for the program's end report.
  const bool ownBatch = !rows_.inBatch();
  rows_.change(SuggestionRowModel::Event(event), from, to);
  if (ownBatch) dovraEndedUpdate();
}

void SuggestionView::dovraEndedUpdate() {
  // An end report without an open batch changes nothing.
  if (!rows_.inBatch()) return;
  SuggestionRowModel::Batch batch = rows_.endBatch();
  // Has to be set before the batch is applied, because the table takes its row count from here.
  // Three rows, with one inserted and two removed, must already answer 2.
  suggestionCount_ = unsigned(rows_.count());
  ApplyRowBatch(batch, *tableView_);
  showTableView(suggestionCount_ != 0);
}

void SuggestionView::dovraRequestsGET(const std::string& url) {
  if (std::shared_ptr<SuggestionDelegate> delegate = delegate_.lock())
    delegate->openSuggestionURL(sdk::URL::URLWithString(url));
}

void SuggestionView::dovraRequestsPOST(const std::string& url, const std::string& query, const std::string&) {
  sdk::URL address = sdk::URL::URLWithString(url);
  // The body travels attached to the URL. A null address gets none, but the delegate is still
  // called.
  if (!address.isNull()) zarvo::setPostData(address, query);
  if (std::shared_ptr<SuggestionDelegate> delegate = delegate_.lock()) delegate->openSuggestionURL(address);
}

// --- Table, scrolling and touches ---

int64_t SuggestionView::tableViewNumberOfRowsInSection(sdk::TableView*, int64_t) { return suggestionCount_; }

std::shared_ptr<sdk::TableViewCell> SuggestionView::tableViewCellForRowAtIndexPath(sdk::TableView* table,
                                                                                   const sdk::IndexPath& path) {
  // A reused cell still holds another row's contents, so every property below is set each time,
  // with an empty value where the row has none.
  std::shared_ptr<SuggestionCell> cell =
      std::dynamic_pointer_cast<SuggestionCell>(table->dequeueReusableCellWithIdentifier(kCellIdentifier));
  if (!cell) cell = std::make_shared<SuggestionCell>(sdk::TableViewCellStyle::Default, kCellIdentifier);
  const int32_t row = int32_t(path.row);
  cell->setIncognito(incognito_);
  const int source = VMEntry::nativeui_suggestions_api_getSource(row);
  cell->setSource(source);
  cell->setTitleFragments(VMEntry::nativeui_suggestions_api_getTitle(row).value_or(std::vector<std::string>()));
  cell->setCompletion(VMEntry::nativeui_suggestions_api_getCompletion(row).value_or(""));
  cell->setSearchEngineName(source == SuggestionCell::kSearchEngine ? usedEngineName_ : "");
  cell->setUrlFragments(source == SuggestionCell::kSpeedDial || source == SuggestionCell::kHistory
                            ? VMEntry::nativeui_suggestions_api_getDisplayURL(row)
                            : std::nullopt);
  cell->setSuggestionDelegate(delegate_);
  return cell;
}

void SuggestionView::tableViewDidSelectRowAtIndexPath(sdk::TableView* table, const sdk::IndexPath& path) {
  const int32_t row = int32_t(path.row);
  auto* cell = dynamic_cast<SuggestionCell*>(table->cellForRowAtIndexPath(path));
  // The table may have no cell for the row; the program is then asked for the completion.
  std::string completion =
      cell ? cell->completion() : VMEntry::nativeui_suggestions_api_getCompletion(row).value_or("");
  if (std::shared_ptr<SuggestionDelegate> delegate = delegate_.lock()) delegate->showCompletion(completion, true);
  // Has to come before close(), which empties the program's list and would leave the row number
  // pointing at nothing.
  VMEntry::nativeui_suggestions_api_invokeSuggestedAction(row);
  close();
}

void SuggestionView::scrollViewWillBeginDragging(sdk::ScrollView*) {
  if (std::shared_ptr<SuggestionDelegate> delegate = delegate_.lock()) delegate->hideKeyboard();
  // The insets may differ once the keyboard is gone, so they are read again in the next layout.
  setNeedsLayout();
}

bool SuggestionView::gestureRecognizerShouldReceiveTouch(sdk::GestureRecognizer*, sdk::Touch* touch) {
  // Only outside the rows, or while the results are hidden.
  return resultsView_->hitTest(touch->locationInView(resultsView_.get()), nullptr) == nullptr;
}

// Reports the tap and leaves the list open; nothing is closed here.
void SuggestionView::onCancelAreaTapped() {
  if (std::shared_ptr<SuggestionDelegate> delegate = delegate_.lock()) delegate->suggestionCancelAreaTapped();
}

void SuggestionView::layoutSubviews() {
  sdk::View::layoutSubviews();
  std::shared_ptr<TitleBarRoot> root = root_.lock();
  const sdk::EdgeInsets insets = root ? root->insetsForSuggestions() : sdk::EdgeInsets{};
  tableView_->setScrollIndicatorInsets(insets);
  // A list resting at its top stays there as the insets change, its first row right below
  // the title bar rather than under it; one the user scrolled keeps its offset.
  const double restingTop = -tableView_->contentInset().top;
  // The old inset is read above, before this line replaces it; afterwards a resting list could not
  // be told from a scrolled one.
  tableView_->setContentInset(insets);
  const sdk::CGPoint offset = tableView_->contentOffset();
  // When the top inset grows from 52 to 96, an offset of -52 moves to -96, while one of -7 stays.
  // A list under the finger or still gliding is left alone, since a new offset would disturb the
  // movement.
  if (offset.y <= restingTop && !tableView_->isTracking() && !tableView_->isDecelerating())
    tableView_->setContentOffset({offset.x, -insets.top});
  // A hidden glass is outside the cancel area, so autoresizing does not reach it. Its frame is
  // kept current here for the next time it is shown.
  if (glassView_ && !isGlassShown()) glassView_->setFrame(cancelArea_->bounds());
}
