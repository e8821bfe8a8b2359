#include "news/engine/news_flow_service.h"

#include <cctype>
#include <cstdio>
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

bool NewsFlowServiceConfig::isLoopbackAddress(const std::string& hostAndPort) {
  const std::string host = hostAndPort.substr(0, hostAndPort.find(':'));
  int parts[4];
  char end;
  if (std::sscanf(host.c_str(), "%3d.%3d.%3d.%3d%c", &parts[0], &parts[1], &parts[2], &parts[3], &end) != 4)
    return false;
  for (int part : parts)
    if (part < 0 || part > 255) return false;
  // Digits only: no sign or space that sscanf would pass over.
  for (char c : host)
    if (!std::isdigit(static_cast<unsigned char>(c)) && c != '.') return false;
  return parts[0] == 127;
}

NewsFlowServiceConfig NewsFlowServiceConfig::forHosts(const std::string& apiHost, const std::string& assetHost,
                                                      const std::string& adHost, std::string fullContentToken) {
  // The API carries the user's id and cookies, so it is HTTPS, except on a loopback address
  // (a test service on this machine), where nothing crosses a network.
  const char* apiScheme = isLoopbackAddress(apiHost) ? "http://" : "https://";
  return NewsFlowServiceConfig{apiScheme + apiHost + "/api/1.0/", "http://" + assetHost + "/assets/",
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
