#include "stores/favorites/savedpages/saved_page_parsers.h"

#include <cstring>
#include <fstream>
#include <istream>
#include <streambuf>
#include <string>
#include <vector>

#include "sdk/base/logging.h"
#include "sdk/base/utf_string_conversions.h"
#include "sdk/foundation/ascii_case.h"
#include "sdk/foundation/url_escape.h"
#include "stores/favorites/savedpages/saved_pages_format.h"

namespace fmt = saved_pages_format;

namespace {

using sdk::StartsWithIgnoringAsciiCase;

bool EndsWithNoCase(std::string_view text, std::string_view suffix) {
  return text.size() >= suffix.size() && sdk::EqualsIgnoringAsciiCase(text.substr(text.size() - suffix.size()), suffix);
}

bool IsHeaderSpace(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }

void FillPage(const base::FilePath& path, base::string16 title, std::string url, SavedPageInfo* page) {
  page->title = std::move(title);
  page->url = std::move(url);
  page->name = path.BaseName().RemoveExtension().value();
  page->path = path;
}

// Reads of a stream at known positions, each checked against the stream's size first, so
// a length a file states can never send a read past its end or make a huge buffer.
class BoundedReader {
 public:
  explicit BoundedReader(std::istream& in) : in_(in) {
    in_.clear();
    in_.seekg(0, std::ios::end);
    const std::streamoff end = in_.tellg();
    size_ = end > 0 ? static_cast<uint64_t>(end) : 0;
    in_.seekg(0, std::ios::beg);
  }

  uint64_t size() const { return size_; }

  bool Read(uint64_t offset, uint64_t length, std::string* out) {
    if (offset > size_ || length > size_ - offset) return false;
    out->resize(static_cast<size_t>(length));
    in_.clear();
    in_.seekg(static_cast<std::streamoff>(offset));
    in_.read(out->data(), static_cast<std::streamsize>(length));
    return static_cast<uint64_t>(in_.gcount()) == length;
  }

  bool ReadBigEndian(uint64_t offset, unsigned width, uint64_t* value) {
    std::string bytes;
    if (width > 8 || !Read(offset, width, &bytes)) return false;
    uint64_t v = 0;
    for (unsigned char b : bytes) v = (v << 8) | b;
    *value = v;
    return true;
  }

 private:
  std::istream& in_;
  uint64_t size_ = 0;
};

// ---- binary property lists: only the dictionaries and strings a web archive's title and
// URL need. Objects are read from below the trailer only.
class BinaryPlist {
 public:
  explicit BinaryPlist(std::istream& in) : reader_(in) {}

  bool Open() {
    std::string magic;
    if (reader_.size() < fmt::kBplistMagicLength + fmt::kBplistTrailerSize) return false;
    if (!reader_.Read(0, fmt::kBplistMagicLength, &magic) || magic != fmt::kBplistMagic) return false;
    const uint64_t trailer = reader_.size() - fmt::kBplistTrailerSize;
    uint64_t offset_size, ref_size;
    if (!reader_.ReadBigEndian(trailer, 1, &offset_size) || !reader_.ReadBigEndian(trailer + 1, 1, &ref_size) ||
        !reader_.ReadBigEndian(trailer + 2, 8, &object_count_) || !reader_.ReadBigEndian(trailer + 10, 8, &top_) ||
        !reader_.ReadBigEndian(trailer + 18, 8, &table_)) {
      return false;
    }
    if (!ValidWidth(offset_size) || !ValidWidth(ref_size)) return false;
    if (object_count_ == 0 || top_ >= object_count_ || table_ < fmt::kBplistMinOffsetTableOffset) return false;
    offset_size_ = static_cast<unsigned>(offset_size);
    ref_size_ = static_cast<unsigned>(ref_size);
    objects_end_ = trailer;
    // The whole offset table lies between its offset and the trailer.
    if (table_ > objects_end_ || object_count_ > (objects_end_ - table_) / offset_size_) return false;
    return true;
  }

