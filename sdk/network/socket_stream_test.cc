#include "sdk/network/socket_stream.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "sdk/foundation/clock.h"
#include "sdk/network/test_loopback_server.h"

namespace sdk {
namespace {

// Records the events of both streams of a pair, by stream.
class Recorder : public StreamDelegate {
 public:
  void streamHandleEvent(Stream& stream, StreamEvent event) override {
    events.push_back({&stream, event});
    if (onEvent) onEvent(stream, event);
  }
  int count(const Stream* stream, StreamEvent event) const {
    int n = 0;
    for (const auto& e : events) n += e.first == stream && e.second == event;
    return n;
  }
  std::vector<std::pair<Stream*, StreamEvent>> events;
  std::function<void(Stream&, StreamEvent)> onEvent;
};

class SocketStreamTest : public ::testing::TestWithParam<int> {
 protected:
  // Runs the main loop until `done`, each wait bounded by a real-time limit.
  template <typename Done>
  bool RunUntil(Done done) {
    for (int i = 0; i < 200 && !done(); i++) RunLoop::main().runMode(kDefaultRunLoopMode, Clock::now() + 5);
    return done();
  }
  // A pair to the server, scheduled on the main loop and opened.
  void Connect(const sdk_test::LoopbackServer& server) {
    ASSERT_TRUE(GetStreamsToHost(server.host(), server.port(), &in_, &out_));
    for (Stream* s : {static_cast<Stream*>(in_.get()), static_cast<Stream*>(out_.get())}) {
      s->setDelegate(&recorder_);
      s->scheduleInRunLoop(RunLoop::main(), kDefaultRunLoopMode);
      s->open();
    }
  }
  void TearDown() override {
    if (in_) in_->close();
    if (out_) out_->close();
  }

