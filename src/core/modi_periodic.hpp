// Periodic runs of MODI iterations, and how to cross them in one exact jump.
//
// With quantities that wrap, the iterations can fall into runs of rounds that make the same
// steps over and over, each round adding the same change D to the allocation: a negative
// theta in loops that swap two cells, or that pass the entering cell twice, drifts the
// quantities by D until, some 2^31 rounds later, a corner's quantity crosses theta and the
// pattern breaks. Rounds can nest (a run of one step, broken each time by two other steps,
// itself repeating), so a period can be of any length.
//
// A step is its starting basis, its entering and leaving cells and theta. Given the basis,
// the entering cell and the loop are fixed (the potentials, the pricing and the search read
// the basis and the costs only), so when the last p steps bring the basis back to where
// they started, the next round makes the same steps as long as each step's theta and
// leaving cell stay the same: the states are then those of the last round plus s * D,
// s = 1, 2, ... (see find_periodic).
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <vector>

#include "core/modi_cells.hpp"
#include "core/modi_state.hpp"
#include "core/modi_tuning.hpp"

namespace morvane::modi {

inline constexpr std::uint64_t kNever = static_cast<std::uint64_t>(-1);

class ModiRun;

// One stepped iteration as seen from outside: the basis it started from (hash), its
// entering and leaving cells (flat indices; kNone when no cell left), theta, and its loop
// (flat indices, entering cell first; + theta on the even corners, - theta on the odd).
struct StepRecord {
  std::uint64_t basis_before = 0;
  std::size_t entering = 0;
  std::size_t leaving = kNone;
  std::size_t leaving_position = kNone;
  Value theta = 0;
  SmallVector<std::uint32_t, kSmallLoop> loop;
  bool whole = true;  // false when the loop was too long to keep: no round may hold it

  // Fills everything but basis_before from the run's last step; keeps loops of at most
  // `longest` cells.
  void describe(const ModiRun& run, std::size_t longest);
};

// Finds the periods of the steps taken. Every stepped iteration leaves a record; a period p
// is a candidate when the last keys (one per step) repeat the keys p before them.
// Candidates come from the periods 1 to 8, tried directly, and from where the last w keys
// were last seen (w = 16, 64, ..., 4096): when the keys have period p that is p records
// back for every w >= 2p. A candidate whose keys matched over two whole rounds is offered
// for a test once per round. Rounds never reach back past the last jump, except the rounds
// of the run jumped there, which are the same on both sides of it.
class PeriodFinder {
 public:
  // Periods up to kMaxPeriod, fewer on large problems, so that the records kept (loops of
  // at most longest_loop() cells each) stay within kKeptLoopCells cells.
  PeriodFinder(std::size_t m, std::size_t n);
  std::size_t longest_loop() const { return longest_loop_; }

  // The record of the iteration about to be stepped.
  StepRecord& next() {
    if (slot_ == records_.size()) records_.emplace_back();
    return records_[slot_];
  }
  // Counts the record just filled; returns a period to test, or 0.
  std::size_t commit();
  // The record `back` stepped iterations ago (1 = the last).
  const StepRecord& last(std::size_t back) const {
    return records_[static_cast<std::size_t>((count_ - back) % capacity_)];
  }
  // After a jump over whole rounds of period p.
  void jumped(std::size_t p);

 private:
  struct Candidate {
    std::size_t period;
    std::uint64_t matched;  // keys in a row equal to the key `period` records before
    std::uint64_t test_at;  // the first record at which it may be offered again
  };

  std::uint64_t key_at(std::uint64_t record) const {
    return keys_[static_cast<std::size_t>(record % kKeyRing)];
  }
  void propose(std::size_t p);
  void roll(std::uint64_t t, std::uint64_t key);

  std::size_t longest_loop_;
  std::size_t capacity_;                 // the longest period, and records kept
  SmallVector<StepRecord, 8> records_;   // ring of the last capacity_ records
  SmallVector<std::uint64_t, 32> keys_;  // ring of the last kKeyRing keys
  SmallVector<Candidate, kMaxCandidates> candidates_;
  std::array<std::uint64_t, kScales> hashes_{};  // of the last w keys, per scale
  // Per scale, a hash of w keys and the record that ended them (lossy; allocated once the
  // run is long enough to need it).
  std::vector<std::pair<std::uint64_t, std::uint64_t>> seen_;
  std::uint64_t count_ = 0;    // records so far
  std::size_t slot_ = 0;       // count_ % capacity_: where the next record goes
  std::uint64_t barrier_ = 0;  // the first record after the last jump
  std::size_t across_ = 0;     // the period of the run jumped there
};

// A periodic run found at the current iteration: its period p, the change D of one round,
// the last p steps (the window) with the changes made before each in a round (partial),
// and the first step that no longer repeats the window, as s * p + phase counted from the
// current iteration (kNever: none).
struct PeriodicRun {
  std::size_t p = 0;
  Drift drift;
  std::vector<Drift> partial;  // phase i: the changes of phases 0..i-1
  std::vector<const StepRecord*> window;
  std::uint64_t breaks = kNever;
};

// Checks that the last p steps form a round that repeats from the current state, and fills
// `out`; `work` grows by the cells looked at.
bool find_periodic(const ModiState& state, const PeriodFinder& finder, std::size_t p,
                   PeriodicRun& out, std::uint64_t& work);

// The smallest s >= 0 with s * drift == need in every cell (both sorted by cell, zero
// changes left out), or kNever.
std::uint64_t rounds_to(const Drift& need, const Drift& drift);

// Sorts (cell, change) pairs by cell, adds the changes of each cell (wrapping) and drops
// the cells whose change is 0.
void merge_drift(Drift& drift);

// The change of one cell in a merged drift (0 when absent).
Value drift_at(const Drift& drift, std::size_t at);

}  // namespace morvane::modi
