/*
 * Builds the URLs of the news engine's requests, decides by retry gates when one may go out, and
 * handles the replies. A request function checks that none of its kind is in flight and that the
 * network is up, asks its gate, builds the URL, sets the in-flight mark and calls the platform.
 * The matching callback clears the mark, returns if NewsFlow_endRequest says the engine is being
 * destroyed, and otherwise takes the reply or asks for a wake-up after the gate's delay. The URLs
 * built here share requestBuilder, so one holds only until the next is built.
 */
#include "news/engine/news_flow_requests.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "news/engine/news_flow_articles.h"
#include "news/engine/news_flow_categories.h"
#include "news/engine/news_flow_feedback.h"
#include "news/engine/news_flow_later.h"
#include "news/engine/news_flow_templates.h"
#include "sdk/foundation/clock.h"
#include "sdk/foundation/url_escape.h"

namespace {

// Seconds to wait after the first, second, third, fourth and any later failed try in a row.
// NewsFlow_retryDelays indexes the rows by NewsFlowGateKind, so their order must stay that of the
// enum.
constexpr double kRetryDelays[kNewsFlowGateKindCount][5] = {
    {0.5, 1, 7, 25, 120},    // category list
    {0.5, 1, 7, 25, 120},    // country list
    {1, 5, 30, 60, 120},     // each template
    {10, 25, 60, 120, 180},  // feedback
    {0.5, 1, 10, 30, 120},   // article list
    {1, 2, 20, 60, 120},     // full article, per item
    {1, 2, 20, 60, 120},     // figure media, per entry
    {5, 10, 20, 30, 60},     // thumbnail, large image, category icon, per item
    {5, 10, 10, 30, 30},     // ad request, per ad site
    {10, 25, 60, 60, 60},    // tracking pixel, per slot
    {5, 10, 10, 30, 30},     // ad image, per ad
};

// The characters that go into a URL unescaped. Zero is tested apart because strchr also finds the
// terminator of its string and would let a zero byte through.
bool Unreserved(unsigned char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
         (c != 0 && std::strchr("-_.!~*'()", c));
}

// Now as whole seconds and microseconds since 1970.
void NowParts(int64_t* seconds, int32_t* microseconds) {
  double now = sdk::Clock::now();
  double whole = std::floor(now);
  int64_t s = int64_t(whole);
  // Rounding can reach a full second: a fraction of 0.9999997 gives 1000000, which is carried
  // below so that microseconds stay under 1000000.
  int64_t us = std::llround((now - whole) * 1e6);
  if (us >= 1000000) {
    s++;
    us -= 1000000;
  }
  *seconds = s;
  *microseconds = int32_t(us);
}

// Negative when the last try lies in the future. The microsecond difference may be negative by
// itself and the sum is still right: from 10 s 900000 to 12 s 100000 is 2000000 - 800000 =
// 1200000.
int64_t MicrosecondsSinceTry(const NewsFlowRetryGate* gate) {
  int64_t s;
  int32_t us;
  NowParts(&s, &us);
  return (s - gate->seconds) * 1000000 + (us - gate->microseconds);
}

// Compared in whole microseconds, so that a retry is allowed at its delay. A tick that the
// host's timer brings exactly at the delay may read the wall clock a little short of it
// (the timer runs on the monotonic clock, and seconds since 1970 are doubles whose
// rounding adds up as time moves): up to a millisecond short counts as on time, or the
// retry would wait for a tick nobody asked for.
// A last try in the future means the wall clock was set back: the delay counts as passed,
// or the retry would wait for as long as the clock jumped, with no tick asked for.
constexpr int64_t kTickTolerance = 1000;

// With a delay of 0.5 s the try is allowed from 499000 microseconds on; at 498999 it is still
// refused.
bool DelayPassed(const NewsFlowRetryGate* gate, const double* delays) {
  int64_t since = MicrosecondsSinceTry(gate);
  return since < 0 || since + kTickTolerance >= std::llround(NewsFlow_gateDelay(gate, delays) * 1e6);
}

void OnCategoryList(void* data, const char* contentType, int retryable, const char* error);
void OnCountries(void* data, const char* body, size_t length, int retryable, const char* error);
void OnTemplate(void* data, const char* body, size_t length, int retryable, const char* error);
void OnArticleList(void* data, const char* body, size_t length, int retryable, const char* error,
                   const char* expectedCategoriesVersion, const char* expectedTemplatesVersion,
                   const char* expectedCountriesVersion);
void OnFeedback(void* data, const char* body, size_t length, int retryable, const char* error);

// The record's owner is the in-flight mark, so a second call does nothing until OnTemplate has
// cleared it. The name is kept as a pointer, not copied, and must outlive the request; the callers
// here pass literals.
void StartTemplate(NewsFlow* flow, NewsFlowTemplateRequest* record, const char* name) {
  if (record->owner || !NewsFlow_retryGate(&record->gate, NewsFlow_retryDelays(kNewsFlowGateTemplate))) return;
  if (!NewsFlow_buildTemplateURL(flow, name)) return;
  record->owner = flow;
  record->name = name;
  flow->platform->getURL(flow->platform->userdata, flow->requestBuilder.text, kNewsFlowJSONAccept, OnTemplate, record);
}

void OnCategoryList(void* data, const char* /*contentType*/, int retryable, const char* error) {
  NewsFlow* flow = static_cast<NewsFlow*>(data);
  // The mark goes first: NewsFlow_endRequest can free the engine only once no request counts as
  // under way, and NewsFlow_requestCategories below would refuse to start while it is set.
  flow->categoriesInFlight = false;
  if (NewsFlow_endRequest(flow)) return;
  NewsFlow_noteFeedOutcome(flow, error, retryable);
  if (flow->categoriesAskAgain) {
    // The pair changed while the list was on its way: the entry holds the old pair's list.
    // The new pair's list is a first try of its own, or it would wait for a tick that
    // nothing asked for.
    flow->categoriesAskAgain = false;
    flow->categoriesGate.tries = 0;
    NewsFlow_requestCategories(flow);
  } else {
    // Read before the load so that NewsFlow_schedule is called only when the list arrives for the
    // first time, not for each later refresh of it.
    bool loadedBefore = flow->categoriesLoaded;
    // No body comes with this reply: the list is taken from the cache entry that
    // NewsFlow_requestCategories named. A list that fails to load is handled like a failed
    // request, though error is null.
    if (!error && NewsFlow_loadCategoryList(flow)) {
      flow->categoriesGate.tries = 0;
      if (!loadedBefore) NewsFlow_schedule(flow);
    } else {
      NewsFlow_recordFailure(flow, "the category list", error);
      // The gate counted this try when it let the request out, so the delay is that of the try
      // just failed: 0.5 s after the first, 1 s after the second.
      NewsFlow_wakeMeUp(flow,
                        NewsFlow_gateDelay(&flow->categoriesGate, NewsFlow_retryDelays(kNewsFlowGateCategories)));
    }
  }
  // Last, because it looks for requests still in flight: one started above for the new pair must
  // be seen.
  if (error) NewsFlow_timeOutIfUnreachable(flow);
}

void OnCountries(void* data, const char* body, size_t length, int retryable, const char* error) {
  NewsFlow* flow = static_cast<NewsFlow*>(data);
  flow->countriesInFlight = false;
  if (NewsFlow_endRequest(flow)) return;
  NewsFlow_noteFeedOutcome(flow, error, retryable);
  // A null body and a body that cannot be installed take the same path; in the second case error
  // may be null, and NewsFlow_recordFailure then supplies its own reason.
  if (!body || !NewsFlow_installCountries(flow, body, length)) {
    NewsFlow_recordFailure(flow, "the country list", error);
    NewsFlow_wakeMeUp(flow, NewsFlow_gateDelay(&flow->countriesGate, NewsFlow_retryDelays(kNewsFlowGateCountries)));
  }
  if (error) NewsFlow_timeOutIfUnreachable(flow);
}

void OnTemplate(void* data, const char* body, size_t length, int retryable, const char* error) {
  auto* record = static_cast<NewsFlowTemplateRequest*>(data);
  // The engine is reachable only through owner, so it is read before the mark is cleared.
  NewsFlow* flow = record->owner;
  record->owner = nullptr;
  if (NewsFlow_endRequest(flow)) return;
  NewsFlow_noteFeedOutcome(flow, error, retryable);
  if (!body || !NewsFlow_installTemplate(flow, record, body, length)) {
    NewsFlow_recordFailure(flow, "a template", error);
    NewsFlow_wakeMeUp(flow, NewsFlow_gateDelay(&record->gate, NewsFlow_retryDelays(kNewsFlowGateTemplate)));
  }
  if (error) NewsFlow_timeOutIfUnreachable(flow);
}

void OnArticleList(void* data, const char* body, size_t length, int retryable, const char* error,
                   const char* expectedCategoriesVersion, const char* expectedTemplatesVersion,
                   const char* expectedCountriesVersion) {
  auto* record = static_cast<NewsFlowListRequest*>(data);
  NewsFlow* flow = record->owner;
  record->owner = nullptr;
  if (NewsFlow_endRequest(flow)) return;
  NewsFlow_noteFeedOutcome(flow, error, retryable);
  // The state may have been changed since the request went out. Only a reply still marked normal
  // is installed; the other two are dropped, whatever they hold.
  if (record->state == kNewsFlowListTimedOut) {
    // Its listeners were told of the timeout already; only an empty list asks again.
    if (!flow->articleHead && !flow->categoryEmpty) NewsFlow_requestArticles(flow, false);
  } else if (record->state == kNewsFlowListStale) {
    // The next request starts as a first try and is not held back by the delay of the one that
    // went stale.
    record->gate.tries = 0;
    if (!flow->articleHead && !flow->categoryEmpty) NewsFlow_requestArticles(flow, false);
    if (record->page < 0 || record->reload)
      NewsFlow_eachListener(flow, [&](NewsFlowListener* l) {
        if (l->articlesUpdateFinished) l->articlesUpdateFinished(flow, l->userdata, false);
      });
  } else if (!NewsFlow_installArticleList(flow, record, body, length, expectedCategoriesVersion,
                                          expectedTemplatesVersion, expectedCountriesVersion)) {
    // NewsFlow_requestArticles cleared the wish for a reload when it sent this request; it is put
    // back so that the retry is a reload too.
    if (record->reload) flow->reloadPending = true;
    NewsFlow_recordFailure(flow, "an article list", error);
    NewsFlow_wakeMeUp(flow, NewsFlow_gateDelay(&record->gate, NewsFlow_retryDelays(kNewsFlowGateArticles)));
  }
  if (error) NewsFlow_timeOutIfUnreachable(flow);
}

void OnFeedback(void* data, const char* body, size_t length, int retryable, const char* /*error*/) {
  NewsFlow* flow = static_cast<NewsFlow*>(data);
  flow->feedbackInFlight = false;
  if (NewsFlow_endRequest(flow)) return;
  // True means nothing is left to retry for this reply; otherwise the engine is woken when the
  // feedback gate's delay is over.
  if (NewsFlow_acceptFeedbackReply(flow, body, length, retryable)) return;
  NewsFlow_wakeMeUp(flow, NewsFlow_gateDelay(&flow->feedbackGate, NewsFlow_retryDelays(kNewsFlowGateFeedback)));
}

}  // namespace

