// URLSession: loads requests as tasks through the URL loading system's client entry
// (sdk/foundation/url_loader.h). A data task made with a completion handler completes with
// its whole body; a session made with a delegate tells the delegate of each step instead,
// and lets it turn a data task into a download task once the response is known: the rest
// of the body then goes into a temporary file, handed to the delegate when complete and
// removed after that call.
//
// Every completion handler and delegate call runs on the session's own serial queue, one
// after the other in the load's order.
//
// A session asks the protocol classes of its configuration, first to last, and then the
// built-in HTTP loader (sdk/network/http_url_protocol.h); not the registry. The default
// configuration uses the shared URL cache and the shared cookie storage; an ephemeral one
// gives the session a cache that keeps nothing and a cookie storage of its own in memory,
// so that its loads leave nothing behind and see nothing of the others'.
//
// Redirects are followed; challenges get the default handling.
//
// The session holds its delegate weakly (its owner usually holds the session) and keeps
// its running tasks alive until they complete; invalidateAndCancel cancels them and tells
// the delegate nothing more.
//
// Thread rules: any thread may make sessions and tasks and resume or cancel them.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <map>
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

class URLSession;
class URLSessionTask;
class URLSessionDataTask;
class URLSessionDownloadTask;

// What a data task does once its response came, with the platform's numbers.
enum URLSessionResponseDisposition : int64_t {
  URLSessionResponseCancel = 0,          // the task ends as cancelled
  URLSessionResponseAllow = 1,           // the body comes as data
  URLSessionResponseBecomeDownload = 2,  // a download task takes the load over
};

// The body's size when the response does not tell it.
inline constexpr int64_t kURLSessionTransferSizeUnknown = -1;

// Every method has a default; all run on the session's queue.
class URLSessionDelegate {
 public:
  virtual ~URLSessionDelegate();
  // The data task's response: the task waits (its body held back) until the handler is
  // called, once, from any thread. By default the body is allowed.
  virtual void didReceiveResponse(URLSession& session, URLSessionDataTask& dataTask,
                                  const std::shared_ptr<const URLResponse>& response,
                                  std::function<void(URLSessionResponseDisposition)> completionHandler);
  // The download task that took the data task's load over; the data task is done and
  // hears nothing more.
  virtual void didBecomeDownloadTask(URLSession& session, URLSessionDataTask& dataTask,
                                     const std::shared_ptr<URLSessionDownloadTask>& downloadTask);
  virtual void didReceiveData(URLSession& session, URLSessionDataTask& dataTask, const std::string& data);
  // A piece of the body was written; the total expected is kURLSessionTransferSizeUnknown
  // when the response did not tell it.
  virtual void didWriteData(URLSession& session, URLSessionDownloadTask& downloadTask, int64_t bytesWritten,
                            int64_t totalBytesWritten, int64_t totalBytesExpectedToWrite);
  // The whole body is in the file at `location`, which is removed when this returns: move
  // or copy it before.
  virtual void didFinishDownloadingToURL(URLSession& session, URLSessionDownloadTask& downloadTask,
                                         const URL& location);
  // The task's end: no error on success, kURLErrorCancelled after cancel.
  virtual void didCompleteWithError(URLSession& session, URLSessionTask& task, const std::optional<Error>& error);
};

class URLSession : public std::enable_shared_from_this<URLSession> {
 public:
  // The body (empty on failure), the response (null when none came) and the failure.
  using CompletionHandler = std::function<void(const std::string& data, std::shared_ptr<const URLResponse> response,
                                               std::optional<Error> error)>;

  // Null when the system refuses to make the session's queue.
  static std::shared_ptr<URLSession> sessionWithConfiguration(const URLSessionConfiguration& configuration);
  // A session whose tasks without a completion handler report to the delegate.
  static std::shared_ptr<URLSession> sessionWithConfiguration(const URLSessionConfiguration& configuration,
                                                              std::weak_ptr<URLSessionDelegate> delegate);

