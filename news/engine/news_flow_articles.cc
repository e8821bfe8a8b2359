/*
 * Keeps the engine's articles in a linked list for order and an open-addressing hash table for
 * lookup by id, and fills both from a list reply of the service or from the cached "articles"
 * document. Both sources build a private chain of items first; AddItems then links it into the
 * list, the table and the layout. An item owns its JSON properties, and its id points into them.
 * Handles given to callers hold copies and find the item again by id, so they outlive both item
 * and engine. Picture flags, retention lists and fetch queues refer back to items, so freeing an
 * item has to clear those references first.
 */
#include "news/engine/news_flow_articles.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <string_view>
#include <unordered_set>

#include "news/engine/news_flow_cache.h"
#include "news/engine/news_flow_categories.h"
#include "news/engine/news_flow_json.h"
#include "news/engine/news_flow_later.h"
#include "news/engine/news_flow_requests.h"
#include "news/engine/news_flow_templates.h"
#include "sdk/foundation/log.h"

namespace {

// The starting size, and the size EmptyTable goes back to; NewsFlow_insertItem doubles it by
// adding one to the exponent.
constexpr uint32_t kArticleTableLog2 = 6;  // 64 slots
// Refresh pages count downwards from -1, so this bounds 1 - page: page -665 may still lead to 666,
// while page -666 ends the refresh.
constexpr int32_t kFarthestPage = 666;
// The latest time a document may name: the end of year 9999.
constexpr double kLatestTime = 253402300799.0;

// A slot whose item was removed: lookups go on past it, inserts reuse it.
char gDeletedSlot;
// The address of a private variable, so it can equal no real item. It must be compared before a
// slot is read, because no item lies behind it.
NewsFlowItem* const kDeleted = reinterpret_cast<NewsFlowItem*>(&gDeletedSlot);

uint32_t Hash(const char* id) { return NewsFlow_hashText(id); }

void Remove(NewsFlow* flow, const char* name) { flow->platform->removeCache(flow->platform->userdata, name); }

// The result is a heap string that the caller frees with std::free. It must not point into the
// object, which may be deleted while the copy is still in use.
char* StringMember(const cJSON* object, const char* key) {
  return NewsFlow_copyText(NewsFlowJSON_string(object, key));
}

// Puts the item in the first free or deleted slot of its probe sequence.
void Place(NewsFlowItem** table, uint32_t log2, NewsFlowItem* item) {
  // The size is a power of two, so the mask replaces a modulo: with log2 6 the mask is 63, and
  // hash 130 starts at slot 2. The search has no bound of its own and relies on the table having a
  // free or deleted slot.
  uint32_t mask = (1u << log2) - 1;
  uint32_t at = Hash(item->id) & mask;
  while (table[at] && table[at] != kDeleted) at = (at + 1) & mask;
  table[at] = item;
}

// Moves the items into a fresh table, which drops the deleted marks on the way. The new table is
// allocated first, so on failure the old one stays in use unchanged. articleCount does not change,
// as the same items are placed again.
bool Rebuild(NewsFlow* flow, uint32_t log2) {
  auto* table = static_cast<NewsFlowItem**>(std::calloc(size_t(1) << log2, sizeof(NewsFlowItem*)));
  if (!table) return false;
  uint32_t size = 1u << flow->articleTableLog2;
  for (uint32_t i = 0; i < size; i++)
    if (flow->articleTable[i] && flow->articleTable[i] != kDeleted) Place(table, log2, flow->articleTable[i]);
  std::free(flow->articleTable);
  flow->articleTable = table;
  flow->articleTableLog2 = log2;
  flow->articleTableDeleted = 0;
  return true;
}

// Forgets the items without freeing them. If no small table can be allocated, the current one is
// cleared at its present size, so emptying does not depend on memory being available.
void EmptyTable(NewsFlow* flow) {
  auto* table = static_cast<NewsFlowItem**>(std::calloc(size_t(1) << kArticleTableLog2, sizeof(NewsFlowItem*)));
  if (table) {
    std::free(flow->articleTable);
    flow->articleTable = table;
    flow->articleTableLog2 = kArticleTableLog2;
  } else {
    std::memset(flow->articleTable, 0, (size_t(1) << flow->articleTableLog2) * sizeof(NewsFlowItem*));
  }
  flow->articleCount = 0;
  flow->articleTableDeleted = 0;
}

// The name of the item's thumbnail (or large image) entry, in its name builder; null when
// memory runs out.
const char* PictureName(NewsFlow* flow, NewsFlowItem* item, bool large) {
  // Index 0 means that no spec is chosen, and an index beyond the table is treated the same way;
  // the name is then built without spec or parameters.
  uint32_t index = large ? item->largeImageSpec : item->thumbnailSpec;
  const NewsFlowPictureSpec* spec = index && index < flow->pictureSpecCount ? &flow->pictureSpecs[index] : nullptr;
  if (!NewsFlow_buildPictureName(flow, large, spec ? spec->spec : nullptr, spec ? spec->parameters : nullptr, item->id))
    return nullptr;
  // The text belongs to the flow's builder, not to the caller: it should be used before another
  // picture name of the same kind is built.
  return large ? flow->imageNameBuilder.text : flow->thumbnailNameBuilder.text;
}

// The thumbnail's or large image's cache entry goes.
void RemovePicture(NewsFlow* flow, NewsFlowItem* item, bool large) {
  if (const char* name = PictureName(flow, item, large)) Remove(flow, name);
}

}  // namespace

