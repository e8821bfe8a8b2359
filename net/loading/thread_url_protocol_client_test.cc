/*
 * Checks that client calls made on one thread arrive on the thread where the load started, in
 * order and with their arguments. The fixture runs a loading thread whose run loop turns in a mode
 * the test picks, and puts the wrapper in front of a recording client that notes the text and
 * thread of each call. A test starts the load on the loading thread, calls the wrapper from some
 * thread and compares the record. Queued calls arrive later, so tests that call from elsewhere
 * wait for the record to fill before they compare it.
 */
#include "net/loading/thread_url_protocol_client.h"

#include <atomic>
#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "sdk/foundation/clock.h"
#include "sdk/foundation/testing/wait.h"

namespace zarvo {
namespace {

constexpr char kOtherMode[] = "OtherMode";

// Records each call made to it and the thread it came on.
class RecordingClient : public sdk::URLProtocolClient {
 public:
  // `what` joins the call's name and the arguments under test into one string, so that a whole
  // load compares as a list of strings.
  struct Call {
    std::string what;
    std::shared_ptr<sdk::Thread> thread;
  };

  void URLProtocolWasRedirectedToRequest(const std::shared_ptr<sdk::URLProtocol>&, const sdk::URLRequest& request,
                                         const std::shared_ptr<const sdk::URLResponse>&) override {
    record("redirect " + request.url().absoluteString());
  }
  void URLProtocolCachedResponseIsValid(const std::shared_ptr<sdk::URLProtocol>&,
                                        const std::shared_ptr<const sdk::CachedURLResponse>& cached) override {
    record("cached " + cached->data());
  }
  void URLProtocolDidReceiveResponse(const std::shared_ptr<sdk::URLProtocol>&,
                                     const std::shared_ptr<const sdk::URLResponse>& response,
                                     sdk::URLCacheStoragePolicy policy) override {
    // The policy is written as its number: storage in memory only gives "response text/html 1".
    record("response " + response->MIMEType() + " " + std::to_string(policy));
  }
  void URLProtocolDidLoadData(const std::shared_ptr<sdk::URLProtocol>&, const std::string& data) override {
    record("data " + data);
  }
  void URLProtocolDidLoadChangedData(const std::shared_ptr<sdk::URLProtocol>&, std::string data,
                                     std::string received) override {
    // Both strings are recorded in their places, so that swapped arguments would show.
    record("changed data " + data + " received as " + received);
  }
  void URLProtocolDidFinishLoading(const std::shared_ptr<sdk::URLProtocol>&) override { record("finish"); }
  void URLProtocolDidFailWithError(const std::shared_ptr<sdk::URLProtocol>&, const sdk::Error& error) override {
    record("fail " + std::to_string(error.code()));
  }
  void URLProtocolDidReceiveAuthenticationChallenge(
      const std::shared_ptr<sdk::URLProtocol>&,
      const std::shared_ptr<const sdk::URLAuthenticationChallenge>&) override {
    record("challenge");
  }
  void URLProtocolDidCancelAuthenticationChallenge(
      const std::shared_ptr<sdk::URLProtocol>&,
      const std::shared_ptr<const sdk::URLAuthenticationChallenge>&) override {
    record("cancel challenge");
  }

  std::vector<Call> calls() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return calls_;
  }
  // Takes no lock itself: calls() locks the mutex, which is not recursive, and returns a copy to
  // walk through.
  std::vector<std::string> names() const {
    std::vector<std::string> names;
    for (const Call& call : calls()) names.push_back(call.what);
    return names;
  }

