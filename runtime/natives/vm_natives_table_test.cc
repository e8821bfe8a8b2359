// The native id table against what the program image and its binding fix: every class
// with its slot, size and block of ids and how many of them each handler takes, the
// totals, and the generated jump table read back against the table.
#include <map>
#include <set>

#include "runtime/natives/nvx_native_table.h"
#include "runtime/natives/testing/nvx_native_test_host.h"

namespace {

using nvx_test::ClassRows;
using nvx_test::NativeRow;
using nvx_test::NativeRows;

// One class of the native table as the test expects it. Slot 0 is a real slot, so only a negative
// slot marks a static interface class.
struct ExpectedClass {
  const char* name;
  int32_t slot, words;         // -1 -1 for a static interface class
  // Ids are negative and run downwards, so first is the larger number and both ends belong to the
  // block. VMNativeVARKBrowser's -16 to -106 is 91 ids.
  int32_t first, last;         // the block of ids; 0 0 without natives
  // The four counts add up to the size of the block: VMNativeSystem has 15 + 0 + 3 + 1 = 19
  // natives for -191 to -209.
  int runtime, page, app, vm;  // natives per handler
};

// In declaration order, which is also the order of the ids.
const ExpectedClass kClasses[] = {
    {"VMVarkBrowserContextMenuInfo", 0, 1, -1, -15, 0, 15, 0, 0},
    {"VMLinkInfo", 1, 2, 0, 0, 0, 0, 0, 0},
    {"VMNativeVARKBrowser", 2, 9, -16, -106, 6, 85, 0, 0},
    {"VMPaintVARKNode", 3, 5, 0, 0, 0, 0, 0, 0},
    {"VMVARKUtils", -1, -1, -107, -108, 0, 2, 0, 0},
    {"VMNativeVARKSavedPage", -1, -1, -109, -115, 7, 0, 0, 0},
    {"VMNativeVARKSelectWidget", 4, 1, -116, -121, 0, 6, 0, 0},
    {"VMNativeVARKBrowserGroup", -1, -1, 0, 0, 0, 0, 0, 0},
    {"VMNativeSavedPage", -1, -1, -122, -122, 0, 1, 0, 0},
    {"VMMetaViewportInfo", 5, 4, 0, 0, 0, 0, 0, 0},
    {"VMVarkDataUsage", 6, 10, 0, 0, 0, 0, 0, 0},
    {"VMIOException", 33, 2, 0, 0, 0, 0, 0, 0},
    {"VMEOFException", 34, 2, 0, 0, 0, 0, 0, 0},
    {"VMPaintNode", -1, -1, -172, -173, 0, 0, 2, 0},
    {"VMPaintOffsetNode", 36, 3, 0, 0, 0, 0, 0, 0},
    {"VMPaintListNode", 37, 3, 0, 0, 0, 0, 0, 0},
    {"VMPaintCullListNode", 38, 8, 0, 0, 0, 0, 0, 0},
    {"VMPaintClipNode", 39, 5, 0, 0, 0, 0, 0, 0},
    {"VMBufferedPaintNode", 40, 6, 0, 0, 0, 0, 0, 0},
    {"VMPaintLineNode", 41, 5, 0, 0, 0, 0, 0, 0},
    {"VMPaintFillRectNode", 42, 5, 0, 0, 0, 0, 0, 0},
    {"VMPaintFillRectGradientNode", 43, 6, 0, 0, 0, 0, 0, 0},
    {"VMPaintStringNode", 44, 5, 0, 0, 0, 0, 0, 0},
    {"VMPaintTextSegmentNode", 45, 4, 0, 0, 0, 0, 0, 0},
    {"VMPaintImageNode", 46, 3, 0, 0, 0, 0, 0, 0},
    {"VMPaintImageRegionTiledNode", 47, 9, 0, 0, 0, 0, 0, 0},
    {"VMPaintGridNode", 48, 11, 0, 0, 0, 0, 0, 0},
    {"VMNativeImage", 49, 1, -174, -182, 9, 0, 0, 0},
    {"VMNativeFont", 50, 1, -183, -190, 0, 0, 8, 0},
    {"VMTextSegment", 51, 9, 0, 0, 0, 0, 0, 0},
    {"VMBidiParagraph", 52, 2, 0, 0, 0, 0, 0, 0},
    {"VMPaintBlendColorNode", 53, 4, 0, 0, 0, 0, 0, 0},
    {"VMNativeSystem", -1, -1, -191, -209, 15, 0, 3, 1},
    {"VMNativeUtils", -1, -1, -210, -215, 1, 0, 2, 3},
    {"VMNativeRect", 54, 4, 0, 0, 0, 0, 0, 0},
    {"VMNativePoint", 55, 2, 0, 0, 0, 0, 0, 0},
    {"VMNativeUserData", 56, 4, -216, -219, 0, 0, 4, 0},
    {"VMNativeVibration", -1, -1, 0, 0, 0, 0, 0, 0},
    {"VMNativeHomescreen", -1, -1, 0, 0, 0, 0, 0, 0},
    {"VMNativeBookmark", -1, -1, 0, 0, 0, 0, 0, 0},
    {"VMScrollProperties", 57, 0, 0, 0, 0, 0, 0, 0},
    {"VMNativeDictionary", -1, -1, 0, 0, 0, 0, 0, 0},
    {"VMNativeFileSystemDrive", 58, 1, -220, -226, 7, 0, 0, 0},
    {"VMNativeFileSystem", 59, 1, -227, -236, 9, 0, 1, 0},
    {"VMDirectoryIterator", 60, 1, -237, -238, 2, 0, 0, 0},
    {"VMDirectoryEntry", 61, 5, 0, 0, 0, 0, 0, 0},
    {"VMPlatformSupport", -1, -1, -239, -245, 7, 0, 0, 0},
    {"VMNativeMultitapKeymapInfo", 62, 0, 0, 0, 0, 0, 0, 0},
    {"VMNativeInputStream", 63, 1, -246, -256, 10, 0, 1, 0},
    {"VMNativeOutputStream", 64, 1, -257, -264, 8, 0, 0, 0},
    {"VMNativeDataStore", 65, 0, -265, -272, 8, 0, 0, 0},
    {"VMNativeStateStore", 66, 0, -273, -275, 0, 0, 3, 0},
    {"VMQUORRequest", 67, 1, -276, -277, 2, 0, 0, 0},
    {"VMPushService", 68, 1, -278, -280, 3, 0, 0, 0},
    {"VMNativeRequest", 69, 1, -281, -282, 0, 0, 2, 0},
    {"VMNativeTextBox", 70, 1, -283, -292, 0, 0, 10, 0},
    {"VMNativeVirtualKeyboard", -1, -1, -293, -298, 5, 0, 1, 0},
    {"VMNativeHardwareKeyboard", 71, 0, -299, -299, 1, 0, 0, 0},
    {"VMNativeClipboard", 72, 0, -300, -302, 3, 0, 0, 0},
    {"VMNativeBootManager", -1, -1, -303, -310, 0, 0, 8, 0},
    {"VMNativePortal", -1, -1, 0, 0, 0, 0, 0, 0},
    {"VMFavoriteSourceListener", 73, 1, -311, -317, 0, 0, 7, 0},
    {"VMNativeUIStore", -1, -1, -318, -324, 7, 0, 0, 0},
    {"VMNativePartnerContentStore", 74, 1, -325, -340, 0, 0, 16, 0},
    {"VMSearchSourceListener", 75, 1, -341, -351, 0, 0, 11, 0},
    {"VMSearchHistoryListener", 76, 1, -352, -352, 0, 0, 1, 0},
    {"VMSearchSuggestionListener", 77, 1, -353, -353, 0, 0, 1, 0},
    {"VMSuggestionListener", 78, 1, -354, -360, 0, 0, 7, 0},
    {"VMNativeSuggestion", 79, 4, 0, 0, 0, 0, 0, 0},
    {"VMNativeSuggestionProvider", 80, 1, -361, -363, 0, 0, 3, 0},
    {"VMHistoryListener", 81, 1, -364, -366, 0, 0, 3, 0},
    {"VMTopUrlListener", 82, 1, -367, -367, 0, 0, 1, 0},
    {"VMNativeUIPortalListener", 83, 1, -368, -368, 0, 0, 1, 0},
    {"VMPushedContentListener", 84, 1, -369, -369, 0, 0, 1, 0},
    {"VMNativeUIBrowserListener", 85, 1, -370, -399, 0, 0, 30, 0},
    {"VMNativeUI", -1, -1, -400, -403, 0, 0, 4, 0},
    {"VMNativeCallback", 86, 1, -404, -407, 0, 0, 4, 0},
    {"VMTuvoDownloadMigrationListener", -1, -1, 0, 0, 0, 0, 0, 0},
    {"VMTabStateMigrationListener", -1, -1, 0, 0, 0, 0, 0, 0},
    {"VMVARKDownloadListener", 87, 1, -408, -411, 0, 0, 4, 0},
    {"VMThumbnailRequestListener", 88, 1, -412, -413, 0, 0, 2, 0},
    {"VMLatencyTestDataListener", 89, 1, -414, -415, 0, 0, 2, 0},
    {"VMSessionRestoreTab", 90, 3, 0, 0, 0, 0, 0, 0},
};

// The VM's own classes between the binding classes' blocks.
constexpr int32_t kVMOwnFirst = -123, kVMOwnLast = -171;

// Collects the ids the VM keeps for its own classes by expanding the table with class and native
// rows defined as nothing, so that only the DOVRA_VM_NATIVES ranges produce code. The ids come out
// in table order, each range descending.
std::vector<int32_t> VMOwnIds() {
  std::vector<int32_t> ids;
#define DOVRA_BINDING_CLASS(name, kind, slot, words)
#define DOVRA_NATIVE(id, cls, selector, binding, params, result, handler, fallback, body)
// The loop counts down because first is the larger id, and includes both ends: -123 to -171 gives
// 49 ids.
#define DOVRA_VM_NATIVES(first, last) \
  for (int32_t i = first; i >= last; i--) ids.push_back(i);
#include "runtime/natives/vm_natives.def"
#undef DOVRA_BINDING_CLASS
#undef DOVRA_NATIVE
#undef DOVRA_VM_NATIVES
  return ids;
}

// Compares the table with kClasses position by position, so a class that is added, removed or
// moved must change in both places at once. The natives of a class are found by its name.
TEST(NativeTable, ClassesHaveTheirSlotsSizesAndBlocks) {
  // This has to stop the test on a mismatch, because the loop below indexes ClassRows() by the
  // length of kClasses.
  ASSERT_EQ(ClassRows().size(), std::size(kClasses));
  int wrappers = 0, statics = 0, staticsWithout = 0;
  for (size_t i = 0; i < std::size(kClasses); i++) {
    const ExpectedClass& e = kClasses[i];
    const nvx_test::ClassRow& c = ClassRows()[i];
    SCOPED_TRACE(e.name);
    // A wrong name means the two lists are out of step, so the test stops here rather than compare
    // the remaining rows with the wrong classes.
    ASSERT_EQ(c.name, e.name);
    EXPECT_EQ(c.isWrapper, e.slot >= 0);
    EXPECT_EQ(c.slot, e.slot);
    EXPECT_EQ(c.words, e.words);
    std::vector<int32_t> ids;
    std::map<std::string, int> handlers;
    for (const NativeRow& n : NativeRows()) {
      if (n.cls != e.name) continue;
      ids.push_back(n.id);
      handlers[n.handler]++;
    }
    // No native has id 0, so first == 0 can stand for a class without natives.
    if (e.first == 0) {
      EXPECT_TRUE(ids.empty());
    } else {
      ASSERT_EQ(ids.size(), size_t(e.first - e.last + 1));
      // Checking each id by its position rules out gaps, duplicates and a changed order, which the
      // size alone would miss. For VMPaintNode the ids must be -172 and then -173.
      for (size_t k = 0; k < ids.size(); k++) EXPECT_EQ(ids[k], e.first - int32_t(k)) << "one contiguous block";
    }
    // Indexing the map adds a zero for a handler the class never uses, so a class without natives
    // compares 0 with 0.
    EXPECT_EQ(handlers["runtime"], e.runtime);
    EXPECT_EQ(handlers["page"], e.page);
    EXPECT_EQ(handlers["app"], e.app);
    EXPECT_EQ(handlers["vm"], e.vm);
    (c.isWrapper ? wrappers : statics)++;
    staticsWithout += !c.isWrapper && ids.empty();
  }
  // The wrapper slots are 0 to 6, 33, 34 and 36 to 90, which is 7 + 2 + 55 = 64. With the 19
  // static classes that makes the 83 rows of kClasses.
  EXPECT_EQ(wrappers, 64);
  EXPECT_EQ(statics, 19);
  EXPECT_EQ(staticsWithout, 8);
}

// Merges the natives of the binding classes with the VM's own ids in one map, so an id claimed by
// both sources, or twice by one, shows up as a failed insertion.
TEST(NativeTable, EveryIdHasExactlyOneHandler) {
  std::map<int32_t, std::string> handler;
  for (const NativeRow& n : NativeRows()) EXPECT_TRUE(handler.emplace(n.id, n.handler).second) << n.id;
  for (int32_t id : VMOwnIds()) EXPECT_TRUE(handler.emplace(id, "vm").second) << id;
  // The map is sorted and its keys are distinct, so 415 entries between -415 and -1 leave no id
  // without a handler.
  ASSERT_EQ(handler.size(), 415u);
  EXPECT_EQ(handler.begin()->first, -415);
  EXPECT_EQ(handler.rbegin()->first, -1);
  EXPECT_EQ(VMOwnIds().front(), kVMOwnFirst);
  EXPECT_EQ(VMOwnIds().back(), kVMOwnLast);

  std::map<std::string, int> count;
  for (const auto& [id, h] : handler) count[h]++;
  // The VM answers its own 49 ids and 4 natives of the binding classes. The four totals add up to
  // all ids: 53 + 110 + 109 + 143 = 415.
  EXPECT_EQ(count["vm"], 53);
  EXPECT_EQ(count["runtime"], 110);
  EXPECT_EQ(count["page"], 109);
  EXPECT_EQ(count["app"], 143);
  int implemented = 0, defaults = 0;
  for (const NativeRow& n : NativeRows()) {
    if (n.handler == "runtime" || n.handler == "page") {
      // -324 is the last id of VMNativeUIStore, and the classes after it in kClasses have app
      // natives only. A runtime or page native added below that id would fall outside the jump
      // table.
      EXPECT_GE(n.id, -324) << "the runtime's dispatcher answers only ids of -324..-1";
    }
    if (n.handler == "app") (n.body == "default" ? defaults : implemented)++;
  }
  // Together these are the 143 app natives. Writing a body for one that had the default moves one
  // from the second count to the first.
  EXPECT_EQ(implemented, 81);
  EXPECT_EQ(defaults, 62);
  // The VM's natives of the binding classes.
  std::set<int32_t> vmBinding;
  for (const NativeRow& n : NativeRows())
    if (n.handler == "vm") vmBinding.insert(n.id);
  // -194 lies in VMNativeSystem's block and the other three in VMNativeUtils', which agrees with
  // their vm counts of 1 and 3 in kClasses.
  EXPECT_EQ(vmBinding, (std::set<int32_t>{-214, -213, -210, -194}));
}

// Pins the ids whose parameters or results are of a reference kind, so that a changed kind in the
// table cannot pass unnoticed. An id enters a set once, however many of its parameters have that
// kind, and may be in several sets, as -16 is.
TEST(NativeTable, SignaturesCarryReferencesWhereTheProgramPassesThem) {
  std::set<int32_t> refParams, refResults, wrapperParams, objectParams;
  for (const NativeRow& n : NativeRows()) {
    for (const std::string& p : n.params) {
      if (p == "ref") refParams.insert(n.id);
      if (p == "wrapper") wrapperParams.insert(n.id);
      if (p == "object") objectParams.insert(n.id);
    }
    if (n.result == "ref") refResults.insert(n.id);
    // A selector has one colon for each argument, so a parameter left out of a row or added to it
    // shows here as a difference in the counts.
    size_t colons = 0;
    for (char ch : n.selector) colons += ch == ':';
    EXPECT_EQ(colons, n.params.size()) << n.id << " " << n.selector;
  }
  EXPECT_EQ(refParams, (std::set<int32_t>{-16, -65, -71, -173, -219, -229, -237, -267, -276, -278, -281, -293, -363}));
  EXPECT_EQ(refResults, (std::set<int32_t>{-48, -96, -105, -189, -227, -229, -276}));
  EXPECT_EQ(wrapperParams, (std::set<int32_t>{-16, -100, -120, -283, -376}));
  EXPECT_EQ(objectParams, (std::set<int32_t>{-408}));
}

// The generated jump table against the table: each runtime and page id with its argument
// counts (receiver included) and, while no case is written (for a page native: while the
// page client's table is not installed), the default its fallback names.
TEST(NativeTable, TheJumpTableFollowsTheTable) {
  // These constants are generated from the table. The first is also the base of the jump table's
  // index, so the loop below depends on it.
  EXPECT_EQ(NVX_NATIVE_RUNTIME_LOWEST, -324);
  EXPECT_EQ(NVX_NATIVE_VMNativeSystem_getCurrentTick, -198);
  EXPECT_EQ(NVX_NATIVE_VMLatencyTestDataListener_error, -415);
  int checked = 0;
  for (int32_t id = NVX_NATIVE_RUNTIME_LOWEST; id < 0; id++) {
    // The lowest id is entry 0: -324 gives index 0 and -1 gives index 323.
    const NvxNativeCaseEntry& entry = kNvxNativeJumpTable[id - NVX_NATIVE_RUNTIME_LOWEST];
    const NativeRow* row = nvx_test::FindNative(id);
    // Ids the VM or the app answers still take up a place in the table, since it is indexed by id
    // alone. Their entries must be empty so that the runtime's dispatcher has nothing to run for
    // them.
    if (!row || (row->handler != "runtime" && row->handler != "page")) {
      EXPECT_EQ(entry.run, nullptr) << id;
      EXPECT_FALSE(entry.page) << id;
      continue;
    }
    SCOPED_TRACE(id);
    checked++;
    EXPECT_EQ(entry.intCount, row->intCount());
    EXPECT_EQ(entry.refCount, row->refCount());
    EXPECT_EQ(entry.page, row->handler == "page");
    // A runtime native with a body of its own runs that instead of a default, so only its counts
    // and page flag are compared. Page natives go on to the default check whatever their body is.
    if (row->handler == "runtime" && row->body != "default") continue;
    // The null default remains for result kinds not named below, such as ref.
    NvxNativeCase expected = NvxNativeDefault_null;
    if (row->result == "none") expected = NvxNativeDefault_none;
    // The three kinds share the int defaults, while a long has its own pair. A bool row without a
    // fallback therefore expects zero, and one with a fallback expects minus one.
    if (row->result == "int" || row->result == "bool" || row->result == "byte")
      expected = row->fallback ? NvxNativeDefault_minusOne : NvxNativeDefault_zero;
    if (row->result == "long") expected = row->fallback ? NvxNativeDefault_longMinusOne : NvxNativeDefault_longZero;
    EXPECT_EQ(entry.run, expected);
  }
  // The 110 runtime and 109 page natives make 219. The other 105 of the 324 entries must be empty.
  EXPECT_EQ(checked, 219);
}

}  // namespace