// At shutdown the picture of a saved item stays in the cache, since the "articles" document still
// lists the item and the next start can claim the picture. The flag is cleared in either case.
void NewsFlow_dropPicture(NewsFlow* flow, NewsFlowItem* item, bool large) {
  bool& cached = large ? item->largeImageCached : item->thumbnailCached;
  if (cached && !(flow->shuttingDown && item->saved)) RemovePicture(flow, item, large);
  cached = false;
}

namespace {

// The requests stay in the queue and only lose their target, so count and order are unchanged and
// code that handles a request has to expect a null target.
void ForgetInQueue(NewsFlowFetchQueue* queue, NewsFlowItem* item) {
  for (uint32_t i = 0; i < queue->count; i++)
    if (queue->order[i]->target == item) queue->order[i]->target = nullptr;
}

// Everything the item holds in the engine and the cache, and the item; the table is the
// caller's.
void FreeItem(NewsFlow* flow, NewsFlowItem* item) {
  // The tile renderer and both queues hold plain pointers to items, so these are cleared while the
  // address is still valid for comparison.
  if (flow->tileRender.article == item) flow->tileRender.article = nullptr;
  ForgetInQueue(&flow->imageQueue, item);
  ForgetInQueue(&flow->fullContentQueue, item);
  if (item->tileImage) flow->platform->free(flow->platform->userdata, item->tileImage);
  bool keepPictures = flow->shuttingDown && item->saved;
  // The cache name is built from item->id, which lies inside the properties, so pictures have to
  // go before cJSON_Delete below.
  if (item->thumbnailCached && !keepPictures) RemovePicture(flow, item, false);
  if (item->largeImageCached && !keepPictures) RemovePicture(flow, item, true);
  // An item may be in several of these lists or in none; removing it from a list that does not
  // hold it does nothing.
  for (NewsFlowRetentionList* list :
       {&flow->renderedTileList, &flow->thumbnailList, &flow->largeImageList, &flow->fullContentList})
    NewsFlowRetentionList_remove(flow, list, item);
  NewsFlow_freeFullContent(flow, item);
  // From here on item->id dangles, as it points into this object.
  cJSON_Delete(item->properties);
  std::free(item->thumbnailContentType);
  std::free(item->largeImageContentType);
  std::free(item->token);
  for (uint32_t i = 0; i < item->trackingURLCount; i++) std::free(item->trackingURLs[i]);
  std::free(item->trackingURLs);
  std::free(item);
}

// Items made for a reply that is not used: they were in no table, list or queue.
void FreeChain(NewsFlowItem* item) {
  // Such items own only their properties and the two content types, so nothing in the engine or
  // cache has to be undone. The next pointer is read before its item is freed.
  while (item) {
    NewsFlowItem* next = item->next;
    cJSON_Delete(item->properties);
    std::free(item->thumbnailContentType);
    std::free(item->largeImageContentType);
    std::free(item);
    item = next;
  }
}

void NotifyUpdateFinished(NewsFlow* flow, bool newArticles) {
  NewsFlow_eachListener(flow, [&](NewsFlowListener* l) {
    if (l->articlesUpdateFinished) l->articlesUpdateFinished(flow, l->userdata, newArticles);
  });
}

// The service's warnings and 412 versions: the stale documents go and are asked again.
void HandleVersions(NewsFlow* flow, bool bodyArrived, const char* expectedCategories, const char* expectedTemplates,
                    const char* countryMismatch) {
  if (expectedCategories) {
    // The cache entry goes before the version is cleared, and the request comes last, when the
    // flow already shows that it has no category list.
    if (NewsFlow_buildCategoryListName(flow)) Remove(flow, flow->categoryListNameBuilder.text);
    std::free(flow->categoriesVersion);
    flow->categoriesVersion = nullptr;
    flow->categoriesNeedRequest = true;
    NewsFlow_requestCategories(flow);
  }
  if (expectedTemplates) {
    // Entry names contain the version, so the entries are removed while the old templatesVersion
    // is still there to build them.
    for (const char* name : kNewsFlowTemplateNames) {
      char* entry = NewsFlow_templateName(flow, name, flow->templatesVersion);
      if (entry) Remove(flow, entry);
      std::free(entry);
    }
    std::free(flow->templatesVersion);
    flow->templatesVersion = nullptr;
    std::free(flow->expectedTemplatesVersion);
    flow->expectedTemplatesVersion = NewsFlow_copyText(expectedTemplates);
    NewsFlow_freeTemplates(flow);
    // Spec indexes were chosen with the old templates and could mean something else with new ones;
    // 0 stands for none.
    for (NewsFlowItem* item = flow->articleHead; item; item = item->next) item->thumbnailSpec = item->largeImageSpec = 0;
    NewsFlow_requestTemplates(flow);
  }
  if (countryMismatch) {
    char* entry = NewsFlow_countryListName(flow, flow->countriesVersion);
    if (entry) Remove(flow, entry);
    std::free(entry);
    std::free(flow->countriesVersion);
    flow->countriesVersion = nullptr;
    // With articles delivered and a country list loaded, the engine can go on working with that
    // list, so the new request may wait. Otherwise it is made at once.
    if (bodyArrived && flow->countriesLoaded) {
      // A whole number of minutes, 1 to 240, so that clients do not all ask at once.
      int64_t delay = 60 + 60 * int64_t(std::rand() % 240);
      flow->nextCountriesCheck = NewsFlow_now() + delay;
      NewsFlow_wakeMeUp(flow, double(delay));
    } else {
      flow->countriesNeedRequest = true;
      NewsFlow_requestCountries(flow);
    }
  }
}

// Links a chain of items into the list and the tables.
void AddItems(NewsFlow* flow, NewsFlowItem* first, NewsFlowItem* last, uint32_t count, bool inFront) {
  // The chain must already be linked both ways inside, with null at its outer ends. An empty chain
  // leaves list, tables and layout untouched.
  if (!first) return;
  bool hadItems = flow->articleHead != nullptr;
  if (!hadItems) {
    flow->articleHead = first;
    flow->articleTail = last;
  } else if (inFront) {
    last->next = flow->articleHead;
    flow->articleHead->previous = last;
    flow->articleHead = first;
  } else {
    flow->articleTail->next = first;
    first->previous = flow->articleTail;
    flow->articleTail = last;
  }
  // The walk stops at last, not at null: for a chain put in front, last->next already leads to the
  // old head, whose items are in the table already.
  for (NewsFlowItem* item = first; item; item = item == last ? nullptr : item->next) {
    NewsFlow_insertItem(flow, item);
    NewsFlow_registerAdSite(flow, item);
  }
  // Adding in front of an empty list is the same as appending, so the layout is told of a front
  // insertion only when there were items before.
  NewsFlow_layoutAdd(flow, first, count, inFront && hadItems);
}

// A picture entry found at start that belongs to a restored item.
void ClaimPicture(NewsFlow* flow, NewsFlowItem* item, bool large, NewsFlowCacheCandidates* candidates) {
  const char* name = PictureName(flow, item, large);
  // The flag is set only when the entry was really among the candidates found in the cache;
  // otherwise the item counts as having no picture.
  if (!name || !NewsFlowCacheCandidates_claim(candidates, name)) return;
  (large ? item->largeImageCached : item->thumbnailCached) = true;
  NewsFlowRetentionList_append(flow, large ? &flow->largeImageList : &flow->thumbnailList, item);
  // The last argument tells which picture it is: true for the thumbnail, false for the large
  // image.
  NewsFlow_eachListener(flow, [&](NewsFlowListener* l) {
    if (l->articleImageAvailable) l->articleImageAvailable(flow, l->userdata, item->id, !large);
  });
}

// Whether the "articles" document has the shape the engine writes, every id once.
bool ValidArticlesDocument(const cJSON* document) {
  // cJSON lookups accept null, so a document that failed to parse arrives here as null and is
  // turned down by the check below.
  const cJSON* articles = cJSON_GetObjectItemCaseSensitive(document, "articles");
  if (!cJSON_IsObject(document) || !cJSON_IsArray(articles)) return false;
  // The views point into the document's own strings, which stay in place for the whole check.
  std::unordered_set<std::string_view> ids;
  const cJSON* element;
  cJSON_ArrayForEach(element, articles) {
    const cJSON* properties = cJSON_GetObjectItemCaseSensitive(element, "properties");
    const char* id = cJSON_IsObject(properties) ? NewsFlowJSON_string(properties, "id") : nullptr;
    if (!cJSON_IsObject(element) || !id || !cJSON_IsBool(cJSON_GetObjectItemCaseSensitive(element, "fromRefresh")))
      return false;
    for (const char* key : {"thumbnailMimeType", "imageMimeType"}) {
      const cJSON* type = cJSON_GetObjectItemCaseSensitive(element, key);
      if (type && !cJSON_IsString(type)) return false;
    }
    // One repeated id rejects the whole document, because the table takes items without looking
    // for an equal id.
    if (!ids.insert(id).second) return false;
  }
  return true;
}

}  // namespace

