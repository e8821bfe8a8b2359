// ZVClavoLoginForm: one login form of a page as the page script describes it (its inputs'
// names, where it submits, the page it is on) with a user name and password, typed or
// stored. Setting the page URL also sets the realm ("<scheme>://<host>") and the origin
// (the realm and "/") under which the password store keeps the form's entry.
//
// Plain value; main thread.
#pragma once

#include <optional>
#include <string>

#include "sdk/foundation/url.h"

namespace zarvo {

class ZVClavoLoginForm {
 public:
  std::optional<std::string> formId;
  std::optional<std::string> formName;
  std::optional<std::string> userNameFieldName;
  std::optional<std::string> passwordFieldName;
  sdk::URL actionURL;
  std::optional<std::string> userName;
  std::optional<std::string> password;

  const sdk::URL& pageURL() const { return pageURL_; }
  void setPageURL(const sdk::URL& url);
  const std::optional<std::string>& realm() const { return realm_; }
  const std::optional<std::string>& origin() const { return origin_; }

 private:
  sdk::URL pageURL_;
  std::optional<std::string> realm_;
  std::optional<std::string> origin_;
};

}  // namespace zarvo
