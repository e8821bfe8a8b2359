// Article pages written into the cache for the article view, and the skin variables that
// tiles and pages read.
#include <unistd.h>

#include <cstdlib>
#include <cstring>

#include "news/engine/news_flow.h"
#include "news/engine/news_flow_articles.h"
#include "news/engine/news_flow_cache.h"
#include "news/engine/news_flow_feedback.h"
#include "news/engine/news_flow_later.h"
#include "news/engine/news_flow_values.h"
#include "sdk/foundation/byte_sink.h"

namespace {

// Each step multiplies by 101 and adds the byte, modulo 2^32: "ab" gives 97 * 101 + 98 = 9895. The
// cast fixes the sign of bytes above 127, so the hash doesn't depend on whether plain char is
// signed.
uint32_t Hash(const char* key) {
  uint32_t h = 0;
  for (const char* c = key; *c; c++) h = h * 101 + uint32_t(int32_t(static_cast<signed char>(*c)));
  return h;
}

// A table of 1 << log2 slots with open addressing, where a null key marks a free slot. Copying the
// struct copies only the pointers, so just one holder may free them. Null slots mean no variables
// at all.
struct SkinTable {
  NewsFlowSkinVariable* slots;
  uint32_t log2;
  uint32_t count;
};

// Linear probing from the hash, wrapping at the end. The result is either the key's slot or the
// free slot where it would go, so callers must check slot->key. Stopping at a free slot is right
// because keys are never removed one by one.
NewsFlowSkinVariable* Find(const SkinTable& table, const char* key) {
  if (!table.slots) return nullptr;
  const uint32_t mask = (1u << table.log2) - 1;
  for (uint32_t at = Hash(key) & mask, probes = 0; probes <= mask; probes++, at = (at + 1) & mask) {
    NewsFlowSkinVariable* slot = &table.slots[at];
    if (!slot->key || !std::strcmp(slot->key, key)) return slot;
  }
  return nullptr;
}

void FreeTable(SkinTable& table) {
  if (table.slots)
    for (uint32_t i = 0; i < (1u << table.log2); i++) {
      std::free(table.slots[i].key);
      std::free(table.slots[i].value);
    }
  std::free(table.slots);
  table = SkinTable{};
}

// The table of the pairs (a later value of a key replaces an earlier one); false when
// memory runs out.
bool BuildTable(const char* const* pairs, SkinTable* table) {
  uint32_t pairCount = 0;
  while (pairs[2 * pairCount]) pairCount++;
  // The smallest power of two whose three quarters hold all pairs, repeated keys included: 3 pairs
  // get 4 slots, 4 pairs get 8. A free slot therefore remains and ends each probe for an absent
  // key.
  uint32_t log2 = 1;
  while ((uint64_t(1) << log2) * 3 / 4 < pairCount) log2++;
  table->log2 = log2;
  table->count = 0;
  table->slots = static_cast<NewsFlowSkinVariable*>(std::calloc(size_t(1) << log2, sizeof(NewsFlowSkinVariable)));
  if (!table->slots) return false;
  for (uint32_t i = 0; i < pairCount; i++) {
    const char* key = pairs[2 * i];
    // Only a null key ends the list; a null value is stored as an empty string.
    const char* value = pairs[2 * i + 1] ? pairs[2 * i + 1] : "";
    NewsFlowSkinVariable* slot = Find(*table, key);
    char* copy = NewsFlow_copyText(value);
    if (!slot || !copy) {
      std::free(copy);
      FreeTable(*table);
      return false;
    }
    if (!slot->key) {
      if (!(slot->key = NewsFlow_copyText(key))) {
        // The copy isn't in the table yet, so FreeTable wouldn't reach it.
        std::free(copy);
        FreeTable(*table);
        return false;
      }
      table->count++;
    }
    std::free(slot->value);
    slot->value = copy;
  }
  return true;
}

SkinTable CurrentTable(const NewsFlow* flow) {
  return SkinTable{flow->skinVariables, flow->skinVariableLog2, flow->skinVariableCount};
}

// With equal counts, finding each key of a in b with the same value is enough. The slot numbers
// may differ, since a repeated key enlarges a table without raising its count.
bool SameVariables(const SkinTable& a, const SkinTable& b) {
  if (a.count != b.count) return false;
  if (!a.slots) return true;
  for (uint32_t i = 0; i < (1u << a.log2); i++) {
    if (!a.slots[i].key) continue;
    const NewsFlowSkinVariable* other = Find(b, a.slots[i].key);
    if (!other || !other->key || std::strcmp(other->value, a.slots[i].value) != 0) return false;
  }
  return true;
}

}  // namespace

