#include "sdk/network/url_session.h"

#include "sdk/network/http_url_protocol.h"

namespace sdk {

std::shared_ptr<URLSession> URLSession::sessionWithConfiguration(const URLSessionConfiguration& configuration) {
  std::shared_ptr<DispatchQueue> queue = DispatchQueue::createSerial("URLSession");
  if (!queue) return nullptr;
  return std::shared_ptr<URLSession>(new URLSession(configuration, std::move(queue)));
}

URLSession::URLSession(const URLSessionConfiguration& configuration, std::shared_ptr<DispatchQueue> queue)
    : configuration_(configuration), queue_(std::move(queue)) {
  if (configuration_.isEphemeral()) {
    cache_ = std::make_shared<URLCache>(0, 0, "");
    cookieStorage_ = HTTPCookieStorage::storageWithFile("");
  }
}

std::shared_ptr<URLSessionDataTask> URLSession::dataTaskWithRequest(const URLRequest& request,
                                                                    CompletionHandler handler) {
  return std::shared_ptr<URLSessionDataTask>(
      new URLSessionDataTask(shared_from_this(), request, std::move(handler), ++lastTaskIdentifier_));
}

// The load's owner: gathers the body on the loading thread and completes the task.
class URLSessionDataTask::Owner : public URLLoaderDelegate {
 public:
  explicit Owner(std::shared_ptr<URLSessionDataTask> task) : task_(std::move(task)) {}

  void didReceiveResponse(URLLoader&, const std::shared_ptr<const URLResponse>& response) override {
    data_.clear();  // a later response starts the body over
    std::lock_guard<std::mutex> lock(task_->mutex_);
    task_->response_ = response;
  }
  void didReceiveData(URLLoader&, const std::string& data) override { data_ += data; }
  void didFinishLoading(URLLoader&) override { task_->complete(std::move(data_), task_->response(), std::nullopt); }
  void didFailWithError(URLLoader&, const Error& error) override { task_->complete("", task_->response(), error); }

 private:
  const std::shared_ptr<URLSessionDataTask> task_;
  std::string data_;
};

URLSessionDataTask::URLSessionDataTask(std::shared_ptr<URLSession> session, const URLRequest& request,
                                       URLSession::CompletionHandler handler, uint64_t identifier)
    : session_(std::move(session)), original_(request), identifier_(identifier), handler_(std::move(handler)) {}

void URLSessionDataTask::resume() {
  State expected = kSuspended;
  if (!state_.compare_exchange_strong(expected, kRunning)) return;
  RegisterHTTPURLProtocol();
  URLLoader::Options options;
  std::vector<std::shared_ptr<URLProtocolClass>> classes = session_->configuration_.protocolClasses();
  classes.push_back(HTTPURLProtocolClass());
  options.protocolClasses = std::move(classes);
  options.cache = session_->cache_;
  URLRequest request = original_;
  if (session_->cookieStorage_)
    URLProtocol::setWeakProperty(session_->cookieStorage_, kHTTPCookieStorageProperty, request);
  std::shared_ptr<URLLoader> loader =
      URLLoader::start(request, std::make_shared<Owner>(shared_from_this()), std::move(options));
  std::lock_guard<std::mutex> lock(mutex_);
  loader_ = loader;
  // A cancel on another thread that came before the load was known here stops it now.
  if (!handler_) loader->cancel();
}

void URLSessionDataTask::cancel() {
  std::shared_ptr<URLLoader> loader;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    loader = loader_;
  }
  if (loader) loader->cancel();
  complete("", nullptr, Error::URLError(kURLErrorCancelled, original_.url()));
}

void URLSessionDataTask::complete(std::string data, std::shared_ptr<const URLResponse> response,
                                  std::optional<Error> error) {
  URLSession::CompletionHandler handler;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    if (!handler_) return;  // completed before
    handler = std::move(handler_);
    handler_ = nullptr;
  }
  state_ = error && error->code() == kURLErrorCancelled ? kCanceling : kCompleted;
  session_->queue_->async([self = shared_from_this(), handler = std::move(handler), data = std::move(data),
                           response = std::move(response), error = std::move(error)] {
    self->state_ = kCompleted;
    if (handler) handler(data, response, error);
  });
}

URLRequest URLSessionDataTask::currentRequest() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return loader_ ? loader_->currentRequest() : original_;
}

std::shared_ptr<const URLResponse> URLSessionDataTask::response() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return response_;
}

}  // namespace sdk
