// The coroutine support the routines are built on: <coroutine> where the C++ library has it;
// otherwise the older <experimental/coroutine> (the WebAssembly toolchain's library), whose
// types are made visible under the standard names so that the routines read the same.
#pragma once
#if __has_include(<coroutine>)
#include <coroutine>
#elif __has_include(<experimental/coroutine>)
#include <experimental/coroutine>
namespace std {
using std::experimental::coroutine_handle;
using std::experimental::coroutine_traits;
using std::experimental::noop_coroutine;
using std::experimental::noop_coroutine_handle;
using std::experimental::suspend_always;
using std::experimental::suspend_never;
}  // namespace std
#else
#error "this C++ library has no coroutine support"
#endif
