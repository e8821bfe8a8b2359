/*
 * Keeps a reference-counted record of the network flags and calls its listeners through
 * NvxReachability_update. Two paths lead there: the platform's change notification, by way of
 * NvxReachabilityListener, and the end of a probe, by way of NvxConnectionRequestor. During a
 * probe the record refers to the connection, the connection owns the requestor, and the requestor
 * holds a reference to the record. That ring keeps all three alive until finish() drops the
 * record's reference to the connection. Since callbacks may drop references, the code that calls
 * out holds one of its own meanwhile.
 */
#include "runtime/net/nvx_reachability.h"

#include <new>
#include <string>
#include <vector>

#include "runtime/core/nvx_globals.h"
#include "runtime/core/nvx_memory.h"
#include "runtime/core/nvx_status.h"
#include "runtime/core/nvx_url.h"
#include "runtime/net/nvx_host_resolver.h"
#include "runtime/net/nvx_socket.h"
#include "runtime/store/nvx_settings.h"
#include "runtime/store/nvx_settings_format.h"
#include "sdk/foundation/notification_center.h"
#include "sdk/foundation/run_loop.h"
#include "sdk/network/reachability.h"
#include "sdk/network/socket_stream.h"

namespace ini = nvx_settings_format;

// Feeds a record from the platform's network-access notification, from its creation
// until it goes.
class NvxReachabilityListener {
 public:
  explicit NvxReachabilityListener(NvxReachability* record) : reachability_(record) {
    // The object itself is the observer key that the destructor removes, and the closure captures
    // it, which is why copying is disabled.
    sdk::NotificationCenter::defaultCenter().addObserver(
        this, sdk::kNetworkAccessDidChangeNotification, nullptr,
        [this](const sdk::Notification& n) { networkAccessDidChange(n); });
  }
  ~NvxReachabilityListener() { sdk::NotificationCenter::defaultCenter().removeObserver(this); }
  NvxReachabilityListener(const NvxReachabilityListener&) = delete;
  NvxReachabilityListener& operator=(const NvxReachabilityListener&) = delete;

  void networkAccessDidChange(const sdk::Notification& notification) {
    // The pointer is null once NvxReachability_release has detached the listener, and a
    // notification then does nothing.
    if (reachability_) NvxReachability_update(reachability_, sdk::ReachabilityMonitor::newAccessType(notification));
  }
  NvxReachability* reachability() const { return reachability_; }
  void setReachability(NvxReachability* record) { reachability_ = record; }

 private:
  NvxReachability* reachability_;
};

// The delegate of a probe: holds a reference to the record until the probe is over.
class NvxConnectionRequestor {
 public:
  explicit NvxConnectionRequestor(NvxReachability* record) : reachability_(record) { NvxReachability_retain(record); }
  ~NvxConnectionRequestor() { NvxReachability_release(reachability_); }
  NvxConnectionRequestor(const NvxConnectionRequestor&) = delete;
  NvxConnectionRequestor& operator=(const NvxConnectionRequestor&) = delete;

  // Reads the platform's word again instead of judging by the probe's outcome: a failed probe
  // still reports flag 4 if the platform says directly reachable.
  void updateReachability() { NvxReachability_update(reachability_, sdk::ReachabilityMonitor::accessType()); }
  void connectionDidReceiveResponse(NvxProbeConnection* connection);
  void connectionDidFailWithError(NvxProbeConnection* connection);
  NvxReachability* reachability() const { return reachability_; }

 private:
  void finish(NvxProbeConnection* connection);
  NvxReachability* reachability_;
};

// One HTTP request that ends at the first line of the answer: a name lookup (the runtime's
// resolver) when the host is no address literal, a connection over an sdk stream pair,
// "HEAD <path>", and the check that the answer begins with "HTTP/". Owns its delegate.
// Reference-counted: the record holds one reference while the probe runs, the probe one
// while it calls out.
class NvxProbeConnection : public sdk::StreamDelegate {
 public:
  NvxProbeConnection(std::string host, int port, std::string path, NvxConnectionRequestor* delegate)
      : host_(std::move(host)), port_(port), delegate_(delegate) {
    // Built from the member host_, because the parameter has been moved from by now.
    request_ = "HEAD " + path + " HTTP/1.1\r\nHost: " + host_ + "\r\nConnection: close\r\n\r\n";
  }
  NvxProbeConnection(const NvxProbeConnection&) = delete;
  NvxProbeConnection& operator=(const NvxProbeConnection&) = delete;

