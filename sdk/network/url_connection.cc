/*
 * Runs one URL request through URLLoader and relays the loader's calls to a delegate on a chosen
 * thread and run loop modes. Scheduling and pausing before start() only record settings; start()
 * then builds an Owner, gives it to the loader and keeps the loader for pausing, cancelling and
 * reading the current request. The base delegate's methods supply the behaviour for callbacks that
 * are not overridden. Only loader_ is guarded by the mutex; the other fields are plain, so the
 * calls that change them belong on one thread.
 */
#include "sdk/network/url_connection.h"

#include "sdk/network/http_url_protocol.h"

namespace sdk {

URLConnectionDelegate::~URLConnectionDelegate() = default;

std::optional<URLRequest> URLConnectionDelegate::connectionWillSendRequest(URLConnection&, const URLRequest& request,
                                                                           const std::shared_ptr<const URLResponse>&) {
  return request;
}
void URLConnectionDelegate::connectionDidReceiveResponse(URLConnection&, const std::shared_ptr<const URLResponse>&) {}
void URLConnectionDelegate::connectionDidReceiveData(URLConnection&, const std::string&) {}
void URLConnectionDelegate::connectionDidFinishLoading(URLConnection&) {}
void URLConnectionDelegate::connectionDidFailWithError(URLConnection&, const Error&) {}
bool URLConnectionDelegate::connectionCanAuthenticateAgainstProtectionSpace(URLConnection&,
                                                                            const URLProtectionSpace& space) {
  // False here makes Owner give the challenge to its sender's default handling instead of to the
  // delegate.
  return space.authenticationMethod() != kURLAuthenticationMethodServerTrust &&
         space.authenticationMethod() != kURLAuthenticationMethodClientCertificate;
}
void URLConnectionDelegate::connectionDidReceiveAuthenticationChallenge(
    URLConnection&, const std::shared_ptr<const URLAuthenticationChallenge>& challenge) {
  // A challenge without a sender gets no answer from here.
  if (challenge->sender()) challenge->sender()->performDefaultHandlingForAuthenticationChallenge(challenge);
}
void URLConnectionDelegate::connectionDidCancelAuthenticationChallenge(
    URLConnection&, const std::shared_ptr<const URLAuthenticationChallenge>&) {}
std::shared_ptr<const CachedURLResponse> URLConnectionDelegate::connectionWillCacheResponse(
    URLConnection&, const std::shared_ptr<const CachedURLResponse>& cachedResponse) {
  return cachedResponse;
}

// The load's owner: passes the loader's calls to the connection's delegate, and holds the
// connection (and through it the delegate) until the load has ended.
class URLConnection::Owner : public URLLoaderDelegate {
 public:
  Owner(std::shared_ptr<URLConnection> connection, std::shared_ptr<URLConnectionDelegate> delegate)
      : connection_(std::move(connection)), delegate_(std::move(delegate)) {}

  std::optional<URLRequest> willSendRequest(URLLoader&, const URLRequest& request,
                                            const std::shared_ptr<const URLResponse>& redirectResponse) override {
    return delegate_->connectionWillSendRequest(*connection_, request, redirectResponse);
  }
  void didReceiveResponse(URLLoader&, const std::shared_ptr<const URLResponse>& response) override {
    delegate_->connectionDidReceiveResponse(*connection_, response);
  }
  void didReceiveData(URLLoader&, const std::string& data) override {
    delegate_->connectionDidReceiveData(*connection_, data);
  }
  void didFinishLoading(URLLoader&) override {
    // A local reference keeps the connection valid after the callback, even if this Owner is
    // released meanwhile.
    std::shared_ptr<URLConnection> connection = connection_;
    delegate_->connectionDidFinishLoading(*connection);
    // A delegate that holds its connection would form a reference cycle with it; dropping this
    // reference breaks it.
    connection->delegate_.reset();
  }
  void didFailWithError(URLLoader&, const Error& error) override {
    std::shared_ptr<URLConnection> connection = connection_;
    delegate_->connectionDidFailWithError(*connection, error);
    connection->delegate_.reset();
  }
  void didReceiveAuthenticationChallenge(URLLoader&,
                                         const std::shared_ptr<const URLAuthenticationChallenge>& challenge) override {
    // A Basic challenge with the base delegate gets true and goes to the delegate; a server trust
    // one gets false and takes the branch below.
    if (delegate_->connectionCanAuthenticateAgainstProtectionSpace(*connection_, challenge->protectionSpace())) {
      delegate_->connectionDidReceiveAuthenticationChallenge(*connection_, challenge);
    } else if (challenge->sender()) {
      challenge->sender()->performDefaultHandlingForAuthenticationChallenge(challenge);
    }
  }
  void didCancelAuthenticationChallenge(URLLoader&,
                                        const std::shared_ptr<const URLAuthenticationChallenge>& challenge) override {
    delegate_->connectionDidCancelAuthenticationChallenge(*connection_, challenge);
  }
  std::shared_ptr<const CachedURLResponse> willCacheResponse(
      URLLoader&, const std::shared_ptr<const CachedURLResponse>& cachedResponse) override {
    return delegate_->connectionWillCacheResponse(*connection_, cachedResponse);
  }

