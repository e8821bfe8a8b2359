// UnknownResourceHandler: an object that can take a resource the web view will not show
// (a file to download). A browser's downloader asks its handlers, newest first, when the
// resource's response has arrived; the first that answers yes gets the download's start,
// its progress and its end.
#pragma once

#include <optional>
#include <string>

#include "sdk/foundation/error.h"
#include "sdk/foundation/url.h"

namespace zarvo {

class UnknownResourceHandler {
 public:
  virtual ~UnknownResourceHandler() = default;
  // On the main thread, with the response's URL, MIME type and suggested file name.
  virtual bool canHandleUnknownResource(const sdk::URL& url, const std::string& mimeType,
                                        const std::string& suggestedFileName) = 0;
  // The download has started (its response URL and type).
  virtual void didStartLoadUnknownResource(const sdk::URL& url, const std::string& mimeType) = 0;
  // After each piece written: the share received, from 0 to 1.
  virtual void didChangeProgressForResource(const sdk::URL& url, const std::string& mimeType, float progress) = 0;
  // At the end. On success `location` is the finished temporary file, which the handler
  // must move away before it returns (it is removed afterwards), and there is no error; on
  // failure or cancellation it is the response URL, with the error.
  virtual void didFinishLoadUnknownResource(const sdk::URL& location, const std::string& mimeType,
                                            const std::optional<sdk::Error>& error) = 0;
};

}  // namespace zarvo
