#include "sdk/network/socket_stream.h"

#include <errno.h>
#include <fcntl.h>
#include <netdb.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstring>
#include <vector>

namespace sdk {

struct SocketCore {
  enum State { kIdle, kConnecting, kConnected, kFailed };

  ~SocketCore() {
    if (fd >= 0) ::close(fd);
  }

  // Starts the non-blocking connect once; later calls see its state.
  void start() {
    if (state != kIdle) return;
    fd = ::socket(address.ss_family, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    if (fd < 0) {
      fail(errno);
      return;
    }
    if (::connect(fd, reinterpret_cast<const sockaddr*>(&address), addressLength) == 0) {
      state = kConnected;
    } else if (errno == EINPROGRESS || errno == EINTR) {
      state = kConnecting;
    } else {
      fail(errno);
    }
  }

  // The descriptor became writable (or failed) while connecting: the connect is over.
  void finishConnect() {
    if (state != kConnecting) return;
    int err = 0;
    socklen_t len = sizeof(err);
    if (::getsockopt(fd, SOL_SOCKET, SO_ERROR, &err, &len) != 0) err = errno;
    if (err == 0) {
      state = kConnected;
    } else {
      fail(err);
    }
  }

  void fail(int err) {
    state = kFailed;
    error = err ? err : EIO;
  }

  sockaddr_storage address{};
  socklen_t addressLength = 0;
  int fd = -1;
  State state = kIdle;
  int error = 0;
};

namespace {

// What one byte of look-ahead says about the input.
enum class Peek { kBytes, kEnd, kNothing, kError };

Peek PeekInput(int fd, int* err) {
  uint8_t byte;
  ssize_t n = ::recv(fd, &byte, 1, MSG_PEEK | MSG_DONTWAIT);
  if (n > 0) return Peek::kBytes;
  if (n == 0) return Peek::kEnd;
  if (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR) return Peek::kNothing;
  *err = errno;
  return Peek::kError;
}

bool IsOpen(StreamStatus s) {
  return s == StreamStatus::kOpen || s == StreamStatus::kReading || s == StreamStatus::kWriting;
}

}  // namespace

Stream::Stream(std::shared_ptr<SocketCore> core, bool input) : core_(std::move(core)), input_(input) {}

Stream::~Stream() {
  if (source_) source_->invalidate();
}

void Stream::scheduleInRunLoop(RunLoop& loop, const std::string& mode) {
  if (loop_ && loop_ != &loop) return;
  loop_ = &loop;
  if (!source_ && core_ && core_->fd >= 0) {
    std::weak_ptr<Stream> weak = weak_from_this();
    source_ = FdSource::create(core_->fd, 0, [weak](FdSource&, unsigned) {
      if (auto self = weak.lock()) self->handleReady();
    });
  }
  if (source_) loop.addSource(source_, {mode});
  modes_.push_back(mode);
  updateSource();
}

void Stream::removeFromRunLoop(RunLoop& loop, const std::string&) {
  if (loop_ != &loop) return;
  if (source_) source_->invalidate();
  source_.reset();
  modes_.clear();
  loop_ = nullptr;
  ++generation_;  // drops a posted turn
}

void Stream::open() {
  if (status_ != StreamStatus::kNotOpen || !core_) return;
  status_ = StreamStatus::kOpening;
  core_->start();
  if (loop_ && !source_ && core_->fd >= 0) {
    // Scheduled before the descriptor existed: attach it now in the modes asked for.
    RunLoop& loop = *loop_;
    std::vector<std::string> modes;
    modes.swap(modes_);
    loop_ = nullptr;
    for (const auto& m : modes) scheduleInRunLoop(loop, m);
    return;
  }
  updateSource();
}

void Stream::close() {
  if (status_ == StreamStatus::kClosed) return;
  status_ = StreamStatus::kClosed;
  if (source_) source_->invalidate();
  source_.reset();
  ++generation_;
  core_.reset();  // the connection ends with the last stream that holds it
}

unsigned Stream::wantedEvents() const {
  if (!core_) return 0;
  if (status_ == StreamStatus::kOpening) {
    return core_->state == SocketCore::kConnecting ? unsigned(FdSource::kWritable) : 0u;
  }
  if (!IsOpen(status_) || !armed_) return 0;
  return input_ ? unsigned(FdSource::kReadable) : unsigned(FdSource::kWritable);
}

void Stream::updateSource() {
  if (source_) source_->setEvents(wantedEvents());
  // An open whose outcome is known already is reported on the next turn of the loop.
  bool settled = status_ == StreamStatus::kOpening && core_ && core_->state != SocketCore::kConnecting;
  if (settled && loop_ && !turnPosted_) {
    turnPosted_ = true;
    std::weak_ptr<Stream> weak = weak_from_this();
    uint64_t generation = generation_;
    RunLoopModes modes(modes_.begin(), modes_.end());
    loop_->perform(
        [weak, generation] {
          auto self = weak.lock();
          if (!self || self->generation_ != generation) return;
          self->turnPosted_ = false;
          self->handleReady();
        },
        modes);
  }
}

void Stream::fail(int error) {
  status_ = StreamStatus::kError;
  error_ = error ? error : EIO;
  updateSource();
  deliver(kStreamEventErrorOccurred);
}

void Stream::deliver(StreamEvent event) {
  if (delegate_) delegate_->streamHandleEvent(*this, event);
}

void Stream::handleReady() {
  std::shared_ptr<Stream> keep = shared_from_this();
  if (!core_) return;
  if (status_ == StreamStatus::kOpening) {
    core_->finishConnect();
    if (core_->state == SocketCore::kConnecting) return;
    if (core_->state == SocketCore::kFailed) {
      fail(core_->error);
      return;
    }
    status_ = StreamStatus::kOpen;
    armed_ = true;
    updateSource();
    deliver(kStreamEventOpenCompleted);
    return;
  }
  if (!IsOpen(status_) || !armed_) return;
  if (input_) {
    int err = 0;
    switch (PeekInput(core_->fd, &err)) {
      case Peek::kBytes:
        armed_ = false;
        updateSource();
        deliver(kStreamEventHasBytesAvailable);
        return;
      case Peek::kEnd:
        status_ = StreamStatus::kAtEnd;
        updateSource();
        deliver(kStreamEventEndEncountered);
        return;
      case Peek::kNothing:
        return;
      case Peek::kError:
        fail(err);
        return;
    }
  }
  armed_ = false;
  updateSource();
  deliver(kStreamEventHasSpaceAvailable);
}

int64_t InputStream::read(uint8_t* buffer, size_t length) {
  error_ = 0;
  if (!IsOpen(status_) || !core_) return status_ == StreamStatus::kAtEnd ? 0 : -1;
  if (length == 0) return 0;
  ssize_t n = ::recv(core_->fd, buffer, length, MSG_DONTWAIT);
  if (n > 0) {
    armed_ = true;
    updateSource();
    return n;
  }
  if (n == 0) {
    status_ = StreamStatus::kAtEnd;
    updateSource();
    return 0;
  }
  if (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR) {
    armed_ = true;
    updateSource();
    return -1;
  }
  status_ = StreamStatus::kError;
  error_ = errno;
  updateSource();
  return -1;
}

bool InputStream::hasBytesAvailable() {
  if (!IsOpen(status_) || !core_) return false;
  int available = 0;
  if (::ioctl(core_->fd, FIONREAD, &available) == 0) return available > 0;
  int err = 0;
  return PeekInput(core_->fd, &err) == Peek::kBytes;
}

int64_t OutputStream::write(const uint8_t* bytes, size_t length) {
  error_ = 0;
  if (!IsOpen(status_) || !core_) return -1;
  if (length == 0) return 0;
  ssize_t n = ::send(core_->fd, bytes, length, MSG_DONTWAIT | MSG_NOSIGNAL);
  if (n >= 0) {
    armed_ = true;
    updateSource();
    return n;
  }
  if (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR) {
    armed_ = true;
    updateSource();
    return 0;
  }
  status_ = StreamStatus::kError;
  error_ = errno;
  updateSource();
  return -1;
}

bool OutputStream::hasSpaceAvailable() {
  if (!IsOpen(status_) || !core_) return false;
  // A failed connection counts as room: the write then reports the failure.
  pollfd p{core_->fd, POLLOUT, 0};
  return ::poll(&p, 1, 0) == 1 && (p.revents & (POLLOUT | POLLERR | POLLHUP));
}

bool GetStreamsToHost(const std::string& host, int port, std::shared_ptr<InputStream>* inputStream,
                      std::shared_ptr<OutputStream>* outputStream) {
  if (port < 1 || port > 65535 || host.empty()) return false;
  addrinfo hints{};
  hints.ai_family = AF_UNSPEC;
  hints.ai_socktype = SOCK_STREAM;
  hints.ai_flags = AI_NUMERICHOST | AI_NUMERICSERV;
  addrinfo* found = nullptr;
  std::string service = std::to_string(port);
  if (::getaddrinfo(host.c_str(), service.c_str(), &hints, &found) != 0 || !found) return false;
  auto core = std::make_shared<SocketCore>();
  std::memcpy(&core->address, found->ai_addr, found->ai_addrlen);
  core->addressLength = found->ai_addrlen;
  ::freeaddrinfo(found);
  if (inputStream) inputStream->reset(new InputStream(core));
  if (outputStream) outputStream->reset(new OutputStream(core));
  return true;
}

}  // namespace sdk
