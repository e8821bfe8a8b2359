#include "tools/kesto-setup/kesto_setup.h"

#include <openssl/err.h>
#include <openssl/pem.h>
#include <openssl/x509.h>

#include <cctype>
#include <cerrno>
#include <cstring>
#include <memory>

#include "kesto/protocol/kesto_vendor_format.h"
#include "net/kesto/kesto_connection_data.h"
#include "net/kesto/kesto_server_info.h"
#include "runtime/routing/traffic_routing_format.h"
#include "sdk/foundation/app_home.h"
#include "sdk/foundation/file_util.h"
#include "sdk/foundation/user_defaults.h"
#include "sdk/security/certificate.h"
#include "tools/cli/cli.h"

namespace kesto_setup {

namespace {

namespace fmt = traffic_routing_format;

constexpr char kPemBegin[] = "-----BEGIN";
// Hostnames are at most 253 characters.
constexpr size_t kMaxHostLength = 253;

std::string ReadInput(const std::string& path, size_t limit, std::string* bytes) {
  std::string why;
  switch (sdk::FileData::read(path, limit, bytes, &why)) {
    case sdk::FileData::Status::kRead: return "";
    case sdk::FileData::Status::kMissing: return "cannot be read (" + std::string(strerror(ENOENT)) + ")";
    case sdk::FileData::Status::kFailed: break;
  }
  return "cannot be read (" + why + ")";
}

// Every certificate of PEM text as DER; false when a certificate block does not decode.
bool PemCertificates(const std::string& text, std::vector<std::string>* ders) {
  std::unique_ptr<BIO, decltype(&BIO_free)> bio(BIO_new_mem_buf(text.data(), int(text.size())), BIO_free);
  if (!bio) return false;
  ERR_clear_error();
  while (X509* x509 = PEM_read_bio_X509(bio.get(), nullptr, nullptr, nullptr)) {
    unsigned char* der = nullptr;
    int length = i2d_X509(x509, &der);
    X509_free(x509);
    if (length <= 0) return false;
    ders->emplace_back(reinterpret_cast<char*>(der), size_t(length));
    OPENSSL_free(der);
  }
  // The end of the text reads as "no start line"; anything else is a damaged block.
  unsigned long error = ERR_peek_last_error();
  bool atEnd = ERR_GET_LIB(error) == ERR_LIB_PEM && ERR_GET_REASON(error) == PEM_R_NO_START_LINE;
  ERR_clear_error();
  return atEnd;
}

int HexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  c = char(std::tolower(static_cast<unsigned char>(c)));
  return c >= 'a' && c <= 'f' ? c - 'a' + 10 : -1;
}

bool HostCharacter(char c) { return std::isalnum(static_cast<unsigned char>(c)) || c == '-' || c == '.'; }

void PutU8(std::string* out, uint8_t v) { out->push_back(char(v)); }
void PutU16(std::string* out, uint16_t v) {
  out->push_back(char(v >> 8));
  out->push_back(char(v & 0xFF));
}
void PutString(std::string* out, const std::string& text) {
  PutU16(out, uint16_t(text.size()));
  out->append(text);
}

}  // namespace

std::string ReadRoot(const std::string& path, std::string* der) {
  std::string bytes;
  std::string why = ReadInput(path, kMaxCertificateFileBytes, &bytes);
  if (!why.empty()) return why;
  size_t start = bytes.find_first_not_of(" \t\r\n");
  if (start != std::string::npos && bytes.compare(start, strlen(kPemBegin), kPemBegin) == 0) {
    std::vector<std::string> ders;
    if (!PemCertificates(bytes, &ders)) return "holds a PEM certificate that does not decode";
    if (ders.empty()) return "holds no PEM certificate";
    if (ders.size() > 1)
      return "holds " + std::to_string(ders.size()) + " certificates; give the proxy's root alone";
    bytes = std::move(ders.front());
  }
  // The client's own reading decides: exactly one DER certificate.
  if (!sdk::SecCertificate::createWithData(bytes)) return "is no certificate (neither PEM nor DER)";
  *der = std::move(bytes);
  return "";
}

