// The program's own page-server requests and push channels on the real VM and host: what
// the natives ask of the page client (played by a recording table), and how the page
// client's events come back to the program's exports (which echo what they receive).
#include "runtime/natives/nvx_native_request.h"

#include <string>
#include <vector>

#include "runtime/host/nvx_host_services.h"
#include "runtime/host/nvx_vm_instance.h"
#include "runtime/natives/nvx_instance.h"
#include "runtime/natives/testing/nvx_request_test_host.h"

namespace {

using nvx_test::Echoes;
using nvx_test::gEchoes;

// The page client as these tests play it: every request is a number, every call a line.
std::vector<std::string> gCalls;
_QuorConnection* const kConnection = reinterpret_cast<_QuorConnection*>(0x7000);
int gServerType = 0;
bool gNoConnection = false;
int gStartStatus = 0;
intptr_t gNextRequest = 0;
QuorRequestEventFunction gEvent = nullptr;
void* gEventData = nullptr;
QuorRequest* gStarted = nullptr;

std::string Name(QuorRequest* r) { return "r" + std::to_string(reinterpret_cast<intptr_t>(r)); }

int CreateConnection(_QuorConnection** out, int) {
  *out = gNoConnection ? nullptr : kConnection;
  return 0;
}
void ReleaseConnection(_QuorConnection*) {}
int ServerType(_QuorConnection*) { return gServerType; }
int CreateRequest(QuorRequest** out, _QuorConnection* connection) {
  if (!connection) return 4;
  *out = reinterpret_cast<QuorRequest*>(++gNextRequest);
  gCalls.push_back("create " + Name(*out));
  return 0;
}
void DestroyRequest(QuorRequest* r) {
  if (r) gCalls.push_back("destroy " + Name(r));
}
int SetHeaders(QuorRequest* r, const char* text, int32_t length) {
  EXPECT_EQ(length, -1);
  gCalls.push_back("headers " + Name(r) + " [" + text + "]");
  return 0;
}
int SetPostData(QuorRequest* r, const uint8_t* bytes, int32_t length) {
  gCalls.push_back("post " + Name(r) + " [" + std::string(reinterpret_cast<const char*>(bytes), size_t(length)) + "]");
  return 0;
}
void SetLoadReason(QuorRequest* r, uint8_t reason) {
  gCalls.push_back("reason " + Name(r) + " " + std::to_string(reason));
}
void SetOption65(QuorRequest* r, int flag) { gCalls.push_back("option " + Name(r) + " " + std::to_string(flag)); }
int StartRequest(QuorRequest* r, const char* url, int32_t length, int push, QuorRequestEventFunction event,
                 void* data) {
  EXPECT_EQ(length, -1);
  gCalls.push_back("start " + Name(r) + " " + url + " push " + std::to_string(push));
  gEvent = event;
  gEventData = data;
  gStarted = r;
  return gStartStatus;
}
void SetStreaming(QuorRequest* r) { gCalls.push_back("streaming " + Name(r)); }
void CancelRequest(QuorRequest* r) { gCalls.push_back("cancel " + Name(r)); }

class NativeRequestTest : public nvx_test::RequestHostTest {
 protected:
  void SetUp() override {
    RequestHostTest::SetUp();
    gCalls.clear();
    gServerType = 0;
    gNoConnection = false;
    gStartStatus = 0;
    gNextRequest = 0;
    gEvent = nullptr;
    gEventData = nullptr;
    QuorConnectionServices quor = *QuorConnectionServices_get();
    quor.create = CreateConnection;
    quor.release = ReleaseConnection;
    quor.getServerType = ServerType;
    quor.createRequest = CreateRequest;
    quor.destroyRequest = DestroyRequest;
    quor.setRequestHeaders = SetHeaders;
    quor.setRequestPostData = SetPostData;
    quor.setRequestLoadReason = SetLoadReason;
    quor.setRequestOption65 = SetOption65;
    quor.startRequest = StartRequest;
    quor.setRequestStreaming = SetStreaming;
    quor.cancelRequest = CancelRequest;
    QuorConnectionServices_install(&quor);
  }
  void TearDown() override {
    RequestHostTest::TearDown();
    QuorConnectionServices_install(nullptr);
  }

