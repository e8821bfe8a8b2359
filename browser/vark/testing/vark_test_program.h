// Test support for the Vark views: a program for the real VM and runtime host whose
// exports record what the views hand them (echo lines, nvx_echo_test_host.h) and answer
// document sizes, meta-viewport zooms, conversions and history questions from statics
// the tests set through exports of their own. Header-only; used by the tests of
// browser/vark.
#pragma once

#include <filesystem>
#include <string>

#include "bindings/vm_invoke.h"
#include "runtime/natives/testing/nvx_echo_test_host.h"
#include "sdk/uikit/device.h"

namespace vark_test {

// Exports of the test program that set its statics.
constexpr int32_t kSetSize = 100;        // (width, height) of the document
constexpr int32_t kSetMeta = 101;        // (initial, minimum, maximum) of the meta viewport
constexpr int32_t kZoomOnResize = 102;   // (zoom): setViewportSize asks the listener to zoom
constexpr int32_t kRangeOnResize = 103;  // (min, max): setViewportSize gives a zoom range
constexpr int32_t kSetHistory = 104;     // (can move, cache information flags)
// (x, y, width, height) of the page's one link candidate and of its focused link; a width
// of 0 for none.
constexpr int32_t kSetCandidate = 105;
constexpr int32_t kSetFocusedLink = 106;
// (flag): the page save (188) answers kSavedPagePath, or null for 0.
constexpr int32_t kSetSaves = 107;
inline constexpr char kSavedPagePath[] = "~/Documents/savedpages/file7";

// The program. Sizes and conversions are its own: x and y scale by the paint width over
// the document width (173-176). setViewportSize (164) first gives the listener the zoom
// range and the zoom of the statics (zeros for none), as a page may. The link candidates
// (195: one group of one rectangle) and the focused link (194: one rectangle) come from
// statics too, null when there is none.
inline std::string Program() {
  // The host sets the first 14 int statics before the program starts.
  std::string s;
  for (int i = 0; i < 14; i++) s += ".intstatic HOST" + std::to_string(i) + "\n";
  s += R"(
.intstatic DOC_W
.intstatic DOC_H
.intstatic META_INIT
.intstatic META_MIN
.intstatic META_MAX
.intstatic ZOOM_ON_RESIZE
.intstatic RANGE_MIN
.intstatic RANGE_MAX
.intstatic CAN_MOVE
.intstatic CACHE_INFO
.intstatic CANDIDATE_X
.intstatic CANDIDATE_Y
.intstatic CANDIDATE_W
.intstatic CANDIDATE_H
.intstatic FOCUSED_X
.intstatic FOCUSED_Y
.intstatic FOCUSED_W
.intstatic FOCUSED_H
.intstatic SAVES
.string SAVED_PAGE "~/Documents/savedpages/file7"
.class TestBrowser fields=1 refs=1
.func set_size ints=2 export=100
    load_int_local_0 store_int_static DOC_W load_int_local_1 store_int_static DOC_H return
.func set_meta ints=3 export=101
    load_int_local_0 store_int_static META_INIT load_int_local_1 store_int_static META_MIN
    load_int_local_2 store_int_static META_MAX return
.func zoom_on_resize ints=1 export=102
    load_int_local_0 store_int_static ZOOM_ON_RESIZE return
.func range_on_resize ints=2 export=103
    load_int_local_0 store_int_static RANGE_MIN load_int_local_1 store_int_static RANGE_MAX return
.func set_history ints=2 export=104
    load_int_local_0 store_int_static CAN_MOVE load_int_local_1 store_int_static CACHE_INFO return
.func set_candidate ints=4 export=105
    load_int_local_0 store_int_static CANDIDATE_X load_int_local_1 store_int_static CANDIDATE_Y
    load_int_local_2 store_int_static CANDIDATE_W load_int_local 3 store_int_static CANDIDATE_H return
.func set_focused ints=4 export=106
    load_int_local_0 store_int_static FOCUSED_X load_int_local_1 store_int_static FOCUSED_Y
    load_int_local_2 store_int_static FOCUSED_W load_int_local 3 store_int_static FOCUSED_H return
; native -164 makes an int[] of the ints pushed, their count on top.
.func candidates refs=1 export=195
    load_int_static CANDIDATE_W if_zero8 no_candidate
    push_1 load_int_static CANDIDATE_X load_int_static CANDIDATE_Y load_int_static CANDIDATE_W
    load_int_static CANDIDATE_H push_5 call_native16 163 return_ref
no_candidate:
    push_null return_ref
.func focused refs=1 export=194
    load_int_static FOCUSED_W if_zero8 no_focused
    load_int_static FOCUSED_X load_int_static FOCUSED_Y load_int_static FOCUSED_W load_int_static FOCUSED_H
    push_4 call_native16 163 return_ref
no_focused:
    push_null return_ref
.func set_saves ints=1 export=107
    load_int_local_0 store_int_static SAVES return
.func save_page refs=1 export=188
    load_int_static SAVES if_zero8 no_save
    load_string SAVED_PAGE return_ref
no_save:
    push_null return_ref
.func create refs=1 ints=1 export=222
    new TestBrowser dup_ref load_ref_local_0 put_ref_field 0 return_ref
.func viewport refs=1 ints=3 export=164
    load_int_static RANGE_MIN load_int_static RANGE_MAX load_ref_local_0 get_ref_field 0 call_native16 391
    load_int_static ZOOM_ON_RESIZE push_0 push_0 push_0 load_ref_local_0 get_ref_field 0 call_native16 390
    push_s16 164 load_int_local_0 load_int_local_1 load_int_local_2 load_ref_local_0 call_native16 1064
    return
.func width refs=1 export=168
    load_int_static DOC_W return_int
.func height refs=1 export=169
    load_int_static DOC_H return_int
.func meta_init refs=1 ints=1 export=170
    load_int_static META_INIT return_int
.func meta_min refs=1 ints=1 export=171
    load_int_static META_MIN return_int
.func meta_max refs=1 ints=1 export=172
    load_int_static META_MAX return_int
.func rescale_y refs=1 ints=2 export=173
    load_int_local_0 load_int_local_1 mul load_int_static DOC_W div return_int
.func rescale_inverse_y refs=1 ints=2 export=174
    load_int_local_0 load_int_static DOC_W mul load_int_local_1 div return_int
.func scaled_x refs=1 ints=3 export=175
    load_int_local_0 load_int_local_2 mul load_int_static DOC_W div return_int
.func document_x refs=1 ints=3 export=176
    load_int_local_0 load_int_static DOC_W mul load_int_local_2 div return_int
.func document refs=1 export=167
    push_null return_ref
.func can_move refs=1 ints=1 export=185
    load_int_static CAN_MOVE return_int
.func cache_info refs=1 export=206
    load_int_static CACHE_INFO return_int
)";
  for (int32_t index : {39,  41,  155, 156, 157, 161, 163, 177, 178, 179, 180, 181,
                        182, 184, 186, 187, 189, 190, 191, 192, 196, 204, 205, 207}) {
    vm_export::ArgumentCounts counts = vm_export::CountArguments(index);
    s += nvx_test::EchoSource(index, counts.ints, counts.refs);
  }
  return s;
}

