/*
 * Fetches a refused web address again through a URL session and passes the result to whichever
 * registered handler accepts it. A load stores its task in downloadTask_, the response picks the
 * handler, the data task is exchanged for a download task, and the end clears the field. That
 * field doubles as the "loading" flag and as the identity that session callbacks are checked
 * against, so events of a stopped task fall away. State is touched under mutex_, which is released
 * before handlers are called, because they may call back in.
 */
#include "browser/webview/web_view_download_resource.h"

#include <algorithm>

#include "browser/webview/resource_downloader.h"
#include "sdk/foundation/dispatch.h"
#include "sdk/foundation/value.h"
#include "sdk/uikit/web_view.h"

namespace zarvo {
namespace {

// The name the server proposes, else the URL's last component, reduced to a plain name
// inside one folder; "" when neither gives one.
std::string SuggestedFileName(const sdk::URLResponse& response) {
  std::string name = SafeBaseFileName(response.suggestedFilename());
  if (name.empty()) name = SafeBaseFileName(response.url().lastPathComponent());
  return name;
}

}  // namespace

WebViewDownloadResource::~WebViewDownloadResource() {
  if (session_) session_->invalidateAndCancel();
}

// --- Handlers ---

void WebViewDownloadResource::addHandler(const std::shared_ptr<UnknownResourceHandler>& handler,
                                         bool withStrongReference) {
  if (handler) addDelegate<UnknownResourceHandler>(handler, kZarvoUnknownResourcesKey, withStrongReference);
}

// Only the table entry goes. A handler that already took the running download is also held in
// handler_, and keeps hearing of it while something else owns it.
void WebViewDownloadResource::removeHandler(const UnknownResourceHandler* handler) {
  removeDelegate(handler, kZarvoUnknownResourcesKey);
}

std::shared_ptr<UnknownResourceHandler> WebViewDownloadResource::handlerWhichCanHandleURL(
    const sdk::URL& url, const std::string& mimeType, const std::string& suggestedFileName) {
  std::shared_ptr<UnknownResourceHandler> taker;
  enumerateDelegatesWithKey<UnknownResourceHandler>(
      kZarvoUnknownResourcesKey, [&](const std::shared_ptr<UnknownResourceHandler>& handler, bool* stop) {
        if (!handler->canHandleUnknownResource(url, mimeType, suggestedFileName)) return;
        taker = handler;
        *stop = true;
      });
  return taker;
}

// --- Loading ---

bool WebViewDownloadResource::loadResource(const sdk::URL& url) { return loadResourceRequest(sdk::URLRequest(url)); }

bool WebViewDownloadResource::loadResourceRequest(const sdk::URLRequest& request) {
  std::shared_ptr<sdk::URLSessionDataTask> task;
  {
    // The check for a running task and the storing of the new one share one lock, so two callers
    // cannot both start a download.
    std::lock_guard<std::mutex> lock(mutex_);
    if (downloadTask_) return false;
    if (!session_) {
      // Made at the first load because weak_from_this() is still empty in the constructor; the
      // downloader must already be owned by a shared_ptr here.
      session_ = sdk::URLSession::sessionWithConfiguration(
          ephemeral_ ? sdk::URLSessionConfiguration::ephemeralSessionConfiguration()
                     : sdk::URLSessionConfiguration::defaultSessionConfiguration(),
          weak_from_this());
      if (!session_) return false;
    }
    task = session_->dataTaskWithRequest(request);
    downloadTask_ = task;
    // Forgets the previous download's taker; otherwise a stop or failure before the new response
    // would be reported to it.
    handler_.reset();
  }
  // Resumed only once downloadTask_ is set, since the callbacks ignore a task that is not stored
  // there.
  task->resume();
  return isLoading();
}

void WebViewDownloadResource::stop() {
  std::shared_ptr<sdk::URLSessionTask> task;
  std::shared_ptr<UnknownResourceHandler> handler;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    if (!downloadTask_) return;
    // Taking the task out first makes its later callbacks, including the completion caused by
    // cancel(), fail the identity check, so the handler hears of one end only.
    task = std::move(downloadTask_);
    downloadTask_.reset();
    handler = handler_.lock();
  }
  if (handler)
    handler->didFinishLoadUnknownResource(ResponseURL(*task), ResponseType(*task),
                                          sdk::Error::URLError(sdk::kURLErrorCancelled, ResponseURL(*task)));
  task->cancel();
}

bool WebViewDownloadResource::isLoading() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return downloadTask_ != nullptr;
}

float WebViewDownloadResource::getProgress() const {
  std::shared_ptr<sdk::URLSessionTask> task;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    task = downloadTask_;
  }
  if (!task) return 0;
  int64_t expected = task->countOfBytesExpectedToReceive();
  // A negative count means the size is unknown. Over HTTP the header decides, and a missing one
  // gives 0; without an HTTP response the count stays negative and the result is 1.
  if (expected < 0) {
    if (auto http = std::dynamic_pointer_cast<const sdk::HTTPURLResponse>(task->response())) {
      std::optional<std::string> length = http->valueForHTTPHeaderField("Content-Length");
      expected = length ? sdk::Value(*length).integerValue() : 0;
    }
  }
  // Also keeps the division below from dividing by zero.
  if (expected == 0) return 0;
  if (expected < 0) return 1;
  // Caps the share at 1: 100000 of 400000 bytes gives 0.25, while 500 received of an announced 400
  // counts as 400 and gives 1.
  int64_t received = std::min(task->countOfBytesReceived(), expected);
  return static_cast<float>(static_cast<double>(received) / static_cast<double>(expected));
}

