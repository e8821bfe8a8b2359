// Readers of the four kinds of saved page file, each giving the page's title and URL:
// MHTML documents, web archives (binary property lists), pages of the web view with a
// ".metadata" side file, and the server-rendered pages the program saves (no extension).
//
// Each reader answers false, and gives no page, when the file cannot be opened or is not
// of its kind; none reads more of a file than it needs, and every length and offset a
// file holds is checked against the file before it is used. The stream readers are the
// ones the fuzz targets drive. Any thread; no shared state.
#pragma once

#include <iosfwd>
#include <string>
#include <string_view>

#include "sdk/base/file_path.h"
#include "sdk/base/string16.h"

// What the list learns of one saved page.
struct SavedPageInfo {
  base::string16 title;
  std::string url;
  std::string name;     // the file's base name without its extension
  base::FilePath path;  // the page file
};

// Picks the reader by the path's extension, compared without regard to case: ".mhtml",
// ".webarchive", ".webview", anything else a server-rendered page.
bool ParseSavedPage(const base::FilePath& path, SavedPageInfo* page);
// The name of the reader ParseSavedPage picks for the path, as tasks carrying its result
// are named.
const char* SavedPageParserName(const base::FilePath& path);

bool ParseSavedPageMHTML(const base::FilePath& path, SavedPageInfo* page);
bool ParseSavedPageWebArchive(const base::FilePath& path, SavedPageInfo* page);
bool ParseSavedPageWebView(const base::FilePath& path, SavedPageInfo* page);
bool ParseSavedPageVark(const base::FilePath& path, SavedPageInfo* page);

// The readers over an open stream (binary mode). The MHTML reader finds a page also with
// an empty title or URL, and answers false only when a header it reads is longer than
// saved_pages_format::kMHTMLMaxHeaderLength or the stream fails; the others answer false
// on anything they cannot read.
bool ReadMHTMLTitleAndURL(std::istream& in, base::string16* title, std::string* url);
bool ReadWebArchiveTitleAndURL(std::istream& in, base::string16* title, std::string* url);
bool ReadVarkPageTitleAndURL(std::istream& in, base::string16* title, std::string* url);

// One header of an MHTML file: its first line and each following line that begins with a
// space or a tab, each kept with a line feed (a carriage return stays where it was).
// Reads ahead one line to see where a header ends. Holds at most about twice
// saved_pages_format::kMHTMLMaxHeaderLength of the file, however long its lines.
class MHTMLHeaderReader {
 public:
  explicit MHTMLHeaderReader(std::istream& in);

  // The next header; false at the end of the file, and false with failed() set when the
  // header is longer than the limit or the stream fails.
  bool Next(std::string* header);
  // The line read ahead (with its line feed when it had one) that does not belong to the
  // header last returned; empty at the end of the file.
  std::string TakeLookahead();
  // True when reading stopped for another reason than the end of the file.
  bool failed() const { return failed_; }
  // True when it stopped at a header longer than the limit.
  bool too_long() const { return too_long_; }

 private:
  bool ReadLine(std::string* line, bool* had_newline);
  bool Fail(bool too_long);

  std::istream& in_;
  std::string lookahead_;
  bool lookahead_newline_ = false;
  bool has_lookahead_ = false;
  bool failed_ = false;
  bool too_long_ = false;
};

// True when the header's name is `name` (compared without regard to case) followed by ":".
bool MHTMLHeaderHasName(std::string_view header, std::string_view name);
// The header's value: the text after the first ":" with white space trimmed at both ends,
// decoded when it is made of UTF-8 quoted-printable encoded words.
std::string DecodeMHTMLHeaderValue(std::string_view header);
