/*
 * Relays a URL protocol's callbacks to the wrapped client on the thread that started the load. The
 * start callback records that thread and its run loop modes; later ones that carry news for the
 * client run or post a block that calls it, after recording any new state on the calling thread.
 * The state can therefore run ahead of what the client has seen. The thread, modes and state are
 * shared under mutex_, which is released before a client call or a post.
 */
#include "net/loading/thread_url_protocol_client.h"

#include "sdk/foundation/clock.h"
#include "services/threads/perform_block.h"

namespace zarvo {

// Gives the object the shared_ptr owner it needs: the callbacks use shared_from_this(), which
// throws when no shared_ptr owns the object.
std::shared_ptr<ThreadURLProtocolClient> ThreadURLProtocolClient::wrapperForClient(
    std::shared_ptr<sdk::URLProtocolClient> client) {
  return std::make_shared<ThreadURLProtocolClient>(std::move(client));
}

ThreadURLProtocolClient::ThreadURLProtocolClient(std::shared_ptr<sdk::URLProtocolClient> client)
    : client_(std::move(client)) {}

// Must run on the thread that is to receive the callbacks, and before the others, because it
// captures the current thread and mode. The client itself is not told.
void ThreadURLProtocolClient::URLProtocolWillStartLoadingRequest(const std::shared_ptr<sdk::URLProtocol>&,
                                                                 const sdk::URLRequest&) {
  std::string mode = sdk::RunLoop::current().currentMode();
  std::lock_guard<std::mutex> lock(mutex_);
  thread_ = sdk::Thread::current();
  modes_ = {sdk::kDefaultRunLoopMode};
  // A load started while the loop runs in another mode also gets its callbacks in that mode; the
  // default mode is listed in either case, and not twice.
  if (!mode.empty() && mode != sdk::kDefaultRunLoopMode) modes_.push_back(mode);
  state_ = kStarted;
}

void ThreadURLProtocolClient::URLProtocolDidStopLoadingRequest(const std::shared_ptr<sdk::URLProtocol>&,
                                                               const sdk::URLRequest&) {
  // Only the state changes: blocks already posted are not withdrawn here.
  to(kStopped);
}

void ThreadURLProtocolClient::URLProtocolWasRedirectedToRequest(
    const std::shared_ptr<sdk::URLProtocol>& protocol, const sdk::URLRequest& request,
    const std::shared_ptr<const sdk::URLResponse>& redirectResponse) {
  // A redirect leaves the state as it is.
  runOnClientThread([self = shared_from_this(), protocol, request, redirectResponse] {
    if (self->client_) self->client_->URLProtocolWasRedirectedToRequest(protocol, request, redirectResponse);
  });
}

void ThreadURLProtocolClient::URLProtocolCachedResponseIsValid(
    const std::shared_ptr<sdk::URLProtocol>& protocol,
    const std::shared_ptr<const sdk::CachedURLResponse>& cachedResponse) {
  // A valid cached response counts as a response received, so both ways share one state.
  to(kReceivedResponse, [self = shared_from_this(), protocol, cachedResponse] {
    if (self->client_) self->client_->URLProtocolCachedResponseIsValid(protocol, cachedResponse);
  });
}

void ThreadURLProtocolClient::URLProtocolDidReceiveResponse(const std::shared_ptr<sdk::URLProtocol>& protocol,
                                                            const std::shared_ptr<const sdk::URLResponse>& response,
                                                            sdk::URLCacheStoragePolicy policy) {
  to(kReceivedResponse, [self = shared_from_this(), protocol, response, policy] {
    if (self->client_) self->client_->URLProtocolDidReceiveResponse(protocol, response, policy);
  });
}

void ThreadURLProtocolClient::URLProtocolDidLoadData(const std::shared_ptr<sdk::URLProtocol>& protocol,
                                                     const std::string& data) {
  // The block holds its own copies of protocol and data, because the caller's references may be
  // gone when it runs; self keeps this wrapper alive until then.
  to(kLoadedData, [self = shared_from_this(), protocol, data] {
    if (self->client_) self->client_->URLProtocolDidLoadData(protocol, data);
  });
}

void ThreadURLProtocolClient::URLProtocolDidLoadChangedData(const std::shared_ptr<sdk::URLProtocol>& protocol,
                                                            std::string data, std::string received) {
  to(kLoadedData, [self = shared_from_this(), protocol, data = std::move(data), received = std::move(received)] {
    if (self->client_) self->client_->URLProtocolDidLoadChangedData(protocol, data, received);
  });
}

void ThreadURLProtocolClient::URLProtocolDidFinishLoading(const std::shared_ptr<sdk::URLProtocol>& protocol) {
  to(kFinished, [self = shared_from_this(), protocol] {
    if (self->client_) self->client_->URLProtocolDidFinishLoading(protocol);
  });
}

void ThreadURLProtocolClient::URLProtocolDidFailWithError(const std::shared_ptr<sdk::URLProtocol>& protocol,
                                                          const sdk::Error& error) {
  to(kFailed, [self = shared_from_this(), protocol, error] {
    if (self->client_) self->client_->URLProtocolDidFailWithError(protocol, error);
  });
}

void ThreadURLProtocolClient::URLProtocolDidReceiveAuthenticationChallenge(
    const std::shared_ptr<sdk::URLProtocol>& protocol,
    const std::shared_ptr<const sdk::URLAuthenticationChallenge>& challenge) {
  to(kReceivedChallenge, [self = shared_from_this(), protocol, challenge] {
    if (self->client_) self->client_->URLProtocolDidReceiveAuthenticationChallenge(protocol, challenge);
  });
}

void ThreadURLProtocolClient::URLProtocolDidCancelAuthenticationChallenge(
    const std::shared_ptr<sdk::URLProtocol>& protocol,
    const std::shared_ptr<const sdk::URLAuthenticationChallenge>& challenge) {
  to(kCancelledChallenge, [self = shared_from_this(), protocol, challenge] {
    if (self->client_) self->client_->URLProtocolDidCancelAuthenticationChallenge(protocol, challenge);
  });
}

void ThreadURLProtocolClient::runOnClientThread(std::function<void()> block) {
  std::shared_ptr<sdk::Thread> thread;
  sdk::RunLoopModes modes;
  {
    // Copies are taken under the lock and used after it, because a block run directly may lead
    // back into state() or another callback, which would deadlock on a held mutex.
    std::lock_guard<std::mutex> lock(mutex_);
    thread = thread_;
    modes = modes_;
  }
  // With no thread recorded, the block runs at once on the caller's thread, before this method
  // returns.
  if (!thread) {
    block();
    return;
  }
  performBlock(thread, std::move(block), modes);
}

void ThreadURLProtocolClient::to(State state) {
  std::lock_guard<std::mutex> lock(mutex_);
  state_ = state;
}

void ThreadURLProtocolClient::to(State state, std::function<void()> block) {
  // The state is set first, so a client that asks for it from inside the block finds this state or
  // a later one.
  to(state);
  runOnClientThread(std::move(block));
}

ThreadURLProtocolClient::State ThreadURLProtocolClient::state() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return state_;
}

std::shared_ptr<sdk::Thread> ThreadURLProtocolClient::thread() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return thread_;
}

sdk::RunLoopModes ThreadURLProtocolClient::modes() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return modes_;
}

}  // namespace zarvo
