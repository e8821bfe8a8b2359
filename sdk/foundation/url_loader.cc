#include "sdk/foundation/url_loader.h"

#include <algorithm>

#include "sdk/foundation/clock.h"
#include "sdk/foundation/url_cache.h"

namespace sdk {
namespace {

void OnLoadingThread(std::function<void()> block) { URLLoader::loadingThread()->perform(std::move(block)); }

// A thread is the loading thread or not for good: asked once per thread.
bool IsLoadingThread() {
  thread_local const bool loading = Thread::current() == URLLoader::loadingThread();
  return loading;
}

// Delivered pieces kept for the next ones: enough for a few loads' batches, and only of
// the sizes network reads fill, a small body's whole piece included (smaller strings cost
// the allocator little; larger ones would hold much memory). A piece of a few kilobytes
// given back instead costs the allocator its path for large blocks on the loading thread
// and a free on the delegate's, away from the memory it came from, on every small load.
constexpr size_t kSpareBodyBuffers = 32;
constexpr size_t kSpareBodyBufferMin = 1 << 10;
constexpr size_t kSpareBodyBufferMax = 128 << 10;

struct SpareBodyBuffers {
  std::mutex mutex;
  std::vector<std::string> buffers;
};

SpareBodyBuffers& Spares() {
  static SpareBodyBuffers* spares = new SpareBodyBuffers;  // loads may run at exit
  return *spares;
}

// The loading thread's open delivery batches (URLLoader::DeliveryBatch) and what waits for
// the outermost one to close.
struct Batch {
  int depth = 0;
  std::vector<std::shared_ptr<URLLoader>> flushes;  // loaders with calls in their outbox
  std::vector<std::shared_ptr<URLProtocol>> stops;  // protocols whose part ended
  // The lists the closing batch works through, kept with their room for the next batch:
  // a small load's batch would otherwise allocate both lists afresh.
  std::vector<std::shared_ptr<URLLoader>> flushing;
  std::vector<std::shared_ptr<URLProtocol>> stopping;
};

Batch& OpenBatch() {
  thread_local Batch batch;
  return batch;
}

// The loads whose response waits in their outbox for the next call, and the loading
// thread's timer that sends them on when the wait is over (parked while none waits).
struct WaitingResponses {
  std::vector<std::shared_ptr<URLLoader>> loaders;
  std::shared_ptr<Timer> timer;
};

WaitingResponses& Waiting() {
  static WaitingResponses* waiting = new WaitingResponses;  // loading thread only; loads may run at exit
  return *waiting;
}

}  // namespace

// The client of one protocol object: moves its calls to the loading thread and drops them
// once that protocol is no longer the load's.
class URLLoader::Client : public URLProtocolClient, public std::enable_shared_from_this<URLLoader::Client> {
 public:
  explicit Client(std::weak_ptr<URLLoader> loader) : loader_(std::move(loader)) {}

