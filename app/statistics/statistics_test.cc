// The usage counters: what each event counts, the dump and its pending counts under a
// handle, reports of sends, and what a new launch finds in the user defaults.
#include "app/statistics/statistics.h"

#include <map>
#include <memory>
#include <string>

#include <gtest/gtest.h>

#include "app/statistics/testing/statistics_test_util.h"
#include "browser/content/content_browser_view.h"
#include "browser/content/testing/fake_content_services.h"
#include "browser/model/history.h"
#include "sdk/foundation/app_home.h"
#include "sdk/foundation/user_defaults.h"
#include "sdk/uikit/application.h"
#include "sdk/uikit/testing/scene.h"
#include "services/shell/notification.h"

namespace {

using statistics_test::ById;
using statistics_test::Counts;
using statistics_test::Current;
using statistics_test::Parse;

// Every test begins with a temporary application home, fresh user defaults and no collector, so
// the exact counts it expects cannot include an earlier test's events. The collector and the
// standard defaults belong to the process, which is why they are dropped both before and after a
// test.
class StatisticsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    sdk::AppHome::setupTemporary();
    sdk::UserDefaults::resetStandard();
    Statistics::resetForTesting();
  }
  void TearDown() override {
    Statistics::resetForTesting();
    sdk::UserDefaults::resetStandard();
  }

  // A new launch: the process's collector is gone and the defaults are read from the file
  // (which the defaults write shortly after every change).
  static void Relaunch() {
    // Writes pending changes to the file at once. The defaults dropped below might otherwise not
    // have written the latest counts yet, and the new launch would read an older file.
    sdk::UserDefaults::standard()->synchronize();
    Statistics::resetForTesting();
    sdk::UserDefaults::resetStandard();
    // Starting counts the new launch's own opening, so each call of Relaunch() adds one to 's' on
    // top of the stored counts.
    Statistics::startDataCollection();
  }
  // The stored dumps not yet answered: one entry per handle key, each holding a dictionary of that
  // dump's counts.
  static sdk::Value::Dictionary StoredPending() {
    return sdk::UserDefaults::standard()->dictionaryForKey(ZARVO_kZarvoPendingStatistics);
  }

  // The tests use just the addresses of these two members as handles. Their equal values do not
  // matter: two members of one object have different addresses, and so different keys.
  const int handleA_ = 0;
  const int handleB_ = 0;
};

// A dump moves the counts: the current ones go to zero and the same numbers wait under the
// handle's key until sent() answers for it. Here the single opening leaves as "s/1", is found
// again in oldCounters(), and is forgotten after the successful report, in memory and in the
// defaults.
TEST_F(StatisticsTest, AFreshInstallationDumpsOneOpeningOnce) {
  Statistics::startDataCollection();
  Statistics::startDataCollection();
  EXPECT_EQ(Statistics::dumpAndResetWithHandle(&handleA_), "s/1") << "one opening per launch";
  EXPECT_EQ(Current(), Counts{});
  EXPECT_EQ(ById(Statistics::shared()->oldCounters()[Statistics::keyForHandle(&handleA_)].dictionary()),
            (Counts{{'s', 1}}));
  Statistics::sent(&handleA_, true);
  EXPECT_TRUE(Statistics::shared()->oldCounters().empty());
  EXPECT_TRUE(StoredPending().empty());
}

// The dump has to create the collector itself, and doing so counts the opening: the result is
// "s/1", not an empty header.
TEST_F(StatisticsTest, ADumpStartsTheCollectorWhenLaunchHasNot) {
  EXPECT_EQ(Statistics::shared(), nullptr);
  EXPECT_EQ(Statistics::dumpAndResetWithHandle(&handleA_), "s/1");
}

