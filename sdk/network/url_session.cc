/*
 * Runs each request as a task whose Load stands between the URL loader and the listener. resume()
 * starts the Load, loader events reach it on the session's serial queue, and end() reports the
 * outcome and drops the task from the session. A started task and its session own each other
 * through running_ until taskEnded() breaks that cycle. The Load's mutex guards what other threads
 * touch; its body, file and decision state need no lock because they stay on the queue.
 */
#include "sdk/network/url_session.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>

#include "sdk/foundation/app_home.h"
#include "sdk/foundation/file_util.h"
#include "sdk/foundation/own_folder.h"
#include "sdk/network/http_url_protocol.h"

namespace sdk {

URLSessionDelegate::~URLSessionDelegate() = default;
void URLSessionDelegate::didReceiveResponse(URLSession&, URLSessionDataTask&, const std::shared_ptr<const URLResponse>&,
                                            std::function<void(URLSessionResponseDisposition)> completionHandler) {
  // An override must also answer: until the handler is called the load stays undecided and its
  // later events pile up in held_.
  completionHandler(URLSessionResponseAllow);
}
void URLSessionDelegate::didBecomeDownloadTask(URLSession&, URLSessionDataTask&,
                                               const std::shared_ptr<URLSessionDownloadTask>&) {}
void URLSessionDelegate::didReceiveData(URLSession&, URLSessionDataTask&, const std::string&) {}
void URLSessionDelegate::didWriteData(URLSession&, URLSessionDownloadTask&, int64_t, int64_t, int64_t) {}
void URLSessionDelegate::didFinishDownloadingToURL(URLSession&, URLSessionDownloadTask&, const URL&) {}
void URLSessionDelegate::didCompleteWithError(URLSession&, URLSessionTask&, const std::optional<Error>&) {}

// --- The session ---

std::shared_ptr<URLSession> URLSession::sessionWithConfiguration(const URLSessionConfiguration& configuration) {
  return sessionWithConfiguration(configuration, std::weak_ptr<URLSessionDelegate>());
}

std::shared_ptr<URLSession> URLSession::sessionWithConfiguration(const URLSessionConfiguration& configuration,
                                                                 std::weak_ptr<URLSessionDelegate> delegate) {
  std::shared_ptr<DispatchQueue> queue = DispatchQueue::createSerial("URLSession");
  if (!queue) return nullptr;
  // The constructor is private, so make_shared could not reach it.
  return std::shared_ptr<URLSession>(new URLSession(configuration, std::move(queue), std::move(delegate)));
}

URLSession::URLSession(const URLSessionConfiguration& configuration, std::shared_ptr<DispatchQueue> queue,
                       std::weak_ptr<URLSessionDelegate> delegate)
    : configuration_(configuration), queue_(std::move(queue)), delegate_(std::move(delegate)) {
  // Both members stay null for a default session; resume() then passes a null cache and sets no
  // cookie storage property on the request.
  if (configuration_.isEphemeral()) {
    cache_ = std::make_shared<URLCache>(0, 0, "");
    cookieStorage_ = HTTPCookieStorage::storageWithFile("");
  }
}

// Returns a strong reference, so the delegate outlives the call made on it. The result is null
// once the session is invalidated or the delegate is gone, so callers test it each time.
std::shared_ptr<URLSessionDelegate> URLSession::delegate() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return invalidated_ ? nullptr : delegate_.lock();
}

void URLSession::taskStarted(const std::shared_ptr<URLSessionTask>& task) {
  std::lock_guard<std::mutex> lock(mutex_);
  // This is the reference that keeps a started task alive, since its Load points back only weakly.
  // Without it, a caller dropping its pointer would leave later events with no task to report to.
  running_[task->taskIdentifier()] = task;
}

// Locals are destroyed in reverse order, so the lock goes before the task. That matters because
// the task may hold the last reference to this session, and with it to the mutex. An unknown
// identifier is ignored: a task cancelled before resume() was never in the map.
void URLSession::taskEnded(uint64_t identifier) {
  std::shared_ptr<URLSessionTask> task;  // released outside the lock
  std::lock_guard<std::mutex> lock(mutex_);
  auto it = running_.find(identifier);
  if (it == running_.end()) return;
  task = std::move(it->second);
  running_.erase(it);
}

