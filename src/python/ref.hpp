// Owning references and the once-per-process objects of the shell.
#pragma once

#define PY_SSIZE_T_CLEAN
#include <Python.h>

#include <atomic>
#include <mutex>
#include <utility>

namespace morvane::py {

// Holds one strong reference and releases it on destruction, so that no path of the shell
// leaks or double-frees. `steal` adopts a new reference, `borrow` takes one of its own.
class Ref {
 public:
  Ref() noexcept = default;
  static Ref steal(PyObject* object) noexcept { return Ref(object); }
  static Ref borrow(PyObject* object) noexcept {
    Py_XINCREF(object);
    return Ref(object);
  }
  Ref(Ref&& other) noexcept : object_(std::exchange(other.object_, nullptr)) {}
  Ref& operator=(Ref&& other) noexcept {
    if (this != &other) {
      Py_XDECREF(object_);
      object_ = std::exchange(other.object_, nullptr);
    }
    return *this;
  }
  Ref(const Ref&) = delete;
  Ref& operator=(const Ref&) = delete;
  ~Ref() { Py_XDECREF(object_); }

  PyObject* get() const noexcept { return object_; }
  // Hands the reference over to the caller.
  PyObject* release() noexcept { return std::exchange(object_, nullptr); }
  explicit operator bool() const noexcept { return object_ != nullptr; }

 private:
  explicit Ref(PyObject* object) noexcept : object_(object) {}
  PyObject* object_ = nullptr;
};

// An object created at most once per process and kept until the process ends.
//
// A thread that finds it not yet created releases the interpreter lock, passes the guard
// (waiting there while another thread creates it), takes the interpreter lock back, and
// creates the object only if no other thread has done so meanwhile. Releasing the
// interpreter lock before waiting keeps two racing threads from blocking each other, one
// holding the guard and the other the interpreter lock. A failed creation keeps nothing,
// so a later call tries again.
class OnceObject {
 public:
  // `make` returns a new reference or nullptr with an exception set. The result is a
  // borrowed reference (the object lives for the process), or nullptr with the exception.
  template <class Make>
  PyObject* get(Make&& make) {
    if (PyObject* ready = value_.load(std::memory_order_acquire)) return ready;
    Py_BEGIN_ALLOW_THREADS mutex_.lock();
    Py_END_ALLOW_THREADS PyObject* result = value_.load(std::memory_order_acquire);
    if (result == nullptr) {
      result = make();
      if (result != nullptr) value_.store(result, std::memory_order_release);
    }
    mutex_.unlock();
    return result;
  }

 private:
  std::atomic<PyObject*> value_{nullptr};
  std::mutex mutex_;
};

}  // namespace morvane::py
