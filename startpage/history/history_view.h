// HistoryView: the history page, the start page's first page. It shows the history store
// day by day, newest first, under the headings of today, yesterday or the date; a host's
// visits of one day fold into one group row. A tap on a visit opens it in the foreground
// tab, a tap on a group expands or collapses it in one batch. An empty store shows a
// picture and a short text instead.
//
// The page never reads the store synchronously: HistoryRefresher walks it day by day
// and HistoryListener hears its changes. A change only marks the page dirty; the walk
// runs when the store has loaded, when the history is cleared while the page is on
// screen, on a new day, zone or locale, and, when dirty, when the page becomes active,
// the start page turns to it, or the settings close. A change heard while a walk is under
// way may be missing from what the walk read, so that walk's end keeps the page dirty and
// walks once more. Each tab keeps its own expanded groups, which survive refreshes (ids
// of groups that are gone are dropped); a switch to a
// tab that shows the start page puts that tab's groups back, at once when this page is
// shown, else a moment later, after the pager has settled. A memory warning forgets them.
//
// Made by make(): the store (or null), the shell (the theme gallery, the title bar's
// insets, opening an address) and the pager (pull to search), both held weakly. The look
// comes from Skin::current() and follows its changes.
//
// Main thread only.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "sdk/base/ref_counted.h"
#include "sdk/foundation/run_loop.h"
#include "sdk/uikit/alert_view.h"
#include "sdk/uikit/button.h"
#include "sdk/uikit/collection_view.h"
#include "sdk/uikit/image_view.h"
#include "sdk/uikit/label.h"
#include "sdk/uikit/menu_controller.h"
#include "startpage/history/history_list_model.h"
#include "startpage/history/history_page_interface.h"
#include "startpage/page/start_page.h"

class HistoryCell;
class HistoryLayout;
class HistoryListener;
class HistoryRefresher;
namespace sdk {
class GestureRecognizer;
class Notification;
}

