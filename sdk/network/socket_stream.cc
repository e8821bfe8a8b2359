/*
 * Makes pairs of non-blocking streams over one TCP connection, with TLS on request. Both streams
 * hold one SocketCore, which looks up the host, tries its addresses in turn and keeps the TLS
 * session, while each stream has its own status, delegate and descriptor source. A ready
 * descriptor or a posted turn leads to handleReady, which moves the connect and then the handshake
 * forward and at last announces bytes or space; read and write arm the next announcement. The core
 * refers to the streams weakly, so the connection ends when the last stream lets go of it.
 */
#include "sdk/network/socket_stream.h"

#include <arpa/inet.h>
#include <errno.h>
#include <fcntl.h>
#include <netdb.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <vector>

#include <openssl/err.h>
#include <openssl/ssl.h>
#include <openssl/x509.h>

#include "sdk/foundation/url.h"
#include "sdk/network/host_lookup.h"
#include "sdk/security/trust.h"

namespace sdk {
namespace {

// Sends with MSG_NOSIGNAL, so that a peer that has gone gives EPIPE instead of a signal.
int SocketBioWrite(BIO* bio, const char* data, int length) {
  // startTls stores the descriptor number in the data pointer. The BIO does not own it;
  // ~SocketCore closes it.
  int fd = int(reinterpret_cast<intptr_t>(BIO_get_data(bio)));
  BIO_clear_retry_flags(bio);
  ssize_t n = ::send(fd, data, size_t(length), MSG_DONTWAIT | MSG_NOSIGNAL);
  // The retry flag is what makes SSL_get_error answer SSL_ERROR_WANT_WRITE. Without it a full send
  // buffer would look like a broken connection and end the stream.
  if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR)) BIO_set_retry_write(bio);
  return int(n);
}

int SocketBioRead(BIO* bio, char* data, int length) {
  int fd = int(reinterpret_cast<intptr_t>(BIO_get_data(bio)));
  BIO_clear_retry_flags(bio);
  ssize_t n = ::recv(fd, data, size_t(length), MSG_DONTWAIT);
  if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR)) BIO_set_retry_read(bio);
  return int(n);
}

// OpenSSL flushes its BIO during the handshake and takes 0 as a failure, so a flush must succeed
// although nothing is buffered here.
long SocketBioControl(BIO*, int command, long, void*) { return command == BIO_CTRL_FLUSH ? 1 : 0; }

BIO_METHOD* SocketBioMethod() {
  // Built once, on the first call, and kept for the life of the process because every BIO made
  // from it points to it. A null result is kept too, and startTls then fails.
  static BIO_METHOD* method = [] {
    BIO_METHOD* m = BIO_meth_new(BIO_get_new_index() | BIO_TYPE_SOURCE_SINK, "stream socket");
    if (m) {
      BIO_meth_set_write(m, SocketBioWrite);
      BIO_meth_set_read(m, SocketBioRead);
      BIO_meth_set_ctrl(m, SocketBioControl);
    }
    return m;
  }();
  return method;
}

int SSLErrorForTrustStatus(int32_t status) {
  switch (status) {
    case errSecCertificateExpired: return kSSLErrorCertExpired;
    case errSecCertificateNotValidYet: return kSSLErrorCertNotYetValid;
    case errSecHostNameMismatch: return kSSLErrorHostNameMismatch;
    case errSecCreateChainFailed: return kSSLErrorNoRootCert;
    // Takes in errSecNotTrusted, the status VerifyChain starts from, and every other status
    // without a case.
    default: return kSSLErrorXCertChainInvalid;
  }
}

