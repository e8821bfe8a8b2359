// KestoConnectionData: one connection to the compressing proxy. It owns the engine
// connection (kesto/protocol/kesto.h) and the socket stream pair under it, makes the
// handshake's values, keeps the URL protocols that wait for the connection to be ready,
// sends the vendor messages due before requests, expires stale pushes, and reacts to
// failures: the first one reconnects at once, a second one within a minute of the last
// connect puts the connection in bypass mode (its waiting protocols load directly) with a
// reconnect scheduled while the application is active. Failures count until the proxy
// answers a request: a proxy that takes the handshake and the requests but fails every
// one of them is tried once a minute, not in a burst of handshakes.
//
// There is one connection per KestoConnectionSelector (slot and privacy); slot 1 without
// privacy is the control connection, which carries the data-file versions and is never
// closed, only reopened.
//
// The class also keeps the proxy client's process-wide state: the registry of connections
// (normal and private), the queues of protocols waiting for a connection, the client's
// identity, the cookie and campaign strings of the handshake and a listener on the runtime
// settings.
//
// Deployment values come from the user defaults, never from the code: the pinned root of
// the proxy's chain (kKestoRootCertificateKey, DER) and the secret of the challenge answer
// (kKestoChallengeProofKey). Without a root every secure connection fails its check.
//
// The SSL data key lives in the keychain ("KestoDataKey"); the user id stays in the user
// defaults ("KestoID").
//
// Threads: instance methods and every engine call run on the Kesto thread (thread()).
// Registry functions run anywhere and take the registry's recursive lock; bypass() may be
// read anywhere.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "kesto/protocol/kesto.h"
#include "net/kesto/kesto_server_info.h"
#include "sdk/foundation/error.h"
#include "sdk/network/socket_stream.h"

namespace sdk {
class Notification;
class SecCertificate;
class Thread;
}  // namespace sdk

inline constexpr char kKestoRootCertificateKey[] = "KestoRootCertificate";
inline constexpr char kKestoChallengeProofKey[] = "KestoChallengeProof";
inline constexpr char kKestoIDKey[] = "KestoID";
inline constexpr char kKestoDataKeyKey[] = "KestoDataKey";
// The proxy rules as the proxy last sent them, beside the home's Documents.
inline constexpr char kKestoRulesFileName[] = "kestorules2.dat";

// What a proxied URL protocol offers the connection that carries it. The proxy URL
// protocol implements it; a stream's owner field holds the protocol of the stream (a
// KestoConnectionClient*), valid while the stream exists.
class KestoConnectionClient {
 public:
  virtual ~KestoConnectionClient() = default;
  // The route of the request; null for none.
  virtual std::shared_ptr<KestoConnectionSelector> kestoSelector() = 0;
  // The connection is ready: send the request on it.
  virtual void connectWithKesto(_connection* connection) = 0;
  // Start the request over (its connection failed, or went into bypass mode).
  virtual void resend() = 0;
  virtual void abortRequestWithDefaultError() = 0;
  virtual void didFailWithError(const sdk::Error& error) = 0;
  // The engine's stream callback for the protocol's stream.
  virtual void streamEvent(uint32_t flags) = 0;
};

// What a connection tells the proxy in its handshake (besides the client strings).
struct KestoHandshakeValues {
  std::string userId;  // raw bytes
  std::optional<std::string> mcc;
  std::optional<std::string> mnc;
  std::optional<std::string> dataKey;  // Base64 text; only with SSL
  // "phone_ua", "form_factor", "language", "campaign", and "cookie" only with SSL.
  std::vector<std::pair<std::string, std::string>> pairs;
};

// The protocol a stream belongs to: the stream's owner field; null for none.
KestoConnectionClient* protocolForRequest(_stream* stream);

class KestoConnectionData : public std::enable_shared_from_this<KestoConnectionData>, public sdk::StreamDelegate {
 public:
  // ---- Process-wide ----

  // Once at launch: the client strings, the challenge secret, the network-change observer,
  // the cookie and campaign from the runtime settings and the settings listener.
  static void registerInApplication();
  // The Kesto thread, started on first use.
  static std::shared_ptr<sdk::Thread> thread();
  // Reopens every connection and makes sure of the control connection when the network
  // became available.
  static void networkAccessDidChange(const sdk::Notification& notification);
  // Under the registry lock: every registered connection, normal ones first.
  static void enumerateConnectionsUsingBlock(
      const std::function<void(const std::shared_ptr<KestoConnectionData>&)>& block);
  static void reopenAllConnections();
  // The proxy rules changed: every connection whose server changed reopens.
  static void updateServerInfo();
  // Every registered connection sends clear-cookies (now, or once ready); returns when all
  // of them have queued it.
  static void clearCookies();
  // On the Kesto thread: private connections send clear-cookies and an empty full cache
  // sync and close; new private identities are made for the next private connection.
  static void clearPrivateModeData();
  static void clearPrivateUserID();
  // The bytes kept under the key of the user defaults; 32 random bytes stored first when
  // there are none.
  static std::string persistentRandomDataForKey(const std::string& key);
  static std::string varkCookie();
  static std::string varkCampaign();
  // The pinned anchors of the proxy's chain: the configured root, or none.
  static std::vector<std::shared_ptr<sdk::SecCertificate>> kestoRootCerts();

  // Tests: tears every connection down (the control connection too) and forgets them and
  // the queues, on the Kesto thread; returns when done.
  static void resetForTesting();
  // Tests: undoes registerInApplication (the observer, the settings listener, the cookie and
  // campaign read), so that the next call registers again with the runtime settings of the
  // moment. Call it while the settings it listened to still exist.
  static void unregisterForTesting();