  void URLProtocolWasRedirectedToRequest(const std::shared_ptr<URLProtocol>&, const URLRequest& request,
                                         const std::shared_ptr<const URLResponse>& redirectResponse) override {
    run([request, redirectResponse](URLLoader& l) { l.protocolRedirected(request, redirectResponse); });
  }
  void URLProtocolCachedResponseIsValid(const std::shared_ptr<URLProtocol>&,
                                        const std::shared_ptr<const CachedURLResponse>& cachedResponse) override {
    run([cachedResponse](URLLoader& l) { l.protocolCachedResponseIsValid(cachedResponse); });
  }
  void URLProtocolDidReceiveResponse(const std::shared_ptr<URLProtocol>&,
                                     const std::shared_ptr<const URLResponse>& response,
                                     URLCacheStoragePolicy policy) override {
    run([response, policy](URLLoader& l) { l.protocolReceivedResponse(response, policy); });
  }
  void URLProtocolDidLoadData(const std::shared_ptr<URLProtocol>& protocol, const std::string& data) override {
    URLProtocolDidLoadOwnedData(protocol, data);
  }
  void URLProtocolDidLoadOwnedData(const std::shared_ptr<URLProtocol>&, std::string data) override {
    // On the loading thread the bytes go on without a copy of their own: bodies are large.
    if (IsLoadingThread()) {
      std::shared_ptr<URLLoader> l = loader_.lock();
      if (l && l->isCurrent(this)) l->protocolLoadedData(std::move(data));
      return;
    }
    run([data = std::move(data)](URLLoader& l) mutable { l.protocolLoadedData(std::move(data)); });
  }
  void URLProtocolDidLoadChangedData(const std::shared_ptr<URLProtocol>&, std::string data,
                                     std::string received) override {
    run([data = std::move(data), received = std::move(received)](URLLoader& l) mutable {
      l.protocolLoadedData(std::move(data), &received);
    });
  }
  void URLProtocolDidFinishLoading(const std::shared_ptr<URLProtocol>&) override {
    run([](URLLoader& l) { l.protocolFinished(); });
  }
  void URLProtocolDidFailWithError(const std::shared_ptr<URLProtocol>&, const Error& error) override {
    run([error](URLLoader& l) { l.protocolFailed(error); });
  }
  void URLProtocolDidReceiveAuthenticationChallenge(
      const std::shared_ptr<URLProtocol>&,
      const std::shared_ptr<const URLAuthenticationChallenge>& challenge) override {
    run([challenge](URLLoader& l) { l.protocolReceivedChallenge(challenge); });
  }
  void URLProtocolDidCancelAuthenticationChallenge(
      const std::shared_ptr<URLProtocol>&,
      const std::shared_ptr<const URLAuthenticationChallenge>& challenge) override {
    run([challenge](URLLoader& l) { l.protocolCancelledChallenge(challenge); });
  }

 private:
  template <typename Call>
  void run(Call call) {
    // On the loading thread the call runs now, without being wrapped for a queue.
    if (IsLoadingThread()) {
      std::shared_ptr<URLLoader> l = loader_.lock();
      if (l && l->isCurrent(this)) call(*l);
      return;
    }
    // The queued call holds the client, so that no later client can take its address and
    // pass for it.
    OnLoadingThread([loader = loader_, self = shared_from_this(), call = std::move(call)]() mutable {
      std::shared_ptr<URLLoader> l = loader.lock();
      if (l && l->isCurrent(self.get())) call(*l);
    });
  }

  const std::weak_ptr<URLLoader> loader_;
};

// The sender of the challenges the delegate sees: takes the answer to the loading thread
// and hands it to the protocol's own sender while that protocol is still the load's.
class URLLoader::ChallengeForwarder : public URLAuthenticationChallengeSender {
 public:
  ChallengeForwarder(std::weak_ptr<URLLoader> loader, std::weak_ptr<Client> client,
                     std::shared_ptr<const URLAuthenticationChallenge> original)
      : loader_(std::move(loader)), client_(client), original_(std::move(original)) {}

  void useCredential(const URLCredential& credential,
                     const std::shared_ptr<const URLAuthenticationChallenge>&) override {
    forward([credential](URLAuthenticationChallengeSender& sender,
                         const std::shared_ptr<const URLAuthenticationChallenge>& challenge) {
      sender.useCredential(credential, challenge);
    });
  }
  void continueWithoutCredentialForAuthenticationChallenge(
      const std::shared_ptr<const URLAuthenticationChallenge>&) override {
    forward([](URLAuthenticationChallengeSender& sender,
               const std::shared_ptr<const URLAuthenticationChallenge>& challenge) {
      sender.continueWithoutCredentialForAuthenticationChallenge(challenge);
    });
  }
  void cancelAuthenticationChallenge(const std::shared_ptr<const URLAuthenticationChallenge>&) override {
    forward([](URLAuthenticationChallengeSender& sender,
               const std::shared_ptr<const URLAuthenticationChallenge>& challenge) {
      sender.cancelAuthenticationChallenge(challenge);
    });
  }
  void performDefaultHandlingForAuthenticationChallenge(
      const std::shared_ptr<const URLAuthenticationChallenge>&) override {
    forward([](URLAuthenticationChallengeSender& sender,
               const std::shared_ptr<const URLAuthenticationChallenge>& challenge) {
      sender.performDefaultHandlingForAuthenticationChallenge(challenge);
    });
  }
  void rejectProtectionSpaceAndContinueWithChallenge(
      const std::shared_ptr<const URLAuthenticationChallenge>&) override {
    forward([](URLAuthenticationChallengeSender& sender,
               const std::shared_ptr<const URLAuthenticationChallenge>& challenge) {
      sender.rejectProtectionSpaceAndContinueWithChallenge(challenge);
    });
  }

