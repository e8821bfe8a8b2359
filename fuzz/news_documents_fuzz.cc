// The service's documents into a news engine with an in-memory host: the first byte picks
// a category-list reply (as read back from its cache entry), a country-list reply, a
// template reply, or a cache folder read back at start whose entries are split from the
// input. No input may read outside the document, leak, or leave a pointer into a list it
// replaced.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <string>

#include "news/engine/news_flow.h"
#include "news/engine/news_flow_cache.h"
#include "news/engine/news_flow_categories.h"
#include "news/engine/news_flow_record.h"
#include "news/engine/news_flow_requests.h"
#include "news/engine/news_flow_templates.h"

namespace {

struct Host {
  NewsFlowPlatform platform{};
  std::map<std::string, std::string> entries;
};

Host* Of(void* userdata) { return static_cast<Host*>(userdata); }

char* Copy(const std::string& text) {
  char* copy = static_cast<char*>(std::malloc(text.size() + 1));
  std::memcpy(copy, text.data(), text.size());
  copy[text.size()] = 0;
  return copy;
}

void MakePlatform(Host* host) {
  NewsFlowPlatform& p = host->platform;
  p.userdata = host;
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
}

// Entries of a cache folder: lines of "name=contents", the contents with "\n" written as
// "\\n".
void SplitEntries(Host* host, const std::string& text) {
  size_t at = 0;
  while (at < text.size()) {
    size_t end = text.find('\n', at);
    if (end == std::string::npos) end = text.size();
    std::string line = text.substr(at, end - at);
    size_t equals = line.find('=');
    if (equals != std::string::npos && equals > 0) {
      std::string contents;
      for (size_t i = equals + 1; i < line.size(); i++) {
        if (line[i] == '\\' && i + 1 < line.size() && line[i + 1] == 'n') {
          contents += '\n';
          i++;
        } else {
          contents += line[i];
        }
      }
      host->entries[line.substr(0, equals)] = contents;
    }
    at = end + 1;
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1) return 0;
  Host host;
  MakePlatform(&host);
  uint8_t kind = data[0];
  const char* body = reinterpret_cast<const char*>(data + 1);
  size_t length = size - 1;
  NewsFlow* flow = NewsFlow_create(&host.platform, nullptr, "en", 568, 320, 163, 1136, 640, "user", "webp", "ios",
                                   nullptr, true, false, (kind & 0x10) != 0);
  if (!flow) return 0;
  switch (kind % 4) {
    case 0: {
      // Twice, so that the second list replaces the first with its current category.
      host.entries["categories_top_loc_en_18"] = std::string(body, length);
      NewsFlow_loadCategoryList(flow);
      NewsFlow_setCategory(flow, NewsFlow_findCategory(flow, "tech"));
      NewsFlow_loadCategoryList(flow);
      for (NewsFlowCategory* c = NewsFlow_getCategories(flow); c; c = NewsFlowCategory_getNext(c)) {
        NewsFlowCategory_setIgnored(c, true);
        std::free(NewsFlowCategory_getIconPath(c));
        std::free(NewsFlowCategory_getIconPathForState(c, true));
      }
      break;
    }
    case 1:
      if (NewsFlow_installCountries(flow, body, length)) {
        NewsFlow_setCountryLanguage(flow, NewsFlow_getCountryLanguages(flow));
        NewsFlow_installCountries(flow, body, length);
        NewsFlow_chooseCountryLanguage(flow, "de", "de", "pt-BR", "ch", "fr", 268);
      }
      break;
    case 2: {
      NewsFlowTemplateRequest record{flow, kNewsFlowTemplateNames[(kind >> 2) % 3], {}};
      NewsFlow_installTemplate(flow, &record, body, length);
      break;
    }
    default:
      SplitEntries(&host, std::string(body, length));
      NewsFlow_loadCache(flow);
      NewsFlow_setCountryLanguage(flow, NewsFlow_getCountryLanguages(flow));
      break;
  }
  NewsFlow_destroy(flow);
  return 0;
}
