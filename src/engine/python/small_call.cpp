// The whole call for a small plain problem in one native step: read, balance, solve, prove,
// and build `optimal_plan`'s result.
//
// On a 10 x 10 problem the engine pivots for a few microseconds; the general path around it
// (NumPy conversions, the vectorised certificate, the solution object) costs hundreds. Here
// the arguments are read straight from the objects when they are plain: a list or tuple of
// exact ints (rows of costs: lists or tuples), or a numpy.ndarray (the exact type, so never a
// masked array) of an integer dtype. The problem is balanced as morvane_optimal balances it
// (a last column of surplus supply or a last row of unmet demand, at cost 0), handed to the
// same network builder and engine as the general path (so the plan is the same one), and
// proved optimal in exact 128-bit integers: the plan ships every supply and demand, every
// reduced cost c - u - v is >= 0 and 0 where the plan ships. Anything else (another type, a
// value beyond 64 bits, a negative quantity, the engine's limits, an empty or large problem,
// a check that fails) returns None without an exception set, and the caller takes the general
// path, which reports each case with its own message.
#include "engine/python/small_call.hpp"

#include <cstdint>
#include <cstring>
#include <vector>

#include "core/problem.hpp"
#include "engine/network.hpp"
#include "engine/network_simplex.hpp"
#include "python/ref.hpp"

namespace morvane::engine::py {
namespace {

using morvane::py::Ref;
__extension__ typedef __int128 Wide;

// Cells of the balanced problem up to which the call is taken here: the solve then takes well
// under a millisecond, short enough to keep the interpreter lock (and no Ctrl-C to answer).
constexpr std::size_t kSmallCells = 4096;

// Not taken here: the general path decides (and words any error).
struct Fallback {};

std::int64_t exact_int(PyObject* item) {
  if (!PyLong_CheckExact(item)) throw Fallback{};
  int overflow = 0;
  const long long value = PyLong_AsLongLongAndOverflow(item, &overflow);
  if (overflow != 0) throw Fallback{};
  return value;
}

// A pinned buffer of an integer dtype with its strides, released on destruction.
class IntegerBuffer {
 public:
  IntegerBuffer(PyObject* object, int ndim) {
    if (std::strcmp(Py_TYPE(object)->tp_name, "numpy.ndarray") != 0) throw Fallback{};
    if (PyObject_GetBuffer(object, &view_, PyBUF_RECORDS_RO) != 0) {
      PyErr_Clear();
      throw Fallback{};
    }
    held_ = true;
    const char* f = view_.format == nullptr ? "B" : view_.format;
    if (*f == '@') ++f;
    if (view_.ndim != ndim || view_.strides == nullptr || f[0] == '\0' || f[1] != '\0')
      throw Fallback{};
    const char* code = std::strchr("bhilqBHILQ", f[0]);
    if (code == nullptr) throw Fallback{};
    signed_ = *code >= 'a';
    size_ = view_.itemsize;
    if (size_ != 1 && size_ != 2 && size_ != 4 && size_ != 8) throw Fallback{};
  }
  IntegerBuffer(const IntegerBuffer&) = delete;
  IntegerBuffer& operator=(const IntegerBuffer&) = delete;
  ~IntegerBuffer() {
    if (held_) PyBuffer_Release(&view_);
  }

  Py_ssize_t shape(int k) const { return view_.shape[k]; }
  std::int64_t at(Py_ssize_t i, Py_ssize_t j = 0) const {
    const char* p = static_cast<const char*>(view_.buf) + i * view_.strides[0] +
                    (view_.ndim == 2 ? j * view_.strides[1] : 0);
    switch (size_) {
      case 1:
        return signed_ ? read<std::int8_t>(p) : read<std::uint8_t>(p);
      case 2:
        return signed_ ? read<std::int16_t>(p) : read<std::uint16_t>(p);
      case 4:
        return signed_ ? read<std::int32_t>(p) : read<std::uint32_t>(p);
      default:
        if (signed_) return read<std::int64_t>(p);
        const std::uint64_t value = read<std::uint64_t>(p);
        if (value > static_cast<std::uint64_t>(INT64_MAX)) throw Fallback{};
        return static_cast<std::int64_t>(value);
    }
  }

