// The counters travel with the page requests of the real document engine to the test
// page server, through the platform services the launch installs; the engine's report
// of each send confirms or gives back the counts.
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "app/launch/app_platform_services.h"
#include "app/statistics/statistics.h"
#include "app/statistics/testing/statistics_test_util.h"
#include "runtime/core/nvx_globals.h"
#include "runtime/core/nvx_status.h"
#include "runtime/device/nvx_platform_services.h"
#include "runtime/graphics/text/nvx_fonts_collection.h"
#include "runtime/routing/testing/traffic_routing_rules_scope.h"
#include "runtime/store/nvx_settings.h"
#include "runtime/store/nvx_settings_format.h"
#include "runtime/store/testing/nvx_test_runtime_home.h"
#include "sdk/foundation/user_defaults.h"
#include "vesk/connection/quor_connection.h"
#include "vesk/connection/testing/quor_test_links.h"
#include "vesk/engine/nvx_document_lite.h"
#include "vesk/engine/nvx_document_lite_events.h"
#include "vesk/engine/nvx_private_contexts.h"
#include "vesk/params/quor_parameter_format.h"
#include "vesk/testing/test_page_server.h"
#include "vesk/vark/testing/vark_test_writer.h"
#include "vesk/vark/vark_node.h"
#include "vesk/wire/testing/vesk_test_loop.h"

namespace ini = nvx_settings_format;

namespace {

using test_page_server::Request;
using test_page_server::Session;

std::string Page(const vark_test::Bytes& records = {}) {
  // The records stand ahead of the page's nodes; a test passes one to change how the load ends.
  vark_test::Bytes page = vark_test::Document(
      records, vark_test::Join({vark_test::HeaderNode(vark_test::Header{}), vark_test::T(16, 4, 4, "a page")}));
  return std::string(page.begin(), page.end());
}

using statistics_test::Current;
using statistics_test::Parse;

// Joins the real engine, the app's platform services and a test page server, so a count travels
// the same way as in the app: dumped into a request, then confirmed or given back by the engine's
// report.
class StatisticsPageRequestTest : public nvx_test::RuntimeHomeTest {
 protected:
  void SetUp() override {
    // Both modules are registered before the base class sets up and unregistered after it has torn
    // down, in reverse order.
    ASSERT_EQ(NvxGlobals_registerModule(&VarkNode_globalsModule), NVX_OK);
    ASSERT_EQ(NvxGlobals_registerModule(&NvxPrivateContexts_globalsModule), NVX_OK);
    RuntimeHomeTest::SetUp();
    sdk::UserDefaults::resetStandard();
    // A collector left from an earlier test would turn startDataCollection into a no-op and bring
    // its old counts along. Dropping it after the defaults are reset makes each test begin like a
    // first launch.
    Statistics::resetForTesting();
    loop_.emplace();
    NvxDocumentLite_installMessageReceiver();
    ASSERT_EQ(NvxSettings_create(&settings_, NVX_SETTINGS_BUNDLE_FILE, NVX_SETTINGS_USER_FILE), NVX_OK);
    NvxGlobals_get()->settings = settings_;
    rules_.emplace();
    ASSERT_TRUE(server_.ok());
    // Both server addresses lead to the test server, so the example.com pages below are answered
    // locally.
    ASSERT_EQ(
        NvxSettings_setString(settings_, ini::kVeskServerSection, ini::kSocketKey, server_.socketUrl().c_str(), -1),
        NVX_OK);
    ASSERT_EQ(NvxSettings_setString(settings_, ini::kVeskServerSection, ini::kHttpKey, server_.httpUrl().c_str(), -1),
              NVX_OK);
    ASSERT_EQ(NvxSettings_setString(settings_, ini::kGeneralSection, ini::kTrafficRoutingDebugKey, "FALSE", -1),
              NVX_OK);
    ASSERT_TRUE(quor_test::UseLink(settings_, server_, quor_test::Link::kSocketPlain));
    // This table links the engine to Statistics; without it no request would carry counts and no
    // send would be reported.
    NvxPlatformServices services = AppPlatformServices::table();
    NvxPlatformServices_install(&services);
    ASSERT_EQ(NvxFontsCollection_create(&fonts_), NVX_OK);
  }
  void TearDown() override {
    // Goes first, while the platform services are still installed, because disposing of an engine
    // with an open request reports its send.
    NvxDocumentLite_destroy(document_);
    NvxFontsCollection_release(fonts_);
    NvxGlobals* g = NvxGlobals_get();
    QuorConnection_release(static_cast<QuorConnection*>(g->session));
    g->session = nullptr;
    // Gives work left over from the released connection a moment to run while the loop still
    // exists.
    vesk_test::RuntimeLoop::PumpFor(0.05);
    rules_.reset();
    NvxPlatformServices_install(nullptr);
    NvxRuntime_setMessageReceiver(NVX_RECEIVER_DOCUMENT, nullptr);
    loop_.reset();
    NvxSettings_destroy(settings_);
    g->settings = nullptr;
    // The collector goes before the defaults are reset, so it cannot write its counts into the
    // fresh ones.
    Statistics::resetForTesting();
    sdk::UserDefaults::resetStandard();
    RuntimeHomeTest::TearDown();
    NvxGlobals_unregisterModule(&NvxPrivateContexts_globalsModule);
    NvxGlobals_unregisterModule(&VarkNode_globalsModule);
  }