  uint64_t top() const { return top_; }

  // A dictionary whose keys are all strings: its keys as UTF-8 and its value references.
  bool ReadDictionary(uint64_t index, std::vector<std::string>* keys, std::vector<uint64_t>* values) {
    uint64_t offset, count, header;
    uint8_t marker;
    if (!ObjectStart(index, &offset, &marker) || (marker & 0xF0) != fmt::kBplistDictMarker) return false;
    if (!ReadCount(offset, marker, &count, &header)) return false;
    const uint64_t refs = offset + header;
    if (refs > objects_end_ || count > (objects_end_ - refs) / (2 * uint64_t{ref_size_})) return false;
    std::vector<uint64_t> key_refs(static_cast<size_t>(count));
    values->assign(static_cast<size_t>(count), 0);
    for (uint64_t i = 0; i < count; ++i) {
      if (!ReadRef(refs + i * ref_size_, &key_refs[i]) || !ReadRef(refs + (count + i) * ref_size_, &(*values)[i])) {
        return false;
      }
    }
    keys->assign(static_cast<size_t>(count), std::string());
    for (uint64_t i = 0; i < count; ++i) {
      if (!ReadString(key_refs[i], &(*keys)[i])) return false;
    }
    return true;
  }

  // An ASCII string of valid ASCII bytes, or a UTF-16 string of valid UTF-16 without
  // noncharacters, as UTF-8.
  bool ReadString(uint64_t index, std::string* text) {
    uint64_t offset, count, header;
    uint8_t marker;
    if (!ObjectStart(index, &offset, &marker)) return false;
    const uint8_t type = marker & 0xF0;
    if (type != fmt::kBplistAsciiMarker && type != fmt::kBplistUtf16Marker) return false;
    if (!ReadCount(offset, marker, &count, &header)) return false;
    const uint64_t start = offset + header;
    if (start > objects_end_) return false;
    if (type == fmt::kBplistAsciiMarker) {
      if (count > objects_end_ - start || !reader_.Read(start, count, text)) return false;
      for (unsigned char c : *text) {
        if (c >= 0x80) return false;
      }
      return true;
    }
    if (count > (objects_end_ - start) / 2) return false;
    std::string bytes;
    if (!reader_.Read(start, count * 2, &bytes)) return false;
    base::string16 units(static_cast<size_t>(count), u'\0');
    for (size_t i = 0; i < units.size(); ++i) {
      units[i] = static_cast<base::char16>((static_cast<unsigned char>(bytes[2 * i]) << 8) |
                                           static_cast<unsigned char>(bytes[2 * i + 1]));
    }
    text->clear();
    for (size_t i = 0; i < units.size();) {
      uint32_t c;
      if (!base::ReadUTF16CodePoint(units, &i, &c) || IsNoncharacter(c)) return false;
      base::AppendUTF8CodePoint(c, text);
    }
    return true;
  }

 private:
  static bool ValidWidth(uint64_t w) { return w == 1 || w == 2 || w == 4 || w == 8; }
  static bool IsNoncharacter(uint32_t c) { return (c >= 0xFDD0 && c <= 0xFDEF) || (c & 0xFFFE) == 0xFFFE; }

  bool ReadRef(uint64_t at, uint64_t* ref) { return reader_.ReadBigEndian(at, ref_size_, ref) && *ref < object_count_; }

  bool ObjectStart(uint64_t index, uint64_t* offset, uint8_t* marker) {
    uint64_t m;
    if (index >= object_count_ || !reader_.ReadBigEndian(table_ + index * offset_size_, offset_size_, offset)) {
      return false;
    }
    if (*offset < fmt::kBplistMagicLength || *offset >= objects_end_) return false;
    if (!reader_.ReadBigEndian(*offset, 1, &m)) return false;
    *marker = static_cast<uint8_t>(m);
    return true;
  }

