// The file-system, directory, platform-support and UI-store natives through the real VM
// and host.
#include <unistd.h>

#include <filesystem>
#include <string>
#include <vector>

#include "runtime/io/nvx_path.h"
#include "runtime/natives/testing/nvx_native_args_test_host.h"

namespace {

using nvx_test::Arg;
using nvx_test::B;
using nvx_test::CallResult;
using nvx_test::I;
using nvx_test::Null;
using nvx_test::R;
using nvx_test::S;

// Paths that would leave the folder they are meant for.
const char* const kTraversals[] = {"../outside.txt", "a/../../outside.txt", "%2e%2e/outside.txt",
                                   "a/%2E%2E/%2e%2e/outside.txt", "/../outside.txt"};

// Each test calls BootAll before its first native. A file-system native needs its receiver as the
// last reference, so tests park one object with Keep and pass Kept(). Each Keep replaces the
// previous object, so what Kept() means changes in the course of a test.
class NativeFilesTest : public nvx_test::NativeArgsTest {
 protected:
  void BootAll() {
    std::vector<int32_t> ids;
    for (int32_t id = -245; id <= -220; id++)
      if (id != -236) ids.push_back(id);
    for (int32_t id = -324; id <= -318; id++) ids.push_back(id);
    // A directory-entry class (two reference fields, then three ints) and a second kept
    // object, for a listing that needs an iterator and an entry at once.
    std::string body = std::string(nvx_test::kKeepExports) + R"(
.class Entry fields=5 refs=2
.refstatic ENTRY
.func keepEntry refs=1 export=103
    load_ref_local_0 store_ref_static ENTRY return
.func entry export=104
    load_ref_static ENTRY return_ref
)";
    // Exports run from 720 (id -220) to 824 (id -324), clear of 103 and 104, which the entry
    // functions above use.
    for (int32_t id : ids) body += nvx_test::ForwardSource(*nvx_test::FindNative(id), 500 - id);
    Boot(body);
    // The class id is known only once the program is booted, so it is looked up by name; 0 stands
    // for not found.
    for (const auto& [id, name] : program_.classNames)
      if (name == "Entry") entryClass_ = id;
    ASSERT_NE(entryClass_, 0);
  }

  // The real path of a UI-store path.
  static std::string Mapped(const std::string& path) {
    // The mapped path is copied before it is released. A path that cannot be mapped comes back as
    // the empty string.
    char* mapped = NvxPath_map(path.c_str());
    std::string s = mapped ? mapped : "";
    NvxPath_release(mapped);
    return s;
  }
  static std::string Pattern(size_t n) {
    std::string s;
    // 131 * i alone would repeat every 256 bytes; adding i / 251 breaks that. Byte 0 is 0, while
    // byte 256 is 0 + 1 = 1, so shifted or repeated data shows up in a comparison.
    for (size_t i = 0; i < n; i++) s += char((i * 131 + i / 251) & 0xFF);
    return s;
  }

  int32_t entryClass_ = 0;
};

// ---- UI store ----

TEST_F(NativeFilesTest, UIStoreCopiesAreByteIdentical) {
  BootAll();
  // save opens its file with fopen, which makes no folders, so the folder has to exist first.
  std::filesystem::create_directories(Mapped("store"));
  // The sizes follow the copy's chunk of 32767 bytes: nothing, part of one chunk, exactly one, and
  // three reads for 70000 (32767 + 32767 + 4466).
  for (size_t size : {size_t(0), size_t(100), size_t(32767), size_t(70000)}) {
    SCOPED_TRACE(size);
    std::string content = Pattern(size);
    EXPECT_EQ(Native(-321, {S("/store/src.bin"), B(content)}).exception, 0);
    EXPECT_EQ(ReadFile(Mapped("store/src.bin")), content);
    EXPECT_EQ(Native(-322, {S("/store/src.bin"), S("store/copy.bin")}).exception, 0);
    EXPECT_EQ(ReadFile(Mapped("store/copy.bin")), content);
    EXPECT_EQ(Native(-320, {S("store/copy.bin")}).value, int32_t(size));
    CallResult loaded = Native(-318, {S("store/copy.bin")});
    EXPECT_EQ(loaded.exception, 0);
    if (size == 0) {
      EXPECT_EQ(loaded.value, 0);  // an empty file loads as the null array
    } else {
      ASSERT_NE(loaded.value, 0);
      // The array is a bare reference that nothing roots here, so it is read before the next
      // native runs; making objects can move others.
      dovra_ref_t array = dovra_ref_t(loaded.value);
      ASSERT_EQ(dovra_byte_array_length(vm(), array), int32_t(size));
      EXPECT_EQ(std::string(reinterpret_cast<char*>(dovra_byte_array_data(vm(), array, 0)), size), content);
    }
  }
  // A file copied onto itself stays as it was.
  EXPECT_EQ(Native(-322, {S("store/src.bin"), S("store/../store/src.bin")}).exception, 0);
  // The last round left 70000 bytes in the source. The second spelling stays inside the folder, so
  // it maps, and the copy stops at the equal device and inode numbers.
  EXPECT_EQ(ReadFile(Mapped("store/src.bin")), Pattern(70000));
}