class HistoryView : public sdk::View,
                    public sdk::CollectionViewDataSource,
                    public sdk::CollectionViewDelegate,
                    public sdk::AlertViewDelegate,
                    public HistoryPageInterface,
                    public zarvo::StartPage {
 public:
  static constexpr double kThemeGalleryPressDuration = 0.55;
  static constexpr sdk::CGFloat kTopDistanceToContent = 17;
  // The open-in-new-tab item is offered only below this many open tabs.
  static constexpr int64_t kMaxTabsForNewTab = 99;
  // The row menu's actions.
  static constexpr char kOpenInNewTabAction[] = "performOpenInNewTab:";
  static constexpr char kCopyURLAction[] = "performCopyURL:";
  static constexpr char kRemoveAction[] = "performRemove:";
  // How long a switch to a tab showing another start page waits before its groups are
  // put back.
  static constexpr double kTabSwitchRefreshDelay = 0.3;

  // The page, observing the store; nothing is read until the store reports that it has
  // loaded or a refresh is asked for.
  static std::shared_ptr<HistoryView> make(const sdk::CGRect& frame, scoped_refptr<zarvo::HistoryCollection> collection,
                                           std::weak_ptr<zarvo::StartPageRoot> root,
                                           std::weak_ptr<zarvo::StartPageHost> host);
  // Use make(): the page is its list's delegate and its observers' target.
  HistoryView(const sdk::CGRect& frame, scoped_refptr<zarvo::HistoryCollection> collection,
              std::weak_ptr<zarvo::StartPageRoot> root, std::weak_ptr<zarvo::StartPageHost> host);
  ~HistoryView() override;

  const char* className() const override { return "HistoryView"; }

  // --- StartPage ---
  std::string title() const override;
  std::shared_ptr<sdk::Image> image() const override;
  std::shared_ptr<sdk::Image> selectedImage() const override;
  sdk::ScrollView* pageScrollView() const override { return collectionView_.get(); }
  sdk::CGFloat topDistanceToContent() const override { return kTopDistanceToContent; }
  // The pager turned to this page.
  void didBecomeActive() override { hardRefreshHistoryIfNeeded(); }
  sdk::CGPoint contentOffset() const;
  void setContentOffset(sdk::CGPoint offset);

  // --- HistoryPageInterface ---
  void setDirty(bool dirty) override;
  bool isDirty() const override { return dirty_; }
  void feedHistoryCollection() override;
  void refreshHistory(bool hard) override;
  void finishRefresh(bool hard) override;
  void setHistorySectionArray(HistorySectionArray sections) override { sections_ = std::move(sections); }
  void showEmptyHistoryViews() override;
  void hideEmptyHistoryViews() override;
  zarvo::HistoryCollection* historyCollection() const override { return collection_.get(); }
  void setHistoryCollection(zarvo::HistoryCollection* collection) override;
  bool isInWindow() const override { return window() != nullptr; }
  bool isShowing() const override;
  std::string getSectionDateString(base::Time dayStart) override { return model_.getSectionDateString(dayStart); }
  HistorySection::Rows getNewHistoryEntries(const std::vector<scoped_refptr<zarvo::HistoryEntry>>& entries,
                                            int64_t sectionID) override {
    return model_.getNewHistoryEntries(entries, sectionID);
  }

  void hardRefreshHistoryIfNeeded();
  const HistorySectionArray& historySectionArray() const { return sections_; }
  const HistoryGroupIDs& expandedGroups() const { return *expandedGroups_; }
  // Null while no re-apply after a tab switch is pending.
  const std::shared_ptr<sdk::Timer>& historyLayoutTimer() const { return historyLayoutTimer_; }
  HistoryListModel& listModel() { return model_; }
  sdk::CollectionView* collectionView() const { return collectionView_.get(); }
  // Null while the empty state is not shown.
  const std::shared_ptr<sdk::ImageView>& emptyImageView() const { return emptyImageView_; }
  const std::shared_ptr<sdk::Label>& emptyTitle() const { return emptyTitle_; }
  const std::shared_ptr<sdk::Label>& emptySubtitle() const { return emptySubtitle_; }
  // The row's item; null outside the list.
  std::shared_ptr<HistoryItem> itemOnIndexPath(const sdk::IndexPath& path) const;

  void applySkin();
  void layoutSubviews() override;
  bool canBecomeFirstResponder() const override { return true; }

  // --- The row menu: a visit offers open in a new tab, copy and remove, a group only
  // remove (all of its visits). The row is forgotten when the list changes under it, so
  // that a later choice never acts on another row. ---
  bool collectionViewShouldShowMenuForItemAtIndexPath(sdk::CollectionView* collection,
                                                      const sdk::IndexPath& path) override;
  bool canPerformAction(const std::string& action, const void* sender) override;
  bool performAction(const std::string& action, const void* sender) override;
  void performOpenInNewTab();
  void performCopyURL();
  // Takes the row (a group: with its shown members) out of the list in one batch and its
  // visits out of the store; a group left with one visit dissolves into a plain row.
  void performRemove();
  void resetMenu();
  const std::optional<sdk::IndexPath>& menuIndexPath() const { return menuIndexPath_; }
  const std::vector<sdk::MenuItem>& groupActions() const { return groupActions_; }
  const std::vector<sdk::MenuItem>& itemActions() const { return itemActions_; }

  // --- Clearing: the button asks first; yes clears the store and tells everyone. ---
  const std::shared_ptr<sdk::Button>& clearButton() const { return clearButton_; }
  void confirmClear();
  void alertViewClickedButtonAtIndex(sdk::AlertView* alertView, int64_t index) override;

  // --- The list ---
  int64_t numberOfSectionsInCollectionView(sdk::CollectionView* collection) override;
  int64_t collectionViewNumberOfItemsInSection(sdk::CollectionView* collection, int64_t section) override;
  std::shared_ptr<sdk::CollectionViewCell> collectionViewCellForItemAtIndexPath(sdk::CollectionView* collection,
                                                                                const sdk::IndexPath& path) override;
  std::shared_ptr<sdk::CollectionReusableView> collectionViewViewForSupplementaryElementOfKindAtIndexPath(
      sdk::CollectionView* collection, const std::string& kind, const sdk::IndexPath& path) override;
  void collectionViewDidSelectItemAtIndexPath(sdk::CollectionView* collection, const sdk::IndexPath& path) override;
  void scrollViewWillBeginDragging(sdk::ScrollView* scrollView) override;

 private:
  void registerNotifications();
  void updateContentInsets();
  // The row's separator is hidden under the last row of a day and above a group's member.
  void updateSeparatorHiddenForCell(HistoryCell* cell, const sdk::IndexPath& path);
  void updateSeparatorHiddenForItem(int64_t item, int64_t section) {
    updateSeparatorHiddenForCell(nullptr, sdk::IndexPath{section, item});
  }
  void toggleExpandForGroup(const std::shared_ptr<HistoryGroup>& group, const sdk::IndexPath& path);
  void didLongPress(sdk::GestureRecognizer* recognizer);
  void foregroundTabWillChange(const sdk::Notification& notification);
  void foregroundTabChanged(const sdk::Notification& notification);

  std::shared_ptr<HistoryLayout> layout_;
  std::shared_ptr<sdk::CollectionView> collectionView_;
  std::shared_ptr<sdk::Button> clearButton_;
  std::optional<sdk::IndexPath> menuIndexPath_;
  sdk::CGRect menuSourceRect_ = sdk::CGRectZero;
  std::vector<sdk::MenuItem> groupActions_;
  std::vector<sdk::MenuItem> itemActions_;
  std::unique_ptr<HistoryListener> listener_;
  bool dirty_ = true;
  // A change came while the walk under way was reading the store: the walk may have read
  // around it, so its end leaves the page dirty and walks again.
  bool changedDuringWalk_ = false;
  HistorySectionArray sections_;
  std::shared_ptr<sdk::Timer> historyLayoutTimer_;
  // Expanded groups per tab, by the tab's identity; the foreground tab's set is shared
  // with expandedGroups_, so pruning one prunes the other.
  std::map<const void*, std::shared_ptr<HistoryGroupIDs>> tabHistoryStates_;
  std::shared_ptr<HistoryGroupIDs> expandedGroups_ = std::make_shared<HistoryGroupIDs>();
  // The tab whose groups expandedGroups_ holds: until they are put back after a switch
  // they still belong to the tab before, and are saved only under that one.
  const void* expandedGroupsTab_ = nullptr;
  HistoryListModel model_;
  scoped_refptr<zarvo::HistoryCollection> collection_;
  scoped_refptr<HistoryRefresher> refresher_;
  std::shared_ptr<sdk::ImageView> emptyImageView_;
  std::shared_ptr<sdk::Label> emptyTitle_;
  std::shared_ptr<sdk::Label> emptySubtitle_;
  std::weak_ptr<zarvo::StartPageRoot> root_;
  std::weak_ptr<zarvo::StartPageHost> host_;
};
