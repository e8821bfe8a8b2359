// ADData: reads one reply of the ad network's offline-ad endpoint, as the delegate of the
// XML parser, into the ad's image URL and size, its text, its click URL and its tracking
// pixels, or into an error text.
//
// The document, as read here (names compared exactly; elements elsewhere are ignored):
//
//   <ad type="image" | "text">            the root; another type is an error
//     <image>                             image ads only
//       <url/> <alt/> <width/> <height/>  image URL, the ad's text, size in pixels
//     </image>
//     <text/>                             text ads only: the ad's text
//     <clickurl/>                         opened when the ad is tapped
//     <pixels> <pixel/>... </pixels>      tracking URLs, in document order
//   </ad>
//
// A later element of the same name replaces the earlier one's text. Once an error is
// found, every later event is ignored.
//
// Thread rules: one parse on one thread; the object is discarded with its parser.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "sdk/foundation/xml_parser.h"

namespace zarvo {

class ADData : public sdk::XMLParserDelegate {
 public:
  ADData() = default;

  // sdk::XMLParserDelegate
  void parserDidStartElement(sdk::XMLParser& parser, const std::string& elementName,
                             const std::optional<std::string>& namespaceURI,
                             const std::optional<std::string>& qualifiedName,
                             const std::map<std::string, std::string>& attributes) override;
  void parserFoundCharacters(sdk::XMLParser& parser, const std::string& string) override;
  void parserDidEndElement(sdk::XMLParser& parser, const std::string& elementName,
                           const std::optional<std::string>& namespaceURI,
                           const std::optional<std::string>& qualifiedName) override;
  void parserParseErrorOccurred(sdk::XMLParser& parser, const sdk::Error& parseError) override;

  // The first error found, or none.
  const std::optional<std::string>& error() const { return error_; }
  std::optional<std::string> imageURL() const { return Text(imageURL_); }
  uint32_t imageWidth() const { return imageWidth_; }
  uint32_t imageHeight() const { return imageHeight_; }
  std::optional<std::string> text() const { return Text(text_); }
  std::optional<std::string> clickURL() const { return Text(clickURL_); }
  // The pixel URLs, or none when the document had no "pixels" (an empty list when it had
  // one without "pixel").
  std::optional<std::vector<std::string>> pixelURLs() const;

 private:
  using Collector = std::shared_ptr<std::string>;
  static std::optional<std::string> Text(const Collector& collector) {
    return collector ? std::optional<std::string>(*collector) : std::nullopt;
  }
  // A new text collector, which becomes the target of the element's characters.
  Collector collect();

  bool inAD_ = false;
  bool isImage_ = false;
  bool inImage_ = false;
  bool inPixels_ = false;
  uint32_t level_ = 0;
  Collector target_;
  std::shared_ptr<std::vector<Collector>> targetArray_;
  std::optional<std::string> error_;
  Collector imageURL_;
  uint32_t imageWidth_ = 0;
  uint32_t imageHeight_ = 0;
  Collector text_;
  Collector clickURL_;
  std::shared_ptr<std::vector<Collector>> pixelURLs_;
};

}  // namespace zarvo
