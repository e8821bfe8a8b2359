// A fuzzed article and a fuzzed full-content reply, expanded through a fixed set of tile and
// page templates and probes by a news engine with an in-memory host. The input is the
// article's JSON object, a NUL byte, the full-content reply, and optionally a second NUL and
// one byte of switches (pictures cached or failed, figures cached or failed, the host's
// localised dates). No input may read outside a value, leak, or leave the renderer a value
// whose ownership is wrong.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "fuzz/news_fuzz_host.h"
#include "news/engine/news_flow.h"
#include "news/engine/news_flow_articles.h"
#include "news/engine/news_flow_cache.h"
#include "news/engine/news_flow_images.h"
#include "news/engine/news_flow_later.h"
#include "news/engine/news_flow_record.h"
#include "news/engine/news_flow_templates.h"
#include "news/engine/news_flow_values.h"
#include "news/render/news_template.h"

namespace {

using news_fuzz::Host;

// Every member and function the engine answers, with arguments of the right and the wrong
// kinds.
constexpr char kTile[] =
    "u = '{{: picture(\"w120\", x, 120, x).url}}'\n"
    "v = '{{: picture(\"fit/m\", quality, x, x).url}}{{: picture().path}}{{: picture(\"\", x, x, 40).available}}'\n"
    "c = '{{: categoryicon.url}}{{: categoryicon(1, 2, 3, 4).path}}{{: categoryicon(1, 2, 3, 4).width}}'\n"
    "t = '{{\\ title}}{{: summary}}{{: image.url}}{{: image.aspectratio1000}}{{: image.width}}{{: skin.accent}}'\n"
    "d = '{{: date(date_published).day}}{{: date(date_published).platform_shortmonthday}}{{: date(when).year}}'\n"
    "size(width(), 100)\n";
// Figures are asked for by a present index, a string and a negative number, and previous is tested
// before use while next is not. Names such as count, body and published are set nowhere in this
// target, so what reaches date, less or picture through them depends on the fuzzed article.
constexpr char kPage[] =
    "<h1>{{: title}}</h1>{{: id}}{{: columnwidth}}{{: quality}}{{: nocategory}}{{: gridlayout}}"
    "{{: previousurl}}{{: nexturl}}{{: url}}{{if previous}}{{: previous.title}}{{/if}}{{: next.id}}"
    "{{if ad}}{{: ad.url}}{{: ad.image.url}}{{: ad.image.alt}}{{: ad.text}}{{/if}}"
    "{{> full.content}}{{: full.available}}"
    "{{: full.figure[0].caption}}{{: full.figure[0].media[\"image\"].url}}{{: full.figure[0].media[\"image\"].width}}"
    "{{: full.figure[1].media[\"video\"].url}}{{: full.figure[\"x\"].caption}}{{: full.figure[-1].caption}}"
    "{{> format(summary)}}{{> format(body)}}{{: display(url)}}{{: display(source)}}{{: contract(title, 5)}}"
    "{{: date(published).year}}{{: date(published).month}}{{: date(published).monthname}}"
    "{{: date(published).weekdayfullname}}{{: date(published).hour12_suffix}}{{: date(published).zeroprefixday}}"
    "{{: date(count).sec}}{{: viewportWidth(50)}}{{: viewportHeight(count)}}{{: platform(\"ios\")}}"
    "{{: screenSize(count)}}{{: equal(title, summary)}}{{: equal(count, count)}}{{: less(count, 3)}}"
    "{{: or(full.available, nocategory)}}{{: and(gridlayout, nocategory)}}{{: feed.id}}{{: feed}}{{: tags}}"
    "{{: picture(\"w120\", \"hq\", count, count).url}}{{: picture(title, summary, count, x).height}}"
    "{{: picture(\"fit/\", x, x, x).width}}{{: missing(1, 2)}}";

// Replaces slots of the host's table with small deterministic ones, so one input gives the same
// values on each run. The lambdas capture nothing, as the table holds plain function pointers;
// state is reached through the self argument.
void Slots(Host* host, bool localized) {
  NewsFlowPlatform& p = host->platform;
  // Answers only for names in entries, so a picture or figure has a cache URL only once the loop
  // over the articles below has entered its name.
  p.getCacheURL = [](void* self, const char* name, const char*, const char*, bool) -> char* {
    return Host::Of(self)->entries.count(name) ? Host::Copy(std::string("file:///cache/") + name) : nullptr;
  };
  // Counts bytes, so a cut can fall inside a UTF-8 character. With a length of 5, "abcde" gives
  // null and "abcdef" gives "abcde...", which is longer than the length asked for.
  p.contract = [](void*, const char* text, uint32_t length) -> char* {
    return std::strlen(text) > length ? Host::Copy(std::string(text, length) + "...") : nullptr;
  };
  // Hashes the text instead of reading a date, so any string gives a repeatable time. The unsigned
  // sum may wrap; the result lies between -4000000000 (the empty text) and 11999999999.
  p.parseDateTime = [](void*, const char* text) -> int64_t {
    uint64_t value = 0;
    for (const char* c = text; *c; c++) value = value * 31 + uint8_t(*c);
    return int64_t(value % 16000000000) - 4000000000;  // also past 2038, and before 1970
  };
  p.swipeURL = [](void*, const char* id, bool previous) -> char* {
    return Host::Copy(std::string(previous ? "prev/" : "next/") + id);
  };
  p.fullURL = [](void*, const char* id, const char* clickData) -> char* {
    return Host::Copy(std::string("click/") + id + "/" + clickData);
  };
  p.shortDateFormatWithNoYear = [](void*, const struct tm* time) -> char* {
    char text[32];
    size_t length = std::strftime(text, sizeof(text), "%d.%m", time);
    return length ? Host::Copy(std::string(text, length)) : nullptr;
  };
  if (localized)
    p.localizedTime = [](void*, const char* format, const struct tm* time) -> char* {
      char text[64];
      // strftime returns 0 when the result does not fit in 64 bytes with its NUL, and the buffer's
      // contents are then unspecified, so null is returned instead of the text.
      size_t length = std::strftime(text, sizeof(text), format, time);
      return length ? Host::Copy(std::string(text, length)) : nullptr;
    };
  p.getPlaceholderImagePathAndURL = [](void*, char** path, char** url) {
    *path = Host::Copy("/placeholder.png");
    *url = Host::Copy("file:///placeholder.png");
    return true;
  };
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const char* text = reinterpret_cast<const char*>(data);
  const char* end = text + size;
  // Without a NUL the whole input is the article, the reply stays empty and all switches are off.
  const char* split = static_cast<const char*>(std::memchr(text, 0, size));
  std::string article(text, split ? split : end);
  std::string full, switches;
  if (split) {
    // The search covers only the bytes after the first NUL, which is none when that NUL ends the
    // input.
    const char* second = static_cast<const char*>(std::memchr(split + 1, 0, size_t(end - split - 1)));
    full.assign(split + 1, second ? second : end);
    if (second) switches.assign(second + 1, end);
  }
  // Only the first byte after the second NUL counts. Bits 0 and 1 mark thumbnails cached and
  // failed, bit 2 large images cached, bits 3 and 4 figures cached and failed, bit 5 goes to
  // writePage and bit 6 adds localizedTime. So 0x05 means both picture sizes cached.
  const uint8_t flags = switches.empty() ? 0 : uint8_t(switches[0]);

  Host host;
  Slots(&host, flags & 0x40);
  const NewsFlowService service{"https://api.test/api/1.0/", "http://assets.test/assets/", "", "0123456789"};
  NewsFlow* flow = NewsFlow_create(&host.platform, &service, "en", 568, 320, 163, 1136, 640, "user", "webp", "ios",
                                   nullptr, true, false, false);
  if (!flow) return 0;
  NewsFlow_setTemplate(flow, kNewsFlowSimpleTileTemplate, NewsTemplate_parse(kTile, nullptr, nullptr));
  NewsFlow_setTemplate(flow, kNewsFlowPageTemplate, NewsTemplate_parse(kPage, nullptr, nullptr));
  // Name and value alternate up to the closing null; accent is the one the tile template reads.
  const char* skin[] = {"accent", "#c0392b", "body", "serif", nullptr};
  NewsFlow_setSkinVariables(flow, skin);

  // The article is pasted in unescaped, so an input such as {"id":"a"},{"id":"b"} makes a list of
  // two, and the loop below must cope with any number, none included.
  std::string list = "{\"articles\": [" + article + "]}";
  NewsFlowListRequest* record = &flow->articleRequest;
  record->page = 0;
  NewsFlow_installArticleList(flow, record, list.data(), list.size(), nullptr, nullptr, nullptr);

  for (NewsFlowItem* item = flow->articleHead; item; item = item->next) {
    NewsFlow_findPictureSpecs(flow, item);
    item->thumbnailCached = flags & 1;
    item->thumbnailFailed = flags & 2;
    item->largeImageCached = flags & 4;
    const NewsFlowPictureSpec* spec = NewsFlow_pictureSpec(flow, item->thumbnailSpec);
    // The cached flag stays set even when there is no spec or no name can be built, so a thumbnail
    // marked cached but without an entry is expanded too.
    if (item->thumbnailCached && spec &&
        NewsFlow_buildPictureName(flow, false, spec->spec, spec->parameters, item->id)) {
      // The built name sits in a builder belonging to the flow, so it is copied into the map key
      // at once.
      host.entries[flow->thumbnailNameBuilder.text] = "picture";
      item->thumbnailContentType = NewsFlow_copyText("image/webp");
    }
    // Each item gets its own parse of the same reply. When it gives null, the item goes through
    // the expansions below without full content.
    if (NewsFlowFullContent* content = NewsFlowFullContent_parse(full.data(), full.size(), item)) {
      item->fullContent = content;
      NewsFlowRetentionList_append(flow, &flow->fullContentList, item);
      for (uint32_t f = 0; f < content->figureCount; f++)
        for (uint32_t m = 0; m < content->figures[f].mediaCount; m++) {
          NewsFlowMedia* media = &content->figures[f].media[m];
          // The parity of f + m keeps cached and failed apart: with both switches on, figure 0 has
          // medium 0 cached and medium 1 failed, and figure 1 the reverse.
          media->cached = (flags >> 3) & 1 && (f + m) % 2 == 0;
          media->failed = (flags >> 4) & 1 && (f + m) % 2 == 1;
          // The name depends on the article and the figure but not on the medium, so all cached
          // media of one figure share an entry.
          if (media->cached && NewsFlow_buildFigureName(flow, item->id, f))
            host.entries[flow->figureNameBuilder.text] = "figure";
        }
    }
    // The same item is expanded with both values of the flag, so the second pass also meets
    // whatever state the first left in the flow.
    for (bool available : {false, true}) {
      size_t length = 0;
      std::free(NewsFlow_expandArticleTemplate(flow, item, true, available, &length));
    }
    std::free(NewsFlow_clickData(flow, item));
    NewsFlow_fullContentComplete(flow, item);
    NewsFlowArticle* handle = NewsFlow_getArticleById(flow, item->id);
    std::free(NewsFlowArticle_writePage(handle, flags & 0x20, "tech", 320, 480));
    NewsFlowArticle_release(handle);
  }
  // The handles are released by now, and host and service, declared earlier, outlive the flow that
  // was given their addresses.
  NewsFlow_destroy(flow);
  return 0;
}
