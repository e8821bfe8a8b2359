/*
 * Fetches article pictures, full texts and figure images through the platform's callback-based
 * calls. The two run functions walk aroundSelected and then visibleArticles; where something is
 * wanted they check the item's flags and retry gate and pass a queue slot to the platform as
 * callback data. The completion callback finishes the slot, records the outcome on the item or
 * media and calls NewsFlow_schedule so that work goes on. Thumbnails and large images share
 * imageQueue, while full articles and figure images share fullContentQueue. A slot's target can
 * become null while its request is out, so each callback checks it before writing through it.
 */
#include "news/engine/news_flow_images.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <initializer_list>

#include "news/engine/news_flow_articles.h"
#include "news/engine/news_flow_cache.h"
#include "news/engine/news_flow_categories.h"
#include "news/engine/news_flow_json.h"
#include "news/engine/news_flow_later.h"
#include "news/engine/news_flow_layout.h"
#include "news/engine/news_flow_requests.h"
#include "news/engine/news_flow_values.h"

namespace {

// What an image-queue slot fetches (its data[0]), beside the category icons.
enum : uint8_t { kFetchThumbnail = 8, kFetchLargeImage = 9 };
// Failed pictures are tried again this long after the first failure for good.
constexpr int64_t kFailedImageRetry = 3600;

// A gate with no tries counted passes without looking at the delays. The callbacks set tries back
// to 0 on success, and pictures and figures also on a final failure, so a later fetch of the same
// thing starts at once.
bool GateAllows(const NewsFlowRetryGate* gate, NewsFlowGateKind kind) {
  return gate->tries == 0 || NewsFlow_gateDue(gate, NewsFlow_retryDelays(kind));
}

// One deadline serves all failures. If the first comes at second 1000 the time is set to 4600, and
// another failure at 3000 leaves it there, because a nonzero time means the retry is already
// pending.
void StartHourlyRetry(NewsFlow* flow) {
  if (flow->retryFailedImagesTime) return;
  flow->retryFailedImagesTime = NewsFlow_now() + kFailedImageRetry;
  NewsFlow_wakeMeUp(flow, double(kFailedImageRetry));
}

// Listeners may leave this callback null. They are told of failures and pending retries as well as
// of arrivals, so they must read the item's flags to know which it was.
void NotifyImage(NewsFlow* flow, NewsFlowItem* item, bool thumbnail) {
  NewsFlow_eachListener(flow, [&](NewsFlowListener* l) {
    if (l->articleImageAvailable) l->articleImageAvailable(flow, l->userdata, item->id, thumbnail);
  });
}

void NotifyFullContent(NewsFlow* flow, NewsFlowItem* item) {
  NewsFlow_eachListener(flow, [&](NewsFlowListener* l) {
    if (l->articleFullContentAvailable) l->articleFullContentAvailable(flow, l->userdata, item->id);
  });
}

// --- Thumbnails and large images ---

void DropThumbnail(NewsFlow* flow, NewsFlowItem* item) { NewsFlow_dropPicture(flow, item, false); }
void DropLargeImage(NewsFlow* flow, NewsFlowItem* item) { NewsFlow_dropPicture(flow, item, true); }

// Completion of both picture kinds, also called directly by Download when a URL or name cannot be
// built. Owner, target and kind are read before the slot is finished, since after that it no
// longer belongs to this request.
void OnImage(void* data, const char* contentType, int retryable, const char* error) {
  auto* slot = static_cast<NewsFlowFetchSlot*>(data);
  NewsFlow* flow = slot->owner;
  auto* item = static_cast<NewsFlowItem*>(slot->target);
  const bool large = slot->data[0] == kFetchLargeImage;
  NewsFlowFetchQueue_finish(&flow->imageQueue, slot);
  // When this returns true the callback leaves at once, without touching flow or item again, not
  // even to schedule.
  if (NewsFlow_endRequest(flow)) return;
  if (!item) {  // dropped meanwhile
    NewsFlow_schedule(flow);
    return;
  }
  // The references pick one picture's set of fields, so the outcome below is written once for
  // thumbnail and large image alike.
  bool& fetching = large ? item->largeImageFetching : item->thumbnailFetching;
  bool& cached = large ? item->largeImageCached : item->thumbnailCached;
  bool& failed = large ? item->largeImageFailed : item->thumbnailFailed;
  bool& retrying = large ? item->largeImageRetrying : item->thumbnailRetrying;
  char*& type = large ? item->largeImageContentType : item->thumbnailContentType;
  NewsFlowRetryGate& gate = large ? item->largeImageGate : item->thumbnailGate;
  fetching = false;
  if (!error) {
    gate.tries = 0;
    cached = true;
    failed = false;
    retrying = false;
    std::free(type);
    type = NewsFlow_copyText(contentType);
    // From here on the picture counts among those that NewsFlow_evictForNew may drop to make room
    // for a newer one.
    NewsFlowRetentionList_append(flow, large ? &flow->largeImageList : &flow->thumbnailList, item);
    NotifyImage(flow, item, !large);
  } else if (!retryable) {
    gate.tries = 0;
    // The mark keeps ServePictures from asking again until NewsFlow_clearFailedImageMarks removes
    // it. As the tries are 0 by then, the gate does not delay that new attempt.
    failed = true;
    retrying = false;
    NotifyImage(flow, item, !large);
    StartHourlyRetry(flow);
  } else {
    // Tried again at the gate's pace; meanwhile the placeholder stands in for it, as for a
    // missing picture, instead of a blank.
    if (!retrying) {
      // Only the first failure of a series is announced: three retryable failures in a row give
      // one notice. A success or a final failure clears the flag and sends its own notice.
      retrying = true;
      NotifyImage(flow, item, !large);
    }
    // GateAllows can refuse the item until the delay has passed, so the flow needs a wake-up at
    // that time besides the schedule below.
    NewsFlow_wakeMeUp(flow, NewsFlow_gateDelay(&gate, NewsFlow_retryDelays(kNewsFlowGateImage)));
  }
  NewsFlow_schedule(flow);
}

// Takes a slot and starts the download of the item's picture at the picture spec's size; false when the
// queue is full.
bool Download(NewsFlow* flow, NewsFlowItem* item, bool large, const NewsFlowPictureSpec* spec) {
  NewsFlowFetchSlot* slot = NewsFlowFetchQueue_take(&flow->imageQueue, flow, item);
  if (!slot) return false;
  slot->data[0] = large ? kFetchLargeImage : kFetchThumbnail;
  // The gate is updated as the attempt starts, before any outcome, because OnImage asks the same
  // gate for the delay if this attempt fails.
  NewsFlow_retryGate(large ? &item->largeImageGate : &item->thumbnailGate, NewsFlow_retryDelays(kNewsFlowGateImage));
  (large ? item->largeImageFetching : item->thumbnailFetching) = true;
  if (!NewsFlow_buildAssetURL(flow, spec->spec, spec->parameters, flow->qualityWord, item->id) ||
      !NewsFlow_buildPictureName(flow, large, spec->spec, spec->parameters, item->id)) {
    // Running the callback by hand gives the slot back, clears the fetching flag and arranges the
    // retry, just as for a failed download. The result is still true, because the queue was not
    // full.
    OnImage(slot, nullptr, 1, "out of memory");
    return true;
  }
  const char* name = large ? flow->imageNameBuilder.text : flow->thumbnailNameBuilder.text;
  flow->platform->addCacheURL(flow->platform->userdata, flow->assetBuilder.text, kNewsFlowImageAccept, name, OnImage,
                              slot);
  return true;
}

// Tests whether the item's rectangle overlaps the visible strip, edges excluded. With visibleTop
// 1000 and visibleHeight 500, a tile at y 900 with height 100 ends at 1000 and is out, with height
// 101 it is in, and one starting at 1500 is out. An item without a layout rectangle is not
// visible.
bool InVisibleRange(NewsFlow* flow, NewsFlowItem* item) {
  uint32_t x = 0, y = 0, width = 0, height = 0;
  NewsFlowLayout* layout = flow->layout;
  if (!layout || !layout->getRect(layout->self, item, &x, &y, &width, &height)) return false;
  // The sums are made in 64 bits, since a position near the top of the 32-bit range plus a height
  // would wrap to a small number and fail the test.
  uint64_t top = flow->visibleTop, bottom = uint64_t(flow->visibleTop) + flow->visibleHeight;
  return uint64_t(y) < bottom && uint64_t(y) + height > top;
}

// The item's thumbnail and large image; false when the queue is full.
bool ServePictures(NewsFlow* flow, NewsFlowItem* item) {
  // True means that the caller may go on to the next item, whether or not anything was started
  // here.
  if (!NewsFlowItem_hasImage(item)) return true;
  if (!item->thumbnailSpec) NewsFlow_findPictureSpecs(flow, item);
  if (const NewsFlowPictureSpec* spec = NewsFlow_pictureSpec(flow, item->thumbnailSpec)) {
    // While a page is shown a thumbnail is wanted wherever its tile lies; otherwise only tiles
    // within the visible range are served.
    if (!item->thumbnailCached && !item->thumbnailFailed && !item->thumbnailFetching &&
        (flow->pageShown || InVisibleRange(flow, item)) && GateAllows(&item->thumbnailGate, kNewsFlowGateImage)) {
      // Checked before the eviction, so that no cached picture is dropped for a download that
      // could not start anyway.
      if (flow->imageQueue.count >= flow->imageQueue.capacity) return false;
      // If no room can be made, only this thumbnail is passed over and the large image below still
      // gets its turn. Just a Download without a slot ends the walk.
      if (NewsFlow_evictForNew(flow, &flow->thumbnailList, &flow->aroundSelected, &flow->visibleArticles, true, item,
                               DropThumbnail) &&
          !Download(flow, item, false, spec))
        return false;
    }
  }
  if (!flow->largeImages || flow->restoredFromCache || !flow->pageShown) return true;
  if (!item->largeImageSpec) NewsFlow_findPictureSpecs(flow, item);
  const NewsFlowPictureSpec* spec = NewsFlow_pictureSpec(flow, item->largeImageSpec);
  if (!spec || item->largeImageCached || item->largeImageFailed || item->largeImageFetching ||
      !GateAllows(&item->largeImageGate, kNewsFlowGateImage))
    return true;
  if (flow->imageQueue.count >= flow->imageQueue.capacity) return false;
  // No room for this large image does not stop the others, hence true.
  if (!NewsFlow_evictForNew(flow, &flow->largeImageList, &flow->aroundSelected, &flow->visibleArticles, false, item,
                            DropLargeImage))
    return true;
  return Download(flow, item, true, spec);
}

// --- Full contents and figures ---

void FreeFigures(NewsFlowFullContent* content) {
  // Works on half-built contents too. The counts cover only entries that were begun, the arrays
  // come zeroed from calloc, and both free and cJSON_Delete accept null.
  for (uint32_t f = 0; f < content->figureCount; f++) {
    NewsFlowFigure* figure = &content->figures[f];
    for (uint32_t m = 0; m < figure->mediaCount; m++) {
      cJSON_Delete(figure->media[m].properties);
      std::free(figure->media[m].contentType);
    }
    std::free(figure->media);
    std::free(figure->caption);
  }
  std::free(content->figures);
}

// The smaller of the two counts: of 5 figures with figuresUsed 2, only the first 2 are downloaded
// and waited for.
uint32_t FiguresRead(const NewsFlow* flow, const NewsFlowFullContent* content) {
  return content->figureCount < flow->figuresUsed ? content->figureCount : flow->figuresUsed;
}

void OnFigure(void* data, const char* contentType, int retryable, const char* error) {
  auto* slot = static_cast<NewsFlowFetchSlot*>(data);
  NewsFlow* flow = slot->owner;
  auto* media = static_cast<NewsFlowMedia*>(slot->target);
  NewsFlowFetchQueue_finish(&flow->fullContentQueue, slot);
  if (NewsFlow_endRequest(flow)) return;
  // The media lives inside the full content's memory. NewsFlow_freeFullContent clears the target
  // of such slots, and this test is what keeps the callback off freed memory.
  if (!media) {  // its content was dropped meanwhile
    NewsFlow_schedule(flow);
    return;
  }
  NewsFlowItem* item = media->item;
  media->fetching = false;
  if (!error || !retryable) {
    // Completeness is taken before the marks change, so that listeners hear only of the step from
    // incomplete to complete. With two images, the first to settle gives false before and after
    // and no notice; the second gives false, then true, and sends it.
    const bool completeBefore = NewsFlow_fullContentComplete(flow, item);
    media->gate.tries = 0;
    media->cached = !error;
    // A final failure settles the image as well, so one missing figure does not hold back the
    // whole article.
    media->failed = error != nullptr;
    if (!error) {
      std::free(media->contentType);
      media->contentType = NewsFlow_copyText(contentType);
    }
    if (!completeBefore && NewsFlow_fullContentComplete(flow, item)) NotifyFullContent(flow, item);
    if (error) StartHourlyRetry(flow);
  } else {
    NewsFlow_wakeMeUp(flow, NewsFlow_gateDelay(&media->gate, NewsFlow_retryDelays(kNewsFlowGateFigure)));
  }
  NewsFlow_schedule(flow);
}

// Downloads the images of the figures the page template reads; false when the queue is full.
bool FetchFigures(NewsFlow* flow, NewsFlowItem* item) {
  // Without content there is nothing to fetch yet, which must not look like a full queue, so the
  // result is true.
  NewsFlowFullContent* content = item->fullContent;
  if (!content) return true;
  const uint32_t figures = FiguresRead(flow, content);
  for (uint32_t f = 0; f < figures; f++) {
    NewsFlowFigure* figure = &content->figures[f];
    for (uint32_t m = 0; m < figure->mediaCount; m++) {
      NewsFlowMedia* media = &figure->media[m];
      const char* url = NewsFlowJSON_string(media->properties, "url");
      if (!media->isImage || media->cached || media->failed || media->fetching || !url ||
          !GateAllows(&media->gate, kNewsFlowGateFigure))
        continue;
      // The slot's target is the media, not the item, so OnFigure knows which file arrived and
      // gets the item through media->item.
      NewsFlowFetchSlot* slot = NewsFlowFetchQueue_take(&flow->fullContentQueue, flow, media);
      if (!slot) return false;
      NewsFlow_retryGate(&media->gate, NewsFlow_retryDelays(kNewsFlowGateFigure));
      media->fetching = true;
      if (!NewsFlow_buildFigureName(flow, item->id, f)) {
        // OnFigure has released the slot and cleared the fetching flag by the time it returns, so
        // the loop can go on with the next media.
        OnFigure(slot, nullptr, 1, "out of memory");
        continue;
      }
      flow->platform->addCacheURL(flow->platform->userdata, url, kNewsFlowImageAccept, flow->figureNameBuilder.text,
                                  OnFigure, slot);
    }
  }
  return true;
}

void DropFullContent(NewsFlow* flow, NewsFlowItem* item) { NewsFlow_freeFullContent(flow, item); }

// The retryable argument is ignored: an error, an empty reply and one that does not parse all take
// the gate's path. A full article therefore has no failed mark and no part in the hourly retry.
void OnFullContent(void* data, const char* body, size_t length, int /*retryable*/, const char* error) {
  auto* slot = static_cast<NewsFlowFetchSlot*>(data);
  NewsFlow* flow = slot->owner;
  auto* item = static_cast<NewsFlowItem*>(slot->target);
  NewsFlowFetchQueue_finish(&flow->fullContentQueue, slot);
  if (NewsFlow_endRequest(flow)) return;
  if (!item) {
    NewsFlow_schedule(flow);
    return;
  }
  item->fullFetching = false;
  NewsFlowFullContent* content = error || !body ? nullptr : NewsFlowFullContent_parse(body, length, item);
  if (content) {
    // Old content is freed only once the new one has parsed, so a bad reply leaves it in place. It
    // must come before the assignment, because NewsFlow_freeFullContent frees whatever
    // item->fullContent points to and sets it to null.
    NewsFlow_freeFullContent(flow, item);
    item->fullGate.tries = 0;
    item->fullContent = content;
    NewsFlowRetentionList_append(flow, &flow->fullContentList, item);
    // Content without images to wait for is announced right away. Otherwise a later queue run
    // fetches the figures and OnFigure sends the notice when the last one settles.
    if (NewsFlow_fullContentComplete(flow, item)) NotifyFullContent(flow, item);
  } else {
    NewsFlow_wakeMeUp(flow, NewsFlow_gateDelay(&item->fullGate, NewsFlow_retryDelays(kNewsFlowGateFullArticle)));
  }
  NewsFlow_schedule(flow);
}

// kStop also cancels the walk over the array that would come next.
enum class Pass { kGoOn, kStop };

Pass RequestFullArticles(NewsFlow* flow, NewsFlowItemArray* array) {
  for (uint32_t i = 0; i < array->count; i++) {
    if (flow->fullContentQueue.count >= flow->fullContentQueue.capacity) return Pass::kStop;
    NewsFlowItem* item = array->items[i];
    // Only an item whose "full" property is JSON true, with no content and no request out, is
    // asked for below. The others just get their figures, which does nothing while they have no
    // content.
    if (!cJSON_IsTrue(cJSON_GetObjectItemCaseSensitive(item->properties, "full")) || item->fullContent ||
        item->fullFetching) {
      if (!FetchFigures(flow, item)) return Pass::kStop;
      continue;
    }
    if (!GateAllows(&item->fullGate, kNewsFlowGateFullArticle)) continue;
    // The array being walked is one of the two passed to the eviction below, so its count and
    // items are read afresh on each turn instead of being kept in locals.
    NewsFlow_collectVisible(flow);
    if (!NewsFlow_evictForNew(flow, &flow->fullContentList, &flow->aroundSelected, &flow->visibleArticles, false, item,
                              DropFullContent))
      return Pass::kStop;
    NewsFlowFetchSlot* slot = NewsFlowFetchQueue_take(&flow->fullContentQueue, flow, item);
    if (!slot) return Pass::kStop;
    NewsFlow_retryGate(&item->fullGate, NewsFlow_retryDelays(kNewsFlowGateFullArticle));
    item->fullFetching = true;
    const char* token = NewsFlow_fullContentToken(flow, item);
    if (!token) {
      // No request goes out without a token, so no callback will clean up. The slot and the flag
      // are put back here, or the item would count as being fetched and never be asked for again.
      NewsFlowFetchQueue_finish(&flow->fullContentQueue, slot);
      item->fullFetching = false;
      return Pass::kStop;
    }
    if (!NewsFlow_buildFullArticleURL(flow, item->id, token)) {
      OnFullContent(slot, nullptr, 0, 1, "out of memory");
      return Pass::kStop;
    }
    flow->platform->getURL(flow->platform->userdata, flow->requestBuilder.text, kNewsFlowJSONAccept, OnFullContent,
                           slot);
  }
  return Pass::kGoOn;
}

}  // namespace

