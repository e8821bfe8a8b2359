// Test helper: the loopback news service (news_test_service.py beside this file) started
// as a loopback test server (sdk_test::TestServerProcess: a child process on 127.0.0.1,
// stopped when the object goes or its test ends, with names ending in ".test" resolved to
// 127.0.0.1 while it lives) with the test certificates; while it lives the test root is
// also trusted as a system anchor.
//
// Replies are scripted per path as JSON objects (see the script's comment): status, body,
// headers, delay, hold (answered when released) and drop.
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "news/engine/news_flow_service.h"
#include "sdk/network/testing/test_http_server.h"

namespace news_test {

class NewsTestService {
 public:
  NewsTestService();
  ~NewsTestService();
  NewsTestService(const NewsTestService&) = delete;
  NewsTestService& operator=(const NewsTestService&) = delete;

  // Whether the service runs (the test should fail otherwise).
  bool ok() const { return apiPort_ != 0 && assetsPort_ != 0; }
  // The API over HTTPS on right.test, the assets over HTTP on 127.0.0.1.
  NewsFlowServiceConfig config() const;
  std::string apiBase() const { return config().apiBase; }

  enum Server { kAPI, kAssets };
  // The replies of one path (without its query), each a JSON object; the last repeats.
  bool script(Server server, const std::string& path, const std::vector<std::string>& replies);
  // Answers unscripted paths as a news service does, with versions "18/<version>" (see
  // the script's comment); reset() turns it off.
  bool catalogue(int version);
  // The catalogue's article list: "started_at" (< 0: left out of the replies) and the ids
  // of each page; the replies give each id an article of the catalogue's form.
  bool articles(int64_t startedAt, const std::vector<std::pair<int, std::vector<std::string>>>& pages);
  // Keys of the catalogue's articles replaced per id: a JSON object {"<id>": {key: value}}
  // (a null value removes the key).
  bool articleOverrides(const std::string& overrides);
  // The "ombrix" object of the catalogue's list replies (JSON; "null" leaves it out).
  bool adSettings(const std::string& ombrix);
  // The ad endpoint's answers: a JSON object {"<site id>": ad} (see the script's comment).
  bool ads(const std::string& sites);
  // The catalogue's templates of those names: (name, text) pairs.
  bool templates(const std::vector<std::pair<std::string, std::string>>& texts);
  // Each feedback request received: its events, each a list of (key, decoded value).
  using FeedbackEvent = std::vector<std::pair<std::string, std::string>>;
  struct FeedbackRequest {
    std::string query;
    std::vector<FeedbackEvent> events;
  };
  std::vector<FeedbackRequest> feedback() const;
  // Lets the answers held under the name go.
  bool release(const std::string& name);
  bool reset();

  struct Request {
    std::string server;  // "api" or "assets"
    std::string path;    // with its query
    std::string accept;  // "" when the request had none
    // What the request carried of the fields the fetcher sets; "" when absent.
    std::string authorization;
    std::string userAgent;
    std::string cookie;
  };
  std::vector<Request> requests() const;

 private:
  // The body of a request to the control paths, made without the system under test; empty
  // when it fails.
  std::string control(const std::string& method, const std::string& path, const std::string& body) const;

  std::unique_ptr<sdk_test::TestServerProcess> process_;
  int apiPort_ = 0;
  int assetsPort_ = 0;
};

}  // namespace news_test
