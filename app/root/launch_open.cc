#include "app/root/launch_open.h"

#include <optional>

#include "app/root/launch_option.h"
#include "app/root/main_view.h"
#include "app/root/main_view_controller.h"
#include "sdk/foundation/dispatch.h"
#include "sdk/foundation/log.h"
#include "sdk/foundation/url.h"
#include "services/shell/page_load_reason.h"

namespace {

std::string& KeptURL() {
  static std::string url;
  return url;
}

std::string CheckAddress(const std::string& text) {
  const sdk::URL url = sdk::URL::URLWithString(text);
  if (url.isNull() || url.scheme().value_or("").empty()) return "--open: \"" + text + "\" is not an address";
  return "";
}

}  // namespace

bool StripOpenArgument(int* argc, char*** argv, std::string* error) {
  std::optional<std::string> url;
  if (!TakeOptionValue(argc, argv, "--open", "an address to open", CheckAddress, &url, error)) return false;
  if (url) KeptURL() = *url;
  return true;
}

const std::string& LaunchOpenURL() { return KeptURL(); }

void ResetLaunchOpenForTesting() { KeptURL().clear(); }

std::string LaunchOpenUsage() {
  return "  --open URL               once launched, open URL in the foreground tab as if typed\n";
}

void ScheduleLaunchOpen(std::weak_ptr<const RootControllerSource> root) {
  if (KeptURL().empty()) return;
  sdk::DispatchQueue::main()->async([root = std::move(root)] {
    std::shared_ptr<const RootControllerSource> source = root.lock();
    MainViewController* controller = source ? source->rootController() : nullptr;
    if (!controller) {
      sdk::Log::write("--open: no root controller to open %s in", KeptURL().c_str());
      return;
    }
    controller->openURL(sdk::URL::URLWithString(KeptURL()), kPageLoadReasonTyped);
  });
}