void NewsFlow_runArticleImageQueue(NewsFlow* flow) {
  if (flow->destroyWhenIdle || !flow->networkAvailable) return;
  // Pictures are fetched only when a template can show them: the tile template, or the page
  // template outside overview mode.
  const bool templates = NewsFlow_tileTemplate(flow) || (!flow->overviewMode && flow->pageTemplate);
  if (!templates || !NewsFlow_collectVisible(flow)) return;
  // The order gives the neighbours of the selected article the first claim on free slots. An item
  // in both arrays is not fetched twice, as its fetching or cached flag is set by the second
  // visit.
  for (NewsFlowItemArray* array : {&flow->aroundSelected, &flow->visibleArticles})
    for (uint32_t i = 0; i < array->count; i++)
      if (!ServePictures(flow, array->items[i])) return;
}

// Overview mode shows no article page, so neither full texts nor figures are asked for in it.
void NewsFlow_runFullContentQueue(NewsFlow* flow) {
  if (flow->destroyWhenIdle || !flow->networkAvailable || flow->overviewMode) return;
  if (!NewsFlow_collectVisible(flow)) return;
  if (RequestFullArticles(flow, &flow->aroundSelected) == Pass::kGoOn)
    RequestFullArticles(flow, &flow->visibleArticles);
}

