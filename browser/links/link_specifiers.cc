/*
 * Cuts the text after a link's scheme into its fields: both link parsers part the addresses from
 * the rest at the first "?body=" or "?", then share one splitter for the lists, and malformed
 * input gives odd or missing fields, not an error.
 */
#include "browser/links/link_specifiers.h"

#include "sdk/foundation/ascii_case.h"
#include "sdk/foundation/url.h"

namespace zarvo {

namespace {

constexpr char kSMSBody[] = "?body=";

// Whether the parameter begins with the key, without regard to case.
bool HasKey(const std::string& parameter, const char* key) { return sdk::StartsWithIgnoringAsciiCase(parameter, key); }

}  // namespace

// Neighbouring separators and a trailing one give empty pieces: "a,,b," gives "a", "", "b" and "".
std::vector<std::string> SplitAt(const std::string& text, char separator) {
  std::vector<std::string> pieces;
  size_t start = 0;
  for (;;) {
    size_t end = text.find(separator, start);
    if (end == std::string::npos) break;
    pieces.push_back(text.substr(start, end - start));
    start = end + 1;
  }
  pieces.push_back(text.substr(start));
  return pieces;
}

SMSLinkFields SplitSMSSpecifier(const std::string& specifier) {
  SMSLinkFields fields;
  size_t body = specifier.find(kSMSBody);
  if (body == std::string::npos) {
    fields.recipients = SplitAt(specifier, ',');
    return fields;
  }
  fields.recipients = SplitAt(specifier.substr(0, body), ',');
  // sizeof counts the closing NUL, hence the 1 taken off: in "12,34?body=Hi" the key is found at
  // 5, so the body starts at 5 + 6 = 11.
  fields.body = specifier.substr(body + sizeof(kSMSBody) - 1);
  return fields;
}

MailtoLinkFields SplitMailtoSpecifier(const std::string& specifier) {
  MailtoLinkFields fields;
  size_t question = specifier.find('?');
  if (question == std::string::npos) {
    fields.to = SplitAt(specifier, ',');
    return fields;
  }
  fields.to = SplitAt(specifier.substr(0, question), ',');
  for (const std::string& parameter : SplitAt(specifier.substr(question + 1), '&')) {
    if (HasKey(parameter, "to=")) {
      // These join the addresses before the question mark, while a repeated "cc=" or "bcc="
      // replaces its whole list.
      for (std::string& address : SplitAt(parameter.substr(3), ',')) fields.to.push_back(std::move(address));
    } else if (HasKey(parameter, "bcc=")) {
      fields.bcc = SplitAt(parameter.substr(4), ',');
    } else if (HasKey(parameter, "cc=")) {
      fields.cc = SplitAt(parameter.substr(3), ',');
    } else if (HasKey(parameter, "subject=")) {
      // A later subject that does not decode also clears an earlier one.
      fields.subject = sdk::StringByRemovingPercentEncoding(parameter.substr(8));
    } else if (HasKey(parameter, "body=")) {
      fields.body = sdk::StringByRemovingPercentEncoding(parameter.substr(5));
    }
  }
  return fields;
}

}  // namespace zarvo
