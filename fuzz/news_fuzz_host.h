// The in-memory host of the news engine's fuzz targets: cache entries in a map, an MD5
// stand-in that is a fixed function of its input, and no fetches (their slots stay null,
// as the targets never give the engine the network).
#pragma once

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <string>

#include "news/engine/news_flow_platform.h"

namespace news_fuzz {

struct Host {
  NewsFlowPlatform platform{};
  std::map<std::string, std::string> entries;

  Host() {
    NewsFlowPlatform& p = platform;
    p.userdata = this;
    p.listCache = [](void* self, NewsFlowCacheCollector collector, void* data) {
      for (const auto& entry : Of(self)->entries)
        if (!collector(data, entry.first.c_str())) break;
    };
    p.addCacheData = [](void* self, const char* name, const void* bytes, size_t length) {
      Of(self)->entries[name] = std::string(static_cast<const char*>(bytes), length);
      return true;
    };
    p.removeCache = [](void* self, const char* name) { Of(self)->entries.erase(name); };
    p.getCachePath = [](void* self, const char* name) -> char* {
      return Of(self)->entries.count(name) ? Copy(std::string("/cache/") + name) : nullptr;
    };
    p.getCacheData = [](void* self, const char* name, size_t* length) -> char* {
      auto found = Of(self)->entries.find(name);
      if (found == Of(self)->entries.end()) return nullptr;
      *length = found->second.size();
      return Copy(found->second);
    };
    p.md5 = [](void*, const void* bytes, size_t length) -> char* {
      uint64_t h = 1469598103934665603ull;
      for (size_t i = 0; i < length; i++) h = (h ^ static_cast<const uint8_t*>(bytes)[i]) * 1099511628211ull;
      char digest[33];
      std::snprintf(digest, sizeof(digest), "%016llx%016llx", static_cast<unsigned long long>(h),
                    static_cast<unsigned long long>(~h));
      return Copy(digest);
    };
    p.free = [](void*, void*) {};
    p.wakeMeUp = [](void*, double) {};
  }
  Host(const Host&) = delete;
  Host& operator=(const Host&) = delete;

  static Host* Of(void* userdata) { return static_cast<Host*>(userdata); }
  static char* Copy(const std::string& text) {
    char* copy = static_cast<char*>(std::malloc(text.size() + 1));
    std::memcpy(copy, text.data(), text.size());
    copy[text.size()] = 0;
    return copy;
  }
};

}  // namespace news_fuzz
