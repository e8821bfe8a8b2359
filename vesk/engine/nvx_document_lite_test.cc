/*
 * Drives the page engine through its C interface against a local test page server, and checks what
 * the program hears, what the server was asked and how the engine ends. A test picks a link and a
 * server handler, opens an address, then pumps the run loop until the recording callback has heard
 * what it waits for. The engine is created on first use, so a test can change settings and
 * handlers before that. The end of a load is judged from the recorded events, so once a load has
 * ended the recorder must be emptied before a further load can be waited for in the same way.
 */
#include "vesk/engine/nvx_document_lite.h"

#include <algorithm>
#include <atomic>
#include <filesystem>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "runtime/core/nvx_event_queue.h"
#include "runtime/core/nvx_globals.h"
#include "runtime/core/nvx_memory_events.h"
#include "runtime/core/nvx_status.h"
#include "runtime/core/nvx_string.h"
#include "runtime/core/nvx_time.h"
#include "runtime/device/nvx_platform_services.h"
#include "runtime/graphics/text/nvx_fonts_collection.h"
#include "runtime/net/nvx_reachability.h"
#include "runtime/routing/testing/traffic_routing_rules_scope.h"
#include "runtime/store/nvx_settings.h"
#include "runtime/store/nvx_settings_format.h"
#include "runtime/store/testing/nvx_test_runtime_home.h"
#include "sdk/foundation/app_home.h"
#include "sdk/network/host_lookup.h"
#include "sdk/network/reachability.h"
#include "vesk/connection/quor_connection.h"
#include "vesk/connection/quor_routing.h"
#include "vesk/connection/testing/quor_test_links.h"
#include "vesk/engine/nvx_document_forms.h"
#include "vesk/engine/nvx_document_lite_events.h"
#include "vesk/engine/nvx_private_contexts.h"
#include "vesk/page/vark_page.h"
#include "vesk/params/quor_parameter_format.h"
#include "vesk/request/vesk_request.h"
#include "vesk/request/vesk_upload_files.h"
#include "vesk/testing/page_server_crypto.h"
#include "vesk/testing/test_page_server.h"
#include "vesk/vark/testing/vark_test_writer.h"
#include "vesk/vark/vark_document.h"
#include "vesk/vark/vark_node.h"
#include "vesk/wire/testing/vesk_test_loop.h"

namespace ini = nvx_settings_format;

namespace {

using quor_test::IsEncrypted;
using quor_test::IsHttp;
using quor_test::Link;
using quor_test::LinkName;
using test_page_server::Request;
using test_page_server::Session;
using test_page_server::TestPageServer;
using vark_test::Bytes;

// Built from the iterators and not from a C string, so zero bytes inside a document survive the
// conversion.
std::string Str(const Bytes& b) { return std::string(b.begin(), b.end()); }

// A page: the records given, a header, and a text node.
Bytes Page(const Bytes& records = {}, const std::string& text = "hello world", uint16_t stamp = 1) {
  // The records come before the nodes and the text node comes last. The tests that cut an answer
  // depend on this: a long record puts the cut ahead of the content, a long text puts it inside
  // the content.
  vark_test::Header h;
  h.stamp = stamp;
  return vark_test::Document(records, vark_test::Join({vark_test::HeaderNode(h), vark_test::T(16, 4, 4, text)}));
}

Bytes TextRecord(char letter, const std::string& text) {
  return vark_test::Record(letter, vark_test::Writer().text(text).bytes());
}

// The program as the engine sees it: every event in order, with the texts of records.
struct FakeProgram {
  // One call of the callback. Load states and document events share the code field: codes up to
  // NVX_LOAD_STOPPED_EARLY are states, higher ones are events. States() and Codes() split the list
  // on that limit.
  struct Event {
    int32_t code;
    int32_t value;
    std::vector<std::string> texts;
  };
  std::vector<Event> events;
  std::vector<int32_t> percents;  // the progress the program read at each state change

  // A text without bytes becomes an empty string, so a caller that must tell a missing text from
  // an empty one has to look at bytes itself, as the script dialog case does.
  static std::string Text(const NvxEventText& t) { return t.bytes ? std::string(t.bytes, t.length) : std::string(); }

  // Static, so that it can be handed over as a plain function pointer; the recorder comes back
  // through userData. The texts are copied into strings here, so a recorded event does not depend
  // on the record once the callback has returned.
  static void Callback(void* userData, int32_t code, int32_t value, void* record, NvxDocumentLite* document) {
    auto* self = static_cast<FakeProgram*>(userData);
    // The progress is read from inside the callback, as a program would do it, so percents holds
    // the value at the moment of the state change. It gets one entry for each state event, repeats
    // included.
    if (code <= NVX_LOAD_STOPPED_EARLY) self->percents.push_back(NvxDocumentLite_getProgressInfo(document).percent);
    Event e{code, value, {}};
    switch (code) {
      case NVX_DOCUMENT_EVENT_AUTHENTICATION:
        // Every text is kept, missing ones as empty strings, so the position in the list still
        // tells which text it is.
        for (const NvxEventText& t : static_cast<NvxAuthenticationRecord*>(record)->texts) e.texts.push_back(Text(t));
        break;
      case NVX_DOCUMENT_EVENT_META_REFRESH: {
        auto* r = static_cast<NvxMetaRefreshRecord*>(record);
        e.texts = {Text(r->url), std::to_string(r->number)};
        break;
      }
      case NVX_DOCUMENT_EVENT_SCRIPT_DIALOG: {
        auto* r = static_cast<NvxScriptDialogRecord*>(record);
        // Texts without bytes are left out, so the list holds just those the page supplied; a text
        // that is present but empty would still be added.
        for (const NvxEventText& t : r->texts)
          if (t.bytes) e.texts.push_back(Text(t));
        break;
      }
      default: break;
    }
    self->events.push_back(e);
  }

