/*
 * Exercises Bind by running the resulting callbacks and watching their effects on small helper
 * objects. Counters show whether a call arrived and with which arguments, while flags set in
 * destructors show when bound objects are released. Together the tests cover argument order, weak,
 * retained and unretained receivers, ownership wrappers and callback identity.
 */
#include "sdk/base/bind.h"

#include <memory>
#include <string>

#include <gtest/gtest.h>

#include "sdk/base/ref_counted.h"
#include "sdk/base/weak_ptr.h"

namespace base {
namespace {

class Counter {
 public:
  void Add(int n) { total += n; }
  int AddAndGet(int n) { return total += n; }
  void Concat(const std::string& a, std::string b) { text += a + b; }
  int total = 0;
  std::string text;
};

class Counted : public RefCounted<Counted> {
 public:
  explicit Counted(bool* deleted) : deleted_(deleted) {}
  void Touch() { ++touches; }
  int touches = 0;

 private:
  friend class RefCounted<Counted>;
  // Private, so that only the reference count can destroy the object; the flag outlives it and
  // records that moment.
  ~Counted() { *deleted_ = true; }
  bool* deleted_;
};

struct DeleteFlag {
  explicit DeleteFlag(bool* flag) : flag(flag) {}
  ~DeleteFlag() { *flag = true; }
  bool* flag;
};

int Sum3(int a, int b, int c) { return a + b + c; }
int TakeUnique(std::unique_ptr<int> p) { return *p; }
void Noop(DeleteFlag*) {}

TEST(BindTest, BindsLeadingArgumentsOfFunctionsMethodsAndLambdas) {
  EXPECT_EQ(Bind(&Sum3, 1, 2).Run(3), 6);
  EXPECT_EQ(Bind(&Sum3).Run(1, 2, 4), 7);

  Counter counter;
  Callback<void(int)> add = Bind(&Counter::Add, Unretained(&counter));
  add.Run(5);
  add.Run(6);
  EXPECT_EQ(counter.total, 11);
  // The total is 11 at this point, so adding the bound 1 returns 12.
  EXPECT_EQ(Bind(&Counter::AddAndGet, Unretained(&counter), 1).Run(), 12);

  // Bound arguments are copies taken at Bind time.
  std::string a = "x";
  Callback<void(std::string)> concat = Bind(&Counter::Concat, Unretained(&counter), a);
  a = "changed";
  concat.Run("y");
  EXPECT_EQ(counter.text, "xy");

  int captured = 10;
  EXPECT_EQ(Bind([captured](int n) { return captured * n; }, 3).Run(), 30);
  EXPECT_EQ(Bind(Bind(&Sum3, 1), 2).Run(3), 6);  // a callback's arguments can be bound too
}

TEST(BindTest, CallThroughInvalidatedWeakPointerIsDropped) {
  Counter counter;
  WeakPtrFactory<Counter> factory(&counter);
  Closure add = Bind(&Counter::Add, factory.GetWeakPtr(), 2);
  add.Run();
  EXPECT_EQ(counter.total, 2);
  factory.InvalidateWeakPtrs();
  add.Run();
  EXPECT_EQ(counter.total, 2);
  // The closure still holds its weak pointer, but invalidated pointers do not count.
  EXPECT_FALSE(factory.HasWeakPtrs());
}

TEST(BindTest, RawReceiverOfRefCountedObjectIsRetainedUnretainedIsNot) {
  bool deleted = false;
  Closure touch;
  {
    scoped_refptr<Counted> obj = new Counted(&deleted);
    // Counted has AddRef and Release, so Bind stores this raw receiver as a scoped_refptr, which
    // takes over when obj goes out of scope.
    touch = Bind(&Counted::Touch, obj.get());
  }
  EXPECT_FALSE(deleted);  // the callback keeps it alive
  touch.Run();
  // This drops the only copy of the callback, and with it the last reference.
  touch.Reset();
  EXPECT_TRUE(deleted);

  deleted = false;
  scoped_refptr<Counted> obj = new Counted(&deleted);
  Closure unretained = Bind(&Counted::Touch, Unretained(obj.get()));
  // The callback added no reference, so obj must stay alive until after the run.
  EXPECT_TRUE(obj->HasOneRef());
  unretained.Run();
  EXPECT_EQ(obj->touches, 1);
}

TEST(BindTest, OwnedPassedAndIgnoreResult) {
  bool deleted = false;
  {
    Closure c = Bind(&Noop, Owned(new DeleteFlag(&deleted)));
    Closure copy = c;
    c.Reset();
    EXPECT_FALSE(deleted);  // copies share the bound state
  }
  EXPECT_TRUE(deleted);

  // The pointer is moved out during the call, so this callback can run once; a second run would
  // fail the CHECK in Take().
  Callback<int()> take = Bind(&TakeUnique, Passed(std::make_unique<int>(42)));
  EXPECT_EQ(take.Run(), 42);

  Counter counter;
  // AddAndGet returns an int; dropping it is what lets the result be stored as a Closure.
  Closure ignore = Bind(IgnoreResult(&Counter::AddAndGet), Unretained(&counter), 4);
  ignore.Run();
  EXPECT_EQ(counter.total, 4);
}

TEST(BindTest, NullAndEquality) {
  Closure empty;
  EXPECT_TRUE(empty.is_null());
  Closure a = Bind(&Noop, nullptr);
  Closure b = a;
  EXPECT_TRUE(a.Equals(b));
  // Equality compares the shared state, not its content, so a separate Bind with the same function
  // and argument differs.
  EXPECT_FALSE(a.Equals(Bind(&Noop, nullptr)));
}

}  // namespace
}  // namespace base
