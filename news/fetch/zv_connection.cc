/*
 * Runs one load for each request of the news engine and reports its end at most once, by a
 * callback on the main queue. The request functions make an object, give it the callback of its
 * kind and call start(). The delegate methods then collect the body under a size bound, in memory
 * or, for a cache entry, in a temporary file. A finished load, a failure, the time limit, the size
 * bound and a cancel all meet in finishOnMainQueue(), where ended_ lets the first one win. After
 * that callBack() reports by the reply's status, or callBackFailure() by a reason.
 */
#include "news/fetch/zv_connection.h"

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <memory>
#include <vector>

#include "news/engine/news_flow_json.h"
#include "news/fetch/ad_data.h"
#include "news/fetch/news_webp_transcode.h"
#include "sdk/foundation/dispatch.h"
#include "sdk/foundation/error.h"
#include "sdk/foundation/http_cookie.h"
#include "sdk/foundation/log.h"
#include "sdk/foundation/run_loop.h"
#include "sdk/foundation/url_response.h"
#include "services/shell/first_startup.h"

namespace zarvo {
namespace {

// The loading system's reason of a failure, when it gives one.
constexpr char kLocalizedFailureReasonErrorKey[] = "NSLocalizedFailureReason";
constexpr char kNetworkError[] = "Network error";
constexpr char kTooLarge[] = "Reply too large";
// For the time limit set in start(). The loading system's own time-out reads "Timed out", unless
// its error brings another reason.
constexpr char kTookTooLong[] = "Took too long";
constexpr char kIOError[] = "I/O error";
constexpr char kCancelled[] = "Cancelled";
constexpr char kAdAccept[] = "text/xml";

// Touched on the main thread only.
int gRequestsInFlight = 0;
// The started requests, for cancelAllForTesting(); main thread only. A request leaves
// once it has ended.
std::vector<std::weak_ptr<ZVConnection>>& StartedRequests() {
  static auto* started = new std::vector<std::weak_ptr<ZVConnection>>;
  return *started;
}
// Also let go of by a connection's destructor, which runs on the loading thread when the
// load's owner there drops the last reference.
std::atomic<size_t> gBytesHeld{0};
// The largest single body, not the largest sum: bodies of 300 and 500 bytes held together leave
// 500 here and 800 in gBytesHeld. Cache downloads count here by the bytes received, although they
// go to a file.
std::atomic<size_t> gMostBytesKept{0};

// Raises the maximum without a lock. A failed exchange loads the current value into `most`: with
// 300 to store over 100, while another thread stores 500, the exchange fails, `most` becomes 500
// and the loop ends.
void KeepMost(size_t bytes) {
  size_t most = gMostBytesKept.load();
  while (bytes > most && !gMostBytesKept.compare_exchange_weak(most, bytes)) {
  }
}

// What a failure of the loading tells the engine: the error's own reason when it carries
// one, else the reason its code stands for.
std::string FailureReason(const sdk::Error& error) {
  const sdk::Value& reason = error.userInfo()[kLocalizedFailureReasonErrorKey];
  if (reason.isString() && !reason.string().empty()) return reason.string();
  // The codes below have their meaning only within the URL error domain; the same number from
  // another domain would be misread.
  if (error.domain() != sdk::kURLErrorDomain) return kNetworkError;
  switch (error.code()) {
    case sdk::kURLErrorTimedOut: return "Timed out";
    case sdk::kURLErrorCannotFindHost:
    case sdk::kURLErrorDNSLookupFailed: return "Unknown host";
    case sdk::kURLErrorCannotConnectToHost: return "Connection refused";
    case sdk::kURLErrorNetworkConnectionLost: return "Connection lost";
    case sdk::kURLErrorNotConnectedToInternet: return "No network";
    case sdk::kURLErrorHTTPTooManyRedirects: return "Too many redirects";
    case sdk::kURLErrorRedirectToNonExistentLocation: return "Bad redirect";
    case sdk::kURLErrorBadServerResponse: return "Bad reply";
    case sdk::kURLErrorCannotDecodeContentData: return "Undecodable reply";
    case sdk::kURLErrorDataLengthExceedsMaximum: return kTooLarge;
    case sdk::kURLErrorBadURL:
    case sdk::kURLErrorUnsupportedURL: return "Bad URL";
    case sdk::kURLErrorUserCancelledAuthentication:
    case sdk::kURLErrorUserAuthenticationRequired: return "Login refused";
    case sdk::kURLErrorSecureConnectionFailed:
    case sdk::kURLErrorServerCertificateHasBadDate:
    case sdk::kURLErrorServerCertificateUntrusted:
    case sdk::kURLErrorServerCertificateHasUnknownRoot:
    case sdk::kURLErrorServerCertificateNotYetValid:
    case sdk::kURLErrorClientCertificateRejected:
    case sdk::kURLErrorClientCertificateRequired: return "Secure connection failed";
    default: return kNetworkError;
  }
}

// The retryable value of a failure of the loading: kNewsFlowUnreachable when the server was
// never reached (its name unknown, the connection refused, no route or no network), else 1.
int RetryableFor(const sdk::Error& error) {
  // A time-out or a lost connection gives 1, since the server may have been reached; a failed name
  // lookup gives kNewsFlowUnreachable.
  if (error.domain() != sdk::kURLErrorDomain) return 1;
  switch (error.code()) {
    case sdk::kURLErrorCannotFindHost:
    case sdk::kURLErrorDNSLookupFailed:
    case sdk::kURLErrorCannotConnectToHost:
    case sdk::kURLErrorNotConnectedToInternet: return kNewsFlowUnreachable;
    default: return 1;
  }
}

// A WebP picture's first bytes: "RIFF", the length, "WEBP".
constexpr size_t kWebPHeadLength = 12;

// The pointer borrows from `text` and is good only while that string lives unchanged. A header
// field that did not come is passed on as null, not as an empty string.
const char* TextOrNull(const std::optional<std::string>& text) { return text ? text->c_str() : nullptr; }

}  // namespace

// Null settings become an empty record, so settings_ is never null and the other methods use it
// unchecked.
ZVConnection::ZVConnection(Settings settings, Kind kind, void* callbackData)
    : settings_(settings ? std::move(settings) : std::make_shared<const NewsFetchSettings>()),
      kind_(kind),
      callbackData_(callbackData) {}

// Takes back exactly what accountBody() last added for this object, which keeps the shared sum
// right even if the request never ended.
ZVConnection::~ZVConnection() {
  dropFile();
  gBytesHeld -= dataCounted_;
  if (timeLimit_) timeLimit_->invalidate();
}

// The object must belong to a shared_ptr before start(), which calls shared_from_this(). The
// callback is set first as well, so that it is in place however early the load ends.
void ZVConnection::requestURL(const Settings& settings, const sdk::URL& url, NewsFlowURLCallback callback,
                              void* callback_data) {
  std::shared_ptr<ZVConnection> connection(new ZVConnection(settings, Kind::kURL, callback_data));
  connection->callback_ = callback;
  connection->start(url, std::nullopt, true);
}

void ZVConnection::requestURLWithAcceptType(const Settings& settings, const sdk::URL& url, const std::string& accept,
                                            NewsFlowURLCallback callback, void* callback_data) {
  std::shared_ptr<ZVConnection> connection(new ZVConnection(settings, Kind::kURL, callback_data));
  connection->callback_ = callback;
  connection->start(url, accept, true);
}

void ZVConnection::requestList(const Settings& settings, const sdk::URL& url, NewsFlowListCallback callback,
                               void* callback_data) {
  std::shared_ptr<ZVConnection> connection(new ZVConnection(settings, Kind::kList, callback_data));
  connection->listCallback_ = callback;
  connection->start(url, std::nullopt, true);
}

void ZVConnection::requestListWithAcceptType(const Settings& settings, const sdk::URL& url, const std::string& accept,
                                             NewsFlowListCallback callback, void* callback_data) {
  std::shared_ptr<ZVConnection> connection(new ZVConnection(settings, Kind::kList, callback_data));
  connection->listCallback_ = callback;
  connection->start(url, accept, true);
}

void ZVConnection::requestAD(const Settings& settings, const sdk::URL& url, NewsFlowAdCallback callback,
                             void* callback_data) {
  std::shared_ptr<ZVConnection> connection(new ZVConnection(settings, Kind::kAD, callback_data));
  connection->adCallback_ = callback;
  // No credential for an ad, even when its URL lies on the API base's own host; the cache
  // downloads below pass false for the same reason.
  connection->start(url, std::string(kAdAccept), false);
}

// The callback's last two arguments tell the failures apart: the last is a failure of the network
// or the server, the one before it a fault in the ad's content. Both are null when an ad is
// delivered.
void ZVConnection::error(bool retryable, NewsFlowAdCallback callback, void* callbackData) {
  if (callback)
    callback(callbackData, nullptr, nullptr, 0, 0, nullptr, nullptr, retryable ? 1 : 0, nullptr, kNetworkError);
}

// A fault in the content is reported with retryable 0.
void ZVConnection::adError(const std::string& message, NewsFlowAdCallback callback, void* callbackData) {
  if (callback) callback(callbackData, nullptr, nullptr, 0, 0, nullptr, nullptr, 0, message.c_str(), nullptr);
}

// Parses the reply with ADData as the parser's delegate and reports either an ad or one fault. The
// click URL and the text are required; the image and the tracking URLs may be missing and are then
// passed as null. The strings handed over belong to locals here, so the callback has to copy what
// it wants to keep.
void ZVConnection::parseAD(const std::string& data, NewsFlowAdCallback callback, void* callbackData) {
  auto ad = std::make_shared<ADData>();
  sdk::XMLParser parser(data);
  parser.setMaximumLength(kMaximumAdReplyLength);
  parser.setDelegate(ad);
  if (!parser.parse()) {
    adError(ad->error().value_or("Error parsing XML"), callback, callbackData);
    return;
  }
  // The parser can succeed on XML in which the delegate still found a fault, so both are asked.
  if (ad->error()) {
    adError(*ad->error(), callback, callbackData);
    return;
  }
  const std::optional<std::string> clickURL = ad->clickURL();
  const std::optional<std::string> text = ad->text();
  if (!clickURL) {
    adError("Missing clickURL", callback, callbackData);
    return;
  }
  if (!text) {
    adError("Missing text", callback, callbackData);
    return;
  }
  // The tracking URLs as a null-terminated array, valid during the call; none without one.
  const std::optional<std::vector<std::string>> pixels = ad->pixelURLs();
  std::vector<const char*> tracking;
  if (pixels && !pixels->empty()) {
    // The pointers lead into the strings of `pixels`, which stays unchanged until the callback
    // returns. Two URLs give three pointers, the last one null.
    for (const std::string& url : *pixels) tracking.push_back(url.c_str());
    tracking.push_back(nullptr);
  }
  const std::optional<std::string> imageURL = ad->imageURL();
  if (callback)
    callback(callbackData, imageURL ? imageURL->c_str() : nullptr, text->c_str(), ad->imageWidth(), ad->imageHeight(),
             clickURL->c_str(), tracking.empty() ? nullptr : tracking.data(), 0, nullptr, nullptr);
}

void ZVConnection::requestURLWithEntry(const Settings& settings, const sdk::URL& url, const std::string& entry,
                                       NewsFlowCacheCallback callback, void* callback_data) {
  std::shared_ptr<ZVConnection> connection(new ZVConnection(settings, Kind::kEntry, callback_data));
  connection->entryCallback_ = callback;
  connection->entry_ = entry;
  connection->start(url, std::nullopt, false);
}

void ZVConnection::requestURLWithEntryWithAcceptType(const Settings& settings, const sdk::URL& url,
                                                     const std::string& entry, const std::string& accept,
                                                     NewsFlowCacheCallback callback, void* callback_data) {
  std::shared_ptr<ZVConnection> connection(new ZVConnection(settings, Kind::kEntry, callback_data));
  connection->entryCallback_ = callback;
  connection->entry_ = entry;
  connection->start(url, accept, false);
}

sdk::URLRequest ZVConnection::makeRequest(const NewsFetchSettings& settings, const sdk::URL& url,
                                          const std::optional<std::string>& accept, bool allowAuth) {
  sdk::URLRequest request(url, sdk::kURLRequestReloadIgnoringLocalCacheData, kNewsRequestTimeout);
  // Cookies come from the settings' jar alone; with automatic handling on, the loading system
  // would add and store its own.
  request.setHTTPShouldHandleCookies(false);
  if (settings.cookies) {
    sdk::HTTPHeaderFields fields =
        sdk::HTTPCookie::requestHeaderFieldsWithCookies(settings.cookies->cookiesForURL(url));
    for (const auto& [name, value] : fields) request.addValue(value, name);
  }
  if (accept) request.setValue(*accept, "Accept");
  // Both must agree: the kind of request, by allowAuth, and the URL itself, by mayAuthorize().
  if (allowAuth && settings.mayAuthorize(url)) request.setValue(settings.authorization, "Authorization");
  if (!settings.userAgent.empty()) request.setValue(settings.userAgent, "User-Agent");
  return request;
}

int ZVConnection::requestsInFlight() { return gRequestsInFlight; }

// Each request still alive ends through stop(), so its callback does come, later on the main
// queue, with "Cancelled" and retryable 1.
void ZVConnection::cancelAllForTesting() {
  // A copy: ending a request changes the list.
  const std::vector<std::weak_ptr<ZVConnection>> started = StartedRequests();
  for (const std::weak_ptr<ZVConnection>& weak : started)
    if (std::shared_ptr<ZVConnection> request = weak.lock()) request->stop(std::string(kCancelled));
}
size_t ZVConnection::bytesHeld() { return gBytesHeld; }
size_t ZVConnection::mostBytesKept() { return gMostBytesKept; }
void ZVConnection::resetMostBytesKept() { gMostBytesKept = 0; }

// An object without a load, a time limit or a place among the started requests; its delegate
// methods can be called directly.
std::shared_ptr<ZVConnection> ZVConnection::makeUnstarted(const Settings& settings, Kind kind,
                                                          const Callbacks& callbacks, const std::string& entry) {
  std::shared_ptr<ZVConnection> connection(new ZVConnection(settings, kind, callbacks.data));
  connection->callback_ = callbacks.url;
  connection->listCallback_ = callbacks.list;
  connection->adCallback_ = callbacks.ad;
  connection->entryCallback_ = callbacks.entry;
  connection->entry_ = entry;
  // finishOnMainQueue() counts down for this object too, so it has to be counted here in place of
  // start().
  gRequestsInFlight++;
  return connection;
}

size_t ZVConnection::bodyLimit(Kind kind) {
  switch (kind) {
    case Kind::kAD: return kMaximumAdReplyLength;
    case Kind::kEntry: return kNewsCacheDownloadMaximum;
    case Kind::kURL:
    case Kind::kList: break;
  }
  // Nothing the engine reads may be longer, so nothing longer is worth holding.
  return kNewsFlowDocumentMaximum;
}

// Sets everything up before the load begins: the body is accounted for, the run loop chosen, the
// request listed and the time limit running by the time connection->start() is called. It belongs
// on the main thread, because of the counter and the list it changes.
void ZVConnection::start(const sdk::URL& url, const std::optional<std::string>& accept, bool allowAuth) {
  gRequestsInFlight++;
  url_ = url;
  allowAuth_ = allowAuth;
  data_.clear();
  // A cache download's body goes to a file and needs no room here.
  if (kind_ != Kind::kEntry) data_.reserve(1000);
  accountBody();
  auto connection =
      sdk::URLConnection::create(makeRequest(*settings_, url, accept, allowAuth), shared_from_this(), false);
  connection->setCachesResponses(false);
  connection->scheduleInRunLoop(sdk::RunLoop::current(), sdk::kDefaultRunLoopMode);
  connection_ = connection;
  StartedRequests().push_back(shared_from_this());
  // The idle time-out does not end a reply that keeps coming slowly; this does.
  std::weak_ptr<ZVConnection> weak = shared_from_this();
  timeLimit_ = sdk::Timer::scheduled(kNewsRequestTimeLimit, false, [weak](sdk::Timer&) {
    if (auto self = weak.lock()) self->stop(std::string(kTookTooLong));
  });
  connection->start();
}

// To be called after each change of data_'s size. It adds only the difference to the last count:
// going from 1000 bytes to 300 adds the wrapped value of -700, which lowers the sum by 700.
void ZVConnection::accountBody() {
  gBytesHeld += data_.size() - dataCounted_;  // wraps around when the body got smaller
  dataCounted_ = data_.size();
  KeepMost(data_.size());
}

// Ends the request early. With a reason it is a failure with retryable 1; without one it ends like
// a finished reply, and callBack() judges by the status already received. A second call does
// nothing.
void ZVConnection::stop(const std::optional<std::string>& reason) {
  if (ended_) return;
  if (auto connection = connection_.lock()) connection->cancel();
  // A 202 to a cache download ends as a success with an empty entry, however long its
  // (dropped) body.
  if (!reason) endEntry();
  // For an entry ended without a reason this comes after endEntry() has committed the file; in the
  // other order there would be nothing left to commit.
  dropFile();
  auto self = shared_from_this();
  // The message is copied into the closure, which runs after the caller's string may be gone.
  if (reason)
    finishOnMainQueue([self, message = *reason] { self->callBackFailure(message, 1); });
  else
    finishOnMainQueue([self] { self->callBack(); });
}

void ZVConnection::stopTooLarge() {
  if (keepsBody()) {
    // Changes only the log: callBackFailure() then adds the bound that was passed.
    tooLarge_ = true;
    stop(std::string(kTooLarge));
  } else {
    // The body would be dropped anyway; the status has said how the request ends.
    stop(std::nullopt);
  }
}

// Adds a piece to the entry's temporary file, which is opened by the first piece, even an empty
// one. A failure sticks: after it each further call returns false without touching the file.
bool ZVConnection::writeToFile(const std::string& piece) {
  if (fileFailed_) return false;
  // Two downloads of one entry never share a temporary file, and the entry itself changes
  // only by the rename at the end.
  if (!file_.isOpen() && !file_.open(entry_, 0600)) {
    fileFailed_ = true;
    return false;
  }
  // Collects the first 12 bytes across pieces: after a piece of 5 bytes, the next one gives at
  // most 7.
  if (fileHead_.size() < kWebPHeadLength) fileHead_.append(piece, 0, kWebPHeadLength - fileHead_.size());
  if (!file_.write(piece.data(), piece.size())) {
    fileFailed_ = true;
    return false;
  }
  return true;
}

// Makes the downloaded file the entry, re-encoded first if it is a WebP picture. False means that
// the entry was not replaced, and endEntry() records that as a file failure.
bool ZVConnection::completeEntry() {
  // The empty piece opens the file for a reply that had no body, and reports a write that failed
  // earlier.
  if (!writeToFile(std::string())) return false;
  // Only a WebP body is read back, to be re-encoded.
  if (fileHead_.size() == kWebPHeadLength && fileHead_.compare(0, 4, "RIFF") == 0 &&
      fileHead_.compare(8, 4, "WEBP") == 0) {
    std::string body, why;
    if (sdk::FileData::read(file_.temporaryPath(), kNewsCacheDownloadMaximum, &body, &why) !=
        sdk::FileData::Status::kRead)
      return false;
    news_fetch::NewsWebPTranscode result = news_fetch::transcodeNewsWebP(body);
    // Any other result is no failure: the downloaded bytes stay in the file and are committed as
    // they came. The restart comes before the write, so that the new picture replaces those bytes
    // instead of following them.
    if ((result == news_fetch::NewsWebPTranscode::kPNG || result == news_fetch::NewsWebPTranscode::kJPEG) &&
        (!file_.restart() || !file_.write(body.data(), body.size())))
      return false;
  }
  return file_.commit();
}

// Called for every kind of request from the destructor, and by endEntry() after a commit, so it
// has to stay harmless when no temporary file is open.
void ZVConnection::dropFile() {
  file_.abandon();
  fileHead_.clear();
}

std::optional<sdk::URLRequest> ZVConnection::connectionWillSendRequest(
    sdk::URLConnection&, const sdk::URLRequest& request,
    const std::shared_ptr<const sdk::URLResponse>& redirectResponse) {
  // Without a redirect reply this is the first request, which makeRequest() has already given its
  // fields.
  if (!redirectResponse || ended_) return request;
  // A redirect: its reply's cookies count as any reply's, and the next request gets the
  // cookies and the credential that belong to its own URL, not those of the first.
  keepCookies(*redirectResponse);
  sdk::URLRequest next = request;
  // The old fields must go before the new ones are set: addValue() would join the new cookies to
  // the old, and a credential would follow the redirect to a foreign host. A later redirect back
  // to the API base gets the credential again, as each hop is judged by its own URL.
  next.setValue(std::nullopt, "Cookie");
  next.setValue(std::nullopt, "Authorization");
  if (settings_->cookies) {
    sdk::HTTPHeaderFields fields =
        sdk::HTTPCookie::requestHeaderFieldsWithCookies(settings_->cookies->cookiesForURL(next.url()));
    for (const auto& [name, value] : fields) next.addValue(value, name);
  }
  if (allowAuth_ && settings_->mayAuthorize(next.url())) next.setValue(settings_->authorization, "Authorization");
  return next;
}

void ZVConnection::keepCookies(const sdk::URLResponse& response) {
  const sdk::HTTPURLResponse* http = response.asHTTP();
  if (!http || !settings_->cookies) return;
  // Filed under the URL of this very reply; url_ keeps naming the first URL after a redirect.
  auto cookies = sdk::HTTPCookie::cookiesWithResponseHeaderFields(http->allHeaderFields(), http->url());
  if (!cookies.empty()) settings_->cookies->setCookies(cookies, http->url());
}

void ZVConnection::connectionDidReceiveResponse(sdk::URLConnection&,
                                                const std::shared_ptr<const sdk::URLResponse>& response) {
  if (ended_) return;
  const sdk::HTTPURLResponse* http = response ? response->asHTTP() : nullptr;
  if (http) {
    keepCookies(*http);
    int64_t status = http->statusCode();
    status_ = status;
    // 404 gives kClientError, which is reported as not worth a retry; 304 and 500 give kRetryable.
    // A 412 is first set to kClientError here and corrected below, except for an ad, where it
    // stays.
    if (status >= 300) error_ = status >= 400 && status <= 499 ? kClientError : kRetryable;
    if (kind_ == Kind::kAD) {
      // An ad reply's status only says whether it failed.
    } else if (status == 412) {
      // The service wants a newer client state; that passes once the engine has it.
      if (kind_ == Kind::kList) {
        expectedCategoriesVersion_ = http->valueForHTTPHeaderField("X-Error-Category-Version");
        expectedResourcesVersion_ = http->valueForHTTPHeaderField("X-Error-Resource-Version");
      }
      error_ = kRetryable;
    } else if (status == 202) {
      accepted_ = true;
    }
    // Read at any status, since the list callback passes this field on with a good list as well as
    // with a failure.
    if (kind_ == Kind::kList)
      expectedCountryAndLanguagesVersion_ = http->valueForHTTPHeaderField("X-Warning-Country-Mismatch");
  }
  // A new reply (such as the one after a redirect) starts a new body.
  data_.clear();
  data_.shrink_to_fit();
  accountBody();
  received_ = 0;
  // The head goes with the old body; otherwise the WebP check in completeEntry() would look at
  // bytes that are no longer in the file.
  fileHead_.clear();
  if (file_.isOpen() && !file_.restart()) fileFailed_ = true;
  // A reply that says it is larger than its bound is not read at all.
  if (response && response->expectedContentLength() >= 0 && uint64_t(response->expectedContentLength()) > bodyLimit())
    stopTooLarge();
}

void ZVConnection::connectionDidReceiveData(sdk::URLConnection&, const std::string& data) {
  if (ended_) return;
  // Every byte counts towards the bound, also those that are dropped, so that no reply
  // runs for ever.
  if (data.size() > bodyLimit() - received_) {
    stopTooLarge();
    return;
  }
  // Added only after the check, so received_ never passes bodyLimit() and the subtraction above
  // cannot wrap. With a bound of 1000 and 900 received, a piece of 100 fits and one of 101 ends
  // the request.
  received_ += data.size();
  if (!keepsBody()) return;
  if (kind_ == Kind::kEntry) {
    if (!writeToFile(data)) {
      stop(std::string(kIOError));
      return;
    }
    KeepMost(received_);
    return;
  }
  data_ += data;
  accountBody();
}

// Null tells the loading system to store nothing, in line with setCachesResponses(false) in
// start().
std::shared_ptr<const sdk::CachedURLResponse> ZVConnection::connectionWillCacheResponse(
    sdk::URLConnection&, const std::shared_ptr<const sdk::CachedURLResponse>&) {
  return nullptr;
}

// Settles the file before the callback is queued, so the entry is in place when the engine hears
// of success. After an error status nothing is committed and an earlier entry stays. A failed
// commit is only noted in fileFailed_, which callBack() reports.
void ZVConnection::endEntry() {
  if (kind_ != Kind::kEntry) return;
  if (error_ == kNoFailure && !completeEntry()) fileFailed_ = true;
  dropFile();
}

void ZVConnection::connectionDidFinishLoading(sdk::URLConnection&) {
  if (ended_) return;
  endEntry();
  auto self = shared_from_this();
  finishOnMainQueue([self] { self->callBack(); });
}

void ZVConnection::connectionDidFailWithError(sdk::URLConnection&, const sdk::Error& error) {
  if (ended_) return;
  dropFile();
  auto self = shared_from_this();
  // The reason and the retryable value are worked out now and carried by value, because `error` is
  // only a reference for the time of this call.
  finishOnMainQueue([self, message = FailureReason(error), retryable = RetryableFor(error)] {
    self->callBackFailure(message, retryable);
  });
}

// The one way out for each request. The callback is queued, never run from here, so it cannot come
// while the caller is still inside a request function on the main thread.
void ZVConnection::finishOnMainQueue(std::function<void()> call) {
  if (ended_) return;
  // Set before anything is queued: a delegate call or time limit that comes later finds it and
  // does nothing.
  ended_ = true;
  if (timeLimit_) timeLimit_->invalidate();
  std::vector<std::weak_ptr<ZVConnection>>& started = StartedRequests();
  // Entries whose object has already gone are cleared out along with this one.
  std::erase_if(started, [this](const std::weak_ptr<ZVConnection>& weak) {
    std::shared_ptr<ZVConnection> request = weak.lock();
    return !request || request.get() == this;
  });
  // The strong pointer keeps the object, and the body the callback reads, alive until the block
  // has run.
  sdk::DispatchQueue::main()->async([self = shared_from_this(), call = std::move(call)] {
    call();
    // Released only after the call, which was given pointers into data_; the engine must not keep
    // them.
    self->data_.clear();
    self->data_.shrink_to_fit();
    self->accountBody();
    // Counted down after the callback: if the last request's callback starts another, the count
    // goes from 1 to 2 and back to 1, and the startup step is not reported too early.
    if (--gRequestsInFlight == 0) {
      if (auto flow = FirstStartup::instance()) flow->done(FirstStartup::kNewsRequestsFinished);
    }
  });
}

// After a redirect the log still names the URL first asked for.
void ZVConnection::logFailure(const std::string& reason) const {
  const std::string address = url_.isNull() ? std::string("(a request not started here)") : url_.absoluteString();
  sdk::Log::write("News fetcher: %s failed: %s", address.c_str(), reason.c_str());
}

// Reports a reply that was received to its end, or dropped because only its status mattered. An
// error status goes before a file failure, and a request without a callback is still logged.
void ZVConnection::callBack() {
  const int retryable = error_ == kRetryable ? 1 : 0;
  if (error_ != kNoFailure)
    logFailure("the reply's status " + std::to_string(status_));
  else if (kind_ == Kind::kEntry && fileFailed_)
    logFailure(std::string(kIOError) + ": the picture could not be written to " + entry_);
  switch (kind_) {
    case Kind::kEntry:
      // No data is passed for an entry: success is a null message with retryable 0, and the
      // picture is in the file. A file failure counts as retryable.
      if (!entryCallback_) return;
      if (error_ != kNoFailure)
        entryCallback_(callbackData_, nullptr, retryable, "Server error");
      else if (fileFailed_)
        entryCallback_(callbackData_, nullptr, 1, kIOError);
      else
        entryCallback_(callbackData_, nullptr, 0, nullptr);
      return;
    case Kind::kAD:
      // A null callback is dealt with inside error() and parseAD().
      if (error_ != kNoFailure)
        error(error_ == kRetryable, adCallback_, callbackData_);
      else
        parseAD(data_, adCallback_, callbackData_);
      return;
    case Kind::kList:
      if (!listCallback_) return;
      // The two version fields are set only by a 412 reply to a list, so other errors pass null
      // for them.
      if (error_ != kNoFailure)
        listCallback_(callbackData_, nullptr, 0, retryable, "Need update or error",
                      TextOrNull(expectedCategoriesVersion_), TextOrNull(expectedResourcesVersion_),
                      TextOrNull(expectedCountryAndLanguagesVersion_));
      else
        listCallback_(callbackData_, data_.c_str(), data_.size(), 0, nullptr, nullptr, nullptr,
                      TextOrNull(expectedCountryAndLanguagesVersion_));
      return;
    case Kind::kURL:
      if (!callback_) return;
      if (error_ != kNoFailure)
        callback_(callbackData_, nullptr, 0, retryable, "Error");
      else
        callback_(callbackData_, data_.c_str(), data_.size(), 0, nullptr);
      return;
  }
}

// Reports a load that broke off. Bytes that had already come are not handed over: the callbacks
// get null and size 0, whatever data_ holds.
void ZVConnection::callBackFailure(const std::string& message, int retryable) {
  if (tooLarge_)
    logFailure(message + ": more than " + std::to_string(bodyLimit()) + " bytes");
  else if (message == kIOError && kind_ == Kind::kEntry)
    logFailure(message + ": the picture could not be written to " + entry_);
  else
    logFailure(message);
  switch (kind_) {
    case Kind::kEntry:
      if (entryCallback_) entryCallback_(callbackData_, nullptr, retryable, message.c_str());
      return;
    case Kind::kAD:
      // The message takes the last place, as in error(), for this is no fault in the ad's content.
      if (adCallback_)
        adCallback_(callbackData_, nullptr, nullptr, 0, 0, nullptr, nullptr, retryable, nullptr, message.c_str());
      return;
    case Kind::kList:
      // Version fields from a reply whose body then broke off are still passed on.
      if (listCallback_)
        listCallback_(callbackData_, nullptr, 0, retryable, message.c_str(), TextOrNull(expectedCategoriesVersion_),
                      TextOrNull(expectedResourcesVersion_), TextOrNull(expectedCountryAndLanguagesVersion_));
      return;
    case Kind::kURL:
      if (callback_) callback_(callbackData_, nullptr, 0, retryable, message.c_str());
      return;
  }
}

}  // namespace zarvo
