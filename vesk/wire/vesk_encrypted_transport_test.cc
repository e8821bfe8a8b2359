/*
 * Exercises the encrypted page-server transport through two fixtures. The first wraps a real
 * socket or HTTP transport talking to a test server and judges a run from both ends: the listener
 * events recorded on the client, and the key requests, exchanges and requests the server saw. The
 * second wraps a memory transport, plays the inner link by firing its connected event, and checks
 * the handshake bytes and state directly. In both, the settings must be created and published in
 * the globals before a transport is made, because the transport finds its stored key there, and
 * transports are destroyed before those settings.
 */
#include "vesk/wire/vesk_encrypted_transport.h"

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "runtime/core/nvx_globals.h"
#include "runtime/core/nvx_status.h"
#include "runtime/core/nvx_time.h"
#include "runtime/store/nvx_settings.h"
#include "runtime/store/nvx_settings_format.h"
#include "runtime/store/testing/nvx_test_runtime_home.h"
#include "sdk/foundation/clock.h"
#include "vesk/testing/page_server_crypto.h"
#include "vesk/testing/test_page_server.h"
#include "vesk/wire/quor_frame_format.h"
#include "vesk/wire/testing/vesk_test_loop.h"
#include "vesk/wire/testing/vesk_test_transport.h"
#include "vesk/wire/vesk_encryption_format.h"
#include "vesk/wire/vesk_http_transport.h"
#include "vesk/wire/vesk_socket_transport.h"

namespace ini = nvx_settings_format;

namespace {

using test_page_server::EncodeFrame;
using test_page_server::KeyExchange;
using test_page_server::TestPageServer;

// RSA keys with the public exponent 3, made once per run with the openssl tool.
struct Keys {
  // 1280 bits are 160 bytes, the length of VESK_MASTER_KEY_SIZE and of the signature field in a
  // key block.
  std::string master;   // 1280 bits
  std::string server;   // 1024 bits: size code 0
  // 1056 bits are 132 bytes, which is VeskKey_length(1) = 1 * 4 + 128. Its length differs from the
  // 128 bytes of server, so the rotation test can tell from the stored length which key is kept.
  std::string rotated;  // 1056 bits: size code 1
};

// The keys are made on the first call and shared by every later test in the process. A key that
// could not be made is an empty string, which SetUp turns into a test failure.
const Keys& TestKeys() {
  static const Keys keys{test_page_server::MakeRsaKey(1280), test_page_server::MakeRsaKey(1024),
                         test_page_server::MakeRsaKey(1056)};
  return keys;
}

// The clock counts whole seconds, so the result is a multiple of 1000. Key expiries use the same
// unit, Unix milliseconds.
uint64_t NowMs() { return uint64_t(NvxTime_getUnixTime()) * 1000; }
constexpr uint64_t kHour = 3600 * 1000;

// One listener call as a test sees it; the sender and the extra argument are dropped.
struct Event {
  int32_t event;
  int32_t code;
};

std::string Request(uint8_t channel) {
  return EncodeFrame(QUOR_CLIENT_START, channel, std::string(1, '\0')) +
         EncodeFrame(QUOR_CLIENT_PARAMETERS, channel, std::string(4, '\0'));
}

// A document long enough to need several server records.
std::string Document() {
  // The text is 5290 bytes: 600 times the 6 fixed characters plus 10 + 180 + 1500 digits. A server
  // record carries at most 1014 bytes, type and channel included, so at least six are needed. The
  // running number makes a lost, doubled or swapped record show up in a comparison.
  std::string d;
  for (int i = 0; i < 600; ++i) d += "line " + std::to_string(i) + ";";
  return d;
}

enum class Inner { kSocket, kHttp };

// Each test runs once per inner transport. The static callbacks get the fixture as userData, so
// events_ gathers the events of all transports a test makes, in order and without telling them
// apart.
class EncryptedTransportTest : public nvx_test::RuntimeHomeTest, public ::testing::WithParamInterface<Inner> {
 protected:
  void SetUp() override {
    RuntimeHomeTest::SetUp();
    loop_.emplace();
    ASSERT_EQ(NvxSettings_create(&settings_, NVX_SETTINGS_BUNDLE_FILE, NVX_SETTINGS_USER_FILE), NVX_OK);
    // VeskEncryptedTransport_create takes no settings, so this must be set before NewTransport for
    // a key to be loaded or stored.
    NvxGlobals_get()->settings = settings_;
    const Keys& keys = TestKeys();
    ASSERT_FALSE(keys.master.empty() || keys.server.empty() || keys.rotated.empty()) << "openssl could not make keys";
    ASSERT_TRUE(server_.ok());
    ASSERT_TRUE(server_.setEncryptionKeys(keys.master, keys.server, NowMs() + kHour));
    server_.setHandler([](test_page_server::Session& session, const test_page_server::Request& request) {
      session.respond(request.channel, Document());
    });
  }
  // The transports go first, while the loop they run on and the settings they store keys in still
  // exist. The fixture keeps no pointer to the inner transports, only to the encrypted ones around
  // them.
  void TearDown() override {
    for (VeskEncryptedTransport* t : transports_) VeskTransport_destroy(&t->table);
    loop_.reset();
    NvxSettings_destroy(settings_);
    NvxGlobals_get()->settings = nullptr;
    RuntimeHomeTest::TearDown();
  }

