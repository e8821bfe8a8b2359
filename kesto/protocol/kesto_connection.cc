// The session of a proxy connection, the engine-wide state and the connection functions of
// kesto.h.
#include <cerrno>
#include <cstring>
#include <new>

#include "kesto/protocol/kesto.h"
#include "kesto/protocol/kesto_engine.h"
#include "kesto/protocol/spdy_format.h"
#include "sdk/security/digest.h"

namespace {

// Bounds on the work of one call, so that a busy connection never stalls its thread.
constexpr int kMaxNotifications = 100;
// Also the size of the array of dropped ids in kesto_connection_expire_pushed_streams, so the loop
// there must stop at it.
constexpr int kMaxExpiredPushes = 100;
// Below this many queued bytes, streams that still send a body are told they may.
constexpr uint32_t kWritableThreshold = 1024;

// Adapts the parser's read hook to the caller's callback; user is the connection that
// kesto_connection_read passed in. A missing callback reports EINVAL rather than EAGAIN, so that
// it counts as a failure and not as "nothing to read yet".
ssize_t ReadThunk(void* user, void* destination, size_t capacity) {
  auto* c = static_cast<KestoConnectionImpl*>(user);
  if (!c->readCallback) {
    errno = EINVAL;
    return -1;
  }
  return c->readCallback(c->handle(), destination, capacity);
}

// The counterpart of ReadThunk for kesto_connection_write, with the same rule for a missing
// callback.
ssize_t WriteThunk(void* user, const void* source, size_t length) {
  auto* c = static_cast<KestoConnectionImpl*>(user);
  if (!c->writeCallback) {
    errno = EINVAL;
    return -1;
  }
  return c->writeCallback(c->handle(), source, length);
}

// Constructing a std::string from a null pointer is undefined, so null becomes the empty string
// here.
std::string Text(const char* s) { return s ? std::string(s) : std::string(); }

}  // namespace

// ---- Engine-wide state ----

KestoEngineState& KestoEngineState::get() {
  // Never destroyed: the thread that runs the connections may still make one (a retry)
  // while the process exits and its statics are destroyed.
  static auto* state = new KestoEngineState;
  return *state;
}

// Milliseconds since clockStart, with the fraction kept: 2500 microseconds give 2.5.
double KestoEngineState::now() const { return double((base::Time::Now() - clockStart).InMicroseconds()) / 1000.0; }

// Puts the entry at the head of its chain without looking for duplicates. Two pushes of one URL on
// one connection therefore both stay, and take finds the newer one first. The mask also turns a
// negative hash into a valid index.
void KestoPushTable::add(std::string_view url, KestoConnectionImpl* connection, int32_t id) {
  int32_t hash = Headers::hash(url);
  Entry*& head = buckets_[hash & (kBuckets - 1)];
  head = new Entry{head, std::string(url), hash, connection, id};
}

// Finds and removes in one step, so a push can be claimed only once. The cheap comparisons of hash
// and connection come before that of the URL; *id is written only on success.
bool KestoPushTable::take(std::string_view url, const KestoConnectionImpl* connection, int32_t* id) {
  int32_t hash = Headers::hash(url);
  for (Entry** link = &buckets_[hash & (kBuckets - 1)]; *link; link = &(*link)->next) {
    Entry* e = *link;
    if (e->hash != hash || e->connection != connection || e->url != url) continue;
    *id = e->id;
    *link = e->next;
    delete e;
    return true;
  }
  return false;
}

// Only the id is known here, not the URL, so the chain cannot be computed and all of them are
// searched. The connection must match too, because different connections can use the same stream
// id.
void KestoPushTable::remove(const KestoConnectionImpl* connection, int32_t id) {
  for (Entry*& head : buckets_) {
    for (Entry** link = &head; *link; link = &(*link)->next) {
      Entry* e = *link;
      if (e->connection == connection && e->id == id) {
        *link = e->next;
        delete e;
        return;
      }
    }
  }
}

void KestoPushTable::removeConnection(const KestoConnectionImpl* connection) {
  for (Entry*& head : buckets_) {
    for (Entry** link = &head; *link;) {
      // After a removal link stays where it is, since *link already holds the following entry;
      // advancing as well would skip that one.
      Entry* e = *link;
      if (e->connection == connection) {
        *link = e->next;
        delete e;
      } else {
        link = &e->next;
      }
    }
  }
}

void KestoPushTable::clear() {
  for (Entry*& head : buckets_) {
    while (head) {
      Entry* e = head;
      head = e->next;
      delete e;
    }
  }
}

