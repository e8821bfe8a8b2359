// What the tests of the menu overlay share: pages that answer the overlay as told, a stand-in
// for the shell's main menu page, a view that counts the touches reaching it, stack
// buttons, and the scene of an overlay in the
// application's key window over a fake root view (phone by default, a tablet on request).
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "sdk/foundation/app_home.h"
#include "sdk/foundation/user_defaults.h"
#include "sdk/uikit/color.h"
#include "sdk/uikit/device.h"
#include "sdk/uikit/key_commands.h"
#include "sdk/uikit/screen.h"
#include "sdk/uikit/testing/scene.h"
#include "sdk/uikit/testing/time.h"
#include "services/shell/event_window.h"
#include "toolkit/mainmenu/zarvo_menu.h"
#include "toolkit/root/testing/fake_root_view.h"

namespace zarvo::overlay_test {

// A page that answers the overlay's questions as told: its height limit, whether it hides
// the bar, its toolbar buttons (none: no toolbar); it counts its refreshes and its scrolls
// to the top.
class SizedPage : public sdk::View, public StackItem {
 public:
  SizedPage(double max, bool hides, std::optional<std::vector<std::shared_ptr<StackButton>>> buttons = std::nullopt)
      : max_(max), hides_(hides), buttons_(std::move(buttons)) {}
  bool respondsTo(StackItemMember member) const override {
    return member == StackItemMember::MaxHeight || member == StackItemMember::HidesNavBar ||
           member == StackItemMember::StackButtons || member == StackItemMember::UpdateCells ||
           member == StackItemMember::ScrollToTop;
  }
  double maxHeight() const override { return max_; }
  bool hidesNavBar() const override { return hides_; }
  std::optional<std::vector<std::shared_ptr<StackButton>>> stackButtons() const override { return buttons_; }
  void updateCells() override { updates++; }
  void scrollToTop() override { scrolls++; }
  int updates = 0;
  int scrolls = 0;

 private:
  double max_;
  bool hides_;
  std::optional<std::vector<std::shared_ptr<StackButton>>> buttons_;
};

// Stands in for the shell's main menu page, which lives above the toolkit, as the overlay
// sees it: no bar above it; on the phone a sheet kPhoneSheetHeight high (less in
// landscape) with a Close button that closes the overlay; on the tablet neither a limit nor
// a button. It counts its refreshes.
inline constexpr double kPhoneSheetHeight = 383;
inline constexpr double kPhoneSheetHeightLandscape = 230;

class MainMenuPageDouble : public sdk::View, public StackItem {
 public:
  MainMenuPageDouble() {
    if (sdk::Device::current().idiom != sdk::UserInterfaceIdiom::Phone) return;
    closeButton_ = StackButton::stackButtonWithTitle("Close", nullptr, [] { ZarvoMenu::instance()->close(); });
    closeButton_->setAccessibilityIdentifier("close_menu");
  }
  bool respondsTo(StackItemMember member) const override {
    return member == StackItemMember::MaxHeight || member == StackItemMember::HidesNavBar ||
           member == StackItemMember::StackButtons || member == StackItemMember::UpdateCells;
  }
  double maxHeight() const override {
    if (!closeButton_) return 0;
    RootView* root = RootView::instance();
    return root && root->isLandscape() ? kPhoneSheetHeightLandscape : kPhoneSheetHeight;
  }
  bool hidesNavBar() const override { return true; }
  std::optional<std::vector<std::shared_ptr<StackButton>>> stackButtons() const override {
    if (!closeButton_) return std::nullopt;
    return std::vector<std::shared_ptr<StackButton>>{closeButton_};
  }
  void updateCells() override { updates++; }
  int updates = 0;

 private:
  std::shared_ptr<StackButton> closeButton_;
};

// A view that counts the touches that begin on it.
class TouchCounter : public sdk::View {
 public:
  using sdk::View::View;
  void touchesBegan(const sdk::TouchSet& /*touches*/, sdk::Event* /*event*/) override { began++; }
  int began = 0;
};

inline std::shared_ptr<StackButton> Button(const std::string& title, int* taps = nullptr) {
  auto button = StackButton::stackButtonWithTitle(title, nullptr, [taps] {
    if (taps) ++*taps;
  });
  button->setAccessibilityIdentifier(title);
  return button;
}

// The overlay in the application's key window over a root view whose browser is a red page
// that counts the touches reaching it.
class OverlayTest : public ::testing::Test {
 protected:
  explicit OverlayTest(sdk::LaunchOptions options = {}) : scene_(options) {
    sdk::AppHome::setupTemporary(ZARVO_BUNDLE_DIR);
    sdk::UserDefaults::resetStandard();
    ZarvoMenu::resetForTesting();
    const sdk::CGRect screen = sdk::Screen::mainScreen()->bounds();
    window_ = std::make_shared<EventWindow>(screen);
    EventWindow::setInstance(window_);
    window_->makeKeyAndVisible();
    root_ = std::make_unique<zarvo_test::ScopedFakeRoot>(screen);
    window_->addSubview(root_->view());
    page_ = std::make_shared<TouchCounter>(screen);
    page_->setBackgroundColor(sdk::Color::colorWithRedGreenBlueAlpha(1, 0, 0, 1));
    (*root_)->container()->addSubview(page_);
    (*root_)->setBrowser(page_);
    // As the real popup container while it holds no popup: hidden, letting touches through.
    (*root_)->popupContainer()->setHidden(true);
    (*root_)->popupContainer()->setUserInteractionEnabled(false);
    mainMenuPage_ = std::make_shared<MainMenuPageDouble>();
  }
  ~OverlayTest() override {
    sdk_test::finishAllAnimations();
    ZarvoMenu::resetForTesting();
    root_.reset();
    window_->setHidden(true);
    EventWindow::setInstance(nullptr);
    sdk::UserDefaults::resetStandard();
  }

  static ZarvoMenu& Menu() { return *ZarvoMenu::instance(); }
  static bool Escape() { return sdk::HandleKeyCommand(sdk::Application::shared(), sdk::kKeyInputEscape); }

  sdk_test::TestScene scene_;
  std::shared_ptr<EventWindow> window_;
  std::unique_ptr<zarvo_test::ScopedFakeRoot> root_;
  std::shared_ptr<TouchCounter> page_;
  // Made once the scene has its device.
  std::shared_ptr<MainMenuPageDouble> mainMenuPage_;
};

inline sdk::LaunchOptions Tablet() {
  sdk::LaunchOptions options;
  options.idiom = sdk::UserInterfaceIdiom::Pad;
  options.screenSize = {768, 1024};
  return options;
}

// The tablet's panel at the right edge: a touch on the page beside it closes it and goes
// nowhere; a touch on a bar closes it and reaches the bar; touches in the panel stay there.
class TabletOverlayTest : public OverlayTest {
 protected:
  TabletOverlayTest() : OverlayTest(Tablet()) {
    titleBar_ = std::make_shared<TouchCounter>(sdk::CGRectMake(0, 0, 768, 64));
    toolbar_ = std::make_shared<TouchCounter>(sdk::CGRectMake(0, 980, 768, 44));
    (*root_)->container()->addSubview(titleBar_);
    (*root_)->container()->addSubview(toolbar_);
    (*root_)->setTitleBar(titleBar_);
    (*root_)->setToolbar(toolbar_);
  }
  std::shared_ptr<TouchCounter> titleBar_;
  std::shared_ptr<TouchCounter> toolbar_;
};

}  // namespace zarvo::overlay_test
