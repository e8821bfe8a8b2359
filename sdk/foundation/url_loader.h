// URLLoader: the one entry through which every load of the URL loading system goes: the
// web view's, URL connections' and URL sessions'. It runs the URL protocols on the
// process's loading thread and tells its delegate (the load's owner) what happens.
//
// One load, in order:
//  1. The delegate may change or refuse the request (willSendRequest, with no redirect
//     response).
//  2. The protocol classes are asked, the one registered last first
//     (sdk/foundation/url_protocol.h); the first that takes the request gives the canonical
//     request. A request no class takes fails with kURLErrorUnsupportedURL, a request
//     without a URL with kURLErrorBadURL.
//  3. The URL cache's copy for the canonical request (the shared cache of
//     sdk/foundation/url_cache.h, unless the options name another) is offered to the new
//     protocol object, unless the cache policy ignores local data; the object starts on
//     the loading thread in its default mode.
//  4. Its client calls reach the delegate in the order made: response, data, end or
//     failure. A cached response declared valid gives the delegate that response, its data
//     and the end. A redirect goes to the delegate (willSendRequest with the redirect
//     response), whose answer goes to the protocol classes afresh (step 2); a refused
//     redirect gives the delegate the redirect response as the answer and the end; the
//     17th redirect of a load fails with kURLErrorHTTPTooManyRedirects.
//  5. Challenges go to the delegate; its answer, through the challenge's sender, reaches
//     the protocol on the loading thread (ignored once the protocol has ended).
//  6. A response whose storage policy allows it, and whose body is no larger than
//     1/kCacheShareDivisor of the URL cache's larger capacity, is offered, with its data,
//     to the delegate (willCacheResponse), and what the delegate answers is given to the
//     URL cache, when the load finishes. No copy is kept of a larger body (one whose
//     announced length is larger is not copied at all), so that a load costs no more than
//     a small share of the cache in memory, as the platform's loading system does.
//  7. Flow control: while the owner holds the body back (setPaused), or while more than
//     kMaxUndeliveredBytes wait for a delegate called on another thread, the protocol is
//     told to pause its reading (URLProtocol::setReceivingPaused), and told to go on when
//     neither holds any more, so that a body the owner cannot take fast enough waits at
//     its source instead of in memory.
//  8. A delegate called on another thread gets the body's pieces as the protocol gave
//     them (moved, not copied), each in a didReceiveData call of its own and in order.
//     Its thread is woken once for all the calls one turn of the loading thread made (a
//     small body's response, data and end come together), or at once when
//     kDeliverAtOnceBytes of body wait in that turn, and pieces that come while a delivery
//     of data waits there join it. A response that would go alone waits up to
//     kResponseWaitSeconds on the loading thread for what comes next (the body's first
//     bytes, the end), which then goes with it: servers often send a response's header
//     and its body in two writes, and a small load then wakes its owner once, not twice.
//     It does not wait on virtual time, nor while the owner holds the body back.
// Each protocol object gets stopLoading exactly once, on the loading thread, after its
// part of the load ended (finish, failure, redirect, valid cached response) or the load
// was cancelled; its client calls are ignored from that moment on.
//
// Thread rules: start and cancel from any thread. The delegate is called through the
// `deliver` function of the options (by default directly on the loading thread), one call
// after the other in the load's order; once cancel() has returned, no further delegate call
// begins. The loader keeps itself and its delegate alive until the load has ended.
#pragma once

#include <atomic>
#include <cstddef>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "sdk/foundation/run_loop.h"
#include "sdk/foundation/thread.h"
#include "sdk/foundation/url_cache.h"
#include "sdk/foundation/url_protocol.h"

namespace sdk {

class URLLoader;

// The owner of a load. Every method has a default.
class URLLoaderDelegate {
 public:
  virtual ~URLLoaderDelegate();
  // The request about to be loaded: first the request given to start, with no redirect
  // response, then each redirect's. The answer is the request to load (the same or
  // another); nothing refuses it (for the first request the load then fails as
  // cancelled). By default the request as it is.
  virtual std::optional<URLRequest> willSendRequest(URLLoader& loader, const URLRequest& request,
                                                    const std::shared_ptr<const URLResponse>& redirectResponse);
  virtual void didReceiveResponse(URLLoader& loader, const std::shared_ptr<const URLResponse>& response);
  virtual void didReceiveData(URLLoader& loader, const std::string& data);
  virtual void didFinishLoading(URLLoader& loader);
  virtual void didFailWithError(URLLoader& loader, const Error& error);
  // The answer goes to the challenge's sender (from any thread). By default the loader's
  // own handling (performDefaultHandlingForAuthenticationChallenge).
  virtual void didReceiveAuthenticationChallenge(URLLoader& loader,
                                                 const std::shared_ptr<const URLAuthenticationChallenge>& challenge);
  virtual void didCancelAuthenticationChallenge(URLLoader& loader,
                                                const std::shared_ptr<const URLAuthenticationChallenge>& challenge);
  // The response and data the URL cache is about to keep, just before didFinishLoading;
  // the answer is kept instead (null: nothing). By default the response as offered.
  virtual std::shared_ptr<const CachedURLResponse> willCacheResponse(
      URLLoader& loader, const std::shared_ptr<const CachedURLResponse>& cachedResponse);
};

class URLLoader : public std::enable_shared_from_this<URLLoader> {
 public:
  // Runs one delegate call where the owner wants it.
  using Deliver = std::function<void(std::function<void()>)>;

