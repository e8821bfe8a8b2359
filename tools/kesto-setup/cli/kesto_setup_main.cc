// kesto-setup: points the proxy client of a home at a compressing proxy
// (tools/kesto-setup/kesto_setup.h); the exit statuses are in the usage below.
#include <cstdio>
#include <string>
#include <vector>

#include "sdk/foundation/app_home.h"
#include "tools/cli/cli.h"
#include "tools/kesto-setup/kesto_setup.h"

namespace {

// Gathers a root certificate, a shared secret and a server address from the command line and
// writes them together into one home. Arguments pass through two stages: the launch folders are
// worked out first, then the remaining arguments are matched against a small table of options.
// Each input is parsed into one Setup value, and the home is written only when the whole value is
// filled. The helpers return an empty string for success and otherwise the reason.
const cli::Program kProgram("kesto-setup",
                            "usage: kesto-setup --root CERT --proof FILE --server HOST:PORT [--home DIR]\n"
                            "Points the Kesto mode of a home at a compressing proxy of your own: writes the proxy's\n"
                            "root certificate, which its chain must end in, the secret the client's challenge answer\n"
                            "proves, and the proxy's server into the home, readable by its owner alone.\n"
                            "  --root CERT         the root certificate, PEM or DER (one certificate)\n"
                            "  --proof FILE        the secret the proxy shares: 64 bytes, or 128 hexadecimal digits\n"
                            "  --server HOST:PORT  the proxy's TLS address ([ADDRESS]:PORT for IPv6)\n"
                            "  --home DIR          the home to write (else ZARVO_HOME, else ~/.local/share/zarvo)\n"
                            "The setup takes effect when zarvo next starts with that home in the Kesto mode.\n"
                            "Exit status: 0 when all was written; 1 when an input cannot be read or is not what it\n"
                            "must be, or the home cannot be written (then its files are as they were); 2 for bad\n"
                            "options.\n");

}  // namespace

int main(int argc, char** argv) {
  if (kProgram.helpAsked(argc, argv)) return cli::kExitSuccess;
  std::vector<std::string> arguments(argv + 1, argv + argc);
  sdk::AppHome::LaunchFolders folders;
  std::string why;
  // Takes the list by pointer because it must remove what it understands: --home is not in the
  // table below, so if it were left in the list it would be refused as an unknown option.
  if (!sdk::AppHome::foldersFromLaunch(&arguments, &folders, &why)) return kProgram.usageError(why);

  std::string root, proof, server;
  // Rebuilds the shape of argv, program name at index 0, because optionValue reads such an array.
  // The pointers lead into the strings of arguments, which must therefore stay unchanged while
  // rest is in use.
  std::vector<char*> rest{argv[0]};
  for (std::string& a : arguments) rest.push_back(a.data());
  int count = int(rest.size());
  for (int i = 1; i < count; i++) {
    struct {
      const char* name;
      std::string* value;
    } options[] = {{"--root", &root}, {"--proof", &proof}, {"--server", &server}};
    bool known = false;
    // Tries the names in turn until one matches. optionValue may advance i over a separate value,
    // so the search has to stop at the match and not test the next name at the new position.
    for (auto& option : options) {
      bool missing = false;
      if (!cli::Program::optionValue(count, rest.data(), &i, option.name, option.value, &missing)) continue;
      if (missing) return kProgram.usageError(std::string(option.name) + ": the option needs a value");
      known = true;
      break;
    }
    // There are no operands, so whatever matched no name is refused; only the wording differs, as
    // "--rot" is an unknown option and "root.pem" an unexpected argument.
    if (!known)
      return kProgram.usageError((cli::IsOption(rest[i]) ? "unknown option " : "unexpected argument ") +
                                 std::string(rest[i]));
  }
  // An option given with an empty value was already refused above, so an empty string here means
  // that the option was absent.
  if (root.empty()) return kProgram.usageError("no root certificate: give --root CERT");
  if (proof.empty()) return kProgram.usageError("no secret: give --proof FILE");
  if (server.empty()) return kProgram.usageError("no server: give --server HOST:PORT");

  kesto_setup::Setup setup;
  // The server is checked before the files are read because it is part of the command line: a bad
  // one exits 2 with the usage, while a bad file exits 1.
  if (std::string error = kesto_setup::ParseServer(server, &setup.host, &setup.port); !error.empty())
    return kProgram.usageError("--server: " + error);
  if (std::string error = kesto_setup::ReadRoot(root, &setup.rootDer); !error.empty())
    return kProgram.fail(root + ": " + error);
  if (std::string error = kesto_setup::ReadProof(proof, &setup.proof); !error.empty())
    return kProgram.fail(proof + ": " + error);

  // Only now, with every input good, is the home looked at (and made once its files are).
  if (std::string error = kesto_setup::Write(setup, folders.home, folders.bundle); !error.empty())
    return kProgram.fail(error);
  std::printf("kesto-setup: %s now dials %s:%u\n", folders.home.c_str(), setup.host.c_str(), unsigned(setup.port));
  return cli::kExitSuccess;
}
