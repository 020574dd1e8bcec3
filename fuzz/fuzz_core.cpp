// libFuzzer target over the transportation core, built with AddressSanitizer and
// UndefinedBehaviorSanitizer (fuzz/build.sh).
//
// Each input is decoded into a small problem (supply, demand, a cost matrix that may be
// ragged or short, values from tie-heavy to the ends of 32 bits) and an allocation (empty,
// a constructive method's result, or arbitrary and ragged), and runs all four methods on it,
// sometimes with a cancellation check that fires part-way. A method may end with a result, a
// MethodFailure, an InternalError or Cancelled; anything else (a crash, a sanitizer report,
// an escaping exception, a run longer than libFuzzer's -timeout, memory beyond -rss_limit_mb)
// is a finding. A few properties that hold for every input are checked as well: a constructive
// method returns the balanced m x n shape, and its total equals total_cost of its allocation
// whenever every cost of that shape exists.
//
// The input layout is described in fuzz/input_format.py, which fuzz/decode.py and
// fuzz/make_seeds.py read it from. Built with -DFUZZ_CORE_PRINT (and no libFuzzer), this file
// is a program that decodes inputs given as hex lines on stdin and prints, for each, the
// problem and allocation that MODI gets, as JSON: tests/test_fuzz_input.py compares them with
// what input_format.py decodes.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <span>
#include <utility>
#include <vector>

#include "core/methods.hpp"

namespace {

using namespace morvane;

class Input {
 public:
  Input(const std::uint8_t* data, std::size_t size) : data_(data), size_(size) {}

  std::uint8_t byte() { return pos_ < size_ ? data_[pos_++] : 0; }

  // A 32-bit value: mostly small and tie-heavy, sometimes signed, near the ends of 32 bits,
  // or any value at all.
  Value value() {
    const std::uint8_t b = byte();
    switch (b >> 5) {
      case 0:
      case 1:
      case 2:
      case 3:
        return static_cast<Value>((b & 31) % 6);
      case 4:
        return static_cast<Value>(static_cast<int>(b & 31) - 16);
      case 5: {
        static constexpr Value kEdges[8] = {kValueMax,       -kValueMax - 1, kValueMax - 1,
                                            -kValueMax,      1 << 30,        -(1 << 30),
                                            46341,           65536};
        return kEdges[b & 7];
      }
      default: {
        std::uint32_t raw = 0;
        for (int k = 0; k < 4; ++k) raw = (raw << 8) | byte();
        return static_cast<Value>(raw);
      }
    }
  }

  Vector vector(std::size_t length) {
    Vector v;
    for (std::size_t k = 0; k < length; ++k) v.push_back(value());
    return v;
  }

  // Bytes read so far (reads past the end not counted).
  std::size_t consumed() const { return pos_; }

 private:
  const std::uint8_t* data_;
  std::size_t size_;
  std::size_t pos_ = 0;
};

[[noreturn]] void fail(const char* what) {
  __builtin_printf("property broken: %s\n", what);
  std::abort();
}

// A cancellation check that reports a pending cancellation at its k-th poll (never for 0).
struct Countdown {
  unsigned left;
  static bool poll(void* context) {
    auto* self = static_cast<Countdown*>(context);
    if (self->left == 0) return false;
    return --self->left == 0;
  }
};

std::optional<SolveResult> run(Outcome (*method)(Problem, const CancelCheck&), const Problem& problem,
                               const CancelCheck& cancel) {
  try {
    Outcome outcome = method(problem, cancel);
    if (auto* result = std::get_if<SolveResult>(&outcome)) return std::move(*result);
  } catch (const InternalError&) {
  } catch (const Cancelled&) {
  }
  return std::nullopt;
}

void check_constructive(const Problem& problem, const SolveResult& result) {
  Problem balanced = problem;
  balance_problem(balanced.supply, balanced.demand, balanced.costs);
  const std::size_t m = balanced.supply.size();
  const std::size_t n = balanced.demand.size();
  if (result.allocation.size() != m) fail("constructive allocation has m rows");
  for (const auto row : result.allocation)
    if (row.size() != n) fail("constructive allocation rows have n cells");
  if (covers(balanced.costs, m, n) && total_cost(result.allocation, balanced.costs, m, n) != result.total)
    fail("constructive total equals total_cost of the allocation");
}

#ifdef FUZZ_CORE_PRINT
void print_vector(std::span<const Value> v) {
  __builtin_printf("[");
  for (std::size_t k = 0; k < v.size(); ++k) __builtin_printf(k ? ", %d" : "%d", v[k]);
  __builtin_printf("]");
}

void print_matrix(const Matrix& rows) {
  __builtin_printf("[");
  for (std::size_t k = 0; k < rows.size(); ++k) {
    if (k) __builtin_printf(", ");
    print_vector(rows[k]);
  }
  __builtin_printf("]");
}

void print_decoded(const Problem& problem, const AllocationMatrix& allocation, unsigned cancel_at,
                   std::size_t consumed) {
  __builtin_printf("{\"supply\": ");
  print_vector(problem.supply);
  __builtin_printf(", \"demand\": ");
  print_vector(problem.demand);
  __builtin_printf(", \"costs\": ");
  print_matrix(problem.costs);
  __builtin_printf(", \"allocation\": ");
  print_matrix(allocation);
  __builtin_printf(", \"modi_cancel_at\": %u, \"consumed\": %zu}\n", cancel_at, consumed);
}
#endif

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  Input in(data, size);
  const std::uint8_t shape = in.byte();
  const std::uint8_t flags = in.byte();
  const std::size_t extra = (flags & 0x80) ? 8 : 0;  // now and then a larger problem
  const std::size_t m = (shape & 7) + extra;
  const std::size_t n = ((shape >> 3) & 7) + extra;

