// VeskEncryptedTransport: wraps a socket or HTTP transport so that every frame travels
// as an encrypted, authenticated record (transport kind 3; bytes in
// vesk_encryption_format.h). The frame layer sees plain frames both ways.
//
// Before records flow the client makes sure the server is genuine: the server key comes
// in a block signed with the master key the transport was made with; the client sends a
// fresh secret under that key and both sides derive four keys from it. The server key,
// its signature and expiry, the server cookie and the salt are kept in the settings
// section "Encryption" (keychain-backed) between runs. A prepared key exchange is reused
// on later connections with the next key counter; a fresh one is made before the 16-bit
// counter would wrap and whenever the server key changes.
//
// Every transport of the client shares that section: each connection reads the stored
// block again (a key another transport fetched, or the salt its exchange moved on), and a
// transport deletes the stored block only when it is the one it holds and that key has
// expired, was refused by the server, or came with a bad signature.
//
// The handshake state lives in the inner transport's state byte (VeskEncryptedState).
// Failures (a bad signature, a MAC mismatch, an oversized record, an unknown answer) close
// the inner transport and are reported as event 19 with the status; the first MAC
// failure ends the connection. A key that is expired on arrival fails with 337, and so do
// key blocks that keep coming without a link ever standing (a server that answers every
// connection with another block, or someone replaying old signed blocks): past three in a
// row the transport stops reconnecting. A connect by the owner starts the count afresh.
//
// Main thread only.
#pragma once

#include <cstdint>

#include "vesk/wire/vesk_transport.h"

struct NvxBuffer;
struct NvxHmac;
struct NvxHmacRandom;
struct NvxRc4;

// The key that arrived had already expired, or key blocks came without end.
constexpr int VESK_STATUS_KEY_EXPIRED = 337;
// Key blocks taken in a row without a link standing before the transport gives up.
constexpr uint8_t VESK_MAX_KEY_BLOCKS_IN_A_ROW = 3;

// Gives the client cookie: its bytes and length (borrowed for the call).
typedef int (*VeskCookieGetter)(const uint8_t** outBytes, uint32_t* outLength, void* userData);

struct VeskEncryptedTransport {
  VeskTransport table;
  VeskCookieGetter cookieGetter;
  NvxBuffer* pending;    // records and handshake bytes not yet handed to the inner transport
  VeskTransport* inner;  // owned
  uint8_t keyRequest;
  uint8_t salt[8];
  // The key block, received or loaded.
  uint8_t hasKey;
  uint8_t blockType;
  uint8_t sizeCode;
  uint8_t cookieLength;
  uint8_t* cookie;  // owned
  uint8_t signature[160];
  uint8_t* serverKey;  // owned, 4 x size code + 128 bytes
  uint8_t expiryHigh[4];
  uint8_t expiryLow[4];
  NvxBuffer* block;         // the key block as it arrives
  uint32_t blockReceived;   // bytes of it received
  uint8_t keyBlocksInARow;  // taken since the owner's connect or the last link that stood
  // The record being received: MAC, length, body.
  uint8_t record[6 + 1022];
  uint32_t recordReceived;
  uint32_t recordDelivered;
  uint8_t answer[5];
  uint32_t answerReceived;
  // The prepared key exchange.
  uint8_t exchangeType;
  uint8_t exchangeRandom[8];
  uint8_t exchangeCookieLength;
  const uint8_t* exchangeCookie;  // the key block's
  uint16_t keyCounter;
  uint8_t* rsaBlock;  // owned; null when no exchange is prepared
  uint16_t clientCookieLength;
  uint8_t clientCookie[64];
  uint8_t exchangeMac[16];
  uint8_t* masterKey;  // owned
  uint32_t masterKeyLength;
  NvxHmacRandom* generator;
  NvxHmac* hmacOut;
  NvxHmac* hmacIn;
  NvxRc4* rc4Out;
  NvxRc4* rc4In;
  uint32_t outSequence;
  uint32_t inSequence;
  uint8_t pendingHigh;
  uint8_t pendingHighSet;
  uint16_t writeLength;  // of the frame being written; 0 when none is open
  uint16_t writeTaken;
  uint32_t writeRecordStart;  // where its record starts in the pending output
  uint8_t writeOpen;
  NvxBuffer* replay;  // frames written while the key exchange is unanswered
  uint8_t replaying;
  uint8_t overflow;
  uint8_t counterSpent;  // the prepared exchange used its last counter value
  // Bytes read ahead from the inner transport, from the mark: one inner read serves
  // several record heads and bodies.
  NvxBuffer* received;
};

// Takes ownership of the inner transport only on success: on failure the caller keeps it.
// Copies the master key and loads the stored key block. 0; 2 out of memory; 4 for a null
// out or inner transport.
int VeskEncryptedTransport_create(VeskEncryptedTransport** out, VeskTransport* inner, const uint8_t* masterKey,
                                  uint32_t length);
// 0 when equal to the current key or replaced; 3 while a key exchange is under way or the
// link stands (inner state above 18); 2 out of memory.
int VeskEncryptedTransport_setMasterKey(VeskEncryptedTransport* t, const uint8_t* bytes, uint32_t length);
// The getter is called with the listener's user data.
void VeskEncryptedTransport_setCookieGetter(VeskEncryptedTransport* t, VeskCookieGetter getter);
VeskTransport* VeskEncryptedTransport_inner(VeskEncryptedTransport* t);
// Bytes waiting in the pending output.
uint32_t VeskEncryptedTransport_pendingLength(const VeskEncryptedTransport* t);
// Clears the key block and deletes the six stored values, whichever block they hold.
void VeskEncryptedTransport_forgetKey(VeskEncryptedTransport* t);
