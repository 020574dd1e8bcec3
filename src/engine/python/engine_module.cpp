// morvane_optimal._engine: the shell of the network-simplex engine. It checks and copies the
// caller's arrays (interpreter lock held), solves with the lock released, and turns every
// failure into one Python exception through the shared call frame (python/guard.hpp).
#define PY_SSIZE_T_CLEAN
#include <Python.h>

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <cstring>
#include <exception>
#include <memory>
#include <new>
#include <string>
#include <utility>
#include <vector>

#include "core/problem.hpp"
#include "engine/lowest.hpp"
#include "engine/network.hpp"
#include "engine/network_simplex.hpp"
#include "engine/python/small_call.hpp"
#include "engine/spanning_tree.hpp"
#include "python/guard.hpp"
#include "python/ref.hpp"

namespace morvane::engine::py {
namespace {

using morvane::py::checked;
using morvane::py::PythonError;
using morvane::py::Ref;

[[noreturn]] void raise(PyObject* type, const std::string& message) {
  PyErr_SetString(type, message.c_str());
  throw PythonError{};
}

// A pinned, C-contiguous view of an array argument; released on destruction.
class View {
 public:
  View(PyObject* object, const char* name, bool writable = false) : name_(name) {
    if (!PyObject_CheckBuffer(object))
      raise(PyExc_TypeError,
            std::string(name) + " must be a NumPy array, not " + Py_TYPE(object)->tp_name);
    const int flags = PyBUF_C_CONTIGUOUS | PyBUF_FORMAT | (writable ? PyBUF_WRITABLE : 0);
    if (PyObject_GetBuffer(object, &view_, flags) != 0) {
      PyErr_Clear();
      raise(PyExc_ValueError, std::string(name) + " must be a C-contiguous array");
    }
    held_ = true;
  }
  View(const View&) = delete;
  View& operator=(const View&) = delete;
  ~View() {
    if (held_) PyBuffer_Release(&view_);
  }

  // The element type: 'q' (int64) or '?' (bool), with an optional native byte-order prefix.
  void expect(char code, Py_ssize_t itemsize, const char* dtype) const {
    const char* f = view_.format == nullptr ? "B" : view_.format;
    if (*f == '@' || *f == '=' || *f == '<') ++f;
    const bool int64_alias = code == 'q' && *f == 'l' && view_.itemsize == 8;
    if (!((*f == code || int64_alias) && f[1] == '\0' && view_.itemsize == itemsize))
      raise(PyExc_TypeError, std::string(name_) + " must have dtype " + dtype);
  }
  void expect_shape(int ndim, Py_ssize_t rows, Py_ssize_t columns = -1) const {
    bool ok = view_.ndim == ndim && view_.shape != nullptr && view_.shape[0] == rows;
    if (ok && ndim == 2) ok = view_.shape[1] == columns;
    if (!ok) {
      if (ndim == 2)
        PyErr_Format(PyExc_ValueError, "%s must have shape (%zd, %zd)", name_, rows, columns);
      else
        PyErr_Format(PyExc_ValueError, "%s must have shape (%zd,)", name_, rows);
      throw PythonError{};
    }
  }
  // The number of elements, whatever the shape.
  Py_ssize_t count() const { return view_.itemsize == 0 ? 0 : view_.len / view_.itemsize; }
  Py_ssize_t length() const {
    if (view_.ndim != 1 || view_.shape == nullptr)
      raise(PyExc_ValueError, std::string(name_) + " must be one-dimensional");
    return view_.shape[0];
  }
  template <class T>
  T* data() const {
    return static_cast<T*>(view_.buf);
  }

