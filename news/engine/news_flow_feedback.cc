/*
 * Queues reading events of articles, turns them into request text and keeps what is unsent in the
 * cache entry "feedback". An event enters at the head of a singly linked queue, newest first, and
 * holds a reference to its article until it is recycled. Preparing a request moves events out of
 * the queue into one text, pendingFeedback, which stays until a reply accepts or finally refuses
 * it; only then is the next request built from the queue. Saving writes both the pending text and
 * the queue, and loading puts them back behind whatever has been queued in the meantime. The code
 * that links or unlinks events must keep feedbackCount equal to the queue's length, because
 * trimming relies on it.
 */
#include "news/engine/news_flow_feedback.h"

#include <cstdlib>
#include <cstring>
#include <ctime>

#include "news/engine/news_flow.h"
#include "news/engine/news_flow_articles.h"
#include "news/engine/news_flow_categories.h"
#include "news/engine/news_flow_json.h"
#include "news/engine/news_flow_later.h"
#include "news/engine/news_flow_requests.h"
#include "sdk/foundation/log.h"

namespace {

// Bounds the free list only, not the queue: with five events already spare, a sixth recycled one
// goes back to the heap.
constexpr uint32_t kSpareEvents = 5;
constexpr char kFeedbackPath[] = "feedback/add?";

// Maps a category id to the context that decides the query's m value: null gives unknown and no m
// at all, "top" gives m=t, and any other id, such as "tech", gives m=c.
uint32_t ContextOf(const char* category) {
  if (!category) return kNewsFlowContextUnknown;
  return std::strcmp(category, "top") == 0 ? kNewsFlowContextTopStories : kNewsFlowContextCategory;
}

// Ends an event's use. The caller must have unlinked it first, because next is overwritten here to
// chain it into the free list. The article reference is dropped at once, so spare events hold no
// article.
void Recycle(NewsFlow* flow, NewsFlowFeedbackEvent* event) {
  NewsFlowArticle_release(event->article);
  event->article = nullptr;
  if (flow->freeFeedbackCount < kSpareEvents) {
    event->next = flow->freeFeedbackEvents;
    flow->freeFeedbackEvents = event;
    flow->freeFeedbackCount++;
  } else {
    std::free(event);
  }
}

// Takes a spare event if there is one and allocates otherwise. The result is null when memory runs
// out, and the caller has to fill in the article before the event is queued.
NewsFlowFeedbackEvent* NewEvent(NewsFlow* flow) {
  NewsFlowFeedbackEvent* event = flow->freeFeedbackEvents;
  if (event) {
    flow->freeFeedbackEvents = event->next;
    flow->freeFeedbackCount--;
  } else {
    event = static_cast<NewsFlowFeedbackEvent*>(std::malloc(sizeof(NewsFlowFeedbackEvent)));
  }
  // A spare event still carries its old time, kind, context and free list link, so it is reset
  // before reuse.
  if (event) *event = NewsFlowFeedbackEvent{};
  return event;
}

// Past the most the queue holds, the oldest events go (the last ones of the list).
void TrimQueue(NewsFlow* flow) {
  if (flow->feedbackCount <= kNewsFlowFeedbackQueueMaximum) return;
  // Taken before feedbackCount is reset below, since the log message needs the difference.
  uint32_t dropped = flow->feedbackCount - kNewsFlowFeedbackQueueMaximum;
  NewsFlowFeedbackEvent** link = &flow->feedbackQueue;
  // Walks to the link that follows the last event to keep. Were the maximum 3 with 5 events
  // queued, link would end at the third event's next field, and the loop below would cut off the
  // fourth and fifth. The walk has no null check: it relies on feedbackCount being true.
  for (uint32_t i = 0; i < kNewsFlowFeedbackQueueMaximum; i++) link = &(*link)->next;
  while (NewsFlowFeedbackEvent* event = *link) {
    *link = event->next;
    Recycle(flow, event);
  }
  flow->feedbackCount = kNewsFlowFeedbackQueueMaximum;
  sdk::Log::write("news: the feedback queue holds %u events at most; the %u oldest were dropped",
                  kNewsFlowFeedbackQueueMaximum, dropped);
}

// Puts a new event at the head, which keeps the queue newest first, and trims afterwards so that
// the event given up is the oldest one. If no event can be allocated, the report is dropped
// without a message.
void Report(NewsFlow* flow, NewsFlowArticle* article, uint32_t kind, uint32_t context) {
  NewsFlowFeedbackEvent* event = NewEvent(flow);
  if (!event) return;
  // The event may outlive the caller's own reference, so it takes one of its own, which Recycle or
  // NewsFlow_freeFeedback gives back.
  NewsFlowArticle_retain(article);
  event->article = article;
  event->time = NewsFlow_now();
  event->kind = kind;
  event->context = context;
  event->next = flow->feedbackQueue;
  flow->feedbackQueue = event;
  flow->feedbackCount++;
  TrimQueue(flow);
  NewsFlow_sendFeedback(flow);
}

// A null value leaves out the whole pair, while an empty one still writes its key. The key is
// written as it stands, so it has to be a literal that already includes "&" and "=".
uint32_t AppendValue(NewsFlowStringBuilder* b, uint32_t p, const char* key, const char* value) {
  if (!value) return p;
  p = NewsFlowStringBuilder_appendText(b, p, key);
  return NewsFlowStringBuilder_appendEncoded(b, p, value);
}

// One event's query. Every value from the service or the article is URL-encoded.
uint32_t AppendEvent(NewsFlowStringBuilder* b, uint32_t p, const NewsFlowFeedbackEvent* event, bool first) {
  const NewsFlowArticle* article = event->article;
  // Every event opens with its k value, which marks where one event ends and the next begins in a
  // query of several. A preview of a1 from the top category starts "k=c&m=t&a=a1&t=".
  p = NewsFlowStringBuilder_appendText(b, p, first ? "k=" : "&k=");
  p = NewsFlowStringBuilder_appendText(b, p, event->kind == kNewsFlowFeedbackFull ? "f" : "c");
  if (event->context != kNewsFlowContextUnknown)
    p = NewsFlowStringBuilder_appendText(b, p, event->context == kNewsFlowContextTopStories ? "&m=t" : "&m=c");
  p = AppendValue(b, p, "&a=", article->id);
  time_t time = time_t(event->time);
  struct tm utc {};
  char stamp[32] = "";
  // The stamp is in UTC to the minute: 1767225000 becomes 20251231T2350Z. If the time can't be
  // converted, the stamp stays empty and t is sent without a value.
  if (gmtime_r(&time, &utc)) std::strftime(stamp, sizeof(stamp), "%Y%m%dT%H%MZ", &utc);
  p = NewsFlowStringBuilder_appendText(b, p, "&t=");
  p = NewsFlowStringBuilder_appendText(b, p, stamp);
  p = AppendValue(b, p, "&g=", article->category);
  p = AppendValue(b, p, "&c=", article->countryCode);
  p = AppendValue(b, p, "&l=", article->languageCode);
  if (article->hasFeedId) p = NewsFlowStringBuilder_appendFormat(b, p, "&s=%d", article->feedId);
  p = AppendValue(b, p, "&p=", article->contentProvider);
  if (article->hasAggregator) p = NewsFlowStringBuilder_appendFormat(b, p, "&ag=%d", article->aggregatorId);
  return p;
}

// Absent is fine, but present with another type is not: a "country" that is JSON null fails,
// because the item exists and is no string.
bool OptionalOfType(const cJSON* object, const char* key, cJSON_bool (*isType)(const cJSON*)) {
  const cJSON* item = cJSON_GetObjectItemCaseSensitive(object, key);
  return !item || isType(item);
}

// The range check is what lets RestoreEvent narrow the same numbers to int32_t without loss. The
// value itself is not needed here.
bool OptionalInteger(const cJSON* object, const char* key) {
  const cJSON* item = cJSON_GetObjectItemCaseSensitive(object, key);
  int64_t value;
  return !item || NewsFlowJSON_integer(item, INT32_MIN, INT32_MAX, &value);
}

// Decides whether a saved event can be restored. RestoreEvent compares the type without a null
// check, so an element must pass here first. The id must not be empty, the timestamp not zero, and
// the type exactly "preview" or "full".
bool ValidEvent(const cJSON* element) {
  const char* id = NewsFlowJSON_string(element, "id");
  const char* type = NewsFlowJSON_string(element, "type");
  const char* context = NewsFlowJSON_string(element, "context");
  int64_t time;
  if (!cJSON_IsObject(element) || !id || !*id ||
      !NewsFlowJSON_time(cJSON_GetObjectItemCaseSensitive(element, "timestamp"), &time) || time == 0 || !type ||
      (std::strcmp(type, "preview") != 0 && std::strcmp(type, "full") != 0))
    return false;
  // The type is checked apart from the text, so that a context that is present but not a string
  // refuses the event instead of passing as a missing one.
  if (!OptionalOfType(element, "context", cJSON_IsString) ||
      (context && std::strcmp(context, "topstories") != 0 && std::strcmp(context, "category") != 0))
    return false;
  for (const char* key : {"contentProvider", "country", "language", "category", "url"})
    if (!OptionalOfType(element, key, cJSON_IsString)) return false;
  return OptionalInteger(element, "feedid") && OptionalInteger(element, "aggregator");
}

// A restored event: its handle carries the saved values and belongs to no engine.
NewsFlowFeedbackEvent* RestoreEvent(NewsFlow* flow, const cJSON* element) {
  NewsFlowArticle* article = NewsFlowArticle_createDetached(NewsFlowJSON_string(element, "id"));
  NewsFlowFeedbackEvent* event = article ? NewEvent(flow) : nullptr;
  // Reached when either the article or the event could not be made. An article that was made is
  // released here, since no event has taken it over.
  if (!event) {
    NewsFlowArticle_release(article);
    return nullptr;
  }
  int64_t number = 0;
  NewsFlowJSON_time(cJSON_GetObjectItemCaseSensitive(element, "timestamp"), &number);
  event->time = number;
  // The event takes over the reference that came with the new article, so there is no retain here
  // as there is in Report.
  event->article = article;
  event->kind = std::strcmp(NewsFlowJSON_string(element, "type"), "full") == 0 ? kNewsFlowFeedbackFull
                                                                               : kNewsFlowFeedbackPreview;
  const char* context = NewsFlowJSON_string(element, "context");
  event->context = !context ? kNewsFlowContextUnknown
                            : !std::strcmp(context, "topstories") ? kNewsFlowContextTopStories
                                                                  : kNewsFlowContextCategory;
  // A missing number leaves the has flag unset, so AppendEvent and AddEventToArray leave the field
  // out again instead of writing 0.
  if (NewsFlowJSON_integer(cJSON_GetObjectItemCaseSensitive(element, "feedid"), INT32_MIN, INT32_MAX, &number)) {
    article->hasFeedId = true;
    article->feedId = int32_t(number);
  }
  if (NewsFlowJSON_integer(cJSON_GetObjectItemCaseSensitive(element, "aggregator"), INT32_MIN, INT32_MAX, &number)) {
    article->hasAggregator = true;
    article->aggregatorId = int32_t(number);
  }
  article->contentProvider = NewsFlow_copyText(NewsFlowJSON_string(element, "contentProvider"));
  article->countryCode = NewsFlow_copyText(NewsFlowJSON_string(element, "country"));
  article->languageCode = NewsFlow_copyText(NewsFlowJSON_string(element, "language"));
  article->category = NewsFlow_copyText(NewsFlowJSON_string(element, "category"));
  article->url = NewsFlow_copyText(NewsFlowJSON_string(element, "url"));
  return event;
}

// Writes one event in the form ValidEvent accepts, so the keys and words in both must change
// together. Unknown context and null texts are left out, not written as null, which the check
// would refuse.
bool AddEventToArray(cJSON* queue, const NewsFlowFeedbackEvent* event) {
  const NewsFlowArticle* article = event->article;
  cJSON* entry = cJSON_CreateObject();
  // Until it is added, the entry belongs to this function and has to be deleted here. Afterwards
  // the queue's document owns it, so a later failure only returns false and the caller deletes the
  // whole document.
  if (!entry || !cJSON_AddItemToArray(queue, entry)) {
    cJSON_Delete(entry);
    return false;
  }
  bool ok = cJSON_AddStringToObject(entry, "id", article->id) &&
            cJSON_AddNumberToObject(entry, "timestamp", double(event->time)) &&
            cJSON_AddStringToObject(entry, "type", event->kind == kNewsFlowFeedbackFull ? "full" : "preview");
  if (ok && event->context != kNewsFlowContextUnknown)
    ok = cJSON_AddStringToObject(entry, "context",
                                 event->context == kNewsFlowContextTopStories ? "topstories" : "category");
  if (ok && article->hasFeedId) ok = cJSON_AddNumberToObject(entry, "feedid", article->feedId);
  if (ok && article->hasAggregator) ok = cJSON_AddNumberToObject(entry, "aggregator", article->aggregatorId);
  const struct {
    const char* key;
    const char* value;
  } texts[] = {{"contentProvider", article->contentProvider}, {"country", article->countryCode},
               {"language", article->languageCode},           {"category", article->category},
               {"url", article->url}};
  for (const auto& text : texts)
    if (ok && text.value) ok = cJSON_AddStringToObject(entry, text.key, text.value);
  return ok;
}

}  // namespace

