// The stream, data-store, HMAC and resource natives, driven through the real VM and host
// by assembled programs that forward their arguments to one native each.
#include <cstring>
#include <string>
#include <vector>

#include "runtime/natives/nvx_native_ids.h"
#include "runtime/natives/nvx_vm_resource_format.h"
#include "runtime/natives/nvx_vm_string.h"
#include "runtime/natives/testing/nvx_native_args_test_host.h"

namespace {

using nvx_test::Arg;
using nvx_test::B;
using nvx_test::BigEndian;
using nvx_test::CallResult;
using nvx_test::Hex;
using nvx_test::I;
using nvx_test::Null;
using nvx_test::R;
using nvx_test::Repeat;
using nvx_test::S;

// Each test calls Native with an id and its arguments, the receiver last, and checks the exception
// code (0 for none), the raw value or the bytes. Keep holds a returned object so that Kept can
// pass it to later calls, and a new Keep takes the place of the one before.
class NativeStreamsTest : public nvx_test::NativeArgsTest {
 protected:
  // Boots one forwarding program for each id from -272 to -246 except -248, and for -215, the
  // HMAC. It has to run before the first Native call of a test.
  void BootAll() {
    std::vector<int32_t> ids = {-215};
    for (int32_t id = -272; id <= -246; id++)
      if (id != -248) ids.push_back(id);
    BootForwards(ids);
  }

