// kesto-setup end to end: the program writes a home, and the proxy client reading that
// home dials the test proxy, accepts its chain by the written root and answers its
// challenge with the written secret. Bad inputs are named and write nothing.
#include "tools/kesto-setup/kesto_setup.h"

#include <sys/stat.h>
#include <sys/wait.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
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
#include "sdk/foundation/testing/foreign_folder.h"
#include "sdk/foundation/file_rename_seam.h"
#include "sdk/foundation/thread.h"
#include "sdk/foundation/user_defaults.h"
#include "sdk/foundation/value.h"
#include "sdk/security/testing/test_certificates.h"
#include "services/shell/settings.h"

namespace {

namespace fs = std::filesystem;

// A file that cannot be opened reads as an empty string, the same as an empty file, so a
// before-and-after comparison proves something only once the first reading is known not to be
// empty.
std::string ReadAll(const std::string& path) {
  std::ifstream file(path, std::ios::binary);
  return std::string((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
}

// The stream is a temporary, closed at the end of the statement, so the bytes are in the file
// before a program started on the next line reads it. The parent folder has to exist already.
void WriteAll(const std::string& path, const std::string& bytes) { std::ofstream(path, std::ios::binary) << bytes; }

// Gives the permission bits alone, and 0 for a path that cannot be examined, so that a missing
// file fails a comparison with 0600 or 0700.
unsigned Mode(const std::string& path) {
  struct stat st {};
  return stat(path.c_str(), &st) == 0 ? unsigned(st.st_mode & 0777) : 0;
}

// High half of each byte first, the order in which ReadProof joins two digits: 0xA5 becomes "a5".
// The loop variable is unsigned because a negative char would index before kDigits.
std::string Hex(const std::string& bytes) {
  static const char kDigits[] = "0123456789abcdef";
  std::string text;
  for (unsigned char c : bytes) text += {kDigits[c >> 4], kDigits[c & 15]};
  return text;
}

// The proxy client's test environment is shared by the whole suite, while each test gets a work
// folder of its own, removed afterwards.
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
    // The process id and the test's name keep runs side by side out of each other's folder; what
    // an earlier process with the same id left there is cleared first.
    work_ = fs::temp_directory_path() / ("kesto-setup-" + std::to_string(getpid()) + "-" +
                                         ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::remove_all(work_);
    fs::create_directories(work_);
  }
  void TearDown() override { fs::remove_all(work_); }

  std::string In(const std::string& name) const { return (work_ / name).string(); }

  // Runs the program with the arguments; its exit status, and its standard error in *err.
  int Run(const std::string& arguments, std::string* err = nullptr) const {
    // The arguments reach the shell as they are, so a caller quotes whatever holds a space, as the
    // row with 'a b:1' does. Standard input is /dev/null, so the program cannot wait on a
    // terminal.
    std::string command = std::string(KESTO_SETUP_PROGRAM) + " " + arguments + " >" + In("out.txt") + " 2>" +
                          In("err.txt") + " </dev/null";
    int status = std::system(command.c_str());
    if (err) *err = ReadAll(In("err.txt"));
    // std::system returns a wait status, not an exit code. A shell that did not exit normally
    // gives -1, which no test expects.
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  }

  static std::string RootPem() { return sdk_test::TestCertificates::get().folder() + "/root.pem"; }
  // Spelled out rather than taken from AppHome's layout, so a change in where Write puts the
  // settings shows up as a failing test.
  static std::string Defaults(const std::string& home) { return home + "/Library/Preferences/com.zarvo.browser.plist"; }
  static std::string Rules(const std::string& home) { return home + "/Documents/" + kKestoRulesFileName; }

  fs::path work_;
};

TEST_F(KestoSetupTest, TheClientOfTheWrittenHomeDialsTheProxyAndPassesItsChecks) {
  // One secret serves both ends: the proxy gets it raw, the program gets it as digits with a line
  // break. A right answer therefore also proves ReadProof's decoding.
  std::string proof = zarvo::KestoTestEnvironment::proof();
  TestProxyConfig config;
  config.proof = proof;
  const sdk_test::TestCertificates& certificates = sdk_test::TestCertificates::get();
  TestProxyServer proxy(config,
                        TestProxyTLS{certificates.folder() + "/right-chain.pem", certificates.folder() + "/right.key"});
  // The proxy is started first because its port goes into the program's arguments below.
  ASSERT_TRUE(proxy.start());
  WriteAll(In("proof.hex"), Hex(proof) + "\n");
  std::string home = In("home");
  std::string err;
  ASSERT_EQ(Run("--home " + home + " --root " + RootPem() + " --proof " + In("proof.hex") +
                    " --server right.test:" + std::to_string(proxy.port()),
                &err),
            0)
      << err;

  // Owner-only: the secret is in the defaults.
  for (const std::string& file : {Defaults(home), Rules(home)}) EXPECT_EQ(Mode(file), 0600u) << file;
  // Modes are read with stat on the finished home, so they cover both the folders the setup made
  // and the files moved into place.
  for (const std::string& folder : {home, home + "/Documents", home + "/Library/Preferences"})
    EXPECT_EQ(Mode(folder), 0700u) << folder;

  // This process becomes a client of that home: its defaults (the test's registered root
  // and secret are forgotten with the old ones) and its rules file.
  ASSERT_TRUE(sdk::AppHome::setup(home, ""));
  sdk::UserDefaults::resetStandard();
  // Set after the reset, since a value set earlier would go with the old defaults.
  Settings::setInteger(CompressionModeKesto, kSettingsCompressionMode);
  std::vector<std::shared_ptr<sdk::SecCertificate>> roots = KestoConnectionData::kestoRootCerts();
  // Exactly one root, so the chain accepted further down is judged by the certificate from the
  // home and not by one registered earlier.
  ASSERT_EQ(roots.size(), 1u);
  EXPECT_EQ(roots[0]->data(), certificates.certificate("root")->data());
  std::string rules = ReadAll(Rules(home));
  // The bytes from disk go through the client's own reader, which shows that it accepts the layout
  // RulesBlob puts together by hand.
  ASSERT_EQ(
      TrafficRouting_installKestoRules(reinterpret_cast<const uint8_t*>(rules.data()), int32_t(rules.size()), false),
      NVX_OK);
  // Follows the install, so that the lookups below go by the new rules.
  KestoServerInfo::reset();
  // RulesBlob writes entries for slots 1 and 0 only; 253 and 254 have none and are expected to
  // come out at the same server.
  for (uint16_t slot : {0, 1, 253, 254}) {
    std::shared_ptr<const KestoServerInfo> server = KestoServerInfo::infoForSlot(slot);
    EXPECT_EQ(server->host(), "right.test") << slot;
    EXPECT_EQ(server->port(), proxy.port()) << slot;
  }

  KestoConnectionData::registerInApplication();
  std::shared_ptr<KestoConnectionData> control;
  // The connection is made and started on the client's own thread. The lambda holds control by
  // reference, so it has to have run before this test returns.
  KestoConnectionData::thread()->perform(
      [&] {
        control = KestoConnectionData::kestoConnectionForSelector(KestoConnectionSelector::controlSelector(), true);
        control->connect();
      },
      true);
  // One connection with one right answer and no wrong one: the written root, secret, host and port
  // have all been used together.
  EXPECT_TRUE(proxy.waitFor(
      [](const auto& logs) { return logs.size() == 1 && logs[0].correctAnswers == 1 && logs[0].wrongAnswers == 0; },
      15));
  // Done while the proxy, a local of this test, still stands.
  KestoConnectionData::resetForTesting();
  sdk::UserDefaults::standard()->synchronize();  // nothing left to save once the home goes
}

TEST_F(KestoSetupTest, BadInputsAreNamedAndWriteNothing) {
  const sdk_test::TestCertificates& certificates = sdk_test::TestCertificates::get();
  std::string der = certificates.certificate("root")->data();
  WriteAll(In("root.der"), der);
  // 'p' is no hexadecimal digit, so this file is read as a raw secret, and so is the one a byte
  // shorter. 'a' is a digit, so half-hex takes the other path in ReadProof and counts as 32 bytes.
  WriteAll(In("proof.bin"), std::string(kKestoProofLength, 'p'));
  WriteAll(In("short-proof"), std::string(kKestoProofLength - 1, 'p'));
  WriteAll(In("half-hex"), std::string(kKestoProofLength, 'a'));
  // Without "-----BEGIN" at its start the file skips the PEM path and is refused by the DER
  // reading.
  WriteAll(In("garbage.pem"), "this is not a certificate\n");
  std::string pem = ReadAll(RootPem());
  std::string damaged = pem;
  // Ten characters past the first line break lies in the encoded body, where '*' is not allowed.
  // The BEGIN line stays whole, so the block is found and then fails to decode, instead of passing
  // for the end of the text.
  damaged[damaged.find('\n') + 10] = '*';
  WriteAll(In("damaged.pem"), damaged);
  // Starts like PEM but holds a key: the reader passes over it, reaches the end without damage and
  // leaves the list of certificates empty.
  WriteAll(In("key-only.pem"), ReadAll(certificates.folder() + "/right.key"));
  fs::create_directories(In("folder.pem"));

  // A home written once, from a DER root and a raw secret; bad runs must leave it as it is.
  std::string home = In("home");
  const std::string good = " --proof " + In("proof.bin") + " --server proxy.example:8443";
  ASSERT_EQ(Run("--home " + home + " --root " + In("root.der") + good), 0);
  std::string defaults = ReadAll(Defaults(home)), rules = ReadAll(Rules(home));
  // Both checks guard the loop below, where two missing files would otherwise compare as equal.
  ASSERT_FALSE(defaults.empty());
  ASSERT_FALSE(rules.empty());
  // For "proxy.example" (13 characters) the rules take 49 bytes: 1 for the count, 23 for each of
  // two servers, 2 for the absent rules.
  EXPECT_EQ(rules, kesto_setup::RulesBlob("proxy.example", 8443));

  // Status 2 stands for arguments that are missing or malformed, 1 for a named file that cannot be
  // read or whose content is refused. The words are a piece of standard error, not all of it.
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
      // 64 bytes, but hexadecimal digits: a secret of 32 bytes, which no proxy would take.
      {"--root " + RootPem() + " --proof " + In("half-hex") + " --server x:1", 1,
       "half-hex: holds no secret of 64 bytes (or 128 hexadecimal digits); it holds 64 hexadecimal digits"},
  };
  for (const Row& row : rows) {
    // Each row runs against a finished home, which must keep its bytes, and against one that does
    // not exist, which must not appear.
    for (const std::string& target : {home, In("new-home")}) {
      std::string err;
      EXPECT_EQ(Run("--home " + target + " " + row.arguments, &err), row.status) << row.arguments << "\n" << err;
      EXPECT_NE(err.find(row.words), std::string::npos) << row.arguments << "\n" << err;
      // The needle is the whole content of proof.bin, so an error that echoes the secret fails
      // here.
      EXPECT_EQ(err.find(std::string(kKestoProofLength, 'p')), std::string::npos) << "the secret was shown";
    }
    EXPECT_FALSE(fs::exists(In("new-home"))) << row.arguments;
    EXPECT_EQ(ReadAll(Defaults(home)), defaults) << row.arguments;
    EXPECT_EQ(ReadAll(Rules(home)), rules) << row.arguments;
  }
}

// A home whose own files refuse the setup is left exactly as it was: no folder is made
// before the files in it have been read and found good.
TEST_F(KestoSetupTest, AHomeWhoseFilesRefuseTheSetupGetsNoFolderEither) {
  WriteAll(In("proof.bin"), std::string(kKestoProofLength, 'p'));
  // These inputs are good in themselves, so a refusal can only come from the home's own files.
  const std::string inputs = " --root " + RootPem() + " --proof " + In("proof.bin") + " --server x.example:1";
  struct Row {
    const char* what;
    // Makes only the folders its odd file needs, so any other folder the program added would show
    // in the tree. The rules row has no settings file, which Write takes as empty settings before
    // it goes on to read the rules.
    std::function<void(const std::string& home)> make;
    std::string words;
  } rows[] = {
      {"settings that are no property list",
       [](const std::string& home) {
         fs::create_directories(fs::path(Defaults(home)).parent_path());
         WriteAll(Defaults(home), "not a property list");
       },
       "com.zarvo.browser.plist: "},
      {"settings that are a folder", [](const std::string& home) { fs::create_directories(Defaults(home)); },
       "com.zarvo.browser.plist: is a folder"},
      {"a rules file that is a folder", [](const std::string& home) { fs::create_directories(Rules(home)); },
       std::string(kKestoRulesFileName) + ": is a folder"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.what);
    // The row's index names the home (home-0, home-1, home-2); this works because row refers into
    // the array and is not a copy.
    const std::string home = In(std::string("home-") + std::to_string(&row - rows));
    row.make(home);
    const std::string before = sdk_test::TreeOf(home);
    std::string err;
    EXPECT_EQ(Run("--home " + home + inputs, &err), 1) << err;
    EXPECT_NE(err.find(row.words), std::string::npos) << err;
    // The plain ending, not the one that lists folders made, shows that Write returned before it
    // set up the home.
    EXPECT_NE(err.find("; nothing in the home was changed"), std::string::npos) << err;
    EXPECT_EQ(sdk_test::TreeOf(home), before);
  }
}

TEST_F(KestoSetupTest, ASecretIsSixtyFourBytesOrOneHundredTwentyEightHexadecimalDigits) {
  std::string raw;
  // 37 is odd, so the 64 values all differ, and some lie above 0x7F. The first byte is 5, no digit
  // character, so the file counts as raw.
  for (size_t i = 0; i < kKestoProofLength; ++i) raw.push_back(char(i * 37 + 5));
  const std::string hex = Hex(raw);
  std::string upper = hex;
  for (char& c : upper) c = char(std::toupper(static_cast<unsigned char>(c)));
  std::string rawNewline = raw;
  // ReadProof strips the line break from a copy used for the digit test; the raw secret is
  // returned from the untouched bytes.
  rawNewline.back() = '\n';  // a raw secret may end in any byte

  // One LF and then one CR are dropped, no more: 128 digits with two line breaks keep an LF, are
  // no longer all digits and are reported as 130 bytes. Every row stays below ReadProof's reading
  // limit of 256 bytes (4 * 64).
  struct Row {
    const char* what;
    std::string bytes;
    std::string secret;  // empty: refused
    std::string words;
  } rows[] = {
      {"raw bytes", raw, raw, ""},
      {"raw bytes ending in a line break", rawNewline, rawNewline, ""},
      {"digits", hex, raw, ""},
      {"digits and a line break", hex + "\n", raw, ""},
      {"digits and CR LF", hex + "\r\n", raw, ""},
      {"capital digits", upper + "\n", raw, ""},
      {"64 digits", hex.substr(0, 64), "", "it holds 64 hexadecimal digits"},
      {"64 digits and a line break", hex.substr(0, 64) + "\n", "", "it holds 64 hexadecimal digits"},
      {"63 digits and a line break", hex.substr(0, 63) + "\n", "", "it holds 63 hexadecimal digits"},
      {"127 digits", hex.substr(0, 127), "", "it holds 127 hexadecimal digits"},
      {"130 digits", hex + "00", "", "it holds 130 hexadecimal digits"},
      {"digits and two line breaks", hex + "\n\n", "", "it holds 130 bytes"},
      {"digits and a stray letter", hex.substr(0, 127) + "g", "", "it holds 128 bytes"},
      {"65 raw bytes", raw + "x", "", "it holds 65 bytes"},
      {"empty", "", "", "it holds 0 bytes"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.what);
    WriteAll(In("secret"), row.bytes);
    std::string secret;
    std::string why = kesto_setup::ReadProof(In("secret"), &secret);
    if (row.secret.empty()) {
      EXPECT_NE(why.find("holds no secret of 64 bytes (or 128 hexadecimal digits); " + row.words), std::string::npos)
          << why;
      // ReadProof assigns its result only on success, so a refused file leaves the caller's string
      // alone.
      EXPECT_TRUE(secret.empty());
    } else {
      EXPECT_EQ(why, "");
      EXPECT_EQ(secret, row.secret);
    }
  }
}

// A file of the home that cannot be written leaves both files as they were, and the
// error names it and the system's reason.
TEST_F(KestoSetupTest, AHomeThatCannotTakeTheSettingsKeepsItsOldSetup) {
  WriteAll(In("proof.bin"), std::string(kKestoProofLength, 'p'));
  const std::string home = In("home");
  const std::string inputs = " --root " + RootPem() + " --proof " + In("proof.bin");
  ASSERT_EQ(Run("--home " + home + inputs + " --server old.example:8443"), 0);
  // Settings of the person's own, which the setup keeps and which make the settings file
  // larger than the rules file.
  {
    sdk::Value settings;
    ASSERT_TRUE(sdk::PropertyList::readFile(Defaults(home), &settings));
    // 8192 bytes put the settings above the size limit used below, while the rules for
    // "new.example" take only 45.
    settings.set("Padding", sdk::Value(std::string(8192, 'x')));
    ASSERT_TRUE(sdk::PropertyList::writeFile(Defaults(home), settings, sdk::PropertyList::Format::kBinary, 0600));
  }
  const std::string defaults = ReadAll(Defaults(home)), rules = ReadAll(Rules(home));
  // Takes in every name in the two folders, since temporaries are written beside their files.
  // Sorted because a directory iterator promises no order.
  auto listing = [&] {
    std::vector<std::string> names;
    for (const std::string& folder : {home + "/Documents", home + "/Library/Preferences"})
      for (const auto& entry : fs::directory_iterator(folder)) names.push_back(entry.path().string());
    std::sort(names.begin(), names.end());
    return names;
  };
  const std::vector<std::string> before = listing();

  struct Row {
    const char* what;
    // ulimit -f counts blocks of 512 or 1024 bytes depending on the shell, so 4 means at most 4096
    // bytes. Ignoring XFSZ carries over exec and turns the signal that would kill the program into
    // a write failing with EFBIG.
    std::string prefix;  // run before the program by the shell
    std::string words;
  } rows[] = {
      // The file system takes the small rules file but not the settings file: the rules
      // must not go in alone.
      {"a file size limit", "trap '' XFSZ; ulimit -f 4; ",
       Defaults(home) + ": cannot be written (" + strerror(EFBIG) + "); nothing in the home was changed"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.what);
    // Run puts the program first, so the command is built here. exec makes the inner shell's
    // status the program's own, and the redirections belong to the outer shell, outside the limit.
    std::string command = "sh -c \"" + row.prefix + "exec " + std::string(KESTO_SETUP_PROGRAM) + " --home " + home +
                          inputs + " --server new.example:9443\" >" + In("out.txt") + " 2>" + In("err.txt");
    int status = std::system(command.c_str());
    std::string err = ReadAll(In("err.txt"));
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 1) << status << "\n" << err;
    EXPECT_NE(err.find(row.words), std::string::npos) << err;
    EXPECT_EQ(ReadAll(Rules(home)), rules) << "the rules changed without the settings";
    EXPECT_EQ(ReadAll(Defaults(home)), defaults);
    EXPECT_EQ(listing(), before) << "a temporary was left";
  }

