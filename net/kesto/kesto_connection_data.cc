/*
 * Runs the client's connections to the compressing proxy, with the engine and sockets driven on
 * one Kesto thread. A registry keeps one connection per selector slot, apart for normal and
 * private browsing, and queues requests per selector until a connection is ready. connect()
 * creates the engine connection and its sockets; stream events then drive the engine, which reads
 * and writes through the callbacks at the end. Once it is ready, processKestoRequests() announces
 * the client's settings and hands over the queue. Failures go through error() and retry(), and
 * repeated ones lead to bypass mode, where queued requests are resent and a later reconnect is
 * tried.
 */
#include "net/kesto/kesto_connection_data.h"

#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <unordered_map>
#include <utility>

#include "net/cache/zarvo_url_cache.h"
#include "net/kesto/http_pong.h"
#include "net/kesto/kesto_thread.h"
#include "net/kesto/kesto_url_protocol.h"
#include "net/loading/data_zarvo.h"
#include "net/protocols/common_url_protocol.h"
#include "net/reachability/reachability_monitor.h"
#include "runtime/core/nvx_status.h"
#include "runtime/core/nvx_string.h"
#include "runtime/device/nvx_device.h"
#include "runtime/routing/traffic_routing.h"
#include "runtime/routing/traffic_routing_format.h"
#include "runtime/store/nvx_settings.h"
#include "runtime/store/nvx_settings_format.h"
#include "sdk/foundation/app_home.h"
#include "sdk/foundation/clock.h"
#include "sdk/foundation/dispatch.h"
#include "sdk/foundation/file_util.h"
#include "sdk/foundation/log.h"
#include "sdk/foundation/notification_center.h"
#include "sdk/foundation/thread.h"
#include "sdk/foundation/user_defaults.h"
#include "sdk/security/certificate.h"
#include "sdk/security/keychain.h"
#include "sdk/security/trust.h"
#include "sdk/uikit/application.h"
#include "sdk/uikit/device.h"
#include "services/shell/notification.h"
#include "services/shell/settings.h"
#include "services/threads/perform_block.h"
#include "services/url/url_zarvo.h"

namespace ini = nvx_settings_format;

namespace {

namespace routing_format = traffic_routing_format;

// A date long before any connect: the next connect is never within the reconnect interval.
constexpr double kDistantPast = -62135769600.0;
constexpr size_t kInitialBuckets = 10;
// Bytes in each user id and data key made here. PersistentDataKey() also checks a kept key against
// it.
constexpr uint32_t kRandomKeyLength = 32;
// Features every connection announces once per socket pair.
constexpr uint32_t kKestoFeatures = 6;
// Seconds a connection may take from opening its sockets to being ready before it counts as
// failed.
constexpr double kConnectReadyTimeout = 20.0;
constexpr double kPushExpiryInterval = 60.0;
constexpr double kPushMaxAgeMilliseconds = 60000.0;

constexpr char kClientAgentFormat[] = "Zarvo/8.0.1.79435/hifi/zarvo/%s";
constexpr char kLanguagePair[] = "language";
// Where the SSL data key is kept in the keychain.
constexpr char kDataKeyService[] = "Kesto";

using Connection = std::shared_ptr<KestoConnectionData>;
using Protocol = std::shared_ptr<KestoConnectionClient>;
using ConnectionMap = std::unordered_map<uint16_t, Connection>;

// The lock is recursive because enumerateConnectionsUsingBlock() calls its block while holding it,
// and the block may use the registry again. Slots are looked up per map, so a private and a normal
// connection may share a slot number.
struct Registry {
  std::recursive_mutex lock;
  ConnectionMap normal{kInitialBuckets};
  ConnectionMap priv{kInitialBuckets};
  // Few routes exist at a time: a list searched by the selectors' equality.
  std::vector<std::pair<std::shared_ptr<KestoConnectionSelector>, std::vector<Protocol>>> queues;

