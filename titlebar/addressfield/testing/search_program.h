// Test support for the search engines and the suggestion list: a program for the real VM
// and runtime host that plays the program's search source and suggestion list.
//
// - The search source: export 80 keeps the listener it is given; the engine getters
//   (82, 83, 87, 88, 89) and the default (94) answer from gEngines / gDefault; createEntry,
//   addPredefinedEntry, remove and move (95, 96, 98, 99) echo their arguments (gEchoes);
//   requestSearch (85) echoes, then answers through the listener's searchGET or
//   searchPOST with gSearch's URL and body for the query, or not at all.
// - The suggestion list: requestSuggestions (105) echoes and keeps the listener; the row
//   getters (106-109) answer from gRows; invokeSuggestedAction (111) echoes.
// - Exports of the test itself (indexes the system never calls) make the program call
//   the listeners' natives as its own changes would: see the k* constants.
//
// Header-only; the tests of titlebar/addressfield and titlebar/suggestions use it.
#pragma once

#include <filesystem>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "bindings/vm_invoke.h"
#include "runtime/natives/testing/nvx_echo_test_host.h"

namespace search_test {

using nvx_test::gEchoes;

struct Engine {
  std::string title, url, icon;  // icon "" answers null
  bool editable = true, hidden = false;
};
inline std::map<int32_t, Engine> gEngines;
inline int32_t gDefault = -1;

// The program's answer to a search: none (0), a GET (1) or a POST (2) of the URL.
struct Search {
  int32_t kind = 0;
  std::string url, body;
};
inline std::function<Search(int32_t engine, const std::string& query)> gSearch;

struct Row {
  int32_t source = 0;
  std::vector<std::string> title, url;  // fragments; url empty: null
  std::string completion;
};
inline std::vector<Row> gRows;

// Exports of the test: the search-source listener's natives...
constexpr int32_t kPopulate = 81;         // populatePredefinedSearchEntries
constexpr int32_t kLoaded = 100;          // (count)
constexpr int32_t kAdded = 101;           // (id, after)
constexpr int32_t kRemoved = 102;         // (id, a, b)
constexpr int32_t kMoved = 103;           // (id, second, third)
constexpr int32_t kChanged = 104;         // (id)
constexpr int32_t kChangedDefault = 110;  // (old, new)
// ... and the suggestion listener's (the one last given to 105).
constexpr int32_t kBeginUpdates = 90;  // ()
constexpr int32_t kEndUpdates = 91;    // ()
constexpr int32_t kRows = 92;          // (event 0 inserted / 1 removed / 2 updated, first, last)
constexpr int32_t kActionGET = 93;     // (): actionGET with gSearch(0, "")'s URL
constexpr int32_t kActionPOST = 97;    // (): actionPOST with gSearch(0, "")'s URL and body

// Natives of the test program.
constexpr int32_t kAnswer = 1500;     // -1501 (export, int): the answer of a getter
constexpr int32_t kMode = 1501;       // -1502 (engine; query): gSearch's kind
constexpr int32_t kURL = 1502;        // -1503: the URL of the last gSearch
constexpr int32_t kBody = 1503;       // -1504: the body of the last gSearch
constexpr int32_t kFragments = 1504;  // -1505 (export, row): a fragment array

inline Search gLastSearch;

inline std::string TextOf(dovra_t* vm, dovra_ref_t ref) {
  if (!ref) return "";
  int32_t length = 0;
  const char* bytes = dovra_string_bytes(vm, ref, &length);
  return std::string(bytes, size_t(length));
}

inline void ReturnString(dovra_t* vm, const std::string& text) { dovra_native_return_string(vm, text.c_str()); }

inline bool Dispatch(dovra_callback_t* callbacks, dovra_native_id_t id) {
  dovra_t* vm = static_cast<PellixRuntime*>(callbacks->context)->dovra();
  int32_t ints[2] = {0, 0};
  dovra_ref_t* refs = nullptr;
  if (id == -(kAnswer + 1)) {
    dovra_native_args(vm, ints, 2, &refs, 0);
    const int32_t exportIndex = ints[0], arg = ints[1];
    auto engine = gEngines.find(arg);
    const Engine* e = engine == gEngines.end() ? nullptr : &engine->second;
    const Row* row = arg >= 0 && size_t(arg) < gRows.size() ? &gRows[size_t(arg)] : nullptr;
    switch (exportIndex) {
      case 82: e ? ReturnString(vm, e->title) : dovra_native_return_ref(vm, 0); break;
      case 83: e ? ReturnString(vm, e->url) : dovra_native_return_ref(vm, 0); break;
      case 87: e && !e->icon.empty() ? ReturnString(vm, e->icon) : dovra_native_return_ref(vm, 0); break;
      case 88: dovra_native_return_int(vm, e && e->editable); break;
      case 89: dovra_native_return_int(vm, e && e->hidden); break;
      case 94: dovra_native_return_int(vm, gDefault); break;
      case 106: dovra_native_return_int(vm, row ? row->source : -1); break;
      case 109: row ? ReturnString(vm, row->completion) : dovra_native_return_ref(vm, 0); break;
      default: dovra_native_return_ref(vm, 0);
    }
    return true;
  }
  if (id == -(kFragments + 1)) {
    dovra_native_args(vm, ints, 2, &refs, 0);
    const Row* row = ints[1] >= 0 && size_t(ints[1]) < gRows.size() ? &gRows[size_t(ints[1])] : nullptr;
    const std::vector<std::string>* parts = !row ? nullptr : ints[0] == 107 ? &row->url : &row->title;
    if (!parts || (ints[0] == 107 && parts->empty())) {
      dovra_native_return_ref(vm, 0);
      return true;
    }
    dovra_ref_t* array = dovra_temp_root(vm);
    dovra_ref_t* text = dovra_temp_root(vm);
    if (dovra_new_ref_array(vm, int32_t(parts->size()), array, nullptr)) {
      dovra_native_return_ref(vm, 0);
      return true;
    }
    for (size_t i = 0; i < parts->size(); i++) {
      if (dovra_new_string(vm, (*parts)[i].c_str(), text)) break;
      dovra_ref_array_set(vm, *array, int32_t(i), *text);
    }
    dovra_native_return_ref(vm, *array);
    return true;
  }
  if (id == -(kMode + 1)) {
    dovra_native_args(vm, ints, 1, &refs, 1);
    gLastSearch = gSearch ? gSearch(ints[0], TextOf(vm, refs[0])) : Search{};
    dovra_native_return_int(vm, gLastSearch.kind);
    return true;
  }
  if (id == -(kURL + 1) || id == -(kBody + 1)) {
    dovra_native_args(vm, ints, 0, &refs, 0);
    ReturnString(vm, id == -(kURL + 1) ? gLastSearch.url : gLastSearch.body);
    return true;
  }
  return nvx_test::EchoDispatch(callbacks, id);
}

inline std::string Echo(int32_t index, int32_t ints, int32_t refs) {
  std::string s = "push_s16 " + std::to_string(index);
  for (int32_t i = 0; i < ints; i++) s += " load_int_local " + std::to_string(i);
  for (int32_t i = 0; i < refs; i++) s += " load_ref_local " + std::to_string(i);
  return s + " call_native16 " + std::to_string(nvx_test::kEchoBase - 1 + (ints + 1) * 16 + refs) + "\n";
}

inline std::string Getter(int32_t index, bool returnsInt) {
  return ".func get" + std::to_string(index) + " ints=1 export=" + std::to_string(index) + "\n    push_s16 " +
         std::to_string(index) + " load_int_local_0 call_native16 " + std::to_string(kAnswer) +
         (returnsInt ? " return_int\n" : " return_ref\n");
}

// A test export that calls native -(native + 1) of the listener in `listener` with `ints`
// int arguments pushed in order, after `nullsBefore` null references.
inline std::string Fire(int32_t index, const std::string& listener, int32_t native, int32_t ints,
                        int32_t nullsBefore = 0) {
  std::string s = ".func fire" + std::to_string(index) + " ints=" + std::to_string(ints) +
                  " export=" + std::to_string(index) + "\n   ";
  for (int32_t i = 0; i < nullsBefore; i++) s += " push_null";
  for (int32_t i = 0; i < ints; i++) s += " load_int_local " + std::to_string(i);
  return s + " load_ref_static " + listener + " call_native16 " + std::to_string(native) + " return\n";
}

inline std::string Program() {
  std::string s = R"(
.refstatic SOURCE_LISTENER
.refstatic LIST_LISTENER
; The host sets the last two reference statics (R-2, R-1) when it boots the program.
.refstatic RESERVED
.refstatic BUILD
.func create refs=1 export=80
    load_ref_local_0 store_ref_static SOURCE_LISTENER
)" + Echo(80, 0, 1) +
                  R"(    return
.func get_default export=94
    push_s16 94 push_0 call_native16 1500 return_int
.func create_entry refs=5 export=95
)" + Echo(95, 0, 5) +
                  R"(    push_s16 77 return_int
