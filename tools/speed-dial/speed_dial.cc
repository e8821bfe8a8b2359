// speed-dial: the Speed Dial grid over a home's favorites stores, headless. It loads the
// grid as a new tab shows it, carries out the actions in the order given (adding a site,
// dragging an icon with a finger to another slot, onto another icon or onto the recycle
// target, opening a folder in place, reordering and renaming it there), writes the stores
// and lists the top level when asked.
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "sdk/base/utf_string_conversions.h"
#include "sdk/foundation/app_home.h"
#include "sdk/foundation/run_loop.h"
#include "sdk/uikit/testing/scene.h"
#include "sdk/uikit/testing/time.h"
#include "sdk/uikit/testing/touches.h"
#include "services/threads/chromium_thread.h"
#include "startpage/speeddial/favorite_icon.h"
#include "startpage/speeddial/favorites_view.h"
#include "startpage/speeddial/folder_view.h"
#include "startpage/speeddial/recycle_view.h"
#include "startpage/speeddial/testing/finger.h"
#include "stores/favorites_db/favorites_db.h"
#include "stores/mobile_favorites/mobile_favorites.h"
#include "stores/store_util/testing/store_test_util.h"
#include "tools/cli/cli.h"

namespace {

// The command line is parsed in full before a store is touched, so a bad argument changes nothing
// on disk. A FavoritesView is then put in a test window and the actions are replayed on it, most
// of them as simulated touches, with positions turned into screen points from the icons as they
// lie at that moment. Settle runs after each completed action, because the next one measures the
// grid and reads the tree the last one left. The first failure sets the exit status and ends the
// replay, while the final flush and teardown still run.
const cli::Program kProgram("speed-dial",
                            "usage: speed-dial --home DIR [ACTION]...\n"
                            "Loads the Speed Dial grid over the favorites stores of the home DIR and\n"
                            "carries out the actions in order; positions count the top level from 0.\n"
                            "  --add TITLE URL   adds a site at the end of the top level\n"
                            "  --drag FROM TO    drags the icon at FROM to the slot TO; TO \"bin\" drops\n"
                            "                    it onto the recycle target\n"
                            "  --drop FROM ONTO  drags the icon at FROM onto the icon at ONTO (a site\n"
                            "                    onto a site makes a folder, onto a folder files it)\n"
                            "  --open POS        taps the folder at POS, which opens in place\n"
                            "  --drag-in FROM TO drags the open folder's icon at FROM to its slot TO\n"
                            "  --rename TITLE    types TITLE as the open folder's name\n"
                            "  --list            prints the top level, one item a line (a folder as\n"
                            "                    \"[title]\" followed by its items, indented)\n");

// The root as the grid reaches it here: the window carries dragged icons; nothing opens.
class ToolRoot : public zarvo::StartPageRoot {
 public:
  // The window is not owned, so it must outlive the root; main declares the scene first, which
  // destroys it last.
  explicit ToolRoot(sdk::View* window) : window_(window) {}
  sdk::View* dragContainer() const override { return window_; }
  sdk::EdgeInsets startPageInsets() const override { return {}; }
  sdk::CGRect startPageTitleBarFrame() const override {
    // The strip spans the top 64 points. main places the grid directly below it and aims a drop on
    // the bin at its middle.
    return sdk::CGRectMake(0, 0, window_->bounds().size.width, kTitleBarHeight);
  }
  void setTitleBarHidden(bool, bool) override {}
  void showThemeGallery() override {}
  void openBookmarks() override {}
  void openURL(const sdk::URL&, const std::string&, const std::shared_ptr<sdk::View>&, PageLoadReason) override {}
  void openURLInNewTab(const sdk::URL&) override {}
  void copyURL(const sdk::URL&) override {}
  void openFavorite(mobile::Favorite*, const std::shared_ptr<sdk::View>&) override {}
  static constexpr sdk::CGFloat kTitleBarHeight = 64;

