// A news service's replies as the news fetcher takes them: the fuzzed input plays one load
// of one request kind through the fetcher's delegate methods (reply heads with any status
// and header fields, Content-Length included, body pieces of any size, redirects, the end
// or a failure of the loading, in any order and number) with a connection that loads
// nothing. Whatever comes, exactly one callback comes; no more than the kind's bound is
// ever held; the callback says what a plain model of the rules says: the status decides
// failure and retry, a 202's or a failure's body is dropped, a body beyond the bound (or
// announced beyond it) ends the request as too large, and a success hands on the body of
// the last reply whole (for a cache download, the entry holds it).
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>

#include "news/fetch/zv_connection.h"
#include "sdk/foundation/error.h"
#include "sdk/foundation/http_header_fields.h"
#include "sdk/foundation/run_loop.h"
#include "sdk/foundation/url_response.h"

namespace {

using zarvo::ZVConnection;
using Kind = ZVConnection::Kind;

// What the one callback said.
struct Seen {
  int calls = 0;
  bool bodyPresent = false;
  std::string body;
  int retryable = -1;
  std::string error;  // "" for none; for ads the network error
  bool adError = false;
};

void OnURL(void* data, const char* body, size_t length, int retryable, const char* error) {
  auto* seen = static_cast<Seen*>(data);
  seen->calls++;
  seen->bodyPresent = body != nullptr;
  if (body) seen->body.assign(body, length);
  seen->retryable = retryable;
  seen->error = error ? error : "";
  if (body && error) std::abort();  // a failure has no body
}

void OnList(void* data, const char* body, size_t length, int retryable, const char* error, const char*, const char*,
            const char*) {
  OnURL(data, body, length, retryable, error);
}

void OnAd(void* data, const char*, const char*, uint32_t, uint32_t, const char*, const char* const*, int retryable,
          const char* adError, const char* networkError) {
  auto* seen = static_cast<Seen*>(data);
  seen->calls++;
  seen->retryable = retryable;
  seen->error = networkError ? networkError : "";
  seen->adError = adError != nullptr;
  if (adError && networkError) std::abort();
}

void OnEntry(void* data, const char* contentType, int retryable, const char* error) {
  auto* seen = static_cast<Seen*>(data);
  seen->calls++;
  seen->retryable = retryable;
  seen->error = error ? error : "";
  if (contentType) std::abort();  // never passed
}

// Reads the input front to back.
class Input {
 public:
  Input(const uint8_t* data, size_t size) : data_(data), size_(size) {}
  bool empty() const { return at_ >= size_; }
  uint8_t byte() { return at_ < size_ ? data_[at_++] : 0; }
  uint16_t twoBytes() { return uint16_t(byte() << 8 | byte()); }
  std::string bytes(size_t count) {
    count = std::min(count, size_ - std::min(at_, size_));
    std::string text(reinterpret_cast<const char*>(data_ + at_), count);
    at_ += count;
    return text;
  }
  // Up to a blank line or the end.
  std::string headerBlock() {
    std::string text;
    while (!empty()) {
      text.push_back(char(byte()));
      if (text.size() >= 2 && text.compare(text.size() - 2, 2, "\n\n") == 0) break;
    }
    return text;
  }

 private:
  const uint8_t* data_;
  size_t size_;
  size_t at_ = 0;
};

// "Name: value" lines; a line without a colon is skipped.
sdk::HTTPHeaderFields Fields(const std::string& block) {
  sdk::HTTPHeaderFields fields;
  std::istringstream lines(block);
  std::string line;
  while (std::getline(lines, line)) {
    size_t colon = line.find(':');
    if (colon == std::string::npos || colon == 0) continue;
    size_t start = line.find_first_not_of(' ', colon + 1);
    fields.addValue(start == std::string::npos ? std::string() : line.substr(start), line.substr(0, colon));
  }
  return fields;
}

// The rules, written plainly.
struct Model {
  Kind kind{};
  size_t bound = 0;
  bool accepted = false;
  int failure = 0;  // 0 none, 1 retryable, 2 client error
  size_t received = 0;
  std::string body;
  bool ended = false;
  std::optional<std::string> failedWith;  // a failure of the loading, or too large
  bool unreachable = false;               // that failure never reached the server

