// OpenSSL for the whole life of the process.
//
// By default libcrypto frees its tables (locks, the random generator, fetched algorithms)
// in an exit handler of its own. Threads of ours live for the process and are never
// joined (the URL loading thread and the proxy's connection thread among them): when one
// of them is inside OpenSSL, or starts a handshake or asks for random bytes, while the
// main thread runs exit(), it uses what that handler has just freed and the process dies
// after its work is done. So the handler is never installed: the system reclaims the
// memory at exit as it does every other process-wide object's.
//
// The option counts only when given before any other OpenSSL call, so it is given while
// the program loads, before main() and before any static object is made. The symbol is
// kept by a link option of the library (see CMakeLists.txt): nothing else refers to it.

#include <openssl/crypto.h>

extern "C" __attribute__((constructor(101), used)) void ZarvoKeepOpenSSLForTheProcess() {
  OPENSSL_init_crypto(OPENSSL_INIT_NO_ATEXIT, nullptr);
}
