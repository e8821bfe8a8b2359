/*
 * Exercises the stream pairs that GetStreamsToHost makes, over plain TCP against a server the test
 * drives by hand and over TLS against a server in a child process. A test gives both streams one
 * Recorder, schedules them on the main run loop and opens them. Events arrive only while that loop
 * is turned, so the test turns it until the recorded events meet a condition, then checks counts
 * and stream state. The name resolver and the extra trust anchors are process-wide, so a test that
 * sets them has to clear them again.
 */
#include "sdk/network/socket_stream.h"

#include <arpa/inet.h>

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "sdk/foundation/clock.h"
#include "sdk/network/host_lookup.h"
#include "sdk/network/testing/test_http_server.h"
#include "sdk/network/testing/test_loopback_server.h"
#include "sdk/security/testing/test_certificates.h"
#include "sdk/security/trust.h"

namespace sdk {
namespace {

// Records the events of both streams of a pair, by stream.
class Recorder : public StreamDelegate {
 public:
  // The event is stored before onEvent runs, so a handler that counts events finds the current one
  // included.
  void streamHandleEvent(Stream& stream, StreamEvent event) override {
    events.push_back({&stream, event});
    if (onEvent) onEvent(stream, event);
  }
  int count(const Stream* stream, StreamEvent event) const {
    int n = 0;
    // The comparison gives 0 or 1, so n grows only where both the stream and the event match.
    for (const auto& e : events) n += e.first == stream && e.second == event;
    return n;
  }
  // The pointers serve as identities and are not followed. A new stream may get the address of a
  // freed one, so a recorder kept for a second pair must be cleared first.
  std::vector<std::pair<Stream*, StreamEvent>> events;
  std::function<void(Stream&, StreamEvent)> onEvent;
};

class SocketStreamTest : public ::testing::TestWithParam<int> {
 protected:
  // Runs the main loop until `done`, each wait bounded by a real-time limit.
  template <typename Done>
  bool RunUntil(Done done) {
    // The condition is asked before each turn, so one that already holds costs no turn, and once
    // more at the end, so that the last turn counts too. The limit of 200 also ends a wait whose
    // turns return early without the wanted event.
    for (int i = 0; i < 200 && !done(); i++) RunLoop::main().runMode(kDefaultRunLoopMode, Clock::now() + 5);
    return done();
  }
  // A pair to the server, scheduled on the main loop and opened.
  void Connect(const sdk_test::LoopbackServer& server) {
    // A failed ASSERT leaves only this helper; the calling test goes on with null streams.
    ASSERT_TRUE(GetStreamsToHost(server.host(), server.port(), &in_, &out_));
    // The casts give the braced list a single element type, without which the loop would not
    // compile. Delegate and run loop are set before open, so that the first event has somewhere to
    // go.
    for (Stream* s : {static_cast<Stream*>(in_.get()), static_cast<Stream*>(out_.get())}) {
      s->setDelegate(&recorder_);
      s->scheduleInRunLoop(RunLoop::main(), kDefaultRunLoopMode);
      s->open();
    }
  }
  void TearDown() override {
    // Either pointer is null when the test was skipped before Connect.
    if (in_) in_->close();
    if (out_) out_->close();
  }