// --- The article table ---

uint32_t NewsFlow_hashText(const char* text) {
  // A polynomial hash with factor 101 that wraps modulo 2^32. "ab" gives 97 * 101 + 98 = 9895,
  // which in a table of 64 slots starts at slot 39. The cast to signed char makes bytes above 127
  // count the same whether the platform's char is signed or not.
  uint32_t h = 0;
  for (const char* c = text; *c; c++) h = h * 101 + uint32_t(int32_t(static_cast<signed char>(*c)));
  return h;
}

NewsFlowItem* NewsFlow_findItem(NewsFlow* flow, const char* id) {
  if (!flow || !id || !flow->articleTable) return nullptr;
  uint32_t mask = (1u << flow->articleTableLog2) - 1;
  uint32_t at = Hash(id) & mask;
  // Bounded by the table size, so the search ends even when no slot is null.
  for (uint32_t probes = 0; probes <= mask; probes++, at = (at + 1) & mask) {
    NewsFlowItem* slot = flow->articleTable[at];
    // An insert would have used this empty slot, so the id cannot lie further on. This is why a
    // removal must leave a mark instead of null.
    if (!slot) return nullptr;
    if (slot != kDeleted && !std::strcmp(slot->id, id)) return slot;
  }
  return nullptr;
}

// Keeps the table at most about three quarters full, counting deleted marks as well. The item's id
// must not be in the table yet: that is not checked, and a second item with the same id would stay
// hidden behind the first.
bool NewsFlow_insertItem(NewsFlow* flow, NewsFlowItem* item) {
  uint32_t size = 1u << flow->articleTableLog2;
  uint32_t threshold = size / 4 * 3;
  if (flow->articleCount >= threshold) {
    // With 64 slots the threshold is 48, and the 49th item doubles the table to 128. If that
    // fails, items still go into the old table until only one slot is neither used nor marked;
    // that last one ends the probe sequences.
    if (!Rebuild(flow, flow->articleTableLog2 + 1) && flow->articleCount + flow->articleTableDeleted >= size - 1)
      return false;
  } else if (flow->articleCount + flow->articleTableDeleted >= threshold) {
    // Deleted marks would leave no free slot to end a lookup: rebuilt at the same size.
    Rebuild(flow, flow->articleTableLog2);
  }
  uint32_t mask = (1u << flow->articleTableLog2) - 1;
  uint32_t at = Hash(item->id) & mask;
  while (flow->articleTable[at] && flow->articleTable[at] != kDeleted) at = (at + 1) & mask;
  // Reusing a mark turns a deleted slot into a used one, so articleCount + articleTableDeleted
  // goes on being the number of slots that are not null.
  if (flow->articleTable[at] == kDeleted) flow->articleTableDeleted--;
  flow->articleTable[at] = item;
  flow->articleCount++;
  return true;
}

