// The application's video server area: leaving for the background closes the registered
// local video server's socket, and the return opens it again on its port; without a
// registered server both do nothing.
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <string>
#include <thread>

#include <gtest/gtest.h>

#include "app/delegate/app_areas.h"
#include "net/kesto/video/kesto_video_server.h"
#include "sdk/foundation/app_home.h"
#include "sdk/foundation/testing/wait.h"
#include "sdk/foundation/user_defaults.h"

namespace {

bool Connects(uint16_t port) {
  const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(port);
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  const bool connected = ::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
  ::close(fd);
  return connected;
}

class VideoServerAreaTest : public ::testing::Test {
 protected:
  void SetUp() override {
    sdk::AppHome::setupTemporary();
    sdk::UserDefaults::resetStandard();
  }
  void TearDown() override {
    zarvo::KestoVideoServer::resetForTesting();
    sdk::UserDefaults::resetStandard();
  }
};

TEST_F(VideoServerAreaTest, TheBackgroundClosesTheServersSocketAndTheReturnOpensIt) {
  const std::shared_ptr<VideoServerArea> area = AppAreas::standIns(nullptr, nullptr).videoServer;
  ASSERT_NE(area, nullptr);
  // Unregistered: nothing to close or open, and nothing is made.
  area->didEnterBackground();
  area->willEnterForeground();
  EXPECT_EQ(zarvo::KestoVideoServer::shared(), nullptr);

  zarvo::KestoVideoServer::registerInApplication();
  sdk_test::WaitUntil([] { return zarvo::KestoVideoServer::proxyHost().has_value(); }, 10);
  ASSERT_TRUE(zarvo::KestoVideoServer::proxyHost());
  const std::string host = *zarvo::KestoVideoServer::proxyHost();
  const uint16_t port = uint16_t(std::stoi(host.substr(host.find(':') + 1)));
  ASSERT_TRUE(Connects(port));

  area->didEnterBackground();
  EXPECT_FALSE(Connects(port)) << "the socket is closed in the background";
  area->willEnterForeground();
  EXPECT_EQ(zarvo::KestoVideoServer::proxyHost(), host);
  EXPECT_TRUE(Connects(port)) << "open again on its port";
}

}  // namespace
