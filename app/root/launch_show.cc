/*
 * Keeps the name given to --show at the command line and acts on it later from the main queue.
 * StripShowArgument must run before ScheduleLaunchShow, which queues nothing while no name is
 * kept. One table of rows drives the check of the name, the help text and the action, so a new row
 * is enough to add a screen.
 */
#include "app/root/launch_show.h"

#include <algorithm>
#include <optional>

#include "app/root/launch_option.h"
#include "app/root/main_view.h"
#include "app/root/main_view_controller.h"
#include "sdk/foundation/dispatch.h"
#include "sdk/foundation/log.h"

namespace {

constexpr char kOption[] = "--show";

std::string& KeptName() {
  static std::string name;
  return name;
}

}  // namespace

// The table is built once and not changed afterwards, so the row pointers FindLaunchShow gives out
// stay valid.
const std::vector<LaunchShow>& LaunchShows() {
  static const std::vector<LaunchShow> shows = {
      {"main-menu", "the main menu, as the toolbar's menu button opens it",
       [](MainViewController& controller) { controller.toggleMainMenu(); }},
      {"theme-gallery", "the theme gallery, as the settings' theme row opens it",
       [](MainViewController& controller) { controller.showThemeGallery(); }},
  };
  return shows;
}

const LaunchShow* FindLaunchShow(const std::string& name) {
  for (const LaunchShow& show : LaunchShows())
    if (name == show.name) return &show;
  return nullptr;
}

bool StripShowArgument(int* argc, char*** argv, std::string* error) {
  std::optional<std::string> name;
  // It captures nothing, so it converts to the plain function pointer TakeOptionValue takes; an
  // empty answer means the name is accepted.
  auto known = [](const std::string& value) {
    return FindLaunchShow(value) ? std::string() : "--show: nothing is called \"" + value + "\"";
  };
  if (!TakeOptionValue(argc, argv, kOption, "the name of what to show", known, &name, error)) return false;
  if (name) KeptName() = *name;
  return true;
}

const std::string& LaunchShowName() { return KeptName(); }

void ResetLaunchShowForTesting() { KeptName().clear(); }

std::string LaunchShowUsage() {
  std::string usage = "  --show NAME              once launched, show what NAME names as a person would open it:\n";
  for (const LaunchShow& show : LaunchShows()) {
    std::string line = std::string("    ") + show.name;
    // Pads to 27 columns so the help texts line up: "main-menu" with its indent is 13 characters
    // and gets 14 spaces. A name of 30 letters makes 34, and still gets one space.
    line.resize(std::max<size_t>(line.size() + 1, 27), ' ');
    usage += line + show.help + "\n";
  }
  return usage;
}

void ScheduleLaunchShow(std::weak_ptr<const RootControllerSource> root) {
  if (KeptName().empty()) return;
  // The weak pointer keeps the queued block from holding the root area alive; the controller is
  // looked up only when the block runs.
  sdk::DispatchQueue::main()->async([root = std::move(root)] {
    const LaunchShow* show = FindLaunchShow(KeptName());
    std::shared_ptr<const RootControllerSource> source = root.lock();
    MainViewController* controller = source ? source->rootController() : nullptr;
    if (!show || !controller) {
      sdk::Log::write("--show: no root controller to show %s on", KeptName().c_str());
      return;
    }
    // What a tap would find: the root view laid out as it is drawn.
    if (MainView* view = controller->mainView()) view->layoutIfNeeded();
    show->show(*controller);
  });
}
