// ZVConnection: the HTTP work behind the news engine's fetch slots getURL, getList, getAD
// and addCacheURL. Each request is one connection object that loads one URL through the URL
// loading system with the loading system's own cookie handling and URL cache switched
// off, keeps the news feed's cookies in its own jar (never the shared cookie storage),
// collects the body, reads the reply's status and version headers, and calls the engine's
// callback exactly once, from a block on the main queue after the delegate call that ended
// the request has returned.
//
// Statuses: 300 and above fail; 400 to 499 other than 412 are not retryable, the rest
// are. A 202 reply is a success with an empty body. A 412 reply to a list request passes on
// "X-Error-Category-Version" and "X-Error-Resource-Version"; "X-Warning-Country-Mismatch"
// of any list reply is passed on. A body handed to a callback is a valid pointer (also for
// an empty body, with length 0) that lives only during the call.
//
// An ad request's reply is third-party XML, read by ADData (ad_data.h) over the XML parser
// within a size limit; a reply that cannot be read, or lacks a click URL or a text, ends as
// an ad error.
//
// Cache downloads are written to their entry path atomically, WebP pictures re-encoded
// first (news_webp_transcode.h).
//
// A count of requests in flight is kept for the process; when it falls to 0 after a
// callback, the first-run flow hears that news fetching is idle.
//
// Thread rules: main thread only; the main run loop must run.
#pragma once

#include <memory>
#include <optional>
#include <string>

#include "news/engine/news_flow_platform.h"
#include "news/fetch/news_fetch_settings.h"
#include "sdk/foundation/url_request.h"
#include "sdk/network/url_connection.h"

namespace zarvo {

// Time-out of a news request without progress, seconds.
inline constexpr double kNewsRequestTimeout = 30;

class ZVConnection : public sdk::URLConnectionDelegate, public std::enable_shared_from_this<ZVConnection> {
 public:
  using Settings = std::shared_ptr<const NewsFetchSettings>;

  // getURL: the body, or a failure with "Error" for a reply of 300 and above.
  static void requestURL(const Settings& settings, const sdk::URL& url, NewsFlowURLCallback callback,
                         void* callback_data);
  static void requestURLWithAcceptType(const Settings& settings, const sdk::URL& url, const std::string& accept,
                                       NewsFlowURLCallback callback, void* callback_data);
  // getList: as getURL with the version headers; a failure says "Need update or error".
  static void requestList(const Settings& settings, const sdk::URL& url, NewsFlowListCallback callback,
                          void* callback_data);
  static void requestListWithAcceptType(const Settings& settings, const sdk::URL& url, const std::string& accept,
                                        NewsFlowListCallback callback, void* callback_data);
  // getAD: Accept "text/xml", never the credential; the reply read as an ad document.
  static void requestAD(const Settings& settings, const sdk::URL& url, NewsFlowAdCallback callback,
                        void* callback_data);
  // The ad callback's three endings. parseAD reads an ad reply: an ad, or an ad error
  // ("Unable to create parser", the document's error or "Error parsing XML", "Missing
  // clickURL", "Missing text"); adError passes a message as the ad error; error is a
  // network failure ("Network error").
  static void parseAD(const std::string& data, NewsFlowAdCallback callback, void* callbackData);
  static void adError(const std::string& message, NewsFlowAdCallback callback, void* callbackData);
  static void error(bool retryable, NewsFlowAdCallback callback, void* callbackData);
  // Ad replies above this size are refused unread.
  static constexpr size_t kMaximumAdReplyLength = 64 * 1024;

  // addCacheURL: the body (WebP re-encoded) written to `entry`, a full path; a failure
  // says "Server error", or "I/O error" when the file cannot be written. Never carries the
  // credential.
  static void requestURLWithEntry(const Settings& settings, const sdk::URL& url, const std::string& entry,
                                  NewsFlowCacheCallback callback, void* callback_data);
  static void requestURLWithEntryWithAcceptType(const Settings& settings, const sdk::URL& url,
                                                const std::string& entry, const std::string& accept,
                                                NewsFlowCacheCallback callback, void* callback_data);

  // The request as it is sent: cache policy "ignore local data", the time-out, the
  // loading system's cookies off and the jar's cookies in, Accept when given, the
  // credential when allowed and settings.mayAuthorize(url), the user agent.
  static sdk::URLRequest makeRequest(const NewsFetchSettings& settings, const sdk::URL& url,
                                     const std::optional<std::string>& accept, bool allowAuth);

  // Requests started and not yet called back.
  static int requestsInFlight();

  ZVConnection(const ZVConnection&) = delete;
  ZVConnection& operator=(const ZVConnection&) = delete;
  ~ZVConnection() override;

  // sdk::URLConnectionDelegate
  std::optional<sdk::URLRequest> connectionWillSendRequest(
      sdk::URLConnection& connection, const sdk::URLRequest& request,
      const std::shared_ptr<const sdk::URLResponse>& redirectResponse) override;
  void connectionDidReceiveResponse(sdk::URLConnection& connection,
                                    const std::shared_ptr<const sdk::URLResponse>& response) override;
  void connectionDidReceiveData(sdk::URLConnection& connection, const std::string& data) override;
  void connectionDidFinishLoading(sdk::URLConnection& connection) override;
  void connectionDidFailWithError(sdk::URLConnection& connection, const sdk::Error& error) override;
  std::shared_ptr<const sdk::CachedURLResponse> connectionWillCacheResponse(
      sdk::URLConnection& connection, const std::shared_ptr<const sdk::CachedURLResponse>& cachedResponse) override;

 private:
  enum class Kind { kURL, kList, kAD, kEntry };
  // What the reply's status made of the request.
  enum Failure : int { kNoFailure = 0, kRetryable = 1, kClientError = 2 };

  ZVConnection(Settings settings, Kind kind, void* callbackData);
  void start(const sdk::URL& url, const std::optional<std::string>& accept, bool allowAuth);
  // Stores the cookies a reply head sets in the jar.
  void keepCookies(const sdk::URLResponse& response);
  // Calls the callback on the main queue, then lowers the in-flight count.
  void finishOnMainQueue(std::function<void()> call);
  void callBack();
  void callBackFailure(const std::string& message);

  const Settings settings_;
  const Kind kind_;
  NewsFlowURLCallback callback_ = nullptr;
  NewsFlowListCallback listCallback_ = nullptr;
  NewsFlowCacheCallback entryCallback_ = nullptr;
  NewsFlowAdCallback adCallback_ = nullptr;
  void* const callbackData_;
  std::string entry_;
  std::string data_;
  bool accepted_ = false;
  int error_ = kNoFailure;
  std::optional<std::string> expectedCategoriesVersion_;
  std::optional<std::string> expectedResourcesVersion_;
  std::optional<std::string> expectedCountryAndLanguagesVersion_;
  bool allowAuth_ = false;
  bool ended_ = false;
};

}  // namespace zarvo
