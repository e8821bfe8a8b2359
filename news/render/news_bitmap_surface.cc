/*
 * Shapes, text and pictures given in top-left, y-down pixels are turned into Core Graphics calls
 * on one bitmap context whose y axis runs up. createContext() has to come before drawing for
 * pixels to appear; text and image calls still answer their heights without it. Text is laid out
 * by a LayoutManager, rendered as gray coverage and painted through in the colour last kept in
 * attributes_. Image sources are read into memory, checked for their declared size and only then
 * decoded and fitted into the space reserved for them. push() and pop() keep the measuring state
 * and the context's graphics state in step.
 */
#include "news/render/news_bitmap_surface.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cfloat>
#include <climits>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <optional>

#include "sdk/foundation/byte_sink.h"
#include "sdk/foundation/file_util.h"
#include "sdk/foundation/relative_path.h"
#include "sdk/graphics/cg_context_shapes.h"
#include "sdk/uikit/color.h"
#include "sdk/uikit/image.h"
#include "toolkit/categories/color_zarvo.h"

namespace {

using sdk::CGFloat;
using sdk::CGRect;

// The largest bitmap a drawing context takes.
constexpr CGFloat kMaxSide = 32767;

bool Finite(CGFloat v) { return std::isfinite(v); }
bool Finite(sdk::CGPoint p) { return std::isfinite(p.x) && std::isfinite(p.y); }
bool Finite(sdk::CGSize s) { return std::isfinite(s.width) && std::isfinite(s.height); }
bool Finite(CGRect r) { return Finite(r.origin) && Finite(r.size); }

// Clamping comes before the cast, so a huge value cannot overflow uint32_t: 100.2 gives 101, 40000
// gives 32767. NaN, infinity, zero and negatives give 0, which createContext() takes as "no
// bitmap".
uint32_t Side(CGFloat v) { return Finite(v) && v > 0 ? uint32_t(std::ceil(std::min(v, kMaxSide))) : 0; }

// Besides the ASCII blanks this covers the paragraph separator, the no-break space and the
// ideographic space, so that "…" follows visible text directly.
bool IsTrailingSpace(char16_t c) {
  return c == u' ' || c == u'\t' || c == u'\n' || c == u'\r' || c == 0x2029 || c == 0x00A0 || c == 0x3000;
}

// Big-endian 32 and 16-bit values.
uint32_t Be32(const uint8_t* p) { return uint32_t(p[0]) << 24 | uint32_t(p[1]) << 16 | uint32_t(p[2]) << 8 | p[3]; }
uint32_t Be16(const uint8_t* p) { return uint32_t(p[0]) << 8 | p[1]; }

// The pixel size a PNG or JPEG file declares, read before anything is decoded; false when
// the bytes are neither or the size cannot be found.
bool DeclaredPixels(const std::string& bytes, uint64_t* pixels) {
  const auto* p = reinterpret_cast<const uint8_t*>(bytes.data());
  const size_t n = bytes.size();
  // The 8-byte signature is followed by a 4-byte chunk length, "IHDR" at 12, the width at 16 and
  // the height at 20, hence the 24 bytes needed. The product is 64-bit because two 32-bit sides
  // can overflow 32 bits.
  if (n >= 24 && std::memcmp(p, "\x89PNG\r\n\x1a\n", 8) == 0 && std::memcmp(p + 12, "IHDR", 4) == 0) {
    *pixels = uint64_t(Be32(p + 16)) * Be32(p + 20);
    return true;
  }
  if (n < 4 || p[0] != 0xFF || p[1] != 0xD8) return false;
  // Walks the JPEG segments after the two opening bytes until a frame header gives the size; i
  // stays on the 0xFF that begins a marker.
  size_t i = 2;
  while (i + 4 <= n) {
    if (p[i] != 0xFF) return false;
    const uint8_t marker = p[i + 1];
    if (marker == 0xFF) {  // fill byte
      i++;
      continue;
    }
    // These markers stand alone with no length field, so reading one here would take unrelated
    // bytes for a length.
    if (marker == 0xD8 || marker == 0x01 || (marker >= 0xD0 && marker <= 0xD7)) {
      i += 2;
      continue;
    }
    // The length counts its own two bytes but not the marker's: a segment at 2 with length 16 puts
    // the next marker at 2 + 2 + 16 = 20.
    const size_t length = Be16(p + i + 2);
    // 0xC4, 0xC8 and 0xCC lie in the frame header range but do not start a frame, so their bytes
    // hold no picture size.
    const bool frame = marker >= 0xC0 && marker <= 0xCF && marker != 0xC4 && marker != 0xC8 && marker != 0xCC;
    if (frame) {
      // Marker, length and sample precision take five bytes, then come height and width of two
      // bytes each: nine in all.
      if (i + 9 > n) return false;
      *pixels = uint64_t(Be16(p + i + 5)) * Be16(p + i + 7);
      return true;
    }
    if (length < 2) return false;
    i += 2 + length;
  }
  return false;
}

// The bytes of a data URL: Base64 when its type ends with ";base64", else percent-encoded.
bool DataURLBytes(std::string_view source, std::string* bytes) {
  // The caller has already matched "data:", which has no comma, so a comma found here is at 5 or
  // later and the subtraction below cannot wrap.
  const size_t comma = source.find(',');
  if (comma == std::string_view::npos) return false;
  const std::string_view type = source.substr(5, comma - 5);
  const std::string_view payload = source.substr(comma + 1);
  // The decoder writes into the buffer, so the buffer must outlive it and is read only once the
  // decoder has been freed.
  ByteSink* buffer = ByteSink_newBuffer(nullptr, 0, 0);
  ByteSink* decoder = type.ends_with(";base64") ? ByteSink_newBase64Decoder(buffer) : ByteSink_newPercentDecoder(buffer);
  ByteSink_write(decoder, payload.data(), payload.size());
  ByteSink_free(decoder);
  size_t length = 0;
  // The memory handed out here is released with free(), separately from the buffer object, after
  // the copy into bytes.
  void* data = ByteSink_getBuffer(buffer, &length, nullptr);
  bytes->assign(static_cast<const char*>(data), length);
  free(data);
  ByteSink_free(buffer);
  return !bytes->empty();
}

// The whole of a regular file inside one of the roots (after every link is followed), not
// above the image size limit.
bool FileBytes(std::string_view source, const std::vector<std::string>& roots, std::string* bytes) {
  const std::string path(source);
  // A NUL inside the path would end the C string passed to open() early, naming a different file
  // from the one that was checked.
  if (path.empty() || path.find('\0') != std::string::npos) return false;
  std::optional<sdk::PathInside> inside;
  // The first root that contains the path wins. Empty roots are skipped, so with no usable root no
  // file is read.
  for (const std::string& root : roots) {
    if (!root.empty()) inside = sdk::ResolvePathInside(root, path, sdk::PathExistence::kMustExist);
    if (inside) break;
  }
  if (!inside) return false;
  const std::string& file = inside->real;
  // Opens the resolved path, not the source text. O_NOFOLLOW refuses a link put in the file's
  // place since it was resolved, and O_NONBLOCK keeps the open from hanging on a FIFO.
  const int fd = open(file.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOFOLLOW);
  if (fd < 0) return false;
  const bool ok =
      sdk::FileData::readOpen(fd, sdk::Image::kMaxFileBytes, bytes, nullptr) == sdk::FileData::Status::kRead;
  close(fd);
  return ok;
}

// A copy of the text with everything from `end` on replaced by "…", which takes the
// attributes of the first character it replaces.
sdk::AttributedText CutWithEllipsis(const sdk::AttributedText& text, int64_t end) {
  // With runs {0,5} and {5,10} and end 8, the result keeps {0,5} and {5,3} and adds {8,1} for the
  // ellipsis with the second run's attributes.
  sdk::AttributedText cut;
  cut.text = text.text.substr(0, size_t(end)) + u"\u2026";
  const sdk::TextAttributeRun* ellipsis = nullptr;
  for (const sdk::TextAttributeRun& run : text.runs) {
    // Relies on the runs being in order of location: the last one starting at or before end is
    // kept, or the first run if none does.
    if (!ellipsis || run.location <= end) ellipsis = &run;
    const int64_t stop = std::min(run.location + run.length, end);
    if (run.location < stop) cut.runs.push_back({run.location, stop - run.location, run.font, run.paragraphStyle});
  }
  if (ellipsis) cut.runs.push_back({end, 1, ellipsis->font, ellipsis->paragraphStyle});
  return cut;
}

}  // namespace

