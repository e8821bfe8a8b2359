// ForegroundBookmarkPage: the add-bookmark sheet's view of the page on screen, over the
// root controller's foreground browser and the main view's visible browser rectangle.
// The root area gives one, over the controller it made, to the settings pages.
//
// Main thread only.
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "bookmarks/bookmark_page_source.h"

namespace zarvo {
class ContentBrowserView;
}  // namespace zarvo

class MainViewController;

class ForegroundBookmarkPage : public BookmarkPageSource {
 public:
  // The controller is held weakly: the page answers nothing once it is gone.
  explicit ForegroundBookmarkPage(std::weak_ptr<MainViewController> controller) : controller_(std::move(controller)) {}

  std::string pageTitle() const override;
  sdk::URL pageURL() const override;
  bool isVarkMode() const override;
  // None without a foreground browser; the page script's answer otherwise.
  void getStringifiedIconsList(std::function<void(std::optional<std::string>)> completion) override;
  std::shared_ptr<sdk::Image> captureVisibleRect() override;

 private:
  // The controller's foreground browser; null without one.
  zarvo::ContentBrowserView* browser() const;

  std::weak_ptr<MainViewController> controller_;
};