  // The states in the order heard, repeats included. A state may be reported several times in a
  // row, which is why most checks go through StateSteps() instead.
  std::vector<int32_t> States() const {
    std::vector<int32_t> states;
    for (const Event& e : events)
      if (e.code <= NVX_LOAD_STOPPED_EARLY) states.push_back(e.code);
    return states;
  }
  // The state changes without repeats of the same state.
  std::vector<int32_t> StateSteps() const {
    // Only neighbouring repeats are dropped: 1, 4, 4, 6 gives 1, 4, 6, while 1, 4, 1 stays as it
    // is. A load that fell back to an earlier state would therefore still show.
    std::vector<int32_t> steps;
    for (int32_t s : States())
      if (steps.empty() || steps.back() != s) steps.push_back(s);
    return steps;
  }
  // Returns the first event with the code, or null. The pointer leads into events, so it is good
  // only until another event is recorded or the recorder is replaced.
  const Event* Find(int32_t code) const {
    for (const Event& e : events)
      if (e.code == code) return &e;
    return nullptr;
  }
  std::vector<int32_t> Codes() const {
    std::vector<int32_t> codes;
    for (const Event& e : events)
      if (e.code > NVX_LOAD_STOPPED_EARLY) codes.push_back(e.code);
    return codes;
  }
  // Every event as code/value, for failure messages.
  std::string Describe() const {
    std::string heard;
    for (const Event& e : events) heard += std::to_string(e.code) + "/" + std::to_string(e.value) + " ";
    return heard;
  }
  // Relies on the numeric order of the states: complete and both stopped states lie at or above
  // NVX_LOAD_COMPLETE. It looks at the whole history, so it stays true after one load has ended
  // until program_ is replaced.
  bool Ended() const {
    for (int32_t s : States())
      if (s >= NVX_LOAD_COMPLETE) return true;
    return false;
  }
};

// Owns everything an engine needs: run loop, settings, routing rules, server, fonts and the
// program's recorder. SetUp and TearDown depend on their order, because the global state holds
// plain pointers to objects the fixture creates. Tests replace the engine by destroying it and
// setting document_ to null; the null makes Document() create a new one and keeps TearDown from
// destroying the old one twice.
class DocumentTest : public nvx_test::RuntimeHomeTest {
 protected:
  void SetUp() override {
    // The modules are registered before the base fixture sets up the runtime, and TearDown
    // unregisters them in reverse order after the base fixture is done.
    ASSERT_EQ(NvxGlobals_registerModule(&VarkNode_globalsModule), NVX_OK);
    ASSERT_EQ(NvxGlobals_registerModule(&NvxMemoryEvents_globalsModule), NVX_OK);
    ASSERT_EQ(NvxGlobals_registerModule(&NvxPrivateContexts_globalsModule), NVX_OK);
    RuntimeHomeTest::SetUp();
    loop_.emplace();
    NvxDocumentLite_installMessageReceiver();
    ASSERT_EQ(NvxSettings_create(&settings_, NVX_SETTINGS_BUNDLE_FILE, NVX_SETTINGS_USER_FILE), NVX_OK);
    NvxGlobals_get()->settings = settings_;
    rules_.emplace();
    ASSERT_TRUE(server_.ok());
    // Both addresses of the server are set, whatever the link, so that a test can change links
    // with UseLink alone. Tests of failing connections overwrite both for the same reason.
    Set(ini::kVeskServerSection, ini::kSocketKey, server_.socketUrl());
    Set(ini::kVeskServerSection, ini::kHttpKey, server_.httpUrl());
    Set(ini::kGeneralSection, ini::kTrafficRoutingDebugKey, "FALSE");
    UseLink(Link::kSocketPlain);
    Answer(Page());
    // The callbacks are lambdas without captures, since they must convert to plain function
    // pointers; they reach the fixture through context. Services not assigned here stay null
    // because of the empty braces.
    NvxPlatformServices services{};
    services.context = this;
    services.openInTab = [](void* context, const char* url) {
      static_cast<DocumentTest*>(context)->tabs_.push_back(url);
      return true;
    };
    // Gives the address back unchanged, as a fresh copy, so the addresses a test compares are
    // exactly those the page sent.
    services.urlWithNeededEscapes = [](void*, const char* text) { return NvxString_duplicate(text); };
    services.openInApplication = [](void* context, const char* url) {
      static_cast<DocumentTest*>(context)->applications_.push_back(url);
      return true;
    };
    // Answers nothing by itself. It keeps the confirmation function, so the test decides when the
    // user agrees or refuses and can check what happened before that.
    services.confirmOpenURL = [](void* context, const char* url, NvxOpenConfirmation done) {
      auto* self = static_cast<DocumentTest*>(context);
      self->asked_.push_back(url);
      self->confirm_ = done;
    };
    NvxPlatformServices_install(&services);
    ASSERT_EQ(NvxFontsCollection_create(&fonts_), NVX_OK);
  }

  void TearDown() override {
    // The engine goes first: it was given the fonts and the recorder, and it works with the
    // settings, the services and the run loop, which are taken down below.
    NvxDocumentLite_destroy(document_);
    document_ = nullptr;
    NvxFontsCollection_release(fonts_);
    VeskUploadFiles_clear();
    NvxGlobals* g = NvxGlobals_get();
    // The connection lives in the global state and not in the engine, so destroying the engine
    // does not end it. This is also why several engines in one test can share what the server
    // remembers of a connection.
    QuorConnection_release(static_cast<QuorConnection*>(g->session));
    g->session = nullptr;
    // Lets work still queued after the releases run while the loop, the services and the settings
    // exist.
    vesk_test::RuntimeLoop::PumpFor(0.05);
    if (reachability_) {
      // The global pointer is cleared before the release, so nothing can find the object through
      // it once it is gone.
      g->reachability = nullptr;
      NvxReachability_release(reachability_);
      reachability_ = nullptr;
    }
    rules_.reset();
    NvxPlatformServices_install(nullptr);
    NvxRuntime_setMessageReceiver(NVX_RECEIVER_DOCUMENT, nullptr);
    loop_.reset();
    NvxSettings_destroy(settings_);
    NvxGlobals_get()->settings = nullptr;
    RuntimeHomeTest::TearDown();
    NvxGlobals_unregisterModule(&NvxPrivateContexts_globalsModule);
    NvxGlobals_unregisterModule(&NvxMemoryEvents_globalsModule);
    NvxGlobals_unregisterModule(&VarkNode_globalsModule);
  }

  // The assertion leaves only this helper: a setting that fails marks the test as failed, but the
  // calling test goes on.
  void Set(const char* section, const char* key, const std::string& value) {
    ASSERT_EQ(NvxSettings_setString(settings_, section, key, value.c_str(), -1), NVX_OK);
  }

  void UseLink(Link link) { ASSERT_TRUE(quor_test::UseLink(settings_, server_, link)); }

  // Every request is answered with the same bytes.
  void Answer(const Bytes& bytes) {
    // The bytes are captured by value, because the handler is called long after the caller's
    // argument is gone. A new call replaces the handler for the requests that follow.
    server_.setHandler([bytes](Session& session, const Request& request) {
      session.respond(request.channel, Str(bytes), test_page_server::DataMode::kPlain, 700);
    });
  }

  // Creates the engine on the first call and again after a test has set document_ to null. The
  // view of 320 by 480 given here is what the link test later expects in the request. EXPECT is
  // used because an ASSERT cannot stand in a function that returns a value.
  NvxDocumentLite* Document() {
    if (!document_) {
      EXPECT_EQ(NvxDocumentLite_create(&document_, FakeProgram::Callback, &program_, fonts_, 320, 480), NVX_OK);
    }
    return document_;
  }

  // Opens the URL and waits until the load ends (state 6 or later).
  bool Load(const std::string& url, const char* post = nullptr) {
    // The end is looked for in everything program_ has recorded. After a load that ended, a second
    // call would return at once on the old event, so program_ must be replaced first. False means
    // that the load did not end in time.
    EXPECT_EQ(NvxDocumentLite_openURL(Document(), 0, url.c_str(), nullptr, post), NVX_OK);
    return vesk_test::RuntimeLoop::PumpUntil([&] { return program_.Ended(); }, 10);
  }

  // A reachability record that says the network is there, so that a failed load waits
  // for the network; NetworkComesBack lets the waiting load be sent again at once.
  void WatchNetwork() {
    // Creates a new record at each call and keeps one pointer, so a test calls it once, before its
    // loop over the rows. TearDown takes it out of the global state and releases it.
    ASSERT_EQ(NvxReachability_create(&reachability_), NVX_OK);
    NvxGlobals_get()->reachability = reachability_;
    NvxReachability_update(reachability_, sdk::kReachabilityReachable);
  }
  void NetworkComesBack(uint32_t flags = sdk::kReachabilityReachable) {
    // The update to 0 comes first because the network already counts as reachable: the second
    // update is then a real change from gone to present, which is what sends a waiting load again.
    NvxReachability_update(reachability_, 0);
    NvxReachability_update(reachability_, flags);
  }
  // Waits until the load's failure is held back for its retry number `attempt`.
  bool WaitForRetry(int attempt) {
    // The count is that of retries already sent, so attempts start at 0: the first failure waits
    // with count 0, the second with count 1, and the load that fails for good ends with count 2.
    // Both conditions are needed, since the count alone does not say that the load is waiting. The
    // engine must exist, because document_ is read directly.
    return vesk_test::RuntimeLoop::PumpUntil(
        [&] { return document_->retryPending != 0 && document_->retryCount == attempt; }, 5);
  }

  std::string RequestedURL(size_t index) {
    // requests() returns a copy, and pointers from find() lead into that copy. The address is
    // therefore returned as a string; elsewhere the tests keep the vector in a variable for as
    // long as they use such a pointer. The two texts in brackets tell a missing request from a
    // request without an address.
    std::vector<Request> requests = server_.requests();
    if (index >= requests.size()) return "(none)";
    const test_page_server::DecodedParameter* url = requests[index].find(QUOR_PARAM_URL);
    return url ? url->bytes : "(no url)";
  }