  // The count in the marker's low nibble, or the integer object after it when that is 15.
  bool ReadCount(uint64_t offset, uint8_t marker, uint64_t* count, uint64_t* header) {
    if ((marker & 0x0F) < fmt::kBplistInlineCountLimit) {
      *count = marker & 0x0F;
      *header = 1;
      return true;
    }
    uint64_t int_marker;
    if (!reader_.ReadBigEndian(offset + 1, 1, &int_marker) || (int_marker & 0xF0) != fmt::kBplistIntMarker) {
      return false;
    }
    const unsigned power = int_marker & 0x0F;
    if (power > 3) return false;
    const unsigned width = 1u << power;
    if (!reader_.ReadBigEndian(offset + 2, width, count)) return false;
    *header = 2 + width;
    return true;
  }

  BoundedReader reader_;
  unsigned offset_size_ = 0, ref_size_ = 0;
  uint64_t object_count_ = 0, top_ = 0, table_ = 0, objects_end_ = 0;
};

// The value reference of `key`, the first one when a dictionary repeats it.
bool FindKey(const std::vector<std::string>& keys, const std::vector<uint64_t>& values, std::string_view key,
             uint64_t* value) {
  for (size_t i = 0; i < keys.size(); ++i) {
    if (keys[i] == key) {
      *value = values[i];
      return true;
    }
  }
  return false;
}

template <typename Parse>
bool ParseFile(const base::FilePath& path, SavedPageInfo* page, Parse parse) {
  std::ifstream in(path.value(), std::ios::binary);
  if (!in.is_open()) return false;
  base::string16 title;
  std::string url;
  if (!parse(in, &title, &url)) return false;
  FillPage(path, std::move(title), std::move(url), page);
  return true;
}

}  // namespace

// ---- MHTML ----

MHTMLHeaderReader::MHTMLHeaderReader(std::istream& in) : in_(in) {}

bool MHTMLHeaderReader::Fail(bool too_long) {
  failed_ = true;
  too_long_ = too_long_ || too_long;
  return false;
}

// Reads up to a line feed (dropped) or the end of the file, byte by byte, so that a line
// stops being held once it passes the limit.
bool MHTMLHeaderReader::ReadLine(std::string* line, bool* had_newline) {
  using Traits = std::char_traits<char>;
  line->clear();
  std::streambuf* buffer = in_.rdbuf();
  if (!buffer || in_.bad()) return Fail(false);
  for (;;) {
    const Traits::int_type c = buffer->sbumpc();
    if (Traits::eq_int_type(c, Traits::eof())) {
      in_.setstate(std::ios::eofbit);
      *had_newline = false;
      return !line->empty();
    }
    if (Traits::to_char_type(c) == '\n') {
      *had_newline = true;
      return true;
    }
    if (line->size() >= fmt::kMHTMLMaxHeaderLength) return Fail(true);
    line->push_back(Traits::to_char_type(c));
  }
}

bool MHTMLHeaderReader::Next(std::string* header) {
  if (failed_) return false;
  std::string line;
  bool newline = false;
  if (has_lookahead_) {
    line = std::move(lookahead_);
    newline = lookahead_newline_;
    has_lookahead_ = false;
  } else if (!ReadLine(&line, &newline)) {
    return false;
  }
  *header = std::move(line);
  if (newline) header->push_back('\n');
  std::string next;
  bool next_newline = false;
  while (newline && header->size() <= fmt::kMHTMLMaxHeaderLength && ReadLine(&next, &next_newline)) {
    if (!next.empty() && (next[0] == ' ' || next[0] == '\t')) {
      *header += next;
      if (next_newline) header->push_back('\n');
      newline = next_newline;
      continue;
    }
    lookahead_ = std::move(next);
    lookahead_newline_ = next_newline;
    has_lookahead_ = true;
    break;
  }
  if (!failed_ && header->size() > fmt::kMHTMLMaxHeaderLength) Fail(true);
  if (failed_) {
    header->clear();
    has_lookahead_ = false;
    return false;
  }
  return true;
}