  bool keeps() const { return !accepted && failure == 0; }
  void passBound() {
    ended = true;
    if (keeps()) failedWith = "Reply too large";
  }
  // What a head says of failure and acceptance stays for the later heads of the load.
  void head(int64_t status, int64_t announced) {
    if (status >= 300) failure = status >= 400 && status <= 499 ? 2 : 1;
    if (kind != Kind::kAD) {
      if (status == 412)
        failure = 1;
      else if (status == 202)
        accepted = true;
    }
    received = 0;
    body.clear();
    if (announced >= 0 && uint64_t(announced) > bound) passBound();
  }
  void piece(const std::string& data) {
    if (data.size() > bound - received) {
      passBound();
      return;
    }
    received += data.size();
    if (keeps()) body += data;
  }
};

std::string ReadFile(const std::string& path) {
  std::ifstream file(path, std::ios::binary);
  std::stringstream contents;
  contents << file.rdbuf();
  return contents.str();
}

// The folder of the cache entry, made once and removed when the process ends.
struct TemporaryFolder {
  std::string path;
  TemporaryFolder() {
    std::string pattern = (std::filesystem::temp_directory_path() / "zarvo-fetch-fuzz-XXXXXX").string();
    if (!mkdtemp(pattern.data())) std::abort();
    path = pattern;
  }
  ~TemporaryFolder() {
    std::error_code ignored;
    std::filesystem::remove_all(path, ignored);
  }
};

const std::string& Folder() {
  static const TemporaryFolder folder;
  return folder.path;
}

// Says which rule broke, then stops.
#define Check(condition)                                                    \
  do {                                                                      \
    if (!(condition)) {                                                     \
      std::fprintf(stderr, "broken: %s (line %d)\n", #condition, __LINE__); \
      std::abort();                                                         \
    }                                                                       \
  } while (0)

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > 1 << 16) return 0;
  Input input(data, size);
  const Kind kind = Kind(input.byte() % 4);
  const std::string entry = Folder() + "/entry";
  std::filesystem::remove_all(Folder());
  std::filesystem::create_directories(Folder());