  // Declared before the streams and so destroyed after them: the delegate they point to outlives
  // them.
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
    return recorder_.count(in_.get(), kStreamEventOpenCompleted) &&
           recorder_.count(out_.get(), kStreamEventOpenCompleted);
  }));
  // The system completes a loopback connection while it still waits in the listen queue, which is
  // why both open events can come before this accept.
  ASSERT_TRUE(server.accept());
  ASSERT_TRUE(RunUntil([&] { return recorder_.count(out_.get(), kStreamEventHasSpaceAvailable) > 0; }));

  const uint8_t hello[] = {'h', 'e', 'l', 'l', 'o'};
  EXPECT_EQ(out_->write(hello, sizeof(hello)), 5);
  // receive() blocks this thread without turning the run loop, so the bytes arrive only if write()
  // itself handed them to the socket.
  EXPECT_EQ(server.receive(5), "hello");

  EXPECT_FALSE(in_->hasBytesAvailable());
  ASSERT_TRUE(server.send("world!"));
  ASSERT_TRUE(RunUntil([&] { return recorder_.count(in_.get(), kStreamEventHasBytesAvailable) > 0; }));
  EXPECT_TRUE(in_->hasBytesAvailable());
  // Announced once: unread bytes do not bring the event again.
  RunLoop::main().runUntilIdle();
  EXPECT_EQ(recorder_.count(in_.get(), kStreamEventHasBytesAvailable), 1);
  uint8_t buffer[16];
  // Reading 3 of the 6 bytes leaves "ld!" behind. The read makes the stream ready to announce
  // again, so the count goes from 1 to 2 though the server sent nothing new.
  EXPECT_EQ(in_->read(buffer, 3), 3);
  EXPECT_EQ(std::string(reinterpret_cast<char*>(buffer), 3), "wor");
  ASSERT_TRUE(RunUntil([&] { return recorder_.count(in_.get(), kStreamEventHasBytesAvailable) == 2; }));
  EXPECT_EQ(in_->read(buffer, sizeof(buffer)), 3);
  // -1 with a stream error of 0 means that nothing has arrived yet; the stream stays open and
  // usable. A real failure also sets the error, and the end of the data gives 0, as checked below.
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
                           // Without this function the two runs would be told apart only by the
                           // indexes 0 and 1.
                           return std::string(info.param == AF_INET6 ? "IPv6" : "IPv4");
                         });

TEST(SocketStream, RefusedConnectionReportsAnErrorOnEveryOpenedStream) {
  // The helper's listener is already closed when it returns, so the system refuses a connect to
  // this port at once.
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
  // Waits for two events in total, not two for each stream. With exactly two recorded and one
  // error on each stream, there is no room for an open event before the failure.
  for (int i = 0; i < 100 && recorder.events.size() < 2; i++)
    RunLoop::main().runMode(kDefaultRunLoopMode, Clock::now() + 5);
  ASSERT_EQ(recorder.events.size(), 2u);
  EXPECT_EQ(recorder.count(in.get(), kStreamEventErrorOccurred), 1);
  EXPECT_EQ(recorder.count(out.get(), kStreamEventErrorOccurred), 1);
  EXPECT_EQ(in->streamStatus(), StreamStatus::kError);
  EXPECT_EQ(in->streamError(), ECONNREFUSED);
  EXPECT_EQ(in->streamErrorDomain(), kStreamErrorDomainPOSIX);
  const uint8_t byte = 1;
  // A stream in the error state takes no bytes: write gives -1, not a short count.
  EXPECT_EQ(out->write(&byte, 1), -1);
}

TEST(SocketStream, AConnectStillUnderWayCompletesNothing) {
  sdk_test::LoopbackServer peer;
  // With the listener's queue full, the system drops further requests, so the connect below
  // neither succeeds nor fails. Where the queue cannot be filled, that state cannot be produced
  // and the test is skipped.
  if (!peer.ok() || !peer.fillQueue()) GTEST_SKIP() << "this system answers every connection request";
  std::shared_ptr<InputStream> in;
  std::shared_ptr<OutputStream> out;
  ASSERT_TRUE(GetStreamsToHost(peer.host(), peer.port(), &in, &out));
  Recorder recorder;
  for (Stream* s : {static_cast<Stream*>(in.get()), static_cast<Stream*>(out.get())}) {
    s->setDelegate(&recorder);
    s->scheduleInRunLoop(RunLoop::main(), kDefaultRunLoopMode);
    s->open();
  }
  // The turns the opens post find the connect still going: nothing to report yet.
  for (double end = Clock::now() + 0.3; Clock::now() < end;) RunLoop::main().runMode(kDefaultRunLoopMode, end);
  // An empty list rules out an early error as well as an early open event. A socket that is merely
  // created, with its connect still pending, must leave both streams in kOpening.
  EXPECT_TRUE(recorder.events.empty());
  EXPECT_EQ(in->streamStatus(), StreamStatus::kOpening);
  EXPECT_EQ(out->streamStatus(), StreamStatus::kOpening);
  in->close();
  out->close();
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
    // The recorder stored the event before calling this handler, so the number includes the event
    // being handled.
    closedAfter = int(recorder.events.size());
  };
  in->setDelegate(&recorder);
  out->setDelegate(&recorder);
  in->scheduleInRunLoop(RunLoop::main(), kDefaultRunLoopMode);
  out->scheduleInRunLoop(RunLoop::main(), kDefaultRunLoopMode);
  in->open();
  out->open();
  for (int i = 0; i < 100 && recorder.events.empty(); i++)
    RunLoop::main().runMode(kDefaultRunLoopMode, Clock::now() + 5);
  // The connection was complete before the streams closed it, so it still waits in the listener's
  // queue and can be accepted; the server then reads its end.
  ASSERT_TRUE(server.accept());
  RunLoop::main().runUntilIdle();
  EXPECT_EQ(int(recorder.events.size()), closedAfter);
  EXPECT_TRUE(server.receivesEnd()) << "closing both streams closes the socket";
}

