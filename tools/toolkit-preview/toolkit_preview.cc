// The menu toolkit and the popups for a person to look at and operate: a stack of menu
// pages under their navigation bar, over a dark backdrop. The first page has rows of every
// plain kind; its "Settings" row pushes a page with a switch and a slider bound to settings
// of the home's user defaults, and its "Name" row pushes the one-field editor of a name
// shown on the first page. Go back with the bar's back button or, on the phone, a swipe
// from the left edge. Its "Open a list" row opens a list popup pointing at the row (a
// touch outside closes it; a row shows a toast with its name), "Show a toast" a toast.
//
//   toolkit-preview                               the desktop window (needs a display)
//   toolkit-preview --headless --screenshot F     opens the list popup at once and draws
//                                                 the screen into the PNG file F
// and the launch options of sdk/uikit/application.h (--screen, --idiom, --zoom...).
#include <memory>
#include <string>
#include <vector>

#include "sdk/uikit/application.h"
#include "sdk/uikit/application_main.h"
#include "sdk/uikit/color.h"
#include "sdk/uikit/gtk/desktop_window.h"
#include "sdk/uikit/metrics.h"
#include "sdk/uikit/navigation_bar.h"
#include "sdk/uikit/screen.h"
#include "sdk/uikit/view_controller.h"
#include "sdk/uikit/window.h"
#include "services/shell/event_window.h"
#include "toolkit/menus/menu_cell.h"
#include "toolkit/menus/menu_view.h"
#include "toolkit/menus/settings_cells.h"
#include "toolkit/menus/single_text_field_menu.h"
#include "toolkit/menus/stack_view.h"
#include "toolkit/popups/popup_list_view.h"
#include "toolkit/popups/testing/popup_root.h"
#include "toolkit/popups/toast.h"

namespace {

using sdk::CGRect;
using sdk::CGRectMake;
using zarvo::MenuObject;
using zarvo::MenuSections;

std::shared_ptr<sdk::View> Row(std::shared_ptr<sdk::View> cell) { return cell; }

class PreviewDelegate : public sdk::ApplicationDelegate {
 public:
  bool applicationDidFinishLaunchingWithOptions(sdk::Application* application, const sdk::Value&) override {
    const CGRect screen = sdk::Screen::mainScreen()->bounds();
    window_ = std::make_shared<EventWindow>(screen);
    EventWindow::setInstance(window_);
    window_->setBackgroundColor(sdk::Color::colorWithRedGreenBlueAlpha(0.16, 0.2, 0.27, 1));
    auto root = std::make_shared<sdk::ViewController>();
    root->view()->setFrame(screen);
    root->view()->setBackgroundColor(window_->backgroundColor());

    const double top = sdk::metrics::kStatusBarHeight;
    auto bar = std::make_shared<sdk::NavigationBar>(CGRectMake(0, top, screen.size.width, sdk::metrics::kBarHeight));
    bar->setBarStyle(sdk::BarStyle::Black);
    bar->setAutoresizingMask(sdk::ViewAutoresizingFlexibleWidth);
    const double below = top + sdk::metrics::kBarHeight;
    stack_ = zarvo::StackView::initWithFrame(CGRectMake(0, below, screen.size.width, screen.size.height - below), bar);
    stack_->setAutoresizingMask(sdk::ViewAutoresizingFlexibleWidth | sdk::ViewAutoresizingFlexibleHeight);

    name_ = std::make_shared<sdk::TextField>();
    name_->setText("Zarvo");
    stack_->pushView(firstPage(), false);

    window_->setRootViewController(root);
    window_->makeKeyAndVisible();
    // After the key window, which the popup container registers with: the menus lie in
    // the root's content container, the popups above them.
    popupRoot_ = std::make_unique<zarvo_test::ScopedPopupRoot>(screen);
    (*popupRoot_)->container()->addSubview(stack_);
    (*popupRoot_)->container()->addSubview(bar);
    root->view()->addSubview((*popupRoot_).view());
    if (!application->launchOptions().screenshot.empty()) {
      root->view()->layoutIfNeeded();
      stack_->layoutIfNeeded();
      sdk::View::performWithoutAnimation([this] { openList(); });
    }
    return true;
  }

