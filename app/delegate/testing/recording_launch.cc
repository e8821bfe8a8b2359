/*
 * Turns calls on the application's areas and the launch runtime into text lines, so a test can
 * compare what happened, and in which order, as plain strings. The area doubles share the Recorder
 * base, and the runtime double appends to the log it was given; order across both can be checked
 * only when they hold the same log. Answers come from values fixed at construction or set by the
 * test, and logged writes do not change them.
 */
#include "app/delegate/testing/recording_launch.h"

#include "bindings/dovra_exception.h"

namespace app_test {
namespace {

// Holds a shared pointer to the log, so the lines stay readable after the double that wrote them
// is gone. The doubles inherit it privately, which keeps add() out of their interface.
class Recorder {
 public:
  explicit Recorder(CallLog log) : log_(std::move(log)) {}
  void add(std::string line) { log_->push_back(std::move(line)); }

 private:
  CallLog log_;
};

class Tabs : public TabsArea, Recorder {
 public:
  Tabs(CallLog log, bool incognito) : Recorder(std::move(log)), incognito_(incognito) {}
  void addNewTab() override { add("tabs new tab"); }
  void addNewTabWithURL(const std::string& url, bool incognito, int reason, const std::string& callbackURL,
                        const std::string& callbackAppName) override {
    // Optional parts appear only when set: a private tab for "u" with reason 11, callback "c" and
    // name "n" gives "tabs new private 'u' reason 11 callback c name n"; without the last three
    // flags and strings it is "tabs new 'u' reason 11".
    add(std::string("tabs new ") + (incognito ? "private " : "") + "'" + url + "' reason " + std::to_string(reason) +
        (callbackURL.empty() ? "" : " callback " + callbackURL) +
        (callbackAppName.empty() ? "" : " name " + callbackAppName));
  }
  bool foregroundTabIsIncognito() override { return incognito_; }
  void loadURLInForegroundTab(const std::string& url, int reason) override {
    add("tabs load '" + url + "' reason " + std::to_string(reason));
  }

 private:
  bool incognito_;
};

class Session : public SessionArea, Recorder {
 public:
  using Recorder::Recorder;
  void restoreState() override { add("session restoreState"); }
  void enterBackground() override { add("session enterBackground"); }
  void saveState() override { add("session saveState"); }
  void invalidateState() override { add("session invalidateState"); }
  void enterForegroundWithIncognito(bool incognito) override {
    add(std::string("session enterForeground ") + (incognito ? "private" : "normal"));
  }
};

class SpeedDial : public SpeedDialArea, Recorder {
 public:
  using Recorder::Recorder;
  void flush() override { add("speed dial flush"); }
  void saveBeforeExit() override { add("speed dial saveBeforeExit"); }
};

class News : public NewsArea, Recorder {
 public:
  using Recorder::Recorder;
  void enterBackground() override { add("news enterBackground"); }
  void enterForeground() override { add("news enterForeground"); }
  void saveState() override { add("news saveState"); }
};

class VideoServer : public VideoServerArea, Recorder {
 public:
  using Recorder::Recorder;
  void didEnterBackground() override { add("video didEnterBackground"); }
  void willEnterForeground() override { add("video willEnterForeground"); }
};

class Themes : public ThemesArea, Recorder {
 public:
  using Recorder::Recorder;
  // A package whose file name begins with "broken" is refused.
  bool installThemeFromURL(const std::string& url, std::string* whyNot) override {
    add("themes install " + url);
    // The match is on "/broken" anywhere in the address, so a folder whose name begins that way is
    // refused too. A refusal writes through whyNot, which must therefore not be null; success
    // leaves it untouched.
    if (url.find("/broken") == std::string::npos) return true;
    *whyNot = "is no zip archive";
    return false;
  }
};

class Reports : public ReportsArea, Recorder {
 public:
  using Recorder::Recorder;
  void startDataCollection() override { add("statistics start"); }
  void setupAnalytics() override { add("analytics setup"); }
  void clearProxyCounters() override { add("proxy counters cleared"); }
};

class Root : public RootArea, Recorder {
 public:
  Root(CallLog log, bool incognito) : Recorder(std::move(log)), incognito_(incognito) {}
  std::shared_ptr<sdk::ViewController> makeRootViewController(sdk::UserInterfaceIdiom idiom) override {
    add(std::string("root controller for ") + (idiom == sdk::UserInterfaceIdiom::Pad ? "pad" : "phone"));
    // Each call makes a new bare controller, so two calls never give the same one.
    return std::make_shared<sdk::ViewController>();
  }
  bool browserIsIncognito() override { return incognito_; }
  void tellRefusal(const zarvo::TypedAddress& address) override {
    // The key can be null, and a null pointer must not be appended to a string, so "nothing"
    // stands in for it.
    const char* key = zarvo::AddressRefusalKey(address.refusal);
    add(std::string("root tells ") + (key ? key : "nothing") +
        (address.refusalNames.empty() ? "" : " '" + address.refusalNames + "'"));
  }
  void tell(const std::string& text) override { add("root tells '" + text + "'"); }

