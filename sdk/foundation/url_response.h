// Responses of the URL loading system: URLResponse (what any loader knows of what it
// loaded), HTTPURLResponse (an HTTP answer: status, version, header fields) and
// CachedURLResponse (a response with its body as a URL cache keeps it).
//
// Responses do not change once made; they are shared as std::shared_ptr<const ...>, and
// any thread may read them. Whether a response is an HTTP one is asked with
// asHTTP() (or a dynamic cast).
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "sdk/foundation/http_header_fields.h"
#include "sdk/foundation/url.h"
#include "sdk/foundation/value.h"

namespace sdk {

class HTTPURLResponse;
class KeyedArchiver;
class KeyedUnarchiver;

class URLResponse {
 public:
  // The MIME type and text encoding name are "" when not known; a length of -1 means
  // unknown.
  URLResponse(URL url, std::string MIMEType, int64_t expectedContentLength, std::string textEncodingName);
  virtual ~URLResponse();

  const URL& url() const { return url_; }
  const std::string& MIMEType() const { return MIMEType_; }
  int64_t expectedContentLength() const { return expectedContentLength_; }
  const std::string& textEncodingName() const { return textEncodingName_; }
  // The file name the server proposes for the body ("Content-Disposition"'s filename*
  // in UTF-8, else its filename), exactly as sent, so it may hold path separators and
  // must be reduced before it names a file; "" when the response names none.
  virtual std::string suggestedFilename() const { return std::string(); }

  // This response as an HTTP one; null when it is not.
  virtual const HTTPURLResponse* asHTTP() const { return nullptr; }

  // Archiving (sdk/foundation/keyed_archive.h). initWithCoder rebuilds an HTTPURLResponse
  // when that is what was archived.
  virtual std::string className() const { return "NSURLResponse"; }
  virtual void encodeWithCoder(KeyedArchiver& coder) const;
  static std::shared_ptr<URLResponse> initWithCoder(const KeyedUnarchiver& coder);

 protected:
  URLResponse() = default;

  URL url_;
  std::string MIMEType_;
  int64_t expectedContentLength_ = -1;
  std::string textEncodingName_;
};

class HTTPURLResponse : public URLResponse {
 public:
  // The MIME type and text encoding come from "Content-Type" (type lower-cased, the
  // charset parameter as written), the expected length from "Content-Length".
  HTTPURLResponse(URL url, int64_t statusCode, std::string HTTPVersion, HTTPHeaderFields headerFields);

  int64_t statusCode() const { return statusCode_; }
  // The version text as given ("HTTP/1.1").
  const std::string& HTTPVersion() const { return HTTPVersion_; }
  const HTTPHeaderFields& allHeaderFields() const { return headerFields_; }
  std::optional<std::string> valueForHTTPHeaderField(std::string_view field) const {
    return headerFields_.valueForField(field);
  }

  // A short text for a status code ("not found"), for codes without their own the text of
  // their class ("client error").
  static std::string localizedStringForStatusCode(int64_t statusCode);

  const HTTPURLResponse* asHTTP() const override { return this; }
  std::string suggestedFilename() const override;
  std::string className() const override { return "NSHTTPURLResponse"; }
  void encodeWithCoder(KeyedArchiver& coder) const override;

 private:
  friend class URLResponse;
  HTTPURLResponse() = default;

  int64_t statusCode_ = 0;
  std::string HTTPVersion_;
  HTTPHeaderFields headerFields_;
};

// How a URL cache may keep a response.
enum URLCacheStoragePolicy : int64_t {
  kURLCacheStorageAllowed = 0,
  kURLCacheStorageAllowedInMemoryOnly = 1,
  kURLCacheStorageNotAllowed = 2,
};

class CachedURLResponse {
 public:
  CachedURLResponse(std::shared_ptr<const URLResponse> response, std::string data, Value userInfo = Value(),
                    URLCacheStoragePolicy storagePolicy = kURLCacheStorageAllowed);

  // Reads a kept copy's response and user info from their stored form: the response is
  // null when that form does not read as one.
  using Decoder = std::function<void(std::shared_ptr<const URLResponse>* response, Value* userInfo)>;
  // A kept copy whose response and user info are decoded when one of them is first asked
  // for (once, on whichever thread asks first), so that a lookup whose copy is never used
  // costs no decoding. A copy whose response does not decode answers a null response:
  // whoever uses it takes it for no copy at all.
  CachedURLResponse(std::string data, Decoder decoder, URLCacheStoragePolicy storagePolicy = kURLCacheStorageAllowed);
  ~CachedURLResponse();
  CachedURLResponse(const CachedURLResponse&) = delete;
  CachedURLResponse& operator=(const CachedURLResponse&) = delete;

  const std::shared_ptr<const URLResponse>& response() const {
    if (pending_) decode();
    return response_;
  }
  // The body.
  const std::string& data() const { return data_; }
  // A dictionary, or null.
  const Value& userInfo() const {
    if (pending_) decode();
    return userInfo_;
  }
  URLCacheStoragePolicy storagePolicy() const { return storagePolicy_; }

 private:
  struct Pending;
  void decode() const;

  // Made at construction for a copy still to be decoded and never changed after, so that
  // reading the pointer needs no lock; the decoding runs once, under the flag it holds.
  const std::unique_ptr<Pending> pending_;
  mutable std::shared_ptr<const URLResponse> response_;
  std::string data_;
  mutable Value userInfo_;
  URLCacheStoragePolicy storagePolicy_;
};

}  // namespace sdk