TEST(SocketStream, AnyHostAndValidPortsMakeAPair) {
  std::shared_ptr<InputStream> in;
  std::shared_ptr<OutputStream> out;
  // Refused arguments leave the outputs untouched, so both pointers are still null below. Ports
  // run from 1 to 65535, and 0 and 65536 are the nearest values outside.
  EXPECT_FALSE(GetStreamsToHost("", 80, &in, &out));
  EXPECT_FALSE(GetStreamsToHost("127.0.0.1", 0, &in, &out));
  EXPECT_FALSE(GetStreamsToHost("127.0.0.1", 65536, &in, &out));
  EXPECT_FALSE(in || out);
  // A null output pointer means that this direction is not wanted; the other stream is made all
  // the same.
  EXPECT_TRUE(GetStreamsToHost("::1", 80, nullptr, &out));
  EXPECT_TRUE(out);
  // Making a stream starts nothing: it stays kNotOpen until open(), so no server is needed on port
  // 80 here.
  EXPECT_EQ(out->streamStatus(), StreamStatus::kNotOpen);
  EXPECT_TRUE(GetStreamsToHost("localhost", 80, &in, nullptr));  // resolved when it opens
  EXPECT_TRUE(in);
}

// Opens a pair to the host and port on the main loop and runs until the recorder saw
// `count` events.
void OpenAndRun(const std::string& host, int port, Recorder& recorder, std::shared_ptr<InputStream>* in,
                std::shared_ptr<OutputStream>* out, size_t count) {
  // Both pointers are overwritten, so a caller that reuses them closes the old pair first. The
  // count covers both streams together, and the loop may give up short of it, so callers check the
  // events themselves.
  ASSERT_TRUE(GetStreamsToHost(host, port, in, out));
  for (Stream* s : {static_cast<Stream*>(in->get()), static_cast<Stream*>(out->get())}) {
    s->setDelegate(&recorder);
    s->scheduleInRunLoop(RunLoop::main(), kDefaultRunLoopMode);
    s->open();
  }
  for (int i = 0; i < 100 && recorder.events.size() < count; i++)
    RunLoop::main().runMode(kDefaultRunLoopMode, Clock::now() + 5);
}

