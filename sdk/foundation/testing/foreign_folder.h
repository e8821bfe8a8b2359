// For tests of what the program does in its own folders when a person has put a link in
// the place of one: a folder of someone else's files to link to, and a record of a
// folder's whole tree (names, kinds, modes, contents, link texts) to compare before and
// after.
#pragma once

#include <string>
#include <vector>

namespace sdk_test {

// Fills `folder` (made when missing) with files that are not the program's: a letter
// (0640), a folder of photos (0750) holding a picture and a folder of its own, and
// a file named like each of `namesLikeOurs` (files the program writes under such names in
// its own folders). The folder itself gets mode 0755.
void MakeForeignFolder(const std::string& folder, const std::vector<std::string>& namesLikeOurs = {});

// The whole tree under `folder`, one line per entry in name order: its path from the
// folder, its kind, its mode and its bytes (a link: what it leads to, not followed); the
// folder's own mode first. Empty when there is no folder.
std::string TreeOf(const std::string& folder);

// Puts a link at `path` (whose parent is made when missing) leading to `target`.
void LinkFolder(const std::string& path, const std::string& target);

}  // namespace sdk_test