  // A settings file that is a folder is reported and written over by nothing.
  const std::string moved = In("settings-aside");
  // The real settings are set aside, not deleted, because the last part of the test checks that
  // they are kept.
  fs::rename(Defaults(home), moved);
  fs::create_directories(Defaults(home));
  std::string err;
  EXPECT_EQ(Run("--home " + home + inputs + " --server new.example:9443", &err), 1);
  EXPECT_NE(err.find(Defaults(home) + ": is a folder"), std::string::npos) << err;
  EXPECT_EQ(ReadAll(Rules(home)), rules);
  EXPECT_TRUE(fs::is_directory(Defaults(home)));
  // Removes only an empty folder, and must come before the rename, which cannot put a file over a
  // folder.
  fs::remove(Defaults(home));
  fs::rename(moved, Defaults(home));

  // Once the home can take it, the setup replaces the server and keeps the person's settings.
  ASSERT_EQ(Run("--home " + home + inputs + " --server new.example:9443", &err), 0) << err;
  EXPECT_EQ(ReadAll(Rules(home)), kesto_setup::RulesBlob("new.example", 9443));
  sdk::Value settings;
  ASSERT_TRUE(sdk::PropertyList::readFile(Defaults(home), &settings));
  // Write loads the existing dictionary and sets just two keys in it, so the padding comes
  // through.
  EXPECT_EQ(settings["Padding"].string(), std::string(8192, 'x'));
  EXPECT_EQ(settings[kKestoChallengeProofKey].data().size(), kKestoProofLength);
  EXPECT_EQ(Mode(Defaults(home)), 0600u);
}