 private:
  const char* name_;
  Py_buffer view_{};
  bool held_ = false;
};

const View& int64_vector(const View& view) {
  view.expect('q', 8, "int64");
  view.length();
  return view;
}

// A solve's arguments: `required` positional ones, then the optional capacity (positional or
// keyword). Returns the capacity argument, or null when it is absent or None.
PyObject* solve_arguments(PyObject* const* args, Py_ssize_t nargs, PyObject* kwnames,
                          Py_ssize_t required, const char* usage) {
  const Py_ssize_t keywords = kwnames == nullptr ? 0 : PyTuple_GET_SIZE(kwnames);
  for (Py_ssize_t k = 0; k < keywords; ++k) {
    PyObject* name = PyTuple_GET_ITEM(kwnames, k);
    if (PyUnicode_CompareWithASCIIString(name, "capacity") != 0)
      raise(PyExc_TypeError, std::string(usage) + " got an unexpected keyword argument");
  }
  if (nargs < required || nargs + keywords > required + 1)
    raise(PyExc_TypeError, std::string(usage) + " takes " + std::to_string(required) +
                               " arguments and an optional capacity");
  PyObject* capacity = nargs + keywords == required + 1 ? args[required] : nullptr;
  return capacity == Py_None ? nullptr : capacity;
}

// The capacity array, when given: int64 in the costs' shape (-1: no limit).
std::unique_ptr<View> capacity_view(PyObject* capacity, int ndim, Py_ssize_t rows,
                                    Py_ssize_t columns = -1) {
  if (capacity == nullptr) return nullptr;
  auto view = std::make_unique<View>(capacity, "capacity");
  view->expect('q', 8, "int64");
  view->expect_shape(ndim, rows, columns);
  return view;
}

// The arguments every solve opens with: supply (m,) and demand (n,), int64 vectors.
struct Quantities {
  explicit Quantities(PyObject* const* args)
      : supply(args[0], "supply"),
        demand(args[1], "demand"),
        m(int64_vector(supply).length()),
        n(int64_vector(demand).length()) {}
  View supply;
  View demand;
  const Py_ssize_t m;
  const Py_ssize_t n;
};

// Zeroed int64 arrays for the results (numpy.zeros: untouched pages cost nothing).
Ref zeros(PyObject* shape) {
  Ref numpy = checked(PyImport_ImportModule("numpy"));
  Ref function = checked(PyObject_GetAttrString(numpy.get(), "zeros"));
  Ref dtype = checked(PyObject_GetAttrString(numpy.get(), "int64"));
  return checked(PyObject_CallFunctionObjArgs(function.get(), shape, dtype.get(), nullptr));
}
Ref zeros(Py_ssize_t length) {
  Ref shape = checked(Py_BuildValue("(n)", length));
  return zeros(shape.get());
}
Ref zeros(Py_ssize_t rows, Py_ssize_t columns) {
  Ref shape = checked(Py_BuildValue("(nn)", rows, columns));
  return zeros(shape.get());
}

// The interpreter's main thread, where signal handlers run (set when the module loads).
std::atomic<unsigned long> main_thread_ident{0};

int exec_module(PyObject*) {
  Ref threading = Ref::steal(PyImport_ImportModule("threading"));
  if (!threading) return -1;
  Ref main = Ref::steal(PyObject_CallMethod(threading.get(), "main_thread", nullptr));
  if (!main) return -1;
  Ref ident = Ref::steal(PyObject_GetAttrString(main.get(), "ident"));
  if (!ident) return -1;
  const unsigned long value = PyLong_AsUnsignedLong(ident.get());
  if (value == static_cast<unsigned long>(-1) && PyErr_Occurred()) return -1;
  main_thread_ident.store(value);
  return 0;
}

// The interpreter lock is released while the engine runs; the cancellation check takes it
// back for the moment it asks for pending signals.
struct Unlocked {
  PyThreadState* state;
};

bool poll_signals(void* context) {
  auto* unlocked = static_cast<Unlocked*>(context);
  PyEval_RestoreThread(unlocked->state);
  const bool stop = PyErr_CheckSignals() != 0;
  unlocked->state = PyEval_SaveThread();
  return stop;
}

// The check while the lock is held (reading the caller's arrays).
bool poll_signals_locked(void*) { return PyErr_CheckSignals() != 0; }

// Solves and builds the result tuple (feasible, flow, u, v): `flow` is the caller's zeroed
// array (m x n cells or one entry per sparse route).
// Without `flow` (dense input, m x n): (feasible, flow, u, v, cells). When the engine's own
// pass proved the plan (feasible and scanned), `cells` are the flat indices of the cells that
// ship, increasing, and `flow` what each ships (int64 arrays of one length): no m x n array is
// made. Otherwise `flow` is the m x n array and `cells` None.
PyObject* solve_and_pack(const AnyNetwork& network, Ref flow, Py_ssize_t m, Py_ssize_t n) {
  Ref u = zeros(m);
  Ref v = zeros(n);
  std::unique_ptr<View> flow_view;
  if (flow) flow_view = std::make_unique<View>(flow.get(), "flow", true);
  View u_view(u.get(), "u", true);
  View v_view(v.get(), "v", true);
  std::vector<std::int64_t> shipping, quantities;
  bool scanned = false;
  const Output out{flow_view ? flow_view->data<std::int64_t>() : nullptr,
                   u_view.data<std::int64_t>(),
                   v_view.data<std::int64_t>(),
                   flow ? nullptr : &shipping,
                   &scanned,
                   flow ? nullptr : &quantities};
  bool feasible = false;
  std::exception_ptr failure;
  // Only the main thread receives signals: another thread never takes the lock back to ask
  // (it could wait a switch interval each time behind a thread running Python code).
  const bool main_thread = PyThread_get_thread_ident() == main_thread_ident.load();
  Unlocked unlocked{PyEval_SaveThread()};
  try {
    feasible = solve(network, out, CancelCheck{main_thread ? poll_signals : nullptr, &unlocked});
  } catch (...) {
    failure = std::current_exception();
  }
  PyEval_RestoreThread(unlocked.state);
  if (failure) std::rethrow_exception(failure);
  PyObject* answer = feasible ? Py_True : Py_False;
  if (flow) return checked(PyTuple_Pack(4, answer, flow.get(), u.get(), v.get())).release();
  if (!scanned || !feasible) {
    // The plan (or maximum flow) as the m x n array the full check reads.
    Ref dense = zeros(m, n);
    {
      View view(dense.get(), "flow", true);
      std::int64_t* data = view.data<std::int64_t>();
      for (std::size_t k = 0; k < shipping.size(); ++k) data[shipping[k]] = quantities[k];
    }
    return checked(PyTuple_Pack(5, answer, dense.get(), u.get(), v.get(), Py_None)).release();
  }
  Ref cells = zeros(static_cast<Py_ssize_t>(shipping.size()));
  Ref shipped = zeros(static_cast<Py_ssize_t>(shipping.size()));
  {
    View cells_view(cells.get(), "cells", true);
    View shipped_view(shipped.get(), "flow", true);
    std::copy(shipping.begin(), shipping.end(), cells_view.data<std::int64_t>());
    std::copy(quantities.begin(), quantities.end(), shipped_view.data<std::int64_t>());
  }
  return checked(PyTuple_Pack(5, answer, shipped.get(), u.get(), v.get(), cells.get())).release();
}

// This module's failures (cancellation and memory are translated by invoke_guarded): the
// exception a Python API call set stays; invalid data is a ValueError, an engine bug or
// anything unexpected a SystemError.
struct Failures {
  static void translate(std::exception_ptr failure) noexcept {
    try {
      std::rethrow_exception(failure);
    } catch (const PythonError&) {
    } catch (const InvalidInput& error) {
      PyErr_SetString(PyExc_ValueError, error.message.c_str());
    } catch (const EngineFault& fault) {
      PyErr_Format(PyExc_SystemError, "network simplex engine: %s", fault.what);
    } catch (...) {
      PyErr_SetString(PyExc_SystemError, "network simplex engine: unexpected native exception");
    }
  }
};

template <class Body>
PyObject* guarded(Body&& body) noexcept {
  return morvane::py::invoke_guarded<Failures>(std::forward<Body>(body));
}

PyObject* dense(PyObject* const* args, Py_ssize_t nargs, PyObject* kwnames, bool cells) {
  return guarded([&]() -> PyObject* {
    if (cells && (nargs != 4 || kwnames != nullptr))
      raise(PyExc_TypeError, "solve_dense_cells(supply, demand, costs, allowed) takes 4 arguments");
    PyObject* capacity =
        solve_arguments(args, nargs, kwnames, 4, "solve_dense(supply, demand, costs, allowed)");
    const Quantities lines(args);
    const Py_ssize_t m = lines.m, n = lines.n;
    View costs(args[2], "costs");
    costs.expect('q', 8, "int64");
    costs.expect_shape(2, m, n);
    const bool* allowed_data = nullptr;
    std::unique_ptr<View> allowed;
    if (args[3] != Py_None) {
      allowed = std::make_unique<View>(args[3], "allowed");
      allowed->expect('?', 1, "bool");
      allowed->expect_shape(2, m, n);
      allowed_data = allowed->data<bool>();
    }
    const std::unique_ptr<View> caps = capacity_view(capacity, 2, m, n);
    const AnyNetwork network = make_dense_network(
        static_cast<std::size_t>(m), static_cast<std::size_t>(n), lines.supply.data<std::int64_t>(),
        lines.demand.data<std::int64_t>(), costs.data<std::int64_t>(), allowed_data,
        caps ? caps->data<std::int64_t>() : nullptr, CancelCheck{poll_signals_locked, nullptr});
    return solve_and_pack(network, cells ? Ref() : zeros(m, n), m, n);
  });
}

PyObject* solve_dense(PyObject*, PyObject* const* args, Py_ssize_t nargs, PyObject* kwnames) {
  return dense(args, nargs, kwnames, false);
}

PyObject* solve_dense_cells(PyObject*, PyObject* const* args, Py_ssize_t nargs) {
  return dense(args, nargs, nullptr, true);
}

PyObject* solve_sparse(PyObject*, PyObject* const* args, Py_ssize_t nargs, PyObject* kwnames) {
  return guarded([&]() -> PyObject* {
    PyObject* capacity = solve_arguments(args, nargs, kwnames, 5,
                                         "solve_sparse(supply, demand, indptr, indices, costs)");
    const Quantities lines(args);
    const Py_ssize_t m = lines.m, n = lines.n;
    View indptr(args[2], "indptr");
    int64_vector(indptr);
    indptr.expect_shape(1, m + 1);
    View indices(args[3], "indices");
    int64_vector(indices);
    const Py_ssize_t nnz = indices.length();
    View costs(args[4], "costs");
    int64_vector(costs);
    costs.expect_shape(1, nnz);
    const std::unique_ptr<View> caps = capacity_view(capacity, 1, nnz);
    const AnyNetwork network = make_sparse_network(
        static_cast<std::size_t>(m), static_cast<std::size_t>(n), lines.supply.data<std::int64_t>(),
        lines.demand.data<std::int64_t>(), indptr.data<std::int64_t>(),
        static_cast<std::size_t>(nnz), indices.data<std::int64_t>(), costs.data<std::int64_t>(),
        caps ? caps->data<std::int64_t>() : nullptr);
    return solve_and_pack(network, zeros(nnz), m, n);
  });
}

// A non-negative int that fits 64 bits, or nothing (then the limit does not hold).
bool as_u64(PyObject* object, std::uint64_t& value) {
  if (!PyLong_Check(object)) raise(PyExc_TypeError, "limit_ok takes ints");
  value = PyLong_AsUnsignedLongLong(object);
  if (value == static_cast<std::uint64_t>(-1) && PyErr_Occurred()) {
    PyErr_Clear();
    return false;
  }
  return true;
}

PyObject* limit_ok_entry(PyObject*, PyObject* const* args, Py_ssize_t nargs) {
  return guarded([&]() -> PyObject* {
    if (nargs != 4) raise(PyExc_TypeError, "limit_ok(max_abs_cost, m, n, total) takes 4 arguments");
    std::uint64_t value[4];
    bool ok = true;
    for (int k = 0; k < 4; ++k) ok = as_u64(args[k], value[k]) && ok;
    return Py_NewRef(ok && limit_ok(value[0], value[1], value[2], value[3]) ? Py_True : Py_False);
  });
}

// A count argument: an int from 0 up.
Py_ssize_t count_argument(PyObject* object, const char* name) {
  if (!PyLong_Check(object))
    raise(PyExc_TypeError, std::string(name) + " must be an int, not " + Py_TYPE(object)->tp_name);
  const Py_ssize_t value = PyLong_AsSsize_t(object);
  if (value == -1 && PyErr_Occurred()) {
    PyErr_Clear();
    raise(PyExc_ValueError, std::string(name) + " is too large");
  }
  if (value < 0) raise(PyExc_ValueError, std::string(name) + " must be >= 0");
  return value;
}

// The plan as m lists of n ints: 0 everywhere but the cells given. Every row is complete
// before the next is allocated and the outer list is filled at once, so no half-built list
// is ever reachable (a collection may run when a list is allocated). Building the rows here
// instead of in Python code spares the collections the interpreter would start between the
// allocations, each reading every row built since the last.
PyObject* dense_rows(PyObject*, PyObject* const* args, Py_ssize_t nargs) {
  return guarded([&]() -> PyObject* {
    if (nargs != 4) raise(PyExc_TypeError, "dense_rows(m, n, cells, quantities) takes 4 arguments");
    const Py_ssize_t m = count_argument(args[0], "m");
    const Py_ssize_t n = count_argument(args[1], "n");
    View cells(args[2], "cells");
    const Py_ssize_t count = int64_vector(cells).length();
    View quantities(args[3], "quantities");
    int64_vector(quantities).expect_shape(1, count);
    const std::int64_t* cell = cells.data<std::int64_t>();
    const std::int64_t* quantity = quantities.data<std::int64_t>();
    // Row of each cell, checked before anything is built.
    for (Py_ssize_t k = 0; k < count; ++k)
      if (cell[k] < 0 || n == 0 || cell[k] / n >= m)
        raise(PyExc_ValueError, "cells must be flat indices of an (m, n) array");
    // Cells grouped by row (stable: a cell named twice takes its last quantity).
    std::vector<Py_ssize_t> order(static_cast<std::size_t>(count));
    for (Py_ssize_t k = 0; k < count; ++k) order[static_cast<std::size_t>(k)] = k;
    std::stable_sort(order.begin(), order.end(),
                     [&](Py_ssize_t a, Py_ssize_t b) { return cell[a] / n < cell[b] / n; });
    // The rows are made as [0] first, and the collection that so many new lists may have
    // scheduled runs now, while it has nothing to read in them (Python 3.11 runs it within the
    // allocations already); then each grows to [0] * n in place.
    std::vector<Ref> rows;
    rows.reserve(static_cast<std::size_t>(m));
    for (Py_ssize_t i = 0; i < m; ++i) rows.push_back(checked(Py_BuildValue("[i]", 0)));
    if (PyErr_CheckSignals() != 0) throw PythonError{};
    std::size_t next = 0;
    for (Py_ssize_t i = 0; i < m; ++i) {
      PyObject* row = rows[static_cast<std::size_t>(i)].get();
      checked(PySequence_InPlaceRepeat(row, n));  // the same list
      for (; next < order.size() && cell[order[next]] / n == i; ++next) {
        const Py_ssize_t k = order[next];
        Ref value = checked(PyLong_FromLongLong(quantity[k]));
        PyList_SetItem(row, cell[k] % n, value.release());  // steals; in range
      }
    }
    Ref plan = checked(PyList_New(m));
    for (Py_ssize_t i = 0; i < m; ++i)
      PyList_SET_ITEM(plan.get(), i, rows[static_cast<std::size_t>(i)].release());
    return plan.release();
  });
}

PyObject* largest_magnitude_entry(PyObject*, PyObject* const* args, Py_ssize_t nargs) {
  return guarded([&]() -> PyObject* {
    if (nargs != 1) raise(PyExc_TypeError, "largest_magnitude(values) takes 1 argument");
    View values(args[0], "values");
    values.expect('q', 8, "int64");
    return checked(PyLong_FromUnsignedLongLong(largest_magnitude(
                       values.data<std::int64_t>(), static_cast<std::size_t>(values.count()))))
        .release();
  });
}

PyObject* copy_into(PyObject*, PyObject* const* args, Py_ssize_t nargs) {
  return guarded([&]() -> PyObject* {
    if (nargs != 2) raise(PyExc_TypeError, "copy_into(source, target) takes 2 arguments");
    View source(args[0], "source");
    source.expect('q', 8, "int64");
    View target(args[1], "target", true);
    target.expect('q', 8, "int64");
    if (target.count() != source.count())
      raise(PyExc_ValueError, "target must have as many elements as source");
    const std::int64_t* from = source.data<std::int64_t>();
    std::int64_t* to = target.data<std::int64_t>();
    if (from < to + target.count() && to < from + source.count())
      raise(PyExc_ValueError, "target must not overlap source");
    return checked(PyLong_FromUnsignedLongLong(
                       copy_wide(from, to, static_cast<std::size_t>(source.count()))))
        .release();
  });
}

PyMethodDef methods[] = {
    {"solve_dense", reinterpret_cast<PyCFunction>(reinterpret_cast<void (*)()>(solve_dense)),
     METH_FASTCALL | METH_KEYWORDS,
     "solve_dense(supply, demand, costs, allowed, capacity=None) -> (feasible, flow, u, v)\n\n"
     "supply (m,), demand (n,), costs (m, n): C-contiguous int64 arrays, quantities >= 0 with\n"
     "equal sums; allowed: None or a bool (m, n) array (False: no such route); capacity: None\n"
     "or an int64 (m, n) array, each route's capacity (-1: no limit; 0: no route).\n"
     "feasible: an optimal flow (m, n) with potentials u, v (costs - u - v >= 0 on every route\n"
     "below its capacity, <= 0 on every route with flow > 0); otherwise a maximum flow over the\n"
     "routes and zero potentials."},
    {"solve_dense_cells",
     reinterpret_cast<PyCFunction>(reinterpret_cast<void (*)()>(solve_dense_cells)), METH_FASTCALL,
     "solve_dense_cells(supply, demand, costs, allowed) -> (feasible, flow, u, v, cells)\n\n"
     "As solve_dense (without capacities). When the engine's last pass over every route found\n"
     "no reduced cost costs - u - v below 0 (a certificate need only check the cells that\n"
     "ship), cells are the flat indices of the cells that ship, increasing, and flow what each\n"
     "ships (int64 arrays of one length; every other cell ships 0): no (m, n) array is made.\n"
     "Otherwise (no plan, or a plan not proved that way) flow is the (m, n) array and cells\n"
     "None."},
    {"solve_sparse", reinterpret_cast<PyCFunction>(reinterpret_cast<void (*)()>(solve_sparse)),
     METH_FASTCALL | METH_KEYWORDS,
     "solve_sparse(supply, demand, indptr, indices, costs, capacity=None)\n"
     "    -> (feasible, flow, u, v)\n\n"
     "The routes as CSR rows (int64 arrays; indices strictly increasing within a row);\n"
     "capacity, when given, one per entry; flow has one quantity per entry. Otherwise as\n"
     "solve_dense."},
    {"solve_small", reinterpret_cast<PyCFunction>(reinterpret_cast<void (*)()>(solve_small)),
     METH_FASTCALL, kSolveSmallDoc},
    {"dense_rows", reinterpret_cast<PyCFunction>(reinterpret_cast<void (*)()>(dense_rows)),
     METH_FASTCALL,
     "dense_rows(m, n, cells, quantities) -> list of m lists of n ints\n\n"
     "A plan as rows of Python ints: 0 everywhere except at the flat indices `cells` (an\n"
     "int64 array, each in 0..m*n-1), which hold `quantities` (int64, one per cell; a cell\n"
     "named twice holds its last quantity). Every row is a list of its own."},
    {"largest_magnitude",
     reinterpret_cast<PyCFunction>(reinterpret_cast<void (*)()>(largest_magnitude_entry)),
     METH_FASTCALL,
     "largest_magnitude(values) -> int\n\n"
     "The largest |value| of a C-contiguous int64 array of any shape (0 when empty), in one\n"
     "pass."},
    {"copy_into", reinterpret_cast<PyCFunction>(reinterpret_cast<void (*)()>(copy_into)),
     METH_FASTCALL,
     "copy_into(source, target) -> int\n\n"
     "Copies the int64 values of source into target (C-contiguous int64 arrays of as many\n"
     "elements, apart) and returns the largest |value|, in one pass."},
    {"limit_ok", reinterpret_cast<PyCFunction>(reinterpret_cast<void (*)()>(limit_ok_entry)),
     METH_FASTCALL,
     "limit_ok(max_abs_cost, m, n, total) -> bool\n\n"
     "Whether the engine's 64-bit arithmetic holds: (max_abs_cost + 1) * (m + n + 2) <= 2**60\n"
     "and total <= 2**62 (m, n: the balanced shape; total: the total supply)."},
    {nullptr, nullptr, 0, nullptr},
};

PyModuleDef_Slot slots[] = {
    {Py_mod_exec, reinterpret_cast<void*>(exec_module)},
    {0, nullptr},
};

PyModuleDef module_definition = {
    PyModuleDef_HEAD_INIT,
    "morvane_optimal._engine",
    "The native engine of morvane_optimal: a primal network simplex in exact integers.\n\n"
    "Bound: with C = max |cost| over the routes and N = m + n (the balanced shape), every\n"
    "potential and reduced cost stays below 5 (C + 1) (N + 2); the engine requires\n"
    "(C + 1) (N + 2) <= 2**60 and a total supply <= 2**62 (limit_ok checks both) and raises\n"
    "ValueError otherwise. Costs are stored in 32 bits internally when they fit.\n\n"
    "u and v are the final tree's potentials; on a line without supply or demand (dense\n"
    "input), which the engine leaves out of the problem it solves, the largest value that keeps\n"
    "that line's reduced costs non-negative. The interpreter lock is released while the engine\n"
    "pivots; it works on its own copies of the arrays passed in, read before the lock is "
    "released.\n"
    "Only the main thread polls for signals (Ctrl-C).",
    0,
    methods,
    slots,
    nullptr,
    nullptr,
    nullptr,
};

}  // namespace
}  // namespace morvane::engine::py

extern "C" __attribute__((visibility("default"))) PyObject* PyInit__engine() {
  return PyModuleDef_Init(&morvane::engine::py::module_definition);
}
