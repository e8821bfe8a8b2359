// The general pasteboard: what the user copied, shared by the whole application. It
// holds one item, in one or more representations by type; setting new content replaces
// the item. Strings are stored as "public.utf8-plain-text", URLs as "public.url" and
// also as plain text, so that a copied link pastes as text.
//
// This pasteboard is the application's own: nothing is exchanged with other programs. What
// another program left there is given at launch (--pasteboard, sdk/uikit/application.h).
//
// Thread-safe: any thread may read and write.
#pragma once

#include <cstdint>
#include <map>
#include <mutex>
#include <string>
#include <vector>

namespace sdk {

inline constexpr char kPasteboardTypeText[] = "public.utf8-plain-text";
inline constexpr char kPasteboardTypeURL[] = "public.url";

class Pasteboard {
 public:
  static Pasteboard& general();

  Pasteboard() = default;
  Pasteboard(const Pasteboard&) = delete;
  Pasteboard& operator=(const Pasteboard&) = delete;

  // The item's text; empty when it has none (hasStrings() tells an empty text apart).
  std::string string() const;
  bool hasStrings() const;
  void setString(std::string text);

  // The item's URL (as text); empty when it has none.
  std::string url() const;
  bool hasURLs() const;
  void setURL(std::string url);

  // The bytes of the item's representation of the type; empty when it has none.
  std::vector<uint8_t> dataForPasteboardType(const std::string& type) const;
  void setData(std::vector<uint8_t> data, const std::string& type);

  // Counts the changes of the content.
  int64_t changeCount() const;

 private:
  bool has(const char* type) const;

  mutable std::mutex mutex_;
  std::map<std::string, std::vector<uint8_t>> item_;
  int64_t changeCount_ = 0;
};

}  // namespace sdk