// Counts a preview only in overview mode, while NewsFlowArticle_markShown counts one only outside
// it, so the two never both report for the same mode. The context comes from the engine's current
// category. An article without an engine, such as a restored one, reports nothing.
void NewsFlowArticle_reportPreview(NewsFlowArticle* article) {
  NewsFlow* flow = article ? article->engine : nullptr;
  if (!flow || !flow->overviewMode) return;
  Report(flow, article, kNewsFlowFeedbackPreview,
         NewsFlowCategory_isTop(flow->currentCategory) ? kNewsFlowContextTopStories : kNewsFlowContextCategory);
}

void NewsFlowArticle_reportFull(NewsFlowArticle* article, const char* category) {
  NewsFlow* flow = article ? article->engine : nullptr;
  if (flow) Report(flow, article, kNewsFlowFeedbackFull, ContextOf(category));
}

// Makes the article the selected one, queues its tracking pixels and, outside overview mode,
// reports a preview. The work on the selection is skipped when the same article is shown again,
// but the preview is reported on each call.
void NewsFlowArticle_markShown(NewsFlowArticle* article, const char* category) {
  NewsFlow* flow = article ? article->engine : nullptr;
  if (!flow) return;
  if (!flow->selectedArticleId || std::strcmp(flow->selectedArticleId, article->id) != 0) {
    // Copied before the old id is freed, so that a failed allocation leaves the previous selection
    // whole.
    char* id = NewsFlow_copyText(article->id);
    if (id) {
      std::free(flow->selectedArticleId);
      flow->selectedArticleId = id;
      flow->aroundSelected.valid = false;
      if (flow->areaKnown) NewsFlow_schedule(flow);
    }
  }
  if (NewsFlowItem* item = NewsFlow_findItem(flow, article->id)) {
    if (flow->pageTemplateShowsAds) {
      for (uint32_t i = 0; i < item->trackingURLCount; i++) {
        NewsFlow_addTrackingPixel(flow, item->trackingURLs[i]);
        std::free(item->trackingURLs[i]);
      }
      // The list is emptied once its pixels are queued, so showing the article again does not add
      // them a second time.
      std::free(item->trackingURLs);
      item->trackingURLs = nullptr;
      item->trackingURLCount = 0;
    }
    const cJSON* tracker = cJSON_GetObjectItemCaseSensitive(item->properties, "tracker");
    if (const char* preview = NewsFlowJSON_string(tracker, "preview")) NewsFlow_addTrackingPixel(flow, preview);
  }
  if (!flow->overviewMode) Report(flow, article, kNewsFlowFeedbackPreview, ContextOf(category));
  // The first article shown after a start from the cache ends the restored state. The flag is
  // cleared before scheduling, and later calls skip this step.
  if (flow->restoredFromCache) {
    flow->restoredFromCache = false;
    NewsFlow_schedule(flow);
  }
}

