// MODI optimisation (modified distribution, u-v potentials).
//
// The method, in its plain form:
//   pad        the given allocation gets as many rows as the cost matrix and every row at
//              least as many entries as cost row 0 (zeros appended; nothing is cut);
//   basis      the cells of the m x n block holding a positive quantity, topped up to
//              m + n - 1 with the first non-basic cells in row-major order;
//   potentials u[0] = 0, then up to m + n row-major sweeps over the basic cells; a basic
//              cell with exactly one end set sets the other (v[j] = cost - u[i] or
//              u[i] = cost - v[j]); a sweep that sets nothing ends them; unset ends get 0;
//   entering   the non-basic cell with the most negative cost - (u + v), strictly below 0,
//              the first in row-major order among equals;
//   loop       a last-in-first-out depth-first search from the entering cell, first along
//              its row, then alternating column and row moves over the basic cells (and
//              the entering cell itself from path length 2 on), candidates pushed in
//              ascending index order; the first popped path of length >= 4 that ends in
//              the entering column but not in the entering row is the loop;
//   theta      the smallest quantity on the minus corners (odd positions), starting from
//              2147483647 and replaced only when strictly smaller, so the first minus corner
//              in loop order holding it leaves, and none leaves when no corner is below the
//              start value;
//   shift      + theta on the even corners, - theta on the odd ones; the entering cell
//              becomes basic, then the leaving cell (if any) non-basic.
// The iterations end when no cell enters or no loop is found; the result is the whole
// allocation and its total over the m x n block. All 32-bit arithmetic wraps.
//
// Ending every call. The plain form need not end. Two rules make it end without changing
// the result of any call that ends in the plain form:
//   - the search extends each (cell, parity of path length) at most once from path length
//     2 on. From length 2 on the subtree below a state depends only on its cell and parity
//     (the entering cell is a candidate from length 2 on; a cell at length 2 or 3 can never
//     pass the closing test, so that test depends on the cell alone). In a last-in-first-out
//     search a second state with a pair already extended is either below the first (then
//     the plain search circles for ever) or comes after the first one's subtree was searched
//     to the end without closing (then its own subtree would not close either);
//   - the iterations stop when one would start from a (basis, allocation) state already
//     seen: the method is deterministic, so the plain form would repeat for ever. States
//     are hashed incrementally; a hash match is confirmed exactly by replaying the
//     iterations from the start up to the earlier state and comparing. Wrapping can make
//     the first repetition come only after some 2^31 iterations, in runs where a few
//     iterations repeat with the same steps and add the same change to the same cells each
//     time; such runs are crossed in exact jumps (see "Periodic runs" below).
//
// Fast structure. The basis is kept as flags over the flat m x n block and as per-row and
// per-column lists of basic cells in index order. When the basis is a spanning tree of
// the m + n rows and columns (m + n - 1 cells, all connected to row 0):
//   - the sweeps set each row and column from its parent in the tree rooted at row 0 (no
//     other neighbour can be set before it), with the same wrapping formula, so one
//     breadth-first traversal gives the same potentials;
//   - every basic cell then has u + v = cost exactly modulo 2^32, so its reduced cost is 0
//     and can never enter (0 is not below 0): pricing is one pass over all cells, or, when
//     no reduced cost can wrap, kept up to date from pivot to pivot (see start_pricing);
//   - the search walks never step back along the cell they came by, so in the tree plus
//     the entering cell the only path that can close is the tree path from the entering
//     row to the entering column: the loop is that path, entering cell first, then the
//     basic cell in the entering row.
// Otherwise the literal sweeps and search run over the per-row and per-column lists, the
// search storing paths as parent links. Costs that do not cover the m x n block take the
// literal route with checked reads, so that the first missing cost is reported at the same
// read as in the plain form.
#include <algorithm>
#include <array>
#include <bit>
#include <cstdint>
#ifdef MORVANE_MODI_STATS
#include <cstdio>
#endif
#include <span>
#include <unordered_map>
#include <utility>
#include <vector>

#include "core/memory.hpp"
#include "core/methods.hpp"

namespace morvane {
namespace {

constexpr std::size_t kNone = static_cast<std::size_t>(-1);

struct Cell {
  std::size_t row;
  std::size_t col;
};

// Costs of a matrix that covers the m x n block, as one flat row-major array: the matrix's
// own block when its rows are exactly n long, else a copy of the block.
struct FlatCosts {
  static constexpr bool kChecked = false;
  std::vector<Value> copy;
  std::span<const Value> flat;    // row-major
  std::vector<Value> transposed;  // column-major, kept only when no_wrap
  std::size_t n = 0;
  bool no_wrap = false;
  Value at(std::size_t i, std::size_t j) const { return flat[i * n + j]; }