// The last step failing: the rules file has taken its place when the settings file cannot
// take its own (its rename fails). The old rules go back byte for byte (or the new ones go,
// when the home had none), so that the message's "nothing in the home was changed" holds.
TEST_F(KestoSetupTest, ASettingsFileThatCannotTakeItsPlacePutsTheOldRulesBack) {
  WriteAll(In("proof.bin"), std::string(kKestoProofLength, 'p'));
  kesto_setup::Setup setup;
  ASSERT_EQ(kesto_setup::ReadRoot(RootPem(), &setup.rootDer), "");
  // Differs from the 'p' secret already in the home, so settings replaced by mistake would show in
  // the comparison of bytes.
  setup.proof = std::string(kKestoProofLength, 'q');
  setup.host = "new.example";
  setup.port = 9443;
  // Write sets up the home it is given for this whole process, so the current one is remembered
  // and set again at the end.
  const std::string savedHome = sdk::AppHome::home(), savedBundle = sdk::AppHome::bundle(),
                    savedIdentifier = sdk::AppHome::bundleIdentifier();
  // The two rounds take the two ways back in Write: the old bytes written again, or the new file
  // removed.
  for (bool hadRules : {true, false}) {
    SCOPED_TRACE(hadRules ? "a home with rules" : "a home without rules");
    const std::string home = In(hadRules ? "with-rules" : "without-rules");
    // This run also makes every folder, so the later error ends with the plain "nothing in the
    // home was changed" and lists none.
    ASSERT_EQ(Run("--home " + home + " --root " + RootPem() + " --proof " + In("proof.bin") +
                  " --server old.example:8443"),
              0);
    if (!hadRules) fs::remove(Rules(home));
    const std::string defaults = ReadAll(Defaults(home)), rules = ReadAll(Rules(home));
    auto listing = [&] {
      std::vector<std::string> names;
      for (const std::string& folder : {home + "/Documents", home + "/Library/Preferences"})
        for (const auto& entry : fs::directory_iterator(folder)) names.push_back(entry.path().string());
      std::sort(names.begin(), names.end());
      return names;
    };
    const std::vector<std::string> before = listing();

    // Only renames onto the settings path fail; the rules are committed first and do get into
    // place. The failure is set within this process, which is why Write is called directly here
    // and not through Run.
    sdk::FailRenamesForTesting(Defaults(home), EIO);
    const std::string error = kesto_setup::Write(setup, home, savedBundle);
    // Cleared before any check, so that neither the next round's setup nor a later test meets the
    // failure.
    sdk::FailRenamesForTesting("", 0);
    EXPECT_EQ(error, Defaults(home) + ": cannot be written (" + strerror(EIO) + "); nothing in the home was changed");
    if (hadRules)
      EXPECT_EQ(ReadAll(Rules(home)), rules) << "the old rules are not back";
    else
      EXPECT_FALSE(fs::exists(Rules(home))) << "the new rules stayed without their settings";
    EXPECT_EQ(ReadAll(Defaults(home)), defaults);
    EXPECT_EQ(listing(), before) << "a temporary was left";
  }
  // With no earlier home there is nothing to go back to.
  if (!savedHome.empty()) sdk::AppHome::setup(savedHome, savedBundle, savedIdentifier);
}

}  // namespace