// Makes sure there is a request text to send and returns false when there is none. A pending text
// is kept unchanged, so a retry repeats the same events and newer ones wait in the queue.
bool NewsFlow_prepareFeedback(NewsFlow* flow) {
  if (flow->pendingFeedback) return true;
  if (!flow->feedbackQueue) return false;
  // Events are taken newest first until the query reaches the length; the event that
  // crosses it is the last one.
  NewsFlowStringBuilder* b = &flow->requestBuilder;
  uint32_t p = NewsFlowStringBuilder_appendText(b, 0, kFeedbackPath);
  uint32_t taken = 0;
  for (NewsFlowFeedbackEvent* event = flow->feedbackQueue; event && p != kNewsFlowBuildFailed &&
                                                           p < kNewsFlowFeedbackQueryLength;
       event = event->next, taken++)
    p = AppendEvent(b, p, event, taken == 0);
  if (p == kNewsFlowBuildFailed) return false;
  // The events leave the queue only after this copy has succeeded. A failed build or copy returns
  // with the queue untouched, and the events can be tried again later.
  flow->pendingFeedback = NewsFlow_copyText(b->text);
  if (!flow->pendingFeedback) return false;
  // The queue has not changed since the loop above, so its first taken events are exactly those in
  // the text. With 4 queued and 3 taken, the oldest one remains for the next request.
  for (; taken > 0; taken--) {
    NewsFlowFeedbackEvent* event = flow->feedbackQueue;
    flow->feedbackQueue = event->next;
    flow->feedbackCount--;
    Recycle(flow, event);
  }
  return true;
}

