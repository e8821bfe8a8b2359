// HistoryPoint: one entry of a navigation history (title, URL, the entry's index in the
// page engine's own back/forward list, a picture for swipe navigation), and the protocol
// of the views that show such entries.
//
// Every kind of content keeps its entries as points of its own subclass (web pages,
// Vark pages, the start page, news articles); a subclass adds the fields it needs to
// show its entry again and registers its class name so that archives of it decode.
// Points are compared by identity, never by value.
//
// Main thread only, like the views that own them (the class registry may be filled from
// any thread before use).
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "sdk/foundation/keyed_archive.h"
#include "sdk/foundation/url.h"

namespace sdk {
class ImageView;
}

namespace zarvo {

// "None" for history positions and for indexes in a page engine's own list.
inline constexpr uint32_t kHistoryIndexNone = 0x7FFFFFFF;

// Why a view saves its state into a point. Bit 0 set: the view state (scroll offset,
// zoom, form inputs) is saved too.
using HistorySaveReason = uint32_t;
// Keep the entry up to date (a new entry is about to be made, a load finished, an
// internal page changed, the tab is deactivated while suspended).
inline constexpr HistorySaveReason kHistorySaveUpdate = 0;
// The entry is being left for another entry.
inline constexpr HistorySaveReason kHistorySaveLeave = 3;
// The tab is being suspended.
inline constexpr HistorySaveReason kHistorySaveSuspend = 5;
// The tab is deactivated or archived without suspension.
inline constexpr HistorySaveReason kHistorySaveDeactivate = 9;
inline constexpr HistorySaveReason kHistorySaveViewState = 1;

class HistoryPoint {
 public:
  // init: an empty point, internal index none.
  HistoryPoint();
  virtual ~HistoryPoint();
  HistoryPoint(const HistoryPoint&) = delete;
  HistoryPoint& operator=(const HistoryPoint&) = delete;

  // The initialisers of a point made empty (by its constructor or a viewer's
  // allocHistoryPoint). The internal index becomes none; then didInitialize() runs.
  void initWithTitle(const std::string& title, const sdk::URL& url);
  void initWithURL(const sdk::URL& url) { initWithTitle(std::string(), url); }
  // The other point's title (its URL's text when it has none) and URL; nothing else.
  void initWithPoint(const HistoryPoint& point);

  // A new point of the same class with this one's fields (the URL with its attached
  // original URL, the shared snapshot view). Subclasses extend it with their own fields.
  virtual std::shared_ptr<HistoryPoint> copy() const;

  // The class name written into archives; a subclass answers its own.
  virtual std::string className() const;

  const sdk::URL& url() const { return url_; }
  // A subclass whose fields follow from the URL (or whose title is its own) reads them here.
  virtual void setUrl(const sdk::URL& url) { url_ = url; }
  // The stored title when it is not empty, else the URL's absolute text.
  std::string title() const;
  virtual void setTitle(const std::string& title) { ptitle_ = title; }
  const std::string& ptitle() const { return ptitle_; }
  void setPtitle(const std::string& title) { ptitle_ = title; }
  uint32_t internalIdx() const { return internalIdx_; }
  void setInternalIdx(uint32_t index) { internalIdx_ = index; }
  const std::shared_ptr<sdk::ImageView>& historySnapshot() const { return historySnapshot_; }
  void setHistorySnapshot(std::shared_ptr<sdk::ImageView> snapshot) { historySnapshot_ = std::move(snapshot); }

  // The URL the point's URL stands in for. It travels with the URL value (into copies
  // and archives) and is gone once the URL is replaced by one that carries none.
  sdk::URL originalUrl() const;
  void setOriginalUrl(const sdk::URL& original);

  virtual bool isStartPage() const { return false; }
  virtual bool isNuvex() const { return false; }
  // Shown by the start page or the news article view, not by a browser view.
  bool isInternal() const { return isStartPage() || isNuvex(); }
  // False for points that must not be archived.
  virtual bool canEncodeObject() const { return true; }

  std::string description() const;

  // Archiving (format: browser/model/history_format.h).
  virtual void encodeWithCoder(sdk::KeyedArchiver& coder) const;
  // A point of the coder's class, read from it; null when the class is not registered or
  // a field is damaged.
  static std::shared_ptr<HistoryPoint> initWithCoder(const sdk::KeyedUnarchiver& coder);

  // Makes archives of `className` decode as points that `make` creates (then read by
  // their readFromCoder). HistoryPoint itself is registered from the start.
  static void registerClass(const std::string& className, std::function<std::shared_ptr<HistoryPoint>()> make);

 protected:
  // Run at the end of initWithTitle, for a subclass whose title follows from its URL.
  virtual void didInitialize() {}
  // Copies this point's fields into `point` (a new point of the same class).
  void copyFieldsTo(HistoryPoint& point) const;
  // Reads the fields from a coder into this point, made empty; false when one is
  // damaged. Subclasses read their own keys after the base's.
  virtual bool readFromCoder(const sdk::KeyedUnarchiver& coder);

 private:
  sdk::URL url_;
  std::shared_ptr<sdk::ImageView> historySnapshot_;
  uint32_t internalIdx_ = kHistoryIndexNone;
  std::string ptitle_;
};

// A view that can show history points: the browser views, the start page, the news
// article view.
class HistoryPointViewer {
 public:
  virtual ~HistoryPointViewer() = default;
  // Shows the point; true when it is shown at once (the timeline may move to it now),
  // false when a load starts whose outcome comes later, or the point is not of this
  // viewer's kind.
  virtual bool loadPoint(const std::shared_ptr<HistoryPoint>& point) = 0;
  // Writes the viewer's state into the point when the point is of its kind.
  virtual void savePoint(const std::shared_ptr<HistoryPoint>& point, HistorySaveReason reason) = 0;
  // A new, empty point of the viewer's own class.
  virtual std::shared_ptr<HistoryPoint> allocHistoryPoint() = 0;
  // Whether the point is exactly of the viewer's own class (not a subclass).
  virtual bool nativeHistoryPoint(const std::shared_ptr<HistoryPoint>& point) = 0;
  // A point of the viewer's own class made from the given one.
  virtual std::shared_ptr<HistoryPoint> convertHistoryPoint(const std::shared_ptr<HistoryPoint>& point) = 0;
};

}  // namespace zarvo
