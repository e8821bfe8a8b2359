// The functions templates call: pictures at the sizes a template asks, category icons and
// dates of the article, and the built-ins (text helpers, comparisons, device facts); the
// picture-spec table and the probing runs that fill it and learn what the page template
// shows.
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <initializer_list>

#include "news/engine/news_flow_articles.h"
#include "news/engine/news_flow_cache.h"
#include "news/engine/news_flow_images.h"
#include "news/engine/news_flow_json.h"
#include "news/engine/news_flow_later.h"
#include "news/engine/news_flow_values.h"
#include "news/engine/news_flow_values_internal.h"
#include "sdk/foundation/byte_sink.h"
#include "news/render/news_template.h"

using namespace news_flow_values;

namespace {

NewsFlowTemplateContext* Context(void* data) { return static_cast<NewsFlowTemplateContext*>(data); }

bool Is(const NewsTemplateValue& value, int type) { return value.type == type; }

// --- Picture specs ---

bool SameText(const char* a, const char* b) { return !std::strcmp(a ? a : "", b ? b : ""); }

// Same spec, and the same parameter unless either has none.
bool SpecMatches(const NewsFlowPictureSpec* entry, const NewsFlowPicture* picture) {
  // An item with no spec yet has index 0, for which NewsFlow_pictureSpec gives null, so it matches
  // no picture.
  if (!entry || std::strcmp(entry->spec, picture->spec) != 0) return false;
  const char* parameter = entry->parameters;
  return !parameter || !*parameter || !picture->parameter[0] || !std::strcmp(parameter, picture->parameter);
}

// --- Pictures ---

// The cached thumbnail's (or large image's) URL and path, computed once per expansion; a
// thumbnail whose file went is dropped (and fetched again later).
const char* CachedPicture(NewsFlowTemplateContext* context, bool large, bool path) {
  NewsFlow* flow = context->engine;
  NewsFlowItem* item = context->article;
  // The URL and path are kept in the context and the cached flag in the item, so the strings serve
  // one expansion while a cleared flag lasts beyond it.
  char** url = large ? &context->largeImageURL : &context->thumbnailURL;
  char** file = large ? &context->largeImagePath : &context->thumbnailPath;
  bool* cached = large ? &item->largeImageCached : &item->thumbnailCached;
  if (!*cached) return nullptr;
  // Once set, the URL answers the later reads of "url", "path" and "available" in the same
  // expansion without asking the platform again.
  if (!*url) {
    const NewsFlowPictureSpec* spec = NewsFlow_pictureSpec(flow, large ? item->largeImageSpec : item->thumbnailSpec);
    if (!NewsFlow_buildPictureName(flow, large, spec ? spec->spec : nullptr, spec ? spec->parameters : nullptr,
                                   item->id))
      return nullptr;
    // The name lies in a builder shared by the whole flow, so both platform calls use it at once
    // and nothing here keeps the pointer.
    const char* name = large ? flow->imageNameBuilder.text : flow->thumbnailNameBuilder.text;
    const NewsFlowPlatform* platform = flow->platform;
    *url = platform->getCacheURL(platform->userdata, name,
                                 large ? item->largeImageContentType : item->thumbnailContentType, item->id,
                                 context->forArticlePage);
    // The path is asked for only after the URL came. It may still be null, which the "path" member
    // covers by itself.
    if (*url) *file = platform->getCachePath(platform->userdata, name);
    if (!*url) {
      *cached = false;
      // The flag and the retention list change together: an item whose flag is cleared must not
      // stay listed as holding a cached file.
      NewsFlowRetentionList_remove(flow, large ? &flow->largeImageList : &flow->thumbnailList, item);
      return nullptr;
    }
  }
  return path ? *file : *url;
}

// Which of the article's pictures a picture object shows: 0 the thumbnail, 1 the large
// image, -1 neither (an asset URL).
int PictureKind(const NewsFlowTemplateContext* context, const NewsFlowPicture* picture) {
  const NewsFlow* flow = context->engine;
  const NewsFlowItem* item = context->article;
  // The thumbnail is tested first, so a picture that fits both specs counts as the thumbnail.
  if (SpecMatches(NewsFlow_pictureSpec(flow, item->thumbnailSpec), picture)) return 0;
  // A matching spec alone is not enough for the large image: the flow must want large images, or
  // the item must already have one cached, failed or being retried. Otherwise the picture falls
  // through to an asset URL.
  if (SpecMatches(NewsFlow_pictureSpec(flow, item->largeImageSpec), picture) &&
      (flow->largeImages || item->largeImageCached || item->largeImageFailed || item->largeImageRetrying))
    return 1;
  return -1;
}

// Answers the members of a picture object. The size was settled when Picture made the object,
// while "url", "path" and "available" are worked out at each read from the state of the item. An
// unknown name leaves the value as it was.
void PictureMember(NewsTemplateValue* out, void* data, void* object, const char* name) {
  NewsFlowTemplateContext* context = Context(data);
  const auto* picture = static_cast<NewsFlowPicture*>(object);
  NewsFlow* flow = context->engine;
  NewsFlowItem* item = context->article;
  if (!std::strcmp(name, "width")) {
    SetInteger(out, picture->width);
    return;
  }
  if (!std::strcmp(name, "height")) {
    SetInteger(out, picture->height);
    return;
  }
  const int kind = PictureKind(context, picture);
  const bool large = kind == 1;
  // A picture tried again shows as a missing one until it comes.
  const bool failed = kind >= 0 && (large ? item->largeImageFailed || item->largeImageRetrying
                                          : item->thumbnailFailed || item->thumbnailRetrying);
  if (!std::strcmp(name, "url")) {
    // While the image is pending a blank of the same size stands in, and CachedPicture is not
    // reached. ProbeItem sets this flag too, so a probing run asks for no cached file through this
    // member.
    if (context->imagePending) {
      BlankPicture(out, picture->width, picture->height);
    } else if (kind >= 0) {
      const char* url = CachedPicture(context, large, false);
      // The placeholder is for a picture that failed or is being retried; one that is merely not
      // there yet gets the blank below.
      if (!url && failed) url = flow->placeholderImageURL;
      if (url) SetString(out, url, false);
      else BlankPicture(out, picture->width, picture->height);
    } else if (NewsFlow_buildAssetURL(flow, picture->spec, picture->parameter, nullptr, item->id)) {
      // The builder's text is shared and changes with the next build, so the value gets a copy of
      // its own, handed over with true. The URLs above stay in the context or the flow and go with
      // false.
      SetString(out, NewsFlow_copyText(flow->assetBuilder.text), true);
    }
  } else if (!std::strcmp(name, "path")) {
    // A picture shown by asset URL has no cached file, so its path stays undefined.
    if (kind < 0) return;
    const char* path = CachedPicture(context, large, true);
    SetString(out, path ? path : failed ? flow->placeholderImagePath : nullptr, false);
  } else if (!std::strcmp(name, "available")) {
    // Only a cached file counts: a placeholder, a blank or an asset URL gives false. The check
    // also fills in the URL, so reading "url" next costs nothing more.
    SetBoolean(out, !context->imagePending && kind >= 0 && CachedPicture(context, large, false));
  }
}

// Strictly less, to leave room for the terminating 0: a field of 16 bytes takes at most 15
// characters.
bool FitsIn(const char* text, size_t capacity) { return std::strlen(text) < capacity; }

// picture() or picture(spec, parameter, width, height).
void Picture(NewsTemplateValue* out, NewsFlowTemplateContext* context, unsigned count, NewsTemplateValue* args) {
  NewsFlowItem* item = context->article;
  if (!item || !NewsFlowItem_hasImage(item)) return;
  int64_t w, h;
  const bool sized = ImageSize(item, &w, &h);
  NewsFlowPicture picture{};
  if (count == 0) {
    if (!sized) return;
    picture.width = uint32_t(w);
    picture.height = uint32_t(h);
  } else {
    // With arguments there must be exactly four. Only the spec is required; the other three may be
    // undefined, but any other wrong type means no picture.
    if (count != 4 || !Is(args[0], NewsTemplateValue_string) ||
        !(Is(args[1], NewsTemplateValue_string) || Is(args[1], NewsTemplateValue_undefined)) ||
        !(Is(args[2], NewsTemplateValue_integer) || Is(args[2], NewsTemplateValue_undefined)) ||
        !(Is(args[3], NewsTemplateValue_integer) || Is(args[3], NewsTemplateValue_undefined)))
      return;
    const char* spec = args[0].string;
    const char* parameter = Is(args[1], NewsTemplateValue_string) ? args[1].string : "";
    // Text that is too long is refused instead of cut, since a cut spec would name a different
    // picture. The two copies below depend on this check.
    if (!FitsIn(spec, sizeof(picture.spec)) || !FitsIn(parameter, sizeof(picture.parameter))) return;
    std::strcpy(picture.spec, spec);
    std::strcpy(picture.parameter, parameter);
    // The spec is registered before the size is worked out, so a probing run learns it even when
    // the picture ends up with no size. If the template asks for several pictures, the last one
    // with a spec is the result.
    if (context->probing && spec[0])
      context->probeResult = NewsFlow_registerPictureSpec(context->engine, spec, parameter);
    int64_t width, height;
    // For a "fit/" spec the size comes from the article's image alone; the width and height
    // arguments are ignored.
    if (!std::strncmp(spec, "fit/", 4)) {
      const int64_t limit = spec[4] == 'm' ? 240 : 480;
      // An image narrower than the limit keeps its width and only has its height capped: with the
      // limit 240, 200 x 300 becomes 200 x 240.
      if (w < limit) {
        width = w;
        height = h < limit ? h : limit;
      } else {
        // Single precision, as the service sizes these pictures.
        const float fitted = std::roundf(float(limit) * float(h) * 1.1f / float(w));
        // With the limit 480, an 800 x 400 image gives 480 * 400 * 1.1 / 800 = 264, so 480 x 264.
        // A 600 x 900 image gives 792, which is capped to 480 x 480.
        width = limit;
        height = fitted < float(limit) ? int64_t(fitted) : limit;
      }
    } else if (Is(args[2], NewsTemplateValue_integer)) {
      // A negative size becomes 0 and is then refused by the zero check below.
      width = args[2].integer < 0 ? 0 : args[2].integer;
      // With only a width given, the height keeps the proportions, and adding half the divisor
      // rounds to the nearest: for 800 x 600 and a width of 333, (199800 + 400) / 800 gives 250,
      // where plain division would give 249.
      if (Is(args[3], NewsTemplateValue_integer)) height = args[3].integer < 0 ? 0 : args[3].integer;
      else height = sized && w > 0 ? (h * width + w / 2) / w : 0;
    } else if (Is(args[3], NewsTemplateValue_integer)) {
      // The mirror case: only a height is given and the width follows, rounded in the same way.
      height = args[3].integer < 0 ? 0 : args[3].integer;
      width = sized && h > 0 ? (w * height + h / 2) / h : 0;
    } else {
      width = w;
      height = h;
    }
    // The sizes are checked while still 64 bits wide, because the conversion below would silently
    // wrap a larger one.
    if (width > INT32_MAX || height > INT32_MAX) return;
    picture.width = uint32_t(width);
    picture.height = uint32_t(height);
  }
  // This also catches a side that could not be derived because the image's own size is unknown.
  if (!picture.width || !picture.height) return;
  // The object outlives this call, as PictureMember reads it later in the expansion, so it moves
  // to the heap and is handed over with true.
  auto* payload = static_cast<NewsFlowPicture*>(std::malloc(sizeof(NewsFlowPicture)));
  if (!payload) return;
  *payload = picture;
  SetObject(out, payload, PictureMember, true);
}

// --- Dates ---

struct DateObject {
  // Converted to local time once, in Date; reading a member then only formats it.
  struct tm local;
};

void DateMember(NewsTemplateValue* out, void* data, void* object, const char* name) {
  // Each format starts with a blank that never reaches the template: the platform's formatter gets
  // the text after it, and the strftime result is copied from its second character. dropZeros
  // marks the numbers shown without leading zeros.
  static constexpr struct {
    const char* name;
    const char* format;
    bool dropZeros;
  } kFormats[] = {
      {"year", " %Y", false},          {"month", " %m", true},           {"zeroprefixmonth", " %m", false},
      {"monthname", " %b", false},     {"monthfullname", " %B", false},  {"day", " %d", true},
      {"zeroprefixday", " %d", false}, {"weekday", " %w", false},        {"weekdayname", " %a", false},
      {"weekdayfullname", " %A", false}, {"hour12", " %I", false},      {"hour12_suffix", " %p", false},
      {"hour24", " %H", false},        {"min", " %M", false},            {"sec", " %S", false},
  };
  const struct tm* time = &static_cast<DateObject*>(object)->local;
  const NewsFlowPlatform* platform = Context(data)->engine->platform;
  // This member has no strftime equivalent here, so without the platform's function it stays
  // undefined.
  if (!std::strcmp(name, "platform_shortmonthday")) {
    if (platform->shortDateFormatWithNoYear)
      SetString(out, platform->shortDateFormatWithNoYear(platform->userdata, time), true);
    return;
  }
  for (const auto& entry : kFormats) {
    if (std::strcmp(name, entry.name) != 0) continue;
    char* text = nullptr;
    if (platform->localizedTime) {
      text = platform->localizedTime(platform->userdata, entry.format + 1, time);
    } else {
      // The leading blank tells an empty result from a buffer too small.
      char small[20], large[40];
      // strftime returns 0 when the buffer is too small. An empty "%p", which some locales have,
      // still yields the blank and a length of 1, so only a real overflow leads to the larger
      // buffer.
      size_t length = std::strftime(small, sizeof(small), entry.format, time);
      const char* written = small;
      if (!length) {
        length = std::strftime(large, sizeof(large), entry.format, time);
        written = large;
      }
      if (length) text = NewsFlow_copyText(written + 1);
    }
    if (text && entry.dropZeros) {
      // The last digit always stays: "07" becomes "7" and "00" becomes "0". The text is shifted
      // within its own buffer, hence memmove, and the + 1 brings the terminating 0 along.
      size_t zeros = 0;
      while (text[zeros] == '0' && text[zeros + 1]) zeros++;
      std::memmove(text, text + zeros, std::strlen(text + zeros) + 1);
    }
    SetString(out, text, true);
    return;
  }
}

void Date(NewsTemplateValue* out, NewsFlow* flow, NewsFlowItem* item, unsigned count, NewsTemplateValue* args) {
  if (count != 1) return;
  int64_t seconds = 0;
  if (Is(args[0], NewsTemplateValue_integer)) {
    seconds = args[0].integer;
  } else if (Is(args[0], NewsTemplateValue_string)) {
    const char* text = args[0].string;
    // The article's own publication text is parsed once.
    const char* published = item ? NewsFlowJSON_string(item->properties, "date_published") : nullptr;
    // Pointers are compared, not characters: the remembered result serves only when the template
    // passes the item's own string. Any other text, even an equal one, is parsed anew.
    if (published && text == published && item->parsedDateText == published) {
      seconds = item->parsedDate;
    } else {
      seconds = flow->platform->parseDateTime ? flow->platform->parseDateTime(flow->platform->userdata, text) : 0;
      if (published && text == published) {
        // A failed parse is remembered as well, as 0, so a bad publication date is not parsed
        // again at every use.
        item->parsedDateText = published;
        item->parsedDate = seconds;
      }
    }
  } else {
    return;
  }
  // 0 stands for "no date", so the first second of 1970 UTC cannot be shown either.
  if (!seconds) return;
  auto* date = static_cast<DateObject*>(std::calloc(1, sizeof(DateObject)));
  const time_t time = time_t(seconds);
  // localtime_r fails when the year does not fit its field; the object is then freed and the value
  // stays undefined.
  if (!date || !localtime_r(&time, &date->local)) {
    std::free(date);
    return;
  }
  SetObject(out, date, DateMember, true);
}

// --- Text functions ---

char* Display(const char* text) {
  for (const char* scheme : {"http://", "https://"}) {
    size_t length = std::strlen(scheme);
    if (!std::strncmp(text, scheme, length)) {
      text += length;
      break;
    }
  }
  if (!std::strncmp(text, "www.", 4)) text += 4;
  size_t length = std::strlen(text);
  if (length && text[length - 1] == '/') length--;
  char* copy = static_cast<char*>(std::malloc(length + 1));
  if (!copy) return nullptr;
  std::memcpy(copy, text, length);
  copy[length] = 0;
  return copy;
}

// Paragraphs and line breaks: one line feed is a "<br/>", a line feed followed by more
// line feeds or blanks closes the paragraph.
char* Format(const char* text) {
  ByteSink* buffer = ByteSink_newBuffer(nullptr, 0, 0);
  ByteSink_write(buffer, "<p>", 3);
  const char* line = text;
  for (;;) {
    const char* end = std::strchr(line, '\n');
    if (!end) {
      NewsTemplate_writeHTMLEscaped(buffer, line, std::strlen(line), 0);
      break;
    }
    size_t length = size_t(end - line);
    // Drops the carriage return of a CR LF line end, so both kinds of line end give the same
    // result.
    if (length && line[length - 1] == '\r') length--;
    NewsTemplate_writeHTMLEscaped(buffer, line, length, 0);
    const char* run = end + 1;
    while (*run == '\n' || *run == ' ' || (run[0] == '\r' && run[1] == '\n')) run += *run == '\r' ? 2 : 1;
    // The whole run was skipped above, so "a\n\n\nb" starts one new paragraph and leaves no empty
    // ones. A single blank after the line feed, as in "a\n b", is enough to close the paragraph
    // too.
    if (run > end + 1) ByteSink_write(buffer, "</p><p>", 7);
    else ByteSink_write(buffer, "<br/>", 5);
    line = run;
  }
  ByteSink_write(buffer, "</p>", 5);  // with the terminating 0
  // The text is taken out before the sink is freed; the caller passes it on as an owned string.
  char* result = static_cast<char*>(ByteSink_getBuffer(buffer, nullptr, nullptr));
  ByteSink_free(buffer);
  return result;
}

bool TwoOf(unsigned count, const NewsTemplateValue* args, int type) {
  return count == 2 && Is(args[0], type) && Is(args[1], type);
}

// The result of equal(a, b): a boolean for two strings, integers or booleans; false for two
// undefined values; undefined otherwise.
void Equal(NewsTemplateValue* out, unsigned count, const NewsTemplateValue* args) {
  if (count != 2 || args[0].type != args[1].type) return;
  switch (args[0].type) {
    case NewsTemplateValue_string:
      SetBoolean(out, !std::strcmp(args[0].string, args[1].string));
      break;
    case NewsTemplateValue_integer:
      SetBoolean(out, args[0].integer == args[1].integer);
      break;
    case NewsTemplateValue_boolean:
      SetBoolean(out, args[0].boolean == args[1].boolean);
      break;
    case NewsTemplateValue_undefined:
      // Two missing values are not equal, so a template comparing two absent members does not take
      // the matching branch.
      SetBoolean(out, false);
      break;
    default:
      break;
  }
}

// --- Probing the page template ---

struct PageProbe {
  NewsFlow* flow;
  int64_t largestFigure;  // -1: none read
  bool showsAds;
};

// Notes the highest figure index the template reads. The value stays undefined, so the template
// sees a missing figure.
void ProbeFigureIndex(NewsTemplateValue*, void* data, void*, NewsTemplateValue index) {
  auto* probe = static_cast<PageProbe*>(data);
  if (index.type == NewsTemplateValue_integer && index.integer > probe->largestFigure)
    probe->largestFigure = index.integer;
}

// "available" must be true here: a template that tests it first would otherwise skip the part that
// reads the figures, and they would go unnoticed.
void ProbeFullMember(NewsTemplateValue* out, void* data, void*, const char* name) {
  if (!std::strcmp(name, "available")) SetBoolean(out, true);
  else if (!std::strcmp(name, "figure")) SetArray(out, data, ProbeFigureIndex, false);
}

// A null object means a top-level name. Only "full" exists in this run; every other name stays
// undefined.
void ProbeFullLookup(NewsTemplateValue* out, void* data, void* object, const char* name) {
  if (!object && !std::strcmp(name, "full")) SetObject(out, data, ProbeFullMember, false);
}

// Reading one of these members is what counts as showing ads; no value is given back.
void ProbeAdMember(NewsTemplateValue*, void* data, void*, const char* name) {
  if (!std::strcmp(name, "url") || !std::strcmp(name, "image") || !std::strcmp(name, "text"))
    static_cast<PageProbe*>(data)->showsAds = true;
}

void ProbeAdLookup(NewsTemplateValue* out, void* data, void* object, const char* name) {
  if (!object && !std::strcmp(name, "ad")) SetObject(out, data, ProbeAdMember, false);
}

// There is no article here, so calls go straight to the built-ins. Tests such as screenSize then
// answer as in a real rendering, while picture and categoryicon stay undefined.
void ProbeCall(NewsTemplateValue* out, void* data, const char* name, unsigned count, NewsTemplateValue* args) {
  NewsFlow_evaluateFunction(out, static_cast<PageProbe*>(data)->flow, name, count, args);
}

// Renders a template for the item with the output thrown away, just to see which spec it passes to
// picture(). 0 means none was found.
uint32_t ProbeItem(NewsFlow* flow, NewsFlowItem* item, bool tile) {
  NewsFlowTemplateContext context{};
  context.engine = flow;
  context.article = item;
  context.imagePending = true;
  context.forArticlePage = !tile;
  context.probing = true;
  NewsTemplate* tmpl = tile ? (flow->overviewMode ? flow->previewTileTemplate : flow->simpleTileTemplate)
                            : flow->pageTemplate;
  if (!tmpl) return 0;
  ByteSink* sink = ByteSink_newNull();
  NewsTemplate_render(tmpl, sink, NewsFlow_getTemplateVariable, NewsFlow_templateFunction, &context);
  ByteSink_free(sink);
  // Frees what the rendering left in the context; probeResult is a plain number and can still be
  // read afterwards.
  NewsFlowContext_free(&context);
  return context.probeResult;
}

}  // namespace

