/*
 * Stores or removes a header field, and keeps at most one form of body: setting bytes drops the
 * stream, setting a stream drops the bytes.
 */
#include "sdk/foundation/url_request.h"

namespace sdk {

void URLRequest::setValue(std::optional<std::string> value, std::string_view field) {
  if (value) {
    headers_.setValue(std::move(*value), field);
  } else {
    headers_.remove(field);
  }
}

void URLRequest::setHTTPBody(std::optional<std::string> body) {
  body_ = std::move(body);
  // Passing nullopt leaves a stream in place, while an empty string is a body and drops it.
  if (body_) bodyStream_.reset();
}

void URLRequest::setHTTPBodyStream(std::shared_ptr<InputStream> stream) {
  bodyStream_ = std::move(stream);
  if (bodyStream_) body_.reset();
}

}  // namespace sdk
