// ThreadURLProtocolClient: a URL protocol client that stands between a protocol working on
// a thread of its own and the client the loading system gave it. It records the thread on
// which the load started and that thread's run-loop modes, and performs every client call
// there, with the same arguments, in the order the calls were made: at once when made on
// that thread, else queued to it without waiting.
//
// Thread rules: URLProtocolWillStartLoadingRequest on the loading thread before any other
// call; the client callbacks from any thread. A queued call keeps the wrapper and its
// arguments alive until it has run, so the wrapper may outlive the protocol that holds it.
#pragma once

#include <functional>
#include <memory>
#include <mutex>

#include "sdk/foundation/run_loop.h"
#include "sdk/foundation/thread.h"
#include "sdk/foundation/url_protocol.h"

namespace zarvo {

class ThreadURLProtocolClient : public sdk::URLProtocolClient,
                                public std::enable_shared_from_this<ThreadURLProtocolClient> {
 public:
  // A record of the last call; nothing depends on it.
  enum State : int {
    kCreated = 1,
    kStarted = 2,
    kReceivedResponse = 4,  // a response, or a valid cached response
    kLoadedData = 8,
    kFinished = 16,
    kFailed = 32,
    kReceivedChallenge = 64,
    kCancelledChallenge = 128,
    kStopped = 256,
  };

  static std::shared_ptr<ThreadURLProtocolClient> wrapperForClient(std::shared_ptr<sdk::URLProtocolClient> client);
  // initWithClient:
  explicit ThreadURLProtocolClient(std::shared_ptr<sdk::URLProtocolClient> client);

  // Records now, the calling thread and its modes as the load's start. Called on the
  // loading thread when the load starts, before any callback.
  void URLProtocolWillStartLoadingRequest(const std::shared_ptr<sdk::URLProtocol>& protocol,
                                          const sdk::URLRequest& request);
  // Called once the protocol has stopped.
  void URLProtocolDidStopLoadingRequest(const std::shared_ptr<sdk::URLProtocol>& protocol,
                                        const sdk::URLRequest& request);

  // The client's callbacks, each performed on the recorded thread.
  void URLProtocolWasRedirectedToRequest(const std::shared_ptr<sdk::URLProtocol>& protocol,
                                         const sdk::URLRequest& request,
                                         const std::shared_ptr<const sdk::URLResponse>& redirectResponse) override;
  void URLProtocolCachedResponseIsValid(const std::shared_ptr<sdk::URLProtocol>& protocol,
                                        const std::shared_ptr<const sdk::CachedURLResponse>& cachedResponse) override;
  void URLProtocolDidReceiveResponse(const std::shared_ptr<sdk::URLProtocol>& protocol,
                                     const std::shared_ptr<const sdk::URLResponse>& response,
                                     sdk::URLCacheStoragePolicy policy) override;
  void URLProtocolDidLoadData(const std::shared_ptr<sdk::URLProtocol>& protocol, const std::string& data) override;
  void URLProtocolDidLoadChangedData(const std::shared_ptr<sdk::URLProtocol>& protocol, std::string data,
                                     std::string received) override;
  void URLProtocolDidFinishLoading(const std::shared_ptr<sdk::URLProtocol>& protocol) override;
  void URLProtocolDidFailWithError(const std::shared_ptr<sdk::URLProtocol>& protocol, const sdk::Error& error) override;
  void URLProtocolDidReceiveAuthenticationChallenge(
      const std::shared_ptr<sdk::URLProtocol>& protocol,
      const std::shared_ptr<const sdk::URLAuthenticationChallenge>& challenge) override;
  void URLProtocolDidCancelAuthenticationChallenge(
      const std::shared_ptr<sdk::URLProtocol>& protocol,
      const std::shared_ptr<const sdk::URLAuthenticationChallenge>& challenge) override;

  // Runs the block on the recorded thread in the recorded modes (at once when called
  // there). Before the start is recorded the block runs at once on the calling thread:
  // the loading system moves client calls to the loading thread itself.
  void runOnClientThread(std::function<void()> block);
  State state() const;
  const std::shared_ptr<sdk::URLProtocolClient>& client() const { return client_; }
  // The recorded thread and modes (null and empty before the start).
  std::shared_ptr<sdk::Thread> thread() const;
  sdk::RunLoopModes modes() const;

 private:
  void to(State state);
  // Sets the state, then runs the block on the recorded thread.
  void to(State state, std::function<void()> block);

  const std::shared_ptr<sdk::URLProtocolClient> client_;
  mutable std::mutex mutex_;  // guards all below
  std::shared_ptr<sdk::Thread> thread_;
  sdk::RunLoopModes modes_;
  State state_ = kCreated;
};

}  // namespace zarvo