  FlatCosts(const Matrix& costs, std::size_t m, std::size_t columns) : n(columns) {
    if (costs.rectangular() && (m == 0 || costs.row_length(0) == n)) {
      flat = std::span<const Value>(costs.data(), m * n);
    } else {
      copy.resize(m * n);
      for (std::size_t i = 0; i < m; ++i)
        std::copy_n(costs[i].begin(), n, copy.begin() + static_cast<std::ptrdiff_t>(i * n));
      flat = copy;
    }
    // Over a tree u[i] + v[j] is an alternating sum of at most m + n - 1 costs, so every
    // reduced cost lies within (m + n) * (largest |cost|): below 2^30, nothing wraps.
    std::uint64_t largest = 0;
    for (Value c : flat)
      largest = std::max<std::uint64_t>(
          largest, c < 0 ? 0ULL - static_cast<std::uint64_t>(static_cast<std::int64_t>(c))
                         : static_cast<std::uint64_t>(c));
    no_wrap = (m + n + 1) <= (std::uint64_t{1} << 30) / std::max<std::uint64_t>(largest, 1);
    if (!no_wrap) return;
    transposed.resize(m * n);
    for (std::size_t i = 0; i < m; ++i)
      for (std::size_t j = 0; j < n; ++j) transposed[j * m + i] = flat[i * n + j];
  }
};

// Costs read from the caller's matrix with the checked read of every lookup.
struct CheckedCosts {
  static constexpr bool kChecked = true;
  const Matrix* costs = nullptr;
  Value at(std::size_t i, std::size_t j) const { return checked_cost(*costs, i, j); }
};

// One term of the state hash: a cell's quantity and basis flag at its position. Cells that
// hold 0 and are not basic contribute 0, so only the other cells need hashing at the start.
std::uint64_t mix64(std::uint64_t x) {
  x ^= x >> 30;
  x *= 0xbf58476d1ce4e5b9ULL;
  x ^= x >> 27;
  x *= 0x94d049bb133111ebULL;
  x ^= x >> 31;
  return x;
}

std::uint64_t cell_term(std::size_t index, Value quantity, bool basic) {
  if (quantity == 0 && !basic) return 0;
  const std::uint64_t word =
      (static_cast<std::uint64_t>(static_cast<std::uint32_t>(quantity)) << 1) | (basic ? 1U : 0U);
  return mix64(mix64(static_cast<std::uint64_t>(index) + 0x9e3779b97f4a7c15ULL) ^ word);
}

// Smallest cost - (u_i + v[j]) over one row (wrapping), every cell counted. Written as a
// plain reduction so that the compiler vectorises it.
Value row_minimum(const Value* __restrict costs, const Value* __restrict v, Value ui,
                  std::size_t n) {
  Value best = kValueMax;
  for (std::size_t j = 0; j < n; ++j) {
    const Value d = wrap_sub(costs[j], wrap_add(ui, v[j]));
    best = d < best ? d : best;
  }
  return best;
}

// The same with basic cells counted as 0: skipping them is the same as counting them as 0,
// since only values strictly below 0 can enter.
Value row_minimum_nonbasic(const Value* __restrict costs, const Value* __restrict v,
                           const std::uint8_t* __restrict basic, Value ui, std::size_t n) {
  Value best = kValueMax;
  for (std::size_t j = 0; j < n; ++j) {
    // Flags are 0 or 1: the mask keeps a non-basic cell's value and zeroes a basic one.
    const std::uint32_t keep = static_cast<std::uint32_t>(basic[j]) - 1U;
    const Value d = static_cast<Value>(
        static_cast<std::uint32_t>(wrap_sub(costs[j], wrap_add(ui, v[j]))) & keep);
    best = d < best ? d : best;
  }
  return best;
}

void insert_sorted(std::vector<std::size_t>& list, std::size_t value) {
  list.insert(std::lower_bound(list.begin(), list.end(), value), value);
}

void erase_sorted(std::vector<std::size_t>& list, std::size_t value) {
  list.erase(std::lower_bound(list.begin(), list.end(), value));
}

std::uint64_t basis_term(std::size_t index) {
  return mix64(static_cast<std::uint64_t>(index) ^ 0x6a09e667f3bcc909ULL);
}

using Drift = std::vector<std::pair<std::size_t, Value>>;

enum class StepKind { kEnded, kMoved };

constexpr std::uint64_t kNever = static_cast<std::uint64_t>(-1);

__extension__ using Wide = unsigned __int128;

// Smallest x >= 0 with l <= (a * x) mod m <= r, for 0 <= a < m, 0 <= l <= r < m; kNever
// when there is none. The classic reduction: if the first lap of the multiples of a does not
// land in [l, r], a landing in a later lap y is a solution of the same problem with the
// roles of a and m mod a exchanged (m * y mod a in a shifted interval).
std::uint64_t first_in_range(std::uint64_t a, std::uint64_t m, std::uint64_t l, std::uint64_t r) {
  if (l == 0) return 0;
  if (a == 0) return kNever;
  const std::uint64_t x = (l + a - 1) / a;
  if (static_cast<Wide>(a) * x <= r) return x;
  const std::uint64_t y = first_in_range(m % a, a, (a - r % a) % a, (a - l % a) % a);
  if (y == kNever) return kNever;
  return static_cast<std::uint64_t>((static_cast<Wide>(m) * y + l + a - 1) / a);
}

// Smallest s >= 0 at which value + s * step (wrapping) is below bound (signed); kNever when
// it never is. Signed order is the unsigned order of the values with the sign bit flipped,
// and flipping that bit commutes with adding modulo 2^32.
std::uint64_t first_below(Value value, Value step, Value bound) {
  constexpr std::uint64_t kM = std::uint64_t{1} << 32;
  const std::uint64_t start = static_cast<std::uint32_t>(value) ^ 0x80000000U;
  const std::uint64_t low = static_cast<std::uint32_t>(bound) ^ 0x80000000U;
  if (low == 0) return kNever;
  // s * step mod 2^32 must fall in [-start, low - 1 - start] (mod 2^32).
  const std::uint64_t a = static_cast<std::uint32_t>(step);
  const std::uint64_t from = (kM - start) % kM;
  const std::uint64_t to = (low - 1 + kM - start) % kM;
  if (from <= to) return first_in_range(a, kM, from, to);
  return std::min(first_in_range(a, kM, from, kM - 1), first_in_range(a, kM, 0, to));
}

// The number of steps after which s times the drift is 0 in every cell: the largest order
// of a drift value in the integers modulo 2^32.
std::uint64_t drift_period(const Drift& drift) {
  std::uint64_t period = 1;
  for (const auto& [at, d] : drift) {
    const int zeros = std::countr_zero(static_cast<std::uint32_t>(d));
    period = std::max(period, std::uint64_t{1} << (32 - zeros));
  }
  return period;
}

// Sorts (cell, change) pairs by cell, adds the changes of each cell (wrapping) and drops
// the cells whose change is 0.
void merge_drift(Drift& drift) {
  std::sort(drift.begin(), drift.end(),
            [](const auto& a, const auto& b) { return a.first < b.first; });
  std::size_t kept = 0;
  for (std::size_t k = 0; k < drift.size();) {
    const std::size_t at = drift[k].first;
    Value sum = 0;
    for (; k < drift.size() && drift[k].first == at; ++k) sum = wrap_add(sum, drift[k].second);
    if (sum != 0) drift[kept++] = {at, sum};
  }
  drift.resize(kept);
}

// One iteration as seen from outside: the basis it started from (hash), its entering and
// leaving cells (flat indices; kNone when no cell left), theta, the loop and its net change.
struct StepRecord {
  std::uint64_t basis_before = 0;
  std::size_t entering = 0;
  std::size_t leaving = kNone;
  std::size_t leaving_position = kNone;
  Value theta = 0;
  std::vector<std::size_t> loop;
  Drift shift;

