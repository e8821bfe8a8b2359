// What the news service learns of the user's reading: every article opened from the feed
// (a preview event) or in its source page (a full event) is queued, and the queue is sent
// to "feedback/add", several events per request, newest first. A request is repeated
// unchanged with the feedback gate's delays until the service accepts it with an empty
// body; one it refuses for good (a status 400..499 other than 412) is dropped, and the
// queue is bounded, so one bad event neither blocks nor grows it. What is not sent when
// the engine ends is kept in the "feedback" document and read back at the next start.
#pragma once

#include <cstddef>
#include <cstdint>

#include "news/engine/news_flow_record.h"

struct NewsFlowArticle;

enum : uint32_t { kNewsFlowFeedbackPreview = 0, kNewsFlowFeedbackFull = 1 };
enum : uint32_t { kNewsFlowContextUnknown = 0, kNewsFlowContextTopStories = 1, kNewsFlowContextCategory = 2 };

struct NewsFlowFeedbackEvent {
  NewsFlowArticle* article;  // one reference held by the event
  int64_t time;
  uint32_t kind;
  uint32_t context;
  NewsFlowFeedbackEvent* next;
};

// The most events the queue holds; the oldest go first.
inline constexpr uint32_t kNewsFlowFeedbackQueueMaximum = 256;
// A request holds events up to the one whose query crosses this length.
inline constexpr uint32_t kNewsFlowFeedbackQueryLength = 1024;

// The overview mode's article preview, shown in place: a preview event.
void NewsFlowArticle_reportPreview(NewsFlowArticle* article);
// The article's source page was opened: a full event; category null, "top" or a code.
void NewsFlowArticle_reportFull(NewsFlowArticle* article, const char* category);
// The article view shows the article: it is selected, its tracking pixel is queued and,
// in the normal mode, a preview event.
void NewsFlowArticle_markShown(NewsFlowArticle* article, const char* category);

// Queues a tracking pixel (kept only while ads are on: nothing fetches them otherwise).
void NewsFlow_addTrackingPixel(NewsFlow* flow, const char* url);

// --- Engine internals ---
// Builds the pending request from the queue; true when there is one.
bool NewsFlow_prepareFeedback(NewsFlow* flow);
// The reply to the pending request: true when the request is done with (accepted, or
// refused for good and dropped), false when it is to be tried again.
bool NewsFlow_acceptFeedbackReply(NewsFlow* flow, const char* body, size_t length, int retryable);
// Writes the "feedback" entry, when feedback is pending; false (logged) when it could not.
bool NewsFlow_saveFeedback(NewsFlow* flow);
// The "feedback" document found at start.
void NewsFlow_loadFeedbackDocument(NewsFlow* flow);
// Frees the queue, its spare records and the pending request.
void NewsFlow_freeFeedback(NewsFlow* flow);
