// Periodic runs of MODI iterations; see modi_periodic.hpp.
#include "core/modi_periodic.hpp"

#include <algorithm>
#include <array>
#include <bit>
#include <cstdint>
#include <utility>
#include <vector>

#include "core/modi_run.hpp"

namespace morvane::modi {
namespace {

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

// A key for the step a record describes: its starting basis, entering and leaving cells,
// theta.
std::uint64_t step_key(const StepRecord& step) {
  return mix64(step.basis_before ^ mix64(step.entering) ^
               mix64(mix64(step.leaving) + static_cast<std::uint32_t>(step.theta)));
}

constexpr std::uint64_t kBase = 0x9e3779b97f4a7c15ULL;

constexpr std::uint64_t window_of(std::size_t scale) { return std::uint64_t{16} << (2 * scale); }

constexpr std::uint64_t base_power(std::uint64_t e) {
  std::uint64_t power = 1;
  for (std::uint64_t b = kBase; e > 0; e >>= 1, b *= b)
    if ((e & 1) != 0) power *= b;
  return power;
}

// kBase^w for the window of each scale: what the key leaving a window weighs in its hash.
constexpr std::array<std::uint64_t, kScales> kLeaving = [] {
  std::array<std::uint64_t, kScales> leaving{};
  for (std::size_t s = 0; s < kScales; ++s) leaving[s] = base_power(window_of(s));
  return leaving;
}();

}  // namespace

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

Value drift_at(const Drift& drift, std::size_t at) {
  const auto found = std::lower_bound(drift.begin(), drift.end(), at,
                                      [](const auto& d, std::size_t i) { return d.first < i; });
  return found != drift.end() && found->first == at ? found->second : 0;
}

void StepRecord::describe(const ModiRun& run, std::size_t longest) {
  const ModiState& state = run.state();
  const Loop& cells = run.loop();
  leaving_position = run.leaving_position();
  theta = run.theta();
  entering = state.index(cells[0]);
  leaving = leaving_position == kNone ? kNone : state.index(cells[leaving_position]);
  loop.clear();
  // Cells are kept as 32-bit indices: blocks beyond 2^32 cells are never jumped.
  whole = cells.size() <= longest &&
          static_cast<std::uint64_t>(state.rows()) * state.cols() <= (std::uint64_t{1} << 32);
  if (!whole) return;
  loop.resize_unset(cells.size());
  for (std::size_t k = 0; k < cells.size(); ++k)
    loop[k] = static_cast<std::uint32_t>(state.index(cells[k]));
}

PeriodFinder::PeriodFinder(std::size_t m, std::size_t n)
    // A loop that holds no cell twice has at most m + n cells; drifting loops pass a cell or
    // two twice. Longer ones, which only the literal route finds, are not kept.
    : longest_loop_(4 * (m + n)),
      capacity_(std::clamp<std::size_t>(kKeptLoopCells / longest_loop_, 16, kMaxPeriod)) {}

std::size_t PeriodFinder::commit() {
  const std::uint64_t t = count_++;
  const std::uint64_t key = step_key(records_[slot_]);
  slot_ = slot_ + 1 == capacity_ ? 0 : slot_ + 1;
  const std::size_t slot = static_cast<std::size_t>(t % kKeyRing);
  if (slot == keys_.size())
    keys_.push_back(key);
  else
    keys_[slot] = key;
  std::size_t kept = 0;
  for (const Candidate& c : candidates_)
    if (key_at(t - c.period) == key) candidates_[kept++] = {c.period, c.matched + 1, c.test_at};
  candidates_.resize(kept);
  for (std::size_t p = 1; p <= 8 && p <= t - barrier_; ++p)
    if (key_at(t - p) == key) propose(p);
  roll(t, key);
  // The shortest candidate due: its last 2p keys form two equal rounds after the barrier.
  Candidate* due = nullptr;
  for (Candidate& c : candidates_)
    if (c.matched >= c.period && t >= c.test_at &&
        (c.period == across_ || t + 1 >= barrier_ + 2 * c.period) &&
        (due == nullptr || c.period < due->period))
      due = &c;
  if (due == nullptr) return 0;
  due->test_at = t + due->period;
  return due->period;
}

void PeriodFinder::jumped(std::size_t p) {
  std::size_t kept = 0;
  for (const Candidate& c : candidates_)
    if (c.period == p) candidates_[kept++] = c;
  candidates_.resize(kept);
  barrier_ = count_;
  across_ = p;
}

void PeriodFinder::propose(std::size_t p) {
  for (const Candidate& c : candidates_)
    if (c.period == p) return;
  if (candidates_.size() < kMaxCandidates) candidates_.push_back({p, 1, 0});
}

// Rolling hashes of the last w keys; each is looked up where it was last seen.
void PeriodFinder::roll(std::uint64_t t, std::uint64_t key) {
  for (std::size_t s = 0; s < kScales; ++s) {
    const std::uint64_t w = window_of(s);
    hashes_[s] = hashes_[s] * kBase + key;
    if (t >= w) hashes_[s] -= kLeaving[s] * key_at(t - w);
  }
  if (t < window_of(0)) return;  // short calls never allocate the tables
  if (seen_.empty()) seen_.assign(kScales * kTable, {0, kNever});
  for (std::size_t s = 0; s < kScales; ++s) {
    const std::uint64_t w = window_of(s);
    if (t + 1 < barrier_ + w) continue;
    auto& entry = seen_[s * kTable + static_cast<std::size_t>(hashes_[s] % kTable)];
    if (entry.first == hashes_[s] && entry.second != kNever && entry.second + 1 >= barrier_ + w &&
        t - entry.second <= capacity_)
      propose(static_cast<std::size_t>(t - entry.second));
    entry = {hashes_[s], t};
  }
}

// A round s repeats step i of the window while the minus corner that left keeps its
// quantity (D is 0 there) and every other minus corner stays above theta (before the
// leaving position) or at least theta (after it); each corner moves by its D per round, so
// the first round that breaks a condition is found by first_below.
bool find_periodic(const ModiState& state, const PeriodFinder& finder, std::size_t p,
                   PeriodicRun& out, std::uint64_t& work) {
  out.window.clear();
  for (std::size_t i = 0; i < p; ++i) {
    out.window.push_back(&finder.last(p - i));
    if (!out.window.back()->whole) return false;
  }
  // The basis must be back where the window started: hash first, then the net toggles
  // (each step turns its entering cell basic and its leaving cell, which is basic then,
  // non-basic).
  if (state.basis_hash() != out.window[0]->basis_before) return false;
  Drift toggles;
  for (const StepRecord* step : out.window) {
    toggles.emplace_back(step->entering, 1);
    if (step->leaving != kNone) toggles.emplace_back(step->leaving, -1);
  }
  merge_drift(toggles);
  work += 2 * p;
  if (!toggles.empty()) return false;
  out.p = p;
  out.partial.assign(p, Drift{});
  out.drift.clear();
  for (std::size_t i = 0; i < p; ++i) {
    out.partial[i] = out.drift;
    const StepRecord& step = *out.window[i];
    for (std::size_t k = 0; k < step.loop.size(); ++k)
      out.drift.emplace_back(step.loop[k], k % 2 == 0 ? step.theta : wrap_sub(0, step.theta));
    merge_drift(out.drift);
    work += out.drift.size() + step.loop.size();
  }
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
      const Value now = wrap_add(state.quantity(at), drift_at(out.partial[i], at));
      rounds = std::min(rounds, first_below(now, d, bound));
    }
    if (rounds != kNever) out.breaks = std::min(out.breaks, rounds * p + i);
  }
  return true;
}