 private:
  using Answer =
      std::function<void(URLAuthenticationChallengeSender&, const std::shared_ptr<const URLAuthenticationChallenge>&)>;

  // Always queued, also from the loading thread: the delegate usually answers inside the
  // protocol's own client call, which must not be re-entered.
  void forward(Answer answer) {
    OnLoadingThread([loader = loader_, client = client_, original = original_, answer = std::move(answer)] {
      std::shared_ptr<URLLoader> l = loader.lock();
      std::shared_ptr<Client> c = client.lock();
      if (!l || !c || !l->isCurrent(c.get()) || !original->sender()) return;
      l->challenges_.erase(original.get());
      answer(*original->sender(), original);
    });
  }

  const std::weak_ptr<URLLoader> loader_;
  const std::weak_ptr<Client> client_;
  const std::shared_ptr<const URLAuthenticationChallenge> original_;
};

URLLoaderDelegate::~URLLoaderDelegate() = default;

std::optional<URLRequest> URLLoaderDelegate::willSendRequest(URLLoader&, const URLRequest& request,
                                                             const std::shared_ptr<const URLResponse>&) {
  return request;
}
void URLLoaderDelegate::didReceiveResponse(URLLoader&, const std::shared_ptr<const URLResponse>&) {}
void URLLoaderDelegate::didReceiveData(URLLoader&, const std::string&) {}
void URLLoaderDelegate::didFinishLoading(URLLoader&) {}
void URLLoaderDelegate::didFailWithError(URLLoader&, const Error&) {}
void URLLoaderDelegate::didReceiveAuthenticationChallenge(
    URLLoader&, const std::shared_ptr<const URLAuthenticationChallenge>& challenge) {
  if (challenge->sender()) challenge->sender()->performDefaultHandlingForAuthenticationChallenge(challenge);
}
void URLLoaderDelegate::didCancelAuthenticationChallenge(URLLoader&,
                                                         const std::shared_ptr<const URLAuthenticationChallenge>&) {}
std::shared_ptr<const CachedURLResponse> URLLoaderDelegate::willCacheResponse(
    URLLoader&, const std::shared_ptr<const CachedURLResponse>& cachedResponse) {
  return cachedResponse;
}

std::shared_ptr<Thread> URLLoader::loadingThread() {
  static std::shared_ptr<Thread>* thread = [] {
    auto* t = new std::shared_ptr<Thread>(Thread::create("URLLoading"));
    (*t)->start();
    return t;
  }();
  return *thread;
}

std::string URLLoader::takeBodyBuffer() {
  SpareBodyBuffers& spares = Spares();
  std::lock_guard<std::mutex> lock(spares.mutex);
  if (spares.buffers.empty()) return std::string();
  std::string buffer = std::move(spares.buffers.back());
  spares.buffers.pop_back();
  return buffer;
}

void URLLoader::recycleBodyBuffers(std::vector<std::string>& pieces) {
  SpareBodyBuffers& spares = Spares();
  std::lock_guard<std::mutex> lock(spares.mutex);
  for (std::string& piece : pieces) {
    if (spares.buffers.size() >= kSpareBodyBuffers) break;
    if (piece.capacity() < kSpareBodyBufferMin || piece.capacity() > kSpareBodyBufferMax) continue;
    piece.clear();
    spares.buffers.push_back(std::move(piece));
  }
}

URLLoader::Deliver URLLoader::deliverOn(std::shared_ptr<Thread> thread, RunLoopModes modes) {
  // The main thread in its default mode, where most owners are called, needs nothing held:
  // it lives for the whole process, so a plain pointer to it fits inside the Deliver
  // itself, and neither making it for every load nor the loader's copy of it allocates.
  if (modes.empty() && thread && thread == Thread::mainThread())
    return [main = thread.get()](std::function<void()> call) { main->perform(std::move(call)); };
  return [thread = std::move(thread), modes = std::move(modes)](std::function<void()> call) {
    thread->perform(std::move(call), false, modes);
  };
}

URLLoader::URLLoader(const URLRequest& request, std::shared_ptr<URLLoaderDelegate> delegate, Options options)
    : original_(request), options_(std::move(options)), delegate_(std::move(delegate)) {}

URLLoader::~URLLoader() = default;

URLLoader::DeliveryBatch::DeliveryBatch() { OpenBatch().depth++; }

URLLoader::DeliveryBatch::~DeliveryBatch() {
  Batch& batch = OpenBatch();
  if (--batch.depth > 0) return;
  // The answers first, then the ends; what a stop leads to goes the usual way, the batch
  // being closed.
  while (!batch.flushes.empty() || !batch.stops.empty()) {
    // Swapped out first: what the calls lead to may open a batch of its own and queue more.
    std::vector<std::shared_ptr<URLLoader>> flushes;
    flushes.swap(batch.flushing);
    flushes.swap(batch.flushes);
    for (const std::shared_ptr<URLLoader>& loader : flushes) loader->flushOutbox();
    std::vector<std::shared_ptr<URLProtocol>> stops;
    stops.swap(batch.stopping);
    stops.swap(batch.stops);
    for (const std::shared_ptr<URLProtocol>& protocol : stops) protocol->stopLoading();
    // Given back emptied (the loaders after the protocols, as they always went).
    stops.clear();
    stops.swap(batch.stopping);
    flushes.clear();
    flushes.swap(batch.flushing);
  }
}

std::shared_ptr<URLLoader> URLLoader::start(const URLRequest& request, std::shared_ptr<URLLoaderDelegate> delegate) {
  return start(request, std::move(delegate), Options());
}

// A loader is made and freed on every load: the C library's per-thread cache serves blocks
// of up to 1032 bytes in a few instructions, while a larger one takes the allocator's slow
// path, hundreds of instructions each way.
static_assert(sizeof(URLLoader) + sizeof(void*) <= 1032, "a loader outgrew the allocator's fast path");

std::shared_ptr<URLLoader> URLLoader::start(const URLRequest& request, std::shared_ptr<URLLoaderDelegate> delegate,
                                            Options options) {
  std::shared_ptr<URLLoader> loader(new URLLoader(request, std::move(delegate), std::move(options)));
  loader->self_ = loader;
  if (loader->options_.deliver) {
    // The first question needs nothing from the loading thread: it goes to the delegate's
    // thread at once, so that a small load wakes each thread once less before its request
    // goes out. Nothing else is delivered before its answer.
    loader->options_.deliver([loader, delegate = loader->delegate_] {
      if (!loader->cancelled_.load()) loader->ask(*delegate, loader->original_, nullptr);
    });
  } else {
    OnLoadingThread([loader] { loader->askDelegate(loader->original_, nullptr); });
  }
  return loader;
}

void URLLoader::cancel() {
  if (cancelled_.exchange(true)) return;
  OnLoadingThread([self = shared_from_this()] {
    if (self->ended_) return;
    if (self->protocol_) self->endProtocol();
    self->endLoad();
  });
}

void URLLoader::setPaused(bool paused) {
  if (ownerPaused_.exchange(paused) == paused) return;
  if (IsLoadingThread()) {
    updatePause();
  } else {
    OnLoadingThread([self = shared_from_this()] { self->updatePause(); });
  }
}

void URLLoader::updatePause() {
  bool paused = ownerPaused_.load() || backlogPaused_.load();
  if (ended_ || !protocol_ || paused == protocolPaused_) return;
  protocolPaused_ = paused;
  protocol_->setReceivingPaused(paused);
}

void URLLoader::undeliveredTaken() {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    if (undeliveredBytes_ > kMaxUndeliveredBytes) return;
  }
  backlogPaused_ = false;
  updatePause();
}

