#include "app/root/launch_open.h"

#include <optional>

#include "app/root/launch_option.h"
#include "app/root/main_view.h"
#include "app/root/main_view_controller.h"
#include "app/root/refused_address.h"
#include "sdk/foundation/dispatch.h"
#include "sdk/foundation/log.h"
#include "sdk/foundation/url.h"
#include "services/shell/page_load_reason.h"
#include "services/url/typed_address.h"

namespace {

std::string& KeptURL() {
  static std::string url;
  return url;
}

// The text is read as the address field reads it ("localhost:8080/x" is a web address),
// with no search to fall back on: only what typed would be searched for is no address
// here. An address the browser refuses is taken and told in the window, as when typed.
std::string CheckAddress(const std::string& text) {
  if (zarvo::AddressOfTypedText(text, zarvo::AddressContext()).url.isNull())
    return "--open: \"" + text + "\" is not an address";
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
    controller->openURL(zarvo::AddressOfTypedText(KeptURL(), TypedAddressContext(false)).url, kPageLoadReasonTyped);
  });
}
