#include "news/engine/news_flow_service.h"

#include "sdk/foundation/user_defaults.h"

namespace {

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
  return forHosts(Configured(kNewsAPIHostKey, "api.news.invalid"), Configured(kNewsAssetHostKey, "assets.news.invalid"),
                  Configured(kNewsAdHostKey, "ads.news.invalid"), Configured(kNewsFullContentTextKey, ""));
}

NewsFlowService NewsFlowServiceConfig::service() const {
  return NewsFlowService{apiBase.c_str(), assetBase.c_str(), adEndpoint.c_str(), fullContentToken.c_str()};
}
