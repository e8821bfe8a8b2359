// Socket stream pairs: a TCP connection seen as an input stream and an output stream,
// both non-blocking and driven by a run loop (sdk/foundation/run_loop.h), as the
// platform's stream pairs are. A stream reports what happens to it through its delegate:
// the open completed, bytes can be read, bytes can be written, an error occurred, the
// peer ended the stream.
//
// Events come on the loop the stream is scheduled in, in the modes it was scheduled for,
// and never from inside a call of the stream's own methods. "Bytes available" and
// "space available" are announced once and announced again only after the owner has read
// (or written), so an owner that waits before reading is not called again and again.
//
// A pair may be made to a host name: opening resolves it (sdk/network/host_lookup.h) and
// tries its addresses in the resolver's order. The open completes when the TCP
// connection is made.
//
// TLS: a security level other than none, set before the connection is made or in the
// open-completed event, makes the pair a TLS client of the host (TLS 1.2 at the least,
// whatever level is named). The handshake runs once the connection is made; until it is
// over neither stream announces bytes or space, so nothing is written before it. By
// default the peer's chain must be trusted for the host (sdk/security/trust.h), or the
// handshake fails; with validation switched off in the SSL settings any chain is taken
// and the owner evaluates the peer trust itself before it writes.
//
// Thread rules: a stream belongs to the thread of the loop it is scheduled in; every
// method runs on that thread.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "sdk/foundation/run_loop.h"

namespace sdk {

class SecTrust;

enum class StreamStatus {
  kNotOpen = 0,
  kOpening = 1,
  kOpen = 2,
  kReading = 3,
  kWriting = 4,
  kAtEnd = 5,
  kClosed = 6,
  kError = 7,
};

enum StreamEvent : unsigned {
  kStreamEventNone = 0,
  kStreamEventOpenCompleted = 1,
  kStreamEventHasBytesAvailable = 2,
  kStreamEventHasSpaceAvailable = 4,
  kStreamEventErrorOccurred = 8,
  kStreamEventEndEncountered = 16,
};

// Domains of streamError(): an errno value, a resolver error (sdk/network/host_lookup.h),
// or a TLS failure (SSLStreamError).
enum StreamErrorDomain : int {
  kStreamErrorDomainNone = 0,
  kStreamErrorDomainPOSIX = 1,
  kStreamErrorDomainSSL = 3,
  kStreamErrorDomainNetDB = 12,
};

// TLS failures, in the platform's numbering.
enum SSLStreamError : int {
  kSSLErrorProtocol = -9800,           // the peer broke the protocol
  kSSLErrorNegotiation = -9801,        // no version or cipher both sides accept
  kSSLErrorClosedAbort = -9806,        // the connection ended during the handshake
  kSSLErrorXCertChainInvalid = -9807,  // the chain is not to be trusted
  kSSLErrorNoRootCert = -9813,         // no path from the chain to an anchor
  kSSLErrorCertExpired = -9814,
  kSSLErrorCertNotYetValid = -9815,
  kSSLErrorPeerProtocolVersion = -9836,  // the peer offered only versions refused here
  kSSLErrorHostNameMismatch = -9843,
};

// Security levels of a pair: none, or TLS under any of the platform's names.
enum class StreamSocketSecurityLevel {
  kNone = 0,
  kSSLv2 = 1,
  kSSLv3 = 2,
  kTLSv1 = 3,
  kNegotiatedSSL = 4,
};

struct StreamSSLSettings {
  // Whether the handshake fails for a chain not trusted for the host.
  bool validatesCertificateChain = true;
};

class Stream;
class InputStream;
class OutputStream;

// Receives the events of the streams it is the delegate of.
class StreamDelegate {
 public:
  virtual ~StreamDelegate() = default;
  virtual void streamHandleEvent(Stream& stream, StreamEvent event) = 0;
};

struct SocketCore;  // the connection both streams of a pair share

class Stream : public std::enable_shared_from_this<Stream> {
 public:
  Stream(const Stream&) = delete;
  Stream& operator=(const Stream&) = delete;
  virtual ~Stream();

  // The delegate is not owned: it sets itself to null (or closes the stream) before it
  // goes away. Null stops the events.
  void setDelegate(StreamDelegate* delegate) { delegate_ = delegate; }
  StreamDelegate* delegate() const { return delegate_; }