  ConnectionMap& mapOf(const KestoConnectionSelector& selector) { return selector.isPrivate() ? priv : normal; }
  // The caller holds the lock. The whole queue leaves the list with its route, and a route without
  // a queue gives an empty vector.
  std::vector<Protocol> takeQueue(const KestoConnectionSelector& selector) {
    for (auto it = queues.begin(); it != queues.end(); ++it) {
      if (it->first->isEqual(selector)) {
        std::vector<Protocol> taken = std::move(it->second);
        queues.erase(it);
        return taken;
      }
    }
    return {};
  }
};

Registry& TheRegistry() {
  static Registry* registry = new Registry;  // used until the process ends
  return *registry;
}

// Values that several threads read under this lock. Cookie, campaign and rules version are copies
// of runtime settings, while the private id and key live only here, are made at first use and are
// dropped by clearPrivateUserID().
struct ClassState {
  std::mutex lock;
  std::string cookie;
  std::string campaign;
  // The proxy rules' stored version, kept here for the Kesto thread: the runtime's settings
  // are the main thread's and go with the runtime when it shuts down.
  int32_t rulesVersion = 0;
  std::optional<std::string> privateUserId;
  std::optional<std::string> privateDataKey;
};

ClassState& State() {
  static ClassState* state = new ClassState;
  return *state;
}

std::string RandomKey() {
  // An empty string means that no random bytes could be had; the two functions that keep keys for
  // good then store nothing.
  std::optional<std::string> bytes = zarvo::randomDataOfLength(kRandomKeyLength);
  return bytes ? *bytes : std::string();
}

// The SSL data key: made once and kept in the keychain for good.
std::string PersistentDataKey() {
  static std::mutex lock;
  // Held from lookup to storing: two threads at first use would otherwise each make a key, and one
  // would be lost.
  std::lock_guard<std::mutex> hold(lock);
  std::shared_ptr<sdk::Keychain> keychain = sdk::Keychain::shared();
  sdk::KeychainQuery query;
  query.service = kDataKeyService;
  query.account = kKestoDataKeyKey;
  std::vector<sdk::KeychainItem> items;
  if (keychain->copyMatching(query, &items) == sdk::kKeychainSuccess && items.front().data.size() == kRandomKeyLength)
    return std::string(items.front().data.begin(), items.front().data.end());
  std::string key = RandomKey();
  if (key.empty()) return key;
  std::vector<uint8_t> data(key.begin(), key.end());
  // A kept item of the wrong length is overwritten in place, and a new one is added only when none
  // was found.
  int status = items.empty()
                   ? keychain->add({sdk::KeychainClass::kGenericPassword, kDataKeyService, kKestoDataKeyKey, 0, data})
                   : keychain->update(query, data);
  // The key is returned all the same, so this handshake can go on; a later call that finds nothing
  // kept makes another.
  if (status != sdk::kKeychainSuccess)
    sdk::Log::write("Kesto: the data key could not be kept in the keychain (status %d)", status);
  return key;
}

std::string RuntimeSetting(const char* section, const char* key) {
  const char* value = nullptr;
  // No store, no such key and a null value all give an empty string.
  NvxSettings* settings = NvxSettings_get();
  if (!settings || NvxSettings_getString(settings, section, key, &value) != NVX_OK || !value) return std::string();
  return value;
}

// Keeps the copies in State() in step with the runtime's settings. Cookie and campaign are read
// again at the next handshake, while a new rules version is also reported to the proxy at once.
void SettingsListener(void*, int32_t, void* data) {
  const auto* change = static_cast<const NvxSettingsChange*>(data);
  if (!change || !change->section || !change->key) return;
  // A setting that was removed has no new value and is copied as empty.
  std::string value = change->newValue ? change->newValue : "";
  if (!strcmp(change->section, ini::kCookiesSection) && !strcmp(change->key, ini::kClientKey)) {
    std::lock_guard<std::mutex> hold(State().lock);
    State().cookie = value;
  } else if (!strcmp(change->section, ini::kGeneralSection) && !strcmp(change->key, ini::kCampaignKey)) {
    std::lock_guard<std::mutex> hold(State().lock);
    State().campaign = value;
  } else if (!strcmp(change->section, ini::kTrafficRoutingSection) &&
             !strcmp(change->key, ini::kProxyRulesVersionKey)) {
    {
      std::lock_guard<std::mutex> hold(State().lock);
      State().rulesVersion = change->newValue ? NvxString_toInt(change->newValue) : 0;
    }
    // The engine belongs to the Kesto thread, whichever thread changed the setting. Out
    // at once on a ready connection; one still connecting sends what is queued once ready.
    performBlock(KestoConnectionData::thread(), [] {
      // With false no control connection is made just to report a version; one that connects later
      // sends it from connect().
      Connection control =
          KestoConnectionData::kestoConnectionForSelector(KestoConnectionSelector::controlSelector(), false);
      if (!control) return;
      control->sendDynamicChecksums();
      if (control->ready()) control->writePendingData();
    });
  }
}

int32_t StoredRulesVersion() {
  std::lock_guard<std::mutex> hold(State().lock);
  return State().rulesVersion;
}

bool ApplicationIsActive() {
  // No application object counts as not active.
  sdk::Application* application = sdk::Application::shared();
  return application && application->applicationState() == sdk::ApplicationState::Active;
}

}  // namespace

// The engine keeps the owner as an untyped pointer, so whoever sets it must store a
// KestoConnectionClient pointer, or this cast reads the wrong object. A stream without an owner
// gives null.
KestoConnectionClient* protocolForRequest(_stream* stream) {
  return stream ? static_cast<KestoConnectionClient*>(stream->owner) : nullptr;
}

// ---- Process-wide ----

namespace {

// What registerInApplication did, so that a test can undo it and the next test's runtime
// settings get the listener again.
struct Registration {
  std::mutex lock;
  bool registered = false;
  NvxSettings* listened = nullptr;  // the store the listener was added to
  bool secretMissing = false;       // no challenge secret was found at registration
  bool secretMissingTold = false;
};

Registration& TheRegistration() {
  static auto* registration = new Registration;
  return *registration;
}

// Only the addresses of these two are used, as separate keys to add and remove the observers.
const char kReachabilityObserver = 0;
const char kBrowsingModeObserver = 0;

// The missing secret matters only when the proxy is asked, in the Kesto mode: said once,
// when that mode is chosen, at launch or later.
void TellOfMissingSecretInKestoMode() {
  // The caller holds the registration's lock, which guards both flags.
  Registration& registration = TheRegistration();
  if (!registration.secretMissing || registration.secretMissingTold) return;
  if (Settings::getInteger(kSettingsCompressionMode) != CompressionModeKesto) return;
  registration.secretMissingTold = true;
  sdk::Log::write("Kesto: the user default \"%s\" holds no %u-byte challenge secret; the proxy will refuse the client",
                  kKestoChallengeProofKey, kKestoProofLength);
}

}  // namespace

void KestoConnectionData::registerInApplication() {
  Registration& registration = TheRegistration();
  std::lock_guard<std::mutex> once(registration.lock);
  // A second call changes nothing, so observers and listener are added once until
  // unregisterForTesting().
  if (registration.registered) return;
  registration.registered = true;
  const char* language = NvxDevice_getPreferredLanguage();
  char agent[256];
  // An overlong language is cut to fit the buffer, and the text stays terminated.
  snprintf(agent, sizeof agent, kClientAgentFormat, language ? language : "");
  std::string model = sdk::Device::current().model;
  const char* strings[kKestoClientStringCount] = {"zarvo", "i", "m", agent, model.c_str()};
  kesto_set_client_info(strings);
  sdk::Value::Data proof = sdk::UserDefaults::standard()->dataForKey(kKestoChallengeProofKey);
  // A secret of any other length is treated like none and is not given to the engine.
  registration.secretMissing = proof.size() != kKestoProofLength;
  registration.secretMissingTold = false;
  if (!registration.secretMissing) kesto_set_challenge_proof(proof.data());
  TellOfMissingSecretInKestoMode();
  sdk::NotificationCenter::defaultCenter().addObserver(&kReachabilityObserver, zarvo::ReachabilityNotification::name(),
                                                       nullptr,
                                                       [](const sdk::Notification& n) { networkAccessDidChange(n); });
  // The mode is stored before its change is told.
  sdk::NotificationCenter::defaultCenter().addObserver(&kBrowsingModeObserver, ZARVO_kNotificationBrowserModeDidChange,
                                                       nullptr, [](const sdk::Notification&) {
                                                         std::lock_guard<std::mutex> once(TheRegistration().lock);
                                                         TellOfMissingSecretInKestoMode();
                                                       });
  {
    // The registration's lock is already held here, so the order is registration first, then
    // State(); unregisterForTesting() takes them in the same order.
    std::lock_guard<std::mutex> hold(State().lock);
    State().cookie = RuntimeSetting(ini::kCookiesSection, ini::kClientKey);
    State().campaign = RuntimeSetting(ini::kGeneralSection, ini::kCampaignKey);
    int32_t version = 0;
    NvxSettings* settings = NvxSettings_get();
    State().rulesVersion = settings && NvxSettings_getInt(settings, ini::kTrafficRoutingSection,
                                                          ini::kProxyRulesVersionKey, &version) == NVX_OK
                               ? version
                               : 0;
  }
  // The listener is added after the block above has let the State() lock go, since
  // SettingsListener takes that lock itself.
  if (NvxSettings* settings = NvxSettings_get()) {
    NvxSettings_addListener(settings, SettingsListener, nullptr);
    registration.listened = settings;
  }
}

