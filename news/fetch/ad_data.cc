/*
 * Turns parser events into an ad by tracking depth: level_ is the depth of the element being
 * opened, and closing an element steps it back first, so both handlers see the same level for the
 * same element. Opening a known text element installs a fresh collector as target_, characters are
 * appended to it, and closing drops only target_ while the result field keeps sharing the string.
 * Once error_ is set the handlers return at once, and what was read before stays readable.
 */
#include "news/fetch/ad_data.h"

#include <algorithm>
#include <cctype>
#include <cstdint>

namespace zarvo {
namespace {

constexpr size_t kCollectorCapacity = 50;
constexpr size_t kPixelsCapacity = 5;

// The number a text starts with, as the platform's integerValue reads it (blanks, a sign,
// digits; anything else ends it, none at all is 0), kept within the 32 bits of a size:
// a negative size is 0, a larger one the largest.
uint32_t SizeValue(const std::string& text) {
  size_t at = 0;
  while (at < text.size() && std::isspace(static_cast<unsigned char>(text[at]))) at++;
  bool negative = false;
  if (at < text.size() && (text[at] == '-' || text[at] == '+')) negative = text[at++] == '-';
  uint64_t value = 0;
  // Clamping after each digit keeps value at or below 4294967295, so value * 10 + 9 can't overflow
  // 64 bits however many digits follow.
  for (; at < text.size() && std::isdigit(static_cast<unsigned char>(text[at])); at++)
    value = std::min<uint64_t>(value * 10 + uint64_t(text[at] - '0'), UINT32_MAX);
  return negative ? 0 : uint32_t(value);
}

}  // namespace

ADData::Collector ADData::collect() {
  // A new string, not a cleared one: the previous collector may still be shared by a result field
  // or the pixel list, and clearing it would wipe that result.
  target_ = std::make_shared<std::string>();
  target_->reserve(kCollectorCapacity);
  return target_;
}

void ADData::parserDidStartElement(sdk::XMLParser&, const std::string& name, const std::optional<std::string>&,
                                   const std::optional<std::string>&,
                                   const std::map<std::string, std::string>& attributes) {
  if (error_) return;
  if (!inAD_) {
    // Only a root ad counts. Under a feed root the ad arrives at level 1 with inAD_ still false,
    // so it and its children are passed over, though level_ goes on counting them.
    if (level_ == 0 && name == "ad") {
      auto type = attributes.find("type");
      if (type == attributes.end()) {
        error_ = "ad.type is missing";
      } else if (type->second == "image") {
        isImage_ = true;
      } else if (type->second == "text") {
        isImage_ = false;
      } else {
        error_ = "ad.type \"" + type->second + "\" is unsupported";
      }
      if (error_) return;
      inAD_ = true;
    }
  } else if (level_ == 1) {
    if (isImage_ && name == "image") {
      inImage_ = true;
    } else if (!isImage_ && name == "text") {
      text_ = collect();
    } else if (name == "clickurl") {
      clickURL_ = collect();
    } else if (name == "pixels") {
      inPixels_ = true;
      pixelURLs_ = std::make_shared<std::vector<Collector>>();
      pixelURLs_->reserve(kPixelsCapacity);
      targetArray_ = pixelURLs_;
    }
  } else if (level_ == 2) {
    // Width and height have no collector field: theirs lives in target_ alone until the end tag
    // turns it into a number.
    if (inImage_) {
      if (name == "url")
        imageURL_ = collect();
      else if (name == "alt")
        text_ = collect();
      else if (name == "width" || name == "height")
        collect();
    } else if (targetArray_ && name == "pixel") {
      targetArray_->push_back(collect());
    }
  }
  level_++;
}

void ADData::parserFoundCharacters(sdk::XMLParser&, const std::string& string) {
  if (error_) return;
  if (target_) target_->append(string);
}

void ADData::parserDidEndElement(sdk::XMLParser&, const std::string& name, const std::optional<std::string>&,
                                 const std::optional<std::string>&) {
  if (error_) return;
  if (level_ > 0) level_--;
  if (!inAD_) return;
  if (level_ == 0) {
    if (name == "ad") inAD_ = false;
  } else if (level_ == 1) {
    if (isImage_ && name == "image") {
      inImage_ = false;
    } else if ((!isImage_ && name == "text") || name == "clickurl") {
      target_.reset();
    } else if (name == "pixels") {
      inPixels_ = false;
      // pixelURLs_ still holds the list; dropping this reference only stops later pixel elements
      // from being added to it.
      targetArray_.reset();
    }
  } else if (level_ == 2) {
    if (inImage_) {
      if (name == "url" || name == "alt") {
        target_.reset();
      } else if (name == "width" || name == "height") {
        (name == "width" ? imageWidth_ : imageHeight_) = target_ ? SizeValue(*target_) : 0;
        target_.reset();
      }
    } else if (targetArray_ && name == "pixel") {
      target_.reset();
    }
  }
}

void ADData::parserParseErrorOccurred(sdk::XMLParser&, const sdk::Error& parseError) {
  if (error_) return;
  error_ = "Parser error: " + parseError.localizedDescription();
}

std::optional<std::vector<std::string>> ADData::pixelURLs() const {
  if (!pixelURLs_) return std::nullopt;
  std::vector<std::string> urls;
  urls.reserve(pixelURLs_->size());
  for (const Collector& url : *pixelURLs_) urls.push_back(*url);
  return urls;
}

}  // namespace zarvo
