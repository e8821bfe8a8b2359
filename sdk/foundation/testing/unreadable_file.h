// For tests of what the program does with a file it cannot read for now, as a file whose
// read permission was taken away is to a person who is not the superuser. While an
// UnreadableFile lives, the file's mode is 0 and the calling thread's power to read past
// permissions (the superuser's CAP_DAC_OVERRIDE and CAP_DAC_READ_SEARCH) is set aside;
// both come back when it goes. Only the calling thread is affected: what must meet the
// unreadable file runs on it.
#pragma once

#include <sys/types.h>

#include <string>

namespace sdk_test {

class UnreadableFile {
 public:
  explicit UnreadableFile(std::string path);
  ~UnreadableFile();
  UnreadableFile(const UnreadableFile&) = delete;
  UnreadableFile& operator=(const UnreadableFile&) = delete;

  // Whether the file cannot be opened for reading on this thread now.
  bool unreadable() const;

 private:
  std::string path_;
  mode_t mode_ = 0600;
  unsigned effective_[2] = {0, 0};  // the thread's effective capabilities before
  bool loweredCapabilities_ = false;
};

}  // namespace sdk_test
