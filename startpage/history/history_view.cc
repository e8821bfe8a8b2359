/*
 * Shows the visits by day and drives their refresh. Events from the store, the tabs, the locale
 * and the clock lead to refreshHistory: a hard one runs the refresher, which hands back sections
 * and ends in finishRefresh, and a soft one goes to finishRefresh at once. That method gives the
 * sections the foreground tab's expanded groups and reloads the list. sections_ is what the data
 * source methods read, so expanding a group or removing a row changes it together with the list.
 * menuIndexPath_ ties the row menu to one row and is dropped when rows change.
 */
#include "startpage/history/history_view.h"

#include <algorithm>
#include <cmath>
#include <functional>

#include "runtime/device/nvx_localization.h"
#include "sdk/foundation/locale.h"
#include "sdk/uikit/application.h"
#include "sdk/uikit/device.h"
#include "sdk/uikit/tap_gesture_recognizer.h"
#include "services/shell/notification.h"
#include "startpage/history/history_cell.h"
#include "startpage/history/history_header_view.h"
#include "startpage/history/history_layout.h"
#include "startpage/history/history_listener.h"
#include "startpage/history/history_refresher.h"
#include "stores/history/history_collection.h"
#include "toolkit/categories/control_zarvo.h"
#include "toolkit/categories/font_zarvo.h"
#include "toolkit/categories/separator_view.h"
#include "toolkit/categories/timer_zarvo.h"
#include "toolkit/themes/skin.h"

using sdk::CGFloat;

namespace {

bool IsPhone() { return sdk::Device::current().idiom == sdk::UserInterfaceIdiom::Phone; }

// The start page's notifications carry the index of the page as their object.
// The history page's place in the start page's pager.
constexpr int kThisPage = 0;

// The empty page's text stays this far from either edge, as a row's text does.
constexpr CGFloat kEmptyTextMargin = 15;
// Room enough for the empty page's text on any number of lines.
constexpr CGFloat kEmptyTextMaxHeight = 10000;

bool NamesThisPage(const sdk::Notification& notification) {
  const sdk::Value& page = notification.object();
  // The number test comes first because this page is 0, and an object of another kind must not
  // pass for it.
  return page.isNumber() && page.integerValue() == kThisPage;
}

}  // namespace

// Sets the parts that need a shared or weak pointer to the view, since neither exists while the
// constructor runs; a view built without it has no data source, listener or refresher. refresher_
// is still null when the listener is registered, and setDirty and feedHistoryCollection test for
// that.
std::shared_ptr<HistoryView> HistoryView::make(const sdk::CGRect& frame,
                                               scoped_refptr<zarvo::HistoryCollection> collection,
                                               std::weak_ptr<zarvo::StartPageRoot> root,
                                               std::weak_ptr<zarvo::StartPageHost> host) {
  auto view = std::make_shared<HistoryView>(frame, std::move(collection), std::move(root), std::move(host));
  view->collectionView_->setDataSource(view);
  view->collectionView_->setDelegate(view);
  const std::weak_ptr<HistoryPageInterface> page = view;
  view->listener_ = std::make_unique<HistoryListener>(page);
  if (view->collection_) view->collection_->AddObserver(view->listener_.get());
  view->refresher_ = new HistoryRefresher(page);
  return view;
}