// Keeps one message, the latest, cut to fit lastFailure with its terminator. A null or empty
// reason means that the request itself succeeded but its reply was no use, as in "the country
// list: its reply could not be read".
void NewsFlow_recordFailure(NewsFlow* flow, const char* what, const char* reason) {
  std::snprintf(flow->lastFailure, sizeof flow->lastFailure, "%s: %s", what,
                reason && *reason ? reason : "its reply could not be read");
}

// --- String builders ---

bool NewsFlowStringBuilder_init(NewsFlowStringBuilder* builder, const char* base) {
  size_t length = std::strlen(base);
  // The terminator and 19 more characters fit after the base before the first append has to grow
  // the buffer.
  builder->text = static_cast<char*>(std::malloc(length + 20));
  if (!builder->text) return false;
  std::memcpy(builder->text, base, length + 1);
  builder->baseLength = uint32_t(length);
  builder->capacity = uint32_t(length + 20);
  return true;
}

// The builder is left zeroed, so a second free does no harm and a later append fails on the null
// text.
void NewsFlowStringBuilder_free(NewsFlowStringBuilder* builder) {
  std::free(builder->text);
  *builder = NewsFlowStringBuilder{};
}

// Writes at base + position and returns the position after the text. With a base of 30, position
// 10 and 5 bytes, they go to offsets 40 to 44, the terminator to 45, and 15 is returned. A failed
// position is passed on as failed, so callers chain appends and test only the last result. The
// text must not lie in the builder's own buffer, which may move.
uint32_t NewsFlowStringBuilder_append(NewsFlowStringBuilder* builder, uint32_t position, const char* text,
                                      size_t length) {
  if (position == kNewsFlowBuildFailed || !builder->text) return kNewsFlowBuildFailed;
  // Summed in 64 bits so that it cannot wrap at 32. The limit below also keeps a good position
  // from being mistaken for the failure value.
  uint64_t needed = uint64_t(builder->baseLength) + position + length + 1;
  if (needed >= kNewsFlowBuildFailed) return kNewsFlowBuildFailed;
  if (needed > builder->capacity) {
    // At least doubles, so that many small appends cause few reallocations: a capacity of 50
    // becomes 100 for 60 bytes needed, but 130 for 130.
    uint64_t capacity = std::max<uint64_t>(uint64_t(builder->capacity) * 2, needed);
    if (capacity >= kNewsFlowBuildFailed) capacity = needed;
    char* grown = static_cast<char*>(std::realloc(builder->text, capacity));
    // When realloc fails the old block is still valid and still the builder's, so the text built
    // so far stays and can be freed as usual.
    if (!grown) return kNewsFlowBuildFailed;
    builder->text = grown;
    builder->capacity = uint32_t(capacity);
  }
  char* at = builder->text + builder->baseLength + position;
  std::memcpy(at, text, length);
  at[length] = 0;
  return position + uint32_t(length);
}

