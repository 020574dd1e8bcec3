// Validation and copy of the caller's problem into the engine's buffers, and the bound on the
// engine's arithmetic.
//
// The bound. Let C = max |cost| and N = m + n. The artificial arcs cost A = (C + 1) * N (see
// spanning_tree.hpp). A potential is a sum of arc costs along a tree path from the root: one
// artificial arc, then at most N real ones, so |potential| <= A + N*C < 2 (C + 1) N. A reduced
// cost c + pi[s] - pi[t], and the shift of a moved subtree, are below C + 4 (C + 1) N
// < 5 (C + 1) (N + 2). So every cost-typed value fits a signed type of B bits when
// 5 (C + 1) (N + 2) < 2^(B-1): in 64 bits it is enough that (C + 1) (N + 2) <= 2^60. Flows are
// partial sums of the total supply, so they fit when the total is at most 2^62.
#include "engine/network.hpp"

#include <limits>
#include <new>

namespace morvane::engine {
namespace {

// 128-bit products, so that no bound check can itself overflow.
__extension__ typedef unsigned __int128 Wide;
constexpr Wide kCostProductLimit64 = static_cast<Wide>(1) << 60;
constexpr std::uint64_t kTotalLimit = std::uint64_t{1} << 62;

// Whether 5 (C + 1) (N + 2) fits the signed type Cost.
template <class Cost>
bool cost_type_fits(std::uint64_t max_abs_cost, std::uint64_t nodes) {
  const Wide product = static_cast<Wide>(max_abs_cost + 1) * (nodes + 2) * 5;
  return product <= static_cast<Wide>(std::numeric_limits<Cost>::max());
}

std::string text(const char* what, std::int64_t value) {
  return std::string(what) + std::to_string(value);
}

struct Totals {
  std::int64_t supply = 0;
  std::int64_t demand = 0;
};

// Quantities: none negative, equal sums within the bound. Copies them.
Totals copy_quantities(std::size_t m, std::size_t n, const std::int64_t* supply,
                       const std::int64_t* demand, std::vector<Quantity>& supply_out,
                       std::vector<Quantity>& demand_out) {
  Totals totals;
  supply_out.assign(supply, supply + m);
  demand_out.assign(demand, demand + n);
  for (std::size_t i = 0; i < m; ++i) {
    if (supply_out[i] < 0) throw InvalidInput{text("negative supply: ", supply_out[i])};
    if (__builtin_add_overflow(totals.supply, supply_out[i], &totals.supply) ||
        static_cast<std::uint64_t>(totals.supply) > kTotalLimit)
      throw InvalidInput{"total supply exceeds 2**62"};
  }
  for (std::size_t j = 0; j < n; ++j) {
    if (demand_out[j] < 0) throw InvalidInput{text("negative demand: ", demand_out[j])};
    if (__builtin_add_overflow(totals.demand, demand_out[j], &totals.demand) ||
        static_cast<std::uint64_t>(totals.demand) > kTotalLimit)
      throw InvalidInput{"total demand exceeds 2**62"};
  }
  if (totals.supply != totals.demand)
    throw InvalidInput{"unbalanced problem: total supply " + std::to_string(totals.supply) +
                       " != total demand " + std::to_string(totals.demand)};
  return totals;
}

void check_shape(std::size_t m, std::size_t n) {
  // Nodes are 32-bit; the root takes one more.
  if (m == 0 || n == 0)
    throw InvalidInput{"the problem needs at least one source and one destination"};
  if (m + n >= static_cast<std::size_t>(std::numeric_limits<Node>::max()) - 2)
    throw InvalidInput{"too many sources and destinations"};
}

std::uint64_t magnitude(std::int64_t c) {
  return c < 0 ? std::uint64_t{0} - static_cast<std::uint64_t>(c) : static_cast<std::uint64_t>(c);
}

void check_cost_bound(std::uint64_t max_abs_cost, std::size_t m, std::size_t n) {
  if (!cost_type_fits<std::int64_t>(max_abs_cost, m + n) ||
      static_cast<Wide>(max_abs_cost + 1) * (m + n + 2) > kCostProductLimit64)
    throw InvalidInput{"costs too large for the engine: (max |cost| + 1) * (m + n + 2) = " +
                       std::to_string(max_abs_cost) + "+1 times " + std::to_string(m + n + 2) +
                       " exceeds 2**60"};
}

template <class Cost>
Network<Cost> start_network(std::size_t m, std::size_t n, bool dense, Arc arcs,
                            std::uint64_t max_abs_cost) {
  Network<Cost> net;
  net.m = static_cast<Node>(m);
  net.n = static_cast<Node>(n);
  net.dense = dense;
  net.arcs = arcs;
  net.max_abs_cost = static_cast<Cost>(max_abs_cost);
  return net;
}

template <class Cost>
Network<Cost> dense_of(std::size_t m, std::size_t n, const std::int64_t* costs,
                       std::uint64_t max_abs_cost) {
  const Arc cells = static_cast<Arc>(m * n);
  Network<Cost> net = start_network<Cost>(m, n, true, cells, max_abs_cost);
  Footprint().add(m * n, sizeof(Cost)).ensure_fits();
  net.cost.resize(m * n);
  advise_huge_pages(net.cost.data(), m * n * sizeof(Cost));
  for (std::size_t k = 0; k < m * n; ++k) net.cost[k] = static_cast<Cost>(costs[k]);
  return net;
}

// CSR from a dense matrix and its mask of allowed cells.
template <class Cost>
Network<Cost> masked_of(std::size_t m, std::size_t n, const std::int64_t* costs,
                        const bool* allowed, Arc routes, std::uint64_t max_abs_cost) {
  Network<Cost> net = start_network<Cost>(m, n, false, routes, max_abs_cost);
  net.output_cells = true;
  Footprint()
      .add(static_cast<std::size_t>(routes), sizeof(Cost) + sizeof(std::int32_t))
      .ensure_fits();
  net.cost.resize(static_cast<std::size_t>(routes));
  net.column.resize(static_cast<std::size_t>(routes));
  net.row_start.resize(m + 1);
  Arc e = 0;
  for (std::size_t i = 0; i < m; ++i) {
    net.row_start[i] = e;
    for (std::size_t j = 0; j < n; ++j) {
      if (!allowed[i * n + j]) continue;
      net.cost[static_cast<std::size_t>(e)] = static_cast<Cost>(costs[i * n + j]);
      net.column[static_cast<std::size_t>(e)] = static_cast<std::int32_t>(j);
      ++e;
    }
  }
  net.row_start[m] = e;
  return net;
}

template <class Cost>
Network<Cost> sparse_of(std::size_t m, std::size_t n, const std::int64_t* indptr, std::size_t nnz,
                        const std::int64_t* indices, const std::int64_t* costs,
                        std::uint64_t max_abs_cost) {
  Network<Cost> net = start_network<Cost>(m, n, false, static_cast<Arc>(nnz), max_abs_cost);
  Footprint().add(nnz, sizeof(Cost) + sizeof(std::int32_t)).ensure_fits();
  net.cost.resize(nnz);
  net.column.resize(nnz);
  net.row_start.assign(indptr, indptr + m + 1);
  for (std::size_t k = 0; k < nnz; ++k) {
    net.cost[k] = static_cast<Cost>(costs[k]);
    net.column[k] = static_cast<std::int32_t>(indices[k]);
  }
  return net;
}

template <class Build>
AnyNetwork narrowest(std::uint64_t max_abs_cost, std::size_t nodes, Build&& build) {
  if (cost_type_fits<std::int32_t>(max_abs_cost, nodes)) return build(std::int32_t{});
  return build(std::int64_t{});
}

}  // namespace

bool limit_ok(std::uint64_t max_abs_cost, std::uint64_t m, std::uint64_t n,
              std::uint64_t total) noexcept {
  if (m > (std::uint64_t{1} << 40) || n > (std::uint64_t{1} << 40) || max_abs_cost >= kTotalLimit)
    return false;
  return static_cast<Wide>(max_abs_cost + 1) * (m + n + 2) <= kCostProductLimit64 &&
         total <= kTotalLimit;
}

AnyNetwork make_dense_network(std::size_t m, std::size_t n, const std::int64_t* supply,
                              const std::int64_t* demand, const std::int64_t* costs,
                              const bool* allowed) {
  check_shape(m, n);
  std::vector<Quantity> s, d;
  copy_quantities(m, n, supply, demand, s, d);
  std::uint64_t max_abs_cost = 0;
  Arc routes = 0;
  for (std::size_t k = 0; k < m * n; ++k) {
    if (allowed != nullptr && !allowed[k]) continue;
    ++routes;
    const std::uint64_t c = magnitude(costs[k]);
    if (c > max_abs_cost) max_abs_cost = c;
  }
  check_cost_bound(max_abs_cost, m, n);
  const bool masked = allowed != nullptr && routes != static_cast<Arc>(m * n);
  AnyNetwork any = narrowest(max_abs_cost, m + n, [&](auto cost_type) -> AnyNetwork {
    using Cost = decltype(cost_type);
    if (masked) return masked_of<Cost>(m, n, costs, allowed, routes, max_abs_cost);
    return dense_of<Cost>(m, n, costs, max_abs_cost);
  });
  std::visit(
      [&](auto& net) {
        net.supply = std::move(s);
        net.demand = std::move(d);
      },
      any);
  return any;
}

AnyNetwork make_sparse_network(std::size_t m, std::size_t n, const std::int64_t* supply,
                               const std::int64_t* demand, const std::int64_t* indptr,
                               std::size_t nnz, const std::int64_t* indices,
                               const std::int64_t* costs) {
  check_shape(m, n);
  std::vector<Quantity> s, d;
  copy_quantities(m, n, supply, demand, s, d);
  if (indptr[0] != 0 || indptr[m] != static_cast<std::int64_t>(nnz))
    throw InvalidInput{"indptr must start at 0 and end at the number of entries"};
  // Offsets first, so that no index below is read outside the entries.
  for (std::size_t i = 0; i < m; ++i)
    if (indptr[i + 1] < indptr[i]) throw InvalidInput{"indptr must not decrease"};
  for (std::size_t i = 0; i < m; ++i) {
    for (std::int64_t k = indptr[i]; k < indptr[i + 1]; ++k) {
      const std::int64_t j = indices[k];
      if (j < 0 || static_cast<std::uint64_t>(j) >= n)
        throw InvalidInput{text("column index out of range: ", j)};
      if (k > indptr[i] && indices[k - 1] >= j)
        throw InvalidInput{"column indices must be strictly increasing within a row"};
    }
  }
  std::uint64_t max_abs_cost = 0;
  for (std::size_t k = 0; k < nnz; ++k) {
    const std::uint64_t c = magnitude(costs[k]);
    if (c > max_abs_cost) max_abs_cost = c;
  }
  check_cost_bound(max_abs_cost, m, n);
  AnyNetwork any = narrowest(max_abs_cost, m + n, [&](auto cost_type) -> AnyNetwork {
    using Cost = decltype(cost_type);
    return sparse_of<Cost>(m, n, indptr, nnz, indices, costs, max_abs_cost);
  });
  std::visit(
      [&](auto& net) {
        net.supply = std::move(s);
        net.demand = std::move(d);
      },
      any);
  return any;
}

}  // namespace morvane::engine
