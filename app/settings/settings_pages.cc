/*
 * Makes the main menu's settings pages on request. The factory function moves its three arguments
 * into one object, which builds a new view at each call and hands it the kept page source, gallery
 * opener or counters. The byte totals go through the same counters as the data-savings page, so
 * both read one set of sources.
 */
#include "app/settings/settings_pages.h"

#include <memory>

#include "app/settings/settings_menu.h"
#include "bookmarks/add_bookmark_menu.h"

namespace zarvo {

namespace {

class SettingsPages : public MainMenuPages {
 public:
  SettingsPages(std::shared_ptr<BookmarkPageSource> bookmarkPage, std::function<void()> themeGalleryOpener,
                DataCounterSources counters)
      : bookmarkPage_(std::move(bookmarkPage)),
        themeGalleryOpener_(std::move(themeGalleryOpener)),
        counters_(std::move(counters)) {}

  std::shared_ptr<sdk::View> newDataSavingsPage() override { return std::make_shared<CompressionMenu>(counters_); }
  // Passed without std::move, so the opener is still there for the next settings page.
  std::shared_ptr<sdk::View> newSettingsPage() override { return std::make_shared<SettingsMenu>(themeGalleryOpener_); }
  // The sheet for the page on screen over the process's bookmarks.
  std::shared_ptr<sdk::View> newAddBookmarkPage() override {
    return AddBookmarkMenu::make(nullptr, nullptr, nullptr, bookmarkPage_);
  }
  void getTotalCompressedBytes(int64_t* compressed, int64_t* uncompressed) override {
    CompressionMenu::getTotalCompressedBytes(counters_, compressed, uncompressed);
  }
  // A source without a proxySetUp callback counts as set up, and checking first avoids calling an
  // empty callback.
  bool isCompressingProxySetUp() override { return !counters_.proxySetUp || counters_.proxySetUp(); }

 private:
  std::shared_ptr<BookmarkPageSource> bookmarkPage_;
  std::function<void()> themeGalleryOpener_;
  DataCounterSources counters_;
};

}  // namespace

std::shared_ptr<MainMenuPages> NewSettingsPages(std::shared_ptr<BookmarkPageSource> bookmarkPage,
                                                std::function<void()> themeGalleryOpener, DataCounterSources counters) {
  return std::make_shared<SettingsPages>(std::move(bookmarkPage), std::move(themeGalleryOpener), std::move(counters));
}

}  // namespace zarvo
