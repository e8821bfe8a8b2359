// The analytics recorder: fields that stay set, reports that queue until dispatched, and
// the opt-out that drops them.
#include "sdk/reporting/analytics.h"

#include <gtest/gtest.h>

namespace {

class AnalyticsTest : public ::testing::Test {
 protected:
  // The shared client lives as long as the process, so it is reset on both sides of a test:
  // before, to drop what other code left, and after, to leave nothing behind.
  void SetUp() override { sdk::Analytics::shared().reset(); }
  void TearDown() override { sdk::Analytics::shared().reset(); }
  sdk::Analytics& client_ = sdk::Analytics::shared();
};

TEST_F(AnalyticsTest, AReportCarriesTheFieldsSetBeforeItAndItsOwnOverThem) {
  std::shared_ptr<sdk::AnalyticsTracker> tracker = client_.trackerWithTrackingID("P-1");
  EXPECT_EQ(client_.trackerWithTrackingID("P-1"), tracker) << "one tracker per property";
  EXPECT_EQ(client_.defaultTracker(), tracker);
  client_.trackerWithTrackingID("P-2");
  EXPECT_EQ(client_.defaultTracker(), tracker) << "the first stays the default";

  tracker->set(sdk::AnalyticsCustomDimension(2), "VESK");
  tracker->set(sdk::kAnalyticsScreenName, "Main");
  tracker->send(sdk::AnalyticsReportBuilder::createScreenView());
  // Set after the first send, so metric6 must be missing from the first queued report: a queued
  // report is a copy that later changes to the tracker don't reach.
  tracker->set(sdk::AnalyticsCustomMetric(6), "3");
  // Both fields also have another source to beat or replace: screenName overrides the tracker's
  // "Main" for this report alone, and hitType comes from the report instead of the builder.
  tracker->send({{sdk::kAnalyticsHitType, "event"}, {sdk::kAnalyticsScreenName, "Other"}});
  tracker->set(sdk::AnalyticsCustomDimension(2), "");
  tracker->send(sdk::AnalyticsReportBuilder::createScreenView());

  // An ASSERT, because the indexing below would run past the end of a shorter queue.
  ASSERT_EQ(client_.queued().size(), 3u);
  EXPECT_TRUE(client_.dispatched().empty()) << "nothing goes before a dispatch";
  EXPECT_EQ(client_.queued()[0],
            (sdk::AnalyticsReport{
                {"dimension2", "VESK"}, {"screenName", "Main"}, {"hitType", "screenview"}, {"trackingID", "P-1"}}));
  EXPECT_EQ(client_.queued()[1], (sdk::AnalyticsReport{{"dimension2", "VESK"},
                                                       {"metric6", "3"},
                                                       {"screenName", "Other"},
                                                       {"hitType", "event"},
                                                       {"trackingID", "P-1"}}));
  EXPECT_EQ(client_.queued()[2].count("dimension2"), 0u) << "an empty value removes the field";
  EXPECT_EQ(tracker->get(sdk::kAnalyticsScreenName), "Main") << "a report's own fields do not stay";

  client_.dispatch();
  EXPECT_TRUE(client_.queued().empty());
  EXPECT_EQ(client_.dispatched().size(), 3u);
}

TEST_F(AnalyticsTest, AnOptedOutClientDropsReports) {
  std::shared_ptr<sdk::AnalyticsTracker> tracker = client_.trackerWithTrackingID("P-1");
  client_.setOptOut(true);
  // Dropped at once, not held back: the dispatch finds an empty queue, and opting in again does
  // not revive the report. That is why the final count is 1 and not 2.
  tracker->send(sdk::AnalyticsReportBuilder::createScreenView());
  client_.dispatch();
  EXPECT_TRUE(client_.dispatched().empty());
  client_.setOptOut(false);
  tracker->send(sdk::AnalyticsReportBuilder::createScreenView());
  client_.dispatch();
  EXPECT_EQ(client_.dispatched().size(), 1u);
}

}  // namespace
