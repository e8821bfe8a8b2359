// The memory a proxied page's load takes in the Kesto mode, end to end: this program is the
// page engine, asking the page bridge for pages that the proxy protocol loads as streams of
// a TLS connection to the test proxy. A reply the engine reads at once goes through whole,
// one it leaves unread for a while stays within the bounds of the connection and the
// loader, and a gzip bomb fails, all in well under 100 MB of the process's memory: the peak
// resident size is measured. The proxy runs in a child process, so that the bodies it
// holds count against the child, not against the loads.
#include <signal.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>
#include <zlib.h>

#include <cstdint>
#include <cstdio>
#include <memory>
#include <string>

#include <gtest/gtest.h>

#include "kesto/testing/test_proxy_server.h"
#include "net/kesto/kesto_connection_data.h"
#include "net/kesto/kesto_server_info.h"
#include "net/kesto/kesto_url_protocol.h"
#include "net/kesto/testing/kesto_test_environment.h"
#include "runtime/core/nvx_status.h"
#include "runtime/routing/testing/traffic_routing_blob.h"
#include "runtime/routing/traffic_routing.h"
#include "sdk/foundation/url_cache.h"
#include "sdk/network/content_decoder.h"
#include "sdk/security/testing/test_certificates.h"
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

constexpr char kBig[] = "http://site.test/big";
constexpr char kBomb[] = "http://site.test/bomb";
constexpr size_t kBigBytes = 256 * kMiB;
constexpr size_t kBombBytes = 1024 * kMiB;

// gzip of `size` spaces, made a mebibyte at a time.
std::string SpacesGzip(size_t size) {
  z_stream z{};
  deflateInit2(&z, Z_DEFAULT_COMPRESSION, Z_DEFLATED, 15 + 16, 8, Z_DEFAULT_STRATEGY);
  const std::string spaces(kMiB, ' ');
  std::string out;
  char buffer[1 << 16];
  for (size_t done = 0; done < size; done += spaces.size()) {
    z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(spaces.data()));
    z.avail_in = uInt(spaces.size());
    const int flush = done + spaces.size() >= size ? Z_FINISH : Z_NO_FLUSH;
    do {
      z.next_out = reinterpret_cast<Bytef*>(buffer);
      z.avail_out = sizeof buffer;
      deflate(&z, flush);
      out.append(buffer, sizeof buffer - z.avail_out);
    } while (z.avail_out == 0);
  }
  deflateEnd(&z);
  return out;
}

// Runs the TLS test proxy with the two replies in a child process until this one ends;
// its port, or 0. What comes on `*bounds` (8-byte counts) bounds what the proxy writes
// on each connection (TestProxyServer::limitWrittenBytes).
int StartProxyProcess(pid_t* child, int* bounds) {
  int ports[2], channel[2];
  if (::pipe(ports) != 0) return 0;
  if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, channel) != 0) return 0;
  const sdk_test::TestCertificates& certificates = sdk_test::TestCertificates::get();
  *child = ::fork();
  if (*child < 0) return 0;
  if (*child == 0) {
    ::prctl(PR_SET_PDEATHSIG, SIGKILL);
    ::close(channel[0]);
    TestProxyConfig config;
    config.proof = KestoTestEnvironment::proof();
    config.dataFrameSize = 64 * 1024;
    TestProxyResource big;
    big.headers = {{"content-type", "text/plain"}};
    big.body = std::string(kBigBytes, 'b');
    config.resources[kBig] = std::move(big);
    TestProxyResource bomb;
    bomb.headers = {{"content-type", "text/html"}, {"content-encoding", "gzip"}};
    bomb.body = SpacesGzip(kBombBytes);
    config.resources[kBomb] = std::move(bomb);
    TestProxyServer server(std::move(config), TestProxyTLS{certificates.folder() + "/right-chain.pem",
                                                           certificates.folder() + "/right.key"});
    int port = server.start() ? server.port() : 0;
    if (::write(ports[1], &port, sizeof port) != sizeof port) ::_exit(1);
    uint64_t bound = 0;
    while (::recv(channel[1], &bound, sizeof bound, MSG_WAITALL) == sizeof bound) server.limitWrittenBytes(bound);
    ::_exit(0);
  }
  ::close(channel[1]);
  *bounds = channel[0];
  ::close(ports[1]);
  int port = 0;
  if (::read(ports[0], &port, sizeof port) != sizeof port) port = 0;
  ::close(ports[0]);
  return port;
}

