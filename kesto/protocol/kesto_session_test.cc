// The session and its streams, against the test proxy joined in memory.
#include <cstdlib>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "kesto/protocol/kesto.h"
#include "kesto/protocol/kesto_engine.h"
#include "kesto/protocol/kesto_stream_util.h"
#include "kesto/protocol/spdy_format.h"
#include "kesto/protocol/testing/kesto_test_support.h"
#include "sdk/foundation/clock.h"

namespace {

using kesto_test::EngineHarness;
using kesto_test::Hex;
using kesto_test::StreamReader;
using kesto_test::Unhex;

// Checks the engine's session rules one by one against a test proxy that swaps bytes with it in
// memory. A typical test connects a harness, opens streams whose StreamReader records every
// callback, pumps until both sides are done, and then compares the reader with the proxy's log.
// Where the C interface shows too little, tests go through KestoConnectionImpl and KestoStream to
// set ids, look into buckets or hand in a parsed frame. The client id, the proof and the push
// table belong to the process, so harnesses in one test share them. The last tests cover cookie
// normalization, decimal parsing and the engine state at process exit.
const std::string kSite = "http://www.example.test";

class KestoSessionTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The engine keeps the proxy's client id for the whole process; each test starts as
    // a fresh process would.
    KestoEngineState::get().clientId.clear();
  }
  // Runs after a failed ASSERT too, so a test on virtual time cannot leave the clock stopped for
  // the next one.
  void TearDown() override { sdk::Clock::useRealTime(); }

  static TestProxyResource Page(const std::string& body, std::vector<std::string> pushes = {}) {
    TestProxyResource r;
    r.body = body;
    r.headers = {{"content-type", "text/html"}};
    r.pushes = std::move(pushes);
    return r;
  }

  // Compares whole URLs, scheme and host included. A count of 0 is how the push tests show that a
  // claimed push sent no request.
  static int CountRequestsFor(const TestProxyLog& log, const std::string& url) {
    int n = 0;
    for (const TestProxyRequest& r : log.requests) n += r.url() == url;
    return n;
  }
};

TEST_F(KestoSessionTest, HandshakeChallengeAndClientId) {
  TestProxyConfig config;
  config.proof = std::string(kKestoProofLength, 'p');
  config.clientId = "abc";
  EngineHarness first(config);
  ASSERT_NE(first.connection(), nullptr);
  EXPECT_EQ(first.connection()->socket, -1);
  EXPECT_FALSE(kesto_connection_is_ready(first.connection()));
  ASSERT_TRUE(first.connect());

  const TestProxyLog& log = first.proxyLog();
  ASSERT_EQ(log.handshakes.size(), 1u);
  const TestProxyHandshake& h = log.handshakes[0];
  EXPECT_EQ(h.clientId, "");  // the first handshake of the run
  EXPECT_EQ(h.userId, std::string(reinterpret_cast<const char*>(EngineHarness::kUserId), 32));
  EXPECT_EQ(h.clientStrings[0], "zarvo");
  EXPECT_EQ(h.clientStrings[4], "Phone");
  EXPECT_EQ(h.mcc, "244");
  EXPECT_EQ(h.mnc, "05");
  EXPECT_EQ(h.dataKey, "");
  ASSERT_TRUE(h.hasPairs);
  EXPECT_EQ(h.pairs.size(), 4u);  // no "cookie" pair was given
  EXPECT_EQ(log.correctAnswers, 1);
  EXPECT_EQ(log.messages.size(), 2u);  // the handshake first, then the answer

  // Every later handshake of the run, on any connection, starts with that id.
  EngineHarness second(config, nullptr);
  ASSERT_TRUE(second.connect());
  const TestProxyHandshake& h2 = second.proxyLog().handshakes.at(0);
  // The second connection has not been given an id by its own proxy when it sends this one; it
  // comes from KestoEngineState, where the first connection left it.
  EXPECT_EQ(h2.clientId, "abc");
  // Null pairs are sent as no list at all, which the proxy can tell from an empty list.
  EXPECT_FALSE(h2.hasPairs);
}

TEST_F(KestoSessionTest, AWrongProofIsRefusedByTheProxy) {
  TestProxyConfig config;
  config.proof = std::string(kKestoProofLength, 'x');
  EngineHarness harness(config);
  // The proof is replaced after the harness is built and before the first pump, so the proxy
  // expects one proof while the engine answers with another. The temporary string lives to the end
  // of this statement, so its pointer is good for the call and no longer.
  kesto_set_challenge_proof(reinterpret_cast<const uint8_t*>(std::string(kKestoProofLength, 'y').data()));
  EXPECT_FALSE(harness.pump());  // GOAWAY
  EXPECT_EQ(harness.proxyLog().wrongAnswers, 1);
  EXPECT_TRUE(kesto_connection_is_ready(harness.connection()));  // ready as failed
  EXPECT_EQ(kesto_connection_read(harness.connection()), -1);
  EXPECT_EQ(kesto_connection_write(harness.connection()), -1);
}

TEST_F(KestoSessionTest, ClientStreamIdsAndBuckets) {
  EngineHarness harness;
  ASSERT_TRUE(harness.connect());
  KestoConnectionImpl* c = KestoConnectionImpl::from(harness.connection());
  StreamReader r1, r3, r5;
  harness.open(&r1, "GET", "http://a.test/1");
  harness.open(&r3, "GET", "http://a.test/3");
  harness.open(&r5, "GET", "http://a.test/5");
  EXPECT_EQ(static_cast<KestoStream*>(r1.stream)->id, 1);
  EXPECT_EQ(static_cast<KestoStream*>(r3.stream)->id, 3);
  EXPECT_EQ(static_cast<KestoStream*>(r5.stream)->id, 5);
  // The bucket is the id halved, modulo 64: ids 1, 3 and 5 give 0, 1 and 2. Client ids are all
  // odd, so halving keeps neighbours in different buckets.
  EXPECT_EQ(c->streams[0], r1.stream);
  EXPECT_EQ(c->streams[1], r3.stream);
  EXPECT_EQ(c->streams[2], r5.stream);

  // 129 halved is 64, and 64 & 63 is 0, the bucket of stream 1. A new stream is linked at the
  // head, so a lookup in this bucket meets the newer stream first.
  c->nextStreamId = 129;
  StreamReader r129;
  harness.open(&r129, "GET", "http://a.test/129");
  EXPECT_EQ(c->streams[0], r129.stream);  // bucket 0, ahead of stream 1
  EXPECT_EQ(c->streams[0]->next, r1.stream);

  // The largest int32_t is odd and thus a valid client id. Two more would overflow, so the id
  // after it starts again at 1.
  c->nextStreamId = 2147483647;
  StreamReader last, wrapped;
  harness.open(&last, "GET", "http://a.test/last");
  harness.open(&wrapped, "GET", "http://a.test/wrapped");
  EXPECT_EQ(static_cast<KestoStream*>(last.stream)->id, 2147483647);
  EXPECT_EQ(static_cast<KestoStream*>(wrapped.stream)->id, 1);
}