HistoryView::HistoryView(const sdk::CGRect& frame, scoped_refptr<zarvo::HistoryCollection> collection,
                         std::weak_ptr<zarvo::StartPageRoot> root, std::weak_ptr<zarvo::StartPageHost> host)
    : sdk::View(frame),
      layout_(std::make_shared<HistoryLayout>()),
      model_(Localized("IDS_HISTORY_TODAY_HEADING"), Localized("IDS_HISTORY_YESTERDAY_HEADING")),
      collection_(std::move(collection)),
      root_(std::move(root)),
      host_(std::move(host)) {
  setAccessibilityIdentifier("history_root");
  collectionView_ = std::make_shared<sdk::CollectionView>(bounds(), layout_);
  collectionView_->setAllowsSelection(true);
  collectionView_->setAutoresizingMask(sdk::ViewAutoresizingFlexibleWidth | sdk::ViewAutoresizingFlexibleHeight);
  collectionView_->setScrollsToTop(false);
  collectionView_->setAlwaysBounceVertical(IsPhone());
  collectionView_->setBackgroundColor(sdk::Color::clearColor());
  collectionView_->registerClass<HistoryCell>(kHistoryCellKind);
  collectionView_->registerClass<HistoryHeaderView>(kHistoryHeaderKind, kHistoryHeaderKind);

  // A long press anywhere on the list opens the theme gallery; a row's own menu press is
  // shorter and fails where no menu is offered.
  auto press = std::make_shared<sdk::LongPressGestureRecognizer>();
  press->setMinimumPressDuration(kThemeGalleryPressDuration);
  press->addTarget(this, [this](sdk::GestureRecognizer* recognizer) { didLongPress(recognizer); });
  collectionView_->addGestureRecognizer(press);
  addSubview(collectionView_);

  registerNotifications();

  clearButton_ = sdk::Button::buttonWithType(sdk::ButtonType::Custom);
  clearButton_->setAccessibilityLabel(Localized("IDS_TOOLTIP_CLEAR_HISTORY_BUTTON"));
  clearButton_->setIsAccessibilityElement(true);
  zarvo::addTapTarget(*clearButton_, this, [this](sdk::Control*) { confirmClear(); });
  addSubview(clearButton_);

  const sdk::MenuItem open{Localized("IDS_CTX_MENU_OPEN_IN_NEW_TAB"), kOpenInNewTabAction};
  const sdk::MenuItem copy{Localized("IDS_CTX_MENU_COPY_URL"), kCopyURLAction};
  const sdk::MenuItem remove{Localized("IDS_CTX_MENU_REMOVE_HISTORY_ITEM"), kRemoveAction};
  groupActions_ = {remove};
  itemActions_ = {open, copy, remove};
  // Last, because it sets images on clearButton_ without a null test.
  applySkin();
}

// Timer, store, recognizers and notification centre each hold a plain pointer to this view or its
// listener, so each is told to let go before the members are destroyed. The refresher's weak
// pointer to the page has already expired here, so Cancel drops the pending answers without
// calling finishRefresh.
HistoryView::~HistoryView() {
  if (historyLayoutTimer_) historyLayoutTimer_->invalidate();
  if (collection_ && listener_) collection_->RemoveObserver(listener_.get());
  if (refresher_) refresher_->Cancel();
  for (const auto& recognizer : collectionView_->gestureRecognizers()) recognizer->removeTarget(this);
  Notification::removeObserver(this);
}

void HistoryView::registerNotifications() {
  const auto pageChanged = [this](const sdk::Notification& notification) {
    if (NamesThisPage(notification)) hardRefreshHistoryIfNeeded();
  };
  Notification::addObserver(this, pageChanged, ZARVO_kNotificationStartPageChanged);
  Notification::addObserver(this, pageChanged, ZARVO_kNotificationStartPageMayChange);
  Notification::addObserver(
      this, [this](const sdk::Notification&) { refreshHistory(true); }, ZARVO_kNotificationHistoryIsCleared);
  // A new day moves Today and Yesterday although no visit changed, so this walk does not ask
  // whether the page is dirty.
  Notification::addObserver(
      this, [this](const sdk::Notification&) { refreshHistory(true); },
      sdk::kApplicationSignificantTimeChangeNotification);
  Notification::addObserver(
      this,
      [this](const sdk::Notification&) {
        // Before the refresh, which takes its headings and times from the model.
        model_.localeDidChange();
        refreshHistory(true);
      },
      sdk::kCurrentLocaleDidChangeNotification);
  Notification::addObserver(
      this, [this](const sdk::Notification&) { hardRefreshHistoryIfNeeded(); }, ZARVO_kNotificationSettingsClosed);
  Notification::addObserver(
      this, [this](const sdk::Notification&) { applySkin(); }, ZARVO_kNotificationSkinDidChange);
  Notification::addObserver(
      this, [this](const sdk::Notification& n) { foregroundTabWillChange(n); },
      ZARVO_kNotificationForegroundTabWillChange);
  Notification::addObserver(
      this, [this](const sdk::Notification& n) { foregroundTabChanged(n); }, ZARVO_kNotificationForegroundTabDidChange);
  // Only the other tabs' states go; what is shown stays as it is until the next refresh.
  Notification::addObserver(
      this, [this](const sdk::Notification&) { tabHistoryStates_.clear(); },
      sdk::kApplicationDidReceiveMemoryWarningNotification);
}

// --- Tab switches ---