 private:
  // Runs on the thread that made the client call, so current() names that thread. The lock is
  // needed because the test's thread polls calls() meanwhile.
  void record(std::string what) {
    std::lock_guard<std::mutex> lock(mutex_);
    calls_.push_back({std::move(what), sdk::Thread::current()});
  }
  mutable std::mutex mutex_;
  std::vector<Call> calls_;
};

// Loads nothing: the tests make the client calls themselves and need only an object and a request
// to pass along.
class NoProtocol : public sdk::URLProtocol {
 public:
  NoProtocol() : URLProtocol(sdk::URLRequest(sdk::URL::URLWithString("http://a.com/")), nullptr, nullptr) {}
  void startLoading() override {}
  void stopLoading() override {}
};

// The calls come from the loading thread.
bool waitUntil(const std::function<bool()>& condition) { return sdk_test::WaitUntil(condition, 10); }

// A loading thread whose run loop runs in the mode the test chooses.
class ThreadURLProtocolClientTest : public testing::Test {
 protected:
  void SetUp() override {
    // Each turn reads the mode anew and runs for at most 5 ms, so that a changed mode or a cancel
    // is noticed soon.
    loading_ = sdk::Thread::create("loading", [this] {
      while (!sdk::Thread::current()->isCancelled()) {
        std::string mode = loopMode();
        // A run that ends as finished may not have used up its time; the short sleep keeps the
        // loop from spinning.
        if (sdk::RunLoop::current().runMode(mode, sdk::Clock::now() + 0.005) == sdk::RunLoop::RunResult::kFinished)
          std::this_thread::sleep_for(std::chrono::milliseconds(1));
      }
    });
    ASSERT_TRUE(loading_->start());
  }
  void TearDown() override {
    // The thread's loop ends only once it is cancelled, so a join before this would not return.
    // The thread uses the fixture and must end before it goes.
    loading_->cancel();
    loading_->join();
  }
  // Runs the loading thread's loop in `mode` from now on.
  void runLoadingThreadIn(const std::string& mode) {
    {
      // Released before the waiting perform below: the loading thread takes this mutex each turn
      // to read the mode, and would otherwise never reach the block.
      std::lock_guard<std::mutex> lock(modeMutex_);
      mode_ = mode;
    }
    loading_->perform([] {}, true, {mode});  // returns once the loop runs in that mode
  }
  // The load starts on the loading thread, inside a block run in `mode`.
  void start(const std::string& mode) {
    // The mode comes first, because the waiting perform below is queued for it alone and would not
    // return while the loop ran in another.
    runLoadingThreadIn(mode);
    loading_->perform([this] { wrapper_->URLProtocolWillStartLoadingRequest(protocol_, protocol_->request()); }, true,
                      {mode});
  }
  std::shared_ptr<const sdk::URLResponse> response() const {
    return std::make_shared<sdk::URLResponse>(sdk::URL::URLWithString("http://a.com/"), "text/html", 3, "");
  }

  std::string loopMode() {
    std::lock_guard<std::mutex> lock(modeMutex_);
    return mode_;
  }