TEST_F(KestoSessionTest, TheURLBecomesSchemeHostAndPath) {
  // A null scheme, host or path means that the header must be absent, which is not the same as an
  // empty value.
  struct Case {
    const char* url;
    const char* scheme;
    const char* host;
    const char* path;
  };
  // The query and the fragment stay in the path, the port stays in the host, and a URL that ends
  // at its host gets "/". Text without a scheme yields none of the three headers, yet the stream
  // is still created with its method and priority.
  const Case cases[] = {
      {"http://www.example.test/a/b?c=d#e", "http", "www.example.test", "/a/b?c=d#e"},
      {"http://host.test", "http", "host.test", "/"},
      {"https://host.test:8080/", "https", "host.test:8080", "/"},
      {"no-scheme/path", nullptr, nullptr, nullptr},
  };
  EngineHarness harness;
  for (const Case& c : cases) {
    StreamReader reader;
    _stream* s = harness.open(&reader, "POST", c.url, 2);
    EXPECT_EQ(kesto_stream_get_header(s, "method"), "POST");
    auto expect = [&](const char* name, const char* value) {
      std::optional<std::string> got = kesto_stream_get_header(s, name);
      if (value)
        EXPECT_EQ(got, std::optional<std::string>(value)) << c.url << " " << name;
      else
        EXPECT_FALSE(got.has_value()) << c.url << " " << name;
    };
    expect("scheme", c.scheme);
    expect("host", c.host);
    // A request carries only the path under the name "url", while the headers of a push hold the
    // full URL there.
    expect("url", c.path);
    EXPECT_EQ(static_cast<KestoStream*>(s)->priority, 2);
    kesto_stream_delete(s);
  }
}

TEST_F(KestoSessionTest, ARequestAndItsResponse) {
  TestProxyConfig config;
  TestProxyResource page = Page(std::string(2500, 'p'));
  page.headers.emplace_back("set-cookie", "a=1");
  page.headers.emplace_back("set-cookie", "b=2");
  config.resources[kSite + "/index.html"] = page;
  EngineHarness harness(config);
  ASSERT_TRUE(harness.connect());

  StreamReader reader;
  // The reader deletes its stream from inside the callback. The notification loop has to notice
  // that the stream is gone and must not touch it again.
  reader.deleteAtEnd = true;
  _stream* s = harness.open(&reader, "GET", (kSite + "/index.html").c_str(), 3);
  kesto_stream_add_header(s, "User-Agent", "Zarvo");
  kesto_stream_add_header(s, "Accept", "text/html");
  kesto_stream_append_header(s, "ACCEPT", ',', "image/webp");
  kesto_stream_add_header(s, "X-Twice", "one");
  // Adding never replaces: both values go out as separate headers. Names are lowered in case on
  // the way, which is why the count below finds two under "x-twice".
  kesto_stream_add_header(s, "x-twice", "two");
  kesto_stream_send_headers(s, false);
  ASSERT_TRUE(harness.pump());

  const TestProxyLog& log = harness.proxyLog();
  ASSERT_EQ(log.requests.size(), 1u);
  const TestProxyRequest& request = log.requests[0];
  EXPECT_EQ(request.id, 1);
  EXPECT_EQ(request.priority, 3);
  EXPECT_TRUE(request.finished);
  EXPECT_EQ(request.header("method"), "GET");
  EXPECT_EQ(request.url(), kSite + "/index.html");
  EXPECT_EQ(request.header("user-agent"), "Zarvo");
  // Appending puts the new value in front of the old one, with the separator between: "text/html"
  // followed by "image/webp" gives "image/webp,text/html". It also found "Accept" under "ACCEPT".
  EXPECT_EQ(request.header("accept"), "image/webp,text/html");
  int twice = 0;
  for (const auto& [name, value] : request.headers) twice += name == "x-twice";
  EXPECT_EQ(twice, 2);

  EXPECT_TRUE(reader.ended);
  EXPECT_EQ(reader.stream, nullptr);  // deleted at its end
  EXPECT_EQ(reader.body, page.body);
  EXPECT_EQ(reader.header("status"), "200 OK");
  EXPECT_EQ(reader.header("content-type"), "text/html");
  // Two cookies set by the proxy must arrive as two headers; folded into one, the count would be
  // 1.
  int cookies = 0;
  for (const auto& [name, value] : reader.headers) cookies += name == "set-cookie";
  EXPECT_EQ(cookies, 2);
  ASSERT_FALSE(reader.calls.empty());
  EXPECT_TRUE(reader.calls[0] & KESTO_STREAM_HEADERS_CHANGED);
  // A stream the proxy finished is not cancelled when it is deleted.
  EXPECT_TRUE(log.resets.empty());
}