void kesto_set_client_info(const char* const strings[kKestoClientStringCount]) noexcept {
  KestoEngineState& state = KestoEngineState::get();
  for (int i = 0; i < kKestoClientStringCount; ++i) state.clientStrings[i] = Text(strings ? strings[i] : nullptr);
  // Restarting the clock makes earlier time stamps meaningless, so the cached time goes back to
  // zero with it.
  state.clockStart = base::Time::Now();
  state.cachedNow = 0;
}

void kesto_set_challenge_proof(const uint8_t* proof) noexcept {
  KestoEngineState& state = KestoEngineState::get();
  if (proof)
    std::memcpy(state.proof, proof, kKestoProofLength);
  else
    std::memset(state.proof, 0, kKestoProofLength);
}

// ---- The session ----

KestoConnectionImpl::KestoConnectionImpl(kesto_read_callback read, kesto_write_callback write,
                                         kesto_counters_callback counters, kesto_stream_callback stream)
    : _connection{nullptr, -1},
      readCallback(read),
      writeCallback(write),
      countersCallback(counters),
      streamCallback(stream) {}

// Frees the streams directly, without sending resets or touching the push table;
// kesto_connection_delete clears the table first. A stream must be in either a bucket chain or the
// detached list, never both, or it would be deleted twice.
KestoConnectionImpl::~KestoConnectionImpl() {
  for (KestoStream*& head : streams) {
    while (head) {
      KestoStream* s = head;
      head = s->next;
      delete s;
    }
  }
  while (detached) {
    KestoStream* s = detached;
    detached = s->next;
    delete s;
  }
}

// Searches the id chains only. A stream that endEarly moved to the detached list is not found, so
// later frames for its id are ignored and notify stops calling for it.
KestoStream* KestoConnectionImpl::findStream(int32_t id) const {
  for (KestoStream* s = streams[bucketOf(id)]; s; s = s->next)
    if (s->id == id) return s;
  return nullptr;
}

void KestoConnectionImpl::link(KestoStream* stream) {
  KestoStream*& head = streams[bucketOf(stream->id)];
  stream->next = head;
  head = stream;
}

// Looks in the stream's bucket and then in the detached list, so callers need not know which one
// holds it. A stream in neither is left alone.
void KestoConnectionImpl::unlink(KestoStream* stream) {
  for (KestoStream** chain : {&streams[bucketOf(stream->id)], &detached}) {
    for (KestoStream** link = chain; *link; link = &(*link)->next) {
      if (*link == stream) {
        *link = stream->next;
        stream->next = nullptr;
        return;
      }
    }
  }
}

// Hands out ids in steps of two, which keeps them odd as long as the first one is. The sum is made
// in 64 bits because it can pass INT32_MAX: after 2147483645 comes 2147483647, and after that the
// next id is 1.
int32_t KestoConnectionImpl::takeNextId() {
  int32_t id = nextStreamId;
  int64_t following = int64_t(id) + 2;
  nextStreamId = following > INT32_MAX ? 1 : int32_t(following);
  return id;
}

// Calls the stream callback again while a flag such as KESTO_STREAM_READABLE stays set, up to
// kMaxNotifications times, so a reader may take the body in pieces. Unclaimed pushes have no
// reader and are skipped.
void KestoConnectionImpl::notify(KestoStream* stream) {
  if (!streamCallback || stream->isUnclaimedPush()) return;
  int32_t id = stream->id;
  for (int call = 0; call < kMaxNotifications; ++call) {
    streamCallback(stream, stream->flags);
    // The callback may have deleted the stream (or the proxy reset it before).
    if (findStream(id) != stream) return;
    // Read after the callback, which may have changed the flags. Writable and headers-changed are
    // news rather than pending work, so they alone do not cause another call.
    uint32_t flags = stream->flags;
    stream->flags &= ~KESTO_STREAM_HEADERS_CHANGED;
    if ((flags & ~(KESTO_STREAM_WRITABLE | KESTO_STREAM_HEADERS_CHANGED)) == 0) return;
  }
}

// The full removal of one live stream: out of its chain, out of the push table while unclaimed,
// and a cancel to the proxy unless its side has already finished. The stream is freed on return,
// so callers must save its id or next pointer beforehand.
void KestoConnectionImpl::destroyStream(KestoStream* stream) {
  unlink(stream);
  if (stream->isUnclaimedPush()) KestoEngineState::get().pushTable.remove(this, stream->id);
  if (!stream->remoteFinished) parser->writeRstStream(stream->id, kSpdyRstCancel);
  delete stream;
}

