/*
 * Drives the monitor on virtual time, so that a test can step to just before and just after the
 * hide without waiting. The fixture owns the application whose indicator is read and a monitor
 * apart from the shared one; advance() moves the main run loop, on which the show and hide tasks
 * run. The filter test uses filters that append a suffix and keep what they were given.
 */
#include "net/loading/zv_connections_monitor.h"

#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "sdk/foundation/clock.h"
#include "sdk/foundation/run_loop.h"
#include "sdk/uikit/application.h"

namespace zarvo {
namespace {

class ZVConnectionsMonitorTest : public testing::Test {
 protected:
  void SetUp() override {
    sdk::Clock::useVirtualTime();
    application_ = std::make_unique<sdk::Application>(nullptr);
  }
  void TearDown() override {
    // Lets queued shows and pending hides run out while the monitor and application still exist,
    // so that none reaches the next test.
    sdk::RunLoop::main().advance(1);
    monitor_.reset();
    application_.reset();
    sdk::Clock::useRealTime();
  }
  bool visible() const { return application_->isNetworkActivityIndicatorVisible(); }
  void advance(double seconds) { sdk::RunLoop::main().advance(seconds); }

  std::unique_ptr<sdk::Application> application_;
  // Made with make_shared because the delayed hide works through weak_from_this().
  std::shared_ptr<ZVConnectionsMonitor> monitor_ = std::make_shared<ZVConnectionsMonitor>();
};

TEST_F(ZVConnectionsMonitorTest, TheIndicatorHidesATenthOfASecondAfterTheLastLoadEnds) {
  monitor_->increaseConnectionsCounter();
  EXPECT_FALSE(visible());  // shown from the main queue
  sdk::RunLoop::main().runUntilIdle();
  EXPECT_TRUE(visible());
  monitor_->decreaseConnectionsCounter();
  EXPECT_EQ(monitor_->activeConnectionsCounter(), 0u);
  // The two steps end at 0.09 s and 0.12 s, on either side of the 0.1 s delay.
  advance(0.09);
  EXPECT_TRUE(visible());
  advance(0.03);
  EXPECT_FALSE(visible());
}

TEST_F(ZVConnectionsMonitorTest, OverlappingLoadsKeepTheIndicatorFromTheFirstStartToAfterTheLastEnd) {
  monitor_->increaseConnectionsCounter();
  advance(0.2);
  // The count goes 1, 2, 1 and does not touch zero, so no hide is scheduled and the half second
  // below changes nothing.
  monitor_->increaseConnectionsCounter();
  monitor_->decreaseConnectionsCounter();
  advance(0.5);
  EXPECT_TRUE(visible());
  EXPECT_EQ(monitor_->activeConnectionsCounter(), 1u);
  monitor_->decreaseConnectionsCounter();
  advance(0.09);
  EXPECT_TRUE(visible());
  advance(0.03);
  EXPECT_FALSE(visible());
}

TEST_F(ZVConnectionsMonitorTest, ALoadStartingWithinTheDelayKeepsTheIndicatorUntilItEnds) {
  monitor_->increaseConnectionsCounter();
  monitor_->decreaseConnectionsCounter();
  advance(0.05);
  // The timer set by the first end still fires at 0.1 s, but finds a count of 1 and leaves the
  // indicator on.
  monitor_->increaseConnectionsCounter();
  advance(0.5);
  EXPECT_TRUE(visible());
  monitor_->decreaseConnectionsCounter();
  advance(0.12);
  EXPECT_FALSE(visible());
}

TEST_F(ZVConnectionsMonitorTest, AnEndWhileTheHideIsPendingMovesTheHideLater) {
  monitor_->increaseConnectionsCounter();
  monitor_->decreaseConnectionsCounter();
  advance(0.05);
  // This pair moves the hide from 0.10 s to 0.15 s. The checks below fall at 0.12 s, still
  // visible, and at 0.17 s, hidden.
  monitor_->increaseConnectionsCounter();
  monitor_->decreaseConnectionsCounter();
  advance(0.07);  // past the first end's tenth of a second
  EXPECT_TRUE(visible());
  advance(0.05);
  EXPECT_FALSE(visible());
}

TEST_F(ZVConnectionsMonitorTest, MoreEndsThanStartsLeaveTheCounterAtZero) {
  // An end at zero is ignored, not owed: the count goes 0, 1, 0, 0, and the next start brings it
  // to 1.
  monitor_->decreaseConnectionsCounter();
  monitor_->increaseConnectionsCounter();
  monitor_->decreaseConnectionsCounter();
  monitor_->decreaseConnectionsCounter();
  EXPECT_EQ(monitor_->activeConnectionsCounter(), 0u);
  monitor_->increaseConnectionsCounter();
  EXPECT_EQ(monitor_->activeConnectionsCounter(), 1u);
  advance(0.2);
  EXPECT_TRUE(visible());
}

TEST_F(ZVConnectionsMonitorTest, CountsFromManyThreadsAreNeverLost) {
  std::vector<std::thread> threads;
  for (int t = 0; t < 4; ++t)
    threads.emplace_back([this] {
      // The pairs make the count cross zero again and again from four threads, so shows and hides
      // are queued in quick turn. The extra start after them leaves one load per thread, 4 in all.
      for (int i = 0; i < 1000; ++i) {
        monitor_->increaseConnectionsCounter();
        monitor_->decreaseConnectionsCounter();
      }
      monitor_->increaseConnectionsCounter();
    });
  for (std::thread& thread : threads) thread.join();
  EXPECT_EQ(monitor_->activeConnectionsCounter(), 4u);
  // Runs the queued tasks and any hide timer; with a count of 4 the indicator has to end up shown.
  advance(0.2);
  EXPECT_TRUE(visible());
  for (int t = 0; t < 4; ++t) monitor_->decreaseConnectionsCounter();
  advance(0.2);
  EXPECT_FALSE(visible());
}

class AppendFilter : public ConnectionDataFilter {
 public:
  explicit AppendFilter(std::string suffix) : suffix_(std::move(suffix)) {}
  std::string filterConnection(const std::shared_ptr<sdk::URLProtocol>&, std::string data) override {
    // Keeps the input as it came, before the suffix, so that a test can tell which output this
    // filter was given.
    seen.push_back(data);
    return data + suffix_;
  }
  std::vector<std::string> seen;