// Cancels from a copy and without the lock, as taskEnded() may be erasing entries on the queue
// meanwhile. Tasks with a completion handler still get their kURLErrorCancelled, because that path
// does not ask for the delegate.
void URLSession::invalidateAndCancel() {
  std::map<uint64_t, std::shared_ptr<URLSessionTask>> running;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    invalidated_ = true;
    delegate_.reset();
    running = running_;
  }
  for (auto& [identifier, task] : running) task->cancel();
}

// --- One load, through the tasks that report it (a data task, then maybe a download task) ---

// Every URL loader call, the decision on the response and the end run on the session's
// queue; start and cancel come from any thread.
class URLSessionTask::Load : public URLLoaderDelegate, public std::enable_shared_from_this<Load> {
 public:
  // delegated_ is computed from the handler_ member, not from the moved-from parameter, so
  // handler_ must stay declared before delegated_.
  explicit Load(URLSession::CompletionHandler handler) : handler_(std::move(handler)), delegated_(!handler_) {}
  // Covers a load dropped before end() ran, which would otherwise leave its temporary file behind.
  ~Load() override { removeFile(); }

  // A separate step because the task's constructor already needs the load. becomeDownload() calls
  // it again to point the same load at the download task.
  void setTask(const std::shared_ptr<URLSessionTask>& task) {
    std::lock_guard<std::mutex> lock(mutex_);
    task_ = task;
  }

  void start(const URLRequest& request, URLLoader::Options options) {
    std::shared_ptr<URLSessionTask> task = currentTask();
    if (!task) return;
    std::shared_ptr<DispatchQueue> queue = task->session_->queue_;
    // Captures only the queue, so this function does not keep the load alive by itself.
    options.deliver = [queue](std::function<void()> call) { queue->async(std::move(call)); };
    std::shared_ptr<URLLoader> loader = URLLoader::start(request, shared_from_this(), std::move(options));
    std::lock_guard<std::mutex> lock(mutex_);
    loader_ = loader;
    // A cancel on another thread that came before the load was known here stops it now.
    if (cancelled_) loader->cancel();
  }

  void cancel() {
    std::shared_ptr<URLLoader> loader;
    std::shared_ptr<URLSessionTask> task;
    {
      std::lock_guard<std::mutex> lock(mutex_);
      // A second cancel stops here, so only one cancelled end is posted.
      if (cancelled_) return;
      cancelled_ = true;
      loader = loader_;
      task = task_.lock();
    }
    if (loader) loader->cancel();
    if (!task) return;
    if (task->state_ != kCompleted) task->state_ = kCanceling;
    // The task is kept until its end has been told.
    task->session_->queue_->async(
        [self = shared_from_this(), task] { self->end(Error::URLError(kURLErrorCancelled, task->original_.url())); });
  }

  URLRequest currentRequest(const URLRequest& original) const {
    std::lock_guard<std::mutex> lock(mutex_);
    return loader_ ? loader_->currentRequest() : original;
  }

  // This and the next three callbacks work alike: while a decision is pending, hold() stores the
  // event for decide() to replay, otherwise it is handled at once. Arguments are captured by value
  // because a held event outlives the call.
  void didReceiveResponse(URLLoader&, const std::shared_ptr<const URLResponse>& response) override {
    if (hold([self = shared_from_this(), response] { self->takeResponse(response); })) return;
    takeResponse(response);
  }
  void didReceiveData(URLLoader&, const std::string& data) override {
    if (hold([self = shared_from_this(), data] { self->receive(data); })) return;
    receive(data);
  }
  void didFinishLoading(URLLoader&) override {
    if (hold([self = shared_from_this()] { self->end(std::nullopt); })) return;
    end(std::nullopt);
  }
  void didFailWithError(URLLoader&, const Error& error) override {
    if (hold([self = shared_from_this(), error] { self->end(error); })) return;
    end(error);
  }

