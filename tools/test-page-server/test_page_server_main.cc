// test-page-server: the test page server as a program, for trying the page client by
// hand. Every request is answered with the same document.
// The usage below says what it prints.
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <mutex>
#include <sstream>
#include <string>

#include "tools/cli/cli.h"
#include "vesk/params/quor_parameter_format.h"
#include "vesk/testing/test_page_server.h"

namespace {

// Reads the options into locals of main, opens the log files, then starts a server whose handler
// does the rest of the work. The handler captures those locals by reference and may run on several
// connection threads at once. The document and the deflate flag are left unchanged once it is set,
// while the two log streams are shared under one mutex. The main thread prints the addresses and
// then only waits, which keeps the captured locals alive.
const cli::Program kProgram(
    "test-page-server",
    "usage: test-page-server [--document FILE] [--deflate] [--log FILE] [--log-posts FILE]\n"
    "Serves the page client's protocol on 127.0.0.1 until it is stopped, answering every\n"
    "request with the same document (empty without --document). It prints one line, the\n"
    "addresses to put in a home's settings: \"socket://127.0.0.1:PORT http://127.0.0.1:PORT\".\n"
    "  --document FILE   the Vark document to answer with\n"
    "  --deflate         send it deflated\n"
    "  --log FILE        append the address each request asks for to FILE, a line each\n"
    "                    (\"-\" for a request without one)\n"
    "  --log-posts FILE  append the form body each request posts to FILE, a line each\n");

}  // namespace

int main(int argc, char** argv) {
  if (kProgram.helpAsked(argc, argv)) return cli::kExitSuccess;
  std::string document;
  bool deflate = false;
  std::string logPath, postsPath;
  for (int i = 1; i < argc; i++) {
    std::string file;
    bool missing = false;
    if (cli::Program::optionValue(argc, argv, &i, "--document", &file, &missing)) {
      if (missing) return kProgram.usageError("--document needs a file");
      std::ifstream in(file, std::ios::binary);
      if (!in) return kProgram.fail(file + ": cannot be read (" + strerror(errno) + ")");
      // The file is read once, here, so later edits to it are not served until a restart. An empty
      // file sets failbit on contents, but str() still gives an empty document.
      std::stringstream contents;
      contents << in.rdbuf();
      document = contents.str();
    } else if (cli::Program::optionValue(argc, argv, &i, "--log", &logPath, &missing)) {
      if (missing) return kProgram.usageError("--log needs a file");
    } else if (cli::Program::optionValue(argc, argv, &i, "--log-posts", &postsPath, &missing)) {
      if (missing) return kProgram.usageError("--log-posts needs a file");
    } else if (strcmp(argv[i], "--deflate") == 0) {
      deflate = true;
    } else {
      return kProgram.usageError(std::string(cli::IsOption(argv[i]) ? "unknown option " : "unexpected argument ") +
                                 argv[i]);
    }
  }
  // Opened only after the whole command line has been accepted, so a usage error creates no log
  // file. A stream left closed means that its option is off.
  std::ofstream log;
  if (!logPath.empty()) {
    log.open(logPath, std::ios::app);
    if (!log) return kProgram.fail(logPath + ": cannot be written (" + strerror(errno) + ")");
  }
  std::ofstream posts;
  if (!postsPath.empty()) {
    posts.open(postsPath, std::ios::app);
    if (!posts) return kProgram.fail(postsPath + ": cannot be written (" + strerror(errno) + ")");
  }
  std::mutex logLock;  // requests come in on each connection's own thread
  test_page_server::TestPageServer server;
  if (!server.ok()) return kProgram.fail("127.0.0.1: cannot listen (" + std::string(strerror(errno)) + ")");
  server.setHandler([&](test_page_server::Session& session, const test_page_server::Request& request) {
    if (log.is_open()) {
      const test_page_server::DecodedParameter* url = request.find(QUOR_PARAM_URL);
      std::lock_guard<std::mutex> hold(logLock);
      // std::endl flushes each line: a signal that ends the process runs no destructors, so
      // buffered lines would be lost.
      log << (url ? url->bytes : "-") << std::endl;
    }
    // An empty body is the client clearing the one the server holds, not a post.
    const test_page_server::DecodedParameter* body = request.find(QUOR_PARAM_POST_BODY);
    if (posts.is_open() && body && !body->bytes.empty()) {
      std::lock_guard<std::mutex> hold(logLock);
      posts << body->bytes << std::endl;
    }
    // Sent after the logging and outside the lock, so a slow response does not hold up other
    // threads' log lines.
    session.respond(request.channel, document,
                    deflate ? test_page_server::DataMode::kDeflated : test_page_server::DataMode::kPlain);
  });
  printf("%s %s\n", server.socketUrl().c_str(), server.httpUrl().c_str());
  // Into a pipe stdout is fully buffered, and main never returns to flush it.
  fflush(stdout);
  // pause() returns after a signal handler has run, hence the loop.
  for (;;) pause();
}
