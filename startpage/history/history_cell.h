// HistoryCell: one 44-point row of the history page: a visit (its time right-aligned in
// the time column, the title and below it the address) or a host group (the number of
// visits in a round bubble in the time column, the host and below it the span of the
// visits). An expanded group shows only its host, inside the bubble stretched around it;
// its members follow as rows of their own. Colours come from the skin and follow its
// changes.
//
// Geometry, with c = the time column's width + 30 the left edge of the text: the title at
// (c, 5), or (c, 15) when expanded, cut to W - c - 20; the address at (c, 20); the time
// ends at c - 10 level with the title's bottom; the 30-point bubble is centred on
// (c / 2 + 5, H / 2) with the count 4 points inside it.
//
// Main thread only.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "sdk/uikit/collection_view_cell.h"
#include "sdk/uikit/label.h"

class BubbleView;
class HistoryView;
namespace zarvo {
class SeparatorView;
}

class HistoryCell : public sdk::CollectionViewCell {
 public:
  // A group's expanding and collapsing: the title cross-fades and the row moves into
  // place, easing out.
  static constexpr double kExpandDuration = 0.3;
  static constexpr sdk::CGFloat kSeparatorInset = 10;

  explicit HistoryCell(const sdk::CGRect& frame);
  ~HistoryCell() override;

  const char* className() const override { return "HistoryCell"; }

  const std::shared_ptr<sdk::Label>& titleLabel() const { return titleLabel_; }
  const std::shared_ptr<sdk::Label>& subtitleLabel() const { return subtitleLabel_; }
  const std::shared_ptr<sdk::Label>& timeLabel() const { return timeLabel_; }
  const std::shared_ptr<sdk::Label>& countLabel() const { return countLabel_; }
  const std::shared_ptr<BubbleView>& bubble() const { return bubble_; }
  const std::shared_ptr<zarvo::SeparatorView>& separator() const { return separator_; }
  const std::shared_ptr<sdk::View>& titleContainer() const { return titleContainer_; }

  int64_t timestampWidth() const { return timestampWidth_; }
  // A new width lays the row out again.
  void setTimestampWidth(int64_t width);
  bool isGroup() const { return isGroup_; }
  // A group shows its count and bubble and a bold title; a visit its time.
  void setIsGroup(bool group);
  bool isExpanded() const { return expanded_; }
  // Without animation the caller lays the row out.
  void setExpanded(bool expanded) { setExpanded(expanded, false); }
  void setExpanded(bool expanded, bool animated);

  void skinDidChange();
  void layoutSubviews() override;

  // The page the edit menu's actions go to; held weakly.
  void setHistoryView(std::weak_ptr<HistoryView> view) { historyView_ = std::move(view); }
  bool canPerformAction(const std::string& action, const void* sender) override;
  bool performAction(const std::string& action, const void* sender) override;

 private:
  std::shared_ptr<sdk::Label> addLabelWithFontSize(sdk::CGFloat size, int weight);
  std::shared_ptr<zarvo::SeparatorView> addSeparatorLineWithInset(sdk::CGFloat inset, bool hairline);

  std::shared_ptr<sdk::View> titleContainer_;
  bool expanded_ = false;
  bool isGroup_ = false;
  std::shared_ptr<sdk::Label> titleLabel_;
  std::shared_ptr<sdk::Label> subtitleLabel_;
  std::shared_ptr<sdk::Label> timeLabel_;
  std::shared_ptr<sdk::Label> countLabel_;
  std::shared_ptr<BubbleView> bubble_;
  std::shared_ptr<zarvo::SeparatorView> separator_;
  int64_t timestampWidth_ = 0;
  std::weak_ptr<HistoryView> historyView_;
};
