// Typed or loosely written text through the URL repair: no input may crash it, the repair
// leaves only ASCII with well-formed escapes and one "#" at most, repairing twice changes
// nothing more, and every URL made reads back from its own text. The typed text's answer
// is a search exactly when it has no address, and a refusal always names its message;
// a handed-over text's refusal names nothing that breaks a line.
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "sdk/foundation/url.h"
#include "services/url/string_url_zarvo.h"
#include "services/url/string_zarvo.h"
#include "services/url/typed_address.h"
#include "services/url/url_zarvo.h"

namespace {

bool IsHex(char c) { return (c >= '0' && c <= '9') || (c >= 'A' && c <= 'F') || (c >= 'a' && c <= 'f'); }

void CheckEscaped(std::string_view text) {
  int hashes = 0;
  for (size_t i = 0; i < text.size(); i++) {
    unsigned char c = static_cast<unsigned char>(text[i]);
    if (c <= 0x20 || c >= 0x7F) std::abort();
    if (c == '#' && ++hashes > 1) std::abort();
    if (c == '%' && !(i + 2 < text.size() && IsHex(text[i + 1]) && IsHex(text[i + 2]))) std::abort();
  }
}

void CheckURL(const sdk::URL& url) {
  if (url.isNull()) return;
  sdk::URL again = sdk::URL::URLWithString(url.absoluteString());
  if (again.isNull() || again.absoluteString() != url.absoluteString()) std::abort();
  (void)zarvo::textShortened(url, false);
  (void)zarvo::textShortened(url, true);
  (void)zarvo::generateProtectionSpace(url);
  (void)zarvo::isEquivalent(url, again);
}

void CheckTyped(const zarvo::TypedAddress& typed) {
  if ((typed.kind == zarvo::AddressKind::kSearch) != typed.url.isNull()) std::abort();
  if (typed.refused() != (zarvo::AddressRefusalKey(typed.refusal) != nullptr)) std::abort();
  if (typed.refused() && typed.url.isNull()) std::abort();
  CheckURL(typed.url);
}

// An address handed over is never a search; one that opens is a web address with a host;
// what a refusal's message names holds no control character to break its line.
void CheckHandedOver(const zarvo::TypedAddress& given) {
  if (given.kind == zarvo::AddressKind::kSearch) std::abort();
  if (given.refused() != (zarvo::AddressRefusalKey(given.refusal) != nullptr)) std::abort();
  for (unsigned char c : given.refusalNames)
    if (c < 0x20 || c == 0x7F) std::abort();
  if (given.refused()) return;
  const std::string scheme = given.url.scheme().value_or("");
  if ((scheme != "http" && scheme != "https") || given.url.host().value_or("").empty()) std::abort();
  CheckURL(given.url);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > 1 << 12) return 0;
  std::string_view text(reinterpret_cast<const char*>(data), size);

  std::string escaped = zarvo::escapeStringWithURL(text);
  CheckEscaped(escaped);
  if (zarvo::escapeStringWithURL(escaped) != escaped) std::abort();

  CheckURL(zarvo::URLWithNeededEscapes(text));
  CheckURL(zarvo::URLFromQuery(text));
  CheckURL(zarvo::URLWithUTF8String(text));
  sdk::URL parsed = sdk::URL::URLWithString(text);
  CheckURL(zarvo::normalized(parsed));
  (void)zarvo::looksLikeSearch(text);
  for (bool engine : {false, true}) {
    zarvo::AddressContext context;
    context.searchEngine = engine;
    context.otherApplicationOpens = [](const sdk::URL& url) { return url.scheme() == std::string("mailto"); };
    CheckTyped(zarvo::AddressOfTypedText(text, context));
    if (!parsed.isNull()) CheckTyped(zarvo::AddressOfURL(parsed, context));
  }
  CheckHandedOver(zarvo::AddressHandedOver(text));
  (void)zarvo::string16(text);
  return 0;
}