TEST_F(KestoSessionTest, TheFirstOfSeveralValuesIsTheHeadersValue) {
  TestProxyConfig config;
  TestProxyResource r = Page("");
  // Replaces the content type that Page set, so these two values are the only headers the resource
  // brings.
  r.headers = {{"x-multi", "first"}, {"x-multi", "second"}};
  config.resources[kSite + "/"] = r;
  EngineHarness harness(config);
  ASSERT_TRUE(harness.connect());
  StreamReader reader;
  ASSERT_TRUE(harness.get(&reader, kSite + "/"));
  _stream* s = reader.stream;
  EXPECT_EQ(kesto_stream_get_header(s, "x-multi"), "first");
  std::vector<std::string> values;
  std::string name, value;
  // The walk's position is kept in the stream, so a stream has one walk at a time.
  // kesto_stream_next_header both moves on and reports the end, which leaves the loop's last
  // clause empty; a false from kesto_stream_first_header skips the loop.
  for (bool more = kesto_stream_first_header(s); more && kesto_stream_next_header(s, &name, &value);)
    if (name == "x-multi") values.push_back(value);
  EXPECT_EQ(values, (std::vector<std::string>{"first", "second"}));
  kesto_stream_delete(s);
}

TEST_F(KestoSessionTest, RequestBodiesGoOutInFramesOf4096Bytes) {
  EngineHarness harness;
  ASSERT_TRUE(harness.connect());
  struct Case {
    uint32_t length;
    std::vector<uint32_t> frames;  // the last one carries FIN
  };
  // 10000 bytes are cut into 4096 + 4096 + 1808. A body of exactly 4096 is one frame with FIN,
  // with no empty frame behind it. An empty body still takes one frame of length 0, because FIN
  // needs a frame to travel in.
  const Case cases[] = {{10000, {4096, 4096, 1808}}, {4096, {4096}}, {1, {1}}, {0, {0}}};
  for (const Case& c : cases) {
    StreamReader reader;
    _stream* s = harness.open(&reader, "POST", (kSite + "/upload").c_str());
    kesto_stream_send_headers(s, true);
    std::string body(c.length, 'u');
    EXPECT_EQ(kesto_stream_send_data(s, body.data(), c.length, true), int64_t(c.length));
    ASSERT_TRUE(harness.pump());
    int32_t id = static_cast<KestoStream*>(s)->id;
    std::vector<uint32_t> frames;
    bool finOnLastOnly = true;
    for (const auto& f : harness.proxyLog().dataFrames) {
      // One harness serves all the cases, so the log also holds the frames of earlier streams.
      if (f.id != id) continue;
      frames.push_back(f.length);
      // The frame has just been counted, so the two sizes are equal exactly at the expected last
      // frame. FIN must be set there and clear before it; a missing or surplus frame is caught by
      // the comparison of lengths.
      finOnLastOnly = finOnLastOnly && (f.fin == (frames.size() == c.frames.size()));
    }
    EXPECT_EQ(frames, c.frames) << c.length;
    EXPECT_TRUE(finOnLastOnly) << c.length;
    EXPECT_EQ(harness.proxyLog().request(id)->body, body);
    kesto_stream_delete(s);
  }
}

TEST_F(KestoSessionTest, UploadingStreamsAreToldWhenTheyMayWriteMore) {
  EngineHarness harness;
  ASSERT_TRUE(harness.connect());
  StreamReader uploader, done;
  _stream* s = harness.open(&uploader, "POST", (kSite + "/upload").c_str());
  kesto_stream_send_headers(s, true);
  _stream* finished = harness.open(&done, "GET", (kSite + "/").c_str());
  kesto_stream_send_headers(finished, false);

  std::string big(70000, 'b');
  // Nothing is pumped yet, so all 70000 bytes stay queued in the connection, above the 65536 at
  // which a stream stops being writable.
  kesto_stream_send_data(s, big.data(), uint32_t(big.size()), false);
  KestoStream* impl = static_cast<KestoStream*>(s);
  // The flag is set by hand so that the check below proves the next send clears it; otherwise it
  // might have been clear all along.
  impl->flags |= KESTO_STREAM_WRITABLE;
  kesto_stream_send_data(s, "x", 1, false);  // more than 65536 bytes wait: not writable
  EXPECT_FALSE(impl->flags & KESTO_STREAM_WRITABLE);

  // Forgets the earlier callbacks, so that what follows was caused by the write alone.
  uploader.calls.clear();
  ASSERT_GE(kesto_connection_write(harness.connection()), 0);  // all of it goes out
  ASSERT_EQ(uploader.calls.size(), 1u);
  EXPECT_EQ(uploader.calls[0], uint32_t(KESTO_STREAM_WRITABLE));
  // The GET sent its last frame with its headers and has nothing more to write, so freed room in
  // the queue is no news to it.
  EXPECT_TRUE(std::none_of(done.calls.begin(), done.calls.end(), [](uint32_t f) { return f & KESTO_STREAM_WRITABLE; }));
  // Pushes never send bodies.
  EXPECT_EQ(kesto_stream_send_data(nullptr, "x", 1, true), -1);
}

