#include "sdk/foundation/url_loader.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <future>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "sdk/foundation/testing/test_url_protocol.h"
#include "sdk/foundation/url_cache.h"
#include "sdk/foundation/url_response.h"

namespace sdk {
namespace {

using sdk_test::RecordingURLLoaderDelegate;
using sdk_test::RunMainLoopUntil;
using sdk_test::TestURLPage;
using sdk_test::TestURLProtocolTable;
using sdk_test::TestURLStep;
using Events = std::vector<std::string>;

// A shared cache that keeps what it is given, in memory, and remembers every store.
class RecordingCache : public URLCache {
 public:
  RecordingCache() : URLCache(1 << 20, 0, "") {}

  struct Store {
    std::string url;
    std::shared_ptr<const CachedURLResponse> cached;
  };

  void put(const std::string& url, std::shared_ptr<const CachedURLResponse> cached) {
    std::lock_guard<std::mutex> lock(mutex_);
    kept_[url] = std::move(cached);
  }
  std::vector<Store> stores() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return stores_;
  }

  std::shared_ptr<const CachedURLResponse> cachedResponseForRequest(const URLRequest& request) override {
    std::lock_guard<std::mutex> lock(mutex_);
    auto it = kept_.find(request.url().absoluteString());
    return it == kept_.end() ? nullptr : it->second;
  }
  void storeCachedResponse(const std::shared_ptr<const CachedURLResponse>& cached, const URLRequest& request) override {
    std::lock_guard<std::mutex> lock(mutex_);
    stores_.push_back({request.url().absoluteString(), cached});
  }

 private:
  mutable std::mutex mutex_;
  std::map<std::string, std::shared_ptr<const CachedURLResponse>> kept_;
  std::vector<Store> stores_;
};

class URLLoaderTest : public ::testing::Test {
 protected:
  void TearDown() override {
    for (auto& table : registered_) URLProtocol::unregisterClass(table->protocolClass());
    URLCache::setSharedURLCache(nullptr);
  }

  std::shared_ptr<TestURLProtocolTable> registerTable(const std::string& name) {
    auto table = TestURLProtocolTable::create(name);
    URLProtocol::registerClass(table->protocolClass());
    registered_.push_back(table);
    return table;
  }

  // Loads the request with the delegate called on the main thread, and waits for its end.
  std::shared_ptr<URLLoader> load(const URLRequest& request, const std::shared_ptr<RecordingURLLoaderDelegate>& owner) {
    URLLoader::Options options;
    options.deliver = URLLoader::deliverOn(Thread::mainThread());
    std::shared_ptr<URLLoader> loader = URLLoader::start(request, owner, options);
    EXPECT_TRUE(RunMainLoopUntil([&] { return owner->ended(); }));
    return loader;
  }

  // Waits until every load of the table has been stopped.
  static bool allStopped(const std::shared_ptr<TestURLProtocolTable>& table) {
    return RunMainLoopUntil([&] {
      for (const auto& load : table->loads())
        if (load.stops == 0) return false;
      return true;
    });
  }

