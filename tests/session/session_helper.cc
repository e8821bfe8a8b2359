// session-helper: one start of the browser's session over recording content hosts, for the
// tests that run it again and again on one home and kill it. It restores the session
// of the home, prints what came back, then, by mode:
//   restore   ends at once (with --save after a clean save, as the application leaving
//             does; otherwise as a crash would);
//   hang      waits to be killed;
//   churn     opens, loads and closes tabs without end, printing every tab file and
//             header it saved once the save was on disk, and every tab it is about to let
//             go (closing a start page, or pushing the oldest out of the recently closed
//             list) before it does; with --stop-at-header N the writer stops for good right
//             after renaming the N-th header into place, so that the files stay as a kill
//             at that moment leaves them;
//   cookies   with the cookie file of the home: prints the cookies it finds, takes a
//             normal cookie, switches to private browsing, takes a private cookie and
//             waits to be killed.
// Lines on standard output:
//   counter N          the crash counter after the restore
//   open ID URL        an open tab after the restore, in order ("*" before the foreground)
//   closed ID URL      a recently closed tab after the restore, oldest first
//   restored           the end of the restore's lines
//   tab ID             a tab file written
//   header ID...       a header written, listing these ids
//   dropping ID        a tab that may leave the header with the next step
//   cookies NAME...    the cookies the shared storage holds after the restore
//   private            the private cookie is set
//   stopped            the writer has stopped after the header (--stop-at-header)
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <random>
#include <string>

#include "sdk/foundation/app_home.h"
#include "sdk/foundation/http_cookie_storage.h"
#include "sdk/foundation/user_defaults.h"
#include "services/shell/notification.h"
#include "services/shell/settings.h"
#include "tabs/session/cookie_storage_manager.h"
#include "tabs/session/session_format.h"
#include "tabs/session/session_restore.h"
#include "tabs/tabs.h"
#include "tabs/testing/recording_hosts.h"
#include "tools/cli/cli.h"

namespace {

const cli::Program kProgram(
    "session-helper",
    "usage: session-helper --home DIR [--save] [--stop-at-header N] restore|hang|churn|cookies\n"
    "One start of the session over recording content hosts in the home DIR: restores\n"
    "it, prints what came back, then ends (restore), waits to be killed (hang) or\n"
    "opens, loads and closes tabs until killed (churn), printing each save; or\n"
    "switches to private browsing with a cookie of each kind (cookies).\n"
    "  --save   restore: end with a clean save\n"
    "  --stop-at-header N   stop the writer for good once the N-th header is written\n");

void Print(const std::string& line) {
  std::fputs((line + "\n").c_str(), stdout);
  std::fflush(stdout);
}

void PrintRestored() {
  const std::shared_ptr<Tabs>& tabs = Tabs::instance();
  Print("counter " + std::to_string(SessionRestore::crashCounter()));
  for (const std::shared_ptr<Tab>& tab : tabs->tabs())
    Print(std::string(tab == tabs->foregroundTab() ? "*" : "") + "open " + tab->id() + " " +
          tabs_testing::HostOf(*tab).currentURL.absoluteString());
  for (const std::shared_ptr<TabState>& state : tabs->recentlyClosed()->tabStates())
    Print("closed " + state->tab()->id() + " " + tabs_testing::HostOf(*state->tab()).currentURL.absoluteString());
  Print("restored");
}

// Each save is printed once it is on disk: the session writes on a thread of its own.
void SaveHeader(SessionRestore* session) {
  if (!session->saveSessionHeader() || !session->waitForWrites()) return;
  std::string line = "header";
  const SessionState state = SessionState::current();
  for (const std::string& id : state.tabIDs()) line += " " + id;
  Print(line);
}

// Stops the session's writer for good right after the n-th header is renamed into place,
// and says so.
class StopAtHeader : public SessionWriteObserver {
 public:
  explicit StopAtHeader(int n) : left_(n) {}
  void didWrite(const std::string& name) override {
    if (name != session_format::kSessionFile || --left_ > 0) return;
    Print("stopped");
    for (;;) pause();
  }

