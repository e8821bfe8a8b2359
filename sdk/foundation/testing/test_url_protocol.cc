/*
 * Plays scripted answers to URL loads and writes down what happened on both sides of the loader.
 * The table hands out one protocol class, which matches a request to a route and makes a protocol
 * object with its own copy of the script and a record shared with the table. Each protocol plays
 * its steps on one thread, where a step that does not end or suspend the script queues the next.
 * The table's mutex guards routes, settings and the list of loads, while a second mutex, shared by
 * the class and its protocols, guards what the records hold. The recording delegate stands at the
 * receiving end and turns each call into a line of text.
 */
#include "sdk/foundation/testing/test_url_protocol.h"

#include <thread>

namespace sdk_test {

using namespace sdk;

namespace {

TestURLStep StepOf(TestURLStep::Kind kind) {
  TestURLStep step;
  step.kind = kind;
  return step;
}

}  // namespace

TestURLStep TestURLStep::Response(int64_t status, HTTPHeaderFields headers, URLCacheStoragePolicy policy) {
  TestURLStep step = StepOf(Kind::kResponse);
  step.status = status;
  step.headers = std::move(headers);
  step.policy = policy;
  return step;
}

TestURLStep TestURLStep::Data(std::string bytes) {
  TestURLStep step = StepOf(Kind::kData);
  step.text = std::move(bytes);
  return step;
}

TestURLStep TestURLStep::Finish() { return StepOf(Kind::kFinish); }

TestURLStep TestURLStep::Fail(int64_t code) {
  TestURLStep step = StepOf(Kind::kFail);
  step.code = code;
  return step;
}

TestURLStep TestURLStep::Redirect(std::string location, int64_t status) {
  TestURLStep step = StepOf(Kind::kRedirect);
  step.text = std::move(location);
  step.status = status;
  return step;
}

TestURLStep TestURLStep::CachedResponseIsValid() { return StepOf(Kind::kCachedResponseIsValid); }

TestURLStep TestURLStep::Challenge(std::string realm) {
  TestURLStep step = StepOf(Kind::kChallenge);
  step.text = std::move(realm);
  return step;
}

std::vector<TestURLStep> TestURLPage(std::string body, int64_t status, HTTPHeaderFields headers) {
  return {TestURLStep::Response(status, std::move(headers)), TestURLStep::Data(std::move(body)), TestURLStep::Finish()};
}

// One load of a table: plays its script, one step per turn.
class TestURLProtocolTable::Protocol : public URLProtocol, public URLAuthenticationChallengeSender {
 public:
  Protocol(const URLRequest& request, std::shared_ptr<const CachedURLResponse> cachedResponse,
           std::shared_ptr<URLProtocolClient> client, std::vector<TestURLStep> steps, std::shared_ptr<Load> record,
           std::shared_ptr<Thread> stepThread, std::shared_ptr<std::mutex> recordMutex, bool holdWhilePaused)
      : URLProtocol(request, std::move(cachedResponse), std::move(client)),
        steps_(std::move(steps)),
        record_(std::move(record)),
        stepThread_(std::move(stepThread)),
        recordMutex_(std::move(recordMutex)),
        holdWhilePaused_(holdWhilePaused) {}

  void startLoading() override {
    {
      std::lock_guard<std::mutex> lock(*recordMutex_);
      record_->starts++;
      record_->startedOnLoadingThread = Thread::current() == URLLoader::loadingThread();
    }
    // With no thread set on the table, the steps run on the thread that started the load. This has
    // to be settled before scheduleNext, which uses the pointer unchecked, as answer does later.
    if (!stepThread_) stepThread_ = Thread::current();
    scheduleNext();
  }

  // Nothing is taken out of the queue: a turn already scheduled still comes, finds stopped_ set
  // and returns without playing its step.
  void stopLoading() override {
    std::lock_guard<std::mutex> lock(*recordMutex_);
    record_->stops++;
    stopped_ = true;
  }