TEST_F(NativeFilesTest, UIStoreOperationsAndErrors) {
  BootAll();
  // Asking whether an absent file exists is a plain 0, while load, size, copy and rename of it
  // raise 33 with the system's error text.
  EXPECT_EQ(Native(-319, {S("ui/a.dat")}).value, 0);
  CallResult missing = Native(-318, {S("ui/a.dat")});
  EXPECT_EQ(missing.exception, 33);
  EXPECT_EQ(missing.message, "No such file or directory");
  EXPECT_EQ(Native(-320, {S("ui/a.dat")}).exception, 33);
  EXPECT_EQ(Native(-322, {S("ui/a.dat"), S("ui/b.dat")}).exception, 33);
  EXPECT_EQ(Native(-323, {S("ui/a.dat"), S("ui/b.dat")}).exception, 33);
  // save needs its folder: the program makes it.
  std::filesystem::create_directories(Mapped("ui"));
  EXPECT_EQ(Native(-321, {S("ui/a.dat"), B("abc")}).exception, 0);
  EXPECT_EQ(Native(-319, {S("ui/a.dat")}).value, 1);
  EXPECT_EQ(Native(-323, {S("ui/a.dat"), S("ui/b.dat")}).exception, 0);
  EXPECT_EQ(Native(-319, {S("ui/a.dat")}).value, 0);
  EXPECT_EQ(ReadFile(Mapped("ui/b.dat")), "abc");
  // A save that cannot open its file, a copy to a folder that does not exist.
  CallResult noFolder = Native(-321, {S("none/a.dat"), B("x")});
  EXPECT_EQ(noFolder.exception, 33);
  EXPECT_EQ(noFolder.message, "No such file or directory");
  // The source exists by now, through the rename above, so this 33 comes from opening the target.
  EXPECT_EQ(Native(-322, {S("ui/b.dat"), S("none/c.dat")}).exception, 33);
  // Loading a folder.
  EXPECT_EQ(Native(-318, {S("ui")}).exception, 33);
  // remove: gone or absent is true, a folder with files is false.
  EXPECT_EQ(Native(-324, {S("ui/b.dat")}).value, 1);
  // The second removal fails with ENOENT, which counts as success.
  EXPECT_EQ(Native(-324, {S("ui/b.dat")}).value, 1);
  EXPECT_EQ(Native(-321, {S("ui/c.dat"), B("c")}).exception, 0);
  EXPECT_EQ(Native(-324, {S("ui")}).value, 0);
  EXPECT_TRUE(Exists(Mapped("ui/c.dat")));
  // Null arguments.
  for (int32_t id : {-318, -319, -320, -324}) EXPECT_EQ(Native(id, {Null()}).exception, 28) << id;
  // The null array is raised before the path is mapped or the file opened for writing, so c.dat
  // keeps its content; the last check of this test relies on it.
  EXPECT_EQ(Native(-321, {S("ui/c.dat"), Null()}).exception, 28);
  EXPECT_EQ(Native(-321, {Null(), B("x")}).exception, 28);
  for (int32_t id : {-322, -323}) {
    EXPECT_EQ(Native(id, {Null(), S("ui/c.dat")}).exception, 28) << id;
    EXPECT_EQ(Native(id, {S("ui/c.dat"), Null()}).exception, 28) << id;
  }
  EXPECT_EQ(ReadFile(Mapped("ui/c.dat")), "c");
}