 private:
  enum class Mode { kData, kDownload };

  std::shared_ptr<URLSessionTask> currentTask() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return task_.lock();
  }

  // While the delegate decides on the response, what the load brings waits.
  bool hold(std::function<void()> event) {
    if (!deciding_) return false;
    // Each held event owns the load, so a filled list is a reference cycle until decide() or end()
    // empties it.
    held_.push_back(std::move(event));
    return true;
  }

  void takeResponse(const std::shared_ptr<const URLResponse>& response) {
    std::shared_ptr<URLSessionTask> task = currentTask();
    if (ended_ || !task) return;
    if (mode_ == Mode::kDownload) return;  // the download goes on into its file
    {
      // response() may be read from any thread, so the write needs the task's own lock.
      std::lock_guard<std::mutex> lock(task->mutex_);
      task->response_ = response;
    }
    // A null response or a negative length becomes -1 (unknown), while 0 stays 0, an announced
    // empty body.
    int64_t expected = response ? response->expectedContentLength() : -1;
    task->expected_ = expected >= 0 ? expected : kURLSessionTransferSizeUnknown;
    task->received_ = 0;
    data_.clear();  // a later response starts the body over
    if (!delegated_) return;
    std::shared_ptr<URLSessionDelegate> delegate = task->session_->delegate();
    if (!delegate) return;
    deciding_ = true;
    // Shared by all copies of the handler, so the first answer wins whichever copy or thread gives
    // it.
    auto answered = std::make_shared<std::atomic<bool>>(false);
    auto dataTask = std::static_pointer_cast<URLSessionDataTask>(task);
    delegate->didReceiveResponse(
        *task->session_, *dataTask, response,
        [weak = weak_from_this(), queue = task->session_->queue_, answered](URLSessionResponseDisposition disposition) {
          if (answered->exchange(true)) return;
          queue->async([weak, disposition] {
            if (std::shared_ptr<Load> self = weak.lock()) self->decide(disposition);
          });
        });
  }

  void decide(URLSessionResponseDisposition disposition) {
    // An answer that comes after end() finds deciding_ false and is dropped.
    if (!deciding_) return;
    deciding_ = false;
    // Moved to a local because a replayed event may call end(), which clears held_ and would upset
    // the loop below.
    std::vector<std::function<void()>> held = std::move(held_);
    held_.clear();
    if (ended_) return;
    std::shared_ptr<URLSessionTask> task = currentTask();
    if (!task) return;
    if (disposition == URLSessionResponseBecomeDownload) {
      // On false the task has already been ended, so the held events are dropped.
      if (!becomeDownload(task)) return;
    } else if (disposition != URLSessionResponseAllow) {
      // Any value other than allow or become-download counts as a cancel.
      stopLoader();
      end(Error::URLError(kURLErrorCancelled, task->original_.url()));
      return;
    }
    // Replays in order of arrival, under the mode just chosen. With pieces of 4 and 6 bytes held,
    // a new download reports totals of 4 and then 10.
    for (std::function<void()>& event : held) event();
  }

  bool becomeDownload(const std::shared_ptr<URLSessionTask>& dataTask) {
    std::string folder = AppHome::tmp().empty() ? "/tmp" : AppHome::tmp();
    std::string path = folder + "/download-XXXXXX";
    // mkostemp writes the chosen name over the six X's, so path must be a mutable string.
    // O_CLOEXEC keeps the descriptor out of programs started by exec.
    int fd = ::mkostemp(path.data(), O_CLOEXEC);
    if (fd < 0) {
      // mode_ and task_ are still those of the data task, so end() reports this failure to it.
      stopLoader();
      end(Error::URLError(kURLErrorCannotCreateFile, dataTask->original_.url()));
      return false;
    }
    // From here on removeFile() is responsible for the descriptor and the file.
    fd_ = fd;
    path_ = path;
    mode_ = Mode::kDownload;
    std::shared_ptr<URLSession> session = dataTask->session_;
    // The download shares the data task's load, so the running transfer continues under a new
    // identifier.
    std::shared_ptr<URLSessionDownloadTask> download(
        new URLSessionDownloadTask(session, dataTask->original_, ++session->lastTaskIdentifier_, dataTask->load_));
    // Set directly, since resume() would start a second load; from kRunning it does nothing.
    download->state_ = kRunning;
    download->expected_ = dataTask->expected_.load();
    {
      std::lock_guard<std::mutex> lock(download->mutex_);
      download->response_ = dataTask->response();
    }
    // Registered before the local pointer goes away, as setTask() keeps only a weak reference.
    session->taskStarted(download);
    setTask(download);
    // Makes a later cancel() on the old data task return early instead of stopping the download.
    dataTask->state_ = kCompleted;
    session->taskEnded(dataTask->identifier_);
    if (std::shared_ptr<URLSessionDelegate> delegate = session->delegate())
      delegate->didBecomeDownloadTask(*session, static_cast<URLSessionDataTask&>(*dataTask), download);
    return true;
  }

  void receive(const std::string& data) {
    std::shared_ptr<URLSessionTask> task = currentTask();
    if (ended_ || !task) return;
    // Counted first, so the total told to the delegate includes this piece.
    task->received_ += static_cast<int64_t>(data.size());
    if (!delegated_) {
      data_ += data;
      return;
    }
    std::shared_ptr<URLSessionDelegate> delegate = task->session_->delegate();
    if (mode_ == Mode::kData) {
      if (delegate) delegate->didReceiveData(*task->session_, static_cast<URLSessionDataTask&>(*task), data);
      return;
    }
    // The file is filled even when there is no delegate. After a failed write, end() removes the
    // partial file.
    if (!WriteAll(fd_, data.data(), data.size())) {
      stopLoader();
      end(Error::URLError(kURLErrorCannotWriteToFile, task->original_.url()));
      return;
    }
    if (delegate)
      delegate->didWriteData(*task->session_, static_cast<URLSessionDownloadTask&>(*task),
                             static_cast<int64_t>(data.size()), task->received_, task->expected_);
  }

  // Unlike cancel(), this neither sets cancelled_ nor posts an end: each caller follows it with
  // end() and its own error.
  void stopLoader() {
    std::shared_ptr<URLLoader> loader;
    {
      std::lock_guard<std::mutex> lock(mutex_);
      loader = loader_;
    }
    if (loader) loader->cancel();
  }

  // The task's end, once.
  void end(std::optional<Error> error) {
    // Several ends can compete, such as a finished load and a posted cancel; the first one to run
    // on the queue decides the outcome.
    if (ended_) return;
    ended_ = true;
    deciding_ = false;
    held_.clear();
    std::shared_ptr<URLSessionTask> task = currentTask();
    if (!task) return;
    // Set before anyone is told, so the listener sees a completed task and a cancel() from inside
    // its call does nothing.
    task->state_ = kCompleted;
    std::shared_ptr<URLSession> session = task->session_;
    if (!delegated_) {
      URLSession::CompletionHandler handler = std::move(handler_);
      handler_ = nullptr;
      // On failure the body is passed as empty: after 300 bytes and then an error, the handler
      // gets no data, but still the response.
      if (handler) handler(error ? std::string() : data_, task->response(), error);
      data_.clear();
    } else {
      std::shared_ptr<URLSessionDelegate> delegate = session->delegate();
      if (mode_ == Mode::kDownload && !error) {
        ::close(fd_);
        // Keeps removeFile() from closing the number again, when another thread may already have
        // been given it for a different file.
        fd_ = -1;
        if (delegate)
          delegate->didFinishDownloadingToURL(*session, static_cast<URLSessionDownloadTask&>(*task),
                                              URL::fileURLWithPath(path_));
      }
      // Runs after the delegate had its chance to take the file; on failure it deletes what was
      // written so far.
      removeFile();
      if (delegate) delegate->didCompleteWithError(*session, *task, error);
    }
    // Comes last, so the session still holds the task during the calls above.
    session->taskEnded(task->identifier_);
  }

  // Can be repeated, by end() and then the destructor: -1 and an empty path mean nothing is left
  // to do.
  void removeFile() {
    if (fd_ >= 0) ::close(fd_);
    fd_ = -1;
    if (!path_.empty()) OwnFolder::removeFileAt(path_);
    path_.clear();
  }

  URLSession::CompletionHandler handler_;
  // Kept apart from handler_ because end() empties that one.
  const bool delegated_;
  mutable std::mutex mutex_;  // guards task_, loader_ and cancelled_
  // Weak because the task owns its load.
  std::weak_ptr<URLSessionTask> task_;
  std::shared_ptr<URLLoader> loader_;
  bool cancelled_ = false;

  // The session's queue only.
  bool ended_ = false;
  bool deciding_ = false;
  std::vector<std::function<void()>> held_;
  // Also tells the class of the current task, on which the static casts rely, so it must change in
  // the same queue step as task_.
  Mode mode_ = Mode::kData;
  std::string data_;
  int fd_ = -1;
  std::string path_;
};

