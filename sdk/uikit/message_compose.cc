#include "sdk/uikit/message_compose.h"

namespace sdk {
namespace {

bool mailAccount = false;
bool tweetService = false;

}  // namespace

bool MailComposeViewController::canSendMail() { return mailAccount; }
void MailComposeViewController::setCanSendMail(bool can) { mailAccount = can; }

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

bool TweetComposeViewController::setInitialText(const std::string& text) {
  if (presentingViewController()) return false;
  text_ = text;
  return true;
}

bool TweetComposeViewController::addURL(const URL& url) {
  if (presentingViewController() || url.isNull()) return false;
  urls_.push_back(url);
  return true;
}

}  // namespace sdk
