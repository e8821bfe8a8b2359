// The page server's side of the encrypted link, written for the test page server with
// OpenSSL: RSA private-key operations (keys the tests make with the openssl tool, public
// exponent 3), the signed key block, the key derivation and RC4. It is a second,
// independent reading of vesk/wire/vesk_encryption_format.h, so that the client's
// transport is checked against something other than itself.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

namespace test_page_server {

// An RSA private key loaded from PEM.
class RsaPrivateKey {
 public:
  ~RsaPrivateKey();
  RsaPrivateKey(const RsaPrivateKey&) = delete;
  RsaPrivateKey& operator=(const RsaPrivateKey&) = delete;
  // Null when the text is no RSA private key.
  static std::unique_ptr<RsaPrivateKey> FromPem(std::string_view pem);
  size_t size() const { return size_; }  // modulus bytes
  // The modulus, big-endian, size() bytes.
  std::string modulus() const;
  // input^d mod n as size() big-endian bytes; empty when the input is not below n.
  std::string privateOp(std::string_view input) const;

 private:
  RsaPrivateKey() = default;
  struct Numbers;
  Numbers* numbers_ = nullptr;
  size_t size_ = 0;
};

// A new RSA private key of `bits` bits with the public exponent 3, as PEM, made by the
// openssl tool; empty when the tool fails.
std::string MakeRsaKey(int bits);

// The published stream cipher.
class Rc4 {
 public:
  void setKey(std::string_view key);
  void process(char* bytes, size_t n);
  void process(std::string* bytes) { process(bytes->data(), bytes->size()); }

 private:
  uint8_t s_[256] = {};
  uint8_t i_ = 0, j_ = 0;
};

std::string HmacSha256(std::string_view key, std::string_view message);
std::string Sha256(std::string_view message);
std::string RandomBytes(size_t n);

// The four keys of one key counter, named from the client's side.
struct LinkKeys {
  std::string hmacOut, hmacIn, rc4Out, rc4In;
};
LinkKeys DeriveLinkKeys(std::string_view secret, uint16_t counter);
// An RC4 state keyed and with the first 1024 keystream bytes dropped.
void KeyRc4(Rc4* rc4, std::string_view key);

// The signature of a server key: the 160-byte block (0x00 0x01, 125 x 0xFF, 0x00, SHA-256
// of the 8 expiry bytes and the key) under the master key.
std::string SignServerKey(const RsaPrivateKey& master, std::string_view expiry, std::string_view serverKey);
// A whole key block (type 2 first).
std::string EncodeKeyBlock(std::string_view cookie, std::string_view signature, std::string_view serverKey,
                           uint64_t expiryMs);

}  // namespace test_page_server