  std::vector<std::shared_ptr<TestURLProtocolTable>> registered_;
};

URLRequest Request(const std::string& url) { return URLRequest(URL::URLWithString(url)); }

TEST_F(URLLoaderTest, TheClassRegisteredLastIsAskedFirst) {
  auto first = registerTable("first");
  first->add("test://a/x", TestURLPage("first"));
  auto second = registerTable("second");
  second->add("test://a/x", TestURLPage("second"));

  auto owner = std::make_shared<RecordingURLLoaderDelegate>();
  load(Request("test://a/x"), owner);
  EXPECT_EQ(owner->events(), (Events{"send test://a/x", "response 200", "data second", "finish"}));
  EXPECT_TRUE(first->loads().empty());

  // Registering the first again puts it in front.
  URLProtocol::registerClass(first->protocolClass());
  auto again = std::make_shared<RecordingURLLoaderDelegate>();
  load(Request("test://a/x"), again);
  EXPECT_EQ(again->events()[2], "data first");
}

TEST_F(URLLoaderTest, SystemClassesAreAskedAfterEveryRegisteredClass) {
  auto before = registerTable("registered before");
  before->add("test://both", TestURLPage("before"));
  auto system = TestURLProtocolTable::create("system");
  system->add("test://both", TestURLPage("system"));
  system->add("test://system", TestURLPage("system only"));
  URLProtocol::registerSystemClass(system->protocolClass());
  URLProtocol::registerSystemClass(system->protocolClass());  // again: no change
  auto after = registerTable("registered after");

  auto owner = std::make_shared<RecordingURLLoaderDelegate>();
  load(Request("test://both"), owner);
  EXPECT_EQ(owner->events()[2], "data before");
  auto only = std::make_shared<RecordingURLLoaderDelegate>();
  load(Request("test://system"), only);
  EXPECT_EQ(only->events()[2], "data system only");
  std::vector<std::shared_ptr<URLProtocolClass>> classes = URLProtocol::registeredClasses();
  ASSERT_GE(classes.size(), 3u);
  EXPECT_EQ(classes[0], after->protocolClass());
  EXPECT_EQ(classes[1], before->protocolClass());
  EXPECT_EQ(std::count(classes.begin(), classes.end(), system->protocolClass()), 1);
  EXPECT_EQ(classes.back(), system->protocolClass());
  URLProtocol::unregisterClass(system->protocolClass());
  classes = URLProtocol::registeredClasses();
  EXPECT_EQ(std::count(classes.begin(), classes.end(), system->protocolClass()), 0);
}

TEST_F(URLLoaderTest, TheOwnerDecidesWhatTheLoadsCacheKeeps) {
  // The owner's answer is what the cache of the load (not the shared one) gets.
  class Owner : public RecordingURLLoaderDelegate {
   public:
    std::function<std::shared_ptr<const CachedURLResponse>(const std::shared_ptr<const CachedURLResponse>&)> answer;
    std::shared_ptr<const CachedURLResponse> willCacheResponse(
        URLLoader&, const std::shared_ptr<const CachedURLResponse>& cached) override {
      offered = cached;
      return answer(cached);
    }
    std::shared_ptr<const CachedURLResponse> offered;
  };
  auto shared = std::make_shared<RecordingCache>();
  URLCache::setSharedURLCache(shared);
  auto own = std::make_shared<RecordingCache>();
  auto table = registerTable("pages");
  table->add("test://page", {TestURLStep::Response(200, {}, kURLCacheStorageAllowed), TestURLStep::Data("body"),
                             TestURLStep::Finish()});
  auto run = [&](auto answer) {
    auto owner = std::make_shared<Owner>();
    owner->answer = answer;
    URLLoader::Options options;
    options.deliver = URLLoader::deliverOn(Thread::mainThread());
    options.cache = own;
    URLLoader::start(Request("test://page"), owner, options);
    EXPECT_TRUE(RunMainLoopUntil([&] { return owner->ended(); }));
    EXPECT_EQ(owner->events().back(), "finish");
    return owner;
  };
  auto kept = run([](const std::shared_ptr<const CachedURLResponse>& cached) { return cached; });
  ASSERT_TRUE(kept->offered);
  EXPECT_EQ(kept->offered->data(), "body");
  run([](const std::shared_ptr<const CachedURLResponse>&) { return nullptr; });
  run([](const std::shared_ptr<const CachedURLResponse>& cached) {
    return std::make_shared<CachedURLResponse>(cached->response(), "changed");
  });
  std::vector<RecordingCache::Store> stores = own->stores();
  ASSERT_EQ(stores.size(), 2u);
  EXPECT_EQ(stores[0].cached->data(), "body");
  EXPECT_EQ(stores[1].cached->data(), "changed");
  EXPECT_TRUE(shared->stores().empty());
}

TEST_F(URLLoaderTest, ARedirectReachesAnotherProtocolWithThePropertiesOfTheRequest) {
  auto pages = registerTable("pages");
  pages->add("b://two/page", TestURLPage("landed"));
  auto redirector = registerTable("redirector");
  redirector->add("a://one/start", {TestURLStep::Redirect("b://two/page", 301)});

  auto marker = std::make_shared<int>(7);
  URLRequest request = Request("a://one/start");
  URLProtocol::setProperty(Value(42), "Identifier", request);
  URLProtocol::setWeakProperty(marker, "Delegate", request);
  request.setValue("yes", "X-Test");

  auto owner = std::make_shared<RecordingURLLoaderDelegate>();
  load(request, owner);
  EXPECT_EQ(owner->events(),
            (Events{"send a://one/start", "redirect 301 b://two/page", "response 200", "data landed", "finish"}));
  ASSERT_EQ(redirector->loads().size(), 1u);
  ASSERT_EQ(pages->loads().size(), 1u);
  for (const URLRequest& seen : {redirector->loads()[0].request, pages->loads()[0].request}) {
    EXPECT_EQ(URLProtocol::propertyForKey("Identifier", seen).integerValue(), 42);
    EXPECT_EQ(URLProtocol::weakPropertyForKey<int>("Delegate", seen), marker);
    EXPECT_EQ(seen.valueForHTTPHeaderField("x-test").value_or(""), "yes");
  }
  EXPECT_TRUE(pages->loads()[0].startedOnLoadingThread);
  EXPECT_TRUE(allStopped(redirector));
  EXPECT_TRUE(allStopped(pages));
  EXPECT_EQ(redirector->loads()[0].stops, 1);
  EXPECT_EQ(pages->loads()[0].stops, 1);
}

TEST_F(URLLoaderTest, WeakPropertiesDoNotKeepTheirObjectAlive) {
  URLRequest request = Request("test://x");
  auto object = std::make_shared<std::string>("delegate");
  URLProtocol::setWeakProperty(object, "Delegate", request);
  URLRequest copy = request;
  EXPECT_EQ(URLProtocol::weakPropertyForKey<std::string>("Delegate", copy), object);
  EXPECT_EQ(URLProtocol::weakPropertyForKey<int>("Delegate", copy), nullptr);  // another type
  EXPECT_TRUE(URLProtocol::propertyForKey("Delegate", copy).isNull());
  object.reset();
  EXPECT_EQ(URLProtocol::weakPropertyForKey<std::string>("Delegate", copy), nullptr);
  URLProtocol::removePropertyForKey("Delegate", copy);
  URLProtocol::setProperty(Value("v"), "Delegate", copy);
  EXPECT_EQ(URLProtocol::propertyForKey("Delegate", copy).string(), "v");
  EXPECT_TRUE(URLProtocol::propertyForKey("Delegate", request).isNull()) << "copies are independent";
}

TEST_F(URLLoaderTest, CallbacksReachTheOwnerInOrderOnItsThreadFromAnyProtocolThread) {
  auto table = registerTable("pages");
  std::vector<TestURLStep> steps = {TestURLStep::Response(200)};
  for (int i = 0; i < 50; ++i) steps.push_back(TestURLStep::Data(std::to_string(i)));
  steps.push_back(TestURLStep::Finish());
  table->add("test://ordered", steps);
  // The protocol calls its client from a thread of its own; the calls still arrive in order.
  auto worker = Thread::create("protocol-worker");
  ASSERT_TRUE(worker->start());
  table->setStepThread(worker);

  auto owner = std::make_shared<RecordingURLLoaderDelegate>();
  bool onMain = true;
  owner->onEvent = [&](URLLoader&, const std::string&) { onMain = onMain && Thread::isMainThread(); };
  load(Request("test://ordered"), owner);
  // Pieces that come while an earlier one waits for the owner's thread arrive joined to
  // it: the bytes keep their order, and none comes after the end.
  Events events = owner->events();
  ASSERT_GE(events.size(), 4u);
  EXPECT_EQ(events[0], "send test://ordered");
  EXPECT_EQ(events[1], "response 200");
  EXPECT_EQ(events.back(), "finish");
  std::string body, expected;
  for (size_t i = 2; i + 1 < events.size(); ++i) {
    ASSERT_EQ(events[i].rfind("data ", 0), 0u) << events[i];
    body += events[i].substr(5);
  }
  for (int i = 0; i < 50; ++i) expected += std::to_string(i);
  EXPECT_EQ(body, expected);
  EXPECT_TRUE(onMain);
  EXPECT_TRUE(allStopped(table));
  worker->cancel();
}

// A protocol that gives its whole answer inside startLoading, in one turn of the loading
// thread: the response, kBurstPieces pieces of body, then the end ("burst://ok") or a
// failure ("burst://fail").
constexpr int kBurstPieces = 40;

std::string BurstPiece(int i) { return std::to_string(i) + std::string(size_t(1000 + i), char('a' + i % 26)); }

// A 200 response the cache may not keep, from a protocol to its client.
void RespondOK(URLProtocol& protocol) {
  protocol.client()->URLProtocolDidReceiveResponse(
      protocol.shared_from_this(),
      std::make_shared<HTTPURLResponse>(protocol.request().url(), 200, "HTTP/1.1", HTTPHeaderFields()),
      kURLCacheStorageNotAllowed);
}

class BurstProtocol : public URLProtocol {
 public:
  using URLProtocol::URLProtocol;
  static bool canInitWithRequest(const URLRequest& request) { return request.url().scheme() == "burst"; }
  void startLoading() override {
    auto me = shared_from_this();
    RespondOK(*this);
    for (int i = 0; i < kBurstPieces; ++i) client()->URLProtocolDidLoadOwnedData(me, BurstPiece(i));
    if (request().url().host() == "fail") {
      client()->URLProtocolDidFailWithError(me, Error::URLError(kURLErrorNetworkConnectionLost, request().url()));
    } else {
      client()->URLProtocolDidFinishLoading(me);
    }
  }
  void stopLoading() override {}
};

// The calls one turn of the loading thread makes wake the delegate's thread once; the
// pieces still reach it one by one, whole and in order, before the load's end or failure.
TEST_F(URLLoaderTest, PiecesOfOneTurnReachTheOwnerInOneDeliveryInOrder) {
  struct Case {
    std::string url;
    std::string last;
  };
  for (const Case& c : {Case{"burst://ok", "finish"}, Case{"burst://fail", "fail -1005"}}) {
    SCOPED_TRACE(c.url);
    auto owner = std::make_shared<RecordingURLLoaderDelegate>();
    // An owner's thread that is always free: each delivery runs as soon as it is queued.
    std::atomic<int> deliveries{0};
    URLLoader::Options options;
    options.protocolClasses = std::vector<std::shared_ptr<URLProtocolClass>>{URLProtocolClassOf<BurstProtocol>()};
    options.deliver = [&deliveries](std::function<void()> call) {
      ++deliveries;
      call();
    };
    std::shared_ptr<URLLoader> loader = URLLoader::start(Request(c.url), owner, options);
    ASSERT_TRUE(RunMainLoopUntil([&] { return owner->ended(); }));
    Events expected = {"send " + c.url, "response 200"};
    for (int i = 0; i < kBurstPieces; ++i) expected.push_back("data " + BurstPiece(i));
    expected.push_back(c.last);
    EXPECT_EQ(owner->events(), expected);
    // The request; then the response, the pieces and the end, given in one turn.
    EXPECT_EQ(deliveries.load(), 2);
  }
}

// How long a lone response waits for what follows it, written as its value rather than
// read from the loader's constant, so that a hold changed in the loader fails the tests.
constexpr double kLoneResponseHold = 0.002;

// A protocol that gives its response inside startLoading and then its body and end: in the
// next turn of the loading thread ("split://body"), a millisecond after the lone response's
// hold is over ("split://late"), or never, until it is stopped ("split://none"), as a
// server that writes a response's header and its body apart.
class SplitProtocol : public URLProtocol {
 public:
  using URLProtocol::URLProtocol;
  static bool canInitWithRequest(const URLRequest& request) { return request.url().scheme() == "split"; }
  void startLoading() override {
    RespondOK(*this);
    const std::string host = request().url().host().value_or("");
    if (host == "none") return;
    std::weak_ptr<URLProtocol> weak = shared_from_this();
    auto rest = [weak] {
      auto me = weak.lock();
      if (!me) return;
      me->client()->URLProtocolDidLoadOwnedData(me, "body");
      me->client()->URLProtocolDidFinishLoading(me);
    };
    if (host == "body") {
      RunLoop::current().perform(rest);
      return;
    }
    // The response's hold starts in the loading thread's next turn, when its outbox is
    // sent on; the body's time is counted from a moment after that, in the turn's next
    // perform. Timers fire in the order of their dates, however late the thread turns.
    RunLoop::current().perform(
        [rest] { RunLoop::current().performAfterDelay(kLoneResponseHold + 0.001, rest, nullptr); });
  }
  void stopLoading() override {}
};

// A response that would reach its owner alone waits a moment for what comes next, and
// goes with it in one delivery when it comes within that moment; a body that comes later
// goes after the response, which did not wait for it; one whose body does not come reaches
// its owner all the same.
TEST_F(URLLoaderTest, AResponseGoesToItsOwnerWithTheBodyThatFollowsItOrAloneAfterAMoment) {
  std::atomic<int> deliveries{0};
  URLLoader::Options options;
  options.protocolClasses = std::vector<std::shared_ptr<URLProtocolClass>>{URLProtocolClassOf<SplitProtocol>()};
  auto onMain = URLLoader::deliverOn(Thread::mainThread());
  options.deliver = [&deliveries, onMain](std::function<void()> call) {
    ++deliveries;
    onMain(std::move(call));
  };
  const struct Case {
    const char* url;
    int deliveries;  // the request's question first
  } cases[] = {
      {"split://body", 2},  // then the response with the body and the end
      {"split://late", 3},  // then the response alone, then the body with the end
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.url);
    deliveries = 0;
    auto owner = std::make_shared<RecordingURLLoaderDelegate>();
    std::shared_ptr<URLLoader> loader = URLLoader::start(Request(c.url), owner, options);
    ASSERT_TRUE(RunMainLoopUntil([&] { return owner->ended(); }));
    EXPECT_EQ(owner->events(), (Events{std::string("send ") + c.url, "response 200", "data body", "finish"}));
    EXPECT_EQ(deliveries.load(), c.deliveries);
  }

