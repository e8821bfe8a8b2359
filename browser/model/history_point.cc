/*
 * Holds the fields of one history entry and turns them into an archive and back. Decoding starts
 * from the archived class name: a process-wide registry supplies a function that makes an empty
 * point, and the virtual readFromCoder then fills it. A subclass therefore has to be registered
 * under the name its className() gives before its archives are read.
 */
#include "browser/model/history_point.h"

#include <cinttypes>
#include <cstdio>
#include <map>
#include <mutex>

#include "browser/model/history_format.h"
#include "services/url/url_zarvo.h"

namespace zarvo {
namespace {

namespace format = history_format;

struct ClassRegistry {
  std::mutex lock;
  std::map<std::string, std::function<std::shared_ptr<HistoryPoint>()>> makers{
      {format::kHistoryPointClassName, [] { return std::make_shared<HistoryPoint>(); }}};
};

ClassRegistry& Registry() {
  // Initialised once even when threads race to the first call, and never destroyed, so it stays
  // usable while other statics are torn down.
  static auto* registry = new ClassRegistry();
  return *registry;
}

std::string DescribeURL(const sdk::URL& url) { return url.isNull() ? "(null)" : url.absoluteString(); }

}  // namespace

HistoryPoint::HistoryPoint() = default;
HistoryPoint::~HistoryPoint() = default;

void HistoryPoint::initWithTitle(const std::string& title, const sdk::URL& url) {
  ptitle_ = title;
  url_ = url;
  internalIdx_ = kHistoryIndexNone;
  // Last, so that an override already finds the title, URL and index set.
  didInitialize();
}

void HistoryPoint::initWithPoint(const HistoryPoint& point) { initWithTitle(point.title(), point.url()); }

std::shared_ptr<HistoryPoint> HistoryPoint::copy() const {
  // Makes a plain HistoryPoint whatever the dynamic type is, so a subclass has to override copy()
  // to keep its class.
  auto point = std::make_shared<HistoryPoint>();
  copyFieldsTo(*point);
  return point;
}

void HistoryPoint::copyFieldsTo(HistoryPoint& point) const {
  point.internalIdx_ = internalIdx_;
  // The raw title, not title(): an untitled point stays untitled in its copy.
  point.ptitle_ = ptitle_;
  point.url_ = url_;
  point.historySnapshot_ = historySnapshot_;
}

std::string HistoryPoint::className() const { return format::kHistoryPointClassName; }

std::string HistoryPoint::title() const { return ptitle_.empty() ? url_.absoluteString() : ptitle_; }

sdk::URL HistoryPoint::originalUrl() const { return originalURL(url_); }

void HistoryPoint::setOriginalUrl(const sdk::URL& original) { setOriginalURL(url_, original); }

std::string HistoryPoint::description() const {
  char address[32];
  std::snprintf(address, sizeof address, "%p", static_cast<const void*>(this));
  return std::string("<HistoryPoint: ") + address + "; title = \"" + title() + "\"; url = " + DescribeURL(url_) +
         "; originalUrl = " + DescribeURL(originalUrl()) + "; internalIdx = " + std::to_string(int32_t(internalIdx_)) +
         ">";
}

void HistoryPoint::encodeWithCoder(sdk::KeyedArchiver& coder) const {
  coder.encodeObject(sdk::Value(title()), format::kTitleKey);
  // A null URL is left out altogether, because readFromCoder refuses a URL key that decodes to
  // null but accepts a missing one.
  if (!url_.isNull()) coder.encodeObject(url_, format::kURLKey);
  sdk::URL original = originalUrl();
  if (!original.isNull()) coder.encodeObject(original, format::kOriginalURLKey);
  coder.encodeInt64(internalIdx_, format::kInternalIndexKey);
}

bool HistoryPoint::readFromCoder(const sdk::KeyedUnarchiver& coder) {
  if (coder.containsValueForKey(format::kTitleKey)) {
    sdk::Value title = coder.decodeObjectForKey(format::kTitleKey);
    if (!title.isString()) return false;
    ptitle_ = title.string();
  }
  if (coder.containsValueForKey(format::kURLKey)) {
    url_ = coder.decodeObjectOfClass<sdk::URL>(format::kURLKey);
    if (url_.isNull()) return false;
  }
  // After the URL: the original URL is attached to the URL value.
  if (coder.containsValueForKey(format::kOriginalURLKey)) {
    sdk::URL original = coder.decodeObjectOfClass<sdk::URL>(format::kOriginalURLKey);
    if (original.isNull()) return false;
    setOriginalUrl(original);
  }
  internalIdx_ = kHistoryIndexNone;
  if (coder.containsValueForKey(format::kInternalIndexKey)) {
    sdk::Value index = coder.decodeObjectForKey(format::kInternalIndexKey);
    // The range is tested on the 64-bit value, before the cast: 4294967296 would otherwise wrap to
    // index 0.
    if (index.type() != sdk::Value::Type::kInteger || index.integerValue() < 0 || index.integerValue() > UINT32_MAX)
      return false;
    internalIdx_ = uint32_t(index.integerValue());
  }
  return true;
}

std::shared_ptr<HistoryPoint> HistoryPoint::initWithCoder(const sdk::KeyedUnarchiver& coder) {
  std::function<std::shared_ptr<HistoryPoint>()> make;
  {
    ClassRegistry& registry = Registry();
    std::lock_guard<std::mutex> hold(registry.lock);
    auto found = registry.makers.find(coder.className());
    if (found == registry.makers.end()) return nullptr;
    // The maker is copied out and called after the lock is released, so a maker that itself
    // registers a class does not deadlock on the mutex.
    make = found->second;
  }
  std::shared_ptr<HistoryPoint> point = make();
  if (!point || !point->readFromCoder(coder)) return nullptr;
  return point;
}

void HistoryPoint::registerClass(const std::string& className, std::function<std::shared_ptr<HistoryPoint>()> make) {
  ClassRegistry& registry = Registry();
  std::lock_guard<std::mutex> hold(registry.lock);
  // Assignment, not insertion: registering a name again replaces its earlier maker.
  registry.makers[className] = std::move(make);
}

}  // namespace zarvo
