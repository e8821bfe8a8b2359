// The encrypted page-server link: the one description of its bytes, shared by the
// encrypted transport, the test page server and the tests. Numbers are big-endian.
//
// Every encrypted connection opens with QUOR_PREAMBLE_ENCRYPTED (quor_frame_format.h).
//
// Key request (client):  0x00, salt (8 random bytes)
// Key block (server):    type 2 (1), size code k (1), cookie length c (1), cookie (c),
//                        signature (160), server key modulus (4k + 128),
//                        expiry high (4), expiry low (4)   -- Unix milliseconds
//   The signature, raised to 3 modulo the master key and written as 160 bytes, reads
//   0x00 0x01, 125 x 0xFF, 0x00, SHA-256(expiry high, expiry low, server key).
// Key exchange (client): type 1 (1), random (8), c (1), server cookie (c), key counter (2),
//                        RSA block (4k + 128)                       -- clear
//                        client cookie length m (2), client cookie (m <= 64),
//                        MAC (16)                                  -- RC4-out
//   The RSA block is 0x00 0x02, 4k + 93 non-zero random bytes, 0x00, the 32-byte
//   secret, raised to 3 modulo the server key. The MAC is HMAC-out over the salt and
//   the message from its type to the end of the client cookie.
// Answer (server):       0x03, then 4 bytes: RC4-in(first 4 bytes of HMAC-in over the
//                        salt and the same message), or 0x02 and a new key block.
//
// Keys for key counter n: the HMAC generator keyed with the secret and seeded with n (2
// bytes) gives four 32-byte keys in turn: HMAC-out, HMAC-in (both then fed the salt),
// RC4-out, RC4-in (1024 keystream bytes of each dropped). The salt of a connection is
// the key request's random bytes until a key exchange is accepted; from then on it is
// that exchange's random bytes, which a reused exchange keeps sending.
//
// Record (both ways, all of it RC4 of its direction):
//   MAC (4): first 4 bytes of HMAC(u32 sequence, length, body)
//   length L (2): the frame's length field
//   body (L): frame type, channel, payload
// Sequence numbers count the records of each direction from 0 on every connection.
#pragma once

#include <cstdint>

enum VeskKeyMessage : uint8_t {
  VESK_KEY_REQUEST = 0x00,
  VESK_KEY_EXCHANGE = 0x01,
  VESK_KEY_BLOCK = 0x02,     // also the answer "key not accepted", a key block follows
  VESK_KEY_ACCEPTED = 0x03,  // answer: the link stands
};

// Handshake states, kept in the inner transport's state byte.
enum VeskEncryptedState : int {
  VESK_ENC_NO_KEY = 16,
  VESK_ENC_RECEIVING_KEY = 18,
  VESK_ENC_KEY_PRESENT = 19,
  VESK_ENC_EXCHANGE_SENT = 20,
  VESK_ENC_READING_ANSWER = 21,
  VESK_ENC_ESTABLISHED = 22,
};

constexpr uint32_t VESK_SALT_SIZE = 8;
constexpr uint32_t VESK_SECRET_SIZE = 32;
constexpr uint32_t VESK_MASTER_KEY_SIZE = 160;
constexpr uint32_t VESK_SIGNATURE_SIZE = 160;
constexpr uint32_t VESK_EXPIRY_SIZE = 8;
constexpr uint32_t VESK_KEY_BLOCK_HEAD = 3;  // type, size code, cookie length
constexpr uint32_t VESK_CLIENT_COOKIE_MAX = 64;
constexpr uint32_t VESK_EXCHANGE_MAC_SIZE = 16;
constexpr uint32_t VESK_ANSWER_MAC_SIZE = 4;
constexpr uint32_t VESK_RC4_DROP = 1024;
// Record head: MAC and length.
constexpr uint32_t VESK_RECORD_MAC_SIZE = 4;
constexpr uint32_t VESK_RECORD_HEAD_SIZE = 6;
constexpr uint32_t VESK_CLIENT_RECORD_MAX = 4095;
constexpr uint32_t VESK_SERVER_RECORD_MAX = 1014;
// The RSA public exponent of both keys.
constexpr uint32_t VESK_RSA_EXPONENT = 3;
// Signature block: 0x00 0x01, then this many 0xFF, then 0x00 and the digest.
constexpr uint32_t VESK_SIGNATURE_PAD = 125;

// Server key length of a size code, and the code of a length.
constexpr uint32_t VeskKey_length(uint8_t sizeCode) { return uint32_t(sizeCode) * 4 + 128; }
// The whole key block's length once its head is known.
constexpr uint32_t VeskKeyBlock_length(uint8_t sizeCode, uint8_t cookieLength) {
  return VESK_KEY_BLOCK_HEAD + cookieLength + VESK_SIGNATURE_SIZE + VeskKey_length(sizeCode) + VESK_EXPIRY_SIZE;
}
// Random padding bytes of the RSA block.
constexpr uint32_t VeskRsaBlock_padding(uint32_t keyLength) { return keyLength - 3 - VESK_SECRET_SIZE; }

// The server key is kept between runs in the settings' section "Encryption"
// (runtime/store/nvx_settings_format.h).
