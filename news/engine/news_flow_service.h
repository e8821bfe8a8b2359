// Where the news service of this deployment lives, read from the user defaults as the
// proxy's cluster names are: each key holds a host name (with ":port" when not the
// scheme's), and the engine's fixed schemes and paths are put around it: the API over HTTPS
// (plain HTTP only on a literal loopback address, 127.x.x.x), the assets and ads over HTTP.
// An unconfigured host falls back to a name under "news.invalid", which never resolves; an
// unconfigured full-content text is empty.
#pragma once

#include <string>

#include "news/engine/news_flow.h"

inline constexpr char kNewsAPIHostKey[] = "NewsAPIHost";
inline constexpr char kNewsAssetHostKey[] = "NewsAssetHost";
inline constexpr char kNewsAdHostKey[] = "NewsAdHost";
inline constexpr char kNewsFullContentTextKey[] = "NewsFullContentText";

// The texts behind a NewsFlowService; service() points into this object.
struct NewsFlowServiceConfig {
  std::string apiBase;
  std::string assetBase;
  std::string adEndpoint;
  std::string fullContentToken;

  // A literal IPv4 address of the loopback network (127.0.0.0/8), with an optional port: no
  // name is looked up for it, so nothing outside this machine can answer it.
  static bool isLoopbackAddress(const std::string& hostAndPort);
  static NewsFlowServiceConfig forHosts(const std::string& apiHost, const std::string& assetHost,
                                        const std::string& adHost, std::string fullContentToken);
  // Reads the keys above from the standard user defaults, on every call.
  static NewsFlowServiceConfig fromUserDefaults();
  NewsFlowService service() const;
};
