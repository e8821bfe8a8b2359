/*
 * Forwards begin, commit and rollback to the connection, with is_open_ as the gate: a second
 * Begin, or a Commit with nothing open, returns false without reaching the connection.
 */
#include "sdk/sql/transaction.h"

#include "sdk/sql/connection.h"

namespace sql {

Transaction::~Transaction() {
  if (is_open_) connection_->RollbackTransaction();
}

bool Transaction::Begin() {
  if (is_open_) return false;
  is_open_ = connection_->BeginTransaction();
  return is_open_;
}

void Transaction::Rollback() {
  if (!is_open_) return;
  is_open_ = false;
  connection_->RollbackTransaction();
}

bool Transaction::Commit() {
  if (!is_open_) return false;
  is_open_ = false;
  return connection_->CommitTransaction();
}

}  // namespace sql
