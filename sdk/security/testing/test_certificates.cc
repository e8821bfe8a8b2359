/*
 * Makes a folder of test certificates when no recent set exists, and hands them out as objects
 * read from its PEM files. The constructor holds a file lock while it checks the age of the set
 * and, if need be, runs the maker script; it records the folder only when that ends with a usable
 * set. Lookups read the PEM files anew on each call.
 */
#include "sdk/security/testing/test_certificates.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <ctime>
#include <filesystem>

#include <openssl/pem.h>
#include <openssl/x509.h>

namespace sdk_test {
namespace {

// Every certificate of a PEM file, as DER.
std::vector<std::string> ReadPem(const std::string& path) {
  std::vector<std::string> out;
  FILE* file = std::fopen(path.c_str(), "r");
  if (!file) return out;
  // Null comes back at the end of the file and also for a block that cannot be parsed, so reading
  // ends there with what was gathered.
  while (X509* x509 = PEM_read_X509(file, nullptr, nullptr, nullptr)) {
    // A null pointer makes i2d_X509 allocate the buffer, which is then ours to free.
    unsigned char* der = nullptr;
    int length = i2d_X509(x509, &der);
    if (length > 0) out.emplace_back(reinterpret_cast<char*>(der), size_t(length));
    OPENSSL_free(der);
    X509_free(x509);
  }
  std::fclose(file);
  return out;
}

// Runs the maker into the folder; whether it succeeded.
bool Make(const std::string& folder) {
  pid_t pid = fork();
  if (pid == 0) {
    execl("/bin/sh", "sh", ZARVO_MAKE_TEST_CERTIFICATES, folder.c_str(), static_cast<char*>(nullptr));
    // Reached only when execl fails; _exit keeps the child from running the exit handlers it
    // inherited.
    _exit(127);
  }
  int status = 0;
  if (pid < 0 || waitpid(pid, &status, 0) != pid || !WIFEXITED(status) || WEXITSTATUS(status) != 0) {
    std::fprintf(stderr, "make_test_certificates.sh %s failed (status %d)\n", folder.c_str(), status);
    return false;
  }
  return true;
}

}  // namespace

TestCertificates::TestCertificates() {
  namespace fs = std::filesystem;
  const std::string root = ZARVO_TEST_CERTIFICATES_DIR;
  std::error_code error;
  fs::create_directories(root, error);
  // The lock file lies beside the set, not in it, so remove_all below does not delete the file
  // other programs wait on.
  int lock = open((root + "/lock").c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
  if (lock < 0 || flock(lock, LOCK_EX) != 0) {
    std::fprintf(stderr, "cannot lock %s/lock\n", root.c_str());
    if (lock >= 0) close(lock);
    return;
  }
  const std::string folder = root + "/set";
  const std::string made = root + "/made";
  struct stat madeInfo;
  // Age counts from the marker's modification time: a set made 23 hours ago is reused, one made 25
  // hours ago is made again.
  bool fresh = stat(made.c_str(), &madeInfo) == 0 && time(nullptr) - madeInfo.st_mtime < 24 * 3600;
  if (!fresh) {
    fs::remove_all(folder, error);
    fs::remove(made, error);
    if (Make(folder)) {
      // The marker is written last, so a run cut short leaves none and the next program starts
      // over.
      FILE* marker = std::fopen(made.c_str(), "w");
      if (marker) std::fclose(marker);
      fresh = marker != nullptr;
    }
  }
  if (fresh) folder_ = folder;
  close(lock);  // also releases the lock
}

const TestCertificates& TestCertificates::get() {
  static const TestCertificates* certificates = new TestCertificates;
  return *certificates;
}

std::vector<std::shared_ptr<sdk::SecCertificate>> TestCertificates::certificatesInPemFile(const std::string& path) {
  std::vector<std::shared_ptr<sdk::SecCertificate>> out;
  for (const std::string& der : ReadPem(path)) out.push_back(sdk::SecCertificate::createWithData(der));
  return out;
}

std::shared_ptr<sdk::SecCertificate> TestCertificates::certificate(const std::string& name) const {
  std::vector<std::shared_ptr<sdk::SecCertificate>> all = certificatesInPemFile(folder_ + "/" + name + ".pem");
  return all.empty() ? nullptr : all[0];
}

std::vector<std::shared_ptr<sdk::SecCertificate>> TestCertificates::chain(const std::string& name) const {
  return certificatesInPemFile(folder_ + "/" + name + "-chain.pem");
}

}  // namespace sdk_test