uint32_t NewsFlowStringBuilder_appendText(NewsFlowStringBuilder* builder, uint32_t position, const char* text) {
  return NewsFlowStringBuilder_append(builder, position, text, std::strlen(text));
}

// Arguments are inserted as they are, without escaping; text that may hold reserved characters
// belongs in NewsFlowStringBuilder_appendEncoded.
uint32_t NewsFlowStringBuilder_appendFormat(NewsFlowStringBuilder* builder, uint32_t position, const char* format,
                                            ...) {
  char small[256];
  va_list arguments;
  va_start(arguments, format);
  int length = std::vsnprintf(small, sizeof(small), format, arguments);
  va_end(arguments);
  if (length < 0) return kNewsFlowBuildFailed;
  // vsnprintf returns the length of the full text even when it was cut, so up to 255 characters
  // are whole in the small buffer and longer ones are formatted again.
  if (size_t(length) < sizeof(small)) return NewsFlowStringBuilder_append(builder, position, small, size_t(length));
  char* large = static_cast<char*>(std::malloc(size_t(length) + 1));
  if (!large) return kNewsFlowBuildFailed;
  // The first pass used up the argument list, so it has to be started afresh.
  va_start(arguments, format);
  std::vsnprintf(large, size_t(length) + 1, format, arguments);
  va_end(arguments);
  uint32_t end = NewsFlowStringBuilder_append(builder, position, large, size_t(length));
  std::free(large);
  return end;
}

