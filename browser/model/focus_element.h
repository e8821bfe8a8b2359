// FocusElement: the element of a page that the user pressed or focused (a link, an
// image, a linked image, a form field or another element), made when a long press begins
// or when the Vesk program reports the element under the finger. The browser keeps it
// and hands it to its delegate, whose menu offers actions by the element's type. A plain
// value; any thread.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "sdk/foundation/url.h"
#include "sdk/graphics/geometry.h"

namespace zarvo {

// Element types: the upper bits name the kind, the low four bits are flags.
inline constexpr int32_t kFocusElementLink = 16;
inline constexpr int32_t kFocusElementImage = 32;
inline constexpr int32_t kFocusElementLinkImage = 48;  // the link and image bits together
// Input fields of the kinds a page reports.
inline constexpr int32_t kFocusElementInput64 = 64;
inline constexpr int32_t kFocusElementInput128 = 128;
inline constexpr int32_t kFocusElementInput256 = 256;
inline constexpr int32_t kFocusElementInput512 = 512;
inline constexpr int32_t kFocusElementOther = 1024;
inline constexpr int32_t kFocusElementFormInput = 2048;
// Added to an input field of a Vark page whose extras have kVarkExtrasFlagged.
inline constexpr int32_t kFocusElementVarkFlag = 1;

// What the Vesk program reports for an element of a Vark page.
enum VarkElementKind : int32_t {
  kVarkElementNone = 1,
  kVarkElementLink = 2,
  kVarkElementImage = 3,
  kVarkElementLinkImage = 4,
  kVarkElementInput = 5,
};
// Bits of an input field's extras, tested in this order for its type.
inline constexpr int32_t kVarkExtrasInput256 = 2;
inline constexpr int32_t kVarkExtrasInput512 = 4;
inline constexpr int32_t kVarkExtrasFlagged = 8;
inline constexpr int32_t kVarkExtrasInput128 = 16;

class FocusElement {
 public:
  FocusElement() = default;

  // Each sets the type and the fields named; the others stay null or zero.
  static std::shared_ptr<FocusElement> initWithLink(const sdk::URL& link, sdk::CGPoint position,
                                                    const std::string& text);
  static std::shared_ptr<FocusElement> initWithImage(const sdk::URL& image, sdk::CGPoint position,
                                                     const std::string& mime);
  static std::shared_ptr<FocusElement> initWithLinkImage(const sdk::URL& image, const sdk::URL& link,
                                                         sdk::CGPoint position, const std::string& mime);
  // The type is kept as given, flags included.
  static std::shared_ptr<FocusElement> initWithInputType(int32_t type, const sdk::URL& link, const std::string& query,
                                                         const std::string& value, sdk::CGPoint position);
  // An element the Vesk program reported for a Vark page: its kind (VarkElementKind),
  // URI (the link, or a field's form action), source (an image's address or a field's
  // content) and extras (a field's kVarkExtras bits). Texts that are not URLs as they
  // stand are repaired.
  static std::shared_ptr<FocusElement> initFromVark(int32_t kind, const std::optional<std::string>& uri,
                                                    const std::optional<std::string>& source, int32_t extras,
                                                    sdk::CGRect rect, sdk::CGPoint position);

  int32_t type() const { return type_; }
  void setType(int32_t type) { type_ = type; }
  // The element's own resource (an image's source).
  const sdk::URL& elementURL() const { return elementURL_; }
  void setElementURL(const sdk::URL& url) { elementURL_ = url; }
  // The link around the element, or the action of a form field's form.
  const sdk::URL& linkURL() const { return linkURL_; }
  void setLinkURL(const sdk::URL& url) { linkURL_ = url; }
  // For a field of a form that posts: the query part of the form's link.
  const std::string& query() const { return query_; }
  void setQuery(const std::string& query) { query_ = query; }
  const std::string& mimeType() const { return mimeType_; }
  void setMimeType(const std::string& mimeType) { mimeType_ = mimeType; }
  // The link's text, or the field's content.
  const std::string& value() const { return value_; }
  void setValue(const std::string& value) { value_ = value; }
  // Where the element was pressed, in the browser view's coordinates.
  sdk::CGPoint position() const { return position_; }
  sdk::CGRect rect() const { return rect_; }
  void setRect(sdk::CGRect rect) { rect_ = rect; }

 private:
  int32_t type_ = 0;
  sdk::URL elementURL_;
  sdk::URL linkURL_;
  std::string query_;
  std::string mimeType_;
  std::string value_;
  sdk::CGPoint position_;
  sdk::CGRect rect_;
};

}  // namespace zarvo
