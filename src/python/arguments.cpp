#include "python/arguments.hpp"

#include <algorithm>
#include <bit>
#include <climits>
#include <cstdint>
#include <cstring>
#include <string>
#include <type_traits>

#include "core/memory.hpp"

namespace morvane::py {

namespace {

// ---------------------------------------------------------------------------------------------
// Binding

void raise_missing(const FunctionSignature& sig, PyObject** slots) {
  std::size_t missing[kMaxParameters];
  std::size_t count = 0;
  for (std::size_t i = 0; i < sig.required; ++i)
    if (slots[i] == nullptr) missing[count++] = i;

  // 'a'; 'a' and 'b'; 'a', 'b', and 'c'
  std::string list;
  for (std::size_t k = 0; k < count; ++k) {
    if (k > 0) {
      if (count > 2) list += ',';
      list += (k + 1 == count) ? " and " : " ";
    }
    list += '\'';
    list += sig.parameters[missing[k]];
    list += '\'';
  }
  PyErr_Format(PyExc_TypeError, "%s() missing %zu required positional %s: %s", sig.name, count,
               count == 1 ? "argument" : "arguments", list.c_str());
}

}  // namespace

bool bind_arguments(const FunctionSignature& sig, PyObject* const* args, Py_ssize_t nargs,
                    PyObject* kwnames, PyObject** slots) {
  for (std::size_t i = 0; i < sig.count; ++i) slots[i] = nullptr;

  const std::size_t given = static_cast<std::size_t>(nargs);
  for (std::size_t i = 0; i < given && i < sig.count; ++i) slots[i] = args[i];
  if (given > sig.count) {
    PyErr_Format(PyExc_TypeError, "%s() takes %zu positional arguments but %zd %s given", sig.name,
                 sig.count, nargs, nargs == 1 ? "was" : "were");
    return false;
  }

  const Py_ssize_t nkw = kwnames == nullptr ? 0 : PyTuple_GET_SIZE(kwnames);
  for (Py_ssize_t k = 0; k < nkw; ++k) {
    PyObject* keyword = PyTuple_GET_ITEM(kwnames, k);
    Py_ssize_t length = 0;
    const char* text = PyUnicode_AsUTF8AndSize(keyword, &length);
    if (text == nullptr) PyErr_Clear();  // not UTF-8 text: matches no parameter
    std::size_t match = sig.count;
    for (std::size_t i = 0; text != nullptr && i < sig.count; ++i) {
      const char* name = sig.parameters[i];
      if (std::strlen(name) == static_cast<std::size_t>(length) &&
          std::memcmp(name, text, static_cast<std::size_t>(length)) == 0) {
        match = i;
        break;
      }
    }
    if (match == sig.count) {
      PyErr_Format(PyExc_TypeError, "%s() got an unexpected keyword argument '%S'", sig.name,
                   keyword);
      return false;
    }
    if (slots[match] != nullptr) {
      PyErr_Format(PyExc_TypeError, "%s() got multiple values for argument '%s'", sig.name,
                   sig.parameters[match]);
      return false;
    }
    slots[match] = args[nargs + k];
  }

  for (std::size_t i = given; i < sig.required; ++i) {
    if (slots[i] == nullptr) {
      raise_missing(sig, slots);
      return false;
    }
  }
  return true;
}

// ---------------------------------------------------------------------------------------------
// Conversion

namespace {

OnceObject sequence_type;

// collections.abc.Sequence, looked up the first time a non-sequence must be reported.
PyObject* get_sequence_type() {
  return sequence_type.get([]() -> PyObject* {
    Ref abc = Ref::steal(PyImport_ImportModule("collections.abc"));
    if (!abc) return nullptr;
    return PyObject_GetAttrString(abc.get(), "Sequence");
  });
}

// PySequence_Check, answered without the call for exact lists and tuples.
inline bool is_sequence(PyObject* object) {
  return PyList_CheckExact(object) || PyTuple_CheckExact(object) || PySequence_Check(object);
}

bool refuse_str() {
  PyErr_SetString(PyExc_TypeError, "Can't extract `str` to `Vec`");
  return false;
}

bool refuse_non_sequence(PyObject* object) {
  PyObject* sequence = get_sequence_type();
  if (sequence == nullptr) return false;
  Ref type_name = Ref::steal(PyType_GetQualName(Py_TYPE(object)));
  if (!type_name) return false;
  Ref target_name = Ref::steal(PyType_Check(sequence)
                                   ? PyType_GetQualName(reinterpret_cast<PyTypeObject*>(sequence))
                                   : PyObject_GetAttrString(sequence, "__qualname__"));
  if (!target_name) return false;
  PyErr_Format(PyExc_TypeError, "'%U' object cannot be cast as '%U'", type_name.get(),
               target_name.get());
  return false;
}

// How many elements to reserve for a sequence that reports `length` elements. Lists and
// tuples hold their items already, so their length is trusted in full; any other sequence's
// __len__ may claim anything, so its reservation is capped (the vector grows past it as
// needed, with the same contents).
std::size_t reservation(PyObject* object) {
  const Py_ssize_t length = PyObject_Size(object);
  if (length < 0) {
    PyErr_Clear();
    return 0;
  }
  if (PyList_CheckExact(object) || PyTuple_CheckExact(object))
    return static_cast<std::size_t>(length);
  constexpr Py_ssize_t kCap = Py_ssize_t{1} << 16;
  return static_cast<std::size_t>(length < kCap ? length : kCap);
}

// How a copy from a list, a tuple or a buffer went: copied; failed with an exception set;
// or not possible, because the items are not all exact ints or the buffer's values are not
// integers (the caller then converts item by item).
enum class Copy { kCopied, kFailed, kNotIntegers };

// Exact ints of at most one digit (30 bits: always in the 32-bit range), read without calling
// into the interpreter.
inline bool compact_value(PyObject* item, Py_ssize_t& value) {
  if (!PyLong_CheckExact(item)) return false;
#if PY_VERSION_HEX >= 0x030C0000
  auto* number = reinterpret_cast<PyLongObject*>(item);
  if (!PyUnstable_Long_IsCompact(number)) return false;
  value = PyUnstable_Long_CompactValue(number);
  return true;
#else
  const Py_ssize_t size = Py_SIZE(item);  // the sign and the number of digits
  if (size < -1 || size > 1) return false;
  value = size * static_cast<Py_ssize_t>(reinterpret_cast<PyLongObject*>(item)->ob_digit[0]);
  return true;
#endif
}

// One element to a 32-bit value: the interpreter's conversion to a C long, then the 32-bit
// range test. Exact ints run no Python code on the way.
inline bool convert_item(PyObject* item, Value& out) {
  long value;
  Py_ssize_t compact;
  if (compact_value(item, compact)) {
    value = static_cast<long>(compact);
  } else {
    value = PyLong_AsLong(item);
    if (value == -1 && PyErr_Occurred()) return false;
  }
  if (value < INT32_MIN || value > INT32_MAX) {
    PyErr_SetString(PyExc_OverflowError, "Python int too large to convert to C int");
    return false;
  }
  out = static_cast<Value>(value);
  return true;
}

// Calls `take(item)` for every item of a sequence, in iteration order, stopping at the first
// failure. An exact list is walked the way its iterator walks it (its size re-read at every
// step, each item held while it is converted), so code run by an item's __index__ that
// changes the list sees the same effect as with the iterator.
template <class Take>
bool for_each_item(PyObject* object, Take&& take) {
  if (PyList_CheckExact(object)) {
    for (Py_ssize_t i = 0; i < PyList_GET_SIZE(object); ++i) {
      Ref item = Ref::borrow(PyList_GET_ITEM(object, i));
      if (!take(item.get())) return false;
    }
    return true;
  }
  if (PyTuple_CheckExact(object)) {
    const Py_ssize_t size = PyTuple_GET_SIZE(object);
    for (Py_ssize_t i = 0; i < size; ++i)
      if (!take(PyTuple_GET_ITEM(object, i))) return false;
    return true;
  }
  Ref iterator = Ref::steal(PyObject_GetIter(object));
  if (!iterator) return false;
  while (Ref item = Ref::steal(PyIter_Next(iterator.get()))) {
    if (!take(item.get())) return false;
  }
  return !PyErr_Occurred();
}

// The items of an exact list or tuple, which no Python code can change while only exact ints
// are read.
PyObject* const* items_of(PyObject* object) {
  return PyList_CheckExact(object) ? reinterpret_cast<PyListObject*>(object)->ob_item
                                   : reinterpret_cast<PyTupleObject*>(object)->ob_item;
}

// Copies an exact list or tuple made only of compact exact ints (a compact int has at most
// one 30-bit digit, so it is always in the 32-bit range) to `to`, which has room for all its
// items, polling for signals between stretches. kNotIntegers at the first other item, or when
// a signal handler resized the list: `copied` values are then in `to` as iteration reads them,
// and the caller converts the rest item by item from there (continue_items).
inline __attribute__((always_inline)) Copy copy_exact_ints(PyObject* object, Value* to,
                                                           Progress& progress,
                                                           std::size_t& copied) {
  const auto size = static_cast<std::size_t>(Py_SIZE(object));
  PyObject* const* items = items_of(object);
  if (progress.quiet_for(size)) {
    // No poll on the way, so nothing can change the list: one plain pass.
    for (std::size_t i = 0; i < size; ++i) {
      Py_ssize_t value;
      if (!compact_value(items[i], value)) {
        copied = i;
        return Copy::kNotIntegers;
      }
      to[i] = static_cast<Value>(value);
    }
    progress.advance(size);
    return Copy::kCopied;
  }
  std::size_t i = 0;
  while (i < size) {
    const std::size_t stop = size - i > Progress::kStretch ? i + Progress::kStretch : size;
    const std::size_t start = i;
    for (; i < stop; ++i) {
      Py_ssize_t value;
      if (!compact_value(items[i], value)) {
        copied = i;
        return Copy::kNotIntegers;
      }
      to[i] = static_cast<Value>(value);
    }
    // Reading exact ints runs no code; a signal handler run by the poll may change a list.
    // Items it replaced in place are read afresh below, as iteration would; if it resized the
    // list, the rest is converted the way iteration walks it.
    if (!progress.advance(i - start)) return Copy::kFailed;
    if (i < size &&
        (static_cast<std::size_t>(Py_SIZE(object)) != size || items_of(object) != items)) {
      copied = i;
      return Copy::kNotIntegers;
    }
  }
  return Copy::kCopied;
}

// Integer buffers. For types whose iteration yields exactly their buffer's values as ints, in
// order, the values are copied from the buffer, with the same range test and the same
// OverflowError at the same first element as the element-by-element route. The type decides,
// by identity (a subclass, or another type of the same name, may iterate differently):
// bytes and bytearray; memoryview, whose iterator supports native formats only (a format
// such as '<i' makes it raise, so that format is iterated, and raises the same); array.array
// and numpy.ndarray, whose iteration converts any integer format to the same ints.
enum class BufferKind { kNone, kNativeFormats, kAnyByteOrder };

// Whether `type` is exactly the type `attribute` of the module `module`, when that module is
// imported. Only sys.modules and an exact module's dictionary are read, so no Python code
// runs; nothing is imported (an object of a module's type exists only once it is imported).
bool is_imported_type(const PyTypeObject* type, const char* module, const char* attribute) {
  PyObject* found = PyDict_GetItemString(PyImport_GetModuleDict(), module);  // borrowed
  if (found == nullptr || !PyModule_CheckExact(found)) return false;
  found = PyDict_GetItemString(PyModule_GetDict(found), attribute);  // borrowed
  return found != nullptr && reinterpret_cast<const PyTypeObject*>(found) == type;
}

BufferKind buffer_kind(PyObject* object) {
  PyTypeObject* type = Py_TYPE(object);
  if (type == &PyBytes_Type || type == &PyByteArray_Type || type == &PyMemoryView_Type)
    return BufferKind::kNativeFormats;
  if (type->tp_as_buffer == nullptr || type->tp_as_buffer->bf_getbuffer == nullptr)
    return BufferKind::kNone;
  if (is_imported_type(type, "numpy", "ndarray") || is_imported_type(type, "array", "array"))
    return BufferKind::kAnyByteOrder;
  return BufferKind::kNone;
}

bool is_ndarray(PyObject* object) {
  PyTypeObject* type = Py_TYPE(object);
  return type->tp_as_buffer != nullptr && is_imported_type(type, "numpy", "ndarray");
}

// The integer a buffer format names, by its size in bytes (from the view) and signedness.
enum class Integer { kNone, kInt8, kUInt8, kInt16, kUInt16, kInt32, kUInt32, kInt64, kUInt64 };

Integer integer_format(const Py_buffer& view, BufferKind kind) {
  const char* format = view.format == nullptr ? "B" : view.format;
  if (*format == '@')
    ++format;
  else if (kind == BufferKind::kAnyByteOrder &&
           (*format == '=' || (*format == '<' && std::endian::native == std::endian::little)))
    ++format;
  if (format[0] == '\0' || format[1] != '\0') return Integer::kNone;
  const bool is_signed = std::strchr("bhilqn", format[0]) != nullptr;
  const bool is_unsigned = std::strchr("BHILQN", format[0]) != nullptr;
  if (!is_signed && !is_unsigned) return Integer::kNone;
  switch (view.itemsize) {
    case 1:
      return is_signed ? Integer::kInt8 : Integer::kUInt8;
    case 2:
      return is_signed ? Integer::kInt16 : Integer::kUInt16;
    case 4:
      return is_signed ? Integer::kInt32 : Integer::kUInt32;
    case 8:
      return is_signed ? Integer::kInt64 : Integer::kUInt64;
    default:
      return Integer::kNone;
  }
}

// Non-zero exactly when the value lies outside the 32-bit range; branch-free and in unsigned
// arithmetic, so that a loop that ORs it up vectorises.
template <class T>
constexpr std::uint64_t out_of_range(T value) {
  if constexpr (sizeof(T) < sizeof(Value) || (sizeof(T) == sizeof(Value) && std::is_signed_v<T>)) {
    return 0;
  } else if constexpr (std::is_signed_v<T>) {
    return (static_cast<std::uint64_t>(value) + 0x80000000u) >> 32;
  } else {
    return static_cast<std::uint64_t>(value) >> 31;
  }
}

// Copies `count` values of type T, `stride` bytes apart, to `to`. kFailed with OverflowError
// at the first value outside the 32-bit range, as the interpreter's conversion reports it.
template <class T>
Copy copy_strided(const char* base, std::size_t count, Py_ssize_t stride, Value* to) {
  std::uint64_t outside = 0;
  if (stride == static_cast<Py_ssize_t>(sizeof(T))) {
    // Contiguous: one branch-free pass converts and tests the range (it vectorises); only a
    // stretch with a value out of range is looked at again below, to find the first one.
    const T* first = reinterpret_cast<const T*>(base);
    if constexpr (std::is_same_v<T, Value>) {
      std::memcpy(to, first, count * sizeof(Value));
    } else {
      for (std::size_t i = 0; i < count; ++i) {
        outside |= out_of_range(first[i]);
        to[i] = static_cast<Value>(first[i]);
      }
    }
  } else {
    for (std::size_t i = 0; i < count; ++i) {
      T value;
      std::memcpy(&value, base + static_cast<Py_ssize_t>(i) * stride, sizeof(T));
      outside |= out_of_range(value);
      to[i] = static_cast<Value>(value);
    }
  }
  if (outside == 0) return Copy::kCopied;
  for (std::size_t i = 0; i < count; ++i) {
    T value;
    std::memcpy(&value, base + static_cast<Py_ssize_t>(i) * stride, sizeof(T));
    if (out_of_range(value) == 0) continue;
    const bool beyond_long =
        std::is_unsigned_v<T> && sizeof(T) == sizeof(long) && value > static_cast<T>(LONG_MAX);
    PyErr_SetString(PyExc_OverflowError, beyond_long ? "Python int too large to convert to C long"
                                                     : "Python int too large to convert to C int");
    break;
  }
  return Copy::kFailed;
}

Copy copy_integers(Integer integer, const char* base, std::size_t count, Py_ssize_t stride,
                   Value* to) {
  switch (integer) {
    case Integer::kInt8:
      return copy_strided<std::int8_t>(base, count, stride, to);
    case Integer::kUInt8:
      return copy_strided<std::uint8_t>(base, count, stride, to);
    case Integer::kInt16:
      return copy_strided<std::int16_t>(base, count, stride, to);
    case Integer::kUInt16:
      return copy_strided<std::uint16_t>(base, count, stride, to);
    case Integer::kInt32:
      return copy_strided<std::int32_t>(base, count, stride, to);
    case Integer::kUInt32:
      return copy_strided<std::uint32_t>(base, count, stride, to);
    case Integer::kInt64:
      return copy_strided<std::int64_t>(base, count, stride, to);
    case Integer::kUInt64:
      return copy_strided<std::uint64_t>(base, count, stride, to);
    case Integer::kNone:
      break;
  }
  return Copy::kNotIntegers;
}

// A held buffer view of an object whose iteration its buffer reproduces, with an integer
// format and the expected number of dimensions; released on destruction.
class IntegerBuffer {
 public:
  IntegerBuffer(PyObject* object, int ndim) {
    const BufferKind kind = buffer_kind(object);
    if (kind == BufferKind::kNone) return;
    if (PyObject_GetBuffer(object, &view_, PyBUF_RECORDS_RO) < 0) {
      PyErr_Clear();
      return;
    }
    held_ = true;
    if (view_.ndim == ndim) integer_ = integer_format(view_, kind);
  }
  ~IntegerBuffer() {
    if (held_) PyBuffer_Release(&view_);
  }
  IntegerBuffer(const IntegerBuffer&) = delete;
  IntegerBuffer& operator=(const IntegerBuffer&) = delete;

