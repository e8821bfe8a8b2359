// Tests of the saved pages list: the four page readers over files made by Python's
// plistlib and email modules and by hand, "savedpages.db" reading and writing, the
// confinement of page paths to the saved pages folder, and the MHTML Subject rewrite,
// whose encoded words Python must decode back to the title exactly.
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "sdk/base/file_util.h"
#include "sdk/base/thread.h"
#include "sdk/base/utf_string_conversions.h"
#include "stores/favorites/savedpages/saved_page_importer.h"
#include "stores/favorites/savedpages/saved_page_parsers.h"
#include "stores/favorites/savedpages/saved_pages_format.h"
#include "stores/favorites/savedpages/saved_pages_list.h"

namespace {

using base::FilePath;
using base::UTF8ToUTF16;

// Each test works in a fresh temporary folder. The saved pages folder lies exactly two levels
// below the root, which the "../../" paths in the tests rely on to reach a file that exists but is
// outside; the thumbnail folder is kept apart from it.
class SavedPagesTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // mkdtemp writes the final name over the X characters, so this has to be a writable array and
    // not a pointer to a literal.
    char tmpl[] = "/tmp/zarvo-savedpages-XXXXXX";
    ASSERT_TRUE(mkdtemp(tmpl));
    root_ = FilePath(tmpl);
    pages_ = root_.Append("Documents/savedpages");
    thumbs_ = root_.Append("thumbs");
    ASSERT_TRUE(base::CreateDirectory(pages_));
    ASSERT_TRUE(base::CreateDirectory(thumbs_));
  }
  void TearDown() override { base::DeleteFile(root_, true); }

  void Write(const FilePath& path, const std::string& bytes) {
    // Comparing the count also catches a short write. A failed ASSERT returns only from this
    // helper, so the calling test runs on with the failure recorded.
    ASSERT_EQ(base::WriteFile(path, bytes.data(), static_cast<int>(bytes.size())), static_cast<int>(bytes.size()));
  }
  static std::string Read(const FilePath& path) {
    std::string bytes;
    // EXPECT and not ASSERT, because the ASSERT macros need a function that returns void.
    EXPECT_TRUE(base::ReadFileToString(path, &bytes));
    return bytes;
  }

  // Runs a Python program with the test's root folder as its argument; its standard
  // output is returned.
  std::string Python(const std::string& program) {
    const FilePath script = root_.Append("script.py");
    Write(script, program);
    // The single quotes keep each path one shell word. Only standard output comes through the
    // pipe, so a Python traceback goes to the test's own error output.
    const std::string command = "python3 '" + script.value() + "' '" + root_.value() + "'";
    FILE* pipe = popen(command.c_str(), "r");
    EXPECT_TRUE(pipe);
    std::string out;
    char buffer[4096];
    size_t n;
    while (pipe && (n = fread(buffer, 1, sizeof buffer, pipe)) > 0) out.append(buffer, n);
    // A Python exception ends the interpreter with a nonzero status, so a broken script fails here
    // and not only through the files it did not write.
    EXPECT_EQ(pipe ? pclose(pipe) : -1, 0) << program;
    return out;
  }

  std::vector<SavedPageInfo> ReadList() {
    std::vector<SavedPageInfo> pages;
    // Pages are kept in the order of the callbacks, so the result shows the listing order as well
    // as the set of pages.
    ReadSavedPagesList(thumbs_, pages_, [&](const SavedPageInfo& page) { pages.push_back(page); });
    return pages;
  }
  static std::vector<std::string> Names(const std::vector<SavedPageInfo>& pages) {
    std::vector<std::string> names;
    for (const SavedPageInfo& page : pages) names.push_back(page.name);
    return names;
  }

  FilePath root_, pages_, thumbs_;
};

// A server-rendered page as the program writes its head: `prefix_pairs` pairs starting
// with 0xFF, three bytes, a 3-byte body length, the body and 11 bytes, then the title,
// favicon, URL text and URL tail.
std::string VarkPage(int prefix_pairs, const std::string& body, const std::string& title, const std::string& favicon,
                     const std::string& url_text, const std::string& tail) {
  std::string out;
  for (int i = 0; i < prefix_pairs; ++i) out += std::string("\xFF\x01", 2);
  out += "abc";
  // The length goes out high byte first: a body of 70000 bytes is 0x011170 and gives 01 11 70. A
  // body has to stay below 16 MiB to fit the three bytes.
  out.push_back(static_cast<char>(body.size() >> 16));
  out.push_back(static_cast<char>(body.size() >> 8));
  out.push_back(static_cast<char>(body.size()));
  out += body + std::string(11, 'k');
  // The order of this list is the order in the file. Each field gets a two-byte length, so a test
  // field must be shorter than 65536 bytes.
  for (const std::string* field : {&title, &favicon, &url_text, &tail}) {
    out.push_back(static_cast<char>(field->size() >> 8));
    out.push_back(static_cast<char>(field->size()));
    out += *field;
  }
  return out;
}