void KestoConnectionImpl::fail() {
  failed = true;
  ready = true;
}

// Ends a stream whose remaining body will not come. The finished and reset marks are set first, so
// destroyStream sends no reset for it.
void KestoConnectionImpl::endEarly(KestoStream* s) {
  s->remoteFinished = 1;
  s->remoteReset = 1;
  s->flags |= KESTO_STREAM_READABLE | KESTO_STREAM_HEADERS_CHANGED;
  if (s->isUnclaimedPush()) {
    destroyStream(s);
    return;
  }
  // Moving the stream out of the id chains before notifying makes notify call back exactly once:
  // its findStream check then fails, so the stream is not touched again even if the callback
  // deleted it.
  unlink(s);
  s->next = detached;
  detached = s;
  notify(s);
}

int KestoConnectionImpl::unclaimedPushes() const {
  int n = 0;
  for (KestoStream* head : streams)
    for (KestoStream* s = head; s; s = s->next) n += s->isUnclaimedPush() ? 1 : 0;
  return n;
}

// Body bytes not yet consumed, in live and detached streams alike, since both still occupy memory.
// The sum is 64-bit and capped at UINT32_MAX, so a large total cannot wrap to a small one and slip
// under the limit in onData.
uint32_t KestoConnectionImpl::bufferedBody() const {
  uint64_t n = 0;
  for (KestoStream* head : streams)
    for (KestoStream* s = head; s; s = s->next) n += s->body.unread();
  for (KestoStream* s = detached; s; s = s->next) n += s->body.unread();
  return n > UINT32_MAX ? UINT32_MAX : uint32_t(n);
}

void KestoConnectionImpl::onRstStream(int32_t id) {
  if (KestoStream* s = findStream(id)) endEarly(s);
}

void KestoConnectionImpl::onCounters(int32_t compressed, int32_t uncompressed) {
  if (countersCallback) countersCallback(handle(), compressed, uncompressed);
}

// The id goes into the engine-wide state, so the handshakes of connections created later carry it
// too.
void KestoConnectionImpl::onClientId(const std::string& text) {
  KestoEngineState::get().clientId = text;
  ready = true;
}

void KestoConnectionImpl::onDataFile(int32_t fileId, int32_t version, const BinaryBuffer* data) {
  if (data && dataFileCallback) dataFileCallback(handle(), fileId, version, data->data(), data->unread());
}

void KestoConnectionImpl::onPing(int32_t) {}

void KestoConnectionImpl::onSynStream(int32_t id, bool fin, Headers& headers) {
  const std::string* url = headers.get("url");
  // A push names its URL, and the proxy's streams have even ids: anything else could
  // never be claimed or would be taken for a request of this client.
  if (!url || (id & 1)) return;
  // Checked before anything is allocated; the refusal tells the proxy not to go on with this push.
  if (unclaimedPushes() >= kMaxUnclaimedPushes) {
    parser->writeRstStream(id, kSpdyRstRefused);
    return;
  }
  auto* s = new KestoStream;
  s->connection = this;
  s->id = id;
  // The time taken at the start of the current kesto_connection_read;
  // kesto_connection_expire_pushed_streams measures the age from it.
  s->started = KestoEngineState::get().cachedNow;
  s->pushedHeaders = std::make_unique<Headers>();
  s->pushedHeaders->merge(headers);
  s->remoteFinished = fin;
  s->flags = KESTO_STREAM_UNCLAIMED_PUSH;
  link(s);
  // A url header given twice is joined by NUL, and only the first value is used as the key.
  // Without a NUL, find returns npos and substr keeps the whole text.
  std::string_view first(*url);
  KestoEngineState::get().pushTable.add(first.substr(0, first.find('\0')), this, id);
}

// Headers add to what is there: a push collects them in its pushedHeaders, any other stream in
// headers. An unknown id, such as that of a deleted stream, is ignored.
void KestoConnectionImpl::onSynReply(int32_t id, bool fin, Headers& headers) {
  KestoStream* s = findStream(id);
  if (!s) return;
  (s->pushedHeaders ? *s->pushedHeaders : s->headers).merge(headers);
  if (fin) {
    s->remoteFinished = 1;
    s->flags |= KESTO_STREAM_READABLE;
  }
  s->flags |= KESTO_STREAM_HEADERS_CHANGED;
  notify(s);
}

