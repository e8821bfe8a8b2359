/*
 * Checks that notes come back to the right asker, once, and within the size limit. Requests carry
 * a number as a property, so a test can tell which of several requests for the same URL was
 * returned. Matching is tried first, then the dropping of old entries, then use from several
 * threads.
 */
#include "sdk/uikit/web_ledger.h"

#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "sdk/foundation/url_protocol.h"

namespace sdk {
namespace {

URLRequest Marked(const std::string& url, int64_t mark, const std::string& method = "GET") {
  URLRequest request(URL::URLWithString(url));
  request.setHTTPMethod(method);
  URLProtocol::setProperty(Value(mark), "Mark", request);
  return request;
}

// Gives -1 when nothing was taken, so marks used in the tests must not be negative.
int64_t MarkOf(const std::optional<URLRequest>& request) {
  return request ? URLProtocol::propertyForKey("Mark", *request).integerValue() : -1;
}

TEST(WebLedgerTest, EntriesAreTakenOnceByPageURLAndMethod) {
  WebLedger ledger;
  ledger.recordNavigation(1, Marked("http://a.test/", 10));
  ledger.recordNavigation(1, Marked("http://a.test/", 11, "POST"));
  ledger.recordNavigation(2, Marked("http://a.test/", 20));
  EXPECT_EQ(MarkOf(ledger.takeNavigation(3, URL::URLWithString("http://a.test/"), "GET")), -1);
  // The POST is taken first and the GET is still there afterwards: a request differing only in
  // method is left alone.
  EXPECT_EQ(MarkOf(ledger.takeNavigation(1, URL::URLWithString("http://a.test/"), "POST")), 11);
  EXPECT_EQ(MarkOf(ledger.takeNavigation(1, URL::URLWithString("http://a.test/"), "GET")), 10);
  EXPECT_EQ(MarkOf(ledger.takeNavigation(1, URL::URLWithString("http://a.test/"), "GET")), -1);
  EXPECT_EQ(MarkOf(ledger.takeNavigation(2, URL::URLWithString("http://a.test/"), "GET")), 20);

  // The newest of two navigations to one URL comes first.
  ledger.recordRedirect(1, Marked("http://b.test/", 1));
  ledger.recordRedirect(1, Marked("http://b.test/", 2));
  EXPECT_EQ(MarkOf(ledger.takeRedirect(1, URL::URLWithString("http://b.test/"))), 2);
  EXPECT_EQ(MarkOf(ledger.takeRedirect(1, URL::URLWithString("http://b.test/"))), 1);

  ledger.recordFailure(4, URL::URLWithString("http://c.test/"), Error::URLError(kURLErrorCannotFindHost, URL()));
  // A miss must leave the entry in place, or the next line would have no error to read.
  EXPECT_FALSE(ledger.takeFailure(4, URL::URLWithString("http://d.test/")));
  EXPECT_EQ(ledger.takeFailure(4, URL::URLWithString("http://c.test/"))->code(), kURLErrorCannotFindHost);

  ledger.recordNavigation(5, Marked("http://e.test/", 1));
  ledger.recordRedirect(5, Marked("http://e.test/", 1));
  ledger.forgetPage(5);
  EXPECT_FALSE(ledger.takeNavigation(5, URL::URLWithString("http://e.test/"), "GET"));
  EXPECT_FALSE(ledger.takeRedirect(5, URL::URLWithString("http://e.test/")));
  EXPECT_TRUE(ledger.isGone(5));
  // Page 1 has no entries left either, but only forgetPage makes a page count as gone.
  EXPECT_FALSE(ledger.isGone(1));
}

TEST(WebLedgerTest, UntakenEntriesStayBounded) {
  WebLedger ledger;
  // With kLimit at 256 this records 266 entries, so the oldest ten, 0 to 9, are pushed out and 10
  // is the oldest left.
  for (size_t i = 0; i < WebLedger::kLimit + 10; i++)
    ledger.recordNavigation(1, Marked("http://a.test/" + std::to_string(i), int64_t(i)));
  EXPECT_FALSE(ledger.takeNavigation(1, URL::URLWithString("http://a.test/0"), "GET"));
  EXPECT_EQ(MarkOf(ledger.takeNavigation(1, URL::URLWithString("http://a.test/10"), "GET")), 10);

  // Forgets 257 pages, one more than are remembered, so only page 1 drops out.
  for (uint64_t page = 1; page <= WebLedger::kLimit + 1; page++) ledger.forgetPage(page);
  EXPECT_FALSE(ledger.isGone(1));
  EXPECT_TRUE(ledger.isGone(2));
  EXPECT_TRUE(ledger.isGone(WebLedger::kLimit + 1));
}

TEST(WebLedgerTest, ThreadsRecordAndTakeTogether) {
  WebLedger ledger;
  std::vector<std::thread> threads;
  std::atomic<int> taken{0};
  for (int t = 0; t < 4; t++) {
    // t is captured by value because the loop changes it while the threads run.
    threads.emplace_back([&, t] {
      for (int i = 0; i < 200; i++) {
        std::string url = "http://a.test/" + std::to_string(t) + "/" + std::to_string(i);
        // Each thread uses its own page and takes what it has just recorded, so at most four
        // entries wait at once. None is dropped for the limit, and all 4 * 200 = 800 takes must
        // succeed.
        ledger.recordNavigation(uint64_t(t), Marked(url, i));
        if (MarkOf(ledger.takeNavigation(uint64_t(t), URL::URLWithString(url), "GET")) == i) taken++;
      }
    });
  }
  for (auto& thread : threads) thread.join();
  EXPECT_EQ(taken.load(), 800);
}

}  // namespace
}  // namespace sdk
