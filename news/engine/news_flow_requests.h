// The engine's requests to the news service: the string builders the URLs are made in,
// the URL encoding, the retry gates with the delays of every request kind, the fetch-slot
// queues, the request builders and the completions of the document requests.
//
// Every failed request is tried again through its retry gate: a try count and a table of
// five delays, the last repeating. After a failure the engine asks wakeMeUp for the delay
// of the gate's try count, so that a tick comes back when the retry is allowed.
#pragma once

#include <cstdarg>
#include <cstddef>
#include <cstdint>

#include "news/engine/news_flow_record.h"

inline constexpr char kNewsFlowClientId[] = "18";
inline constexpr char kNewsFlowJSONAccept[] = "application/json;version=1";
inline constexpr char kNewsFlowImageAccept[] = "image/*";
inline constexpr uint32_t kNewsFlowArticlesPerPage = 20;
// What a builder answers once an append ran out of memory; every later append keeps it.
inline constexpr uint32_t kNewsFlowBuildFailed = UINT32_MAX;

// --- String builders ---
// A builder with the base text and room for 20 more bytes; false when memory runs out.
bool NewsFlowStringBuilder_init(NewsFlowStringBuilder* builder, const char* base);
void NewsFlowStringBuilder_free(NewsFlowStringBuilder* builder);
// Writes `length` bytes at base + position; the position after them.
uint32_t NewsFlowStringBuilder_append(NewsFlowStringBuilder* builder, uint32_t position, const char* text,
                                      size_t length);
uint32_t NewsFlowStringBuilder_appendText(NewsFlowStringBuilder* builder, uint32_t position, const char* text);
uint32_t NewsFlowStringBuilder_appendFormat(NewsFlowStringBuilder* builder, uint32_t position, const char* format,
                                            ...) __attribute__((format(printf, 3, 4)));
// The text URL-encoded (NewsFlow_urlEncode).
uint32_t NewsFlowStringBuilder_appendEncoded(NewsFlowStringBuilder* builder, uint32_t position, const char* text);

// --- Retry gates ---
enum NewsFlowGateKind : uint8_t {
  kNewsFlowGateCategories,
  kNewsFlowGateCountries,
  kNewsFlowGateTemplate,
  kNewsFlowGateFeedback,
  kNewsFlowGateArticles,
  kNewsFlowGateFullArticle,
  kNewsFlowGateFigure,
  kNewsFlowGateImage,  // thumbnails, large images and category icons
  kNewsFlowGateAd,
  kNewsFlowGateTrackingPixel,
  kNewsFlowGateAdImage,
  kNewsFlowGateKindCount
};
// The five delays of a kind, in seconds; the fifth repeats for later tries.
const double* NewsFlow_retryDelays(NewsFlowGateKind kind);
// A try is allowed when the gate was never tried or the delay of its try count has
// passed since the last try; an allowed try is recorded (now, count + 1).
bool NewsFlow_retryGate(NewsFlowRetryGate* gate, const double* delays);
// Tried and failed, and the delay of its try count has passed.
bool NewsFlow_gateDue(const NewsFlowRetryGate* gate, const double* delays);
// The delay before the next try, for a gate that failed at least once.
double NewsFlow_gateDelay(const NewsFlowRetryGate* gate, const double* delays);
// Stamps the gate's time with now, keeping its count.
void NewsFlow_stampGate(NewsFlowRetryGate* gate);
// Seconds since the gate's last try.
double NewsFlow_secondsSinceTry(const NewsFlowRetryGate* gate);
// Now, in whole seconds since 1970.
int64_t NewsFlow_now();

// --- Fetch queues ---
bool NewsFlowFetchQueue_init(NewsFlowFetchQueue* queue, uint32_t capacity);
void NewsFlowFetchQueue_free(NewsFlowFetchQueue* queue);
// A free slot made busy for the engine and target, or null when all are busy.
NewsFlowFetchSlot* NewsFlowFetchQueue_take(NewsFlowFetchQueue* queue, NewsFlow* owner, void* target);
// The slot's fetch ended: it is freed and moved behind the busy ones.
void NewsFlowFetchQueue_finish(NewsFlowFetchQueue* queue, NewsFlowFetchSlot* slot);

// --- Request builders: each writes its URL into the request builder; false when memory
// ran out. ---
bool NewsFlow_buildCategoriesURL(NewsFlow* flow);
bool NewsFlow_buildCountriesURL(NewsFlow* flow);
bool NewsFlow_buildTemplateURL(NewsFlow* flow, const char* name);
bool NewsFlow_buildArticlesURL(NewsFlow* flow, int32_t page);
bool NewsFlow_buildFullArticleURL(NewsFlow* flow, const char* articleId, const char* token);
// The category-list cache entry's name, into the category-list name builder.
bool NewsFlow_buildCategoryListName(NewsFlow* flow);

// --- Requests ---
// Keeps "<what>: <reason>" (reason null: its reply could not be read) as the feed's last
// failure, cut to fit.
void NewsFlow_recordFailure(NewsFlow* flow, const char* what, const char* reason);
void NewsFlow_requestCategories(NewsFlow* flow);
void NewsFlow_requestCountries(NewsFlow* flow);
void NewsFlow_requestTemplates(NewsFlow* flow);
void NewsFlow_requestArticles(NewsFlow* flow, bool prefetch);
void NewsFlow_sendFeedback(NewsFlow* flow);

// The tile template of the engine's mode.
NewsTemplate* NewsFlow_tileTemplate(const NewsFlow* flow);