  void setReceivingPaused(bool paused) override {
    bool resume;
    {
      std::lock_guard<std::mutex> lock(*recordMutex_);
      record_->pauses.push_back(paused);
      paused_ = paused;
      // Only a step turned away by runStep leaves the script with no turn queued, so only then
      // does resuming schedule one. After a pause and a resume with no step due in between, held_
      // is false and the turn already queued carries on; scheduling another would play two chains
      // of steps at once.
      resume = !paused && held_;
      if (resume) held_ = false;
    }
    // Done after the lock is released, because runStep takes the same mutex, which is not
    // recursive.
    if (resume) scheduleNext();
  }

  void useCredential(const URLCredential& credential,
                     const std::shared_ptr<const URLAuthenticationChallenge>&) override {
    // Only the user name is recorded: for the user "ann" the answer reads "credential ann".
    answer("credential " + credential.user(), false);
  }
  void continueWithoutCredentialForAuthenticationChallenge(
      const std::shared_ptr<const URLAuthenticationChallenge>&) override {
    answer("continue", false);
  }
  void cancelAuthenticationChallenge(const std::shared_ptr<const URLAuthenticationChallenge>&) override {
    answer("cancel", true);
  }
  void performDefaultHandlingForAuthenticationChallenge(
      const std::shared_ptr<const URLAuthenticationChallenge>&) override {
    answer("default", false);
  }
  void rejectProtectionSpaceAndContinueWithChallenge(
      const std::shared_ptr<const URLAuthenticationChallenge>&) override {
    answer("reject", false);
  }

 private:
  // Works only while a shared pointer owns the object, so not in the constructor. The queued turns
  // hold the result, which keeps the protocol alive until they have run.
  std::shared_ptr<Protocol> self() { return std::static_pointer_cast<Protocol>(shared_from_this()); }

  bool isStopped() const {
    std::lock_guard<std::mutex> lock(*recordMutex_);
    return stopped_;
  }

  void scheduleNext() {
    stepThread_->perform([self = self()] { self->runStep(); });
  }

  // Writes the answer down at once, on the calling thread, and acts on it in a turn of the step
  // thread. An answer to a stopped load is therefore still recorded but has no other effect.
  void answer(std::string what, bool cancels) {
    {
      std::lock_guard<std::mutex> lock(*recordMutex_);
      record_->answers.push_back(std::move(what));
    }
    stepThread_->perform([self = self(), cancels] {
      if (self->isStopped()) return;
      // Cancelling ends the script: the failure is reported and no later step is queued.
      if (cancels) {
        self->client()->URLProtocolDidFailWithError(
            self, Error::URLError(kURLErrorUserCancelledAuthentication, self->request().url()));
        return;
      }
      // The challenge step queued nothing after itself, so this call is what continues the script.
      // It goes through the same checks as other steps, so a paused load can hold here too.
      self->runStep();
    });
  }

