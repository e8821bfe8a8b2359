// The application layer's side of the VM's values, as the binding classes take and give
// them. The VM's null reference is an empty optional: a null String is not an empty one,
// and an empty sequence reaches the program as a real empty array only when it is given
// as one.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "runtime/natives/nvx_object_wrapper.h"
#include "runtime/vm/dovra.h"

using VMString = std::optional<std::string>;                    // String: UTF-8
using VMStringArray = std::optional<std::vector<std::string>>;  // String[]: a null element is ""
using VMIntArray = std::optional<std::vector<int32_t>>;         // int[]
using VMByteArray = std::optional<std::vector<uint8_t>>;        // byte[]

class VMWrapper;
