// The first-run flow: what it stores, when it clears the counters, when it ends.
#include "services/shell/first_startup.h"

#include <gtest/gtest.h>

#include "sdk/foundation/app_home.h"
#include "sdk/foundation/user_defaults.h"
#include "services/shell/notification.h"
#include "services/shell/settings.h"

namespace {

class FirstStartupTest : public ::testing::Test {
 protected:
  void SetUp() override {
    sdk::AppHome::setupTemporary();
    sdk::UserDefaults::resetStandard();
    // The shared state survives from test to test; without this, instance() would hand back an
    // earlier outcome and never read the settings.
    FirstStartup::resetForTesting();
    FirstStartup::setCounterHooks({[this] { proxyClears++; }, [this] { veskClears++; }});
  }
  void TearDown() override {
    FirstStartup::resetForTesting();
    // The hooks capture this fixture, while the shared state outlives it, so they are dropped
    // before the fixture is destroyed.
    FirstStartup::setCounterHooks({});
    sdk::UserDefaults::resetStandard();
  }
  // What is stored, read back from the file.
  int64_t storedSteps() {
    // Writes the values out and then drops the defaults in memory, so that the read below has to
    // load them again.
    sdk::UserDefaults::standard()->synchronize();
    sdk::UserDefaults::resetStandard();
    return Settings::getInteger(kSettingsFirstStartup);
  }
  // Posting is synchronous: a listening flow has taken the step by the time this returns.
  void pushedContentChecked() {
    Notification::postNotification(ZARVO_kNotificationPushedContentChecked, sdk::Value(true));
  }

  int proxyClears = 0;
  int veskClears = 0;
};

TEST_F(FirstStartupTest, AFinishedFlowMakesNoInstance) {
  // 3 is both bits, 1 | 2.
  Settings::setInteger(3, kSettingsFirstStartup);
  EXPECT_EQ(FirstStartup::instance(), nullptr);
  EXPECT_EQ(proxyClears + veskClears, 0);
}

TEST_F(FirstStartupTest, StoredStepsAndPushedContentFinishTheFlowWhileItIsMade) {
  // The news step is stored and the flag below supplies the other, so init() reaches 1 | 2 = 3
  // before instance() returns.
  Settings::setInteger(1, kSettingsFirstStartup);
  Settings::setBool(true, kSettingsPushContentSucceeded);
  std::shared_ptr<FirstStartup> flow = FirstStartup::instance();
  ASSERT_NE(flow, nullptr) << "the finished object stays the instance";
  EXPECT_FALSE(flow->isCompressionCountersIgnored());
  EXPECT_EQ(proxyClears, 1);
  EXPECT_EQ(veskClears, 1);
  EXPECT_EQ(FirstStartup::instance(), flow);
  // It ignores what comes later.
  flow->abort(0);
  flow->done(1);
  EXPECT_EQ(proxyClears, 1);
  EXPECT_EQ(storedSteps(), 3);
}

TEST_F(FirstStartupTest, BothStepsEndTheFlowAndClearTheCountersOnce) {
  // This reference keeps the object alive after the shared one is released, so its state can still
  // be read below.
  std::shared_ptr<FirstStartup> flow = FirstStartup::instance();
  ASSERT_NE(flow, nullptr);
  EXPECT_TRUE(flow->isCompressionCountersIgnored());
  pushedContentChecked();
  // 0 | 2 = 2: stored at once, but bit 1 is missing and the counters stay ignored.
  EXPECT_EQ(Settings::getInteger(kSettingsFirstStartup), 2);
  EXPECT_TRUE(flow->isCompressionCountersIgnored());
  EXPECT_EQ(proxyClears, 0);

  // 2 | 1 = 3 completes the steps.
  flow->done(FirstStartup::kNewsRequestsFinished);
  EXPECT_FALSE(flow->isCompressionCountersIgnored());
  EXPECT_EQ(proxyClears, 1);
  EXPECT_EQ(veskClears, 1);
  EXPECT_EQ(FirstStartup::instance(), nullptr) << "released, and not made again";
  // The flow no longer listens, and stores nothing more.
  pushedContentChecked();
  flow->done(FirstStartup::kAllSteps);
  EXPECT_EQ(proxyClears, 1);
  EXPECT_EQ(storedSteps(), 3);
}

TEST_F(FirstStartupTest, TheSameStepTwiceStoresItAgainAndFinishesNothing) {
  std::shared_ptr<FirstStartup> flow = FirstStartup::instance();
  ASSERT_NE(flow, nullptr);
  flow->done(1);
  // Takes the stored value away while the flow still holds 1 in memory. The second done(1) gives 1
  // | 1 = 1, which is written again although nothing changed.
  sdk::UserDefaults::standard()->removeObjectForKey(kSettingsFirstStartup);
  flow->done(1);
  EXPECT_EQ(Settings::getInteger(kSettingsFirstStartup), 1);
  EXPECT_TRUE(flow->isCompressionCountersIgnored());
  EXPECT_EQ(proxyClears + veskClears, 0);
  EXPECT_EQ(FirstStartup::instance(), flow);
}

TEST_F(FirstStartupTest, AbortEndsTheFlowWithoutStoring) {
  Settings::setInteger(1, kSettingsFirstStartup);
  std::shared_ptr<FirstStartup> flow = FirstStartup::instance();
  ASSERT_NE(flow, nullptr);
  flow->abort(0);
  EXPECT_FALSE(flow->isCompressionCountersIgnored());
  EXPECT_EQ(proxyClears, 1);
  EXPECT_EQ(veskClears, 1);
  EXPECT_EQ(FirstStartup::instance(), nullptr);
  // abort set both bits in memory only, so the settings still hold the 1 from the start.
  EXPECT_EQ(storedSteps(), 1);
  // A later launch runs the flow again.
  FirstStartup::resetForTesting();
  ASSERT_NE(FirstStartup::instance(), nullptr);
  // The new flow starts from the stored 1 and this adds 2, so it ends normally and the counters
  // are cleared a second time.
  pushedContentChecked();
  EXPECT_EQ(proxyClears, 2);
  EXPECT_EQ(storedSteps(), 3);
}

TEST_F(FirstStartupTest, WithoutHooksTheFlowStillEnds) {
  // Both slots are now empty functions, and calling an empty std::function throws, so finishUp()
  // has to skip them.
  FirstStartup::setCounterHooks({});
  // Lets init() take the pushed-content step itself: 0 | 2 = 2, which leaves the news step to end
  // the flow.
  Settings::setBool(true, kSettingsPushContentSucceeded);
  std::shared_ptr<FirstStartup> flow = FirstStartup::instance();
  ASSERT_NE(flow, nullptr);
  flow->done(FirstStartup::kNewsRequestsFinished);
  EXPECT_FALSE(flow->isCompressionCountersIgnored());
  EXPECT_EQ(FirstStartup::instance(), nullptr);
}

}  // namespace