 private:
  sdk::View* window_;
};

// Lets the store threads and the main loop finish the work they hand each other. A task on one may
// post to another that has already had its turn, so one pass is not enough and the sequence is
// repeated.
void Settle(FavoritesView& view) {
  for (int round = 0; round < 6; ++round) {
    // Asked for again each round, since it can be null; the main loops then still run, which is
    // where the view can make progress.
    if (FavoritesDB* db = view.favoritesDB()) {
      zarvo::FlushRunner(db->dbThread()->proxy());
      zarvo::FlushRunner(db->fileThread()->proxy());
    }
    sdk::RunLoop::main().runUntilIdle();
    sdk_test::runUntilIdle();
  }
  // Layout comes last, so that the icon centres the next action aims at reflect the settled
  // contents.
  view.layoutIfNeeded();
}

// Walks the model tree rather than the icons, depth first, adding two spaces of indent for each
// level of folder.
void List(mobile::Folder* folder, const std::string& indent) {
  for (int i = 0; i < folder->GetChildCount(); ++i) {
    mobile::Favorite* item = folder->GetChild(i);
    const std::string title = base::UTF16ToUTF8(item->GetTitle());
    // Type 1 marks a folder, and the cast below relies on this test.
    if (item->GetType() == 1) {
      std::printf("%s[%s]\n", indent.c_str(), title.c_str());
      List(static_cast<mobile::Folder*>(item), indent + "  ");
    } else {
      std::printf("%s%s %s\n", indent.c_str(), title.c_str(), item->GetURL().spec().c_str());
    }
  }
}

bool Position(const std::string& text, size_t count, size_t* position) {
  // Digits only, so "-1" and "bin" are refused, and at most six of them, which keeps stoul from
  // throwing: the largest value is 999999.
  if (text.empty() || text.find_first_not_of("0123456789") != std::string::npos || text.size() > 6) return false;
  *position = std::stoul(text);
  // The output is already written when this fails, so callers may use it only after a true result.
  // With a count of 0 every position is refused.
  return *position < count;
}

}  // namespace