  auto waiting = std::make_shared<RecordingURLLoaderDelegate>();
  std::shared_ptr<URLLoader> loader = URLLoader::start(Request("split://none"), waiting, options);
  ASSERT_TRUE(RunMainLoopUntil([&] { return waiting->events().size() == 2; }));
  EXPECT_EQ(waiting->events(), (Events{"send split://none", "response 200"}));
  loader->cancel();
}

// A protocol that gives, inside startLoading, kDeliverAtOnceBytes of body in
// kStreamPieces pieces, and then waits (at most kStreamWait) until its owner has been given
// the first of them before it gives one more piece and the end, as a network read
// draining a fast socket stays inside one call.
constexpr int kStreamPieces = 4;
constexpr auto kStreamWait = std::chrono::seconds(10);

std::string StreamPiece(int i) { return std::string(URLLoader::kDeliverAtOnceBytes / kStreamPieces, char('a' + i)); }

struct StreamState {
  std::mutex mutex;
  std::condition_variable changed;
  bool ownerHasData = false;
  bool ownerHadDataDuringTheCall = false;
  std::atomic<int> stops{0};
};

StreamState& Stream() {
  static StreamState state;
  return state;
}

class StreamProtocol : public URLProtocol {
 public:
  using URLProtocol::URLProtocol;
  static bool canInitWithRequest(const URLRequest& request) { return request.url().scheme() == "stream"; }
  void startLoading() override {
    auto me = shared_from_this();
    RespondOK(*this);
    for (int i = 0; i < kStreamPieces; ++i) client()->URLProtocolDidLoadOwnedData(me, StreamPiece(i));
    {
      std::unique_lock<std::mutex> lock(Stream().mutex);
      Stream().ownerHadDataDuringTheCall =
          Stream().changed.wait_for(lock, kStreamWait, [] { return Stream().ownerHasData; });
    }
    client()->URLProtocolDidLoadOwnedData(me, StreamPiece(kStreamPieces));
    client()->URLProtocolDidFinishLoading(me);
  }
  void stopLoading() override { ++Stream().stops; }
};

