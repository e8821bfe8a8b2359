#include "vesk/request/vesk_request.h"

#include <atomic>
#include <cstring>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "runtime/core/nvx_globals.h"
#include "runtime/core/nvx_memory.h"
#include "runtime/core/nvx_memory_events.h"
#include "runtime/core/nvx_scheduler.h"
#include "runtime/core/nvx_status.h"
#include "runtime/core/nvx_string.h"
#include "runtime/device/nvx_client.h"
#include "runtime/net/nvx_reachability.h"
#include "runtime/routing/testing/traffic_routing_rules_scope.h"
#include "runtime/store/nvx_settings.h"
#include "runtime/store/nvx_settings_format.h"
#include "runtime/store/testing/nvx_test_runtime_home.h"
#include "sdk/foundation/clock.h"
#include "sdk/foundation/run_loop.h"
#include "sdk/network/reachability.h"
#include "vesk/connection/quor_routing.h"
#include "vesk/connection/quor_server_connection.h"
#include "vesk/connection/testing/quor_test_links.h"
#include "vesk/params/quor_parameter_format.h"
#include "vesk/testing/test_page_server.h"
#include "vesk/vark/testing/vark_test_writer.h"
#include "vesk/vark/vark_document.h"
#include "vesk/vark/vark_node.h"
#include "vesk/wire/quor_frame_format.h"
#include "vesk/wire/testing/vesk_test_loop.h"

namespace ini = nvx_settings_format;

namespace {

using test_page_server::Request;
using test_page_server::Session;
using test_page_server::TestPageServer;
using vark_test::Bytes;

std::string Str(const Bytes& b) { return std::string(b.begin(), b.end()); }

// Allocations from gRefuseFrom bytes up fail while the memory gate is installed.
std::atomic<size_t> gRefuseFrom{SIZE_MAX};
bool Gate(size_t size) { return size < gRefuseFrom.load(); }

// A page: the records given, a header with the stamp, and one text node.
Bytes Page(const Bytes& records, uint16_t stamp, const std::string& text = "hello") {
  vark_test::Header h;
  h.stamp = stamp;
  return vark_test::Document(records, vark_test::Join({vark_test::HeaderNode(h), vark_test::T(16, 4, 4, text)}));
}

// What a received page keeps once its nodes begin: the document length as sent, an
// empty records section, the nodes. Progress nodes before the frame go with the records.
Bytes Compacted(const Bytes& page, size_t prefix, size_t records) {
  Bytes out(page.begin() + ptrdiff_t(prefix), page.end());
  out.erase(out.begin() + 3, out.begin() + ptrdiff_t(6 + records));
  out.insert(out.begin() + 3, 3, 0);
  return out;
}

Bytes Cookie(uint8_t kind, const std::string& value) {
  vark_test::Writer w;
  w.u8(kind).text(value);
  return vark_test::Record('K', w.bytes());
}

// What the document heard.
struct Listener {
  std::vector<int32_t> events;
  std::vector<intptr_t> arguments;
  std::vector<std::string> texts;  // the bytes of events that carry length and bytes
  int documentsStarted = 0;
  bool freeMemory = false;  // asked for memory (event 12), the page frees some

  static void Callback(void* data, int32_t event, intptr_t argument, void* pointer);
  int Count(int32_t event) const {
    int n = 0;
    for (int32_t e : events) n += e == event;
    return n;
  }
  intptr_t ArgumentOf(int32_t event) const {
    for (size_t i = 0; i < events.size(); ++i)
      if (events[i] == event) return arguments[i];
    return -1;
  }
  std::string TextOf(int32_t event) const {
    for (size_t i = 0; i < events.size(); ++i)
      if (events[i] == event) return texts[i];
    return {};
  }
  bool Ended() const {
    return Count(VESK_REQUEST_FINISHED) || Count(VESK_REQUEST_FAILED) || Count(VESK_REQUEST_REDIRECT_RECORD);
  }
};

void Listener::Callback(void* data, int32_t event, intptr_t argument, void* pointer) {
  auto* self = static_cast<Listener*>(data);
  if (event == VESK_REQUEST_MEMORY_NEEDED && self->freeMemory) {
    gRefuseFrom = SIZE_MAX;
    *static_cast<int*>(pointer) = NVX_OK;
  }
  self->events.push_back(event);
  self->arguments.push_back(argument);
  bool textEvent =
      event == VESK_REQUEST_OPEN_URL || event == VESK_REQUEST_REDIRECT_RECORD || event == VESK_REQUEST_REDIRECTED;
  self->texts.push_back(textEvent && pointer ? std::string(static_cast<const char*>(pointer), size_t(argument))
                                             : std::string());
}

class PageRequestTest : public nvx_test::RuntimeHomeTest {
 protected:
  void SetUp() override {
    ASSERT_EQ(NvxGlobals_registerModule(&VarkNode_globalsModule), NVX_OK);
    ASSERT_EQ(NvxGlobals_registerModule(&NvxMemoryEvents_globalsModule), NVX_OK);
    RuntimeHomeTest::SetUp();
    loop_.emplace();
    ASSERT_EQ(NvxSettings_create(&settings_, NVX_SETTINGS_BUNDLE_FILE, NVX_SETTINGS_USER_FILE), NVX_OK);
    NvxGlobals_get()->settings = settings_;
    ASSERT_TRUE(server_.ok());
    Set(ini::kVeskServerSection, ini::kSocketKey, server_.socketUrl());
    Set(ini::kVeskServerSection, ini::kHttpKey, server_.httpUrl());
    Set(ini::kVeskServerSection, ini::kDefaultServerTypeKey, "Socket");
    Set(ini::kVeskServerSection, ini::kUseEncryptionKey, "FALSE");
    Set(ini::kGeneralSection, ini::kTrafficRoutingDebugKey, "FALSE");
    ASSERT_TRUE(quor_test::UseConfiguredCluster(settings_));
    rules_.emplace();
  }
  void TearDown() override {
    VeskRequest_release(request_);
    request_ = nullptr;
    // The runtime's shared connection goes with the runtime of the test.
    NvxGlobals* g = NvxGlobals_get();
    QuorConnection_release(static_cast<QuorConnection*>(g->session));
    g->session = nullptr;
    vesk_test::RuntimeLoop::PumpFor(0.05);
    rules_.reset();
    loop_.reset();
    NvxSettings_destroy(settings_);
    NvxGlobals_get()->settings = nullptr;
    RuntimeHomeTest::TearDown();
    NvxGlobals_unregisterModule(&NvxMemoryEvents_globalsModule);
    NvxGlobals_unregisterModule(&VarkNode_globalsModule);
  }

