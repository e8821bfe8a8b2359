/*
 * Stores, restores and prepares for loading one history entry whose page bytes may be kept in
 * memory. Decoding checks the values it reads before it changes this class's fields. For a load,
 * prepareURLForLoading picks the URL and may reserve a local file name, prepareForLoading writes
 * the bytes to that name, and afterLoading deletes the file; _localVark carries the name between
 * the three, so they must run in that order.
 */
#include "browser/vark/vark_history_point.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <mutex>

#include "browser/vark/vark_history_point_format.h"
#include "sdk/foundation/app_home.h"
#include "sdk/foundation/file_util.h"
#include "sdk/foundation/log.h"
#include "sdk/foundation/own_folder.h"
#include "services/shell/utility.h"

namespace zarvo {
namespace {

namespace format = vark_history_point_format;

// The page bytes are the user's: only the owner reads them.
constexpr unsigned kPageFileMode = 0600;

// An empty string means "no file", for a null URL as for one of another scheme; callers test for
// it.
std::string FilePath(const sdk::URL& url) {
  if (url.isNull() || !url.isFileURL()) return std::string();
  return url.path().value_or(std::string());
}

// The file path a saved page's URL names: its path as written relative to its base (a
// leading "~" standing for the home), or its absolute path without a base.
std::string SavedPagePath(const sdk::URL& url) {
  if (url.isNull() || !url.isFileURL()) return std::string();
  std::string path = url.baseURL().isNull() ? url.path().value_or(std::string()) : url.relativeString();
  // With a base, "~/pages/a" becomes the home folder plus "/pages/a". A name such as "~x/a" is
  // left as it is.
  if (path == "~" || path.starts_with("~/")) return sdk::AppHome::home() + path.substr(1);
  return path;
}

// An integer of the archive within the bounds; nothing (the key absent) keeps *out.
bool ReadInt(const sdk::KeyedUnarchiver& coder, const char* key, int64_t low, int64_t high, int64_t* out) {
  if (!coder.containsValueForKey(key)) return true;
  sdk::Value value = coder.decodeObjectForKey(key);
  // A wrong type or an out-of-range number fails the decoding instead of being clamped, so the
  // narrowing casts in readFromCoder lose nothing.
  if (value.type() != sdk::Value::Type::kInteger || value.integerValue() < low || value.integerValue() > high)
    return false;
  *out = value.integerValue();
  return true;
}

}  // namespace

void VarkHistoryPoint::registerClass() {
  static std::once_flag once;
  std::call_once(once, [] {
    HistoryPoint::registerClass(format::kClassName, [] { return std::make_shared<VarkHistoryPoint>(); });
  });
}

// The copy also names the same local file, so afterLoading on either one removes it for both.
std::shared_ptr<HistoryPoint> VarkHistoryPoint::copy() const {
  auto point = std::make_shared<VarkHistoryPoint>();
  copyFieldsTo(*point);
  point->_external = _external;
  point->_varkData = _varkData;  // never changed in place: sharing is a copy
  point->_localVark = _localVark;
  point->_scrollPosition = _scrollPosition;
  point->_zoom = _zoom;
  return point;
}

std::string VarkHistoryPoint::className() const { return format::kClassName; }

void VarkHistoryPoint::encodeWithCoder(sdk::KeyedArchiver& coder) const {
  HistoryPoint::encodeWithCoder(coder);
  coder.encodeInt64(internalIdx(), format::kIndexKey);
  // Written without a key, unlike the numbers, and even when null, so that decodeObject in
  // readFromCoder finds an object at this place. Keep the order of the two methods in step.
  coder.encodeObject(_varkData ? sdk::Value::withData(*_varkData) : sdk::Value());
  // The cast drops the fraction: an offset of 120.7 is restored as 120.
  coder.encodeInt64(int64_t(_scrollPosition.x), format::kScrollXKey);
  coder.encodeInt64(int64_t(_scrollPosition.y), format::kScrollYKey);
  coder.encodeInt64(_zoom, format::kZoomKey);
}

bool VarkHistoryPoint::readFromCoder(const sdk::KeyedUnarchiver& coder) {
  if (!HistoryPoint::readFromCoder(coder)) return false;
  // Starts from the index the base class has just read, so an archive without this key keeps that
  // one.
  int64_t index = internalIdx(), x = 0, y = 0, zoom = 0;
  if (!ReadInt(coder, format::kIndexKey, 0, UINT32_MAX, &index)) return false;
  sdk::Value data = coder.decodeObject();
  if (!data.isNull() && data.type() != sdk::Value::Type::kData) return false;
  if (!ReadInt(coder, format::kScrollXKey, INT32_MIN, INT32_MAX, &x) ||
      !ReadInt(coder, format::kScrollYKey, INT32_MIN, INT32_MAX, &y) ||
      !ReadInt(coder, format::kZoomKey, 0, UINT32_MAX, &zoom))
    return false;
  // Assignments begin only after the last check, so a rejected archive leaves this class's own
  // fields untouched, though the base may already have read its part.
  setInternalIdx(uint32_t(index));
  if (!data.isNull()) _varkData = std::make_shared<const Bytes>(data.data());
  _scrollPosition = {double(x), double(y)};
  _zoom = uint32_t(zoom);
  _external = true;
  return true;
}

sdk::URL VarkHistoryPoint::prepareURLForLoading() {
  sdk::URL candidate;
  // Checked first but overridden below: when both files exist, the saved page wins.
  if (sdk::IsRegularFile(FilePath(_localVark), sdk::LinkRule::kFollow)) candidate = _localVark;
  // A saved page is read again from its file while that exists.
  std::string saved = SavedPagePath(originalUrl());
  if (sdk::IsRegularFile(saved, sdk::LinkRule::kFollow)) candidate = sdk::URL::fileURLWithPath(saved, false);
  if (!candidate.isNull()) return candidate;
  if (_varkData) {
    std::string path = Utility::uniqueFileName(sdk::AppHome::tmp());
    if (!path.empty()) {
      // Remembered so that prepareForLoading knows where to write; the returned URL is of no use
      // to the program until then.
      _localVark = sdk::URL::fileURLWithPath(path, false);
      return _localVark;
    }
    sdk::Log::write("VarkHistoryPoint: no file can be made in %s for the page bytes of %s", sdk::AppHome::tmp().c_str(),
                    url().absoluteString().c_str());
  }
  // Also the way out when there are bytes but no file name could be made.
  return url();
}

bool VarkHistoryPoint::prepareForLoading() {
  bool written = true;
  std::string path = FilePath(_localVark);
  if (_varkData && !path.empty()) {
    written = sdk::FileData::writeAtomically(path, _varkData->data(), _varkData->size(), kPageFileMode);
    if (!written)
      sdk::Log::write("VarkHistoryPoint: the page bytes could not be written to %s: %s", path.c_str(),
                      std::strerror(errno));
  }
  // The bytes go even if the write failed or there was no local file, so an archive made
  // afterwards has none for this entry. Copies keep theirs, as only this reference is dropped.
  _varkData.reset();
  return written;
}

// Touches only the local file; a saved page's own file stays. Forgetting the URL makes a second
// call do nothing.
void VarkHistoryPoint::afterLoading() {
  if (_localVark.isNull()) return;
  std::string path = FilePath(_localVark);
  if (!path.empty()) sdk::OwnFolder::removeFileAt(path);
  _localVark = sdk::URL();
}

}  // namespace zarvo