// Much body given in one call of the protocol reaches an owner on another thread while
// that call still runs, the pieces whole and in order, with the response before them and
// the end after them; an owner that cancels at its first piece hears nothing more.
TEST_F(URLLoaderTest, MuchBodyInOneCallReachesTheOwnerBeforeTheCallEnds) {
  for (bool cancelAtFirstPiece : {false, true}) {
    SCOPED_TRACE(cancelAtFirstPiece ? "cancelled at the first piece" : "to the end");
    {
      std::lock_guard<std::mutex> lock(Stream().mutex);
      Stream().ownerHasData = Stream().ownerHadDataDuringTheCall = false;
      Stream().stops = 0;
    }
    auto owner = std::make_shared<RecordingURLLoaderDelegate>();
    bool onMain = true;
    owner->onEvent = [&onMain, cancelAtFirstPiece](URLLoader& loader, const std::string& event) {
      onMain = onMain && Thread::isMainThread();
      if (event.rfind("data ", 0) != 0) return;
      if (cancelAtFirstPiece) loader.cancel();
      std::lock_guard<std::mutex> lock(Stream().mutex);
      Stream().ownerHasData = true;
      Stream().changed.notify_all();
    };
    URLLoader::Options options;
    options.protocolClasses = std::vector<std::shared_ptr<URLProtocolClass>>{URLProtocolClassOf<StreamProtocol>()};
    options.deliver = URLLoader::deliverOn(Thread::mainThread());
    std::shared_ptr<URLLoader> loader = URLLoader::start(Request("stream://fast"), owner, options);
    ASSERT_TRUE(RunMainLoopUntil([&] { return Stream().stops.load() == 1; }, 30));
    // Whatever the loading thread queued for the owner before it stopped the protocol.
    RunLoop::main().runUntilIdle();
    {
      std::lock_guard<std::mutex> lock(Stream().mutex);
      EXPECT_TRUE(Stream().ownerHadDataDuringTheCall);
    }
    Events events = owner->events();
    Events expected = {"send stream://fast", "response 200"};
    for (int i = 0; i <= (cancelAtFirstPiece ? 0 : kStreamPieces); ++i) expected.push_back("data " + StreamPiece(i));
    if (!cancelAtFirstPiece) expected.push_back("finish");
    EXPECT_TRUE(events == expected) << events.size() << " events";
    EXPECT_TRUE(onMain);
    EXPECT_EQ(Stream().stops.load(), 1);
  }
}

// A body in pieces of network-read size filled through URLLoader::takeBodyBuffer, each
// smaller than the one before, so that a kept piece handed out again with its old bytes
// would show them.
constexpr int kSparePieces = 6;

std::string SparePiece(int i) { return std::string(size_t(40000 - 3000 * i), char('a' + i)); }

class SpareBufferProtocol : public URLProtocol {
 public:
  using URLProtocol::URLProtocol;
  static bool canInitWithRequest(const URLRequest& request) { return request.url().scheme() == "spare"; }
  void startLoading() override {
    auto me = shared_from_this();
    RespondOK(*this);
    for (int i = 0; i < kSparePieces; ++i) {
      std::string piece = URLLoader::takeBodyBuffer();
      piece += SparePiece(i);
      client()->URLProtocolDidLoadOwnedData(me, std::move(piece));
    }
    client()->URLProtocolDidFinishLoading(me);
  }
  void stopLoading() override {}
};

// Pieces an owner on another thread was given come back, emptied, for the next bodies.
TEST_F(URLLoaderTest, PiecesAnOwnerWasGivenCarryTheNextBodiesEmptied) {
  // None left over from other loads (an empty string holds a few bytes in itself).
  while (URLLoader::takeBodyBuffer().capacity() > std::string().capacity()) {
  }
  for (int round = 0; round < 2; ++round) {
    SCOPED_TRACE(round);
    auto owner = std::make_shared<RecordingURLLoaderDelegate>();
    URLLoader::Options options;
    options.protocolClasses = std::vector<std::shared_ptr<URLProtocolClass>>{URLProtocolClassOf<SpareBufferProtocol>()};
    options.deliver = URLLoader::deliverOn(Thread::mainThread());
    std::shared_ptr<URLLoader> loader = URLLoader::start(Request("spare://body"), owner, options);
    ASSERT_TRUE(RunMainLoopUntil([&] { return owner->ended(); }));
    Events expected = {"send spare://body", "response 200"};
    for (int i = 0; i < kSparePieces; ++i) expected.push_back("data " + SparePiece(i));
    expected.push_back("finish");
    EXPECT_EQ(owner->events(), expected);
  }
  std::string spare = URLLoader::takeBodyBuffer();
  EXPECT_TRUE(spare.empty());
  EXPECT_GE(spare.capacity(), SparePiece(kSparePieces - 1).size());
}