  // Guards mode_, written by the test's thread and read by the loading thread.
  std::mutex modeMutex_;
  std::string mode_ = sdk::kDefaultRunLoopMode;
  std::shared_ptr<sdk::Thread> loading_;
  std::shared_ptr<NoProtocol> protocol_ = std::make_shared<NoProtocol>();
  std::shared_ptr<RecordingClient> client_ = std::make_shared<RecordingClient>();
  // Declared after client_, which its initialiser uses: members are initialised in the order of
  // declaration.
  std::shared_ptr<ThreadURLProtocolClient> wrapper_ = ThreadURLProtocolClient::wrapperForClient(client_);
};

const std::vector<std::string> kALoad = {"response text/html 1", "data one", "data two", "data three", "finish"};

TEST_F(ThreadURLProtocolClientTest, CallsFromAnotherThreadReachTheClientOnTheLoadingThreadInOrder) {
  start(sdk::kDefaultRunLoopMode);
  // A load started in the default mode lists that mode once, not twice.
  EXPECT_EQ(wrapper_->modes(), sdk::RunLoopModes{sdk::kDefaultRunLoopMode});
  EXPECT_EQ(wrapper_->thread(), loading_);
  std::thread proxy([this] {
    wrapper_->URLProtocolDidReceiveResponse(protocol_, response(), sdk::kURLCacheStorageAllowedInMemoryOnly);
    for (const char* piece : {"one", "two", "three"}) wrapper_->URLProtocolDidLoadData(protocol_, piece);
    wrapper_->URLProtocolDidFinishLoading(protocol_);
  });
  // The join shows only that the calls were made; their arrival on the loading thread is waited
  // for next.
  proxy.join();
  ASSERT_TRUE(waitUntil([this] { return client_->calls().size() == kALoad.size(); }));
  EXPECT_EQ(client_->names(), kALoad);
  for (const RecordingClient::Call& call : client_->calls()) EXPECT_EQ(call.thread, loading_) << call.what;
  // The state is the last call's value alone: the bits of response, data and finish joined would
  // give 4 + 8 + 16 = 28, not 16.
  EXPECT_EQ(wrapper_->state(), ThreadURLProtocolClient::kFinished);
}

TEST_F(ThreadURLProtocolClientTest, ACallOnTheLoadingThreadReachesTheClientBeforeItReturns) {
  start(sdk::kDefaultRunLoopMode);
  std::vector<std::string> seenOnReturn;
  loading_->perform(
      [&] {
        auto cached = std::make_shared<sdk::CachedURLResponse>(response(), "body");
        wrapper_->URLProtocolCachedResponseIsValid(protocol_, cached);
        // Read while this block still occupies the loading thread, so a call that had been queued
        // instead of made at once could not be in the record yet.
        seenOnReturn = client_->names();
      },
      true);
  EXPECT_EQ(seenOnReturn, std::vector<std::string>{"cached body"});
}

TEST_F(ThreadURLProtocolClientTest, ALoadStartedInAnotherModeIsServedInThatModeAndInTheDefaultMode) {
  start(kOtherMode);
  EXPECT_EQ(wrapper_->modes(), (sdk::RunLoopModes{sdk::kDefaultRunLoopMode, kOtherMode}));

  std::thread([this] {
    wrapper_->URLProtocolDidReceiveResponse(protocol_, response(), sdk::kURLCacheStorageAllowedInMemoryOnly);
    wrapper_->URLProtocolDidLoadData(protocol_, "one");
  }).join();
  // Both calls must arrive before the mode changes. Otherwise they could be delivered in the
  // default mode and the test would pass without kOtherMode being served.
  ASSERT_TRUE(waitUntil([this] { return client_->calls().size() == 2; }));

  runLoadingThreadIn(sdk::kDefaultRunLoopMode);
  std::thread([this] {
    wrapper_->URLProtocolDidLoadData(protocol_, "two");
    wrapper_->URLProtocolDidLoadData(protocol_, "three");
    wrapper_->URLProtocolDidFinishLoading(protocol_);
  }).join();
  ASSERT_TRUE(waitUntil([this] { return client_->calls().size() == kALoad.size(); }));
  EXPECT_EQ(client_->names(), kALoad);
  for (const RecordingClient::Call& call : client_->calls()) EXPECT_EQ(call.thread, loading_) << call.what;
}

TEST_F(ThreadURLProtocolClientTest, EveryCallbackIsPassedOnWithItsArguments) {
  start(sdk::kDefaultRunLoopMode);
  sdk::URLRequest redirect(sdk::URL::URLWithString("http://b.com/"));
  sdk::URLProtectionSpace space("a.com", 80, "http", "realm", sdk::kURLAuthenticationMethodHTTPBasic);
  auto challenge =
      std::make_shared<sdk::URLAuthenticationChallenge>(space, std::nullopt, 0, nullptr, std::nullopt, nullptr);
  std::thread([&] {
    wrapper_->URLProtocolWasRedirectedToRequest(protocol_, redirect, response());
    wrapper_->URLProtocolDidReceiveAuthenticationChallenge(protocol_, challenge);
    wrapper_->URLProtocolDidCancelAuthenticationChallenge(protocol_, challenge);
    wrapper_->URLProtocolDidLoadChangedData(protocol_, "<s>page", "page");
    wrapper_->URLProtocolDidFailWithError(protocol_, sdk::Error(sdk::kURLErrorDomain, -1001));
  }).join();
  ASSERT_TRUE(waitUntil([this] { return client_->calls().size() == 5; }));
  EXPECT_EQ(client_->names(), (std::vector<std::string>{"redirect http://b.com/", "challenge", "cancel challenge",
                                                        "changed data <s>page received as page", "fail -1001"}));
  EXPECT_EQ(wrapper_->state(), ThreadURLProtocolClient::kFailed);
  // This is called off the loading thread, yet the state has to change before it returns.
  wrapper_->URLProtocolDidStopLoadingRequest(protocol_, protocol_->request());
  EXPECT_EQ(wrapper_->state(), ThreadURLProtocolClient::kStopped);
}

TEST_F(ThreadURLProtocolClientTest, AQueuedCallKeepsTheWrapperAlive) {
  start(kOtherMode);
  runLoadingThreadIn("Elsewhere");  // the queued call waits
  std::weak_ptr<ThreadURLProtocolClient> weak = wrapper_;
  // Queued for the default mode and kOtherMode, neither of which runs while the loop is in
  // "Elsewhere".
  wrapper_->URLProtocolDidFinishLoading(protocol_);
  // Drops the fixture's reference, so that the queued call alone keeps the wrapper.
  wrapper_.reset();
  EXPECT_FALSE(weak.expired());
  runLoadingThreadIn(kOtherMode);
  ASSERT_TRUE(waitUntil([this] { return client_->calls().size() == 1; }));
  // Waited for separately, since the queued block may be destroyed a moment after the client has
  // recorded its call.
  EXPECT_TRUE(waitUntil([&] { return weak.expired(); }));
}

}  // namespace
}  // namespace zarvo
