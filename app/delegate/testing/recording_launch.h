// Doubles of what the application delegate calls: every area and the launch runtime
// write what they were asked into one shared log, one line per call ("tabs new private
// URL reason 11 callback C name N", "runtime setup", "program set ssr 0"...), and the
// runtime answers from the values the test sets.
//
// Main thread only.
#pragma once

#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "app/delegate/app_areas.h"
#include "app/delegate/launch_runtime.h"

namespace app_test {

using CallLog = std::shared_ptr<std::vector<std::string>>;

// Every area, each call logged. The theme packages refuse a file whose name begins with
// "broken" (as no zip archive) and take any other.
AppAreas RecordingAreas(const CallLog& log, bool foregroundIncognito = false);

class RecordingRuntime : public LaunchRuntime {
 public:
  explicit RecordingRuntime(CallLog log) : log_(std::move(log)) {}

  // What it answers.
  int setupStatus = 0;
  std::map<std::string, bool> programBooleans;
  std::map<std::string, int32_t> iniInts;  // "section/key"
  std::map<std::string, bool> iniBools;
  // Calls into the program raise DovraException.
  bool programFails = false;
  // Why the runtime's shutdown could not keep its settings; empty: it could.
  std::string shutdownFailure;

  void setupUIThread() override;
  int setupRuntime() override;
  std::string bootStage() override { return "last 3, failed 4"; }
  bool shutdownRuntime(std::string* whyNot) override;
  void setupHistory() override;
  void flushHistory() override;
  void setBooleanSetting(const std::string& name, bool value) override;
  bool getBooleanSetting(const std::string& name) override;
  void checkForActiveTessup() override;
  void resetDataUsage() override;
  void setIniBool(const char* section, const char* key, bool value) override;
  void setIniString(const char* section, const char* key, const std::string& value) override;
  std::optional<int32_t> getIniInt(const char* section, const char* key) override;
  std::optional<bool> getIniBool(const char* section, const char* key) override;

 private:
  void program(const std::string& call);
  CallLog log_;
};

}  // namespace app_test
