// The menu toolkit for a person to look at and operate: a stack of menu pages under their
// navigation bar, over a dark backdrop. The first page has rows of every plain kind; its
// "Settings" row pushes a page with a switch and a slider bound to settings of the home's
// user defaults, and its "Name" row pushes the one-field editor of a name shown on the
// first page. Go back with the bar's back button or, on the phone, a swipe from the left
// edge.
//
//   toolkit-preview                               the desktop window (needs a display)
//   toolkit-preview --headless --screenshot F     draws the screen into the PNG file F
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
#include "toolkit/menus/menu_cell.h"
#include "toolkit/menus/menu_view.h"
#include "toolkit/menus/settings_cells.h"
#include "toolkit/menus/single_text_field_menu.h"
#include "toolkit/menus/stack_view.h"

namespace {

using sdk::CGRect;
using sdk::CGRectMake;
using zarvo::MenuObject;
using zarvo::MenuSections;

std::shared_ptr<sdk::View> Row(std::shared_ptr<sdk::View> cell) { return cell; }

class PreviewDelegate : public sdk::ApplicationDelegate {
 public:
  bool applicationDidFinishLaunchingWithOptions(sdk::Application*, const sdk::Value&) override {
    const CGRect screen = sdk::Screen::mainScreen()->bounds();
    window_ = std::make_shared<sdk::Window>(screen);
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
    root->view()->addSubview(stack_);
    root->view()->addSubview(bar);

    name_ = std::make_shared<sdk::TextField>();
    name_->setText("Zarvo");
    stack_->pushView(firstPage(), false);

    window_->setRootViewController(root);
    window_->makeKeyAndVisible();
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
    page->setSections({{std::string("Pages"), Row(settings)},
                       {std::string("Rows"), Row(nameRow_), Row(edit), Row(reset), Row(disabled)}});
    return page;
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

  std::shared_ptr<sdk::Window> window_;
  std::shared_ptr<zarvo::StackView> stack_;
  std::shared_ptr<sdk::TextField> name_;
  std::shared_ptr<zarvo::InfoMenuCell> nameRow_;
};

}  // namespace

int main(int argc, char** argv) {
  sdk::gtk::InstallGtkDesktopWindow();
  return sdk::ApplicationMain(argc, argv, [] { return std::make_shared<PreviewDelegate>(); });
}