// --- Tasks ---

std::shared_ptr<URLSessionDataTask> URLSession::dataTaskWithRequest(const URLRequest& request,
                                                                    CompletionHandler handler) {
  // An empty handler is replaced by one that does nothing, because the Load takes an empty handler
  // to mean that the delegate is to be told.
  auto load = std::make_shared<URLSessionTask::Load>(
      handler ? std::move(handler)
              : [](const std::string&, std::shared_ptr<const URLResponse>, std::optional<Error>) {});
  std::shared_ptr<URLSessionDataTask> task(
      new URLSessionDataTask(shared_from_this(), request, ++lastTaskIdentifier_, load));
  // Must precede resume(): without its task, Load::start() returns without loading.
  load->setTask(task);
  return task;
}

std::shared_ptr<URLSessionDataTask> URLSession::dataTaskWithRequest(const URLRequest& request) {
  auto load = std::make_shared<URLSessionTask::Load>(nullptr);
  std::shared_ptr<URLSessionDataTask> task(
      new URLSessionDataTask(shared_from_this(), request, ++lastTaskIdentifier_, load));
  load->setTask(task);
  return task;
}

URLSessionTask::URLSessionTask(std::shared_ptr<URLSession> session, const URLRequest& request, uint64_t identifier,
                               std::shared_ptr<Load> load)
    : session_(std::move(session)), original_(request), identifier_(identifier), load_(std::move(load)) {}

