// Ending every MODI call: the kept state, the jumps over periodic runs, and the work
// budget; see modi_ending.hpp.
#include "core/modi_ending.hpp"

#include <algorithm>
#include <cstdint>
#ifdef MORVANE_MODI_STATS
#include <cstdio>
#endif
#include <utility>
#include <vector>

#include "core/modi_periodic.hpp"
#include "core/modi_run.hpp"
#include "core/modi_tuning.hpp"

namespace morvane::modi {
namespace {

// The kept state of the repeated-state rule, and the iteration at which it is replaced.
class KeptState {
 public:
  explicit KeptState(const ModiState& state)
      : quantities_(state.quantities()),
        basis_(state.basis()),
        hash_(state.hash()),
        basis_hash_(state.basis_hash()) {}

  bool same(const ModiState& state) const {
    return state.hash() == hash_ && state.quantities() == quantities_ && state.basis() == basis_;
  }

  // After 1, 2, 4, ... iterations the current state is kept instead.
  std::uint64_t replace_at() const { return replace_at_; }
  void replace(const ModiState& state) {
    quantities_ = state.quantities();
    basis_ = state.basis();
    hash_ = state.hash();
    basis_hash_ = state.basis_hash();
    replace_at_ = replace_at_ < kLast ? 2 * replace_at_ : kNever;
  }

  // The first round s >= 0 of the run from the current state in which one of its states
  // equals the kept one (kNever: none). The state of phase i in round s is P_i + s * D,
  // P_i the current state plus the partial change, on the basis that step i of the window
  // started from; the kept state K is one of them when the bases are the same and K - P_i
  // is s times D. `work` grows by the cells looked at.
  std::uint64_t first_meeting(const ModiState& state, const PeriodicRun& run,
                              std::uint64_t& work) const {
    const Quantities& now = state.quantities();
    const BasisFlags& basis = state.basis();
    work += now.size();
    Drift apart;                       // K - current, where they differ
    std::vector<std::size_t> flipped;  // cells basic in one and not in the other
    for (std::size_t k = 0; k < now.size(); ++k) {
      if (now[k] != quantities_[k]) apart.emplace_back(k, wrap_sub(quantities_[k], now[k]));
      if (basis[k] != basis_[k]) flipped.push_back(k);
    }
    std::uint64_t first = kNever;
    Drift toggles;  // the basis changes of phases 0..i-1 (+1 in, -1 out)
    Drift need;
    for (std::size_t i = 0; i < run.p; ++i) {
      if (i > 0) {
        const StepRecord& before = *run.window[i - 1];
        toggles.emplace_back(before.entering, 1);
        if (before.leaving != kNone) toggles.emplace_back(before.leaving, -1);
        merge_drift(toggles);
      }
      if (run.window[i]->basis_before != basis_hash_) continue;
      work += apart.size() + toggles.size() + run.partial[i].size() + run.drift.size();
      // The bases are the same when the cells that differ are those the steps toggled.
      bool same_basis = flipped.size() == toggles.size();
      for (std::size_t k = 0; k < flipped.size() && same_basis; ++k)
        same_basis = flipped[k] == toggles[k].first;
      if (!same_basis) continue;
      need = apart;
      for (const auto& [at, d] : run.partial[i]) need.emplace_back(at, wrap_sub(0, d));
      merge_drift(need);
      first = std::min(first, rounds_to(need, run.drift));
    }
    return first;
  }

 private:
  static constexpr std::uint64_t kLast = std::uint64_t{1} << 62;