// Boots the program on a screen of scale 1 with the build's element atlas in the bundle,
// the binding classes' natives reaching their C++ objects.
class VarkProgramTest : public nvx_test::EchoHostTest {
 protected:
  using Dispatch = bool (*)(dovra_callback_t* callbacks, dovra_native_id_t id);
  // The natives' dispatcher the program boots with: a test may wrap the echoing one.
  virtual Dispatch dispatcher() const { return nvx_test::EchoDispatch; }

  void SetUp() override {
    EchoHostTest::SetUp();
    NvxNativeInterface table = *NvxNativeInterface_get();
    table.dispatch = dispatcher();
    NvxNativeInterface_install(&table);
    sdk::DeviceConfiguration device;
    device.screenScale = 1;
    sdk::Device::configure(device);
    std::filesystem::copy_file(std::string(ZARVO_BUNDLE_DIR) + "/elements.png", bundle() + "/elements.png");
    Boot(Program());
    if (HasFatalFailure()) return;
    sdk::RunLoop::main().runUntilIdle();
    NvxRuntime_setApplicationDispatcher(VMInvoke::dispatch);
  }

  void Set(int32_t exportIndex, const std::vector<int32_t>& values) {
    ASSERT_EQ(Call(exportIndex, values).exception, 0);
  }
};

}  // namespace vark_test
