// The tablet's root view: the page fills the browser container under the title bar.
//
// Main thread only.
#pragma once

#include <memory>

#include "app/root/main_view.h"

class MainView_iPad : public MainView {
 public:
  explicit MainView_iPad(const sdk::CGRect& frame) : MainView(frame) {}
  const char* className() const override { return "MainView_iPad"; }
  // The foreground content host fills the browser container; the old one leaves it.
  void setBrowser(std::shared_ptr<zarvo::ContentBrowserView> browser) override;
  void layoutSubviews() override;
};