uint32_t NewsFlowStringBuilder_appendEncoded(NewsFlowStringBuilder* builder, uint32_t position, const char* text) {
  size_t length = std::strlen(text);
  char small[256];
  // The result is the full escaped length, even if the small buffer got less: "a b" needs 5 for
  // "a%20b". From 256 on, the text is escaped again into a buffer of the right size.
  size_t needed = NewsFlow_urlEncode(text, length, small, sizeof(small));
  if (needed < sizeof(small)) return NewsFlowStringBuilder_append(builder, position, small, needed);
  char* large = static_cast<char*>(std::malloc(needed + 1));
  if (!large) return kNewsFlowBuildFailed;
  NewsFlow_urlEncode(text, length, large, needed + 1);
  uint32_t end = NewsFlowStringBuilder_append(builder, position, large, needed);
  std::free(large);
  return end;
}

// Returns the length of the whole escaped text without terminator, like snprintf; a null out or
// zero capacity only measures. A result of capacity or more means the output was cut. With a
// capacity of 4, "a b" comes out as "a", since "a%2" would split an escape.
size_t NewsFlow_urlEncode(const char* bytes, size_t length, char* out, size_t capacity) {
  std::string encoded = sdk::PercentEscape(std::string_view(bytes, length), Unreserved);
  if (!out || capacity == 0) return encoded.size();
  // Never half an escape: every "%" of the text begins one, as "%" itself is escaped.
  const size_t at = sdk::PercentEscapedCutLength(encoded, std::min(encoded.size(), capacity - 1));
  std::memcpy(out, encoded.data(), at);
  out[at] = 0;
  return encoded.size();
}

