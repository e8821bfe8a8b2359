/*
 * Turns HTTP header fields into the facts a response offers (type, charset, length, file name),
 * writes responses to a keyed archive and reads them back, and holds the lazy decoding of cached
 * copies. The header values are parsed once, when an HTTP response is constructed, except for the
 * file name, which is worked out at each call. An archived response carries the parsed results
 * beside the raw fields, so reading it back parses nothing again. A cached copy made with a
 * decoder fills in its response and user info together, at the first request for either.
 */
#include "sdk/foundation/url_response.h"

#include <cctype>
#include <mutex>
#include <utility>
#include <vector>

#include "sdk/foundation/ascii_case.h"
#include "sdk/foundation/keyed_archive.h"

namespace sdk {
namespace {

// The MIME type and the charset parameter of a Content-Type value.
void ParseContentType(std::string_view value, std::string* type, std::string* charset) {
  size_t semicolon = value.find(';');
  *type = AsciiLowercase(TrimHTTPWhitespace(value.substr(0, semicolon)));
  // Each round cuts one parameter off the front, and semicolon already points past it when
  // continue is reached, so the loop ends after the last one. For `Text/HTML; a=b;
  // Charset="UTF-8"` the type is "text/html", the first round skips a=b and the second yields
  // UTF-8 in its own case. Without a charset parameter the output string stays as it was.
  while (semicolon != std::string_view::npos) {
    value.remove_prefix(semicolon + 1);
    semicolon = value.find(';');
    std::string_view parameter = TrimHTTPWhitespace(value.substr(0, semicolon));
    size_t equals = parameter.find('=');
    if (equals == std::string_view::npos || AsciiLowercase(TrimHTTPWhitespace(parameter.substr(0, equals))) != "charset") continue;
    std::string_view name = TrimHTTPWhitespace(parameter.substr(equals + 1));
    // The size check keeps a lone quote from matching as both front and back, which would make
    // size() - 2 wrap around.
    if (name.size() >= 2 && name.front() == '"' && name.back() == '"') name = name.substr(1, name.size() - 2);
    *charset = std::string(name);
    return;
  }
}

int64_t ParseContentLength(std::string_view value) {
  std::string_view digits = TrimHTTPWhitespace(value);
  // Eighteen digits give at most 999,999,999,999,999,999, well below the int64_t limit of about
  // 9.2e18, so the sum below cannot overflow. A longer number, leading zeros included, counts as
  // unknown (-1), as does text with a sign or any other non-digit.
  if (digits.empty() || digits.size() > 18) return -1;
  int64_t length = 0;
  for (char c : digits) {
    if (c < '0' || c > '9') return -1;
    length = length * 10 + (c - '0');
  }
  return length;
}

// The parameters of a header value after its first ";" (name lower-cased, a quoted value
// unquoted with its backslash escapes), in order.
std::vector<std::pair<std::string, std::string>> HeaderParameters(std::string_view value) {
  std::vector<std::pair<std::string, std::string>> parameters;
  size_t i = value.find(';');
  // At the top of each round i stands on the ";" before the next parameter. `attachment;
  // filename="a;b.txt"; x=1` gives (filename, a;b.txt) and (x, 1).
  while (i != std::string_view::npos && i < value.size()) {
    size_t start = i + 1;
    size_t equals = value.find_first_of("=;", start);
    if (equals == std::string_view::npos) break;
    // A parameter without "=" is passed over; its closing ";" opens the next round.
    if (value[equals] == ';') {
      i = equals;
      continue;
    }
    std::string name = AsciiLowercase(TrimHTTPWhitespace(value.substr(start, equals - start)));
    size_t j = equals + 1;
    while (j < value.size() && (value[j] == ' ' || value[j] == '\t')) j++;
    std::string text;
    if (j < value.size() && value[j] == '"') {
      // A ";" inside the quotes is part of the text, so the next separator is sought from the
      // closing quote on. If that quote is missing, j ends at the end of the value, find returns
      // npos and the loop stops with the text read so far.
      for (j++; j < value.size() && value[j] != '"'; j++) {
        if (value[j] == '\\' && j + 1 < value.size()) j++;
        text += value[j];
      }
      i = value.find(';', j);
    } else {
      i = value.find(';', j);
      text = std::string(TrimHTTPWhitespace(value.substr(j, i == std::string_view::npos ? std::string_view::npos : i - j)));
    }
    parameters.emplace_back(std::move(name), std::move(text));
  }
  return parameters;
}

}  // namespace

URLResponse::URLResponse(URL url, std::string MIMEType, int64_t expectedContentLength, std::string textEncodingName)
    : url_(std::move(url)),
      MIMEType_(std::move(MIMEType)),
      expectedContentLength_(expectedContentLength),
      textEncodingName_(std::move(textEncodingName)) {}

URLResponse::~URLResponse() = default;

void URLResponse::encodeWithCoder(KeyedArchiver& coder) const {
  // A null URL is left out altogether, because initWithCoder takes a URL key that decodes to null
  // as a broken archive.
  if (!url_.isNull()) coder.encodeObject(url_, "URL");
  coder.encodeObject(Value(MIMEType_), "MIMEType");
  coder.encodeInt64(expectedContentLength_, "expectedContentLength");
  coder.encodeObject(Value(textEncodingName_), "textEncodingName");
}

void HTTPURLResponse::encodeWithCoder(KeyedArchiver& coder) const {
  URLResponse::encodeWithCoder(coder);
  coder.encodeInt64(statusCode_, "statusCode");
  coder.encodeObject(Value(HTTPVersion_), "HTTPVersion");
  // An array of [name, value] pairs keeps the order of the fields, which counts when field lists
  // are compared.
  Value fields = Value::emptyArray();
  for (const auto& [name, value] : headerFields_) fields.append(Value(Value::Array{Value(name), Value(value)}));
  coder.encodeObject(fields, "headerFields");
}

// Picks the type to build by the archived class name, so the two strings here must match what
// className() answers. The result is null for any other class, for header fields that do not read
// as string pairs and for a URL that is present but unreadable; missing text just becomes "".
std::shared_ptr<URLResponse> URLResponse::initWithCoder(const KeyedUnarchiver& coder) {
  std::shared_ptr<URLResponse> response;
  if (coder.className() == "NSHTTPURLResponse") {
    auto http = std::shared_ptr<HTTPURLResponse>(new HTTPURLResponse());
    http->statusCode_ = coder.decodeInt64ForKey("statusCode");
    http->HTTPVersion_ = coder.decodeStringForKey("HTTPVersion").value_or(std::string());
    std::vector<HTTPHeaderFields::Field> fields;
    if (!coder.decodeStringPairsForKey("headerFields", &fields)) return nullptr;
    for (auto& [name, value] : fields) http->headerFields_.setValue(std::move(value), name);
    response = http;
  } else if (coder.className() == "NSURLResponse") {
    response.reset(new URLResponse());
  } else {
    return nullptr;
  }
  if (coder.containsValueForKey("URL")) {
    response->url_ = coder.decodeObjectOfClass<URL>("URL");
    if (response->url_.isNull()) return nullptr;
  }
  response->MIMEType_ = coder.decodeStringForKey("MIMEType").value_or(std::string());
  // Fetched as an object first, so that a missing length can be told from a stored 0 and becomes
  // -1, unknown.
  const Value length = coder.decodeObjectForKey("expectedContentLength");
  response->expectedContentLength_ = length.isNull() ? -1 : length.integerValue();
  response->textEncodingName_ = coder.decodeStringForKey("textEncodingName").value_or(std::string());
  return response;
}

HTTPURLResponse::HTTPURLResponse(URL url, int64_t statusCode, std::string HTTPVersion, HTTPHeaderFields headerFields)
    : statusCode_(statusCode), HTTPVersion_(std::move(HTTPVersion)), headerFields_(std::move(headerFields)) {
  url_ = std::move(url);
  // One look at the fields, reading the values where they are (each name is there once).
  expectedContentLength_ = -1;
  for (const auto& [name, value] : headerFields_) {
    if (EqualsIgnoringAsciiCase(name, "Content-Type")) {
      ParseContentType(value, &MIMEType_, &textEncodingName_);
    } else if (EqualsIgnoringAsciiCase(name, "Content-Length")) {
      expectedContentLength_ = ParseContentLength(value);
    }
  }
}

std::string HTTPURLResponse::suggestedFilename() const {
  std::optional<std::string> disposition = headerFields_.valueForField("Content-Disposition");
  if (!disposition) return std::string();
  std::string plain;
  // A usable filename* returns at once wherever it stands, while the first non-empty plain
  // filename is only remembered until the walk is over. `attachment; filename="a.txt";
  // filename*=UTF-8''b%20c.txt` gives "b c.txt"; with the charset ISO-8859-1 instead it gives
  // "a.txt".
  for (const auto& [name, text] : HeaderParameters(*disposition)) {
    if (name == "filename*") {
      // charset'language'percent-encoded; only UTF-8 (and its ASCII subset) is read.
      size_t quote = text.find('\'');
      size_t second = quote == std::string::npos ? quote : text.find('\'', quote + 1);
      if (second == std::string::npos) continue;
      std::string charset = AsciiLowercase(text.substr(0, quote));
      if (charset != "utf-8" && charset != "us-ascii") continue;
      // Text that does not decode, or decodes to nothing, is passed over like an unknown charset,
      // so the plain name can still serve.
      if (std::optional<std::string> decoded = StringByRemovingPercentEncoding(text.substr(second + 1));
          decoded && !decoded->empty())
        return *decoded;
    } else if (name == "filename" && plain.empty()) {
      plain = text;
    }
  }
  return plain;
}

std::string HTTPURLResponse::localizedStringForStatusCode(int64_t statusCode) {
  switch (statusCode) {
    case 100: return "continue";
    case 101: return "switching protocols";
    case 200: return "no error";
    case 201: return "created";
    case 202: return "accepted";
    case 203: return "non-authoritative information";
    case 204: return "no content";
    case 205: return "reset content";
    case 206: return "partial content";
    case 300: return "multiple choices";
    case 301: return "moved permanently";
    case 302: return "found";
    case 303: return "see other";
    case 304: return "not modified";
    case 305: return "use proxy";
    case 307: return "temporary redirect";
    case 308: return "permanent redirect";
    case 400: return "bad request";
    case 401: return "unauthorized";
    case 402: return "payment required";
    case 403: return "forbidden";
    case 404: return "not found";
    case 405: return "method not allowed";
    case 406: return "unacceptable";
    case 407: return "proxy authentication required";
    case 408: return "request timed out";
    case 409: return "conflict";
    case 410: return "no longer exists";
    case 411: return "length required";
    case 412: return "precondition failed";
    case 413: return "request too large";
    case 414: return "requested URL too long";
    case 415: return "unsupported media type";
    case 416: return "requested range not satisfiable";
    case 417: return "expectation failed";
    case 429: return "too many requests";
    case 500: return "internal server error";
    case 501: return "unimplemented";
    case 502: return "bad gateway";
    case 503: return "service unavailable";
    case 504: return "gateway timed out";
    case 505: return "unsupported version";
  }
  // Codes not listed above get the text of their hundred: 418 gives "client error", 306
  // "redirected" and 600 "unknown status".
  if (statusCode >= 100 && statusCode < 200) return "informational";
  if (statusCode >= 200 && statusCode < 300) return "success";
  if (statusCode >= 300 && statusCode < 400) return "redirected";
  if (statusCode >= 400 && statusCode < 500) return "client error";
  if (statusCode >= 500 && statusCode < 600) return "server error";
  return "unknown status";
}

// The flag and the decoder live on the heap, so a copy built from a finished response carries just
// a null pointer for them.
struct CachedURLResponse::Pending {
  std::once_flag once;
  Decoder decoder;
};

CachedURLResponse::CachedURLResponse(std::shared_ptr<const URLResponse> response, std::string data, Value userInfo,
                                     URLCacheStoragePolicy storagePolicy)
    : response_(std::move(response)),
      data_(std::move(data)),
      userInfo_(std::move(userInfo)),
      storagePolicy_(storagePolicy) {}

// With an empty decoder pending_ stays null: nothing is ever decoded, and the response and user
// info read as null.
CachedURLResponse::CachedURLResponse(std::string data, Decoder decoder, URLCacheStoragePolicy storagePolicy)
    : pending_(decoder ? new Pending{{}, std::move(decoder)} : nullptr),
      data_(std::move(data)),
      storagePolicy_(storagePolicy) {}

// Defined here, where Pending is complete, as the unique_ptr needs the full type to delete it.
CachedURLResponse::~CachedURLResponse() = default;

// Needs a non-null pending_, which response() and userInfo() check first. Threads that arrive
// during the decoding wait in call_once and then see both results. pending_ stays set afterwards,
// so later reads still pass through here but skip the lambda. Should the decoder throw, the flag
// remains unset and the next reader tries again.
void CachedURLResponse::decode() const {
  std::call_once(pending_->once, [this] {
    pending_->decoder(&response_, &userInfo_);
    pending_->decoder = nullptr;  // what it held (the stored form) is no longer needed
  });
}

}  // namespace sdk