void KestoConnectionData::unregisterForTesting() {
  Registration& registration = TheRegistration();
  std::lock_guard<std::mutex> once(registration.lock);
  if (!registration.registered) return;
  registration.registered = false;
  registration.secretMissing = false;
  registration.secretMissingTold = false;
  sdk::NotificationCenter::defaultCenter().removeObserver(&kReachabilityObserver);
  sdk::NotificationCenter::defaultCenter().removeObserver(&kBrowsingModeObserver);
  // A store the runtime no longer holds is gone, and its listeners with it.
  if (registration.listened && registration.listened == NvxSettings_get())
    NvxSettings_removeListener(registration.listened, SettingsListener, nullptr);
  registration.listened = nullptr;
  // The copies are emptied too, so the next registration does not start with values of the
  // previous settings.
  std::lock_guard<std::mutex> hold(State().lock);
  State().cookie.clear();
  State().campaign.clear();
  State().rulesVersion = 0;
}

std::shared_ptr<sdk::Thread> KestoConnectionData::thread() {
  // The thread is started at the first call and its holder is never freed, so it can be used until
  // the process ends.
  static const std::shared_ptr<sdk::Thread>* thread = new std::shared_ptr<sdk::Thread>(KestoThread::initAndStart());
  return *thread;
}

void KestoConnectionData::networkAccessDidChange(const sdk::Notification& notification) {
  if (!zarvo::ReachabilityMonitor::isNetworkAvailable(zarvo::ReachabilityNotification(notification).newAccessType()))
    return;
  // This reaches only connections already in the registry, so the control connection is seen to
  // separately.
  reopenAllConnections();
  KestoControlConnectionCustodian::ensureConnection();
}

void KestoConnectionData::enumerateConnectionsUsingBlock(const std::function<void(const Connection&)>& block) {
  Registry& registry = TheRegistry();
  // The block runs with the lock held and in the middle of the iteration, so it must not add or
  // remove connections. Callers that act on them copy the list first and work after the call.
  std::lock_guard<std::recursive_mutex> hold(registry.lock);
  for (const auto& [slot, connection] : registry.normal) block(connection);
  for (const auto& [slot, connection] : registry.priv) block(connection);
}

void KestoConnectionData::reopenAllConnections() {
  performBlock(thread(), [] {
    std::vector<Connection> all;
    enumerateConnectionsUsingBlock([&](const Connection& c) { all.push_back(c); });
    // By now the lock is free, and the copied pointers keep each connection alive even if it
    // leaves the registry meanwhile.
    for (const Connection& c : all) c->reopen();
  });
}

void KestoConnectionData::updateServerInfo() {
  performBlock(thread(), [] {
    std::vector<Connection> all;
    enumerateConnectionsUsingBlock([&](const Connection& c) { all.push_back(c); });
    // Only connections whose selector answers true are reopened; the others keep their sockets and
    // running requests.
    for (const Connection& c : all)
      if (c->kestoSelector()->updateServerInfo()) c->reopen();
  });
}

void KestoConnectionData::clearCookies() {
  // The Kesto thread takes the registry lock too: never wait for it while holding it.
  std::vector<Connection> all;
  enumerateConnectionsUsingBlock([&](const Connection& c) { all.push_back(c); });
  std::shared_ptr<sdk::Thread> kesto = thread();
  for (const Connection& c : all) {
    // On the Kesto thread the call is made directly, because waiting there for its own run loop
    // would never end. From other threads each call is waited for, so the cookies are dealt with
    // on return.
    if (sdk::Thread::current() == kesto)
      c->clearCookiesOfConnection();
    else
      kesto->perform([c] { c->clearCookiesOfConnection(); }, true);
  }
}

void KestoConnectionData::clearPrivateModeData() {
  performBlock(thread(), [] {
    ConnectionMap old;
    {
      Registry& registry = TheRegistry();
      std::lock_guard<std::recursive_mutex> hold(registry.lock);
      // The private connections are taken out in one step, so a request arriving from now on gets
      // a new object in the fresh map while the old ones are taken down without the lock.
      old.swap(registry.priv);
      registry.priv = ConnectionMap(kInitialBuckets);
    }
    for (const auto& [slot, connection] : old) connection->clearPrivateModeDataOfConnection();
    // The id and key go after the old connections have closed, so the next private handshake makes
    // new ones and the proxy sees another user.
    clearPrivateUserID();
  });
}

void KestoConnectionData::clearPrivateUserID() {
  std::lock_guard<std::mutex> hold(State().lock);
  State().privateUserId.reset();
  State().privateDataKey.reset();
}

std::string KestoConnectionData::persistentRandomDataForKey(const std::string& key) {
  static std::mutex lock;
  // Covers reading and storing, so that two first callers get the same bytes.
  std::lock_guard<std::mutex> hold(lock);
  std::shared_ptr<sdk::UserDefaults> defaults = sdk::UserDefaults::standard();
  sdk::Value::Data stored = defaults->dataForKey(key);
  if (!stored.empty()) return std::string(stored.begin(), stored.end());
  std::string bytes = RandomKey();
  // If no random bytes could be had nothing is stored, and the next call tries again.
  if (!bytes.empty()) defaults->setObject(sdk::Value::withData(bytes.data(), bytes.size()), key);
  return bytes;
}

std::string KestoConnectionData::varkCookie() {
  std::lock_guard<std::mutex> hold(State().lock);
  return State().cookie;
}

std::string KestoConnectionData::varkCampaign() {
  std::lock_guard<std::mutex> hold(State().lock);
  return State().campaign;
}

std::vector<std::shared_ptr<sdk::SecCertificate>> KestoConnectionData::kestoRootCerts() {
  sdk::Value::Data der = sdk::UserDefaults::standard()->dataForKey(kKestoRootCertificateKey);
  std::shared_ptr<sdk::SecCertificate> root =
      sdk::SecCertificate::createWithData(std::string_view(reinterpret_cast<const char*>(der.data()), der.size()));
  // A missing or unreadable certificate gives an empty list.
  if (!root) return {};
  return {root};
}

