// The transportation network the engine solves, in the engine's own buffers.
//
// Nodes: the m sources are 0..m-1, the n destinations m..m+n-1, and the artificial root of the
// starting tree is m+n. Real arcs go from a source to a destination and have no capacity; each
// node also has one artificial arc to or from the root (see spanning_tree.hpp).
//
// Dense costs need no arc arrays: the arc of cell (i, j) is its row-major index i*n + j.
// Sparse routes (a SciPy matrix, or a dense matrix with forbidden cells) are held as CSR rows:
// arc e of row i (row_start[i] <= e < row_start[i+1]) goes to destination column[e].
//
// Costs are copied into the narrowest type in which every value the engine computes fits
// (costs, potentials, reduced costs: see network.cpp): on most data that is 32 bits, which halves
// the memory the pricing loop streams through.
#pragma once

#include <cstdint>
#include <string>
#include <variant>
#include <vector>

#include "core/memory.hpp"

namespace morvane::engine {

using Node = std::int32_t;
using Arc = std::int64_t;
using Quantity = std::int64_t;

// The data does not satisfy the engine's preconditions (negative quantity, unequal sums, a
// bound exceeded, a column out of range). The shell raises ValueError with the message.
struct InvalidInput {
  std::string message;
};

template <class Cost>
struct Network {
  Node m = 0;
  Node n = 0;
  bool dense = true;
  Arc arcs = 0;                          // real arcs
  ScratchVector<Cost> cost;              // per real arc (dense: row-major m*n)
  std::vector<Arc> row_start;            // sparse only: m+1 offsets
  ScratchVector<std::int32_t> column;    // sparse only: destination column of each arc
  std::vector<Quantity> supply, demand;  // m and n
  Cost max_abs_cost = 0;
  // Where arc e's flow goes in the caller's output: dense and sparse input, e itself; dense
  // input with forbidden cells (held as CSR), the cell index i*n + column[e].
  bool output_cells = false;

  Node nodes() const noexcept { return m + n; }
};

using AnyNetwork = std::variant<Network<std::int32_t>, Network<std::int64_t>>;

// Whether the engine's 64-bit arithmetic fits for these data (the bound is in network.cpp).
bool limit_ok(std::uint64_t max_abs_cost, std::uint64_t m, std::uint64_t n,
              std::uint64_t total) noexcept;

// Builders: they validate and copy (called while the caller's arrays are pinned and the
// interpreter lock held). `allowed` may be null (every cell is a route). Throw InvalidInput,
// or std::bad_alloc when the buffers cannot fit in memory.
AnyNetwork make_dense_network(std::size_t m, std::size_t n, const std::int64_t* supply,
                              const std::int64_t* demand, const std::int64_t* costs,
                              const bool* allowed);
AnyNetwork make_sparse_network(std::size_t m, std::size_t n, const std::int64_t* supply,
                               const std::int64_t* demand, const std::int64_t* indptr,
                               std::size_t nnz, const std::int64_t* indices,
                               const std::int64_t* costs);

}  // namespace morvane::engine