.func predefined ints=2 refs=5 export=96
)" + Echo(96, 2, 5) +
                  R"(    return
.func remove ints=1 export=98
)" + Echo(98, 1, 0) +
                  R"(    return
.func move ints=2 export=99
)" + Echo(99, 2, 0) +
                  R"(    return
; requestSearch(id, s, query, n, flag): ints id n flag, refs s query.
.func request ints=3 refs=2 export=85
)" + Echo(85, 3, 2) +
                  R"(    load_int_local_0 load_ref_local_1 call_native16 1501
    push_1 if_eq16 get
    load_int_local_0 load_ref_local_1 call_native16 1501
    push_2 if_eq16 post
    return
get:
    call_native16 1502 push_0 push_null push_0 load_ref_static SOURCE_LISTENER call_native16 347
    return
post:
    call_native16 1502 call_native16 1503 push_0 push_null push_0 push_null push_0
    load_ref_static SOURCE_LISTENER call_native16 348
    return
; requestSuggestions(query, engine, incognito, listener): ints engine incognito, refs query listener.
.func suggestions ints=2 refs=2 export=105
    load_ref_local_1 store_ref_static LIST_LISTENER
)" + Echo(105, 2, 1) +
                  R"(    return
.func source ints=1 export=106
    push_s16 106 load_int_local_0 call_native16 1500 return_int
