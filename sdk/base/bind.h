// base::Bind: makes a Callback from a function, a method or a callable object and some of
// its leading arguments. The arguments are copied (or moved) into the callback.
//
// - A method's receiver is the first bound argument. A raw pointer to a reference-counted
//   object is retained by the callback (the object lives at least as long as it); wrap it
//   in Unretained() to bind it without a reference.
// - A WeakPtr receiver makes a cancellable call: when the pointer has been invalidated
//   the call is dropped (such methods must return void).
// - Owned(p) hands the callback ownership of p; Passed(std::move(x)) moves x into the
//   call (the callback can then run once); ConstRef(x) binds a reference to x.
// - IgnoreResult(f) drops the result, so that a function returning a value can be
//   posted as a Closure.
#pragma once

#include <functional>
#include <memory>
#include <tuple>
#include <type_traits>
#include <utility>

#include "sdk/base/callback.h"
#include "sdk/base/logging.h"
#include "sdk/base/ref_counted.h"
#include "sdk/base/weak_ptr.h"

namespace base {

template <typename T>
struct UnretainedWrapper {
  T* ptr;
};
template <typename T>
UnretainedWrapper<T> Unretained(T* p) { return {p}; }

template <typename T>
struct ConstRefWrapper {
  const T* ptr;
};
template <typename T>
ConstRefWrapper<T> ConstRef(const T& t) { return {&t}; }

template <typename T>
struct OwnedWrapper {
  explicit OwnedWrapper(T* p) : ptr(p) {}
  std::shared_ptr<T> ptr;
};
template <typename T>
OwnedWrapper<T> Owned(T* p) { return OwnedWrapper<T>(p); }

template <typename T>
struct PassedWrapper {
  explicit PassedWrapper(T&& s) : scoper(std::move(s)) {}
  T Take() {
    CHECK(valid) << "a Passed() argument was run twice";
    valid = false;
    return std::move(scoper);
  }
  bool valid = true;
  T scoper;
};
template <typename T>
PassedWrapper<std::decay_t<T>> Passed(T&& scoper) {
  static_assert(!std::is_lvalue_reference_v<T>, "Passed() needs an rvalue: Passed(std::move(x))");
  return PassedWrapper<std::decay_t<T>>(std::move(scoper));
}

template <typename F>
struct IgnoreResultHelper {
  F functor;
};
template <typename F>
IgnoreResultHelper<F> IgnoreResult(F f) { return {f}; }

namespace internal {

template <typename... Ts>
struct TypeList {};

template <size_t N, typename List>
struct DropTypes {
  static_assert(N == 0, "more arguments bound than the function takes");
  typedef List type;
};
template <size_t N, typename T, typename... Ts>
  requires(N > 0)
struct DropTypes<N, TypeList<T, Ts...>> {
  typedef typename DropTypes<N - 1, TypeList<Ts...>>::type type;
};

// What a functor returns and takes (a method's receiver counts as its first parameter).
template <typename F, typename = void>
struct FunctorTraits;

template <typename R, typename... A>
struct FunctorTraits<R (*)(A...)> {
  typedef R Result;
  typedef TypeList<A...> Params;
  static constexpr bool is_method = false;
};
template <typename R, typename C, typename... A>
struct FunctorTraits<R (C::*)(A...)> {
  typedef R Result;
  typedef TypeList<C*, A...> Params;
  static constexpr bool is_method = true;
};
template <typename R, typename C, typename... A>
struct FunctorTraits<R (C::*)(A...) const> {
  typedef R Result;
  typedef TypeList<const C*, A...> Params;
  static constexpr bool is_method = true;
};
template <typename R, typename... A>
struct FunctorTraits<Callback<R(A...)>> {
  typedef R Result;
  typedef TypeList<A...> Params;
  static constexpr bool is_method = false;
};
template <typename F>
struct FunctorTraits<IgnoreResultHelper<F>> {
  typedef void Result;
  typedef typename FunctorTraits<F>::Params Params;
  static constexpr bool is_method = FunctorTraits<F>::is_method;
};
// Lambdas and other callable objects with one operator().
template <typename R, typename C, typename... A>
struct LambdaTraits {
  typedef R Result;
  typedef TypeList<A...> Params;
  static constexpr bool is_method = false;
};
template <typename M>
struct OperatorTraits;
template <typename R, typename C, typename... A>
struct OperatorTraits<R (C::*)(A...)> : LambdaTraits<R, C, A...> {};
template <typename R, typename C, typename... A>
struct OperatorTraits<R (C::*)(A...) const> : LambdaTraits<R, C, A...> {};
template <typename F>
struct FunctorTraits<F, std::void_t<decltype(&F::operator())>>
    : OperatorTraits<decltype(&F::operator())> {};

template <typename T, typename = void>
struct IsRefCounted : std::false_type {};
template <typename T>
struct IsRefCounted<T, std::void_t<decltype(std::declval<T&>().AddRef()),
                                   decltype(std::declval<T&>().Release())>> : std::true_type {};

// How a bound argument is kept: a raw receiver of a reference-counted class is retained.
template <bool is_receiver, typename T>
struct BoundStorage {
  typedef std::decay_t<T> type;
};
template <typename T>
struct BoundStorage<true, T*> {
  typedef std::conditional_t<IsRefCounted<T>::value, scoped_refptr<T>, T*> type;
};

template <typename T>
struct IsWeakPtr : std::false_type {};
template <typename T>
struct IsWeakPtr<WeakPtr<T>> : std::true_type {};

// Turns a stored argument into what the function receives.
template <typename T>
T& Unwrap(T& t) { return t; }
template <typename T>
T* Unwrap(UnretainedWrapper<T>& w) { return w.ptr; }
template <typename T>
const T& Unwrap(ConstRefWrapper<T>& w) { return *w.ptr; }
template <typename T>
T* Unwrap(OwnedWrapper<T>& w) { return w.ptr.get(); }
template <typename T>
T Unwrap(PassedWrapper<T>& w) { return w.Take(); }
template <typename T>
T* Unwrap(WeakPtr<T>& w) { return w.get(); }
template <typename T>
T* Unwrap(scoped_refptr<T>& r) { return r.get(); }

template <typename F, typename... A>
decltype(auto) InvokeFunctor(F& f, A&&... args) {
  return std::invoke(f, std::forward<A>(args)...);
}
template <typename R, typename... P, typename... A>
R InvokeFunctor(Callback<R(P...)>& cb, A&&... args) {
  return cb.Run(std::forward<A>(args)...);
}
template <typename F, typename... A>
void InvokeFunctor(IgnoreResultHelper<F>& h, A&&... args) {
  InvokeFunctor(h.functor, std::forward<A>(args)...);
}

template <typename Functor, typename RunType, typename BoundTuple>
class BindState;

template <typename Functor, typename R, typename... Unbound, typename... Bound>
class BindState<Functor, R(Unbound...), std::tuple<Bound...>>
    : public BindStateBase<R(Unbound...)> {
 public:
  template <typename F, typename... B>
  explicit BindState(F&& f, B&&... b) : functor_(std::forward<F>(f)), bound_(std::forward<B>(b)...) {}

  R Run(Unbound&&... args) override {
    return RunImpl(std::index_sequence_for<Bound...>(), std::forward<Unbound>(args)...);
  }

 private:
  static constexpr bool kWeakCall =
      FunctorTraits<Functor>::is_method && sizeof...(Bound) > 0 &&
      IsWeakPtr<std::tuple_element_t<0, std::tuple<Bound..., void*>>>::value;

  template <size_t... I>
  R RunImpl(std::index_sequence<I...>, Unbound&&... args) {
    if constexpr (kWeakCall) {
      static_assert(std::is_void_v<R>, "a call through a WeakPtr must return void");
      if (!std::get<0>(bound_)) return;
    }
    return static_cast<R>(
        InvokeFunctor(functor_, Unwrap(std::get<I>(bound_))..., std::forward<Unbound>(args)...));
  }

  Functor functor_;
  std::tuple<Bound...> bound_;
};

template <typename Functor, typename Result, typename List>
struct MakeCallback;
template <typename Functor, typename Result, typename... Unbound>
struct MakeCallback<Functor, Result, TypeList<Unbound...>> {
  typedef Callback<Result(Unbound...)> type;
  typedef Result RunType(Unbound...);
};

template <typename Functor, typename Seq, typename... Args>
struct StoredTuple;
template <typename Functor, size_t... I, typename... Args>
struct StoredTuple<Functor, std::index_sequence<I...>, Args...> {
  typedef std::tuple<
      typename BoundStorage<FunctorTraits<Functor>::is_method && I == 0, std::decay_t<Args>>::type...>
      type;
};

}  // namespace internal

template <typename Functor, typename... Args>
auto Bind(Functor functor, Args&&... args) {
  typedef internal::FunctorTraits<Functor> Traits;
  typedef typename internal::DropTypes<sizeof...(Args), typename Traits::Params>::type UnboundList;
  typedef internal::MakeCallback<Functor, typename Traits::Result, UnboundList> Make;
  typedef typename internal::StoredTuple<Functor, std::index_sequence_for<Args...>, Args...>::type
      Tuple;
  typedef internal::BindState<Functor, typename Make::RunType, Tuple> State;
  return typename Make::type(std::make_shared<State>(std::move(functor), std::forward<Args>(args)...));
}

}  // namespace base
