// ForegroundBookmarkPage: the add-bookmark sheet's view of the page on screen, over the
// root controller's foreground browser and the main view's visible browser rectangle.
// The root area installs one when it makes the root controller.
//
// Main thread only.
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "bookmarks/bookmark_page_source.h"

class ForegroundBookmarkPage : public BookmarkPageSource {
 public:
  std::string pageTitle() const override;
  sdk::URL pageURL() const override;
  bool isVarkMode() const override;
  // None without a foreground browser; the page script's answer otherwise.
  void getStringifiedIconsList(std::function<void(std::optional<std::string>)> completion) override;
  std::shared_ptr<sdk::Image> captureVisibleRect() override;
};
