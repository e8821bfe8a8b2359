#include "sdk/uikit/pasteboard.h"

#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace sdk {
namespace {

TEST(PasteboardTest, NewContentReplacesTheItemInEveryRepresentation) {
  Pasteboard& board = Pasteboard::general();
  // Other tests of the program copy text: start from an item without any.
  board.setData({0}, "public.data");
  int64_t changes = board.changeCount();
  EXPECT_FALSE(board.hasStrings());

  board.setString("");
  EXPECT_TRUE(board.hasStrings());  // an empty text is still a text
  EXPECT_EQ(board.string(), "");

  board.setURL("http://example.com/a?b=c");
  EXPECT_TRUE(board.hasURLs());
  EXPECT_EQ(board.url(), "http://example.com/a?b=c");
  EXPECT_EQ(board.string(), "http://example.com/a?b=c");  // a link pastes as text

  board.setString("copied text");
  EXPECT_FALSE(board.hasURLs());
  EXPECT_EQ(board.url(), "");
  EXPECT_EQ(board.dataForPasteboardType(kPasteboardTypeText),
            std::vector<uint8_t>({'c', 'o', 'p', 'i', 'e', 'd', ' ', 't', 'e', 'x', 't'}));

  board.setData({1, 2, 3}, "public.png");
  EXPECT_FALSE(board.hasStrings());
  EXPECT_EQ(board.dataForPasteboardType("public.png"), std::vector<uint8_t>({1, 2, 3}));
  EXPECT_TRUE(board.dataForPasteboardType("public.jpeg").empty());
  EXPECT_EQ(board.changeCount(), changes + 4);
}

// With the desktop's clipboard: every item the application puts here goes to it as text
// (none for an item without text), and what another program copied replaces the item,
// unless it is the item's own text coming back.
TEST(PasteboardTest, WithADesktopClipboardTheTextGoesBothWays) {
  Pasteboard& board = Pasteboard::general();
  std::vector<std::optional<std::string>> written;
  board.setDesktopClipboard([&](const std::optional<std::string>& text) { written.push_back(text); });

  board.setString("typed");
  board.setURL("http://example.com/");
  board.setData({'r', 'a', 'w'}, kPasteboardTypeText);
  board.setData({1, 2}, "public.png");
  EXPECT_EQ(written, (std::vector<std::optional<std::string>>{"typed", "http://example.com/", "raw", std::nullopt}));

  board.setURL("http://example.com/kept");
  int64_t changes = board.changeCount();
  board.takeDesktopText("http://example.com/kept");
  EXPECT_EQ(board.changeCount(), changes) << "the application's own text back from the clipboard";
  EXPECT_EQ(board.url(), "http://example.com/kept") << "keeps the item's other representations";

  board.takeDesktopText("from another program");
  EXPECT_EQ(board.changeCount(), changes + 1);
  EXPECT_EQ(board.string(), "from another program");
  EXPECT_FALSE(board.hasURLs());
  board.takeDesktopText(std::nullopt);
  EXPECT_FALSE(board.hasStrings()) << "a copied picture leaves no text to paste";
  EXPECT_EQ(board.changeCount(), changes + 2);
  EXPECT_EQ(written.size(), 5u) << "what comes from the clipboard is not written back";

  board.setDesktopClipboard(nullptr);
  board.setString("own again");
  EXPECT_EQ(written.size(), 5u);
  EXPECT_EQ(board.string(), "own again");
}

}  // namespace
}  // namespace sdk
