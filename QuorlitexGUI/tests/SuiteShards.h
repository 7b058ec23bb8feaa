#pragma once
// Shards of a GoogleTest program by suite: QUORLITEX_SUITE_SHARDS=n and QUORLITEX_SUITE_SHARD=i
// make this run take the i-th of n shares of the suites, each suite whole. GoogleTest's own
// sharding deals out cases, so every suite with a shown window or a computed session shared by
// its cases would build them once per shard.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <utility>
#include <vector>

namespace quorlitex::testing {

// GoogleTest's filter syntax: "positive[-negative]", patterns split by ':', '*' and '?' wild.
inline bool matches_pattern(const char* pattern, const char* name) {
  if (*pattern == '\0') return *name == '\0';
  if (*pattern == '*') return matches_pattern(pattern + 1, name) || (*name != '\0' && matches_pattern(pattern, name + 1));
  if (*name == '\0') return false;
  return (*pattern == '?' || *pattern == *name) && matches_pattern(pattern + 1, name + 1);
}

inline bool matches_any(const std::string& patterns, const std::string& name) {
  std::size_t begin = 0;
  while (begin <= patterns.size()) {
    const std::size_t end = std::min(patterns.find(':', begin), patterns.size());
    if (end > begin && matches_pattern(patterns.substr(begin, end - begin).c_str(), name.c_str())) return true;
    begin = end + 1;
  }
  return false;
}

inline bool passes_filter(const std::string& filter, const std::string& name) {
  const std::size_t dash = filter.find('-');
  const std::string positive = dash == std::string::npos ? filter : filter.substr(0, dash);
  const std::string negative = dash == std::string::npos ? std::string() : filter.substr(dash + 1);
  return matches_any(positive.empty() ? std::string("*") : positive, name) && !matches_any(negative, name);
}

// The full names of the cases shard `index` of `shards` runs: the suites' cases that pass
// `filter`, each suite given whole to the shard with the fewest cases so far (largest suites
// first; a suite also counts its shared set-up as two cases).
inline std::vector<std::string> cases_of_suite_shard(
    const std::vector<std::pair<std::string, std::vector<std::string>>>& suites, const std::string& filter,
    int shards, int index) {
  struct Share {
    std::size_t suite = 0;
    std::vector<std::string> cases;
  };
  std::vector<Share> shares;
  for (std::size_t s = 0; s < suites.size(); ++s) {
    Share share{s, {}};
    for (const std::string& c : suites[s].second) {
      const std::string full = suites[s].first + "." + c;
      if (passes_filter(filter, full)) share.cases.push_back(full);
    }
    if (!share.cases.empty()) shares.push_back(std::move(share));
  }
  std::stable_sort(shares.begin(), shares.end(),
                   [](const Share& a, const Share& b) { return a.cases.size() > b.cases.size(); });
  std::vector<std::size_t> load(static_cast<std::size_t>(std::max(shards, 1)), 0);
  std::vector<std::string> mine;
  for (const Share& share : shares) {
    const auto least = static_cast<int>(std::min_element(load.begin(), load.end()) - load.begin());
    load[static_cast<std::size_t>(least)] += share.cases.size() + 2;
    if (least == index) mine.insert(mine.end(), share.cases.begin(), share.cases.end());
  }
  return mine;
}

// Narrows GoogleTest's filter to this run's shard when QUORLITEX_SUITE_SHARDS is set (after
// InitGoogleTest, before RUN_ALL_TESTS). Returns false, with the reason on stderr, for a bad
// setting.
inline bool apply_suite_shard() {
  const char* shards_text = std::getenv("QUORLITEX_SUITE_SHARDS");
  if (shards_text == nullptr) return true;
  const char* index_text = std::getenv("QUORLITEX_SUITE_SHARD");
  const int shards = std::atoi(shards_text);
  const int index = index_text != nullptr ? std::atoi(index_text) : -1;
  if (shards < 1 || index < 0 || index >= shards) {
    std::fprintf(stderr, "QUORLITEX_SUITE_SHARDS=%s needs QUORLITEX_SUITE_SHARD between 0 and %d\n", shards_text,
                 shards - 1);
    return false;
  }
  const ::testing::UnitTest& unit = *::testing::UnitTest::GetInstance();
  std::vector<std::pair<std::string, std::vector<std::string>>> suites;
  for (int s = 0; s < unit.total_test_suite_count(); ++s) {
    const ::testing::TestSuite& suite = *unit.GetTestSuite(s);
    std::vector<std::string> cases;
    for (int c = 0; c < suite.total_test_count(); ++c) cases.emplace_back(suite.GetTestInfo(c)->name());
    suites.emplace_back(suite.name(), std::move(cases));
  }
  const std::vector<std::string> mine =
      cases_of_suite_shard(suites, GTEST_FLAG_GET(filter), shards, index);
  std::string filter;
  for (const std::string& c : mine) filter += (filter.empty() ? "" : ":") + c;
  // No case at all: a filter that matches none (an empty one would match every case).
  GTEST_FLAG_SET(filter, filter.empty() ? std::string("-*") : filter);
  return true;
}

}  // namespace quorlitex::testing