URLRequest URLLoader::currentRequest() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return current_ ? *current_ : original_;
}

void URLLoader::deliver(Call call) {
  if (!delegate_) return;
  if (!options_.deliver) {
    // What the call leads to may end the load: the loader and its delegate stay until it
    // has returned.
    std::shared_ptr<URLLoader> self = shared_from_this();
    std::shared_ptr<URLLoaderDelegate> delegate = delegate_;
    if (!cancelled_.load()) call(*delegate, *self);
    return;
  }
  // Room for what a small load's turn queues (response, data, end) in one allocation.
  if (outbox_.capacity() == 0) outbox_.reserve(4);
  // The calls of one turn of the loading thread (a small body's response, data and end
  // often come together) reach the delegate's thread in one delivery, in their order; a
  // response that waits goes with the call that follows it.
  if (outbox_.empty()) outboxDelegate_ = delegate_;
  outbox_.push_back(std::move(call));
  if (responseWaits_ && outbox_.size() > 1) {
    responseWaits_ = false;
    // Its wait is over: the timer is parked when no other response waits, so that it does
    // not wake the loading thread for nothing. A response joined in the turn that made it
    // (the body came with it) never waited in the list.
    if (responseListed_) {
      responseListed_ = false;
      WaitingResponses& waiting = Waiting();
      std::erase_if(waiting.loaders, [this](const std::shared_ptr<URLLoader>& l) { return l.get() == this; });
      if (waiting.loaders.empty() && waiting.timer) waiting.timer->setFireDate(kDistantFuture);
    }
  }
  if (flushQueued_) return;
  flushQueued_ = true;
  if (OpenBatch().depth > 0) {
    OpenBatch().flushes.push_back(shared_from_this());
    return;
  }
  OnLoadingThread([self = shared_from_this()] { self->flushOutbox(); });
}