  // "resource.dat" with a header block and entries of these contents.
  void WriteResources(const std::string& header, const std::vector<std::string>& entries,
                      const std::vector<uint32_t>& sizes = {}) {
    // The layout is a two-byte header length, the header, a two-byte entry count, six index bytes
    // for each entry (number and size) and then the contents. With "abc" and "defgh" that makes 2
    // + 2 + 12 + 8 = 24 bytes.
    std::string file = BigEndian(header.size(), 2) + header + BigEndian(entries.size(), 2);
    // A given size replaces the true one in the index alone, while the contents are written in
    // full below. So the index can lie about an entry; entries past the end of sizes keep their
    // real length.
    for (size_t i = 0; i < entries.size(); i++)
      file += BigEndian(i, 2) + BigEndian(i < sizes.size() ? sizes[i] : entries[i].size(), 4);
    for (const std::string& e : entries) file += e;
    WriteFile(bundle() + "/resource.dat", file);
  }
};

// ---- Resources ----

TEST_F(NativeStreamsTest, ResourceEntriesByNumber) {
  BootAll();
  WriteResources("", {"abc", "defgh"});
  // Entry 1 begins after the 2 + 2 + 12 bytes of header and index and the 3 of entry 0.
  EXPECT_EQ(nvx_resource_format::DataStart(0, 2) + 3, 19);
  // The rows expect the low 15 bits to choose the entry: 32769 is 0x8001 and 65537 is 0x10001, so
  // both mean entry 1, and 32768 means entry 0. By the same rule 65535 becomes 32767, which the
  // index lacks.
  struct {
    int32_t n;
    std::string bytes;
  } rows[] = {{0, "abc"}, {1, "defgh"}, {32769, "defgh"}, {65537, "defgh"}, {32768, "abc"}};
  for (const auto& row : rows) EXPECT_EQ(Bytes(Native(-246, {I(row.n)})), row.bytes) << row.n;
  // Numbers the index does not hold raise the I/O exception, not garbage.
  for (int32_t n : {2, 3, 32767, 65535}) EXPECT_EQ(Native(-246, {I(n)}).exception, 33) << n;
}

TEST_F(NativeStreamsTest, ResourceWithHeaderAndLyingIndex) {
  BootAll();
  // The three header bytes move the index and the data, which begins at 2 + 3 + 2 + 18 = 25. Entry
  // 2 begins at 27, since the empty entry before it adds nothing.
  WriteResources("HDR", {"12", "", "3456"});
  EXPECT_EQ(Bytes(Native(-246, {I(0)})), "12");
  EXPECT_EQ(Bytes(Native(-246, {I(1)})), "<null>");  // an empty entry is the null array
  EXPECT_EQ(Bytes(Native(-246, {I(2)})), "3456");
  // An index that claims more data than the file holds, and sizes past 31 bits.
  WriteResources("", {"ab", "cd"}, {2, 3});
  // Only the last entry is short, claiming three bytes where two are left, so entry 0 must still
  // read normally.
  EXPECT_EQ(Bytes(Native(-246, {I(0)})), "ab");
  EXPECT_EQ(Native(-246, {I(1)}).exception, 33);
  EXPECT_EQ(Native(-247, {I(1)}).exception, 33);
  WriteResources("", {"ab", "cd"}, {0x80000000u, 2});
  EXPECT_EQ(Native(-246, {I(0)}).exception, 33);
  // Entry 1 has an honest size but fails too: its place is the sum of the sizes before it, and
  // that already passes 31 bits.
  EXPECT_EQ(Native(-246, {I(1)}).exception, 33);
  // A file cut inside its index.
  WriteFile(bundle() + "/resource.dat", BigEndian(0, 2) + BigEndian(5, 2) + BigEndian(0, 2));
  // The count promises five entries, but the file ends after the two number bytes of the first, so
  // even entry 0 has no size to read.
  EXPECT_EQ(Native(-246, {I(0)}).exception, 33);
  std::remove((bundle() + "/resource.dat").c_str());
  EXPECT_EQ(Native(-246, {I(0)}).exception, 33);
  EXPECT_EQ(Native(-247, {I(0)}).exception, 33);
}

TEST_F(NativeStreamsTest, ResourceStreamReadsOnPastItsEntry) {
  BootAll();
  WriteResources("", {"ab", "\x01\x02\x03"});
  Keep(Native(-247, {I(0)}));
  EXPECT_EQ(Native(-252, {Kept()}).value, 'a');
  EXPECT_EQ(Native(-252, {Kept()}).value, 'b');
  // The stream starts at entry 0 but is bounded by the end of the file, not of the entry. After
  // "ab" the short takes 01 02 from entry 1 and the next byte is 03; only then is the data at its
  // end.
  EXPECT_EQ(Native(-253, {Kept()}).value, 0x0102);
  EXPECT_EQ(Native(-252, {Kept()}).value, 3);
  CallResult end = Native(-252, {Kept()});
  EXPECT_EQ(end.exception, 34);
}

// ---- Streams ----

TEST_F(NativeStreamsTest, OutputStreamWritesBigEndianValues) {
  BootAll();
  Keep(Native(-257, {S("out/values.bin")}));
  dovra_ref_t big = 0;
  // The low word comes first, so these two halves make 0x0123456789ABCDEF.
  ASSERT_EQ(dovra_new_long(vm(), int32_t(0x89ABCDEF), 0x01234567, &big), nullptr);
  EXPECT_EQ(Native(-260, {I(511), Kept()}).exception, 0);    // the low byte: FF
  EXPECT_EQ(Native(-261, {I(65536), Kept()}).exception, 0);  // the low 16 bits: 00 00
  EXPECT_EQ(Native(-262, {I(-2), Kept()}).exception, 0);
  EXPECT_EQ(Native(-263, {R(big), Kept()}).exception, 0);
  // The length prefix counts encoded bytes, not characters: two characters take three bytes here,
  // so 00 03 goes before them.
  EXPECT_EQ(Native(-264, {S("h\xC3\xA9"), Kept()}).exception, 0);
  EXPECT_EQ(Native(-258, {B("xyz12"), I(1), I(3), Kept()}).exception, 0);
  EXPECT_EQ(Native(-259, {Kept()}).exception, 0);
  EXPECT_EQ(Native(-259, {Kept()}).exception, 0);  // a second close does nothing
  // The file holds nothing but the values in call order, 1 + 2 + 4 + 8 + 2 + 3 + 3 = 23 bytes,
  // with no marks between them. The last three are the range of the raw write, offset 1 and count
  // 3 of "xyz12".
  EXPECT_EQ(ReadFile(documents() + "/out/values.bin"), "\xFF" + std::string(2, '\0') + "\xFF\xFF\xFF\xFE" +
                                                           BigEndian(0x0123456789ABCDEFull, 8) + BigEndian(3, 2) +
                                                           "h\xC3\xA9" + "yz1");
  // A closed stream is an empty receiver.
  EXPECT_EQ(Native(-260, {I(1), Kept()}).exception, 28);
}

TEST_F(NativeStreamsTest, OutputStreamRefusals) {
  BootAll();
  EXPECT_EQ(Native(-257, {Null()}).exception, 28);
  // Paths that would leave the application's folders cannot be opened.
  for (const char* path : {"../escape.bin", "~/../escape.bin", "/etc/zarvo-escape", "a/%2e%2e/%2e%2e/escape.bin"})
    EXPECT_EQ(Native(-257, {S(path)}).exception, 33) << path;
  Keep(Native(-257, {S("refusals.bin")}));
  // Negative numbers raise 26, ranges past the five bytes 23. An empty range right at the end, {5,
  // 0}, is allowed. INT32_MAX + 2 would wrap to a negative 32-bit sum, so the bound check must not
  // rest on such an addition.
  struct {
    int32_t offset, count, exception;
  } writes[] = {{-1, 1, 26}, {0, -1, 26}, {0, 6, 23}, {5, 1, 23}, {4, 1, 0}, {5, 0, 0}, {INT32_MAX, 2, 23}};
  for (const auto& w : writes)
    EXPECT_EQ(Native(-258, {B("abcde"), I(w.offset), I(w.count), Kept()}).exception, w.exception)
        << w.offset << " " << w.count;
  EXPECT_EQ(Native(-258, {Null(), I(0), I(0), Kept()}).exception, 28);
  EXPECT_EQ(Native(-264, {Null(), Kept()}).exception, 28);
  EXPECT_EQ(Native(-263, {Null(), Kept()}).exception, 28);
  // 40,000 bytes do not fit the 16-bit length: refused, nothing written.
  EXPECT_EQ(Native(-264, {S(Repeat('q', 40000)), Kept()}).exception, 26);
  // 32767 is 0x7FFF, a length with the top bit clear. The reading native refuses 0x8000 with the
  // same code 26, so both directions keep to one limit.
  EXPECT_EQ(Native(-264, {S(Repeat('q', 32767)), Kept()}).exception, 0);
  EXPECT_EQ(Native(-259, {Kept()}).exception, 0);
  std::string written = ReadFile(documents() + "/refusals.bin");
  // The "e" comes from the row {4, 1}, the one range of the table that is accepted and not empty.
  // Any byte left by a refused call would show up here.
  EXPECT_EQ(written, "e" + BigEndian(32767, 2) + Repeat('q', 32767));
  // A stream object of the other class, or none, is no receiver.
  EXPECT_EQ(Native(-260, {I(1), Null()}).exception, 28);
  EXPECT_EQ(Native(-252, {Null()}).exception, 28);
}

// The I/O exceptions the natives raise are objects of a native class whose first word is
// their message, none here: their deaths must leave the kept stream's native alone.
TEST_F(NativeStreamsTest, KeptStreamOutlivesTheExceptionsRaisedBesideIt) {
  BootAll();
  Keep(Native(-257, {S("kept.bin")}));
  for (int i = 0; i < 3; i++) EXPECT_EQ(Native(-257, {S("../escape.bin")}).exception, 33);
  // The collection is what brings about the deaths of the exception objects while the stream is
  // still held. Without it the write below could succeed before any of them had been finalised,
  // and the test would prove nothing.
  ASSERT_EQ(dovra_gc(vm(), 0), nullptr);
  EXPECT_EQ(Native(-260, {I('k'), Kept()}).exception, 0);
  EXPECT_EQ(Native(-259, {Kept()}).exception, 0);
  EXPECT_EQ(ReadFile(documents() + "/kept.bin"), "k");
}

TEST_F(NativeStreamsTest, DataStoreStreamsRoundTripAndEndOfData) {
  BootAll();
  Keep(Native(-268, {I(0x105), S("values")}));      // namespace 5: the low byte
  EXPECT_EQ(Native(-252, {Kept()}).exception, 28);  // an output stream is no input receiver
  EXPECT_EQ(Native(-260, {I(0x1F0), Kept()}).exception, 0);
  EXPECT_EQ(Native(-261, {I(-3), Kept()}).exception, 0);
  EXPECT_EQ(Native(-262, {I(123456789), Kept()}).exception, 0);
  dovra_ref_t big = 0;
  // Low word -1 and high word INT32_MIN make 0x80000000FFFFFFFF. The halves differ, so a swap of
  // the two words on the way out or back cannot go unnoticed.
  ASSERT_EQ(dovra_new_long(vm(), -1, INT32_MIN, &big), nullptr);
  EXPECT_EQ(Native(-263, {R(big), Kept()}).exception, 0);
  EXPECT_EQ(Native(-264, {S("t\xC3\xA9xt"), Kept()}).exception, 0);
  EXPECT_EQ(Native(-264, {S(""), Kept()}).exception, 0);
  EXPECT_EQ(Native(-258, {B("raw"), I(0), I(3), Kept()}).exception, 0);
  // Nothing is stored before the stream is closed.
  EXPECT_EQ(Native(-271, {I(5), S("values")}).value, 0);
  EXPECT_EQ(Native(-259, {Kept()}).exception, 0);
  EXPECT_EQ(Native(-271, {I(5), S("values")}).value, 1);

  // The stored bytes carry no type marks, so the reads have to follow the order of the writes:
  // byte, short, int, long, two texts, then three raw bytes.
  Keep(Native(-265, {I(5), S("values")}));
  EXPECT_EQ(Native(-252, {Kept()}).value, -16);  // 0xF0 as a signed byte
  EXPECT_EQ(Native(-253, {Kept()}).value, -3);
  EXPECT_EQ(Native(-254, {Kept()}).value, 123456789);
  CallResult l = Native(-255, {Kept()});
  // The value is used as a reference to a long object next, which makes sense only when nothing
  // was raised.
  ASSERT_EQ(l.exception, 0);
  EXPECT_EQ(dovra_long_value(vm(), dovra_ref_t(l.value)), int64_t(0x80000000FFFFFFFFull));
  EXPECT_EQ(Text(dovra_ref_t(Native(-256, {Kept()}).value)), "t\xC3\xA9xt");
  EXPECT_EQ(Text(dovra_ref_t(Native(-256, {Kept()}).value)), "");
  // read gives what is there, skip what it could.
  EXPECT_EQ(Native(-250, {I(0), Kept()}).value, 0);
  EXPECT_EQ(Native(-250, {I(-4), Kept()}).value, 0);
  // Four bytes are asked for and the three of "raw" are left, so the answer is 3. It also shows
  // that the skips by 0 and -4 did not move the stream.
  EXPECT_EQ(Native(-249, {B("....."), I(1), I(4), Kept()}).value, 3);
  // At the end of the data the bulk read answers 0 and raises nothing, unlike the typed readers
  // below.
  EXPECT_EQ(Native(-249, {B("....."), I(0), I(5), Kept()}).value, 0);
  // At the end: the typed readers raise end of file, readUTF8 answers null.
  for (int32_t id : {-252, -253, -254, -255}) EXPECT_EQ(Native(id, {Kept()}).exception, 34) << id;
  CallResult text = Native(-256, {Kept()});
  EXPECT_EQ(text.exception, 0);
  // A null reference without an exception marks the end, while a stored empty text came back above
  // as a real string. A caller can therefore tell the two apart.
  EXPECT_EQ(text.value, 0);
  EXPECT_EQ(Native(-251, {Kept()}).exception, 0);
  EXPECT_EQ(Native(-256, {Kept()}).exception, 28);
}

TEST_F(NativeStreamsTest, ReadChecksItsRangeAndShortData) {
  BootAll();
  // A text whose length says 0x8000 and one that ends inside its bytes, then 3 bytes.
  WriteResources("", {BigEndian(0x8000, 2), BigEndian(5, 2) + "ab", "xyz"});
  Keep(Native(-247, {I(0)}));
  EXPECT_EQ(Native(-256, {Kept()}).exception, 26);
  Keep(Native(-247, {I(2)}));
  // The array has four bytes, so {3, 2} ends one past it. A negative count raises 26 as in the
  // write native, but a negative offset raises 23 here and 26 there.
  struct {
    int32_t offset, count, exception;
  } reads[] = {{0, -1, 26}, {-1, 1, 23}, {3, 2, 23}, {0, 5, 23}, {INT32_MAX, 1, 23}};
  for (const auto& r : reads)
    EXPECT_EQ(Native(-249, {B("...."), I(r.offset), I(r.count), Kept()}).exception, r.exception)
        << r.offset << " " << r.count;
  EXPECT_EQ(Native(-249, {Null(), I(0), I(1), Kept()}).exception, 28);
  // All three bytes of the entry are still there, so the refused reads before this one consumed
  // nothing.
  CallResult ok = Native(-249, {B("...."), I(1), I(3), Kept()});
  EXPECT_EQ(ok.value, 3);
  // In the first file "xyz" follows this text, and as streams read on past their entry, its five
  // bytes would be found as "abxyz". Here it is the last entry and the data stops after two bytes.
  // That short read raises 33, not the 34 of the typed readers.
  WriteResources("", {BigEndian(5, 2) + "ab"});
  Keep(Native(-247, {I(0)}));
  EXPECT_EQ(Native(-256, {Kept()}).exception, 33);
}

// ---- Data store ----

TEST_F(NativeStreamsTest, DataStoreRecords) {
  BootAll();
  EXPECT_EQ(Bytes(Native(-266, {I(3), S("absent")})), "<null>");
  // An absent record gives a null stream and no exception, so the program has to test the
  // reference before it uses it.
  EXPECT_EQ(Native(-265, {I(3), S("absent")}).value, 0);
  EXPECT_EQ(Native(-265, {I(3), S("absent")}).exception, 0);
  EXPECT_EQ(Native(-269, {I(3), S("a.record"), B("value")}).exception, 0);
  EXPECT_EQ(Bytes(Native(-266, {I(3), S("a.record")})), "value");
  EXPECT_EQ(Bytes(Native(-266, {I(0x303), S("a.record")})), "value");  // the low byte
  EXPECT_EQ(Bytes(Native(-266, {I(4), S("a.record")})), "<null>");
  // A long name travels through more than the small buffer.
  std::string longName = "name-" + Repeat('n', 200);
  EXPECT_EQ(Native(-269, {I(3), S(longName), B(Repeat('v', 1000))}).exception, 0);
  EXPECT_EQ(Bytes(Native(-266, {I(3), S(longName)})), Repeat('v', 1000));
  // An empty value: stored, and read back as the null array.
  EXPECT_EQ(Native(-269, {I(3), S("empty"), Null()}).exception, 0);
  EXPECT_EQ(Native(-271, {I(3), S("empty")}).value, 1);
  EXPECT_EQ(Bytes(Native(-266, {I(3), S("empty")})), "<null>");
  EXPECT_EQ(Native(-267, {I(3), S("a.record"), Null()}).value, 0);  // never delayed
  EXPECT_EQ(Native(-267, {I(3), S("a.record"), Null()}).kind, 1);
  EXPECT_EQ(Native(-270, {I(3), S("a.record")}).exception, 0);
  EXPECT_EQ(Native(-270, {I(3), S("a.record")}).exception, 0);  // failures are not reported
  EXPECT_EQ(Native(-271, {I(3), S("a.record")}).value, 0);
  // removeAll takes only namespaces that fit a byte.
  EXPECT_EQ(Native(-272, {I(0x103)}).exception, 0);
  EXPECT_EQ(Native(-272, {I(-253)}).exception, 0);
  EXPECT_EQ(Native(-271, {I(3), S(longName)}).value, 1);
  EXPECT_EQ(Native(-272, {I(3)}).exception, 0);
  EXPECT_EQ(Native(-271, {I(3), S(longName)}).value, 0);
  EXPECT_EQ(Native(-271, {I(3), S("empty")}).value, 0);
}

TEST_F(NativeStreamsTest, DataStoreRefusesBadNames) {
  BootAll();
  // A name is refused when it is empty or contains a slash, a backslash or two dots in a row, even
  // inside a word as in "x..y". A single dot is fine, as "a.record" shows in the test above.
  struct {
    Arg name;
    int32_t exception;
  } rows[] = {{S(""), 26}, {S("a/b"), 26}, {S(".."), 26}, {S("x..y"), 26}, {S("a\\b"), 26}, {Null(), 28}};
  for (const auto& row : rows) {
    for (int32_t id : {-265, -266, -268, -270, -271})
      EXPECT_EQ(Native(id, {I(1), row.name}).exception, row.exception) << id << " " << row.name.bytes;
    EXPECT_EQ(Native(-269, {I(1), row.name, B("v")}).exception, row.exception) << row.name.bytes;
  }
  // A string where a byte[] is due raises 28, the code of a null array, just as
  // NvxNative_checkByteArray answers for both.
  EXPECT_EQ(Native(-269, {I(1), S("ok"), S("not bytes")}).exception, 28);
}

// ---- HMAC ----

TEST_F(NativeStreamsTest, HmacSha256MatchesTheStandardVectors) {
  BootAll();
  std::string key4;
  for (int i = 1; i <= 25; i++) key4 += char(i);
  // These are the published HMAC-SHA-256 vectors. The 131-byte keys are longer than the 64-byte
  // block of SHA-256 and so are hashed before use, a path the short keys don't take.
  struct {
    std::string key, data, mac;
  } rows[] = {
      {Repeat('\x0b', 20), "Hi There", "b0344c61d8db38535ca8afceaf0bf12b881dc200c9833da726e9376c2e32cff7"},
      {"Jefe", "what do ya want for nothing?", "5bdcc146bf60754e6a042426089575c75a003f089d2739839dec58b964ec3843"},
      {Repeat('\xaa', 20), Repeat('\xdd', 50), "773ea91e36800e46854db8ebd09181a72959098b3ef8c122d9635514ced565fe"},
      {key4, Repeat('\xcd', 50), "82558a389a443c0ea4cc819899f2083a85f0faa3e578f8077a2e3ff46729665b"},
      {Repeat('\x0c', 20), "Test With Truncation", "a3b6167473100ee06e0c796c2955552b"},
      {Repeat('\xaa', 131), "Test Using Larger Than Block-Size Key - Hash Key First",
       "60e431591ee0b67f0d8a26aacbf5b77f8e0bc6213728c5140546040f0ee37f54"},
      {Repeat('\xaa', 131),
       "This is a test using a larger than block-size key and a larger than block-size data. The key needs to be "
       "hashed before being used by the HMAC algorithm.",
       "9b09ffa71b942fcb27635fbcd5b0e944bfdc63644f0713938a7f51535c3a35e2"},
  };
  for (const auto& row : rows) {
    // The ranges sit inside larger arrays.
    CallResult r = Native(-215, {B("K" + row.key + "KK"), I(1), I(int32_t(row.key.size())), B("DD" + row.data + "D"),
                                 I(2), I(int32_t(row.data.size()))});
    std::string mac = Bytes(r);
    ASSERT_EQ(mac.size(), 32u);
    // The truncation vector lists only 16 bytes, 32 hex digits, so the result is cut to the length
    // of the row. The size check above makes sure that the native itself returned all 32 bytes.
    EXPECT_EQ(Hex(mac).substr(0, row.mac.size()), row.mac);
  }
}

TEST_F(NativeStreamsTest, HmacChecksItsRanges) {
  BootAll();
  // Both arrays have four bytes. Empty ranges pass, even at offset 4, while a negative number
  // raises 23 here. The INT32_MAX rows would wrap a 32-bit sum of offset and length.
  struct {
    int32_t keyOffset, keyLength, dataOffset, dataLength, exception;
  } rows[] = {{0, 4, 0, 4, 0}, {0, 5, 0, 4, 23},  {0, 4, 1, 4, 23},         {-1, 1, 0, 1, 23},       {0, 0, 0, 0, 0},
              {4, 0, 4, 0, 0}, {0, -1, 0, 1, 23}, {1, INT32_MAX, 0, 1, 23}, {0, 1, INT32_MAX, 1, 23}};
  for (const auto& row : rows)
    EXPECT_EQ(
        Native(-215, {B("keyk"), I(row.keyOffset), I(row.keyLength), B("data"), I(row.dataOffset), I(row.dataLength)})
            .exception,
        row.exception)
        << row.keyOffset << " " << row.keyLength << " " << row.dataOffset << " " << row.dataLength;
  // The null check holds even for an empty range, for the key here and for the data in the next
  // call.
  EXPECT_EQ(Native(-215, {Null(), I(0), I(0), B("d"), I(0), I(1)}).exception, 28);
  EXPECT_EQ(Native(-215, {B("k"), I(0), I(1), Null(), I(0), I(0)}).exception, 28);
}

// ---- Text helpers ----

TEST(VMStringTest, PercentDecode) {
  // A percent sign without two hex digits stays as it is and decoding goes on behind it: in "%%41"
  // the first sign is kept and the second starts the escape, giving "%A". "%00" would end the C
  // string early, so it gives status 1 and the text stays unchanged.
  struct {
    const char* in;
    const char* out;
    int status;
  } rows[] = {
      {"a%41b", "aAb", 0},       {"%", "%", 0},         {"ab%4", "ab%4", 0}, {"%4g%41", "%4gA", 0}, {"%%41", "%A", 0},
      {"%e9%C3", "\xE9\xC3", 0}, {"x%00y", "x%00y", 1}, {"%zz", "%zz", 0},   {"", "", 0},
  };
  for (const auto& row : rows) {
    // Decoding happens in place, so each literal is first copied into a writable array.
    char text[32];
    strcpy(text, row.in);
    EXPECT_EQ(NvxString_percentDecode(text), row.status) << row.in;
    EXPECT_STREQ(text, row.out) << row.in;
  }
  EXPECT_EQ(NvxString_percentDecode(nullptr), 4);
  EXPECT_EQ(NvxChar_hexValue('7'), 7);
  EXPECT_EQ(NvxChar_hexValue('b'), 11);
  EXPECT_EQ(NvxChar_hexValue('F'), 15);
  EXPECT_EQ(NvxChar_hexValue('g'), 'g');
}

TEST(VMStringTest, CopyToBufferFallsBackToTheHeap) {
  char buffer[4] = "zzz";
  EXPECT_EQ(NvxVMString_copyToBuffer(0, nullptr, buffer, 4), buffer);
  EXPECT_STREQ(buffer, "");
  // Three characters and the terminator fill the four bytes exactly, so the buffer still serves.
  // Four characters would need five bytes, and the next call goes to the heap and leaves the
  // buffer empty.
  EXPECT_EQ(NvxVMString_copyToBuffer(3, "abcdef", buffer, 4), buffer);
  EXPECT_STREQ(buffer, "abc");
  char* heap = NvxVMString_copyToBuffer(4, "abcdef", buffer, 4);
  ASSERT_NE(heap, buffer);
  EXPECT_STREQ(heap, "abcd");
  EXPECT_STREQ(buffer, "");
  // The release takes both pointers because the text may be the buffer itself or a heap block, and
  // only the block has to be freed.
  NvxVMString_release(heap, buffer);
  char small[8];
  // The result is the full length of "abcdef-42", 9, though only seven characters and the
  // terminator fit. A result not below the buffer size therefore means that the text was cut.
  EXPECT_EQ(NvxString_format(small, sizeof small, "%s-%d", "abcdef", 42), 9);
  EXPECT_STREQ(small, "abcdef-");
}

}  // namespace
