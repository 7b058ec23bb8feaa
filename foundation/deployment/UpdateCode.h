#pragma once
// The update code: one number for a product and a version of it, which the user copies to
// fetch an update by hand. Callers show it as upper-case hexadecimal digits.

#include <cstdint>

namespace QuorlitexDeployment {

// Cantor pairing of x = 5 * version + 4575 and y = 144 * product + 22595, in wrapping
// 64-bit arithmetic with the multiplications done before the divisions.
constexpr std::uint64_t compute_update_code(std::uint64_t product, std::uint64_t version) {
  const std::uint64_t y = product * 14400 / 100 + 22595;
  const std::uint64_t x = version * 50000 / 10000 + 4575;
  const std::uint64_t s = x + y;
  return s * (s + 1) / 2 + y;
}

}  // namespace QuorlitexDeployment
