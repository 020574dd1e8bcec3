// Binding of fast-call arguments to parameter names, and conversion of Python sequences into
// vectors and matrices of 32-bit integers. Every function returns false (or nullptr) with a
// Python exception set on failure.
#pragma once

#include "core/problem.hpp"
#include "python/ref.hpp"

namespace morvane::py {

struct FunctionSignature {
  const char* name;  // "solve_nwcr"; messages show it as "solve_nwcr()"
  const char* const* parameters;
  std::size_t count;     // number of parameters
  std::size_t required;  // how many leading parameters must be given
};

inline constexpr std::size_t kMaxParameters = 4;

// Fills slots[0..count) with borrowed references, or raises TypeError.
bool bind_arguments(const FunctionSignature& signature, PyObject* const* args, Py_ssize_t nargs,
                    PyObject* kwnames, PyObject** slots);

// Counts the values converted in a call and asks the interpreter for pending signals every
// kStretch values, so that Ctrl-C ends a long conversion promptly (the conversion then fails
// with the exception the signal handler raised).
class Progress {
 public:
  static constexpr std::size_t kStretch = std::size_t{1} << 18;

  bool advance(std::size_t values) {
    if (values < until_poll_) {
      until_poll_ -= values;
      return true;
    }
    return poll();
  }
  // Whether advancing by `values` would not poll.
  bool quiet_for(std::size_t values) const { return values < until_poll_; }

 private:
  bool poll();
  std::size_t until_poll_ = kStretch;
};

// `out` is empty; the values are appended to it.
bool extract_vector(PyObject* object, Vector& out, Progress& progress);
bool extract_matrix(PyObject* object, Matrix& out, Progress& progress);

// Rewrites the pending exception for a failed conversion of argument `name`: a TypeError
// (exactly that class) becomes "argument '{name}': {message}"; anything else passes as it is.
void prefix_argument_error(const char* name);

}  // namespace morvane::py