// Lays the text out up to three times: whole, to find the last line that fits; with that line
// narrowed, to find where to cut; and with the cut text, to draw.
NewsFittedText NewsFitText(const sdk::AttributedText& text, sdk::CGSize size) {
  NewsFittedText fitted;
  fitted.layout = std::make_unique<sdk::LayoutManager>(text, std::vector<sdk::CGSize>{size});
  const sdk::LayoutManager& whole = *fitted.layout;
  // Either everything fitted or not even one line did. Both keep the first layout and leave cut
  // false.
  if (whole.laidOutCharacters() >= whole.length() || whole.lineFragments().empty()) {
    fitted.height = NewsLaidOutHeight(whole, 0);
    return fitted;
  }
  const sdk::LineFragment last = whole.lineFragments().back();
  const int64_t length = whole.length();
  // Starts one past the line's first character, because a break before that character is what
  // ended the line above and must stay possible. For a last line starting at 40 in a text of 100,
  // breaks before 41 to 99 are refused.
  const int64_t from = last.characterRange.location + 1;
  const NoHyphenation noHyphenation({from, std::max<int64_t>(0, length - from)});
  // Captures by copy, so the function holds no reference to this call's locals when the returned
  // layout outlives it.
  auto veto = [noHyphenation](int64_t index) {
    return noHyphenation.shouldBreakLineByHyphenatingBeforeCharacterAtIndex(index);
  };
  CGFloat ellipsis = 0;
  if (!text.runs.empty() && text.runs.front().font) {
    sdk::CTTextAttributes attributes;
    attributes.font = text.runs.front().font;
    if (auto line = sdk::CTLine::create(u"\u2026", attributes)) ellipsis = line->typographicBounds(nullptr, nullptr, nullptr);
  }
  // The first container ends where the last line begins, so the lines above keep their places.
  // With 20-high lines, the last at y 40, width 200 and an ellipsis 12 wide, the containers are
  // 200 x 40 and 188 x 20.
  const sdk::CGSize above = {size.width, last.rect.origin.y};
  const CGFloat lastHeight = last.rect.size.height;
  sdk::LayoutManager narrowed(text, {above, {size.width - ellipsis, lastHeight}}, veto);
  const sdk::CFRange inLast = narrowed.characterRangeForContainer(1);
  // When not one character fits beside the ellipsis, the cut falls right after the lines above.
  int64_t end = inLast.length ? inLast.location + inLast.length : narrowed.laidOutCharacters();
  while (end > 0 && IsTrailingSpace(text.text[size_t(end - 1)])) end--;
  // The last line gets its full width back, since the ellipsis is now part of the text. This
  // destroys the first layout, so `whole` must not be used from here on.
  fitted.layout =
      std::make_unique<sdk::LayoutManager>(CutWithEllipsis(text, end), std::vector<sdk::CGSize>{above, {size.width, lastHeight}}, veto);
  fitted.cut = true;
  fitted.height = above.height + lastHeight;
  return fitted;
}

