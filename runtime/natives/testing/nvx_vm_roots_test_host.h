// Test support: program values a test makes itself (int arrays, plain objects) and keeps
// across calls into the program. Each is rooted by a handle of the VM, which the collector
// rewrites when the value moves; read ->ptr at the time of use. Header-only.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include <gtest/gtest.h>

#include "runtime/vm/dovra.h"
#include "runtime/vm/dovra_image_format.h"

namespace nvx_test {

class VMRoots {
 public:
  // Unroots everything; before the VM goes.
  void clear(dovra_t* vm) {
    for (auto& handle : handles_) dovra_handle_unregister(vm, handle.get());
    handles_.clear();
  }

  dovra_handle_t* root(dovra_t* vm, dovra_ref_t ref) {
    handles_.push_back(std::make_unique<dovra_handle_t>());
    dovra_handle_t* h = handles_.back().get();
    dovra_handle_init(h);
    h->ptr = ref;
    dovra_handle_register(vm, h);
    return h;
  }

  dovra_handle_t* intArray(dovra_t* vm, const std::vector<int32_t>& values) {
    dovra_ref_t ref = 0;
    int32_t* data = nullptr;
    EXPECT_EQ(dovra_new_int_array(vm, int32_t(values.size()), &ref, &data), nullptr);
    for (size_t i = 0; i < values.size(); i++) data[i] = values[i];
    return root(vm, ref);
  }

  // An object of `fields` words, none of them a reference, each set to `value`.
  dovra_handle_t* object(dovra_t* vm, int32_t fields, int32_t value) {
    dovra_ref_t ref = 0;
    EXPECT_EQ(dovra_new_object(vm, fields, dovra_format::kSlotInteger, &ref), nullptr);
    for (int32_t i = 0; i < fields; i++) dovra_set_field(vm, ref, i, value);
    return root(vm, ref);
  }

  // The elements of an int[]; none for null.
  static std::vector<int32_t> elements(dovra_t* vm, dovra_ref_t array) {
    std::vector<int32_t> v;
    for (int32_t i = 0; array && i < dovra_int_array_length(vm, array); i++)
      v.push_back(*dovra_int_array_data(vm, array, i));
    return v;
  }

 private:
  std::vector<std::unique_ptr<dovra_handle_t>> handles_;
};

}  // namespace nvx_test
