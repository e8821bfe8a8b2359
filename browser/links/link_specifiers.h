// What a text-message ("sms:") or mail ("mailto:") link asks for, read from the text after
// its scheme. Addresses are split at "," and never decoded; a mail subject and body are
// percent-decoded, a text message's body is taken exactly as written.
//
// Plain functions; any thread.
#pragma once

#include <optional>
#include <string>
#include <vector>

namespace zarvo {

struct SMSLinkFields {
  std::vector<std::string> recipients;
  std::optional<std::string> body;  // nothing without "?body="
};

// "<numbers>?body=<text>", or "<numbers>" alone.
SMSLinkFields SplitSMSSpecifier(const std::string& specifier);

struct MailtoLinkFields {
  std::vector<std::string> to;
  std::optional<std::vector<std::string>> cc, bcc;
  // Nothing when the link sets none, or when the text does not decode.
  std::optional<std::string> subject, body;
};

// "<addresses>?<parameter>&<parameter>...": "to=" adds addresses, "cc=" and "bcc=" set
// their lists, "subject=" and "body=" their texts (keys without regard to case; a later
// one replaces an earlier one); other parameters are ignored.
MailtoLinkFields SplitMailtoSpecifier(const std::string& specifier);

// The text split at every separator; an empty text gives one empty piece.
std::vector<std::string> SplitAt(const std::string& text, char separator);

}  // namespace zarvo
