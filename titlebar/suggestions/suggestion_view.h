// The suggestion list that covers the page while the user edits the address field. Its
// content is the program's: the program merges its sources (search suggestions, Speed
// Dial, bookmarks, history) and reports every change of its list as row insertions,
// removals and updates through SuggestionListener; SuggestionView mirrors the list in a
// table of SuggestionCells, one per row, and turns the user's choice into calls of the
// program and of its delegate (the address field).
//
// Under the table a cancel area takes the taps outside the rows: a dark veil over the
// page, or while the field is edited a blurred snapshot of the page that follows the
// page's loading. The list opens as the overlay of the root it is given (TitleBarRoot);
// without one it never shows and sees no page.
//
// Main thread only.
#pragma once

#include <memory>
#include <string>

#include "bindings/vm_suggestion_listener.h"
#include "sdk/foundation/notification_center.h"
#include "sdk/uikit/gesture_recognizer.h"
#include "sdk/uikit/table_view.h"
#include "sdk/uikit/tap_gesture_recognizer.h"
#include "titlebar/suggestions/suggestion_cell.h"
#include "titlebar/suggestions/suggestion_row_model.h"
#include "toolkit/categories/incognito.h"
#include "toolkit/glass/glass_view.h"

class SuggestionView;
class TitleBarRoot;

// The program's listener of one list: it passes the program's reports to its view, and
// to nothing once the view is gone.
class SuggestionListener : public VMSuggestionListener {
 public:
  explicit SuggestionListener(std::weak_ptr<SuggestionView> owner) : owner_(std::move(owner)) {}

  std::shared_ptr<SuggestionView> owner() const { return owner_.lock(); }
  void setOwner(std::weak_ptr<SuggestionView> owner) { owner_ = std::move(owner); }

  void beginUpdates() override;
  void endUpdates() override;
  void inserted(int32_t first, int32_t last) override;
  void removed(int32_t first, int32_t last) override;
  void updated(int32_t first, int32_t last) override;
  void actionGET(const VMString& url, bool) override;
  void actionPOST(const VMString& url, const VMString& query, const VMString& encoding, bool) override;

 private:
  std::weak_ptr<SuggestionView> owner_;
};

class SuggestionView : public sdk::View,
                       public sdk::TableViewDataSource,
                       public sdk::TableViewDelegate,
                       public sdk::GestureRecognizerDelegate,
                       public zarvo::Incognito {
 public:
  static constexpr char kCellIdentifier[] = "suggestionCell";
  // The veil over the page while the glass is not shown.
  static constexpr uint32_t kVeilColor = 0xA0202020;
  static constexpr double kFadeInDuration = 0.3;
  static constexpr double kFadeOutDuration = 1.0;
  static constexpr double kGlassTransitionDuration = 0.2;
  // The glass follows a load from this progress on, at every gain of kGlassProgressStep,
  // and is refreshed again kGlassRefreshDelay after the load ended.
  static constexpr float kGlassFirstProgress = 0.3f;
  static constexpr float kGlassProgressStep = 0.1f;
  static constexpr double kGlassRefreshDelay = 1.0;
  static double rowHeight();

  // The root is held weakly: it owns the view that holds the title bar, whose address-field
  // row owns the list.
  static std::shared_ptr<SuggestionView> create(std::weak_ptr<TitleBarRoot> root);
  ~SuggestionView() override;

  const char* className() const override { return "SuggestionView"; }

  bool isIncognito() const override { return incognito_; }
  void setIncognito(bool incognito) override { incognito_ = incognito; }
  std::shared_ptr<SuggestionDelegate> suggestionDelegate() const { return delegate_.lock(); }
  void setSuggestionDelegate(std::weak_ptr<SuggestionDelegate> delegate) { delegate_ = std::move(delegate); }

  // Asks the program for suggestions for the query with the default search engine.
  void updateWith(const std::string& query);
  // Empties the list and hides the results.
  void clearSuggestions();
  void open();
  void close();
  // The cancel area shows the glass (true) or the veil.
  void showGlass(bool show, bool animated);
  // Fades the results in or out.
  void showTableView(bool show);
  // A new snapshot of the page, while the glass is shown.
  void updateSuggestionGlass();

  // --- The program's reports (through the listener) ---
  void dovraStartedUpdate();
  // Rows `from` to `to` inclusive: event 0 inserted, 1 removed, 2 updated.
  void dovraChangedRowsFrom(int from, int to, int event);
  void dovraEndedUpdate();
  void dovraRequestsGET(const std::string& url);
  // Opens the URL with the query as its body, as a POST search does.
  void dovraRequestsPOST(const std::string& url, const std::string& query, const std::string& encoding);

  // --- Table, scrolling and touches ---
  int64_t tableViewNumberOfRowsInSection(sdk::TableView* table, int64_t section) override;
  std::shared_ptr<sdk::TableViewCell> tableViewCellForRowAtIndexPath(sdk::TableView* table,
                                                                     const sdk::IndexPath& path) override;
  void tableViewDidSelectRowAtIndexPath(sdk::TableView* table, const sdk::IndexPath& path) override;
  void scrollViewWillBeginDragging(sdk::ScrollView* scrollView) override;
  bool gestureRecognizerShouldReceiveTouch(sdk::GestureRecognizer* recognizer, sdk::Touch* touch) override;
  void layoutSubviews() override;

  unsigned suggestionCount() const { return suggestionCount_; }
  const std::string& usedEngineName() const { return usedEngineName_; }
  int usedEngineID() const { return usedEngineID_; }
  float glassProgress() const { return glassProgress_; }
  float lastProgress() const { return lastProgress_; }
  const std::shared_ptr<SuggestionListener>& listener() const { return listener_; }
  const std::shared_ptr<sdk::TableView>& tableView() const { return tableView_; }
  const std::shared_ptr<sdk::View>& resultsView() const { return resultsView_; }
  const std::shared_ptr<sdk::View>& cancelArea() const { return cancelArea_; }
  const std::shared_ptr<zarvo::CustomGlassView>& glassView() const { return glassView_; }
  bool isGlassShown() const { return glassView_ && glassView_->superview(); }

  // The root whose overlay the list opens in and whose foreground page it follows; the
  // address-field row hands over the root of each bar it enters.
  void setRoot(std::weak_ptr<TitleBarRoot> root) { root_ = std::move(root); }

 private:
  SuggestionView();
  void setup();
  void pageLoadProgress(const sdk::Notification& notification);
  void pageDidLoad(const sdk::Notification& notification);
  void onCancelAreaTapped();

  bool incognito_ = false;
  std::weak_ptr<TitleBarRoot> root_;
  std::weak_ptr<SuggestionDelegate> delegate_;
  std::shared_ptr<SuggestionListener> listener_;
  std::shared_ptr<sdk::TableView> tableView_;
  std::shared_ptr<sdk::View> resultsView_;
  unsigned suggestionCount_ = 0;
  std::string usedEngineName_;
  int usedEngineID_ = -1;
  SuggestionRowModel rows_;
  std::shared_ptr<sdk::View> cancelArea_;
  std::shared_ptr<zarvo::CustomGlassView> glassView_;
  float glassProgress_ = 0;
  float lastProgress_ = 0;
  std::shared_ptr<sdk::Timer> glassRefresh_;
};