void HistoryView::foregroundTabWillChange(const sdk::Notification& notification) {
  const sdk::Value& info = notification.userInfo();
  if (!info.isDictionary()) return;
  const void* old = info[ZARVO_kOldForegroundTab].objectIdentity();
  // finishRefresh has normally stored this same set already; after a memory warning emptied the
  // map, this line puts it back, so the tab finds its groups open on return. The test on
  // expandedGroupsTab_ keeps one tab from getting another's set.
  if (old && old == expandedGroupsTab_) tabHistoryStates_[old] = expandedGroups_;
}

void HistoryView::foregroundTabChanged(const sdk::Notification& notification) {
  // Of several quick switches only the last may refresh, so the timer of the one before is
  // stopped.
  if (historyLayoutTimer_) historyLayoutTimer_->invalidate();
  historyLayoutTimer_.reset();
  std::shared_ptr<zarvo::StartPageRoot> root = root_.lock();
  if (!root || !root->tabShowsStartPage(notification.object())) return;
  std::shared_ptr<zarvo::StartPageHost> host = host_.lock();
  if (host && host->activePage() != kThisPage) {
    // Another page is shown: wait until the pager has settled on the new tab's page.
    historyLayoutTimer_ = zarvo::scheduledTimerWithTimeInterval(kTabSwitchRefreshDelay, [this] {
      // Held until the end of the block: the timer owns this block.
      const std::shared_ptr<sdk::Timer> fired = std::move(historyLayoutTimer_);
      refreshHistory(isDirty());
    });
    return;
  }
  // Even a clean page gets a soft refresh here, because the expanded groups belong to the tab and
  // have to be swapped.
  refreshHistory(isDirty());
}

// --- StartPage ---

std::string HistoryView::title() const { return Localized("IDS_HISTORY_HEADING"); }

std::shared_ptr<sdk::Image> HistoryView::image() const { return sdk::Image::imageNamed("skin/startpage/history"); }

std::shared_ptr<sdk::Image> HistoryView::selectedImage() const {
  return sdk::Image::imageNamed("skin/startpage/history-selected");
}

sdk::CGPoint HistoryView::contentOffset() const {
  return collectionView_ ? collectionView_->contentOffset() : sdk::CGPoint{0, 0};
}

void HistoryView::setContentOffset(sdk::CGPoint offset) {
  if (collectionView_) collectionView_->setContentOffset(offset);
}

// --- Refresh ---

bool HistoryView::isShowing() const {
  if (!window()) return false;
  std::shared_ptr<zarvo::StartPageHost> host = host_.lock();
  std::shared_ptr<zarvo::StartPageRoot> root = root_.lock();
  return host && root && host->activePage() == kThisPage && root->tabShowsStartPage(root->foregroundTab());
}

void HistoryView::hardRefreshHistoryIfNeeded() {
  if (isDirty()) refreshHistory(true);
}

void HistoryView::refreshHistory(bool hard) {
  // No walk: the sections in hand get the tab's expanded groups again, and the dirty mark stays.
  if (!hard) return finishRefresh(false);
  // A store that has gone away is never asked again; what is shown stays.
  if (!collection_) return;
  if (!collection_->IsEmpty()) return feedHistoryCollection();
  sections_.clear();
  showEmptyHistoryViews();
  finishRefresh(true);
}

void HistoryView::setDirty(bool dirty) {
  dirty_ = dirty;
  // A walk may already have read past the day that changed, and feedHistoryCollection ignores a
  // request while it runs. The flag carries the change to finishRefresh.
  if (dirty && refresher_ && refresher_->IsRefreshing()) changedDuringWalk_ = true;
}

void HistoryView::feedHistoryCollection() {
  if (!refresher_ || refresher_->IsRefreshing()) return;
  // Cleared before the first question, so that a change from here on counts as made during this
  // walk.
  changedDuringWalk_ = false;
  // Worked out anew for each walk and before it starts, because the model makes the headings while
  // the walk runs.
  model_.setStartOfToday(HistoryRefresher::SafeLocalMidnight(base::Time::Now()));
  refresher_->Refresh();
}

