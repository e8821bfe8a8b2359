// One row of the suggestion list: the mark of the row's source on the left, the title
// with its matched parts in bold, under it the address (rows of Speed Dial and history),
// the search engine's name after the title of a search row, and on the right an arrow
// that copies the row's completion into the address field without leaving it. The list
// fills each cell from the program's answers and reuses cells; a cell builds its labels
// once per layout after a change.
//
// Main thread only.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "sdk/foundation/url.h"
#include "sdk/uikit/button.h"
#include "sdk/uikit/image_view.h"
#include "sdk/uikit/label.h"
#include "sdk/uikit/table_view_cell.h"
#include "toolkit/categories/incognito.h"

// What the list asks of the address field that owns it.
class SuggestionDelegate {
 public:
  virtual ~SuggestionDelegate() = default;
  // A row was chosen (endEditing true) or its arrow tapped (false).
  virtual void showCompletion(const std::string& completion, bool endEditing) = 0;
  // A tap on the list outside its rows.
  virtual void suggestionCancelAreaTapped() = 0;
  // The program asks to open an address; one to be posted carries its body
  // (zarvo::postData).
  virtual void openSuggestionURL(const sdk::URL& url) = 0;
  // The user started to drag the list.
  virtual void hideKeyboard() = 0;
};

// The arrow's button: clear, or the skin's selection colour while pressed.
class OmnibarSuggestionButton : public sdk::Button {
 public:
  OmnibarSuggestionButton();
  const char* className() const override { return "OmnibarSuggestionButton"; }
  void setHighlighted(bool highlighted) override;
};

class SuggestionCell : public sdk::TableViewCell, public zarvo::Incognito {
 public:
  // Source ids of the program's rows.
  enum Source { kSpeedDial = 0, kBookmarks = 1, kHistory = 2, kSearchEngine = 5, kWeb = 6 };
  static constexpr char kArrowImage[] = "skin/omnibar/results/copy-arrow";
  // The picture of a source's rows; null for a source without one.
  static const char* imageNameForSource(int source);
  // Margin (left of the icon, right of the arrow) and spacing (icon to text, text to arrow).
  static double margin();
  static double spacing();

  SuggestionCell(sdk::TableViewCellStyle style, std::string reuseIdentifier);
  const char* className() const override { return "SuggestionCell"; }

  bool isIncognito() const override { return incognito_; }
  // Both pictures are taken again, from the skin of the new mode.
  void setIncognito(bool incognito) override;

  const std::vector<std::string>& titleFragments() const { return titleFragments_; }
  void setTitleFragments(std::vector<std::string> fragments);
  const std::optional<std::vector<std::string>>& urlFragments() const { return urlFragments_; }
  void setUrlFragments(std::optional<std::vector<std::string>> fragments);
  const std::string& searchEngineName() const { return searchEngineName_; }
  void setSearchEngineName(std::string name);
  int source() const { return source_; }
  void setSource(int source);
  const std::string& completion() const { return completion_; }
  void setCompletion(std::string completion) { completion_ = std::move(completion); }
  std::shared_ptr<SuggestionDelegate> suggestionDelegate() const { return delegate_.lock(); }
  void setSuggestionDelegate(std::weak_ptr<SuggestionDelegate> delegate) { delegate_ = std::move(delegate); }
  bool needsRebuild() const { return needsRebuild_; }

  // The views, for the list and its tests.
  const std::shared_ptr<sdk::View>& titleView() const { return titleView_; }
  const std::shared_ptr<sdk::View>& urlView() const { return urlView_; }
  const std::shared_ptr<sdk::ImageView>& sourceIcon() const { return sourceIcon_; }
  const std::shared_ptr<sdk::ImageView>& rightIcon() const { return rightIcon_; }
  const std::shared_ptr<OmnibarSuggestionButton>& rightButton() const { return rightButton_; }
  const std::shared_ptr<sdk::View>& highlightView() const { return highlightView_; }

  void updateSuggestionIcon();
  void rebuildLabels();
  void layoutSubviews() override;
  void setHighlightedAnimated(bool highlighted, bool animated) override;
  void onRightButtonTapped();

 private:
  // One line of alternating bold (even) and light (odd) fragments into the view.
  void rebuildLabelFragments(const std::vector<std::string>& fragments, sdk::View& view, bool asURL);

  // The label of a line and the width it takes whole.
  struct Line {
    std::shared_ptr<sdk::Label> label;
    double width = 0;
  };

  bool incognito_ = false;
  bool needsRebuild_ = false;
  std::weak_ptr<SuggestionDelegate> delegate_;
  std::vector<std::string> titleFragments_;
  std::optional<std::vector<std::string>> urlFragments_;
  std::string searchEngineName_;
  int source_ = -1;
  std::string completion_;
  std::shared_ptr<sdk::View> highlightView_;
  std::shared_ptr<sdk::View> titleView_;
  std::shared_ptr<sdk::View> urlView_;
  std::shared_ptr<sdk::ImageView> sourceIcon_;
  std::shared_ptr<sdk::ImageView> rightIcon_;
  std::shared_ptr<OmnibarSuggestionButton> rightButton_;
  Line titleLine_;
  Line urlLine_;
};
