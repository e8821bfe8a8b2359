// Test support for natives with arguments: an export per native that forwards the
// export's arguments (nvx_native_test_host.h), called with ints, Strings, byte arrays and
// references made straight into the call's rooted slots, and small byte helpers.
#pragma once

#include <cstring>
#include <string>
#include <vector>

#include "runtime/natives/nvx_native_ids.h"
#include "runtime/natives/testing/nvx_native_test_host.h"
#include "sdk/foundation/url_escape.h"

namespace nvx_test {

// A value of an export argument: an int, a String, a byte[] or a VM reference.
struct Arg {
  enum Kind { kInt, kString, kBytes, kRef, kNull } kind;
  int32_t value = 0;
  std::string bytes;
  dovra_ref_t ref = 0;
};
inline Arg I(int32_t v) { return {Arg::kInt, v, "", 0}; }
inline Arg S(const std::string& s) { return {Arg::kString, 0, s, 0}; }
inline Arg B(const std::string& s) { return {Arg::kBytes, 0, s, 0}; }
inline Arg R(dovra_ref_t r) { return {Arg::kRef, 0, "", r}; }
inline Arg Null() { return {Arg::kNull, 0, "", 0}; }

inline std::string Repeat(char c, size_t n) { return std::string(n, c); }

inline std::string Hex(const std::string& bytes) { return sdk::LowerHex(bytes); }

inline std::string BigEndian(uint64_t v, int n) {
  std::string s;
  for (int i = n - 1; i >= 0; i--) s += char((v >> (8 * i)) & 0xFF);
  return s;
}

class NativeArgsTest : public NativeHostTest {
 protected:
  // Boots a program that forwards to each of these natives at export 500 - id.
  void BootForwards(const std::vector<int32_t>& ids) {
    std::string body = kKeepExports;
    for (int32_t id : ids) body += ForwardSource(*FindNative(id), 500 - id);
    Boot(body);
  }

  // Calls native id with the arguments in declared order (the receiver of an instance
  // native last).
  CallResult Native(int32_t id, const std::vector<Arg>& args) {
    std::vector<int32_t> ints;
    std::vector<const Arg*> refs;
    for (const Arg& a : args) {
      if (a.kind == Arg::kInt)
        ints.push_back(a.value);
      else
        refs.push_back(&a);
    }
    return CallFilled(500 - id, ints, int32_t(refs.size()), [&](dovra_ref_t* slots) {
      for (size_t i = 0; i < refs.size(); i++) {
        const Arg& a = *refs[i];
        if (a.kind == Arg::kRef) slots[i] = a.ref;
        if (a.kind == Arg::kString) {
          ASSERT_EQ(dovra_new_string_utf8(vm(), a.bytes.data(), int32_t(a.bytes.size()), &slots[i]), nullptr);
        }
        if (a.kind == Arg::kBytes) {
          uint8_t* data = nullptr;
          ASSERT_EQ(dovra_new_byte_array(vm(), int32_t(a.bytes.size()), &slots[i], &data), nullptr);
          if (!a.bytes.empty()) memcpy(data, a.bytes.data(), a.bytes.size());
        }
      }
    });
  }

  // The bytes of a byte[] result, "<null>" for null.
  std::string Bytes(const CallResult& r) {
    EXPECT_EQ(r.exception, 0) << r.message;
    if (r.kind != 2 || !r.value) return "<null>";
    dovra_ref_t ref = dovra_ref_t(r.value);
    int32_t n = dovra_byte_array_length(vm(), ref);
    return n ? std::string(reinterpret_cast<char*>(dovra_byte_array_data(vm(), ref, 0)), size_t(n)) : "";
  }

  // The value of a Long result.
  int64_t Long(const CallResult& r) {
    EXPECT_EQ(r.exception, 0) << r.message;
    EXPECT_EQ(r.kind, 2);
    return dovra_long_value(vm(), dovra_ref_t(r.value));
  }

  // Keeps an object in the program's static; Kept() answers it where it is now.
  void Keep(const CallResult& r) {
    ASSERT_EQ(r.exception, 0) << r.message;
    ASSERT_EQ(r.kind, 2);
    ASSERT_NE(r.value, 0);
    ASSERT_EQ(Call(100, {}, {dovra_ref_t(r.value)}).exception, 0);
  }
  Arg Kept() { return R(dovra_ref_t(Call(101).value)); }
};

}  // namespace nvx_test
