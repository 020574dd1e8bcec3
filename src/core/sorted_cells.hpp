// Cells ordered by (cost, index), for the fast routes of the Least Cost and Vogel methods.
//
// A cell is packed into one 64-bit word: the high half is its cost mapped to an unsigned key
// that sorts like the signed cost (the sign bit flipped), the low half an index (a row-major
// cell number, or a column or row number within one line). Ordering the words as unsigned
// integers orders the cells by cost, then by index: exactly "cheapest first, and among equal
// costs the first in scan order", which is what the plain scans with a strict < keep.
#pragma once

#include <algorithm>
#include <bit>
#include <cstddef>
#include <cstdint>
#include <vector>

#include "core/memory.hpp"
#include "core/wrapping.hpp"

namespace morvane {

// The cost as an unsigned key that sorts like the signed cost.
constexpr std::uint32_t packed_cost_key(Value cost) noexcept {
  return static_cast<std::uint32_t>(cost) ^ 0x80000000u;
}

constexpr std::uint64_t pack_cell(Value cost, std::uint64_t index) noexcept {
  return (std::uint64_t{packed_cost_key(cost)} << 32) | index;
}

constexpr std::uint32_t packed_index(std::uint64_t packed) noexcept {
  return static_cast<std::uint32_t>(packed);
}

// Sorts packed cells ascending and returns where the sorted cells are: `first`, or the start
// of `scratch`. The input must list the cells in ascending index order: long ranges are sorted
// by a stable LSD radix sort on the cost key alone (relative to the smallest key, with as few
// passes as the spread of the keys needs), which leaves equal costs in index order: the order
// a full comparison gives, since indices are distinct.
inline std::uint64_t* sort_packed_into(std::uint64_t* first, std::size_t size,
                                       ScratchVector<std::uint64_t>& scratch) {
  if (size < 64) {
    std::sort(first, first + size);
    return first;
  }
  std::uint32_t low = 0xFFFFFFFFu;
  std::uint32_t high = 0;
  for (std::size_t k = 0; k < size; ++k) {
    const auto key = static_cast<std::uint32_t>(first[k] >> 32);
    low = key < low ? key : low;
    high = key > high ? key : high;
  }
  const int bits = std::bit_width(high - low);
  if (bits == 0) return first;  // one cost only: already in index order
  // Digits of at most 11 bits (2048 counters) and at most about twice as many counters as
  // entries; as many passes as the spread needs. Too many passes: a comparison sort is cheaper.
  const int widest = std::min(11, static_cast<int>(std::bit_width(size)));
  const int passes = (bits + widest - 1) / widest;
  if (passes > 4) {
    std::sort(first, first + size);
    return first;
  }
  const int digit_bits = (bits + passes - 1) / passes;
  const std::uint32_t mask = (std::uint32_t{1} << digit_bits) - 1;
  if (scratch.size() < size) scratch.resize(size);
  std::uint64_t* from = first;
  std::uint64_t* to = scratch.data();
  std::size_t offsets[std::size_t{1} << 11];
  const std::size_t buckets = std::size_t{1} << digit_bits;
  for (int pass = 0; pass < passes; ++pass) {
    const int shift = pass * digit_bits;
    auto digit = [&](std::uint64_t packed) {
      return ((static_cast<std::uint32_t>(packed >> 32) - low) >> shift) & mask;
    };
    std::fill(offsets, offsets + buckets, 0);
    for (std::size_t k = 0; k < size; ++k) ++offsets[digit(from[k])];
    std::size_t running = 0;
    for (std::size_t v = 0; v < buckets; ++v) {
      const std::size_t count = offsets[v];
      offsets[v] = running;
      running += count;
    }
    for (std::size_t k = 0; k < size; ++k) to[offsets[digit(from[k])]++] = from[k];
    std::swap(from, to);
  }
  return from;
}

// Sorts a whole vector of packed cells, swapping buffers instead of copying back.
inline void sort_packed(ScratchVector<std::uint64_t>& cells,
                        ScratchVector<std::uint64_t>& scratch) {
  const std::size_t size = cells.size();
  if (sort_packed_into(cells.data(), size, scratch) != cells.data()) {
    cells.swap(scratch);
    cells.resize(size);
  }
}

// Working memory of order_by_cost, kept between its calls in one method run.
struct SortScratch {
  std::vector<std::size_t> offsets;
  ScratchVector<std::uint64_t> packed;
  ScratchVector<std::uint64_t> spare;
};

// The numbers of a set of cells in (cost, number) order. `for_each(visit)` must call
// visit(cost, number) once per cell, in ascending number order, every time it is called; it is
// called two or three times. When the costs span few values (at most half as many keys as
// cells, or 65536) this is a counting sort: one pass finds the spread, one counts, one places each
// number after all cheaper cells and after the cells of equal cost met before it. Otherwise the
// cells are packed and radix sorted. Either way equal costs keep ascending number order.
template <class ForEach>
ScratchVector<std::uint32_t> order_by_cost(ForEach for_each, SortScratch& scratch) {
  std::uint32_t low = 0xFFFFFFFFu;
  std::uint32_t high = 0;
  std::size_t count = 0;
  for_each([&](Value cost, std::uint32_t) {
    const std::uint32_t key = packed_cost_key(cost);
    low = key < low ? key : low;
    high = key > high ? key : high;
    ++count;
  });
  ScratchVector<std::uint32_t> order(count);
  if (count == 0) return order;
  const std::uint64_t spread = std::uint64_t{high} - low + 1;
  if (spread <= std::max<std::uint64_t>(count / 2, 65536)) {
    std::vector<std::size_t>& offsets = scratch.offsets;
    offsets.assign(spread + 1, 0);
    for_each([&](Value cost, std::uint32_t) { ++offsets[packed_cost_key(cost) - low + 1]; });
    for (std::size_t v = 1; v <= spread; ++v) offsets[v] += offsets[v - 1];
    for_each([&](Value cost, std::uint32_t number) {
      order[offsets[packed_cost_key(cost) - low]++] = number;
    });
    return order;
  }
  ScratchVector<std::uint64_t>& packed = scratch.packed;
  packed.clear();
  packed.reserve(count);
  for_each([&](Value cost, std::uint32_t number) { packed.push_back(pack_cell(cost, number)); });
  sort_packed(packed, scratch.spare);
  for (std::size_t k = 0; k < count; ++k) order[k] = packed_index(packed[k]);
  return order;
}

}  // namespace morvane