// The TLS failure a failed handshake step stands for.
int SSLErrorForHandshake(int sslError) {
  // The queued error must be read before the queue is cleared. A connection that ended outranks
  // whatever is queued; after that only reasons from the SSL library are told apart, so a
  // handshake-failure alert gives kSSLErrorNegotiation and an unlisted reason gives
  // kSSLErrorProtocol.
  unsigned long queued = ERR_peek_last_error();
  ERR_clear_error();
  if (sslError == SSL_ERROR_SYSCALL || sslError == SSL_ERROR_ZERO_RETURN) return kSSLErrorClosedAbort;
  if (ERR_GET_LIB(queued) == ERR_LIB_SSL) {
    switch (ERR_GET_REASON(queued)) {
      case SSL_R_UNSUPPORTED_PROTOCOL:
      case SSL_R_WRONG_SSL_VERSION:
      case SSL_R_WRONG_VERSION_NUMBER:
      case SSL_R_TLSV1_ALERT_PROTOCOL_VERSION:
      case SSL_R_NO_PROTOCOLS_AVAILABLE: return kSSLErrorPeerProtocolVersion;
      case SSL_R_NO_SHARED_CIPHER:
      case SSL_R_SSLV3_ALERT_HANDSHAKE_FAILURE: return kSSLErrorNegotiation;
      default: break;
    }
  }
  return kSSLErrorProtocol;
}

bool IsOpen(StreamStatus s) {
  return s == StreamStatus::kOpen || s == StreamStatus::kReading || s == StreamStatus::kWriting;
}

}  // namespace

// The connection both streams of a pair share: the name lookup, the TCP connection (to
// one address after the other until one takes it) and the TLS session over it.
struct SocketCore : std::enable_shared_from_this<SocketCore> {
  // A host name goes through kResolving, a literal skips it, and a connect that succeeds at once
  // skips kConnecting. start() acts only in kIdle, so a failed pair is not tried again.
  enum State { kIdle, kResolving, kConnecting, kConnected, kFailed };
  enum class Tls { kUndecided, kPlain, kHandshaking, kReady };

  ~SocketCore() {
    // The close notice goes out through fd, so the session must end before the descriptor closes.
    // SSL_free also frees the BIO.
    if (ssl) {
      if (tls == Tls::kReady) SSL_shutdown(ssl);  // one try at a close notice; never waits
      SSL_free(ssl);
    }
    SSL_CTX_free(context);
    if (fd >= 0) ::close(fd);
  }

  // Starts the lookup or the first connect once; later calls see their state.
  void start(const RunLoopModes& modes) {
    if (state != kIdle) return;
    if (literal) {
      connectNext();
    } else {
      state = kResolving;
      lookup = HostLookup::create(host);
      // The core owns the lookup, so a strong reference in its callback would form a cycle and
      // keep the core alive after both streams have gone.
      std::weak_ptr<SocketCore> weak = weak_from_this();
      bool started = lookup->start(modes, [weak](HostLookup&, const HostLookupResult& result) {
        if (auto self = weak.lock()) self->resolved(result);
      });
      if (!started) fail(kStreamErrorDomainPOSIX, EAGAIN);
    }
    notifyStreams();
  }

  void resolved(const HostLookupResult& result) {
    lookup.reset();
    if (result.failed()) {
      fail(kStreamErrorDomainNetDB, result.errorCode);
    } else {
      addresses = result.addresses;
      connectNext();
    }
    notifyStreams();
  }

