// 32-bit two's-complement arithmetic.
//
// Every supply, demand, cost, quantity, potential, penalty, sum, product and total of the
// transportation methods is a 32-bit signed value whose additions, subtractions and
// multiplications wrap modulo 2^32. Signed overflow is undefined behaviour in C++, so the
// arithmetic is done on uint32_t and converted back (a conversion that C++20 defines as
// two's complement). These helpers are the only arithmetic the methods use on such values.
#pragma once

#include <cstdint>
#include <span>

namespace morvane {

using Value = std::int32_t;

inline constexpr Value kValueMax = 2147483647;

constexpr Value wrap_add(Value a, Value b) noexcept {
  return static_cast<Value>(static_cast<std::uint32_t>(a) + static_cast<std::uint32_t>(b));
}

constexpr Value wrap_sub(Value a, Value b) noexcept {
  return static_cast<Value>(static_cast<std::uint32_t>(a) - static_cast<std::uint32_t>(b));
}

constexpr Value wrap_mul(Value a, Value b) noexcept {
  return static_cast<Value>(static_cast<std::uint32_t>(a) * static_cast<std::uint32_t>(b));
}

// Wrapping sum of a vector; 0 for an empty one.
inline Value wrap_sum(std::span<const Value> values) noexcept {
  std::uint32_t total = 0;
  for (Value v : values) total += static_cast<std::uint32_t>(v);
  return static_cast<Value>(total);
}

}  // namespace morvane
