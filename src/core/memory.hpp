// What each structure of a call costs in memory, and the one test that refuses, before any of
// it is touched, a structure that cannot fit in the memory the machine has available.
//
// A large request on Linux is granted lazily and fails only when its pages are touched, by the
// system ending the process; refusing it up front with std::bad_alloc (MemoryError in the
// shell) keeps the process alive. Only what cannot fit is refused: the limit is the memory
// available now (MemAvailable), not a share of the physical memory.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <new>
#include <type_traits>
#include <utility>
#include <vector>

#include "core/wrapping.hpp"

namespace morvane {

// Bytes per cell or per line of each structure, in one place.
namespace footprint {
// The flat matrices (costs, allocation): one value per cell, one offset per row when ragged.
inline constexpr std::size_t kMatrixCell = sizeof(Value);
inline constexpr std::size_t kMatrixRow = sizeof(std::size_t);
// The result as the shell returns it: per cell a pointer in a row list (the values are mostly
// small shared ints), per row a list object with its header and item array.
inline constexpr std::size_t kResultCell = sizeof(void*);
inline constexpr std::size_t kResultRow = 128;
// Least Cost's sorted cells: a 32-bit number per cell, and two packed words per cell while a
// wide spread of costs is radix sorted.
inline constexpr std::size_t kLeastCostCell = sizeof(std::uint32_t) + 2 * sizeof(std::uint64_t);
// Vogel's sorted lines: a 32-bit index per cell for the rows and again for the columns.
inline constexpr std::size_t kVogelCell = 2 * sizeof(std::uint32_t);
// MODI: its flat quantities, its row-major and column-major costs and its basis flags.
inline constexpr std::size_t kModiCell = 3 * sizeof(Value) + 1;
}  // namespace footprint

// An allocator that leaves the elements of a resized vector unset (default-initialised), for
// scratch that is written in full before it is read: no pass of zeros over a large block.
template <class T>
struct UnsetAllocator : std::allocator<T> {
  using std::allocator<T>::allocator;
  template <class U>
  struct rebind {
    using other = UnsetAllocator<U>;
  };
  template <class U>
  void construct(U* p) noexcept(std::is_nothrow_default_constructible_v<U>) {
    ::new (static_cast<void*>(p)) U;
  }
  template <class U, class... Args>
  void construct(U* p, Args&&... args) {
    ::new (static_cast<void*>(p)) U(std::forward<Args>(args)...);
  }
};

template <class T>
using ScratchVector = std::vector<T, UnsetAllocator<T>>;

// Bytes added up without overflow (an overflow counts as more than any memory).
class Footprint {
 public:
  Footprint& add(std::size_t count, std::size_t bytes_each) noexcept;
  Footprint& cells(std::size_t rows, std::size_t columns, std::size_t bytes_per_cell,
                   std::size_t bytes_per_row = 0) noexcept;
  std::size_t bytes() const noexcept { return overflow_ ? ~std::size_t{0} : bytes_; }
  // Whether the total can fit in the memory available now; ensure_fits throws std::bad_alloc
  // when it cannot.
  bool fits_now() const noexcept;
  void ensure_fits() const;

 private:
  std::size_t bytes_ = 0;
  bool overflow_ = false;
};

// True when `bytes` more can be had now. Small requests are always granted without asking the
// system (the allocator reports a real shortage itself); larger ones are compared with
// MemAvailable (or, without /proc, the free physical pages).
bool fits_in_memory(std::size_t bytes) noexcept;

// Asks the system to back a large block with huge pages where it can (one fault and one
// clear for 2 MiB instead of 512 of each). Only advice: nothing changes if it is ignored.
void advise_huge_pages(void* block, std::size_t bytes) noexcept;

// The memory available now, in bytes.
std::size_t available_memory() noexcept;

}  // namespace morvane
