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

// The readers over an open stream (binary mode). The MHTML reader always finds a page,
// also with an empty title or URL; the others answer false on anything they cannot read.
void ReadMHTMLTitleAndURL(std::istream& in, base::string16* title, std::string* url);
bool ReadWebArchiveTitleAndURL(std::istream& in, base::string16* title, std::string* url);
bool ReadVarkPageTitleAndURL(std::istream& in, base::string16* title, std::string* url);

// One header of an MHTML file: its first line and each following line that begins with a
// space or a tab, each kept with a line feed (a carriage return stays where it was).
// Reads ahead one line to see where a header ends.
class MHTMLHeaderReader {
 public:
  explicit MHTMLHeaderReader(std::istream& in);

  // The next header, false at the end of the file.
  bool Next(std::string* header);
  // The line read ahead (with its line feed when it had one) that does not belong to the
  // header last returned; empty at the end of the file.
  std::string TakeLookahead();
  // True when the stream failed for another reason than its end.
  bool failed() const { return failed_; }

 private:
  bool ReadLine(std::string* line, bool* had_newline);

  std::istream& in_;
  std::string lookahead_;
  bool lookahead_newline_ = false;
  bool has_lookahead_ = false;
  bool failed_ = false;
};

// True when the header's name is `name` (compared without regard to case) followed by ":".
bool MHTMLHeaderHasName(std::string_view header, std::string_view name);
// The header's value: the text after the first ":" with white space trimmed at both ends,
// decoded when it is made of UTF-8 quoted-printable encoded words.
std::string DecodeMHTMLHeaderValue(std::string_view header);