// The value stays owned by the table: it is valid until the variables are cleared or replaced.
// Null tells an unset key from an empty value.
const char* NewsFlow_skinVariable(const NewsFlow* flow, const char* key) {
  const NewsFlowSkinVariable* slot = Find(CurrentTable(flow), key);
  return slot && slot->key ? slot->value : nullptr;
}

// The length of the slot array, free slots included, not the number of variables.
uint32_t NewsFlow_skinVariableSlots(const NewsFlow* flow) {
  return flow->skinVariables ? 1u << flow->skinVariableLog2 : 0;
}

void NewsFlow_clearSkinVariables(NewsFlow* flow) {
  SkinTable table = CurrentTable(flow);
  FreeTable(table);
  // FreeTable reset only the local copy, so the engine's own fields still point at freed memory
  // until here.
  flow->skinVariables = nullptr;
  flow->skinVariableLog2 = 0;
  flow->skinVariableCount = 0;
}

// Null or empty pairs clear the skin. The new table is complete before the old one is freed, and
// an equal skin returns early without a relayout.
void NewsFlow_setSkinVariables(NewsFlow* flow, const char* const* pairs) {
  SkinTable next{};
  if (pairs && pairs[0] && !BuildTable(pairs, &next)) return;  // out of memory: the old skin stays
  if (SameVariables(next, CurrentTable(flow))) {
    FreeTable(next);
    return;
  }
  NewsFlow_clearSkinVariables(flow);
  flow->skinVariables = next.slots;
  flow->skinVariableLog2 = next.log2;
  flow->skinVariableCount = next.count;
  NewsFlow_relayout(flow);
  if (flow->areaKnown) NewsFlow_schedule(flow);
}

char* NewsFlowArticle_writePage(NewsFlowArticle* article, bool select, const char* categoryCode,
                                uint32_t viewportWidth, uint32_t viewportHeight) {
  NewsFlow* flow = article ? article->engine : nullptr;
  if (!flow || flow->overviewMode || !flow->pageTemplate) return nullptr;
  NewsFlowItem* item = NewsFlow_findItem(flow, article->id);
  char* name = item ? NewsFlow_articlePageName(item->id) : nullptr;
  if (!name) return nullptr;
  const NewsFlowPlatform* platform = flow->platform;
  // The template reads the viewport from the engine while it expands, so it is set before either
  // write path and zeroed after both, ahead of the early return.
  flow->viewportWidth = viewportWidth;
  flow->viewportHeight = viewportHeight;
  // A negative descriptor, or a host without addCacheFile, leads to the page being built in memory
  // and handed to addCacheData.
  int fd = platform->addCacheFile ? platform->addCacheFile(platform->userdata, name) : -1;
  bool written;
  if (fd >= 0) {
    ByteSink* file = ByteSink_newFile(fd);
    NewsFlow_expandTemplate(flow, item, false, true, file);
    ByteSink_free(file);
    // The sink goes before its descriptor is closed, and a failed close counts as a failed write.
    written = close(fd) == 0;
  } else {
    size_t length = 0;
    char* page = NewsFlow_expandArticleTemplate(flow, item, false, true, &length);
    written = page && platform->addCacheData(platform->userdata, name, page, length);
    std::free(page);
  }
  char* url = written ? platform->getCacheURL(platform->userdata, name, nullptr, nullptr, true) : nullptr;
  std::free(name);
  flow->viewportWidth = flow->viewportHeight = 0;
  if (!url) return nullptr;
  // Reached only with a URL in hand, so a page that failed counts no ad view and selects nothing.
  if (flow->pageTemplateShowsAds) NewsFlow_countAdView(flow, item);
  if (select) NewsFlowArticle_markShown(article, categoryCode);
  return url;
}
