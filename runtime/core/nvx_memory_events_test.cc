/*
 * Runs the memory-event hub through the real global module. The fixture starts and stops the
 * runtime around each test, and Listen records each event it hears in g_heard for the test to
 * compare. One test stands outside the fixture to see what happens with no hub.
 */
#include "runtime/core/nvx_memory_events.h"

#include <vector>

#include <gtest/gtest.h>

#include "runtime/core/nvx_globals.h"
#include "runtime/core/nvx_status.h"

namespace {

struct Heard {
  int32_t event;
  int level;   // -1 for null data
  int nested;  // what a notify from inside the callback answered
};

std::vector<Heard> g_heard;
bool g_notifyInside = false;

void Listen(void*, int32_t event, void* data) {
  Heard h{event, data ? *static_cast<int*>(data) : -1, -1};
  // This would recurse without end if the nested notify were dispatched, because the flag stays
  // set.
  if (g_notifyInside) h.nested = NvxMemoryEvents_notify(0);
  g_heard.push_back(h);
}

class NvxMemoryEventsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    g_heard.clear();
    g_notifyInside = false;
    // Registered before init, since it is init that runs the module's hook and so makes the hub.
    ASSERT_EQ(NvxGlobals_registerModule(&NvxMemoryEvents_globalsModule), NVX_OK);
    ASSERT_EQ(NvxGlobals_init(), NVX_OK);
  }
  void TearDown() override {
    // Shut down while the module is still registered, so that its hook can free the hub.
    NvxGlobals_shutdown();
    NvxGlobals_unregisterModule(&NvxMemoryEvents_globalsModule);
  }
};

TEST_F(NvxMemoryEventsTest, LevelsBecomePressureEventsAndLevelFourFreesEverything) {
  ASSERT_NE(NvxGlobals_get()->memoryEvents, nullptr);
  ASSERT_EQ(NvxMemoryEvents_addListener(Listen, nullptr), NVX_OK);
  for (int level : {0, 1, 2, 3, 4}) EXPECT_EQ(NvxMemoryEvents_notify(level), NVX_OK);
  ASSERT_EQ(g_heard.size(), 5u);
  // Levels 0 to 3 arrive unchanged as pressure events; the fifth entry, from level 4, has null
  // data and so reads -1.
  for (int level = 0; level < 4; ++level) {
    EXPECT_EQ(g_heard[level].event, NVX_MEMORY_EVENT_PRESSURE);
    EXPECT_EQ(g_heard[level].level, level);
  }
  EXPECT_EQ(g_heard[4].event, NVX_MEMORY_EVENT_FREE_ALL);
  EXPECT_EQ(g_heard[4].level, -1);

  ASSERT_EQ(NvxMemoryEvents_removeListener(Listen, nullptr), NVX_OK);
  EXPECT_EQ(NvxMemoryEvents_removeListener(Listen, nullptr), NVX_FAILED);
  NvxMemoryEvents_notify(0);
  EXPECT_EQ(g_heard.size(), 5u);
}

TEST_F(NvxMemoryEventsTest, NotifyFromInsideACallbackDispatchesNothing) {
  ASSERT_EQ(NvxMemoryEvents_addListener(Listen, nullptr), NVX_OK);
  g_notifyInside = true;
  EXPECT_EQ(NvxMemoryEvents_notify(2), NVX_OK);
  ASSERT_EQ(g_heard.size(), 1u);
  EXPECT_EQ(g_heard[0].nested, NVX_FAILED);
}

// A plain TEST with no fixture: nothing has called init, so the global record holds no hub.
TEST(NvxMemoryEventsNoRuntime, WithoutAHubNothingIsHeard) {
  EXPECT_EQ(NvxGlobals_get()->memoryEvents, nullptr);
  EXPECT_EQ(NvxMemoryEvents_addListener(Listen, nullptr), NVX_FAILED);
  EXPECT_EQ(NvxMemoryEvents_notify(1), NVX_OK);
}

}  // namespace
