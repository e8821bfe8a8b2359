// Two small fetchers over the URL connection (one connection each, its delegate calls on
// the run loop of the thread that made the fetcher, the main thread in this system):
// - ResourceDownloader fetches one URL into memory; saving a page starts one for each of
//   the page's resources.
// - LargeResourceDownloader fetches one URL straight into a file of a given folder,
//   counting the bytes as they arrive.
// Both start loading when made, offer the response to an optional response handler that
// may refuse it (then nothing more is reported), and report the end once to their
// completion handler. Releasing a fetcher cancels its load without a report.
//
// Made, used and released on one thread; the handlers may be set from any thread.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

#include "sdk/foundation/error.h"
#include "sdk/foundation/url.h"
#include "sdk/foundation/url_response.h"

namespace sdk {
class URLConnection;
}

namespace zarvo {

template <typename Fetcher>
class FetcherConnectionDelegate;

// What a fetch reports when nothing else is known of the body's type.
inline constexpr char kResourceDefaultMIMEType[] = "application/octet-stream";
// The large fetcher's file name when the response names none it can use.
inline constexpr char kLargeResourceDefaultFileName[] = "tmpFile";
// The longest file name the large fetcher makes, in bytes.
inline constexpr size_t kLargeResourceMaxFileNameLength = 200;
// File-system errors of the large fetcher's file: the errno as the code.
inline constexpr char kPOSIXErrorDomain[] = "NSPOSIXErrorDomain";

// The server's proposed file name reduced to a plain name inside one folder: only what
// follows its last "/" or "\", without control characters and leading dots, cut to
// kLargeResourceMaxFileNameLength bytes at a UTF-8 character boundary. "" when nothing
// usable is left (then the caller picks a name of its own).
std::string SafeBaseFileName(std::string_view name);

class ResourceDownloader : public std::enable_shared_from_this<ResourceDownloader> {
 public:
  // error: null on success.
  using CompletionHandler = std::function<void(ResourceDownloader* downloader, const std::optional<sdk::Error>& error)>;
  // Whether the body is wanted: anything but true cancels the load, and the completion
  // handler is never called.
  using ResponseHandler = std::function<bool(ResourceDownloader* downloader, sdk::URLConnection* connection,
                                             const sdk::URLResponse& response)>;

  // Starts fetching the URL; null when no load can be made for it (no URL, or a scheme
  // other than http and https: a fetch of a page's resource never reads local files).
  static std::shared_ptr<ResourceDownloader> initWithURL(const sdk::URL& url, CompletionHandler completion,
                                                         ResponseHandler response = nullptr);
  // Whether initWithURL makes a fetcher for the URL (an http or https one).
  static bool canFetch(const sdk::URL& url);
  ~ResourceDownloader();
  ResourceDownloader(const ResourceDownloader&) = delete;
  ResourceDownloader& operator=(const ResourceDownloader&) = delete;

  // The body received since the accepted response; null before one.
  const std::optional<std::string>& data() const { return data_; }
  // Gives the body away (the fetcher keeps none).
  std::string takeData();
  // The URL asked for (redirects do not change it).
  const sdk::URL& url() const { return url_; }
  const std::string& mimeType() const { return mimeType_; }
  // The response's suggested file name; "" until a response names one.
  const std::string& suggestedFileName() const { return suggestedFileName_; }
  const std::shared_ptr<sdk::URLConnection>& connection() const { return connection_; }
  CompletionHandler ccb() const;
  void setCcb(CompletionHandler handler);
  ResponseHandler rcb() const;
  void setRcb(ResponseHandler handler);
  // A budget of body bytes shared with other fetchers: each piece received is taken from
  // it, and a fetch that would take it below zero ends with
  // kURLErrorDataLengthExceedsMaximum. None by default.
  void setByteBudget(std::shared_ptr<int64_t> budget) { budget_ = std::move(budget); }

