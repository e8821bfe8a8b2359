// The general pasteboard: what the user copied, shared by the whole application. It
// holds one item, in one or more representations by type; setting new content replaces
// the item. Strings are stored as "public.utf8-plain-text", URLs as "public.url" and
// also as plain text, so that a copied link pastes as text.
//
// Without a desktop clipboard the pasteboard is the application's own: what another
// program left there is given at launch (--pasteboard, sdk/uikit/application.h). In the
// desktop window it is the desktop's clipboard (sdk/uikit/gtk installs it): every item the
// application puts here goes to the clipboard as its text (an item without text empties
// it), and the window hands over what other programs copy (takeDesktopText), so the
// pasteboard's text is the clipboard's both ways.
//
// Thread-safe: any thread may read and write; the desktop clipboard is written on the
// thread that changed the item.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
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

  // --- The desktop's clipboard ---

  // Writes the text of a new item to the desktop's clipboard (none: the item has no text).
  using DesktopClipboardWriter = std::function<void(const std::optional<std::string>& text)>;
  // An empty function: the pasteboard is the application's own again.
  void setDesktopClipboard(DesktopClipboardWriter writer);
  // What another program copied (none: no text, such as a picture): the item becomes that
  // text, and the change is counted, unless the item's text is already this text (what the
  // application wrote itself comes back unchanged, its other representations kept).
  void takeDesktopText(std::optional<std::string> text);

 private:
  bool has(const char* type) const;
  // Hands the item's text to the desktop clipboard, when there is one.
  void writeDesktop(const std::optional<std::string>& text);

  mutable std::mutex mutex_;
  std::map<std::string, std::vector<uint8_t>> item_;
  int64_t changeCount_ = 0;
  DesktopClipboardWriter desktop_;
};

}  // namespace sdk
