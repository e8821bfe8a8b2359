#include "sdk/foundation/testing/unreadable_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <linux/capability.h>

namespace sdk_test {
namespace {

constexpr unsigned kReadPastPermissions = (1u << CAP_DAC_OVERRIDE) | (1u << CAP_DAC_READ_SEARCH);

// The calling thread's capabilities (capget and capset speak of one thread).
bool Capabilities(__user_cap_data_struct data[2]) {
  __user_cap_header_struct header{_LINUX_CAPABILITY_VERSION_3, 0};
  return syscall(SYS_capget, &header, data) == 0;
}

bool SetCapabilities(__user_cap_data_struct data[2]) {
  __user_cap_header_struct header{_LINUX_CAPABILITY_VERSION_3, 0};
  return syscall(SYS_capset, &header, data) == 0;
}

}  // namespace

UnreadableFile::UnreadableFile(std::string path) : path_(std::move(path)) {
  struct stat st;
  if (::stat(path_.c_str(), &st) == 0) mode_ = st.st_mode & 07777;
  ::chmod(path_.c_str(), 0);
  __user_cap_data_struct data[2] = {};
  if (Capabilities(data) && (data[0].effective & kReadPastPermissions) != 0) {
    effective_[0] = data[0].effective;
    effective_[1] = data[1].effective;
    data[0].effective &= ~kReadPastPermissions;
    loweredCapabilities_ = SetCapabilities(data);
  }
}

UnreadableFile::~UnreadableFile() {
  if (loweredCapabilities_) {
    __user_cap_data_struct data[2] = {};
    if (Capabilities(data)) {
      data[0].effective = effective_[0];
      data[1].effective = effective_[1];
      SetCapabilities(data);
    }
  }
  ::chmod(path_.c_str(), mode_);
}

bool UnreadableFile::unreadable() const {
  const int fd = ::open(path_.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  if (fd >= 0) ::close(fd);
  return fd < 0;
}

}  // namespace sdk_test