  struct Options {
    // Where the delegate is called; empty: on the loading thread, inside the protocol's
    // client call.
    Deliver deliver;
    // The protocol classes to ask, first to last, instead of the registered ones.
    std::optional<std::vector<std::shared_ptr<URLProtocolClass>>> protocolClasses;
    // The URL cache to ask and to fill instead of the shared one.
    std::shared_ptr<URLCache> cache;
    // False: nothing is offered to the URL cache, and no copy of the body is kept for it.
    bool cachesResponses = true;
  };

  // More redirects than this end the load with kURLErrorHTTPTooManyRedirects.
  static constexpr int kMaxRedirects = 16;
  // Body bytes queued for the delegate beyond which the protocol is paused.
  static constexpr size_t kMaxUndeliveredBytes = 2 << 20;
  // Body bytes received in one turn of the loading thread from which the calls of the
  // turn go to a delegate on another thread before the turn ends: its thread then takes
  // them while the protocol reads on, and the pieces are still warm in the cache.
  static constexpr size_t kDeliverAtOnceBytes = 256 << 10;
  // How long a response that would reach a delegate on another thread alone waits for the
  // next call of its load.
  static constexpr double kResponseWaitSeconds = 0.002;
  // A body is kept for the URL cache up to the larger capacity divided by this.
  static constexpr uint64_t kCacheShareDivisor = 20;

  // Starts loading the request; the delegate must not be null.
  static std::shared_ptr<URLLoader> start(const URLRequest& request, std::shared_ptr<URLLoaderDelegate> delegate,
                                          Options options);
  static std::shared_ptr<URLLoader> start(const URLRequest& request, std::shared_ptr<URLLoaderDelegate> delegate);
  // A Deliver that queues each call on the thread's run loop in the modes (empty: default).
  static Deliver deliverOn(std::shared_ptr<Thread> thread, RunLoopModes modes = {});
  // The thread on which protocols run; made and started on first use, it lives for the
  // process.
  static std::shared_ptr<Thread> loadingThread();
  // An empty string for a protocol to fill with body bytes that it then gives up
  // (URLProtocolDidLoadOwnedData): when there is one, a piece a delegate has been given
  // already, still holding its memory. A long body then runs through the same few pieces
  // of memory instead of the allocator handing pages back to the system after each
  // delivery and faulting them in again for the next pieces. From any thread.
  static std::string takeBodyBuffer();

  // A stretch of the loading thread's work at the top of a callback of its run loop (a
  // protocol's socket or timer event), outside every protocol's own calls. The delegate
  // calls the loads make meanwhile go to their threads, and the protocols whose part of a
  // load ended get stopLoading, when the outermost batch closes instead of in later turns
  // of the loading thread: a small load's answer reaches its owner in the turn that read
  // it, and the loading thread turns once for it instead of twice. Loading thread only;
  // batches nest.
  class DeliveryBatch {
   public:
    DeliveryBatch();
    ~DeliveryBatch();
    DeliveryBatch(const DeliveryBatch&) = delete;
    DeliveryBatch& operator=(const DeliveryBatch&) = delete;
  };

  URLLoader(const URLLoader&) = delete;
  URLLoader& operator=(const URLLoader&) = delete;
  ~URLLoader();

  // Ends the load: the protocol gets stopLoading, the delegate hears nothing more.
  void cancel();
  // The owner holds the body back (true) until it wants more (false); from any thread, at
  // once on the loading thread. It holds for the redirects' protocols too.
  void setPaused(bool paused);

  // The request given to start.
  const URLRequest& originalRequest() const { return original_; }
  // The request being loaded now: the canonical request of the current protocol, or what
  // the load is about to ask the protocols for.
  URLRequest currentRequest() const;

 private:
  class Client;
  class ChallengeForwarder;

  URLLoader(const URLRequest& request, std::shared_ptr<URLLoaderDelegate> delegate, Options options);

