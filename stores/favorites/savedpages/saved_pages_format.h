// The byte formats the saved pages list reads and writes, shared by the reader, the
// writer, the tests and the fuzz targets:
// - "savedpages.db", the folder's order: a version line, then one page path per line;
// - the MHTML headers the list reads (Subject, Content-Location) and the encoded words
//   (quoted-printable, UTF-8) that carry a Subject;
// - the parts of a binary property list that a web archive's title and URL are read from;
// - the walk over the head of a server-rendered page the program saved.
#pragma once

#include <cstddef>
#include <cstdint>

namespace saved_pages_format {

// ---- "savedpages.db" ----
inline constexpr char kListFileName[] = "savedpages.db";
// Version 2 is written: relative paths below the saved pages folder, full paths otherwise.
// Version 1 is only read: full paths from an installation whose application folder may
// have had another name.
inline constexpr char kListVersion1[] = "1";
inline constexpr char kListVersion2[] = "2";
// The path component after which a version 1 path names the application's own folder.
inline constexpr char kApplicationsComponent[] = "Applications";
// A change to the folder waits this long for more before the list is written.
inline constexpr int kListCommitIntervalSeconds = 10;

// ---- page files, by extension (compared without regard to case) ----
inline constexpr char kMHTMLExtension[] = ".mhtml";
inline constexpr char kWebArchiveExtension[] = ".webarchive";
inline constexpr char kWebViewExtension[] = ".webview";
// A ".webview" page keeps its URL (line 1) and title (line 2) beside it in this file.
inline constexpr char kWebViewMetadataSuffix[] = ".metadata";

// ---- MHTML headers and encoded words ----
inline constexpr char kSubjectHeader[] = "Subject";
inline constexpr char kContentLocationHeader[] = "Content-Location";
inline constexpr char kEncodedWordOpen[] = "=?utf-8?Q?";  // compared without regard to case
inline constexpr size_t kEncodedWordOpenLength = sizeof(kEncodedWordOpen) - 1;
inline constexpr char kEncodedWordClose[] = "?=";
// A written encoded word, from its opening to its closing, is at most this long.
inline constexpr size_t kEncodedWordMaxLength = 75;
// The longest header read, its folded lines included, and so the longest line. A line of
// a real header stays under a thousand characters and a folded Subject under a few
// kilobytes even for a very long title; a megabyte is beyond any real header, URLs
// included, and beyond the body lines (base64 or quoted-printable) that a reader walks
// past when a page lacks a header. A damaged page of one huge line without a line feed
// is refused at this length rather than held in memory whole.
inline constexpr size_t kMHTMLMaxHeaderLength = size_t{1} << 20;
// The rewrite copies the body after the headers in blocks of this size.
inline constexpr size_t kRewriteBlockSize = 65536;

// ---- web archives: binary property lists ----
inline constexpr char kBplistMagic[] = "bplist0";
inline constexpr size_t kBplistMagicLength = sizeof(kBplistMagic) - 1;
// The trailer, counted back from the end of the file: offset size (1 byte), reference
// size (1), object count (8), top object (8), offset table offset (8), big-endian.
inline constexpr size_t kBplistTrailerSize = 26;
inline constexpr uint64_t kBplistMinOffsetTableOffset = 9;
// Object markers: the high nibble is the type, the low nibble a count (15: an integer
// object with the real count follows, marker 0x10 | n for 2^n bytes).
inline constexpr uint8_t kBplistIntMarker = 0x10;
inline constexpr uint8_t kBplistAsciiMarker = 0x50;
inline constexpr uint8_t kBplistUtf16Marker = 0x60;
inline constexpr uint8_t kBplistDictMarker = 0xD0;
inline constexpr uint8_t kBplistInlineCountLimit = 15;
inline constexpr char kWebMainResourceKey[] = "WebMainResource";
inline constexpr char kWebResourceURLKey[] = "WebResourceURL";
inline constexpr char kWebResourceTitleKey[] = "ZarvoWebResourceTitle";

// ---- a server-rendered page the program saved ----
// Leading pairs of bytes whose first byte is this are skipped.
inline constexpr uint8_t kVarkPrefixPairByte = 0xFF;
// Then 3 bytes, a 3-byte big-endian length N, and N + 11 bytes before the title.
inline constexpr size_t kVarkSkipBeforeLength = 3;
inline constexpr size_t kVarkSkipAfterBody = 11;
// The title, the favicon, the URL text and the URL tail follow, each a u16 big-endian
// length and its bytes. A tail whose first byte is 0 continues the URL text; any other
// tail is the whole URL; an empty tail marks a page that is not listed.

}  // namespace saved_pages_format