// Only removes the marks and starts no download; the next queue runs do that. Media of all figures
// are covered, including those past figuresUsed, which may come into use later.
void NewsFlow_clearFailedImageMarks(NewsFlow* flow) {
  for (NewsFlowItem* item = flow->articleHead; item; item = item->next) {
    item->thumbnailFailed = item->largeImageFailed = false;
    if (NewsFlowFullContent* content = item->fullContent)
      for (uint32_t f = 0; f < content->figureCount; f++)
        for (uint32_t m = 0; m < content->figures[f].mediaCount; m++) content->figures[f].media[m].failed = false;
  }
}

void NewsFlow_freeFullContent(NewsFlow* flow, NewsFlowItem* item) {
  NewsFlowFullContent* content = item->fullContent;
  if (!content) return;
  // Before the memory goes, requests still out for its media lose their target, and cached figure
  // files are removed from the platform's cache.
  for (uint32_t f = 0; f < content->figureCount; f++) {
    NewsFlowFigure* figure = &content->figures[f];
    bool cached = false;
    for (uint32_t m = 0; m < figure->mediaCount; m++) {
      NewsFlowMedia* media = &figure->media[m];
      cached = cached || media->cached;
      NewsFlowFetchQueue* queue = &flow->fullContentQueue;
      // The queue also holds full-article slots, whose targets are items. Comparing with the
      // media's address leaves those alone.
      for (uint32_t i = 0; i < queue->count; i++)
        if (queue->order[i]->target == media) queue->order[i]->target = nullptr;
    }
    // The cache name is made of the article id and the figure's index, not the media's, so one
    // removal per figure is enough however many of its media are cached.
    if (cached && NewsFlow_buildFigureName(flow, item->id, f))
      flow->platform->removeCache(flow->platform->userdata, flow->figureNameBuilder.text);
  }
  NewsFlowFullContent_free(content);
  item->fullContent = nullptr;
}

