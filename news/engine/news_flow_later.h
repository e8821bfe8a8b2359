// The engine's calls into the parts that read the service's documents, lay out and draw
// tiles, and fetch pictures, full contents, ads, tracking pixels and feedback. They are
// listed here, in one place, as the engine's spine calls them; until those parts exist
// each does nothing, and each answer says "nothing was read or installed", which the
// callers treat as they treat a reply they cannot use.
#pragma once

#include <cstddef>
#include <cstdint>

#include "news/engine/news_flow_record.h"

struct NewsTemplateValue;
struct NewsFlowCacheCandidates;

// Documents. Each answers true when the reply was read and installed.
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

// The "feedback" and "articles" entries found at start; thumbnails and large images of
// the articles restored claim their names among the candidates.
void NewsFlow_loadSavedDocuments(NewsFlow* flow, NewsFlowCacheCandidates* candidates);

// Templates: what the page template shows (figures, ads), learnt once it is installed;
// the functions templates may call, as they evaluate for an article (undefined when
// unknown).
void NewsFlow_probePageTemplate(NewsFlow* flow);
void NewsFlow_evaluateFunction(NewsTemplateValue* out, NewsFlow* flow, const char* name, unsigned count,
                               NewsTemplateValue* args);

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

// Articles and the records of the documents.
void NewsFlow_freeArticles(NewsFlow* flow);  // every item, leaving the table empty
void NewsFlow_freeRenderedTiles(NewsFlow* flow);
void NewsFlow_freeAds(NewsFlow* flow);
void NewsFlow_detachArticleHandles(NewsFlow* flow);
