// Pages made from HTML templates of the bundle. A template names its placeholders
// ("{{title}}"); each is replaced by its text with the HTML special characters escaped, so
// no text a page shows (a page title, a server's address) can add markup or script to it.
// A template is never used as a format string.
//
// Thread rules: any thread.
#pragma once

#include <map>
#include <optional>
#include <string>
#include <string_view>

namespace zarvo {

// Largest template file read from the bundle.
inline constexpr size_t kMaxHTMLTemplateSize = 256 * 1024;

// The text with "&", "<", ">", '"' and "'" written as character references.
std::string escapeHTML(std::string_view text);

// The template with every "{{name}}" whose name the map holds replaced by the escaped
// value; other braces stay as written.
std::string fillHTMLTemplate(std::string_view templateText, const std::map<std::string, std::string>& values);

// The UTF-8 text of the bundle resource "<name>.html"; nothing when the file is missing,
// cannot be read, is larger than kMaxHTMLTemplateSize or is not UTF-8 (logged once per
// call, naming the file).
std::optional<std::string> readHTMLTemplate(const std::string& name);

}  // namespace zarvo