  void Set(const char* section, const char* key, const std::string& value) {
    ASSERT_EQ(NvxSettings_setString(settings_, section, key, value.c_str(), -1), NVX_OK);
  }

  // Every request is answered with the same bytes.
  void Answer(const Bytes& bytes) {
    server_.setHandler([bytes](Session& session, const Request& request) {
      session.respond(request.channel, Str(bytes), test_page_server::DataMode::kPlain, 700);
    });
  }

  // Starts a page at `url` whose records take `size` bytes, of which the server sends the
  // first `sent` bytes and never the rest, and waits until they have arrived. Every other
  // URL gets a small page with stamp 2.
  void StartPartly(const std::string& url, size_t size, size_t sent) {
    std::string part = Str(Page(vark_test::Record('z', Bytes(size, 'a'), true), 1)).substr(0, sent);
    server_.setHandler([part, url](Session& session, const Request& request) {
      const test_page_server::DecodedParameter* asked = request.find(QUOR_PARAM_URL);
      if (asked && asked->bytes == url) {
        session.start(request.channel);
        session.data(request.channel, part);
        return;
      }
      session.respond(request.channel, Str(Page({}, 2)));
    });
    ASSERT_EQ(VeskRequest_start(PageRequest(), url.c_str(), 320, 480), NVX_OK);
    ASSERT_TRUE(vesk_test::RuntimeLoop::PumpUntil([&] {
      VarkDocument* d = VeskRequest_currentDocument(request_);
      return d && VarkDocument_getLength(d) >= int32_t(sent);
    }));
  }

  VeskRequest* PageRequest() {
    if (!request_) {
      EXPECT_EQ(VeskRequest_create(&request_, Listener::Callback, &listener_), NVX_OK);
    }
    return request_;
  }

  bool Load(const std::string& url) {
    listener_ = Listener();
    EXPECT_EQ(VeskRequest_start(PageRequest(), url.c_str(), 320, 480), NVX_OK);
    return vesk_test::RuntimeLoop::PumpUntil([&] { return listener_.Ended(); }, 10);
  }