void URLLoader::flushOutbox() {
  flushQueued_ = false;
  if (outbox_.empty()) return;
  if (responseWaits_) {
    if (responseListed_) return;
    responseListed_ = true;
    WaitingResponses& waiting = Waiting();
    if (!waiting.timer) {
      // A repeating timer, parked between waits, so that it can be moved again.
      waiting.timer = Timer::create(1e9, true, [](Timer&) { releaseWaitingResponses(); });
      waiting.timer->setFireDate(kDistantFuture);
      RunLoop::current().addTimer(waiting.timer);
    }
    if (waiting.loaders.empty()) waiting.timer->setFireDate(Clock::now() + kResponseWaitSeconds);
    waiting.loaders.push_back(shared_from_this());
    return;
  }
  std::vector<Call> calls;
  calls.swap(outbox_);
  options_.deliver([self = shared_from_this(), delegate = std::move(outboxDelegate_), calls = std::move(calls)] {
    for (const Call& call : calls)
      if (!self->cancelled_.load()) call(*delegate, *self);
  });
}

void URLLoader::releaseWaitingResponses() {
  WaitingResponses& waiting = Waiting();
  std::vector<std::shared_ptr<URLLoader>> loaders;
  loaders.swap(waiting.loaders);
  waiting.timer->setFireDate(kDistantFuture);
  // An outbox whose response was joined by a later call meanwhile has been sent on (or
  // its flush is queued) already.
  for (const std::shared_ptr<URLLoader>& loader : loaders) {
    loader->responseListed_ = false;
    if (!loader->responseWaits_) continue;
    loader->responseWaits_ = false;
    loader->flushOutbox();
  }
}