TEST_F(URLLoaderTest, ADelegateCalledOnTheLoadingThreadGetsTheSameOrder) {
  auto table = registerTable("pages");
  table->add("test://direct", TestURLPage("body"));
  auto owner = std::make_shared<RecordingURLLoaderDelegate>();
  std::shared_ptr<Thread> loading = URLLoader::loadingThread();
  bool onLoadingThread = true;
  owner->onEvent = [&](URLLoader&, const std::string&) {
    onLoadingThread = onLoadingThread && Thread::current() == loading;
  };
  auto loader = URLLoader::start(Request("test://direct"), owner);
  ASSERT_TRUE(RunMainLoopUntil([&] { return owner->ended(); }));
  EXPECT_EQ(owner->events(), (Events{"send test://direct", "response 200", "data body", "finish"}));
  EXPECT_TRUE(onLoadingThread);
}

TEST_F(URLLoaderTest, AValidCachedResponseEndsTheLoadOnceWithItsBodyOnce) {
  auto cache = std::make_shared<RecordingCache>();
  URLCache::setSharedURLCache(cache);
  auto cachedResponse = std::make_shared<HTTPURLResponse>(URL::URLWithString("test://cached"), 203, "HTTP/1.1",
                                                          HTTPHeaderFields{{"Etag", "\"v1\""}});
  auto copy = std::make_shared<CachedURLResponse>(cachedResponse, "kept body");
  cache->put("test://cached", copy);
  auto table = registerTable("pages");
  table->add("test://cached", {TestURLStep::CachedResponseIsValid(), TestURLStep::Data("late"), TestURLStep::Finish()});

  auto owner = std::make_shared<RecordingURLLoaderDelegate>();
  load(Request("test://cached"), owner);
  ASSERT_TRUE(allStopped(table));
  EXPECT_EQ(owner->events(), (Events{"send test://cached", "response 203", "data kept body", "finish"}));
  EXPECT_EQ(owner->lastResponse(), cachedResponse);
  ASSERT_EQ(table->loads().size(), 1u);
  EXPECT_EQ(table->loads()[0].offered, copy);
  EXPECT_EQ(table->loads()[0].stops, 1);
  EXPECT_TRUE(cache->stores().empty()) << "a response from the cache is not stored again";
}

TEST_F(URLLoaderTest, TheCacheIsNotOfferedWhenThePolicyIgnoresLocalData) {
  auto cache = std::make_shared<RecordingCache>();
  URLCache::setSharedURLCache(cache);
  cache->put("test://c", std::make_shared<CachedURLResponse>(
                             std::make_shared<URLResponse>(URL::URLWithString("test://c"), "text/plain", 1, ""), "x"));
  auto table = registerTable("pages");
  table->add("test://c", TestURLPage("fresh"));
  for (int64_t policy : {0, 1, 2, 3, 4, 5}) {
    auto owner = std::make_shared<RecordingURLLoaderDelegate>();
    URLRequest request = Request("test://c");
    request.setCachePolicy(policy);
    load(request, owner);
    bool offered = table->loads().back().offered != nullptr;
    EXPECT_EQ(offered, policy != 1 && policy != 4) << "policy " << policy;
  }
}

TEST_F(URLLoaderTest, TheStoragePolicyDecidesWhatTheSharedCacheIsGiven) {
  auto cache = std::make_shared<RecordingCache>();
  URLCache::setSharedURLCache(cache);
  auto table = registerTable("pages");
  table->add("test://allowed", {TestURLStep::Response(200, {}, kURLCacheStorageAllowed), TestURLStep::Data("ab"),
                                TestURLStep::Data("cd"), TestURLStep::Finish()});
  table->add("test://memory", {TestURLStep::Response(200, {}, kURLCacheStorageAllowedInMemoryOnly),
                               TestURLStep::Data("m"), TestURLStep::Finish()});
  table->add("test://never", {TestURLStep::Response(200, {}, kURLCacheStorageNotAllowed), TestURLStep::Data("n"),
                              TestURLStep::Finish()});
  table->add("test://failed", {TestURLStep::Response(200, {}, kURLCacheStorageAllowed), TestURLStep::Data("f"),
                               TestURLStep::Fail(kURLErrorNetworkConnectionLost)});
  // A body is kept up to a twentieth of the cache's capacity.
  const size_t share = (1 << 20) / URLLoader::kCacheShareDivisor;
  table->add("test://share", {TestURLStep::Response(200, {}, kURLCacheStorageAllowed),
                              TestURLStep::Data(std::string(share, 's')), TestURLStep::Finish()});
  table->add("test://huge",
             {TestURLStep::Response(200, {}, kURLCacheStorageAllowed), TestURLStep::Data(std::string(share, 'h')),
              TestURLStep::Data("h"), TestURLStep::Finish()});
  for (const char* url :
       {"test://allowed", "test://memory", "test://never", "test://failed", "test://share", "test://huge"}) {
    load(Request(url), std::make_shared<RecordingURLLoaderDelegate>());
  }
  std::vector<RecordingCache::Store> stores = cache->stores();
  ASSERT_EQ(stores.size(), 3u);
  EXPECT_EQ(stores[0].url, "test://allowed");
  EXPECT_EQ(stores[0].cached->data(), "abcd");
  EXPECT_EQ(stores[0].cached->storagePolicy(), kURLCacheStorageAllowed);
  EXPECT_EQ(stores[0].cached->response()->asHTTP()->statusCode(), 200);
  EXPECT_EQ(stores[1].url, "test://memory");
  EXPECT_EQ(stores[1].cached->storagePolicy(), kURLCacheStorageAllowedInMemoryOnly);
  EXPECT_EQ(stores[2].url, "test://share");
  EXPECT_EQ(stores[2].cached->data().size(), share);
}