  // Optional, so that SetUp can create the loop and TearDown end it at a fixed point in their
  // order, rather than with the fixture object.
  std::optional<vesk_test::RuntimeLoop> loop_;
  NvxSettings* settings_ = nullptr;
  std::optional<traffic_routing_testing::RulesScope> rules_;
  // Lives as long as the fixture, and its list of requests grows over the whole test. A test with
  // several loads looks at the last request or compares with a count taken earlier.
  TestPageServer server_;
  NvxFontsCollection* fonts_ = nullptr;
  NvxDocumentLite* document_ = nullptr;
  // The engine holds the address of this member. Tests empty it by assignment, which keeps the
  // address, so an existing engine goes on reporting to the same place.
  FakeProgram program_;
  std::vector<std::string> tabs_;
  std::vector<std::string> applications_;
  std::vector<std::string> asked_;
  NvxOpenConfirmation confirm_ = nullptr;
  NvxReachability* reachability_ = nullptr;
};

// Tests of this class run once for each of the four links: socket or HTTP, plain or encrypted.
// They have to call UseLink(GetParam()) themselves, since the base SetUp chooses the plain socket.
class LinkLoadTest : public DocumentTest, public ::testing::WithParamInterface<Link> {};

INSTANTIATE_TEST_SUITE_P(Links, LinkLoadTest,
                         ::testing::Values(Link::kSocketPlain, Link::kHttpPlain, Link::kSocketEncrypted,
                                           Link::kHttpEncrypted),
                         LinkName);

TEST_P(LinkLoadTest, ANormalLoadStartsArrivesAndCompletes) {
  UseLink(GetParam());
  Answer(Page(vark_test::Record('L', vark_test::Writer().u8('D').u16(200).bytes()), "a page over the link"));
  ASSERT_TRUE(Load("http://example.com/page"));

  // A load from the server passes from started straight to document. The header state appears only
  // in loads answered locally, as the empty page and the saved pages show.
  EXPECT_EQ(program_.StateSteps(), (std::vector<int32_t>{NVX_LOAD_STARTED, NVX_LOAD_DOCUMENT, NVX_LOAD_COMPLETE}));
  for (const FakeProgram::Event& e : program_.events) {
    if (e.code <= NVX_LOAD_STOPPED_EARLY) {
      EXPECT_EQ(e.value, 0) << "state " << e.code;
    }
  }
  NvxProgressInfo progress = NvxDocumentLite_getProgressInfo(document_);
  EXPECT_EQ(progress.state, NVX_LOAD_COMPLETE);
  EXPECT_EQ(progress.percent, 100);
  EXPECT_EQ(progress.received, progress.expected);
  EXPECT_EQ(NvxDocumentLite_getLoadStatus(document_), 2) << "letter 'D' is kind 1";
  EXPECT_EQ(NvxDocumentLite_getHttpStatus(document_), 200);
  int32_t width = 0, height = 0;
  NvxDocumentLite_getDocumentSize(document_, &width, &height);
  EXPECT_EQ(width, 320);
  EXPECT_EQ(height, 2000);
  // The page was laid out: its content blocks reached the program after its header.
  std::vector<int32_t> codes = program_.Codes();
  // The search for the content blocks starts at the header's position, so blocks reported only
  // before the header would not satisfy the check.
  auto header = std::find(codes.begin(), codes.end(), NVX_DOCUMENT_EVENT_HEADER_READ);
  ASSERT_NE(header, codes.end());
  EXPECT_NE(std::find(header, codes.end(), NVX_DOCUMENT_EVENT_CONTENT_BLOCKS), codes.end());

  std::vector<Request> requests = server_.requests();
  ASSERT_EQ(requests.size(), 1u);
  EXPECT_EQ(requests[0].http, IsHttp(GetParam()));
  struct Expected {
    uint32_t id;
    uint32_t value;
  };
  const Expected expected[] = {{QUOR_PARAM_VIEW_WIDTH, 320}, {QUOR_PARAM_VIEW_HEIGHT, 480}};
  for (const Expected& e : expected) {
    const test_page_server::DecodedParameter* p = requests[0].find(e.id);
    ASSERT_NE(p, nullptr) << e.id;
    EXPECT_EQ(p->integer, e.value) << e.id;
  }
  EXPECT_EQ(RequestedURL(0), "http://example.com/page");
}

// A server that closes the connection after reading the request, before it answers: the
// load fails with the connection's status, retried like any failure of the connection, and
// never completes.
TEST_P(LinkLoadTest, AServerThatClosesBeforeAnsweringFailsTheLoad) {
  UseLink(GetParam());
  WatchNetwork();
  // The handler runs once the request has been read, so the connection is closed after the
  // question and before any byte of an answer.
  server_.setHandler([](Session& session, const Request&) { session.disconnect(); });
  ASSERT_EQ(NvxDocumentLite_openURL(Document(), 0, "http://example.com/closed", nullptr, nullptr), NVX_OK);
  // Two failures are held back and sent again by the returning network; the third request's
  // failure is the one reported. That makes three attempts in all and a final retry count of 2.
  for (int attempt = 0; attempt < 2; ++attempt) {
    SCOPED_TRACE(attempt);
    ASSERT_TRUE(WaitForRetry(attempt)) << program_.Describe();
    NetworkComesBack();
  }
  ASSERT_TRUE(vesk_test::RuntimeLoop::PumpUntil([&] { return program_.Ended(); }, 10)) << program_.Describe();
  EXPECT_EQ(program_.StateSteps(), (std::vector<int32_t>{NVX_LOAD_STARTED, NVX_LOAD_STOPPED_EARLY}))
      << program_.Describe();
  EXPECT_EQ(program_.events.back().value, NVX_CLOSED);
  EXPECT_EQ(document_->retryCount, 2);
  EXPECT_FALSE(server_.requests().empty()) << "the server read the request";
}

// How a server leaves a document short of the length it declared: it closes the
// connection (without ending its answer), or ends its answer and then closes.
struct CutRow {
  const char* name;
  // True when the server marks its answer as finished although bytes are missing. The engine then
  // sees a short document and not merely a lost connection, hence the different error in each row.
  bool serverEnds;
  // Checked only for cuts inside the content. A cut before the content is held back and the retry
  // succeeds, so no error reaches the program there.
  int32_t error;  // the load's error
};
constexpr CutRow kCuts[] = {{"closed", false, NVX_CLOSED}, {"ended short", true, NVX_SHORT_READ}};

// Answers the first request with the page's first `cutAt` bytes and a cut; the requests
// after it with the whole page.
void CutFirstAnswer(TestPageServer& server, const std::string& page, size_t cutAt, bool serverEnds) {
  // Held by a shared pointer because the handler captures by value: copies of the handler must all
  // count the same requests. The first request makes the count 1 and is cut; from the second on
  // the count is above 1 and the whole page is sent.
  auto asked = std::make_shared<std::atomic<int>>(0);
  server.setHandler([=](Session& session, const Request& request) {
    if (++*asked > 1) {
      session.respond(request.channel, page);
      return;
    }
    // The answer is sent in separate steps because respond() would also end it. Without end(), the
    // closing connection is the only sign that no more bytes will come.
    session.start(request.channel);
    session.data(request.channel, page.substr(0, cutAt));
    if (serverEnds) session.end(request.channel);
    session.disconnect();
  });
}

// A cut before any content reached the page fails the load like any cut connection: the
// failure waits for the network, and the retry loads the whole page.
TEST_P(LinkLoadTest, ADocumentCutBeforeItsContentFailsAndTheRetryLoadsThePage) {
  UseLink(GetParam());
  WatchNetwork();
  // A long record of no meaning to the page: a cut in it comes before any content.
  const std::string page = Str(Page(vark_test::Record('Z', Bytes(600, 'z')), "the whole page"));
  for (const CutRow& row : kCuts) {
    SCOPED_TRACE(row.name);
    NvxDocumentLite_destroy(document_);
    document_ = nullptr;
    program_ = FakeProgram{};
    // The record alone holds 600 bytes and stands before the nodes, so a cut after 300 bytes falls
    // inside it and no part of the header or text node has been sent.
    CutFirstAnswer(server_, page, 300, row.serverEnds);
    ASSERT_EQ(NvxDocumentLite_openURL(Document(), 0, "http://example.com/cut", nullptr, nullptr), NVX_OK);
    // This also shows that the first answer was really cut: a load that completed at once would
    // never wait with a retry pending, and the test would stop here.
    ASSERT_TRUE(WaitForRetry(0)) << program_.Describe();
    for (int32_t s : program_.States()) EXPECT_LT(s, NVX_LOAD_DOCUMENT) << "a cut page never shows as loaded";
    NetworkComesBack();
    ASSERT_TRUE(vesk_test::RuntimeLoop::PumpUntil([&] { return program_.Ended(); }, 10)) << program_.Describe();
    EXPECT_EQ(program_.StateSteps().back(), NVX_LOAD_COMPLETE) << program_.Describe();
    NvxProgressInfo progress = NvxDocumentLite_getProgressInfo(document_);
    EXPECT_EQ(progress.received, progress.expected);
  }
}

// A cut after content arrived fails the load with the cause; the part that came is never
// reported as the complete page.
TEST_P(LinkLoadTest, ADocumentCutInItsContentFailsTheLoad) {
  UseLink(GetParam());
  const std::string page = Str(Page({}, std::string(3000, 'x')));
  for (const CutRow& row : kCuts) {
    SCOPED_TRACE(row.name);
    NvxDocumentLite_destroy(document_);
    document_ = nullptr;
    program_ = FakeProgram{};
    // The text makes up 3000 bytes of the page and the parts before it are small, so the middle of
    // the page lies well inside the text: the engine has content to show when the connection ends.
    CutFirstAnswer(server_, page, page.size() / 2, row.serverEnds);
    ASSERT_TRUE(Load("http://example.com/cut")) << program_.Describe();
    // The load ends as stopped, not as stopped early: the early state belongs to failures before
    // content. No network record is set up, and the failure is reported without any retry.
    EXPECT_EQ(program_.StateSteps(), (std::vector<int32_t>{NVX_LOAD_STARTED, NVX_LOAD_DOCUMENT, NVX_LOAD_STOPPED}))
        << program_.Describe();
    EXPECT_EQ(program_.events.back().value, row.error);
  }
}

TEST_F(DocumentTest, TheServersRedirectRecordLoadsTheNewAddressWithTheOldAsReferrer) {
  // The answer depends on the address asked for, so one handler serves both steps: the old address
  // gives a page with the redirect record, any other address the final page.
  server_.setHandler([](Session& session, const Request& request) {
    const test_page_server::DecodedParameter* url = request.find(QUOR_PARAM_URL);
    if (url && url->bytes == "http://old.example/") {
      session.respond(request.channel, Str(Page(TextRecord('r', "http://new.example/"))));
    } else {
      session.respond(request.channel, Str(Page({}, "the new page")));
    }
  });
  // Data is posted with the first request, so that the second can show it is not sent on to the
  // new address.
  ASSERT_TRUE(Load("http://old.example/", "a=1"));
  EXPECT_EQ(program_.StateSteps().back(), NVX_LOAD_COMPLETE);
  EXPECT_STREQ(NvxDocumentLite_getURL(document_), "http://new.example/");
  std::vector<Request> requests = server_.requests();
  ASSERT_EQ(requests.size(), 2u);
  EXPECT_EQ(RequestedURL(1), "http://new.example/");
  const test_page_server::DecodedParameter* referrer = requests[1].find(QUOR_PARAM_REFERRER);
  ASSERT_NE(referrer, nullptr);
  EXPECT_EQ(referrer->bytes, "http://old.example/");
  EXPECT_NE(requests[0].find(QUOR_PARAM_POST_BODY), nullptr);
  // The server keeps a connection's values between requests: a value of one request is
  // taken back with the next one, sent empty.
  const test_page_server::DecodedParameter* post = requests[1].find(QUOR_PARAM_POST_BODY);
  EXPECT_TRUE(!post || post->bytes.empty()) << "a redirect drops the posted data";
  // The restart asked the program for its dynamic-content headers first.
  EXPECT_NE(program_.Find(NVX_DOCUMENT_EVENT_REQUEST_HEADERS), nullptr);
}

TEST_F(DocumentTest, AnErrorRecordFailsTheLoadAtOnceWithoutRetry) {
  Answer(Page(vark_test::Record('f', {})));
  ASSERT_TRUE(Load("http://example.com/broken"));
  std::vector<int32_t> states = program_.StateSteps();
  ASSERT_FALSE(states.empty());
  EXPECT_EQ(states.front(), NVX_LOAD_STARTED);
  EXPECT_EQ(states.back(), NVX_LOAD_STOPPED_EARLY);
  // The record itself is empty, so the status 3 comes from the kind of record and not from its
  // contents.
  EXPECT_EQ(program_.events.back().value, 3) << "the error record's status";
  // Time to pump, so that an unwanted retry would have the chance to reach the server before the
  // requests are counted.
  vesk_test::RuntimeLoop::PumpFor(0.2);
  EXPECT_EQ(server_.requests().size(), 1u) << "an error record is never retried";
  EXPECT_EQ(NvxDocumentLite_getProgressInfo(document_).state, NVX_LOAD_STOPPED_EARLY);
}

TEST_F(DocumentTest, AStoppedLoadReportsStateEightOnceAndNothingAfter) {
  // The server starts an answer and never ends it.
  Bytes page = Page({}, std::string(3000, 'x'));
  // The document declares more than 3000 bytes and only 40 are sent, with no end and no close, so
  // the load stays open until the test stops it.
  std::string part = Str(page).substr(0, 40);
  server_.setHandler([part](Session& session, const Request& request) {
    session.start(request.channel);
    session.data(request.channel, part);
  });
  ASSERT_EQ(NvxDocumentLite_openURL(Document(), 0, "http://slow.example/", nullptr, nullptr), NVX_OK);
  ASSERT_TRUE(vesk_test::RuntimeLoop::PumpUntil([&] { return !program_.States().empty(); }));
  // The stop reports its state before it returns: the checks below follow without pumping. Its
  // value is 0, which sets a stop by the program apart from a failure.
  ASSERT_EQ(NvxDocumentLite_stop(document_), NVX_OK);
  size_t requests = server_.requests().size();
  EXPECT_EQ(program_.StateSteps().back(), NVX_LOAD_STOPPED_EARLY);
  EXPECT_EQ(program_.events.back().value, 0);
  // Counted after the first stop. The second stop and the pumping must both leave the number
  // unchanged.
  size_t heard = program_.events.size();
  ASSERT_EQ(NvxDocumentLite_stop(document_), NVX_OK);
  vesk_test::RuntimeLoop::PumpFor(0.2);
  EXPECT_EQ(program_.events.size(), heard) << "a stopped load tells the program nothing more";
  EXPECT_EQ(server_.requests().size(), requests) << "no retry after a stop";
}

TEST_F(DocumentTest, RecordsReachTheProgramInTheirOrderWithTheirTexts) {
  vark_test::Writer auth;
  // The fourth text is empty on purpose: it must arrive as an empty text in its place and not
  // shorten the list.
  auth.text("realm").text("user").text("a=1&auth_server=srv").text("");
  vark_test::Writer refresh;
  refresh.u32(5).u8(1).text("http://refresh.example/");
  vark_test::Writer dialog;
  dialog.text("title").text("message").text("ok");
  Bytes records = vark_test::Join({vark_test::Record('H', auth.bytes()), vark_test::Record('e', refresh.bytes()),
                                   vark_test::Record('l', vark_test::Writer().u32(42).bytes()),
                                   vark_test::Record('D', dialog.bytes())});
  Answer(Page(records));
  ASSERT_TRUE(Load("http://example.com/records"));

  // Other events, such as the header or the content blocks, come in between, so the list is
  // reduced to the four kinds under test before their order is compared.
  std::vector<int32_t> codes;
  for (int32_t c : program_.Codes())
    if (c == NVX_DOCUMENT_EVENT_AUTHENTICATION || c == NVX_DOCUMENT_EVENT_META_REFRESH ||
        c == NVX_DOCUMENT_EVENT_PUSH_SEQUENCE || c == NVX_DOCUMENT_EVENT_SCRIPT_DIALOG)
      codes.push_back(c);
  EXPECT_EQ(codes, (std::vector<int32_t>{NVX_DOCUMENT_EVENT_AUTHENTICATION, NVX_DOCUMENT_EVENT_META_REFRESH,
                                         NVX_DOCUMENT_EVENT_PUSH_SEQUENCE, NVX_DOCUMENT_EVENT_SCRIPT_DIALOG}));
  EXPECT_EQ(program_.Find(NVX_DOCUMENT_EVENT_AUTHENTICATION)->texts,
            (std::vector<std::string>{"realm", "user", "a=1&auth_server=srv", ""}));
  EXPECT_EQ(program_.Find(NVX_DOCUMENT_EVENT_META_REFRESH)->texts,
            (std::vector<std::string>{"http://refresh.example/", "5"}));
  EXPECT_EQ(program_.Find(NVX_DOCUMENT_EVENT_PUSH_SEQUENCE)->value, 42);
  EXPECT_EQ(program_.Find(NVX_DOCUMENT_EVENT_SCRIPT_DIALOG)->texts,
            (std::vector<std::string>{"title", "message", "ok"}));
  // Everything came before the load completed.
  EXPECT_EQ(program_.events.back().code, NVX_LOAD_COMPLETE);
}

TEST_F(DocumentTest, TheEmptyPageIsShownLocallyThroughEveryState) {
  // The whole load takes place inside this call. Nothing is pumped before the checks, so an engine
  // that put the local load off until later would fail here.
  ASSERT_EQ(NvxDocumentLite_openURL(Document(), 0, "zarvo://empty", nullptr, nullptr), NVX_OK);
  std::vector<int32_t> seen;
  for (const FakeProgram::Event& e : program_.events)
    if (e.code <= NVX_LOAD_STOPPED_EARLY || e.code == NVX_DOCUMENT_EVENT_HEADER_READ) seen.push_back(e.code);
  // The layout reports its header too; the local load adds one after state 4.
  std::vector<int32_t> states = program_.StateSteps();
  EXPECT_EQ(states, (std::vector<int32_t>{NVX_LOAD_STARTED, NVX_LOAD_HEADER, NVX_LOAD_DOCUMENT, NVX_LOAD_COMPLETE}));
  auto four = std::find(seen.begin(), seen.end(), NVX_LOAD_DOCUMENT);
  ASSERT_NE(four, seen.end());
  // Reading the next entry is within bounds, because the steps checked above put the complete
  // state after the document state.
  EXPECT_EQ(*(four + 1), NVX_DOCUMENT_EVENT_HEADER_READ);
  EXPECT_EQ(NvxDocumentLite_getProgressInfo(document_).percent, 100);
  EXPECT_TRUE(server_.requests().empty()) << "nothing goes to the server";
}

TEST_F(DocumentTest, ThePercentageNeverFallsWhileALargePageArrivesInPieces) {
  std::string text;
  // Ten words of 6 bytes, ninety of 7 and three hundred of 8, each with its space, make 60 + 630 +
  // 2400 = 3090 bytes of text.
  for (int i = 0; i < 400; ++i) text += "word" + std::to_string(i) + " ";
  Bytes big = Page({}, text);
  server_.setHandler([big](Session& session, const Request& request) {
    session.respond(request.channel, Str(big), test_page_server::DataMode::kPlain, 97);
  });
  ASSERT_TRUE(Load("http://example.com/big"));
  // With fewer than three readings the comparison below would prove little, so the test insists on
  // several state changes first.
  ASSERT_GT(program_.percents.size(), 2u);
  for (size_t i = 1; i < program_.percents.size(); ++i)
    EXPECT_GE(program_.percents[i], program_.percents[i - 1]) << "at state change " << i;
  EXPECT_EQ(program_.percents.back(), 100);
}

TEST_F(DocumentTest, AFurtherDocumentOfTheResponseIsShownAndReportedAsArrivingBeforeTheEnd) {
  // Two documents stand one after the other in a single answer. The stamps 7 and 8 tell them
  // apart: reading 8 at the end shows that the second has replaced the first.
  Answer(vark_test::Join({Page({}, "first", 7), Page({}, "the second page", 8)}));
  ASSERT_TRUE(Load("http://example.com/two"));
  // Completion must come once and last. Had the first document ended the load, a complete state
  // would stand before the later document state, and StateSteps() would keep both.
  EXPECT_EQ(program_.StateSteps(), (std::vector<int32_t>{NVX_LOAD_STARTED, NVX_LOAD_DOCUMENT, NVX_LOAD_COMPLETE}));
  ASSERT_NE(NvxDocumentLite_getDocument(document_), nullptr);
  EXPECT_EQ(VarkDocument_getStamp(NvxDocumentLite_getDocument(document_)), 8) << "the second document is shown";
  // A document's declared length counts its bytes after the 3-byte length itself.
  EXPECT_EQ(NvxDocumentLite_getProgressInfo(document_).declaredLength,
            int32_t(Page({}, "first", 7).size() - 3 + Page({}, "the second page", 8).size() - 3))
      << "the declared lengths of both documents";
}

TEST_F(DocumentTest, AFailureBeforeContentIsRetriedTwiceWhenTheNetworkComesBack) {
  WatchNetwork();
  // Nothing listens there: every attempt fails to connect.
  Set(ini::kVeskServerSection, ini::kSocketKey, "socket://127.0.0.1:1");
  Set(ini::kVeskServerSection, ini::kHttpKey, "http://127.0.0.1:1/");
  ASSERT_EQ(NvxDocumentLite_openURL(Document(), 0, "http://example.com/flaky", nullptr, nullptr), NVX_OK);
  // The network comes back first as a mobile network and then without that flag, so the retry is
  // shown to follow either kind of reachability.
  uint32_t flags[] = {sdk::kReachabilityReachable | sdk::kReachabilityIsWWAN, sdk::kReachabilityReachable};
  for (int attempt = 0; attempt < 2; ++attempt) {
    SCOPED_TRACE(attempt);
    ASSERT_TRUE(WaitForRetry(attempt)) << program_.Describe();
    for (int32_t s : program_.States()) EXPECT_LT(s, NVX_LOAD_DOCUMENT) << "a failure held back is not reported";
    // The network goes and comes back: the waiting request is checked at once and sent
    // again.
    NetworkComesBack(flags[attempt]);
  }
  ASSERT_TRUE(vesk_test::RuntimeLoop::PumpUntil([&] { return program_.Ended(); }, 10));
  EXPECT_EQ(document_->retryCount, 2);
  EXPECT_EQ(document_->retryPending, 0);
  EXPECT_EQ(program_.StateSteps().back(), NVX_LOAD_STOPPED_EARLY);
  EXPECT_NE(program_.events.back().value, 0);
  // Both retries are used up and the failure has been reported. A further return of the network
  // must add no event, which shows that the ended load no longer listens for it.
  size_t heard = program_.events.size();
  NetworkComesBack(flags[0]);
  vesk_test::RuntimeLoop::PumpFor(0.2);
  EXPECT_EQ(program_.events.size(), heard) << "no third retry";
}

// A server that takes the request and never answers: the load fails once the answer
// timeout passes, at once and with the timeout's status, instead of waiting for the network
// and asking the silent server again, which would hold the page that long again each
// time; also when an earlier failure of the same load was retried.
TEST_F(DocumentTest, ALoadWhoseServerNeverAnswersFailsAtTheAnswerTimeoutWithoutRetry) {
  WatchNetwork();
  // Shortens the wait for an answer for this test. The setting is made before the first engine
  // exists and holds for both rows.
  Set(ini::kVeskServerSection, ini::kAnswerTimeoutKey, "1");
  struct Row {
    const char* name;
    int closesFirst;  // requests the server ends by closing before it keeps silent
  } rows[] = {{"silent from the first request", 0}, {"silent on the retry", 1}};
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    NvxDocumentLite_destroy(document_);
    document_ = nullptr;
    program_ = FakeProgram();
    // The server's list is not emptied between rows, so the count before the row is the base for
    // the check at its end.
    size_t before = server_.requests().size();
    auto closing = std::make_shared<int>(row.closesFirst);
    // Returning without an answer leaves the request open, which is the silence under test. With
    // closesFirst 1, the first request is closed and counted down to 0, the load is retried, and
    // the second request gets no answer: 1 + 1 requests for the row.
    server_.setHandler([closing](Session& session, const Request&) {
      if (*closing > 0) {
        --*closing;
        session.disconnect();
      }
    });
    ASSERT_EQ(NvxDocumentLite_openURL(Document(), 0, "http://example.com/silent", nullptr, nullptr), NVX_OK);
    // Runs only for the closed requests. It does not run at all in the first row, where the
    // silence must end the load without any waiting state to release.
    for (int attempt = 0; attempt < row.closesFirst; ++attempt) {
      ASSERT_TRUE(WaitForRetry(attempt)) << program_.Describe();
      NetworkComesBack();
    }
    ASSERT_TRUE(vesk_test::RuntimeLoop::PumpUntil([&] { return program_.Ended(); }, 30)) << program_.Describe();
    EXPECT_EQ(program_.StateSteps().back(), NVX_LOAD_STOPPED_EARLY);
    EXPECT_EQ(program_.events.back().value, VESK_STATUS_ANSWER_TIMEOUT);
    EXPECT_EQ(document_->retryPending, 0);
    // The network coming back asks nothing again.
    NetworkComesBack();
    vesk_test::RuntimeLoop::PumpFor(0.3);
    EXPECT_EQ(server_.requests().size(), before + size_t(row.closesFirst) + 1) << "no request after the silent one";
  }
}

