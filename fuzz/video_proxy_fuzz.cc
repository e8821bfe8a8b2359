// The local video proxy's parsers over outside bytes: request heads from the player and
// playlists from any server. No input may crash them; a playlist whose lines are all kept
// comes out exactly as it came in, whatever the pieces it arrives in.
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "net/kesto/video/http_request_line.h"
#include "net/kesto/video/kesto_video_server.h"
#include "net/kesto/video/playlist_rewriter.h"
#include "net/kesto/video/video_proxy_format.h"

namespace {

// Tries each line as a request line and as a header line, because both parsers must cope with any
// text. What follows the last CRLF is checked too.
void CheckHeadLines(std::string_view input) {
  size_t start = 0;
  // With <= an empty input, or the end after a closing CRLF, is still checked as an empty line.
  while (start <= input.size()) {
    size_t end = input.find("\r\n", start);
    std::string_view line = input.substr(start, end == std::string_view::npos ? std::string_view::npos : end - start);
    std::string_view method, target, version;
    if (zarvo::ParseHttpRequestLine(line, &method, &target, &version)) {
      if (method.find(' ') != std::string_view::npos || target.find(' ') != std::string_view::npos) std::abort();
      // The 2 stands for the single spaces between the three parts: "GET / HTTP/1.1" is 3 + 1 + 8
      // + 2 = 14 characters.
      if (method.size() + target.size() + version.size() + 2 != line.size()) std::abort();
      (void)zarvo::HttpMethodFromName(method);
    }
    std::string_view name, value;
    if (zarvo::ParseHttpHeaderLine(line, &name, &value)) {
      // The name must reach from the line's start right up to its first colon.
      if (name.find(':') != std::string_view::npos || line.substr(0, name.size() + 1) != std::string(name) + ":")
        std::abort();
      if (!value.empty() && (value[0] == ' ' || value[0] == '\t')) std::abort();
    }
    if (end == std::string_view::npos) break;
    start = end + 2;
  }
}

// Feeds the same pieces to two rewriters. The first declines to replace any line, so its output
// can be compared with the input; the second replaces lines that are URLs with a host, and is run
// only to see that it survives.
void CheckPlaylist(std::string_view input, size_t step) {
  zarvo::PlaylistRewriter kept([](std::string_view) { return std::nullopt; });
  zarvo::PlaylistRewriter proxied([](std::string_view line) -> std::optional<std::string> {
    sdk::URL url = sdk::URL::URLWithString(line);
    if (url.isNull() || !url.host()) return std::nullopt;
    return zarvo::KestoVideoServer::proxyURL(url, "localhost:1");
  });
  std::string same, rewritten;
  bool ok = true;
  for (size_t i = 0; i < input.size(); i += step) {
    kept.append(input.substr(i, step));
    proxied.append(input.substr(i, step));
    // The call stands before && so that it still runs after an earlier failure.
    ok = kept.rewrite(false, &same) && ok;
    (void)proxied.rewrite(false, &rewritten);
  }
  ok = kept.rewrite(true, &same) && ok;
  (void)proxied.rewrite(true, &rewritten);
  // One failed rewrite is enough to skip the comparison, since the output may then be incomplete.
  if (ok && same != input) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1 || size > 1 << 16) return 0;
  // From 1 to 64, never 0, which would keep the loop in CheckPlaylist() from advancing: a first
  // byte of 130 gives 3.
  size_t step = 1 + data[0] % 64;
  std::string_view input(reinterpret_cast<const char*>(data) + 1, size - 1);
  CheckHeadLines(input);
  CheckPlaylist(input, step);
  return 0;
}