  bool same_step(const StepRecord& other) const {
    return basis_before == other.basis_before && entering == other.entering &&
           leaving == other.leaving && theta == other.theta;
  }
};

// The iterating part of the method: allocation block, basis, potentials, one step at a time.
// Copyable, so that a hash match can be confirmed by replaying from a copy of the start.
template <class Costs>
class ModiRun {
 public:
  ModiRun(const Costs* costs, std::size_t m, std::size_t n, std::vector<Value> quantities)
      : costs_(costs),
        m_(m),
        n_(n),
        alloc_(std::move(quantities)),
        basic_(m * n, 0),
        row_cols_(m),
        col_rows_(n),
        u_(m),
        v_(n) {
    // Positive cells, then the fill with the first non-basic cells in row-major order: a
    // cursor suffices, since every cell before the last one filled is basic.
    const std::size_t cells = m * n;
    for (std::size_t k = 0; k < cells; ++k)
      if (alloc_[k] > 0) mark_basic(k);
    for (std::size_t k = 0; count_ < m + n - 1 && k < cells; ++k)
      if (basic_[k] == 0) mark_basic(k);
    for (std::size_t k = 0; k < cells; ++k) hash_ += cell_term(k, alloc_[k], basic_[k] != 0);
    if constexpr (!Costs::kChecked) no_wrap_ = costs_->no_wrap;
  }

  // One iteration: Ended when the iterations end (no cell enters, or no loop is found),
  // Moved otherwise.
  StepKind step() {
    Cell entering{};
    if constexpr (!Costs::kChecked) {
      if (count_ == m_ + n_ - 1 && tree_potentials()) {
        if (no_wrap_) {
          if (!priced_) start_pricing();
          if (!price_rows(entering)) return StepKind::kEnded;
        } else if (!price_all(entering)) {
          return StepKind::kEnded;
        }
        tree_loop(entering);
        return shift(entering);
      }
      priced_ = false;
    }
    sweep_potentials();
    if (!price_nonbasic(entering)) return StepKind::kEnded;
    if (!search_loop(entering)) return StepKind::kEnded;
    return shift(entering);
  }

  // After a step that did not end the iterations: what it did, for the detection of
  // periodic runs (see Periodic).
  void describe(StepRecord& record) const {
    record.entering = index(loop_[0].row, loop_[0].col);
    record.leaving = leaving_ == kNone ? kNone : index(loop_[leaving_].row, loop_[leaving_].col);
    record.leaving_position = leaving_;
    record.theta = theta_;
  }

  // The rest of the record, needed only for steps that repeat an earlier one.
  void describe_loop(StepRecord& record) const {
    record.loop.clear();
    for (const Cell& cell : loop_) record.loop.push_back(index(cell.row, cell.col));
    // The net change of every cell of the loop; cells that end unchanged are left out.
    Drift& shift = record.shift;
    shift.clear();
    for (std::size_t k = 0; k < record.loop.size(); ++k)
      shift.emplace_back(record.loop[k], k % 2 == 0 ? theta_ : wrap_sub(0, theta_));
    merge_drift(shift);
  }

  Value quantity(std::size_t k) const { return alloc_[k]; }

  // Adds s times the drift to its cells (wrapping): the state after s rounds of a periodic
  // run whose rounds change the allocation by the drift and leave the basis as it is.
  void apply_drift(const Drift& drift, std::uint64_t s) {
    priced_ = false;
    const Value times = static_cast<Value>(static_cast<std::uint32_t>(s));
    for (const auto& [at, d] : drift) set_quantity(at, wrap_add(alloc_[at], wrap_mul(times, d)));
  }

  Value theta() const { return theta_; }
  std::uint64_t basis_hash() const { return basis_hash_; }
  const std::vector<std::uint8_t>& basis() const { return basic_; }

  std::uint64_t hash() const { return hash_; }
  bool same_state(const ModiRun& other) const {
    return alloc_ == other.alloc_ && basic_ == other.basic_;
  }
  const std::vector<Value>& quantities() const { return alloc_; }

 private:
  std::size_t index(std::size_t i, std::size_t j) const { return i * n_ + j; }

  void mark_basic(std::size_t k) {
    basic_[k] = 1;
    basis_hash_ += basis_term(k);
    ++count_;
    insert_sorted(row_cols_[k / n_], k % n_);
    insert_sorted(col_rows_[k % n_], k / n_);
  }

  void set_basic(Cell cell, bool basic) {
    const std::size_t k = index(cell.row, cell.col);
    if ((basic_[k] != 0) == basic) return;
    hash_ -= cell_term(k, alloc_[k], !basic);
    hash_ += cell_term(k, alloc_[k], basic);
    basic_[k] = basic ? 1 : 0;
    if (basic)
      basis_hash_ += basis_term(k);
    else
      basis_hash_ -= basis_term(k);
    if (basic) {
      ++count_;
      insert_sorted(row_cols_[cell.row], cell.col);
      insert_sorted(col_rows_[cell.col], cell.row);
    } else {
      --count_;
      erase_sorted(row_cols_[cell.row], cell.col);
      erase_sorted(col_rows_[cell.col], cell.row);
    }
  }

  void set_quantity(std::size_t k, Value quantity) {
    const bool basic = basic_[k] != 0;
    hash_ -= cell_term(k, alloc_[k], basic);
    hash_ += cell_term(k, quantity, basic);
    alloc_[k] = quantity;
  }

  // Potentials of a spanning tree by one breadth-first traversal from row 0 (node r for
  // row r, node m + c for column c); records each node's parent and depth for tree_loop.
  // False when the basic cells do not connect every row and column.
  bool tree_potentials() {
    const std::size_t nodes = m_ + n_;
    parent_.assign(nodes, kNone);
    depth_.assign(nodes, 0);
    queue_.clear();
    queue_.push_back(0);
    parent_[0] = 0;
    u_[0] = 0;
    for (std::size_t head = 0; head < queue_.size(); ++head) {
      const std::size_t node = queue_[head];
      if (node < m_) {
        for (std::size_t j : row_cols_[node]) {
          const std::size_t next = m_ + j;
          if (parent_[next] != kNone) continue;
          parent_[next] = node;
          depth_[next] = depth_[node] + 1;
          v_[j] = wrap_sub(costs_->at(node, j), u_[node]);
          queue_.push_back(next);
        }
      } else {
        const std::size_t j = node - m_;
        for (std::size_t i : col_rows_[j]) {
          if (parent_[i] != kNone) continue;
          parent_[i] = node;
          depth_[i] = depth_[node] + 1;
          u_[i] = wrap_sub(costs_->at(i, j), v_[j]);
          queue_.push_back(i);
        }
      }
    }
    return queue_.size() == nodes;
  }