 private:
  bool incognito_;
};

}  // namespace

AppAreas RecordingAreas(const CallLog& log, bool foregroundIncognito) {
  // The areas are given by position, so their order has to follow AppAreas. Tabs and Root get the
  // same flag, which keeps their answers about private browsing in agreement.
  return {std::make_shared<Tabs>(log, foregroundIncognito),
          std::make_shared<Session>(log),
          std::make_shared<SpeedDial>(log),
          std::make_shared<News>(log),
          std::make_shared<VideoServer>(log),
          std::make_shared<Themes>(log),
          std::make_shared<Reports>(log),
          std::make_shared<Root>(log, foregroundIncognito)};
}

void RecordingRuntime::program(const std::string& call) {
  // The line is written before the throw, so a failing call still shows in the log.
  log_->push_back("program " + call);
  if (programFails) throw DovraException("the test's program fails");
}

void RecordingRuntime::setupUIThread() { log_->push_back("ui thread"); }

int RecordingRuntime::setupRuntime() {
  log_->push_back("runtime setup");
  return setupStatus;
}

bool RecordingRuntime::shutdownRuntime(std::string* whyNot) {
  log_->push_back("runtime shutdown");
  // One string serves as both outcome and reason: empty means success and leaves whyNot alone,
  // "disk full" returns false with that text. A null whyNot is allowed.
  if (!shutdownFailure.empty() && whyNot) *whyNot = shutdownFailure;
  return shutdownFailure.empty();
}

void RecordingRuntime::setupHistory() { log_->push_back("history setup"); }

void RecordingRuntime::flushHistory() { log_->push_back("history flush"); }

void RecordingRuntime::setBooleanSetting(const std::string& name, bool value) {
  // Only logged: a later getBooleanSetting still answers from programBooleans. A true value for
  // "ssr" gives "program set ssr 1".
  program("set " + name + " " + (value ? "1" : "0"));
}

bool RecordingRuntime::getBooleanSetting(const std::string& name) {
  program("get " + name);
  // A name the test never set reads as false, and the lookup adds it to the map.
  return programBooleans[name];
}

void RecordingRuntime::checkForActiveTessup() { program("checkForActiveTessup"); }

void RecordingRuntime::resetDataUsage() { program("resetDataUsage"); }

void RecordingRuntime::setIniBool(const char* section, const char* key, bool value) {
  // Written as TRUE or FALSE, unlike the program's settings, which are logged as 1 or 0; expected
  // lines must follow suit.
  log_->push_back(std::string("ini ") + section + "/" + key + "=" + (value ? "TRUE" : "FALSE"));
}

void RecordingRuntime::setIniString(const char* section, const char* key, const std::string& value) {
  log_->push_back(std::string("ini ") + section + "/" + key + "=" + value);
}

std::optional<int32_t> RecordingRuntime::getIniInt(const char* section, const char* key) {
  // Section "A" and key "b" are looked up as "A/b". Reads leave no line in the log, and an absent
  // entry gives nothing rather than 0.
  auto it = iniInts.find(std::string(section) + "/" + key);
  return it == iniInts.end() ? std::nullopt : std::optional<int32_t>(it->second);
}

std::optional<bool> RecordingRuntime::getIniBool(const char* section, const char* key) {
  // Uses find, not the index operator, so that a missing entry stays missing instead of becoming
  // false.
  auto it = iniBools.find(std::string(section) + "/" + key);
  return it == iniBools.end() ? std::nullopt : std::optional<bool>(it->second);
}

}  // namespace app_test