  static void Record(void*, int32_t event, int32_t code, intptr_t, void* userData) {
    static_cast<EncryptedTransportTest*>(userData)->events_.push_back({event, code});
  }
  // Lends the bytes of clientCookie_ rather than a copy, so a test changes that string only while
  // no connection is using it. The call count lets a test see that the cookie was asked for again.
  static int Cookie(const uint8_t** bytes, uint32_t* length, void* userData) {
    auto* self = static_cast<EncryptedTransportTest*>(userData);
    ++self->cookieAsked_;
    *bytes = reinterpret_cast<const uint8_t*>(self->clientCookie_.data());
    *length = uint32_t(self->clientCookie_.size());
    return NVX_OK;
  }
  // Counts since events_ was last cleared, over all transports of the test.
  int Count(int32_t event) const {
    int n = 0;
    for (const Event& e : events_) n += e.event == event;
    return n;
  }
  // Searches from the newest event back; -1 means the event has not been recorded since the last
  // clear.
  int LastCode(int32_t event) const {
    for (auto it = events_.rbegin(); it != events_.rend(); ++it)
      if (it->event == event) return it->code;
    return -1;
  }
  // An event recorded before the call counts too, so a test that waits for a new one clears
  // events_ first or raises times.
  bool WaitFor(int32_t event, int times = 1) {
    return vesk_test::RuntimeLoop::PumpUntil([&] { return Count(event) >= times; }, 10);
  }

  // A new encrypted transport around a socket or HTTP transport to the test server,
  // trusting the server's master key.
  VeskEncryptedTransport* NewTransport(Inner inner) {
    VeskTransport* t = nullptr;
    if (inner == Inner::kSocket) {
      VeskSocketTransport* s = nullptr;
      // EXPECT is used here because gtest's ASSERT macros return without a value and so cannot
      // stand in a function that returns one.
      EXPECT_EQ(VeskSocketTransport_create(&s), NVX_OK);
      EXPECT_EQ(VeskTransport_setAddress(&s->base, server_.socketUrl().c_str(), 0), NVX_OK);
      t = &s->base.table;
    } else {
      VeskHttpTransport* h = nullptr;
      EXPECT_EQ(VeskHttpTransport_create(&h, VESK_HTTP_MODE_POST), NVX_OK);
      EXPECT_EQ(VeskHttpTransport_setURL(h, server_.httpUrl().c_str()), NVX_OK);
      t = &h->base.table;
    }
    std::string master = server_.masterKeyModulus();
    VeskEncryptedTransport* e = nullptr;
    EXPECT_EQ(
        VeskEncryptedTransport_create(&e, t, reinterpret_cast<const uint8_t*>(master.data()), uint32_t(master.size())),
        NVX_OK);
    e->table.setListener(&e->table, Record, this);
    VeskEncryptedTransport_setCookieGetter(e, Cookie);
    // TearDown destroys everything in this list, so tests only close their transports and must not
    // destroy them.
    transports_.push_back(e);
    return e;
  }

  // Connects until the encrypted transport reports the link (or fails).
  bool Connect(VeskEncryptedTransport* e) {
    // Links made earlier in the test stay in events_, so the wait is for one more than before:
    // after one earlier link it needs a count of 2. An error ends the wait as well and also gives
    // true, so callers check the events or a Fetch afterwards. An old error left in events_ would
    // end it too early, which is why tests clear the list after an expected failure.
    int before = Count(VESK_EVENT_CONNECTED);
    EXPECT_EQ(e->table.connect(&e->table), NVX_OK);
    return vesk_test::RuntimeLoop::PumpUntil(
        [&] { return Count(VESK_EVENT_CONNECTED) > before || Count(VESK_EVENT_ERROR) > 0; }, 10);
  }

  // Writes a request and reads the frames back until the response ends; the data
  // frames' payloads joined in *document. False when the answer does not come whole.
  bool Fetch(VeskEncryptedTransport* e, uint8_t channel, std::string* document) {
    VeskTransport* t = &e->table;
    std::string request = Request(channel);
    int32_t took = 0;
    if (VeskTransport_write(t, request.data(), int32_t(request.size()), &took) != NVX_OK) return false;
    t->flush(t);
    return ReadResponse(e, document);
  }
  bool ReadResponse(VeskEncryptedTransport* e, std::string* document) {
    std::string bytes;
    bool ended = false;
    vesk_test::RuntimeLoop::PumpUntil(
        [&] {
          // The buffer is smaller than a full record of 1014 bytes, so a long record has to be
          // handed out over several reads.
          char buffer[300];
          for (;;) {
            int32_t got = 0;
            int status = VeskTransport_read(&e->table, buffer, sizeof(buffer), &got);
            // The bytes are kept before the status is looked at, so data delivered together with a
            // failing status is not lost.
            bytes.append(buffer, size_t(got));
            if (status != NVX_OK || got == 0) break;
          }
          // Frames as they stand so far.
          document->clear();
          // Each poll parses everything received from offset 0 again. That is why document and
          // ended are reset: a frame cut off at the end is simply tried again once more bytes have
          // come, and no frame is counted twice.
          size_t at = 0;
          ended = false;
          while (bytes.size() - at >= QUOR_FRAME_HEADER_SIZE) {
            // The length field counts type, channel and payload but not its own two bytes. With a
            // length of 5 the frame takes 7 bytes, its payload starts at offset 4, and 5 - 2 = 3
            // bytes are appended to the document.
            size_t length = QuorFrame_lengthField(reinterpret_cast<const uint8_t*>(bytes.data() + at));
            if (bytes.size() - at < 2 + length) break;
            uint8_t type = uint8_t(bytes[at + 2]);
            // A record carries exactly one frame and shares its length field, so the record limit
            // can be checked on the decrypted frames.
            EXPECT_LE(length, VESK_SERVER_RECORD_MAX);
            if (type == QUOR_SERVER_DATA) document->append(bytes, at + 4, length - 2);
            if (type == QUOR_SERVER_END) ended = true;
            at += 2 + length;
          }
          // An error stops the polling, but the result depends on ended alone, so an error before
          // the end frame and a timeout both read as an incomplete response.
          return ended || Count(VESK_EVENT_ERROR) > 0;
        },
        10);
    return ended;
  }

