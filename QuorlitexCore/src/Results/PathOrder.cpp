#include "QuorlitexCore/src/Results/PathOrder.h"

#include <algorithm>
#include <limits>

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

void sort_paths(std::vector<EvaluatedPathResult>& list) {
  std::stable_sort(list.begin(), list.end(), [](const EvaluatedPathResult& a, const EvaluatedPathResult& b) {
    const std::int32_t ka = path_sort_key(a.evaluation);
    const std::int32_t kb = path_sort_key(b.evaluation);
    if (ka != kb) return ka < kb;
    if (a.path->path.length != b.path->path.length) return a.path->path.length < b.path->path.length;
    return a.path->path_id < b.path->path_id;
  });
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