// Only fixes the pixel size; the bitmap itself is allocated by createContext().
BitmapSurface::BitmapSurface(sdk::CGSize size, float dpi, std::shared_ptr<FontCache> fontCache,
                             std::vector<std::string> imageRoots)
    : MeasureSurface(dpi, std::move(fontCache)),
      width_(Side(size.width)),
      height_(Side(size.height)),
      imageRoots_(std::move(imageRoots)) {}

BitmapSurface::~BitmapSurface() { sdk::CGContextRelease(context_); }

void BitmapSurface::createContext() {
  // A repeated call keeps the existing bitmap and its pixels.
  if (context_ || !width_ || !height_) return;
  sdk::CGColorSpaceRef space = sdk::CGColorSpaceCreateDeviceRGB();
  context_ = sdk::CGBitmapContextCreate(nullptr, width_, height_, 8, size_t(width_) * 4, space,
                                        sdk::kCGImageAlphaPremultipliedFirst | sdk::kCGBitmapByteOrder32Little);
  sdk::CGColorSpaceRelease(space);
  sdk::CGContextSetInterpolationQuality(context_, sdk::kCGInterpolationHigh);
}

sdk::CGImage* BitmapSurface::newImage() { return sdk::CGBitmapContextCreateImage(context_); }

sdk::CGImage* BitmapSurface::newImage(std::string_view source) {
  std::string bytes;
  // Encoded text may be twice the file limit, since Base64 alone makes data a third longer.
  const bool read = source.size() >= 6 && source.starts_with("data:")
                        ? source.size() <= 2 * sdk::Image::kMaxFileBytes && DataURLBytes(source, &bytes)
                        : FileBytes(source, imageRoots_, &bytes);
  uint64_t pixels = 0;
  // The declared size is checked before decoding, so a small file cannot claim a huge bitmap: 8000
  // x 3000 is refused, 4096 x 4096 just passes.
  if (!read || !DeclaredPixels(bytes, &pixels) || pixels == 0 || pixels > kMaxImagePixels) return nullptr;
  std::shared_ptr<sdk::Image> image = sdk::Image::imageWithData(bytes);
  // The retain keeps the CGImage alive after the shared image goes out of scope, and is the
  // reference the caller releases.
  return image ? sdk::CGImageRetain(image->CGImage()) : nullptr;
}

