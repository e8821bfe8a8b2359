// The platform's composers an application presents to share a page: a mail message and
// a short message to a social service (a tweet). Linux builds have no mail account or
// social service behind them: each is a recorder of what the application put into it,
// made only when the service was made available (tests do); the user's answer is played
// with finish().
//
// Main thread only.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "sdk/foundation/error.h"
#include "sdk/foundation/url.h"
#include "sdk/uikit/view_controller.h"

namespace sdk {

class MailComposeViewController;

enum MailComposeResult : int64_t {
  MailComposeResultCancelled = 0,
  MailComposeResultSaved = 1,
  MailComposeResultSent = 2,
  MailComposeResultFailed = 3,
};

class MailComposeViewControllerDelegate {
 public:
  virtual ~MailComposeViewControllerDelegate() = default;
  virtual void mailComposeControllerDidFinish(MailComposeViewController* /*controller*/, MailComposeResult /*result*/,
                                              const std::optional<Error>& /*error*/) {}
};

class MailComposeViewController : public ViewController {
 public:
  // Whether a mail account can send (none by default).
  static bool canSendMail();
  static void setCanSendMail(bool can);
  // A new composer; null when no mail can be sent.
  static std::shared_ptr<MailComposeViewController> create();

  const char* className() const override { return "MFMailComposeViewController"; }
  const std::string& subject() const { return subject_; }
  void setSubject(const std::string& subject) { subject_ = subject; }
  const std::string& messageBody() const { return body_; }
  bool isHTML() const { return isHTML_; }
  void setMessageBody(const std::string& body, bool isHTML) {
    body_ = body;
    isHTML_ = isHTML;
  }
  std::shared_ptr<MailComposeViewControllerDelegate> mailComposeDelegate() const { return delegate_.lock(); }
  void setMailComposeDelegate(std::weak_ptr<MailComposeViewControllerDelegate> delegate) {
    delegate_ = std::move(delegate);
  }
  // The user closed the composer: the delegate hears how.
  void finish(MailComposeResult result, const std::optional<Error>& error = std::nullopt);

 private:
  std::string subject_;
  std::string body_;
  bool isHTML_ = false;
  std::weak_ptr<MailComposeViewControllerDelegate> delegate_;
};

class TweetComposeViewController : public ViewController {
 public:
  // Whether the service is there to post to (not by default).
  static bool isAvailable();
  static void setAvailable(bool available);
  // A new composer; null when the service is not available.
  static std::shared_ptr<TweetComposeViewController> create();

  const char* className() const override { return "TWTweetComposeViewController"; }
  // False (the text kept as it was) once the composer is shown.
  bool setInitialText(const std::string& text);
  const std::string& initialText() const { return text_; }
  bool addURL(const URL& url);
  const std::vector<URL>& urls() const { return urls_; }

 private:
  std::string text_;
  std::vector<URL> urls_;
};

}  // namespace sdk