.func display_url ints=1 export=107
    push_s16 107 load_int_local_0 call_native16 1504 return_ref
.func title ints=1 export=108
    push_s16 108 load_int_local_0 call_native16 1504 return_ref
.func completion ints=1 export=109
    push_s16 109 load_int_local_0 call_native16 1500 return_ref
.func invoke ints=1 export=111
)" + Echo(111, 1, 0) +
                  R"(    return
; Rows changed: (event, first, last).
.func rows ints=3 export=92
    load_int_local_1 load_int_local_2 load_ref_static LIST_LISTENER
    load_int_local_0 push_1 if_eq16 removed
    load_int_local_0 push_2 if_eq16 updated
    call_native16 355 return
removed:
    call_native16 356 return
updated:
    call_native16 357 return
.func action_get export=93
    push_0 push_null call_native16 1501 pop_int
    call_native16 1502 push_0 load_ref_static LIST_LISTENER call_native16 358
    return
.func action_post export=97
    push_0 push_null call_native16 1501 pop_int
    call_native16 1502 call_native16 1503 call_native16 1503 push_0 load_ref_static LIST_LISTENER call_native16 359
    return
)";
  s += Getter(82, false) + Getter(83, false) + Getter(87, false) + Getter(88, true) + Getter(89, true);
  s += Fire(kPopulate, "SOURCE_LISTENER", 340, 0);
  s += Fire(kLoaded, "SOURCE_LISTENER", 341, 1, 1);
  s += Fire(kAdded, "SOURCE_LISTENER", 342, 2);
  s += Fire(kRemoved, "SOURCE_LISTENER", 343, 3);
  s += Fire(kMoved, "SOURCE_LISTENER", 344, 3);
  s += Fire(kChanged, "SOURCE_LISTENER", 345, 1);
  s += Fire(kChangedDefault, "SOURCE_LISTENER", 346, 2);
  s += Fire(kBeginUpdates, "LIST_LISTENER", 353, 0);
  s += Fire(kEndUpdates, "LIST_LISTENER", 354, 0);
  return s;
}

// Boots the program with the binding classes' natives reaching their C++ objects.
class SearchProgramTest : public nvx_test::EchoHostTest {
 protected:
  void SetUp() override {
    EchoHostTest::SetUp();
    gEngines.clear();
    gDefault = -1;
    gSearch = nullptr;
    gRows.clear();
    NvxNativeInterface table = *NvxNativeInterface_get();
    table.dispatch = Dispatch;
    NvxNativeInterface_install(&table);
    // The skin's pictures of the build's bundle.
    std::filesystem::create_directory_symlink(std::string(ZARVO_BUNDLE_DIR) + "/skin", bundle() + "/skin");
    Boot(Program());
    if (HasFatalFailure()) return;
    sdk::RunLoop::main().runUntilIdle();
    NvxRuntime_setApplicationDispatcher(VMInvoke::dispatch);
    gEchoes.clear();
  }
  void TearDown() override {
    gSearch = nullptr;
    EchoHostTest::TearDown();
  }

  // Runs a test export; it must not raise.
  void Run(int32_t exportIndex, const std::vector<int32_t>& ints = {}) {
    nvx_test::CallResult result = Call(exportIndex, ints);
    ASSERT_EQ(result.exception, 0) << result.message;
  }
};

}  // namespace search_test