  // The page client's event for the request last started.
  void Fire(int32_t code, int32_t argument = 0, const void* pointer = nullptr) {
    ASSERT_NE(gEvent, nullptr);
    gEvent(gEventData, code, argument, pointer, gStarted);
  }
};

}  // namespace

namespace {

// What opening a request asks of the page client: header arrays joined into lines, the
// body, the option flag, the load reason, and the push flag for mode 1 only.
TEST_F(NativeRequestTest, OpeningSendsHeadersBodyAndOptions) {
  BootRequests();
  const std::vector<std::string> pairs = {"A", "1", "B", "2"}, odd = {"A", "1", "B"}, none = {};
  const std::string longValue(300, 'v');
  const std::vector<std::string> longPair = {"Name", longValue};
  struct Case {
    RequestArgs request;
    Echoes calls;
  } cases[] = {
      {{"http://a/x", &pairs, "k=v", 0, true, 7},
       {"create r1", "headers r1 [A:1\nB:2]", "post r1 [k=v]", "option r1 1", "reason r1 7",
        "start r1 http://a/x push 0"}},
      {{"http://b/", &odd, nullptr, 1, false, 300},
       {"create r2", "headers r2 [A:1\nB]", "option r2 0", "reason r2 44", "start r2 http://b/ push 1"}},
      // An empty array asks for no header lines at all.
      {{"http://c/", &none, nullptr, 5}, {"create r3", "option r3 0", "reason r3 0", "start r3 http://c/ push 0"}},
      {{"http://d/", &longPair},
       {"create r4", "headers r4 [Name:" + longValue + "]", "option r4 0", "reason r4 0", "start r4 http://d/ push 0"}},
  };
  int32_t open = 0;
  for (const Case& c : cases) {
    gCalls.clear();
    nvx_test::CallResult r = Create(c.request);
    EXPECT_EQ(r.exception, 0) << r.message;
    EXPECT_EQ(r.kind, 2);
    EXPECT_NE(r.value, 0);
    EXPECT_EQ(gCalls, c.calls);
    EXPECT_EQ(OpenRequests(), ++open);
  }
  EXPECT_EQ(NvxNativeRequest_getMode(static_cast<_NvxNativeRequest*>(gEventData)), NVX_NATIVE_REQUEST_PLAIN);
}

// A page must not write header lines of its own: a name with ":" or a line break, or a
// value with a line break, fails the request and leaves nothing behind.
TEST_F(NativeRequestTest, HeadersThatWouldAddLinesAreRefused) {
  BootRequests();
  const std::vector<std::vector<std::string>> bad = {
      {"X:Y", "1"}, {"A\r", "1"}, {"A", "1\nB:2"}, {"A", "1\r"}, {"A", "1", "B\nC", "2"}};
  for (const auto& headers : bad) {
    gCalls.clear();
    nvx_test::CallResult r = Create({"http://a/", &headers});
    EXPECT_EQ(r.exception, 26) << headers[0];
    EXPECT_EQ(gCalls, (Echoes{"create r" + std::to_string(gNextRequest), "destroy r" + std::to_string(gNextRequest)}));
    EXPECT_EQ(OpenRequests(), 0);
  }
}

TEST_F(NativeRequestTest, MissingArgumentsAndFailuresRaise) {
  BootRequests();
  EXPECT_EQ(Create({nullptr}).exception, 28);
  RequestArgs noListener;
  noListener.listener = false;
  EXPECT_EQ(Create(noListener).exception, 28);
  EXPECT_TRUE(gCalls.empty());
  // A request that cannot start is gone with its record.
  gStartStatus = 1;
  EXPECT_EQ(Create({}).exception, 26);
  EXPECT_EQ(gCalls, (Echoes{"create r1", "option r1 0", "reason r1 0", "start r1 http://a/ push 0", "destroy r1"}));
  EXPECT_EQ(OpenRequests(), 0);
  // Receivers without a record.
  for (int32_t id : {kCancelRequest, kSubscribe, kCancelPush})
    EXPECT_EQ(Call(Forward(id), {}, {0}).exception, 28) << id;
  // A push channel's object is not a request's.
  gStartStatus = 0;
  size_t push = Keep(Setup().value);
  EXPECT_EQ(OnObject(kCancelRequest, push).exception, 28);
}

TEST_F(NativeRequestTest, SetupWithoutConnectionRunsOutOfMemory) {
  gNoConnection = true;
  BootRequests();
  EXPECT_EQ(Setup().exception, 29);
  EXPECT_TRUE(gCalls.empty());
}

// A plain request's events become queued calls of its DataHandler.
TEST_F(NativeRequestTest, PlainRequestEventsReachTheDataHandler) {
  BootRequests();
  Keep(Create({}).value);
  const uint8_t bytes[] = {5, 0, 7};
  Fire(0);
  Fire(1);
  Fire(2, 3, bytes);
  Fire(3);  // not a push channel: ignored
  Fire(4, 259);
  Fire(5);
  EXPECT_TRUE(gEchoes.empty()) << "queued, not called at once";
  RunQueue();
  EXPECT_EQ(gEchoes, (Echoes{"26: -1 null null handler", "27: 0 3 b[5,0,7] handler", "29: -1 \"Error\" handler",
                             "28: handler"}));
}

// Push channels: socket connections report a close as an error, HTTP ones not at all;
// notifications reach the PushHandler.
TEST_F(NativeRequestTest, PushChannelEventsDependOnTheServerType) {
  struct Case {
    int serverType;
    Echoes echoes;
  } cases[] = {
      {0, {"26: -1 null null handler", "31: handler", "29: -1 \"Error\" handler"}},
      {1, {"26: -1 null null handler", "31: handler"}},
  };
  for (const Case& c : cases) {
    gServerType = c.serverType;
    BootRequests();
    if (HasFatalFailure()) return;
    gCalls.clear();
    size_t push = Keep(Setup().value);
    EXPECT_EQ(gCalls, (Echoes{"create r1", "option r1 1", "reason r1 0", "start r1 http://push/ push 0"}));
    EXPECT_EQ(OnObject(kSubscribe, push).exception, 0);
    EXPECT_EQ(gCalls.back(), "streaming r1");
    Fire(1);
    Fire(3);
    Fire(5);
    RunQueue();
    EXPECT_EQ(gEchoes, c.echoes) << "server type " << c.serverType;
    TearDown();
    SetUp();
  }
}

// A push sequence number wakes push channels once per new number, never plain requests
// and never a cancelled channel.
TEST_F(NativeRequestTest, PushSequenceReachesOnlyLivePushChannels) {
  BootRequests();
  Keep(Create({}).value);
  size_t push = Keep(Setup().value);
  auto Sequence = [&](int32_t n) { NvxNativePushService_onSequence(instance(), n); };
  Sequence(1);
  Sequence(1);
  RunQueue();
  EXPECT_EQ(gEchoes, (Echoes{"31: handler"}));
  gEchoes.clear();
  gCalls.clear();
  EXPECT_EQ(OnObject(kCancelPush, push).exception, 0);
  EXPECT_EQ(gCalls, (Echoes{"cancel r2"}));
  Sequence(2);
  Fire(1);  // the page client's late events are silenced as well
  RunQueue();
  EXPECT_TRUE(gEchoes.empty());
  EXPECT_EQ(OpenRequests(), 2) << "a cancelled record lives until its object goes";
}

// When the program lets go of a request's object, its record and page-server request go.
TEST_F(NativeRequestTest, DroppedObjectsFreeTheirRequests) {
  BootRequests();
  size_t kept = Keep(Create({}).value);
  ASSERT_NE(Create({"http://dropped/"}).value, 0);
  gCalls.clear();
  ASSERT_EQ(dovra_gc(vm(), 2), nullptr);
  EXPECT_EQ(gCalls, (Echoes{"destroy r2"}));
  EXPECT_EQ(OpenRequests(), 1);
  gCalls.clear();
  EXPECT_EQ(OnObject(kCancelRequest, kept).exception, 0);
  EXPECT_EQ(gCalls, (Echoes{"cancel r1"}));
}

}  // namespace