// Ends a completed or cancelled walk and also serves as the whole soft refresh. With a visit
// stored while a walk ran, the completed walk gets here with changedDuringWalk_ set: dirty_ stays
// true, the rows read so far are shown, and a second walk starts on the last line. A cancelled
// walk clears the flag, starts nothing and leaves dirty_ as it was.
void HistoryView::finishRefresh(bool hard) {
  // A change heard during the walk that has ended may be missing from what it read. A
  // finish while a walk still runs (the store found empty) leaves that to the walk's end.
  const bool walking = refresher_ && refresher_->IsRefreshing();
  const bool walkAgain = hard && !walking && changedDuringWalk_;
  if (!walking) changedDuringWalk_ = false;
  if (hard) dirty_ = walkAgain;
  std::shared_ptr<zarvo::StartPageRoot> root = root_.lock();
  const void* tab = root ? root->foregroundTab().objectIdentity() : nullptr;
  // The map entry is made on first sight of a tab, and expandedGroups_ shares the set with it, so
  // a later toggle reaches the stored state directly. The tab's address is only a key and is not
  // followed; without a root the key is null.
  std::shared_ptr<HistoryGroupIDs>& state = tabHistoryStates_[tab];
  if (!state) state = std::make_shared<HistoryGroupIDs>();
  expandedGroups_ = state;
  expandedGroupsTab_ = tab;
  // Built anew from what the sections answer, so an id that no section answers with drops out.
  HistoryGroupIDs expanded;
  for (const std::shared_ptr<HistorySection>& section : sections_) {
    expanded.merge(section->applyExpandedGroupState(*expandedGroups_));
  }
  *expandedGroups_ = std::move(expanded);
  // The rows may have moved, and a menu path from before would point at another visit.
  resetMenu();
  collectionView_->reloadData();
  // Last, when the first walk's rows are in place and the flags are settled: feedHistoryCollection
  // clears changedDuringWalk_ and starts at once.
  if (walkAgain) feedHistoryCollection();
}

void HistoryView::setHistoryCollection(zarvo::HistoryCollection* collection) {
  // Only ever told that the store is going away: it has dropped its observers itself.
  if (collection != collection_.get()) collection_ = collection;
}

// --- Empty state ---

void HistoryView::showEmptyHistoryViews() {
  clearButton_->setHidden(true);
  // The picture stands for all three views: they are made together here and dropped together in
  // hideEmptyHistoryViews, so a second call while empty only restyles them.
  if (!emptyImageView_) {
    std::shared_ptr<sdk::Image> picture = sdk::Image::imageNamed("skin/history/history");
    emptyImageView_ = std::make_shared<sdk::ImageView>(
        picture ? picture->imageWithRenderingMode(sdk::ImageRenderingMode::AlwaysTemplate) : nullptr);
    emptyTitle_ = std::make_shared<sdk::Label>();
    emptyTitle_->setFont(FontZarvo::openSansWithSize(16, 2));
    emptyTitle_->setText(Localized("IDS_EMPTY_LIST_HEADING"));
    emptyTitle_->sizeToFit();
    emptySubtitle_ = std::make_shared<sdk::Label>();
    emptySubtitle_->setFont(FontZarvo::openSansWithSize(14));
    emptySubtitle_->setText(Localized("IDS_HISTORY_EMPTY"));
    emptySubtitle_->setTextAlignment(sdk::TextAlignment::Center);
    emptySubtitle_->setNumberOfLines(0);
    emptySubtitle_->sizeToFit();
    addSubview(emptyImageView_);
    addSubview(emptyTitle_);
    addSubview(emptySubtitle_);
  }
  applySkin();
  setNeedsLayout();
}

void HistoryView::hideEmptyHistoryViews() {
  for (sdk::View* view : {static_cast<sdk::View*>(emptyImageView_.get()), static_cast<sdk::View*>(emptyTitle_.get()),
                          static_cast<sdk::View*>(emptySubtitle_.get())}) {
    if (view) view->removeFromSuperview();
  }
  emptyImageView_.reset();
  emptyTitle_.reset();
  emptySubtitle_.reset();
  clearButton_->setHidden(false);
}

void HistoryView::applySkin() {
  const std::shared_ptr<sdk::Color> text = Skin::current()->startPagePrimaryTextColor();
  if (emptyImageView_) emptyImageView_->setTintColor(text);
  if (emptyTitle_) emptyTitle_->setTextColor(text);
  if (emptySubtitle_) emptySubtitle_->setTextColor(text);
  clearButton_->setImageForState(Skin::current()->startPageHistoryClearButtonNormalImage(), sdk::ControlStateNormal);
  clearButton_->setImageForState(Skin::current()->startPageHistoryClearButtonPressedImage(),
                                 sdk::ControlStateHighlighted);
  clearButton_->sizeToFit();
  setNeedsLayout();
}

// --- Layout ---

