// The web process's memory bound: the limit taken from the machine's memory or the setting,
// and the process's own memory read from its status.
#include "sdk/uikit/webkit/web_process_memory.h"

#include <unistd.h>

#include <cstdint>
#include <optional>
#include <vector>

#include <gtest/gtest.h>

#include "sdk/uikit/webkit/webkit_engine.h"

namespace sdk {
namespace {

TEST(WebProcessMemoryTest, TheLimitIsAQuarterOfTheMachineWithinBoundsUnlessSet) {
  const struct {
    uint64_t machineMB;
    int64_t setting;
    unsigned limitMB;
  } rows[] = {
      {16384, 0, 4096},  // a quarter
      {8192, 0, 2048},
      {2048, 0, 1024},    // a small machine still runs a few pages
      {0, 0, 1024},       // the machine's memory unknown
      {262144, 0, 4096},  // a large one gives no more by default
      {16384, 300, 300},  // the setting, in megabytes
      {16384, 20, 128},   // a setting too small for any page is raised
      {16384, 1 << 30, 65536},
      {16384, -5, 4096},  // none
  };
  for (const auto& row : rows)
    EXPECT_EQ(WebKitEngine::webProcessMemoryLimitMB(row.machineMB, row.setting), row.limitMB)
        << row.machineMB << " MB, set to " << row.setting;
}

TEST(WebProcessMemoryTest, AProcesssOwnMemoryIsItsAnonymousResidentAndSwappedMemory) {
  const struct {
    const char* status;
    std::optional<uint64_t> kb;
  } rows[] = {
      {"Name:\tWebKitWebProces\nVmRSS:\t  500000 kB\nRssAnon:\t  300000 kB\nRssFile:\t  190000 kB\nVmSwap:\t    "
       "1000 kB\n",
       301000},
      {"RssAnon:\t12 kB\n", 12},  // no swap line
      {"VmRSS:\t500 kB\n", std::nullopt},
      {"", std::nullopt},
      {"RssAnon:\tlots\n", std::nullopt},
  };
  for (const auto& row : rows) EXPECT_EQ(PrivateMemoryKBOfStatus(row.status), row.kb) << row.status;
}

// What the watch ends: the bound holds for the web processes together, whatever their
// number, and for the network process, whose memory the pages' processes hold.
TEST(WebProcessMemoryTest, TheWatchEndsWhatTakesTheWebContentPastItsBound) {
  const uint64_t bound = 300 * 1024;
  const struct {
    const char* name;
    std::vector<ProcessMemory> web;
    std::vector<ProcessMemory> network;
    std::vector<pid_t> endsWeb;
    std::vector<pid_t> endsNetwork;
  } rows[] = {
      {"all within the bound", {{10, 100 * 1024}, {11, 150 * 1024}}, {{20, 200 * 1024}}, {}, {}},
      {"one process at the bound", {{10, bound}}, {}, {}, {}},
      {"one process past it", {{10, bound + 1}}, {}, {10}, {}},
      {"two processes within it each, past it together: the larger ends",
       {{10, 160 * 1024}, {11, 170 * 1024}},
       {{20, 10 * 1024}},
       {11},
       {}},
      {"three small ones past it together", {{10, 90 * 1024}, {11, 110 * 1024}, {12, 101 * 1024}}, {}, {11}, {}},
      {"the network process past it: every page's process ends, and it",
       {{10, 50 * 1024}, {11, 60 * 1024}},
       {{20, bound + 1024}},
       {10, 11},
       {20}},
      {"the network process past it with no page's process", {}, {{20, 2 * bound}}, {}, {20}},
      // A process that has not shown it runs yet counts, but is not ended: the largest of
      // the others is.
      {"the largest still starting", {{10, 100 * 1024}, {11, 250 * 1024, false}}, {}, {10}, {}},
      {"none it may end", {{11, bound + 1, false}}, {}, {}, {}},
      {"the network process past it, a page's process still starting",
       {{10, 50 * 1024}, {11, 10 * 1024, false}},
       {{20, bound + 1}},
       {10},
       {20}},
      {"nothing measured", {}, {}, {}, {}},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    ProcessesToEnd end = ProcessesPastBound(row.web, row.network, bound);
    EXPECT_EQ(end.web, row.endsWeb);
    EXPECT_EQ(end.network, row.endsNetwork);
  }
}

TEST(WebProcessMemoryTest, ARunningProcessHasOwnMemoryAndAGoneOneNone) {
  std::optional<uint64_t> own = PrivateMemoryKB(getpid());
  ASSERT_TRUE(own.has_value()) << "this process's own status reads";
  EXPECT_GT(*own, 0u);
  EXPECT_FALSE(PrivateMemoryKB(-1).has_value());
}

}  // namespace
}  // namespace sdk