// Compares pointers, but starts from the hash of the id, so it must run while the item's
// properties still exist. An item that is not in the table changes nothing.
void NewsFlow_removeItem(NewsFlow* flow, NewsFlowItem* item) {
  uint32_t mask = (1u << flow->articleTableLog2) - 1;
  uint32_t at = Hash(item->id) & mask;
  for (uint32_t probes = 0; probes <= mask; probes++, at = (at + 1) & mask) {
    NewsFlowItem* slot = flow->articleTable[at];
    if (!slot) return;
    if (slot != item) continue;
    flow->articleTable[at] = kDeleted;
    flow->articleCount--;
    flow->articleTableDeleted++;
    return;
  }
}

// Takes over the properties on success only; on null they still belong to the caller, who has to
// delete them. calloc leaves the links null and the flags false, which is the state of an item
// that has no pictures and is not saved.
NewsFlowItem* NewsFlowItem_create(cJSON* properties, bool fromRefresh) {
  const char* id = NewsFlowJSON_string(properties, "id");
  if (!cJSON_IsObject(properties) || !id) return nullptr;
  auto* item = static_cast<NewsFlowItem*>(std::calloc(1, sizeof(NewsFlowItem)));
  if (!item) return nullptr;
  // Not a copy: the id is valid exactly as long as the properties, and their "id" member must not
  // be replaced.
  item->id = id;
  item->properties = properties;
  item->fromRefresh = fromRefresh;
  return item;
}

// The table goes first because it needs the id. Neither step unlinks the item from the article
// list, so the links of its neighbours are left to the caller.
void NewsFlow_freeArticle(NewsFlow* flow, NewsFlowItem* item) {
  NewsFlow_removeItem(flow, item);
  FreeItem(flow, item);
}

// The table holds stale pointers while the loop runs, which is harmless as FreeItem does not look
// into it; emptying it once at the end avoids a probe for each item.
void NewsFlow_freeArticles(NewsFlow* flow) {
  for (NewsFlowItem* item = flow->articleHead; item;) {
    NewsFlowItem* next = item->next;
    FreeItem(flow, item);
    item = next;
  }
  flow->articleHead = flow->articleTail = nullptr;
  EmptyTable(flow);
}

