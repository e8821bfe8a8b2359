// Outside bytes as a tab file: no input may crash the decoder or the tab model it adds the
// tab to. A record that decodes must have put its tab where its closed flag says (the
// model, or the recently closed list unless its host was shut down), under the archived
// identity when there is one, and must archive and decode back to the same record.
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "sdk/foundation/keyed_archive.h"
#include "sdk/uikit/testing/time.h"
#include "tabs/tab_file_format.h"
#include "tabs/tabs.h"
#include "tabs/testing/recording_hosts.h"

namespace {

bool InModel(const std::shared_ptr<Tab>& tab) {
  for (const std::shared_ptr<Tab>& each : Tabs::instance()->tabs())
    if (each == tab) return true;
  return false;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > 1 << 16) return 0;
  std::string_view bytes(reinterpret_cast<const char*>(data), size);
  tabs_testing::RecordingHosts hosts = tabs_testing::InstallRecordingHosts();
  if (std::shared_ptr<TabState> state = sdk::KeyedUnarchiver::unarchiveObjectOfClassWithData<TabState>(bytes)) {
    const std::shared_ptr<Tab>& tab = state->tab();
    if (!tab || InModel(tab) == state->isClosed()) std::abort();
    const auto& closed = Tabs::instance()->recentlyClosed()->tabStates();
    bool kept = !closed.empty() && closed.back() == state;
    if (state->isClosed() && kept == tabs_testing::HostOf(*tab).shutDown) std::abort();
    sdk::Value root = sdk::KeyedUnarchiver::unarchiveObjectWithData(bytes);
    const sdk::Value& id = root[tab_file_format::kTabIDKey];
    if (id.isString() && !id.string().empty() && tab->id() != id.string()) std::abort();

    std::string again;
    if (sdk::KeyedArchiver::archivedDataWithRootObject(*state, &again)) {
      std::shared_ptr<TabState> back = sdk::KeyedUnarchiver::unarchiveObjectOfClassWithData<TabState>(again);
      if (!back || back->isClosed() != state->isClosed() || back->index() != state->index() ||
          back->tab()->id() != tab->id() || back->tab()->isIncognito() != tab->isIncognito())
        std::abort();
    } else if (tab->id().find('\0') == std::string::npos &&
               tabs_testing::HostOf(*tab).pageTitle.find('\0') == std::string::npos) {
      std::abort();  // only texts holding a NUL character, which a file may hold, are refused
    }
  }
  sdk_test::finishAllAnimations();
  Tabs::resetInstance();
  return 0;
}
