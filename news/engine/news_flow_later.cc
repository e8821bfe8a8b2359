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

void NewsFlow_findPictureSpecs(NewsFlow*, NewsFlowItem*) {}
void NewsFlow_freeFullContent(NewsFlow*, NewsFlowItem*) {}

void NewsFlow_freeAds(NewsFlow*) {}
