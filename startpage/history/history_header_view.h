// HistoryHeaderView: the heading of one day of the history page ("TODAY", a date), in the
// skin's header font, read once when the view is made, and its header colour, read again
// when the skin changes.
//
// Main thread only.
#pragma once

#include <memory>
#include <string>

#include "sdk/uikit/collection_view_cell.h"
#include "sdk/uikit/label.h"

class HistoryHeaderView : public sdk::CollectionReusableView {
 public:
  explicit HistoryHeaderView(const sdk::CGRect& frame);
  ~HistoryHeaderView() override;

  const char* className() const override { return "HistoryHeaderView"; }

  const std::string& title() const { return title_; }
  void setTitle(const std::string& title);
  void skinDidChange();

  const std::shared_ptr<sdk::Label>& label() const { return label_; }

 private:
  std::shared_ptr<sdk::Label> label_;
  std::string title_;
};
