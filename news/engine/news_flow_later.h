// The engine's calls into the parts that probe templates, lay out and draw tiles, and fetch
// pictures, full contents, ads and tracking pixels. They are listed here, in one place, as
// the engine's spine calls them. The layout and tile calls are made in news_flow_paint.cc,
// the pictures in news_flow_images.cc, the ads and tracking pixels in news_flow_ads.cc.
#pragma once

#include <cstddef>
#include <cstdint>

#include <cjson/cJSON.h>

#include "news/engine/news_flow_record.h"

struct NewsTemplateValue;

// Ads: the list reply's ad settings, and the ad site of a new or restored item.
void NewsFlow_readAdSettings(NewsFlow* flow, const cJSON* reply);
void NewsFlow_registerAdSite(NewsFlow* flow, NewsFlowItem* item);

// Templates: what the page template shows (figures, ads), learnt once it is installed;
// the built-in functions templates may call, those that need no article (undefined when
// unknown or given wrong arguments).
void NewsFlow_probePageTemplate(NewsFlow* flow);
void NewsFlow_evaluateFunction(NewsTemplateValue* out, NewsFlow* flow, const char* name, unsigned count,
                               NewsTemplateValue* args);

// What the page template reads of the ad shown with an article. The texts are the ad's,
// valid while the expansion runs.
struct NewsFlowAdValues {
  const char* clickURL;
  const char* text;
  bool hasImage;
  uint32_t width;
  uint32_t height;
};
// Whether an ad is available for the article now; fills `ad` when one is.
bool NewsFlow_availableAd(NewsFlow* flow, NewsFlowItem* item, NewsFlowAdValues* ad);
// The URL a page shows for the article's ad image, newly allocated (malloc), or null.
char* NewsFlow_adImageURL(NewsFlow* flow, NewsFlowItem* item);
// An article page was written while the page template shows ads: one ad view.
void NewsFlow_countAdView(NewsFlow* flow, NewsFlowItem* item);

// Queues, tiles and pictures.
void NewsFlow_startTrackingPixels(NewsFlow* flow);
// Thumbnails and large images: the image queue after the category icons.
void NewsFlow_runArticleImageQueue(NewsFlow* flow);
void NewsFlow_runFullContentQueue(NewsFlow* flow);
void NewsFlow_runAdQueue(NewsFlow* flow);
void NewsFlow_runAdImageQueue(NewsFlow* flow);
void NewsFlow_runTrackingPixelQueue(NewsFlow* flow);
void NewsFlow_clearFailedImageMarks(NewsFlow* flow);
void NewsFlow_renderNextTile(NewsFlow* flow);

// Layout objects. Creation may fail and leave no layout.
NewsFlowLayout* NewsFlow_createLayout(NewsFlow* flow, uint32_t columns, uint32_t columnWidth, bool landscape);
bool NewsFlow_layoutMatches(NewsFlowLayout* layout, uint32_t columns, uint32_t columnWidth);
void NewsFlow_destroyLayout(NewsFlow* flow, NewsFlowLayout* layout);
// Whether the layout answers how many articles lie from the last visible row to the end.
bool NewsFlow_layoutCovers(NewsFlow* flow, uint32_t top, uint32_t bottom, uint32_t* articlesBelow);
// Adds every article to an empty layout, or reports the layout's count and height.
void NewsFlow_fillLayout(NewsFlow* flow);
// Index of the selected article in the layout, or -1.
int32_t NewsFlow_selectedIndex(NewsFlow* flow, uint32_t* count);

// Articles in the layout: new items added (in front for a refresh), both layouts
// emptied, and what the current layout knows of its articles (null or -1 without one).
void NewsFlow_layoutAdd(NewsFlow* flow, NewsFlowItem* first, uint32_t count, bool inFront);
void NewsFlow_clearLayouts(NewsFlow* flow);
NewsFlowItem* NewsFlow_layoutArticleAtIndex(NewsFlow* flow, uint32_t index);
NewsFlowItem* NewsFlow_layoutArticleAtPoint(NewsFlow* flow, uint32_t x, uint32_t y);
int32_t NewsFlow_layoutIndexOf(NewsFlow* flow, NewsFlowItem* item);

// Pictures of an item: its picture specs found from the templates, its full content
// freed with its figure entries.
void NewsFlow_findPictureSpecs(NewsFlow* flow, NewsFlowItem* item);
void NewsFlow_freeFullContent(NewsFlow* flow, NewsFlowItem* item);

void NewsFlow_freeRenderedTiles(NewsFlow* flow);
void NewsFlow_freeAds(NewsFlow* flow);