TEST_F(KestoSessionTest, APushIsClaimedByAGetOfItsURL) {
  TestProxyConfig config;
  config.resources[kSite + "/"] = Page("index", {kSite + "/a.css", kSite + "/b.js"});
  TestProxyResource css = Page("body { color: red }");
  // Makes the push depend on the cookies of the page request; the engine then compares them with
  // the cookies of the request that claims it.
  css.stampCookies = true;
  config.resources[kSite + "/a.css"] = css;
  config.resources[kSite + "/b.js"] = Page("alert(1)");
  EngineHarness harness(config);
  ASSERT_TRUE(harness.connect());

  StreamReader index;
  ASSERT_TRUE(harness.get(&index, kSite + "/", "b=2; a=1"));
  _stream* s = index.stream;
  ASSERT_EQ(harness.proxyLog().pushes.size(), 2u);

  // Unclaimed pushes are not the caller's streams.
  int visible = 0;
  kesto_connection_for_each_stream(harness.connection(), [&](_stream*) { ++visible; });
  EXPECT_EQ(visible, 1);

  // The same cookies, written another way: the push answers the request.
  StreamReader claimed;
  _stream* c = harness.open(&claimed, "GET", (kSite + "/a.css").c_str());
  // Opening the stream already hands over the push, under the push's own even id. The cookies are
  // not known at this point, so they are compared later, when the headers are sent.
  EXPECT_EQ(static_cast<KestoStream*>(c)->id, harness.proxyLog().pushes[0].first);
  // Both spellings normalize to "a=1;b=2": spaces are dropped and the pairs sorted by name. A
  // comparison of the raw text would reject this push.
  kesto_stream_add_header(c, "cookie", "a = 1;b=2");
  kesto_stream_send_headers(c, false);
  ASSERT_TRUE(harness.pump());
  EXPECT_EQ(CountRequestsFor(harness.proxyLog(), kSite + "/a.css"), 0);  // no SYN_STREAM
  EXPECT_TRUE(harness.proxyLog().messagesOf(KestoVendorFrame::kRejectedPushes).empty());
  EXPECT_EQ(claimed.body, "body { color: red }");
  EXPECT_TRUE(claimed.ended);
  EXPECT_EQ(claimed.header("status"), "200 OK");
  EXPECT_EQ(claimed.header("url"), kSite + "/a.css");
  ASSERT_FALSE(claimed.calls.empty());
  EXPECT_TRUE(claimed.calls[0] & KESTO_STREAM_HEADERS_CHANGED);
  // The push's headers and body were both waiting, so the first callback reports the two together.
  EXPECT_TRUE(claimed.calls[0] & KESTO_STREAM_READABLE);

  // A POST of a pushed URL is a request of its own, and so is a second GET of a claimed one.
  StreamReader post, again;
  _stream* p = harness.open(&post, "POST", (kSite + "/b.js").c_str());
  EXPECT_EQ(static_cast<KestoStream*>(p)->id % 2, 1);
  _stream* g = harness.open(&again, "GET", (kSite + "/a.css").c_str());
  EXPECT_EQ(static_cast<KestoStream*>(g)->id % 2, 1);
  for (_stream* each : {s, c, p, g}) kesto_stream_delete(each);
}

TEST_F(KestoSessionTest, APushMadeForOtherCookiesIsRejectedAndRequestedAfresh) {
  TestProxyConfig config;
  config.resources[kSite + "/"] = Page("index", {kSite + "/private"});
  TestProxyResource pushed = Page("for someone else");
  pushed.stampCookies = true;
  // Leaves the push without its FIN. Rejecting it must then stop the stream as well as report it,
  // which is why one message and one reset are expected below.
  pushed.pushUnfinished = true;
  config.resources[kSite + "/private"] = pushed;
  EngineHarness harness(config);
  ASSERT_TRUE(harness.connect());
  StreamReader index;
  ASSERT_TRUE(harness.get(&index, kSite + "/", "session=1"));
  _stream* s = index.stream;
  int32_t pushId = harness.proxyLog().pushes.at(0).first;

  StreamReader reader;
  // The stream first takes the push by its URL. Sending "session=2" against a push made for
  // "session=1" is what undoes the claim.
  ASSERT_TRUE(harness.get(&reader, kSite + "/private", "session=2"));
  _stream* r = reader.stream;
  const TestProxyLog& log = harness.proxyLog();
  std::vector<TestProxyMessage> rejected = log.messagesOf(KestoVendorFrame::kRejectedPushes);
  ASSERT_EQ(rejected.size(), 1u);
  EXPECT_EQ(rejected[0].lists.at(0), (std::vector<uint32_t>{uint32_t(pushId)}));
  // The push was still open, so it is cancelled.
  EXPECT_EQ(log.resets, (std::vector<std::pair<int32_t, uint32_t>>{{pushId, 5}}));
  ASSERT_EQ(CountRequestsFor(log, kSite + "/private"), 1);
  int32_t newId = static_cast<KestoStream*>(r)->id;
  // The id moved from the push's even one to a new odd one, so an id read before the headers are
  // sent may not be the final one.
  EXPECT_EQ(newId % 2, 1);
  EXPECT_EQ(log.request(newId)->header("cookie"), "session=2");
  // The reader saw only the fresh reply, never the bytes pushed for someone else.
  EXPECT_EQ(reader.body, "for someone else");
  // The fresh reply has the same text as the push, so the body alone cannot show where it came
  // from. Only pushed headers carry "url", and its absence shows that they were dropped.
  EXPECT_EQ(reader.header("url"), "");
  kesto_stream_delete(s);
  kesto_stream_delete(r);
}

TEST_F(KestoSessionTest, AResetStreamIsToldOnceAndStaysReadableToItsEnd) {
  TestProxyConfig config;
  TestProxyResource reset;
  reset.reset = true;
  config.resources[kSite + "/reset"] = reset;
  EngineHarness harness(config);
  ASSERT_TRUE(harness.connect());
  StreamReader reader;
  ASSERT_TRUE(harness.get(&reader, kSite + "/reset"));
  _stream* s = reader.stream;
  ASSERT_EQ(reader.calls.size(), 1u);
  // HEADERS_CHANGED is reported although no headers arrived, so a reader that waits for either
  // event is woken by the reset.
  EXPECT_EQ(reader.calls[0], uint32_t(KESTO_STREAM_READABLE | KESTO_STREAM_HEADERS_CHANGED));
  EXPECT_TRUE(reader.ended);
  int visible = 0;
  kesto_connection_for_each_stream(harness.connection(), [&](_stream*) { ++visible; });
  EXPECT_EQ(visible, 0);  // out of the table, yet alive until deleted
  int64_t count = 0;
  EXPECT_EQ(kesto_stream_peek_data(s, &count), nullptr);
  // With a null result the count holds the reason in place of a length: KESTO_BODY_RESET here,
  // KESTO_BODY_ENDED after a regular end.
  EXPECT_EQ(count, KESTO_BODY_RESET);
  kesto_stream_delete(s);
  ASSERT_TRUE(harness.pump());
  EXPECT_TRUE(harness.proxyLog().resets.empty());  // no RST_STREAM back
}

