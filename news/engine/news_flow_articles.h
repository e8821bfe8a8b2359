// The feed's articles: the engine's article record (NewsFlowItem) and its table, the list
// reply of the news service page by page, the "articles" document that keeps the list
// across launches, and the reference-counted handles (NewsFlowArticle) the views hold.
//
// Paging: page 0 is the first page of a list and carries no stamp; later pages carry the
// list's stamp ("started_at" of its first page) so that the service pages one fixed list;
// newer pages (pull to refresh) are negative and carry the refresh stamp. A list older
// than the refresh age is reloaded from page 0 instead.
//
// Handles outlive the engine: NewsFlow_destroy detaches them (their engine becomes null)
// and a handle released afterwards is freed without touching the engine.
#pragma once

#include <cjson/cJSON.h>

#include <cstddef>
#include <cstdint>

#include "news/engine/news_flow_record.h"

struct NewsFlowFullContent;
struct NewsFlowLayoutEntry;
struct NewsFlowCacheCandidates;

// One article of the list.
struct NewsFlowItem {
  NewsFlowItem* previous;
  NewsFlowItem* next;
  const char* id;     // the "id" string inside properties
  cJSON* properties;  // the article as the service sent it (owned)
  bool fromRefresh;
  void* tileImage;  // rendered tile or null
  bool tileFinal;
  bool tileRetryDrawn;  // drawn with the placeholder of a thumbnail that is tried again
  uint32_t thumbnailSpec;  // index into the picture specs; 0: not yet known
  bool thumbnailCached;
  char* thumbnailContentType;
  bool thumbnailFailed;
  // The last try failed for now and the gate allows another later: meanwhile the picture
  // shows as a missing one does (the placeholder), not as a blank.
  bool thumbnailRetrying;
  bool thumbnailFetching;
  NewsFlowRetryGate thumbnailGate;
  uint32_t largeImageSpec;
  bool largeImageCached;
  char* largeImageContentType;
  bool largeImageFailed;
  bool largeImageRetrying;  // as thumbnailRetrying
  bool largeImageFetching;
  NewsFlowRetryGate largeImageGate;
  char* token;  // of the full-content request, made once
  NewsFlowFullContent* fullContent;
  bool fullFetching;
  NewsFlowRetryGate fullGate;
  NewsFlowAdSite* adSite;
  bool unconfirmed;  // restored from the cache and not listed by the service since
  bool saved;        // in the "articles" document
  const char* parsedDateText;  // the "date_published" text last parsed
  int64_t parsedDate;
  uint32_t trackingURLCount;  // ad tracking URLs to fetch when the article is shown
  char** trackingURLs;
  NewsFlowLayoutEntry* layoutEntries;
  bool dead;  // measured 0 while a layout was adding it: dropped once the layout returns
};

// A view's hold on one article. The values are copied when the handle is made, so that
// feedback can name the article after it left the list or the engine went.
struct NewsFlowArticle {
  char* id;
  NewsFlow* engine;  // null once the engine is freed
  bool hasFeedId;
  int32_t feedId;
  char* contentProvider;
  bool hasAggregator;
  int32_t aggregatorId;
  char* countryCode;  // of the pair selected when the handle was made
  char* languageCode;
  char* category;
  char* url;
  uint32_t referenceCount;
  NewsFlowArticle* previous;  // the engine's live handles
  NewsFlowArticle* next;
};