// Takes a node from the flow's free list before asking for memory, and returns false only if both
// fail. An item already in the list is added a second time, and a removal then takes out only the
// earlier node.
bool NewsFlowRetentionList_append(NewsFlow* flow, NewsFlowRetentionList* list, NewsFlowItem* item) {
  NewsFlowRetentionNode* node = flow->freeRetentionNodes;
  if (node)
    flow->freeRetentionNodes = node->next;
  else if (!(node = static_cast<NewsFlowRetentionNode*>(std::malloc(sizeof(NewsFlowRetentionNode)))))
    return false;
  node->item = item;
  node->next = nullptr;
  node->previous = list->tail;
  if (list->tail) list->tail->next = node;
  else list->head = node;
  list->tail = node;
  list->count++;
  return true;
}

void NewsFlowRetentionList_remove(NewsFlow* flow, NewsFlowRetentionList* list, NewsFlowItem* item) {
  for (NewsFlowRetentionNode* node = list->head; node; node = node->next) {
    if (node->item != item) continue;
    if (node->previous) node->previous->next = node->next;
    else list->head = node->next;
    if (node->next) node->next->previous = node->previous;
    else list->tail = node->previous;
    list->count--;
    // The node is kept for the next append on any list. The free list is linked through next
    // alone; append sets the other fields anew.
    node->next = flow->freeRetentionNodes;
    flow->freeRetentionNodes = node;
    return;
  }
}

bool NewsFlowJSON_time(const cJSON* item, int64_t* value) {
  if (!cJSON_IsNumber(item)) return false;
  double number = item->valuedouble;
  // NaN, infinity, negative and too large numbers are refused before the cast, which would be
  // undefined for values outside int64_t. A fraction is cut off, so 12.9 becomes 12; on false
  // *value is left as it was.
  if (!std::isfinite(number) || number < 0 || number > kLatestTime) return false;
  *value = int64_t(number);
  return true;
}

// --- Handles ---

NewsFlowArticle* NewsFlowArticle_createDetached(const char* id) {
  auto* article = static_cast<NewsFlowArticle*>(std::calloc(1, sizeof(NewsFlowArticle)));
  if (!article) return nullptr;
  // A null id becomes an empty string, so a handle that exists has an id that can be read.
  article->id = NewsFlow_copyText(id ? id : "");
  if (!article->id) {
    std::free(article);
    return nullptr;
  }
  // The first reference belongs to the caller. The engine pointer stays null from calloc, which is
  // what makes the handle detached.
  article->referenceCount = 1;
  return article;
}

NewsFlowArticle* NewsFlowArticle_create(NewsFlow* flow, NewsFlowItem* item) {
  NewsFlowArticle* article = NewsFlowArticle_createDetached(item->id);
  if (!article) return nullptr;
  const cJSON* feed = cJSON_GetObjectItemCaseSensitive(item->properties, "feed");
  int64_t number;
  // The range makes the later cast to int32_t exact, and the flag tells a feed id of 0 from a
  // missing one.
  if (NewsFlowJSON_integer(cJSON_GetObjectItemCaseSensitive(feed, "id"), INT32_MIN, INT32_MAX, &number)) {
    article->hasFeedId = true;
    article->feedId = int32_t(number);
  }
  if (NewsFlowJSON_integer(cJSON_GetObjectItemCaseSensitive(feed, "ombrix_aggregator_id"), INT32_MIN, INT32_MAX,
                           &number)) {
    article->hasAggregator = true;
    article->aggregatorId = int32_t(number);
  }
  article->contentProvider = StringMember(feed, "ombrix_ContentProvider");
  article->category = StringMember(item->properties, "category");
  article->url = StringMember(item->properties, "url");
  if (NewsFlowCountryLanguage* pair = flow->currentCountryLanguage) {
    article->countryCode = NewsFlow_copyText(pair->country.code);
    article->languageCode = NewsFlow_copyText(pair->language.code);
  }
  // The engine lists its handles without holding a reference; the list exists so that
  // NewsFlow_detachArticleHandles can reach them.
  article->engine = flow;
  article->next = flow->articleHandles;
  if (flow->articleHandles) flow->articleHandles->previous = article;
  flow->articleHandles = article;
  return article;
}

void NewsFlowArticle_retain(NewsFlowArticle* article) {
  // The count stops at its maximum instead of wrapping to 0.
  if (article && article->referenceCount < UINT32_MAX) article->referenceCount++;
}

void NewsFlowArticle_release(NewsFlowArticle* article) {
  if (!article || --article->referenceCount > 0) return;
  // A detached handle is in no list, so only its own memory is left to free.
  if (NewsFlow* flow = article->engine) {
    if (article->previous) article->previous->next = article->next;
    else flow->articleHandles = article->next;
    if (article->next) article->next->previous = article->previous;
  }
  for (char* text : {article->id, article->contentProvider, article->countryCode, article->languageCode,
                     article->category, article->url})
    std::free(text);
  std::free(article);
}

void NewsFlow_detachArticleHandles(NewsFlow* flow) {
  // The handles stay allocated until their owners release them. Afterwards the id can still be
  // read, while the URL and title come back as null and the index as -1.
  for (NewsFlowArticle* article = flow->articleHandles; article;) {
    NewsFlowArticle* next = article->next;
    article->engine = nullptr;
    article->previous = article->next = nullptr;
    article = next;
  }
  flow->articleHandles = nullptr;
}

