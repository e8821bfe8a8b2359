// Test support for the debounced save cycle (debounced_save.h): a case is a script of
// steps run against a driver, so that one table of cases serves the mechanism alone and
// every store built on it. Tests include this header; it is not part of the library.
//
// A script is words separated by spaces, run in order:
//   change         one change (a store adds one item)
//   wait=S         virtual time moves S seconds
//   reply=ok       the storage answers the oldest save in flight (reply=fail: it failed)
//   now            SaveNow
//   cancel         from now on no save may be scheduled (the storage is cancelled)
//   release        the owner goes: its exit save, if any, is written
// and checks of what the storage saw so far:
//   saves=3,5      exactly these saves, each given as the rows (changes) it held
//   exits=1        exactly these exit saves, likewise (saves= and exits= for none)
//   started=N      SaveNow started N saves
#pragma once

#include <cstddef>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace zarvo {

class SaveCycleDriver {
 public:
  virtual ~SaveCycleDriver() = default;
  virtual void Change() = 0;
  virtual void Wait(double seconds) = 0;
  virtual void Reply(bool ok) = 0;
  virtual void SaveNow() = 0;
  virtual void Cancel() = 0;
  virtual void Release() = 0;
  // The rows of each save and exit save so far, in order.
  virtual std::vector<size_t> Saves() = 0;
  virtual std::vector<size_t> ExitSaves() = 0;
  virtual int SaveNowStarted() = 0;
};

struct SaveCycleCase {
  const char* name;
  const char* script;
};

inline std::string JoinRows(const std::vector<size_t>& rows) {
  std::string joined;
  for (size_t i = 0; i < rows.size(); ++i) joined += (i ? "," : "") + std::to_string(rows[i]);
  return joined;
}

inline void RunSaveCycleScript(SaveCycleDriver* driver, const std::string& script) {
  std::istringstream words(script);
  int step = 0;
  for (std::string word; words >> word;) {
    ++step;
    SCOPED_TRACE("step " + std::to_string(step) + ": " + word);
    const size_t equals = word.find('=');
    const std::string verb = word.substr(0, equals);
    const std::string value = equals == std::string::npos ? "" : word.substr(equals + 1);
    if (verb == "change") {
      driver->Change();
    } else if (verb == "wait") {
      driver->Wait(std::stod(value));
    } else if (verb == "reply") {
      ASSERT_TRUE(value == "ok" || value == "fail");
      driver->Reply(value == "ok");
    } else if (verb == "now") {
      driver->SaveNow();
    } else if (verb == "cancel") {
      driver->Cancel();
    } else if (verb == "release") {
      driver->Release();
    } else if (verb == "saves") {
      EXPECT_EQ(JoinRows(driver->Saves()), value);
    } else if (verb == "exits") {
      EXPECT_EQ(JoinRows(driver->ExitSaves()), value);
    } else if (verb == "started") {
      EXPECT_EQ(driver->SaveNowStarted(), std::stoi(value));
    } else {
      FAIL() << "unknown step";
    }
  }
}

}  // namespace zarvo