// A page server whose name the resolver does not know: the load fails with the lookup's
// status as soon as the resolver answers, instead of waiting for the network twice and
// asking the resolver the same question again, which keeps the page loading for the
// waits; a connection the server refused is still held back (the test above).
TEST_F(DocumentTest, ALoadWhoseServerNameIsNotFoundFailsAtOnceWithoutRetry) {
  WatchNetwork();
  std::atomic<int> lookups{0};
  // Only the unknown name is answered here; other names still go to the system. The error is
  // returned at once, so the test does not depend on the resolver of the machine it runs on.
  sdk::HostLookup::setResolverForTesting([&lookups](const std::string& name) {
    if (name != "pages.nowhere.test") return sdk::HostLookup::resolveWithSystem(name);
    ++lookups;
    return sdk::HostLookupResult::error(sdk::kHostErrorDomainNetDB, sdk::kNetDBNoName);
  });
  // Removes the resolver on every way out, including a failed ASSERT, which returns from the test
  // early. It is declared after lookups and so destroyed before it, while the resolver still
  // refers to a living counter.
  struct RestoreResolver {
    ~RestoreResolver() { sdk::HostLookup::setResolverForTesting({}); }
  } restore;
  Set(ini::kVeskServerSection, ini::kSocketKey, "socket://pages.nowhere.test:7000");
  Set(ini::kVeskServerSection, ini::kHttpKey, "http://pages.nowhere.test:7000/");
  ASSERT_EQ(NvxDocumentLite_openURL(Document(), 0, "http://example.com/nowhere", nullptr, nullptr), NVX_OK);
  bool heldBack = false;
  ASSERT_TRUE(vesk_test::RuntimeLoop::PumpUntil(
      [&] {
        // Sampled at every turn of the wait and remembered, because a retry could be pending for a
        // while and be gone again by the end of the load; a single look afterwards would miss it.
        heldBack = heldBack || document_->retryPending != 0;
        return program_.Ended();
      },
      5))
      << program_.Describe();
  EXPECT_FALSE(heldBack) << "the failure waited for the network";
  EXPECT_EQ(program_.StateSteps().back(), NVX_LOAD_STOPPED_EARLY);
  EXPECT_EQ(program_.events.back().value, VESK_STATUS_LOOKUP_FAILED);
  EXPECT_GT(lookups.load(), 0);
  // The network coming back asks nothing again.
  const int looked = lookups.load();
  size_t heard = program_.events.size();
  NetworkComesBack();
  vesk_test::RuntimeLoop::PumpFor(0.3);
  EXPECT_EQ(program_.events.size(), heard);
  EXPECT_EQ(lookups.load(), looked) << "the name was looked up again";
}