NewsFlowArticle* NewsFlow_getArticleById(NewsFlow* flow, const char* id) {
  NewsFlowItem* item = NewsFlow_findItem(flow, id);
  return item ? NewsFlowArticle_create(flow, item) : nullptr;
}

NewsFlowArticle* NewsFlow_getArticleAtIndex(NewsFlow* flow, uint32_t index) {
  NewsFlowItem* item = flow && flow->layout ? NewsFlow_layoutArticleAtIndex(flow, index) : nullptr;
  return item ? NewsFlowArticle_create(flow, item) : nullptr;
}

NewsFlowArticle* NewsFlow_getArticleAtPoint(NewsFlow* flow, uint32_t x, uint32_t y) {
  // Points left of or above the content are refused before the unsigned subtraction: with
  // leftOffset 20, x 25 becomes 5, but x 10 would wrap to a huge value.
  if (!flow || !flow->layout || x < flow->leftOffset || y < flow->topInset) return nullptr;
  NewsFlowItem* item = NewsFlow_layoutArticleAtPoint(flow, x - flow->leftOffset, y - flow->topInset);
  return item ? NewsFlowArticle_create(flow, item) : nullptr;
}

const char* NewsFlowArticle_getURL(NewsFlowArticle* article) {
  return article && article->engine ? article->url : nullptr;
}

const char* NewsFlowArticle_getId(NewsFlowArticle* article) { return article ? article->id : nullptr; }

char* NewsFlowArticle_copyTitle(NewsFlowArticle* article) {
  // The title is read from the live item, not from the handle, so it is null once the article has
  // left the table, even if the handle is still attached.
  NewsFlowItem* item = article && article->engine ? NewsFlow_findItem(article->engine, article->id) : nullptr;
  return item ? NewsFlow_copyText(NewsFlowJSON_string(item->properties, "title")) : nullptr;
}

int32_t NewsFlowArticle_getIndex(NewsFlowArticle* article) {
  NewsFlow* flow = article ? article->engine : nullptr;
  NewsFlowItem* item = flow && flow->layout ? NewsFlow_findItem(flow, article->id) : nullptr;
  return item ? NewsFlow_layoutIndexOf(flow, item) : -1;
}

// --- The list reply ---