  Recorder recorder_;
  std::shared_ptr<InputStream> in_;
  std::shared_ptr<OutputStream> out_;
};

TEST_P(SocketStreamTest, ConnectsExchangesBytesAndSeesThePeerEnd) {
  sdk_test::LoopbackServer server(GetParam());
  if (!server.ok()) GTEST_SKIP() << "no loopback of this family";
  Connect(server);
  EXPECT_EQ(in_->streamStatus(), StreamStatus::kOpening);
  EXPECT_TRUE(recorder_.events.empty()) << "events never come from inside open()";
  ASSERT_TRUE(RunUntil([&] {
    return recorder_.count(in_.get(), kStreamEventOpenCompleted) && recorder_.count(out_.get(), kStreamEventOpenCompleted);
  }));
  ASSERT_TRUE(server.accept());
  ASSERT_TRUE(RunUntil([&] { return recorder_.count(out_.get(), kStreamEventHasSpaceAvailable) > 0; }));

  const uint8_t hello[] = {'h', 'e', 'l', 'l', 'o'};
  EXPECT_EQ(out_->write(hello, sizeof(hello)), 5);
  EXPECT_EQ(server.receive(5), "hello");

  EXPECT_FALSE(in_->hasBytesAvailable());
  ASSERT_TRUE(server.send("world!"));
  ASSERT_TRUE(RunUntil([&] { return recorder_.count(in_.get(), kStreamEventHasBytesAvailable) > 0; }));
  EXPECT_TRUE(in_->hasBytesAvailable());
  // Announced once: unread bytes do not bring the event again.
  RunLoop::main().runUntilIdle();
  EXPECT_EQ(recorder_.count(in_.get(), kStreamEventHasBytesAvailable), 1);
  uint8_t buffer[16];
  EXPECT_EQ(in_->read(buffer, 3), 3);
  EXPECT_EQ(std::string(reinterpret_cast<char*>(buffer), 3), "wor");
  ASSERT_TRUE(RunUntil([&] { return recorder_.count(in_.get(), kStreamEventHasBytesAvailable) == 2; }));
  EXPECT_EQ(in_->read(buffer, sizeof(buffer)), 3);
  EXPECT_EQ(in_->read(buffer, sizeof(buffer)), -1) << "nothing there yet";
  EXPECT_EQ(in_->streamError(), 0);
  EXPECT_EQ(in_->streamStatus(), StreamStatus::kOpen);

  server.closeConnection();
  ASSERT_TRUE(RunUntil([&] { return recorder_.count(in_.get(), kStreamEventEndEncountered) > 0; }));
  EXPECT_EQ(in_->streamStatus(), StreamStatus::kAtEnd);
  EXPECT_EQ(in_->read(buffer, sizeof(buffer)), 0);
}

INSTANTIATE_TEST_SUITE_P(Families, SocketStreamTest, ::testing::Values(AF_INET, AF_INET6),
                         [](const ::testing::TestParamInfo<int>& info) {
                           return std::string(info.param == AF_INET6 ? "IPv6" : "IPv4");
                         });

TEST(SocketStream, RefusedConnectionReportsAnErrorOnEveryOpenedStream) {
  int port = sdk_test::UnusedLoopbackPort();
  ASSERT_NE(port, 0);
  std::shared_ptr<InputStream> in;
  std::shared_ptr<OutputStream> out;
  ASSERT_TRUE(GetStreamsToHost("127.0.0.1", port, &in, &out));
  Recorder recorder;
  for (Stream* s : {static_cast<Stream*>(in.get()), static_cast<Stream*>(out.get())}) {
    s->setDelegate(&recorder);
    s->scheduleInRunLoop(RunLoop::main(), kDefaultRunLoopMode);
    s->open();
  }
  for (int i = 0; i < 100 && recorder.events.size() < 2; i++)
    RunLoop::main().runMode(kDefaultRunLoopMode, Clock::now() + 5);
  ASSERT_EQ(recorder.events.size(), 2u);
  EXPECT_EQ(recorder.count(in.get(), kStreamEventErrorOccurred), 1);
  EXPECT_EQ(recorder.count(out.get(), kStreamEventErrorOccurred), 1);
  EXPECT_EQ(in->streamStatus(), StreamStatus::kError);
  EXPECT_EQ(in->streamError(), ECONNREFUSED);
  const uint8_t byte = 1;
  EXPECT_EQ(out->write(&byte, 1), -1);
}

TEST(SocketStream, ClosedStreamsGetNoMoreEventsAndEndTheConnection) {
  sdk_test::LoopbackServer server;
  ASSERT_TRUE(server.ok());
  std::shared_ptr<InputStream> in;
  std::shared_ptr<OutputStream> out;
  ASSERT_TRUE(GetStreamsToHost(server.host(), server.port(), &in, &out));
  Recorder recorder;
  int closedAfter = 0;
  // The delegate closes both streams from inside the first event.
  recorder.onEvent = [&](Stream&, StreamEvent) {
    in->close();
    out->close();
    closedAfter = int(recorder.events.size());
  };
  in->setDelegate(&recorder);
  out->setDelegate(&recorder);
  in->scheduleInRunLoop(RunLoop::main(), kDefaultRunLoopMode);
  out->scheduleInRunLoop(RunLoop::main(), kDefaultRunLoopMode);
  in->open();
  out->open();
  for (int i = 0; i < 100 && recorder.events.empty(); i++) RunLoop::main().runMode(kDefaultRunLoopMode, Clock::now() + 5);
  ASSERT_TRUE(server.accept());
  RunLoop::main().runUntilIdle();
  EXPECT_EQ(int(recorder.events.size()), closedAfter);
  EXPECT_TRUE(server.receivesEnd()) << "closing both streams closes the socket";
}

TEST(SocketStream, OnlyAddressLiteralsAndValidPortsMakeAPair) {
  std::shared_ptr<InputStream> in;
  std::shared_ptr<OutputStream> out;
  EXPECT_FALSE(GetStreamsToHost("localhost", 80, &in, &out));
  EXPECT_FALSE(GetStreamsToHost("127.0.0.1", 0, &in, &out));
  EXPECT_FALSE(GetStreamsToHost("127.0.0.1", 65536, &in, &out));
  EXPECT_FALSE(in || out);
  EXPECT_TRUE(GetStreamsToHost("::1", 80, nullptr, &out));
  EXPECT_TRUE(out);
  EXPECT_EQ(out->streamStatus(), StreamStatus::kNotOpen);
}

}  // namespace
}  // namespace sdk