NewsFlowFullContent* NewsFlowFullContent_parse(const char* body, size_t length, NewsFlowItem* item) {
  cJSON* document = NewsFlowJSON_parse(body, length);
  const char* text = NewsFlowJSON_string(document, "content");
  auto* content = cJSON_IsObject(document) && text
                      ? static_cast<NewsFlowFullContent*>(std::calloc(1, sizeof(NewsFlowFullContent)))
                      : nullptr;
  // The strings belong to the parsed document, which is deleted below, so the content keeps
  // copies.
  bool ok = content && (content->content = NewsFlow_copyText(text));
  const char* style = NewsFlowJSON_string(document, "style");
  if (ok && style) ok = (content->style = NewsFlow_copyText(style)) != nullptr;
  const cJSON* figures = cJSON_GetObjectItemCaseSensitive(document, "figures");
  const int figureTotal = cJSON_IsArray(figures) ? cJSON_GetArraySize(figures) : 0;
  if (ok && figureTotal > 0) {
    // Sized for every element, though some may be skipped. Kept figures are packed: if the second
    // of 3 elements has no "media" array, the third gets index 1 and figureCount ends at 2.
    content->figures = static_cast<NewsFlowFigure*>(std::calloc(size_t(figureTotal), sizeof(NewsFlowFigure)));
    ok = content->figures != nullptr;
  }
  const cJSON* element;
  cJSON_ArrayForEach(element, figures) {
    if (!ok) break;
    cJSON* media = cJSON_GetObjectItemCaseSensitive(element, "media");
    if (!cJSON_IsObject(element) || !cJSON_IsArray(media)) continue;
    const uint32_t f = content->figureCount;
    NewsFlowFigure* figure = &content->figures[f];
    // Counted before it is filled, so that if a later allocation fails NewsFlowFullContent_free
    // also reaches what this figure already holds.
    content->figureCount++;
    const char* caption = NewsFlowJSON_string(element, "caption");
    if (caption && !(figure->caption = NewsFlow_copyText(caption))) ok = false;
    const int mediaTotal = cJSON_GetArraySize(media);
    if (ok && mediaTotal > 0) {
      // The zeroed memory is also the right starting state: not fetching, cached or failed, and a
      // gate with 0 tries that lets the first request through.
      figure->media = static_cast<NewsFlowMedia*>(std::calloc(size_t(mediaTotal), sizeof(NewsFlowMedia)));
      ok = figure->media != nullptr;
    }
    cJSON* entry = media->child;
    while (ok && entry) {
      // Taken before the detach, which clears the entry's own next pointer and would end the loop
      // after one media.
      cJSON* next = entry->next;
      if (cJSON_IsObject(entry)) {
        NewsFlowMedia* kept = &figure->media[figure->mediaCount++];
        const char* type = NewsFlowJSON_string(entry, "type");
        kept->isImage = type && !std::strcmp(type, "image");
        kept->item = item;
        kept->figure = f;
        // Detaching moves the object to the media without a copy. It outlives the deletion of the
        // document, and FreeFigures deletes it later.
        kept->properties = cJSON_DetachItemViaPointer(media, entry);
      }
      entry = next;
    }
  }
  cJSON_Delete(document);
  // After a failed allocation the partial content is thrown away whole. When the reply was
  // unusable, content is already null and is returned as such.
  if (!ok && content) {
    NewsFlowFullContent_free(content);
    return nullptr;
  }
  return content;
}

