// An ad network's reply read as the fetcher reads it: the XML parser with ADData as its
// delegate, then the ad callback's checks. Whatever the input, exactly one callback comes,
// its texts are whole strings, the tracking list ends with a null, and an ad error comes
// with no ad values.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

#include "news/fetch/ad_data.h"
#include "news/fetch/zv_connection.h"

namespace {

struct Seen {
  int calls = 0;
};

void Check(const char* text) {
  if (text && std::strlen(text) > zarvo::ZVConnection::kMaximumAdReplyLength) std::abort();
}

void OnAd(void* data, const char* imageURL, const char* text, uint32_t, uint32_t, const char* clickURL,
          const char* const* trackingURLs, int retryable, const char* adError, const char* networkError) {
  auto* seen = static_cast<Seen*>(data);
  seen->calls++;
  if (retryable || networkError) std::abort();  // a reply read is never a network failure
  if (adError) {
    if (imageURL || text || clickURL || trackingURLs || !*adError) std::abort();
    return;
  }
  if (!text || !clickURL) std::abort();
  Check(imageURL);
  Check(text);
  Check(clickURL);
  if (trackingURLs) {
    size_t count = 0;
    for (; trackingURLs[count]; count++) Check(trackingURLs[count]);
    if (count == 0) std::abort();  // an empty list is passed as none
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string reply(reinterpret_cast<const char*>(data), size);
  Seen seen;
  zarvo::ZVConnection::parseAD(reply, OnAd, &seen);
  if (seen.calls != 1) std::abort();

  // ADData alone, without the parser's size limit.
  auto ad = std::make_shared<zarvo::ADData>();
  sdk::XMLParser parser(reply);
  parser.setDelegate(ad);
  if (parser.parse() && ad->error()) {
    // A document read to its end keeps only errors of its own ad element.
    if (ad->error()->rfind("ad.type ", 0) != 0) std::abort();
  }
  return 0;
}
