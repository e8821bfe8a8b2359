// Find in page: the title bar's row that takes the address field's place while the user
// searches the text of the foreground page.
//
// FindInPageHeader holds a FindInPageField. Typing schedules a search of the page after a
// delay that shrinks with the query's length (a fresh delay at every change); the field
// shows the focused match and the number of matches at its right end. Previous and next
// step through the matches: on the phone from the keyboard's accessory bar
// (FindInPageInputAccessoryView, one for the process), on the tablet from the row itself
// (FindInPageHeader_iPad). The close button ends the search and gives the title bar back
// the layout of the page. After a close the last query stays in the field; editing again
// offers it as marked text, which the first typed character replaces.
//
// The page is the content host the title bar reports (browserMetadataDidChange), reached
// through its find calls (tabs/content_host.h).
//
// Main thread only.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "sdk/foundation/run_loop.h"
#include "sdk/uikit/button.h"
#include "sdk/uikit/gesture_recognizer.h"
#include "sdk/uikit/label.h"
#include "sdk/uikit/tap_gesture_recognizer.h"
#include "tabs/content_host.h"
#include "titlebar/addressfield/input_accessory_view.h"
#include "titlebar/rows/bottom_bar.h"
#include "titlebar/rows/header.h"
#include "titlebar/rows/title_bar_headers.h"
#include "toolkit/buttons/toolbar_button.h"
#include "toolkit/categories/incognito.h"
#include "toolkit/textfield/text_field.h"

class TitleBarLayout;

// What carries the previous, next and close buttons of find in page.
class FindInPageToolbar : public Toolbar {
 public:
  virtual sdk::Button* findInPagePreviousButton() const = 0;
  virtual sdk::Button* findInPageNextButton() const = 0;
  virtual sdk::Button* findInPageStopButton() const = 0;
};

// The field of the query, with the counter of matches as its right view.
class FindInPageField : public TextField {
 public:
  explicit FindInPageField(const sdk::CGRect& frame);

  const char* className() const override { return "FindInPageField"; }

  // On the phone the shared accessory bar, aimed at this field; none on the tablet.
  std::shared_ptr<sdk::View> inputAccessoryView() const override;
  static std::string placeholderText();

  // In search mode the counter shows (right view always); out of it never.
  bool isSearchMode() const { return searchMode_; }
  void setSearchMode(bool searchMode);
  // Above 0 the number of matches; below 0 a partial count of at least -total matches;
  // 0 no match.
  int totalHits() const { return totalHits_; }
  void setTotalHits(int total);
  // The focused match, counted from 1; 0 when none.
  int currentHit() const { return currentHit_; }
  void setCurrentHit(int current);
  // Only in search mode: the counter, current of total (the current kept between 0 and
  // the total), grey with matches and red without, becomes the right view.
  void updateResultView();
  void hideResultView() { setRightView(nullptr); }
  const std::shared_ptr<sdk::Label>& hitsLabel() const { return hitsLabel_; }

  // The text, then the counter's text on a line of its own while it shows.
  std::string accessibilityLabel() const override;

  // The counter's text for the format: its first two integer conversions (%d, %i, %@ or
  // the positional %1$d and %2$d) get current and total; "%%" is a percent sign; nothing
  // else of the format is read as a conversion.
  static std::string formatCount(const std::string& format, int current, int total);

 private:
  bool searchMode_ = false;
  int currentHit_ = 0;
  int totalHits_ = 0;
  std::shared_ptr<sdk::Label> hitsLabel_;
};

// The phone's bar over the keyboard: previous and next, and Done as the dismiss button.
class FindInPageInputAccessoryView : public InputAccessoryView, public FindInPageToolbar {
 public:
  // The one bar, made on first use and kept.
  static std::shared_ptr<FindInPageInputAccessoryView> instance();
  // Forgets the bar, so that the next instance() makes one anew. For tests.
  static void resetForTesting();

  FindInPageInputAccessoryView();
  const char* className() const override { return "FindInPageInputAccessoryView"; }

  std::shared_ptr<ToolbarDelegate> toolbarDelegate() const override { return toolbarDelegate_.lock(); }
  void setToolbarDelegate(const std::shared_ptr<ToolbarDelegate>& delegate) override { toolbarDelegate_ = delegate; }
  sdk::Button* findInPagePreviousButton() const override { return previous_.get(); }
  sdk::Button* findInPageNextButton() const override { return next_.get(); }
  sdk::Button* findInPageStopButton() const override { return dismissButton().get(); }

  // Every button, Done included, goes to the toolbar delegate.
  void didTapButton(sdk::Button* button) override;

 private:
  std::weak_ptr<ToolbarDelegate> toolbarDelegate_;
  std::shared_ptr<sdk::Button> previous_;
  std::shared_ptr<sdk::Button> next_;
};

