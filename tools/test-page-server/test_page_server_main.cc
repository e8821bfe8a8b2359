// test-page-server: the test page server as a program, for trying the page client by
// hand. Every request is answered with the same document.
//
//   test-page-server [--document FILE] [--deflate]
//
// It prints the port it listens on (127.0.0.1, chosen by the system) and serves until it
// is stopped.
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>

#include "vesk/testing/test_page_server.h"

int main(int argc, char** argv) {
  std::string document;
  bool deflate = false;
  for (int i = 1; i < argc; i++) {
    if (strcmp(argv[i], "--document") == 0 && i + 1 < argc) {
      std::ifstream in(argv[++i], std::ios::binary);
      if (!in) {
        fprintf(stderr, "test-page-server: cannot read %s\n", argv[i]);
        return 1;
      }
      std::stringstream contents;
      contents << in.rdbuf();
      document = contents.str();
    } else if (strcmp(argv[i], "--deflate") == 0) {
      deflate = true;
    } else {
      fprintf(stderr, "usage: test-page-server [--document FILE] [--deflate]\n");
      return 2;
    }
  }
  test_page_server::TestPageServer server;
  if (!server.ok()) {
    fprintf(stderr, "test-page-server: cannot listen on 127.0.0.1\n");
    return 1;
  }
  server.setHandler([&](test_page_server::Session& session, const test_page_server::Request& request) {
    session.respond(request.channel, document,
                    deflate ? test_page_server::DataMode::kDeflated : test_page_server::DataMode::kPlain);
  });
  printf("%s %s\n", server.socketUrl().c_str(), server.httpUrl().c_str());
  fflush(stdout);
  for (;;) pause();
}