  // Decides under the lock whether a step may be played, then plays it with the lock released,
  // since the client may call back into stopLoading or setReceivingPaused, which take the same
  // mutex.
  void runStep() {
    {
      std::lock_guard<std::mutex> lock(*recordMutex_);
      if (stopped_ || next_ >= steps_.size()) return;
      if (holdWhilePaused_ && paused_) {
        // next_ has not moved and the step is not counted, so the resumed load plays this same
        // step.
        held_ = true;
        return;
      }
      record_->stepsPlayed++;
    }
    // next_ needs no lock because only runStep uses it, always on the step thread. The reference
    // stays valid because steps_ is const.
    const TestURLStep& step = steps_[next_++];
    const URLRequest current = request();
    const URL& url = current.url();
    std::shared_ptr<URLProtocolClient> c = client();
    std::shared_ptr<Protocol> me = self();
    switch (step.kind) {
      case TestURLStep::Kind::kResponse:
        c->URLProtocolDidReceiveResponse(
            me, std::make_shared<HTTPURLResponse>(url, step.status, "HTTP/1.1", step.headers), step.policy);
        break;
      case TestURLStep::Kind::kData: c->URLProtocolDidLoadData(me, step.text); break;
      // Finish, failure, redirect and a valid cached copy return without scheduling, so steps
      // written after one of them in a script are not played.
      case TestURLStep::Kind::kFinish: c->URLProtocolDidFinishLoading(me); return;
      case TestURLStep::Kind::kFail: c->URLProtocolDidFailWithError(me, Error::URLError(step.code, url)); return;
      case TestURLStep::Kind::kRedirect: {
        URLRequest redirected = current;
        redirected.setURL(URL::URLWithString(step.text, url).absoluteURL());
        HTTPHeaderFields headers = {{"Location", step.text}};
        c->URLProtocolWasRedirectedToRequest(me, redirected,
                                             std::make_shared<HTTPURLResponse>(url, step.status, "HTTP/1.1", headers));
        return;
      }
      case TestURLStep::Kind::kCachedResponseIsValid:
        c->URLProtocolCachedResponseIsValid(me, cachedResponse());
        // Whatever a protocol sends after this is not delivered; send the body again to
        // show it.
        if (cachedResponse()) c->URLProtocolDidLoadData(me, cachedResponse()->data());
        return;
      case TestURLStep::Kind::kChallenge: {
        URLProtectionSpace space(url.host().value_or(""), url.port().value_or(80), url.scheme(), step.text,
                                 kURLAuthenticationMethodHTTPBasic);
        auto failure = std::make_shared<HTTPURLResponse>(url, 401, "HTTP/1.1", HTTPHeaderFields());
        auto challenge =
            std::make_shared<URLAuthenticationChallenge>(space, std::nullopt, challenges_++, failure, std::nullopt, me);
        c->URLProtocolDidReceiveAuthenticationChallenge(me, challenge);
        return;  // the answer goes on
      }
    }
    // Reached only after a response or a piece of data.
    scheduleNext();
  }

  const std::vector<TestURLStep> steps_;
  const std::shared_ptr<Load> record_;
  // Null until startLoading when the table named no thread.
  std::shared_ptr<Thread> stepThread_;
  const std::shared_ptr<std::mutex> recordMutex_;
  const bool holdWhilePaused_;
  size_t next_ = 0;
  int challenges_ = 0;
  bool stopped_ = false;  // under *recordMutex_
  bool paused_ = false;   // under *recordMutex_
  bool held_ = false;     // a step waits for the load to be resumed; under *recordMutex_
};

// Matches requests to the table's routes and makes their protocols. It holds the table weakly
// because the table owns it, and a strong pointer back would keep both alive for good. Once the
// table is gone it takes no request and create returns null.
class TestURLProtocolTable::Class : public URLProtocolClass {
 public:
  explicit Class(std::weak_ptr<TestURLProtocolTable> table) : table_(std::move(table)) {}

  std::string name() const override {
    std::shared_ptr<TestURLProtocolTable> table = table_.lock();
    return table ? table->name_ : "TestURLProtocol";
  }
  bool canInitWithRequest(const URLRequest& request) const override {
    std::shared_ptr<TestURLProtocolTable> table = table_.lock();
    if (!table) return false;
    // routeFor returns a pointer into the table's maps, so the lock is held for as long as the
    // result is used.
    std::lock_guard<std::mutex> lock(table->mutex_);
    return table->routeFor(request.url().absoluteString()) != nullptr;
  }
  URLRequest canonicalRequestForRequest(const URLRequest& request) const override { return request; }
  std::shared_ptr<URLProtocol> create(const URLRequest& request,
                                      std::shared_ptr<const CachedURLResponse> cachedResponse,
                                      std::shared_ptr<URLProtocolClient> client) const override {
    std::shared_ptr<TestURLProtocolTable> table = table_.lock();
    if (!table) return nullptr;
    auto record = std::make_shared<Load>();
    record->request = request;
    record->offered = cachedResponse;
    std::vector<TestURLStep> steps;
    std::shared_ptr<Thread> stepThread;
    bool holdWhilePaused;
    {
      std::lock_guard<std::mutex> lock(table->mutex_);
      const std::vector<TestURLStep>* route = table->routeFor(request.url().absoluteString());
      // Copying the script lets a later add for the same URL replace the route without touching
      // this load. With no matching route the script stays empty, and the load is recorded but
      // plays nothing.
      if (route) steps = *route;
      stepThread = table->stepThread_;
      holdWhilePaused = table->holdWhilePaused_;
      // The record is listed when the protocol is made, so a load that was never started still
      // appears, with starts at 0.
      table->loads_.push_back(record);
    }
    return std::make_shared<Protocol>(request, std::move(cachedResponse), std::move(client), std::move(steps),
                                      std::move(record), std::move(stepThread), recordMutex_, holdWhilePaused);
  }

