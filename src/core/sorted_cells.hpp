// Cells ordered by (cost, index), for the fast routes of the Least Cost and Vogel methods.
//
// A cell is packed into one 64-bit word: the high half is its cost mapped to an unsigned key
// that sorts like the signed cost (the sign bit flipped), the low half an index (a row-major
// cell number, or a column or row number within one line). Ordering the words as unsigned
// integers orders the cells by cost, then by index: exactly "cheapest first, and among equal
// costs the first in scan order", which is what the plain scans with a strict < keep.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <vector>

#include "core/wrapping.hpp"

namespace morvane {

// Largest number of cells (or entries of one line) whose indices fit the low half of a word.
inline constexpr std::uint64_t kPackedIndexLimit = std::uint64_t{1} << 32;

// True when the m x n cell numbers (and so every row and column number) fit the low half.
constexpr bool packable(std::size_t m, std::size_t n) noexcept {
  std::uint64_t cells = 0;
  return !__builtin_mul_overflow(std::uint64_t{m}, std::uint64_t{n}, &cells) &&
         cells < kPackedIndexLimit;
}

constexpr std::uint64_t pack_cell(Value cost, std::uint64_t index) noexcept {
  const std::uint32_t key = static_cast<std::uint32_t>(cost) ^ 0x80000000u;
  return (std::uint64_t{key} << 32) | index;
}

constexpr Value packed_cost(std::uint64_t packed) noexcept {
  return static_cast<Value>(static_cast<std::uint32_t>(packed >> 32) ^ 0x80000000u);
}

constexpr std::uint32_t packed_index(std::uint64_t packed) noexcept {
  return static_cast<std::uint32_t>(packed);
}

// Sorts packed cells ascending. The input must list the cells in ascending index order: the
// long ranges are sorted by a stable radix sort on the cost key alone, which then leaves equal
// costs in index order, the same order a full comparison sort gives (indices are distinct).
// `scratch` is reused between calls to avoid repeated allocation.
inline void sort_packed(std::uint64_t* first, std::size_t size, std::vector<std::uint64_t>& scratch) {
  if (size < 256) {
    std::sort(first, first + size);
    return;
  }
  std::size_t counts[4][256] = {};
  for (std::size_t k = 0; k < size; ++k) {
    const auto key = static_cast<std::uint32_t>(first[k] >> 32);
    for (int b = 0; b < 4; ++b) ++counts[b][(key >> (8 * b)) & 0xFFu];
  }
  if (scratch.size() < size) scratch.resize(size);
  std::uint64_t* from = first;
  std::uint64_t* to = scratch.data();
  for (int b = 0; b < 4; ++b) {
    const unsigned shift = 32u + 8u * static_cast<unsigned>(b);
    // A byte that every key shares leaves the order as it is: skip its pass.
    if (counts[b][(from[0] >> shift) & 0xFFu] == size) continue;
    std::size_t offsets[256];
    std::size_t running = 0;
    for (int v = 0; v < 256; ++v) {
      offsets[v] = running;
      running += counts[b][v];
    }
    for (std::size_t k = 0; k < size; ++k) to[offsets[(from[k] >> shift) & 0xFFu]++] = from[k];
    std::swap(from, to);
  }
  if (from != first) std::copy(from, from + size, first);
}

}  // namespace morvane
