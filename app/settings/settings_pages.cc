#include "app/settings/settings_pages.h"

#include <memory>

#include "app/settings/compression_menu.h"
#include "app/settings/settings_menu.h"
#include "runtime/device/nvx_localization.h"
#include "toolkit/menus/menu_cell.h"
#include "toolkit/menus/menu_view.h"
#include "toolkit/mainmenu/main_menu.h"

namespace zarvo {

namespace {

// BOOKMARKS STAND-IN: the add-bookmark page of the bookmark sheet, which replaces it. Until
// the sheet is built, the menu's bookmark row opens this page, whose one row says so.
class AddBookmarkPageStandIn : public MenuView {
 public:
  AddBookmarkPageStandIn() : MenuView(Text("IDS_MENU_ADD_TO_BOOKMARKS"), sdk::TableViewStyle::Grouped) {
    auto row = std::make_shared<MenuCell>(Text("IDS_ADD_BOOKMARK_NOT_BUILT"));
    row->setUserInteractionEnabled(false);
    setSections({{row}});
  }
  const char* className() const override { return "AddBookmarkPageStandIn"; }

 private:
  static std::string Text(const char* key) { return NvxLocalization_getString(key, -1); }
};

class SettingsPages : public MainMenuPages {
 public:
  std::shared_ptr<sdk::View> newDataSavingsPage() override { return std::make_shared<CompressionMenu>(); }
  std::shared_ptr<sdk::View> newSettingsPage() override { return std::make_shared<SettingsMenu>(); }
  std::shared_ptr<sdk::View> newAddBookmarkPage() override { return std::make_shared<AddBookmarkPageStandIn>(); }
  void getTotalCompressedBytes(int64_t* compressed, int64_t* uncompressed) override {
    CompressionMenu::getTotalCompressedBytes(compressed, uncompressed);
  }
};

}  // namespace

void InstallSettingsPages() { MainMenu::setPages(std::make_shared<SettingsPages>()); }

}  // namespace zarvo
