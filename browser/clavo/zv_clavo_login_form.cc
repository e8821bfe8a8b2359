/*
 * Derives a form's realm and origin from its page URL; a null URL clears both.
 */
#include "browser/clavo/zv_clavo_login_form.h"

namespace zarvo {

void ZVClavoLoginForm::setPageURL(const sdk::URL& url) {
  pageURL_ = url;
  if (url.isNull()) {
    realm_ = origin_ = std::nullopt;
    return;
  }
  realm_ = url.scheme().value_or("") + "://" + url.host().value_or("");
  origin_ = *realm_ + "/";
}

}  // namespace zarvo