URLSessionTask::~URLSessionTask() = default;

void URLSessionTask::resume() {
  State expected = kSuspended;
  // Only a suspended task can start; a second resume(), or one after cancel(), changes nothing.
  if (!state_.compare_exchange_strong(expected, kRunning)) return;
  {
    // The scope must close before taskStarted(), which locks the same non-recursive mutex.
    std::lock_guard<std::mutex> lock(session_->mutex_);
    if (session_->invalidated_) {
      state_ = kSuspended;
      return;
    }
  }
  session_->taskStarted(shared_from_this());
  RegisterHTTPURLProtocol();
  URLLoader::Options options;
  std::vector<std::shared_ptr<URLProtocolClass>> classes = session_->configuration_.protocolClasses();
  classes.push_back(HTTPURLProtocolClass());
  options.protocolClasses = std::move(classes);
  options.cache = session_->cache_;
  // The property goes on a copy, so originalRequest() keeps showing the request as it was given.
  URLRequest request = original_;
  if (session_->cookieStorage_)
    URLProtocol::setWeakProperty(session_->cookieStorage_, kHTTPCookieStorageProperty, request);
  load_->start(request, std::move(options));
}

// Works before resume() too: with no loader to stop, the Load just posts the cancelled end, and
// the task can no longer be started.
void URLSessionTask::cancel() {
  if (state_ == kCompleted) return;
  load_->cancel();
}

URLRequest URLSessionTask::currentRequest() const { return load_->currentRequest(original_); }

std::shared_ptr<const URLResponse> URLSessionTask::response() const {
  // takeResponse() may be replacing the pointer on the queue at this moment.
  std::lock_guard<std::mutex> lock(mutex_);
  return response_;
}

}  // namespace sdk
