// Tests of the small value helpers: UTF conversions, trimming, time, GUIDs, file paths,
// file utilities and the at-exit manager.
#include <unistd.h>

#include <set>

#include <gtest/gtest.h>

#include "sdk/base/at_exit.h"
#include "sdk/base/bind.h"
#include "sdk/base/file_enumerator.h"
#include "sdk/base/file_path.h"
#include "sdk/base/file_util.h"
#include "sdk/base/guid.h"
#include "sdk/base/string_util.h"
#include "sdk/base/time.h"
#include "sdk/base/utf_string_conversions.h"
#include "sdk/foundation/clock.h"

namespace base {
namespace {

// Runs one table through both UTF8ToUTF16 and IsStringUTF8, so the converter's verdict and the
// checker's must agree. Bad input still yields text: the converter returns false but fills the
// output with U+FFFD in place of what it could not decode.
TEST(UTFConversionTest, ValidAndInvalidInput) {
  struct Case {
    std::string utf8;
    string16 utf16;
    bool valid;
  };
  // Literals are split after escapes such as "\xFF" because a hex escape takes in each hex digit
  // that follows, and a "b" or "c" would join it. In the failing rows each undecodable byte gives
  // its own U+FFFD: three for the encoded surrogate, two for the truncated three-byte sequence.
  const Case cases[] = {
      {"", u"", true},
      {"abc", u"abc", true},
      {"\xC3\xA9\xE4\xB8\xAD", u"\u00e9\u4e2d", true},
      {"\xF0\x9F\x98\x80", u"\U0001F600", true},
      {"a\xFF"
       "b",
       u"a\uFFFD"
       "b",
       false},                                         // not a UTF-8 byte
      {"\xC0\xAF", u"\uFFFD\uFFFD", false},            // overlong
      {"\xED\xA0\x80", u"\uFFFD\uFFFD\uFFFD", false},  // encoded surrogate
      {"\xE4\xB8", u"\uFFFD\uFFFD", false},            // cut short
      {"ab\xC3\xA9"
       "cd\xE4\xB8\xAD"
       "ef",
       u"ab\u00e9cd\u4e2d"
       "ef",
       true},  // ASCII runs around others
      {"\xC3"
       "abc",
       u"\uFFFD"
       "abc",
       false},  // ASCII after a cut lead byte
  };
  for (const Case& c : cases) {
    string16 out;
    EXPECT_EQ(UTF8ToUTF16(c.utf8.data(), c.utf8.size(), &out), c.valid) << c.utf8;
    EXPECT_EQ(out, c.utf16) << c.utf8;
    EXPECT_EQ(IsStringUTF8(c.utf8), c.valid);
  }
  std::string out8;
  // A high surrogate followed by "y" has no partner, so it becomes U+FFFD, whose UTF-8 form is EF
  // BF BD, and the result is false. A proper pair, as in the last check, becomes one four-byte
  // sequence.
  const string16 lone = u"x\xD800y";
  EXPECT_FALSE(UTF16ToUTF8(lone.data(), lone.size(), &out8));
  EXPECT_EQ(out8, "x\xEF\xBF\xBDy");
  EXPECT_EQ(UTF16ToUTF8(u"\U0001F600\u00e9"), "\xF0\x9F\x98\x80\xC3\xA9");
}

// The return value tells which ends lost characters. U+3000 and U+00A0 count as whitespace, while
// the space inside "Foo Bar" stays.
TEST(StringUtilTest, TrimsUnicodeWhitespace) {
  string16 out;
  EXPECT_EQ(TrimWhitespace(u"\u3000 \tFoo Bar\u00a0\n", TRIM_ALL, &out), TRIM_ALL);
  EXPECT_EQ(out, u"Foo Bar");
  // Only the start is asked for, so the trailing space is kept and not reported.
  EXPECT_EQ(TrimWhitespace(u"  x ", TRIM_LEADING, &out), TRIM_LEADING);
  EXPECT_EQ(out, u"x ");
  // A string of nothing but whitespace becomes empty and reports both ends as trimmed.
  EXPECT_EQ(TrimWhitespace(u"   ", TRIM_ALL, &out), TRIM_ALL);
  EXPECT_EQ(out, u"");
}

TEST(TimeTest, ReadsTheProcessClockAndConvertsExactly) {
  // The fraction .25 is exact in binary, so the microsecond and millisecond values below can be
  // compared for equality without a tolerance.
  sdk::Clock::useVirtualTime(1388534400.25);  // 2014-01-01 00:00:00.25 UTC
  const Time t = Time::Now();
  EXPECT_EQ((t - Time::UnixEpoch()).InMicroseconds(), 1388534400250000LL);
  EXPECT_EQ(t.ToJavaTime(), 1388534400250LL);
  const TimeTicks ticks = TimeTicks::Now();
  // One advance moves both wall time and ticks: 2.5 s shows up as 2500 ms in each.
  sdk::Clock::advance(2.5);
  EXPECT_EQ((Time::Now() - t).InMilliseconds(), 2500);
  EXPECT_EQ((TimeTicks::Now() - ticks).InMilliseconds(), 2500);
  // The virtual clock is process-wide, so it is put back before other tests read the time.
  sdk::Clock::useRealTime();

  EXPECT_TRUE(Time().is_null());
  EXPECT_FALSE(Time::UnixEpoch().is_null());
  // Zero seconds maps to the null Time, not to 1970; UnixEpoch() is a real, non-null moment.
  EXPECT_EQ(Time::FromDoubleT(0), Time());
  // -1500 ms is -1.5 s, which becomes -2 here, whereas the -1.999 ms delta below becomes -1.
  // Points in time and durations round negative values differently.
  EXPECT_EQ(Time::FromJavaTime(-1500).ToTimeT(), -2);  // floor for times before 1970
  EXPECT_EQ(TimeDelta::FromDays(31).InSeconds(), 31 * 86400);
  EXPECT_EQ(TimeDelta::FromMicroseconds(-1999).InMilliseconds(), -1);  // toward zero
}

TEST(TimeTest, LocalMidnightIsTheStartOfTheLocalDay) {
  // This is 12:34:56 UTC.
  const Time t = Time::FromTimeT(1388579696);  // a moment on 2014-01-01 in most zones
  const Time midnight = t.LocalMidnight();
  EXPECT_LE(midnight, t);
  // The bound is 25 hours, not 24, because a day on which clocks go back an hour lasts that long.
  EXPECT_LT(t - midnight, TimeDelta::FromHours(25));
  time_t m = midnight.ToTimeT();
  struct tm local;
  // Reading the result back through the machine's own zone keeps the test from assuming a
  // particular one.
  localtime_r(&m, &local);
  EXPECT_EQ(local.tm_hour, 0);
  EXPECT_EQ(local.tm_min, 0);
  EXPECT_EQ(local.tm_sec, 0);
}

TEST(GUIDTest, FormatAndUniqueness) {
  // The first word supplies the first 16 hex digits (groups of 8, 4 and 4), the second the
  // remaining 16 (4 and 12).
  EXPECT_EQ(RandomDataToGUIDString(0x0123456789ABCDEFULL, 0xFEDCBA9876543210ULL),
            "01234567-89AB-CDEF-FEDC-BA9876543210");
  std::set<std::string> seen;
  for (int i = 0; i < 100; ++i) {
    const std::string g = GenerateGUID();
    // 32 hex digits and 4 hyphens; letters must be upper case.
    ASSERT_EQ(g.size(), 36u);
    for (size_t k = 0; k < g.size(); ++k) {
      if (k == 8 || k == 13 || k == 18 || k == 23) {
        ASSERT_EQ(g[k], '-');
      } else {
        ASSERT_TRUE(isdigit(g[k]) || (g[k] >= 'A' && g[k] <= 'F')) << g;
      }
    }
    seen.insert(g);
  }
  // A repeated GUID would leave the set smaller than the number generated.
  EXPECT_EQ(seen.size(), 100u);
}

TEST(FilePathTest, ComponentOperations) {
  struct Case {
    const char* path;
    const char* dir;
    const char* base;
    const char* ext;
    const char* no_ext;
  };
  // Only the last dot starts an extension, and its case is kept. "/a/b/" has no extension, so
  // RemoveExtension returns it unchanged, trailing separator included.
  const Case cases[] = {
      {"/a/b/c.txt", "/a/b", "c.txt", ".txt", "/a/b/c"},
      {"/a/b/", "/a", "b", "", "/a/b/"},
      {"c", ".", "c", "", "c"},
      {"/", "/", "/", "", "/"},
      {"/x/archive.tar.MHTML", "/x", "archive.tar.MHTML", ".MHTML", "/x/archive.tar"},
      {"/x/..", "/x", "..", "", "/x/.."},
      {"/x/file1", "/x", "file1", "", "/x/file1"},
  };
  for (const Case& c : cases) {
    FilePath p(c.path);
    EXPECT_EQ(p.DirName().value(), c.dir) << c.path;
    EXPECT_EQ(p.BaseName().value(), c.base) << c.path;
    EXPECT_EQ(p.Extension(), c.ext) << c.path;
    EXPECT_EQ(p.RemoveExtension().value(), c.no_ext) << c.path;
  }
  EXPECT_EQ(FilePath("/a/").Append("b").value(), "/a/b");
  EXPECT_EQ(FilePath("/a").Append("b/c").value(), "/a/b/c");

  FilePath rel;
  // The relative part is appended to rel, which must therefore start empty to give just
  // "x/y.mhtml".
  EXPECT_TRUE(FilePath("/docs/saved").AppendRelativePath(FilePath("/docs/saved/x/y.mhtml"), &rel));
  EXPECT_EQ(rel.value(), "x/y.mhtml");
  // Whole components are compared, so sharing the leading characters "saved" does not make a
  // parent.
  EXPECT_FALSE(FilePath("/docs/saved").IsParent(FilePath("/docs/savedpages/y")));
  EXPECT_FALSE(FilePath("/docs/saved").IsParent(FilePath("/docs/saved")));
  std::vector<std::string> parts;
  FilePath("/var//Applications/App/x").GetComponents(&parts);
  EXPECT_EQ(parts, std::vector<std::string>({"/", "var", "Applications", "App", "x"}));
  EXPECT_TRUE(FilePath("/a/../b").ReferencesParent());
  EXPECT_FALSE(FilePath("/a/..b").ReferencesParent());
}

TEST(FileUtilTest, WriteReadEnumerateMoveDelete) {
  // mkdtemp writes the chosen name over the X's, so this must be a writable array and is read only
  // after the call.
  char tmpl[] = "/tmp/zarvo-fu-XXXXXX";
  ASSERT_TRUE(mkdtemp(tmpl));
  const FilePath dir(tmpl);
  const FilePath sub = dir.Append("sub/deeper");
  ASSERT_TRUE(CreateDirectory(sub));
  // The explicit length keeps the NUL and the "y"; without it the string would end at "x".
  const std::string data("x\0y", 3);
  EXPECT_EQ(WriteFile(dir.Append("f1"), data.data(), 3), 3);
  EXPECT_EQ(WriteFile(sub.Append("f2"), "z", 1), 1);
  std::string read;
  ASSERT_TRUE(ReadFileToString(dir.Append("f1"), &read));
  EXPECT_EQ(read, data);
  EXPECT_FALSE(ReadFileToString(dir.Append("missing"), &read));

  std::set<std::string> flat, deep;
  FileEnumerator files(dir, false, FileEnumerator::FILES);
  for (FilePath p = files.Next(); !p.empty(); p = files.Next()) flat.insert(p.value());
  EXPECT_EQ(flat, std::set<std::string>({dir.Append("f1").value()}));
  FileEnumerator all(dir, true, FileEnumerator::FILES | FileEnumerator::DIRECTORIES);
  for (FilePath p = all.Next(); !p.empty(); p = all.Next()) deep.insert(p.value());
  // The four are f1, sub, sub/deeper and sub/deeper/f2.
  EXPECT_EQ(deep.size(), 4u);

  // Refused because of the "..", which leaves f1 in place for the next move.
  EXPECT_FALSE(Move(dir.Append("f1"), dir.Append("../escape")));
  EXPECT_TRUE(Move(dir.Append("f1"), sub.Append("f1")));
  EXPECT_FALSE(PathExists(dir.Append("f1")));
  EXPECT_TRUE(PathExists(sub.Append("f1")));
  EXPECT_FALSE(DeleteFile(dir.Append("sub"), false));  // not empty
  // Deleting something that does not exist counts as success.
  EXPECT_TRUE(DeleteFile(dir.Append("nothing-here"), false));
  // Links and ".." resolve to the real place; a missing file has no absolute path.
  ASSERT_EQ(symlink(sub.value().c_str(), dir.Append("link").value().c_str()), 0);
  // Expected paths are built from the resolved folder, since the temporary folder may itself lie
  // behind a link.
  const FilePath real_sub = MakeAbsoluteFilePath(sub);
  ASSERT_FALSE(real_sub.empty());
  EXPECT_EQ(MakeAbsoluteFilePath(dir.Append("link/f1")), real_sub.Append("f1"));
  EXPECT_EQ(MakeAbsoluteFilePath(dir.Append("sub/deeper/../deeper/f1")), real_sub.Append("f1"));
  EXPECT_TRUE(MakeAbsoluteFilePath(dir.Append("link/missing")).empty());
  EXPECT_TRUE(DeleteFile(dir, true));
  EXPECT_FALSE(DirectoryExists(dir));
}

int g_at_exit_order = 0;
// Numbers start at 1, so a slot still holding 0 means its callback did not run.
void RecordOrder(void* slot) { *static_cast<int*>(slot) = ++g_at_exit_order; }

TEST(AtExitManagerTest, RunsCallbacksInReverseOrder) {
  g_at_exit_order = 0;
  int first = 0, second = 0, task = 0;
  {
    // The inner scope destroys the manager before the checks, and its destruction runs the
    // callbacks. The slots are declared outside so that they outlive it.
    AtExitManager manager;
    AtExitManager::RegisterCallback(&RecordOrder, &first);
    AtExitManager::RegisterCallback(&RecordOrder, &second);
    // Tasks and plain callbacks share one order: this one is registered last and so runs first.
    AtExitManager::RegisterTask(Bind(&RecordOrder, &task));
  }
  EXPECT_EQ(task, 1);
  EXPECT_EQ(second, 2);
  EXPECT_EQ(first, 3);
}

}  // namespace
}  // namespace base
