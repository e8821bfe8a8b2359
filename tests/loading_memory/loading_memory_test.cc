// The memory a web page's load takes in the Normal mode, end to end: this program is the
// page engine, asking the page bridge for pages of the loopback test server, which the
// direct loader and the HTTP loader fetch. A gzip bomb and a plain 1 GiB page must go
// through, or fail, in well under 100 MB of the process's memory, also while the engine
// leaves the answer unread for a while: the peak resident size is measured.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <string>
#include <thread>

#include <gtest/gtest.h>

#include "net/protocols/common_url_protocol.h"
#include "net/protocols/standard_url_protocol.h"
#include "sdk/foundation/app_home.h"
#include "sdk/foundation/base64.h"
#include "sdk/foundation/url_cache.h"
#include "sdk/foundation/user_defaults.h"
#include "sdk/network/testing/test_http_server.h"
#include "sdk/uikit/web_ledger.h"
#include "sdk/uikit/webkit/proxy_bridge.h"

namespace zarvo {
namespace {

constexpr size_t kMiB = 1 << 20;
// The shared URL cache's capacities as the application sets them: a load keeps a copy of a
// body for it while the body fits its share of them.
constexpr uint64_t kCacheCapacity = 50 * kMiB;

// The process's peak resident size so far, in bytes (0 when it cannot be read).
size_t PeakResidentBytes() {
  std::ifstream status("/proc/self/status");
  std::string line;
  while (std::getline(status, line))
    if (line.rfind("VmHWM:", 0) == 0) return size_t(std::stoull(line.substr(6))) * 1024;
  return 0;
}

// Starts the peak afresh where the system allows it; elsewhere it counts from the start of
// the process, which only makes the bound harder to meet.
void ResetPeakResident() { std::ofstream("/proc/self/clear_refs") << "5"; }

// What the engine's side saw of one answer.
struct Answer {
  std::string head;
  size_t bytes = 0;       // after the head, chunk framing included
  bool complete = false;  // the last chunk came
};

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

  // Asks the bridge for the page as the engine does, waits `idle` seconds before reading,
  // then reads the answer to its end as fast as it comes.
  Answer fetch(const std::string& url, double idle) {
    Answer answer;
    int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(bridge_->port());
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    timeval timeout{20, 0};
    ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &timeout, sizeof timeout);
    EXPECT_EQ(::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    std::string request = "GET " + url + " HTTP/1.1\r\nHost: 127.0.0.1\r\nConnection: close\r\n" +
                          "X-Zarvo-Page: 9\r\nProxy-Authorization: Basic " +
                          sdk::Base64Encode(bridge_->user() + ":" + bridge_->password()) + "\r\n\r\n";
    EXPECT_EQ(::send(fd, request.data(), request.size(), MSG_NOSIGNAL), ssize_t(request.size()));
    std::this_thread::sleep_for(std::chrono::duration<double>(idle));
    std::string buffer(kMiB, '\0');
    std::string tail;
    bool inHead = true;
    for (;;) {
      ssize_t n = ::recv(fd, buffer.data(), buffer.size(), 0);
      if (n <= 0) break;
      std::string_view got(buffer.data(), size_t(n));
      if (inHead) {
        answer.head.append(got);
        size_t end = answer.head.find("\r\n\r\n");
        if (end == std::string::npos) continue;
        inHead = false;
        got = std::string_view(answer.head).substr(end + 4);
        tail = std::string(got);
        answer.bytes = got.size();
        answer.head.resize(end + 4);
      } else {
        answer.bytes += got.size();
        tail = (tail + std::string(got.substr(got.size() > 16 ? got.size() - 16 : 0))).substr(0);
        if (tail.size() > 16) tail.erase(0, tail.size() - 16);
      }
    }
    answer.complete = tail.size() >= 5 && tail.compare(tail.size() - 5, 5, "0\r\n\r\n") == 0;
    ::close(fd);
    return answer;
  }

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
  size_t peak = PeakResidentBytes();
  ASSERT_GT(peak, 0u);
  EXPECT_LT(peak, 100 * kMiB) << "peak resident size " << peak / kMiB << " MiB";
}

// 10 MB of gzip for 10 GiB of spaces: the load fails once its body has decoded to 64 MiB,
// the engine's body is cut short, and the ledger names the failure.
TEST_F(LoadingMemoryTest, AGzipBombFailsInLittleMemory) {
  ResetPeakResident();
  std::string url = server_.http("/hostile/bomb?gib=10");
  Answer answer = fetch(url, 0.5);
  EXPECT_EQ(answer.head.rfind("HTTP/1.1 200 ", 0), 0u) << answer.head;
  EXPECT_FALSE(answer.complete);
  EXPECT_GT(answer.bytes, 60 * kMiB);
  EXPECT_LT(answer.bytes, 70 * kMiB);
  std::optional<sdk::Error> failure = ledger_->takeFailure(9, sdk::URL::URLWithString(url));
  ASSERT_TRUE(failure);
  EXPECT_EQ(failure->code(), sdk::kURLErrorDataLengthExceedsMaximum);
  size_t peak = PeakResidentBytes();
  ASSERT_GT(peak, 0u);
  EXPECT_LT(peak, 100 * kMiB) << "peak resident size " << peak / kMiB << " MiB";
}

}  // namespace
}  // namespace zarvo
