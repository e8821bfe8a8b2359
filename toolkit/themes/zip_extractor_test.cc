/*
 * Runs ZipExtractor on real archives and checks what reaches the disk, then checks the entry name
 * rule on its own from a table. The fixture gives each archive test a fresh temporary tree, and
 * MakeArchive has python3 write an archive into it, optionally patching its bytes. Tests of
 * refusal compare a Listing of the whole tree from before Extract with one from after, so a write
 * into the sibling folder shows up as well as one left in the destination.
 */
#include "toolkit/themes/zip_extractor.h"

#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>
#include <string>

#include <gtest/gtest.h>

namespace themes {
namespace {

namespace fs = std::filesystem;

// Each test works in a folder of its own: "archive.zip" beside "dest" (the destination)
// and "outside" (where an escaping entry would land).
class ZipExtractorTest : public testing::Test {
 protected:
  void SetUp() override {
    // mkdtemp overwrites the X's in place, so the pattern has to be a mutable string, and
    // afterwards it holds the real folder name.
    std::string pattern = fs::temp_directory_path() / "zip-extractor-XXXXXX";
    ASSERT_NE(mkdtemp(pattern.data()), nullptr);
    root_ = pattern;
    fs::create_directory(root_ / "dest");
    fs::create_directory(root_ / "outside");
    std::ofstream(root_ / "outside" / "secret.png") << "secret";
  }
  void TearDown() override { fs::remove_all(root_); }

  // Builds archive.zip with Python's zipfile: `body` runs with the open archive as `z`,
  // `after` once it is written (for byte patches of the file, as `data`).
  void MakeArchive(const std::string& body, const std::string& after = "") {
    // The first line of `body` gets its four spaces of indentation here; further lines must bring
    // their own to stay inside the with block. `after` starts at column zero and may reassign
    // `data`, which is written back even when `after` is empty.
    std::string script =
        "import sys, os, zipfile\n"
        "root = sys.argv[1]\n"
        "path = os.path.join(root, 'archive.zip')\n"
        "with zipfile.ZipFile(path, 'w', zipfile.ZIP_DEFLATED) as z:\n"
        "    " +
        body +
        "\n"
        "data = open(path, 'rb').read()\n" +
        after +
        "\n"
        "open(path, 'wb').write(data)\n";
    std::ofstream(root_ / "make.py") << script;
    std::string command = "python3 '" + (root_ / "make.py").string() + "' '" + root_.string() + "'";
    ASSERT_EQ(system(command.c_str()), 0) << script;
    // The links test takes its listing before its first MakeArchive, so a script left behind would
    // count as a change there.
    fs::remove(root_ / "make.py");
  }

  bool Extract(const ZipExtractionLimits& limits = ZipExtractionLimits()) {
    return ZipExtractor::unzipFileAtPath((root_ / "archive.zip").string(), (root_ / "dest").string(), limits);
  }

  // Every path below the test's folder (links not followed) with its kind, size and
  // permissions; the archive itself left out.
  std::set<std::string> Listing() {
    std::set<std::string> listing;
    for (const auto& entry : fs::recursive_directory_iterator(root_)) {
      if (entry.path() == root_ / "archive.zip") continue;
      auto status = entry.symlink_status();
      std::ostringstream line;
      line << fs::relative(entry.path(), root_).string() << " type " << static_cast<int>(status.type()) << " perms "
           << static_cast<int>(status.permissions());
      // Only the size of a regular file is recorded, not its content; tests that care about
      // content use Read.
      if (status.type() == fs::file_type::regular) line << " size " << fs::file_size(entry.path());
      listing.insert(line.str());
    }
    return listing;
  }

  // A file that cannot be opened reads as an empty string.
  std::string Read(const fs::path& path) {
    std::ifstream in(path);
    return std::string(std::istreambuf_iterator<char>(in), {});
  }