class FindInPageHeader : public TextFieldHeader,
                         public ToolbarDelegate,
                         public BrowserMetadataListener,
                         public zarvo::Incognito {
 public:
  // The most matches the page is asked to highlight, and the total shown for a partial
  // count.
  static constexpr int kMinResults = 50;
  // How long typing must pause before a query of `length` UTF-16 units is searched.
  static double searchDelay(size_t length);

  // The layout of the page at a URL, as the title bar picks it (TitleBar::layoutForURL).
  using PageLayout = TitleBarLayout* (*)(const sdk::URL& url);

  // The row for the device of the moment: FindInPageHeader_iPad on a tablet. A stop gives
  // the title bar back the layout that `pageLayout` picks for the page searched.
  static std::shared_ptr<FindInPageHeader> create(PageLayout pageLayout);
  ~FindInPageHeader() override;

  const char* className() const override { return "FindInPageHeader"; }
  sdk::EdgeInsets headerInsets() const override { return {4, 9, 3, 9}; }

  const std::shared_ptr<FindInPageField>& findInPageField() const { return findInPageField_; }
  // What carries previous, next and close: the shared accessory bar on the phone.
  virtual FindInPageToolbar* findInPageToolbar() const;
  // A search waits.
  bool hasPendingSearch() const { return queryTimer_ != nullptr; }

  bool isIncognito() const override { return incognito_; }
  void setIncognito(bool incognito) override;
  // The page to search, held weakly.
  void browserMetadataDidChange(const std::shared_ptr<TabContentHost>& browser) override;

  // The field's text changed: in search mode a non-empty query is searched after its
  // delay; otherwise the highlights go at once and the counter with them.
  void onEditingChanged();
  // The page's count: the field's total (-1, a partial count, as -kMinResults) and the
  // step buttons, enabled with more than one match or a partial count.
  void findInPageUpdateTotalCounterAndButtons(int count);
  void findInPageShowPrevious();
  void findInPageShowNext();
  // Ends editing, leaves search mode and gives the title bar the layout of the page.
  void findInPageStop();

  void toolbarDidTapButton(Toolbar* toolbar, sdk::Button* button) override;
  void toolbarDidLongPressButton(Toolbar*, sdk::View*) override {}

  void textFieldDidBeginEditing(sdk::TextField* field) override;
  void textFieldDidEndEditing(sdk::TextField* field) override;
  bool textFieldShouldChangeCharactersInRange(sdk::TextField* field, sdk::TextRange range,
                                              const std::string& replacement) override;
  // Searches at once; with matches the keyboard is minimized, the field keeps editing.
  bool textFieldShouldReturn(sdk::TextField* field) override;

 protected:
  FindInPageHeader();
  // What needs the row shared: the field's delegate and target, the toolbar's delegate.
  virtual void init();

 private:
  void dropQueryTimer();
  void search();
  void showMatch(bool next);

  std::weak_ptr<TabContentHost> browser_;
  std::shared_ptr<sdk::Timer> queryTimer_;
  // Counts the page's searches, steps and clears: an answer of an earlier one that comes
  // after a later one was asked is dropped.
  int findQuery_ = 0;
  // Runs the block with this header when it is still here and `query` is the latest.
  std::function<void(int)> whenLatest(int query, std::function<void(FindInPageHeader&, int)> block);
  bool incognito_ = false;
  std::shared_ptr<FindInPageField> findInPageField_;
  PageLayout pageLayout_ = nullptr;
};

// The tablet's row: previous and next left of the field, Done right of it.
class FindInPageHeader_iPad : public FindInPageHeader, public FindInPageToolbar {
 public:
  const char* className() const override { return "FindInPageHeader_iPad"; }
  sdk::EdgeInsets headerInsets() const override { return {9, 9, 9, 9}; }

  FindInPageToolbar* findInPageToolbar() const override { return const_cast<FindInPageHeader_iPad*>(this); }
  std::shared_ptr<ToolbarDelegate> toolbarDelegate() const override { return toolbarDelegate_.lock(); }
  void setToolbarDelegate(const std::shared_ptr<ToolbarDelegate>& delegate) override { toolbarDelegate_ = delegate; }
  sdk::Button* findInPagePreviousButton() const override { return previous_.get(); }
  sdk::Button* findInPageNextButton() const override { return next_.get(); }
  sdk::Button* findInPageStopButton() const override { return stop_.get(); }

  // [previous, next, Done].
  std::vector<std::shared_ptr<sdk::Button>> buttons() const { return {previous_, next_, stop_}; }
  std::vector<std::shared_ptr<sdk::Button>> leftButtons() const { return {previous_, next_}; }
  std::vector<std::shared_ptr<sdk::Button>> rightButtons() const { return {stop_}; }

  void setIncognito(bool incognito) override;
  void layoutSubviews() override;
  void didTapButton(sdk::Button* button);
  // Reported once, when the press begins.
  void didLongPressedButton(sdk::GestureRecognizer* recognizer);

 protected:
  friend class FindInPageHeader;
  FindInPageHeader_iPad() = default;
  void init() override;

 private:
  std::shared_ptr<zarvo::ToolbarButton> buttonWithImageNamed(const std::string& image, const char* label);

  std::weak_ptr<ToolbarDelegate> toolbarDelegate_;
  std::shared_ptr<zarvo::ToolbarButton> previous_;
  std::shared_ptr<zarvo::ToolbarButton> next_;
  std::shared_ptr<zarvo::ToolbarButton> stop_;
};