bool NewsFlow_installArticleList(NewsFlow* flow, NewsFlowListRequest* record, const char* body, size_t length,
                                 const char* expectedCategoriesVersion, const char* expectedTemplatesVersion,
                                 const char* expectedCountriesVersion) {
  // Comes before the check of the body, because a reply without one can still say that the
  // documents are out of date.
  HandleVersions(flow, body != nullptr, expectedCategoriesVersion, expectedTemplatesVersion, expectedCountriesVersion);
  flow->endOfList = false;
  if (!body) return false;
  cJSON* document = NewsFlowJSON_parse(body, length);
  cJSON* articles = cJSON_GetObjectItemCaseSensitive(document, "articles");
  if (!cJSON_IsObject(document) || !cJSON_IsArray(articles)) {
    cJSON_Delete(document);
    return false;
  }
  int64_t now = NewsFlow_now();
  int64_t startedAt;
  // Without a usable "started_at" the list counts as made now.
  if (!NewsFlowJSON_time(cJSON_GetObjectItemCaseSensitive(document, "started_at"), &startedAt)) startedAt = now;
  NewsFlow_readAdSettings(flow, document);

  // The page tells the kind of request: negative pages fetch newer articles for the front, 0 is
  // the first page, and positive pages extend the list at its end.
  const int32_t page = record->page;
  const bool reload = record->reload;
  NewsFlowItem* first = nullptr;
  NewsFlowItem* last = nullptr;
  uint32_t added = 0, skipped = 0, invalid = 0;
  bool outOfMemory = false;
  // The views stay valid when an element is detached, since its strings move to the new item
  // without changing their address.
  std::unordered_set<std::string_view> seen;
  for (cJSON* element = articles->child; element && !outOfMemory;) {
    cJSON* next = element->next;
    const char* id = cJSON_IsObject(element) ? NewsFlowJSON_string(element, "id") : nullptr;
    if (!id) {
      invalid++;
    } else if (!seen.insert(id).second) {
      // A reload replaces the list, so articles already known are taken again as new items rather
      // than skipped.
      skipped++;
    } else if (NewsFlowItem* known = reload ? nullptr : NewsFlow_findItem(flow, id)) {
      // The service still lists this restored article, so it may be written to the "articles"
      // document again.
      known->unconfirmed = false;
      skipped++;
    } else {
      // Ownership moves from the document to the item. If the item cannot be made, the element
      // belongs to neither and is deleted here.
      cJSON_DetachItemViaPointer(articles, element);
      NewsFlowItem* item = NewsFlowItem_create(element, page < 0);
      if (!item) {
        cJSON_Delete(element);
        outOfMemory = true;
        break;
      }
      item->previous = last;
      if (last) last->next = item;
      else first = item;
      last = item;
      added++;
    }
    element = next;
  }

  bool usable = !outOfMemory;
  // An empty reply means different things: on page 0 the category is empty, on a later page the
  // list has ended, and on a refresh page nothing newer came, which is a normal result. Entries
  // that are all invalid make the reply a failure.
  if (usable && added == 0 && skipped == 0) {
    if (invalid) usable = false;
    else if (page == 0) flow->categoryEmpty = true;
    else if (page > 0) {
      flow->endOfList = true;
      usable = false;
    }
  }
  if (!usable) {
    FreeChain(first);
    cJSON_Delete(document);
    return false;
  }

  flow->restoredFromCache = false;
  NewsFlowRetryGate* gate = &record->gate;
  if (page < 0) {
    // While the service's list is not newer than the refresh stamp, newer pages may follow;
    // past the farthest page the refresh ends as if nothing newer came.
    if (flow->refreshStamp >= startedAt && added && 1 - page <= kFarthestPage) {
      // Page -1 gives 2 and page -2 gives 3, which is the number of the next refresh page without
      // its sign.
      flow->refreshPageCounter = 1 - page;
      gate->tries = 0;
    } else {
      flow->refreshStamp = startedAt;
      flow->lastRefresh = now;
      flow->refreshPageCounter = 0;
      gate->tries = 0;
      // A refresh gets past page -1 only if that page added articles, so page < -1 reports new
      // ones even when this last page added none.
      NotifyUpdateFinished(flow, added || page < -1);
    }
  } else if (page == 0 && reload) {
    // The old articles go only now, when the reply has proved usable; after a failed reload they
    // are still there.
    NewsFlow_clearArticles(flow);
    flow->refreshStamp = flow->listStamp = startedAt;
    flow->lastRefresh = now;
    flow->nextPage = 1;
    gate->tries = 0;
    NotifyUpdateFinished(flow, false);
  } else {
    // nextPage 0 means that no first page has been installed yet, so this one sets the stamps.
    // Later pages leave them alone, as they bring older articles.
    if (flow->nextPage == 0) {
      flow->refreshStamp = flow->listStamp = startedAt;
      flow->lastRefresh = now;
    }
    // An empty category stays at 0, so its first page can be asked for again; otherwise page 3
    // leads to 4.
    flow->nextPage = flow->categoryEmpty ? 0 : page + 1;
    gate->tries = 0;
  }

  AddItems(flow, first, last, added, page < 0);
  // Pages added at the end matter to the document only while it has room, but new articles in
  // front change it even when it is full.
  if ((page < 0 && added) || flow->cachedDocumentCount < flow->cachedDocumentMaximum)
    NewsFlow_writeArticlesDocument(flow);
  cJSON_Delete(document);

  NewsFlow_schedule(flow);
  if (flow->categoryEmpty) {
    // Listeners get null in place of the top category.
    NewsFlowCategory* category = NewsFlowCategory_isTop(flow->currentCategory) ? nullptr : flow->currentCategory;
    NewsFlow_eachListener(flow, [&](NewsFlowListener* l) {
      if (l->categoryIsEmpty) l->categoryIsEmpty(flow, l->userdata, category);
    });
  }
  return true;
}

// --- The "articles" document ---