// Handles the functions that need the article and passes all others on to
// NewsFlow_evaluateFunction. "date" is caught here, although the built-ins have it too, so that
// the article's remembered publication date can be used.
void NewsFlow_templateFunction(NewsTemplateValue* out, void* data, const char* name, unsigned count,
                               NewsTemplateValue* args) {
  NewsFlowTemplateContext* context = Context(data);
  if (!std::strcmp(name, "picture")) {
    Picture(out, context, count, args);
  } else if (!std::strcmp(name, "categoryicon")) {
    if (count != 4) return;
    for (unsigned i = 0; i < 4; i++)
      if (!Is(args[i], NewsTemplateValue_integer)) return;
    NewsFlowContext_categoryIcon(out, context);
  } else if (!std::strcmp(name, "date")) {
    Date(out, context->engine, context->article, count, args);
  } else {
    NewsFlow_evaluateFunction(out, context->engine, name, count, args);
  }
}

// The functions that need no article, which is why the page probe can call them as well. An
// unknown name or unsuitable arguments leave the value as it was, so the template goes on with
// undefined.
void NewsFlow_evaluateFunction(NewsTemplateValue* out, NewsFlow* flow, const char* name, unsigned count,
                               NewsTemplateValue* args) {
  const bool oneString = count == 1 && Is(args[0], NewsTemplateValue_string);
  const bool oneInteger = count == 1 && Is(args[0], NewsTemplateValue_integer);
  if (!std::strcmp(name, "date")) {
    Date(out, flow, nullptr, count, args);
  } else if (!std::strcmp(name, "platform")) {
    if (oneString) SetBoolean(out, SameText(args[0].string, flow->platformName));
  } else if (!std::strcmp(name, "screenSize")) {
    // True from the given size upwards: with a shortest side of 600 points, 600 gives true and 601
    // false.
    if (oneInteger) SetBoolean(out, int64_t(flow->shortestSidePoints) >= args[0].integer);
  } else if (!std::strcmp(name, "display")) {
    if (oneString) SetString(out, Display(args[0].string), true);
  } else if (!std::strcmp(name, "format")) {
    if (oneString) SetString(out, Format(args[0].string), true);
  } else if (!std::strcmp(name, "contract")) {
    if (count != 2 || !Is(args[0], NewsTemplateValue_string) || !Is(args[1], NewsTemplateValue_integer)) return;
    const NewsFlowPlatform* platform = flow->platform;
    char* contracted = platform->contract ? platform->contract(platform->userdata, args[0].string,
                                                               uint32_t(args[1].integer < 0 ? 0 : args[1].integer))
                                          : nullptr;
    // When the platform cannot shorten the text, the template gets all of it instead of nothing.
    if (contracted) SetString(out, contracted, true);
    else SetString(out, NewsFlow_copyText(args[0].string), true);
  } else if (!std::strcmp(name, "viewportWidth") || !std::strcmp(name, "viewportHeight")) {
    if (!oneInteger) return;
    // The ninth letter, 'W' or 'H', tells the two names apart.
    const int64_t side = name[8] == 'W' ? flow->viewportWidth : flow->viewportHeight;
    // The argument is a percentage and the result is rounded down: 50 of a side of 375 gives 187.
    // The product is formed in 64 bits, so it does not overflow before the division.
    SetInteger(out, side * args[0].integer / 100);
  } else if (!std::strcmp(name, "equal")) {
    Equal(out, count, args);
  } else if (!std::strcmp(name, "less") || !std::strcmp(name, "great") || !std::strcmp(name, "lessEqual") ||
             !std::strcmp(name, "greatEqual")) {
    if (!TwoOf(count, args, NewsTemplateValue_integer)) return;
    const int32_t a = args[0].integer, b = args[1].integer;
    if (!std::strcmp(name, "less")) SetBoolean(out, a < b);
    else if (!std::strcmp(name, "great")) SetBoolean(out, a > b);
    else if (!std::strcmp(name, "lessEqual")) SetBoolean(out, a <= b);
    else SetBoolean(out, a >= b);
  } else if (!std::strcmp(name, "or") || !std::strcmp(name, "and")) {
    if (!TwoOf(count, args, NewsTemplateValue_boolean)) return;
    SetBoolean(out, name[0] == 'o' ? args[0].boolean || args[1].boolean : args[0].boolean && args[1].boolean);
  }
}

