/*
 * Checks the start and stop order of the runtime's globals, the undo after a failed start, and the
 * wrap of object ids. Four fake modules append to g_events as their hooks run, so a test compares
 * one list of strings with the expected order. The fixture resets that list and the failing stage
 * and registers the modules before each test, then stops the globals and unregisters the modules.
 */
#include "runtime/core/nvx_globals.h"

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "runtime/core/nvx_status.h"

namespace {

std::vector<std::string> g_events;
int g_failAt = -1;  // stage whose module fails

// Shared body of the init hooks. The event is recorded before the result is chosen, so a failing
// module still shows its init line. The two sides of the check must differ: past the mutex stage
// the mutex has to exist, before or at it the mutex must be null.
int Init(NvxGlobals* g, const char* name, int stage) {
  g_events.push_back(std::string("init ") + name);
  EXPECT_NE(g->recursiveMutex == nullptr, stage > NVX_STAGE_RECURSIVE_MUTEX);
  return stage == g_failAt ? NVX_NO_MEMORY : NVX_OK;
}

int InitHub(NvxGlobals* g) { return Init(g, "hub", NVX_STAGE_MEMORY_EVENTS); }
void ShutdownHub(NvxGlobals*) { g_events.push_back("shutdown hub"); }
int InitFold(NvxGlobals* g) { return Init(g, "fold", NVX_STAGE_CASE_FOLDING); }
void ShutdownFold(NvxGlobals*) { g_events.push_back("shutdown fold"); }
int InitFold2(NvxGlobals* g) { return Init(g, "fold2", NVX_STAGE_CASE_FOLDING); }
int InitContexts(NvxGlobals* g) { return Init(g, "contexts", NVX_STAGE_PRIVATE_CONTEXTS); }
void ShutdownContexts(NvxGlobals*) { g_events.push_back("shutdown contexts"); }

const NvxGlobalsModule kContexts = {"contexts", NVX_STAGE_PRIVATE_CONTEXTS, InitContexts, ShutdownContexts};
const NvxGlobalsModule kFold = {"fold", NVX_STAGE_CASE_FOLDING, InitFold, ShutdownFold};
// Same stage as kFold and no shutdown hook: the expected lists show fold before fold2, as
// registered, and no shutdown line for fold2.
const NvxGlobalsModule kFold2 = {"fold2", NVX_STAGE_CASE_FOLDING, InitFold2, nullptr};
const NvxGlobalsModule kHub = {"hub", NVX_STAGE_MEMORY_EVENTS, InitHub, ShutdownHub};

class GlobalsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    g_events.clear();
    g_failAt = -1;
    // Registered out of stage order on purpose.
    for (const NvxGlobalsModule* m : {&kContexts, &kFold, &kFold2, &kHub}) {
      ASSERT_EQ(NvxGlobals_registerModule(m), NVX_OK);
    }
  }
  void TearDown() override {
    NvxGlobals_shutdown();
    for (const NvxGlobalsModule* m : {&kContexts, &kFold, &kFold2, &kHub}) NvxGlobals_unregisterModule(m);
  }
};

TEST_F(GlobalsTest, ModulesRunByStageAndShutDownInReverse) {
  EXPECT_EQ(NvxGlobals_registerModule(&kFold), NVX_OK);  // again: no second entry
  ASSERT_EQ(NvxGlobals_init(), NVX_OK);
  NvxGlobals* g = NvxGlobals_get();
  EXPECT_NE(g->recursiveMutex, nullptr);
  ASSERT_NE(g->pair, nullptr);
  EXPECT_EQ(g->pair[0], 0u);
  EXPECT_EQ(g->pair[1], 0u);
  EXPECT_EQ(NvxGlobals_init(), NVX_FAILED);  // already running
  // kHub is already registered, yet unlike the repeated kFold above it is refused, because the
  // globals are running.
  EXPECT_EQ(NvxGlobals_registerModule(&kHub), NVX_FAILED);
  NvxGlobals_shutdown();
  EXPECT_EQ(g->recursiveMutex, nullptr);
  EXPECT_EQ(g_events, (std::vector<std::string>{"init hub", "init fold", "init fold2", "init contexts",
                                                "shutdown contexts", "shutdown fold", "shutdown hub"}));
  NvxGlobals_shutdown();  // not running: nothing
  EXPECT_EQ(g_events.size(), 7u);
}

TEST_F(GlobalsTest, FirstFailureIsReturnedAfterUndoingWhatRan) {
  g_failAt = NVX_STAGE_PRIVATE_CONTEXTS;
  EXPECT_EQ(NvxGlobals_init(), NVX_NO_MEMORY);
  // contexts has an init line but no shutdown line: a module whose own init failed is not shut
  // down.
  EXPECT_EQ(g_events, (std::vector<std::string>{"init hub", "init fold", "init fold2", "init contexts", "shutdown fold",
                                                "shutdown hub"}));
  EXPECT_EQ(NvxGlobals_get()->recursiveMutex, nullptr);
  g_failAt = -1;
  EXPECT_EQ(NvxGlobals_init(), NVX_OK);  // a later start works
}

TEST_F(GlobalsTest, ObjectIdsWrapFromTheLastBackToOne) {
  ASSERT_EQ(NvxGlobals_init(), NVX_OK);
  EXPECT_EQ(NvxGlobals_nextObjectId(), 1u);
  EXPECT_EQ(NvxGlobals_nextObjectId(), 2u);
  // The field holds the next id to hand out, so the second call reaches the last id and the third
  // skips 0.
  NvxGlobals_get()->nextObjectId = 0x7FFFFFFD;
  EXPECT_EQ(NvxGlobals_nextObjectId(), 0x7FFFFFFDu);
  EXPECT_EQ(NvxGlobals_nextObjectId(), 0x7FFFFFFEu);
  EXPECT_EQ(NvxGlobals_nextObjectId(), 1u);
}

}  // namespace
