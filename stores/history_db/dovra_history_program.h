// DovraHistoryProgram: the bytecode program as HistoryDB calls it. HistoryDB registers its
// suggestion source with the program and moves the program's older history into the
// history store once; those calls go through this interface, which the VM native
// interface implements over the program's exports and installs at start-up, before
// HistoryDB is set up.
//
// Main thread only, like every call into the program. A call that fails inside the
// program throws (the VM's exception); callers catch it. Texts are UTF-8; a null string
// of the program comes back empty.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "stores/suggestion/suggestion_provider.h"

class DovraHistoryProgram {
 public:
  virtual ~DovraHistoryProgram() = default;

  // Wraps the provider as the program's native suggestion source number `source`, which
  // takes it over, and registers that source with the program
  // (nativeui_suggestions_api_addNativeSuggestionProvider).
  virtual void addNativeSuggestionProvider(std::unique_ptr<zarvo::SuggestionProvider> provider, int source) = 0;

  // The ids of the program's history entries in its time order; nullopt when the program
  // answered null.
  virtual std::optional<std::vector<int32_t>> nativeui_history_api_getEntriesByTime() = 0;
  virtual std::string nativeui_history_api_getURL(int32_t id) = 0;
  // Milliseconds since 1970-01-01 UTC.
  virtual int64_t nativeui_history_api_getTimestamp(int32_t id) = 0;
  // Seconds.
  virtual int32_t nativeui_history_api_getAverageInterval(int32_t id) = 0;
  virtual std::string nativeui_history_api_getTypedURL(int32_t id) = 0;
  virtual std::string nativeui_history_api_getTitle(int32_t id) = 0;
  // Empties the program's history.
  virtual void nativeui_history_api_clearHistory() = 0;

  // The process's program; null until one is installed. Main thread.
  static void install(std::shared_ptr<DovraHistoryProgram> program);
  static std::shared_ptr<DovraHistoryProgram> installed();
};