 private:
  std::shared_ptr<zarvo::MenuView> firstPage() {
    auto page = std::make_shared<zarvo::MenuView>("Menu", sdk::TableViewStyle::Plain);
    auto settings = std::make_shared<zarvo::ActionMenuCell>("Settings", [this](zarvo::ActionMenuCell*) {
      stack_->pushView(settingsPage(), true);
      return false;
    });
    settings->setAccessoryType(sdk::TableViewCellAccessoryType::DisclosureIndicator);
    nameRow_ = std::make_shared<zarvo::InfoMenuCell>("Name", name_->text());
    auto edit = std::make_shared<zarvo::ActionMenuCell>("Edit the name", [this](zarvo::ActionMenuCell*) {
      stack_->pushView(std::make_shared<NameEditor>(this), true);
      return false;
    });
    auto disabled = std::make_shared<zarvo::MenuCell>("Not available");
    disabled->setDisabled(true);
    auto reset = std::make_shared<zarvo::ActionMenuCell>(
        "Reset the name", std::optional<std::string>("The name goes back to Zarvo."), [this](zarvo::ActionMenuCell*) {
          setName("Zarvo");
          return false;
        });
    listRow_ = std::make_shared<zarvo::ActionMenuCell>("Open a list", [this](zarvo::ActionMenuCell*) {
      openList();
      return false;
    });
    auto toast = std::make_shared<zarvo::ActionMenuCell>("Show a toast", [](zarvo::ActionMenuCell*) {
      zarvo::Toast::toast("A toast leaves by itself after two seconds.");
      return false;
    });
    page->setSections({{std::string("Pages"), Row(settings)},
                       {std::string("Rows"), Row(nameRow_), Row(edit), Row(reset), Row(disabled)},
                       {std::string("Popups"), Row(listRow_), Row(toast)}});
    return page;
  }

  // A list popup pointing at its row.
  void openList() {
    auto list = std::make_shared<zarvo::PopupListView>();
    list->setTitle("Open in");
    for (const char* row : {"New tab", "Private tab", "Background tab", "Copy link", "Share"}) {
      list->addItem(std::make_shared<zarvo::PopupListItem>(
          row, nullptr, [name = std::string(row)] { zarvo::Toast::toast("Chose \"" + name + "\""); }));
    }
    list->openPointingAtView(listRow_.get(), zarvo::kPopupArrowUp, 0);
  }

  std::shared_ptr<zarvo::MenuView> settingsPage() {
    auto page = std::make_shared<zarvo::MenuView>("Settings", sdk::TableViewStyle::Plain);
    auto images = zarvo::SwitchMenuCell::initWithTitle("Load images", "Preview_LoadImages");
    auto quality =
        std::make_shared<zarvo::SliderMenuCell>(std::string("Image quality"), std::string("Preview_ImageQuality"),
                                                std::vector<std::string>{"Low", "Medium", "High"});
    page->setSections({{std::string("Bound to settings"), Row(images), Row(quality)}});
    return page;
  }

  void setName(const std::string& name) {
    name_->setText(name);
    nameRow_->detailTextLabel()->setText(name);
    nameRow_->setNeedsLayout();
  }

  // The editor of the name: popping it writes the field back, and the row follows.
  class NameEditor : public zarvo::SingleTextFieldMenu {
   public:
    explicit NameEditor(PreviewDelegate* preview)
        : SingleTextFieldMenu("Name", preview->name_, preview->stack_), preview_(preview) {}
    void willDisappear() override {
      SingleTextFieldMenu::willDisappear();
      preview_->setName(preview_->name_->text());
    }

   private:
    PreviewDelegate* preview_;
  };

  std::shared_ptr<EventWindow> window_;
  std::unique_ptr<zarvo_test::ScopedPopupRoot> popupRoot_;
  std::shared_ptr<zarvo::StackView> stack_;
  std::shared_ptr<sdk::TextField> name_;
  std::shared_ptr<zarvo::InfoMenuCell> nameRow_;
  std::shared_ptr<zarvo::ActionMenuCell> listRow_;
};

}  // namespace

// SIGINT and SIGTERM end the application, heard by its main loop, in every thread.
__attribute__((section(".preinit_array"), used)) static auto* const kBlockSignals =
    &sdk::BlockTerminationSignalsAtLoad;

int main(int argc, char** argv) {
  sdk::gtk::InstallGtkDesktopWindow();
  return sdk::ApplicationMain(argc, argv, [] { return std::make_shared<PreviewDelegate>(); });
}