void URLLoader::askDelegate(const URLRequest& request, const std::shared_ptr<const URLResponse>& redirectResponse) {
  if (ended_ || cancelled_.load()) return;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    current_ = request;
  }
  deliver([request, redirectResponse](URLLoaderDelegate& delegate, URLLoader& loader) {
    loader.ask(delegate, request, redirectResponse);
  });
}

void URLLoader::ask(URLLoaderDelegate& delegate, const URLRequest& request,
                    const std::shared_ptr<const URLResponse>& redirectResponse) {
  // The answer goes with the queued call rather than waiting in the loader: a request held
  // there for this moment alone would make every loader larger than the blocks the
  // allocator serves on its fast path, for the whole load.
  std::optional<URLRequest> answer = delegate.willSendRequest(*this, request, redirectResponse);
  OnLoadingThread([self = shared_from_this(), answer = std::move(answer), redirectResponse]() mutable {
    self->proceed(std::move(answer), std::move(redirectResponse));
  });
}

void URLLoader::proceed(std::optional<URLRequest> request, std::shared_ptr<const URLResponse> redirectResponse) {
  if (ended_ || cancelled_.load()) return;
  if (request) {
    startProtocol(*request);
    return;
  }
  if (!redirectResponse) {
    fail(Error::URLError(kURLErrorCancelled, original_.url()));
    return;
  }
  // A refused redirect: its response is the answer.
  deliver([redirectResponse](URLLoaderDelegate& delegate, URLLoader& loader) {
    delegate.didReceiveResponse(loader, redirectResponse);
    delegate.didFinishLoading(loader);
  });
  endLoad();
}

void URLLoader::startProtocol(const URLRequest& request) {
  if (request.url().isNull()) {
    fail(Error::URLError(kURLErrorBadURL, URL()));
    return;
  }
  std::vector<std::shared_ptr<URLProtocolClass>> registered;
  if (!options_.protocolClasses) registered = URLProtocol::registeredClasses();
  const std::vector<std::shared_ptr<URLProtocolClass>>& classes =
      options_.protocolClasses ? *options_.protocolClasses : registered;
  std::shared_ptr<URLProtocolClass> chosen;
  for (const std::shared_ptr<URLProtocolClass>& protocolClass : classes) {
    if (protocolClass && protocolClass->canInitWithRequest(request)) {
      chosen = protocolClass;
      break;
    }
  }
  if (!chosen) {
    fail(Error::URLError(kURLErrorUnsupportedURL, request.url()));
    return;
  }
  URLRequest canonical = chosen->canonicalRequestForRequest(request);
  std::shared_ptr<URLCache> cache = this->cache();
  cacheLimit_ = options_.cachesResponses
                    ? static_cast<size_t>(std::max(cache->memoryCapacity(), cache->diskCapacity()) / kCacheShareDivisor)
                    : 0;
  std::shared_ptr<const CachedURLResponse> cached;
  if (canonical.cachePolicy() != kURLRequestReloadIgnoringLocalCacheData &&
      canonical.cachePolicy() != kURLRequestReloadIgnoringLocalAndRemoteCacheData)
    cached = cache->cachedResponseForRequest(canonical);
  auto client = std::make_shared<Client>(weak_from_this());
  std::shared_ptr<URLProtocol> protocol = chosen->create(canonical, std::move(cached), client);
  {
    // The protocol has its copy; the loader keeps this one, also as the URL cache's key.
    std::lock_guard<std::mutex> lock(mutex_);
    current_ = std::move(canonical);
  }
  if (!protocol) {
    fail(Error::URLError(kURLErrorUnsupportedURL, request.url()));
    return;
  }
  protocol_ = protocol;
  client_ = client;
  cacheResponse_.reset();
  cacheData_.clear();
  caching_ = false;
  // A load that is held back starts held back.
  protocolPaused_ = false;
  updatePause();
  protocol->startLoading();
}