// A body the proxy ends and one it resets half way reach the reader with the same bytes,
// and only the end tells them apart.
TEST_F(KestoSessionTest, AResetAfterPartOfTheBodyIsToldApartFromItsEnd) {
  struct Row {
    const char* name;
    bool reset;
    int64_t end;
  };
  for (const Row& row : {Row{"ended", false, KESTO_BODY_ENDED}, Row{"reset", true, KESTO_BODY_RESET}}) {
    SCOPED_TRACE(row.name);
    EngineHarness harness;
    ASSERT_TRUE(harness.connect());
    StreamReader reader;
    // A POST whose body never comes: the proxy answers only when the test says.
    _stream* s = harness.open(&reader, "POST", (kSite + "/slow").c_str());
    kesto_stream_send_headers(s, true);
    ASSERT_TRUE(harness.pump());
    int32_t id = static_cast<KestoStream*>(s)->id;
    // The reply leaves the stream open after the first half, so the row alone decides the ending:
    // RST_STREAM, or an empty data frame with the end flag.
    harness.proxy().reply(id, Page("the first half"), false);
    if (row.reset)
      harness.proxy().sendRstStream(id, kSpdyRstCancel);
    else
      harness.proxy().sendData(id, "", true);
    ASSERT_TRUE(harness.pump());
    EXPECT_EQ(reader.body, "the first half");
    EXPECT_TRUE(reader.ended);
    EXPECT_EQ(reader.end, row.end);
    kesto_stream_delete(s);
  }
}

// Pushes past the connection's limit are refused, so a proxy that pushes without end
// fills no memory; those within it stay claimable.
TEST_F(KestoSessionTest, PushesPastTheLimitAreRefused) {
  // With a limit of 100 the proxy makes 105 pushes: /p0 to /p99 are kept, /p100 to /p104 refused.
  constexpr int kExtra = 5;
  TestProxyConfig config;
  for (int i = 0; i < KestoConnectionImpl::kMaxUnclaimedPushes + kExtra; ++i)
    config.resources[kSite + "/p" + std::to_string(i)] = Page("pushed " + std::to_string(i));
  EngineHarness harness(config);
  ASSERT_TRUE(harness.connect());
  for (int i = 0; i < KestoConnectionImpl::kMaxUnclaimedPushes + kExtra; ++i)
    harness.proxy().push(kSite + "/p" + std::to_string(i), 0, "");
  ASSERT_TRUE(harness.pump());
  const TestProxyLog& log = harness.proxyLog();
  ASSERT_EQ(log.resets.size(), size_t(kExtra));
  for (int i = 0; i < kExtra; ++i) {
    // Refusals come in order of arrival: reset 0 belongs to push 100, reset 4 to push 104. The
    // newest pushes give way; none of those already held is dropped to make room.
    EXPECT_EQ(log.resets[i].first, log.pushes[KestoConnectionImpl::kMaxUnclaimedPushes + i].first);
    EXPECT_EQ(log.resets[i].second, kSpdyRstRefused);
  }
  StreamReader last;
  // /p99 is the last push within the limit, so it would be the first one lost if the limit were
  // off by one.
  std::string lastKept = kSite + "/p" + std::to_string(KestoConnectionImpl::kMaxUnclaimedPushes - 1);
  _stream* s = harness.open(&last, "GET", lastKept.c_str());
  kesto_stream_send_headers(s, false);
  ASSERT_TRUE(harness.pump());
  EXPECT_EQ(CountRequestsFor(log, lastKept), 0) << "the kept push answers the GET";
  EXPECT_EQ(last.body, "pushed " + std::to_string(KestoConnectionImpl::kMaxUnclaimedPushes - 1));
  kesto_stream_delete(s);
}

// A reader that never reads while the proxy goes on sending: once the connection holds
// its limit of unread body bytes, the stream is reset (the proxy is told) and its reader
// learns that the body was cut.
TEST_F(KestoSessionTest, UnreadBodyBytesPastTheLimitResetTheStream) {
  EngineHarness harness;
  ASSERT_TRUE(harness.connect());
  StreamReader reader;
  // A stalled reader is called but takes nothing, so every received byte stays counted against the
  // connection's limit.
  reader.stalled = true;
  _stream* s = harness.open(&reader, "POST", (kSite + "/slow").c_str());
  kesto_stream_send_headers(s, true);
  ASSERT_TRUE(harness.pump());
  int32_t id = static_cast<KestoStream*>(s)->id;
  harness.proxy().reply(id, Page(""), false);
  const std::string megabyte(1u << 20, 'b');
  uint32_t sent = 0;
  // The loop runs while sent is at most 16 MiB, so it sends 17 times one MiB. The first sixteen
  // just fit; the last goes past the limit and brings the reset.
  for (; sent <= KestoConnectionImpl::kMaxBufferedBody; sent += uint32_t(megabyte.size())) {
    harness.proxy().sendData(id, megabyte, false);
    ASSERT_TRUE(harness.pump());
  }
  EXPECT_LE(KestoConnectionImpl::from(harness.connection())->bufferedBody(), KestoConnectionImpl::kMaxBufferedBody);
  EXPECT_EQ(harness.proxyLog().resets, (std::vector<std::pair<int32_t, uint32_t>>{{id, kSpdyRstCancel}}));
  // The reset keeps the bytes already received. Once the reader takes them it gets these first and
  // only then the reset, so a cut body is still delivered up to the cut.
  reader.stalled = false;
  while (!reader.ended && reader.body.size() <= sent) reader.onEvent(KESTO_STREAM_READABLE);
  EXPECT_EQ(reader.end, KESTO_BODY_RESET);
  EXPECT_LE(reader.body.size(), KestoConnectionImpl::kMaxBufferedBody);
  // The limit may stop the stream somewhere inside the last megabyte, so the size is checked as a
  // range, above 15 MiB and up to 16 MiB.
  EXPECT_GT(reader.body.size(), KestoConnectionImpl::kMaxBufferedBody - megabyte.size())
      << "what came before the limit";
  kesto_stream_delete(s);
}

TEST_F(KestoSessionTest, DeletingAnUnfinishedStreamCancelsIt) {
  EngineHarness harness;
  ASSERT_TRUE(harness.connect());
  StreamReader reader;
  _stream* s = harness.open(&reader, "POST", (kSite + "/slow").c_str());
  kesto_stream_send_headers(s, true);
  // No pump has run since the headers were sent, so the request and its cancellation reach the
  // proxy in the same exchange.
  kesto_stream_delete(s);
  // Null is accepted and adds no reset: the log below holds just the one for stream 1.
  kesto_stream_delete(nullptr);
  ASSERT_TRUE(harness.pump());
  EXPECT_EQ(harness.proxyLog().resets, (std::vector<std::pair<int32_t, uint32_t>>{{1, 5}}));
}