void KestoConnectionData::resetForTesting() {
  // The call waits for the Kesto thread, since timers, sockets and the engine may only be taken
  // down there.
  thread()->perform(
      [] {
        std::vector<Connection> all;
        {
          Registry& registry = TheRegistry();
          std::lock_guard<std::recursive_mutex> hold(registry.lock);
          for (auto* map : {&registry.normal, &registry.priv})
            for (auto& [slot, c] : *map) all.push_back(c);
          // The maps are emptied under the lock, but the connections are shut down after it
          // through the list of copies.
          registry.normal.clear();
          registry.priv.clear();
          registry.queues.clear();
        }
        sdk::RunLoop& loop = sdk::RunLoop::current();
        for (const Connection& c : all) {
          // The addresses of these members are the keys of the timers. A timer left behind would
          // keep its connection alive and run during the next test.
          for (const char* target : {&c->readyTimeoutTarget_, &c->expiryTarget_, &c->reconnectTarget_})
            loop.cancelPerforms(target);
          c->closeStreams();
          c->deleteKestoConnection();
        }
      },
      true);
  clearPrivateUserID();
}

// ---- Registry ----

Connection KestoConnectionData::kestoConnectionForSelector(const std::shared_ptr<KestoConnectionSelector>& selector,
                                                           bool create) {
  if (!selector) return nullptr;
  Registry& registry = TheRegistry();
  std::lock_guard<std::recursive_mutex> hold(registry.lock);
  ConnectionMap& map = registry.mapOf(*selector);
  // Lookup and creation share one hold of the lock, so two threads asking for a slot get the same
  // object. A new connection is only registered here; connect() is still the caller's to call.
  auto found = map.find(selector->slot());
  if (found != map.end()) return found->second;
  if (!create) return nullptr;
  Connection connection = std::make_shared<KestoConnectionData>(selector);
  map[selector->slot()] = connection;
  return connection;
}

void KestoConnectionData::kestoQueueProtocol(const Protocol& protocol) {
  if (!protocol) return;
  std::shared_ptr<KestoConnectionSelector> selector = protocol->kestoSelector();
  if (!selector) return;
  Registry& registry = TheRegistry();
  std::lock_guard<std::recursive_mutex> hold(registry.lock);
  // Requests for an equal selector join one queue in the order they came, even when their selector
  // objects differ. The queue's reference keeps a waiting request alive.
  for (auto& [key, queue] : registry.queues) {
    if (key->isEqual(*selector)) {
      queue.push_back(protocol);
      return;
    }
  }
  registry.queues.push_back({selector, {protocol}});
}

void KestoConnectionData::kestoUnqueueProtocol(const Protocol& protocol) {
  if (!protocol) return;
  std::shared_ptr<KestoConnectionSelector> selector = protocol->kestoSelector();
  if (!selector) return;
  Registry& registry = TheRegistry();
  std::lock_guard<std::recursive_mutex> hold(registry.lock);
  for (auto it = registry.queues.begin(); it != registry.queues.end(); ++it) {
    if (!it->first->isEqual(*selector)) continue;
    std::erase(it->second, protocol);
    // An emptied route is removed as well. That ends the iterator's validity, so the function
    // returns right after it.
    if (it->second.empty()) registry.queues.erase(it);
    return;
  }
}

void KestoConnectionData::kestoTakeQueuedProtocols(const std::shared_ptr<KestoConnectionSelector>& selector,
                                                   const std::function<void(const Protocol&)>& block) {
  if (!selector) return;
  std::vector<Protocol> taken;
  {
    Registry& registry = TheRegistry();
    std::lock_guard<std::recursive_mutex> hold(registry.lock);
    taken = registry.takeQueue(*selector);
  }
  // The blocks run without the lock and on a list already taken out, so a request that queues
  // itself again goes into a new queue and is not visited twice.
  for (const Protocol& protocol : taken) block(protocol);
}

void KestoConnectionData::kestoFailQueuedProtocols(const std::shared_ptr<KestoConnectionSelector>& selector) {
  kestoTakeQueuedProtocols(selector, [](const Protocol& protocol) { protocol->didFailWithError(sdk::Error()); });
}

// ---- A connection ----

KestoConnectionData::KestoConnectionData(std::shared_ptr<KestoConnectionSelector> selector)
    : lastConnect_(kDistantPast), selector_(std::move(selector)) {
  useSSL_ = selector_->useSSL();
}

KestoConnectionData::~KestoConnectionData() {
  // The streams know this object only as a raw delegate pointer and may outlive it, so it is taken
  // back here.
  for (const std::shared_ptr<sdk::Stream>& s :
       {std::shared_ptr<sdk::Stream>(readStream_), std::shared_ptr<sdk::Stream>(writeStream_)}) {
    if (s) s->setDelegate(nullptr);
  }
}

bool KestoConnectionData::ready() const { return kestoConnection_ && kesto_connection_is_ready(kestoConnection_); }

void KestoConnectionData::scheduleStreamInRunLoop(sdk::Stream& stream) {
  stream.scheduleInRunLoop(thread()->runLoop(), sdk::kDefaultRunLoopMode);
}

void KestoConnectionData::removeStreamFromRunLoop(sdk::Stream& stream) {
  stream.removeFromRunLoop(thread()->runLoop(), sdk::kDefaultRunLoopMode);
}