  // Where the delegate is called: asks it about the request and takes the answer to the
  // loading thread.
  void ask(URLLoaderDelegate& delegate, const URLRequest& request,
           const std::shared_ptr<const URLResponse>& redirectResponse);

  // Everything below runs on the loading thread.
  void askDelegate(const URLRequest& request, const std::shared_ptr<const URLResponse>& redirectResponse);
  // Goes on with the delegate's answer to the question that had the redirect response.
  void proceed(std::optional<URLRequest> request, std::shared_ptr<const URLResponse> redirectResponse);
  void startProtocol(const URLRequest& request);
  void endProtocol();
  void endLoad();
  void fail(const Error& error);
  // Tells the protocol to pause or go on when what holds the body back has changed.
  void updatePause();
  // On the loading thread once a delivery ran while the queued bytes held the body back.
  void undeliveredTaken();
  using Call = std::function<void(URLLoaderDelegate&, URLLoader&)>;
  void deliver(Call call);
  // Keeps delivered pieces for takeBodyBuffer, as many as it keeps at most.
  static void recycleBodyBuffers(std::vector<std::string>& pieces);
  // Queues the delivery of the pieces received so far (and of those that come before it
  // runs).
  void deliverData();
  // Hands the calls queued in this turn to the delegate's thread as one delivery, unless
  // the response alone waits for what comes next.
  void flushOutbox();
  // Sends on the outboxes whose response waited kResponseWaitSeconds.
  static void releaseWaitingResponses();
  bool isCurrent(const Client* client) const { return !ended_ && client_.get() == client; }

  void protocolRedirected(const URLRequest& request, const std::shared_ptr<const URLResponse>& redirectResponse);
  void protocolCachedResponseIsValid(const std::shared_ptr<const CachedURLResponse>& cachedResponse);
  void protocolReceivedResponse(const std::shared_ptr<const URLResponse>& response, URLCacheStoragePolicy policy);
  // `received`, when given, is what the cache's copy keeps instead of `data`.
  void protocolLoadedData(std::string data, const std::string* received = nullptr);
  void protocolFinished();
  void protocolFailed(const Error& error);
  void protocolReceivedChallenge(const std::shared_ptr<const URLAuthenticationChallenge>& challenge);
  void protocolCancelledChallenge(const std::shared_ptr<const URLAuthenticationChallenge>& challenge);
  std::shared_ptr<const URLAuthenticationChallenge> forwarded(
      const std::shared_ptr<const URLAuthenticationChallenge>& challenge);

  const URLRequest original_;
  const Options options_;
  std::atomic<bool> cancelled_{false};
  mutable std::mutex mutex_;  // guards current_, undelivered_ and undeliveredBytes_
  // Set once the load has a request of its own (a redirect's, a canonical one); until
  // then the current request is the original one, which is not copied for it. Changed on
  // the loading thread only.
  std::optional<URLRequest> current_;
  // Body pieces the delegate has not been given yet, and their size. While it is not
  // empty, a delivery that takes them is queued or about to be.
  std::vector<std::string> undelivered_;
  size_t undeliveredBytes_ = 0;
  std::atomic<bool> ownerPaused_{false};
  std::atomic<bool> backlogPaused_{false};  // undelivered_ went past its bound

  // Loading thread only.
  std::shared_ptr<URLLoader> self_;  // keeps the load alive until it ends
  std::shared_ptr<URLLoaderDelegate> delegate_;
  std::shared_ptr<URLProtocol> protocol_;
  std::shared_ptr<Client> client_;
  bool ended_ = false;
  bool protocolPaused_ = false;  // what protocol_ was last told
  // Delegate calls made in this turn, for a delegate on another thread, and that delegate
  // (the load's, held from the first call on, as the load may end before they go).
  std::vector<Call> outbox_;
  std::shared_ptr<URLLoaderDelegate> outboxDelegate_;
  bool flushQueued_ = false;     // a flush of the outbox is queued or waits for its batch
  bool responseWaits_ = false;   // the outbox holds the response alone, which waits
  bool responseListed_ = false;  // it waits in the list the wait's timer sends on
  int redirects_ = 0;
  // The challenges of the current protocol as the delegate sees them.
  std::map<const URLAuthenticationChallenge*, std::shared_ptr<const URLAuthenticationChallenge>> challenges_;
  // The URL cache of the load.
  std::shared_ptr<URLCache> cache() const;
  // What the URL cache is to be given when the protocol finishes.
  std::shared_ptr<const URLResponse> cacheResponse_;
  URLCacheStoragePolicy cachePolicy_ = kURLCacheStorageNotAllowed;
  std::string cacheData_;
  size_t cacheLimit_ = 0;
  bool caching_ = false;
};

}  // namespace sdk
