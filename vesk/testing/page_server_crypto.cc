/*
 * Does the server half of the link's cryptography on OpenSSL, with RC4 written out by hand. A PEM
 * key is loaded as big numbers, and its private exponent serves both to sign a server key and to
 * open what a client encrypted to it. A shared secret and a counter then give four keys, a MAC key
 * and an RC4 key for each direction. Loading a key reports failure with a null pointer, the
 * private operation and the HMAC with an empty string.
 */
#include "vesk/testing/page_server_crypto.h"

#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

#include <openssl/bio.h>
#include <openssl/bn.h>
#include <openssl/core_names.h>
#include <openssl/evp.h>
#include <openssl/params.h>
#include <openssl/pem.h>
#include <openssl/rand.h>
#include <openssl/sha.h>

#include "vesk/wire/vesk_encryption_format.h"

namespace test_page_server {

struct RsaPrivateKey::Numbers {
  BIGNUM* n = nullptr;
  BIGNUM* d = nullptr;
};

RsaPrivateKey::~RsaPrivateKey() {
  if (!numbers_) return;
  BN_free(numbers_->n);
  // The private exponent is wiped as it is freed; the modulus is public and needs no wiping.
  BN_clear_free(numbers_->d);
  delete numbers_;
}

std::unique_ptr<RsaPrivateKey> RsaPrivateKey::FromPem(std::string_view pem) {
  BIO* bio = BIO_new_mem_buf(pem.data(), int(pem.size()));
  if (!bio) return nullptr;
  EVP_PKEY* pkey = PEM_read_bio_PrivateKey(bio, nullptr, nullptr, nullptr);
  BIO_free(bio);
  if (!pkey) return nullptr;
  std::unique_ptr<RsaPrivateKey> key(new RsaPrivateKey);
  key->numbers_ = new Numbers;
  // OpenSSL allocates each number because the pointers start out null, and they stay ours after
  // pkey is freed. A key of another type lacks these parameters and fails here; the destructor
  // then frees whatever was fetched.
  bool ok = EVP_PKEY_get_bn_param(pkey, OSSL_PKEY_PARAM_RSA_N, &key->numbers_->n) == 1 &&
            EVP_PKEY_get_bn_param(pkey, OSSL_PKEY_PARAM_RSA_D, &key->numbers_->d) == 1;
  EVP_PKEY_free(pkey);
  if (!ok) return nullptr;
  key->size_ = size_t(BN_num_bytes(key->numbers_->n));
  return key;
}

std::string RsaPrivateKey::modulus() const {
  std::string out(size_, '\0');
  BN_bn2binpad(numbers_->n, reinterpret_cast<unsigned char*>(out.data()), int(size_));
  return out;
}

std::string RsaPrivateKey::privateOp(std::string_view input) const {
  BIGNUM* x = BN_bin2bn(reinterpret_cast<const unsigned char*>(input.data()), int(input.size()), nullptr);
  BIGNUM* r = BN_new();
  BN_CTX* ctx = BN_CTX_new();
  std::string out;
  if (x && r && ctx && BN_cmp(x, numbers_->n) < 0 && BN_mod_exp(r, x, numbers_->d, numbers_->n, ctx) == 1) {
    out.assign(size_, '\0');
    // A result with leading zero bytes is shorter than the modulus. Padding keeps it at size_
    // bytes, so the handshake can look for its parts at fixed positions.
    BN_bn2binpad(r, reinterpret_cast<unsigned char*>(out.data()), int(size_));
  }
  BN_free(x);
  BN_clear_free(r);
  BN_CTX_free(ctx);
  return out;
}

std::string MakeRsaKey(int bits) {
  std::string folder = (std::filesystem::temp_directory_path() / "zarvo-key-XXXXXX").string();
  // mkdtemp replaces the X characters in place, so `folder` then holds the real name.
  if (!mkdtemp(folder.data())) return {};
  std::string path = folder + "/key.pem";
  std::string command = "openssl genpkey -algorithm RSA -pkeyopt rsa_keygen_bits:" + std::to_string(bits) +
                        " -pkeyopt rsa_keygen_pubexp:3 -out '" + path + "' 2>/dev/null";
  std::string pem;
  if (std::system(command.c_str()) == 0) {
    std::ifstream in(path);
    std::stringstream text;
    text << in.rdbuf();
    pem = text.str();
  }
  std::error_code ec;
  // Runs whether or not the tool succeeded, and the error code keeps a failed removal from
  // throwing.
  std::filesystem::remove_all(folder, ec);
  return pem;
}

void Rc4::setKey(std::string_view key) {
  for (int k = 0; k < 256; ++k) s_[k] = uint8_t(k);
  uint8_t j = 0;
  for (int k = 0; k < 256; ++k) {
    // The key repeats over the 256 steps by the remainder, so it must not be empty: that would
    // divide by zero.
    j = uint8_t(j + s_[k] + uint8_t(key[size_t(k) % key.size()]));
    std::swap(s_[k], s_[j]);
  }
  i_ = j_ = 0;
}

// Encrypting and decrypting are the same XOR. The table and both indexes carry over between calls,
// so bytes must come in stream order, but how they are split over calls makes no difference.
void Rc4::process(char* bytes, size_t n) {
  for (size_t k = 0; k < n; ++k) {
    i_ = uint8_t(i_ + 1);
    j_ = uint8_t(j_ + s_[i_]);
    std::swap(s_[i_], s_[j_]);
    bytes[k] = char(uint8_t(bytes[k]) ^ s_[uint8_t(s_[i_] + s_[j_])]);
  }
}

std::string HmacSha256(std::string_view key, std::string_view message) {
  // The digest is fetched once: fetching it on every call costs more than a record's MAC.
  static EVP_MAC* const mac = EVP_MAC_fetch(nullptr, "HMAC", nullptr);
  EVP_MAC_CTX* ctx = EVP_MAC_CTX_new(mac);
  char digest[] = "SHA256";
  OSSL_PARAM params[] = {OSSL_PARAM_construct_utf8_string(OSSL_MAC_PARAM_DIGEST, digest, 0),
                         OSSL_PARAM_construct_end()};
  unsigned char out[EVP_MAX_MD_SIZE];
  size_t length = 0;
  bool ok = ctx && EVP_MAC_init(ctx, reinterpret_cast<const unsigned char*>(key.data()), key.size(), params) == 1 &&
            EVP_MAC_update(ctx, reinterpret_cast<const unsigned char*>(message.data()), message.size()) == 1 &&
            EVP_MAC_final(ctx, out, &length, sizeof(out)) == 1;
  EVP_MAC_CTX_free(ctx);
  return ok ? std::string(reinterpret_cast<char*>(out), length) : std::string();
}

std::string Sha256(std::string_view message) {
  unsigned char out[SHA256_DIGEST_LENGTH];
  SHA256(reinterpret_cast<const unsigned char*>(message.data()), message.size(), out);
  return std::string(reinterpret_cast<char*>(out), sizeof(out));
}

std::string RandomBytes(size_t n) {
  std::string out(n, '\0');
  RAND_bytes(reinterpret_cast<unsigned char*>(out.data()), int(n));
  return out;
}

// The seed is 64 bytes starting with the counter, high byte first: 258 gives 01 02 and then zeros.
// `state` moves on with every call of next, so the order of the four calls decides which key is
// which.
LinkKeys DeriveLinkKeys(std::string_view secret, uint16_t counter) {
  std::string seed(64, '\0');
  seed[0] = char(counter >> 8);
  seed[1] = char(counter);
  std::string state = HmacSha256(secret, seed);
  auto next = [&] {
    std::string out = HmacSha256(secret, state + seed);
    state = HmacSha256(secret, state);
    return out;
  };
  LinkKeys keys;
  keys.hmacOut = next();
  keys.hmacIn = next();
  keys.rc4Out = next();
  keys.rc4In = next();
  return keys;
}

void KeyRc4(Rc4* rc4, std::string_view key) {
  rc4->setKey(key);
  std::string drop(VESK_RC4_DROP, '\0');
  rc4->process(&drop);
}

std::string SignServerKey(const RsaPrivateKey& master, std::string_view expiry, std::string_view serverKey) {
  std::string block;
  // The leading zero byte keeps the block, read as a number, below a modulus of the same length,
  // as privateOp requires.
  block += '\0';
  block += '\x01';
  block.append(VESK_SIGNATURE_PAD, '\xFF');
  block += '\0';
  block += Sha256(std::string(expiry) + std::string(serverKey));
  return master.privateOp(block);
}

std::string EncodeKeyBlock(std::string_view cookie, std::string_view signature, std::string_view serverKey,
                           uint64_t expiryMs) {
  std::string out;
  out += char(VESK_KEY_BLOCK);
  // The size is written in steps of 4 above 128: a 128-byte key gives 0, a 160-byte key gives 8.
  // The cookie's length also has to fit one byte.
  out += char((serverKey.size() - 128) / 4);
  out += char(cookie.size());
  out += cookie;
  out += signature;
  out += serverKey;
  for (int shift = 56; shift >= 0; shift -= 8) out += char(expiryMs >> shift);
  return out;
}

}  // namespace test_page_server