  void retain() { refCount_++; }
  void release() {
    if (--refCount_ == 0) delete this;
  }

  // Tries the host as an address first and falls back to a name lookup. False means that not even
  // the lookup could be started; the timer is already running then, so the caller must still call
  // cancel().
  bool start() {
    // Scheduled before anything else, so that one time limit covers the lookup, the connection and
    // the answer together.
    timer_ = sdk::Timer::scheduled(NVX_REACHABILITY_PROBE_TIMEOUT_SECONDS, false, [this](sdk::Timer&) {
      // fail() leads to the delegate dropping the record's reference, which may be the last; this
      // one keeps the object alive until the closure is done with it.
      retain();
      fail();
      release();
    });
    if (connect(host_)) return true;
    resolver_ = HostResolver::initWithHostName(host_.c_str(), [this](bool success, NvxSocketAddress address) {
      // The longest text is an IPv6 address of eight four-digit groups, 39 characters and the
      // terminator.
      char text[64];
      retain();
      // The order matters: text is filled only when the lookup succeeded and the formatting
      // worked, and only then may connect() read it.
      if (!success || NvxSocketAddress_format(&address, text, sizeof(text)) != NVX_OK || !connect(text)) fail();
      release();
    });
    return resolver_ != nullptr;
  }

  // No delegate call comes afterwards.
  void cancel() {
    // Both succeed() and fail() test this flag. Cancelling twice happens in normal use: once at
    // the end of the probe and again from the destructor.
    cancelled_ = true;
    if (resolver_) resolver_->cancel();
    for (sdk::Stream* s : {static_cast<sdk::Stream*>(ins_.get()), static_cast<sdk::Stream*>(outs_.get())}) {
      // Both streams are null while the name lookup is still running.
      if (!s) continue;
      // The delegate goes first, so that closing the stream cannot call back into this object.
      s->setDelegate(nullptr);
      s->close();
    }
    if (timer_) timer_->invalidate();
  }

  void streamHandleEvent(sdk::Stream& stream, sdk::StreamEvent event) override {
    retain();
    // An answer that ends before its first five bytes counts as a failure too.
    if (event == sdk::kStreamEventErrorOccurred || event == sdk::kStreamEventEndEncountered) {
      fail();
    } else if (event == sdk::kStreamEventHasSpaceAvailable && &stream == outs_.get() && sent_ < request_.size()) {
      // A write may take only part of the request. If 40 of 60 bytes go out, sent_ becomes 40 and
      // the next space event sends the remaining 20 from there.
      int64_t n = outs_->write(reinterpret_cast<const uint8_t*>(request_.data()) + sent_, request_.size() - sent_);
      if (n < 0) {
        fail();
      } else {
        sent_ += size_t(n);
      }
    } else if (event == sdk::kStreamEventHasBytesAvailable && &stream == ins_.get()) {
      uint8_t buffer[64];
      int64_t n = ins_->read(buffer, sizeof(buffer));
      // The start of the answer may arrive in pieces: "HT" followed by "TP/1.1" makes eight bytes,
      // enough for the check below.
      if (n > 0) answer_.append(reinterpret_cast<char*>(buffer), size_t(n));
      if (answer_.size() >= 5) {
        // The status code is not looked at; a 500 shows as well as a 204 that the host answers.
        if (answer_.compare(0, 5, "HTTP/") == 0) {
          succeed();
        } else {
          fail();
        }
      }
    }
    release();
  }

 private:
  // Private, so that release() is the only way to delete a connection. The delegate goes last, and
  // its destructor gives back the reference to the record.
  ~NvxProbeConnection() override {
    cancel();
    if (resolver_) resolver_->release();
    delete delegate_;
  }

  bool connect(const std::string& host) {
    if (!sdk::GetStreamsToHost(host, port_, &ins_, &outs_)) return false;
    for (sdk::Stream* s : {static_cast<sdk::Stream*>(ins_.get()), static_cast<sdk::Stream*>(outs_.get())}) {
      // Set before open(), so that no event of the opening stream is lost.
      s->setDelegate(this);
      s->scheduleInRunLoop(sdk::RunLoop::current(), sdk::kCommonRunLoopModes);
      s->open();
    }
    return true;
  }
  // The caller holds a reference: the delegate drops the record's.
  void succeed() {
    if (!cancelled_) delegate_->connectionDidReceiveResponse(this);
  }
  void fail() {
    // After a first failure cancel() has set the flag, so a timeout following a stream error
    // reports nothing more.
    if (cancelled_) return;
    cancel();
    delegate_->connectionDidFailWithError(this);
  }