class KestoLoadingMemoryTest : public testing::Test {
 protected:
  static void SetUpTestSuite() {
    // Before any thread of this process starts: the child only serves.
    ASSERT_TRUE(sdk_test::TestCertificates::get().ok());
    proxyPort_ = StartProxyProcess(&proxy_, &bounds_);
    ASSERT_NE(proxyPort_, 0);
    KestoTestOptions options;
    options.loopbackNames = {"right.test", "site.test"};
    ASSERT_TRUE(KestoTestEnvironment::setUp(options));
    using traffic_routing_testing::Server;
    std::string blob = traffic_routing_testing::KestoBlob({Server{2, "right.test", 0, uint16_t(proxyPort_), "", 0},
                                                           Server{1, "right.test", 0, uint16_t(proxyPort_), "", 0}},
                                                          {{"http", "site.test", 0, "*", 2}});
    ASSERT_EQ(TrafficRouting_installKestoRules(traffic_routing_testing::Bytes(blob), int32_t(blob.size()), false),
              NVX_OK);
    KestoServerInfo::reset();
    sdk::URLCache::setSharedURLCache(nullptr);
    KestoURLProtocol::registerInApplication(nullptr);
  }
  static void TearDownTestSuite() {
    sdk::URLProtocol::unregisterClass(KestoURLProtocol::protocolClass());
    KestoTestEnvironment::tearDown();
    if (bounds_ >= 0) ::close(bounds_);
    bounds_ = -1;
    if (proxy_ > 0) {
      ::kill(proxy_, SIGKILL);
      ::waitpid(proxy_, nullptr, 0);
    }
  }
  void SetUp() override {
    // The proxy here is a process of the test's own, which a machine loaded several times
    // over can leave unscheduled for longer than a real proxy's answer may take: the
    // client's wait for the answer is made longer than that, within the reader's own wait,
    // so that the loads are weighed rather than timed.
    CommonURLProtocol::setResponseTimeoutForTesting(110);
    ledger_ = std::make_shared<sdk::WebLedger>();
    std::string error;
    bridge_ = sdk::ProxyBridge::start(ledger_, &error);
    ASSERT_NE(bridge_, nullptr) << error;
  }
  void TearDown() override {
    if (bridge_) bridge_->stop();
    // The next test starts on a Kesto connection of its own: the one this test used may
    // still carry the rest of a reply the test cut, and the client may end that connection
    // in the middle of the next test's reply.
    KestoConnectionData::resetForTesting();
    CommonURLProtocol::setResponseTimeoutForTesting(0);
  }

  static size_t Peak() {
    EXPECT_GT(PeakResidentBytes(), 0u);
    return LoadPeakBytes();
  }

  // Bounds what the proxy writes on each connection from now on to `bytes`.
  static void BoundProxyWrites(uint64_t bytes) {
    ASSERT_EQ(::send(bounds_, &bytes, sizeof bytes, MSG_NOSIGNAL), ssize_t(sizeof bytes));
  }

  static pid_t proxy_;
  static int proxyPort_;
  static int bounds_;
  std::shared_ptr<sdk::WebLedger> ledger_;
  std::shared_ptr<sdk::ProxyBridge> bridge_;
};
pid_t KestoLoadingMemoryTest::proxy_ = 0;
int KestoLoadingMemoryTest::proxyPort_ = 0;
int KestoLoadingMemoryTest::bounds_ = -1;