  // The literal sweeps, over the basic cells of each row in index order.
  void sweep_potentials() {
    u_set_.assign(m_, 0);
    v_set_.assign(n_, 0);
    u_[0] = 0;
    u_set_[0] = 1;
    const std::size_t sweeps = m_ + n_;
    for (std::size_t sweep = 0; sweep < sweeps; ++sweep) {
      bool changed = false;
      for (std::size_t i = 0; i < m_; ++i) {
        for (std::size_t j : row_cols_[i]) {
          if (u_set_[i] != 0 && v_set_[j] == 0) {
            v_[j] = wrap_sub(costs_->at(i, j), u_[i]);
            v_set_[j] = 1;
            changed = true;
          } else if (u_set_[i] == 0 && v_set_[j] != 0) {
            u_[i] = wrap_sub(costs_->at(i, j), v_[j]);
            u_set_[i] = 1;
            changed = true;
          }
        }
      }
      if (!changed) break;
    }
    for (std::size_t i = 0; i < m_; ++i)
      if (u_set_[i] == 0) u_[i] = 0;
    for (std::size_t j = 0; j < n_; ++j)
      if (v_set_[j] == 0) v_[j] = 0;
  }

  // Incremental pricing over a tree basis, used while no reduced cost can wrap (no_wrap_):
  // then the wrapping reduced costs equal the exact ones, which are the same for every
  // normalisation of the tree's potentials (u[i] + v[j] is fixed by the tree path from row
  // i to column j). So the potentials are kept exactly in 64 bits, normalised as is
  // convenient, and each row keeps the smallest cost - v[j] over its cells with the first
  // column holding it; the row's smallest reduced cost is that minus u[i]. After a pivot
  // the two sides of the leaving cell move apart by the entering cell's reduced cost: one
  // side's potentials shift (the side with fewer columns) and only the row minima over
  // the shifted columns change.
  void start_pricing() {
    pu_.assign(u_.begin(), u_.end());
    pv_.assign(v_.begin(), v_.end());
    key_.resize(m_);
    arg_.resize(m_);
    moved_col_.assign(n_, 0);
    in_side_.assign(m_ + n_, 0);
    for (std::size_t i = 0; i < m_; ++i) row_key(i);
    priced_ = true;
  }

  void row_key(std::size_t i) {
    const Value* row = costs_->flat.data() + index(i, 0);
    std::int64_t best = row[0] - pv_[0];
    std::size_t at = 0;
    for (std::size_t j = 1; j < n_; ++j) {
      const std::int64_t value = row[j] - pv_[j];
      if (value < best) best = value, at = j;
    }
    key_[i] = best;
    arg_[i] = at;
  }

  // The first row-major cell with the smallest negative reduced cost: the first row whose
  // smallest value is strictly below all earlier rows', at its first column holding it.
  bool price_rows(Cell& entering) {
    std::int64_t best = 0;
    bool found = false;
    for (std::size_t i = 0; i < m_; ++i) {
      const std::int64_t d = key_[i] - pu_[i];
      if (d < best) best = d, entering = Cell{i, arg_[i]}, found = true;
    }
    entering_reduced_ = best;
    return found;
  }

  void reprice(Cell entering, Cell leaving) {
    // The side of the leaving cell away from row 0: the subtree of its deeper end.
    const std::size_t a = leaving.row;
    const std::size_t b = m_ + leaving.col;
    const std::size_t child = parent_[b] == a ? b : a;
    side_.clear();
    side_.push_back(child);
    in_side_[child] = 1;
    for (std::size_t head = 0; head < side_.size(); ++head) {
      const std::size_t node = side_[head];
      if (node < m_) {
        for (std::size_t j : row_cols_[node])
          if (parent_[m_ + j] == node) side_.push_back(m_ + j), in_side_[m_ + j] = 1;
      } else {
        for (std::size_t i : col_rows_[node - m_])
          if (parent_[i] == node) side_.push_back(i), in_side_[i] = 1;
      }
    }
    std::size_t side_cols = 0;
    for (std::size_t node : side_) side_cols += node >= m_ ? 1 : 0;
    const bool other = 2 * side_cols > n_;  // shift the other side, which has fewer columns
    cols_.clear();
    rows_.clear();
    for (std::size_t node = 0; node < m_ + n_; ++node) {
      if ((in_side_[node] != 0) == other) continue;
      (node < m_ ? rows_ : cols_).push_back(node < m_ ? node : node - m_);
    }
    for (std::size_t node : side_) in_side_[node] = 0;
    // The shifted side must close the entering cell: u[r] + v[c] grows by its reduced cost.
    const std::int64_t delta = entering_reduced_;
    const bool has_row = std::binary_search(rows_.begin(), rows_.end(), entering.row);
    const std::int64_t du = has_row ? delta : -delta;
    for (std::size_t i : rows_) pu_[i] += du;
    for (std::size_t j : cols_) pv_[j] -= du;
    // Each shift is below 2^30; long before 64 bits could overflow, start again from the
    // potentials normalised at row 0 (every potential is within 2^30 of u[0]).
    if (pu_[0] > (std::int64_t{1} << 40) || pu_[0] < -(std::int64_t{1} << 40)) {
      priced_ = false;
      return;
    }
    if (cols_.empty()) return;
    if (du > 0) {
      // v fell on the shifted columns, so cost - v rose there: only rows whose minimum sat
      // on a shifted column can change, and they are recomputed.
      for (std::size_t j : cols_) moved_col_[j] = 1;
      for (std::size_t i = 0; i < m_; ++i)
        if (moved_col_[arg_[i]] != 0) row_key(i);
      for (std::size_t j : cols_) moved_col_[j] = 0;
    } else {
      // cost - v fell on the shifted columns: the new minimum is the old one or the first
      // smallest among the shifted columns, whichever is smaller (or earlier when equal).
      // Column by column over the column-major copy; the test on the column index keeps
      // the first column among equal values whatever the order of the columns.
      for (std::size_t j : cols_) {
        const Value* column = costs_->transposed.data() + j * m_;
        const std::int64_t v = pv_[j];
        for (std::size_t i = 0; i < m_; ++i) {
          const std::int64_t value = column[i] - v;
          if (value < key_[i] || (value == key_[i] && j < arg_[i])) key_[i] = value, arg_[i] = j;
        }
      }
    }
  }