  std::string host_;
  int port_;
  std::string request_;
  size_t sent_ = 0;
  std::string answer_;
  NvxConnectionRequestor* delegate_;
  HostResolver* resolver_ = nullptr;
  std::shared_ptr<sdk::InputStream> ins_;
  std::shared_ptr<sdk::OutputStream> outs_;
  std::shared_ptr<sdk::Timer> timer_;
  bool cancelled_ = false;
  // The first reference belongs to whoever creates the connection; NvxReachability_probe hands it
  // to the record.
  int32_t refCount_ = 1;
};

void NvxConnectionRequestor::finish(NvxProbeConnection* connection) {
  NvxReachability* record = reachability_;
  if (record->probeConnection == connection) {
    // Cleared before the listeners are told, so a listener may start the next probe from its
    // callback.
    record->probeConnection = nullptr;
    connection->release();  // the record's reference; the caller still holds one
  }
}

void NvxConnectionRequestor::connectionDidReceiveResponse(NvxProbeConnection* connection) {
  // Needed on this path only: fail() has already cancelled when the other delegate call arrives.
  connection->cancel();
  // The requestor lives as long as the connection, which the caller keeps alive.
  finish(connection);
  updateReachability();
}

void NvxConnectionRequestor::connectionDidFailWithError(NvxProbeConnection* connection) {
  finish(connection);
  updateReachability();
}

// ---- The record ----

int32_t NvxReachability_flagsFromAccessType(uint32_t accessType) {
  // Without the reachable bit the other bits count for nothing, and the result is 1 alone.
  if (!(accessType & sdk::kReachabilityReachable)) return NVX_NETWORK_NONE;
  // The bit is passed through unchanged, which works only while the platform's value equals
  // NVX_NETWORK_INTERVENTION_REQUIRED, 0x10. Reachable with intervention thus gives 4 | 0x10 =
  // 0x14.
  int32_t flags = int32_t(accessType & sdk::kReachabilityInterventionRequired);
  // Tested before the cellular bit: a cellular link that must first be connected gives 2, not 8.
  if (accessType & sdk::kReachabilityConnectionRequired) {
    flags |= NVX_NETWORK_CONNECTION_REQUIRED;
  } else if (accessType & sdk::kReachabilityIsWWAN) {
    flags |= NVX_NETWORK_CELLULAR;
  } else {
    flags |= NVX_NETWORK_DIRECT;
  }
  return flags;
}

int NvxReachability_create(NvxReachability** out) {
  if (!out) return NVX_INVALID_ARGUMENT;
  *out = nullptr;
  // Zeroed memory also sets probeConnection to null, which means that no probe runs.
  auto* record = static_cast<NvxReachability*>(NvxMemory_calloc(1, sizeof(NvxReachability)));
  if (!record) return NVX_NO_MEMORY;
  NvxVector_init(&record->listeners, sizeof(NvxReachabilityListenerEntry), nullptr, record->inlineListeners,
                 sizeof(record->inlineListeners), 1);
  record->refCount = 1;
  record->networkFlags = NvxReachability_flagsFromAccessType(sdk::ReachabilityMonitor::accessType());
  // Made last, because its constructor starts observing and an update needs the vector, the count
  // and the flags in place.
  record->listener = new (std::nothrow) NvxReachabilityListener(record);
  if (!record->listener) {
    NvxVector_deinit(&record->listeners);
    NvxMemory_free(record);
    return NVX_NO_MEMORY;
  }
  *out = record;
  return NVX_OK;
}

void NvxReachability_retain(NvxReachability* record) {
  if (record) record->refCount++;
}

void NvxReachability_release(NvxReachability* record) {
  if (!record || --record->refCount > 0) return;
  // No probe runs here: a running probe holds a reference through its requestor.
  NvxReachabilityListener* listener = record->listener;
  // Detached before the record is freed, so the listener never holds a pointer to freed memory
  // while it is being deleted.
  listener->setReachability(nullptr);
  NvxVector_deinit(&record->listeners);
  NvxMemory_free(record);
  delete listener;
}