// --- Retry gates ---

const double* NewsFlow_retryDelays(NewsFlowGateKind kind) { return kRetryDelays[kind]; }

int64_t NewsFlow_now() { return int64_t(std::floor(sdk::Clock::now())); }

// After n tries it is entry n - 1, held at the last: 1 gives entry 0, 3 gives entry 2, and 5 or 9
// gives entry 4. An untried gate also gives entry 0.
double NewsFlow_gateDelay(const NewsFlowRetryGate* gate, const double* delays) {
  uint32_t n = gate->tries;
  return delays[n == 0 ? 0 : std::min<uint32_t>(n - 1, 4)];
}

// Asks and books in one step: true means the try is counted and its time taken, so call it only
// when about to start the request. Since the count rises before the outcome is known, a success
// has to set tries back to 0.
bool NewsFlow_retryGate(NewsFlowRetryGate* gate, const double* delays) {
  if (gate->tries != 0 && !DelayPassed(gate, delays)) return false;
  NowParts(&gate->seconds, &gate->microseconds);
  // Stops at the maximum, as wrapping to 0 would read as never tried and drop the delay.
  if (gate->tries != UINT32_MAX) gate->tries++;
  return true;
}

// Whether a retry is due, without booking it. An untried gate is not due, although
// NewsFlow_retryGate would let it through.
bool NewsFlow_gateDue(const NewsFlowRetryGate* gate, const double* delays) {
  return gate->tries != 0 && DelayPassed(gate, delays);
}

// Sets only the time and leaves tries alone, so a wait can be measured from here without counting
// as a failed try.
void NewsFlow_stampGate(NewsFlowRetryGate* gate) { NowParts(&gate->seconds, &gate->microseconds); }

// Negative after the clock was set back, so callers must not take it for a plain duration.
double NewsFlow_secondsSinceTry(const NewsFlowRetryGate* gate) { return double(MicrosecondsSinceTry(gate)) / 1e6; }

// --- Fetch queues ---

bool NewsFlowFetchQueue_init(NewsFlowFetchQueue* queue, uint32_t capacity) {
  *queue = NewsFlowFetchQueue{};
  // The slots stay where they are for the queue's life and only the pointers in order are moved,
  // so a slot can serve as callback data while others finish. calloc leaves every owner null,
  // which means free.
  queue->slots = static_cast<NewsFlowFetchSlot*>(std::calloc(capacity, sizeof(NewsFlowFetchSlot)));
  queue->order = static_cast<NewsFlowFetchSlot**>(std::calloc(capacity, sizeof(NewsFlowFetchSlot*)));
  if (!queue->slots || !queue->order) {
    NewsFlowFetchQueue_free(queue);
    return false;
  }
  for (uint32_t i = 0; i < capacity; i++) queue->order[i] = &queue->slots[i];
  queue->capacity = capacity;
  return true;
}

void NewsFlowFetchQueue_free(NewsFlowFetchQueue* queue) {
  std::free(queue->slots);
  std::free(queue->order);
  *queue = NewsFlowFetchQueue{};
}