  URLSession(const URLSession&) = delete;
  URLSession& operator=(const URLSession&) = delete;

  // A suspended task for the request; resume() starts it. The handler runs once, on the
  // session's queue, and the delegate hears nothing of the task.
  std::shared_ptr<URLSessionDataTask> dataTaskWithRequest(const URLRequest& request, CompletionHandler handler);
  // A suspended task that reports to the session's delegate.
  std::shared_ptr<URLSessionDataTask> dataTaskWithRequest(const URLRequest& request);

  // Cancels the running tasks; the delegate is told nothing more, of them or of later ones.
  void invalidateAndCancel();

  const URLSessionConfiguration& configuration() const { return configuration_; }
  std::shared_ptr<URLSessionDelegate> delegate() const;
  // The serial queue on which completion handlers and the delegate run.
  const std::shared_ptr<DispatchQueue>& delegateQueue() const { return queue_; }

 private:
  friend class URLSessionTask;
  URLSession(const URLSessionConfiguration& configuration, std::shared_ptr<DispatchQueue> queue,
             std::weak_ptr<URLSessionDelegate> delegate);
  void taskStarted(const std::shared_ptr<URLSessionTask>& task);
  void taskEnded(uint64_t identifier);

  const URLSessionConfiguration configuration_;
  const std::shared_ptr<DispatchQueue> queue_;
  std::shared_ptr<URLCache> cache_;                   // ephemeral sessions only
  std::shared_ptr<HTTPCookieStorage> cookieStorage_;  // ephemeral sessions only
  std::atomic<uint64_t> lastTaskIdentifier_{0};
  mutable std::mutex mutex_;  // guards what follows
  std::weak_ptr<URLSessionDelegate> delegate_;
  bool invalidated_ = false;
  std::map<uint64_t, std::shared_ptr<URLSessionTask>> running_;
};

class URLSessionTask : public std::enable_shared_from_this<URLSessionTask> {
 public:
  enum State : int64_t { kRunning = 0, kSuspended = 1, kCanceling = 2, kCompleted = 3 };

  URLSessionTask(const URLSessionTask&) = delete;
  URLSessionTask& operator=(const URLSessionTask&) = delete;
  virtual ~URLSessionTask();

  // Starts the load (once).
  void resume();
  // Ends the task: unless it completed already, it completes with kURLErrorCancelled and
  // nothing else.
  void cancel();

  uint64_t taskIdentifier() const { return identifier_; }
  State state() const { return state_.load(); }
  const URLRequest& originalRequest() const { return original_; }
  URLRequest currentRequest() const;
  // The response, once it came.
  std::shared_ptr<const URLResponse> response() const;
  // Body bytes received so far, and the total the response announced
  // (kURLSessionTransferSizeUnknown before the response or when it announced none).
  int64_t countOfBytesReceived() const { return received_.load(); }
  int64_t countOfBytesExpectedToReceive() const { return expected_.load(); }

 protected:
  class Load;
  URLSessionTask(std::shared_ptr<URLSession> session, const URLRequest& request, uint64_t identifier,
                 std::shared_ptr<Load> load);

 private:
  friend class URLSession;
  friend class URLSessionDataTask;

  const std::shared_ptr<URLSession> session_;
  const URLRequest original_;
  const uint64_t identifier_;
  const std::shared_ptr<Load> load_;
  std::atomic<State> state_{kSuspended};
  std::atomic<int64_t> received_{0};
  std::atomic<int64_t> expected_{kURLSessionTransferSizeUnknown};
  mutable std::mutex mutex_;  // guards response_
  std::shared_ptr<const URLResponse> response_;
};

class URLSessionDataTask : public URLSessionTask {
 private:
  friend class URLSession;
  using URLSessionTask::URLSessionTask;
};

// Made by the session when a data task becomes a download; it is running from the start.
class URLSessionDownloadTask : public URLSessionTask {
 private:
  friend class URLSessionTask;
  using URLSessionTask::URLSessionTask;
};

}  // namespace sdk
