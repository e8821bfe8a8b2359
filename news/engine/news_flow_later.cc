/*
 * Answers the engine's ad and tracking pixel calls with empty bodies, so its queues start nothing
 * here.
 */
#include "news/engine/news_flow_later.h"

void NewsFlow_readAdSettings(NewsFlow*, const cJSON*) {}
void NewsFlow_registerAdSite(NewsFlow*, NewsFlowItem*) {}

// Leaves the ad values unwritten, so they mean nothing after false.
bool NewsFlow_availableAd(NewsFlow*, NewsFlowItem*, NewsFlowAdValues*) { return false; }
char* NewsFlow_adImageURL(NewsFlow*, NewsFlowItem*) { return nullptr; }
void NewsFlow_countAdView(NewsFlow*, NewsFlowItem*) {}

void NewsFlow_startTrackingPixels(NewsFlow*) {}
void NewsFlow_runAdQueue(NewsFlow*) {}
void NewsFlow_runAdImageQueue(NewsFlow*) {}
void NewsFlow_runTrackingPixelQueue(NewsFlow*) {}


void NewsFlow_freeAds(NewsFlow*) {}