// Reads archives made by an independent writer of the format, then damaged copies of one of them.
// The files differ in one respect each: a missing title or URL, a value that is a number, a main
// resource or top object that is no dictionary.
TEST_F(SavedPagesTest, WebArchivesFromPlistlib) {
  Python(R"PY(
import plistlib, sys, os
d = sys.argv[1]
def save(name, top):
    with open(os.path.join(d, name), 'wb') as f:
        f.write(plistlib.dumps(top, fmt=plistlib.FMT_BINARY))
data = b'<html>' + bytes(range(256)) * 4
save('full.webarchive', {'WebMainResource': {'WebResourceURL': 'http://example.com/a?b=c',
     'ZarvoWebResourceTitle': 'Example Title', 'WebResourceData': data}, 'WebSubresources': []})
save('notitle.webarchive', {'WebMainResource': {'WebResourceURL': 'http://example.com/n'}})
save('nourl.webarchive', {'WebMainResource': {'ZarvoWebResourceTitle': 'no url'}})
save('unicode.webarchive', {'WebMainResource': {'WebResourceURL': 'http://example.com/u',
     'ZarvoWebResourceTitle': '\u039a\u03b1\u03bb\u03b7\u03bc\u03ad\u03c1\u03b1 \u65e5\u672c \U0001F600'}})
big = {'k%02d' % i: i for i in range(40)}
big.update({'WebResourceURL': 'http://example.com/big', 'ZarvoWebResourceTitle': 'x' * 300})
save('big.webarchive', {'WebMainResource': big})
save('titlenumber.webarchive', {'WebMainResource': {'WebResourceURL': 'http://e.com/', 'ZarvoWebResourceTitle': 7}})
save('urlnumber.webarchive', {'WebMainResource': {'WebResourceURL': 7}})
save('notdict.webarchive', {'WebMainResource': ['http://e.com/']})
save('array.webarchive', ['WebMainResource'])
)PY");
  // The URL is required and the title is not: a missing or numeric title still gives a page, with
  // an empty title, while a missing or numeric URL gives none. The "big" archive has 42 entries in
  // its main resource and a title of 300 characters, both past the 15 that fit a marker's low
  // nibble, so their real counts are read from the integer objects that follow.
  struct Case {
    const char* file;
    bool found;
    std::u16string title;
    std::string url;
  } cases[] = {
      {"full.webarchive", true, u"Example Title", "http://example.com/a?b=c"},
      {"notitle.webarchive", true, u"", "http://example.com/n"},
      {"nourl.webarchive", false, u"", ""},
      {"unicode.webarchive", true, u"\u039a\u03b1\u03bb\u03b7\u03bc\u03ad\u03c1\u03b1 \u65e5\u672c \U0001F600",
       "http://example.com/u"},
      {"big.webarchive", true, std::u16string(300, u'x'), "http://example.com/big"},
      {"titlenumber.webarchive", true, u"", "http://e.com/"},
      {"urlnumber.webarchive", false, u"", ""},
      {"notdict.webarchive", false, u"", ""},
      {"array.webarchive", false, u"", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.file);
    SavedPageInfo page;
    const FilePath path = root_.Append(c.file);
    ASSERT_EQ(ParseSavedPage(path, &page), c.found);
    if (!c.found) continue;
    EXPECT_EQ(page.title, c.title);
    EXPECT_EQ(page.url, c.url);
    EXPECT_EQ(page.name, path.BaseName().RemoveExtension().value());
    EXPECT_EQ(page.path, path);
  }

  // Every truncation of a good archive, and every single-byte change of its trailer and
  // offset table, is read without a fault; a truncated one gives nothing.
  const std::string full = Read(root_.Append("full.webarchive"));
  // The trailer is found from the end of the file, so every shorter length makes the reader take
  // other bytes for it. Length 0 covers the empty file.
  for (size_t length = 0; length < full.size(); ++length) {
    std::istringstream in(full.substr(0, length));
    base::string16 title;
    std::string url;
    EXPECT_FALSE(ReadWebArchiveTitleAndURL(in, &title, &url)) << length;
  }
  // The archive has eleven objects with two-byte offsets, a table of 22 bytes, before a trailer of
  // 32. The last 80 bytes thus cover both and also the end of the objects.
  for (size_t at = full.size() - 80; at < full.size(); ++at) {
    for (int value : {0x00, 0x01, 0x0F, 0x7F, 0xFF}) {
      std::string garbled = full;
      garbled[at] = static_cast<char>(value);
      std::istringstream in(garbled);
      base::string16 title;
      std::string url;
      // The answer is ignored on purpose: a written value may equal the byte already there, or
      // fall in an unused byte, and leave a good archive. What counts is that the call returns.
      ReadWebArchiveTitleAndURL(in, &title, &url);
    }
  }
}

