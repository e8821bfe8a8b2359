// Opening and closing the phone's menu overlay on a phone root of 320 x 568 points
// (640 x 1136 pixels at scale 2), its slides run to their end, beside what every open
// cannot do without: one capture of the root view's content and one frosted blur of it.
// The overlay's own work (its views, the stack, the sheet's layout and animations, the
// light copy of the blur) is what the ratio shows.
//
// Counters: `ms` (one open and close), `floor_ms` (the capture and the blur), `ratio`
// (ours over the floor; the goal: at most 1.5). Wall-clock times, the best batches of
// interleaved rounds.
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <benchmark/benchmark.h>

#include "bench/bench_timing.h"
#include "sdk/foundation/app_home.h"
#include "sdk/foundation/user_defaults.h"
#include "sdk/text/font.h"
#include "sdk/uikit/color.h"
#include "sdk/uikit/label.h"
#include "sdk/uikit/testing/scene.h"
#include "sdk/uikit/testing/time.h"
#include "services/shell/event_window.h"
#include "toolkit/categories/view_zarvo.h"
#include "toolkit/glass/static_blur_view.h"
#include "toolkit/mainmenu/zarvo_menu.h"
#include "toolkit/menus/stack_button.h"
#include "toolkit/menus/stack_item.h"
#include "toolkit/root/testing/fake_root_view.h"

namespace {

using sdk::CGRectMake;

// A sheet like the main menu's: 383 points high, under no bar, with one toolbar button.
class SheetPage : public sdk::View, public zarvo::StackItem {
 public:
  bool respondsTo(zarvo::StackItemMember member) const override {
    return member == zarvo::StackItemMember::StackButtons || member == zarvo::StackItemMember::MaxHeight ||
           member == zarvo::StackItemMember::HidesNavBar;
  }
  std::optional<std::vector<std::shared_ptr<zarvo::StackButton>>> stackButtons() const override {
    return std::vector<std::shared_ptr<zarvo::StackButton>>{close_};
  }
  double maxHeight() const override { return 383; }
  bool hidesNavBar() const override { return true; }

 private:
  std::shared_ptr<zarvo::StackButton> close_ = zarvo::StackButton::stackButtonWithTitle("Close", nullptr, [] {});
};

// A page of lines of text over stripes, as the browser behind the menu.
std::shared_ptr<sdk::View> Page() {
  auto page = std::make_shared<sdk::View>(CGRectMake(0, 0, 320, 568));
  page->setBackgroundColor(sdk::Color::whiteColor());
  for (int line = 0; line < 28; line++) {
    auto label = std::make_shared<sdk::Label>(CGRectMake(10, 10 + line * 20, 300, 18));
    label->setText("Line " + std::to_string(line) + " of the page behind the menu");
    label->setFont(sdk::Font::systemFontOfSize(12));
    label->setBackgroundColor(sdk::Color::colorWithHueSaturationBrightnessAlpha(line / 28.0, 0.3, 1, 1));
    page->addSubview(label);
  }
  return page;
}

void BM_menu_overlay_open_close(benchmark::State& state) {
  sdk::AppHome::setupTemporary(ZARVO_BUNDLE_DIR);  // the skin's menu style
  sdk::UserDefaults::resetStandard();
  sdk::LaunchOptions options;
  options.screenSize = {320, 568};
  options.screenScale = 2;
  sdk_test::TestScene scene(options);
  auto window = std::make_shared<EventWindow>(CGRectMake(0, 0, 320, 568));
  EventWindow::setInstance(window);
  window->makeKeyAndVisible();
  zarvo_test::ScopedFakeRoot root(CGRectMake(0, 0, 320, 568));
  window->addSubview(root.view());
  std::shared_ptr<sdk::View> browser = Page();
  root->container()->addSubview(browser);
  root->setBrowser(browser);
  root->popupContainer()->setHidden(true);
  sdk_test::advance(1.0 / 60);

  zarvo::ZarvoMenu& menu = *zarvo::ZarvoMenu::instance();
  auto page = std::make_shared<SheetPage>();
  auto openAndClose = [&] {
    menu.openWithView(page, nullptr);
    sdk_test::finishAllAnimations();
    menu.close();
    sdk_test::finishAllAnimations();
  };
  // The floor: what an open captures and blurs.
  zarvo::StaticBlurView blur(root.view()->bounds(), zarvo::BlurType::Frosted);
  auto captureAndBlur = [&] { blur.setImage(zarvo::captureImage(*root->container(), browser->frame())); };

  if (!menu.openWithView(page, nullptr) || menu.menuBlurView()->blurImage() == nullptr) {
    state.SkipWithError("the overlay did not open over a blurred picture");
    return;
  }
  menu.close();
  sdk_test::finishAllAnimations();
  captureAndBlur();
  if (!blur.blurImage()) {
    state.SkipWithError("the blur gave no picture");
    return;
  }

  const auto [ours, floor] = InterleavedBestSeconds(8, 0.2, openAndClose, captureAndBlur);
  for (auto _ : state) openAndClose();
  state.counters["ms"] = ours * 1e3;
  state.counters["floor_ms"] = floor * 1e3;
  state.counters["ratio"] = ours / floor;
  zarvo::ZarvoMenu::resetForTesting();
  EventWindow::setInstance(nullptr);
}

BENCHMARK(BM_menu_overlay_open_close)->Unit(benchmark::kMillisecond);

}  // namespace
