// The call frame shared by both extension modules (morvane and morvane_optimal._engine): every
// entry runs its body through invoke_guarded, the one place where a C++ failure becomes a
// Python exception. The failures both modules meet (cancellation, exhausted memory) are
// translated here; each module translates its own, and a failed Python API call, which the two
// report differently, in a Failures class of its own.
#pragma once

#define PY_SSIZE_T_CLEAN
#include <Python.h>

#include <exception>
#include <new>
#include <stdexcept>

#include "core/problem.hpp"
#include "python/ref.hpp"

namespace morvane::py {

// A Python API call failed and its exception is set.
struct PythonError {};

// Adopts the new reference a Python API call returned; throws PythonError if the call failed.
inline Ref checked(PyObject* object) {
  if (object == nullptr) throw PythonError{};
  return Ref::steal(object);
}

// Runs an entry's body: returns the body's new reference, or nullptr with exactly one Python
// exception set. Failures::translate(std::exception_ptr) is noexcept and sets the exception
// for everything not translated here (PythonError included).
template <class Failures, class Body>
PyObject* invoke_guarded(Body&& body) noexcept {
  try {
    return body();
  } catch (const Cancelled&) {
    if (!PyErr_Occurred()) PyErr_SetNone(PyExc_KeyboardInterrupt);
  } catch (const std::bad_alloc&) {
    PyErr_NoMemory();
  } catch (const std::length_error&) {
    PyErr_NoMemory();
  } catch (...) {
    Failures::translate(std::current_exception());
  }
  return nullptr;
}

}  // namespace morvane::py