// Index 0 means "no spec", so slot 0 of the table is never handed out. The pointer leads into an
// array that NewsFlow_registerPictureSpec may move, so it must not be kept across a registration.
const NewsFlowPictureSpec* NewsFlow_pictureSpec(const NewsFlow* flow, uint32_t index) {
  return index && index < flow->pictureSpecCount ? &flow->pictureSpecs[index] : nullptr;
}

// Returns the index of an equal entry or of a new one, and 0 when memory runs out, which callers
// read as "no spec". Items store the index and not a pointer, so the table can grow under them.
uint32_t NewsFlow_registerPictureSpec(NewsFlow* flow, const char* spec, const char* parameter) {
  // An empty parameter and none are the same thing, so they share one entry.
  if (parameter && !*parameter) parameter = nullptr;
  for (uint32_t i = 1; i < flow->pictureSpecCount; i++) {
    const NewsFlowPictureSpec* entry = &flow->pictureSpecs[i];
    // Stricter than SpecMatches: the same spec with and without a parameter makes two entries
    // here, because each leads to its own picture name.
    if (!std::strcmp(entry->spec, spec) && (entry->parameters == nullptr) == (parameter == nullptr) &&
        (!parameter || !std::strcmp(entry->parameters, parameter)))
      return i;
  }
  if (flow->pictureSpecCount == flow->pictureSpecCapacity) {
    uint32_t capacity = flow->pictureSpecCapacity ? flow->pictureSpecCapacity * 2 : 4;
    auto* grown =
        static_cast<NewsFlowPictureSpec*>(std::realloc(flow->pictureSpecs, capacity * sizeof(NewsFlowPictureSpec)));
    // A failed realloc leaves the old array as it was, so the table stays usable and only this
    // spec is lost.
    if (!grown) return 0;
    flow->pictureSpecs = grown;
    flow->pictureSpecCapacity = capacity;
  }
  NewsFlowPictureSpec entry{NewsFlow_copyText(spec), parameter ? NewsFlow_copyText(parameter) : nullptr};
  // If either copy failed, both are released and the count stays put, so no half-filled entry can
  // be found later.
  if (!entry.spec || (parameter && !entry.parameters)) {
    std::free(entry.spec);
    std::free(entry.parameters);
    return 0;
  }
  flow->pictureSpecs[flow->pictureSpecCount] = entry;
  return flow->pictureSpecCount++;
}

