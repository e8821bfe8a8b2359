// sql::Transaction: a transaction for a scope. One that is still open when the object
// goes is rolled back.
#pragma once

namespace sql {

class Connection;

class Transaction {
 public:
  explicit Transaction(Connection* connection) : connection_(connection) {}
  ~Transaction();
  Transaction(const Transaction&) = delete;
  Transaction& operator=(const Transaction&) = delete;

  bool is_open() const { return is_open_; }
  bool Begin();
  void Rollback();
  bool Commit();

 private:
  Connection* connection_;
  bool is_open_ = false;
};

}  // namespace sql