// Settles the pending request and returns true when it is finished with. An empty body that is not
// null accepts it; no body and not retryable drops it. A body with content, or no body but
// retryable, returns false and leaves the request pending.
bool NewsFlow_acceptFeedbackReply(NewsFlow* flow, const char* body, size_t length, int retryable) {
  bool accepted = body && length == 0;
  // Refused for good: sent again it would be refused again, and hold back every later event.
  bool refused = !body && !retryable;
  if (!accepted && !refused) return false;
  if (refused)
    sdk::Log::write("news: the service refused the feedback request %s; it is dropped",
                    flow->pendingFeedback ? flow->pendingFeedback : "(none)");
  std::free(flow->pendingFeedback);
  // Must be cleared before the next send, because NewsFlow_prepareFeedback would otherwise hand
  // out the finished request again.
  flow->pendingFeedback = nullptr;
  flow->feedbackGate.tries = 0;
  if (flow->feedbackQueue) NewsFlow_sendFeedback(flow);
  return true;
}

// Writes the pending request as text and the queued events as objects, in queue order, so that
// loading finds them newest first again. Any failed step skips the write, and the entry is never
// stored with only part of the events.
bool NewsFlow_saveFeedback(NewsFlow* flow) {
  cJSON* document = cJSON_CreateObject();
  bool ok = document != nullptr;
  if (ok && flow->pendingFeedback) ok = cJSON_AddStringToObject(document, "request", flow->pendingFeedback);
  if (ok && flow->feedbackQueue) {
    cJSON* queue = cJSON_AddArrayToObject(document, "queue");
    ok = queue != nullptr;
    for (NewsFlowFeedbackEvent* event = flow->feedbackQueue; ok && event; event = event->next)
      ok = AddEventToArray(queue, event);
  }
  char* text = ok ? cJSON_PrintUnformatted(document) : nullptr;
  cJSON_Delete(document);
  bool stored = text && flow->platform->addCacheData(flow->platform->userdata, "feedback", text, std::strlen(text));
  // cJSON allocated this text, so cJSON frees it; the text read in NewsFlow_loadFeedbackDocument
  // comes from the platform and goes to std::free.
  cJSON_free(text);
  if (!stored) sdk::Log::write("news: the cache entry \"feedback\" could not be written; the unsent feedback is lost");
  return stored;
}