  // Entering cell over a tree basis: every cell priced, basic ones giving exactly 0. A row
  // whose minimum is strictly below the best so far holds the new best, first at the
  // first column attaining that minimum: the first most negative cell in row-major order.
  bool price_all(Cell& entering) const {
    Value best = 0;
    bool found = false;
    const Value* v = v_.data();
    for (std::size_t i = 0; i < m_; ++i) {
      const Value* row = costs_->flat.data() + index(i, 0);
      const Value low = row_minimum(row, v, u_[i], n_);
      if (low < best) {
        best = low;
        std::size_t j = 0;
        while (wrap_sub(row[j], wrap_add(u_[i], v[j])) != low) ++j;
        entering = Cell{i, j};
        found = true;
      }
    }
    return found;
  }

  // Entering cell over any basis: basic cells skipped. With checked costs the non-basic
  // cells are read one by one in row-major order, so a missing cost fails where it would.
  bool price_nonbasic(Cell& entering) const {
    Value best = 0;
    bool found = false;
    if constexpr (Costs::kChecked) {
      for (std::size_t i = 0; i < m_; ++i) {
        for (std::size_t j = 0; j < n_; ++j) {
          if (basic_[index(i, j)] != 0) continue;
          const Value d = wrap_sub(costs_->at(i, j), wrap_add(u_[i], v_[j]));
          if (d < best) {
            best = d;
            entering = Cell{i, j};
            found = true;
          }
        }
      }
    } else {
      const Value* v = v_.data();
      for (std::size_t i = 0; i < m_; ++i) {
        const Value* row = costs_->flat.data() + index(i, 0);
        const std::uint8_t* flags = basic_.data() + index(i, 0);
        const Value low = row_minimum_nonbasic(row, v, flags, u_[i], n_);
        if (low < best) {
          best = low;
          std::size_t j = 0;
          while (flags[j] != 0 || wrap_sub(row[j], wrap_add(u_[i], v[j])) != low) ++j;
          entering = Cell{i, j};
          found = true;
        }
      }
    }
    return found;
  }

  // The loop over a tree basis: the tree path from the entering row to the entering column
  // (through their lowest common ancestor), as cells, after the entering cell.
  void tree_loop(Cell entering) {
    std::size_t a = entering.row;
    std::size_t b = m_ + entering.col;
    up_.clear();
    down_.clear();
    while (depth_[a] > depth_[b]) up_.push_back(a), a = parent_[a];
    while (depth_[b] > depth_[a]) down_.push_back(b), b = parent_[b];
    while (a != b) {
      up_.push_back(a), a = parent_[a];
      down_.push_back(b), b = parent_[b];
    }
    up_.push_back(a);
    up_.insert(up_.end(), down_.rbegin(), down_.rend());
    loop_.clear();
    loop_.push_back(entering);
    for (std::size_t k = 0; k + 1 < up_.size(); ++k) {
      const std::size_t x = up_[k];
      const std::size_t y = up_[k + 1];
      loop_.push_back(x < m_ ? Cell{x, y - m_} : Cell{y, x - m_});
    }
  }

  struct SearchNode {
    std::size_t row;
    std::size_t col;
    std::size_t parent;  // index in nodes_, kNone for the entering cell
    std::size_t length;  // path length from the entering cell to this cell, both included
  };

  void push_state(std::size_t row, std::size_t col, std::size_t parent) {
    nodes_.push_back(SearchNode{row, col, parent, nodes_[parent].length + 1});
    stack_.push_back(nodes_.size() - 1);
  }

  // The literal search, each path kept as a parent link to the state it grew from. A pair
  // (cell, parity) is extended at most once per search from path length 2 on, marked by
  // the number of the search in a flat array of two stamps per cell.
  bool search_loop(Cell entering) {
    const std::size_t r0 = entering.row;
    const std::size_t c0 = entering.col;
    if (stamps_.empty()) stamps_.assign(2 * m_ * n_, 0);
    if (++search_ == 0) {
      std::fill(stamps_.begin(), stamps_.end(), 0);
      search_ = 1;
    }
    nodes_.clear();
    stack_.clear();
    nodes_.push_back(SearchNode{r0, c0, kNone, 1});
    stack_.push_back(0);
    while (!stack_.empty()) {
      const std::size_t id = stack_.back();
      stack_.pop_back();
      const SearchNode state = nodes_[id];
      if (state.length >= 4 && state.row != r0 && state.col == c0) {
        loop_.clear();
        for (std::size_t at = id; at != kNone; at = nodes_[at].parent)
          loop_.push_back(Cell{nodes_[at].row, nodes_[at].col});
        std::reverse(loop_.begin(), loop_.end());
        return true;
      }
      if (state.length >= 2) {
        std::uint32_t& stamp = stamps_[2 * index(state.row, state.col) + (state.length & 1)];
        if (stamp == search_) continue;
        stamp = search_;
      }
      if (state.length % 2 == 1) {
        // Row move: basic cells of the row in ascending column order, the entering cell
        // merged into its place.
        bool with_entering = state.length >= 2 && state.row == r0 && state.col != c0;
        for (std::size_t j : row_cols_[state.row]) {
          if (with_entering && c0 < j) push_state(r0, c0, id), with_entering = false;
          if (j != state.col) push_state(state.row, j, id);
        }
        if (with_entering) push_state(r0, c0, id);
      } else {
        // Column move: basic cells of the column in ascending row order, likewise.
        bool with_entering = state.length >= 2 && state.col == c0 && state.row != r0;
        for (std::size_t i : col_rows_[state.col]) {
          if (with_entering && r0 < i) push_state(r0, c0, id), with_entering = false;
          if (i != state.row) push_state(i, state.col, id);
        }
        if (with_entering) push_state(r0, c0, id);
      }
    }
    return false;
  }

  // theta and the leaving cell over the minus corners, the shift, and the basis update.
  StepKind shift(Cell entering) {
    Value theta = kValueMax;
    std::size_t leaving = kNone;
    for (std::size_t k = 1; k < loop_.size(); k += 2) {
      const Value a = alloc_[index(loop_[k].row, loop_[k].col)];
      if (a < theta) theta = a, leaving = k;
    }
    for (std::size_t k = 0; k < loop_.size(); ++k) {
      const std::size_t at = index(loop_[k].row, loop_[k].col);
      set_quantity(at, k % 2 == 0 ? wrap_add(alloc_[at], theta) : wrap_sub(alloc_[at], theta));
    }
    theta_ = theta;
    leaving_ = leaving;
    if constexpr (!Costs::kChecked) {
      if (priced_ && leaving != kNone)
        reprice(entering, loop_[leaving]);
      else
        priced_ = false;
    }
    set_basic(entering, true);
    if (leaving != kNone) set_basic(loop_[leaving], false);
    return StepKind::kMoved;
  }