 private:
  std::string suffix_;
};

// Needed only as a protocol that is not null, since filterConnection skips the filters for a null
// one.
class NoProtocol : public sdk::URLProtocol {
 public:
  NoProtocol() : URLProtocol(sdk::URLRequest(sdk::URL::URLWithString("http://a.com/")), nullptr, nullptr) {}
  void startLoading() override {}
  void stopLoading() override {}
};

TEST_F(ZVConnectionsMonitorTest, FiltersRunInTheOrderAddedEachOnThePreviousOutput) {
  auto protocol = std::make_shared<NoProtocol>();
  EXPECT_EQ(monitor_->filterConnection(protocol, "body"), "body");
  auto first = std::make_shared<AppendFilter>("+1");
  auto second = std::make_shared<AppendFilter>("+2");
  monitor_->addConnectionDataFilter(first);
  monitor_->addConnectionDataFilter(second);
  EXPECT_EQ(monitor_->filterConnection(protocol, "body"), "body+1+2");
  EXPECT_EQ(second->seen, std::vector<std::string>{"body+1"});
  // Without a protocol object the data passes unchanged.
  EXPECT_EQ(monitor_->filterConnection(nullptr, "body"), "body");
  // Still one piece: the call with a null protocol did not reach the filter.
  EXPECT_EQ(first->seen.size(), 1u);
}

}  // namespace
}  // namespace zarvo
