/*
 * Holds one item as a map from type to bytes behind a mutex. Each content setter replaces the map
 * and counts the change under the lock, then hands the text to the desktop writer, if one is set.
 * Text from the desktop comes in through takeDesktopText, which does not write it back.
 */
#include "sdk/uikit/pasteboard.h"

namespace sdk {
namespace {

std::vector<uint8_t> Bytes(const std::string& s) { return std::vector<uint8_t>(s.begin(), s.end()); }

}  // namespace

// The static is initialized once even if several threads call first, and since it outlives main,
// threads still running at exit can use it.
Pasteboard& Pasteboard::general() {
  static Pasteboard* pasteboard = new Pasteboard;  // never destroyed
  return *pasteboard;
}

std::string Pasteboard::string() const {
  std::vector<uint8_t> bytes = dataForPasteboardType(kPasteboardTypeText);
  return std::string(bytes.begin(), bytes.end());
}

bool Pasteboard::hasStrings() const { return has(kPasteboardTypeText); }

void Pasteboard::setString(std::string text) {
  {
    // The block ends before writeDesktop, which locks the same mutex; calling it with the lock
    // held would deadlock.
    std::lock_guard<std::mutex> lock(mutex_);
    item_.clear();
    item_[kPasteboardTypeText] = Bytes(text);
    changeCount_++;
  }
  writeDesktop(text);
}

std::string Pasteboard::url() const {
  std::vector<uint8_t> bytes = dataForPasteboardType(kPasteboardTypeURL);
  return std::string(bytes.begin(), bytes.end());
}

bool Pasteboard::hasURLs() const { return has(kPasteboardTypeURL); }

bool Pasteboard::has(const char* type) const {
  std::lock_guard<std::mutex> lock(mutex_);
  return item_.count(type) != 0;
}

void Pasteboard::setURL(std::string url) {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    item_.clear();
    item_[kPasteboardTypeURL] = Bytes(url);
    item_[kPasteboardTypeText] = Bytes(url);
    changeCount_++;
  }
  writeDesktop(url);
}

std::vector<uint8_t> Pasteboard::dataForPasteboardType(const std::string& type) const {
  std::lock_guard<std::mutex> lock(mutex_);
  auto it = item_.find(type);
  return it == item_.end() ? std::vector<uint8_t>() : it->second;
}

void Pasteboard::setData(std::vector<uint8_t> data, const std::string& type) {
  std::optional<std::string> text;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    item_.clear();
    // Copied before the bytes are moved into the item below. For other types it stays none.
    if (type == kPasteboardTypeText) text = std::string(data.begin(), data.end());
    item_[type] = std::move(data);
    changeCount_++;
  }
  writeDesktop(text);
}

int64_t Pasteboard::changeCount() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return changeCount_;
}

void Pasteboard::setDesktopClipboard(DesktopClipboardWriter writer) {
  std::lock_guard<std::mutex> lock(mutex_);
  desktop_ = std::move(writer);
}

void Pasteboard::takeDesktopText(std::optional<std::string> text) {
  std::lock_guard<std::mutex> lock(mutex_);
  auto it = item_.find(kPasteboardTypeText);
  if (text && it != item_.end() && it->second == Bytes(*text)) return;
  // An empty item that gets no text has not changed, so nothing is counted.
  if (!text && item_.empty()) return;
  item_.clear();
  if (text) item_[kPasteboardTypeText] = Bytes(*text);
  changeCount_++;
}

void Pasteboard::writeDesktop(const std::optional<std::string>& text) {
  DesktopClipboardWriter writer;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    // A copy, so that setDesktopClipboard may replace the writer while this one is being called.
    writer = desktop_;
  }
  // Outside the lock: the clipboard may ask the pasteboard back.
  if (writer) writer(text);
}

}  // namespace sdk