// Each row is posted twice from zero, so its expected counts are doubled: a web page view listed
// as {'P', 1} must give P = 2. A row with no counts must leave all counters at zero, which shows
// that the collector tells apart notifications of the same name by their object.
TEST_F(StatisticsTest, EachEventCountsOnlyItsOwnCounter) {
  sdk_test::TestScene scene;
  auto services = std::make_shared<zarvo_test::FakeContentServices>();
  // A tab whose present point is the given one.
  auto host = [&services](std::shared_ptr<zarvo::HistoryPoint> point) {
    auto history = std::make_shared<zarvo::History>();
    history->add(point);
    return zarvo::ContentBrowserView::create(services, false, false, history);
  };
  std::shared_ptr<zarvo::ContentBrowserView> webPage = host(std::make_shared<zarvo::HistoryPoint>());
  // Posted with the same notification name as the web page. Just the host's present point differs,
  // and a start page view must not count as a page load.
  std::shared_ptr<zarvo::ContentBrowserView> startPage = host(std::make_shared<zarvo_test::TestStartPagePoint>());
  struct Case {
    const char* what;
    const char* name;
    sdk::Value object;
    Counts counts;
  } cases[] = {
      {"back in the foreground", sdk::kApplicationWillEnterForegroundNotification, {}, {{'s', 1}}},
      {"a web page viewed", ZARVO_kNotificationPageView, sdk::Value::withObject(webPage), {{'P', 1}}},
      {"the start page viewed", ZARVO_kNotificationPageView, sdk::Value::withObject(startPage), {}},
      {"start page to its history", ZARVO_kNotificationStartPageChanged, sdk::Value(0), {}},
      {"start page to Speed Dial", ZARVO_kNotificationStartPageChanged, sdk::Value(1), {}},
      {"start page to the news", ZARVO_kNotificationStartPageChanged, sdk::Value(2), {{'m', 1}}},
      {"a news preview", ZARVO_kNotificationNuvexWillShowPreview, {}, {{'p', 1}}},
      {"a swipe in the news", ZARVO_kNotificationNuvexUserDidSwipe, {}, {{'i', 1}}},
      {"a page that loaded", ZARVO_kNotificationPageDidLoad, sdk::Value::withObject(webPage), {}},
  };
  // Has to come before the loop, which uses shared(): that is null until a collector is started.
  Statistics::startDataCollection();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Clears the opening counted by the start, which would otherwise show up as an extra 's' in
    // the first row.
    Statistics::shared()->resetWithHandle(nullptr);
    Notification::postNotification(c.name, c.object);
    Notification::postNotification(c.name, c.object);
    Counts twice;
    for (auto [id, count] : c.counts) twice[id] = 2 * count;
    EXPECT_EQ(Current(), twice);
    // The header is compared through Parse(), so the test does not depend on the order of its
    // elements.
    EXPECT_EQ(Parse(Statistics::dumpAndResetWithHandle(&handleA_)), twice);
    // The handle is used again for the next row, so this dump is confirmed first and leaves no
    // counts pending under it.
    Statistics::sent(&handleA_, true);
  }
  webPage->shutdown();
  startPage->shutdown();
}

TEST_F(StatisticsTest, AnAllZeroDumpIsEmptyAndLeavesNothingPending) {
  Statistics::startDataCollection();
  // This dump and its confirmation take away the launch's opening, so the next dump has nothing
  // but zeros to send.
  Statistics::dumpAndResetWithHandle(&handleA_);
  Statistics::sent(&handleA_, true);
  EXPECT_EQ(Statistics::dumpAndResetWithHandle(&handleB_), "");
  EXPECT_TRUE(Statistics::shared()->oldCounters().empty());
  EXPECT_TRUE(StoredPending().empty());
  // Resetting sets the counters to zero and keeps their keys; the dictionary does not become
  // empty.
  EXPECT_EQ(Statistics::shared()->counters(), Statistics::zeroCounters());
  // A report for the empty dump finds nothing to add back.
  Statistics::sent(&handleB_, false);
  EXPECT_EQ(Current(), Counts{});
}