bool NewsFlow_save(NewsFlow* flow) {
  // During shutdown the cache entry is neither written nor removed, and the caller is still told
  // that all went well.
  if (!flow || flow->shuttingDown) return true;
  if (flow->pendingFeedback || flow->feedbackQueue) return NewsFlow_saveFeedback(flow);
  // What was kept has been sent since: the next start must not send it again.
  flow->platform->removeCache(flow->platform->userdata, "feedback");
  return true;
}

// Restores the saved request and events. The whole document is checked before the engine is
// changed, so one bad event rejects the entry and nothing of it is taken over.
void NewsFlow_loadFeedbackDocument(NewsFlow* flow) {
  size_t length = 0;
  char* text = flow->platform->getCacheData(flow->platform->userdata, "feedback", &length);
  if (!text) return;
  cJSON* document = NewsFlowJSON_parse(text, length);
  std::free(text);
  const cJSON* request = cJSON_GetObjectItemCaseSensitive(document, "request");
  const cJSON* queue = cJSON_GetObjectItemCaseSensitive(document, "queue");
  bool valid = cJSON_IsObject(document) && (!request || cJSON_IsString(request)) && (!queue || cJSON_IsArray(queue));
  const cJSON* element;
  if (valid && queue) cJSON_ArrayForEach(element, queue) {
      if (!ValidEvent(element)) {
        valid = false;
        break;
      }
    }
  if (!valid) {
    cJSON_Delete(document);
    sdk::Log::write("news: the cache entry \"feedback\" is not a valid feedback document; it is removed");
    flow->platform->removeCache(flow->platform->userdata, "feedback");
    return;
  }

  // The request is sent as it stands: only one to this engine's own feedback path is.
  const char* url = request ? request->valuestring : nullptr;
  if (url && *url) {
    const char* base = flow->requestBuilder.text;
    size_t baseLength = flow->requestBuilder.baseLength;
    // The base is compared first: a text shorter than the base fails there, so the second
    // comparison never reads past its end. 13 is the length of "feedback/add?" and must change
    // with kFeedbackPath.
    if (std::strncmp(url, base, baseLength) == 0 && std::strncmp(url + baseLength, kFeedbackPath, 13) == 0) {
      std::free(flow->pendingFeedback);
      flow->pendingFeedback = NewsFlow_copyText(url);
    } else {
      sdk::Log::write("news: the saved feedback request is not one of this service's; it is dropped");
    }
  }
  // Saved events go behind those already queued, since they are older and the queue runs from
  // newest to oldest. TrimQueue then drops the oldest saved ones first if the two together are too
  // many.
  NewsFlowFeedbackEvent** tail = &flow->feedbackQueue;
  while (*tail) tail = &(*tail)->next;
  if (queue) cJSON_ArrayForEach(element, queue) {
      NewsFlowFeedbackEvent* event = RestoreEvent(flow, element);
      // When memory runs out the restore stops here; the events linked so far are counted and stay
      // in the queue.
      if (!event) break;
      *tail = event;
      tail = &event->next;
      flow->feedbackCount++;
    }
  cJSON_Delete(document);
  TrimQueue(flow);
}

// Frees the queue, the spare events and the pending text without saving, so anything to be kept
// must be saved before. Only queued events release an article, because Recycle has already done so
// for the spare ones.
void NewsFlow_freeFeedback(NewsFlow* flow) {
  for (NewsFlowFeedbackEvent* event = flow->feedbackQueue; event;) {
    NewsFlowFeedbackEvent* next = event->next;
    NewsFlowArticle_release(event->article);
    std::free(event);
    event = next;
  }
  for (NewsFlowFeedbackEvent* event = flow->freeFeedbackEvents; event;) {
    NewsFlowFeedbackEvent* next = event->next;
    std::free(event);
    event = next;
  }
  // The pointers and counts are reset together, which leaves a valid empty queue and makes a
  // second call do nothing.
  flow->feedbackQueue = flow->freeFeedbackEvents = nullptr;
  flow->feedbackCount = flow->freeFeedbackCount = 0;
  std::free(flow->pendingFeedback);
  flow->pendingFeedback = nullptr;
}
