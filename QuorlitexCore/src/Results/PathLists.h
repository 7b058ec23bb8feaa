#pragma once
// Evaluating stored paths against the current requirements, and the path lists built from
// the verdicts: the filtered list of the results panel and the list of a selection.

#include <array>
#include <cstdint>
#include <optional>
#include <vector>

#include "QuorlitexCore/src/Results/PathRecords.h"
#include "electrics/src/Requirements/Requirement.h"

namespace KestElectrics {
class Config;
class Context;
class ElectricEntityAccess;
struct ComputationRequest;
}  // namespace KestElectrics

namespace QuorlitexCore {

class OptionsAccess;
class Session;
class ViolationCompare;
struct DomainConfigKey;
struct WorkflowSelection;

// What a path is measured against.
struct PathRequirement {
  double value = 0.0;  // the pair's rule value, mm
  KestElectrics::ViolationTolerance tolerance;
  std::optional<std::int32_t> altitude_row;
  const KestElectrics::AltitudeCorrection* altitude_correction = nullptr;
  std::optional<double> galop_distance;
  const KestElectrics::Context* context = nullptr;
  std::int32_t rule_index = -1;  // 7 inner, 8 outer, 1 clearance, 3..6 creepage by group
  std::optional<double> groove_width;
  std::optional<double> voltage_value;
  std::optional<double> permanent_voltage_factor;
  bool individual = false;
};

// The configuration's context with the path's ContextUid; std::out_of_range when none.
const KestElectrics::Context& context_of_path(const PathResult& path, const KestElectrics::Config& config);

PathRequirement path_requirement(const Session& session, const KestElectrics::ElectricEntityAccess& entities,
                                 const PathResult& path, const KestElectrics::Config& config,
                                 std::optional<std::int32_t> altitude_row);

// The path's user tag combined with one verdict: 1 Major, 2 Minor, 8 Galop or 16 Ok.
ViolationIndicator evaluate_path(const Session& session, const KestElectrics::ElectricEntityAccess& entities,
                                 const PathResult& path, const KestElectrics::Config& config,
                                 std::optional<std::int32_t> altitude_row, const ViolationCompare& compare);

// path_requirement for the view's configuration selection and altitude row.
PathRequirement get_requirements_of_selection(const PathResult& path, const Session& session);

// The paths the results panel lists before the path filter: evaluated, sorted, GALOP paths
// once per pair, only where the groove widths apply.
std::vector<EvaluatedPathResult> listed_paths(const Session& session, const ViolationCompare& compare);

// The results panel's list: evaluated, sorted by severity and length, GALOP paths once per
// pair, filtered by the current path filter state and by the groove widths that apply.
std::vector<EvaluatedPathResult> compute_path_list(const Session& session, const ViolationCompare& compare);

// The evaluated paths of the selection's domain and configuration, in stored order.
std::vector<EvaluatedPathResult> filter_paths(const WorkflowSelection& selection, const Session& session,
                                              const OptionsAccess& options);

// Sets the view's path list anew under the current filter and the options' comparison.
void refresh_path_list(Session& session, const OptionsAccess& options);

// Clears the current path filter state and sets the view's path list anew.
void reset_path_filter_and_paths(Session& session, const OptionsAccess& options);

// has a requirement, has a tolerance, has a GALOP distance, covers required, covers limit,
// covers the GALOP distance.
using PairCoverage = std::array<bool, 6>;
PairCoverage pair_coverage(const Session& session, const DomainConfigKey& key,
                           const KestElectrics::ComputationRequest& request);

// Whether some pair of the selected configuration needs a new computation. std::out_of_range
// when no results are stored for the selection.
bool has_uncovered_requirements(const Session& session);

// Whether the current configuration may miss violations: some pair of its contexts has a
// non-zero requirement that the stored results do not cover (every such pair when nothing is
// stored). False when the selection resolves to no configuration.
bool has_potentially_uncomputed_violations(const Session& session);

}  // namespace QuorlitexCore
