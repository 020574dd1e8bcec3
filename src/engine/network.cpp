// Validation and copy of the caller's problem into the engine's buffers, and the bound on the
// engine's arithmetic.
//
// The bound. Let C = max |cost| and N = m + n. The artificial arcs cost A = (C + 1) * N (see
// spanning_tree.hpp). A potential is a sum of arc costs along a tree path from the root: one
// artificial arc, then at most N real ones, so |potential| <= A + N*C < 2 (C + 1) N. A reduced
// cost c + pi[s] - pi[t], and the shift of a moved subtree, are below C + 4 (C + 1) N
// < 5 (C + 1) (N + 2). Potentials and reduced costs are 64-bit, so it is enough that
// (C + 1) (N + 2) <= 2^60. Flows are partial sums of the total supply, so they fit when the
// total is at most 2^62. (Costs alone are stored in 32 bits when they fit.)
#include "engine/network.hpp"

#include <algorithm>
#include <utility>
#include <limits>
#include <memory>
#include <new>
#include <optional>

#include "engine/lowest.hpp"

namespace morvane::engine {
namespace {

constexpr Quantity kNoLimit = INT64_MAX;

// 128-bit products, so that no bound check can itself overflow.
__extension__ typedef unsigned __int128 Wide;
constexpr Wide kCostProductLimit64 = static_cast<Wide>(1) << 60;
constexpr std::uint64_t kTotalLimit = std::uint64_t{1} << 62;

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
  if (static_cast<Wide>(max_abs_cost + 1) * (m + n + 2) > kCostProductLimit64)
    throw InvalidInput{"costs too large for the engine: (max |cost| + 1) * (m + n + 2) = " +
                       std::to_string(max_abs_cost) + "+1 times " + std::to_string(m + n + 2) +
                       " exceeds 2**60"};
}

// The caller's capacities as the builders read them (values null: no route is bounded). A
// capacity of at least the total supply bounds nothing and is held as no limit.
struct Capacities {
  const std::int64_t* values = nullptr;
  std::int64_t total = 0;
  explicit operator bool() const noexcept { return values != nullptr; }
  Quantity operator[](std::size_t k) const noexcept {
    const std::int64_t c = values[k];
    return c < 0 || c >= total ? kNoLimit : c;
  }
};

// What the capacities of the routes hold: whether one bounds its route below the total supply
// (else the problem is the unbounded one), and whether one is 0 (no route). Throws on a value
// below -1.
struct CapacityScan {
  bool binding = false;
  bool zero = false;
  void add(std::int64_t c, std::int64_t total) {
    if (c < -1) throw InvalidInput{text("negative capacity: ", c)};
    binding = binding || (c >= 0 && c < total);
    zero = zero || c == 0;
  }
};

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

// Cell k of the caller's matrix as held: its cost, or kForbidden when it is no route (without
// a branch, so that the copy vectorises). finish() checks the held routes' bound again; a
// route held at exactly kForbidden, written meanwhile, is as harmless as a forbidden cell.
template <class Cost>
Cost held_cost(const std::int64_t* costs, const bool* allowed, std::size_t k) {
  const Cost c = static_cast<Cost>(costs[k]);
  return allowed == nullptr || allowed[k] ? c : Network<Cost>::kForbidden;
}

template <class Cost>
Network<Cost> dense_of(std::size_t m, std::size_t n, const std::int64_t* costs, const bool* allowed,
                       const Capacities& caps, std::uint64_t max_abs_cost,
                       const CancelCheck& cancel) {
  const Arc cells = static_cast<Arc>(m * n);
  Network<Cost> net = start_network<Cost>(m, n, true, cells, max_abs_cost);
  Footprint().add(m * n, sizeof(Cost)).ensure_fits();
  net.cost.resize(m * n);
  advise_huge_pages(net.cost.data(), m * n * sizeof(Cost));
  // The transpose in tiles, so that both sides are read and written a cache line at a time.
  constexpr std::size_t kTile = 32;
  Cost* out = net.cost.data();
  for (std::size_t i0 = 0; i0 < m; i0 += kTile) {
    const std::size_t i1 = std::min(m, i0 + kTile);
    cancel.after((i1 - i0) * n);
    for (std::size_t j0 = 0; j0 < n; j0 += kTile) {
      const std::size_t j1 = std::min(n, j0 + kTile);
      for (std::size_t i = i0; i < i1; ++i)
        for (std::size_t j = j0; j < j1; ++j)
          out[j * m + i] = allowed == nullptr ? static_cast<Cost>(costs[i * n + j])
                                              : held_cost<Cost>(costs, allowed, i * n + j);
    }
  }
  if (caps) {
    Footprint().add(m * n, sizeof(Quantity)).ensure_fits();
    net.cap.resize(m * n);
    for (std::size_t i0 = 0; i0 < m; i0 += kTile) {
      const std::size_t i1 = std::min(m, i0 + kTile);
      cancel.after((i1 - i0) * n);
      for (std::size_t j0 = 0; j0 < n; j0 += kTile) {
        const std::size_t j1 = std::min(n, j0 + kTile);
        for (std::size_t i = i0; i < i1; ++i)
          for (std::size_t j = j0; j < j1; ++j) net.cap[j * m + i] = caps[i * n + j];
      }
    }
  }
  return net;
}

// Sparse routes are held as rows of the solved problem's sources. `route(i, visit)` calls
// visit(j, cost, k) for each route of the caller's source i, columns in order; k is the
// route's place in the caller's arrays (its entry, or its cell), where its capacity is.

// The caller's rows as they are.
// Room for the routes' costs, columns and (when kept) caller's entries, after the memory guard.
template <class Cost>
void size_routes(Network<Cost>& net, Arc routes, bool keep_entries, bool bounded) {
  const std::size_t count = static_cast<std::size_t>(routes);
  Footprint()
      .add(count, sizeof(Cost) + sizeof(std::int32_t) + (keep_entries ? sizeof(Arc) : 0) +
                      (bounded ? sizeof(Quantity) : 0))
      .ensure_fits();
  net.cost.resize(count);
  net.column.resize(count);
  if (keep_entries) net.entry.resize(count);
  if (bounded) net.cap.resize(count);
}

template <class Cost, class Routes>
Network<Cost> rows_in_order(std::size_t m, std::size_t n, Arc routes, std::uint64_t max_abs_cost,
                            bool keep_entries, const Capacities& caps, Routes&& route) {
  Network<Cost> net = start_network<Cost>(m, n, false, routes, max_abs_cost);
  size_routes(net, routes, keep_entries, static_cast<bool>(caps));
  net.row_start.assign(m + 1, 0);
  std::size_t e = 0;
  for (std::size_t i = 0; i < m; ++i) {
    route(i, [&](std::size_t j, std::int64_t cost, Arc k) {
      net.cost[e] = static_cast<Cost>(cost);
      net.column[e] = static_cast<std::int32_t>(j);
      if (keep_entries) net.entry[e] = k;
      if (caps) net.cap[e] = caps[static_cast<std::size_t>(k)];
      ++e;
    });
    net.row_start[i + 1] = static_cast<Arc>(e);
  }
  return net;
}

// The transposed problem's rows: the caller's columns, by a counting sort (rows kept in order).
template <class Cost, class Routes>
Network<Cost> columns_as_rows(std::size_t m, std::size_t n, Arc routes, std::uint64_t max_abs_cost,
                              bool keep_entries, const Capacities& caps, Routes&& route) {
  Network<Cost> net = start_network<Cost>(n, m, false, routes, max_abs_cost);
  net.transposed = true;
  size_routes(net, routes, keep_entries, static_cast<bool>(caps));
  net.row_start.assign(n + 1, 0);
  for (std::size_t i = 0; i < m; ++i)
    route(i, [&](std::size_t j, std::int64_t, Arc) { ++net.row_start[j + 1]; });
  for (std::size_t j = 0; j < n; ++j) net.row_start[j + 1] += net.row_start[j];
  std::vector<Arc> next(net.row_start.begin(), net.row_start.end() - 1);
  for (std::size_t i = 0; i < m; ++i)
    route(i, [&](std::size_t j, std::int64_t cost, Arc k) {
      const std::size_t e = static_cast<std::size_t>(next[j]++);
      net.cost[e] = static_cast<Cost>(cost);
      net.column[e] = static_cast<std::int32_t>(i);
      if (keep_entries) net.entry[e] = k;
      if (caps) net.cap[e] = caps[static_cast<std::size_t>(k)];
    });
  return net;
}

// The transposed problem's costs by destination are the caller's rows: a straight copy.
template <class Cost>
Network<Cost> dense_transposed_of(std::size_t m, std::size_t n, const std::int64_t* costs,
                                  const bool* allowed, const Capacities& caps,
                                  std::uint64_t max_abs_cost, const CancelCheck& cancel) {
  Network<Cost> net = start_network<Cost>(n, m, true, static_cast<Arc>(m * n), max_abs_cost);
  net.transposed = true;
  Footprint().add(m * n, sizeof(Cost)).ensure_fits();
  net.cost.resize(m * n);
  advise_huge_pages(net.cost.data(), m * n * sizeof(Cost));
  for (std::size_t i = 0; i < m; ++i) {
    cancel.after(n);
    for (std::size_t k = i * n; k < (i + 1) * n; ++k)
      net.cost[k] = held_cost<Cost>(costs, allowed, k);
  }
  if (caps) {
    Footprint().add(m * n, sizeof(Quantity)).ensure_fits();
    net.cap.resize(m * n);
    for (std::size_t k = 0; k < m * n; ++k) net.cap[k] = caps[k];
  }
  return net;
}

template <class Cost>
Network<Cost> masked_of(std::size_t m, std::size_t n, const std::int64_t* costs,
                        const bool* allowed, const Capacities& caps, Arc routes,
                        std::uint64_t max_abs_cost, bool transpose) {
  auto route = [&](std::size_t i, auto&& visit) {
    for (std::size_t j = 0; j < n; ++j)
      if (allowed[i * n + j]) visit(j, costs[i * n + j], static_cast<Arc>(i * n + j));
  };
  if (transpose) return columns_as_rows<Cost>(m, n, routes, max_abs_cost, false, caps, route);
  return rows_in_order<Cost>(m, n, routes, max_abs_cost, false, caps, route);
}

// An entry of capacity 0 is no route.
template <class Cost>
Network<Cost> sparse_of(std::size_t m, std::size_t n, const std::int64_t* indptr, std::size_t nnz,
                        const std::int64_t* indices, const std::int64_t* costs,
                        const std::int64_t* capacity, const Capacities& caps, Arc routes,
                        std::uint64_t max_abs_cost, bool transpose) {
  auto route = [&](std::size_t i, auto&& visit) {
    for (std::int64_t k = indptr[i]; k < indptr[i + 1]; ++k)
      if (capacity == nullptr || capacity[k] != 0)
        visit(static_cast<std::size_t>(indices[k]), costs[k], Arc{k});
  };
  (void)nnz;
  if (transpose) return columns_as_rows<Cost>(m, n, routes, max_abs_cost, true, caps, route);
  return rows_in_order<Cost>(m, n, routes, max_abs_cost, true, caps, route);
}

// The shape the engine solves. At least as many sources as destinations: the transposed
// problem, so that the many lines are destinations, which the tree keeps as leaves when they
// far outnumber the sources (see spanning_tree.hpp). On square problems the transposed one
// took as many pivots, and its costs by destination are the caller's rows: a straight copy.
bool transpose_shape(std::size_t m, std::size_t n) { return m >= n; }
bool leaves_shape(std::size_t m, std::size_t n) { return n >= 4 * m; }

// 32-bit storage of forbidden cells: 4 (C + 1) (N + 2) < 2^31 (see forbidden_cost).
bool masked_fits_32(std::uint64_t max_abs_cost, std::size_t m, std::size_t n) {
  return static_cast<Wide>(max_abs_cost + 1) * (m + n + 2) * 4 < (Wide{1} << 31);
}

// The oriented problem's quantities and shape choices.
// `held_checked`: the copy itself took the bound of what it holds (dense_narrow_of).
template <class Cost>
void finish(Network<Cost>& net, std::vector<Quantity>& supply, std::vector<Quantity>& demand,
            bool held_checked = false) {
  // The bound once more on the costs as copied: the caller's array could have been written
  // meanwhile (a signal handler run while it was read, a thread outside the interpreter lock),
  // and the artificial arcs' cost must exceed every path of what the engine actually holds.
  std::uint64_t held = 0;
  const bool forbidden = net.forbidden_cells;
  if (held_checked) {
    held = static_cast<std::uint64_t>(net.max_abs_cost);
  } else if (!forbidden) {
    held = largest_magnitude(net.cost.data(), net.cost.size());
  } else {
    for (const Cost c : net.cost) {
      const std::uint64_t held_c = c == Network<Cost>::kForbidden ? 0 : magnitude(c);
      held = held_c > held ? held_c : held;
    }
  }
  if (held > static_cast<std::uint64_t>(net.max_abs_cost)) {
    check_cost_bound(held, static_cast<std::size_t>(net.m), static_cast<std::size_t>(net.n));
    // Forbidden cells in 32 bits need their margin too (see forbidden_cost).
    if (held > static_cast<std::uint64_t>(std::numeric_limits<Cost>::max()) ||
        (forbidden && sizeof(Cost) == 4 &&
         !masked_fits_32(held, static_cast<std::size_t>(net.m), static_cast<std::size_t>(net.n))))
      throw InvalidInput{"costs changed while they were read"};
    net.max_abs_cost = static_cast<Cost>(held);
  }
  if (net.transposed) std::swap(supply, demand);
  net.supply = std::move(supply);
  net.demand = std::move(demand);
  net.leaves = leaves_shape(static_cast<std::size_t>(net.m), static_cast<std::size_t>(net.n));
}

// Costs are stored in 32 bits when they fit (potentials are 64-bit in any case): half the
// memory the pricing streams through.
template <class Build>
AnyNetwork narrowest(std::uint64_t max_abs_cost, Build&& build) {
  if (max_abs_cost <= static_cast<std::uint64_t>(INT32_MAX)) return build(std::int32_t{});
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

namespace {

// A masked matrix stays dense (forbidden cells holding kForbidden) when at least this share
// of its cells are routes: the dense pricing streams costs without an index per arc.
constexpr double kDenseRoutes = 0.25;

AnyNetwork dense_network(std::size_t m, std::size_t n, const std::int64_t* costs,
                         const bool* allowed, const Capacities& caps, std::uint64_t max_abs_cost,
                         const CancelCheck& cancel) {
  Arc routes = static_cast<Arc>(m * n);
  if (allowed != nullptr) routes = std::count(allowed, allowed + m * n, true);
  const bool masked = allowed != nullptr && routes != static_cast<Arc>(m * n);
  const bool sparse =
      masked && static_cast<double>(routes) < kDenseRoutes * static_cast<double>(m * n);
  const std::uint64_t type_bound =
      masked && !sparse && !masked_fits_32(max_abs_cost, m, n) ? UINT64_MAX : max_abs_cost;
  return narrowest(type_bound, [&](auto cost_type) -> AnyNetwork {
    using Cost = decltype(cost_type);
    const bool transpose = transpose_shape(m, n);
    if (sparse) return masked_of<Cost>(m, n, costs, allowed, caps, routes, max_abs_cost, transpose);
    const bool* cells = masked ? allowed : nullptr;
    Network<Cost> net =
        transpose ? dense_transposed_of<Cost>(m, n, costs, cells, caps, max_abs_cost, cancel)
                  : dense_of<Cost>(m, n, costs, cells, caps, max_abs_cost, cancel);
    net.forbidden_cells = masked;
    return net;
  });
}

// Every cell a route and no bound: the costs copied into 32 bits in the one pass that takes
// their bound, as dense_network would hold them (the general way reads them once for the bound
// and once more after the copy). `held` is the largest |cost| read; nothing when it exceeds
// INT32_MAX (those costs are then copied into 64 bits the general way). Each cost is read once
// and held as read, so the bound is that of the costs held, whatever else writes the array.
// With `rows` and `cols`, the m x n matrix held is those rows' and columns' cells of the
// caller's, whose rows are `stride` apart (the kept lines, gathered as the general way would).
std::optional<Network<std::int32_t>> dense_narrow_of(std::size_t m, std::size_t n,
                                                     const std::int64_t* costs,
                                                     const CancelCheck& cancel, std::uint64_t& held,
                                                     const Node* rows = nullptr,
                                                     const Node* cols = nullptr,
                                                     std::size_t stride = 0) {
  using Cost = std::int32_t;
  constexpr auto kLimit = static_cast<std::uint64_t>(INT32_MAX);
  auto row = [&](std::size_t i) {
    return costs + (rows == nullptr ? i * n : static_cast<std::size_t>(rows[i]) * stride);
  };
  auto col = [&](std::size_t j) { return cols == nullptr ? j : static_cast<std::size_t>(cols[j]); };
  const bool transpose = transpose_shape(m, n);
  Network<Cost> net = transpose ? start_network<Cost>(n, m, true, static_cast<Arc>(m * n), 0)
                                : start_network<Cost>(m, n, true, static_cast<Arc>(m * n), 0);
  net.transposed = transpose;
  Footprint().add(m * n, sizeof(Cost)).ensure_fits();
  net.cost.resize(m * n);
  advise_huge_pages(net.cost.data(), m * n * sizeof(Cost));
  held = 0;
  if (transpose) {
    // Stored as the caller's rows (the network's destinations are the caller's sources).
    for (std::size_t i = 0; i < m && held <= kLimit; ++i) {
      cancel.after(n);
      const std::int64_t* from = row(i);
      Cost* to = net.cost.data() + i * n;
      if (cols == nullptr) {
        held = std::max(held, copy_narrow(from, to, n));
        continue;
      }
      std::int64_t low = 0, high = 0;
      for (std::size_t j = 0; j < n; ++j) {
        const std::int64_t c = from[col(j)];
        to[j] = static_cast<Cost>(c);
        low = std::min(low, c);
        high = std::max(high, c);
      }
      held = std::max({held, magnitude(low), magnitude(high)});
    }
  } else {
    // The transpose in tiles, as dense_of.
    constexpr std::size_t kTile = 32;
    Cost* out = net.cost.data();
    for (std::size_t i0 = 0; i0 < m && held <= kLimit; i0 += kTile) {
      const std::size_t i1 = std::min(m, i0 + kTile);
      cancel.after((i1 - i0) * n);
      std::int64_t low = 0, high = 0;
      for (std::size_t j0 = 0; j0 < n; j0 += kTile) {
        const std::size_t j1 = std::min(n, j0 + kTile);
        for (std::size_t i = i0; i < i1; ++i) {
          const std::int64_t* from = row(i);
          for (std::size_t j = j0; j < j1; ++j) {
            const std::int64_t c = from[col(j)];
            out[j * m + i] = static_cast<Cost>(c);
            low = std::min(low, c);
            high = std::max(high, c);
          }
        }
      }
      held = std::max({held, magnitude(low), magnitude(high)});
    }
  }
  if (held > kLimit) return std::nullopt;
  net.max_abs_cost = static_cast<Cost>(held);
  return net;
}

// The cells of the lines left out (no supply or demand), copied for fill-in after the solve.
void copy_left_out_lines(KeptLines& lines, const std::vector<Quantity>& supply,
                         const std::vector<Quantity>& demand, const std::int64_t* costs,
                         const bool* allowed, const CancelCheck& cancel) {
  const std::size_t m = lines.m, n = lines.n;
  for (std::size_t i = 0; i < m; ++i)
    if (supply[i] == 0) lines.left_rows.push_back(static_cast<Node>(i));
  for (std::size_t j = 0; j < n; ++j)
    if (demand[j] == 0) lines.left_cols.push_back(static_cast<Node>(j));
  const std::size_t row_cells = lines.left_rows.size() * n;
  const std::size_t col_cells = lines.left_cols.size() * m;
  Footprint()
      .add(row_cells + col_cells, sizeof(std::int64_t) + (allowed != nullptr ? 1 : 0))
      .ensure_fits();
  lines.left_row_costs.resize(row_cells);
  lines.left_col_costs.resize(col_cells);
  if (allowed != nullptr) {
    lines.left_row_routes.resize(row_cells);
    lines.left_col_routes.resize(col_cells);
  }
  for (std::size_t k = 0; k < lines.left_rows.size(); ++k) {
    cancel.after(n);
    const std::size_t row = static_cast<std::size_t>(lines.left_rows[k]) * n;
    std::copy(costs + row, costs + row + n, lines.left_row_costs.begin() + k * n);
    if (allowed != nullptr)
      std::copy(allowed + row, allowed + row + n, lines.left_row_routes.begin() + k * n);
  }
  for (std::size_t k = 0; k < lines.left_cols.size(); ++k) {
    cancel.after(m);
    const std::size_t col = static_cast<std::size_t>(lines.left_cols[k]);
    for (std::size_t i = 0; i < m; ++i) {
      lines.left_col_costs[k * m + i] = costs[i * n + col];
      if (allowed != nullptr) lines.left_col_routes[k * m + i] = allowed[i * n + col];
    }
  }
}

// The routes of the lines left out of a sparse problem (no supply or demand), copied for
// fill-in after the solve: a left-out row's routes to kept columns, a left-out column's routes
// from every row. A route of capacity 0 is none.
void copy_left_out_routes(KeptLines& lines, const std::vector<Quantity>& supply,
                          const std::vector<Quantity>& demand, const std::vector<Node>& col_of,
                          const std::int64_t* indptr, const std::int64_t* indices,
                          const std::int64_t* costs, const std::int64_t* capacity) {
  const std::size_t m = lines.m, n = lines.n;
  std::vector<Node> row_slot(m, -1), col_slot(n, -1);
  for (std::size_t i = 0; i < m; ++i)
    if (supply[i] == 0) {
      row_slot[i] = static_cast<Node>(lines.left_rows.size());
      lines.left_rows.push_back(static_cast<Node>(i));
    }
  for (std::size_t j = 0; j < n; ++j)
    if (demand[j] == 0) {
      col_slot[j] = static_cast<Node>(lines.left_cols.size());
      lines.left_cols.push_back(static_cast<Node>(j));
    }
  lines.left_row_start.assign(lines.left_rows.size() + 1, 0);
  lines.left_col_start.assign(lines.left_cols.size() + 1, 0);
  // visit(row slot or -1, column slot or -1, row, column, entry) for every route touching a
  // left-out line; a left-out row's route counts for it only towards a kept column.
  auto each = [&](auto&& visit) {
    for (std::size_t i = 0; i < m; ++i)
      for (std::int64_t k = indptr[i]; k < indptr[i + 1]; ++k) {
        if (capacity != nullptr && capacity[k] == 0) continue;
        const std::size_t j = static_cast<std::size_t>(indices[k]);
        const Node rs = row_slot[i] >= 0 && col_of[j] >= 0 ? row_slot[i] : -1;
        if (rs >= 0 || col_slot[j] >= 0) visit(rs, col_slot[j], i, j, k);
      }
  };
  each([&](Node rs, Node cs, std::size_t, std::size_t, std::int64_t) {
    if (rs >= 0) ++lines.left_row_start[static_cast<std::size_t>(rs) + 1];
    if (cs >= 0) ++lines.left_col_start[static_cast<std::size_t>(cs) + 1];
  });
  for (std::size_t k = 0; k + 1 < lines.left_row_start.size(); ++k)
    lines.left_row_start[k + 1] += lines.left_row_start[k];
  for (std::size_t k = 0; k + 1 < lines.left_col_start.size(); ++k)
    lines.left_col_start[k + 1] += lines.left_col_start[k];
  const std::size_t row_routes = lines.left_row_start.back();
  const std::size_t col_routes = lines.left_col_start.back();
  Footprint().add(row_routes + col_routes, sizeof(std::int64_t) + sizeof(Node)).ensure_fits();
  lines.left_row_costs.resize(row_routes);
  lines.left_row_other.resize(row_routes);
  lines.left_col_costs.resize(col_routes);
  lines.left_col_other.resize(col_routes);
  std::vector<std::size_t> row_next(lines.left_row_start.begin(), lines.left_row_start.end() - 1);
  std::vector<std::size_t> col_next(lines.left_col_start.begin(), lines.left_col_start.end() - 1);
  each([&](Node rs, Node cs, std::size_t i, std::size_t j, std::int64_t k) {
    if (rs >= 0) {
      const std::size_t at = row_next[static_cast<std::size_t>(rs)]++;
      lines.left_row_costs[at] = costs[k];
      lines.left_row_other[at] = static_cast<Node>(j);
    }
    if (cs >= 0) {
      const std::size_t at = col_next[static_cast<std::size_t>(cs)]++;
      lines.left_col_costs[at] = costs[k];
      lines.left_col_other[at] = static_cast<Node>(i);
    }
  });
}

}  // namespace

AnyNetwork make_dense_network(std::size_t m, std::size_t n, const std::int64_t* supply,
                              const std::int64_t* demand, const std::int64_t* costs,
                              const bool* allowed, const std::int64_t* capacity,
                              const CancelCheck& cancel) {
  check_shape(m, n);
  std::vector<Quantity> s, d;
  const Totals totals = copy_quantities(m, n, supply, demand, s, d);
  // Capacities: routes of capacity 0 leave the mask; none bounding a route below the total
  // leaves the problem unbounded.
  Capacities caps;
  std::unique_ptr<bool[]> routes_left;
  if (capacity != nullptr) {
    CapacityScan scan;
    for (std::size_t i = 0; i < m; ++i) {
      cancel.after(n);
      for (std::size_t k = i * n; k < (i + 1) * n; ++k)
        if (allowed == nullptr || allowed[k]) scan.add(capacity[k], totals.supply);
    }
    if (scan.binding) caps = Capacities{capacity, totals.supply};
    if (scan.zero) {
      Footprint().add(m * n, 1).ensure_fits();
      routes_left.reset(new bool[m * n]);
      for (std::size_t k = 0; k < m * n; ++k)
        routes_left[k] = (allowed == nullptr || allowed[k]) && capacity[k] != 0;
      allowed = routes_left.get();
    }
  }
  KeptLines lines;
  for (std::size_t i = 0; i < m; ++i)
    if (s[i] != 0) lines.rows.push_back(static_cast<Node>(i));
  for (std::size_t j = 0; j < n; ++j)
    if (d[j] != 0) lines.cols.push_back(static_cast<Node>(j));
  const bool every_line = lines.rows.size() == m && lines.cols.size() == n;
  if (allowed == nullptr && !caps && !lines.rows.empty() && !lines.cols.empty()) {
    // Every cell a route, no bound: the costs held (every line's, or the kept lines' gathered)
    // copied into 32 bits in the pass that bounds them, the network the general way below
    // would make. When the costs do not fit 32 bits, or memory runs short, the general way
    // decides, as it always did (its checks in their order).
    try {
      std::uint64_t held = 0;
      KeptLines kept;
      std::optional<Network<std::int32_t>> net =
          every_line ? dense_narrow_of(m, n, costs, cancel, held)
                     : dense_narrow_of(lines.rows.size(), lines.cols.size(), costs, cancel, held,
                                       lines.rows.data(), lines.cols.data(), n);
      if (net && !every_line) {
        // The lines left out, as the general way copies them; their costs count in the bound.
        kept.rows = lines.rows;
        kept.cols = lines.cols;
        kept.m = m;
        kept.n = n;
        copy_left_out_lines(kept, s, d, costs, allowed, cancel);
        held = std::max(
            {held, largest_magnitude(kept.left_row_costs.data(), kept.left_row_costs.size()),
             largest_magnitude(kept.left_col_costs.data(), kept.left_col_costs.size())});
        if (held > static_cast<std::uint64_t>(INT32_MAX)) net.reset();
      }
      if (net) {
        check_cost_bound(held, m, n);
        net->max_abs_cost = static_cast<std::int32_t>(held);
        if (every_line) {
          finish(*net, s, d, true);
        } else {
          std::vector<Quantity> ks, kd;
          for (const Node i : kept.rows) ks.push_back(s[static_cast<std::size_t>(i)]);
          for (const Node j : kept.cols) kd.push_back(d[static_cast<std::size_t>(j)]);
          finish(*net, ks, kd, true);
          net->lines = std::move(kept);
        }
        return AnyNetwork{std::move(*net)};
      }
    } catch (const std::bad_alloc&) {
    }
  }

  std::uint64_t max_abs_cost = 0;
  for (std::size_t i = 0; i < m; ++i) {
    cancel.after(n);
    if (allowed == nullptr) {
      max_abs_cost = std::max(max_abs_cost, largest_magnitude(costs + i * n, n));
      continue;
    }
    for (std::size_t k = i * n; k < (i + 1) * n; ++k) {
      // Without a branch on the mask (a random mask mispredicts), so that it vectorises.
      const std::uint64_t c = allowed[k] ? magnitude(costs[k]) : 0;
      max_abs_cost = c > max_abs_cost ? c : max_abs_cost;
    }
  }
  check_cost_bound(max_abs_cost, m, n);

  if (every_line) {
    AnyNetwork any = dense_network(m, n, costs, allowed, caps, max_abs_cost, cancel);
    std::visit([&](auto& net) { finish(net, s, d); }, any);
    return any;
  }

  // The kept lines' matrix (and mask), gathered; then solved as a problem of its own.
  const std::size_t mk = lines.rows.size(), nk = lines.cols.size();
  Footprint().add(mk * nk, sizeof(std::int64_t) + (allowed != nullptr ? 1 : 0)).ensure_fits();
  std::vector<std::int64_t> kept_costs(mk * nk);
  std::unique_ptr<bool[]> kept_allowed(allowed != nullptr ? new bool[mk * nk] : nullptr);
  std::vector<std::int64_t> kept_caps(caps ? mk * nk : 0);
  for (std::size_t r = 0; r < mk; ++r) {
    cancel.after(nk);
    const std::size_t row = static_cast<std::size_t>(lines.rows[r]) * n;
    for (std::size_t c = 0; c < nk; ++c) {
      const std::size_t k = row + static_cast<std::size_t>(lines.cols[c]);
      kept_costs[r * nk + c] = costs[k];
      if (allowed != nullptr) kept_allowed[r * nk + c] = allowed[k];
      if (caps) kept_caps[r * nk + c] = capacity[k];
    }
  }
  std::vector<Quantity> ks, kd;
  for (const Node i : lines.rows) ks.push_back(s[static_cast<std::size_t>(i)]);
  for (const Node j : lines.cols) kd.push_back(d[static_cast<std::size_t>(j)]);
  lines.m = m;
  lines.n = n;
  copy_left_out_lines(lines, s, d, costs, allowed, cancel);
  AnyNetwork any = narrowest(
      max_abs_cost, [](auto cost_type) -> AnyNetwork { return Network<decltype(cost_type)>{}; });
  if (mk != 0 && nk != 0)
    any = dense_network(mk, nk, kept_costs.data(), kept_allowed.get(),
                        caps ? Capacities{kept_caps.data(), totals.supply} : Capacities{},
                        max_abs_cost, cancel);
  std::visit(
      [&](auto& net) {
        finish(net, ks, kd);
        net.lines = std::move(lines);
      },
      any);
  return any;
}

AnyNetwork make_sparse_network(std::size_t m, std::size_t n, const std::int64_t* supply,
                               const std::int64_t* demand, const std::int64_t* indptr,
                               std::size_t nnz, const std::int64_t* indices,
                               const std::int64_t* costs, const std::int64_t* capacity) {
  check_shape(m, n);
  std::vector<Quantity> s, d;
  const Totals totals = copy_quantities(m, n, supply, demand, s, d);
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
  // Capacities: an entry of capacity 0 is no route; none bounding a route below the total
  // leaves the problem unbounded.
  Capacities caps;
  Arc routes = static_cast<Arc>(nnz);
  if (capacity != nullptr) {
    CapacityScan scan;
    for (std::size_t k = 0; k < nnz; ++k) {
      scan.add(capacity[k], totals.supply);
      routes -= capacity[k] == 0 ? 1 : 0;
    }
    if (scan.binding) caps = Capacities{capacity, totals.supply};
  }
  std::uint64_t max_abs_cost = 0;
  for (std::size_t k = 0; k < nnz; ++k) {
    const std::uint64_t c = capacity != nullptr && capacity[k] == 0 ? 0 : magnitude(costs[k]);
    if (c > max_abs_cost) max_abs_cost = c;
  }
  check_cost_bound(max_abs_cost, m, n);

  KeptLines lines;
  for (std::size_t i = 0; i < m; ++i)
    if (s[i] != 0) lines.rows.push_back(static_cast<Node>(i));
  for (std::size_t j = 0; j < n; ++j)
    if (d[j] != 0) lines.cols.push_back(static_cast<Node>(j));
  if (lines.rows.size() == m && lines.cols.size() == n) {
    AnyNetwork any = narrowest(max_abs_cost, [&](auto cost_type) -> AnyNetwork {
      using Cost = decltype(cost_type);
      return sparse_of<Cost>(m, n, indptr, nnz, indices, costs, capacity, caps, routes,
                             max_abs_cost, transpose_shape(m, n));
    });
    std::visit([&](auto& net) { finish(net, s, d); }, any);
    return any;
  }

  // The kept lines' routes, each still pointing at its caller's entry; then solved as a
  // problem of its own.
  const std::size_t mk = lines.rows.size(), nk = lines.cols.size();
  std::vector<Node> col_of(n, -1);
  for (std::size_t c = 0; c < nk; ++c)
    col_of[static_cast<std::size_t>(lines.cols[c])] = static_cast<Node>(c);
  auto route = [&](std::size_t r, auto&& visit) {
    const std::size_t i = static_cast<std::size_t>(lines.rows[r]);
    for (std::int64_t k = indptr[i]; k < indptr[i + 1]; ++k) {
      if (capacity != nullptr && capacity[k] == 0) continue;
      const Node c = col_of[static_cast<std::size_t>(indices[k])];
      if (c >= 0) visit(static_cast<std::size_t>(c), costs[k], Arc{k});
    }
  };
  Arc kept = 0;
  for (std::size_t r = 0; r < mk; ++r) route(r, [&](std::size_t, std::int64_t, Arc) { ++kept; });
  std::vector<Quantity> ks, kd;
  for (const Node i : lines.rows) ks.push_back(s[static_cast<std::size_t>(i)]);
  for (const Node j : lines.cols) kd.push_back(d[static_cast<std::size_t>(j)]);
  lines.m = m;
  lines.n = n;
  lines.sparse = true;
  copy_left_out_routes(lines, s, d, col_of, indptr, indices, costs, capacity);
  AnyNetwork any = narrowest(
      max_abs_cost, [](auto cost_type) -> AnyNetwork { return Network<decltype(cost_type)>{}; });
  if (mk != 0 && nk != 0)
    any = narrowest(max_abs_cost, [&](auto cost_type) -> AnyNetwork {
      using Cost = decltype(cost_type);
      if (transpose_shape(mk, nk))
        return columns_as_rows<Cost>(mk, nk, kept, max_abs_cost, true, caps, route);
      return rows_in_order<Cost>(mk, nk, kept, max_abs_cost, true, caps, route);
    });
  std::visit(
      [&](auto& net) {
        finish(net, ks, kd);
        net.lines = std::move(lines);
      },
      any);
  return any;
}

}  // namespace morvane::engine