TEST_F(DocumentTest, ThumbnailsOffAsksTheServerForItsPictureAndStopsDataUsageReports) {
  Bytes marked = Page(vark_test::Record('L', vark_test::Writer().u8('O').u16(200).bytes()));
  Answer(marked);
  ASSERT_TRUE(Load("http://example.com/with"));
  const FakeProgram::Event* usage = program_.Find(NVX_DOCUMENT_EVENT_DATA_USAGE);
  ASSERT_NE(usage, nullptr) << "the final statistics of a load are reported";
  EXPECT_EQ(usage->value, 1);
  std::vector<Request> requests = server_.requests();
  const test_page_server::DecodedParameter* size = requests.back().find(QUOR_PARAM_THUMBNAIL_TEXT);
  ASSERT_NE(size, nullptr);
  EXPECT_EQ(size->bytes, "80");

  NvxDocumentLite_destroy(document_);
  document_ = nullptr;
  program_ = FakeProgram();
  // Called on the new engine before it opens anything, so its first request already carries the
  // setting. Now the picture is asked for with the value 1 in one parameter, where the load above
  // sent the text 80 in another, and no data usage is reported.
  ASSERT_EQ(NvxDocumentLite_setThumbnailSize(Document(), "-"), NVX_OK);
  ASSERT_TRUE(Load("http://example.com/without"));
  EXPECT_EQ(program_.Find(NVX_DOCUMENT_EVENT_DATA_USAGE), nullptr);
  requests = server_.requests();
  const test_page_server::DecodedParameter* seventeen = requests.back().find(QUOR_PARAM_THUMBNAIL);
  ASSERT_NE(seventeen, nullptr);
  EXPECT_EQ(seventeen->integer, 1u);
}

