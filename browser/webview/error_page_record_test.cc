// The error pages a web-view browser shows in place of failed loads: which addresses are
// no visit while their page is an error page, when a load asked again gives an address its
// own page back, and the failure each error page keeps.
#include "browser/webview/error_page_record.h"

#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

namespace zarvo {
namespace {

sdk::URL U(const std::string& text) { return sdk::URL::URLWithString(text); }

TEST(ErrorPageRecordTest, AnAddressShowsItsPageAgainOnlyAfterALoadAskedSinceItsErrorPageEnds) {
  enum Step { kShown, kAsked, kEnded };
  const struct {
    const char* name;
    std::vector<Step> steps;
    bool errorPage;
  } cases[] = {
      {"an error page told", {kShown}, true},
      {"a load asked again that ended", {kShown, kAsked, kEnded}, false},
      // The end of the load that failed, reaching the browser after its error page.
      {"an end with no load asked since", {kShown, kEnded}, true},
      // The load asked again failed as well: its own error page came before its end.
      {"a new error page after the asking", {kShown, kAsked, kShown, kEnded}, true},
      {"asked again, not ended yet", {kShown, kAsked}, true},
      {"asked before any error page", {kAsked, kShown, kEnded}, true},
      {"never told", {kAsked, kEnded}, false},
  };
  const sdk::URL page = U("http://pages.test/p");
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ErrorPageRecord record;
    for (Step step : c.steps) {
      if (step == kShown) record.errorPageShown(page);
      if (step == kAsked) record.loadAsked(page);
      if (step == kEnded) record.loadEnded(page);
    }
    EXPECT_EQ(record.showsErrorPageAt(page), c.errorPage);
    // The same address written another way is the same page; another address is not.
    EXPECT_EQ(record.showsErrorPageAt(U("http://pages.test//p")), c.errorPage);
    EXPECT_FALSE(record.showsErrorPageAt(U("http://pages.test/q")));
  }
}

TEST(ErrorPageRecordTest, NoAddressIsNeverAnErrorPageAndTheNewestAddressesAreKept) {
  ErrorPageRecord record;
  record.errorPageShown(sdk::URL());
  record.errorPageShown(U(""));
  EXPECT_FALSE(record.showsErrorPageAt(sdk::URL()));
  EXPECT_FALSE(record.showsErrorPageAt(U("")));

  auto address = [](size_t i) { return U("http://pages.test/" + std::to_string(i)); };
  for (size_t i = 0; i <= ErrorPageRecord::kAddresses; i++) record.errorPageShown(address(i));
  EXPECT_FALSE(record.showsErrorPageAt(address(0))) << "the oldest goes past the bound";
  for (size_t i = 1; i <= ErrorPageRecord::kAddresses; i++) EXPECT_TRUE(record.showsErrorPageAt(address(i))) << i;
  // Told again, an address becomes the newest and outlives the ones told after it once.
  record.errorPageShown(address(1));
  record.errorPageShown(address(0));
  EXPECT_TRUE(record.showsErrorPageAt(address(1)));
  EXPECT_FALSE(record.showsErrorPageAt(address(2)));
}

TEST(ErrorPageRecordTest, ErrorPagesToldOnLoadingThreadsAreAllKept) {
  ErrorPageRecord record;
  std::vector<std::thread> threads;
  for (int t = 0; t < 4; t++)
    threads.emplace_back([&record, t] {
      for (int i = 0; i < 16; i++) {
        record.errorPageShown(U("http://pages.test/" + std::to_string(t) + "/" + std::to_string(i)));
        record.showsErrorPageAt(U("http://pages.test/0/0"));
      }
    });
  for (std::thread& thread : threads) thread.join();
  for (int t = 0; t < 4; t++)
    for (int i = 0; i < 16; i++)
      EXPECT_TRUE(record.showsErrorPageAt(U("http://pages.test/" + std::to_string(t) + "/" + std::to_string(i))));
}

TEST(ErrorPageRecordTest, AnErrorPageKeepsTheLatestFailureItStandsFor) {
  ErrorPageRecord record;
  const sdk::URL errorPage = U("zarvo-error://pages.test/p");
  EXPECT_EQ(record.failureOf(errorPage), nullptr);
  record.keepFailure(errorPage, {-1004, U("http://pages.test/p")});
  record.keepFailure(errorPage, {300, U("http://pages.test/p?again")});
  const ErrorPageRecord::Failure* failure = record.failureOf(U("zarvo-error://pages.test//p"));
  ASSERT_NE(failure, nullptr);
  EXPECT_EQ(failure->code, 300);
  EXPECT_EQ(failure->failed.absoluteString(), "http://pages.test/p?again");
  EXPECT_EQ(record.failureOf(U("zarvo-error://pages.test/q")), nullptr);
}

}  // namespace
}  // namespace zarvo