void URLLoader::endProtocol() {
  std::shared_ptr<URLProtocol> protocol = std::move(protocol_);
  client_.reset();
  challenges_.clear();
  caching_ = false;
  cacheData_.clear();
  cacheResponse_.reset();
  if (!protocol) return;
  // Once the protocol's own client call has returned: at the close of the batch, or in a
  // turn of its own.
  if (OpenBatch().depth > 0) {
    OpenBatch().stops.push_back(std::move(protocol));
    return;
  }
  OnLoadingThread([protocol] { protocol->stopLoading(); });
}

void URLLoader::endLoad() {
  ended_ = true;
  delegate_.reset();
  self_.reset();  // the caller's reference and the queued calls may still hold the loader
}

void URLLoader::fail(const Error& error) {
  deliver([error](URLLoaderDelegate& delegate, URLLoader& loader) { delegate.didFailWithError(loader, error); });
  endLoad();
}

void URLLoader::protocolRedirected(const URLRequest& request,
                                   const std::shared_ptr<const URLResponse>& redirectResponse) {
  endProtocol();
  if (++redirects_ > kMaxRedirects) {
    fail(Error::URLError(kURLErrorHTTPTooManyRedirects, request.url()));
    return;
  }
  askDelegate(request, redirectResponse);
}

void URLLoader::protocolCachedResponseIsValid(const std::shared_ptr<const CachedURLResponse>& cachedResponse) {
  if (!cachedResponse || !cachedResponse->response()) return;
  endProtocol();
  deliver([cachedResponse](URLLoaderDelegate& delegate, URLLoader& loader) {
    delegate.didReceiveResponse(loader, cachedResponse->response());
    if (!cachedResponse->data().empty()) delegate.didReceiveData(loader, cachedResponse->data());
    delegate.didFinishLoading(loader);
  });
  endLoad();
}

void URLLoader::protocolReceivedResponse(const std::shared_ptr<const URLResponse>& response,
                                         URLCacheStoragePolicy policy) {
  if (!response) return;
  // Only the last response counts for the cache; a response that may not be kept, or a
  // cache that keeps nothing, ends the copying.
  cacheData_.clear();
  cacheResponse_ = response;
  cachePolicy_ = policy;
  caching_ = policy != kURLCacheStorageNotAllowed && cacheLimit_ > 0 &&
             response->expectedContentLength() <= static_cast<int64_t>(cacheLimit_);
  deliver(
      [response](URLLoaderDelegate& delegate, URLLoader& loader) { delegate.didReceiveResponse(loader, response); });
  // Alone in the outbox, it waits a moment for the body's first bytes or the end. A load
  // held back would only keep its owner waiting longer for it.
  responseWaits_ =
      options_.deliver && outbox_.size() == 1 && !ownerPaused_.load() && !backlogPaused_.load() && !Clock::isVirtual();
}

void URLLoader::protocolLoadedData(std::string data, const std::string* received) {
  if (caching_) {
    const std::string& kept = received ? *received : data;
    if (cacheData_.size() + kept.size() > cacheLimit_) {
      // Larger than the share of the cache a body may take.
      caching_ = false;
      cacheData_.clear();
      cacheData_.shrink_to_fit();
    } else {
      cacheData_ += kept;
    }
  }
  if (!options_.deliver) {
    // Called here and now: no copy of the bytes for later.
    std::shared_ptr<URLLoaderDelegate> delegate = delegate_;
    if (delegate && !cancelled_.load()) delegate->didReceiveData(*this, data);
    return;
  }
  if (data.empty()) return;
  bool first;
  size_t undelivered;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    first = undelivered_.empty();
    undeliveredBytes_ += data.size();
    undelivered = undeliveredBytes_;
    undelivered_.push_back(std::move(data));
    // Past the bound the protocol waits until the delegate has taken the bytes.
    if (undeliveredBytes_ > kMaxUndeliveredBytes) backlogPaused_ = true;
  }
  updatePause();
  // A delivery queued earlier that has not run yet takes this piece too, so that a fast
  // source wakes the delegate's thread once per turn rather than once per piece.
  if (first) deliverData();
  // A protocol that hands over much inside one call (libcurl draining a fast socket)
  // would otherwise keep the delegate waiting until the call returns, the pieces piling up
  // to the bound and gone cold in the cache by the time they are taken.
  if (undelivered >= kDeliverAtOnceBytes) flushOutbox();
}