void HistoryView::updateContentInsets() {
  // The tablet's list keeps the insets its pager gives it.
  if (!IsPhone()) return;
  std::shared_ptr<zarvo::StartPageRoot> root = root_.lock();
  const sdk::EdgeInsets insets = root ? root->startPageInsets() : sdk::EdgeInsets{0, 0, 0, 0};
  const sdk::EdgeInsets old = collectionView_->contentInset();
  if (insets == old) return;
  // A list resting at its top stays there, its first row below the title bar: the pager
  // sets the page's offset before the page's first layout gives it its insets, and a drag
  // from the top pulls to search.
  const bool atTop = collectionView_->contentOffset().y <= -old.top;
  collectionView_->setScrollIndicatorInsets(insets);
  collectionView_->setContentInset(insets);
  // A list at rest with no inset has offset 0; when the top inset becomes 64 the offset moves to
  // -64, and the first row starts just below the bar.
  if (atTop) collectionView_->setContentOffset({collectionView_->contentOffset().x, -insets.top});
}

void HistoryView::layoutSubviews() {
  sdk::View::layoutSubviews();
  // First, because the button and the empty page are placed by the insets it sets.
  updateContentInsets();
  const sdk::CGRect b = bounds();
  const sdk::EdgeInsets insets = collectionView_->contentInset();
  const sdk::CGSize button = clearButton_->frame().size;
  clearButton_->setFrame(sdk::CGRectMake(b.size.width - button.width - 10,
                                         b.size.height - insets.bottom - button.height - 10, button.width,
                                         button.height));
  if (!emptyImageView_) return;
  // The middle of what the insets leave free: height 480 with insets 64 and 50 gives 247. The
  // picture ends on this line and the texts follow below it.
  const CGFloat midY = std::trunc((b.size.height - insets.bottom + insets.top) * 0.5);
  const sdk::CGSize picture = emptyImageView_->frame().size;
  emptyImageView_->setFrame(sdk::CGRectMake(std::round((b.size.width - picture.width) * 0.5), midY - picture.height,
                                            picture.width, picture.height));
  const CGFloat centerX = center().x;
  emptyTitle_->setCenter({centerX, midY + 30});
  // The text keeps a margin from both edges, wrapping onto more lines where one line would
  // be wider; its first line stays where a single line is centred.
  const CGFloat width = std::max<CGFloat>(0, b.size.width - 2 * kEmptyTextMargin);
  const sdk::CGSize text = emptySubtitle_->sizeThatFits({width, kEmptyTextMaxHeight});
  const CGFloat lineHeight = emptySubtitle_->font() ? emptySubtitle_->font()->lineHeight() : text.height;
  emptySubtitle_->setBounds(sdk::CGRectMake(0, 0, std::min(text.width, width), text.height));
  emptySubtitle_->setCenter({centerX, midY + 60 - lineHeight / 2 + text.height / 2});
}

// --- The list ---

std::shared_ptr<HistoryItem> HistoryView::itemOnIndexPath(const sdk::IndexPath& path) const {
  // A path outside the list gives null: updateSeparatorHiddenForCell asks for the row after the
  // last one. The upper bound of the row is left to the section.
  if (path.section < 0 || size_t(path.section) >= sections_.size() || path.row < 0) return nullptr;
  return sections_[size_t(path.section)]->itemOnRow(size_t(path.row));
}

int64_t HistoryView::numberOfSectionsInCollectionView(sdk::CollectionView*) { return int64_t(sections_.size()); }

int64_t HistoryView::collectionViewNumberOfItemsInSection(sdk::CollectionView*, int64_t section) {
  if (section < 0 || size_t(section) >= sections_.size()) return 0;
  return int64_t(sections_[size_t(section)]->historyEntries().size());
}