std::string MHTMLHeaderReader::TakeLookahead() {
  if (!has_lookahead_) return std::string();
  has_lookahead_ = false;
  std::string line = std::move(lookahead_);
  if (lookahead_newline_) line.push_back('\n');
  return line;
}

bool MHTMLHeaderHasName(std::string_view header, std::string_view name) {
  return StartsWithIgnoringAsciiCase(header, name) && header.size() > name.size() && header[name.size()] == ':';
}

std::string DecodeMHTMLHeaderValue(std::string_view header) {
  const size_t colon = header.find(':');
  std::string_view value = colon == std::string_view::npos ? std::string_view() : header.substr(colon + 1);
  while (!value.empty() && IsHeaderSpace(value.front())) value.remove_prefix(1);
  while (!value.empty() && IsHeaderSpace(value.back())) value.remove_suffix(1);
  if (!StartsWithIgnoringAsciiCase(value, fmt::kEncodedWordOpen) || !EndsWithNoCase(value, fmt::kEncodedWordClose)) {
    return std::string(value);
  }
  std::string out;
  bool in_word = false;
  size_t i = 0;
  const size_t n = value.size();
  while (i < n) {
    if (!in_word) {
      if (StartsWithIgnoringAsciiCase(value.substr(i), fmt::kEncodedWordOpen)) {
        in_word = true;
        i += fmt::kEncodedWordOpenLength;
      } else if (value[i] == '\r' && i + 1 < n && value[i + 1] == '\n') {
        i += 2;
        while (i < n && (value[i] == ' ' || value[i] == '\t')) ++i;
      } else {
        out.push_back(value[i++]);
      }
      continue;
    }
    if (value[i] == '?' && i + 1 < n && value[i + 1] == '=') {
      i += 2;
      in_word = false;
      // White space between two encoded words is not part of the text.
      size_t j = i;
      while (j < n && IsHeaderSpace(value[j])) ++j;
      if (j > i && StartsWithIgnoringAsciiCase(value.substr(j), fmt::kEncodedWordOpen)) {
        in_word = true;
        i = j + fmt::kEncodedWordOpenLength;
      }
      continue;
    }
    if (value[i] == '_') {
      out.push_back(' ');
      ++i;
    } else if (value[i] == '=' && i + 2 < n && sdk::HexDigitValue(value[i + 1]) >= 0 &&
               sdk::HexDigitValue(value[i + 2]) >= 0) {
      out.push_back(static_cast<char>(sdk::HexDigitValue(value[i + 1]) * 16 + sdk::HexDigitValue(value[i + 2])));
      i += 3;
    } else {
      out.push_back(value[i++]);
    }
  }
  return out;
}

bool ReadMHTMLTitleAndURL(std::istream& in, base::string16* title, std::string* url) {
  title->clear();
  url->clear();
  MHTMLHeaderReader headers(in);
  std::string header;
  while ((title->empty() || url->empty()) && headers.Next(&header)) {
    if (title->empty() && MHTMLHeaderHasName(header, fmt::kSubjectHeader)) {
      *title = base::UTF8ToUTF16(DecodeMHTMLHeaderValue(header));
    } else if (url->empty() && MHTMLHeaderHasName(header, fmt::kContentLocationHeader)) {
      *url = DecodeMHTMLHeaderValue(header);
    }
  }
  return !headers.failed();
}

bool ParseSavedPageMHTML(const base::FilePath& path, SavedPageInfo* page) {
  return ParseFile(path, page, [&path](std::istream& in, base::string16* title, std::string* url) {
    if (ReadMHTMLTitleAndURL(in, title, url)) return true;
    LOG(WARNING) << "Saved page " << path.value() << " is left out: a header is longer than "
                 << fmt::kMHTMLMaxHeaderLength << " bytes or the file could not be read.";
    return false;
  });
}

// ---- web archives ----

