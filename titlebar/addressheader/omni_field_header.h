// OmniFieldHeader: the title bar's row that holds the address field and owns the
// suggestion list, the controller of address editing. It starts and ends the field's
// edit animations, keeps the field's icons in step with the text and the page, asks the
// list for suggestions once typing pauses for 0.4 seconds, applies completions chosen in
// the list, and on Return hands the typed text, untrimmed, to its delegate (the title
// bar), which passes it to the root controller: the choice between an address and a
// search is the root controller's.
//
// One row per process (instance()): OmniFieldHeader_iPad on a tablet, which adds the back,
// forward, Speed Dial and menu buttons around the field and grows the field from 34 to 40
// points while editing.
//
// Main thread only.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "sdk/foundation/notification_center.h"
#include "sdk/foundation/run_loop.h"
#include "sdk/uikit/gesture_recognizer.h"
#include "tabs/content_host.h"
#include "titlebar/addressfield/omni_field.h"
#include "titlebar/addressheader/omni_field_delegate.h"
#include "titlebar/rows/bottom_bar.h"
#include "titlebar/rows/header.h"
#include "titlebar/rows/title_bar_headers.h"
#include "titlebar/suggestions/suggestion_cell.h"
#include "titlebar/suggestions/suggestion_view.h"
#include "toolkit/buttons/toolbar_button.h"
#include "toolkit/categories/incognito.h"

class OmniFieldHeader : public TextFieldHeader,
                        public SuggestionDelegate,
                        public BrowserMetadataListener,
                        public zarvo::Incognito {
 public:
  // Typing must pause this long before the list is asked.
  static constexpr double kQueryDelay = 0.4;
  // The list is asked about this many UTF-16 units of the text at most: a paste may run to
  // megabytes, and the program and the suggestion sources go through a query character by
  // character, while a suggestion shows no more than a line of it.
  static constexpr size_t kMaxQueryLength = 4096;

  // The one row, made on first use for the device of that moment.
  static std::shared_ptr<OmniFieldHeader> instance();
  // Forgets the row, so that the next instance() makes one anew. For tests.
  static void resetForTesting();

  ~OmniFieldHeader() override;

  const char* className() const override { return "OmniFieldHeader"; }
  sdk::EdgeInsets headerInsets() const override { return {4, 9, 3, 9}; }

  const std::shared_ptr<OmniField>& omniField() const { return omniField_; }
  const std::shared_ptr<SuggestionView>& suggestionView() const { return suggestionView_; }
  std::shared_ptr<OmniFieldDelegate> delegate() const { return delegate_.lock(); }
  // The bar that holds the row, set when the row joins it.
  void setDelegate(std::weak_ptr<OmniFieldDelegate> delegate) { delegate_ = std::move(delegate); }
  // A suggestion request waits.
  bool hasPendingQuery() const { return queryTimer_ != nullptr; }

  bool isIncognito() const override { return incognito_; }
  // The list, then the field.
  void setIncognito(bool incognito) override;
  // The row's own state, then the field's.
  void setAnimating(bool animating) override;

  // The foreground page: while not editing the field shows its address (nothing for a
  // file or an internal page such as the start page), and the icons follow.
  // The row is the process's and outlives the application's tabs: it keeps the page's
  // host weakly, so that a host the tab model let go is not kept alive by the row.
  void browserMetadataDidChange(const std::shared_ptr<TabContentHost>& browser) override;
  std::shared_ptr<TabContentHost> activeBrowser() const { return activeBrowser_.lock(); }
  // Editing: a search or a globe icon by the text, nothing on the right, no padlock. Not
  // editing: a start page shows the search icon alone; another page the globe (tablet
  // only), stop while loading or reload, and its padlock.
  void updateOmniFieldIcons();
  // Nothing while the field animates; else the icons, the clear button, the list's glass,
  // and a new 0.4-second wait before the list is asked for the trimmed text, cut to
  // kMaxQueryLength (an empty one clears the list at once).
  void onEditingChanged(sdk::Control* sender);

  void textFieldDidBeginEditing(sdk::TextField* field) override;
  void textFieldDidEndEditing(sdk::TextField* field) override;
  // The text, untrimmed, to the field as its query and to the delegate's search; editing
  // ends and the list closes; no request follows. Never a line break in the field.
  bool textFieldShouldReturn(sdk::TextField* field) override;
  // Typing closes the keyboard accessory's engine row, then the base answers.
  bool textFieldShouldChangeCharactersInRange(sdk::TextField* field, sdk::TextRange range,
                                              const std::string& replacement) override;

  // The field ends editing, then the delegate hears of it.
  virtual void endEditing();
  // Only while editing: ends it, closes the list and shows the caret.
  void forceEndEditing() override;

  // From the list: a row's arrow (the text for more typing) or a row (editing ends).
  void showCompletion(const std::string& completion, bool endEditing) override;
  void suggestionCancelAreaTapped() override { forceEndEditing(); }
  void openSuggestionURL(const sdk::URL& url) override;
  // The list began to scroll: the accessory's engine row closes, the keyboard is minimized.
  void hideKeyboard() override;

  void onLeftIconTapped();
  void onRightIconTapped();
  void onDefaultSearchEngineChanged();

 protected:
  OmniFieldHeader();
  // What needs the row shared: the field's delegate and targets, the list's delegate, the
  // engine notification.
  virtual void init();
  // Steps of the beginning of editing shared by phone and tablet (after the field's
  // animation has started).
  void didBeginEditingCommon(sdk::TextField* field);
  virtual bool isTabletRow() const { return false; }
  void dropQueryTimer();
  // The suggestion list opens over the row's new root.
  void rootDidChange() override;

 private:
  std::weak_ptr<TabContentHost> activeBrowser_;
  std::shared_ptr<sdk::Timer> queryTimer_;
  std::shared_ptr<SuggestionView> suggestionView_;
  bool incognito_ = false;
  std::shared_ptr<OmniField> omniField_;
  std::weak_ptr<OmniFieldDelegate> delegate_;
};