TEST(SocketStream, NamesAreResolvedAndTheirAddressesTriedInTurn) {
  sdk_test::LoopbackServer server;
  ASSERT_TRUE(server.ok());
  // The first address refuses (nobody listens on 127.0.0.2); the second takes it.
  HostLookup::setResolverForTesting([](const std::string& name) {
    // Any other name gets the "no such name" error, which the second half of the test relies on
    // for nowhere.example.
    if (name != "two.example") return HostLookupResult::error(kHostErrorDomainNetDB, kNetDBNoName);
    HostLookupResult result;
    for (const char* text : {"127.0.0.2", "127.0.0.1"}) {
      // The port in the address stays 0; the connection has to use the one given to
      // GetStreamsToHost.
      sockaddr_storage address{};
      auto& v4 = reinterpret_cast<sockaddr_in&>(address);
      v4.sin_family = AF_INET;
      inet_pton(AF_INET, text, &v4.sin_addr);
      result.addresses.push_back(address);
    }
    return result;
  });
  Recorder recorder;
  std::shared_ptr<InputStream> in;
  std::shared_ptr<OutputStream> out;
  OpenAndRun("two.example", server.port(), recorder, &in, &out, 2);
  // The two events waited for are one open event on each stream, so the refusal by the first
  // address was not reported as an error while a second address remained.
  EXPECT_EQ(recorder.count(in.get(), kStreamEventOpenCompleted), 1);
  EXPECT_EQ(recorder.count(out.get(), kStreamEventOpenCompleted), 1);
  ASSERT_TRUE(server.accept());
  in->close();
  out->close();

  Recorder unknown;
  OpenAndRun("nowhere.example", server.port(), unknown, &in, &out, 2);
  // An empty function removes the test resolver, which would otherwise stay in force for later
  // tests.
  HostLookup::setResolverForTesting({});
  EXPECT_EQ(unknown.count(in.get(), kStreamEventErrorOccurred), 1);
  EXPECT_EQ(unknown.count(out.get(), kStreamEventErrorOccurred), 1);
  EXPECT_EQ(in->streamErrorDomain(), kStreamErrorDomainNetDB);
  EXPECT_EQ(in->streamError(), kNetDBNoName);
}

// TLS pairs against the test server (sdk/network/testing/test_http_server.h).
class TLSStreamTest : public ::testing::Test {
 protected:
  // A fatal failure here keeps the test body from running, so tests may rely on valid ports.
  void SetUp() override { ASSERT_TRUE(server_.ok()); }
  void TearDown() override {
    // The anchors are static state and would make later tests trust the test root.
    SecTrust::setAdditionalSystemAnchorsForTesting({});
    for (Stream* s : {static_cast<Stream*>(in_.get()), static_cast<Stream*>(out_.get())})
      if (s) s->close();
  }
  static std::shared_ptr<SecCertificate> Certificate(const std::string& name) {
    return sdk_test::TestCertificates::get().certificate(name);
  }
  // A TLS pair to the host and port, opened on the main loop.
  void Open(const std::string& host, int port, bool validates) {
    ASSERT_TRUE(GetStreamsToHost(host, port, &in_, &out_));
    for (Stream* s : {static_cast<Stream*>(in_.get()), static_cast<Stream*>(out_.get())}) {
      s->setDelegate(&recorder_);
      s->scheduleInRunLoop(RunLoop::main(), kDefaultRunLoopMode);
      s->open();
    }
    // Set after open, as the proxy connection does: the connection is not made yet.
    out_->setSocketSecurityLevel(StreamSocketSecurityLevel::kTLSv1);
    // The security level went to the output stream and these settings go to the input stream: both
    // configure the one connection the pair shares.
    StreamSSLSettings settings;
    settings.validatesCertificateChain = validates;
    in_->setSSLSettings(settings);
  }
  template <typename Done>
  bool RunUntil(Done done) {
    for (int i = 0; i < 100 && !done(); i++) RunLoop::main().runMode(kDefaultRunLoopMode, Clock::now() + 5);
    return done();
  }
  // The handshake counts as settled once the output stream is offered space or fails. The input
  // stream is not consulted, so a test that needs its error has to wait for that separately.
  bool Ended() {
    return recorder_.count(out_.get(), kStreamEventHasSpaceAvailable) > 0 ||
           recorder_.count(out_.get(), kStreamEventErrorOccurred) > 0;
  }
  // The sink connections the server saw close, as its JSON text.
  std::string SinkLog() { return server_.fetch("/sink"); }

  // Declared first, so the server and its name resolver are in place before a stream opens and go
  // only after the streams and the recorder.
  sdk_test::TestHTTPServer server_;
  Recorder recorder_;
  std::shared_ptr<InputStream> in_;
  std::shared_ptr<OutputStream> out_;
};

