#include "app/root/launch_show.h"

#include <algorithm>
#include <cstring>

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
  char** args = *argv;
  std::vector<char*> kept(args, args + *argc);
  std::string name;
  bool given = false;
  for (size_t i = 1; i < kept.size();) {
    const char* arg = kept[i];
    if (std::strcmp(arg, "--") == 0) break;
    size_t taken = 0;
    if (std::strcmp(arg, kOption) == 0) {
      if (i + 1 >= kept.size() || std::strcmp(kept[i + 1], "--") == 0) {
        *error = "--show needs the name of what to show";
        return false;
      }
      name = kept[i + 1];
      taken = 2;
    } else if (std::strncmp(arg, "--show=", 7) == 0) {
      name = arg + 7;
      taken = 1;
    } else {
      i++;
      continue;
    }
    if (!FindLaunchShow(name)) {
      *error = "--show: nothing is called \"" + name + "\"";
      return false;
    }
    given = true;
    kept.erase(kept.begin() + i, kept.begin() + i + taken);
  }
  if (!given) return true;
  for (size_t i = 0; i < kept.size(); i++) args[i] = kept[i];
  for (int i = int(kept.size()); i < *argc; i++) args[i] = nullptr;
  *argc = int(kept.size());
  KeptName() = name;
  return true;
}

const std::string& LaunchShowName() { return KeptName(); }

void ResetLaunchShowForTesting() { KeptName().clear(); }

std::string LaunchShowUsage() {
  std::string usage = "  --show NAME              once launched, show what NAME names as a person would open it:\n";
  for (const LaunchShow& show : LaunchShows()) {
    std::string line = std::string("    ") + show.name;
    line.resize(std::max<size_t>(line.size() + 1, 27), ' ');
    usage += line + show.help + "\n";
  }
  return usage;
}

void ScheduleLaunchShow() {
  if (KeptName().empty()) return;
  sdk::DispatchQueue::main()->async([] {
    const LaunchShow* show = FindLaunchShow(KeptName());
    MainViewController* controller = MainViewController::instance();
    if (!show || !controller) {
      sdk::Log::write("--show: no root controller to show %s on", KeptName().c_str());
      return;
    }
    // What a tap would find: the root view laid out as it is drawn.
    if (MainView* view = controller->mainView()) view->layoutIfNeeded();
    show->show(*controller);
  });
}
