// Readers of the page's replies to the browser's scripts (text, empty when a script
// failed), shared by the web-view browser and its fuzz target: what comes back is the
// page's, so any text must read to a sound value.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace zarvo {

// The reply's leading decimal number, clamped to 32 bits; 0 for anything else.
int32_t IntegerReply(const std::string& reply);
// "true", "YES" or a non-zero number.
bool BoolReply(const std::string& reply);

// A form field's link and query. The link text of a form that posts is
// "<action>?<query>?..." : the piece before the first "?" is the link, the piece up to the
// second "?" the query. Any other method keeps the whole text as the link, with no query.
struct FormLink {
  std::string link;
  std::string query;
};
FormLink SplitFormLink(std::string_view method, std::string_view linkText);

// The texts of a JSON array of the page's resources, in order; nothing for any other
// JSON or for text that is not JSON.
std::vector<std::string> ResourceTexts(std::string_view json);

}  // namespace zarvo