  // Connects to the next address; the state says how it went.
  void connectNext() {
    // Each address is tried once, since next only grows. With two addresses, a first one refused
    // at once leaves ECONNREFUSED in lastError and the loop goes on; a second one in progress
    // returns in kConnecting. If that fails too, finishConnect calls here again, finds next at 2,
    // and the pair fails with the last error. EHOSTUNREACH serves when no attempt left an error,
    // as with an empty list.
    while (next < addresses.size()) {
      sockaddr_storage address = addresses[next++];
      socklen_t length = address.ss_family == AF_INET6 ? sizeof(sockaddr_in6) : sizeof(sockaddr_in);
      if (address.ss_family == AF_INET6) {
        reinterpret_cast<sockaddr_in6&>(address).sin6_port = htons(uint16_t(port));
      } else {
        reinterpret_cast<sockaddr_in&>(address).sin_port = htons(uint16_t(port));
      }
      int socket = ::socket(address.ss_family, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
      if (socket < 0) {
        lastError = errno;
        continue;
      }
      replaceDescriptor(socket);
      if (::connect(fd, reinterpret_cast<const sockaddr*>(&address), length) == 0) {
        state = kConnected;
        return;
      }
      // A connect interrupted by a signal goes on in the background, so EINTR is waited for just
      // like EINPROGRESS.
      if (errno == EINPROGRESS || errno == EINTR) {
        state = kConnecting;
        return;
      }
      lastError = errno;
    }
    fail(kStreamErrorDomainPOSIX, lastError ? lastError : EHOSTUNREACH);
  }

  // The descriptor became writable (or failed) while connecting: this address is done.
  void finishConnect() {
    // Both streams call this on their turns; the one that comes after the outcome is settled has
    // nothing left to do.
    if (state != kConnecting) return;
    // A turn posted for another reason comes here too: SO_ERROR reads 0 while the connect
    // is still under way, so only a descriptor that is writable (or failed) settles it.
    pollfd p{fd, POLLOUT, 0};
    if (::poll(&p, 1, 0) != 1 || !(p.revents & (POLLOUT | POLLERR | POLLHUP))) return;
    int err = 0;
    socklen_t len = sizeof(err);
    // Reading SO_ERROR also clears it, so the value is taken once and kept. A getsockopt that
    // fails counts as a failed connect.
    if (::getsockopt(fd, SOL_SOCKET, SO_ERROR, &err, &len) != 0) err = errno;
    if (err == 0) {
      state = kConnected;
    } else {
      lastError = err;
      connectNext();
    }
    notifyStreams();
  }

  void fail(int domain, int code) {
    state = kFailed;
    errorDomain = domain;
    // A code of 0 would read as "no error" to the owner, so EIO takes its place.
    error = code ? code : EIO;
  }

  // Gives the streams a new descriptor (the old one closes).
  void replaceDescriptor(int socket) {
    // The sources go before the close: one left behind would watch a closed number, or whatever
    // the process opens under that number next.
    for (auto& weak : streams)
      if (auto s = weak.lock()) s->dropSource();
    if (fd >= 0) ::close(fd);
    fd = socket;
    for (auto& weak : streams)
      if (auto s = weak.lock()) s->attachSource();
  }

  // Every change of state reaches both streams on a later turn of their loop.
  void notifyStreams() {
    // Posting, instead of calling handleReady here, keeps delegates from being called inside
    // open() or another stream method. A stream that has gone no longer locks and is skipped.
    for (auto& weak : streams)
      if (auto s = weak.lock()) s->postTurn();
  }

  // Whether the pair speaks TLS and its handshake is not over. The first call after the
  // connection is made decides whether TLS is spoken.
  bool tlsPending() {
    if (tls == Tls::kUndecided) {
      if (level == StreamSocketSecurityLevel::kNone) {
        tls = Tls::kPlain;
      } else if (!startTls()) {
        // The pair stays in kHandshaking although no handshake will run, so that read and write do
        // not treat it as a plain connection. handleReady sees kFailed and reports the error.
        tls = Tls::kHandshaking;
        fail(kStreamErrorDomainSSL, kSSLErrorProtocol);
      } else {
        tls = Tls::kHandshaking;
      }
    }
    return tls == Tls::kHandshaking;
  }

  bool startTls() {
    context = SSL_CTX_new(TLS_client_method());
    if (!context || SocketBioMethod() == nullptr) return false;
    SSL_CTX_set_min_proto_version(context, TLS1_2_VERSION);
    // A peer that closes without a close notice ends the stream, as a plain one does.
    SSL_CTX_set_options(context, SSL_OP_IGNORE_UNEXPECTED_EOF);
    // Partial writes let SSL_write return after part of the data, which write() passes on as a
    // short count. The moving-buffer mode lets an owner repeat a write from another address;
    // without it OpenSSL rejects such a retry.
    SSL_CTX_set_mode(context, SSL_MODE_ENABLE_PARTIAL_WRITE | SSL_MODE_ACCEPT_MOVING_WRITE_BUFFER);
    SSL_CTX_set_verify(context, SSL_VERIFY_PEER, nullptr);
    // This callback replaces OpenSSL's own chain check, so VerifyChain alone decides. The context
    // is freed in ~SocketCore, so the pointer to this stays valid as long as it is used.
    SSL_CTX_set_cert_verify_callback(context, VerifyChain, this);
    ssl = SSL_new(context);
    BIO* bio = ssl ? BIO_new(SocketBioMethod()) : nullptr;
    if (!bio) return false;
    BIO_set_data(bio, reinterpret_cast<void*>(intptr_t(fd)));
    BIO_set_init(bio, 1);
    // The session owns the BIO from here on. The same BIO for both directions takes up one
    // reference, not two.
    SSL_set_bio(ssl, bio, bio);
    // Server name indication carries host names only, so an address literal is not sent.
    if (!literal && SSL_set_tlsext_host_name(ssl, host.c_str()) != 1) return false;
    return true;
  }

  // The peer's chain becomes the pair's trust; unless validation is off, a chain not
  // trusted for the host ends the handshake.
  static int VerifyChain(X509_STORE_CTX* store, void* arg) {
    auto* core = static_cast<SocketCore*>(arg);
    // Stored before any verdict, so that an owner who switched validation off can still evaluate
    // it through peerTrust().
    core->trust = SecTrust::createWithCertificates(SecCertificate::peerChainOf(store), core->host);
    if (!core->settings.validatesCertificateChain) return 1;
    int32_t status = errSecNotTrusted;
    if (core->trust && core->trust->evaluateWithError(&status)) return 1;
    // Kept because OpenSSL itself would report only that verification failed. An expired
    // certificate gives errSecCertificateExpired, which becomes kSSLErrorCertExpired here, and
    // handshake() then prefers it to its own reading of the error.
    core->verifyFailure = SSLErrorForTrustStatus(status);
    X509_STORE_CTX_set_error(store, X509_V_ERR_CERT_REJECTED);
    return 0;
  }

  // One step of the handshake; false when it failed (the core is then failed).
  bool handshake() {
    // True means "not failed", not "done": the caller looks at tls to see whether the handshake is
    // still under way. Either stream may run a step, as the session belongs to the pair.
    if (state == kFailed || !ssl) return false;
    ERR_clear_error();
    int result = SSL_connect(ssl);
    if (result == 1) {
      tls = Tls::kReady;
      return true;
    }
    int sslError = SSL_get_error(ssl, result);
    if (sslError == SSL_ERROR_WANT_READ || sslError == SSL_ERROR_WANT_WRITE) {
      handshakeWantsRead = sslError == SSL_ERROR_WANT_READ;
      return true;
    }
    int code = verifyFailure ? verifyFailure : SSLErrorForHandshake(sslError);
    ERR_clear_error();
    fail(kStreamErrorDomainSSL, code);
    return false;
  }

  std::string host;
  int port = 0;
  bool literal = false;
  std::vector<sockaddr_storage> addresses;
  size_t next = 0;  // the address to try next
  int lastError = 0;
  std::shared_ptr<HostLookup> lookup;
  std::weak_ptr<Stream> streams[2];

  int fd = -1;
  State state = kIdle;
  int errorDomain = kStreamErrorDomainNone;
  int error = 0;

  StreamSocketSecurityLevel level = StreamSocketSecurityLevel::kNone;
  StreamSSLSettings settings;
  Tls tls = Tls::kUndecided;
  SSL_CTX* context = nullptr;
  SSL* ssl = nullptr;
  std::shared_ptr<SecTrust> trust;
  int verifyFailure = 0;
  bool handshakeWantsRead = false;
  bool readWantsWrite = false;  // the last TLS read needs the socket writable
  bool writeWantsRead = false;  // the last TLS write needs the socket readable
};

namespace {

// What one byte of look-ahead says about the input.
enum class Peek { kBytes, kEnd, kNothing, kWantsWrite, kError };

// The byte stays in place for the owner's read. Over TLS the look-ahead also matters because a
// readable descriptor may hold only part of a record, or one without application data; that gives
// kNothing, not a false announcement.
Peek PeekInput(SocketCore& core, int* domain, int* err) {
  uint8_t byte;
  if (core.tls == SocketCore::Tls::kReady) {
    ERR_clear_error();
    int n = SSL_peek(core.ssl, &byte, 1);
    if (n > 0) return Peek::kBytes;
    int sslError = SSL_get_error(core.ssl, n);
    // Saved before the next library call can change errno.
    int sysError = errno;
    ERR_clear_error();
    switch (sslError) {
      case SSL_ERROR_WANT_READ: return Peek::kNothing;
      case SSL_ERROR_WANT_WRITE: return Peek::kWantsWrite;
      case SSL_ERROR_ZERO_RETURN: return Peek::kEnd;
      case SSL_ERROR_SYSCALL:
        if (sysError == 0) return Peek::kEnd;  // the peer closed without a close notice
        *domain = kStreamErrorDomainPOSIX;
        *err = sysError;
        return Peek::kError;
      default:
        *domain = kStreamErrorDomainSSL;
        *err = kSSLErrorProtocol;
        return Peek::kError;
    }
  }
  ssize_t n = ::recv(core.fd, &byte, 1, MSG_PEEK | MSG_DONTWAIT);
  if (n > 0) return Peek::kBytes;
  if (n == 0) return Peek::kEnd;
  if (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR) return Peek::kNothing;
  *domain = kStreamErrorDomainPOSIX;
  *err = errno;
  return Peek::kError;
}

}  // namespace

Stream::Stream(std::shared_ptr<SocketCore> core, bool input) : core_(std::move(core)), input_(input) {}

Stream::~Stream() { dropSource(); }

void Stream::scheduleInRunLoop(RunLoop& loop, const std::string& mode) {
  if (loop_ && loop_ != &loop) return;
  loop_ = &loop;
  modes_.push_back(mode);
  // A live source only needs the new mode; attachSource would keep it as it is and the mode would
  // be missed.
  if (source_) {
    loop.addSource(source_, {mode});
    updateSource();
  } else {
    attachSource();
  }
}

void Stream::removeFromRunLoop(RunLoop& loop, const std::string&) {
  if (loop_ != &loop) return;
  dropSource();
  modes_.clear();
  loop_ = nullptr;
  ++generation_;  // drops a posted turn
  // The dropped turn will not clear this flag itself. Left set, it would stop every later postTurn
  // after the stream is scheduled again.
  turnPosted_ = false;
}

void Stream::attachSource() {
  if (!loop_ || !core_ || core_->fd < 0 || status_ == StreamStatus::kClosed) return;
  // A source already on the present descriptor is kept; a new one is needed only after the core
  // moved to another address.
  if (source_ && source_->fd() == core_->fd) return;
  dropSource();
  // The stream owns the source and the source owns this callback, so a strong reference would keep
  // the stream alive for good.
  std::weak_ptr<Stream> weak = weak_from_this();
  source_ = FdSource::create(core_->fd, 0, [weak](FdSource&, unsigned) {
    if (auto self = weak.lock()) self->handleReady();
  });
  loop_->addSource(source_, RunLoopModes(modes_.begin(), modes_.end()));
  updateSource();
}

void Stream::dropSource() {
  if (source_) source_->invalidate();
  source_.reset();
}

void Stream::postTurn() {
  // A stream not opened yet gets no turn when its partner connects; its own open() posts one
  // later. One pending turn is enough, as handleReady looks at the state afresh.
  if (!loop_ || turnPosted_ || status_ == StreamStatus::kNotOpen || status_ == StreamStatus::kClosed) return;
  turnPosted_ = true;
  std::weak_ptr<Stream> weak = weak_from_this();
  // If a turn is posted at generation 0 and the stream then leaves its loop, the count is 1 when
  // the turn runs, and it does nothing.
  uint64_t generation = generation_;
  loop_->perform(
      [weak, generation] {
        auto self = weak.lock();
        if (!self || self->generation_ != generation) return;
        self->turnPosted_ = false;
        self->handleReady();
      },
      RunLoopModes(modes_.begin(), modes_.end()));
}

void Stream::open() {
  if (status_ != StreamStatus::kNotOpen || !core_) return;
  status_ = StreamStatus::kOpening;
  // The second stream of a pair to open finds the connection started or even made; the turn posted
  // below brings it up to date.
  core_->start(modes_.empty() ? RunLoopModes() : RunLoopModes(modes_.begin(), modes_.end()));
  attachSource();
  updateSource();
  postTurn();  // an outcome known already is reported on the next turn
}

void Stream::close() {
  if (status_ == StreamStatus::kClosed) return;
  status_ = StreamStatus::kClosed;
  dropSource();
  ++generation_;
  core_.reset();  // the connection ends with the last stream that holds it
}

void Stream::setSocketSecurityLevel(StreamSocketSecurityLevel level) {
  // The choice is fixed once tlsPending has decided; later calls change nothing.
  if (core_ && core_->tls == SocketCore::Tls::kUndecided) core_->level = level;
}

StreamSocketSecurityLevel Stream::socketSecurityLevel() const {
  return core_ ? core_->level : StreamSocketSecurityLevel::kNone;
}

void Stream::setSSLSettings(const StreamSSLSettings& settings) {
  if (core_ && core_->tls == SocketCore::Tls::kUndecided) core_->settings = settings;
}

StreamSSLSettings Stream::SSLSettings() const { return core_ ? core_->settings : StreamSSLSettings(); }

std::shared_ptr<SecTrust> Stream::peerTrust() const {
  // The trust is filled in during the handshake but held back until it is over.
  return core_ && core_->tls == SocketCore::Tls::kReady ? core_->trust : nullptr;
}

unsigned Stream::wantedEvents() const {
  if (!core_) return 0;
  if (status_ == StreamStatus::kOpening) {
    // A connect in progress reports its outcome by making the descriptor writable. During the
    // lookup there is no descriptor to wait for.
    return core_->state == SocketCore::kConnecting ? unsigned(FdSource::kWritable) : 0u;
  }
  if (!IsOpen(status_) || core_->state == SocketCore::kFailed) return 0;
  switch (core_->tls) {
    case SocketCore::Tls::kUndecided:
      // Writable at once, so that the first turn after the open decides about TLS.
      if (core_->level != StreamSocketSecurityLevel::kNone) return FdSource::kWritable;
      break;
    case SocketCore::Tls::kHandshaking:
      return core_->ssl && core_->handshakeWantsRead ? FdSource::kReadable : FdSource::kWritable;
    default: break;
  }
  // After an announcement no event is asked for, so unread bytes cannot call handleReady again and
  // again before the owner reads.
  if (!armed_) return 0;
  // TLS may need the opposite direction: a read can have to send first, and a write can have to
  // receive.
  if (input_) return core_->readWantsWrite ? FdSource::kWritable : FdSource::kReadable;
  return core_->writeWantsRead ? FdSource::kReadable : FdSource::kWritable;
}

void Stream::updateSource() {
  if (source_) source_->setEvents(wantedEvents());
}

void Stream::fail(int domain, int error) {
  // Status and error are set before the delegate is called, so it can query them inside the event.
  status_ = StreamStatus::kError;
  errorDomain_ = domain;
  error_ = error ? error : EIO;
  updateSource();
  deliver(kStreamEventErrorOccurred);
}

void Stream::deliver(StreamEvent event) {
  if (delegate_) delegate_->streamHandleEvent(*this, event);
}

void Stream::handleReady() {
  // The delegate may drop the last reference or call close(), which resets core_. This keeps the
  // object alive, and for the same reason the code returns after each delivery without touching
  // the core again.
  std::shared_ptr<Stream> keep = shared_from_this();
  if (!core_) return;
  if (status_ == StreamStatus::kOpening) {
    core_->finishConnect();
    if (core_->state == SocketCore::kResolving || core_->state == SocketCore::kConnecting) {
      updateSource();
      return;
    }
    if (core_->state == SocketCore::kFailed) {
      fail(core_->errorDomain, core_->error);
      return;
    }
    status_ = StreamStatus::kOpen;
    armed_ = true;
    updateSource();
    // The turn ends here, before tlsPending is asked, so the owner can still choose the security
    // level and SSL settings inside this event.
    deliver(kStreamEventOpenCompleted);
    return;
  }
  if (!IsOpen(status_)) return;
  if (core_->state != SocketCore::kFailed && core_->tlsPending()) {
    // True while still kHandshaking means the session waits for the socket, in the direction
    // updateSource now asks for. When it has finished, the turn goes on and may announce at once.
    if (core_->handshake() && core_->tls == SocketCore::Tls::kHandshaking) {
      updateSource();
      return;
    }
    core_->notifyStreams();  // over, one way or the other: the other stream hears of it too
  }
  if (core_->state == SocketCore::kFailed) {
    fail(core_->errorDomain, core_->error);
    return;
  }
  if (!armed_) {
    updateSource();
    return;
  }
  if (input_) {
    int domain = 0, err = 0;
    switch (PeekInput(*core_, &domain, &err)) {
      case Peek::kBytes:
        core_->readWantsWrite = false;
        // Disarmed before the delivery, because the delegate may call read() inside it, and that
        // arms the stream again. The other order would undo this and no further bytes would be
        // announced.
        armed_ = false;
        updateSource();
        deliver(kStreamEventHasBytesAvailable);
        return;
      case Peek::kEnd:
        status_ = StreamStatus::kAtEnd;
        updateSource();
        deliver(kStreamEventEndEncountered);
        return;
      // Nothing was announced, so the stream stays armed and waits for the descriptor.
      case Peek::kNothing:
        core_->readWantsWrite = false;
        updateSource();
        return;
      case Peek::kWantsWrite:
        core_->readWantsWrite = true;
        updateSource();
        return;
      case Peek::kError: fail(domain, err); return;
    }
  }
  // Room is announced without being tested, so a write may still return 0; that arms the stream
  // for another try.
  core_->writeWantsRead = false;
  armed_ = false;
  updateSource();
  deliver(kStreamEventHasSpaceAvailable);
}

int64_t InputStream::read(uint8_t* buffer, size_t length) {
  error_ = 0;
  if (!IsOpen(status_) || !core_) return status_ == StreamStatus::kAtEnd ? 0 : -1;
  if (length == 0) return 0;
  if (core_->tls == SocketCore::Tls::kReady) {
    ERR_clear_error();
    // OpenSSL takes the length as an int, so a larger buffer is filled only in part.
    int n = SSL_read(core_->ssl, buffer, int(std::min<size_t>(length, INT32_MAX)));
    if (n > 0) {
      armed_ = true;
      updateSource();
      // Bytes the TLS layer holds already make no descriptor event: announce them.
      if (SSL_pending(core_->ssl) > 0) postTurn();
      return n;
    }
    int sslError = SSL_get_error(core_->ssl, n);
    int sysError = errno;
    ERR_clear_error();
    switch (sslError) {
      case SSL_ERROR_WANT_READ:
      case SSL_ERROR_WANT_WRITE:
        // Tells wantedEvents which direction to wait for before the read can be repeated.
        core_->readWantsWrite = sslError == SSL_ERROR_WANT_WRITE;
        armed_ = true;
        updateSource();
        return -1;
      case SSL_ERROR_ZERO_RETURN:
        status_ = StreamStatus::kAtEnd;
        updateSource();
        return 0;
      case SSL_ERROR_SYSCALL:
        if (sysError == 0) {
          status_ = StreamStatus::kAtEnd;
          updateSource();
          return 0;
        }
        status_ = StreamStatus::kError;
        errorDomain_ = kStreamErrorDomainPOSIX;
        error_ = sysError;
        updateSource();
        return -1;
      default:
        status_ = StreamStatus::kError;
        errorDomain_ = kStreamErrorDomainSSL;
        error_ = kSSLErrorProtocol;
        updateSource();
        return -1;
    }
  }
  if (core_->tls == SocketCore::Tls::kHandshaking || core_->fd < 0) return -1;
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
  errorDomain_ = kStreamErrorDomainPOSIX;
  error_ = errno;
  updateSource();
  return -1;
}

bool InputStream::hasBytesAvailable() {
  if (!IsOpen(status_) || !core_ || core_->fd < 0) return false;
  if (core_->tls == SocketCore::Tls::kReady) {
    // Decrypted bytes held by the session count as available even when the socket itself is empty.
    if (SSL_pending(core_->ssl) > 0) return true;
    int domain = 0, err = 0;
    return PeekInput(*core_, &domain, &err) == Peek::kBytes;
  }
  if (core_->tls == SocketCore::Tls::kHandshaking) return false;
  int available = 0;
  // At the end of the stream FIONREAD gives 0, so the answer is false; the end itself shows
  // through read() or the event.
  if (::ioctl(core_->fd, FIONREAD, &available) == 0) return available > 0;
  int domain = 0, err = 0;
  return PeekInput(*core_, &domain, &err) == Peek::kBytes;
}

int64_t OutputStream::write(const uint8_t* bytes, size_t length) {
  error_ = 0;
  if (!IsOpen(status_) || !core_) return -1;
  if (length == 0) return 0;
  if (core_->tls == SocketCore::Tls::kHandshaking || core_->fd < 0) return 0;
  if (core_->tls == SocketCore::Tls::kReady) {
    ERR_clear_error();
    // May take less than was offered: of 40000 bytes one call can take 16384, the largest TLS
    // record, and the owner goes on from there.
    int n = SSL_write(core_->ssl, bytes, int(std::min<size_t>(length, INT32_MAX)));
    if (n > 0) {
      armed_ = true;
      updateSource();
      return n;
    }
    int sslError = SSL_get_error(core_->ssl, n);
    int sysError = errno;
    ERR_clear_error();
    if (sslError == SSL_ERROR_WANT_WRITE || sslError == SSL_ERROR_WANT_READ) {
      core_->writeWantsRead = sslError == SSL_ERROR_WANT_READ;
      armed_ = true;
      updateSource();
      return 0;
    }
    status_ = StreamStatus::kError;
    if (sslError == SSL_ERROR_SYSCALL || sslError == SSL_ERROR_ZERO_RETURN) {
      errorDomain_ = kStreamErrorDomainPOSIX;
      // The session can be dead with no errno set; EPIPE then says that the peer has gone.
      error_ = sysError ? sysError : EPIPE;
    } else {
      errorDomain_ = kStreamErrorDomainSSL;
      error_ = kSSLErrorProtocol;
    }
    updateSource();
    return -1;
  }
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
  errorDomain_ = kStreamErrorDomainPOSIX;
  error_ = errno;
  updateSource();
  return -1;
}

bool OutputStream::hasSpaceAvailable() {
  if (!IsOpen(status_) || !core_ || core_->fd < 0) return false;
  if (core_->tls == SocketCore::Tls::kHandshaking) return false;
  // A failed connection counts as room: the write then reports the failure.
  pollfd p{core_->fd, POLLOUT, 0};
  return ::poll(&p, 1, 0) == 1 && (p.revents & (POLLOUT | POLLERR | POLLHUP));
}

bool GetStreamsToHost(const std::string& host, int port, std::shared_ptr<InputStream>* inputStream,
                      std::shared_ptr<OutputStream>* outputStream) {
  // Checked first, as connectNext narrows the port to 16 bits: 65536 would become 0.
  if (port < 1 || port > 65535 || host.empty()) return false;
  auto core = std::make_shared<SocketCore>();
  core->host = host;
  core->port = port;
  core->literal = IsIPAddressLiteral(host);
  if (core->literal) {
    addrinfo hints{};
    hints.ai_family = AF_UNSPEC;
    hints.ai_socktype = SOCK_STREAM;
    // Only parses the text, so no name lookup can block here. The port is left out because
    // connectNext fills it in.
    hints.ai_flags = AI_NUMERICHOST;
    addrinfo* found = nullptr;
    if (::getaddrinfo(host.c_str(), nullptr, &hints, &found) != 0 || !found) return false;
    sockaddr_storage address{};
    std::memcpy(&address, found->ai_addr, std::min<size_t>(found->ai_addrlen, sizeof(address)));
    ::freeaddrinfo(found);
    core->addresses.push_back(address);
  }
  // The constructors are private and open to this function as a friend, which make_shared could
  // not use.
  std::shared_ptr<InputStream> in(new InputStream(core));
  std::shared_ptr<OutputStream> out(new OutputStream(core));
  // A stream the caller did not ask for is destroyed on return. Its weak entry then expires, and
  // the core serves the other stream alone.
  core->streams[0] = in;
  core->streams[1] = out;
  if (inputStream) *inputStream = std::move(in);
  if (outputStream) *outputStream = std::move(out);
  return true;
}

}  // namespace sdk