  bool usable() const noexcept { return integer_ != Integer::kNone; }
  std::size_t length(int dimension) const noexcept {
    return static_cast<std::size_t>(view_.shape[dimension]);
  }
  // Copies the values of row `i` (a two-dimensional view) or of the whole view (one dimension).
  Copy copy_row(std::size_t i, Value* to) const {
    const char* base = static_cast<const char*>(view_.buf);
    if (view_.ndim == 1) return copy_integers(integer_, base, length(0), view_.strides[0], to);
    return copy_integers(integer_, base + static_cast<Py_ssize_t>(i) * view_.strides[0], length(1),
                         view_.strides[1], to);
  }

 private:
  Py_buffer view_{};
  bool held_ = false;
  Integer integer_ = Integer::kNone;
};

// Item by item, as the definition converts: iteration and the interpreter's conversion.
bool convert_items(PyObject* object, Vector& out, Progress& progress) {
  out.clear();
  out.reserve(reservation(object));
  return for_each_item(object, [&](PyObject* item) {
    Value value;
    if (!convert_item(item, value)) return false;
    out.push_back(value);
    return progress.advance(1);
  });
}

// The items of an exact list or tuple from index `from` on, appended to `out` item by item,
// the list walked the way its iterator walks it (its size re-read at every step).
bool continue_items(PyObject* object, std::size_t from, Vector& out, Progress& progress) {
  for (auto i = static_cast<Py_ssize_t>(from); i < Py_SIZE(object); ++i) {
    Ref item = Ref::borrow(PyList_CheckExact(object) ? PyList_GET_ITEM(object, i)
                                                     : PyTuple_GET_ITEM(object, i));
    Value value;
    if (!convert_item(item.get(), value)) return false;
    out.push_back(value);
    if (!progress.advance(1)) return false;
  }
  return true;
}

// extract_vector from the sequence test on.
bool extract_sequence(PyObject* object, Vector& out, Progress& progress) {
  if (!is_sequence(object)) return refuse_non_sequence(object);
  if (PyList_CheckExact(object) || PyTuple_CheckExact(object)) {
    const auto size = static_cast<std::size_t>(Py_SIZE(object));
    out.reserve(size + 1);  // room for the entry balancing may append
    out.resize_unset(size);
    std::size_t copied = 0;
    const Copy copy = copy_exact_ints(object, out.data(), progress, copied);
    if (copy != Copy::kNotIntegers) return copy == Copy::kCopied;
    out.resize_unset(copied);
    return continue_items(object, copied, out, progress);
  }
  IntegerBuffer buffer(object, 1);
  if (buffer.usable()) {
    out.resize_unset(buffer.length(0));
    return buffer.copy_row(0, out.data()) == Copy::kCopied && progress.advance(out.size());
  }
  return convert_items(object, out, progress);
}

// One row of a matrix, appended to `out`: straight into its block where the row is an exact
// list or tuple of exact ints or an integer buffer, else item by item through `scratch`.
bool extract_row(PyObject* object, Matrix& out, Vector& scratch, Progress& progress) {
  if (!is_sequence(object)) return refuse_non_sequence(object);
  if (PyList_CheckExact(object) || PyTuple_CheckExact(object)) {
    Value* to = out.append_row(static_cast<std::size_t>(Py_SIZE(object)));
    std::size_t copied = 0;
    const Copy copy = copy_exact_ints(object, to, progress, copied);
    if (copy != Copy::kNotIntegers) return copy == Copy::kCopied;
    scratch.clear();
    scratch.resize_unset(copied);
    std::copy(to, to + copied, scratch.data());
    out.pop_back();
    if (!continue_items(object, copied, scratch, progress)) return false;
  } else {
    IntegerBuffer buffer(object, 1);
    if (buffer.usable()) {
      Value* to = out.append_row(buffer.length(0));
      return buffer.copy_row(0, to) == Copy::kCopied && progress.advance(buffer.length(0));
    }
    if (!convert_items(object, scratch, progress)) return false;
  }
  out.push_back(scratch);
  return true;
}

// Room for the values of a matrix given as an exact list or tuple of exact lists or tuples,
// whose sizes are known before any row is converted: a matrix that cannot fit in the memory
// available is refused with MemoryError before its rows are copied (rows that are one shared
// object, as in [[0] * k] * k, are small in Python but each is copied here). Room is added for
// the dummy line that balancing may append.
void reserve_for(PyObject* object, Matrix& out) {
  if (!PyList_CheckExact(object) && !PyTuple_CheckExact(object)) return;
  const auto rows = static_cast<std::size_t>(Py_SIZE(object));
  PyObject* const* items = items_of(object);
  std::size_t values = 0;
  std::size_t widest = 0;
  for (std::size_t i = 0; i < rows; ++i) {
    PyObject* row = items[i];
    if (!PyList_CheckExact(row) && !PyTuple_CheckExact(row)) continue;
    const auto length = static_cast<std::size_t>(Py_SIZE(row));
    values += length;  // no overflow: each row holds its items
    widest = std::max(widest, length);
  }
  Footprint needed;
  needed.add(values, footprint::kMatrixCell);
  needed.ensure_fits();
  if (needed.add(rows + widest + 1, footprint::kMatrixCell).fits_now())
    out.reserve(rows, values + rows + widest + 1);
  else
    out.reserve(rows, values);
}

}  // namespace

bool Progress::poll() {
  until_poll_ = kStretch;
  return PyErr_CheckSignals() == 0;
}

bool extract_vector(PyObject* object, Vector& out, Progress& progress) {
  if (PyUnicode_Check(object)) return refuse_str();
  return extract_sequence(object, out, progress);
}

bool extract_matrix(PyObject* object, Matrix& out, Progress& progress) {
  if (PyUnicode_Check(object)) return refuse_str();
  if (!is_sequence(object)) return refuse_non_sequence(object);
  // A two-dimensional integer array iterates by rows that are one-dimensional integer arrays
  // of the same type, so converting it row by row from the buffer gives what iteration would.
  // (A two-dimensional memoryview refuses to iterate at all.)
  if (is_ndarray(object)) {
    IntegerBuffer buffer(object, 2);
    if (buffer.usable()) {
      const std::size_t rows = buffer.length(0);
      const std::size_t width = buffer.length(1);
      Footprint().cells(rows, width, footprint::kMatrixCell).ensure_fits();
      out.reserve(rows, rows * width + rows + width + 1);
      for (std::size_t i = 0; i < rows; ++i) {
        if (buffer.copy_row(i, out.append_row(width)) != Copy::kCopied) return false;
        if (!progress.advance(width)) return false;
      }
      return true;
    }
  }
  reserve_for(object, out);
  Vector scratch;
  return for_each_item(object, [&](PyObject* row) {
    if (PyUnicode_Check(row)) return refuse_str();
    return extract_row(row, out, scratch, progress);
  });
}

// ---------------------------------------------------------------------------------------------
// Naming the argument in a conversion failure

namespace {

#if PY_VERSION_HEX >= 0x030C0000
PyObject* take_raised() { return PyErr_GetRaisedException(); }
void set_raised(PyObject* exception) { PyErr_SetRaisedException(exception); }
#else
PyObject* take_raised() {
  PyObject *type, *value, *traceback;
  PyErr_Fetch(&type, &value, &traceback);
  if (type == nullptr) return nullptr;
  PyErr_NormalizeException(&type, &value, &traceback);
  if (traceback != nullptr && value != nullptr) PyException_SetTraceback(value, traceback);
  Py_XDECREF(type);
  Py_XDECREF(traceback);
  return value;
}
void set_raised(PyObject* exception) {
  PyErr_Restore(Py_NewRef(reinterpret_cast<PyObject*>(Py_TYPE(exception))), exception,
                PyException_GetTraceback(exception));
}
#endif

}  // namespace

void prefix_argument_error(const char* name) {
  Ref caught = Ref::steal(take_raised());
  if (!caught) return;
  if (Py_TYPE(caught.get()) != reinterpret_cast<PyTypeObject*>(PyExc_TypeError)) {
    set_raised(caught.release());
    return;
  }
  Ref text = Ref::steal(PyObject_Str(caught.get()));
  if (!text) {
    PyErr_Clear();
    text = Ref::steal(PyUnicode_FromString("<exception str() failed>"));
    if (!text) return;  // MemoryError is pending
  }
  Ref message = Ref::steal(PyUnicode_FromFormat("argument '%s': %U", name, text.get()));
  if (!message) return;
  Ref replacement = Ref::steal(PyObject_CallOneArg(PyExc_TypeError, message.get()));
  if (!replacement) return;
  if (PyObject* cause = PyException_GetCause(caught.get()))
    PyException_SetCause(replacement.get(), cause);  // steals the new reference
  set_raised(replacement.release());
}

}  // namespace morvane::py
