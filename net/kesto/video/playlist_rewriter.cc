/*
 * Cuts the buffered bytes into lines, hands the URI lines to the rewrite function and writes each
 * line to *out with its own line end. A call stops at the first line whose end is not certain yet
 * and erases what came before it, so the next call resumes at the start of a line.
 */
#include "net/kesto/video/playlist_rewriter.h"

#include <algorithm>

#include "net/kesto/video/video_proxy_format.h"

namespace zarvo {

bool PlaylistRewriter::rewrite(bool last, std::string* out) {
  size_t consumed = 0;
  bool ok = true;
  while (consumed < buffer_.size()) {
    std::string_view rest = std::string_view(buffer_).substr(consumed);
    size_t looked = std::min(rest.size(), video_proxy::kMaxLineBytes);
    size_t end = rest.substr(0, looked).find_first_of("\r\n");
    std::string_view line, terminator;
    if (end == std::string_view::npos || (rest[end] == '\r' && end == looked - 1)) {
      if (!last) {
        // Below the limit the end may still come; at the limit no room is left for it.
        ok = rest.size() < video_proxy::kMaxLineBytes;
        break;
      }
      if (end == std::string_view::npos) {
        line = rest.substr(0, looked);
      } else {
        line = rest.substr(0, end);
        terminator = rest.substr(end, 1);
      }
    } else {
      line = rest.substr(0, end);
      terminator = rest.substr(end, rest[end] == '\r' && end + 1 < rest.size() && rest[end + 1] == '\n' ? 2 : 1);
    }
    std::optional<std::string> replacement;
    if (!line.empty() && line[0] != '#') replacement = rewriteLine_(line);
    out->append(replacement ? std::string_view(*replacement) : line);
    out->append(terminator);
    consumed += line.size() + terminator.size();
  }
  buffer_.erase(0, consumed);
  return ok;
}

}  // namespace zarvo
