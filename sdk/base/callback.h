// Callback<R(Args...)>: a copyable handle to a function with some arguments already bound
// (made by base::Bind, sdk/base/bind.h). Copies share one bound state, which is destroyed
// with the last copy, on the thread that drops it: the bound arguments are released
// there. Closure is Callback<void()>.
//
// Running a null callback is a programming error. A callback may be copied across
// threads; running one from two threads at once is safe only if its function is.
#pragma once

#include <memory>
#include <utility>

namespace base {
namespace internal {

template <typename Sig>
class BindStateBase;

template <typename R, typename... Args>
class BindStateBase<R(Args...)> {
 public:
  virtual ~BindStateBase() = default;
  virtual R Run(Args&&... args) = 0;
};

}  // namespace internal

template <typename Sig>
class Callback;

template <typename R, typename... Args>
class Callback<R(Args...)> {
 public:
  typedef R RunType(Args...);
  typedef R ResultType;

  Callback() = default;
  explicit Callback(std::shared_ptr<internal::BindStateBase<R(Args...)>> state)
      : state_(std::move(state)) {}

  bool is_null() const { return !state_; }
  explicit operator bool() const { return state_ != nullptr; }
  void Reset() { state_.reset(); }
  // True when both were copied from one bound state (or both are null).
  bool Equals(const Callback& other) const { return state_ == other.state_; }

  R Run(Args... args) const { return state_->Run(std::forward<Args>(args)...); }

 private:
  std::shared_ptr<internal::BindStateBase<R(Args...)>> state_;
};

typedef Callback<void()> Closure;

}  // namespace base