void KestoConnectionData::connect() {
  // An engine connection that exists, ready or still connecting, is left alone, so repeated calls
  // do no harm.
  if (kestoConnection_) return;
  double now = sdk::Clock::now();
  // One failure is forgiven: with failCount_ at 1 the connect goes ahead at once. From the second
  // in a row on, a connect that comes too soon after the last one switches to bypass mode instead.
  if (failCount_ > 1 && now - lastConnect_ < reconnectInterval()) {
    enterBypassMode();
    return;
  }
  leaveBypassMode();
  useSSL_ = selector_->useSSL();
  // Every new pair of sockets has to prove its certificate again.
  certChecked_ = false;

  // The pairs below point into these strings, so this object has to live until the engine
  // connection has been created.
  KestoHandshakeValues values = handshakeValues(useSSL_);
  std::vector<kesto_pair> pairs;
  for (const auto& [name, value] : values.pairs) {
    pairs.push_back({name.c_str(), value.c_str()});
    if (name == kLanguagePair) handshakeLanguage_ = value;
  }
  // The engine gets no count with the list, so a null pair closes it.
  pairs.push_back({nullptr, nullptr});
  auto text = [](const std::optional<std::string>& v) { return v ? v->c_str() : nullptr; };
  _connection* connection = kesto_connection_create(
      reinterpret_cast<const uint8_t*>(values.userId.data()), values.userId.size(), text(values.mcc), text(values.mnc),
      text(values.dataKey), pairs.data(), ReadCallback, WriteCallback, CountersCallback, StreamCallback);
  if (!connection) {
    // With no engine connection nothing would ever take the queue, so its requests fail now.
    kestoFailQueuedProtocols(selector_);
    return;
  }
  connection->owner = this;
  // The engine holds this object as a raw pointer, so the object holds itself while an engine
  // connection exists. deleteKestoConnection() breaks this cycle, and without it the object would
  // never be freed.
  ownerReference_ = shared_from_this();
  kestoConnection_ = connection;
  lastConnect_ = now;
  if (connectStreams()) {
    // Sent to the engine before the handshake is through; it goes out with the data written later.
    if (selector_->isControl()) sendDynamicChecksums();
  } else {
    // This comes back to connect() through retry(), where the raised failCount_ and the
    // lastConnect_ just set bring in the interval check.
    error();
  }
}

bool KestoConnectionData::connectStreams() {
  closeStreams();
  // A new connection has been told nothing, so features, image quality and cookie mode must all be
  // sent again.
  hasSentFeatures_ = false;
  hasSentImageQuality_ = false;
  hasSentCookieMode_ = false;
  std::shared_ptr<sdk::InputStream> input;
  std::shared_ptr<sdk::OutputStream> output;
  if (!sdk::GetStreamsToHost(selector_->host(), selector_->port(), &input, &output) || !input || !output) return false;
  readStream_ = input;
  writeStream_ = output;
  if (useSSL_) {
    // The chain is checked against the pinned root by checkCertificates, before any byte
    // of ours is written.
    sdk::StreamSSLSettings settings;
    settings.validatesCertificateChain = false;
    input->setSocketSecurityLevel(sdk::StreamSocketSecurityLevel::kTLSv1);
    input->setSSLSettings(settings);
  }
  // The current run loop must be the Kesto thread's, because stream events and timers are
  // delivered on the loop used here.
  sdk::RunLoop& loop = sdk::RunLoop::current();
  for (sdk::Stream* s : {static_cast<sdk::Stream*>(input.get()), static_cast<sdk::Stream*>(output.get())}) {
    s->setDelegate(this);
    s->scheduleInRunLoop(loop, sdk::kDefaultRunLoopMode);
    s->open();
  }
  // The waiting timer holds the connection alive. processKestoRequests() cancels it when the
  // connection is ready, and retry() and close() cancel it when they take the connection down.
  auto self = shared_from_this();
  loop.performAfterDelay(
      kConnectReadyTimeout, [self] { self->error(); }, &readyTimeoutTarget_);
  return true;
}

void KestoConnectionData::willSendRequest() {
  // Everything queued here goes ahead of the requests that follow, so the proxy handles those with
  // the current settings.
  sendFeatures();
  // A wish to clear cookies that came while the connection was not ready is made good before the
  // next request.
  if (clearCookiesScheduled_) {
    kesto_connection_send_clear_cookies(kestoConnection_);
    clearCookiesScheduled_ = false;
  }
  sendImageQuality();
  sendCookieMode();
  syncCache();
  streamActivity();
}

void KestoConnectionData::processKestoRequests() {
  if (!ready()) return;
  // Being ready is what the connect timeout waits for, so it must not fire any more.
  sdk::RunLoop::current().cancelPerforms(&readyTimeoutTarget_);
  willSendRequest();
  _connection* connection = kestoConnection_;
  // Each waiting request opens its stream on this engine connection; the bytes go out together
  // with the write below.
  kestoTakeQueuedProtocols(selector_, [connection](const Protocol& p) { p->connectWithKesto(connection); });
  if (writePendingData()) leaveBypassMode();
}

// The failures are forgotten when a reply comes, not when the connection is ready. A proxy that
// accepts the client and then hangs up before any reply therefore still leads to bypass mode.
void KestoConnectionData::replyArrived() { failCount_ = 0; }

bool KestoConnectionData::writePendingData() {
  if (!kestoConnection_) return false;
  if (kesto_connection_write(kestoConnection_) == -1) {
    // After error() the engine connection may be deleted or replaced by a new one, so a caller
    // that gets false must not go on with the old one.
    error();
    return false;
  }
  return true;
}

void KestoConnectionData::sendFeatures() {
  if (hasSentFeatures_ || !kestoConnection_) return;
  kesto_connection_send_features(kestoConnection_, kKestoFeatures);
  hasSentFeatures_ = true;
}

void KestoConnectionData::sendImageQuality() {
  if (!kestoConnection_) return;
  int level = int(zarvo::CommonURLProtocol::kestoImageQuality());
  // Sent once per connection and again only when the setting has changed since.
  if (hasSentImageQuality_ && level == imageQuality_) return;
  kesto_connection_send_image_quality(kestoConnection_, level);
  hasSentImageQuality_ = true;
  imageQuality_ = level;
}

void KestoConnectionData::sendCookieMode() {
  if (!kestoConnection_) return;
  // The wire value is the reverse of the setting: 0 when cookies are accepted, 1 when they are
  // not.
  int mode = sdk::UserDefaults::standard()->boolForKey(kSettingsAcceptCookies) ? 0 : 1;
  if (hasSentCookieMode_ && mode == cookieMode_) return;
  kesto_connection_send_cookie_mode(kestoConnection_, mode);
  hasSentCookieMode_ = true;
  cookieMode_ = mode;
}

void KestoConnectionData::sendDynamicChecksums() {
  if (!selector_->isControl() || !kestoConnection_) return;
  // Tells the proxy which versions are held. The probe URL is always reported as 0, since
  // handleDataFile() acts on it and keeps no version.
  const KestoDataFileVersion items[] = {{kKestoDataFileRules, StoredRulesVersion()}, {kKestoDataFileProbeURL, 0}};
  kesto_connection_send_dynamic_checksums(kestoConnection_, items, 2, DataFileCallback);
}