// Two dumps are open at once: A holds s = 1 and P = 2, B holds p = 1. One more page load is
// counted before A fails, so P becomes 1 + 2 = 3 and s returns to 1, while p stays with B until B
// has its own answer.
TEST_F(StatisticsTest, AFailedSendAddsBackOnlyItsOwnCountsToWhatCameMeanwhile) {
  Statistics::startDataCollection();
  std::shared_ptr<Statistics> collector = Statistics::shared();
  collector->increaseCounter(ZARVO_kWebViewPageLoadCount, 2);
  EXPECT_EQ(Parse(Statistics::dumpAndResetWithHandle(&handleA_)), (Counts{{'s', 1}, {'P', 2}}));
  collector->incrementCounter(ZARVO_kNuvexPagePreviewCount);
  EXPECT_EQ(Parse(Statistics::dumpAndResetWithHandle(&handleB_)), (Counts{{'p', 1}}));
  EXPECT_EQ(StoredPending().size(), 2u) << "both dumps are pending";
  // Counted after both dumps so that the add-back meets a counter that is not zero: overwriting
  // instead of adding would give 2, not 3.
  collector->incrementCounter(ZARVO_kWebViewPageLoadCount);

  Statistics::sent(&handleA_, false);
  EXPECT_EQ(Current(), (Counts{{'s', 1}, {'P', 3}}));
  EXPECT_EQ(StoredPending().size(), 1u);
  EXPECT_EQ(StoredPending().count(Statistics::keyForHandle(&handleB_)), 1u);

  Statistics::sent(&handleB_, true);
  EXPECT_EQ(Current(), (Counts{{'s', 1}, {'P', 3}})) << "a confirmed send forgets its counts";
  EXPECT_TRUE(StoredPending().empty());
  // A second report for a handle already answered changes nothing.
  Statistics::sent(&handleA_, false);
  Statistics::sent(&handleB_, true);
  EXPECT_EQ(Current(), (Counts{{'s', 1}, {'P', 3}}));
}

TEST_F(StatisticsTest, ANewDumpOfTheSameHandleAfterAFailureSendsEverythingOnce) {
  // The page client reports a pending dump as failed before it dumps again.
  Statistics::startDataCollection();
  // Takes the opening (s = 1). The swipe is counted afterwards, the failure gives the opening
  // back, and the second dump therefore carries both, once each.
  Statistics::dumpAndResetWithHandle(&handleA_);
  Statistics::shared()->incrementCounter(ZARVO_kNuvexVerticalSwipeCount);
  Statistics::sent(&handleA_, false);
  EXPECT_EQ(Parse(Statistics::dumpAndResetWithHandle(&handleA_)), (Counts{{'s', 1}, {'i', 1}}));
}

// At the relaunch P = 4 and s = 1 are pending under A, and p = 1 is current. The start adds the
// pending counts back and counts its own opening, so s = 1 + 1 = 2. The second relaunch adds just
// another opening, s = 3; P would be 8 if the pending dump were still stored.
TEST_F(StatisticsTest, ARelaunchKeepsTheCountsAndAddsBackAnUnconfirmedDump) {
  Statistics::startDataCollection();
  Statistics::shared()->increaseCounter(ZARVO_kWebViewPageLoadCount, 4);
  EXPECT_EQ(Parse(Statistics::dumpAndResetWithHandle(&handleA_)), (Counts{{'s', 1}, {'P', 4}}));
  Statistics::shared()->incrementCounter(ZARVO_kNuvexPagePreviewCount);
  // The process ends before the page client reports the send.
  Relaunch();
  EXPECT_EQ(Current(), (Counts{{'s', 2}, {'P', 4}, {'p', 1}}));
  EXPECT_TRUE(StoredPending().empty());
  EXPECT_TRUE(Statistics::shared()->oldCounters().empty());
  // The add-back is stored: another launch does not add it again.
  Relaunch();
  EXPECT_EQ(Current(), (Counts{{'s', 3}, {'P', 4}, {'p', 1}}));
}

