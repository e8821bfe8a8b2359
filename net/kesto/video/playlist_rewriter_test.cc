/*
 * Feeds playlists to the rewriter in pieces of several sizes and expects the same joined output
 * each time. Further tests look at what a single call holds back and at lines on both sides of the
 * length limit.
 */
#include "net/kesto/video/playlist_rewriter.h"

#include <gtest/gtest.h>

#include "net/kesto/video/video_proxy_format.h"

namespace zarvo {
namespace {

// URI lines become "<" line ">"; lines starting with "keep" stay.
PlaylistRewriter Rewriter(std::vector<std::string>* seen = nullptr) {
  return PlaylistRewriter([seen](std::string_view line) -> std::optional<std::string> {
    // Records each call, so a test can tell whether a line was handed over twice; the vector must
    // outlive the rewriter.
    if (seen) seen->emplace_back(line);
    if (line.starts_with("keep")) return std::nullopt;
    return "<" + std::string(line) + ">";
  });
}

// The playlist fed in pieces of `step` bytes, then ended.
std::string Rewrite(std::string_view playlist, size_t step, bool* ok = nullptr) {
  PlaylistRewriter rewriter = Rewriter();
  std::string out;
  bool good = true;
  for (size_t i = 0; i < playlist.size(); i += step) {
    rewriter.append(playlist.substr(i, step));
    // After the first failure the && skips further rewrites, so `out` keeps what was written up to
    // then.
    good = good && rewriter.rewrite(false, &out);
  }
  good = good && rewriter.rewrite(true, &out);
  if (ok) *ok = good;
  return out;
}

TEST(PlaylistRewriterTest, UriLinesAreRewrittenAndEverythingElseKept) {
  struct Case {
    const char* name;
    std::string in, out;
  } cases[] = {
      {"tags, comments and blank lines", "#EXTM3U\n#EXT-X-KEY:METHOD=AES-128,URI=\"k\"\n\na.ts\n",
       "#EXTM3U\n#EXT-X-KEY:METHOD=AES-128,URI=\"k\"\n\n<a.ts>\n"},
      {"CR LF", "#E\r\na.ts\r\nb.ts\r\n", "#E\r\n<a.ts>\r\n<b.ts>\r\n"},
      {"lone CR", "#E\ra.ts\rb.ts\r", "#E\r<a.ts>\r<b.ts>\r"},
      {"mixed", "a\r\nb\nc\rd\n\re", "<a>\r\n<b>\n<c>\r<d>\n\r<e>"},
      {"last line without an end", "#E\na.ts", "#E\n<a.ts>"},
      {"a kept URI", "keep.ts\nx\n", "keep.ts\n<x>\n"},
      {"CR CR LF", "a\r\r\nb", "<a>\r\r\n<b>"},
      {"empty", "", ""},
  };
  for (const Case& c : cases) {
    // Pieces of 1 split every CR LF, 2 and 3 move the cuts elsewhere, and 1000 takes each of these
    // inputs whole.
    for (size_t step : {size_t(1), size_t(2), size_t(3), size_t(1000)}) {
      EXPECT_EQ(Rewrite(c.in, step), c.out) << c.name << " in pieces of " << step;
    }
  }
}

TEST(PlaylistRewriterTest, ACarriageReturnAtTheEndWaitsForItsLineFeed) {
  std::vector<std::string> seen;
  PlaylistRewriter rewriter = Rewriter(&seen);
  std::string out;
  rewriter.append("a.ts\r");
  EXPECT_TRUE(rewriter.rewrite(false, &out));
  EXPECT_EQ(out, "");
  rewriter.append("\nb.ts");
  EXPECT_TRUE(rewriter.rewrite(false, &out));
  EXPECT_EQ(out, "<a.ts>\r\n") << "the line without its end waits";
  EXPECT_TRUE(rewriter.hasPendingBytes());
  EXPECT_TRUE(rewriter.rewrite(true, &out));
  EXPECT_EQ(out, "<a.ts>\r\n<b.ts>");
  // "a.ts" was looked at in two calls but handed over once, when its end was certain.
  EXPECT_EQ(seen, (std::vector<std::string>{"a.ts", "b.ts"}));
}

TEST(PlaylistRewriterTest, ALineLongerThanTheLimitFails) {
  // With its LF this line is exactly kMaxLineBytes long; the one below fills the limit before its
  // end.
  std::string line(video_proxy::kMaxLineBytes - 1, 'a');
  bool ok = false;
  EXPECT_EQ(Rewrite(line + "\n", 512, &ok), "<" + line + ">\n");
  EXPECT_TRUE(ok) << "a line and its end in the limit";
  Rewrite(std::string(video_proxy::kMaxLineBytes, 'a') + "\n", 512, &ok);
  EXPECT_FALSE(ok);
}

}  // namespace
}  // namespace zarvo
