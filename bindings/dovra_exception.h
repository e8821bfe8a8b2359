// The exception the application layer raises when a call into the program fails.
#pragma once

#include <stdexcept>
#include <string>

class DovraException : public std::runtime_error {
 public:
  // name(): "DovraException"; what(): the reason, the VM's message ("" without one).
  explicit DovraException(const std::string& reason) : std::runtime_error(reason) {}
  static const char* name() { return "DovraException"; }
};
