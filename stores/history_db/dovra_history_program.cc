/*
 * Keeps the process's one installed program in a function-local static, built on first use;
 * installing again replaces this owner's reference.
 */
#include "stores/history_db/dovra_history_program.h"

#include <utility>

namespace {

std::shared_ptr<DovraHistoryProgram>& Installed() {
  static std::shared_ptr<DovraHistoryProgram> program;
  return program;
}

}  // namespace

void DovraHistoryProgram::install(std::shared_ptr<DovraHistoryProgram> program) { Installed() = std::move(program); }

std::shared_ptr<DovraHistoryProgram> DovraHistoryProgram::installed() { return Installed(); }
