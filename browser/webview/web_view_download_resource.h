// WebViewDownloadResource: a web-view browser's downloader of the resources its web view
// will not show. When the browser's load ends with the engine's "interrupted" error (102)
// for a web address, the downloader fetches the same request itself through a URL
// session: once the response is there it asks its handlers (UnknownResourceHandler,
// newest first, on the main thread) whether one takes the resource; with a taker the data
// task becomes a download task into a temporary file, and the taker hears of the start,
// the progress and the end; without one the task is cancelled and nothing is said.
//
// One task at a time: a request while one runs is refused. A private browser's downloader
// loads through an ephemeral session (no cookie or cache is kept or seen).
//
// Threads: the session calls it on its own serial queue; the handler decision runs on the
// main thread (the queue waits for it); the handlers hear of the start, the progress and
// the end on the session's queue (or, for stop, on the main thread) and move what they
// change onto the main thread themselves. The handler table has its own lock.
#pragma once

#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "browser/model/unknown_resource_handler.h"
#include "browser/webview/web_view_with_js.h"
#include "sdk/network/url_session.h"
#include "toolkit/categories/multiple_delegates.h"

namespace zarvo {

// The handlers' key in the downloader's delegate tables.
inline constexpr char kZarvoUnknownResourcesKey[] = "kZarvoUnknownResources";

class WebViewDownloadResource : public MultipleDelegates,
                                public WebViewWithJSHandler,
                                public sdk::URLSessionDelegate,
                                public std::enable_shared_from_this<WebViewDownloadResource> {
 public:
  // `ephemeral`: the downloads of a private browser.
  explicit WebViewDownloadResource(bool ephemeral = false) : ephemeral_(ephemeral) {}
  // Cancels the running task and ends the session.
  ~WebViewDownloadResource() override;

  // --- Handlers (newest first) ---
  void addHandler(const std::shared_ptr<UnknownResourceHandler>& handler, bool withStrongReference);
  void removeHandler(const UnknownResourceHandler* handler);
  // The first handler, in table order, that takes the resource; later ones are not asked.
  std::shared_ptr<UnknownResourceHandler> handlerWhichCanHandleURL(const sdk::URL& url, const std::string& mimeType,
                                                                   const std::string& suggestedFileName);

  // --- Loading ---
  // A GET of the URL; see loadResourceRequest.
  bool loadResource(const sdk::URL& url);
  // Refused (false) while a task runs; else starts a task for the request (its method,
  // body and header fields kept) and answers whether one runs now.
  bool loadResourceRequest(const sdk::URLRequest& request);
  // The running task's handler hears of a cancellation (-999) and the task goes.
  void stop();
  bool isLoading() const;
  // The share of the body received: 0 while the size is not known (over HTTP without a
  // Content-Length), never above 1.
  float getProgress() const;
  // The handler that took the running download.
  std::shared_ptr<UnknownResourceHandler> handler() const;
  bool ephemeral() const { return ephemeral_; }

  // --- The browser's loads ---
  // The interrupted load of a web address is downloaded (the browser's request when it is
  // the one that failed, so that a form's POST is posted again).
  void browserDidFailLoading(WebViewWithJS* browser, const sdk::Error& error) override;
  void browserDidStop(WebViewWithJS* browser, const sdk::URL& url) override;

  // --- The session (on its queue) ---
  void didReceiveResponse(sdk::URLSession& session, sdk::URLSessionDataTask& dataTask,
                          const std::shared_ptr<const sdk::URLResponse>& response,
                          std::function<void(sdk::URLSessionResponseDisposition)> completionHandler) override;
  void didBecomeDownloadTask(sdk::URLSession& session, sdk::URLSessionDataTask& dataTask,
                             const std::shared_ptr<sdk::URLSessionDownloadTask>& downloadTask) override;
  void didWriteData(sdk::URLSession& session, sdk::URLSessionDownloadTask& downloadTask, int64_t bytesWritten,
                    int64_t totalBytesWritten, int64_t totalBytesExpectedToWrite) override;
  void didFinishDownloadingToURL(sdk::URLSession& session, sdk::URLSessionDownloadTask& downloadTask,
                                 const sdk::URL& location) override;
  void didCompleteWithError(sdk::URLSession& session, sdk::URLSessionTask& task,
                            const std::optional<sdk::Error>& error) override;

 private:
  // The task's response URL (its request's before a response) and MIME type.
  static sdk::URL ResponseURL(const sdk::URLSessionTask& task);
  static std::string ResponseType(const sdk::URLSessionTask& task);
  bool isCurrent(const sdk::URLSessionTask& task) const;

  const bool ephemeral_;
  mutable std::mutex mutex_;  // guards what follows
  std::shared_ptr<sdk::URLSession> session_;
  std::shared_ptr<sdk::URLSessionTask> downloadTask_;
  std::weak_ptr<UnknownResourceHandler> handler_;
};

}  // namespace zarvo