int main(int argc, char** argv) {
  if (kProgram.helpAsked(argc, argv)) return 0;
  std::string home;
  std::vector<std::vector<std::string>> actions;
  for (int i = 1; i < argc; ++i) {
    bool missing = false;
    if (cli::Program::optionValue(argc, argv, &i, "--home", &home, &missing)) {
      if (missing) return kProgram.usageError("--home needs a folder");
      continue;
    }
    const std::string action = argv[i];
    // The number of words that follow the action; -1 stands for an unknown one.
    const int operands = action == "--list"                                                                       ? 0
                         : action == "--open" || action == "--rename"                                             ? 1
                         : action == "--add" || action == "--drag" || action == "--drop" || action == "--drag-in" ? 2
                                                                                                                  : -1;
    if (operands < 0) return kProgram.usageError("unknown argument " + action);
    // With "--home d --drag 1", argc is 5 and --drag sits at 3; 3 + 2 reaches 5, so the second
    // operand is absent.
    if (i + operands >= argc) return kProgram.usageError(action + " needs " + std::to_string(operands) + " operands");
    std::vector<std::string> words{action};
    // Operands are taken as they stand, even with leading dashes: "--rename --list" gives the
    // folder the name "--list".
    for (int k = 0; k < operands; ++k) words.push_back(argv[++i]);
    actions.push_back(words);
  }
  // Tested after the loop, so --home may stand before, between or after the actions.
  if (home.empty()) return kProgram.usageError("--home is required");
  // The bundle (the folders' names) is found as for zarvo itself.
  std::string whyNot;
  // Only the program name and the home are passed on; the actions stay out of the launch
  // arguments.
  std::vector<std::string> launch{argv[0], "--home", home};
  if (!sdk::AppHome::setupFromLaunch(&launch, &whyNot)) return kProgram.fail(whyNot);

  // The block below ends the view, root and scene, in that order, before the output is flushed and
  // the status returned.
  int status = 0;
  {
    sdk_test::TestScene scene;
    ChromiumThread::setupUIThread();
    auto root = std::make_shared<ToolRoot>(scene.window());
    const sdk::CGRect window = scene.window()->bounds();
    std::shared_ptr<FavoritesView> view =
        FavoritesView::make(sdk::CGRectMake(0, ToolRoot::kTitleBarHeight, window.size.width,
                                            window.size.height - ToolRoot::kTitleBarHeight),
                            root, std::weak_ptr<zarvo::StartPageHost>(), std::weak_ptr<HistoryDB>());
    scene.window()->addSubview(view);
    // The load has to run its course before the check below can judge it.
    Settle(*view);
    if (!view->favoritesDB() || !view->isLoaded()) {
      // No return here: the status stops the loop at its first action, and the teardown is still
      // reached.
      status = kProgram.fail(home + ": the favorites stores did not load");
    }
    mobile::Favorites* tree = mobile::Favorites::GetInstance();
    for (const std::vector<std::string>& action : actions) {
      if (status != 0) break;
      // Counted afresh for each action, since adding, dropping or binning changes how many icons
      // the top level has.
      const size_t count = view->icons().size();
      if (action[0] == "--list") {
        List(tree->GetRoot(), "");
      } else if (action[0] == "--add") {
        if (!view->addFavoriteFromBrowser(action[1], action[2]))
          status = kProgram.fail(action[2] + ": the favorites refused the site");
      } else if (action[0] == "--open") {
        size_t at = 0;
        FolderIcon* folder = nullptr;
        // A bad position and an icon that is no folder both leave the pointer null, so one test
        // covers them. The bookmarks folder is refused too.
        if (Position(action[1], count, &at)) folder = static_cast<FavoriteIcon*>(view->icons()[at].get())->folderIcon();
        if (!folder || folder->isBookmarks()) {
          status = kProgram.usageError("--open " + action[1] + ": no folder there");
          break;
        }
        sdk_test::tap(speeddial_test::ScreenCentre(*folder));
        // Moves time just past the opening animation, so a following --rename or --drag-in meets a
        // fully opened folder.
        sdk_test::advance(FavoritesView::kExpandDuration + 0.1);
      } else if (action[0] == "--rename" || action[0] == "--drag-in") {
        FolderIcon* folder = view->expandIcon();
        if (!folder || !folder->folderView()) {
          status = kProgram.usageError(action[0] + ": no folder is open");
          break;
        }
        if (action[0] == "--rename") {
          sdk::TextField* field = folder->folderView()->textField().get();
          // The field takes focus, then the text, then ends editing, the order of a user typing. A
          // refusal of focus is reported as a folder that cannot be renamed.
          if (!field->becomeFirstResponder()) {
            status = kProgram.fail(action[1] + ": the open folder cannot be renamed");
            break;
          }
          field->setText(action[1]);
          field->endEditing(true);
        } else {
          // Positions here count the open folder's own icons, not the top level.
          const IconGrid& grid = *folder->grid();
          size_t from = 0, to = 0;
          if (!Position(action[1], grid.icons().size(), &from) || !Position(action[2], grid.icons().size(), &to)) {
            status = kProgram.usageError("--drag-in " + action[1] + " " + action[2] + ": no such position");
            break;
          }
          sdk::CGPoint target = speeddial_test::ScreenCentre(*grid.icons()[to]);
          // The finger stops beyond the target's centre in the direction of travel: with an icon
          // size of 60 that is 45 points right for a later slot, or left for an earlier one.
          target.x += (to > from ? 1 : -1) * grid.iconSize() * 0.75;
          speeddial_test::DragTo(*grid.icons()[from], target);
        }
      } else {
        size_t from = 0, to = 0;
        // "bin" is special to --drag alone; "--drop 2 bin" goes on to the position check and fails
        // there.
        const bool toBin = action[0] == "--drag" && action[2] == "bin";
        if (!Position(action[1], count, &from) || (!toBin && !Position(action[2], count, &to))) {
          status = kProgram.usageError(action[0] + " " + action[1] + " " + action[2] + ": no such position");
          break;
        }
        const Icon& icon = *view->icons()[from];
        sdk::CGPoint target;
        if (toBin) {
          target = sdk::CGPointMake(window.size.width / 2, ToolRoot::kTitleBarHeight / 2);
        } else {
          // --drop keeps this exact centre, so the dragged icon lands on the other one.
          target = speeddial_test::ScreenCentre(*view->icons()[to]);
          // A reorder rests past the middle of the slot, off the icon's own middle, where no
          // icon takes the drop.
          if (action[0] == "--drag") target.x += (to > from ? 1 : -1) * view->iconSize() * 0.75;
        }
        speeddial_test::DragTo(icon, target);
      }
      Settle(*view);
    }
    // Reached after a failed action as well, so the changes made before it are still written; the
    // Settle that follows gives the store threads time to do so.
    view->flush();
    Settle(*view);
    view->removeFromSuperview();
  }
  std::fflush(nullptr);
  // The stores' threads are stopped by their owner; the tree lives to the process's end.
  return status;
}