  // A missing entry and an empty one both give "", so tests use this for presence and absence.
  // Binary entries are read in the string form the settings return.
  std::string Stored(const char* key) {
    const char* value = nullptr;
    return NvxSettings_getString(settings_, ini::kEncryptionSection, key, &value) == NVX_OK ? value : "";
  }

  std::optional<vesk_test::RuntimeLoop> loop_;
  NvxSettings* settings_ = nullptr;
  TestPageServer server_;
  std::vector<Event> events_;
  std::vector<VeskEncryptedTransport*> transports_;
  std::string clientCookie_ = "client-cookie";
  int cookieAsked_ = 0;
};

INSTANTIATE_TEST_SUITE_P(Inners, EncryptedTransportTest, ::testing::Values(Inner::kSocket, Inner::kHttp),
                         [](const auto& info) { return info.param == Inner::kSocket ? "Socket" : "Http"; });

TEST_P(EncryptedTransportTest, AFreshKeyIsRequestedCheckedStoredAndRecordsFlowBothWays) {
  VeskEncryptedTransport* e = NewTransport(GetParam());
  ASSERT_TRUE(Connect(e));
  ASSERT_EQ(LastCode(VESK_EVENT_CONNECTED), 0);
  EXPECT_EQ(Count(VESK_EVENT_ERROR), 0);
  // Starting with an empty store, the connection takes two steps: a key request answered by a key
  // block, then an exchange made with that key.
  EXPECT_EQ(server_.keyRequests(), 1);
  std::string document;
  ASSERT_TRUE(Fetch(e, 1, &document));
  // Compared inside EXPECT_TRUE so that a mismatch prints only the size and not two texts of over
  // 5000 bytes.
  EXPECT_TRUE(document == Document()) << document.size() << " bytes";
  EXPECT_EQ(e->table.getState(&e->table), VESK_ENC_ESTABLISHED);

  std::vector<KeyExchange> exchanges = server_.keyExchanges();
  ASSERT_EQ(exchanges.size(), 1u);
  EXPECT_TRUE(exchanges[0].accepted);
  EXPECT_EQ(exchanges[0].counter, 0);
  EXPECT_EQ(exchanges[0].clientCookie, clientCookie_);
  ASSERT_EQ(server_.requests().size(), 1u);
  EXPECT_TRUE(server_.requests()[0].decodeError.empty());
  EXPECT_EQ(server_.recordFailures(), 0);

  // The key block is kept in the keychain-backed settings.
  uint8_t key[256];
  uint32_t length = 0;
  ASSERT_EQ(NvxSettings_getBinary(settings_, ini::kEncryptionSection, ini::kPublicKeyKey, key, sizeof(key), &length),
            NVX_OK);
  // 128 bytes is the length for size code 0, the 1024-bit key SetUp gave the server.
  EXPECT_EQ(length, 128u);
  for (const char* k :
       {ini::kSignatureKey, ini::kEncryptionCookieKey, ini::kSaltKey, ini::kExpireHighKey, ini::kExpireLowKey})
    EXPECT_FALSE(Stored(k).empty()) << k;
}

TEST_P(EncryptedTransportTest, TheStoredKeyServesTheNextConnectionsWithTheNextCounter) {
  VeskEncryptedTransport* first = NewTransport(GetParam());
  ASSERT_TRUE(Connect(first));
  std::string document;
  ASSERT_TRUE(Fetch(first, 1, &document));
  first->table.close(&first->table);

  // The same transport reuses its exchange with the next counter.
  ASSERT_TRUE(Connect(first));
  ASSERT_TRUE(Fetch(first, 2, &document));
  EXPECT_TRUE(document == Document()) << document.size() << " bytes";
  first->table.close(&first->table);

  // A new transport (a new run) loads the stored key and needs no key request.
  VeskEncryptedTransport* second = NewTransport(GetParam());
  ASSERT_TRUE(Connect(second));
  ASSERT_TRUE(Fetch(second, 3, &document));
  EXPECT_TRUE(document == Document()) << document.size() << " bytes";

  EXPECT_EQ(server_.keyRequests(), 1);
  std::vector<KeyExchange> exchanges = server_.keyExchanges();
  ASSERT_EQ(exchanges.size(), 3u);
  // The counters read 0, 1, 0. The reconnect sends its prepared exchange again with the counter
  // raised; the second transport shares only the stored key, so it prepares an exchange of its own
  // and starts at 0.
  EXPECT_EQ(exchanges[0].counter, 0);
  EXPECT_EQ(exchanges[1].counter, 1);
  EXPECT_EQ(exchanges[2].counter, 0);
  for (const KeyExchange& x : exchanges) EXPECT_TRUE(x.accepted);
  EXPECT_EQ(Count(VESK_EVENT_ERROR), 0);
}

TEST_P(EncryptedTransportTest, ARotatedKeyComesInTheAnswerAndTheWaitingFramesReachTheServerOnce) {
  VeskEncryptedTransport* e = NewTransport(GetParam());
  ASSERT_TRUE(Connect(e));
  std::string document;
  ASSERT_TRUE(Fetch(e, 1, &document));
  e->table.close(&e->table);

  // The key changes while the client is closed, so the client still believes in the stored one and
  // learns of the change only from the answer to its next exchange.
  ASSERT_TRUE(server_.setEncryptionKeys(TestKeys().master, TestKeys().rotated, NowMs() + kHour));
  // The exchange for the old key goes out with the request behind it; the server answers
  // with its new key block, and the request is replayed over the new link.
  ASSERT_TRUE(Connect(e));
  ASSERT_TRUE(Fetch(e, 2, &document));
  EXPECT_TRUE(document == Document()) << document.size() << " bytes";
  EXPECT_EQ(Count(VESK_EVENT_ERROR), 0);

  std::vector<KeyExchange> exchanges = server_.keyExchanges();
  ASSERT_EQ(exchanges.size(), 3u);
  // The list holds the accepted exchange of the first connection, the refused one for the old key,
  // and the one made with the key from the answer.
  EXPECT_FALSE(exchanges[1].accepted);
  EXPECT_TRUE(exchanges[2].accepted);
  EXPECT_EQ(exchanges[2].counter, 0) << "a new key takes a fresh exchange";
  // Counted on the server, because a request replayed twice would still give the client a complete
  // document.
  int channelTwo = 0;
  for (const test_page_server::Request& r : server_.requests()) channelTwo += r.channel == 2;
  EXPECT_EQ(channelTwo, 1);
  uint8_t key[256];
  uint32_t length = 0;
  ASSERT_EQ(NvxSettings_getBinary(settings_, ini::kEncryptionSection, ini::kPublicKeyKey, key, sizeof(key), &length),
            NVX_OK);
  EXPECT_EQ(length, VeskKey_length(1));
}

// A server that answers every connection with another key block: past three blocks in a
// row the transport fails with the key error instead of reconnecting for ever, and a
// connect of its owner starts counting again.
TEST_P(EncryptedTransportTest, KeyBlocksThatKeepComingFailTheTransportAfterThree) {
  server_.setRefuseKeyExchanges(true);
  VeskEncryptedTransport* e = NewTransport(GetParam());
  for (int round = 1; round <= 2; ++round) {
    SCOPED_TRACE(round);
    // Connect and ReadResponse both stop at any recorded error, so the failure of the round before
    // has to be removed.
    events_.clear();
    ASSERT_TRUE(Connect(e));
    std::string document;
    EXPECT_FALSE(Fetch(e, uint8_t(round), &document));
    ASSERT_TRUE(WaitFor(VESK_EVENT_ERROR));
    EXPECT_EQ(LastCode(VESK_EVENT_ERROR), VESK_STATUS_KEY_EXPIRED);
    // Keeps the loop running after the failure, so that a reconnect still to come would add an
    // exchange or a second error to the checks below.
    vesk_test::RuntimeLoop::PumpFor(0.2);
    // The server's list runs on over both rounds. In each round the fourth block in a row is the
    // one that fails. In round 1 the blocks answer the key request and three exchanges; in round 2
    // they answer four exchanges, which makes 3 + 4 = 7.
    std::vector<KeyExchange> exchanges = server_.keyExchanges();
    // The first round asks for a key, then offers three exchanges; the second starts with
    // the key it stored and offers four.
    EXPECT_EQ(exchanges.size(), round == 1 ? 3u : 7u);
    for (const KeyExchange& x : exchanges) EXPECT_FALSE(x.accepted);
    EXPECT_EQ(Count(VESK_EVENT_ERROR), 1) << "no reconnect after the failure";
    e->table.close(&e->table);
  }
  // A server that lets the link stand again is served at once.
  server_.setRefuseKeyExchanges(false);
  events_.clear();
  ASSERT_TRUE(Connect(e));
  std::string document;
  EXPECT_TRUE(Fetch(e, 3, &document));
  EXPECT_TRUE(document == Document());
}

// The client's transports share the stored key. One made before the key was stored (the
// network test's beside the page connection's) and the one that stored it connect in
// either order: neither deletes the key, each exchange is salted with what the last one
// left, and the next start uses the key without asking for another.
TEST_P(EncryptedTransportTest, TransportsShareTheStoredKeyInEitherOrder) {
  for (bool keylessFirst : {true, false}) {
    SCOPED_TRACE(keylessFirst ? "the transport without a key first" : "the transport with the key first");
    // Both orders must start with an empty store; otherwise the second pass would find the key of
    // the first and neither transport would be without one.
    for (const char* k : {ini::kPublicKeyKey, ini::kSignatureKey, ini::kEncryptionCookieKey, ini::kSaltKey,
                          ini::kExpireHighKey, ini::kExpireLowKey})
      NvxSettings_deleteKey(settings_, ini::kEncryptionSection, k);
    // The server is shared by both passes and its count runs on, so each pass compares with the
    // count at its start.
    const int keyRequests = server_.keyRequests();
    // Made while the store is empty and left unconnected while keyed fetches and stores the key,
    // which is what leaves hasKey false below.
    VeskEncryptedTransport* keyless = NewTransport(GetParam());
    VeskEncryptedTransport* keyed = NewTransport(GetParam());
    std::string document;
    ASSERT_TRUE(Connect(keyed));
    ASSERT_TRUE(Fetch(keyed, 1, &document));
    keyed->table.close(&keyed->table);
    ASSERT_FALSE(keyless->hasKey);
    ASSERT_EQ(server_.keyRequests(), keyRequests + 1);

    VeskEncryptedTransport* first = keylessFirst ? keyless : keyed;
    VeskEncryptedTransport* second = keylessFirst ? keyed : keyless;
    // The first connects again after the second: its reused exchange takes the salt that
    // the second's exchange left.
    for (VeskEncryptedTransport* e : {first, second, first}) {
      ASSERT_TRUE(Connect(e));
      EXPECT_FALSE(Stored(ini::kPublicKeyKey).empty());
      ASSERT_TRUE(Fetch(e, 2, &document));
      EXPECT_TRUE(document == Document()) << document.size() << " bytes";
      e->table.close(&e->table);
    }
    VeskEncryptedTransport* nextStart = NewTransport(GetParam());
    ASSERT_TRUE(Connect(nextStart));
    ASSERT_TRUE(Fetch(nextStart, 3, &document));
    nextStart->table.close(&nextStart->table);
    EXPECT_EQ(server_.keyRequests(), keyRequests + 1) << "no transport asked for another key";
    EXPECT_EQ(Count(VESK_EVENT_ERROR), 0);
  }
}

// A key the server refuses is deleted, also when the block that should replace it does not
// arrive sound.
TEST_P(EncryptedTransportTest, ARefusedKeyIsDeleted) {
  VeskEncryptedTransport* e = NewTransport(GetParam());
  ASSERT_TRUE(Connect(e));
  std::string document;
  ASSERT_TRUE(Fetch(e, 1, &document));
  e->table.close(&e->table);
  ASSERT_FALSE(Stored(ini::kPublicKeyKey).empty());

  ASSERT_TRUE(server_.setEncryptionKeys(TestKeys().master, TestKeys().rotated, NowMs() + kHour));
  // A signature byte of the new block (after its 12-byte cookie) is changed on the way.
  server_.setKeyBlockFilter([](std::string* block) { (*block)[VESK_KEY_BLOCK_HEAD + 12 + 7] ^= 0x20; });
  // This passes whether the link or the error is reported first; the outcome is settled by the
  // Fetch and the error code that follow.
  ASSERT_TRUE(Connect(e));
  EXPECT_FALSE(Fetch(e, 2, &document));
  ASSERT_TRUE(WaitFor(VESK_EVENT_ERROR));
  EXPECT_EQ(LastCode(VESK_EVENT_ERROR), NVX_FAILED);
  // All six entries must go, since together they describe one key block.
  for (const char* k : {ini::kPublicKeyKey, ini::kSignatureKey, ini::kEncryptionCookieKey, ini::kSaltKey,
                        ini::kExpireHighKey, ini::kExpireLowKey})
    EXPECT_EQ(Stored(k), "") << k;
  // The copy held by the transport has to go as well, or its next connection would offer the
  // refused key again.
  EXPECT_FALSE(e->hasKey);
}

TEST_P(EncryptedTransportTest, AForgedOrExpiredKeyBlockIsRefusedAndNotStored) {
  const std::string master = TestKeys().master;
  // Holding the server's own private master key lets the test produce signatures that verify
  // mathematically while their padding is wrong.
  auto signer = test_page_server::RsaPrivateKey::FromPem(master);
  ASSERT_NE(signer, nullptr);
  struct Case {
    const char* name;
    std::function<void(std::string*)> change;
    uint64_t expiry;
    int status;
  };
  // Offsets into a block with a 12-byte cookie.
  constexpr size_t kSignature = VESK_KEY_BLOCK_HEAD + 12;
  // The block starts with 3 head bytes and the 12-byte cookie, so the signature begins at 15 and
  // the key at 15 + 160 = 175.
  constexpr size_t kKey = kSignature + VESK_SIGNATURE_SIZE;
  // Builds the 160-byte signature input, changes the one byte at the given offset and signs the
  // result. The digest stays right, so only a check of the padding itself can refuse the block.
  // Offsets 0 and 1 hold 0x00 0x01, 2 to 126 the 0xFF bytes, 127 the zero separator and 128 to 159
  // the digest; the cases below hit 60, 126 and 127.
  auto resign = [&](size_t at, char value) {
    // at and value are copied because this function outlives the call to resign; signer is held by
    // reference and must outlive the filter.
    return [&signer, at, value](std::string* block) {
      // The digest covers the expiry before the key, the reverse of their order in the block.
      std::string expiry = block->substr(block->size() - VESK_EXPIRY_SIZE);
      std::string key = block->substr(kKey, 128);
      std::string padded;
      padded += '\0';
      padded += '\x01';
      padded.append(VESK_SIGNATURE_PAD, '\xFF');
      padded += '\0';
      padded += test_page_server::Sha256(expiry + key);
      padded[at] = value;
      block->replace(kSignature, VESK_SIGNATURE_SIZE, signer->privateOp(padded));
    };
  };
  // A null change leaves the block as the server signed it, so the last case fails on its expiry
  // alone, one second in the past.
  Case cases[] = {
      {"a changed signature byte", [](std::string* b) { (*b)[kSignature + 7] ^= 0x20; }, NowMs() + kHour, 1},
      {"a changed key byte", [](std::string* b) { (*b)[kKey + 100] ^= 0x01; }, NowMs() + kHour, 1},
      {"a signed block with a padding byte of 0xFE", resign(60, '\xFE'), NowMs() + kHour, 1},
      {"a signed block with its last padding byte 0xFE", resign(126, '\xFE'), NowMs() + kHour, 1},
      {"a signed block without its zero separator", resign(127, '\x01'), NowMs() + kHour, 1},
      {"a block of another type", [](std::string* b) { (*b)[0] = 5; }, NowMs() + kHour, 1},
      {"a key that has expired", nullptr, NowMs() - 1000, VESK_STATUS_KEY_EXPIRED},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    events_.clear();
    ASSERT_TRUE(server_.setEncryptionKeys(master, TestKeys().server, c.expiry));
    server_.setKeyBlockFilter(c.change);
    VeskEncryptedTransport* e = NewTransport(GetParam());
    // The result is not checked, since Connect also returns true on an error; the event checks
    // below tell the two apart.
    Connect(e);
    EXPECT_EQ(Count(VESK_EVENT_CONNECTED), 0);
    EXPECT_EQ(LastCode(VESK_EVENT_ERROR), c.status);
    // The absence of a stored key is required only for blocks whose type or signature is bad; the
    // expired block is correctly signed.
    if (c.status == 1) {
      EXPECT_EQ(Stored(ini::kPublicKeyKey), "");
    }
    EXPECT_FALSE(e->hasKey && c.status == 1);
  }
  // The sound block still works afterwards.
  events_.clear();
  server_.setKeyBlockFilter(nullptr);
  ASSERT_TRUE(server_.setEncryptionKeys(master, TestKeys().server, NowMs() + kHour));
  VeskEncryptedTransport* e = NewTransport(GetParam());
  ASSERT_TRUE(Connect(e));
  EXPECT_EQ(LastCode(VESK_EVENT_CONNECTED), 0);
}

TEST_P(EncryptedTransportTest, AnEmptyClientCookieIsSentAsLengthZeroAndAskedForAgain) {
  clientCookie_.clear();
  VeskEncryptedTransport* e = NewTransport(GetParam());
  ASSERT_TRUE(Connect(e));
  std::string document;
  ASSERT_TRUE(Fetch(e, 1, &document));
  e->table.close(&e->table);
  int asked = cookieAsked_;
  clientCookie_ = "now-known";
  ASSERT_TRUE(Connect(e));
  ASSERT_TRUE(Fetch(e, 2, &document));
  // The empty answer must not be remembered. Only an increase is required, not a fixed number of
  // calls.
  EXPECT_GT(cookieAsked_, asked);
  std::vector<KeyExchange> exchanges = server_.keyExchanges();
  ASSERT_EQ(exchanges.size(), 2u);
  EXPECT_EQ(exchanges[0].clientCookie, "");
  EXPECT_EQ(exchanges[1].clientCookie, "now-known");
  // Compare the reuse test, where a known cookie gives counter 1 on the reconnect. Here the cookie
  // inside the message changed, so the earlier exchange could not be sent again.
  EXPECT_EQ(exchanges[1].counter, 0) << "a new exchange was prepared";
}

TEST_P(EncryptedTransportTest, TheFirstWrongMacEndsTheConnection) {
  VeskEncryptedTransport* e = NewTransport(GetParam());
  ASSERT_TRUE(Connect(e));
  std::string document;
  ASSERT_TRUE(Fetch(e, 1, &document));
  if (GetParam() == Inner::kHttp) {
    e->table.close(&e->table);
    ASSERT_TRUE(Connect(e));
  }
  // Set only after one good response, so the failure can come from nothing but the altered record.
  server_.tamperNextRecord();
  EXPECT_FALSE(Fetch(e, 2, &document));
  EXPECT_EQ(LastCode(VESK_EVENT_ERROR), NVX_FAILED);
  // The handshake state lives in the inner transport's state byte, so reading it through the
  // encrypted transport shows what became of the inner one.
  EXPECT_EQ(e->table.getState(&e->table), VESK_STATE_IDLE) << "the inner transport is closed";
  EXPECT_EQ(Count(VESK_EVENT_ERROR), 1);
}

// ---- Without a server ----

class EncryptedTransportUnitTest : public nvx_test::RuntimeHomeTest {
 protected:
  void SetUp() override {
    RuntimeHomeTest::SetUp();
    // Expiry is decided to the second: the clock stands still unless a test moves it.
    sdk::Clock::useVirtualTime();
    ASSERT_EQ(NvxSettings_create(&settings_, NVX_SETTINGS_BUNDLE_FILE, NVX_SETTINGS_USER_FILE), NVX_OK);
    NvxGlobals_get()->settings = settings_;
  }
  void TearDown() override {
    // e_ is null in tests that make no transport or have already destroyed theirs.
    if (e_) VeskTransport_destroy(&e_->table);
    NvxSettings_destroy(settings_);
    NvxGlobals_get()->settings = nullptr;
    // The clock setting is static and would otherwise carry over into the tests that run next.
    sdk::Clock::useRealTime();
    RuntimeHomeTest::TearDown();
  }
  // Here userData is the event list itself, not the fixture as in the server tests.
  static void Record(void*, int32_t event, int32_t code, intptr_t, void* userData) {
    static_cast<std::vector<Event>*>(userData)->push_back({event, code});
  }
  // A stored key block with the given expiry, made up: only its presence matters here.
  void StoreKey(uint64_t expiryMs) {
    std::string key(128, '\x5a'), signature(VESK_SIGNATURE_SIZE, '\x11'), salt(8, '\x22'), cookie = "cookie";
    auto bytes = [](const std::string& s) { return reinterpret_cast<const uint8_t*>(s.data()); };
    ASSERT_EQ(NvxSettings_setBinary(settings_, ini::kEncryptionSection, ini::kPublicKeyKey, bytes(key), 128), NVX_OK);
    ASSERT_EQ(NvxSettings_setBinary(settings_, ini::kEncryptionSection, ini::kSignatureKey, bytes(signature), 160),
              NVX_OK);
    ASSERT_EQ(NvxSettings_setBinary(settings_, ini::kEncryptionSection, ini::kSaltKey, bytes(salt), 8), NVX_OK);
    ASSERT_EQ(NvxSettings_setBinary(settings_, ini::kEncryptionSection, ini::kEncryptionCookieKey, bytes(cookie), 6),
              NVX_OK);
    uint8_t high[4], low[4];
    // Splits the expiry into two groups of four bytes, highest byte first: shifts 56 to 32 fill
    // high and 24 to 0 fill low.
    for (int i = 0; i < 4; ++i) {
      high[i] = uint8_t(expiryMs >> (56 - 8 * i));
      low[i] = uint8_t(expiryMs >> (24 - 8 * i));
    }
    // The settings hold each group as the number its big-endian bytes form when read lowest byte
    // first. An expiry of 5000 is 0x1388, so low is 00 00 13 88 and the stored number is
    // 0x88130000.
    auto little = [](const uint8_t* b) { return uint32_t(b[0]) | b[1] << 8 | b[2] << 16 | uint32_t(b[3]) << 24; };
    ASSERT_EQ(NvxSettings_setUInt(settings_, ini::kEncryptionSection, ini::kExpireHighKey, little(high)), NVX_OK);
    ASSERT_EQ(NvxSettings_setUInt(settings_, ini::kEncryptionSection, ini::kExpireLowKey, little(low)), NVX_OK);
  }
  void Make() {
    // No key block is received in these tests, so no signature is checked against this modulus.
    static const uint8_t kMaster[160] = {0x80};
    ASSERT_EQ(VeskEncryptedTransport_create(&e_, memory_.transport(), kMaster, sizeof(kMaster)), NVX_OK);
    e_->table.setListener(&e_->table, Record, &events_);
  }
  // What the inner transport reports once it stands.
  void InnerConnected() {
    // The listener called here is the one the encrypted transport installed on the inner
    // transport, so Make must have run. The opening handshake bytes are in memory_.output when the
    // call returns.
    VeskTransport* inner = memory_.transport();
    inner->listener(inner, VESK_EVENT_CONNECTED, 0, 0, inner->listenerData);
  }