 private:
  template <class T>
  static std::int64_t read(const char* p) {
    T value;
    std::memcpy(&value, p, sizeof(T));
    return static_cast<std::int64_t>(value);
  }

  Py_buffer view_{};
  bool held_ = false;
  bool signed_ = true;
  Py_ssize_t size_ = 0;
};

bool plain_sequence(PyObject* object) {
  return PyList_CheckExact(object) || PyTuple_CheckExact(object);
}

// A vector argument: supplies or demands.
std::vector<std::int64_t> read_vector(PyObject* object) {
  std::vector<std::int64_t> out;
  if (plain_sequence(object)) {
    const Py_ssize_t size = PySequence_Fast_GET_SIZE(object);
    if (size == 0 || static_cast<std::size_t>(size) > kSmallCells) throw Fallback{};
    out.resize(static_cast<std::size_t>(size));
    PyObject** items = PySequence_Fast_ITEMS(object);
    for (Py_ssize_t k = 0; k < size; ++k) out[static_cast<std::size_t>(k)] = exact_int(items[k]);
    return out;
  }
  const IntegerBuffer buffer(object, 1);
  const Py_ssize_t size = buffer.shape(0);
  if (size == 0 || static_cast<std::size_t>(size) > kSmallCells) throw Fallback{};
  out.resize(static_cast<std::size_t>(size));
  for (Py_ssize_t k = 0; k < size; ++k) out[static_cast<std::size_t>(k)] = buffer.at(k);
  return out;
}

// The m x n costs into `out`, whose rows are `stride` cells apart.
void read_costs(PyObject* object, std::size_t m, std::size_t n, std::size_t stride,
                std::vector<std::int64_t>& out) {
  if (plain_sequence(object)) {
    if (static_cast<std::size_t>(PySequence_Fast_GET_SIZE(object)) != m) throw Fallback{};
    PyObject** rows = PySequence_Fast_ITEMS(object);
    for (std::size_t i = 0; i < m; ++i) {
      PyObject* row = rows[i];
      if (!plain_sequence(row) || static_cast<std::size_t>(PySequence_Fast_GET_SIZE(row)) != n)
        throw Fallback{};
      PyObject** items = PySequence_Fast_ITEMS(row);
      for (std::size_t j = 0; j < n; ++j) out[i * stride + j] = exact_int(items[j]);
    }
    return;
  }
  const IntegerBuffer buffer(object, 2);
  if (static_cast<std::size_t>(buffer.shape(0)) != m ||
      static_cast<std::size_t>(buffer.shape(1)) != n)
    throw Fallback{};
  for (std::size_t i = 0; i < m; ++i)
    for (std::size_t j = 0; j < n; ++j)
      out[i * stride + j] = buffer.at(static_cast<Py_ssize_t>(i), static_cast<Py_ssize_t>(j));
}

std::uint64_t magnitude(std::int64_t c) {
  return c < 0 ? std::uint64_t{0} - static_cast<std::uint64_t>(c) : static_cast<std::uint64_t>(c);
}

// The total of non-negative quantities, or a fallback past the engine's limit.
std::int64_t total_of(const std::vector<std::int64_t>& values) {
  std::int64_t total = 0;
  for (const std::int64_t x : values)
    if (x < 0 || __builtin_add_overflow(total, x, &total)) throw Fallback{};
  return total;
}

// A 128-bit integer as a Python int.
Ref wide_int(Wide value) {
  if (value >= INT64_MIN && value <= INT64_MAX)
    return Ref::steal(PyLong_FromLongLong(static_cast<long long>(value)));
  const Ref high = Ref::steal(PyLong_FromLongLong(static_cast<long long>(value >> 64)));
  const Ref low = Ref::steal(PyLong_FromUnsignedLongLong(static_cast<std::uint64_t>(value)));
  const Ref shift = Ref::steal(PyLong_FromLong(64));
  if (!high || !low || !shift) return Ref();
  const Ref shifted = Ref::steal(PyNumber_Lshift(high.get(), shift.get()));
  if (!shifted) return Ref();
  return Ref::steal(PyNumber_Add(shifted.get(), low.get()));
}

PyObject* solve_plain(PyObject* const* args) {
  std::vector<std::int64_t> supply = read_vector(args[0]);
  std::vector<std::int64_t> demand = read_vector(args[1]);
  const std::size_t m = supply.size(), n = demand.size();
  const std::int64_t total_supply = total_of(supply), total_demand = total_of(demand);
  const std::size_t rows = m + (total_supply < total_demand ? 1 : 0);
  const std::size_t cols = n + (total_supply > total_demand ? 1 : 0);
  if (rows * cols > kSmallCells) throw Fallback{};
  std::vector<std::int64_t> costs(rows * cols, 0);
  read_costs(args[2], m, n, cols, costs);
  std::uint64_t largest = 0;
  for (const std::int64_t c : costs) largest = std::max(largest, magnitude(c));
  const std::int64_t total = std::max(total_supply, total_demand);
  if (!limit_ok(largest, rows, cols, static_cast<std::uint64_t>(total))) throw Fallback{};
  if (cols > n) demand.push_back(total_supply - total_demand);
  if (rows > m) supply.push_back(total_demand - total_supply);

  std::vector<std::int64_t> flow(rows * cols, 0), u(rows, 0), v(cols, 0);
  const CancelCheck no_check{};
  const AnyNetwork network = make_dense_network(rows, cols, supply.data(), demand.data(),
                                                costs.data(), nullptr, nullptr, no_check);
  if (!solve(network, Output{flow.data(), u.data(), v.data()}, no_check)) throw Fallback{};

  // The proof, in integers that cannot wrap: quantities are at most 2^62, costs and potentials
  // within 64 bits.
  std::vector<Wide> received(cols, 0);
  Wide cost_total = 0;
  for (std::size_t i = 0; i < rows; ++i) {
    Wide shipped = 0;
    for (std::size_t j = 0; j < cols; ++j) {
      const std::int64_t x = flow[i * cols + j], c = costs[i * cols + j];
      if (x < 0 || x > total) throw Fallback{};
      const Wide reduced = Wide{c} - u[i] - v[j];
      if (reduced < 0 || (x > 0 && reduced != 0)) throw Fallback{};
      shipped += x;
      received[j] += x;
      Wide product = 0;
      if (__builtin_mul_overflow(Wide{x}, Wide{c}, &product) ||
          __builtin_add_overflow(cost_total, product, &cost_total))
        throw Fallback{};
    }
    if (shipped != supply[i]) throw Fallback{};
  }
  for (std::size_t j = 0; j < cols; ++j)
    if (received[j] != demand[j]) throw Fallback{};

  Ref plan = Ref::steal(PyList_New(static_cast<Py_ssize_t>(rows)));
  if (!plan) return nullptr;
  for (std::size_t i = 0; i < rows; ++i) {
    PyObject* row = PyList_New(static_cast<Py_ssize_t>(cols));
    if (row == nullptr) return nullptr;
    PyList_SET_ITEM(plan.get(), static_cast<Py_ssize_t>(i), row);
    for (std::size_t j = 0; j < cols; ++j) {
      PyObject* x = PyLong_FromLongLong(flow[i * cols + j]);
      if (x == nullptr) return nullptr;
      PyList_SET_ITEM(row, static_cast<Py_ssize_t>(j), x);
    }
  }
  Ref total_cost = wide_int(cost_total);
  if (!total_cost) return nullptr;
  return PyTuple_Pack(2, total_cost.get(), plan.get());
}

}  // namespace

const char* const kSolveSmallDoc =
    "solve_small(supply, demand, costs) -> (total, allocation) or None\n\n"
    "optimal_plan's result for a small problem of plain values (lists or tuples of ints, or\n"
    "NumPy integer arrays), solved and proved optimal in one native call; None when the\n"
    "arguments are anything else, or the problem is large, empty or refused (the general\n"
    "path then answers, with its messages).";

PyObject* solve_small(PyObject*, PyObject* const* args, Py_ssize_t nargs) {
  if (nargs != 3) {
    PyErr_SetString(PyExc_TypeError, "solve_small(supply, demand, costs) takes 3 arguments");
    return nullptr;
  }
  try {
    return solve_plain(args);
  } catch (...) {
    // Fallback, or a failure the general path reports in its own words.
  }
  if (PyErr_Occurred()) PyErr_Clear();
  Py_RETURN_NONE;
}

}  // namespace morvane::engine::py