 private:
  int left_;
};

void SaveTab(SessionRestore* session, const std::shared_ptr<Tab>& tab) {
  if (session->saveTab(tab) && session->waitForWrites()) Print("tab " + tab->id());
}

[[noreturn]] void Churn(SessionRestore* session) {
  std::mt19937 random{uint32_t(getpid())};
  const std::shared_ptr<Tabs>& tabs = Tabs::instance();
  for (int step = 0;; ++step) {
    TabList open = tabs->tabs();
    if (open.size() < 3 || random() % 3 != 0) {
      std::shared_ptr<Tab> tab = tabs->normalTabs()->addNewForegroundTabWithURL(
          sdk::URL::URLWithString("http://page" + std::to_string(step) + ".example/"), 10);
      SaveHeader(session);
      SaveTab(session, tab);  // its page loaded
    } else {
      std::shared_ptr<Tab> tab = open[random() % open.size()];
      // A start page leaves the session when it closes; another tab pushes the oldest
      // closed one out when the list is full.
      if (tabs_testing::HostOf(*tab).startPage) Print("dropping " + tab->id());
      const auto& closed = tabs->recentlyClosed()->tabStates();
      if (!tabs_testing::HostOf(*tab).startPage && closed.size() >= RecentlyClosedTabs::kMaxStates)
        Print("dropping " + closed.front()->tab()->id());
      tabs->closeTab(tab);
      if (session->saveClosedTab(tab) && session->waitForWrites()) Print("tab " + tab->id());
      SaveHeader(session);
    }
  }
}

void Receive(const std::string& setCookie) {
  sdk::URL site = sdk::URL::URLWithString("https://site.example/");
  sdk::HTTPCookieStorage::sharedHTTPCookieStorage()->setCookies(
      sdk::HTTPCookie::cookiesWithResponseHeaderFields({{"Set-Cookie", setCookie}}, site), site, sdk::URL());
}

[[noreturn]] void PrivateCookies() {
  std::shared_ptr<CookieStorageManager> manager = CookieStorageManager::shared();
  std::string line = "cookies";
  for (const auto& cookie : sdk::HTTPCookieStorage::sharedHTTPCookieStorage()->cookies()) line += " " + cookie->name();
  Print(line);
  Receive("normal" + std::to_string(getpid()) + "=1; Max-Age=100000");
  manager->setIncognito(true);
  Receive("private" + std::to_string(getpid()) + "=1; Max-Age=100000");
  Print("private");
  for (;;) pause();
}

}  // namespace

int main(int argc, char** argv) {
  if (kProgram.helpAsked(argc, argv)) return cli::kExitSuccess;
  std::string home, mode, stopAt;
  bool save = false;
  for (int i = 1; i < argc; ++i) {
    bool missing = false;
    if (cli::Program::optionValue(argc, argv, &i, "--home", &home, &missing)) {
      if (missing) return kProgram.usageError("--home needs a folder");
    } else if (cli::Program::optionValue(argc, argv, &i, "--stop-at-header", &stopAt, &missing)) {
      if (missing || std::atoi(stopAt.c_str()) < 1) return kProgram.usageError("--stop-at-header needs a count");
    } else if (std::string(argv[i]) == "--save") {
      save = true;
    } else if (cli::IsOption(argv[i])) {
      return kProgram.usageError(std::string("unknown option ") + argv[i]);
    } else if (mode.empty()) {
      mode = argv[i];
    } else {
      return kProgram.usageError(std::string("one mode only: ") + argv[i]);
    }
  }
  if (home.empty()) return kProgram.usageError("--home is required");
  if (mode != "restore" && mode != "hang" && mode != "churn" && mode != "cookies")
    return kProgram.usageError("no such mode: " + mode);
  std::string why;
  if (!sdk::AppHome::setup(home, home + "/bundle", "com.zarvo.browser", &why)) return kProgram.fail(home + ": " + why);
  // The cookie file of the home only where the cookies are what is tested.
  if (mode != "cookies")
    sdk::HTTPCookieStorage::setSharedHTTPCookieStorage(sdk::HTTPCookieStorage::storageWithFile(""));
  sdk::UserDefaults::standard()->setBool(true, kSettingsAcceptCookies);
  tabs_testing::RecordingHosts hosts = tabs_testing::InstallRecordingHosts();

  SessionRestore* session = SessionRestore::instance();
  if (!stopAt.empty()) session->setWriteObserver(std::make_shared<StopAtHeader>(std::atoi(stopAt.c_str())));
  session->restoreState();
  PrintRestored();
  if (mode == "churn") Churn(session);
  if (mode == "cookies") PrivateCookies();
  if (mode == "hang")
    for (;;) pause();
  if (save) session->saveState();
  // Ends as a killed process would: nothing more is written on the way out.
  std::fflush(stdout);
  _exit(cli::kExitSuccess);
}