// The server gives a private load's page back with the context id the request carried,
// and the page's private context is the load's private value again.
TEST_F(DocumentTest, APrivateLoadSendsTheIdIssuedForItsValueAndItsPageMapsBackToIt) {
  server_.setHandler([](Session& session, const Request& request) {
    const test_page_server::DecodedParameter* context = request.find(QUOR_PARAM_PRIVATE_CONTEXT);
    // The id is put into the page as a single byte, which works because issued ids lie between 1
    // and 254. A request without an id gets the ordinary page, so the same handler also serves the
    // normal load at the end.
    Bytes page = context ? vark_test::Document({}, vark_test::Join({vark_test::HeaderNode(vark_test::Header{}),
                                                                    vark_test::M('P', {uint8_t(context->integer)})}))
                         : Page();
    session.respond(request.channel, Str(page));
  });
  // Load() always opens with the private value 0, so the private load with the value 3 is opened
  // directly.
  ASSERT_EQ(NvxDocumentLite_openURL(Document(), 3, "http://example.com/private", nullptr, nullptr), NVX_OK);
  ASSERT_TRUE(vesk_test::RuntimeLoop::PumpUntil([&] { return program_.Ended(); }));
  std::vector<Request> requests = server_.requests();
  const test_page_server::DecodedParameter* context = requests.back().find(QUOR_PARAM_PRIVATE_CONTEXT);
  ASSERT_NE(context, nullptr);
  EXPECT_GE(context->integer, 1u);
  EXPECT_LE(context->integer, 254u);
  // The id on the wire and the program's value are different numbers: the server sees only the id,
  // and the table of private contexts leads from it back to 3.
  EXPECT_EQ(NvxPrivateContexts_get(NvxPrivateContexts_getGlobal(), int32_t(context->integer)), 3)
      << "the id maps back to the load's private value";
  EXPECT_EQ(NvxDocumentLite_getPrivateTabContext(document_), 3);

  // A normal load's page is a normal page.
  NvxDocumentLite_destroy(document_);
  document_ = nullptr;
  program_ = FakeProgram();
  // A new engine without a private value must not pick up the context of the one before, although
  // both used the same global table.
  ASSERT_TRUE(Load("http://example.com/normal"));
  EXPECT_EQ(NvxDocumentLite_getPrivateTabContext(document_), 0);
}

