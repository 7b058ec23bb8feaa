#pragma once
// The requirement rows of a source-target pair and their condensed violation value.
//
// Aggregated value bits: 1 Major, 2 Minor, 4 Uncomputed, 8 Galop, 16 Ok, 32 NotRequired,
// 0x200 TagChanged (user tags changed the outcome).

#include <cstdint>
#include <optional>
#include <vector>

#include "QuorlitexCore/src/Results/PathRecords.h"
#include "QuorlitexCore/src/Session/WorkflowSelection.h"

namespace KestElectrics {
class Context;
}

namespace QuorlitexCore {

class OptionsAccess;
class Session;

inline constexpr ViolationIndicator kViolationTagChanged = 0x200;

// One requirement of a pair in one context: what it asks and what the stored computation
// covered.
struct NetPairRow {
  WorkflowSelection selection;  // the caller's selection, unchanged
  const KestElectrics::Context* context = nullptr;
  bool has_limit = false;           // required distance plus tolerance above 0
  bool has_tolerance_band = false;  // the limit is above 0 and above the required distance
  bool has_galop = false;           // GALOP distance above 0
  bool covers_required = false;     // the stored search reaches the required distance
  bool covers_limit = false;        // ... the limit
  bool covers_galop = false;        // the stored GALOP search reaches the GALOP distance
  int kind = 0;                     // 0 clearance or inner, 1 creepage or outer
};

// Rows of every context the selection names (else of every context; kind 0 alone without a
// context: the first standard-table context) for its source and target, one per requirement
// kind. std::bad_optional_access when a requirement is found while the selection lacks its
// domain or configuration.
std::vector<NetPairRow> collect_context_net_pairs(const Session& session, const WorkflowSelection& selection,
                                                  std::optional<int> kind);

// The value of one row; `entries` are the selection's evaluated paths (filter_paths).
// std::out_of_range for a kind other than 0 and 1.
ViolationIndicator evaluate_net_pair_row(const NetPairRow& row, const std::vector<EvaluatedPathResult>& entries);

// Every row's value (rows of one selection share one path query), aggregated.
ViolationIndicator evaluate_net_pair_rows(const Session& session, const OptionsAccess& options,
                                          std::vector<NetPairRow> rows);

// 0x20 for an empty list.
ViolationIndicator aggregate_violations(const std::vector<ViolationIndicator>& values);

}  // namespace QuorlitexCore