void NewsFlow_writeArticlesDocument(NewsFlow* flow) {
  cJSON* document = cJSON_CreateObject();
  cJSON* articles = cJSON_AddArrayToObject(document, "articles");
  bool ok = articles != nullptr;
  uint32_t written = 0;
  NewsFlowItem* lastWritten = nullptr;
  for (NewsFlowItem* item = flow->articleHead; ok && item && written < flow->cachedDocumentMaximum;
       item = item->next) {
    // Restored articles that the service has not listed again are left out and do not count
    // towards the maximum.
    if (item->unconfirmed) continue;
    cJSON* entry = cJSON_CreateObject();
    // A copy, because the entry takes ownership of what is added to it while the item keeps its
    // own properties.
    cJSON* properties = cJSON_Duplicate(item->properties, true);
    ok = entry && properties && cJSON_AddItemToObject(entry, "properties", properties) &&
         cJSON_AddBoolToObject(entry, "fromRefresh", item->fromRefresh) &&
         (!item->thumbnailContentType ||
          cJSON_AddStringToObject(entry, "thumbnailMimeType", item->thumbnailContentType)) &&
         (!item->largeImageContentType || cJSON_AddStringToObject(entry, "imageMimeType", item->largeImageContentType)) &&
         cJSON_AddItemToArray(articles, entry);
    if (!ok) {
      // Properties that were never attached to the entry need their own delete; attached ones go
      // with it. The entry joins the array as the last step, so after a failure the document does
      // not own it.
      if (!entry || !cJSON_GetObjectItemCaseSensitive(entry, "properties")) cJSON_Delete(properties);
      cJSON_Delete(entry);
      break;
    }
    lastWritten = item;
    written++;
  }
  if (ok && flow->currentCategory) ok = cJSON_AddStringToObject(document, "category", flow->currentCategory->code);
  if (ok && flow->currentCountryLanguage)
    ok = cJSON_AddStringToObject(document, "country", flow->currentCountryLanguage->country.code) &&
         cJSON_AddStringToObject(document, "language", flow->currentCountryLanguage->language.code);
  // Before the first refresh of this run the time read from the cache is written back, so it is
  // not lost.
  int64_t lastRefresh = flow->lastRefresh ? flow->lastRefresh : flow->lastRefreshFromCache;
  if (ok && lastRefresh) ok = cJSON_AddNumberToObject(document, "last-refresh", double(lastRefresh));
  char* text = ok ? cJSON_PrintUnformatted(document) : nullptr;
  cJSON_Delete(document);
  bool stored = text && flow->platform->addCacheData(flow->platform->userdata, "articles", text, std::strlen(text));
  cJSON_free(text);
  if (!stored) {
    sdk::Log::write("news: the cache entry \"articles\" could not be written (%s)",
                    ok ? "the cache refused it" : "out of memory");
    return;
  }
  // The saved flags change only after a successful write. If the first and third of four articles
  // were written and the second is unconfirmed, the first and third become true, the second keeps
  // its flag and the fourth becomes false. With nothing written, all become false.
  bool afterLast = lastWritten == nullptr;
  for (NewsFlowItem* item = flow->articleHead; item; item = item->next) {
    if (afterLast) item->saved = false;
    else if (!item->unconfirmed) item->saved = true;
    if (item == lastWritten) afterLast = true;
  }
  flow->cachedDocumentCount = written;
}

void NewsFlow_loadArticlesDocument(NewsFlow* flow, NewsFlowCacheCandidates* candidates) {
  // The stored country and language are looked up among the loaded countries, so nothing is
  // restored without them.
  if (!flow->countriesLoaded) return;
  size_t length = 0;
  char* text = flow->platform->getCacheData(flow->platform->userdata, "articles", &length);
  if (!text) return;
  cJSON* document = NewsFlowJSON_parse(text, length);
  std::free(text);
  if (!ValidArticlesDocument(document)) {
    cJSON_Delete(document);
    sdk::Log::write("news: the cache entry \"articles\" is not a valid list of articles; it is removed");
    Remove(flow, "articles");
    return;
  }

  const char* country = NewsFlowJSON_string(document, "country");
  const char* language = NewsFlowJSON_string(document, "language");
  // A choice already made wins over the stored one. This step comes before the category below,
  // which can only be found once a category list is loaded.
  if (!flow->currentCountryLanguage && country && language) {
    if (NewsFlowCountryLanguage* pair = NewsFlow_findCountryLanguage(flow, country, language)) {
      flow->currentCountryLanguage = pair;
      if (!NewsFlow_loadCategoryList(flow)) flow->categoriesNeedRequest = true;
    }
  }
  const char* category = NewsFlowJSON_string(document, "category");
  if (flow->categoriesLoaded && !flow->currentCategory && category)
    flow->currentCategory = NewsFlow_findCategory(flow, category);
  int64_t lastRefresh;
  if (NewsFlowJSON_time(cJSON_GetObjectItemCaseSensitive(document, "last-refresh"), &lastRefresh))
    flow->lastRefreshFromCache = lastRefresh;

  NewsFlowItem* first = nullptr;
  NewsFlowItem* last = nullptr;
  uint32_t count = 0;
  cJSON* element;
  cJSON_ArrayForEach(element, cJSON_GetObjectItemCaseSensitive(document, "articles")) {
    // Detached so that the item can own them; the rest of the entry goes with the document.
    cJSON* properties = cJSON_DetachItemFromObjectCaseSensitive(element, "properties");
    NewsFlowItem* item = NewsFlowItem_create(properties, false);
    // The document was checked, so only a lack of memory ends up here; the articles made so far
    // are kept.
    if (!item) {
      cJSON_Delete(properties);
      break;
    }
    // Saved because the document lists it, unconfirmed until a reply from the service names it
    // again.
    item->saved = item->unconfirmed = true;
    item->thumbnailContentType = StringMember(element, "thumbnailMimeType");
    item->largeImageContentType = StringMember(element, "imageMimeType");
    item->previous = last;
    if (last) last->next = item;
    else first = item;
    last = item;
    count++;
  }
  cJSON_Delete(document);
  AddItems(flow, first, last, count, false);
  for (NewsFlowItem* item = first; item; item = item->next) {
    // The spec is part of the picture's cache name, so it has to be found before the entries are
    // claimed.
    NewsFlow_findPictureSpecs(flow, item);
    ClaimPicture(flow, item, false, candidates);
    if (flow->largeImages) ClaimPicture(flow, item, true, candidates);
  }
  flow->cachedDocumentCount = count;
  // With nothing restored there is nothing to hold prefetching back for.
  flow->restoredFromCache = count > 0;
}
