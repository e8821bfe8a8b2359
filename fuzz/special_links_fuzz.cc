// What the special-link handlers read of a page's links: share links, and the addresses,
// subject and body of mail and text-message links. No crash; a share link read has a URL;
// a text-message link's pieces join back into the text they came from.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "browser/links/link_specifiers.h"
#include "browser/links/vesk_shared_url.h"
#include "sdk/foundation/utf8.h"

namespace {

std::string Joined(const std::vector<std::string>& pieces) {
  std::string text;
  for (size_t i = 0; i < pieces.size(); i++) text += (i ? "," : "") + pieces[i];
  return text;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string text(reinterpret_cast<const char*>(data), size);
  if (auto shared = zarvo::VeskSharedURL::initWithURL(sdk::URL::URLWithString("share:" + text))) {
    if (shared->sharedURL().isNull() || !sdk::IsUtf8(shared->title())) std::abort();
  }
  zarvo::SMSLinkFields sms = zarvo::SplitSMSSpecifier(text);
  if (Joined(sms.recipients) + (sms.body ? "?body=" + *sms.body : "") != text) std::abort();
  zarvo::MailtoLinkFields mail = zarvo::SplitMailtoSpecifier(text);
  if (mail.to.empty()) std::abort();
  for (const auto& decoded : {mail.subject, mail.body})
    if (decoded && !sdk::IsUtf8(*decoded)) std::abort();
  return 0;
}
