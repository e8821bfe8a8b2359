// The older client's bookmarks, which the program keeps: one folder per screen in a
// navigation controller presented over the interface (the root screen shows the top of
// them, -1). A folder's row opens its screen, a bookmark's row closes the screens and
// loads the bookmark in the tab in front (through the shell's services every screen is
// made with); a row's import button has the program convert
// that entry, and the convert button below the table converts the screen's folder (at the
// top: everything, into a folder of its own) and goes back a screen. Every screen asks the
// program for its folder's entries afresh each time it appears.
//
// Nothing opens the screens yet; the program's legacy exports answer everything shown.
//
// Main thread only.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

#include "browser/vark/vark_shell_services.h"
#include "sdk/uikit/table_view.h"
#include "sdk/uikit/table_view_cell.h"
#include "services/shell/view_controller.h"

namespace sdk {
class Button;
}  // namespace sdk

namespace zarvo {

// The top of the legacy bookmarks.
inline constexpr int32_t kLegacyBookmarksTop = -1;

class LegacyBookmarkCell : public sdk::TableViewCell {
 public:
  static constexpr char kReuseIdentifier[] = "bookmarkCell";

  static std::shared_ptr<LegacyBookmarkCell> create();
  LegacyBookmarkCell();

  int32_t id() const { return _id; }
  // Shows the entry: its title, and the folder picture for a folder.
  void setId(int32_t id);
  void setAction(std::function<void()> action) { _action = std::move(action); }
  // The import button's tap.
  void import();

  const std::shared_ptr<sdk::Button>& importButton() const { return _importButton; }

 private:
  int32_t _id = 0;
  std::function<void()> _action;
  std::shared_ptr<sdk::Button> _importButton;
};

class BookmarkViewController : public ViewController,
                               public sdk::TableViewDataSource,
                               public sdk::TableViewDelegate,
                               public std::enable_shared_from_this<BookmarkViewController> {
 public:
  // The screen of the folder (kLegacyBookmarksTop for the top); its bookmarks load through
  // the shell (null: they load nowhere), and so do those of the screens it opens.
  static std::shared_ptr<BookmarkViewController> create(std::shared_ptr<VarkShellServices> shell,
                                                        int32_t folder = kLegacyBookmarksTop);
  BookmarkViewController(std::shared_ptr<VarkShellServices> shell, int32_t folder);

  const char* className() const override { return "BookmarkViewController"; }

  void loadView() override;
  void viewWillAppear(bool animated) override;
  void viewWillLayoutSubviews() override;
  // The convert button's tap.
  void import();

  int64_t tableViewNumberOfRowsInSection(sdk::TableView* table, int64_t section) override;
  std::shared_ptr<sdk::TableViewCell> tableViewCellForRowAtIndexPath(sdk::TableView* table,
                                                                     const sdk::IndexPath& path) override;
  void tableViewDidSelectRowAtIndexPath(sdk::TableView* table, const sdk::IndexPath& path) override;

  int32_t folder() const { return _folder; }
  const std::vector<int32_t>& items() const { return _items; }
  const std::shared_ptr<sdk::TableView>& tableView() const { return _tableView; }
  const std::shared_ptr<sdk::Button>& convertButton() const { return _convertButton; }

 private:
  void fetchItems();

  std::shared_ptr<VarkShellServices> _shell;
  int32_t _folder;
  std::vector<int32_t> _items;
  std::shared_ptr<sdk::TableView> _tableView;
  std::shared_ptr<sdk::Button> _convertButton;
};

}  // namespace zarvo