void KestoConnectionData::syncCache() {
  if (!kestoConnection_) return;
  std::shared_ptr<zarvo::ZarvoURLCache> cache = zarvo::ZarvoURLCache::cache();
  zarvo::CacheSyncState state = cache ? cache->syncCache() : zarvo::CacheSyncState();
  // A reset has to be sent even with both lists empty; only a state that says nothing is skipped.
  if (!state.reset && state.added.empty() && state.removed.empty()) return;
  // The checksums are 32-bit patterns; the wire takes them unsigned.
  std::vector<uint32_t> added(state.added.begin(), state.added.end());
  std::vector<uint32_t> removed(state.removed.begin(), state.removed.end());
  kesto_connection_send_cache_sync(kestoConnection_, state.reset, added.data(), uint32_t(added.size()), removed.data(),
                                   uint32_t(removed.size()));
}

void KestoConnectionData::clearCookiesOfConnection() {
  if (ready()) {
    kesto_connection_send_clear_cookies(kestoConnection_);
    writePendingData();
  } else {
    // willSendRequest() sends it once a connection is ready.
    clearCookiesScheduled_ = true;
  }
}

void KestoConnectionData::clearPrivateModeDataOfConnection() {
  // The write and close() can both drop the reference the connection holds to itself.
  auto self = shared_from_this();
  if (ready()) {
    kesto_connection_send_clear_cookies(kestoConnection_);
    kesto_connection_send_cache_sync(kestoConnection_, true, nullptr, 0, nullptr, 0);
    // Written out before close(), which throws away whatever has not reached the socket.
    writePendingData();
  }
  close();
}

void KestoConnectionData::streamActivity() {
  hasActivity_ = true;
  // One timer is enough: while it waits, further activity only sets the flag.
  if (expireScheduled_) return;
  auto self = shared_from_this();
  sdk::RunLoop::current().performAfterDelay(
      kPushExpiryInterval, [self] { self->expirePushedStreams(); }, &expiryTarget_);
  expireScheduled_ = true;
}

void KestoConnectionData::expirePushedStreams() {
  if (kestoConnection_) kesto_connection_expire_pushed_streams(kestoConnection_, kPushMaxAgeMilliseconds);
  // The sweep goes on while there is activity and stops after a quiet interval. Activity at 0
  // alone gives sweeps at 60 and 120 seconds; the second finds the flag down and plans no third.
  if (hasActivity_) {
    hasActivity_ = false;
    auto self = shared_from_this();
    sdk::RunLoop::current().performAfterDelay(
        kPushExpiryInterval, [self] { self->expirePushedStreams(); }, &expiryTarget_);
  } else {
    // The next streamActivity() starts the timer again.
    expireScheduled_ = false;
  }
}

void KestoConnectionData::streamHandleEvent(sdk::Stream& stream, sdk::StreamEvent event) {
  // Handling an event can delete the engine connection and with it the self-reference, so this one
  // keeps the object until the function returns.
  auto self = shared_from_this();
  // The first event that would lead to reading or writing is held up until the certificate has
  // passed. A failed check counts as a connection failure.
  if (useSSL_ && !certChecked_ &&
      (event == sdk::kStreamEventHasBytesAvailable || event == sdk::kStreamEventHasSpaceAvailable)) {
    if (!checkCertificates()) {
      error();
      return;
    }
  }
  if (&stream == readStream_.get())
    readEvent(event);
  else if (&stream == writeStream_.get())
    writeEvent(event);
}

void KestoConnectionData::readEvent(sdk::StreamEvent event) {
  // The end of the stream counts as a failure too: a proxy that hung up sends nothing more,
  // and waiting for it would strand the connection's requests.
  if (event != sdk::kStreamEventHasBytesAvailable && event != sdk::kStreamEventErrorOccurred &&
      event != sdk::kStreamEventEndEncountered)
    return;
  if (!kestoConnection_) return;
  for (;;) {
    // While a reader cannot take more, the bytes stay in the socket. readerWaits() starts the
    // reading again.
    if (readersWaiting_ > 0) break;  // read again once they go on
    // Asked before the read, because the read itself may make the connection ready or end it.
    const bool accepted = kesto_connection_is_ready(kestoConnection_);
    ssize_t got = kesto_connection_read(kestoConnection_);
    if (got == -1) {
      // A proxy that passed the certificate check and then ends the connection before
      // accepting the client refuses it, as it does an answer made with a secret it does
      // not share. Its requests then load directly, so this line is all that tells; once
      // per run of failures.
      if (!accepted && (!useSSL_ || certChecked_) && failCount_ == 0)
        sdk::Log::write(
            "Kesto: the proxy %s:%u ended the connection before accepting this client (most likely the secret "
            "in \"%s\" is not the proxy's); pages load directly while it refuses",
            selector_->host().c_str(), unsigned(selector_->port()), kKestoChallengeProofKey);
      error();
      return;
    }
    if (got == 0) break;
  }
  // Reading can leave answers of the engine's own to send. If that write fails, the connection has
  // already been taken down and there is nothing to go on with.
  if (!writePendingData()) return;
  // The client id may just have come: the waiting requests go now, without waiting for a
  // space-available event that an idle socket does not announce again.
  if (ready()) processKestoRequests();
}

void KestoConnectionData::readerWaits(bool waits) {
  // Several readers may wait at once, so they are counted, and each call with true needs one with
  // false later. Reading goes on only when the last of them is done.
  readersWaiting_ += waits ? 1 : -1;
  if (readersWaiting_ > 0 || waits) return;
  // What the socket holds was left there: no new event may come for it.
  std::weak_ptr<KestoConnectionData> weak = shared_from_this();
  thread()->perform([weak] {
    if (auto self = weak.lock()) self->readEvent(sdk::kStreamEventHasBytesAvailable);
  });
}

void KestoConnectionData::writeEvent(sdk::StreamEvent event) {
  if (event != sdk::kStreamEventHasSpaceAvailable && event != sdk::kStreamEventErrorOccurred) return;
  if (writePendingData()) processKestoRequests();
}

bool KestoConnectionData::checkCertificates() {
  if (!useSSL_ || certChecked_) return true;
  std::shared_ptr<sdk::SecTrust> trust = readStream_ ? readStream_->peerTrust() : nullptr;
  // Both values start as failures, so a stream without a peer trust does not pass.
  int32_t status = sdk::errSecParam;
  sdk::SecTrustResultType result = sdk::kSecTrustResultInvalid;
  if (trust) {
    trust->setAnchorCertificates(kestoRootCerts());
    status = trust->evaluate(&result);
  }
  bool ok = status == sdk::errSecSuccess &&
            (result == sdk::kSecTrustResultProceed || result == sdk::kSecTrustResultUnspecified);
  if (!ok) sdk::Log::write("Validation failed: status=%d, result=%d", int(status), int(result));
  // Only a pass is remembered; after a failure the next event is checked again.
  certChecked_ = ok;
  return ok;
}