// A hand-made list: objects then an offset table and the trailer, 1-byte offsets and
// references.
std::string HandMadePlist(const std::vector<std::string>& objects, uint8_t top) {
  std::string out = "bplist00";
  std::vector<uint8_t> offsets;
  for (const std::string& object : objects) {
    // One byte holds the offset, so every object must begin below 256. The first begins at 8,
    // right after the magic and version.
    offsets.push_back(static_cast<uint8_t>(out.size()));
    out += object;
  }
  const size_t table = out.size();
  for (uint8_t offset : offsets) out.push_back(static_cast<char>(offset));
  // Six unused bytes complete the 32-byte trailer. The reader counts back 26 bytes from the end,
  // so for it the trailer begins at the two size bytes appended next.
  std::string trailer(6, '\0');
  trailer += std::string("\x01\x01", 2);
  // Object count, top object and table offset, each as eight big-endian bytes. Changing this order
  // would make the cases below test the wrong field.
  for (uint64_t v : {uint64_t{objects.size()}, uint64_t{top}, uint64_t{table}}) {
    for (int shift = 56; shift >= 0; shift -= 8) trailer.push_back(static_cast<char>(v >> shift));
  }
  return out + trailer;
}

// Builds lists that plistlib would not write and checks that bad references and counts end in a
// refusal, with no endless walk and no read beyond the data.
TEST(SavedPageWebArchive, RefusesCyclesAndOutOfRangeReferences) {
  // The low nibble of the marker is the length up to 14. "WebResourceURL" has 14 characters and
  // fits as 0x5E; "WebMainResource" has 15, so its marker is 0x5F and the integer object 0x10 0x0F
  // carries the length.
  const std::string key_main = "\x5F\x10\x0FWebMainResource";
  const std::string key_url = "\x5EWebResourceURL";
  const std::string url = "\x5Dhttp://a.com/";
  // In "good", object 0 is a dictionary of one entry: 0xD1, then key reference 1 and value
  // reference 2. Object 2 is built the same way from 3 and 4, the URL key and the URL. The byte
  // strings state their lengths because a plain literal would end at its first zero byte, as in
  // the reference 0x00. The marker 0x13 announces an eight-byte integer, used here for counts
  // close to the largest signed 64-bit value.
  struct Case {
    const char* what;
    std::vector<std::string> objects;
    uint8_t top;
    bool found;
  } cases[] = {
      {"good", {std::string("\xD1\x01\x02", 3), key_main, std::string("\xD1\x03\x04", 3), key_url, url}, 0, true},
      // The top dictionary names itself as its main resource.
      {"self", {std::string("\xD1\x01\x00", 3), key_main}, 0, false},
      // The main resource names the top dictionary as its URL.
      {"loop", {std::string("\xD1\x01\x02", 3), key_main, std::string("\xD1\x03\x00", 3), key_url}, 0, false},
      {"reference past the objects", {std::string("\xD1\x01\x09", 3), key_main}, 0, false},
      {"count past the file", {std::string("\xDF\x13\x7F\xFF\xFF\xFF\xFF\xFF\xFF\xFF", 10), key_main}, 0, false},
      {"string past the file",
       {std::string("\xD1\x01\x02", 3), std::string("\x5F\x13\x7F\xFF\xFF\xFF\xFF\xFF\xFF\xFF", 10)},
       0,
       false},
      {"key not a string", {std::string("\xD1\x01\x02", 3), std::string("\x10\x05", 2), url}, 0, false},
      {"ascii with high bytes",
       {std::string("\xD1\x01\x02", 3), std::string("\x5F\x10\x0FWebMainResourc\xC3", 18), url},
       0,
       false},
      {"lone surrogate", {std::string("\xD1\x01\x02", 3), std::string("\x61\xD8\x00", 3), url}, 0, false},
      {"noncharacter", {std::string("\xD1\x01\x02", 3), std::string("\x61\xFF\xFE", 3), url}, 0, false},
      {"top past the objects", {std::string("\xD1\x01\x02", 3), key_main}, 5, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::istringstream in(HandMadePlist(c.objects, c.top));
    base::string16 title;
    std::string out_url;
    ASSERT_EQ(ReadWebArchiveTitleAndURL(in, &title, &out_url), c.found);
    if (c.found) {
      EXPECT_EQ(out_url, "http://a.com/");
    }
  }
}

// Checks the reader against headers folded and encoded by another implementation, with the line
// feeds turned into the CR LF pairs of real files.
TEST_F(SavedPagesTest, MHTMLFromPythonEmail) {
  // A Subject that Python folds into several Q-encoded words, and the URL in the first
  // part's headers, after the top-level ones.
  Python(R"PY(
import sys, os, email.charset, email.header
from email.mime.multipart import MIMEMultipart
from email.mime.text import MIMEText
cs = email.charset.Charset('utf-8')
cs.header_encoding = email.charset.QP
msg = MIMEMultipart('related')
msg['Subject'] = email.header.Header('Fr\u00fchst\u00fcck_in der Stadt \u2014 \u65e5\u672c\u8a9e\u306e\u30da\u30fc\u30b8 with a long tail of words to fold', cs)
part = MIMEText('<html>hi</html>', 'html')
part['Content-Location'] = 'http://example.com/page?x=1'
msg.attach(part)
with open(os.path.join(sys.argv[1], 'python.mhtml'), 'wb') as f:
    f.write(msg.as_bytes().replace(b'\n', b'\r\n'))
)PY");
  SavedPageInfo page;
  ASSERT_TRUE(ParseSavedPage(root_.Append("python.mhtml"), &page));
  // The underscore in the title matters: in a Q-encoded word a bare "_" means a space, so a real
  // one has to arrive escaped and be restored, while the encoded spaces become spaces again.
  EXPECT_EQ(page.title,
            u"Fr\u00fchst\u00fcck_in der Stadt \u2014 \u65e5\u672c\u8a9e\u306e\u30da\u30fc\u30b8 with a long tail of "
            u"words to fold");
  EXPECT_EQ(page.url, "http://example.com/page?x=1");
  EXPECT_EQ(page.name, "python");

  // Upper-case extensions still read as MHTML; a file without the headers gives a page
  // with an empty title and URL.
  Write(root_.Append("UPPER.MHTML"), "subject: Plain title \r\nCONTENT-LOCATION: http://u.com/\r\n\r\nbody");
  // The header names here are in lower and upper case, and the space before the line end must not
  // become part of the title.
  ASSERT_TRUE(ParseSavedPage(root_.Append("UPPER.MHTML"), &page));
  EXPECT_EQ(page.title, u"Plain title");
  EXPECT_EQ(page.url, "http://u.com/");
  Write(root_.Append("empty.mhtml"), "");
  // `page` still holds the values of UPPER.MHTML, so the empty strings also show that the parser
  // replaces what an earlier page left there.
  ASSERT_TRUE(ParseSavedPage(root_.Append("empty.mhtml"), &page));
  EXPECT_EQ(page.title, u"");
  EXPECT_EQ(page.url, "");
  // An empty file is a page without headers, but a file that cannot be opened is no page.
  EXPECT_FALSE(ParseSavedPage(root_.Append("missing.mhtml"), &page));
}

// Each input is a raw header with its name and any line ends, as the header reader hands it out. A
// value is decoded only if it consists wholly of encoded words in the one supported charset;
// otherwise its text is kept, encoded words included.
TEST(SavedPageMHTML, HeaderValueDecoding) {
  struct Case {
    const char* header;
    const char* value;
  } cases[] = {
      {"Subject:   plain text  \r\n", "plain text"},
      {"Subject: =?utf-8?Q?Hello_World?=\r\n", "Hello World"},
      {"Subject: =?UTF-8?q?caf=C3=A9?=\r\n", "caf\xC3\xA9"},
      // Two words across a folded line join without a space.
      {"Subject: =?utf-8?Q?abc?=\r\n =?utf-8?Q?def?=\r\n", "abcdef"},
      {"Subject: =?utf-8?Q?abc?=\t=?utf-8?Q?def?=", "abcdef"},
      // "=" without two hexadecimal digits stays.
      {"Subject: =?utf-8?Q?a=ZZb=4?=", "a=ZZb=4"},
      // Not wholly encoded: taken as it is.
      {"Subject: =?utf-8?Q?abc?= tail", "=?utf-8?Q?abc?= tail"},
      {"Subject: =?iso-8859-1?Q?abc?=", "=?iso-8859-1?Q?abc?="},
      {"Subject:", ""},
      {"Subject", ""},
  };
  for (const Case& c : cases) EXPECT_EQ(DecodeMHTMLHeaderValue(c.header), c.value) << c.header;
  // The name is compared without regard to case but as a whole, up to the colon: neither a longer
  // name nor one that merely contains "Subject" may match.
  EXPECT_TRUE(MHTMLHeaderHasName("SUBJECT: x", "Subject"));
  EXPECT_FALSE(MHTMLHeaderHasName("Subjects: x", "Subject"));
  EXPECT_FALSE(MHTMLHeaderHasName("X-Subject: x", "Subject"));
}

// The titles aim at different risks: plain text too long for one word, no text, the characters
// with a meaning in the encoding ("_", "=", "?", space, tab), two-byte letters, and four-byte
// characters whose twelve encoded characters often meet a word's end.
TEST_F(SavedPagesTest, SubjectEncodingDecodesBackInPython) {
  const std::vector<std::u16string> titles = {
      std::u16string(100, u'a'),
      u"",
      u"a_b=c?d e\tf",
      u"\u0417\u0434\u0440\u0430\u0432\u0441\u0442\u0432\u0443\u0439\u0442\u0435, \u043c\u0438\u0440! "
      u"\u0417\u0434\u0440\u0430\u0432\u0441\u0442\u0432\u0443\u0439\u0442\u0435, \u043c\u0438\u0440!",
      u"\U0001F600\U0001F601\U0001F602\U0001F603\U0001F604\U0001F605\U0001F606\U0001F607 emoji",
  };
  std::string headers;
  // Each header is checked for its form first, then all are joined in one file so that Python is
  // started only once.
  for (const std::u16string& title : titles) {
    const std::string header = EncodeMHTMLSubject(title);
    ASSERT_EQ(header.compare(header.size() - 2, 2, "\r\n"), 0);
    // Every word, from its opening to its closing, is at most 75 characters.
    for (size_t open = header.find("=?utf-8?Q?"); open != std::string::npos;
         open = header.find("=?utf-8?Q?", open + 1)) {
      // The search begins after the ten characters of the opening. In "=?utf-8?Q?=D0" the
      // opening's last "?" and the first escape's "=" would otherwise pass for a closing.
      const size_t close = header.find("?=", open + 10);
      ASSERT_NE(close, std::string::npos);
      // Opening and closing take 12 of the 75 characters, which leaves 63 for text. The title of
      // 100 letters therefore needs at least two words.
      EXPECT_LE(close + 2 - open, 75u);
    }
    headers += header;
  }
  // More line feeds than titles means that at least one header was folded, so the checks above did
  // not run on single words alone.
  EXPECT_GT(std::count(headers.begin(), headers.end(), '\n'), static_cast<long>(titles.size()));
  // The script splits the file at each line end followed by "Subject: ". That removes the name
  // from every header but the first, which is why it strips the name there itself.
  Write(root_.Append("headers.txt"), headers);
  // Python's own reader joins adjacent words of one charset before decoding, so a
  // character split between two words comes back whole.
  const std::string decoded = Python(R"PY(
import sys, os
from email.header import decode_header, make_header
raw = open(os.path.join(sys.argv[1], 'headers.txt'), 'rb').read().decode('ascii')
for header in raw.split('\r\nSubject: '):
    value = header[len('Subject: '):] if header.startswith('Subject: ') else header
    sys.stdout.buffer.write(str(make_header(decode_header(value))).encode('utf-8') + b'\n')
)PY");
  std::string expected;
  // The script prints a line feed after each title, so the empty title is expected as an empty
  // line and a lost header would shift the comparison.
  for (const std::u16string& title : titles) expected += base::UTF16ToUTF8(title) + "\n";
  EXPECT_EQ(decoded, expected);
}

// Replaces a Subject in the middle of a file and compares the whole result, since the headers
// around it and the body must come through unchanged.
TEST_F(SavedPagesTest, SubjectRewriteKeepsEveryOtherByte) {
  const std::string before = "From: someone\r\nX-Folded: a\r\n  b\r\n";
  // The body holds a zero byte, a byte that is not UTF-8 and a bare binary run, so treating it as
  // text would show. Its 200000 further bytes exceed three copy blocks of 65536, which exercises
  // the block loop and a last partial block.
  const std::string after = "Content-Type: multipart/related; boundary=\"b\"\r\n\r\n--b\r\n" +
                            std::string("\0\xFF\r\n binary", 11) + std::string(200000, 'z') + "\r\n--b--";
  const FilePath page = pages_.Append("page.mhtml");
  // The old Subject is folded. Its second line belongs to it and must go as well, or the new title
  // would be continued by the old one.
  Write(page, before + "Subject: =?utf-8?Q?old?=\r\n =?utf-8?Q?title?=\r\n" + after);
  ASSERT_TRUE(RewriteMHTMLSubject(page, u"New \u00e9 title"));
  EXPECT_EQ(Read(page), before + EncodeMHTMLSubject(u"New \u00e9 title") + after);
  SavedPageInfo info;
  ASSERT_TRUE(ParseSavedPage(page, &info));
  EXPECT_EQ(info.title, u"New \u00e9 title");

  // Without a Subject the file comes back as it was, final line without a line feed too.
  const FilePath plain = pages_.Append("plain.mhtml");
  Write(plain, "A: 1\r\n\r\nbody without end");
  // Having no Subject to replace counts as success, and none is added. The false below is for a
  // file that cannot be read.
  ASSERT_TRUE(RewriteMHTMLSubject(plain, u"x"));
  EXPECT_EQ(Read(plain), "A: 1\r\n\r\nbody without end");
  EXPECT_FALSE(RewriteMHTMLSubject(pages_.Append("missing.mhtml"), u"x"));
}

// Pins the limit to the byte, for one line and for folded lines together, and checks that reaching
// it is reported as a failure and not as the end of the headers.
TEST(SavedPageMHTML, HeaderLengthLimit) {
  const size_t limit = saved_pages_format::kMHTMLMaxHeaderLength;
  // Header texts with their line feeds; the limit counts them too.
  const std::string name = "Subject: ";
  // Nine characters of name, limit - 10 letters and the line feed make exactly the limit. The case
  // one past it uses limit - 9 letters.
  const std::string at_limit = name + std::string(limit - name.size() - 1, 'a') + "\n";
  // The name takes 9 bytes, "a\n" 2, the spaces limit - 12 and the last line feed 1: the limit
  // again. Neither line is too long alone, so this shows that a header's lines are added up.
  const std::string folded_at_limit = name + "a\n" + std::string(limit - name.size() - 3, ' ') + "\n";
  struct Case {
    const char* what;
    std::string input;
    bool fits;
  } cases[] = {
      {"one line at the limit", at_limit + "Next: 1\n", true},
      {"one line past the limit", name + std::string(limit - name.size(), 'a') + "\nNext: 1\n", false},
      {"last line past the limit, no line feed", "A: 1\n" + name + std::string(limit, 'a'), false},
      {"folded lines at the limit", folded_at_limit + "Next: 1\n", true},
      {"folded lines past the limit", name + "a\n" + std::string(limit - name.size() - 2, '\t') + "\n", false},
      {"many short folded lines past the limit",
       name + "a\n" +
           [&] {
             // Lines of eight bytes, each far below the limit, are added until they pass it
             // together. The length must thus be checked as folded lines are joined, not only for
             // each line read.
             std::string lines;
             while (lines.size() <= limit) lines += " folded\n";
             return lines;
           }(),
       false},
  };
  for (const Case& c : cases) {
    std::istringstream in(c.input);
    MHTMLHeaderReader headers(in);
    std::string header, joined;
    while (headers.Next(&header)) joined += header;
    // Next() answers false both at the end of the input and on a refusal, so these two flags are
    // what tells the cases apart.
    EXPECT_EQ(headers.failed(), !c.fits) << c.what;
    EXPECT_EQ(headers.too_long(), !c.fits) << c.what;
    if (c.fits) {
      // The headers handed out and the text the reader still holds ahead must give back the input
      // byte for byte, so nothing it has read is lost to a caller that goes on from there.
      EXPECT_EQ(joined + headers.TakeLookahead(), c.input) << c.what;
    }
    // The loop above has used up its stream, so the title and URL reader gets a new one over the
    // same input. It must refuse the same inputs.
    std::istringstream again(c.input);
    base::string16 title;
    std::string url;
    EXPECT_EQ(ReadMHTMLTitleAndURL(again, &title, &url), c.fits) << c.what;
  }
}

// Follows the header limit from the reader up to the list and the rewrite: a refused page gives no
// entry, does not stop the reading of other pages, and is never left half rewritten.
TEST_F(SavedPagesTest, AnMHTMLPageOfOneHugeLineIsLeftOut) {
  // A damaged page: megabytes without a line feed.
  const std::string huge = "Subject: " + std::string(5 << 20, 'x');
  Write(pages_.Append("huge.mhtml"), huge);
  // A real page with long folded headers: a Subject of many encoded words and a long URL.
  std::u16string long_title;
  while (long_title.size() < 5000) long_title += u"Caf\u00e9 \u65e5\u672c ";
  // The URL has about 100000 characters and the encoded title less than 20000, so both headers
  // stay well below the limit of 1048576 although they are longer than ordinary ones.
  const std::string long_url = "http://example.com/?q=" + std::string(100000, 'q');
  Write(pages_.Append("long.mhtml"),
        "From: a\r\n" + EncodeMHTMLSubject(long_title) + "Content-Location: " + long_url + "\r\n\r\n--b\r\nbody\r\n");

  SavedPageInfo page;
  EXPECT_FALSE(ParseSavedPage(pages_.Append("huge.mhtml"), &page));
  ASSERT_TRUE(ParseSavedPage(pages_.Append("long.mhtml"), &page));
  EXPECT_EQ(page.title, long_title);
  EXPECT_EQ(page.url, long_url);
  // No list file exists here, so both pages come from the folder itself and the outcome does not
  // depend on which is met first.
  EXPECT_EQ(Names(ReadList()), std::vector<std::string>{"long"});

  // Its Subject is not rewritten either, and the file is left as it was.
  EXPECT_FALSE(RewriteMHTMLSubject(pages_.Append("huge.mhtml"), u"New"));
  EXPECT_EQ(Read(pages_.Append("huge.mhtml")), huge);
  // Here the first header is short and the second is too long, with no Subject found before it.
  // The failure comes after reading has begun, and the file must still be as it was.
  const std::string huge_after = "A: 1\r\nB: " + std::string(3 << 20, 'y');
  Write(pages_.Append("huge_after.mhtml"), huge_after);
  EXPECT_FALSE(RewriteMHTMLSubject(pages_.Append("huge_after.mhtml"), u"New"));
  EXPECT_EQ(Read(pages_.Append("huge_after.mhtml")), huge_after);
  // The limit is on the headers read: a body line of any length after the Subject is copied.
  const std::string body = std::string(3 << 20, 'z');
  Write(pages_.Append("long_body.mhtml"), "Subject: old\r\n\r\n" + body);
  ASSERT_TRUE(RewriteMHTMLSubject(pages_.Append("long_body.mhtml"), u"New"));
  // The "\r\n" between the new Subject and the body is the empty line that ends the headers.
  EXPECT_EQ(Read(pages_.Append("long_body.mhtml")), EncodeMHTMLSubject(u"New") + "\r\n" + body);
}

// Four imports with the same content, of which only the first may change its file: the others
// differ in the extension's case or lie outside the saved pages folder.
TEST_F(SavedPagesTest, ImportRewritesOnlyMHTMLInsideTheFolder) {
  const std::string original = "Subject: old\r\n\r\nbody";
  Write(pages_.Append("a.mhtml"), original);
  Write(pages_.Append("b.MHTML"), original);
  Write(root_.Append("outside.mhtml"), original);
  base::Thread file("FavoritesDB::File");
  ASSERT_TRUE(file.Start());
  SavedPageImporter importer(file.message_loop_proxy(), pages_);
  importer.Import(pages_.Append("a.mhtml"), u"New");
  importer.Import(pages_.Append("b.MHTML"), u"New");
  importer.Import(root_.Append("outside.mhtml"), u"New");
  // Two levels up from the saved pages folder is the test's root, so this names the existing
  // outside.mhtml. It is refused for where it lies, not because it is missing.
  importer.Import(pages_.Append("../../outside.mhtml"), u"New");
  // The importer is given this thread's message loop, so the thread is stopped before the files
  // are read back; otherwise the checks could run ahead of the work.
  file.Stop();
  EXPECT_EQ(Read(pages_.Append("a.mhtml")), "Subject: =?utf-8?Q?New?=\r\n\r\nbody");
  // The importer goes by the extension's exact case, unlike ParseSavedPage, which reads
  // UPPER.MHTML as MHTML in an earlier test.
  EXPECT_EQ(Read(pages_.Append("b.MHTML")), original);
  EXPECT_EQ(Read(root_.Append("outside.mhtml")), original);
}

// Covers the two page kinds without MHTML or property lists: a file without an extension is read
// as a server-rendered page, and a ".webview" file through its side file.
TEST_F(SavedPagesTest, VarkAndWebViewPages) {
  struct Case {
    const char* what;
    std::string bytes;
    bool found;
    std::u16string title;
    std::string url;
  } cases[] = {
      {"tail continues the text", VarkPage(2, "body", "T\xC3\xADtulo", "ICO", "http://a.com/", std::string("\0x?y", 4)),
       true, u"T\u00edtulo", "http://a.com/x?y"},
      {"tail is the URL", VarkPage(0, std::string(70000, 'b'), "T", "", "ignored", "http://b.com/"), true, u"T",
       "http://b.com/"},
      {"empty tail", VarkPage(1, "", "T", "", "http://c.com/", ""), false, u"", ""},
      {"truncated", VarkPage(0, "body", "T", "", "http://c.com/", "http://c.com/").substr(0, 30), false, u"", ""},
      {"length past the end", std::string("abc\xFF\xFF\xFFxyz", 9), false, u"", ""},
      {"only prefix pairs", std::string("\xFF\x01\xFF", 3), false, u"", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Every case overwrites the same file, whose name has no extension, so the page name is the
    // whole file name.
    const FilePath path = pages_.Append("file7");
    Write(path, c.bytes);
    SavedPageInfo page;
    ASSERT_EQ(ParseSavedPage(path, &page), c.found);
    if (!c.found) continue;
    EXPECT_EQ(page.title, c.title);
    EXPECT_EQ(page.url, c.url);
    EXPECT_EQ(page.name, "file7");
  }

  const FilePath webview = pages_.Append("w.webview");
  Write(webview, "<html/>");
  SavedPageInfo page;
  EXPECT_FALSE(ParseSavedPage(webview, &page));  // no side file
  // Lines after the second are ignored, and the page file's own content plays no part in the
  // result.
  Write(FilePath(webview.value() + ".metadata"), "http://w.com/\nW title\nignored\n");
  ASSERT_TRUE(ParseSavedPage(webview, &page));
  EXPECT_EQ(page.url, "http://w.com/");
  EXPECT_EQ(page.title, u"W title");
  EXPECT_EQ(page.name, "w");
  // With only a URL and no line feed the page still counts. The title must come out empty although
  // `page` holds "W title" from the read before.
  Write(FilePath(webview.value() + ".metadata"), "http://only-url.com/");
  ASSERT_TRUE(ParseSavedPage(webview, &page));
  EXPECT_EQ(page.url, "http://only-url.com/");
  EXPECT_EQ(page.title, u"");
}

// Puts good, repeated, missing and outside entries in one list and checks both which pages come
// out and in what order.
TEST_F(SavedPagesTest, ListOrderAndConfinement) {
  const std::string mhtml = "Subject: M\r\nContent-Location: http://m.com/\r\n";
  Write(pages_.Append("a.mhtml"), mhtml);
  ASSERT_TRUE(base::CreateDirectory(pages_.Append("x")));
  Write(pages_.Append("x/b.webview"), "");
  // This page lies in a subfolder, which the enumeration does not enter, so it can come only from
  // its entry in the list.
  Write(pages_.Append("x/b.webview.metadata"), "http://b.com/\nB\n");
  Write(pages_.Append("file3"), VarkPage(0, "", "V", "", "", "http://v.com/"));
  Write(pages_.Append("file4"), VarkPage(0, "", "Unlisted", "", "", "http://u.com/"));
  Write(pages_.Append("file5"), VarkPage(0, "", "No tail", "", "", ""));
  // Outside the folder: by full path, by "..", and through a link inside the folder.
  Write(root_.Append("secret.mhtml"), mhtml);
  // The link's own path is inside the folder but its target is not. It is met twice, as a list
  // entry and as a file of the folder, and must be refused both times.
  ASSERT_EQ(symlink(root_.Append("secret.mhtml").value().c_str(), pages_.Append("link.mhtml").value().c_str()), 0);
  // The empty line must not end the list. The x/b.webview entry is a full path inside the folder
  // and is accepted like a relative one; secret.mhtml is tried by full path and by "..".
  Write(thumbs_.Append("savedpages.db"), "2\nfile3\n\n" + pages_.Append("x/b.webview").value() + "\na.mhtml\n" +
                                             root_.Append("secret.mhtml").value() + "\n../../secret.mhtml\n" +
                                             "link.mhtml\nfile3\nmissing.mhtml\n");

  const std::vector<SavedPageInfo> pages = ReadList();
  // Listed pages first in list order, then the unlisted one; file5 has no URL tail, the
  // repeated, missing and outside entries give nothing.
  EXPECT_EQ(Names(pages), (std::vector<std::string>{"file3", "b", "a", "file4"}));
  ASSERT_EQ(pages.size(), 4u);
  EXPECT_EQ(pages[1].path, pages_.Append("x/b.webview"));
  EXPECT_EQ(pages[1].title, u"B");
  EXPECT_EQ(pages[2].url, "http://m.com/");

  // The list written back names inside pages relative to the folder, others in full.
  EXPECT_EQ(SerializeSavedPagesList({pages[0].path, pages[1].path, FilePath("/elsewhere/p.mhtml")}, pages_),
            "2\nfile3\nx/b.webview\n/elsewhere/p.mhtml\n");
  // Written as a relative path and joined to the folder again, the page must come back with the
  // very path it had, which is what duplicates are recognized by.
  std::vector<FilePath> round_trip = SavedPagesListPaths(SerializeSavedPagesList({pages[1].path}, pages_), pages_);
  EXPECT_EQ(round_trip, std::vector<FilePath>{pages[1].path});

  // A list of another version or with one line adds nothing; the folder's files still come.
  for (const char* list : {"3\nfile3\n", "2", "", "file3\n"}) {
    SCOPED_TRACE(list);
    // "2" and "file3\n" each count as one line, the empty text as none, and "3" is a version that
    // is not read.
    EXPECT_TRUE(SavedPagesListPaths(list, pages_).empty());
  }
}

// A version 1 line is matched by the number of its components, not by its names: a line longer
// than n + 1 components has that many replaced by the current prefix, and a shorter one is kept.
// Without "Applications", n is the folder's component count. For /home/u/sp that is 4, so
// /a/b/c/d/file1 with its six components keeps only file1 below the folder, while /a/b/file2 has
// four and stays.
TEST(SavedPagesListPaths, VersionOneMovesIntoTheCurrentApplicationFolder) {
  const FilePath dir("/var/mobile/Applications/NEW-ID/Documents/savedpages");
  // Here the prefix has five components, "/" included. The first line drops its five up to OLD-ID
  // and keeps Documents/savedpages/file1. The line /short/p has three components and is left as it
  // is, and the empty line gives no path.
  const std::vector<FilePath> paths = SavedPagesListPaths(
      "1\n/var/mobile/Applications/OLD-ID/Documents/savedpages/file1\n\n/short/p\n"
      "/private/var/mobile/Applications/OLD/Documents/savedpages/x.mhtml\n",
      dir);
  EXPECT_EQ(paths, (std::vector<FilePath>{
                       FilePath("/var/mobile/Applications/NEW-ID/Documents/savedpages/file1"), FilePath("/short/p"),
                       FilePath("/var/mobile/Applications/NEW-ID/OLD/Documents/savedpages/x.mhtml")}));
  // Without an "Applications" component the whole folder stands for the first
  // components-plus-one of a longer path.
  EXPECT_EQ(SavedPagesListPaths("1\n/a/b/c/d/file1\n/a/b/file2\n", FilePath("/home/u/sp")),
            (std::vector<FilePath>{FilePath("/home/u/sp/file1"), FilePath("/a/b/file2")}));
}

}  // namespace
