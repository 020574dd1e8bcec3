// The module as the interpreter sees it: initialisation, the function table, the conversion of
// results, and this module's failures as the call frame (python/guard.hpp) reports them.
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdint>
#include <exception>
#include <new>
#include <stdexcept>
#include <string>
#include <string_view>
#include <utility>

#include "core/methods.hpp"
#include "python/arguments.hpp"
#include "python/guard.hpp"
#include "python/ref.hpp"

namespace morvane::py {
namespace {

// ---------------------------------------------------------------------------------------------
// Once-per-process objects

OnceObject module_object;
OnceObject internal_failure_type;
OnceObject interned_all;
OnceObject interned_name;
std::atomic<std::int64_t> owner_interpreter{-1};

PyObject* interned(OnceObject& once, const char* text) {
  return once.get([text] { return PyUnicode_InternFromString(text); });
}

PyObject* get_internal_failure_type() {
  return internal_failure_type.get([] {
    return PyErr_NewExceptionWithDoc(
        "morvane.InternalFailure",
        "Raised when native code called from Python fails an internal check.\n\n"
        "Like SystemExit, it derives from BaseException rather than Exception, so that it\n"
        "normally travels all the way up the stack and ends the interpreter.",
        PyExc_BaseException, nullptr);
  });
}

// ---------------------------------------------------------------------------------------------
// Failures

// The place of a failed check as the report names it: relative to the source tree.
const char* relative_to_source(const char* file) {
#ifdef MORVANE_SOURCE_ROOT
  constexpr std::string_view kRoot = MORVANE_SOURCE_ROOT;
  if (std::string_view(file).starts_with(kRoot)) return file + kRoot.size();
#endif
  return file;
}

// The short report of an internal failure, written straight to the process's standard error
// (file descriptor 2) in one write: no Python code runs and the interpreter lock stays held.
void report_internal_failure(const InternalError& error) noexcept {
  try {
    const std::string report = "morvane: internal failure at " +
                               std::string(relative_to_source(error.where.file)) + ":" +
                               std::to_string(error.where.line) + ": " + error.message + "\n";
    const char* data = report.data();
    std::size_t left = report.size();
    while (left > 0) {
      const ssize_t written = ::write(STDERR_FILENO, data, left);
      if (written < 0 && errno == EINTR) continue;
      if (written <= 0) break;  // nowhere to report to: the exception still carries the message
      data += written;
      left -= static_cast<std::size_t>(written);
    }
  } catch (const std::bad_alloc&) {
  }
}

// Internal failure: the report on standard error, then InternalFailure(message).
void raise_internal_failure(const InternalError& error) {
  report_internal_failure(error);
  PyObject* type = get_internal_failure_type();
  if (type == nullptr) return;
  Ref message = Ref::steal(PyUnicode_FromStringAndSize(
      error.message.data(), static_cast<Py_ssize_t>(error.message.size())));
  if (!message) return;
  Ref exception = Ref::steal(PyObject_CallOneArg(type, message.get()));
  if (!exception) return;
  PyErr_SetObject(type, exception.get());
}

bool poll_signals(void*) { return PyErr_CheckSignals() != 0; }

// This module's failures (the rest are translated by invoke_guarded): an internal check that
// failed, a Python API call that failed, anything unexpected; each an InternalFailure.
struct Failures {
  static void translate(std::exception_ptr failure) noexcept {
    try {
      std::rethrow_exception(failure);
    } catch (const InternalError& error) {
      raise_internal_failure(error);
    } catch (const PythonError&) {
      PyErr_Print();
      raise_internal_failure(InternalError{"Python API call failed", SourcePlace::here()});
    } catch (...) {
      raise_internal_failure(InternalError{"unexpected native exception", SourcePlace::here()});
    }
  }
};

template <class Body>
PyObject* guarded(Body&& body) noexcept {
  return invoke_guarded<Failures>(std::forward<Body>(body));
}

// ---------------------------------------------------------------------------------------------
// Results

PyObject* result_to_tuple(const SolveResult& result) {
  Ref total = checked(PyLong_FromLong(result.total));
  const AllocationMatrix& rows = result.allocation;
  Ref outer = checked(PyList_New(static_cast<Py_ssize_t>(rows.size())));
  // Most cells of a plan hold 0: one int object serves them all.
  Ref zero = checked(PyLong_FromLong(0));
  // A large result takes a while to build (the interpreter's collector runs as lists are
  // made): Ctrl-C is answered here too, and what was built is released.
  std::size_t until_poll = Progress::kStretch;
  for (std::size_t i = 0; i < rows.size(); ++i) {
    const std::span<const Value> row = rows[i];
    if (row.size() >= until_poll) {
      until_poll = Progress::kStretch;
      if (PyErr_CheckSignals() != 0) throw Cancelled{};
    } else {
      until_poll -= row.size();
    }
    Ref inner = checked(PyList_New(static_cast<Py_ssize_t>(row.size())));
    for (std::size_t j = 0; j < row.size(); ++j)
      PyList_SET_ITEM(
          inner.get(), static_cast<Py_ssize_t>(j),
          row[j] == 0 ? Py_NewRef(zero.get()) : checked(PyLong_FromLong(row[j])).release());
    PyList_SET_ITEM(outer.get(), static_cast<Py_ssize_t>(i), inner.release());
  }
  Ref tuple = checked(PyTuple_New(2));
  PyTuple_SET_ITEM(tuple.get(), 0, total.release());
  PyTuple_SET_ITEM(tuple.get(), 1, outer.release());
  return tuple.release();
}

PyObject* outcome_to_python(const Outcome& outcome) {
  if (const auto* failure = std::get_if<MethodFailure>(&outcome)) {
    PyErr_SetString(PyExc_ValueError, failure->message);
    return nullptr;
  }
  return result_to_tuple(std::get<SolveResult>(outcome));
}

// ---------------------------------------------------------------------------------------------
// Bodies

constexpr const char* kProblemParameters[] = {"supply", "demand", "costs", "allocation"};

// Binds the arguments, then converts supply, demand, costs (and allocation) in that order;
// the first failure ends the call, naming its argument.
bool bind_and_convert(const FunctionSignature& sig, PyObject* const* args, Py_ssize_t nargs,
                      PyObject* kwnames, Problem& problem, AllocationMatrix* allocation) {
  PyObject* slots[kMaxParameters];
  if (!bind_arguments(sig, args, nargs, kwnames, slots)) return false;
  Progress progress;
  for (std::size_t k = 0; k < sig.count; ++k) {
    const bool converted = k == 0   ? extract_vector(slots[k], problem.supply, progress)
                           : k == 1 ? extract_vector(slots[k], problem.demand, progress)
                           : k == 2 ? extract_matrix(slots[k], problem.costs, progress)
                                    : extract_matrix(slots[k], *allocation, progress);
    if (!converted) {
      prefix_argument_error(sig.parameters[k]);
      return false;
    }
  }
  return true;
}

template <Outcome (*Method)(Problem, const CancelCheck&)>
PyObject* run_constructive(const char* name, PyObject* const* args, Py_ssize_t nargs,
                           PyObject* kwnames) {
  return guarded([&]() -> PyObject* {
    Problem problem;
    if (!bind_and_convert(FunctionSignature{name, kProblemParameters, 3, 3}, args, nargs, kwnames,
                          problem, nullptr))
      return nullptr;
    return outcome_to_python(Method(std::move(problem), CancelCheck{poll_signals, nullptr}));
  });
}

PyObject* run_modi(const char* name, PyObject* const* args, Py_ssize_t nargs, PyObject* kwnames) {
  return guarded([&]() -> PyObject* {
    Problem problem;
    AllocationMatrix allocation;
    if (!bind_and_convert(FunctionSignature{name, kProblemParameters, 4, 4}, args, nargs, kwnames,
                          problem, &allocation))
      return nullptr;
    return outcome_to_python(modi_optimization(std::move(problem), std::move(allocation),
                                               CancelCheck{poll_signals, nullptr}));
  });
}

// ---------------------------------------------------------------------------------------------
// Module definition and initialisation

// The four functions, in registration order, each named once: its name, its parameters as
// the signature line of its docstring shows them, and its body.
#define MORVANE_FUNCTIONS(X)                                                        \
  X(solve_nwcr, "supply, demand, costs", run_constructive<north_west_corner>)       \
  X(solve_least_cost, "supply, demand, costs", run_constructive<least_cost_method>) \
  X(solve_vam, "supply, demand, costs", run_constructive<vogel_approximation>)      \
  X(optimize_modi, "supply, demand, costs, allocation", run_modi)

#define MORVANE_DEFINE_ENTRY(function, parameters, body)                         \
  PyObject* function##_entry(PyObject*, PyObject* const* args, Py_ssize_t nargs, \
                             PyObject* kwnames) {                                \
    return body(#function, args, nargs, kwnames);                                \
  }
MORVANE_FUNCTIONS(MORVANE_DEFINE_ENTRY)
#undef MORVANE_DEFINE_ENTRY

#define MORVANE_TABLE_ROW(function, parameters, body)                                        \
  {#function, reinterpret_cast<PyCFunction>(reinterpret_cast<void (*)()>(function##_entry)), \
   METH_FASTCALL | METH_KEYWORDS, #function "(" parameters ")\n--\n\n"},
PyMethodDef function_table[] = {MORVANE_FUNCTIONS(MORVANE_TABLE_ROW)};
#undef MORVANE_TABLE_ROW

PyModuleDef module_definition = {
    PyModuleDef_HEAD_INIT,
    "morvane",
    "A Python extension written in C++ that solves the transportation problem.",
    0,
    nullptr,
    nullptr,
    nullptr,
    nullptr,
    nullptr,
};

// Appends the function's __name__ to the module's __all__ (created empty when missing) and
// sets the module attribute of that name.
bool add_function(PyObject* module, PyObject* module_name, PyMethodDef* def) {
  Ref function = Ref::steal(PyCMethod_New(def, module, module_name, nullptr));
  if (!function) return false;
  PyObject* name_key = interned(interned_name, "__name__");
  PyObject* all_key = interned(interned_all, "__all__");
  if (name_key == nullptr || all_key == nullptr) return false;
  Ref name = Ref::steal(PyObject_GetAttr(function.get(), name_key));
  if (!name) return false;
  Ref all = Ref::steal(PyObject_GetAttr(module, all_key));
  if (!all) {
    if (!PyErr_ExceptionMatches(PyExc_AttributeError)) return false;
    PyErr_Clear();
    all = Ref::steal(PyList_New(0));
    if (!all || PyObject_SetAttr(module, all_key, all.get()) < 0) return false;
  }
  if (!PyList_Check(all.get()) || PyList_Append(all.get(), name.get()) < 0) {
    PyErr_Clear();
    raise_internal_failure(
        InternalError{"could not append __name__ to __all__", SourcePlace::here()});
    return false;
  }
  return PyObject_SetAttr(module, name.get(), function.get()) == 0;
}

PyObject* create_module() {
  Ref module = Ref::steal(PyModule_Create2(&module_definition, 1013));
  if (!module) return nullptr;
  Ref module_name = Ref::steal(PyModule_GetNameObject(module.get()));
  if (!module_name) return nullptr;
  for (PyMethodDef& def : function_table)
    if (!add_function(module.get(), module_name.get(), &def)) return nullptr;
  return module.release();
}

}  // namespace
}  // namespace morvane::py

extern "C" __attribute__((visibility("default"))) PyObject* PyInit_morvane() {
  using namespace morvane::py;
  const std::int64_t current = PyInterpreterState_GetID(PyInterpreterState_Get());
  if (current == -1) return nullptr;
  std::int64_t expected = -1;
  if (!owner_interpreter.compare_exchange_strong(expected, current) && expected != current) {
    PyErr_SetString(PyExc_ImportError,
                    "morvane does not yet support sub-interpreters: it can only be imported in "
                    "the interpreter that first imported it");
    return nullptr;
  }
  PyObject* module = module_object.get(create_module);
  return Py_XNewRef(module);
}