std::shared_ptr<sdk::CollectionViewCell> HistoryView::collectionViewCellForItemAtIndexPath(
    sdk::CollectionView* collection, const sdk::IndexPath& path) {
  std::shared_ptr<sdk::CollectionViewCell> dequeued =
      collection->dequeueReusableCellWithReuseIdentifier(kHistoryCellKind, path);
  auto* cell = static_cast<HistoryCell*>(dequeued.get());
  std::shared_ptr<HistoryItem> item = itemOnIndexPath(path);
  if (!item) return dequeued;
  cell->setHistoryView(std::static_pointer_cast<HistoryView>(shared_from_this()));
  cell->setTimestampWidth(model_.timestampWidth());
  cell->titleLabel()->setText(item->title());
  if (item->isGroup()) {
    auto* group = static_cast<HistoryGroup*>(item.get());
    std::string span = Localized("IDS_HISTORY_GROUP_TIME_SPAN");
    const std::string from = model_.stringFromTime(group->oldestTimestamp());
    const std::string to = model_.stringFromTime(group->timestamp());
    // The text names the two times as its first and second "%@".
    for (const std::string* time : {&from, &to}) {
      // Each pass searches from the start and finds the next mark, as the one before has been
      // replaced: "%@ - %@" with 09:00 and 10:30 becomes "09:00 - %@" and then "09:00 - 10:30". A
      // text with fewer marks ends the loop early.
      const size_t at = span.find("%@");
      if (at == std::string::npos) break;
      span.replace(at, 2, *time);
    }
    cell->subtitleLabel()->setText(span);
    cell->countLabel()->setText(std::to_string(group->items().size()));
    cell->setExpanded(group->isExpanded());
  } else {
    cell->timeLabel()->setText(model_.stringFromTime(item->timestamp()));
    cell->subtitleLabel()->setText(item->url());
    // The cell may have shown an expanded group before it was reused.
    cell->setExpanded(false);
  }
  cell->setIsGroup(item->isGroup());
  updateSeparatorHiddenForCell(cell, path);
  cell->setNeedsLayout();
  return dequeued;
}

std::shared_ptr<sdk::CollectionReusableView> HistoryView::collectionViewViewForSupplementaryElementOfKindAtIndexPath(
    sdk::CollectionView* collection, const std::string& kind, const sdk::IndexPath& path) {
  std::shared_ptr<sdk::CollectionReusableView> view =
      collection->dequeueReusableSupplementaryViewOfKind(kind, kHistoryHeaderKind, path);
  if (auto* header = dynamic_cast<HistoryHeaderView*>(view.get());
      header && path.section >= 0 && size_t(path.section) < sections_.size()) {
    header->setTitle(sections_[size_t(path.section)]->title());
  }
  return view;
}

void HistoryView::updateSeparatorHiddenForCell(HistoryCell* cell, const sdk::IndexPath& path) {
  // With no cell given, the one on screen is used; a row off screen has none and gets its
  // separator when it is next dequeued.
  if (!cell) cell = static_cast<HistoryCell*>(collectionView_->cellForItemAtIndexPath(path));
  if (!cell) return;
  const std::shared_ptr<HistoryItem> next = itemOnIndexPath(sdk::IndexPath{path.section, path.row + 1});
  // The line is hidden under the last row of a section and above a group member, so a group and
  // its members read as one block.
  cell->separator()->setHidden(!next || next->isPartOfGroup());
}

void HistoryView::collectionViewDidSelectItemAtIndexPath(sdk::CollectionView* collection, const sdk::IndexPath& path) {
  std::shared_ptr<HistoryItem> item = itemOnIndexPath(path);
  if (item && item->isGroup()) {
    toggleExpandForGroup(std::static_pointer_cast<HistoryGroup>(item), path);
  } else if (item) {
    if (std::shared_ptr<zarvo::StartPageRoot> root = root_.lock()) {
      root->openURL(sdk::URL::URLWithString(item->url()), item->title(), nullptr, kPageLoadReasonHistoryList);
    }
  }
  collection->deselectItemAtIndexPath(path, true);
}

void HistoryView::toggleExpandForGroup(const std::shared_ptr<HistoryGroup>& group, const sdk::IndexPath& path) {
  // The rows below are about to shift, so a menu for one of them has to go.
  resetMenu();
  const bool expand = !group->isExpanded();
  group->setExpanded(expand);
  const std::string id(group->groupID());
  if (expand) {
    // The id is remembered and not the group object: the next walk delivers new sections, and
    // finishRefresh hands them these ids.
    expandedGroups_->insert(id);
  } else {
    expandedGroups_->erase(id);
  }
  if (auto* cell = static_cast<HistoryCell*>(collectionView_->cellForItemAtIndexPath(path)))
    cell->setExpanded(expand, true);

  const auto& members = group->items();
  std::vector<sdk::IndexPath> paths;
  paths.reserve(members.size());
  for (size_t i = 1; i <= members.size(); ++i) paths.push_back(sdk::IndexPath{path.section, path.row + int64_t(i)});
  HistorySection& section = *sections_[size_t(path.section)];
  const size_t first = size_t(path.row) + 1;
  if (expand) section.insertRows(first, members);
  // When the block ends, the section's row count has to match the inserts or deletes reported in
  // it, as the list checks its data source against them.
  collectionView_->performBatchUpdates(
      [&] {
        if (expand) {
          collectionView_->insertItemsAtIndexPaths(paths);
        } else {
          collectionView_->deleteItemsAtIndexPaths(paths);
          section.removeRows(first, members.size());
        }
      },
      nullptr);
}