TEST_F(KestoLoadingMemoryTest, AReplyReadAtOnceArrivesWholeInLittleMemory) {
  ResetPeakResident();
  // The proxy keeps what is on its way to the engine within a few mebibytes of what the
  // engine has taken, as a network no faster than the engine would: the bounds of the
  // connection and the bridge on bytes not taken yet are then never reached, however
  // busy the machine and however late the engine is scheduled.
  constexpr uint64_t kOnTheWay = 4 * kMiB;
  BoundProxyWrites(kOnTheWay);
  Answer answer = loading_memory::FetchThroughBridge(*bridge_, kBig, 0,
                                                     [](uint64_t taken) { BoundProxyWrites(taken + kOnTheWay); });
  BoundProxyWrites(UINT64_MAX);
  EXPECT_EQ(answer.head.rfind("HTTP/1.1 200 ", 0), 0u) << answer.head;
  EXPECT_TRUE(answer.complete);
  EXPECT_GT(answer.bytes, kBigBytes);
  size_t peak = Peak();
  if (kResidentSizeWeighsTheLoad) {
    EXPECT_LT(peak, 100 * kMiB) << "peak resident size " << peak / kMiB << " MiB";
  }
}

// While the engine reads nothing the load is held back and the reply waits in the proxy
// stream, which the connection bounds: the proxy cannot be slowed for one stream of the
// connection, so a reply that goes past that bound is cut (and the ledger says so) rather
// than kept in memory. Either way, no answer is taken for whole that is not.
TEST_F(KestoLoadingMemoryTest, AReplyLeftUnreadStaysWithinTheBounds) {
  ResetPeakResident();
  Answer answer = loading_memory::FetchThroughBridge(*bridge_, kBig, 6);
  EXPECT_EQ(answer.head.rfind("HTTP/1.1 200 ", 0), 0u) << answer.head;
  std::optional<sdk::Error> failure = ledger_->takeFailure(9, sdk::URL::URLWithString(kBig));
  if (answer.complete) {
    EXPECT_GT(answer.bytes, kBigBytes);
    EXPECT_FALSE(failure);
  } else {
    ASSERT_TRUE(failure);
    EXPECT_EQ(failure->code(), sdk::kURLErrorNetworkConnectionLost);
  }
  size_t peak = Peak();
  if (kResidentSizeWeighsTheLoad) {
    EXPECT_LT(peak, 100 * kMiB) << "peak resident size " << peak / kMiB << " MiB";
  }
}

// 1 MB of gzip for 1 GiB of spaces: the load fails once its body has decoded to the
// loaders' bound, the engine's body is cut short, and the ledger names the failure.
TEST_F(KestoLoadingMemoryTest, AGzipBombFailsInLittleMemory) {
  ResetPeakResident();
  Answer answer = loading_memory::FetchThroughBridge(*bridge_, kBomb, 3);
  EXPECT_EQ(answer.head.rfind("HTTP/1.1 200 ", 0), 0u) << answer.head;
  EXPECT_FALSE(answer.complete);
  // The load ran on to the bound rather than failing on its first bytes; what the engine
  // had not read yet when the load failed (up to the bridge's hold-back bound, and what
  // the sockets held) goes with the reset, more of it the slower the engine reads.
  EXPECT_GT(answer.bytes, sdk::kRatioCheckedFromBytes / 2);
  EXPECT_LT(answer.bytes, sdk::kRatioCheckedFromBytes + 6 * kMiB);
  std::optional<sdk::Error> failure = ledger_->takeFailure(9, sdk::URL::URLWithString(kBomb));
  ASSERT_TRUE(failure);
  EXPECT_EQ(failure->code(), sdk::kURLErrorDataLengthExceedsMaximum);
  size_t peak = Peak();
  if (kResidentSizeWeighsTheLoad) {
    EXPECT_LT(peak, 100 * kMiB) << "peak resident size " << peak / kMiB << " MiB";
  }
}

}  // namespace
}  // namespace zarvo
