/*
 * Fetches an http or https address over a connection, either into memory or into a file in a given
 * folder. A delegate passes the connection's callbacks to the fetcher: a response starts the body
 * afresh and may be refused by the response handler, pieces are added to it, and the end runs the
 * completion handler. ended_ closes a fetch, so callbacks after it are ignored. The handlers can
 * be replaced meanwhile, under a mutex.
 */
#include "browser/webview/resource_downloader.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "sdk/foundation/dispatch.h"
#include "sdk/foundation/file_util.h"
#include "sdk/foundation/own_folder.h"
#include "sdk/foundation/url_request.h"
#include "sdk/network/url_connection.h"

namespace zarvo {
namespace {

bool Fetchable(const sdk::URL& url) {
  std::optional<std::string> scheme = url.scheme();
  return scheme && (*scheme == "http" || *scheme == "https");
}

// Copies the handler under the lock and lets the caller run it after the lock is released, so a
// handler may itself call setCcb() or setRcb() without a deadlock.
template <typename Handler>
Handler Locked(std::mutex& mutex, const Handler& handler) {
  std::lock_guard<std::mutex> lock(mutex);
  return handler;
}

}  // namespace

// The connection's delegate: it holds the fetcher weakly, so that releasing the fetcher
// (which cancels the connection) is never kept back by the connection holding it.
template <typename Fetcher>
class FetcherConnectionDelegate : public sdk::URLConnectionDelegate {
 public:
  explicit FetcherConnectionDelegate(std::weak_ptr<Fetcher> fetcher) : fetcher_(std::move(fetcher)) {}
  void connectionDidReceiveResponse(sdk::URLConnection&, const std::shared_ptr<const sdk::URLResponse>& r) override {
    // lock() keeps the fetcher alive for the length of the call; once it has been released,
    // callbacks do nothing.
    if (auto f = fetcher_.lock(); f && r) f->didReceiveResponse(*r);
  }
  void connectionDidReceiveData(sdk::URLConnection&, const std::string& data) override {
    if (auto f = fetcher_.lock()) f->didReceiveData(data);
  }
  void connectionDidFinishLoading(sdk::URLConnection&) override {
    if (auto f = fetcher_.lock()) f->didFinish();
  }
  void connectionDidFailWithError(sdk::URLConnection&, const sdk::Error& error) override {
    if (auto f = fetcher_.lock()) f->didFail(error);
  }

