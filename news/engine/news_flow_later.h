// The engine's calls into the parts that read the service's documents, lay out and draw
// tiles, and fetch pictures, full contents, ads, tracking pixels and feedback. They are
// listed here, in one place, as the engine's spine calls them; until those parts exist
// each does nothing, and each answer says "nothing was read or installed", which the
// callers treat as they treat a reply they cannot use.
#pragma once

#include <cstddef>
#include <cstdint>

#include "news/engine/news_flow_record.h"

// Documents. Each answers true when the reply was read and installed.
bool NewsFlow_loadCategoryList(NewsFlow* flow);  // the category-list cache entry
bool NewsFlow_installCountries(NewsFlow* flow, const char* body, size_t length);
bool NewsFlow_installTemplate(NewsFlow* flow, NewsFlowTemplateRequest* record, const char* body, size_t length);
// The article list reply after its state checks; body may be null (a 412 carries only
// the expected versions). True when it was processed.
bool NewsFlow_installArticleList(NewsFlow* flow, NewsFlowListRequest* record, const char* body, size_t length,
                                 const char* expectedCategoriesVersion, const char* expectedTemplatesVersion,
                                 const char* expectedCountriesVersion);
// Feedback: builds the pending request from the queue (true when there is one), and
// takes the reply.
bool NewsFlow_prepareFeedback(NewsFlow* flow);
bool NewsFlow_acceptFeedbackReply(NewsFlow* flow, const char* body, size_t length);
// Writes the "feedback" entry while shutting down, when feedback is pending.
void NewsFlow_saveFeedback(NewsFlow* flow);

// Queues, tiles and pictures.
void NewsFlow_startTrackingPixels(NewsFlow* flow);
void NewsFlow_runImageQueue(NewsFlow* flow);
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

// Articles and the records of the documents.
void NewsFlow_freeArticles(NewsFlow* flow);  // every item, leaving the table empty
void NewsFlow_freeRenderedTiles(NewsFlow* flow);
void NewsFlow_freeTemplates(NewsFlow* flow);
void NewsFlow_freeAds(NewsFlow* flow);
void NewsFlow_detachArticleHandles(NewsFlow* flow);
