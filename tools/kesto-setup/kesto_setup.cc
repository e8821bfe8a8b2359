#include "tools/kesto-setup/kesto_setup.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <cstring>
#include <memory>
#include <vector>

#include <openssl/err.h>
#include <openssl/pem.h>
#include <openssl/x509.h>

#include "kesto/protocol/kesto_vendor_format.h"
#include "net/kesto/kesto_connection_data.h"
#include "net/kesto/kesto_server_info.h"
#include "runtime/routing/traffic_routing_format.h"
#include "sdk/foundation/app_home.h"
#include "sdk/foundation/file_util.h"
#include "sdk/foundation/own_folder.h"
#include "sdk/foundation/url_escape.h"
#include "sdk/foundation/value.h"
#include "sdk/security/certificate.h"
#include "tools/cli/cli.h"

namespace kesto_setup {

namespace {

namespace fmt = traffic_routing_format;

constexpr char kPemBegin[] = "-----BEGIN";
// Hostnames are at most 253 characters.
constexpr size_t kMaxHostLength = 253;
// Far beyond what the settings or the proxy rules take.
constexpr size_t kMaxSettingsFileBytes = 16 << 20;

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

constexpr char kUnchanged[] = "; nothing in the home was changed";
constexpr char kBundleIdentifier[] = "com.zarvo.browser";

std::string CannotWrite(const std::string& path, int error) {
  return path + ": cannot be written (" + strerror(error ? error : EIO) + ")";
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
    if (ders.size() > 1) return "holds " + std::to_string(ders.size()) + " certificates; give the proxy's root alone";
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
  const std::string expected = "holds no secret of " + std::to_string(kKestoProofLength) + " bytes (or " +
                               std::to_string(2 * kKestoProofLength) + " hexadecimal digits)";
  // Text of hexadecimal digits (a final line break allowed) is read as such whatever its
  // length: 64 digits are a secret of 32 bytes, not a raw secret of 64, and a proxy
  // would refuse every answer made with it.
  std::string text = bytes;
  if (!text.empty() && text.back() == '\n') text.pop_back();
  if (!text.empty() && text.back() == '\r') text.pop_back();
  bool hex = !text.empty();
  for (char c : text) hex = hex && sdk::HexDigitValue(c) >= 0;
  if (!hex) {
    if (bytes.size() != kKestoProofLength) return expected + "; it holds " + std::to_string(bytes.size()) + " bytes";
    *proof = std::move(bytes);
    return "";
  }
  if (text.size() != 2 * kKestoProofLength)
    return expected + "; it holds " + std::to_string(text.size()) + " hexadecimal digits";
  std::string decoded;
  for (size_t i = 0; i < text.size(); i += 2)
    decoded.push_back(char(sdk::HexDigitValue(text[i]) << 4 | sdk::HexDigitValue(text[i + 1])));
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

std::string Write(const Setup& setup, const std::string& home, const std::string& bundle) {
  const sdk::AppHome::Layout layout = sdk::AppHome::layoutOf(home);
  const std::string rules = layout.documents + "/" + kKestoRulesFileName;
  const std::string settings = layout.preferences + "/" + kBundleIdentifier + ".plist";

  // The settings as they stand, with the root and the secret set. A file that does not
  // read as settings is left for the person to look at rather than written over.
  sdk::Value defaults = sdk::Value::emptyDictionary();
  std::string why;
  switch (sdk::PropertyList::load(settings, kMaxSettingsFileBytes, &defaults, &why)) {
    case sdk::FileData::Status::kRead:
      if (!defaults.isDictionary()) return settings + ": holds no settings (no dictionary)" + kUnchanged;
      break;
    case sdk::FileData::Status::kMissing: defaults = sdk::Value::emptyDictionary(); break;
    case sdk::FileData::Status::kFailed: return settings + ": " + why + kUnchanged;
  }
  defaults.set(kKestoRootCertificateKey, sdk::Value::withData(setup.rootDer.data(), setup.rootDer.size()));
  defaults.set(kKestoChallengeProofKey, sdk::Value::withData(setup.proof.data(), setup.proof.size()));
  std::string plist;
  if (!sdk::PropertyList::serialize(defaults, sdk::PropertyList::Format::kBinary, &plist))
    return settings + ": the settings do not make a property list" + kUnchanged;

  // The rules as they stand, put back should the settings fail at their last step.
  std::string oldRules;
  sdk::FileData::Status rulesBefore = sdk::FileData::read(rules, kMaxSettingsFileBytes, &oldRules, &why);
  if (rulesBefore == sdk::FileData::Status::kFailed) return rules + ": " + why + kUnchanged;

  // Only now, with the home's files checked too, are its missing folders made; a failure
  // after that says which were.
  std::vector<std::string> made;
  for (const std::string* folder : {&layout.home, &layout.documents, &layout.library, &layout.caches,
                                    &layout.preferences, &layout.applicationSupport, &layout.tmp}) {
    struct stat st;
    if (lstat(folder->c_str(), &st) != 0) made.push_back(*folder);
  }
  if (!sdk::AppHome::setup(home, bundle, kBundleIdentifier, &why)) return home + ": " + why;
  std::string unchanged = kUnchanged;
  if (!made.empty()) {
    unchanged = "; no file of the home was changed, but these folders were made: ";
    for (size_t i = 0; i < made.size(); ++i) unchanged += (i ? ", " : "") + made[i];
  }

  // Both files go to temporaries first; a writer that is not committed removes its own.
  const std::string blob = RulesBlob(setup.host, setup.port);
  sdk::AtomicFileWriter rulesFile, settingsFile;
  if (!rulesFile.open(rules, 0600) || !rulesFile.write(blob.data(), blob.size()))
    return CannotWrite(rules, rulesFile.error()) + unchanged;
  if (!settingsFile.open(settings, 0600) || !settingsFile.write(plist.data(), plist.size()))
    return CannotWrite(settings, settingsFile.error()) + unchanged;
  if (!rulesFile.commit()) return CannotWrite(rules, rulesFile.error()) + unchanged;
  if (!settingsFile.commit()) {
    std::string error = CannotWrite(settings, settingsFile.error());
    bool restored = rulesBefore == sdk::FileData::Status::kRead
                        ? sdk::FileData::writeAtomically(rules, oldRules.data(), oldRules.size(), 0600)
                        : sdk::OwnFolder::removeFileAt(rules);
    if (!restored) return error + "; and the old " + rules + " could not be put back (" + strerror(errno) + ")";
    return error + unchanged;
  }
  return "";
}

}  // namespace kesto_setup