TEST_F(KestoSessionTest, ResponseKinds) {
  // A null status or info leaves that header out of the reply.
  struct Case {
    const char* status;
    const char* info;
    KestoResponseKind kind;
  };
  // The status is read as a whole number, so "5030" is not taken for 503, and text after the
  // number is ignored. For a 503 the info header picks the kind: "retry" or "bypass" with a number
  // is obeyed, while an unknown name or a text without a number falls back to loading directly, as
  // if the header were absent.
  const Case cases[] = {
      {"200 OK", nullptr, KESTO_RESPONSE_ORDINARY},
      {"404", nullptr, KESTO_RESPONSE_ORDINARY},
      {nullptr, nullptr, KESTO_RESPONSE_ORDINARY},
      {"503", nullptr, KESTO_RESPONSE_LOAD_DIRECTLY},
      {"503 Service Unavailable", "retry=3", KESTO_RESPONSE_RETRY},
      {"503", "bypass=2", KESTO_RESPONSE_BYPASS_HOST},
      {"503", "x=7", KESTO_RESPONSE_LOAD_DIRECTLY},
      {"503", "no number", KESTO_RESPONSE_LOAD_DIRECTLY},
      {"502 Bad Gateway", nullptr, KESTO_RESPONSE_BAD_GATEWAY},
      {"5030", nullptr, KESTO_RESPONSE_ORDINARY},
  };
  EngineHarness harness;
  ASSERT_TRUE(harness.connect());
  KestoConnectionImpl* c = KestoConnectionImpl::from(harness.connection());
  for (const Case& k : cases) {
    StreamReader reader;
    _stream* s = harness.open(&reader, "GET", (kSite + "/kind").c_str());
    kesto_stream_send_headers(s, false);
    Headers reply;
    if (k.status) reply.append("status", k.status, '\0');
    if (k.info) reply.append("x-zarvo-info", k.info, '\0');
    // The reply goes straight to the session, with no proxy or parser between. No pump runs in the
    // loop, so the requests stay queued and no other answer can interfere.
    c->onSynReply(static_cast<KestoStream*>(s)->id, true, reply);
    EXPECT_EQ(kesto_stream_response_kind(s), k.kind) << (k.status ? k.status : "none") << " " << (k.info ? k.info : "");
    kesto_stream_delete(s);
  }
}

TEST_F(KestoSessionTest, UnclaimedPushesExpireAfterTheirMaximumAge) {
  sdk::Clock::useVirtualTime();
  TestProxyConfig config;
  config.resources[kSite + "/"] = Page("index", {kSite + "/done.js", kSite + "/open.js"});
  config.resources[kSite + "/done.js"] = Page("done");
  TestProxyResource open = Page("open");
  // One push is finished and the other left open, because expiry treats them differently: both are
  // reported, but only the open one needs a reset.
  open.pushUnfinished = true;
  config.resources[kSite + "/open.js"] = open;
  EngineHarness harness(config);
  ASSERT_TRUE(harness.connect());
  StreamReader index;
  ASSERT_TRUE(harness.get(&index, kSite + "/"));
  _stream* s = index.stream;
  ASSERT_EQ(harness.proxyLog().pushes.size(), 2u);

  sdk::Clock::advance(60.0);
  EXPECT_EQ(kesto_connection_expire_pushed_streams(harness.connection(), 60000),
            0);  // exactly 60000 ms: kept
  // A push goes only when its age exceeds the maximum: 60000 ms keeps both, 60001 ms removes both.
  // Virtual time makes the exact boundary testable.
  sdk::Clock::advance(0.001);
  EXPECT_EQ(kesto_connection_expire_pushed_streams(harness.connection(), 60000), 2);
  ASSERT_TRUE(harness.pump());
  const TestProxyLog& log = harness.proxyLog();
  std::vector<TestProxyMessage> expired = log.messagesOf(KestoVendorFrame::kExpiredPushes);
  ASSERT_EQ(expired.size(), 1u);
  std::vector<uint32_t> ids = expired[0].lists.at(0);
  // The order of the ids within the message is not part of the rule, so they are sorted before the
  // comparison.
  std::sort(ids.begin(), ids.end());
  EXPECT_EQ(ids, (std::vector<uint32_t>{2, 4}));
  // Only the push that was still open is cancelled.
  EXPECT_EQ(log.resets, (std::vector<std::pair<int32_t, uint32_t>>{{4, 5}}));
  // Expired pushes can no longer be claimed.
  StreamReader late;
  _stream* l = harness.open(&late, "GET", (kSite + "/done.js").c_str());
  EXPECT_EQ(static_cast<KestoStream*>(l)->id % 2, 1);
  // The first sweep took both pushes out, so a second one has nothing to report and no push is
  // named twice.
  EXPECT_EQ(kesto_connection_expire_pushed_streams(harness.connection(), 60000), 0);
  kesto_stream_delete(s);
  kesto_stream_delete(l);
}

