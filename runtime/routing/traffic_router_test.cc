/*
 * Checks the router from end to end: rule blobs go into the global record, URLs and requests go
 * through the router, and the slots that come out are compared. The set-up installs one proxy set
 * and one page-server set before each test, so the expected numbers depend on those tables and on
 * the order of their rules. Some tests then change shared state, namely the data-pass flag or the
 * rules scope.
 */
#include "runtime/routing/traffic_router.h"

#include <string>

#include <gtest/gtest.h>

#include "runtime/routing/testing/traffic_routing_test_fixture.h"

namespace {

namespace fmt = traffic_routing_format;
using traffic_routing_testing::Bytes;
using traffic_routing_testing::KestoBlob;
using traffic_routing_testing::VeskBlob;

class TrafficRouterTest : public traffic_routing_testing::RoutingTest {
 protected:
  void SetUp() override {
    RoutingTest::SetUp();
    std::string proxy = KestoBlob({}, {{"http", "*", 0, "/embed/*", 255},
                                       {"http", "video.example", 0, "*", 6},
                                       {"http", "direct.example", 0, "*", 254},
                                       {"http", "*", 0, "*", 2}});
    ASSERT_EQ(TrafficRouting_installKestoRules(Bytes(proxy), int32_t(proxy.size()), false), NVX_OK);
    std::string page = VeskBlob({}, {{"http", "carrier.example", 0, "*", 4}});
    ASSERT_EQ(TrafficRouting_installVeskRules(Bytes(page), int32_t(page.size())), NVX_OK);
  }

  static sdk::URL U(const char* text) { return sdk::URL::URLWithString(text); }
};

TEST_F(TrafficRouterTest, URLsAndRequestsAreRoutedByTheProxyRules) {
  EXPECT_EQ(TrafficRouter::slotForURL(U("http://video.example/watch"), sdk::URL()), 6);
  EXPECT_EQ(TrafficRouter::slotForURL(U("http://news.example/"), sdk::URL()), 2);
  EXPECT_EQ(TrafficRouter::slotForURL(U("http://a.example/embed/1"), U("http://video.example/")), 6);
  // Slot 255 asks for the referrer; without one the answer is 0, not the catch-all's 2.
  EXPECT_EQ(TrafficRouter::slotForURL(U("http://a.example/embed/1"), sdk::URL()), 0);
  EXPECT_EQ(TrafficRouter::slotForURL(sdk::URL(), sdk::URL()), 0);

  // The Referer header, resolved against the request's URL, is the referrer.
  sdk::URLRequest request(U("http://a.example/embed/1"));
  EXPECT_EQ(TrafficRouter::slotForRequst(request), 0);
  // The value takes "http" from the request's URL, and the rule for video.example then gives 6.
  request.setValue("//video.example/page", "Referer");
  EXPECT_EQ(TrafficRouter::slotForRequst(request), 6);
  request.setValue("http://news.example/", "Referer");
  EXPECT_EQ(TrafficRouter::slotForRequst(request), 2);
  EXPECT_EQ(TrafficRouter::slotForRequst(sdk::URLRequest()), 0);
}

TEST_F(TrafficRouterTest, ADataPassTakesWhatThePageServerRoutes) {
  TrafficRouting_setTessupActive(true);
  uint16_t slot = TrafficRouter::slotForURL(U("http://carrier.example/"), sdk::URL());
  // The page server's rule says 4, but the result tells only that this rule set routes the URL:
  // 253.
  EXPECT_EQ(slot, 253);
  EXPECT_TRUE(TrafficRouter::isMagicSlot(slot));
  EXPECT_EQ(TrafficRouter::slotForURL(U("http://news.example/"), sdk::URL()), 2);
  TrafficRouting_setTessupActive(false);
  EXPECT_EQ(TrafficRouter::slotForURL(U("http://carrier.example/"), sdk::URL()), 2);
}

TEST_F(TrafficRouterTest, OnlyTessupAndDirectAreMagic) {
  for (uint16_t slot : {0, 1, 252, 255, 256, 257}) EXPECT_FALSE(TrafficRouter::isMagicSlot(slot)) << slot;
  EXPECT_TRUE(TrafficRouter::isMagicSlot(fmt::kTessupSlot));
  EXPECT_TRUE(TrafficRouter::isMagicSlot(fmt::kDirectSlot));
  EXPECT_EQ(TrafficRouter::slotForURL(U("http://direct.example/"), sdk::URL()), fmt::kDirectSlot);
}

TEST_F(TrafficRouterTest, WithoutRulesEveryURLHasSlot0) {
  // Drops the sets the fixture installed, under which this URL would give 6.
  scope_.reset();
  EXPECT_EQ(TrafficRouter::slotForURL(U("http://video.example/"), sdk::URL()), 0);
}

}  // namespace