// --- Handles: each getter answers a new handle (reference count 1) or null. ---
NewsFlowArticle* NewsFlow_getArticleById(NewsFlow* flow, const char* id);
NewsFlowArticle* NewsFlow_getArticleAtIndex(NewsFlow* flow, uint32_t index);
// x and y in the news area's pixels.
NewsFlowArticle* NewsFlow_getArticleAtPoint(NewsFlow* flow, uint32_t x, uint32_t y);
void NewsFlowArticle_retain(NewsFlowArticle* article);
// Null allowed. The last release frees the handle.
void NewsFlowArticle_release(NewsFlowArticle* article);
// The article's "url", or null once the engine is gone.
const char* NewsFlowArticle_getURL(NewsFlowArticle* article);
// A malloc'd copy of the article's "title", or null (engine or article gone, no title).
char* NewsFlowArticle_copyTitle(NewsFlowArticle* article);
// The article's index in the current layout, or -1.
int32_t NewsFlowArticle_getIndex(NewsFlowArticle* article);
const char* NewsFlowArticle_getId(NewsFlowArticle* article);
// Writes the article's page ("article-<id>.html", the page template expanded for it at that
// viewport size) into the cache and answers its URL (newly allocated), or null: not in the
// normal mode with a page template, the engine or the article gone, or the page not
// written. With select the article becomes the one shown (its preview event and tracking
// pixel, with the category code as its context).
char* NewsFlowArticle_writePage(NewsFlowArticle* article, bool select, const char* categoryCode,
                                uint32_t viewportWidth, uint32_t viewportHeight);

// --- Engine internals ---
// The handle of an item (reference count 1), or null when memory runs out.
NewsFlowArticle* NewsFlowArticle_create(NewsFlow* flow, NewsFlowItem* item);
// A handle of saved values that belongs to no engine (feedback read back at start).
NewsFlowArticle* NewsFlowArticle_createDetached(const char* id);

// The hash of the engine's keyed tables (articles, ad sites, ad images): h * 101 + c over
// the text's bytes.
uint32_t NewsFlow_hashText(const char* text);
// The article table: open addressing keyed by id.
NewsFlowItem* NewsFlow_findItem(NewsFlow* flow, const char* id);
bool NewsFlow_insertItem(NewsFlow* flow, NewsFlowItem* item);
void NewsFlow_removeItem(NewsFlow* flow, NewsFlowItem* item);
// An item holding the article (taken only on success), or null when it has no string id or
// memory runs out.
NewsFlowItem* NewsFlowItem_create(cJSON* properties, bool fromRefresh);
// Frees the item and what it holds in the engine and the cache (NewsFlow_freeArticle).
void NewsFlow_freeArticle(NewsFlow* flow, NewsFlowItem* item);
// Takes the item out of both layouts, the visible arrays and the list, then frees it.
void NewsFlow_dropArticle(NewsFlow* flow, NewsFlowItem* item);
// Every item, leaving the table empty.
void NewsFlow_freeArticles(NewsFlow* flow);
// Live handles lose their engine.
void NewsFlow_detachArticleHandles(NewsFlow* flow);

// The list reply after its state checks; body may be null (a 412 carries only the expected
// versions). False sends the request to its failure path (the gate's delay).
bool NewsFlow_installArticleList(NewsFlow* flow, NewsFlowListRequest* record, const char* body, size_t length,
                                 const char* expectedCategoriesVersion, const char* expectedTemplatesVersion,
                                 const char* expectedCountriesVersion);
// Writes the "articles" document: the first up-to-maximum confirmed items of the list.
void NewsFlow_writeArticlesDocument(NewsFlow* flow);
// The "articles" document found at start (only with the country list loaded); its items
// claim their pictures among the candidates.
void NewsFlow_loadArticlesDocument(NewsFlow* flow, NewsFlowCacheCandidates* candidates);

// A number of a document read as a double into a 64-bit time: false unless finite and
// within the years the engine can keep.
bool NewsFlowJSON_time(const cJSON* item, int64_t* value);

// The thumbnail's (or large image's) cache entry goes, kept while shutting down when the
// item is saved, and the item no longer counts it as cached.
void NewsFlow_dropPicture(NewsFlow* flow, NewsFlowItem* item, bool large);

// Retention lists: the item's node appended (false when memory runs out), or removed.
bool NewsFlowRetentionList_append(NewsFlow* flow, NewsFlowRetentionList* list, NewsFlowItem* item);
void NewsFlowRetentionList_remove(NewsFlow* flow, NewsFlowRetentionList* list, NewsFlowItem* item);