// The rectangle's bottom edge becomes its origin: in a bitmap 100 high, y 10 with height 20
// becomes y 70.
CGRect BitmapSurface::toContext(CGRect rect) const {
  return {{rect.origin.x, CGFloat(height_) - rect.origin.y - rect.size.height}, rect.size};
}

void BitmapSurface::push() {
  MeasureSurface::push();
  sdk::CGContextSaveGState(context_);
  stack_++;
}

void BitmapSurface::pop() {
  // A pop without a matching push leaves the context's state stack alone, but still reaches the
  // base class.
  if (stack_ > 0) {
    sdk::CGContextRestoreGState(context_);
    stack_--;
  }
  MeasureSurface::pop();
}

void BitmapSurface::setColor(uint32_t argb) {
  // Core Graphics takes red, green, blue, alpha, so the top byte goes last: 0x80FF0000 becomes {1,
  // 0, 0, 0.502}.
  const CGFloat components[4] = {((argb >> 16) & 0xFF) / 255.0, ((argb >> 8) & 0xFF) / 255.0, (argb & 0xFF) / 255.0,
                                 (argb >> 24) / 255.0};
  sdk::CGColorSpaceRef space = sdk::CGColorSpaceCreateDeviceRGB();
  sdk::CGColorRef color = sdk::CGColorCreate(space, components);
  sdk::CGContextSetFillColorWithColor(context_, color);
  sdk::CGContextSetStrokeColorWithColor(context_, color);
  sdk::CGColorRelease(color);
  sdk::CGColorSpaceRelease(space);
  // Text does not use the context's fill colour set above; drawLayout() reads this one.
  attributes_.foregroundColor = zarvo::colorWithARGB(argb);
}

void BitmapSurface::fillRect(CGRect rect) {
  if (Finite(rect)) sdk::CGContextFillRect(context_, toContext(rect));
}

void BitmapSurface::drawRect(CGRect rect, CGFloat thickness) {
  if (!Finite(rect) || !Finite(thickness)) return;
  // The stroke is centred on the rectangle's edge, so half the thickness falls outside it.
  sdk::CGContextSetLineWidth(context_, thickness);
  sdk::CGContextStrokeRect(context_, toContext(rect));
}

void BitmapSurface::drawLineFrom(sdk::CGPoint from, sdk::CGPoint to, CGFloat thickness) {
  if (!Finite(from) || !Finite(to) || !Finite(thickness)) return;
  const sdk::CGPoint points[2] = {{from.x, CGFloat(height_) - from.y}, {to.x, CGFloat(height_) - to.y}};
  sdk::CGContextSetLineWidth(context_, thickness);
  sdk::CGContextStrokeLineSegments(context_, points, 2);
}

void BitmapSurface::drawLayout(const sdk::LayoutManager& layout, sdk::CGPoint origin) {
  if (!context_) return;
  CGFloat top = origin.y;
  for (size_t container = 0; container < layout.containers().size(); container++) {
    const sdk::CGPoint at = {origin.x, top};
    // Advances by the container's full height, before the empty check, so a container without
    // glyphs still pushes the next one down.
    top += layout.containers()[container].height;
    if (layout.glyphRangeForContainer(container).length == 0) continue;
    // Coverage is drawn into a gray bitmap around the lines (with room for ink beyond
    // their advances) and painted through in the text colour.
    const CGRect used = layout.usedRectForContainer(container);
    const CGFloat margin = std::ceil(used.size.height);
    // The area is widened to whole pixels and clipped to the bitmap, so text far outside costs no
    // memory; text wholly outside leaves nothing and is skipped.
    const double left = std::max(0.0, std::floor(at.x + used.origin.x - margin));
    const double right = std::min(double(width_), std::ceil(at.x + used.origin.x + used.size.width + margin));
    const double upper = std::max(0.0, std::floor(at.y + used.origin.y - margin));
    const double lower = std::min(double(height_), std::ceil(at.y + used.origin.y + used.size.height + margin));
    if (!(right > left) || !(lower > upper)) continue;
    const int32_t w = int32_t(right - left), h = int32_t(lower - upper);
    std::vector<uint8_t> coverage(size_t(w) * size_t(h), 0);
    layout.drawContainer(container, {coverage.data(), w, h, size_t(w)}, {at.x - left, at.y - upper});
    // The provider does not copy the coverage, so the vector must live until the mask is released
    // at the end of this pass.
    sdk::CGDataProviderRef provider = sdk::CGDataProviderCreateWithData(nullptr, coverage.data(), coverage.size(), nullptr);
    // An alpha-only image has no colours of its own: drawing it paints the current fill colour
    // through its coverage.
    sdk::CGImageRef mask = sdk::CGImageCreate(size_t(w), size_t(h), 8, 8, size_t(w), nullptr, sdk::kCGImageAlphaOnly,
                                              provider, nullptr, false, sdk::kCGRenderingIntentDefault);
    sdk::CGDataProviderRelease(provider);
    const sdk::Color* color = attributes_.foregroundColor.get();
    const CGFloat black[4] = {0, 0, 0, 1};
    sdk::CGColorSpaceRef space = sdk::CGColorSpaceCreateDeviceRGB();
    sdk::CGColorRef fill = sdk::CGColorCreate(space, color ? color->components() : black);
    // Saved so that the text's fill colour and blend mode do not carry over to later shapes.
    sdk::CGContextSaveGState(context_);
    sdk::CGContextSetFillColorWithColor(context_, fill);
    sdk::CGContextSetBlendMode(context_, sdk::kCGBlendModeNormal);
    sdk::CGContextDrawImage(context_, toContext({{left, upper}, {double(w), double(h)}}), mask);
    sdk::CGContextRestoreGState(context_);
    sdk::CGColorRelease(fill);
    sdk::CGColorSpaceRelease(space);
    sdk::CGImageRelease(mask);
  }
}

