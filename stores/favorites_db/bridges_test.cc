// The stores' bridges to the program on the real VM and host: the calls the Speed Dial
// tree's delegate, the native suggestion sources and the history program make, the
// values they pass, and the import walk over the program's older favorites.
#include <limits>
#include <memory>
#include <string>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "bindings/vm_entry.h"
#include "bindings/vm_invoke.h"
#include "runtime/natives/vm_exports.h"
#include "sdk/base/bind.h"
#include "sdk/uikit/device.h"
#include "services/threads/chromium_thread.h"
#include "stores/favorites_db/dovra_delegate.h"
#include "stores/favorites_db/native_partner_content_store.h"
#include "stores/favorites_db/testing/program_test_util.h"
#include "stores/favorites_db/thumbnail_request_listener.h"
#include "stores/history/history_collection.h"
#include "stores/history/history_database.h"
#include "stores/history_db/dovra_history_program_impl.h"
#include "stores/history_db/history_db.h"
#include "stores/store_util/testing/store_test_util.h"
#include "stores/suggestion/native_suggestion_provider.h"

namespace {

using program_test::Answer;
using program_test::gEchoes;
using program_test::gScript;
using ::testing::ElementsAre;
using ::testing::IsEmpty;
namespace ex = vm_export;

// Writes the outcome and the id of a thumbnail answer as one line of log, with the id in full
// 64-bit decimal, so a test can compare the order and the values in a single check.
class RecordingReceiver : public ThumbnailReceiver {
 public:
  void ThumbnailFinished(int64_t id) override { log.push_back("finished " + std::to_string(id)); }
  void ThumbnailError(int64_t id) override { log.push_back("error " + std::to_string(id)); }
  std::vector<std::string> log;
};

// Turns the import walk into a flat list of lines in call order. Nesting stays readable because a
// folder line is closed by a later "end", so a test can compare a whole tree with one list of
// strings.
class RecordingImporter : public FavoritesImporter {
 public:
  // Text is quoted and a null pointer is the bare word null, so a missing string and an empty one
  // stay apart in the log: "" is logged as two quotes. The import tests depend on this, since a
  // pushed site without a thumbnail arrives as null while a plain favorite without one arrives as
  // "".
  static std::string T(const char* s) { return s ? "\"" + std::string(s) + "\"" : "null"; }
  void BeginFolder(const char* title) override { log.push_back("folder " + T(title)); }
  // A pushed folder is closed by the same EndFolder as a plain one, so its "end" line carries no
  // id.
  void BeginPushedFolder(const char* title, int push_id) override {
    log.push_back("pushed folder " + T(title) + " " + std::to_string(push_id));
  }
  void EndFolder() override { log.push_back("end"); }
  void ImportFavorite(const char* title, const char* url, const char* thumbnail) override {
    log.push_back("favorite " + T(title) + " " + T(url) + " " + T(thumbnail));
  }
  // The four numbers are logged in parameter order: count, channel, push id, checksum. An entry
  // with push = {3, 4, 5, 6} therefore ends its line with "3 4 5 6", and two swapped values would
  // show.
  void ImportPartnerContent(const char* title, const char* url, const char* thumbnail, int count, int channel,
                            int push_id, int checksum) override {
    log.push_back("partner " + T(title) + " " + T(url) + " " + T(thumbnail) + " " + std::to_string(count) + " " +
                  std::to_string(channel) + " " + std::to_string(push_id) + " " + std::to_string(checksum));
  }
  void ImportSavedPage(const char* title, const char* url, const char* file, const char* thumbnail) override {
    log.push_back("saved " + T(title) + " " + T(url) + " " + T(file) + " " + T(thumbnail));
  }
  std::vector<std::string> log;
};

// A partner-content store that answers from its arguments and writes down the calls.
class FakePartnerContent : public PartnerContentInterface {
 public:
  int64_t getRoot() override { return 0; }
  bool isPushed(int64_t) override { return true; }
  // The getters compute their answers from the argument, with a different sum in each, so a
  // wrapper that called the wrong getter or lost the argument would give a wrong number. For 6,
  // getPushId gives 7 and getPushActivationCount gives 12.
  int64_t getParent(int64_t id) override { return id + 100; }
  int getPushActivationCount(int64_t id) override { return int(id) * 2; }
  int getPushId(int64_t id) override { return int(id) + 1; }
  int64_t findEntryFromPushChannel(int channel) override { return channel * 10; }
  int64_t findFolderFromPushId(int push_id) override { return push_id * 20; }
  void remove(int64_t id) override { log.push_back("remove " + std::to_string(id)); }
  void resetActivationCountForAllPartnerContent() override { log.push_back("reset"); }
  void setPushData(int64_t id, int channel, int push_id, int checksum, int count) override {
    log.push_back("push data " + std::to_string(id) + " " + std::to_string(channel) + " " + std::to_string(push_id) +
                  " " + std::to_string(checksum) + " " + std::to_string(count));
  }
  int getChildCount(int64_t id) override { return int(id) + 3; }
  void updatePushedGroupId(int64_t id) override { log.push_back("group " + std::to_string(id)); }
  // The array comes from new[] and the fake keeps no pointer to it, so releasing it falls to the
  // caller, and with delete[].
  void getHeaderDataForAllPartnerContent(int** data, int* count) override {
    *data = new int[3]{7, 8, 9};
    *count = 3;
  }
  // The other shape a caller must cope with: a null array with a count of zero. The store test
  // expects an empty VM array from it.
  void getUsageHeaderDataForAllPartnerContent(int** data, int* count) override {
    *data = nullptr;
    *count = 0;
  }
  // The bytes are logged as text cut at length, so they need no terminator: {'p', 'n'} with length
  // 2 is logged as "pn". The fixed result 55 differs from createFolder's 56, which tells the two
  // calls apart.
  int64_t createPartnerContent(int64_t parent, int position, const char* title, const char* url, const uint8_t* bytes,
                               int length, int channel, int push_id, int checksum) override {
    log.push_back("create " + std::to_string(parent) + " " + std::to_string(position) + " " +
                  RecordingImporter::T(title) + " " + RecordingImporter::T(url) + " " +
                  (bytes ? std::string(reinterpret_cast<const char*>(bytes), size_t(length)) : "no bytes") + " " +
                  std::to_string(channel) + " " + std::to_string(push_id) + " " + std::to_string(checksum));
    return 55;
  }
  int64_t createFolder(int position, const char* title, int push_id) override {
    log.push_back("folder " + std::to_string(position) + " " + RecordingImporter::T(title) + " " +
                  std::to_string(push_id));
    return 56;
  }
  // Logs the number of bytes and not their content, with -1 for a null pointer, so an update
  // without an image differs from one with an image of zero bytes.
  void updatePartnerContent(int64_t id, const char* title, const char* url, const uint8_t* bytes, int length) override {
    log.push_back("update " + std::to_string(id) + " " + RecordingImporter::T(title) + " " + RecordingImporter::T(url) +
                  " " + std::to_string(bytes ? length : -1));
  }
  std::vector<std::string> log;
};

// Checks the wrapper in both directions: the arguments through the fake's log, the results through
// the fake's sums.
TEST(NativePartnerContentStoreTest, CallsPassThroughWithTheirValuesConverted) {
  FakePartnerContent fake;
  // The store gets a plain pointer to a local object. The fake is declared first, so it is
  // destroyed after the store that points to it.
  std::shared_ptr<NativePartnerContentStore> store = NativePartnerContentStore::initWithInterface(&fake);
  EXPECT_EQ(store->findEntryFromPushChannel(3), 30);
  EXPECT_EQ(store->findFolderFromPushId(4), 80);
  // An id above 32 bits, 1099511627776, must come back as 1099511627876. A conversion through int
  // on the way would lose the high part.
  EXPECT_EQ(store->getParent(1LL << 40), (1LL << 40) + 100);
  EXPECT_EQ(store->getChildCount(2), 5);
  EXPECT_EQ(store->getPushId(6), 7);
  EXPECT_EQ(store->getPushActivationCount(6), 12);
  EXPECT_EQ(store->getHeaderDataForAllPartnerContent(), (VMIntArray{{7, 8, 9}}));
  EXPECT_EQ(store->getUsageHeaderDataForAllPartnerContent(), (VMIntArray{std::vector<int32_t>{}}));
  EXPECT_EQ(
      store->createPartnerContent(1, 2, std::string("T"), std::string("u"), std::vector<uint8_t>{'p', 'n'}, 3, 4, 5),
      55);
  // A title of nullopt must reach the interface as a null pointer and not as an empty string,
  // hence null without quotes in the expected log. The update below checks the same for its title
  // and, through the -1, for its bytes.
  EXPECT_EQ(store->createFolder(0, std::nullopt, 9), 56);
  store->updatePartnerContent(7, std::nullopt, std::string("v"), std::nullopt);
  store->setPushData(8, 1, 2, 3, 4);
  store->remove(9);
  store->updatePushedGroupId(10);
  store->resetActivationCountForAllPartnerContent();
  EXPECT_THAT(fake.log, ElementsAre("create 1 2 \"T\" \"u\" pn 3 4 5", "folder 0 null 9", "update 7 null \"v\" -1",
                                    "push data 8 1 2 3 4", "remove 9", "group 10", "reset"));

  // A store without an interface answers the defaults.
  std::shared_ptr<NativePartnerContentStore> none = NativePartnerContentStore::initWithInterface(nullptr);
  EXPECT_EQ(none->getRoot(), 0);
  EXPECT_EQ(none->getParent(5), 0);
  EXPECT_EQ(none->createFolder(0, std::string("x"), 1), 0);
  EXPECT_EQ(none->getHeaderDataForAllPartnerContent(), (VMIntArray{std::vector<int32_t>{}}));
  // A call without a result has nothing to compare; with no interface behind it, it just has to
  // return.
  none->remove(3);
}

TEST(ThumbnailRequestListenerTest, AnswersReachTheReceiver) {
  RecordingReceiver receiver;
  std::shared_ptr<ThumbnailRequestListener> listener = ThumbnailRequestListener::initWithReceiver(&receiver);
  // 1 << 33 is 8589934592, which does not fit in 32 bits, so the expected line shows that the id
  // is passed on whole.
  listener->finished(1LL << 33);
  listener->error(4);
  EXPECT_THAT(receiver.log, ElementsAre("finished 8589934592", "error 4"));
}

class DovraDelegateTest : public program_test::ProgramTest {};

// The echo functions write down the number of the export that was called and its arguments, so one
// list checks the order of the calls, the target and the types. An L marks a long: thumbnail ids
// travel as 64 bits (1 << 35 is 34359738368), while the id given to PartnerContentRemoved arrives
// as the plain int 12.
TEST_F(DovraDelegateTest, EachCallReachesItsExportWithItsValues) {
  BootProgram(program_test::EchoSource(ex::nativeui_api_setRequestGraphicsSizes) +
              program_test::EchoSource(ex::nativeui_api_requestThumbnail) +
              program_test::EchoSource(ex::nativeui_api_cancelThumbnailRequest) +
              program_test::EchoSource(ex::nativeui_favsrc_api_setNativePartnerContentStore) +
              program_test::EchoSource(ex::nativeui_favsrc_api_onPartnerContentActivated) +
              program_test::EchoSource(ex::nativeui_favsrc_api_onPartnerContentRemoved));
  DovraDelegate delegate;
  RecordingReceiver receiver;
  FakePartnerContent store;
  delegate.SetRequestGraphicsSizes(48, 96);
  delegate.RequestThumbnail(7, "http://a.test/", "favorite_G@2x", &receiver);
  delegate.CancelThumbnailRequest(1LL << 35);
  delegate.SetPartnerContentStore(&store);
  // Taking the store away is also passed to the program, as a null argument to the same export, so
  // the second "79" line reads null where the first reads object.
  delegate.SetPartnerContentStore(nullptr);
  delegate.PartnerContentActivated();
  delegate.PartnerContentRemoved(12);
  EXPECT_EQ(gEchoes, (nvx_test::Echoes{"219: 48 96", "251: L7 \"http://a.test/\" \"favorite_G@2x\" object",
                                       "252: L34359738368", "79: object", "79: null", "78:", "77: 12"}));
}

TEST_F(DovraDelegateTest, AProgramThatFailsLeavesTheTreeGoing) {
  // Export 219 takes an int too few: the call is refused; nothing else breaks.
  BootProgram(nvx_test::EchoSource(ex::nativeui_api_setRequestGraphicsSizes, 1, 0) +
              program_test::EchoSource(ex::nativeui_favsrc_api_onPartnerContentActivated));
  DovraDelegate delegate;
  EXPECT_NO_THROW(delegate.SetRequestGraphicsSizes(1, 2));
  EXPECT_NO_THROW(delegate.PartnerContentRemoved(3));  // no such export
  delegate.PartnerContentActivated();
  // Just the third call leaves an echo. That it does shows that the VM still runs exports after a
  // refused call and after a call to an export the program lacks.
  EXPECT_EQ(gEchoes, (nvx_test::Echoes{"78:"}));
}

TEST_F(DovraDelegateTest, TheImageSuffixIsForScaleTwoOnly) {
  DovraDelegate delegate;
  for (double scale : {1.0, 2.0, 3.0}) {
    sdk::DeviceConfiguration configuration;
    configuration.screenScale = scale;
    sdk::Device::configure(configuration);
    // For scales 1 and 3 the delegate returns a null pointer and not an empty string, so the
    // pointer is checked before a string is made from it.
    const char* suffix = delegate.GetImageSuffix();
    EXPECT_EQ(suffix ? std::string(suffix) : "null", scale == 2.0 ? "@2x" : "null") << scale;
  }
}

// The program's older favorites: a root with a folder, a pushed site, its saved pages
// folder, its older bookmarks and a pushed group.
struct ProgramEntry {
  // The defaults describe an entry about which the program has nothing to say: no folder, not
  // pushed, no children, and answers without a value. The tests set just the fields they need and
  // rely on the rest staying that way.
  bool folder = false;
  Answer title{};
  Answer url{};
  Answer thumbnail{};
  Answer file{};
  bool pushed = false;
  int32_t push[4] = {0, 0, 0, 0};  // activation count, channel, push id, checksum
  std::vector<int32_t> children{};
};

// Sets the answers of the favorites exports from a table of entries keyed by id. The map is copied
// into the lambdas, so the scripts do not depend on the caller's map. A second call overwrites the
// same keys of gScript, which lets a test run several cases on one booted program.
void ScriptFavorites(const std::map<int32_t, ProgramEntry>& entries, int32_t saved_pages, int32_t legacy_bookmarks) {
  // The first argument of the export is the entry's id. An id missing from the table makes at()
  // throw, so a table must hold the entries the walk asks about, the root -1 among them. The
  // reference points into the copy held by the lambda.
  auto entry = [entries](const std::vector<int32_t>& args) -> const ProgramEntry& { return entries.at(args[0]); };
  gScript[ex::nativeui_favsrc_api_getSavedPagesFolder] = [=](auto&) { return Answer::Int(saved_pages); };
  gScript[ex::nativeui_favsrc_api_getLegacyBookmarksFolder] = [=](auto&) { return Answer::Int(legacy_bookmarks); };
  gScript[ex::nativeui_favsrc_api_isFolder] = [=](auto& a) { return Answer::Int(entry(a).folder); };
  gScript[ex::nativeui_favsrc_api_isPushed] = [=](auto& a) { return Answer::Int(entry(a).pushed); };
  gScript[ex::nativeui_favsrc_api_getTitle] = [=](auto& a) { return entry(a).title; };
  gScript[ex::nativeui_favsrc_api_getURL] = [=](auto& a) { return entry(a).url; };
  gScript[ex::nativeui_favsrc_api_getThumbnail] = [=](auto& a) { return entry(a).thumbnail; };
  gScript[ex::nativeui_favsrc_api_getFile] = [=](auto& a) { return entry(a).file; };
  gScript[ex::nativeui_favsrc_api_getChildren] = [=](auto& a) { return Answer::Ints(entry(a).children); };
  gScript[ex::nativeui_favsrc_api_getPushActivationCount] = [=](auto& a) { return Answer::Int(entry(a).push[0]); };
  gScript[ex::nativeui_favsrc_api_getPushChannel] = [=](auto& a) { return Answer::Int(entry(a).push[1]); };
  gScript[ex::nativeui_favsrc_api_getPushId] = [=](auto& a) { return Answer::Int(entry(a).push[2]); };
  gScript[ex::nativeui_favsrc_api_getPushChecksum] = [=](auto& a) { return Answer::Int(entry(a).push[3]); };
}

// Builds the source of a program with one scripted function per export. The list has to match the
// keys ScriptFavorites sets: an answer scripted for an export that is left out here would have no
// function to give it.
std::string FavsrcProgram() {
  std::string s;
  for (int32_t index :
       {ex::nativeui_favsrc_api_getSavedPagesFolder, ex::nativeui_favsrc_api_getLegacyBookmarksFolder,
        ex::nativeui_favsrc_api_isFolder, ex::nativeui_favsrc_api_isPushed, ex::nativeui_favsrc_api_getTitle,
        ex::nativeui_favsrc_api_getURL, ex::nativeui_favsrc_api_getThumbnail, ex::nativeui_favsrc_api_getFile,
        ex::nativeui_favsrc_api_getChildren, ex::nativeui_favsrc_api_getPushActivationCount,
        ex::nativeui_favsrc_api_getPushChannel, ex::nativeui_favsrc_api_getPushId,
        ex::nativeui_favsrc_api_getPushChecksum})
    s += program_test::ScriptSource(index);
  return s;
}

// Follows one tree through the kinds of entry the walk tells apart. Entry 10 is a plain folder, 11
// a pushed site, 20 the saved pages folder, 30 the older bookmarks folder and 40 a pushed group.
// The importer must see them in the order of the root's children.
TEST_F(DovraDelegateTest, TheImportWalksTheProgramsFavoritesIntoTheImporter) {
  BootProgram(FavsrcProgram());
  std::map<int32_t, ProgramEntry> entries;
  entries[-1] = {.folder = true, .children = {10, 11, 20, 30, 40}};
  entries[10] = {.folder = true, .title = Answer::String("News"), .children = {12, -1}};  // a cycle back to the root
  entries[12] = {.title = Answer::String("n"),
                 .url = Answer::String("http://n.test/"),
                 .thumbnail = Answer::String("thumb12.png")};
  // With no title or thumbnail set, the importer receives an empty title but a null thumbnail. The
  // address has no scheme and is passed on as it stands.
  entries[11] = {.url = Answer::String("p.test"), .pushed = true, .push = {3, 4, 5, 6}};
  entries[20] = {.folder = true, .title = Answer::String("Saved"), .children = {21}};
  // The paths start with "~", which the walk replaces with the home folder: "~/t.png" arrives as
  // home() + "/t.png". The entry becomes a saved page because its parent, 20, is the folder the
  // program names as its saved pages folder; that folder itself gets no folder or end line.
  entries[21] = {.title = Answer::String("page"),
                 .url = Answer::String("http://s.test/"),
                 .thumbnail = Answer::String("~/t.png"),
                 .file = Answer::String("~/Documents/savedpages/file3")};
  entries[30] = {.folder = true, .title = Answer::String("Old bookmarks"), .children = {31}};
  entries[31] = {.title = Answer::String("b"), .url = Answer::String("http://b.test/")};
  entries[40] = {.folder = true, .title = Answer::String("Group"), .pushed = true, .push = {0, 0, 9, 0}};

  // The same tree runs with two answers for the older bookmarks folder. With 30, that folder and
  // its child 31 are left out. With -1 both are imported, and although -1 is also the root's key,
  // the root is still walked.
  struct Case {
    int32_t legacy_bookmarks;
    std::vector<std::string> expected;
  } cases[] = {
      {30,
       {"folder \"News\"", "favorite \"n\" \"http://n.test/\" \"thumb12.png\"", "end",
        "partner \"\" \"p.test\" null 3 4 5 6",
        "saved \"page\" \"http://s.test/\" \"" + home() + "/Documents/savedpages/file3\" \"" + home() + "/t.png\"",
        "pushed folder \"Group\" 9", "end"}},
      // Without older bookmarks nothing is skipped.
      {-1,
       {"folder \"News\"", "favorite \"n\" \"http://n.test/\" \"thumb12.png\"", "end",
        "partner \"\" \"p.test\" null 3 4 5 6",
        "saved \"page\" \"http://s.test/\" \"" + home() + "/Documents/savedpages/file3\" \"" + home() + "/t.png\"",
        "folder \"Old bookmarks\"", "favorite \"b\" \"http://b.test/\" \"\"", "end", "pushed folder \"Group\" 9",
        "end"}},
  };
  for (const Case& c : cases) {
    ScriptFavorites(entries, 20, c.legacy_bookmarks);
    // A new delegate for each case, because it keeps the two folder ids it learned from the
    // program, which the checks below read back.
    DovraDelegate delegate;
    RecordingImporter importer;
    EXPECT_TRUE(delegate.ImportLegacyFavorites(&importer));
    EXPECT_EQ(importer.log, c.expected) << c.legacy_bookmarks;
    EXPECT_EQ(delegate.savedPagesFolder(), 20);
    EXPECT_EQ(delegate.legacyBookmarksFolder(), c.legacy_bookmarks);
  }
}

TEST_F(DovraDelegateTest, NothingIsImportedFromARootThatIsNoFolderNorAnyEntryWithoutAnAddress) {
  BootProgram(FavsrcProgram());
  // A program with nothing to hand over answers every export with nothing: its root is no
  // folder, and it is no site either.
  std::map<int32_t, ProgramEntry> silent;
  // A default entry as the root: isFolder answers 0, so its children are not walked, and without
  // an address it makes no favorite of its own.
  silent[-1] = {};
  // A program whose entries lack addresses: none becomes a blank tile, folder or not.
  std::map<int32_t, ProgramEntry> addressless;
  // Of the entries without children, just number 6 has a usable address. Missing, empty and blank
  // addresses and a bare scheme are all refused, and neither a pushed flag (4) nor a file (5)
  // makes up for a missing address. Folder 10 still arrives as a folder and its end, though its
  // one child is dropped.
  addressless[-1] = {.folder = true, .children = {1, 2, 3, 4, 5, 6, 7, 10}};
  addressless[1] = {.title = Answer::String("no answer")};
  addressless[2] = {.title = Answer::String("empty"), .url = Answer::String("")};
  addressless[3] = {.title = Answer::String("spaces"), .url = Answer::String(" \t")};
  addressless[4] = {.pushed = true, .push = {1, 2, 3, 4}};
  addressless[5] = {.title = Answer::String("page"), .file = Answer::String("~/Documents/savedpages/file5")};
  addressless[6] = {.title = Answer::String("kept"), .url = Answer::String("http://kept.test/")};
  addressless[7] = {.title = Answer::String("scheme alone"), .url = Answer::String("http://")};
  addressless[10] = {.folder = true, .title = Answer::String("F"), .children = {11}};
  addressless[11] = {};
  struct Case {
    const char* name;
    const std::map<int32_t, ProgramEntry>* entries;
    std::vector<std::string> expected;
  } cases[] = {
      {"silent", &silent, {}},
      {"addressless", &addressless, {"favorite \"kept\" \"http://kept.test/\" \"\"", "folder \"F\"", "end"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ScriptFavorites(*c.entries, 0, -1);
    DovraDelegate delegate;
    RecordingImporter importer;
    // Nothing to import is an import done.
    EXPECT_TRUE(delegate.ImportLegacyFavorites(&importer));
    EXPECT_EQ(importer.log, c.expected);
  }
}

// Answers every query at once, or holds it until Answer.
class TestProvider : public zarvo::SuggestionProvider {
 public:
  // The flag picks the moment of the answer: true answers inside Query, before the caller's update
  // returns, and false waits for the test to call Deliver. The native source reports the two cases
  // through different exports.
  explicit TestProvider(bool at_once) : at_once_(at_once) {}
  void Query(const SuggestionQuery& query, bool, const std::string& extra, const ResultsCallback& callback) override {
    queries.push_back(query.text);
    pending = callback;
    // Both items are built to test the conversion. The last field, ending in "dropped", must not
    // turn up in the echoes. The second title is broken UTF-8: the byte C3 needs a continuation
    // byte after it and "(" is none, so the program gets nil.
    items = {zarvo::SuggestionItem(950, "T " + query.text, "http://t.test/", extra + "dropped"),
             zarvo::SuggestionItem(900, "\xC3(", "http://u.test/", "")};
    if (at_once_) Deliver();
  }
  void Stop() override { stops++; }
  // The callback and the items stay stored after a run, so a test can deliver the same answer
  // again, or deliver it late, after the source has moved on.
  void Deliver() { pending.Run(items); }

  bool at_once_;
  std::vector<std::string> queries;
  std::vector<zarvo::SuggestionItem> items;
  ResultsCallback pending;
  int stops = 0;
};

class NativeSuggestionProviderTest : public program_test::ProgramTest {
 protected:
  // Boots a program with the two listener exports, content (112) and add (113), and creates the VM
  // object that acts as the listener. The handle is initialised and registered before the object
  // goes into it. It stays registered after this function, so the tests unregister it at their
  // end.
  void BootSuggestions() {
    BootProgram(program_test::SuggestionSource(ex::nativeui_suggestions_api_NativeSuggestionListener_content) +
                program_test::SuggestionSource(ex::nativeui_suggestions_api_NativeSuggestionListener_add));
    dovra_handle_init(&listener_);
    dovra_handle_register(vm(), &listener_);
    ASSERT_EQ(dovra_new_object(vm(), 1, nvx_test::kSlotObject, &listener_.ptr), nullptr);
    nvx_test::gNames = {{"listener", &listener_}};
  }
  // Hands a new TestProvider to a native source and returns both. The source takes ownership
  // through the pointer to the unique_ptr and leaves it empty, so the raw pointer in provider is
  // valid just as long as the source lives. The 4 is the source number that comes back as the
  // third field of an echoed item.
  std::shared_ptr<NativeSuggestionProvider> Make(bool at_once, TestProvider** provider) {
    auto owned = std::make_unique<TestProvider>(at_once);
    *provider = owned.get();
    std::unique_ptr<zarvo::SuggestionProvider> base = std::move(owned);
    std::shared_ptr<NativeSuggestionProvider> native = NativeSuggestionProvider::initWithProvider(&base, 4);
    EXPECT_EQ(base, nullptr);
    native->setListener(listener_.ptr);
    return native;
  }
};

// Which export is called depends on when the answer comes. The first provider answers while update
// is still running, so its items go out as content, 112. The second answers after update has
// returned, so its items go out as an addition, 113.
TEST_F(NativeSuggestionProviderTest, AnswersDuringTheUpdateAreItsContentAndLaterOnesAreAdditions) {
  BootSuggestions();
  TestProvider* at_once = nullptr;
  std::shared_ptr<NativeSuggestionProvider> sync = Make(true, &at_once);
  EXPECT_EQ(sync->provider(), at_once);
  sync->update(std::string("abc"), true);
  EXPECT_THAT(at_once->queries, ElementsAre("abc"));
  // A title that is not UTF-8 reaches the program as no text.
  EXPECT_EQ(gEchoes, (nvx_test::Echoes{"112: T abc|http://t.test/|4|950 nil|http://u.test/|4|900 to listener"}));

  gEchoes.clear();
  TestProvider* later = nullptr;
  std::shared_ptr<NativeSuggestionProvider> async = Make(false, &later);
  async->update(std::string("xy"), false);
  EXPECT_TRUE(gEchoes.empty());
  later->Deliver();
  EXPECT_EQ(gEchoes, (nvx_test::Echoes{"113: T xy|http://t.test/|4|950 nil|http://u.test/|4|900 to listener"}));
  // The query was already answered, yet clear still calls Stop. A following update behaves
  // differently: it stops the provider only while a query is open.
  async->clear();
  EXPECT_EQ(later->stops, 1);

  // An answer after the source went reaches nobody.
  gEchoes.clear();
  async->update(std::string("z"), false);
  std::unique_ptr<TestProvider> keep;
  // The provider belongs to the source and goes away with it, so the callback and the items are
  // copied out first. Running the copy afterwards must neither reach the listener nor touch the
  // source that is gone.
  zarvo::SuggestionProvider::ResultsCallback pending = later->pending;
  std::vector<zarvo::SuggestionItem> items = later->items;
  async.reset();
  pending.Run(items);
  EXPECT_TRUE(gEchoes.empty());
  dovra_handle_unregister(vm(), &listener_);
}

TEST_F(NativeSuggestionProviderTest, AnEmptyAnswerStillReachesTheListener) {
  BootSuggestions();
  TestProvider* provider = nullptr;
  std::shared_ptr<NativeSuggestionProvider> native = Make(false, &provider);
  // No text at all is still a query, and the provider's empty result still makes one call to the
  // listener, with no items before "to listener".
  native->update(std::nullopt, false);
  provider->pending.Run({});
  EXPECT_EQ(gEchoes, (nvx_test::Echoes{"113: to listener"}));
  dovra_handle_unregister(vm(), &listener_);
}

TEST_F(NativeSuggestionProviderTest, OnlyTheLatestQueryIsAnswered) {
  BootSuggestions();
  TestProvider* provider = nullptr;
  std::shared_ptr<NativeSuggestionProvider> native = Make(false, &provider);
  native->update(std::string("a"), false);
  // TestProvider keeps one callback, and the next query overwrites it. The callback and items of
  // "a" are copied here so the old query can answer after "ab" has started.
  zarvo::SuggestionProvider::ResultsCallback first = provider->pending;
  std::vector<zarvo::SuggestionItem> firstItems = provider->items;
  // A new text stops the query still running; what that query still sends is dropped.
  native->update(std::string("ab"), false);
  EXPECT_EQ(provider->stops, 1);
  first.Run(firstItems);
  EXPECT_TRUE(gEchoes.empty());
  provider->Deliver();
  EXPECT_EQ(gEchoes, (nvx_test::Echoes{"113: T ab|http://t.test/|4|950 nil|http://u.test/|4|900 to listener"}));
  // An answered query is not stopped by the next one.
  native->update(std::string("abc"), false);
  EXPECT_EQ(provider->stops, 1);
  // Cleared: the query stops and its late answer is dropped.
  gEchoes.clear();
  native->clear();
  // This clear finds the query "abc" open, so the count goes from 1 to 2. The callback delivered
  // next belongs to that query and must have no effect.
  EXPECT_EQ(provider->stops, 2);
  provider->Deliver();
  EXPECT_TRUE(gEchoes.empty());
  dovra_handle_unregister(vm(), &listener_);
}

// A source without a listener still passes the query to its provider, but the answer is lost and
// not stored: after the listener is set and "b" is asked, there is one echo and not two.
TEST_F(NativeSuggestionProviderTest, NothingIsHandedOverWithoutAListener) {
  BootSuggestions();
  auto owned = std::make_unique<TestProvider>(true);
  TestProvider* provider = owned.get();
  std::unique_ptr<zarvo::SuggestionProvider> base = std::move(owned);
  std::shared_ptr<NativeSuggestionProvider> native = NativeSuggestionProvider::initWithProvider(&base, 1);
  native->update(std::string("a"), false);
  EXPECT_THAT(provider->queries, ElementsAre("a"));
  EXPECT_TRUE(gEchoes.empty());
  native->setListener(listener_.ptr);
  native->update(std::string("b"), false);
  EXPECT_EQ(gEchoes.size(), 1u);
  dovra_handle_unregister(vm(), &listener_);
}

// Answers every query with the items it holds, at once or when told to.
class FixedProvider : public zarvo::SuggestionProvider {
 public:
  // Unlike TestProvider, it ignores the query text and leaves the items to the test, which changes
  // them between calls. The callback is stored in both modes, so a test can also answer after the
  // program's call has ended.
  void Query(const SuggestionQuery&, bool, const std::string&, const ResultsCallback& callback) override {
    pending = callback;
    if (at_once) pending.Run(items);
  }
  void Stop() override {}

  bool at_once = true;
  std::vector<zarvo::SuggestionItem> items;
  ResultsCallback pending;
};

// The program itself calls update:: on a source it was given: answers that cannot all be
// made into VM objects reach no listener, and the program's call raises.
TEST_F(NativeSuggestionProviderTest, AnswersTheVMCannotHoldReachNoListener) {
  // Besides the two listener functions, the program has two of its own. Export 114 stores the
  // source it is given in the static SOURCE. Export 100 loads the text "q", a 1 and that source,
  // and calls native 360 with them, which brings the update about from inside a VM call.
  BootProgram(program_test::SuggestionSource(ex::nativeui_suggestions_api_NativeSuggestionListener_content) +
              program_test::SuggestionSource(ex::nativeui_suggestions_api_NativeSuggestionListener_add) + R"(
.refstatic R0
.refstatic R1
.refstatic SOURCE
.string QUERY "q"
.func add refs=1 export=114
    load_ref_local_0 store_ref_static SOURCE return
.func update export=100
    load_string QUERY push_1 load_ref_static SOURCE call_native16 360 return
)");
  // Routes the program's native calls to VMInvoke::dispatch. Without it, the native call in export
  // 100 would not arrive at the source.
  NvxRuntime_setApplicationDispatcher(VMInvoke::dispatch);
  dovra_handle_init(&listener_);
  dovra_handle_register(vm(), &listener_);
  ASSERT_EQ(dovra_new_object(vm(), 1, nvx_test::kSlotObject, &listener_.ptr), nullptr);
  nvx_test::gNames = {{"listener", &listener_}};
  auto owned = std::make_unique<FixedProvider>();
  FixedProvider* provider = owned.get();
  std::unique_ptr<zarvo::SuggestionProvider> base = std::move(owned);
  std::shared_ptr<NativeSuggestionProvider> native = NativeSuggestionProvider::initWithProvider(&base, 2);
  native->setListener(listener_.ptr);
  // Runs export 114, which fills SOURCE. This has to come before the first Call(100), which loads
  // the source from there.
  VMEntry::nativeui_suggestions_api_addNativeSuggestionProvider(native);

  provider->items = {zarvo::SuggestionItem(1, "a", "http://a.test/", "")};
  nvx_test::CallResult result = Call(100);
  EXPECT_EQ(result.exception, 0) << result.message;
  EXPECT_EQ(gEchoes, (nvx_test::Echoes{"112: a|http://a.test/|2|1 to listener"}));

  // A title longer than any VM string, after one that fits.
  provider->items.push_back(zarvo::SuggestionItem(2, std::string(size_t(1) << 25, 'x'), "http://b.test/", ""));
  gEchoes.clear();
  // The answer now holds an item that fits and one whose title has 33554432 characters. Since the
  // second cannot be made into a VM object, the first is not delivered either: the call raises and
  // the listener hears nothing.
  result = Call(100);
  EXPECT_NE(result.exception, 0);
  EXPECT_TRUE(gEchoes.empty());
  // Later, outside any call of the program: dropped.
  provider->at_once = false;
  // With at_once off, the provider only stores the callback, so this call ends without an
  // exception. The same oversized answer then arrives with no program call around it that could
  // raise, and it is dropped silently.
  ASSERT_EQ(Call(100).exception, 0);
  provider->pending.Run(provider->items);
  EXPECT_TRUE(gEchoes.empty());
  dovra_handle_unregister(vm(), &listener_);
}

// The history program: HistoryDB, set up after it is installed, registers its source and
// imports the program's history through the exports.
class HistoryProgramTest : public program_test::ProgramTest {
 protected:
  void SetUp() override {
    ProgramTest::SetUp();
    ChromiumThread::setupUIThread();
  }
  // Undoes the setup in reverse: the installed history program is taken out while the test program
  // is still there, and the base class takes that down afterwards.
  void TearDown() override {
    DovraHistoryProgram::install(nullptr);
    ProgramTest::TearDown();
  }
};

// Follows the history from the program's exports into the database and out again through a query.
// The exports that read history are scripted, while the two that act on the program are echoed, so
// the echoes list just the registration and the clearing.
TEST_F(HistoryProgramTest, HistoryDBRegistersItsSuggestionsAndImportsThroughTheExports) {
  std::string body = program_test::EchoSource(ex::nativeui_suggestions_api_addNativeSuggestionProvider) +
                     program_test::EchoSource(ex::nativeui_history_api_clearHistory);
  for (int32_t index : {ex::nativeui_history_api_getEntriesByTime, ex::nativeui_history_api_getTitle,
                        ex::nativeui_history_api_getURL, ex::nativeui_history_api_getTypedURL,
                        ex::nativeui_history_api_getTimestamp, ex::nativeui_history_api_getAverageInterval})
    body += program_test::ScriptSource(index);
  BootProgram(body);
  const int64_t t0 = 1767225600000LL;
  gScript[ex::nativeui_history_api_getEntriesByTime] = [](auto&) { return Answer::Ints({5, 6}); };
  gScript[ex::nativeui_history_api_getURL] = [](auto& a) {
    return Answer::String("http://h" + std::to_string(a[0]) + ".test/");
  };
  // Entry 6 has no title. The null must become an empty title and not cost the entry, which is why
  // its expected row has two spaces in a row.
  gScript[ex::nativeui_history_api_getTitle] = [](auto& a) {
    return a[0] == 5 ? Answer::String("five") : Answer::Null();
  };
  gScript[ex::nativeui_history_api_getTypedURL] = [](auto&) { return Answer::Null(); };
  // Times are t0 plus a thousand per id, and the rows below subtract t0 again, so entries 5 and 6
  // show up as 5000 and 6000 if the time survives the way into the database and back.
  gScript[ex::nativeui_history_api_getTimestamp] = [t0](auto& a) { return Answer::Long(t0 + a[0] * 1000); };
  gScript[ex::nativeui_history_api_getAverageInterval] = [](auto&) { return Answer::Int(60); };

  auto program = std::make_shared<DovraHistoryProgramImpl>();
  DovraHistoryProgram::install(program);
  std::shared_ptr<HistoryDB> db = HistoryDB::init();
  ASSERT_TRUE(db);
  // The work passes back and forth between the database thread and the main loop, so a single
  // flush is not enough. Each round empties the database thread first and then runs what it posted
  // to the main loop. The number of rounds is fixed, so a longer chain of steps would need more of
  // them.
  for (int round = 0; round < 8; ++round) {
    zarvo::FlushRunner(db->dbThread()->proxy());
    sdk::RunLoop::main().runUntilIdle();
  }
  // The source is registered first, and then the program's own history is cleared, once. The rows
  // checked at the end show that the entries had been read before they were cleared.
  EXPECT_EQ(gEchoes, (nvx_test::Echoes{"114: object", "130:"}));
  ASSERT_EQ(program->suggestionProviders().size(), 1u);
  EXPECT_EQ(program->suggestionProviders()[0]->source(), HistoryDB::kSuggestionSource);

  std::vector<std::string> rows;
  // The range runs from the null time to the largest 64-bit value, so no entry is left out because
  // of its date. The answer comes through a callback that writes into rows by reference, so rows
  // must stay alive through the rounds that follow.
  db->historyCollection()->GetEntriesBetweenDates(
      base::Time(), base::Time::FromInternalValue(std::numeric_limits<int64_t>::max()),
      base::Bind([&rows, t0](const zarvo::HistoryCollection::EntryVector& entries) {
        for (const auto& e : entries)
          rows.push_back(e->url.spec() + " " + e->title + " " +
                         std::to_string(HistoryDatabase::TimeToDatabase(e->last_visit) - t0));
      }));
  for (int round = 0; round < 4; ++round) {
    zarvo::FlushRunner(db->dbThread()->proxy());
    sdk::RunLoop::main().runUntilIdle();
  }
  // The order of the rows is left open. Besides the times, they show that each address was kept
  // together with the title of its own entry.
  EXPECT_THAT(rows, ::testing::UnorderedElementsAre("http://h5.test/ five 5000", "http://h6.test/  6000"));
  // The database goes before the fixture's teardown, and the main loop runs once more so that
  // anything its end has posted there is done while the test program still exists.
  db.reset();
  sdk::RunLoop::main().runUntilIdle();
}

}  // namespace