TEST_F(KestoSessionTest, APushIsClaimedOnlyOnItsOwnConnectionAndGoesWithIt) {
  TestProxyConfig config;
  config.resources[kSite + "/"] = Page("index", {kSite + "/one.css", kSite + "/two.css"});
  config.resources[kSite + "/one.css"] = Page("one");
  config.resources[kSite + "/two.css"] = Page("two");
  EngineHarness pushing(config);
  ASSERT_TRUE(pushing.connect());
  StreamReader index;
  ASSERT_TRUE(pushing.get(&index, kSite + "/"));
  _stream* s = index.stream;

  // Another connection (another identity, other cookies) asks for a pushed URL: it sends a
  // request of its own, and the push stays for its connection.
  auto other = std::make_unique<EngineHarness>(config);
  // This harness lives on the heap so that it can be destroyed further down, while the pushing
  // connection goes on.
  ASSERT_TRUE(other->connect());
  StreamReader otherOne;
  _stream* o = other->open(&otherOne, "GET", (kSite + "/one.css").c_str());
  EXPECT_EQ(kesto_stream_connection(o), other->connection());
  // The push table is shared by all connections and does hold this URL, but an entry matches only
  // together with the connection it came on, so a new client id is taken.
  EXPECT_EQ(static_cast<KestoStream*>(o)->id % 2, 1);
  kesto_stream_send_headers(o, false);
  ASSERT_TRUE(other->pump());
  EXPECT_EQ(otherOne.body, "one");
  kesto_stream_delete(o);

  StreamReader one;
  _stream* p = pushing.open(&one, "GET", (kSite + "/one.css").c_str());
  EXPECT_EQ(static_cast<KestoStream*>(p)->id % 2, 0);
  kesto_stream_send_headers(p, false);
  // No pump is needed: the whole body had arrived with the push and is handed over as the headers
  // are sent.
  EXPECT_EQ(one.body, "one");

  // Deleting the other connection leaves this one's pushes claimable.
  other.reset();
  StreamReader two;
  _stream* t = pushing.open(&two, "GET", (kSite + "/two.css").c_str());
  // The second push was left in the table while the other connection was being destroyed; an even
  // id shows that its entry is still there.
  EXPECT_EQ(static_cast<KestoStream*>(t)->id % 2, 0);
  kesto_stream_send_headers(t, false);
  EXPECT_EQ(two.body, "two");
  for (_stream* each : {s, p, t}) kesto_stream_delete(each);
}

TEST_F(KestoSessionTest, AReaderThatNeverReadsIsCalledAHundredTimes) {
  TestProxyConfig config;
  config.resources[kSite + "/"] = Page("unread");
  EngineHarness harness(config);
  ASSERT_TRUE(harness.connect());
  StreamReader reader;
  reader.stalled = true;
  _stream* s = harness.open(&reader, "GET", (kSite + "/").c_str());
  kesto_stream_send_headers(s, false);
  reader.calls.clear();
  ASSERT_TRUE(harness.pump());
  // The reply's headers: one call, as nothing is left to report after it. The body: the
  // stream stays readable, so the notification runs to its bound.
  ASSERT_EQ(reader.calls.size(), 101u);
  EXPECT_EQ(reader.calls[0], uint32_t(KESTO_STREAM_HEADERS_CHANGED));
  EXPECT_EQ(reader.calls[1], uint32_t(KESTO_STREAM_READABLE));
  EXPECT_EQ(reader.calls[100], uint32_t(KESTO_STREAM_READABLE));
  kesto_stream_delete(s);
}

TEST_F(KestoSessionTest, VendorMessagesFromTheProxyReachTheirCallbacks) {
  TestProxyConfig config;
  // These messages go out when the session becomes ready, before a data-file callback can be
  // given. The last one carries a single number, and its missing second number reaches the
  // counters callback as -1.
  config.readyMessages = {Unhex("07 00 00 01 00 00 00 04 00"), Unhex("12 00 00 00 00 09 00 00 00 03") + "abc",
                          Unhex("07 00 00 00 05")};
  EngineHarness harness(config);
  ASSERT_TRUE(harness.connect());
  // No data-file callback yet: the data file goes nowhere.
  EXPECT_EQ(harness.counters, (std::vector<std::pair<int32_t, int32_t>>{{256, 1024}, {5, -1}}));

  // The callback below is a lambda turned into a plain function pointer, so it can capture nothing
  // and needs a static to write to. The list outlives the test body, so it is cleared in case the
  // test is repeated in one process.
  static std::vector<std::string> files;
  files.clear();
  const KestoDataFileVersion versions[] = {{kKestoDataFileRules, 7}, {kKestoDataFileProbeURL, 0}};
  // This call both sends the versions and installs the callback; from here on data files are
  // delivered.
  kesto_connection_send_dynamic_checksums(
      harness.connection(), versions, 2,
      [](_connection*, int32_t id, int32_t version, const uint8_t* bytes, uint32_t length) {
        files.push_back(std::to_string(id) + "@" + std::to_string(version) + ":" +
                        std::string(reinterpret_cast<const char*>(bytes), length));
      });
  harness.proxy().sendVendor(Unhex("12 00 00 00 00 0a 00 00 00 02") + "ok");
  ASSERT_TRUE(harness.pump());
  // Only the later file is listed: the one that came before the callback was dropped, not kept for
  // it.
  EXPECT_EQ(files, (std::vector<std::string>{"0@10:ok"}));
  std::vector<TestProxyMessage> sent = harness.proxyLog().messagesOf(KestoVendorFrame::kDataFileVersions);
  ASSERT_EQ(sent.size(), 1u);
  EXPECT_EQ(sent[0].versions.size(), 2u);

  kesto_connection_send_features(harness.connection(), 6);
  kesto_connection_send_image_quality(harness.connection(), 2);
  kesto_connection_send_cookie_mode(harness.connection(), 1);
  kesto_connection_send_clear_cookies(harness.connection());
  const uint32_t added[] = {1, 2};
  kesto_connection_send_cache_sync(harness.connection(), false, added, 2, nullptr, 0);
  ASSERT_TRUE(harness.pump());
  std::vector<uint8_t> subtypes;
  for (const TestProxyMessage& m : harness.proxyLog().messages) subtypes.push_back(m.subtype);
  // The log covers the session from its start, so the eight entries are the handshake, the
  // challenge answer, the data-file versions and the five sends just above, in that order. A
  // message added or moved anywhere in the session changes this text.
  EXPECT_EQ(Hex(std::string(subtypes.begin(), subtypes.end())), "04 05 11 0e 09 17 0c 01");
  EXPECT_EQ(harness.proxyLog().malformedMessages, 0);
}