void HistoryView::scrollViewWillBeginDragging(sdk::ScrollView* scrollView) {
  std::shared_ptr<zarvo::StartPageHost> host = host_.lock();
  if (!host || !scrollView) return;
  // True only for a drag that starts at the very top, where an offset of -64 cancels an inset of
  // 64; updateContentInsets keeps a resting list exactly there.
  host->setPullToSearchEnabled(scrollView->contentOffset().y + scrollView->contentInset().top == 0);
}

void HistoryView::didLongPress(sdk::GestureRecognizer* recognizer) {
  if (!recognizer || recognizer->state() != sdk::GestureRecognizerState::Began) return;
  if (std::shared_ptr<zarvo::StartPageRoot> root = root_.lock()) root->showThemeGallery();
}

// --- The row menu ---

bool HistoryView::collectionViewShouldShowMenuForItemAtIndexPath(sdk::CollectionView* collection,
                                                                 const sdk::IndexPath& path) {
  std::shared_ptr<HistoryItem> item = itemOnIndexPath(path);
  if (!item) return false;
  menuIndexPath_ = path;
  sdk::LayoutAttributesPtr attributes = collection->layoutAttributesForItemAtIndexPath(path);
  menuSourceRect_ = attributes ? convertRectFromView(attributes->frame(), collection) : sdk::CGRectZero;
  sdk::MenuController::sharedMenuController().setMenuItems(item->isGroup() ? groupActions_ : itemActions_);
  return true;
}

bool HistoryView::canPerformAction(const std::string& action, const void* sender) {
  // Without a menu row there is nothing to act on.
  if (!menuIndexPath_) return sdk::View::canPerformAction(action, sender);
  if (action == kOpenInNewTabAction) {
    std::shared_ptr<zarvo::StartPageRoot> root = root_.lock();
    return root && root->numberOfTabs() < kMaxTabsForNewTab;
  }
  if (action == kCopyURLAction || action == kRemoveAction) return true;
  return sdk::View::canPerformAction(action, sender);
}

bool HistoryView::performAction(const std::string& action, const void* sender) {
  if (action == kOpenInNewTabAction) {
    performOpenInNewTab();
  } else if (action == kCopyURLAction) {
    performCopyURL();
  } else if (action == kRemoveAction) {
    performRemove();
  } else {
    return sdk::View::performAction(action, sender);
  }
  return true;
}

void HistoryView::performOpenInNewTab() {
  std::shared_ptr<HistoryItem> item = menuIndexPath_ ? itemOnIndexPath(*menuIndexPath_) : nullptr;
  std::shared_ptr<zarvo::StartPageRoot> root = root_.lock();
  if (item && root)
    root->openURLInNewTabFromRect(sdk::URL::URLWithString(item->url()), convertRectToView(menuSourceRect_, nullptr));
  resetMenu();
}

void HistoryView::performCopyURL() {
  std::shared_ptr<HistoryItem> item = menuIndexPath_ ? itemOnIndexPath(*menuIndexPath_) : nullptr;
  std::shared_ptr<zarvo::StartPageRoot> root = root_.lock();
  if (item && root) root->copyURL(sdk::URL::URLWithString(item->url()));
  resetMenu();
}