CGFloat BitmapSurface::drawText(std::string_view text, int alignment, sdk::CGPoint atPoint, CGFloat width) {
  if (!Finite(atPoint) || !Finite(width)) return 0;
  // The container has no practical height limit, so the text wraps at width and is never cut.
  sdk::LayoutManager layout(newAttributedText(text, alignment), {{width, DBL_MAX}});
  drawLayout(layout, atPoint);
  return NewsLaidOutHeight(layout, 0);
}

CGFloat BitmapSurface::drawTextFit(std::string_view text, int alignment, CGRect inRect) {
  if (!Finite(inRect)) return 0;
  NewsFittedText fitted = NewsFitText(newAttributedText(text, alignment), inRect.size);
  drawLayout(*fitted.layout, inRect.origin);
  return fitted.height;
}

CGFloat BitmapSurface::drawImage(std::string_view source, sdk::CGPoint atPoint, CGFloat width, sdk::CGSize imageSize) {
  if (!Finite(atPoint) || !Finite(width) || !Finite(imageSize)) return 0;
  // The base class decides the height, so the answer is the same whether or not a picture can be
  // drawn.
  const CGFloat height = Surface::drawImage(source, atPoint, width, imageSize);
  if (!(height > 0) || source.empty() || !context_) return height;
  sdk::CGImageRef image = newImage(source);
  if (!image) return height;
  const CGFloat pixelWidth = CGFloat(sdk::CGImageGetWidth(image)), pixelHeight = CGFloat(sdk::CGImageGetHeight(image));
  CGRect target = {atPoint, {width, height}};
  if (imageSize.width != pixelWidth || imageSize.height != pixelHeight) {
    // A picture as wide as declared but taller is cropped to its top rows at unchanged scale:
    // declared 100 x 50 with 100 x 80 pixels shows the top 50 rows.
    if (std::ceil(imageSize.width) == pixelWidth && std::ceil(imageSize.height) < pixelHeight) {
      sdk::CGImageRef top = sdk::CGImageCreateWithImageInRect(image, {{0, 0}, {pixelWidth, imageSize.height}});
      sdk::CGImageRelease(image);
      image = top;
    } else {
      // Otherwise the whole picture is scaled in proportion and centred. In a 200 x 100 space, 300
      // x 100 pixels become 66.7 high and move down 16.7, while 100 x 100 pixels become 100 wide
      // and move right 50.
      const CGFloat fitted = width * pixelHeight / pixelWidth;
      if (fitted <= height) {
        target.origin.y += (height - fitted) / 2;
        target.size.height = fitted;
      } else {
        target.size.width = height * pixelWidth / pixelHeight;
        target.origin.x += (width - target.size.width) / 2;
      }
    }
  }
  // Whole-pixel edges keep the picture's borders from blurring: y 16.7 and height 66.7 become 17
  // and 66.
  CGRect device = {{std::ceil(target.origin.x), std::ceil(target.origin.y)},
                   {std::floor(target.size.width), std::floor(target.size.height)}};
  // The crop above may have answered null, in which case nothing is drawn.
  if (image) sdk::CGContextDrawImage(context_, toContext(device), image);
  sdk::CGImageRelease(image);
  return height;
}