// Null when all slots are busy. The slot's gate is not reset: it still holds the times and tries
// of its earlier use.
NewsFlowFetchSlot* NewsFlowFetchQueue_take(NewsFlowFetchQueue* queue, NewsFlow* owner, void* target) {
  if (queue->count >= queue->capacity) return nullptr;
  NewsFlowFetchSlot* slot = queue->order[queue->count++];
  slot->owner = owner;
  slot->target = target;
  std::memset(slot->data, 0, sizeof(slot->data));
  return slot;
}

void NewsFlowFetchQueue_finish(NewsFlowFetchQueue* queue, NewsFlowFetchSlot* slot) {
  uint32_t at = 0;
  while (at < queue->count && queue->order[at] != slot) at++;
  // Finishing a slot twice changes nothing, because only the busy part is searched.
  if (at == queue->count) return;  // not busy
  // The busy ones after it move up one; the freed slot goes right behind them.
  std::memmove(&queue->order[at], &queue->order[at + 1], (queue->count - at - 1) * sizeof(NewsFlowFetchSlot*));
  // With A, B, C busy and D free, finishing A moves B and C up and puts A third: B, C, A, D with a
  // count of 2. The busy ones keep the order in which they were taken.
  queue->order[--queue->count] = slot;
  slot->owner = nullptr;
  slot->target = nullptr;
}

// --- Request builders ---

bool NewsFlow_buildCategoriesURL(NewsFlow* flow) {
  // Each append takes the previous result as its position, so a failure anywhere reaches the test
  // at the end.
  NewsFlowStringBuilder* b = &flow->requestBuilder;
  uint32_t p = NewsFlowStringBuilder_appendFormat(b, 0, "category/list?client=%s&language=%s&include=top&size=%u",
                                                  kNewsFlowClientId, flow->locale, flow->iconSize);
  if (NewsFlowCountryLanguage* pair = flow->currentCountryLanguage) {
    p = NewsFlowStringBuilder_appendText(b, p, "&country_language=");
    p = NewsFlowStringBuilder_appendEncoded(b, p, pair->country.code);
    p = NewsFlowStringBuilder_appendText(b, p, ":");
    p = NewsFlowStringBuilder_appendEncoded(b, p, pair->language.code);
  }
  return p != kNewsFlowBuildFailed;
}

bool NewsFlow_buildCountriesURL(NewsFlow* flow) {
  return NewsFlowStringBuilder_appendFormat(&flow->requestBuilder, 0, "country_language/list?language=%s",
                                            flow->locale) != kNewsFlowBuildFailed;
}

bool NewsFlow_buildTemplateURL(NewsFlow* flow, const char* name) {
  return NewsFlowStringBuilder_appendFormat(&flow->requestBuilder, 0, "resource/fetch?name=%s&client=%s&language=%s",
                                            name, kNewsFlowClientId, flow->locale) != kNewsFlowBuildFailed;
}

bool NewsFlow_buildArticlesURL(NewsFlow* flow, int32_t page) {
  NewsFlowStringBuilder* b = &flow->requestBuilder;
  uint32_t p =
      NewsFlowStringBuilder_appendFormat(b, 0, "suggestions/list?page=%d&count=%u", page, kNewsFlowArticlesPerPage);
  if (NewsFlowCountryLanguage* pair = flow->currentCountryLanguage) {
    p = NewsFlowStringBuilder_appendText(b, p, "&country=");
    p = NewsFlowStringBuilder_appendEncoded(b, p, pair->country.code);
    p = NewsFlowStringBuilder_appendText(b, p, "&language=");
    p = NewsFlowStringBuilder_appendEncoded(b, p, pair->language.code);
  }
  NewsFlowCategory* category = flow->currentCategory;
  // Top stories are what the service gets asked for without a category, so "top" is not sent; the
  // hint is added only in that case, or when no category is chosen.
  if (category && std::strcmp(category->code, "top") != 0) {
    p = NewsFlowStringBuilder_appendText(b, p, "&category=");
    p = NewsFlowStringBuilder_appendEncoded(b, p, category->code);
  } else if (flow->categoryHint) {
    p = NewsFlowStringBuilder_appendText(b, p, "&hint=");
    p = NewsFlowStringBuilder_appendEncoded(b, p, flow->categoryHint);
  }
  // Negative pages belong to a refresh and carry its stamp, positive ones carry the list's: page
  // -2 sends refreshStamp, page 2 sends listStamp. Page 0 has no stamp.
  if (page != 0)
    p = NewsFlowStringBuilder_appendFormat(b, p, "&start=%lld",
                                           static_cast<long long>(page < 0 ? flow->refreshStamp : flow->listStamp));
  const struct {
    const char* key;
    const char* value;
  } versions[] = {
      {"&vcat=", flow->categoriesVersion}, {"&vres=", flow->templatesVersion}, {"&vco=", flow->countriesVersion}};
  for (const auto& version : versions) {
    // A version not yet known is left out rather than sent empty.
    if (!version.value) continue;
    p = NewsFlowStringBuilder_appendText(b, p, version.key);
    p = NewsFlowStringBuilder_appendEncoded(b, p, version.value);
  }
  p = NewsFlowStringBuilder_appendText(b, p, "&format=1");
  return p != kNewsFlowBuildFailed;
}