TEST_F(TLSStreamTest, WithoutValidationTheOwnerChecksThePeerTrustBeforeItWrites) {
  // The trust is there at the first space event, never before the handshake is over.
  std::vector<bool> trustAtEvent;
  recorder_.onEvent = [&](Stream& stream, StreamEvent event) {
    if (event == kStreamEventHasSpaceAvailable || event == kStreamEventHasBytesAvailable)
      trustAtEvent.push_back(stream.peerTrust() != nullptr);
  };
  Open("right.test", server_.sinkPort(), false);
  ASSERT_TRUE(RunUntil([&] { return Ended(); }));
  ASSERT_EQ(recorder_.count(out_.get(), kStreamEventHasSpaceAvailable), 1);
  // Exactly one entry means that one space or bytes event came on the two streams together, and
  // that the trust was already set when it did.
  EXPECT_EQ(trustAtEvent, std::vector<bool>{true});
  EXPECT_EQ(recorder_.count(out_.get(), kStreamEventOpenCompleted), 1);

  std::shared_ptr<SecTrust> trust = in_->peerTrust();
  ASSERT_TRUE(trust);
  // This compares pointers: both streams hand out the same object, so anchors set through one hold
  // for the other.
  EXPECT_EQ(trust, out_->peerTrust());
  EXPECT_EQ(trust->hostName(), "right.test");
  EXPECT_EQ(trust->certificateCount(), 2);
  trust->setAnchorCertificates({Certificate("root")});
  // Starts as invalid, so an evaluate() that stored no result could not pass for success.
  SecTrustResultType result = kSecTrustResultInvalid;
  EXPECT_EQ(trust->evaluate(&result), errSecSuccess);
  EXPECT_EQ(result, kSecTrustResultUnspecified);  // trusted: the owner proceeds

  const uint8_t hello[] = {'h', 'e', 'l', 'l', 'o'};
  EXPECT_EQ(out_->write(hello, sizeof(hello)), 5);
  // The sink logs a connection when it closes, so both streams are closed before the log is polled
  // for the 5 bytes of "hello".
  in_->close();
  out_->close();
  EXPECT_TRUE(RunUntil([&] { return SinkLog().find("\"right.test\", \"bytes\": 5") != std::string::npos; }))
      << SinkLog();
}

TEST_F(TLSStreamTest, AnOwnerThatRefusesTheChainHasSentNothing) {
  Open("foreign.test", server_.sinkPort(), false);
  bool refused = false;
  recorder_.onEvent = [&](Stream& stream, StreamEvent event) {
    if (event != kStreamEventHasSpaceAvailable && event != kStreamEventHasBytesAvailable) return;
    std::shared_ptr<SecTrust> trust = stream.peerTrust();
    SecTrustResultType result = kSecTrustResultInvalid;
    if (trust) {
      trust->setAnchorCertificates({Certificate("root")});
      // The result stays invalid when there is no trust, which the test below treats as a refusal;
      // the wait then ends at once instead of running out its turns.
      trust->evaluate(&result);
    } else {
      ADD_FAILURE() << "an event came before the handshake was over";
    }
    // Only these two results mean a trusted chain. The handler closes the pair without writing,
    // which is why the sink must report 0 bytes.
    if (result != kSecTrustResultProceed && result != kSecTrustResultUnspecified) {
      refused = true;
      in_->close();
      out_->close();
    }
  };
  ASSERT_TRUE(RunUntil([&] { return refused; }));
  EXPECT_TRUE(RunUntil([&] { return SinkLog().find("\"foreign.test\", \"bytes\": 0") != std::string::npos; }))
      << SinkLog();
}