// Touches neither the queue nor the cache. For content attached to an item,
// NewsFlow_freeFullContent must do that part first and then ends here.
void NewsFlowFullContent_free(NewsFlowFullContent* content) {
  if (!content) return;
  FreeFigures(content);
  std::free(content->content);
  std::free(content->style);
  std::free(content);
}

bool NewsFlow_fullContentComplete(const NewsFlow* flow, const NewsFlowItem* item) {
  const NewsFlowFullContent* content = item->fullContent;
  if (!content) return false;
  const uint32_t figures = FiguresRead(flow, content);
  for (uint32_t f = 0; f < figures; f++)
    for (uint32_t m = 0; m < content->figures[f].mediaCount; m++) {
      const NewsFlowMedia* media = &content->figures[f].media[m];
      if (media->isImage && !media->cached && !media->failed) return false;
    }
  return true;
}

// The token is eight hex digits of prefix followed by an MD5 digest over the flow's
// fullContentToken, the article id, "/" and the same digits. It is computed once per item; a
// failure stores nothing, so the next call tries again.
const char* NewsFlow_fullContentToken(NewsFlow* flow, NewsFlowItem* item) {
  if (item->token) return item->token;
  const NewsFlowPlatform* platform = flow->platform;
  if (!platform->md5) return nullptr;
  // The prefix: the title's length, the publication time's minutes and the URL's length,
  // each cut to its field.
  const char* title = NewsFlowJSON_string(item->properties, "title");
  const char* url = NewsFlowJSON_string(item->properties, "url");
  const char* published = NewsFlowJSON_string(item->properties, "date_published");
  const int64_t time = published && platform->parseDateTime ? platform->parseDateTime(platform->userdata, published) : 0;
  // The fields take 8, 16 and 8 bits. A title of 300 bytes gives 300 & 0xFF = 44 (2c), a time of
  // 1700000000 seconds is minute 28333333, whose low 16 bits are 5515, and a URL of 60 bytes gives
  // 3c: together 2c55153c. Lengths count bytes, not characters.
  const uint32_t prefix = uint32_t(title ? std::strlen(title) & 0xFF : 0) << 24 |
                          uint32_t(uint64_t(time / 60) & 0xFFFF) << 8 | uint32_t(url ? std::strlen(url) & 0xFF : 0);
  char hex[9];
  // The zero padding makes this exactly eight digits, which the fixed copies of 8 bytes below rely
  // on.
  std::snprintf(hex, sizeof(hex), "%08x", prefix);
  const char* text = flow->fullContentToken ? flow->fullContentToken : "";
  const size_t textLength = std::strlen(text), idLength = std::strlen(item->id);
  // Room for the text, the id, the slash and eight digits, with no terminator because md5 is given
  // the length. A text of 10 bytes and an id of 5 make 24.
  char* digested = static_cast<char*>(std::malloc(textLength + idLength + 1 + 8));
  if (!digested) return nullptr;
  std::memcpy(digested, text, textLength);
  std::memcpy(digested + textLength, item->id, idLength);
  digested[textLength + idLength] = '/';
  std::memcpy(digested + textLength + idLength + 1, hex, 8);
  char* digest = platform->md5(platform->userdata, digested, textLength + idLength + 9);
  std::free(digested);
  if (!digest) return nullptr;
  const size_t digestLength = std::strlen(digest);
  item->token = static_cast<char*>(std::malloc(8 + digestLength + 1));
  if (item->token) {
    std::memcpy(item->token, hex, 8);
    // The extra byte copies the digest's terminator, which ends the whole token.
    std::memcpy(item->token + 8, digest, digestLength + 1);
  }
  std::free(digest);
  return item->token;
}