TEST_F(KestoSessionTest, FramesForUnknownStreamsAndUnusablePushesAreDropped) {
  EngineHarness harness;
  ASSERT_TRUE(harness.connect());
  TestProxyResource r = Page("stray");
  // 41, 43 and 45 are odd like a client's ids, but no such stream was opened. The session has to
  // look each one up, find nothing and go on without failing.
  harness.proxy().reply(41, r);
  harness.proxy().sendRstStream(43, 1);
  harness.proxy().sendData(45, "x", true);
  // A push without a URL, and one with a client's (odd) id.
  harness.proxy().sendHeaders(2, {{"status", "200"}}, false);
  ASSERT_TRUE(harness.pump());
  KestoConnectionImpl* c = KestoConnectionImpl::from(harness.connection());
  Headers noUrl;
  noUrl.append("status", "200", '\0');
  // A push is found by its URL, so one without it could never be claimed and is not kept.
  c->onSynStream(2, true, noUrl);
  Headers oddId;
  oddId.append("url", kSite + "/odd", '\0');
  // This push does have a URL; its odd id alone rules it out, since it could collide with a stream
  // the client opens later.
  c->onSynStream(7, true, oddId);
  for (KestoStream* head : c->streams) EXPECT_EQ(head, nullptr);
  StreamReader reader;
  _stream* s = harness.open(&reader, "GET", (kSite + "/odd").c_str());
  // Id 1 shows two things: the odd push did not become claimable, and none of the dropped frames
  // moved the client's id counter.
  EXPECT_EQ(static_cast<KestoStream*>(s)->id, 1);
  kesto_stream_delete(s);
}

TEST_F(KestoSessionTest, GoAwayFailsTheConnection) {
  TestProxyConfig config;
  TestProxyResource bye;
  bye.goAway = true;
  config.resources[kSite + "/bye"] = bye;
  EngineHarness harness(config);
  ASSERT_TRUE(harness.connect());
  StreamReader reader;
  _stream* s = harness.open(&reader, "GET", (kSite + "/bye").c_str());
  kesto_stream_send_headers(s, false);
  EXPECT_FALSE(harness.pump());
  // The failure is lasting: after the pump that met GOAWAY, separate reads and writes go on
  // returning -1.
  EXPECT_EQ(kesto_connection_read(harness.connection()), -1);
  EXPECT_EQ(kesto_connection_write(harness.connection()), -1);
  EXPECT_TRUE(kesto_connection_is_ready(harness.connection()));
  // The caller hands its streams back, then rebuilds the connection.
  std::vector<_stream*> open;
  // The streams are collected first and deleted afterwards, since a deletion during the walk would
  // change the bucket chains being walked.
  kesto_connection_for_each_stream(harness.connection(), [&](_stream* each) { open.push_back(each); });
  // GOAWAY fails the connection but does not take its streams away: the unanswered one is still
  // listed and still the caller's to delete.
  EXPECT_EQ(open, (std::vector<_stream*>{s}));
  kesto_stream_delete(s);
}

}  // namespace

namespace {

TEST(KestoStreamUtilTest, CookieNormalization) {
  // Two cookie headers count as equal when these results are equal, so order and spacing must not
  // show in them. In "b=2; a=1" the pieces are trimmed, sorted by name and joined with a bare ";",
  // giving "a=1;b=2". In byte order capitals sort before small letters, so "B" stays ahead of "a".
  const std::pair<const char*, const char*> cases[] = {
      {"b=2; a=1", "a=1;b=2"},
      {"a = 1;b=2", "a=1;b=2"},
      {"a=1; a=3", "a=3"},                 // a later equal name replaces
      {"flag; x=\t y \r\n", "flag=;x=y"},  // a name alone; every kind of white space
      {"k=v=w", "k=v=w"},                  // split at the first "=" only
      {"", ""},
      {"a=1;", "a=1"},  // a blank piece is no cookie
      {"=v", "=v"},
      {"B=1;a=2", "B=1;a=2"},  // byte order
  };
  for (const auto& [text, normalized] : cases) EXPECT_EQ(KestoNormalizeCookies(text), normalized) << text;
}

TEST(KestoStreamUtilTest, SignedDecimals) {
  // White space is skipped, then one sign is taken, then digits up to the first other character,
  // so "  -42xyz" is -42. The digits must follow the sign directly: "- 5" has none there and gives
  // 0. Values out of range stop at the limit and do not wrap: 2147483648 becomes INT32_MAX.
  const std::pair<const char*, int32_t> cases[] = {
      {"123", 123},
      {"  -42xyz", -42},
      {"+7", 7},
      {"", 0},
      {"abc", 0},
      {"2147483647", INT32_MAX},
      {"2147483648", INT32_MAX},
      {"-2147483648", INT32_MIN},
      {"-99999999999999999999", INT32_MIN},
      {"\t\n12", 12},
      {"- 5", 0},
  };
  for (const auto& [text, value] : cases) EXPECT_EQ(KestoParseDecimal(text), value) << text;
}

// Too long for the inline storage of common std::string implementations, so the characters sit on
// the heap, where an early destruction would have given them back.
constexpr char kLongAgent[] = "Zarvo/8.0 a client agent longer than a short string's room";

// Sets the client strings and exits; at the exit a handler registered before checks them.
void ExitAfterSettingTheClientStrings() {
  // Registered handlers and static destructors run last made first, so this one must be registered
  // before the engine is first used. std::_Exit ends the process from inside the handler: 0 when
  // the string is intact, 1 when it is not.
  std::atexit([] { std::_Exit(KestoEngineState::get().clientStrings[3] == kLongAgent ? 0 : 1); });
  const char* strings[kKestoClientStringCount] = {"zarvo", "i", "m", kLongAgent, "model"};
  kesto_set_client_info(strings);
  // The handler overrides this status, so a 2 would mean that the check never got to decide.
  std::exit(2);
}

// The thread that runs the connections may still make one (a retry) while the process exits:
// the engine's state is still whole after the process's static destructors have run. The
// check runs at the exit, registered before the state is first used, so after whatever was
// made later has been destroyed.
TEST(KestoEngineStateTest, OutlivesTheProcessStatics) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");  // a fresh process: the state not yet made
  EXPECT_EXIT(ExitAfterSettingTheClientStrings(), testing::ExitedWithCode(0), "");
}

}  // namespace