  Quantities quantities_;
  BasisFlags basis_;
  std::uint64_t hash_;
  std::uint64_t basis_hash_;
  std::uint64_t replace_at_ = 1;
};

// The work budget: the cells that the stepped iterations visit (the sweeps, pricing and
// search of the literal route; the traversal, pricing and loop of the tree route) and the
// passes over the block that the jumps make, plus a fixed charge per iteration. 2^13 units
// per cell of the block, at least 2^25: on this machine at most about 2 s for a 300 x 300
// problem, 0.5 s for 150 x 150, and some 0.1 to 0.2 s for small problems.
//
// An iteration on the tree route is charged at most 1 / (64 * (m + n)) of the budget, so
// that some 64 * (m + n) of them always fit (a little fewer, with the fixed charges):
// solving from a spanning-tree start takes some 10 * (m + n) iterations (19 000 for
// 1000 x 1000 from the north-west corner), and some starts far more (an n x n assignment
// from its diagonal to its anti-diagonal, n * n / 4), each a full pass over the cells when
// reduced costs may wrap; charging those passes in full would cut such runs short on large
// problems, whose work grows faster than the cell count. (At 300 x 300 the 38 000
// iterations that fit take some 1.5 s with such passes.) The constants are in
// modi_tuning.hpp; the tests hold the allowance with a run of 37.5 * (m + n) iterations.
class WorkBudget {
 public:
  WorkBudget(std::size_t m, std::size_t n)
      : limit_(std::max(kWorkFloor, kWorkPerCell * static_cast<std::uint64_t>(m) * n)),
        tree_step_cap_(std::max<std::uint64_t>(1, limit_ / (kTreeStepsPerLine * (m + n)))) {}
  void spend(std::uint64_t units) { spent_ += units; }
  // One stepped iteration that cost `work`.
  void step(std::uint64_t work, bool on_tree) {
    spent_ += kWorkPerIteration + (on_tree ? std::min(work, tree_step_cap_) : work);
  }
  bool spent() const { return spent_ >= limit_; }
  std::uint64_t units() const { return spent_; }

 private:
  std::uint64_t limit_;
  std::uint64_t tree_step_cap_;
  std::uint64_t spent_ = 0;
};

// Jumps stop short of this many iterations, far beyond any budget of stepped ones.
constexpr std::uint64_t kLastIteration = std::uint64_t{1} << 62;

}  // namespace

Quantities run_iterations(const ModiCosts& costs, std::size_t m, std::size_t n,
                          Quantities quantities, const CancelCheck& cancel) {
  WorkBudget budget(m, n);
  ModiRun run(&costs, m, n, std::move(quantities));
  KeptState kept(run.state());
  PeriodFinder finder(m, n);
  PeriodicRun periodic;
  std::uint64_t iteration = 0;  // iterations made, stepped or jumped
  const std::uint64_t cells = static_cast<std::uint64_t>(m) * n;
  std::uint64_t polled = 0;  // the work units spent at the last poll
  [[maybe_unused]] std::uint64_t stepped = 0, jumps = 0;
  for (;;) {
    if (iteration > 0 && kept.same(run.state())) break;
    if (iteration == kept.replace_at()) kept.replace(run.state());
    if (budget.spent()) break;
    // A poll per iteration on blocks of CancelCheck::kPollWork cells or more; on smaller
    // ones once the iterations' work adds up to that much.
    cancel.after(static_cast<std::size_t>(std::max<std::uint64_t>(budget.units() - polled, cells)));
    polled = budget.units();
    StepRecord& record = finder.next();
    record.basis_before = run.state().basis_hash();
    if (run.step() == StepKind::kEnded) break;
    record.describe(run, finder.longest_loop());
    budget.step(run.work(), run.on_tree());
    ++iteration;
    ++stepped;
    const std::size_t p = finder.commit();
    if (p == 0) continue;
    std::uint64_t work = 0;
    const bool found = find_periodic(run.state(), finder, p, periodic, work);
    budget.spend(work);
    if (!found) continue;
    // Whole rounds, none past the one that breaks the pattern, the next replacement of the
    // kept state, or the first that meets the kept state.
    const std::uint64_t until = std::min(kept.replace_at(), kLastIteration);
    std::uint64_t rounds = until > iteration ? std::min(periodic.breaks, until - iteration) / p : 0;
    if (rounds * p < kShortestJump) continue;
    work = 0;
    rounds = std::min(rounds, kept.first_meeting(run.state(), periodic, work));
    budget.spend(work);
    if (rounds * p < kShortestJump) continue;
    run.apply_drift(periodic.drift, rounds);
    iteration += rounds * p;
    ++jumps;
    finder.jumped(p);
  }
#ifdef MORVANE_MODI_STATS
  std::fprintf(stderr, "modi: %llu iterations, %llu stepped, %llu jumps, %llu work\n",
               static_cast<unsigned long long>(iteration), static_cast<unsigned long long>(stepped),
               static_cast<unsigned long long>(jumps),
               static_cast<unsigned long long>(budget.units()));
#endif
  return run.take_quantities();
}

}  // namespace morvane::modi
