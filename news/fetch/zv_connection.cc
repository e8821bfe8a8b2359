#include "news/fetch/zv_connection.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>

#include "news/fetch/ad_data.h"
#include "news/fetch/news_webp_transcode.h"
#include "sdk/foundation/dispatch.h"
#include "sdk/foundation/error.h"
#include "sdk/foundation/http_cookie.h"
#include "sdk/foundation/run_loop.h"
#include "sdk/foundation/url_response.h"
#include "services/shell/first_startup.h"

namespace zarvo {
namespace {

// The loading system's reason of a failure, when it gives one.
constexpr char kLocalizedFailureReasonErrorKey[] = "NSLocalizedFailureReason";
constexpr char kNetworkError[] = "Network error";
constexpr char kAdAccept[] = "text/xml";

// Touched on the main thread only.
int gRequestsInFlight = 0;

bool WriteAll(int fd, const char* bytes, size_t length) {
  while (length > 0) {
    ssize_t n = write(fd, bytes, length);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    bytes += n;
    length -= size_t(n);
  }
  return true;
}

// Temporary file, flush, rename: a reader of the cache sees the old entry or the new one,
// never half of one.
bool WriteEntry(const std::string& path, const std::string& contents) {
  std::string temporary = path + ".partial";
  int fd = open(temporary.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC | O_NOFOLLOW, 0600);
  if (fd < 0) return false;
  bool ok = WriteAll(fd, contents.data(), contents.size()) && fsync(fd) == 0;
  ok = close(fd) == 0 && ok;
  if (ok && rename(temporary.c_str(), path.c_str()) == 0) return true;
  unlink(temporary.c_str());
  return false;
}

const char* TextOrNull(const std::optional<std::string>& text) { return text ? text->c_str() : nullptr; }

}  // namespace

ZVConnection::ZVConnection(Settings settings, Kind kind, void* callbackData)
    : settings_(settings ? std::move(settings) : std::make_shared<const NewsFetchSettings>()),
      kind_(kind),
      callbackData_(callbackData) {}

ZVConnection::~ZVConnection() = default;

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
  connection->start(url, std::string(kAdAccept), false);
}

void ZVConnection::error(bool retryable, NewsFlowAdCallback callback, void* callbackData) {
  if (callback) callback(callbackData, nullptr, nullptr, 0, 0, nullptr, nullptr, retryable ? 1 : 0, nullptr, kNetworkError);
}

void ZVConnection::adError(const std::string& message, NewsFlowAdCallback callback, void* callbackData) {
  if (callback) callback(callbackData, nullptr, nullptr, 0, 0, nullptr, nullptr, 0, message.c_str(), nullptr);
}

void ZVConnection::parseAD(const std::string& data, NewsFlowAdCallback callback, void* callbackData) {
  auto ad = std::make_shared<ADData>();
  sdk::XMLParser parser(data);
  parser.setMaximumLength(kMaximumAdReplyLength);
  parser.setDelegate(ad);
  if (!parser.parse()) {
    adError(ad->error().value_or("Error parsing XML"), callback, callbackData);
    return;
  }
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
  request.setHTTPShouldHandleCookies(false);
  if (settings.cookies) {
    sdk::HTTPHeaderFields fields = sdk::HTTPCookie::requestHeaderFieldsWithCookies(settings.cookies->cookiesForURL(url));
    for (const auto& [name, value] : fields) request.addValue(value, name);
  }
  if (accept) request.setValue(*accept, "Accept");
  if (allowAuth && settings.mayAuthorize(url)) request.setValue(settings.authorization, "Authorization");
  if (!settings.userAgent.empty()) request.setValue(settings.userAgent, "User-Agent");
  return request;
}

int ZVConnection::requestsInFlight() { return gRequestsInFlight; }

void ZVConnection::start(const sdk::URL& url, const std::optional<std::string>& accept, bool allowAuth) {
  gRequestsInFlight++;
  allowAuth_ = allowAuth;
  data_.clear();
  data_.reserve(1000);
  auto connection = sdk::URLConnection::create(makeRequest(*settings_, url, accept, allowAuth), shared_from_this(),
                                               false);
  connection->setCachesResponses(false);
  connection->scheduleInRunLoop(sdk::RunLoop::current(), sdk::kDefaultRunLoopMode);
  connection->start();
}

std::optional<sdk::URLRequest> ZVConnection::connectionWillSendRequest(
    sdk::URLConnection&, const sdk::URLRequest& request,
    const std::shared_ptr<const sdk::URLResponse>& redirectResponse) {
  if (!redirectResponse) return request;
  // A redirect: its reply's cookies count as any reply's, and the next request gets the
  // cookies and the credential that belong to its own URL, not those of the first.
  keepCookies(*redirectResponse);
  sdk::URLRequest next = request;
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
  auto cookies = sdk::HTTPCookie::cookiesWithResponseHeaderFields(http->allHeaderFields(), http->url());
  if (!cookies.empty()) settings_->cookies->setCookies(cookies, http->url());
}