// p is the write position handed from one append to the next. It is compared with
// kNewsFlowBuildFailed only at the end, which relies on the appends passing a failure through.
bool NewsFlow_buildAssetURL(NewsFlow* flow, const char* spec, const char* parameter, const char* quality,
                            const char* articleId) {
  NewsFlowStringBuilder* b = &flow->assetBuilder;
  const char* id = articleId ? articleId : "";
  uint32_t p = 0;
  if (spec && *spec) {
    p = NewsFlowStringBuilder_appendText(b, p, spec);
    // The spec's own parameter wins over the quality word. Spec "a", parameter "b", quality "c"
    // and id "x1" give "a/b/x1" and the extension; without the parameter it is "a/c/x1".
    const char* word = parameter && *parameter ? parameter : quality;
    if (word && *word) {
      p = NewsFlowStringBuilder_appendText(b, p, "/");
      p = NewsFlowStringBuilder_appendText(b, p, word);
    }
  } else {
    // Pictures without a spec live in folders named by the id's first characters.
    const size_t length = std::strlen(id);
    // Both buffers are zeroed and one byte longer than the copy, so they stay terminated for short
    // ids. Id "abcdef" gives "ab/cd/abcdef", and "abc" gives "ab/c/abc".
    char first[3] = {0}, second[3] = {0};
    std::memcpy(first, id, length < 2 ? length : 2);
    if (length > 2) std::memcpy(second, id + 2, length < 4 ? length - 2 : 2);
    // The id's pieces are URL-encoded but the slashes between them are appended as plain text,
    // since they must remain path separators.
    p = NewsFlowStringBuilder_appendEncoded(b, p, first);
    p = NewsFlowStringBuilder_appendText(b, p, "/");
    p = NewsFlowStringBuilder_appendEncoded(b, p, second);
  }
  p = NewsFlowStringBuilder_appendText(b, p, "/");
  p = NewsFlowStringBuilder_appendEncoded(b, p, id);
  p = NewsFlowStringBuilder_appendText(b, p, flow->imageExtension ? flow->imageExtension : "");
  return p != kNewsFlowBuildFailed;
}
