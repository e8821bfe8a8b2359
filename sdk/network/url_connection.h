// URLConnection: one load of a request through the URL loading system's client entry
// (sdk/foundation/url_loader.h: the registered protocol classes, then the built-in HTTP
// loader, sdk/network/http_url_protocol.h), told to a delegate on a run loop.
//
// The delegate is called on the run loop the connection is scheduled in (by default the
// loop of the thread that made it), in the modes it was scheduled for (by default the
// default mode), one call after the other in the load's order: redirects and the first
// request (connectionWillSendRequest), the response, pieces of data, then the end or a
// failure; challenges in between. After cancel() the delegate hears nothing more. The
// connection keeps itself and its delegate alive while it loads, and lets the delegate go
// once the load has ended.
//
// Thread rules: make, schedule, start and cancel on one thread (usually the one whose
// loop the connection is scheduled in); currentRequest() may be read from any thread.
#pragma once

#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "sdk/foundation/run_loop.h"
#include "sdk/foundation/thread.h"
#include "sdk/foundation/url_loader.h"

namespace sdk {

class URLConnection;

// Every method has a default.
class URLConnectionDelegate {
 public:
  virtual ~URLConnectionDelegate();
  // The request about to be sent (the first with no redirect response): the answer is
  // sent instead; nothing refuses it. By default the request as it is.
  virtual std::optional<URLRequest> connectionWillSendRequest(
      URLConnection& connection, const URLRequest& request, const std::shared_ptr<const URLResponse>& redirectResponse);
  virtual void connectionDidReceiveResponse(URLConnection& connection,
                                            const std::shared_ptr<const URLResponse>& response);
  virtual void connectionDidReceiveData(URLConnection& connection, const std::string& data);
  virtual void connectionDidFinishLoading(URLConnection& connection);
  virtual void connectionDidFailWithError(URLConnection& connection, const Error& error);
  // Whether the delegate answers challenges of the space; when not, the connection's own
  // handling answers them. By default true, except for server trust and client
  // certificates.
  virtual bool connectionCanAuthenticateAgainstProtectionSpace(URLConnection& connection,
                                                               const URLProtectionSpace& protectionSpace);
  // The answer goes to the challenge's sender. By default the default handling.
  virtual void connectionDidReceiveAuthenticationChallenge(
      URLConnection& connection, const std::shared_ptr<const URLAuthenticationChallenge>& challenge);
  virtual void connectionDidCancelAuthenticationChallenge(
      URLConnection& connection, const std::shared_ptr<const URLAuthenticationChallenge>& challenge);
  // What the URL cache is to keep of the load (null: nothing). By default as offered.
  virtual std::shared_ptr<const CachedURLResponse> connectionWillCacheResponse(
      URLConnection& connection, const std::shared_ptr<const CachedURLResponse>& cachedResponse);
};

class URLConnection : public std::enable_shared_from_this<URLConnection> {
 public:
  // A connection for the request. With startImmediately it is scheduled in the calling
  // thread's loop in the default mode and started; otherwise scheduleInRunLoop and start
  // are the caller's. A null delegate makes a connection that does nothing.
  static std::shared_ptr<URLConnection> create(const URLRequest& request,
                                               std::shared_ptr<URLConnectionDelegate> delegate,
                                               bool startImmediately = true);

  URLConnection(const URLConnection&) = delete;
  URLConnection& operator=(const URLConnection&) = delete;
  ~URLConnection();

  // Adds a mode in which the delegate is called, before start. The loop must be the
  // calling thread's or the main thread's; another is ignored, as is a second loop.
  void scheduleInRunLoop(RunLoop& loop, const std::string& mode);
  // Whether the response is offered to the URL cache (by default true); before start. A
  // connection whose delegate keeps nothing of it spares the copy of the body.
  void setCachesResponses(bool caches) { cachesResponses_ = caches; }
  // Starts the load; once.
  void start();
  // Ends the load: the delegate is called no more.
  void cancel();
  // Holds the body back at its source (true) until the delegate wants more (false); see
  // URLLoader::setPaused. Before start it holds from the start.
  void setPaused(bool paused);

  const URLRequest& originalRequest() const { return original_; }
  // The request being loaded now (after the delegate's changes and the redirects).
  URLRequest currentRequest() const;

 private:
  class Owner;
  URLConnection(const URLRequest& request, std::shared_ptr<URLConnectionDelegate> delegate);

  const URLRequest original_;
  std::shared_ptr<URLConnectionDelegate> delegate_;  // until the load ends
  std::shared_ptr<Thread> thread_;                   // where the delegate is called
  RunLoopModes modes_;
  bool started_ = false;
  bool cancelled_ = false;
  bool cachesResponses_ = true;
  bool paused_ = false;
  mutable std::mutex mutex_;  // guards loader_
  std::shared_ptr<URLLoader> loader_;
};

}  // namespace sdk