TEST_F(URLLoaderTest, StopLoadingComesOncePerLoadAlsoAfterACancel) {
  auto table = registerTable("pages");
  std::vector<TestURLStep> endless = {TestURLStep::Response(200)};
  for (int i = 0; i < 1000; ++i) endless.push_back(TestURLStep::Data("piece"));
  table->add("test://endless", endless);
  table->add("test://short", TestURLPage("done"));

  auto owner = std::make_shared<RecordingURLLoaderDelegate>();
  URLLoader::Options options;
  options.deliver = URLLoader::deliverOn(Thread::mainThread());
  std::shared_ptr<URLLoader> loader = URLLoader::start(Request("test://endless"), owner, options);
  size_t eventsAtCancel = 0;
  owner->onEvent = [&](URLLoader& l, const std::string& event) {
    if (event.rfind("data piece", 0) == 0 && eventsAtCancel == 0) {
      l.cancel();
      eventsAtCancel = owner->events().size();
    }
  };
  ASSERT_TRUE(allStopped(table));
  // Whatever was queued for the owner before the cancel is not delivered after it.
  RunMainLoopUntil([] { return false; }, 0.2);
  EXPECT_EQ(owner->events().size(), eventsAtCancel);
  EXPECT_FALSE(owner->ended());
  loader->cancel();  // a second cancel changes nothing

  auto finished = std::make_shared<RecordingURLLoaderDelegate>();
  std::shared_ptr<URLLoader> done = load(Request("test://short"), finished);
  done->cancel();  // after the end
  ASSERT_TRUE(allStopped(table));
  RunMainLoopUntil([] { return false; }, 0.1);
  for (const auto& l : table->loads()) EXPECT_EQ(l.stops, 1) << l.request.url().absoluteString();
  EXPECT_EQ(finished->events().back(), "finish");
}

TEST_F(URLLoaderTest, RequestsNoProtocolTakesFail) {
  auto owner = std::make_shared<RecordingURLLoaderDelegate>();
  load(Request("nobody://takes/this"), owner);
  EXPECT_EQ(owner->events(), (Events{"send nobody://takes/this", "fail -1002"}));
  EXPECT_EQ(owner->lastError().domain(), kURLErrorDomain);
  EXPECT_EQ(owner->lastError().failingURL().absoluteString(), "nobody://takes/this");

  auto noURL = std::make_shared<RecordingURLLoaderDelegate>();
  load(URLRequest(), noURL);
  EXPECT_EQ(noURL->events().back(), "fail -1000");
}

TEST_F(URLLoaderTest, TheOwnerMayChangeOrRefuseRequestsAndRedirects) {
  auto table = registerTable("pages");
  table->add("test://wanted", TestURLPage("wanted"));
  table->add("test://moving", {TestURLStep::Redirect("test://wanted", 307)});

  // The first request changed.
  auto changer = std::make_shared<RecordingURLLoaderDelegate>();
  changer->onWillSend = [](const URLRequest& request, const std::shared_ptr<const URLResponse>&) {
    URLRequest changed = request;
    changed.setURL(URL::URLWithString("test://wanted"));
    return std::optional<URLRequest>(changed);
  };
  load(Request("test://asked"), changer);
  EXPECT_EQ(changer->events(), (Events{"send test://asked", "response 200", "data wanted", "finish"}));

  // A refused redirect: its response is the answer.
  auto refuser = std::make_shared<RecordingURLLoaderDelegate>();
  refuser->onWillSend = [](const URLRequest& request, const std::shared_ptr<const URLResponse>& redirect) {
    return redirect ? std::nullopt : std::optional<URLRequest>(request);
  };
  load(Request("test://moving"), refuser);
  EXPECT_EQ(refuser->events(), (Events{"send test://moving", "redirect 307 test://wanted", "response 307", "finish"}));
  EXPECT_EQ(table->loadsOf("test://wanted").size(), 1u);

  // A refused first request.
  auto refusesAll = std::make_shared<RecordingURLLoaderDelegate>();
  refusesAll->onWillSend = [](const URLRequest&, const std::shared_ptr<const URLResponse>&) {
    return std::optional<URLRequest>();
  };
  load(Request("test://wanted"), refusesAll);
  EXPECT_EQ(refusesAll->events(), (Events{"send test://wanted", "fail -999"}));
}

TEST_F(URLLoaderTest, TheSeventeenthRedirectFails) {
  auto table = registerTable("loop");
  table->add("test://loop", {TestURLStep::Redirect("test://loop")});
  auto owner = std::make_shared<RecordingURLLoaderDelegate>();
  load(Request("test://loop"), owner);
  Events events = owner->events();
  ASSERT_EQ(events.size(), 1u + URLLoader::kMaxRedirects + 1u);
  EXPECT_EQ(events[URLLoader::kMaxRedirects], "redirect 302 test://loop");
  EXPECT_EQ(events.back(), "fail -1007");
  EXPECT_TRUE(allStopped(table));
  EXPECT_EQ(table->loads().size(), size_t(URLLoader::kMaxRedirects + 1));
}

