// The engine's whole call for small plain problems, from the caller's objects to the result.
#pragma once

#define PY_SSIZE_T_CLEAN
#include <Python.h>

namespace morvane::engine::py {

// solve_small(supply, demand, costs) -> (total, allocation) or None (see small_call.cpp).
PyObject* solve_small(PyObject* module, PyObject* const* args, Py_ssize_t nargs);

extern const char* const kSolveSmallDoc;

}  // namespace morvane::engine::py