 private:
  const std::shared_ptr<URLConnection> connection_;
  // Separate from the connection's own delegate_, which cancel() clears. Not null, since start()
  // returns early without a delegate.
  const std::shared_ptr<URLConnectionDelegate> delegate_;
};

std::shared_ptr<URLConnection> URLConnection::create(const URLRequest& request,
                                                     std::shared_ptr<URLConnectionDelegate> delegate,
                                                     bool startImmediately) {
  // The constructor is private, so make_shared cannot be used. The shared_ptr must exist before
  // start(), which calls shared_from_this().
  std::shared_ptr<URLConnection> connection(new URLConnection(request, std::move(delegate)));
  if (startImmediately) connection->start();
  return connection;
}

URLConnection::URLConnection(const URLRequest& request, std::shared_ptr<URLConnectionDelegate> delegate)
    : original_(request), delegate_(std::move(delegate)) {}

URLConnection::~URLConnection() = default;

void URLConnection::scheduleInRunLoop(RunLoop& loop, const std::string& mode) {
  if (started_) return;
  std::shared_ptr<Thread> thread;
  if (&loop == &RunLoop::current()) {
    thread = Thread::current();
  } else if (&loop == &RunLoop::main()) {
    thread = Thread::mainThread();
  }
  // The first accepted call fixes the thread. Scheduling main in mode A, then a worker's loop in
  // mode B, leaves only A; main again in B gives both.
  if (!thread || (thread_ && thread_ != thread)) return;
  thread_ = std::move(thread);
  modes_.push_back(mode);
}

void URLConnection::start() {
  // A cancel() before the start is final: it sets cancelled_ and clears the delegate.
  if (started_ || cancelled_ || !delegate_) return;
  started_ = true;
  // No modes named: the default one, which the loop then need not look up by name.
  if (!thread_) thread_ = Thread::current();
  RegisterHTTPURLProtocol();
  URLLoader::Options options;
  options.deliver = URLLoader::deliverOn(thread_, modes_);
  // Read once here, so a later setCachesResponses() does not affect this load.
  options.cachesResponses = cachesResponses_;
  auto owner = std::make_shared<Owner>(shared_from_this(), delegate_);
  std::shared_ptr<URLLoader> loader = URLLoader::start(original_, std::move(owner), std::move(options));
  // A setPaused(true) made before the start found no loader and only set paused_; it is applied
  // here.
  if (paused_) loader->setPaused(true);
  std::lock_guard<std::mutex> lock(mutex_);
  loader_ = std::move(loader);
}

void URLConnection::setPaused(bool paused) {
  paused_ = paused;
  std::shared_ptr<URLLoader> loader;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    // Copied under the lock but called outside it: std::mutex is not recursive, so a callback
    // reaching currentRequest() with the lock held would deadlock.
    loader = loader_;
  }
  if (loader) loader->setPaused(paused);
}

void URLConnection::cancel() {
  cancelled_ = true;
  std::shared_ptr<URLLoader> loader;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    loader = loader_;
  }
  if (loader) loader->cancel();
  delegate_.reset();
}

URLRequest URLConnection::currentRequest() const {
  std::lock_guard<std::mutex> lock(mutex_);
  // loader_ is kept after the load ends, so after redirects from /redirect/3 to /redirect/0 this
  // still gives /redirect/0.
  return loader_ ? loader_->currentRequest() : original_;
}

}  // namespace sdk