  static void Callback(void* self, int32_t code, int32_t, void*, NvxDocumentLite*) {
    // The range takes in failed loads as well as complete ones, so Load returns true for any end
    // of the load, not just for a success.
    if (code >= NVX_LOAD_COMPLETE && code <= NVX_LOAD_STOPPED_EARLY)
      static_cast<StatisticsPageRequestTest*>(self)->ended_ = true;
  }

  void Answer(const std::string& page) {
    // The page is captured by value because the handler outlives this call; it answers all
    // requests until another handler is set.
    server_.setHandler([page](Session& session, const Request& request) { session.respond(request.channel, page); });
  }
  // Opens the URL in a new engine (the last one disposed of) and waits for the load's end.
  bool Load(const std::string& url) {
    NvxDocumentLite_destroy(document_);
    // Cleared at once, so that TearDown does not destroy the old engine a second time if the
    // creation below fails.
    document_ = nullptr;
    EXPECT_EQ(NvxDocumentLite_create(&document_, Callback, this, fonts_, 320, 480), NVX_OK);
    // Reset before the open, as the callback may already report during that call; resetting it
    // afterwards could lose the end and let the wait run out.
    ended_ = false;
    EXPECT_EQ(NvxDocumentLite_openURL(document_, 0, url.c_str(), nullptr, nullptr), NVX_OK);
    return vesk_test::RuntimeLoop::PumpUntil([this] { return ended_; }, 10);
  }
  // The statistics text the last request carried; nullopt when it carried none.
  std::optional<std::string> LastStatistics() {
    // A copy of what the server has recorded so far. The parameter found below points into it, so
    // its bytes are returned by value.
    std::vector<Request> requests = server_.requests();
    if (requests.empty()) return std::nullopt;
    const test_page_server::DecodedParameter* p = requests.back().find(QUOR_PARAM_STATISTICS);
    if (!p) return std::nullopt;
    return p->bytes;
  }

