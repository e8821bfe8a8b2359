/*
 * Pins down the list's behaviour at its edges: eviction at capacity, what happens to session ids
 * when entries leave or ids move, and adding an equivalent URL twice. Entries are compared by
 * pointer, so a check can tell the listed entry from a fresh one with the same URL.
 */
#include "net/kesto/video/white_list.h"

#include <gtest/gtest.h>

#include "net/kesto/video/video_proxy_format.h"

namespace zarvo {
namespace {

sdk::URL U(const std::string& text) { return sdk::URL::URLWithString(text); }
sdk::URL Numbered(int i) { return U("http://v.test/" + std::to_string(i) + ".ts"); }

TEST(WhiteListTest, TheEleventhEntryPushesOutTheOldestWithItsSession) {
  WhiteList list;
  std::vector<std::shared_ptr<WhiteListEntry>> entries;
  // Fills the list exactly with URLs 0 to 9, so nothing has been evicted yet and the next new URL
  // is the first to push one out.
  for (int i = 0; i < int(video_proxy::kWhiteListCapacity); i++) entries.push_back(list.addURL(Numbered(i)));
  list.setSessionForEntry(entries[0], std::string("s0"));
  list.setSessionForEntry(entries[1], std::string("s1"));
  EXPECT_EQ(list.count(), video_proxy::kWhiteListCapacity);
  EXPECT_EQ(list.entryForURL(Numbered(0)), entries[0]);

  list.addURL(Numbered(10));
  EXPECT_EQ(list.count(), video_proxy::kWhiteListCapacity);
  EXPECT_EQ(list.entryForURL(Numbered(0)), nullptr);
  EXPECT_EQ(list.entryForSession("s0"), nullptr);
  EXPECT_EQ(list.entryForURL(Numbered(1)), entries[1]);
  EXPECT_EQ(list.entryForSession("s1"), entries[1]);
}

TEST(WhiteListTest, TheOldestTakesItsSessionIdAlongEvenWhenANewerEntryHoldsIt) {
  WhiteList list;
  auto oldest = list.addURL(Numbered(0));
  list.setSessionForEntry(oldest, std::string("s"));
  std::shared_ptr<WhiteListEntry> newer;
  for (int i = 1; i < int(video_proxy::kWhiteListCapacity); i++) newer = list.addURL(Numbered(i));
  // The id now leads to URL 9's entry, while the oldest entry still carries "s" in its own field;
  // that leftover is what removes the id when the oldest is evicted.
  list.setSessionForEntry(newer, std::string("s"));
  EXPECT_EQ(list.entryForSession("s"), newer);
  list.addURL(Numbered(99));
  EXPECT_EQ(list.entryForSession("s"), nullptr);
}

TEST(WhiteListTest, AListedURLAddedAgainGivesAFreshEntryAndTheListKeepsTheFirst) {
  WhiteList list;
  auto first = list.addURL(U("http://v.test/a/b.m3u8"));
  // The dot segment changes the text but not the standardised URL, so the entry returned is new
  // yet unlisted.
  auto again = list.addURL(U("http://v.test/a/./b.m3u8"));
  EXPECT_NE(again, first);
  EXPECT_EQ(list.count(), 1u);
  EXPECT_EQ(list.entryForURL(U("http://v.test/a/b.m3u8")), first);
  EXPECT_EQ(list.entryForURL(U("http://v.test/a//b.m3u8")), first) << "equivalent after standardising";
  EXPECT_EQ(list.entryForURL(U("http://v.test/a/c.m3u8")), nullptr);
}

TEST(WhiteListTest, ASessionMovesBetweenIds) {
  WhiteList list;
  auto entry = list.addURL(U("http://v.test/a"));
  list.setSessionForEntry(entry, std::string("one"));
  list.setSessionForEntry(entry, std::string("two"));
  EXPECT_EQ(list.entryForSession("one"), nullptr);
  EXPECT_EQ(list.entryForSession("two"), entry);
  EXPECT_EQ(entry->session(), std::optional<std::string>("two"));
  // No id takes the place of "two": the entry stays listed but can no longer be found by session.
  list.setSessionForEntry(entry, std::nullopt);
  EXPECT_EQ(list.entryForSession("two"), nullptr);
  EXPECT_EQ(entry->session(), std::nullopt);
}

}  // namespace
}  // namespace zarvo
