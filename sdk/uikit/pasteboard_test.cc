#include "sdk/uikit/pasteboard.h"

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

}  // namespace
}  // namespace sdk