 private:
  friend class FetcherConnectionDelegate<ResourceDownloader>;
  explicit ResourceDownloader(const sdk::URL& url);
  void didReceiveResponse(const sdk::URLResponse& response);
  void didReceiveData(const std::string& data);
  void didFinish() { didEnd(std::nullopt); }
  void didFail(const sdk::Error& error) { didEnd(error); }
  void didEnd(const std::optional<sdk::Error>& error);

  sdk::URL url_;
  std::optional<std::string> data_;
  std::string mimeType_ = kResourceDefaultMIMEType;
  std::string suggestedFileName_;
  std::shared_ptr<int64_t> budget_;
  std::shared_ptr<sdk::URLConnection> connection_;
  bool ended_ = false;
  mutable std::mutex handlersMutex_;  // guards ccb_ and rcb_
  CompletionHandler ccb_;
  ResponseHandler rcb_;
};

class LargeResourceDownloader : public std::enable_shared_from_this<LargeResourceDownloader> {
 public:
  using CompletionHandler =
      std::function<void(LargeResourceDownloader* downloader, const std::optional<sdk::Error>& error)>;
  using ResponseHandler = std::function<bool(LargeResourceDownloader* downloader, sdk::URLConnection* connection,
                                             const sdk::URLResponse& response)>;

  // Starts fetching the URL into a file of the folder; null when no load can be made for
  // it (as ResourceDownloader).
  static std::shared_ptr<LargeResourceDownloader> initWithURL(const sdk::URL& url, const std::string& outputDirectory,
                                                              CompletionHandler completion, ResponseHandler response);
  ~LargeResourceDownloader();
  LargeResourceDownloader(const LargeResourceDownloader&) = delete;
  LargeResourceDownloader& operator=(const LargeResourceDownloader&) = delete;

  // Stops the load, closes the file and removes it when one was named; no report.
  void cancel();
  // The failure path on this thread: the file closed and removed, the completion handler
  // called with the error (once per fetch, as every end).
  void mainThreadErrorReporter(const sdk::Error& error);

  const sdk::URL& url() const { return url_; }
  const std::string& mimeType() const { return mimeType_; }
  // The output file's name in the folder; "" until a response arrives.
  const std::string& suggestedFileName() const { return suggestedFileName_; }
  const std::string& outputDir() const { return outputDir_; }
  // The output file's path; "" until a response arrives.
  std::string outputPath() const;
  // The response's expected length; -1 before a response and when it does not know.
  int64_t expectedLength() const { return expectedLength_; }
  // Bytes received since the last response.
  int64_t downloadedBytes() const { return downloadedBytes_; }
  const std::shared_ptr<sdk::URLConnection>& connection() const { return connection_; }
  CompletionHandler ccb() const;
  void setCcb(CompletionHandler handler);
  ResponseHandler rcb() const;
  void setRcb(ResponseHandler handler);

 private:
  friend class FetcherConnectionDelegate<LargeResourceDownloader>;
  LargeResourceDownloader(const sdk::URL& url, std::string outputDirectory);
  void didReceiveResponse(const sdk::URLResponse& response);
  void didReceiveData(const std::string& data);
  void didFinish();
  void didFail(const sdk::Error& error) { mainThreadErrorReporter(error); }
  void closeStream();
  void removeOutput();
  void complete(const std::optional<sdk::Error>& error);

  sdk::URL url_;
  std::string outputDir_;
  std::string mimeType_ = kResourceDefaultMIMEType;
  std::string suggestedFileName_;
  int fd_ = -1;
  int64_t expectedLength_ = -1;
  int64_t downloadedBytes_ = 0;
  std::shared_ptr<sdk::URLConnection> connection_;
  bool ended_ = false;
  mutable std::mutex handlersMutex_;  // guards ccb_ and rcb_
  CompletionHandler ccb_;
  ResponseHandler rcb_;
};

}  // namespace zarvo