TEST_F(URLLoaderTest, ChallengesGoToTheOwnerAndItsAnswerToTheProtocol) {
  auto table = registerTable("secure");
  table->add("test://login", {TestURLStep::Challenge("realm"), TestURLStep::Challenge("realm"),
                              TestURLStep::Response(200), TestURLStep::Data("in"), TestURLStep::Finish()});
  table->add("test://refused", {TestURLStep::Challenge("other"), TestURLStep::Response(200), TestURLStep::Finish()});

  auto owner = std::make_shared<RecordingURLLoaderDelegate>();
  int asked = 0;
  owner->onChallenge = [&](const std::shared_ptr<const URLAuthenticationChallenge>& challenge) {
    EXPECT_EQ(challenge->protectionSpace().authenticationMethod(), kURLAuthenticationMethodHTTPBasic);
    EXPECT_EQ(challenge->failureResponse()->asHTTP()->statusCode(), 401);
    if (asked++ == 0) {
      challenge->sender()->useCredential(URLCredential("ann", "secret", kURLCredentialPersistenceNone), challenge);
    } else {
      challenge->sender()->continueWithoutCredentialForAuthenticationChallenge(challenge);
    }
  };
  load(Request("test://login"), owner);
  EXPECT_EQ(owner->events(), (Events{"send test://login", "challenge realm 0", "challenge realm 1", "response 200",
                                     "data in", "finish"}));
  EXPECT_EQ(table->loadsOf("test://login")[0].answers, (std::vector<std::string>{"credential ann", "continue"}));

  auto canceller = std::make_shared<RecordingURLLoaderDelegate>();
  canceller->onChallenge = [](const std::shared_ptr<const URLAuthenticationChallenge>& challenge) {
    challenge->sender()->cancelAuthenticationChallenge(challenge);
  };
  load(Request("test://refused"), canceller);
  EXPECT_EQ(canceller->events(), (Events{"send test://refused", "challenge other 0", "fail -1012"}));

  // Without an answer of its own, the owner lets the protocol handle the challenge.
  auto silent = std::make_shared<RecordingURLLoaderDelegate>();
  load(Request("test://refused"), silent);
  EXPECT_EQ(table->loadsOf("test://refused")[1].answers, (std::vector<std::string>{"default"}));
  EXPECT_EQ(silent->events().back(), "finish");
}

TEST_F(URLLoaderTest, ASessionMayAskItsOwnClassesInsteadOfTheRegistry) {
  auto registered = registerTable("registered");
  registered->add("test://both", TestURLPage("registered"));
  auto own = TestURLProtocolTable::create("own");
  own->add("test://both", TestURLPage("own"));
  auto owner = std::make_shared<RecordingURLLoaderDelegate>();
  URLLoader::Options options;
  options.deliver = URLLoader::deliverOn(Thread::mainThread());
  options.protocolClasses = std::vector<std::shared_ptr<URLProtocolClass>>{own->protocolClass()};
  auto loader = URLLoader::start(Request("test://both"), owner, options);
  ASSERT_TRUE(RunMainLoopUntil([&] { return owner->ended(); }));
  EXPECT_EQ(owner->events()[2], "data own");
  EXPECT_TRUE(registered->loads().empty());
  EXPECT_EQ(loader->currentRequest().url().absoluteString(), "test://both");
  EXPECT_EQ(loader->originalRequest().url().absoluteString(), "test://both");
}

// A class that loads "alias" URLs as the table's page: its canonical request is another
// request than the one asked for.
class AliasClass : public URLProtocolClass {
 public:
  explicit AliasClass(std::shared_ptr<URLProtocolClass> pages) : pages_(std::move(pages)) {}
  std::string name() const override { return "alias"; }
  bool canInitWithRequest(const URLRequest& request) const override {
    return request.url().absoluteString() == "alias://page";
  }
  URLRequest canonicalRequestForRequest(const URLRequest& request) const override {
    URLRequest canonical = request;
    canonical.setURL(URL::URLWithString("test://page"));
    return canonical;
  }
  std::shared_ptr<URLProtocol> create(const URLRequest& request, std::shared_ptr<const CachedURLResponse> cached,
                                      std::shared_ptr<URLProtocolClient> client) const override {
    return pages_->create(request, std::move(cached), std::move(client));
  }

 private:
  const std::shared_ptr<URLProtocolClass> pages_;
};

TEST_F(URLLoaderTest, TheCurrentRequestIsTheOriginalUntilAProtocolGivesItsCanonicalOne) {
  auto table = TestURLProtocolTable::create("pages");
  table->add("test://page", {TestURLStep::Response(200, {}, kURLCacheStorageAllowed), TestURLStep::Data("body"),
                             TestURLStep::Finish()});
  auto cache = std::make_shared<RecordingCache>();
  auto owner = std::make_shared<RecordingURLLoaderDelegate>();
  std::vector<std::string> seen;  // the current request's URL at each delegate call
  owner->onEvent = [&](URLLoader& loader, const std::string&) {
    seen.push_back(loader.currentRequest().url().absoluteString());
  };
  URLLoader::Options options;
  options.deliver = URLLoader::deliverOn(Thread::mainThread());
  options.protocolClasses =
      std::vector<std::shared_ptr<URLProtocolClass>>{std::make_shared<AliasClass>(table->protocolClass())};
  options.cache = cache;
  auto loader = URLLoader::start(Request("alias://page"), owner, options);
  ASSERT_TRUE(RunMainLoopUntil([&] { return owner->ended(); }));
  EXPECT_EQ(owner->events(), (std::vector<std::string>{"send alias://page", "response 200", "data body", "finish"}));
  EXPECT_EQ(seen, (std::vector<std::string>{"alias://page", "test://page", "test://page", "test://page"}));
  EXPECT_EQ(loader->currentRequest().url().absoluteString(), "test://page");
  EXPECT_EQ(loader->originalRequest().url().absoluteString(), "alias://page");
  // The URL cache keeps the body under the canonical request, the one it is asked with.
  std::vector<RecordingCache::Store> stores = cache->stores();
  ASSERT_EQ(stores.size(), 1u);
  EXPECT_EQ(stores[0].url, "test://page");
  EXPECT_EQ(stores[0].cached->data(), "body");
  ASSERT_EQ(table->loads().size(), 1u);
  EXPECT_EQ(table->loads()[0].request.url().absoluteString(), "test://page");
}