  // Guards the loads' records (shared with the protocols, which outlive nothing here).
  const std::shared_ptr<std::mutex> recordMutex_ = std::make_shared<std::mutex>();

 private:
  const std::weak_ptr<TestURLProtocolTable> table_;
};

std::shared_ptr<TestURLProtocolTable> TestURLProtocolTable::create(std::string name) {
  // The constructor is private, out of reach of make_shared. The class is made second because its
  // weak pointer needs a table that a shared pointer already owns.
  std::shared_ptr<TestURLProtocolTable> table(new TestURLProtocolTable(std::move(name)));
  table->class_ = std::make_shared<Class>(table);
  return table;
}

void TestURLProtocolTable::add(std::string url, std::vector<TestURLStep> steps) {
  std::lock_guard<std::mutex> lock(mutex_);
  // Adding the same URL again replaces its script; addPrefix does the same for a prefix.
  exact_[std::move(url)] = std::move(steps);
}

void TestURLProtocolTable::addPrefix(std::string prefix, std::vector<TestURLStep> steps) {
  std::lock_guard<std::mutex> lock(mutex_);
  prefixes_[std::move(prefix)] = std::move(steps);
}

// Read when a protocol is made, so loads that already exist keep the thread they have.
void TestURLProtocolTable::setStepThread(std::shared_ptr<Thread> thread) {
  std::lock_guard<std::mutex> lock(mutex_);
  stepThread_ = std::move(thread);
}

void TestURLProtocolTable::setHoldWhilePaused(bool hold) {
  std::lock_guard<std::mutex> lock(mutex_);
  holdWhilePaused_ = hold;
}

std::shared_ptr<URLProtocolClass> TestURLProtocolTable::protocolClass() { return class_; }

// The caller must hold mutex_ and be done with the result before releasing it, because add and
// addPrefix may overwrite the script it points to.
const std::vector<TestURLStep>* TestURLProtocolTable::routeFor(const std::string& url) const {
  auto exact = exact_.find(url);
  if (exact != exact_.end()) return &exact->second;
  const std::vector<TestURLStep>* best = nullptr;
  size_t bestLength = 0;
  for (const auto& [prefix, steps] : prefixes_) {
    if (url.compare(0, prefix.size(), prefix) == 0 && (!best || prefix.size() > bestLength)) {
      best = &steps;
      bestLength = prefix.size();
    }
  }
  return best;
}

// Copies the list under the table's mutex and the records under theirs, one lock after the other
// and never both. The result is a snapshot that later steps do not change.
std::vector<TestURLProtocolTable::Load> TestURLProtocolTable::loads() const {
  std::vector<std::shared_ptr<Load>> records;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    records = loads_;
  }
  std::lock_guard<std::mutex> lock(*std::static_pointer_cast<Class>(class_)->recordMutex_);
  std::vector<Load> out;
  for (const std::shared_ptr<Load>& record : records) out.push_back(*record);
  return out;
}