std::string ReadProof(const std::string& path, std::string* proof) {
  std::string bytes;
  std::string why = ReadInput(path, 4 * kKestoProofLength, &bytes);
  if (!why.empty()) return why;
  if (bytes.size() == kKestoProofLength) {
    *proof = std::move(bytes);
    return "";
  }
  if (!bytes.empty() && bytes.back() == '\n') bytes.pop_back();
  if (!bytes.empty() && bytes.back() == '\r') bytes.pop_back();
  std::string decoded;
  for (size_t i = 0; bytes.size() == 2 * kKestoProofLength && i < bytes.size(); i += 2) {
    int high = HexDigit(bytes[i]), low = HexDigit(bytes[i + 1]);
    if (high < 0 || low < 0) break;
    decoded.push_back(char(high << 4 | low));
  }
  if (decoded.size() != kKestoProofLength)
    return "holds no secret of " + std::to_string(kKestoProofLength) + " bytes (or " +
           std::to_string(2 * kKestoProofLength) + " hexadecimal digits)";
  *proof = std::move(decoded);
  return "";
}

std::string ParseServer(const std::string& text, std::string* host, uint16_t* port) {
  size_t colon = text.rfind(':');
  if (colon == std::string::npos) return "'" + text + "' names no port: give HOST:PORT";
  std::string name = text.substr(0, colon);
  if (name.size() > 2 && name.front() == '[' && name.back() == ']') {
    name = name.substr(1, name.size() - 2);
    for (char c : name)
      if (!std::isxdigit(static_cast<unsigned char>(c)) && c != ':' && c != '.')
        return "'" + text + "' holds no IPv6 address between its brackets";
  } else {
    if (name.empty() || name.size() > kMaxHostLength || name.front() == '-' || name.front() == '.')
      return "'" + text + "' names no host";
    for (char c : name)
      if (!HostCharacter(c)) return "'" + text + "': a host name holds only letters, digits, '-' and '.'";
  }
  int64_t number = 0;
  if (!cli::ParseInteger(text.substr(colon + 1), 1, 65535, &number))
    return "'" + text + "' names no port from 1 to 65535";
  *host = std::move(name);
  *port = uint16_t(number);
  return "";
}

std::string RulesBlob(const std::string& host, uint16_t port) {
  // Servers stand in descending order of slot; the entries have no key and no HTTP port.
  const uint16_t slots[] = {KestoConnectionSelector::controlSelector()->slot(), fmt::kDefaultSlot};
  std::string blob;
  PutU8(&blob, uint8_t(std::size(slots)));
  for (uint16_t slot : slots) {
    PutU8(&blob, uint8_t(slot));
    PutU8(&blob, 0);
    PutString(&blob, host);
    PutU16(&blob, 0);
    PutU16(&blob, port);
    PutString(&blob, "");
  }
  PutU16(&blob, 0);  // no rules
  return blob;
}

std::string Write(const Setup& setup) {
  std::string rules = sdk::AppHome::documents() + "/" + kKestoRulesFileName;
  std::string blob = RulesBlob(setup.host, setup.port);
  if (!sdk::FileData::writeAtomically(rules, blob.data(), blob.size(), 0600))
    return rules + ": cannot be written (" + strerror(errno) + ")";
  std::shared_ptr<sdk::UserDefaults> defaults = sdk::UserDefaults::standard();
  defaults->setObject(sdk::Value::withData(setup.rootDer.data(), setup.rootDer.size()), kKestoRootCertificateKey);
  defaults->setObject(sdk::Value::withData(setup.proof.data(), setup.proof.size()), kKestoChallengeProofKey);
  if (!defaults->synchronize())
    return sdk::AppHome::preferences() + "/" + sdk::AppHome::bundleIdentifier() + ".plist: the settings could not be saved";
  return "";
}

}  // namespace kesto_setup
