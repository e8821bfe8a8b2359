// NvxSocketObj: the platform object behind the runtime's socket handles (nvx_socket.h).
// It owns the stream pair, is the delegate of both streams, and runs the connect and
// silence timer. Reference-counted: the owner holds one reference, and the socket holds
// one more while it calls its owner, so the owner may destroy it from the callback.
//
// Main thread only.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>

#include "runtime/net/nvx_socket.h"
#include "sdk/foundation/run_loop.h"
#include "sdk/network/socket_stream.h"

class NvxSocketObj : public sdk::StreamDelegate {
 public:
  // initWithData:data: - no streams, no timer, nothing counted.
  NvxSocketObj(NvxSocketCallback callback, void* userData);
  NvxSocketObj(const NvxSocketObj&) = delete;
  NvxSocketObj& operator=(const NvxSocketObj&) = delete;

  void retain() { refCount_++; }
  // The last reference closes the socket and frees it.
  void release();

  // Replaces the callback and its user data.
  void setData(NvxSocketCallback callback, void* userData);
  // Creates the stream pair to the host, schedules both streams on the current run loop
  // in the default mode, opens them and starts the connect timer. 0; -1 for a null host;
  // -2 when the pair cannot be made (the socket is then closed).
  int connectSock(const char* host, uint16_t port);
  // Closes and drops both streams, the timer and the callback: no event comes afterwards.
  void closeSock();
  // The silence timer fires NVX_SOCKET_TIMEOUT_SECONDS from now.
  void startInactivityTimer();
  // Parks the timer (it stays, firing never).
  void stopInactivityTimer();
  // The timer ran out: event 4, then closeSock.
  void socketTimeout();
  // stream:handleEvent:
  void streamHandleEvent(sdk::Stream& stream, sdk::StreamEvent event) override;
  // Event 1 to the owner (a refused send may be retried).
  void sendCanWriteEvent();

  sdk::OutputStream* outs() const { return outs_.get(); }
  sdk::InputStream* ins() const { return ins_.get(); }
  bool notFinishedSending() const { return notFinishedSending_.load(); }
  void setNotFinishedSending(bool value) { notFinishedSending_.store(value); }
  NvxSocketCallback callback() const { return callback_; }
  void* userData() const { return userData_; }
  uint8_t onConn() const { return onConn_; }
  const sdk::Timer* timer() const { return timer_.get(); }

 private:
  ~NvxSocketObj() override;
  void notify(int32_t event);
  // Closes and drops the streams and the timer, keeping the callback.
  void dropStreams();

  std::shared_ptr<sdk::OutputStream> outs_;
  std::shared_ptr<sdk::InputStream> ins_;
  std::atomic<bool> notFinishedSending_{false};
  NvxSocketCallback callback_;
  void* userData_;
  uint8_t onConn_ = 0;
  std::shared_ptr<sdk::Timer> timer_;
  int32_t refCount_ = 1;
};
