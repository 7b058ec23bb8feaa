/*
 * Pins the update code to known values, checks one of them at compile time and makes sure that
 * small inputs do not collide.
 */
#include <gtest/gtest.h>

#include <cstdio>
#include <set>

#include "foundation/deployment/UpdateCode.h"

using QuorlitexDeployment::compute_update_code;

// Needs the function to stay constexpr; otherwise the build stops here.
static_assert(compute_update_code(4, 216) == 415506722);

TEST(DeploymentUpdateCode, KnownCodes) {
  const struct {
    std::uint64_t product, version, code;
  } cases[] = {
      {4, 216, 415506722},
      {0, 0, 369140630},
      // 2^57 * 14400 wraps before the division by 100: not 144 * 2^57.
      {std::uint64_t{1} << 57, 0, 4654113530166058329ull},
  };
  for (const auto& c : cases)
    EXPECT_EQ(compute_update_code(c.product, c.version), c.code) << c.product << "/" << c.version;

  char shown[32];
  std::snprintf(shown, sizeof shown, "%llX",
                static_cast<unsigned long long>(compute_update_code(4, 216)));
  EXPECT_STREQ(shown, "18C42122");
}

TEST(DeploymentUpdateCode, DistinctForDistinctProductsAndVersions) {
  std::set<std::uint64_t> codes;
  size_t pairs = 0;
  for (std::uint64_t product = 0; product < 40; ++product)
    for (std::uint64_t version = 0; version < 400; ++version, ++pairs)
      codes.insert(compute_update_code(product, version));
  // The set drops duplicates, so a single collision among the 40 * 400 = 16000 pairs makes it
  // smaller than the count.
  EXPECT_EQ(codes.size(), pairs);
}
