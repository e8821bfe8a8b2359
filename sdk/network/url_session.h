// URLSession: loads requests as data tasks through the URL loading system's client entry
// (sdk/foundation/url_loader.h), each completing with its whole body on the session's own
// serial queue.
//
// A session asks the protocol classes of its configuration, first to last, and then the
// built-in HTTP loader (sdk/network/http_url_protocol.h); not the registry. The default
// configuration uses the shared URL cache and the shared cookie storage; an ephemeral one
// gives the session a cache that keeps nothing and a cookie storage of its own in memory,
// so that its loads leave nothing behind and see nothing of the others'.
//
// Redirects are followed; challenges get the default handling.
//
// Thread rules: any thread may make sessions and tasks and resume or cancel them.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "sdk/foundation/dispatch.h"
#include "sdk/foundation/http_cookie_storage.h"
#include "sdk/foundation/url_loader.h"

namespace sdk {

class URLSessionConfiguration {
 public:
  static URLSessionConfiguration defaultSessionConfiguration() { return URLSessionConfiguration(false); }
  static URLSessionConfiguration ephemeralSessionConfiguration() { return URLSessionConfiguration(true); }

  // The classes the session's loads ask before the built-in loader, first to last.
  const std::vector<std::shared_ptr<URLProtocolClass>>& protocolClasses() const { return protocolClasses_; }
  void setProtocolClasses(std::vector<std::shared_ptr<URLProtocolClass>> classes) {
    protocolClasses_ = std::move(classes);
  }
  bool isEphemeral() const { return ephemeral_; }

 private:
  explicit URLSessionConfiguration(bool ephemeral) : ephemeral_(ephemeral) {}

  bool ephemeral_;
  std::vector<std::shared_ptr<URLProtocolClass>> protocolClasses_;
};

class URLSessionDataTask;

class URLSession : public std::enable_shared_from_this<URLSession> {
 public:
  // The body (empty on failure), the response (null when none came) and the failure.
  using CompletionHandler = std::function<void(const std::string& data, std::shared_ptr<const URLResponse> response,
                                               std::optional<Error> error)>;

  // Null when the system refuses to make the session's queue.
  static std::shared_ptr<URLSession> sessionWithConfiguration(const URLSessionConfiguration& configuration);

  URLSession(const URLSession&) = delete;
  URLSession& operator=(const URLSession&) = delete;

  // A suspended task for the request; resume() starts it. The handler runs once, on the
  // session's queue.
  std::shared_ptr<URLSessionDataTask> dataTaskWithRequest(const URLRequest& request, CompletionHandler handler);

  const URLSessionConfiguration& configuration() const { return configuration_; }
  // The serial queue on which completion handlers run.
  const std::shared_ptr<DispatchQueue>& delegateQueue() const { return queue_; }

 private:
  friend class URLSessionDataTask;
  URLSession(const URLSessionConfiguration& configuration, std::shared_ptr<DispatchQueue> queue);

  const URLSessionConfiguration configuration_;
  const std::shared_ptr<DispatchQueue> queue_;
  std::shared_ptr<URLCache> cache_;                   // ephemeral sessions only
  std::shared_ptr<HTTPCookieStorage> cookieStorage_;  // ephemeral sessions only
  std::atomic<uint64_t> lastTaskIdentifier_{0};
};

class URLSessionDataTask : public std::enable_shared_from_this<URLSessionDataTask> {
 public:
  enum State : int64_t { kRunning = 0, kSuspended = 1, kCanceling = 2, kCompleted = 3 };

  URLSessionDataTask(const URLSessionDataTask&) = delete;
  URLSessionDataTask& operator=(const URLSessionDataTask&) = delete;

  // Starts the load (once).
  void resume();
  // Ends the task: unless it completed already, its handler gets kURLErrorCancelled and
  // nothing else.
  void cancel();

  uint64_t taskIdentifier() const { return identifier_; }
  State state() const { return state_.load(); }
  const URLRequest& originalRequest() const { return original_; }
  URLRequest currentRequest() const;
  // The response, once it came.
  std::shared_ptr<const URLResponse> response() const;

 private:
  friend class URLSession;
  class Owner;
  URLSessionDataTask(std::shared_ptr<URLSession> session, const URLRequest& request,
                     URLSession::CompletionHandler handler, uint64_t identifier);
  // Runs the handler on the session's queue unless it ran (or was queued) before.
  void complete(std::string data, std::shared_ptr<const URLResponse> response, std::optional<Error> error);

  const std::shared_ptr<URLSession> session_;
  const URLRequest original_;
  const uint64_t identifier_;
  std::atomic<State> state_{kSuspended};
  mutable std::mutex mutex_;  // guards what follows
  URLSession::CompletionHandler handler_;
  std::shared_ptr<URLLoader> loader_;
  std::shared_ptr<const URLResponse> response_;
};

}  // namespace sdk