bool ReadWebArchiveTitleAndURL(std::istream& in, base::string16* title, std::string* url) {
  BinaryPlist plist(in);
  if (!plist.Open()) return false;
  std::vector<std::string> keys;
  std::vector<uint64_t> values;
  uint64_t main_resource, url_ref, title_ref;
  if (!plist.ReadDictionary(plist.top(), &keys, &values) ||
      !FindKey(keys, values, fmt::kWebMainResourceKey, &main_resource)) {
    return false;
  }
  // A dictionary that holds itself is refused rather than read again.
  if (main_resource == plist.top() || !plist.ReadDictionary(main_resource, &keys, &values)) return false;
  if (!FindKey(keys, values, fmt::kWebResourceURLKey, &url_ref) || !plist.ReadString(url_ref, url)) return false;
  std::string title_text;
  if (FindKey(keys, values, fmt::kWebResourceTitleKey, &title_ref) && plist.ReadString(title_ref, &title_text)) {
    *title = base::UTF8ToUTF16(title_text);
  } else {
    title->clear();
  }
  return true;
}

bool ParseSavedPageWebArchive(const base::FilePath& path, SavedPageInfo* page) {
  return ParseFile(path, page, ReadWebArchiveTitleAndURL);
}

// ---- web view pages ----

bool ParseSavedPageWebView(const base::FilePath& path, SavedPageInfo* page) {
  std::ifstream metadata(path.value() + fmt::kWebViewMetadataSuffix, std::ios::binary);
  if (!metadata.is_open()) return false;
  std::string url, title;
  if (std::getline(metadata, url)) std::getline(metadata, title);
  FillPage(path, base::UTF8ToUTF16(title), std::move(url), page);
  return true;
}

// ---- server-rendered pages ----

bool ReadVarkPageTitleAndURL(std::istream& in, base::string16* title, std::string* url) {
  BoundedReader reader(in);
  uint64_t at = 0, byte = 0;
  while (reader.ReadBigEndian(at, 1, &byte) && byte == fmt::kVarkPrefixPairByte) at += 2;
  uint64_t body_length;
  if (!reader.ReadBigEndian(at + fmt::kVarkSkipBeforeLength, 3, &body_length)) return false;
  at += fmt::kVarkSkipBeforeLength + 3 + body_length + fmt::kVarkSkipAfterBody;
  std::string fields[4];  // title, favicon, URL text, URL tail
  for (std::string& field : fields) {
    uint64_t length;
    if (!reader.ReadBigEndian(at, 2, &length) || !reader.Read(at + 2, length, &field)) return false;
    at += 2 + length;
  }
  const std::string& tail = fields[3];
  if (tail.empty()) return false;
  *url = tail[0] == 0 ? fields[2] + tail.substr(1) : tail;
  *title = base::UTF8ToUTF16(fields[0]);
  return true;
}

bool ParseSavedPageVark(const base::FilePath& path, SavedPageInfo* page) {
  return ParseFile(path, page, ReadVarkPageTitleAndURL);
}

namespace {

using PageParser = bool (*)(const base::FilePath&, SavedPageInfo*);

struct ParserChoice {
  PageParser parse;
  const char* name;
};

ParserChoice ChooseParser(const base::FilePath& path) {
  const std::string extension = sdk::AsciiLowercase(path.Extension());
  if (extension == fmt::kMHTMLExtension) return {&ParseSavedPageMHTML, "ParseSavedPageMHTML"};
  if (extension == fmt::kWebArchiveExtension) return {&ParseSavedPageWebArchive, "ParseSavedPageWebArchive"};
  if (extension == fmt::kWebViewExtension) return {&ParseSavedPageWebView, "ParseSavedPageWebView"};
  return {&ParseSavedPageVark, "ParseSavedPageVark"};
}

}  // namespace

bool ParseSavedPage(const base::FilePath& path, SavedPageInfo* page) { return ChooseParser(path).parse(path, page); }

const char* SavedPageParserName(const base::FilePath& path) { return ChooseParser(path).name; }