// Probes only for a spec still at 0, so a found one is kept and a failed search is repeated at the
// next call. The overview mode does not look for a large image spec.
void NewsFlow_findPictureSpecs(NewsFlow* flow, NewsFlowItem* item) {
  if (!item->thumbnailSpec) item->thumbnailSpec = ProbeItem(flow, item, true);
  if (!item->largeImageSpec && !flow->overviewMode) item->largeImageSpec = ProbeItem(flow, item, false);
}

// Renders the page template twice without output, since each lookup knows a single name: first
// "full", to learn the highest figure read, then "ad", to learn whether an ad is shown.
void NewsFlow_probePageTemplate(NewsFlow* flow) {
  if (!flow->pageTemplate) return;
  PageProbe probe{flow, -1, false};
  ByteSink* sink = ByteSink_newNull();
  NewsTemplate_render(flow->pageTemplate, sink, ProbeFullLookup, ProbeCall, &probe);
  NewsTemplate_render(flow->pageTemplate, sink, ProbeAdLookup, ProbeCall, &probe);
  ByteSink_free(sink);
  // Turns the highest index into a count, at most 65535: index 2 gives 3. A template that read no
  // figure by index gets 65535 as well.
  flow->figuresUsed = probe.largestFigure < 0 ? 65535 : uint32_t(probe.largestFigure < 65534 ? probe.largestFigure + 1 : 65535);
  flow->pageTemplateShowsAds = probe.showsAds;
}
