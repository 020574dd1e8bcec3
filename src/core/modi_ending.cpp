// Ending every MODI call: the state record, periodic runs and their jumps, and the step
// budget; see modi_ending.hpp.
#include "core/modi_ending.hpp"

#include <algorithm>
#include <array>
#include <bit>
#include <cstdint>
#ifdef MORVANE_MODI_STATS
#include <cstdio>
#endif
#include <unordered_map>
#include <utility>
#include <vector>

#include "core/modi_run.hpp"

namespace morvane::modi {
namespace {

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

// A key for the step a record describes (its starting basis, entering and leaving cells,
// theta), to remember when each step was first made.
std::uint64_t step_key(const StepRecord& step) {
  return mix64(step.basis_before ^ mix64(step.entering) ^
               mix64(mix64(step.leaving) + static_cast<std::uint32_t>(step.theta)));
}

// What the run's last step did, for the detection of periodic runs.
void describe_step(const ModiRun& run, StepRecord& record) {
  const std::vector<Cell>& loop = run.loop();
  const ModiState& state = run.state();
  const std::size_t leaving = run.leaving_position();
  record.entering = state.index(loop[0]);
  record.leaving = leaving == kNone ? kNone : state.index(loop[leaving]);
  record.leaving_position = leaving;
  record.theta = run.theta();
}

// The rest of the record, needed only for steps that repeat an earlier one: the loop and
// the net change of each of its cells (cells that end unchanged are left out).
void describe_loop(const ModiRun& run, StepRecord& record) {
  record.loop.clear();
  for (const Cell& cell : run.loop()) record.loop.push_back(run.state().index(cell));
  Drift& shift = record.shift;
  shift.clear();
  const Value theta = run.theta();
  for (std::size_t k = 0; k < record.loop.size(); ++k)
    shift.emplace_back(record.loop[k], k % 2 == 0 ? theta : wrap_sub(0, theta));
  merge_drift(shift);
}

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

// One stepped iteration, after the cancellation check, recorded in the history: the record,
// or nullptr when the iterations end.
const StepRecord* step_and_record(ModiRun& run, Periodic& history, const CancelCheck& cancel) {
  cancel();
  StepRecord& record = history.next();
  record.basis_before = run.state().basis_hash();
  if (run.step() == StepKind::kEnded) return nullptr;
  describe_step(run, record);
  if (history.commit()) describe_loop(run, record);
  return &record;
}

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

bool find_periodic(const ModiRun& run, const Periodic& history, PeriodicRun& out) {
  for (std::size_t p = 1; p <= Periodic::kMaxPeriod; ++p) {
    if (history.repeats(p) < p) continue;
    const std::uint64_t start = history.count() - p;
    out.window.clear();
    for (std::size_t i = 0; i < p; ++i) out.window.push_back(&history.at(start + i));
    // The basis must be back where the window started: hash first, then the net toggles.
    if (run.state().basis_hash() != out.window[0]->basis_before) continue;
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
        const Value now = wrap_add(run.state().quantity(at), drift_at(out.partial[i], at));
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
void advance(ModiRun& run, std::uint64_t from, std::uint64_t target, const CancelCheck& cancel) {
  Periodic history;
  PeriodicRun periodic;
  for (std::uint64_t iteration = from; iteration < target;) {
    if (step_and_record(run, history, cancel) == nullptr) return;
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

}  // namespace

std::vector<Value> run_iterations(const ModiCosts& costs, std::size_t m, std::size_t n,
                                  std::vector<Value> quantities, const CancelCheck& cancel) {
  const std::size_t step_budget = std::max<std::size_t>(std::size_t{1} << 18, 2 * m * n);
  const std::vector<Value> start = quantities;  // replays begin from a run built from it
  ModiRun run(&costs, m, n, std::move(quantities));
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
    const auto [first, last] = seen.equal_range(run.state().hash());
    for (auto it = first; it != last && !repeated; ++it) {
      ModiRun replay(&costs, m, n, start);
      advance(replay, 0, it->second, cancel);
      repeated = replay.state().same_state(run.state());
    }
    const auto [from, to] = crossed_by_basis.equal_range(run.state().basis_hash());
    for (auto it = from; it != to && !repeated; ++it)
      repeated = inside(crossed[it->second.first], it->second.second, run.state().quantities(),
                        run.state().basis());
    if (repeated) break;
    // A backstop for the rare inputs (wrapping quantities drifting in runs that the jumps
    // cannot cross) whose first repeated state lies billions of iterations away: after
    // `step_budget` stepped iterations the call ends with the current allocation, as it
    // does on a repeated state. No realistic problem comes near it (a 1000 x 1000 problem
    // needs some 20 000 iterations; each costs far more than on the small problems where
    // the budget is met), and it keeps the record of seen states small on small problems.
    if (seen.size() >= step_budget) break;
    seen.emplace(run.state().hash(), iteration);

    const StepRecord* record = step_and_record(run, history, cancel);
    if (record == nullptr) break;
    first_made.emplace(step_key(*record), iteration);
    ++iteration;

    if (!find_periodic(run, history, periodic)) continue;
    // The run started `length` iterations ago; its steps must all be new since then.
    const std::uint64_t run_start = iteration - periodic.length;
    bool fresh = true;
    for (std::size_t i = 0; i < periodic.p && fresh; ++i) {
      fresh = first_made.at(step_key(*periodic.window[i])) >= run_start;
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
    if (crossed_cells + periodic.p * run.state().quantities().size() > (std::size_t{1} << 24))
      continue;
    crossed_cells += periodic.p * run.state().quantities().size();
    Crossed jump{run.state().quantities(), phase_bases(run.state().basis(), periodic),
                 periodic.partial, periodic.drift, rounds};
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
  return run.state().quantities();
}

}  // namespace morvane::modi
