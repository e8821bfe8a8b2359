// libplist as the tests' reference for binary property lists: what its reader finds in
// some bytes, and what its own writer makes of a tree.
#pragma once

#include <cstdlib>
#include <string>

#include <plist/plist.h>

namespace zarvo_test {

// The list that libplist reads in the binary bytes, in its XML form; "" when it reads none.
inline std::string LibplistReadsBinary(const std::string& bytes) {
  plist_t root = nullptr;
  plist_from_bin(bytes.data(), static_cast<uint32_t>(bytes.size()), &root);
  if (!root) return "";
  char* xml = nullptr;
  uint32_t length = 0;
  plist_to_xml(root, &xml, &length);
  std::string out(xml ? xml : "", length);
  free(xml);
  plist_free(root);
  return out;
}

// libplist's binary form of the tree, which it frees.
inline std::string LibplistWritesBinary(plist_t tree) {
  char* bytes = nullptr;
  uint32_t length = 0;
  plist_to_bin(tree, &bytes, &length);
  std::string out(bytes ? bytes : "", length);
  free(bytes);
  plist_free(tree);
  return out;
}

}  // namespace zarvo_test
