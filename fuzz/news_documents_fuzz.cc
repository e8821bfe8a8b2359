// The service's documents into a news engine with an in-memory host: the first byte picks
// a category-list reply (as read back from its cache entry), a country-list reply, a
// template reply, or a cache folder read back at start whose entries are split from the
// input. No input may read outside the document, leak, or leave a pointer into a list it
// replaced.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

#include "fuzz/news_fuzz_host.h"
#include "news/engine/news_flow.h"
#include "news/engine/news_flow_cache.h"
#include "news/engine/news_flow_categories.h"
#include "news/engine/news_flow_record.h"
#include "news/engine/news_flow_requests.h"
#include "news/engine/news_flow_templates.h"

namespace {

using news_fuzz::Host;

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
