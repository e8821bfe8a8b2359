// The memory a web page's load takes in the Normal mode, end to end: this program is the
// page engine, asking the page bridge for pages of the loopback test server, which the
// direct loader and the HTTP loader fetch. A gzip bomb and a plain 1 GiB page must go
// through, or fail, in well under 100 MB of the process's memory, also while the engine
// leaves the answer unread for a while: the peak resident size is measured.
#include <gtest/gtest.h>

#include "net/protocols/common_url_protocol.h"
#include "net/protocols/standard_url_protocol.h"
#include "sdk/foundation/app_home.h"
#include "sdk/foundation/url_cache.h"
#include "sdk/foundation/user_defaults.h"
#include "sdk/network/content_decoder.h"
#include "sdk/network/testing/test_http_server.h"
#include "sdk/uikit/web_ledger.h"
#include "sdk/uikit/webkit/proxy_bridge.h"
#include "tests/loading_memory/engine_reader.h"

namespace zarvo {
namespace {

using loading_memory::Answer;
using loading_memory::kMiB;
using loading_memory::kResidentSizeWeighsTheLoad;
using loading_memory::LoadPeakBytes;
using loading_memory::PeakResidentBytes;
using loading_memory::ResetPeakResident;

// The shared URL cache's capacities as the application sets them: a load keeps a copy of a
// body for it while the body fits its share of them.
constexpr uint64_t kCacheCapacity = 50 * kMiB;

class LoadingMemoryTest : public testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(server_.ok());
    sdk::AppHome::setupTemporary();
    sdk::UserDefaults::resetStandard();
    sdk::URLCache::setSharedURLCache(std::make_shared<sdk::URLCache>(kCacheCapacity, kCacheCapacity, ""));
    StandardURLProtocol::registerInApplication(nullptr);
    ledger_ = std::make_shared<sdk::WebLedger>();
    std::string error;
    bridge_ = sdk::ProxyBridge::start(ledger_, &error);
    ASSERT_NE(bridge_, nullptr) << error;
  }
  void TearDown() override {
    if (bridge_) bridge_->stop();
    sdk::URLProtocol::unregisterClass(StandardURLProtocol::protocolClass());
    sdk::URLCache::setSharedURLCache(nullptr);
  }

  Answer fetch(const std::string& url, double idle) { return loading_memory::FetchThroughBridge(*bridge_, url, idle); }

  sdk_test::TestHTTPServer server_;
  std::shared_ptr<sdk::WebLedger> ledger_;
  std::shared_ptr<sdk::ProxyBridge> bridge_;
};

// Without the hold, the seconds the engine leaves the page unread fill memory with
// everything the loopback server can send meanwhile.
TEST_F(LoadingMemoryTest, APlainGibibytePageLoadsInLittleMemory) {
  ResetPeakResident();
  Answer answer = fetch(server_.http("/hostile/big?mib=1024"), 1.5);
  EXPECT_EQ(answer.head.rfind("HTTP/1.1 200 ", 0), 0u) << answer.head;
  EXPECT_TRUE(answer.complete);
  EXPECT_GT(answer.bytes, 1024 * kMiB);
  ASSERT_GT(PeakResidentBytes(), 0u);
  size_t peak = LoadPeakBytes();
  if (kResidentSizeWeighsTheLoad) {
    EXPECT_LT(peak, 100 * kMiB) << "peak resident size " << peak / kMiB << " MiB";
  }
}

// 10 MB of gzip for 10 GiB of spaces: the load fails once its body has decoded to 64 MiB,
// the engine's body is cut short, and the ledger names the failure.
TEST_F(LoadingMemoryTest, AGzipBombFailsInLittleMemory) {
  ResetPeakResident();
  std::string url = server_.http("/hostile/bomb?gib=10");
  Answer answer = fetch(url, 0.5);
  EXPECT_EQ(answer.head.rfind("HTTP/1.1 200 ", 0), 0u) << answer.head;
  EXPECT_FALSE(answer.complete);
  // The load ran on to the bound rather than failing on its first bytes; what the engine
  // had not read yet when the load failed (up to the bridge's hold-back bound, and what
  // the sockets held) goes with the reset, more of it the slower the engine reads.
  EXPECT_GT(answer.bytes, sdk::kRatioCheckedFromBytes / 2);
  EXPECT_LT(answer.bytes, 70 * kMiB);
  std::optional<sdk::Error> failure = ledger_->takeFailure(9, sdk::URL::URLWithString(url));
  ASSERT_TRUE(failure);
  EXPECT_EQ(failure->code(), sdk::kURLErrorDataLengthExceedsMaximum);
  ASSERT_GT(PeakResidentBytes(), 0u);
  size_t peak = LoadPeakBytes();
  if (kResidentSizeWeighsTheLoad) {
    EXPECT_LT(peak, 100 * kMiB) << "peak resident size " << peak / kMiB << " MiB";
  }
}

}  // namespace
}  // namespace zarvo