std::shared_ptr<UnknownResourceHandler> WebViewDownloadResource::handler() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return handler_.lock();
}

// The answer may be outdated once the lock is released, so callbacks that change downloadTask_
// compare it under their own lock instead.
bool WebViewDownloadResource::isCurrent(const sdk::URLSessionTask& task) const {
  std::lock_guard<std::mutex> lock(mutex_);
  return downloadTask_.get() == &task;
}

sdk::URL WebViewDownloadResource::ResponseURL(const sdk::URLSessionTask& task) {
  std::shared_ptr<const sdk::URLResponse> response = task.response();
  return response ? response->url() : task.originalRequest().url();
}

std::string WebViewDownloadResource::ResponseType(const sdk::URLSessionTask& task) {
  std::shared_ptr<const sdk::URLResponse> response = task.response();
  return response ? response->MIMEType() : std::string();
}

// --- The browser's loads ---

void WebViewDownloadResource::browserDidFailLoading(WebViewWithJS* browser, const sdk::Error& error) {
  if (!browser || error.code() != sdk::kWebKitErrorFrameLoadInterruptedByPolicyChange) return;
  // Tests the page being shown, not the failing address: a web link interrupted on a file page is
  // not fetched.
  if (browser->url().isFileURL()) return;
  sdk::URL failing = error.failingURL();
  if (failing.isNull()) return;
  // The web view's own request for that address carries the method, body and fields the
  // page sent; anything else is fetched plainly.
  if (const std::shared_ptr<sdk::WebView>& webView = browser->webView()) {
    sdk::URLRequest request = webView->request();
    if (request.url() == failing) {
      loadResourceRequest(request);
      return;
    }
  }
  loadResource(failing);
}

void WebViewDownloadResource::browserDidStop(WebViewWithJS*, const sdk::URL&) { stop(); }

// --- The session ---

void WebViewDownloadResource::didReceiveResponse(
    sdk::URLSession&, sdk::URLSessionDataTask& dataTask, const std::shared_ptr<const sdk::URLResponse>& response,
    std::function<void(sdk::URLSessionResponseDisposition)> completionHandler) {
  if (!isCurrent(dataTask) || !response) return completionHandler(sdk::URLSessionResponseCancel);
  std::shared_ptr<UnknownResourceHandler> taker;
  // The session's queue blocks until the main thread has answered, which keeps the captured
  // references valid. mutex_ must not be held here, and the main thread must not be waiting for
  // this queue.
  sdk::DispatchQueue::main()->sync(
      [&] { taker = handlerWhichCanHandleURL(response->url(), response->MIMEType(), SuggestedFileName(*response)); });
  {
    // Stored before the completion handler runs, because didBecomeDownloadTask reads it to report
    // the start.
    std::lock_guard<std::mutex> lock(mutex_);
    handler_ = taker;
  }
  // After a refusal the cancelled task still reaches didCompleteWithError, which clears
  // downloadTask_ and, with handler_ empty, tells nobody.
  completionHandler(taker ? sdk::URLSessionResponseBecomeDownload : sdk::URLSessionResponseCancel);
}

void WebViewDownloadResource::didBecomeDownloadTask(sdk::URLSession&, sdk::URLSessionDataTask& dataTask,
                                                    const std::shared_ptr<sdk::URLSessionDownloadTask>& downloadTask) {
  std::shared_ptr<UnknownResourceHandler> handler;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    // The download task is a different object, so it must replace the data task for later
    // callbacks to match. Comparing and replacing under one lock leaves stop() no gap in between.
    if (downloadTask_.get() != &dataTask) {
      downloadTask->cancel();  // stopped meanwhile
      return;
    }
    downloadTask_ = downloadTask;
    handler = handler_.lock();
  }
  if (handler) handler->didStartLoadUnknownResource(ResponseURL(*downloadTask), ResponseType(*downloadTask));
}

void WebViewDownloadResource::didWriteData(sdk::URLSession&, sdk::URLSessionDownloadTask& downloadTask, int64_t,
                                           int64_t, int64_t) {
  if (!isCurrent(downloadTask)) return;
  // The byte counts passed in are unused; getProgress() reads them from the stored task.
  if (std::shared_ptr<UnknownResourceHandler> handler = this->handler())
    handler->didChangeProgressForResource(ResponseURL(downloadTask), ResponseType(downloadTask), getProgress());
}

void WebViewDownloadResource::didFinishDownloadingToURL(sdk::URLSession&, sdk::URLSessionDownloadTask& downloadTask,
                                                        const sdk::URL& location) {
  if (!isCurrent(downloadTask)) return;
  // The file is temporary, so the handler has to move or read it before returning. downloadTask_
  // stays set, and isLoading() true, until didCompleteWithError.
  if (std::shared_ptr<UnknownResourceHandler> handler = this->handler())
    handler->didFinishLoadUnknownResource(location, ResponseType(downloadTask), std::nullopt);
}

void WebViewDownloadResource::didCompleteWithError(sdk::URLSession&, sdk::URLSessionTask& task,
                                                   const std::optional<sdk::Error>& error) {
  std::shared_ptr<UnknownResourceHandler> handler;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    // A task stopped here told its handler already.
    if (downloadTask_.get() != &task) return;
    downloadTask_.reset();
    handler = handler_.lock();
  }
  // Success was already reported with the file's location, so only a failure is told here, with
  // the resource's address as first argument instead of a file.
  if (error && handler) handler->didFinishLoadUnknownResource(ResponseURL(task), ResponseType(task), error);
}

}  // namespace zarvo