  const Costs* costs_;
  std::size_t m_;
  std::size_t n_;
  std::vector<Value> alloc_;                        // flat m x n block of the allocation
  std::vector<std::uint8_t> basic_;                 // flat m x n basis flags
  std::vector<std::vector<std::size_t>> row_cols_;  // basic columns of each row, ascending
  std::vector<std::vector<std::size_t>> col_rows_;  // basic rows of each column, ascending
  std::size_t count_ = 0;
  std::uint64_t hash_ = 0;        // sum of cell_term over the block
  std::uint64_t basis_hash_ = 0;  // sum of basis_term over the basic cells
  Value theta_ = 0;               // theta of the last step
  std::size_t leaving_ = kNone;   // position of the last step's leaving cell in loop_
  // Scratch of one iteration.
  std::vector<Value> u_, v_;
  std::vector<std::uint8_t> u_set_, v_set_;
  std::vector<std::size_t> parent_, depth_, queue_, up_, down_;
  std::vector<Cell> loop_;
  std::vector<SearchNode> nodes_;
  std::vector<std::size_t> stack_;
  std::vector<std::uint32_t> stamps_;
  std::uint32_t search_ = 0;
  // Incremental pricing (see start_pricing).
  bool no_wrap_ = false;
  bool priced_ = false;  // pu_, pv_, key_ and arg_ hold for the current tree
  std::int64_t entering_reduced_ = 0;
  std::vector<std::int64_t> pu_, pv_, key_;
  std::vector<std::size_t> arg_, side_, rows_, cols_;
  std::vector<std::uint8_t> moved_col_, in_side_;
};

// Periodic runs. When the last p iterations repeat the p before them (same starting basis,
// entering cell, leaving cell and theta) and bring the basis back to where the window
// started, every further round of p iterations repeats them as long as each one's theta
// and leaving cell stay the same, and adds the same change D to the allocation: the states
// are those of the window plus s * D, s = 1, 2, ... With quantities that wrap such a run
// can last some 2^31 iterations before its state repeats (a negative theta in loops that
// swap two cells, or that pass the entering cell twice). It is crossed in one jump,
// computed exactly:
//   - a round s repeats iteration i of the window while the minus corner that left keeps
//     its quantity (D is 0 there) and every other minus corner stays above theta (before
//     the leaving position) or at least theta (after it); each corner's quantity moves by
//     its D per round, so the first round that breaks a condition is found by first_below;
//   - the run's states are spaced by D, so the first state to come back is the run's first
//     one, drift_period(D) rounds later; no earlier state can equal a state of the run
//     unless it started the same step before the run did (a state determines its step),
//     which the jump rules out by remembering when each step was first made. A run that
//     meets steps made before it is stepped one by one: exact, but as slow as the plain
//     form. The states passed over in a jump are never hashed; later states are checked
//     against them (inside).

// The last iterations (since the last jump), and for each period p how many iterations in
// a row repeated the one p before.
class Periodic {
 public:
  static constexpr std::size_t kMaxPeriod = 8;

  StepRecord& next() { return ring_[count_ % ring_.size()]; }
  // Counts the record just filled; true when it repeats the one p before for some p, so
  // that it may belong to a window and needs its loop described.
  bool commit() {
    ++count_;
    bool repeats = false;
    for (std::size_t p = 1; p <= kMaxPeriod; ++p) {
      repeats_[p] =
          count_ > p && at(count_ - 1).same_step(at(count_ - 1 - p)) ? repeats_[p] + 1 : 0;
      repeats = repeats || repeats_[p] > 0;
    }
    return repeats;
  }
  void reset() {
    count_ = 0;
    repeats_.fill(0);
  }
  // Record k (0 = the first since the last reset); only the last 2 * kMaxPeriod are kept.
  const StepRecord& at(std::uint64_t k) const { return ring_[k % ring_.size()]; }
  std::uint64_t count() const { return count_; }
  std::uint64_t repeats(std::size_t p) const { return repeats_[p]; }