void KestoConnectionImpl::onData(int32_t id, bool fin, const uint8_t* bytes, uint32_t length) {
  KestoStream* s = findStream(id);
  if (!s) return;
  // Widened to 64 bits because bufferedBody can itself return UINT32_MAX, and a 32-bit sum would
  // wrap.
  if (uint64_t(bufferedBody()) + length > kMaxBufferedBody) {
    // Its reader learns that the body was cut; the proxy stops sending it.
    parser->writeRstStream(s->id, kSpdyRstCancel);
    // Comes after the reset frame, because endEarly may free the stream, either as an unclaimed
    // push or through the callback.
    endEarly(s);
    return;
  }
  if (!s->body.writeBytes(bytes, length)) {
    // Dropping body bytes would hand the page a corrupt body as a whole one.
    fail();
    return;
  }
  if (fin) s->remoteFinished = 1;
  // Set even when the frame has no bytes, so that an empty final frame still lets the reader see
  // the end.
  s->flags |= KESTO_STREAM_READABLE;
  notify(s);
}

// The answer is the SHA-256 of the challenge bytes followed by the proof, in that order; the proxy
// must hash the same sequence to get the same result. If hashing fails the connection fails, since
// there is no answer to send.
void KestoConnectionImpl::onChallenge(const std::string& bytes) {
  const KestoEngineState& state = KestoEngineState::get();
  sdk::Sha256 sha;
  sha.update(bytes.data(), bytes.size());
  sha.update(state.proof, kKestoProofLength);
  uint8_t answer[kKestoChallengeAnswerLength];
  if (!sha.finish(answer)) {
    fail();
    return;
  }
  parser->writeChallengeAnswer(answer, sizeof answer);
}

// ---- Connection functions ----

_connection* kesto_connection_create(const uint8_t* userId, size_t userIdLength, const char* mcc, const char* mnc,
                                     const char* dataKey, const kesto_pair* pairs, kesto_read_callback read,
                                     kesto_write_callback write, kesto_counters_callback counters,
                                     kesto_stream_callback stream) noexcept {
  auto* c = new (std::nothrow) KestoConnectionImpl(read, write, counters, stream);
  if (!c) return nullptr;
  // The parser is given the connection as its receiver, so the connection has to exist first.
  // Until the handle is returned, each failure path here deletes it.
  c->parser = SpdyParser::create(kSpdyVersion, c);
  if (!c->parser || c->parser->status() != 0) {
    delete c;
    return nullptr;
  }
  const KestoEngineState& state = KestoEngineState::get();
  KestoHandshake h;
  // The id last received by any connection in this process, or whatever the state holds before the
  // first one arrives.
  h.clientId = state.clientId;
  if (userId) h.userId.assign(reinterpret_cast<const char*>(userId), userIdLength);
  for (int i = 0; i < kKestoClientStringCount; ++i) h.clientStrings[i] = state.clientStrings[i];
  h.mcc = Text(mcc);
  h.mnc = Text(mnc);
  h.dataKey = Text(dataKey);
  if (pairs) {
    // Set even if the array holds only its terminator, which keeps an empty list distinct from no
    // list.
    h.hasPairs = true;
    for (const kesto_pair* p = pairs; p->name; ++p) h.pairs.emplace_back(p->name, Text(p->value));
  }
  c->parser->writeHandshake(h);
  // writeHandshake reports nothing itself; a failure shows in the parser's status.
  if (c->parser->status() != 0) {
    delete c;
    return nullptr;
  }
  return c->handle();
}

void kesto_connection_delete(_connection* connection) noexcept {
  if (!connection) return;
  // Must come before the delete: the process-wide table holds plain pointers to connections and
  // would otherwise keep entries for a freed one.
  KestoEngineState::get().pushTable.removeConnection(KestoConnectionImpl::from(connection));
  delete KestoConnectionImpl::from(connection);
}

ssize_t kesto_connection_read(_connection* connection) noexcept {
  if (!connection) return -1;
  KestoConnectionImpl* c = KestoConnectionImpl::from(connection);
  KestoEngineState& state = KestoEngineState::get();
  // Taken once before parsing, so all pushes that arrive in this read get the same start time.
  state.cachedNow = state.now();
  ssize_t got = c->failed ? -1 : c->parser->read(ReadThunk, c);
  // failed is tested again because a handler may have called fail() during the read, even though
  // bytes were received.
  if (got == -1 || c->failed) {
    c->ready = true;
    return -1;
  }
  return got;
}

