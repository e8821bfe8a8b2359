/*
 * Builds FocusElement values from two sources: fields already sorted out by the caller, and the
 * raw kind, texts and extras of a Vark page. Each factory starts from a default element and fills
 * in what its kind has. initFromVark translates its input into the same type numbers the other
 * factories use, so a reader of type() can treat both sources alike.
 */
#include "browser/model/focus_element.h"

#include "services/url/url_zarvo.h"

namespace zarvo {

std::shared_ptr<FocusElement> FocusElement::initWithLink(const sdk::URL& link, sdk::CGPoint position,
                                                         const std::string& text) {
  auto element = std::make_shared<FocusElement>();
  element->type_ = kFocusElementLink;
  element->linkURL_ = link;
  element->value_ = text;
  element->position_ = position;
  return element;
}

std::shared_ptr<FocusElement> FocusElement::initWithImage(const sdk::URL& image, sdk::CGPoint position,
                                                          const std::string& mime) {
  auto element = std::make_shared<FocusElement>();
  element->type_ = kFocusElementImage;
  element->elementURL_ = image;
  element->position_ = position;
  element->mimeType_ = mime;
  return element;
}

// The image comes first and the link second. Both are sdk::URL, so swapped arguments would compile
// without a warning.
std::shared_ptr<FocusElement> FocusElement::initWithLinkImage(const sdk::URL& image, const sdk::URL& link,
                                                              sdk::CGPoint position, const std::string& mime) {
  auto element = std::make_shared<FocusElement>();
  element->type_ = kFocusElementLinkImage;
  element->elementURL_ = image;
  element->linkURL_ = link;
  element->position_ = position;
  element->mimeType_ = mime;
  return element;
}

std::shared_ptr<FocusElement> FocusElement::initWithInputType(int32_t type, const sdk::URL& link,
                                                              const std::string& query, const std::string& value,
                                                              sdk::CGPoint position) {
  auto element = std::make_shared<FocusElement>();
  element->type_ = type;
  element->linkURL_ = link;
  element->value_ = value;
  element->query_ = query;
  element->position_ = position;
  return element;
}

std::shared_ptr<FocusElement> FocusElement::initFromVark(int32_t kind, const std::optional<std::string>& uri,
                                                         const std::optional<std::string>& source, int32_t extras,
                                                         sdk::CGRect rect, sdk::CGPoint position) {
  auto element = std::make_shared<FocusElement>();
  sdk::URL link = uri ? URLWithNeededEscapes(*uri) : sdk::URL();
  // Called for the image kinds only. A field's source is typed text, and escaping it as a URL
  // would change what the user wrote.
  auto sourceURL = [&source] { return source ? URLWithNeededEscapes(*source) : sdk::URL(); };
  switch (kind) {
    case kVarkElementLink:
      element->type_ = kFocusElementLink;
      element->linkURL_ = link;
      break;
    case kVarkElementImage:
      element->type_ = kFocusElementImage;
      element->elementURL_ = sourceURL();
      break;
    case kVarkElementLinkImage:
      element->type_ = kFocusElementLinkImage;
      element->linkURL_ = link;
      element->elementURL_ = sourceURL();
      break;
    case kVarkElementInput:
      // The default when none of the three type bits is set. Otherwise the first match wins:
      // extras 6 has bits 2 and 4 and gives 256, not 512.
      element->type_ = kFocusElementFormInput;
      if (extras & kVarkExtrasInput256) {
        element->type_ = kFocusElementInput256;
      } else if (extras & kVarkExtrasInput512) {
        element->type_ = kFocusElementInput512;
      } else if (extras & kVarkExtrasInput128) {
        element->type_ = kFocusElementInput128;
      }
      // Added after the type is chosen, on low bits that are still zero: extras 10 gives 256 + 1 =
      // 257, and extras 8 alone gives 2048 + 1 = 2049.
      if (extras & kVarkExtrasFlagged) element->type_ += kFocusElementVarkFlag;
      element->value_ = source.value_or(std::string());
      if (uri) element->linkURL_ = link;
      break;
    // Takes kVarkElementNone and numbers outside the enum, such as 6. The URI, source and extras
    // are ignored.
    default:
      element->type_ = kFocusElementOther;
      element->value_ = "dummy";
      break;
  }
  element->position_ = position;
  // Set for every kind, the default one included. The other factories leave the rectangle at its
  // default.
  element->rect_ = rect;
  return element;
}

}  // namespace zarvo
