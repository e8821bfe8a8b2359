#include "sdk/uikit/pasteboard.h"

namespace sdk {
namespace {

std::vector<uint8_t> Bytes(const std::string& s) { return std::vector<uint8_t>(s.begin(), s.end()); }

}  // namespace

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
  std::lock_guard<std::mutex> lock(mutex_);
  item_.clear();
  item_[kPasteboardTypeText] = Bytes(text);
  changeCount_++;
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
  std::lock_guard<std::mutex> lock(mutex_);
  item_.clear();
  item_[kPasteboardTypeURL] = Bytes(url);
  item_[kPasteboardTypeText] = Bytes(url);
  changeCount_++;
}

std::vector<uint8_t> Pasteboard::dataForPasteboardType(const std::string& type) const {
  std::lock_guard<std::mutex> lock(mutex_);
  auto it = item_.find(type);
  return it == item_.end() ? std::vector<uint8_t>() : it->second;
}

void Pasteboard::setData(std::vector<uint8_t> data, const std::string& type) {
  std::lock_guard<std::mutex> lock(mutex_);
  item_.clear();
  item_[type] = std::move(data);
  changeCount_++;
}

int64_t Pasteboard::changeCount() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return changeCount_;
}

}  // namespace sdk