// The defaults are filled before the collector starts, because it reads them at the start. Swipes
// (3) come from the stored counters and main page views (2) from a pending dump under a key of no
// handle in this test; the unknown key is dropped from both.
TEST_F(StatisticsTest, StoredKeysThatAreNotCountersAreDroppedAtStart) {
  std::shared_ptr<sdk::UserDefaults> defaults = sdk::UserDefaults::standard();
  defaults->setObject(sdk::Value(sdk::Value::Dictionary{{ZARVO_kNuvexVerticalSwipeCount, sdk::Value(3)},
                                                        {"ZARVO_kOldCount", sdk::Value(9)}}),
                      ZARVO_kZarvoStatisticsDictionary);
  defaults->setObject(sdk::Value(sdk::Value::Dictionary{
                          {"0x10", sdk::Value(sdk::Value::Dictionary{{ZARVO_kNuvexMainPageViewCount, sdk::Value(2)},
                                                                     {"ZARVO_kOldCount", sdk::Value(5)}})}}),
                      ZARVO_kZarvoPendingStatistics);
  Statistics::startDataCollection();
  EXPECT_EQ(Current(), (Counts{{'s', 1}, {'i', 3}, {'m', 2}}));
  // The start also writes the reduced dictionary back, so the unknown key is gone from the
  // defaults and not just from memory.
  EXPECT_EQ(defaults->dictionaryForKey(ZARVO_kZarvoStatisticsDictionary).count("ZARVO_kOldCount"), 0u);
  EXPECT_EQ(Statistics::dumpAndResetWithHandle(&handleA_).find('/'), 1u) << "the header holds only counters";
}

// The exception must come before anything changes, so the opening is still the single count
// afterwards. FAIL() leaves the test, and is reached just when nothing was thrown.
TEST_F(StatisticsTest, AKeyThatIsNotACounterRaises) {
  Statistics::startDataCollection();
  try {
    Statistics::shared()->increaseCounter("ZARVO_kTabCount", 1);
    FAIL() << "no exception";
  } catch (const UnknownStatisticsKey& e) {
    EXPECT_STREQ(e.what(), "Key ZARVO_kTabCount is not recognised as a tracked statistic");
    EXPECT_STREQ(UnknownStatisticsKey::name(), "Unknown statistics key");
  }
  EXPECT_EQ(Current(), (Counts{{'s', 1}})) << "nothing was counted";
  // Adding back skips such keys instead.
  Statistics::shared()->readdCounters({{"ZARVO_kTabCount", sdk::Value(4)}, {ZARVO_kBrowserOpenedCount, sdk::Value(2)}});
  // The opening plus the 2 added back make 3; the 4 under the unknown key went nowhere.
  EXPECT_EQ(Current(), (Counts{{'s', 3}}));
}

// 'P' and 'p' are two different counters, so ids must never be folded to one case. An id of 0
// means that the key is not a counter.
TEST_F(StatisticsTest, TheIdsAreCaseSensitiveAndOnlyTheFiveKeysHaveOne) {
  EXPECT_EQ(Statistics::idForKey(ZARVO_kWebViewPageLoadCount), 'P');
  EXPECT_EQ(Statistics::idForKey(ZARVO_kNuvexPagePreviewCount), 'p');
  EXPECT_EQ(Statistics::idForKey("zarvo_kwebviewpageloadcount"), 0);
  EXPECT_EQ(Statistics::idForKey(""), 0);
  EXPECT_EQ(Statistics::zeroCounters().size(), 5u);
  // Distinct keys keep two open dumps apart; with a shared key the second would take the place of
  // the first.
  EXPECT_NE(Statistics::keyForHandle(&handleA_), Statistics::keyForHandle(&handleB_));
}

}  // namespace
