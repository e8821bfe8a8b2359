// The tablet's root view: the page fills the browser container under the title bar; the
// address row's buttons (back, forward, Speed Dial, menu) are its toolbar.
//
// Main thread only.
#pragma once

#include <memory>

#include "app/root/main_view.h"
#include "titlebar/addressheader/omni_field_header.h"

class MainView_iPad : public MainView {
 public:
  // The title bar asks the root (none: it asks nothing; held weakly); the tablet's theme
  // gallery pictures `speedDial`'s grid.
  MainView_iPad(const sdk::CGRect& frame, std::weak_ptr<TitleBarRoot> root,
                std::shared_ptr<ThemeGallerySpeedDial> speedDial);
  const char* className() const override { return "MainView_iPad"; }
  // The tablet's address row; null when the row was made for a phone.
  MainToolbar* toolbar() const override { return toolbar_.get(); }
  // The foreground content host fills the browser container; the old one leaves it.
  void setBrowser(std::shared_ptr<zarvo::ContentBrowserView> browser) override;
  void layoutSubviews() override;

 private:
  std::shared_ptr<OmniFieldHeader_iPad> toolbar_;
};