TEST_F(NativeFilesTest, UIStoreSizesBeyond31BitsAreRefused) {
  BootAll();
  std::filesystem::create_directories(Mapped("big"));
  std::string path = Mapped("big/5gb.bin");
  {
    FILE* f = fopen(path.c_str(), "wb");
    ASSERT_NE(f, nullptr);
    fclose(f);
  }
  // 5 * 2^30 is 5368709120. Cut to 32 bits it would be 1073741824, a believable size, so the
  // natives must compare the full size before narrowing it.
  ASSERT_EQ(truncate(path.c_str(), 5LL << 30), 0);  // sparse: takes no space
  for (int32_t id : {-318, -320}) EXPECT_EQ(Native(id, {S("big/5gb.bin")}).exception, 33) << id;
  EXPECT_EQ(Native(-322, {S("big/5gb.bin"), S("big/copy.bin")}).exception, 33);
  // copy asks for the source's size before it opens the target, so a refused copy leaves no empty
  // file behind.
  EXPECT_FALSE(Exists(Mapped("big/copy.bin")));
}

TEST_F(NativeFilesTest, TraversalPathsAreRefusedEverywhere) {
  BootAll();
  // A file beside the base folder and one beside Documents, which no native may reach.
  std::string base = Mapped("");
  ASSERT_FALSE(base.empty());
  std::filesystem::create_directories(base);
  // If base ends in a slash, the first parent_path only drops that slash and the second goes up to
  // the folder above.
  std::string outside = std::filesystem::path(base).parent_path().parent_path().string() + "/outside.txt";
  // The three files must really exist: otherwise a path that got out would merely find nothing,
  // and the checks could pass by accident.
  WriteFile(outside, "keep");
  WriteFile(home() + "/../outside.txt", "keep");
  WriteFile(documents() + "/../outside.txt", "keep");
  Keep(Native(-240, {}));  // the file system
  for (const char* path : kTraversals) {
    SCOPED_TRACE(path);
    // The two families refuse differently: the UI store raises 29 when a path cannot be mapped,
    // the file system answers 0 or null without an exception.
    for (int32_t id : {-318, -319, -320, -324}) EXPECT_EQ(Native(id, {S(path)}).exception, 29) << id;
    EXPECT_EQ(Native(-321, {S(path), B("bad")}).exception, 29);
    EXPECT_EQ(Native(-322, {S(path), S("x")}).exception, 29);
    // "x" does not exist, so reading it would raise 33. Getting 29 shows that both paths are
    // mapped before either file is touched.
    EXPECT_EQ(Native(-322, {S("x"), S(path)}).exception, 29);
    EXPECT_EQ(Native(-323, {S(path), S("x")}).exception, 29);
    EXPECT_EQ(Native(-323, {S("x"), S(path)}).exception, 29);
    EXPECT_EQ(Native(-233, {S(path), Kept()}).value, 0);
    EXPECT_EQ(Native(-234, {S(path), Kept()}).value, 0);
    EXPECT_EQ(Native(-234, {S(std::string("file://") + path), Kept()}).value, 0);
    EXPECT_EQ(Native(-231, {S(path), Null(), Kept()}).value, 0);
    // The suffix gives a name that is still free, so the 0 cannot come from outside.txt being
    // there already.
    EXPECT_EQ(Native(-235, {S(std::string(path) + ".d"), Kept()}).value, 0);
  }
  // The file system's paths also name the home and the bundle: from there too nothing
  // leaves. (To the UI store "~" is a plain folder name.)
  for (const char* path : {"~/../outside.txt", "~/Documents/../../outside.txt", "~/Zarvo Vesk.app/../outside.txt"}) {
    EXPECT_EQ(Native(-233, {S(path), Kept()}).value, 0) << path;
    EXPECT_EQ(Native(-234, {S(path), Kept()}).value, 0) << path;
  }
  EXPECT_FALSE(Exists(home() + "/../outside.txt.d"));
  EXPECT_FALSE(Exists(documents() + "/../outside.txt.d"));
  EXPECT_EQ(ReadFile(outside), "keep");
  EXPECT_EQ(ReadFile(home() + "/../outside.txt"), "keep");
  EXPECT_EQ(ReadFile(documents() + "/../outside.txt"), "keep");
}

