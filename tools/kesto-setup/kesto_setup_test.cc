// kesto-setup end to end: the program writes a home, and the proxy client reading that
// home dials the test proxy, accepts its chain by the written root and answers its
// challenge with the written secret. Bad inputs are named and write nothing.
#include "tools/kesto-setup/kesto_setup.h"

#include <sys/stat.h>
#include <sys/wait.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <thread>

#include <gtest/gtest.h>

#include "kesto/protocol/kesto_vendor_format.h"
#include "kesto/testing/test_proxy_server.h"
#include "net/kesto/kesto_connection_data.h"
#include "net/kesto/kesto_server_info.h"
#include "net/kesto/testing/kesto_test_environment.h"
#include "runtime/core/nvx_status.h"
#include "runtime/routing/traffic_routing.h"
#include "sdk/foundation/app_home.h"
#include "sdk/foundation/thread.h"
#include "sdk/foundation/user_defaults.h"
#include "sdk/security/testing/test_certificates.h"
#include "services/shell/settings.h"

namespace {

namespace fs = std::filesystem;

std::string ReadAll(const std::string& path) {
  std::ifstream file(path, std::ios::binary);
  return std::string((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
}

void WriteAll(const std::string& path, const std::string& bytes) { std::ofstream(path, std::ios::binary) << bytes; }

unsigned Mode(const std::string& path) {
  struct stat st {};
  return stat(path.c_str(), &st) == 0 ? unsigned(st.st_mode & 0777) : 0;
}

std::string Hex(const std::string& bytes) {
  static const char kDigits[] = "0123456789abcdef";
  std::string text;
  for (unsigned char c : bytes) text += {kDigits[c >> 4], kDigits[c & 15]};
  return text;
}

class KestoSetupTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    ASSERT_TRUE(sdk_test::TestCertificates::get().ok());
    zarvo::KestoTestOptions options;
    options.loopbackNames = {"right.test"};
    ASSERT_TRUE(zarvo::KestoTestEnvironment::setUp(options));
  }
  static void TearDownTestSuite() { zarvo::KestoTestEnvironment::tearDown(); }

  void SetUp() override {
    work_ = fs::temp_directory_path() / ("kesto-setup-" + std::to_string(getpid()) + "-" +
                                         ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::remove_all(work_);
    fs::create_directories(work_);
  }
  void TearDown() override { fs::remove_all(work_); }

  std::string In(const std::string& name) const { return (work_ / name).string(); }

  // Runs the program with the arguments; its exit status, and its standard error in *err.
  int Run(const std::string& arguments, std::string* err = nullptr) const {
    std::string command = std::string(KESTO_SETUP_PROGRAM) + " " + arguments + " >" + In("out.txt") + " 2>" +
                          In("err.txt") + " </dev/null";
    int status = std::system(command.c_str());
    if (err) *err = ReadAll(In("err.txt"));
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  }

  static std::string RootPem() { return sdk_test::TestCertificates::get().folder() + "/root.pem"; }
  static std::string Defaults(const std::string& home) {
    return home + "/Library/Preferences/com.zarvo.browser.plist";
  }
  static std::string Rules(const std::string& home) { return home + "/Documents/" + kKestoRulesFileName; }

  fs::path work_;
};

TEST_F(KestoSetupTest, TheClientOfTheWrittenHomeDialsTheProxyAndPassesItsChecks) {
  std::string proof = zarvo::KestoTestEnvironment::proof();
  TestProxyConfig config;
  config.proof = proof;
  const sdk_test::TestCertificates& certificates = sdk_test::TestCertificates::get();
  TestProxyServer proxy(config, TestProxyTLS{certificates.folder() + "/right-chain.pem",
                                             certificates.folder() + "/right.key"});
  ASSERT_TRUE(proxy.start());
  WriteAll(In("proof.hex"), Hex(proof) + "\n");
  std::string home = In("home");
  std::string err;
  ASSERT_EQ(Run("--home " + home + " --root " + RootPem() + " --proof " + In("proof.hex") + " --server right.test:" +
                    std::to_string(proxy.port()),
                &err),
            0)
      << err;

  // Owner-only: the secret is in the defaults.
  for (const std::string& file : {Defaults(home), Rules(home)}) EXPECT_EQ(Mode(file), 0600u) << file;
  for (const std::string& folder : {home, home + "/Documents", home + "/Library/Preferences"})
    EXPECT_EQ(Mode(folder), 0700u) << folder;

  // This process becomes a client of that home: its defaults (the test's registered root
  // and secret are forgotten with the old ones) and its rules file.
  ASSERT_TRUE(sdk::AppHome::setup(home, ""));
  sdk::UserDefaults::resetStandard();
  Settings::setInteger(CompressionModeKesto, kSettingsCompressionMode);
  std::vector<std::shared_ptr<sdk::SecCertificate>> roots = KestoConnectionData::kestoRootCerts();
  ASSERT_EQ(roots.size(), 1u);
  EXPECT_EQ(roots[0]->data(), certificates.certificate("root")->data());
  std::string rules = ReadAll(Rules(home));
  ASSERT_EQ(TrafficRouting_installKestoRules(reinterpret_cast<const uint8_t*>(rules.data()), int32_t(rules.size()),
                                             false),
            NVX_OK);
  KestoServerInfo::reset();
  for (uint16_t slot : {0, 1, 253, 254}) {
    std::shared_ptr<const KestoServerInfo> server = KestoServerInfo::infoForSlot(slot);
    EXPECT_EQ(server->host(), "right.test") << slot;
    EXPECT_EQ(server->port(), proxy.port()) << slot;
  }

  KestoConnectionData::registerInApplication();
  std::shared_ptr<KestoConnectionData> control;
  KestoConnectionData::thread()->perform(
      [&] {
        control = KestoConnectionData::kestoConnectionForSelector(KestoConnectionSelector::controlSelector(), true);
        control->connect();
      },
      true);
  EXPECT_TRUE(proxy.waitFor(
      [](const auto& logs) { return logs.size() == 1 && logs[0].correctAnswers == 1 && logs[0].wrongAnswers == 0; },
      15));
  KestoConnectionData::resetForTesting();
  sdk::UserDefaults::standard()->synchronize();  // nothing left to save once the home goes
}

TEST_F(KestoSetupTest, BadInputsAreNamedAndWriteNothing) {
  const sdk_test::TestCertificates& certificates = sdk_test::TestCertificates::get();
  std::string der = certificates.certificate("root")->data();
  WriteAll(In("root.der"), der);
  WriteAll(In("proof.bin"), std::string(kKestoProofLength, 'p'));
  WriteAll(In("short-proof"), std::string(kKestoProofLength - 1, 'p'));
  WriteAll(In("garbage.pem"), "this is not a certificate\n");
  std::string pem = ReadAll(RootPem());
  std::string damaged = pem;
  damaged[damaged.find('\n') + 10] = '*';
  WriteAll(In("damaged.pem"), damaged);
  WriteAll(In("key-only.pem"), ReadAll(certificates.folder() + "/right.key"));
  fs::create_directories(In("folder.pem"));

  // A home written once, from a DER root and a raw secret; bad runs must leave it as it is.
  std::string home = In("home");
  const std::string good = " --proof " + In("proof.bin") + " --server proxy.example:8443";
  ASSERT_EQ(Run("--home " + home + " --root " + In("root.der") + good), 0);
  std::string defaults = ReadAll(Defaults(home)), rules = ReadAll(Rules(home));
  ASSERT_FALSE(defaults.empty());
  ASSERT_FALSE(rules.empty());
  EXPECT_EQ(rules, kesto_setup::RulesBlob("proxy.example", 8443));

  struct Row {
    std::string arguments;
    int status;
    std::string words;
  } rows[] = {
      {"--proof " + In("proof.bin") + " --server proxy.example:8443", 2, "no root certificate: give --root CERT"},
      {"--root " + RootPem() + " --server proxy.example:8443", 2, "no secret: give --proof FILE"},
      {"--root " + RootPem() + " --proof " + In("proof.bin"), 2, "no server: give --server HOST:PORT"},
      {"--root " + RootPem() + " --proof " + In("proof.bin") + " --server proxy.example", 2, "names no port"},
      {"--root " + RootPem() + " --proof " + In("proof.bin") + " --server proxy.example:70000", 2,
       "names no port from 1 to 65535"},
      {"--root " + RootPem() + " --proof " + In("proof.bin") + " --server 'a b:1'", 2, "a host name holds only"},
      {"--root " + RootPem() + " --proof " + In("proof.bin") + " --server x:1 extra", 2, "unexpected argument extra"},
      {"--root", 2, "--root: the option needs a value"},
      {"--root " + In("missing.pem") + good, 1, "missing.pem: cannot be read (No such file or directory)"},
      {"--root " + In("folder.pem") + good, 1, "folder.pem: cannot be read ("},
      {"--root " + In("garbage.pem") + good, 1, "garbage.pem: is no certificate (neither PEM nor DER)"},
      {"--root " + In("damaged.pem") + good, 1, "damaged.pem: holds a PEM certificate that does not decode"},
      {"--root " + In("key-only.pem") + good, 1, "key-only.pem: holds no PEM certificate"},
      {"--root " + certificates.folder() + "/right-chain.pem" + good, 1,
       "holds 2 certificates; give the proxy's root alone"},
      {"--root " + RootPem() + " --proof " + In("short-proof") + " --server x:1", 1,
       "short-proof: holds no secret of 64 bytes"},
  };
  for (const Row& row : rows) {
    for (const std::string& target : {home, In("new-home")}) {
      std::string err;
      EXPECT_EQ(Run("--home " + target + " " + row.arguments, &err), row.status) << row.arguments << "\n" << err;
      EXPECT_NE(err.find(row.words), std::string::npos) << row.arguments << "\n" << err;
      EXPECT_EQ(err.find(std::string(kKestoProofLength, 'p')), std::string::npos) << "the secret was shown";
    }
    EXPECT_FALSE(fs::exists(In("new-home"))) << row.arguments;
    EXPECT_EQ(ReadAll(Defaults(home)), defaults) << row.arguments;
    EXPECT_EQ(ReadAll(Rules(home)), rules) << row.arguments;
  }
}

}  // namespace
