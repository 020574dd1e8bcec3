// Two halves of one pass over a large matrix, on two threads: the calling thread runs the
// first, a worker the second. Both only read what the pass reads and write what each half owns,
// and the caller joins them in order, so the result is the one thread's. Where no second
// thread can start (or the machine has one core), the calling thread runs both. An exception
// from either half (std::bad_alloc, say) reaches the caller after both have ended.
#pragma once

#include <exception>
#include <system_error>
#include <thread>
#include <utility>

namespace morvane::engine {

template <class First, class Second>
auto on_two_threads(First&& first, Second&& second) {
  if (std::thread::hardware_concurrency() < 2) {
    auto result = first();
    second();
    return result;
  }
  std::exception_ptr failure;
  std::thread worker;
  try {
    worker = std::thread([&]() noexcept {
      try {
        second();
      } catch (...) {
        failure = std::current_exception();
      }
    });
  } catch (const std::system_error&) {
    auto result = first();
    second();
    return result;
  }
  struct Join {
    std::thread& thread;
    ~Join() { thread.join(); }
  };
  decltype(first()) result{};
  {
    const Join join{worker};
    result = first();
  }
  if (failure) std::rethrow_exception(failure);
  return result;
}

}  // namespace morvane::engine
