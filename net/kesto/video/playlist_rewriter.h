// PlaylistRewriter: rewrites an HLS playlist line by line as its bytes arrive, so that the
// player asks the local video proxy for every entry too. Tag and comment lines ("#...")
// and empty lines pass unchanged, as does every line end (CR LF, LF or a lone CR); each
// other line is a URI that the rewrite function may replace.
//
// Lines, their end included, fit in kMaxLineBytes: a longer one makes rewrite() fail, and
// the connection is given up. A CR in the last byte looked at waits for more bytes (it may
// be the first half of a CR LF) unless the body has ended.
//
// One thread at a time.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace zarvo {

class PlaylistRewriter {
 public:
  // The replacement of a URI line (without its line end), or nothing to keep it.
  using RewriteLine = std::function<std::optional<std::string>(std::string_view line)>;

  explicit PlaylistRewriter(RewriteLine rewriteLine) : rewriteLine_(std::move(rewriteLine)) {}

  void append(std::string_view bytes) { buffer_.append(bytes); }
  // Appends the rewritten complete lines to *out; with `last` (the body has ended) the
  // rest too. False when a line is too long: nothing more should be sent.
  bool rewrite(bool last, std::string* out);
  bool hasPendingBytes() const { return !buffer_.empty(); }

 private:
  RewriteLine rewriteLine_;
  std::string buffer_;
};

}  // namespace zarvo
