/*
 * Builds a JSON body by hand for each setting, posts it to the child process through control(),
 * and reports whether the reply was exactly "ok"; the two log readers parse a JSON reply and copy
 * it into plain structs. The constructor needs usable certificates before it can start the process
 * and learn the two ports. Without a process control() returns an empty string, so the setters
 * return false and the readers return empty lists.
 */
#include "news/engine/testing/news_test_service.h"

#include <cstdio>

#include <cjson/cJSON.h>

#include "sdk/security/testing/test_certificates.h"
#include "sdk/security/trust.h"

namespace news_test {
namespace {

// Quotes and escapes a text for pasting into a hand-built body: a"b becomes "a\"b", outer quotes
// included. The text is passed as a C string, so it ends at its first NUL. The printed buffer is
// separate from the node and needs its own free.
std::string JSONText(const std::string& text) {
  cJSON* string = cJSON_CreateString(text.c_str());
  char* printed = cJSON_PrintUnformatted(string);
  std::string result = printed ? printed : "\"\"";
  cJSON_free(printed);
  cJSON_Delete(string);
  return result;
}

}  // namespace

NewsTestService::NewsTestService() {
  const sdk_test::TestCertificates& certificates = sdk_test::TestCertificates::get();
  // Returning here leaves both ports 0 and process_ null, so ok() is false.
  if (!certificates.ok()) return;
  process_ = std::make_unique<sdk_test::TestServerProcess>(ZARVO_NEWS_TEST_SERVICE,
                                                           std::vector<std::string>{certificates.folder()});
  apiPort_ = process_->port("api");
  assetsPort_ = process_->port("assets");
  if (!ok()) std::fprintf(stderr, "the news test service did not start: '%s'\n", process_->line().c_str());
  sdk::SecTrust::setAdditionalSystemAnchorsForTesting({certificates.certificate("root")});
}

NewsTestService::~NewsTestService() {
  // The anchors are set through a static call and not held by this object, so without this line
  // the test root would stay trusted after the service is gone.
  sdk::SecTrust::setAdditionalSystemAnchorsForTesting({});
  process_.reset();
}

NewsFlowServiceConfig NewsTestService::config() const {
  std::string assets = "127.0.0.1:" + std::to_string(assetsPort_);
  return NewsFlowServiceConfig::forHosts("right.test:" + std::to_string(apiPort_), assets, assets, "0123456789");
}

// The path is escaped but the replies are pasted in as they are, so each must already be valid
// JSON. For kAssets, "/a" and the replies {"status":404} and {} the body is
// {"server":"assets","path":"/a","replies":[{"status":404},{}]}.
bool NewsTestService::script(Server server, const std::string& path, const std::vector<std::string>& replies) {
  std::string list;
  for (const std::string& reply : replies) list += (list.empty() ? "" : ",") + reply;
  std::string body = std::string("{\"server\":\"") + (server == kAPI ? "api" : "assets") +
                     "\",\"path\":" + JSONText(path) + ",\"replies\":[" + list + "]}";
  return control("POST", "/_control/script", body) == "ok";
}

bool NewsTestService::release(const std::string& name) {
  return control("POST", "/_control/release", "{\"name\":" + JSONText(name) + "}") == "ok";
}

bool NewsTestService::catalogue(int version) {
  return control("POST", "/_control/catalogue", "{\"version\":" + std::to_string(version) + "}") == "ok";
}

// Page numbers become quoted keys, as JSON demands. With startedAt -1 and page 1 holding a and b,
// the body is {"started_at":null,"pages":{"1":["a","b"]}}.
bool NewsTestService::articles(int64_t startedAt, const std::vector<std::pair<int, std::vector<std::string>>>& pages) {
  std::string list;
  for (const auto& [page, ids] : pages) {
    std::string names;
    for (const std::string& id : ids) names += (names.empty() ? "" : ",") + JSONText(id);
    list += (list.empty() ? "\"" : ",\"") + std::to_string(page) + "\":[" + names + "]";
  }
  std::string body = "{\"started_at\":" + (startedAt < 0 ? std::string("null") : std::to_string(startedAt)) +
                     ",\"pages\":{" + list + "}}";
  return control("POST", "/_control/articles", body) == "ok";
}

bool NewsTestService::articleOverrides(const std::string& overrides) {
  return control("POST", "/_control/articles", "{\"overrides\":" + overrides + "}") == "ok";
}

bool NewsTestService::adSettings(const std::string& ombrix) {
  return control("POST", "/_control/articles", "{\"ombrix\":" + ombrix + "}") == "ok";
}

bool NewsTestService::ads(const std::string& sites) { return control("POST", "/_control/ads", sites) == "ok"; }

bool NewsTestService::templates(const std::vector<std::pair<std::string, std::string>>& texts) {
  std::string body;
  for (const auto& [name, text] : texts) body += (body.empty() ? "" : ",") + JSONText(name) + ":" + JSONText(text);
  return control("POST", "/_control/templates", "{" + body + "}") == "ok";
}

std::vector<NewsTestService::FeedbackRequest> NewsTestService::feedback() const {
  std::vector<FeedbackRequest> requests;
  std::string text = control("GET", "/_control/feedback", "");
  cJSON* log = cJSON_ParseWithLength(text.data(), text.size());
  const cJSON* entry;
  // The loop macro accepts a null array, so an empty or malformed reply gives an empty list, which
  // a caller can't tell from an empty log.
  cJSON_ArrayForEach(entry, log) {
    FeedbackRequest request;
    const char* query = cJSON_GetStringValue(cJSON_GetObjectItemCaseSensitive(entry, "query"));
    request.query = query ? query : "";
    const cJSON* event;
    cJSON_ArrayForEach(event, cJSON_GetObjectItemCaseSensitive(entry, "events")) {
      FeedbackEvent pairs;
      const cJSON* value;
      cJSON_ArrayForEach(value, event) {
        const char* decoded = cJSON_GetStringValue(value);
        // cJSON names only the members of an object, so each event has to be an object. A value
        // that isn't a string is recorded as "".
        pairs.emplace_back(value->string, decoded ? decoded : "");
      }
      request.events.push_back(std::move(pairs));
    }
    requests.push_back(std::move(request));
  }
  cJSON_Delete(log);
  return requests;
}

bool NewsTestService::reset() { return control("POST", "/_control/reset", "{}") == "ok"; }

std::vector<NewsTestService::Request> NewsTestService::requests() const {
  std::vector<Request> requests;
  std::string text = control("GET", "/_control/log", "");
  cJSON* log = cJSON_ParseWithLength(text.data(), text.size());
  cJSON* entry;
  cJSON_ArrayForEach(entry, log) {
    auto field = [&](const char* key) {
      const char* value = cJSON_GetStringValue(cJSON_GetObjectItemCaseSensitive(entry, key));
      return std::string(value ? value : "");
    };
    // The order must follow the fields of Request: all are strings, so the compiler would not
    // notice a swap.
    requests.push_back(Request{field("server"), field("path"), field("accept"), field("authorization"),
                               field("user_agent"), field("cookie")});
  }
  cJSON_Delete(log);
  return requests;
}

std::string NewsTestService::control(const std::string& method, const std::string& path,
                                     const std::string& body) const {
  // Control requests go to the assets port even when they script the API server.
  return process_ ? process_->request(assetsPort_, method, path, body) : "";
}

}  // namespace news_test