  Seen seen;
  ZVConnection::Callbacks callbacks;
  callbacks.url = OnURL;
  callbacks.list = OnList;
  callbacks.ad = OnAd;
  callbacks.entry = OnEntry;
  callbacks.data = &seen;
  auto settings = std::make_shared<const zarvo::NewsFetchSettings>();
  const int inFlight = ZVConnection::requestsInFlight();
  ZVConnection::resetMostBytesKept();
  {
    std::shared_ptr<ZVConnection> fetcher = ZVConnection::makeUnstarted(settings, kind, callbacks, entry);
    std::shared_ptr<sdk::URLConnection> connection =
        sdk::URLConnection::create(sdk::URLRequest(sdk::URL::URLWithString("http://news.test/x")), nullptr, false);
    const sdk::URL url = sdk::URL::URLWithString("http://news.test/x");
    Model model;
    model.kind = kind;
    model.bound = ZVConnection::bodyLimit(kind);

    while (!input.empty() && !model.ended) {
      switch (input.byte() % 5) {
        case 0: {  // a reply head
          int64_t status = input.twoBytes() % 1000;
          auto response = std::make_shared<sdk::HTTPURLResponse>(url, status, "HTTP/1.1", Fields(input.headerBlock()));
          model.head(status, response->expectedContentLength());
          fetcher->connectionDidReceiveResponse(*connection, response);
          break;
        }
        case 1: {  // body pieces: a piece, sent 1 to 256 times
          size_t length = input.twoBytes();
          int times = 1 + input.byte();
          std::string piece = input.bytes(length);
          for (int i = 0; i < times && !model.ended; i++) {
            model.piece(piece);
            fetcher->connectionDidReceiveData(*connection, piece);
          }
          break;
        }
        case 2: {  // a redirect
          int64_t status = 300 + input.byte() % 10;
          auto response = std::make_shared<sdk::HTTPURLResponse>(url, status, "HTTP/1.1", Fields(input.headerBlock()));
          std::optional<sdk::URLRequest> next = fetcher->connectionWillSendRequest(
              *connection, sdk::URLRequest(sdk::URL::URLWithString("http://news.test/y")), response);
          Check(next.has_value());
          break;
        }
        case 3:  // the end
          model.ended = true;
          fetcher->connectionDidFinishLoading(*connection);
          break;
        case 4: {  // a failure of the loading, with any code
          model.ended = true;
          model.failedWith = "";
          const int64_t code = -int64_t(input.twoBytes() % 4000);
          model.unreachable = code == sdk::kURLErrorCannotFindHost || code == sdk::kURLErrorDNSLookupFailed ||
                              code == sdk::kURLErrorCannotConnectToHost || code == sdk::kURLErrorNotConnectedToInternet;
          fetcher->connectionDidFailWithError(*connection, sdk::Error::URLError(code, url));
          break;
        }
      }
      Check(ZVConnection::mostBytesKept() <= model.bound);
      sdk::RunLoop::current().runUntilIdle();
      Check(seen.calls == (model.ended ? 1 : 0));
    }
    if (!model.ended) {
      model.ended = true;
      fetcher->connectionDidFinishLoading(*connection);
    }
    // Anything the loading says after the end is not heard.
    fetcher->connectionDidReceiveData(*connection, "late");
    fetcher->connectionDidFinishLoading(*connection);
    sdk::RunLoop::current().runUntilIdle();
    Check(seen.calls == 1);
    Check(ZVConnection::requestsInFlight() == inFlight);
    Check(ZVConnection::mostBytesKept() <= model.bound);

    const bool exists = std::filesystem::exists(entry);
    if (model.failedWith) {
      Check(seen.retryable == (model.unreachable ? kNewsFlowUnreachable : 1) && !seen.error.empty() &&
            !seen.bodyPresent);
      if (!model.failedWith->empty()) Check(seen.error == *model.failedWith);
      Check(!exists);
    } else if (model.failure) {
      Check(seen.retryable == (model.failure == 1 ? 1 : 0));
      Check(!seen.bodyPresent);
      switch (kind) {
        case Kind::kURL: Check(seen.error == "Error"); break;
        case Kind::kList: Check(seen.error == "Need update or error"); break;
        case Kind::kAD: Check(seen.error == "Network error"); break;
        case Kind::kEntry: Check(seen.error == "Server error"); break;
      }
      Check(!exists);
    } else {
      Check(seen.retryable == 0);
      switch (kind) {
        case Kind::kURL:
        case Kind::kList: Check(seen.error.empty() && seen.bodyPresent && seen.body == model.body); break;
        case Kind::kAD:
          Check(seen.error.empty());  // an ad, or an ad error: the document decides
          break;
        case Kind::kEntry: {
          Check(seen.error.empty() && exists);
          // A WebP picture may be stored re-encoded; anything else as it came.
          bool webp =
              model.body.size() >= 12 && model.body.compare(0, 4, "RIFF") == 0 && model.body.compare(8, 4, "WEBP") == 0;
          if (!webp) Check(ReadFile(entry) == model.body);
          break;
        }
      }
    }
  }
  Check(ZVConnection::bytesHeld() == 0);
  // Nothing but the entry is left beside it.
  size_t files = 0;
  for (const auto& file : std::filesystem::directory_iterator(Folder())) {
    (void)file;
    files++;
  }
  Check(files <= 1);
  return 0;
}