bool NewsFlow_buildFullArticleURL(NewsFlow* flow, const char* articleId, const char* token) {
  NewsFlowStringBuilder* b = &flow->requestBuilder;
  uint32_t p = NewsFlowStringBuilder_appendText(b, 0, "suggestions/article/");
  // Escaped because the id is one path segment: a "/" in it becomes "%2F" and does not start
  // another.
  p = NewsFlowStringBuilder_appendEncoded(b, p, articleId);
  p = NewsFlowStringBuilder_appendText(b, p, "?kind=full&token=");
  p = NewsFlowStringBuilder_appendEncoded(b, p, token);
  return p != kNewsFlowBuildFailed;
}

// The name differs by locale and pair, so lists of different editions do not replace each other.
// For locale "en" with GB and en it is "en_GB_en_" and the client id; without a pair, "en_" and
// the client id.
bool NewsFlow_buildCategoryListName(NewsFlow* flow) {
  NewsFlowStringBuilder* b = &flow->categoryListNameBuilder;
  uint32_t p = NewsFlowStringBuilder_appendText(b, 0, flow->locale);
  p = NewsFlowStringBuilder_appendText(b, p, "_");
  if (NewsFlowCountryLanguage* pair = flow->currentCountryLanguage) {
    p = NewsFlowStringBuilder_appendEncoded(b, p, pair->country.code);
    p = NewsFlowStringBuilder_appendText(b, p, "_");
    p = NewsFlowStringBuilder_appendEncoded(b, p, pair->language.code);
    p = NewsFlowStringBuilder_appendText(b, p, "_");
  }
  return NewsFlowStringBuilder_appendText(b, p, kNewsFlowClientId) != kNewsFlowBuildFailed;
}

// --- Requests ---

NewsTemplate* NewsFlow_tileTemplate(const NewsFlow* flow) {
  return flow->overviewMode ? flow->previewTileTemplate : flow->simpleTileTemplate;
}

void NewsFlow_requestCategories(NewsFlow* flow) {
  // The URL needs the icon size, and the countries come first because the chosen pair goes into
  // both the URL and the cache name. These tests precede the gate so that a call that cannot send
  // uses up no try.
  if (flow->destroyWhenIdle || flow->categoriesInFlight || !flow->networkAvailable || !flow->iconSize ||
      !flow->countriesLoaded)
    return;
  if (!NewsFlow_retryGate(&flow->categoriesGate, NewsFlow_retryDelays(kNewsFlowGateCategories))) return;
  // The name has its own builder, as both texts are handed over in the same call.
  if (!NewsFlow_buildCategoryListName(flow) || !NewsFlow_buildCategoriesURL(flow)) return;
  flow->categoriesInFlight = true;
  flow->categoriesNeedRequest = false;
  flow->platform->addCacheURL(flow->platform->userdata, flow->requestBuilder.text, kNewsFlowJSONAccept,
                              flow->categoryListNameBuilder.text, OnCategoryList, flow);
}