TEST_F(TLSStreamTest, ValidationFailsTheHandshakeWithTheChainsFault) {
  struct Case {
    const char* host;
    bool testRootTrusted;
    int error;  // 0: the handshake succeeds
  };
  // right.test appears with and without the trusted root, so its success is shown to depend on the
  // anchor. The remaining hosts fail although the root is trusted, each through its own
  // certificate.
  const Case cases[] = {
      {"right.test", true, 0},
      {"right.test", false, kSSLErrorNoRootCert},
      {"wrong.test", true, kSSLErrorHostNameMismatch},
      {"expired.test", true, kSSLErrorCertExpired},
      {"notyet.test", true, kSSLErrorCertNotYetValid},
      {"selfsigned.test", true, kSSLErrorXCertChainInvalid},
      {"foreign.test", true, kSSLErrorNoRootCert},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.host);
    // Set before Open, because the chain is judged during the handshake.
    SecTrust::setAdditionalSystemAnchorsForTesting(c.testRootTrusted ? std::vector{Certificate("root")}
                                                                     : std::vector<std::shared_ptr<SecCertificate>>{});
    // Counts are per case, and the new streams may reuse the addresses of the old pair.
    recorder_.events.clear();
    Open(c.host, server_.httpsPort(), true);
    ASSERT_TRUE(RunUntil([&] { return Ended(); }));
    if (c.error == 0) {
      EXPECT_EQ(recorder_.count(out_.get(), kStreamEventHasSpaceAvailable), 1);
      EXPECT_TRUE(out_->peerTrust());
    } else {
      EXPECT_EQ(recorder_.count(out_.get(), kStreamEventErrorOccurred), 1);
      EXPECT_EQ(out_->streamErrorDomain(), kStreamErrorDomainSSL);
      EXPECT_EQ(out_->streamError(), c.error);
      // Both streams hear of it; neither was offered space or bytes.
      ASSERT_TRUE(RunUntil([&] { return recorder_.count(in_.get(), kStreamEventErrorOccurred) == 1; }));
      // Checked only after both errors have arrived, so that a late offer on either stream would
      // be seen.
      EXPECT_EQ(recorder_.count(out_.get(), kStreamEventHasSpaceAvailable), 0);
      EXPECT_EQ(recorder_.count(in_.get(), kStreamEventHasBytesAvailable), 0);
      EXPECT_FALSE(out_->peerTrust());
    }
    in_->close();
    out_->close();
  }
}

TEST_F(TLSStreamTest, ExchangesBytesOverTLS) {
  SecTrust::setAdditionalSystemAnchorsForTesting({Certificate("root")});
  Open("right.test", server_.httpsPort(), true);
  ASSERT_TRUE(RunUntil([&] { return Ended(); }));
  // "Connection: close" makes the server end the connection after its reply, which brings the end
  // event awaited below.
  std::string request = "GET /chunked HTTP/1.1\r\nHost: right.test\r\nConnection: close\r\n\r\n";
  ASSERT_EQ(out_->write(reinterpret_cast<const uint8_t*>(request.data()), request.size()), int64_t(request.size()));
  std::string response;
  recorder_.onEvent = [&](Stream&, StreamEvent event) {
    if (event != kStreamEventHasBytesAvailable) return;
    uint8_t buffer[100];  // small reads leave bytes in the TLS layer, to be announced again
    int64_t n;
    // One read of at most 100 bytes for each event. The rest of the reply comes only if the stream
    // announces again what it still holds, so a missed announcement would stall the wait.
    if ((n = in_->read(buffer, sizeof(buffer))) > 0) response.append(reinterpret_cast<char*>(buffer), size_t(n));
  };
  ASSERT_TRUE(RunUntil([&] { return recorder_.count(in_.get(), kStreamEventEndEncountered) > 0; }));
  EXPECT_EQ(response.compare(0, 15, "HTTP/1.1 200 OK"), 0) << response;
  // A chunked body ends with a chunk of size 0, so finding it shows that the end event did not
  // overtake unread bytes.
  EXPECT_NE(response.find("0\r\n\r\n"), std::string::npos) << "the whole chunked body came";
}

TEST_F(TLSStreamTest, ServersOfVersionsBelowTLS12AreRefused) {
  // Validation is off, so the certificate cannot be the cause of the failure. Open asks for
  // kTLSv1, and the old protocol must be refused even so.
  Open("127.0.0.1", server_.tls10Port(), false);
  ASSERT_TRUE(RunUntil([&] { return Ended(); }));
  EXPECT_EQ(recorder_.count(out_.get(), kStreamEventErrorOccurred), 1);
  EXPECT_EQ(out_->streamErrorDomain(), kStreamErrorDomainSSL);
  EXPECT_EQ(out_->streamError(), kSSLErrorPeerProtocolVersion);
}

}  // namespace
}  // namespace sdk