  // Events come on `loop` in `mode` (kCommonRunLoopModes allowed). A stream is scheduled
  // in one loop; scheduling it again in the same loop adds a mode, in another loop it is
  // ignored.
  void scheduleInRunLoop(RunLoop& loop, const std::string& mode);
  // Stops the events on the loop (every mode).
  void removeFromRunLoop(RunLoop& loop, const std::string& mode);

  // Starts connecting (the first stream of the pair to open starts the connection); the
  // result comes as kStreamEventOpenCompleted or kStreamEventErrorOccurred.
  void open();
  // Closes this stream; the connection ends when both streams are closed or gone. No
  // event comes afterwards.
  void close();

  StreamStatus streamStatus() const { return status_; }
  // The code of the failure that put the stream in kError, in streamErrorDomain(); 0
  // otherwise.
  int streamError() const { return error_; }
  int streamErrorDomain() const { return errorDomain_; }

  // Properties of the pair (either stream sets them for both). Taken into account when
  // the connection is made, or at the latest in the open-completed event.
  void setSocketSecurityLevel(StreamSocketSecurityLevel level);
  StreamSocketSecurityLevel socketSecurityLevel() const;
  void setSSLSettings(const StreamSSLSettings& settings);
  StreamSSLSettings SSLSettings() const;
  // The peer's chain with the host it was reached by, once the TLS handshake is over;
  // null before, and for a pair without TLS.
  std::shared_ptr<SecTrust> peerTrust() const;

 protected:
  friend struct SocketCore;
  Stream(std::shared_ptr<SocketCore> core, bool input);
  // The descriptor events the stream waits for in its present state.
  unsigned wantedEvents() const;
  void updateSource();
  // (Re)makes the descriptor source for the connection's present descriptor.
  void attachSource();
  void dropSource();
  // Runs handleReady on a later turn of the loop (once, however often asked).
  void postTurn();
  void fail(int domain, int error);
  void deliver(StreamEvent event);

  std::shared_ptr<SocketCore> core_;
  const bool input_;
  StreamStatus status_ = StreamStatus::kNotOpen;
  int error_ = 0;
  int errorDomain_ = kStreamErrorDomainNone;
  // Whether the next readiness is announced (re-armed by read or write).
  bool armed_ = true;
  StreamDelegate* delegate_ = nullptr;
  std::shared_ptr<FdSource> source_;
  RunLoop* loop_ = nullptr;
  std::vector<std::string> modes_;
  bool turnPosted_ = false;
  uint64_t generation_ = 0;  // moves on when a posted turn must be dropped

 private:
  void handleReady();
};

class InputStream : public Stream {
 public:
  // Up to `length` bytes into the buffer: the count read; 0 at the end of the stream; -1
  // on failure (the stream is then in kError) or when no byte is there yet (the status
  // is unchanged and streamError() is 0), as before the end of a TLS handshake.
  int64_t read(uint8_t* buffer, size_t length);
  // Whether a read would give bytes now.
  bool hasBytesAvailable();

 private:
  friend bool GetStreamsToHost(const std::string&, int, std::shared_ptr<InputStream>*, std::shared_ptr<OutputStream>*);
  explicit InputStream(std::shared_ptr<SocketCore> core) : Stream(std::move(core), true) {}
};

class OutputStream : public Stream {
 public:
  // Writes up to `length` bytes: the count written, 0 when there is no room now (as
  // before the end of a TLS handshake), -1 on failure (the stream is then in kError; a
  // peer that has gone gives EPIPE).
  int64_t write(const uint8_t* bytes, size_t length);
  // Whether a write would take bytes now.
  bool hasSpaceAvailable();

 private:
  friend bool GetStreamsToHost(const std::string&, int, std::shared_ptr<InputStream>*, std::shared_ptr<OutputStream>*);
  explicit OutputStream(std::shared_ptr<SocketCore> core) : Stream(std::move(core), false) {}
};

// A pair of unopened streams for a TCP connection to `host` (an IPv4 or IPv6 address
// literal, or a name resolved when the pair opens) and `port`. Either out-pointer may be
// null when that stream is not wanted. False, with nothing made, for an empty host or a
// port outside 1-65535.
bool GetStreamsToHost(const std::string& host, int port, std::shared_ptr<InputStream>* inputStream,
                      std::shared_ptr<OutputStream>* outputStream);

}  // namespace sdk