void KestoConnectionData::error() {
  // The count rises before retry(), because connect() reads it to choose between a new try and
  // bypass mode.
  ++failCount_;
  retry();
}

void KestoConnectionData::retry() {
  auto self = shared_from_this();
  sdk::RunLoop& loop = sdk::RunLoop::current();
  // Both timers belong to the connection being given up. Left running, the timeout would count a
  // failure against its successor.
  loop.cancelPerforms(&readyTimeoutTarget_);
  loop.cancelPerforms(&expiryTarget_);
  expireScheduled_ = false;
  if (kestoConnection_) {
    // The requests are told while their streams still exist, since deleting the engine connection
    // ends those streams.
    kesto_connection_for_each_stream(kestoConnection_, [](_stream* stream) {
      if (KestoConnectionClient* protocol = protocolForRequest(stream)) protocol->resend();
    });
    closeStreams();
    deleteKestoConnection();
  }
  // Without a network, or with another mode chosen, the connection stays down;
  // networkAccessDidChange() reopens it when a network is back.
  if (zarvo::ReachabilityMonitor::isNetworkAvailable(zarvo::ReachabilityMonitor::accessType()) &&
      IsCompressingModeChosen())
    connect();
}

void KestoConnectionData::reopen() {
  // With the count and the time of the last connect wiped, connect() is not held back by the
  // reconnect interval.
  failCount_ = 0;
  lastConnect_ = kDistantPast;
  leaveBypassMode();
  retry();
}

void KestoConnectionData::close() {
  // The control connection stays in the registry and starts afresh instead of being removed.
  if (selector_->isControl()) {
    reopen();
    return;
  }
  auto self = shared_from_this();
  {
    Registry& registry = TheRegistry();
    std::lock_guard<std::recursive_mutex> hold(registry.lock);
    // Only this object: after the private map was replaced, the slot may name a newer one.
    ConnectionMap& map = registry.mapOf(*selector_);
    auto found = map.find(selector_->slot());
    // It leaves the registry before its requests are aborted, so one that starts again from there
    // gets a new connection and not this one.
    if (found != map.end() && found->second.get() == this) map.erase(found);
  }
  if (kestoConnection_) {
    kesto_connection_for_each_stream(kestoConnection_, [](_stream* stream) {
      if (KestoConnectionClient* protocol = protocolForRequest(stream)) protocol->abortRequestWithDefaultError();
    });
  }
  // A removed connection must not come back by a timer.
  sdk::RunLoop& loop = sdk::RunLoop::current();
  loop.cancelPerforms(&expiryTarget_);
  loop.cancelPerforms(&readyTimeoutTarget_);
  loop.cancelPerforms(&reconnectTarget_);
  expireScheduled_ = false;
  closeStreams();
  deleteKestoConnection();
  // Requests still waiting for this selector would have no connection left to serve them, so they
  // fail as well.
  kestoFailQueuedProtocols(selector_);
}

void KestoConnectionData::closeStream(const std::shared_ptr<sdk::Stream>& stream) {
  if (!stream) return;
  // The delegate goes first, so that closing the stream brings no further event to this object.
  stream->setDelegate(nullptr);
  stream->removeFromRunLoop(sdk::RunLoop::current(), sdk::kDefaultRunLoopMode);
  stream->close();
}

void KestoConnectionData::closeStreams() {
  closeStream(readStream_);
  closeStream(writeStream_);
  readStream_.reset();
  writeStream_.reset();
}

void KestoConnectionData::deleteKestoConnection() {
  _connection* connection = kestoConnection_;
  // Cleared before the engine deletes the connection, so code called during the deletion finds
  // none and does not use it.
  kestoConnection_ = nullptr;
  kesto_connection_delete(connection);
  // Callers hold their own reference while they run.
  ownerReference_.reset();
}

void KestoConnectionData::enterBypassMode() {
  if (bypass_.load()) return;
  // Set before the queue is resent, so requests that look at the flag while resending already find
  // it.
  bypass_.store(true);
  kestoTakeQueuedProtocols(selector_, [](const Protocol& p) { p->resend(); });
  // In the background no reconnect is planned; a later call of connect() tries again once the
  // interval has passed.
  if (!ApplicationIsActive()) return;
  // The interval counts from now, plus the time since the last connect.
  double delay = reconnectInterval() + (sdk::Clock::now() - lastConnect_);
  auto self = shared_from_this();
  sdk::RunLoop::current().performAfterDelay(
      delay, [self] { self->scheduledReconnect(); }, &reconnectTarget_);
}

void KestoConnectionData::leaveBypassMode() {
  if (!bypass_.load()) return;
  bypass_.store(false);
  // The planned reconnect has lost its purpose once something else has ended the bypass.
  sdk::RunLoop::current().cancelPerforms(&reconnectTarget_);
}

void KestoConnectionData::scheduledReconnect() {
  // Lets connect() past its interval check. failCount_ stays as it was, so a single failure soon
  // after this one leads straight back to bypass mode.
  lastConnect_ = kDistantPast;
  connect();
}

KestoHandshakeValues KestoConnectionData::handshakeValues(bool useSSL) const {
  KestoHandshakeValues values;
  values.userId = kestoUserID();
  sdk::DeviceConfiguration device = sdk::Device::current();
  // Without a carrier, or with an empty code, the values stay unset and reach the engine as null.
  if (device.carrier) {
    if (!device.carrier->mobileCountryCode.empty()) values.mcc = device.carrier->mobileCountryCode;
    if (!device.carrier->mobileNetworkCode.empty()) values.mnc = device.carrier->mobileNetworkCode;
  }
  // The data key, like the cookie below, is put into the handshake only over SSL, since without it
  // both would travel readable.
  if (useSSL) values.dataKey = privateDataKey();
  const char* agent = NvxDevice_getUserAgent();
  const char* language = NvxDevice_getPreferredLanguage();
  values.pairs = {
      {"phone_ua", agent ? agent : ""},
      {"form_factor", device.idiom == sdk::UserInterfaceIdiom::Pad ? "t" : "m"},
      {kLanguagePair, language ? language : ""},
      {"campaign", varkCampaign()},
  };
  if (useSSL) values.pairs.emplace_back("cookie", varkCookie());
  return values;
}