// Removes the menu's row in three steps: tell the store, work out which rows and paths go, then
// change section and list in one batch. A group takes its visits with it. A visit in a group of
// three or more leaves the group one smaller; in a group of two the group row goes as well and the
// other visit becomes an ordinary row.
void HistoryView::performRemove() {
  std::shared_ptr<HistoryItem> item = menuIndexPath_ ? itemOnIndexPath(*menuIndexPath_) : nullptr;
  if (!item) return resetMenu();
  // Copied, because resetMenu below clears the path before the batch runs.
  const int64_t s = menuIndexPath_->section;
  const int64_t r = menuIndexPath_->row;
  HistorySection& section = *sections_[size_t(s)];
  std::vector<size_t> rows{size_t(r)};
  std::vector<sdk::IndexPath> deleted{*menuIndexPath_};
  std::optional<sdk::IndexPath> reloaded;
  bool dissolved = false;
  const bool member = item->isPartOfGroup();

  if (item->isGroup()) {
    const auto& group = static_cast<HistoryGroup&>(*item);
    // A store that has gone away is not asked; the list still follows the choice.
    if (collection_) {
      // The listener answers a removal by marking the page dirty and posting any refresh to a
      // later turn, so the rows do not change under this method.
      for (const auto& visit : group.items()) collection_->RemoveEntry(visit->index());
    }
    if (group.isExpanded()) {
      for (size_t i = 1; i <= group.items().size(); ++i) {
        rows.push_back(size_t(r) + i);
        deleted.push_back(sdk::IndexPath{s, r + int64_t(i)});
      }
    }
  } else {
    if (collection_) collection_->RemoveEntry(item->index());
    std::shared_ptr<HistoryGroup> group = item->group();
    std::optional<int64_t> q;
    // A group's row comes before its members, so the nearest match upwards is the one; q stays
    // empty for a visit in no group.
    for (int64_t row = r - 1; group && row >= 0; --row) {
      if (section.itemOnRow(size_t(row)) == group) {
        q = row;
        break;
      }
    }
    if (q && group->items().size() < 3) {
      rows.push_back(size_t(*q));
      deleted.push_back(sdk::IndexPath{s, *q});
      // With the group on row 4, removing row 5 leaves the member on row 6, and removing row 6
      // leaves the one on row 5.
      const int64_t other = *q + 1 == r ? *q + 2 : *q + 1;
      if (std::shared_ptr<HistoryItem> left = section.itemOnRow(size_t(other))) left->setGroup(nullptr);
      group->setExpanded(false);
      expandedGroups_->erase(std::string(group->groupID()));
      dissolved = true;
    } else if (q) {
      group->removeHistoryItem(item);
      // The group's own row shows the count and the time span, and both may have changed.
      reloaded = sdk::IndexPath{s, *q};
    }
  }
  resetMenu();

  collectionView_->performBatchUpdates(
      [&] {
        // From the bottom up, so that a removal does not shift the rows still to go: of 4 and 6,
        // taking 4 first would make 6 point at the former row 7.
        std::sort(rows.begin(), rows.end(), std::greater<>());
        for (size_t row : rows) section.removeRows(row, 1);
        if (!section.historyEntries().empty()) {
          collectionView_->deleteItemsAtIndexPaths(deleted);
          if (reloaded) collectionView_->reloadItemsAtIndexPaths({*reloaded});
          // The row above may now be followed by something else: when a group's last member goes,
          // the separator of the member above has to show again if another row follows. With r at
          // 1 in a group that stays, the row above is the group's own, which is reloaded.
          if (member && r >= 2) updateSeparatorHiddenForItem(dissolved ? r - 2 : r - 1, s);
          updateSeparatorHiddenForItem(int64_t(section.historyEntries().size()) - 1, s);
        } else {
          // The day has no rows left, so its section goes with them; the reference named section
          // may be dead after this erase and is not used again.
          sections_.erase(sections_.begin() + s);
          collectionView_->deleteSections({s});
        }
      },
      nullptr);
}

void HistoryView::resetMenu() {
  // A menu still shown would offer a row that is no longer there.
  sdk::MenuController& menu = sdk::MenuController::sharedMenuController();
  // The menu controller is shared, so a visible menu is hidden only when a row of this list is on
  // record for it.
  if (menuIndexPath_ && menu.isMenuVisible()) menu.setMenuVisible(false);
  menu.setMenuItems({});
  menuIndexPath_.reset();
}

// --- Clearing ---

void HistoryView::confirmClear() {
  auto alert = std::make_shared<sdk::AlertView>(
      Localized("IDS_SETTINGS_CLEAR_HISTORY_BUTTON"), Localized("IDS_SETTINGS_CLEAR_HISTORY_MESSAGE"),
      std::static_pointer_cast<sdk::AlertViewDelegate>(std::static_pointer_cast<HistoryView>(shared_from_this())),
      Localized("IDS_YES_BUTTON"), std::vector<std::string>{Localized("IDS_NO_BUTTON")});
  alert->show();
}

void HistoryView::alertViewClickedButtonAtIndex(sdk::AlertView*, int64_t index) {
  // Index 0 is Yes, the first button title confirmClear passes; any other answer leaves the
  // history alone.
  if (index != 0) return;
  if (collection_) collection_->Clear();
  Notification::postNotification(ZARVO_kNotificationHistoryIsCleared, sdk::Value());
}