  Problem problem;
  problem.supply = in.vector(m);
  problem.demand = in.vector(n);
  if ((flags & 1) && n > 0) {
    // Balanced exactly (wrapping), a degenerate-prone case.
    problem.demand[n - 1] = wrap_add(problem.demand[n - 1],
                                     wrap_sub(wrap_sum(problem.supply), wrap_sum(problem.demand)));
  }
  if (flags & 2) {  // ragged or short: any number of rows of any length
    const std::size_t rows = in.byte() % (m + 2);
    for (std::size_t i = 0; i < rows; ++i) problem.costs.push_back(in.vector(in.byte() % (n + 2)));
  } else {
    for (std::size_t i = 0; i < m; ++i) problem.costs.push_back(in.vector(n));
  }

  Countdown countdown{(flags & 4) ? static_cast<unsigned>(in.byte()) : 0U};
  const CancelCheck cancel{Countdown::poll, &countdown};
  const CancelCheck never{};

  std::optional<SolveResult> constructive[3] = {
      run(north_west_corner, problem, never),
      run(least_cost_method, problem, never),
      run(vogel_approximation, problem, never),
  };
  for (const auto& result : constructive)
    if (result) check_constructive(problem, *result);
  // The same methods with a cancellation part-way: they unwind cleanly.
  if (countdown.left != 0) {
    run(least_cost_method, problem, cancel);
    run(vogel_approximation, problem, cancel);
    countdown.left = 1 + in.byte() % 8;
  }

  AllocationMatrix allocation;
  switch ((flags >> 3) & 3) {
    case 0:
      break;  // empty: padded to zeros
    case 1:
    case 2: {
      const auto& from = constructive[((flags >> 3) & 3) == 1 ? 0 : 1 + ((flags >> 5) & 1)];
      if (from) {
        allocation = from->allocation;
        break;
      }
      [[fallthrough]];
    }
    default: {
      const std::size_t rows = in.byte() % (m + 3);
      for (std::size_t i = 0; i < rows; ++i)
        allocation.push_back(in.vector((flags & 0x40) ? in.byte() % (n + 3) : n + 1));
    }
  }
#ifdef FUZZ_CORE_PRINT
  print_decoded(problem, allocation, countdown.left, in.consumed());
#endif
  try {
    Outcome outcome = modi_optimization(problem, allocation, countdown.left ? cancel : never);
    if (!std::holds_alternative<SolveResult>(outcome)) fail("MODI has no method failure");
    // With destinations, every allocation row below m is read, so it exists in the result.
    if (!problem.demand.empty() &&
        std::get<SolveResult>(outcome).allocation.size() < problem.supply.size())
      fail("MODI returns at least one row per source");
  } catch (const InternalError&) {
  } catch (const Cancelled&) {
  }
  return 0;
}

#ifdef FUZZ_CORE_PRINT
// One input per line of stdin, in hex; one line of JSON per input on stdout.
int main() {
  std::vector<std::uint8_t> data;
  int c = 0;
  int high = -1;
  while ((c = std::getchar()) != EOF) {
    if (c == '\n') {
      LLVMFuzzerTestOneInput(data.data(), data.size());
      std::fflush(stdout);
      data.clear();
      continue;
    }
    const int digit = c <= '9' ? c - '0' : (c | 0x20) - 'a' + 10;
    if (high < 0) {
      high = digit;
    } else {
      data.push_back(static_cast<std::uint8_t>(high << 4 | digit));
      high = -1;
    }
  }
  return 0;
}
#endif