TEST_F(DocumentTest, ChangedAreasAreReportedOnceUntilTheProgramTakesThem) {
  ASSERT_TRUE(Load("http://example.com/areas"));
  std::vector<int32_t> codes = program_.Codes();
  EXPECT_EQ(std::count(codes.begin(), codes.end(), NVX_DOCUMENT_EVENT_INVALIDATED), 1)
      << "every later change joins the pending area";
  // Starting values that a filled area would change: width and height of 0 would fail the checks
  // if the call returned 1 without writing them.
  int32_t x = -1, y = -1, width = 0, height = 0;
  ASSERT_EQ(NvxDocumentLite_getInvalidatedArea(document_, nullptr, 0, &x, &y, &width, &height), 1);
  EXPECT_GT(width, 0);
  EXPECT_GT(height, 0);
  EXPECT_EQ(NvxDocumentLite_getInvalidatedArea(document_, nullptr, 0, &x, &y, &width, &height), 0)
      << "taking the area empties it";
  // A change of the page starts a new area and tells the program again.
  VarkRect changed{4, 4, 20, 10};
  // The event is expected without any pumping, so it is sent during this call. The area was taken
  // above; had it still been pending, the change would have joined it and the count would have
  // stayed at 1.
  VarkPage_invalidate(NvxDocumentLite_getPage(document_), &changed);
  codes = program_.Codes();
  EXPECT_EQ(std::count(codes.begin(), codes.end(), NVX_DOCUMENT_EVENT_INVALIDATED), 2);
}

TEST_F(DocumentTest, StatisticsGoWithARequestAndTheirDeliveryIsReported) {
  struct Statistics {
    int dumps = 0;
    std::vector<bool> sent;
  } statistics;
  // Starts from a copy of the installed services, so those not replaced here stay as the fixture
  // set them.
  NvxPlatformServices services = NvxPlatformServices_get();
  services.context = &statistics;
  // Only the first call after a reset of dumps yields statistics; later calls return an empty
  // text. One load thus carries a single dump, and the number of delivery reports is predictable.
  services.dumpStatistics = [](void* context, void*) {
    return NvxString_duplicate(++static_cast<Statistics*>(context)->dumps == 1 ? "usage=1" : "");
  };
  services.statisticsSent = [](void* context, void*, bool success) {
    static_cast<Statistics*>(context)->sent.push_back(success);
  };
  NvxPlatformServices_install(&services);
  ASSERT_TRUE(Load("http://example.com/first"));
  std::vector<Request> requests = server_.requests();
  const test_page_server::DecodedParameter* dump = requests.back().find(QUOR_PARAM_STATISTICS);
  ASSERT_NE(dump, nullptr);
  EXPECT_EQ(dump->bytes, "usage=1");
  EXPECT_EQ(statistics.sent, std::vector<bool>{true}) << "reported once the page arrived";

  NvxDocumentLite_destroy(document_);
  document_ = nullptr;
  program_ = FakeProgram();
  Answer(Page(vark_test::Record('f', {})));
  // Makes the next call yield statistics again. The list sent is left as it is, so the second
  // load's report is added to the first one's and the check sees {true, false}.
  statistics.dumps = 0;
  ASSERT_TRUE(Load("http://example.com/second"));
  EXPECT_EQ(statistics.sent, (std::vector<bool>{true, false})) << "a load failing before content did not deliver";
}

TEST_F(DocumentTest, AnEngineDestroyedWhileItsPageArrivesTellsNothingMore) {
  std::string text(20000, 'y');
  Bytes big = Page({}, text);
  server_.setHandler([big](Session& session, const Request& request) {
    session.respond(request.channel, Str(big), test_page_server::DataMode::kPlain, 300);
  });
  ASSERT_EQ(NvxDocumentLite_openURL(Document(), 0, "http://example.com/going", nullptr, nullptr), NVX_OK);
  // Waits for the document and not for the end of the load: the engine must have begun with the
  // page while the rest of its 20000 bytes of text is still on the way.
  ASSERT_TRUE(vesk_test::RuntimeLoop::PumpUntil([&] { return NvxDocumentLite_getDocument(document_) != nullptr; }));
  NvxDocumentLite_destroy(document_);
  document_ = nullptr;
  // Counted after the destruction, so events sent while the engine is being destroyed are allowed;
  // only later ones count as a failure.
  size_t heard = program_.events.size();
  vesk_test::RuntimeLoop::PumpFor(0.3);
  EXPECT_EQ(program_.events.size(), heard);
}

TEST_F(DocumentTest, TransportRedirectsAreFollowedThreeTimesCarryingTheFirstURLAndTheFourthFails) {
  quor_test::RedirectEveryRequest(server_);
  ASSERT_TRUE(Load("http://first.example/"));
  EXPECT_EQ(program_.StateSteps().back(), NVX_LOAD_STOPPED_EARLY);
  EXPECT_EQ(program_.events.back().value, NVX_FAILED);
  std::vector<Request> requests = server_.requests();
  // The first request and three followed redirects. The fourth answer is a redirect too, and it
  // ends the load instead of causing a fifth request.
  ASSERT_EQ(requests.size(), 4u);
  EXPECT_EQ(requests[0].find(QUOR_PARAM_FIRST_URL), nullptr);
  for (size_t i = 1; i < 4; ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(RequestedURL(i), "http://next.example/" + std::to_string(i));
    const test_page_server::DecodedParameter* first = requests[i].find(QUOR_PARAM_FIRST_URL);
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(first->bytes, "http://first.example/");
  }
}

TEST_F(DocumentTest, APageThatRedirectsToItselfWithARecordFailsAfterThreeRedirects) {
  server_.setHandler([](Session& session, const Request& request) {
    session.respond(request.channel, Str(Page(TextRecord('r', "http://loop.example/"))));
  });
  ASSERT_TRUE(Load("http://loop.example/"));
  EXPECT_EQ(program_.StateSteps().back(), NVX_LOAD_STOPPED_EARLY);
  EXPECT_EQ(program_.events.back().value, NVX_FAILED);
  vesk_test::RuntimeLoop::PumpFor(0.2);
  EXPECT_EQ(server_.requests().size(), 4u) << "the first request and three redirects";
}

// The program opens another address on the engine while the first load is still under
// way after two redirects: the new load counts its own, so its three redirects still end
// on its page.
TEST_F(DocumentTest, ANewAddressCountsItsOwnRedirects) {
  server_.setHandler([](Session& session, const Request& request) {
    const test_page_server::DecodedParameter* asked = request.find(QUOR_PARAM_URL);
    std::string url = asked ? asked->bytes : "";
    // Holds the first load open after its second redirect, at the third request, so that the new
    // address is opened while redirects are already counted and the old load has not ended.
    if (url == "http://a.example/2") {
      session.start(request.channel);  // and nothing more
      return;
    }
    std::string site = url.substr(0, url.size() - 1);
    int n = url.empty() ? 3 : url.back() - '0';
    if (n < 3)
      session.respond(request.channel, Str(Page(TextRecord('r', site + std::to_string(n + 1)))));
    else
      session.respond(request.channel, Str(Page({}, "the page")));
  });
  ASSERT_EQ(NvxDocumentLite_openURL(Document(), 0, "http://a.example/0", nullptr, nullptr), NVX_OK);
  ASSERT_TRUE(vesk_test::RuntimeLoop::PumpUntil([&] { return server_.requests().size() == 3; }));
  // Load() can be used without emptying program_, since the first load has recorded no ending
  // state. With the two earlier redirects counted in, the load would reach 2 + 3 = 5 and fail at
  // the limit of three.
  ASSERT_TRUE(Load("http://b.example/0")) << program_.Describe();
  EXPECT_EQ(program_.StateSteps().back(), NVX_LOAD_COMPLETE) << program_.Describe();
  EXPECT_STREQ(NvxDocumentLite_getURL(document_), "http://b.example/3");
}

// ---- Saved pages by file URL ----

