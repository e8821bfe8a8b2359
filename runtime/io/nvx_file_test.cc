/*
 * Checks the runtime's file layer on a real disk under a temporary home. The first tests pin down
 * how a path is mapped or refused, with and without links; the later ones use mapped paths to
 * open, seek, read lines, replace whole files, pick unused names and list folders. Results are
 * compared with the disk itself through the fixture's helpers, which take file-system paths, while
 * the calls under test mostly take runtime paths. Tests that need a fixed tick count switch the
 * sdk's clock to virtual time and back.
 */
#include "runtime/io/nvx_file.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <set>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "runtime/core/nvx_memory.h"
#include "runtime/core/nvx_status.h"
#include "runtime/io/testing/nvx_test_home.h"
#include "sdk/foundation/app_home.h"
#include "sdk/foundation/clock.h"
#include "sdk/foundation/testing/foreign_folder.h"

namespace {

class NvxFileTest : public nvx_test::TempHomeTest {
 protected:
  // The mapped path, or "refused".
  std::string Resolve(const std::string& path) {
    // Starts null so that the check below can tell whether a refused path left an allocation
    // behind.
    char* mapped = nullptr;
    int status = NvxPlatformFile_resolvePath(path.c_str(), &mapped);
    if (status != NVX_OK) {
      EXPECT_EQ(mapped, nullptr);
      return "refused";
    }
    std::string out(mapped);
    NvxMemory_free(mapped);
    return out;
  }
};

TEST_F(NvxFileTest, PathTable) {
  const std::string H = home(), D = documents(), B = bundle();
  struct Case {
    std::string path, mapped;
  };
  // The folder that limits ".." depends on the form of the path. "ds/../pellix.ini" has to stay
  // inside Documents, while "~/Documents/../Library/x" may leave Documents because the "~/" form
  // is limited by the home. Empty and "." segments and a trailing slash vanish, so "ds/./a//b/"
  // ends as "ds/a/b".
  const Case cases[] = {
      {"pellix.ini", D + "/pellix.ini"},
      {"~/Documents/pellix.ini", D + "/pellix.ini"},
      {"/~/Documents/pellix.ini", D + "/pellix.ini"},
      {"~/Zarvo Vesk.app/ui.dat", B + "/ui.dat"},
      {"/~/Zarvo Vesk.app/ui.dat", B + "/ui.dat"},
      {"~/Library/Caches/x", H + "/Library/Caches/x"},
      {"~", H},
      {"~/", H},
      {"ds/./a//b/", D + "/ds/a/b"},
      {"ds/../pellix.ini", D + "/pellix.ini"},
      {"~/Documents/../Library/x", H + "/Library/x"},
      {"a%20b.txt", D + "/a b.txt"},
      {"%41%zz%4", D + "/A%zz%4"},         // only "%" and two hex digits decode
      {"%e2%82%ac", D + "/\xe2\x82\xac"},  // UTF-8 decodes
      {"..../x", D + "/..../x"},           // an ordinary name
      {H + "/Documents/x", D + "/x"},      // absolute, inside the home
      {B + "/fonts/a.ttf", B + "/fonts/a.ttf"},
      {NVX_TEMPORARY_FOLDER, sdk::AppHome::tmp()},
  };
  for (const Case& c : cases) EXPECT_EQ(Resolve(c.path), c.mapped) << c.path;
}

TEST_F(NvxFileTest, EveryTraversalAttemptIsRefused) {
  const std::string H = home(), B = bundle();
  // The encoded forms show that segments must be split after decoding: "..%2fx" has no ".."
  // segment until "%2f" becomes a slash. "ds/../../x" goes one level down and two up, so counting
  // has to follow the path as a whole. The 5,000-byte name is refused for its length alone.
  const std::string attempts[] = {
      "../x",
      "../../etc/passwd",
      "ds/../../x",
      "..",
      "%2e%2e/x",
      "%2E%2E%2Fx",
      "..%2fx",
      ".%2e/.%2e/x",
      "~/../x",
      "~/..",
      "/~/../../etc/passwd",
      "~/%2e%2e/x",
      "~/Zarvo Vesk.app/../x",  // out of the bundle, even into the home
      "~/Zarvo Vesk.app/%2e%2e/Documents/x",
      "~/Zarvo Vesk.app/..",
      "/etc/passwd",
      "/tmp/x",
      "//etc/passwd",
      H + "/../x",
      H + "x/y",  // a sibling whose name starts like the home
      B + "/../x",
      "~root/.ssh/id_rsa",
      "a%00b",
      "a%00/../../../x",
      "%ff.txt",         // not UTF-8
      "%c0%ae%c0%ae/x",  // overlong dots
      std::string(5000, 'a'),
  };
  for (const std::string& p : attempts) EXPECT_EQ(Resolve(p), "refused") << p;

  // And nothing reaches the disk through them.
  EXPECT_EQ(NvxPlatformFile_open("../escaped.txt", NVX_FILE_WRITE), nullptr);
  // "../escaped.txt" taken from Documents would land here, directly in the home.
  EXPECT_FALSE(Exists(H + "/escaped.txt"));
  EXPECT_EQ(NvxPlatformFile_open("~/../escaped.txt", NVX_FILE_WRITE), nullptr);
  EXPECT_EQ(NvxPlatformFile_makeDirectory("%2e%2e/escaped"), -1);
  EXPECT_EQ(NvxPlatformFile_access("/etc/passwd"), -1);
  EXPECT_EQ(NvxPlatformFile_remove("../Documents/x"), -1);
  EXPECT_EQ(NvxPlatformFile_rename("x", "../x"), -1);
  EXPECT_EQ(NvxPlatformDir_open("/etc", NVX_DIR_FILES), nullptr);
  EXPECT_EQ(Resolve("x"), documents() + "/x");  // still fine after all that
}

// A path from outside leads only to an existing file inside the folder, wherever its
// links point.
TEST_F(NvxFileTest, APathFromOutsideResolvesOnlyInsideItsFolder) {
  const std::string folder = documents() + "/pages";
  ASSERT_EQ(mkdir(folder.c_str(), 0700), 0);
  ASSERT_EQ(mkdir((folder + "/sub").c_str(), 0700), 0);
  WriteFile(folder + "/page", "saved");
  WriteFile(folder + "/a b", "saved");
  WriteFile(documents() + "/outside", "not saved");
  // Two links in opposite directions: pages/link sits in the folder and leads out, while
  // Documents/in sits outside and leads to a page within. The first must be refused and the second
  // accepted, since the real location decides.
  ASSERT_EQ(symlink((documents() + "/outside").c_str(), (folder + "/link").c_str()), 0);
  ASSERT_EQ(symlink((folder + "/page").c_str(), (documents() + "/in").c_str()), 0);
  struct Case {
    std::string path;
    std::string resolved;  // empty: refused
  };
  // This call is stricter than resolvePath. A broken escape such as "%zz" or a final "%2" refuses
  // the path here, where resolvePath keeps the characters as they are, and ".." is refused even
  // when "sub/../page" would end inside the folder. The text with the NUL byte is built with its
  // length of 7, because a plain literal would stop at the zero.
  const Case cases[] = {
      {folder + "/page", folder + "/page"},
      {folder + "/a%20b", folder + "/a b"},
      {folder + "//page", folder + "/page"},
      {documents() + "/in", folder + "/page"},  // a link from outside: where it leads counts
      {folder + "/link", ""},                   // a link out of it
      {folder + "/sub/../page", ""},
      {folder + "/sub/%2e%2e/page", ""},
      {folder + "/./page", ""},
      {folder + "/sub/", ""},
      {folder + "/sub", folder + "/sub"},  // what opens there is for the opening to check
      {folder, ""},
      {folder + "/missing", ""},
      {documents() + "/outside", ""},
      {"pages/page", ""},  // not absolute
      {folder + "/pa%zzge", ""},
      {folder + "/page%2", ""},
      {folder + "/page%00", ""},
      {folder + std::string("/page\0x", 7), ""},  // a NUL byte as written
      {"/etc/passwd", ""},
      {"", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path);
    char* resolved = nullptr;
    // The path goes in as pointer and length, so the bytes after an embedded NUL are seen too.
    int status = NvxPlatformFile_resolveInside("~/Documents/pages/", c.path.data(), uint32_t(c.path.size()), &resolved);
    EXPECT_EQ(status, c.resolved.empty() ? NVX_NOT_FOUND : NVX_OK);
    // A refused path must leave the pointer null, which reads as the empty text of the table.
    EXPECT_EQ(resolved ? std::string(resolved) : std::string(), c.resolved);
    NvxMemory_free(resolved);
  }
  // A folder the runtime cannot map holds nothing.
  char* resolved = nullptr;
  std::string page = folder + "/page";
  // The page is the one accepted above, so a refusal here can come from the folder alone.
  EXPECT_EQ(NvxPlatformFile_resolveInside("../x/", page.data(), uint32_t(page.size()), &resolved), NVX_NOT_FOUND);
  EXPECT_EQ(resolved, nullptr);
  EXPECT_EQ(NvxPlatformFile_resolveInside("~/Documents/pages/", page.data(), uint32_t(page.size()), nullptr),
            NVX_INVALID_ARGUMENT);
}

TEST_F(NvxFileTest, OpeningMakesOneMissingParentFolder) {
  NvxPlatformFile* f = NvxPlatformFile_open("newdir/a.txt", NVX_FILE_WRITE);
  ASSERT_NE(f, nullptr);
  EXPECT_EQ(NvxPlatformFile_write("hello", 5, f), 5);
  EXPECT_EQ(NvxPlatformFile_close(f), 0);
  EXPECT_EQ(ReadFile(documents() + "/newdir/a.txt"), "hello");

  // The parent to make is "one/two", but "one" is missing as well. Since one level is made at
  // most, the open fails and leaves nothing behind.
  EXPECT_EQ(NvxPlatformFile_open("one/two/a.txt", NVX_FILE_WRITE), nullptr);
  EXPECT_FALSE(Exists(documents() + "/one"));
  EXPECT_EQ(NvxPlatformFile_open("a.txt", 16), nullptr);  // not a mode
}

// A folder of the runtime's that a person made a link to their own files: removing,
// renaming, making folders and writing through the runtime's paths never reach where the
// link leads, and a write never follows a link at the file's own name.
TEST_F(NvxFileTest, NothingReachesWhereALinkInAFolderOfTheRuntimesPlaceLeads) {
  // The target is a sibling of the home, not a folder in it, so the test removes it itself at the
  // end.
  const std::string target = home() + "-elsewhere";
  sdk_test::MakeForeignFolder(target, {"1", "2", "pellix.ini"});
  // A snapshot of the target; comparing it again after the calls shows whether something got
  // through a link.
  const std::string before = sdk_test::TreeOf(target);
  sdk_test::LinkFolder(documents() + "/ds", target);
  sdk_test::LinkFolder(documents() + "/savedpages", target);

  EXPECT_EQ(NvxPlatformFile_remove("ds/1"), -1);
  EXPECT_EQ(NvxPlatformFile_remove("~/Documents/savedpages/letter.txt"), -1);
  // The linked folder is tried as the source of a rename here and as its destination in the next
  // call.
  EXPECT_EQ(NvxPlatformFile_rename("ds/2", "moved"), -1);
  EXPECT_EQ(NvxPlatformFile_rename("a", "ds/2"), -1);
  EXPECT_EQ(NvxPlatformFile_makeDirectory("ds/sub"), -1);
  EXPECT_EQ(sdk_test::TreeOf(target), before);

  // A write into the folder puts the link aside and makes a folder of the runtime's own.
  NvxPlatformFile* file = NvxPlatformFile_open("ds/1", NVX_FILE_WRITE);
  ASSERT_NE(file, nullptr);
  EXPECT_EQ(NvxPlatformFile_close(file), 0);
  // symlink_status does not follow a link, so this holds just for a real folder. A plain
  // is_directory on the path would also accept a link to one.
  EXPECT_TRUE(std::filesystem::is_directory(std::filesystem::symlink_status(documents() + "/ds")));
  EXPECT_EQ(std::filesystem::read_symlink(documents() + "/ds.link"), target);
  // The same call failed at the top of the test; it works now because "ds" is a real folder
  // holding the new file.
  EXPECT_EQ(NvxPlatformFile_remove("ds/1"), 0);

  // A link at a file's own name is not written through.
  ASSERT_EQ(symlink((target + "/pellix.ini").c_str(), (documents() + "/pellix.ini").c_str()), 0);
  // Write and append are both tried, since each could change the target through the link: one by
  // emptying it, the other by adding to it.
  EXPECT_EQ(NvxPlatformFile_open("pellix.ini", NVX_FILE_WRITE), nullptr);
  EXPECT_EQ(NvxPlatformFile_open("pellix.ini", NVX_FILE_APPEND), nullptr);
  EXPECT_EQ(NvxPlatformFile_remove("pellix.ini"), 0) << "the link itself goes";
  EXPECT_EQ(sdk_test::TreeOf(target), before);
  std::filesystem::remove_all(target);
}

TEST_F(NvxFileTest, SeekTellEofAndModes) {
  ASSERT_EQ(NvxFile_writeAll("s.bin", "0123456789", 10, false), NVX_OK);
  NvxPlatformFile* f = NvxPlatformFile_open("s.bin", NVX_FILE_READ_WRITE);
  ASSERT_NE(f, nullptr);
  // Three before the end of 10 bytes is 7, and one further is 8. Reading 4 bytes from there yields
  // just "89", and coming up short is what sets the end-of-file state.
  EXPECT_EQ(NvxPlatformFile_seek(f, -3, 2), 0);
  EXPECT_EQ(NvxPlatformFile_tell(f), 7);
  EXPECT_EQ(NvxPlatformFile_seek(f, 1, 1), 0);
  char c[4];
  EXPECT_EQ(NvxPlatformFile_read(c, 4, f), 2);
  EXPECT_TRUE(NvxPlatformFile_isEof(f));
  // Neither an unknown whence nor a position before the start is accepted; both answer 1, not -1.
  EXPECT_EQ(NvxPlatformFile_seek(f, 0, 3), 1);
  EXPECT_EQ(NvxPlatformFile_seek(f, -1, 0), 1);
  // Going back to the start also gives stdio the positioning call it expects between reading and
  // writing on one stream.
  EXPECT_EQ(NvxPlatformFile_seek(f, 0, 0), 0);
  EXPECT_EQ(NvxPlatformFile_write("AB", 2, f), 2);
  EXPECT_EQ(NvxPlatformFile_close(f), 0);
  // The read-write mode does not empty the file: "AB" replaces "01" and the other eight bytes
  // stay.
  EXPECT_EQ(ReadFile(documents() + "/s.bin"), "AB23456789");

  f = NvxPlatformFile_open("s.bin", NVX_FILE_APPEND);
  ASSERT_NE(f, nullptr);
  EXPECT_EQ(NvxPlatformFile_write("!", 1, f), 1);
  NvxPlatformFile_close(f);
  EXPECT_EQ(ReadFile(documents() + "/s.bin"), "AB23456789!");
}

TEST_F(NvxFileTest, ReadLineExReportsTheLfAndLeavesTheFileAtTheNextLine) {
  WriteFile(documents() + "/l.txt", "abcdef\nxy\r\nlast\r\nz");
  NvxPlatformFile* f = NvxPlatformFile_open("l.txt", NVX_FILE_READ);
  ASSERT_NE(f, nullptr);
  struct Want {
    int status;
    std::string text;
    bool lf;
  };
  // A buffer of 4 takes pieces of 3 bytes. "abcdef" fills two pieces exactly, so its LF is not
  // seen until a third call, which gives an empty text with the LF flag set. "last" splits into
  // "las" and "t", and there the CR is dropped because it comes in the same piece as the LF. The
  // final "z" has no LF and still counts as a line; the end is reported by the call after it.
  const Want wants[] = {{NVX_OK, "abc", false},
                        {NVX_OK, "def", false},
                        {NVX_OK, "", true},
                        // The CR falls in a full piece and stays; the LF then ends an empty line.
                        {NVX_OK, "xy\r", false},
                        {NVX_OK, "", true},
                        {NVX_OK, "las", false},
                        {NVX_OK, "t", true},  // "t" CR LF
                        {NVX_OK, "z", false},
                        {NVX_END_OF_STREAM, "", false}};
  for (const Want& w : wants) {
    char buffer[4];
    int32_t length = -1;
    // Starts as the opposite of the wanted value, so a call that leaves the flag unset fails the
    // check.
    bool lf = !w.lf;
    EXPECT_EQ(NvxFile_readLineEx(f, buffer, 4, &length, &lf), w.status);
    EXPECT_EQ(std::string(buffer, size_t(length)), w.text);
    EXPECT_EQ(lf, w.lf) << w.text;
  }
  int32_t length = -1;
  // The file is at its end here, yet size 0 answers NVX_OK and not NVX_END_OF_STREAM, and the null
  // buffer is accepted.
  EXPECT_EQ(NvxFile_readLine(f, nullptr, 0, &length), NVX_OK);
  EXPECT_EQ(length, 0);
  NvxPlatformFile_close(f);
  EXPECT_EQ(NvxFile_readLine(nullptr, nullptr, 4, &length), NVX_FAILED);

  f = NvxPlatformFile_open("w.txt", NVX_FILE_WRITE);
  // Length -1 writes up to the terminator, null text writes a bare LF, and length 3 cuts "twoXX"
  // to "two".
  EXPECT_EQ(NvxFile_writeLine(f, "one", -1), NVX_OK);
  EXPECT_EQ(NvxFile_writeLine(f, nullptr, 0), NVX_OK);
  EXPECT_EQ(NvxFile_writeLine(f, "twoXX", 3), NVX_OK);
  NvxPlatformFile_close(f);
  EXPECT_EQ(ReadFile(documents() + "/w.txt"), "one\n\ntwo\n");
  EXPECT_EQ(NvxFile_writeLine(nullptr, "x", 1), NVX_FAILED);
}

TEST_F(NvxFileTest, WholeFileHelpers) {
  uint8_t* data = nullptr;
  int32_t length = -1;
  EXPECT_EQ(NvxFile_readAll("none.bin", &data, &length), NVX_NOT_FOUND);
  EXPECT_EQ(NvxFile_readAll("none.bin", nullptr, &length), NVX_INVALID_ARGUMENT);

  // An empty file is a success without an allocation, so callers must go by the status and the
  // length, not by the pointer.
  ASSERT_EQ(NvxFile_writeAll("empty.bin", "", 0, false), NVX_OK);
  EXPECT_EQ(NvxFile_readAll("empty.bin", &data, &length), NVX_OK);
  EXPECT_EQ(data, nullptr);
  EXPECT_EQ(length, 0);

  std::string big(100000, 'q');
  ASSERT_EQ(NvxFile_writeAll("~/Library/big.bin", big.data(), int32_t(big.size()), true), NVX_OK);
  ASSERT_EQ(NvxFile_readAll("~/Library/big.bin", &data, &length), NVX_OK);
  EXPECT_EQ(std::string(reinterpret_cast<char*>(data), size_t(length)), big);
  NvxMemory_free(data);
  EXPECT_EQ(NvxFile_size("~/Library/big.bin"), 100000);
  EXPECT_EQ(NvxFile_size("none.bin"), 0);
  EXPECT_TRUE(NvxFile_exists("~/Library/big.bin"));

  // Null data is refused when a length comes with it.
  EXPECT_EQ(NvxFile_writeAll("x.bin", nullptr, 1, false), NVX_INVALID_ARGUMENT);
  EXPECT_EQ(NvxFile_writeAll("~/Documents", "x", 1, false), NVX_WRITE_FAILED);  // a folder

  // The two paths have different forms, so this moves the file from the home's Library into
  // Documents.
  EXPECT_EQ(NvxFile_rename("~/Library/big.bin", "moved.bin", false), NVX_OK);
  EXPECT_FALSE(NvxFile_exists("~/Library/big.bin"));
  EXPECT_EQ(NvxFile_size("moved.bin"), 100000);
  // A failed rename removes the source when asked.
  EXPECT_EQ(NvxFile_rename("moved.bin", "nodir/deeper/x.bin", false), NVX_FAILED);
  EXPECT_TRUE(NvxFile_exists("moved.bin"));
  // With the flag set the contents are lost for good: the source is removed although no target was
  // made.
  EXPECT_EQ(NvxFile_rename("moved.bin", "nodir/deeper/x.bin", true), NVX_FAILED);
  EXPECT_FALSE(NvxFile_exists("moved.bin"));

  EXPECT_EQ(NvxFile_delete(nullptr), NVX_INVALID_ARGUMENT);
  EXPECT_EQ(NvxFile_delete("moved.bin"), NVX_FAILED);
  EXPECT_EQ(NvxFile_delete("empty.bin"), NVX_OK);
  EXPECT_FALSE(NvxFile_exists("empty.bin"));
}

TEST_F(NvxFileTest, AnAtomicWriteReplacesTheWholeFileForTheOwnerAlone) {
  ASSERT_EQ(NvxFile_writeAtomically("kept/a.bin", "old", 3), NVX_OK);  // its folder is made
  // Writing again over an existing file must replace it whole, with no byte of "old" left.
  ASSERT_EQ(NvxFile_writeAtomically("kept/a.bin", "newer", 5), NVX_OK);
  EXPECT_EQ(ReadFile(documents() + "/kept/a.bin"), "newer");
  struct stat st;
  ASSERT_EQ(stat((documents() + "/kept/a.bin").c_str(), &st), 0);
  // The mask keeps the permission bits; 0600 is read and write for the owner and nothing for the
  // others.
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  // Null data is fine with length 0 and makes an empty file; with length 1, further down, it is an
  // invalid argument.
  ASSERT_EQ(NvxFile_writeAtomically("kept/empty.bin", nullptr, 0), NVX_OK);
  EXPECT_EQ(ReadFile(documents() + "/kept/empty.bin"), "");

  EXPECT_EQ(NvxFile_writeAtomically("~/Documents", "x", 1), NVX_WRITE_FAILED);  // a folder
  EXPECT_TRUE(std::filesystem::is_directory(documents()));
  EXPECT_EQ(NvxFile_writeAtomically(nullptr, "x", 1), NVX_INVALID_ARGUMENT);
  EXPECT_EQ(NvxFile_writeAtomically("b.bin", nullptr, 1), NVX_INVALID_ARGUMENT);
  EXPECT_EQ(NvxFile_writeAtomically("b.bin", "x", -1), NVX_INVALID_ARGUMENT);
  EXPECT_FALSE(NvxFile_exists("b.bin"));
  // a.bin was written twice and empty.bin once, which makes two files. A temporary file left
  // beside them would raise the count to three.
  size_t entries = 0;
  for (const auto& entry : std::filesystem::directory_iterator(documents() + "/kept"))
    entries += entry.is_regular_file();
  EXPECT_EQ(entries, 2u) << "no temporary file is left";
}

TEST_F(NvxFileTest, UniqueNamesDifferEvenWhileTheClockStands) {
  // With the clock standing, each search starts from the same number, so the names can differ just
  // by counting past those already taken.
  sdk::Clock::useVirtualTime();
  std::set<std::string> names;
  for (int i = 0; i < 5; ++i) {
    char* path = nullptr;
    int32_t number = -1;
    ASSERT_EQ(NvxFile_makeUniqueNameEx("ds/", &path, &number), NVX_OK);
    std::string name(path);
    EXPECT_EQ(name.rfind("ds/file", 0), 0u) << name;
    EXPECT_EQ(name, "ds/file" + std::to_string(number));
    // Creating the file is what takes the name. Without it the next call would find the same
    // number free again.
    ASSERT_EQ(NvxFile_writeAll(path, "x", 1, false), NVX_OK);  // now taken
    names.insert(name);
    NvxMemory_free(path);
  }
  sdk::Clock::useRealTime();
  EXPECT_EQ(names.size(), 5u);

  char* path = nullptr;
  // A negative number keeps its sign in the name, and ParseNameNumber below reads such a name
  // back.
  ASSERT_EQ(NvxFile_composeName("p/", &path, -12), NVX_OK);
  EXPECT_STREQ(path, "p/file-12");
  NvxMemory_free(path);
}

// A name is taken by anything at its path: a link to nothing (which a write would follow
// out of the folder) and a folder count as much as a file.
TEST_F(NvxFileTest, UniqueNamesPassOverLinksAndFolders) {
  sdk::Clock::useVirtualTime();
  ASSERT_EQ(mkdir((documents() + "/u").c_str(), 0700), 0);
  char* path = nullptr;
  int32_t first = 0;
  // This call creates nothing; it reveals the number where the search starts. If that is 700, the
  // link takes 700 and the folder 701, so the second search has to answer 702.
  ASSERT_EQ(NvxFile_makeUniqueNameEx("u/", &path, &first), NVX_OK);
  NvxMemory_free(path);
  std::string folder = documents() + "/u/file";
  // The link's target does not exist, so a check that follows links would wrongly call this name
  // free.
  ASSERT_EQ(symlink((home() + "/elsewhere").c_str(), (folder + std::to_string(first)).c_str()), 0);
  ASSERT_EQ(mkdir((folder + std::to_string(first + 1)).c_str(), 0700), 0);
  int32_t number = 0;
  ASSERT_EQ(NvxFile_makeUniqueNameEx("u/", &path, &number), NVX_OK);
  EXPECT_EQ(number, first + 2);
  EXPECT_EQ(std::string(path), "u/file" + std::to_string(first + 2));
  NvxMemory_free(path);
  // A prefix outside the home names nothing.
  EXPECT_EQ(NvxFile_makeUniqueNameEx("../", &path, &number), NVX_FAILED);
  // path still held the address freed above, so null here shows that the failing call resets it.
  EXPECT_EQ(path, nullptr);
  sdk::Clock::useRealTime();
}

// A plain TEST without the temporary home, since parsing works on the text alone and touches no
// file.
TEST(NvxFileNameTest, ParseNameNumber) {
  struct Case {
    const char* name;
    int32_t length;
    int status;
    int32_t number;
  };
  // Parsing stops at the first character that is not part of the number and caps large values:
  // "file99999999999" gives 0x7FFFFFFF. "filex" succeeds with 0, so a 0 does not prove that digits
  // were there. In "file1234" with length 6 just "file12" is read, and with length 4 "file17" is
  // no more than the bare word, which fails.
  const Case cases[] = {
      {"file17", -1, NVX_OK, 17},   {"file17xyz", -1, NVX_OK, 17},
      {"file1234", 6, NVX_OK, 12},  // only the given length
      {"file-5", -1, NVX_OK, -5},   {"file99999999999", -1, NVX_OK, 0x7FFFFFFF},
      {"filex", -1, NVX_OK, 0},     {"file", -1, NVX_FAILED, 0},
      {"fil", -1, NVX_FAILED, 0},   {"File17", -1, NVX_FAILED, 0},
      {"file17", 4, NVX_FAILED, 0},
  };
  for (const Case& c : cases) {
    int32_t number = 0;
    EXPECT_EQ(NvxFile_parseNameNumber(c.name, c.length, &number), c.status) << c.name;
    if (c.status == NVX_OK) {
      EXPECT_EQ(number, c.number) << c.name;
    }
  }
  int32_t number;
  EXPECT_EQ(NvxFile_parseNameNumber(nullptr, -1, &number), NVX_INVALID_ARGUMENT);
}

TEST_F(NvxFileTest, ListingsFilterByKindAndDescribeItems) {
  WriteFile(documents() + "/list/b.txt", "bbbb");
  // Written after b.txt but expected before it, so the listing must sort by name and not follow
  // creation.
  WriteFile(documents() + "/list/a.txt", "a");
  std::filesystem::create_directories(documents() + "/list/sub");
  // Mode 0444 has no write bit at all, which is what the read-only flag checked below stands for.
  chmod((documents() + "/list/a.txt").c_str(), 0444);

  auto names = [](const char* path, int flags) {
    NvxFileListEntry* list = nullptr;
    // Starts at -1, so a successful call that leaves the count unset does not pass for a listing
    // of 0 items.
    int32_t count = -1;
    EXPECT_EQ(NvxFile_listDirectory(path, flags, &list, &count), NVX_OK);
    std::vector<std::string> out;
    for (int32_t i = 0; i < count; ++i) out.emplace_back(list[i].name, list[i].nameLength);
    NvxMemory_free(list);
    return out;
  };
  EXPECT_EQ(names("list", NVX_LIST_FOLDERS), std::vector<std::string>{"sub"});
  EXPECT_EQ(names("list", NVX_LIST_FILES), (std::vector<std::string>{"a.txt", "b.txt"}));
  EXPECT_EQ(names("list", NVX_LIST_FILES | NVX_LIST_FOLDERS), (std::vector<std::string>{"a.txt", "b.txt", "sub"}));
  // Asking for neither kind is a success with an empty list, not an error.
  EXPECT_EQ(names("list", 0), std::vector<std::string>{});
  NvxFileListEntry* list = nullptr;
  int32_t count = 0;
  EXPECT_EQ(NvxFile_listDirectory("nolist", NVX_LIST_FILES, &list, &count), NVX_NOT_FOUND);

  ASSERT_EQ(NvxFile_listDirectory("list", NVX_LIST_FILES | NVX_LIST_FOLDERS, &list, &count), NVX_OK);
  ASSERT_EQ(count, 3);
  // Items follow the name order: 0 is a.txt, 1 is b.txt and 2 is the folder. The two files are
  // compared with their exact flags, the folder by its own bit.
  EXPECT_EQ(list[0].flags, uint32_t(NVX_DIR_ENTRY_READ_ONLY));
  EXPECT_EQ(list[0].size, 1u);
  EXPECT_EQ(list[1].flags, 0u);
  EXPECT_EQ(list[1].size, 4u);
  EXPECT_EQ(list[2].flags & NVX_DIR_ENTRY_FOLDER, uint32_t(NVX_DIR_ENTRY_FOLDER));
  // The names lie in the same allocation as the entries, so this single call frees both, and no
  // name may be used after it.
  NvxMemory_free(list);

  // The platform flags are numbered the other way round from the list flags: NVX_DIR_FILES is 1,
  // but so is NVX_LIST_FOLDERS. Mixing the two sets would compile and swap files with folders.
  NvxPlatformDir* dir = NvxPlatformDir_open("~/Documents/list", NVX_DIR_FILES);
  ASSERT_NE(dir, nullptr);
  NvxPlatformDirEntry entry;
  ASSERT_EQ(NvxPlatformDir_read(dir, &entry), 0);
  EXPECT_STREQ(entry.name, "a.txt");
  EXPECT_EQ(std::string(entry.path), documents() + "/list/a.txt");
  // One billion seconds after 1970 falls in 2001, so this bound shows that a real time was filled
  // in, without depending on the current date.
  EXPECT_GT(entry.creationTime, 1000000000u);
  ASSERT_EQ(NvxPlatformDir_read(dir, &entry), 0);
  // The two files are used up and "sub" was filtered out by the flags, so the third read reports
  // the end.
  EXPECT_EQ(NvxPlatformDir_read(dir, &entry), 1);
  EXPECT_EQ(NvxPlatformDir_read(nullptr, &entry), 1);
  NvxPlatformDir_close(dir);
}

}  // namespace
