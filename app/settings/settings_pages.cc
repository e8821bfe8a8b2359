#include "app/settings/settings_pages.h"

#include <memory>

#include "app/settings/compression_menu.h"
#include "app/settings/settings_menu.h"
#include "bookmarks/add_bookmark_menu.h"

namespace zarvo {

namespace {

class SettingsPages : public MainMenuPages {
 public:
  std::shared_ptr<sdk::View> newDataSavingsPage() override { return std::make_shared<CompressionMenu>(); }
  std::shared_ptr<sdk::View> newSettingsPage() override { return std::make_shared<SettingsMenu>(); }
  // The sheet for the page on screen over the process's bookmarks.
  std::shared_ptr<sdk::View> newAddBookmarkPage() override { return AddBookmarkMenu::make(nullptr, nullptr); }
  void getTotalCompressedBytes(int64_t* compressed, int64_t* uncompressed) override {
    CompressionMenu::getTotalCompressedBytes(compressed, uncompressed);
  }
};

}  // namespace

std::shared_ptr<MainMenuPages> NewSettingsPages() { return std::make_shared<SettingsPages>(); }

}  // namespace zarvo
