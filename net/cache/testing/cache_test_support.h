// Helpers of the cache's tests: responses to store, and the database read through the
// sqlite3 tool (another reader than the storage's own connection).
#pragma once

#include <stdio.h>

#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "net/cache/disk_storage.h"
#include "net/loading/url_response_zarvo.h"
#include "sdk/foundation/app_home.h"
#include "sdk/foundation/run_loop.h"
#include "sdk/foundation/url_response.h"
#include "sdk/foundation/user_defaults.h"

namespace zarvo::cache_test {

inline sdk::URL url(const std::string& text) { return sdk::URL::URLWithString(text); }

// An HTTP response for the URL with the body; `proxied` marks it as the proxy does.
inline std::shared_ptr<const sdk::CachedURLResponse> response(
    const std::string& address, std::string body, sdk::URLCacheStoragePolicy policy = sdk::kURLCacheStorageAllowed,
    bool proxied = false) {
  sdk::HTTPHeaderFields fields{{"Content-Type", "text/html; charset=utf-8"}};
  if (proxied) fields.setValue(kKestoMarkerHeader, kKestoMarkerHeader);
  auto http = std::make_shared<sdk::HTTPURLResponse>(url(address), 200, "HTTP/1.1", std::move(fields));
  return std::make_shared<sdk::CachedURLResponse>(std::move(http), std::move(body), sdk::Value(), policy);
}

// The output of the sqlite3 tool run with the argument on the file.
inline std::string sqlite3Tool(const std::string& path, const std::string& argument) {
  std::string command = "sqlite3 '" + path + "' \"" + argument + "\" 2>&1";
  FILE* pipe = popen(command.c_str(), "r");
  if (!pipe) return "popen failed";
  std::string out;
  char buffer[4096];
  size_t n;
  while ((n = fread(buffer, 1, sizeof buffer, pipe)) > 0) out.append(buffer, n);
  pclose(pipe);
  return out;
}

// The lines of a query's output, in the query's order.
inline std::vector<std::string> rows(const std::string& path, const std::string& sql) {
  std::string out = sqlite3Tool(path, sql);
  std::vector<std::string> lines;
  size_t start = 0;
  for (size_t end; (end = out.find('\n', start)) != std::string::npos; start = end + 1)
    lines.push_back(out.substr(start, end - start));
  return lines;
}

// A fresh home for every test; the main queue is drained at the end so that no task of a
// test runs in the next one.
class CacheTest : public testing::Test {
 protected:
  void SetUp() override {
    sdk::AppHome::setupTemporary();
    sdk::UserDefaults::resetStandard();
  }
  void TearDown() override { drainMainQueue(); }
  static void drainMainQueue() { sdk::RunLoop::main().runUntilIdle(); }
  static std::string databasePath(const std::string& name) { return DiskStorage::folder() + "/" + name; }
};

}  // namespace zarvo::cache_test