ssize_t kesto_connection_write(_connection* connection) noexcept {
  if (!connection) return -1;
  KestoConnectionImpl* c = KestoConnectionImpl::from(connection);
  ssize_t wrote = c->failed ? -1 : c->parser->write(WriteThunk, c);
  if (wrote == -1) {
    // Ends the wait of a caller polling kesto_connection_is_ready, which then learns of the
    // failure from its next call.
    c->ready = true;
    return -1;
  }
  // Only after progress, and only with fewer than 1024 bytes queued, so that body data does not
  // pile up behind a slow socket.
  if (wrote > 0 && c->parser->pending(0) < kWritableThreshold) {
    for (KestoStream* head : c->streams) {
      for (KestoStream *s = head, *next; s; s = next) {
        next = s->next;
        // Odd ids are this client's own requests; even ones are pushes, which send no body.
        if ((s->id & 1) && !s->localFinished) {
          s->flags |= KESTO_STREAM_WRITABLE;
          c->notify(s);
        }
      }
    }
  }
  // Asked again rather than reused, because the callbacks above may have queued more.
  return c->parser->pending(0);
}

bool kesto_connection_is_ready(_connection* connection) noexcept {
  return connection && KestoConnectionImpl::from(connection)->ready;
}

void kesto_connection_send_cache_sync(_connection* connection, bool reset, const uint32_t* added, uint32_t addedCount,
                                      const uint32_t* removed, uint32_t removedCount) noexcept {
  if (!connection) return;
  KestoConnectionImpl::from(connection)->parser->writeCacheSync(reset, added, addedCount, removed, removedCount);
}

void kesto_connection_send_clear_cookies(_connection* connection) noexcept {
  if (connection) KestoConnectionImpl::from(connection)->parser->writeClearCookies();
}

void kesto_connection_send_image_quality(_connection* connection, int level) noexcept {
  if (connection) KestoConnectionImpl::from(connection)->parser->writeImageQuality(level);
}

void kesto_connection_send_cookie_mode(_connection* connection, int mode) noexcept {
  if (connection) KestoConnectionImpl::from(connection)->parser->writeCookieMode(mode);
}

void kesto_connection_send_dynamic_checksums(_connection* connection, const KestoDataFileVersion* items, uint32_t count,
                                             kesto_data_file_callback callback) noexcept {
  if (!connection) return;
  KestoConnectionImpl* c = KestoConnectionImpl::from(connection);
  // Stored before the versions go out, so it is in place when files come back. It replaces an
  // earlier callback, and with null onDataFile drops the files.
  c->dataFileCallback = callback;
  c->parser->writeDataFileVersions(items, count);
}

void kesto_connection_send_features(_connection* connection, uint32_t bits) noexcept {
  if (!connection) return;
  KestoConnectionImpl::from(connection)->parser->writeFeatures(kKestoFeaturesFirst, kKestoFeaturesSecond, bits);
}

int kesto_connection_expire_pushed_streams(_connection* connection, double maxAge) noexcept {
  if (!connection) return 0;
  KestoConnectionImpl* c = KestoConnectionImpl::from(connection);
  // The current time, not the cached one, which may be old if nothing was read lately. A push
  // started at 1000 with maxAge 500 is kept at 1500 and dropped at 1501.
  double now = KestoEngineState::get().now();
  int32_t dropped[kMaxExpiredPushes];
  uint32_t count = 0;
  for (KestoStream* head : c->streams) {
    // The bound protects dropped; pushes beyond it wait for a later call.
    for (KestoStream *s = head, *next; s && count < kMaxExpiredPushes; s = next) {
      next = s->next;
      if (s->isUnclaimedPush() && now - s->started > maxAge) {
        // The id is saved first because destroyStream frees the stream.
        dropped[count++] = s->id;
        c->destroyStream(s);
      }
    }
  }
  if (count) c->parser->writeExpiredPushes(dropped, count);
  return int(count);
}

void kesto_connection_for_each_stream(_connection* connection, const std::function<void(_stream*)>& f) noexcept {
  if (!connection || !f) return;
  KestoConnectionImpl* c = KestoConnectionImpl::from(connection);
  for (KestoStream* head : c->streams) {
    for (KestoStream *s = head, *next; s; s = next) {
      // Fetched before the call because f may delete s; for the same reason f must not delete the
      // stream that follows.
      next = s->next;
      if (!s->isUnclaimedPush()) f(s);
    }
  }
}
