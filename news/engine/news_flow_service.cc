#include "news/engine/news_flow_service.h"

#include <cctype>
#include <string>

#include "sdk/foundation/user_defaults.h"

namespace {

// A host name with an optional port, nothing else: a damaged or foreign value (a path, a
// user part, a query) would change where the engine's requests go.
bool IsHostAndPort(const std::string& value) {
  const size_t colon = value.find(':');
  const std::string host = value.substr(0, colon);
  if (host.empty() || host.size() > 253) return false;
  for (char c : host)
    if (!std::isalnum(static_cast<unsigned char>(c)) && c != '.' && c != '-') return false;
  if (colon == std::string::npos) return true;
  const std::string port = value.substr(colon + 1);
  if (port.empty() || port.size() > 5) return false;
  for (char c : port)
    if (!std::isdigit(static_cast<unsigned char>(c))) return false;
  const int number = std::stoi(port);
  return number > 0 && number < 65536;
}

std::string ConfiguredHost(const char* key, const char* unconfigured) {
  std::string value = sdk::UserDefaults::standard()->stringForKey(key);
  return IsHostAndPort(value) ? value : unconfigured;
}

std::string Configured(const char* key, const char* unconfigured) {
  std::string value = sdk::UserDefaults::standard()->stringForKey(key);
  return value.empty() ? unconfigured : value;
}

}  // namespace

NewsFlowServiceConfig NewsFlowServiceConfig::forHosts(const std::string& apiHost, const std::string& assetHost,
                                                      const std::string& adHost, std::string fullContentToken) {
  return NewsFlowServiceConfig{"https://" + apiHost + "/api/1.0/", "http://" + assetHost + "/assets/",
                               "http://" + adHost + "/fam/phoneGetOfflineAd.php?version=1.5",
                               std::move(fullContentToken)};
}

NewsFlowServiceConfig NewsFlowServiceConfig::fromUserDefaults() {
  return forHosts(ConfiguredHost(kNewsAPIHostKey, "api.news.invalid"),
                  ConfiguredHost(kNewsAssetHostKey, "assets.news.invalid"),
                  ConfiguredHost(kNewsAdHostKey, "ads.news.invalid"), Configured(kNewsFullContentTextKey, ""));
}

NewsFlowService NewsFlowServiceConfig::service() const {
  return NewsFlowService{apiBase.c_str(), assetBase.c_str(), adEndpoint.c_str(), fullContentToken.c_str()};
}