// Flow control: the owner's hold, and bytes the owner has not taken past their bound,
// reach the protocol as a pause, and their end as going on.
TEST_F(URLLoaderTest, TheOwnersHoldReachesEveryProtocolOfTheLoad) {
  auto redirector = registerTable("redirector");
  redirector->add("a://one/start", {TestURLStep::Redirect("b://two/page")});
  auto pages = registerTable("pages");
  pages->add("b://two/page", {TestURLStep::Response(200), TestURLStep::Data("x")});  // then waits

  auto owner = std::make_shared<RecordingURLLoaderDelegate>();
  URLLoader::Options options;
  options.deliver = URLLoader::deliverOn(Thread::mainThread());
  std::shared_ptr<URLLoader> loader = URLLoader::start(Request("a://one/start"), owner, options);
  loader->setPaused(true);
  loader->setPaused(true);
  ASSERT_TRUE(RunMainLoopUntil([&] { return owner->events().size() == 4; }));
  EXPECT_EQ(owner->events(), (Events{"send a://one/start", "redirect 302 b://two/page", "response 200", "data x"}));
  loader->setPaused(false);
  ASSERT_TRUE(RunMainLoopUntil([&] { return pages->loads().size() == 1 && pages->loads()[0].pauses.size() == 2; }));
  EXPECT_EQ(redirector->loads()[0].pauses, std::vector<bool>{true});
  EXPECT_EQ(pages->loads()[0].pauses, (std::vector<bool>{true, false}));
  loader->cancel();
  EXPECT_TRUE(allStopped(pages));
}

TEST_F(URLLoaderTest, BytesTheOwnerHasNotTakenHoldTheProtocolPastTheirBound) {
  const size_t half = URLLoader::kMaxUndeliveredBytes / 2 + 1;
  auto table = registerTable("pages");
  table->add("test://big", {TestURLStep::Response(200), TestURLStep::Data(std::string(half, 'a')),
                            TestURLStep::Data(std::string(half, 'b'))});  // then waits

  // The owner is busy with the response until the test lets it go.
  std::shared_ptr<Thread> busy = Thread::create("busy owner");
  busy->start();
  std::promise<void> letGo;
  std::shared_future<void> released = letGo.get_future().share();
  auto owner = std::make_shared<RecordingURLLoaderDelegate>();
  std::atomic<size_t> received{0};
  owner->onEvent = [&received, released](URLLoader&, const std::string& event) {
    if (event == "response 200") released.wait();
    if (event.rfind("data ", 0) == 0) received += event.size() - 5;
  };
  URLLoader::Options options;
  options.deliver = URLLoader::deliverOn(busy);
  std::shared_ptr<URLLoader> loader = URLLoader::start(Request("test://big"), owner, options);
  ASSERT_TRUE(RunMainLoopUntil([&] { return !table->loads().empty() && !table->loads()[0].pauses.empty(); }));
  EXPECT_EQ(received.load(), 0u);
  letGo.set_value();
  ASSERT_TRUE(RunMainLoopUntil([&] { return received.load() == 2 * half; }));
  ASSERT_TRUE(RunMainLoopUntil([&] { return table->loads()[0].pauses.size() == 2; }));
  EXPECT_EQ(table->loads()[0].pauses, (std::vector<bool>{true, false}));
  loader->cancel();
  EXPECT_TRUE(allStopped(table));
}

// A protocol that does nothing by itself: the test plays its client calls on the loading
// thread, the way a protocol answers from one of its run loop's callbacks.
class PlayedProtocol : public URLProtocol {
 public:
  using URLProtocol::URLProtocol;
  static bool canInitWithRequest(const URLRequest& request) { return request.url().scheme() == "played"; }
  void startLoading() override { Started().store(this); }
  void stopLoading() override { Stops()++; }
  static std::atomic<PlayedProtocol*>& Started() {
    static std::atomic<PlayedProtocol*> started{nullptr};
    return started;
  }
  static std::atomic<int>& Stops() {
    static std::atomic<int> stops{0};
    return stops;
  }
};

// Within a delivery batch the answer goes to its owner, and the protocol is stopped, when
// the batch closes: the owner has the whole answer while the loading thread has not
// turned again (it waits here for it), and the stop came before the batch's close
// returned, not in a later turn.
TEST_F(URLLoaderTest, ADeliveryBatchHandsOnTheAnswerAndStopsTheProtocolWhenItCloses) {
  std::shared_ptr<URLProtocolClass> played = URLProtocolClassOf<PlayedProtocol>();
  URLProtocol::registerClass(played);
  PlayedProtocol::Started() = nullptr;
  PlayedProtocol::Stops() = 0;
  auto owner = std::make_shared<RecordingURLLoaderDelegate>();
  URLLoader::Options options;
  options.deliver = URLLoader::deliverOn(Thread::mainThread());
  std::shared_ptr<URLLoader> loader = URLLoader::start(Request("played://a/"), owner, options);
  ASSERT_TRUE(RunMainLoopUntil([] { return PlayedProtocol::Started().load() != nullptr; }));

  std::atomic<bool> played_out{false};
  std::atomic<int> stopsInBatch{-1}, stopsAtClose{-1};
  std::atomic<bool> ownerHadItAll{false};
  URLLoader::loadingThread()->perform([&] {
    PlayedProtocol* protocol = PlayedProtocol::Started().load();
    {
      URLLoader::DeliveryBatch batch;
      std::shared_ptr<URLProtocol> self = protocol->shared_from_this();
      protocol->client()->URLProtocolDidReceiveResponse(
          self,
          std::make_shared<HTTPURLResponse>(URL::URLWithString("played://a/"), 200, "HTTP/1.1", HTTPHeaderFields()),
          kURLCacheStorageNotAllowed);
      protocol->client()->URLProtocolDidLoadData(self, "body");
      protocol->client()->URLProtocolDidFinishLoading(self);
      stopsInBatch = PlayedProtocol::Stops().load();
    }
    stopsAtClose = PlayedProtocol::Stops().load();
    // The main thread takes the answer while this turn of the loading thread goes on.
    auto until = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (!owner->ended() && std::chrono::steady_clock::now() < until) std::this_thread::yield();
    ownerHadItAll = owner->ended();
    played_out = true;
  });
  EXPECT_TRUE(RunMainLoopUntil([&] { return played_out.load(); }, 120));
  URLProtocol::unregisterClass(played);
  EXPECT_EQ(stopsInBatch.load(), 0);
  EXPECT_EQ(stopsAtClose.load(), 1);
  EXPECT_TRUE(ownerHadItAll.load());
  EXPECT_EQ(owner->events(), (Events{"send played://a/", "response 200", "data body", "finish"}));
}

}  // namespace
}  // namespace sdk