std::string KestoConnectionData::kestoUserID() const {
  if (!selector_->isPrivate()) return persistentRandomDataForKey(kKestoIDKey);
  std::lock_guard<std::mutex> hold(State().lock);
  // Made at the first private handshake and the same for all private connections until
  // clearPrivateUserID(), so it does not reach the user defaults.
  if (!State().privateUserId) State().privateUserId = RandomKey();
  return *State().privateUserId;
}

std::string KestoConnectionData::privateDataKey() const {
  // The engine gets this key as a terminated string, where a zero among the raw bytes would cut it
  // short, hence the base64. The user id goes with its length and stays raw.
  if (!selector_->isPrivate()) return zarvo::base64EncodedString(PersistentDataKey());
  std::lock_guard<std::mutex> hold(State().lock);
  if (!State().privateDataKey) State().privateDataKey = RandomKey();
  return zarvo::base64EncodedString(*State().privateDataKey);
}

void KestoConnectionData::handleDataFile(int32_t fileId, int32_t version, const uint8_t* bytes, uint32_t length) {
  if (fileId == kKestoDataFileProbeURL) {
    // Less than the two length bytes holds no URL.
    if (length <= 1) return;
    // The URL follows a two-byte length, high byte first: 1 and 4 give 260. If the file is 100
    // bytes long, the count is cut to the 98 that are there.
    uint32_t count = uint32_t(bytes[0]) << 8 | bytes[1];
    if (count > length - 2) count = length - 2;
    sdk::URL url = zarvo::URLWithUTF8String(std::string_view(reinterpret_cast<const char*>(bytes + 2), count));
    if (url) HTTPPong::pong(url);
    return;
  }
  if (fileId != kKestoDataFileRules) return;
  if (version == StoredRulesVersion()) return;
  // The length is checked before it is narrowed to the signed type that the rules parser takes.
  if (length > uint32_t(INT32_MAX) || TrafficRouting_installKestoRules(bytes, int32_t(length), false) != NVX_OK) {
    sdk::Log::write("Kesto: the proxy's rules version %d do not parse; the old rules stay", version);
    return;
  }
  // What was worked out from the old rules is dropped first, so updateServerInfo() compares each
  // connection with the new ones.
  KestoServerInfo::reset();
  updateServerInfo();
  std::string path = sdk::AppHome::documents() + "/" + kKestoRulesFileName;
  // Only this thread writes the rules: what is left beside the file is from a write that a
  // crash cut short.
  sdk::FileData::removeTemporaries(path);
  if (!sdk::FileData::writeAtomically(path, bytes, length, 0600)) {
    sdk::Log::write("%s: the proxy's rules could not be written (%s)", path.c_str(), strerror(errno));
    // Leaving here keeps the old version number, so the proxy goes on being told the version whose
    // rules are on disk.
    return;
  }
  {
    // A copy of these rules arriving before the setting below is written is not installed
    // again.
    std::lock_guard<std::mutex> hold(State().lock);
    State().rulesVersion = version;
  }
  // The runtime's settings belong to the main thread, which frees them when the runtime
  // shuts down; their listener then sends the new versions to the proxy.
  sdk::DispatchQueue::main()->async([version] {
    if (NvxSettings* settings = NvxSettings_get())
      NvxSettings_setInt(settings, ini::kTrafficRoutingSection, ini::kProxyRulesVersionKey, version);
  });
}

// ---- Engine callbacks ----

ssize_t KestoConnectionData::ReadCallback(_connection* connection, void* destination, size_t capacity) {
  // The result tells the engine one of three things: 0 is the end of the stream, -1 with EAGAIN
  // means nothing for now, and -1 with EIO means the stream is broken.
  auto* self = static_cast<KestoConnectionData*>(connection->owner);
  sdk::InputStream* input = self ? self->readStream_.get() : nullptr;
  if (!input || input->streamStatus() == sdk::StreamStatus::kError) {
    errno = EIO;
    return -1;
  }
  if (input->streamStatus() == sdk::StreamStatus::kAtEnd) return 0;
  if (input->hasBytesAvailable()) {
    // Set beforehand as the answer for a failed read; the line after the read turns it into EAGAIN
    // when the stream itself is still sound.
    errno = EIO;
    int64_t got = input->read(static_cast<uint8_t*>(destination), capacity);
    if (got == -1 && input->streamStatus() != sdk::StreamStatus::kError) errno = EAGAIN;
    return ssize_t(got);
  }
  errno = EAGAIN;
  return -1;
}

ssize_t KestoConnectionData::WriteCallback(_connection* connection, const void* source, size_t length) {
  auto* self = static_cast<KestoConnectionData*>(connection->owner);
  sdk::OutputStream* output = self ? self->writeStream_.get() : nullptr;
  if (!output || output->streamStatus() == sdk::StreamStatus::kError) {
    errno = EIO;
    return -1;
  }
  if (output->hasSpaceAvailable()) {
    errno = EIO;
    int64_t wrote = output->write(static_cast<const uint8_t*>(source), length);
    // A write that took no bytes is reported as "try again", so it does not look like progress.
    if (wrote == 0) {
      errno = EAGAIN;
      return -1;
    }
    return ssize_t(wrote);
  }
  errno = EAGAIN;
  return -1;
}

void KestoConnectionData::CountersCallback(_connection*, int32_t compressed, int32_t uncompressed) {
  // The engine calls this while it works on the Kesto thread, and the totals are added up on the
  // main queue.
  sdk::DispatchQueue::main()->async(
      [compressed, uncompressed] { zarvo::KestoURLProtocol::addCompressed(compressed, uncompressed); });
}

void KestoConnectionData::StreamCallback(_stream* stream, uint32_t flags) {
  // Before the protocol, which may delete the stream.
  if ((flags & KESTO_STREAM_HEADERS_CHANGED) && kesto_stream_get_header(stream, "status")) {
    // A status header means the proxy has answered, which ends the run of failures.
    _connection* connection = kesto_stream_connection(stream);
    if (auto* self = connection ? static_cast<KestoConnectionData*>(connection->owner) : nullptr) self->replyArrived();
  }
  if (KestoConnectionClient* protocol = protocolForRequest(stream)) protocol->streamEvent(flags);
}

void KestoConnectionData::DataFileCallback(_connection* connection, int32_t fileId, int32_t version,
                                           const uint8_t* bytes, uint32_t length) {
  if (auto* self = static_cast<KestoConnectionData*>(connection->owner))
    self->handleDataFile(fileId, version, bytes, length);
}