std::uint64_t rounds_to(const Drift& need, const Drift& drift) {
  if (drift.empty()) return need.empty() ? 0 : kNever;
  for (const auto& [at, v] : need)
    if (drift_at(drift, at) == 0) return kNever;
  // The cell whose change has the largest order modulo 2^32 fixes s modulo that order;
  // every other cell's order divides it, so that s is the only candidate.
  std::size_t widest = 0;
  for (std::size_t c = 1; c < drift.size(); ++c)
    if (std::countr_zero(static_cast<std::uint32_t>(drift[c].second)) <
        std::countr_zero(static_cast<std::uint32_t>(drift[widest].second)))
      widest = c;
  const auto [at, d] = drift[widest];
  const std::uint32_t want = static_cast<std::uint32_t>(drift_at(need, at));
  const int zeros = std::countr_zero(static_cast<std::uint32_t>(d));
  if (zeros > 0 && (want & ((std::uint32_t{1} << zeros) - 1)) != 0) return kNever;
  const std::uint32_t odd = static_cast<std::uint32_t>(d) >> zeros;
  std::uint32_t inverse = odd;  // Newton's iteration for the inverse of an odd number
  for (int i = 0; i < 5; ++i) inverse *= 2U - odd * inverse;
  const std::uint64_t period = std::uint64_t{1} << (32 - zeros);
  const std::uint64_t s = static_cast<std::uint64_t>((want >> zeros) * inverse) & (period - 1);
  const Value times = static_cast<Value>(static_cast<std::uint32_t>(s));
  for (const auto& [cell, change] : drift)
    if (drift_at(need, cell) != wrap_mul(times, change)) return kNever;
  return s;
}

}  // namespace morvane::modi
