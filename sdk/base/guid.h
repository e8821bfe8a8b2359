// GUIDs of the stores' items: 36 characters, upper-case hexadecimal in groups of
// 8-4-4-4-12, made from two random 64-bit numbers (no version bits are set). Thread-safe.
#pragma once

#include <cstdint>
#include <string>

namespace base {

std::string GenerateGUID();
// The GUID text of two given numbers (GenerateGUID with its randomness taken out).
std::string RandomDataToGUIDString(uint64_t a, uint64_t b);
// A random number from the system's generator.
uint64_t RandUint64();

}  // namespace base