 private:
  std::weak_ptr<Fetcher> fetcher_;
};

// Reduces a suggested name to one path component: "../../a/.b" gives "b", and ".." gives an empty
// result, for which the caller needs a fallback.
std::string SafeBaseFileName(std::string_view name) {
  size_t slash = name.find_last_of("/\\");
  if (slash != std::string_view::npos) name.remove_prefix(slash + 1);
  std::string out;
  for (char c : name) {
    unsigned char u = static_cast<unsigned char>(c);
    if (u < 0x20 || u == 0x7f) continue;
    // Tested against the output, not the input position, so a dropped control character in front
    // cannot keep a leading dot.
    if (out.empty() && c == '.') continue;
    out += c;
  }
  if (out.size() > kLargeResourceMaxFileNameLength) {
    // The limit counts bytes. If it falls on the last byte of a three-byte character, cut steps
    // back two and the whole character goes.
    size_t cut = kLargeResourceMaxFileNameLength;
    // Back to the start of a UTF-8 character.
    while (cut > 0 && (static_cast<unsigned char>(out[cut]) & 0xC0) == 0x80) cut--;
    out.resize(cut);
  }
  return out;
}

// --- ResourceDownloader ---

ResourceDownloader::ResourceDownloader(const sdk::URL& url) : url_(url) {}

ResourceDownloader::~ResourceDownloader() {
  if (connection_) connection_->cancel();
}

std::shared_ptr<ResourceDownloader> ResourceDownloader::initWithURL(const sdk::URL& url, CompletionHandler completion,
                                                                    ResponseHandler response) {
  if (!Fetchable(url)) return nullptr;
  std::shared_ptr<ResourceDownloader> downloader(new ResourceDownloader(url));
  downloader->ccb_ = std::move(completion);
  downloader->rcb_ = std::move(response);
  // Comes after the shared_ptr exists, since weak_from_this() is empty before that, and after the
  // handlers are stored.
  downloader->connection_ = sdk::URLConnection::create(
      sdk::URLRequest(url),
      std::make_shared<FetcherConnectionDelegate<ResourceDownloader>>(downloader->weak_from_this()));
  if (!downloader->connection_) return nullptr;
  return downloader;
}

bool ResourceDownloader::canFetch(const sdk::URL& url) { return Fetchable(url); }

// Hands the body over once: a second call gives an empty string, and pieces arriving before
// another response are dropped because data_ is unset.
std::string ResourceDownloader::takeData() {
  std::string out = data_ ? std::move(*data_) : std::string();
  data_.reset();
  return out;
}

ResourceDownloader::CompletionHandler ResourceDownloader::ccb() const { return Locked(handlersMutex_, ccb_); }
void ResourceDownloader::setCcb(CompletionHandler handler) {
  std::lock_guard<std::mutex> lock(handlersMutex_);
  ccb_ = std::move(handler);
}
ResourceDownloader::ResponseHandler ResourceDownloader::rcb() const { return Locked(handlersMutex_, rcb_); }
void ResourceDownloader::setRcb(ResponseHandler handler) {
  std::lock_guard<std::mutex> lock(handlersMutex_);
  rcb_ = std::move(handler);
}

void ResourceDownloader::didReceiveResponse(const sdk::URLResponse& response) {
  if (ended_) return;
  if (!response.MIMEType().empty()) mimeType_ = response.MIMEType();
  if (std::string name = response.suggestedFilename(); !name.empty()) suggestedFileName_ = std::move(name);
  int64_t capacity = response.expectedContentLength() >= 0 ? response.expectedContentLength() : 1024;
  // A refusal sets ended_ before cancelling, so didEnd() returns early and the completion handler
  // is not called.
  if (ResponseHandler handler = rcb(); handler && !handler(this, connection_.get(), response)) {
    ended_ = true;
    connection_->cancel();
    return;
  }
  // A later response (a multi-part reply) starts the body again. The length the server
  // announces is only a hint: a budget caps what is reserved for it.
  if (budget_) capacity = std::min<int64_t>(capacity, std::max<int64_t>(*budget_, 0));
  data_.emplace();
  data_->reserve(static_cast<size_t>(capacity));
}

void ResourceDownloader::didReceiveData(const std::string& data) {
  if (ended_ || !data_) return;
  if (budget_) {
    *budget_ -= static_cast<int64_t>(data.size());
    // With a budget of 10, pieces of 6 and 5 leave 4 and then -1: the fetch ends with the error
    // and the second piece is not kept. A body of exactly 10 passes.
    if (*budget_ < 0) {
      connection_->cancel();
      didEnd(sdk::Error::URLError(sdk::kURLErrorDataLengthExceedsMaximum, url_));
      return;
    }
  }
  data_->append(data);
}

void ResourceDownloader::didEnd(const std::optional<sdk::Error>& error) {
  if (ended_) return;
  // Set before the handler runs, so a callback or error that follows cannot call it again.
  ended_ = true;
  // The handler may release this fetcher: keep it until the call returns.
  std::shared_ptr<ResourceDownloader> keep = shared_from_this();
  if (CompletionHandler handler = ccb()) handler(this, error);
}

// --- LargeResourceDownloader ---

LargeResourceDownloader::LargeResourceDownloader(const sdk::URL& url, std::string outputDirectory)
    : url_(url), outputDir_(std::move(outputDirectory)) {}

// Leaves the output file in place, as a finished one must outlive its fetcher; removing it is up
// to cancel() and the error path.
LargeResourceDownloader::~LargeResourceDownloader() {
  closeStream();
  if (connection_) connection_->cancel();
}

std::shared_ptr<LargeResourceDownloader> LargeResourceDownloader::initWithURL(const sdk::URL& url,
                                                                              const std::string& outputDirectory,
                                                                              CompletionHandler completion,
                                                                              ResponseHandler response) {
  if (!Fetchable(url)) return nullptr;
  std::shared_ptr<LargeResourceDownloader> downloader(new LargeResourceDownloader(url, outputDirectory));
  downloader->ccb_ = std::move(completion);
  downloader->rcb_ = std::move(response);
  downloader->connection_ = sdk::URLConnection::create(
      sdk::URLRequest(url),
      std::make_shared<FetcherConnectionDelegate<LargeResourceDownloader>>(downloader->weak_from_this()));
  if (!downloader->connection_) return nullptr;
  return downloader;
}

std::string LargeResourceDownloader::outputPath() const {
  return suggestedFileName_.empty() ? std::string() : outputDir_ + "/" + suggestedFileName_;
}

LargeResourceDownloader::CompletionHandler LargeResourceDownloader::ccb() const { return Locked(handlersMutex_, ccb_); }
void LargeResourceDownloader::setCcb(CompletionHandler handler) {
  std::lock_guard<std::mutex> lock(handlersMutex_);
  ccb_ = std::move(handler);
}
LargeResourceDownloader::ResponseHandler LargeResourceDownloader::rcb() const { return Locked(handlersMutex_, rcb_); }
void LargeResourceDownloader::setRcb(ResponseHandler handler) {
  std::lock_guard<std::mutex> lock(handlersMutex_);
  rcb_ = std::move(handler);
}

void LargeResourceDownloader::cancel() {
  // Silences later callbacks, so the completion handler is not told of a cancel. The file is
  // removed below even when the fetch had already finished.
  ended_ = true;
  if (connection_) connection_->cancel();
  closeStream();
  removeOutput();
}

void LargeResourceDownloader::closeStream() {
  if (fd_ >= 0) ::close(fd_);
  // Makes a second call do nothing; otherwise it could close a descriptor number the process has
  // since reused.
  fd_ = -1;
}

void LargeResourceDownloader::removeOutput() {
  if (!suggestedFileName_.empty()) sdk::OwnFolder::removeFileAt(outputPath());
}

void LargeResourceDownloader::didReceiveResponse(const sdk::URLResponse& response) {
  if (ended_) return;
  if (!response.MIMEType().empty()) mimeType_ = response.MIMEType();
  std::string name = SafeBaseFileName(response.suggestedFilename());
  if (name.empty()) name = SafeBaseFileName(response.url().lastPathComponent());
  if (name.empty()) name = kLargeResourceDefaultFileName;
  expectedLength_ = response.expectedContentLength();
  downloadedBytes_ = 0;
  closeStream();
  // Asked before the new name is stored and the file opened, so in the handler outputPath() still
  // gives the earlier path, or nothing on a first response.
  if (ResponseHandler handler = rcb(); handler && !handler(this, connection_.get(), response)) {
    ended_ = true;
    connection_->cancel();
    return;
  }
  suggestedFileName_ = std::move(name);
  // Replaces a file of that name, never what a link there points at.
  std::string path = outputPath();
  sdk::OwnFolder::removeFileAt(path);
  // O_EXCL with O_CREAT refuses a path that has come into being again since the removal, and 0600
  // leaves the file to its owner alone.
  fd_ = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
  if (fd_ < 0) mainThreadErrorReporter(sdk::Error(kPOSIXErrorDomain, errno));
}

void LargeResourceDownloader::didReceiveData(const std::string& data) {
  if (ended_ || fd_ < 0) return;
  downloadedBytes_ += static_cast<int64_t>(data.size());
  if (!sdk::WriteAll(fd_, data.data(), data.size())) {
    // The first failed write ends the fetch: later pieces would report it again after
    // the file has gone. The report itself comes on a later turn of the main loop.
    sdk::Error error(kPOSIXErrorDomain, errno);
    // The error above is built first because cancelling and closing may change errno.
    connection_->cancel();
    // fd_ at -1 is what makes didReceiveData() ignore later pieces, as ended_ stays unset until
    // the report.
    closeStream();
    // Weak, so the queued report does not hold the fetcher; after a release or cancel() it does
    // nothing.
    std::weak_ptr<LargeResourceDownloader> weak = weak_from_this();
    sdk::DispatchQueue::main()->async([weak, error] {
      if (auto self = weak.lock()) self->mainThreadErrorReporter(error);
    });
  }
}

void LargeResourceDownloader::didFinish() {
  if (ended_) return;
  // close() can still report a write that failed late. fd_ is cleared before the reporter runs,
  // since its closeStream() would close the same number twice.
  if (fd_ >= 0 && ::close(fd_) != 0) {
    fd_ = -1;
    mainThreadErrorReporter(sdk::Error(kPOSIXErrorDomain, errno));
    return;
  }
  fd_ = -1;
  complete(std::nullopt);
}

void LargeResourceDownloader::mainThreadErrorReporter(const sdk::Error& error) {
  if (ended_) return;
  if (connection_) connection_->cancel();
  closeStream();
  // Removed before complete(), so the handler finds no partial file. ended_ is left for complete()
  // to set, as it would otherwise return without calling the handler.
  removeOutput();
  complete(error);
}

void LargeResourceDownloader::complete(const std::optional<sdk::Error>& error) {
  if (ended_) return;
  ended_ = true;
  std::shared_ptr<LargeResourceDownloader> keep = shared_from_this();
  if (CompletionHandler handler = ccb()) handler(this, error);
}

}  // namespace zarvo
