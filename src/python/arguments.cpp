#include "python/arguments.hpp"

#include <bit>
#include <climits>
#include <type_traits>
#include <cstring>
#include <string>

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
  PyErr_Format(PyExc_TypeError, "%s missing %zu required positional %s: %s", sig.full_name, count,
               count == 1 ? "argument" : "arguments", list.c_str());
}

}  // namespace

bool bind_arguments(const FunctionSignature& sig, PyObject* const* args, Py_ssize_t nargs,
                    PyObject* kwnames, PyObject** slots) {
  for (std::size_t i = 0; i < sig.count; ++i) slots[i] = nullptr;

  const std::size_t given = static_cast<std::size_t>(nargs);
  for (std::size_t i = 0; i < given && i < sig.count; ++i) slots[i] = args[i];
  if (given > sig.count) {
    PyErr_Format(PyExc_TypeError, "%s takes %zu positional arguments but %zd %s given",
                 sig.full_name, sig.count, nargs, nargs == 1 ? "was" : "were");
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
      PyErr_Format(PyExc_TypeError, "%s got an unexpected keyword argument '%S'", sig.full_name,
                   keyword);
      return false;
    }
    if (slots[match] != nullptr) {
      PyErr_Format(PyExc_TypeError, "%s got multiple values for argument '%s'", sig.full_name,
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

// Exact ints whose value fits in a machine word: read without calling into the interpreter.
inline bool compact_value(PyObject* item, Py_ssize_t& value) {
#if PY_VERSION_HEX >= 0x030C0000
  if (PyLong_CheckExact(item) && PyUnstable_Long_IsCompact(reinterpret_cast<PyLongObject*>(item))) {
    value = PyUnstable_Long_CompactValue(reinterpret_cast<PyLongObject*>(item));
    return true;
  }
#else
  (void)item;
  (void)value;
#endif
  return false;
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

// An exact list. Its leading run of exact ints in the 32-bit range is copied straight from
// the item array: reading those runs no Python code, so the list cannot change meanwhile.
// From the first other item on, the list is walked the way its iterator walks it.
bool extract_list(PyObject* list, Vector& out) {
  const Py_ssize_t size = PyList_GET_SIZE(list);
  PyObject* const* items = reinterpret_cast<PyListObject*>(list)->ob_item;
  out.resize(static_cast<std::size_t>(size));
  Py_ssize_t i = 0;
  for (Py_ssize_t value;
       i < size && compact_value(items[i], value) && value >= INT32_MIN && value <= INT32_MAX; ++i)
    out[static_cast<std::size_t>(i)] = static_cast<Value>(value);
  out.resize(static_cast<std::size_t>(i));
  for (; i < PyList_GET_SIZE(list); ++i) {
    Ref item = Ref::borrow(PyList_GET_ITEM(list, i));
    Value value;
    if (!convert_item(item.get(), value)) return false;
    out.push_back(value);
  }
  return true;
}

// Integer buffers. For types whose iteration yields exactly their buffer's values as ints, in
// order (bytes, bytearray, memoryview, array.array, numpy.ndarray; exact types only, since a
// subclass may iterate differently), the values are copied from the buffer, with the same
// range test and the same OverflowError at the same first element as the element-by-element
// route. Other formats (floats, bools, objects, non-native byte order) take that route.
bool iterates_like_its_buffer(PyObject* object) {
  PyTypeObject* type = Py_TYPE(object);
  if (PyBytes_CheckExact(object) || PyByteArray_CheckExact(object) || PyMemoryView_Check(object))
    return PyMemoryView_Check(object) ? type == &PyMemoryView_Type : true;
  const char* name = type->tp_name;
  return std::strcmp(name, "numpy.ndarray") == 0 || std::strcmp(name, "array.array") == 0;
}

template <class T>
constexpr bool fits_value(T value) {
  if constexpr (sizeof(T) < sizeof(Value) || (sizeof(T) == sizeof(Value) && std::is_signed_v<T>)) {
    return true;
  } else if constexpr (std::is_signed_v<T>) {
    return value >= static_cast<T>(INT32_MIN) && value <= static_cast<T>(INT32_MAX);
  } else {
    return value <= static_cast<T>(INT32_MAX);
  }
}

template <class T>
int copy_strided(const char* base, Py_ssize_t count, Py_ssize_t stride, Vector& out) {
  if (stride == static_cast<Py_ssize_t>(sizeof(T))) {
    // Contiguous: one branch-free pass tests the range, then a converting copy (both
    // vectorise); only a row with an out-of-range value goes element by element below.
    const T* first = reinterpret_cast<const T*>(base);
    bool all_fit = true;
    for (Py_ssize_t i = 0; i < count; ++i) all_fit &= fits_value(first[i]);
    if (all_fit) {
      out.assign(first, first + count);
      return 1;
    }
  }
  out.clear();
  out.reserve(static_cast<std::size_t>(count));
  for (Py_ssize_t i = 0; i < count; ++i) {
    T value;
    std::memcpy(&value, base + i * stride, sizeof(T));
    if (!fits_value(value)) {
      // the same message as the interpreter's conversion gives for such a value
      const bool beyond_long =
          std::is_unsigned_v<T> && sizeof(T) == sizeof(long) && value > static_cast<T>(LONG_MAX);
      PyErr_SetString(PyExc_OverflowError, beyond_long
                                               ? "Python int too large to convert to C long"
                                               : "Python int too large to convert to C int");
      return -1;
    }
    out.push_back(static_cast<Value>(value));
  }
  return 1;
}

// The kind of integer a buffer format names, by its size in bytes (from the view) and
// signedness; 0 for anything else (floats, bools, objects, non-native byte order, structs).
int integer_kind(const Py_buffer& view) {
  const char* format = view.format == nullptr ? "B" : view.format;
  if (*format == '@' || *format == '=' ||
      (*format == '<' && std::endian::native == std::endian::little))
    ++format;
  if (format[0] == '\0' || format[1] != '\0') return 0;
  const bool is_signed = std::strchr("bhilqn", format[0]) != nullptr;
  const bool is_unsigned = std::strchr("BHILQN", format[0]) != nullptr;
  if (!is_signed && !is_unsigned) return 0;
  switch (view.itemsize) {
    case 1:
    case 2:
    case 4:
    case 8:
      return static_cast<int>(view.itemsize) * (is_signed ? 1 : -1);
    default:
      return 0;
  }
}

// 1 when copied, -1 with OverflowError set, 0 when the format is not an integer one.
int copy_from_buffer_1d(const Py_buffer& view, Vector& out) {
  const char* base = static_cast<const char*>(view.buf);
  const Py_ssize_t count = view.shape[0];
  const Py_ssize_t stride = view.strides[0];
  switch (integer_kind(view)) {
    case 1:
      return copy_strided<std::int8_t>(base, count, stride, out);
    case -1:
      return copy_strided<std::uint8_t>(base, count, stride, out);
    case 2:
      return copy_strided<std::int16_t>(base, count, stride, out);
    case -2:
      return copy_strided<std::uint16_t>(base, count, stride, out);
    case 4:
      return copy_strided<std::int32_t>(base, count, stride, out);
    case -4:
      return copy_strided<std::uint32_t>(base, count, stride, out);
    case 8:
      return copy_strided<std::int64_t>(base, count, stride, out);
    case -8:
      return copy_strided<std::uint64_t>(base, count, stride, out);
    default:
      return 0;
  }
}

// A held buffer view, released on destruction.
class BufferView {
 public:
  explicit BufferView(PyObject* object) {
    if (!iterates_like_its_buffer(object) || !PyObject_CheckBuffer(object)) return;
    if (PyObject_GetBuffer(object, &view_, PyBUF_RECORDS_RO) < 0) {
      PyErr_Clear();
      return;
    }
    held_ = true;
  }
  ~BufferView() {
    if (held_) PyBuffer_Release(&view_);
  }
  BufferView(const BufferView&) = delete;
  BufferView& operator=(const BufferView&) = delete;
  const Py_buffer* get(int ndim) const {
    return held_ && view_.ndim == ndim && integer_kind(view_) != 0 ? &view_ : nullptr;
  }

 private:
  Py_buffer view_{};
  bool held_ = false;
};

// extract_vector from the sequence test on.
bool extract_sequence(PyObject* object, Vector& out) {
  if (!PySequence_Check(object)) return refuse_non_sequence(object);
  out.clear();
  if (PyList_CheckExact(object)) return extract_list(object, out);
  {
    BufferView buffer(object);
    if (const Py_buffer* view = buffer.get(1)) return copy_from_buffer_1d(*view, out) == 1;
  }
  out.reserve(reservation(object));
  return for_each_item(object, [&](PyObject* item) {
    Value value;
    if (!convert_item(item, value)) return false;
    out.push_back(value);
    return true;
  });
}

// A two-dimensional integer buffer: its rows are one-dimensional integer buffers of the same
// type, so converting it row by row from the buffer gives what iteration would.
int extract_buffer_2d(PyObject* object, Matrix& out) {
  // Only arrays iterate by rows; a two-dimensional memoryview refuses to iterate at all.
  if (std::strcmp(Py_TYPE(object)->tp_name, "numpy.ndarray") != 0) return 0;
  BufferView buffer(object);
  const Py_buffer* view = buffer.get(2);
  if (view == nullptr) return 0;
  const Py_ssize_t rows = view->shape[0];
  out.resize(static_cast<std::size_t>(rows));
  for (Py_ssize_t i = 0; i < rows; ++i) {
    Py_buffer row = *view;
    row.buf = static_cast<char*>(view->buf) + i * view->strides[0];
    row.ndim = 1;
    row.shape = view->shape + 1;
    row.strides = view->strides + 1;
    if (copy_from_buffer_1d(row, out[static_cast<std::size_t>(i)]) != 1) {
      out.resize(static_cast<std::size_t>(i));
      return -1;
    }
  }
  return 1;
}

}  // namespace

bool extract_vector(PyObject* object, Vector& out) {
  if (PyUnicode_Check(object)) return refuse_str();
  return extract_sequence(object, out);
}

bool extract_matrix(PyObject* object, Matrix& out) {
  if (PyUnicode_Check(object)) return refuse_str();
  if (!PySequence_Check(object)) return refuse_non_sequence(object);
  out.clear();
  if (const int done = extract_buffer_2d(object, out)) return done == 1;
  out.reserve(reservation(object));
  // Rows that are the same object ([[0] * k] * k) are small in Python but each is copied
  // here: keep count, and refuse with MemoryError a matrix that could not fit in memory
  // rather than fill the memory until the system ends the process.
  std::size_t bytes = 0;
  const std::size_t limit = physical_memory() / 4;
  return for_each_item(object, [&](PyObject* row) {
    if (PyUnicode_Check(row)) return refuse_str();
    Vector converted;
    if (!extract_sequence(row, converted)) return false;
    bytes += converted.size() * sizeof(Value) + 64;
    if (bytes > limit) {
      PyErr_NoMemory();
      return false;
    }
    out.push_back(std::move(converted));
    return true;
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
