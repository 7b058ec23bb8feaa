#include "QuorlitexCore/src/Results/PathOrder.h"

#include <algorithm>
#include <cstring>
#include <limits>
#include <numeric>

#include "electrics/src/Requirements/Context.h"

namespace QuorlitexCore {

std::int32_t path_sort_key(ViolationIndicator flags) {
  if (flags & kViolationGalop) return 16;
  if (flags & kTagOk) return 8;
  if (flags & kViolationMajor) return 1;
  if ((flags & kTagViolation) && (flags & kViolationMinor)) return 2;
  if (flags & kViolationMinor) return 4;
  return std::numeric_limits<std::int32_t>::max();
}

namespace {

// What the order of an entry depends on, gathered once into a compact array: the merge then
// compares these without reaching into the paths.
struct SortKey {
  double length;
  std::int32_t rank;
  std::uint32_t path_id;
};
static_assert(sizeof(SortKey) == 16, "compared bytewise: no padding");

bool key_less(const SortKey& a, const SortKey& b) {
  if (a.rank != b.rank) return a.rank < b.rank;
  if (a.length != b.length) return a.length < b.length;
  return a.path_id < b.path_id;
}

// The last order computed on this thread and the keys it came from. The results panel sorts
// the same evaluated list several times per change (its path list, its "Path ID" list, every
// filter toggle); the order depends on the keys alone, so equal keys give the same order.
struct LastOrder {
  std::vector<SortKey> keys;
  std::vector<std::uint32_t> order;
};

}  // namespace

void sort_paths(std::vector<EvaluatedPathResult>& list) {
  if (list.size() < 2) return;
  std::vector<SortKey> keys;
  keys.reserve(list.size());
  for (const EvaluatedPathResult& e : list)
    keys.push_back({e.path->path.length, path_sort_key(e.evaluation), e.path->path_id});

  thread_local LastOrder last;
  // Bytewise: a NaN length matches only the same NaN.
  const bool same = keys.size() == last.keys.size() &&
                    std::memcmp(keys.data(), last.keys.data(), keys.size() * sizeof(SortKey)) == 0;
  if (!same) {
    std::vector<std::uint32_t> order(keys.size());
    std::iota(order.begin(), order.end(), 0u);
    std::stable_sort(order.begin(), order.end(),
                     [&keys](std::uint32_t a, std::uint32_t b) { return key_less(keys[a], keys[b]); });
    last.keys = std::move(keys);
    last.order = std::move(order);
  }
  std::vector<EvaluatedPathResult> sorted;
  sorted.reserve(list.size());
  for (const std::uint32_t i : last.order) sorted.push_back(list[i]);
  list = std::move(sorted);
}

std::vector<EvaluatedPathResult> select_and_sort_paths(const std::vector<EvaluatedPathResult>& list,
                                                       PathContext mask) {
  std::vector<EvaluatedPathResult> selected;
  for (const EvaluatedPathResult& entry : list) {
    const PathContext type = entry.path->details.context;
    if ((type & mask) == type) selected.push_back(entry);
  }
  sort_paths(selected);
  return selected;
}

Computation::PathLists split_paths_by_context_type(const std::vector<EvaluatedPathResult>& list,
                                                    const KestElectrics::Context* context) {
  if (context && context->type() != KestElectrics::Context::StandardTable) {
    return {select_and_sort_paths(list, kPathInner), select_and_sort_paths(list, kPathOuter)};
  }
  const PathContext second = context ? kPathCreepage : (kPathInner | kPathOuter | kPathCreepage);
  return {select_and_sort_paths(list, kPathClearance), select_and_sort_paths(list, second)};
}

std::string path_context_type_name(PathContext type) {
  switch (type) {
    case kPathInner: return "Inner";
    case kPathOuter: return "Outer";
    case kPathCreepage: return "Creepage";
    case kPathClearance: return "Clearance";
    default: return "Undefined";
  }
}

std::string format_path_id(std::uint32_t id) {
  static constexpr char kDigits[] = "0123456789abcdefghijklmnopqrstuvwxyz";
  std::uint32_t x = id ^ 0xFFFFFu;
  std::uint32_t t = ((x >> 4) ^ x) & 0x5050u;
  x = x ^ t ^ (t << 4);
  t = ((x >> 3) ^ x) & 0x0F0Fu;
  x = x ^ t ^ (t << 3);
  t = ((x >> 8) ^ x) & 0x33u;
  x = x ^ t ^ (t << 8);
  std::string text;
  for (int i = 0; i < 4; ++i) {
    text.push_back(kDigits[x % 36]);
    x /= 36;
  }
  return text;
}

}  // namespace QuorlitexCore