NvxReachability* NvxReachability_getGlobal(void) {
  return static_cast<NvxReachability*>(NvxGlobals_get()->reachability);
}

int NvxReachability_query(NvxReachability* record, NvxReachabilityCallback callback, void* userData) {
  if (!record || !callback) return NVX_INVALID_ARGUMENT;
  // Stores the fresh flags without telling the listeners; only the given callback hears them.
  record->networkFlags = NvxReachability_flagsFromAccessType(sdk::ReachabilityMonitor::accessType());
  callback(userData, record->networkFlags);
  return NVX_OK;
}

int NvxReachability_addListener(NvxReachability* record, NvxReachabilityCallback callback, void* userData) {
  if (!record || !callback) return NVX_INVALID_ARGUMENT;
  NvxReachabilityListenerEntry entry = {callback, userData};
  return NvxVector_append(&record->listeners, &entry);
}

void NvxReachability_removeListener(NvxReachability* record, NvxReachabilityCallback callback, void* userData) {
  if (!record) return;
  // The same pair may have been added more than once; each call takes out one entry and returns,
  // since the indexes have shifted.
  for (uint32_t i = 0; i < record->listeners.count; i++) {
    auto* e = static_cast<NvxReachabilityListenerEntry*>(NvxVector_at(&record->listeners, i));
    if (e->callback == callback && e->userData == userData) {
      NvxVector_removeRange(&record->listeners, int32_t(i), int32_t(i) + 1);
      return;
    }
  }
}

void NvxReachability_update(NvxReachability* record, uint32_t accessType) {
  if (!record) return;
  // Stored before the callbacks, so a listener that reads the record sees the new value. The old
  // flags are not compared, and listeners are called even if nothing changed.
  record->networkFlags = NvxReachability_flagsFromAccessType(accessType);
  // A listener may add or remove listeners: the ones present now are called.
  std::vector<NvxReachabilityListenerEntry> current;
  for (uint32_t i = 0; i < record->listeners.count; i++)
    current.push_back(*static_cast<NvxReachabilityListenerEntry*>(NvxVector_at(&record->listeners, i)));
  // Copied so that an update made by a listener does not change what the rest of this round hears.
  int32_t flags = record->networkFlags;
  // A listener may release the record. One removed during the round is still called in it, so its
  // user data must last until the round ends.
  NvxReachability_retain(record);
  for (const auto& e : current) e.callback(e.userData, flags);
  NvxReachability_release(record);
}

int NvxReachability_probe(NvxReachability* record) {
  if (!record) return NVX_INVALID_ARGUMENT;
  if (record->probeConnection) return NVX_OK;
  const char* url = nullptr;
  NvxSettings* settings = NvxSettings_get();
  if (!settings || NvxSettings_getString(settings, ini::kVeskServerSection, ini::kHttpKey, &url) != NVX_OK)
    return NVX_FAILED;
  NvxUrlParts parts;
  if (NvxUrl_parse(&parts, url, -1) != NVX_OK || !parts.host || parts.hostLength == 0) return NVX_FAILED;
  std::string host(parts.host, parts.hostLength);
  // "[::1]" becomes "::1", the form that the connection and the Host line then use.
  if (host.size() > 2 && host.front() == '[' && host.back() == ']') host = host.substr(1, host.size() - 2);
  std::string path = parts.rest && parts.restLength ? std::string(parts.rest, parts.restLength) : "/";
  // A rest such as "?a=1" becomes "/?a=1", because the request line needs a path.
  if (path[0] != '/') path = "/" + path;
  // The request is built from configuration text: nothing in it may start a new line.
  if ((host + path).find_first_of("\r\n \t") != std::string::npos) return NVX_FAILED;
  auto* requestor = new (std::nothrow) NvxConnectionRequestor(record);
  if (!requestor) return NVX_FAILED;
  // From here on the connection owns the requestor; a URL without a port gives port 80.
  auto* connection = new (std::nothrow) NvxProbeConnection(host, parts.port ? parts.port : 80, path, requestor);
  if (!connection) {
    delete requestor;
    return NVX_FAILED;
  }
  // Set before start(), because finish() recognises the running probe by this pointer.
  record->probeConnection = connection;
  if (!connection->start()) {
    // No listener is told on this path. The release deletes the connection, and with it the
    // requestor and its reference to the record.
    record->probeConnection = nullptr;
    connection->cancel();
    connection->release();
    return NVX_FAILED;
  }
  return NVX_OK;
}