// ---- File system ----

TEST_F(NativeFilesTest, OneDriveAndItsFacts) {
  BootAll();
  Keep(Native(-240, {}));
  CallResult drives = Native(-227, {Kept()});
  ASSERT_EQ(drives.exception, 0) << drives.message;
  dovra_ref_t array = dovra_ref_t(drives.value);
  ASSERT_EQ(dovra_ref_array_length(vm(), array), 1);
  // Keep takes a call's result, so the array's element is dressed up as one: no exception, empty
  // texts, kind 2 and the reference as value. From here Kept() is the drive.
  Keep(CallResult{0, "", "", 2, int32_t(dovra_ref_array_get(vm(), array, 0))});
  EXPECT_EQ(Text(dovra_ref_t(Native(-220, {Kept()}).value)), "iPhone");
  std::string root = Text(dovra_ref_t(Native(-221, {Kept()}).value));
  EXPECT_EQ(root, documents() + "/download/");
  EXPECT_EQ(Native(-222, {Kept()}).value, 1);
  EXPECT_EQ(Native(-223, {Kept()}).value, 0);
  EXPECT_EQ(Native(-224, {Kept()}).value, 1);
  EXPECT_EQ(Native(-225, {I(1), Kept()}).value, 0);
  EXPECT_EQ(Native(-226, {S("text/plain"), Kept()}).value, 0);
  // A receiver that is no drive.
  for (int32_t id : {-220, -221, -222, -223, -224}) EXPECT_EQ(Native(id, {Null()}).exception, 28) << id;
  // Even the natives that have no path to give check their receiver first.
  EXPECT_EQ(Native(-225, {I(1), Null()}).exception, 28);

  Keep(Native(-240, {}));
  CallResult drive = Native(-230, {Kept()});
  ASSERT_EQ(drive.exception, 0);
  ASSERT_NE(drive.value, 0);
  // The default drive comes in a new object, passed directly as receiver; the same root shows that
  // it stands for the same drive.
  EXPECT_EQ(Text(dovra_ref_t(Native(-221, {R(dovra_ref_t(drive.value))}).value)), root);
  EXPECT_EQ(Native(-228, {S("a"), S("b"), Kept()}).value, 0);
  // The int is not counted among the references, so the receiver is reference 3 here.
  EXPECT_EQ(Native(-229, {S("a"), S("b"), I(0), Null(), Kept()}).value, 0);
  EXPECT_EQ(Long(Native(-232, {S("/"), Kept()})), -1);
  for (int32_t id : {-227, -230}) EXPECT_EQ(Native(id, {Null()}).exception, 28) << id;
  EXPECT_EQ(Native(-233, {S("a"), Null()}).exception, 28);
}

