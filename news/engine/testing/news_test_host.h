// Test helper: a host of the news engine that fills every platform slot and records what
// the engine asks and tells.
//
// - getURL, getList and addCacheURL go through the news fetcher (ZVConnection) with the
//   host's fetch settings: a cookie jar in the host's folder, a user agent, and the
//   credential and API base of the user defaults (tests may change them before fetching).
//   getAD goes through the fetcher too, which reads the reply as an ad document.
// - Cache entries are files of a temporary folder (0700, removed with the host); names
//   that are not plain file names are refused.
// - wakeMeUp is a one-shot timer of the run loop: on virtual time it fires when the test
//   moves time, and ticks the engine with the last area given to tick().
// - md5 is MD5Hash.
// - Tile programs are measured on a MeasureSurface of the host and drawn, on the next turn
//   of the run loop, on a BitmapSurface it makes, which reads images from the cache folder;
//   a rendered tile is its CGImage, released by free. A test can make renders answer "not
//   now" or give up instead (renderReply).
// - listener() records every listener call as one line of text.
//
// Thread rules: the test's thread only, whose run loop must run for fetches and timers.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "news/engine/news_flow.h"
#include "news/fetch/news_fetch_settings.h"
#include "news/render/news_measure_surface.h"
#include "sdk/foundation/run_loop.h"

namespace news_test {

class NewsTestHost {
 public:
  NewsTestHost();
  ~NewsTestHost();
  NewsTestHost(const NewsTestHost&) = delete;
  NewsTestHost& operator=(const NewsTestHost&) = delete;

  const NewsFlowPlatform* platform() const { return &platform_; }
  NewsFlowListener* listener() { return &listener_; }
  // The engine that timers tick; null stops the ticks (after NewsFlow_destroy).
  void setFlow(NewsFlow* flow) { flow_ = flow; }

  struct Area {
    uint32_t top = 0, width = 0, height = 0;
    bool landscape = false;
    uint32_t margin = 0, topInset = 0, pixelsPerInch = 0;
  };
  // Stores the area and ticks the engine with it.
  void tick(const Area& area);

  // In order: "GET <url> accept=<value or ->", "done <url> <ok or error>",
  // "wake <seconds>", "remove <entry>", and the listener's lines.
  const std::vector<std::string>& events() const { return events_; }
  void clearEvents() { events_.clear(); }
  const std::vector<double>& wakes() const { return wakes_; }
  int fetchesInFlight() const { return inFlight_; }
  // What the host's fetches send; see the comment above.
  zarvo::NewsFetchSettings& fetchSettings() { return *fetchSettings_; }
  // Runs the run loop (without moving time) until no more than `held` fetches (those the
  // service holds) are in flight; false after 20 seconds of real time.
  bool settle(int held = 0);
  // Runs the run loop without moving time until the condition holds; false after 20
  // seconds of real time.
  bool waitFor(const std::function<bool()>& condition);
  // Moves virtual time in steps of a quarter second, letting fetches finish between steps,
  // until the condition holds; false after `seconds` of virtual time.
  bool runUntil(const std::function<bool()>& condition, double seconds, int held = 0);

  const std::string& cacheFolder() const { return cacheFolder_; }
  // Cache entries as the engine sees them: one written (false when it cannot be), the
  // names present (sorted), one read ("" when missing).
  bool putEntry(const std::string& name, const std::string& contents);
  std::vector<std::string> entryNames() const;
  std::string entry(const std::string& name) const;
  MeasureSurface& measureSurface() { return *measure_; }
  enum class RenderReply { kImage, kNotNow, kGiveUp };
  RenderReply renderReply = RenderReply::kImage;
  // Rendered tiles not yet freed.
  int liveTiles() const { return liveTiles_; }
  // Renders started, and those whose answer has not come yet.
  int renders() const { return renders_; }
  int rendersInFlight() const { return rendersInFlight_; }
  // Tiles measured (prerender calls).
  int measures() const { return measures_; }

 private:
  struct Forward;
  // Records the start of a fetch the fetcher makes, and returns what its callback needs.
  Forward* forward(const char* url, const char* accept, void* callback, void* data);
  void record(std::string line) { events_.push_back(std::move(line)); }
  std::string entryPath(const char* name) const;  // "" for a name that is not a plain file name

  NewsFlowPlatform platform_{};
  NewsFlowListener listener_{};
  NewsFlow* flow_ = nullptr;
  Area area_;
  std::string folder_;  // the host's temporary folder
  std::string cacheFolder_;
  std::shared_ptr<zarvo::NewsFetchSettings> fetchSettings_;
  std::vector<std::string> events_;
  std::vector<double> wakes_;
  std::vector<std::shared_ptr<sdk::Timer>> timers_;
  int inFlight_ = 0;
  int liveTiles_ = 0;
  std::unique_ptr<MeasureSurface> measure_;
  int renders_ = 0;
  int measures_ = 0;
  int rendersInFlight_ = 0;
  std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

}  // namespace news_test
