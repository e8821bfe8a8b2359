// The made-up progress on virtual time: its schedule, its ranges and how it stops.
#include "browser/webview/fake_progress_generator.h"

#include <memory>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "sdk/uikit/testing/scene.h"
#include "sdk/uikit/testing/time.h"

namespace zarvo {
namespace {

using ::testing::ElementsAre;
using ::testing::FloatNear;
using ::testing::IsEmpty;

// Keeps each report in order, so the tests can check both the values and how many reports came.
class Values : public WebBrowserProgressDelegate {
 public:
  void progressChanged(float progress) override { seen.push_back(progress); }
  std::vector<float> seen;
};

class FakeProgressGeneratorTest : public ::testing::Test {
 protected:
  // Declared first, so it is set up before the generator and torn down after it.
  sdk_test::TestScene scene_;
  // The fixture owns the delegate, since the generator holds it only weakly.
  std::shared_ptr<Values> values_ = std::make_shared<Values>();
  std::shared_ptr<FakeProgressGenerator> generator_ = std::make_shared<FakeProgressGenerator>(values_);
};

TEST_F(FakeProgressGeneratorTest, ANewGeneratorRestsAtOne) {
  EXPECT_EQ(generator_->progress(), 1.0f);
  EXPECT_FALSE(generator_->running());
  sdk_test::advance(3);
  EXPECT_THAT(values_->seen, IsEmpty());
}

TEST_F(FakeProgressGeneratorTest, TicksEnterARangeFastAndApproachItsEndEverMoreSlowly) {
  // The generator is not running yet, so only the end and the delay range change, and start's
  // first tick already uses them.
  generator_->setRangeFrom(0, 0.15f, kProgressDelayRangeA);
  generator_->start();
  // The first tick at once; the threshold half-way to the end.
  ASSERT_THAT(values_->seen, ElementsAre(FloatNear(0.005f, 1e-6)));
  EXPECT_NEAR(generator_->progressSlowdownThreshold(), 0.0775, 1e-6);
  // 0.02 / (0.15 - 0.0775) = 0.2759 s, which is why 0.26 s brings no tick and 0.29 s does.
  EXPECT_NEAR(FakeProgressGenerator::tickInterval(0.15f, 0.0775f, kProgressDelayRangeA), 0.2759, 1e-4);
  sdk_test::advance(0.26);
  EXPECT_EQ(values_->seen.size(), 1u);
  sdk_test::advance(0.03);  // 0.29 s: the second tick has come
  ASSERT_EQ(values_->seen.size(), 2u);
  EXPECT_NEAR(values_->seen[1], 0.01, 1e-6);
  // Past the threshold (0.08) the ticks slow down to 0.5714 s.
  while (values_->seen.back() < 0.0799f) sdk_test::advance(0.3);
  // 0.08 is the first step above 0.0775, and it moves the threshold to 0.08 + 0.07 / 2 = 0.115.
  // The interval becomes 0.02 / 0.035 = 0.5714 s.
  EXPECT_NEAR(generator_->progressSlowdownThreshold(), 0.115, 1e-4);
  EXPECT_NEAR(FakeProgressGenerator::tickInterval(0.15f, generator_->progressSlowdownThreshold(), kProgressDelayRangeA),
              0.5714, 1e-3);
  // Near the end it rests just below it, a tick every 2 seconds at most.
  sdk_test::advance(120);
  EXPECT_NEAR(generator_->progress(), 0.1499, 1e-5);
  for (float value : values_->seen) EXPECT_LT(value, 0.15f);
  size_t before = values_->seen.size();
  sdk_test::advance(4.1);
  // Ticks go on reporting while the value rests, one every 2 s, so 4.1 s brings two more.
  EXPECT_EQ(values_->seen.size(), before + 2);
}

TEST_F(FakeProgressGeneratorTest, IntervalsStayWithinTheDelayRange) {
  const struct {
    float end, threshold;
    ProgressDelayRange range;
    double expected;
  } rows[] = {
      {0.15f, 0.0775f, kProgressDelayRangeA, 0.02 / 0.0725},  // inside: as computed
      {1.0f, 0.0f, kProgressDelayRangeB, 0.1},                // 20 ms: raised to the least
      {0.15f, 0.1499f, kProgressDelayRangeA, 2.0},            // 200 s: cut to the most
      {0.15f, 0.15f, kProgressDelayRangeC, 1.0},              // no distance: the most
      {0.15f, 0.2f, kProgressDelayRangeD, 1.0},               // past the end: the most
  };
  // The function is static and depends only on its arguments, so the rows need neither a generator
  // nor virtual time.
  for (const auto& row : rows)
    EXPECT_NEAR(FakeProgressGenerator::tickInterval(row.end, row.threshold, row.range), row.expected, 1e-4)
        << row.end << " " << row.threshold;
}

TEST_F(FakeProgressGeneratorTest, ANewRangeLiftsTheValueOnlyWhileRunning) {
  generator_->setRangeFrom(0.8f, 0.95f, kProgressDelayRangeC);
  EXPECT_EQ(generator_->progress(), 1.0f);  // not running: left alone
  generator_->setRangeFrom(0, 0.8f, kProgressDelayRangeB);
  generator_->start();
  while (generator_->progress() < 0.3f) sdk_test::advance(0.5);
  size_t seen = values_->seen.size();
  generator_->setRangeFrom(0.8f, 0.95f, kProgressDelayRangeC);
  // The value was a little above 0.3, so the new range's start wins the comparison.
  EXPECT_EQ(generator_->progress(), 0.8f);
  EXPECT_EQ(values_->seen.size(), seen);  // heard with the next tick
  // The pending tick was armed under the earlier range: 0.02 / (0.8 - 0.4025) is about 50 ms,
  // raised to 100 ms. It comes well within this wait.
  sdk_test::advance(1.1);
  ASSERT_GT(values_->seen.size(), seen);
  EXPECT_GE(values_->seen[seen], 0.8f);
}

TEST_F(FakeProgressGeneratorTest, StopReportsOneOnceAndCancelsTheTicks) {
  generator_->start();
  generator_->stop();
  generator_->stop();
  // 0.005 comes from the tick inside start and 1 from the first stop; the second stop finds the
  // generator not running and returns.
  EXPECT_THAT(values_->seen, ElementsAre(FloatNear(0.005f, 1e-6), 1.0f));
  sdk_test::advance(5);
  EXPECT_EQ(values_->seen.size(), 2u);
}

TEST_F(FakeProgressGeneratorTest, PauseLetsThePendingTickPassAndResumeSchedulesNone) {
  generator_->setRangeFrom(0, 0.15f, kProgressDelayRangeA);
  generator_->start();
  generator_->pause();
  sdk_test::advance(3);
  // The pending tick fell due after about 0.28 s, found the generator paused and armed no other,
  // which ended the chain.
  EXPECT_EQ(values_->seen.size(), 1u);
  generator_->resume();
  sdk_test::advance(3);
  // resume only sets the flag. With the chain ended, the generator counts as running but stays
  // silent.
  EXPECT_EQ(values_->seen.size(), 1u);
  EXPECT_TRUE(generator_->running());
}

TEST_F(FakeProgressGeneratorTest, SetProgressReportsOnTheMainQueue) {
  generator_->setProgress(0.5f);
  // The report is queued even when called on the main thread, and it does not need the generator
  // to be running.
  EXPECT_THAT(values_->seen, IsEmpty());
  sdk_test::runUntilIdle();
  EXPECT_THAT(values_->seen, ElementsAre(0.5f));
}

TEST_F(FakeProgressGeneratorTest, ADestroyedGeneratorTellsNothingMore) {
  generator_->start();
  // This drops the only owner, so the destructor cancels the timer that start armed. The one value
  // seen is start's own tick.
  generator_.reset();
  sdk_test::advance(5);
  EXPECT_EQ(values_->seen.size(), 1u);
}

}  // namespace
}  // namespace zarvo
