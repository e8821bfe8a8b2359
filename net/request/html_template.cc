/*
 * Loads page templates from the bundle and puts texts into their {{name}} placeholders.
 * readHTMLTemplate logs why a template cannot be used and returns nothing, which leaves the caller
 * free to fill a text of its own with fillHTMLTemplate. Values pass through escapeHTML on their
 * way in; the template's own markup does not.
 */
#include "net/request/html_template.h"

#include "sdk/foundation/bundle.h"
#include "sdk/foundation/file_util.h"
#include "sdk/foundation/log.h"
#include "sdk/foundation/utf8.h"

namespace zarvo {

std::string escapeHTML(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  // Going byte by byte is right for UTF-8, whose multi-byte characters contain no ASCII bytes.
  for (char c : text) {
    switch (c) {
      case '&': out += "&amp;"; break;
      case '<': out += "&lt;"; break;
      case '>': out += "&gt;"; break;
      case '"': out += "&quot;"; break;
      case '\'': out += "&#39;"; break;
      default: out += c;
    }
  }
  return out;
}

std::string fillHTMLTemplate(std::string_view templateText, const std::map<std::string, std::string>& values) {
  std::string out;
  out.reserve(templateText.size());
  size_t position = 0;
  while (position < templateText.size()) {
    size_t open = templateText.find("{{", position);
    if (open == std::string_view::npos) break;
    size_t close = templateText.find("}}", open + 2);
    if (close == std::string_view::npos) break;
    auto value = values.find(std::string(templateText.substr(open + 2, close - open - 2)));
    if (value == values.end()) {
      // Not one of ours: keep the braces and look for a placeholder after them.
      out.append(templateText.substr(position, open + 2 - position));
      // Moves past the braces only, so in "{{ {{title}}" the unknown name " {{title" is given up
      // and {{title}} is still found.
      position = open + 2;
      continue;
    }
    out.append(templateText.substr(position, open - position));
    // The search goes on in the template, not in the output, so braces inside a value are never
    // filled.
    out += escapeHTML(value->second);
    position = close + 2;
  }
  out.append(templateText.substr(position));
  return out;
}

std::optional<std::string> readHTMLTemplate(const std::string& name) {
  std::string path = sdk::Bundle::main()->pathForResource(name, "html");
  if (path.empty()) {
    sdk::Log::write("page template %s.html: not in the bundle", name.c_str());
    return std::nullopt;
  }
  std::string text, why;
  if (sdk::FileData::read(path, kMaxHTMLTemplateSize, &text, &why) != sdk::FileData::Status::kRead) {
    sdk::Log::write("page template %s: %s", path.c_str(), why.c_str());
    return std::nullopt;
  }
  if (!sdk::IsUtf8(text)) {
    sdk::Log::write("page template %s: not UTF-8 text", path.c_str());
    return std::nullopt;
  }
  return text;
}

}  // namespace zarvo
