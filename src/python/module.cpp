// The module as the interpreter sees it: initialisation, the function table, the call frame
// (invoke_guarded), the conversion of results, and the mapping of every failure onto a Python
// exception. This is the only place where C++ failures become Python exceptions.
#include <atomic>
#include <cstdint>
#include <new>
#include <stdexcept>
#include <utility>

#include "core/methods.hpp"
#include "python/arguments.hpp"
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

struct PythonApiFailure {};

// Internal failure: a short report on standard error, then InternalFailure(message).
void raise_internal_failure(const InternalError& error) {
  PySys_WriteStderr("morvane: internal failure at %s:%u: %s\n", error.where.file_name(),
                    static_cast<unsigned>(error.where.line()), error.message.c_str());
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

// Runs a function's body and turns its outcome into the entry's return value: the body's
// new reference, or nullptr with exactly one Python exception set.
template <class Body>
PyObject* invoke_guarded(Body&& body) noexcept {
  try {
    return body();
  } catch (const InternalError& error) {
    raise_internal_failure(error);
  } catch (const PythonApiFailure&) {
    PyErr_Print();
    raise_internal_failure(
        InternalError{"Python API call failed", std::source_location::current()});
  } catch (const Cancelled&) {
    if (!PyErr_Occurred()) PyErr_SetNone(PyExc_KeyboardInterrupt);
  } catch (const std::bad_alloc&) {
    PyErr_NoMemory();
  } catch (const std::length_error&) {
    PyErr_NoMemory();
  } catch (...) {
    raise_internal_failure(
        InternalError{"unexpected native exception", std::source_location::current()});
  }
  return nullptr;
}

// ---------------------------------------------------------------------------------------------
// Results

Ref checked_new(PyObject* object) {
  if (object == nullptr) throw PythonApiFailure{};
  return Ref::steal(object);
}

PyObject* result_to_tuple(const SolveResult& result) {
  Ref total = checked_new(PyLong_FromLong(result.total));
  const auto& rows = result.allocation;
  Ref outer = checked_new(PyList_New(static_cast<Py_ssize_t>(rows.size())));
  for (std::size_t i = 0; i < rows.size(); ++i) {
    const Vector& row = rows[i];
    Ref inner = checked_new(PyList_New(static_cast<Py_ssize_t>(row.size())));
    for (std::size_t j = 0; j < row.size(); ++j)
      PyList_SET_ITEM(inner.get(), static_cast<Py_ssize_t>(j),
                      checked_new(PyLong_FromLong(row[j])).release());
    PyList_SET_ITEM(outer.get(), static_cast<Py_ssize_t>(i), inner.release());
  }
  Ref tuple = checked_new(PyTuple_New(2));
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

constexpr FunctionSignature kNwcrSignature{"solve_nwcr", "solve_nwcr()", kProblemParameters, 3, 3};
constexpr FunctionSignature kLeastCostSignature{"solve_least_cost", "solve_least_cost()",
                                                kProblemParameters, 3, 3};
constexpr FunctionSignature kVamSignature{"solve_vam", "solve_vam()", kProblemParameters, 3, 3};
constexpr FunctionSignature kModiSignature{"optimize_modi", "optimize_modi()", kProblemParameters,
                                           4, 4};

// Binds the arguments, then converts supply, demand, costs (and allocation) in that order;
// the first failure ends the call, naming its argument.
bool bind_and_convert(const FunctionSignature& sig, PyObject* const* args, Py_ssize_t nargs,
                      PyObject* kwnames, Problem& problem, AllocationMatrix* allocation) {
  PyObject* slots[kMaxParameters];
  if (!bind_arguments(sig, args, nargs, kwnames, slots)) return false;
  if (!extract_vector(slots[0], problem.supply)) return prefix_argument_error("supply"), false;
  if (!extract_vector(slots[1], problem.demand)) return prefix_argument_error("demand"), false;
  if (!extract_matrix(slots[2], problem.costs)) return prefix_argument_error("costs"), false;
  if (allocation != nullptr && !extract_matrix(slots[3], *allocation))
    return prefix_argument_error("allocation"), false;
  return true;
}

template <Outcome (*Method)(Problem, const CancelCheck&), const FunctionSignature& Signature>
PyObject* constructive_entry(PyObject*, PyObject* const* args, Py_ssize_t nargs,
                             PyObject* kwnames) {
  return invoke_guarded([&]() -> PyObject* {
    Problem problem;
    if (!bind_and_convert(Signature, args, nargs, kwnames, problem, nullptr)) return nullptr;
    return outcome_to_python(Method(std::move(problem), CancelCheck{poll_signals, nullptr}));
  });
}

PyObject* optimize_modi_entry(PyObject*, PyObject* const* args, Py_ssize_t nargs,
                              PyObject* kwnames) {
  return invoke_guarded([&]() -> PyObject* {
    Problem problem;
    AllocationMatrix allocation;
    if (!bind_and_convert(kModiSignature, args, nargs, kwnames, problem, &allocation))
      return nullptr;
    return outcome_to_python(modi_optimization(std::move(problem), std::move(allocation),
                                               CancelCheck{poll_signals, nullptr}));
  });
}

// ---------------------------------------------------------------------------------------------
// Module definition and initialisation

#define MORVANE_ENTRY(f) reinterpret_cast<PyCFunction>(reinterpret_cast<void (*)()>(f))

PyMethodDef function_table[] = {
    {"solve_nwcr", MORVANE_ENTRY((constructive_entry<north_west_corner, kNwcrSignature>)),
     METH_FASTCALL | METH_KEYWORDS, "solve_nwcr(supply, demand, costs)\n--\n\n"},
    {"solve_least_cost",
     MORVANE_ENTRY((constructive_entry<least_cost_method, kLeastCostSignature>)),
     METH_FASTCALL | METH_KEYWORDS, "solve_least_cost(supply, demand, costs)\n--\n\n"},
    {"solve_vam", MORVANE_ENTRY((constructive_entry<vogel_approximation, kVamSignature>)),
     METH_FASTCALL | METH_KEYWORDS, "solve_vam(supply, demand, costs)\n--\n\n"},
    {"optimize_modi", MORVANE_ENTRY(optimize_modi_entry), METH_FASTCALL | METH_KEYWORDS,
     "optimize_modi(supply, demand, costs, allocation)\n--\n\n"},
};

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
        InternalError{"could not append __name__ to __all__", std::source_location::current()});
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
