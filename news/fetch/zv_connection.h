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
// first (news_webp_transcode.h). Their body goes to a file of its own beside the entry as
// it comes, so that the downloads in flight hold no pictures in memory.
//
// Every reply is bounded, whoever sends it: documents (getURL, getList) at the largest
// document the engine reads, ad replies at kMaximumAdReplyLength, cache downloads at
// kNewsCacheDownloadMaximum. A reply whose body passes its bound, or whose Content-Length
// announces more, is cancelled at once and fails with "Reply too large"; a body the
// request drops anyway (a failure's, a 202's) ends the request with what its status said
// once it passes the bound. A request that has not ended kNewsRequestTimeLimit seconds
// after its start (a reply dripped slowly enough never to be idle) is cancelled and fails
// with "Took too long". A failure of the loading itself reaches the callback with its
// reason (see FailureReason in the source): "Connection refused", "Unknown host", "Timed
// out", "Secure connection failed", "Connection lost", "No network", and so on. Such a
// failure is retryable; one that never reached the server ("Unknown host", "Connection
// refused", "No network") is retryable as kNewsFlowUnreachable.
//
// Every request that fails writes one line to the log as it ends, naming its address and
// the reason (the reply's status, the loader's failure, the bound or the time limit it
// passed).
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
#include "sdk/foundation/file_util.h"
#include "sdk/foundation/run_loop.h"
#include "sdk/foundation/url_request.h"
#include "sdk/network/url_connection.h"

namespace zarvo {

// Time-out of a news request without progress, seconds.
inline constexpr double kNewsRequestTimeout = 30;
// The longest a news request may take from its start to its end, seconds, however steadily
// its reply comes; within the engine's 180 seconds of waiting for articles.
inline constexpr double kNewsRequestTimeLimit = 120;
// The largest body a cache download (a picture, an icon, the category list) may have.
inline constexpr size_t kNewsCacheDownloadMaximum = 32 << 20;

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
  static void requestURLWithEntryWithAcceptType(const Settings& settings, const sdk::URL& url, const std::string& entry,
                                                const std::string& accept, NewsFlowCacheCallback callback,
                                                void* callback_data);

  // The request as it is sent: cache policy "ignore local data", the time-out, the
  // loading system's cookies off and the jar's cookies in, Accept when given, the
  // credential when allowed and settings.mayAuthorize(url), the user agent.
  static sdk::URLRequest makeRequest(const NewsFetchSettings& settings, const sdk::URL& url,
                                     const std::optional<std::string>& accept, bool allowAuth);

  // The request kinds, one per fetch slot.
  enum class Kind { kURL, kList, kAD, kEntry };
  // A request of the kind that is not started: whoever makes it plays the load through
  // the delegate methods (the fuzz target of the reply handling does, with a connection
  // that loads nothing). It counts as in flight and calls back as a started one does,
  // through the callback of its kind (the others are ignored); `entry` is for kEntry.
  struct Callbacks {
    NewsFlowURLCallback url = nullptr;
    NewsFlowListCallback list = nullptr;
    NewsFlowAdCallback ad = nullptr;
    NewsFlowCacheCallback entry = nullptr;
    void* data = nullptr;
  };
  static std::shared_ptr<ZVConnection> makeUnstarted(const Settings& settings, Kind kind, const Callbacks& callbacks,
                                                     const std::string& entry = std::string());
  // The largest body a reply of the kind may have.
  static size_t bodyLimit(Kind kind);

  // Requests started and not yet called back.
  static int requestsInFlight();
  // Ends every started request that has not ended, as a failure "Cancelled": its callback
  // is told from the main queue, as for any other failure. For tests, which end what they
  // started on every path, a failed one too, before the next test runs.
  static void cancelAllForTesting();
  // Body bytes the requests in flight hold in memory now.
  static size_t bytesHeld();
  // The most body bytes one reply has had kept for it (in memory, or in a cache
  // download's file) since the last resetMostBytesKept().
  static size_t mostBytesKept();
  static void resetMostBytesKept();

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
  // What the reply's status made of the request.
  enum Failure : int { kNoFailure = 0, kRetryable = 1, kClientError = 2 };

  ZVConnection(Settings settings, Kind kind, void* callbackData);
  void start(const sdk::URL& url, const std::optional<std::string>& accept, bool allowAuth);
  size_t bodyLimit() const { return bodyLimit(kind_); }
  // Whether the body of the current reply is kept (else it is dropped: a failure's, a
  // 202's).
  bool keepsBody() const { return !accepted_ && error_ == kNoFailure; }
  // Cancels the load and ends the request: with the reason as a failure, or, without one,
  // with what the reply's status said.
  void stop(const std::optional<std::string>& reason);
  // A reply passed its bound.
  void stopTooLarge();
  // Takes a piece of a cache download's body into its file; false when it cannot.
  bool writeToFile(const std::string& piece);
  // Turns the cache download's file into the entry (WebP re-encoded); false when it cannot.
  bool completeEntry();
  // Ends a cache download whose reply succeeded: its file becomes the entry.
  void endEntry();
  // Closes and removes the cache download's file, when there is one.
  void dropFile();
  // Brings the process's counts of held bytes up to date with the body.
  void accountBody();
  // Stores the cookies a reply head sets in the jar.
  void keepCookies(const sdk::URLResponse& response);
  // Calls the callback on the main queue, then lowers the in-flight count.
  void finishOnMainQueue(std::function<void()> call);
  void callBack();
  void callBackFailure(const std::string& message, int retryable);
  // The request's one line in the log for its failure.
  void logFailure(const std::string& reason) const;

  const Settings settings_;
  const Kind kind_;
  NewsFlowURLCallback callback_ = nullptr;
  NewsFlowListCallback listCallback_ = nullptr;
  NewsFlowCacheCallback entryCallback_ = nullptr;
  NewsFlowAdCallback adCallback_ = nullptr;
  void* const callbackData_;
  std::string entry_;
  std::string data_;
  size_t dataCounted_ = 0;  // data_'s size as bytesHeld() counts it
  size_t received_ = 0;     // body bytes of the current reply, kept or not
  // A cache download's body: the temporary file beside the entry that becomes it, and the
  // body's first bytes, which say whether it is a WebP picture.
  sdk::AtomicFileWriter file_;
  std::string fileHead_;
  bool fileFailed_ = false;
  sdk::URL url_;          // as asked, before any redirect; null for an unstarted request
  int64_t status_ = 0;    // the last reply's status
  bool tooLarge_ = false;  // ended at its bound
  std::weak_ptr<sdk::URLConnection> connection_;
  std::shared_ptr<sdk::Timer> timeLimit_;
  bool accepted_ = false;
  int error_ = kNoFailure;
  std::optional<std::string> expectedCategoriesVersion_;
  std::optional<std::string> expectedResourcesVersion_;
  std::optional<std::string> expectedCountryAndLanguagesVersion_;
  bool allowAuth_ = false;
  bool ended_ = false;
};

}  // namespace zarvo