void ZVConnection::connectionDidReceiveResponse(sdk::URLConnection&,
                                                const std::shared_ptr<const sdk::URLResponse>& response) {
  const sdk::HTTPURLResponse* http = response ? response->asHTTP() : nullptr;
  if (http) {
    keepCookies(*http);
    int64_t status = http->statusCode();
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
    if (kind_ == Kind::kList)
      expectedCountryAndLanguagesVersion_ = http->valueForHTTPHeaderField("X-Warning-Country-Mismatch");
  }
  data_.clear();
}

void ZVConnection::connectionDidReceiveData(sdk::URLConnection&, const std::string& data) {
  if (accepted_ || error_ != kNoFailure) return;
  // An ad reply beyond its limit is refused whole: one byte more than the limit is enough
  // to say so, the rest is not kept.
  if (kind_ == Kind::kAD && data_.size() + data.size() > kMaximumAdReplyLength) {
    data_.append(data, 0, kMaximumAdReplyLength + 1 - std::min(data_.size(), kMaximumAdReplyLength + 1));
    return;
  }
  data_ += data;
}

std::shared_ptr<const sdk::CachedURLResponse> ZVConnection::connectionWillCacheResponse(
    sdk::URLConnection&, const std::shared_ptr<const sdk::CachedURLResponse>&) {
  return nullptr;
}

void ZVConnection::connectionDidFinishLoading(sdk::URLConnection&) {
  if (kind_ == Kind::kEntry && error_ == kNoFailure) news_fetch::transcodeNewsWebP(data_);
  auto self = shared_from_this();
  finishOnMainQueue([self] { self->callBack(); });
}

void ZVConnection::connectionDidFailWithError(sdk::URLConnection&, const sdk::Error& error) {
  const sdk::Value& reason = error.userInfo()[kLocalizedFailureReasonErrorKey];
  std::string message = reason.isString() && !reason.string().empty() ? reason.string() : kNetworkError;
  auto self = shared_from_this();
  finishOnMainQueue([self, message] { self->callBackFailure(message); });
}

void ZVConnection::finishOnMainQueue(std::function<void()> call) {
  if (ended_) return;
  ended_ = true;
  sdk::DispatchQueue::main()->async([call = std::move(call)] {
    call();
    if (--gRequestsInFlight == 0) {
      if (auto flow = FirstStartup::instance()) flow->done(FirstStartup::kNewsRequestsFinished);
    }
  });
}

void ZVConnection::callBack() {
  const int retryable = error_ == kRetryable ? 1 : 0;
  switch (kind_) {
    case Kind::kEntry:
      if (!entryCallback_) return;
      if (error_ != kNoFailure)
        entryCallback_(callbackData_, nullptr, retryable, "Server error");
      else if (!WriteEntry(entry_, data_))
        entryCallback_(callbackData_, nullptr, 1, "I/O error");
      else
        entryCallback_(callbackData_, nullptr, 0, nullptr);
      return;
    case Kind::kAD:
      if (error_ != kNoFailure)
        error(error_ == kRetryable, adCallback_, callbackData_);
      else
        parseAD(data_, adCallback_, callbackData_);
      return;
    case Kind::kList:
      if (!listCallback_) return;
      if (error_ != kNoFailure)
        listCallback_(callbackData_, nullptr, 0, retryable, "Need update or error", TextOrNull(expectedCategoriesVersion_),
                      TextOrNull(expectedResourcesVersion_), TextOrNull(expectedCountryAndLanguagesVersion_));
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

void ZVConnection::callBackFailure(const std::string& message) {
  switch (kind_) {
    case Kind::kEntry:
      if (entryCallback_) entryCallback_(callbackData_, nullptr, 1, message.c_str());
      return;
    case Kind::kAD:
      if (adCallback_)
        adCallback_(callbackData_, nullptr, nullptr, 0, 0, nullptr, nullptr, 1, nullptr, message.c_str());
      return;
    case Kind::kList:
      if (listCallback_)
        listCallback_(callbackData_, nullptr, 0, 1, message.c_str(), TextOrNull(expectedCategoriesVersion_),
                      TextOrNull(expectedResourcesVersion_), TextOrNull(expectedCountryAndLanguagesVersion_));
      return;
    case Kind::kURL:
      if (callback_) callback_(callbackData_, nullptr, 0, 1, message.c_str());
      return;
  }
}

}  // namespace zarvo