 private:
  std::array<StepRecord, 2 * kMaxPeriod> ring_;
  std::array<std::uint64_t, kMaxPeriod + 1> repeats_{};
  std::uint64_t count_ = 0;
};

// A periodic run found at the current iteration: its period p, the change D of one round,
// the window's steps with the changes made before each (partial), how many iterations of
// the run there have been (before the current one), and the offset from the current
// iteration of the first iteration that no longer repeats the window (kNever: none).
struct PeriodicRun {
  std::size_t p = 0;
  Drift drift;
  std::vector<Drift> partial;  // phase i: the changes of phases 0..i-1
  std::vector<const StepRecord*> window;
  std::uint64_t length = 0;  // iterations of the run before the current one, window included
  std::uint64_t breaks = kNever;
};

Value drift_at(const Drift& drift, std::size_t at) {
  const auto found = std::lower_bound(drift.begin(), drift.end(), at,
                                      [](const auto& d, std::size_t i) { return d.first < i; });
  return found != drift.end() && found->first == at ? found->second : 0;
}

template <class Costs>
bool find_periodic(const ModiRun<Costs>& run, const Periodic& history, PeriodicRun& out) {
  for (std::size_t p = 1; p <= Periodic::kMaxPeriod; ++p) {
    if (history.repeats(p) < p) continue;
    const std::uint64_t start = history.count() - p;
    out.window.clear();
    for (std::size_t i = 0; i < p; ++i) out.window.push_back(&history.at(start + i));
    // The basis must be back where the window started: hash first, then the net toggles.
    if (run.basis_hash() != out.window[0]->basis_before) continue;
    Drift toggles;
    for (const StepRecord* step : out.window) {
      toggles.emplace_back(step->entering, 1);
      if (step->leaving != kNone) toggles.emplace_back(step->leaving, -1);
    }
    merge_drift(toggles);
    if (!toggles.empty()) continue;
    // Distinct bases in the window's phases, so that states of different phases differ.
    bool distinct = true;
    for (std::size_t i = 0; i < p; ++i)
      for (std::size_t k = 0; k < i; ++k)
        distinct = distinct && out.window[i]->basis_before != out.window[k]->basis_before;
    if (!distinct) continue;
    out.p = p;
    out.length = history.repeats(p) + p;
    out.partial.assign(p, Drift{});
    out.drift.clear();
    for (std::size_t i = 0; i < p; ++i) {
      out.partial[i] = out.drift;
      out.drift.insert(out.drift.end(), out.window[i]->shift.begin(), out.window[i]->shift.end());
      merge_drift(out.drift);
    }
    if (out.drift.empty()) return false;  // the state repeats: the hash check finds it
    out.breaks = kNever;
    for (std::size_t i = 0; i < p; ++i) {
      const StepRecord& step = *out.window[i];
      std::uint64_t rounds = kNever;  // rounds s = 0, 1, ... in which phase i repeats
      if (step.leaving != kNone && drift_at(out.drift, step.leaving) != 0) rounds = 0;
      for (std::size_t k = 1; k < step.loop.size() && rounds != 0; k += 2) {
        const std::size_t at = step.loop[k];
        if (at == step.leaving) continue;
        const Value d = drift_at(out.drift, at);
        if (d == 0) continue;  // unchanged since the window, where it let the step happen
        const Value bound = step.leaving == kNone       ? kValueMax
                            : k < step.leaving_position ? wrap_add(step.theta, 1)
                                                        : step.theta;
        const Value now = wrap_add(run.quantity(at), drift_at(out.partial[i], at));
        rounds = std::min(rounds, first_below(now, d, bound));
      }
      if (rounds != kNever) out.breaks = std::min(out.breaks, rounds * p + i);
    }
    return true;
  }
  return false;
}

// Brings `run` from iteration `from` to iteration `target`: the plain steps, periodic runs
// crossed in jumps that never pass the target. The same states as stepping one by one.
template <class Costs>
void advance(ModiRun<Costs>& run, std::uint64_t from, std::uint64_t target,
             const CancelCheck& cancel) {
  Periodic history;
  PeriodicRun periodic;
  for (std::uint64_t iteration = from; iteration < target;) {
    cancel();
    StepRecord& record = history.next();
    record.basis_before = run.basis_hash();
    if (run.step() == StepKind::kEnded) return;
    run.describe(record);
    if (history.commit()) run.describe_loop(record);
    ++iteration;
    if (!find_periodic(run, history, periodic)) continue;
    const std::uint64_t rounds =
        std::min(periodic.breaks / periodic.p, (target - iteration) / periodic.p);
    if (rounds == 0) continue;
    run.apply_drift(periodic.drift, rounds);
    iteration += rounds * periodic.p;
    history.reset();
  }
}

// A periodic run crossed in a jump: its first state (copied), the change of one round, the
// bases and partial changes of its phases, and the rounds jumped. Its states are
// phase state + k * drift; those not hashed (k = 1.. rounds - 1 for phase 0, k = 0..
// rounds - 1 for the others) are checked here.
struct Crossed {
  std::vector<Value> quantities;
  std::vector<std::vector<std::uint8_t>> bases;  // per phase
  std::vector<Drift> partial;                    // per phase
  Drift drift;
  std::uint64_t rounds;
};

// True when the state is the crossed run's phase state plus k * drift for an unhashed k.
bool inside(const Crossed& crossed, std::size_t phase, const std::vector<Value>& quantities,
            const std::vector<std::uint8_t>& basis) {
  if (basis != crossed.bases[phase]) return false;
  // difference from the phase state: 0 outside the drift, k * d on the drift's cells
  std::vector<Value> base = crossed.quantities;
  for (const auto& [at, d] : crossed.partial[phase]) base[at] = wrap_add(base[at], d);
  std::size_t next = 0;
  for (const auto& [at, d] : crossed.drift) {
    if (!std::equal(quantities.begin() + static_cast<std::ptrdiff_t>(next),
                    quantities.begin() + static_cast<std::ptrdiff_t>(at),
                    base.begin() + static_cast<std::ptrdiff_t>(next)))
      return false;
    next = at + 1;
  }
  if (!std::equal(quantities.begin() + static_cast<std::ptrdiff_t>(next), quantities.end(),
                  base.begin() + static_cast<std::ptrdiff_t>(next)))
    return false;
  // The cell whose drift has the largest order fixes k modulo the period; all must agree.
  std::size_t widest = 0;
  for (std::size_t c = 1; c < crossed.drift.size(); ++c)
    if (std::countr_zero(static_cast<std::uint32_t>(crossed.drift[c].second)) <
        std::countr_zero(static_cast<std::uint32_t>(crossed.drift[widest].second)))
      widest = c;
  const auto [at, d] = crossed.drift[widest];
  const std::uint32_t diff = static_cast<std::uint32_t>(wrap_sub(quantities[at], base[at]));
  const int zeros = std::countr_zero(static_cast<std::uint32_t>(d));
  if (zeros > 0 && (diff & ((std::uint32_t{1} << zeros) - 1)) != 0) return false;
  const std::uint32_t odd = static_cast<std::uint32_t>(d) >> zeros;
  std::uint32_t inverse = odd;  // Newton's iteration for the inverse of an odd number
  for (int i = 0; i < 5; ++i) inverse *= 2U - odd * inverse;
  const std::uint64_t period = std::uint64_t{1} << (32 - zeros);
  const std::uint64_t k = static_cast<std::uint64_t>((diff >> zeros) * inverse) & (period - 1);
  for (const auto& [cell, dc] : crossed.drift)
    if (wrap_sub(quantities[cell], base[cell]) !=
        wrap_mul(static_cast<Value>(static_cast<std::uint32_t>(k)), dc))
      return false;
  return k < crossed.rounds && (k > 0 || phase > 0);
}

// The basis of each phase of a run: the current one with the window's toggles applied.
std::vector<std::vector<std::uint8_t>> phase_bases(const std::vector<std::uint8_t>& basis,
                                                   const PeriodicRun& periodic) {
  std::vector<std::vector<std::uint8_t>> bases(periodic.p, basis);
  for (std::size_t i = 1; i < periodic.p; ++i) {
    bases[i] = bases[i - 1];
    const StepRecord& step = *periodic.window[i - 1];
    bases[i][step.entering] = 1;
    if (step.leaving != kNone) bases[i][step.leaving] = 0;
  }
  return bases;
}

// Runs the iterations until one ends them or a state repeats; returns the final block.
template <class Costs>
std::vector<Value> iterate(const Costs& costs, std::size_t m, std::size_t n,
                           std::vector<Value> quantities, const CancelCheck& cancel) {
  const std::size_t step_budget = std::max<std::size_t>(std::size_t{1} << 18, 2 * m * n);
  ModiRun<Costs> run(&costs, m, n, std::move(quantities));
  const ModiRun<Costs> start = run;
  std::unordered_multimap<std::uint64_t, std::uint64_t> seen;  // state hash -> iteration
  // When each step (its starting basis, entering and leaving cells, theta) was first made.
  std::unordered_map<std::uint64_t, std::uint64_t> first_made;
  std::vector<Crossed> crossed;
  std::unordered_multimap<std::uint64_t, std::pair<std::size_t, std::size_t>> crossed_by_basis;
  std::size_t crossed_cells = 0;
  Periodic history;
  PeriodicRun periodic;
  for (std::uint64_t iteration = 0;;) {
    // Does this iteration start from a state already seen? Hashed states are confirmed by
    // replaying from the start; states passed over in jumps are checked against the runs.
    bool repeated = false;
    const auto [first, last] = seen.equal_range(run.hash());
    for (auto it = first; it != last && !repeated; ++it) {
      ModiRun<Costs> replay = start;
      advance(replay, 0, it->second, cancel);
      repeated = replay.same_state(run);
    }
    const auto [from, to] = crossed_by_basis.equal_range(run.basis_hash());
    for (auto it = from; it != to && !repeated; ++it)
      repeated =
          inside(crossed[it->second.first], it->second.second, run.quantities(), run.basis());
    if (repeated) break;
    // A backstop for the rare inputs (wrapping quantities drifting in runs that the jumps
    // cannot cross) whose first repeated state lies billions of iterations away: after
    // `step_budget` stepped iterations the call ends with the current allocation, as it
    // does on a repeated state. No realistic problem comes near it (a 1000 x 1000 problem
    // needs some 20 000 iterations; each costs far more than on the small problems where
    // the budget is met), and it keeps the record of seen states small on small problems.
    if (seen.size() >= step_budget) break;
    seen.emplace(run.hash(), iteration);

    cancel();
    StepRecord& record = history.next();
    record.basis_before = run.basis_hash();
    if (run.step() == StepKind::kEnded) break;
    run.describe(record);
    if (history.commit()) run.describe_loop(record);
    const std::uint64_t key =
        mix64(record.basis_before ^ mix64(record.entering) ^
              mix64(mix64(record.leaving) + static_cast<std::uint32_t>(record.theta)));
    first_made.emplace(key, iteration);
    ++iteration;

    if (!find_periodic(run, history, periodic)) continue;
    // The run started `length` iterations ago; its steps must all be new since then.
    const std::uint64_t run_start = iteration - periodic.length;
    bool fresh = true;
    for (std::size_t i = 0; i < periodic.p && fresh; ++i) {
      const StepRecord& step = *periodic.window[i];
      const std::uint64_t k =
          mix64(step.basis_before ^ mix64(step.entering) ^
                mix64(mix64(step.leaving) + static_cast<std::uint32_t>(step.theta)));
      fresh = first_made.at(k) >= run_start;
    }
    if (!fresh) continue;
    // The run's first state comes back drift_period rounds after it: jump there when the
    // run lasts that long (the check above then finds it), else past the whole rounds.
    const std::uint64_t back = run_start + drift_period(periodic.drift) * periodic.p;
    if (periodic.breaks == kNever || iteration + periodic.breaks >= back) {
      const std::uint64_t rounds = (back - iteration) / periodic.p;
      run.apply_drift(periodic.drift, rounds);
      iteration += rounds * periodic.p;  // the few steps left to `back` are stepped
      history.reset();
      continue;
    }
    const std::uint64_t rounds = periodic.breaks / periodic.p;
    if (rounds * periodic.p < 64) continue;  // short runs are stepped, their states hashed
    if (crossed_cells + periodic.p * run.quantities().size() > (std::size_t{1} << 24)) continue;
    crossed_cells += periodic.p * run.quantities().size();
    Crossed jump{run.quantities(), phase_bases(run.basis(), periodic), periodic.partial,
                 periodic.drift, rounds};
    for (std::size_t i = 0; i < periodic.p; ++i)
      crossed_by_basis.emplace(periodic.window[i]->basis_before, std::pair{crossed.size(), i});
    crossed.push_back(std::move(jump));
    run.apply_drift(periodic.drift, rounds);
    iteration += rounds * periodic.p;
    history.reset();
  }
#ifdef MORVANE_MODI_STATS
  std::fprintf(stderr, "modi: %zu iterations stepped\n", seen.size());
#endif
  return run.quantities();
}

}  // namespace

Outcome modi_optimization(Problem problem, AllocationMatrix allocation, const CancelCheck& cancel) {
  balance_problem(problem.supply, problem.demand, problem.costs);
  const Matrix& costs = problem.costs;
  const std::size_t m = problem.supply.size();
  const std::size_t n = problem.demand.size();

  // pad_allocation: cost row 0 sets the width.
  const std::size_t width = checked(costs, 0).size();
  while (allocation.size() < costs.size()) allocation.emplace_back(width, 0);
  allocation.pad_rows(width);

  if (m == 0) throw_out_of_bounds(0, 0);  // u[0] of compute_potentials
  if (n > 0) {
    // The quantities of the block, read in row-major order as the starting basis reads
    // them (a missing allocation row or entry fails here).
    Footprint().cells(m, n, footprint::kModiCell).ensure_fits();
    std::vector<Value> quantities(m * n);
    for (std::size_t i = 0; i < m; ++i) {
      const std::span<const Value> row = checked(allocation, i);
      for (std::size_t j = 0; j < n; ++j) quantities[i * n + j] = checked(row, j);
    }
    if (covers(costs, m, n)) {
      const FlatCosts flat(costs, m, n);
      quantities = iterate(flat, m, n, std::move(quantities), cancel);
    } else {
      quantities = iterate(CheckedCosts{&costs}, m, n, std::move(quantities), cancel);
    }
    for (std::size_t i = 0; i < m; ++i)
      std::copy_n(quantities.begin() + static_cast<std::ptrdiff_t>(i * n), n,
                  allocation[i].begin());
  }

  const Value total = total_cost(allocation, costs, m, n);
  return SolveResult{total, std::move(allocation)};
}

}  // namespace morvane
