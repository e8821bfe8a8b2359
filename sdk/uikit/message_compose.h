// The platform's composers an application presents to share a page or to write to an
// address: a mail message, a text message, a short message to a social service (a tweet)
// and the social sheet of a named service. Linux builds have no mail account, telephone or
// social service behind them: each is a recorder of what the application put into it,
// made only when the service was made available (tests do); the user's answer is played
// with finish().
//
// Main thread only.
#pragma once

#include <functional>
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
  // Addresses as given, in order.
  const std::vector<std::string>& toRecipients() const { return to_; }
  void setToRecipients(std::vector<std::string> recipients) { to_ = std::move(recipients); }
  const std::vector<std::string>& ccRecipients() const { return cc_; }
  void setCcRecipients(std::vector<std::string> recipients) { cc_ = std::move(recipients); }
  const std::vector<std::string>& bccRecipients() const { return bcc_; }
  void setBccRecipients(std::vector<std::string> recipients) { bcc_ = std::move(recipients); }
  // A file sent with the message: its bytes, type and name, in the order added.
  struct Attachment {
    std::string data;
    std::string mimeType;
    std::string fileName;
  };
  void addAttachmentData(std::string data, std::string mimeType, std::string fileName) {
    attachments_.push_back({std::move(data), std::move(mimeType), std::move(fileName)});
  }
  const std::vector<Attachment>& attachments() const { return attachments_; }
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
  std::vector<std::string> to_, cc_, bcc_;
  std::vector<Attachment> attachments_;
  std::weak_ptr<MailComposeViewControllerDelegate> delegate_;
};

class MessageComposeViewController;

enum MessageComposeResult : int64_t {
  MessageComposeResultCancelled = 0,
  MessageComposeResultSent = 1,
  MessageComposeResultFailed = 2,
};

class MessageComposeViewControllerDelegate {
 public:
  virtual ~MessageComposeViewControllerDelegate() = default;
  virtual void messageComposeViewControllerDidFinish(MessageComposeViewController* /*controller*/,
                                                     MessageComposeResult /*result*/) {}
};

// A text message to telephone numbers.
class MessageComposeViewController : public ViewController {
 public:
  // Whether the device sends text messages (not by default).
  static bool canSendText();
  static void setCanSendText(bool can);
  // A new composer; null when no text can be sent.
  static std::shared_ptr<MessageComposeViewController> create();

  const char* className() const override { return "MFMessageComposeViewController"; }
  const std::vector<std::string>& recipients() const { return recipients_; }
  void setRecipients(std::vector<std::string> recipients) { recipients_ = std::move(recipients); }
  // Nothing until a body is set.
  const std::optional<std::string>& body() const { return body_; }
  void setBody(const std::string& body) { body_ = body; }
  std::shared_ptr<MessageComposeViewControllerDelegate> messageComposeDelegate() const { return delegate_.lock(); }
  void setMessageComposeDelegate(std::weak_ptr<MessageComposeViewControllerDelegate> delegate) {
    delegate_ = std::move(delegate);
  }
  // The user closed the composer: the delegate hears how.
  void finish(MessageComposeResult result);

 private:
  std::vector<std::string> recipients_;
  std::optional<std::string> body_;
  std::weak_ptr<MessageComposeViewControllerDelegate> delegate_;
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

// The sheet that posts to a social service, by the service's type. The user's answer is
// played with finish(), which the completion handler hears.
inline constexpr char kSocialServiceTypeFacebook[] = "com.apple.social.facebook";
inline constexpr char kSocialServiceTypeTwitter[] = "com.apple.social.twitter";

enum SocialComposeViewControllerResult : int64_t {
  SocialComposeViewControllerResultCancelled = 0,
  SocialComposeViewControllerResultDone = 1,
};

class SocialComposeViewController : public ViewController {
 public:
  // Whether the service of the type is there to post to (none by default).
  static bool isAvailableForServiceType(const std::string& serviceType);
  static void setAvailableForServiceType(const std::string& serviceType, bool available);
  // A new sheet for the service; null when it is not available.
  static std::shared_ptr<SocialComposeViewController> composeViewControllerForServiceType(
      const std::string& serviceType);

  explicit SocialComposeViewController(std::string serviceType) : serviceType_(std::move(serviceType)) {}
  const char* className() const override { return "SLComposeViewController"; }
  const std::string& serviceType() const { return serviceType_; }
  // False (the text kept as it was) once the sheet is shown.
  bool setInitialText(const std::string& text);
  const std::string& initialText() const { return text_; }
  bool addURL(const URL& url);
  const std::vector<URL>& urls() const { return urls_; }
  using CompletionHandler = std::function<void(SocialComposeViewControllerResult result)>;
  void setCompletionHandler(CompletionHandler handler) { completion_ = std::move(handler); }
  // The user posted or cancelled: the completion handler hears which.
  void finish(SocialComposeViewControllerResult result);

 private:
  std::string serviceType_;
  CompletionHandler completion_;
  std::string text_;
  std::vector<URL> urls_;
};

}  // namespace sdk