class FileURLTest : public DocumentTest {
 protected:
  void SetUp() override {
    DocumentTest::SetUp();
    folder_ = documents() + "/savedpages";
    std::filesystem::create_directories(folder_);
    WriteFile(folder_ + "/page.vark", Str(Page({}, "saved")));
    WriteFile(documents() + "/outside.vark", Str(Page({}, "not saved")));
    std::filesystem::create_symlink(documents() + "/outside.vark", folder_ + "/link.vark");
    std::filesystem::create_directories(folder_ + "/sub");
    // The application's temporary folder holds a restored tab's page for a moment.
    std::filesystem::create_directories(sdk::AppHome::tmp());
    WriteFile(sdk::AppHome::tmp() + "/restored", Str(Page({}, "restored")));
    WriteFile(home() + "/elsewhere.vark", Str(Page({}, "elsewhere")));
  }
  std::string folder_;
};

TEST_F(FileURLTest, OnlySavedAndTemporaryPagesOpen) {
  struct Row {
    std::string url;
    int status;
  };
  // The rows with dots lead back to the very page the first row opens, plain and percent-encoded,
  // and are refused all the same. The link lies in the right folder but points out of it. A
  // folder, a missing file and a system file are refused with the same status.
  const Row rows[] = {
      {"file://" + folder_ + "/page.vark", NVX_OK},
      {"file://" + folder_ + "/sub/../page.vark", NVX_NOT_FOUND},
      {"file://" + folder_ + "/sub/%2e%2e/page.vark", NVX_NOT_FOUND},
      {"file://" + folder_ + "/link.vark", NVX_NOT_FOUND},
      {"file://" + documents() + "/outside.vark", NVX_NOT_FOUND},
      {"file://" + sdk::AppHome::tmp() + "/restored", NVX_OK},
      {"file://" + sdk::AppHome::tmp() + "/../elsewhere.vark", NVX_NOT_FOUND},
      {"file://" + home() + "/elsewhere.vark", NVX_NOT_FOUND},
      {"file://" + folder_ + "/sub/", NVX_NOT_FOUND},
      {"file://" + folder_ + "/missing.vark", NVX_NOT_FOUND},
      {"file:///etc/passwd", NVX_NOT_FOUND},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.url);
    NvxDocumentLite_destroy(document_);
    document_ = nullptr;
    program_ = FakeProgram();
    // The status is returned by the call itself, and the states are complete by then, so the loop
    // needs no pumping. A refused address still tells the program that a load started and stopped.
    EXPECT_EQ(NvxDocumentLite_openURL(Document(), 0, row.url.c_str(), nullptr, nullptr), row.status);
    std::vector<int32_t> expected =
        row.status == NVX_OK
            ? std::vector<int32_t>{NVX_LOAD_STARTED, NVX_LOAD_HEADER, NVX_LOAD_DOCUMENT, NVX_LOAD_COMPLETE}
            : std::vector<int32_t>{NVX_LOAD_STARTED, NVX_LOAD_STOPPED_EARLY};
    EXPECT_EQ(program_.StateSteps(), expected);
    EXPECT_EQ(NvxDocumentLite_getDocument(document_) != nullptr, row.status == NVX_OK);
  }
  EXPECT_TRUE(server_.requests().empty());
}

// ---- Pages that ask to open a URL ----

TEST_F(DocumentTest, APagesOpenURLRecordOpensWebAddressesInATabAndAsksForOthers) {
  Answer(Page(TextRecord('p', "https://elsewhere.example/")));
  ASSERT_EQ(NvxDocumentLite_openURL(Document(), 0, "http://example.com/a", nullptr, nullptr), NVX_OK);
  // Waits for the tab and not for the end of the load, because the opened address is the result
  // that matters here; the stopped state has to be there by the same moment.
  ASSERT_TRUE(vesk_test::RuntimeLoop::PumpUntil([&] { return !tabs_.empty(); }));
  EXPECT_EQ(tabs_, (std::vector<std::string>{"https://elsewhere.example/"}));
  EXPECT_TRUE(applications_.empty());
  EXPECT_EQ(program_.StateSteps().back(), NVX_LOAD_STOPPED_EARLY) << "the page is left";

  NvxDocumentLite_destroy(document_);
  document_ = nullptr;
  Answer(Page(TextRecord('p', "tel:+4712345678")));
  ASSERT_EQ(NvxDocumentLite_openURL(Document(), 0, "http://example.com/b", nullptr, nullptr), NVX_OK);
  ASSERT_TRUE(vesk_test::RuntimeLoop::PumpUntil([&] { return !asked_.empty(); }));
  EXPECT_EQ(asked_, (std::vector<std::string>{"tel:+4712345678"}));
  EXPECT_TRUE(applications_.empty()) << "nothing leaves the browser before the user agreed";
  ASSERT_NE(confirm_, nullptr);
  // The stored confirmation is called by hand, first with a refusal and then with consent. Only
  // the second may bring the address to the other application, and neither may open a tab.
  confirm_("tel:+4712345678", false);
  EXPECT_TRUE(applications_.empty());
  confirm_("tel:+4712345678", true);
  EXPECT_EQ(applications_, (std::vector<std::string>{"tel:+4712345678"}));
  EXPECT_EQ(tabs_.size(), 1u);

  // Nothing can take the URL: no retry follows the stopped load.
  NvxDocumentLite_destroy(document_);
  document_ = nullptr;
  NvxPlatformServices_install(nullptr);
  Answer(Page(TextRecord('p', "https://elsewhere.example/")));
  ASSERT_EQ(NvxDocumentLite_openURL(Document(), 0, "http://example.com/c", nullptr, nullptr), NVX_OK);
  // Looks at the last state and not at Ended(), because program_ still holds the stopped states of
  // the two loads above.
  ASSERT_TRUE(vesk_test::RuntimeLoop::PumpUntil([&] {
    std::vector<int32_t> states = program_.States();
    return !states.empty() && states.back() == NVX_LOAD_STOPPED_EARLY;
  }));
  EXPECT_EQ(document_->retryCount, 255);
  EXPECT_EQ(tabs_.size(), 1u);
}

// ---- File uploads ----

TEST_F(DocumentTest, PostedFileFieldsUploadOnlyFilesPickedForThatField) {
  WriteFile(documents() + "/picked.jpg", "JPEG bytes");
  // One more than the token length, for the terminating zero; the rows below join the token as a C
  // string.
  char token[VESK_UPLOAD_TOKEN_LENGTH + 1];
  // Registers the file for one field and hands back a token. The path is relative to the documents
  // folder, where the file was just written.
  ASSERT_EQ(VeskUploadFiles_add("1:iFphoto", "picked.jpg", token), NVX_OK);
  struct Row {
    std::string post;
    bool uploads;
  };
  // Only the token in its own field releases the file. The first row puts another field in front,
  // so the token must be found inside longer posted data. The other rows give the file's name, its
  // full path, the token under a different field and an empty value, and none of them may upload
  // anything.
  const Row rows[] = {
      {std::string("q=1&1:iFphoto=") + token, true},
      {"1:iFphoto=picked.jpg", false},  // a path typed into the page
      {"1:iFphoto=" + std::string(documents()) + "/picked.jpg", false},
      {std::string("2:iFother=") + token, false},  // another field's token
      {"1:iFphoto=", false},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.post);
    program_ = FakeProgram();
    ASSERT_TRUE(Load("http://example.com/upload", row.post.c_str()));
    std::vector<Request> requests = server_.requests();
    const test_page_server::DecodedParameter* files = requests.back().find(QUOR_PARAM_FILES);
    const test_page_server::DecodedParameter* post = requests.back().find(QUOR_PARAM_POST_BODY);
    ASSERT_NE(post, nullptr);
    EXPECT_EQ(post->bytes, row.post) << "the posted data goes whole";
    // A file list of one request is taken back with the next one, as an empty list.
    ASSERT_EQ(files != nullptr && !files->files.empty(), row.uploads);
    if (row.uploads) {
      ASSERT_EQ(files->files.size(), 1u);
      EXPECT_EQ(files->files[0].field, "1:iFphoto");
      EXPECT_EQ(files->files[0].content, "JPEG bytes");
    }
    // Destroyed at the end of the row, and program_ is replaced at the start of the next one, so
    // nothing the old engine reports while it goes can be taken for the new load.
    NvxDocumentLite_destroy(document_);
    document_ = nullptr;
  }
}

}  // namespace
