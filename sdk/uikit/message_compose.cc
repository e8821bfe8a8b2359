/*
 * Holds the availability switches of the mail, tweet, text message and social compose sheets, and
 * the small amount of logic the sheets share. The switches are process-wide and start off; each
 * factory reads its own and returns null while it is off. Text and links are accepted only until a
 * sheet is presented, and finish() passes the outcome to the delegate or completion handler
 * without dismissing the sheet itself.
 */
#include "sdk/uikit/message_compose.h"

#include <set>

namespace sdk {
namespace {

bool mailAccount = false;
bool tweetService = false;
bool textMessages = false;
// Built on first use, so it is ready even for a call made during static initialisation. A service
// type absent from the set is unavailable.
std::set<std::string>& SocialServices() {
  static std::set<std::string> services;
  return services;
}

}  // namespace

bool MailComposeViewController::canSendMail() { return mailAccount; }
void MailComposeViewController::setCanSendMail(bool can) { mailAccount = can; }

// The switch is read only at creation: turning it off later leaves existing sheets as they are.
std::shared_ptr<MailComposeViewController> MailComposeViewController::create() {
  return mailAccount ? std::make_shared<MailComposeViewController>() : nullptr;
}

void MailComposeViewController::finish(MailComposeResult result, const std::optional<Error>& error) {
  if (auto delegate = mailComposeDelegate()) delegate->mailComposeControllerDidFinish(this, result, error);
}

bool TweetComposeViewController::isAvailable() { return tweetService; }
void TweetComposeViewController::setAvailable(bool available) { tweetService = available; }

std::shared_ptr<TweetComposeViewController> TweetComposeViewController::create() {
  return tweetService ? std::make_shared<TweetComposeViewController>() : nullptr;
}

// Replaces any earlier text. Once presented, the sheet keeps what it has and the caller gets
// false.
bool TweetComposeViewController::setInitialText(const std::string& text) {
  if (presentingViewController()) return false;
  text_ = text;
  return true;
}

// Links add up in call order, duplicates included; a null URL is refused.
bool TweetComposeViewController::addURL(const URL& url) {
  if (presentingViewController() || url.isNull()) return false;
  urls_.push_back(url);
  return true;
}

bool MessageComposeViewController::canSendText() { return textMessages; }
void MessageComposeViewController::setCanSendText(bool can) { textMessages = can; }

std::shared_ptr<MessageComposeViewController> MessageComposeViewController::create() {
  return textMessages ? std::make_shared<MessageComposeViewController>() : nullptr;
}

void MessageComposeViewController::finish(MessageComposeResult result) {
  if (auto delegate = messageComposeDelegate()) delegate->messageComposeViewControllerDidFinish(this, result);
}

bool SocialComposeViewController::isAvailableForServiceType(const std::string& serviceType) {
  return SocialServices().count(serviceType) != 0;
}

// Repeating a call is harmless: inserting a present type or erasing an absent one changes nothing.
void SocialComposeViewController::setAvailableForServiceType(const std::string& serviceType, bool available) {
  if (available)
    SocialServices().insert(serviceType);
  else
    SocialServices().erase(serviceType);
}

std::shared_ptr<SocialComposeViewController> SocialComposeViewController::composeViewControllerForServiceType(
    const std::string& serviceType) {
  if (!isAvailableForServiceType(serviceType)) return nullptr;
  return std::make_shared<SocialComposeViewController>(serviceType);
}

bool SocialComposeViewController::setInitialText(const std::string& text) {
  if (presentingViewController()) return false;
  text_ = text;
  return true;
}

bool SocialComposeViewController::addURL(const URL& url) {
  if (presentingViewController() || url.isNull()) return false;
  urls_.push_back(url);
  return true;
}

// Does nothing without a handler. The stored handler is not cleared, so a second call would run it
// again.
void SocialComposeViewController::finish(SocialComposeViewControllerResult result) {
  // A copy: the handler may release the sheet.
  if (auto handler = completion_) handler(result);
}

}  // namespace sdk
