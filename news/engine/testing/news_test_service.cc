#include "news/engine/testing/news_test_service.h"

#include <arpa/inet.h>
#include <cjson/cJSON.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>

#include "sdk/network/host_lookup.h"
#include "sdk/security/testing/test_certificates.h"
#include "sdk/security/trust.h"

namespace news_test {
namespace {

int PortNamed(const std::string& line, const std::string& name) {
  size_t at = line.find("\"" + name + "\":");
  return at == std::string::npos ? 0 : std::atoi(line.c_str() + at + name.size() + 3);
}

sdk::HostLookupResult ResolveTestNames(const std::string& name) {
  if (name.size() <= 5 || name.compare(name.size() - 5, 5, ".test") != 0)
    return sdk::HostLookupResult::error(sdk::kHostErrorDomainNetDB, sdk::kNetDBNoName);
  sdk::HostLookupResult result;
  sockaddr_storage address{};
  auto& v4 = reinterpret_cast<sockaddr_in&>(address);
  v4.sin_family = AF_INET;
  v4.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  result.addresses.push_back(address);
  return result;
}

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
  if (!certificates.ok()) return;
  int in[2], out[2];
  if (pipe2(in, O_CLOEXEC) != 0) return;
  if (pipe2(out, O_CLOEXEC) != 0) {
    close(in[0]);
    close(in[1]);
    return;
  }
  pid_ = fork();
  if (pid_ == 0) {
    dup2(in[0], STDIN_FILENO);
    dup2(out[1], STDOUT_FILENO);
    execl("/usr/bin/python3", "python3", "-I", ZARVO_NEWS_TEST_SERVICE, certificates.folder().c_str(),
          static_cast<char*>(nullptr));
    execlp("python3", "python3", "-I", ZARVO_NEWS_TEST_SERVICE, certificates.folder().c_str(),
           static_cast<char*>(nullptr));
    _exit(127);
  }
  close(in[0]);
  close(out[1]);
  input_ = in[1];
  std::string line;
  char c;
  pollfd p{out[0], POLLIN, 0};
  while (pid_ > 0 && line.find('\n') == std::string::npos && poll(&p, 1, 10000) == 1 && read(out[0], &c, 1) == 1)
    line += c;
  close(out[0]);
  apiPort_ = PortNamed(line, "api");
  assetsPort_ = PortNamed(line, "assets");
  if (!ok()) std::fprintf(stderr, "the news test service did not start: '%s'\n", line.c_str());
  sdk::HostLookup::setResolverForTesting(ResolveTestNames);
  sdk::SecTrust::setAdditionalSystemAnchorsForTesting({certificates.certificate("root")});
}

NewsTestService::~NewsTestService() {
  sdk::SecTrust::setAdditionalSystemAnchorsForTesting({});
  sdk::HostLookup::setResolverForTesting({});
  if (input_ >= 0) close(input_);
  if (pid_ > 0) {
    kill(pid_, SIGTERM);
    waitpid(pid_, nullptr, 0);
  }
}

NewsFlowServiceConfig NewsTestService::config() const {
  std::string assets = "127.0.0.1:" + std::to_string(assetsPort_);
  return NewsFlowServiceConfig::forHosts("right.test:" + std::to_string(apiPort_), assets, assets, "0123456789");
}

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

bool NewsTestService::articles(int64_t startedAt,
                               const std::vector<std::pair<int, std::vector<std::string>>>& pages) {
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
    requests.push_back(Request{field("server"), field("path"), field("accept"), field("authorization"),
                               field("user_agent"), field("cookie")});
  }
  cJSON_Delete(log);
  return requests;
}

std::string NewsTestService::control(const std::string& method, const std::string& path,
                                     const std::string& body) const {
  int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return "";
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(uint16_t(assetsPort_));
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  std::string response;
  if (connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof(address)) == 0) {
    std::string request = method + " " + path + " HTTP/1.1\r\nHost: 127.0.0.1\r\nConnection: close\r\n" +
                          "Content-Length: " + std::to_string(body.size()) + "\r\n\r\n" + body;
    if (send(fd, request.data(), request.size(), MSG_NOSIGNAL) == ssize_t(request.size())) {
      char buffer[4096];
      pollfd p{fd, POLLIN, 0};
      ssize_t n;
      while (poll(&p, 1, 5000) == 1 && (n = recv(fd, buffer, sizeof(buffer), 0)) > 0)
        response.append(buffer, size_t(n));
    }
  }
  close(fd);
  size_t start = response.find("\r\n\r\n");
  return start == std::string::npos ? "" : response.substr(start + 4);
}

}  // namespace news_test