void URLLoader::deliverData() {
  deliver([](URLLoaderDelegate& delegate, URLLoader& loader) {
    std::vector<std::string> pieces;
    {
      std::lock_guard<std::mutex> lock(loader.mutex_);
      pieces.swap(loader.undelivered_);
      loader.undeliveredBytes_ = 0;
    }
    for (const std::string& piece : pieces) {
      if (loader.cancelled_.load()) break;
      delegate.didReceiveData(loader, piece);
    }
    recycleBodyBuffers(pieces);
    if (loader.cancelled_.load()) return;
    if (loader.backlogPaused_.load()) OnLoadingThread([self = loader.shared_from_this()] { self->undeliveredTaken(); });
  });
}

std::shared_ptr<URLCache> URLLoader::cache() const {
  return options_.cache ? options_.cache : URLCache::sharedURLCache();
}

void URLLoader::protocolFinished() {
  if (!caching_ || !cacheResponse_) {
    endProtocol();
    deliver([](URLLoaderDelegate& delegate, URLLoader& loader) { delegate.didFinishLoading(loader); });
    endLoad();
    return;
  }
  auto cached = std::make_shared<CachedURLResponse>(cacheResponse_, std::move(cacheData_), Value(), cachePolicy_);
  // The current request is the protocol's canonical one (only this thread changes it).
  URLRequest cacheRequest = *current_;
  endProtocol();
  deliver([cached, cacheRequest = std::move(cacheRequest)](URLLoaderDelegate& delegate, URLLoader& loader) {
    if (cached) {
      std::shared_ptr<const CachedURLResponse> kept = delegate.willCacheResponse(loader, cached);
      if (kept) loader.cache()->storeCachedResponse(kept, cacheRequest);
    }
    delegate.didFinishLoading(loader);
  });
  endLoad();
}

void URLLoader::protocolFailed(const Error& error) {
  endProtocol();
  fail(error);
}

std::shared_ptr<const URLAuthenticationChallenge> URLLoader::forwarded(
    const std::shared_ptr<const URLAuthenticationChallenge>& challenge) {
  auto& seen = challenges_[challenge.get()];
  if (!seen) {
    auto sender = std::make_shared<ChallengeForwarder>(weak_from_this(), client_, challenge);
    seen = std::make_shared<URLAuthenticationChallenge>(*challenge, std::move(sender));
  }
  return seen;
}

void URLLoader::protocolReceivedChallenge(const std::shared_ptr<const URLAuthenticationChallenge>& challenge) {
  if (!challenge) return;
  std::shared_ptr<const URLAuthenticationChallenge> forward = forwarded(challenge);
  deliver([forward](URLLoaderDelegate& delegate, URLLoader& loader) {
    delegate.didReceiveAuthenticationChallenge(loader, forward);
  });
}

void URLLoader::protocolCancelledChallenge(const std::shared_ptr<const URLAuthenticationChallenge>& challenge) {
  if (!challenge) return;
  std::shared_ptr<const URLAuthenticationChallenge> forward = forwarded(challenge);
  challenges_.erase(challenge.get());
  deliver([forward](URLLoaderDelegate& delegate, URLLoader& loader) {
    delegate.didCancelAuthenticationChallenge(loader, forward);
  });
}

}  // namespace sdk