  NvxSettings* settings_ = nullptr;
  // Its output holds what the encrypted transport sent, and its state is the handshake state,
  // which some tests set by hand to reach a stage without a server.
  vesk_test::MemoryTransport memory_;
  VeskEncryptedTransport* e_ = nullptr;
  std::vector<Event> events_;
};

TEST_F(EncryptedTransportUnitTest, AStoredKeyIsUsedUntilTheSecondOfItsExpiry) {
  // At offset 0 the key counts as expired, while one second ahead it is still used. An offset of
  // -1 falls into the second before the current one.
  struct Case {
    int64_t offsetMs;
    bool used;
  } cases[] = {{kHour, true}, {1000, true}, {0, false}, {-1, false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.offsetMs);
    StoreKey(uint64_t(int64_t(NowMs()) + c.offsetMs));
    memory_.output.clear();
    Make();
    // Loading does not look at the expiry: hasKey is true even for the expired cases, and the
    // decision falls when the inner link stands.
    ASSERT_TRUE(e_->hasKey);
    InnerConnected();
    const std::string& out = memory_.output;
    ASSERT_GE(out.size(), 3u);
    EXPECT_EQ(out.substr(0, 2), "\x01\x01");
    if (c.used) {
      // The message sizes below add up to 166: preamble 2, type 1, random 8, cookie length 1,
      // cookie 6, counter 2, RSA block 128, client cookie length 2 and MAC 16.
      EXPECT_EQ(uint8_t(out[2]), VESK_KEY_EXCHANGE);
      EXPECT_EQ(memory_.state, VESK_ENC_EXCHANGE_SENT);
      // Without a cookie getter the client cookie is empty.
      EXPECT_EQ(out.size(), 2 + 1 + 8 + 1 + 6 + 2 + 128 + 2 + 16u);
    } else {
      // The salt is random, so it is compared with itself; what is checked is the 0x00 type before
      // it and that nothing follows its eight bytes.
      EXPECT_EQ(out.substr(2), std::string(1, '\0') + out.substr(3, 8));
      EXPECT_EQ(out.size(), 11u);
      EXPECT_EQ(memory_.state, VESK_ENC_RECEIVING_KEY);
      const char* value = nullptr;
      EXPECT_EQ(NvxSettings_getString(settings_, ini::kEncryptionSection, ini::kPublicKeyKey, &value),
                NVX_NO_SUCH_ITEM);
    }
    // Each case needs its own transport, as the key is loaded on creation. The pointer is cleared
    // so that TearDown does not destroy it again.
    VeskTransport_destroy(&e_->table);
    e_ = nullptr;
  }
}

TEST_F(EncryptedTransportUnitTest, AConnectionTakesTheKeyStoredSinceTheTransportWasMade) {
  Make();
  ASSERT_FALSE(e_->hasKey);
  // Another transport stores a key meanwhile.
  StoreKey(NowMs() + kHour);
  InnerConnected();
  const std::string& out = memory_.output;
  ASSERT_GE(out.size(), 3u);
  EXPECT_EQ(uint8_t(out[2]), VESK_KEY_EXCHANGE) << "no key request";
  EXPECT_EQ(memory_.state, VESK_ENC_EXCHANGE_SENT);
  // The server cookie starts at offset 12, after preamble, type, random bytes and cookie length.
  // Finding StoreKey's value there shows that the whole stored block was taken up, not just its
  // presence.
  EXPECT_EQ(out.substr(2 + 1 + 8 + 1, 6), "cookie");
  const char* value = nullptr;
  EXPECT_EQ(NvxSettings_getString(settings_, ini::kEncryptionSection, ini::kPublicKeyKey, &value), NVX_OK);
}

TEST_F(EncryptedTransportUnitTest, AnExchangeIsReusedWithTheNextCounterButNeverPastTheLastOne) {
  StoreKey(NowMs() + kHour);
  Make();
  // A cookie that is not empty is needed here, since with an empty one the exchange is prepared
  // anew on each connection and no counter would rise.
  VeskEncryptedTransport_setCookieGetter(e_, [](const uint8_t** bytes, uint32_t* length, void*) {
    *bytes = reinterpret_cast<const uint8_t*>("id");
    *length = 2;
    return int(NVX_OK);
  });
  // Counter and random bytes of each connection's exchange.
  auto next = [&] {
    memory_.output.clear();
    InnerConnected();
    const std::string& out = memory_.output;
    EXPECT_EQ(uint8_t(out[2]), VESK_KEY_EXCHANGE);
    // Offset 18 assumes the 6-byte server cookie that StoreKey writes; the counter there is
    // big-endian.
    size_t counterAt = 2 + 1 + 8 + 1 + 6;
    return std::make_pair((uint8_t(out[counterAt]) << 8) | uint8_t(out[counterAt + 1]), out.substr(3, 8));
  };
  auto first = next();
  auto second = next();
  EXPECT_EQ(first.first, 0);
  EXPECT_EQ(second.first, 1);
  EXPECT_EQ(second.second, first.second);
  // keyCounter holds the value the next connection will send, so setting it to 65535 skips the
  // connections in between. The counters seen are then 0, 1, 65535 and 0, the last with new random
  // bytes because a 16-bit counter cannot go higher.
  e_->keyCounter = UINT16_MAX;
  auto last = next();
  EXPECT_EQ(last.first, UINT16_MAX);
  EXPECT_EQ(last.second, first.second);
  auto fresh = next();
  EXPECT_EQ(fresh.first, 0);
  EXPECT_NE(fresh.second, first.second) << "a fresh exchange after the last counter value";
}

TEST_F(EncryptedTransportUnitTest, AnRsaResultWithLeadingZeroBytesIsPaddedNotRefused) {
  // A stored "key" whose value is tiny: every result of the exchange's RSA step is short.
  StoreKey(NowMs() + kHour);
  // The modulus becomes 0x0101 = 257, so each RSA result is below 257 and fits in the last two
  // bytes. The other 126 must be sent as zeros to keep the block at 128 bytes.
  std::string key(128, '\0');
  key[126] = 1;
  key[127] = 1;
  ASSERT_EQ(NvxSettings_setBinary(settings_, ini::kEncryptionSection, ini::kPublicKeyKey,
                                  reinterpret_cast<const uint8_t*>(key.data()), 128),
            NVX_OK);
  Make();
  InnerConnected();
  EXPECT_EQ(memory_.state, VESK_ENC_EXCHANGE_SENT);
  const std::string& out = memory_.output;
  ASSERT_EQ(out.size(), 2 + 1 + 8 + 1 + 6 + 2 + 128 + 2 + 16u);
  std::string block = out.substr(2 + 1 + 8 + 1 + 6 + 2, 128);
  EXPECT_EQ(block.substr(0, 126), std::string(126, '\0'));
  EXPECT_LT((uint8_t(block[126]) << 8) | uint8_t(block[127]), 257);
}

TEST_F(EncryptedTransportUnitTest, WritesWaitForTheExchangeAndSplitLengthBytesMakeOneRecord) {
  StoreKey(NowMs() + kHour);
  Make();
  std::string frame = EncodeFrame(QUOR_CLIENT_START, 1, std::string(1, '\0'));
  int32_t took = 0;
  // Set by hand to a stage before the exchange is sent; a write must then be put off without
  // taking the frame.
  memory_.state = VESK_ENC_RECEIVING_KEY;
  EXPECT_EQ(VeskTransport_write(&e_->table, frame.data(), int32_t(frame.size()), &took), NVX_WOULD_BLOCK);
  InnerConnected();
  // Everything after this offset is record data. The frame has 5 bytes, so one record adds 4 + 5 =
  // 9, while a record per write would add a MAC each time.
  size_t handshake = memory_.output.size();
  // The two length bytes come one write apart; the record goes out once the frame is whole.
  for (char c : frame) {
    ASSERT_EQ(VeskTransport_write(&e_->table, &c, 1, &took), NVX_OK);
    EXPECT_EQ(took, 1);
  }
  EXPECT_EQ(memory_.output.size() - handshake, VESK_RECORD_MAC_SIZE + frame.size());
  // A frame longer than a client record may be fails the link.
  std::string tooLong = "\x10\x00";
  // The literal ends at its zero byte, so tooLong has size 1 and the second byte passed is the
  // terminator that data() guarantees. The two bytes read as 0x1000 = 4096, one above
  // VESK_CLIENT_RECORD_MAX, and the write fails on the length alone, before any body arrives.
  EXPECT_EQ(VeskTransport_write(&e_->table, tooLong.data(), 2, &took), NVX_FAILED);
  ASSERT_FALSE(events_.empty());
  EXPECT_EQ(events_.back().event, VESK_EVENT_ERROR);
  EXPECT_EQ(events_.back().code, NVX_FAILED);
  EXPECT_EQ(e_->rsaBlock, nullptr) << "the prepared exchange is dropped on failure";
}

TEST_F(EncryptedTransportUnitTest, TheMasterKeyCannotChangeWhileAnExchangeIsUnderWay) {
  Make();
  const uint8_t other[4] = {1, 2, 3, 4};
  // The exchange state is set directly because only the state decides here; no handshake has run.
  memory_.state = VESK_ENC_EXCHANGE_SENT;
  EXPECT_EQ(VeskEncryptedTransport_setMasterKey(e_, other, sizeof(other)), NVX_UNSUPPORTED);
  memory_.state = VESK_ENC_RECEIVING_KEY;
  EXPECT_EQ(VeskEncryptedTransport_setMasterKey(e_, other, sizeof(other)), NVX_OK);
  EXPECT_EQ(e_->masterKeyLength, 4u);
  // Once the link stands, setting the key already in use is accepted.
  memory_.state = VESK_ENC_ESTABLISHED;
  EXPECT_EQ(VeskEncryptedTransport_setMasterKey(e_, other, sizeof(other)), NVX_OK) << "the same key";
}

TEST_F(EncryptedTransportUnitTest, WithoutAnInnerTransportNothingIsMade) {
  VeskEncryptedTransport* e = nullptr;
  EXPECT_EQ(VeskEncryptedTransport_create(&e, nullptr, nullptr, 0), NVX_INVALID_ARGUMENT);
  EXPECT_EQ(VeskEncryptedTransport_create(nullptr, memory_.transport(), nullptr, 0), NVX_INVALID_ARGUMENT);
  // A failed create must not have attached its listener, since the caller goes on using or
  // releases the inner transport itself.
  EXPECT_EQ(memory_.transport()->listener, nullptr) << "the caller keeps the inner transport";
}

}  // namespace