void NewsFlow_requestCountries(NewsFlow* flow) {
  if (flow->destroyWhenIdle || flow->countriesInFlight || !flow->networkAvailable) return;
  if (!NewsFlow_retryGate(&flow->countriesGate, NewsFlow_retryDelays(kNewsFlowGateCountries))) return;
  // Cleared only after the gate has agreed, so a call that came too early leaves the need for a
  // request standing.
  flow->nextCountriesCheck = 0;
  flow->countriesNeedRequest = false;
  if (!NewsFlow_buildCountriesURL(flow)) return;
  flow->countriesInFlight = true;
  flow->platform->getURL(flow->platform->userdata, flow->requestBuilder.text, kNewsFlowJSONAccept, OnCountries, flow);
}

void NewsFlow_requestTemplates(NewsFlow* flow) {
  if (flow->destroyWhenIdle || !flow->networkAvailable) return;
  // Slot 0 serves whichever tile template the mode needs, and the two share its gate. After a mode
  // change the other template cannot be asked for until the running request has ended; slot 1 is
  // for the page template only.
  if (flow->overviewMode) {
    if (!flow->previewTileTemplate) StartTemplate(flow, &flow->templateRequests[0], "article-box-preview");
    return;
  }
  if (!flow->simpleTileTemplate) StartTemplate(flow, &flow->templateRequests[0], "article-box-simple");
  if (!flow->pageTemplate) StartTemplate(flow, &flow->templateRequests[1], "article-preview");
}

void NewsFlow_requestArticles(NewsFlow* flow, bool prefetch) {
  if (flow->destroyWhenIdle || flow->articleRequest.owner) return;
  if (flow->restoredFromCache && prefetch) return;
  if (!flow->networkAvailable) {
    // A wait already begun is left as it is; stamping it again on each call would keep pushing the
    // timeout back.
    if (prefetch || flow->waitingState != kNewsFlowNotWaiting) return;
    // The first page is wanted: wait for the network, and time out if it stays away.
    flow->waitingState = kNewsFlowWaitingForNetwork;
    // Marks the start of the wait without counting a try, so the first request after the network
    // returns is not delayed by it.
    NewsFlow_stampGate(&flow->articleRequest.gate);
    NewsFlow_wakeMeUp(flow, flow->waitForNews);
    return;
  }
  // Articles come last: they need the category, the country pair and the template that draws a
  // tile.
  if (!flow->categoriesLoaded || !flow->countriesLoaded || !NewsFlow_tileTemplate(flow)) return;
  NewsFlowListRequest* record = &flow->articleRequest;
  if (!NewsFlow_retryGate(&record->gate, NewsFlow_retryDelays(kNewsFlowGateArticles))) return;
  bool reload = false;
  int32_t page;
  // Refresh pages go before a reload, and a reload before the next page. A counter of 3 asks for
  // page -3; a pending reload then has to wait until the counter is 0 again.
  if (flow->refreshPageCounter != 0) {
    page = -flow->refreshPageCounter;
  } else if (flow->reloadPending) {
    flow->reloadPending = false;
    page = 0;
    reload = true;
  } else {
    page = flow->nextPage;
  }
  if (page < -666 || page > 666) return;
  if (!NewsFlow_buildArticlesURL(flow, page)) return;
  record->owner = flow;
  // Written anew for each request, since the record is reused and may still hold the stale or
  // timed-out mark of the last one.
  record->state = kNewsFlowListNormal;
  record->page = page;
  record->reload = reload;
  flow->platform->getList(flow->platform->userdata, flow->requestBuilder.text, kNewsFlowJSONAccept, OnArticleList,
                          record);
}

void NewsFlow_sendFeedback(NewsFlow* flow) {
  if (flow->destroyWhenIdle || flow->feedbackInFlight || !flow->networkAvailable) return;
  // Tested before the gate: with nothing to send, no try is counted and no delay begins.
  if (!flow->pendingFeedback && !flow->feedbackQueue) return;
  if (!NewsFlow_retryGate(&flow->feedbackGate, NewsFlow_retryDelays(kNewsFlowGateFeedback))) return;
  // The pending request is the whole URL, sent again unchanged until it is done with.
  if (!NewsFlow_prepareFeedback(flow)) return;
  flow->feedbackInFlight = true;
  flow->platform->getURL(flow->platform->userdata, flow->pendingFeedback, nullptr, OnFeedback, flow);
}