class OmniFieldHeader_iPad : public OmniFieldHeader, public MainToolbar {
 public:
  static constexpr double kEditResizeDuration = 0.4;
  static constexpr sdk::CGFloat kEditingFieldHeight = 40;

  const char* className() const override { return "OmniFieldHeader_iPad"; }
  sdk::EdgeInsets headerInsets() const override { return {9, 9, 9, 9}; }

  // [back, forward, Speed Dial, menu].
  std::vector<std::shared_ptr<sdk::Button>> buttons() const { return {back_, forward_, speedDial_, menu_}; }
  std::vector<std::shared_ptr<sdk::Button>> leftButtons() const { return {back_, forward_}; }
  std::vector<std::shared_ptr<sdk::Button>> rightButtons() const { return {speedDial_, menu_}; }

  std::shared_ptr<ToolbarDelegate> toolbarDelegate() const override { return toolbarDelegate_.lock(); }
  void setToolbarDelegate(const std::shared_ptr<ToolbarDelegate>& delegate) override { toolbarDelegate_ = delegate; }
  const std::shared_ptr<zarvo::ToolbarButton>& backButton() const override { return back_; }
  const std::shared_ptr<zarvo::ToolbarButton>& forwardButton() const override { return forward_; }
  const std::shared_ptr<zarvo::ToolbarButton>& menuButton() const override { return menu_; }
  const std::shared_ptr<zarvo::ToolbarButton>& favoritesButton() const override { return speedDial_; }
  // The tablet's tabs live in the tab strip: null.
  const std::shared_ptr<zarvo::ToolbarButton>& tabsButton() const override { return tabs_; }
  void updateButtons() override {}

  void setIncognito(bool incognito) override;
  // 40 points while the field edits, else the rows' default.
  sdk::CGFloat textFieldHeight() const;
  // The field between the two button groups; while editing the buttons lie outside.
  void layoutSubviews() override;
  void textFieldDidBeginEditing(sdk::TextField* field) override;
  void endEditing() override;

  void didTapButton(sdk::Button* button);
  // Reported once, when the press begins.
  void didLongPressedButton(sdk::GestureRecognizer* recognizer);

 protected:
  friend class OmniFieldHeader;
  OmniFieldHeader_iPad() = default;
  void init() override;
  bool isTabletRow() const override { return true; }

 private:
  std::shared_ptr<zarvo::ToolbarButton> buttonWithImageNamed(const std::string& image, const char* label);

  std::shared_ptr<zarvo::ToolbarButton> back_;
  std::shared_ptr<zarvo::ToolbarButton> forward_;
  std::shared_ptr<zarvo::ToolbarButton> speedDial_;
  std::shared_ptr<zarvo::ToolbarButton> menu_;
  std::shared_ptr<zarvo::ToolbarButton> tabs_;
  std::weak_ptr<ToolbarDelegate> toolbarDelegate_;
};