  // ---- Registry ----

  static std::shared_ptr<KestoConnectionData> kestoConnectionForSelector(
      const std::shared_ptr<KestoConnectionSelector>& selector, bool create);
  static void kestoQueueProtocol(const std::shared_ptr<KestoConnectionClient>& protocol);
  static void kestoUnqueueProtocol(const std::shared_ptr<KestoConnectionClient>& protocol);
  // Takes the selector's queue out under the lock, then calls the block with each protocol
  // in queue order outside it.
  static void kestoTakeQueuedProtocols(const std::shared_ptr<KestoConnectionSelector>& selector,
                                       const std::function<void(const std::shared_ptr<KestoConnectionClient>&)>& block);
  static void kestoFailQueuedProtocols(const std::shared_ptr<KestoConnectionSelector>& selector);

  // ---- A connection (Kesto thread) ----

  explicit KestoConnectionData(std::shared_ptr<KestoConnectionSelector> selector);
  ~KestoConnectionData() override;
  KestoConnectionData(const KestoConnectionData&) = delete;
  KestoConnectionData& operator=(const KestoConnectionData&) = delete;

  const std::shared_ptr<KestoConnectionSelector>& kestoSelector() const { return selector_; }
  _connection* kestoConnection() const { return kestoConnection_; }
  const std::shared_ptr<sdk::InputStream>& kestoReadStream() const { return readStream_; }
  const std::shared_ptr<sdk::OutputStream>& kestoWriteStream() const { return writeStream_; }
  bool bypass() const { return bypass_.load(std::memory_order_seq_cst); }
  bool ready() const;
  bool secure() const { return useSSL_; }
  unsigned failCount() const { return failCount_; }

  // Request body streams of the proxied requests follow the connection's loop.
  void scheduleStreamInRunLoop(sdk::Stream& stream);
  void removeStreamFromRunLoop(sdk::Stream& stream);

  void connect();
  bool connectStreams();
  void willSendRequest();
  void processKestoRequests();
  // The proxy answered a request on this connection: the failures are forgotten.
  void replyArrived();
  // A stream's reader waits (or no longer waits) for the loading thread to take what it
  // handed on. While any reader waits the socket is not read: the proxy cannot be slowed
  // for one stream, and what came meanwhile would fill the connection's buffer, past
  // whose bound a stream is cut. The wait is short (that thread always goes on); a reader
  // whose owner holds the body back does not wait here.
  void readerWaits(bool waits);
  bool writePendingData();
  void sendFeatures();
  void sendImageQuality();
  void sendCookieMode();
  void sendDynamicChecksums();
  void syncCache();
  void clearCookiesOfConnection();
  void clearPrivateModeDataOfConnection();
  void streamActivity();
  void expirePushedStreams();
  void streamHandleEvent(sdk::Stream& stream, sdk::StreamEvent event) override;
  bool checkCertificates();
  void error();
  void retry();
  void reopen();
  void close();
  void closeStreams();
  void deleteKestoConnection();
  static double reconnectInterval() { return 60.0; }
  void enterBypassMode();
  void leaveBypassMode();
  void scheduledReconnect();

  // The handshake's user id (raw bytes) and data key (Base64 text).
  std::string kestoUserID() const;
  std::string privateDataKey() const;
  // The values of the next handshake, with or without SSL.
  KestoHandshakeValues handshakeValues(bool useSSL) const;
  // The "language" the last handshake announced; requests on the connection carry it.
  const std::string& handshakeLanguage() const { return handshakeLanguage_; }

 private:
  void readEvent(sdk::StreamEvent event);
  void writeEvent(sdk::StreamEvent event);
  void closeStream(const std::shared_ptr<sdk::Stream>& stream);
  void handleDataFile(int32_t fileId, int32_t version, const uint8_t* bytes, uint32_t length);

  static ssize_t ReadCallback(_connection* connection, void* destination, size_t capacity);
  static ssize_t WriteCallback(_connection* connection, const void* source, size_t length);
  // The proxy's byte counts join the proxy URL protocol's counters on the main queue.
  static void CountersCallback(_connection* connection, int32_t compressed, int32_t uncompressed);
  static void StreamCallback(_stream* stream, uint32_t flags);
  static void DataFileCallback(_connection* connection, int32_t fileId, int32_t version, const uint8_t* bytes,
                               uint32_t length);

  bool useSSL_ = false;
  bool certChecked_ = false;
  bool clearCookiesScheduled_ = false;
  bool expireScheduled_ = false;
  bool hasActivity_ = false;
  bool hasSentFeatures_ = false;
  bool hasSentImageQuality_ = false;
  int imageQuality_ = 0;
  bool hasSentCookieMode_ = false;
  int cookieMode_ = 0;
  unsigned failCount_ = 0;
  int readersWaiting_ = 0;
  double lastConnect_;  // the distant past after a reset
  std::string handshakeLanguage_;
  std::atomic<bool> bypass_{false};
  _connection* kestoConnection_ = nullptr;
  // Holds this object while the engine connection's owner field points at it.
  std::shared_ptr<KestoConnectionData> ownerReference_;
  std::shared_ptr<sdk::InputStream> readStream_;
  std::shared_ptr<sdk::OutputStream> writeStream_;
  const std::shared_ptr<KestoConnectionSelector> selector_;
  // Targets of the delayed performs, one per kind, so each can be cancelled alone.
  char readyTimeoutTarget_ = 0;
  char expiryTarget_ = 0;
  char reconnectTarget_ = 0;
};