  // Optional, so that the loop starts after the base class is set up and ends at a chosen point of
  // TearDown.
  std::optional<vesk_test::RuntimeLoop> loop_;
  NvxSettings* settings_ = nullptr;
  std::optional<traffic_routing_testing::RulesScope> rules_;
  test_page_server::TestPageServer server_;
  NvxFontsCollection* fonts_ = nullptr;
  NvxDocumentLite* document_ = nullptr;
  bool ended_ = false;
};

TEST_F(StatisticsPageRequestTest, ALaunchThatLoadedNothingSendsOneOpeningWithItsFirstPageRequest) {
  Statistics::startDataCollection();
  Answer(Page());
  ASSERT_TRUE(Load("http://example.com/first"));
  // One opening, not two: the dump calls startDataCollection again, but the collector exists
  // already and the call changes nothing.
  EXPECT_EQ(LastStatistics(), "s/1");
  EXPECT_TRUE(Statistics::shared()->oldCounters().empty()) << "the page arrived: the send is confirmed";
  EXPECT_TRUE(Current().empty());

  // All counters are 0 by now, so the dump yields an empty text and leaves nothing pending.
  ASSERT_TRUE(Load("http://example.com/second"));
  // The connection may repeat the parameter empty after a one-shot value; it carries no
  // counts either way.
  EXPECT_EQ(LastStatistics().value_or(""), "") << "nothing was counted since";
}

TEST_F(StatisticsPageRequestTest, AFailedLoadAddsItsCountsBackForTheNextRequest) {
  Statistics::startDataCollection();
  Statistics::shared()->increaseCounter(ZARVO_kWebViewPageLoadCount, 3);
  // The record makes the load fail although the server answers, so the counts do reach the server
  // and are given back all the same.
  Answer(Page(vark_test::Record('f', {})));
  ASSERT_TRUE(Load("http://example.com/failing"));
  ASSERT_TRUE(LastStatistics().has_value());
  // Compared as parsed counts, because the order of the entries in the text is not fixed.
  EXPECT_EQ(Parse(*LastStatistics()), (statistics_test::Counts{{'s', 1}, {'P', 3}}));
  EXPECT_TRUE(Statistics::shared()->oldCounters().empty());
  // The dump had set the counters to 0, and the failed send adds 1 and 3 again. Doubled values
  // here would mean that the counts were given back twice.
  EXPECT_EQ(Current(), (statistics_test::Counts{{'s', 1}, {'P', 3}}));

  Statistics::shared()->incrementCounter(ZARVO_kNuvexPagePreviewCount);
  Answer(Page());
  ASSERT_TRUE(Load("http://example.com/working"));
  ASSERT_TRUE(LastStatistics().has_value());
  // The returned counts and the new preview leave together: s 1 and P 3 from the failed request, p
  // 1 counted since.
  EXPECT_EQ(Parse(*LastStatistics()), (statistics_test::Counts{{'s', 1}, {'P', 3}, {'p', 1}}));
  EXPECT_TRUE(Current().empty());
}

TEST_F(StatisticsPageRequestTest, AnEngineDisposedWhileItsRequestIsUnansweredGivesTheCountsBack) {
  Statistics::startDataCollection();
  // Starts an answer but never sends a page, so the request stays open. Load would wait in vain
  // for an end, which is why the engine is opened by hand here.
  server_.setHandler([](Session& session, const Request& request) { session.start(request.channel); });
  ASSERT_EQ(NvxDocumentLite_create(&document_, Callback, this, fonts_, 320, 480), NVX_OK);
  ASSERT_EQ(NvxDocumentLite_openURL(document_, 0, "http://example.com/silent", nullptr, nullptr), NVX_OK);
  ASSERT_TRUE(vesk_test::RuntimeLoop::PumpUntil([this] { return !server_.requests().empty(); }, 10));
  EXPECT_EQ(LastStatistics(), "s/1");
  // The counts are out with the request but not confirmed, so they are held in one entry under its
  // handle.
  EXPECT_EQ(Statistics::shared()->oldCounters().size(), 1u);
  NvxDocumentLite_destroy(document_);
  document_ = nullptr;
  // No loop is pumped after the destruction, so the engine has to report the failed send while it
  // is being destroyed. The pending entry is then gone and its one opening is back in the
  // counters.
  EXPECT_TRUE(Statistics::shared()->oldCounters().empty());
  EXPECT_EQ(Current(), (statistics_test::Counts{{'s', 1}}));
}

}  // namespace
