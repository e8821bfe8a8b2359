#include "news/engine/news_flow_later.h"

void NewsFlow_readAdSettings(NewsFlow*, const cJSON*) {}
void NewsFlow_registerAdSite(NewsFlow*, NewsFlowItem*) {}

void NewsFlow_probePageTemplate(NewsFlow*) {}
void NewsFlow_evaluateFunction(NewsTemplateValue*, NewsFlow*, const char*, unsigned, NewsTemplateValue*) {}

void NewsFlow_startTrackingPixels(NewsFlow*) {}
void NewsFlow_runArticleImageQueue(NewsFlow*) {}
void NewsFlow_runFullContentQueue(NewsFlow*) {}
void NewsFlow_runAdQueue(NewsFlow*) {}
void NewsFlow_runAdImageQueue(NewsFlow*) {}
void NewsFlow_runTrackingPixelQueue(NewsFlow*) {}
void NewsFlow_clearFailedImageMarks(NewsFlow*) {}
void NewsFlow_renderNextTile(NewsFlow*) {}

NewsFlowLayout* NewsFlow_createLayout(NewsFlow*, uint32_t, uint32_t, bool) { return nullptr; }
bool NewsFlow_layoutMatches(NewsFlowLayout*, uint32_t, uint32_t) { return false; }
void NewsFlow_destroyLayout(NewsFlow*, NewsFlowLayout*) {}
bool NewsFlow_layoutCovers(NewsFlow*, uint32_t, uint32_t, uint32_t*) { return false; }
void NewsFlow_fillLayout(NewsFlow*) {}
int32_t NewsFlow_selectedIndex(NewsFlow*, uint32_t* count) {
  *count = 0;
  return -1;
}

void NewsFlow_layoutAdd(NewsFlow*, NewsFlowItem*, uint32_t, bool) {}
void NewsFlow_clearLayouts(NewsFlow*) {}
NewsFlowItem* NewsFlow_layoutArticleAtIndex(NewsFlow*, uint32_t) { return nullptr; }
NewsFlowItem* NewsFlow_layoutArticleAtPoint(NewsFlow*, uint32_t, uint32_t) { return nullptr; }
int32_t NewsFlow_layoutIndexOf(NewsFlow*, NewsFlowItem*) { return -1; }

void NewsFlow_findPictureSpecs(NewsFlow*, NewsFlowItem*) {}
void NewsFlow_freeFullContent(NewsFlow*, NewsFlowItem*) {}

void NewsFlow_freeRenderedTiles(NewsFlow*) {}
void NewsFlow_freeAds(NewsFlow*) {}
