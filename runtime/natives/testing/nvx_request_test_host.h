// Test support for the program's own page-server requests and push channels: the echo
// program with exports that forward to the request natives (-276..-280), and calls that
// make their arguments (URL, header array, body, DataHandler) in the VM. Header-only; used
// by the natives' tests (with a recording page client) and by the tests that run the
// natives over a real connection to the test page server.
#pragma once

#include <array>
#include <string>
#include <vector>

#include "runtime/core/nvx_object_manager.h"
#include "runtime/host/nvx_vm_instance.h"
#include "runtime/natives/testing/nvx_echo_test_host.h"
#include "runtime/natives/nvx_vm_string.h"

namespace nvx_test {

class RequestHostTest : public EchoHostTest {
 protected:
  static constexpr int32_t kCreateRequest = -276, kCancelRequest = -277, kSetup = -278, kSubscribe = -279,
                           kCancelPush = -280;
  // The export that forwards to a native.
  static int32_t Forward(int32_t id) { return 500 - id; }

  void TearDown() override {
    if (runtime_ && vm()) {
      for (size_t i = 0; i < kept_; i++) dovra_handle_unregister(vm(), &objects_[i]);
      for (size_t i = 0; i < handlers_; i++) dovra_handle_unregister(vm(), &moreHandlers_[i]);
    }
    kept_ = 0;
    handlers_ = 0;
    EchoHostTest::TearDown();
  }

  void BootRequests() {
    std::string body;
    for (int32_t id : {kCreateRequest, kCancelRequest, kSetup, kSubscribe, kCancelPush})
      body += ForwardSource(*FindNative(id), Forward(id));
    BootEcho({}, body);
  }

  // A String[] of the texts, or null.
  static void MakeStrings(dovra_t* vm, dovra_ref_t* slot, const std::vector<std::string>* texts) {
    *slot = 0;
    if (!texts) return;
    dovra_ref_t array = 0;
    ASSERT_EQ(dovra_new_ref_array(vm, int32_t(texts->size()), &array, nullptr), nullptr);
    *slot = array;
    for (size_t i = 0; i < texts->size(); i++) {
      dovra_exception_t* e = nullptr;
      dovra_ref_t s = NvxVMString_create(vm, (*texts)[i].c_str(), -1, &e);
      ASSERT_EQ(e, nullptr);
      dovra_ref_array_set(vm, *slot, int32_t(i), s);  // the slot is a root: read it again
    }
  }
  static dovra_ref_t MakeString(dovra_t* vm, const char* text) {
    if (!text) return 0;
    dovra_exception_t* e = nullptr;
    dovra_ref_t s = NvxVMString_create(vm, text, -1, &e);
    EXPECT_EQ(e, nullptr);
    return s;
  }

  // Keeps a returned object alive under a name; index into objects_.
  size_t Keep(dovra_ref_t object) {
    EXPECT_LT(kept_, objects_.size());
    dovra_handle_t& h = objects_[kept_];
    dovra_handle_init(&h);
    h.ptr = object;
    dovra_handle_register(vm(), &h);
    return kept_++;
  }

  // Another DataHandler object, named in the echoes.
  const dovra_handle_t* NamedHandler(const std::string& name) {
    EXPECT_LT(handlers_, moreHandlers_.size());
    dovra_handle_t& h = moreHandlers_[handlers_++];
    dovra_handle_init(&h);
    dovra_handle_register(vm(), &h);
    EXPECT_EQ(dovra_new_object(vm(), 1, kSlotObject, &h.ptr), nullptr);
    gNames.emplace_back(name, &h);
    return &h;
  }

  // What the program passes to createRequest.
  struct RequestArgs {
    const char* url = "http://a/";
    const std::vector<std::string>* headers = nullptr;
    const char* body = nullptr;
    int32_t mode = 0;
    bool flag = false;
    int32_t loadReason = 0;
    bool listener = true;
    const dovra_handle_t* handler = nullptr;  // the DataHandler; null: "handler"
  };
  CallResult Create(const RequestArgs& r) {
    return CallFilled(Forward(kCreateRequest), {r.mode, r.flag ? 1 : 0, r.loadReason}, 4, [&](dovra_ref_t* slots) {
      slots[0] = MakeString(vm(), r.url);
      MakeStrings(vm(), &slots[1], r.headers);
      slots[2] = MakeString(vm(), r.body);
      slots[3] = !r.listener ? 0 : r.handler ? r.handler->ptr : handler_.ptr;
    });
  }
  CallResult Setup(const std::vector<std::string>* headers = nullptr, const char* url = "http://push/",
                   const dovra_handle_t* handler = nullptr) {
    return CallFilled(Forward(kSetup), {}, 3, [&](dovra_ref_t* slots) {
      slots[0] = MakeString(vm(), url);
      MakeStrings(vm(), &slots[1], headers);
      slots[2] = handler ? handler->ptr : handler_.ptr;
    });
  }
  CallResult OnObject(int32_t id, size_t object) { return Call(Forward(id), {}, {objects_[object].ptr}); }
  int32_t OpenRequests() {
    int32_t n = 0;
    _NvxObjectManager* table = instance()->nativeRequests;
    for (int32_t id = NvxObjectManager_next(table, -1); id != -1; id = NvxObjectManager_next(table, id)) n++;
    return n;
  }

  // Registered handles must not move.
  std::array<dovra_handle_t, 4> objects_{};
  size_t kept_ = 0;
  std::array<dovra_handle_t, 4> moreHandlers_{};
  size_t handlers_ = 0;
};

}  // namespace nvx_test