std::vector<TestURLProtocolTable::Load> TestURLProtocolTable::loadsOf(const std::string& url) const {
  std::vector<Load> out;
  // loads() returns copies, so moving entries out leaves the table's own records whole.
  for (Load& load : loads())
    if (load.request.url().absoluteString() == url) out.push_back(std::move(load));
  return out;
}

std::optional<URLRequest> RecordingURLLoaderDelegate::willSendRequest(
    URLLoader& loader, const URLRequest& request, const std::shared_ptr<const URLResponse>& redirect) {
  // A null redirect means the request is the load's first and not the result of a redirect. The
  // event is written before onWillSend answers, so it shows the proposed request and not the one
  // the callback may put in its place.
  const HTTPURLResponse* http = redirect ? redirect->asHTTP() : nullptr;
  record(loader,
         redirect ? "redirect " + std::to_string(http ? http->statusCode() : 0) + " " + request.url().absoluteString()
                  : "send " + request.url().absoluteString());
  return onWillSend ? onWillSend(request, redirect) : std::optional<URLRequest>(request);
}

void RecordingURLLoaderDelegate::didReceiveResponse(URLLoader& loader,
                                                    const std::shared_ptr<const URLResponse>& response) {
  {
    // Stored before the event is recorded, so an onEvent callback for this response already finds
    // it in lastResponse().
    std::lock_guard<std::mutex> lock(mutex_);
    lastResponse_ = response;
  }
  const HTTPURLResponse* http = response->asHTTP();
  record(loader, "response " + std::to_string(http ? http->statusCode() : 0));
}

void RecordingURLLoaderDelegate::didReceiveData(URLLoader& loader, const std::string& data) {
  record(loader, "data " + data);
}

void RecordingURLLoaderDelegate::didFinishLoading(URLLoader& loader) {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    // Set before the event is recorded, so that ended() is already true inside the onEvent
    // callback; a failure sets its error early in the same way.
    ended_ = true;
  }
  record(loader, "finish");
}

void RecordingURLLoaderDelegate::didFailWithError(URLLoader& loader, const Error& error) {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    ended_ = true;
    lastError_ = error;
  }
  record(loader, "fail " + std::to_string(error.code()));
}

void RecordingURLLoaderDelegate::didReceiveAuthenticationChallenge(
    URLLoader& loader, const std::shared_ptr<const URLAuthenticationChallenge>& challenge) {
  record(loader, "challenge " + challenge->protectionSpace().realm().value_or("") + " " +
                     std::to_string(challenge->previousFailureCount()));
  if (onChallenge) {
    onChallenge(challenge);
  } else {
    URLLoaderDelegate::didReceiveAuthenticationChallenge(loader, challenge);
  }
}

void RecordingURLLoaderDelegate::didCancelAuthenticationChallenge(
    URLLoader& loader, const std::shared_ptr<const URLAuthenticationChallenge>&) {
  record(loader, "cancel challenge");
}

// Every event passes through here. The callback runs after the lock is released, so it may call
// events(), ended() and the other readers, which lock the same mutex.
void RecordingURLLoaderDelegate::record(URLLoader& loader, std::string event) {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    if (!thread_) thread_ = std::this_thread::get_id();
    // The first event fixes the thread to compare with. One event from another thread clears the
    // flag, and nothing sets it again.
    if (*thread_ != std::this_thread::get_id()) oneThread_ = false;
    events_.push_back(event);
  }
  if (onEvent) onEvent(loader, event);
}

std::vector<std::string> RecordingURLLoaderDelegate::events() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return events_;
}

bool RecordingURLLoaderDelegate::ended() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return ended_;
}

// Also true when no event has come yet.
bool RecordingURLLoaderDelegate::calledOnOneThread() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return oneThread_;
}

std::shared_ptr<const URLResponse> RecordingURLLoaderDelegate::lastResponse() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return lastResponse_;
}

Error RecordingURLLoaderDelegate::lastError() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return lastError_;
}

}  // namespace sdk_test
