#include "core/memory.hpp"

#include <cstdio>
#include <cstring>
#include <new>
#include <sys/mman.h>
#include <unistd.h>

#include <cstdint>

namespace morvane {

Footprint& Footprint::add(std::size_t count, std::size_t bytes_each) noexcept {
  std::size_t bytes = 0;
  if (__builtin_mul_overflow(count, bytes_each, &bytes) ||
      __builtin_add_overflow(bytes_, bytes, &bytes_))
    overflow_ = true;
  return *this;
}

Footprint& Footprint::cells(std::size_t rows, std::size_t columns, std::size_t bytes_per_cell,
                            std::size_t bytes_per_row) noexcept {
  std::size_t row_bytes = 0;
  if (__builtin_mul_overflow(columns, bytes_per_cell, &row_bytes) ||
      __builtin_add_overflow(row_bytes, bytes_per_row, &row_bytes)) {
    if (rows != 0) overflow_ = true;
    return *this;
  }
  return add(rows, row_bytes);
}

bool Footprint::fits_now() const noexcept { return !overflow_ && fits_in_memory(bytes_); }

void Footprint::ensure_fits() const {
  if (!fits_now()) throw std::bad_alloc();
}

std::size_t available_memory() noexcept {
  // MemAvailable: what can be allocated without swapping, page cache that can be dropped
  // included. Read anew each time: it is what is free now that counts.
  if (std::FILE* file = std::fopen("/proc/meminfo", "r")) {
    char line[128];
    unsigned long long kib = 0;
    bool found = false;
    while (std::fgets(line, sizeof line, file) != nullptr) {
      if (std::sscanf(line, "MemAvailable: %llu kB", &kib) == 1) {
        found = true;
        break;
      }
    }
    std::fclose(file);
    if (found) return static_cast<std::size_t>(kib) * 1024;
  }
  const long pages = sysconf(_SC_AVPHYS_PAGES);
  const long page_size = sysconf(_SC_PAGE_SIZE);
  if (pages <= 0 || page_size <= 0) return ~std::size_t{0};
  return static_cast<std::size_t>(pages) * static_cast<std::size_t>(page_size);
}

void advise_huge_pages(void* block, std::size_t bytes) noexcept {
#ifdef MADV_HUGEPAGE
  constexpr std::size_t kHuge = std::size_t{2} << 20;
  if (bytes < 2 * kHuge) return;
  const auto start = reinterpret_cast<std::uintptr_t>(block);
  const std::uintptr_t first = (start + kHuge - 1) & ~(kHuge - 1);
  const std::uintptr_t last = (start + bytes) & ~(kHuge - 1);
  if (last > first)
    madvise(reinterpret_cast<void*>(first), static_cast<std::size_t>(last - first), MADV_HUGEPAGE);
#else
  (void)block;
  (void)bytes;
#endif
}

bool fits_in_memory(std::size_t bytes) noexcept {
  // Below this, asking the system costs more than it can save: such a request either succeeds
  // or fails at once in the allocator.
  constexpr std::size_t kAlwaysGranted = std::size_t{64} << 20;
  return bytes <= kAlwaysGranted || bytes <= available_memory();
}

}  // namespace morvane