  std::optional<vesk_test::RuntimeLoop> loop_;
  NvxSettings* settings_ = nullptr;
  std::optional<traffic_routing_testing::RulesScope> rules_;
  TestPageServer server_;
  VeskRequest* request_ = nullptr;
  Listener listener_;
};

TEST_F(PageRequestTest, AReplyFillsTheDocumentAndItsRecordsReachThePage) {
  Bytes loadStatus = vark_test::Record('L', vark_test::Writer().u8('D').u16(200).bytes());
  Bytes openURL = vark_test::Record('p', vark_test::Writer().text("http://example.com/x").bytes());
  Bytes records = vark_test::Join({Cookie(1, "client-cookie"), loadStatus, openURL});
  Bytes page = Page(records, 0x1234);
  Answer(page);
  ASSERT_TRUE(Load("http://example.com/page"));

  EXPECT_EQ(listener_.Count(VESK_REQUEST_FAILED), 0);
  EXPECT_EQ(listener_.Count(VESK_REQUEST_READY), 1);
  EXPECT_EQ(listener_.Count(VESK_REQUEST_RESPONSE), 1);
  EXPECT_EQ(listener_.Count(VESK_REQUEST_DOCUMENT_STARTED), 1);
  EXPECT_EQ(listener_.Count(VESK_REQUEST_LOAD_STATUS), 1);
  EXPECT_EQ(listener_.TextOf(VESK_REQUEST_OPEN_URL), "http://example.com/x");
  EXPECT_EQ(listener_.Count(VESK_REQUEST_FINISHED), 1);
  EXPECT_EQ(listener_.ArgumentOf(VESK_REQUEST_STATISTICS), 1) << "the statistics of a finished page";

  VarkDocument* cached = VeskRequest_cachedDocument(request_);
  ASSERT_NE(cached, nullptr);
  ASSERT_TRUE(VarkDocument_isComplete(cached));
  Bytes kept = Compacted(page, 0, records.size());
  ASSERT_EQ(VarkDocument_getLength(cached), int32_t(kept.size()));
  EXPECT_EQ(std::memcmp(VarkDocument_pointerAt(cached, 0), kept.data(), kept.size()), 0);
  EXPECT_EQ(VarkDocument_getStamp(cached), 0x1234);

  // The client cookie is kept as a setting and, with the stamp of the cached copy, goes
  // with the next request.
  const char* stored = nullptr;
  ASSERT_EQ(NvxSettings_getString(settings_, ini::kCookiesSection, ini::kClientKey, &stored), NVX_OK);
  EXPECT_STREQ(stored, "client-cookie");
  ASSERT_TRUE(Load("http://example.com/next"));
  std::vector<Request> requests = server_.requests();
  ASSERT_EQ(requests.size(), 2u);
  // Values that did not change are not sent again on the same connection: the first
  // request carries the view and the client's code.
  struct Expected {
    size_t request;
    uint32_t id;
    std::string bytes;  // empty: an integer
    uint32_t integer;
  };
  const Expected expected[] = {
      {1, QUOR_PARAM_CLIENT_COOKIE, "client-cookie", 0},
      {1, QUOR_PARAM_CACHED_STAMP, "", 0x1234},
      {1, QUOR_PARAM_URL, "http://example.com/next", 0},
      {0, QUOR_PARAM_VIEW_WIDTH, "", 320},
      {0, QUOR_PARAM_REQUEST_CODE, "", uint32_t(NvxClient_getRequestCode())},
  };
  for (const Expected& e : expected) {
    SCOPED_TRACE(e.id);
    const test_page_server::DecodedParameter* p = requests[e.request].find(e.id);
    ASSERT_NE(p, nullptr);
    if (e.bytes.empty()) {
      EXPECT_EQ(p->integer, e.integer);
    } else {
      EXPECT_EQ(p->bytes, e.bytes);
    }
  }
  EXPECT_EQ(requests[0].find(QUOR_PARAM_REQUEST_SUB_CODE), nullptr) << "a sub-code of 0 is not sent";
}

// The records are walked before the nodes-length node; from there on the document keeps
// only its nodes (leading progress nodes go too), and the progress counts against that
// size, reaching 100 with the last byte.
TEST_F(PageRequestTest, ThePageDropsItsRecordsWhenItsNodesBeginAndProgressEndsAtAHundred) {
  Bytes records = vark_test::Join({vark_test::Record('L', vark_test::Writer().u8('D').u16(200).bytes()),
                                   vark_test::Record('z', Bytes(5000, 'r'), true)});
  Bytes prefix = vark_test::Join({vark_test::Progress(20), vark_test::Progress(40)});
  vark_test::Header h;
  h.stamp = 5;
  Bytes nodes = vark_test::HeaderNode(h);
  for (int i = 0; i < 200; ++i) {
    Bytes text = vark_test::T(16, 4, 4, "line of text " + std::to_string(i));
    nodes.insert(nodes.end(), text.begin(), text.end());
  }
  Bytes page = vark_test::Document(records, nodes, prefix);
  // Small frames: the records, the nodes-length node and the nodes arrive in many reads.
  server_.setHandler([page](Session& session, const Request& request) {
    session.respond(request.channel, Str(page), test_page_server::DataMode::kPlain, 700);
  });
  ASSERT_TRUE(Load("http://example.com/records"));
  EXPECT_EQ(listener_.Count(VESK_REQUEST_FAILED), 0);
  EXPECT_EQ(listener_.Count(VESK_REQUEST_EARLY_PROGRESS), 2);
  EXPECT_EQ(listener_.Count(VESK_REQUEST_LOAD_STATUS), 1) << "records are walked before they go";
  EXPECT_EQ(listener_.Count(VESK_REQUEST_DOCUMENT_STARTED), 1);
  VarkDocument* cached = VeskRequest_cachedDocument(request_);
  ASSERT_NE(cached, nullptr);
  Bytes kept = Compacted(page, prefix.size(), records.size());
  ASSERT_EQ(VarkDocument_getLength(cached), int32_t(kept.size()));
  EXPECT_EQ(std::memcmp(VarkDocument_pointerAt(cached, 0), kept.data(), kept.size()), 0);
  EXPECT_EQ(VarkDocument_getRecordsLength(cached), 0);
  EXPECT_EQ(VarkDocument_getCapacity(cached), int32_t(kept.size())) << "room only for the nodes";
  std::vector<intptr_t> progress;
  for (size_t i = 0; i < listener_.events.size(); ++i)
    if (listener_.events[i] == VESK_REQUEST_DATA_PROGRESS) progress.push_back(listener_.arguments[i]);
  ASSERT_FALSE(progress.empty());
  for (size_t i = 1; i < progress.size(); ++i) EXPECT_GE(progress[i], progress[i - 1]);
  EXPECT_EQ(progress.back(), 100);
}

TEST_F(PageRequestTest, ASecondDocumentOfTheResponseIsReportedAndBecomesTheCachedCopy) {
  Bytes first = Page({}, 7, "first");
  Bytes second = Page({}, 8, "the second page");
  Answer(vark_test::Join({first, second}));
  ASSERT_TRUE(Load("http://example.com/two"));

  EXPECT_EQ(listener_.Count(VESK_REQUEST_FAILED), 0);
  EXPECT_EQ(listener_.Count(VESK_REQUEST_DOCUMENT_STARTED), 2);
  ASSERT_EQ(listener_.Count(VESK_REQUEST_NEXT_DOCUMENT), 1);
  EXPECT_EQ(listener_.ArgumentOf(VESK_REQUEST_NEXT_DOCUMENT), intptr_t(second.size()));
  VarkDocument* cached = VeskRequest_cachedDocument(request_);
  ASSERT_NE(cached, nullptr);
  EXPECT_EQ(VarkDocument_getStamp(cached), 8);
  EXPECT_EQ(VarkDocument_getLength(cached), int32_t(second.size()));
}

TEST_F(PageRequestTest, RecordsThatEndTheRequest) {
  struct Row {
    const char* name;
    Bytes records;
    int32_t event;
    intptr_t argument;  // -1: not checked
    std::string text;
  };
  const Row rows[] = {
      {"server error", vark_test::Record('f', {}), VESK_REQUEST_FAILED, VESK_STATUS_SERVER_ERROR, ""},
      {"unknown cookie kind", Cookie(5, "x"), VESK_REQUEST_FAILED, NVX_FAILED, ""},
      {"redirect", vark_test::Record('r', vark_test::Writer().text("http://elsewhere/").bytes()),
       VESK_REQUEST_REDIRECT_RECORD, -1, "http://elsewhere/"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    Answer(Page(row.records, 1));
    ASSERT_TRUE(Load("http://example.com/end"));
    ASSERT_EQ(listener_.Count(row.event), 1);
    if (row.argument >= 0) {
      EXPECT_EQ(listener_.ArgumentOf(row.event), row.argument);
    }
    EXPECT_EQ(listener_.TextOf(row.event), row.text);
    EXPECT_EQ(listener_.Count(VESK_REQUEST_FINISHED), 0);
    // The request ended before the page: nothing of it is kept.
    EXPECT_EQ(VeskRequest_cachedDocument(request_), nullptr);
    vesk_test::RuntimeLoop::PumpFor(0.05);
  }
}

// The transport closes before the server ends its answer, having sent nothing, whole
// frames of half a page, or half a frame: the request fails with the connection's status
// and keeps nothing.
TEST_F(PageRequestTest, AnAnswerTheServerDoesNotEndFailsTheRequest) {
  const std::string page = Str(Page({}, 9, std::string(3000, 'x')));
  struct Row {
    const char* name;
    size_t pageBytes;  // of the page, in one data frame; 0: no response at all
    bool halfFrame;    // only the first half of that frame goes out
  };
  const Row rows[] = {
      {"nothing", 0, false},
      {"half a page", page.size() / 2, false},
      {"half a frame", page.size(), true},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    server_.setHandler([page, row](Session& session, const Request& request) {
      if (row.pageBytes) {
        session.start(request.channel);
        std::string frame =
            test_page_server::EncodeFrame(QUOR_SERVER_DATA, request.channel, page.substr(0, row.pageBytes));
        session.raw(row.halfFrame ? frame.substr(0, frame.size() / 2) : frame);
      }
      session.disconnect();
    });
    ASSERT_TRUE(Load("http://example.com/cut"));
    EXPECT_EQ(listener_.Count(VESK_REQUEST_FINISHED), 0);
    ASSERT_EQ(listener_.Count(VESK_REQUEST_FAILED), 1);
    EXPECT_EQ(listener_.ArgumentOf(VESK_REQUEST_FAILED), NVX_CLOSED);
    EXPECT_EQ(listener_.ArgumentOf(VESK_REQUEST_STATISTICS), 1) << "the statistics of a failure";
    EXPECT_EQ(VeskRequest_cachedDocument(request_), nullptr);
    vesk_test::RuntimeLoop::PumpFor(0.05);
  }
}

// A frame the connection cannot read, on a connection the server keeps open: the request
// fails at once rather than wait for the rest of a page that can never be read.
TEST_F(PageRequestTest, AFrameThatCannotBeReadFailsTheRequest) {
  const std::string page = Str(Page({}, 9, std::string(3000, 'x')));
  struct Row {
    const char* name;
    std::string payload;  // of a compressed data frame, after the page's first bytes
  };
  const Row rows[] = {
      {"a compressed frame over the size limit", std::string(QUOR_COMPRESSED_PAYLOAD_MAX + 1, 'x')},
      {"a compressed frame that does not inflate", std::string(200, '\xff')},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    server_.setHandler([page, row](Session& session, const Request& request) {
      session.start(request.channel);
      session.data(request.channel, page.substr(0, 100));
      session.frame(QUOR_SERVER_DATA_DEFLATED, request.channel, row.payload);
    });
    ASSERT_TRUE(Load("http://example.com/unreadable"));
    EXPECT_EQ(listener_.Count(VESK_REQUEST_FINISHED), 0);
    ASSERT_EQ(listener_.Count(VESK_REQUEST_FAILED), 1);
    EXPECT_NE(listener_.ArgumentOf(VESK_REQUEST_FAILED), NVX_OK);
    EXPECT_EQ(VeskRequest_cachedDocument(request_), nullptr);
    vesk_test::RuntimeLoop::PumpFor(0.05);
  }
}

// Time stands still for the test's timers until the test moves it; the operating system's
// clocks come back at the end of the scope.
class VirtualTimeScope {
 public:
  VirtualTimeScope() { sdk::Clock::useVirtualTime(sdk::Clock::now()); }
  ~VirtualTimeScope() { sdk::Clock::useRealTime(); }
  VirtualTimeScope(const VirtualTimeScope&) = delete;
  VirtualTimeScope& operator=(const VirtualTimeScope&) = delete;
  // Moves time on and runs what became due.
  static void Advance(double seconds) {
    sdk::Clock::advance(seconds);
    for (int turn = 0; turn < 20; ++turn) {
      sdk::RunLoop::main().runUntilIdle();
      NvxRuntime_runSlice();
    }
  }
};

// A server that starts its answer and then sends nothing more, keeping the connection
// open: the request fails with the timeout once the answer timeout passes without a byte,
// and not before.
TEST_F(PageRequestTest, AnAnswerThatStallsFailsOnceItsTimeoutPasses) {
  Set(ini::kVeskServerSection, ini::kAnswerTimeoutKey, "30");
  ASSERT_NO_FATAL_FAILURE(StartPartly("http://stalled/", 6000, 3000));
  VirtualTimeScope time;
  VirtualTimeScope::Advance(25);
  EXPECT_FALSE(listener_.Ended()) << "25 s without a byte is within the limit";
  VirtualTimeScope::Advance(10);
  ASSERT_EQ(listener_.Count(VESK_REQUEST_FAILED), 1);
  EXPECT_EQ(listener_.ArgumentOf(VESK_REQUEST_FAILED), VESK_STATUS_ANSWER_TIMEOUT);
  EXPECT_EQ(listener_.Count(VESK_REQUEST_FINISHED), 0);
  // The connection keeps the failure with the server that kept silent, for the error a
  // person sees, though its transport had connected.
  char server[QUOR_FAILURE_TEXT], reason[QUOR_FAILURE_TEXT];
  EXPECT_EQ(QuorConnection_lastFailure(QuorConnection_getShared(), server, sizeof server, reason, sizeof reason),
            VESK_STATUS_ANSWER_TIMEOUT);
  EXPECT_EQ(std::string(server), "127.0.0.1:" + std::to_string(server_.port()));
  EXPECT_STREQ(reason, "no answer within 30 s");
}

// A limit too long for the timer's milliseconds is the longest it can hold, never a short
// one (4294968 s would wrap to 704 ms).
TEST_F(PageRequestTest, AnAnswerTimeoutTooLongForTheTimerIsTheLongestLimit) {
  Set(ini::kVeskServerSection, ini::kAnswerTimeoutKey, "4294968");
  ASSERT_NO_FATAL_FAILURE(StartPartly("http://stalled/", 6000, 3000));
  VirtualTimeScope time;
  VirtualTimeScope::Advance(10);
  EXPECT_FALSE(listener_.Ended());
}

// A redirect of the transport is reported to the page with its URL and never followed
// by the request itself; the page the request held is dropped, and the next page loads.
TEST_F(PageRequestTest, ARedirectOfTheTransportIsReportedNotFollowed) {
  ASSERT_TRUE(quor_test::RouteEverySlotTo(server_, TRAFFIC_ADDRESS_REDIRECTS));
  // The network answers at the start of a connection: each request gets its own.
  Set(ini::kVeskServerSection, ini::kConnectionPerRequestKey, "TRUE");
  Answer(Page({}, 4));
  ASSERT_TRUE(Load("http://example.com/first"));
  ASSERT_NE(VeskRequest_cachedDocument(request_), nullptr);
  server_.setHandler([](Session& session, const Request& request) {
    const test_page_server::DecodedParameter* url = request.find(QUOR_PARAM_URL);
    if (url && url->bytes == "http://example.com/moved") {
      session.raw("HTTP/1.1 302 Found\r\nLocation: http://portal.example/next\r\n\r\n");
      session.disconnect();
      return;
    }
    session.respond(request.channel, Str(Page({}, 6)));
  });
  listener_ = Listener();
  ASSERT_EQ(VeskRequest_start(PageRequest(), "http://example.com/moved", 320, 480), NVX_OK);
  ASSERT_TRUE(vesk_test::RuntimeLoop::PumpUntil([&] { return listener_.Count(VESK_REQUEST_REDIRECTED) > 0; }, 10));
  EXPECT_EQ(listener_.TextOf(VESK_REQUEST_REDIRECTED), "http://portal.example/next");
  EXPECT_EQ(request_->channel, QUOR_NO_CHANNEL);
  EXPECT_EQ(VeskRequest_cachedDocument(request_), nullptr);
  vesk_test::RuntimeLoop::PumpFor(0.2);
  EXPECT_EQ(listener_.Count(VESK_REQUEST_FAILED), 0);
  EXPECT_EQ(listener_.Count(VESK_REQUEST_FINISHED), 0);
  for (const Request& r : server_.requests()) {
    const test_page_server::DecodedParameter* url = r.find(QUOR_PARAM_URL);
    EXPECT_TRUE(!url || url->bytes.find("portal.example") == std::string::npos) << "never followed";
  }
  ASSERT_TRUE(Load("http://example.com/after"));
  EXPECT_EQ(listener_.Count(VESK_REQUEST_FINISHED), 1);
  ASSERT_NE(VeskRequest_cachedDocument(request_), nullptr);
  EXPECT_EQ(VarkDocument_getStamp(VeskRequest_cachedDocument(request_)), 6);
}

// When the server of the connection changes under a page in flight, the page is sent
// again, with the same URL and size, to the new server, and loads from there.
TEST_F(PageRequestTest, APageInFlightIsSentAgainWhenTheServerChanges) {
  std::atomic<int> asked{0};
  server_.setHandler([&asked](Session& session, const Request& request) {
    if (++asked == 1) {
      session.start(request.channel);  // the first answer never comes
      return;
    }
    session.respond(request.channel, Str(Page({}, 9)));
  });
  ASSERT_EQ(VeskRequest_start(PageRequest(), "http://example.com/again", 300, 400), NVX_OK);
  ASSERT_TRUE(vesk_test::RuntimeLoop::PumpUntil([&] { return listener_.Count(VESK_REQUEST_RESPONSE) > 0; }));
  QuorConnection_scheduleReset(request_->connection, QUOR_RESET_EVERYTHING, false);
  ASSERT_TRUE(vesk_test::RuntimeLoop::PumpUntil([&] { return listener_.Ended(); }, 10));
  EXPECT_EQ(listener_.Count(VESK_REQUEST_SENT_AGAIN), 1);
  EXPECT_EQ(listener_.Count(VESK_REQUEST_FAILED), 0);
  ASSERT_EQ(listener_.Count(VESK_REQUEST_FINISHED), 1);
  ASSERT_NE(VeskRequest_cachedDocument(request_), nullptr);
  EXPECT_EQ(VarkDocument_getStamp(VeskRequest_cachedDocument(request_)), 9);
  std::vector<Request> requests = server_.requests();
  ASSERT_EQ(requests.size(), 2u);
  EXPECT_NE(requests[1].connection, requests[0].connection) << "the new server's connection";
  // A new transport connection: the first request on it carries everything again.
  const test_page_server::DecodedParameter* url = requests[1].find(QUOR_PARAM_URL);
  ASSERT_NE(url, nullptr);
  EXPECT_EQ(url->bytes, "http://example.com/again");
  const test_page_server::DecodedParameter* width = requests[1].find(QUOR_PARAM_VIEW_WIDTH);
  ASSERT_NE(width, nullptr);
  EXPECT_EQ(width->integer, 300u);
}

// The page's side of a wait for the network: the check sends the page again, the result
// gives up.
struct NetworkWait {
  VeskRequest* request = nullptr;
  int checks = 0;
  std::vector<int> results;
  static int Check(void* data) {
    auto* w = static_cast<NetworkWait*>(data);
    ++w->checks;
    return VeskRequest_resume(w->request);
  }
  static void Result(void* data, int result) { static_cast<NetworkWait*>(data)->results.push_back(result); }
};

class PageRequestNetworkTest : public PageRequestTest {
 protected:
  void SetUp() override {
    PageRequestTest::SetUp();
    ASSERT_EQ(NvxReachability_create(&reachability_), NVX_OK);
    NvxGlobals_get()->reachability = reachability_;
  }
  void TearDown() override {
    PageRequestTest::TearDown();
    NvxGlobals_get()->reachability = nullptr;
    NvxReachability_release(reachability_);
    sdk::ReachabilityMonitor::useSystemState();
  }
  // A page that failed because its server could not be reached.
  void FailOnce() {
    Set(ini::kVeskServerSection, ini::kSocketKey, "socket://127.0.0.1:1");
    ASSERT_TRUE(Load("http://example.com/wait"));
    ASSERT_EQ(listener_.Count(VESK_REQUEST_FAILED), 1);
    listener_ = Listener();
  }
  NvxReachability* reachability_ = nullptr;
};

TEST_F(PageRequestNetworkTest, APageWaitingForAConnectionIsSentWhenTheNetworkComesBack) {
  sdk::ReachabilityMonitor::setAccessType(sdk::kReachabilityReachable | sdk::kReachabilityConnectionRequired);
  Answer(Page({}, 12));
  FailOnce();
  NetworkWait wait{request_, 0, {}};
  ASSERT_EQ(VeskRequest_waitForNetwork(request_, NetworkWait::Check, NetworkWait::Result, &wait), 1);
  vesk_test::RuntimeLoop::PumpFor(0.3);
  EXPECT_EQ(wait.checks, 0) << "no connection yet";
  EXPECT_TRUE(listener_.events.empty());

  Set(ini::kVeskServerSection, ini::kSocketKey, server_.socketUrl());
  sdk::ReachabilityMonitor::setAccessType(sdk::kReachabilityReachable);
  ASSERT_TRUE(vesk_test::RuntimeLoop::PumpUntil([&] { return listener_.Ended(); }, 10));
  EXPECT_EQ(wait.checks, 1);
  EXPECT_TRUE(wait.results.empty()) << "the page went out: nothing to give up";
  ASSERT_EQ(listener_.Count(VESK_REQUEST_SENT_AGAIN), 1);
  EXPECT_EQ(listener_.events.front(), VESK_REQUEST_SENT_AGAIN);
  EXPECT_EQ(listener_.Count(VESK_REQUEST_FINISHED), 1);
  ASSERT_NE(VeskRequest_cachedDocument(request_), nullptr);
  EXPECT_EQ(VarkDocument_getStamp(VeskRequest_cachedDocument(request_)), 12);
  std::vector<Request> requests = server_.requests();
  ASSERT_EQ(requests.size(), 1u);
  ASSERT_NE(requests[0].find(QUOR_PARAM_URL), nullptr);
  EXPECT_EQ(requests[0].find(QUOR_PARAM_URL)->bytes, "http://example.com/wait");
  EXPECT_EQ(VeskRequest_resume(request_), 1) << "no longer waiting";
}

TEST_F(PageRequestNetworkTest, AWaitWithoutNetworkGivesUpAndACancelledWaitStaysQuiet) {
  Answer(Page({}, 13));
  // Without any network the wait ends at once, as a failure.
  sdk::ReachabilityMonitor::setAccessType(0);
  FailOnce();
  NetworkWait offline{request_, 0, {}};
  ASSERT_EQ(VeskRequest_waitForNetwork(request_, NetworkWait::Check, NetworkWait::Result, &offline), 1);
  ASSERT_TRUE(vesk_test::RuntimeLoop::PumpUntil([&] { return !offline.results.empty(); }, 2));
  EXPECT_EQ(offline.results, std::vector<int>{1});
  EXPECT_EQ(offline.checks, 0);
  EXPECT_EQ(listener_.Count(VESK_REQUEST_SENT_AGAIN), 0);

  // A cancelled wait: the network comes back and nothing is sent.
  sdk::ReachabilityMonitor::setAccessType(sdk::kReachabilityReachable | sdk::kReachabilityConnectionRequired);
  NetworkWait cancelled{request_, 0, {}};
  ASSERT_EQ(VeskRequest_waitForNetwork(request_, NetworkWait::Check, NetworkWait::Result, &cancelled), 1);
  VeskRequest_cancelWait(request_, &cancelled);
  Set(ini::kVeskServerSection, ini::kSocketKey, server_.socketUrl());
  sdk::ReachabilityMonitor::setAccessType(sdk::kReachabilityReachable);
  vesk_test::RuntimeLoop::PumpFor(0.5);
  EXPECT_EQ(cancelled.checks, 0);
  EXPECT_TRUE(cancelled.results.empty());
  EXPECT_TRUE(listener_.events.empty());
  // The connection may test the network it got back; the page itself is not sent.
  for (const Request& r : server_.requests()) {
    const test_page_server::DecodedParameter* url = r.find(QUOR_PARAM_URL);
    EXPECT_TRUE(!url || url->bytes != "http://example.com/wait");
  }
  EXPECT_EQ(VeskRequest_resume(request_), 1);
}

// A change of server that waits for the next request (a network change): the page that
// meets it is sent again on the new transport and loads.
TEST_F(PageRequestTest, APageMeetingADeferredServerChangeIsSentAgainAndLoads) {
  Answer(Page({}, 10));
  ASSERT_TRUE(Load("http://example.com/before"));
  QuorConnection_scheduleReset(request_->connection, QUOR_RESET_EVERYTHING, true);
  vesk_test::RuntimeLoop::PumpFor(0.05);
  Answer(Page({}, 11));
  ASSERT_TRUE(Load("http://example.com/after"));
  EXPECT_EQ(listener_.Count(VESK_REQUEST_SENT_AGAIN), 1);
  EXPECT_EQ(listener_.Count(VESK_REQUEST_FAILED), 0);
  ASSERT_EQ(listener_.Count(VESK_REQUEST_FINISHED), 1);
  ASSERT_NE(VeskRequest_cachedDocument(request_), nullptr);
  EXPECT_EQ(VarkDocument_getStamp(VeskRequest_cachedDocument(request_)), 11);
  std::vector<Request> requests = server_.requests();
  ASSERT_EQ(requests.size(), 2u);
  EXPECT_NE(requests[1].connection, requests[0].connection);
}

TEST_F(PageRequestTest, AServerThatCannotBeReachedFailsTheRequest) {
  Set(ini::kVeskServerSection, ini::kSocketKey, "socket://127.0.0.1:1");
  Set(ini::kVeskServerSection, ini::kHttpKey, "http://127.0.0.1:1/");
  ASSERT_TRUE(Load("http://example.com/"));
  ASSERT_EQ(listener_.Count(VESK_REQUEST_FAILED), 1);
  EXPECT_NE(listener_.ArgumentOf(VESK_REQUEST_FAILED), NVX_OK);
  EXPECT_EQ(listener_.Count(VESK_REQUEST_STATISTICS), 1);
  EXPECT_EQ(listener_.ArgumentOf(VESK_REQUEST_STATISTICS), 1);
}

TEST_F(PageRequestTest, ParameterKindsReachTheServerAsTheirParameters) {
  Answer(Page({}, 1));
  Set(ini::kGeneralSection, ini::kImagesKey, "3");
  struct Row {
    int32_t kind;
    uint32_t value;
    std::string bytes;
    uint32_t id;
    uint32_t expectInteger;
  };
  const Row rows[] = {
      {4, 0, "", QUOR_PARAM_IMAGES, 1},  // no images asks for 1
      {4, 9, "", QUOR_PARAM_IMAGES, 3},  // any other value: the setting
      {11, 2, "", QUOR_PARAM_DENSITY, 2},
      {2, 0, "http://ref/", QUOR_PARAM_REFERRER, 0},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.kind);
    VeskParameterKind kind{row.kind, 0, row.value, row.bytes.data(), uint32_t(row.bytes.size())};
    ASSERT_EQ(VeskRequest_setParameter(PageRequest(), &kind), NVX_OK);
    ASSERT_TRUE(Load("http://example.com/p"));
    std::vector<Request> requests = server_.requests();  // the parameters point into it
    const test_page_server::DecodedParameter* p = requests.back().find(row.id);
    ASSERT_NE(p, nullptr);
    if (row.bytes.empty()) {
      EXPECT_EQ(p->integer, row.expectInteger);
    } else {
      EXPECT_EQ(p->bytes, row.bytes);
    }
  }
  VeskParameterKind unknown{32, 0, 1, nullptr, 0};
  EXPECT_EQ(VeskRequest_setParameter(PageRequest(), &unknown), NVX_FAILED);

  // Capability kinds set and clear their bit.
  VeskParameterKind on{29, 1, 1, nullptr, 0};
  ASSERT_EQ(VeskRequest_setParameter(PageRequest(), &on), NVX_OK);
  ASSERT_TRUE(Load("http://example.com/bits"));
  std::vector<Request> requests = server_.requests();
  const test_page_server::DecodedParameter* bits = requests.back().find(QUOR_PARAM_CAPABILITIES_2);
  ASSERT_NE(bits, nullptr);
  EXPECT_NE(bits->integer & 0x20u, 0u);
  VeskParameterKind off{29, 1, 0, nullptr, 0};
  ASSERT_EQ(VeskRequest_setParameter(PageRequest(), &off), NVX_OK);
  ASSERT_TRUE(Load("http://example.com/bits"));
  requests = server_.requests();
  bits = requests.back().find(QUOR_PARAM_CAPABILITIES_2);
  ASSERT_NE(bits, nullptr);
  EXPECT_EQ(bits->integer & 0x20u, 0u);
}

TEST_F(PageRequestTest, ANewPageWhileALargeDocumentArrivesClosesTheOldChannelWithForce) {
  // A page whose records alone pass the size at which a cancel stops waiting for the
  // server.
  ASSERT_NO_FATAL_FAILURE(StartPartly("http://big/", 30000, 25000));
  ASSERT_TRUE(Load("http://small/"));
  EXPECT_EQ(listener_.Count(VESK_REQUEST_FAILED), 0);
  EXPECT_EQ(listener_.Count(VESK_REQUEST_FINISHED), 1);
  VarkDocument* cached = VeskRequest_cachedDocument(request_);
  ASSERT_NE(cached, nullptr);
  EXPECT_EQ(VarkDocument_getStamp(cached), 2);
  // The forced close took the transport with it: the new page came on a new connection,
  // and the old page was never cancelled on the wire.
  EXPECT_EQ(server_.connections(), 2);
  for (const test_page_server::ClientFrame& f : server_.frames()) EXPECT_NE(f.type, QUOR_CLIENT_CANCEL);
}

// A page replaced while little of it has arrived is cancelled on the wire and the
// connection is kept: the new page goes out on the same connection, parameters and all,
// and loads. Over HTTP every request has its own exchange.
TEST_F(PageRequestTest, ANewPageWhileASmallDocumentArrivesCancelsTheOldOneAndLoads) {
  for (const char* type : {"Socket", "Http"}) {
    SCOPED_TRACE(type);
    Set(ini::kVeskServerSection, ini::kDefaultServerTypeKey, type);
    size_t before = server_.requests().size();
    ASSERT_NO_FATAL_FAILURE(StartPartly("http://slow/", 6000, 3000));
    ASSERT_TRUE(Load("http://small/"));
    EXPECT_EQ(listener_.Count(VESK_REQUEST_FAILED), 0);
    EXPECT_EQ(listener_.Count(VESK_REQUEST_FINISHED), 1);
    VarkDocument* cached = VeskRequest_cachedDocument(request_);
    ASSERT_NE(cached, nullptr);
    EXPECT_EQ(VarkDocument_getStamp(cached), 2);
    std::vector<Request> requests = server_.requests();
    ASSERT_EQ(requests.size(), before + 2);
    const test_page_server::DecodedParameter* url = requests.back().find(QUOR_PARAM_URL);
    ASSERT_NE(url, nullptr);
    EXPECT_EQ(url->bytes, "http://small/");
    EXPECT_TRUE(requests.back().decodeError.empty()) << requests.back().decodeError;
    if (std::string(type) == "Socket") {
      EXPECT_EQ(requests.back().connection, requests[before].connection) << "the connection was kept";
      bool cancelled = false;
      for (const test_page_server::ClientFrame& f : server_.frames())
        cancelled |= f.type == QUOR_CLIENT_CANCEL && f.channel == requests[before].channel;
      EXPECT_TRUE(cancelled) << "the old page is cancelled on the wire";
    }
    // Once more on the same connection: the page after it loads too.
    ASSERT_TRUE(Load("http://small/again"));
    EXPECT_EQ(listener_.Count(VESK_REQUEST_FINISHED), 1);
  }
}

TEST_F(PageRequestTest, MemoryPressureDropsTheDocumentsOfAnIdleRequestOnly) {
  Answer(Page({}, 3));
  ASSERT_TRUE(Load("http://example.com/"));
  ASSERT_NE(VeskRequest_cachedDocument(request_), nullptr);
  NvxMemoryEvents_notify(0);  // the lowest level asks nothing of pages
  ASSERT_NE(VeskRequest_cachedDocument(request_), nullptr);
  NvxMemoryEvents_notify(2);
  EXPECT_EQ(VeskRequest_cachedDocument(request_), nullptr);
  EXPECT_EQ(VeskRequest_currentDocument(request_), nullptr);
}

class PageRequestMemoryTest : public PageRequestTest {
 protected:
  void SetUp() override {
    PageRequestTest::SetUp();
    ASSERT_EQ(NvxMemoryEvents_addListener(Levels, this), NVX_OK);
    NvxMemory_setGate(Gate);
  }
  void TearDown() override {
    NvxMemory_setGate(nullptr);
    gRefuseFrom = SIZE_MAX;
    NvxMemoryEvents_removeListener(Levels, this);
    PageRequestTest::TearDown();
  }
  // The caches' side: each level asked is noted; at liftAtLevel_ memory is found.
  static void Levels(void* data, int32_t event, void* level) {
    auto* self = static_cast<PageRequestMemoryTest*>(data);
    int l = event == NVX_MEMORY_EVENT_PRESSURE ? *static_cast<int*>(level) : NVX_MEMORY_LEVEL_FREE_ALL;
    self->levels_.push_back(l);
    if (l == self->liftAtLevel_) gRefuseFrom = SIZE_MAX;
  }
  // A page of about 90 KB of nodes.
  static Bytes BigPage(uint16_t stamp) {
    vark_test::Header h;
    h.stamp = stamp;
    Bytes nodes = vark_test::HeaderNode(h);
    for (int i = 0; i < 3; ++i) {
      Bytes text = vark_test::T(16, 4, 4, std::string(30000, char('a' + i)));
      nodes.insert(nodes.end(), text.begin(), text.end());
    }
    return vark_test::Document(vark_test::Record('L', vark_test::Writer().u8('D').u16(200).bytes()), nodes);
  }
  std::vector<int> levels_;
  int liftAtLevel_ = -1;
};

// Memory running out while a page arrives: while its records come in (the document grows
// with them) the request asks the caches at levels 0 to 3, then the page (event 12), then
// the caches at level 5, and fails with 2; when room for its nodes cannot be made it asks
// at levels 1 to 3, then the page, and fails with 512. Whoever frees memory on the way
// ends the ladder there and the page loads.
TEST_F(PageRequestMemoryTest, TheLaddersAskForMemoryStepByStepAndStopWhenItIsFound) {
  constexpr int kNever = -1;
  constexpr int kPage = 12;  // the page frees memory when asked (event 12)
  const Bytes bigRecords = vark_test::Record('z', Bytes(70000, 'r'), true);
  const Bytes recordsPage = Page(bigRecords, 31);
  const Bytes nodesPage = BigPage(32);
  struct Row {
    const char* name;
    const Bytes* page;
    int freedAt;  // a cache level, kPage or kNever
    std::vector<int> levels;
    int32_t status;  // of event 11; 0: the page loads
  };
  const Row rows[] = {
      {"records, nothing freed", &recordsPage, kNever, {0, 1, 2, 3, 5}, NVX_NO_MEMORY},
      {"records, the page frees", &recordsPage, kPage, {0, 1, 2, 3}, 0},
      {"records, a cache frees at 1", &recordsPage, 1, {0, 1}, 0},
      {"nodes, nothing freed", &nodesPage, kNever, {1, 2, 3}, VESK_STATUS_DOCUMENT_MEMORY},
      {"nodes, the page frees", &nodesPage, kPage, {1, 2, 3}, 0},
      {"nodes, a cache frees at 2", &nodesPage, 2, {1, 2}, 0},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    Answer(*row.page);
    levels_.clear();
    liftAtLevel_ = row.freedAt == kPage ? kNever : row.freedAt;
    gRefuseFrom = 64 * 1024;
    listener_ = Listener();
    listener_.freeMemory = row.freedAt == kPage;
    ASSERT_EQ(VeskRequest_start(PageRequest(), "http://example.com/big", 320, 480), NVX_OK);
    ASSERT_TRUE(vesk_test::RuntimeLoop::PumpUntil([&] { return listener_.Ended(); }, 10));
    EXPECT_EQ(levels_, row.levels);
    bool pageAsked = row.freedAt == kPage || row.freedAt == kNever;
    ASSERT_EQ(listener_.Count(VESK_REQUEST_MEMORY_NEEDED), pageAsked ? 1 : 0);
    if (pageAsked && row.page == &nodesPage) {
      // Room for the nodes is asked for: the compacted page's length.
      EXPECT_EQ(listener_.ArgumentOf(VESK_REQUEST_MEMORY_NEEDED),
                intptr_t(Compacted(nodesPage, 0, vark_test::Record('L', {'D', 0, 200}).size()).size()));
    } else if (pageAsked) {
      EXPECT_GT(listener_.ArgumentOf(VESK_REQUEST_MEMORY_NEEDED), intptr_t(64 * 1024));
    }
    if (row.status != 0) {
      EXPECT_EQ(listener_.ArgumentOf(VESK_REQUEST_FAILED), row.status);
      EXPECT_EQ(listener_.Count(VESK_REQUEST_FINISHED), 0);
      EXPECT_EQ(VeskRequest_cachedDocument(request_), nullptr);
    } else {
      EXPECT_EQ(listener_.Count(VESK_REQUEST_FAILED), 0);
      ASSERT_EQ(listener_.Count(VESK_REQUEST_FINISHED), 1);
      ASSERT_NE(VeskRequest_cachedDocument(request_), nullptr);
      EXPECT_EQ(VarkDocument_getStamp(VeskRequest_cachedDocument(request_)), row.page == &nodesPage ? 32 : 31);
    }
    gRefuseFrom = SIZE_MAX;
    vesk_test::RuntimeLoop::PumpFor(0.05);
  }
  // Only a shortage of the connection's own (its event 15) keeps a page from waiting for
  // the network; the document's shortages do not.
  EXPECT_EQ(request_->outOfMemory, 0);
}

// Memory running out in the connection while it sends the page (its event 15): the page
// fails with 2 and no longer waits for the network.
TEST_F(PageRequestMemoryTest, AShortageOfTheConnectionFailsThePageAndRefusesAWaitForTheNetwork) {
  Answer(Page({}, 40));
  ASSERT_TRUE(Load("http://example.com/first"));
  listener_ = Listener();
  gRefuseFrom = 1024;  // nothing of 1 KB or more while the next page is sent
  ASSERT_EQ(VeskRequest_start(PageRequest(), "http://example.com/second", 320, 480), NVX_OK);
  ASSERT_TRUE(vesk_test::RuntimeLoop::PumpUntil([&] { return listener_.Ended(); }, 10));
  gRefuseFrom = SIZE_MAX;
  ASSERT_EQ(listener_.Count(VESK_REQUEST_FAILED), 1);
  EXPECT_EQ(listener_.ArgumentOf(VESK_REQUEST_FAILED), NVX_NO_MEMORY);
  EXPECT_EQ(request_->outOfMemory, 1);
  NetworkWait wait{request_, 0, {}};
  EXPECT_EQ(VeskRequest_waitForNetwork(request_, NetworkWait::Check, NetworkWait::Result, &wait), 0);
  ASSERT_TRUE(Load("http://example.com/third"));
  EXPECT_EQ(listener_.Count(VESK_REQUEST_FINISHED), 1) << "the next page loads once memory is back";
}

TEST(PageRequestDensity, SmallerScreenSidesMapToTheirClasses) {
  const std::pair<uint32_t, uint32_t> rows[] = {{0, 4},   {209, 4}, {210, 1}, {299, 1}, {300, 2},
                                                {439, 2}, {440, 3}, {599, 3}, {600, 6}, {2000, 6}};
  for (auto [side, expected] : rows) EXPECT_EQ(VeskRequest_densityClass(side), expected) << side;
}

}  // namespace