  fs::path root_;
};

TEST_F(ZipExtractorTest, WritesFilesAndFoldersBelowTheDestination) {
  std::ofstream(root_ / "dest" / "kept.txt") << "kept";
  // Names passed as plain strings are deflated, while a bare ZipInfo is stored, so both methods
  // are covered. The 100000 bytes exceed the 65536-byte copy buffer and need more than one read,
  // yet stay under the 1 MiB ratio floor, so their high compression ratio is not checked.
  MakeArchive(
      "z.writestr('theme.json', '{}')\n"
      "    z.writestr('img/deep/a.png', 'A' * 100000)\n"
      "    z.writestr('folder/', '')\n"
      "    z.writestr('./dot.txt', 'dot')\n"
      "    z.writestr(zipfile.ZipInfo('stored.txt'), 'stored')");
  ASSERT_TRUE(Extract());
  const fs::path dest = root_ / "dest";
  EXPECT_EQ(Read(dest / "theme.json"), "{}");
  EXPECT_EQ(Read(dest / "img/deep/a.png"), std::string(100000, 'A'));
  EXPECT_TRUE(fs::is_directory(dest / "folder"));
  EXPECT_EQ(Read(dest / "dot.txt"), "dot");
  EXPECT_EQ(Read(dest / "stored.txt"), "stored");
  EXPECT_EQ(Read(dest / "kept.txt"), "kept");  // a folder already there keeps its content
  struct stat st;
  ASSERT_EQ(stat((dest / "img/deep/a.png").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  ASSERT_EQ(stat((dest / "img/deep").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0700u);
}

TEST_F(ZipExtractorTest, EmptyArchiveSucceedsWithNothingWritten) {
  // `pass` keeps the with block valid when there is no comment. The file is then just the 22-byte
  // end record, or 31 bytes with the 9-byte comment, and IsArchiveWithoutEntries requires the
  // stored comment length to equal that difference.
  for (const char* comment : {"", "z.comment = b'a comment'"}) {
    MakeArchive(std::string("pass\n    ") + comment);
    auto before = Listing();
    EXPECT_TRUE(Extract()) << comment;
    EXPECT_EQ(Listing(), before);
  }
}

TEST_F(ZipExtractorTest, ExtractingTwiceIntoOneFolderReplacesTheFiles) {
  MakeArchive("z.writestr('a/b.txt', 'new')");
  fs::create_directories(root_ / "dest/a");
  // The old text is longer than the new one on purpose: without the truncation on reopening, the
  // file would read "newolder and longer text".
  std::ofstream(root_ / "dest/a/b.txt") << "an older and longer text";
  ASSERT_TRUE(Extract());
  EXPECT_EQ(Read(root_ / "dest/a/b.txt"), "new");
}

// Hostile or broken archives: each fails as a whole, and nothing it wrote stays, inside
// the destination or anywhere else.
TEST_F(ZipExtractorTest, RefusedArchivesLeaveEverythingAsItWas) {
  // The producer's unix mode sits in the high 16 bits of the external attributes, where
  // IsSymbolicLink looks for it; octal 120000 is the link type.
  const std::string kLink =
      "i = zipfile.ZipInfo('link.png'); i.create_system = 3; i.external_attr = 0o120777 << 16\n"
      "    z.writestr(i, '../outside/secret.png')";
  // Escapes pass through C++ and then Python, so four backslashes here become one in the entry
  // name. The empty name case rewrites the name and extra lengths from 1 and 0 to 0 and 1 in both
  // the local and the central header, which keeps all later offsets valid. The end record case
  // sets only the total count to 1, so the file no longer passes as an archive without entries.
  // The last two cases exceed the default caps of 4096 entries and 64 MiB per entry.
  struct Case {
    const char* what;
    std::string body;
    std::string after;
  } cases[] = {
      {"parent part", "z.writestr('ok.txt', 'ok')\n    z.writestr('../x', 'x')", ""},
      {"deep parent part", "z.writestr('a/b/../../../outside/x', 'x')", ""},
      {"absolute", "z.writestr('/abs-zip-extractor-test', 'x')", ""},
      {"backslashes", "z.writestr('a\\\\..\\\\b', 'x')", ""},
      {"drive letter", "z.writestr('C:x', 'x')", ""},
      {"empty name", "z.writestr('E', 'x')",  // the name's byte becomes an extra field
       "l = data.index(b'PK\\x03\\x04'); data = data[:l + 26] + b'\\0\\0\\1\\0' + data[l + 30:]\n"
       "c = data.index(b'PK\\x01\\x02'); data = data[:c + 28] + b'\\0\\0\\1\\0' + data[c + 32:]"},
      {"only dots", "z.writestr('./.', 'x')", ""},
      {"NUL in the name", "z.writestr('aQQb', 'x')", "data = data.replace(b'aQQb', b'a\\0Qb')"},
      {"symbolic link", "z.writestr('first/ok.txt', 'ok')\n    " + kLink, ""},
      {"CRC mismatch", "z.writestr(zipfile.ZipInfo('a.txt'), 'hello world')",
       "data = data.replace(b'hello world', b'jello world')"},
      {"encrypted", "z.writestr(zipfile.ZipInfo('a.txt'), 'hello')",
       "data = data.replace(b'PK\\x03\\x04\\x14\\x00\\x00\\x00', b'PK\\x03\\x04\\x14\\x00\\x01\\x00')"
       ".replace(b'PK\\x01\\x02\\x14\\x03\\x14\\x00\\x00\\x00', b'PK\\x01\\x02\\x14\\x03\\x14\\x00\\x01\\x00')"},
      {"not a zip", "pass", "data = b'PK but not an archive at all' * 10"},
      {"end record claiming entries", "pass", "data = data[:10] + b'\\1\\0' + data[12:]"},
      {"truncated", "z.writestr('a.txt', 'hello' * 1000)", "data = data[:len(data) // 2]"},
      {"100 000 entries", "for n in range(100000): z.writestr(zipfile.ZipInfo(f'f{n}'), '')", ""},
      {"1 GiB of zeros",
       "with z.open(zipfile.ZipInfo('big.png'), 'w', force_zip64=True) as f:\n"
       "        for _ in range(1024): f.write(bytes(1 << 20))",
       ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    MakeArchive(c.body, c.after);
    auto before = Listing();
    EXPECT_FALSE(Extract());
    // Some cases fail only after writing: the symbolic link case has already made first/ and
    // first/ok.txt, which must be removed in reverse order because a folder has to be empty to go.
    EXPECT_EQ(Listing(), before);
    EXPECT_TRUE(fs::is_empty(root_ / "dest"));
    // The absolute path lies outside root_, where Listing cannot see it.
    EXPECT_FALSE(fs::exists("/abs-zip-extractor-test"));
  }
}

TEST_F(ZipExtractorTest, LinksPlantedInTheDestinationAreNotFollowed) {
  fs::create_directory_symlink(root_ / "outside", root_ / "dest" / "sub");
  fs::create_symlink(root_ / "outside" / "secret.png", root_ / "dest" / "top.png");
  auto before = Listing();
  // "sub/..." and "sub/" meet the link as a folder, "top.png" meets one as the file itself. A
  // planted link is never recorded as made by the extraction, so the cleanup must leave it in
  // place too.
  for (const char* name : {"sub/x.png", "sub/", "top.png", "sub/secret.png"}) {
    SCOPED_TRACE(name);
    MakeArchive(std::string("z.writestr('") + name + "', 'overwritten')");
    EXPECT_FALSE(Extract());
    EXPECT_EQ(Listing(), before);
    EXPECT_EQ(Read(root_ / "outside" / "secret.png"), "secret");
  }
}

TEST_F(ZipExtractorTest, LimitsCountTheBytesAndEntries) {
  // The entries hold 1000 and 256 * 4 = 1024 bytes, 2024 together. With a total of 2023, 1023
  // bytes remain after the first entry, so the second is refused. A floor of 1024 exempts both,
  // since only larger entries have their ratio checked.
  MakeArchive("z.writestr('a', 'x' * 1000)\n    z.writestr('b', bytes(range(256)) * 4)");
  struct Case {
    const char* what;
    ZipExtractionLimits limits;
    bool ok;
  } cases[] = {
      {"defaults", {}, true},
      {"two entries allowed", {.maxEntries = 2}, true},
      {"one entry allowed", {.maxEntries = 1}, false},
      {"entry of 1024 allowed", {.maxEntryBytes = 1024}, true},
      {"entry of 1023", {.maxEntryBytes = 1023}, false},
      {"total of 2024 allowed", {.maxTotalBytes = 2024}, true},
      {"total of 2023", {.maxTotalBytes = 2023}, false},
      {"ratio above the floor", {.maxCompressionRatio = 2, .ratioFloorBytes = 100}, false},
      {"ratio below the floor", {.maxCompressionRatio = 2, .ratioFloorBytes = 1024}, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Accepted cases leave files behind, so the destination is recreated to make the check for "b"
    // speak for this case alone.
    fs::remove_all(root_ / "dest");
    fs::create_directory(root_ / "dest");
    EXPECT_EQ(Extract(c.limits), c.ok);
    EXPECT_EQ(fs::exists(root_ / "dest" / "b"), c.ok);
  }
}

// Only a whole ".." part is refused, so "a..b" passes, while "a/../b" fails even though it would
// stay inside. The NUL case passes its length because the string would otherwise end at "a", an
// allowed name.
TEST(ZipEntryNameTest, NameRule) {
  struct Case {
    std::string name;
    bool allowed;
  } cases[] = {
      {"theme.json", true}, {"img/a.png", true}, {"a/", true},      {"./a", true},
      {"a..b", true},       {"..a/b", true},     {"", false},       {"/a", false},
      {"..", false},        {"../a", false},     {"a/../b", false}, {"a/..", false},
      {"a\\b", false},      {"C:x", false},      {"c:/x", false},   {std::string("a\0b", 3), false},
  };
  for (const Case& c : cases) EXPECT_EQ(ZipExtractor::entryNameAllowed(c.name), c.allowed) << c.name;
}

}  // namespace
}  // namespace themes