TEST_F(NativeFilesTest, FilesAndFoldersThroughTheFileSystem) {
  BootAll();
  Keep(Native(-240, {}));
  WriteFile(documents() + "/dl/a.txt", "12345");
  EXPECT_EQ(Native(-233, {S("dl/a.txt"), Kept()}).value, 1);
  // The scheme is dropped and the rest is taken like the plain path, relative to Documents.
  EXPECT_EQ(Native(-233, {S("file://dl/a.txt"), Kept()}).value, 1);
  EXPECT_EQ(Native(-233, {S("dl/b.txt"), Kept()}).value, 0);
  EXPECT_EQ(Native(-233, {Null(), Kept()}).value, 0);
  // This folder is also the second entry that the listing below expects.
  EXPECT_EQ(Native(-235, {S("dl/sub"), Kept()}).value, 1);
  EXPECT_EQ(Native(-235, {Null(), Kept()}).value, 0);
  EXPECT_TRUE(std::filesystem::is_directory(documents() + "/dl/sub"));

  // The listing: names in byte order, sizes, the folder flag, both texts.
  Keep(Native(-231, {S("dl"), S("*"), Kept()}));
  dovra_ref_t made = 0;
  ASSERT_EQ(dovra_new_object_of_class(vm(), 5, entryClass_, &made), nullptr);
  // The entry goes into a static of the program, where it stays reachable while the listing makes
  // strings; export 104 fetches its current reference.
  ASSERT_EQ(Call(103, {}, {made}).exception, 0);
  struct Seen {
    std::string name, path;
    int32_t folder, size, last;
    bool operator==(const Seen& o) const {
      return name == o.name && path == o.path && folder == o.folder && size == o.size && last == o.last;
    }
  };
  std::vector<Seen> seen;
  for (;;) {
    CallResult more = Native(-237, {R(dovra_ref_t(Call(104).value)), Kept()});
    ASSERT_EQ(more.exception, 0) << more.message;
    if (!more.value) break;
    // Fetched again after the native, because the strings it made may have moved the object.
    dovra_ref_t entry = dovra_ref_t(Call(104).value);
    seen.push_back({Text(dovra_ref_t(dovra_get_field(vm(), entry, 0))),
                    Text(dovra_ref_t(dovra_get_field(vm(), entry, 1))), dovra_get_field(vm(), entry, 2),
                    dovra_get_field(vm(), entry, 3), dovra_get_field(vm(), entry, 4)});
    // A listing that does not end fails at the tenth entry instead of looping on.
    ASSERT_LT(seen.size(), 10u);
  }
  std::string folder = documents() + "/dl/";
  // a.txt has the 5 bytes written above; a folder reports size 0, and the last field is 0 for
  // both.
  EXPECT_EQ(seen, (std::vector<Seen>{{"a.txt", folder + "a.txt", 0, 5, 0}, {"sub", folder + "sub", 1, 0, 0}}));
  EXPECT_EQ(Native(-237, {R(dovra_ref_t(Call(104).value)), Kept()}).value, 0);  // stays at the end
  EXPECT_EQ(Native(-238, {Kept()}).exception, 0);
  // An entry object too small for the fields is refused before anything is read.
  Keep(Native(-240, {}));
  // Kept() was the iterator, so the file system had to be kept again to open another listing. A
  // null filter is passed on as an empty one.
  Keep(Native(-231, {S("dl"), Null(), Kept()}));
  dovra_ref_t small = 0;
  // The object has the right class but 2 fields where the native writes 5.
  ASSERT_EQ(dovra_new_object_of_class(vm(), 2, entryClass_, &small), nullptr);
  ASSERT_EQ(Call(103, {}, {small}).exception, 0);
  EXPECT_EQ(Native(-237, {R(dovra_ref_t(Call(104).value)), Kept()}).exception, 23);
  EXPECT_EQ(Native(-237, {Null(), Kept()}).exception, 28);
  // The entry is still too small, yet the answer is 28 and not 23: the iterator is checked before
  // the entry.
  EXPECT_EQ(Native(-237, {R(dovra_ref_t(Call(104).value)), Null()}).exception, 28);
  EXPECT_EQ(Native(-238, {Null()}).exception, 28);
  Keep(Native(-240, {}));
  EXPECT_EQ(Native(-231, {Null(), Null(), Kept()}).value, 0);
  EXPECT_EQ(Native(-231, {S("dl/none"), Null(), Kept()}).value, 0);

  // deleteFile with and without the scheme.
  EXPECT_EQ(Native(-234, {S("file://dl/a.txt"), Kept()}).value, 1);
  EXPECT_FALSE(Exists(documents() + "/dl/a.txt"));
  // Deleting an absent file answers 0 here, unlike the UI store's remove, which answers 1.
  EXPECT_EQ(Native(-234, {S("dl/a.txt"), Kept()}).value, 0);
  EXPECT_EQ(Native(-234, {Null(), Kept()}).value, 0);
}

// ---- Platform support ----

TEST_F(NativeFilesTest, PlatformSupportConstants) {
  BootAll();
  EXPECT_EQ(Native(-239, {}).value, 1);
  EXPECT_EQ(Native(-241, {S("text/html")}).value, 0);
  EXPECT_EQ(Native(-244, {}).value, 1);
  EXPECT_EQ(Native(-245, {}).value, 1);
  EXPECT_EQ(Native(-242, {Null()}).value, 0);
  // 2 says that nothing was opened, and a null address gives it without an exception.
  EXPECT_EQ(Native(-243, {Null()}).value, 2);
  // The text has 15 + 300 = 315 characters, more than the native's 128-byte buffer holds, so this
  // also covers addresses that do not fit it.
  EXPECT_EQ(Native(-243, {S("unknown-scheme:" + std::string(300, 'x'))}).value, 2);
}

}  // namespace
